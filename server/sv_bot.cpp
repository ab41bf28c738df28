// Bots as the server sees them: client slots without a connection, their commands and snapshots
// handed to the game module, its bot frame, and the debug polygons the bot code draws.
#include "server_local.h"

#define MAX_DEBUGPOLYGON_POINTS 128

typedef struct {
    int inuse;
    int color;
    int numPoints;
    vec3_t points[MAX_DEBUGPOLYGON_POINTS];
} bot_debugpoly_t;

static bot_debugpoly_t *debugpolygons;
static int bot_maxdebugpolys;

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

// The polygon store; the library's own tables join it once the library is entered.
void SV_BotInitBotLib(void) {
    if (debugpolygons) Z_Free(debugpolygons);
    bot_maxdebugpolys = Cvar_VariableIntegerValue("bot_maxdebugpolys");
    if (bot_maxdebugpolys < 0) bot_maxdebugpolys = 0;
    int bytes = (bot_maxdebugpolys ? bot_maxdebugpolys : 1) * (int)sizeof(bot_debugpoly_t);
    debugpolygons = (bot_debugpoly_t *)Z_Malloc(bytes);
    memset(debugpolygons, 0, bytes);
}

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
        if (numPoints) memcpy(poly->points, points, numPoints * sizeof(vec3_t));
        return i;
    }
    return 0;
}

void SV_BotImportPolygonDelete(int id) {
    if (!debugpolygons || id < 1 || id >= bot_maxdebugpolys) return;
    debugpolygons[id].inuse = false;
}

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
    if (cl->gentity) cl->gentity->r.svFlags &= ~SVF_BOT;
}

void SV_BotFrame(int time) {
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

    cl->reliableAcknowledge++;
    const char *msg = cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
    if (!msg[0]) return 0;
    if (size > 0) V_strncpyz(buf, msg, size);
    return 1;
}

int SV_BotGetSnapshotEntity(int client, int sequence) {
    client_t *cl = SV_BotClient(client, "SV_BotGetSnapshotEntity");
    const clientSnapshot_t *frame = &cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
    if (sequence < 0 || sequence >= frame->num_entities || !svs.snapshotEntities) return -1;
    return svs.snapshotEntities[(frame->first_entity + sequence) % svs.numSnapshotEntities].number;
}
