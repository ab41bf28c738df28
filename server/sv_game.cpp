// The server game module: loading, restarting and shutting it down, the entity and player-state
// arrays it lends the server, and SV_GameSystemCalls, the dispatcher of everything it asks of the
// engine. The module is outside input: every address it passes is checked against its own image.
#include "server_local.h"

#include "../botlib/botlib.h"
#include "../botlib/l_precomp.h"

#include <math.h>
#include <stdlib.h>

vm_t *gvm;

// == the module's entities and player states

sharedEntity_t *SV_GentityByNumber(int num) { return (sharedEntity_t *)((byte *)sv.gentities + sv.gentitySize * num); }

playerState_t *SV_GameClientByNumber(int num) {
    return (playerState_t *)((byte *)sv.gameClients + sv.gameClientSize * num);
}

svEntity_t *SV_SvEntityForGentity(const sharedEntity_t *gEnt) {
    if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES)
        Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
    return &sv.svEntities[gEnt->s.number];
}

sharedEntity_t *SV_GentityForSvEntity(const svEntity_t *svEnt) {
    return SV_GentityByNumber((int)(svEnt - sv.svEntities));
}

// The records the server reads through must be whole: strides shorter than the records would make
// neighbours overlap, and entity numbers index the fixed svEntities table. Strides keep every record
// as aligned as the first.
static void SV_CheckGameDataLayout(int numGEntities, int sizeofGEntity_t, int sizeofGameClient) {
    if (numGEntities < 0 || numGEntities > MAX_GENTITIES)
        Com_Error(ERR_DROP, "SV_LocateGameData: %i entities outside 0..MAX_GENTITIES (%i)", numGEntities,
                  MAX_GENTITIES);
    if (sizeofGEntity_t < (int)sizeof(sharedEntity_t))
        Com_Error(ERR_DROP, "SV_LocateGameData: entity size %i below sharedEntity_t (%i)", sizeofGEntity_t,
                  (int)sizeof(sharedEntity_t));
    if (sizeofGameClient < (int)sizeof(playerState_t))
        Com_Error(ERR_DROP, "SV_LocateGameData: player state size %i below playerState_t (%i)", sizeofGameClient,
                  (int)sizeof(playerState_t));
    if ((sizeofGEntity_t | sizeofGameClient) & 3)
        Com_Error(ERR_DROP, "SV_LocateGameData: entity size %i or player state size %i is not a multiple of 4",
                  sizeofGEntity_t, sizeofGameClient);
}

void SV_LocateGameData(sharedEntity_t *gEnts, int numGEntities, int sizeofGEntity_t, playerState_t *clients,
                       int sizeofGameClient) {
    SV_CheckGameDataLayout(numGEntities, sizeofGEntity_t, sizeofGameClient);
    if (!gEnts) Com_Error(ERR_DROP, "SV_LocateGameData: NULL entities");
    if (!clients) Com_Error(ERR_DROP, "SV_LocateGameData: NULL player states");
    sv.gentities = gEnts;
    sv.gentitySize = sizeofGEntity_t;
    sv.num_entities = numGEntities;
    sv.gameClients = clients;
    sv.gameClientSize = sizeofGameClient;
}

// == services behind the system calls

void SV_SetBrushModel(sharedEntity_t *ent, const char *name) {
    if (!name) Com_Error(ERR_DROP, "SV_SetBrushModel: NULL");
    if (name[0] != '*') Com_Error(ERR_DROP, "SV_SetBrushModel: %s isn't a brush model", name);

    ent->s.modelindex = atoi(name + 1);
    clipHandle_t h = CM_InlineModel(ent->s.modelindex);
    CM_ModelBounds(h, ent->r.mins, ent->r.maxs);
    ent->r.bmodel = 1;
    ent->r.contents = -1;  // brush models clip everything
    SV_LinkEntity(ent);
}

// A point in solid or outside the map (cluster -1) has no bit in any row and is seen by nobody.
static bool SV_ClusterInRow(const byte *row, int cluster) {
    if (cluster < 0 || cluster >= CM_NumClusters()) return false;
    return (row[cluster >> 3] & (1 << (cluster & 7))) != 0;
}

static bool SV_PVSConnects(const vec3_t p1, const vec3_t p2, bool portals) {
    int leaf = CM_PointLeafnum(p1);
    int cluster = CM_LeafCluster(leaf);
    int area1 = CM_LeafArea(leaf);
    const byte *row = CM_ClusterPVS(cluster);

    leaf = CM_PointLeafnum(p2);
    cluster = CM_LeafCluster(leaf);
    int area2 = CM_LeafArea(leaf);

    if (row && !SV_ClusterInRow(row, cluster)) return false;
    if (portals && !CM_AreasConnected(area1, area2)) return false;
    return true;
}

bool SV_InPVS(const vec3_t p1, const vec3_t p2) { return SV_PVSConnects(p1, p2, true); }

bool SV_InPVSIgnorePortals(const vec3_t p1, const vec3_t p2) { return SV_PVSConnects(p1, p2, false); }

void SV_AdjustAreaPortalState(sharedEntity_t *ent, bool open) {
    svEntity_t *svEnt = SV_SvEntityForGentity(ent);
    if (svEnt->areanum2 == -1) return;  // not standing in an area portal
    CM_AdjustAreaPortalState(svEnt->areanum, svEnt->areanum2, open);
}

bool SV_EntityContact(const vec3_t mins, const vec3_t maxs, const sharedEntity_t *gEnt, int capsule) {
    clipHandle_t ch = SV_ClipHandleForEntity(gEnt);
    trace_t trace;
    CM_TransformedBoxTrace(&trace, vec3_origin, vec3_origin, mins, maxs, ch, -1, gEnt->r.currentOrigin,
                           gEnt->r.currentAngles, capsule);
    return trace.startsolid != 0;
}

// == arguments of the system calls

// count records of size bytes that the call reads or writes. Address 0 is never module memory
// (it translates to NULL), so a call that needs the memory refuses it.
void *SV_GameMemory(int call, int32_t vmAddr, int32_t count, int32_t size) {
    void *p = VM_CheckRange(vmAddr, count, size);
    if (!p) Com_Error(ERR_DROP, "SV_GameSystemCalls: call %i passed a NULL address", call);
    return p;
}

const char *SV_GameText(int call, int32_t vmAddr) {
    const char *s = VM_ArgString(vmAddr);
    if (!s) Com_Error(ERR_DROP, "SV_GameSystemCalls: call %i passed a NULL text", call);
    return s;
}

float *SV_GameVector(int call, int32_t vmAddr) {
    return (float *)SV_GameMemory(call, vmAddr, 1, sizeof(vec3_t));
}

// A buffer of size bytes filled by a service that refuses sizes below 1 itself, before writing.
char *SV_GameBuffer(int call, int32_t vmAddr, int32_t size) {
    if (size < 1) return (char *)VM_ArgPointer(vmAddr);
    return (char *)SV_GameMemory(call, vmAddr, size, 1);
}

// The server writes through entity pointers and indexes svEntities by their numbers: each must be
// one of the records the module located, at the start of a record.
static sharedEntity_t *SV_GameEntity(int32_t vmAddr, const char *caller) {
    uintptr_t p = (uintptr_t)VM_ArgPointer(vmAddr);
    uintptr_t base = (uintptr_t)sv.gentities;
    if (p && base && sv.gentitySize > 0 && p >= base) {
        uintptr_t offset = p - base;
        uintptr_t stride = (uintptr_t)sv.gentitySize;
        if (offset % stride == 0 && offset / stride < (uintptr_t)sv.num_entities) return (sharedEntity_t *)p;
    }
    Com_Error(ERR_DROP, "%s: 0x%x is not one of the %i game entities", caller, (unsigned)vmAddr, sv.num_entities);
}

// A client slot named by the module, or NULL when the number is not one of the table's. Dropping
// and server commands ignore such a number, the user-command calls raise an error naming it; the
// userinfo and bot-glue services check the numbers they are handed themselves.
static client_t *SV_GameClientSlot(int clientNum) {
    if (!svs.clients || !sv_maxclients || clientNum < 0 || clientNum >= sv_maxclients->integer) return NULL;
    return &svs.clients[clientNum];
}

static void SV_GetUsercmd(int clientNum, usercmd_t *cmd) {
    client_t *cl = SV_GameClientSlot(clientNum);
    if (!cl) Com_Error(ERR_DROP, "SV_GetUsercmd: bad clientNum:%i", clientNum);
    *cmd = cl->lastUsercmd;
}

static void SV_BotUserCommand(int clientNum, const usercmd_t *moduleCmd) {
    client_t *cl = SV_GameClientSlot(clientNum);
    if (!cl) Com_Error(ERR_DROP, "SV_BotUserCommand: bad clientNum:%i", clientNum);
    usercmd_t cmd = *moduleCmd;  // the module's copy may change while it thinks
    SV_ClientThink(cl, &cmd);
}

static int SV_GetEntityToken(char *buffer, int bufferSize) {
    const char *token = Com_Parse(&sv.entityParsePoint);
    if (bufferSize > 0) V_strncpyz(buffer, token, bufferSize);
    return (sv.entityParsePoint || token[0]) ? 1 : 0;
}

static void SV_LocateGameDataCall(int32_t *args) {
    int count = args[2], size = args[3], clientSize = args[5];
    SV_CheckGameDataLayout(count, size, clientSize);
    sharedEntity_t *ents = (sharedEntity_t *)VM_CheckRange(args[1], count, size);
    // one player state per client slot
    playerState_t *clients =
        (playerState_t *)VM_CheckRange(args[4], sv_maxclients ? sv_maxclients->integer : 0, clientSize);
    SV_LocateGameData(ents, count, size, clients, clientSize);
}

// == the dispatcher

int32_t SV_GameSystemCalls(int32_t *args) {
    const int call = args[0];
    switch (call) {
    case G_PRINT: Com_Printf("%s", SV_GameText(call, args[1])); return 0;
    case G_ERROR: Com_Error(ERR_DROP, "%s", SV_GameText(call, args[1]));
    case G_MILLISECONDS: return Sys_Milliseconds();
    case G_CVAR_REGISTER:
        Cvar_Register((vmCvar_t *)VM_CheckRange(args[1], 1, sizeof(vmCvar_t)), SV_GameText(call, args[2]),
                      SV_GameText(call, args[3]), args[4]);
        return 0;
    case G_CVAR_UPDATE: Cvar_Update((vmCvar_t *)SV_GameMemory(call, args[1], 1, sizeof(vmCvar_t))); return 0;
    // As the operator sets them: read-only, latched and cheat cvars keep their protection. A forced
    // sv_maxclients would resize the client table under every loop that walks it.
    case G_CVAR_SET: Cvar_SetSafe(SV_GameText(call, args[1]), SV_GameText(call, args[2])); return 0;
    case G_CVAR_VARIABLE_INTEGER_VALUE: return Cvar_VariableIntegerValue(SV_GameText(call, args[1]));
    case G_CVAR_VARIABLE_STRING_BUFFER:
        if (args[3] > 0)
            Cvar_VariableStringBuffer(SV_GameText(call, args[1]), SV_GameBuffer(call, args[2], args[3]), args[3]);
        return 0;
    case G_ARGC: return Cmd_Argc();
    case G_ARGV:
        if (args[3] > 0) Cmd_ArgvBuffer(args[1], SV_GameBuffer(call, args[2], args[3]), args[3]);
        return 0;

    case G_FS_FOPEN_FILE:
        if (args[3] < FS_READ || args[3] > FS_APPEND_SYNC)
            Com_Error(ERR_DROP, "SV_GameSystemCalls: bad file mode %i", args[3]);
        return VM_FOpenFile(gvm, SV_GameText(call, args[1]),
                            (fileHandle_t *)VM_CheckRange(args[2], 1, sizeof(fileHandle_t)), args[3]);
    case G_FS_READ: return VM_FRead(gvm, SV_GameMemory(call, args[1], args[2], 1), args[2], args[3]);
    case G_FS_WRITE: return VM_FWrite(gvm, SV_GameMemory(call, args[1], args[2], 1), args[2], args[3]);
    case G_FS_FCLOSE_FILE: VM_FCloseFile(gvm, args[1]); return 0;
    case G_FS_SEEK:
        if (args[3] < FS_SEEK_CUR || args[3] > FS_SEEK_SET)
            Com_Error(ERR_DROP, "SV_GameSystemCalls: bad seek origin %i", args[3]);
        return VM_FSeek(gvm, args[1], args[2], args[3]);
    case G_FS_GETFILELIST:
        return FS_GetFileList(SV_GameText(call, args[1]), VM_ArgString(args[2]), SV_GameBuffer(call, args[3], args[4]),
                              args[4]);

    case G_SEND_CONSOLE_COMMAND:
        if (args[1] < EXEC_NOW || args[1] > EXEC_APPEND)
            Com_Error(ERR_DROP, "SV_GameSystemCalls: bad exec_when %i", args[1]);
        // Run now, a "map" or "map_restart" would free or reload the module whose code is running
        // this call: such text goes in front of the buffer instead, before anything else queued.
        Cbuf_ExecuteText(args[1] == EXEC_NOW ? EXEC_INSERT : args[1], SV_GameText(call, args[2]));
        return 0;

    case G_LOCATE_GAME_DATA: SV_LocateGameDataCall(args); return 0;
    case G_DROP_CLIENT: {
        client_t *cl = SV_GameClientSlot(args[1]);
        if (cl) SV_DropClient(cl, SV_GameText(call, args[2]));
        return 0;
    }
    case G_SEND_SERVER_COMMAND: {
        const char *text = SV_GameText(call, args[2]);
        if (args[1] == -1) {
            SV_SendServerCommand(NULL, "%s", text);
        } else if (client_t *cl = SV_GameClientSlot(args[1])) {
            SV_SendServerCommand(cl, "%s", text);
        }
        return 0;
    }
    case G_SET_CONFIGSTRING: SV_SetConfigstring(args[1], VM_ArgString(args[2])); return 0;
    case G_GET_CONFIGSTRING: SV_GetConfigstring(args[1], SV_GameBuffer(call, args[2], args[3]), args[3]); return 0;
    case G_GET_USERINFO: SV_GetUserinfo(args[1], SV_GameBuffer(call, args[2], args[3]), args[3]); return 0;
    case G_SET_USERINFO: SV_SetUserinfo(args[1], VM_ArgString(args[2])); return 0;
    case G_GET_SERVERINFO:
        if (args[2] < 1) Com_Error(ERR_DROP, "SV_GetServerinfo: bufferSize == %i", args[2]);
        V_strncpyz(SV_GameBuffer(call, args[1], args[2]), Cvar_InfoString(CVAR_SERVERINFO), args[2]);
        return 0;

    case G_SET_BRUSH_MODEL:
        SV_SetBrushModel(SV_GameEntity(args[1], "SV_SetBrushModel"), VM_ArgString(args[2]));
        return 0;
    case G_TRACE:
    case G_TRACECAPSULE:
        SV_Trace((trace_t *)SV_GameMemory(call, args[1], 1, sizeof(trace_t)), SV_GameVector(call, args[2]),
                 (float *)VM_CheckRange(args[3], 1, sizeof(vec3_t)), (float *)VM_CheckRange(args[4], 1, sizeof(vec3_t)),
                 SV_GameVector(call, args[5]), args[6], args[7], call == G_TRACECAPSULE);
        return 0;
    case G_POINT_CONTENTS: return SV_PointContents(SV_GameVector(call, args[1]), args[2]);
    case G_IN_PVS: return SV_InPVS(SV_GameVector(call, args[1]), SV_GameVector(call, args[2]));
    case G_IN_PVS_IGNORE_PORTALS:
        return SV_InPVSIgnorePortals(SV_GameVector(call, args[1]), SV_GameVector(call, args[2]));
    case G_ADJUST_AREA_PORTAL_STATE:
        SV_AdjustAreaPortalState(SV_GameEntity(args[1], "SV_AdjustAreaPortalState"), args[2] != 0);
        return 0;
    case G_AREAS_CONNECTED: return CM_AreasConnected(args[1], args[2]);
    case G_LINKENTITY: SV_LinkEntity(SV_GameEntity(args[1], "SV_LinkEntity")); return 0;
    case G_UNLINKENTITY: SV_UnlinkEntity(SV_GameEntity(args[1], "SV_UnlinkEntity")); return 0;
    case G_ENTITIES_IN_BOX:
        return SV_AreaEntities(SV_GameVector(call, args[1]), SV_GameVector(call, args[2]),
                               (int *)SV_GameMemory(call, args[3], args[4], sizeof(int32_t)), args[4]);
    case G_ENTITY_CONTACT:
    case G_ENTITY_CONTACTCAPSULE:
        return SV_EntityContact((float *)VM_CheckRange(args[1], 1, sizeof(vec3_t)),
                                (float *)VM_CheckRange(args[2], 1, sizeof(vec3_t)),
                                SV_GameEntity(args[3], "SV_EntityContact"), call == G_ENTITY_CONTACTCAPSULE);

    case G_BOT_ALLOCATE_CLIENT: return SV_BotAllocateClient();
    case G_BOT_FREE_CLIENT: SV_BotFreeClient(args[1]); return 0;
    case G_GET_USERCMD:
        SV_GetUsercmd(args[1], (usercmd_t *)SV_GameMemory(call, args[2], 1, sizeof(usercmd_t)));
        return 0;
    case G_GET_ENTITY_TOKEN: return SV_GetEntityToken(SV_GameBuffer(call, args[1], args[2]), args[2]);
    case G_DEBUG_POLYGON_CREATE:
        return SV_BotImportPolygonCreate(args[1], args[2],
                                         (const vec3_t *)SV_GameMemory(call, args[3], args[2], sizeof(vec3_t)));
    case G_DEBUG_POLYGON_DELETE: SV_BotImportPolygonDelete(args[1]); return 0;
    case G_REAL_TIME: return Com_RealTime((vtime_t *)VM_CheckRange(args[1], 1, sizeof(vtime_t)));
    case G_SNAPVECTOR: Sys_RoundVector(SV_GameVector(call, args[1])); return 0;

    case TRAP_MEMSET: memset(SV_GameMemory(call, args[1], args[3], 1), args[2], (size_t)args[3]); return 0;
    case TRAP_MEMCPY: {
        // memmove: the module may pass overlapping ranges
        const void *src = SV_GameMemory(call, args[2], args[3], 1);
        memmove(SV_GameMemory(call, args[1], args[3], 1), src, (size_t)args[3]);
        return 0;
    }
    case TRAP_STRNCPY: {
        const char *src = SV_GameText(call, args[2]);
        char *dest = (char *)SV_GameMemory(call, args[1], args[3], 1);
        size_t count = (size_t)args[3];
        size_t len = strnlen(src, count);
        memmove(dest, src, len);
        memset(dest + len, 0, count - len);
        return args[1];  // the module's own address
    }
    case TRAP_SIN: return V_FloatWord(sinf(V_WordFloat(args[1])));
    case TRAP_COS: return V_FloatWord(cosf(V_WordFloat(args[1])));
    case TRAP_ATAN2: return V_FloatWord(atan2f(V_WordFloat(args[1]), V_WordFloat(args[2])));
    case TRAP_SQRT: return V_FloatWord(sqrtf(V_WordFloat(args[1])));
    case TRAP_MATRIXMULTIPLY:
        MatrixMultiply((const float(*)[3])SV_GameMemory(call, args[1], 1, sizeof(float[3][3])),
                       (const float(*)[3])SV_GameMemory(call, args[2], 1, sizeof(float[3][3])),
                       (float(*)[3])SV_GameMemory(call, args[3], 1, sizeof(float[3][3])));
        return 0;
    case TRAP_ANGLEVECTORS:
        AngleVectors(SV_GameVector(call, args[1]), (float *)VM_CheckRange(args[2], 1, sizeof(vec3_t)),
                     (float *)VM_CheckRange(args[3], 1, sizeof(vec3_t)),
                     (float *)VM_CheckRange(args[4], 1, sizeof(vec3_t)));
        return 0;
    case TRAP_PERPENDICULARVECTOR:
        PerpendicularVector(SV_GameVector(call, args[1]), SV_GameVector(call, args[2]));
        return 0;
    case TRAP_FLOOR: return V_FloatWord(floorf(V_WordFloat(args[1])));
    case TRAP_CEIL: return V_FloatWord(ceilf(V_WordFloat(args[1])));

    case BOTLIB_GET_SNAPSHOT_ENTITY: return SV_BotGetSnapshotEntity(args[1], args[2]);
    case BOTLIB_GET_CONSOLE_MESSAGE:
        return SV_BotGetConsoleMessage(args[1], SV_GameBuffer(call, args[2], args[3]), args[3]);
    case BOTLIB_USER_COMMAND:
        SV_BotUserCommand(args[1], (const usercmd_t *)SV_GameMemory(call, args[2], 1, sizeof(usercmd_t)));
        return 0;

    default:
        if (SV_IsBotLibCall(call)) return SV_BotLibSystemCall(args);
        Com_Error(ERR_DROP, "Bad game system trap: %ld", (long)call);
    }
}

// == loading, restarting and shutting down

static void SV_InitGameVM(bool restart) {
    sv.entityParsePoint = CM_EntityString();
    // the module binds the entities of the clients it accepts again
    for (int i = 0; svs.clients && sv_maxclients && i < sv_maxclients->integer; i++) svs.clients[i].gentity = NULL;
    VM_Call(gvm, GAME_INIT, sv.time, Com_Milliseconds(), restart);
}

void SV_InitGameProgs(void) {
    bot_enable = Cvar_Get("bot_enable", "1", CVAR_LATCH);
    gvm = VM_Create("vagame", SV_GameSystemCalls, (vmInterpret_t)Cvar_VariableIntegerValue("vm_game"));
    if (!gvm) Com_Error(ERR_FATAL, "VM_Create on game failed: tried %s", VM_CreateFailure());
    SV_InitGameVM(false);
}

void SV_RestartGameProgs(void) {
    if (!gvm) return;
    VM_Call(gvm, GAME_SHUTDOWN, 1);
    gvm = VM_Restart(gvm);
    if (!gvm) Com_Error(ERR_FATAL, "VM_Restart on game failed");
    SV_InitGameVM(true);
}

void SV_ShutdownGameProgs(void) {
    if (!gvm) return;
    Com_CallDuringError([](void *) { VM_Call(gvm, GAME_SHUTDOWN, 0); }, NULL);
    VM_Free(gvm);
    gvm = NULL;
}

bool SV_GameCommand(void) {
    if (sv.state != SS_GAME || !gvm) return false;
    return VM_Call(gvm, GAME_CONSOLE_COMMAND) != 0;
}
