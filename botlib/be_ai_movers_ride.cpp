// The movers that ride or fire something: elevators and bobbing platforms (wait for the platform,
// board it, ride it and step off at the top), the grapple with its fire-pull-release cycle, and the
// rocket and HVX jumps that aim straight down before they fire. The simpler movers and the shared
// routines are in be_ai_movers.cpp.
#include "botlib/be_ai_move.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// == elevators and bobbing platforms

static void BotMoveAlong(bot_movestate_t *ms, bot_moveresult_t *result, vec3_t dir, float speed, int minspeed) {
    // The move is issued when speed exceeds minspeed, but the direction is reported either way.
    // Callers pass speed 0 after a barrier jump, so movedir is still filled in without a second
    // move on top of the jump.
    if (speed > minspeed) BotActionMove(ms->client, dir, speed);
    VectorCopy(dir, result->movedir);
    if (ms->moveflags & MOVEFLAG_SWIMMING) result->flags |= MOVERESULT_SWIM_VIEW;
}

// One step of a platform ride; funcbob tells a bobbing platform from an elevator.
static bot_moveresult_t BotMoveRide(bot_movestate_t *ms, const aas_reachability_t *reach, int funcbob) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t bobstart, bobend, boborigin, dir, dir2, bottomcenter;
    // The three bob vectors are filled for a bobbing platform alone, so any use of them has to
    // stay behind a funcbob test.
    if (funcbob) BotFuncBobStartEnd(reach, bobstart, bobend, boborigin);
    int swimming = (ms->moveflags & MOVEFLAG_SWIMMING) != 0;
    if (BotStandsOnMover(ms->origin, ms->entitynum, reach)) {
        // A bobbing platform is at the top when it is itself within 24 units of its end position.
        // An elevator is judged by the bot's own height against reach->end, with the difference
        // cut to a whole number, so 18.9 counts as 18.
        int attop = funcbob ? Distance(boborigin, bobend) < 24
                            : abs((int)(ms->origin[2] - reach->end[2])) < BotMoveVar("sv_maxbarrier");
        if (attop) {
            BotHorizontalDir(ms, reach->end, dir);
            if (!BotTryBarrierJump(ms, dir, 100)) BotActionMove(ms->client, dir, 400);
            VectorCopy(dir, result.movedir);
        } else {
            // ride in the platform's middle
            BotMoverBottomCenter(reach, bottomcenter);
            float dist = BotHorizontalDir(ms, bottomcenter, dir);
            if (dist > 10) {
                if (dist > 100) dist = 100;
                // This works out to 4 * dist: 25 units off the middle gives speed 100, and 100
                // units or more gives 400. Within 10 units no move is issued and movedir stays
                // cleared.
                BotActionMove(ms->client, dir, 400 - (400 - 4 * dist));
                VectorCopy(dir, result.movedir);
            }
        }
        return result;
    }
    // near the end without the platform: step off and choose anew next frame
    VectorSubtract(reach->end, ms->origin, dir);
    // The length includes height, so a bot standing right below a high end point does not pass for
    // being near it.
    float dist = VectorLength(dir);
    if (dist < 64) {
        if (dist > 60) dist = 60;
        // Equal to 6 * dist, so 10 units gives 60 and the cap of 60 units gives 360. Below 5/6 of
        // a unit the speed fails the minimum of 5 and no move goes out.
        float speed = 360 - (360 - 6 * dist);
        if (swimming || !BotTryBarrierJump(ms, dir, 50)) BotMoveAlong(ms, &result, dir, speed, 5);
        else BotMoveAlong(ms, &result, dir, 0, 5);
        ms->reachability_time = 0;
        return result;
    }
    float dist1 = BotSwimOrHorizontalDir(ms, reach->start, dir);
    // The platform counts as away when a bobbing one is more than 16 units from its start, or when
    // an elevator is not down.
    int away = funcbob ? Distance(boborigin, bobstart) > 16 : !BotMoverIsDown(reach);
    if (away) {
        BotCheckBlockingEntity(ms, dir, &result, 0);
        if (dist1 > 60) dist1 = 60;
        float speed = 360 - (360 - 6 * dist1);
        if (!swimming && !BotTryBarrierJump(ms, dir, 50)) BotMoveAlong(ms, &result, dir, speed, 5);
        else BotMoveAlong(ms, &result, dir, 0, 5);
        // The type is assigned outright, while the waiting bit is added to whatever flags the
        // blocking check and BotMoveAlong have left.
        result.type = funcbob ? RESULTTYPE_WAIT_FOR_FUNC_BOBBING : RESULTTYPE_ELEVATOR_UP;
        result.flags |= MOVERESULT_WAITING;
        return result;
    }
    // the platform is there: onto its middle, or to the start while the middle lies beyond it
    BotMoverBottomCenter(reach, bottomcenter);
    float dist2 = BotSwimOrHorizontalDir(ms, bottomcenter, dir2);
    // The middle becomes the target when the start is nearly reached, when the middle is nearer,
    // or when the two lie in opposing directions. With the start 30 units ahead and the middle 90
    // ahead in the same line, none of these holds and the bot keeps to the start. dist1 must
    // change along with dir, as the speed is taken from it.
    if (dist1 < 20 || dist2 < dist1 || DotProduct(dir, dir2) < 0) {
        VectorCopy(dir2, dir);
        dist1 = dist2;
    }
    BotCheckBlockingEntity(ms, dir, &result, 0);
    if (dist1 > 60) dist1 = 60;
    // Again 6 * dist1, so the highest speed is 360. The minimum of 0 lets even a tiny remaining
    // distance produce a move.
    float speed = 400 - (400 - 6 * dist1);
    if (!swimming && !BotTryBarrierJump(ms, dir, 50)) BotMoveAlong(ms, &result, dir, speed, 0);
    else BotMoveAlong(ms, &result, dir, 0, 0);
    return result;
}

bot_moveresult_t BotMoveElevator(bot_movestate_t *ms, const aas_reachability_t *reach) {
    return BotMoveRide(ms, reach, 0);
}

bot_moveresult_t BotMoveFuncBob(bot_movestate_t *ms, const aas_reachability_t *reach) {
    return BotMoveRide(ms, reach, 1);
}

bot_moveresult_t BotMoveElevatorAirborne(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t bottomcenter, tocenter, toend;
    BotMoverBottomCenter(reach, bottomcenter);
    VectorSubtract(bottomcenter, ms->origin, tocenter);
    VectorSubtract(reach->end, ms->origin, toend);
    // Steers for whichever target is closer in height. With the bot at 100, the platform at 20 and
    // the end at 130, the gaps are 80 and 30, so the end wins. The heights must be compared before
    // VectorNormalize scales the chosen vector in place.
    float *dir = fabsf(tocenter[2]) < fabsf(toend[2]) ? tocenter : toend;
    VectorNormalize(dir);
    BotActionMove(ms->client, dir, 300);
    return result;
}

bot_moveresult_t BotMoveFuncBobAirborne(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t bobstart, bobend, boborigin, dir, bottomcenter;
    BotFuncBobStartEnd(reach, bobstart, bobend, boborigin);
    // With the platform within 16 units of its end the bot heads for the exit point; before that
    // it steers back over the platform's middle.
    if (Distance(boborigin, bobend) < 16) {
        float dist = BotSwimOrHorizontalDir(ms, reach->end, dir);
        if (dist > 60) dist = 60;
        BotMoveAlong(ms, &result, dir, 360 - (360 - 6 * dist), 5);
        return result;
    }
    BotMoverBottomCenter(reach, bottomcenter);
    float dist = BotSwimOrHorizontalDir(ms, bottomcenter, dir);
    if (dist > 5) {
        if (dist > 100) dist = 100;
        BotActionMove(ms->client, dir, 400 - (400 - 4 * dist));
        VectorCopy(dir, result.movedir);
    }
    return result;
}

// == the grapple

static int BotOffhandGrapple(void) { return (int)LibVarGetValue("offhandgrapple") != 0; }

static void BotGrappleOff(bot_movestate_t *ms) {
    // Sends a command in offhand mode alone. With the grapple held as a weapon, letting go means
    // that BotMoveGrapple does not press attack in that frame.
    if (BotOffhandGrapple()) BotActionCommand(ms->client, LibVarGetString("cmd_grappleoff"));
}

int BotGrappleHookState(bot_movestate_t *ms) {
    // Returns 2 while the hook pulls, 1 while a grapple missile exists and 0 otherwise. The pull
    // flag is tested first, which spares the entity scan.
    if (ms->moveflags & MOVEFLAG_GRAPPLE_PULL) return 2;
    int missile = (int)BotMoveVar("entitytypemissile"), grapple = (int)BotMoveVar("weapindex_grapple");
    for (int i = AAS_NextValidEntity(0); i; i = AAS_NextValidEntity(i)) {
        aas_entityinfo_t entinfo;
        AAS_EntityInfo(i, &entinfo);
        if (entinfo.type == missile && entinfo.weapon == grapple) return 1;
    }
    return 0;
}

void BotReleaseGrapple(bot_movestate_t *ms) {
    aas_reachability_t reach;
    AAS_CopyReachability(ms->lastreachnum, &reach);
    // The mask strips extra bits from the travel type before the comparison. A bot whose last
    // reachability is a grapple one keeps its hook, as BotMoveGrapple handles the release there.
    if ((reach.traveltype & TT_TYPEMASK) == TT_GRAPPLEHOOK) return;
    // Either mark is enough to need a clean-up, since BotMoveGrapple sets the time even before it
    // fires. Both are cleared below, so a repeated call sends nothing more.
    if (!(ms->moveflags & MOVEFLAG_GRAPPLE_ACTIVE) && !ms->grapplevisible_time) return;
    BotGrappleOff(ms);
    ms->moveflags &= ~MOVEFLAG_GRAPPLE_ACTIVE;
    ms->grapplevisible_time = 0;
}

static bot_moveresult_t BotGrappleRelease(bot_movestate_t *ms, bot_moveresult_t result) {
    BotGrappleOff(ms);
    ms->moveflags &= ~MOVEFLAG_GRAPPLE_ACTIVE;
    // While this flag is set, BotMoveGrapple returns early and cannot fire again. The result comes
    // in by value, so a weapon request already made in it is kept.
    ms->moveflags |= MOVEFLAG_GRAPPLE_RESET;
    ms->reachability_time = 0;
    return result;
}

bot_moveresult_t BotMoveGrapple(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    if (ms->moveflags & MOVEFLAG_GRAPPLE_RESET) {
        BotGrappleOff(ms);
        ms->moveflags &= ~MOVEFLAG_GRAPPLE_ACTIVE;
        return result;
    }
    int offhand = BotOffhandGrapple();
    if (!offhand) {
        result.weapon = (int)BotMoveVar("weapindex_grapple");
        result.flags |= MOVERESULT_MOVEMENT_WEAPON;
    }
    vec3_t dir;
    if (ms->moveflags & MOVEFLAG_GRAPPLE_ACTIVE) {
        // Progress is measured level, without height, against the distance stored in the previous
        // frame.
        int state = BotGrappleHookState(ms);
        VectorSubtract(reach->end, ms->origin, dir);
        dir[2] = 0;
        float dist = VectorLength(dir);
        if (state && dist < 48) {
            // pulled to the end and no nearer than last frame: done
            if (ms->lastgrappledist - dist < 1) return BotGrappleRelease(ms, result);
        } else if (!state || (state == 2 && dist > ms->lastgrappledist - 2)) {
            // no hook out or no pull for a while: give up
            if (ms->grapplevisible_time < AAS_Time() - 0.4f) return BotGrappleRelease(ms, result);
        } else {
            ms->grapplevisible_time = AAS_Time();
        }
        // A weapon grapple needs attack pressed in each frame of the ride; an offhand one stays
        // out after its single command.
        if (!offhand) BotActionAttack(ms->client);
        ms->lastgrappledist = dist;
        return result;
    }
    // Refreshed during the approach too, so the 0.4 second allowance starts at the shot and not at
    // some older time.
    ms->grapplevisible_time = AAS_Time();
    float dist = BotSwimOrHorizontalDir(ms, reach->start, dir);
    vec3_t eye, toend;
    VectorAdd(ms->origin, ms->viewoffset, eye);
    VectorSubtract(reach->end, eye, toend);
    VectorToAngles(toend, result.ideal_viewangles);
    result.flags |= MOVERESULT_MOVEMENT_VIEW;
    if (dist < 5 && fabsf(AngleDifference(result.ideal_viewangles[0], ms->viewangles[0])) < 2 &&
        fabsf(AngleDifference(result.ideal_viewangles[1], ms->viewangles[1])) < 2) {
        // in place and aimed: fire when the line to the target is clear
        bot_trace_t trace;
        vec3_t zero = {0, 0, 0}, end;
        VectorCopy(reach->end, end);
        AAS_WorldTrace(&trace, eye, zero, zero, end, ms->entitynum, CONTENTS_SOLID);
        // A trace that stops within 16 units of the end still passes, which allows for an end
        // point at or just inside a wall. Anything further off is reported as a failure without
        // firing.
        if (Distance(trace.endpos, reach->end) > 16) {
            result.failure = 1;
            return result;
        }
        if (offhand) BotActionCommand(ms->client, LibVarGetString("cmd_grappleon"));
        else BotActionAttack(ms->client);
        ms->moveflags |= MOVEFLAG_GRAPPLE_ACTIVE;
        // A huge start value makes the first active frame look like progress, so neither release
        // test can trip on it.
        ms->lastgrappledist = 999999;
    } else {
        // Under 70 units this is 4 * dist, so 20 units gives 80; from 70 on it is a flat 400.
        float speed = dist < 70 ? 300 - (300 - 4 * dist) : 400;
        BotCheckBlockingEntity(ms, dir, &result, 1);
        BotActionMove(ms->client, dir, speed);
        VectorCopy(dir, result.movedir);
    }
    int areanum = AAS_PointAreaNum(ms->origin);
    // Straying into an area other than the one the reachability starts from expires it. Area 0,
    // meaning no area was found, is ignored.
    if (areanum && areanum != ms->reachareanum) ms->reachability_time = 0;
    return result;
}

// == weapon jumps

static bot_moveresult_t BotMoveWeaponJump(bot_movestate_t *ms, const aas_reachability_t *reach, const char *weapon) {
    bot_moveresult_t result = BotClearedResult();
    vec3_t hordir;
    float dist = BotHorizontalDir(ms, reach->start, hordir);
    VectorToAngles(hordir, result.ideal_viewangles);
    result.ideal_viewangles[PITCH] = 90;  // straight down at the feet
    // The shot needs the bot within 5 units of the start and both pitch and yaw within 5 degrees,
    // so until then the frames go into approaching and turning.
    if (dist < 5 && fabsf(AngleDifference(result.ideal_viewangles[0], ms->viewangles[0])) < 5 &&
        fabsf(AngleDifference(result.ideal_viewangles[1], ms->viewangles[1])) < 5) {
        // From here hordir points at the end instead of the start, which also changes the view and
        // movedir set below. Jump, attack and the push go out in the same frame so that the blast
        // adds to the jump.
        BotHorizontalDir(ms, reach->end, hordir);
        BotActionJump(ms->client);
        BotActionAttack(ms->client);
        BotActionMove(ms->client, hordir, 800);
        // Marks the jump as made; BotMoveWeaponJumpAirborne does not steer while this is zero.
        ms->jumpreach = ms->lastreachnum;
    } else {
        if (dist > 80) dist = 80;
        // Equal to 5 * dist: 20 units gives 100, and 80 or more gives 400.
        BotActionMove(ms->client, hordir, 400 - (400 - 5 * dist));
    }
    // Worked out again because the firing branch has turned hordir towards the end.
    VectorToAngles(hordir, result.ideal_viewangles);
    result.ideal_viewangles[PITCH] = 90;
    BotActionView(ms->client, result.ideal_viewangles);
    result.flags |= MOVERESULT_MOVEMENT_VIEW_SET;
    result.weapon = (int)BotMoveVar(weapon);
    // Selected during the approach as well, so the weapon can be up by the time the bot reaches
    // the start.
    BotActionSelectWeapon(ms->client, result.weapon);
    result.flags |= MOVERESULT_MOVEMENT_WEAPON;
    VectorCopy(hordir, result.movedir);
    return result;
}

bot_moveresult_t BotMoveRocketJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
    return BotMoveWeaponJump(ms, reach, "weapindex_rocketlauncher");
}

bot_moveresult_t BotMoveHvxJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
    return BotMoveWeaponJump(ms, reach, "weapindex_hvx10k");
}

bot_moveresult_t BotMoveWeaponJumpAirborne(bot_movestate_t *ms, const aas_reachability_t *reach) {
    bot_moveresult_t result = BotClearedResult();
    if (!ms->jumpreach) return result;
    vec3_t hordir, end;
    float speed;
    VectorCopy(reach->end, end);
    // When no steering solution is found, the bot pushes level towards the end at 400. Either way
    // both hordir and speed are set before the move.
    if (!BotAirSteer(ms->origin, ms->velocity, end, hordir, &speed)) {
        BotHorizontalDir(ms, reach->end, hordir);
        speed = 400;
    }
    BotActionMove(ms->client, hordir, speed);
    VectorCopy(hordir, result.movedir);
    return result;
}
