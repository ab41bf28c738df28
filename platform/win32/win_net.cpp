// The engine's only contact with Winsock 1.1: the non-blocking UDP and IPX sockets, reading and
// sending datagrams (wrapped for the SOCKS relay when it is active), address conversions, host
// look-ups, the local-network test, and the network cvars with "net_restart". The relay's
// negotiation is in win_socks.cpp.
#include "win_net.h"

// == state

static SOCKET ip_socket;   // 0 when none
static SOCKET ipx_socket;  // 0 when none
// The state NET_Config last applied, compared with the wanted one to tell a start or stop from a
// restart. It can be true although no socket could be opened.
static bool networkEnabled;
// Set between a successful WSAStartup and WSACleanup; NET_Config does nothing while it is false.
static bool winsockStarted;

SOCKET socksControlSocket;
// While set, datagrams to an NA_IP address leave wrapped for relayAddress, and those arriving from
// relayAddress are unwrapped.
bool relayActive;
struct sockaddr_in relayAddress;

// The machine's own IPv4 addresses, in the byte order they are written, against which
// Sys_AddressIsLAN compares. The first numLocalAddresses entries are valid.
byte localAddresses[MAX_LOCAL_ADDRESSES][4];
int numLocalAddresses;

// Both name look-ups in this file go through this pointer, so another resolver can be put in its
// place.
struct hostent *(WSAAPI *net_gethostbyname)(const char *name) = gethostbyname;

static cvar_t *net_noudp, *net_noipx, *net_socksEnabled;

// == error names

const char *NET_WinsockErrorName(void) {
    // Reads the thread's last Winsock error, so call it before another Winsock call can replace
    // that error. The result is a string constant that nobody frees.
    switch (WSAGetLastError()) {
// The # operator takes the argument as written, so the text is the constant's name and not its
// number.
#define NET_ERROR_NAME(code) \
    case code:               \
        return #code;
        NET_ERROR_NAME(WSAEINTR)
        NET_ERROR_NAME(WSAEBADF)
        NET_ERROR_NAME(WSAEACCES)
        NET_ERROR_NAME(WSAEFAULT)
        NET_ERROR_NAME(WSAEINVAL)
        NET_ERROR_NAME(WSAEMFILE)
        NET_ERROR_NAME(WSAEWOULDBLOCK)
        NET_ERROR_NAME(WSAEINPROGRESS)
        NET_ERROR_NAME(WSAEALREADY)
        NET_ERROR_NAME(WSAENOTSOCK)
        NET_ERROR_NAME(WSAEDESTADDRREQ)
        NET_ERROR_NAME(WSAEMSGSIZE)
        NET_ERROR_NAME(WSAEPROTOTYPE)
        NET_ERROR_NAME(WSAENOPROTOOPT)
        NET_ERROR_NAME(WSAEPROTONOSUPPORT)
        NET_ERROR_NAME(WSAESOCKTNOSUPPORT)
        NET_ERROR_NAME(WSAEOPNOTSUPP)
        NET_ERROR_NAME(WSAEPFNOSUPPORT)
        NET_ERROR_NAME(WSAEAFNOSUPPORT)
        NET_ERROR_NAME(WSAEADDRINUSE)
        NET_ERROR_NAME(WSAEADDRNOTAVAIL)
        NET_ERROR_NAME(WSAENETDOWN)
        NET_ERROR_NAME(WSAENETUNREACH)
        NET_ERROR_NAME(WSAENETRESET)
        NET_ERROR_NAME(WSAECONNABORTED)
        NET_ERROR_NAME(WSAECONNRESET)
        NET_ERROR_NAME(WSAENOBUFS)
        NET_ERROR_NAME(WSAEISCONN)
        NET_ERROR_NAME(WSAENOTCONN)
        NET_ERROR_NAME(WSAESHUTDOWN)
        NET_ERROR_NAME(WSAETOOMANYREFS)
        NET_ERROR_NAME(WSAETIMEDOUT)
        NET_ERROR_NAME(WSAECONNREFUSED)
        NET_ERROR_NAME(WSAELOOP)
        NET_ERROR_NAME(WSAENAMETOOLONG)
        NET_ERROR_NAME(WSAEHOSTDOWN)
        NET_ERROR_NAME(WSASYSNOTREADY)
        NET_ERROR_NAME(WSAVERNOTSUPPORTED)
        NET_ERROR_NAME(WSANOTINITIALISED)
        NET_ERROR_NAME(WSAEDISCON)
        NET_ERROR_NAME(WSAHOST_NOT_FOUND)
        NET_ERROR_NAME(WSATRY_AGAIN)
        NET_ERROR_NAME(WSANO_RECOVERY)
        NET_ERROR_NAME(WSANO_DATA)
#undef NET_ERROR_NAME
    default:
        // Reached for any code without a case above, not just for zero.
        return "NO ERROR";
    }
}

// == address conversions

static void NET_AdrToSockaddr(const netadr_t *a, struct sockaddr *s) {
    // Clearing first gives the fields that no case sets a known value: the IP padding, and the
    // network number of an IPX broadcast, where zero means the local network. An unhandled address
    // type leaves the family 0.
    memset(s, 0, sizeof(*s));
    struct sockaddr_in *in = (struct sockaddr_in *)s;
    SOCKADDR_IPX *ipx = (SOCKADDR_IPX *)s;
    switch (a->type) {
    case NA_BROADCAST:
        in->sin_family = AF_INET;
        // Ports are copied unswapped in both directions, so netadr_t holds them in network byte
        // order.
        in->sin_port = a->port;
        in->sin_addr.s_addr = INADDR_BROADCAST;
        break;
    case NA_IP:
        in->sin_family = AF_INET;
        in->sin_port = a->port;
        memcpy(&in->sin_addr, a->ip, 4);
        break;
    case NA_IPX:
        ipx->sa_family = AF_IPX;
        // The ten bytes of a->ipx are the network number (4) followed by the node number (6);
        // NET_SockaddrToAdr splits them the same way.
        memcpy(ipx->sa_netnum, a->ipx, 4);
        memcpy(ipx->sa_nodenum, a->ipx + 4, 6);
        ipx->sa_socket = a->port;
        break;
    case NA_BROADCAST_IPX:
        ipx->sa_family = AF_IPX;
        memset(ipx->sa_nodenum, 0xff, 6);
        ipx->sa_socket = a->port;
        break;
    default:
        break;
    }
}

// Writes only the fields of the family it finds and leaves the address untouched for any other,
// which is why both callers clear it first.
static void NET_SockaddrToAdr(const struct sockaddr *s, netadr_t *a) {
    if (s->sa_family == AF_INET) {
        const struct sockaddr_in *in = (const struct sockaddr_in *)s;
        a->type = NA_IP;
        memcpy(a->ip, &in->sin_addr, 4);
        a->port = in->sin_port;
    } else if (s->sa_family == AF_IPX) {
        const SOCKADDR_IPX *ipx = (const SOCKADDR_IPX *)s;
        a->type = NA_IPX;
        memcpy(a->ipx, ipx->sa_netnum, 4);
        memcpy(a->ipx + 4, ipx->sa_nodenum, 6);
        a->port = ipx->sa_socket;
    }
}

// Copies two characters so that strtol stops after them. "1F" gives 31; a pair that doesn't start
// as a hexadecimal number gives 0 and no error.
static int NET_HexPair(const char *s) {
    char pair[3] = {s[0], s[1], 0};
    return (int)strtol(pair, NULL, 16);
}

// A text of 21 characters with a dot at index 8 is an IPX address; anything else is IPv4 with
// port 0: dotted text, else a host name. A malformed dotted text is looked up as a name rather
// than taken as 255.255.255.255, the broadcast address.
static bool NET_StringToSockaddr(const char *s, struct sockaddr *sadr) {
    memset(sadr, 0, sizeof(*sadr));

    // Eight hex digits, the dot and twelve more make up the 21 characters. The network pairs start
    // at 0, 2, 4 and 6, the node pairs at 9, 11 and so on to 19, just past the dot.
    if (strlen(s) == 21 && s[8] == '.') {
        SOCKADDR_IPX *ipx = (SOCKADDR_IPX *)sadr;
        ipx->sa_family = AF_IPX;
        for (int i = 0; i < 4; i++) ipx->sa_netnum[i] = (char)NET_HexPair(s + i * 2);
        for (int i = 0; i < 6; i++) ipx->sa_nodenum[i] = (char)NET_HexPair(s + 9 + i * 2);
        ipx->sa_socket = 0;
        return true;
    }

    struct sockaddr_in *in = (struct sockaddr_in *)sadr;
    in->sin_family = AF_INET;
    in->sin_port = 0;
    if (s[0] >= '0' && s[0] <= '9') {
        unsigned long addr = inet_addr(s);
        // inet_addr returns INADDR_NONE both for an error and for the valid broadcast text, so
        // only the string comparison can tell them apart. Other failures go on to the name
        // look-up.
        if (addr != INADDR_NONE || !strcmp(s, "255.255.255.255")) {
            in->sin_addr.s_addr = addr;
            return true;
        }
    }
    // The look-up blocks the caller until the resolver answers or gives up. Only the first address
    // of the result is used.
    struct hostent *h = net_gethostbyname(s);
    if (!h || h->h_addrtype != AF_INET || !h->h_addr_list[0]) return false;
    memcpy(&in->sin_addr, h->h_addr_list[0], 4);
    return true;
}

bool Sys_StringToAdr(const char *s, netadr_t *a) {
    struct sockaddr sadr;
    // On failure the caller's address is left as it was. On success its port is 0, since the text
    // carries none.
    if (!NET_StringToSockaddr(s, &sadr)) return false;
    memset(a, 0, sizeof(*a));
    NET_SockaddrToAdr(&sadr, a);
    return true;
}

// == local addresses

bool Sys_AddressIsLAN(netadr_t adr) {
    // Loopback and IPX count as local without a look at the address list; the broadcast types fall
    // out at the next test.
    if (adr.type == NA_LOOPBACK || adr.type == NA_IPX) return true;
    if (adr.type != NA_IP) return false;
    if (adr.ip[0] == 127 && adr.ip[1] == 0 && adr.ip[2] == 0 && adr.ip[3] == 1) return true;

    for (int i = 0; i < numLocalAddresses; i++) {
        const byte *local = localAddresses[i];
        // Compares by the old address classes, where the first byte tells how much of the address
        // names the network: below 128 one byte, below 192 two, otherwise three. A remote first
        // byte of 10 thus matches any local address that starts with 10.
        if (adr.ip[0] < 128) {
            if (local[0] == adr.ip[0]) return true;
        } else if (adr.ip[0] < 192) {
            if (local[0] == adr.ip[0] && local[1] == adr.ip[1]) return true;
            // The private 172 block spans second bytes 16 to 31, wider than the two-byte
            // comparison. The mask keeps the high four bits, so 20 and 31 both give 16 and count
            // as one network.
            if (adr.ip[0] == 172 && (adr.ip[1] & 0xf0) == 16 && local[0] == 172 && (local[1] & 0xf0) == 16) return true;
        } else {
            if (!memcmp(local, adr.ip, 3)) return true;
            // The private 192.168 block is taken as one network even when the third bytes differ.
            if (adr.ip[0] == 192 && adr.ip[1] == 168 && local[0] == 192 && local[1] == 168) return true;
        }
    }
    return false;
}

static void NET_ListLocalAddresses(void) {
    char hostname[256];
    if (gethostname(hostname, sizeof(hostname)) == SOCKET_ERROR) return;
    // gethostname need not terminate a name that it had to cut.
    hostname[sizeof(hostname) - 1] = 0;
    struct hostent *h = net_gethostbyname(hostname);
    if (!h) return;

    Com_Printf("Hostname: %s\n", h->h_name);
    for (int i = 0; h->h_aliases && h->h_aliases[i]; i++) Com_Printf("Alias: %s\n", h->h_aliases[i]);

    if (h->h_addrtype != AF_INET) return;
    // The old list is dropped only once a look-up has produced IPv4 results, so a failed one keeps
    // the earlier addresses.
    numLocalAddresses = 0;
    for (int i = 0; h->h_addr_list[i] && numLocalAddresses < MAX_LOCAL_ADDRESSES; i++) {
        byte *ip = localAddresses[numLocalAddresses++];
        memcpy(ip, h->h_addr_list[i], 4);
        Com_Printf("IP: %i.%i.%i.%i\n", ip[0], ip[1], ip[2], ip[3]);
    }
}

void NET_PrintLocalAddresses(void) {
    for (int i = 0; i < numLocalAddresses; i++) {
        const byte *ip = localAddresses[i];
        Com_Printf("IP: %i.%i.%i.%i\n", ip[0], ip[1], ip[2], ip[3]);
    }
}

// == opening sockets

// Closes s after a failure that was already printed.
static SOCKET NET_CloseFailed(SOCKET s) {
    // Callers print before coming here because closesocket could change the last error. The 0
    // returned is this file's value for no socket.
    closesocket(s);
    return 0;
}

static SOCKET UDP_OpenSocket(const char *net_interface, int port) {
    if (net_interface && net_interface[0]) {
        Com_Printf("Opening IP socket: %s:%i\n", net_interface, port);
    } else {
        Com_Printf("Opening IP socket: localhost:%i\n", port);
    }

    // The result is either a bound, non-blocking socket that may broadcast, or 0. Each failure
    // past this point closes the socket, so none is left open.
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        if (WSAGetLastError() != WSAEAFNOSUPPORT) {
            Com_Printf("WARNING: UDP_OpenSocket: socket: %s\n", NET_WinsockErrorName());
        }
        return 0;
    }
    // NET_GetPacket polls from the main thread; on a blocking socket an empty queue would stop it
    // there.
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR) {
        Com_Printf("WARNING: UDP_OpenSocket: ioctl FIONBIO: %s\n", NET_WinsockErrorName());
        return NET_CloseFailed(s);
    }
    // Winsock refuses a send to the broadcast address unless this option is on.
    int broadcast = 1;
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, (const char *)&broadcast, sizeof(broadcast)) == SOCKET_ERROR) {
        Com_Printf("WARNING: UDP_OpenSocket: setsockopt SO_BROADCAST: %s\n", NET_WinsockErrorName());
        return NET_CloseFailed(s);
    }

    struct sockaddr_in address;
    memset(&address, 0, sizeof(address));
    // With no name, or with "localhost", the address stays zero and the socket is bound to all
    // interfaces, not just to loopback.
    if (net_interface && net_interface[0] && V_stricmp(net_interface, "localhost")) {
        // an interface that names nothing must not widen to all of them
        if (!NET_StringToSockaddr(net_interface, (struct sockaddr *)&address) || address.sin_family != AF_INET) {
            Com_Printf("WARNING: UDP_OpenSocket: bad interface address %s\n", net_interface);
            return NET_CloseFailed(s);
        }
    }
    address.sin_family = AF_INET;
    // Port -1 becomes 0, which lets the system choose a free port.
    address.sin_port = port == -1 ? 0 : htons((u_short)port);
    if (bind(s, (const struct sockaddr *)&address, sizeof(address)) == SOCKET_ERROR) {
        Com_Printf("WARNING: UDP_OpenSocket: bind: %s\n", NET_WinsockErrorName());
        return NET_CloseFailed(s);
    }
    return s;
}

static SOCKET IPX_Socket(int port) {
    SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    if (s == INVALID_SOCKET) {
        if (WSAGetLastError() != WSAEAFNOSUPPORT) {  // no IPX on this system: quietly none
            Com_Printf("WARNING: IPX_Socket: socket: %s\n", NET_WinsockErrorName());
        }
        return 0;
    }
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR) {
        Com_Printf("WARNING: IPX_Socket: ioctl FIONBIO: %s\n", NET_WinsockErrorName());
        return NET_CloseFailed(s);
    }
    int broadcast = 1;
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, (const char *)&broadcast, sizeof(broadcast)) == SOCKET_ERROR) {
        Com_Printf("WARNING: IPX_Socket: setsockopt SO_BROADCAST: %s\n", NET_WinsockErrorName());
        return NET_CloseFailed(s);
    }

    // The network and node numbers stay zero, so only the socket number is asked for; as with UDP,
    // -1 leaves that to the system.
    SOCKADDR_IPX address;
    memset(&address, 0, sizeof(address));
    address.sa_family = AF_IPX;
    address.sa_socket = port == -1 ? 0 : htons((u_short)port);
    if (bind(s, (const struct sockaddr *)&address, sizeof(address)) == SOCKET_ERROR) {
        Com_Printf("WARNING: IPX_Socket: bind: %s\n", NET_WinsockErrorName());
        return NET_CloseFailed(s);
    }
    return s;
}

static void NET_OpenIP(void) {
    cvar_t *ip = Cvar_Get("net_ip", "localhost", CVAR_LATCH);
    int port = Cvar_Get("net_port", va("%i", PORT_SERVER), CVAR_LATCH)->integer;

    // Tries ten ports in a row, so several copies can run on one machine: with net_port 5000 it
    // goes from 5000 to 5009. Any failure moves on to the next port, not just one in use. If all
    // ten fail, ip_socket is 0 and IP sends are dropped silently.
    for (int i = 0; i < 10; i++) {
        ip_socket = UDP_OpenSocket(ip->string, port + i);
        if (!ip_socket) continue;
        Cvar_SetValue("net_port", (float)(port + i));
        // The relay is set up with the port that was really bound, so this has to follow the
        // successful open.
        if (net_socksEnabled->integer) NET_OpenSocks(port + i);
        NET_ListLocalAddresses();
        return;
    }
    Com_Printf("WARNING: Couldn't allocate IP port\n");
}

// Makes a single attempt, without the search through ports that NET_OpenIP does.
static void NET_OpenIPX(void) {
    int port = Cvar_Get("net_port", va("%i", PORT_SERVER), CVAR_LATCH)->integer;
    ipx_socket = IPX_Socket(port);
}

// == configuration

// True when one of the cvars was registered before and has its modified flag set; nothing clears
// those flags, so every call after the first reports a change.
static bool NET_RegisterCvars(void) {
    // Static because the next call reads the modified flags through these pointers.
    static cvar_t *net_socksServer, *net_socksPort, *net_socksUsername, *net_socksPassword;
    struct {
        cvar_t **var;
        const char *name, *value;
    } table[] = {
        {&net_noudp, "net_noudp", "0"},
        {&net_noipx, "net_noipx", "0"},
        {&net_socksEnabled, "net_socksEnabled", "0"},
        {&net_socksServer, "net_socksServer", ""},
        {&net_socksPort, "net_socksPort", "1080"},
        {&net_socksUsername, "net_socksUsername", ""},
        {&net_socksPassword, "net_socksPassword", ""},
    };
    bool modified = false;
    for (auto &t : table) {
        // Tested before Cvar_Get: on the first call the pointer is still NULL, so a newly
        // registered cvar doesn't count as changed.
        if (*t.var && (*t.var)->modified) modified = true;
        *t.var = Cvar_Get(t.name, t.value, CVAR_ARCHIVE | CVAR_LATCH);
    }
    return modified;
}

// Clears the variable along with closing, so a second call on the same socket does nothing.
static void NET_CloseSocket(SOCKET *s) {
    if (*s && *s != INVALID_SOCKET) closesocket(*s);
    *s = 0;
}

void NET_Config(bool enableNetworking) {
    if (!winsockStarted) return;  // no network for this run
    bool modified = NET_RegisterCvars();
    // With both protocols switched off there is nothing to open, so the request is treated as a
    // request to disable.
    if (net_noudp->integer && net_noipx->integer) enableNetworking = false;

    bool stop, start;
    // When the wanted state is already in force, only changed cvars on an enabled network cause
    // work, and then both stop and start are set to reopen the sockets. A real transition sets
    // just one of them.
    if (enableNetworking == networkEnabled) {
        stop = start = modified && enableNetworking;
    } else {
        networkEnabled = enableNetworking;
        start = enableNetworking;
        stop = !enableNetworking;
    }

    // Closing has to come before opening: a socket still bound to net_port would make the new bind
    // fail and push the search to the next port.
    if (stop) {
        NET_CloseSocket(&ip_socket);
        NET_CloseSocks();
        NET_CloseSocket(&ipx_socket);
    }
    if (start) {
        if (!net_noudp->integer) NET_OpenIP();
        if (!net_noipx->integer) NET_OpenIPX();
    }
}

void NET_Init(void) {
    if (winsockStarted) return;
    WSADATA winsockdata;
    // WSAStartup returns its error code directly; WSAGetLastError can't be used until it has
    // succeeded.
    int r = WSAStartup(MAKEWORD(1, 1), &winsockdata);
    if (r) {
        Com_Printf("WARNING: Winsock initialization failed, returned %d\n", r);
        return;
    }
    // Must be set before NET_Config, which returns at once while it is false.
    winsockStarted = true;
    Com_Printf("Winsock Initialized\n");
    NET_RegisterCvars();
    NET_Config(true);
}

// The process never needs this (the system reclaims the sockets); it lets a test start over.
void NET_Shutdown(void) {
    if (!winsockStarted) return;
    NET_Config(false);
    NET_CloseSocket(&ip_socket);
    NET_CloseSocks();
    NET_CloseSocket(&ipx_socket);
    networkEnabled = false;
    // Balances the single WSAStartup after the sockets are closed; clearing the flag then lets
    // NET_Init run again.
    WSACleanup();
    winsockStarted = false;
}

// Doesn't wait at all; the loop in WinMain does its own sleeping.
void NET_Sleep(int) {}

// == datagrams

bool NET_GetPacket(netadr_t *net_from, msg_t *net_message) {
    // Delivers at most one datagram a call, IP before IPX. A continue below goes on to the next
    // socket and doesn't read the same one again.
    const SOCKET sockets[2] = {ip_socket, ipx_socket};
    for (SOCKET s : sockets) {
        if (!s) continue;

        struct sockaddr from;
        int fromlen = sizeof(from);
        memset(&from, 0, sizeof(from));
        int ret = recvfrom(s, (char *)net_message->data, net_message->maxsize, 0, &from, &fromlen);
        if (ret == SOCKET_ERROR) {
            int err = WSAGetLastError();
            // WSAEWOULDBLOCK means that the queue is empty. On a UDP socket WSAECONNRESET reports
            // that an earlier send reached a closed port, so neither is worth a message.
            if (err != WSAEWOULDBLOCK && err != WSAECONNRESET) {
                Com_Printf("NET_GetPacket: %s\n", NET_WinsockErrorName());
            }
            continue;
        }

        // The relay test below compares whole address records, so stray bytes in the padding would
        // make the relay's own packets look foreign.
        if (s == ip_socket) memset(((struct sockaddr_in *)&from)->sin_zero, 0, 8);

        if (relayActive && s == ip_socket && !memcmp(&from, &relayAddress, sizeof(relayAddress))) {
            const byte *h = net_message->data;
            // Three zero bytes and address type 1 (IPv4) must open a relayed packet; the third is
            // the fragment number, so fragments are dropped too. The real sender follows, address
            // at offset 4 and port at 8.
            if (ret < RELAY_HEADER_SIZE || h[0] || h[1] || h[2] || h[3] != 1) continue;
            memset(net_from, 0, sizeof(*net_from));
            net_from->type = NA_IP;
            memcpy(net_from->ip, h + 4, 4);
            memcpy(&net_from->port, h + 8, 2);
            // The payload isn't moved: reading starts behind the header, in bytes here and in bits
            // on the next line, while cursize still counts the header.
            net_message->readcount = RELAY_HEADER_SIZE;
            net_message->bit = RELAY_HEADER_SIZE << 3;
        } else {
            memset(net_from, 0, sizeof(*net_from));
            NET_SockaddrToAdr(&from, net_from);
            net_message->readcount = 0;
            net_message->bit = 0;
        }

        // A datagram that exactly fills the buffer is refused too, so the longest one accepted is
        // maxsize - 1 bytes, relay header included.
        if (ret == net_message->maxsize) {
            Com_Printf("Oversize packet from %s\n", NET_AdrToString(*net_from));
            continue;
        }
        net_message->cursize = ret;
        return true;
    }
    return false;
}

void Sys_SendPacket(int length, const void *data, netadr_t to) {
    SOCKET s;
    if (to.type == NA_BROADCAST || to.type == NA_IP) {
        s = ip_socket;
    } else if (to.type == NA_IPX || to.type == NA_BROADCAST_IPX) {
        s = ipx_socket;
    } else {
        Com_Error(ERR_FATAL, "Sys_SendPacket: bad address type");
    }
    // A protocol that is switched off or failed to open drops its packets without a message.
    if (!s) return;

    struct sockaddr addr;
    NET_AdrToSockaddr(&to, &addr);
    // The IPX record is 14 bytes and the IP one 16, so the length follows the family that was
    // filled in.
    const int addrlen = addr.sa_family == AF_IPX ? (int)sizeof(SOCKADDR_IPX) : (int)sizeof(struct sockaddr_in);

    int ret;
    // Broadcasts don't go through the relay; they are sent straight to the local network.
    if (relayActive && to.type == NA_IP) {
        // Static, so one buffer serves every call and two threads must not send through the relay
        // at once.
        static char socksBuf[RELAY_BUFFER_SIZE];
        // Keeps header and payload inside the buffer; a negative length would turn into a huge
        // size in memcpy.
        if (length < 0 || length > RELAY_BUFFER_SIZE - RELAY_HEADER_SIZE) {
            Com_Printf("WARNING: Sys_SendPacket: %i bytes don't fit the SOCKS relay\n", length);
            return;
        }
        // Builds the header that NET_GetPacket checks: three zero bytes, type 1, then the
        // destination's address and port, already in network order.
        socksBuf[0] = socksBuf[1] = socksBuf[2] = 0;
        socksBuf[3] = 1;
        memcpy(socksBuf + 4, to.ip, 4);
        memcpy(socksBuf + 8, &to.port, 2);
        memcpy(socksBuf + RELAY_HEADER_SIZE, data, length);
        ret = sendto(s, socksBuf, length + RELAY_HEADER_SIZE, 0, (const struct sockaddr *)&relayAddress,
                     sizeof(relayAddress));
    } else {
        ret = sendto(s, (const char *)data, length, 0, &addr, addrlen);
    }

    if (ret == SOCKET_ERROR) {
        int err = WSAGetLastError();
        // The datagram is lost and not queued again; senders have to allow for that, as with any
        // UDP loss.
        if (err == WSAEWOULDBLOCK) return;
        // A broadcast can fail this way when no network is up to carry it, so it isn't reported.
        if (err == WSAEADDRNOTAVAIL && (to.type == NA_BROADCAST || to.type == NA_BROADCAST_IPX)) return;
        Com_Printf("NET_SendPacket: %s\n", NET_WinsockErrorName());
    }
}
