// The client-game module's interface: the records the engine copies into it (the game state and
// snapshots), its entries and the system-call numbers the engine serves. Layouts are module memory.
#pragma once

#include "game_public.h"

#define MAX_GAMESTATE_CHARS 16000  // the leading empty string included
#define MAX_ENTITIES_IN_SNAPSHOT 256
#define SNAPFLAG_NOT_ACTIVE 2  // a snapshot of a client not yet in the game

// Configstring i is the text at stringData + stringOffsets[i]; offset 0 (unset) is an empty string.
typedef struct {
    int32_t stringOffsets[MAX_CONFIGSTRINGS];
    char stringData[MAX_GAMESTATE_CHARS];
    int32_t dataCount;  // characters used, 1 for the empty string at 0
} gameState_t;
static_assert(sizeof(gameState_t) == 20100, "gameState_t is copied whole into the client-game module");

typedef struct {
    int32_t snapFlags;
    int32_t ping;
    int32_t serverTime;  // ms
    byte areamask[32];
    playerState_t ps;
    int32_t numEntities;  // 0..MAX_ENTITIES_IN_SNAPSHOT
    entityState_t entities[MAX_ENTITIES_IN_SNAPSHOT];
    int32_t numServerCommands;  // never written by the engine
    int32_t serverCommandSequence;
} snapshot_t;
static_assert(sizeof(snapshot_t) == 53772, "snapshot_t is module memory");
static_assert(offsetof(snapshot_t, ps) == 44, "snapshot_t layout");
static_assert(offsetof(snapshot_t, numEntities) == 512, "snapshot_t layout");
static_assert(offsetof(snapshot_t, serverCommandSequence) == 53768, "snapshot_t layout");

// == the module's entries (VM_Call command numbers)
typedef enum {
    CG_INIT = 0,  // serverMessageNum, serverCommandSequence, clientNum
    CG_SHUTDOWN = 1,
    CG_CONSOLE_COMMAND = 2,  // 1 when the module took the command
    CG_DRAW_ACTIVE_FRAME = 3,  // serverTime, stereo field, demo playback
    CG_CROSSHAIR_PLAYER = 4,
    CG_LAST_ATTACKER = 5,
    CG_KEY_EVENT = 6,    // key, down
    CG_MOUSE_EVENT = 7,  // dx, dy
    CG_EVENT_HANDLING = 8
} cgameExport_t;

// == system calls the engine serves; every number not listed here is refused
typedef enum {
    CG_PRINT = 0,
    CG_ERROR = 1,
    CG_MILLISECONDS = 2,
    CG_CVAR_REGISTER = 3,
    CG_CVAR_UPDATE = 4,
    CG_CVAR_SET = 5,
    CG_CVAR_VARIABLESTRINGBUFFER = 6,
    CG_ARGC = 7,
    CG_ARGV = 8,
    CG_ARGS = 9,
    CG_FS_FOPENFILE = 10,
    CG_FS_READ = 11,
    CG_FS_WRITE = 12,
    CG_FS_FCLOSEFILE = 13,
    CG_SENDCONSOLECOMMAND = 14,
    CG_ADDCOMMAND = 15,
    CG_SENDCLIENTCOMMAND = 16,
    CG_UPDATESCREEN = 17,
    CG_CM_LOADMAP = 18,
    CG_CM_NUMINLINEMODELS = 19,
    CG_CM_INLINEMODEL = 20,
    CG_CM_TEMPBOXMODEL = 22,  // 21 is refused
    CG_CM_POINTCONTENTS = 23,
    CG_CM_TRANSFORMEDPOINTCONTENTS = 24,
    CG_CM_BOXTRACE = 25,
    CG_CM_TRANSFORMEDBOXTRACE = 26,
    CG_CM_MARKFRAGMENTS = 27,
    CG_S_STARTSOUND = 28,
    CG_S_STARTLOCALSOUND = 29,
    CG_S_CLEARLOOPINGSOUNDS = 30,
    CG_S_ADDLOOPINGSOUND = 31,
    CG_S_UPDATEENTITYPOSITION = 32,
    CG_S_RESPATIALIZE = 33,
    CG_S_REGISTERSOUND = 34,
    CG_S_STARTBACKGROUNDTRACK = 35,
    CG_R_LOADWORLDMAP = 36,
    CG_R_REGISTERMODEL = 37,
    CG_R_REGISTERSKIN = 38,
    CG_R_REGISTERSHADER = 39,
    CG_R_CLEARSCENE = 40,
    CG_R_ADDREFENTITYTOSCENE = 41,
    CG_R_ADDPOLYTOSCENE = 42,
    CG_R_ADDLIGHTTOSCENE = 43,
    CG_R_RENDERSCENE = 44,
    CG_R_SETCOLOR = 45,
    CG_R_DRAWSTRETCHPIC = 46,
    CG_R_MODELBOUNDS = 47,
    CG_R_LERPTAG = 48,
    CG_GETGLCONFIG = 49,
    CG_GETGAMESTATE = 50,
    CG_GETCURRENTSNAPSHOTNUMBER = 51,
    CG_GETSNAPSHOT = 52,
    CG_GETSERVERCOMMAND = 53,
    CG_GETCURRENTCMDNUMBER = 54,
    CG_GETUSERCMD = 55,
    CG_SETUSERCMDVALUE = 56,
    CG_R_REGISTERSHADERNOMIP = 57,
    CG_MEMORY_REMAINING = 58,
    CG_R_REGISTERFONT = 59,
    CG_KEY_ISDOWN = 60,
    CG_KEY_GETCATCHER = 61,
    CG_KEY_SETCATCHER = 62,
    CG_KEY_GETKEY = 63,
    CG_PC_ADD_GLOBAL_DEFINE = 64,
    CG_PC_LOAD_SOURCE = 65,
    CG_PC_FREE_SOURCE = 66,
    CG_PC_READ_TOKEN = 67,
    CG_PC_SOURCE_FILE_AND_LINE = 68,
    CG_S_STOPBACKGROUNDTRACK = 69,
    CG_REAL_TIME = 70,
    CG_SNAPVECTOR = 71,
    CG_REMOVECOMMAND = 72,
    CG_R_LIGHTFORPOINT = 73,
    CG_CIN_PLAYCINEMATIC = 74,
    CG_CIN_STOPCINEMATIC = 75,
    CG_CIN_RUNCINEMATIC = 76,
    CG_CIN_DRAWCINEMATIC = 77,
    CG_CIN_SETEXTENTS = 78,
    CG_R_REMAP_SHADER = 79,
    CG_S_ADDREALLOOPINGSOUND = 80,
    CG_S_STOPLOOPINGSOUND = 81,
    CG_CM_TEMPCAPSULEMODEL = 82,
    CG_CM_CAPSULETRACE = 83,
    CG_CM_TRANSFORMEDCAPSULETRACE = 84,
    CG_R_ADDADDITIVELIGHTTOSCENE = 85,
    CG_GET_ENTITY_TOKEN = 86,
    CG_R_ADDPOLYSTOSCENE = 87,
    CG_R_INPVS = 88,
    CG_FS_SEEK = 89,  // 90-99 are refused
    CG_MEMSET = 100,
    CG_MEMCPY = 101,
    CG_STRNCPY = 102,  // the result is the destination as the module passed it
    CG_SIN = 103,
    CG_COS = 104,
    CG_ATAN2 = 105,
    CG_SQRT = 106,
    CG_FLOOR = 107,
    CG_CEIL = 108,  // 109 and 110 are refused
    CG_ACOS = 111
} cgameImport_t;
