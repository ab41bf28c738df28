// Bots as the server sees them: client slots without a connection, their commands and snapshots
// handed to the game module, its bot frame, and the debug polygons the bot code draws.
#include "server_local.h"

#include "../botlib/botlib.h"

#include <stdarg.h>
#include <stdio.h>

// Joins the bot library, the game module and the server's client table. SV_BotRegisterCvars has to
// run first, because it sets the bot_enable pointer that SV_BotLibSetup reads without a null test.
// SV_BotInitBotLib then builds the polygon store and trades function tables with the library, and
// SV_BotLibSetup starts it. The library calls back through the BotImport_ functions, which adapt
// its types and arguments to the engine's. Bots occupy ordinary client slots marked NA_BOT, and
// their commands and entity lists are read straight from the client record.
#define MAX_DEBUGPOLYGON_POINTS 128

// One slot of the polygon store. The array has a fixed size, so whoever fills it must keep
// numPoints within it. Deleting clears inuse alone and leaves the old points for the next owner to
// overwrite.
typedef struct {
    int inuse;
    int color;
    int numPoints;
    vec3_t points[MAX_DEBUGPOLYGON_POINTS];
} bot_debugpoly_t;

static bot_debugpoly_t *debugpolygons;
// Counts slot 0, which is never handed out because id 0 reports failure. The default of 2
// therefore leaves one usable slot, id 1.
static int bot_maxdebugpolys;

// Only bot_enable is kept as a pointer, since SV_BotFrame tests it on each call; the others are
// registered with their defaults and looked up by name.
void SV_BotRegisterCvars(void) {
    bot_enable = Cvar_Get("bot_enable", "1", 0);
    Cvar_Get("bot_developer", "0", CVAR_CHEAT);
    Cvar_Get("bot_debug", "0", CVAR_CHEAT);
    Cvar_Get("bot_maxdebugpolys", "2", 0);
    Cvar_Get("bot_groundonly", "1", 0);
    Cvar_Get("bot_reachability", "0", 0);
    Cvar_Get("bot_visualizejumppads", "0", CVAR_CHEAT);
    Cvar_Get("bot_forceclustering", "0", 0);
    Cvar_Get("bot_forcereachability", "0", 0);
    Cvar_Get("bot_forcewrite", "0", 0);
    Cvar_Get("bot_aasoptimize", "0", 0);
    Cvar_Get("bot_saveroutingcache", "0", 0);
    Cvar_Get("bot_thinktime", "100", CVAR_CHEAT);
    Cvar_Get("bot_reloadcharacters", "0", 0);
    Cvar_Get("bot_testichat", "0", 0);
    Cvar_Get("bot_testrchat", "0", 0);
    Cvar_Get("bot_testsolid", "0", CVAR_CHEAT);
    Cvar_Get("bot_testclusters", "0", CVAR_CHEAT);
    Cvar_Get("bot_fastchat", "0", 0);
    Cvar_Get("bot_nochat", "0", 0);
    Cvar_Get("bot_pause", "0", CVAR_CHEAT);
    Cvar_Get("bot_report", "0", CVAR_CHEAT);
    Cvar_Get("bot_grapple", "0", 0);
    Cvar_Get("bot_rocketjump", "1", 0);
    Cvar_Get("bot_challenge", "0", 0);
    Cvar_Get("bot_minplayers", "0", 0);
    Cvar_Get("bot_interbreedchar", "", CVAR_CHEAT);
    Cvar_Get("bot_interbreedbots", "10", CVAR_CHEAT);
    Cvar_Get("bot_interbreedcycle", "20", CVAR_CHEAT);
    Cvar_Get("bot_interbreedwrite", "", CVAR_CHEAT);
}

// NULL until SV_BotInitBotLib has run; setup, shutdown and the debug drawing test it before
// calling into the library.
static botlib_export_t *botlib_export;

// == the services the library reaches the engine through

static void BotImport_Print(int type, const char *fmt, ...) {
    char str[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(str, sizeof(str), fmt, ap);
    va_end(ap);
    switch (type) {
    case PL_MESSAGE: Com_Printf("%s", str); break;
    case PL_WARNING: Com_Printf("^3Warning: %s", str); break;
    case PL_ERROR: Com_Printf("^1Error: %s", str); break;
    case PL_FATAL: Com_Printf("^1Fatal: %s", str); break;
    // Com_Error does not return, so this case cannot run on into the default one.
    case PL_EXIT: Com_Error(ERR_DROP, "^1Exit: %s", str);
    default: Com_Printf("unknown print type\n"); break;
    }
}

// Shared by both trace callbacks. Fields that are not taken from the engine's result, such as
// exp_dist, sidenum and contents, reach the library as 0.
static void SV_BotTraceFromTrace(bot_trace_t *bsptrace, const trace_t *trace) {
    memset(bsptrace, 0, sizeof(*bsptrace));
    bsptrace->allsolid = trace->allsolid;
    bsptrace->startsolid = trace->startsolid;
    bsptrace->fraction = trace->fraction;
    VectorCopy(trace->endpos, bsptrace->endpos);
    bsptrace->plane = trace->plane;
    bsptrace->exp_dist = 0;
    bsptrace->sidenum = 0;
    bsptrace->surfaceflags = trace->surfaceFlags;
    bsptrace->contents = 0;
    bsptrace->ent = trace->entityNum;
}

static void BotImport_Trace(bot_trace_t *bsptrace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent,
                            int contentmask) {
    trace_t trace;
    SV_Trace(&trace, start, mins, maxs, end, passent, contentmask, 0);
    SV_BotTraceFromTrace(bsptrace, &trace);
}

static void BotImport_EntityTrace(bot_trace_t *bsptrace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end,
                                  int entnum, int contentmask) {
    trace_t trace;
    SV_ClipToEntity(&trace, start, mins, maxs, end, entnum, contentmask, 0);
    SV_BotTraceFromTrace(bsptrace, &trace);
}

static int BotImport_PointContents(vec3_t point) { return SV_PointContents(point, -1); }
static int BotImport_inPVS(vec3_t p1, vec3_t p2) { return SV_InPVS(p1, p2); }
static char *BotImport_BSPEntityData(void) { return CM_EntityString(); }

static void BotImport_BSPModelMinsMaxsOrigin(int modelnum, vec3_t angles, vec3_t outmins, vec3_t outmaxs,
                                             vec3_t origin) {
    vec3_t mins = {0, 0, 0}, maxs = {0, 0, 0};
    // the number comes from the map's entity text: one the map does not have gives an empty box
    // instead of ending the level
    if (modelnum >= 0 && modelnum < CM_NumInlineModels()) CM_ModelBounds(CM_InlineModel(modelnum), mins, maxs);
    // A rotated box no longer fits its own bounds, so it is replaced by a cube that holds it at
    // any angle. A box from (-3,-4,0) to (3,4,0) has radius 5 and becomes -5 to 5 on all three
    // axes.
    if (angles && (angles[0] || angles[1] || angles[2])) {
        float max = RadiusFromBounds(mins, maxs);
        for (int i = 0; i < 3; i++) {
            mins[i] = -max;
            maxs[i] = max;
        }
    }
    // Each output is optional: the library may pass NULL for those it does not want. The origin is
    // reported as zero for any model.
    if (outmins) VectorCopy(mins, outmins);
    if (outmaxs) VectorCopy(maxs, outmaxs);
    if (origin) VectorClear(origin);
}

static void BotImport_ClientCommand(int client, char *command) {
    if (!svs.clients || client < 0 || client >= sv_maxclients->integer) return;  // the library's number
    SV_ExecuteClientCommand(&svs.clients[client], command, true);
}

static void *BotImport_GetMemory(int size) { return Z_TagMalloc(size, TAG_BOTLIB); }
static void BotImport_FreeMemory(void *ptr) { Z_Free(ptr); }

static void *SV_Bot_HunkAlloc(int size) {
    // Memory taken after a hunk mark is released when the hunk is cleared back to that mark, which
    // would leave the library holding dead pointers. Allocating is therefore refused once a mark
    // is set.
    if (Hunk_CheckMark()) Com_Error(ERR_DROP, "SV_Bot_HunkAlloc: Alloc with marks already set\n");
    return Hunk_Alloc(size, h_high);
}

static int BotImport_FSRead(void *buffer, int len, fileHandle_t f) { return FS_ReadStreamed(buffer, len, f); }
static int BotImport_FSSeek(fileHandle_t f, long offset, int origin) { return FS_Seek(f, (int)offset, origin); }

static int BotImport_DebugPolygonCreate(int color, int numPoints, const vec3_t *points) {
    return SV_BotImportPolygonCreate(color, numPoints, points);
}

// Reserves a slot with no points, so the NULL is never read; BotImport_DebugLineShow fills in the
// corners later under the returned id.
static int BotImport_DebugLineCreate(void) { return SV_BotImportPolygonCreate(0, 0, NULL); }
static void BotImport_DebugLineDelete(int line) { SV_BotImportPolygonDelete(line); }

// A band 4 units wide along the line, for the collision debug view.
static void BotImport_DebugLineShow(int line, vec3_t start, vec3_t end, int color) {
    if (!debugpolygons || line < 1 || line >= bot_maxdebugpolys) return;
    vec3_t dir, cross, up = {0, 0, 1};
    VectorSubtract(end, start, dir);
    VectorNormalize(dir);
    float dot = DotProduct(dir, up);
    // For a nearly vertical line the cross product with up shrinks towards zero and gives no
    // dependable direction, so the x axis is used as the sideways direction instead.
    if (dot > 0.99f || dot < -0.99f) {
        VectorSet(cross, 1, 0, 0);
    } else {
        CrossProduct(dir, up, cross);
        VectorNormalize(cross);
    }
    bot_debugpoly_t *poly = &debugpolygons[line];
    // The corners go round the edge of the band, not across it. A line from (0,0,0) to (100,0,0)
    // has cross (0,-1,0), which gives (0,-2,0), (0,2,0), (100,2,0) and (100,-2,0).
    VectorMA(start, 2, cross, poly->points[0]);
    VectorMA(start, -2, cross, poly->points[1]);
    VectorMA(end, -2, cross, poly->points[2]);
    VectorMA(end, 2, cross, poly->points[3]);
    poly->numPoints = 4;
    poly->color = color;
    poly->inuse = true;
}

// The polygon store, then the library's table: kept for the life of the process.
void SV_BotInitBotLib(void) {
    // A repeated call starts with a fresh store, so polygon ids handed out before it no longer
    // refer to anything.
    if (debugpolygons) Z_Free(debugpolygons);
    bot_maxdebugpolys = Cvar_VariableIntegerValue("bot_maxdebugpolys");
    if (bot_maxdebugpolys < 0) bot_maxdebugpolys = 0;
    // At least one slot is allocated even when the limit is 0, so debugpolygons is non-null after
    // this call; the loops over the store start at 1 and then do nothing.
    int bytes = (bot_maxdebugpolys ? bot_maxdebugpolys : 1) * (int)sizeof(bot_debugpoly_t);
    debugpolygons = (bot_debugpoly_t *)Z_Malloc(bytes);
    memset(debugpolygons, 0, bytes);

    // Static, so the table's address stays valid after this function returns.
    static botlib_import_t botlib_import;
    botlib_import.Print = BotImport_Print;
    botlib_import.Trace = BotImport_Trace;
    botlib_import.EntityTrace = BotImport_EntityTrace;
    botlib_import.PointContents = BotImport_PointContents;
    botlib_import.InPVS = BotImport_inPVS;
    botlib_import.BSPEntityData = BotImport_BSPEntityData;
    botlib_import.BSPModelMinsMaxsOrigin = BotImport_BSPModelMinsMaxsOrigin;
    botlib_import.BotClientCommand = BotImport_ClientCommand;
    botlib_import.GetMemory = BotImport_GetMemory;
    botlib_import.FreeMemory = BotImport_FreeMemory;
    botlib_import.AvailableMemory = Z_AvailableMemory;
    botlib_import.HunkAlloc = SV_Bot_HunkAlloc;
    botlib_import.FS_FOpenFile = FSH_FOpenFile;
    botlib_import.FS_Read = BotImport_FSRead;
    botlib_import.FS_Write = FS_Write;
    botlib_import.FS_FCloseFile = FS_FCloseFile;
    botlib_import.FS_Seek = BotImport_FSSeek;
    botlib_import.DebugLineCreate = BotImport_DebugLineCreate;
    botlib_import.DebugLineDelete = BotImport_DebugLineDelete;
    botlib_import.DebugLineShow = BotImport_DebugLineShow;
    botlib_import.DebugPolygonCreate = BotImport_DebugPolygonCreate;
    botlib_import.DebugPolygonDelete = SV_BotImportPolygonDelete;
    botlib_export = BotLibGetExports(BOTLIB_API_VERSION, &botlib_import);
}

// Returns 0 when bots are switched off, so a disabled library does not look like a failure; -1
// means the tables were never exchanged.
int SV_BotLibSetup(void) {
    if (!bot_enable->integer) return 0;
    if (!botlib_export) {
        Com_Printf("^1Error: SV_BotLibSetup without SV_BotInitBotLib\n");
        return -1;
    }
    return botlib_export->BotLibSetup();
}

int SV_BotLibShutdown(void) {
    if (!botlib_export) return -1;
    return botlib_export->BotLibShutdown();
}

const botlib_export_t *SV_BotLib(void) { return botlib_export; }

// Takes the first free slot and returns its id, or 0 when there is no store or it is full. Callers
// must keep the id to delete the polygon, as nothing here expires it.
int SV_BotImportPolygonCreate(int color, int numPoints, const vec3_t *points) {
    if (!debugpolygons) return 0;
    // a slot holds MAX_DEBUGPOLYGON_POINTS; the count comes from the game module or the library
    if (numPoints < 0) numPoints = 0;
    if (numPoints > MAX_DEBUGPOLYGON_POINTS) numPoints = MAX_DEBUGPOLYGON_POINTS;
    for (int i = 1; i < bot_maxdebugpolys; i++) {
        bot_debugpoly_t *poly = &debugpolygons[i];
        if (poly->inuse) continue;
        poly->inuse = true;
        poly->color = color;
        poly->numPoints = numPoints;
        // The test lets a caller pass NULL points together with a count of 0.
        if (numPoints) memcpy(poly->points, points, numPoints * sizeof(vec3_t));
        return i;
    }
    return 0;
}

// Ids outside the store are ignored, including the 0 that a failed create returned, so callers can
// delete without checking.
void SV_BotImportPolygonDelete(int id) {
    if (!debugpolygons || id < 1 || id >= bot_maxdebugpolys) return;
    debugpolygons[id].inuse = false;
}

void SV_BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points), int value) {
    (void)value;
    if (!debugpolygons) return;
    cvar_t *debug = Cvar_Get("bot_debug", "0", CVAR_CHEAT);
    // These conditions only govern the library's own drawing. Polygons already in the store are
    // still passed on below when bot_debug is 0.
    if (bot_enable && bot_enable->integer && debug->integer && botlib_export) {
        // the library draws what it knows around client 0 into the store first; without a level
        // there is no client 0 to look from
        cvar_t *highlight = Cvar_Get("bot_highlightarea", "0", 0);
        botlib_export->BotLibVarSet("bot_highlightarea", highlight->string);
        if (sv.state == SS_GAME && svs.clients && sv.gentities) {
            // The options are packed as bits: 1 for the first button of client 0, 2 for
            // bot_reachability, 4 for bot_groundonly. With the default cvars and no button held
            // the value is 4; turning on bot_reachability makes it 6.
            int flags = 0;
            if (svs.clients[0].lastUsercmd.buttons & 1) flags |= 1;
            if (Cvar_VariableIntegerValue("bot_reachability")) flags |= 2;
            if (Cvar_VariableIntegerValue("bot_groundonly")) flags |= 4;
            sharedEntity_t *ent = SV_GentityByNumber(0);
            botlib_export->BotLibTest(flags, NULL, ent->r.currentOrigin, ent->r.currentAngles);
        }
    }
    for (int i = 1; i < bot_maxdebugpolys; i++) {
        bot_debugpoly_t *poly = &debugpolygons[i];
        // The points lie one after another as x, y, z, so the callback can read them as a flat
        // array of numPoints * 3 floats.
        if (poly->inuse) drawPoly(poly->color, poly->numPoints, (float *)poly->points);
    }
}

// Claims the lowest free slot and returns its number, or -1 when the server is full. The slot
// becomes active at once, without the connection steps a remote player goes through.
int SV_BotAllocateClient(void) {
    int i;
    for (i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state == CS_FREE) break;
    }
    if (i == sv_maxclients->integer) return -1;

    client_t *cl = &svs.clients[i];
    cl->gentity = SV_ClientGentity(i);
    cl->gentity->s.number = i;
    cl->state = CS_ACTIVE;
    cl->lastPacketTime = svs.time;
    // This mark is what tells a bot from a player later: map_restart passes it to the game module
    // and "kick allbots" selects by it.
    cl->netchan.remoteAddress.type = NA_BOT;
    cl->rate = 16384;
    return i;
}

void SV_BotFreeClient(int clientNum) {
    if (clientNum < 0 || clientNum >= sv_maxclients->integer)
        Com_Error(ERR_DROP, "SV_BotFreeClient: bad clientNum: %i", clientNum);
    client_t *cl = &svs.clients[clientNum];
    cl->state = CS_FREE;
    cl->name[0] = 0;
    // The flag is cleared so that the next user of this entity is not taken for a bot. A slot that
    // never got an entity is skipped.
    if (cl->gentity) cl->gentity->r.svFlags &= ~SVF_BOT;
}

void SV_BotFrame(int time) {
    // gvm is null while no game module is loaded, and there is then no bot code to run.
    if (!bot_enable || !bot_enable->integer || !gvm) return;
    VM_Call(gvm, BOTAI_START_FRAME, time);
}

// Client numbers of the next two come from the game module; a number outside the table is its
// error, not a read past the client records.
static client_t *SV_BotClient(int client, const char *caller) {
    if (!svs.clients || client < 0 || client >= sv_maxclients->integer)
        Com_Error(ERR_DROP, "%s: bad clientNum: %i", caller, client);
    return &svs.clients[client];
}

int SV_BotGetConsoleMessage(int client, char *buf, int size) {
    client_t *cl = SV_BotClient(client, "SV_BotGetConsoleMessage");
    cl->lastPacketTime = svs.time;  // a bot never times out
    if (cl->reliableAcknowledge == cl->reliableSequence) return 0;

    // The acknowledge number names the last command already read, so it moves on before the read.
    // With acknowledge 5 and sequence 7, two calls give commands 6 and 7 and a third returns 0.
    // Masking picks the place in the ring and needs MAX_RELIABLE_COMMANDS to be a power of two.
    cl->reliableAcknowledge++;
    const char *msg = cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
    if (!msg[0]) return 0;
    // With a size of 0 or less the command still counts as read, and nothing is written.
    if (size > 0) V_strncpyz(buf, msg, size);
    return 1;
}

// The caller counts sequence up from 0 until it gets -1, which marks the end of the entity list in
// the bot's current frame.
int SV_BotGetSnapshotEntity(int client, int sequence) {
    client_t *cl = SV_BotClient(client, "SV_BotGetSnapshotEntity");
    const clientSnapshot_t *frame = &cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
    if (sequence < 0 || sequence >= frame->num_entities || !svs.snapshotEntities) return -1;
    // The entities of all clients share one ring, so a frame's run can wrap past the end. With
    // 1024 entries, first_entity 1000 and sequence 30 give 1030 % 1024, entry 6.
    return svs.snapshotEntities[(frame->first_entity + sequence) % svs.numSnapshotEntities].number;
}
