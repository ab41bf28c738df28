// Spawning the test game module's map on a dedicated server booted through Com_Init, in each kind
// (the stand-in's native library, interpreted and compiled bytecode), frames driven by the scripted
// clock until the module's own "map_restart 0" and "quit": every kind prints the same lines, and
// those lines, the configstrings and the linked entities are what the map and the module make.
#include "botlib/be_aas_def.h"
#include "botlib/be_ai_move.h"
#include "botlib/be_ea.h"
#include "server/server_local.h"
#include "tests/server/gamemod.h"
#include "tests/server/gamemod_bots.h"
#include "tests/server/gamemod_bytecode.h"
#include "tests/server/gamemod_map.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_boot.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define SVT_MOST_FRAMES 400  // common-core frames one run may take before the test gives up

static bool svt_quit;  // "quit" ran: the stand-in command keeps the process and the file system
static void SVT_Quit_f(void) { svt_quit = true; }

struct svtRun_t {
    std::string output;               // everything printed
    std::vector<std::string> lines;  // the module's lines ("vagame: ...")
    std::string message, spawned, serverinfo;  // configstrings after the run
    bool quit = false;
};

static std::vector<std::string> SVT_ModuleLines(const std::string &output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (!line.compare(0, 8, "vagame: ")) lines.push_back(line);
    }
    return lines;
}

// The numbers after a line's prefix.
static std::vector<int> SVT_Numbers(const std::string &line, const char *prefix) {
    std::vector<int> v;
    std::istringstream in(line.substr(strlen(prefix)));
    for (int n; in >> n;) v.push_back(n);
    return v;
}

class SvSpawn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Test_Boot("sv_spawn", "// the spawn tests\n", NULL, "+set dedicated 1");
        ASSERT_TRUE(GM_WriteGame(Test_BootGameDir()));
        Cmd_RemoveCommand("quit");
        Cmd_AddCommand("quit", SVT_Quit_f);
    }
    void SetUp() override { Test_ClearFatal(); }

    // "map" with vm_game kind, common-core frames step ms apart until "quit", then the server's
    // shutdown. Stops the test when it never quits.
    static svtRun_t Run(int kind, int step, const char *map = GM_MAP_NAME) {
        Cvar_Set("vm_game", std::to_string(kind).c_str());
        Sys_StubTakeOutput();
        svt_quit = false;
        Cbuf_AddText(va("map %s\n", map));
        for (int i = 0; i < SVT_MOST_FRAMES && !svt_quit; i++) {
            Sys_BootSetSystemClock(com_frameTime + step, step);
            Sys_BootClearEvents();
            Com_Frame();
        }
        svtRun_t run;
        run.quit = svt_quit;
        char cs[MAX_INFO_STRING];
        if (com_sv_running->integer) {
            SV_GetConfigstring(GM_CS_MESSAGE, cs, sizeof(cs));
            run.message = cs;
            SV_GetConfigstring(GM_CS_SPAWNED, cs, sizeof(cs));
            run.spawned = cs;
            SV_GetConfigstring(CS_SERVERINFO, cs, sizeof(cs));
            run.serverinfo = cs;
        }
        SV_Shutdown("the test is done");
        run.output = Sys_StubTakeOutput();
        run.lines = SVT_ModuleLines(run.output);
        return run;
    }
};

// The lines of one level as the map makes them: entities in text order, then three rounds of
// probes at frames 4, 8 and 12: the fourth settling frame at level time 300, after which the level
// time stands at 400 and the game frames of 50 ms follow.
static void SVT_ExpectLevel(const std::vector<std::string> &lines, size_t at, int restart) {
    ASSERT_LE(at + 7 + 3 * 6, lines.size());
    const std::vector<std::string> spawns = {
        "vagame: init restart " + std::to_string(restart), "vagame: spawn 1022 worldspawn", "vagame: spawn 64 va_mover",
        "vagame: spawn 65 va_broadcast", "vagame: unknown info_null", "vagame: spawn 66 va_single",
        "vagame: spawn 67 va_far"};
    for (size_t i = 0; i < spawns.size(); i++) EXPECT_EQ(spawns[i], lines[at + i]);
    at += spawns.size();
    for (int round = 1; round <= 3; round++) {
        SCOPED_TRACE(round);
        int frame = GM_PROBE_EVERY * round, t = frame <= 4 ? 100 * (frame - 1) : 400 + 50 * (frame - 4);
        float offset = (float)(frame % GM_MOVER_PHASES * GM_MOVER_STEP);

        // the box stops short of the mover's -y face, which has moved by offset
        std::vector<int> v = SVT_Numbers(lines[at++], "vagame: trace");
        ASSERT_EQ(6u, v.size());
        float y = gm_moverMins[1] + offset - 8 - 0.125f;
        EXPECT_EQ((std::vector<int>{t, GM_FIRST_ENTITY, 160}), (std::vector<int>{v[0], v[2], v[3]}));
        EXPECT_NEAR((y + 112) / 224 * 1000, v[1], 1.5);
        EXPECT_NEAR(y, v[4], 1.0);
        EXPECT_EQ(32, v[5]);

        // the box stops short of the east wall, the world
        v = SVT_Numbers(lines[at++], "vagame: trace");
        ASSERT_EQ(6u, v.size());
        EXPECT_EQ((std::vector<int>{t, ENTITYNUM_WORLD, GM_ROOM_X - 9, 0, 32}),
                  (std::vector<int>{v[0], v[2], v[3], v[4], v[5]}));
        EXPECT_NEAR((GM_ROOM_X - 8 - 0.125f - 256) / 344 * 1000, v[1], 1.5);

        // the capsule stops short of the broadcast body
        v = SVT_Numbers(lines[at++], "vagame: capsule");
        ASSERT_EQ(6u, v.size());
        EXPECT_EQ(t, v[0]);
        EXPECT_EQ(GM_FIRST_ENTITY + 1, v[2]);
        EXPECT_LT(v[1], 1000);
        EXPECT_LE(v[4], 64 - 16 - 15);
        EXPECT_GT(v[4], -112);

        // inside the mover while its face is below y 50, and inside the wall
        EXPECT_EQ((std::vector<int>{t, offset + gm_moverMaxs[1] >= 50 ? CONTENTS_SOLID : 0, CONTENTS_SOLID}),
                  SVT_Numbers(lines[at++], "vagame: contents"));

        // the first room holds the mover and the two bodies, not the far one
        v = SVT_Numbers(lines[at++], "vagame: inbox");
        ASSERT_LE(2u, v.size());
        EXPECT_EQ(t, v[0]);
        std::vector<int> listed(v.begin() + 2, v.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(3, v[1]);
        EXPECT_EQ((std::vector<int>{GM_FIRST_ENTITY, GM_FIRST_ENTITY + 1, GM_FIRST_ENTITY + 2}), listed);

        // the other room is outside the first one's visible set
        EXPECT_EQ("vagame: pvs " + std::to_string(t) + " 0 1", lines[at++]);
    }
}

TEST_F(SvSpawn, EveryKindPrintsTheSameLinesThroughRestartAndQuit) {
    // frames of 50 ms run one game frame each; 130 ms ones two or three, with the command's
    // execution falling behind the frame that asked for it
    const int runs[][2] = {{VMI_NATIVE, 50}, {VMI_INTERPRETED, 50}, {VMI_COMPILED, 50}, {VMI_COMPILED, 130}};
    std::vector<std::string> first;
    for (const auto &r : runs) {
        SCOPED_TRACE(testing::Message() << "vm_game " << r[0] << ", frames of " << r[1] << " ms");
        svtRun_t run = Run(r[0], r[1]);
        ASSERT_TRUE(run.quit) << run.output;
        EXPECT_EQ(r[0] == VMI_NATIVE, run.output.find("Loading dll file vagame.\n") != std::string::npos);
        EXPECT_EQ(std::string::npos, run.output.find("Failed to load dll")) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("ERROR")) << run.output;

        EXPECT_EQ(GM_MAP_MESSAGE, run.message);
        EXPECT_EQ("4", run.spawned);
        EXPECT_NE(std::string::npos, run.serverinfo.find("\\g_vagame\\1")) << run.serverinfo;
        EXPECT_NE(std::string::npos, run.serverinfo.find("\\mapname\\" GM_MAP_NAME)) << run.serverinfo;

        // both levels with a restart between them, the shutdown of the server last
        const size_t level = 7 + 3 * 6;
        ASSERT_EQ(2 * level + 2, run.lines.size()) << run.output;
        SVT_ExpectLevel(run.lines, 0, 0);
        EXPECT_EQ("vagame: shutdown restart 1", run.lines[level]);
        SVT_ExpectLevel(run.lines, level + 1, 1);
        EXPECT_EQ("vagame: shutdown restart 0", run.lines.back());
        // the restarted level sees what the first one saw
        EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 1, run.lines.begin() + level),
                  std::vector<std::string>(run.lines.begin() + level + 2, run.lines.end() - 1));

        if (first.empty()) first = run.lines;
        EXPECT_EQ(first, run.lines);
    }
}

// A bot slot the module takes at its first init: a connected client by the time the spawn re-admits
// the previous level's clients, so connected and begun again there as after map_restart; its
// snapshots, built from the module's view in the first room, hold the mover, the broadcast body and
// the body meant for client 0 (the bot), never the far body in the other room.
TEST_F(SvSpawn, ABotSeesTheFirstRoomThroughTheRestart) {
    Cvar_Set(gm_texts[GM_T_BOT_CVAR], "1");
    std::vector<std::string> first;
    for (int kind : {VMI_NATIVE, VMI_INTERPRETED, VMI_COMPILED}) {
        SCOPED_TRACE(testing::Message() << "vm_game " << kind);
        svtRun_t run = Run(kind, 50);
        ASSERT_TRUE(run.quit) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("ERROR")) << run.output;

        std::vector<std::string> bot, snapshots;
        for (const std::string &line : run.lines) {
            if (line.find("vagame: snapshot") == 0) {
                snapshots.push_back(line);
            } else if (line.find("vagame: trace") && line.find("vagame: capsule") && line.find("vagame: contents") &&
                       line.find("vagame: inbox") && line.find("vagame: pvs") && line.find("vagame: spawn") &&
                       line.find("vagame: unknown")) {
                bot.push_back(line);
            }
        }
        EXPECT_EQ((std::vector<std::string>{"vagame: init restart 0", "vagame: botlib 0 0", "vagame: bot 0", "vagame: connect 0 1 1",
                                            "vagame: begin 0", "vagame: connect 0 0 1", "vagame: begin 0",
                                            "vagame: shutdown restart 1", "vagame: init restart 1",
                                            "vagame: connect 0 0 1", "vagame: begin 0", "vagame: shutdown restart 0"}),
                  bot);
        const std::string seen = " 3 64 65 66";
        EXPECT_EQ((std::vector<std::string>{"vagame: snapshot 600" + seen, "vagame: snapshot 800" + seen,
                                            "vagame: snapshot 600" + seen, "vagame: snapshot 800" + seen}),
                  snapshots);
        if (first.empty()) first = run.lines;
        EXPECT_EQ(first, run.lines);
    }
    Cvar_Set(gm_texts[GM_T_BOT_CVAR], gm_texts[GM_T_BOT_DEFAULT]);
}

// Bots of the previous level stay for "map" and go for "devmap", whose drop cannot tell them from the
// bot the module has just taken in its init: every bot then leaves, through the module's disconnect.
TEST_F(SvSpawn, BotsStayForMapAndLeaveForDevmap) {
    Cvar_Set(gm_texts[GM_T_BOT_CVAR], "1");
    Cvar_Set(gm_texts[GM_T_FRAMES_CVAR], "1000");  // no restart or quit in this test
    Cvar_Set("vm_game", "1");
    const struct {
        const char *command;
        std::vector<std::string> lines;  // the module's lines of clients and levels
        bool stay;                       // the slots taken are still in the game
    } levels[] = {
        {"map", {"init restart 0", "bot 0", "connect 0 1 1", "begin 0", "connect 0 0 1", "begin 0"}, true},
        {"map",
         {"shutdown restart 0", "init restart 0", "bot 1", "connect 1 1 1", "begin 1", "connect 0 0 1", "begin 0",
          "connect 1 0 1", "begin 1"},
         true},
        {"devmap",
         {"shutdown restart 0", "init restart 0", "bot 2", "connect 2 1 1", "begin 2", "disconnect 0", "disconnect 1",
          "disconnect 2"},
         false},
    };
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        Sys_StubTakeOutput();
        Cbuf_AddText(va("%s " GM_MAP_NAME "\n", levels[i].command));
        Sys_BootSetSystemClock(com_frameTime + 50, 50);
        Com_Frame();
        std::string output = Sys_StubTakeOutput();
        std::vector<std::string> clients;
        for (const std::string &line : SVT_ModuleLines(output)) {
            for (const char *what : {"init", "shutdown", "bot", "connect", "begin", "disconnect"}) {
                if (!line.compare(8, strlen(what) + 1, std::string(what) + " ")) clients.push_back(line.substr(8));
            }
        }
        EXPECT_EQ(levels[i].lines, clients) << output;
        // a dropped bot is a zombie until its zombie time has passed, which a long frame may end at once
        for (int slot = 0; slot <= i; slot++) {
            EXPECT_EQ(levels[i].stay, svs.clients[slot].state == CS_ACTIVE) << slot;
            EXPECT_EQ(levels[i].stay, svs.clients[slot].state >= CS_CONNECTED) << slot;
        }
        EXPECT_EQ(CS_FREE, svs.clients[i + 1].state);
    }
    SV_Shutdown("the test is done");
    Sys_StubTakeOutput();
    Cvar_Set(gm_texts[GM_T_BOT_CVAR], gm_texts[GM_T_BOT_DEFAULT]);
    Cvar_Set(gm_texts[GM_T_FRAMES_CVAR], gm_texts[GM_T_FRAMES_DEFAULT]);
}

// The module's copies of the bot library's records, which it cannot include, are the library's.
static_assert(sizeof(gmGoal_t) == sizeof(bot_goal_t) && offsetof(gmGoal_t, iteminfo) == offsetof(bot_goal_t, iteminfo),
              "the goal record");
static_assert(sizeof(gmInitMove_t) == sizeof(bot_initmove_t) &&
                  offsetof(gmInitMove_t, or_moveflags) == offsetof(bot_initmove_t, or_moveflags),
              "the move state's set-up");
static_assert(sizeof(gmMoveResult_t) == sizeof(bot_moveresult_t) &&
                  offsetof(gmMoveResult_t, ideal_viewangles) == offsetof(bot_moveresult_t, ideal_viewangles),
              "the move result");
static_assert(sizeof(gmBotInput_t) == sizeof(bot_input_t) && offsetof(gmBotInput_t, weapon) == offsetof(bot_input_t, weapon),
              "the input");
static_assert(sizeof(gmEntityState_t) == sizeof(bot_entitystate_t) &&
                  offsetof(gmEntityState_t, torsoAnim) == offsetof(bot_entitystate_t, torsoAnim),
              "the entity state");
static_assert(GM_BOT_ONGROUND == MOVEFLAG_ON_GROUND, "the move flag");
static_assert(GM_BOT_TFL == (TF_WALK | TF_CROUCH | TF_BARRIERJUMP | TF_JUMP | TF_LADDER | TF_WALKOFFLEDGE | TF_SWIM |
                             TF_WATERJUMP | TF_TELEPORT | TF_ELEVATOR | TF_JUMPPAD | TF_AIR | TF_WATER | TF_FUNCBOB),
              "the travel flags");

// Bots on the map of four rooms with items: the module sets the library up and loads the map's
// navigation (its reachabilities computed over the first frames), takes its bot slots, and then
// each bot chooses an item of the map and walks to it through the doorways, frame by frame, with
// the library's steps as its moves, in every kind of module alike.
TEST_F(SvSpawn, BotsChooseItemsAndWalkToThem) {
    const int bots = 3;
    Cvar_Set(gm_texts[GM_T_BOTS_CVAR], std::to_string(bots).c_str());
    Cvar_Set(gm_texts[GM_T_FRAMES_CVAR], "160");
    gmData_t data;
    GM_InitData(&data);
    std::vector<std::string> first;
    for (int kind : {VMI_NATIVE, VMI_INTERPRETED, VMI_COMPILED}) {
        SCOPED_TRACE(testing::Message() << "vm_game " << kind);
        // the navigation without reachabilities, as the library has not yet written it back
        for (const auto &file : GM_BotFiles()) {
            std::ofstream out(Test_BootGameDir() + "/" + file.first, std::ios::binary);
            out << file.second;
        }
        svtRun_t run = Run(kind, 50, GM_BOT_MAP_NAME);
        ASSERT_TRUE(run.quit) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("ERROR")) << run.output;
        gmbRun_t bot = GMB_Read(run.lines);
        EXPECT_EQ((std::vector<int>{0, 0}), bot.setup) << run.output;
        EXPECT_GE(bot.ready, 0) << run.output;
        ASSERT_EQ((size_t)bots, bot.bots.size()) << run.output;
        for (const auto &b : bot.bots) {
            SCOPED_TRACE(testing::Message() << "bot " << b.first);
            // every goal is one of the map's items, chosen once the navigation is ready
            for (const gmbGoal_t &g : b.second.goals) {
                EXPECT_GE(g.t, bot.ready);
                bool item = false;
                for (int c = GM_CLASS_ITEM0; c < GM_CLASSES; c++) {
                    const int *o = data.classes[c].origin;
                    item = item || (g.origin[0] == o[0] && g.origin[1] == o[1] && g.origin[2] == o[2]);
                }
                EXPECT_TRUE(item) << g.origin[0] << " " << g.origin[1] << " " << g.origin[2];
            }
            std::string why;
            EXPECT_TRUE(GMB_Approached(b.second, GM_BOT_MAXSPEED, &why)) << why;
            for (const gmbPos_t &p : b.second.positions) {  // on the floor, inside the rooms
                EXPECT_EQ(1, (int)p.origin[2]);
                EXPECT_TRUE(p.origin[0] >= 15 && p.origin[0] <= 817 && p.origin[1] >= 15 && p.origin[1] <= 817)
                    << p.origin[0] << " " << p.origin[1];
            }
        }
        // the same lines but the real time's and the snapshots' (the first may come before the
        // server has built one)
        std::vector<std::string> lines;
        for (const std::string &line : run.lines)
            if (GMB_Numbers(line, "vagame: clock").empty() && GMB_Numbers(line, "vagame: snapshot").empty())
                lines.push_back(line);
        if (first.empty()) first = lines;
        size_t same = 0;
        while (same < first.size() && same < lines.size() && first[same] == lines[same]) same++;
        EXPECT_EQ(first.size(), same) << "line " << same << ": " << (same < lines.size() ? lines[same] : "none")
                                      << " against " << (same < first.size() ? first[same] : "none");
        EXPECT_EQ(first.size(), lines.size());
    }
    Cvar_Set(gm_texts[GM_T_BOTS_CVAR], gm_texts[GM_T_BOT_DEFAULT]);
    Cvar_Set(gm_texts[GM_T_FRAMES_CVAR], gm_texts[GM_T_FRAMES_DEFAULT]);
}

// After the spawn the server holds what the module linked: the brush model of the mover, the bodies'
// bounds, and a baseline for each entity; the far body lies in the other cluster.
TEST_F(SvSpawn, TheServerHoldsTheModulesEntities) {
    Cvar_Set("vm_game", "1");
    Cvar_Set(gm_texts[GM_T_FRAMES_CVAR], "1000");  // no restart or quit in this test
    Cbuf_AddText("map " GM_MAP_NAME "\n");
    Sys_BootSetSystemClock(com_frameTime + 50, 50);
    Com_Frame();
    Cvar_Set(gm_texts[GM_T_FRAMES_CVAR], gm_texts[GM_T_FRAMES_DEFAULT]);
    ASSERT_EQ(SS_GAME, sv.state) << Sys_StubTakeOutput();

    EXPECT_EQ(GM_MAX_ENTITIES, sv.num_entities);
    EXPECT_EQ((int)sizeof(gmEntity_t), sv.gentitySize);
    EXPECT_EQ((int)sizeof(gmClient_t), sv.gameClientSize);
    const sharedEntity_t *mover = SV_GentityByNumber(GM_FIRST_ENTITY);
    EXPECT_TRUE(mover->r.linked);
    EXPECT_EQ(1, mover->r.bmodel);
    EXPECT_EQ(1, mover->s.modelindex);
    EXPECT_EQ(-1, mover->r.contents);
    for (int k = 0; k < 3; k++) {  // the collision model spreads inline models by a unit
        EXPECT_EQ((float)gm_moverMins[k] - 1, mover->r.mins[k]);
        EXPECT_EQ((float)gm_moverMaxs[k] + 1, mover->r.maxs[k]);
    }
    for (int n = GM_FIRST_ENTITY; n < GM_FIRST_ENTITY + 4; n++) {
        SCOPED_TRACE(n);
        const sharedEntity_t *e = SV_GentityByNumber(n);
        EXPECT_TRUE(e->r.linked);
        EXPECT_EQ(n, sv.svEntities[n].baseline.number);
        EXPECT_LE(1, sv.svEntities[n].numClusters);
        for (int c = 0; c < sv.svEntities[n].numClusters; c++) {
            EXPECT_EQ(n == GM_FIRST_ENTITY + 3 ? 1 : 0, sv.svEntities[n].clusternums[c]);
        }
    }
    EXPECT_FALSE(SV_GentityByNumber(GM_FIRST_ENTITY + 4)->r.linked);
    EXPECT_EQ(SVF_BROADCAST, SV_GentityByNumber(GM_FIRST_ENTITY + 1)->r.svFlags);
    EXPECT_EQ(SVF_SINGLECLIENT, SV_GentityByNumber(GM_FIRST_ENTITY + 2)->r.svFlags);
    SV_Shutdown("the test is done");
    Sys_StubTakeOutput();
}
