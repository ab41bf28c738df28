// The real vrell3.exe as a dedicated server spawning the test game module's map, once per kind of
// module (vagamex86.dll, interpreted and compiled bytecode), each run ended by the module's own
// "quit" after its "map_restart 0": the three logs hold the same module lines, both levels alike.
#include "win_fixture.h"

#include "tests/server/gamemod.h"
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
static Win_Engine *Server_Start(const std::string &name, int kind, const std::string &extra) {
    static std::string image, map, bsp;
    if (image.empty()) {
        EXPECT_TRUE(GM_WriteBytecode(&image, &map));
        bsp = GM_MapFile();
    }
    std::string base = Win_MakeBase(name), game = base + "\\basev3";
    Win_WriteFile(game + "\\default.cfg", "// the server test\n");
    CreateDirectoryA((game + "\\maps").c_str(), NULL);
    CreateDirectoryA((game + "\\vm").c_str(), NULL);
    Win_WriteFile(game + "\\maps\\" GM_MAP_NAME ".bsp", bsp);
    Win_WriteFile(game + "\\vm\\vagame.vvm", image);
    // the bot library's set-up needs weapon and item configurations, even ones of nothing
    CreateDirectoryA((game + "\\botfiles").c_str(), NULL);
    Win_WriteFile(game + "\\botfiles\\weapons.c", "// no weapons\n");
    Win_WriteFile(game + "\\botfiles\\items.c", "// no items\n");
    if (kind == 0) {
        std::string dll = Win_ProgramFolder() + "\\vagamex86.dll";
        EXPECT_TRUE(CopyFileA(dll.c_str(), (game + "\\vagamex86.dll").c_str(), FALSE)) << dll;
    }
    return new Win_Engine(base, "+set developer 1 +set logfile 2 +set net_noudp 1 +set net_noipx 1 +set dedicated 1" +
                                    std::string(" +set vm_game ") + std::to_string(kind) + " " + extra +
                                    " +map " GM_MAP_NAME);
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
