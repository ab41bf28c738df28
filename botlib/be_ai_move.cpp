// The movement AI's core: one move state per bot, the step toward a goal (where the bot stands, the
// reachability it follows or chooses anew, and the mover of its travel type), the route choice
// with avoided reachabilities and avoid spots, the reachabilities' time-outs, the area a bot is
// taken to be in, and the set-up of the movement AI with its library variables.
#include "botlib/be_ai_move.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

#include <string.h>

// BotMoveToGoal drives a bot's step: it looks up the state by handle, deals with a mover
// underfoot, then hands over to a ground branch or an air branch that runs the routine for the
// current travel type. The state carries the followed reachability, its deadline and the last area
// and goal from one step to the next, so a route is kept until BotKeepLastReach rejects it.
// BotInitMoveState supplies the position, velocity and think time that a step works from, so it
// has to run before the step. Set-up comes before allocation, and shutdown releases every slot of
// this table.
static bot_movestate_t *botmovestates[MAX_MOVESTATES + 1];  // slot 0 unused

// == library variables: they mirror the game module's settings and are read at every use

static const char *const botmovevars[][2] = {
    {"sv_step", "18"},
    {"sv_maxbarrier", "32"},
    {"sv_gravity", "800"},
    {"weapindex_rocketlauncher", "5"},
    {"weapindex_hvx10k", "9"},
    {"weapindex_grapple", "10"},
    {"entitytypemissile", "3"},
    {"offhandgrapple", "0"},
    {"cmd_grappleon", "grappleon"},
    {"cmd_grappleoff", "grappleoff"},
};

float BotMoveVar(const char *name) { return LibVarGetValue(name); }

// == move states

bot_movestate_t *BotMoveStateFromHandle(int handle) {
    // Handle 0 is what BotAllocMoveState returns on failure, so it is refused here. The table has
    // one entry more than MAX_MOVESTATES, which makes MAX_MOVESTATES itself a valid handle.
    if (handle <= 0 || handle > MAX_MOVESTATES) {
        botimport.Print(PL_FATAL, "move state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!botmovestates[handle]) {
        botimport.Print(PL_FATAL, "invalid move state %d\n", handle);
        return nullptr;
    }
    return botmovestates[handle];
}

// Hands out the lowest free slot, or 0 when the library is not set up, every slot is taken or
// memory runs out. The state starts zeroed, and a lastreachnum of 0 means that no reachability is
// being followed yet.
int BotAllocMoveState(void) {
    if (!BotLibSetupCheck("BotAllocMoveState")) return 0;  // shutdown would never free it
    for (int i = 1; i <= MAX_MOVESTATES; i++) {
        if (botmovestates[i]) continue;
        botmovestates[i] = (bot_movestate_t *)BotGetClearedMemory(sizeof(bot_movestate_t));
        // A failed allocation leaves the slot null, so it still counts as free.
        return botmovestates[i] ? i : 0;
    }
    return 0;
}

// Clearing the slot makes a later use of the handle fail the lookup instead of reaching freed
// memory. The same number can be given out again by the next allocation, so callers must drop it.
void BotFreeMoveState(int handle) {
    if (!BotMoveStateFromHandle(handle)) return;
    BotFreeMemory(botmovestates[handle]);
    botmovestates[handle] = nullptr;
}

// Brings in the values the game supplies and leaves the route memory alone: the last reachability,
// its deadline and the avoid data carry over.
void BotInitMoveState(int handle, bot_initmove_t *initmove) {
    bot_movestate_t *ms = BotMoveStateFromHandle(handle);
    if (!ms || !initmove) return;
    VectorCopy(initmove->origin, ms->origin);
    VectorCopy(initmove->velocity, ms->velocity);
    VectorCopy(initmove->viewoffset, ms->viewoffset);
    ms->entitynum = initmove->entitynum;
    ms->client = initmove->client;
    ms->thinktime = initmove->thinktime;
    ms->presencetype = initmove->presencetype;
    VectorCopy(initmove->viewangles, ms->viewangles);
    // Only the bits in MOVEFLAG_FROM_GAME are replaced. A bit inside that mask that the game does
    // not pass is cleared, while bits outside it keep what earlier steps stored.
    ms->moveflags = (ms->moveflags & ~MOVEFLAG_FROM_GAME) | (initmove->or_moveflags & MOVEFLAG_FROM_GAME);
}

// Wipes the whole state, including origin, entity and client numbers, so BotInitMoveState must
// fill it again before the next step.
void BotResetMoveState(int movestate) {
    bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
    if (ms) memset(ms, 0, sizeof(*ms));
}

// Forgets the one remembered reachability; the avoid spots stay, as they are emptied through
// BotAddAvoidSpot with AVOID_CLEAR.
void BotResetAvoidReach(int movestate) {
    bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
    if (!ms) return;
    ms->avoidreach = 0;
    ms->avoidreachtime = 0;
    ms->avoidreachtries = 0;
}

// Ends the running avoidance and takes back one try. Since the time is then 0, a second call in a
// row changes nothing.
void BotResetLastAvoidReach(int movestate) {
    bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
    if (!ms || !(ms->avoidreachtime > 0)) return;
    ms->avoidreachtime = 0;
    if (ms->avoidreachtries > 0) ms->avoidreachtries--;
}

// AVOID_CLEAR is handled before the origin is looked at, so that call may pass a null origin. Once
// MAX_AVOIDSPOTS are stored, further spots are dropped silently, and the same spot added twice
// takes two entries.
void BotAddAvoidSpot(int movestate, vec3_t origin, float radius, int type) {
    bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
    if (!ms) return;
    if (type == AVOID_CLEAR) {
        ms->numavoidspots = 0;
        return;
    }
    if (!origin || ms->numavoidspots >= MAX_AVOIDSPOTS) return;
    bot_avoidspot_t *spot = &ms->avoidspots[ms->numavoidspots++];
    VectorCopy(origin, spot->origin);
    spot->radius = radius;
    spot->type = type;
}

// == the area of a bot

int BotValidGoalArea(const bot_goal_t *goal) { return goal->areanum >= 0 && goal->areanum < aasworld.numareas; }

// The bounds are tested before the lookup, so area numbers from a trace can be passed in
// unchecked; area 0 counts as no area.
static int BotAreaHasReach(int areanum) {
    return areanum > 0 && areanum < aasworld.numareas && AAS_AreaReachability(areanum);
}

// Searches in widening steps: the point itself, a short trace upward, then probes all around. If
// nothing with a reachability turns up, it falls back to the first area noted, so a nonzero result
// does not prove that the bot can leave that area; callers that need this test it with
// BotAreaHasReach.
int BotNearbyReachabilityArea(vec3_t origin) {
    int areanum = AAS_PointAreaNum(origin);
    if (BotAreaHasReach(areanum)) return areanum;
    int firstareanum = areanum;
    int areas[10];
    vec3_t points[10], end;
    VectorCopy(origin, end);
    end[2] += 4;
    int numareas = AAS_TraceAreas(origin, end, areas, points, 10);
    for (int i = 0; i < numareas; i++)
        if (BotAreaHasReach(areas[i])) return areas[i];
    // probe the 27 directions around, the layer above first
    float bestdist = 999999;
    int bestareanum = 0;
    // The layers lie 12 units up, level, and 12 units down, with sideways offsets of 8. A corner
    // probe is therefore about 16.5 units long, from the square root of 64 + 64 + 144.
    for (int z = 1; z >= -1; z--) {
        for (int x = 1; x >= -1; x--) {
            for (int y = 1; y >= -1; y--) {
                VectorCopy(origin, end);
                end[0] += x * 8;
                end[1] += y * 8;
                end[2] += z * 12;
                numareas = AAS_TraceAreas(origin, end, areas, points, 10);
                for (int i = 0; i < numareas; i++) {
                    if (BotAreaHasReach(areas[i])) {
                        // The distance runs to the point the trace reports for this area, so areas
                        // found by different probes can be compared.
                        float dist = Distance(points[i], origin);
                        if (dist < bestdist) {
                            bestareanum = areas[i];
                            bestdist = dist;
                        }
                    }
                    // Fills the fallback only when the origin itself lay in no area.
                    if (!firstareanum) firstareanum = areas[i];
                }
            }
        }
        // The test comes after a full layer, so the nearest area of that layer wins, but a higher
        // layer beats a lower one: a hit at 10 units above is returned even if the level layer has
        // one at 3.
        if (bestareanum) return bestareanum;
    }
    return firstareanum;
}

// A crouch-sized box is moved 3 units down to find what the bot stands on. On the world, or with
// nothing below, the surroundings of the origin decide; on a plat or bobbing platform the answer
// is the destination of its reachability instead.
int BotReachabilityArea(vec3_t origin, int client) {
    if (!origin) return 0;
    vec3_t mins, maxs, end;
    AAS_PresenceTypeBoundingBox(PT_CROUCH, mins, maxs);
    VectorCopy(origin, end);
    end[2] -= 3;
    bot_trace_t bsptrace;
    AAS_WorldTrace(&bsptrace, origin, mins, maxs, end, client, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
    if (bsptrace.startsolid || bsptrace.fraction >= 1 || bsptrace.ent == ENTITYNUM_NONE)
        return BotNearbyReachabilityArea(origin);
    if (bsptrace.ent == ENTITYNUM_WORLD) return BotNearbyReachabilityArea(origin);
    // standing on a mover: the area its ride leads to
    int modelnum = AAS_EntityModelindex(bsptrace.ent);
    int modeltype = BotModelType(modelnum);
    if (modeltype == MODELTYPE_FUNC_PLAT || modeltype == MODELTYPE_FUNC_BOBBING) {
        // Starting from 0 asks for the first reachability that uses this model. A mover without
        // one falls through to the ordinary search below.
        int reachnum = AAS_NextMoverReachability(0, modelnum);
        if (reachnum) {
            aas_reachability_t reach;
            AAS_CopyReachability(reachnum, &reach);
            return reach.areanum;
        }
    }
    // A swimming bot is not resting on ground, so the long drop further down is skipped for it.
    if (AAS_Swimming(origin)) return BotNearbyReachabilityArea(origin);
    int areanum = BotNearbyReachabilityArea(origin);
    if (BotAreaHasReach(areanum)) return areanum;
    VectorCopy(origin, end);
    // On some other entity with no usable area nearby, the area is sought where the crouch box
    // would land within 800 units. If that trace starts in solid, its end point says nothing and
    // the origin is used again.
    end[2] -= 800;
    aas_boxtrace_t trace = AAS_TraceBoundingBox(origin, end, PT_CROUCH, -1);
    if (!trace.startsolid) return BotNearbyReachabilityArea(trace.endpos);
    return BotNearbyReachabilityArea(origin);
}

// == the route choice

float BotReachabilityTimeout(const aas_reachability_t *reach) {
    // The mask removes extra bits stored beside the travel type, so a marked link still finds its
    // case. Results are in seconds and get added to AAS_Time(): a jump chosen at 100 expires at
    // 105, an elevator ride at 110.
    switch (reach->traveltype & TT_TYPEMASK) {
    case TT_WALK:
    case TT_CROUCH:
    case TT_BARRIERJUMP:
    case TT_JUMP:
    case TT_WALKOFFLEDGE:
    case TT_SWIM:
    case TT_WATERJUMP:
    case TT_TELEPORT: return 5;
    case TT_LADDER:
    case TT_ROCKETJUMP:
    case TT_HVXJUMP: return 6;
    case TT_GRAPPLEHOOK: return 8;
    case TT_ELEVATOR:
    case TT_JUMPPAD:
    case TT_FUNCBOB: return 10;
    // An unknown type is reported but still gets a finite time, so the caller can always set a
    // deadline.
    default:
        botimport.Print(PL_ERROR, "travel type %d not implemented yet\n", reach->traveltype);
        return 8;
    }
}

// Counts how often the same reachability is chosen again before its window closes. With 6 seconds
// and choices at times 10, 12, 14, 16 and 18, the tries go from 1 to 5 and the window ends at 24.
// BotBestReachabilityToGoal skips a link with more than 4 tries, so this one is out until then.
static void BotRememberAvoidReach(bot_movestate_t *ms, int reachnum, float avoidtime) {
    if (ms->avoidreach == reachnum) {
        if (ms->avoidreachtime > AAS_Time()) ms->avoidreachtries++;
        else ms->avoidreachtries = 1;
        ms->avoidreachtime = AAS_Time() + avoidtime;
    } else if (ms->avoidreachtime < AAS_Time()) {
        // There is a single slot, and a different reachability takes it only once the old window
        // has passed. Until then the new choice goes unrecorded.
        ms->avoidreach = reachnum;
        ms->avoidreachtime = AAS_Time() + avoidtime;
        ms->avoidreachtries = 1;
    }
}

// The squared distance of a point from the segment a..b: to the projection when it lies within
// the segment, else to the end nearer to it on the first axis where it lies beyond both.
static float PointLineSegmentDistanceSquared(const vec3_t point, const vec3_t a, const vec3_t b) {
    vec3_t proj, v;
    AAS_PointOnLineNearest(point, a, b, proj);
    const float *nearest = proj;
    for (int i = 0; i < 3; i++) {
        // For a = (0,0,0), b = (10,0,0) and the point (14,3,0), the projection is (14,0,0), beyond
        // both ends on the first axis. It is 14 from a and 4 from b, so b is used and the result
        // is 16 + 9 = 25.
        if ((proj[i] > a[i] && proj[i] > b[i]) || (proj[i] < a[i] && proj[i] < b[i])) {
            float da = proj[i] - a[i], db = proj[i] - b[i];
            nearest = (da < 0 ? -da : da) < (db < 0 ? -db : db) ? a : b;
            break;
        }
    }
    VectorSubtract(point, nearest, v);
    return VectorLengthSquared(v);
}

// Returns the type of a spot that stands in the way, or AVOID_CLEAR if none does. The route choice
// tests the result as a truth value, so AVOID_CLEAR has to be zero.
static int BotAvoidSpotBlocksReach(const vec3_t origin, const aas_reachability_t *reach,
                                   const bot_avoidspot_t *avoidspots, int numavoidspots) {
    // For jumps, falls, teleports and rides the stretch from start to end is not a straight walk,
    // so its line is not measured against the spots.
    int checkbetween;
    switch (reach->traveltype & TT_TYPEMASK) {
    case TT_JUMP:
    case TT_WALKOFFLEDGE:
    case TT_TELEPORT:
    case TT_ELEVATOR:
    case TT_ROCKETJUMP:
    case TT_HVXJUMP:
    case TT_GRAPPLEHOOK:
    case TT_JUMPPAD:
    case TT_FUNCBOB: checkbetween = 0; break;
    default: checkbetween = 1; break;
    }
    int type = AVOID_CLEAR;
    for (int i = 0; i < numavoidspots; i++) {
        const bot_avoidspot_t *spot = &avoidspots[i];
        float squaredradius = spot->radius * spot->radius;
        float squareddist = PointLineSegmentDistanceSquared(spot->origin, origin, reach->start);
        // Being inside the radius is not enough: the way must also come closer to the spot than
        // the bot is now. With radius 100 and the bot 50 from the spot, a start straight ahead at
        // 20 gives 400 < 10000 and 2500 > 400, a hit. A start at 90 on the same side gives 2500 >
        // 2500, so this test does not fire and the bot can walk out.
        if (squareddist < squaredradius && DistanceSquared(spot->origin, origin) > squareddist) {
            type = spot->type;
        } else if (checkbetween) {
            squareddist = PointLineSegmentDistanceSquared(spot->origin, reach->start, reach->end);
            // The same rule for the second leg, now measured from the start of the reachability.
            if (squareddist < squaredradius && DistanceSquared(spot->origin, reach->start) > squareddist)
                type = spot->type;
        } else if (squareddist < squaredradius && DistanceSquared(spot->origin, reach->start) > squareddist) {
            type = spot->type;
        }
        // AVOID_ALWAYS ends the scan at once. Otherwise the last spot that hits determines the
        // type returned.
        if (type == AVOID_ALWAYS) return type;
    }
    return type;
}

// Picks the link out of areanum with the least total time, its own travel time plus the routing's
// time from its end to the goal, or returns 0 if none qualifies. movetravelflags limits the first
// link and travelflags the rest of the route, which lets the air branch insist on a jump pad
// first.
int BotBestReachabilityToGoal(vec3_t origin, int areanum, int lastgoalareanum, int lastareanum, int avoidreach,
                              float avoidreachtime, int avoidreachtries, const bot_goal_t *goal, int travelflags,
                              int movetravelflags, const bot_avoidspot_t *avoidspots, int numavoidspots,
                              int *resultflags) {
    if (areanum <= 0 || areanum >= aasworld.numareas || !aasworld.initialized || !BotValidGoalArea(goal)) return 0;
    // If the bot or its goal is already in a forbidden area, both masks must admit such areas, or
    // the links leading out or in could all be filtered away.
    if (AAS_AreaForbidden(areanum) || AAS_AreaForbidden(goal->areanum)) {
        travelflags |= TF_DONOTENTER;
        movetravelflags |= TF_DONOTENTER;
    }
    int bestreachnum = 0, besttime = 0;
    const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
    for (int i = 0; i < settings->numreachableareas; i++) {
        int reachnum = settings->firstreachablearea + i;
        if (reachnum <= 0 || reachnum >= aasworld.reachabilitysize) break;
        const aas_reachability_t *reach = &aasworld.reachability[reachnum];
        if (reachnum == avoidreach && avoidreachtime >= AAS_Time() && avoidreachtries > 4) continue;
        // no going back while the goal is the same
        if (lastgoalareanum == goal->areanum && reach->areanum == lastareanum) continue;
        // The link's type flag and the contents flags of its target area must all be allowed. With
        // flags 2 and 8 and a mask of 7, 10 & ~7 leaves 8, and the link is refused.
        if ((AAS_TravelFlagOfType(reach->traveltype) | AAS_AreaContentsFlagsLookup(reach->areanum)) &
            ~movetravelflags)
            continue;
        vec3_t end;
        VectorCopy(reach->end, end);
        int t = AAS_TravelTimeToGoalArea(reach->areanum, end, goal->areanum, travelflags);
        // Zero means no route from there. It has to be dropped before the link's own time is
        // added, or a dead end would look like the quickest way.
        if (!t) continue;
        // Tested after the routing, so the flag is raised only for a link that would have led to
        // the goal. It can be set even when another link is then found and returned.
        if (BotAvoidSpotBlocksReach(origin, reach, avoidspots, numavoidspots)) {
            if (resultflags) *resultflags |= MOVERESULT_BLOCKED_BY_AVOID_SPOT;
            continue;
        }
        t += reach->traveltime;
        // The strict comparison keeps the earlier link when two take equally long.
        if (!bestreachnum || t < besttime) {
            besttime = t;
            bestreachnum = reachnum;
        }
    }
    return bestreachnum;
}

// Whether the reachability followed in the last frame is still the one to follow.
static int BotKeepLastReach(bot_movestate_t *ms, const bot_goal_t *goal, int travelflags, bot_moveresult_t *result) {
    aas_reachability_t reach;
    AAS_CopyReachability(ms->lastreachnum, &reach);
    int type = reach.traveltype & TT_TYPEMASK;
    // The allowed travel types may have changed since the choice, so a link whose type is no
    // longer permitted is given up first.
    if (!(AAS_TravelFlagOfType(reach.traveltype) & travelflags)) return 0;
    if (type == TT_ELEVATOR || type == TT_FUNCBOB) {
        // Each step spent on the bobbing platform moves the deadline to 5 seconds from now, so a
        // long ride does not time out. This relies on BotOnMover having set the flag earlier in
        // the same step.
        if (result->flags & MOVERESULT_ON_FUNC_BOBBING) ms->reachability_time = AAS_Time() + 5;
        // A ride is kept until the bot is in the target area or the time is up; a changed goal
        // does not break it off halfway.
        return !(ms->areanum == reach.areanum || ms->reachability_time < AAS_Time());
    }
    if (type == TT_GRAPPLEHOOK)
        return !(ms->reachability_time < AAS_Time() || (ms->moveflags & MOVEFLAG_GRAPPLE_RESET));
    // Other links hold only while goal and area are unchanged. ms->areanum is this step's area and
    // lastareanum the previous step's, so crossing into a new area forces a new choice.
    return ms->lastgoalareanum == goal->areanum && ms->reachability_time >= AAS_Time() &&
           ms->lastareanum == ms->areanum;
}

// == the step toward a goal

// Standing on a mover: its own reachability (a plat or bobbing platform), the area next to it (a
// door or static bridge), or blocked. 0 when the step ends here.
static int BotOnMover(bot_movestate_t *ms, bot_moveresult_t *result) {
    int ent = BotEntityUnderFeet(ms);
    if (ent < 0) return 1;
    int modelnum = AAS_EntityModelindex(ent);
    // The model number indexes modeltypes, so it is bounded first; a number outside lets the step
    // go on as on plain ground.
    if (modelnum < 0 || modelnum >= MAX_MODELTYPES) return 1;
    int modeltype = modeltypes[modelnum];
    if (modeltype == MODELTYPE_FUNC_PLAT || modeltype == MODELTYPE_FUNC_BOBBING) {
        int plat = modeltype == MODELTYPE_FUNC_PLAT;
        aas_reachability_t reach;
        AAS_CopyReachability(ms->lastreachnum, &reach);
        // For these two types the low 16 bits of facenum hold the mover's model number: 0x00030007
        // gives model 7. If the followed link already belongs to this mover, it and its deadline
        // stay as they are.
        if ((reach.traveltype & TT_TYPEMASK) != (plat ? TT_ELEVATOR : TT_FUNCBOB) || (reach.facenum & 0x0000FFFF) != modelnum) {
            int reachnum = AAS_NextMoverReachability(0, modelnum);
            if (!reachnum) {
                if (botlibglobals.developer)
                    botimport.Print(PL_MESSAGE, plat ? "client %d: on func_plat without reachability\n"
                                                     : "client %d: on func_bobbing without reachability\n",
                                    ms->client);
                result->blocked = 1;
                result->blockentity = ent;
                result->flags |= MOVERESULT_ON_OBSTACLE;
                return 0;
            }
            // The bot got onto this mover while following something else, so it adopts the mover's
            // link with a fresh deadline. BotKeepLastReach then judges that link later in the same
            // step.
            ms->lastreachnum = reachnum;
            AAS_CopyReachability(reachnum, &reach);
            ms->reachability_time = AAS_Time() + BotReachabilityTimeout(&reach);
        }
        result->flags |= plat ? MOVERESULT_ON_FUNC_PLAT : MOVERESULT_ON_FUNC_BOBBING;
        return 1;
    }
    if (modeltype == MODELTYPE_FUNC_DOOR || modeltype == MODELTYPE_FUNC_STATIC) {
        // A door or static model counts as floor when an area with reachabilities is near;
        // otherwise it is reported as an obstacle below, like any other entity.
        ms->areanum = BotNearbyReachabilityArea(ms->origin);
        if (BotAreaHasReach(ms->areanum)) return 1;
    }
    result->blocked = 1;
    result->blockentity = ent;
    result->flags |= MOVERESULT_ON_OBSTACLE;
    return 0;
}

// *known tells the caller whether a routine ran. When it is 0, the zeroed record only serves as a
// return value and the caller does not copy it.
static bot_moveresult_t BotGroundMover(bot_movestate_t *ms, const aas_reachability_t *reach, int *known) {
    *known = 1;
    switch (reach->traveltype & TT_TYPEMASK) {
    case TT_WALK: return BotMoveWalk(ms, reach);
    case TT_CROUCH: return BotMoveCrouch(ms, reach);
    case TT_BARRIERJUMP: return BotMoveBarrierJump(ms, reach);
    case TT_JUMP: return BotMoveJump(ms, reach);
    case TT_LADDER: return BotMoveLadder(ms, reach);
    case TT_WALKOFFLEDGE: return BotMoveWalkOffLedge(ms, reach);
    case TT_SWIM: return BotMoveSwim(ms, reach);
    case TT_WATERJUMP: return BotMoveWaterJump(ms, reach);
    case TT_TELEPORT: return BotMoveTeleport(ms, reach);
    case TT_ELEVATOR: return BotMoveElevator(ms, reach);
    case TT_ROCKETJUMP: return BotMoveRocketJump(ms, reach);
    case TT_HVXJUMP: return BotMoveHvxJump(ms, reach);
    case TT_GRAPPLEHOOK: return BotMoveGrapple(ms, reach);
    case TT_JUMPPAD: return BotMoveJumpPad(ms, reach);
    case TT_FUNCBOB: return BotMoveFuncBob(ms, reach);
    default: break;
    }
    *known = 0;
    bot_moveresult_t none;
    memset(&none, 0, sizeof(none));
    return none;
}

// 0 in *known for a type without an in-air mover; crouch and teleport links move nothing in the air.
static bot_moveresult_t BotAirMover(bot_movestate_t *ms, const aas_reachability_t *reach, int *known) {
    *known = 1;
    switch (reach->traveltype & TT_TYPEMASK) {
    // Walking, ladder, swimming and grapple links use the same routine as on the ground; the
    // others have a separate one for the airborne part.
    case TT_WALK: return BotMoveWalk(ms, reach);
    case TT_BARRIERJUMP: return BotMoveBarrierJumpAirborne(ms, reach);
    case TT_JUMP: return BotMoveJumpAirborne(ms, reach);
    case TT_LADDER: return BotMoveLadder(ms, reach);
    case TT_WALKOFFLEDGE: return BotMoveWalkOffLedgeAirborne(ms, reach);
    case TT_SWIM: return BotMoveSwim(ms, reach);
    case TT_WATERJUMP: return BotMoveWaterJumpAirborne(ms, reach);
    case TT_ELEVATOR: return BotMoveElevatorAirborne(ms, reach);
    case TT_ROCKETJUMP:
    case TT_HVXJUMP: return BotMoveWeaponJumpAirborne(ms, reach);
    case TT_GRAPPLEHOOK: return BotMoveGrapple(ms, reach);
    case TT_JUMPPAD: return BotMoveJumpPadAirborne(ms, reach);
    case TT_FUNCBOB: return BotMoveFuncBobAirborne(ms, reach);
    // *known stays 1 here, so the caller prints no error and takes over the empty record.
    case TT_CROUCH:
    case TT_TELEPORT: break;
    default: *known = 0; break;
    }
    bot_moveresult_t none;
    memset(&none, 0, sizeof(none));
    return none;
}

// On the ground, swimming or against a ladder: follow or choose a reachability and run its mover.
// 0 when the step ends here (the bot in no area, or in the goal area).
static int BotMoveOnGround(bot_movestate_t *ms, bot_moveresult_t *result, const bot_goal_t *goal, int travelflags) {
    ms->areanum = BotNearbyReachabilityArea(ms->origin);
    if (!ms->areanum) {
        result->failure = 1;
        result->blocked = 1;
        result->blockentity = 0;
        result->type = RESULTTYPE_IN_SOLID_AREA;
        return 0;
    }
    // Inside the goal area no reachability is needed, and the remembered route is left untouched.
    if (ms->areanum == goal->areanum) {
        *result = BotMoveWithinGoalArea(ms, goal);
        return 0;
    }
    int reachnum = ms->lastreachnum;
    if (reachnum && !BotKeepLastReach(ms, goal, travelflags, result)) reachnum = 0;
    int resultflags = 0;
    if (!reachnum) {
        // lastareanum still holds the previous step's area here. After moving from area 5 to 7 it
        // is 5, which lets the choice refuse a link straight back, so it may be updated only after
        // this call.
        reachnum = BotBestReachabilityToGoal(ms->origin, ms->areanum, ms->lastgoalareanum, ms->lastareanum,
                                             ms->avoidreach, ms->avoidreachtime, ms->avoidreachtries, goal, travelflags,
                                             travelflags, ms->avoidspots, ms->numavoidspots, &resultflags);
        // These values belong to the link being replaced, so they are reset with every new choice,
        // even one that finds nothing.
        ms->reachareanum = ms->areanum;
        ms->moveflags &= ~MOVEFLAG_GRAPPLE_RESET;
        ms->jumpreach = 0;
        if (reachnum) {
            aas_reachability_t reach;
            AAS_CopyReachability(reachnum, &reach);
            ms->reachability_time = AAS_Time() + BotReachabilityTimeout(&reach);
            BotRememberAvoidReach(ms, reachnum, 6);
        }
    }
    // Storing 0 after a failed choice makes the next step search again.
    ms->lastreachnum = reachnum;
    ms->lastgoalareanum = goal->areanum;
    ms->lastareanum = ms->areanum;
    if (!reachnum) {
        result->failure = 1;
        result->flags |= resultflags;
        return 1;
    }
    aas_reachability_t reach;
    AAS_CopyReachability(reachnum, &reach);
    // what the mover's record does not know: the mover stood on, noted before it ran
    int standing = result->flags & (MOVERESULT_ON_FUNC_PLAT | MOVERESULT_ON_FUNC_BOBBING);
    int known;
    bot_moveresult_t moved = BotGroundMover(ms, &reach, &known);
    // Leaves before the record is copied, so the result keeps what it held before the call.
    if (!known) {
        botimport.Print(PL_FATAL, "travel type %d not implemented yet\n", reach.traveltype & TT_TYPEMASK);
        return 1;
    }
    *result = moved;
    result->traveltype = reach.traveltype;
    // Copying the record replaced the flags, so the avoid-spot and mover flags are added back
    // here.
    result->flags |= resultflags | standing;
    return 1;
}

// In the air: after a jump pad, the reachability from the pad's area; then the in-air mover.
static void BotMoveInAir(bot_movestate_t *ms, bot_moveresult_t *result, const bot_goal_t *goal, int travelflags) {
    int areas[16];
    vec3_t points[16], end;
    // Looks back along the flight by two think times. At 600 units a second upward and a think
    // time of 0.1, the end lies 120 units below the bot, which is how a pad just left is found.
    VectorMA(ms->origin, -2 * ms->thinktime, ms->velocity, end);
    int numareas = AAS_TraceAreas(ms->origin, end, areas, points, 16);
    int foundjumppad = 0;
    // Runs from the far end of the trace, so the area passed earliest is tried first.
    for (int i = numareas - 1; i >= 0; i--) {
        if (areas[i] <= 0 || areas[i] >= aasworld.numareas || !AAS_AreaHasJumpPad(areas[i])) continue;
        foundjumppad = 1;
        int reachnum = BotBestReachabilityToGoal(end, areas[i], ms->lastgoalareanum, ms->lastareanum, ms->avoidreach,
                                                 ms->avoidreachtime, ms->avoidreachtries, goal, travelflags, TF_JUMPPAD,
                                                 ms->avoidspots, ms->numavoidspots, nullptr);
        // If no pad link is chosen towards the goal, the area's first jump pad link is taken,
        // without regard to goal or avoid spots, because the bot is already in flight.
        if (!reachnum) {
            const aas_areasettings_t *settings = &aasworld.areasettings[areas[i]];
            for (int k = 0; k < settings->numreachableareas && !reachnum; k++) {
                int r = settings->firstreachablearea + k;
                if (r > 0 && r < aasworld.reachabilitysize &&
                    (aasworld.reachability[r].traveltype & TT_TYPEMASK) == TT_JUMPPAD)
                    reachnum = r;
            }
        }
        if (reachnum) {
            ms->lastreachnum = reachnum;
            ms->lastareanum = areas[i];
            break;
        }
    }
    if (foundjumppad && !ms->lastreachnum && botlibglobals.developer)
        botimport.Print(PL_MESSAGE, "client %d didn't find jumppad reachability\n", ms->client);
    // Without a pad, the link followed on the ground still counts, so a jump begun there is
    // continued by its airborne routine. With no link at all the bot is not steered in this step.
    if (!ms->lastreachnum) return;
    aas_reachability_t reach;
    AAS_CopyReachability(ms->lastreachnum, &reach);
    int known;
    bot_moveresult_t moved = BotAirMover(ms, &reach, &known);
    if (!known) {
        botimport.Print(PL_FATAL, "(last) travel type %d not implemented yet\n", reach.traveltype & TT_TYPEMASK);
        return;
    }
    *result = moved;
    result->traveltype = reach.traveltype;
}

// The record is cleared before the handle is looked up, so a caller with a bad handle still reads
// defined values.
void BotMoveToGoal(bot_moveresult_t *result, int movestate, bot_goal_t *goal, int travelflags) {
    if (!result) return;
    result->failure = 0;
    result->type = 0;
    result->blocked = 0;
    result->blockentity = 0;
    result->traveltype = 0;
    result->flags = 0;
    bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
    if (!ms) return;
    // Comes before the goal test, so the grapple is also handled in steps that have no usable
    // goal.
    BotReleaseGrapple(ms);
    // a goal area the routing cannot index is no goal
    if (!goal || !BotValidGoalArea(goal)) {
        result->failure = 1;
        return;
    }
    ms->moveflags &= ~(MOVEFLAG_SWIMMING | MOVEFLAG_AGAINST_LADDER);
    if (AAS_StandsOnGround(ms->origin, ms->presencetype, ms->entitynum)) ms->moveflags |= MOVEFLAG_ON_GROUND;
    // Must run before the ground branch, which reads the mover flags set here and may keep the
    // link adopted here. On 0 the step ends with the obstacle already reported.
    if ((ms->moveflags & MOVEFLAG_ON_GROUND) && !BotOnMover(ms, result)) return;
    if (AAS_Swimming(ms->origin)) ms->moveflags |= MOVEFLAG_SWIMMING;
    if (AAS_TouchingLadder(ms->origin)) ms->moveflags |= MOVEFLAG_AGAINST_LADDER;
    if (ms->moveflags & (MOVEFLAG_ON_GROUND | MOVEFLAG_SWIMMING | MOVEFLAG_AGAINST_LADDER)) {
        if (!BotMoveOnGround(ms, result, goal, travelflags)) return;
    } else {
        BotMoveInAir(ms, result, goal, travelflags);
    }
    // Being blocked uses up the deadline faster. With a think time of 0.1 each blocked step costs
    // an extra second, so a 5 second link lapses after about five steps instead of fifty and a new
    // choice follows.
    if (result->blocked) ms->reachability_time -= 10 * ms->thinktime;
    VectorCopy(ms->origin, ms->lastorigin);
}

// == set-up and shutdown

int BotSetupMoveAI(void) {
    BotSetBrushModelTypes();
    // BotMoveVar looks these up by name, so a variable the movement code starts to read belongs in
    // the table as well.
    for (auto &var : botmovevars) LibVarCreate(var[0], var[1]);
    return BLR_OK;
}

// Nulling each slot makes old handles invalid and leaves the whole table free for a later set-up.
void BotShutdownMoveAI(void) {
    for (int i = 1; i <= MAX_MOVESTATES; i++) {
        BotFreeMemory(botmovestates[i]);
        botmovestates[i] = nullptr;
    }
}
