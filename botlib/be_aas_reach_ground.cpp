// Reachabilities between neighbouring areas that need no jump arc and no map entity: swimming
// through a shared face, walking between floors that meet at an edge, the moves across a vertical
// step (step up, water jump, barrier jump, step down, walking off a ledge), and the drops over the
// ledge edges of a floor, found once per area at the end of the computation.
#include "botlib/be_aas_reach.h"

#include <math.h>
#include <stdlib.h>

#define REACH_NEAR 10            // slack of the bounding-box tests between two areas
#define REACH_MAX_CROSSED 10     // areas looked at along a drop
#define REACH_FLOOR_STEEPNESS 0.7f  // a water face counts as floor from this upward component

// Entries are signed: the sign tells on which side of the face the area lies, and abs gives the
// face number. Callers skip entry 0.
static int AAS_AreaFaceNum(const aas_area_t *area, int i) { return aasworld.faceindex[area->firstface + i]; }

// Signed like the face entries, here for the direction in which the face runs along the edge.
static int AAS_FaceEdgeNum(const aas_face_t *face, int i) { return aasworld.edgeindex[face->firstedge + i]; }

// Whether any area the line crosses is a cluster portal.
static int AAS_LineCrossesPortal(vec3_t start, vec3_t end) {
    int areas[REACH_MAX_CROSSED];
    int numareas = AAS_TraceAreas(start, end, areas, nullptr, REACH_MAX_CROSSED);
    for (int i = 0; i < numareas; i++)
        if (AAS_AreaIsClusterPortal(areas[i])) return 1;
    return 0;
}

// Looks for one face that appears in the face lists of both areas. Returns 1 once a link is made,
// and 0 when the areas don't qualify or no link could be created. The cheap area tests come first
// because the face search compares every face of one area with every face of the other.
int AAS_FindSwimReach(int area1, int area2) {
    if (!AAS_AreaInLiquid(area1) || !AAS_AreaInLiquid(area2)) return 0;
    if (AAS_AreaCrouchOnly(area2)) return 0;
    if (!AAS_AreasNear(area1, area2, REACH_NEAR, 3)) return 0;
    const aas_area_t *a1 = &aasworld.areas[area1], *a2 = &aasworld.areas[area2];
    for (int i = 0; i < a1->numfaces; i++) {
        int face1num = AAS_AreaFaceNum(a1, i);
        int side1 = face1num < 0;
        face1num = abs(face1num);
        if (!face1num) continue;
        for (int j = 0; j < a2->numfaces; j++) {
            if (abs(AAS_AreaFaceNum(a2, j)) != face1num) continue;
            vec3_t mid, end;
            AAS_FaceMidpoint(face1num, mid);
            // A shared face is not enough: its midpoint must itself be in liquid, otherwise the
            // search goes on with the remaining faces.
            if (!(AAS_PointContents(mid) & (CONTENTS_LAVA | CONTENTS_SLIME | CONTENTS_WATER))) continue;
            const aas_face_t *face = &aasworld.faces[face1num];
            // Planes are stored in opposite pairs, so XOR with 1 flips the normal. Picking by
            // side1 makes it point into area 1, and the negative offset below then puts the end 2
            // units inside area 2.
            const aas_plane_t *plane = &aasworld.planes[face->planenum ^ side1];
            VectorMA(mid, -2, plane->normal, end);
            // Entering an area with a convex volume under 800 costs 201 instead of 1, which makes
            // routes favour roomier water.
            float time = AAS_AreaConvexVolume(area2) < 800 ? 201 : 1;
            return AAS_NewReachLink(area1, area2, face1num, 0, mid, end, TT_SWIM, time) != nullptr;
        }
    }
    return 0;
}

// Compares all edges of all ground faces of both areas and keeps a single shared edge, the lowest
// one, from which one walk link is made. Returns 1 only if that link was created.
int AAS_FindFloorReach(int area1, int area2) {
    if (!AAS_AreaOnGround(area1) || !AAS_AreaOnGround(area2)) return 0;
    if (!AAS_AreasNear(area1, area2, REACH_NEAR, 2)) return 0;
    const aas_area_t *a1 = &aasworld.areas[area1], *a2 = &aasworld.areas[area2];
    // If area 2 begins above the top of area 1, the two cannot meet at a floor edge.
    if (a2->mins[2] > a1->maxs[2]) return 0;
    float bestheight = 99999, bestlength = 0;
    int found = 0, bestedge = 0;
    vec3_t beststart, bestend;
    for (int i = 0; i < a1->numfaces; i++) {
        int face1num = abs(AAS_AreaFaceNum(a1, i));
        const aas_face_t *face1 = &aasworld.faces[face1num];
        // The face pointer is formed before this test but must not be read until the number is
        // known to be non-zero.
        if (!face1num || !(face1->faceflags & FF_GROUND)) continue;
        for (int j = 0; j < a2->numfaces; j++) {
            int face2num = abs(AAS_AreaFaceNum(a2, j));
            const aas_face_t *face2 = &aasworld.faces[face2num];
            if (!face2num || !(face2->faceflags & FF_GROUND)) continue;
            for (int k = 0; k < face1->numedges; k++) {
                int edge1num = AAS_FaceEdgeNum(face1, k);
                if (!edge1num) continue;
                for (int l = 0; l < face2->numedges; l++) {
                    // Signs are dropped because two faces may run along the same edge in opposite
                    // directions.
                    if (abs(AAS_FaceEdgeNum(face2, l)) != abs(edge1num)) continue;
                    vec3_t p, q, mid, dir, normal, start, end;
                    AAS_EdgePoints(edge1num, p, q);
                    float length = Distance(p, q);
                    VectorAdd(p, q, mid);
                    VectorScale(mid, 0.5f, mid);
                    VectorSubtract(p, q, dir);
                    // The result is perpendicular to the edge and lies in the plane of floor 2, so
                    // the end point follows a slope. Its direction depends on the order of p and
                    // q: swapping them would send start and end the other way.
                    CrossProduct(dir, AAS_FacePlane(face2)->normal, normal);
                    VectorNormalize(normal);
                    VectorMA(mid, 0.1f, normal, start);
                    VectorMA(mid, 5, normal, end);
                    end[2] += 0.125f;
                    float height = start[2];
                    // Lower wins; within 1 unit the longer edge wins. With a best of height 40 and
                    // length 16, an edge at 40.5 with length 64 replaces it, and 40.5 becomes the
                    // height to beat.
                    if (height < bestheight || (height < bestheight + 1 && length > bestlength)) {
                        bestheight = height;
                        bestlength = length;
                        bestedge = edge1num;
                        VectorCopy(start, beststart);
                        VectorCopy(end, bestend);
                        found = 1;
                    }
                }
            }
        }
    }
    if (!found) return 0;
    float time = 1;
    // The extra time applies only when going from standing room into a crouch area, not when
    // already crouched.
    if (!AAS_AreaCrouchOnly(area1) && AAS_AreaCrouchOnly(area2)) time += aassettings.rs_startcrouch;
    return AAS_NewReachLink(area1, area2, 0, bestedge, beststart, bestend, TT_WALK, time) != nullptr;
}

// The best way across one vertical plane between an edge of area 1 and a floor edge of area 2.
typedef struct {
    // dist is the height of area 2's edge relative to area 1's: positive is up, negative is down.
    // length is the extent of the overlap on area 2's edge and only settles near ties.
    float dist, length;
    int found, edgenum;
    // start lies on area 1's edge and end on area 2's. The normal is kept so that the caller can
    // push both points across the edge.
    vec3_t start, end, normal;
} stepcandidate_t;

static void AAS_SetPoint(vec3_t out, const vec3_t v, float z) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = z;
}

// The step across the plane through V1-V2 (horizontal normal, distance d) onto edge V3-V4.
static void AAS_StepCandidate(vec3_t v1, vec3_t v2, vec3_t v3, vec3_t v4, const vec3_t normal, int edgenum,
                              stepcandidate_t *best) {
    // ort is horizontal and runs along the plane, so projecting onto it turns each vertex into a
    // 2D point: x along the plane, y the height. The two edges can then be compared as line
    // segments.
    vec3_t up = {0, 0, 1}, ort;
    CrossProduct(up, normal, ort);
    float ortlen = DotProduct(ort, ort);
    float x1 = DotProduct(v1, ort) / ortlen, y1 = v1[2];
    float x2 = DotProduct(v2, ort) / ortlen, y2 = v2[2];
    float x3 = DotProduct(v3, ort) / ortlen, y3 = v3[2];
    float x4 = DotProduct(v4, ort) / ortlen, y4 = v4[2];
    vec3_t V1, V2, V3, V4;
    VectorCopy(v1, V1);
    VectorCopy(v2, V2);
    VectorCopy(v3, V3);
    VectorCopy(v4, V4);
    // Both edges are ordered left to right, and the copied vertices are swapped along with the
    // coordinates so that V1 still belongs to x1. The overlap tests below depend on this order.
    if (x1 > x2) {
        float t = x1;
        x1 = x2, x2 = t;
        t = y1, y1 = y2, y2 = t;
        VectorCopy(v2, V1);
        VectorCopy(v1, V2);
    }
    if (x3 > x4) {
        float t = x3;
        x3 = x4, x4 = t;
        t = y3, y3 = y4, y4 = t;
        VectorCopy(v4, V3);
        VectorCopy(v3, V4);
    }
    if (x2 <= x3 || x4 <= x1) return;  // no overlap
    float dist1, dist2, y;
    vec3_t p1a, p2a, p1b, p2b;  // a: on area 1's edge, b: on area 2's
    // Both pairs of ends lie within half a unit of each other, so the corners are used as they
    // are, without interpolation.
    if (x1 - 0.5f < x3 && x4 < x2 + 0.5f && x3 - 0.5f < x1 && x2 < x4 + 0.5f) {
        dist1 = y3 - y1;
        dist2 = y4 - y2;
        VectorCopy(V1, p1a);
        VectorCopy(V2, p2a);
        VectorCopy(V3, p1b);
        VectorCopy(V4, p2b);
    } else {
        // Left end of the overlap, which is the larger of x1 and x3. Corners within 0.1 count as
        // the same point.
        if (x3 - 0.1f < x1 && x1 < x3 + 0.1f) {
            dist1 = y3 - y1;
            VectorCopy(V1, p1a);
            VectorCopy(V3, p1b);
        } else if (x1 < x3) {
            // Height of area 1's edge below or above V3. With edge 1 from (0,0) to (64,16) and V3
            // at (16,20), y is 4 and dist1 is 16. The divisor cannot be zero, since x1 < x3 < x2
            // here.
            y = y1 + (x3 - x1) * (y2 - y1) / (x2 - x1);
            dist1 = y3 - y;
            AAS_SetPoint(p1a, V3, y);
            VectorCopy(V3, p1b);
        } else {
            y = y3 + (x1 - x3) * (y4 - y3) / (x4 - x3);
            dist1 = y - y1;
            VectorCopy(V1, p1a);
            AAS_SetPoint(p1b, V1, y);
        }
        // Right end of the overlap, the smaller of x2 and x4, handled the same way.
        if (x4 - 0.1f < x2 && x2 < x4 + 0.1f) {
            dist2 = y4 - y2;
            VectorCopy(V2, p2a);
            VectorCopy(V4, p2b);
        } else if (x2 < x4) {
            y = y3 + (x2 - x3) * (y4 - y3) / (x4 - x3);
            dist2 = y - y2;
            VectorCopy(V2, p2a);
            AAS_SetPoint(p2b, V2, y);
        } else {
            y = y1 + (x4 - x1) * (y2 - y1) / (x2 - x1);
            dist2 = y4 - y;
            AAS_SetPoint(p2a, V4, y);
            VectorCopy(V4, p2b);
        }
    }
    float dist;
    vec3_t start, end;
    // If the height difference is the same at both ends to within 1 unit, the move goes through
    // the middle of the overlap. Otherwise it goes through the end with the smaller signed
    // difference: of 4 and 20 it takes 4, of -8 and -40 it takes -40.
    if (dist2 - 1 < dist1 && dist1 < dist2 + 1) {
        dist = dist1;
        VectorAdd(p1a, p2a, start);
        VectorScale(start, 0.5f, start);
        VectorAdd(p1b, p2b, end);
        VectorScale(end, 0.5f, end);
    } else if (dist1 < dist2) {
        dist = dist1;
        VectorCopy(p1a, start);
        VectorCopy(p1b, end);
    } else {
        dist = dist2;
        VectorCopy(p2a, start);
        VectorCopy(p2b, end);
    }
    float length = Distance(p2b, p1b);
    // dist is compared with its sign, so a drop of 30 (-30) beats a step up of 8. Within 1 unit
    // the longer overlap wins.
    if (dist < best->dist || (dist < best->dist + 1 && length > best->length)) {
        best->dist = dist;
        best->length = length;
        best->found = 1;
        best->edgenum = edgenum;
        VectorCopy(start, best->start);
        VectorCopy(end, best->end);
        VectorCopy(normal, best->normal);
    }
}

// First collects the best crossing from area 1's ground faces and, if it is liquid, the best from
// its upward top faces. Then the moves a to e are tried in order and the first that fits decides,
// so a pair gets at most one link. Reordering the cases changes which move is chosen.
int AAS_FindStepReach(int area1, int area2) {
    if (!AAS_AreaOnGround(area1) && !AAS_AreaInLiquid(area1)) return 0;
    if (!AAS_AreaOnGround(area2) && !AAS_AreaInLiquid(area2)) return 0;
    int area1swim = AAS_AreaInLiquid(area1);
    if (!AAS_AreasNear(area1, area2, REACH_NEAR, 2)) return 0;
    const aas_area_t *a1 = &aasworld.areas[area1], *a2 = &aasworld.areas[area2];
    // The distance of 99999 lets the first real candidate win.
    stepcandidate_t ground = {99999, 0, 0, 0, {}, {}, {}}, water = {99999, 0, 0, 0, {}, {}, {}};
    for (int i = 0; i < a1->numfaces; i++) {
        int face1num = AAS_AreaFaceNum(a1, i);
        int faceside = face1num < 0;
        const aas_face_t *face1 = AAS_Face(face1num);
        if (!face1num) continue;
        int groundface = (face1->faceflags & FF_GROUND) != 0;
        if (!groundface) {
            if (!area1swim) continue;
            // The opposite choice to the one in AAS_FindSwimReach: this normal points out of area
            // 1. Requiring it to point upward keeps only faces on top of the liquid, tilted by no
            // more than about 45 degrees.
            const aas_plane_t *plane = &aasworld.planes[face1->planenum ^ !faceside];
            if (plane->normal[2] < REACH_FLOOR_STEEPNESS) continue;
        }
        for (int k = 0; k < face1->numedges; k++) {
            int edge1num = AAS_FaceEdgeNum(face1, k);
            if (!edge1num) continue;
            int side = edge1num < 0;
            // The order of v1 and v2 decides which way the normal points, and the link ends are
            // later pushed along it. For a water face the winding also depends on the side it is
            // seen from: faceside 1 leaves side as it is, faceside 0 flips it.
            if (!groundface) side = side == faceside;
            const aas_edge_t *edge1 = &aasworld.edges[abs(edge1num)];
            vec3_t v1, v2, dir, normal, up = {0, 0, 1};
            VectorCopy(AAS_VertexOf(edge1->v[!side]), v1);
            VectorCopy(AAS_VertexOf(edge1->v[side]), v2);
            VectorSubtract(v2, v1, dir);
            // Crossing with the up vector keeps the normal horizontal even for a sloping edge, so
            // the plane through the edge is vertical.
            CrossProduct(dir, up, normal);
            VectorNormalize(normal);
            float d = DotProduct(normal, v1);
            for (int j = 0; j < a2->numfaces; j++) {
                const aas_face_t *face2 = AAS_Face(AAS_AreaFaceNum(a2, j));
                if (!AAS_AreaFaceNum(a2, j) || !(face2->faceflags & FF_GROUND)) continue;
                for (int l = 0; l < face2->numedges; l++) {
                    int edge2num = AAS_FaceEdgeNum(face2, l);
                    if (!edge2num) continue;
                    vec3_t v3, v4;
                    AAS_EdgePoints(edge2num, v3, v4);
                    // Both ends of area 2's edge must lie within 0.1 of that vertical plane; their
                    // heights don't matter yet.
                    if (fabsf(DotProduct(normal, v3) - d) > 0.1f || fabsf(DotProduct(normal, v4) - d) > 0.1f) continue;
                    AAS_StepCandidate(v1, v2, v3, v4, normal, abs(edge1num), groundface ? &ground : &water);
                }
            }
        }
    }
    const aas_settings_t *s = &aassettings;
    vec3_t start, end;
    // a. step up onto a floor at most a step higher
    if (ground.found && ground.dist >= 0 && ground.dist < s->phys_maxstep) {
        VectorMA(ground.start, 0.1f, ground.normal, start);
        VectorMA(ground.end, 5, ground.normal, end);
        float time = !AAS_AreaCrouchOnly(area1) && AAS_AreaCrouchOnly(area2) ? s->rs_startcrouch : 0;
        return AAS_NewReachLink(area1, area2, 0, ground.edgenum, start, end, TT_WALK, time) != nullptr;
    }
    // b. jump out of the water onto a ledge
    if (water.found) {
        vec3_t test;
        // Probes 2 units back from the ledge and phys_maxwaterjump below it. If there is no liquid
        // at that point, the ledge is too high above the water there, and the cases below are
        // tried instead.
        VectorMA(water.end, -2, water.normal, test);
        test[2] -= s->phys_maxwaterjump;
        int testarea = AAS_PointAreaNum(test);
        if ((aasworld.areasettings[testarea].areaflags & AF_LIQUID) && water.dist < s->phys_maxwaterjump + 24 &&
            !AAS_AreaCrouchOnly(area1) && !AAS_AreaCrouchOnly(area2)) {
            VectorMA(water.end, 15, water.normal, end);
            return AAS_NewReachLink(area1, area2, 0, water.edgenum, water.start, end, TT_WATERJUMP, s->rs_waterjump) !=
                   nullptr;
        }
    }
    // c. jump over a barrier
    if (ground.found && ground.dist > 0 && ground.dist < s->phys_maxbarrier &&
        (!water.found || ground.dist - water.dist < 16) && !AAS_AreaCrouchOnly(area1) && !AAS_AreaCrouchOnly(area2)) {
        // Rises below phys_maxstep have already returned above. With water present, ground.dist -
        // water.dist is how far the surface lies above the floor edge: a ledge 30 above the floor
        // and 20 above the water gives 10 and passes, while 40 and 10 give 30 and fail.
        VectorMA(ground.start, 0.1f, ground.normal, start);
        VectorMA(ground.end, 5, ground.normal, end);
        return AAS_NewReachLink(area1, area2, 0, ground.edgenum, start, end, TT_BARRIERJUMP, s->rs_barrierjump) !=
               nullptr;
    }
    // d. step down less than a step
    if (ground.found && ground.dist < 0 && ground.dist > -s->phys_maxstep) {
        VectorMA(ground.start, 0.1f, ground.normal, start);
        VectorMA(ground.end, 5, ground.normal, end);
        return AAS_NewReachLink(area1, area2, 0, ground.edgenum, start, end, TT_WALK, 1) != nullptr;
    }
    // e. walk off a ledge onto the floor below
    if (ground.found && ground.dist <= -s->phys_maxstep &&
        (!s->rs_maxfallheight || fabsf(ground.dist) < s->rs_maxfallheight)) {
        // The end is moved 2 units past the edge in place, so the trace, the landing test and the
        // link all use the shifted point. A rs_maxfallheight of 0 means no limit on the fall.
        VectorMA(ground.end, 2, ground.normal, ground.end);
        // The trace starts straight above the landing point at the height of the ledge and stops 4
        // units short of the floor, so that the floor itself doesn't block it.
        vec3_t tracestart = {ground.end[0], ground.end[1], ground.start[2]}, traceend;
        VectorCopy(ground.end, traceend);
        traceend[2] += 4;
        aas_boxtrace_t trace = AAS_TraceBoundingBox(tracestart, traceend, PT_NORMAL, -1);
        // The whole way down must be free; hitting anything on the way gives no link.
        if (trace.startsolid || trace.fraction < 1) return 0;
        vec3_t landing;
        VectorCopy(trace.endpos, landing);
        landing[2] += 1;
        // The point just above the landing must belong to area 2, not to some other area lying in
        // between.
        if (AAS_PointAreaNum(landing) != area2) return 0;
        if (AAS_LineCrossesPortal(tracestart, traceend)) return 0;
        // The fall adds time in proportion to its height: 128 units at a gravity of 800 add 128 *
        // 50 / 800 = 8. Damage is added only when neither liquid nor a jump pad receives the fall.
        float time = s->rs_startwalkoffledge + fabsf(ground.dist) * 50 / s->phys_gravity;
        if (!AAS_AreaInLiquid(area2) && !AAS_AreaHasJumpPad(area2)) time += AAS_FallDamageCost(ground.dist, 1);
        return AAS_NewReachLink(area1, area2, 0, ground.edgenum, ground.start, ground.end, TT_WALKOFFLEDGE, time) !=
               nullptr;
    }
    return 0;
}

// Whether the floor of the grounded area on the other side of a wall face leaves a gap at the edge:
// the first other face there with the edge must not be a solid floor.
static int AAS_GapBeyond(int other, int wallface, int edgenum) {
    const aas_area_t *area = &aasworld.areas[other];
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = abs(AAS_AreaFaceNum(area, i));
        // The wall face holds the edge too, so it has to be skipped or it would be taken for the
        // floor beyond.
        if (!facenum || facenum == wallface) continue;
        const aas_face_t *face = &aasworld.faces[facenum];
        for (int k = 0; k < face->numedges; k++) {
            if (abs(AAS_FaceEdgeNum(face, k)) != edgenum) continue;
            // Both flags are required for a continuing floor; a face with just one of them counts
            // as a gap.
            return (face->faceflags & (FF_SOLID | FF_GROUND)) != (FF_SOLID | FF_GROUND);
        }
    }
    // No other face there uses the edge, which the caller treats as no ledge.
    return 0;
}

// For each floor edge, finds the faces of the same area that share it but are not ground, and
// drops a box just beyond the edge to see where it lands. It must run after the other searches,
// because it skips areas that already have a link from here.
void AAS_FindLedgeDropReach(int areanum) {
    if (!AAS_AreaOnGround(areanum) || AAS_AreaInLiquid(areanum)) return;
    const aas_settings_t *s = &aassettings;
    const aas_area_t *area = &aasworld.areas[areanum];
    for (int i = 0; i < area->numfaces; i++) {
        int face1num = abs(AAS_AreaFaceNum(area, i));
        const aas_face_t *face1 = &aasworld.faces[face1num];
        if (!face1num || !(face1->faceflags & FF_GROUND)) continue;
        for (int k = 0; k < face1->numedges; k++) {
            int edge1num = AAS_FaceEdgeNum(face1, k);
            if (!edge1num) continue;
            for (int j = 0; j < area->numfaces; j++) {
                int face2num = abs(AAS_AreaFaceNum(area, j));
                const aas_face_t *face2 = &aasworld.faces[face2num];
                if (!face2num || (face2->faceflags & FF_GROUND)) continue;
                for (int l = 0; l < face2->numedges; l++) {
                    if (abs(AAS_FaceEdgeNum(face2, l)) != abs(edge1num)) continue;
                    // The area on the far side of the wall face, whichever side this one is on.
                    int other = face2->frontarea == areanum ? face2->backarea : face2->frontarea;
                    // The floor goes on beyond this face, so there is no ledge here. The break
                    // leaves only this face's edge loop; other faces with the same edge are still
                    // tried.
                    if (AAS_AreaOnGround(other) && !AAS_GapBeyond(other, face2num, abs(edge1num))) break;
                    vec3_t v1, v2, edgevec, dir, mid, down;
                    AAS_EdgePoints(edge1num, v1, v2);
                    VectorSubtract(v2, v1, edgevec);
                    // Perpendicular to the edge within the plane of the floor. The drop starts 8
                    // units along it.
                    CrossProduct(AAS_FacePlane(face1)->normal, edgevec, dir);
                    VectorNormalize(dir);
                    VectorAdd(v1, v2, mid);
                    VectorScale(mid, 0.5f, mid);
                    VectorMA(mid, 8, dir, mid);
                    VectorCopy(mid, down);
                    down[2] -= 1000;
                    aas_boxtrace_t trace = AAS_TraceBoundingBox(mid, down, PT_CROUCH, -1);
                    if (trace.startsolid) continue;
                    int reacharea = AAS_PointAreaNum(trace.endpos);
                    // Landing back in the same area is no move, and an existing link is kept. This
                    // also means that when several edges lead to one area, only the first gets a
                    // link.
                    if (reacharea == areanum || AAS_ReachLinkExists(areanum, reacharea)) continue;
                    if (!AAS_AreaOnGround(reacharea) && !AAS_AreaInLiquid(reacharea)) continue;
                    if (AAS_AreaFlagged(reacharea, AC_LAVA | AC_SLIME)) continue;
                    if (AAS_LineCrossesPortal(mid, down)) continue;
                    float fall = mid[2] - trace.endpos[2];
                    // As in AAS_FindStepReach, 0 switches the height limit off.
                    if (s->rs_maxfallheight && fabsf(fall) > s->rs_maxfallheight) continue;
                    float time = s->rs_startwalkoffledge + fabsf(fall) * 50 / s->phys_gravity;
                    if (!AAS_AreaInLiquid(reacharea) && !AAS_AreaHasJumpPad(reacharea))
                        time += AAS_FallDamageCost(fall, 0);
                    // When no link can be created, the search for this area ends at once instead
                    // of trying further edges.
                    if (!AAS_NewReachLink(areanum, reacharea, 0, edge1num, mid, trace.endpos, TT_WALKOFFLEDGE, time))
                        return;
                }
            }
        }
    }
}
