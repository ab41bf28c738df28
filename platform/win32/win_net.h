// State shared by the socket layer (win_net.cpp) and the SOCKS5 relay (win_socks.cpp): the relay's
// control connection and datagram address, the host's own addresses, and the look-up hook.
// Only the platform layer and its tests include this header.
#pragma once

#include "win_local.h"

#include <winsock2.h>
#include <wsipx.h>

#define MAX_LOCAL_ADDRESSES 16
#define RELAY_HEADER_SIZE 10   // reserved 2, fragment 1, address type 1, IPv4 address 4, port 2
#define RELAY_BUFFER_SIZE 4096 // header and payload of one relayed datagram

extern SOCKET socksControlSocket;        // TCP connection to the SOCKS server, 0 when none
extern bool relayActive;                 // datagrams to NA_IP addresses go through the relay
extern struct sockaddr_in relayAddress;  // the relay's datagram port, as the server named it
extern int net_socksTimeout;             // ms the whole negotiation may take; tests shorten it

extern byte localAddresses[MAX_LOCAL_ADDRESSES][4];
extern int numLocalAddresses;

// Every host-name look-up goes through this (gethostbyname by default); tests put their own
// resolver here so that no query leaves the machine.
extern struct hostent *(WSAAPI *net_gethostbyname)(const char *name);

const char *NET_WinsockErrorName(void);  // of WSAGetLastError
void NET_OpenSocks(int port);            // the outcome is relayActive
void NET_CloseSocks(void);               // closes the control connection and ends the relay
