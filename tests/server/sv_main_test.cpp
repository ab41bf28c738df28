// The server frame: game frames from real time at sv_fps and timescale, pings, timeouts, pause and
// the kill switch. The game module is a bytecode vmMain that answers every entry with 0.
#include "tests/server/sv_fixture.h"

// Drives a server of four slots through SV_Frame, SV_CalcPings and SV_CheckTimeouts and checks
// what they leave in sv, svs, the client slots and the cvars. SetUp hands the server the fixture's
// own ps and ents arrays, so what it writes for slot i can be read back from ps[i]. The cvars set
// there are a baseline, and a test overrides those it varies before calling into the server.
// Clients are put into slots with SVT_Client, without a handshake.
class ServerFrameTest : public ::testing::Test {
protected:
    playerState_t ps[4];
    sharedEntity_t ents[4];

    void SetUp() override {
        SVT_Start(4);
        vmAsm_t a;
        int vmMain = Asm_NewLabel(&a);
        Asm_Proc(&a, vmMain, "vmMain", 16);
        Asm_Const(&a, 0);
        Asm_Return(&a);
        Asm_EndProc(&a);
        Asm_Bss(&a, 1024);
        gvm = VMT_Load("svframe", &a);
        ASSERT_TRUE(gvm != NULL);
        memset(ps, 0, sizeof(ps));
        memset(ents, 0, sizeof(ents));
        SV_LocateGameData(ents, 4, sizeof(ents[0]), ps, sizeof(ps[0]));
        sv.state = SS_GAME;
        Cvar_Set("sv_fps", "20");
        Cvar_Set("timescale", "1");
        Cvar_Set("cl_paused", "0");
        Cvar_Set("sv_timeout", "200");
        Cvar_Set("sv_zombietime", "2");
    }
    void TearDown() override { SV_Shutdown("test"); }
};

TEST_F(ServerFrameTest, RealTimeBecomesWholeGameFrames) {
    // At sv_fps 20 a game frame is 50 ms, so 120 ms runs two and leaves 20. Two calls of 30 ms
    // show the remainder carried over: 60 ms gives one frame and 10 left. At 3 the length 1000 / 3
    // is cut to 333, and 700 - 666 leaves 34.
    struct {
        const char *fps, *timescale;
        std::vector<int> msecs;
        int levelTime, residual;
        const char *fpsAfter, *timescaleAfter;
    } cases[] = {
        {"20", "1", {120}, 100, 20, "20", "1"},
        {"20", "1", {30, 30}, 50, 10, "20", "1"},
        {"0", "1", {100}, 100, 0, "10", "1"},
        {"3", "1", {700}, 666, 34, "3", "1"},
        {"20", "0.5", {60}, 50, 10, "20", "0.5"},
        {"20", "0.0001", {5}, 5, 0, "20", "0.020000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fps) + " " + c.timescale);
        sv.time = 0;
        sv.timeResidual = 0;
        svs.time = 1000;
        Cvar_Set("sv_fps", c.fps);
        Cvar_Set("timescale", c.timescale);
        for (int msec : c.msecs) SV_Frame(msec);
        EXPECT_EQ(c.levelTime, sv.time);
        EXPECT_EQ(1000 + c.levelTime, svs.time);  // both clocks move together
        EXPECT_EQ(c.residual, sv.timeResidual);
        EXPECT_STREQ(c.fpsAfter, Cvar_VariableString("sv_fps"));
        EXPECT_STREQ(c.timescaleAfter, Cvar_VariableString("timescale"));
    }
}

TEST_F(ServerFrameTest, PingsAverageAcknowledgedFrames) {
    client_t *human = SVT_Client(0, CS_ACTIVE);
    human->gentity = &ents[0];
    // A frame's ping is its acknowledgement minus its sending time: 50 and 101 ms here, and the
    // average 151 / 2 is cut to 75.
    human->frames[3].messageSent = 100;
    human->frames[3].messageAcked = 150;
    human->frames[9].messageSent = 200;
    human->frames[9].messageAcked = 301;
    human->frames[10].messageSent = 400;
    human->frames[10].messageAcked = -1;  // not acknowledged: left out

    client_t *bot = SVT_Client(1, CS_ACTIVE, NA_BOT);
    bot->gentity = &ents[1];
    ents[1].r.svFlags = SVF_BOT;
    SVT_Client(2, CS_CONNECTED);

    client_t *slow = SVT_Client(3, CS_ACTIVE);
    slow->gentity = &ents[3];
    // 12001 - 1 is 12000 ms, which is held to 999.
    slow->frames[0].messageSent = 1;
    slow->frames[0].messageAcked = 12001;

    SV_CalcPings();
    EXPECT_EQ(75, human->ping);
    EXPECT_EQ(75, ps[0].ping);
    EXPECT_EQ(0, bot->ping);
    EXPECT_EQ(999, svs.clients[2].ping);
    EXPECT_EQ(999, slow->ping);
    EXPECT_EQ(999, ps[3].ping);
}

TEST_F(ServerFrameTest, SilentClientsTimeOutAtTheSixthCheck) {
    Cvar_Set("sv_timeout", "1");
    svs.time = 100000;
    client_t *silent = SVT_Client(0, CS_CONNECTED);
    // One millisecond past the limit of one second. The zombie is as little past its two seconds,
    // yet is freed within the five checks that leave this client connected.
    silent->lastPacketTime = svs.time - 1001;
    client_t *zombie = SVT_Client(1, CS_ZOMBIE);
    zombie->lastPacketTime = svs.time - 2001;
    client_t *future = SVT_Client(2, CS_ACTIVE);
    future->lastPacketTime = svs.time + 5000;  // from before a level change

    for (int i = 0; i < 5; i++) SV_CheckTimeouts();
    EXPECT_EQ(CS_CONNECTED, silent->state);
    EXPECT_EQ(5, silent->timeoutCount);
    EXPECT_EQ(CS_FREE, zombie->state);
    EXPECT_EQ(svs.time, future->lastPacketTime);
    EXPECT_EQ(CS_ACTIVE, future->state);

    SV_CheckTimeouts();
    EXPECT_EQ(CS_FREE, silent->state);  // no zombie period
}

TEST_F(ServerFrameTest, OneHumanPausesAndASecondEndsThePause) {
    SVT_Client(0, CS_ACTIVE);
    SVT_Client(1, CS_ACTIVE, NA_BOT);  // bots never count
    Cvar_Set("cl_paused", "1");
    SV_Frame(500);
    EXPECT_EQ(0, sv.time);
    EXPECT_EQ(1, Cvar_VariableIntegerValue("sv_paused"));

    // A client that is merely connected already counts as the second human. cl_paused is still 1,
    // and the 500 ms of the paused frame are not made up: the clock shows this frame's 100 alone.
    SVT_Client(2, CS_CONNECTED);
    SV_Frame(100);
    EXPECT_EQ(100, sv.time);
    EXPECT_EQ(0, Cvar_VariableIntegerValue("sv_paused"));
}

TEST_F(ServerFrameTest, KillServerShutsTheServerDown) {
    Cvar_Set("sv_killserver", "1");
    SV_Frame(50);
    EXPECT_EQ(0, com_sv_running->integer);
    EXPECT_EQ(0, Cvar_VariableIntegerValue("sv_killserver"));
}
