// The zip archive reader against archives written by independent writers (Python's zipfile, the
// `zip` tool) and byte-patched malformed ones, all made by tests/common/zip_fixtures.py. Contents
// are checked with a CRC-32 of the test's own against the writer's manifest.
#include "common/common.h"
#include "common/unzip.h"
#include "tests/support/core_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

struct member_t {
    std::string name;
    int size;
    uint32_t crc;
};

uint32_t TestCrc32(const std::vector<byte> &data) {
    static uint32_t table[256];
    if (!table[1]) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    uint32_t crc = 0xffffffffu;
    for (byte b : data) crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

// Where the fixture archives are: VRELL3_FIXTURES when set (the win32 build cannot run python3
// under Wine, so the archives are written beforehand), else a fresh folder the host test fills.
std::string FindFixtures(std::string *why, bool *generated) {
    const char *env = getenv("VRELL3_FIXTURES");
    if (env && *env) {
        std::string dir = std::string(env) + "/zip";
#ifdef _WIN32
        if (dir[0] == '/') dir = "Z:" + dir;  // a Unix path, seen through Wine's drive Z:
#endif
        return dir;
    }
#ifdef _WIN32
    *why = "set VRELL3_FIXTURES to a folder whose zip/ was written by tests/common/zip_fixtures.py";
    return "";
#else
    char tmpl[] = "/tmp/vrell3-zip-XXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "cannot make a temporary folder";
        return "";
    }
    std::string cmd = std::string("python3 '") + VRELL3_SOURCE_DIR + "/tests/common/zip_fixtures.py' '" + tmpl + "'";
    if (system(cmd.c_str()) != 0) {
        *why = "the fixture generator failed: " + cmd;
        return "";
    }
    *generated = true;
    return tmpl;
#endif
}

class UnzipTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Test_InitCore();
        dir_ = FindFixtures(&why_, &generated_);
        if (dir_.empty()) return;
        FILE *f = fopen((dir_ + "/manifest.txt").c_str(), "r");
        if (!f) {
            why_ = "no manifest.txt in " + dir_;
            dir_.clear();
            return;
        }
        char line[1024];
        while (fgets(line, sizeof(line), f)) {
            char archive[64], name[512];
            int size;
            unsigned long crc;
            if (sscanf(line, "%63s %511s %d %lu", archive, name, &size, &crc) == 4)
                manifest_[archive].push_back({name, size, (uint32_t)crc});
        }
        fclose(f);
    }

    static void TearDownTestSuite() {
#ifndef _WIN32
        if (generated_ && system(("rm -rf '" + dir_ + "'").c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
#endif
    }

    void SetUp() override {
        Test_InitCore();
        ASSERT_FALSE(dir_.empty()) << why_;
    }

    static std::string Path(const char *archive) { return dir_ + "/" + archive; }

    static zipArchive_t *Open(const char *archive) { return Zip_Open(Path(archive).c_str()); }

    // Reads the open member to its end in pieces of `piece` bytes; the last code is kept in *last.
    static std::vector<byte> ReadAll(zipArchive_t *zip, int piece, int *last) {
        std::vector<byte> out;
        std::vector<byte> buf(piece);
        for (;;) {
            *last = Zip_ReadCurrentFile(zip, buf.data(), piece);
            if (*last <= 0) break;
            out.insert(out.end(), buf.begin(), buf.begin() + *last);
        }
        return out;
    }

    static std::string CurrentName(zipArchive_t *zip) {
        char name[ZIP_MAX_NAME];
        if (Zip_GetCurrentFileInfo(zip, NULL, name, sizeof(name), NULL, 0, NULL, 0) != ZIP_OK) return "?";
        return name;
    }

    // Walks the directory as the file system does; the names and positions in walk order.
    static std::vector<std::pair<std::string, int>> Walk(zipArchive_t *zip) {
        std::vector<std::pair<std::string, int>> out;
        for (int err = Zip_GoToFirstFile(zip); err == ZIP_OK; err = Zip_GoToNextFile(zip)) {
            int pos = -1;
            EXPECT_EQ(ZIP_OK, Zip_GetCurrentFilePos(zip, &pos));
            out.push_back({CurrentName(zip), pos});
        }
        return out;
    }

    // Opens the member called name and reads it whole; the last read code in *last.
    static std::vector<byte> ReadMember(zipArchive_t *zip, const char *name, int piece, int *last) {
        *last = Zip_LocateFile(zip, name, 1);
        if (*last != ZIP_OK) return {};
        *last = Zip_OpenCurrentFile(zip);
        if (*last != ZIP_OK) return {};
        std::vector<byte> data = ReadAll(zip, piece, last);
        Zip_CloseCurrentFile(zip);
        return data;
    }

    static std::string dir_, why_;
    static bool generated_;
    static std::map<std::string, std::vector<member_t>> manifest_;
};
std::string UnzipTest::dir_, UnzipTest::why_;
bool UnzipTest::generated_;
std::map<std::string, std::vector<member_t>> UnzipTest::manifest_;

// Every member of every well-formed archive reads back with the writer's size and CRC, in pieces
// of several sizes (a tiny piece exercises inflating into small windows, a big one the refills).
TEST_F(UnzipTest, WrittenArchivesReadBackExactly) {
    struct {
        const char *archive;
        int piece;
    } cases[] = {
        {"stored.pk3", 65536},      {"stored.pk3", 333},        {"deflated.pk3", 100000},
        {"deflated.pk3", 7},        {"mixed.pk3", 4096},        {"comment.pk3", 50},
        {"descriptor.pk3", 1000},   // flag bit 3: the local headers carry no sizes
        {"toolstream.pk3", 1000},   // the same, from the zip tool writing to a pipe
        {"upper.pk3", 10},          {"emptymembers.pk3", 10},   {"junk.pk3", 512},
        {"tool.pk3", 65536},        {"toolstored.pk3", 1 << 20}, {"count1023.pk3", 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " in pieces of " + std::to_string(c.piece));
        const std::vector<member_t> &expected = manifest_[c.archive];
        ASSERT_FALSE(expected.empty());
        zipArchive_t *zip = Open(c.archive);
        ASSERT_NE(nullptr, zip);
        int entries = -1, commentLength = -1;
        EXPECT_EQ(ZIP_OK, Zip_GetGlobalInfo(zip, &entries, &commentLength));
        EXPECT_EQ((int)expected.size(), entries);

        size_t i = 0;
        for (int err = Zip_GoToFirstFile(zip); err == ZIP_OK; err = Zip_GoToNextFile(zip), i++) {
            ASSERT_LT(i, expected.size());
            const member_t &m = expected[i];
            zipFileInfo_t info;
            char name[ZIP_MAX_NAME];
            ASSERT_EQ(ZIP_OK, Zip_GetCurrentFileInfo(zip, &info, name, sizeof(name), NULL, 0, NULL, 0));
            EXPECT_EQ(m.name, name);
            EXPECT_EQ(m.size, info.uncompressedSize);
            EXPECT_EQ(m.crc, (uint32_t)info.crc);

            ASSERT_EQ(ZIP_OK, Zip_OpenCurrentFile(zip)) << name;
            int last = 0;
            std::vector<byte> data = ReadAll(zip, c.piece, &last);
            EXPECT_EQ(0, last) << name;
            EXPECT_EQ((size_t)m.size, data.size()) << name;
            EXPECT_EQ(m.crc, TestCrc32(data)) << name;
            EXPECT_EQ(m.size, Zip_Tell(zip));
            EXPECT_EQ(1, Zip_Eof(zip));
            EXPECT_EQ(ZIP_OK, Zip_CloseCurrentFile(zip));
        }
        EXPECT_EQ(expected.size(), i);
        EXPECT_EQ(ZIP_OK, Zip_Close(zip));
    }
}

TEST_F(UnzipTest, DirectoryFieldsAndDateSplit) {
    zipArchive_t *zip = Open("mixed.pk3");
    ASSERT_NE(nullptr, zip);
    ASSERT_EQ(ZIP_OK, Zip_GoToFirstFile(zip));
    zipFileInfo_t info;
    ASSERT_EQ(ZIP_OK, Zip_GetCurrentFileInfo(zip, &info, NULL, 0, NULL, 0, NULL, 0));
    // Written with the date 2001-02-03 04:05:06.
    EXPECT_EQ(2001, info.year);
    EXPECT_EQ(1, info.month);  // February, counted from 0
    EXPECT_EQ(3, info.day);
    EXPECT_EQ(4, info.hours);
    EXPECT_EQ(5, info.minutes);
    EXPECT_EQ(6, info.seconds);
    EXPECT_EQ(0, info.compressionMethod);
    EXPECT_EQ(5, info.nameLength);  // "s.txt"
    ASSERT_EQ(ZIP_OK, Zip_GoToNextFile(zip));
    ASSERT_EQ(ZIP_OK, Zip_GetCurrentFileInfo(zip, &info, NULL, 0, NULL, 0, NULL, 0));
    EXPECT_EQ(8, info.compressionMethod);
    EXPECT_LT(info.compressedSize, info.uncompressedSize);
    EXPECT_EQ(ZIP_END_OF_LIST, Zip_GoToNextFile(zip));
    EXPECT_EQ("d.txt", CurrentName(zip));  // refused at the end: the last entry stays current
    // A failed jump leaves no entry current.
    int pos;
    EXPECT_NE(ZIP_OK, Zip_SetCurrentFilePos(zip, 3));
    EXPECT_EQ(ZIP_END_OF_LIST, Zip_GetCurrentFilePos(zip, &pos));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_OpenCurrentFile(zip));
    EXPECT_EQ(ZIP_END_OF_LIST, Zip_GoToNextFile(zip));
    Zip_Close(zip);
}

// Names are always terminated, even when the caller's buffer is too small; the extra field is
// raw bytes. The zip tool writes extra fields in both headers.
TEST_F(UnzipTest, NamesAreTerminatedAndExtraFieldsCopied) {
    zipArchive_t *zip = Open("tool.pk3");
    ASSERT_NE(nullptr, zip);
    ASSERT_EQ(ZIP_OK, Zip_LocateFile(zip, "maps/z.bsp", 1));
    char small[5];
    memset(small, 'x', sizeof(small));
    byte extra[64];
    zipFileInfo_t info;
    ASSERT_EQ(ZIP_OK, Zip_GetCurrentFileInfo(zip, &info, small, sizeof(small), extra, sizeof(extra), NULL, 0));
    EXPECT_STREQ("maps", small);
    ASSERT_GT(info.extraLength, 4);
    EXPECT_EQ('U', extra[0]);  // the zip tool's time stamp field comes first
    EXPECT_EQ('T', extra[1]);

    ASSERT_EQ(ZIP_OK, Zip_OpenCurrentFile(zip));
    int left = Zip_GetLocalExtraField(zip, NULL, 0);
    ASSERT_GT(left, 4);
    byte local[64];
    EXPECT_EQ(2, Zip_GetLocalExtraField(zip, local, 2));
    EXPECT_EQ(left - 2, Zip_GetLocalExtraField(zip, local + 2, sizeof(local) - 2));
    EXPECT_EQ(0, Zip_GetLocalExtraField(zip, local, sizeof(local)));
    EXPECT_EQ('U', local[0]);
    // The member reads correctly after the extra field moved the stream.
    int last;
    std::vector<byte> data = ReadAll(zip, 4096, &last);
    EXPECT_EQ(manifest_["tool.pk3"][0].crc, TestCrc32(data));
    Zip_Close(zip);
}

TEST_F(UnzipTest, EndRecordSearch) {
    // A 1000-byte comment lies well inside the searched tail.
    zipArchive_t *zip = Open("comment.pk3");
    ASSERT_NE(nullptr, zip);
    int entries, commentLength;
    Zip_GetGlobalInfo(zip, &entries, &commentLength);
    EXPECT_EQ(1000, commentLength);
    char comment[2000];
    EXPECT_EQ(1000, Zip_GetGlobalComment(zip, comment, sizeof(comment)));
    EXPECT_EQ(1000u, strlen(comment));
    EXPECT_EQ(0, strncmp(comment, "0123456789012", 13));
    char cut[8];
    EXPECT_EQ(7, Zip_GetGlobalComment(zip, cut, sizeof(cut)));
    EXPECT_STREQ("0123456", cut);
    Zip_Close(zip);

    // The zip tool's comment, and its archive opens like Python's.
    zip = Open("tool.pk3");
    ASSERT_NE(nullptr, zip);
    EXPECT_EQ(20, Zip_GetGlobalComment(zip, comment, sizeof(comment)));
    EXPECT_STREQ("made by the zip tool", comment);
    Zip_Close(zip);

    // The end record 65557 bytes from the end is beyond the search; a bare end record at offset
    // 0 (an archive with no entries and nothing else) counts as none; so do non-archives.
    EXPECT_EQ(nullptr, Open("farcomment.pk3"));
    EXPECT_EQ(nullptr, Open("empty.pk3"));
    EXPECT_EQ(nullptr, Open("manifest.txt"));
    EXPECT_EQ(nullptr, Open("no-such-file.pk3"));
    EXPECT_EQ(nullptr, Zip_Open(NULL));
}

// A directory that claims more than the file holds never opens: an offset beyond the end
// record, or more entries than the directory has room for.
TEST_F(UnzipTest, ImpossibleDirectoriesDoNotOpen) {
    EXPECT_EQ(nullptr, Open("badoffset.pk3"));
    EXPECT_EQ(nullptr, Open("badcount.pk3"));
}

TEST_F(UnzipTest, EntryCountsAndDirectJumps) {
    struct {
        const char *archive;
        int entries;
    } cases[] = {{"count1023.pk3", 1023}, {"count1024.pk3", 1024}, {"count5000.pk3", 5000},
                 {"tool5000.pk3", 5000},  {"count40000.pk3", 40000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive);
        zipArchive_t *zip = Open(c.archive);
        ASSERT_NE(nullptr, zip);
        int entries = 0;
        Zip_GetGlobalInfo(zip, &entries, NULL);
        EXPECT_EQ(c.entries, entries);
        std::vector<std::pair<std::string, int>> walk = Walk(zip);
        ASSERT_EQ((size_t)c.entries, walk.size());
        const std::vector<member_t> &expected = manifest_[c.archive];
        ASSERT_EQ(walk.size(), expected.size());

        // Jump back and forth by directory position; the walk index stays where it was.
        int index = zip->entryIndex;
        for (size_t k : {walk.size() - 1, (size_t)0, walk.size() / 2, walk.size() / 3}) {
            ASSERT_EQ(ZIP_OK, Zip_SetCurrentFilePos(zip, walk[k].second));
            EXPECT_EQ(walk[k].first, CurrentName(zip));
            EXPECT_EQ(index, zip->entryIndex);
            ASSERT_EQ(ZIP_OK, Zip_OpenCurrentFile(zip));
            int last;
            std::vector<byte> data = ReadAll(zip, 100, &last);
            EXPECT_EQ(expected[k].crc, TestCrc32(data)) << walk[k].first;
        }
        // A position that is not inside the directory is refused, not read.
        EXPECT_NE(ZIP_OK, Zip_SetCurrentFilePos(zip, zip->centralOffset + zip->centralSize));
        EXPECT_NE(ZIP_OK, Zip_SetCurrentFilePos(zip, zip->centralOffset - 1));
        EXPECT_NE(ZIP_OK, Zip_SetCurrentFilePos(zip, walk[1].second + 1));
        Zip_Close(zip);
    }
}

// Entries the engine cannot hold are stepped over by the walk: names of 256 characters or more
// (the file system's name buffer) and sizes beyond a signed 32-bit length.
TEST_F(UnzipTest, UnusableEntriesAreSkipped) {
    zipArchive_t *zip = Open("longname.pk3");
    ASSERT_NE(nullptr, zip);
    std::vector<std::pair<std::string, int>> walk = Walk(zip);
    ASSERT_EQ(2u, walk.size());
    EXPECT_EQ(std::string(255, 'a'), walk[0].first);
    EXPECT_EQ("short.txt", walk[1].first);
    int last;
    EXPECT_EQ(10u, ReadMember(zip, "short.txt", 100, &last).size());
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_LocateFile(zip, std::string(256, 'b').c_str(), 0));
    Zip_Close(zip);

    zip = Open("hugesize.pk3");
    ASSERT_NE(nullptr, zip);
    walk = Walk(zip);
    ASSERT_EQ(2u, walk.size());
    EXPECT_EQ("first.txt", walk[0].first);
    EXPECT_EQ("last.txt", walk[1].first);
    std::vector<byte> data = ReadMember(zip, "last.txt", 100, &last);
    EXPECT_EQ(0, last);
    EXPECT_EQ(std::string("last"), std::string(data.begin(), data.end()));
    Zip_Close(zip);
}

// Members that do not match their description fail with ZIP_BAD_ZIPFILE and never write more
// than the declared size into the caller's buffer.
TEST_F(UnzipTest, MalformedMembersFail) {
    struct {
        const char *archive, *member;
        int openResult;   // of Zip_OpenCurrentFile
        int readResult;   // of reading the whole declared size in one call
    } cases[] = {
        {"method12.pk3", "bz.txt", ZIP_BAD_ZIPFILE, 0},          // bzip2: not supported
        {"overrun.pk3", "first.txt", ZIP_BAD_ZIPFILE, 0},        // data reaching into the directory
        {"badlocal.pk3", "huge.txt", ZIP_BAD_ZIPFILE, 0},        // local header beyond the data
        {"storedsize.pk3", "first.txt", ZIP_BAD_ZIPFILE, 0},     // stored, 10 bytes short of its size
        {"inflateshort.pk3", "first.txt", ZIP_OK, ZIP_BAD_ZIPFILE},  // inflates to one byte less
        {"inflatelong.pk3", "first.txt", ZIP_OK, ZIP_BAD_ZIPFILE},   // inflates to one byte more
        {"method12.pk3", "ok.txt", ZIP_OK, 4},                   // its neighbour is fine
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.member);
        zipArchive_t *zip = Open(c.archive);
        ASSERT_NE(nullptr, zip);
        ASSERT_EQ(ZIP_OK, Zip_LocateFile(zip, c.member, 1));
        ASSERT_EQ(c.openResult, Zip_OpenCurrentFile(zip));
        if (c.openResult == ZIP_OK) {
            int declared = zip->info.uncompressedSize;
            std::vector<byte> buf(declared + 64, 0xaa);
            EXPECT_EQ(c.readResult, Zip_ReadCurrentFile(zip, buf.data(), (int)buf.size()));
            for (size_t i = declared; i < buf.size(); i++) ASSERT_EQ(0xaa, buf[i]) << "written past at " << i;
            // The failure sticks: a caller reading on does not get a quiet end.
            if (c.readResult < 0) {
                EXPECT_EQ(c.readResult, Zip_ReadCurrentFile(zip, buf.data(), 10));
            }
        }
        Zip_Close(zip);
    }
}

TEST_F(UnzipTest, ReadAndParameterEdges) {
    zipArchive_t *zip = Open("stored.pk3");
    ASSERT_NE(nullptr, zip);
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_ReadCurrentFile(zip, NULL, 10));  // no member open
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_Tell(zip));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_CloseCurrentFile(zip));
    ASSERT_EQ(ZIP_OK, Zip_LocateFile(zip, "maps/a.bsp", 1));
    ASSERT_EQ(ZIP_OK, Zip_OpenCurrentFile(zip));
    byte buf[1000];
    EXPECT_EQ(0, Zip_ReadCurrentFile(zip, buf, 0));
    EXPECT_EQ(0, Zip_Eof(zip));
    EXPECT_EQ(100, Zip_ReadCurrentFile(zip, buf, sizeof(buf)));
    EXPECT_EQ(0, Zip_ReadCurrentFile(zip, buf, sizeof(buf)));
    EXPECT_EQ(ZIP_OK, Zip_CloseCurrentFile(zip));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_CloseCurrentFile(zip));
    // Opening the same member again starts it over.
    ASSERT_EQ(ZIP_OK, Zip_OpenCurrentFile(zip));
    ASSERT_EQ(ZIP_OK, Zip_OpenCurrentFile(zip));
    EXPECT_EQ(40, Zip_ReadCurrentFile(zip, buf, 40));
    EXPECT_EQ(40, Zip_Tell(zip));
    Zip_Close(zip);  // with a member open

    int n;
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_GetGlobalInfo(NULL, &n, &n));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_GoToFirstFile(NULL));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_GoToNextFile(NULL));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_GetCurrentFileInfo(NULL, NULL, NULL, 0, NULL, 0, NULL, 0));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_GetCurrentFilePos(NULL, &n));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_SetCurrentFilePos(NULL, 0));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_OpenCurrentFile(NULL));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_ReadCurrentFile(NULL, buf, 1));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_Tell(NULL));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_Eof(NULL));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_CloseCurrentFile(NULL));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_Close(NULL));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_LocateFile(NULL, "x", 0));
    EXPECT_EQ(ZIP_PARAM_ERROR, Zip_GetGlobalComment(NULL, (char *)buf, 10));
    EXPECT_EQ(nullptr, Zip_ReopenArchive("x", NULL));
}

// The read buffer and zlib's state and window come from the zone and all go back at the close.
TEST_F(UnzipTest, MemberMemoryComesFromTheZone) {
    zipArchive_t *zip = Open("deflated.pk3");
    ASSERT_NE(nullptr, zip);
    ASSERT_EQ(ZIP_OK, Zip_LocateFile(zip, "text.txt", 1));
    int before = Z_AvailableMemory();
    ASSERT_EQ(ZIP_OK, Zip_OpenCurrentFile(zip));
    byte one[1];
    ASSERT_EQ(1, Zip_ReadCurrentFile(zip, one, 1));  // zlib allocates its window on first use
    EXPECT_LT(Z_AvailableMemory(), before - (ZIP_READ_BUFFER + 32768));
    Zip_CloseCurrentFile(zip);
    EXPECT_EQ(before, Z_AvailableMemory());
    Zip_Close(zip);
}

TEST_F(UnzipTest, LocateFileFoldsCaseUnlessAsked) {
    zipArchive_t *zip = Open("upper.pk3");
    ASSERT_NE(nullptr, zip);
    ASSERT_EQ(ZIP_OK, Zip_GoToFirstFile(zip));
    ASSERT_EQ(ZIP_OK, Zip_GoToNextFile(zip));
    int before;
    Zip_GetCurrentFilePos(zip, &before);

    EXPECT_EQ(ZIP_END_OF_LIST, Zip_LocateFile(zip, "maps/upper.bsp", 1));
    int after;
    EXPECT_EQ(ZIP_OK, Zip_GetCurrentFilePos(zip, &after));  // the previous entry is current again
    EXPECT_EQ(before, after);
    EXPECT_EQ(1, zip->entryIndex);
    EXPECT_EQ("Models/Mixed.Md3", CurrentName(zip));

    EXPECT_EQ(ZIP_OK, Zip_LocateFile(zip, "maps/upper.bsp", 0));
    EXPECT_EQ("MAPS/UPPER.BSP", CurrentName(zip));
    EXPECT_EQ(ZIP_OK, Zip_LocateFile(zip, "MAPS/UPPER.BSP", 1));
    Zip_Close(zip);
}

// A handle of its own reads a member while the pak's record reads another, and the pak's record
// walks its directory in between: each record keeps its own stream and member state.
TEST_F(UnzipTest, ReopenedRecordsReadIndependently) {
    const char *archive = "deflated.pk3";
    zipArchive_t *pak = Open(archive);
    ASSERT_NE(nullptr, pak);
    ASSERT_EQ(ZIP_OK, Zip_LocateFile(pak, "noise.bin", 1));
    ASSERT_EQ(ZIP_OK, Zip_OpenCurrentFile(pak));

    zipArchive_t *own = Zip_ReopenArchive(Path(archive).c_str(), pak);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(nullptr, own->member);
    ASSERT_EQ(ZIP_OK, Zip_LocateFile(pak, "text.txt", 1));  // moves the pak's stream mid-member
    int pos;
    ASSERT_EQ(ZIP_OK, Zip_GetCurrentFilePos(pak, &pos));
    ASSERT_EQ(ZIP_OK, Zip_SetCurrentFilePos(own, pos));
    ASSERT_EQ(ZIP_OK, Zip_OpenCurrentFile(own));

    std::vector<byte> a, b;
    byte buf[5000];
    int ra, rb;
    do {
        ra = Zip_ReadCurrentFile(pak, buf, 3000);
        if (ra > 0) a.insert(a.end(), buf, buf + ra);
        rb = Zip_ReadCurrentFile(own, buf, 5000);
        if (rb > 0) b.insert(b.end(), buf, buf + rb);
    } while (ra > 0 || rb > 0);
    EXPECT_EQ(0, ra);
    EXPECT_EQ(0, rb);
    const std::vector<member_t> &expected = manifest_[archive];
    EXPECT_EQ(expected[2].crc, TestCrc32(a));  // noise.bin
    EXPECT_EQ(expected[3].crc, TestCrc32(b));  // text.txt

    EXPECT_EQ(nullptr, Zip_ReopenArchive(Path("no-such.pk3").c_str(), pak));
    Zip_Close(own);
    Zip_Close(pak);
}

}  // namespace
