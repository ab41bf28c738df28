// Reachabilities that need equipment: pulling oneself up to a wall or ceiling with the grapple
// hook, and rocket-jumping up onto a floor that holds an item worth it. Both start from the floor
// under the source area's centre.
#include "botlib/be_aas_reach.h"
#include "botlib/l_log.h"

#include <math.h>
#include <stdlib.h>

// Both searches take a launch point from Weapon_LaunchPoint and then try the faces of area2 one
// after another, with the cheap geometric tests before the traces and the movement prediction. The
// grapple search can add a link for several faces, each to the area where a player letting go of
// the hook would land, and returns 0 throughout. The rocket-jump search ends at the first face
// whose predicted flight succeeds and returns whether that link was stored.
#define WEAPON_FLOOR_DEPTH 1000
#define WEAPON_MIN_RISE 64
#define GRAPPLE_MAX_HORIZONTAL 2000
#define GRAPPLE_MIN_ELEVATION 0.2679492f  // tan(15 degrees)
#define GRAPPLE_HOOK_DEPTH 500
#define GRAPPLE_HOOK_REACH 32
#define GRAPPLE_BODY_SLACK 24
#define GRAPPLE_MAX_CROSSED 20
#define ROCKETJUMP_MAX_SPEED 300
#define ROCKETJUMP_FRAMES 30

// The floor under the area's centre; 0 when the way down starts in solid.
static int Weapon_LaunchPoint(int areanum, vec3_t launch) {
    // A centre in solid is only logged; what fails the call is a trace that starts in solid. When
    // no floor lies within 1000 units, the end of the trace serves as the launch point.
    vec3_t start, end;
    VectorCopy(aasworld.areas[areanum].center, start);
    if (!AAS_PointAreaNum(start))
        BotLogPrint("area %d center %f %f %f in solid?\r\n", areanum, start[0], start[1], start[2]);
    VectorCopy(start, end);
    end[2] -= WEAPON_FLOOR_DEPTH;
    aas_boxtrace_t trace = AAS_TraceBoundingBox(start, end, PT_CROUCH, -1);
    if (trace.startsolid) return 0;
    VectorCopy(trace.endpos, launch);
    return 1;
}

int AAS_FindGrappleReach(int area1, int area2) {
    if (!AAS_AreaOnGround(area1) || AAS_AreaCrouchOnly(area1) || AAS_AreaInLiquid(area1)) return 0;
    const aas_area_t *a2 = &aasworld.areas[area2];
    if (a2->maxs[2] < aasworld.areas[area1].mins[2]) return 0;
    vec3_t launch;
    if (!Weapon_LaunchPoint(area1, launch)) return 0;
    for (int i = 0; i < a2->numfaces; i++) {
        int facenum = aasworld.faceindex[a2->firstface + i];
        const aas_face_t *face = AAS_Face(facenum);
        if (!facenum || !(face->faceflags & FF_SOLID)) continue;
        const float *normal = AAS_FacePlane(face)->normal;
        vec3_t corner, mid, d;
        if (face->numedges <= 0) continue;
        // One corner is enough for the facing test, because every point of the face's plane gives
        // the same dot product with the normal.
        VectorCopy(AAS_VertexOf(aasworld.edges[abs(aasworld.edgeindex[face->firstedge])].v[0]), corner);
        VectorSubtract(corner, launch, d);
        if (DotProduct(normal, d) > 0) continue;  // looks away from the launch point
        AAS_FaceMidpoint(facenum, mid);
        // Faces whose normal points upward are floors and are left to other searches; walls and
        // ceilings remain.
        if (mid[2] < launch[2] + WEAPON_MIN_RISE || normal[2] > 0) continue;
        VectorSubtract(mid, launch, d);
        float height = d[2];
        d[2] = 0;
        float horizontal = VectorLength(d);
        // The zero test also guards the division. At 400 units away the face must be at least 107
        // higher; closer than about 239 units the fixed rise of 64 is the stricter rule.
        if (horizontal == 0 || horizontal > GRAPPLE_MAX_HORIZONTAL || height / horizontal < GRAPPLE_MIN_ELEVATION)
            continue;
        // the hook must bite the wall behind the face
        vec3_t hookend, zero = {0, 0, 0};
        // The trace runs 500 units into the wall from the face's middle, and a solid must be met
        // within 32. A fraction of 0.05 is 25 units deep and passes, 0.07 is 35 and fails.
        VectorMA(mid, -GRAPPLE_HOOK_DEPTH, normal, hookend);
        bot_trace_t hook;
        AAS_WorldTrace(&hook, mid, zero, zero, hookend, 0, CONTENTS_SOLID);
        if ((hook.surfaceflags & SURF_SKY) || hook.fraction * GRAPPLE_HOOK_DEPTH > GRAPPLE_HOOK_REACH) continue;
        vec3_t hookpoint, dir, start;
        VectorCopy(hook.endpos, hookpoint);
        VectorSubtract(mid, launch, dir);
        VectorNormalize(dir);
        VectorMA(launch, 4, dir, start);
        // A standing player is pulled along the same line, starting 4 units out from the launch
        // point. Stopping more than 24 units from the face's middle means something blocks the
        // way.
        aas_boxtrace_t body = AAS_TraceBoundingBox(start, hookpoint, PT_NORMAL, -1);
        if (Distance(body.endpos, mid) > GRAPPLE_BODY_SLACK) continue;
        vec3_t fallend;
        VectorCopy(body.endpos, fallend);
        fallend[2] -= AAS_SafeFallHeight();
        aas_boxtrace_t fall = AAS_TraceBoundingBox(body.endpos, fallend, PT_NORMAL, -1);
        if (fall.fraction >= 1) continue;  // let go there and the fall is too deep
        // The link goes to the area under the hanging player, which may differ from area2, so that
        // area gets its own hazard, ground and duplicate tests.
        int reacharea = AAS_PointAreaNum(fall.endpos);
        if (AAS_AreaFlagged(reacharea, AC_LAVA | AC_SLIME) || reacharea == area1 ||
            AAS_ReachLinkExists(area1, reacharea) || !AAS_AreaOnGround(reacharea))
            continue;
        int areas[GRAPPLE_MAX_CROSSED];
        int numareas = AAS_TraceAreas(launch, hookpoint, areas, nullptr, GRAPPLE_MAX_CROSSED);
        // A full list may have been cut short and could hide a cluster portal, so it is refused
        // like a path that crosses one.
        if (numareas >= GRAPPLE_MAX_CROSSED) continue;
        int portal = 0;
        for (int j = 0; j < numareas; j++) portal |= AAS_AreaIsClusterPortal(areas[j]);
        if (portal) continue;
        // A quarter of the rope length is added: 400 units cost 100.
        float time = aassettings.rs_startgrapple + Distance(hookpoint, launch) * 0.25f;
        if (!AAS_NewReachLink(area1, reacharea, facenum, 0, launch, hookpoint, TT_GRAPPLEHOOK, time)) return 0;
    }
    return 0;
}

// Area2 must carry the weapon-jump flag. The link ends at the middle of the ground face, not at
// the predicted landing point.
int AAS_FindWeaponJumpReach(int area1, int area2) {
    if (!AAS_AreaOnGround(area1) || AAS_AreaInLiquid(area1)) return 0;
    if (!AAS_AreaOnGround(area2) || !(aasworld.areasettings[area2].areaflags & AF_WEAPONJUMP)) return 0;
    const aas_area_t *a2 = &aasworld.areas[area2];
    if (a2->maxs[2] < aasworld.areas[area1].mins[2]) return 0;
    vec3_t launch;
    if (!Weapon_LaunchPoint(area1, launch)) return 0;
    for (int i = 0; i < a2->numfaces; i++) {
        int facenum = abs(aasworld.faceindex[a2->firstface + i]);
        if (!facenum || !(aasworld.faces[facenum].faceflags & FF_GROUND)) continue;
        vec3_t mid;
        AAS_FaceMidpoint(facenum, mid);
        if (mid[2] < launch[2] + WEAPON_MIN_RISE) continue;
        // The rocket fixes the upward speed; the horizontal speed needed to meet the face's middle
        // follows from it and must stay below 300.
        float up = AAS_RocketJumpUpVelocity(launch), speed;
        if (!AAS_JumpHorizontalSpeed(up, launch, mid, &speed) || !(speed < ROCKETJUMP_MAX_SPEED)) continue;
        // The flight starts with upward velocity alone. The horizontal part is given as a movement
        // command for all 30 frames, unlike the jump search, which puts it into the starting
        // velocity.
        vec3_t dir, cmdmove, velocity = {0, 0, up};
        VectorSubtract(mid, launch, dir);
        dir[2] = 0;
        VectorNormalize(dir);
        VectorScale(dir, speed, cmdmove);
        aas_clientmove_t move;
        AAS_PredictClientMovement(&move, -1, launch, PT_NORMAL, 1, velocity, cmdmove, ROCKETJUMP_FRAMES,
                                  ROCKETJUMP_FRAMES, 0.1f,
                                  STOPEVENT_HIT_GROUND | STOPEVENT_ENTER_WATER | STOPEVENT_ENTER_SLIME |
                                      STOPEVENT_ENTER_LAVA | STOPEVENT_HIT_GROUND_DAMAGE | STOPEVENT_TOUCH_JUMPPAD |
                                      STOPEVENT_HIT_GROUND_AREA,
                                  area2, 0);
        if (move.frames >= ROCKETJUMP_FRAMES) continue;
        if (move.stopevent & (STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA | STOPEVENT_HIT_GROUND_DAMAGE)) continue;
        // Touching ground is not enough: the flight must end on area2's ground or on a jump pad.
        // Slime, lava and landing damage have already been refused.
        if (!(move.stopevent & (STOPEVENT_HIT_GROUND_AREA | STOPEVENT_TOUCH_JUMPPAD))) continue;
        return AAS_NewReachLink(area1, area2, 0, 0, launch, mid, TT_ROCKETJUMP, aassettings.rs_rocketjump) != nullptr;
    }
    return 0;
}
