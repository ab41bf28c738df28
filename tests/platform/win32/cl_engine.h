// The real vrell3.exe as a client in the Wine suites: a base folder with the test game module, its
// map and the client modules, the engine arguments the suites share, and typing into an engine's
// console window.
#pragma once

#include "test_client.h"

#include "tests/client/clmod_bytecode.h"
#include "tests/server/gamemod.h"
#include "tests/server/gamemod_bytecode.h"
#include "tests/server/gamemod_map.h"
#include "tools/wavwrite/wav_write.h"

#include <string>
#include <vector>

inline int CLT_Scaled(int msec) { return msec * TC_Client::WaitScale(); }

// A base folder holding the test game module (as files, or inside pak), the client modules and
// what they show of the map.
inline std::string CLT_Base(const char *folder, const std::string &pak = "") {
    std::string image, symbols;
    GM_WriteBytecode(&image, &symbols);
    std::string base = Win_MakeBase(folder);
    std::string game = base + "\\basev3";
    Win_WriteFile(game + "\\default.cfg", "// the client connection tests\n");
    CreateDirectoryA((game + "\\maps").c_str(), NULL);
    CreateDirectoryA((game + "\\vm").c_str(), NULL);
    CreateDirectoryA((game + "\\botfiles").c_str(), NULL);
    Win_WriteFile(game + "\\botfiles\\weapons.c", "// no weapons\n");
    if (pak.empty()) {
        Win_WriteFile(game + "\\maps\\" GM_MAP_NAME ".bsp", GM_MapFile());
        Win_WriteFile(game + "\\vm\\vagame.vvm", image);
    } else {
        // longer than the server's download window, so that blocks are acknowledged on the way
        std::string map = GM_MapFile();
        std::vector<uint8_t> pad(30000);
        for (size_t i = 0; i < pad.size(); i++) pad[i] = (uint8_t)(i * 131 + i / 256);
        std::vector<uint8_t> bytes = WW_WriteZip({{"maps/" GM_MAP_NAME ".bsp", std::vector<uint8_t>(map.begin(), map.end()), true},
                                                  {"vm/vagame.vvm", std::vector<uint8_t>(image.begin(), image.end()), true},
                                                  {"pad.dat", pad, false}});
        Win_WriteFile(game + "\\" + pak, std::string(bytes.begin(), bytes.end()));
    }
    CLM_WriteModules(game);
    for (const auto &file : GM_ClientFiles()) {
        std::string path = game;
        for (char c : "\\" + file.first) path += c == '/' ? '\\' : c;
        CreateDirectoryA(path.substr(0, path.rfind('\\')).c_str(), NULL);
        Win_WriteFile(path, file.second);
    }
    return base;
}

static const char *const kEngineArgs = "+set developer 1 +set logfile 2 +set net_ip 127.0.0.1 +set net_noipx 1 ";
static const char *const kClientArgs = "+set cl_motd 0 +set r_fullscreen 0 +set com_maxfps 60 +set name e2eplayer ";

// Types a line into an engine's console window, which a client keeps hidden.
inline bool CLT_Type(Win_Engine &engine, const std::string &line) {
    HWND console = engine.Console();
    if (!console) return false;
    HWND input = GetDlgItem(console, 101);
    if (!input) return false;
    SendMessageA(input, WM_SETTEXT, 0, (LPARAM)line.c_str());
    SendMessageA(input, WM_CHAR, 13, 0);
    return true;
}


// The picture of a screenshot a client took, "screenshots/shot0000.tga" in its base's game folder.
struct cltShot_t {
    int width = 0, height = 0;
    std::string tga;
    // The pixel x from the left and y from the top: the file's rows go bottom-up, blue first.
    void Rgb(int x, int y, byte rgb[3]) const {
        const byte *p = (const byte *)tga.data() + 18 + ((size_t)(height - 1 - y) * width + x) * 3;
        rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    }
};

// Types the console commands before (each ending in ';') and "screenshot" into a client, waits for
// the file and reads it back, an uncompressed 24-bit picture.
inline ::testing::AssertionResult CLT_Screenshot(Win_Engine &client, const std::string &base, const std::string &before,
                                                 cltShot_t *shot) {
    if (!CLT_Type(client, before + "screenshot")) return ::testing::AssertionFailure() << "no console to type into";
    if (!client.WaitForLog("Wrote screenshots/shot0000.tga", CLT_Scaled(10000)))
        return ::testing::AssertionFailure() << client.Log();
    Sleep(CLT_Scaled(200));  // the file closed
    std::string &t = shot->tga;
    t = Win_ReadFile(base + "\\basev3\\screenshots\\shot0000.tga");
    if (t.size() < 18) return ::testing::AssertionFailure() << "a screenshot of " << t.size() << " bytes";
    shot->width = (byte)t[12] | (byte)t[13] << 8, shot->height = (byte)t[14] | (byte)t[15] << 8;
    if ((byte)t[16] != 24 || t.size() != 18u + (size_t)shot->width * shot->height * 3)
        return ::testing::AssertionFailure() << "not a 24-bit picture of " << shot->width << " x " << shot->height;
    return ::testing::AssertionSuccess();
}

// The pixel is the colour, within the rounding of the window's colour depth.
inline void CLT_ExpectColour(const cltShot_t &shot, int x, int y, const byte want[3], const std::string &what) {
    byte got[3];
    shot.Rgb(x, y, got);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(want[k], got[k], 6) << what << " at " << x << "," << y << ", channel " << k;
}
