// File-system start-up and restarts: the order of roots and game folders, game-folder names a
// server may send, the checksum feed, the fallback to the last valid folders, and the pak lists a
// pure server and its clients exchange (pure checksum answer, referenced and missing paks).
#include "tests/common/files_fixture.h"

namespace {

class FilesInitTest : public FsTest {
protected:
    // The folder nodes of the search path as "root:game", first to last.
    std::vector<std::string> Folders() const {
        std::vector<std::string> out;
        for (searchpath_t *s = fs_searchPath; s; s = s->next) {
            if (!s->dir) continue;
            std::string root = s->dir->path;
            if (root.compare(0, root_.size(), root_) == 0) root = root.substr(root_.size() + 1);
            out.push_back(root + ":" + s->dir->gamedir);
        }
        return out;
    }

    static pack_t *Pak(const char *basename) {
        for (searchpath_t *s = fs_searchPath; s; s = s->next) {
            if (s->pack && !strcmp(s->pack->pakBasename, basename)) return s->pack;
        }
        return NULL;
    }
};

TEST_F(FilesInitTest, RootsAndGameFoldersStackInTheirOrder) {
    Cvar_Set("fs_homepath", Home().c_str());
    Cvar_Set("fs_cdpath", (root_ + "/cd").c_str());
    Cvar_Set("fs_basegame", "extra");
    Cvar_Set("fs_game", "mymod");
    Start();
    EXPECT_EQ((std::vector<std::string>{"home:mymod", "base:mymod", "cd:mymod", "home:extra", "base:extra",
                                        "cd:extra", "home:basev3", "base:basev3", "cd:basev3"}),
              Folders());
    EXPECT_STREQ("mymod", fs_gameFolder);  // writes go to the game folder
    FS_Shutdown(true);

    // a home root equal to the base root is not added twice, an empty CD root not at all
    Cvar_Set("fs_homepath", Base().c_str());
    Cvar_Set("fs_cdpath", "");
    Cvar_Set("fs_basegame", "BASEV3");
    Cvar_Set("fs_game", "");
    Start();
    EXPECT_EQ(std::vector<std::string>{"base:basev3"}, Folders());
    EXPECT_STREQ("basev3", fs_gameFolder);
}

TEST_F(FilesInitTest, GameFolderOverridesTheBaseGame) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "pak0.pk3");
    Test_Put(Base() + "/mymod/maps/x.bsp", "mymod x");
    Cvar_Set("fs_game", "mymod");
    Start();
    EXPECT_EQ("mymod x", Read("maps/x.bsp"));
    EXPECT_EQ("tga", Read("textures/a.tga"));
}

TEST_F(FilesInitTest, GameFolderNamesMustBeOnePlainFolder) {
    struct {
        const char *value;
        const char *kept;
    } cases[] = {{"mymod", "mymod"}, {"", ""},       {"..", ""},   {".", ""},      {"...", ""},
                 {"a/b", ""},        {"..\\up", ""}, {"c:mod", ""}, {"../../x", ""}, {"my.mod", "my.mod"}};
    for (const auto &c : cases) {
        Cvar_Set("fs_game", c.value);
        Cvar_Set("fs_basegame", c.value);
        FS_Startup(BASEGAME);
        EXPECT_STREQ(c.kept, Cvar_VariableString("fs_game")) << c.value;
        EXPECT_STREQ(c.kept, Cvar_VariableString("fs_basegame")) << c.value;
        for (const std::string &folder : Folders()) {
            EXPECT_TRUE(folder == "base:basev3" || folder == std::string("base:") + c.kept) << c.value << " " << folder;
        }
        FS_Shutdown(true);
    }
}

TEST_F(FilesInitTest, RestartsLoadPaksAgainWithTheNewFeed) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "pak0.pk3");
    Start();
    int32_t checksum, pure;
    Test_ExpectedChecksums("pak0.pk3", 0, &checksum, &pure);
    EXPECT_EQ(pure, Pak("pak0")->pureChecksum);
    Read("maps/x.bsp");
    EXPECT_NE(0, Pak("pak0")->referenced);

    EXPECT_FALSE(FS_ConditionalRestart(0));  // nothing changed
    EXPECT_TRUE(FS_ConditionalRestart(77));
    Test_ExpectedChecksums("pak0.pk3", 77, &checksum, &pure);
    EXPECT_EQ(pure, Pak("pak0")->pureChecksum);
    EXPECT_EQ(checksum, Pak("pak0")->checksum);
    EXPECT_EQ(0, Pak("pak0")->referenced);
    EXPECT_EQ(std::to_string(checksum) + " ", FS_LoadedPakChecksums());
    EXPECT_EQ(std::to_string(pure) + " ", FS_LoadedPakPureChecksums());

    Cvar_Set("fs_game", "mymod");  // modified since the start-up
    EXPECT_TRUE(FS_ConditionalRestart(77));
    EXPECT_STREQ("mymod", fs_gameFolder);
    EXPECT_FALSE(FS_ConditionalRestart(77));
}

TEST_F(FilesInitTest, RestartWithoutDefaultCfgFallsBackToTheLastValidFolders) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "pak0.pk3");  // default.cfg only in this pak
    PutPak(Base() + "/nodefault", "order_a.pk3");
    FS_InitFilesystem();
    Sys_StubTakeOutput();

    // a pure list without the base pak hides default.cfg; the server's folder has none either
    char sums[32];
    Com_sprintf(sums, sizeof(sums), "%d", Pak("pak0")->checksum + 1);
    FS_PureServerSetLoadedPaks(sums, "");
    Cvar_Set("fs_game", "nodefault");
    ExpectDrop([] { FS_Restart(5); }, "Invalid game folder\n");
    EXPECT_STREQ("", Cvar_VariableString("fs_game"));
    EXPECT_EQ(0, fs_numPurePaks);
    EXPECT_EQ(std::vector<std::string>{"base:basev3"}, Folders());
    EXPECT_EQ(5, fs_checksumFeed);

    // a restart into a root without default.cfg, whose pak the pure list moves to the front,
    // withdraws the list on the way back: that must not restart into the same root for ever
    std::string other = root_ + "/other";
    PutPak(other + "/basev3", "order_a.pk3");
    int32_t orderA, unused;
    Test_ExpectedChecksums("order_a.pk3", 0, &orderA, &unused);
    Com_sprintf(sums, sizeof(sums), "%d", orderA);
    FS_PureServerSetLoadedPaks(sums, "");
    Cvar_Set("fs_basepath", other.c_str());
    Cvar_Set("fs_homepath", other.c_str());
    ExpectDrop([] { FS_Restart(7); }, "Invalid game folder\n");
    EXPECT_EQ(Base(), Cvar_VariableString("fs_basepath"));
    EXPECT_EQ(0, fs_numPurePaks);
    EXPECT_EQ("// default configuration\n", Read("default.cfg"));
}

TEST_F(FilesInitTest, FirstStartUpNeedsDefaultCfg) {
    ExpectFatal([] { FS_InitFilesystem(); }, "Couldn't load default.cfg");
    FS_Shutdown(true);
    Test_Put(Base() + "/basev3/default.cfg", "// default");
    FS_InitFilesystem();
    EXPECT_TRUE(FS_Initialized());
}

TEST_F(FilesInitTest, PureChecksumAnswerListsSingledOutPaksThenTheFold) {
    REQUIRE_FIXTURES();
    fs_checksumFeed = 7;
    Start();
    EXPECT_STREQ("@ 7 ", FS_ReferencedPakPureChecksums());  // nothing read: the feed alone
    FS_Shutdown(true);

    PutPak(Base() + "/basev3", "pak0.pk3");
    PutPak(Base() + "/basev3", "pak1.pk3");
    PutPak(Base() + "/basev3", "order_a.pk3");
    Start();
    int p0 = Pak("pak0")->pureChecksum, p1 = Pak("pak1")->pureChecksum, pa = Pak("order_a")->pureChecksum;
    Read("vm/cgame.vvm");  // pak0: client game and general
    Read("maps/y.bsp");    // pak1: general
    Read("a.txt");         // order_a: text is not a reference
    std::string expected = std::to_string(p0) + " @ " + std::to_string(p1) + " " + std::to_string(p0) + " " +
                           std::to_string(7 ^ p1 ^ p0 ^ 2) + " ";
    EXPECT_EQ(expected, FS_ReferencedPakPureChecksums());
    (void)pa;

    Read("vm/ui.vvm");
    expected = std::to_string(p0) + " " + std::to_string(p0) + " @ " + std::to_string(p1) + " " + std::to_string(p0) +
               " " + std::to_string(7 ^ p1 ^ p0 ^ 2) + " ";
    EXPECT_EQ(expected, FS_ReferencedPakPureChecksums());

    // a loose file read in a non-configuration kind is reported after every group
    Test_Put(Base() + "/basev3/loose.bsp", "x");
    Read("loose.bsp");
    ASSERT_NE(0, fs_fakeChecksum);
    std::string fake = std::to_string(fs_fakeChecksum) + " ";
    expected = std::to_string(p0) + " " + fake + std::to_string(p0) + " " + fake + "@ " + std::to_string(p1) + " " +
               std::to_string(p0) + " " + fake + std::to_string(7 ^ p1 ^ p0 ^ 2) + " ";
    EXPECT_EQ(expected, FS_ReferencedPakPureChecksums());
    fs_fakeChecksum = 0;
    fs_checksumFeed = 0;
}

TEST_F(FilesInitTest, ReferencedPaksCountReadsAndOtherGameFolders) {
    REQUIRE_FIXTURES();
    PutPak(Base() + "/basev3", "pak0.pk3");
    PutPak(Base() + "/basev3", "pak1.pk3");
    PutPak(Base() + "/mymod", "mod.pk3");
    Cvar_Set("fs_game", "mymod");
    Start();
    EXPECT_STREQ("mod pak1 pak0", FS_LoadedPakNames());
    // one blank per pak after the first, counted or not
    EXPECT_STREQ("mymod/mod  ", FS_ReferencedPakNames());
    EXPECT_EQ(std::to_string(Pak("mod")->checksum) + " ", FS_ReferencedPakChecksums());
    Read("maps/x.bsp");
    EXPECT_STREQ("mymod/mod  basev3/pak0", FS_ReferencedPakNames());
    EXPECT_EQ(std::to_string(Pak("mod")->checksum) + " " + std::to_string(Pak("pak0")->checksum) + " ",
              FS_ReferencedPakChecksums());
}

TEST_F(FilesInitTest, MissingPaksAndTheirDownloadNames) {
    REQUIRE_FIXTURES();
    Cvar_Set("fs_homepath", Home().c_str());
    PutPak(Base() + "/basev3", "pak1.pk3");
    Test_Put(Home() + "/mymod/wrong.pk3", "a different copy");
    Start();
    char buf[1024];
    EXPECT_FALSE(FS_ComparePaks(buf, sizeof(buf), true));  // no referenced list yet

    int have = Pak("pak1")->checksum;
    std::string sums = "11 " + std::to_string(have) + " 12 13 14 15 -16";  // the second is loaded
    FS_PureServerSetReferencedPaks(sums.c_str(), "basev3/pak3 mymod/present mymod/extra mymod/wrong "
                                                 "mymod/..\\evil orvane/pak8 mymod/unnamed");
    Sys_StubTakeOutput();
    EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), true));
    EXPECT_STREQ("@mymod/extra.pk3@mymod/extra.pk3@mymod/wrong.pk3@mymod/wrong.0000000d.pk3@mymod/unnamed.pk3@mymod/"
                 "unnamed.pk3",
                 buf);
    EXPECT_EQ("WARNING: Invalid download name mymod/..\\evil\n", Sys_StubTakeOutput());

    EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), false));
    EXPECT_STREQ("mymod/extra.pk3\nmymod/wrong.pk3 (local file exists with wrong checksum)\nmymod/unnamed.pk3\n", buf);

    // a list that does not fit keeps only whole entries
    EXPECT_TRUE(FS_ComparePaks(buf, 40, true));
    EXPECT_STREQ("@mymod/extra.pk3@mymod/extra.pk3", buf);
    EXPECT_FALSE(FS_ComparePaks(buf, 20, true));
    EXPECT_STREQ("", buf);

    // names beyond the checksums are dropped, and without names nothing is known
    FS_PureServerSetReferencedPaks("11", "mymod/extra mymod/more");
    EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), false));
    EXPECT_STREQ("mymod/extra.pk3\n", buf);
    FS_PureServerSetReferencedPaks("11 12", "");
    EXPECT_FALSE(FS_ComparePaks(buf, sizeof(buf), false));
}

TEST_F(FilesInitTest, BasePaksAndTraversalNames) {
    struct {
        const char *name;
        bool base;
    } paks[] = {{"basev3/pak0", true},  {"BASEV3\\PAK8", true}, {"basev3/pak9", false}, {"basev3/pak10", false},
                {"mymod/pak0", false}, {"basev3/pak0.pk3", false}};
    for (const auto &p : paks) EXPECT_EQ(p.base, FS_IsBasePak(p.name, BASEGAME)) << p.name;
    EXPECT_TRUE(FS_IsBasePak("orvane/pak3", "orvane"));

    struct {
        const char *name;
        bool climbs;
    } dirs[] = {{"../x", true}, {"a/..\\b", true}, {"mod", false}, {"a..b", false}, {"..", false}};
    for (const auto &d : dirs) EXPECT_EQ(d.climbs, FS_CheckDirTraversal(d.name)) << d.name;
}

}  // namespace
