// Demos against the fake server: a recording starts with the client's own game state, waits for a
// snapshot complete in itself and ends with the -1/-1 record; played back, the client-game module
// logs the same snapshots and commands as it did live. File names, protocols, time demos, and
// records that are cut or lie about their length.
#include "tests/client/cl_demo_gen.h"
#include "tests/client/cl_fixture.h"

#include <algorithm>

class ClDemoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CLT_Boot("cl_demo"); }
    void SetUp() override {
        CL_Disconnect(false);
        Cvar_Set("cl_allowDownload", "0");
        Cvar_Set("timedemo", "0");
        Cvar_Set("nextdemo", "");
        Cvar_Set("cl_autoRecordDemo", "0");
        Sys_NetStubTakePackets();
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        Cmd_ExecuteString("stoprecord");
        CL_Disconnect(false);
    }

    static void Frame(int msec) {
        Sys_StubAdvanceClock(msec);
        com_frameTime += msec;
        CL_Frame(msec);
    }

    // A snapshot of message `from` on (0: complete in itself), with a server command before it.
    void Snap(int from, int serverTime, const std::vector<entityState_t> &ents, const std::vector<entityState_t> &fromEnts,
              const char *command = NULL) {
        CLT_Snapshot(&msg, data, sizeof(data), server.chan.outgoingSequence, from, serverTime, ents, fromEnts, 4, command,
                     command ? ++commandSequence : 0);
        Sys_NetStubTakePackets();  // what the client sent meanwhile is not the server's to deliver
        server.Deliver(&msg, clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)]);
    }

    // Connected to the fake server, its game state taken, the first snapshot drawn: active.
    void Live() {
        server.Connect();
        commandSequence = 2;
        CLT_Gamestate(&msg, data, sizeof(data),
                      {{CS_SERVERINFO, "\\mapname\\testmap"}, {CS_SYSTEMINFO, "\\sv_serverid\\555"}, {20, "twenty"}},
                      {CLT_Ent(0, 4), CLT_Ent(100, 8)}, commandSequence);
        server.Deliver(&msg);
        ASSERT_EQ(CONN_PRIMED, cls.state);
        Snap(0, 2000, {CLT_Ent(100, 8)}, {});
        Frame(16);
        Frame(16);
        ASSERT_EQ(CONN_ACTIVE, cls.state);
    }

    // The "cgame: snap" and "cgame: command" lines of a log from the snapshot numbered first on,
    // without the commands up to lastCommand (a demo's game state starts after them: played back,
    // the module is handed them empty).
    static std::string SnapLines(const std::string &log, int first, int lastCommand) {
        std::string out;
        size_t at = 0;
        bool on = false;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(at, end - at + 1);
            at = end + 1;
            int n;
            if (sscanf(line.c_str(), "cgame: snap %d", &n) == 1) on = n >= first;
            if (sscanf(line.c_str(), "cgame: command %d", &n) == 1 && n <= lastCommand) continue;
            if (on && (!line.compare(0, 12, "cgame: snap ") || !line.compare(0, 15, "cgame: command "))) out += line;
        }
        return out;
    }

    // The records of a demo file: (sequence, length) pairs.
    static std::vector<std::pair<int, int>> Records(const std::string &file) {
        std::vector<std::pair<int, int>> out;
        for (size_t at = 0; at + 8 <= file.size();) {
            int32_t w[2];
            memcpy(w, file.data() + at, 8);
            out.push_back({w[0], w[1]});
            at += 8 + (w[1] > 0 ? w[1] : 0);
        }
        return out;
    }

    static std::string DemoPath(const std::string &name) { return Test_BootGameDir() + "/demos/" + name; }

    CLT_Server server;
    int commandSequence = 0;
    byte data[4 * MAX_MSGLEN];
    msg_t msg;
};

TEST_F(ClDemoTest, RecordingPlaysBackToTheSameClientGameLog) {
    Live();
    // a local address would warn about g_synchronousClients; this one is not local
    Cmd_ExecuteString("record clt_live");
    std::string out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find("recording to demos/clt_live.dm_68.\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("g_synchronousClients"));
    int gamestateSequence = clc.serverMessageSequence - 1;
    int recordedCommand = clc.serverCommandSequence;

    // a delta snapshot is not written while the recording waits; the next full one is, and all after it
    Snap(clc.serverMessageSequence, 2050, {CLT_Ent(100, 9)}, {CLT_Ent(100, 8)});
    Frame(50);
    int firstRecorded = server.chan.outgoingSequence;
    Snap(0, 2100, {CLT_Ent(100, 10), CLT_Ent(101, 1)}, {});
    Frame(50);
    Snap(firstRecorded, 2150, {CLT_Ent(100, 11), CLT_Ent(101, 2)}, {CLT_Ent(100, 10), CLT_Ent(101, 1)}, "print \"live one\n\"");
    Frame(50);
    Snap(firstRecorded + 1, 2200, {CLT_Ent(101, 3)}, {CLT_Ent(100, 11), CLT_Ent(101, 2)}, "cs 20 \"changed\"");
    Frame(50);
    Frame(50);
    std::string live = SnapLines(Sys_StubTakeOutput(), firstRecorded, recordedCommand);
    EXPECT_NE(std::string::npos, live.find("cgame: command 4 1\n")) << live;
    Cmd_ExecuteString("stoprecord");
    EXPECT_EQ("Stopped demo.\n", Sys_StubTakeOutput());

    std::string file = Test_ReadFile(DemoPath("clt_live.dm_68"));
    std::vector<std::pair<int, int>> records = Records(file);
    ASSERT_EQ(5u, records.size());
    EXPECT_EQ(gamestateSequence, records[0].first);
    for (int i = 1; i < 4; i++) EXPECT_EQ(firstRecorded + i - 1, records[i].first);
    EXPECT_EQ(std::make_pair(-1, -1), records[4]);

    // played back: the game state as the client had it (entity 0's baseline was never written),
    // and the same snapshots and commands in the module's log, to the end and the next demo
    Cvar_Set("nextdemo", "set clt_nextdemo played");
    Cmd_ExecuteString("demo clt_live");
    EXPECT_TRUE(clc.demoplaying);
    EXPECT_EQ(CONN_PRIMED, cls.state);
    EXPECT_STREQ("twenty", cl.gameState.stringData + cl.gameState.stringOffsets[20]);
    EXPECT_EQ(3, clc.clientNum);
    EXPECT_EQ(77, clc.checksumFeed);
    EXPECT_EQ(8.0f, cl.entityBaselines[100].origin[0]);
    EXPECT_EQ(0.0f, cl.entityBaselines[0].origin[0]);
    for (int i = 0; i < 20 && cls.state != CONN_DISCONNECTED; i++) Frame(50);
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);
    std::string played = Sys_StubTakeOutput();
    EXPECT_EQ(live, SnapLines(played, firstRecorded, recordedCommand)) << played;
    EXPECT_STREQ("played", Cvar_VariableString("clt_nextdemo"));
    EXPECT_STREQ("", Cvar_VariableString("nextdemo"));
}

TEST_F(ClDemoTest, RecordCommandsAndNames) {
    Cmd_ExecuteString("record");
    EXPECT_EQ("You must be in a level to record.\n", Sys_StubTakeOutput());
    Cmd_ExecuteString("stoprecord");
    EXPECT_EQ("Not recording a demo.\n", Sys_StubTakeOutput());

    Live();
    Sys_StubTakeOutput();
    Cmd_ExecuteString("record a b");
    EXPECT_EQ("record <demoname>\n", Sys_StubTakeOutput());
    // the first free number
    for (int i = 0; i < 5; i++) Test_WriteFile(DemoPath("demo000" + std::to_string(i) + ".dm_68"), "x");
    Cmd_ExecuteString("record");
    EXPECT_EQ("recording to demos/demo0005.dm_68.\n", Sys_StubTakeOutput());
    EXPECT_TRUE(clc.demorecording);
    EXPECT_STREQ("demo0005", clc.demoName);
    Cmd_ExecuteString("record other");
    EXPECT_EQ("Already recording.\n", Sys_StubTakeOutput());
    Cmd_ExecuteString("stoprecord");
    Cmd_ExecuteString("stoprecord");
    EXPECT_EQ("Stopped demo.\nNot recording a demo.\n", Sys_StubTakeOutput());

    // a single-player recording is silent about a second "record"
    Cvar_Set("ui_recordSPDemo", "1");
    Cmd_ExecuteString("record sp");
    Cmd_ExecuteString("record sp2");
    EXPECT_EQ("recording to demos/sp.dm_68.\n", Sys_StubTakeOutput());
    EXPECT_TRUE(clc.spDemoRecording);
    Cvar_Set("ui_recordSPDemo", "0");
    // a disconnect ends it with its end record
    CL_Disconnect(false);
    EXPECT_FALSE(clc.demorecording);
    std::vector<std::pair<int, int>> records = Records(Test_ReadFile(DemoPath("sp.dm_68")));
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(std::make_pair(-1, -1), records[1]);
}

TEST_F(ClDemoTest, AutomaticRecordingNamesAreCutToSafeCharacters) {
    Live();
    // a server's map name may hold anything: what becomes the file name is cut
    V_strncpyz(cls.servername, "10.0.0.5:27960", sizeof(cls.servername));
    V_strncpyz(cl.mapname, "maps/my map;quit\".bsp", sizeof(cl.mapname));
    Cvar_Set("cl_autoRecordDemo", "1");
    Frame(16);
    std::string out = Sys_StubTakeOutput();
    size_t at = out.find("recording to demos/");
    ASSERT_NE(std::string::npos, at) << out;
    std::string name = out.substr(at + 19, out.find('\n', at) - at - 19);
    EXPECT_EQ(14u, name.find_first_not_of("0123456789")) << name;  // the time, then the server and the map
    EXPECT_EQ("-10.0.0.5.27960-mymapquit.dm_68.", name.substr(14)) << name;
    EXPECT_TRUE(clc.demorecording);
    // leaving the active state stops it
    cls.state = CONN_PRIMED;
    Frame(16);
    EXPECT_FALSE(clc.demorecording);
    Cvar_Set("cl_autoRecordDemo", "0");
}

TEST_F(ClDemoTest, PlaybackFindsItsFileByProtocol) {
    std::string demo = CLT_GeneratedDemo(3, 2, "testmap");
    Test_WriteFile(DemoPath("clt_proto.dm_67"), demo);
    Cmd_ExecuteString("demo clt_proto.dm_67");
    EXPECT_TRUE(clc.demoplaying);
    EXPECT_STREQ("clt_proto.dm_67", clc.demoName);
    EXPECT_EQ(std::string::npos, Sys_StubTakeOutput().find("Not found"));
    CL_Disconnect(false);

    Cmd_ExecuteString("demo clt_proto");
    EXPECT_TRUE(clc.demoplaying);
    std::string out = Sys_StubTakeOutput();
    EXPECT_LT(out.find("Not found: demos/clt_proto.dm_66\n"), out.find("Demo file: demos/clt_proto.dm_67\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("dm_68")) << out;
    CL_Disconnect(false);

    // the extension in any case; an unknown protocol searches as for a name without one
    std::string error = CLT_Error([] { Cmd_ExecuteString("demo clt_proto.DM_70"); });
    out = Sys_StubTakeOutput();
    size_t at = out.find("Protocol 70 not supported for demos\n");
    EXPECT_NE(std::string::npos, at) << out;
    EXPECT_LT(at, out.find("Not found: demos/clt_proto.dm_66\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Demo file: demos/clt_proto.dm_67\n")) << out;
    EXPECT_EQ("", error);
    EXPECT_STREQ("clt_proto", clc.demoName);
    CL_Disconnect(false);

    EXPECT_EQ("couldn't open demos/clt_none.dm_68", CLT_Error([] { Cmd_ExecuteString("demo clt_none"); }));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Not found: demos/clt_none.dm_68\n"));
    Cmd_ExecuteString("demo");
    EXPECT_EQ("playdemo <demoname>\n", Sys_StubTakeOutput());
}

TEST_F(ClDemoTest, TimeDemoShowsFiftyMillisecondsPerFrameAndReportsTheRate) {
    Test_WriteFile(DemoPath("clt_time.dm_68"), CLT_GeneratedDemo(500, 3, "testmap"));
    Cvar_Set("timedemo", "1");
    Cmd_ExecuteString("demo clt_time");
    Frame(5);  // the frame of the game state reads nothing
    Sys_StubTakeOutput();
    std::vector<int> times;
    for (int i = 0; i < 600 && cls.state != CONN_DISCONNECTED; i++) {
        // 500 frames in 2500 ms of the clock, whatever the frame times say
        Frame(i == 499 ? 10 : 5);
        if (cls.state == CONN_ACTIVE) times.push_back(cl.serverTime);
    }
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("500 frames, 2.5 seconds: 200.0 fps\n"));
    ASSERT_EQ(499u, times.size());
    for (size_t i = 0; i < times.size(); i++) EXPECT_EQ(CLT_DEMO_FIRST_TIME + 50 * (int)(i + 1), times[i]);
    Cvar_Set("timedemo", "0");
}

TEST_F(ClDemoTest, CutOrLyingRecordsEndPlayback) {
    std::string demo = CLT_GeneratedDemo(4, 1, "testmap");
    // cut in the middle of the last record: plays to there, then the next demo
    Test_WriteFile(DemoPath("clt_cut.dm_68"), demo.substr(0, demo.size() - 8 - 5));
    Cvar_Set("nextdemo", "set clt_after cut");
    Cmd_ExecuteString("demo clt_cut");
    for (int i = 0; i < 20 && cls.state != CONN_DISCONNECTED; i++) Frame(50);
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Demo file was truncated.\n"));
    EXPECT_STREQ("cut", Cvar_VariableString("clt_after"));

    // a length below -1 is never a read size: it ends the file as a cut one
    std::string bad = demo.substr(0, demo.size() - 8);
    CLT_DemoRecord(&bad, 99, -5, NULL);
    bad += std::string(64, 'z');
    Test_WriteFile(DemoPath("clt_neg.dm_68"), bad);
    Cmd_ExecuteString("demo clt_neg");
    for (int i = 0; i < 20 && cls.state != CONN_DISCONNECTED; i++) Frame(50);
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Demo file was truncated.\n"));

    // longer than a message: the game ends
    std::string big = demo.substr(0, demo.size() - 8);
    CLT_DemoRecord(&big, 99, MAX_MSGLEN + 1, NULL);
    Test_WriteFile(DemoPath("clt_big.dm_68"), big);
    Cmd_ExecuteString("demo clt_big");
    std::string error = CLT_Error([&] {
        for (int i = 0; i < 20 && cls.state != CONN_DISCONNECTED; i++) Frame(50);
    });
    EXPECT_EQ("CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN", error);

    // no bytes at all
    Test_WriteFile(DemoPath("clt_empty.dm_68"), "");
    Cmd_ExecuteString("demo clt_empty");
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);
}
