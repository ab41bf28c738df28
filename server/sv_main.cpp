// The server frame: real time turned into fixed game frames, pings, timeouts and pause.
#include "server_local.h"

// Turns the real milliseconds passed to SV_Frame into game steps of equal length. They collect in
// sv.timeResidual; the game runs once for each full step, between the ping calculation and the
// timeout check, and messages to clients go out last. A kill request, a pause, a counter near its
// limit or a due restart ends the frame before any step, as does too little collected time on a
// dedicated server. The svs and sv defined here are shared with the other server code, and SV_Init
// must have filled the sv_ cvar pointers first.
serverStatic_t svs;
server_t sv;

cvar_t *sv_fps, *sv_timeout, *sv_zombietime, *sv_rconPassword, *sv_privatePassword;
cvar_t *sv_allowDownload, *sv_maxclients, *sv_privateClients, *sv_hostname, *sv_master[MAX_MASTER_SERVERS];
cvar_t *sv_reconnectlimit, *sv_showloss, *sv_padPackets, *sv_killserver, *sv_mapname, *sv_mapChecksum;
cvar_t *sv_serverid, *sv_minRate, *sv_maxRate, *sv_minPing, *sv_maxPing, *sv_gametype, *sv_pure;
cvar_t *sv_floodProtect, *sv_lanForceRate, *sv_dlURL, *sv_paused;
cvar_t *bot_enable;

// About 21.7 days in milliseconds, well short of where a signed int overflows.
#define SV_TIME_WRAP 0x70000000
#define SV_SNAPSHOT_WRAP 0x7ffffffe
#define SV_MAX_PING 999
#define SV_TIMEOUT_FRAMES 5


void SV_CalcPings(void) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state != CS_ACTIVE || !cl->gentity) {
            cl->ping = SV_MAX_PING;
            continue;
        }
        if (cl->gentity->r.svFlags & SVF_BOT) {
            cl->ping = 0;
            continue;
        }

        int total = 0, count = 0;
        // Averages the frames that were acknowledged: round trips of 40 and 60 ms give 50. Without
        // any, the client counts as 999.
        for (int j = 0; j < PACKET_BACKUP; j++) {
            if (cl->frames[j].messageAcked <= 0) continue;
            total += cl->frames[j].messageAcked - cl->frames[j].messageSent;
            count++;
        }
        if (!count) {
            cl->ping = SV_MAX_PING;
        } else {
            cl->ping = total / count;
            if (cl->ping > SV_MAX_PING) cl->ping = SV_MAX_PING;
        }
        SV_GameClientByNumber(i)->ping = cl->ping;
    }
}

void SV_CheckTimeouts(void) {
    // With sv_timeout at 200 and svs.time at 500000, a client last heard before 300000 is overdue.
    int droppoint = svs.time - 1000 * sv_timeout->integer;
    int zombiepoint = svs.time - 1000 * sv_zombietime->integer;

    for (int i = 0; i < sv_maxclients->integer; i++) {
        client_t *cl = &svs.clients[i];
        if (cl->lastPacketTime > svs.time) cl->lastPacketTime = svs.time;  // a level change or a wrap

        if (cl->state == CS_ZOMBIE && cl->lastPacketTime < zombiepoint) {
            Com_DPrintf("Going from CS_ZOMBIE to CS_FREE for client %d\n", i);
            cl->state = CS_FREE;
            continue;
        }
        if (cl->state >= CS_CONNECTED && cl->lastPacketTime < droppoint) {
            // The drop comes on the sixth overdue check in a row; one check in time resets the
            // count, so a single long hitch drops nobody.
            if (++cl->timeoutCount > SV_TIMEOUT_FRAMES) {
                SV_DropClient(cl, "timed out");
                cl->state = CS_FREE;  // no zombie period: it sends nothing more
            }
        } else {
            cl->timeoutCount = 0;
        }
    }
}

bool SV_CheckPaused(void) {
    if (!Cvar_VariableIntegerValue("cl_paused")) return false;

    int count = 0;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        const client_t *cl = &svs.clients[i];
        if (cl->state >= CS_CONNECTED && cl->netchan.remoteAddress.type != NA_BOT) count++;
    }
    // Only a lone human may pause; bots don't count, but a human still connecting does.
    if (count > 1) {
        if (sv_paused->integer) Cvar_Set("sv_paused", "0");
        return false;
    }
    if (!sv_paused->integer) Cvar_Set("sv_paused", "1");
    return true;
}

// An orderly restart of the same map before a counter wraps.
static void SV_RestartForWrap(const char *reason) {
    char mapname[MAX_VPATH];
    V_strncpyz(mapname, sv_mapname->string, sizeof(mapname));
    SV_Shutdown(reason);
    // The command is only queued, so the map starts after this frame has returned.
    Cbuf_AddText(va("map %s\n", mapname));
}

void SV_Frame(int msec) {
    if (sv_killserver->integer) {
        SV_Shutdown("Server was killed");
        // Reset after the shutdown, because SV_Shutdown still looks for the value 2.
        Cvar_Set("sv_killserver", "0");
        return;
    }

    if (!com_sv_running->integer) {
        if (com_dedicated->integer) NET_Sleep(-1);
        return;
    }

    if (SV_CheckPaused()) return;

    if (sv_fps->integer < 1) Cvar_Set("sv_fps", "10");
    // At sv_fps 20 and timescale 1 a step is 50 ms; at timescale 0.5 it is 25.
    int frameMsec = (int)((float)(1000 / sv_fps->integer) * com_timescale->value);
    if (frameMsec < 1) {
        // At sv_fps 20 a timescale of 0.01 would give a step of 0, and the loop below would never
        // end. It is raised to 0.02, which gives exactly 1 ms.
        Cvar_Set("timescale", va("%f", sv_fps->integer / 1000.0f));
        frameMsec = 1;
    }

    sv.timeResidual += msec;

    if (!com_dedicated->integer) SV_BotFrame(sv.time + sv.timeResidual);

    if (com_dedicated->integer && sv.timeResidual < frameMsec) {
        NET_Sleep(frameMsec - sv.timeResidual);
        return;
    }

    if (svs.time > SV_TIME_WRAP) {
        SV_RestartForWrap("Restarting server due to time wrapping");
        return;
    }
    // Stops one full pool short of the limit.
    if (svs.nextSnapshotEntities >= SV_SNAPSHOT_WRAP - svs.numSnapshotEntities) {
        SV_RestartForWrap("Restarting server due to numSnapshotEntities wrapping");
        return;
    }

    if (sv.restartTime && sv.time >= sv.restartTime) {
        // Cleared first, so the restart is queued once.
        sv.restartTime = 0;
        Cbuf_AddText("map_restart 0\n");
        return;
    }

    if (cvar_changedFlags & CVAR_SERVERINFO) {
        SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));
        cvar_changedFlags &= ~CVAR_SERVERINFO;
    }
    if (cvar_changedFlags & CVAR_SYSTEMINFO) {
        SV_SetConfigstring(CS_SYSTEMINFO, Cvar_InfoString_Big(CVAR_SYSTEMINFO));
        cvar_changedFlags &= ~CVAR_SYSTEMINFO;
    }

    int startTime = com_speeds->integer ? Sys_Milliseconds() : 0;

    SV_CalcPings();

    if (com_dedicated->integer) SV_BotFrame(sv.time);

    // With 120 ms collected and steps of 50, the game runs twice and 20 ms stay for the next
    // frame.
    while (sv.timeResidual >= frameMsec) {
        sv.timeResidual -= frameMsec;
        svs.time += frameMsec;
        sv.time += frameMsec;
        VM_Call(gvm, GAME_RUN_FRAME, sv.time);
    }

    if (com_speeds->integer) com_gameMsec = Sys_Milliseconds() - startTime;

    SV_CheckTimeouts();
    SV_SendClientMessages();
    SV_MasterHeartbeat();
}
