// The server game module's interface: the entity head the engine shares with it, its entries and
// its system calls. Layouts are the module's memory; numbers are what both sides were built with.
#pragma once

#include "game_records.h"

#define MAX_CLIENTS 64  // upper bound of sv_maxclients
#define MAX_CONFIGSTRINGS 1024
#define CS_SERVERINFO 0  // every CVAR_SERVERINFO cvar
#define CS_SYSTEMINFO 1  // every CVAR_SYSTEMINFO cvar
#define CS_WARMUP 5      // the warm-up end time a delayed map_restart announces

// == svFlags bits the server reads
#define SVF_NOCLIENT 0x1
#define SVF_CLIENTMASK 0x2  // sent to the clients whose bit is set in singleClient (clients 0..31)
#define SVF_BOT 0x8
#define SVF_BROADCAST 0x20
#define SVF_PORTAL 0x40  // entities visible from origin2 are sent too, within generic1 units when set
#define SVF_SINGLECLIENT 0x100
#define SVF_NOSERVERINFO 0x200
#define SVF_CAPSULE 0x400
#define SVF_NOTSINGLECLIENT 0x800

#define SOLID_BMODEL 0xffffff  // entityState_t.solid of a brush model

// The engine's part of a game entity: the server links, clips and sends by it.
typedef struct {
    entityState_t unused;  // never read by the server
    int32_t linked;        // non-zero while linked into the world
    int32_t linkcount;     // +1 at every link
    int32_t svFlags;
    int32_t singleClient;
    int32_t bmodel;  // an inline model, set by the brush-model call
    vec3_t mins, maxs;
    int32_t contents;  // content bits it blocks; -1 for brush models
    vec3_t absmin, absmax;
    vec3_t currentOrigin;
    vec3_t currentAngles;
    int32_t ownerNum;
} entityShared_t;

typedef struct {
    entityState_t s;  // the networked state
    entityShared_t r;
} sharedEntity_t;
static_assert(sizeof(sharedEntity_t) == 516, "sharedEntity_t is the game module's entity head");
static_assert(offsetof(sharedEntity_t, r.linked) == 416, "sharedEntity_t layout");
static_assert(offsetof(sharedEntity_t, r.mins) == 436, "sharedEntity_t layout");
static_assert(offsetof(sharedEntity_t, r.contents) == 460, "sharedEntity_t layout");
static_assert(offsetof(sharedEntity_t, r.currentOrigin) == 488, "sharedEntity_t layout");
static_assert(offsetof(sharedEntity_t, r.ownerNum) == 512, "sharedEntity_t layout");

// == the module's entries (VM_Call command numbers)
typedef enum {
    GAME_INIT = 0,                    // level time, random seed, restart flag
    GAME_SHUTDOWN = 1,                // restart flag
    GAME_CLIENT_CONNECT = 2,          // client, first time, is bot: 0, or the address of a refusal text
    GAME_CLIENT_BEGIN = 3,            // client
    GAME_CLIENT_USERINFO_CHANGED = 4,  // client
    GAME_CLIENT_DISCONNECT = 5,       // client
    GAME_CLIENT_COMMAND = 6,          // client; words through G_ARGC and G_ARGV
    GAME_CLIENT_THINK = 7,            // client; the command through G_GET_USERCMD
    GAME_RUN_FRAME = 8,               // level time
    GAME_CONSOLE_COMMAND = 9,         // non-zero when handled
    BOTAI_START_FRAME = 10            // time
} gameExport_t;

// == the module's system calls (args[0])
typedef enum {
    G_PRINT = 0,
    G_ERROR = 1,
    G_MILLISECONDS = 2,
    G_CVAR_REGISTER = 3,
    G_CVAR_UPDATE = 4,
    G_CVAR_SET = 5,
    G_CVAR_VARIABLE_INTEGER_VALUE = 6,
    G_CVAR_VARIABLE_STRING_BUFFER = 7,
    G_ARGC = 8,
    G_ARGV = 9,
    G_FS_FOPEN_FILE = 10,
    G_FS_READ = 11,
    G_FS_WRITE = 12,
    G_FS_FCLOSE_FILE = 13,
    G_SEND_CONSOLE_COMMAND = 14,
    G_LOCATE_GAME_DATA = 15,
    G_DROP_CLIENT = 16,
    G_SEND_SERVER_COMMAND = 17,
    G_SET_CONFIGSTRING = 18,
    G_GET_CONFIGSTRING = 19,
    G_GET_USERINFO = 20,
    G_SET_USERINFO = 21,
    G_GET_SERVERINFO = 22,
    G_SET_BRUSH_MODEL = 23,
    G_TRACE = 24,
    G_POINT_CONTENTS = 25,
    G_IN_PVS = 26,
    G_IN_PVS_IGNORE_PORTALS = 27,
    G_ADJUST_AREA_PORTAL_STATE = 28,
    G_AREAS_CONNECTED = 29,
    G_LINKENTITY = 30,
    G_UNLINKENTITY = 31,
    G_ENTITIES_IN_BOX = 32,
    G_ENTITY_CONTACT = 33,
    G_BOT_ALLOCATE_CLIENT = 34,
    G_BOT_FREE_CLIENT = 35,
    G_GET_USERCMD = 36,
    G_GET_ENTITY_TOKEN = 37,
    G_FS_GETFILELIST = 38,
    G_DEBUG_POLYGON_CREATE = 39,
    G_DEBUG_POLYGON_DELETE = 40,
    G_REAL_TIME = 41,
    G_SNAPVECTOR = 42,
    G_TRACECAPSULE = 43,
    G_ENTITY_CONTACTCAPSULE = 44,
    G_FS_SEEK = 45,

    TRAP_MEMSET = 100,
    TRAP_MEMCPY = 101,
    TRAP_STRNCPY = 102,
    TRAP_SIN = 103,
    TRAP_COS = 104,
    TRAP_ATAN2 = 105,
    TRAP_SQRT = 106,
    TRAP_MATRIXMULTIPLY = 107,
    TRAP_ANGLEVECTORS = 108,
    TRAP_PERPENDICULARVECTOR = 109,
    TRAP_FLOOR = 110,
    TRAP_CEIL = 111,

    // 200..581 reach the bot library
    BOTLIB_SETUP = 200,
    BOTLIB_SHUTDOWN = 201,
    BOTLIB_LIBVAR_SET = 202,
    BOTLIB_LIBVAR_GET = 203,
    BOTLIB_PC_ADD_GLOBAL_DEFINE = 204,
    BOTLIB_START_FRAME = 205,
    BOTLIB_LOAD_MAP = 206,
    BOTLIB_UPDATENTITY = 207,
    BOTLIB_TEST = 208,
    BOTLIB_GET_SNAPSHOT_ENTITY = 209,
    BOTLIB_GET_CONSOLE_MESSAGE = 210,
    BOTLIB_USER_COMMAND = 211,
    // navigation
    BOTLIB_AAS_FIRST = 300,
    BOTLIB_AAS_ENABLE_ROUTING_AREA = 300,
    BOTLIB_AAS_BBOX_AREAS = 301,
    BOTLIB_AAS_AREA_INFO = 302,
    BOTLIB_AAS_ENTITY_INFO = 303,
    BOTLIB_AAS_INITIALIZED = 304,
    BOTLIB_AAS_PRESENCE_TYPE_BOUNDING_BOX = 305,
    BOTLIB_AAS_TIME = 306,
    BOTLIB_AAS_POINT_AREA_NUM = 307,
    BOTLIB_AAS_TRACE_AREAS = 308,
    BOTLIB_AAS_POINT_CONTENTS = 309,
    BOTLIB_AAS_NEXT_BSP_ENTITY = 310,
    BOTLIB_AAS_VALUE_FOR_BSP_EPAIR_KEY = 311,
    BOTLIB_AAS_VECTOR_FOR_BSP_EPAIR_KEY = 312,
    BOTLIB_AAS_FLOAT_FOR_BSP_EPAIR_KEY = 313,
    BOTLIB_AAS_INT_FOR_BSP_EPAIR_KEY = 314,
    BOTLIB_AAS_AREA_REACHABILITY = 315,
    BOTLIB_AAS_TRAVEL_TIME_TO_GOAL_AREA = 316,
    BOTLIB_AAS_SWIMMING = 317,
    BOTLIB_AAS_PREDICT_CLIENT_MOVEMENT = 318,
    BOTLIB_AAS_LAST = 318,
    // elementary actions, the client number first
    BOTLIB_EA_FIRST = 400,
    BOTLIB_EA_SAY = 400,
    BOTLIB_EA_SAY_TEAM = 401,
    BOTLIB_EA_COMMAND = 402,
    BOTLIB_EA_SET_FLAGS = 403,
    BOTLIB_EA_FLAG_0X20000 = 404,
    BOTLIB_EA_FLAG_0X10000 = 405,
    BOTLIB_EA_ATTACK = 406,
    BOTLIB_EA_FLAG_0X2 = 407,
    BOTLIB_EA_FLAG_0X8 = 408,
    BOTLIB_EA_CROUCH = 409,
    BOTLIB_EA_MOVE_UP = 410,
    BOTLIB_EA_FLAG_0X100 = 411,
    BOTLIB_EA_MOVE_FORWARD = 412,
    BOTLIB_EA_FLAG_0X800 = 413,
    BOTLIB_EA_FLAG_0X1000 = 414,
    BOTLIB_EA_FLAG_0X2000 = 415,
    BOTLIB_EA_SELECT_WEAPON = 416,
    BOTLIB_EA_JUMP = 417,
    BOTLIB_EA_DELAYED_JUMP = 418,
    BOTLIB_EA_MOVE = 419,
    BOTLIB_EA_VIEW = 420,
    BOTLIB_EA_END_REGULAR = 421,
    BOTLIB_EA_GET_INPUT = 422,
    BOTLIB_EA_RESET_INPUT = 423,
    BOTLIB_EA_LAST = 423,
    // characters, chat, goals, movement, weapons, genetic selection, and three more of navigation
    BOTLIB_AI_FIRST = 500,
    BOTLIB_AI_LOAD_CHARACTER = 500,
    BOTLIB_AI_FREE_CHARACTER = 501,
    BOTLIB_AI_CHARACTERISTIC_FLOAT = 502,
    BOTLIB_AI_CHARACTERISTIC_BOUNDED_FLOAT = 503,
    BOTLIB_AI_CHARACTERISTIC_INTEGER = 504,
    BOTLIB_AI_CHARACTERISTIC_BOUNDED_INTEGER = 505,
    BOTLIB_AI_CHARACTERISTIC_STRING = 506,
    BOTLIB_AI_ALLOC_CHAT_STATE = 507,
    BOTLIB_AI_FREE_CHAT_STATE = 508,
    BOTLIB_AI_QUEUE_CONSOLE_MESSAGE = 509,
    BOTLIB_AI_REMOVE_CONSOLE_MESSAGE = 510,
    BOTLIB_AI_NEXT_CONSOLE_MESSAGE = 511,
    BOTLIB_AI_NUM_CONSOLE_MESSAGES = 512,
    BOTLIB_AI_INITIAL_CHAT = 513,
    BOTLIB_AI_REPLY_CHAT = 514,
    BOTLIB_AI_CHAT_LENGTH = 515,
    BOTLIB_AI_ENTER_CHAT = 516,
    BOTLIB_AI_STRING_CONTAINS = 517,
    BOTLIB_AI_FIND_MATCH = 518,
    BOTLIB_AI_MATCH_VARIABLE = 519,
    BOTLIB_AI_UNIFY_WHITE_SPACES = 520,
    BOTLIB_AI_NORMALIZE_SYNONYMS = 521,
    BOTLIB_AI_LOAD_CHAT_FILE = 522,
    BOTLIB_AI_SET_CHAT_GENDER = 523,
    BOTLIB_AI_SET_CHAT_NAME = 524,
    BOTLIB_AI_RESET_GOAL_STATE = 525,
    BOTLIB_AI_RESET_AVOID_GOALS = 526,
    BOTLIB_AI_PUSH_GOAL = 527,
    BOTLIB_AI_POP_GOAL = 528,
    BOTLIB_AI_EMPTY_GOAL_STACK = 529,
    BOTLIB_AI_DUMP_AVOID_GOALS = 530,
    BOTLIB_AI_DUMP_GOAL_STACK = 531,
    BOTLIB_AI_GOAL_NAME = 532,
    BOTLIB_AI_GET_TOP_GOAL = 533,
    BOTLIB_AI_GET_SECOND_GOAL = 534,
    BOTLIB_AI_CHOOSE_LONG_TERM_ITEM_GOAL = 535,
    BOTLIB_AI_CHOOSE_NEARBY_ITEM_GOAL = 536,
    BOTLIB_AI_TOUCHING_GOAL = 537,
    BOTLIB_AI_ITEM_GOAL_IN_VIS_BUT_NOT_VISIBLE = 538,
    BOTLIB_AI_GET_LEVEL_ITEM_GOAL = 539,
    BOTLIB_AI_AVOID_GOAL_TIME = 540,
    BOTLIB_AI_INIT_LEVEL_ITEMS = 541,
    BOTLIB_AI_UPDATE_ENTITY_ITEMS = 542,
    BOTLIB_AI_LOAD_ITEM_WEIGHTS = 543,
    BOTLIB_AI_FREE_ITEM_WEIGHTS = 544,
    BOTLIB_AI_SAVE_GOAL_FUZZY_LOGIC = 545,
    BOTLIB_AI_ALLOC_GOAL_STATE = 546,
    BOTLIB_AI_FREE_GOAL_STATE = 547,
    BOTLIB_AI_RESET_MOVE_STATE = 548,
    BOTLIB_AI_MOVE_TO_GOAL = 549,
    BOTLIB_AI_MOVE_IN_DIRECTION = 550,
    BOTLIB_AI_RESET_AVOID_REACH = 551,
    BOTLIB_AI_RESET_LAST_AVOID_REACH = 552,
    BOTLIB_AI_REACHABILITY_AREA = 553,
    BOTLIB_AI_MOVEMENT_VIEW_TARGET = 554,
    BOTLIB_AI_ALLOC_MOVE_STATE = 555,
    BOTLIB_AI_FREE_MOVE_STATE = 556,
    BOTLIB_AI_INIT_MOVE_STATE = 557,
    BOTLIB_AI_CHOOSE_BEST_FIGHT_WEAPON = 558,
    BOTLIB_AI_GET_WEAPON_INFO = 559,
    BOTLIB_AI_LOAD_WEAPON_WEIGHTS = 560,
    BOTLIB_AI_ALLOC_WEAPON_STATE = 561,
    BOTLIB_AI_FREE_WEAPON_STATE = 562,
    BOTLIB_AI_RESET_WEAPON_STATE = 563,
    BOTLIB_AI_GENETIC_PARENTS_AND_CHILD_SELECTION = 564,
    BOTLIB_AI_INTERBREED_GOAL_FUZZY_LOGIC = 565,
    BOTLIB_AI_MUTATE_GOAL_FUZZY_LOGIC = 566,
    BOTLIB_AI_GET_NEXT_CAMP_SPOT_GOAL = 567,
    BOTLIB_AI_GET_MAP_LOCATION_GOAL = 568,
    BOTLIB_AI_NUM_INITIAL_CHATS = 569,
    BOTLIB_AI_GET_CHAT_MESSAGE = 570,
    BOTLIB_AI_REMOVE_FROM_AVOID_GOALS = 571,
    BOTLIB_AI_PREDICT_VISIBLE_POSITION = 572,
    BOTLIB_AI_SET_AVOID_GOAL_TIME = 573,
    BOTLIB_AI_ADD_AVOID_SPOT = 574,
    BOTLIB_AAS_ALTERNATIVE_ROUTE_GOALS = 575,
    BOTLIB_AAS_PREDICT_ROUTE = 576,
    BOTLIB_AAS_POINT_REACHABILITY_AREA_INDEX = 577,
    BOTLIB_PC_LOAD_SOURCE = 578,
    BOTLIB_PC_FREE_SOURCE = 579,
    BOTLIB_PC_READ_TOKEN = 580,
    BOTLIB_PC_SOURCE_FILE_AND_LINE = 581,
    BOTLIB_AI_LAST = 581
} gameImport_t;
