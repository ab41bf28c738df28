// The operator's commands: starting, restarting and stopping maps.
#include "server_local.h"

#include <stdlib.h>

void SV_Heartbeat_f(void) { svs.nextHeartbeatTime = -9999999; }

static void SV_Map_f(void) {
    const char *map = Cmd_Argv(1);
    if (!*map) return;

    // a typo must not end the running game
    char expanded[MAX_VPATH];
    Com_sprintf(expanded, sizeof(expanded), "maps/%s.bsp", map);
    if (FS_ReadFile(expanded, NULL) == -1) {
        Com_Printf("Can't find map %s\n", expanded);
        return;
    }

    Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_USERINFO | CVAR_LATCH);

    const char *cmd = Cmd_Argv(0);
    bool cheat, killBots;
    if (!V_stricmpn(cmd, "sp", 2)) {
        Cvar_SetValue("g_gametype", 2);
        Cvar_Set("g_doWarmup", "0");
        Cvar_SetExt("sv_maxclients", "8", false);  // latched: applies at the spawn
        cmd += 2;
        killBots = true;
        cheat = !V_stricmp(cmd, "devmap");
    } else {
        cheat = killBots = !V_stricmp(cmd, "devmap");
        if (Cvar_VariableIntegerValue("g_gametype") == 2) Cvar_SetValue("g_gametype", 0);
    }

    char mapname[MAX_VPATH];
    V_strncpyz(mapname, map, sizeof(mapname));  // Cmd_Argv is retokenized by what the spawn executes
    SV_SpawnServer(mapname, killBots);

    Cvar_SetExt("sv_cheats", cheat ? "1" : "0", true);
}

static void SV_MapRestart_f(void) {
    if (com_frameTime == sv.serverId) return;  // a second restart in the same frame

    if (!com_sv_running->integer) {
        Com_Printf("Server is not running.\n");
        return;
    }
    if (sv.restartTime) return;

    int delay = Cmd_Argc() > 1 ? atoi(Cmd_Argv(1)) : 5;
    if (delay && !Cvar_VariableIntegerValue("g_doWarmup")) {
        sv.restartTime = sv.time + delay * 1000;
        SV_SetConfigstring(CS_WARMUP, va("%i", sv.restartTime));
        return;
    }

    if (sv_maxclients->modified || sv_gametype->modified) {
        Com_Printf("variable change -- restarting.\n");
        char mapname[MAX_VPATH];
        V_strncpyz(mapname, sv_mapname->string, sizeof(mapname));
        SV_SpawnServer(mapname, false);
        return;
    }

    svs.snapFlagServerBit ^= SNAPFLAG_SERVERCOUNT;
    sv.serverId = com_frameTime;  // restartedServerId keeps the old one: older packets are ignored
    Cvar_Set("sv_serverid", va("%i", sv.serverId));

    sv.state = SS_LOADING;
    sv.restarting = true;
    SV_RestartGameProgs();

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
        SV_AddServerCommand(client, "map_restart\n");
        int32_t denied = VM_Call(gvm, GAME_CLIENT_CONNECT, i, 0, isBot);
        if (denied) {
            SV_DropClient(client, VM_ExplicitArgString(gvm, denied));
            Com_Printf("SV_MapRestart_f(%d): dropped client %i - denied!\n", delay, i);
            continue;
        }
        client->state = CS_ACTIVE;
        SV_ClientEnterWorld(client, &client->lastUsercmd);
    }

    VM_Call(gvm, GAME_RUN_FRAME, sv.time);
    sv.time += 100;
    svs.time += 100;
}

static void SV_KillServer_f(void) { SV_Shutdown("killserver"); }

void SV_AddOperatorCommands(void) {
    Cmd_AddCommand("heartbeat", SV_Heartbeat_f);
    Cmd_AddCommand("map_restart", SV_MapRestart_f);
    Cmd_AddCommand("sectorlist", SV_SectorList_f);
    Cmd_AddCommand("map", SV_Map_f);
    Cmd_AddCommand("devmap", SV_Map_f);
    Cmd_AddCommand("spmap", SV_Map_f);
    Cmd_AddCommand("spdevmap", SV_Map_f);
    Cmd_AddCommand("killserver", SV_KillServer_f);
}

// The commands stay for the life of the process: a later map starts a server again.
void SV_RemoveOperatorCommands(void) {}
