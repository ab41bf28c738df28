// The datagram layer: address parsing, text forms and comparisons, the loopback rings and their
// bounds, the packet delay queue's order and timing, and the bytes of out-of-band packets.
#include "common/common.h"
#include "common/net_local.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_net.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// The loopback rings, the delay queue, the stub's captured packets and the cvars are shared by the
// whole process, so SetUp resets them before each test; otherwise one test's leftovers would enter
// the next one's counts.
class NetAdrTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_InitCore();
        // The static flag keeps Netchan_Init to one call per process, while the clearing below it
        // is repeated for each test.
        static bool once;
        if (!once) {
            once = true;
            Netchan_Init(1234);
        }
        NET_ClearLoopback();
        NET_ClearPacketQueue();
        Sys_NetStubTakePackets();
        Cvar_SetExt("cl_packetdelay", "0", true);
        Cvar_SetExt("sv_packetdelay", "0", true);
        Cvar_Set("showpackets", "0");
        // Discards whatever the setup itself printed. It stands last because several tests compare
        // the whole captured output exactly.
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        NET_ClearPacketQueue();
        // The delay test sets the stub's clock. Restoring it here also covers a test that a failed
        // ASSERT ends early.
        Sys_StubRealClock();
    }
};

// Writes the port high byte first whatever the host's byte order: 27960 is 0x6d38 and is stored as
// 0x6d, 0x38. The memset matters too, since the IPX bytes that some text forms print must be zero.
static netadr_t Ip(int a, int b, int c, int d, int port) {
    netadr_t adr;
    memset(&adr, 0, sizeof(adr));
    adr.type = NA_IP;
    adr.ip[0] = (byte)a;
    adr.ip[1] = (byte)b;
    adr.ip[2] = (byte)c;
    adr.ip[3] = (byte)d;
    byte *p = (byte *)&adr.port;
    p[0] = (byte)(port >> 8);
    p[1] = (byte)port;
    return adr;
}

// The inverse of Ip's port bytes: 0x6d << 8 | 0x38 gives 27960. Reading adr.port as a number would
// give swapped bytes on a little-endian machine.
static int HostPort(const netadr_t &adr) {
    const byte *p = (const byte *)&adr.port;
    return p[0] << 8 | p[1];
}

TEST_F(NetAdrTest, StringToAdr) {
    // Gives the name lookup a known answer, so the host case needs no real name server.
    Sys_NetStubAddHost("master.example", 192, 0, 2, 7);
    struct {
        const char *text;
        bool ok;
        int type;
        byte ip[4];
        int port;
    } cases[] = {
        {"localhost", true, NA_LOOPBACK, {0, 0, 0, 0}, 0},
        {"localhost:27961", true, NA_IP, {127, 0, 0, 1}, 27961},  // only the exact text is the loopback
        {"10.0.0.1", true, NA_IP, {10, 0, 0, 1}, PORT_SERVER},
        {"10.0.0.1:0", true, NA_IP, {10, 0, 0, 1}, 0},
        {"10.0.0.1:70000", true, NA_IP, {10, 0, 0, 1}, 70000 & 0xffff},
        {"master.example:27950", true, NA_IP, {192, 0, 2, 7}, 27950},
        {"255.255.255.255", false, NA_BAD, {0, 0, 0, 0}, 0},
        {"255.255.255.255:27960", false, NA_BAD, {0, 0, 0, 0}, 0},
        {"no.such.host", false, NA_BAD, {0, 0, 0, 0}, 0},
        {"1.2.3.4.5", false, NA_BAD, {0, 0, 0, 0}, 0},
        {"", false, NA_BAD, {0, 0, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        netadr_t adr;
        // The 0x55 fill exposes fields the parser leaves alone: a refused text must still set
        // NA_BAD, and an accepted one must write the address and port, zeros included. The 70000
        // case keeps the low 16 bits, 4464.
        memset(&adr, 0x55, sizeof(adr));
        EXPECT_EQ(c.ok, NET_StringToAdr(c.text, &adr)) << c.text;
        EXPECT_EQ(c.type, adr.type) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(0, memcmp(c.ip, adr.ip, 4)) << c.text;
        EXPECT_EQ(c.port, HostPort(adr)) << c.text;
    }

    netadr_t ipx;
    // Eight hex digits before the dot and twelve after it fill the ten IPX bytes in text order.
    // The port after the colon is decimal.
    ASSERT_TRUE(NET_StringToAdr("0a0b0c0d.010203040506:500", &ipx));
    EXPECT_EQ(NA_IPX, ipx.type);
    const byte want[10] = {0x0a, 0x0b, 0x0c, 0x0d, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0, memcmp(want, ipx.ipx, 10));
    EXPECT_EQ(500, HostPort(ipx));
}

TEST_F(NetAdrTest, AdrToString) {
    netadr_t a = Ip(1, 2, 3, 4, 27960);
    EXPECT_STREQ("1.2.3.4:27960", NET_AdrToString(a));
    a = Ip(255, 0, 10, 200, 65535);
    EXPECT_STREQ("255.0.10.200:65535", NET_AdrToString(a));

    a.type = NA_LOOPBACK;
    EXPECT_STREQ("loopback", NET_AdrToString(a));
    a.type = NA_BOT;
    EXPECT_STREQ("bot", NET_AdrToString(a));

    // every other type has the IPX form, the broadcast address too
    netadr_t b = Ip(0, 0, 0, 0, 27960);
    // Ip left the IPX bytes zero, hence the zeros in the text, yet the port is still printed.
    b.type = NA_BROADCAST;
    EXPECT_STREQ("00000000.000000000000:27960", NET_AdrToString(b));
    ASSERT_TRUE(NET_StringToAdr("0a0b0c0d.0102030405ff:7", &b));
    EXPECT_STREQ("0a0b0c0d.0102030405ff:7", NET_AdrToString(b));
}

TEST_F(NetAdrTest, Comparisons) {
    // One neighbour differs only in the port and the other only in the last address byte, so each
    // comparison has a single possible reason for its result.
    netadr_t a = Ip(10, 0, 0, 1, 27960), samePortless = Ip(10, 0, 0, 1, 27961), other = Ip(10, 0, 0, 2, 27960);
    EXPECT_TRUE(NET_CompareAdr(a, a));
    EXPECT_TRUE(NET_CompareBaseAdr(a, samePortless));
    EXPECT_FALSE(NET_CompareAdr(a, samePortless));
    EXPECT_FALSE(NET_CompareBaseAdr(a, other));

    // loopback addresses are equal whatever else they hold
    netadr_t l1 = a, l2 = other;
    l1.type = l2.type = NA_LOOPBACK;
    EXPECT_TRUE(NET_CompareAdr(l1, l2));
    EXPECT_TRUE(NET_CompareBaseAdr(l1, l2));
    EXPECT_TRUE(NET_IsLocalAddress(l1));
    EXPECT_FALSE(NET_IsLocalAddress(a));
    EXPECT_FALSE(NET_CompareAdr(a, l1));  // different types

    // The same pair of checks for IPX, where only the ports 1 and 2 differ.
    netadr_t x1, x2;
    ASSERT_TRUE(NET_StringToAdr("0a0b0c0d.010203040506:1", &x1));
    ASSERT_TRUE(NET_StringToAdr("0a0b0c0d.010203040506:2", &x2));
    EXPECT_TRUE(NET_CompareBaseAdr(x1, x2));
    EXPECT_FALSE(NET_CompareAdr(x1, x2));
    // None of the comparisons so far may complain, not even the one between different types.
    // Taking the output also empties it for the exact messages below.
    EXPECT_EQ("", Sys_StubTakeOutput());

    // Comparing the address with itself leaves the type as the only reason to fail: identical
    // bytes of an unsupported type are still unequal, and a message is printed.
    netadr_t bad = a;
    bad.type = NA_BAD;
    EXPECT_FALSE(NET_CompareAdr(bad, bad));
    EXPECT_EQ("NET_CompareAdr: bad address type\n", Sys_StubTakeOutput());
    bad.type = NA_BROADCAST;
    EXPECT_FALSE(NET_CompareBaseAdr(bad, bad));
    EXPECT_EQ("NET_CompareBaseAdr: bad address type\n", Sys_StubTakeOutput());
}

// Reads one side's ring until it is empty. The buffer size becomes the message's maxsize, so a
// small value plays a reader that can't hold every packet.
static std::vector<int> DrainLoop(netsrc_t sock, int bufferSize = MAX_MSGLEN) {
    std::vector<byte> data(bufferSize);
    msg_t msg;
    MSG_Init(&msg, data.data(), bufferSize);
    netadr_t from;
    std::vector<int> got;  // first byte of each, or -length for a packet of another size than 1
    while (NET_GetLoopPacket(sock, &from, &msg)) {
        EXPECT_EQ(NA_LOOPBACK, from.type);
        got.push_back(msg.cursize == 1 ? data[0] : -msg.cursize);
    }
    return got;
}

TEST_F(NetAdrTest, LoopbackRings) {
    netadr_t loop;
    memset(&loop, 0, sizeof(loop));
    loop.type = NA_LOOPBACK;

    // a client packet lands in the server's ring only
    byte one = 42;
    // The sending side names the sender, not the ring. Draining the client's side first shows that
    // nothing is echoed back to it.
    NET_SendPacket(NS_CLIENT, 1, &one, loop);
    EXPECT_EQ(std::vector<int>(), DrainLoop(NS_CLIENT));
    EXPECT_EQ(std::vector<int>({42}), DrainLoop(NS_SERVER));

    // seventeen before any is read: the first is lost, sixteen arrive in order
    std::vector<int> want;
    // Bytes 0 to 16 go into sixteen slots, so the last send costs the unread 0 and the reader gets
    // 1 to 16.
    for (int i = 0; i < 17; i++) {
        byte b = (byte)i;
        NET_SendPacket(NS_SERVER, 1, &b, loop);
        if (i > 0) want.push_back(i);
    }
    EXPECT_EQ(want, DrainLoop(NS_CLIENT));
    EXPECT_TRUE(Sys_NetStubTakePackets().empty());
}

TEST_F(NetAdrTest, LoopbackSlotsHoldTheLargestDatagram) {
    netadr_t loop;
    memset(&loop, 0, sizeof(loop));
    loop.type = NA_LOOPBACK;

    // a long out-of-band text arrives whole
    std::string text(MAX_MSGLEN, 'x');
    NET_OutOfBandPrint(NS_SERVER, loop, "print\n%s", text.c_str());
    std::vector<byte> data(MAX_MSGLEN);
    msg_t msg;
    MSG_Init(&msg, data.data(), MAX_MSGLEN);
    netadr_t from;
    ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT, &from, &msg));
    EXPECT_EQ(MAX_MSGLEN - 1, msg.cursize);  // 4 marker bytes and 16379 characters
    EXPECT_EQ(0, memcmp("\xff\xff\xff\xffprint\nxxx", data.data(), 13));
    EXPECT_EQ('x', data[MAX_MSGLEN - 2]);

    // what no slot holds is refused at the sender, what the reader can't hold is skipped
    std::vector<byte> big(MAX_MSGLEN + 1, 7);
    NET_SendPacket(NS_SERVER, (int)big.size(), big.data(), loop);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("NET_SendLoopPacket"));
    NET_SendPacket(NS_SERVER, 100, big.data(), loop);
    byte b = 9;
    NET_SendPacket(NS_SERVER, 1, &b, loop);
    EXPECT_EQ(std::vector<int>({9}), DrainLoop(NS_CLIENT, 50));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("NET_GetLoopPacket"));
}

TEST_F(NetAdrTest, DelayQueue) {
    Sys_StubSetClock(10000);
    netadr_t to = Ip(127, 0, 0, 1, 27960);
    Cvar_SetExt("cl_packetdelay", "5000", true);
    Cvar_SetExt("sv_packetdelay", "10", true);

    byte c = 'c', s = 's';
    // Due at 10999, the clock's 10000 plus the 999 ms limit.
    NET_SendPacket(NS_CLIENT, 1, &c, to);  // cut to 999 ms
    NET_SendPacket(NS_SERVER, 1, &s, to);  // due at 10010, but queued behind the client's
    EXPECT_EQ(2, NET_PacketQueueLength());

    // The server's packet is past its 10010, but the flush stops at the client's packet ahead of
    // it, so nothing leaves.
    Sys_StubSetClock(10011);
    NET_FlushPacketQueue();
    EXPECT_TRUE(Sys_NetStubTakePackets().empty());

    Sys_StubSetClock(10999);  // due means strictly earlier than now
    NET_FlushPacketQueue();
    EXPECT_TRUE(Sys_NetStubTakePackets().empty());

    // Now 10999 lies strictly in the past. Both packets leave in one flush, in the order they were
    // queued.
    Sys_StubSetClock(11000);
    NET_FlushPacketQueue();
    std::vector<sysNetPacket_t> sent = Sys_NetStubTakePackets();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("c", sent[0].data);
    EXPECT_EQ("s", sent[1].data);
    EXPECT_TRUE(NET_CompareAdr(to, sent[0].to));
    EXPECT_EQ(0, NET_PacketQueueLength());

    // without a delay packets go straight out; loopback is never delayed
    Cvar_SetExt("cl_packetdelay", "0", true);
    NET_SendPacket(NS_CLIENT, 1, &c, to);
    EXPECT_EQ(1u, Sys_NetStubTakePackets().size());
    netadr_t loop = to;
    loop.type = NA_LOOPBACK;
    NET_SendPacket(NS_SERVER, 1, &s, loop);
    EXPECT_EQ(0, NET_PacketQueueLength());
    EXPECT_EQ(std::vector<int>({'s'}), DrainLoop(NS_CLIENT));
}

TEST_F(NetAdrTest, SendPacketSkipsUnsendableAddressesAndTracesOutOfBand) {
    netadr_t to = Ip(127, 0, 0, 1, 27960);
    // Both copies keep a sendable address and port, so only the type can stop the packets.
    netadr_t bot = to, bad = to;
    bot.type = NA_BOT;
    bad.type = NA_BAD;
    NET_SendPacket(NS_SERVER, 4, "abcd", bot);
    NET_SendPacket(NS_SERVER, 4, "abcd", bad);
    EXPECT_TRUE(Sys_NetStubTakePackets().empty());

    Cvar_Set("showpackets", "1");
    // The trace counts the marker: 4 bytes and 11 characters make 15. The packet after it starts
    // with 1 instead of the marker and adds no line, though both are sent.
    NET_OutOfBandPrint(NS_CLIENT, to, "getinfo xxx");
    NET_SendPacket(NS_CLIENT, 6, "\x01\x00\x00\x00zz", to);  // a channel packet is traced elsewhere
    EXPECT_EQ("send packet   15\n", Sys_StubTakeOutput());

    std::vector<sysNetPacket_t> sent = Sys_NetStubTakePackets();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(std::string("\xff\xff\xff\xffgetinfo xxx"), sent[0].data);  // 15 bytes, no terminator
}

TEST_F(NetAdrTest, OutOfBandDataIsCompressedFromByteTwelve) {
    netadr_t to = Ip(127, 0, 0, 1, 27960);
    std::string connect = "connect \"\\protocol\\68\\challenge\\-123\\qport\\4711\\name\\player\"";
    // The marker and the 8 characters of "connect " fill bytes 0 to 11, so compression starts
    // right after the command word, at byte 12 of the packet and byte 8 of the text.
    NET_OutOfBandData(NS_CLIENT, to, (const byte *)connect.data(), (int)connect.size());
    std::vector<sysNetPacket_t> sent = Sys_NetStubTakePackets();
    ASSERT_EQ(1u, sent.size());
    std::string &p = sent[0].data;
    EXPECT_EQ(std::string("\xff\xff\xff\xff" "connect "), p.substr(0, 12));  // still readable
    EXPECT_NE(connect.substr(8), p.substr(12, connect.size() - 8));

    // the receiver's side: decompress in place from byte 12
    std::vector<byte> data(MAX_MSGLEN);
    memcpy(data.data(), p.data(), p.size());
    msg_t msg;
    MSG_InitOOB(&msg, data.data(), MAX_MSGLEN);
    msg.cursize = (int)p.size();
    Huff_Decompress(&msg, 12);
    // Decompression updates cursize, which must again be the text plus the 4 marker bytes.
    ASSERT_EQ((int)connect.size() + 4, msg.cursize);
    EXPECT_EQ(connect, std::string((const char *)data.data() + 4, connect.size()));

    // 16384 bytes and the marker would need 16388, so the call prints its message and sends
    // nothing.
    NET_OutOfBandData(NS_CLIENT, to, data.data(), MAX_MSGLEN);  // can't fit behind the marker
    EXPECT_TRUE(Sys_NetStubTakePackets().empty());
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("NET_OutOfBandData"));
}
