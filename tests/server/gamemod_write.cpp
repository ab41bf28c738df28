// Writes the test game module into a game folder, so that a server can be tried with it (see
// scripts/run --test-game): its bytecode vm/vagame.vvm, its map maps/varooms.bsp, the bots' map
// maps/vabots.bsp with its navigation file and the bot library's files, and the test client
// modules vm/ui.vvm and vm/cgame.vvm that a client needs to start and join, with the texture and
// the model that a client shows of the map.
//   gamemod_write GAMEFOLDER
#include "../client/clmod_bytecode.h"
#include "gamemod_bytecode.h"
#include "gamemod_map.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>

int main(int argc, char **argv) {
    if (argc != 2 || !strcmp(argv[1], "-h") || !strcmp(argv[1], "--help")) {
        fprintf(argc == 2 ? stdout : stderr, "usage: gamemod_write GAMEFOLDER\n");
        return argc == 2 ? 0 : 2;
    }
    bool written = GM_WriteGame(argv[1]) && CLM_WriteModules(argv[1]);
    for (const auto &file : GM_ClientFiles()) {
        std::filesystem::path path = std::filesystem::path(argv[1]) / file.first;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(file.second.data(), (std::streamsize)file.second.size());
        written = written && out.good();
    }
    if (!written) {
        fprintf(stderr, "gamemod_write: could not write the test game module into %s\n", argv[1]);
        return 1;
    }
    printf("gamemod_write: the test game module vagame and the maps " GM_MAP_NAME " and " GM_BOT_MAP_NAME
           " (with the client modules ui and cgame and what they show) are in %s\n",
           argv[1]);
    return 0;
}
