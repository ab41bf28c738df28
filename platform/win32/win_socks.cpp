// The SOCKS5 relay (RFC 1928, user/password of RFC 1929): the negotiation over a TCP connection
// that asks the proxy for a UDP association. Wrapping and unwrapping the datagrams is the socket
// layer's (win_net.cpp); the control connection stays open as long as the relay is used.
#include "win_net.h"

// Gets a SOCKS5 proxy to relay UDP. NET_OpenSocks runs the exchange in a fixed order: connect,
// agree on a login method, log in if the proxy asks for it, request the association and store the
// relay's address. The helpers work on socksControlSocket and draw on one shared deadline, which
// NET_OpenSocks sets before the first wait. relayActive becomes true only after the last check, so
// a failure at an earlier step leaves the relay off.
int net_socksTimeout = 10000;

// The negotiation blocks start-up, so it gets one deadline for all its steps.
static DWORD socks_deadline;

static int NET_SocksRemaining(void) {
    // The unsigned difference read as signed survives the tick counter's wrap: deadline 0x10 and
    // now 0xFFFFFFF0 give 32 ms left. A passed deadline comes out negative and is returned as 0.
    int left = (int)(socks_deadline - GetTickCount());
    return left > 0 ? left : 0;
}

// Waits for the socket until the deadline; false (WSAETIMEDOUT) when it passes first.
static bool NET_SocksWait(bool forWrite) {
    fd_set set, errors;
    FD_ZERO(&set);
    FD_ZERO(&errors);
    FD_SET(socksControlSocket, &set);
    // Winsock reports a failed non-blocking connect in the exception set, not in the write set, so
    // both are watched.
    FD_SET(socksControlSocket, &errors);
    int left = NET_SocksRemaining();
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 and 500000. With 0 left,
    // select only polls.
    struct timeval tv = {left / 1000, (left % 1000) * 1000};
    int r = select(0, forWrite ? NULL : &set, forWrite ? &set : NULL, &errors, &tv);
    if (r == SOCKET_ERROR) return false;
    if (r == 0) {
        // A timeout is no error to select, so the code is set by hand for the callers' messages.
        WSASetLastError(WSAETIMEDOUT);
        return false;
    }
    if (FD_ISSET(socksControlSocket, &errors)) {
        int err = 0, len = sizeof(err);
        getsockopt(socksControlSocket, SOL_SOCKET, SO_ERROR, (char *)&err, &len);
        WSASetLastError(err ? err : WSAECONNREFUSED);
        return false;
    }
    return true;
}

static bool NET_SocksConnect(const struct sockaddr_in *address) {
    // A blocking connect could outlast the deadline. In non-blocking mode it returns at once with
    // WSAEWOULDBLOCK, and NET_SocksWait does the waiting.
    u_long nonBlocking = 1;
    if (ioctlsocket(socksControlSocket, FIONBIO, &nonBlocking) == SOCKET_ERROR) return false;
    if (connect(socksControlSocket, (const struct sockaddr *)address, sizeof(*address)) == SOCKET_ERROR) {
        if (WSAGetLastError() != WSAEWOULDBLOCK || !NET_SocksWait(true)) return false;
        int err = 0, len = sizeof(err);  // some stacks report a refused connection as writable
        getsockopt(socksControlSocket, SOL_SOCKET, SO_ERROR, (char *)&err, &len);
        if (err) {
            WSASetLastError(err);
            return false;
        }
    }
    // Back to blocking mode, which the sends and receives that follow rely on after their own
    // wait.
    nonBlocking = 0;
    return ioctlsocket(socksControlSocket, FIONBIO, &nonBlocking) != SOCKET_ERROR;
}

static bool NET_SocksSend(const byte *data, int length) {
    if (!NET_SocksWait(true)) {
        Com_Printf("NET_OpenSocks: send: %s\n", NET_WinsockErrorName());
        return false;
    }
    if (send(socksControlSocket, (const char *)data, length, 0) == SOCKET_ERROR) {
        Com_Printf("NET_OpenSocks: send: %s\n", NET_WinsockErrorName());
        return false;
    }
    return true;
}

// One receive of at most 64 bytes, as each reply comes; -1 after printing the error.
static int NET_SocksRecv(byte *buf) {
    // Stays SOCKET_ERROR when the wait fails, so a timeout and a failed recv share one message. A
    // result of 0 means the proxy closed the connection; callers reject it by their length checks.
    int len = SOCKET_ERROR;
    if (NET_SocksWait(false)) len = recv(socksControlSocket, (char *)buf, 64, 0);
    if (len == SOCKET_ERROR) {
        Com_Printf("NET_OpenSocks: recv: %s\n", NET_WinsockErrorName());
        return -1;
    }
    return len;
}

// Can be called at any time, also twice: 0 stands for no socket. Closing the control connection
// ends the association at the proxy as well.
void NET_CloseSocks(void) {
    if (socksControlSocket && socksControlSocket != INVALID_SOCKET) closesocket(socksControlSocket);
    socksControlSocket = 0;
    relayActive = false;
}

void NET_OpenSocks(int port) {
    byte buf[64];

    relayActive = false;
    Com_Printf("Opening connection to SOCKS server.\n");
    socks_deadline = GetTickCount() + (DWORD)net_socksTimeout;

    // Drops the connection of an earlier call. The error returns below leave the new socket open,
    // and it is closed here or in NET_CloseSocks.
    if (socksControlSocket && socksControlSocket != INVALID_SOCKET) closesocket(socksControlSocket);
    socksControlSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socksControlSocket == INVALID_SOCKET) {
        Com_Printf("WARNING: NET_OpenSocks: socket: %s\n", NET_WinsockErrorName());
        socksControlSocket = 0;
        return;
    }

    struct hostent *h = net_gethostbyname(Cvar_VariableString("net_socksServer"));
    if (!h) {
        Com_Printf("WARNING: NET_OpenSocks: gethostbyname: %s\n", NET_WinsockErrorName());
        return;
    }
    // The copy below takes exactly 4 bytes, so the entry must be an IPv4 one with at least one
    // address.
    if (h->h_addrtype != AF_INET || !h->h_addr_list[0]) {
        Com_Printf("WARNING: NET_OpenSocks: gethostbyname: address type was not AF_INET\n");
        return;
    }
    struct sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    memcpy(&address.sin_addr, h->h_addr_list[0], 4);
    address.sin_port = htons((u_short)Cvar_VariableIntegerValue("net_socksPort"));
    if (!NET_SocksConnect(&address)) {
        Com_Printf("NET_OpenSocks: connect: %s\n", NET_WinsockErrorName());
        return;
    }

    // == method selection
    const char *username = Cvar_VariableString("net_socksUsername");
    const char *password = Cvar_VariableString("net_socksPassword");
    const bool credentials = username[0] || password[0];
    // Version, number of methods, then the methods: 0 is no login, 2 is user and password. Without
    // credentials 5 1 0 is sent, with them 5 2 0 2.
    const byte greeting[4] = {5, (byte)(credentials ? 2 : 1), 0, 2};
    if (!NET_SocksSend(greeting, credentials ? 4 : 3)) return;

    int len = NET_SocksRecv(buf);
    if (len < 0) return;
    if (len != 2 || buf[0] != 5) {
        Com_Printf("NET_OpenSocks: bad response\n");
        return;
    }
    // Method 0 goes straight on to the association and 2 through the login below. Anything else
    // ends here, including 255, the proxy's answer when it accepts none.
    if (buf[1] != 0 && buf[1] != 2) {
        Com_Printf("NET_OpenSocks: request denied\n");
        return;
    }

    // == user and password
    if (buf[1] == 2) {
        const int ulen = (int)strlen(username), plen = (int)strlen(password);
        // the request's length fields are one byte each
        if (ulen > 255 || plen > 255) {
            Com_Printf("NET_OpenSocks: user name or password longer than 255 characters\n");
            return;
        }
        byte request[3 + 255 + 255];
        // The login has its own version number, 1, and its reply is checked for 1, not 5. User
        // "ab" with password "xyz" is sent as 1, 2, a, b, 3, x, y, z: 3 + 2 + 3 = 8 bytes.
        request[0] = 1;
        request[1] = (byte)ulen;
        memcpy(request + 2, username, ulen);
        request[2 + ulen] = (byte)plen;
        memcpy(request + 3 + ulen, password, plen);
        if (!NET_SocksSend(request, 3 + ulen + plen)) return;

        len = NET_SocksRecv(buf);
        if (len < 0) return;
        if (len != 2 || buf[0] != 1) {
            Com_Printf("NET_OpenSocks: bad response\n");
            return;
        }
        if (buf[1] != 0) {
            Com_Printf("NET_OpenSocks: authentication failed\n");
            return;
        }
    }

    // == UDP association for the local port
    const u_short netPort = htons((u_short)port);
    byte associate[10] = {5, 3, 0, 1, 0, 0, 0, 0, 0, 0};
    // The request is version 5, command 3 (UDP association), a reserved 0, address type 1 (IPv4),
    // a zero address and the port in network order: port 5000 fills the last two bytes with 0x13
    // 0x88.
    memcpy(associate + 8, &netPort, 2);
    if (!NET_SocksSend(associate, sizeof(associate))) return;

    len = NET_SocksRecv(buf);
    if (len < 0) return;
    // The checks go from the front of the reply, so a refusal or a foreign address type gets its
    // own message even if the reply is short. A full IPv4 reply needs 4 + 4 + 2 = 10 bytes.
    if (len < 2 || buf[0] != 5) {
        Com_Printf("NET_OpenSocks: bad response\n");
        return;
    }
    if (buf[1] != 0) {
        Com_Printf("NET_OpenSocks: request denied: %i\n", buf[1]);
        return;
    }
    if (len >= 4 && buf[3] != 1) {
        Com_Printf("NET_OpenSocks: relay address is not IPV4: %i\n", buf[3]);
        return;
    }
    if (len < 10) {  // the relay's address is missing
        Com_Printf("NET_OpenSocks: bad response\n");
        return;
    }

    memset(&relayAddress, 0, sizeof(relayAddress));
    relayAddress.sin_family = AF_INET;
    // Address and port arrive in network order, which sockaddr_in also uses, so they are copied
    // without conversion.
    memcpy(&relayAddress.sin_addr, buf + 4, 4);
    memcpy(&relayAddress.sin_port, buf + 8, 2);
    relayActive = true;
}
