// The server-message parser against a fake server built from the engine's own message code: game
// states and their limits, snapshots delta-coded against older and dropped frames, entity list
// merges, reliable server commands with split configstrings, the system info, and every bad
// message dropping the connection with its message.
#include "tests/client/cl_fixture.h"

// Builds server messages with the engine's writers, feeds them to the client's parser and checks
// the session globals cl, clc and cls afterwards. The engine is booted once for the whole suite,
// so those globals, the cvars and the captured console output carry over between tests, and SetUp
// has to reconnect and empty the output. A typical step fills msg over data, passes it to
// CLT_Server::Parse with its message number, then reads the state. Code expected to fail runs
// inside CLT_Error, which yields the drop message, or an empty string when nothing went wrong. A
// drop leaves the client disconnected, so server.Connect() comes before the next case.
class ClParseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CLT_Boot("cl_parse"); }
    void SetUp() override {
        server.Connect();
        Cvar_Set("cl_shownet", "0");
        Cvar_Set("cl_allowDownload", "0");
        Sys_StubTakeOutput();
    }

    // commandSequence is the reliable command number the game state starts from; after parsing it
    // is found in clc.serverCommandSequence.
    void Gamestate(msg_t *msg, byte *data, int size, const std::map<int, std::string> &cs,
                   const std::vector<entityState_t> &baselines = {}, int commandSequence = 0) {
        CLT_Gamestate(msg, data, size, cs, baselines, commandSequence);
    }
    // A from of 0 stands for a complete snapshot, given with an empty fromEnts. Otherwise fromEnts
    // must list the entities of message from, because the delta is written against them.
    static void Snapshot(msg_t *msg, byte *data, int size, int sequence, int from, int serverTime,
                         const std::vector<entityState_t> &ents, const std::vector<entityState_t> &fromEnts,
                         int areaBytes = 4) {
        CLT_Snapshot(msg, data, size, sequence, from, serverTime, ents, fromEnts, areaBytes);
    }

    // parseEntities is a ring shared by all snapshots, and parseEntitiesNum is masked only when
    // indexing, so a list may wrap past the end of the array. Reading it unmasked would run out of
    // bounds.
    static std::vector<int> SnapNumbers(const clSnap_t &s) {
        std::vector<int> out;
        for (int i = 0; i < s.numEntities; i++) {
            out.push_back(cl.parseEntities[(s.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)].number);
        }
        return out;
    }

    CLT_Server server;
    byte data[4 * MAX_MSGLEN];  // a full game state in the fixture's plain coding may pass one message
    msg_t msg;
};

TEST_F(ClParseTest, GamestateFillsTheSessionAndLoadsTheClientGame) {
    Gamestate(&msg, data, sizeof(data),
              {{CS_SERVERINFO, "\\mapname\\testmap\\sv_hostname\\fake"}, {CS_SYSTEMINFO, "\\sv_serverid\\555"},
               {20, "twenty"}},
              {CLT_Ent(100, 8)}, 12);
    CLT_Server::Parse(&msg, 1);
    EXPECT_EQ(CONN_PRIMED, cls.state);
    EXPECT_EQ(3, clc.clientNum);
    EXPECT_EQ(77, clc.checksumFeed);
    EXPECT_EQ(12, clc.serverCommandSequence);
    EXPECT_EQ(555, cl.serverId);
    EXPECT_STREQ("twenty", cl.gameState.stringData + cl.gameState.stringOffsets[20]);
    // Offset 0 is the leading empty string, so a configstring that was not sent reads as ""
    // instead of needing a check.
    EXPECT_EQ(0, cl.gameState.stringOffsets[21]);
    EXPECT_EQ(8.0f, cl.entityBaselines[100].origin[0]);
    EXPECT_STREQ("maps/testmap.bsp", cl.mapname);
    EXPECT_NE(nullptr, cgvm);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("cgame: init 1 0 3\n"));
    EXPECT_EQ(1, CLT_Rec().endRegistrations);
}

TEST_F(ClParseTest, GamestateLimits) {
    // the strings fill exactly MAX_GAMESTATE_CHARS with the leading empty string: 1 + 15 of 1000
    // (999 characters and a zero) and one of 999 (998 and a zero)
    std::map<int, std::string> cs;
    for (int i = 0; i < 15; i++) cs[10 + i] = std::string(999, 'a' + i);
    cs[40] = std::string(998, 'z');
    Gamestate(&msg, data, sizeof(data), cs);
    EXPECT_EQ("", CLT_Error([&] { CLT_Server::Parse(&msg, 1); }));
    // 1 + 15 * 1000 + 999 = 16000 characters: a full buffer is still accepted.
    EXPECT_EQ(MAX_GAMESTATE_CHARS, cl.gameState.dataCount);

    server.Connect();
    // One more character makes 16001, the smallest overflow.
    cs[40] += "z";
    Gamestate(&msg, data, sizeof(data), cs);
    EXPECT_EQ("MAX_GAMESTATE_CHARS exceeded", CLT_Error([&] { CLT_Server::Parse(&msg, 1); }));
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);

    server.Connect();
    // Valid indices end at MAX_CONFIGSTRINGS - 1, so this is the first one out of range.
    Gamestate(&msg, data, sizeof(data), {{MAX_CONFIGSTRINGS, "x"}});
    EXPECT_EQ("configstring > MAX_CONFIGSTRINGS", CLT_Error([&] { CLT_Server::Parse(&msg, 1); }));

    server.Connect();
    CLT_Server::Begin(&msg, data, sizeof(data), 0);
    MSG_WriteByte(&msg, svc_gamestate);
    MSG_WriteLong(&msg, 0);
    // Inside a game state the parser expects configstrings, baselines or the end; a command that
    // is valid elsewhere must still be refused here.
    MSG_WriteByte(&msg, svc_snapshot);
    EXPECT_EQ("CL_ParseGamestate: bad command byte", CLT_Error([&] { CLT_Server::Parse(&msg, 1); }));

    // cut inside the list of configstrings
    server.Connect();
    Gamestate(&msg, data, sizeof(data), {{30, std::string(200, 'q')}});
    // The buffer still holds the rest of the string, so only the check against cursize can notice
    // the cut.
    msg.cursize = 40;
    EXPECT_EQ("CL_ParseServerMessage: read past end of server message", CLT_Error([&] { CLT_Server::Parse(&msg, 1); }));
}

TEST_F(ClParseTest, AcknowledgementAndServerCommands) {
    clc.reliableSequence = 150;
    clc.reliableAcknowledge = 140;
    // 145 lies between the old acknowledgement, 140, and the newest command, 150, so it is taken
    // as it is.
    CLT_Server::Begin(&msg, data, sizeof(data), 145);
    MSG_WriteByte(&msg, svc_end);
    CLT_Server::Parse(&msg, 1);
    EXPECT_EQ(145, clc.reliableAcknowledge);

    // 100 below is raised to the newest; above the newest too (never sent, never acknowledged)
    for (int ack : {50, 151}) {
        // Put back on each pass, or the 150 left by the first would let the second succeed without
        // doing anything.
        clc.reliableAcknowledge = 140;
        CLT_Server::Begin(&msg, data, sizeof(data), ack);
        MSG_WriteByte(&msg, svc_end);
        CLT_Server::Parse(&msg, 1);
        EXPECT_EQ(150, clc.reliableAcknowledge) << ack;
    }

    clc.serverCommandSequence = 4;
    CLT_Server::Begin(&msg, data, sizeof(data), 150);
    // With 4 as the newest command, 4 and 3 are old and dropped. The first 7 is stored and becomes
    // the newest, which makes the second 7 a repeat that must not overwrite it. Nothing fills the
    // gap, so slot 5 stays empty.
    const std::pair<int, const char *> sent[] = {{4, "repeat"}, {3, "older"}, {7, "jump"}, {7, "again"}};
    for (const auto &c : sent) {
        MSG_WriteByte(&msg, svc_serverCommand);
        MSG_WriteLong(&msg, c.first);
        MSG_WriteString(&msg, c.second);
    }
    MSG_WriteByte(&msg, svc_end);
    CLT_Server::Parse(&msg, 2);
    EXPECT_EQ(7, clc.serverCommandSequence);
    EXPECT_STREQ("jump", clc.serverCommands[7]);
    EXPECT_STREQ("", clc.serverCommands[5]);
    EXPECT_STRNE("repeat", clc.serverCommands[4]);
}

TEST_F(ClParseTest, SnapshotsMergeEntityListsAndRefuseBadBases) {
    // Entity 5 is missing from the first snapshot, so when it enters in the second its delta
    // starts from this baseline, not from an older frame.
    cl.entityBaselines[5] = CLT_Ent(5, 50);
    std::vector<entityState_t> first = {CLT_Ent(3, 30), CLT_Ent(7, 70), CLT_Ent(9, 90)};
    Snapshot(&msg, data, sizeof(data), 10, 0, 1000, first, {});
    CLT_Server::Parse(&msg, 10);
    ASSERT_TRUE(cl.snap.valid);
    // -1 marks a snapshot that depends on no earlier one.
    EXPECT_EQ(-1, cl.snap.deltaNum);
    EXPECT_EQ((std::vector<int>{3, 7, 9}), SnapNumbers(cl.snap));
    EXPECT_EQ(1, cl.newSnapshots);

    // 5 from its baseline, 7 changed, 3 and 9 carried over
    std::vector<entityState_t> second = {CLT_Ent(3, 30), CLT_Ent(5, 55), CLT_Ent(7, 71), CLT_Ent(9, 90)};
    Snapshot(&msg, data, sizeof(data), 11, 10, 1050, second, first);
    CLT_Server::Parse(&msg, 11);
    ASSERT_EQ(11, cl.snap.messageNum);
    EXPECT_EQ(10, cl.snap.deltaNum);
    EXPECT_EQ((std::vector<int>{3, 5, 7, 9}), SnapNumbers(cl.snap));
    // 5 is second in the merged list 3, 5, 7, 9, hence the + 1.
    const entityState_t *five = &cl.parseEntities[(cl.snap.parseEntitiesNum + 1) & (MAX_PARSE_ENTITIES - 1)];
    EXPECT_EQ(55.0f, five->origin[0]);

    // a delta that removes 7
    std::vector<entityState_t> third = {CLT_Ent(3, 30), CLT_Ent(5, 55), CLT_Ent(9, 90)};
    Snapshot(&msg, data, sizeof(data), 12, 11, 1100, third, second);
    CLT_Server::Parse(&msg, 12);
    EXPECT_EQ((std::vector<int>{3, 5, 9}), SnapNumbers(cl.snap));

    // message 20 delta-coded from 12: the dropped messages between lose their entries
    Snapshot(&msg, data, sizeof(data), 20, 12, 1500, third, third);
    CLT_Server::Parse(&msg, 20);
    EXPECT_EQ(20, cl.snap.messageNum);
    // Messages 13 to 19 never arrived. Their ring entries are marked invalid so that a later delta
    // cannot use stale contents, while the base, 12, stays usable.
    EXPECT_EQ(0, cl.snapshots[13 & PACKET_MASK].valid);
    EXPECT_EQ(1, cl.snapshots[12 & PACKET_MASK].valid);

    // a full snapshot in message 44, then one delta-coded from 40 back (12): the ring entry it
    // shares with message 44 holds that one
    Snapshot(&msg, data, sizeof(data), 44, 0, 1800, third, {});
    CLT_Server::Parse(&msg, 44);
    ASSERT_EQ(44, cl.snap.messageNum);
    Sys_StubTakeOutput();
    // 12 and 44 share an entry, since 44 - 32 = 12. The entry's message number no longer matches
    // the base asked for, so the snapshot is read but discarded and cl.snap stays at 44.
    Snapshot(&msg, data, sizeof(data), 52, 12, 2000, third, third);
    CLT_Server::Parse(&msg, 52);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Delta frame too old.\n"));
    EXPECT_EQ(44, cl.snap.messageNum);
    // from an entry that message 44 emptied
    Snapshot(&msg, data, sizeof(data), 53, 45, 2000, third, third);
    CLT_Server::Parse(&msg, 53);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Delta from invalid frame (not supposed to happen!).\n"));
    EXPECT_EQ(44, cl.snap.messageNum);

    // the client game gets the newest one, and not one 32 behind
    static snapshot_t snap;
    EXPECT_TRUE(CL_GetSnapshot(44, &snap));
    EXPECT_EQ(3, snap.numEntities);
    EXPECT_EQ(1800, snap.serverTime);
    // A snapshot that has left the ring is an ordinary miss and returns false, whereas asking for
    // one newer than the newest is an error that drops the connection.
    EXPECT_FALSE(CL_GetSnapshot(44 - PACKET_BACKUP, &snap));
    EXPECT_EQ("CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum", CLT_Error([&] { CL_GetSnapshot(45, &snap); }));
}

TEST_F(ClParseTest, BadMessagesDropTheConnection) {
    // The areamask's length comes from the message itself, so an oversized one has to be refused.
    Snapshot(&msg, data, sizeof(data), 5, 0, 100, {}, {}, 33);
    EXPECT_EQ("CL_ParseSnapshot: Invalid size 33 for areamask.", CLT_Error([&] { CLT_Server::Parse(&msg, 5); }));
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);

    server.Connect();
    // The BAD CMD line is looked for with cl_shownet at 2; it goes back to 0 afterwards to keep
    // later parses quiet.
    Cvar_Set("cl_shownet", "2");
    Sys_StubTakeOutput();
    CLT_Server::Begin(&msg, data, sizeof(data), 0);
    MSG_WriteByte(&msg, 200);
    EXPECT_EQ("CL_ParseServerMessage: Illegible server message\n", CLT_Error([&] { CLT_Server::Parse(&msg, 5); }));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("BAD CMD 200\n"));
    Cvar_Set("cl_shownet", "0");

    // a message without its end, and a snapshot cut inside its entities
    server.Connect();
    CLT_Server::Begin(&msg, data, sizeof(data), 0);
    MSG_WriteByte(&msg, svc_nop);
    // Here and below any error will do; its text is not checked.
    EXPECT_NE("", CLT_Error([&] { CLT_Server::Parse(&msg, 5); }));
    server.Connect();
    Snapshot(&msg, data, sizeof(data), 5, 0, 100, {CLT_Ent(3, 1), CLT_Ent(4, 2), CLT_Ent(6, 3)}, {});
    msg.cursize -= 8;
    EXPECT_NE("", CLT_Error([&] { CLT_Server::Parse(&msg, 5); }));
    EXPECT_EQ(CONN_DISCONNECTED, cls.state);
}

TEST_F(ClParseTest, SplitConfigstringsAndServerCommands) {
    Gamestate(&msg, data, sizeof(data), {{CS_SERVERINFO, "\\mapname\\m"}, {5, "old"}});
    CLT_Server::Parse(&msg, 1);
    ASSERT_EQ(CONN_PRIMED, cls.state);
    const char *texts[] = {"bcs0 5 abc", "bcs1 5 def", "bcs2 5 ghi", "cs 6 \"same\"", "cs 6 \"same\"", "print hi"};
    // Command n sits in slot n & 63, so these six are numbers 1 to 6, just as if they had arrived
    // in messages.
    for (int i = 0; i < 6; i++) V_strncpyz(clc.serverCommands[(i + 1) & 63], texts[i], MAX_STRING_CHARS);
    clc.serverCommandSequence = 6;
    // The first two pieces are only collected, and false tells the client game there is nothing to
    // run yet. The third completes the text and is handed over as a plain cs command, so the
    // pieces must be fetched in order.
    EXPECT_FALSE(CL_GetServerCommand(1));
    EXPECT_FALSE(CL_GetServerCommand(2));
    EXPECT_TRUE(CL_GetServerCommand(3));
    EXPECT_STREQ("abcdefghi", cl.gameState.stringData + cl.gameState.stringOffsets[5]);
    EXPECT_STREQ("cs", Cmd_Argv(0));
    EXPECT_TRUE(CL_GetServerCommand(4));
    int offset = cl.gameState.stringOffsets[6];
    EXPECT_TRUE(CL_GetServerCommand(5));  // the same text: no rebuild
    EXPECT_EQ(offset, cl.gameState.stringOffsets[6]);
    EXPECT_TRUE(CL_GetServerCommand(6));

    EXPECT_EQ("CL_GetServerCommand: requested a command not received", CLT_Error([&] { CL_GetServerCommand(7); }));
    server.Connect();
    V_strncpyz(clc.serverCommands[1], "bcs1 5 x", MAX_STRING_CHARS);
    V_strncpyz(clc.serverCommands[2], "disconnect \"kicked %s%n\"", MAX_STRING_CHARS);
    // The ring keeps 64 commands; with 70 as the newest, number 2 is 68 behind and its slot may
    // belong to a later one.
    clc.serverCommandSequence = 70;
    EXPECT_EQ("CL_GetServerCommand: a reliable command was cycled out", CLT_Error([&] { CL_GetServerCommand(2); }));
    server.Connect();
    clc.serverCommandSequence = 2;
    V_strncpyz(clc.serverCommands[2], "disconnect \"kicked %s%n\"", MAX_STRING_CHARS);
    // The server's text must come through with %s%n untouched, which shows it is never used as a
    // format string.
    EXPECT_EQ("Server Disconnected - kicked %s%n", CLT_Error([&] { CL_GetServerCommand(2); }));
}

TEST_F(ClParseTest, SystemInfoSetsOnlyWhatTheServerMay) {
    // Exists before the server names it and has no flags that would let a server change it, so its
    // value must survive.
    Cvar_Get("cl_localonly", "mine", 0);
    Cvar_Set("fs_game", "");
    // Each value could lead out of the game folder or is not a plain folder name; fs_game must
    // stay empty for all of them.
    for (const char *bad : {"..", ".", "../up", "a/b", "c:"}) {
        server.Connect();
        std::string info = std::string("\\sv_serverid\\9\\fs_game\\") + bad + "\\cl_localonly\\theirs\\cl_newone\\7\\nextdemo\\quit";
        Gamestate(&msg, data, sizeof(data), {{CS_SERVERINFO, "\\mapname\\m"}, {CS_SYSTEMINFO, info}});
        Sys_StubTakeOutput();
        CLT_Server::Parse(&msg, 1);
        std::string out = Sys_StubTakeOutput();
        EXPECT_NE(std::string::npos, out.find("Server sent invalid fs_game value")) << bad << out;
        EXPECT_STREQ("", Cvar_VariableString("fs_game")) << bad;
        EXPECT_NE(std::string::npos, out.find("server is not allowed to set cl_localonly=theirs")) << out;
    }
    EXPECT_STREQ("mine", Cvar_VariableString("cl_localonly"));
    // A cvar the client did not have may be created by the server, but it is flagged as the
    // server's.
    EXPECT_STREQ("7", Cvar_VariableString("cl_newone"));
    EXPECT_TRUE(Cvar_Flags("cl_newone") & CVAR_SERVER_CREATED);
    // a server's text cannot plant the commands the demo loop runs
    EXPECT_TRUE(Cvar_Flags("nextdemo") & CVAR_TEMP);
    EXPECT_STREQ("", Cvar_VariableString("nextdemo"));
}
