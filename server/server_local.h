// The server's own records and the calls between its files. Other subsystems use server/server.h.
#pragma once

#include "../include/game_public.h"
#include "../collision/collision.h"
#include "../vm/vm.h"
#include "server.h"

// == limits
#define PACKET_BACKUP 32  // snapshot frames kept per client
#define PACKET_MASK (PACKET_BACKUP - 1)
#define MAX_CHALLENGES 1024
#define MAX_ENT_CLUSTERS 16
#define MAX_MASTER_SERVERS 5
#define MAX_DOWNLOAD_WINDOW 8
#define AREA_NODES 64  // world sector slots; the tree uses 31

#define SNAPFLAG_RATE_DELAYED 1
#define SNAPFLAG_NOT_ACTIVE 2
#define SNAPFLAG_SERVERCOUNT 4  // toggled per level

typedef enum { SS_DEAD = 0, SS_LOADING = 1, SS_GAME = 2 } serverState_t;

typedef enum {
    CS_FREE = 0,
    CS_ZOMBIE = 1,     // dropped; the slot absorbs the client's last packets for sv_zombietime
    CS_CONNECTED = 2,  // accepted, gamestate not yet sent
    CS_PRIMED = 3,     // gamestate sent, waiting for the first user command of the level
    CS_ACTIVE = 4
} clientState_t;

struct worldSector_s;

typedef struct svEntity_s {
    struct worldSector_s *worldSector;  // NULL while unlinked
    struct svEntity_s *nextEntityInWorldSector;
    entityState_t baseline;
    int numClusters;  // 0..MAX_ENT_CLUSTERS
    int clusternums[MAX_ENT_CLUSTERS];
    int lastCluster;  // cluster of the last leaf when more than MAX_ENT_CLUSTERS were touched, else 0
    int areanum, areanum2;  // -1 for none
    int snapshotCounter;    // already added to the snapshot being built
} svEntity_t;

typedef struct worldSector_s {
    int axis;  // -1 leaf, 0 split on x, 1 on y
    float dist;
    struct worldSector_s *children[2];  // 0 above dist, 1 below
    svEntity_t *entities;
} worldSector_t;

typedef struct {
    serverState_t state;
    int restarting;  // map_restart is re-initialising the game: configstrings are still sent
    int serverId;    // com_frameTime at the spawn; clients echo it
    int restartedServerId;  // the id before the last map_restart
    int checksumFeed;
    int checksumFeedServerId;
    int snapshotCounter;
    int timeResidual;  // ms not yet spent on game frames
    char *configstrings[MAX_CONFIGSTRINGS];  // zone copies, never NULL while a map runs
    svEntity_t svEntities[MAX_GENTITIES];
    const char *entityParsePoint;  // into the map's entity text, NULL at its end
    // where the game module keeps its entities and player states (translated addresses)
    sharedEntity_t *gentities;
    int gentitySize;
    int num_entities;
    playerState_t *gameClients;
    int gameClientSize;
    int restartTime;  // sv.time of a delayed map_restart, 0 for none
    int time;         // level time, 0 at each spawn
} server_t;

// Copies of entity states kept beyond the entries' ring: an unchanged entity is copied again only
// after this many newer copies (each one then costs every client a comparison).
#define SNAPSHOT_STATE_REUSE (4 * MAX_GENTITIES)

// An entity of a snapshot frame: its number, and its state as the frame was built.
typedef struct {
    int number;
    const entityState_t *state;  // into svs.snapshotStates
} snapshotEntity_t;

typedef struct {
    int areabytes;
    byte areabits[32];
    playerState_t ps;
    int num_entities;
    int first_entity;  // running index into svs.snapshotEntities
    int messageSent;   // svs.time
    int messageAcked;  // svs.time, -1 until acknowledged
    int messageSize;
} clientSnapshot_t;

typedef struct client_s {
    clientState_t state;
    char userinfo[MAX_INFO_STRING];

    char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];  // entry = sequence & 63
    int reliableSequence;     // last queued
    int reliableAcknowledge;  // last acknowledged by the client
    int reliableSent;         // last sent

    int messageAcknowledge;
    int gamestateMessageNum;
    int challenge;

    usercmd_t lastUsercmd;
    int lastClientCommand;
    char lastClientCommandString[MAX_STRING_CHARS];
    sharedEntity_t *gentity;  // NULL until the client enters the world
    char name[32];

    // download
    char downloadName[MAX_VPATH];
    fileHandle_t download;
    uint32_t downloadGeneration;  // the opening the handle names
    int downloadSize;
    int downloadCount;
    int downloadClientBlock;
    int downloadCurrentBlock;
    int downloadXmitBlock;
    byte *downloadBlocks[MAX_DOWNLOAD_WINDOW];
    int downloadBlockSize[MAX_DOWNLOAD_WINDOW];
    bool downloadEOF;
    int downloadSendTime;

    int deltaMessage;  // message number the next snapshot is delta-compressed against, -1 for none
    int nextReliableTime;
    int lastPacketTime;  // svs.time
    int lastConnectTime;
    int nextSnapshotTime;  // svs.time; -1 sends at once
    bool rateDelayed;
    int timeoutCount;
    clientSnapshot_t frames[PACKET_BACKUP];  // entry = message number & PACKET_MASK
    int ping;
    int rate;  // bytes per second
    int snapshotMsec;
    int pureAuthentic;
    bool gotCP;

    netchan_t netchan;  // remoteAddress.type NA_BOT for bots, NA_LOOPBACK for the local client
    netchanQueue_t netchanQueue;
    int netchanQueued;  // messages waiting in netchanQueue

    char pendingUserinfo[MAX_INFO_STRING];  // a "userinfo" that came within the flood delay
    bool userinfoPending;
    int pendingUserinfoTime;  // svs.time it is applied at

    int oldServerTime;  // sv.time of the previous level, until the new gamestate is acknowledged
    bool csUpdated[MAX_CONFIGSTRINGS];  // changed while CS_PRIMED
} client_t;

typedef struct {
    netadr_t adr;
    int challenge;
    int time;  // svs.time of (re)creation
    int pingTime;
    int firstTime;
    int connected;
} challenge_t;

typedef struct {
    bool initialized;
    int time;  // keeps running across maps
    int snapFlagServerBit;
    client_t *clients;  // sv_maxclients records, zone
    int numSnapshotEntities;
    int nextSnapshotEntities;  // running index, reset at each map load
    snapshotEntity_t *snapshotEntities;  // hunk, per map
    // The states the entries point at: an entity's state is copied once for all the frames that
    // list it unchanged. Each copy is made for an entry, and an entry reuses a copy at most
    // numSnapshotStates - numSnapshotEntities copies old, so that no copy an entry still in the
    // entries' ring points at is overwritten.
    int numSnapshotStates;  // numSnapshotEntities + SNAPSHOT_STATE_REUSE
    int nextSnapshotStates;  // running index, reset with nextSnapshotEntities
    int nextStateSlot;       // its place in the ring
    entityState_t *snapshotStates;  // hunk, per map
    int nextHeartbeatTime;
    challenge_t challenges[MAX_CHALLENGES];
    netadr_t redirectAddress;
} serverStatic_t;

extern serverStatic_t svs;
extern server_t sv;
extern vm_t *gvm;  // the server game module, NULL when none

// == cvars
extern cvar_t *sv_fps, *sv_timeout, *sv_zombietime, *sv_rconPassword, *sv_privatePassword;
extern cvar_t *sv_allowDownload, *sv_maxclients, *sv_privateClients, *sv_hostname, *sv_master[MAX_MASTER_SERVERS];
extern cvar_t *sv_reconnectlimit, *sv_showloss, *sv_padPackets, *sv_killserver, *sv_mapname, *sv_mapChecksum;
extern cvar_t *sv_serverid, *sv_minRate, *sv_maxRate, *sv_minPing, *sv_maxPing, *sv_gametype, *sv_pure;
extern cvar_t *sv_floodProtect, *sv_lanForceRate, *sv_dlURL, *sv_paused;
extern cvar_t *bot_enable;

// == server state, configstrings, spawning and shutdown (sv_init.cpp)
void SV_SetConfigstring(int index, const char *val);
void SV_GetConfigstring(int index, char *buffer, int bufferSize);
void SV_SetUserinfo(int index, const char *val);
void SV_GetUserinfo(int index, char *buffer, int bufferSize);
void SV_SendConfigstring(client_t *client, int index);
void SV_UpdateConfigstrings(client_t *client);
void SV_Startup(void);  // the first map of a process, or after a shutdown
void SV_BoundMaxClients(int minimum);
void SV_ChangeMaxClients(void);
void SV_ClearServer(void);
void SV_SpawnServer(const char *server, bool killBots);
void SV_FinalMessage(const char *message);
int SV_NumSnapshotEntities(int maxclients);
void SV_AllocSnapshotEntities(void);  // the rings for svs.numSnapshotEntities, on the hunk

// == frame (sv_main.cpp)
void SV_CalcPings(void);
void SV_CheckTimeouts(void);
bool SV_CheckPaused(void);

// == connectionless packets, challenges, remote console and heartbeats (sv_packets.cpp)
void SV_MasterHeartbeat(void);
void SV_MasterShutdown(void);
void SV_CleanName(char *name);  // drops characters below 32

// == clients (sv_client.cpp)
void SV_ExecuteClientMessage(client_t *cl, msg_t *msg);
void SV_ExecuteClientCommand(client_t *cl, const char *s, bool clientOK);
void SV_UserinfoChanged(client_t *cl);
void SV_SendClientGameState(client_t *client);
void SV_DropClient(client_t *drop, const char *reason);
void SV_ClientEnterWorld(client_t *client, const usercmd_t *cmd);
sharedEntity_t *SV_ClientGentity(int clientNum);  // SV_GentityByNumber, checked against the located count
void SV_ClientThink(client_t *cl, const usercmd_t *cmd);

// == reliable commands and snapshots (sv_snapshot.cpp)
void SV_SendServerCommand(client_t *cl, const char *fmt, ...) V_PRINTF(2, 3);
void SV_AddServerCommand(client_t *cl, const char *cmd);
void SV_UpdateServerCommandsToClient(client_t *client, msg_t *msg);
void SV_SendClientMessages(void);
void SV_SendClientSnapshot(client_t *client);
// An entity linked or unlinked, or the module run, while snapshots are sent: what the clients can
// see is gathered again.
void SV_SnapshotWorldChanged(void);
// Off, each frame is built alone: every client walks every entity and each state a frame lists is
// copied for it. Benchmarks time the two ways side by side; the messages are the same.
void SV_SetSnapshotSharing(bool on);
void SV_SendMessageToClient(msg_t *msg, client_t *client);  // transmits and schedules the next snapshot
int SV_RateMsec(client_t *client, int messageSize);
int SV_CountQueued(client_t *client);  // the messages waiting behind its fragmented one; updates netchanQueued
int SV_BoundedRate(const client_t *client);  // the client's rate within sv_minRate and sv_maxRate

// == downloads (sv_download.cpp)
void SV_WriteDownloadToClient(client_t *cl, msg_t *msg);
void SV_CloseDownload(client_t *cl);
void SV_BeginDownload_f(client_t *cl);
void SV_NextDownload_f(client_t *cl);
void SV_StopDownload_f(client_t *cl);
void SV_DoneDownload_f(client_t *cl);

// == operator commands (sv_ccmds.cpp)
void SV_AddOperatorCommands(void);
void SV_RemoveOperatorCommands(void);
void SV_Heartbeat_f(void);

// == game module (sv_game.cpp)
int32_t SV_GameSystemCalls(int32_t *args);
// Module addresses of a system call: NULL, or a range or text that leaves the module's memory, is
// a drop error naming the call. A buffer of size below 1 is not checked (its user writes nothing).
void *SV_GameMemory(int call, int32_t vmAddr, int32_t count, int32_t size);
const char *SV_GameText(int call, int32_t vmAddr);
float *SV_GameVector(int call, int32_t vmAddr);
char *SV_GameBuffer(int call, int32_t vmAddr, int32_t size);
// The calls the bot library answers (sv_game_botlib.cpp).
bool SV_IsBotLibCall(int32_t call);
int32_t SV_BotLibSystemCall(int32_t *args);
void SV_InitGameProgs(void);
void SV_RestartGameProgs(void);
sharedEntity_t *SV_GentityByNumber(int num);
playerState_t *SV_GameClientByNumber(int num);
svEntity_t *SV_SvEntityForGentity(const sharedEntity_t *gEnt);
sharedEntity_t *SV_GentityForSvEntity(const svEntity_t *svEnt);
void SV_LocateGameData(sharedEntity_t *gEnts, int numGEntities, int sizeofGEntity_t, playerState_t *clients,
                       int sizeofGameClient);
void SV_SetBrushModel(sharedEntity_t *ent, const char *name);
bool SV_InPVS(const vec3_t p1, const vec3_t p2);
bool SV_InPVSIgnorePortals(const vec3_t p1, const vec3_t p2);
void SV_AdjustAreaPortalState(sharedEntity_t *ent, bool open);
bool SV_EntityContact(const vec3_t mins, const vec3_t maxs, const sharedEntity_t *gEnt, int capsule);

// == world sectors, links, area queries and traces (sv_world.cpp)
void SV_ClearWorld(void);
void SV_UnlinkEntity(sharedEntity_t *ent);
void SV_LinkEntity(sharedEntity_t *ent);
int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *entityList, int maxcount);
clipHandle_t SV_ClipHandleForEntity(const sharedEntity_t *ent);
void SV_ClipToEntity(trace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                     int entityNum, int contentmask, int capsule);
void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              int passEntityNum, int contentmask, int capsule);
int SV_PointContents(const vec3_t p, int passEntityNum);
void SV_SectorList_f(void);
worldSector_t *SV_WorldSectors(void);  // the AREA_NODES slots, for tests and the sector list

// == bot clients (sv_bot.cpp)
void SV_BotRegisterCvars(void);
void SV_BotInitBotLib(void);
int SV_BotLibSetup(void);
int SV_BotLibShutdown(void);
const struct botlib_export_s *SV_BotLib(void);  // the library's table, NULL before SV_BotInitBotLib
int SV_BotAllocateClient(void);
void SV_BotFreeClient(int clientNum);
void SV_BotFrame(int time);
// client numbers are checked here: they come from the game module
int SV_BotGetSnapshotEntity(int client, int sequence);
int SV_BotGetConsoleMessage(int client, char *buf, int size);
int SV_BotImportPolygonCreate(int color, int numPoints, const vec3_t *points);
void SV_BotImportPolygonDelete(int id);
