// The bot library's public face: the one entry point, the import record through which it reaches
// the engine, the export record through which the server and the game modules reach it, and the
// records that cross between them. The game module's bot system calls 200-581 map one to one onto
// export slots, so slot order and record layouts here are binding.
#pragma once

#include "include/shared.h"

#include <stddef.h>

#define BOTLIB_API_VERSION 2

#define PL_MESSAGE 1
#define PL_WARNING 2
#define PL_ERROR 3
#define PL_FATAL 4  // still only printed
#define PL_EXIT 5   // ends the game

// Result codes of the top-level operations and the module set-ups.
#define BLR_OK 0
#define BLR_NOTSETUP 1
#define BLR_BADENTITYNUM 2
#define BLR_NOAASDATA 3
#define BLR_AASNOTOPENED 4
#define BLR_AASBADIDENT 5
#define BLR_AASBADVERSION 6
#define BLR_AASLUMPFAILED 7
#define BLR_CHATFILE 8
#define BLR_ITEMWEIGHTS 9
#define BLR_ITEMCONFIG 10
#define BLR_WEAPONWEIGHTS 11
#define BLR_WEAPONCONFIG 12

// The sizes of the records the game module hands over as memory blocks whose definitions belong to
// the library's modules: the server checks every module address against them before the library
// reads or writes through it, and each module's definition asserts its size against them.
#define BOT_AREAINFO_SIZE 52         // aas_areainfo_t
#define BOT_CLIENTMOVE_SIZE 84       // aas_clientmove_t
#define BOT_ALTROUTEGOAL_SIZE 24     // aas_altroutegoal_t, three 16-bit times and padding at its end
#define BOT_PREDICTROUTE_SIZE 36     // aas_predictroute_t
#define BOT_INPUT_SIZE 40            // bot_input_t
#define BOT_CONSOLEMESSAGE_SIZE 276  // bot_consolemessage_t, its two queue links included
#define BOT_MATCH_SIZE 328           // bot_match_t
#define BOT_GOAL_SIZE 56             // bot_goal_t
#define BOT_MOVERESULT_SIZE 52       // bot_moveresult_t
#define BOT_INITMOVE_SIZE 68         // bot_initmove_t
#define BOT_WEAPONINFO_SIZE 552      // weaponinfo_t, its projectileinfo_t included
// The inventory array the game module passes to the weapon and goal choices: inventory indexes
// read from weight files are checked against it.
#define BOT_INVENTORY_SIZE 256
// Texts the module passes for the library to rewrite in place (white space, synonyms).
#define BOT_MESSAGE_SIZE 256

// The host's description of the surface hit; the library never reads it.
typedef struct bot_surface_s {
    char name[16];
    int flags;
} bot_surface_t;

typedef struct bot_trace_s {
    int allsolid;
    int startsolid;
    float fraction;  // 1 = nothing hit
    vec3_t endpos;
    plane_t plane;
    float exp_dist;  // the host sets 0
    int sidenum;     // the host sets 0
    bot_surface_t surface;  // left unset by the host
    int surfaceflags;
    int contents;  // the host sets 0
    int ent;
} bot_trace_t;
static_assert(sizeof(bot_trace_t) == 84, "bot_trace_t is shared with game modules");
static_assert(offsetof(bot_trace_t, exp_dist) == 44 && offsetof(bot_trace_t, surfaceflags) == 72 &&
                  offsetof(bot_trace_t, ent) == 80,
              "bot_trace_t fields are where the host writes them");

// What the game module sends of each entity every frame.
typedef struct bot_entitystate_s {
    int type;  // the game's entity type; 4 is a mover
    int flags;
    vec3_t origin;
    vec3_t angles;  // degrees
    vec3_t old_origin;
    vec3_t mins;
    vec3_t maxs;
    int groundent;
    int solid;  // ES_SOLID_BOX: bounds are mins and maxs; ES_SOLID_MODEL: from the inline model
    int modelindex;
    int modelindex2;
    int frame;
    int event;
    int eventParm;
    int powerups;
    int weapon;
    int legsAnim;
    int torsoAnim;
} bot_entitystate_t;
static_assert(sizeof(bot_entitystate_t) == 112, "bot_entitystate_t is shared with game modules");

#define ES_SOLID_BOX 2
#define ES_SOLID_MODEL 3

// The library's view of one entity, handed out by AAS_EntityInfo.
typedef struct aas_entityinfo_s {
    int valid;  // updated during the current frame
    int type;
    int flags;
    float updatetime;      // library time of the latest update
    float updateinterval;  // seconds since the update before it
    int number;
    vec3_t origin;
    vec3_t angles;
    vec3_t old_origin;
    vec3_t lastorigin;  // the origin held before the latest update
    vec3_t mins;
    vec3_t maxs;
    int groundent;
    int solid;
    int modelindex;
    int modelindex2;
    int frame;
    int event;
    int eventParm;
    int powerups;
    int weapon;
    int legsAnim;
    int torsoAnim;
} aas_entityinfo_t;
static_assert(sizeof(aas_entityinfo_t) == 140, "aas_entityinfo_t is shared with game modules");

// Records of later operations, passed here only by address; each is defined with its module.
struct aas_areainfo_s;
struct aas_clientmove_s;
struct aas_altroutegoal_s;
struct aas_predictroute_s;
struct bot_input_s;
struct bot_consolemessage_s;
struct bot_match_s;
struct bot_goal_s;
struct bot_moveresult_s;
struct bot_initmove_s;
struct weaponinfo_s;
struct precomp_token_s;

// Slot order is fixed: the host fills all 22 operations.
typedef struct botlib_import_s {
    void (*Print)(int type, const char *fmt, ...) V_PRINTF(2, 3);
    void (*Trace)(bot_trace_t *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent,
                  int contentmask);
    void (*EntityTrace)(bot_trace_t *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int entnum,
                        int contentmask);
    int (*PointContents)(vec3_t point);
    int (*InPVS)(vec3_t p1, vec3_t p2);
    char *(*BSPEntityData)(void);
    void (*BSPModelMinsMaxsOrigin)(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin);
    void (*BotClientCommand)(int client, char *command);
    void *(*GetMemory)(int size);
    void (*FreeMemory)(void *ptr);
    int (*AvailableMemory)(void);
    void *(*HunkAlloc)(int size);
    int (*FS_FOpenFile)(const char *qpath, fileHandle_t *file, int mode);  // mode 0 read, 1 write
    int (*FS_Read)(void *buffer, int len, fileHandle_t f);
    int (*FS_Write)(const void *buffer, int len, fileHandle_t f);
    void (*FS_FCloseFile)(fileHandle_t f);
    int (*FS_Seek)(fileHandle_t f, long offset, int origin);
    int (*DebugLineCreate)(void);
    void (*DebugLineDelete)(int line);
    void (*DebugLineShow)(int line, vec3_t start, vec3_t end, int color);
    int (*DebugPolygonCreate)(int color, int numPoints, const vec3_t *points);
    void (*DebugPolygonDelete)(int id);
} botlib_import_t;
static_assert(sizeof(botlib_import_t) == 22 * sizeof(void *), "botlib_import_t has 22 slots");

// Navigation: game calls 303-318 and 575-577.
typedef struct aas_export_s {
    void (*AAS_EntityInfo)(int entnum, aas_entityinfo_t *info);
    int (*AAS_Initialized)(void);
    void (*AAS_PresenceTypeBoundingBox)(int presencetype, vec3_t mins, vec3_t maxs);
    float (*AAS_Time)(void);
    int (*AAS_PointAreaNum)(vec3_t point);
    int (*AAS_PointReachabilityAreaIndex)(vec3_t point);
    int (*AAS_TraceAreas)(vec3_t start, vec3_t end, int *areas, vec3_t *points, int maxareas);
    int (*AAS_BBoxAreas)(vec3_t absmins, vec3_t absmaxs, int *areas, int maxareas);
    int (*AAS_AreaInfo)(int areanum, struct aas_areainfo_s *info);
    int (*AAS_PointContents)(vec3_t point);
    int (*AAS_NextBSPEntity)(int ent);
    int (*AAS_ValueForBSPEpairKey)(int ent, const char *key, char *value, int size);
    int (*AAS_VectorForBSPEpairKey)(int ent, const char *key, vec3_t v);
    int (*AAS_FloatForBSPEpairKey)(int ent, const char *key, float *value);
    int (*AAS_IntForBSPEpairKey)(int ent, const char *key, int *value);
    int (*AAS_AreaReachability)(int areanum);
    int (*AAS_TravelTimeToGoalArea)(int areanum, vec3_t origin, int goalareanum, int travelflags);
    int (*AAS_EnableRoutingArea)(int areanum, int enable);
    int (*AAS_PredictRoute)(struct aas_predictroute_s *route, int areanum, vec3_t origin, int goalareanum,
                            int travelflags, int maxareas, int maxtime, int stopevent, int stopcontents,
                            int stoptfl, int stopareanum);
    int (*AAS_AlternativeRouteGoals)(vec3_t start, int startareanum, vec3_t goal, int goalareanum, int travelflags,
                                     struct aas_altroutegoal_s *altroutegoals, int maxaltroutegoals, int type);
    int (*AAS_Swimming)(vec3_t origin);
    int (*AAS_PredictClientMovement)(struct aas_clientmove_s *move, int entnum, vec3_t origin, int presencetype,
                                     int onground, vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes,
                                     float frametime, int stopevent, int stopareanum, int visualize);
} aas_export_t;
static_assert(sizeof(aas_export_t) == 22 * sizeof(void *), "aas_export_t has 22 slots");

// Elementary actions, the client number first: game calls 400-423.
typedef struct ea_export_s {
    void (*BotActionCommand)(int client, const char *command);
    void (*BotActionSay)(int client, const char *str);
    void (*BotActionSayTeam)(int client, const char *str);
    void (*BotActionSetFlags)(int client, int flags);
    void (*BotActionFlag0x20000)(int client);
    void (*BotActionFlag0x10000)(int client);
    void (*BotActionAttack)(int client);
    void (*BotActionFlag0x2)(int client);
    void (*BotActionFlag0x8)(int client);
    void (*BotActionMoveUp)(int client);
    void (*BotActionFlag0x100)(int client);
    void (*BotActionMoveForward)(int client);
    void (*BotActionFlag0x800)(int client);
    void (*BotActionFlag0x1000)(int client);
    void (*BotActionFlag0x2000)(int client);
    void (*BotActionCrouch)(int client);
    void (*BotActionSelectWeapon)(int client, int weapon);
    void (*BotActionJump)(int client);
    void (*BotActionDelayedJump)(int client);
    void (*BotActionMove)(int client, vec3_t dir, float speed);
    void (*BotActionView)(int client, vec3_t viewangles);
    void (*BotActionEndRegular)(int client, float thinktime);
    void (*BotActionGetInput)(int client, float thinktime, struct bot_input_s *input);
    void (*BotActionResetInput)(int client);
} ea_export_t;
static_assert(sizeof(ea_export_t) == 24 * sizeof(void *), "ea_export_t has 24 slots");

// Characters, chat, goals, movement, weapons and genetic selection: game calls 500-574.
typedef struct ai_export_s {
    // == characters
    int (*BotLoadCharacter)(const char *charfile, float skill);
    void (*BotFreeCharacter)(int character);
    float (*CharacteristicFloat)(int character, int index);
    float (*CharacteristicBoundedFloat)(int character, int index, float min, float max);
    int (*CharacteristicInteger)(int character, int index);
    int (*CharacteristicBoundedInteger)(int character, int index, int min, int max);
    void (*CharacteristicString)(int character, int index, char *buf, int size);
    // == chat
    int (*BotAllocChatState)(void);
    void (*BotFreeChatState)(int handle);
    void (*BotQueueConsoleMessage)(int chatstate, int type, const char *message);
    void (*BotRemoveConsoleMessage)(int chatstate, int handle);
    int (*BotNextConsoleMessage)(int chatstate, struct bot_consolemessage_s *cm);
    int (*BotNumConsoleMessages)(int chatstate);
    void (*BotInitialChat)(int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
                           const char *var2, const char *var3, const char *var4, const char *var5,
                           const char *var6, const char *var7);
    int (*BotNumInitialChats)(int chatstate, const char *type);
    int (*BotReplyChat)(int chatstate, const char *message, int mcontext, int vcontext, const char *var0,
                        const char *var1, const char *var2, const char *var3, const char *var4, const char *var5,
                        const char *var6, const char *var7);
    int (*BotChatLength)(int chatstate);
    void (*BotEnterChat)(int chatstate, int clientto, int sendto);
    void (*BotGetChatMessage)(int chatstate, char *buf, int size);
    int (*StringContains)(const char *str1, const char *str2, int casesensitive);
    int (*BotFindMatch)(const char *str, struct bot_match_s *match, int context);
    void (*BotMatchVariable)(struct bot_match_s *match, int variable, char *buf, int size);
    void (*UnifyWhiteSpaces)(char *string);
    void (*BotNormalizeSynonyms)(char *string, int context);
    int (*BotLoadChatFile)(int chatstate, const char *chatfile, const char *chatname);
    void (*BotSetChatGender)(int chatstate, int gender);
    void (*BotSetChatName)(int chatstate, const char *name, int client);
    // == goals
    void (*BotResetGoalState)(int goalstate);
    void (*BotResetAvoidGoals)(int goalstate);
    void (*BotRemoveFromAvoidGoals)(int goalstate, int number);
    void (*BotPushGoal)(int goalstate, struct bot_goal_s *goal);
    void (*BotPopGoal)(int goalstate);
    void (*BotEmptyGoalStack)(int goalstate);
    void (*BotDumpAvoidGoals)(int goalstate);
    void (*BotDumpGoalStack)(int goalstate);
    void (*BotGoalName)(int number, char *name, int size);
    int (*BotGetTopGoal)(int goalstate, struct bot_goal_s *goal);
    int (*BotGetSecondGoal)(int goalstate, struct bot_goal_s *goal);
    int (*BotChooseLongTermItemGoal)(int goalstate, vec3_t origin, int *inventory, int travelflags);
    int (*BotChooseNearbyItemGoal)(int goalstate, vec3_t origin, int *inventory, int travelflags,
                                   struct bot_goal_s *ltg, float maxtime);
    int (*BotTouchingGoal)(vec3_t origin, struct bot_goal_s *goal);
    int (*BotItemGoalInVisButNotVisible)(int viewer, vec3_t eye, vec3_t viewangles, struct bot_goal_s *goal);
    int (*BotGetLevelItemGoal)(int index, const char *classname, struct bot_goal_s *goal);
    int (*BotGetNextCampSpotGoal)(int num, struct bot_goal_s *goal);
    int (*BotGetMapLocationGoal)(const char *name, struct bot_goal_s *goal);
    float (*BotAvoidGoalTime)(int goalstate, int number);
    void (*BotSetAvoidGoalTime)(int goalstate, int number, float avoidtime);
    void (*BotInitLevelItems)(void);
    void (*BotUpdateEntityItems)(void);
    int (*BotLoadItemWeights)(int goalstate, const char *filename);
    void (*BotFreeItemWeights)(int goalstate);
    void (*BotInterbreedGoalFuzzyLogic)(int parent1, int parent2, int child);
    void (*BotSaveGoalFuzzyLogic)(int goalstate, const char *filename);
    void (*BotMutateGoalFuzzyLogic)(int goalstate, float range);
    int (*BotAllocGoalState)(int client);
    void (*BotFreeGoalState)(int handle);
    // == movement
    void (*BotResetMoveState)(int movestate);
    void (*BotMoveToGoal)(struct bot_moveresult_s *result, int movestate, struct bot_goal_s *goal, int travelflags);
    int (*BotMoveInDirection)(int movestate, vec3_t dir, float speed, int type);
    void (*BotResetAvoidReach)(int movestate);
    void (*BotResetLastAvoidReach)(int movestate);
    int (*BotReachabilityArea)(vec3_t origin, int client);
    int (*BotMovementViewTarget)(int movestate, struct bot_goal_s *goal, int travelflags, float lookahead,
                                 vec3_t target);
    int (*BotPredictVisiblePosition)(vec3_t origin, int areanum, struct bot_goal_s *goal, int travelflags,
                                     vec3_t target);
    int (*BotAllocMoveState)(void);
    void (*BotFreeMoveState)(int handle);
    void (*BotInitMoveState)(int handle, struct bot_initmove_s *initmove);
    void (*BotAddAvoidSpot)(int movestate, vec3_t origin, float radius, int type);
    // == weapons
    int (*BotChooseBestFightWeapon)(int weaponstate, int *inventory);
    void (*BotGetWeaponInfo)(int weaponstate, int weapon, struct weaponinfo_s *weaponinfo);
    int (*BotLoadWeaponWeights)(int weaponstate, const char *filename);
    int (*BotAllocWeaponState)(void);
    void (*BotFreeWeaponState)(int weaponstate);
    void (*BotResetWeaponState)(int weaponstate);
    // == genetic selection
    int (*GeneticParentsAndChildSelection)(int numranks, float *ranks, int *parent1, int *parent2, int *child);
} ai_export_t;
static_assert(sizeof(ai_export_t) == 75 * sizeof(void *), "ai_export_t has 75 slots");

// The four groups in this order, then the top-level operations: game calls 200-208 and 578-581.
typedef struct botlib_export_s {
    aas_export_t aas;
    ea_export_t ea;
    ai_export_t ai;
    int (*BotLibSetup)(void);
    int (*BotLibShutdown)(void);
    int (*BotLibVarSet)(const char *var_name, const char *value);
    int (*BotLibVarGet)(const char *var_name, char *value, int size);
    int (*Precomp_AddGlobalDefine)(const char *string);
    int (*Precomp_LoadSourceHandle)(const char *filename);
    int (*Precomp_FreeSourceHandle)(int handle);
    int (*Precomp_ReadTokenHandle)(int handle, struct precomp_token_s *token);
    int (*Precomp_SourceFileAndLine)(int handle, char *filename, int *line);
    int (*BotStartFrame)(float time);  // seconds
    int (*BotLoadMap)(const char *mapname);
    int (*BotUpdateEntity)(int ent, bot_entitystate_t *state);  // no state unlinks the entity
    int (*BotLibTest)(int parm0, char *parm1, vec3_t parm2, vec3_t parm3);
} botlib_export_t;
static_assert(sizeof(botlib_export_t) == 134 * sizeof(void *), "botlib_export_t has 134 slots");
static_assert(offsetof(botlib_export_t, ea) == 22 * sizeof(void *) && offsetof(botlib_export_t, ai) == 46 * sizeof(void *) &&
                  offsetof(botlib_export_t, BotLibSetup) == 121 * sizeof(void *),
              "botlib_export_t groups are consecutive");

// The library's only entry point: keeps a copy of the import record and answers its export record,
// or none when the version is not BOTLIB_API_VERSION.
botlib_export_t *BotLibGetExports(int apiVersion, botlib_import_t *import);
