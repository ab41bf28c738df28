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

// == system calls the engine serves (the rest of the 112 numbers come with their services)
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
    CG_SENDCONSOLECOMMAND = 14,
    CG_ADDCOMMAND = 15,
    CG_SENDCLIENTCOMMAND = 16,
    CG_UPDATESCREEN = 17,
    CG_GETGLCONFIG = 49,
    CG_GETGAMESTATE = 50,
    CG_GETCURRENTSNAPSHOTNUMBER = 51,
    CG_GETSNAPSHOT = 52,
    CG_GETSERVERCOMMAND = 53,
    CG_GETCURRENTCMDNUMBER = 54,
    CG_GETUSERCMD = 55,
    CG_SETUSERCMDVALUE = 56,
    CG_MEMORY_REMAINING = 58,
    CG_KEY_GETCATCHER = 61,
    CG_KEY_SETCATCHER = 62,
    CG_REMOVECOMMAND = 72
} cgameImport_t;
