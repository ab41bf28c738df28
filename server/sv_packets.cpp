// Every datagram the server receives: connected clients' channel packets, and connectionless
// commands (status queries, the challenge handshake, connect requests, the remote console); and the
// heartbeats that announce the server to master servers.
#include "server_local.h"

#include <stdlib.h>

#define HEARTBEAT_MSEC 300000
#define HEARTBEAT_GAME "VrellArena-1"
#define PORT_MASTER 27950
#define MAX_CHALLENGE_TEXT 128     // the challenge word a browser asks to be echoed
#define MAX_STATUS_PLAYERS 16384  // characters of the player list of a status reply
#define RCON_OUTPUT_CHARS 1008
#define RCON_SPACING_MSEC 500

// == rate limits
// Every connectionless request makes the server send a reply, often larger than the request: the
// server must not become an amplifier for spoofed floods. Each sender address has a bucket, which
// senders whose addresses share a slot share too, and all requests together one more; a request
// over either limit is dropped without a reply.

typedef struct {
    int lastTime;
    int burst;
} leakyBucket_t;

#define MAX_BUCKETS 1024
#define BUCKET_BURST 10           // requests a sender may make at once
#define BUCKET_PERIOD 100         // ms per request after that
#define OVERALL_BURST 200
#define OVERALL_PERIOD 5          // all senders together: 200 per second

static leakyBucket_t sv_buckets[MAX_BUCKETS];
static leakyBucket_t sv_overallBucket;

// true when the request must be dropped
static bool SV_BucketFull(leakyBucket_t *bucket, int burst, int period) {
    int now = Sys_Milliseconds();
    int interval = now - bucket->lastTime;
    int expired = interval / period;
    if (interval < 0 || expired > bucket->burst) {
        bucket->burst = 0;
        bucket->lastTime = now;
    } else {
        bucket->burst -= expired;
        bucket->lastTime = now - interval % period;
    }
    if (bucket->burst < burst) {
        bucket->burst++;
        return false;
    }
    return true;
}

// The sender's bucket, by its address without the port (one host may use many ports). A bucket is
// never started afresh for another sender: two addresses taking turns would each find it empty.
static leakyBucket_t *SV_BucketForAddress(netadr_t from) {
    uint32_t hash = 2166136261u;
    const byte *key = from.type == NA_IPX ? from.ipx : from.ip;
    int len = from.type == NA_IPX ? 10 : 4;
    for (int i = 0; i < len; i++) hash = (hash ^ key[i]) * 16777619u;
    return &sv_buckets[hash % MAX_BUCKETS];
}

static bool SV_RequestLimited(netadr_t from) {
    if (NET_IsLocalAddress(from)) return false;
    if (SV_BucketFull(SV_BucketForAddress(from), BUCKET_BURST, BUCKET_PERIOD)) return true;
    return SV_BucketFull(&sv_overallBucket, OVERALL_BURST, OVERALL_PERIOD);
}

// == status queries

// Names reach other players' screens, the console and the log: no control characters.
void SV_CleanName(char *name) {
    char *out = name;
    for (const char *in = name; *in; in++) {
        if ((byte)*in >= 32) *out++ = *in;
    }
    *out = 0;
}

static void SVC_Status(netadr_t from) {
    if (sv_gametype->integer == 2) return;
    const char *challenge = Cmd_Argv(1);
    if (strlen(challenge) > MAX_CHALLENGE_TEXT) return;

    char infostring[MAX_INFO_STRING];
    V_strncpyz(infostring, Cvar_InfoString(CVAR_SERVERINFO), sizeof(infostring));
    Info_SetValueForKey(infostring, "challenge", challenge);

    char status[MAX_STATUS_PLAYERS];
    status[0] = 0;
    int statusLength = 0;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        const client_t *cl = &svs.clients[i];
        if (cl->state < CS_CONNECTED) continue;
        char player[MAX_STRING_CHARS];
        const playerState_t *ps = sv.gameClients ? SV_GameClientByNumber(i) : NULL;
        Com_sprintf(player, sizeof(player), "%i %i \"%s\"\n", ps ? ps->persistant[0] : 0, cl->ping, cl->name);
        int playerLength = (int)strlen(player);
        if (statusLength + playerLength >= (int)sizeof(status)) break;
        memcpy(status + statusLength, player, playerLength + 1);
        statusLength += playerLength;
    }

    NET_OutOfBandPrint(NS_SERVER, from, "statusResponse\n%s\n%s", infostring, status);
}

static void SVC_Info(netadr_t from) {
    if (sv_gametype->integer == 2 || Cvar_VariableIntegerValue("ui_singlePlayerActive")) return;
    const char *challenge = Cmd_Argv(1);
    if (strlen(challenge) > MAX_CHALLENGE_TEXT) return;

    int count = 0;
    for (int i = sv_privateClients->integer; i < sv_maxclients->integer; i++) {
        if (i >= 0 && svs.clients[i].state >= CS_CONNECTED) count++;
    }

    char infostring[MAX_INFO_STRING];
    infostring[0] = 0;
    Info_SetValueForKey(infostring, "challenge", challenge);
    Info_SetValueForKey(infostring, "protocol", va("%i", PROTOCOL_VERSION));
    Info_SetValueForKey(infostring, "hostname", sv_hostname->string);
    Info_SetValueForKey(infostring, "mapname", sv_mapname->string);
    Info_SetValueForKey(infostring, "clients", va("%i", count));
    Info_SetValueForKey(infostring, "sv_maxclients", va("%i", sv_maxclients->integer - sv_privateClients->integer));
    Info_SetValueForKey(infostring, "gametype", va("%i", sv_gametype->integer));
    Info_SetValueForKey(infostring, "pure", va("%i", sv_pure->integer));
    if (sv_minPing->integer) Info_SetValueForKey(infostring, "minPing", va("%i", sv_minPing->integer));
    if (sv_maxPing->integer) Info_SetValueForKey(infostring, "maxPing", va("%i", sv_maxPing->integer));
    const char *game = Cvar_VariableString("fs_game");
    if (*game) Info_SetValueForKey(infostring, "game", game);

    NET_OutOfBandPrint(NS_SERVER, from, "infoResponse\n%s", infostring);
}

// == challenges and connecting

// Challenges must not be guessable from the clock: a spoofed connect would need only the time.
static int SV_NewChallenge(void) {
    uint32_t bits;
    Com_RandomBytes((byte *)&bits, sizeof(bits));
    int challenge = (int)(bits & 0x7fffffff);
    return challenge ? challenge : 1;
}

static void SV_GetChallenge(netadr_t from) {
    if (sv_gametype->integer == 2 || Cvar_VariableIntegerValue("ui_singlePlayerActive")) return;

    int oldest = 0, oldestTime = 0x7fffffff;
    challenge_t *challenge = svs.challenges;
    int i;
    for (i = 0; i < MAX_CHALLENGES; i++, challenge++) {
        if (!challenge->connected && NET_CompareAdr(from, challenge->adr)) break;
        if (challenge->time < oldestTime) {
            oldestTime = challenge->time;
            oldest = i;
        }
    }
    if (i == MAX_CHALLENGES) {
        challenge = &svs.challenges[oldest];
        challenge->adr = from;
        challenge->challenge = SV_NewChallenge();
        challenge->time = challenge->firstTime = svs.time;
        challenge->connected = false;
    }

    challenge->pingTime = svs.time;
    NET_OutOfBandPrint(NS_SERVER, from, "challengeResponse %i", challenge->challenge);
}

static bool SV_SameConnection(const client_t *cl, netadr_t from, int qport) {
    return cl->state != CS_FREE && NET_CompareBaseAdr(from, cl->netchan.remoteAddress) &&
           (cl->netchan.vport == qport || from.port == cl->netchan.remoteAddress.port);
}

static void SVC_DirectConnect(netadr_t from) {
    Com_DPrintf("SVC_DirectConnect ()\n");

    char userinfo[MAX_INFO_STRING];
    V_strncpyz(userinfo, Cmd_Argv(1), sizeof(userinfo));

    int version = atoi(Info_ValueForKey(userinfo, "protocol"));
    if (version != PROTOCOL_VERSION) {
        NET_OutOfBandPrint(NS_SERVER, from, "print\nServer uses protocol version %i.\n", PROTOCOL_VERSION);
        Com_DPrintf("    rejected connect from version %i\n", version);
        return;
    }

    int challenge = atoi(Info_ValueForKey(userinfo, "challenge"));
    int qport = atoi(Info_ValueForKey(userinfo, "vport"));

    for (int i = 0; i < sv_maxclients->integer; i++) {
        const client_t *cl = &svs.clients[i];
        if (!SV_SameConnection(cl, from, qport)) continue;
        if (svs.time - cl->lastConnectTime < sv_reconnectlimit->integer * 1000) {
            Com_DPrintf("%s:reconnect rejected : too soon\n", NET_AdrToString(from));
            return;
        }
        break;
    }

    char ip[64];
    V_strncpyz(ip, NET_IsLocalAddress(from) ? "localhost" : NET_AdrToString(from), sizeof(ip));
    if ((int)(strlen(ip) + strlen(userinfo) + 4) >= MAX_INFO_STRING) {
        NET_OutOfBandPrint(NS_SERVER, from,
                           "print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n");
        return;
    }
    Info_RemoveKeyAnyCase(userinfo, "ip");  // the game reads the key in any case: only the server's
    Info_SetValueForKey(userinfo, "ip", ip);

    if (!NET_IsLocalAddress(from)) {
        int i;
        for (i = 0; i < MAX_CHALLENGES; i++) {
            if (NET_CompareAdr(from, svs.challenges[i].adr) && challenge == svs.challenges[i].challenge) break;
        }
        if (i == MAX_CHALLENGES) {
            NET_OutOfBandPrint(NS_SERVER, from, "print\nNo or bad challenge for address.\n");
            return;
        }
        challenge_t *record = &svs.challenges[i];
        int ping = svs.time - record->pingTime;
        Com_Printf("Client %i connecting with %i challenge ping\n", i, ping);
        record->connected = true;

        if (!Sys_AddressIsLAN(from)) {
            if (sv_minPing->value && ping < sv_minPing->value) {
                NET_OutOfBandPrint(NS_SERVER, from, "print\nServer is for high pings only\n");
                Com_DPrintf("Client %i rejected on a too low ping\n", i);
                record->adr.port = 0;  // a new challenge is needed
                return;
            }
            if (sv_maxPing->value && ping > sv_maxPing->value) {
                NET_OutOfBandPrint(NS_SERVER, from, "print\nServer is for low pings only\n");
                Com_DPrintf("Client %i rejected on a too high ping\n", i);
                return;
            }
        }
    }

    client_t *newcl = NULL;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        client_t *cl = &svs.clients[i];
        if (SV_SameConnection(cl, from, qport)) {
            Com_Printf("%s:reconnect\n", NET_AdrToString(from));
            newcl = cl;
            break;
        }
    }

    if (!newcl) {
        const char *password = Info_ValueForKey(userinfo, "password");
        int startIndex = *sv_privatePassword->string && !strcmp(password, sv_privatePassword->string)
                             ? 0
                             : sv_privateClients->integer;
        if (startIndex < 0) startIndex = 0;
        for (int i = startIndex; i < sv_maxclients->integer; i++) {
            if (svs.clients[i].state == CS_FREE) {
                newcl = &svs.clients[i];
                break;
            }
        }
        if (!newcl) {
            if (!NET_IsLocalAddress(from)) {
                NET_OutOfBandPrint(NS_SERVER, from, "print\nServer is full.\n");
                Com_DPrintf("Rejected a connection.\n");
                return;
            }
            int bots = 0;
            for (int i = startIndex; i < sv_maxclients->integer; i++) {
                if (svs.clients[i].netchan.remoteAddress.type == NA_BOT) bots++;
            }
            if (bots < sv_maxclients->integer - startIndex || sv_maxclients->integer <= startIndex)
                Com_Error(ERR_FATAL, "server is full on local connect\n");
            newcl = &svs.clients[sv_maxclients->integer - 1];
            SV_DropClient(newcl, "only bots on server");
        }
    }

    // the slot's old record goes, with what it still had queued and the download it had open
    SV_Netchan_ClearQueue(&newcl->netchanQueue);
    SV_CloseDownload(newcl);
    memset(newcl, 0, sizeof(*newcl));
    int clientNum = (int)(newcl - svs.clients);
    newcl->gentity = sv.gentities && clientNum < sv.num_entities ? SV_GentityByNumber(clientNum) : NULL;
    newcl->challenge = challenge;
    Netchan_Setup(NS_SERVER, &newcl->netchan, from, qport);
    newcl->netchanQueue.head = NULL;
    newcl->netchanQueue.tail = &newcl->netchanQueue.head;
    V_strncpyz(newcl->userinfo, userinfo, sizeof(newcl->userinfo));

    int32_t denied = VM_Call(gvm, GAME_CLIENT_CONNECT, clientNum, 1, 0);
    if (denied) {
        const char *text = VM_ExplicitArgString(gvm, denied);
        NET_OutOfBandPrint(NS_SERVER, from, "print\n%s\n", text);
        Com_DPrintf("Game rejected a connection: %s.\n", text);
        newcl->state = CS_FREE;
        return;
    }

    SV_UserinfoChanged(newcl);
    NET_OutOfBandPrint(NS_SERVER, from, "connectResponse");
    Com_DPrintf("Going from CS_FREE to CS_CONNECTED for %s\n", newcl->name);
    newcl->state = CS_CONNECTED;
    newcl->nextSnapshotTime = svs.time;
    newcl->lastPacketTime = svs.time;
    newcl->lastConnectTime = svs.time;
    newcl->gamestateMessageNum = -1;

    int count = 0;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) count++;
    }
    if (count == 1 || count == sv_maxclients->integer) SV_Heartbeat_f();
}

// == remote console

static void SV_FlushRedirect(char *outputbuf) {
    NET_OutOfBandPrint(NS_SERVER, svs.redirectAddress, "print\n%s", outputbuf);
}

// Every byte is compared whatever the first difference, so the reply time tells nothing of it.
static bool SV_PasswordMatches(const char *given, const char *password) {
    size_t givenLength = strlen(given), length = strlen(password);
    unsigned diff = givenLength != length;
    for (size_t i = 0; i < length; i++) diff |= (byte)password[i] ^ (byte)(i < givenLength ? given[i] : 0);
    return diff == 0;
}

static void SVC_RemoteCommand(netadr_t from) {
    // One spacing for every sender, good password or bad: guesses from many addresses together get
    // no more answers than from one. A sender who keeps sending holds the operator off as well.
    static int lastTime;  // of the last packet answered
    int now = Com_Milliseconds();
    if ((unsigned)(now - lastTime) < RCON_SPACING_MSEC) return;
    lastTime = now;

    bool valid = *sv_rconPassword->string && SV_PasswordMatches(Cmd_Argv(1), sv_rconPassword->string);
    if (valid) {
        Com_Printf("Rcon from %s:\n%s\n", NET_AdrToString(from), Cmd_Argv(2));
    } else {
        Com_Printf("Bad rcon from %s:\n%s\n", NET_AdrToString(from), Cmd_Argv(2));
    }

    static char outputbuf[RCON_OUTPUT_CHARS];
    svs.redirectAddress = from;
    Com_BeginRedirect(outputbuf, sizeof(outputbuf), SV_FlushRedirect);
    try {
        if (!*sv_rconPassword->string) {
            Com_Printf("No rconpassword set on the server.\n");
        } else if (!valid) {
            Com_Printf("Bad rconpassword.\n");
        } else {
            // the line as it was read (which ends at the datagram's end or its first newline) from
            // the word after the password on, however the words before were spelled or spaced
            char line[MAX_STRING_CHARS];
            V_strncpyz(line, Cmd_CmdFrom(2), sizeof(line));
            Cmd_ExecuteString(line);
        }
    } catch (...) {
        // An error in the command must not leave every later print redirected; the server's
        // shutdown on the way cleared the sender, who is still told what happened.
        svs.redirectAddress = from;
        Com_EndRedirect();
        throw;
    }
    Com_EndRedirect();
}

// == dispatch

static void SV_ConnectionlessPacket(netadr_t from, msg_t *msg) {
    MSG_BeginReadingOOB(msg);
    MSG_ReadLong(msg);  // the -1 word

    if (msg->cursize >= 11 && !strncmp("connect", (const char *)msg->data + 4, 7)) Huff_Decompress(msg, 12);

    const char *line = MSG_ReadStringLine(msg);
    Cmd_TokenizeString(line);
    const char *c = Cmd_Argv(0);
    Com_DPrintf("SV packet %s : %s\n", NET_AdrToString(from), c);

    if (!V_stricmp(c, "disconnect")) return;  // a client's last words need no answer
    if (SV_RequestLimited(from)) return;

    if (!V_stricmp(c, "getstatus")) {
        SVC_Status(from);
    } else if (!V_stricmp(c, "getinfo")) {
        SVC_Info(from);
    } else if (!V_stricmp(c, "getchallenge")) {
        SV_GetChallenge(from);
    } else if (!V_stricmp(c, "connect")) {
        SVC_DirectConnect(from);
    } else if (!V_stricmp(c, "rcon")) {
        SVC_RemoteCommand(from);
    } else {
        Com_DPrintf("bad connectionless packet from %s:\n%s\n", NET_AdrToString(from), line);
    }
}

void SV_PacketEvent(netadr_t from, msg_t *msg) {
    int32_t first = 0;
    if (msg->cursize >= 4) memcpy(&first, msg->data, 4);
    if (msg->cursize >= 4 && first == -1) {
        SV_ConnectionlessPacket(from, msg);
        return;
    }
    if (!svs.clients) return;

    MSG_BeginReadingOOB(msg);
    MSG_ReadLong(msg);  // sequence number
    int qport = MSG_ReadShort(msg) & 0xffff;

    for (int i = 0; i < sv_maxclients->integer; i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        if (!NET_CompareBaseAdr(from, cl->netchan.remoteAddress)) continue;
        if (cl->netchan.vport != qport) continue;

        // Only a packet the channel accepts may move the client to a new port: anyone can send a
        // packet with the client's address and vport from another port.
        if (!SV_Netchan_Process(&cl->netchan, msg, cl->challenge, cl->reliableCommands)) return;
        if (cl->netchan.remoteAddress.port != from.port) {
            Com_Printf("SV_PacketEvent: fixing up a translated port\n");
            cl->netchan.remoteAddress.port = from.port;
        }
        if (cl->state != CS_ZOMBIE) {
            cl->lastPacketTime = svs.time;
            SV_ExecuteClientMessage(cl, msg);
        }
        return;
    }

    // an answer to a spoofed sender too: limited like every connectionless reply
    if (!SV_RequestLimited(from)) NET_OutOfBandPrint(NS_SERVER, from, "disconnect");
}

// == heartbeats

static netadr_t sv_masterAddress[MAX_MASTER_SERVERS];

void SV_MasterHeartbeat(void) {
    if (!com_dedicated || com_dedicated->integer != 2) return;
    if (svs.time < svs.nextHeartbeatTime) return;
    svs.nextHeartbeatTime = svs.time + HEARTBEAT_MSEC;

    for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
        if (!sv_master[i]->string[0]) continue;
        if (sv_master[i]->modified) {
            sv_master[i]->modified = false;
            Com_Printf("Resolving %s\n", sv_master[i]->string);
            if (!NET_StringToAdr(sv_master[i]->string, &sv_masterAddress[i])) {
                Com_Printf("Couldn't resolve address: %s\n", sv_master[i]->string);
                Cvar_Set(sv_master[i]->name, "");
                sv_master[i]->modified = false;
                continue;
            }
            if (!strchr(sv_master[i]->string, ':')) sv_masterAddress[i].port = NET_PortFromHost(PORT_MASTER);
            const netadr_t &a = sv_masterAddress[i];
            Com_Printf("%s resolved to %i.%i.%i.%i:%i\n", sv_master[i]->string, a.ip[0], a.ip[1], a.ip[2], a.ip[3],
                       NET_PortToHost(a.port));
        }
        Com_Printf("Sending heartbeat to %s\n", sv_master[i]->string);
        NET_OutOfBandPrint(NS_SERVER, sv_masterAddress[i], "heartbeat %s\n", HEARTBEAT_GAME);
    }
}

void SV_MasterShutdown(void) {
    for (int i = 0; i < 2; i++) {
        svs.nextHeartbeatTime = -9999;
        SV_MasterHeartbeat();
    }
}
