// Movement off the route: a walk or swim in a free direction that the prediction first checks for
// hazards, where the bot should look while it travels (a point some distance ahead along the
// route), and where along the route a goal first comes into view.
#include "botlib/be_ai_move.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"

#include <string.h>

// The vertical part of dir is kept, so the bot can dive or rise, and nothing is predicted: a swim
// request is accepted at once. Normalising into a copy leaves the caller's dir untouched.
static int BotSwimTowards(bot_movestate_t *ms, vec3_t dir, float speed) {
    vec3_t unit;
    VectorNormalize2(dir, unit);
    BotActionMove(ms->client, unit, speed);
    return 1;
}

// In the air the request is accepted without a prediction. On the ground a barrier jump gets the
// first try, then the walk or jump is simulated and refused with 0 when it ends badly. The actions
// come after the last refusal, so a 0 has issued no move and the caller can try another direction.
static int BotWalkTowards(bot_movestate_t *ms, vec3_t dir, float speed, int type) {
    if (AAS_StandsOnGround(ms->origin, ms->presencetype, ms->entitynum)) ms->moveflags |= MOVEFLAG_ON_GROUND;
    if (!(ms->moveflags & MOVEFLAG_ON_GROUND)) {
        // over a barrier once the jump has stopped rising
        if ((ms->moveflags & MOVEFLAG_BARRIER_JUMP) && ms->velocity[2] < 50) BotActionMove(ms->client, dir, speed);
        return 1;
    }
    if (BotTryBarrierJump(ms, dir, speed)) return 1;
    ms->moveflags &= ~MOVEFLAG_BARRIER_JUMP;
    // Settled before the gap check below can add a jump: a crouched walk that meets a gap is still
    // predicted with the crouched box, and both actions are issued at the end.
    int presencetype = (type & MOVETYPE_CROUCH) && !(type & MOVETYPE_JUMP) ? PT_CROUCH : PT_NORMAL;
    vec3_t hordir;
    VectorCopy(dir, hordir);
    hordir[2] = 0;
    VectorNormalize(hordir);
    // a gap ahead is jumped
    if (!(type & MOVETYPE_JUMP) && BotDistanceToGap(ms->origin, hordir, ms->entitynum) > 0) type |= MOVETYPE_JUMP;

    vec3_t cmdmove, origin;
    VectorScale(hordir, speed, cmdmove);
    int cmdframes, maxframes, stopevent;
    const int hazards = STOPEVENT_HIT_GROUND_DAMAGE | STOPEVENT_ENTER_WATER | STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA;
    // A jump is one frame of upward push, followed until it lands or for 30 frames of 0.1 seconds;
    // a walk is followed for two frames, 0.2 seconds.
    if (type & MOVETYPE_JUMP) {
        cmdmove[2] = 400;
        cmdframes = 1;
        maxframes = 30;
        stopevent = STOPEVENT_HIT_GROUND | hazards;
    } else {
        cmdframes = 2;
        maxframes = 2;
        stopevent = hazards;
    }
    VectorCopy(ms->origin, origin);
    origin[2] += 0.5f;
    aas_clientmove_t move;
    AAS_PredictClientMovement(&move, ms->entitynum, origin, presencetype, 1, ms->velocity, cmdmove, cmdframes,
                              maxframes, 0.1f, stopevent, 0, 0);
    if ((type & MOVETYPE_JUMP) && move.frames >= maxframes) return 0;  // no landing within 3 seconds
    // Entering water also ends the prediction but is no reason to refuse.
    if (move.stopevent & (STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA | STOPEVENT_HIT_GROUND_DAMAGE)) return 0;
    // After a landing the bot keeps moving, so there must be no gap ahead either along its landing
    // velocity or along the direction asked for.
    if (move.stopevent & STOPEVENT_HIT_GROUND) {
        vec3_t landdir;
        VectorNormalize2(move.velocity, landdir);
        if (BotDistanceToGap(move.endpos, landdir, ms->entitynum) > 0) return 0;
        if (BotDistanceToGap(move.endpos, hordir, ms->entitynum) > 0) return 0;
    }
    vec3_t moved;
    VectorSubtract(move.endpos, ms->origin, moved);
    moved[2] = 0;
    // At speed 400 and a frame of 0.1 seconds the prediction must have covered at least 20
    // horizontal units.
    if (VectorLength(moved) < speed * ms->thinktime * 0.5f) return 0;  // blocked
    if (type & MOVETYPE_JUMP) BotActionJump(ms->client);
    if (type & MOVETYPE_CROUCH) BotActionCrouch(ms->client);
    BotActionMove(ms->client, hordir, speed);
    return 1;
}

// A 1 means the request was accepted, not that a move was issued: an airborne bot may get none.
// While swimming, type is ignored.
int BotMoveInDirection(int movestate, vec3_t dir, float speed, int type) {
    bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
    if (!ms || !dir) return 0;
    if (AAS_Swimming(ms->origin)) return BotSwimTowards(ms, dir, speed);
    return BotWalkTowards(ms, dir, speed, type);
}

// == the look-ahead

// Moves the target along from..to by what is left of the look-ahead; 1 when it is used up.
static int BotAdvanceViewTarget(const vec3_t from, const vec3_t to, float lookahead, float *dist, vec3_t target) {
    vec3_t dir;
    VectorSubtract(to, from, dir);
    float length = VectorNormalize(dir);
    if (*dist + length < lookahead) {
        VectorCopy(to, target);
        *dist += length;
        return 0;
    }
    // With 60 units used of a look-ahead of 100, a leg of 70 puts the target 40 units along it.
    VectorMA(from, lookahead - *dist, dir, target);
    *dist = lookahead;
    return 1;
}

// Walks the route from the bot through the reachability it is following, spending the look-ahead
// leg by leg. The target is written along the way, so it may have changed even when 0 is returned.
int BotMovementViewTarget(int movestate, bot_goal_t *goal, int travelflags, float lookahead, vec3_t target) {
    bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
    if (!ms || !ms->lastreachnum || !goal || !target || !BotValidGoalArea(goal)) return 0;
    vec3_t point;
    VectorCopy(ms->origin, point);
    int areanum = ms->lastareanum, reachnum = ms->lastreachnum;
    float dist = 0;
    while (dist < lookahead) {
        aas_reachability_t reach;
        AAS_CopyReachability(reachnum, &reach);
        if (BotAdvanceViewTarget(point, reach.start, lookahead, &dist, target)) return 1;
        int type = reach.traveltype & TT_TYPEMASK;
        // never look past a teleporter or a weapon jump
        if (type == TT_TELEPORT || type == TT_ROCKETJUMP || type == TT_HVXJUMP) return 1;
        // The ride or flight itself is not measured: the target stays at its start and the count
        // goes on from its end.
        if (type != TT_JUMPPAD && type != TT_ELEVATOR && type != TT_FUNCBOB &&
            BotAdvanceViewTarget(reach.start, reach.end, lookahead, &dist, target))
            return 1;
        // The area just left is passed as the last area, which keeps the search from turning back.
        // Avoid spots are not considered here.
        reachnum = BotBestReachabilityToGoal(reach.end, reach.areanum, ms->lastgoalareanum, areanum, ms->avoidreach,
                                             ms->avoidreachtime, ms->avoidreachtries, goal, travelflags, travelflags,
                                             nullptr, 0, nullptr);
        VectorCopy(reach.end, point);
        areanum = reach.areanum;
        // Tested before reachnum, since no further reachability is needed once the goal's area is
        // reached. A goal nearer than the look-ahead becomes the target itself.
        if (areanum == goal->areanum) {
            BotAdvanceViewTarget(point, goal->origin, lookahead, &dist, target);
            return 1;
        }
        if (!reachnum) return 0;
    }
    return 0;
}

// 1 when nothing solid lies between eye and target.
static int BotLineOfSight(int entnum, vec3_t eye, vec3_t target) {
    vec3_t zero = {0, 0, 0};
    bot_trace_t trace;
    AAS_WorldTrace(&trace, eye, zero, zero, target, entnum, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
    return trace.fraction >= 1;
}

// Follows the route for at most 20 reachabilities and returns the first start or end point that
// the goal's origin can see. A start already in the goal's area gives 0, because the loop never
// runs.
int BotPredictVisiblePosition(vec3_t origin, int areanum, bot_goal_t *goal, int travelflags, vec3_t target) {
    if (!origin || !goal || !target || !areanum || !goal->areanum || !BotValidGoalArea(goal)) return 0;
    int lastgoalareanum = goal->areanum, lastareanum = areanum;
    vec3_t point;
    VectorCopy(origin, point);
    for (int i = 0; i < 20 && areanum != goal->areanum; i++) {
        int reachnum = BotBestReachabilityToGoal(point, areanum, lastgoalareanum, lastareanum, 0, 0, 0, goal,
                                                 travelflags, travelflags, nullptr, 0, nullptr);
        if (!reachnum) return 0;
        aas_reachability_t reach;
        AAS_CopyReachability(reachnum, &reach);
        // The trace runs from the goal toward the route and ignores the goal's own entity. The
        // start is tried before the end because the bot gets there first.
        if (BotLineOfSight(goal->entitynum, goal->origin, reach.start)) {
            VectorCopy(reach.start, target);
            return 1;
        }
        // Arriving in the goal's area counts as seeing the goal, even when the trace is blocked.
        if (BotLineOfSight(goal->entitynum, goal->origin, reach.end) || reach.areanum == goal->areanum) {
            VectorCopy(reach.end, target);
            return 1;
        }
        lastareanum = areanum;
        areanum = reach.areanum;
        VectorCopy(reach.end, point);
    }
    return 0;
}
