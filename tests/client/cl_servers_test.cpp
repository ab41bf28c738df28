// The server browser on the socket stand-in: a fake master on 127.0.0.1 answering "globalservers"
// (300 entries of which a packet keeps 256, the global list full at 4096 with the rest kept aside
// for servers that never answer), fake servers answering "getinfo" after set delays while the
// menu's operations drive the pings to their results, the local network's scan, status queries
// and their printout, favourites, sorting, and "servercache.dat" read back byte for byte, with
// counts out of range clamped. Replies from addresses nobody asked change nothing.
#include "tests/client/cl_fixture.h"

class ClServersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CLT_Boot("cl_servers");
        Sys_NetStubAddHost("master.vrell3.net", 127, 0, 0, 1);
    }
    void SetUp() override {
        CL_Disconnect(false);
        Cvar_Set("cl_maxPing", "800");
        // every list empty, every ping slot free
        Test_WriteFile(CachePath(), "");
        LAN_LoadCachedServers();
        Cmd_ExecuteString("localservers");
        LAN_MarkServerVisible(AS_LOCAL, -1, false);
        for (int i = 0; i < 32; i++) LAN_ClearPing(i);
        Sys_NetStubTakePackets();
        Sys_StubTakeOutput();
    }

    static std::string CachePath() { return std::string(Cvar_VariableString("fs_homepath")) + "/servercache.dat"; }

    static void Deliver(netadr_t from, const std::string &packet) { CLT_Deliver(from, packet); }
    static void SendOOB(netadr_t from, const std::string &text) { CLT_Deliver(from, std::string("\xff\xff\xff\xff", 4) + text); }

    // A master's answer: each server as a backslash, 4 address bytes and a big-endian port.
    static std::string MasterList(int first, int count, bool eot = true) {
        std::string s = std::string("\xff\xff\xff\xff", 4) + "getserversResponse";
        for (int i = first; i < first + count; i++) {
            s += '\\';
            s += (char)10, s += (char)(i >> 8), s += (char)i, s += (char)1;
            s += (char)(27960 >> 8), s += (char)(27960 & 255);
        }
        if (eot) s += "\\EOT";
        return s;
    }
    static std::string Info(const char *host, int protocol = 68) {
        return va("infoResponse\n\\protocol\\%d\\hostname\\%s\\mapname\\varooms\\clients\\3\\sv_maxclients\\8\\game\\"
                  "basev3\\gametype\\4\\minping\\10\\maxping\\300\\punkbuster\\1",
                  protocol, host);
    }
    // The out-of-band texts sent, with where they went.
    static std::vector<std::pair<std::string, std::string>> Sent(void) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const sysNetPacket_t &p : Sys_NetStubTakePackets()) {
            if (p.data.size() < 4 || p.data.compare(0, 4, "\xff\xff\xff\xff") != 0) continue;
            out.push_back({NET_AdrToString(p.to), p.data.substr(4)});
        }
        return out;
    }
};

TEST_F(ClServersTest, MasterListsKeep256APacketAndTheRestAside) {
    EXPECT_EQ(0, LAN_GetServerCount(AS_GLOBAL));
    Cmd_ExecuteString("globalservers 0 68 full empty");
    EXPECT_EQ(-1, LAN_GetServerCount(AS_GLOBAL));  // asked, not answered
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("127.0.0.1:27950", sent[0].first);
    EXPECT_EQ("getservers 68 full empty", sent[0].second);

    Deliver(CLT_ServerAdr(9, 27950), MasterList(0, 300));  // not the master asked
    EXPECT_EQ(-1, LAN_GetServerCount(AS_GLOBAL));
    Sys_StubTakeOutput();
    Deliver(CLT_ServerAdr(1, 27950), MasterList(0, 300));
    EXPECT_EQ(256, LAN_GetServerCount(AS_GLOBAL));
    std::string out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find("CL_ServersResponsePacket\n"));
    EXPECT_NE(std::string::npos, out.find("256 servers parsed (total 256)\n")) << out;
    char adr[64];
    LAN_GetServerAddressString(AS_GLOBAL, 255, adr, sizeof(adr));
    EXPECT_STREQ("10.0.255.1:27960", adr);
    EXPECT_EQ(-1, LAN_GetServerPing(AS_GLOBAL, 0));

    // a separator out of place ends the packet; what came before it counts
    std::string broken = MasterList(1000, 4, false);
    broken[4 + 18 + 7 * 3] = 'x';
    Deliver(CLT_ServerAdr(1, 27950), broken);
    EXPECT_EQ(258, LAN_GetServerCount(AS_GLOBAL));

    // a full list of 4096: the rest goes aside and refills entries that never answer
    for (int first = 2000; LAN_GetServerCount(AS_GLOBAL) < 4096; first += 256) {
        Deliver(CLT_ServerAdr(1, 27950), MasterList(first, 256));
    }
    Sys_StubTakeOutput();
    Deliver(CLT_ServerAdr(1, 27950), MasterList(9000, 5));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("5 servers parsed (total 4103)"));
    EXPECT_EQ(4096, LAN_GetServerCount(AS_GLOBAL));

    LAN_MarkServerVisible(AS_GLOBAL, -1, false);
    LAN_MarkServerVisible(AS_GLOBAL, 7, true);
    Sys_NetStubTakePackets();
    EXPECT_EQ(1, LAN_UpdateVisiblePings(AS_GLOBAL));
    LAN_GetServerAddressString(AS_GLOBAL, 7, adr, sizeof(adr));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(adr, sent[0].first);
    EXPECT_EQ("getinfo xxx", sent[0].second);
    cls.realtime += 900;  // past cl_maxPing: no answer
    EXPECT_EQ(1, LAN_UpdateVisiblePings(AS_GLOBAL));
    EXPECT_EQ(0, LAN_GetServerPing(AS_GLOBAL, 7));
    EXPECT_EQ(0, LAN_GetPingQueueCount());
    LAN_UpdateVisiblePings(AS_GLOBAL);
    LAN_GetServerAddressString(AS_GLOBAL, 7, adr, sizeof(adr));
    EXPECT_STREQ("10.35.44.1:27960", adr);  // the last one put aside (9004)
    EXPECT_EQ(1, LAN_ServerIsVisible(AS_GLOBAL, 7));
    EXPECT_EQ(-1, LAN_GetServerPing(AS_GLOBAL, 7));

    // the mplayer list has room for 128
    Cmd_ExecuteString("globalservers 1 68");
    EXPECT_EQ(-1, LAN_GetServerCount(AS_MPLAYER));
    Deliver(CLT_ServerAdr(1, 27950), MasterList(0, 200));
    EXPECT_EQ(128, LAN_GetServerCount(AS_MPLAYER));
    EXPECT_EQ(4096, LAN_GetServerCount(AS_GLOBAL));
    Sys_StubTakeOutput();
    Cmd_ExecuteString("globalservers 1");
    EXPECT_EQ("usage: globalservers <master# 0-1> <protocol> [keywords]\n", Sys_StubTakeOutput());
}

TEST_F(ClServersTest, PingsOfFavouritesComeBackWithTheirDelays) {
    EXPECT_EQ(1, LAN_AddServer(AS_FAVORITES, "first", "127.0.0.1:27960"));
    EXPECT_EQ(1, LAN_AddServer(AS_FAVORITES, "second", "127.0.0.2:27961"));
    EXPECT_EQ(1, LAN_AddServer(AS_FAVORITES, "silent", "127.0.0.3"));  // the server port
    EXPECT_EQ(0, LAN_AddServer(AS_FAVORITES, "again", "127.0.0.1:27960"));
    EXPECT_EQ(3, LAN_GetServerCount(AS_FAVORITES));
    EXPECT_EQ(1, LAN_ServerIsVisible(AS_FAVORITES, 2));  // visible at once

    int t0 = cls.realtime;
    EXPECT_EQ(1, LAN_UpdateVisiblePings(AS_FAVORITES));
    auto sent = Sent();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ("127.0.0.3:27960", sent[2].first);
    EXPECT_EQ(3, LAN_GetPingQueueCount());
    EXPECT_EQ(1, LAN_UpdateVisiblePings(AS_FAVORITES));  // nothing asked twice
    EXPECT_EQ(0u, Sent().size());

    cls.realtime = t0 + 40;
    SendOOB(CLT_ServerAdr(1, 27960), Info("first", 67));  // another protocol changes nothing
    SendOOB(CLT_ServerAdr(4, 27960), Info("stranger"));   // nobody asked it
    SendOOB(CLT_ServerAdr(1, 27960), Info("first"));
    cls.realtime = t0 + 120;
    SendOOB(CLT_ServerAdr(2, 27961), Info("second"));
    EXPECT_EQ(0, LAN_GetServerCount(AS_LOCAL));

    // the queue as the menu reads it
    char adr[64], info[MAX_INFO_STRING];
    int ping = -5, answered = 0;
    for (int n = 0; n < 32; n++) {
        LAN_GetPing(n, adr, sizeof(adr), &ping);
        if (!strcmp(adr, "127.0.0.1:27960")) {
            EXPECT_EQ(41, ping);  // the stored time adds 1
            LAN_GetPingInfo(n, info, sizeof(info));
            EXPECT_STREQ("1", Info_ValueForKey(info, "nettype"));
            answered++;
        } else if (!strcmp(adr, "127.0.0.2:27961")) {
            EXPECT_EQ(121, ping);
            answered++;
        } else if (!strcmp(adr, "127.0.0.3:27960")) {
            EXPECT_EQ(0, ping);  // still waiting
        }
    }
    EXPECT_EQ(2, answered);
    EXPECT_EQ(41, LAN_GetServerPing(AS_FAVORITES, 0));
    LAN_GetServerInfo(AS_FAVORITES, 1, info, sizeof(info));
    EXPECT_STREQ("second", Info_ValueForKey(info, "hostname"));
    EXPECT_STREQ("varooms", Info_ValueForKey(info, "mapname"));
    EXPECT_STREQ("121", Info_ValueForKey(info, "ping"));
    EXPECT_STREQ("8", Info_ValueForKey(info, "sv_maxclients"));
    EXPECT_STREQ("127.0.0.2:27961", Info_ValueForKey(info, "addr"));
    EXPECT_STREQ("1", Info_ValueForKey(info, "punkbuster"));
    EXPECT_EQ(0, strncmp(info, "\\punkbuster\\1\\addr\\", 19)) << info;  // each pair goes in front

    // the update frees the answered slots; the silent server runs out at cl_maxPing
    EXPECT_EQ(1, LAN_UpdateVisiblePings(AS_FAVORITES));
    EXPECT_EQ(1, LAN_GetPingQueueCount());
    cls.realtime = t0 + 800;
    EXPECT_EQ(1, LAN_UpdateVisiblePings(AS_FAVORITES));
    EXPECT_EQ(0, LAN_GetServerPing(AS_FAVORITES, 2));
    EXPECT_EQ(0, LAN_UpdateVisiblePings(AS_FAVORITES));  // nothing left to do

    EXPECT_EQ(-1, LAN_CompareServers(AS_FAVORITES, SORT_PING, 0, 2, 0));
    EXPECT_EQ(1, LAN_CompareServers(AS_FAVORITES, SORT_PING, 1, 2, 0));
    EXPECT_EQ(1, LAN_CompareServers(AS_FAVORITES, SORT_HOST, 0, 1, 0));  // "second" after "first"
    EXPECT_EQ(0, LAN_CompareServers(AS_FAVORITES, SORT_MAP, 0, 1, 0));
    EXPECT_EQ(0, LAN_CompareServers(AS_FAVORITES, SORT_PING, 0, 1, 4000));

    LAN_RemoveServer(AS_FAVORITES, "127.0.0.1:27960");
    EXPECT_EQ(2, LAN_GetServerCount(AS_FAVORITES));
    LAN_GetServerAddressString(AS_FAVORITES, 0, adr, sizeof(adr));
    EXPECT_STREQ("127.0.0.2:27961", adr);
    LAN_ResetPings(AS_FAVORITES);
    EXPECT_EQ(-1, LAN_GetServerPing(AS_FAVORITES, 0));

    // "ping" asks once, whatever the lists hold
    Cmd_ExecuteString("ping 127.0.0.2:27961");
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("getinfo xxx", sent[0].second);
    EXPECT_EQ(0, LAN_GetServerPing(AS_FAVORITES, 0));
    Sys_StubTakeOutput();
    Cmd_ExecuteString("ping");
    EXPECT_EQ("usage: ping [server]\n", Sys_StubTakeOutput());
}

TEST_F(ClServersTest, LocalScanTakesAnswersFromTheServerPorts) {
    Cmd_ExecuteString("localservers");
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Scanning for servers on the local network...\n"));
    int broadcasts = 0;
    for (const sysNetPacket_t &p : Sys_NetStubTakePackets()) {
        EXPECT_TRUE(p.to.type == NA_BROADCAST || p.to.type == NA_BROADCAST_IPX);
        EXPECT_EQ(std::string("\xff\xff\xff\xffgetinfo xxx"), p.data);
        int port = NET_PortToHost(p.to.port);
        EXPECT_TRUE(port >= 27960 && port <= 27963) << port;
        broadcasts++;
    }
    EXPECT_EQ(16, broadcasts);  // twice, four ports, IP and IPX

    SendOOB(CLT_ServerAdr(5, 27961), Info("near") + std::string("\0welcome", 8));
    SendOOB(CLT_ServerAdr(5, 27961), Info("near"));  // already there
    SendOOB(CLT_ServerAdr(6, 5000), Info("other"));  // not a server port that was asked
    EXPECT_EQ(1, LAN_GetServerCount(AS_LOCAL));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("127.0.0.5:27961: welcome\n"));
    EXPECT_EQ(-1, LAN_GetServerPing(AS_LOCAL, 0));
    LAN_MarkServerVisible(AS_LOCAL, 0, true);
    EXPECT_EQ(1, LAN_UpdateVisiblePings(AS_LOCAL));
    cls.realtime += 15;
    SendOOB(CLT_ServerAdr(5, 27961), Info("near"));
    LAN_UpdateVisiblePings(AS_LOCAL);
    EXPECT_EQ(16, LAN_GetServerPing(AS_LOCAL, 0));
    char info[MAX_INFO_STRING];
    LAN_GetServerInfo(AS_LOCAL, 0, info, sizeof(info));
    EXPECT_STREQ("near", Info_ValueForKey(info, "hostname"));
    EXPECT_STREQ("4", Info_ValueForKey(info, "gametype"));
}

TEST_F(ClServersTest, StatusQueriesPrintAndAnswerTheMenu) {
    const std::string status = "statusResponse\n\\sv_hostname\\box\\mapname\\varooms\n12 40 \"Player one\"\n3 999 bot\n";
    Cmd_ExecuteString("serverstatus");
    EXPECT_EQ("Not connected to a server.\nUsage: serverstatus [server]\n", Sys_StubTakeOutput());
    Cmd_ExecuteString("serverstatus 127.0.0.1:27960");
    auto sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("getstatus", sent[0].second);
    SendOOB(CLT_ServerAdr(2, 27960), status);  // not asked
    EXPECT_EQ(std::string::npos, Sys_StubTakeOutput().find("Server settings"));
    SendOOB(CLT_ServerAdr(1, 27960), status);
    std::string out = Sys_StubTakeOutput();
    EXPECT_EQ("Server settings:\n"
              "sv_hostname             box\n"
              "mapname                 varooms\n"
              "\nPlayers:\n"
              "num: score: ping: name:\n"
              "0    12     40    \"Player one\"\n"
              "1    3      999   bot\n",
              out.substr(out.find("Server settings:")));

    // the menu's way: asked, waiting, answered
    char text[BIG_INFO_STRING];
    EXPECT_EQ(0, LAN_GetServerStatus("127.0.0.7:27960", text, sizeof(text)));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("127.0.0.7:27960", sent[0].first);
    EXPECT_EQ(0, LAN_GetServerStatus("127.0.0.7:27960", text, sizeof(text)));
    EXPECT_EQ(0u, Sent().size());  // not again before cl_serverStatusResendTime
    SendOOB(CLT_ServerAdr(7, 27960), status);
    EXPECT_EQ(std::string::npos, Sys_StubTakeOutput().find("Server settings"));  // printing is the command's
    EXPECT_EQ(1, LAN_GetServerStatus("127.0.0.7:27960", text, sizeof(text)));
    EXPECT_STREQ("\\sv_hostname\\box\\mapname\\varooms\\\\12 40 \"Player one\"\\3 999 bot\\", text);
    char small[8];
    EXPECT_EQ(1, LAN_GetServerStatus("127.0.0.7:27960", small, sizeof(small)));
    EXPECT_STREQ("\\sv_hos", small);
    EXPECT_EQ(0, LAN_GetServerStatus("", NULL, 0));
}

// The cache file's layout, written out by the test from the format: the head, then 4096 global,
// 128 mplayer and 128 favourite entries of 152 bytes.
static uint32_t CacheU32(const std::string &f, size_t at) {
    return (uint32_t)(byte)f[at] | (uint32_t)(byte)f[at + 1] << 8 | (uint32_t)(byte)f[at + 2] << 16 |
           (uint32_t)(byte)f[at + 3] << 24;
}

// A cache entry of a bad address type is not asked, and the busy slots are not compared with it.
TEST_F(ClServersTest, ACachedEntryOfABadAddressTypeIsNotPinged) {
    LAN_AddServer(AS_FAVORITES, "good", "127.0.0.1:27960");
    LAN_AddServer(AS_FAVORITES, "bad", "127.0.0.2:27960");
    LAN_SaveServersToCache();
    std::string file = Test_ReadFile(CachePath());
    size_t bad = 16 + 622592 + 19456 + 152;  // favourite 1
    for (int k = 0; k < 4; k++) file[bad + k] = (char)(k ? 0 : 99);
    Test_WriteFile(CachePath(), file);
    LAN_LoadCachedServers();
    ASSERT_EQ(2, LAN_GetServerCount(AS_FAVORITES));
    Sys_StubTakeOutput();
    for (int round = 0; round < 2; round++) {
        LAN_UpdateVisiblePings(AS_FAVORITES);
        auto sent = Sent();
        ASSERT_EQ(round ? 0u : 1u, sent.size());
        if (!round) {
            EXPECT_EQ("127.0.0.1:27960", sent[0].first);
        }
    }
    EXPECT_EQ(1, LAN_GetPingQueueCount());
    std::string out = Sys_StubTakeOutput();
    EXPECT_EQ(std::string::npos, out.find("bad address type")) << out;
}

TEST_F(ClServersTest, CacheRoundTripsAndClampsItsCounts) {
    Cmd_ExecuteString("globalservers 0 68");
    Deliver(CLT_ServerAdr(1, 27950), MasterList(0, 10));
    LAN_AddServer(AS_FAVORITES, "fav", "127.0.0.9:27965");
    LAN_SaveServersToCache();
    std::string file = Test_ReadFile(CachePath());
    ASSERT_EQ(16u + 661504, file.size());
    EXPECT_EQ(10u, CacheU32(file, 0));
    EXPECT_EQ(0u, CacheU32(file, 4));
    EXPECT_EQ(1u, CacheU32(file, 8));
    EXPECT_EQ(661504u, CacheU32(file, 12));
    size_t e = 16 + 3 * 152;  // global entry 3: 10.0.3.1:27960
    EXPECT_EQ((uint32_t)NA_IP, CacheU32(file, e));
    EXPECT_EQ(std::string("\x0a\x00\x03\x01", 4), file.substr(e + 4, 4));
    EXPECT_EQ(std::string("\x6d\x38", 2), file.substr(e + 18, 2));  // the port in network order
    EXPECT_EQ(0xffffffffu, CacheU32(file, e + 140));                  // not pinged
    size_t fav = 16 + 622592 + 19456;
    EXPECT_EQ("fav", file.substr(fav + 20, 3));
    EXPECT_EQ(1u, CacheU32(file, fav + 144));  // visible

    // read back after the lists changed: exactly what was stored, the local list untouched
    Deliver(CLT_ServerAdr(1, 27950), MasterList(100, 5));
    LAN_LoadCachedServers();
    EXPECT_EQ(10, LAN_GetServerCount(AS_GLOBAL));
    EXPECT_EQ(1, LAN_GetServerCount(AS_FAVORITES));
    EXPECT_EQ(0, LAN_GetServerCount(AS_LOCAL));
    LAN_SaveServersToCache();
    EXPECT_TRUE(file == Test_ReadFile(CachePath())) << "the cache written again differs";

    // counts out of range are clamped; entries' texts are ended
    std::string bad = file;
    const uint32_t counts[3] = {5000, 200, 0x80000000u};
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 4; k++) bad[i * 4 + k] = (char)(counts[i] >> (8 * k));
    }
    for (int k = 0; k < 32; k++) bad[fav + 20 + k] = 'z';
    Test_WriteFile(CachePath(), bad);
    LAN_LoadCachedServers();
    EXPECT_EQ(4096, LAN_GetServerCount(AS_GLOBAL));
    EXPECT_EQ(128, LAN_GetServerCount(AS_MPLAYER));
    EXPECT_EQ(0, LAN_GetServerCount(AS_FAVORITES));
    char info[MAX_INFO_STRING];
    LAN_GetServerInfo(AS_FAVORITES, 0, info, sizeof(info));
    EXPECT_EQ(31u, strlen(Info_ValueForKey(info, "hostname")));

    // a wrong size check, or a short file, is ignored
    bad = file;
    bad[12] = 1;
    Test_WriteFile(CachePath(), bad);
    LAN_LoadCachedServers();
    EXPECT_EQ(0, LAN_GetServerCount(AS_GLOBAL));
    Test_WriteFile(CachePath(), file.substr(0, 5000));
    LAN_LoadCachedServers();
    EXPECT_EQ(0, LAN_GetServerCount(AS_GLOBAL));
    EXPECT_EQ(0, LAN_GetServerCount(AS_FAVORITES));
}
