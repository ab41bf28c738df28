// The server browser's lists: servers on the local network, from the two master lists and the
// favourites, with their details and pings from "infoResponse" replies to "getinfo" queries sent
// through a queue of 32 pings; a set of 16 "getstatus" queries for one server's full status; the
// lists kept across runs in "servercache.dat"; and the console commands "localservers",
// "globalservers", "ping" and "serverstatus". The menu module reaches all of this through the
// LAN_ operations.
//
// Master lists, replies and the cache file are outside input: a reply counts only from an address
// that was asked, the list parser stays inside the packet, and the cache's counts, texts and
// address types are made safe before use.
#include "client.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

// The master server that "globalservers" asks.
#define MASTER_SERVER_NAME "master.vrell3.net"
#define PORT_MASTER 27950

#define MAX_OTHER_SERVERS 128
#define MAX_GLOBAL_SERVERS 4096
// Bounds the address array that CL_ServersResponsePacket keeps on the stack. A packet with more
// entries is read only up to this many.
#define MAX_SERVERSPERPACKET 256
#define MAX_PINGREQUESTS 32
#define MAX_SERVERSTATUSREQUESTS 16
// The local scan broadcasts to the ports PORT_SERVER to PORT_SERVER + 3, and CL_AskedLocally
// accepts unknown senders from the same range, so one number has to serve both.
#define NUM_SERVER_PORTS 4
#define SERVER_CACHE_FILE "servercache.dat"

// One list entry; also the record of "servercache.dat".
typedef struct {
    netadr_t adr;
    char hostName[32];
    char mapName[32];
    char game[32];
    // Holds the sender's address type when a local server is first found, then the 0, 1 or 2 that
    // CL_ServerInfoPacket stores under "nettype" once its ping is answered.
    int32_t netType;
    int32_t gameType;
    int32_t clients;
    int32_t maxClients;
    int32_t minPing;
    int32_t maxPing;
    int32_t ping;  // -1 not pinged yet, 0 no answer within the limit
    int32_t visible;
    int32_t punkbuster;
} serverInfo_t;
// The three texts take 96 bytes and the nine int32_t fields 36, which leaves 20 for netadr_t. The
// lists are written to disk as raw memory, so a changed field changes the file format.
static_assert(sizeof(serverInfo_t) == 152, "servercache.dat entries are 152 bytes");

// The short form of an address, 6 bytes against 152 for a full entry. It serves while a packet is
// parsed and for servers waiting for room in the global list.
typedef struct {
    byte ip[4];
    uint16_t port;  // network order
} serverAddress_t;

// A slot is free while adr.port is 0, waiting while the port is set and time is 0, and answered
// once time is above 0. Clearing the port alone frees it; the old contents stay until the slot is
// filled again.
typedef struct {
    netadr_t adr;  // port 0: free
    int start;     // cls.realtime of the query
    int time;      // 0 while unanswered
    char info[MAX_INFO_STRING];
} ping_t;

// One status query. The reply is built up in string, and address says whose slot it is.
typedef struct {
    char string[BIG_INFO_STRING];
    netadr_t address;
    // Both come from Com_Milliseconds, unlike the ping slots, which use cls.realtime; the two
    // clocks must not be mixed in one comparison.
    int time, startTime;
    // pending holds from the query to the reply, print sends the reply to the console, and
    // retrieved means the result was used, so another server may have the slot.
    bool pending, print, retrieved;
} serverStatus_t;

static serverInfo_t localServers[MAX_OTHER_SERVERS], mplayerServers[MAX_OTHER_SERVERS],
    globalServers[MAX_GLOBAL_SERVERS], favoriteServers[MAX_OTHER_SERVERS];
// The global and mplayer counts are -1 between a master request and its first reply packet, so
// code that reads a count must cope with a negative value.
static int numLocalServers, numMplayerServers, numGlobalServers, numFavoriteServers;
static serverAddress_t globalServerAddresses[MAX_GLOBAL_SERVERS];  // did not fit the global list
// The overflow is used as a stack: LAN_UpdateVisiblePings takes addresses from its end.
static int numGlobalServerAddresses;
static int masterNum;  // the list the last master request fills: 0 global, 1 mplayer
static netadr_t masterAsked;  // NA_BAD until "globalservers" asked one
static bool localScanned;     // "localservers" asked the local network
// The list last requested or refreshed. Only while it is AS_LOCAL may an unknown server add itself
// to the local list.
static int pingUpdateSource = AS_GLOBAL;
static ping_t pingList[MAX_PINGREQUESTS];
static serverStatus_t statusList[MAX_SERVERSTATUSREQUESTS];
static cvar_t *cl_maxPing, *cl_serverStatusResendTime;

// 4096 + 128 + 128 entries of 152 bytes make 661504. The same sum is stored in the cache file's
// header, so changing a capacity makes older files unreadable.
static_assert(sizeof(globalServers) + sizeof(mplayerServers) + sizeof(favoriteServers) == 661504,
              "servercache.dat size check");

// == lists

static serverInfo_t *LAN_List(int source, int **count, int *max) {
    // The count goes out as a pointer because LAN_AddServer and LAN_RemoveServer change it. For an
    // unknown source neither output is set, so callers test the result before they use them.
    switch (source) {
    case AS_LOCAL:
        *count = &numLocalServers;
        *max = MAX_OTHER_SERVERS;
        return localServers;
    case AS_MPLAYER:
        *count = &numMplayerServers;
        *max = MAX_OTHER_SERVERS;
        return mplayerServers;
    case AS_GLOBAL:
        *count = &numGlobalServers;
        *max = MAX_GLOBAL_SERVERS;
        return globalServers;
    case AS_FAVORITES:
        *count = &numFavoriteServers;
        *max = MAX_OTHER_SERVERS;
        return favoriteServers;
    default:
        return NULL;
    }
}

// Entry n of a list, bounded by the list's capacity; NULL outside it.
static serverInfo_t *LAN_Entry(int source, int n) {
    int *count, max;
    serverInfo_t *list = LAN_List(source, &count, &max);
    if (!list || n < 0 || n >= max) return NULL;
    return &list[n];
}

// Clears the whole entry, the visible mark included, so a caller that reuses a shown row has to
// save and restore that mark. The ping of -1 is what makes LAN_UpdateVisiblePings query the
// server.
static void CL_InitServerInfo(serverInfo_t *server, const serverAddress_t *address) {
    memset(server, 0, sizeof(*server));
    server->adr.type = NA_IP;
    memcpy(server->adr.ip, address->ip, 4);
    server->adr.port = address->port;
    server->ping = -1;
}

// With a NULL info only the ping changes and the known details stay, which is how CL_Ping_f uses
// it.
static void CL_SetServerInfo(serverInfo_t *server, const char *info, int ping) {
    if (info) {
        server->clients = atoi(Info_ValueForKey(info, "clients"));
        V_strncpyz(server->hostName, Info_ValueForKey(info, "hostname"), sizeof(server->hostName));
        V_strncpyz(server->mapName, Info_ValueForKey(info, "mapname"), sizeof(server->mapName));
        server->maxClients = atoi(Info_ValueForKey(info, "sv_maxclients"));
        V_strncpyz(server->game, Info_ValueForKey(info, "game"), sizeof(server->game));
        server->gameType = atoi(Info_ValueForKey(info, "gametype"));
        server->netType = atoi(Info_ValueForKey(info, "nettype"));
        server->minPing = atoi(Info_ValueForKey(info, "minping"));
        server->maxPing = atoi(Info_ValueForKey(info, "maxping"));
        server->punkbuster = atoi(Info_ValueForKey(info, "punkbuster"));
    }
    server->ping = ping;
}

static void CL_SetServerInfoByAddress(netadr_t from, const char *info, int ping) {
    // One server can stand in several lists, for example global and favourites, so each copy is
    // updated. The loop relies on the four AS_ values being consecutive, since LAN_List's result
    // is not tested here.
    for (int source = AS_LOCAL; source <= AS_FAVORITES; source++) {
        int *count, max;
        serverInfo_t *list = LAN_List(source, &count, &max);
        // Runs over the capacity, not the count, so it also works while a count is -1.
        for (int i = 0; i < max; i++) {
            if (NET_CompareAdr(from, list[i].adr)) CL_SetServerInfo(&list[i], info, ping);
        }
    }
}

// == master lists

void CL_ServersResponsePacket(netadr_t from, msg_t *msg) {
    if (masterAsked.type == NA_BAD || !NET_CompareBaseAdr(from, masterAsked)) {
        Com_DPrintf("getserversResponse from %s ignored: no master was asked there\n", NET_AdrToString(from));
        return;
    }
    Com_Printf("CL_ServersResponsePacket\n");
    // The first packet after a request finds -1 and starts the list afresh; later packets append.
    // With 200 servers in the first and 100 in the second, the count goes -1, 0, 200, 300.
    if (numGlobalServers == -1) {
        numGlobalServers = 0;
        numGlobalServerAddresses = 0;
    }
    if (numMplayerServers == -1) numMplayerServers = 0;

    serverAddress_t addresses[MAX_SERVERSPERPACKET];
    int numServers = 0;
    const byte *p = msg->data, *end = msg->data + msg->cursize;
    while (p + 1 < end) {
        // Skips to just past the next backslash: over the packet's leading text the first time,
        // and over the separator that p already stands on in later rounds.
        do {
            if (*p++ == '\\') break;
        } while (p < end);
        // An entry needs six bytes plus the backslash after them. Going on only when p is at most
        // end - 7 keeps p[6], the last byte looked at, inside the packet.
        if (p >= end - 6) break;
        serverAddress_t *a = &addresses[numServers];
        memcpy(a->ip, p, 4);
        p += 4;
        // The port arrives high byte first: the bytes 0x6D 0x38 give 0x6D38, which is 27960.
        // NET_PortFromHost then puts it in the network order that the entries keep.
        a->port = NET_PortFromHost(p[0] << 8 | p[1]);
        p += 2;
        // Without the closing backslash the entry is dropped, because numServers has not been
        // raised yet.
        if (*p != '\\') break;
        Com_DPrintf("server: %d ip: %d.%d.%d.%d:%d\n", numServers, a->ip[0], a->ip[1], a->ip[2], a->ip[3],
                    NET_PortToHost(a->port));
        numServers++;
        if (numServers >= MAX_SERVERSPERPACKET) break;
        // p stands on the backslash here, so four remaining bytes are enough to look at the three
        // letters of the end mark.
        if (end - p >= 4 && p[1] == 'E' && p[2] == 'O' && p[3] == 'T') break;
    }

    serverInfo_t *list;
    int *count, max;
    if (masterNum == 1) {
        list = mplayerServers;
        count = &numMplayerServers;
        max = MAX_OTHER_SERVERS;
    } else {
        list = globalServers;
        count = &numGlobalServers;
        max = MAX_GLOBAL_SERVERS;
    }
    // i carries over from the first loop to the second, so the overflow gets exactly what did not
    // fit. With 4000 global servers and 256 in the packet, 96 enter the list and 160 wait. For the
    // mplayer list the rest is dropped.
    int i = 0;
    for (; i < numServers && *count < max; i++) CL_InitServerInfo(&list[(*count)++], &addresses[i]);
    if (masterNum != 1) {
        for (; i < numServers && numGlobalServerAddresses < MAX_GLOBAL_SERVERS; i++) {
            globalServerAddresses[numGlobalServerAddresses++] = addresses[i];
        }
    }
    Com_Printf("%d servers parsed (total %d)\n", numServers,
               *count + (masterNum != 1 ? numGlobalServerAddresses : 0));
}

// == info and pings

static bool CL_AskedLocally(netadr_t from) {
    // A broadcast cannot name the servers it asks, so three things stand in for a known address: a
    // scan was made, the local list is still the one being refreshed, and the sender uses one of
    // the scanned ports.
    if (!localScanned || pingUpdateSource != AS_LOCAL) return false;
    int port = NET_PortToHost(from.port);
    return port >= PORT_SERVER && port < PORT_SERVER + NUM_SERVER_PORTS;
}

void CL_ServerInfoPacket(netadr_t from, msg_t *msg) {
    char info[MAX_INFO_STRING];
    V_strncpyz(info, MSG_ReadString(msg), sizeof(info));
    int protocol = atoi(Info_ValueForKey(info, "protocol"));
    // A reply with another protocol returns before the slots are looked at, so a query waiting for
    // that server stays unanswered and runs into the time limit.
    if (protocol != PROTOCOL_VERSION) {
        Com_DPrintf("Different protocol info packet: %s\n", info);
        return;
    }

    for (int i = 0; i < MAX_PINGREQUESTS; i++) {
        ping_t *ping = &pingList[i];
        // Answered slots are skipped as well, so a repeated reply cannot change a ping that was
        // already measured.
        if (!ping->adr.port || ping->time || !NET_CompareAdr(from, ping->adr)) continue;
        // The extra 1 keeps an answer within the same millisecond from reading as 0, which means
        // unanswered: sent at 5000 and answered at 5000 gives 1, answered at 5042 gives 43.
        ping->time = cls.realtime - ping->start + 1;
        Com_DPrintf("ping time %dms from %s\n", ping->time, NET_AdrToString(from));
        V_strncpyz(ping->info, info, sizeof(ping->info));
        int type;
        // The network type is taken from the address the packet came from and replaces whatever
        // "nettype" the server wrote itself.
        switch (from.type) {
        case NA_BROADCAST:
        case NA_IP:
            type = 1;
            break;
        case NA_IPX:
        case NA_BROADCAST_IPX:
            type = 2;
            break;
        default:
            type = 0;
            break;
        }
        Info_SetValueForKey(ping->info, "nettype", va("%d", type));
        CL_SetServerInfoByAddress(from, ping->info, ping->time);
        return;
    }

    // answers to the local network's broadcast come from servers nobody named before
    if (!CL_AskedLocally(from)) {
        Com_DPrintf("infoResponse from %s ignored: not asked\n", NET_AdrToString(from));
        return;
    }
    int i;
    // Finds the first free entry and looks for duplicates in one pass. This works because the used
    // entries stand together at the front: the scan clears them all and LAN_RemoveServer closes
    // gaps.
    for (i = 0; i < MAX_OTHER_SERVERS; i++) {
        if (localServers[i].adr.port == 0) break;
        if (NET_CompareAdr(from, localServers[i].adr)) return;
    }
    if (i == MAX_OTHER_SERVERS) {
        Com_DPrintf("MAX_OTHER_SERVERS hit, dropping infoResponse\n");
        return;
    }
    numLocalServers = i + 1;
    serverInfo_t *server = &localServers[i];
    // The visible mark belongs to the row, not to the server, so it outlives the clearing. A
    // marked row with ping -1 is then queried directly by LAN_UpdateVisiblePings.
    int visible = server->visible;
    memset(server, 0, sizeof(*server));
    server->adr = from;
    server->visible = visible;
    server->ping = -1;
    server->netType = from.type;  // its details come with its ping

    char text[MAX_STRING_CHARS];
    // Reads on in the same message, after the info string taken at the top; the order of the two
    // reads matters.
    V_strncpyz(text, MSG_ReadString(msg), sizeof(text));
    if (text[0]) {
        size_t len = strlen(text);
        Com_Printf("%s: %s%s", NET_AdrToString(from), text, text[len - 1] == '\n' ? "" : "\n");
    }
}

// Takes the first slot that is free, has waited 500 ms or more, or was answered with a ping of 500
// or more. A query sent at 10000 is left alone at 10400 and can be replaced at 10500. If no slot
// qualifies, the one with the oldest query is given up, so the result is never NULL. The caller
// must fill in every field.
static ping_t *CL_GetFreePing(void) {
    for (int i = 0; i < MAX_PINGREQUESTS; i++) {
        ping_t *p = &pingList[i];
        if (p->adr.port) {
            if (!p->time) {
                if (cls.realtime - p->start < 500) continue;  // still waiting
            } else if (p->time < 500) {
                continue;  // answered in time: kept for the menu
            }
        }
        p->adr.port = 0;
        return p;
    }
    ping_t *best = &pingList[0];
    int oldest = INT_MIN;
    for (int i = 0; i < MAX_PINGREQUESTS; i++) {
        int age = cls.realtime - pingList[i].start;
        if (age > oldest) {
            oldest = age;
            best = &pingList[i];
        }
    }
    return best;
}

// The busy ping slot of an address, -1 when none.
static int CL_PingSlot(netadr_t adr) {
    // The port is tested first because a freed slot still holds its old address and would
    // otherwise match.
    for (int i = 0; i < MAX_PINGREQUESTS; i++) {
        if (pingList[i].adr.port && NET_CompareAdr(pingList[i].adr, adr)) return i;
    }
    return -1;
}

int LAN_GetPingQueueCount(void) {
    int count = 0;
    for (const ping_t &p : pingList) {
        if (p.adr.port) count++;
    }
    return count;
}

void LAN_ClearPing(int n) {
    if (n < 0 || n >= MAX_PINGREQUESTS) return;
    pingList[n].adr.port = 0;
}

// A pingtime of 0 means free or still waiting; any other value means the slot is finished, either
// answered or timed out.
void LAN_GetPing(int n, char *buf, int buflen, int *pingtime) {
    if (n < 0 || n >= MAX_PINGREQUESTS || !pingList[n].adr.port) {
        if (buflen > 0) buf[0] = 0;
        *pingtime = 0;
        return;
    }
    ping_t *p = &pingList[n];
    if (buflen > 0) V_strncpyz(buf, NET_AdrToString(p->adr), buflen);
    int time = p->time;
    if (!time) {
        time = cls.realtime - p->start;
        // The limit is at least 100 ms: with cl_maxPing at 50 a query still waits 100, with the
        // default it waits 800.
        int maxPing = cl_maxPing->integer < 100 ? 100 : cl_maxPing->integer;
        if (time < maxPing) time = 0;  // not timed out yet
    }
    // The lists get p->time, not the elapsed time. A query sent at 5000 and looked at at 5900 with
    // a limit of 800 reports 900 to the caller but sets the entries' ping to 0. A waiting query
    // also writes 0, which is no longer -1.
    CL_SetServerInfoByAddress(p->adr, p->info, p->time);
    *pingtime = time;
}

void LAN_GetPingInfo(int n, char *buf, int buflen) {
    if (buflen <= 0) return;
    if (n < 0 || n >= MAX_PINGREQUESTS || !pingList[n].adr.port) {
        buf[0] = 0;
        return;
    }
    V_strncpyz(buf, pingList[n].info, buflen);
}

// Meant to be called again and again: each call first sends queries into free slots, then collects
// the slots that are finished. It returns 1 while there are queries out or results came in, and 0
// when nothing is left to do.
int LAN_UpdateVisiblePings(int source) {
    int *count, max;
    serverInfo_t *server = LAN_List(source, &count, &max);
    if (!server) return 0;
    pingUpdateSource = source;
    bool status = false;
    // Slots taken by the "ping" command count too, as all queries share the one queue.
    int slots = LAN_GetPingQueueCount();
    if (slots < MAX_PINGREQUESTS) {
        // While a master's reply is awaited the count is -1, which here means an empty list.
        int n = *count < 0 ? 0 : *count;
        for (int i = 0; i < n; i++) {
            if (!server[i].visible) continue;
            // a cached entry whose address type was bad names no host: there is nothing to ask,
            // and every comparison with the busy slots would complain of it
            if (server[i].adr.type == NA_BAD) continue;
            if (server[i].ping == -1) {
                if (slots >= MAX_PINGREQUESTS) break;
                if (CL_PingSlot(server[i].adr) >= 0) continue;  // already asked
                int j;
                // The search always ends on a free slot, because slots is below MAX_PINGREQUESTS
                // at this point and equals the number of busy ones.
                for (j = 0; j < MAX_PINGREQUESTS; j++) {
                    if (!pingList[j].adr.port) break;
                }
                pingList[j].adr = server[i].adr;
                pingList[j].start = cls.realtime;
                pingList[j].time = 0;
                pingList[j].info[0] = 0;
                NET_OutOfBandPrint(NS_CLIENT, pingList[j].adr, "getinfo xxx");
                slots++;
                status = true;
            } else if (server[i].ping == 0 && source == AS_GLOBAL && numGlobalServerAddresses > 0 &&
                       CL_PingSlot(server[i].adr) < 0) {
                // a server that did not answer makes room for one that did not fit; one still
                // waiting for its answer (its ping reads 0 meanwhile) is not given up yet
                int visible = server[i].visible;
                // The replacement starts with ping -1 and is queried on a later call, since the
                // loop has moved past it. Only the row's visible mark is carried over.
                CL_InitServerInfo(&server[i], &globalServerAddresses[--numGlobalServerAddresses]);
                server[i].visible = visible;
            }
        }
    }
    if (slots) status = true;
    // LAN_GetPing does the work of writing results into the lists. A finished slot is cleared at
    // once, so the next call can use it for another server.
    for (int i = 0; i < MAX_PINGREQUESTS; i++) {
        if (!pingList[i].adr.port) continue;
        char buff[MAX_STRING_CHARS];
        int pingTime;
        LAN_GetPing(i, buff, sizeof(buff), &pingTime);
        if (pingTime) {
            LAN_ClearPing(i);
            status = true;
        }
    }
    return status ? 1 : 0;
}

// An address text as the console and the menu give it; a missing port is the server port.
static bool CL_ServerAddress(const char *text, netadr_t *adr) {
    if (!NET_StringToAdr(text, adr)) return false;
    // Loopback is left alone, as it has no port to fill in.
    if (adr->port == 0 && adr->type != NA_LOOPBACK) adr->port = NET_PortFromHost(PORT_SERVER);
    return true;
}

static void CL_Ping_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: ping [server]\n");
        return;
    }
    netadr_t to;
    if (!CL_ServerAddress(Cmd_Argv(1), &to)) return;
    ping_t *p = CL_GetFreePing();
    p->adr = to;
    p->start = cls.realtime;
    p->time = 0;
    p->info[0] = 0;
    // Ping 0 marks the server as being asked in every list that has it, so LAN_UpdateVisiblePings,
    // which queries at -1, does not send a second query.
    CL_SetServerInfoByAddress(p->adr, NULL, 0);
    NET_OutOfBandPrint(NS_CLIENT, to, "getinfo xxx");
}

static void CL_LocalServers_f(void) {
    Com_Printf("Scanning for servers on the local network...\n");
    numLocalServers = 0;
    // The source and the scan mark are set before anything is sent, because CL_AskedLocally tests
    // both when the answers arrive.
    pingUpdateSource = AS_LOCAL;
    localScanned = true;
    for (int i = 0; i < MAX_OTHER_SERVERS; i++) {
        // The marks set by the menu survive a rescan, so servers found again in those rows are
        // pinged without being marked anew.
        int visible = localServers[i].visible;
        memset(&localServers[i], 0, sizeof(localServers[i]));
        localServers[i].visible = visible;
    }
    // NET_SendPacket gets the raw bytes, so the four 0xff bytes that mark a connectionless packet
    // are written out here. There is no zero byte among them, so strlen gives the full 15.
    static const char message[] = "\xff\xff\xff\xffgetinfo xxx";
    // Datagrams can get lost, so each port is asked twice. A server that answers both times is
    // entered once, as CL_ServerInfoPacket ignores known addresses.
    for (int round = 0; round < 2; round++) {
        for (int j = 0; j < NUM_SERVER_PORTS; j++) {
            netadr_t to;
            memset(&to, 0, sizeof(to));
            to.port = NET_PortFromHost(PORT_SERVER + j);
            to.type = NA_BROADCAST;
            NET_SendPacket(NS_CLIENT, (int)strlen(message), message, to);
            to.type = NA_BROADCAST_IPX;
            NET_SendPacket(NS_CLIENT, (int)strlen(message), message, to);
        }
    }
}

static void CL_GlobalServers_f(void) {
    if (Cmd_Argc() < 3) {
        Com_Printf("usage: globalservers <master# 0-1> <protocol> [keywords]\n");
        return;
    }
    Com_Printf("Requesting servers from the master...\n");
    netadr_t to;
    if (!NET_StringToAdr(MASTER_SERVER_NAME, &to)) {
        Com_Printf("Couldn't resolve %s\n", MASTER_SERVER_NAME);
        return;
    }
    to.port = NET_PortFromHost(PORT_MASTER);
    // Any number other than 1 selects the global list.
    masterNum = atoi(Cmd_Argv(1)) == 1 ? 1 : 0;
    if (masterNum == 1) {
        // Set only after the name was resolved, so a failed lookup leaves the old list usable.
        // Until the first reply LAN_AddServer refuses this list.
        numMplayerServers = -1;
        pingUpdateSource = AS_MPLAYER;
    } else {
        numGlobalServers = -1;
        pingUpdateSource = AS_GLOBAL;
    }
    masterAsked = to;
    char command[1024];
    // The protocol and keywords are passed on as typed: "globalservers 0 68 full empty" sends
    // "getservers 68 full empty".
    Com_sprintf(command, sizeof(command), "getservers %s", Cmd_Argv(2));
    for (int i = 3; i < Cmd_Argc(); i++) {
        V_strcat(command, sizeof(command), " ");
        V_strcat(command, sizeof(command), Cmd_Argv(i));
    }
    // The typed text goes through "%s" so that a percent sign in a keyword is not taken for a
    // format.
    NET_OutOfBandPrint(NS_SERVER, to, "%s", command);
}

// == status queries

static serverStatus_t *CL_GetServerStatus(netadr_t from) {
    // Prefers the slot that already belongs to the address, then one whose result was used, then
    // the one with the earliest start. The last two may still carry another server's address, so
    // the caller compares or overwrites it.
    for (serverStatus_t &s : statusList) {
        if (NET_CompareAdr(from, s.address)) return &s;
    }
    for (serverStatus_t &s : statusList) {
        if (s.retrieved) return &s;
    }
    serverStatus_t *oldest = &statusList[0];
    for (serverStatus_t &s : statusList) {
        if (s.startTime < oldest->startTime) oldest = &s;
    }
    return oldest;
}

// Clears print, so a reply to the menu's query is not written to the console.
static void CL_RequestStatus(serverStatus_t *s, netadr_t to) {
    s->address = to;
    s->print = false;
    s->pending = true;
    s->retrieved = false;
    s->time = 0;
    s->startTime = Com_Milliseconds();
    NET_OutOfBandPrint(NS_CLIENT, to, "getstatus");
}

int LAN_GetServerStatus(const char *serverAddress, char *serverStatus, int maxLen) {
    if (!serverAddress || !serverAddress[0]) {
        // An empty address resets the whole set. Marking the slots retrieved is what allows later
        // calls to start queries in them, as a slot of another server is taken over only with that
        // mark.
        for (serverStatus_t &s : statusList) {
            s.address.port = 0;
            s.retrieved = true;
        }
        return 0;
    }
    netadr_t to;
    if (!CL_ServerAddress(serverAddress, &to)) return 0;
    serverStatus_t *s = CL_GetServerStatus(to);
    // Without a buffer the call only gives the slot up for reuse.
    if (!serverStatus) {
        s->retrieved = true;
        return 0;
    }
    if (NET_CompareAdr(to, s->address)) {
        // The menu polls: the calls return 0 until the reply has cleared pending, then one copies
        // the text and returns 1.
        if (!s->pending) {
            if (maxLen > 0) V_strncpyz(serverStatus, s->string, maxLen);
            s->retrieved = true;
            s->startTime = 0;
            return 1;
        }
        // Asks again when the wait exceeds the resend time: with 750, a query sent at 10000 is
        // repeated from 10751 on.
        if (s->startTime < Com_Milliseconds() - cl_serverStatusResendTime->integer) CL_RequestStatus(s, to);
        return 0;
    }
    if (s->retrieved) CL_RequestStatus(s, to);
    return 0;
}

static void CL_ServerStatus_f(void) {
    netadr_t to;
    if (Cmd_Argc() != 2) {
        // Without an address the current server is meant, which a demo being played does not
        // provide.
        if (cls.state != CONN_ACTIVE || clc.demoplaying) {
            Com_Printf("Not connected to a server.\n");
            Com_Printf("Usage: serverstatus [server]\n");
            return;
        }
        to = clc.serverAddress;
    } else if (!CL_ServerAddress(Cmd_Argv(1), &to)) {
        return;
    }
    // The query goes out first, but the reply is only handled later from a packet, by which time
    // the slot below carries the address that CL_ServerStatusResponse looks for.
    NET_OutOfBandPrint(NS_CLIENT, to, "getstatus");
    serverStatus_t *s = CL_GetServerStatus(to);
    s->address = to;
    s->print = true;
    s->pending = true;
}

// Appends with the text cut at the status string's end.
static void CL_StatusAppend(serverStatus_t *s, const char *fmt, const char *text) {
    // At least one byte is left for the terminator, since len is at most the size less one. Once
    // the string is full, further appends add nothing.
    size_t len = strlen(s->string);
    Com_sprintf(s->string + len, (int)(sizeof(s->string) - len), fmt, text);
}

void CL_ServerStatusResponse(netadr_t from, msg_t *msg) {
    serverStatus_t *status = NULL;
    for (serverStatus_t &s : statusList) {
        if (s.address.type != NA_BAD && s.address.type != NA_BOT && NET_CompareAdr(from, s.address)) {
            status = &s;
            break;
        }
    }
    if (!status) return;  // nobody asked that server

    char line[MAX_STRING_CHARS];
    V_strncpyz(line, MSG_ReadStringLine(msg), sizeof(line));
    Com_sprintf(status->string, sizeof(status->string), "%s", line);
    if (status->print) {
        Com_Printf("Server settings:\n");
        const char *s = line;
        while (*s) {
            // Each round prints one pair: first the key, padded to 24 columns, then its value and
            // a line end.
            for (int i = 0; i < 2 && *s; i++) {
                if (*s == '\\') s++;
                char info[MAX_INFO_STRING];
                int l = 0;
                while (*s) {
                    info[l++] = *s;
                    if (l >= MAX_INFO_STRING - 1) break;
                    s++;
                    if (*s == '\\') break;
                }
                info[l] = 0;
                if (i) {
                    Com_Printf("%s\n", info);
                } else {
                    Com_Printf("%-24s", info);
                }
            }
        }
    }
    CL_StatusAppend(status, "%s", "\\");
    if (status->print) {
        Com_Printf("\nPlayers:\n");
        Com_Printf("num: score: ping: name:\n");
    }
    for (int i = 0;; i++) {
        V_strncpyz(line, MSG_ReadStringLine(msg), sizeof(line));
        // An empty line ends the player list.
        if (!line[0]) break;
        CL_StatusAppend(status, "\\%s", line);
        if (status->print) {
            int score = 0, ping = 0;
            // A player line is score, ping, name. Numbers that cannot be read stay 0.
            sscanf(line, "%d %d", &score, &ping);
            // The name is everything after the second space, so it may contain spaces itself; with
            // fewer than two spaces "unknown" is shown.
            const char *name = strchr(line, ' ');
            if (name) name = strchr(name + 1, ' ');
            name = name ? name + 1 : "unknown";
            Com_Printf("%-2d   %-3d    %-3d   %s\n", i, score, ping, name);
        }
    }
    CL_StatusAppend(status, "%s", "\\");
    status->time = Com_Milliseconds();
    status->address = from;
    // From here on LAN_GetServerStatus hands the text out, so this comes after the string is
    // complete.
    status->pending = false;
    // A reply printed on the console has been used, so its slot is free for another server.
    if (status->print) status->retrieved = true;
}

// == the menu module's list operations

int LAN_GetServerCount(int source) {
    int *count, max;
    if (!LAN_List(source, &count, &max)) return 0;
    // Can be -1, which tells the menu that the master has not replied yet.
    return *count;
}

void LAN_GetServerAddressString(int source, int n, char *buf, int buflen) {
    if (buflen <= 0) return;
    serverInfo_t *server = LAN_Entry(source, n);
    if (!server) {
        buf[0] = 0;
        return;
    }
    V_strncpyz(buf, NET_AdrToString(server->adr), buflen);
}

void LAN_GetServerInfo(int source, int n, char *buf, int buflen) {
    if (buflen <= 0) return;
    serverInfo_t *server = LAN_Entry(source, n);
    if (!server) {
        buf[0] = 0;
        return;
    }
    // Built at full size first and cut to the caller's buffer only at the end.
    char info[MAX_STRING_CHARS];
    info[0] = 0;
    Info_SetValueForKey(info, "hostname", server->hostName);
    Info_SetValueForKey(info, "mapname", server->mapName);
    Info_SetValueForKey(info, "clients", va("%i", server->clients));
    Info_SetValueForKey(info, "sv_maxclients", va("%i", server->maxClients));
    Info_SetValueForKey(info, "ping", va("%i", server->ping));
    Info_SetValueForKey(info, "minping", va("%i", server->minPing));
    Info_SetValueForKey(info, "maxping", va("%i", server->maxPing));
    Info_SetValueForKey(info, "game", server->game);
    Info_SetValueForKey(info, "gametype", va("%i", server->gameType));
    Info_SetValueForKey(info, "nettype", va("%i", server->netType));
    Info_SetValueForKey(info, "addr", NET_AdrToString(server->adr));
    Info_SetValueForKey(info, "punkbuster", va("%i", server->punkbuster));
    V_strncpyz(buf, info, buflen);
}

int LAN_GetServerPing(int source, int n) {
    serverInfo_t *server = LAN_Entry(source, n);
    // Outside the list the result is -1, the same as for a server not pinged yet.
    return server ? server->ping : -1;
}

int LAN_ServerIsVisible(int source, int n) {
    serverInfo_t *server = LAN_Entry(source, n);
    return server ? server->visible : 0;
}

void LAN_MarkServerVisible(int source, int n, bool visible) {
    int *count, max;
    serverInfo_t *list = LAN_List(source, &count, &max);
    if (!list) return;
    // An index of -1 marks the full capacity, so rows still to be filled by a local scan are
    // covered too. Rows filled from a master's reply start unmarked again.
    if (n == -1) {
        for (int i = 0; i < max; i++) list[i].visible = visible;
        return;
    }
    if (n >= 0 && n < max) list[n].visible = visible;
}

void LAN_ResetPings(int source) {
    int *count, max;
    serverInfo_t *list = LAN_List(source, &count, &max);
    if (!list) return;
    // Resetting to -1 makes LAN_UpdateVisiblePings query the visible servers anew; the other
    // details stay until the replies come.
    for (int i = 0; i < max; i++) list[i].ping = -1;
}

int LAN_AddServer(int source, const char *name, const char *address) {
    int *count, max;
    serverInfo_t *list = LAN_List(source, &count, &max);
    // a list waiting for its master (count -1) takes nothing
    if (!list || *count < 0 || *count >= max) return -1;
    netadr_t adr;
    // The result is 1 when added, 0 for an unusable address or a duplicate, and -1 for an unknown,
    // full or waiting list.
    if (!CL_ServerAddress(address, &adr)) return 0;
    for (int i = 0; i < *count; i++) {
        if (NET_CompareAdr(list[i].adr, adr)) return 0;
    }
    serverInfo_t *server = &list[*count];
    memset(server, 0, sizeof(*server));
    server->adr = adr;
    V_strncpyz(server->hostName, name, sizeof(server->hostName));
    server->ping = -1;
    server->visible = 1;
    (*count)++;
    return 1;
}

void LAN_RemoveServer(int source, const char *address) {
    int *count, max;
    serverInfo_t *list = LAN_List(source, &count, &max);
    netadr_t adr;
    if (!list || !CL_ServerAddress(address, &adr)) return;
    // With a count of -1 the loop does not run, so a waiting list is left as it is.
    for (int i = 0; i < *count; i++) {
        if (!NET_CompareAdr(list[i].adr, adr)) continue;
        // Closes the gap and keeps the order: removing entry 1 of 5 moves 3 entries down, removing
        // the last moves none.
        memmove(&list[i], &list[i + 1], (*count - i - 1) * sizeof(list[0]));
        (*count)--;
        // The vacated entry must be cleared, because updates by address run over the whole
        // capacity and the local list takes port 0 as free.
        memset(&list[*count], 0, sizeof(list[0]));
        return;
    }
}

// Compares instead of subtracting, since the difference of two large values of opposite sign would
// overflow an int.
static int LAN_Sign(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

int LAN_CompareServers(int source, int sortKey, int sortDir, int s1, int s2) {
    serverInfo_t *a = LAN_Entry(source, s1), *b = LAN_Entry(source, s2);
    // Entries outside the list compare as equal.
    if (!a || !b) return 0;
    int res;
    switch (sortKey) {
    case SORT_HOST:
        res = LAN_Sign(V_stricmp(a->hostName, b->hostName), 0);
        break;
    case SORT_MAP:
        res = LAN_Sign(V_stricmp(a->mapName, b->mapName), 0);
        break;
    case SORT_CLIENTS:
        res = LAN_Sign(a->clients, b->clients);
        break;
    case SORT_GAME:
        // Sorts by the game type number, not by the game text.
        res = LAN_Sign(a->gameType, b->gameType);
        break;
    case SORT_PING:
        // In ascending order servers not pinged yet (-1) come first, then those without an answer
        // (0), then the answered ones.
        res = LAN_Sign(a->ping, b->ping);
        break;
    default:
        res = 0;
        break;
    }
    return sortDir ? -res : res;
}

// == the cache file

// A cached entry made safe: texts ended, and an address type that names one host or none (never
// a broadcast).
static void LAN_CleanEntry(serverInfo_t *server) {
    server->hostName[sizeof(server->hostName) - 1] = 0;
    server->mapName[sizeof(server->mapName) - 1] = 0;
    server->game[sizeof(server->game) - 1] = 0;
    // LAN_UpdateVisiblePings passes over NA_BAD entries, so an entry with a refused type stays in
    // its list but is never queried.
    int t = server->adr.type;
    if (t != NA_BOT && t != NA_LOOPBACK && t != NA_IP && t != NA_IPX) server->adr.type = NA_BAD;
}

// A count of -1, saved while a master's reply was awaited, loads as 0, and 5000 global servers
// would load as 4096.
static int LAN_Clamp(int v, int max) { return v < 0 ? 0 : v > max ? max : v; }

void LAN_LoadCachedServers(void) {
    numGlobalServers = numMplayerServers = numFavoriteServers = 0;
    numGlobalServerAddresses = 0;
    fileHandle_t f;
    FS_SV_FOpenFileRead(SERVER_CACHE_FILE, &f);
    if (!f) return;
    int32_t head[4] = {0, 0, 0, 0};
    // The size in the header is checked before any list is read, so a file written with other
    // capacities is refused without touching the lists.
    bool ok = FS_Read(head, sizeof(head), f) == (int)sizeof(head) &&
              head[3] == (int32_t)(sizeof(globalServers) + sizeof(mplayerServers) + sizeof(favoriteServers));
    if (ok) {
        ok = FS_Read(globalServers, sizeof(globalServers), f) == (int)sizeof(globalServers) &&
             FS_Read(mplayerServers, sizeof(mplayerServers), f) == (int)sizeof(mplayerServers) &&
             FS_Read(favoriteServers, sizeof(favoriteServers), f) == (int)sizeof(favoriteServers);
    }
    FS_FCloseFile(f);
    if (!ok) {
        // A file that ends early may have filled some of the lists, so all three are emptied while
        // the counts stay 0.
        memset(globalServers, 0, sizeof(globalServers));
        memset(mplayerServers, 0, sizeof(mplayerServers));
        memset(favoriteServers, 0, sizeof(favoriteServers));
        return;
    }
    numGlobalServers = LAN_Clamp(head[0], MAX_GLOBAL_SERVERS);
    numMplayerServers = LAN_Clamp(head[1], MAX_OTHER_SERVERS);
    numFavoriteServers = LAN_Clamp(head[2], MAX_OTHER_SERVERS);
    // Cleans the full capacity, not just the counted entries, because LAN_Entry and the updates by
    // address reach the rest as well.
    for (serverInfo_t &s : globalServers) LAN_CleanEntry(&s);
    for (serverInfo_t &s : mplayerServers) LAN_CleanEntry(&s);
    for (serverInfo_t &s : favoriteServers) LAN_CleanEntry(&s);
}

void LAN_SaveServersToCache(void) {
    fileHandle_t f = FS_SV_FOpenFileWrite(SERVER_CACHE_FILE);
    if (!f) return;
    // The file is this 16-byte header and the three lists at full capacity, 661520 bytes in all,
    // in the order LAN_LoadCachedServers reads them. The local list and the overflow addresses are
    // not kept.
    int32_t head[4] = {numGlobalServers, numMplayerServers, numFavoriteServers,
                       (int32_t)(sizeof(globalServers) + sizeof(mplayerServers) + sizeof(favoriteServers))};
    FS_Write(head, sizeof(head), f);
    FS_Write(globalServers, sizeof(globalServers), f);
    FS_Write(mplayerServers, sizeof(mplayerServers), f);
    FS_Write(favoriteServers, sizeof(favoriteServers), f);
    FS_FCloseFile(f);
}

// == commands

static const struct {
    // One table serves both adding and removing, so a command entered here is also taken away at
    // shutdown.
    const char *name;
    xcommand_t function;
} cl_serverCommands[] = {
    {"localservers", CL_LocalServers_f},
    {"globalservers", CL_GlobalServers_f},
    {"ping", CL_Ping_f},
    {"serverstatus", CL_ServerStatus_f},
};

void CL_InitServerCommands(void) {
    // Has to run before LAN_GetPing and LAN_GetServerStatus are used, as they read these pointers
    // without a test.
    cl_maxPing = Cvar_Get("cl_maxPing", "800", CVAR_ARCHIVE);
    cl_serverStatusResendTime = Cvar_Get("cl_serverStatusResendTime", "750", 0);
    memset(&masterAsked, 0, sizeof(masterAsked));
    // Set explicitly, so that replies from any master are ignored until "globalservers" has asked
    // one.
    masterAsked.type = NA_BAD;
    localScanned = false;
    for (const auto &c : cl_serverCommands) Cmd_AddCommand(c.name, c.function);
}

void CL_ShutdownServerCommands(void) {
    for (const auto &c : cl_serverCommands) Cmd_RemoveCommand(c.name);
}
