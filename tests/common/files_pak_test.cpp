// Paks and listings: pak checksums against a test-side MD4 over the writers' CRCs, hash table
// sizes, archives that do not load, the listing rules (depth, extension, duplicates, pure paks),
// listings of a pak of 65534 long names (cut with a warning, never fatal), the game-folder list,
// file-name completion and the file-system console commands.
#include "tests/common/files_fixture.h"

#include <set>

namespace {

class FilesPakTest : public FsTest {
protected:
    // Copies the fixture into basev3 and opens it there directly, without a search path in
    // between, so the caller owns the returned pack and has to release it with FS_FreePak.
    pack_t *Load(const char *fixture) {
        PutPak(Base() + "/basev3", fixture);
        char path[MAX_OSPATH];
        Com_sprintf(path, sizeof(path), "%s\\basev3\\%s", Base().c_str(), fixture);
        return FS_LoadZipFile(path, fixture);
    }

    // Copies the names into strings so that the engine's list can be freed before the test
    // compares anything.
    static std::vector<std::string> List(const char *path, const char *ext) {
        int n = -1;
        char **list = FS_ListFiles(path, ext, &n);
        std::vector<std::string> out;
        for (int i = 0; i < n; i++) out.push_back(list[i]);
        // A listing with names must end in a null pointer at index n, while a listing without
        // names must be a null pointer itself. The null list still goes to FS_FreeFileList below,
        // so that call has to accept it.
        EXPECT_TRUE(n ? list && !list[n] : !list);
        FS_FreeFileList(list);
        return out;
    }

    // The first take throws away what was printed earlier, so the returned text holds just the
    // output of this command.
    std::string Run(const char *command) {
        Sys_StubTakeOutput();
        Cmd_ExecuteString(command);
        return Sys_StubTakeOutput();
    }

    // Writes an archive of stored empty members with the given names, as a download could bring.
    static void WriteEmptyMembers(const std::string &path, const std::vector<std::string> &names) {
        // Both parts grow in one pass: each directory entry needs the offset of its member's local
        // header, and since the local part opens the file, an offset in that string is also the
        // offset in the file.
        std::string local, central;
        // Zip numbers are little-endian, so the low byte goes first: 0x2143 becomes 43 21.
        auto put16 = [](std::string &s, uint32_t v) {
            s += (char)(v & 0xff);
            s += (char)(v >> 8 & 0xff);
        };
        // The low half goes first too: 0x04034b50 comes out as 50 4b 03 04, the "PK" mark of a
        // local header.
        auto put32 = [&](std::string &s, uint32_t v) {
            put16(s, v & 0xffff);
            put16(s, v >> 16);
        };
        // 30 and 46 are the fixed sizes of a local header and a directory entry, and 256 leaves
        // room for a name. Reserving up front avoids repeated copying of strings that grow to many
        // megabytes.
        local.reserve(names.size() * (30 + 256));
        central.reserve(names.size() * (46 + 256));
        for (const std::string &name : names) {
            // Has to be taken before the header is appended, because the directory entry must
            // point at the header's first byte.
            uint32_t offset = (uint32_t)local.size();
            put32(local, 0x04034b50);
            for (uint32_t v : {10u, 0u, 0u, 0u, 0x2143u}) put16(local, v);  // version, flags, stored, time, date
            // Zero is also the correct CRC-32 of a member without data, so the archive is valid as
            // it stands.
            for (int i = 0; i < 3; i++) put32(local, 0);                     // CRC and both sizes
            put16(local, (uint32_t)name.size());
            put16(local, 0);
            local += name;
            put32(central, 0x02014b50);
            // One value more than in the local header: 20 is the version that made the entry and
            // 10 the version needed to extract it. The others must repeat the local header.
            for (uint32_t v : {20u, 10u, 0u, 0u, 0u, 0x2143u}) put16(central, v);
            for (int i = 0; i < 3; i++) put32(central, 0);
            put16(central, (uint32_t)name.size());
            for (int i = 0; i < 4; i++) put16(central, 0);  // extra, comment, disk, internal attributes
            // The external attributes, followed by the position of the local header.
            put32(central, 0);
            put32(central, offset);
            central += name;
        }
        std::string end;
        put32(end, 0x06054b50);
        // Two disk numbers, then the entry count for this disk and for the whole archive. These
        // are 16-bit fields in which 65535 is reserved to mean that the 64-bit record holds the
        // count, hence the limit of 65534.
        for (uint32_t v : {0u, 0u, (uint32_t)names.size(), (uint32_t)names.size()}) put16(end, v);
        put32(end, (uint32_t)central.size());
        // The directory follows the last local header directly, so its offset in the file equals
        // the size of the local part.
        put32(end, (uint32_t)local.size());
        put16(end, 0);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << local << central << end;
    }

    // One pak of 65534 names of 245 characters, the most an archive without the 64-bit extension
    // holds: far more names than a listing keeps, far more bytes than the small zone has.
    void PutBigDownload() {
        std::vector<std::string> names;
        for (int i = 0; i < 65534; i++) {
            char head[16];
            // The five padded digits make alphabetical order the same as index order. The head has
            // 9 characters, and with 232 letters and the 4 of ".txt" a name comes to 245.
            Com_sprintf(head, sizeof(head), "dl/%05d_", i);
            names.push_back(head + std::string(232, 'n') + ".txt");
        }
        // The output stream that writes the archive does not create folders, so basev3 has to
        // exist first.
        fsys::create_directories(Base() + "/basev3");
        WriteEmptyMembers(Base() + "/basev3/download.pk3", names);
    }
};

// The listing tests expect the same number as MAX_FOUND_FILES - 1 names, with a null pointer
// behind the last one.
static const char kListingCut[] = "WARNING: more than 4095 names to list: the list is cut\n";

// The checksum test compares the engine with this digest, so the digest is first checked on its
// own against published values. It needs neither fixtures nor a running file system.
TEST(FilesMd4, TestSideDigestMatchesTheRfcVectors) {
    struct {
        const char *text, *hex;
    } vectors[] = {{"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
                   {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
                   {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
                   {"message digest", "d9130a8164549fe818874806e1c7014b"},
                   {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
                   {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                    "e33b4ddc9c38f2199c3e7b164fcc0536"}};
    for (const auto &v : vectors) {
        TestMd4 md;
        md.Digest(std::vector<byte>(v.text, v.text + strlen(v.text)), false);
        EXPECT_EQ(v.hex, md.Hex()) << v.text;
    }
}

TEST_F(FilesPakTest, ChecksumsFoldTheMembersCrcsInDirectoryOrder) {
    REQUIRE_FIXTURES();
    Start();
    // Set before the paks are loaded and handed to the helper below as well, so that the pure
    // checksum is compared under a feed other than 0.
    fs_checksumFeed = 0x1234567;
    int32_t checksums[2];
    const char *fixtures[] = {"order_a.pk3", "order_b.pk3", "pak0.pk3", "pak1.pk3", "zz.pk3", "empties.pk3",
                              "empty.pk3", "count5000.pk3"};
    for (const char *fixture : fixtures) {
        pack_t *pak = Load(fixture);
        ASSERT_TRUE(pak) << fixture;
        int32_t checksum, pure;
        Test_ExpectedChecksums(fixture, fs_checksumFeed, &checksum, &pure);
        EXPECT_EQ(checksum, pak->checksum) << fixture;
        EXPECT_EQ(pure, pak->pureChecksum) << fixture;
        EXPECT_EQ((int)Test_Manifest()[fixture].size(), pak->numfiles) << fixture;
        // The packs are freed at the end of each pass, so the two sums are kept for the comparison
        // after the loop.
        if (!strcmp(fixture, "order_a.pk3")) checksums[0] = pak->checksum;
        if (!strcmp(fixture, "order_b.pk3")) checksums[1] = pak->checksum;
        if (!strcmp(fixture, "empties.pk3")) {
            EXPECT_EQ(TestBlockChecksum({}), pak->checksum);  // no data at all
        }
        FS_FreePak(pak);
    }
    EXPECT_NE(checksums[0], checksums[1]);
    // The feed is a global and would otherwise carry over into later tests.
    fs_checksumFeed = 0;
}

TEST_F(FilesPakTest, HashTablesGrowWithTheEntryCountUpTo2048) {
    REQUIRE_FIXTURES();
    Start();
    struct {
        const char *fixture;
        // The expected sizes are the smallest power of two above the entry count, held at 2048: 0
        // entries give 1, 1023 give 1024, 1024 already need 2048, and 5000 stay at 2048.
        int hashSize;
    } cases[] = {{"empty.pk3", 1}, {"zz.pk3", 4}, {"count1023.pk3", 1024}, {"count1024.pk3", 2048},
                 {"count5000.pk3", 2048}};
    for (const auto &c : cases) {
        pack_t *pak = Load(c.fixture);
        ASSERT_TRUE(pak) << c.fixture;
        EXPECT_EQ(c.hashSize, pak->hashSize) << c.fixture;
        // every member sits in the chain its name hashes to
        for (const fixtureMember_t &m : Test_Manifest()[c.fixture]) {
            std::string lower = m.name;
            // Entries in the pak carry lower-case names, so the manifest's name is lowered for the
            // comparison. The hash below gets the name as written, which also checks that hashing
            // ignores case. The cast keeps bytes above 127 from reaching tolower as negative
            // values.
            for (char &ch : lower) ch = (char)tolower((unsigned char)ch);
            bool found = false;
            // Just the one chain is searched, so a member filed under a wrong slot fails here even
            // though the pak contains it.
            for (fileInPack_t *e = pak->hashTable[FS_HashFileName(m.name.c_str(), pak->hashSize)]; e; e = e->next) {
                if (lower == e->name) found = true;
            }
            ASSERT_TRUE(found) << c.fixture << " " << m.name;
        }
        FS_FreePak(pak);
    }
}

TEST_F(FilesPakTest, ArchivesThatDoNotOpenAreLeftOutSilently) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "junk.pk3");
    PutPak(Base() + "/basev3", "order_a.pk3");
    Test_Put(Base() + "/basev3/notapak.txt", "x");
    // Start-up is called directly and its output taken right after, because what it prints is part
    // of the check.
    FS_Startup(BASEGAME);
    std::string out = Sys_StubTakeOutput();
    EXPECT_STREQ("order_a", FS_LoadedPakNames());
    // The unreadable archive must show up neither among the loaded names nor in the start-up text.
    EXPECT_EQ(std::string::npos, out.find("junk"));
    EXPECT_NE(std::string::npos, out.find("order_a.pk3 (2 files)\n"));
}

TEST_F(FilesPakTest, ListingsReachThreeLevelsAndMergeTheSearchPath) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "pak0.pk3");
    PutPak(Base() + "/basev3", "pak1.pk3");
    Test_Put(Base() + "/basev3/models/loose.md3", "x");
    Test_Put(Base() + "/basev3/models/deeper/notlisted.md3", "x");  // folders list their own files only
    Start();

    std::vector<std::string> md3 = List("models", ".md3");
    std::set<std::string> got(md3.begin(), md3.end());
    // The vector keeps duplicates and the set drops them, so equal sizes mean that no name was
    // listed twice.
    EXPECT_EQ(md3.size(), got.size());  // models/a.md3 of both paks once
    EXPECT_EQ((std::set<std::string>{"a.md3", "players/b/c.md3", "loose.md3"}), got);
    // A trailing separator and the case of the extension make no difference. Comparing the vectors
    // also checks that the order is the same.
    EXPECT_EQ(md3, List("models/", ".MD3"));
    // The extension may come without its dot, and names are given relative to the listed folder.
    EXPECT_EQ(std::vector<std::string>{"c.md3"}, List("models/players/b", "md3"));
    EXPECT_EQ((std::vector<std::string>{"y.bsp", "x.bsp"}), List("maps", ".bsp"));  // in search order
    // modelsx begins with the same letters as models, yet e.md3 is missing from the models listing
    // above: a folder has to match as a whole, not as a prefix.
    EXPECT_EQ(std::vector<std::string>{"e.md3"}, List("modelsx", ""));
    EXPECT_TRUE(List("models/../..", "").empty());  // modules list too: no climbing out
    EXPECT_TRUE(List("nothing", "").empty());

    // the root: three levels of every pak and the folder's own files
    std::vector<std::string> all = List("", "");
    std::set<std::string> root(all.begin(), all.end());
    EXPECT_TRUE(root.count("default.cfg"));
    EXPECT_TRUE(root.count("models/a.md3"));
    // Depth counts from the listed folder. From the root this name lies three folders down and is
    // left out, while from models it is players/b/c.md3, two folders down, and was listed above.
    EXPECT_FALSE(root.count("models/players/b/c.md3"));

    // a filter matches whole names at any depth
    int n;
    // The match lies four folders deep, beyond the reach of a plain listing from the root.
    // models/players/b/c.md3 does not match, because there c is the file's name and not a folder.
    char **list = FS_ListFilteredFiles("", "", "*/c/*.md3", &n);
    ASSERT_EQ(1, n);
    EXPECT_STREQ("models/a/b/c/d.md3", list[0]);
    FS_FreeFileList(list);
}

TEST_F(FilesPakTest, PureListingsShowOnlyAllowedPaks) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "pak0.pk3");
    PutPak(Base() + "/basev3", "pak1.pk3");
    Test_Put(Base() + "/basev3/maps/loose.bsp", "x");
    Start();
    // y.bsp from pak1, x.bsp from pak0 and the loose file, before a pure list is set.
    EXPECT_EQ(3u, List("maps", ".bsp").size());
    char sums[32];
    Com_sprintf(sums, sizeof(sums), "%d", fs_searchPath->pack->checksum);  // pak1, first
    FS_PureServerSetLoadedPaks(sums, "");
    // The loose file disappears together with pak0, since a folder cannot be on the list.
    EXPECT_EQ(std::vector<std::string>{"y.bsp"}, List("maps", ".bsp"));
    // Clears the pure list by hand so that the global does not affect later tests.
    fs_numPurePaks = 0;
}

TEST_F(FilesPakTest, FileListsPackIntoModuleBuffers) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "pak1.pk3");
    Start();
    char buf[64];
    EXPECT_EQ(1, FS_GetFileList("maps", ".bsp", buf, sizeof(buf)));
    EXPECT_STREQ("y.bsp", buf);
    EXPECT_EQ(1, FS_GetFileList("", ".txt", buf, sizeof(buf)));
    EXPECT_STREQ("shared.txt", buf);
    EXPECT_EQ(0, FS_GetFileList("maps", ".bsp", buf, 7));  // "y.bsp" and its 0 need 6, plus 2 spare
    // When no name fits, the buffer must still hold an empty string, so a module that ignores the
    // count reads no stale text.
    EXPECT_EQ(0, buf[0]);
    EXPECT_EQ(1, FS_GetFileList("maps", ".bsp", buf, 8));
    // With size 0 there is no room even for the ending 0.
    EXPECT_EQ(0, FS_GetFileList("maps", ".bsp", buf, 0));
}

TEST_F(FilesPakTest, ModListNamesFoldersWithPaksAndTheirDescriptions) {
    REQUIRE_FIXTURES();
    Cvar_Set("fs_homepath", Home().c_str());
    PutPak(Base() + "/mymod", "mod.pk3");
    // Descriptions are cut at 48 characters; the text expected below ends in "ch" for that reason.
    Test_Put(Base() + "/mymod/description.txt", "My Mod: a description longer than forty-eight characters");
    PutPak(Home() + "/other", "order_a.pk3");
    // An empty description makes the folder's own name stand in for it, which is why "other"
    // appears twice in the result.
    Test_Put(Home() + "/other/description.txt", "");
    PutPak(Base() + "/other", "order_b.pk3");  // the same folder under a second root counts once
    // These last folders must stay out of the list: one has no pak, one starts with a dot, and
    // basev3 is the base game itself.
    fsys::create_directories(Base() + "/nopaks");
    PutPak(Base() + "/.hidden", "order_a.pk3");
    PutPak(Base() + "/basev3", "order_a.pk3");
    Start();

    char buf[256];
    ASSERT_EQ(2, FS_GetFileList("$MODLIST", "", buf, sizeof(buf)));
    const char *p = buf;
    std::vector<std::string> fields;
    // The buffer holds name and description in turn, each closed by a 0, so the step is the
    // string's length plus 1.
    for (int i = 0; i < 4; i++, p += strlen(p) + 1) fields.push_back(p);
    EXPECT_EQ((std::vector<std::string>{"other", "other", "mymod", "My Mod: a description longer than forty-eight ch"}),
              fields);

    EXPECT_EQ(1, FS_GetModList(buf, 20));  // "other" twice with their 0s and 2 spare fit; mymod does not
    // The first pair needs 6 + 6 bytes and the 2 spare ones, 14 in all, so 10 cannot hold even
    // that.
    EXPECT_EQ(0, FS_GetModList(buf, 10));
    EXPECT_EQ(0, buf[0]);
}

TEST_F(FilesPakTest, CompletionWalksSortedNamesWithoutExtensions) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "pak0.pk3");
    Test_Put(Base() + "/basev3/maps/b.bsp", "x");
    Test_Put(Base() + "/basev3/maps/A.bsp", "x");
    Start();
    // Static, so that the lambdas can reach it without a capture and still convert to a plain
    // function pointer.
    static std::vector<std::string> seen;
    seen.clear();
    FS_FilenameCompletion("maps", "bsp", true, [](const char *s) { seen.push_back(s); });
    // x comes from the pak and the other two from the folder, so the names are merged before they
    // are sorted.
    EXPECT_EQ((std::vector<std::string>{"A", "b", "x"}), seen);
    seen.clear();
    FS_FilenameCompletion("models", ".md3", false, [](const char *s) { seen.push_back(s); });
    EXPECT_EQ((std::vector<std::string>{"a.md3", "players/b/c.md3"}), seen);
}

// Listings of a pak with more names than a listing keeps end with the cut list and one warning,
// whatever memory the names take; never with a fatal error.
TEST_F(FilesPakTest, ListingsOfAHugePakAreCutWithAWarning) {
    PutBigDownload();
    Start();
    ASSERT_STREQ("download", FS_LoadedPakNames());
    ASSERT_EQ(65534, fs_searchPath->pack->numfiles);
    // Compared again after the listings, to show that the lists and their names went back to the
    // zone.
    int before = Z_AvailableMemory();

    std::string out = Run("fdir *");
    // The warning stands before the first name because the names are collected, and cut, before
    // printing starts.
    EXPECT_EQ(0u, out.find("---------------\n" + std::string(kListingCut) + "dl/00000_nnn")) << out.substr(0, 200);
    size_t last = out.rfind("dl/04094_");
    ASSERT_NE(std::string::npos, last);
    // Index 4094 is the 4095th name. After its line nothing but the total may follow.
    EXPECT_EQ("4095 files listed\n", out.substr(out.find('\n', last) + 1));

    int n = 0;
    // This filter still matches 10000 names, 00000 to 09999, so the cut applies here as well. The
    // names returned must nevertheless have their full 245 characters.
    char **list = FS_ListFilteredFiles("", "", "dl/0*", &n);  // a filter sees 63 characters of a name
    EXPECT_EQ(MAX_FOUND_FILES - 1, n);
    ASSERT_TRUE(list);
    EXPECT_FALSE(list[n]);
    EXPECT_EQ(245u, strlen(list[n - 1]));
    FS_FreeFileList(list);
    EXPECT_EQ(kListingCut, Sys_StubTakeOutput());

    list = FS_ListFiles("dl", ".txt", &n);  // without a filter: the names inside the folder
    EXPECT_EQ(MAX_FOUND_FILES - 1, n);
    ASSERT_TRUE(list);
    EXPECT_EQ(std::string("00000_") + std::string(232, 'n') + ".txt", list[0]);
    FS_FreeFileList(list);
    EXPECT_EQ(kListingCut, Sys_StubTakeOutput());
    EXPECT_EQ(before, Z_AvailableMemory());

    char buf[1024];
    // Without "dl/" a name has 242 characters and takes 243 bytes with its 0. Four need 972 plus 2
    // spare and fit in 1024; a fifth would need 1217. In 512 bytes two fit, with 488.
    EXPECT_EQ(4, FS_GetFileList("dl", ".txt", buf, sizeof(buf)));  // a module's listing: four fit
    EXPECT_EQ(2, FS_GetFileList("dl", "", buf, 512));
}

// Names go where they fit: when the main zone holds only part of them, the list is cut there.
TEST_F(FilesPakTest, ListingsCutWhereMemoryEnds) {
    PutBigDownload();
    Start();
    std::vector<void *> held[3];
    // Filling from large blocks to small ones leaves no free piece that could still serve a
    // request of 256 bytes.
    const int sizes[3] = {1 << 20, 1 << 16, 256};
    for (int i = 0; i < 3; i++) {
        while (void *p = Z_TryMalloc(sizes[i])) held[i].push_back(p);
    }
    ASSERT_FALSE(held[1].empty());
    // Opens a single 64 KB hole in the full zone. The pointer is then dropped from the vector so
    // that the clean-up loop does not free it a second time.
    Z_Free(held[1].back());  // room for about 200 names
    held[1].pop_back();

    int n = 0;
    char **list = FS_ListFilteredFiles("", "", "*", &n);
    // A range and not an exact count, because the zone's own overhead per block also takes part of
    // the hole.
    EXPECT_GT(n, 100);
    EXPECT_LT(n, 300);
    ASSERT_TRUE(list);
    EXPECT_FALSE(list[n]);
    EXPECT_STREQ(("dl/00000_" + std::string(232, 'n') + ".txt").c_str(), list[0]);
    FS_FreeFileList(list);
    // The number in the warning must agree with the count returned to the caller.
    EXPECT_EQ("WARNING: out of memory after " + std::to_string(n) + " names to list: the list is cut\n",
              Sys_StubTakeOutput());

    while (void *p = Z_TryMalloc(256)) held[2].push_back(p);  // no room left even for the list itself
    // Failing completely looks like finding nothing, a null list and a count of 0, so callers need
    // no extra case.
    EXPECT_FALSE(FS_ListFilteredFiles("", "", "*", &n));
    EXPECT_EQ(0, n);
    EXPECT_EQ("WARNING: out of memory after 0 names to list: the list is cut\n", Sys_StubTakeOutput());

    for (auto &h : held) {
        for (void *p : h) Z_Free(p);
    }
}

TEST_F(FilesPakTest, ConsoleCommands) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "pak1.pk3");
    Test_Put(Base() + "/basev3/maps/loose.bsp", "x");
    Start();

    // Opened so that the path command has a handle to report; the first free handle is 1.
    fileHandle_t f;
    FS_FOpenFileRead("maps/y.bsp", &f, false);
    std::string path = Run("path");
    FS_FCloseFile(f);
    std::string expected = std::string("Current search path:\n") + fs_searchPath->pack->pakFilename +
                           " (3 files)\n" + Base() + "/basev3\n\nhandle 1: maps/y.bsp\n";
    EXPECT_EQ(expected, path);

    EXPECT_EQ("Directory of maps .bsp\n---------------\ny.bsp\nloose.bsp\n", Run("dir maps .bsp"));
    EXPECT_EQ("usage: dir <directory> [extension]\n", Run("dir"));
    // fdir sorts its names, so loose.bsp leads here, while dir above keeps the search order and
    // shows the pak's y.bsp first.
    EXPECT_EQ("---------------\nmaps/loose.bsp\nmaps/y.bsp\n2 files listed\n", Run("fdir *.bsp"));
    EXPECT_EQ("usage: fdir <filter>\nexample: fdir *v3dm*.bsp\n", Run("fdir"));
    EXPECT_EQ("Usage: touchFile <file>\n", Run("touchFile"));

    char sums[32];
    // The one loaded pak cannot match a sum that is off by one, so path has to mark it as not
    // listed.
    Com_sprintf(sums, sizeof(sums), "%d", fs_searchPath->pack->checksum + 1);
    FS_PureServerSetLoadedPaks(sums, "");
    EXPECT_NE(std::string::npos, Run("path").find(" (3 files)\n    not on the pure list\n"));
    fs_numPurePaks = 0;

    FS_Shutdown(true);
    EXPECT_EQ(std::string::npos, Run("fdir *.bsp").find("files listed"));  // removed with the file system
}

}  // namespace
