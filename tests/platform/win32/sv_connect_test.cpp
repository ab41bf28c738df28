// Client connections end to end: the test client first against a scripted peer made of the engine's
// own server-side channel code (so that a fault of the client shows apart from one of the server),
// then against the real vrell3.exe as a dedicated server with the test game module's map: the
// handshake and its refusals, the gamestate, entering the world at the first move, which moves
// run, snapshots and the rate, reliable commands both ways (lost ones, fragmented messages), flood
// protection, info and status queries, private slots, zombies and free slots, time-outs, the remote
// console, quick reconnects, a new port, map_restart and a level change. One server runs for most
// cases, a second of one slot for the rest.
#include "test_client.h"

#include "tests/server/gamemod.h"
#include "tests/server/gamemod_bytecode.h"
#include "tests/server/gamemod_map.h"
#include "tools/wavwrite/wav_write.h"

#include <algorithm>
#include <memory>

// == the client against a scripted peer

class TC_Peer {
public:
    TC_Peer() {
        memset(&chan, 0, sizeof(chan));
        memset(commands, 0, sizeof(commands));
    }
    ~TC_Peer() { SV_Netchan_ClearQueue(&queue); }

    // The next datagram from the client within msec.
    bool Receive(msg_t *msg, int msec) {
        int length, port;
        if (!socket.Receive(msec, data, sizeof(data), &length, &port)) return false;
        clientPort = port;
        MSG_Init(msg, data, sizeof(data));
        msg->cursize = length;
        return true;
    }

    // The newest channel message from the client, read past its header (serverId, message and
    // reliable acknowledgements), after every older one went through the channel.
    bool ReceiveNewest(msg_t *msg, int header[3]) {
        bool got = false;
        msg_t m;
        while (Receive(&m, got ? 50 : 1000)) {
            if (!SV_Netchan_Process(&chan, &m, challenge, commands)) continue;
            memcpy(keep, data, m.cursize);
            *msg = m;
            msg->data = keep;
            msg->maxsize = sizeof(keep);
            got = true;
        }
        if (!got) return false;
        MSG_Bitstream(msg);
        for (int i = 0; i < 3; i++) header[i] = MSG_ReadLong(msg);
        return true;
    }

    // Sends a message through the server side of the channel, fragments and all; returns the
    // number of datagrams it took.
    int Transmit(msg_t *msg, const char *lastClientCommand) {
        int datagrams = 1;
        SV_Netchan_Transmit(&chan, &queue, msg, challenge, lastClientCommand);
        while (chan.unsentFragments) {
            SV_Netchan_TransmitNextFragment(&chan, &queue, challenge);
            datagrams++;
        }
        TC_FlushLoopback(NS_SERVER, socket, clientPort);
        return datagrams;
    }

    void SendText(const char *text) {
        NET_OutOfBandPrint(NS_SERVER, TC_LoopbackAdr(), "%s", text);
        TC_FlushLoopback(NS_SERVER, socket, clientPort);
    }

    TC_Socket socket;
    int clientPort = 0;
    netchan_t chan;
    netchanQueue_t queue = {NULL, &queue.head};
    int challenge = 0;
    char commands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];  // its reliable server commands

private:
    byte data[MAX_MSGLEN], keep[MAX_MSGLEN];
};

static entityState_t TC_Entity(int number, float x, int modelindex) {
    entityState_t e;
    memset(&e, 0, sizeof(e));
    e.number = number;
    e.origin[0] = x;
    e.pos.trBase[0] = x;
    e.modelindex = modelindex;
    return e;
}

TEST(TestClientTest, SpeaksTheProtocolOfTheEnginesServerSide) {
    std::unique_ptr<TC_Peer> peerHolder(new TC_Peer);
    TC_Peer &peer = *peerHolder;
    TC_Client client(peer.socket.Port(), 4242);
    client.name = "peerclient";
    msg_t msg;

    // the handshake: plain texts, then the connect request compressed behind its first 12 bytes
    client.SendText("getchallenge");
    ASSERT_TRUE(peer.Receive(&msg, 1000));
    EXPECT_EQ(std::string("\xff\xff\xff\xffgetchallenge"), std::string((const char *)msg.data, msg.cursize));
    peer.SendText("challengeResponse -123456");
    std::string reply;
    ASSERT_TRUE(client.WaitText("challengeresponse", &reply, 1000));
    EXPECT_EQ("challengeResponse -123456", reply);

    client.SendConnect(client.Userinfo(-123456));
    ASSERT_TRUE(peer.Receive(&msg, 1000));
    EXPECT_EQ("connect ", std::string((const char *)msg.data + 4, 8));
    Huff_Decompress(&msg, 12);
    MSG_BeginReadingOOB(&msg);
    MSG_ReadLong(&msg);
    Cmd_TokenizeString(MSG_ReadStringLine(&msg));
    ASSERT_STREQ("connect", Cmd_Argv(0));
    std::string info = Cmd_Argv(1);
    EXPECT_STREQ("68", Info_ValueForKey(info.c_str(), "protocol")) << info;
    EXPECT_STREQ("4242", Info_ValueForKey(info.c_str(), "vport")) << info;
    EXPECT_STREQ("-123456", Info_ValueForKey(info.c_str(), "challenge")) << info;
    EXPECT_STREQ("peerclient", Info_ValueForKey(info.c_str(), "name")) << info;

    Netchan_Setup(NS_SERVER, &peer.chan, TC_LoopbackAdr(), 4242);
    peer.challenge = -123456;
    peer.SendText("connectResponse");
    ASSERT_TRUE(client.AwaitConnectResponse(-123456, 1000)) << client.refusal;

    // a reliable command, scrambled by the challenge and the header; the vport on the wire
    client.AddReliableCommand("say hello");
    client.SendPacket();
    int header[3];
    ASSERT_TRUE(peer.ReceiveNewest(&msg, header));
    EXPECT_EQ(4242, msg.data[4] | msg.data[5] << 8);
    EXPECT_EQ(0, header[0]);
    EXPECT_EQ(0, header[1]);
    EXPECT_EQ(0, header[2]);
    EXPECT_EQ(clc_clientCommand, MSG_ReadByte(&msg));
    EXPECT_EQ(1, MSG_ReadLong(&msg));
    EXPECT_STREQ("say hello", MSG_ReadString(&msg));
    EXPECT_EQ(clc_end, MSG_ReadByte(&msg));

    // a gamestate too long for one datagram, behind a reliable server command
    V_strncpyz(peer.commands[1], "print \"welcome\n\"", MAX_STRING_CHARS);
    std::string filler;
    for (int i = 0; i < 4000; i++) filler += (char)('0' + (i * 7919 % 75));
    filler.erase(std::remove(filler.begin(), filler.end(), '\\'), filler.end());
    static byte out[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, out, sizeof(out));
    MSG_WriteLong(&m, 1);
    MSG_WriteByte(&m, svc_serverCommand);
    MSG_WriteLong(&m, 1);
    MSG_WriteString(&m, peer.commands[1]);
    MSG_WriteByte(&m, svc_gamestate);
    MSG_WriteLong(&m, 1);
    const std::pair<int, std::string> strings[] = {
        {CS_SERVERINFO, "\\sv_hostname\\peer"}, {CS_SYSTEMINFO, "\\sv_serverid\\777"}, {9, filler}};
    for (const auto &s : strings) {
        MSG_WriteByte(&m, svc_configstring);
        MSG_WriteShort(&m, s.first);
        MSG_WriteBigString(&m, s.second.c_str());
    }
    const entityState_t baseline = TC_Entity(70, 16.0f, 5);
    MSG_WriteByte(&m, svc_baseline);
    MSG_WriteDeltaEntity(&m, NULL, &baseline, true);
    MSG_WriteByte(&m, svc_end);
    MSG_WriteLong(&m, 3);
    MSG_WriteLong(&m, 0x5eed);
    EXPECT_LE(3, peer.Transmit(&m, "say hello"));

    ASSERT_TRUE(client.Run([&] { return client.gamestates == 1 || !client.error.empty(); }, 2000));
    EXPECT_EQ("", client.error);
    EXPECT_EQ(1, client.ReliableAcknowledge());
    EXPECT_EQ(1, client.ServerCommandSequence());
    ASSERT_EQ(1u, client.commands.size());
    EXPECT_EQ(peer.commands[1], client.commands[0]);
    EXPECT_EQ(3u, client.configstrings.size());
    EXPECT_EQ(filler, client.Configstring(9));
    EXPECT_EQ(777, client.serverId);
    EXPECT_EQ(3, client.clientNum);
    EXPECT_EQ(0x5eed, client.checksumFeed);
    ASSERT_EQ(1u, client.baselines.count(70));
    EXPECT_EQ(5, client.baselines[70].modelindex);
    EXPECT_EQ(16.0f, client.baselines[70].origin[0]);

    // user commands keyed by the checksum feed, the message acknowledged and the last server command
    client.buttons = 0x105;
    client.SendPacket();
    const int gamestateMessage = peer.chan.outgoingSequence - 1;
    ASSERT_TRUE(peer.ReceiveNewest(&msg, header));
    EXPECT_EQ(777, header[0]);
    EXPECT_EQ(gamestateMessage, header[1]);
    EXPECT_EQ(1, header[2]);
    EXPECT_EQ(clc_moveNoDelta, MSG_ReadByte(&msg));  // no snapshot yet
    int count = MSG_ReadByte(&msg);
    ASSERT_LE(1, count);
    ASSERT_GE(TC_PACKET_DUP + 1, count);
    int key = 0x5eed ^ gamestateMessage ^ Com_HashKey(peer.commands[1], 32);
    usercmd_t from, cmd;
    memset(&from, 0, sizeof(from));
    for (int i = 0; i < count; i++, from = cmd) MSG_ReadDeltaUsercmdKey(&msg, key, &from, &cmd);
    EXPECT_EQ(0x105, cmd.buttons);
    EXPECT_LT(0, cmd.serverTime);

    // a snapshot without delta, then one against it: changed, removed and new entities
    const entityState_t first[] = {TC_Entity(70, 32.0f, 5), TC_Entity(80, 48.0f, 6)};
    const entityState_t second = TC_Entity(70, 64.0f, 5), added = TC_Entity(90, 80.0f, 7);
    playerState_t ps;
    memset(&ps, 0, sizeof(ps));
    ps.clientNum = 3;
    ps.commandTime = 1000;
    for (int s = 0; s < 2; s++) {
        MSG_Init(&m, out, sizeof(out));
        MSG_WriteLong(&m, 1);
        MSG_WriteByte(&m, svc_snapshot);
        MSG_WriteLong(&m, 2000 + 50 * s);
        MSG_WriteByte(&m, s);  // the second against the message before it
        MSG_WriteByte(&m, 0);
        MSG_WriteByte(&m, 1);
        MSG_WriteByte(&m, 0xfe);
        if (s == 0) {
            MSG_WriteDeltaPlayerstate(&m, NULL, &ps);
            MSG_WriteDeltaEntity(&m, &baseline, &first[0], true);
            MSG_WriteDeltaEntity(&m, NULL, &first[1], true);
        } else {
            playerState_t moved = ps;
            moved.commandTime = 1050;
            MSG_WriteDeltaPlayerstate(&m, &ps, &moved);
            MSG_WriteDeltaEntity(&m, &first[0], &second, false);
            MSG_WriteDeltaEntity(&m, &first[1], NULL, false);
            MSG_WriteDeltaEntity(&m, NULL, &added, true);
        }
        MSG_WriteBits(&m, ENTITYNUM_NONE, GENTITYNUM_BITS);
        peer.Transmit(&m, "say hello");
        ASSERT_TRUE(client.Run([&] { return client.snapshots == s + 1 || !client.error.empty(); }, 2000));
    }
    EXPECT_EQ("", client.error);
    EXPECT_EQ(0, client.badDeltas);
    EXPECT_EQ(2050, client.snap.serverTime);
    EXPECT_EQ(1050, client.snap.ps.commandTime);
    EXPECT_EQ(3, client.snap.ps.clientNum);
    EXPECT_EQ(1, client.snap.areabytes);
    ASSERT_EQ(2u, client.snap.entities.size());
    EXPECT_EQ(70, client.snap.entities[0].number);
    EXPECT_EQ(64.0f, client.snap.entities[0].origin[0]);
    EXPECT_EQ(90, client.snap.entities[1].number);
    EXPECT_EQ(7, client.snap.entities[1].modelindex);

    // having a snapshot of the last message, the client asks for deltas
    client.SendPacket();
    ASSERT_TRUE(peer.ReceiveNewest(&msg, header));
    EXPECT_EQ(peer.chan.outgoingSequence - 1, header[1]);
    EXPECT_EQ(clc_move, MSG_ReadByte(&msg));

    // configstrings changed during the game, a long one in pieces, and a new serverId
    const char *changes[] = {"bcs0 9 \"abc\"", "bcs1 9 \"def\"", "bcs2 9 \"gh\"", "cs 1 \"\\sv_serverid\\778\""};
    MSG_Init(&m, out, sizeof(out));
    MSG_WriteLong(&m, 1);
    for (int i = 0; i < 4; i++) {
        V_strncpyz(peer.commands[2 + i], changes[i], MAX_STRING_CHARS);
        MSG_WriteByte(&m, svc_serverCommand);
        MSG_WriteLong(&m, 2 + i);
        MSG_WriteString(&m, peer.commands[2 + i]);
    }
    peer.Transmit(&m, "say hello");
    ASSERT_TRUE(client.Run([&] { return client.ServerCommandSequence() == 5 || !client.error.empty(); }, 2000));
    EXPECT_STREQ("abcdefgh", client.Configstring(9));
    EXPECT_EQ(778, client.serverId);
    EXPECT_EQ("", client.error);
}

// == against the real server

#define SV_HOSTNAME "connect-suite"
#define SV_PASSWORD "tc-rcon-word"
#define SV_MAXCLIENTS 16
#define SV_REQUEST_SPACING 110  // the server answers a host's requests 10 at once, then one per 100 ms
#define SV_RCON_SPACING 550     // and takes one remote console packet of a host per 500 ms
// A wait the server times with its own clock, as this side sees it at the least: the server's
// clock lags while a loaded machine holds its frames back, and it catches up in a burst.
#define SV_LATE_SERVER_SLACK(msec) ((msec) / 2)

// A dedicated server in a base folder of its own, on a free port, with the module and its map.
typedef struct {
    std::unique_ptr<Win_Engine> engine;
    int port;
    bool ready;  // it answered a query
} tcServer_t;

// With pak set the map and the module come from that pak in the game folder instead, which the
// level then references.
static void TC_StartServer(tcServer_t *s, const char *folder, const std::string &cvars, const std::string &pak = "") {
    Win_UnmanagedWindowsUnderWine("vrell3.exe");
    TC_Init();
    TC_Client::RequestSpacing() = SV_REQUEST_SPACING;
    std::string image, symbols;
    if (!GM_WriteBytecode(&image, &symbols)) return;
    std::string base = Win_MakeBase(folder);
    std::string game = base + "\\basev3";
    Win_WriteFile(game + "\\default.cfg", "// the connection tests\n");
    CreateDirectoryA((game + "\\maps").c_str(), NULL);
    CreateDirectoryA((game + "\\vm").c_str(), NULL);
    if (pak.empty()) {
        Win_WriteFile(game + "\\maps\\" GM_MAP_NAME ".bsp", GM_MapFile());
        Win_WriteFile(game + "\\vm\\vagame.vvm", image);
    } else {
        // and a member that makes the pak longer than the download window of 8 blocks
        std::string map = GM_MapFile();
        std::vector<uint8_t> pad(20000);
        for (size_t i = 0; i < pad.size(); i++) pad[i] = (uint8_t)(i * 131 + i / 256);
        std::vector<uint8_t> bytes = WW_WriteZip({{"maps/" GM_MAP_NAME ".bsp", std::vector<uint8_t>(map.begin(), map.end()), true},
                                                  {"vm/vagame.vvm", std::vector<uint8_t>(image.begin(), image.end()), true},
                                                  {"pad.dat", pad, false}});
        Win_WriteFile(game + "\\" + pak, std::string(bytes.begin(), bytes.end()));
    }

    s->port = TC_FreePort();
    std::string args = "+set developer 1 +set logfile 2 +set dedicated 1 +set net_ip 127.0.0.1 +set net_noipx 1"
                       " +set net_port " + std::to_string(s->port) +
                       " +set sv_fps 20 +set sv_pure 0 +set g_frames 100000 " + cvars + " +map " GM_MAP_NAME;
    s->engine.reset(new Win_Engine(base, args));

    // The port may have been taken since, and the server then opens the next one: its log says which.
    const std::string opening = "Opening IP socket: 127.0.0.1:";
    if (!s->engine->WaitForLog(opening)) return;
    const std::string log = s->engine->Log();
    s->port = atoi(log.c_str() + log.find(opening) + opening.size());

    // up once it answers
    TC_Client probe(s->port);
    for (int i = 0; i < 100 && s->engine->Running(); i++) {
        probe.SendText("getinfo up");
        if (probe.WaitText("infoResponse", NULL, 200)) {
            s->ready = true;
            break;
        }
    }
}

// The helpers of the tests, on the server of the running suite.
class SvTest : public ::testing::Test {
protected:
    static tcServer_t *srv;
    static int port;

    void Use(tcServer_t *s) {
        srv = s;
        port = s->port;
        ASSERT_TRUE(s->ready) << (s->engine ? s->engine->Log() : std::string("the module's bytecode was refused"));
        testMark = Log().size();
    }
    // A client message the server misread (a wrong key, a bad command byte) shows as a warning.
    void TearDown() override {
        if (!srv || !srv->ready) return;
        const std::string log = Log().substr(testMark);
        EXPECT_EQ(std::string::npos, log.find("WARNING")) << log;
        EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
    }
    size_t testMark = 0;

    static std::string Log() { return srv->engine->Log(); }

    // The log from mark on holds the line (without its end), while the clients keep talking.
    static bool WaitLine(size_t mark, const std::string &line, std::vector<TC_Client *> clients = {},
                         int msec = 5000) {
        int next = 0;
        auto has = [&] {
            int now = Sys_Milliseconds();
            if (now < next) return false;
            next = now + 100;
            return LineAt(mark, line) != std::string::npos;
        };
        if (!clients.empty()) return TC_Client::RunAll(clients.data(), (int)clients.size(), has, msec);
        for (int end = Sys_Milliseconds() + msec * TC_Client::WaitScale(); Sys_Milliseconds() < end; Sleep(20)) {
            if (has()) return true;
        }
        return has();
    }

    static size_t LineAt(size_t mark, const std::string &line) {
        std::string log = Log();
        for (size_t at = log.find(line, mark); at != std::string::npos; at = log.find(line, at + 1)) {
            size_t end = at + line.size();
            if ((at == 0 || log[at - 1] == '\n') && end < log.size() && (log[end] == '\n' || log[end] == '\r')) {
                return at;
            }
        }
        return std::string::npos;
    }

    // A client in the game: connected, with its gamestate, and past its first moves.
    static void Join(TC_Client *c) {
        ASSERT_TRUE(c->Connect()) << c->refusal;
        size_t mark = Log().size();
        ASSERT_TRUE(c->Run([c] { return c->gamestates > 0 || !c->error.empty(); }, 5000));
        ASSERT_EQ("", c->error);
        ASSERT_TRUE(WaitLine(mark, "vagame: begin " + std::to_string(c->clientNum), {c})) << Log().substr(mark);
    }

    // A remote console command from the first client and its reply texts ("print" packets, one at
    // least, empty when the command printed nothing) as one; all the clients keep talking meanwhile.
    static std::string Rcon(std::vector<TC_Client *> clients, const std::string &command,
                            const std::string &password = SV_PASSWORD) {
        static int last = -100000;
        TC_Client *c = clients[0];
        const int n = (int)clients.size();
        std::string all, text;
        bool got = false;
        // The server spaces remote console packets by when it reads them: on a loaded machine a
        // packet sent a spacing after the last may still be read too soon and dropped unanswered.
        // A command that got no answer did not run, so it is sent again.
        for (int attempt = 0; attempt < 3 && !got; attempt++) {
            TC_Client::RunAll(clients.data(), n, [&] { return Sys_Milliseconds() - last >= SV_RCON_SPACING; },
                              SV_RCON_SPACING);
            c->SendRcon(password, command);
            last = Sys_Milliseconds();
            int lastText = 0;
            TC_Client::RunAll(clients.data(), n, [&] {
                while (c->TakeText("print", &text)) {
                    all += text.substr(strlen("print\n"));
                    got = true;
                    lastText = Sys_Milliseconds();
                }
                return got && Sys_Milliseconds() - lastText >= 300;
            }, 1500);
        }
        return all;
    }
};

tcServer_t *SvTest::srv;
int SvTest::port;

// Most cases share one server with room for many clients.
class SvConnectTest : public SvTest {
protected:
    static tcServer_t server;
    static void SetUpTestSuite() {
        TC_StartServer(&server, "sv_connect",
                       "+set sv_maxclients " + std::to_string(SV_MAXCLIENTS) + " +set sv_hostname " SV_HOSTNAME
                       " +set rconPassword " SV_PASSWORD " +set sv_zombietime 1 +set sv_reconnectlimit 1");
    }
    static void TearDownTestSuite() { server.engine.reset(); }
    void SetUp() override { Use(&server); }
};

tcServer_t SvConnectTest::server;

TEST_F(SvConnectTest, HandshakeRefusesBadRequestsAndOpensAChannel) {
    TC_Client c(port), other(port);
    int challenge = c.RequestChallenge();
    ASSERT_NE(-1, challenge);
    EXPECT_EQ(challenge, c.RequestChallenge());  // asked again: the same number
    int otherChallenge = other.RequestChallenge();
    ASSERT_NE(-1, otherChallenge);
    EXPECT_NE(challenge, otherChallenge);  // a challenge belongs to an address and port

    const struct {
        std::string userinfo;
        const char *reply;
    } refused[] = {
        {c.Userinfo(challenge, PROTOCOL_VERSION - 1), "print\nServer uses protocol version 68.\n"},
        {c.Userinfo(challenge + 1), "print\nNo or bad challenge for address.\n"},
        {c.Userinfo(otherChallenge), "print\nNo or bad challenge for address.\n"},
        // no room left for the "ip" key the server adds
        {c.Userinfo(challenge) + "\\pad\\" + std::string(1008 - c.Userinfo(challenge).size() - 5, 'p'),
         "print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n"},
    };
    for (const auto &r : refused) {
        c.SendConnect(r.userinfo);
        std::string reply;
        EXPECT_TRUE(c.WaitText("print", &reply, 2000)) << r.reply;
        EXPECT_EQ(r.reply, reply);
    }

    size_t mark = Log().size();
    c.SendConnect(c.Userinfo(challenge));
    ASSERT_TRUE(c.AwaitConnectResponse(challenge, 2000)) << c.refusal;
    ASSERT_TRUE(c.Run([&] { return c.gamestates > 0 || !c.error.empty(); }, 3000));
    EXPECT_EQ("", c.error);
    EXPECT_TRUE(WaitLine(mark, "vagame: connect " + std::to_string(c.clientNum) + " 1 0", {&c})) << Log().substr(mark);
}

TEST_F(SvConnectTest, GamestateCarriesTheLevelTheModuleSpawned) {
    TC_Client c(port);
    c.moves = false;
    ASSERT_TRUE(c.Connect()) << c.refusal;
    ASSERT_TRUE(c.Run([&] { return c.gamestates > 0 || !c.error.empty(); }, 3000));
    ASSERT_EQ("", c.error);

    const std::string info = c.Configstring(CS_SERVERINFO);
    EXPECT_STREQ(SV_HOSTNAME, Info_ValueForKey(info.c_str(), "sv_hostname")) << info;
    EXPECT_STREQ(GM_MAP_NAME, Info_ValueForKey(info.c_str(), "mapname")) << info;
    EXPECT_STREQ("68", Info_ValueForKey(info.c_str(), "protocol")) << info;
    EXPECT_STREQ("1", Info_ValueForKey(info.c_str(), "g_vagame")) << info;  // the module's server-info cvar
    EXPECT_NE(0, c.serverId) << c.Configstring(CS_SYSTEMINFO);
    EXPECT_STREQ(GM_MAP_MESSAGE, c.Configstring(GM_CS_MESSAGE));
    EXPECT_STREQ("4", c.Configstring(GM_CS_SPAWNED));
    EXPECT_LE(0, c.clientNum);
    EXPECT_GT(SV_MAXCLIENTS, c.clientNum);

    // a baseline for each entity the module spawned and linked, numbered from its first entity on
    std::vector<int> numbers;
    for (const auto &b : c.baselines) numbers.push_back(b.first);
    const std::vector<int> spawned = {GM_FIRST_ENTITY, GM_FIRST_ENTITY + 1, GM_FIRST_ENTITY + 2, GM_FIRST_ENTITY + 3};
    EXPECT_EQ(spawned, numbers);
    const entityState_t &body = c.baselines[GM_FIRST_ENTITY + 1];  // va_broadcast, placed by its class
    EXPECT_EQ(384.0f, body.origin[0]);
    EXPECT_EQ(64.0f, body.origin[1]);
    EXPECT_EQ(24.0f, body.origin[2]);
}

TEST_F(SvConnectTest, FirstMoveEntersTheWorld) {
    TC_Client c(port);
    c.moves = false;
    c.buttons = 0x41;
    ASSERT_TRUE(c.Connect()) << c.refusal;
    ASSERT_TRUE(c.Run([&] { return c.gamestates > 0 || !c.error.empty(); }, 3000));
    const std::string slot = std::to_string(c.clientNum);

    // primed, but without a move nothing enters the world
    size_t mark = Log().size();
    c.Run(300);
    EXPECT_EQ(std::string::npos, LineAt(mark, "vagame: begin " + slot)) << Log().substr(mark);

    c.moves = true;
    ASSERT_TRUE(WaitLine(mark, "vagame: think " + slot + " 65", {&c})) << Log().substr(mark);
    size_t begin = LineAt(mark, "vagame: begin " + slot);
    EXPECT_NE(std::string::npos, begin) << Log().substr(mark);
    EXPECT_LT(begin, LineAt(mark, "vagame: think " + slot + " 65"));
    EXPECT_NE(std::string::npos, LineAt(mark, "Going from CS_PRIMED to CS_ACTIVE for " + c.name));
    EXPECT_EQ("", c.error);
}

// Commands (server time, buttons) in batches as given: which of them reach the game module.
TEST_F(SvConnectTest, MovesRunOnceInServerTimeOrder) {
    TC_Client c(port);
    c.moves = false;
    ASSERT_TRUE(c.Connect()) << c.refusal;
    ASSERT_TRUE(c.Run([&] { return c.gamestates > 0 || !c.error.empty(); }, 3000));
    const std::string slot = std::to_string(c.clientNum);
    auto batch = [](std::vector<std::pair<int, int>> timesAndButtons) {
        std::vector<usercmd_t> cmds;
        for (const auto &t : timesAndButtons) {
            usercmd_t cmd;
            memset(&cmd, 0, sizeof(cmd));
            cmd.serverTime = t.first;
            cmd.buttons = t.second;
            cmds.push_back(cmd);
        }
        return cmds;
    };
    std::vector<std::pair<int, int>> upTo800;
    for (int i = 1; i <= 8; i++) upTo800.push_back({100 * i, i});

    size_t mark = Log().size();
    const struct {
        std::vector<usercmd_t> cmds;
        const char *refusal;  // the line of a batch that is not read, or NULL
    } batches[] = {
        {batch({{100, 1}, {200, 2}, {300, 3}, {400, 4}, {500, 5}}), NULL},  // the first enters the world
        {batch(upTo800), NULL},                                             // the last 500 ran: 600 to 800
        {batch({{900, 9}, {850, 10}}), NULL},      // not past the last of its batch, 850
        {batch({}), "cmdCount < 1"},
        {std::vector<usercmd_t>(MAX_PACKET_USERCMDS + 1, batch({{5000, 11}})[0]), "cmdCount > MAX_PACKET_USERCMDS"},
        {batch({{1000, 12}}), NULL},
    };
    for (const auto &b : batches) {
        size_t before = Log().size();
        c.SendMoves(b.cmds);
        if (b.refusal) {
            EXPECT_TRUE(WaitLine(before, b.refusal, {&c})) << b.refusal;
        }
        c.Run(2 * TC_PACKET_MSEC);
    }
    ASSERT_TRUE(WaitLine(mark, "vagame: think " + slot + " 12", {&c})) << Log().substr(mark);

    std::vector<int> ran;
    std::istringstream in(Log().substr(mark));
    const std::string think = "vagame: think " + slot + " ";
    for (std::string line; std::getline(in, line);) {
        if (!line.compare(0, think.size(), think)) ran.push_back(atoi(line.c_str() + think.size()));
    }
    EXPECT_EQ((std::vector<int>{2, 3, 4, 5, 6, 7, 8, 10, 12}), ran);
    EXPECT_NE(std::string::npos, LineAt(mark, "vagame: begin " + slot));
    EXPECT_EQ("", c.error);
}

TEST_F(SvConnectTest, SnapshotsOncePerSecondWhilePrimedThenEveryFrame) {
    TC_Client c(port);
    c.moves = false;
    // a client on the local network would get every snapshot at once
    Rcon({&c}, "set sv_lanForceRate 0");
    struct Restore {
        TC_Client *c;
        ~Restore() { Rcon({c}, "set sv_lanForceRate 1"); }
    } restore = {&c};
    ASSERT_TRUE(c.Connect()) << c.refusal;
    ASSERT_TRUE(c.Run([&] { return c.gamestates > 0 || !c.error.empty(); }, 3000));

    // not yet in the world: complete snapshots marked so, a second apart
    // (paced by the server's clock, which the snapshots carry: a loaded server runs its frames late
    // and then in bursts, so the arrival times on this side prove nothing)
    ASSERT_TRUE(c.Run([&] { return c.snapshots >= 1 || !c.error.empty(); }, 3000));
    const int primedTime = c.snap.serverTime;
    EXPECT_NE(0, c.snap.flags & TC_SNAPFLAG_NOT_ACTIVE);
    EXPECT_EQ(-1, c.snap.deltaNum);
    ASSERT_TRUE(c.Run([&] { return c.snapshots >= 2 || !c.error.empty(); }, 3000));
    EXPECT_LE(1000, c.snap.serverTime - primedTime);
    EXPECT_NE(0, c.snap.flags & TC_SNAPFLAG_NOT_ACTIVE);

    // in the world: one a frame (sv_fps 20 and "snaps" 20), each a delta, the level time rising
    c.moves = true;
    ASSERT_TRUE(c.Run([&] { return !(c.snap.flags & TC_SNAPFLAG_NOT_ACTIVE) || !c.error.empty(); }, 3000));
    const int first = c.snapshots, firstTime = c.snap.serverTime;
    int last = firstTime, seen = first;
    bool rising = true;
    ASSERT_TRUE(c.Run([&] {
        if (c.snapshots != seen) {
            rising = rising && c.snap.serverTime > last;
            last = c.snap.serverTime;
            seen = c.snapshots;
        }
        return c.snapshots >= first + 10 || !c.error.empty();
    }, 3000)) << c.snapshots;
    EXPECT_TRUE(rising);
    // ten snapshots in ten frames, or a few more where a late server ran frames in a burst: far
    // from the second apart of a client not yet in the world
    EXPECT_LE(500, c.snap.serverTime - firstTime);
    EXPECT_GE(3000, c.snap.serverTime - firstTime);
    EXPECT_EQ("", c.error);
    EXPECT_EQ(0, c.badDeltas);
    EXPECT_LT(0, c.snap.deltaNum);
    EXPECT_EQ(0, c.snap.flags & (TC_SNAPFLAG_NOT_ACTIVE | TC_SNAPFLAG_RATE_DELAYED));

    // the broadcast body whatever the view; the far room's body never (the module puts the view
    // at the origin, inside the wall between the rooms)
    std::vector<int> numbers;
    for (const entityState_t &e : c.snap.entities) numbers.push_back(e.number);
    EXPECT_NE(numbers.end(), std::find(numbers.begin(), numbers.end(), GM_FIRST_ENTITY + 1));
    EXPECT_EQ(numbers.end(), std::find(numbers.begin(), numbers.end(), GM_FIRST_ENTITY + 3));
    const entityState_t *body = NULL;
    for (const entityState_t &e : c.snap.entities) {
        if (e.number == GM_FIRST_ENTITY + 1) body = &e;
    }
    ASSERT_TRUE(body);
    EXPECT_EQ(384.0f, body->origin[0]);

    // at a rate of 1000 bytes a second even a small message takes more than the 50 ms of "snaps":
    // every other frame, each snapshot saying the one before was held back
    TC_Client slow(port);
    slow.rate = 1000;
    ASSERT_NO_FATAL_FAILURE(Join(&slow));
    ASSERT_TRUE(slow.Run([&] { return slow.snapshots >= 2 || !slow.error.empty(); }, 3000));
    const int slowFirst = slow.snapshots, slowTime = slow.snap.serverTime;
    ASSERT_TRUE(slow.Run([&] { return slow.snapshots >= slowFirst + 4 || !slow.error.empty(); }, 3000));
    EXPECT_LE(4 * 100, slow.snap.serverTime - slowTime);
    EXPECT_NE(0, slow.snap.flags & TC_SNAPFLAG_RATE_DELAYED);
    EXPECT_EQ("", slow.error);
}

TEST_F(SvConnectTest, ReliableCommandsGoBothWays) {
    TC_Client a(port), b(port);
    ASSERT_NO_FATAL_FAILURE(Join(&a));
    ASSERT_NO_FATAL_FAILURE(Join(&b));

    // a command the server does not know goes to the game module, and is acknowledged; repeated
    // in later packets until then, it runs once
    size_t mark = Log().size();
    a.AddReliableCommand("vagame_probe one two");
    for (int i = 0; i < 3; i++) a.SendPacket();
    ASSERT_TRUE(a.Run([&] { return a.ReliableAcknowledge() == a.ReliableSequence(); }, 3000));
    EXPECT_EQ(std::string::npos, Log().find("client text ignored for " + a.name, mark)) << Log().substr(mark);
    EXPECT_EQ(1u, Win_Count(Log().substr(mark), "clientCommand: " + a.name + " : 1 : vagame_probe one two"));

    // the drop's print reaches everybody, its disconnect the dropped client, which is not parsed
    // any more but still gets its last messages
    a.Disconnect();
    const std::string print = "print \"" + a.name + "^7 disconnected\n\"";
    TC_Client *both[] = {&a, &b};
    EXPECT_TRUE(TC_Client::RunAll(both, 2, [&] { return b.HasCommand(print) && a.HasCommand("disconnect \"disconnected\""); },
                                  3000));
    EXPECT_TRUE(b.HasCommand(print));
    EXPECT_TRUE(a.HasCommand("disconnect \"disconnected\""));
    EXPECT_NE(std::string::npos, LineAt(mark, "broadcast: print \"" + a.name + "^7 disconnected\\n\""));
    EXPECT_EQ("", a.error);
    EXPECT_EQ("", b.error);
}

// Every message repeats the server commands not yet acknowledged: a client that stays quiet while
// long ones are queued gets messages too long for one datagram.
TEST_F(SvConnectTest, UnacknowledgedServerCommandsComeInFragments) {
    TC_Client c(port), r(port);
    ASSERT_NO_FATAL_FAILURE(Join(&c));
    std::string text;
    for (int i = 0; i < 900; i++) text += (char)("abcdefghijklmnopqrstuvwxyz0123456789"[i * 7 % 36]);
    EXPECT_EQ(0, c.fragments);
    c.silent = true;
    for (int k = 0; k < 3; k++) Rcon({&r, &c}, "say " + std::to_string(k) + text);
    c.silent = false;

    auto chat = [&](int k) { return "chat \"console: " + std::to_string(k) + text + "\n\""; };
    ASSERT_TRUE(c.Run([&] { return c.HasCommand(chat(2)) || !c.error.empty(); }, 3000));
    EXPECT_LT(0, c.fragments);
    for (int k = 0; k < 3; k++) EXPECT_EQ(1, std::count(c.commands.begin(), c.commands.end(), chat(k))) << k;
    EXPECT_EQ("", c.error);
}

TEST_F(SvConnectTest, ANewPortOfTheSameConnectionIsTakenOver) {
    TC_Client c(port);
    ASSERT_NO_FATAL_FAILURE(Join(&c));
    size_t mark = Log().size();

    // the server knows the client by address and vport: the replies follow it to its new port
    c.Rebind();
    c.AddReliableCommand("vagame_probe moved");
    ASSERT_TRUE(c.Run([&] { return c.ReliableAcknowledge() == c.ReliableSequence(); }, 3000));
    EXPECT_NE(std::string::npos, LineAt(mark, "SV_PacketEvent: fixing up a translated port")) << Log().substr(mark);
    EXPECT_NE(std::string::npos, LineAt(mark, "clientCommand: " + c.name + " : 1 : vagame_probe moved"));
    EXPECT_EQ("", c.error);
}

TEST_F(SvConnectTest, LostClientCommandsDropTheClient) {
    TC_Client c(port);
    ASSERT_NO_FATAL_FAILURE(Join(&c));
    for (int i = 1; i <= 5; i++) c.AddReliableCommand("vagame_probe " + std::to_string(i));
    ASSERT_TRUE(c.Run([&] { return c.ReliableAcknowledge() == 5; }, 3000));

    // the last executed is 5, the next to arrive 8
    size_t mark = Log().size();
    c.SkipReliableCommands(2);
    c.AddReliableCommand("vagame_probe 8");
    EXPECT_TRUE(c.Run([&] { return c.HasCommand("disconnect \"Lost reliable commands\""); }, 3000));
    EXPECT_NE(std::string::npos, LineAt(mark, "Client " + c.name + " lost 2 clientCommands")) << Log().substr(mark);
    EXPECT_NE(std::string::npos, LineAt(mark, "broadcast: print \"" + c.name + "^7 Lost reliable commands\\n\""));
    c.silent = true;
}

TEST_F(SvConnectTest, FloodProtectionKeepsQuickCommandsFromTheModule) {
    TC_Client c(port);
    ASSERT_NO_FATAL_FAILURE(Join(&c));

    // two commands in one packet: the second comes within a second of the first
    size_t mark = Log().size();
    c.AddReliableCommand("flood_first");
    c.AddReliableCommand("flood_second");
    // a built-in command runs all the same
    c.AddReliableCommand("userinfo \"\\name\\flooder\\rate\\25000\\snaps\\20\"");
    ASSERT_TRUE(c.Run([&] { return c.ReliableAcknowledge() == c.ReliableSequence(); }, 3000));
    const std::string ignored = "client text ignored for ";
    EXPECT_NE(std::string::npos, LineAt(mark, ignored + c.name + ": flood_second")) << Log().substr(mark);
    EXPECT_EQ(std::string::npos, LineAt(mark, ignored + c.name + ": flood_first"));
    // a userinfo change within the flood delay takes effect, at the latest once the delay passed
    TC_Client query(port);
    std::string status;
    int asked = 0;
    EXPECT_TRUE(c.Run([&] {
        query.Receive(0);
        query.TakeText("statusResponse", &status);
        if (Sys_Milliseconds() - asked >= 300) {
            query.SendText("getstatus");
            asked = Sys_Milliseconds();
        }
        return status.find(" \"flooder\"\n") != std::string::npos;
    }, 3000)) << status;

    // a second later commands pass again
    c.Run(1100);
    mark = Log().size();
    c.AddReliableCommand("flood_third");
    ASSERT_TRUE(c.Run([&] { return c.ReliableAcknowledge() == c.ReliableSequence(); }, 3000));
    EXPECT_NE(std::string::npos, LineAt(mark, "clientCommand: flooder : 4 : flood_third")) << Log().substr(mark);
    EXPECT_EQ(std::string::npos, Log().find(ignored, mark)) << Log().substr(mark);
}

TEST_F(SvConnectTest, InfoAndStatusReplies) {
    TC_Client player(port), q(port);
    player.name = "statusplayer";
    ASSERT_NO_FATAL_FAILURE(Join(&player));

    q.SendText("getinfo xyz");
    std::string info;
    ASSERT_TRUE(q.WaitText("infoResponse", &info, 2000));
    ASSERT_EQ(0u, info.find("infoResponse\n")) << info;
    info = info.substr(strlen("infoResponse\n"));
    // each key is put in front of the ones before: the reply lists them in reverse
    EXPECT_EQ(0u, info.find("\\pure\\0\\gametype\\0\\sv_maxclients\\16\\clients\\")) << info;
    const std::string tail = "\\mapname\\" GM_MAP_NAME "\\hostname\\" SV_HOSTNAME "\\protocol\\68\\challenge\\xyz";
    EXPECT_EQ(info.size() - tail.size(), info.rfind(tail)) << info;
    const int clients = atoi(Info_ValueForKey(info.c_str(), "clients"));

    q.SendText("getstatus abc");
    std::string status;
    ASSERT_TRUE(q.WaitText("statusResponse", &status, 2000));
    ASSERT_EQ(0u, status.find("statusResponse\n\\challenge\\abc\\")) << status;
    size_t players = status.find('\n', strlen("statusResponse\n"));
    ASSERT_NE(std::string::npos, players) << status;
    const std::string serverinfo = status.substr(strlen("statusResponse\n"), players - strlen("statusResponse\n"));
    EXPECT_STREQ(SV_HOSTNAME, Info_ValueForKey(serverinfo.c_str(), "sv_hostname")) << status;
    EXPECT_STREQ("1", Info_ValueForKey(serverinfo.c_str(), "g_vagame")) << status;
    const std::string list = status.substr(players + 1);
    EXPECT_EQ(clients, (int)Win_Count(list, "\n")) << status;  // one line per connected client
    EXPECT_NE(std::string::npos, list.find(" \"statusplayer\"\n")) << status;
    EXPECT_EQ(0u, list.find("0 ")) << status;  // the module keeps no score

    q.SendText("getstatus");
    ASSERT_TRUE(q.WaitText("statusResponse", &status, 2000));
    EXPECT_EQ(std::string::npos, status.find("\\challenge\\")) << status;

    // command words in any case; a challenge of 129 characters is not echoed at all
    const struct {
        std::string request;
        bool answered;
    } requests[] = {
        {"GETINFO upper", true},
        {"getinfo " + std::string(128, 'c'), true},
        {"getinfo " + std::string(129, 'c'), false},
    };
    for (const auto &r : requests) {
        q.SendText(r.request);
        EXPECT_EQ(r.answered, q.WaitText("infoResponse", &info, r.answered ? 2000 : 600)) << r.request;
    }
}

TEST_F(SvConnectTest, PrivateSlotsTakeOnlyClientsWithThePassword) {
    TC_Client pub(port), priv(port), q(port);
    Rcon({&q}, "set sv_privatePassword tc-private");
    Rcon({&q}, "set sv_privateClients 2");
    struct Restore {
        TC_Client *c;
        ~Restore() {
            Rcon({c}, "set sv_privateClients 0");
            Rcon({c}, "set sv_privatePassword \"\"");
        }
    } restore = {&q};

    ASSERT_NO_FATAL_FAILURE(Join(&pub));
    EXPECT_LE(2, pub.clientNum);
    priv.password = "tc-private";
    ASSERT_NO_FATAL_FAILURE(Join(&priv));
    EXPECT_GT(2, priv.clientNum);

    // the info reply counts the public slots only, the status reply every client
    q.SendText("getinfo private");
    std::string info, status;
    ASSERT_TRUE(q.WaitText("infoResponse", &info, 2000));
    q.SendText("getstatus");
    ASSERT_TRUE(q.WaitText("statusResponse", &status, 2000));
    EXPECT_STREQ("14", Info_ValueForKey(info.c_str() + strlen("infoResponse\n"), "sv_maxclients")) << info;
    const int players = (int)Win_Count(status, "\n") - 2;  // the line of the reply and of the info
    EXPECT_EQ(players - 1, atoi(Info_ValueForKey(info.c_str() + strlen("infoResponse\n"), "clients"))) << info << status;
}

TEST_F(SvConnectTest, OddDatagramsGetTheirAnswerOrNone) {
    TC_Client c(port);
    const struct {
        std::string bytes;
        const char *reply;  // the command word of the answer, NULL for none
    } cases[] = {
        {"\xff\xff\xff", "disconnect"},  // too short to be connectionless: a stranger's channel packet
        {"\xff\xff\xff\xff" "disconnect", NULL},  // a client's last words
        {"\xff\xff\xff\xff" "bogus request", NULL},
    };
    size_t mark = Log().size();
    for (const auto &k : cases) {
        c.SendDatagram(k.bytes);
        bool answered = c.Run([&] { return c.TakeText("disconnect", NULL) || c.TakeText("print", NULL); },
                              k.reply ? 2000 : 400);
        EXPECT_EQ(k.reply != NULL, answered) << k.bytes;
    }
    EXPECT_NE(std::string::npos, LineAt(mark, "bogus request")) << Log().substr(mark);  // the developer's line
}

TEST_F(SvConnectTest, DisconnectLeavesAZombieThenAFreeSlot) {
    TC_Client c(port);
    ASSERT_NO_FATAL_FAILURE(Join(&c));
    const std::string slot = std::to_string(c.clientNum);

    size_t mark = Log().size();
    c.Disconnect();
    const int dropped = Sys_Milliseconds();
    EXPECT_TRUE(WaitLine(mark, "Going to CS_ZOMBIE for ", {&c}, 2000)) << Log().substr(mark);  // the name is gone

    // the zombie still holds the slot: its packets are taken without an answer; once the slot is
    // free (sv_zombietime 1) the server no longer knows the sender and says so
    c.silent = false;
    ASSERT_TRUE(c.WaitText("disconnect", NULL, 4000));
    // a loaded server that read the disconnect late and then caught up its frames frees the slot a
    // few hundred ms early by this side's clock; at once would be a fault
    const int freed = Sys_Milliseconds() - dropped;
    EXPECT_LE(SV_LATE_SERVER_SLACK(1000), freed);
    EXPECT_NE(std::string::npos, LineAt(mark, "Going from CS_ZOMBIE to CS_FREE for client " + slot)) << Log().substr(mark);
    c.silent = true;
}

TEST_F(SvConnectTest, SilentClientTimesOutAndItsSlotIsFreeAtOnce) {
    TC_Client quiet(port), talker(port);
    ASSERT_NO_FATAL_FAILURE(Join(&quiet));
    ASSERT_NO_FATAL_FAILURE(Join(&talker));
    Rcon({&talker, &quiet}, "set sv_timeout 1");
    struct Restore {
        TC_Client *c;
        ~Restore() { Rcon({c}, "set sv_timeout 200"); }
    } restore = {&talker};
    ASSERT_NE(std::string::npos, Rcon({&talker, &quiet}, "sv_timeout").find("\"sv_timeout\" is:\"1^7\""));

    quiet.silent = true;
    const int silentSince = Sys_Milliseconds() - TC_PACKET_MSEC;  // its last packet at the latest
    const std::string print = "print \"" + quiet.name + "^7 timed out\n\"";
    TC_Client *both[] = {&quiet, &talker};
    ASSERT_TRUE(TC_Client::RunAll(both, 2, [&] { return talker.HasCommand(print); }, 5000));
    EXPECT_LE(SV_LATE_SERVER_SLACK(1000), Sys_Milliseconds() - silentSince);

    // no zombie time after a time-out: the next packet is from a stranger
    quiet.silent = false;
    quiet.SendPacket();
    EXPECT_TRUE(quiet.WaitText("disconnect", NULL, 1000));
    quiet.silent = true;
    EXPECT_FALSE(talker.HasCommand(talker.name + "^7 timed out"));
    EXPECT_EQ("", talker.error);
}

TEST_F(SvConnectTest, RemoteConsoleChecksThePasswordAndSplitsLongOutput) {
    TC_Client r(port);
    const struct {
        const char *password;
        const char *command;
        const char *reply;
    } cases[] = {
        {"", "", "Bad rconpassword.\n"},
        {"wrong-word", "echo tc-bad", "Bad rconpassword.\n"},
        {SV_PASSWORD, "echo tc-good", "tc-good \n"},
    };
    size_t mark = Log().size();
    for (const auto &k : cases) EXPECT_EQ(k.reply, Rcon({&r}, k.command, k.password)) << k.password;
    const std::string from = "127.0.0.1:" + std::to_string(r.Port()) + ":";
    EXPECT_NE(std::string::npos, Log().find("Bad rcon from " + from + "\necho\n", mark)) << Log().substr(mark);
    EXPECT_NE(std::string::npos, Log().find("Rcon from " + from + "\necho\n", mark)) << Log().substr(mark);

    // a second packet within 500 ms is ignored without a word
    Rcon({&r}, "echo tc-spacing");  // only to space this from the packets before
    const int spacing = TC_Client::RequestSpacing();
    TC_Client::RequestSpacing() = 0;
    r.Run(SV_RCON_SPACING);
    r.SendRcon(SV_PASSWORD, "echo tc-first");
    r.SendRcon(SV_PASSWORD, "echo tc-second");
    TC_Client::RequestSpacing() = spacing;
    std::vector<std::string> replies = r.CollectTexts("print", 1500, 600);
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ("print\ntc-first \n", replies[0]);

    // long output comes in packets of at most 1007 characters
    r.Run(SV_RCON_SPACING);
    r.SendRcon(SV_PASSWORD, "cvarlist");
    replies = r.CollectTexts("print", 3000, 400);
    EXPECT_LE(2u, replies.size());
    std::string all;
    for (const std::string &t : replies) {
        EXPECT_GE(strlen("print\n") + 1007, t.size());
        all += t.substr(strlen("print\n"));
    }
    EXPECT_NE(std::string::npos, all.find("sv_hostname")) << all;
    EXPECT_NE(std::string::npos, all.find(" total cvars")) << all;
}

TEST_F(SvConnectTest, QuickReconnectIsIgnoredThenTakesTheSameSlot) {
    TC_Client c(port);
    int challenge = c.RequestChallenge();
    ASSERT_NE(-1, challenge);
    c.SendConnect(c.Userinfo(challenge));
    ASSERT_TRUE(c.AwaitConnectResponse(challenge, 2000)) << c.refusal;
    const int connected = Sys_Milliseconds();

    // within sv_reconnectlimit (1 s) of the connect: no answer at all, and the first connection goes on
    size_t mark = Log().size();
    c.SendConnect(c.Userinfo(challenge));
    EXPECT_FALSE(c.Run([&] { return c.TakeText("connectResponse", NULL) || c.TakeText("print", NULL); }, 400));
    const std::string from = "127.0.0.1:" + std::to_string(c.Port());
    EXPECT_NE(std::string::npos, LineAt(mark, from + ":reconnect rejected : too soon")) << Log().substr(mark);
    ASSERT_TRUE(c.Run([&] { return c.gamestates > 0 || !c.error.empty(); }, 3000));
    const int slot = c.clientNum;

    // later the same connection is taken again, into its own slot, with a new gamestate
    c.Run(1100 - (Sys_Milliseconds() - connected));
    c.SendConnect(c.Userinfo(challenge));
    ASSERT_TRUE(c.AwaitConnectResponse(challenge, 2000)) << c.refusal;
    EXPECT_TRUE(WaitLine(mark, from + ":reconnect", {&c}));
    ASSERT_TRUE(c.Run([&] { return c.gamestates == 2 || !c.error.empty(); }, 3000));
    EXPECT_EQ(slot, c.clientNum);
    EXPECT_EQ("", c.error);
}

TEST_F(SvConnectTest, MapRestartKeepsTheClientInTheGameUnderANewServerId) {
    TC_Client c(port);
    ASSERT_NO_FATAL_FAILURE(Join(&c));
    const int oldId = c.serverId;
    const std::string slot = std::to_string(c.clientNum);

    // the module restarts in place and the client is put back into the world (what they print
    // goes to the remote console's sender only)
    const std::string out = Rcon({&c}, "map_restart 0");
    EXPECT_NE(std::string::npos, out.find("vagame: init restart 1\n")) << out;
    EXPECT_NE(std::string::npos, out.find("vagame: begin " + slot + "\n")) << out;

    // the client learns the new serverId from the system info's configstring command, without a
    // new gamestate, and its moves count again
    ASSERT_TRUE(c.Run([&] { return c.HasCommand("map_restart") && c.serverId != oldId; }, 5000));
    const size_t known = Log().size();
    EXPECT_TRUE(WaitLine(known, "vagame: think " + slot + " 0", {&c})) << Log().substr(known);
    EXPECT_EQ(1, c.gamestates);
    EXPECT_EQ("", c.error);
}

// Last of the suite: the level starts anew.
TEST_F(SvConnectTest, ALevelChangeSendsTheConnectedClientsANewGamestate) {
    TC_Client c(port);
    ASSERT_NO_FATAL_FAILURE(Join(&c));
    const int oldId = c.serverId;
    size_t mark = Log().size();
    Rcon({&c}, "map " GM_MAP_NAME);
    ASSERT_TRUE(c.Run([&] { return c.gamestates == 2 || !c.error.empty(); }, 10000)) << Log().substr(mark);
    EXPECT_EQ("", c.error);
    EXPECT_NE(oldId, c.serverId);
    EXPECT_STREQ(GM_MAP_MESSAGE, c.Configstring(GM_CS_MESSAGE));
    EXPECT_TRUE(WaitLine(mark, "vagame: begin " + std::to_string(c.clientNum), {&c})) << Log().substr(mark);
}

// == a server of one slot without a remote console password

class SvSmallServerTest : public SvTest {
protected:
    static tcServer_t server;
    static void SetUpTestSuite() { TC_StartServer(&server, "sv_connect_small", "+set sv_maxclients 1 +set sv_zombietime 3"); }
    static void TearDownTestSuite() { server.engine.reset(); }
    void SetUp() override { Use(&server); }
};

tcServer_t SvSmallServerTest::server;

TEST_F(SvSmallServerTest, TheOnlySlotIsTakenUntilItsZombieIsFreed) {
    TC_Client a(port), b(port);
    ASSERT_NO_FATAL_FAILURE(Join(&a));
    EXPECT_FALSE(b.Connect());
    EXPECT_EQ("print\nServer is full.\n", b.refusal);

    a.Disconnect();
    const int dropped = Sys_Milliseconds();
    EXPECT_FALSE(b.Connect());
    EXPECT_EQ("print\nServer is full.\n", b.refusal);
    bool in = false;
    while (!in && Sys_Milliseconds() - dropped < 12000) {
        b.Run(300);
        in = b.Connect();
    }
    ASSERT_TRUE(in) << b.refusal;
    EXPECT_LE(SV_LATE_SERVER_SLACK(3000), Sys_Milliseconds() - dropped);
    ASSERT_TRUE(b.Run([&] { return b.gamestates > 0 || !b.error.empty(); }, 3000));
    EXPECT_EQ(0, b.clientNum);
    EXPECT_EQ("", b.error);
}

TEST_F(SvSmallServerTest, RemoteConsoleWithoutAPasswordRunsNothing) {
    TC_Client r(port);
    const size_t mark = Log().size();
    for (const char *password : {"", "guess"}) {
        EXPECT_EQ("No rconpassword set on the server.\n", Rcon({&r}, "echo tc-never", password)) << password;
    }
    EXPECT_EQ(std::string::npos, LineAt(mark, "tc-never ")) << Log().substr(mark);  // what echo would print
}

// A server whose level comes from a pak it lets clients download.
class SvDownloadTest : public SvTest {
protected:
    static tcServer_t server;
    static void SetUpTestSuite() {
        TC_StartServer(&server, "sv_connect_download", "+set sv_maxclients 2 +set sv_allowDownload 1", "zdl.pk3");
    }
    static void TearDownTestSuite() { server.engine.reset(); }
    void SetUp() override { Use(&server); }
};

tcServer_t SvDownloadTest::server;

// The referenced pak arrives byte for byte in 2048-byte blocks, each acknowledged; a block lost on
// the way comes again once the server's second of waiting has passed; a name the level does not
// reference is refused with the reason.
TEST_F(SvDownloadTest, AReferencedPakArrivesWholeAndALostBlockComesAgain) {
    std::ifstream in(Win_ProgramFolder() + "\\sv_connect_download\\basev3\\zdl.pk3", std::ios::binary);
    const std::string pak((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_LT(8 * 2048u, pak.size());

    TC_Client c(port);
    ASSERT_TRUE(c.Connect()) << c.refusal;
    ASSERT_TRUE(c.Run([&] { return c.gamestates > 0 || !c.error.empty(); }, 3000));
    EXPECT_NE(std::string::npos, c.configstrings[CS_SYSTEMINFO].find("\\sv_referencedPakNames\\basev3/zdl"))
        << c.configstrings[CS_SYSTEMINFO];

    const size_t mark = Log().size();
    bool lost = false;
    c.acceptBlock = [&](int block) {
        if (block != 1 || lost) return true;
        lost = true;
        return false;
    };
    c.AddReliableCommand("download basev3/zdl.pk3");
    ASSERT_TRUE(c.Run([&] { return c.downloadDone || !c.downloadRefusal.empty() || !c.error.empty(); }, 10000))
        << c.downloadBlocks.size() << " blocks";
    EXPECT_EQ("", c.downloadRefusal);
    EXPECT_EQ("", c.error);
    EXPECT_EQ((int)pak.size(), c.downloadSize);
    std::string got;
    for (const auto &b : c.downloadBlocks) got += b.second;
    EXPECT_EQ(pak.size() / 2048 + 2, c.downloadBlocks.size());  // the full blocks, the rest, the empty end
    EXPECT_TRUE(got == pak) << got.size() << " bytes of " << pak.size();
    EXPECT_TRUE(lost);
    EXPECT_LT((int)c.downloadBlocks.size(), c.downloadReceipts);  // the lost block and those after it again
    EXPECT_TRUE(WaitLine(mark, "clientDownload: 0 : file \"basev3/zdl.pk3\" completed", {&c})) << Log().substr(mark);

    c.AddReliableCommand("download basev3/../zdl.pk3");
    ASSERT_TRUE(c.Run([&] { return !c.downloadRefusal.empty() || !c.error.empty(); }, 3000));
    EXPECT_EQ("File \"basev3/../zdl.pk3\" is not referenced and cannot be downloaded.", c.downloadRefusal);
}
