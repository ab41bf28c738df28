// The datagram layer under the net channel and the connectionless protocol: address comparisons and
// text forms, the in-process loopback between the client and server halves, the artificial send
// delay, and out-of-band packets. The sockets themselves are the platform's (Sys_SendPacket).
#include "net_local.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

// == addresses

int NET_PortToHost(uint16_t port) {
    // The port is stored in network byte order. Reading it byte by byte gives the same result on
    // little- and big-endian machines: bytes 0x6D 0x38 make 27960.
    const byte *b = (const byte *)&port;
    return b[0] << 8 | b[1];
}

uint16_t NET_PortFromHost(int port) {
    uint16_t out;
    byte *b = (byte *)&out;
    // The high byte goes first, the reverse of NET_PortToHost; bits above the low 16 are dropped.
    b[0] = (byte)(port >> 8);
    b[1] = (byte)port;
    return out;
}

// Different types are never equal, and two loopback addresses are equal without looking at any
// bytes. Types with no case here, such as NA_BOT, print badType and compare as unequal even to
// themselves.
static bool NET_CompareAddresses(netadr_t a, netadr_t b, bool withPort, const char *badType) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case NA_LOOPBACK:
        return true;
    case NA_IP:
        return !memcmp(a.ip, b.ip, sizeof(a.ip)) && (!withPort || a.port == b.port);
    case NA_IPX:
        return !memcmp(a.ipx, b.ipx, sizeof(a.ipx)) && (!withPort || a.port == b.port);
    default:
        Com_Printf("%s", badType);
        return false;
    }
}

bool NET_CompareBaseAdr(netadr_t a, netadr_t b) {
    return NET_CompareAddresses(a, b, false, "NET_CompareBaseAdr: bad address type\n");
}

bool NET_CompareAdr(netadr_t a, netadr_t b) {
    return NET_CompareAddresses(a, b, true, "NET_CompareAdr: bad address type\n");
}

bool NET_IsLocalAddress(netadr_t adr) { return adr.type == NA_LOOPBACK; }

const char *NET_AdrToString(netadr_t a) {
    // The result lives in one shared buffer and lasts until the next call. Two calls within one
    // print would show the same text twice, so copy the first result if both are needed.
    static char s[64];
    if (a.type == NA_LOOPBACK) {
        Com_sprintf(s, sizeof(s), "loopback");
    } else if (a.type == NA_BOT) {
        Com_sprintf(s, sizeof(s), "bot");
    } else if (a.type == NA_IP) {
        Com_sprintf(s, sizeof(s), "%i.%i.%i.%i:%hu", a.ip[0], a.ip[1], a.ip[2], a.ip[3],
                    (unsigned short)NET_PortToHost(a.port));
    } else {
        Com_sprintf(s, sizeof(s), "%02x%02x%02x%02x.%02x%02x%02x%02x%02x%02x:%hu", a.ipx[0], a.ipx[1], a.ipx[2],
                    a.ipx[3], a.ipx[4], a.ipx[5], a.ipx[6], a.ipx[7], a.ipx[8], a.ipx[9],
                    (unsigned short)NET_PortToHost(a.port));
    }
    return s;
}

// Only the exact text "localhost" is the loopback; "localhost:27961" is a host name with a port.
bool NET_StringToAdr(const char *s, netadr_t *a) {
    if (!strcmp(s, "localhost")) {
        memset(a, 0, sizeof(*a));
        a->type = NA_LOOPBACK;
        return true;
    }

    // The name is cut at the colon, which needs a writable copy because s is const.
    char base[MAX_STRING_CHARS];
    V_strncpyz(base, s, sizeof(base));
    const char *port = NULL;
    char *colon = strchr(base, ':');
    if (colon) {
        *colon = 0;
        port = colon + 1;
    }

    // Gets the host part alone. On failure the type is set to NA_BAD, which NET_SendPacket
    // silently ignores.
    if (!Sys_StringToAdr(base, a)) {
        a->type = NA_BAD;
        return false;
    }
    // the broadcast address is never a host to talk to
    if (a->type == NA_IP && a->ip[0] == 255 && a->ip[1] == 255 && a->ip[2] == 255 && a->ip[3] == 255) {
        a->type = NA_BAD;
        return false;
    }
    // "host:27961" gives 27961, and a name without a colon gets PORT_SERVER. Text that is no
    // number gives port 0.
    a->port = NET_PortFromHost(port ? (int)(uint16_t)atoi(port) : PORT_SERVER);
    return true;
}

// == loopback rings

typedef struct {
    byte data[LOOPBACK_SLOT_SIZE];
    int32_t datalen;
} loopmsg_t;

// A ring for packets going one way. It is empty when get equals send, and the mask works as a
// remainder only while MAX_LOOPBACK is a power of two.
typedef struct {
    loopmsg_t msgs[MAX_LOOPBACK];
    int32_t get, send;  // only ever increased; slot = counter & (MAX_LOOPBACK - 1)
} loopback_t;

static loopback_t loopbacks[2];  // indexed by the receiving side

// Zeroing the counters is what empties both rings; waiting packets are lost.
void NET_ClearLoopback(void) { memset(loopbacks, 0, sizeof(loopbacks)); }

bool NET_GetLoopPacket(netsrc_t sock, netadr_t *net_from, msg_t *net_message) {
    loopback_t *loop = &loopbacks[sock & 1];

    // The sender does not wait for the reader, so it may have lapped it. If send is MAX_LOOPBACK +
    // 5 ahead, the five oldest packets are already overwritten and are skipped here.
    if (loop->send - loop->get > MAX_LOOPBACK) loop->get = loop->send - MAX_LOOPBACK;

    while (loop->get < loop->send) {
        loopmsg_t *m = &loop->msgs[loop->get & (MAX_LOOPBACK - 1)];
        // Advanced before the size test, so an oversized packet is dropped once instead of being
        // met again on each call.
        loop->get++;
        if (m->datalen > net_message->maxsize) {
            Com_Printf("WARNING: NET_GetLoopPacket: %i byte packet dropped\n", m->datalen);
            continue;
        }
        memcpy(net_message->data, m->data, m->datalen);
        net_message->cursize = m->datalen;
        memset(net_from, 0, sizeof(*net_from));
        net_from->type = NA_LOOPBACK;
        return true;
    }
    return false;
}

void NET_SendLoopPacket(netsrc_t sock, int length, const void *data, netadr_t to) {
    // Must precede the copy into the fixed-size slot; a refused packet uses up no slot.
    if (length < 0 || length > LOOPBACK_SLOT_SIZE) {
        Com_Printf("WARNING: NET_SendLoopPacket: %i byte packet dropped\n", length);
        return;
    }
    // Flipping the low bit selects the other side's ring, as rings are indexed by receiver.
    loopback_t *loop = &loopbacks[(sock ^ 1) & 1];
    loopmsg_t *m = &loop->msgs[loop->send & (MAX_LOOPBACK - 1)];
    loop->send++;
    memcpy(m->data, data, length);
    m->datalen = length;
}

// == packet delay queue

typedef struct packetQueue_s {
    struct packetQueue_s *next;
    int32_t length;
    byte *data;
    netadr_t to;
    int32_t release;  // Sys_Milliseconds when it may leave
} packetQueue_t;

// Head of the list, the oldest packet. Client and server packets share this one queue.
static packetQueue_t *packetQueue;

// Takes copies of the data and the address, so the caller may reuse its buffer at once, as the
// static ones below are. A negative length is ignored and the delay is capped at 999 ms.
void NET_QueuePacket(int length, const void *data, netadr_t to, int delayMsec) {
    if (length < 0) return;
    if (delayMsec > 999) delayMsec = 999;

    packetQueue_t *node = (packetQueue_t *)Z_SmallMalloc(sizeof(*node));
    // An empty packet still gets one byte, so the allocator is never asked for zero.
    node->data = (byte *)Z_SmallMalloc(length > 0 ? length : 1);
    memcpy(node->data, data, length);
    node->length = length;
    node->to = to;
    node->release = Sys_Milliseconds() + delayMsec;
    node->next = NULL;

    // Walks to the last next pointer, or stays at the head pointer when the queue is empty, so
    // both cases append with the same assignment.
    packetQueue_t **link = &packetQueue;
    while (*link) link = &(*link)->next;
    *link = node;
}

// Packets leave in the order they were queued: a later one that is due waits behind one that is not.
void NET_FlushPacketQueue(void) {
    int now = Sys_Milliseconds();
    // The comparison is strict: a packet queued at 1000 with a delay of 50 leaves once the clock
    // reads 1051.
    while (packetQueue && packetQueue->release < now) {
        packetQueue_t *node = packetQueue;
        packetQueue = node->next;
        Sys_SendPacket(node->length, node->data, node->to);
        // The data goes first, since its pointer is stored in the node.
        Z_Free(node->data);
        Z_Free(node);
    }
}

// Frees the waiting packets without sending them.
void NET_ClearPacketQueue(void) {
    while (packetQueue) {
        packetQueue_t *node = packetQueue;
        packetQueue = node->next;
        Z_Free(node->data);
        Z_Free(node);
    }
}

int NET_PacketQueueLength(void) {
    int n = 0;
    for (const packetQueue_t *node = packetQueue; node; node = node->next) n++;
    return n;
}

// == sending

static cvar_t *NET_DelayCvar(netsrc_t sock) {
    static cvar_t *cl_packetdelay, *sv_packetdelay;
    // Both cvars are fetched together, so testing one pointer covers the two.
    if (!cl_packetdelay) {
        cl_packetdelay = Cvar_Get("cl_packetdelay", "0", CVAR_CHEAT);
        sv_packetdelay = Cvar_Get("sv_packetdelay", "0", CVAR_CHEAT);
    }
    return sock == NS_CLIENT ? cl_packetdelay : sv_packetdelay;
}

// Bots and bad addresses get nothing, loopback packets go straight into the ring without any
// delay, and the rest pass through the delay queue or directly to the socket.
void NET_SendPacket(netsrc_t sock, int length, const void *data, netadr_t to) {
    if (showpackets && showpackets->integer && length >= 4) {
        int32_t head;
        memcpy(&head, data, sizeof(head));
        // Four 0xff bytes read as -1, the mark of an out-of-band packet, so only those are traced.
        if (head == -1) Com_Printf("send packet %4i\n", length);
    }

    if (to.type == NA_BOT || to.type == NA_BAD) return;
    if (to.type == NA_LOOPBACK) {
        NET_SendLoopPacket(sock, length, data, to);
        return;
    }

    const cvar_t *delay = NET_DelayCvar(sock);
    if (delay->integer > 0) {
        NET_QueuePacket(length, data, to, delay->integer);
    } else {
        Sys_SendPacket(length, data, to);
    }
}

// == out-of-band packets

void NET_OutOfBandPrint(netsrc_t sock, netadr_t adr, const char *format, ...) {
    static char string[MAX_MSGLEN];
    string[0] = string[1] = string[2] = string[3] = (char)0xff;

    va_list argptr;
    va_start(argptr, format);
    // Limited to the space behind the 4-byte marker; longer text is cut and still terminated, so
    // the strlen below finds the length really stored. "ping" makes a packet of 8 bytes.
    vsnprintf(string + 4, sizeof(string) - 4, format, argptr);
    va_end(argptr);

    NET_SendPacket(sock, (int)strlen(string + 4) + 4, string, adr);
}

// Bytes 0-11 stay readable ("connect " and the marker); the rest is Huffman-coded in place.
void NET_OutOfBandData(netsrc_t sock, netadr_t adr, const byte *data, int len) {
    static byte string[MAX_MSGLEN * 2];  // room for a text that codes longer than it is
    // Leaves room for the marker, so that the uncompressed packet is at most MAX_MSGLEN bytes.
    if (len < 0 || len > MAX_MSGLEN - 4) {
        Com_Printf("WARNING: NET_OutOfBandData: %i bytes is too long\n", len);
        return;
    }
    string[0] = string[1] = string[2] = string[3] = 0xff;
    memcpy(string + 4, data, len);

    msg_t mbuf;
    MSG_InitOOB(&mbuf, string, sizeof(string));
    // The bytes were copied straight into the buffer, so the message has to be told its length
    // before it is compressed.
    mbuf.cursize = len + 4;
    // The offset of 12 is the 4 marker bytes plus the 8 of "connect ". The length sent afterwards
    // is the message's cursize, not len + 4.
    Huff_Compress(&mbuf, 12);
    if (mbuf.overflowed) {
        Com_Printf("WARNING: NET_OutOfBandData: %i bytes don't compress into a packet\n", len);
        return;
    }
    NET_SendPacket(sock, mbuf.cursize, mbuf.data, adr);
}
