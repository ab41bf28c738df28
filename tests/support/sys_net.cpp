// Test-only stand-in for the platform's socket services (Sys_SendPacket, Sys_StringToAdr,
// Sys_AddressIsLAN, NET_Sleep, NET_PrintLocalAddresses), portable so that the network tests of
// the common core run the same in the host and the Windows build.
#include "sys_net.h"

#include <map>
#include <stdlib.h>

// Replaces the sockets with two in-memory stores. Sent packets pile up in net_sent until
// Sys_NetStubTakePackets swaps the list out, and Sys_StringToAdr looks up registered names in
// net_hosts. Nothing here removes a registered name, so it lasts for the rest of the process.
static std::vector<sysNetPacket_t> net_sent;
static std::map<std::string, std::vector<int>> net_hosts;

std::vector<sysNetPacket_t> Sys_NetStubTakePackets(void) {
    std::vector<sysNetPacket_t> out;
    out.swap(net_sent);
    return out;
}

void Sys_NetStubAddHost(const char *name, int a, int b, int c, int d) { net_hosts[name] = {a, b, c, d}; }

void Sys_SendPacket(int length, const void *data, netadr_t to) {
    if (to.type != NA_IP && to.type != NA_BROADCAST && to.type != NA_IPX && to.type != NA_BROADCAST_IPX) {
        Sys_FatalError("Sys_SendPacket: bad address type");
    }
    if (net_sent.size() >= SYS_NET_MAX_PACKETS) {
        // With 4096 packets untaken the oldest 2048 go, and the new one makes 2049.
        net_sent.erase(net_sent.begin(), net_sent.begin() + SYS_NET_MAX_PACKETS / 2);
    }
    net_sent.push_back({to, std::string((const char *)data, length)});
}

// Four decimal numbers 0-255 with dots between them, nothing else.
static bool Sys_NetStubDotted(const char *s, byte ip[4]) {
    for (int i = 0; i < 4; i++) {
        if (*s < '0' || *s > '9') return false;
        char *end;
        long v = strtol(s, &end, 10);
        // The length test refuses padded numbers such as "0001". A number too large for long is
        // clamped by strtol and fails the range test.
        if (v > 255 || end - s > 3) return false;
        ip[i] = (byte)v;
        s = end;
        if (i < 3 && *s++ != '.') return false;
    }
    return *s == 0;
}

static int Sys_NetStubHex(const char *s) {
    char pair[3] = {s[0], s[1], 0};
    return (int)strtol(pair, NULL, 16);
}

bool Sys_StringToAdr(const char *s, netadr_t *a) {
    memset(a, 0, sizeof(*a));
    // Eight hex digits, a dot and twelve more make 21 characters; the first group fills ipx[0] to
    // ipx[3], the second ipx[4] to ipx[9].
    if (strlen(s) == 21 && s[8] == '.') {
        a->type = NA_IPX;
        for (int i = 0; i < 4; i++) a->ipx[i] = (byte)Sys_NetStubHex(s + i * 2);
        for (int i = 0; i < 6; i++) a->ipx[4 + i] = (byte)Sys_NetStubHex(s + 9 + i * 2);
        return true;
    }
    a->type = NA_IP;
    if (Sys_NetStubDotted(s, a->ip)) return true;
    if (!strcmp(s, "localhost")) {
        // The two middle bytes are already zero from the memset.
        a->ip[0] = 127;
        a->ip[3] = 1;
        return true;
    }
    auto it = net_hosts.find(s);
    if (it == net_hosts.end()) {
        a->type = NA_BAD;
        return false;
    }
    for (int i = 0; i < 4; i++) a->ip[i] = (byte)it->second[i];
    return true;
}

bool Sys_AddressIsLAN(netadr_t adr) {
    if (adr.type == NA_LOOPBACK || adr.type == NA_IPX) return true;
    return adr.type == NA_IP && adr.ip[0] == 127;
}

void NET_Sleep(int) {}

void NET_PrintLocalAddresses(void) {}
