// The test game module on its own, driven through the virtual machine as the server drives it (init,
// frames, map_restart's shutdown, restart and init, shutdown) against a stand-in system-call handler
// whose answers follow simple rules: each kind (native, interpreted, compiled) must print exactly the
// lines those rules give, and hand over what the module's contract says it hands over.
#include "tests/server/gamemod.h"
#include "tests/server/gamemod_bytecode.h"
#include "tests/server/gamemod_map.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"
#include "tests/support/test_errors.h"
#include "vm/vm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// == the stand-in: what the module asked for, and the rules of its answers

#define GMT_TRACE_FRACTION 0.375f    // of every box trace, the capsule's is twice that
#define GMT_TRACE_ENTITY 1000        // every trace's entityNum, the capsule's is one more
#define GMT_SNAPSHOT 3               // a bot's snapshot: the first entities of the map

struct gmtLevel_t {
    sharedEntity_t *entities = NULL;
    int count = 0, entitySize = 0, clientSize = 0;
    playerState_t *clients = NULL;
};

struct gmtFake_t {
    std::string entityText;  // what G_GET_ENTITY_TOKEN reads
    const char *parse = NULL;
    std::string printed;
    std::vector<std::string> commands;
    std::map<int, std::string> configstrings;
    std::vector<std::string> cvars;     // "name default flags"
    std::vector<std::string> brushes;   // "entity name"
    std::vector<int> links;             // entity numbers linked, in order
    std::vector<std::string> traces;    // "call start end mins maxs pass mask"
    int botSlot = 2;                    // what G_BOT_ALLOCATE_CLIENT answers
    std::vector<int> snapshotClients;   // of BOTLIB_GET_SNAPSHOT_ENTITY
    gmtLevel_t level;
};

static gmtFake_t gmt;

static const float *GMT_Vec(int32_t address) { return (const float *)VM_CheckRange(address, 3, 4); }

static std::string GMT_VecText(int32_t address) {
    const float *v = GMT_Vec(address);
    char text[64];
    snprintf(text, sizeof(text), "%g,%g,%g", v[0], v[1], v[2]);
    return text;
}

static int GMT_EntityNumber(int32_t address) {
    const byte *p = (const byte *)VM_CheckRange(address, 1, (int32_t)sizeof(sharedEntity_t));
    return (int)((p - (const byte *)gmt.level.entities) / gmt.level.entitySize);
}

static int32_t GMT_SystemCalls(int32_t *args) {
    switch (args[0]) {
    case G_PRINT:
        gmt.printed += VM_ArgString(args[1]);
        return 0;
    case G_ERROR:
        Com_Error(ERR_DROP, "%s", VM_ArgString(args[1]));
    case G_CVAR_REGISTER: {
        vmCvar_t *cv = (vmCvar_t *)VM_CheckRange(args[1], 1, (int32_t)sizeof(vmCvar_t));
        gmt.cvars.push_back(std::string(VM_ArgString(args[2])) + " " + VM_ArgString(args[3]) + " " +
                            std::to_string(args[4]));
        Cvar_Register(cv, VM_ArgString(args[2]), VM_ArgString(args[3]), args[4]);
        return 0;
    }
    case G_SEND_CONSOLE_COMMAND:
        gmt.commands.push_back(std::to_string(args[1]) + " " + VM_ArgString(args[2]));
        return 0;
    case G_LOCATE_GAME_DATA:
        gmt.level.entities = (sharedEntity_t *)VM_CheckRange(args[1], args[2], args[3]);
        gmt.level.count = args[2];
        gmt.level.entitySize = args[3];
        gmt.level.clients = (playerState_t *)VM_CheckRange(args[4], MAX_CLIENTS, args[5]);
        gmt.level.clientSize = args[5];
        return 0;
    case G_SET_CONFIGSTRING:
        gmt.configstrings[args[1]] = VM_ArgString(args[2]);
        return 0;
    case G_SET_BRUSH_MODEL: {
        gmt.brushes.push_back(std::to_string(GMT_EntityNumber(args[1])) + " " + VM_ArgString(args[2]));
        sharedEntity_t *ent = (sharedEntity_t *)VM_CheckRange(args[1], 1, (int32_t)sizeof(sharedEntity_t));
        ent->s.modelindex = 1;
        ent->r.bmodel = 1;
        ent->r.contents = -1;
        gmt.links.push_back(GMT_EntityNumber(args[1]));
        ent->r.linked = 1;
        ent->r.linkcount++;
        return 0;
    }
    case G_LINKENTITY: {
        sharedEntity_t *ent = (sharedEntity_t *)VM_CheckRange(args[1], 1, (int32_t)sizeof(sharedEntity_t));
        gmt.links.push_back(GMT_EntityNumber(args[1]));
        ent->r.linked = 1;
        ent->r.linkcount++;
        return 0;
    }
    case G_TRACE:
    case G_TRACECAPSULE: {
        trace_t *tr = (trace_t *)VM_CheckRange(args[1], 1, (int32_t)sizeof(trace_t));
        gmt.traces.push_back(std::to_string(args[0]) + " " + GMT_VecText(args[2]) + " " + GMT_VecText(args[5]) + " " +
                             GMT_VecText(args[3]) + " " + GMT_VecText(args[4]) + " " + std::to_string(args[6]) +
                             " " + std::to_string(args[7]));
        memset(tr, 0, sizeof(*tr));
        bool capsule = args[0] == G_TRACECAPSULE;
        tr->fraction = capsule ? 2 * GMT_TRACE_FRACTION : GMT_TRACE_FRACTION;
        const float *start = GMT_Vec(args[2]), *end = GMT_Vec(args[5]);
        for (int k = 0; k < 3; k++) tr->endpos[k] = start[k] + tr->fraction * (end[k] - start[k]);
        tr->entityNum = GMT_TRACE_ENTITY + capsule;
        return 0;
    }
    case G_POINT_CONTENTS:
        return (int32_t)GMT_Vec(args[1])[0] + args[2];  // x, so that the point shows
    case G_IN_PVS:
        return GMT_Vec(args[1])[0] * GMT_Vec(args[2])[0] > 0;  // the same side of x = 0
    case G_ENTITIES_IN_BOX: {
        // every linked entity, whatever the box
        int32_t *list = (int32_t *)VM_CheckRange(args[3], args[4], 4);
        int n = 0;
        for (int i = 0; i < gmt.level.count && n < args[4]; i++) {
            const sharedEntity_t *e = (const sharedEntity_t *)((const byte *)gmt.level.entities + i * gmt.level.entitySize);
            if (e->r.linked) list[n++] = i;
        }
        return n;
    }
    case G_GET_USERCMD: {
        usercmd_t *cmd = (usercmd_t *)VM_CheckRange(args[2], 1, (int32_t)sizeof(usercmd_t));
        memset(cmd, 0, sizeof(*cmd));
        cmd->buttons = 100 + args[1];
        return 0;
    }
    case G_BOT_ALLOCATE_CLIENT:
        return gmt.botSlot;
    case BOTLIB_SETUP: return 7;  // told apart from what BOTLIB_AAS_INITIALIZED answers
    case BOTLIB_AAS_INITIALIZED: return 1;
    case BOTLIB_GET_SNAPSHOT_ENTITY:
        gmt.snapshotClients.push_back(args[1]);
        return args[2] < GMT_SNAPSHOT ? GM_FIRST_ENTITY + args[2] : -1;
    case G_GET_ENTITY_TOKEN: {
        const char *token = Com_Parse(&gmt.parse);
        char *buffer = (char *)VM_CheckRange(args[1], args[2], 1);
        V_strncpyz(buffer, token, args[2]);
        return gmt.parse || token[0];
    }
    case TRAP_MEMSET:
        memset(VM_CheckRange(args[1], args[3], 1), args[2], args[3]);
        return 0;
    case TRAP_STRNCPY:
        strncpy((char *)VM_CheckRange(args[1], args[3], 1), VM_ArgString(args[2]), args[3]);
        return args[1];
    }
    Com_Error(ERR_DROP, "Bad game system trap: %ld", (long)args[0]);
}

// == what the module must print under those rules

static std::string GMT_Line(int text, std::vector<int32_t> values, const char *suffix = NULL) {
    char line[512];
    GM_FormatLine(line, sizeof(line), gm_texts[text], values.data(), (int)values.size(), suffix);
    return line;
}

// One level of lastFrame frames, the first at level time 0 and 50 ms apart, of the map's entities;
// with a bot in slot bot (-1 none), taken at the first init, connected and begun by the server after
// a restart.
static std::string GMT_ExpectedLevel(int restart, int lastFrame, int bot = -1) {
    std::string out = GMT_Line(GM_T_INIT, {restart});
    out += GMT_Line(GM_T_SPAWN, {ENTITYNUM_WORLD}, "worldspawn");
    out += GMT_Line(GM_T_SPAWN, {GM_FIRST_ENTITY}, "va_mover");
    out += GMT_Line(GM_T_SPAWN, {GM_FIRST_ENTITY + 1}, "va_broadcast");
    out += GMT_Line(GM_T_UNKNOWN, {}, "info_null");
    out += GMT_Line(GM_T_SPAWN, {GM_FIRST_ENTITY + 2}, "va_single");
    out += GMT_Line(GM_T_SPAWN, {GM_FIRST_ENTITY + 3}, "va_far");
    if (bot >= 0) {
        if (!restart) out += GMT_Line(GM_T_BOTLIB, {7, 1}) + GMT_Line(GM_T_BOT, {bot});
        out += GMT_Line(GM_T_CONNECT, {bot, !restart, 1}) + GMT_Line(GM_T_BEGIN, {bot});
    }
    gmData_t d;
    GM_InitData(&d);
    for (int frame = GM_PROBE_EVERY; frame <= lastFrame; frame += GM_PROBE_EVERY) {
        int32_t t = 50 * (frame - 1);
        for (const gmProbe_t &p : d.probes) {
            float f = p.capsule ? 2 * GMT_TRACE_FRACTION : GMT_TRACE_FRACTION;
            std::vector<int32_t> v = {t, (int32_t)(f * 1000.0f), GMT_TRACE_ENTITY + p.capsule};
            for (int k = 0; k < 3; k++) v.push_back((int32_t)(p.start[k] + f * (p.end[k] - p.start[k])));
            out += GMT_Line(p.capsule ? GM_T_CAPSULE : GM_T_TRACE, v);
        }
        out += GMT_Line(GM_T_CONTENTS, {t, (int32_t)d.contentsPoints[0][0] + ENTITYNUM_NONE,
                                        (int32_t)d.contentsPoints[1][0] + ENTITYNUM_NONE});
        out += GMT_Line(GM_T_INBOX, {t, 4, GM_FIRST_ENTITY, GM_FIRST_ENTITY + 1, GM_FIRST_ENTITY + 2, GM_FIRST_ENTITY + 3});
        out += GMT_Line(GM_T_PVS, {t, 0, 1});
        if (bot >= 0 && frame > GM_PROBE_EVERY) {
            out += GMT_Line(GM_T_SNAPSHOT, {t, GMT_SNAPSHOT, GM_FIRST_ENTITY, GM_FIRST_ENTITY + 1, GM_FIRST_ENTITY + 2});
        }
    }
    return out;
}

// == driving the module

class GameModule : public ::testing::TestWithParam<vmInterpret_t> {
protected:
    static void SetUpTestSuite() {
        Sys_StubSetClock(1000000);
        Test_Boot("gamemod", "// the test game module's tests\n", NULL, "");
        std::string image, map;
        ASSERT_TRUE(GM_WriteBytecode(&image, &map));
        std::filesystem::create_directories(Test_BootGameDir() + "/vm");
        Test_WriteFile(Test_BootGameDir() + "/vm/vagame.vvm", image);
    }
    void SetUp() override {
        Test_ClearFatal();
        gmt = gmtFake_t();
        gmt.entityText = GM_MAP_ENTITIES;
        Cvar_Set(gm_texts[GM_T_FRAMES_CVAR], gm_texts[GM_T_FRAMES_DEFAULT]);
        Cvar_Set(gm_texts[GM_T_BOT_CVAR], gm_texts[GM_T_BOT_DEFAULT]);
        vm_ = VM_Create("vagame", GMT_SystemCalls, GetParam());
        ASSERT_NE(nullptr, vm_);
        EXPECT_EQ(GetParam() == VMI_NATIVE, VM_IsNative(vm_));
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        if (vm_) VM_Free(vm_);
    }

    void Init(int restart) {
        gmt.parse = gmt.entityText.c_str();
        VM_Call(vm_, GAME_INIT, levelTime_, 1234, restart);
    }
    // Frames until the module asks for a command, and two more; returns how many ran before it asked.
    int Frames(int most = 40) {
        size_t commands = gmt.commands.size();
        int frames = 0;
        for (int32_t start = levelTime_; frames < most && gmt.commands.size() == commands; frames++) {
            VM_Call(vm_, GAME_RUN_FRAME, levelTime_ = start + 50 * frames);
        }
        for (int i = 0; i < 2; i++) VM_Call(vm_, GAME_RUN_FRAME, levelTime_ += 50);
        levelTime_ += 1000;
        return frames;
    }
    // The restart as map_restart does it: shutdown with restart 1, the module reloaded, init again.
    void Restart() {
        VM_Call(vm_, GAME_SHUTDOWN, 1);
        vm_ = VM_Restart(vm_);
        ASSERT_NE(nullptr, vm_);
        Init(1);
    }
    const gmEntity_t *Entity(int n) const {
        return (const gmEntity_t *)((const byte *)gmt.level.entities + n * gmt.level.entitySize);
    }

    vm_t *vm_ = NULL;
    int32_t levelTime_ = 0;
};

TEST_P(GameModule, PrintsTheLinesOfBothLevelsAndAsksForRestartThenQuit) {
    Init(0);
    EXPECT_EQ(12, Frames());
    ASSERT_EQ(std::vector<std::string>{"2 map_restart 0\n"}, gmt.commands);
    std::string first = gmt.printed;
    EXPECT_EQ(GMT_ExpectedLevel(0, 12), first);

    gmt.printed.clear();
    Restart();
    EXPECT_EQ(12, Frames());
    EXPECT_EQ((std::vector<std::string>{"2 map_restart 0\n", "2 quit\n"}), gmt.commands);
    EXPECT_EQ(GMT_Line(GM_T_SHUTDOWN, {1}) + GMT_ExpectedLevel(1, 12), gmt.printed);

    gmt.printed.clear();
    VM_Call(vm_, GAME_SHUTDOWN, 0);
    EXPECT_EQ(GMT_Line(GM_T_SHUTDOWN, {0}), gmt.printed);
}

// g_frames sets when the command comes; probes stop with it.
TEST_P(GameModule, FramesCvarMovesTheCommand) {
    for (int lastFrame : {1, 4, 5, 9}) {
        SCOPED_TRACE(lastFrame);
        Cvar_Set(gm_texts[GM_T_FRAMES_CVAR], std::to_string(lastFrame).c_str());
        gmt.printed.clear();
        gmt.commands.clear();
        Init(0);
        EXPECT_EQ(lastFrame, Frames());
        EXPECT_EQ(std::vector<std::string>{"2 map_restart 0\n"}, gmt.commands);
        EXPECT_EQ(GMT_ExpectedLevel(0, lastFrame), gmt.printed);
    }
}

TEST_P(GameModule, HandsOverItsContract) {
    Init(0);
    EXPECT_EQ((std::vector<std::string>{"g_frames 12 0", "g_vagame 1 " + std::to_string(GM_INFO_FLAGS), "g_bot 0 0",
                                        "g_bots 0 0"}),
              gmt.cvars);
    EXPECT_EQ(GM_MAX_ENTITIES, gmt.level.count);
    EXPECT_EQ(532, gmt.level.entitySize);
    EXPECT_EQ(480, gmt.level.clientSize);
    EXPECT_EQ((std::map<int, std::string>{{GM_CS_MESSAGE, GM_MAP_MESSAGE},
                                          {GM_CS_SPAWNED, "4"},
                                          {GM_CS_MODELS + 1, "*1"},
                                          {GM_CS_MODELS + GM_BODY_MODELINDEX, GM_BODY_MODEL}}),
              gmt.configstrings);
    EXPECT_EQ(std::vector<std::string>{std::to_string(GM_FIRST_ENTITY) + " *1"}, gmt.brushes);
    EXPECT_EQ((std::vector<int>{GM_FIRST_ENTITY, GM_FIRST_ENTITY + 1, GM_FIRST_ENTITY + 2, GM_FIRST_ENTITY + 3}),
              gmt.links);

    // each entity as its class says, numbered in text order, the world and info_null taking none
    gmData_t d;
    GM_InitData(&d);
    const int classes[] = {GM_CLASS_MOVER, GM_CLASS_BROADCAST, GM_CLASS_SINGLE, GM_CLASS_FAR};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const gmEntity_t *e = Entity(GM_FIRST_ENTITY + i);
        const gmClass_t &c = d.classes[classes[i]];
        EXPECT_EQ(GM_FIRST_ENTITY + i, e->shared.s.number);
        EXPECT_EQ(c.svFlags, e->shared.r.svFlags);
        EXPECT_EQ(c.singleClient, e->shared.r.singleClient);
        EXPECT_EQ(c.brushModel ? -1 : c.contents, e->shared.r.contents);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ((float)c.origin[k], e->shared.s.origin[k]);
            EXPECT_EQ((float)c.origin[k], e->shared.r.currentOrigin[k]);
            EXPECT_EQ((float)c.mins[k], e->shared.r.mins[k]);
            EXPECT_EQ((float)c.maxs[k], e->shared.r.maxs[k]);
        }
        EXPECT_EQ(1, e->inuse);
        EXPECT_EQ(c.brushModel ? 1 : c.modelIndex, e->shared.s.modelindex) << "the stand-in gives *1 number 1";
        EXPECT_EQ(classes[i], e->classIndex);
        EXPECT_EQ(i, e->spawnIndex);
    }
    EXPECT_EQ(0, Entity(GM_FIRST_ENTITY + 4)->shared.r.linked);

    // the probes' arguments are the tables'
    gmt.links.clear();
    for (int i = 0; i < GM_PROBE_EVERY; i++) VM_Call(vm_, GAME_RUN_FRAME, 50 * i);
    ASSERT_EQ((size_t)GM_PROBES, gmt.traces.size());
    for (int i = 0; i < GM_PROBES; i++) {
        const gmProbe_t &p = d.probes[i];
        char text[256];
        snprintf(text, sizeof(text), "%d %g,%g,%g %g,%g,%g %g,%g,%g %g,%g,%g %d %d",
                 p.capsule ? G_TRACECAPSULE : G_TRACE, p.start[0], p.start[1], p.start[2], p.end[0], p.end[1],
                 p.end[2], p.mins[0], p.mins[1], p.mins[2], p.maxs[0], p.maxs[1], p.maxs[2], ENTITYNUM_NONE, p.mask);
        EXPECT_EQ(text, gmt.traces[i]);
    }
    // the mover alone moves, every frame, by its phases
    EXPECT_EQ(std::vector<int>(GM_PROBE_EVERY, GM_FIRST_ENTITY), gmt.links);
    const gmEntity_t *mover = Entity(GM_FIRST_ENTITY);
    EXPECT_EQ((float)(GM_PROBE_EVERY % GM_MOVER_PHASES * GM_MOVER_STEP), mover->shared.r.currentOrigin[1]);
    EXPECT_EQ(mover->shared.r.currentOrigin[1], mover->shared.s.origin[1]);
    EXPECT_EQ(GM_PROBE_EVERY, mover->moves);
}

TEST_P(GameModule, ClientEntriesAcceptAndPrint) {
    Init(0);
    gmt.printed.clear();
    EXPECT_EQ(0, VM_Call(vm_, GAME_CLIENT_CONNECT, 3, 1, 0));
    EXPECT_EQ(0, VM_Call(vm_, GAME_CLIENT_BEGIN, 3));
    EXPECT_EQ(0, VM_Call(vm_, GAME_CLIENT_THINK, 3));
    EXPECT_EQ(0, VM_Call(vm_, GAME_CLIENT_DISCONNECT, 3));
    EXPECT_EQ(0, VM_Call(vm_, GAME_CONSOLE_COMMAND));  // not handled
    EXPECT_EQ(0, VM_Call(vm_, BOTAI_START_FRAME, 100));
    EXPECT_EQ(GMT_Line(GM_T_CONNECT, {3, 1, 0}) + GMT_Line(GM_T_BEGIN, {3}) + GMT_Line(GM_T_THINK, {3, 103}) +
                  GMT_Line(GM_T_DISCONNECT, {3}),
              gmt.printed);
    const gmClient_t *c = (const gmClient_t *)((const byte *)gmt.level.clients + 3 * gmt.level.clientSize);
    EXPECT_EQ(0, c->connected);
    EXPECT_EQ(1, c->thinks);
    // a player looks out from the eye, as a bot does, but keeps its entity a player's
    gmData_t d;
    GM_InitData(&d);
    EXPECT_EQ(3, c->ps.clientNum);
    for (int k = 0; k < 3; k++) EXPECT_EQ(d.eye[k], c->ps.origin[k]);
    EXPECT_EQ(0, Entity(3)->shared.r.svFlags);
    EXPECT_EQ(103, c->lastButtons);
}

// With g_bot the first init takes a slot and connects it; its view is the module's eye, its entity a
// bot's, and from the second round on each round lists its snapshot. The restarted level gets it
// back from the server, as every connected client.
TEST_P(GameModule, BotSlotSeesItsSnapshot) {
    Cvar_Set(gm_texts[GM_T_BOT_CVAR], "1");
    Init(0);
    Frames();
    EXPECT_EQ(GMT_ExpectedLevel(0, 12, gmt.botSlot), gmt.printed);
    const gmClient_t *c = (const gmClient_t *)((const byte *)gmt.level.clients + gmt.botSlot * gmt.level.clientSize);
    EXPECT_EQ(gmt.botSlot, c->ps.clientNum);
    gmData_t d;
    GM_InitData(&d);
    for (int k = 0; k < 3; k++) EXPECT_EQ(d.eye[k], c->ps.origin[k]);
    EXPECT_EQ(SVF_BOT, Entity(gmt.botSlot)->shared.r.svFlags);
    EXPECT_EQ(std::vector<int>(2 * (GMT_SNAPSHOT + 1), gmt.botSlot), gmt.snapshotClients);

    gmt.printed.clear();
    Restart();
    VM_Call(vm_, GAME_CLIENT_CONNECT, gmt.botSlot, 0, 1);
    VM_Call(vm_, GAME_CLIENT_BEGIN, gmt.botSlot);
    Frames();
    EXPECT_EQ(GMT_Line(GM_T_SHUTDOWN, {1}) + GMT_ExpectedLevel(1, 12, gmt.botSlot), gmt.printed);

    // no free slot: no bot, no snapshots
    gmt.printed.clear();
    gmt.botSlot = -1;
    Restart();
    EXPECT_EQ(GMT_Line(GM_T_SHUTDOWN, {1}) + GMT_ExpectedLevel(1, 0), gmt.printed);
    VM_Call(vm_, GAME_SHUTDOWN, 1);
    vm_ = VM_Restart(vm_);
    gmt.printed.clear();
    Init(0);
    Frames();
    std::string expected = GMT_ExpectedLevel(0, 12);
    expected.insert(expected.find(gm_texts[GM_T_TRACE]), GMT_Line(GM_T_BOTLIB, {7, 1}) + GMT_Line(GM_T_BOT, {-1}));
    EXPECT_EQ(expected, gmt.printed);
}

// A text the module cannot read ends the level with its error, in every kind alike.
TEST_P(GameModule, BadEntityTextIsADropError) {
    for (const char *text : {"\"classname\" \"va_far\" }", "{ \"classname\" \"va_far\"", "{ \"classname\" }"}) {
        SCOPED_TRACE(text);
        gmt.entityText = text;
        EXPECT_EQ(gm_texts[GM_T_BAD_TEXT], Test_DropText([&] { Init(0); }));
    }
    gmt.entityText.clear();
    for (int i = 0; i <= GM_MAX_ENTITIES - GM_FIRST_ENTITY; i++) gmt.entityText += "{ \"classname\" \"va_far\" }\n";
    EXPECT_EQ(gm_texts[GM_T_TOO_MANY], Test_DropText([&] { Init(0); }));
}

static std::string GMT_KindName(const ::testing::TestParamInfo<vmInterpret_t> &info) {
    static const char *const names[] = {"Native", "Interpreted", "Compiled"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Kinds, GameModule, ::testing::Values(VMI_NATIVE, VMI_INTERPRETED, VMI_COMPILED),
                         GMT_KindName);
