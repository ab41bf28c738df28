// The file system's access paths: lookup order and filters, handles and their checks, member and
// plain-file reads and seeks, whole-file loads, writes and the names they refuse, module opens,
// the console log through the file system (and a log that can no longer be written), an error
// whose unwinding restarts the file system, and the journal of configuration reads.
#include "tests/common/files_fixture.h"

#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

namespace {

class FilesTest : public FsTest {
protected:
    // basev3 under the base root with pak0, pak1 and zz, and a few loose files.
    void StartStandard() {
        PutPak(Base() + "/basev3", "pak0.pk3");
        PutPak(Base() + "/basev3", "pak1.pk3");
        PutPak(Base() + "/basev3", "zz.pk3");
        // This file and maps/x.bsp share their names with pak members, so a result that starts
        // with "loose" would show that a folder was searched before its paks. loose.txt and
        // autoexec.cfg are there for the folder-only cases.
        Test_Put(Base() + "/basev3/shared.txt", "loose");
        Test_Put(Base() + "/basev3/loose.txt", "only loose");
        Test_Put(Base() + "/basev3/maps/x.bsp", "loose maps/x.bsp");
        Test_Put(Base() + "/basev3/autoexec.cfg", "// autoexec");
        Start();
    }

    // Finds a loaded pak by its name without extension, or returns NULL. Entries for folders have
    // no pack and are skipped. A restart frees the packs, so a result must not be kept across one.
    static pack_t *Pak(const char *basename) {
        for (searchpath_t *s = fs_searchPath; s; s = s->next) {
            if (s->pack && !strcmp(s->pack->pakBasename, basename)) return s->pack;
        }
        return NULL;
    }
};

TEST_F(FilesTest, NamesHashAndCompareFoldCaseAndSeparators) {
    // hashing stops at the first '.': the two pictures of one texture share a slot
    EXPECT_EQ(FS_HashFileName("textures/a.tga", 1024), FS_HashFileName("textures/a.jpg", 1024));
    // Case and the kind of separator do not count, and leaving out the extension gives the same
    // slot as well.
    EXPECT_EQ(FS_HashFileName("Textures\\A.tga", 2048), FS_HashFileName("textures/a", 2048));
    EXPECT_NE(FS_HashFileName("textures/a", 2048), FS_HashFileName("textures/b", 2048));
    // A table with one slot leaves 0 as the sole valid index.
    EXPECT_EQ(0, FS_HashFileName("anything", 1));
    // Where char is signed, such bytes pull the sum down; the slot must still land inside the
    // table, as a negative one would index before its start.
    int slot = FS_HashFileName("\xe9t\xe9/\xff.wav", 2048);  // bytes above 127 count as negative
    EXPECT_GE(slot, 0);
    EXPECT_LT(slot, 2048);

    EXPECT_EQ(0, FS_FilenameCompare("Maps\\X.bsp", "maps/x.BSP"));
    EXPECT_EQ(0, FS_FilenameCompare("maps:x.bsp", "maps/x.bsp"));
    // A name that is merely the beginning of the other is not a match.
    EXPECT_NE(0, FS_FilenameCompare("maps/x.bsp", "maps/x.bs"));
    EXPECT_NE(0, FS_FilenameCompare("maps/x", "maps/y"));
}

TEST_F(FilesTest, OSPathsUseBackslashesAndCreateFolders) {
    Start();
    EXPECT_STREQ("C:\\q\\mymod\\maps\\x.bsp", FS_BuildOSPath("C:\\q", "mymod", "maps/x.bsp"));
    EXPECT_STREQ("base\\basev3\\a\\b.txt", FS_BuildOSPath("base", "", "a\\b.txt"));  // the current folder
    // two results stay valid at once
    const char *a = FS_BuildOSPath("r", "g", "one");
    // FS_BuildOSPath returns its own storage, so the second call must not overwrite the first
    // result; code that needs a source and a target path at once depends on this.
    const char *b = FS_BuildOSPath("r", "g", "two");
    EXPECT_STREQ("r\\g\\one", a);
    EXPECT_STREQ("r\\g\\two", b);
    std::string longName(400, 'n');
    // Too long a name is cut to fit, leaving one byte for the ending 0, and must not run past the
    // buffer.
    EXPECT_EQ(MAX_OSPATH - 1, (int)strlen(FS_BuildOSPath("r", "g", longName.c_str())));

    char path[MAX_OSPATH];
    Com_sprintf(path, sizeof(path), "%s\\deep\\er\\file.txt", Base().c_str());
    // 0 means success and 1 refusal. The last part of the path is taken as a file name, so no
    // folder is made for it.
    EXPECT_EQ(0, FS_CreatePath(path));
    EXPECT_TRUE(fsys::is_directory(Base() + "/deep/er"));
    EXPECT_STREQ(strstr(path, "\\deep"), "\\deep\\er\\file.txt");  // restored
    // a root given with '/' whose folders are not there yet: they are made too
    Com_sprintf(path, sizeof(path), "%s/not/yet\\basev3\\file.txt", Base().c_str());
    EXPECT_EQ(0, FS_CreatePath(path));
    EXPECT_TRUE(fsys::is_directory(Base() + "/not/yet/basev3"));
    // The mixed separators have to come back exactly as given, because callers go on to open the
    // same buffer.
    EXPECT_STREQ(strstr(path, "/not"), "/not/yet\\basev3\\file.txt");

    Sys_StubTakeOutput();
    // A path with ".." must be refused and reported before folders are made from it.
    Com_sprintf(path, sizeof(path), "%s\\..\\up\\file.txt", Base().c_str());
    EXPECT_EQ(1, FS_CreatePath(path));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("WARNING: refusing to create relative path"));
}

TEST_F(FilesTest, SearchOrderIsLaterFoldersThenPaksDescendingThenLooseFiles) {
    REQUIRE_FIXTURES();
    // The fixture mod.pk3 is stored as pak5.pk3, and the loaded-pak list goes by the name on disk.
    PutPak(Home() + "/basev3", "mod.pk3", "pak5.pk3");  // a pak of a folder added later
    // The home path has to be set before start-up, which builds the search path from it.
    Cvar_Set("fs_homepath", Home().c_str());
    StartStandard();

    EXPECT_STREQ("pak5 zz pak1 pak0", FS_LoadedPakNames());
    // The name also exists in zz, in pak1 and loose under the base root, so this read decides
    // between four candidates.
    EXPECT_EQ("mod pak", Read("shared.txt"));       // the home folder comes first
    EXPECT_EQ("pak0 maps/x.bsp", Read("maps/x.bsp"));  // a pak before its folder's loose files
    EXPECT_EQ("pak1 maps/y.bsp", Read("maps/y.bsp"));
    EXPECT_EQ("only loose", Read("loose.txt"));
    EXPECT_EQ("upper", Read("maps/upper.bsp"));  // stored upper case, found in any case
    EXPECT_EQ("upper", Read("Maps\\Upper.BSP"));
    EXPECT_STREQ(Home().c_str(), fs_searchPath->next->dir->path);  // home folder behind its pak
    EXPECT_STREQ("basev3", fs_gameFolder);
}

TEST_F(FilesTest, LookupRulesForNames) {
    REQUIRE_FIXTURES();
    StartStandard();
    // The "Can't find" message checked below is a developer print.
    Cvar_Set("developer", "1");

    fileHandle_t f;
    // The result is the member's length: "pak0 maps/x.bsp" has 15 characters.
    EXPECT_EQ(15, FS_FOpenFileRead("/maps/x.bsp", &f, false));  // one leading separator is skipped
    EXPECT_NE(0, f);
    FS_FCloseFile(f);
    EXPECT_EQ(10, FS_FOpenFileRead("\\ten.txt", &f, false));
    FS_FCloseFile(f);

    Sys_StubTakeOutput();
    const char *refused[] = {"maps/../x.cfg", "../basev3/loose.txt", "a::b.txt"};
    for (const char *name : refused) {
        // Starts as a nonzero value so that the check sees the call itself set the handle to 0.
        f = 99;
        EXPECT_EQ(-1, FS_FOpenFileRead(name, &f, false)) << name;
        EXPECT_EQ(0, f) << name;
        EXPECT_EQ(-1, FS_FileIsInPAK(name, NULL)) << name;
        EXPECT_EQ(0, FS_FOpenFileRead(name, NULL, false)) << name;  // the existence query refuses them too
    }
    EXPECT_EQ("", Sys_StubTakeOutput());  // refused silently

    EXPECT_EQ(-1, FS_FOpenFileRead("nowhere.txt", &f, false));
    EXPECT_EQ(0, f);
    EXPECT_EQ("Can't find nowhere.txt\n", Sys_StubTakeOutput());

    // With no place for a handle the call just answers whether the name exists, with 1 or 0 and
    // not with a length.
    EXPECT_EQ(1, FS_FOpenFileRead("loose.txt", NULL, false));
    EXPECT_EQ(1, FS_FOpenFileRead("scripts/x.shader", NULL, false));
    EXPECT_EQ(0, FS_FOpenFileRead("nowhere.txt", NULL, false));
    // None of the queries and failed opens above may leave a table slot in use.
    for (int i = 1; i < MAX_FILE_HANDLES; i++) EXPECT_FALSE(fs_handles[i].file.o || fs_handles[i].taken);

    ExpectFatal([] { FS_FOpenFileRead(NULL, NULL, false); }, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
}

TEST_F(FilesTest, ReferenceBitsFollowWhatIsRead) {
    REQUIRE_FIXTURES();
    StartStandard();
    pack_t *pak0 = Pak("pak0");
    ASSERT_TRUE(pak0);

    // configuration kinds and level shots leave a pak unreferenced
    struct {
        const char *name;
        // The bits that this read is expected to add. maps/x.bsp lists 0 because vm/cgame.vvm has
        // already set the general bit by then.
        int bits;
    } reads[] = {{"scripts/x.shader", 0},       {"default.cfg", 0}, {"levelshots/x.tga", 0},
                 {"vm/cgame.vvm", FS_GENERAL_REF | FS_CGAME_REF}, {"vm/ui.vvm", FS_UI_REF},
                 {"vm/vagame.vvm", FS_VAGAME_REF}, {"maps/x.bsp", 0}};
    int expected = 0;
    for (const auto &r : reads) {
        fileHandle_t f;
        FS_FOpenFileRead(r.name, &f, false);
        FS_FCloseFile(f);
        // References accumulate: a later read adds its bits and takes none away, so the expected
        // value is built up the same way.
        expected |= r.bits;
        EXPECT_EQ(expected, pak0->referenced) << r.name;
    }
    EXPECT_EQ(0, Pak("pak1")->referenced);

    // Clears just the bits passed in, whereas an argument of 0 clears the whole set.
    FS_ClearPakReferences(FS_CGAME_REF | FS_UI_REF);
    EXPECT_EQ(FS_GENERAL_REF | FS_VAGAME_REF, pak0->referenced);
    FS_ClearPakReferences(0);
    EXPECT_EQ(0, pak0->referenced);

    // touchFile marks the pak as a normal read would, which gives pak1 its first reference.
    Cmd_ExecuteString("touchFile maps/y.bsp");
    EXPECT_EQ(FS_GENERAL_REF, Pak("pak1")->referenced);
    int checksum = 0;
    EXPECT_EQ(1, FS_FileIsInPAK("maps/y.bsp", &checksum));
    // What comes back is the pure checksum, the one that depends on the feed, and not the plain
    // one.
    EXPECT_EQ(Pak("pak1")->pureChecksum, checksum);
    EXPECT_EQ(-1, FS_FileIsInPAK("loose.txt", &checksum));
}

TEST_F(FilesTest, PureListHidesOtherPaksAndLooseContent) {
    REQUIRE_FIXTURES();
    StartStandard();
    Cvar_Set("developer", "1");
    pack_t *pak1 = Pak("pak1");
    char sums[64];
    // The list is a string of checksums written as signed decimal numbers.
    Com_sprintf(sums, sizeof(sums), "%d", pak1->checksum);
    FS_PureServerSetLoadedPaks(sums, "basev3/pak1");
    Sys_StubTakeOutput();

    EXPECT_EQ("pak1", Read("shared.txt"));             // zz, before it, is not on the list
    EXPECT_EQ("<missing>", Read("maps/x.bsp"));        // in pak0 and loose: both hidden
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Can't find maps/x.bsp\n"));
    EXPECT_EQ("// autoexec", Read("autoexec.cfg"));    // configuration still comes from folders
    EXPECT_EQ(1, FS_FOpenFileRead("maps/x.bsp", NULL, false));  // the existence query sees everything
    // Unlike the existence query, this lookup respects the list, although pak0 does hold the file.
    EXPECT_EQ(-1, FS_FileIsInPAK("maps/x.bsp", NULL));

    FS_ReorderPurePaks();
    // Listed paks move to the front; the two others keep their order behind them.
    EXPECT_STREQ("pak1 zz pak0", FS_LoadedPakNames());
    // withdrawing the list restarts into the normal order
    FS_PureServerSetLoadedPaks("", "");
    // Reordering changed the search path itself, so clearing the list is not enough and the path
    // has to be built again.
    EXPECT_STREQ("zz pak1 pak0", FS_LoadedPakNames());
    EXPECT_EQ("pak0 maps/x.bsp", Read("maps/x.bsp"));
}

TEST_F(FilesTest, HandleTableAndItsChecks) {
    REQUIRE_FIXTURES();
    StartStandard();
    fileHandle_t handles[MAX_FILE_HANDLES];
    // Starts at 1 because 0 stands for no file, which leaves MAX_FILE_HANDLES - 1 handles to use
    // up.
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        ASSERT_EQ(15, FS_FOpenFileRead("maps/y.bsp", &handles[i], true));
        EXPECT_EQ(i, handles[i]);  // the lowest free one
    }
    ExpectDrop([] { fileHandle_t f; FS_FOpenFileRead("maps/y.bsp", &f, true); }, "FS_HandleForFile: none free");
    // Writing a whole file needs a table slot for a moment too, so it fails in the same way.
    ExpectDrop([] { FS_WriteFile("w.txt", "x", 1); }, "FS_HandleForFile: none free");
    // Frees one slot in the middle of the full table, so the next open has to find exactly this
    // one.
    FS_FCloseFile(handles[7]);
    fileHandle_t f;
    FS_FOpenFileRead("ten.txt", &f, false);
    EXPECT_EQ(7, f);
    for (int i = 1; i < MAX_FILE_HANDLES; i++) FS_FCloseFile(handles[i]);

    // game modules pass handles in: out of range, never opened and already closed are all refused
    char buf[4];
    // Numbers outside the table get a different message from numbers inside it that are not open.
    ExpectDrop([&] { FS_Read(buf, 4, 64); }, "FS_Read: bad file handle 64");
    ExpectDrop([&] { FS_Read(buf, 4, -1); }, "FS_Read: bad file handle -1");
    ExpectDrop([&] { FS_Read(buf, 4, 7); }, "FS_Read: file handle 7 is not open");
    ExpectDrop([&] { FS_ReadStreamed(buf, 4, 9); }, "FS_ReadStreamed: file handle 9 is not open");
    ExpectDrop([&] { FS_Write(buf, 4, 12); }, "FS_Write: file handle 12 is not open");
    ExpectDrop([&] { FS_Seek(3, 0, FS_SEEK_SET); }, "FS_Seek: file handle 3 is not open");
    ExpectDrop([&] { FS_FTell(100); }, "FS_FTell: bad file handle 100");
    ExpectDrop([&] { FS_FCloseFile(5); }, "FS_FCloseFile: file handle 5 is not open");
    ExpectDrop([&] { FS_FileForHandle(64); }, "FS_FileForHandle: out of reange");
    ExpectDrop([&] { FS_FileForHandle(0); }, "FS_FileForHandle: NULL");
    FS_FOpenFileRead("ten.txt", &f, false);
    // A pak member has no plain file stream behind it, so a write to its handle has to be refused.
    ExpectDrop([&] { FS_Write(buf, 4, f); }, "FS_FileForHandle: can't get FILE on zip file");
    FS_FCloseFile(f);
    // handle 0 is "no file"
    EXPECT_EQ(0, FS_Read(buf, 4, 0));
    // On handle 0 reads and writes do nothing and return 0, and closing it is harmless, where
    // other unopened handles raise an error.
    EXPECT_EQ(0, FS_Write(buf, 4, 0));
    FS_FCloseFile(0);
}

TEST_F(FilesTest, MemberSeeksInflateForwardAndRewind) {
    REQUIRE_FIXTURES();
    StartStandard();
    // Checks 8 bytes against the formula behind the fixture data; the byte at 251, for example, is
    // (1757 + 1) & 0xff = 222. The division by 251 keeps the pattern from repeating after 256
    // bytes, so a seek that misses by 256 is noticed. The read also moves the position on by 8.
    auto expectAt = [](fileHandle_t f, int pos) {
        byte got[8];
        ASSERT_EQ(8, FS_Read(got, 8, f));
        for (int i = 0; i < 8; i++) EXPECT_EQ((byte)(((pos + i) * 7 + (pos + i) / 251) & 0xff), got[i]) << pos + i;
    };
    for (const char *name : {"seek.dat", "stored.dat"}) {
        fileHandle_t f;
        int len = FS_FOpenFileRead(name, &f, true);
        ASSERT_GT(len, 60000);
        // seek.dat with 200000 bytes is tested at 100000 and stored.dat with 70000 at 65540. Both
        // targets stay far enough from the end for the reads that follow.
        int target = len > 100000 ? 100000 : 65540;  // more than one discard piece
        EXPECT_EQ(target, FS_Seek(f, target, FS_SEEK_SET));
        EXPECT_EQ(target, FS_FTell(f));
        expectAt(f, target);
        // On a member the result is the offset asked for, not the new position. After the read at
        // target the position is target + 8, and 10 more make the target + 18 checked next.
        EXPECT_EQ(10, FS_Seek(f, 10, FS_SEEK_CUR));
        expectAt(f, target + 18);
        EXPECT_EQ(5, FS_Seek(f, 5, FS_SEEK_SET));  // backwards: the member starts again
        expectAt(f, 5);
        // Limits of pak members: a seek from the end or a negative offset is fatal here, while the
        // plain file below accepts both.
        ExpectFatal([&] { FS_Seek(f, 0, FS_SEEK_END); },
                    "Negative offsets and FS_SEEK_END not implemented for FS_Seek on pk3 file contents\n");
        ExpectFatal([&] { FS_Seek(f, -1, FS_SEEK_CUR); },
                    "Negative offsets and FS_SEEK_END not implemented for FS_Seek on pk3 file contents\n");
        ExpectFatal([&] { FS_Seek(f, 0, 7); }, "Bad origin in FS_Seek\n");
        FS_FCloseFile(f);
    }

    fileHandle_t f;
    EXPECT_EQ(10, FS_FOpenFileRead("loose.txt", &f, false));
    // On a plain file success is 0, unlike the member case above. Three back from the end of "only
    // loose" leaves "ose".
    EXPECT_EQ(0, FS_Seek(f, -3, FS_SEEK_END));
    char tail[4] = {0};
    EXPECT_EQ(3, FS_Read(tail, 3, f));
    EXPECT_STREQ("ose", tail);
    EXPECT_EQ(0, FS_Read(tail, 3, f));  // at the end
    EXPECT_EQ(0, FS_Seek(f, 2, FS_SEEK_SET));
    EXPECT_EQ(2, FS_FTell(f));
    // Asking for the length must leave the position alone, so it is read as 2 both before and
    // after.
    EXPECT_EQ(10, FS_FileLength(f));
    EXPECT_EQ(2, FS_FTell(f));
    ExpectFatal([&] { FS_Seek(f, 0, 3); }, "Bad origin in FS_Seek\n");
    FS_FCloseFile(f);
}

TEST_F(FilesTest, UniqueHandlesReadInterleavedMembersOfOnePak) {
    REQUIRE_FIXTURES();
    StartStandard();
    fileHandle_t a, b;
    // The last argument gives each handle its own reader on the archive. With a shared one,
    // reading the second member would move the first.
    ASSERT_EQ(200000, FS_FOpenFileRead("seek.dat", &a, true));
    ASSERT_EQ(70000, FS_FOpenFileRead("stored.dat", &b, true));
    std::vector<byte> ba(200000), bb(70000);
    // Seven rounds of 10000 bytes use up stored.dat and leave 130000 bytes of seek.dat.
    for (int pos = 0; pos < 70000; pos += 10000) {  // alternate between the two
        ASSERT_EQ(10000, FS_Read(ba.data() + pos, 10000, a));
        ASSERT_EQ(10000, FS_Read(bb.data() + pos, 10000, b));
    }
    // Asks for more than is left. The read has to stop at the member's end, which is also exactly
    // where the buffer ends.
    ASSERT_EQ(130000, FS_Read(ba.data() + 70000, 200000, a));
    for (int i = 0; i < 200000; i++) ASSERT_EQ((byte)((i * 7 + i / 251) & 0xff), ba[i]) << i;
    for (int i = 0; i < 70000; i++) ASSERT_EQ((byte)((i * 7 + i / 251) & 0xff), bb[i]) << i;
    FS_FCloseFile(a);
    FS_FCloseFile(b);
}

TEST_F(FilesTest, ReadFileLoadsWholeFilesIntoTemporaryMemory) {
    REQUIRE_FIXTURES();
    StartStandard();
    for (const char *name : {"ten.txt", "loose.txt"}) {  // a member, a plain file
        void *buf = NULL;
        const int expected = 10;
        EXPECT_EQ(expected, FS_ReadFile(name, &buf)) << name;
        ASSERT_TRUE(buf);
        // The buffer is one byte longer than the file and ends in a 0, so text files can be parsed
        // as strings.
        EXPECT_EQ(0, ((char *)buf)[expected]);
        // The load stack counts buffers handed out and not yet freed.
        EXPECT_EQ(1, FS_LoadStack());
        FS_FreeFile(buf);
        EXPECT_EQ(0, FS_LoadStack());
        EXPECT_EQ(expected, FS_ReadFile(name, NULL));  // a length query takes no memory
        EXPECT_EQ(0, FS_LoadStack());
    }
    // A dummy value that the call has to replace, for the empty file with a real buffer and for
    // the missing one with NULL. Length 0 and length -1 are therefore different answers.
    void *buf = (void *)1;
    EXPECT_EQ(0, FS_ReadFile("empty.txt", &buf));
    ASSERT_TRUE(buf);
    FS_FreeFile(buf);
    buf = (void *)1;
    EXPECT_EQ(-1, FS_ReadFile("missing.txt", &buf));
    EXPECT_EQ(NULL, buf);
    for (int i = 1; i < MAX_FILE_HANDLES; i++) EXPECT_FALSE(fs_handles[i].file.o);

    ExpectFatal([] { FS_ReadFile("", NULL); }, "FS_ReadFile with empty name\n");
    ExpectFatal([] { FS_FreeFile(NULL); }, "FS_FreeFile( NULL )");
}

TEST_F(FilesTest, ReadFileOfADamagedMemberFailsAndFreesItsBuffer) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "damaged.pk3");
    Start();
    // Damage to some members must not keep the pak from loading or spoil the intact ones.
    EXPECT_EQ("fine\n", Read("good.txt"));
    for (const char *name : {"bad.txt", "long.txt"}) {  // an inflate error; fewer bytes than declared
        void *buf = (void *)1;
        Sys_StubTakeOutput();
        EXPECT_EQ(-1, FS_ReadFile(name, &buf)) << name;
        EXPECT_EQ(NULL, buf) << name;
        // The caller gets NULL and could not free the buffer, so the failing read has to release
        // it itself.
        EXPECT_EQ(0, FS_LoadStack()) << name;
        EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("could not be read")) << name;
    }
    for (int i = 1; i < MAX_FILE_HANDLES; i++) EXPECT_FALSE(fs_handles[i].file.o);
}

TEST_F(FilesTest, WritesGoUnderTheHomeGameFolder) {
    Cvar_Set("fs_homepath", Home().c_str());
    Start();
    // The two folders do not exist yet; opening for write creates them.
    fileHandle_t f = FS_FOpenFileWrite("deep/folder/w.txt");
    ASSERT_NE(0, f);
    EXPECT_EQ(5, FS_Write("hello", 5, f));
    FS_Printf(f, " %s %d", "world", 7);
    FS_FCloseFile(f);
    EXPECT_EQ("hello world 7", Test_Slurp(Home() + "/basev3/deep/folder/w.txt"));

    f = FS_FOpenFileAppend("deep/folder/w.txt");
    // Appending must keep what the first handle wrote; the later comparison of the whole text
    // shows it.
    ASSERT_NE(0, f);
    FS_Write("!", 1, f);
    FS_FCloseFile(f);
    EXPECT_EQ("hello world 7!", Test_Slurp(Home() + "/basev3/deep/folder/w.txt"));
    EXPECT_TRUE(FS_FileExists("deep/folder/w.txt"));

    FS_WriteFile("shot.tga", "pixels", 6);
    EXPECT_EQ("pixels", Test_Slurp(Home() + "/basev3/shot.tga"));
    FS_HomeRemove("shot.tga");
    EXPECT_FALSE(FS_FileExists("shot.tga"));
    ExpectFatal([] { FS_WriteFile(NULL, "x", 1); }, "FS_WriteFile: NULL parameter");

    // The FS_SV_ calls work directly under the home path, without the game folder, so the file
    // lands beside basev3 and not in it.
    f = FS_SV_FOpenFileWrite("vkey");
    ASSERT_NE(0, f);
    FS_Write("key", 3, f);
    FS_FCloseFile(f);
    EXPECT_EQ("key", Test_Slurp(Home() + "/vkey"));
    EXPECT_TRUE(FS_SV_FileExists("vkey"));

    // renames, also over an existing file
    Test_Put(Home() + "/dl/new.pk3", "old");
    f = FS_SV_FOpenFileWrite("dl/new.tmp");
    FS_Write("new", 3, f);
    FS_FCloseFile(f);
    FS_SV_Rename("dl/new.tmp", "dl/new.pk3");
    EXPECT_EQ("new", Test_Slurp(Home() + "/dl/new.pk3"));
    EXPECT_FALSE(fsys::exists(Home() + "/dl/new.tmp"));
    // FS_Rename, unlike FS_SV_Rename, takes both names relative to the game folder.
    FS_Rename("deep/folder/w.txt", "renamed.txt");
    EXPECT_EQ("hello world 7!", Test_Slurp(Home() + "/basev3/renamed.txt"));
}

TEST_F(FilesTest, WritesRefuseModuleNamesStreamsAndClimbing) {
    Cvar_Set("fs_homepath", Home().c_str());
    Start();
    // Windows drops trailing dots and spaces, so "x.dll." would create x.dll, and a colon
    // addresses a stream of the file before it. A plain check of the last four characters would
    // let these through.
    const char *refused[] = {"x.dll", "vm/cgamex86.DLL", "x.dll.", "x.exe  ", "x.Exe. .", "a:b.txt",
                             "x.txt:stream", "x.dll::$DATA"};
    for (const char *name : refused) {
        Sys_StubTakeOutput();
        EXPECT_EQ(0, FS_FOpenFileWrite(name)) << name;
        EXPECT_EQ(0, FS_FOpenFileAppend(name)) << name;
        EXPECT_EQ(0, FS_SV_FOpenFileWrite(name)) << name;
        // Preset to a nonzero handle, so the check below proves that a refused open sets it to 0.
        fileHandle_t f = 1;
        EXPECT_EQ(-1, FSH_FOpenFile(name, &f, FS_WRITE)) << name;
        EXPECT_EQ(0, f);
        FS_WriteFile(name, "x", 1);
        EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("WARNING: refusing to write")) << name;
    }
    EXPECT_NE(0, FS_FOpenFileWrite("x.dllx"));  // only the ending counts
    EXPECT_NE(0, FS_FOpenFileWrite("dll.txt"));

    Sys_StubTakeOutput();
    EXPECT_EQ(0, FS_FOpenFileWrite("../outside.txt"));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("WARNING: refusing to create relative path"));

    Test_Put(Home() + "/download.tmp", "module");
    // Renaming is another way to create a file, so the target is checked like a name opened for
    // writing. The source must stay where it is after both refusals.
    FS_SV_Rename("download.tmp", "cgamex86.dll");
    FS_SV_Rename("download.tmp", "../download.pk3");
    EXPECT_TRUE(fsys::exists(Home() + "/download.tmp"));

    // nothing of the refused names reached the disk
    for (const auto &entry : fsys::recursive_directory_iterator(Home())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "x.dllx" || name == "dll.txt" || name == "download.tmp" || entry.is_directory()) << name;
    }
    EXPECT_FALSE(fsys::exists(root_ + "/outside.txt"));
}

TEST_F(FilesTest, ServerPathReadsTryHomeBaseThenCd) {
    Cvar_Set("fs_homepath", Home().c_str());
    Cvar_Set("fs_cdpath", (root_ + "/cd").c_str());
    Test_Put(Base() + "/inbase.txt", "base");
    Test_Put(root_ + "/cd/incd.txt", "cd!");
    Test_Put(Home() + "/both.txt", "home");
    Test_Put(Base() + "/both.txt", "base");
    Test_Put(Home() + "/empty.txt", "");
    Start();

    struct {
        const char *path;
        int len;
        bool open;
    } cases[] = {{"inbase.txt", 4, true}, {"incd.txt", 3, true}, {"both.txt", 4, true},
                 {"empty.txt", 0, true},  {"missing.txt", 0, false}, {"../base/inbase.txt", 0, false}};
    for (const auto &c : cases) {
        // Starts out nonzero so that a missing file is seen to reset it.
        fileHandle_t f = 99;
        EXPECT_EQ(c.len, FS_SV_FOpenFileRead(c.path, &f)) << c.path;
        EXPECT_EQ(c.open, f != 0) << c.path;  // only the handle tells empty from missing
        if (f) {
            char text[8] = {0};
            FS_Read(text, 4, f);
            // Both copies are 4 bytes long, so the length cannot tell them apart and the text has
            // to.
            if (!strcmp(c.path, "both.txt")) {
                EXPECT_STREQ("home", text);
            }
            FS_FCloseFile(f);
        }
    }
}

TEST_F(FilesTest, CdReadsAreCopiedToTheBasePathWhenAsked) {
    std::string cd = root_ + "/cd";
    Cvar_Set("fs_cdpath", cd.c_str());
    Cvar_Set("fs_copyfiles", "1");
    Test_Put(cd + "/basev3/maps/cd.bsp", "from the cd");
    Test_Put(cd + "/basev3/journal.dat", "events");
    Start();
    EXPECT_EQ("from the cd", Read("maps/cd.bsp"));
    // The read itself leaves a copy in the same place under the base path, with its folders made
    // on the way.
    EXPECT_EQ("from the cd", Test_Slurp(Base() + "/basev3/maps/cd.bsp"));
    Sys_StubTakeOutput();
    // The journal is still read from the cd, but the copy is skipped with a message.
    EXPECT_EQ("events", Read("journal.dat"));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Ignoring journal files\n"));
    EXPECT_FALSE(fsys::exists(Base() + "/basev3/journal.dat"));
    Cvar_Set("fs_copyfiles", "0");
}

TEST_F(FilesTest, RenderThreadWritesBesideMainThreadOpens) {
    Cvar_Set("fs_homepath", Home().c_str());
    Test_Put(Base() + "/basev3/read.txt", "0123456789");
    Start();
    const int shots = 100;
    // The lambda runs on a second thread and uses shots without a capture, which works because
    // shots is a compile-time constant.
    std::thread render([] {
        for (int i = 0; i < shots; i++) {
            std::string text = "shot " + std::to_string(i);
            // FS_WriteFile takes its handle from the same table as the opens in the main thread,
            // and that shared table is what this test puts under load.
            FS_WriteFile(("screenshots/shot" + std::to_string(i) + ".tga").c_str(), text.c_str(), (int)text.size());
        }
    });
    for (int i = 0; i < shots; i++) {
        fileHandle_t w = FS_FOpenFileWrite(("logs/main" + std::to_string(i) + ".txt").c_str());
        ASSERT_NE(0, w);
        fileHandle_t r;
        ASSERT_EQ(10, FS_FOpenFileRead("read.txt", &r, false));
        // Both handles are open at this moment, so equal numbers would mean that one slot was
        // given out twice.
        ASSERT_NE(w, r);
        char buf[10];
        ASSERT_EQ(10, FS_Read(buf, 10, r));
        FS_Write(buf, 10, w);
        FS_FCloseFile(r);
        FS_FCloseFile(w);
    }
    // The files can be compared once the thread has finished; before that a shot might be half
    // written.
    render.join();
    for (int i = 0; i < shots; i++) {
        // A slot shared by mistake would show up here as text from one thread in a file of the
        // other.
        EXPECT_EQ("shot " + std::to_string(i), Test_Slurp(Home() + "/basev3/screenshots/shot" + std::to_string(i) + ".tga"));
        EXPECT_EQ("0123456789", Test_Slurp(Home() + "/basev3/logs/main" + std::to_string(i) + ".txt"));
    }
}

TEST_F(FilesTest, ModuleOpensAreStreamedAndClosedAtShutdown) {
    REQUIRE_FIXTURES();
    Cvar_Set("fs_homepath", Home().c_str());
    StartStandard();
    fileHandle_t r, w, a, plain;
    EXPECT_EQ(10, FSH_FOpenFile("ten.txt", &r, FS_READ));
    EXPECT_TRUE(fs_handles[r].streamed);
    EXPECT_TRUE(fs_handles[r].uniqueArchive);
    EXPECT_EQ(10, fs_handles[r].openLength);
    char text[11] = {0};
    EXPECT_EQ(4, FS_ReadStreamed(text, 4, r));
    // The first read gives "0123", the seek skips "4567" and the last read gives "89", which makes
    // "012389" and ends exactly at the member's end.
    EXPECT_EQ(4, FS_Seek(r, 4, FS_SEEK_CUR));
    EXPECT_EQ(2, FS_ReadStreamed(text + 4, 2, r));
    EXPECT_STREQ("012389", text);

    // Opening for write reports 0 on success, so the handle and not the result tells whether the
    // file is open.
    EXPECT_EQ(0, FSH_FOpenFile("bot.log", &w, FS_WRITE));
    EXPECT_EQ(0, FSH_FOpenFile("sync.log", &a, FS_APPEND_SYNC));
    EXPECT_TRUE(fs_handles[a].sync);
    EXPECT_FALSE(fs_handles[w].sync);
    FS_Write("line\n", 5, a);
    // Read back while the handle is still open, so data waiting in a buffer would be missing.
    EXPECT_EQ("line\n", Test_Slurp(Home() + "/basev3/sync.log"));  // flushed at once
    EXPECT_EQ(1, FSH_FOpenFile("ten.txt", NULL, FS_READ));
    EXPECT_EQ(-1, FSH_FOpenFile("missing.txt", &plain, FS_READ));
    ExpectFatal([&] { FSH_FOpenFile("x", &plain, 9); }, "FSH_FOpenFile: bad mode");

    FS_FOpenFileRead("ten.txt", &plain, false);  // shares pak0's own record
    fileHandle_t log = FS_FOpenFileWrite("keep.log");
    FS_Restart(fs_checksumFeed);
    EXPECT_FALSE(fs_handles[r].file.o);      // a module read
    EXPECT_FALSE(fs_handles[plain].file.o);  // its pak is gone, so is the member
    EXPECT_TRUE(fs_handles[w].file.o);       // opened with result 0: stays
    EXPECT_TRUE(fs_handles[log].file.o);     // like the console log
    // It is not enough that the slot still looks open: the stream behind it must accept writes
    // after the restart.
    EXPECT_EQ(4, FS_Write("kept", 4, log));
    ExpectDrop([&] { FS_Read(text, 1, plain); }, std::string("FS_Read: file handle ") + std::to_string(plain) + " is not open");
}

TEST_F(FilesTest, EveryCallBeforeStartUpIsFatal) {
    // Guards the test's own condition: the calls below have to meet a file system that was not
    // started.
    ASSERT_FALSE(FS_Initialized());
    ExpectFatal([] { FS_ReadFile("x.cfg", NULL); }, "Filesystem call made without initialization\n");
    ExpectFatal([] { FS_FOpenFileWrite("x"); }, "Filesystem call made without initialization\n");
    ExpectFatal([] { int n; FS_ListFiles("", "", &n); }, "Filesystem call made without initialization\n");
    // Closing "no file" is the exception and must pass without an error even now.
    FS_FCloseFile(0);
}

TEST_F(FilesTest, ConsoleLogIsWrittenThroughTheFileSystem) {
    Cvar_Set("fs_homepath", Home().c_str());
    Cvar_Set("logfile", "2");  // unbuffered: every line is on disk at once
    // With logfile already set, this line still cannot be logged, because the log needs the file
    // system. It is expected to be missing from the file.
    Com_Printf("before the file system\n");
    Start();
    Com_Printf("hello log\n");
    std::string log = Test_Slurp(Home() + "/basev3/vconsole.log");
    EXPECT_EQ(0u, log.find("logfile opened on "));
    // The log is still open here, so the line can be found only because mode 2 does not hold it
    // back in a buffer.
    EXPECT_NE(std::string::npos, log.find("hello log\n"));
    EXPECT_EQ(std::string::npos, log.find("before the file system"));

    // the log stays open across a restart
    Test_Put(Base() + "/basev3/default.cfg", "// default");
    FS_Restart(0);
    Com_Printf("after restart\n");
    EXPECT_NE(std::string::npos, Test_Slurp(Home() + "/basev3/vconsole.log").find("after restart\n"));
    Cvar_Set("logfile", "0");
    Com_Shutdown();
}

// The console log's handle, or 0 when the log is not open.
static fileHandle_t LogHandle(void) {
    // Handle 0 means no file, so the search starts at 1, and 0 is free to report that no log was
    // found.
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        if (fs_handles[i].file.o && !strcmp(fs_handles[i].name, "vconsole.log")) return i;
    }
    return 0;
}

static const char kLogFailed[] =
    "WARNING: vconsole.log could not be written (is the disk full?): the log is closed and logfile set to 0\n";

// A log that can no longer be written (a full disk; here a stream that takes no writes) must not
// print its failure into itself: the log is closed with one message on the console, and the
// engine prints on. Setting logfile again starts a new log.
TEST_F(FilesTest, AFailingLogWriteClosesTheLogWithOneConsoleMessage) {
    Cvar_Set("fs_homepath", Home().c_str());
    Start();
    const std::string logPath = Home() + "/basev3/vconsole.log";
    // Mode 2 is unbuffered and mode 1 buffered; a failed write can surface at different points in
    // the two, and both must end the same way.
    for (const char *mode : {"2", "1"}) {
        SCOPED_TRACE(std::string("logfile ") + mode);
        Cvar_Set("logfile", mode);
        Com_Printf("kept line\n");
        fileHandle_t log = LogHandle();
        ASSERT_NE(0, log);
        FILE *fp = fs_handles[log].file.o;
        // In mode 1 the kept line may still sit in the buffer and has to reach the disk while the
        // stream accepts writes.
        fflush(fp);
        ASSERT_EQ(fp, freopen(logPath.c_str(), "rb", fp));  // the same stream, now refusing writes
        // Reopening the stream does not keep its unbuffered setting, and the setting has to be
        // made before the stream is used again.
        if (!strcmp(mode, "2")) setvbuf(fp, NULL, _IONBF, 0);

        Sys_StubTakeOutput();
        std::string want;
        for (int i = 0; i < 400; i++) {
            Com_Printf("line %d\n", i);
            want += "line " + std::to_string(i) + "\n";
            // The first line goes to the console, its write to the log fails and the message
            // follows at once. The other 399 lines must come without another message.
            if (i == 0) want += kLogFailed;
        }
        EXPECT_EQ(want, Sys_StubTakeOutput());
        EXPECT_EQ(0, Cvar_VariableIntegerValue("logfile"));
        EXPECT_FALSE(fs_handles[log].file.o);  // closed
        // The failure must not damage what was logged before it, and the failed line must not be
        // in the file.
        std::string kept = Test_Slurp(logPath);
        EXPECT_NE(std::string::npos, kept.find("kept line\n"));
        EXPECT_EQ(std::string::npos, kept.find("line 0"));
    }

    Cvar_Set("logfile", "2");
    Com_Printf("resumed\n");
    std::string log = Test_Slurp(logPath);
    EXPECT_EQ(0u, log.find("logfile opened on "));
    EXPECT_NE(std::string::npos, log.find("resumed\n"));
    Cvar_Set("logfile", "0");
    Com_Shutdown();
}

#ifndef _WIN32
// Counts matches, overlapping ones included, since the search goes on one character after the last
// hit: "aa" occurs twice in "aaa".
static int Occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The same with the reproduction of the report: a file-size limit of 8192 bytes (SIGXFSZ
// ignored) stands in for a full disk. Host only: a Windows program under Wine cannot set it.
TEST_F(FilesTest, AFullDiskClosesTheLogAndTheEnginePrintsOn) {
    Cvar_Set("fs_homepath", Home().c_str());
    Start();
    const std::string logPath = Home() + "/basev3/vconsole.log";
    for (const char *mode : {"2", "1"}) {
        SCOPED_TRACE(std::string("logfile ") + mode);
        Cvar_Set("logfile", mode);
        Com_Printf("opening\n");
        ASSERT_NE(0, LogHandle());
        Sys_StubTakeOutput();

        struct rlimit saved, limit;
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
        limit = saved;
        // Lowers just the soft limit. The hard limit stays as it was, so the old value can be set
        // again afterwards.
        limit.rlim_cur = 8192;
        // By default this signal ends the process; when it is ignored, a write past the limit
        // fails with an error instead, as it does on a full disk.
        void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
        // A line has 38 characters, so 400 of them make 15200 bytes and pass the limit of 8192
        // after about 215 lines.
        for (int i = 0; i < 400; i++) Com_Printf("line %03d of a log that fills the disk\n", i);
        // The limit holds for the whole process, so it is lifted before the checks and whatever
        // else writes files.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, handler);

        std::string out = Sys_StubTakeOutput();
        EXPECT_EQ(1, Occurrences(out, kLogFailed)) << out;
        EXPECT_EQ(400, Occurrences(out, " of a log that fills the disk\n"));
        // The lower-level write error must not appear as a message of its own, since printing it
        // would send it back to the log.
        EXPECT_EQ(0, Occurrences(out, "FS_Write"));
        EXPECT_EQ(0, Cvar_VariableIntegerValue("logfile"));
        EXPECT_EQ(0, LogHandle());
        EXPECT_LE(Test_Slurp(logPath).size(), 8192u);
        EXPECT_NE(std::string::npos, Test_Slurp(logPath).find("line 000 of a log"));
    }
    Cvar_Set("logfile", "0");
    Com_Shutdown();
}
#endif

// A drop error whose unwinding withdraws a pure list that reordered the search path restarts the
// file system, which closes the pak member that FS_ReadFile holds. FS_ReadFile's clean-up must
// close only a handle that is still its own: the error seen is the first, counted once.
TEST_F(FilesTest, AnErrorThatRestartsTheFileSystemKeepsItsOwnMessage) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "pak0.pk3");
    PutPak(Base() + "/basev3", "huge.pk3");  // huge.dat declares 0x7ffffff0 bytes
    Start();
    ASSERT_STREQ("pak0 huge", FS_LoadedPakNames());
    char sums[64];
    // huge is named first, against the normal order, so that the reordering really changes the
    // path. That is what makes the later withdrawal of the list restart the file system.
    Com_sprintf(sums, sizeof(sums), "%d %d", Pak("huge")->checksum, Pak("pak0")->checksum);
    FS_PureServerSetLoadedPaks(sums, "");
    FS_ReorderPurePaks();
    ASSERT_STREQ("huge pak0", FS_LoadedPakNames());

    Sys_StubSetClock(1 << 30);  // past the errors of earlier tests: this error starts its own burst
    ExpectDrop([] {
        void *buffer;
        // 0x7ffffff0 is 2147483632. One byte for the ending 0 makes 2147483633, and rounding and
        // the block header add the other 11 of the size in the message. The member is already open
        // when this allocation fails.
        FS_ReadFile("huge.dat", &buffer);
    }, "Hunk_AllocateTempMemory: failed on 2147483644");  // 0x7ffffff0 + 1, rounded, with its header
    EXPECT_STREQ("pak0 huge", FS_LoadedPakNames());  // the list withdrawn: the normal order again
    EXPECT_EQ(0, fs_numPurePaks);
    // The restart closed the member, and nothing may have been opened or left behind after it.
    for (int i = 1; i < MAX_FILE_HANDLES; i++) EXPECT_FALSE(fs_handles[i].file.o) << "handle " << i;
    EXPECT_EQ(0, FS_LoadStack());

    // counted once: three more errors in the same burst are still drop errors (the fifth is fatal)
    for (int i = 0; i < 3; i++) {
        // These are errors two to four. Had the clean-up raised an error of its own, the last of
        // them would be the fifth and so fatal.
        try {
            Com_Error(ERR_DROP, "burst %d", i);
        } catch (const comError_t &e) {
            EXPECT_EQ(ERR_DROP, e.level) << i;
        } catch (const testFatal_t &e) {
            ADD_FAILURE() << "error " << i + 2 << " of the burst was fatal: " << e.text;
            // Clears the fatal state so that the rest of the test can still run and report.
            Test_ClearFatal();
        }
    }
    ExpectDrop([] { Com_Error(ERR_DROP, "after the burst"); }, "after the burst");  // ends it for later tests
    EXPECT_EQ("pak0 maps/x.bsp", Read("maps/x.bsp"));
}

TEST_F(FilesTest, ConfigurationReadsAreJournaledAndReplayed) {
    Cvar_Set("fs_homepath", Home().c_str());
    Test_Put(Base() + "/basev3/autoexec.cfg", "bind x jump");
    Test_Put(Base() + "/basev3/plain.txt", "not journaled");
    Start();
    // The engine reads the journal mode through this global pointer, so it is kept here and put
    // back at the end.
    cvar_t *saved = com_journal;
    com_journal = Cvar_Get("journal", "0", CVAR_INIT);

    Cvar_Set("journal", "1");
    com_journalDataFile = FS_FOpenFileWrite("journaldata.dat");
    ASSERT_NE(0, com_journalDataFile);
    EXPECT_EQ("bind x jump", Read("autoexec.cfg"));
    // A length query is journaled as well, with its length but without the file's bytes.
    EXPECT_EQ(11, FS_ReadFile("autoexec.cfg", NULL));
    EXPECT_EQ("<missing>", Read("missing.cfg"));
    EXPECT_EQ(-1, FS_ReadFile("missing.cfg", NULL));
    EXPECT_EQ("not journaled", Read("plain.txt"));
    FS_FCloseFile(com_journalDataFile);
    std::string recorded = Test_Slurp(Home() + "/basev3/journaldata.dat");
    // The records in order: length 11 with its text, length 11 alone for the query, then two
    // lengths of 0 for the missing file. That is 4 + 11 + 4 + 8 = 27 bytes, and plain.txt adds
    // none. The size is given explicitly because the data contains zeros.
    EXPECT_EQ(std::string("\x0b\0\0\0bind x jump\x0b\0\0\0\0\0\0\0\0\0\0\0", 4 + 11 + 4 + 8), recorded);

    // replay reads the recorded answers, whatever the disk holds now
    Test_Put(Base() + "/basev3/autoexec.cfg", "changed");
    // This file now exists, but the journal says it was missing, and the journal has to win.
    Test_Put(Base() + "/basev3/missing.cfg", "appeared");
    Cvar_Set("journal", "2");
    FS_FOpenFileRead("journaldata.dat", &com_journalDataFile, true);
    ASSERT_NE(0, com_journalDataFile);
    // The journal has no names and is read from front to back, so the replay must ask for the same
    // files in the same order as the recording.
    EXPECT_EQ("bind x jump", Read("autoexec.cfg"));
    EXPECT_EQ(11, FS_ReadFile("autoexec.cfg", NULL));
    EXPECT_EQ("<missing>", Read("missing.cfg"));
    EXPECT_EQ(-1, FS_ReadFile("missing.cfg", NULL));  // absent when recorded: absent now
    EXPECT_EQ("<missing>", Read("more.cfg"));          // past the end of the journal
    EXPECT_EQ(0, FS_LoadStack());

    FS_FCloseFile(com_journalDataFile);
    // The number of the closed handle must not stay behind in the global, where a later journaled
    // read would use it.
    com_journalDataFile = 0;
    Cvar_Set("journal", "0");
    com_journal = saved;
}

}  // namespace
