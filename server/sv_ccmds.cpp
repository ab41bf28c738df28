// The operator's commands: starting, restarting and stopping maps, and inspecting, removing and
// talking to players.
#include "server_local.h"

#include <stdlib.h>

// Carries out console commands that control the server, from forcing a heartbeat by moving its due
// time far into the past to changing maps and removing players. SV_AddOperatorCommands binds the
// names to handlers, which read their arguments from the current command line. Handlers that act
// on a player first turn the argument into a client record through SV_ClientByName or
// SV_ClientByNumber, both of which return NULL when nothing matches. Map commands either spawn a
// whole new server or, for map_restart, reload just the game module and bring the connected
// clients back in.
void SV_Heartbeat_f(void) { svs.nextHeartbeatTime = -9999999; }

// Serves map, devmap, spmap and spdevmap alike; the name it was called by decides on cheats, bots
// and game type.
static void SV_Map_f(void) {
    const char *map = Cmd_Argv(1);
    if (!*map) return;

    // a typo must not end the running game
    char expanded[MAX_VPATH];
    Com_sprintf(expanded, sizeof(expanded), "maps/%s.bsp", map);
    // With a NULL buffer the file is not loaded; the call just reports its length, or -1 when it
    // does not exist.
    if (FS_ReadFile(expanded, NULL) == -1) {
        Com_Printf("Can't find map %s\n", expanded);
        return;
    }

    // Makes sure the variable exists with these flags before it is read or set below.
    Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_USERINFO | CVAR_LATCH);

    const char *cmd = Cmd_Argv(0);
    bool cheat, killBots;
    if (!V_stricmpn(cmd, "sp", 2)) {
        Cvar_SetValue("g_gametype", 2);
        Cvar_Set("g_doWarmup", "0");
        Cvar_SetExt("sv_maxclients", "8", false);  // latched: applies at the spawn
        // Dropping "sp" leaves "map" or "devmap", so the same comparison settles cheats: spdevmap
        // allows them and spmap does not. Bots are removed in both cases.
        cmd += 2;
        killBots = true;
        cheat = !V_stricmp(cmd, "devmap");
    } else {
        cheat = killBots = !V_stricmp(cmd, "devmap");
        // Game type 2 is what the sp commands set, so a plain map or devmap after one of them goes
        // back to 0. Other game types are kept.
        if (Cvar_VariableIntegerValue("g_gametype") == 2) Cvar_SetValue("g_gametype", 0);
    }

    char mapname[MAX_VPATH];
    V_strncpyz(mapname, map, sizeof(mapname));  // Cmd_Argv is retokenized by what the spawn executes
    SV_SpawnServer(mapname, killBots);

    // Written on each map start, so a plain map after a devmap turns cheats off again.
    Cvar_SetExt("sv_cheats", cheat ? "1" : "0", true);
}

// Takes one of three routes: it schedules the restart for later, spawns the server anew when a
// setting needs that, or restarts the game in place with its clients kept.
static void SV_MapRestart_f(void) {
    // An in-place restart sets serverId to com_frameTime, so equal values show that one has
    // already happened in this frame.
    if (com_frameTime == sv.serverId) return;  // a second restart in the same frame

    if (!com_sv_running->integer) {
        Com_Printf("Server is not running.\n");
        return;
    }
    // A restart is already scheduled, and a second request does not move it.
    if (sv.restartTime) return;

    // The default is 5 seconds. An argument of 0, or text that is not a number, restarts at once.
    int delay = Cmd_Argc() > 1 ? atoi(Cmd_Argv(1)) : 5;
    if (delay && !Cvar_VariableIntegerValue("g_doWarmup")) {
        // At sv.time 60000 a delay of 5 gives 65000. A delay of 3000000 gives over three billion,
        // too much for 32 bits, so the sum is made in 64 bits and clamped.
        int64_t restartTime = (int64_t)sv.time + (int64_t)delay * 1000;  // any delay an operator types
        if (restartTime > INT32_MAX) restartTime = INT32_MAX;
        if (restartTime < 1) restartTime = 1;  // 0 means none
        sv.restartTime = (int)restartTime;
        SV_SetConfigstring(CS_WARMUP, va("%i", sv.restartTime));
        return;
    }

    // A changed slot count or game type cannot be applied by reloading the game module alone, so
    // the whole server is spawned again on the same map.
    if (sv_maxclients->modified || sv_gametype->modified) {
        Com_Printf("variable change -- restarting.\n");
        char mapname[MAX_VPATH];
        V_strncpyz(mapname, sv_mapname->string, sizeof(mapname));
        SV_SpawnServer(mapname, false);
        return;
    }

    // Flipping the bit makes the next snapshots differ from the earlier ones, which is how clients
    // notice the restart.
    svs.snapFlagServerBit ^= SNAPFLAG_SERVERCOUNT;
    sv.serverId = com_frameTime;  // restartedServerId keeps the old one: older packets are ignored
    Cvar_Set("sv_serverid", va("%i", sv.serverId));

    sv.state = SS_LOADING;
    sv.restarting = true;
    SV_RestartGameProgs();

    // Runs 300 ms of game time before any client enters, so the new entities have already thought
    // and moved. Both clocks advance together to keep their difference unchanged.
    for (int i = 0; i < 3; i++) {
        VM_Call(gvm, GAME_RUN_FRAME, sv.time);
        sv.time += 100;
        svs.time += 100;
    }

    sv.state = SS_GAME;
    sv.restarting = false;

    for (int i = 0; i < sv_maxclients->integer; i++) {
        client_t *client = &svs.clients[i];
        if (client->state < CS_CONNECTED) continue;

        bool isBot = client->netchan.remoteAddress.type == NA_BOT;
        // Queued before the client is reconnected, so that it precedes whatever the game module
        // sends during the connect.
        SV_AddServerCommand(client, "map_restart\n");
        int32_t denied = VM_Call(gvm, GAME_CLIENT_CONNECT, i, 0, isBot);
        // Zero means accepted. Otherwise the value refers to a text in the module's memory that
        // gives the reason, and it must be translated before the server can read it.
        if (denied) {
            SV_DropClient(client, VM_ExplicitArgString(gvm, denied));
            Com_Printf("SV_MapRestart_f(%d): dropped client %i - denied!\n", delay, i);
            continue;
        }
        client->state = CS_ACTIVE;
        // The last command received is reused, because the client has not sent one for the
        // restarted game yet.
        SV_ClientEnterWorld(client, &client->lastUsercmd);
    }

    // One more frame runs with the players present, which brings the total advance to 400 ms.
    VM_Call(gvm, GAME_RUN_FRAME, sv.time);
    sv.time += 100;
    svs.time += 100;
}

static void SV_KillServer_f(void) { SV_Shutdown("killserver"); }

// == players

static client_t *SV_ClientByName(void) {
    if (!com_sv_running->integer) return NULL;
    if (Cmd_Argc() < 2) {
        Com_Printf("No player specified.\n");
        return NULL;
    }
    const char *s = Cmd_Argv(1);

    bool digits = *s != 0;
    for (const char *p = s; *p; p++) {
        if (*p < '0' || *p > '9') digits = false;
    }
    // Nine digits at most always fit an int, so atoi cannot overflow here.
    if (digits && strlen(s) < 10) {
        int slot = atoi(s);
        if (slot >= 0 && slot < sv_maxclients->integer && svs.clients[slot].state != CS_FREE) return &svs.clients[slot];
    }

    for (int i = 0; i < sv_maxclients->integer; i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        // The whole name must match, ignoring case, first as stored and then without colour codes:
        // "bob" finds "^1Bob". With duplicate names the lowest slot wins.
        if (!V_stricmp(cl->name, s)) return cl;
        char cleanName[64];
        V_strncpyz(cleanName, cl->name, sizeof(cleanName));
        V_CleanStr(cleanName);
        if (!V_stricmp(cleanName, s)) return cl;
    }

    Com_Printf("Player %s is not on the server\n", s);
    return NULL;
}

static client_t *SV_ClientByNumber(void) {
    if (!com_sv_running->integer) return NULL;
    if (Cmd_Argc() < 2) {
        Com_Printf("No player specified.\n");
        return NULL;
    }
    const char *s = Cmd_Argv(1);
    for (const char *p = s; *p; p++) {
        if (*p < '0' || *p > '9') {
            Com_Printf("Bad slot number: %s\n", s);
            return NULL;
        }
    }
    // Ten or more digits could overflow atoi, so they become -1 and fail the range test below.
    int idnum = strlen(s) < 10 ? atoi(s) : -1;
    if (idnum < 0 || idnum >= sv_maxclients->integer) {
        Com_Printf("Bad client slot: %i\n", idnum);
        return NULL;
    }
    client_t *cl = &svs.clients[idnum];
    if (cl->state == CS_FREE) {
        Com_Printf("Client %i is not active\n", idnum);
        return NULL;
    }
    return cl;
}

static void SV_KickClient(client_t *cl) {
    SV_DropClient(cl, "was kicked");
    cl->lastPacketTime = svs.time;  // in case it has already timed out
}

// The local player is the host: kicking it would end the server from inside.
static bool SV_RefuseHostKick(client_t *cl) {
    if (cl->netchan.remoteAddress.type != NA_LOOPBACK) return false;
    SV_SendServerCommand(NULL, "print \"%s\"", "Cannot kick host player\n");
    return true;
}

static void SV_Kick_f(void) {
    if (!com_sv_running->integer) {
        Com_Printf("Server is not running.\n");
        return;
    }
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n");
        return;
    }

    client_t *cl = SV_ClientByName();
    // A matching player comes before the keywords, so someone named "all" is removed alone.
    if (cl) {
        if (!SV_RefuseHostKick(cl)) SV_KickClient(cl);
        return;
    }

    bool all = !V_stricmp(Cmd_Argv(1), "all"), allbots = !V_stricmp(Cmd_Argv(1), "allbots");
    if (!all && !allbots) return;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        // "all" takes the bots too and spares just the host, while "allbots" spares everyone who
        // is not a bot.
        if (all && cl->netchan.remoteAddress.type == NA_LOOPBACK) continue;
        if (allbots && cl->netchan.remoteAddress.type != NA_BOT) continue;
        SV_KickClient(cl);
    }
}

static void SV_KickNum_f(void) {
    if (!com_sv_running->integer) {
        Com_Printf("Server is not running.\n");
        return;
    }
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: kicknum <client number>\n");
        return;
    }
    client_t *cl = SV_ClientByNumber();
    if (!cl || SV_RefuseHostKick(cl)) return;
    SV_KickClient(cl);
}

static void SV_Status_f(void) {
    if (!com_sv_running->integer) {
        Com_Printf("Server is not running.\n");
        return;
    }

    Com_Printf("map: %s\n", sv_mapname->string);
    Com_Printf("num score ping name            lastmsg address               vport rate\n");
    Com_Printf("--- ----- ---- --------------- ------- --------------------- ----- -----\n");
    for (int i = 0; i < sv_maxclients->integer; i++) {
        const client_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        Com_Printf("%3i ", i);
        // gameClients is null until the game module has handed over its player data; the score is
        // then shown as 0.
        const playerState_t *ps = sv.gameClients ? SV_GameClientByNumber(i) : NULL;
        Com_Printf("%5i ", ps ? ps->persistant[0] : 0);

        if (cl->state == CS_CONNECTED) {
            Com_Printf("CNCT ");
        } else if (cl->state == CS_ZOMBIE) {
            Com_Printf("ZMBI ");
        } else {
            // Capped at 9999 to keep the column four characters wide.
            Com_Printf("%4i ", cl->ping < 9999 ? cl->ping : 9999);
        }

        Com_Printf("%s", cl->name);
        Com_Printf("^7");  // the name's colours end here
        // Pads to 16 characters: a name of 5 gets 11 spaces and a longer one none. Colour codes
        // count in the length although they are not visible.
        int l = 16 - (int)strlen(cl->name);
        for (int j = 0; j < l; j++) Com_Printf(" ");

        Com_Printf("%7i ", svs.time - cl->lastPacketTime);

        const char *s = NET_AdrToString(cl->netchan.remoteAddress);
        Com_Printf("%s", s);
        l = 22 - (int)strlen(s);
        for (int j = 0; j < l; j++) Com_Printf(" ");

        Com_Printf("%5i", cl->netchan.vport);
        Com_Printf(" %5i", cl->rate);
        Com_Printf("\n");
    }
    Com_Printf("\n");
}

static void SV_Serverinfo_f(void) {
    Com_Printf("Server info settings:\n");
    Info_Print(Cvar_InfoString(CVAR_SERVERINFO));
}

static void SV_Systeminfo_f(void) {
    Com_Printf("System info settings:\n");
    Info_Print(Cvar_InfoString(CVAR_SYSTEMINFO));
}

// The player's private-slot password is its own secret: a remote console must not read it. The
// server takes the key in any case, so every pair of that key is masked, in place.
static void SV_MaskedUserinfo(const char *userinfo, char *out, int size) {
    // Static to keep two large buffers off the stack, so the function must not be entered twice at
    // once.
    static char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
    out[0] = 0;
    for (const char *s = userinfo; *s;) {
        Info_NextPair(&s, key, value);
        // An empty password stays empty, which still shows that none is set.
        // "\name\Bob\password\abc" becomes "\name\Bob\password\********".
        V_strcat(out, size, va("\\%s\\%s", key, *value && !V_stricmp(key, "password") ? "********" : value));
    }
}

static void SV_DumpUser_f(void) {
    if (!com_sv_running->integer) {
        Com_Printf("Server is not running.\n");
        return;
    }
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: info <userid>\n");
        return;
    }
    client_t *cl = SV_ClientByName();
    if (!cl) return;

    char userinfo[MAX_INFO_STRING];
    // Masks into a copy, so the client's own userinfo keeps the real value.
    SV_MaskedUserinfo(cl->userinfo, userinfo, sizeof(userinfo));
    Com_Printf("userinfo\n");
    Com_Printf("--------\n");
    Info_Print(userinfo);
}

static void SV_ConSay_f(void) {
    if (!com_sv_running->integer) {
        Com_Printf("Server is not running.\n");
        return;
    }
    if (Cmd_Argc() < 2) return;

    char text[MAX_STRING_CHARS];
    V_strncpyz(text, "console: ", sizeof(text));
    const char *p = Cmd_Args();
    char said[MAX_STRING_CHARS];
    V_strncpyz(said, p, sizeof(said));
    char *q = said;
    // Text in quotes loses its first and last character: "hi" with its quotes is sent as console:
    // hi. The length test covers a lone quote, where nothing is left to cut.
    if (*q == '"') {
        q++;
        int len = (int)strlen(q);
        if (len) q[len - 1] = 0;
    }
    V_strcat(text, sizeof(text), q);
    SV_SendServerCommand(NULL, "chat \"%s\n\"", text);
}

void SV_AddOperatorCommands(void) {
    Cmd_AddCommand("heartbeat", SV_Heartbeat_f);
    Cmd_AddCommand("kick", SV_Kick_f);
    Cmd_AddCommand("clientkick", SV_KickNum_f);
    Cmd_AddCommand("status", SV_Status_f);
    Cmd_AddCommand("serverinfo", SV_Serverinfo_f);
    Cmd_AddCommand("systeminfo", SV_Systeminfo_f);
    Cmd_AddCommand("dumpuser", SV_DumpUser_f);
    Cmd_AddCommand("map_restart", SV_MapRestart_f);
    Cmd_AddCommand("sectorlist", SV_SectorList_f);
    Cmd_AddCommand("map", SV_Map_f);
    Cmd_AddCommand("devmap", SV_Map_f);
    Cmd_AddCommand("spmap", SV_Map_f);
    Cmd_AddCommand("spdevmap", SV_Map_f);
    Cmd_AddCommand("killserver", SV_KillServer_f);
    // Registered only when com_dedicated is set at the time of this call.
    if (com_dedicated->integer) Cmd_AddCommand("say", SV_ConSay_f);
}

// The commands stay for the life of the process: a later map starts a server again.
void SV_RemoveOperatorCommands(void) {}
