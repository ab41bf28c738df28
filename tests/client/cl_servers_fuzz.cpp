// Fuzz target for the server browser's readers of what masters and servers send: the master's
// "getserversResponse" list, "infoResponse" and "statusResponse" must stay inside the packet and
// the lists for any packet, and what they stored must be safe for the menu's operations.
// Input: packets, each a kind byte (0 list, 1 info, 2 status), a 2-byte little-endian length and
// that many bytes that follow the kind's command word, all delivered after the browser asked the
// master, a server's info and its status. With VRELL3_WRITE_SEEDS set to a folder the program
// writes seed inputs there and exits.
#include "client/client.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_net.h"
#include "tests/support/sys_stub.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

static void Fuzz_Init(void) {
    static bool done;
    if (done) return;
    done = true;
    Test_StartFileSystem("cl_servers_fuzz");
    CL_Init();
    Cvar_Set("cl_running", "0");
    Sys_NetStubAddHost("master.vrell3.net", 127, 0, 0, 1);
}

static netadr_t Fuzz_Adr(int port) {
    netadr_t a;
    memset(&a, 0, sizeof(a));
    a.type = NA_IP;
    a.ip[0] = 127, a.ip[3] = 1;
    a.port = NET_PortFromHost(port);
    return a;
}

static const char *const fuzzWords[3] = {"getserversResponse", "infoResponse\n", "statusResponse\n"};

static void Fuzz_WriteSeeds(const char *dir) {
    std::string list;
    for (int i = 0; i < 5; i++) list += std::string("\\\x0a\x00\x00", 4) + (char)i + std::string("\x6d\x38", 2);
    list += "\\EOT";
    const std::string info = "\\protocol\\68\\hostname\\box\\mapname\\varooms\\clients\\2\\sv_maxclients\\8";
    const std::string status = "\\sv_hostname\\box\n3 40 \"one\"\n1 2 two\n";
    std::vector<std::pair<int, std::string>> seeds[] = {
        {{0, list}}, {{1, info}}, {{2, status}}, {{0, list}, {1, info + std::string("\0hello", 6)}, {2, status}}};
    std::vector<std::string> files;
    for (const auto &seed : seeds) {
        std::string bytes;
        for (const auto &p : seed) {
            bytes += (char)p.first;
            bytes += (char)(p.second.size() & 255);
            bytes += (char)(p.second.size() >> 8);
            bytes += p.second;
        }
        files.push_back(bytes);
    }
    Test_WriteSeeds(dir, files);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Test_WriteSeedsIfAsked(Fuzz_WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Init();
    com_errorActive = false;
    LAN_LoadCachedServers();  // no cache file: every list empty
    Cmd_ExecuteString("globalservers 0 68");
    Cmd_ExecuteString("ping 127.0.0.1:27960");
    Cmd_ExecuteString("serverstatus 127.0.0.1:27960");
    static byte buffer[MAX_MSGLEN_RECEIVE];
    while (size >= 3) {
        int kind = data[0] % 3;
        size_t len = data[1] | data[2] << 8;
        data += 3;
        size -= 3;
        if (len > size) len = size;
        std::string packet = std::string("\xff\xff\xff\xff", 4) + fuzzWords[kind];
        packet.append((const char *)data, len);
        if (packet.size() > sizeof(buffer)) packet.resize(sizeof(buffer));
        data += len;
        size -= len;
        memcpy(buffer, packet.data(), packet.size());
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        msg.cursize = (int)packet.size();
        CL_PacketEvent(Fuzz_Adr(kind == 0 ? 27950 : 27960), &msg);
    }
    // the menu's view of what arrived
    static char text[BIG_INFO_STRING];
    for (int n = 0; n < LAN_GetServerCount(AS_GLOBAL) && n < 300; n++) {
        LAN_GetServerInfo(AS_GLOBAL, n, text, sizeof(text));
        LAN_CompareServers(AS_GLOBAL, SORT_HOST, 0, n, n + 1);
    }
    LAN_MarkServerVisible(AS_GLOBAL, -1, true);
    LAN_UpdateVisiblePings(AS_GLOBAL);
    int ping;
    for (int n = 0; n < 32; n++) {
        LAN_GetPing(n, text, sizeof(text), &ping);
        LAN_GetPingInfo(n, text, sizeof(text));
        LAN_ClearPing(n);
    }
    LAN_GetServerStatus("127.0.0.1:27960", text, sizeof(text));
    Sys_NetStubTakePackets();
    return 0;
}
