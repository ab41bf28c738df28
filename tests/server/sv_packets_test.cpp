// Datagrams the server receives: connectionless requests and their replies (status and info, the
// challenge handshake and connect with its refusals, the remote console), the rate limits on them,
// channel packets matched to their clients, and heartbeats to master servers.
#include "tests/server/sv_net_fixture.h"
#include "tests/support/sys_boot.h"

#include <algorithm>

// Feeds datagrams to an eight-slot server through SV_PacketEvent and checks the replies, the
// console output, the client slots and the calls into the game module. Time moves by hand on
// separate clocks: svs.time decides challenge pings, reconnects and heartbeats, while the stub
// clock drives the rate limits. Sent datagrams, captured output and logged game calls pile up
// until a test takes them, and taking empties them, so the order of the takes matters wherever a
// test compares the whole text. SetUp therefore ends by emptying them all, and sets the cvars that
// decide who is answered.
class SvPackets : public ::testing::Test {
protected:
    playerState_t ps[8];
    sharedEntity_t ents[8];

    void SetUp() override {
        SVT_StartGame(8, ents, ps);
        Cvar_SetExt("g_gametype", "0", true);
        Cvar_SetExt("dedicated", "0", true);
        Cvar_Set("ui_singlePlayerActive", "0");
        Cvar_Set("rconPassword", "");
        Cvar_Set("sv_privateClients", "0");
        Cvar_Set("sv_privatePassword", "");
        Cvar_Set("sv_minPing", "0");
        Cvar_Set("sv_maxPing", "0");
        Cvar_Set("sv_reconnectlimit", "3");
        Cvar_Set("sv_pure", "0");
        // Several expected texts, such as the "SV packet" line, are looked for with developer on.
        // Tests that compare the whole output turn it off again, since the extra lines would break
        // an exact match.
        Cvar_Set("developer", "1");
        // Starting the server may have left datagrams, game calls and console text behind, and the
        // store of untaken datagrams is static, so it also carries over from the test before.
        // Without this, a test could take those for its own.
        SVT_ClearSent();
        SVT_TakeSent(SVT_Loopback());
        SVT_TakeGameCalls();
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        // HeartbeatsToMasters leaves this cvar at 2, so it is put back before the shutdown.
        Cvar_SetExt("dedicated", "0", true);
        SV_Shutdown("test");
    }

    static bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
};

// == dispatch

TEST_F(SvPackets, RequestsAndWhatTheyAnswer) {
    // The word after getinfo or getstatus may have 128 characters; with 129 the request is dropped
    // without an answer. Replies are compared only by how they begin, because the rest holds
    // challenge numbers or cvars.
    struct {
        std::string packet;
        const char *reply;  // start of the one reply, NULL for none
    } cases[] = {
        {SVT_Oob("getinfo xxx"), "infoResponse\n"},
        {SVT_Oob("GETINFO xxx"), "infoResponse\n"},  // command words are case-insensitive
        {SVT_Oob("getinfo " + std::string(128, 'c')), "infoResponse\n"},
        {SVT_Oob("getinfo " + std::string(129, 'c')), NULL},
        {SVT_Oob("getstatus"), "statusResponse\n"},
        {SVT_Oob("getstatus " + std::string(128, 'c')), "statusResponse\n"},
        {SVT_Oob("getstatus " + std::string(129, 'c')), NULL},
        {SVT_Oob("GetChallenge"), "challengeResponse "},
        {SVT_Oob("rcon"), "print\nNo rconpassword set on the server.\n"},
        {SVT_Oob("disconnect"), NULL},
        {SVT_Oob("hello there"), NULL},
        {SVT_Oob(""), NULL},
        {std::string(3, '\xff'), "disconnect"},  // too short to be connectionless: a stranger's channel packet
        {std::string(6, '\x01'), "disconnect"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.packet.substr(0, 24));
        netadr_t from = SVT_Adr(10, 0, 1, (byte)++n, 5000);
        SVT_Deliver(from, c.packet);
        std::vector<std::string> r = SVT_Replies(from);
        if (!c.reply) {
            EXPECT_TRUE(r.empty());
            continue;
        }
        ASSERT_EQ(1u, r.size());
        EXPECT_EQ(0u, r[0].find(c.reply));
    }

    std::string out = Sys_StubTakeOutput();
    EXPECT_TRUE(Has(out, "SV packet 10.0.1.1:5000 : getinfo\n"));
    EXPECT_TRUE(Has(out, "bad connectionless packet from 10.0.1.11:5000:\nhello there\n"));
}

// Only the exact lower-case word is decompressed; other spellings are read as plain text.
TEST_F(SvPackets, OnlyLowerCaseConnectIsCompressed) {
    netadr_t from = SVT_Adr(10, 0, 0, 1, 5000);
    std::string userinfo = SVT_Userinfo(SVT_Challenge(from));
    // The text is plain but the lower-case word has it run through the decompressor, which garbles
    // the userinfo. No protocol can be read from it, so the server sees version 0. The refusal
    // leaves the challenge usable, and the upper-case request below connects with the same
    // userinfo.
    SVT_Deliver(from, SVT_Oob("connect \"" + userinfo + "\""));
    EXPECT_EQ(std::vector<std::string>{"print\nServer uses protocol version 68.\n"}, SVT_Replies(from));
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "    rejected connect from version 0\n"));

    SVT_Deliver(from, SVT_Oob("CONNECT \"" + userinfo + "\""));
    EXPECT_EQ(std::vector<std::string>{"connectResponse"}, SVT_Replies(from));
    EXPECT_EQ(CS_CONNECTED, svs.clients[0].state);
}

// == status and info

TEST_F(SvPackets, InfoCountsThePublicSlots) {
    // Private slots come first and are left out of both numbers. Eight slots less two give
    // sv_maxclients 6, and of slots 2 to 4 only the primed and the active client count, the zombie
    // does not, so clients is 2.
    Cvar_Set("sv_privateClients", "2");
    Cvar_Set("sv_hostname", "Test Host");
    Cvar_SetExt("mapname", "va_rooms", true);
    SVT_Client(0, CS_ACTIVE);
    SVT_Client(1, CS_CONNECTED);
    SVT_Client(2, CS_PRIMED);
    SVT_Client(3, CS_ACTIVE);
    SVT_Client(4, CS_ZOMBIE);
    netadr_t from = SVT_Adr(10, 0, 0, 1, 5000);
    std::string pure = "\\pure\\0\\gametype\\0\\sv_maxclients\\6\\clients\\2\\mapname\\va_rooms\\hostname\\Test "
                       "Host\\protocol\\68\\challenge\\xxx";

    SVT_Request(from, "getinfo xxx");
    EXPECT_EQ(std::vector<std::string>{"infoResponse\n" + pure}, SVT_Replies(from));

    // The keys for the ping limits and the game directory appear only once their cvars are set. A
    // key added later stands in front of the earlier ones, so these three precede the unchanged
    // text and the challenge stays last.
    Cvar_Set("sv_minPing", "20");
    Cvar_Set("sv_maxPing", "300");
    Cvar_SetExt("fs_game", "mymod", true);
    SVT_Request(from, "getinfo xxx");
    EXPECT_EQ(std::vector<std::string>{"infoResponse\n\\game\\mymod\\maxPing\\300\\minPing\\20" + pure},
              SVT_Replies(from));
    // SetUp doesn't reset fs_game, so it has to be cleared here or later tests would report a game
    // directory too.
    Cvar_SetExt("fs_game", "", true);

    // a request without its word gets no "challenge" key
    SVT_Request(from, "getinfo");
    std::vector<std::string> r = SVT_Replies(from);
    ASSERT_EQ(1u, r.size());
    EXPECT_FALSE(Has(r[0], "challenge"));
}

TEST_F(SvPackets, StatusListsConnectedPlayers) {
    struct {
        clientState_t state;
        const char *name;
        int ping, score;
    } players[] = {
        {CS_ACTIVE, "alpha", 50, 7}, {CS_ZOMBIE, "gone", 1, 1}, {CS_CONNECTED, "beta", 999, 0},
        {CS_FREE, "", 0, 0},         {CS_PRIMED, "delta", 20, -3},
    };
    for (int i = 0; i < 5; i++) {
        client_t *cl = SVT_Client(i, players[i].state);
        V_strncpyz(cl->name, players[i].name, sizeof(cl->name));
        cl->ping = players[i].ping;
        // The score is read from the game's player state and the ping from the client slot, so the
        // two are set in different places. Each line of the list is score, ping and quoted name.
        ps[i].persistant[0] = players[i].score;
    }
    std::string info = Cvar_InfoString(CVAR_SERVERINFO);
    std::string list = "7 50 \"alpha\"\n0 999 \"beta\"\n-3 20 \"delta\"\n";
    netadr_t from = SVT_Adr(10, 0, 0, 1, 5000);

    SVT_Request(from, "getstatus abc");
    EXPECT_EQ(std::vector<std::string>{"statusResponse\n\\challenge\\abc" + info + "\n" + list}, SVT_Replies(from));
    SVT_Request(from, "getstatus");
    EXPECT_EQ(std::vector<std::string>{"statusResponse\n" + info + "\n" + list}, SVT_Replies(from));
}

// A single-player game answers no browser; its menu being active silences info and challenges only.
TEST_F(SvPackets, SinglePlayerGamesAnswerNoQueries) {
    struct {
        const char *gametype, *singlePlayer;
        bool status, info, challenge;
    } cases[] = {
        {"0", "0", true, true, true},
        {"2", "0", false, false, false},
        {"0", "1", true, false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n);
        Cvar_SetExt("g_gametype", c.gametype, true);
        Cvar_Set("ui_singlePlayerActive", c.singlePlayer);
        // A fresh host per row keeps the three requests of each row clear of the rate limit, so a
        // missing reply can only come from the cvars.
        netadr_t from = SVT_Adr(10, 0, 2, (byte)++n, 5000);
        SVT_Request(from, "getstatus");
        EXPECT_EQ(c.status, SVT_Replies(from).size() == 1);
        SVT_Request(from, "getinfo x");
        EXPECT_EQ(c.info, SVT_Replies(from).size() == 1);
        SVT_Request(from, "getchallenge");
        EXPECT_EQ(c.challenge, SVT_Replies(from).size() == 1);
    }
}

// == challenges and connecting

TEST_F(SvPackets, ChallengesBelongToAnAddressAndPort) {
    netadr_t a = SVT_Adr(10, 0, 0, 1, 5000), samePort = SVT_Adr(10, 0, 0, 2, 5000), sameIp = SVT_Adr(10, 0, 0, 1, 5001);
    int ca = SVT_Challenge(a);
    EXPECT_GT(ca, 0);
    // SVT_Challenge gives 0 when no answer came, so the checks for more than 0 also prove that
    // each request was answered.
    EXPECT_EQ(ca, SVT_Challenge(a)) << "asking again gives the same number";
    int cb = SVT_Challenge(samePort), cc = SVT_Challenge(sameIp);
    EXPECT_GT(cb, 0);
    EXPECT_GT(cc, 0);
    // drawn at random, not from the clock: the same server time gives unrelated numbers
    EXPECT_NE(ca, cb);
    EXPECT_NE(ca, cc);
    EXPECT_NE(cb, cc);

    // a used challenge is not handed out again
    ASSERT_TRUE(SVT_Connect(a) != NULL);
    int again = SVT_Challenge(a);
    EXPECT_GT(again, 0);
    EXPECT_NE(ca, again);
}

TEST_F(SvPackets, ConnectFillsTheFirstFreeSlot) {
    netadr_t from = SVT_Adr(10, 0, 0, 1, 5000);
    SVT_Client(0, CS_ZOMBIE);  // not free yet, and no longer counted
    int challenge = SVT_Challenge(from);
    // The challenge ping is the server time between handing out the challenge and the connect that
    // uses it, so this step is the 40 in the printed line.
    svs.time += 40;
    // A value unlike -9999999 is put here so that a forced heartbeat can be told from one left
    // alone. The first client forces one; the second, at the end of the test, must not.
    svs.nextHeartbeatTime = 0;
    SVT_TakeGameCalls();
    SVT_Deliver(from, SVT_ConnectPacket(SVT_Userinfo(challenge, "\\rate\\25000\\ip\\6.6.6.6:1")));
    EXPECT_EQ(std::vector<std::string>{"connectResponse"}, SVT_Replies(from));
    std::string out = Sys_StubTakeOutput();
    EXPECT_TRUE(Has(out, "Client 0 connecting with 40 challenge ping\n")) << out;
    EXPECT_TRUE(Has(out, "Going from CS_FREE to CS_CONNECTED for player\n"));

    client_t *cl = &svs.clients[1];
    EXPECT_EQ(CS_CONNECTED, cl->state);
    EXPECT_STREQ("player", cl->name);
    EXPECT_STREQ("10.0.0.1:5000", Info_ValueForKey(cl->userinfo, "ip"));
    EXPECT_EQ(25000, cl->rate);
    EXPECT_EQ(challenge, cl->challenge);
    EXPECT_TRUE(NET_CompareAdr(from, cl->netchan.remoteAddress));
    EXPECT_EQ(Cvar_VariableIntegerValue("net_vport"), cl->netchan.vport);
    EXPECT_EQ(1, cl->netchan.outgoingSequence);
    EXPECT_EQ(-1, cl->gamestateMessageNum);
    EXPECT_EQ(svs.time, cl->lastConnectTime);
    EXPECT_EQ(svs.time, cl->lastPacketTime);
    EXPECT_EQ(svs.time, cl->nextSnapshotTime);
    // The queue of waiting messages is empty when its tail points at its own head. A fresh slot
    // must point into itself, not into whatever structure it was filled from.
    EXPECT_TRUE(cl->netchanQueue.tail == &cl->netchanQueue.head);
    // The arguments are the slot and a 1, and the zombie in slot 0 pushes the newcomer to slot 1.
    // The whole log is compared, so the module must have been entered exactly once.
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{GAME_CLIENT_CONNECT, 1, 1}}), SVT_TakeGameCalls());
    EXPECT_EQ(-9999999, svs.nextHeartbeatTime) << "the first client";
    EXPECT_TRUE(svs.challenges[0].connected);

    svs.nextHeartbeatTime = 0;
    ASSERT_TRUE(SVT_Connect(SVT_Adr(10, 0, 0, 2, 5000)) == &svs.clients[2]);
    EXPECT_EQ(0, svs.nextHeartbeatTime);
}

TEST_F(SvPackets, ConnectRefusals) {
    // a userinfo that leaves room characters beside the address and its key
    auto padded = [](netadr_t from, int room) {
        std::string u = SVT_Userinfo(SVT_Challenge(from));
        size_t want = MAX_INFO_STRING - 4 - strlen(NET_AdrToString(from)) - room;
        return u + "\\p\\" + std::string(want - u.size() - 3, 'p');
    };
    struct {
        const char *what;
        // The userinfo is built inside the loop because a challenge belongs to one address and
        // port, which are known only once the row has its sender.
        std::function<std::string(netadr_t)> userinfo;  // asks its challenge as it likes
        const char *reply;
        // An empty text here is found in any output, so those rows check only the reply and the
        // slots.
        const char *printed;
    } cases[] = {
        {"protocol",
         [](netadr_t from) {
             std::string u = SVT_Userinfo(SVT_Challenge(from));
             u.replace(u.find("\\68"), 3, "\\67");
             return u;
         },
         "print\nServer uses protocol version 68.\n", "    rejected connect from version 67\n"},
        {"no challenge", [](netadr_t) { return SVT_Userinfo(0); }, "print\nNo or bad challenge for address.\n", ""},
        {"wrong challenge", [](netadr_t from) { return SVT_Userinfo(SVT_Challenge(from) + 1); },
         "print\nNo or bad challenge for address.\n", ""},
        {"another port's challenge",
         [](netadr_t from) {
             netadr_t other = from;
             // The port is stored in network byte order, so it is converted to the host's order
             // before adding one and converted back after. The challenge is then given to port
             // 5001 while the connect comes from 5000.
             other.port = NET_PortFromHost(NET_PortToHost(from.port) + 1);
             return SVT_Userinfo(SVT_Challenge(other));
         },
         "print\nNo or bad challenge for address.\n", ""},
        {"userinfo with no room for the address",
         [&](netadr_t from) { return padded(from, 0); },
         "print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n", ""},
        {"game module",
         [](netadr_t from) {
             // The module has to be told before the connect arrives, and the loop sets it back
             // after the row. The refusal text then travels from the module's memory into both the
             // reply and the console.
             SVT_RefuseConnects(true);
             return SVT_Userinfo(SVT_Challenge(from));
         },
         "print\n" SVT_REFUSAL_MESSAGE "\n", "Game rejected a connection: " SVT_REFUSAL_MESSAGE ".\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        netadr_t from = SVT_Adr(10, 0, 3, (byte)++n, 5000);
        SVT_Deliver(from, SVT_ConnectPacket(c.userinfo(from)));
        EXPECT_EQ(std::vector<std::string>{c.reply}, SVT_Replies(from));
        EXPECT_TRUE(Has(Sys_StubTakeOutput(), c.printed));
        // A refused connect must leave no slot taken, even when the game module was the one to
        // refuse and a slot had already been chosen for it to judge.
        for (int i = 0; i < sv_maxclients->integer; i++) EXPECT_EQ(CS_FREE, svs.clients[i].state) << i;
        SVT_RefuseConnects(false);
    }

    // one character less fits: the address and its key take the rest
    netadr_t from = SVT_Adr(10, 0, 3, 200, 5000);
    SVT_Deliver(from, SVT_ConnectPacket(padded(from, 1)));
    EXPECT_EQ(std::vector<std::string>{"connectResponse"}, SVT_Replies(from));
    EXPECT_EQ(1023u, strlen(svs.clients[0].userinfo));
}

TEST_F(SvPackets, PrivateSlotsAndAFullServer) {
    SVT_StartGame(3, ents, ps);
    Cvar_Set("sv_privateClients", "2");
    Cvar_Set("sv_privatePassword", "pw");
    svs.nextHeartbeatTime = 0;

    // With two of three slots private, a client without the password is placed from slot 2 on.
    // That is the only public slot, so the next such client is told the server is full although
    // slots 0 and 1 are free.
    EXPECT_TRUE(SVT_Connect(SVT_Adr(10, 0, 0, 1, 5000)) == &svs.clients[2]);
    EXPECT_EQ(-9999999, svs.nextHeartbeatTime);
    svs.nextHeartbeatTime = 0;

    for (const char *password : {"", "\\password\\px"}) {
        netadr_t from = SVT_Adr(10, 0, 0, 2, 5000);
        SVT_Deliver(from, SVT_ConnectPacket(SVT_Userinfo(SVT_Challenge(from), password)));
        EXPECT_EQ(std::vector<std::string>{"print\nServer is full.\n"}, SVT_Replies(from)) << password;
        EXPECT_TRUE(Has(Sys_StubTakeOutput(), "Rejected a connection.\n"));
    }

    EXPECT_TRUE(SVT_Connect(SVT_Adr(10, 0, 0, 3, 5000), "\\password\\pw") == &svs.clients[0]);
    // This is the second of three clients, neither the first nor the one that fills the server, so
    // the heartbeat time stays as it was set. The third fills it and forces a heartbeat.
    EXPECT_EQ(0, svs.nextHeartbeatTime);
    EXPECT_TRUE(SVT_Connect(SVT_Adr(10, 0, 0, 4, 5000), "\\password\\pw") == &svs.clients[1]);
    EXPECT_EQ(-9999999, svs.nextHeartbeatTime) << "the server is full now";

    // an empty private password opens no slot
    Cvar_Set("sv_privatePassword", "");
    // Starting again empties the slots. sv_privateClients is still 2, so landing in slot 2 shows
    // that an empty password in the userinfo did not match the empty cvar.
    SVT_StartGame(3, ents, ps);
    EXPECT_TRUE(SVT_Connect(SVT_Adr(10, 0, 0, 5, 5000), "\\password\\") == &svs.clients[2]);
}

TEST_F(SvPackets, PingLimits) {
    netadr_t low = SVT_Adr(10, 0, 0, 1, 5000), high = SVT_Adr(10, 0, 0, 2, 5000), lan = SVT_Adr(127, 0, 0, 9, 5000);
    auto connect = [](netadr_t from, int challenge) {
        SVT_Deliver(from, SVT_ConnectPacket(SVT_Userinfo(challenge)));
        std::vector<std::string> r = SVT_Replies(from);
        return r.size() == 1 ? r[0] : "";
    };

    Cvar_Set("sv_minPing", "100");
    int c = SVT_Challenge(low);
    // 50 ms is under the limit of 100, and this refusal also uses up the challenge. Waiting longer
    // with the old number therefore doesn't help: the client has to ask for a new one and let 150
    // ms pass.
    svs.time += 50;
    EXPECT_EQ("print\nServer is for high pings only\n", connect(low, c));
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "Client 0 rejected on a too low ping\n"));
    svs.time += 200;
    EXPECT_EQ("print\nNo or bad challenge for address.\n", connect(low, c)) << "its challenge is gone";
    c = SVT_Challenge(low);
    svs.time += 150;
    EXPECT_EQ("connectResponse", connect(low, c));

    // the local network is never held to the limits
    c = SVT_Challenge(lan);
    EXPECT_EQ("connectResponse", connect(lan, c));

    Cvar_Set("sv_minPing", "0");
    Cvar_Set("sv_maxPing", "30");
    c = SVT_Challenge(high);
    // 50 ms is over the limit of 30 but under 60. Unlike a ping that is too low, this refusal
    // keeps the challenge, so raising the limit is enough for the same number to succeed.
    svs.time += 50;
    EXPECT_EQ("print\nServer is for low pings only\n", connect(high, c));
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "rejected on a too high ping\n"));
    Cvar_Set("sv_maxPing", "60");
    EXPECT_EQ("connectResponse", connect(high, c)) << "the same challenge may be tried again";
}

TEST_F(SvPackets, ReconnectsWithinTheLimitAreIgnored) {
    netadr_t from = SVT_Adr(10, 0, 0, 1, 5000);
    client_t *cl = SVT_Connect(from);
    ASSERT_TRUE(cl == &svs.clients[0]);
    // A reconnect sets the slot back to CS_CONNECTED, so marking it active first makes a wrongly
    // accepted one visible.
    cl->state = CS_ACTIVE;
    int connectedAt = svs.time;

    // The limit is 3 seconds. At 2999 ms the connect is dropped without a reply, and the one
    // further millisecond added below reaches 3000 and lets it through.
    svs.time += 2999;
    SVT_Deliver(from, SVT_ConnectPacket(SVT_Userinfo(SVT_Challenge(from))));
    EXPECT_TRUE(SVT_Replies(from).empty());
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "10.0.0.1:5000:reconnect rejected : too soon\n"));
    EXPECT_EQ(CS_ACTIVE, cl->state);
    EXPECT_EQ(connectedAt, cl->lastConnectTime);

    // later the same client gets its own slot again, from any port with its vport; a download it
    // had going is closed, not forgotten with its file open
    Test_WriteFile(Test_BootGameDir() + "/svt_download.txt", "what the client was fetching");
    fileHandle_t f;
    ASSERT_GT(FS_FOpenFileRead("svt_download.txt", &f, false), 0);
    // A handle number can be given to another file once it is closed, so the generation is noted
    // to tell this opening from a later one that has the same number.
    uint32_t opening = FS_HandleGeneration(f);
    cl->download = f;
    cl->downloadGeneration = opening;
    V_strncpyz(cl->downloadName, "svt_download.txt", sizeof(cl->downloadName));
    cl->downloadBlocks[0] = (byte *)Z_Malloc(64);
    svs.time += 1;
    netadr_t moved = SVT_Adr(10, 0, 0, 1, 6000);
    SVT_TakeGameCalls();
    // SVT_Connect returns only a slot in CS_CONNECTED whose address matches, so getting cl back
    // shows that the active slot was reset and follows the client to port 6000. It asks for a new
    // challenge first, since the old one belongs to port 5000.
    EXPECT_TRUE(SVT_Connect(moved) == cl);
    EXPECT_FALSE(FS_HandleIsStill(f, opening));
    // Runs only when the check above has failed, so that a failing test doesn't leave the file
    // open for the ones after it.
    if (FS_HandleIsStill(f, opening)) FS_FCloseFile(f);
    EXPECT_TRUE(Has(Sys_StubTakeOutput(), "10.0.0.1:6000:reconnect\n"));
    EXPECT_TRUE(NET_CompareAdr(moved, cl->netchan.remoteAddress));
    EXPECT_EQ(svs.time, cl->lastConnectTime);
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{GAME_CLIENT_CONNECT, 0, 1}}), SVT_TakeGameCalls());
    EXPECT_EQ(CS_FREE, svs.clients[1].state);
}

TEST_F(SvPackets, TheLocalPlayer) {
    netadr_t local = SVT_Loopback();
    client_t *cl = SVT_Connect(local);  // no challenge
    ASSERT_TRUE(cl == &svs.clients[0]);
    EXPECT_STREQ("localhost", Info_ValueForKey(cl->userinfo, "ip"));

    // never rate-limited
    size_t answered = 0;
    // The clock stands still for all 40 requests. A remote host would be cut off after ten.
    for (int i = 0; i < 40; i++) {
        SVT_Request(local, "getinfo x");
        answered += SVT_Replies(local).size();
    }
    EXPECT_EQ(40u, answered);

    // a server of bots makes room: the last bot goes
    SVT_StartGame(3, ents, ps);
    for (int i = 0; i < 3; i++) SVT_Client(i, CS_ACTIVE, NA_BOT);
    SVT_TakeGameCalls();
    EXPECT_TRUE(SVT_Connect(local) == &svs.clients[2]);
    std::vector<std::vector<int32_t>> calls = SVT_TakeGameCalls();
    // The bot must leave the game before the newcomer enters the same slot, so the disconnect
    // comes first in the log and there is nothing besides the two calls.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ((std::vector<int32_t>{GAME_CLIENT_DISCONNECT, 2, 0}), calls[0]);
    EXPECT_EQ(GAME_CLIENT_CONNECT, calls[1][0]);
    EXPECT_EQ("print \"^7 only bots on server\n\"", SVT_Commands(&svs.clients[0]).back());

    // with one human among them there is no room, which the local player cannot be told
    SVT_StartGame(3, ents, ps);
    SVT_Client(0, CS_ACTIVE, NA_BOT);
    SVT_Client(1, CS_ACTIVE);
    SVT_Client(2, CS_ACTIVE, NA_BOT);
    // A remote client would be sent a reply, but here the connect ends in a fatal error, whose
    // text Test_FatalText returns.
    EXPECT_EQ("server is full on local connect\n",
              Test_FatalText([&] { SVT_Deliver(local, SVT_ConnectPacket(SVT_Userinfo(0))); }));
}

// == rate limits

TEST_F(SvPackets, RequestsAreRateLimitedPerHostAndOverall) {
    netadr_t a = SVT_Adr(10, 0, 0, 1, 5000), aOtherPort = SVT_Adr(10, 0, 0, 1, 5001);
    // The bucket holds ten requests and drains one every 100 ms. After the burst, 99 ms free
    // nothing, the hundredth frees one, and 250 ms free two, so the third request of that group
    // goes unanswered.
    for (int i = 0; i < 10; i++) SVT_Request(a, "getinfo x");
    EXPECT_EQ(10u, SVT_Replies(a).size());
    SVT_Request(a, "getinfo x");
    SVT_Request(aOtherPort, "getchallenge");  // the host's bucket, whatever its port
    EXPECT_TRUE(SVT_Replies(a).empty());
    EXPECT_TRUE(SVT_Replies(aOtherPort).empty());

    Sys_StubAdvanceClock(99);
    SVT_Request(a, "getinfo x");
    EXPECT_TRUE(SVT_Replies(a).empty());
    Sys_StubAdvanceClock(1);
    SVT_Request(a, "getinfo x");
    SVT_Request(a, "getinfo x");
    EXPECT_EQ(1u, SVT_Replies(a).size()) << "one request per 100 ms after the burst";
    Sys_StubAdvanceClock(250);
    for (int i = 0; i < 3; i++) SVT_Request(a, "getinfo x");
    EXPECT_EQ(2u, SVT_Replies(a).size());

    // all senders together: 200 at once, then one per 5 ms
    Sys_StubAdvanceClock(60000);
    for (int i = 0; i < 201; i++) SVT_Request(SVT_Adr(10, 1, (byte)(i / 200), (byte)(i % 200), 5000), "getinfo x");
    std::vector<sysNetPacket_t> sent = Sys_NetStubTakePackets();
    ASSERT_EQ(200u, sent.size());
    EXPECT_TRUE(NET_CompareAdr(SVT_Adr(10, 1, 0, 199, 5000), sent.back().to));
    // Five milliseconds free one place in the common bucket. The first request takes it; the
    // second fails although its host's own bucket has long drained.
    Sys_StubAdvanceClock(5);
    SVT_Request(a, "getinfo x");
    SVT_Request(aOtherPort, "getinfo x");
    EXPECT_EQ(1u, SVT_Replies(a).size());
    EXPECT_TRUE(SVT_Replies(aOtherPort).empty());
}

// Two hosts whose addresses land in one bucket share it: taking turns gets neither a fresh one.
TEST_F(SvPackets, HostsSharingABucketShareItsLimit) {
    // This has to match the way the server picks a bucket. If the two differed, the hosts found
    // below would have separate buckets and each would get all ten of its requests answered.
    auto slot = [](const netadr_t &adr) {  // FNV-1a over the address bytes, 1024 buckets
        uint32_t hash = 2166136261u;
        for (int i = 0; i < 4; i++) hash = (hash ^ adr.ip[i]) * 16777619u;
        return hash % 1024;
    };
    netadr_t a = SVT_Adr(10, 0, 0, 1, 5000), b = SVT_Adr(10, 0, 0, 2, 5000);
    for (int i = 3; slot(b) != slot(a); i++) b = SVT_Adr(10, 0, (byte)(i / 256), (byte)(i % 256), 5000);
    Sys_StubAdvanceClock(60000);
    // The two take turns with the clock at rest, so the ten places of the shared bucket are split
    // evenly, five to each.
    for (int i = 0; i < 20; i++) SVT_Request(i % 2 ? b : a, "getinfo x");
    EXPECT_EQ(5u, SVT_Replies(a).size());
    EXPECT_EQ(5u, SVT_Replies(b).size());
}

// == remote console

static void SVT_Lines_f(void) {
    for (int i = 0; i < atoi(Cmd_Argv(1)); i++) Com_Printf("line %03d of the remote console's output......\n", i);
}
static void SVT_Fail_f(void) {
    Com_Printf("before the error\n");
    Com_Error(ERR_DROP, "svt_fail");
}

// The remote console's clock is the frame clock (Com_Milliseconds); the rate limits' is the other.
static void SVT_Wait(int msec) {
    Sys_StubAdvanceClock(msec);
    Sys_BootSetSystemClock(Sys_BootSystemClock() + msec, 0);
}

TEST_F(SvPackets, RemoteConsole) {
    // The console output is compared in full from here on, so developer messages must stay out of
    // it.
    Cvar_Set("developer", "0");
    SVT_Wait(1000);
    netadr_t op = SVT_Adr(10, 0, 0, 1, 5000), other = SVT_Adr(10, 0, 0, 2, 5000);
    // "echo" ends each word with a blank
    auto rcon = [](netadr_t from, const std::string &text, char fill = 0) {
        SVT_Deliver(from, SVT_Oob(text), fill);
        return SVT_Replies(from);
    };
    using texts = std::vector<std::string>;

    EXPECT_EQ(texts{"print\nNo rconpassword set on the server.\n"}, rcon(op, "rcon x echo hi"));
    EXPECT_EQ("Bad rcon from 10.0.0.1:5000:\necho\n", Sys_StubTakeOutput());

    Cvar_Set("rconPassword", "secret");
    SVT_Wait(500);
    // A prefix of the password, the password with a letter more, another case and an empty word:
    // the comparison has to cover the full length and respect case.
    for (const char *wrong : {"secre", "secrets", "Secret", "\"\""}) {
        EXPECT_EQ(texts{"print\nBad rconpassword.\n"}, rcon(op, std::string("rcon ") + wrong + " echo hi")) << wrong;
        std::string out = Sys_StubTakeOutput();
        EXPECT_EQ("Bad rcon from 10.0.0.1:5000:\necho\n", out);  // neither password is shown
        SVT_Wait(500);
    }

    EXPECT_EQ(texts{"print\nhi \n"}, rcon(op, "rcon secret echo hi"));
    EXPECT_EQ("Rcon from 10.0.0.1:5000:\necho\n", Sys_StubTakeOutput());

    // one accepted packet per 500 ms, good or bad, from whichever sender: a guess from another
    // address waits as long as one from the same
    SVT_Wait(300);
    EXPECT_TRUE(rcon(op, "rcon secret echo again").empty());
    EXPECT_EQ("", Sys_StubTakeOutput());
    EXPECT_TRUE(rcon(other, "rcon secret echo other").empty());
    // 300 + 200 ms completes the wait since the last accepted packet. The two packets turned away
    // in between did not restart it, but this one does, bad password and all, so op is refused
    // after 499 ms and served one later.
    SVT_Wait(200);
    EXPECT_EQ(texts{"print\nBad rconpassword.\n"}, rcon(other, "rcon guess echo other"));
    SVT_Wait(499);
    EXPECT_TRUE(rcon(op, "rcon secret echo again").empty());
    SVT_Wait(1);
    EXPECT_EQ(texts{"print\nagain \n"}, rcon(op, "rcon secret echo again"));
    Sys_StubTakeOutput();

    // the command is the rest of the packet's one line from the word after the password, however
    // the words before it are spelled: not what follows the line, nor what an earlier datagram left
    // in the receive buffer
    struct {
        // The fill is what the receive buffer holds past the end of the datagram. With 'X' there,
        // a command read beyond its length would echo more than "stale".
        std::string packet;
        char fill;
        texts reply;
    } lines[] = {
        {"rcon secret echo one\necho two", 0, {"print\none \n"}},
        {"rcon secret echo stale", 'X', {"print\nstale \n"}},
        {"rcon   \"secret\"   echo quoted", 0, {"print\nquoted \n"}},
        {" rcon secret echo blank", 0, {"print\nblank \n"}},
        {"\"rcon\" secret echo quotes", 0, {"print\nquotes \n"}},
        {"RCON secret echo upper", 0, {"print\nupper \n"}},
        {"rcon/* a */secret /* b */ echo comments", 0, {"print\ncomments \n"}},
        {"rcon secret echo \"two words\" kept", 0, {"print\ntwo words kept \n"}},
        {"rcon secret", 0, {"print\n"}},  // no command: the redirection ends empty
    };
    for (const auto &l : lines) {
        SVT_Wait(500);
        EXPECT_EQ(l.reply, rcon(op, l.packet, l.fill)) << l.packet;
    }
    Sys_StubTakeOutput();

    // long output leaves in several packets of at most the buffer's size
    Cmd_AddCommand("svt_lines", SVT_Lines_f);
    SVT_Wait(500);
    // Each line is 46 bytes, so 60 of them make 2760, which at no more than 1007 a packet needs at
    // least three. Each packet starts with its own "print\n", the 6 characters taken off before
    // the pieces are joined and compared.
    texts parts = rcon(op, "rcon secret svt_lines 60");
    Cmd_RemoveCommand("svt_lines");
    EXPECT_GE(parts.size(), 3u);
    std::string joined, expected;
    for (const std::string &p : parts) {
        ASSERT_EQ(0u, p.find("print\n"));
        EXPECT_LE(p.size() - 6, 1007u);
        joined += p.substr(6);
    }
    for (int i = 0; i < 60; i++) {
        char line[64];
        snprintf(line, sizeof(line), "line %03d of the remote console's output......\n", i);
        expected += line;
    }
    EXPECT_EQ(expected, joined);

    // an error in the command ends the redirection: what it printed reaches the sender, later
    // prints the console
    Cmd_AddCommand("svt_fail", SVT_Fail_f);
    SVT_Wait(500);
    // The error leaves SV_PacketEvent by way of ERR_DROP and not by returning, so the redirection
    // has to be ended on that path too. Otherwise the later print would be sent to the operator
    // and be missing from the console.
    EXPECT_EQ("svt_fail", Test_DropText([&] { SVT_Deliver(op, SVT_Oob("rcon secret svt_fail")); }));
    Cmd_RemoveCommand("svt_fail");
    joined.clear();
    for (const std::string &p : SVT_Replies(op)) joined += p;
    EXPECT_EQ(0u, joined.find("print\nbefore the error\n")) << joined;
    EXPECT_TRUE(Has(joined, "ERROR: svt_fail\n")) << "the sender learns why";
    Sys_StubTakeOutput();
    Com_Printf("after the error\n");
    EXPECT_EQ("after the error\n", Sys_StubTakeOutput());
}

// == channel packets

TEST_F(SvPackets, ChannelPacketsFindTheirClient) {
    Cvar_Set("developer", "0");
    netadr_t from = SVT_Adr(10, 0, 0, 1, 5000);
    client_t *cl = SVT_Connect(from);
    ASSERT_TRUE(cl != NULL);
    svtPeer_t peer(from, cl);
    peer.serverId = sv.serverId;
    Sys_StubTakeOutput();

    svs.time += 100;
    // With no body the message is just the header and the end byte, which is enough to move the
    // channel's sequence and the time of the last packet.
    peer.Send(NULL);
    EXPECT_EQ(1, cl->netchan.incomingSequence);
    EXPECT_EQ(svs.time, cl->lastPacketTime);
    EXPECT_EQ("", Sys_StubTakeOutput());

    // a router changed the port: taken over once the channel accepted the packet
    peer.adr = SVT_Adr(10, 0, 0, 1, 6000);
    // The client is found by its host and vport, so a new port still leads to the same slot. The
    // reply address changes with it.
    peer.Send(NULL);
    EXPECT_EQ("SV_PacketEvent: fixing up a translated port\n", Sys_StubTakeOutput());
    EXPECT_EQ(6000, NET_PortToHost(cl->netchan.remoteAddress.port));
    EXPECT_EQ(2, cl->netchan.incomingSequence);

    // a copy of an old packet from yet another port moves nothing and gets no answer
    std::string old = peer.sent.back();
    // This datagram carries sequence 2, which the channel has already taken, so it is rejected
    // before the port is looked at. The sender matches a known client, so unlike a stranger it
    // isn't told to disconnect.
    SVT_Deliver(SVT_Adr(10, 0, 0, 1, 7000), old);
    EXPECT_EQ(6000, NET_PortToHost(cl->netchan.remoteAddress.port));
    EXPECT_EQ("", Sys_StubTakeOutput());
    EXPECT_TRUE(SVT_Replies(SVT_Adr(10, 0, 0, 1, 7000)).empty());

    // another host with the vport, or the host with another vport: strangers
    SVT_Deliver(SVT_Adr(10, 0, 0, 2, 6000), old);
    EXPECT_EQ(std::vector<std::string>{"disconnect"}, SVT_Replies(SVT_Adr(10, 0, 0, 2, 6000)));
    std::string otherVport = old;
    // The first four bytes are the sequence number and the vport follows, so flipping a bit of
    // byte 4 gives another vport and leaves the sequence alone.
    otherVport[4] ^= 1;
    SVT_Deliver(peer.adr, otherVport);
    EXPECT_EQ(std::vector<std::string>{"disconnect"}, SVT_Replies(peer.adr));

    // a dropped client's packets are taken by the channel but not read
    cl->state = CS_ZOMBIE;
    int lastPacket = cl->lastPacketTime;
    svs.time += 100;
    // The sequence reaches 3 because the channel runs first. Had the message been read as well,
    // the command would have raised lastClientCommand to 1.
    peer.Send([&](msg_t *msg) { peer.WriteCommand(msg, 1, "disconnect"); });
    EXPECT_EQ(3, cl->netchan.incomingSequence);
    EXPECT_EQ(lastPacket, cl->lastPacketTime);
    EXPECT_EQ(0, cl->lastClientCommand);
}

// == heartbeats

TEST_F(SvPackets, HeartbeatsToMasters) {
    Sys_NetStubAddHost("master.test", 10, 1, 2, 3);
    Sys_NetStubAddHost("port.test", 10, 1, 2, 4);
    Cvar_Set("sv_master1", "master.test");
    Cvar_Set("sv_master2", "nowhere.test");
    Cvar_Set("sv_master3", "port.test:27999");
    netadr_t m1 = SVT_Adr(10, 1, 2, 3, 27950), m3 = SVT_Adr(10, 1, 2, 4, 27999);
    const std::string beat = "heartbeat VrellArena-1\n";
    using texts = std::vector<std::string>;

    // only an internet server announces itself
    Cvar_SetExt("dedicated", "1", true);
    // Makes a heartbeat due at once, so that silence can only come from the dedicated setting. The
    // same due time serves the next call, which shows that the first one did not move it.
    svs.nextHeartbeatTime = -9999999;
    SV_MasterHeartbeat();
    EXPECT_TRUE(Sys_NetStubTakePackets().empty());
    EXPECT_EQ("", Sys_StubTakeOutput());

    Cvar_SetExt("dedicated", "2", true);
    SV_MasterHeartbeat();
    // A name without a port gets 27950, while one that brings its own keeps it. The name that
    // can't be resolved has its cvar emptied, so the next round below neither looks it up nor
    // sends to it.
    EXPECT_EQ("Resolving master.test\nmaster.test resolved to 10.1.2.3:27950\nSending heartbeat to master.test\n"
              "Resolving nowhere.test\nCouldn't resolve address: nowhere.test\n"
              "Resolving port.test:27999\nport.test:27999 resolved to 10.1.2.4:27999\n"
              "Sending heartbeat to port.test:27999\n",
              Sys_StubTakeOutput());
    EXPECT_STREQ("", Cvar_VariableString("sv_master2")) << "not tried again";
    std::vector<sysNetPacket_t> sent = Sys_NetStubTakePackets();
    ASSERT_EQ(2u, sent.size());
    EXPECT_TRUE(NET_CompareAdr(m1, sent[0].to));
    EXPECT_EQ(SVT_Oob(beat), sent[0].data);
    EXPECT_TRUE(NET_CompareAdr(m3, sent[1].to));
    EXPECT_EQ(svs.time + 300000, svs.nextHeartbeatTime);

    // The interval is 300000 ms: nothing leaves one millisecond early. On the second round the
    // addresses are remembered, so no "Resolving" lines appear.
    svs.time += 299999;
    SV_MasterHeartbeat();
    EXPECT_TRUE(Sys_NetStubTakePackets().empty());
    svs.time += 1;
    SV_MasterHeartbeat();
    EXPECT_EQ("Sending heartbeat to master.test\nSending heartbeat to port.test:27999\n", Sys_StubTakeOutput());
    EXPECT_EQ(texts{beat}, SVT_Replies(m1));

    // a shutdown sends two at once
    SV_MasterShutdown();
    EXPECT_EQ((texts{beat, beat}), SVT_Replies(m1));
    // SetUp doesn't touch the master cvars, so they are emptied here to keep later servers from
    // announcing themselves.
    Cvar_Set("sv_master1", "");
    Cvar_Set("sv_master3", "");
}
