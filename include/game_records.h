// The records that carry the game between server, client and game modules: the user command, the
// networked entity state with its trajectories, and the player state. Their layouts are shared with
// the game modules and their field order and widths with the wire (common/msg_delta.cpp codes them).
#pragma once

#include "shared.h"

#include <stddef.h>

// == entity numbers
#define GENTITYNUM_BITS 10  // entity numbers on the wire
#define MAX_GENTITIES (1 << GENTITYNUM_BITS)
#define ENTITYNUM_NONE (MAX_GENTITIES - 1)   // removed entity; ends entity lists
#define ENTITYNUM_WORLD (MAX_GENTITIES - 2)  // the world in traces and draw-surface keys

// == user command: one client frame of input
typedef struct usercmd_s {
    int32_t serverTime;  // ms
    int32_t angles[3];   // 16 bits used: 65536 per turn
    int32_t buttons;     // 16 bits used
    byte weapon;
    signed char forwardMove, rightMove, upMove;  // -128..127
} usercmd_t;
static_assert(sizeof(usercmd_t) == 24, "usercmd_t is shared with game modules and the wire");
static_assert(offsetof(usercmd_t, buttons) == 16, "usercmd_t layout");
static_assert(offsetof(usercmd_t, weapon) == 20, "usercmd_t layout");
static_assert(offsetof(usercmd_t, upMove) == 23, "usercmd_t layout");

// == entity state
typedef struct {
    int32_t trType;
    int32_t trTime;      // ms
    int32_t trDuration;  // ms
    vec3_t trBase;
    vec3_t trDelta;
} trajectory_t;
static_assert(sizeof(trajectory_t) == 36, "trajectory_t is shared with game modules");

typedef struct entityState_s {
    int32_t number;  // 0..MAX_GENTITIES-1; sent apart from the field table
    int32_t eType;
    int32_t eFlags;
    trajectory_t pos;
    trajectory_t apos;
    int32_t time;
    int32_t time2;
    vec3_t origin;
    vec3_t origin2;
    vec3_t angles;
    vec3_t angles2;
    int32_t otherEntityNum;
    int32_t otherEntityNum2;
    int32_t groundEntityNum;  // ENTITYNUM_NONE when in the air
    int32_t constantLight;
    int32_t loopSound;
    int32_t modelindex;
    int32_t modelindex2;
    int32_t clientNum;
    int32_t frame;
    int32_t solid;
    int32_t event;
    int32_t eventParm;
    int32_t powerups;
    int32_t weapon;
    int32_t legsAnim;
    int32_t torsoAnim;
    int32_t generic1;
} entityState_t;
static_assert(sizeof(entityState_t) == 208, "entityState_t is shared with game modules (52 words)");
static_assert(offsetof(entityState_t, pos) == 12, "entityState_t layout");
static_assert(offsetof(entityState_t, apos) == 48, "entityState_t layout");
static_assert(offsetof(entityState_t, time) == 84, "entityState_t layout");
static_assert(offsetof(entityState_t, origin) == 92, "entityState_t layout");
static_assert(offsetof(entityState_t, otherEntityNum) == 140, "entityState_t layout");
static_assert(offsetof(entityState_t, generic1) == 204, "entityState_t layout");

// == player state
#define MAX_STATS 16
#define MAX_PERSISTANT 16
#define MAX_POWERUPS 16
#define MAX_WEAPONS 16
#define MAX_PS_EVENTS 2

typedef struct playerState_s {
    int32_t commandTime;  // ms: serverTime of the last command run
    int32_t pm_type;
    int32_t bobCycle;
    int32_t pm_flags;
    int32_t pm_time;
    vec3_t origin;
    vec3_t velocity;
    int32_t weaponTime;
    int32_t gravity;
    int32_t speed;
    int32_t delta_angles[3];
    int32_t groundEntityNum;
    int32_t legsTimer;
    int32_t legsAnim;
    int32_t torsoTimer;
    int32_t torsoAnim;
    int32_t movementDir;
    vec3_t grapplePoint;
    int32_t eFlags;
    int32_t eventSequence;
    int32_t events[MAX_PS_EVENTS];
    int32_t eventParms[MAX_PS_EVENTS];
    int32_t externalEvent;
    int32_t externalEventParm;
    int32_t externalEventTime;  // the game module's own; never sent
    int32_t clientNum;
    int32_t weapon;
    int32_t weaponstate;
    vec3_t viewangles;
    int32_t viewheight;
    int32_t damageEvent;
    int32_t damageYaw;
    int32_t damagePitch;
    int32_t damageCount;
    int32_t stats[MAX_STATS];
    int32_t persistant[MAX_PERSISTANT];  // persistant[0] is the score
    int32_t powerups[MAX_POWERUPS];
    int32_t ammo[MAX_WEAPONS];
    int32_t generic1;
    int32_t loopSound;
    int32_t jumppad_ent;
    // Never sent: a delta read takes them from its base.
    int32_t ping;          // ms, written by the server
    int32_t gameWords[3];  // the game module's own
} playerState_t;
static_assert(sizeof(playerState_t) == 468, "playerState_t is shared with game modules (117 words)");
static_assert(offsetof(playerState_t, origin) == 20, "playerState_t layout");
static_assert(offsetof(playerState_t, externalEventTime) == 136, "playerState_t layout");
static_assert(offsetof(playerState_t, viewangles) == 152, "playerState_t layout");
static_assert(offsetof(playerState_t, stats) == 184, "playerState_t layout");
static_assert(offsetof(playerState_t, powerups) == 312, "playerState_t layout");
static_assert(offsetof(playerState_t, ammo) == 376, "playerState_t layout");
static_assert(offsetof(playerState_t, jumppad_ent) == 448, "playerState_t layout");
static_assert(offsetof(playerState_t, ping) == 452, "playerState_t layout");
