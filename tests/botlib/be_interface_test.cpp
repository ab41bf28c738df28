// The library's entry point and top level: the version test and the private import copy, a table
// with every slot filled, the set-up guard, set-up and shutdown with the limits they read, entity
// numbers, library variables read back into small buffers, the log's place, and the clock and
// random source a test can replace.
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/botlib_fixture.h"

#include <functional>

namespace {

class InterfaceTest : public BotlibTest {
protected:
    botlib_import_t host;
    botlib_export_t *be = nullptr;

    void SetUp() override {
        BotlibTest::SetUp();
        host = botimport;
        be = BotLibGetExports(BOTLIB_API_VERSION, &host);
        ASSERT_NE(be, nullptr);
    }
    void TearDown() override {
        if (botlibglobals.setup) be->BotLibShutdown();
        LibVarFreeAll();
        BotLibSetClock(nullptr);
        BotLibSetRandom(nullptr);
        BotlibTest::TearDown();
    }
    std::string Var(const char *name) {
        char buf[64];
        be->BotLibVarGet(name, buf, sizeof(buf));
        return buf;
    }
};

TEST_F(InterfaceTest, RefusedVersionStillPrintsThroughTheGivenRecord) {
    botimport = botlib_import_t();  // only the copy taken at entry can print
    EXPECT_EQ(BotLibGetExports(1, &host), nullptr);
    EXPECT_EQ(Prints(), "Mismatched BOTLIB_API_VERSION: expected 2, got 1\n");
    EXPECT_EQ(fake.prints[0].first, PL_ERROR);
    EXPECT_EQ(BotLibGetExports(2, nullptr), nullptr);
}

TEST_F(InterfaceTest, EverySlotFilledAndTheImportRecordCopied) {
    void *slots[134];
    static_assert(sizeof(slots) == sizeof(botlib_export_t));
    memcpy(slots, be, sizeof(slots));
    for (int i = 0; i < 134; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;

    host.Print = nullptr;  // the host's record may go away after the call
    EXPECT_EQ(be->BotStartFrame(0.1f), BLR_NOTSETUP);
    EXPECT_EQ(Prints(), "BotStartFrame: bot library used before being setup\n");
}

TEST_F(InterfaceTest, GuardedOperationsBeforeSetup) {
    struct {
        const char *name;
        std::function<int()> call;
    } cases[] = {
        {"BotLibShutdown", [&] { return be->BotLibShutdown(); }},
        {"BotStartFrame", [&] { return be->BotStartFrame(1); }},
        {"BotLoadMap", [&] { return be->BotLoadMap("q3dm1"); }},
        {"BotUpdateEntity", [&] { return be->BotUpdateEntity(0, nullptr); }},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        EXPECT_EQ(c.call(), BLR_NOTSETUP) << c.name;
        ASSERT_EQ(fake.prints.size(), 1u) << c.name;
        EXPECT_EQ(fake.prints[0].first, PL_ERROR);
        EXPECT_EQ(fake.prints[0].second, std::string(c.name) + ": bot library used before being setup\n");
    }
}

TEST_F(InterfaceTest, SetupReadsItsVariablesAndShutdownForgetsThem) {
    EXPECT_EQ(be->BotLibVarSet("maxentities", "64"), 0);  // before set-up, as the server does
    be->BotLibVarSet("bot_developer", "1");
    ASSERT_EQ(be->BotLibSetup(), BLR_OK);
    EXPECT_EQ(Prints().rfind("------- BotLib Initialization -------\n", 0), 0u);  // then the modules' files
    EXPECT_EQ(botlibglobals.maxentities, 64);
    EXPECT_EQ(botlibglobals.maxclients, 128);
    EXPECT_EQ(Var("maxclients"), "128");  // created with its default
    EXPECT_EQ(botlibglobals.developer, 1);

    EXPECT_EQ(be->BotStartFrame(0.05f), BLR_OK);
    fake.prints.clear();
    EXPECT_EQ(be->BotLoadMap(""), BLR_OK);  // no map name: no navigation, the level items still built
    EXPECT_EQ(Prints(), "------------ Map Loading ------------\n0 map locations\n0 camp spots\n"
                        "-------------------------------------\n");

    ASSERT_EQ(be->BotLibShutdown(), BLR_OK);
    EXPECT_EQ(botlibglobals.setup, 0);
    EXPECT_EQ(Var("maxentities"), "");
    EXPECT_EQ(be->BotStartFrame(0.1f), BLR_NOTSETUP);
    ASSERT_EQ(be->BotLibSetup(), BLR_OK);  // again from the start
    EXPECT_EQ(botlibglobals.maxentities, 1024);
}

// The modules' script sources outlive the library's set-up; shutdown names those still open.
TEST_F(InterfaceTest, ShutdownReportsOpenSourceHandles) {
    fake.files["scripts/menu.txt"] = "a";
    int handle = be->Precomp_LoadSourceHandle("scripts/menu.txt");
    ASSERT_NE(handle, 0);
    ASSERT_EQ(be->BotLibSetup(), BLR_OK);
    fake.prints.clear();
    ASSERT_EQ(be->BotLibShutdown(), BLR_OK);
    EXPECT_EQ(Prints(), "AAS shutdown.\nfile scripts/menu.txt still open in precompiler\n");
    EXPECT_EQ(be->Precomp_FreeSourceHandle(handle), 1);
}

TEST_F(InterfaceTest, EntityNumbers) {
    be->BotLibVarSet("maxentities", "64");
    ASSERT_EQ(be->BotLibSetup(), BLR_OK);
    struct {
        int ent;
        int result;
        const char *print;
    } cases[] = {
        {-1, BLR_BADENTITYNUM, "BotUpdateEntity: invalid entity number -1, [0, 63]\n"},
        {64, BLR_BADENTITYNUM, "BotUpdateEntity: invalid entity number 64, [0, 63]\n"},
        {63, BLR_NOAASDATA, "AAS_UpdateEntity: not loaded\n"},  // accepted: on to the navigation
        {0, BLR_NOAASDATA, "AAS_UpdateEntity: not loaded\n"},
    };
    bot_entitystate_t state = {};
    for (auto &c : cases) {
        fake.prints.clear();
        EXPECT_EQ(be->BotUpdateEntity(c.ent, &state), c.result) << c.ent;
        EXPECT_EQ(Prints(), c.print);
    }
}

TEST_F(InterfaceTest, VariablesIntoCallerBuffers) {
    be->BotLibVarSet("gamedir", "abcdef");
    struct {
        const char *name;
        int size;
        const char *result;  // what the buffer holds; its fifth byte must stay untouched
    } cases[] = {
        {"gamedir", 4, "abc"}, {"gamedir", 1, ""}, {"missing", 4, ""},
        {"gamedir", 0, "####"}, {"gamedir", -5, "####"},  // no room even for the terminator
    };
    for (auto &c : cases) {
        char buf[8];
        memset(buf, '#', sizeof(buf));
        EXPECT_EQ(be->BotLibVarGet(c.name, buf, c.size), 0);
        EXPECT_EQ(std::string(buf, strnlen(buf, 4)), c.result) << c.name << " " << c.size;
        EXPECT_EQ(buf[4], '#');
    }
}

// Whatever folders the game module names, the log is the file system's "botlib.log": the host
// puts it in the game folder under its home path.
TEST_F(InterfaceTest, LogStaysInTheHomePath) {
    struct {
        const char *homedir, *gamedir;
    } cases[] = {{"", ""}, {"C:\\Windows", ""}, {"C:\\Windows", "system32"}, {"..", "..\\.."}, {"/etc", "cron.d"}};
    for (auto &c : cases) {
        fake.opens.clear();
        be->BotLibVarSet("log", "1");
        be->BotLibVarSet("homedir", c.homedir);
        be->BotLibVarSet("gamedir", c.gamedir);
        ASSERT_EQ(be->BotLibSetup(), BLR_OK);
        ASSERT_FALSE(fake.opens.empty());
        for (auto &o : fake.opens) {
            if (o.second == 0) continue;  // the bot data files are read from the file system too
            EXPECT_EQ(o.first, "botlib.log") << c.homedir << " " << c.gamedir;
        }
        EXPECT_NE(Prints().find("Opened log botlib.log\n"), std::string::npos);
        ASSERT_EQ(be->BotLibShutdown(), BLR_OK);  // closes the log and forgets "log"
        EXPECT_NE(Prints().find("Closed log botlib.log\n"), std::string::npos);
    }
    fake.opens.clear();
    ASSERT_EQ(be->BotLibSetup(), BLR_OK);
    for (auto &o : fake.opens) EXPECT_EQ(o.second, 0) << o.first;  // "log" unset: no log
}

int fixedClock;
int FixedClock(void) { return fixedClock; }
int generatorValue;
int FixedGenerator(void) { return generatorValue; }

TEST_F(InterfaceTest, ClockAndRandomSourceCanBeReplaced) {
    BotLibSetClock(FixedClock);
    fixedClock = 12345;
    EXPECT_EQ(BotLibMilliseconds(), 12345);
    BotLibSetClock(nullptr);
    int a = BotLibMilliseconds(), b = BotLibMilliseconds();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, a);
    EXPECT_LT(a, 12345 + 3600 * 1000);  // counts from the start of the process

    BotLibSetRandom(FixedGenerator);
    struct {
        int value;
        float random, crandom;
    } cases[] = {{0, 0, -1}, {0x7FFF, 1, 1}, {0x18000, 0, -1}, {0x7FFFFFFF, 1, 1}, {16384, 16384 / 32767.0f, 1 / 32767.0f}};
    for (auto &c : cases) {
        generatorValue = c.value;
        EXPECT_FLOAT_EQ(BotLibRandom(), c.random) << c.value;
        EXPECT_NEAR(BotLibCRandom(), c.crandom, 1e-6) << c.value;
    }
}

// Slots of modules that are not in the library answer as before anything is loaded.
TEST_F(InterfaceTest, LaterModulesAnswerAsNotLoaded) {
    aas_entityinfo_t info;
    memset(&info, 0xff, sizeof(info));
    be->aas.AAS_EntityInfo(3, &info);
    EXPECT_EQ(info.valid, 0);
    EXPECT_EQ(info.torsoAnim, 0);
    EXPECT_EQ(Prints(), "AAS_EntityInfo: aasworld not initialized\n");
    EXPECT_EQ(fake.prints[0].first, PL_FATAL);

    char value[4] = "abc";
    EXPECT_EQ(be->aas.AAS_ValueForBSPEpairKey(1, "classname", value, 0), 0);
    EXPECT_STREQ(value, "abc");  // no room: untouched
    EXPECT_EQ(be->aas.AAS_ValueForBSPEpairKey(1, "classname", value, 4), 0);
    EXPECT_STREQ(value, "");
    vec3_t v = {1, 2, 3};
    EXPECT_EQ(be->aas.AAS_VectorForBSPEpairKey(1, "origin", v), 0);
    EXPECT_EQ(v[0] + v[1] + v[2], 0);
    int areas[1] = {7};
    EXPECT_EQ(be->aas.AAS_TraceAreas(v, v, areas, nullptr, 0), 0);
    EXPECT_EQ(areas[0], 7);
    EXPECT_EQ(be->aas.AAS_Initialized(), 0);

    int p1 = 5, p2 = 5, child = 5;
    float ranks[2] = {1, 2};
    EXPECT_EQ(be->ai.GeneticParentsAndChildSelection(2, ranks, &p1, &p2, &child), 0);
    EXPECT_EQ(p1 + p2 + child, 0);
    EXPECT_EQ(be->ai.BotAllocGoalState(0), 0);
    EXPECT_EQ(be->ai.BotAllocMoveState(), 0);
    EXPECT_EQ(be->ai.BotLoadCharacter("bots/default_c.c", 1), 0);
    EXPECT_EQ(be->ai.BotLoadChatFile(1, "chat.c", "default"), BLR_CHATFILE);
    EXPECT_EQ(be->ai.BotLoadItemWeights(1, "items.c"), BLR_ITEMWEIGHTS);
    EXPECT_EQ(be->ai.BotGetLevelItemGoal(-1, "item_armor", nullptr), -1);
    EXPECT_EQ(be->BotLibTest(0, nullptr, v, v), 0);
}

}  // namespace
