// A connected client's packets as its own channel sends them: the gamestate and when it is sent
// again, reliable client commands with their flood protection, user moves, the pure check,
// acknowledgements out of range, userinfo rules and dropping the client.
#include "tests/server/sv_net_fixture.h"
#include "tools/wavwrite/wav_write.h"

#include <filesystem>

namespace {

// Reads a gamestate message: the commands before it, its configstrings and baselines, what follows.
struct svtGamestate_t {
    int reliableAcknowledge = 0, reliableSequence = 0, clientNum = 0, checksumFeed = 0;
    std::vector<std::string> commands;                  // "number text"
    std::vector<std::pair<int, std::string>> configstrings;
    std::vector<entityState_t> baselines;
    bool whole = false;  // every part in its place, the two end bytes included, nothing behind
};

svtGamestate_t SVT_ReadGamestate(const std::string &message) {
    svtGamestate_t g;
    svtReader_t r(message);
    g.reliableAcknowledge = r.Long();
    int op;
    while ((op = r.Byte()) == svc_serverCommand) {
        int n = r.Long();
        g.commands.push_back(std::to_string(n) + " " + r.String());
    }
    if (op != svc_gamestate) return g;
    g.reliableSequence = r.Long();
    entityState_t null;
    memset(&null, 0, sizeof(null));
    for (;;) {
        op = r.Byte();
        if (op == svc_configstring) {
            int index = r.Short();
            g.configstrings.push_back({index, r.BigString()});
        } else if (op == svc_baseline) {
            entityState_t s;
            MSG_ReadDeltaEntity(&r.msg, &null, &s, MSG_ReadBits(&r.msg, GENTITYNUM_BITS));
            g.baselines.push_back(s);
        } else {
            break;
        }
    }
    if (op != svc_end) return g;
    g.clientNum = r.Long();
    g.checksumFeed = r.Long();
    g.whole = r.Byte() == svc_end && r.AtEnd();
    return g;
}

}  // namespace

class SvClient : public ::testing::Test {
protected:
    playerState_t ps[4];
    sharedEntity_t ents[4];
    client_t *cl = NULL;
    std::unique_ptr<svtPeer_t> peer;
    netadr_t adr = SVT_Adr(10, 0, 0, 1, 5000);

    void SetUp() override {
        SVT_StartGame(4, ents, ps);
        sv.serverId = 1234;
        sv.restartedServerId = 1000;
        sv.checksumFeed = 0x5a5a1234;
        Cvar_SetExt("dedicated", "0", true);
        Cvar_SetExt("cl_running", "0", true);
        Cvar_Set("sv_pure", "0");
        Cvar_Set("sv_floodProtect", "0");
        Cvar_Set("sv_fps", "20");
        Cvar_Set("sv_lanForceRate", "1");
        Cvar_Set("sv_reconnectlimit", "0");
        Cvar_Set("developer", "1");
        SVT_ClearSent();
        cl = SVT_Connect(adr);
        ASSERT_TRUE(cl == &svs.clients[0]);
        peer.reset(new svtPeer_t(adr, cl));
        peer->serverId = sv.serverId;
        SVT_TakeGameCalls();
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        peer.reset();
        SV_Shutdown("test");
    }

    static bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

    // The client in the world, as its first move put it there.
    void Enter(void) {
        cl->state = CS_PRIMED;
        peer->Send([&](msg_t *msg) { SVT_WriteMoves(msg, *peer, {svs.time}); });
        ASSERT_EQ(CS_ACTIVE, cl->state);
        SVT_TakeGameCalls();
        peer->Receive();
        Sys_StubTakeOutput();
    }

    // Sends the client's gamestate whatever it is waiting for, and returns it as received.
    std::vector<std::string> Gamestate(void) {
        cl->state = CS_CONNECTED;
        SV_SendClientGameState(cl);
        while (cl->netchan.unsentFragments)
            SV_Netchan_TransmitNextFragment(&cl->netchan, &cl->netchanQueue, cl->challenge);
        return peer->Receive();
    }
};

// == gamestate

TEST_F(SvClient, GamestateForTheFirstPacketOfALevel) {
    SV_SetConfigstring(1, "one");
    SV_SetConfigstring(7, "seven");
    entityState_t *base = &sv.svEntities[9].baseline;
    base->number = 9;
    base->origin[0] = 64;
    base->modelindex = 3;

    // the client does not know the level yet: any other identifier
    peer->serverId = 0;
    peer->Send(NULL);
    EXPECT_EQ(CS_PRIMED, cl->state);
    EXPECT_EQ(1, cl->gamestateMessageNum);
    std::string out = Sys_StubTakeOutput();
    EXPECT_TRUE(Has(out, "SV_SendClientGameState() for player\nGoing from CS_CONNECTED to CS_PRIMED for player\n"));
    std::vector<std::string> got = peer->Receive();
    ASSERT_EQ(1u, got.size());
    svtGamestate_t g = SVT_ReadGamestate(got[0]);
    EXPECT_TRUE(g.whole);
    EXPECT_EQ(0, g.reliableAcknowledge);
    EXPECT_TRUE(g.commands.empty());
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{1, "one"}, {7, "seven"}}), g.configstrings);
    ASSERT_EQ(1u, g.baselines.size());
    EXPECT_EQ(9, g.baselines[0].number);
    EXPECT_EQ(64.0f, g.baselines[0].origin[0]);
    EXPECT_EQ(3, g.baselines[0].modelindex);
    EXPECT_EQ(0, g.clientNum);
    EXPECT_EQ(sv.checksumFeed, g.checksumFeed);

    // lost on the way: a later acknowledgement asks again, with the commands queued meanwhile
    SV_SendServerCommand(cl, "print \"hello\"");
    peer->messageAcknowledge = 1;
    peer->Send(NULL);
    EXPECT_TRUE(peer->Receive().empty()) << "the gamestate is that message";
    peer->messageAcknowledge = 2;
    peer->Send(NULL);
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "player : dropped gamestate, resending\n"));
    got = peer->Receive();
    ASSERT_EQ(1u, got.size());
    g = SVT_ReadGamestate(got[0]);
    EXPECT_TRUE(g.whole);
    EXPECT_EQ(std::vector<std::string>{"1 print \"hello\""}, g.commands);
    EXPECT_EQ(1, g.reliableSequence);
    EXPECT_EQ(2, cl->gamestateMessageNum);

    // packets from before a map_restart are dropped without an answer
    peer->serverId = 1100;
    peer->messageAcknowledge = 9;
    peer->Send(NULL);
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "player : ignoring pre map_restart / outdated client message\n"));
    EXPECT_TRUE(peer->Receive().empty());

    // the new level's identifier ends the time of the previous level
    cl->oldServerTime = 5000;
    peer->serverId = sv.serverId;
    peer->Send(NULL);
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "player acknowledged gamestate\n"));
    EXPECT_EQ(0, cl->oldServerTime);

    // nothing at all: long, 2, long, 8, long, long, 8
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) SV_SetConfigstring(i, "");
    base->number = 0;
    cl->reliableAcknowledge = cl->reliableSequence;
    got = Gamestate();
    ASSERT_EQ(1u, got.size());
    svtReader_t r(got[0]);
    EXPECT_EQ(0, r.Long());
    EXPECT_EQ(svc_gamestate, r.Byte());
    EXPECT_EQ(1, r.Long());
    EXPECT_EQ(svc_end, r.Byte());
    EXPECT_EQ(0, r.Long());
    EXPECT_EQ(sv.checksumFeed, r.Long());
    EXPECT_EQ(svc_end, r.Byte());
    EXPECT_TRUE(r.AtEnd());
}

// A download goes on across a level change: its packets carry the old identifier.
TEST_F(SvClient, DownloadsKeepPacketsOfTheOldLevel) {
    Enter();
    peer->serverId = 999;  // neither the level's nor one since its map_restart
    peer->messageAcknowledge = 5;
    struct {
        const char *downloadName, *lastCommand;
        bool read;
    } cases[] = {
        {"maps/next.pk3", "", true},
        {"", "nextdl 3", true},
        {"", "say nextdl", true},
        {"", "say next", false},
    };
    int sequence = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lastCommand);
        V_strncpyz(cl->downloadName, c.downloadName, sizeof(cl->downloadName));
        V_strncpyz(cl->lastClientCommandString, c.lastCommand, sizeof(cl->lastClientCommandString));
        cl->state = CS_ACTIVE;
        peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, sequence + 1, "say"); });
        if (c.read) sequence++;
        EXPECT_EQ(sequence, cl->lastClientCommand);
        EXPECT_EQ(c.read ? CS_ACTIVE : CS_PRIMED, cl->state) << "the gamestate again otherwise";
    }
    cl->downloadName[0] = 0;
}

TEST_F(SvClient, LargeGamestates) {
    // fragments still going out: no second copy behind them
    for (int i = 1; i <= 5; i++) SV_SetConfigstring(i, std::string(1000, (char)('a' + i)).c_str());
    SV_SendClientGameState(cl);
    ASSERT_TRUE(cl->netchan.unsentFragments);
    int sequence = cl->netchan.outgoingSequence;
    peer->serverId = 0;
    peer->messageAcknowledge = 5;
    peer->Send(NULL);
    EXPECT_EQ(sequence, cl->netchan.outgoingSequence);
    EXPECT_EQ(0, cl->netchanQueued);
    while (cl->netchan.unsentFragments)
        SV_Netchan_TransmitNextFragment(&cl->netchan, &cl->netchanQueue, cl->challenge);
    std::vector<std::string> got = peer->Receive();
    ASSERT_EQ(1u, got.size());
    EXPECT_TRUE(SVT_ReadGamestate(got[0]).whole);

    // The largest gamestates that fit: each ends with its end bytes. The limit is found by
    // halving the length of the last configstring.
    for (int i = 1; i <= 12; i++) SV_SetConfigstring(i, std::string(1000, (char)('a' + i)).c_str());
    auto fits = [&](int length) {
        SV_SetConfigstring(17, std::string(length, 'z').c_str());
        cl->lastClientCommand = 0;
        cl->reliableAcknowledge = cl->reliableSequence;
        got = Gamestate();
        bool dropped = cl->state == CS_ZOMBIE;
        cl->state = CS_CONNECTED;
        return !dropped;
    };
    int lo = 0, hi = 6000;
    ASSERT_TRUE(fits(lo));
    ASSERT_FALSE(fits(hi));
    EXPECT_EQ("disconnect \"gamestate too large for one message (MAX_MSGLEN)\"", SVT_Commands(cl).back());
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    for (int length = lo; length > lo - 8; length--) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(fits(length));
        ASSERT_EQ(1u, got.size());
        svtGamestate_t g = SVT_ReadGamestate(got[0]);
        EXPECT_TRUE(g.whole) << got[0].size() << " bytes";
        EXPECT_EQ(13u, g.configstrings.size());
    }
}

// A download that the client ends while a message of blocks is still going out in fragments, at
// the slowest rate: the gamestate waits behind those fragments and leaves after them, with the
// number it really carries, and the acknowledgement of the blocks asks for no second one.
TEST_F(SvClient, GamestateWaitsBehindTheFragmentsOfADownload) {
    // bytes of the longest codes: a message of one block goes out in three fragments
    std::vector<uint8_t> longest;
    int most = 0;
    for (int v = 0; v < 256; v++) {
        byte b[8];
        msg_t m;
        MSG_Init(&m, b, sizeof(b));
        MSG_WriteByte(&m, v);
        if (m.bit > most) longest.clear(), most = m.bit;
        if (m.bit == most) longest.push_back((uint8_t)v);
    }
    std::vector<uint8_t> bytes(6000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = longest[i % longest.size()];
    std::string pak = Test_BootGameDir() + "/zslow.pk3";
    // Windows keeps a file that is open from being removed: the download and the pak close first
    struct removePak_t {
        std::string path;
        client_t *cl;
        ~removePak_t() {
            SV_CloseDownload(cl);
            FS_Shutdown(true);
            std::error_code ec;
            EXPECT_TRUE(std::filesystem::remove(path, ec)) << ec.message();
            FS_Restart(0);
        }
    } removePak{pak, cl};
    ASSERT_TRUE(WW_WriteFile(pak, WW_WriteZip({{"dl/slow.dat", bytes, false}})));
    FS_Restart(0);
    void *buf = NULL;
    ASSERT_LT(0, FS_ReadFile("dl/slow.dat", &buf));  // referenced: it may be downloaded
    FS_FreeFile(buf);
    Cvar_Set("sv_allowDownload", "1");
    Cvar_Set("sv_lanForceRate", "0");
    Cvar_Set("sv_maxRate", "0");
    Cvar_Set("sv_minRate", "0");
    cl->rate = 1000;
    cl->snapshotMsec = 50;
    for (int i = 1; i <= 5; i++) SV_SetConfigstring(i, std::string(1000, (char)('a' + i)).c_str());  // fragmented too

    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 1, "download basev3/zslow.pk3"); });
    // the first message of blocks: its first fragment leaves, the rest wait for the rate
    for (int frame = 0; frame < 100 && !cl->netchan.unsentFragments; frame++) {
        svs.time += 50;
        SV_SendClientMessages();
    }
    ASSERT_TRUE(cl->netchan.unsentFragments);
    int blocksSequence = cl->netchan.outgoingSequence;
    EXPECT_TRUE(peer->Receive().empty());
    peer->Send([&](msg_t *msg) {
        peer->WriteCommand(msg, 2, "stopdl");
        peer->WriteCommand(msg, 3, "donedl");
    });
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "clientDownload: player Done\n"));
    EXPECT_EQ(CS_PRIMED, cl->state);
    EXPECT_EQ(blocksSequence + 1, cl->gamestateMessageNum);
    EXPECT_EQ(1, cl->netchanQueued);
    // the client says more before the gamestate leaves: the gamestate stays scrambled with the
    // command it acknowledges, which the client unscrambles it with
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 4, "say hello"); });
    EXPECT_STREQ("say hello", cl->lastClientCommandString);

    // the blocks arrive whole and are acknowledged while the gamestate goes out: no second copy
    std::vector<std::string> got;
    for (int frame = 0; frame < 400 && got.empty(); frame++) {
        svs.time += 50;
        SV_SendClientMessages();
        got = peer->Receive();
    }
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(blocksSequence, peer->in->incomingSequence);
    peer->serverId = 0;
    peer->messageAcknowledge = blocksSequence;
    peer->Send(NULL);
    EXPECT_FALSE(Has(Sys_StubTakeOutput(), "resending"));
    for (int frame = 0; frame < 400 && got.size() < 2; frame++) {
        svs.time += 50;
        SV_SendClientMessages();
        for (const std::string &m : peer->Receive()) got.push_back(m);
    }
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(blocksSequence + 1, peer->in->incomingSequence);
    svtGamestate_t g = SVT_ReadGamestate(got[1]);
    EXPECT_TRUE(g.whole);
    EXPECT_EQ(0, g.clientNum);
    EXPECT_EQ(0, cl->netchanQueued);
    EXPECT_FALSE(cl->netchan.unsentFragments);
    EXPECT_EQ(CS_PRIMED, cl->state);

    // one asked for again while it goes out is not queued twice
    cl->state = CS_CONNECTED;
    SV_SendClientGameState(cl);
    ASSERT_TRUE(cl->netchan.unsentFragments);
    int first = cl->gamestateMessageNum;
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 5, "donedl"); });
    SV_SendClientGameState(cl);
    EXPECT_EQ(first, cl->gamestateMessageNum);
    EXPECT_EQ(0, cl->netchanQueued);
}

// == client commands

TEST_F(SvClient, CommandsRunOnceAndInOrder) {
    Enter();
    peer->Send([&](msg_t *msg) {
        peer->WriteCommand(msg, 1, "say one");
        peer->WriteCommand(msg, 2, "Disconnect");  // built-in names are case-sensitive
    });
    peer->Send([&](msg_t *msg) {
        peer->WriteCommand(msg, 1, "say one");
        peer->WriteCommand(msg, 2, "Disconnect");
        peer->WriteCommand(msg, 3, "say three");
    });
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{GAME_CLIENT_COMMAND, 0, 0}, {GAME_CLIENT_COMMAND, 0, 0},
                                                 {GAME_CLIENT_COMMAND, 0, 0}}),
              SVT_TakeGameCalls());
    EXPECT_EQ(3, cl->lastClientCommand);
    EXPECT_STREQ("say three", cl->lastClientCommandString);
    std::string out = Sys_StubTakeOutput();
    EXPECT_TRUE(Has(out, "clientCommand: player : 3 : say three\n"));
    EXPECT_EQ(out.find("clientCommand: player : 1 :"), out.rfind("clientCommand: player : 1 :"));

    // only a running level hands commands to the module
    sv.state = SS_LOADING;
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 4, "say four"); });
    EXPECT_TRUE(SVT_TakeGameCalls().empty());
    sv.state = SS_GAME;

    // the server's messages are keyed with the last command it ran: the client reads them
    SV_SendClientSnapshot(cl);
    std::vector<std::string> got = peer->Receive();
    ASSERT_EQ(1u, got.size());
    svtReader_t r(got[0]);
    EXPECT_EQ(4, r.Long());
    EXPECT_EQ(svc_snapshot, r.Byte());

    // "vdr" clears the pure state; "disconnect" drops and nothing after it runs
    cl->pureAuthentic = 1;
    cl->gotCP = true;
    peer->Send([&](msg_t *msg) {
        peer->WriteCommand(msg, 5, "vdr");
        peer->WriteCommand(msg, 6, "disconnect");
        peer->WriteCommand(msg, 7, "say seven");
    });
    EXPECT_EQ(0, cl->pureAuthentic);
    EXPECT_FALSE(cl->gotCP);
    EXPECT_EQ(CS_ZOMBIE, cl->state);
    EXPECT_EQ(6, cl->lastClientCommand);
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{GAME_CLIENT_DISCONNECT, 0, 0}}), SVT_TakeGameCalls());
}

TEST_F(SvClient, LostCommandsDropTheClient) {
    Enter();
    peer->Send([&](msg_t *msg) {
        for (int i = 1; i <= 5; i++) peer->WriteCommand(msg, i, "say");
    });
    ASSERT_EQ(5, cl->lastClientCommand);
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 8, "say eight"); });
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "Client player lost 2 clientCommands\n"));
    EXPECT_EQ(CS_ZOMBIE, cl->state);
    EXPECT_EQ("disconnect \"Lost reliable commands\"", SVT_Commands(cl).back());
    EXPECT_EQ(5, cl->lastClientCommand);
}

TEST_F(SvClient, FloodProtection) {
    struct {
        const char *clRunning, *floodProtect;
        clientState_t state;
        int after;  // ms from the first command to the second
        bool ran;   // the second reached the module
    } cases[] = {
        {"0", "1", CS_ACTIVE, 500, false},
        {"0", "1", CS_ACTIVE, 1000, true},
        {"1", "1", CS_ACTIVE, 500, true},  // a listen server trusts its clients
        {"0", "1", CS_PRIMED, 500, true},
        {"0", "0", CS_ACTIVE, 500, true},
    };
    Cvar_Set("sv_floodProtect", "1");
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n++);
        Cvar_SetExt("cl_running", c.clRunning, true);
        Cvar_Set("sv_floodProtect", c.floodProtect);
        cl->state = c.state;
        cl->lastClientCommand = 0;
        cl->nextReliableTime = 0;
        peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 1, "say first"); });
        svs.time += c.after;
        Sys_StubTakeOutput();
        peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 2, "say second"); });
        EXPECT_EQ(c.ran ? 2u : 1u, SVT_TakeGameCalls().size());
        EXPECT_EQ(!c.ran, Has(Sys_StubTakeOutput(), "client text ignored for player: say\n"));
        EXPECT_EQ(2, cl->lastClientCommand);
        EXPECT_EQ(svs.time + 1000, cl->nextReliableTime);
    }
    Cvar_SetExt("cl_running", "0", true);
    Cvar_Set("sv_floodProtect", "1");

    // a userinfo within the delay waits for the first packet after it
    cl->state = CS_ACTIVE;
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 3, "say third"); });
    svs.time += 500;
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 4, "userinfo \"\\name\\later\\rate\\9000\""); });
    SVT_TakeGameCalls();
    EXPECT_STREQ("player", cl->name);
    svs.time += 999;
    peer->Send(NULL);
    EXPECT_STREQ("player", cl->name);
    svs.time += 1;
    peer->Send(NULL);
    EXPECT_STREQ("later", cl->name);
    EXPECT_EQ(9000, cl->rate);
    EXPECT_STREQ("10.0.0.1:5000", Info_ValueForKey(cl->userinfo, "ip"));
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{GAME_CLIENT_USERINFO_CHANGED, 0, 0}}), SVT_TakeGameCalls());
    peer->Send(NULL);
    EXPECT_TRUE(SVT_TakeGameCalls().empty()) << "applied once";

    // commands that keep coming within the delay do not postpone it
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 5, "say soon"); });
    svs.time += 100;
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 6, "userinfo \"\\name\\busy\""); });
    for (int i = 7; i < 17; i++) {
        svs.time += 100;
        peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, i, "say again"); });
    }
    EXPECT_STREQ("busy", cl->name);

    // built-in commands run within the delay
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 17, "say fifth"); });
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 18, "disconnect"); });
    EXPECT_EQ(CS_ZOMBIE, cl->state);
}

// A message of the largest size, sent in fragments, arrives whole and is read to its end.
TEST_F(SvClient, FullLengthMessage) {
    Enter();
    auto body = [&](msg_t *msg, int last) {
        for (int i = 1; i <= 16; i++)
            peer->WriteCommand(msg, i, (std::string("say ") + std::string(i < 16 ? 1000 : last, (char)('a' + i))).c_str());
    };
    int last = -1;
    for (int length = 0; length < 1000 && last < 0; length++) {
        static byte buffer[MAX_MSGLEN + 1024];
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        MSG_WriteLong(&msg, peer->serverId);
        MSG_WriteLong(&msg, peer->messageAcknowledge);
        MSG_WriteLong(&msg, peer->reliableAcknowledge);
        body(&msg, length);
        MSG_WriteByte(&msg, clc_end);
        if (msg.cursize == MAX_MSGLEN) last = length;
    }
    ASSERT_GE(last, 0) << "no length gives a message of exactly MAX_MSGLEN bytes";
    peer->Send([&](msg_t *msg) { body(msg, last); });
    EXPECT_EQ(13u, peer->sent.size());
    EXPECT_EQ(16, cl->lastClientCommand);
    EXPECT_EQ(16u, SVT_TakeGameCalls().size());
}

// == user moves

TEST_F(SvClient, FirstMoveEntersTheWorld) {
    cl->state = CS_PRIMED;
    cl->csUpdated[5] = true;
    SV_SetConfigstring(5, "five");
    svs.time += 10;
    peer->messageAcknowledge = 37;
    peer->Send([&](msg_t *msg) { SVT_WriteMoves(msg, *peer, {100, 200}); });
    EXPECT_EQ(CS_ACTIVE, cl->state);
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "Going from CS_PRIMED to CS_ACTIVE for player\n"));
    EXPECT_EQ(&ents[0], cl->gentity);
    EXPECT_EQ(0, ents[0].s.number);
    EXPECT_EQ(svs.time, cl->nextSnapshotTime);
    EXPECT_EQ(-1, cl->deltaMessage);
    EXPECT_EQ(svs.time, cl->frames[37 & PACKET_MASK].messageAcked);
    EXPECT_EQ(std::vector<std::string>{"cs 5 \"five\"\n"}, SVT_Commands(cl));
    // the first command begins, the rest are thought
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{GAME_CLIENT_BEGIN, 0, 0}, {GAME_CLIENT_THINK, 0, 0}}),
              SVT_TakeGameCalls());
    EXPECT_EQ(200, cl->lastUsercmd.serverTime);

    // a client that is not primed or active only sends moves for nothing
    cl->state = CS_CONNECTED;
    peer->Send([&](msg_t *msg) { SVT_WriteMoves(msg, *peer, {300}); });
    EXPECT_TRUE(SVT_TakeGameCalls().empty());
    EXPECT_EQ(-1, cl->deltaMessage);
    EXPECT_EQ(200, cl->lastUsercmd.serverTime);
}

TEST_F(SvClient, MovesRunOncePerServerTime) {
    Enter();
    cl->lastUsercmd.serverTime = 500;
    peer->messageAcknowledge = 3;
    peer->Send([&](msg_t *msg) { SVT_WriteMoves(msg, *peer, {100, 200, 300, 400, 500, 600, 700, 800}); });
    EXPECT_EQ(3u, SVT_TakeGameCalls().size());
    EXPECT_EQ(800, cl->lastUsercmd.serverTime);
    EXPECT_EQ(8, cl->lastUsercmd.buttons);
    EXPECT_EQ(3, cl->deltaMessage);

    // a command later than the batch's last is not run
    peer->Send([&](msg_t *msg) { SVT_WriteMoves(msg, *peer, {900, 1000, 950}, false); });
    EXPECT_EQ(2u, SVT_TakeGameCalls().size());
    EXPECT_EQ(950, cl->lastUsercmd.serverTime);
    EXPECT_EQ(-1, cl->deltaMessage);

    for (int count : {0, 33}) {
        peer->Send([&](msg_t *msg) {
            MSG_WriteByte(msg, clc_move);
            MSG_WriteByte(msg, count);
        });
        EXPECT_EQ(count ? "cmdCount > MAX_PACKET_USERCMDS\n" : "cmdCount < 1\n", Sys_StubTakeOutput());
        EXPECT_TRUE(SVT_TakeGameCalls().empty());
    }

    peer->Send([&](msg_t *msg) { MSG_WriteByte(msg, 9); });
    EXPECT_EQ("WARNING: bad command byte for client 0\n", Sys_StubTakeOutput());
    EXPECT_EQ(CS_ACTIVE, cl->state);
}

// The acknowledged command keys the moves and the scrambling: one the ring no longer holds, or one
// never sent, ends the packet.
TEST_F(SvClient, AcknowledgementsOutsideTheRing) {
    Enter();
    cl->reliableSequence = 100;
    cl->reliableAcknowledge = 99;
    struct {
        int acknowledge;
        bool read;
    } cases[] = {{35, false}, {101, false}, {36, true}, {100, true}};
    int sequence = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.acknowledge);
        peer->reliableAcknowledge = c.acknowledge;
        peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, sequence + 1, "say"); });
        if (c.read) sequence++;
        EXPECT_EQ(sequence, cl->lastClientCommand);
        EXPECT_EQ(c.read ? c.acknowledge : 100, cl->reliableAcknowledge);
    }

    // a negative message acknowledgement ends it as well
    peer->reliableAcknowledge = 100;
    peer->messageAcknowledge = -1;
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, sequence + 1, "say"); });
    EXPECT_EQ(sequence, cl->lastClientCommand);
}

// == the pure check

TEST_F(SvClient, PureServerWantsTheChecksumsFirst) {
    Cvar_Set("sv_pure", "1");
    cl->state = CS_PRIMED;
    peer->Send([&](msg_t *msg) { SVT_WriteMoves(msg, *peer, {100}); });
    EXPECT_EQ(CS_PRIMED, cl->state);
    EXPECT_TRUE(SVT_TakeGameCalls().empty());

    cl->state = CS_ACTIVE;
    peer->Send([&](msg_t *msg) { SVT_WriteMoves(msg, *peer, {200}); });
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "player: didn't get cp command, resending gamestate\n"));
    EXPECT_EQ(CS_PRIMED, cl->state);
    EXPECT_EQ(1u, peer->Receive().size());

    // an outdated list changes nothing
    sv.checksumFeedServerId = sv.serverId;
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 1, va("cp %d 1 2 @ 3 4", sv.serverId - 1)); });
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "ignoring outdated cp command from client player\n"));
    EXPECT_FALSE(cl->gotCP);
    EXPECT_EQ(CS_PRIMED, cl->state);

    // a "cp" that came and failed, seen at the first move
    cl->gotCP = true;
    cl->pureAuthentic = 0;
    peer->Send([&](msg_t *msg) { SVT_WriteMoves(msg, *peer, {300}); });
    EXPECT_EQ(CS_ZOMBIE, cl->state);
    EXPECT_EQ("disconnect \"Cannot validate pure client!\"", SVT_Commands(cl).back());
}

// Without the game modules' paks on the server no list can pass: the client gets one snapshot with
// the reason and is dropped.
TEST_F(SvClient, PureCheckWithoutPaksFails) {
    Enter();
    Cvar_Set("sv_pure", "1");
    sv.checksumFeedServerId = sv.serverId;
    peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, 1, va("cp %d 1 2 @ %d", sv.serverId, sv.checksumFeed)); });
    EXPECT_TRUE(cl->gotCP);
    EXPECT_EQ(0, cl->pureAuthentic);
    EXPECT_EQ(CS_ZOMBIE, cl->state);
    EXPECT_EQ("disconnect \"Unpure client detected. Invalid .PK3 files referenced!\"", SVT_Commands(cl).back());
    std::vector<std::string> got = peer->Receive();
    ASSERT_EQ(1u, got.size());
    svtReader_t r(got[0]);
    EXPECT_EQ(0, r.Long()) << "sent while the command runs";
    EXPECT_EQ(svc_snapshot, r.Byte());  // nothing queued yet: the reason follows in the next message

    // without sv_pure the list is not looked at
    Cvar_Set("sv_pure", "0");
    cl = SVT_Connect(SVT_Adr(10, 0, 0, 2, 5000));
    ASSERT_TRUE(cl != NULL);
    svtPeer_t other(SVT_Adr(10, 0, 0, 2, 5000), cl);
    other.serverId = sv.serverId;
    other.Send([&](msg_t *msg) { other.WriteCommand(msg, 1, "cp 1 2 3"); });
    EXPECT_FALSE(cl->gotCP);
    EXPECT_EQ(CS_CONNECTED, cl->state);
}

// A stored zip archive of the given members, for the file system to load as a pak.
static std::string SVT_Pak(const std::vector<std::pair<std::string, std::string>> &members) {
    auto crc32 = [](const std::string &data) {
        uint32_t crc = 0xffffffffu;
        for (unsigned char c : data) {
            crc ^= c;
            for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
        }
        return ~crc;
    };
    auto le = [](std::string *out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) out->push_back((char)(v >> (8 * i)));
    };
    std::string local, central;
    for (const auto &m : members) {
        uint32_t offset = (uint32_t)local.size(), crc = crc32(m.second), size = (uint32_t)m.second.size();
        le(&local, 0x04034b50, 4), le(&local, 10, 2), le(&local, 0, 2), le(&local, 0, 2), le(&local, 0, 4);
        le(&local, crc, 4), le(&local, size, 4), le(&local, size, 4), le(&local, (uint32_t)m.first.size(), 2);
        le(&local, 0, 2);
        local += m.first + m.second;
        le(&central, 0x02014b50, 4), le(&central, 20, 2), le(&central, 10, 2), le(&central, 0, 2);
        le(&central, 0, 2), le(&central, 0, 4), le(&central, crc, 4), le(&central, size, 4), le(&central, size, 4);
        le(&central, (uint32_t)m.first.size(), 2), le(&central, 0, 2), le(&central, 0, 2), le(&central, 0, 2);
        le(&central, 0, 2), le(&central, 0, 4), le(&central, offset, 4);
        central += m.first;
    }
    std::string zip = local + central;
    le(&zip, 0x06054b50, 4), le(&zip, 0, 2), le(&zip, 0, 2), le(&zip, (uint32_t)members.size(), 2);
    le(&zip, (uint32_t)members.size(), 2), le(&zip, (uint32_t)central.size(), 4), le(&zip, (uint32_t)local.size(), 4);
    le(&zip, 0, 2);
    return zip;
}

// The client's list against the server's two paks, the game modules in the first.
TEST_F(SvClient, PureCheckAgainstTheServersPaks) {
    const std::string modules = Test_BootGameDir() + "/zpure.pk3", other = Test_BootGameDir() + "/zother.pk3";
    Test_WriteFile(modules, SVT_Pak({{"vm/cgame.vvm", "cgame"}, {"vm/ui.vvm", "ui"}}));
    Test_WriteFile(other, SVT_Pak({{"other.txt", "other"}}));
    FS_Restart(sv.checksumFeed);
    int cgame = 0, ui = 0;
    ASSERT_EQ(1, FS_FileIsInPAK("vm/cgame.vvm", &cgame));
    ASSERT_EQ(1, FS_FileIsInPAK("vm/ui.vvm", &ui));
    Cmd_TokenizeString(FS_LoadedPakPureChecksums());
    ASSERT_EQ(2, Cmd_Argc());
    const int first = atoi(Cmd_Argv(0)), second = atoi(Cmd_Argv(1));

    Enter();
    Cvar_Set("sv_pure", "1");
    sv.checksumFeedServerId = sv.serverId;
    // "cp" with the modules' checksums, "@", the paks and their encoded count
    auto list = [&](int c, int u, const std::vector<int> &paks) {
        std::string s = va("cp %d %d %d @", sv.serverId, c, u);
        uint32_t encoded = (uint32_t)sv.checksumFeed ^ (uint32_t)paks.size();
        for (int p : paks) {
            s += va(" %d", p);
            encoded ^= (uint32_t)p;
        }
        return s + va(" %d", (int)encoded);
    };
    struct {
        const char *what;
        std::string text;
        bool passes;
    } cases[] = {
        {"both paks", list(cgame, ui, {first, second}), true},
        {"one of them", list(cgame, ui, {second}), true},
        {"none", list(cgame, ui, {}), true},
        {"a pak twice", list(cgame, ui, {first, first}), false},
        {"a pak the server lacks", list(cgame, ui, {first, second ^ 1}), false},
        {"another count", list(cgame, ui, {first}) + "1", false},
        {"another game module", list(cgame + 1, ui, {first}), false},
        {"an at sign for the module", va("cp %d @ %d @ %d", sv.serverId, ui, sv.checksumFeed ^ 0), false},
        {"no at sign", va("cp %d %d %d %d %d", sv.serverId, cgame, ui, first, sv.checksumFeed ^ first ^ 1), false},
        {"too few words", va("cp %d %d %d @", sv.serverId, cgame, ui), false},
    };
    int sequence = cl->lastClientCommand;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cl->state = CS_ACTIVE;
        cl->gotCP = false;
        cl->pureAuthentic = 0;
        peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, ++sequence, c.text.c_str()); });
        EXPECT_TRUE(cl->gotCP);
        EXPECT_EQ(c.passes, cl->pureAuthentic == 1);
        EXPECT_EQ(c.passes ? CS_ACTIVE : CS_ZOMBIE, cl->state);
        peer->Receive();
    }

    FS_Shutdown(true);  // the paks are open until then, and Windows keeps open files
    std::filesystem::remove(modules);
    std::filesystem::remove(other);
    FS_Restart(0);
}

// == userinfo

TEST_F(SvClient, UserinfoRules) {
    struct {
        std::string userinfo;
        netadr_t adr;
        const char *dedicated, *fps;
        int rate, snapshotMsec;
        const char *handicap;  // after the rules
    } cases[] = {
        {"\\snaps\\30", adr, "0", "20", 3000, 50, ""},
        {"\\snaps\\0", adr, "0", "20", 3000, 1000, ""},
        {"\\snaps\\-5", adr, "0", "20", 3000, 1000, ""},
        {"\\snaps\\10", adr, "0", "20", 3000, 100, ""},
        {"\\snaps\\20", adr, "0", "20", 3000, 50, ""},
        {"\\snaps\\30", adr, "0", "0", 3000, 100, ""},  // an sv_fps the frame has not set back yet
        {"\\rate\\500", adr, "0", "20", 1000, 50, ""},
        {"\\rate\\100000", adr, "0", "20", 90000, 50, ""},
        {"\\rate\\25000", adr, "0", "20", 25000, 50, ""},
        {"\\rate\\500", SVT_Adr(127, 0, 0, 1, 5000), "0", "20", 99999, 50, ""},
        {"\\rate\\500", SVT_Adr(127, 0, 0, 1, 5000), "2", "20", 1000, 50, ""},
        {"\\handicap\\150", adr, "0", "20", 3000, 50, "100"},
        {"\\handicap\\00050", adr, "0", "20", 3000, 50, "100"},
        {"\\handicap\\0050", adr, "0", "20", 3000, 50, "0050"},
        {"\\handicap\\0", adr, "0", "20", 3000, 50, "100"},
        {"\\handicap\\abc", adr, "0", "20", 3000, 50, "100"},
        {"\\handicap\\100", adr, "0", "20", 3000, 50, "100"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.userinfo + " " + NET_AdrToString(c.adr) + " dedicated " + c.dedicated + " fps " + c.fps);
        Cvar_SetExt("dedicated", c.dedicated, true);
        Cvar_Set("sv_fps", c.fps);
        cl->netchan.remoteAddress = c.adr;
        V_strncpyz(cl->userinfo, ("\\name\\player" + c.userinfo).c_str(), sizeof(cl->userinfo));
        SV_UserinfoChanged(cl);
        EXPECT_EQ(c.rate, cl->rate);
        EXPECT_EQ(c.snapshotMsec, cl->snapshotMsec);
        EXPECT_STREQ(c.handicap, Info_ValueForKey(cl->userinfo, "handicap"));
        EXPECT_STREQ(NET_AdrToString(c.adr), Info_ValueForKey(cl->userinfo, "ip"));
    }
    Cvar_SetExt("dedicated", "0", true);
    Cvar_Set("sv_fps", "20");
    Cvar_Set("sv_lanForceRate", "0");
    cl->netchan.remoteAddress = SVT_Adr(127, 0, 0, 1, 5000);
    V_strncpyz(cl->userinfo, "\\rate\\500", sizeof(cl->userinfo));
    SV_UserinfoChanged(cl);
    EXPECT_EQ(1000, cl->rate) << "without sv_lanForceRate";
}

TEST_F(SvClient, NamesAndTheAddressKey) {
    cl->state = CS_ACTIVE;
    struct {
        std::string name, cleaned;
    } names[] = {
        {"a\x01" "b\x1f" "c", "abc"},
        {std::string(40, 'n'), std::string(31, 'n')},
        {"\x7f\x80x", "\x7f\x80x"},
    };
    for (const auto &n : names) {
        V_strncpyz(cl->userinfo, ("\\name\\" + n.name).c_str(), sizeof(cl->userinfo));
        SV_UserinfoChanged(cl);
        EXPECT_EQ(n.cleaned, cl->name);
    }

    // the local player is "localhost"; an old address is replaced
    cl->netchan.remoteAddress = SVT_Loopback();
    V_strncpyz(cl->userinfo, "\\ip\\1.2.3.4:5\\name\\me", sizeof(cl->userinfo));
    SV_UserinfoChanged(cl);
    EXPECT_STREQ("\\ip\\localhost\\name\\me", cl->userinfo);
    cl->netchan.remoteAddress = adr;

    // an old "ip" makes room for the new one: 1019 + 13 - 13 stays below the limit
    std::string withIp = "\\ip\\10.0.0.9:5000\\name\\";
    V_strncpyz(cl->userinfo, (withIp + std::string(1019 - withIp.size(), 'w')).c_str(), sizeof(cl->userinfo));
    SV_UserinfoChanged(cl);
    EXPECT_NE(CS_ZOMBIE, cl->state);
    EXPECT_EQ(1019u, strlen(cl->userinfo));

    // without one the key needs its own four characters: 1007 + 13 + 4 reaches it
    V_strncpyz(cl->userinfo, ("\\name\\" + std::string(1001, 'w')).c_str(), sizeof(cl->userinfo));
    SV_UserinfoChanged(cl);
    EXPECT_EQ(CS_ZOMBIE, cl->state);
    EXPECT_EQ("disconnect \"userinfo string length exceeded\"", SVT_Commands(cl).back());
}

// The "ip" key the game module reads is the server's, whatever the client sent: its own in any
// spelling is removed, in a "userinfo" command and in the connect request; a text that leaves no
// room for the server's drops the client.
TEST_F(SvClient, TheAddressKeyIsTheServers) {
    Enter();
    const std::string fill(990, 'w');  // with the rest, about 1010 characters
    struct {
        std::string userinfo;
        bool dropped;
    } cases[] = {
        {"\\name\\a\\IP\\1.2.3.4", false},
        {"\\name\\" + fill + "\\IP\\1.2.3.4", false},
        {"\\Ip\\1.2.3.4\\name\\b\\iP\\1.2.3.5\\IP\\1.2.3.6\\ip\\1.2.3.7", false},
        {"\\name\\" + std::string(1001, 'w'), true},  // 1007 + 13 + 4 reaches the limit
    };
    int sequence = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.userinfo.substr(0, 40));
        std::string command = "userinfo \"" + c.userinfo + "\"";
        peer->Send([&](msg_t *msg) { peer->WriteCommand(msg, sequence++, command.c_str()); });
        if (c.dropped) {
            EXPECT_EQ(CS_ZOMBIE, cl->state);
            EXPECT_EQ("disconnect \"userinfo string length exceeded\"", SVT_Commands(cl).back());
            continue;
        }
        EXPECT_STREQ("10.0.0.1:5000", Info_ValueForKey(cl->userinfo, "ip"));
        std::string info = cl->userinfo;
        for (const char *variant : {"\\IP\\", "\\Ip\\", "\\iP\\"}) EXPECT_EQ(std::string::npos, info.find(variant)) << variant;
        EXPECT_EQ(0u, info.find("\\ip\\10.0.0.1:5000")) << "in front, where it is set";
    }

    // the connect request: the game module's first look at the text is the server's key too
    netadr_t other = SVT_Adr(10, 0, 0, 2, 5000);
    client_t *second = SVT_Connect(other, "\\IP\\1.2.3.4");
    ASSERT_TRUE(second != NULL);
    EXPECT_STREQ("10.0.0.2:5000", Info_ValueForKey(second->userinfo, "ip"));
    EXPECT_EQ(std::string::npos, std::string(second->userinfo).find("\\IP\\"));
}

// == dropping

TEST_F(SvClient, DroppingAClient) {
    Enter();
    client_t *second = SVT_Connect(SVT_Adr(10, 0, 0, 2, 5000));
    ASSERT_TRUE(second != NULL);
    second->state = CS_ACTIVE;
    ASSERT_TRUE(svs.challenges[0].connected);
    svs.nextHeartbeatTime = 0;
    SVT_TakeGameCalls();
    int before = cl->reliableSequence, secondBefore = second->reliableSequence;

    SV_DropClient(cl, "was kicked");
    EXPECT_EQ(CS_ZOMBIE, cl->state);
    EXPECT_FALSE(svs.challenges[0].connected);
    EXPECT_EQ((std::vector<std::string>{"print \"player^7 was kicked\n\"", "disconnect \"was kicked\""}),
              SVT_Commands(cl, before));
    EXPECT_EQ(std::vector<std::string>{"print \"player^7 was kicked\n\""}, SVT_Commands(second, secondBefore));
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{GAME_CLIENT_DISCONNECT, 0, 0}}), SVT_TakeGameCalls());
    EXPECT_STREQ("", cl->userinfo);
    EXPECT_STREQ("", cl->name);
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "Going to CS_ZOMBIE for \n"));
    EXPECT_EQ(0, svs.nextHeartbeatTime) << "a client is left";

    // once is enough
    SV_DropClient(cl, "again");
    EXPECT_EQ(before + 2, cl->reliableSequence);
    EXPECT_TRUE(SVT_TakeGameCalls().empty());

    // a bot's slot goes back to the bots
    client_t *bot = SVT_Client(2, CS_ACTIVE, NA_BOT);
    bot->gentity = &ents[2];
    ents[2].r.svFlags = SVF_BOT;
    SV_DropClient(bot, "left");
    EXPECT_EQ(0, ents[2].r.svFlags & SVF_BOT);
    EXPECT_EQ(CS_ZOMBIE, bot->state);

    SV_DropClient(second, "left");
    EXPECT_EQ(-9999999, svs.nextHeartbeatTime) << "the last one";
}
