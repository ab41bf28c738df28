// The protocol's payload scrambling: the rolling key's bytes, the unscrambled headers of both
// directions, round trips of real client and server messages through the channel wrappers, and
// the server's queue behind a fragmented message.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_net.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// reliable command rings of both sides
static char clReliable[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
static char clServerCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
static char svReliable[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];

static netadr_t Ip(int d, int port) {
    netadr_t adr;
    memset(&adr, 0, sizeof(adr));
    adr.type = NA_IP;
    adr.ip[0] = 127;
    adr.ip[3] = (byte)d;
    byte *p = (byte *)&adr.port;
    p[0] = (byte)(port >> 8);
    p[1] = (byte)port;
    return adr;
}

static std::string Bytes(const byte *b, int n) { return std::string((const char *)b, n); }

TEST(NetProtoScramble, RollingKey) {
    struct {
        int start, end, key;
        const char *text;
        std::vector<int> want;  // scrambled zero bytes from start on
    } cases[] = {
        // K ^= 'a'; K ^= 'b' << 1; the text starts over at its end
        {0, 4, 0x5a, "ab", {0x3b, 0xff, 0x9e, 0x5a}},
        // the shift follows the byte's position, not the text's
        {1, 3, 0x5a, "ab", {0x5a ^ ('a' << 1), 0x5a ^ ('a' << 1) ^ 'b'}},
        // an empty text keeps the key: every byte gets the same one
        {0, 5, 0x1234, "", {0x34, 0x34, 0x34, 0x34, 0x34}},
        {0, 3, 0x77, NULL, {0x77, 0x77, 0x77}},
    };
    for (const auto &c : cases) {
        byte data[16] = {};
        Netchan_Scramble(data, c.start, c.end, c.key, c.text);
        for (int i = 0; i < c.start; i++) EXPECT_EQ(0, data[i]);
        for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(c.want[i], data[c.start + i]) << c.text << " " << i;
        for (int i = c.end; i < 16; i++) EXPECT_EQ(0, data[i]);
    }

    // '%' and bytes above 127 key as '.'; scrambling twice restores the bytes
    std::string plain = "some payload bytes \x01\x02\xff";
    auto scrambled = [&](const char *text) {
        std::string s = plain;
        Netchan_Scramble((byte *)&s[0], 0, (int)s.size(), 99, text);
        return s;
    };
    EXPECT_EQ(scrambled("say 100. .t."), scrambled("say 100% \xe9t\xff"));
    EXPECT_NE(scrambled("say 100. .t."), scrambled("say 100, ,t,"));
    std::string twice = scrambled("cs 3 \"\\sv_hostname\\x\"");
    Netchan_Scramble((byte *)&twice[0], 0, (int)twice.size(), 99, "cs 3 \"\\sv_hostname\\x\"");
    EXPECT_EQ(plain, twice);

    // an unterminated 1024-character text is read no further than its buffer
    std::vector<char> full(MAX_STRING_CHARS + 8, 'q');  // the q's past the text must not count
    for (int i = 0; i < MAX_STRING_CHARS; i++) full[i] = (char)('a' + i % 26);
    std::string terminated(full.data(), MAX_STRING_CHARS);
    std::vector<byte> a(3000), b(3000);
    Netchan_Scramble(a.data(), 0, 3000, 5, full.data());
    Netchan_Scramble(b.data(), 0, 3000, 5, terminated.c_str());
    EXPECT_EQ(a, b);
}

class NetProtoTest : public ::testing::Test {
protected:
    netchan_t *client, *server;
    netchanQueue_t queue;
    char lastClientCommand[MAX_STRING_CHARS];
    std::vector<byte> rx;
    msg_t in;
    static const int challenge = 0x1f2e3d4c;

    void SetUp() override {
        Test_InitCore();
        static bool once;
        if (!once) {
            once = true;
            Netchan_Init(4711);
        }
        client = new netchan_t;
        server = new netchan_t;
        Netchan_Setup(NS_CLIENT, client, Ip(1, 27960), 4711);
        Netchan_Setup(NS_SERVER, server, Ip(2, 27961), 4711);
        memset(clReliable, 0, sizeof(clReliable));
        memset(clServerCommands, 0, sizeof(clServerCommands));
        memset(svReliable, 0, sizeof(svReliable));
        memset(&queue, 0, sizeof(queue));
        SV_Netchan_ClearQueue(&queue);
        lastClientCommand[0] = 0;
        rx.assign(MAX_MSGLEN, 0);
        Sys_NetStubTakePackets();
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        SV_Netchan_ClearQueue(&queue);
        delete client;
        delete server;
    }

    // Feeds one sent datagram to a receiving wrapper; true when it gave a message, now in `in`.
    bool Receive(const sysNetPacket_t &p, bool toServer, int withChallenge = challenge) {
        memcpy(rx.data(), p.data.data(), p.data.size());
        MSG_Init(&in, rx.data(), (int)rx.size());
        in.cursize = (int)p.data.size();
        bool ok = toServer ? SV_Netchan_Process(server, &in, withChallenge, svReliable)
                           : CL_Netchan_Process(client, &in, withChallenge, clReliable);
        if (ok) MSG_Bitstream(&in);
        return ok;
    }
};

// A client packet as the client writes it: header, an unacknowledged command, keyed user commands.
TEST_F(NetProtoTest, ClientMessageRoundTrip) {
    const int serverId = 0x0badf00d, messageAck = 77, reliableAck = 130, checksumFeed = 0x5eed;
    const char *serverCommand = "cs 20 \"\\g_needpass\\0\\sv_hostname\\100% fun \xe9t\xe9\"";
    V_strncpyz(clServerCommands[reliableAck & 63], serverCommand, MAX_STRING_CHARS);
    V_strncpyz(svReliable[reliableAck & 63], serverCommand, MAX_STRING_CHARS);

    byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    MSG_WriteLong(&m, serverId);
    MSG_WriteLong(&m, messageAck);
    MSG_WriteLong(&m, reliableAck);
    MSG_WriteByte(&m, clc_clientCommand);
    MSG_WriteLong(&m, 9);
    MSG_WriteString(&m, "say \"hello there\"");
    MSG_WriteByte(&m, clc_move);
    MSG_WriteByte(&m, 2);
    const int key = checksumFeed ^ messageAck ^ Com_HashKey(serverCommand, 32);
    usercmd_t zero = {}, c1 = {}, c2 = {};
    c1.serverTime = 123456;
    c1.angles[YAW] = 16384;
    c1.forwardMove = 127;
    c2 = c1;
    c2.serverTime += 16;
    c2.buttons = 1;
    MSG_WriteDeltaUsercmdKey(&m, key, &zero, &c1);
    MSG_WriteDeltaUsercmdKey(&m, key, &c1, &c2);
    const std::string plain = Bytes(buf, m.cursize);

    CL_Netchan_Transmit(client, &m, challenge, clServerCommands);
    std::vector<sysNetPacket_t> sent = Sys_NetStubTakePackets();
    ASSERT_EQ(1u, sent.size());
    // the header stays readable, the rest is scrambled and ends with clc_end
    EXPECT_EQ(plain.substr(0, 12), sent[0].data.substr(6, 12));
    EXPECT_NE(plain.substr(12), sent[0].data.substr(18, plain.size() - 12));

    ASSERT_TRUE(Receive(sent[0], true));
    EXPECT_EQ(serverId, MSG_ReadLong(&in));
    EXPECT_EQ(messageAck, MSG_ReadLong(&in));
    EXPECT_EQ(reliableAck, MSG_ReadLong(&in));
    EXPECT_EQ(clc_clientCommand, MSG_ReadByte(&in));
    EXPECT_EQ(9, MSG_ReadLong(&in));
    EXPECT_STREQ("say \"hello there\"", MSG_ReadString(&in));
    EXPECT_EQ(clc_move, MSG_ReadByte(&in));
    EXPECT_EQ(2, MSG_ReadByte(&in));
    usercmd_t r1, r2;
    MSG_ReadDeltaUsercmdKey(&in, key, &zero, &r1);
    MSG_ReadDeltaUsercmdKey(&in, key, &r1, &r2);
    EXPECT_EQ(0, memcmp(&c1, &r1, sizeof(c1)));
    EXPECT_EQ(0, memcmp(&c2, &r2, sizeof(c2)));
    EXPECT_EQ(clc_end, MSG_ReadByte(&in));
    EXPECT_LE(in.readcount, in.cursize);

    // a receiver with another challenge reads garbage after the header
    Netchan_Setup(NS_SERVER, server, Ip(2, 27961), 4711);
    ASSERT_TRUE(Receive(sent[0], true, challenge + 1));
    MSG_ReadLong(&in);
    MSG_ReadLong(&in);
    MSG_ReadLong(&in);
    EXPECT_NE(plain.substr(12), Bytes(rx.data() + 6 + 12, (int)plain.size() - 12));
}

TEST_F(NetProtoTest, ClientHeaderOnlyMessages) {
    V_strncpyz(clServerCommands[0], "print \"x\"", MAX_STRING_CHARS);
    // bit-stream longs of 0 take 2 bits per byte: twelve header bytes need many of them
    byte buf[64];
    for (int extra = 0; extra <= 1; extra++) {
        memset(buf, 0xa5, sizeof(buf));
        msg_t m;
        MSG_Init(&m, buf, sizeof(buf));
        m.cursize = 12 + extra;  // bytes of an already laid-out message
        const std::string before = Bytes(buf, m.cursize);
        CL_Netchan_Encode(&m, challenge, clServerCommands);
        EXPECT_EQ(before.substr(0, 12), Bytes(buf, 12));
        if (extra) {
            EXPECT_NE(before[12], (char)buf[12]);
        }
        EXPECT_EQ(0xa5, buf[12 + extra]);  // nothing past the message
    }
}

// A server message as the server writes it: acknowledgement, a reliable command, a snapshot's start.
// Pads with svc_nop up to minSize bytes; returns the count of them.
static int WriteServerMessage(msg_t *m, byte *buf, int size, int reliableAck, const char *command, int minSize) {
    MSG_Init(m, buf, size);
    MSG_WriteLong(m, reliableAck);
    MSG_WriteByte(m, svc_serverCommand);
    MSG_WriteLong(m, 31);
    MSG_WriteString(m, command);
    MSG_WriteByte(m, svc_snapshot);
    MSG_WriteLong(m, 987654);
    MSG_WriteByte(m, 0);
    int padding = 0;
    for (; m->cursize < minSize; padding++) MSG_WriteByte(m, svc_nop);
    return padding;
}

static void ReadServerMessage(msg_t *in, int reliableAck, const char *command, int padding) {
    EXPECT_EQ(reliableAck, MSG_ReadLong(in));
    EXPECT_EQ(svc_serverCommand, MSG_ReadByte(in));
    EXPECT_EQ(31, MSG_ReadLong(in));
    EXPECT_STREQ(command, MSG_ReadString(in));
    EXPECT_EQ(svc_snapshot, MSG_ReadByte(in));
    EXPECT_EQ(987654, MSG_ReadLong(in));
    EXPECT_EQ(0, MSG_ReadByte(in));
    for (int i = 0; i < padding; i++) ASSERT_EQ(svc_nop, MSG_ReadByte(in));
    EXPECT_EQ(svc_end, MSG_ReadByte(in));
}

TEST_F(NetProtoTest, ServerMessageRoundTrips) {
    const char *clientCommand = "userinfo \"\\name\\Sarge 100%\\rate\\25000\"";
    V_strncpyz(lastClientCommand, clientCommand, sizeof(lastClientCommand));
    V_strncpyz(clReliable[5], clientCommand, MAX_STRING_CHARS);

    for (int size : {0, 3000}) {  // one packet, then fragments
        byte buf[MAX_MSGLEN];
        msg_t m;
        int padding = WriteServerMessage(&m, buf, sizeof(buf), 5, "chat \"Sarge: gg\"", size);
        SV_Netchan_Transmit(server, &queue, &m, challenge, lastClientCommand);
        while (server->unsentFragments) SV_Netchan_TransmitNextFragment(server, &queue, challenge);

        bool ok = false;
        for (const sysNetPacket_t &p : Sys_NetStubTakePackets()) ok = Receive(p, false);
        ASSERT_TRUE(ok) << size;
        ReadServerMessage(&in, 5, "chat \"Sarge: gg\"", padding);
    }
    EXPECT_EQ(3, server->outgoingSequence);
}

// A message handed over while a fragmented one is going out leaves with its last fragment, and
// its key uses the sequence it really carries.
TEST_F(NetProtoTest, QueuedMessageLeavesWithTheLastFragment) {
    V_strncpyz(lastClientCommand, "team red", sizeof(lastClientCommand));
    V_strncpyz(clReliable[1], "team red", MAX_STRING_CHARS);

    byte buf[MAX_MSGLEN], buf2[MAX_MSGLEN];
    msg_t big, small;
    WriteServerMessage(&big, buf, sizeof(buf), 1, "first", 1400);
    SV_Netchan_Transmit(server, &queue, &big, challenge, lastClientCommand);
    ASSERT_TRUE(server->unsentFragments);
    EXPECT_EQ(1u, Sys_NetStubTakePackets().size());

    WriteServerMessage(&small, buf2, sizeof(buf2), 1, "second", 0);
    SV_Netchan_Transmit(server, &queue, &small, challenge, lastClientCommand);
    EXPECT_FALSE(server->unsentFragments);
    EXPECT_EQ(NULL, queue.head);
    EXPECT_EQ(&queue.head, queue.tail);
    EXPECT_EQ(3, server->outgoingSequence);

    std::vector<sysNetPacket_t> sent = Sys_NetStubTakePackets();
    ASSERT_EQ(2u, sent.size());  // the last fragment, then the waiting message
    EXPECT_EQ(1 | (int)FRAGMENT_BIT, *(const int32_t *)sent[0].data.data());
    EXPECT_EQ(2, *(const int32_t *)sent[1].data.data());
    ASSERT_TRUE(Receive(sent[1], false));
    ReadServerMessage(&in, 1, "second", 0);

}

// Messages handed over during a long fragmented one wait in order and all leave with its last
// fragment; none is left behind for a later message to overtake.
TEST_F(NetProtoTest, SeveralQueuedMessagesKeepTheirOrder) {
    byte buf[MAX_MSGLEN], buf2[MAX_MSGLEN], buf3[MAX_MSGLEN];
    msg_t big, a, b;
    WriteServerMessage(&big, buf, sizeof(buf), 0, "big", 3000);  // three fragments
    SV_Netchan_Transmit(server, &queue, &big, challenge, lastClientCommand);
    WriteServerMessage(&a, buf2, sizeof(buf2), 0, "a", 0);
    SV_Netchan_Transmit(server, &queue, &a, challenge, lastClientCommand);  // with the second fragment
    ASSERT_NE(nullptr, queue.head);
    EXPECT_EQ(2u, Sys_NetStubTakePackets().size());

    WriteServerMessage(&b, buf3, sizeof(buf3), 0, "b", 0);
    SV_Netchan_Transmit(server, &queue, &b, challenge, lastClientCommand);  // with the last one
    EXPECT_EQ(nullptr, queue.head);
    std::vector<sysNetPacket_t> sent = Sys_NetStubTakePackets();
    ASSERT_EQ(3u, sent.size());
    ASSERT_TRUE(Receive(sent[1], false));
    ReadServerMessage(&in, 0, "a", 0);
    ASSERT_TRUE(Receive(sent[2], false));
    ReadServerMessage(&in, 0, "b", 0);
    EXPECT_EQ(4, server->outgoingSequence);
}

TEST_F(NetProtoTest, QueueMustBeSetUp) {
    netchanQueue_t none = {NULL, NULL};
    byte buf[MAX_MSGLEN];
    msg_t m;
    WriteServerMessage(&m, buf, sizeof(buf), 0, "x", 1400);
    SV_Netchan_Transmit(server, &none, &m, challenge, "");  // not fragmented yet: no queue needed
    Sys_StubSetClock(500000);
    try {
        SV_Netchan_TransmitNextFragment(server, &none, challenge);
        ADD_FAILURE() << "no error";
    } catch (const comError_t &e) {
        EXPECT_EQ(ERR_DROP, e.level);
        EXPECT_STREQ("netchan queue is not properly initialized in SV_Netchan_TransmitNextFragment\n",
                     com_errorMessage);
    }
    Sys_StubRealClock();
    Sys_NetStubTakePackets();
}
