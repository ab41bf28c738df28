// The real vrell3.exe as a client: against the real exe as a dedicated server on 127.0.0.1 and as
// its own listen server. The client goes through the connection states to the active one, its
// client-game module logs snapshots at the server's rate, a held "+forward" reaches the user
// commands, "disconnect" frees the slot, "reconnect" joins again, a silent server times the client
// out, and a pak the server references and the client lacks is downloaded before the level loads.
// A demo recorded while playing plays back to the same client-game log; a generated one runs as a
// time demo and reports its frames, and a cut one says so and goes on to the next demo.
#include "cl_engine.h"

#include "tests/client/cl_demo_gen.h"

#include <memory>
#include <vector>

// A dedicated server on a free port; its port once it opened it, 0 when it did not start.
static int CLT_StartServer(std::unique_ptr<Win_Engine> *engine, const std::string &base, const std::string &cvars) {
    int port = TC_FreePort();
    engine->reset(new Win_Engine(base, std::string(kEngineArgs) + "+set dedicated 1 +set net_port " +
                                            std::to_string(port) + " +set sv_fps 20 +set sv_pure 0 +set g_frames 0 " +
                                            cvars + " +map " GM_MAP_NAME));
    const std::string opening = "Opening IP socket: 127.0.0.1:";
    if (!(*engine)->WaitForLog(opening, CLT_Scaled(20000))) return 0;
    // Its console window goes out of sight, as a client keeps its own. On the virtual X display
    // each insertion into the pane costs tens of ms, and the test module prints a line for every
    // user command: a server whose packet handling falls behind the client's 60 packets a second
    // never gets out of its event loop to a frame, so no snapshot follows. (Clearing DISPLAY for
    // the child does not help: Wine hands it the Unix value whatever the Windows environment says.)
    HWND console = (*engine)->Console();
    if (console) ShowWindow(console, SW_HIDE);
    const std::string log = (*engine)->Log();
    port = atoi(log.c_str() + log.find(opening) + opening.size());
    return (*engine)->WaitForLog("vagame: init", CLT_Scaled(20000)) ? port : 0;
}

struct cltDraw_t {
    int serverTime, snapNum, snapTime, entities, forward;
};

// Every "cgame: draw" line of a log since offset.
static std::vector<cltDraw_t> CLT_Draws(const std::string &log, size_t from = 0) {
    std::vector<cltDraw_t> out;
    const std::string key = "cgame: draw ";
    for (size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1)) {
        cltDraw_t d;
        if (sscanf(log.c_str() + at + key.size(), "%d %d %d %d %d", &d.serverTime, &d.snapNum, &d.snapTime,
                   &d.entities, &d.forward) == 5) {
            out.push_back(d);
        }
    }
    return out;
}

class ClientConnectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Win_UnmanagedWindowsUnderWine("vrell3.exe");
        TC_Init();
    }
    void SetUp() override {
        if (!Win_HaveDisplay()) GTEST_SKIP() << "the client's game window needs a display";
    }
};

TEST_F(ClientConnectTest, JoinsADedicatedServerPlaysAndLeaves) {
    std::unique_ptr<Win_Engine> server;
    int port = CLT_StartServer(&server, CLT_Base("clconn_server"), "");
    ASSERT_NE(0, port) << server->Log();

    std::string clientBase = CLT_Base("clconn_client");
    Win_Engine client(clientBase, std::string(kEngineArgs) + kClientArgs + "+set net_port " +
                                      std::to_string(TC_FreePort()) + " +connect 127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(client.WaitForLog("cgame: draw", CLT_Scaled(30000))) << client.Log();
    std::string log = client.Log();
    EXPECT_NE(std::string::npos, log.find("ui: init 0\n")) << log;
    EXPECT_NE(std::string::npos, log.find("cgame: init")) << log;
    // the user info came with the connect request: the server knows the name at once
    EXPECT_TRUE(server->WaitForLog("vagame: connect 0 1 0", CLT_Scaled(5000))) << server->Log();
    EXPECT_TRUE(server->WaitForLog("e2eplayer", CLT_Scaled(5000))) << server->Log();

    // snapshots at about sv_fps 20, their times rising
    Sleep(CLT_Scaled(2000));
    std::vector<cltDraw_t> draws = CLT_Draws(client.Log());
    ASSERT_GE(draws.size(), 10u);
    for (size_t i = 1; i < draws.size(); i++) {
        EXPECT_GT(draws[i].snapNum, draws[i - 1].snapNum);
        EXPECT_GE(draws[i].snapTime, draws[i - 1].snapTime);
    }
    double perSnapshot = (double)(draws.back().snapTime - draws.front().snapTime) /
                         (draws.back().snapNum - draws.front().snapNum);
    EXPECT_GE(perSnapshot, 45.0);
    EXPECT_LE(perSnapshot, 120.0);
    EXPECT_GT(draws.back().entities, 0);

    // a held "+forward" runs at full speed (cl_run 1), and its release stops
    size_t mark = client.Log().size();
    ASSERT_TRUE(CLT_Type(client, "+forward"));
    bool forward = false;
    for (int i = 0; i < 100 && !forward; i++, Sleep(50)) {
        for (const cltDraw_t &d : CLT_Draws(client.Log(), mark)) forward |= d.forward == 127;
    }
    EXPECT_TRUE(forward) << client.Log().substr(mark);
    ASSERT_TRUE(CLT_Type(client, "-forward"));

    // an unknown word goes to the server while connected
    ASSERT_TRUE(CLT_Type(client, "t_no_such_word"));
    EXPECT_TRUE(server->WaitForLog("t_no_such_word", CLT_Scaled(5000))) << server->Log();

    // "disconnect": the server frees the slot, the client is back in the main menu
    ASSERT_TRUE(CLT_Type(client, "disconnect"));
    EXPECT_TRUE(server->WaitForLog("vagame: disconnect 0", CLT_Scaled(5000))) << server->Log();
    EXPECT_TRUE(client.WaitForLog("ui: menu 1", CLT_Scaled(5000))) << client.Log();

    // "reconnect" joins again
    mark = client.Log().size();
    ASSERT_TRUE(CLT_Type(client, "reconnect"));
    bool again = false;
    for (int i = 0; i < 200 && !again; i++, Sleep(50)) again = !CLT_Draws(client.Log(), mark).empty();
    EXPECT_TRUE(again) << client.Log().substr(mark);

    // a server that stops answering times the client out
    ASSERT_TRUE(CLT_Type(client, "set cl_timeout 1"));
    server.reset();
    EXPECT_TRUE(client.WaitForLog("Server connection timed out.", CLT_Scaled(15000))) << client.Log();

    ASSERT_TRUE(CLT_Type(client, "quit"));
    EXPECT_EQ(0, client.Wait(CLT_Scaled(20000)));
}

TEST_F(ClientConnectTest, ListenServerJoinsOverLoopback) {
    std::string base = CLT_Base("clconn_listen");
    Win_Engine client(base, std::string(kEngineArgs) + kClientArgs + "+set net_port " + std::to_string(TC_FreePort()) +
                                " +set sv_pure 0 +set g_frames 0 +map " GM_MAP_NAME);
    ASSERT_TRUE(client.WaitForLog("cgame: draw", CLT_Scaled(30000))) << client.Log();
    // the server's begin and the client's first drawn frame come in either order into the one log
    EXPECT_TRUE(client.WaitForLog("vagame: begin 0", CLT_Scaled(10000))) << client.Log();
    Sleep(CLT_Scaled(1000));
    std::vector<cltDraw_t> draws = CLT_Draws(client.Log());
    ASSERT_GE(draws.size(), 5u);
    EXPECT_GT(draws.back().snapTime, draws.front().snapTime);
    // the local server goes on without its player
    ASSERT_TRUE(CLT_Type(client, "disconnect"));
    EXPECT_TRUE(client.WaitForLog("vagame: disconnect 0", CLT_Scaled(5000))) << client.Log();
    ASSERT_TRUE(CLT_Type(client, "quit"));
    EXPECT_EQ(0, client.Wait(CLT_Scaled(20000)));
}

// The whole engine end to end: a dedicated server on the test map and a client that joins it and
// takes a screenshot of what it draws. The game module puts the player at its eye in the first
// room, looking along +x: the first room's walls, ceiling and floor (flat textures under the map's flat
// lightmap, so each pixel is the texture times the shifted lightmap) fill the frame, and the
// broadcast body at (384, 64, 24) shows the mesh its model config string names, a cube of a flat
// colour that its shader takes as it is (the client files of gamemod_map.h, which CLT_Base
// writes). The test projects the far wall's foot, its corner and the cube's near face with the 90
// degree view across the window and square pixels, checks the colours on either side of them,
// and a log of the level without errors or warnings.
TEST_F(ClientConnectTest, SeesTheMapAndAModelEntityOfADedicatedServer) {
    const byte *body = gm_bodyRgb;
    std::unique_ptr<Win_Engine> server;
    int port = CLT_StartServer(&server, CLT_Base("clconn_e2eserver"), "");
    ASSERT_NE(0, port) << server->Log();

    std::string base = CLT_Base("clconn_e2eclient");
    Win_Engine client(base, std::string(kEngineArgs) + kClientArgs + "+set r_mapOverBrightBits 2 +set net_port " +
                                std::to_string(TC_FreePort()) + " +connect 127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(client.WaitForLog("cgame: draw", CLT_Scaled(30000))) << client.Log();
    Sleep(CLT_Scaled(500));  // frames of the level drawn
    // the room: the texture times the lightmap shifted by the map's 2 overbright bits less the
    // ones the display takes
    const std::string gamma = " overbright bits", log = client.Log();
    size_t at = log.find(gamma);
    ASSERT_NE(std::string::npos, at) << log;
    int displayBits = log[at - 1] - '0', light = GM_LIGHT << (2 - displayBits);
    ASSERT_LE(light, 255);
    byte wall[3], floor[3];
    for (int k = 0; k < 3; k++) {
        wall[k] = (byte)(gm_wallRgb[k] * light / 255);
        floor[k] = (byte)(gm_floorRgb[k] * light / 255);
    }
    cltShot_t shot;
    ASSERT_TRUE(CLT_Screenshot(client, base, "", &shot));
    const int width = shot.width, height = shot.height;
    auto expectColour = [&](double x, double y, const byte rgb[3], const char *what) {
        CLT_ExpectColour(shot, (int)x, (int)y, rgb, what);
    };
    // a point ahead of the eye to the window: tan of the half view 1 across, height / width up
    gmData_t d;
    GM_InitData(&d);
    auto project = [&](double x, double y, double z, double *sx, double *sy) {
        double dx = x - d.eye[0], dy = y - d.eye[1], dz = z - d.eye[2];
        *sx = width / 2.0 * (1 - dy / dx);
        *sy = height / 2.0 * (1 - dz / dx * width / height);
    };
    double left, top, right, bottom;
    const double h = GM_BODY_HALF;
    project(384 - h, 64 + h, 24 + h, &left, &top);
    project(384 - h, 64 - h, 24 - h, &right, &bottom);
    EXPECT_LT(right - left, width / 4.0);
    for (double u : {0.15, 0.5, 0.85}) {
        for (double v : {0.15, 0.5, 0.85}) expectColour(left + u * (right - left), top + v * (bottom - top), body, "the body");
    }
    // the far wall ahead, the ceiling, the side walls; the floor below the far wall's foot
    const double walls[][2] = {{0.5, 0.5}, {0.7, 0.08}, {0.03, 0.5}, {0.97, 0.5}, {0.75, 0.25}};
    for (const auto &w : walls) expectColour(w[0] * (width - 1), w[1] * (height - 1), wall, "a wall");
    double footX, footY, cornerX, cornerY;
    project(GM_ROOM_X, d.eye[1], 0, &footX, &footY);
    project(GM_ROOM_X, -GM_ROOM_Y, 0, &cornerX, &cornerY);
    expectColour(footX, footY - 4, wall, "the far wall");
    expectColour(footX, footY + 4, floor, "the floor");
    expectColour((cornerX + width) / 2, height - 8, floor, "the floor");
    expectColour(cornerX + 12, cornerY - 12, wall, "the side wall");
    expectColour(cornerX - 12, cornerY + 8, floor, "the floor");

    // nothing of the level is missing or refused (the sound system's own file is not the game's)
    std::string level = client.Log();
    level = level.substr(level.find("cgame: init"));
    EXPECT_EQ(std::string::npos, level.find("ERROR")) << level;
    EXPECT_EQ(std::string::npos, level.find("WARNING")) << level;
    EXPECT_EQ(std::string::npos, level.find("Couldn't")) << level;
    ASSERT_TRUE(CLT_Type(client, "quit"));
    EXPECT_EQ(0, client.Wait(CLT_Scaled(20000)));
}

TEST_F(ClientConnectTest, MissingPakIsDownloadedBeforeTheLevel) {
    std::unique_ptr<Win_Engine> server;
    int port = CLT_StartServer(&server, CLT_Base("clconn_dlserver", "zdlmap.pk3"), "+set sv_allowDownload 1");
    ASSERT_NE(0, port) << server->Log();

    std::string clientBase = CLT_Base("clconn_dlclient");
    DeleteFileA((clientBase + "\\basev3\\maps\\" GM_MAP_NAME ".bsp").c_str());
    Win_Engine client(clientBase, std::string(kEngineArgs) + kClientArgs + "+set cl_allowDownload 1 +set net_port " +
                                      std::to_string(TC_FreePort()) + " +connect 127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(client.WaitForLog("cgame: draw", CLT_Scaled(60000))) << client.Log();
    std::string log = client.Log();
    EXPECT_NE(std::string::npos, log.find("Need paks: @basev3/zdlmap.pk3@basev3/zdlmap.pk3")) << log;
    std::string got = Win_ReadFile(clientBase + "\\basev3\\zdlmap.pk3");
    std::string sent = Win_ReadFile(Win_ProgramFolder() + "\\clconn_dlserver\\basev3\\zdlmap.pk3");
    EXPECT_EQ(sent.size(), got.size());
    EXPECT_TRUE(sent == got);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((clientBase + "\\basev3\\zdlmap.pk3.tmp").c_str()));
    ASSERT_TRUE(CLT_Type(client, "quit"));
    EXPECT_EQ(0, client.Wait(CLT_Scaled(20000)));
}

TEST_F(ClientConnectTest, ServerRefusalOfADownloadIsShown) {
    std::unique_ptr<Win_Engine> server;
    int port = CLT_StartServer(&server, CLT_Base("clconn_refserver", "zrefmap.pk3"), "+set sv_allowDownload 0");
    ASSERT_NE(0, port) << server->Log();
    std::string clientBase = CLT_Base("clconn_refclient");
    Win_Engine client(clientBase, std::string(kEngineArgs) + kClientArgs + "+set cl_allowDownload 1 +set net_port " +
                                      std::to_string(TC_FreePort()) + " +connect 127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(client.WaitForLog("Need paks: ", CLT_Scaled(30000))) << client.Log();
    ASSERT_TRUE(client.WaitForLog("********************\nERROR: ", CLT_Scaled(10000))) << client.Log();
    std::string log = client.Log();
    EXPECT_NE(std::string::npos, log.find("zrefmap.pk3", log.find("********************\nERROR: "))) << log;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((clientBase + "\\basev3\\zrefmap.pk3.tmp").c_str()));
    ASSERT_TRUE(CLT_Type(client, "quit"));
    EXPECT_EQ(0, client.Wait(CLT_Scaled(20000)));
}

// The "cgame: snap" lines of a log for snapshots first to last, and the "cgame: command" lines
// after them numbered above lastCommand (a demo's game state starts after the earlier ones).
static std::string CLT_SnapLines(const std::string &log, int first, int last, int lastCommand) {
    std::string out;
    bool on = false;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) break;
        std::string line = log.substr(at, end + 1 - at);
        at = end + 1;
        int n;
        if (sscanf(line.c_str(), "cgame: snap %d", &n) == 1) {
            on = n >= first && n <= last;
            if (on) out += line;
        } else if (on && sscanf(line.c_str(), "cgame: command %d", &n) == 1 && n > lastCommand) {
            out += line;
        }
    }
    return out;
}

// The numbers of the first and last "cgame: snap" lines of a log, -1 without one; the number of
// its last "cgame: command" line, 0 without one.
static void CLT_SnapRange(const std::string &log, int *first, int *last, int *lastCommand) {
    *first = *last = -1;
    *lastCommand = 0;
    const std::string snapKey = "cgame: snap ", commandKey = "cgame: command ";
    for (size_t at = log.find("cgame: "); at != std::string::npos; at = log.find("cgame: ", at + 1)) {
        int n;
        if (!log.compare(at, snapKey.size(), snapKey) && sscanf(log.c_str() + at + snapKey.size(), "%d", &n) == 1) {
            if (*first < 0) *first = n;
            *last = n;
        } else if (!log.compare(at, commandKey.size(), commandKey)) {
            sscanf(log.c_str() + at + commandKey.size(), "%d", lastCommand);
        }
    }
}

TEST_F(ClientConnectTest, RecordedDemoPlaysBackToTheSameClientGameLog) {
    std::string base = CLT_Base("clconn_demo");
    Win_Engine client(base, std::string(kEngineArgs) + kClientArgs + "+set net_port " + std::to_string(TC_FreePort()) +
                                " +set sv_pure 0 +set g_frames 0 +set g_synchronousClients 1 +map " GM_MAP_NAME);
    ASSERT_TRUE(client.WaitForLog("cgame: draw", CLT_Scaled(30000))) << client.Log();
    // the first draws may come before the level is entered: "record" waits for the active state
    bool recording = false;
    for (int i = 0; i < 20 && !recording; i++) {
        ASSERT_TRUE(CLT_Type(client, "record e2elive"));
        recording = client.WaitForLog("recording to demos/e2elive.dm_68.", CLT_Scaled(500));
    }
    ASSERT_TRUE(recording) << client.Log();
    size_t mark = client.Log().size();
    Sleep(CLT_Scaled(1500));
    ASSERT_TRUE(CLT_Type(client, "stoprecord"));
    ASSERT_TRUE(client.WaitForLog("Stopped demo.", CLT_Scaled(5000))) << client.Log();
    std::string live = client.Log();

    std::string file = Win_ReadFile(base + "\\basev3\\demos\\e2elive.dm_68");
    ASSERT_GT(file.size(), 16u);
    EXPECT_EQ(std::string(8, '\xff'), file.substr(file.size() - 8)) << "the -1/-1 end record";

    ASSERT_TRUE(CLT_Type(client, "set nextdemo \"echo e2e_demo_done\""));
    size_t playMark = client.Log().size();
    ASSERT_TRUE(CLT_Type(client, "demo e2elive"));
    ASSERT_TRUE(client.WaitForLog("e2e_demo_done", CLT_Scaled(20000))) << client.Log().substr(playMark);
    // the live game goes on drawing until the command runs: playback begins where the file is found
    std::string played = client.Log().substr(playMark);
    size_t found = played.find("Demo file: demos/e2elive.dm_68");
    ASSERT_NE(std::string::npos, found) << played;
    played = played.substr(found);

    int first, last, lastCommand;
    CLT_SnapRange(played, &first, &last, &lastCommand);
    ASSERT_GT(first, 0) << played;
    EXPECT_GT(last, first + 5) << "about 20 snapshots a second for 1.5 s";
    // the commands handed over before the recording are not in it
    int liveFirst, liveLast, liveCommand;
    CLT_SnapRange(live.substr(0, mark), &liveFirst, &liveLast, &liveCommand);
    EXPECT_EQ(CLT_SnapLines(live, first, last, liveCommand), CLT_SnapLines(played, first, last, liveCommand)) << played;

    ASSERT_TRUE(CLT_Type(client, "quit"));
    EXPECT_EQ(0, client.Wait(CLT_Scaled(20000)));
}

TEST_F(ClientConnectTest, TimeDemoReportsItsFramesAndACutDemoGoesOn) {
    MSG_InitHuffman();
    std::string base = CLT_Base("clconn_timedemo");
    CreateDirectoryA((base + "\\basev3\\demos").c_str(), NULL);
    Win_WriteFile(base + "\\basev3\\demos\\gen.dm_68", CLT_GeneratedDemo(500, 8, GM_MAP_NAME));
    std::string cut = CLT_GeneratedDemo(100, 8, GM_MAP_NAME, true);
    Win_WriteFile(base + "\\basev3\\demos\\gencut.dm_68", cut.substr(0, cut.size() - 20));
    // the cut one first; the next demo it goes on to is the time demo
    Win_Engine client(base, std::string(kEngineArgs) + kClientArgs + "+set net_port " + std::to_string(TC_FreePort()) +
                                " +timedemo 1 +set nextdemo \"demo gen\" +demo gencut");
    ASSERT_TRUE(client.WaitForLog("Demo file was truncated.", CLT_Scaled(30000))) << client.Log();
    ASSERT_TRUE(client.WaitForLog("500 frames, ", CLT_Scaled(30000))) << client.Log();
    std::string log = client.Log();
    size_t at = log.find("500 frames, ");
    double seconds = 0, fps = 0;
    ASSERT_EQ(2, sscanf(log.c_str() + at, "500 frames, %lf seconds: %lf fps", &seconds, &fps)) << log.substr(at);
    // the seconds show one decimal, the rate is worked out from the milliseconds
    EXPECT_GT(seconds, 0.0);
    EXPECT_NEAR(500 / fps, seconds, 0.051);
    EXPECT_LT(log.find("Demo file was truncated."), at);
    EXPECT_NE(std::string::npos, log.find("cgame: snap 400 ")) << "the module saw the demo's snapshots";
    ASSERT_TRUE(CLT_Type(client, "quit"));
    EXPECT_EQ(0, client.Wait(CLT_Scaled(20000)));
}
