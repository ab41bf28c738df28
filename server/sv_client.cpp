// Connected clients: their packets (acknowledgements, reliable commands, user moves), the gamestate,
// userinfo, entering the world and dropping them.
#include "server_local.h"

#include <stdlib.h>

#define MAX_CP_CHECKSUMS 1024  // the "cp" list; a client cannot have more paks than the server
#define FLOOD_MSEC 1000
#define END_ROOM 4  // kept free while the gamestate is built, so that the channel's end byte fits

void SV_DropClient(client_t *drop, const char *reason) {
    if (drop->state == CS_ZOMBIE) return;
    SV_SnapshotWorldChanged();  // the module's disconnect may change any entity
    if (!reason) reason = "";

    bool isBot = drop->netchan.remoteAddress.type == NA_BOT;
    if (!isBot) {
        for (int i = 0; i < MAX_CHALLENGES; i++) {
            if (NET_CompareAdr(drop->netchan.remoteAddress, svs.challenges[i].adr)) {
                svs.challenges[i].connected = false;
                break;
            }
        }
    }

    SV_CloseDownload(drop);

    // the reason may be the module's own text, gone once it disconnects the client
    char why[MAX_STRING_CHARS];
    V_strncpyz(why, reason, sizeof(why));

    SV_SendServerCommand(NULL, "print \"%s^7 %s\n\"", drop->name, why);
    int slot = (int)(drop - svs.clients);
    if (gvm) VM_Call(gvm, GAME_CLIENT_DISCONNECT, slot);
    SV_SendServerCommand(drop, "disconnect \"%s\"", why);

    if (isBot) SV_BotFreeClient(slot);

    SV_SetUserinfo(slot, "");

    Com_DPrintf("Going to CS_ZOMBIE for %s\n", drop->name);
    drop->state = CS_ZOMBIE;

    for (int i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) return;
    }
    SV_Heartbeat_f();
}

// Client slots own the first entities; the game module says how many entities it has, so a slot
// beyond them has no record to bind.
sharedEntity_t *SV_ClientGentity(int clientNum) {
    if (!sv.gentities || clientNum < 0 || clientNum >= sv.num_entities)
        Com_Error(ERR_DROP, "SV_ClientGentity: client %i has no entity (the game located %i)", clientNum,
                  sv.num_entities);
    return SV_GentityByNumber(clientNum);
}

void SV_ClientEnterWorld(client_t *client, const usercmd_t *cmd) {
    Com_DPrintf("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
    client->state = CS_ACTIVE;
    SV_UpdateConfigstrings(client);

    int clientNum = (int)(client - svs.clients);
    sharedEntity_t *ent = SV_ClientGentity(clientNum);
    ent->s.number = clientNum;
    client->gentity = ent;

    client->deltaMessage = -1;
    client->nextSnapshotTime = svs.time;
    client->lastUsercmd = *cmd;

    VM_Call(gvm, GAME_CLIENT_BEGIN, clientNum);
}

void SV_ClientThink(client_t *cl, const usercmd_t *cmd) {
    cl->lastUsercmd = *cmd;
    if (cl->state != CS_ACTIVE) return;
    VM_Call(gvm, GAME_CLIENT_THINK, (int)(cl - svs.clients));
}

// == userinfo

void SV_UserinfoChanged(client_t *cl) {
    V_strncpyz(cl->name, Info_ValueForKey(cl->userinfo, "name"), sizeof(cl->name));
    SV_CleanName(cl->name);

    const char *val = Info_ValueForKey(cl->userinfo, "rate");
    if (Sys_AddressIsLAN(cl->netchan.remoteAddress) && com_dedicated->integer != 2 && sv_lanForceRate->integer == 1) {
        cl->rate = 99999;  // the local network has room for everything
    } else if (*val) {
        cl->rate = atoi(val);
        if (cl->rate < 1000) cl->rate = 1000;
        if (cl->rate > 90000) cl->rate = 90000;
    } else {
        cl->rate = 3000;
    }

    val = Info_ValueForKey(cl->userinfo, "handicap");
    if (*val) {
        int handicap = atoi(val);
        if (handicap <= 0 || handicap > 100 || strlen(val) > 4) Info_SetValueForKey(cl->userinfo, "handicap", "100");
    }

    val = Info_ValueForKey(cl->userinfo, "snaps");
    if (*val) {
        int snaps = atoi(val);
        // an sv_fps set below 1 (the remote console runs between frames) counts as the frame's 10
        int fps = sv_fps->integer > 0 ? sv_fps->integer : 10;
        if (snaps < 1) {
            cl->snapshotMsec = 1000;
        } else if (snaps > fps) {
            cl->snapshotMsec = 1000 / fps;
        } else {
            cl->snapshotMsec = 1000 / snaps;
        }
    } else {
        cl->snapshotMsec = 50;
    }

    // The game module reads "ip" in any case: the client's own, whatever its spelling, goes before
    // the server's is set, and a client whose text leaves no room for the server's is dropped.
    char ip[64];
    V_strncpyz(ip, NET_IsLocalAddress(cl->netchan.remoteAddress) ? "localhost" : NET_AdrToString(cl->netchan.remoteAddress),
               sizeof(ip));
    Info_RemoveKeyAnyCase(cl->userinfo, "ip");
    int len = (int)strlen(cl->userinfo) + (int)strlen(ip) + 4;
    if (len < MAX_INFO_STRING) Info_SetValueForKey(cl->userinfo, "ip", ip);
    if (len >= MAX_INFO_STRING || strcmp(Info_ValueForKey(cl->userinfo, "ip"), ip) != 0)
        SV_DropClient(cl, "userinfo string length exceeded");
}

// == built-in client commands

static void SV_UpdateUserinfo_f(client_t *cl) {
    V_strncpyz(cl->userinfo, Cmd_Argv(1), sizeof(cl->userinfo));
    SV_UserinfoChanged(cl);
    if (cl->state == CS_ZOMBIE) return;  // dropped for its length
    VM_Call(gvm, GAME_CLIENT_USERINFO_CHANGED, (int)(cl - svs.clients));
}

static void SV_Disconnect_f(client_t *cl) { SV_DropClient(cl, "disconnected"); }

static void SV_VerifyPaks_f(client_t *cl) {
    if (!sv_pure->integer) return;

    int nChkSum1 = 0, nChkSum2 = 0;
    bool good = FS_FileIsInPAK("vm/cgame.vvm", &nChkSum1) == 1 && FS_FileIsInPAK("vm/ui.vvm", &nChkSum2) == 1;

    int nClientPaks = Cmd_Argc();
    if (atoi(Cmd_Argv(1)) < sv.checksumFeedServerId) {
        Com_DPrintf("ignoring outdated cp command from client %s\n", cl->name);
        return;
    }

    static int nClientChkSum[MAX_CP_CHECKSUMS];
    int nCount = 0;
    if (good && nClientPaks < 6) good = false;
    if (good) {
        const char *pArg = Cmd_Argv(2);
        if (*pArg == '@' || atoi(pArg) != nChkSum1) good = false;
    }
    if (good) {
        const char *pArg = Cmd_Argv(3);
        if (*pArg == '@' || atoi(pArg) != nChkSum2) good = false;
    }
    if (good && *Cmd_Argv(4) != '@') good = false;
    if (good) {
        // A list longer than the table cannot be the paks of a pure client: refused, not cut.
        if (nClientPaks - 5 > MAX_CP_CHECKSUMS) {
            good = false;
        } else {
            for (int i = 5; i < nClientPaks; i++) nClientChkSum[nCount++] = atoi(Cmd_Argv(i));
        }
    }
    int nPaks = nCount - 1;  // the last one is the encoded count
    if (good && nPaks < 0) good = false;
    for (int i = 0; good && i < nPaks; i++) {
        for (int j = i + 1; j < nPaks; j++) {
            if (nClientChkSum[i] == nClientChkSum[j]) good = false;
        }
    }
    if (good) {
        static int nServerChkSum[MAX_CP_CHECKSUMS];
        int nServerPaks = 0;
        Cmd_TokenizeString(FS_LoadedPakPureChecksums());
        for (int i = 0; i < Cmd_Argc() && nServerPaks < MAX_CP_CHECKSUMS; i++)
            nServerChkSum[nServerPaks++] = atoi(Cmd_Argv(i));
        for (int i = 0; good && i < nPaks; i++) {
            int j;
            for (j = 0; j < nServerPaks; j++) {
                if (nClientChkSum[i] == nServerChkSum[j]) break;
            }
            if (j == nServerPaks) good = false;
        }
    }
    if (good) {
        uint32_t feed = (uint32_t)sv.checksumFeed;
        for (int i = 0; i < nPaks; i++) feed ^= (uint32_t)nClientChkSum[i];
        feed ^= (uint32_t)nPaks;
        if ((int32_t)feed != nClientChkSum[nPaks]) good = false;
    }

    cl->gotCP = true;
    if (good) {
        cl->pureAuthentic = 1;
        return;
    }
    cl->pureAuthentic = 0;
    cl->nextSnapshotTime = -1;
    cl->state = CS_ACTIVE;
    SV_SendClientSnapshot(cl);
    SV_DropClient(cl, "Unpure client detected. Invalid .PK3 files referenced!");
}

static void SV_ResetPureClient_f(client_t *cl) {
    cl->pureAuthentic = 0;
    cl->gotCP = false;
}

typedef struct {
    const char *name;
    void (*func)(client_t *cl);
} ucmd_t;

static const ucmd_t sv_ucmds[] = {
    {"userinfo", SV_UpdateUserinfo_f},
    {"disconnect", SV_Disconnect_f},
    {"cp", SV_VerifyPaks_f},
    {"vdr", SV_ResetPureClient_f},
    {"download", SV_BeginDownload_f},
    {"nextdl", SV_NextDownload_f},
    {"stopdl", SV_StopDownload_f},
    {"donedl", SV_DoneDownload_f},
    {NULL, NULL},
};

void SV_ExecuteClientCommand(client_t *cl, const char *s, bool clientOK) {
    Cmd_TokenizeString(s);
    for (const ucmd_t *u = sv_ucmds; u->name; u++) {
        if (!strcmp(Cmd_Argv(0), u->name)) {
            // A flood of userinfo changes would make the game module rework the client each time:
            // within the flood delay the latest one waits and is applied when the delay has passed.
            if (!clientOK && u->func == SV_UpdateUserinfo_f) {
                V_strncpyz(cl->pendingUserinfo, Cmd_Argv(1), sizeof(cl->pendingUserinfo));
                // a newer one replaces the text, not the time: later commands must not push it on
                if (!cl->userinfoPending) cl->pendingUserinfoTime = cl->nextReliableTime;
                cl->userinfoPending = true;
                return;
            }
            u->func(cl);
            return;
        }
    }
    if (clientOK) {
        if (sv.state == SS_GAME) VM_Call(gvm, GAME_CLIENT_COMMAND, (int)(cl - svs.clients));
    } else {
        Com_DPrintf("client text ignored for %s: %s\n", cl->name, Cmd_Argv(0));
    }
}

static void SV_ApplyPendingUserinfo(client_t *cl) {
    if (!cl->userinfoPending || svs.time < cl->pendingUserinfoTime) return;
    cl->userinfoPending = false;
    Cmd_TokenizeString(va("userinfo \"%s\"", cl->pendingUserinfo));
    SV_UpdateUserinfo_f(cl);
}

static bool SV_ClientCommand(client_t *cl, msg_t *msg) {
    int seq = MSG_ReadLong(msg);
    const char *s = MSG_ReadString(msg);

    if (cl->lastClientCommand >= seq) return true;  // already executed

    Com_DPrintf("clientCommand: %s : %i : %s\n", cl->name, seq, s);

    if (seq > cl->lastClientCommand + 1) {
        Com_Printf("Client %s lost %i clientCommands\n", cl->name, seq - cl->lastClientCommand - 1);
        SV_DropClient(cl, "Lost reliable commands");
        return false;
    }

    bool clientOk = true;
    if (!com_cl_running->integer && cl->state >= CS_ACTIVE && sv_floodProtect->integer &&
        svs.time < cl->nextReliableTime)
        clientOk = false;
    cl->nextReliableTime = svs.time + FLOOD_MSEC;

    char text[MAX_STRING_CHARS];
    V_strncpyz(text, s, sizeof(text));  // the tokenizer and the message reader share no buffer, but
                                       // a command may read another message string
    SV_ExecuteClientCommand(cl, text, clientOk);

    cl->lastClientCommand = seq;
    Com_sprintf(cl->lastClientCommandString, sizeof(cl->lastClientCommandString), "%s", text);
    return true;
}

// == user moves

static void SV_UserMove(client_t *cl, msg_t *msg, bool delta) {
    cl->deltaMessage = delta ? cl->messageAcknowledge : -1;

    int cmdCount = MSG_ReadByte(msg);
    if (cmdCount < 1) {
        Com_Printf("cmdCount < 1\n");
        return;
    }
    if (cmdCount > MAX_PACKET_USERCMDS) {
        Com_Printf("cmdCount > MAX_PACKET_USERCMDS\n");
        return;
    }

    int key = sv.checksumFeed ^ cl->messageAcknowledge ^
              Com_HashKey(cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)], 32);

    usercmd_t cmds[MAX_PACKET_USERCMDS];
    usercmd_t nullcmd;
    memset(&nullcmd, 0, sizeof(nullcmd));
    const usercmd_t *oldcmd = &nullcmd;
    for (int i = 0; i < cmdCount; i++) {
        MSG_ReadDeltaUsercmdKey(msg, key, oldcmd, &cmds[i]);
        oldcmd = &cmds[i];
    }

    cl->frames[cl->messageAcknowledge & PACKET_MASK].messageAcked = svs.time;

    if (sv_pure->integer && !cl->pureAuthentic && !cl->gotCP) {
        if (cl->state == CS_ACTIVE) {
            Com_DPrintf("%s: didn't get cp command, resending gamestate\n", cl->name);
            SV_SendClientGameState(cl);
        }
        return;
    }

    if (cl->state == CS_PRIMED) SV_ClientEnterWorld(cl, &cmds[0]);

    if (sv_pure->integer && !cl->pureAuthentic) {
        SV_DropClient(cl, "Cannot validate pure client!");
        return;
    }

    if (cl->state != CS_ACTIVE) {
        cl->deltaMessage = -1;
        return;
    }

    for (int i = 0; i < cmdCount; i++) {
        if (cmds[i].serverTime > cmds[cmdCount - 1].serverTime) continue;
        if (cmds[i].serverTime <= cl->lastUsercmd.serverTime) continue;
        SV_ClientThink(cl, &cmds[i]);
    }
}

// == gamestate

void SV_SendClientGameState(client_t *client) {
    // Behind a fragmented message still going out the gamestate waits its turn, and so takes the
    // number after those ahead of it: the fragmented one and every message queued behind it.
    int sequence = client->netchan.outgoingSequence;
    if (client->netchan.unsentFragments) sequence += 1 + SV_CountQueued(client);
    // One that has not left yet (going out or waiting) carries what this one would: no second copy.
    if (client->state == CS_PRIMED && client->gamestateMessageNum >= client->netchan.outgoingSequence) return;

    Com_DPrintf("SV_SendClientGameState() for %s\n", client->name);
    Com_DPrintf("Going from CS_CONNECTED to CS_PRIMED for %s\n", client->name);
    client->state = CS_PRIMED;
    client->pureAuthentic = 0;
    client->gotCP = false;
    client->gamestateMessageNum = sequence;

    static byte msgBuffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, msgBuffer, sizeof(msgBuffer));
    msg.maxsize = (int)sizeof(msgBuffer) - END_ROOM;
    MSG_WriteLong(&msg, client->lastClientCommand);
    SV_UpdateServerCommandsToClient(client, &msg);

    MSG_WriteByte(&msg, svc_gamestate);
    MSG_WriteLong(&msg, client->reliableSequence);
    for (int start = 0; start < MAX_CONFIGSTRINGS; start++) {
        if (!sv.configstrings[start] || !sv.configstrings[start][0]) continue;
        MSG_WriteByte(&msg, svc_configstring);
        MSG_WriteShort(&msg, start);
        MSG_WriteBigString(&msg, sv.configstrings[start]);
    }

    entityState_t nullstate;
    memset(&nullstate, 0, sizeof(nullstate));
    for (int start = 0; start < MAX_GENTITIES; start++) {
        const entityState_t *base = &sv.svEntities[start].baseline;
        if (!base->number) continue;
        MSG_WriteByte(&msg, svc_baseline);
        MSG_WriteDeltaEntity(&msg, &nullstate, base, true);
    }

    MSG_WriteByte(&msg, svc_end);
    MSG_WriteLong(&msg, (int)(client - svs.clients));
    MSG_WriteLong(&msg, sv.checksumFeed);

    // A cut gamestate would load a different level on the client: better no connection at all.
    if (msg.overflowed) {
        SV_DropClient(client, "gamestate too large for one message (MAX_MSGLEN)");
        return;
    }
    msg.maxsize = (int)sizeof(msgBuffer);
    SV_SendMessageToClient(&msg, client);
}

// == the client's packets

void SV_ExecuteClientMessage(client_t *cl, msg_t *msg) {
    MSG_Bitstream(msg);

    int serverId = MSG_ReadLong(msg);
    cl->messageAcknowledge = MSG_ReadLong(msg);
    if (cl->messageAcknowledge < 0) return;  // usually a corrupt or truncated packet

    cl->reliableAcknowledge = MSG_ReadLong(msg);
    // An acknowledgement outside the ring would key the moves with a command the server no longer has.
    if (cl->reliableAcknowledge < cl->reliableSequence - MAX_RELIABLE_COMMANDS ||
        cl->reliableAcknowledge > cl->reliableSequence) {
        cl->reliableAcknowledge = cl->reliableSequence;
        return;
    }

    if (serverId != sv.serverId && !*cl->downloadName && !strstr(cl->lastClientCommandString, "nextdl")) {
        if (serverId >= sv.restartedServerId && serverId < sv.serverId) {
            Com_DPrintf("%s : ignoring pre map_restart / outdated client message\n", cl->name);
            return;
        }
        if (cl->messageAcknowledge > cl->gamestateMessageNum) {
            Com_DPrintf("%s : dropped gamestate, resending\n", cl->name);
            SV_SendClientGameState(cl);
        }
        return;
    }

    if (cl->oldServerTime && serverId == sv.serverId) {
        Com_DPrintf("%s acknowledged gamestate\n", cl->name);
        cl->oldServerTime = 0;
    }

    SV_ApplyPendingUserinfo(cl);
    if (cl->state == CS_ZOMBIE) return;

    int c;
    do {
        c = MSG_ReadByte(msg);
        if (c == clc_end) break;
        if (c != clc_clientCommand) break;
        if (!SV_ClientCommand(cl, msg)) return;
        if (cl->state == CS_ZOMBIE) return;
    } while (1);

    if (c == clc_move) {
        SV_UserMove(cl, msg, true);
    } else if (c == clc_moveNoDelta) {
        SV_UserMove(cl, msg, false);
    } else if (c != clc_end) {
        Com_Printf("WARNING: bad command byte for client %i\n", (int)(cl - svs.clients));
    }
}
