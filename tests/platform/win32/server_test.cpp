// The real vrell3.exe as a dedicated server spawning the test game module's map, once per kind of
// module (vagamex86.dll, interpreted and compiled bytecode), each run ended by the module's own
// "quit" after its "map_restart 0": the three logs hold the same module lines, both levels alike.
#include "win_fixture.h"

#include "tests/server/gamemod.h"
#include "tests/server/gamemod_bots.h"
#include "tests/server/gamemod_bytecode.h"
#include "tests/server/gamemod_map.h"

#include <algorithm>
#include <memory>

static std::vector<std::string> Server_ModuleLines(const std::string &log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        if (!line.compare(0, 8, "vagame: ")) lines.push_back(line);
    }
    return lines;
}

// A dedicated server with vm_game kind in a base folder of its own holding the map, the bytecode
// and, for the native kind, the library; a dedicated server loads a library without asking. It
// opens no socket: the servers of other tests running beside it keep their ports.
static Win_Engine *Server_Start(const std::string &name, int kind, const std::string &extra,
                                const std::string &mapName = GM_MAP_NAME, const std::string *module = NULL) {
    static std::string image, map, bsp;
    static std::vector<std::pair<std::string, std::string>> botFiles;
    if (image.empty()) {
        EXPECT_TRUE(GM_WriteBytecode(&image, &map));
        bsp = GM_MapFile();
        botFiles = GM_BotFiles();
    }
    std::string base = Win_MakeBase(name), game = base + "\\basev3";
    Win_WriteFile(game + "\\default.cfg", "// the server test\n");
    CreateDirectoryA((game + "\\maps").c_str(), NULL);
    CreateDirectoryA((game + "\\vm").c_str(), NULL);
    Win_WriteFile(game + "\\maps\\" GM_MAP_NAME ".bsp", bsp);
    Win_WriteFile(game + "\\vm\\vagame.vvm", module ? *module : image);
    // the bot map with its navigation, and the bot library's configurations
    CreateDirectoryA((game + "\\botfiles").c_str(), NULL);
    for (const auto &file : botFiles) {
        std::string path = file.first;
        std::replace(path.begin(), path.end(), '/', '\\');
        Win_WriteFile(game + "\\" + path, file.second);
    }
    if (kind == 0) {
        std::string dll = Win_ProgramFolder() + "\\vagamex86.dll";
        EXPECT_TRUE(CopyFileA(dll.c_str(), (game + "\\vagamex86.dll").c_str(), FALSE)) << dll;
    }
    return new Win_Engine(base, "+set developer 1 +set logfile 2 +set net_noudp 1 +set net_noipx 1 +set dedicated 1" +
                                    std::string(" +set vm_game ") + std::to_string(kind) + " " + extra +
                                    " +map " + mapName);
}

TEST(ServerTest, EveryKindOfModuleSpawnsRestartsAndQuitsAlike) {
    Win_UnmanagedWindowsUnderWine("vrell3.exe");

    // the servers run side by side: one per vm_game, and one compiled whose module takes a bot slot
    const int kinds = 3;
    std::unique_ptr<Win_Engine> engines[kinds];
    for (int k = 0; k < kinds; k++) {
        engines[k].reset(Server_Start("server_vm" + std::to_string(k), k, ""));
        ASSERT_TRUE(engines[k]->Started());
    }
    std::unique_ptr<Win_Engine> bot(Server_Start("server_bot", 2, "+set g_bot 1"));
    ASSERT_TRUE(bot->Started());

    std::vector<std::string> first;
    for (int k = 0; k < kinds; k++) {
        SCOPED_TRACE(testing::Message() << "vm_game " << k);
        EXPECT_EQ(0, engines[k]->Wait(45000)) << "no quit from the module";
        std::string log = engines[k]->Log();

        // the restart loads a library again, and reloads only the data of bytecode
        EXPECT_EQ(k == 0 ? 2u : 0u, Win_Count(log, "Loading dll file vagame.")) << log;
        EXPECT_EQ(std::string::npos, log.find("Failed to load dll")) << log;
        EXPECT_EQ(k == 0 ? 0u : 1u, Win_Count(log, "VM_Restart()")) << log;
        EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;

        // the first level, the module's own map_restart and the same level again, then the quit
        std::vector<std::string> lines = Server_ModuleLines(log);
        const size_t level = 7 + 3 * 6;
        ASSERT_EQ(2 * level + 2, lines.size()) << log;
        EXPECT_EQ("vagame: init restart 0", lines[0]);
        EXPECT_EQ("vagame: spawn 64 va_mover", lines[2]);
        EXPECT_EQ("vagame: unknown info_null", lines[4]);
        EXPECT_EQ("vagame: spawn 67 va_far", lines[6]);
        EXPECT_EQ("vagame: trace 300 720 1022 503 0 32", lines[8]);  // into the east wall
        EXPECT_EQ("vagame: pvs 800 0 1", lines[level - 1]);
        EXPECT_EQ("vagame: shutdown restart 1", lines[level]);
        EXPECT_EQ("vagame: init restart 1", lines[level + 1]);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + level),
                  std::vector<std::string>(lines.begin() + level + 2, lines.end() - 1));
        EXPECT_EQ("vagame: shutdown restart 0", lines.back());

        if (first.empty()) first = lines;
        EXPECT_EQ(first, lines);
    }

    // The bot is admitted again at the spawn and at the restart, and sees the first room only. The
    // frame that spawns the map carries the start-up time: the first level's frames may all run
    // before the server builds the bot's first snapshot, which then lists nothing; after the
    // restart the bot has had its snapshots.
    EXPECT_EQ(0, bot->Wait(45000)) << "no quit from the module";
    std::string log = bot->Log();
    std::vector<std::string> snapshots;
    for (const std::string &line : Server_ModuleLines(log)) {
        if (!line.compare(0, 16, "vagame: snapshot")) snapshots.push_back(line);
    }
    ASSERT_EQ(4u, snapshots.size()) << log;
    for (int i = 0; i < 4; i++) {
        std::string t = i & 1 ? "800" : "600";
        if (i < 2 && snapshots[i] == "vagame: snapshot " + t + " 0") continue;
        EXPECT_EQ("vagame: snapshot " + t + " 3 64 65 66", snapshots[i]) << log;
    }
    EXPECT_EQ(2u, Win_Count(log, "vagame: connect 0 0 1")) << log;
    EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
    // with bot_enable 1 (the default) the module's first init set the bot library up through the
    // glue and reached one of its navigation slots: no navigation is loaded for this map
    std::vector<std::string> lines = Server_ModuleLines(log);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "vagame: botlib 0 0")) << log;
}

// A module whose every call fails, its shutdown entry too: the drop error's server shutdown ends
// the module without calling into it twice over, the drop stays a drop, and the command line's
// quit still runs.
TEST(ServerTest, AModuleFailingEveryCallEndsInADropAndTheProgramGoesOn) {
    Win_UnmanagedWindowsUnderWine("vrell3.exe");
    std::string image = GM_FailingBytecode("every call fails");
    ASSERT_FALSE(image.empty());
    std::unique_ptr<Win_Engine> engines[2];
    for (int k = 1; k <= 2; k++) {
        engines[k - 1].reset(Server_Start("server_failing" + std::to_string(k), k, "", GM_MAP_NAME " +quit", &image));
        ASSERT_TRUE(engines[k - 1]->Started());
    }
    for (int k = 1; k <= 2; k++) {
        SCOPED_TRACE(testing::Message() << "vm_game " << k);
        EXPECT_EQ(0, engines[k - 1]->Wait(45000));
        std::string log = engines[k - 1]->Log();
        EXPECT_EQ(1u, Win_Count(log, "ERROR: every call fails")) << log;
        EXPECT_EQ(1u, Win_Count(log, "ERROR while ending after an error: every call fails")) << log;
        EXPECT_EQ(std::string::npos, log.find("recursive error")) << log;
    }
}

// Sixteen bots on the map of four rooms with items, on a dedicated server with the bot library on:
// the module's first init loads the map's navigation and takes the bot slots; every bot chooses an
// item and walks to it through the doorways, the library's steps its moves; and the server's
// frames keep up with the clock meanwhile, the library's reachability computation and the bots'
// thinking inside them.
TEST(ServerTest, SixteenBotsWalkToTheirItemsAndTheServerKeepsItsFrameRate) {
    Win_UnmanagedWindowsUnderWine("vrell3.exe");
    const int bots = 16, frames = 240;
    std::unique_ptr<Win_Engine> server(Server_Start(
        "server_bots", 2,
        "+set sv_maxclients " + std::to_string(bots) + " +set bot_enable 1 +set g_bots " + std::to_string(bots) +
            " +set g_frames " + std::to_string(frames),
        GM_BOT_MAP_NAME));
    ASSERT_TRUE(server->Started());
    EXPECT_EQ(0, server->Wait(90000)) << "no quit from the module";
    std::string log = server->Log();
    EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;

    gmbRun_t run = GMB_Read(Server_ModuleLines(log));
    EXPECT_EQ((std::vector<int>{0, 0}), run.setup) << log;
    ASSERT_GE(run.ready, 0) << log;
    ASSERT_EQ((size_t)bots, run.bots.size()) << log;
    for (const auto &b : run.bots) {
        std::string why;
        EXPECT_TRUE(GMB_Approached(b.second, GM_BOT_MAXSPEED, &why)) << "bot " << b.first << ": " << why;
    }

    // The bots' frames, the library's work in them included, take a small part of the frames'
    // time. And the level's time keeps up with the real time over the last seconds: the frame that
    // spawns the map carries the start-up time, which the server's frames first catch up with.
    ASSERT_LE(2u, run.clocks.size()) << log;
    const gmbClock_t &end = run.clocks.back();
    EXPECT_LE(end.busy, end.t / 10) << log;
    const gmbClock_t *from = nullptr;
    for (const auto &c : run.clocks)
        if (!from && c.t >= end.t - 5000) from = &c;
    int level = end.t - from->t, real = end.real - from->real;
    printf("16 bots: %d ms in their frames over %d ms of level time; the last %d ms of level time in %d ms\n",
           end.busy, end.t, level, real);
    EXPECT_GE(level, 4500);
    EXPECT_LE(real, level + level / 4) << log;
}
