// Jumps and ladders: the nearest points between two floor edges (kept across calls and widened into
// segments where several pairs are about equally close), the links between two floors a player can
// jump or fall between, checked with the movement prediction, and the links that climb ladders, leave
// them at the top and reach them from the floor below.
#include "botlib/be_aas_reach.h"

#include <math.h>
#include <stdlib.h>

// AAS_FindJumpReach feeds the ground edges of two areas, pair by pair, to AAS_NearestEdgePoints,
// which carries the best distance and two best segments from call to call. The middles of those
// segments become the take-off and landing points; from them it picks a way of travel and a speed,
// predicts the move and stores one link from area1 to area2. AAS_FindLadderReach works apart from
// this: it starts from an edge shared by two ladder faces and tries to store links both ways. The
// jump search returns 0 even after adding a link, the ladder search 1 once it has settled on a
// case.
#define JUMP_EQUAL_BAND 0.5f
#define JUMP_MIN_GAP 4
#define JUMP_WALK_GAP 48
#define JUMP_WALK_HEIGHT 8
#define JUMP_HAZARD_DEPTH 100
#define JUMP_PREDICT_CMDFRAMES 3
#define JUMP_PREDICT_FRAMES 30
#define JUMP_LANDING_BACK 64
#define JUMP_MAX_CROSSED 10
#define LADDER_OFFSET 32
#define LADDER_TIME 10

// The height of the plane at the point's x and y.
static float Jump_PlaneHeight(const aas_plane_t *plane, const vec3_t p) {
    // Solves normal . p = dist for z, so normal[2] must not be zero; AAS_FindJumpReach passes the
    // planes of ground faces. With normal (0.6, 0, 0.8) and dist 80 the height at x = 40 is (80 -
    // 24) / 0.8 = 70.
    return (plane->dist - (plane->normal[0] * p[0] + plane->normal[1] * p[1])) / plane->normal[2];
}

// The foot of the perpendicular from v on the horizontal line through base along dir (z ignored).
static void Jump_LineFoot(const vec3_t v, const vec3_t base, const vec3_t dir, vec3_t out) {
    // The line is written as y = a * x + b, which has no slope when dir[0] is zero, hence the
    // second branch. For a line through the origin along (2, 2) and v = (4, 0), a is 1 and b is 0,
    // so x = 8 / 4 = 2 and y = 2. The caller fills in the height afterwards.
    if (dir[0]) {
        float a = dir[1] / dir[0], b = base[1] - a * base[0];
        out[0] = (v[0] * dir[0] + v[1] * dir[1] - b * dir[1]) / (dir[0] + a * dir[1]);
        out[1] = a * out[0] + b;
    } else {
        out[0] = base[0];
        out[1] = v[1];
    }
    out[2] = 0;
}

// For p on the line through a and b, the vectors from the two ends to p point in opposite
// directions exactly when p lies between them. With ends at 0 and 10, p = 4 gives 4 * -6 = -24,
// inside, and p = 12 gives 12 * 2 = 24, outside. An end point gives 0 and counts as inside.
static int Jump_Between(const vec3_t p, const vec3_t a, const vec3_t b) {
    vec3_t pa, pb;
    VectorSubtract(p, a, pa);
    VectorSubtract(p, b, pb);
    return DotProduct(pa, pb) <= 0;
}

// Widens the segment best1-best2 by p when p lies farther out than either end.
static void Jump_Widen(vec3_t best1, vec3_t best2, const vec3_t p) {
    // With ends at 0 and 10, p = 13 is nearer best2 and 13 from best1, more than the span of 10,
    // so best2 moves to 13; p = 7 changes nothing. A segment that is still a single point has
    // equal distances to p, and then best1 is the end that moves.
    float s1 = Distance(best1, p), s2 = Distance(best2, p), span = Distance(best1, best2);
    if (s1 > s2) {
        if (s1 > span) VectorCopy(p, best2);
    } else if (s2 > span) {
        VectorCopy(p, best1);
    }
}

// Tries the four perpendiculars from an end of one edge to the other edge, and the four end-to-end
// pairs only when no perpendicular foot falls inside its edge. The best points are written only on
// an improvement or a near tie, so the caller must pass the same four vectors and the returned
// distance back in for the next pair.
float AAS_NearestEdgePoints(vec3_t v1, vec3_t v2, vec3_t v3, vec3_t v4, const aas_plane_t *plane1,
                            const aas_plane_t *plane2, vec3_t beststart1, vec3_t bestend1, vec3_t beststart2,
                            vec3_t bestend2, float bestdist) {
    vec3_t dir1, dir2, p1, p2, p3, p4;
    VectorSubtract(v2, v1, dir1);
    VectorSubtract(v4, v3, dir2);
    // Feet are found in the horizontal plane only; the true heights come from the floor planes
    // below, so the distances compared later are full 3D ones.
    dir1[2] = dir2[2] = 0;
    Jump_LineFoot(v1, v3, dir2, p1);
    Jump_LineFoot(v2, v3, dir2, p2);
    Jump_LineFoot(v3, v1, dir1, p3);
    Jump_LineFoot(v4, v1, dir1, p4);
    // p1 and p2 lie on the second edge and take its floor's height; p3 and p4 lie on the first
    // edge and take the first floor's.
    p1[2] = Jump_PlaneHeight(plane2, p1);
    p2[2] = Jump_PlaneHeight(plane2, p2);
    p3[2] = Jump_PlaneHeight(plane1, p3);
    p4[2] = Jump_PlaneHeight(plane1, p4);
    // Starts lie on the first edge and ends on the second in all four pairs, whichever of the two
    // is the computed foot. Mixing them would let the widened segments jump from one floor to the
    // other.
    const float *starts[4] = {v1, v2, p3, p4}, *ends[4] = {p1, p2, v3, v4};
    const int valid[4] = {Jump_Between(p1, v3, v4), Jump_Between(p2, v3, v4), Jump_Between(p3, v1, v2),
                          Jump_Between(p4, v1, v2)};
    int found = 0;
    for (int i = 0; i < 4; i++) {
        if (!valid[i]) continue;
        float dist = Distance(starts[i], ends[i]);
        // The near-tie test comes before the improvement test and leaves bestdist alone. With a
        // best of 40, a distance of 39.8 or 40.3 widens the segments and the best stays 40, while
        // 39.4 replaces them.
        if (bestdist - JUMP_EQUAL_BAND < dist && dist < bestdist + JUMP_EQUAL_BAND) {
            Jump_Widen(beststart1, beststart2, starts[i]);
            Jump_Widen(bestend1, bestend2, ends[i]);
        } else if (dist < bestdist) {
            bestdist = dist;
            VectorCopy(starts[i], beststart1);
            VectorCopy(starts[i], beststart2);
            VectorCopy(ends[i], bestend1);
            VectorCopy(ends[i], bestend2);
        }
        found = 1;
    }
    if (found) return bestdist;
    // End-to-end pairs replace the best only when strictly shorter and do not widen it; both ends
    // of each segment collapse onto the one point.
    const float *pairs[4][2] = {{v1, v3}, {v1, v4}, {v2, v3}, {v2, v4}};
    for (int i = 0; i < 4; i++) {
        float dist = Distance(pairs[i][0], pairs[i][1]);
        if (dist < bestdist) {
            bestdist = dist;
            VectorCopy(pairs[i][0], beststart1);
            VectorCopy(pairs[i][0], beststart2);
            VectorCopy(pairs[i][1], bestend1);
            VectorCopy(pairs[i][1], bestend2);
        }
    }
    return bestdist;
}

// Whether floor continues under the point within a barrier's height (not lava or slime): then
// there is no gap to jump.
static int Jump_FloorBelow(const vec3_t point) {
    // A start inside solid returns 1, so the caller drops the candidate. Nothing within 100 units,
    // ground too steep to stand on (normal z below 0.7), or a lava or slime bottom returns 0,
    // which counts as a real gap.
    vec3_t start, end;
    VectorCopy(point, start);
    VectorCopy(point, end);
    end[2] -= JUMP_HAZARD_DEPTH;
    aas_boxtrace_t trace = AAS_TraceBoundingBox(start, end, PT_NORMAL, -1);
    if (trace.startsolid) return 1;
    if (trace.fraction >= 1) return 0;
    const aas_plane_t *plane = AAS_PlaneByNum(trace.planenum);
    if (!plane || plane->normal[2] < 0.7f) return 0;
    if (AAS_PointContents(trace.endpos) & (CONTENTS_LAVA | CONTENTS_SLIME)) return 0;
    return start[2] - trace.endpos[2] <= aassettings.phys_maxbarrier;
}

// Cheap refusals come first, since the edge search runs over every pair of edges of every pair of
// ground faces. The link made is one way; the opposite direction needs a call with the areas
// swapped.
int AAS_FindJumpReach(int area1, int area2) {
    const aas_settings_t *s = &aassettings;
    if (!AAS_AreaOnGround(area1) || !AAS_AreaOnGround(area2)) return 0;
    if (AAS_AreaCrouchOnly(area1) || AAS_AreaCrouchOnly(area2)) return 0;
    float maxdist = 2 * AAS_JumpReachDistance(s->phys_jumpvel);
    float maxheight = AAS_JumpApexHeight(s->phys_jumpvel);
    if (!AAS_AreasNear(area1, area2, maxdist, 2)) return 0;
    const aas_area_t *a1 = &aasworld.areas[area1], *a2 = &aasworld.areas[area2];
    if (a2->mins[2] > a1->maxs[2] + maxheight) return 0;
    // Starts above any distance that can be accepted. If no pair of edges improves it, the range
    // test after the loops refuses the areas, so the zeroed best points are not used.
    float bestdist = 999999;
    vec3_t beststart1 = {}, beststart2 = {}, bestend1 = {}, bestend2 = {};
    for (int i = 0; i < a1->numfaces; i++) {
        int face1num = abs(aasworld.faceindex[a1->firstface + i]);
        const aas_face_t *face1 = &aasworld.faces[face1num];
        if (!face1num || !(face1->faceflags & FF_GROUND)) continue;
        for (int j = 0; j < a2->numfaces; j++) {
            int face2num = abs(aasworld.faceindex[a2->firstface + j]);
            const aas_face_t *face2 = &aasworld.faces[face2num];
            if (!face2num || !(face2->faceflags & FF_GROUND)) continue;
            for (int k = 0; k < face1->numedges; k++) {
                const aas_edge_t *edge1 = &aasworld.edges[abs(aasworld.edgeindex[face1->firstedge + k])];
                vec3_t v1, v2;
                VectorCopy(AAS_VertexOf(edge1->v[0]), v1);
                VectorCopy(AAS_VertexOf(edge1->v[1]), v2);
                for (int l = 0; l < face2->numedges; l++) {
                    const aas_edge_t *edge2 = &aasworld.edges[abs(aasworld.edgeindex[face2->firstedge + l])];
                    vec3_t v3, v4;
                    VectorCopy(AAS_VertexOf(edge2->v[0]), v3);
                    VectorCopy(AAS_VertexOf(edge2->v[1]), v4);
                    bestdist = AAS_NearestEdgePoints(v1, v2, v3, v4, AAS_FacePlane(face1), AAS_FacePlane(face2),
                                                     beststart1, bestend1, beststart2, bestend2, bestdist);
                }
            }
        }
    }
    // The middle of each widened segment is used. For two parallel edges 48 apart, both running
    // from y = 0 to y = 64, all four perpendiculars tie, the segments grow to the full 64 and both
    // points land at y = 32. With a single best pair the middle is that point itself.
    vec3_t start, end, dir, cmdmove = {0, 0, 0};
    VectorAdd(beststart1, beststart2, start);
    VectorScale(start, 0.5f, start);
    VectorAdd(bestend1, bestend2, end);
    VectorScale(end, 0.5f, end);
    if (!(bestdist > JUMP_MIN_GAP && bestdist < maxdist)) return 0;

    float speed;
    int traveltype;
    // The cheapest kind of move is tried first: a short, nearly level gap at a fixed speed, then
    // leaving the edge with no upward speed, then a real jump. The two computed speeds get a
    // margin of 20 and 5 percent, so the prediction does not fall just short.
    if (bestdist <= JUMP_WALK_GAP && fabsf(start[2] - end[2]) < JUMP_WALK_HEIGHT) {
        speed = 400;
        traveltype = TT_WALKOFFLEDGE;
    } else if (AAS_JumpHorizontalSpeed(0, start, end, &speed)) {
        speed *= 1.2f;
        traveltype = TT_WALKOFFLEDGE;
    } else {
        if (!AAS_JumpHorizontalSpeed(s->phys_jumpvel, start, end, &speed)) return 0;
        speed *= 1.05f;
        traveltype = TT_JUMP;
        VectorSubtract(end, start, dir);
        dir[2] = 0;
        // A jump with less than 10 units of horizontal travel is nearly straight up and gives no
        // usable direction.
        if (VectorLength(dir) < 10) return 0;
    }
    // floor right beside either edge means there is no gap here
    vec3_t test;
    // The two probes stand one unit past the take-off edge and one unit before the landing edge,
    // along the direct line between them.
    VectorSubtract(end, start, dir);
    VectorNormalize(dir);
    VectorAdd(start, dir, test);
    if (Jump_FloorBelow(test)) return 0;
    VectorSubtract(end, dir, test);
    if (Jump_FloorBelow(test)) return 0;

    // Only a jump sends an upward command; walking off a ledge relies on the horizontal starting
    // velocity alone.
    if (traveltype == TT_JUMP) cmdmove[2] = s->phys_jumpvel;
    vec3_t hordir, sideward, up = {0, 0, 1};
    VectorSubtract(end, start, hordir);
    hordir[2] = 0;
    VectorNormalize(hordir);
    CrossProduct(hordir, up, sideward);
    int stopevent = STOPEVENT_HIT_GROUND | STOPEVENT_ENTER_WATER | STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA |
                    STOPEVENT_HIT_GROUND_DAMAGE;
    // Routing passes from cluster to cluster through portals, so a link between two areas that are
    // not portals must not fly through one. When either end is itself a portal, touching one is
    // allowed.
    if (!AAS_AreaIsClusterPortal(area1) && !AAS_AreaIsClusterPortal(area2)) stopevent |= STOPEVENT_TOUCH_CLUSTER_PORTAL;
    int landed = 0;
    // The first try aims straight at the landing point, the other two one unit to either side of
    // it. A try that times out or enters slime, lava or a forbidden portal ends the whole search;
    // one that merely lands elsewhere lets the next go on.
    for (int i = 0; i < 3 && !landed; i++) {
        vec3_t target, velocity, back;
        VectorCopy(end, target);
        if (i == 1) VectorAdd(end, sideward, target);
        else if (i == 2) VectorSubtract(end, sideward, target);
        VectorSubtract(target, start, hordir);
        hordir[2] = 0;
        VectorNormalize(hordir);
        VectorScale(hordir, speed, velocity);
        aas_clientmove_t move;
        AAS_PredictClientMovement(&move, -1, start, PT_NORMAL, 1, velocity, cmdmove, JUMP_PREDICT_CMDFRAMES,
                                  JUMP_PREDICT_FRAMES, 0.1f, stopevent, 0, 0);
        if (move.frames >= JUMP_PREDICT_FRAMES) return 0;
        if (move.stopevent & (STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA | STOPEVENT_TOUCH_CLUSTER_PORTAL)) return 0;
        // The areas are traced from the landing point back over the last 64 units of the way, one
        // unit higher at the far end, so a move that passes over area2 and stops just beyond it
        // still counts.
        VectorMA(move.endpos, -JUMP_LANDING_BACK, hordir, back);
        back[2] += 1;
        int areas[JUMP_MAX_CROSSED];
        int numareas = AAS_TraceAreas(move.endpos, back, areas, nullptr, JUMP_MAX_CROSSED);
        for (int j = 0; j < numareas; j++)
            if (areas[j] == area2) landed = 1;
    }
    if (!landed) return 0;

    vec3_t v;
    VectorSubtract(end, start, v);
    float height = v[2];
    v[2] = 0;
    float horizontal = VectorLength(v);
    float time;
    if (traveltype == TT_WALKOFFLEDGE && height > horizontal)
        time = s->rs_startwalkoffledge + height * 50 / s->phys_gravity;
    else
        time = s->rs_startjump + Distance(end, start) * 240 / s->phys_maxwalkvelocity;
    // Water and damaging landings were accepted above; the damage is paid for here as extra time,
    // based on the drop from start to end. A landing area with a jump pad adds none.
    if (!AAS_AreaHasJumpPad(area2)) time += AAS_FallDamageCost(start[2] - end[2], 0);
    AAS_NewReachLink(area1, area2, 0, 0, start, end, traveltype, time);
    return 0;
}

// A normal z below 0.1 means the face leans less than about 6 degrees from upright.
static int Ladder_Vertical(const aas_plane_t *plane) { return fabsf(plane->normal[2]) < 0.1f; }

// Whether the area has a vertical ladder face.
static int Ladder_AreaHasVerticalLadderFace(int areanum) {
    const aas_area_t *area = &aasworld.areas[areanum];
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = abs(aasworld.faceindex[area->firstface + i]);
        const aas_face_t *face = &aasworld.faces[facenum];
        if (facenum && (face->faceflags & FF_LADDER) && Ladder_Vertical(AAS_FacePlane(face))) return 1;
    }
    return 0;
}

// Opposite planes are neighbours whose numbers differ in the lowest bit. A negative face number
// means the face is seen from its back, so plane 12 becomes 13 and 13 becomes 12. The face's own
// plane is the fallback when that number is out of range.
static aas_plane_t Ladder_SidePlane(const aas_face_t *face, int facenum) {
    int planenum = face->planenum ^ (facenum < 0);
    if (planenum >= 0 && planenum < aasworld.numplanes) return aasworld.planes[planenum];
    return *AAS_FacePlane(face);
}

// Finds the best shared edge, then handles the first case that fits: ladder to ladder, the top
// floor, or the floor below. It returns 1 in a handled case even when a link could not be stored,
// and 0 when nothing fits.
int AAS_FindLadderReach(int area1, int area2) {
    if (!AAS_AreaHasLadder(area1) || !AAS_AreaHasLadder(area2)) return 0;
    float maxheight = AAS_JumpApexHeight(aassettings.phys_jumpvel);
    const aas_area_t *a1 = &aasworld.areas[area1], *a2 = &aasworld.areas[area2];
    float bestarea1 = -9999, bestarea2 = -9999;
    int found = 0, face1num = 0, face2num = 0, sharededge = 0;
    for (int i = 0; i < a1->numfaces; i++) {
        int n1 = aasworld.faceindex[a1->firstface + i];
        const aas_face_t *f1 = AAS_Face(n1);
        if (!n1 || !(f1->faceflags & FF_LADDER)) continue;
        for (int j = 0; j < a2->numfaces; j++) {
            int n2 = aasworld.faceindex[a2->firstface + j];
            const aas_face_t *f2 = AAS_Face(n2);
            if (!n2 || !(f2->faceflags & FF_LADDER)) continue;
            int shared = 0;
            for (int k = 0; k < f1->numedges && !shared; k++) {
                int e1 = aasworld.edgeindex[f1->firstedge + k];
                for (int l = 0; l < f2->numedges && !shared; l++) {
                    // The sign of an edge number gives its direction, and two faces may use the
                    // same edge in opposite directions, so the absolute values are compared.
                    if (abs(aasworld.edgeindex[f2->firstedge + l]) != abs(e1)) continue;
                    shared = 1;
                    float area1size = AAS_FacePolygonArea(n1), area2size = AAS_FacePolygonArea(n2);
                    // Both faces must beat the current best. After a pair of sizes 100 and 50, a
                    // pair of 200 and 40 is not taken.
                    if (area1size > bestarea1 && area2size > bestarea2) {
                        bestarea1 = area1size;
                        bestarea2 = area2size;
                        face1num = n1;
                        face2num = n2;
                        // The sign is kept: it sets the order of the edge's points and with that
                        // the direction of the cross product below, which decides on which side of
                        // the edge point1 and point2 fall.
                        sharededge = e1;
                        found = 1;
                    }
                }
            }
        }
    }
    if (!found) return 0;
    const aas_face_t *face1 = AAS_Face(face1num), *face2 = AAS_Face(face2num);
    vec3_t v1, v2, mid, dir, edgevec, point1, point2, end;
    AAS_EdgePoints(sharededge, v1, v2);
    VectorAdd(v1, v2, mid);
    VectorScale(mid, 0.5f, mid);
    aas_plane_t plane1 = Ladder_SidePlane(face1, face1num), plane2 = Ladder_SidePlane(face2, face2num);
    VectorSubtract(v2, v1, edgevec);
    // The result lies in the ladder's plane at right angles to the shared edge. The links below
    // treat point1, 32 units to one side, as the area1 end and point2 as the area2 end.
    CrossProduct(plane1.normal, edgevec, dir);
    VectorNormalize(dir);
    VectorMA(mid, -LADDER_OFFSET, dir, point1);
    VectorMA(mid, LADDER_OFFSET, dir, point2);
    if (!Ladder_Vertical(&plane1)) return 0;
    // The ladder-to-ladder case needs both faces upright, facing within about 45 degrees of each
    // other, and a shared edge that is almost level.
    int edgenum = abs(sharededge);
    // climbing from one ladder face onto the next
    if (Ladder_Vertical(&plane2) && DotProduct(plane1.normal, plane2.normal) > 0.7f && fabsf(edgevec[2]) < 0.7f) {
        // The end is moved 3 units against the normal, towards the ladder surface, in both
        // directions of the climb.
        VectorMA(point2, -3, plane1.normal, end);
        if (!AAS_NewReachLink(area1, area2, face1num, edgenum, point1, end, TT_LADDER, LADDER_TIME)) return 1;
        VectorMA(point1, -3, plane1.normal, end);
        AAS_NewReachLink(area2, area1, face2num, edgenum, point2, end, TT_LADDER, LADDER_TIME);
        return 1;
    }
    // the floor at the top of the ladder
    if (face2->faceflags & FF_GROUND) {
        // The end is raised 16 and moved 15 against the normal, over the edge and onto the top
        // floor. The way back is stored as walking off that ledge. face2 also passed the ladder
        // test, so it carries both flags.
        VectorCopy(point2, end);
        end[2] += 16;
        VectorMA(end, -15, plane1.normal, end);
        if (!AAS_NewReachLink(area1, area2, face1num, edgenum, point1, end, TT_LADDER, LADDER_TIME)) return 1;
        AAS_NewReachLink(area2, area1, face2num, edgenum, point2, point1, TT_WALKOFFLEDGE, LADDER_TIME);
        return 1;
    }
    // the floor below the ladder's lowest edge
    float lowest = 99999;
    int lowestedge = 0;
    vec3_t lowestmid = {0, 0, 0};
    for (int k = 0; k < face1->numedges; k++) {
        int e = aasworld.edgeindex[face1->firstedge + k];
        vec3_t p, q, m;
        AAS_EdgePoints(e, p, q);
        VectorAdd(p, q, m);
        VectorScale(m, 0.5f, m);
        // Edges are compared by their middles. On an upright rectangular face the side edges have
        // theirs halfway up, so the bottom edge wins.
        if (m[2] < lowest) {
            lowest = m[2];
            lowestedge = abs(e);
            VectorCopy(m, lowestmid);
        }
    }
    const aas_plane_t *plane = AAS_FacePlane(face1);
    vec3_t start, down;
    // The downward trace starts 5 units in front of the ladder and 5 above its lowest edge, and
    // ends 100 below that edge.
    VectorMA(lowestmid, 5, plane->normal, start);
    VectorCopy(start, down);
    start[2] += 5;
    down[2] -= 100;
    aas_boxtrace_t trace = AAS_TraceBoundingBox(start, down, PT_NORMAL, -1);
    vec3_t landing;
    VectorCopy(trace.endpos, landing);
    landing[2] += 1;
    // The area found here need not be area2: the links go to whatever floor lies under the ladder.
    // Since area1 can come up with several neighbours, an existing link in either direction ends
    // the case.
    int floorarea = AAS_PointAreaNum(landing);
    // no link into solid
    if (!floorarea || floorarea == area1 || Ladder_AreaHasVerticalLadderFace(floorarea)) return 0;
    if (AAS_ReachLinkExists(area1, floorarea) || AAS_ReachLinkExists(floorarea, area1)) return 0;
    // The floor must be close enough to jump back up from. The start was raised by 5, so an edge
    // 30 above the trace's end counts as 35.
    if (start[2] - trace.endpos[2] < maxheight) {
        if (!AAS_NewReachLink(area1, floorarea, face1num, lowestedge, lowestmid, trace.endpos, TT_LADDER, LADDER_TIME))
            return 1;
        // The jump up aims 5 units into the ladder and 10 above its lowest edge, not at the edge
        // itself.
        VectorMA(lowestmid, -5, plane->normal, end);
        end[2] += 10;
        AAS_NewReachLink(floorarea, area1, face1num, lowestedge, trace.endpos, end, TT_JUMP, LADDER_TIME);
        return 1;
    }
    return 0;
}
