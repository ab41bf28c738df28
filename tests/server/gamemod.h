// The test server game module "vagame": its contract, shared by its bytecode build (written with the
// assembler), its native build (vagamex86.dll on Windows, the stand-in loader elsewhere) and the
// tests that spawn maps with it. The C++ here (tables, texts, line format) is the oracle.
#pragma once

#include "include/game_public.h"
#include "tests/server/gamemod_map.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

// == what it knows of a map: one class per classname, placed from its own table
enum {
    GM_CLASS_WORLD,      // "worldspawn": no entity; its "message" becomes GM_CS_MESSAGE
    GM_CLASS_MOVER,      // inline model "*1", moved along +y every frame and linked again
    GM_CLASS_BROADCAST,  // SVF_BROADCAST, a body the capsule probe hits
    GM_CLASS_SINGLE,     // SVF_SINGLECLIENT for client 0
    GM_CLASS_FAR,        // in the other room: outside the visible set of the first
    GM_CLASS_ITEM0,      // the items of the bot map, model indexes 1.. in this order
    GM_CLASS_ITEM1,
    GM_CLASS_ITEM2,
    GM_CLASS_ITEM3,
    GM_CLASS_ITEM4,
    GM_CLASS_ITEM5,
    GM_CLASSES
};
#define GM_BOT_ITEMS (GM_CLASSES - GM_CLASS_ITEM0)

typedef struct {
    char name[16];
    int32_t svFlags;
    int32_t singleClient;
    int32_t contents;
    int32_t brushModel;  // 1: takes "*1" through G_SET_BRUSH_MODEL, which also links it
    int32_t origin[3];
    int32_t mins[3], maxs[3];
    int32_t modelIndex;  // its model: config string GM_CS_MODELS + modelIndex (0: none)
} gmClass_t;
static_assert(sizeof(gmClass_t) == 72, "gmClass_t is module memory");

// == its probes, every GM_PROBE_EVERY frames up to g_frames
#define GM_PROBE_EVERY 4
#define GM_PROBES 3  // two box traces (the mover, the east wall) and a capsule trace (the broadcast body)
#define GM_MOVER_STEP 8    // y offset of the mover: (frame % GM_MOVER_PHASES) * GM_MOVER_STEP
#define GM_MOVER_PHASES 5
#define GM_INBOX_MAX 16  // entities one G_ENTITIES_IN_BOX may list

typedef struct {
    float start[3], end[3], mins[3], maxs[3];
    int32_t capsule;  // G_TRACECAPSULE instead of G_TRACE
    int32_t mask;
} gmProbe_t;
static_assert(sizeof(gmProbe_t) == 56, "gmProbe_t is module memory");

#define GM_PROBE_MASK (CONTENTS_SOLID | CONTENTS_BODY)

// == its texts: lines it prints start with a prefix, commands and names are used as they are
// The lines, GM_FormatLine of a prefix and numbers (t: level time since its init):
//   init restart R, shutdown restart R           entries 0 and 1
//   spawn N CLASSNAME, unknown CLASSNAME          per block of the entity text; N 1022 for the world
//   trace|capsule t FRACTION*1000 ENTITYNUM X Y Z  per probe, the end position truncated
//   contents t IN_MOVER_PATH IN_EAST_WALL         G_POINT_CONTENTS of contentsPoints
//   inbox t COUNT N...                            G_ENTITIES_IN_BOX of the first room
//   pvs t FAR_SPOT SINGLE_SPOT                    G_IN_PVS from the eye
//   snapshot t COUNT N...                         the bot's snapshot (g_bot)
//   bot SLOT, connect C FIRST ISBOT, begin C, disconnect C, think C BUTTONS
//   botlib SETUP INITIALIZED                      BOTLIB_SETUP, then BOTLIB_AAS_INITIALIZED (g_bot)
enum {
    GM_T_INIT,
    GM_T_SHUTDOWN,
    GM_T_SPAWN,
    GM_T_UNKNOWN,
    GM_T_TRACE,
    GM_T_CAPSULE,
    GM_T_CONTENTS,
    GM_T_INBOX,
    GM_T_PVS,
    GM_T_CONNECT,
    GM_T_BEGIN,
    GM_T_THINK,
    GM_T_DISCONNECT,
    GM_T_FRAMES_CVAR,
    GM_T_FRAMES_DEFAULT,
    GM_T_INFO_CVAR,
    GM_T_INFO_DEFAULT,
    GM_T_RESTART,
    GM_T_QUIT,
    GM_T_BRUSH,
    GM_T_OPEN,
    GM_T_CLOSE,
    GM_T_CLASSNAME,
    GM_T_MESSAGE,
    GM_T_BAD_TEXT,
    GM_T_TOO_MANY,
    GM_T_BOT,
    GM_T_SNAPSHOT,
    GM_T_BOT_CVAR,
    GM_T_BOT_DEFAULT,
    GM_T_BOTLIB,
    GM_T_BOTS_CVAR,
    GM_T_BOTS,
    GM_T_MAPNAME,
    GM_T_CHECKSUM,
    GM_T_WEIGHTS,
    GM_T_READY,
    GM_T_GOAL,
    GM_T_REACHED,
    GM_T_BOTPOS,
    GM_T_CLOCK,
    GM_T_BODY,
    GM_TEXTS
};
#define GM_TEXT_SIZE 40

static const char *const gm_texts[GM_TEXTS] = {
    "vagame: init restart",
    "vagame: shutdown restart",
    "vagame: spawn",
    "vagame: unknown",
    "vagame: trace",
    "vagame: capsule",
    "vagame: contents",
    "vagame: inbox",
    "vagame: pvs",
    "vagame: connect",
    "vagame: begin",
    "vagame: think",
    "vagame: disconnect",
    "g_frames",
    "12",
    "g_vagame",
    "1",
    "map_restart 0\n",
    "quit\n",
    "*1",
    "{",
    "}",
    "classname",
    "message",
    "GM_SpawnEntities: bad entity text",
    "GM_Spawn: too many entities",
    "vagame: bot",
    "vagame: snapshot",
    "g_bot",
    "0",
    "vagame: botlib",
    "g_bots",
    "vagame: bots",
    "mapname",
    "sv_mapChecksum",
    "vabots_w.c",
    "vagame: bots ready",
    "vagame: goal",
    "vagame: reached",
    "vagame: botpos",
    "vagame: clock",
    GM_BODY_MODEL,
};

// With g_bots N (1 .. GM_MAX_BOTS; the bot map, botfiles/items.c and vabots_w.c in the game
// folder) the first init sets the bot library up, hands it sv_mapChecksum and loads the map's
// navigation, then takes N bot slots, connects and begins them as the server does a client, puts
// them at their start spots and gives each a move state and a goal state with the item weights.
// Every frame it sends the library its frame and the items' states; once the navigation is ready,
// each bot chooses the best item when it has no goal, pops the goal when it touches it, and else
// takes a step toward it: BotMoveToGoal, its actions read back, and the move along them carried
// out by a trace of the player's box against the world. Lines:
//   bots SETUP LOAD                 the library's set-up and map load results
//   bots ready t                    the first frame with the navigation initialised
//   goal t C NUMBER X Y Z           bot C has chosen an item, the goal's origin truncated
//   reached t C NUMBER              bot C touches its goal
//   botpos t C X Y Z                every GM_BOT_PRINT_EVERY frames, per bot
//   clock t REALMS BUSYMS           with the positions: the real milliseconds since init, and
//                                   those spent in the bots' frames (the library's included)
// At g_frames it sends "quit" instead of "map_restart 0"; with g_frames 0 the bots go on without end.
// Its shutdown shuts the bot library down.
// Cvars: g_frames (frames of each level before "map_restart 0", then before "quit"), g_vagame in the
// server info, so that a client can tell the module is there, and g_bot: when set, the first init
// sets the bot library up and asks it whether navigation is loaded, takes a bot slot
// (G_BOT_ALLOCATE_CLIENT), connects and begins it as the server does a client, and
// places its view at data.eye; from the second probe round on, each round lists the entities of
// the bot's last snapshot (BOTLIB_GET_SNAPSHOT_ENTITY), the first round coming before any was built.
#define GM_INFO_FLAGS (CVAR_SERVERINFO | CVAR_ROM)

// Configstrings it sets at init.
#define GM_CS_MESSAGE 3  // the world's "message"
#define GM_CS_SPAWNED 4  // number of entities it spawned, in decimal
// and the model config strings of gamemod_map.h: "*1" at index 1, GM_BODY_MODEL at its index

// == its memory
#define GM_MAX_CLIENTS MAX_CLIENTS
#define GM_FIRST_ENTITY GM_MAX_CLIENTS  // entities of the map are numbered from here, in text order
#define GM_MAX_ENTITIES (GM_FIRST_ENTITY + 16)

typedef struct {
    sharedEntity_t shared;
    int32_t inuse;
    int32_t classIndex;
    int32_t spawnIndex;  // 0 for the first entity of the text
    int32_t moves;       // links since the spawn
} gmEntity_t;
static_assert(sizeof(gmEntity_t) == 532, "gmEntity_t is the located entity stride");

typedef struct {
    playerState_t ps;
    int32_t connected;
    int32_t thinks;
    int32_t lastButtons;
} gmClient_t;
static_assert(sizeof(gmClient_t) == 480, "gmClient_t is the located player-state stride");

// == the bot library's records as the module lays them out (the library's sizes bind them)
#define GM_MAX_BOTS 16
#define GM_BOT_PRINT_EVERY 10
#define GM_BOT_THINKTIME 0.05f  // the frame at sv_fps 20
#define GM_BOT_MAXSPEED 320.0f
#define GM_BOT_ONGROUND 2        // the move flag the module reports: bots walk the floor
#define GM_BOT_TFL 0x011C0FBE    // walking, crouching, jumping, ladders, ledges, liquids, teleporters, movers, jump pads
#define GM_INVENTORY 256

typedef struct {
    float origin[3];
    int32_t areanum;
    float mins[3], maxs[3];
    int32_t entitynum, number, flags, iteminfo;
} gmGoal_t;
static_assert(sizeof(gmGoal_t) == 56, "gmGoal_t is the library's goal record");

typedef struct {
    float origin[3], velocity[3], viewoffset[3];
    int32_t entitynum, client;
    float thinktime;
    int32_t presencetype;
    float viewangles[3];
    int32_t or_moveflags;
} gmInitMove_t;
static_assert(sizeof(gmInitMove_t) == 68, "gmInitMove_t is the library's record");

typedef struct {
    int32_t failure, type, blocked, blockentity, traveltype, flags, weapon;
    float movedir[3], ideal_viewangles[3];
} gmMoveResult_t;
static_assert(sizeof(gmMoveResult_t) == 52, "gmMoveResult_t is the library's record");

typedef struct {
    float thinktime, dir[3], speed, viewangles[3];
    int32_t actionflags, weapon;
} gmBotInput_t;
static_assert(sizeof(gmBotInput_t) == 40, "gmBotInput_t is the library's record");

typedef struct {
    int32_t type, flags;
    float origin[3], angles[3], old_origin[3], mins[3], maxs[3];
    int32_t groundent, solid, modelindex, modelindex2, frame, event, eventParm, powerups, weapon, legsAnim, torsoAnim;
} gmEntityState_t;
static_assert(sizeof(gmEntityState_t) == 112, "gmEntityState_t is the library's record");

typedef struct {
    int32_t client, movestate, goalstate, hasgoal;
    float origin[3];  // its own: the server's reconnect puts the player state elsewhere
    gmGoal_t goal;
    gmInitMove_t init;
    gmMoveResult_t result;
    gmBotInput_t input;
} gmBot_t;
static_assert(sizeof(gmBot_t) == 244, "gmBot_t is module memory");

typedef struct {
    int32_t count;  // bots taken
    int32_t ready;  // the navigation is initialised
    int32_t items;  // item entities spawned
    int32_t itemEnt[GM_BOT_ITEMS];
    gmEntityState_t itemState[GM_BOT_ITEMS];
    gmBot_t bots[GM_MAX_BOTS];
    int32_t inventory[GM_INVENTORY];
    char name[64];   // cvar values read for the library
    float end[3];    // of the bot's move
    int32_t initReal;  // G_MILLISECONDS at init
    int32_t busy;      // milliseconds spent in the bots' frames
} gmBots_t;

// Initialised memory: the bytecode build's data segment from address 0.
typedef struct {
    gmClass_t classes[GM_CLASSES];
    gmProbe_t probes[GM_PROBES];
    float contentsPoints[2][3];  // inside the mover at its far phases only; inside the east wall
    float boxMins[3], boxMaxs[3];  // the first room, for G_ENTITIES_IN_BOX
    float eye[3];                // in the first room
    float pvsPoints[2][3];       // the far entity's spot; the single-client entity's spot
    float botStarts[GM_MAX_BOTS][3];  // on the bot map's first room floor
    float botMins[3], botMaxs[3];     // the player's box of the bots' moves
    float botViewOffset[3];
    char texts[GM_TEXTS][GM_TEXT_SIZE];
} gmData_t;

// Zeroed memory: the bytecode build's bss, right behind the data.
typedef struct {
    gmEntity_t entities[GM_MAX_ENTITIES];
    gmClient_t clients[GM_MAX_CLIENTS];
    vmCvar_t frames, info, bot, bots;
    trace_t trace;
    usercmd_t cmd;
    int32_t inbox[2 + GM_INBOX_MAX];     // time, count, then the entity numbers
    int32_t snapshot[2 + GM_INBOX_MAX];  // the same of the bot's snapshot
    int32_t values[8];                // numbers of the line being printed
    char token[256];
    char key[64];
    char classname[32];
    char message[256];
    char number[16];
    char line[512];
    int32_t initTime;   // level time at init
    int32_t frame;      // run frames since init, the first is 1
    int32_t restart;    // the restart flag of init
    int32_t lastFrame;  // g_frames at init
    int32_t spawned;
    int32_t mover;      // its entity number, 0 for none
    int32_t botSlot;    // the bot's client number + 1, 0 for none
    gmBots_t b;         // the bots of g_bots
} gmState_t;

typedef struct {
    gmData_t data;
    gmState_t state;
} gmImage_t;

// == the map's layout, which the tables above follow: two rooms side by side along x with a solid
// wall between them (x -8..8); the first room x 8..512 is cluster and area 0, the second x -512..-8
// cluster and area 1, neither seeing the other. Inside and outside walls are 16 thick, the floor at
// z 0, the ceiling at z 128, the rooms span y -128..128. The inline model *1 is the box below.
#define GM_ROOM_X 512
#define GM_ROOM_Y 128
#define GM_ROOM_Z 128
#define GM_WALL 16
#define GM_DIVIDER 8
static const int32_t gm_moverMins[3] = {128, -32, 0}, gm_moverMaxs[3] = {192, 32, 64};

static inline void GM_SetVec(float *v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

static inline void GM_InitData(gmData_t *d) {
    memset(d, 0, sizeof(*d));
    static const gmClass_t classes[GM_CLASSES] = {
        {"worldspawn", 0, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0},
        {"va_mover", 0, 0, 0, 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0},
        {"va_broadcast", SVF_BROADCAST, 0, CONTENTS_BODY, 0, {384, 64, 24}, {-16, -16, -24}, {16, 16, 32}, GM_BODY_MODELINDEX},
        {"va_single", SVF_SINGLECLIENT, 0, CONTENTS_BODY, 0, {320, -64, 24}, {-16, -16, -24}, {16, 16, 32}, 0},
        {"va_far", 0, 0, CONTENTS_BODY, 0, {-256, 0, 24}, {-16, -16, -24}, {16, 16, 32}, 0},
        // the bot map's items, where its entity text puts them (on the navigation's floor)
        {"va_health", 0, 0, 0, 0, {700, 700, 0}, {-15, -15, -15}, {15, 15, 15}, 0},
        {"va_armor", 0, 0, 0, 0, {700, 100, 0}, {-15, -15, -15}, {15, 15, 15}, 0},
        {"va_shells", 0, 0, 0, 0, {300, 520, 0}, {-15, -15, -15}, {15, 15, 15}, 0},
        {"va_rockets", 0, 0, 0, 0, {100, 700, 0}, {-15, -15, -15}, {15, 15, 15}, 0},
        {"va_quad", 0, 0, 0, 0, {600, 600, 0}, {-15, -15, -15}, {15, 15, 15}, 0},
        {"va_mega", 0, 0, 0, 0, {760, 260, 0}, {-15, -15, -15}, {15, 15, 15}, 0},
    };
    memcpy(d->classes, classes, sizeof(classes));

    // through the mover's path; into the east wall; across the broadcast body
    gmProbe_t *p = &d->probes[0];
    GM_SetVec(p->start, 160, -112, 32), GM_SetVec(p->end, 160, 112, 32);
    GM_SetVec(p->mins, -8, -8, -8), GM_SetVec(p->maxs, 8, 8, 8);
    p->mask = GM_PROBE_MASK;
    p = &d->probes[1];
    GM_SetVec(p->start, 256, 0, 32), GM_SetVec(p->end, 600, 0, 32);
    GM_SetVec(p->mins, -8, -8, -8), GM_SetVec(p->maxs, 8, 8, 8);
    p->mask = GM_PROBE_MASK;
    p = &d->probes[2];
    GM_SetVec(p->start, 384, -112, 40), GM_SetVec(p->end, 384, 112, 40);
    GM_SetVec(p->mins, -15, -15, -24), GM_SetVec(p->maxs, 15, 15, 32);
    p->capsule = 1;
    p->mask = GM_PROBE_MASK;

    GM_SetVec(d->contentsPoints[0], 160, 50, 32);
    GM_SetVec(d->contentsPoints[1], 520, 0, 32);
    GM_SetVec(d->boxMins, GM_DIVIDER, -GM_ROOM_Y, 0);
    GM_SetVec(d->boxMaxs, GM_ROOM_X, GM_ROOM_Y, GM_ROOM_Z);
    GM_SetVec(d->eye, 224, 96, 64);  // in the first room of both maps
    GM_SetVec(d->pvsPoints[0], -256, 0, 24);
    GM_SetVec(d->pvsPoints[1], 320, -64, 24);
    for (int i = 0; i < GM_MAX_BOTS; i++) GM_SetVec(d->botStarts[i], 40.0f + 90 * (i % 4), 40.0f + 90 * (i / 4), 1);
    GM_SetVec(d->botMins, -15, -15, -24);
    GM_SetVec(d->botMaxs, 15, 15, 32);
    GM_SetVec(d->botViewOffset, 0, 0, 26);
    for (int i = 0; i < GM_TEXTS; i++) strncpy(d->texts[i], gm_texts[i], GM_TEXT_SIZE - 1);
}

// A printed line: the prefix, " %d" for each value, " suffix" when there is one, a newline. Both
// builds make it digit by digit; this is the oracle. Returns the length written (out holds size).
static inline int GM_FormatLine(char *out, int size, const char *prefix, const int32_t *values, int count,
                                const char *suffix) {
    int n = snprintf(out, (size_t)size, "%s", prefix);
    for (int i = 0; i < count && n < size; i++) n += snprintf(out + n, (size_t)(size - n), " %d", (int)values[i]);
    if (suffix && n < size) n += snprintf(out + n, (size_t)(size - n), " %s", suffix);
    if (n < size) n += snprintf(out + n, (size_t)(size - n), "\n");
    return n;
}
