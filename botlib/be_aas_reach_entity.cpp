// Reachabilities that map entities make: teleporter triggers, func_plat elevators, func_bobbing
// platforms and trigger_push jump pads, found from the map's entities at the end of the
// computation. Every number an entity gives (models, targets, origins) comes from the map.
#include "botlib/be_aas_reach.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// Walks the map's entities once per kind and links the areas where a mechanism is boarded to the
// areas where it lets off. Each builder reads the entity's keys, places its model's bounds in the
// world, finds the areas with point tests, box links or edge distances, and adds links through
// AAS_NewReachLink. When that returns null the heap is used up and the builder stops, after giving
// back any area chain or temporary list it holds. Movers and jump pads reuse a link's face and
// edge numbers for model, position or speed.
#define MAX_EPAIRKEY 128
// At 0.1 seconds a frame this follows a flight for 3 seconds.
#define ENT_PREDICT_FRAMES 30
// Keeps a pad whose flight comes down on itself again and again from looping without end.
#define JUMPPAD_MAX_RELAUNCHES 20
#define PLATFORM_MAX_EDGEDIST 192

static int Ent_IsClass(int ent, const char *classname) {
    char value[MAX_EPAIRKEY];
    return AAS_ValueForBSPEpairKey(ent, "classname", value, sizeof(value)) && !strcmp(value, classname);
}

// The first entity whose key has the value, 0 for none.
static int Ent_FindByKey(const char *key, const char *value, const char *classname) {
    char text[MAX_EPAIRKEY];
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        // A null classname accepts an entity of any class.
        if (classname && !Ent_IsClass(ent, classname)) continue;
        if (AAS_ValueForBSPEpairKey(ent, key, text, sizeof(text)) && !strcmp(text, value)) return ent;
    }
    return 0;
}

// "*N": the inline model number from the second character on; none or empty gives 0.
static int Ent_ModelNum(const char *model) { return model[0] ? atoi(model + 1) : 0; }

// The areas a presence box of the bounds touches, with the jump pad areas among them.
static int Ent_LinkedHas(const aas_arealink_t *areas, int contents) {
    // An empty chain gives 0, so a box outside all areas counts as having none of the contents.
    for (const aas_arealink_t *link = areas; link; link = link->next_area)
        if (AAS_AreaFlagged(link->areanum, contents)) return 1;
    return 0;
}

// Tells whether a flight ended on the pad it started from: the area must be one the trigger
// touches and a jump pad area as well.
static int Ent_LinkedJumpPadArea(const aas_arealink_t *areas, int areanum) {
    for (const aas_arealink_t *link = areas; link; link = link->next_area)
        if (link->areanum == areanum && AAS_AreaHasJumpPad(areanum)) return 1;
    return 0;
}

// == teleporters

void AAS_FindTeleportReach(void) {
    char model[MAX_EPAIRKEY], target[MAX_EPAIRKEY];
    vec3_t angles = {0, 0, 0}, mins, maxs, origin, destorigin, zero = {0, 0, 0};
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        // A trigger_multiple is a teleporter only if it aims at a target_teleporter, which is
        // tested further down.
        int multiple = Ent_IsClass(ent, "trigger_multiple");
        if (!multiple && !Ent_IsClass(ent, "trigger_teleport")) continue;
        const char *classname = multiple ? "trigger_multiple" : "trigger_teleport";
        AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model));
        botimport.Print(PL_MESSAGE, "%s model = \"%s\"\n", classname, model);
        VectorClear(origin);
        // The bounds come out relative to origin, so both are added up below to get the trigger's
        // place in the world.
        AAS_ModelBounds(Ent_ModelNum(model), angles, mins, maxs, origin);
        if (!AAS_ValueForBSPEpairKey(ent, "target", target, sizeof(target))) {
            botimport.Print(PL_ERROR, "%s at %1.0f %1.0f %1.0f without target\n", classname, origin[0], origin[1],
                            origin[2]);
            continue;
        }
        if (multiple) {
            int relay = Ent_FindByKey("targetname", target, "target_teleporter");
            // Passed over without a message, since a trigger_multiple may fire things that have
            // nothing to do with teleporting.
            if (!relay) continue;
            // Reads over target: from here on it names the relay's destination, so both kinds of
            // trigger share the rest of the code.
            if (!AAS_ValueForBSPEpairKey(relay, "target", target, sizeof(target))) {
                botimport.Print(PL_ERROR, "target_teleporter without target\n");
                continue;
            }
        }
        int dest = Ent_FindByKey("targetname", target, nullptr);
        if (!dest) {
            botimport.Print(PL_ERROR, "teleporter without misc_teleporter_dest (%s)\n", target);
            continue;
        }
        if (!AAS_VectorForBSPEpairKey(dest, "origin", destorigin)) {
            botimport.Print(PL_ERROR, "teleporter destination (%s) without origin\n", target);
            continue;
        }
        int destarea = AAS_PointAreaNum(destorigin);
        // A destination inside another teleporter or pad is kept as it is, since the traveller is
        // carried on from there. Elsewhere the arrival is played through to find where he comes to
        // rest.
        if (!AAS_AreaFlagged(destarea, AC_TELEPORTER | AC_JUMPPAD)) {
            vec3_t end, velocity = {0, 0, 0};
            VectorCopy(destorigin, end);
            end[2] -= 64;
            // Only startsolid is used, to learn whether a crouching box fits at the destination;
            // how far down the trace gets does not matter.
            aas_boxtrace_t trace = AAS_TraceBoundingBox(destorigin, end, PT_CROUCH, -1);
            if (trace.startsolid) {
                botimport.Print(PL_ERROR, "teleporter destination (%s) in solid\n", target);
                continue;
            }
            float angle;
            AAS_FloatForBSPEpairKey(dest, "angle", &angle);
            if (angle) {
                vec3_t destangles = {0, angle, 0};
                // The traveller leaves at a speed of 400 along the destination's yaw: an angle of
                // 90 gives a velocity of (0, 400, 0).
                AngleVectors(destangles, velocity, nullptr, nullptr);
                VectorScale(velocity, 400, velocity);
            }
            aas_clientmove_t move;
            AAS_PredictClientMovement(&move, -1, destorigin, PT_NORMAL, 0, velocity, zero, 0, ENT_PREDICT_FRAMES, 0.1f,
                                      STOPEVENT_HIT_GROUND | STOPEVENT_ENTER_WATER | STOPEVENT_ENTER_SLIME |
                                          STOPEVENT_ENTER_LAVA | STOPEVENT_HIT_GROUND_DAMAGE | STOPEVENT_TOUCH_JUMPPAD |
                                          STOPEVENT_TOUCH_TELEPORTER,
                                      0, 0);
            // The landing area, not the area of the destination entity, is what the links lead to.
            // It can be 0, and then no link is made.
            destarea = AAS_PointAreaNum(move.endpos);
            // Only a warning: the link is still made.
            if (move.stopevent & (STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA))
                botimport.Print(PL_WARNING, "teleported into slime or lava at dest %s\n", target);
            VectorCopy(move.endpos, destorigin);
        }
        vec3_t absmins, absmaxs, mid;
        VectorAdd(origin, mins, absmins);
        VectorAdd(origin, maxs, absmaxs);
        VectorAdd(absmins, absmaxs, mid);
        VectorScale(mid, 0.5f, mid);
        aas_arealink_t *areas = AAS_LinkEntityPresenceBox(absmins, absmaxs, -1, PT_CROUCH);
        if (!areas) botimport.Print(PL_MESSAGE, "trigger_multiple not in any area\n");
        int traveltype = TT_TELEPORT | AAS_TeamTravelBits(ent);
        for (aas_arealink_t *link = areas; link && destarea; link = link->next_area) {  // no link into solid
            // The box can also touch neighbouring areas from which the trigger is not entered;
            // those get no link.
            if (!AAS_AreaHasTeleporter(link->areanum)) continue;
            // Each link starts at the middle of the trigger, whichever area it leaves from, and
            // ends where the arrival came to rest.
            if (!AAS_NewReachLink(link->areanum, destarea, 0, 0, mid, destorigin, traveltype, aassettings.rs_teleport)) {
                AAS_UnlinkEntityAreas(areas);
                return;
            }
        }
        AAS_UnlinkEntityAreas(areas);
    }
}

// == elevators

// The eight points around the box at its middle and corners, as (x, y).
static void Ent_SidePoints(const vec3_t mins, const vec3_t maxs, const vec3_t mids, float points[8][2]) {
    // Middles of the sides first, then the corners. The values are relative to the model, and the
    // caller adds the origin.
    const float p[8][2] = {{mins[0], mids[1]}, {mids[0], maxs[1]}, {maxs[0], mids[1]}, {mids[0], mins[1]},
                           {mins[0], maxs[1]}, {maxs[0], maxs[1]}, {maxs[0], mins[1]}, {mins[0], mins[1]}};
    memcpy(points, p, sizeof(p));
}

void AAS_FindElevatorReach(void) {
    char model[MAX_EPAIRKEY];
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!Ent_IsClass(ent, "func_plat")) continue;
        if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model))) {
            botimport.Print(PL_ERROR, "func_plat without model\n");
            continue;
        }
        int modelnum = Ent_ModelNum(model);
        // Model 0 is the world itself, so a plat needs a number of at least 1.
        if (modelnum <= 0) {
            botimport.Print(PL_ERROR, "func_plat with invalid model number\n");
            continue;
        }
        vec3_t angles = {0, 0, 0}, mins, maxs, origin, keyorigin;
        AAS_ModelBounds(modelnum, angles, mins, maxs, origin);
        // The key, when the entity has one, wins over the origin stored with the model.
        if (AAS_VectorForBSPEpairKey(ent, "origin", keyorigin)) VectorCopy(keyorigin, origin);
        vec3_t top, bottom;
        VectorCopy(origin, top);
        VectorCopy(origin, bottom);
        float lip, height, speed;
        AAS_FloatForBSPEpairKey(ent, "lip", &lip);
        // For the three keys 0 counts as not set. A plat 128 tall with the default lip of 8 then
        // travels 120.
        if (!lip) lip = 8;
        AAS_FloatForBSPEpairKey(ent, "height", &height);
        if (!height) height = (maxs[2] - mins[2]) - lip;
        AAS_FloatForBSPEpairKey(ent, "speed", &speed);
        if (!speed) speed = 200;
        // The model is taken to stand in its raised position, so the lowered one is found by
        // subtracting the travel.
        bottom[2] -= height;
        vec3_t mids, platbottom, plattop;
        VectorAdd(mins, maxs, mids);
        VectorMA(bottom, 0.5f, mids, platbottom);
        // Two above the platform's surface when lowered: with the surface at 128 and a travel of
        // 120 this gives 10, and plattop below gets 130. The VectorMA calls are needed for x and y
        // only, as both heights are overwritten.
        platbottom[2] = maxs[2] - (top[2] - bottom[2]) + 2;
        VectorMA(bottom, 0.5f, mids, plattop);
        plattop[2] = maxs[2] + 2;
        // One unit wider on each side, so that the points around it lie just off the platform.
        for (int i = 0; i < 3; i++) {
            mins[i] -= 1;
            maxs[i] += 1;
        }
        // Until here mids held the sum of the corners, which the VectorMA calls halved; from here
        // on it is the middle.
        VectorAdd(mins, maxs, mids);
        VectorScale(mids, 0.5f, mids);
        float sides[8][2];
        Ent_SidePoints(mins, maxs, mids, sides);
        int traveltype = TT_ELEVATOR | AAS_TeamTravelBits(ent);
        int edgenum = AAS_ReachInt(height);
        // Travel times count hundredths of a second: 120 units at a speed of 200 take 0.6 seconds
        // and add 60 to the start time.
        float time = aassettings.rs_startelevator + height * 100 / speed;
        // Nine places to board from: eight around the lowered platform and, as number 8, its
        // middle.
        for (int i = 0; i < 9; i++) {
            vec3_t bottompoint;
            int area1 = 0;
            if (i < 8) {
                VectorSet(bottompoint, origin[0] + sides[i][0], origin[1] + sides[i][1], platbottom[2] + 16);
                int k;
                // Climbs in steps of 4 from 16 to 76 above the lowered surface until it meets an
                // area to stand or swim in, so that floors a little higher than the platform are
                // found. Reaching 16 tries means there is none.
                for (k = 0; k < 16; k++) {
                    area1 = AAS_PointAreaNum(bottompoint);
                    if (area1 && (AAS_AreaOnGround(area1) || AAS_AreaInLiquid(area1))) break;
                    bottompoint[2] += 4;
                }
                if (k >= 16) continue;
            } else {
                vec3_t point;
                VectorCopy(plattop, point);
                point[2] += 24;
                // For the middle the area is looked up over the raised platform, while the link's
                // start point is set over the lowered one.
                area1 = AAS_PointAreaNum(point);
                if (!area1) continue;
                VectorCopy(platbottom, bottompoint);
                bottompoint[2] += 24;
            }
            // rings further out each time; the box grows for the later source points too
            int linked = 0;
            // For the first source the rings lie 5, 9 and 13 outside the model's bounds. Widening
            // stops after the ring that gave a link, so the exits nearest to the platform are
            // used.
            for (int n = 0; n < 3 && !linked; n++) {
                for (int a = 0; a < 3; a++) {
                    mins[a] -= 4;
                    maxs[a] += 4;
                }
                Ent_SidePoints(mins, maxs, mids, sides);
                for (int j = 0; j < 8; j++) {
                    vec3_t toppoint;
                    VectorSet(toppoint, origin[0] + sides[j][0], origin[1] + sides[j][1], plattop[2] + 16);
                    int area2 = 0, k;
                    for (k = 0; k < 16; k++) {
                        area2 = AAS_PointAreaNum(toppoint);
                        if (area2 && (AAS_AreaOnGround(area2) || AAS_AreaInLiquid(area2))) {
                            vec3_t start, end;
                            VectorCopy(plattop, start);
                            start[2] += 32;
                            VectorCopy(toppoint, end);
                            end[2] += 1;
                            // The way from above the raised platform to the candidate has to be
                            // free for a crouching box; if it is blocked, the search goes on 4
                            // higher.
                            if (AAS_TraceBoundingBox(start, end, PT_CROUCH, -1).fraction >= 1) break;
                        }
                        toppoint[2] += 4;
                    }
                    // A spot in liquid ends the climb above, but only an area with ground is
                    // accepted as an exit. The last test keeps several points in one area from
                    // giving several links.
                    if (k >= 16 || area2 == area1 || !AAS_AreaOnGround(area2) || AAS_ReachLinkExists(area1, area2))
                        continue;
                    vec3_t dir, start;
                    VectorSubtract(bottompoint, platbottom, dir);
                    VectorNormalize(dir);
                    // The waiting place lies up to 24 further out from the platform's middle than
                    // the point that was tested. For source 8 the direction is straight up, so x
                    // and y stay in the middle.
                    VectorSet(start, bottompoint[0] + 24 * dir[0], bottompoint[1] + 24 * dir[1], bottompoint[2]);
                    int inside = 1;
                    for (int a = 0; a < 3; a++)
                        if (start[a] < origin[a] + mins[a] || start[a] > origin[a] + maxs[a]) inside = 0;
                    // A waiting place within the widened box would be in the space the platform
                    // itself takes up.
                    if (inside) continue;
                    // Nothing needs to be given back here, so running out of links can simply
                    // return.
                    if (!AAS_NewReachLink(area1, area2, modelnum, edgenum, start, toppoint, traveltype, time)) return;
                    linked = 1;
                }
            }
        }
    }
}

// == func_bobbing

// Links from the areas whose floor edges come near the outline, to the outline (or from it when
// not towards): a temporary list, handed back by the caller.
static aas_reachlink_t *AAS_FindPlatformEdgeLinks(vec3_t *points, int numpoints, const aas_plane_t *plane,
                                                  int towards) {
    aas_reachlink_t *list = nullptr;
    // A generous limit on the horizontal gap; gaps over 32 must pass the speed test below as well.
    float maxdist = 2 * AAS_JumpReachDistance(aassettings.phys_jumpvel);
    for (int areanum = 1; areanum < aasworld.numareas; areanum++) {
        const aas_area_t *area = &aasworld.areas[areanum];
        float bestdist = 999999;
        int bestface = 0;
        // These hold the spots that belong to bestdist and are passed in again on each call, so
        // they must outlive the loops over faces and edges. They start afresh for each area.
        vec3_t beststart1 = {}, beststart2 = {}, bestend1 = {}, bestend2 = {};
        for (int i = 0; i < area->numfaces; i++) {
            int facenum = abs(aasworld.faceindex[area->firstface + i]);
            const aas_face_t *face = &aasworld.faces[facenum];
            if (!facenum || !(face->faceflags & FF_GROUND)) continue;
            for (int k = 0; k < face->numedges; k++) {
                const aas_edge_t *edge = &aasworld.edges[abs(aasworld.edgeindex[face->firstedge + k])];
                vec3_t v1, v2;
                VectorCopy(AAS_VertexOf(edge->v[0]), v1);
                VectorCopy(AAS_VertexOf(edge->v[1]), v2);
                for (int l = 0; l < numpoints; l++) {
                    // The modulo closes the outline: with four points the last edge runs from
                    // point 3 to point 0.
                    float dist = AAS_NearestEdgePoints(v1, v2, points[l], points[(l + 1) % numpoints],
                                                       AAS_FacePlane(face), plane, beststart1, bestend1, beststart2,
                                                       bestend2, bestdist);
                    if (dist < bestdist) {
                        bestface = facenum;
                        bestdist = dist;
                    }
                }
            }
        }
        if (!bestface || bestdist > PLATFORM_MAX_EDGEDIST) continue;
        vec3_t start, end, dir;
        // The nearest spots come as two pairs, and the middle of each pair is used.
        VectorAdd(beststart1, beststart2, start);
        VectorScale(start, 0.5f, start);
        VectorAdd(bestend1, bestend2, end);
        VectorScale(end, 0.5f, end);
        // The spots run from the floor to the platform; for getting off, the link has to run the
        // other way.
        if (!towards) {
            VectorCopy(start, dir);
            VectorCopy(end, start);
            VectorCopy(dir, end);
        }
        VectorSubtract(end, start, dir);
        dir[2] = 0;
        float horizontal = VectorLength(dir), speed;
        // The end may be at most 32 above the start and at most 128 below it: from a height of
        // 100, ends between -28 and 132 pass.
        if (horizontal > maxdist || end[2] - 32 > start[2] || end[2] < start[2] - 128) continue;
        // A gap of up to 32 counts as a step across. A wider one must be passable with no upward
        // speed, which is what the 0 asks for.
        if (horizontal > 32 && !AAS_JumpHorizontalSpeed(0, start, end, &speed)) continue;
        start[2] += 1;
        end[2] += 1;
        vec3_t test;
        // Takes the end on the platform's side and moves it straight up or down onto the plane of
        // the floor face. On a level floor at 64 the height is simply 64.
        VectorCopy(towards ? end : start, test);
        const aas_plane_t *faceplane = AAS_FacePlane(&aasworld.faces[bestface]);
        test[2] = (faceplane->dist - (faceplane->normal[0] * test[0] + faceplane->normal[1] * test[1])) /
                  faceplane->normal[2];
        // When the platform's spot is not over the floor face, the way may rise by 16 at most;
        // over the face the limit of 32 from above stands.
        if (!AAS_PointInFace(bestface, test, 0.1f) && end[2] - 16 > start[2]) continue;
        aas_reachlink_t *link = AAS_TakeReachLink();
        // Out of links: what was collected so far is still returned, so the caller can use it and
        // give it back.
        if (!link) return list;
        // The floor area in both directions: the area one boards from when towards is set, else
        // the one stepped out into. The platform's side needs no area here.
        link->areanum = areanum;
        VectorCopy(start, link->start);
        VectorCopy(end, link->end);
        link->next = list;
        list = link;
        AAS_ShowPermanentLine(start, end, towards ? LINECOLOR_RED : LINECOLOR_GREEN);
    }
    return list;
}

static void Ent_ReturnLinks(aas_reachlink_t *list) {
    aas_reachlink_t *next;
    for (aas_reachlink_t *link = list; link; link = next) {
        // Read before the link is given back, which clears it.
        next = link->next;
        AAS_ReturnReachLink(link);
    }
}

// The outline of the platform's top at one end of its move, 24 above it, and its plane.
static void Ent_PlatformOutline(const vec3_t position, const vec3_t mins, const vec3_t maxs, const vec3_t mid,
                                vec3_t points[4], aas_plane_t *plane, vec3_t toppoint) {
    // The corners in order around the box, so that neighbouring entries form its edges. They are
    // relative to mid because position is where the box's middle stands.
    const float offsets[4][2] = {{maxs[0] - mid[0], maxs[1] - mid[1]},
                                 {maxs[0] - mid[0], mins[1] - mid[1]},
                                 {mins[0] - mid[0], mins[1] - mid[1]},
                                 {mins[0] - mid[0], maxs[1] - mid[1]}};
    VectorCopy(position, toppoint);
    // Half the box's height plus 24: with the top 16 above the middle, the outline lies 40 above
    // position.
    toppoint[2] += maxs[2] - mid[2] + 24;
    for (int i = 0; i < 4; i++) {
        VectorCopy(toppoint, points[i]);
        points[i][0] += offsets[i][0];
        points[i][1] += offsets[i][1];
    }
    VectorSet(plane->normal, 0, 0, 1);
    plane->dist = points[0][2];
    plane->type = 2;
}

void AAS_FindBobbingReach(void) {
    char model[MAX_EPAIRKEY];
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!Ent_IsClass(ent, "func_bobbing")) continue;
        float height;
        AAS_FloatForBSPEpairKey(ent, "height", &height);
        if (!height) height = 32;
        if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model))) {
            botimport.Print(PL_ERROR, "func_bobbing without model\n");
            continue;
        }
        int modelnum = Ent_ModelNum(model);
        if (modelnum <= 0) {
            botimport.Print(PL_ERROR, "func_bobbing with invalid model number\n");
            continue;
        }
        vec3_t origin, mins, maxs, mid;
        AAS_VectorForBSPEpairKey(ent, "origin", origin);
        // The bounds are moved by the entity's origin, after which origin is replaced by the
        // middle of the box, the point the two ends are measured from.
        AAS_ModelBounds(modelnum, nullptr, mins, maxs, nullptr);
        VectorAdd(mins, origin, mins);
        VectorAdd(maxs, origin, maxs);
        VectorAdd(mins, maxs, mid);
        VectorScale(mid, 0.5f, mid);
        VectorCopy(mid, origin);
        int spawnflags;
        AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
        // Bit 1 moves the platform along x, bit 2 along y, and neither along z; bit 1 wins when
        // both are set.
        int axis = spawnflags & 1 ? 0 : spawnflags & 2 ? 1 : 2;
        vec3_t movestart, moveend;
        VectorCopy(origin, movestart);
        // The platform swings by height to both sides of its middle: a middle at 100 with a height
        // of 32 moves between 68 and 132.
        movestart[axis] -= height;
        VectorCopy(origin, moveend);
        moveend[axis] += height;
        BotLogPrint("funcbob model %d, start = {%1.1f, %1.1f, %1.1f} end = {%1.1f, %1.1f, %1.1f}\n", modelnum,
                    movestart[0], movestart[1], movestart[2], moveend[0], moveend[1], moveend[2]);
        vec3_t outlines[2][4], tops[2];
        aas_plane_t planes[2];
        Ent_PlatformOutline(movestart, mins, maxs, mid, outlines[0], &planes[0], tops[0]);
        Ent_PlatformOutline(moveend, mins, maxs, mid, outlines[1], &planes[1], tops[1]);
        // If the space over either end lies in no area, the platform is skipped as a whole.
        if (!AAS_PointAreaNum(tops[0]) || !AAS_PointAreaNum(tops[1])) continue;
        // the face word keeps the spawn flags above the model, the edge word the move's two ends
        int facenum = (int)(((unsigned)spawnflags << 16) | ((unsigned)modelnum & 0xffff));
        int traveltype = TT_FUNCBOB | AAS_TeamTravelBits(ent);
        // A platform that moves sideways carries both ways, so the second round swaps the ends.
        // One that moves along z gets links from movestart to moveend only.
        for (int i = 0; i < ((spawnflags & 3) ? 2 : 1); i++) {
            int from = i, to = !i;
            // The first list holds the floors to board from at this end, the second the floors to
            // step out to at the other. Each pairing of the two becomes a candidate link.
            aas_reachlink_t *startlinks = AAS_FindPlatformEdgeLinks(outlines[from], 4, &planes[from], 1);
            aas_reachlink_t *endlinks = AAS_FindPlatformEdgeLinks(outlines[to], 4, &planes[to], 0);
            unsigned startcoord = (unsigned)AAS_ReachInt(i ? moveend[axis] : movestart[axis]);
            unsigned endcoord = (unsigned)AAS_ReachInt(i ? movestart[axis] : moveend[axis]);
            // Each end keeps its low 16 bits, so negative coordinates survive as two's complement:
            // -64 and 192 give 0xffc000c0.
            int edgenum = (int)((startcoord << 16) | (endcoord & 0xffff));
            // Leaves both loops instead of returning, because the two temporary lists must be
            // given back first.
            int full = 0;
            for (aas_reachlink_t *s = startlinks; s && !full; s = s->next) {
                for (aas_reachlink_t *e = endlinks; e && !full; e = e->next) {
                    BotLogPrint("funcbob reach from area %d to %d\n", s->areanum, e->areanum);
                    vec3_t dir, a, b;
                    // Points from the platform's middle out through the start, so a and b lie 1
                    // and 16 behind the start, away from the platform.
                    VectorSubtract(s->start, tops[from], dir);
                    dir[2] = 0;
                    VectorNormalize(dir);
                    VectorAdd(s->start, dir, a);
                    a[2] += 1;
                    VectorMA(s->start, 16, dir, b);
                    b[2] += 1;
                    int areas[10];
                    vec3_t points[10];
                    int numareas = AAS_TraceAreas(a, b, areas, points, 10);
                    if (numareas <= 0) continue;
                    // When the line crosses into a second area, the start moves to the point of
                    // crossing; otherwise it moves the whole 16 back from the edge.
                    if (numareas > 1) VectorCopy(points[1], s->start);
                    else VectorCopy(b, s->start);
                    // After the move the start may lie in no area, and such a pair is dropped.
                    if (!AAS_PointAreaNum(s->start) || !AAS_PointAreaNum(e->end)) continue;
                    full = !AAS_NewReachLink(s->areanum, e->areanum, facenum, edgenum, s->start, e->end, traveltype,
                                             aassettings.rs_funcbob);
                }
            }
            Ent_ReturnLinks(startlinks);
            Ent_ReturnLinks(endlinks);
            if (full) return;
        }
    }
}

// == jump pads

int AAS_JumpPadLaunch(int ent, vec3_t launch, vec3_t absmins, vec3_t absmaxs, vec3_t velocity) {
    // Works out where a trigger_push throws from and how fast, and fills in the trigger's bounds
    // for the caller's box link. It returns 0 without a target or a launch time; velocity is not
    // set then.
    char model[MAX_EPAIRKEY], target[MAX_EPAIRKEY];
    AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model));
    vec3_t angles = {0, 0, 0}, origin, center, start;
    VectorClear(origin);
    AAS_ModelBounds(Ent_ModelNum(model), angles, absmins, absmaxs, origin);
    VectorAdd(origin, absmins, absmins);
    VectorAdd(origin, absmaxs, absmaxs);
    VectorAdd(absmins, absmaxs, center);
    VectorScale(center, 0.5f, center);
    VectorCopy(center, start);
    start[2] += 64;
    // Moves a crouching box from 64 above the middle down to it, so the launch lies where the box
    // first meets something. If it starts in solid, the middle itself is used.
    aas_boxtrace_t trace = AAS_TraceBoundingBox(start, center, PT_CROUCH, -1);
    if (trace.startsolid) {
        botimport.Print(PL_MESSAGE, "trigger_push start solid\n");
        VectorCopy(center, launch);
    } else {
        VectorCopy(trace.endpos, launch);
    }
    launch[2] += 0.125f;
    AAS_ValueForBSPEpairKey(ent, "target", target, sizeof(target));
    int targetent = Ent_FindByKey("targetname", target, nullptr);
    if (!targetent) {
        botimport.Print(PL_MESSAGE, "trigger_push without target entity %s\n", target);
        return 0;
    }
    vec3_t targetorigin, v;
    AAS_VectorForBSPEpairKey(targetent, "origin", targetorigin);
    float height = targetorigin[2] - center[2];
    float g = aassettings.phys_gravity;
    // The time to rise to the target's height with the target as the top of the flight, measured
    // from the trigger's middle and not from the launch point.
    float t = sqrtf(height / (0.5f * g));
    // a target below the pad has no launch time (the root of a negative number)
    if (!(t > 0)) {
        botimport.Print(PL_MESSAGE, "trigger_push without time\n");
        return 0;
    }
    VectorSubtract(targetorigin, center, v);
    float dist = VectorNormalize(v);
    // dist is the full slanted length. With gravity 800 and a target 400 up and 300 across, dist
    // is 500, t is 1 and forward is 550; the sideways part is 0.6 * 550 = 330 and the upward speed
    // 800. The factor makes the sideways speed a tenth higher than the exact one.
    float forward = dist / t * 1.1f;
    VectorSet(velocity, v[0] * forward, v[1] * forward, t * g);
    return 1;
}

// Returns 0 as soon as the heap is used up and 1 when all pads were handled. Each pad is tried
// first as a plain flight and then, unless it throws far sideways, as one steered in the air.
int AAS_FindJumpPadReach(void) {
    int visualize = (int)LibVarCreateValue("bot_visualizejumppads", "0");
    const int stopevent = STOPEVENT_HIT_GROUND | STOPEVENT_ENTER_WATER | STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA |
                          STOPEVENT_HIT_GROUND_DAMAGE | STOPEVENT_TOUCH_JUMPPAD | STOPEVENT_TOUCH_TELEPORTER;
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        if (!Ent_IsClass(ent, "trigger_push")) continue;
        vec3_t launch, absmins, absmaxs, velocity, cmdmove = {0, 0, 0};
        if (!AAS_JumpPadLaunch(ent, launch, absmins, absmaxs, velocity)) continue;
        aas_arealink_t *areas = AAS_LinkEntityPresenceBox(absmins, absmaxs, -1, PT_CROUCH);
        if (!Ent_LinkedHas(areas, AC_JUMPPAD)) {
            botimport.Print(PL_MESSAGE, "trigger_push not in any jump pad area\n");
            AAS_UnlinkEntityAreas(areas);
            continue;
        }
        botimport.Print(PL_MESSAGE, "found a trigger_push with velocity %f %f %f\n", velocity[0], velocity[1],
                        velocity[2]);
        int traveltype = TT_JUMPPAD | AAS_TeamTravelBits(ent);
        aas_clientmove_t move;
        if (velocity[0] || velocity[1]) {
            // launched again from where the flight ends while it ends on the pad itself
            int area2 = 0, n;
            for (n = 0; n < JUMPPAD_MAX_RELAUNCHES; n++) {
                AAS_PredictClientMovement(&move, -1, launch, PT_NORMAL, 0, velocity, cmdmove, 0, ENT_PREDICT_FRAMES, 0.1f,
                                          stopevent, 0, visualize);
                area2 = AAS_PointAreaNum(move.endpos);
                // Leaves the loop once the flight ends off this pad. Otherwise the next round
                // starts from where this one ended, with the speed it still had.
                if (!Ent_LinkedJumpPadArea(areas, area2)) break;
                VectorCopy(move.endpos, launch);
                VectorCopy(move.velocity, velocity);
            }
            // A flight that was still on the pad after the last relaunch gives no link.
            if (area2 && n < JUMPPAD_MAX_RELAUNCHES) {
                float horizontal = sqrtf(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
                for (aas_arealink_t *link = areas; link; link = link->next_area) {
                    if (!AAS_AreaHasJumpPad(link->areanum) || AAS_ReachLinkExists(link->areanum, area2)) continue;
                    // The face number carries the upward speed and the edge number the horizontal
                    // speed of the last launch, both cut to whole numbers.
                    if (!AAS_NewReachLink(link->areanum, area2, AAS_ReachInt(velocity[2]), AAS_ReachInt(horizontal),
                                          launch, move.endpos, traveltype, aassettings.rs_jumppad)) {
                        AAS_UnlinkEntityAreas(areas);
                        return 0;
                    }
                }
            }
        }
        // Over 100 along x or y the pad's own throw decides where the flight goes, so no steered
        // links are looked for.
        if (fabsf(velocity[0]) > 100 || fabsf(velocity[1]) > 100) {
            AAS_UnlinkEntityAreas(areas);
            continue;
        }
        // steered in the air towards floors higher than the launch
        for (int area2 = 1; area2 < aasworld.numareas; area2++) {
            aas_arealink_t *link;
            // One existing link from any of the pad's areas is enough to leave this target out,
            // including those the plain flight just gave.
            for (link = areas; link; link = link->next_area)
                if (AAS_ReachLinkExists(link->areanum, area2)) break;
            if (link || Ent_LinkedJumpPadArea(areas, area2)) continue;
            const aas_area_t *area = &aasworld.areas[area2];
            for (int i = 0; i < area->numfaces; i++) {
                int facenum = abs(aasworld.faceindex[area->firstface + i]);
                if (!facenum || !(aasworld.faces[facenum].faceflags & FF_GROUND)) continue;
                vec3_t mid, dir;
                AAS_FaceMidpoint(facenum, mid);
                if (mid[2] < launch[2]) continue;
                float speed;
                AAS_JumpHorizontalSpeed(velocity[2], launch, mid, &speed);
                // Only gentle steering is accepted. The negated compare also drops a speed that is
                // not a number.
                if (!(speed < 150)) continue;
                VectorSubtract(mid, launch, dir);
                dir[2] = 0;
                VectorNormalize(dir);
                VectorScale(dir, speed, cmdmove);
                // Unlike the plain flight, the steering is held for all 30 frames, and the flight
                // also stops on reaching ground in area2.
                AAS_PredictClientMovement(&move, -1, launch, PT_NORMAL, 0, velocity, cmdmove, ENT_PREDICT_FRAMES,
                                          ENT_PREDICT_FRAMES, 0.1f,
                                          STOPEVENT_ENTER_WATER | STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA |
                                              STOPEVENT_HIT_GROUND_DAMAGE | STOPEVENT_TOUCH_JUMPPAD |
                                              STOPEVENT_TOUCH_TELEPORTER | STOPEVENT_HIT_GROUND_AREA,
                                          area2, 0);
                if (move.frames >= ENT_PREDICT_FRAMES) continue;
                if (move.stopevent & (STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA | STOPEVENT_HIT_GROUND_DAMAGE)) continue;
                // Water stops the prediction but is not on this list, so a steered flight into
                // water gives no link.
                if (!(move.stopevent & (STOPEVENT_HIT_GROUND_AREA | STOPEVENT_TOUCH_JUMPPAD | STOPEVENT_TOUCH_TELEPORTER)))
                    continue;
                int linkedend = 0;
                for (link = areas; link; link = link->next_area)
                    if (link->areanum == move.endarea) linkedend = 1;
                // A flight that comes down in one of the areas the trigger touches leads nowhere
                // new.
                if (linkedend || !move.endarea) continue;
                for (link = areas; link; link = link->next_area) {
                    if (!AAS_AreaHasJumpPad(link->areanum) || AAS_ReachLinkExists(link->areanum, area2)) continue;
                    // Links to the area the flight ended in, which can differ from area2 because
                    // touching a pad or teleporter also stops it. The link's end point is still
                    // the middle of the floor that was aimed at.
                    if (!AAS_NewReachLink(link->areanum, move.endarea, AAS_ReachInt(velocity[2]), AAS_ReachInt(speed),
                                          launch, mid, traveltype, aassettings.rs_aircontrolledjumppad)) {
                        AAS_UnlinkEntityAreas(areas);
                        return 0;
                    }
                }
            }
        }
        // The chain is needed by both stages, so it is given back only here or on the ways out
        // above.
        AAS_UnlinkEntityAreas(areas);
    }
    return 1;
}
