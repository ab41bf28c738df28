// The movers of walking, crouching, jumping, ladders, ledges, liquids, teleporters and jump pads:
// each turns one reachability into this frame's elementary actions, and the routines they share
// (the blocking check, the barrier jump, the gap finder and air steering). Movers that ride or
// fire something are in be_ai_movers_ride.cpp.
#include "botlib/be_ai_move.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"

#include <math.h>
#include <string.h>

// Zero means no failure, no block and no view request, so a mover that returns early with this
// record reports an uneventful frame.
bot_moveresult_t BotClearedResult(void) {
    bot_moveresult_t result;
    memset(&result, 0, sizeof(result));
    return result;
}

// dir has no length when the bot is exactly above or below the point; the returned distance is
// then 0.
float BotHorizontalDir(const bot_movestate_t *ms, const vec3_t point, vec3_t dir) {
    VectorSubtract(point, ms->origin, dir);
    dir[2] = 0;
    return VectorNormalize(dir);
}

float BotSwimOrHorizontalDir(const bot_movestate_t *ms, const vec3_t point, vec3_t dir) {
    VectorSubtract(point, ms->origin, dir);
    if (!(ms->moveflags & MOVEFLAG_SWIMMING)) dir[2] = 0;
    return VectorNormalize(dir);
}

// == shared routines

void BotCheckBlockingEntity(bot_movestate_t *ms, vec3_t dir, bot_moveresult_t *result, int checkbottom) {
    // Sweeps the bot's box 3 units along dir and reports an entity it meets; the world itself is
    // not reported. With checkbottom it also looks for an entity underfoot. The result is left
    // untouched when nothing is found, so fields set earlier survive.
    vec3_t mins, maxs, end;
    AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
    // along the floor, steps and the ceiling are no obstacle
    if (fabsf(dir[2]) < 0.7f) {
        // Raising the bottom by a step and lowering the top by 10 keeps a low ledge or a ceiling
        // from counting. A steep dir, as on a dive, keeps the full box.
        mins[2] += BotMoveVar("sv_step");
        maxs[2] -= 10;
    }
    VectorMA(ms->origin, 3, dir, end);
    bot_trace_t trace;
    AAS_WorldTrace(&trace, ms->origin, mins, maxs, end, ms->entitynum,
                   CONTENTS_SOLID | CONTENTS_PLAYERCLIP | CONTENTS_BODY);
    if (!trace.startsolid && trace.ent != ENTITYNUM_WORLD && trace.ent != ENTITYNUM_NONE) {
        result->blocked = 1;
        result->blockentity = trace.ent;
        return;
    }
    // What is underfoot matters only where the bot's area has no reachabilities. The range tests
    // must come first, as they guard the area lookup.
    if (!checkbottom || (ms->areanum > 0 && ms->areanum < aasworld.numareas && AAS_AreaReachability(ms->areanum)))
        return;
    // The bounds may have been trimmed above, so the full box is fetched again. This trace leaves
    // out bodies, unlike the one ahead.
    AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
    VectorCopy(ms->origin, end);
    end[2] -= 3;
    AAS_WorldTrace(&trace, ms->origin, mins, maxs, end, ms->entitynum, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
    if (!trace.startsolid && trace.ent != ENTITYNUM_WORLD && trace.ent != ENTITYNUM_NONE) {
        result->blocked = 1;
        result->blockentity = trace.ent;
        result->flags |= MOVERESULT_ON_OBSTACLE;
    }
}

// The blocking check, the move and its direction: how most movers end.
static bot_moveresult_t BotMoveChecked(bot_movestate_t *ms, vec3_t hordir, float speed, bot_moveresult_t result) {
    BotCheckBlockingEntity(ms, hordir, &result, 1);
    BotActionMove(ms->client, hordir, speed);
    VectorCopy(hordir, result.movedir);
    return result;
}

// Probes with three box traces: up by the barrier height, forward by half a frame's travel, then
// down to the bot's own height. If the last one lands at least a step higher, the bot jumps and
// the flag is set that lets BotWalkTowards push forward once the rise slows. A return of 0 has
// issued no action and changed no flag.
int BotTryBarrierJump(bot_movestate_t *ms, vec3_t dir, float speed) {
    float step = BotMoveVar("sv_step");
    vec3_t end, hordir, start;
    VectorCopy(ms->origin, end);
    end[2] += BotMoveVar("sv_maxbarrier");
    aas_boxtrace_t trace = AAS_TraceBoundingBox(ms->origin, end, PT_NORMAL, ms->entitynum);
    if (trace.startsolid || trace.endpos[2] - ms->origin[2] < step) return 0;  // no headroom
    VectorCopy(dir, hordir);
    hordir[2] = 0;
    VectorNormalize(hordir);
    VectorCopy(trace.endpos, start);
    // At speed 400 and a frame of 0.1 seconds this reaches 20 units ahead.
    VectorMA(ms->origin, ms->thinktime * speed * 0.5f, hordir, end);
    end[2] = trace.endpos[2];
    trace = AAS_TraceBoundingBox(start, end, PT_NORMAL, ms->entitynum);
    if (trace.startsolid) return 0;
    VectorCopy(trace.endpos, start);
    VectorCopy(trace.endpos, end);
    end[2] = ms->origin[2];
    trace = AAS_TraceBoundingBox(start, end, PT_NORMAL, ms->entitynum);
    // A full fraction means the box came back down to the bot's height without meeting anything,
    // so there is no barrier.
    if (trace.startsolid || trace.fraction >= 1) return 0;
    if (trace.endpos[2] - ms->origin[2] < step) return 0;  // nothing worth jumping onto
    BotActionJump(ms->client);
    BotActionMove(ms->client, hordir, speed);
    ms->moveflags |= MOVEFLAG_BARRIER_JUMP;
    return 1;
}

// Samples the floor ahead at 8, 16 and so on up to 96 units and returns the distance of the first
// drop, or 0 when there is none. Callers test for more than 0; the 1 for a missing floor is
// therefore the nearest gap that can be reported.
float BotDistanceToGap(vec3_t origin, vec3_t hordir, int entnum) {
    vec3_t start, end;
    VectorCopy(origin, end);
    end[2] -= 60;
    aas_boxtrace_t trace = AAS_TraceBoundingBox(origin, end, PT_CROUCH, entnum);
    if (trace.fraction >= 1) return 1;  // no floor under the bot at all
    float height = trace.endpos[2] + 1;
    float step = BotMoveVar("sv_step"), barrier = BotMoveVar("sv_maxbarrier");
    for (int dist = 8; dist <= 100; dist += 8) {
        VectorMA(origin, (float)dist, hordir, start);
        // Starting 24 units above the last floor lets the box clear a rise in the ground; the
        // trace ends 24 units plus the barrier height below that floor.
        start[2] = height + 24;
        VectorCopy(start, end);
        end[2] -= 48 + barrier;
        trace = AAS_TraceBoundingBox(start, end, PT_CROUCH, entnum);
        // A sample that starts inside something solid tells nothing about the floor, so the last
        // known height is kept.
        if (trace.startsolid) continue;
        // With a step of 18, a floor more than 26 units lower than the last one is a gap. One with
        // water below it is reported as no gap, since the bot may drop into it.
        if (trace.endpos[2] < height - step - 8) {
            vec3_t below;
            VectorCopy(trace.endpos, below);
            below[2] -= 20;
            return (AAS_PointContents(below) & CONTENTS_WATER) ? 0 : (float)dist;
        }
        // Comparing with the previous sample lets stairs and slopes descend a long way without
        // being taken for a gap.
        height = trace.endpos[2];
    }
    return 0;
}

// Simulates the free fall in frames of 0.1 seconds, for up to 5 seconds, until it reaches the
// goal's height. It then gives the direction from that landing point to the goal, so dir corrects
// the miss rather than pointing from the bot to the goal.
int BotAirSteer(vec3_t origin, vec3_t velocity, vec3_t goal, vec3_t dir, float *speed) {
    vec3_t org, vel;
    VectorCopy(origin, org);
    VectorScale(velocity, 0.1f, vel);
    float gravity = BotMoveVar("sv_gravity");
    for (int i = 0; i < 50; i++) {
        // vel is the distance covered in one frame, so gravity is scaled by 0.1 twice.
        vel[2] -= gravity * 0.01f;
        if (vel[2] < 0 && org[2] + vel[2] < goal[2]) {
            // the frame in which the fall reaches the goal's height
            VectorScale(vel, (goal[2] - org[2]) / vel[2], vel);
            VectorAdd(org, vel, org);
            VectorSubtract(goal, org, dir);
            float dist = VectorNormalize(dir);
            // The speed comes to 13 times the miss: 10 units off gives 130, and from 32 units on
            // it stays at 416.
            if (dist > 32) dist = 32;
            *speed = 400 - (400 - 13 * dist);
            return 1;
        }
        VectorAdd(org, vel, org);
    }
    // No landing was found; callers must check for the 0, because dir has no length here.
    VectorClear(dir);
    *speed = 400;
    return 0;
}

// Takes the short way round for angles within one turn of each other: 350 and 10 give 340, which
// becomes -20; 10 and 350 give -340, which becomes 20.
float AngleDifference(float ang1, float ang2) {
    float diff = ang1 - ang2;
    if (ang1 > ang2) {
        if (diff > 180) diff -= 360;
    } else if (diff < -180) {
        diff += 360;
    }
    return diff;
}

// == movers

bot_moveresult_t BotMoveWithinGoalArea(bot_movestate_t *ms, const bot_goal_t *goal) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t dir;
    VectorSubtract(goal->origin, ms->origin, dir);
    int swimming = (ms->moveflags & MOVEFLAG_SWIMMING) != 0;
    if (swimming) {
        result.traveltype = TT_SWIM;
    } else {
        dir[2] = 0;
        result.traveltype = TT_WALK;
    }
    float dist = VectorNormalize(dir);
    if (dist > 100) dist = 100;
    // Works out as four times the distance, so the bot slows over the last 100 units: 400 at 100,
    // 120 at 30. Below 2.5 units the speed falls under 10 and the bot stops instead of creeping
    // about the goal.
    float speed = 400 - (400 - 4 * dist);
    if (speed < 10) speed = 0;
    BotCheckBlockingEntity(ms, dir, &result, 1);
    BotActionMove(ms->client, dir, speed);
    VectorCopy(dir, result.movedir);
    if (swimming) {
        VectorToAngles(dir, result.ideal_viewangles);
        result.flags |= MOVERESULT_SWIM_VIEW;
    }
    // No reachability is followed inside the goal area. Clearing the old one keeps it from being
    // resumed later, and also makes BotMovementViewTarget return 0.
    ms->lastreachnum = 0;
    ms->lastareanum = 0;
    ms->lastgoalareanum = goal->areanum;
    VectorCopy(ms->origin, ms->lastorigin);
    return result;
}

bot_moveresult_t BotMoveWalk(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t hordir;
    float dist = BotHorizontalDir(ms, reach->start, hordir);
    // Done before hordir may be turned toward the end, so the check looks toward the start.
    BotCheckBlockingEntity(ms, hordir, &result, 1);
    if (dist < 10) dist = BotHorizontalDir(ms, reach->end, hordir);  // at the start: on toward the end
    // dist is now the distance to whichever point the bot is heading for. The bot ducks just
    // before an area it cannot stand in.
    if (!(AAS_AreaPresenceType(reach->areanum) & PT_NORMAL) && dist < 20) BotActionCrouch(ms->client);
    float gapdist = BotDistanceToGap(ms->origin, hordir, ms->entitynum);
    float speed;
    if (ms->moveflags & MOVEFLAG_WALK) {
        // Works out as 20 plus the gap's distance: 28 for a gap 8 units ahead, 116 at 96.
        speed = gapdist > 0 ? 200 - (180 - gapdist) : 200;
        BotActionWalk(ms->client);
    } else {
        // Works out as 40 plus twice the gap's distance: 56 for a gap 8 units ahead, 232 at 96.
        speed = gapdist > 0 ? 400 - (360 - 2 * gapdist) : 400;
    }
    BotActionMove(ms->client, hordir, speed);
    VectorCopy(hordir, result.movedir);
    return result;
}

// Heads straight for the end and stays crouched throughout, without the slowing at gaps that
// BotMoveWalk does.
bot_moveresult_t BotMoveCrouch(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t hordir;
    BotHorizontalDir(ms, reach->end, hordir);
    BotCheckBlockingEntity(ms, hordir, &result, 1);
    BotActionCrouch(ms->client);
    BotActionMove(ms->client, hordir, 400);
    VectorCopy(hordir, result.movedir);
    return result;
}

bot_moveresult_t BotMoveBarrierJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t hordir;
    float dist = BotHorizontalDir(ms, reach->start, hordir);
    BotCheckBlockingEntity(ms, hordir, &result, 1);
    // At the barrier the bot just jumps; the push forward comes from BotMoveBarrierJumpAirborne
    // once the upward speed is below 250.
    if (dist < 9) {
        BotActionJump(ms->client);
    } else {
        if (dist > 60) dist = 60;
        // Six times the distance: full approach speed 360 from 60 units out, down to 54 at 9
        // units, so the bot arrives slowly enough to jump straight up.
        BotActionMove(ms->client, hordir, 360 - (360 - 6 * dist));
    }
    VectorCopy(hordir, result.movedir);
    return result;
}

bot_moveresult_t BotMoveBarrierJumpAirborne(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    if (!(ms->velocity[2] < 250)) return result;  // still rising: over the barrier first
    vec3_t hordir;
    BotHorizontalDir(ms, reach->end, hordir);
    return BotMoveChecked(ms, hordir, 400, result);
}

// Works in two phases with no stored phase flag: the bot first goes to the run-up point behind the
// start, then runs through the start toward the end and jumps. Its position relative to the two
// points decides the phase anew every frame.
bot_moveresult_t BotMoveJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t runstart, u, start, point, dir1, dir2, hordir;
    // This point gives just the direction of the run-up; its distance is replaced by 80 units and
    // then shortened to the area.
    AAS_JumpRunStartPoint(reach, runstart);
    VectorSubtract(runstart, reach->start, u);
    u[2] = 0;
    VectorNormalize(u);
    VectorCopy(reach->start, start);
    start[2] += 1;
    VectorMA(reach->start, 80, u, runstart);
    // the run-up ends where the area the jump was chosen in ends
    int gap;
    for (gap = 0; gap < 80; gap += 10) {
        VectorMA(start, (float)(gap + 10), u, point);
        point[2] += 1;
        if (AAS_PointAreaNum(point) != ms->reachareanum) break;
    }
    // If the points 10 to 40 units back are in the area and the one at 50 is not, the run-up point
    // lies 40 units back.
    if (gap < 80) VectorMA(reach->start, (float)gap, u, runstart);
    VectorSubtract(ms->origin, reach->start, dir1);
    dir1[2] = 0;
    float dist1 = VectorNormalize(dir1);
    VectorSubtract(ms->origin, runstart, dir2);
    dir2[2] = 0;
    float dist2 = VectorNormalize(dir2);
    // The directions from the two points to the bot are opposed when it stands between them, which
    // means the run is under way. Within 5 units of the run-up point the run begins.
    if (DotProduct(dir1, dir2) < -0.8f || dist2 < 5) {
        BotHorizontalDir(ms, reach->end, hordir);
        // The jump is given close to the start, at less than 24 units; between 24 and 32 the
        // delayed one is used.
        if (dist1 < 24) BotActionJump(ms->client);
        else if (dist1 < 32) BotActionDelayedJump(ms->client);
        BotActionMove(ms->client, hordir, 600);
        // Set during the whole run, not just on the jump. BotMoveJumpAirborne does nothing without
        // it, so a bot that is in the air for another reason is not steered as a jumper.
        ms->jumpreach = ms->lastreachnum;
    } else {
        BotHorizontalDir(ms, runstart, hordir);
        if (dist2 > 80) dist2 = 80;
        // Five times the distance, so the bot slows from 400 at 80 units to 25 at 5, where the run
        // takes over.
        BotActionMove(ms->client, hordir, 400 - (400 - 5 * dist2));
    }
    VectorCopy(hordir, result.movedir);
    return result;
}

bot_moveresult_t BotMoveJumpAirborne(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    if (!ms->jumpreach) return result;
    vec3_t hordir, dir;
    float dist = BotHorizontalDir(ms, reach->end, hordir);
    VectorSubtract(reach->end, reach->start, dir);
    dir[2] = 0;
    VectorNormalize(dir);
    // Below -0.5 the end lies more than 120 degrees away from the direction of the jump, so it is
    // behind the bot.
    if (DotProduct(hordir, dir) < -0.5f && dist < 24) return result;  // overshot, close by: fall on
    BotActionMove(ms->client, hordir, 800);
    VectorCopy(hordir, result.movedir);
    return result;
}

bot_moveresult_t BotMoveLadder(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t dir, viewdir, zero = {0, 0, 0};
    VectorSubtract(reach->end, ms->origin, dir);
    VectorNormalize(dir);
    // Tripling the vertical part steepens the view: a climb of 53 degrees, as with 0.6 across and
    // 0.8 up, is looked at with about 76.
    VectorSet(viewdir, dir[0], dir[1], 3 * dir[2]);
    VectorToAngles(viewdir, result.ideal_viewangles);
    // The direct move is zero and the climb is left to the forward action, which is why the view
    // angles are flagged as part of the movement.
    BotActionMove(ms->client, zero, 0);
    BotActionMoveForward(ms->client);
    result.flags |= MOVERESULT_MOVEMENT_VIEW;
    VectorCopy(dir, result.movedir);
    return result;
}

bot_moveresult_t BotMoveWalkOffLedge(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t dir, hordir, v;
    VectorSubtract(reach->start, ms->origin, dir);
    VectorNormalize(dir);
    BotCheckBlockingEntity(ms, dir, &result, 1);
    VectorSubtract(reach->end, reach->start, v);
    v[2] = 0;
    // The horizontal length of the drop picks the speed: under 20 units the bot must leave the
    // edge slowly or it overshoots the end.
    float reachhordist = VectorLength(v);
    float dist = BotHorizontalDir(ms, reach->start, hordir);
    float speed;
    if (dist < 48) {
        // at the edge: off it at the speed that lands on the end
        BotHorizontalDir(ms, reach->end, hordir);
        if (reachhordist < 20) {
            speed = 100;
        } else {
            vec3_t start, end;
            VectorCopy(reach->start, start);
            VectorCopy(reach->end, end);
            // The 0 is the upward speed, as the bot steps off without jumping. When no speed fits
            // the drop, full speed is used.
            if (!AAS_JumpHorizontalSpeed(0, start, end, &speed)) speed = 400;
        }
    } else if (reachhordist < 20) {
        if (dist > 64) dist = 64;
        // Works out as 144 plus four times the distance: 400 from 64 units out, 336 at 48, before
        // the edge branch takes over.
        speed = 400 - (256 - 4 * dist);
    } else {
        speed = 400;
    }
    return BotMoveChecked(ms, hordir, speed, result);
}

// Steers the fall toward target; without a landing in reach, straight at the end at full speed.
static void BotSteerTo(bot_movestate_t *ms, const aas_reachability_t *reach, const vec3_t target, vec3_t hordir,
                       float *speed) {
    vec3_t goal;
    // BotAirSteer takes a vector that is not const, so the target is copied for it.
    VectorCopy(target, goal);
    if (!BotAirSteer(ms->origin, ms->velocity, goal, hordir, speed)) {
        BotHorizontalDir(ms, reach->end, hordir);
        *speed = 400;
    }
}

bot_moveresult_t BotMoveWalkOffLedgeAirborne(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t dir, hordir, target;
    VectorSubtract(reach->end, ms->origin, dir);
    VectorNormalize(dir);
    BotCheckBlockingEntity(ms, dir, &result, 1);
    float dist = BotHorizontalDir(ms, reach->end, hordir);
    // Aiming 16 units beyond the end carries the bot clear of the ledge's side; closer than that,
    // the end itself is the target.
    if (dist > 16) VectorMA(reach->end, 16, hordir, target);
    else VectorCopy(reach->end, target);
    float speed;
    BotSteerTo(ms, reach, target, hordir, &speed);
    BotActionMove(ms->client, hordir, speed);
    VectorCopy(hordir, result.movedir);
    return result;
}

// Swims in a straight line toward the start in three dimensions, with the view turned the same
// way.
bot_moveresult_t BotMoveSwim(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t dir;
    VectorSubtract(reach->start, ms->origin, dir);
    VectorNormalize(dir);
    BotCheckBlockingEntity(ms, dir, &result, 1);
    BotActionMove(ms->client, dir, 400);
    VectorCopy(dir, result.movedir);
    VectorToAngles(dir, result.ideal_viewangles);
    result.flags |= MOVERESULT_SWIM_VIEW;
    return result;
}

bot_moveresult_t BotMoveWaterJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t dir, hordir;
    VectorSubtract(reach->end, ms->origin, dir);
    VectorCopy(dir, hordir);
    hordir[2] = 0;
    float dist = VectorLength(hordir);
    // The random lift changes from frame to frame, which varies the pitch and so helps the bot
    // over a rim it would otherwise keep pushing against. dist was measured before this and is not
    // affected.
    dir[2] += 15 + BotLibCRandom() * 40;
    VectorNormalize(dir);
    BotActionMoveForward(ms->client);
    // Upward thrust is added within 40 horizontal units of the end.
    if (dist < 40) BotActionMoveUp(ms->client);
    VectorToAngles(dir, result.ideal_viewangles);
    result.flags |= MOVERESULT_MOVEMENT_VIEW;
    VectorCopy(dir, result.movedir);
    return result;
}

bot_moveresult_t BotMoveWaterJumpAirborne(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    if (ms->moveflags & MOVEFLAG_WATER_JUMP) return result;  // the game is carrying the jump out
    vec3_t below, dir;
    VectorCopy(ms->origin, below);
    below[2] -= 32;
    // Helps only with liquid 32 units below the bot; over dry ground or in a clear fall the frame
    // passes without an action.
    if (!(AAS_PointContents(below) & (CONTENTS_LAVA | CONTENTS_SLIME | CONTENTS_WATER))) return result;
    VectorSubtract(reach->end, ms->origin, dir);
    dir[0] += BotLibCRandom() * 10;
    dir[1] += BotLibCRandom() * 10;
    // The lift of 70 aims well above the end, so the bot pushes up out of the liquid as well as
    // toward the bank.
    dir[2] += 70 + BotLibCRandom() * 10;
    VectorNormalize(dir);
    BotActionMove(ms->client, dir, 400);
    VectorToAngles(dir, result.ideal_viewangles);
    result.flags |= MOVERESULT_MOVEMENT_VIEW;
    VectorCopy(dir, result.movedir);
    return result;
}

bot_moveresult_t BotMoveTeleport(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    // Once the bot has been teleported the start lies behind it, and moving on would send it back.
    if (ms->moveflags & MOVEFLAG_TELEPORTED) return result;
    vec3_t hordir;
    int swimming = (ms->moveflags & MOVEFLAG_SWIMMING) != 0;
    float dist = BotSwimOrHorizontalDir(ms, reach->start, hordir);
    BotCheckBlockingEntity(ms, hordir, &result, 1);
    // Slows to 200 within 30 units of the teleporter.
    BotActionMove(ms->client, hordir, dist < 30 ? 200 : 400);
    if (swimming) result.flags |= MOVERESULT_SWIM_VIEW;
    VectorCopy(hordir, result.movedir);
    return result;
}

// Just walks onto the start at full speed; after the launch BotMoveJumpPadAirborne steers the
// flight.
bot_moveresult_t BotMoveJumpPad(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t hordir;
    BotHorizontalDir(ms, reach->start, hordir);
    return BotMoveChecked(ms, hordir, 400, result);
}

bot_moveresult_t BotMoveJumpPadAirborne(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t hordir;
    float speed;
    // Aims at the end itself, without the 16 units beyond it that a fall from a ledge uses.
    BotSteerTo(ms, reach, reach->end, hordir, &speed);
    return BotMoveChecked(ms, hordir, speed, result);
}
