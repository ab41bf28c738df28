// The movement AI: the records exchanged with the game module, the move state of one bot and what
// its files share. be_ai_move.cpp holds the states, the step toward a goal with its route choice
// and the area of a bot; be_ai_move_dir.cpp the free-direction walk and the look-ahead;
// be_ai_movers.cpp and be_ai_movers_ride.cpp the travel-type movers; be_ai_move_ents.cpp the mover
// entities.
#pragma once

#include "botlib/be_aas_funcs.h"
#include "botlib/be_ai_goal.h"
#include "include/game_records.h"

// Handed over by the game module every frame: field order and widths are binding.
typedef struct bot_initmove_s {
    vec3_t origin;
    vec3_t velocity;    // units per second
    vec3_t viewoffset;  // eye relative to the origin
    int entitynum;      // ignored by the bot's own traces
    int client;         // the elementary actions go to this slot
    float thinktime;    // seconds of the bot's frame
    int presencetype;   // PT_NORMAL or PT_CROUCH
    vec3_t viewangles;
    int or_moveflags;  // only MOVEFLAG_ON_GROUND, _WATER_JUMP, _TELEPORTED, _GRAPPLE_PULL and _WALK are taken
} bot_initmove_t;
static_assert(sizeof(bot_initmove_t) == BOT_INITMOVE_SIZE, "bot_initmove_t is shared with game modules");

// Written by the step toward a goal: field order and widths are binding.
typedef struct bot_moveresult_s {
    int failure;      // no movement toward the goal this frame
    int type;         // RESULTTYPE_ value
    int blocked;      // an entity blocks the bot or it stands on one it cannot use
    int blockentity;  // that entity
    int traveltype;   // of the reachability used, team bits included
    int flags;        // MOVERESULT_ bits
    int weapon;       // with MOVERESULT_MOVEMENT_WEAPON
    vec3_t movedir;
    vec3_t ideal_viewangles;  // with MOVERESULT_MOVEMENT_VIEW or _VIEW_SET
} bot_moveresult_t;
static_assert(sizeof(bot_moveresult_t) == BOT_MOVERESULT_SIZE, "bot_moveresult_t is shared with game modules");

#define RESULTTYPE_ELEVATOR_UP 1
#define RESULTTYPE_WAIT_FOR_FUNC_BOBBING 2
#define RESULTTYPE_IN_SOLID_AREA 8

#define MOVERESULT_MOVEMENT_VIEW 0x1
#define MOVERESULT_SWIM_VIEW 0x2
#define MOVERESULT_WAITING 0x4
#define MOVERESULT_MOVEMENT_VIEW_SET 0x8
#define MOVERESULT_MOVEMENT_WEAPON 0x10
#define MOVERESULT_ON_OBSTACLE 0x20
#define MOVERESULT_ON_FUNC_BOBBING 0x40
#define MOVERESULT_ON_FUNC_PLAT 0x80
#define MOVERESULT_BLOCKED_BY_AVOID_SPOT 0x100

#define MOVEFLAG_BARRIER_JUMP 0x1
#define MOVEFLAG_ON_GROUND 0x2
#define MOVEFLAG_SWIMMING 0x4
#define MOVEFLAG_AGAINST_LADDER 0x8
#define MOVEFLAG_WATER_JUMP 0x10
#define MOVEFLAG_TELEPORTED 0x20
#define MOVEFLAG_GRAPPLE_PULL 0x40
#define MOVEFLAG_GRAPPLE_ACTIVE 0x80
#define MOVEFLAG_GRAPPLE_RESET 0x100
#define MOVEFLAG_WALK 0x200
#define MOVEFLAG_FROM_GAME \
    (MOVEFLAG_ON_GROUND | MOVEFLAG_WATER_JUMP | MOVEFLAG_TELEPORTED | MOVEFLAG_GRAPPLE_PULL | MOVEFLAG_WALK)

#define MOVETYPE_CROUCH 0x2
#define MOVETYPE_JUMP 0x4

#define AVOID_CLEAR 0
#define AVOID_ALWAYS 1

#define MAX_MOVESTATES 64
#define MAX_AVOIDSPOTS 32

#define MODELTYPE_FUNC_PLAT 1
#define MODELTYPE_FUNC_BOBBING 2
#define MODELTYPE_FUNC_DOOR 3
#define MODELTYPE_FUNC_STATIC 4
#define MAX_MODELTYPES 256

typedef struct bot_avoidspot_s {
    vec3_t origin;
    float radius;
    int type;  // never AVOID_CLEAR
} bot_avoidspot_t;

typedef struct bot_movestate_s {
    // copied from the game module's record every frame
    vec3_t origin, velocity, viewoffset;
    int entitynum, client;
    float thinktime;
    int presencetype;
    vec3_t viewangles;
    // the route being followed
    int areanum;          // found this frame
    int lastareanum;      // where the current reachability was chosen
    int lastgoalareanum;  // the goal area of the last frame
    int lastreachnum;     // 0 none
    vec3_t lastorigin;
    int reachareanum;  // the area the jump and grapple movers compare against
    int moveflags;
    int jumpreach;  // set when a jump leaves the ground, cleared by a new choice
    float grapplevisible_time;
    float lastgrappledist;
    float reachability_time;  // the reachability is chosen anew after this AAS time
    int avoidreach;  // the one avoided-reachability slot
    float avoidreachtime;
    int avoidreachtries;
    bot_avoidspot_t avoidspots[MAX_AVOIDSPOTS];
    int numavoidspots;
} bot_movestate_t;

// == be_ai_move.cpp
bot_movestate_t *BotMoveStateFromHandle(int handle);
// The reachability of area toward the goal with the least time, skipping the avoided one, the way
// back while the goal is unchanged, travel outside movetravelflags and what an avoid spot blocks
// (reported in *resultflags when given); 0 when none.
int BotBestReachabilityToGoal(vec3_t origin, int areanum, int lastgoalareanum, int lastareanum, int avoidreach,
                              float avoidreachtime, int avoidreachtries, const bot_goal_t *goal, int travelflags,
                              int movetravelflags, const bot_avoidspot_t *avoidspots, int numavoidspots,
                              int *resultflags);
float BotReachabilityTimeout(const aas_reachability_t *reach);  // seconds until it is chosen anew
int BotNearbyReachabilityArea(vec3_t origin);
int BotReachabilityArea(vec3_t origin, int client);
int BotValidGoalArea(const bot_goal_t *goal);  // 1 when its area is one the routing can index
float BotMoveVar(const char *name);  // a movement library variable's value now

// == be_ai_move_dir.cpp
int BotMoveInDirection(int movestate, vec3_t dir, float speed, int type);
int BotMovementViewTarget(int movestate, bot_goal_t *goal, int travelflags, float lookahead, vec3_t target);
int BotPredictVisiblePosition(vec3_t origin, int areanum, bot_goal_t *goal, int travelflags, vec3_t target);

// == be_ai_movers.cpp: the shared routines and the movers of walking, jumping and swimming
bot_moveresult_t BotClearedResult(void);
// The unit direction from the bot to a point, horizontal (or kept 3-D while swimming); the
// distance before normalising.
float BotHorizontalDir(const bot_movestate_t *ms, const vec3_t point, vec3_t dir);
float BotSwimOrHorizontalDir(const bot_movestate_t *ms, const vec3_t point, vec3_t dir);
void BotCheckBlockingEntity(bot_movestate_t *ms, vec3_t dir, bot_moveresult_t *result, int checkbottom);
int BotTryBarrierJump(bot_movestate_t *ms, vec3_t dir, float speed);
float BotDistanceToGap(vec3_t origin, vec3_t hordir, int entnum);
int BotAirSteer(vec3_t origin, vec3_t velocity, vec3_t goal, vec3_t dir, float *speed);
float AngleDifference(float ang1, float ang2);
bot_moveresult_t BotMoveWithinGoalArea(bot_movestate_t *ms, const bot_goal_t *goal);
bot_moveresult_t BotMoveWalk(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveCrouch(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveBarrierJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveBarrierJumpAirborne(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveJumpAirborne(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveLadder(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveWalkOffLedge(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveWalkOffLedgeAirborne(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveSwim(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveWaterJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveWaterJumpAirborne(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveTeleport(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveJumpPad(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveJumpPadAirborne(bot_movestate_t *ms, const aas_reachability_t *reach);

// == be_ai_movers_ride.cpp: elevators, bobbing platforms, the grapple and weapon jumps
bot_moveresult_t BotMoveElevator(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveElevatorAirborne(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveFuncBob(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveFuncBobAirborne(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveGrapple(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveRocketJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveHvxJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotMoveWeaponJumpAirborne(bot_movestate_t *ms, const aas_reachability_t *reach);
int BotGrappleHookState(bot_movestate_t *ms);
void BotReleaseGrapple(bot_movestate_t *ms);

// == be_ai_move_ents.cpp: mover entities
extern int modeltypes[MAX_MODELTYPES];  // MODELTYPE_ per inline model number, 0 for the rest
int BotModelType(int modelnum);  // 0 outside the table
int BotEntityUnderFeet(const bot_movestate_t *ms);  // -1 none
int BotStandsOnMover(vec3_t origin, int entnum, const aas_reachability_t *reach);
int BotMoverIsDown(const aas_reachability_t *reach);
void BotMoverBottomCenter(const aas_reachability_t *reach, vec3_t bottomcenter);
void BotFuncBobStartEnd(const aas_reachability_t *reach, vec3_t start, vec3_t end, vec3_t origin);
// BotSetBrushModelTypes, BotSetupMoveAI and BotShutdownMoveAI are declared in be_interface.h.

// The exported movement operations, AI group slots 56-67.
void BotResetMoveState(int movestate);
void BotMoveToGoal(bot_moveresult_t *result, int movestate, bot_goal_t *goal, int travelflags);
void BotResetAvoidReach(int movestate);
void BotResetLastAvoidReach(int movestate);
int BotAllocMoveState(void);
void BotFreeMoveState(int handle);
void BotInitMoveState(int handle, bot_initmove_t *initmove);
void BotAddAvoidSpot(int movestate, vec3_t origin, float radius, int type);
