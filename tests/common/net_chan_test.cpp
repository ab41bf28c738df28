// The net channel between a client and a server channel over a test transport: packet layouts,
// fragment counts at the size boundaries, sequence checks, refused fragments, and a long run over
// a link that drops, reorders and duplicates packets.
#include "common/common.h"
#include "common/net_local.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_net.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

// An address 127.0.0.d. The last byte and the port tell the two channels apart in printed lines.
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

// Since i * 7 repeats every 256 bytes, i >> 8 shifts each block by one: with seed 1, byte 0 is 13
// and byte 256 is 14. A fragment put down at the wrong place therefore shows up in a comparison.
static std::string Pattern(int size, int seed) {
    std::string s(size, 0);
    for (int i = 0; i < size; i++) s[i] = (char)(i * 7 + seed * 13 + (i >> 8));
    return s;
}

// Each char becomes a byte first, or values from 0x80 up would be sign-extended over the higher
// bytes. The top byte is shifted unsigned because it may reach the sign bit.
static int Le32(const std::string &s, int at) {
    return (byte)s[at] | (byte)s[at + 1] << 8 | (byte)s[at + 2] << 16 | (int)((uint32_t)(byte)s[at + 3] << 24);
}
// Signed, as the fragment fields are read here: the bytes ff ff give -1.
static int Le16(const std::string &s, int at) { return (int16_t)((byte)s[at] | (byte)s[at + 1] << 8); }

// Two channels, each set up with its own remote address, and no real link between them. Send
// collects what a channel hands to the stubbed transport and Deliver feeds a datagram to the other
// channel, so each test decides what is lost, repeated or reordered. The channels are new for each
// test, and sequences start at 1.
class NetChanTest : public ::testing::Test {
protected:
    netchan_t *client, *server;  // large: not on the stack
    std::vector<byte> rx;
    // Points into rx and is set up again by each Deliver. It keeps the last result until then.
    msg_t msg;

    void SetUp() override {
        Test_InitCore();
        static bool once;
        if (!once) {
            once = true;
            Netchan_Init(1234);
        }
        Cvar_Set("showpackets", "0");
        Cvar_Set("showdrop", "0");
        client = new netchan_t;
        server = new netchan_t;
        // The client's 999 differs on purpose from the 1234 given to Netchan_Init, so the layout
        // test can tell which of the two goes out in the header.
        Netchan_Setup(NS_CLIENT, client, Ip(1, 27960), 999);
        Netchan_Setup(NS_SERVER, server, Ip(2, 27961), 1234);
        Sys_NetStubTakePackets();
        Sys_StubTakeOutput();
        // The size of rx becomes the maxsize of a delivered message. A test that needs more room
        // replaces rx before it delivers.
        rx.assign(MAX_MSGLEN, 0);
    }
    void TearDown() override {
        delete client;
        delete server;
    }

    // Delivers one datagram to a channel; the payload of an accepted message, or "" with ok false.
    std::string Deliver(netchan_t *to, const std::string &packet, bool *ok) {
        // The copy has no bound of its own, so a packet must fit rx; the largest datagram in these
        // tests is 1308 bytes.
        memcpy(rx.data(), packet.data(), packet.size());
        MSG_Init(&msg, rx.data(), (int)rx.size());
        msg.cursize = (int)packet.size();
        *ok = Netchan_Process(to, &msg);
        // A refused packet and a fragment that doesn't complete a message both end here. An
        // accepted empty message also returns "", so callers have to look at ok.
        if (!*ok) return "";
        return std::string((const char *)rx.data() + msg.readcount, msg.cursize - msg.readcount);
    }

    // Sends a whole message, all fragments at once, and returns its datagrams.
    std::vector<std::string> Send(netchan_t *from, const std::string &message) {
        // Sends a short message whole, or just the first fragment of a long one. The loop below
        // then sends one fragment per call until the flag clears, the closing empty one included.
        Netchan_Transmit(from, (int)message.size(), (const byte *)message.data());
        while (from->unsentFragments) Netchan_TransmitNextFragment(from);
        std::vector<std::string> out;
        for (sysNetPacket_t &p : Sys_NetStubTakePackets()) {
            EXPECT_TRUE(NET_CompareAdr(from->remoteAddress, p.to));
            out.push_back(p.data);
        }
        return out;
    }
};

TEST_F(NetChanTest, UnfragmentedLayout) {
    std::string m = Pattern(1299, 1);
    std::vector<std::string> c = Send(client, m);
    ASSERT_EQ(1u, c.size());
    // The client's header is 4 bytes of sequence and 2 of port, so 1299 bytes become 1305. The
    // server sends no port and needs 1303.
    ASSERT_EQ(1305u, c[0].size());
    EXPECT_EQ(1, Le32(c[0], 0));
    EXPECT_EQ(1234, Le16(c[0], 4));  // net_vport, not the 999 the channel stored
    EXPECT_EQ(m, c[0].substr(6));

    std::vector<std::string> s = Send(server, m);
    ASSERT_EQ(1u, s.size());
    ASSERT_EQ(1303u, s[0].size());
    EXPECT_EQ(m, s[0].substr(4));

    bool ok;
    EXPECT_EQ(m, Deliver(server, c[0], &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(1, server->incomingSequence);
    EXPECT_EQ(m, Deliver(client, s[0], &ok));

    // an empty message is a bare header
    c = Send(client, "");
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(6u, c[0].size());
    EXPECT_EQ(2, Le32(c[0], 0));
}

TEST_F(NetChanTest, FragmentsAtTheSizeBoundaries) {
    // A fragment of exactly 1300 bytes means that more follow, so a message that is a multiple of
    // 1300 needs an empty one to end it: 2600 gives 1300, 1300, 0. The last case is 16380 bytes,
    // twelve full fragments and 780.
    struct {
        int size;
        std::vector<int> fragments;  // empty: one unfragmented packet
    } cases[] = {
        {0, {}},
        {1, {}},
        {1299, {}},
        {1300, {1300, 0}},
        {1301, {1300, 1}},
        {2600, {1300, 1300, 0}},
        {MAX_MSGLEN - 4, {1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 780}},
    };
    // Runs on through the cases because they share one pair of channels; each message takes one
    // number, however many fragments it has.
    int sequence = 1;
    for (const auto &c : cases) {
        std::string m = Pattern(c.size, c.size);
        std::vector<std::string> packets = Send(server, m);
        size_t want = c.fragments.empty() ? 1 : c.fragments.size();
        ASSERT_EQ(want, packets.size()) << c.size;
        bool ok = false;
        std::string got;
        for (size_t i = 0; i < packets.size(); i++) {
            const std::string &p = packets[i];
            if (!c.fragments.empty()) {
                EXPECT_EQ((int)(sequence | FRAGMENT_BIT), Le32(p, 0)) << c.size;  // one sequence for all
                EXPECT_EQ((int)i * 1300, Le16(p, 4)) << c.size;
                EXPECT_EQ(c.fragments[i], Le16(p, 6)) << c.size;
                EXPECT_EQ(8u + c.fragments[i], p.size());
            }
            got = Deliver(client, p, &ok);
            // Earlier fragments are only gathered. The call that brings the last one reports the
            // message.
            EXPECT_EQ(i + 1 == packets.size(), ok) << c.size << " packet " << i;
        }
        EXPECT_EQ(m, got) << c.size;
        EXPECT_EQ(sequence, client->incomingSequence);
        // The outgoing counter holds the next number to use, so it moves on once the whole message
        // is out.
        EXPECT_EQ(++sequence, server->outgoingSequence);
    }

    // the server's one-fragment-per-call pace: a 1300-byte message needs a second call
    Netchan_Transmit(server, 1300, (const byte *)Pattern(1300, 0).data());
    EXPECT_TRUE(server->unsentFragments);
    EXPECT_EQ(1u, Sys_NetStubTakePackets().size());
    // Sends the empty fragment that closes the 1300-byte message, and only then clears the flag.
    Netchan_TransmitNextFragment(server);
    EXPECT_FALSE(server->unsentFragments);
    EXPECT_EQ(1u, Sys_NetStubTakePackets().size());

    // with nothing pending there is no stray empty fragment and no sequence used up
    int before = server->outgoingSequence;
    Netchan_TransmitNextFragment(server);
    EXPECT_TRUE(Sys_NetStubTakePackets().empty());
    EXPECT_EQ(before, server->outgoingSequence);
}

TEST_F(NetChanTest, FullLengthMessageIsRefusedByAFullLengthBuffer) {
    std::vector<std::string> packets = Send(server, Pattern(MAX_MSGLEN, 3));
    // Twelve fragments of 1300 and one of 784 make 16384 bytes.
    ASSERT_EQ(13u, packets.size());
    bool ok = false;
    // ok keeps the result of the last call, the one that would have completed the message. The
    // 4-byte sequence makes it 16388 bytes; the 16380-byte case of the boundary test is the
    // largest that fits.
    for (const std::string &p : packets) Deliver(client, p, &ok);
    EXPECT_FALSE(ok);  // 16384 bytes and the sequence don't fit a 16384-byte message
    EXPECT_EQ("127.0.0.1:27960:fragmentLength 16384 > msg->maxsize\n", Sys_StubTakeOutput());

    // the refused message leaves the channel usable
    std::vector<std::string> next = Send(server, "abc");
    EXPECT_EQ("abc", Deliver(client, next[0], &ok));
    EXPECT_TRUE(ok);

    byte data[4] = {};
    Sys_StubSetClock(100000);
    // The error arrives as a C++ exception, so the line after the call is reached only if the
    // length was accepted. The data is just 4 bytes long, which works because the length is
    // checked before anything is read.
    try {
        Netchan_Transmit(server, MAX_MSGLEN + 1, data);
        ADD_FAILURE() << "no error";
    } catch (const comError_t &e) {
        EXPECT_EQ(ERR_DROP, e.level);
        EXPECT_STREQ("Netchan_Transmit: length = 16385", com_errorMessage);
    }
    Sys_StubRealClock();
}

// The event loop receives into MAX_MSGLEN_RECEIVE bytes: the largest message arrives whole.
TEST_F(NetChanTest, FullLengthMessageArrivesWholeInAReceiveBuffer) {
    // The larger buffer is the only real difference from the refused case: it leaves room for the
    // sequence in front of the 16384 bytes.
    rx.assign(MAX_MSGLEN_RECEIVE, 0);
    std::string message = Pattern(MAX_MSGLEN, 5);
    std::vector<std::string> packets = Send(server, message);
    bool ok = false;
    std::string got;
    for (const std::string &p : packets) got = Deliver(client, p, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(message, got);
}

TEST_F(NetChanTest, SequenceChecks) {
    Cvar_Set("showdrop", "1");
    std::vector<std::string> packets;
    // packets[i] carries sequence i + 1, as a new channel starts at 1.
    for (int i = 1; i <= 7; i++) packets.push_back(Send(client, Pattern(10, i))[0]);

    bool ok;
    Deliver(server, packets[4], &ok);  // 5
    EXPECT_TRUE(ok);
    // The gap before this packet, not a running total: 5 - (0 + 1) is 4 here, and 7 - (5 + 1) is 1
    // for the next.
    EXPECT_EQ(4, server->dropped);
    Deliver(server, packets[6], &ok);  // 7
    EXPECT_TRUE(ok);
    EXPECT_EQ(1, server->dropped);
    // Anything not newer than the last accepted sequence is refused, which covers both the late 6
    // and the repeated 7. Neither moves incomingSequence.
    Deliver(server, packets[5], &ok);  // 6: late
    EXPECT_FALSE(ok);
    Deliver(server, packets[6], &ok);  // 7 again
    EXPECT_FALSE(ok);
    EXPECT_EQ(7, server->incomingSequence);
    EXPECT_EQ("127.0.0.2:27961:Dropped 4 packets at 5\n"
              "127.0.0.2:27961:Dropped 1 packets at 7\n"
              "127.0.0.2:27961:Out of order packet 6 at 7\n"
              "127.0.0.2:27961:Out of order packet 7 at 7\n",
              Sys_StubTakeOutput());

    // silent without the trace cvars
    Cvar_Set("showdrop", "0");
    Deliver(server, packets[0], &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ("", Sys_StubTakeOutput());
}

TEST_F(NetChanTest, FragmentOutOfTurnIsNotKept) {
    Cvar_Set("showdrop", "1");
    std::string m = Pattern(2600, 5);
    std::vector<std::string> p = Send(server, m);
    ASSERT_EQ(3u, p.size());

    bool ok;
    Deliver(client, p[1], &ok);  // start 1300 before start 0
    EXPECT_FALSE(ok);
    EXPECT_EQ("127.0.0.1:27960:Dropped a message fragment\n", Sys_StubTakeOutput());
    // Start 0 matches the empty buffer, so this one is kept and 1300 bytes are gathered; ok is
    // false only because the message isn't complete.
    Deliver(client, p[0], &ok);
    EXPECT_FALSE(ok);
    Deliver(client, p[2], &ok);  // start 2600, but only 1300 gathered
    EXPECT_FALSE(ok);
    // Fragments alone don't advance the sequence. Only a completed message does.
    EXPECT_EQ(0, client->incomingSequence);

    // the next message's fragments start over; the lost one is gone
    std::vector<std::string> again = Send(server, m);
    std::string got;
    for (const std::string &q : again) got = Deliver(client, q, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(m, got);
    // The second message is accepted as sequence 2, and the unfinished first one counts as a drop:
    // 2 - (0 + 1) is 1.
    EXPECT_EQ(2, client->incomingSequence);
    EXPECT_EQ(1, client->dropped);
}

TEST_F(NetChanTest, MalformedPacketsAreRefused) {
    Cvar_Set("showdrop", "1");
    // Builds a server packet by hand: sequence with the fragment bit, start and length, low byte
    // first, then the payload. Length and payload size are separate arguments so that a header can
    // claim more or less than follows it.
    auto frag = [](int seq, int start, int length, int payload) {
        std::string p(8 + payload, 'p');
        uint32_t s = (uint32_t)seq | FRAGMENT_BIT;
        for (int i = 0; i < 4; i++) p[i] = (char)(s >> (8 * i));
        p[4] = (char)start;
        p[5] = (char)(start >> 8);
        p[6] = (char)length;
        p[7] = (char)(length >> 8);
        return p;
    };
    // A length of -1 is negative and 11 is more than the 10 bytes present. The last two packets
    // end inside the header, one within the sequence and one before the length, and are refused
    // without a message.
    struct {
        std::string packet;
        const char *print;
    } cases[] = {
        {frag(1, 0, -1, 10), "127.0.0.1:27960:illegal fragment length\n"},
        {frag(1, 0, 11, 10), "127.0.0.1:27960:illegal fragment length\n"},
        {std::string("\x01\x00", 2), ""},  // shorter than its own header
        {frag(1, 0, 10, 10).substr(0, 6), ""},
    };
    for (const auto &c : cases) {
        bool ok;
        Deliver(client, c.packet, &ok);
        EXPECT_FALSE(ok) << c.print;
        EXPECT_EQ(c.print, Sys_StubTakeOutput());
    }
    EXPECT_EQ(0, client->incomingSequence);

    // gathered bytes may not pass the fragment buffer
    bool ok;
    // Twelve full fragments gather 15600 bytes and none of them ends the message. They can reuse
    // sequence 1 from start 0 because the refused packets above added nothing. A thirteenth would
    // make 16900, more than the 16384 the buffer holds.
    for (int i = 0; i < 12; i++) {
        Deliver(client, frag(1, i * 1300, 1300, 1300), &ok);
        ASSERT_FALSE(ok);
    }
    ASSERT_EQ("", Sys_StubTakeOutput());
    Deliver(client, frag(1, 15600, 1300, 1300), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ("127.0.0.1:27960:illegal fragment length\n", Sys_StubTakeOutput());
}

TEST_F(NetChanTest, TracesWithShowpackets) {
    Cvar_Set("showpackets", "1");
    std::vector<std::string> c = Send(client, "hello");
    bool ok;
    Deliver(server, c[0], &ok);
    Send(server, Pattern(1300, 0));
    // The sizes are those of the datagrams: 6 header bytes and "hello" make 11, 8 and 1300 make
    // 1308, and the closing fragment is a bare 8-byte header. The client's ack is 0 because it has
    // received nothing yet.
    EXPECT_EQ("client send   11 : s=1 ack=0\n"
              "server recv   11 : s=1\n"
              "server send 1308 : s=1 fragment=0,1300\n"
              "server send    8 : s=1 fragment=1300,0\n",
              Sys_StubTakeOutput());
}

// Both directions at once over a link that loses, repeats, swaps and delays packets (some arrive
// after later messages): what arrives is intact, never twice, and in the order it was sent.
TEST_F(NetChanTest, LossyLink) {
    // A fixed seed, so a failure comes back in the same round.
    std::mt19937 rng(12345);
    // Each size has room for the 4-byte id, and 16000 with its sequence still fits rx.
    const int sizes[] = {4, 40, 1299, 1300, 1301, 2600, 5000, 16000};
    netchan_t *ends[2] = {client, server};
    std::vector<std::string> sent[2];
    std::vector<std::string> late[2];
    // Starts below the first id, 0, so that the strict comparison accepts it.
    int lastSeen[2] = {-1, -1};
    int delivered[2] = {0, 0};

    for (int round = 0; round < 400; round++) {
        for (int dir = 0; dir < 2; dir++) {
            netchan_t *from = ends[dir], *to = ends[dir ^ 1];
            int id = (int)sent[dir].size();
            std::string m = Pattern(sizes[rng() % (sizeof(sizes) / sizeof(sizes[0]))], id);
            // The message carries its own index, which lets the receiving side find the original
            // to compare with.
            memcpy(&m[0], &id, 4);
            sent[dir].push_back(m);

            std::vector<std::string> link;
            // Takes over the packets held back in the last round and empties the late list in one
            // step. They stand ahead of the new message's packets unless a swap below moves them.
            link.swap(late[dir]);
            for (const std::string &p : Send(from, m)) {
                // One draw decides the packet's fate: 0 to 9 is lost, 10 to 24 held back, 25 to 34
                // delivered twice, and the remaining 65 in 100 go once.
                unsigned r = rng() % 100;
                if (r < 10) continue;  // lost
                if (r < 25) {
                    late[dir].push_back(p);  // arrives after the next message's packets
                    continue;
                }
                link.push_back(p);
                if (r < 35) link.push_back(p);  // repeated
            }
            // Swaps neighbours from front to back, so several swaps in a row can carry one packet
            // more than one place.
            for (size_t i = 1; i < link.size(); i++) {
                if (rng() % 100 < 15) std::swap(link[i - 1], link[i]);
            }

            for (const std::string &p : link) {
                bool ok;
                std::string got = Deliver(to, p, &ok);
                // Not a failure: unfinished messages, repeats and old packets are expected to be
                // refused on such a link.
                if (!ok) continue;
                ASSERT_GE(got.size(), 4u);
                int gotId;
                memcpy(&gotId, got.data(), 4);
                // Strictly greater rules out both a second delivery and a step back. Gaps are
                // allowed, since lost messages are not sent again.
                ASSERT_GT(gotId, lastSeen[dir]) << "round " << round;
                ASSERT_LT(gotId, (int)sent[dir].size());
                ASSERT_EQ(sent[dir][gotId], got) << "round " << round;
                lastSeen[dir] = gotId;
                delivered[dir]++;
            }
        }
    }
    // Without a lower bound the test would also pass if nothing ever arrived. Losing one fragment
    // loses its whole message, so 150 of 400 leaves room for the long ones.
    EXPECT_GT(delivered[0], 150);
    EXPECT_GT(delivered[1], 150);
    // 400 messages from a start of 1, with one number each whether fragmented or not.
    EXPECT_EQ(401, server->outgoingSequence);
}
