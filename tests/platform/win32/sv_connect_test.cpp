// Client connections end to end: the test client first against a scripted peer made of the engine's
// own server-side channel code (so that a fault of the client shows apart from one of the server),
// then against the real vrell3.exe as a dedicated server with the test game module's map: the
// handshake and its refusals, the gamestate, entering the world at the first move, reliable
// commands both ways, flood protection, info and status queries, zombies and free slots, time-outs,
// the remote console and quick reconnects. One server runs for the whole suite.
#include "test_client.h"

#include "tests/server/gamemod.h"
#include "tests/server/gamemod_bytecode.h"
#include "tests/server/gamemod_map.h"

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
            SV_Netchan_TransmitNextFragment(&chan, &queue, challenge, lastClientCommand);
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
}
