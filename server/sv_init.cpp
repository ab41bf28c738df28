// The server's records and their life: start-up, configstrings, userinfo, spawning a map and
// shutting down.
#include "server_local.h"

#include "../client/client.h"

#include <stdlib.h>

// Builds, changes and tears down the server's two records: svs, whose client table outlives a map,
// and sv, which is wiped for each map. SV_Init registers the cvars the rest reads, so it has to
// come first. SV_SpawnServer then starts or resizes the client table, clears sv, loads the map,
// starts the game, lets it run a little for the baselines, readmits the clients and only at the
// end sets SS_GAME. That state matters to SV_SetConfigstring, which merely stores strings during
// loading but also passes them to clients during play. SV_Shutdown tells the clients, then
// releases both records.
#define DEFAULT_MASTER_SERVER "master.vrell3.net"
#define CONFIGSTRING_PIECE 999  // one reliable command must stay under MAX_STRING_CHARS

// == configstrings

void SV_SendConfigstring(client_t *client, int index) {
    const char *text = sv.configstrings[index];
    int len = (int)strlen(text);
    // Up to 999 characters fit in one cs command; from 1000 on the text is cut into pieces, so
    // there are always at least two.
    if (len < CONFIGSTRING_PIECE + 1) {
        SV_SendServerCommand(client, "cs %i \"%s\"\n", index, text);
        return;
    }

    char piece[CONFIGSTRING_PIECE + 1];
    // A text of 2500 characters goes out as bcs0 with 999, bcs1 with 999 and bcs2 with the last
    // 502. The first piece can't also be the last, so a bcs2 always closes the series.
    for (int sent = 0; sent < len; sent += CONFIGSTRING_PIECE) {
        int size = len - sent < CONFIGSTRING_PIECE ? len - sent : CONFIGSTRING_PIECE;
        memcpy(piece, text + sent, size);
        piece[size] = 0;
        const char *cmd = "bcs1";
        if (sent == 0) {
            cmd = "bcs0";
        } else if (sent + size == len) {
            cmd = "bcs2";
        }
        SV_SendServerCommand(client, "%s %i \"%s\"\n", cmd, index, piece);
    }
}

// Sends the strings that SV_SetConfigstring only marked because the client was still CS_PRIMED,
// each in its latest value however often it changed meanwhile.
void SV_UpdateConfigstrings(client_t *client) {
    for (int index = 0; index < MAX_CONFIGSTRINGS; index++) {
        if (!client->csUpdated[index]) continue;
        // The mark stays set here, so a later call still sends the server info once the entity has
        // lost SVF_NOSERVERINFO.
        if (index == CS_SERVERINFO && client->gentity && (client->gentity->r.svFlags & SVF_NOSERVERINFO)) continue;
        SV_SendConfigstring(client, index);
        client->csUpdated[index] = false;
    }
}

void SV_SetConfigstring(int index, const char *val) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "SV_SetConfigstring: bad index %i\n", index);
    if (!val) val = "";
    // Each one travels as reliable commands the client must rebuild in a big info string.
    if ((int)strlen(val) >= BIG_INFO_STRING)
        Com_Error(ERR_DROP, "SV_SetConfigstring: configstring %i of %i characters exceeds BIG_INFO_STRING", index,
                  (int)strlen(val));
    // Setting an unchanged value costs no copy and no network traffic. The slot is null between
    // SV_ClearServer and the refill in SV_SpawnServer, hence the first test.
    if (sv.configstrings[index] && !strcmp(val, sv.configstrings[index])) return;

    char *copy = Z_CopyString(val);  // before freeing: val may be read from the old string
    if (sv.configstrings[index]) Z_Free(sv.configstrings[index]);
    sv.configstrings[index] = copy;

    // During loading the string is only stored. A restart is the exception: clients are present
    // and have to hear of the change even though the state isn't SS_GAME.
    if (sv.state != SS_GAME && !sv.restarting) return;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        client_t *client = &svs.clients[i];
        if (client->state < CS_PRIMED) continue;
        // A primed client isn't sent the string yet; SV_UpdateConfigstrings delivers it from this
        // mark.
        if (client->state == CS_PRIMED) {
            client->csUpdated[index] = true;
            continue;
        }
        if (client->state != CS_ACTIVE) continue;
        if (index == CS_SERVERINFO && client->gentity && (client->gentity->r.svFlags & SVF_NOSERVERINFO)) continue;
        SV_SendConfigstring(client, index);
    }
}

void SV_GetConfigstring(int index, char *buffer, int bufferSize) {
    // Both ways out write a terminator, so the buffer needs room for at least one character.
    if (bufferSize < 1) Com_Error(ERR_DROP, "SV_GetConfigstring: bufferSize == %i", bufferSize);
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "SV_GetConfigstring: bad index %i\n", index);
    if (!sv.configstrings[index]) {
        buffer[0] = 0;
        return;
    }
    V_strncpyz(buffer, sv.configstrings[index], bufferSize);
}

// == userinfo

void SV_SetUserinfo(int index, const char *val) {
    // The table is null before SV_Startup and after SV_Shutdown, so the index alone isn't enough
    // to check.
    if (!svs.clients || index < 0 || index >= sv_maxclients->integer)
        Com_Error(ERR_DROP, "SV_SetUserinfo: bad index %i\n", index);
    if (!val) val = "";
    client_t *client = &svs.clients[index];
    char copy[MAX_INFO_STRING];
    V_strncpyz(copy, val, sizeof(copy));  // val may be the client's own userinfo
    V_strncpyz(client->userinfo, copy, sizeof(client->userinfo));
    // The name is read back from the stored userinfo, not from val, so the two agree even when the
    // text was cut to fit.
    V_strncpyz(client->name, Info_ValueForKey(client->userinfo, "name"), sizeof(client->name));
    SV_CleanName(client->name);
}

void SV_GetUserinfo(int index, char *buffer, int bufferSize) {
    if (bufferSize < 1) Com_Error(ERR_DROP, "SV_GetUserinfo: bufferSize == %i", bufferSize);
    if (!svs.clients || index < 0 || index >= sv_maxclients->integer)
        Com_Error(ERR_DROP, "SV_GetUserinfo: bad index %i\n", index);
    V_strncpyz(buffer, svs.clients[index].userinfo, bufferSize);
}

// == start-up and the client table

int SV_NumSnapshotEntities(int maxclients) {
    // With 8 clients this gives 2048 entities on a listen server and 16384 on a dedicated one.
    return maxclients * (Cvar_VariableIntegerValue("dedicated") ? 2048 : 256);
}

// Needs svs.numSnapshotEntities, set by SV_Startup or SV_ChangeMaxClients. It runs at each spawn
// because Hunk_Clear has just thrown the previous arrays away; the counters go back to 0 with
// them.
void SV_AllocSnapshotEntities(void) {
    svs.snapshotEntities =
        (snapshotEntity_t *)Hunk_Alloc((int)sizeof(snapshotEntity_t) * svs.numSnapshotEntities, h_high);
    svs.numSnapshotStates = svs.numSnapshotEntities + SNAPSHOT_STATE_REUSE;
    svs.snapshotStates = (entityState_t *)Hunk_Alloc((int)sizeof(entityState_t) * svs.numSnapshotStates, h_high);
    svs.nextSnapshotEntities = 0;
    svs.nextSnapshotStates = 0;
}

// The client table is zone memory of sv_maxclients records; each record is large (its net channel
// and command rings), so the size is computed in 64 bits and refused before the zone is asked.
static client_t *SV_AllocClients(int count) {
    int64_t bytes = (int64_t)count * (int64_t)sizeof(client_t);
    // Z_Malloc is given the size as an int, and 0x7fffffff is the largest value that survives the
    // cast.
    if (bytes > 0x7fffffff) Com_Error(ERR_FATAL, "SV_AllocClients: %i clients do not fit in memory", count);
    client_t *clients = (client_t *)Z_Malloc((int)bytes);
    memset(clients, 0, (size_t)bytes);
    return clients;
}

// Applies a waiting sv_maxclients and holds it between minimum and MAX_CLIENTS; with a minimum of
// 1, a setting of 0 becomes 1.
void SV_BoundMaxClients(int minimum) {
    Cvar_Get("sv_maxclients", "8", 0);  // also applies a latched value
    sv_maxclients->modified = false;
    // forced: the cvar is latched, and the bound must hold now
    if (sv_maxclients->integer < minimum) {
        Cvar_SetExt("sv_maxclients", va("%i", minimum), true);
    } else if (sv_maxclients->integer > MAX_CLIENTS) {
        Cvar_SetExt("sv_maxclients", va("%i", MAX_CLIENTS), true);
    }
}

void SV_Startup(void) {
    // A second start would overwrite svs.clients and lose the table it points to.
    if (svs.initialized) Com_Error(ERR_FATAL, "SV_Startup: svs.initialized");
    // The bound comes first because both the table and the number of snapshot entities are
    // computed from the cvar.
    SV_BoundMaxClients(1);
    svs.clients = SV_AllocClients(sv_maxclients->integer);
    svs.numSnapshotEntities = SV_NumSnapshotEntities(sv_maxclients->integer);
    svs.initialized = true;
    Cvar_Set("sv_running", "1");
}

void SV_ChangeMaxClients(void) {
    // This is the length of the present table. It must be read before Cvar_Get below replaces it
    // with the latched value.
    int oldMaxClients = sv_maxclients->integer;

    // Clients keep their slot numbers, so the table may not shrink below the highest connected
    // slot plus one. With clients in slots 0 and 5 count is 6, and a requested 4 is raised to 6.
    int count = 1;
    for (int i = 0; i < oldMaxClients; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) count = i + 1;
    }

    Cvar_Get("sv_maxclients", "8", 0);  // the latched value
    sv_maxclients->modified = false;
    if (sv_maxclients->integer < count) {
        Cvar_SetExt("sv_maxclients", va("%i", count), true);
    } else if (sv_maxclients->integer > MAX_CLIENTS) {
        Cvar_SetExt("sv_maxclients", va("%i", MAX_CLIENTS), true);
    }
    sv_maxclients->modified = false;
    if (sv_maxclients->integer == oldMaxClients) return;

    client_t *kept = (client_t *)Hunk_AllocateTempMemory(count * (int)sizeof(client_t));
    for (int i = 0; i < count; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) {
            kept[i] = svs.clients[i];
        } else {
            memset(&kept[i], 0, sizeof(kept[i]));
        }
    }
    // The old table goes before the new one is requested, so the zone never holds both. The
    // connected records wait in temporary hunk memory.
    Z_Free(svs.clients);
    svs.clients = SV_AllocClients(sv_maxclients->integer);
    for (int i = 0; i < count; i++) {
        if (kept[i].state >= CS_CONNECTED) svs.clients[i] = kept[i];
    }
    Hunk_FreeTempMemory(kept);
    // SV_AllocSnapshotEntities reads this later in the same spawn.
    svs.numSnapshotEntities = SV_NumSnapshotEntities(sv_maxclients->integer);
}

// The strings are zone memory owned by the slots, so they are freed before memset wipes the
// pointers. Afterwards every slot is null, and sv.time and sv.state are zero too.
void SV_ClearServer(void) {
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        if (sv.configstrings[i]) Z_Free(sv.configstrings[i]);
    }
    memset(&sv, 0, sizeof(sv));
}

// == spawning

static void SV_CreateBaseline(void) {
    // A baseline is the entity state that later updates are encoded against. Entity 0 and unlinked
    // entities are passed over.
    for (int entnum = 1; entnum < sv.num_entities; entnum++) {
        sharedEntity_t *svent = SV_GentityByNumber(entnum);
        if (!svent->r.linked) continue;
        // The number is set before the copy, so the baseline carries it.
        svent->s.number = entnum;
        sv.svEntities[entnum].baseline = svent->s;
    }
}

// The game's frame and the bots' during a spawn, so that entities settle before the baselines.
static void SV_SettleFrame(bool bots) {
    // The frame runs at the current time and the clocks move afterwards, the reverse of SV_Frame.
    VM_Call(gvm, GAME_RUN_FRAME, sv.time);
    if (bots) SV_BotFrame(sv.time);
    sv.time += 100;
    svs.time += 100;
}

// Puts the clients kept from the last map before the new game. Bots may be dropped on request, and
// anyone the game refuses is dropped with its text. Accepted bots enter play at once, while humans
// have to come up again from CS_CONNECTED.
static void SV_ReadmitClients(bool killBots) {
    for (int i = 0; i < sv_maxclients->integer; i++) {
        client_t *client = &svs.clients[i];
        if (client->state < CS_CONNECTED) continue;

        bool isBot = client->netchan.remoteAddress.type == NA_BOT;
        if (isBot && killBots) {
            SV_DropClient(client, "");
            continue;
        }

        // The 0 says this isn't a first connect, for which SVC_DirectConnect passes 1. A nonzero
        // result is the game's reference to a refusal text, which VM_ExplicitArgString turns into
        // a usable pointer.
        int32_t denied = VM_Call(gvm, GAME_CLIENT_CONNECT, i, 0, isBot);
        if (denied) {
            SV_DropClient(client, VM_ExplicitArgString(gvm, denied));
            continue;
        }
        if (isBot) {
            // No remote program will load the map and report back for a bot, so the steps to
            // CS_ACTIVE are taken here.
            client->state = CS_ACTIVE;
            sharedEntity_t *ent = SV_ClientGentity(i);
            ent->s.number = i;
            client->gentity = ent;
            client->deltaMessage = -1;
            client->nextSnapshotTime = svs.time;
            VM_Call(gvm, GAME_CLIENT_BEGIN, i);
        } else {
            // This is below CS_PRIMED, so SV_SetConfigstring neither sends to nor marks the client
            // until it has moved on.
            client->state = CS_CONNECTED;
        }
    }
}

void SV_SpawnServer(const char *server, bool killBots) {
    char mapname[MAX_VPATH];
    V_strncpyz(mapname, server, sizeof(mapname));  // server may be a cvar's text the spawn changes

    // The old game and the local client are stopped ahead of Hunk_Clear, which discards the last
    // map's hunk memory.
    SV_ShutdownGameProgs();

    Com_Printf("------ Server Initialization ------\n");
    Com_Printf("Server: %s\n", mapname);

    CL_MapLoading();
    CL_ShutdownAll();

    Hunk_Clear();
    CM_ClearMap();

    // A running server keeps its client table and resizes it only if sv_maxclients was changed;
    // otherwise everything starts from nothing.
    if (com_sv_running->integer) {
        if (sv_maxclients->modified) SV_ChangeMaxClients();
    } else {
        SV_Startup();
    }

    FS_ClearPakReferences(0);

    SV_AllocSnapshotEntities();
    // Flipping the bit at each spawn lets a client tell the new map's snapshots from the last
    // one's.
    svs.snapFlagServerBit ^= SNAPFLAG_SERVERCOUNT;

    Cvar_Set("nextmap", "map_restart 0");

    // Has to precede SV_ClearServer, which sets sv.time to zero.
    for (int i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) svs.clients[i].oldServerTime = sv.time;
    }

    SV_ClearServer();
    // Every slot gets a string of its own, because SV_SendConfigstring measures it without a null
    // test.
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) sv.configstrings[i] = Z_CopyString("");

    Cvar_Set("cl_paused", "0");

    srand((unsigned)Com_Milliseconds());
    // rand may give as few as 15 bits, so two draws are joined: the first fills bits 16 to 30, the
    // second bits 0 to 14. Draws of 3 and 5 make 196613 before the clock is mixed in.
    int first = rand() & 0x7fff, second = rand() & 0x7fff;
    sv.checksumFeed = (first << 16) ^ second ^ Com_Milliseconds();
    FS_Restart(sv.checksumFeed);

    int checksum;
    CM_LoadMap(va("maps/%s.bsp", mapname), 0, &checksum);
    Cvar_Set("mapname", mapname);
    Cvar_Set("sv_mapChecksum", va("%i", checksum));

    // All three ids begin equal. They must be set before the system info is gathered below, since
    // sv_serverid is part of it.
    sv.serverId = com_frameTime;
    sv.restartedServerId = sv.serverId;
    sv.checksumFeedServerId = sv.serverId;
    Cvar_Set("sv_serverid", va("%i", sv.serverId));

    SV_ClearWorld();

    // In this state the strings the game sets while starting are stored and not sent to clients
    // still connected.
    sv.state = SS_LOADING;
    SV_InitGameProgs();
    sv_gametype->modified = false;

    // Three frames advance both clocks by 300 ms. The baselines are then taken before any client
    // is readmitted, and a fourth frame runs with the clients back.
    for (int i = 0; i < 3; i++) SV_SettleFrame(true);

    SV_CreateBaseline();
    SV_ReadmitClients(killBots);
    SV_SettleFrame(true);

    if (sv_pure->integer) {
        const char *sums = FS_LoadedPakChecksums();
        Cvar_Set("sv_paks", sums);
        if (!*sums) Com_Printf("WARNING: sv_pure set but no PK3 files loaded\n");
        Cvar_Set("sv_pakNames", FS_LoadedPakNames());
        // a client must be able to fetch the pak holding the client game
        if (com_dedicated->integer) {
            fileHandle_t f;
            // Opening the file is enough to mark its pak as referenced, so this must come before
            // FS_ReferencedPakChecksums is read.
            FS_FOpenFileRead("vm/cgame.vvm", &f, false);
            if (f) FS_FCloseFile(f);
        }
    } else {
        Cvar_Set("sv_paks", "");
        Cvar_Set("sv_pakNames", "");
    }
    Cvar_Set("sv_referencedPaks", FS_ReferencedPakChecksums());
    Cvar_Set("sv_referencedPakNames", FS_ReferencedPakNames());

    char systemInfo[16384];
    V_strncpyz(systemInfo, Cvar_InfoString_Big(CVAR_SYSTEMINFO), sizeof(systemInfo));
    // The string is being published here; a flag left set would make SV_Frame build it again on
    // its first pass.
    cvar_changedFlags &= ~CVAR_SYSTEMINFO;
    SV_SetConfigstring(CS_SYSTEMINFO, systemInfo);
    SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));
    cvar_changedFlags &= ~CVAR_SERVERINFO;

    // From here on SV_SetConfigstring reaches the clients directly.
    sv.state = SS_GAME;
    SV_Heartbeat_f();
    Hunk_SetMark();
    Com_Printf("-----------------------------------\n");
}

// == initialisation and shutdown

void SV_Init(void) {
    SV_AddOperatorCommands();

    // The flags decide where a cvar is published: CVAR_SERVERINFO ones are gathered into
    // CS_SERVERINFO, CVAR_SYSTEMINFO ones into CS_SYSTEMINFO. SV_Frame rebuilds the string when
    // one of them changes.
    Cvar_Get("dmflags", "0", CVAR_SERVERINFO);
    Cvar_Get("fraglimit", "20", CVAR_SERVERINFO);
    Cvar_Get("timelimit", "0", CVAR_SERVERINFO);
    sv_gametype = Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH);
    Cvar_Get("sv_keywords", "", CVAR_SERVERINFO);
    Cvar_Get("protocol", va("%i", PROTOCOL_VERSION), CVAR_SERVERINFO | CVAR_ROM);
    sv_mapname = Cvar_Get("mapname", "nomap", CVAR_SERVERINFO | CVAR_ROM);
    sv_privateClients = Cvar_Get("sv_privateClients", "0", CVAR_SERVERINFO);
    sv_hostname = Cvar_Get("sv_hostname", "noname", CVAR_SERVERINFO | CVAR_ARCHIVE);
    // Latched because the client table is sized from it: a new value waits until a spawn can
    // resize the table.
    sv_maxclients = Cvar_Get("sv_maxclients", "8", CVAR_SERVERINFO | CVAR_LATCH);
    sv_minRate = Cvar_Get("sv_minRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
    sv_maxRate = Cvar_Get("sv_maxRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
    sv_minPing = Cvar_Get("sv_minPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
    sv_maxPing = Cvar_Get("sv_maxPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
    sv_floodProtect = Cvar_Get("sv_floodProtect", "1", CVAR_ARCHIVE | CVAR_SERVERINFO);

    Cvar_Get("sv_cheats", "1", CVAR_SYSTEMINFO | CVAR_ROM);
    sv_serverid = Cvar_Get("sv_serverid", "0", CVAR_SYSTEMINFO | CVAR_ROM);
    sv_pure = Cvar_Get("sv_pure", "1", CVAR_SYSTEMINFO);
    Cvar_Get("sv_paks", "", CVAR_SYSTEMINFO | CVAR_ROM);
    Cvar_Get("sv_pakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);
    Cvar_Get("sv_referencedPaks", "", CVAR_SYSTEMINFO | CVAR_ROM);
    Cvar_Get("sv_referencedPakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);

    sv_rconPassword = Cvar_Get("rconPassword", "", CVAR_TEMP);
    sv_privatePassword = Cvar_Get("sv_privatePassword", "", CVAR_TEMP);
    sv_fps = Cvar_Get("sv_fps", "20", CVAR_TEMP);
    sv_timeout = Cvar_Get("sv_timeout", "200", CVAR_TEMP);
    sv_zombietime = Cvar_Get("sv_zombietime", "2", CVAR_TEMP);
    Cvar_Get("nextmap", "", CVAR_TEMP);

    sv_allowDownload = Cvar_Get("sv_allowDownload", "0", CVAR_SERVERINFO);
    sv_dlURL = Cvar_Get("sv_dlURL", "", CVAR_SERVERINFO | CVAR_ARCHIVE);
    sv_master[0] = Cvar_Get("sv_master1", DEFAULT_MASTER_SERVER, 0);
    // The index is one less than the number in the name: sv_master[1] is sv_master2.
    for (int i = 1; i < MAX_MASTER_SERVERS; i++) sv_master[i] = Cvar_Get(va("sv_master%d", i + 1), "", CVAR_ARCHIVE);
    sv_reconnectlimit = Cvar_Get("sv_reconnectlimit", "3", 0);
    sv_showloss = Cvar_Get("sv_showloss", "0", 0);
    sv_padPackets = Cvar_Get("sv_padPackets", "0", 0);
    sv_killserver = Cvar_Get("sv_killserver", "0", 0);
    sv_mapChecksum = Cvar_Get("sv_mapChecksum", "", CVAR_ROM);
    sv_lanForceRate = Cvar_Get("sv_lanForceRate", "1", CVAR_ARCHIVE);
    sv_paused = Cvar_Get("sv_paused", "0", CVAR_ROM);

    SV_BotRegisterCvars();
    SV_BotInitBotLib();
}

void SV_FinalMessage(const char *message) {
    // Datagrams can get lost, so the whole farewell is sent twice.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < sv_maxclients->integer; i++) {
            client_t *cl = &svs.clients[i];
            if (cl->state < CS_CONNECTED) continue;
            // the local client is told by its own shutdown
            if (cl->netchan.remoteAddress.type != NA_LOOPBACK) {
                SV_SendServerCommand(cl, "print \"%s\n\"\n", message);
                SV_SendServerCommand(cl, "disconnect");
            }
            cl->nextSnapshotTime = -1;
            SV_SendClientSnapshot(cl);
        }
    }
}

void SV_Shutdown(const char *finalmsg) {
    // Returns quietly if no server runs, or if the cvar doesn't exist yet.
    if (!com_sv_running || !com_sv_running->integer) return;

    Com_Printf("----- Server Shutdown (%s) -----\n", finalmsg);

    if (svs.clients && !com_errorActive) SV_FinalMessage(finalmsg);

    SV_RemoveOperatorCommands();
    // Uses svs for its heartbeat times, so it runs before svs is wiped.
    SV_MasterShutdown();
    SV_ShutdownGameProgs();
    SV_ClearServer();

    if (svs.clients) {
        for (int i = 0; i < sv_maxclients->integer; i++) {
            SV_CloseDownload(&svs.clients[i]);  // its file handle and blocks would outlive the table
            SV_Netchan_ClearQueue(&svs.clients[i].netchanQueue);
        }
        Z_Free(svs.clients);
    }
    // Clears svs.initialized as well, without which the next SV_Startup would stop with a fatal
    // error.
    memset(&svs, 0, sizeof(svs));

    Cvar_Set("sv_running", "0");
    Cvar_Set("ui_singlePlayerActive", "0");
    Com_Printf("---------------------------\n");

    // A sv_killserver of 2 ends the server but leaves the local client's connection alone.
    if (!sv_killserver || sv_killserver->integer != 2) CL_Disconnect(false);
}
