// The real socket layer on 127.0.0.1 only: port probing, datagrams both ways with their size
// limit, two net channels over the real socket, address texts through a resolver of the test's
// own (no name query leaves the machine), the local-network rules, and the SOCKS5 negotiation
// against a relay the test runs on a thread: exact bytes, refusals, short replies, time-out, and
// datagrams wrapped both ways.
#include "platform/win32/win_net.h"
#include "win_fixture.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

// == test sockets and resolver

static struct sockaddr_in Loopback(int port, int last = 1) {
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    // The last argument becomes the low byte of a 127.x address: 5 gives 127.0.0.5. The whole 127
    // block is loopback, so such an address needs no set-up and stays on this machine.
    a.sin_addr.s_addr = htonl(0x7f000000 | last);
    a.sin_port = htons((u_short)port);
    return a;
}

// Asks the system which port a bound socket got, in host byte order. This is how a test learns the
// number after binding to port 0.
static int BoundPort(SOCKET s) {
    struct sockaddr_in a;
    int len = sizeof(a);
    getsockname(s, (struct sockaddr *)&a, &len);
    return ntohs(a.sin_port);
}

// Port 0 lets the system choose a free port. A failed bind comes back as INVALID_SOCKET, which the
// callers use as the sign that a port is taken. The caller closes the socket it gets.
static SOCKET OpenUdp(int port = 0) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    struct sockaddr_in a = Loopback(port);
    if (bind(s, (struct sockaddr *)&a, sizeof(a)) == SOCKET_ERROR) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// A UDP port on 127.0.0.1 that is free now, with the next one free too.
static int FreePortPair(void) {
    for (int tries = 0; tries < 50; tries++) {
        // The first socket stays open while its neighbour is tried, and both are closed before the
        // number is returned. The pair is therefore only known to be free at that moment, not
        // reserved.
        SOCKET a = OpenUdp();
        int port = BoundPort(a);
        SOCKET b = OpenUdp(port + 1);
        closesocket(a);
        if (b != INVALID_SOCKET) {
            closesocket(b);
            return port;
        }
    }
    return 0;
}

// Waits up to msec for one datagram and returns its bytes. A time-out gives "<nothing>" and a
// failed receive "<error>", so an empty datagram, which gives "", stays distinct from both. 1500
// ms would be split into 1 second and 500000 microseconds.
static std::string RecvWithin(SOCKET s, int msec, struct sockaddr_in *from = NULL) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    struct timeval tv = {msec / 1000, (msec % 1000) * 1000};
    if (select(0, &set, NULL, NULL, &tv) <= 0) return "<nothing>";
    // Larger than any UDP datagram can be, so the text returned is never a cut one and its length
    // can be compared with what was sent.
    static char buf[70000];
    struct sockaddr_in f;
    int flen = sizeof(f);
    int n = recvfrom(s, buf, sizeof(buf), 0, (struct sockaddr *)&f, &flen);
    if (from) *from = f;
    return n < 0 ? "<error>" : std::string(buf, n);
}

// Every name passed to TestResolve, in order. SetUp empties it; a test that checks it after
// NET_Init has to empty it again, because start-up makes look-ups of its own.
static std::vector<std::string> resolverAsked;

// Dotted texts and "localhost" resolve; the host's own name has two addresses and an alias.
static struct hostent *WSAAPI TestResolve(const char *name) {
    // The result lives in static storage, as with the system's gethostbyname: each call overwrites
    // the one before, so a caller must copy what it wants to keep.
    static struct hostent h;
    static char official[64], alias[] = "testbox.alias";
    static char *aliases[2] = {alias, NULL};
    static unsigned long addrs[3];
    static char *list[3];
    resolverAsked.push_back(name);

    char self[256];
    gethostname(self, sizeof(self));
    unsigned long one = inet_addr(name);
    memset(&h, 0, sizeof(h));
    h.h_addrtype = AF_INET;
    h.h_length = 4;
    h.h_name = official;
    // Points at the closing NULL, which makes an empty alias list. Only the branch for the host's
    // own name moves it back to the start, where the one alias is.
    h.h_aliases = aliases + 1;
    h.h_addr_list = list;
    list[0] = (char *)&addrs[0];
    // Both later slots start as the terminator. The host's own name fills list[1] with its second
    // address and still has list[2] to end the list.
    list[1] = list[2] = NULL;
    if (!strcmp(name, self)) {
        V_strncpyz(official, "testbox", sizeof(official));
        h.h_aliases = aliases;
        addrs[0] = inet_addr("127.0.0.1");
        addrs[1] = inet_addr("10.20.30.40");  // only kept, never sent to
        list[1] = (char *)&addrs[1];
    } else if (!strcmp(name, "localhost")) {
        V_strncpyz(official, "localhost", sizeof(official));
        addrs[0] = inet_addr("127.0.0.1");
    } else if (name[0] >= '0' && name[0] <= '9' && one != INADDR_NONE) {
        V_strncpyz(official, name, sizeof(official));
        addrs[0] = one;
    } else {
        // The error has to be set along with the NULL: the engine prints its name, and the
        // "socks.invalid" test looks for WSAHOST_NOT_FOUND in that output.
        WSASetLastError(WSAHOST_NOT_FOUND);
        return NULL;
    }
    return &h;
}

class NetTest : public ::testing::Test {
protected:
    // The UDP port the engine is told to open. SetUp picks it so that port + 1 was free too, which
    // the taken-port test relies on.
    int port;

    void SetUp() override {
        Win_InitCore();
        static bool once;
        if (!once) {
            once = true;
            Netchan_Init(4321);
            WSADATA wsa;  // the test's own sockets: a reference of their own, apart from the engine's
            WSAStartup(MAKEWORD(1, 1), &wsa);
        }
        // Must be in place before a test calls NET_Init, which looks up the interface address and
        // the host's own name.
        net_gethostbyname = TestResolve;
        resolverAsked.clear();
        port = FreePortPair();
        ASSERT_NE(0, port);
        Cvar_Set("net_ip", "127.0.0.1");
        // Cvars outlive a single test, so each one the tests change is put back here; otherwise
        // SOCKS settings or a disabled UDP would leak into the next test.
        Cvar_Set("net_port", va("%i", port));
        Cvar_Set("net_noudp", "0");
        Cvar_Set("net_noipx", "0");
        Cvar_Set("net_socksEnabled", "0");
        Cvar_Set("net_socksUsername", "");
        Cvar_Set("net_socksPassword", "");
    }
    void TearDown() override {
        NET_Shutdown();
        // Puts back the time-out in milliseconds that SilentServerTimesOut shortens.
        net_socksTimeout = 10000;
    }

    // One datagram from the engine's socket, waiting up to msec.
    bool Get(netadr_t *from, msg_t *msg, int msec = 2000) {
        // Polls once per Sleep(1), so msec counts tries rather than exact time. A sleep can last a
        // whole timer tick, and a wait that ends in false may take several times msec.
        for (int i = 0; i < msec; i++) {
            if (NET_GetPacket(from, msg)) return true;
            Sleep(1);
        }
        return false;
    }
};

static netadr_t Adr(int last, int port) {
    netadr_t a;
    memset(&a, 0, sizeof(a));
    a.type = NA_IP;
    a.ip[0] = 127;
    a.ip[3] = (byte)last;
    // The port is kept in network byte order inside netadr_t, so it is swapped here just as in a
    // sockaddr_in; NET_CompareAdr would otherwise see different ports.
    a.port = htons((u_short)port);
    return a;
}

// == sockets

TEST_F(NetTest, TakenPortMakesTheNextOneBeUsed) {
    SOCKET taken = OpenUdp(port);
    ASSERT_NE(INVALID_SOCKET, taken);

    Win_PrintCapture capture;
    NET_Init();
    std::string out = capture.Take();
    EXPECT_NE(std::string::npos, out.find("Winsock Initialized\n"));
    EXPECT_NE(std::string::npos, out.find(va("Opening IP socket: 127.0.0.1:%i\n", port)));
    EXPECT_NE(std::string::npos, out.find("WARNING: UDP_OpenSocket: bind: WSAEADDRINUSE\n"));
    EXPECT_NE(std::string::npos, out.find(va("Opening IP socket: 127.0.0.1:%i\n", port + 1)));
    EXPECT_EQ(port + 1, Cvar_VariableIntegerValue("net_port"));
    // the host's addresses are kept (through the test's resolver)
    EXPECT_NE(std::string::npos, out.find("Hostname: testbox\nAlias: testbox.alias\nIP: 127.0.0.1\nIP: 10.20.30.40\n"));
    EXPECT_EQ(2, numLocalAddresses);

    // the engine really sends from the port it took
    SOCKET peer = OpenUdp();
    Sys_SendPacket(5, "hello", Adr(1, BoundPort(peer)));
    struct sockaddr_in from;
    EXPECT_EQ("hello", RecvWithin(peer, 2000, &from));
    EXPECT_EQ(port + 1, ntohs(from.sin_port));
    closesocket(peer);
    closesocket(taken);
}

TEST_F(NetTest, AllTenPortsTaken) {
    std::vector<SOCKET> taken;
    // Looks for ten neighbouring ports. Each try drops the previous run, takes a fresh port from
    // the system and extends it upwards until a bind fails; only a run of ten ends the loop early.
    // After 50 failed tries the assertion below stops the test.
    for (int tries = 0; tries < 50 && taken.size() < 10; tries++) {
        for (SOCKET s : taken) closesocket(s);
        taken.assign(1, OpenUdp());
        int first = BoundPort(taken[0]);
        for (int i = 1; i < 10; i++) {
            SOCKET s = OpenUdp(first + i);
            if (s == INVALID_SOCKET) break;
            taken.push_back(s);
        }
        // Replaces the port SetUp chose, so net_port has to be set again before NET_Init.
        port = first;
    }
    ASSERT_EQ(10u, taken.size());
    Cvar_Set("net_port", va("%i", port));
    Cvar_Set("net_socksEnabled", "1");  // not tried without a UDP socket

    Win_PrintCapture capture;
    NET_Init();
    std::string out = capture.Take();
    // One warning for each port tried, from port to port + 9. An eleventh try would land on a port
    // this test doesn't hold and could succeed.
    EXPECT_EQ(10, Win_Count(out, "WARNING: UDP_OpenSocket: bind: WSAEADDRINUSE\n"));
    EXPECT_NE(std::string::npos, out.find("WARNING: Couldn't allocate IP port\n"));
    EXPECT_EQ(std::string::npos, out.find("SOCKS"));
    EXPECT_EQ(std::string::npos, out.find("Hostname:"));
    // The cvar is only moved when a socket was really opened, as in the test above where it became
    // port + 1.
    EXPECT_EQ(port, Cvar_VariableIntegerValue("net_port"));

    Sys_SendPacket(4, "none", Adr(1, port));  // no socket: nothing, silently
    EXPECT_EQ("", capture.Take());
    for (SOCKET s : taken) closesocket(s);
}

TEST_F(NetTest, UnresolvableInterfaceBindsNothing) {
    Cvar_Set("net_ip", "1.2.3.4.5");  // not all interfaces instead
    Win_PrintCapture capture;
    NET_Init();
    std::string out = capture.Take();
    // The address is looked up again for each of the ten tries, so the warning comes ten times
    // even though no other port could help.
    EXPECT_EQ(10, Win_Count(out, "WARNING: UDP_OpenSocket: bad interface address 1.2.3.4.5\n"));
    EXPECT_NE(std::string::npos, out.find("WARNING: Couldn't allocate IP port\n"));
    SOCKET probe = OpenUdp(port);  // nothing took the port on any interface
    EXPECT_NE(INVALID_SOCKET, probe);
    closesocket(probe);
}

TEST_F(NetTest, DatagramsAndTheirSizeLimit) {
    Win_PrintCapture capture;
    NET_Init();
    SOCKET peer = OpenUdp();
    const int peerPort = BoundPort(peer);
    struct sockaddr_in engine = Loopback(port);

    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    netadr_t from;

    // One byte below the buffer size is the longest datagram that is accepted, because it leaves
    // proof that nothing was cut off.
    std::string big(MAX_MSGLEN - 1, 'b');
    sendto(peer, big.data(), (int)big.size(), 0, (struct sockaddr *)&engine, sizeof(engine));
    ASSERT_TRUE(Get(&from, &msg));
    EXPECT_EQ(MAX_MSGLEN - 1, msg.cursize);
    // A direct datagram has no header in front, so reading starts at 0. Through the SOCKS relay
    // the same field starts at RELAY_HEADER_SIZE.
    EXPECT_EQ(0, msg.readcount);
    EXPECT_TRUE(NET_CompareAdr(Adr(1, peerPort), from));

    // Throws away the start-up text so that the exact comparison below sees only the oversize
    // message.
    capture.Take();
    big += 'b';  // a datagram that fills the whole buffer may have been cut: dropped
    sendto(peer, big.data(), (int)big.size(), 0, (struct sockaddr *)&engine, sizeof(engine));
    EXPECT_FALSE(Get(&from, &msg, 300));
    EXPECT_EQ(va("Oversize packet from 127.0.0.1:%i\n", peerPort), capture.Take());

    // the largest datagram the engine makes goes out whole
    Sys_SendPacket(MAX_MSGLEN, big.data(), Adr(1, peerPort));
    EXPECT_EQ(big, RecvWithin(peer, 2000));
    closesocket(peer);
}

TEST_F(NetTest, TwoChannelsOverTheRealSocket) {
    NET_Init();
    netchan_t *client = new netchan_t, *server = new netchan_t;
    // Both channels have the engine's own port as their remote address, so whatever either sends
    // comes back into the one socket. Each message must be read completely before the other side
    // sends, or datagrams for the two channels would mix.
    Netchan_Setup(NS_CLIENT, client, Adr(1, port), 4321);
    Netchan_Setup(NS_SERVER, server, Adr(1, port), 4321);
    static byte data[MAX_MSGLEN];
    msg_t msg;
    netadr_t from;

    // each message crosses the socket and back; the largest ones in thirteen fragments
    for (int size : {0, 1, 1299, 1300, 2600, 9000, MAX_MSGLEN - 4}) {
        for (netchan_t *sender : {client, server}) {
            netchan_t *receiver = sender == client ? server : client;
            std::string m(size, 0);
            // The value depends on both position and size, so misplaced or stale bytes show up.
            // Bytes 1300 apart differ by 108 (1300 * 31 modulo 256), which means swapped fragments
            // can't look alike.
            for (int i = 0; i < size; i++) m[i] = (char)(i * 31 + size);
            // A message too long for one packet leaves unsentFragments set, and the loop below
            // sends the rest. All the pieces are then waiting in the socket before the first is
            // read.
            Netchan_Transmit(sender, size, (const byte *)m.data());
            while (sender->unsentFragments) Netchan_TransmitNextFragment(sender);

            bool done = false;
            while (!done) {
                // The message is set up anew for each datagram. Netchan_Process returns false for
                // a fragment that doesn't complete the message; on the last one it leaves the
                // whole message in msg, starting at readcount.
                MSG_Init(&msg, data, sizeof(data));
                ASSERT_TRUE(Get(&from, &msg)) << size;
                EXPECT_TRUE(NET_CompareAdr(Adr(1, port), from));
                done = Netchan_Process(receiver, &msg);
            }
            // Stops the test before the next line builds a string of size bytes from a message
            // that may be shorter.
            ASSERT_EQ(size, msg.cursize - msg.readcount);
            EXPECT_EQ(m, std::string((const char *)data + msg.readcount, size)) << size;
        }
    }
    // Seven sizes went each way. The outgoing number is the one the next message will use, hence
    // 8, while the incoming number is that of the last message received, hence 7.
    EXPECT_EQ(8, client->outgoingSequence);
    EXPECT_EQ(7, server->incomingSequence);
    delete client;
    delete server;
}

TEST_F(NetTest, RestartAndDisabledNetworking) {
    Win_PrintCapture capture;
    NET_Init();
    capture.Take();

    // every restart closes and reopens (and IPX, missing here, fails quietly)
    NET_Config(true);
    std::string out = capture.Take();
    EXPECT_NE(std::string::npos, out.find(va("Opening IP socket: 127.0.0.1:%i\n", port)));
    // Also shows the order of a restart: if the old socket were still open when the new one is
    // bound, the bind would fail with a warning and the port would move up by one.
    EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;

    // no UDP and no IPX: networking is off and the socket closed
    Cvar_Set("net_noudp", "1");
    Cvar_Set("net_noipx", "1");
    NET_Config(true);
    EXPECT_EQ("", capture.Take());
    SOCKET probe = OpenUdp(port);  // the port is free again
    EXPECT_NE(INVALID_SOCKET, probe);
    closesocket(probe);
    SOCKET peer = OpenUdp();
    Sys_SendPacket(4, "gone", Adr(1, BoundPort(peer)));  // no socket: nothing, silently
    EXPECT_EQ("<nothing>", RecvWithin(peer, 200));
    closesocket(peer);

    Cvar_Set("net_noudp", "0");
    NET_Config(true);
    EXPECT_NE(std::string::npos, capture.Take().find("Opening IP socket"));
}

// == addresses

TEST_F(NetTest, AddressTexts) {
    NET_Init();
    // NET_Init has already asked for names of its own; without this the exact list below would not
    // match.
    resolverAsked.clear();
    struct {
        const char *text;
        bool ok;
        int type;
        const char *asString;
    } cases[] = {
        {"127.0.0.1:5000", true, NA_IP, "127.0.0.1:5000"},
        {"localhost", true, NA_LOOPBACK, "loopback"},
        {"localhost:27961", true, NA_IP, "127.0.0.1:27961"},
        {"0a0b0c0d.010203040506:9", true, NA_IPX, "0a0b0c0d.010203040506:9"},
        {"1.2.3.4.5", false, NA_BAD, NULL},        // not a broadcast: a failed look-up
        {"255.255.255.255", false, NA_BAD, NULL},  // the broadcast address is no host
        {"no-such-host", false, NA_BAD, NULL},
    };
    for (const auto &c : cases) {
        netadr_t a;
        EXPECT_EQ(c.ok, NET_StringToAdr(c.text, &a)) << c.text;
        EXPECT_EQ(c.type, a.type) << c.text;
        if (c.ok) {
            EXPECT_STREQ(c.asString, NET_AdrToString(a)) << c.text;
        }
    }
    // Two texts name localhost but only one query is made, since the bare name becomes the
    // loopback type and only the form with a port needs an address. Plain dotted texts, the IPX
    // text and the broadcast address cause no query at all.
    EXPECT_EQ(std::vector<std::string>({"localhost", "1.2.3.4.5", "no-such-host"}), resolverAsked);

    // a malformed dotted text is no broadcast address
    netadr_t a;
    EXPECT_FALSE(Sys_StringToAdr("1.2.3.4.5", &a));
    EXPECT_TRUE(Sys_StringToAdr("127.0.0.1", &a));

    // a 21-character text with the dot elsewhere is a host name
    EXPECT_FALSE(Sys_StringToAdr("0a0b0c0d0.10203040506", &a));
    // An IPX text has 8 hex digits, a dot and 12 more. Here the dot comes after 9, so the length
    // fits but the form doesn't, and the text reaches the resolver.
    EXPECT_EQ("0a0b0c0d0.10203040506", resolverAsked.back());
}

TEST_F(NetTest, LocalNetworkRules) {
    const byte kept[3][4] = {{172, 31, 0, 5}, {192, 168, 1, 2}, {10, 1, 1, 1}};
    // Fills the engine's table directly, one address from each private range, so the result
    // doesn't depend on the machine. NET_Init isn't called in this test and can't overwrite it.
    memcpy(localAddresses, kept, sizeof(kept));
    numLocalAddresses = 3;
    struct {
        int a, b, c, d;
        bool lan;
    } cases[] = {
        {172, 20, 1, 1, true},  // both in 172.16-31
        {172, 32, 1, 1, false},
        {192, 168, 7, 7, true},
        {10, 9, 9, 9, true},
        {11, 0, 0, 1, false},
        {127, 0, 0, 1, true},
        {128, 1, 0, 1, false},
        {193, 168, 1, 9, false},
    };
    for (const auto &c : cases) {
        netadr_t adr = Adr(0, 27960);
        adr.ip[0] = (byte)c.a;
        adr.ip[1] = (byte)c.b;
        adr.ip[2] = (byte)c.c;
        adr.ip[3] = (byte)c.d;
        EXPECT_EQ(c.lan, Sys_AddressIsLAN(adr)) << c.a << "." << c.b << "." << c.c << "." << c.d;
    }
    netadr_t other = Adr(1, 0);
    other.type = NA_BROADCAST;
    EXPECT_FALSE(Sys_AddressIsLAN(other));
    other.type = NA_LOOPBACK;
    EXPECT_TRUE(Sys_AddressIsLAN(other));
    other.type = NA_IPX;
    EXPECT_TRUE(Sys_AddressIsLAN(other));

    numLocalAddresses = 0;
    EXPECT_FALSE(Sys_AddressIsLAN(Adr(2, 0)));
    EXPECT_TRUE(Sys_AddressIsLAN(Adr(1, 0)));
}

TEST_F(NetTest, WinsockErrorNames) {
    struct {
        int code;
        const char *name;
    } cases[] = {{0, "NO ERROR"},
                 {WSAEADDRINUSE, "WSAEADDRINUSE"},
                 {WSAECONNABORTED, "WSAECONNABORTED"},
                 {WSANO_DATA, "WSANO_DATA"},
                 {12345, "NO ERROR"}};
    for (const auto &c : cases) {
        // The function takes no argument and names the thread's last Winsock error. A code it
        // doesn't know, such as 12345, gives the same text as 0.
        WSASetLastError(c.code);
        EXPECT_STREQ(c.name, NET_WinsockErrorName());
    }
}

// == the SOCKS5 relay

// One exchange of the negotiation: the bytes the relay must receive, then its reply.
struct socksStep_t {
    // Its length decides how many bytes the relay reads for the step. The relay doesn't compare
    // the content; it replies anyway, and the test compares afterwards through Received().
    std::string expect;
    std::string reply;  // "" sends nothing: the engine must give up on its own
};

// A SOCKS server on 127.0.0.1 that follows a script, keeps what it received, and holds the
// connection open until it is destroyed.
class TestSocksServer {
public:
    explicit TestSocksServer(std::vector<socksStep_t> steps) : steps_(std::move(steps)) {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        struct sockaddr_in a = Loopback(0);
        bind(listener_, (struct sockaddr *)&a, sizeof(a));
        listen(listener_, 1);
        port_ = BoundPort(listener_);
        // Started last, in the body: Run reads stop_ and finished_, which are declared after
        // thread_ and would not be set up yet in the initialiser list. The socket already listens,
        // so the engine can connect before the thread reaches accept.
        thread_ = std::thread([this] { Run(); });
    }
    ~TestSocksServer() {
        // The flag has to come before the join, as Run loops until it is set. The listener is
        // closed only after the join because Run may still be waiting on it.
        stop_ = true;
        thread_.join();
        closesocket(listener_);
    }
    int Port() const { return port_; }
    // What arrived for each step, read after the engine is done.
    const std::vector<std::string> &Received() {
        // Waits up to three seconds. finished_ is set after the last change to received_, so once
        // it is true the vector can be read without a lock.
        for (int i = 0; i < 300 && !finished_; i++) Sleep(10);
        return received_;
    }

private:
    bool ReadExactly(SOCKET s, size_t n, std::string *out) {
        char buf[1024];
        // Waits in slices of 50 ms so that stop_ is noticed. It never asks for more than is still
        // missing, which leaves surplus bytes for the next step or for the check for extra data.
        while (out->size() < n && !stop_) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s, &set);
            struct timeval tv = {0, 50000};
            if (select(0, &set, NULL, NULL, &tv) <= 0) continue;
            int got = recv(s, buf, (int)std::min(sizeof(buf), n - out->size()), 0);
            if (got <= 0) return false;
            out->append(buf, got);
        }
        return out->size() == n;
    }
    void Run() {
        SOCKET s = INVALID_SOCKET;
        while (!stop_ && s == INVALID_SOCKET) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(listener_, &set);
            struct timeval tv = {0, 50000};
            if (select(0, &set, NULL, NULL, &tv) > 0) s = accept(listener_, NULL, NULL);
        }
        for (const socksStep_t &step : steps_) {
            std::string got;
            bool whole = ReadExactly(s, step.expect.size(), &got);
            // Recorded even when incomplete, so a failed comparison shows what did arrive.
            received_.push_back(got);
            if (!whole || step.reply.empty()) break;
            send(s, step.reply.data(), (int)step.reply.size(), 0);
        }
        // anything more the engine sends would be a fault of the script's test
        std::string extra;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        struct timeval tv = {0, 100000};
        // The socket also becomes readable when the engine closes it; recv then returns 0 and
        // nothing is recorded. Real data becomes an "extra:" entry, which makes the list differ
        // from the script.
        if (s != INVALID_SOCKET && select(0, &set, NULL, NULL, &tv) > 0) {
            char buf[600];
            int got = recv(s, buf, sizeof(buf), 0);
            if (got > 0) received_.push_back("extra:" + std::string(buf, got));
        }
        // Set before the hold below, or Received() would wait in vain. The connection stays open
        // because a SOCKS5 association ends with its TCP connection.
        finished_ = true;
        while (!stop_) Sleep(10);
        if (s != INVALID_SOCKET) closesocket(s);
    }

    std::vector<socksStep_t> steps_;
    std::vector<std::string> received_;
    SOCKET listener_;
    int port_;
    std::thread thread_;
    std::atomic<bool> stop_{false}, finished_{false};
};

static std::string B(std::initializer_list<int> bytes) {
    std::string s;
    // Added one at a time because the messages contain zero bytes, which would end a C string
    // literal early.
    for (int b : bytes) s += (char)b;
    return s;
}

static std::string PortBytes(int port) { return B({(port >> 8) & 0xff, port & 0xff}); }

class NetSocksTest : public NetTest {
protected:
    SOCKET relay = INVALID_SOCKET;  // the relay's datagram port
    int relayPort = 0;

    void SetUp() override {
        // The base comes first, since it starts Winsock and picks the engine's port, which
        // Associate() puts into its bytes.
        NetTest::SetUp();
        relay = OpenUdp();
        relayPort = BoundPort(relay);
    }
    void TearDown() override {
        NetTest::TearDown();
        closesocket(relay);
    }
    std::string Associate() { return B({5, 3, 0, 1, 0, 0, 0, 0}) + PortBytes(port); }
    // The success reply in the same layout: status 0, then the address and port to which wrapped
    // datagrams must go.
    std::string RelayIs() { return B({5, 0, 0, 1, 127, 0, 0, 1}) + PortBytes(relayPort); }

    // Negotiates against the script with the given credentials; what the engine printed.
    std::string Negotiate(TestSocksServer &server, const char *user, const char *pass) {
        Cvar_Set("net_socksEnabled", "1");
        Cvar_Set("net_socksServer", "127.0.0.1");
        Cvar_Set("net_socksPort", va("%i", server.Port()));
        Cvar_Set("net_socksUsername", user);
        Cvar_Set("net_socksPassword", pass);
        Win_PrintCapture capture;
        NET_Init();
        std::string out = capture.Take();
        const std::string opening = "Opening connection to SOCKS server.\n";
        size_t from = out.find(opening);
        EXPECT_NE(std::string::npos, from) << out;
        if (from == std::string::npos) return out;
        from += opening.size();
        // Keeps only what was printed between the opening line and the host name, so a silent
        // success gives "". When "Hostname:" is missing, the count becomes huge and substr takes
        // the rest of the text.
        return out.substr(from, out.find("Hostname:") - from);
    }
};

TEST_F(NetSocksTest, NoAuthenticationAndDatagramsBothWays) {
    TestSocksServer server({{B({5, 1, 0}), B({5, 0})}, {Associate(), RelayIs()}});
    EXPECT_EQ("", Negotiate(server, "", ""));
    EXPECT_EQ(std::vector<std::string>({B({5, 1, 0}), Associate()}), server.Received());
    ASSERT_TRUE(relayActive);

    // out: the destination in the header, sent to the relay
    Sys_SendPacket(4, "ping", Adr(5, 27960));
    EXPECT_EQ(B({0, 0, 0, 1, 127, 0, 0, 5, 0x6d, 0x38}) + "ping", RecvWithin(relay, 2000));

    // in: the sender comes from the header, the payload starts behind it
    struct sockaddr_in engine = Loopback(port);
    std::string wrapped = B({0, 0, 0, 1, 127, 0, 0, 9, 0x12, 0x34}) + "pong";
    sendto(relay, wrapped.data(), (int)wrapped.size(), 0, (struct sockaddr *)&engine, sizeof(engine));
    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    netadr_t from;
    ASSERT_TRUE(Get(&from, &msg));
    EXPECT_TRUE(NET_CompareAdr(Adr(9, 0x1234), from));
    EXPECT_EQ(RELAY_HEADER_SIZE, msg.readcount);
    EXPECT_EQ("pong", std::string((const char *)data + msg.readcount, msg.cursize - msg.readcount));

    // a bad or short header from the relay is dropped silently
    Win_PrintCapture capture;
    // In turn: fragment number 1, an address type other than IPv4, and 7 bytes where the header
    // needs 10.
    for (const std::string &bad : {B({0, 0, 1, 1, 127, 0, 0, 9, 0, 1}) + "x", B({0, 0, 0, 2, 127, 0, 0, 9, 0, 1}),
                                   B({0, 0, 0, 1, 127, 0, 0})}) {
        sendto(relay, bad.data(), (int)bad.size(), 0, (struct sockaddr *)&engine, sizeof(engine));
    }
    Sleep(100);
    // More polls than datagrams, so each of the three is looked at even if one call takes only one
    // of them.
    for (int i = 0; i < 5; i++) EXPECT_FALSE(NET_GetPacket(&from, &msg));
    EXPECT_EQ("", capture.Take());

    // what doesn't fit the relay buffer behind its header is not sent
    std::string big(RELAY_BUFFER_SIZE - RELAY_HEADER_SIZE + 1, 'x');
    // One byte too long. After pop_back the header and payload fill the buffer exactly and the
    // datagram goes out, which pins the limit from both sides.
    Sys_SendPacket((int)big.size(), big.data(), Adr(5, 27960));
    EXPECT_NE(std::string::npos, capture.Take().find("don't fit the SOCKS relay"));
    EXPECT_EQ("<nothing>", RecvWithin(relay, 200));
    big.pop_back();
    Sys_SendPacket((int)big.size(), big.data(), Adr(5, 27960));
    EXPECT_EQ(RELAY_BUFFER_SIZE, (int)RecvWithin(relay, 2000).size());

    // closing the sockets ends the relay; a restart without SOCKS sends directly
    Cvar_Set("net_socksEnabled", "0");
    NET_Config(true);
    EXPECT_FALSE(relayActive);
    SOCKET peer = OpenUdp();
    Sys_SendPacket(6, "direct", Adr(1, BoundPort(peer)));
    EXPECT_EQ("direct", RecvWithin(peer, 2000));
    closesocket(peer);
}

TEST_F(NetSocksTest, UserAndPassword) {
    TestSocksServer server({{B({5, 2, 0, 2}), B({5, 2})},
                            {B({1, 6}) + "player" + B({6}) + "s3cret", B({1, 0})},
                            {Associate(), RelayIs()}});
    std::string out = Negotiate(server, "player", "s3cret");
    EXPECT_EQ("", out);
    EXPECT_EQ(3u, server.Received().size());
    EXPECT_TRUE(relayActive);
}

// The greeting and user/password bytes for the credential combinations, and every refusal.
TEST_F(NetSocksTest, NegotiationOutcomes) {
    // The user/password message has its own version, 1, followed by each text with a length byte
    // in front.
    const std::string userpass = B({1, 1}) + "u" + B({1}) + "p";
    struct {
        const char *name, *user, *pass;
        std::vector<socksStep_t> steps;
        const char *printed;
        bool active;
    } cases[] = {
        {"server asks for a password nobody set", "", "",
         {{B({5, 1, 0}), B({5, 2})}, {B({1, 0, 0}), B({1, 0})}, {Associate(), RelayIs()}}, "", true},
        {"a password alone counts", "", "pw",
         {{B({5, 2, 0, 2}), B({5, 2})}, {B({1, 0, 2}) + "pw", B({1, 0})}, {Associate(), RelayIs()}}, "", true},
        {"credentials offered, none wanted", "u", "p",
         {{B({5, 2, 0, 2}), B({5, 0})}, {Associate(), RelayIs()}}, "", true},
        {"no acceptable method", "", "", {{B({5, 1, 0}), B({5, 255})}}, "NET_OpenSocks: request denied\n", false},
        {"greeting reply of 3 bytes", "", "", {{B({5, 1, 0}), B({5, 0, 0})}}, "NET_OpenSocks: bad response\n", false},
        {"greeting reply of 1 byte", "", "", {{B({5, 1, 0}), B({5})}}, "NET_OpenSocks: bad response\n", false},
        {"greeting reply of another version", "", "", {{B({5, 1, 0}), B({4, 0})}}, "NET_OpenSocks: bad response\n",
         false},
        {"wrong password", "u", "p", {{B({5, 2, 0, 2}), B({5, 2})}, {userpass, B({1, 1})}},
         "NET_OpenSocks: authentication failed\n", false},
        {"bad authentication reply", "u", "p", {{B({5, 2, 0, 2}), B({5, 2})}, {userpass, B({5, 0})}},
         "NET_OpenSocks: bad response\n", false},
        {"association refused", "", "", {{B({5, 1, 0}), B({5, 0})}, {Associate(), B({5, 2, 0, 1, 0, 0, 0, 0, 0, 0})}},
         "NET_OpenSocks: request denied: 2\n", false},
        {"relay named by domain", "", "",
         {{B({5, 1, 0}), B({5, 0})}, {Associate(), B({5, 0, 0, 3, 9}) + "relay.lan" + B({0, 1})}},
         "NET_OpenSocks: relay address is not IPV4: 3\n", false},
        {"association reply without the address", "", "",
         {{B({5, 1, 0}), B({5, 0})}, {Associate(), B({5, 0, 0, 1, 127, 0})}}, "NET_OpenSocks: bad response\n", false},
        {"association reply of 2 bytes", "", "", {{B({5, 1, 0}), B({5, 0})}, {Associate(), B({5, 0})}},
         "NET_OpenSocks: bad response\n", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected;
        for (const socksStep_t &s : c.steps) expected.push_back(s.expect);
        {
            // Each case gets its own server, destroyed at the end of the block, so its thread has
            // ended before the next script starts.
            TestSocksServer server(c.steps);
            EXPECT_EQ(c.printed, Negotiate(server, c.user, c.pass));
            EXPECT_EQ(expected, server.Received());
            EXPECT_EQ(c.active, relayActive);
        }
        // Closes the sockets and ends the relay, so the next case negotiates from the start
        // instead of finding the engine already set up.
        NET_Shutdown();
    }
}

TEST_F(NetSocksTest, LongCredentialsAreRefused) {
    std::string longName(300, 'n');
    TestSocksServer server({{B({5, 2, 0, 2}), B({5, 2})}});
    EXPECT_EQ("NET_OpenSocks: user name or password longer than 255 characters\n",
              Negotiate(server, longName.c_str(), "p"));
    // The greeting is still sent, as the length only matters once the server picks the password
    // method. A length is a single byte, so 300 can't be expressed.
    EXPECT_EQ(std::vector<std::string>({B({5, 2, 0, 2})}), server.Received());  // nothing cut sent
    EXPECT_FALSE(relayActive);

    // 255 is the longest that fits
    NET_Shutdown();
    std::string longest(255, 'n'), pass(255, 'p');
    TestSocksServer again({{B({5, 2, 0, 2}), B({5, 2})},
                           {B({1, 255}) + longest + B({255}) + pass, B({1, 0})},
                           {Associate(), RelayIs()}});
    EXPECT_EQ("", Negotiate(again, longest.c_str(), pass.c_str()));
    EXPECT_TRUE(relayActive);
}

TEST_F(NetSocksTest, SilentServerTimesOut) {
    net_socksTimeout = 500;
    // The empty reply makes the relay read the greeting and then keep the connection open, so the
    // engine meets silence and not a closed connection.
    TestSocksServer server({{B({5, 1, 0}), ""}});
    DWORD start = GetTickCount();
    EXPECT_EQ("NET_OpenSocks: recv: WSAETIMEDOUT\n", Negotiate(server, "", ""));
    DWORD took = GetTickCount() - start;
    // The lower bound is below 500 to allow for the coarse tick count. The upper one is below the
    // usual 10000, so a time-out that ignored the setting would fail.
    EXPECT_GE(took, 400u);
    EXPECT_LT(took, 5000u);
    EXPECT_FALSE(relayActive);
}

TEST_F(NetSocksTest, UnreachableServerAndSecretPassword) {
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);  // a TCP port nobody listens on
    struct sockaddr_in a = Loopback(0);
    bind(probe, (struct sockaddr *)&a, sizeof(a));
    int closedPort = BoundPort(probe);
    // Binding and closing yields a port number that was free a moment ago; with no listener there,
    // the connection is refused at once.
    closesocket(probe);

    Cvar_Set("net_socksEnabled", "1");
    Cvar_Set("net_socksServer", "127.0.0.1");
    Cvar_Set("net_socksPort", va("%i", closedPort));
    Cvar_Set("net_socksPassword", "hunter2-secret");
    Win_PrintCapture capture;
    NET_Init();
    std::string out = capture.Take();
    EXPECT_NE(std::string::npos, out.find("NET_OpenSocks: connect: WSAECONNREFUSED\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("hunter2"));
    EXPECT_FALSE(relayActive);

    // TestResolve doesn't know this name, so the look-up fails before any connection is tried. The
    // password is still set, and this error path must not print it either.
    Cvar_Set("net_socksServer", "socks.invalid");
    NET_Config(true);
    out = capture.Take();
    EXPECT_NE(std::string::npos, out.find("WARNING: NET_OpenSocks: gethostbyname: WSAHOST_NOT_FOUND\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("hunter2"));
}
