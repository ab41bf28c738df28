// The operator's commands run as console lines on a dedicated server: player lookups, kicks,
// status, the info prints, dumpuser and say against clients placed by hand, and the map commands
// and map_restart with the test game module's bytecode and map.
#include "tests/server/gamemod.h"
#include "tests/server/gamemod_bytecode.h"
#include "tests/server/gamemod_map.h"
#include "tests/server/sv_fixture.h"

#include <algorithm>
#include <set>

// Runs operator commands through Cmd_ExecuteString and judges each by the text it printed, the
// client slots in svs and the reliable commands queued for the clients. SVT_Run empties the
// captured output before it executes the line, so what it returns belongs to that command alone,
// and SVT_ModuleLines picks the game module's prints out of that text. OperatorTest places clients
// by hand in a server's slots, while MapTest builds on it and loads real levels with the module,
// setting the cvars they depend on. The server and the cvars are global state, so the fixtures
// shut the server down after each test and the cases set what they need anew.
static std::string SVT_Run(const std::string &line) {
    Sys_StubTakeOutput();
    Cmd_ExecuteString(line.c_str());
    return Sys_StubTakeOutput();
}

// The module's lines in output, without their prefix.
static std::vector<std::string> SVT_ModuleLines(const std::string &output) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
        // The prefix counts at the start of a line only and is 8 characters long: for "vagame:
        // begin 0" at 0, end is 15 and 15 - 0 - 8 leaves the 7 of "begin 0". Text after the last
        // newline is not returned.
        if (!output.compare(at, 8, "vagame: ")) lines.push_back(output.substr(at + 8, end - at - 8));
    }
    return lines;
}

class OperatorTest : public ::testing::Test {
protected:
    // GoogleTest runs this once for each suite, so MapTest, which inherits it, gets its own call
    // before its first test.
    static void SetUpTestSuite() {
        // "say" is a dedicated server's command
        Test_Boot("sv_ccmds", "// the operator commands' tests\n", NULL, "+set dedicated 1");
        ASSERT_TRUE(GM_WriteGame(Test_BootGameDir()));
    }
    void TearDown() override {
        SV_Shutdown("test");
        // What the shutdown prints is dropped here, so it does not wait in the capture for a later
        // reader.
        Sys_StubTakeOutput();
    }

    // Players of a server of 8 slots, 6 and 7 free: the host on the loopback, one named 3, one whose
    // name has colour codes, two bots.
    void Players() {
        SVT_Start(8);
        // A time other than 0 lets the kick test tell a dropped client, whose lastPacketTime
        // becomes svs.time, from an untouched one that keeps 0.
        svs.time = 5000;
        const struct {
            const char *name;
            netadrtype_t type;
        } players[] = {{"Host", NA_LOOPBACK}, {"3", NA_IP}, {"^1B^7ob", NA_IP}, {"Zed", NA_IP}, {"Botty", NA_BOT},
                       {"Rusty", NA_BOT}};
        for (int i = 0; i < 6; i++) {
            SVT_Client(i, CS_ACTIVE, players[i].type);
            // The userinfo supplies the name that kick and dumpuser look for, so it is set after
            // the slot has been filled.
            SV_SetUserinfo(i, va("\\name\\%s", players[i].name));
        }
    }
};

TEST_F(OperatorTest, EveryCommandIsRegistered) {
    // Static because the completion callback is a lambda without captures, which can reach no
    // local of the test; cleared since it would keep its names if the test were repeated in one
    // process.
    static std::set<std::string> names;
    names.clear();
    Cmd_CommandCompletion([](const char *s) { names.insert(s); });
    for (const char *name : {"map", "devmap", "spmap", "spdevmap", "map_restart", "killserver", "kick", "clientkick",
                             "status", "serverinfo", "systeminfo", "dumpuser", "say", "heartbeat", "sectorlist"})
        EXPECT_EQ(1u, names.count(name)) << name;
}

TEST_F(OperatorTest, KickFindsPlayersBySlotThenByName) {
    const struct {
        const char *line;
        int freed;                 // a slot emptied first, -1 none
        std::vector<int> kicked;   // the slots dropped
        const char *printed;       // a line of the output, "" for none
        bool hostRefused;
    } cases[] = {
        {"kick 3", -1, {3}, "", false},  // the slot, not the player named 3
        {"kick 3", 3, {1}, "", false},
        {"kick Bob", -1, {2}, "", false},  // the name without its colours
        {"kick bob", -1, {2}, "", false},
        {"kick ^1b^7OB", -1, {2}, "", false},
        {"kick botty", -1, {4}, "", false},
        {"kick all", -1, {1, 2, 3, 4, 5}, "", false},  // never the host
        {"kick ALLBOTS", -1, {4, 5}, "", false},
        {"kick Host", -1, {}, "", true},
        {"kick 0", -1, {}, "", true},
        {"kick nobody", -1, {}, "Player nobody is not on the server\n", false},
        {"kick 7", -1, {}, "Player 7 is not on the server\n", false},
        {"kick 99999999999", -1, {}, "Player 99999999999 is not on the server\n", false},
        {"kick", -1, {}, "Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n", false},
        {"kick Zed Bob", -1, {}, "Usage: kick <player name>\n", false},
        {"clientkick 2", -1, {2}, "", false},
        {"clientkick 0", -1, {}, "", true},
        {"clientkick Zed", -1, {}, "Bad slot number: Zed\n", false},
        {"clientkick -1", -1, {}, "Bad slot number: -1\n", false},
        {"clientkick 8", -1, {}, "Bad client slot: 8\n", false},
        {"clientkick 7", -1, {}, "Client 7 is not active\n", false},
        {"clientkick", -1, {}, "Usage: kicknum <client number>\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Players();
        // With slot 3 emptied, "kick 3" finds no client by number and falls back to names, which
        // drops slot 1, whose player is called 3.
        if (c.freed >= 0) svs.clients[c.freed].state = CS_FREE;
        std::string output = SVT_Run(c.line);
        // An empty string is found at position 0 of any output, so rows with "" pass here and are
        // judged by the slots alone.
        EXPECT_NE(std::string::npos, output.find(c.printed)) << output;
        for (int i = 0; i < 6; i++) {
            SCOPED_TRACE(i);
            bool kicked = std::find(c.kicked.begin(), c.kicked.end(), i) != c.kicked.end();
            // The emptied slot is neither active nor a zombie, so neither expectation below fits
            // it.
            if (i == c.freed) continue;
            EXPECT_EQ(kicked ? CS_ZOMBIE : CS_ACTIVE, svs.clients[i].state);
            EXPECT_EQ(kicked ? svs.time : 0, svs.clients[i].lastPacketTime);
            // The disconnect text is looked for on kicked clients that are not bots, and must be
            // the last command queued for them.
            if (kicked && svs.clients[i].netchan.remoteAddress.type != NA_BOT) {
                EXPECT_EQ("disconnect \"was kicked\"", SVT_Commands(&svs.clients[i]).back());
            }
        }
        // The refusal is sent to clients and not just printed on the console, so a bystander's
        // queue, Zed's in slot 3, is searched. The comparison works both ways: "kick all" passes
        // over the host and must leave no such message.
        std::vector<std::string> told = SVT_Commands(&svs.clients[3]);
        EXPECT_EQ(c.hostRefused, std::find(told.begin(), told.end(), "print \"Cannot kick host player\n\"") != told.end());
    }
}

TEST_F(OperatorTest, CommandsNeedARunningServer) {
    // No server may be left running, whichever test came before.
    SV_Shutdown("test");
    for (const char *line : {"kick Bob", "clientkick 1", "status", "dumpuser Bob", "say hello", "map_restart"}) {
        SCOPED_TRACE(line);
        // The whole output is compared, so a command that went on after the refusal and printed
        // more would fail.
        EXPECT_EQ("Server is not running.\n", SVT_Run(line));
    }
}

TEST_F(OperatorTest, StatusPrintsTheClientTable) {
    SVT_Start(6);
    Cvar_SetExt("mapname", "varooms", true);
    // The score column is read from the player states of the game module. No module is loaded
    // here, so zeroed arrays with one element for each of the 6 slots stand in for its memory.
    sharedEntity_t ents[6];
    playerState_t ps[6];
    memset(ents, 0, sizeof(ents));
    memset(ps, 0, sizeof(ps));
    SV_LocateGameData(ents, 6, sizeof(ents[0]), ps, sizeof(ps[0]));
    svs.time = 100000;

    client_t *host = SVT_Client(0, CS_ACTIVE, NA_LOOPBACK);
    SV_SetUserinfo(0, "\\name\\Host");
    // Beyond what the ping column can show: 12000 is printed as 9999.
    host->ping = 12000;
    // The lastmsg column is the age of the last packet, svs.time - lastPacketTime, here 50.
    host->lastPacketTime = svs.time - 50;
    host->rate = 25000;
    host->netchan.vport = 0;
    ps[0].persistant[0] = 7;

    // A client that is connected but not yet in the game shows CNCT where the ping would be.
    client_t *loading = SVT_Client(1, CS_CONNECTED);
    SV_SetUserinfo(1, "\\name\\^1Red^7Guy");
    netadr_t *a = &loading->netchan.remoteAddress;
    a->ip[0] = 10, a->ip[1] = 0, a->ip[2] = 0, a->ip[3] = 5;
    a->port = NET_PortFromHost(27960);
    loading->netchan.vport = 4242;
    loading->lastPacketTime = svs.time - 1234;
    loading->rate = 90000;
    ps[1].persistant[0] = -3;

    // It gets no userinfo, which covers a row with an empty name; a zombie is still listed, marked
    // ZMBI.
    client_t *zombie = SVT_Client(2, CS_ZOMBIE, NA_BOT);
    zombie->lastPacketTime = svs.time;
    zombie->netchan.vport = 0;

    // A primed client already shows its ping. Slots 3 and 5 stay free and get no row, so the table
    // goes from 2 to 4.
    client_t *playing = SVT_Client(4, CS_PRIMED);
    // The literal is split because b is a hexadecimal digit: joined, the escape would read on as
    // \x1fb.
    SV_SetUserinfo(4, "\\name\\Bo\x01\x1f" "b");  // characters below 32 leave the name
    playing->ping = 75;
    playing->lastPacketTime = svs.time;
    a = &playing->netchan.remoteAddress;
    a->ip[0] = 192, a->ip[1] = 168, a->ip[2] = 1, a->ip[3] = 20;
    a->port = NET_PortFromHost(27970);
    playing->netchan.vport = 17;

    // Names are padded to 16 characters with their colour codes counted but not the closing ^7:
    // "Host" takes 12 spaces, "^1Red^7Guy" has 10 characters and takes 6. Addresses are padded to
    // 22, so "loopback" takes 14.
    const std::string sp(30, ' ');
    std::string expected = "map: varooms\n"
                           "num score ping name            lastmsg address               vport rate\n"
                           "--- ----- ---- --------------- ------- --------------------- ----- -----\n";
    expected += "  0     7 9999 Host^7" + sp.substr(0, 12) + "     50 loopback" + sp.substr(0, 14) + "    0 25000\n";
    expected += "  1    -3 CNCT ^1Red^7Guy^7" + sp.substr(0, 6) + "   1234 10.0.0.5:27960" + sp.substr(0, 8) +
                " 4242 90000\n";
    expected += "  2     0 ZMBI ^7" + sp.substr(0, 16) + "      0 bot" + sp.substr(0, 19) + "    0     0\n";
    expected += "  4     0   75 Bob^7" + sp.substr(0, 13) + "      0 192.168.1.20:27970" + sp.substr(0, 4) + "   17     0\n";
    expected += "\n";
    EXPECT_EQ(expected, SVT_Run("status"));
}

TEST_F(OperatorTest, InfoPrintsListTheirCvars) {
    SVT_Start(2);
    Cvar_Get("sv_ccmdsServer", "shown", CVAR_SERVERINFO);
    Cvar_Get("sv_ccmdsSystem", "listed", CVAR_SYSTEMINFO);
    std::string output = SVT_Run("serverinfo");
    EXPECT_EQ(0u, output.find("Server info settings:\n")) << output;
    // The newline in front pins the name to the start of a line; names are padded to 20 columns,
    // here 14 characters and 6 spaces.
    EXPECT_NE(std::string::npos, output.find("\nsv_ccmdsServer      shown\n")) << output;
    EXPECT_EQ(std::string::npos, output.find("sv_ccmdsSystem")) << output;
    output = SVT_Run("systeminfo");
    EXPECT_EQ(0u, output.find("System info settings:\n")) << output;
    EXPECT_NE(std::string::npos, output.find("\nsv_ccmdsSystem      listed\n")) << output;
    EXPECT_EQ(std::string::npos, output.find("sv_ccmdsServer")) << output;
}

// The password a player sends for a private slot is its secret: the server reads its key in any
// case, and a remote console must not read it in any case either.
TEST_F(OperatorTest, DumpuserPrintsTheUserinfoWithThePasswordMasked) {
    const struct {
        const char *userinfo, *printed;
    } cases[] = {
        {"\\name\\Bob\\password\\secret\\rate\\25000",
         "name                Bob\npassword            ********\nrate                25000\n"},
        {"\\name\\Bob\\PassWord\\secret", "name                Bob\nPassWord            ********\n"},
        {"\\name\\Bob\\password\\\\rate\\1000", "name                Bob\npassword            \nrate                1000\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.userinfo);
        SVT_Start(4);
        SVT_Client(2, CS_ACTIVE);
        SV_SetUserinfo(2, c.userinfo);
        // The mask is 8 stars for the 6 letters of "secret", so it does not give the length away,
        // while an empty password prints as empty. The lookup by "bob" ignores case.
        EXPECT_EQ(std::string("userinfo\n--------\n") + c.printed, SVT_Run("dumpuser bob"));
        EXPECT_STREQ(c.userinfo, svs.clients[2].userinfo);  // the client's own is kept whole
    }
    // The server of the last case is still running, so these lines get past the check for one and
    // reach the argument count and the lookup.
    EXPECT_EQ("Usage: info <userid>\n", SVT_Run("dumpuser"));
    EXPECT_EQ("Usage: info <userid>\n", SVT_Run("dumpuser a b"));
    EXPECT_EQ("Player nobody is not on the server\n", SVT_Run("dumpuser nobody"));
}

TEST_F(OperatorTest, SayChatsToEveryClientAndHeartbeatIsDueAtOnce) {
    SVT_Start(4);
    SVT_Client(1, CS_ACTIVE);
    SVT_Client(3, CS_PRIMED);
    // The text is rebuilt from the command's arguments, so the three spaces arrive as one.
    SVT_Run("say hello   there");
    for (int slot : {1, 3}) EXPECT_EQ((std::vector<std::string>{"chat \"console: hello there\n\""}), SVT_Commands(&svs.clients[slot]));
    SVT_Run("say");
    // Still the one command from before: a bare say queues nothing.
    EXPECT_EQ(1, svs.clients[1].reliableSequence);

    svs.nextHeartbeatTime = 123456;
    SVT_Run("heartbeat");
    EXPECT_EQ(-9999999, svs.nextHeartbeatTime);
}

// == maps

class MapTest : public OperatorTest {
protected:
    // The values differ from what a plain map command leaves behind, gametype 2 against 0 and
    // cheats 1 against 0, so that its changes show. Cvar_SetExt with true sets sv_maxclients and
    // g_gametype at once, where false would leave a latched cvar waiting.
    void SetUp() override {
        Cvar_Set("vm_game", "1");
        Cvar_Set(gm_texts[GM_T_FRAMES_CVAR], "1000");  // the module asks for no restart or quit
        Cvar_Set(gm_texts[GM_T_BOT_CVAR], "1");        // each level's first init takes a bot
        Cvar_SetExt("sv_maxclients", "4", true);
        Cvar_SetExt("g_gametype", "2", true);
        Cvar_Set("g_doWarmup", "1");
        Cvar_Set("sv_cheats", "1");
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        // The server goes down first, so no running level sees the module's cvars return to their
        // defaults.
        OperatorTest::TearDown();
        Cvar_Set(gm_texts[GM_T_BOT_CVAR], gm_texts[GM_T_BOT_DEFAULT]);
        Cvar_Set(gm_texts[GM_T_FRAMES_CVAR], gm_texts[GM_T_FRAMES_DEFAULT]);
    }
    // The level a map command starts: its serverId differs from the last one's.
    static void NextFrame() { com_frameTime += 100; }
};

TEST_F(MapTest, MapCommandsSetTheRulesOfTheLevel) {
    const struct {
        const char *line;
        const char *cheats, *gametype, *warmup, *maxclients;
        bool botsStay;
    } cases[] = {
        {"map " GM_MAP_NAME, "0", "0", "1", "4", true},
        {"devmap " GM_MAP_NAME, "1", "0", "1", "4", false},
        {"spmap " GM_MAP_NAME, "0", "2", "0", "8", false},
        {"spdevmap " GM_MAP_NAME, "1", "2", "0", "8", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Each row starts from the same cvars, since the row before has changed them,
        // sv_maxclients to 8 for the single player commands.
        SetUp();
        NextFrame();
        std::string output = SVT_Run("map " GM_MAP_NAME);  // a level with its bot in slot 0
        ASSERT_EQ(SS_GAME, sv.state) << output;
        ASSERT_EQ(CS_ACTIVE, svs.clients[0].state);
        // The first map command has already set both to 0; without raising them again, the "map"
        // row would pass even if the command left them alone.
        Cvar_SetExt("g_gametype", "2", true);
        Cvar_Set("sv_cheats", "1");

        NextFrame();
        output = SVT_Run(c.line);
        ASSERT_EQ(SS_GAME, sv.state) << output;
        EXPECT_EQ(com_frameTime, sv.serverId);
        EXPECT_STREQ(c.cheats, Cvar_VariableString("sv_cheats"));
        EXPECT_STREQ(c.gametype, Cvar_VariableString("g_gametype"));
        EXPECT_STREQ(c.warmup, Cvar_VariableString("g_doWarmup"));
        EXPECT_STREQ(c.maxclients, Cvar_VariableString("sv_maxclients"));
        // Only plain map keeps the bot; the other three drop it, and slot 0 is still a zombie once
        // the new level runs.
        EXPECT_EQ(c.botsStay ? CS_ACTIVE : CS_ZOMBIE, svs.clients[0].state);
        SV_Shutdown("test");
    }
}

TEST_F(MapTest, AMissingMapLeavesTheGameRunning) {
    NextFrame();
    SVT_Run("map " GM_MAP_NAME);
    ASSERT_EQ(SS_GAME, sv.state);
    int serverId = sv.serverId;
    // With the clock moved on, a level spawned by mistake would show as a changed serverId.
    NextFrame();
    for (const char *line : {"map nosuch", "devmap nosuch", "spdevmap nosuch"}) {
        SCOPED_TRACE(line);
        std::string output = SVT_Run(line);
        EXPECT_NE(std::string::npos, output.find("Can't find map maps/nosuch.bsp\n")) << output;
        EXPECT_EQ(serverId, sv.serverId);
        EXPECT_EQ(SS_GAME, sv.state);
        // The map is looked for before any rule is changed: devmap would otherwise have set cheats
        // to 1, and spdevmap the gametype to 2 as well.
        EXPECT_STREQ("0", Cvar_VariableString("sv_cheats"));
        EXPECT_STREQ("0", Cvar_VariableString("g_gametype"));
    }
}

TEST_F(MapTest, MapRestartWaitsOrRestartsAtOnce) {
    NextFrame();
    SVT_Run("map " GM_MAP_NAME);
    ASSERT_EQ(SS_GAME, sv.state);
    client_t *human = SVT_Client(1, CS_ACTIVE);
    SV_SetUserinfo(1, "\\name\\Human");
    // Only connected, to show that a restart brings such a client into the game too.
    SVT_Client(2, CS_CONNECTED);
    char cs[MAX_INFO_STRING];

    // without warm-up the restart waits: 5 seconds, or the delay given
    Cvar_Set("g_doWarmup", "0");
    NextFrame();
    for (const char *line : {"map_restart", "map_restart 3"}) {
        SCOPED_TRACE(line);
        // A pending restart makes further ones do nothing, so the second line needs this cleared.
        sv.restartTime = 0;
        // "map_restart" has 11 characters, so line[11] is the terminating zero for the bare
        // command, giving 5000, and the space before the 3 otherwise, giving 3000.
        int at = sv.time + (line[11] ? 3000 : 5000);
        EXPECT_EQ("", SVT_Run(line));
        EXPECT_EQ(at, sv.restartTime);
        // Clients learn the moment of the restart from this configstring, which must hold the same
        // time as sv.restartTime.
        SV_GetConfigstring(CS_WARMUP, cs, sizeof(cs));
        EXPECT_EQ(std::to_string(at), cs);
        EXPECT_TRUE(SVT_ModuleLines(SVT_Run("map_restart 0")).empty());  // one is pending
        EXPECT_EQ(at, sv.restartTime);
    }
    sv.restartTime = 0;

    // at once: the module restarted in place, every client connected and begun again
    int serverId = sv.serverId, time = sv.time, svsTime = svs.time, bit = svs.snapFlagServerBit;
    // Marks the end of the commands queued so far, so that only those of the restart are read
    // below.
    int sequence = human->reliableSequence;
    std::vector<std::string> lines = SVT_ModuleLines(SVT_Run("map_restart 0"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("shutdown restart 1", lines[0]);
    EXPECT_EQ("init restart 1", lines[1]);
    std::vector<std::string> clients;
    for (const std::string &line : lines) {
        if (!line.compare(0, 8, "connect ") || !line.compare(0, 6, "begin ")) clients.push_back(line);
    }
    // Slots are handled in order, each connected and begun before the next. The last number of a
    // connect line is 1 for the bot in slot 0 and 0 for the others.
    EXPECT_EQ((std::vector<std::string>{"connect 0 0 1", "begin 0", "connect 1 0 0", "begin 1", "connect 2 0 0",
                                        "begin 2"}),
              clients);
    EXPECT_EQ(com_frameTime, sv.serverId);
    // The id from before the restart is kept beside the new one.
    EXPECT_EQ(serverId, sv.restartedServerId);
    EXPECT_EQ(std::to_string(com_frameTime), Cvar_VariableString("sv_serverid"));
    EXPECT_EQ(bit ^ SNAPFLAG_SERVERCOUNT, svs.snapFlagServerBit);
    // Both clocks move on by the same 400 milliseconds within the command itself.
    EXPECT_EQ(time + 400, sv.time);
    EXPECT_EQ(svsTime + 400, svs.time);
    EXPECT_EQ(SS_GAME, sv.state);
    EXPECT_FALSE(sv.restarting);
    for (int slot = 0; slot < 3; slot++) EXPECT_EQ(CS_ACTIVE, svs.clients[slot].state) << slot;
    std::vector<std::string> told = SVT_Commands(human, sequence);
    ASSERT_FALSE(told.empty());
    // The clients are told of the restart before anything else it queues for them.
    EXPECT_EQ("map_restart\n", told[0]);

    // a second one in the same frame does nothing
    EXPECT_TRUE(SVT_ModuleLines(SVT_Run("map_restart 0")).empty());
    EXPECT_EQ(time + 400, sv.time);

    // with warm-up the module counts down itself: any delay restarts at once
    Cvar_Set("g_doWarmup", "1");
    NextFrame();
    lines = SVT_ModuleLines(SVT_Run("map_restart 9"));
    ASSERT_LE(2u, lines.size());
    EXPECT_EQ("init restart 1", lines[1]);
    EXPECT_EQ(0, sv.restartTime);

    // a changed latched cvar needs a spawn
    Cvar_SetExt("sv_maxclients", "6", false);  // as the console sets it: latched
    NextFrame();
    std::string output = SVT_Run("map_restart 0");
    EXPECT_NE(std::string::npos, output.find("variable change -- restarting.\n")) << output;
    lines = SVT_ModuleLines(output);
    ASSERT_LE(2u, lines.size());
    // "restart 0" marks a full spawn instead of a restart in place, and it is the spawn that lets
    // the latched 6 take effect.
    EXPECT_EQ("init restart 0", lines[1]);
    EXPECT_EQ(6, sv_maxclients->integer);
    EXPECT_EQ(com_frameTime, sv.serverId);
}

TEST_F(MapTest, KillserverShutsTheServerDown) {
    NextFrame();
    SVT_Run("map " GM_MAP_NAME);
    ASSERT_EQ(SS_GAME, sv.state);
    std::string output = SVT_Run("killserver");
    // The reason given to the shutdown appears in its banner, which tells this one from the
    // fixture's "test".
    EXPECT_NE(std::string::npos, output.find("----- Server Shutdown (killserver) -----\n")) << output;
    EXPECT_EQ(0, com_sv_running->integer);
}
