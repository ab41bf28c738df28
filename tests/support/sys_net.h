// Test-only stand-in for the platform's sockets: every datagram given to Sys_SendPacket is kept
// for the test to deliver, drop, reorder or duplicate, and host texts resolve from dotted
// addresses, the IPX text form and names the test registers.
#pragma once

#include "../../common/common.h"

#include <string>
#include <vector>

struct sysNetPacket_t {
    netadr_t to;
    std::string data;
};

// The datagrams sent since the last call, oldest first. Past SYS_NET_MAX_PACKETS untaken datagrams
// the oldest half is dropped, as a program that never takes them (a fuzz target) would otherwise grow.
#define SYS_NET_MAX_PACKETS 4096
std::vector<sysNetPacket_t> Sys_NetStubTakePackets(void);

// From now on Sys_StringToAdr resolves name to the IPv4 address a.b.c.d; "localhost" is 127.0.0.1.
void Sys_NetStubAddHost(const char *name, int a, int b, int c, int d);
