// Convex windings: allocation in the zone, the base square of a plane, clipping and chopping by
// planes, and the measures and checks of a polygon. The patch collision code
// (collision/cm_patch.cpp) is the only user; nothing here runs during a trace.
#include "cm_polylib.h"

#include <math.h>
#include <stdio.h>

// FreeWinding writes this into numpoints just before the memory goes back, so that a second free
// of the same winding can be noticed. It is compared as unsigned because the value is too large
// for a signed int.
#define FREED_WINDING 0xdeaddead
// 64 + 4 = 68, the same room as the p array of winding_t. A full winding of 64 points may be
// clipped with maxpts 68 before the result is checked.
#define CLIP_POINTS (MAX_POINTS_ON_WINDING + 4)  // the clippers' working arrays

// Windings not yet freed, so that an error raised while some are held (a full plane table, a clip
// past its points) can give them back: the patch code holds only a few at a time.
#define MAX_LIVE_WINDINGS 16
// Entries 0 to numLiveWindings - 1 are in use, in no fixed order.
static winding_t *liveWindings[MAX_LIVE_WINDINGS];
static int numLiveWindings;

// The points argument is only checked against the limit: the block is the same size whatever is
// asked for. numpoints starts at 0, so the caller sets it or grows it through AddPoint.
winding_t *AllocWinding(int points) {
    if (points > CLIP_POINTS) Com_Error(ERR_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
    winding_t *w = (winding_t *)Z_Malloc((int)sizeof(winding_t));
    memset(w, 0, sizeof(winding_t));
    // A winding made while the table is full is not listed, and FreeLiveWindings then does not
    // reach it. Code that holds more at once needs a larger MAX_LIVE_WINDINGS.
    if (numLiveWindings < MAX_LIVE_WINDINGS) liveWindings[numLiveWindings++] = w;
    return w;
}

// The winding must not be NULL, since numpoints is read at once.
void FreeWinding(winding_t *w) {
    if ((unsigned)w->numpoints == FREED_WINDING) Com_Error(ERR_FATAL, "FreeWinding: freed a freed winding");
    for (int i = numLiveWindings - 1; i >= 0; i--) {
        if (liveWindings[i] == w) {
            // The last entry fills the gap: freeing B from A, B, C leaves A, C.
            liveWindings[i] = liveWindings[--numLiveWindings];
            break;
        }
    }
    w->numpoints = (int)FREED_WINDING;
    Z_Free(w);
}

// Each FreeWinding takes its entry out of the table, which is what ends the loop. Pointers that
// callers still hold to these windings are dead afterwards.
void FreeLiveWindings(void) {
    while (numLiveWindings) FreeWinding(liveWindings[numLiveWindings - 1]);
}

// The normal must have unit length: normal * dist is taken as a point on the plane, and the up
// vector is projected with it.
winding_t *BaseWindingForPlane(const vec3_t normal, vec_t dist) {
    // Any ordinary component beats this start value, so x stays -1 only when every comparison
    // fails, as with a normal made of NaNs.
    float max = -MAX_MAP_BOUNDS;
    int x = -1;
    for (int i = 0; i < 3; i++) {
        float v = fabsf(normal[i]);
        if (v > max) {
            x = i;
            max = v;
        }
    }
    if (x == -1) Com_Error(ERR_DROP, "BaseWindingForPlane: no axis found");

    vec3_t vup = {0, 0, 0};
    // The up vector must not be parallel to the normal, or nothing would be left after the
    // projection below. A mostly vertical normal therefore takes the X axis, the others take Z.
    if (x == 2) {
        vup[0] = 1;
    } else {
        vup[2] = 1;
    }
    // Takes away the part of vup along the normal, which leaves a direction lying in the plane.
    float v = DotProduct(vup, normal);
    VectorMA(vup, -v, normal, vup);
    VectorNormalize2(vup, vup);

    vec3_t org, vright;
    VectorScale(normal, dist, org);
    CrossProduct(vup, normal, vright);
    VectorScale(vup, MAX_MAP_BOUNDS, vup);
    VectorScale(vright, MAX_MAP_BOUNDS, vright);

    winding_t *w = AllocWinding(4);
    // The corners run clockwise seen from the front. For normal (0,0,1) vup is +X and vright is
    // -Y, so they go (+,+), (+,-), (-,-), (-,+) in X and Y. WindingPlane and the edge normals in
    // CheckWinding rely on this order.
    VectorSubtract(org, vright, w->p[0]);
    VectorAdd(w->p[0], vup, w->p[0]);
    VectorAdd(org, vright, w->p[1]);
    VectorAdd(w->p[1], vup, w->p[1]);
    VectorAdd(org, vright, w->p[2]);
    VectorSubtract(w->p[2], vup, w->p[2]);
    VectorSubtract(org, vright, w->p[3]);
    VectorSubtract(w->p[3], vup, w->p[3]);
    w->numpoints = 4;
    return w;
}

winding_t *CopyWinding(const winding_t *w) {
    winding_t *c = AllocWinding(w->numpoints);
    memcpy(c->p, w->p, sizeof(vec3_t) * (size_t)w->numpoints);
    c->numpoints = w->numpoints;
    return c;
}

// The reversed order makes WindingPlane give the opposite normal.
winding_t *ReverseWinding(const winding_t *w) {
    winding_t *c = AllocWinding(w->numpoints);
    for (int i = 0; i < w->numpoints; i++) VectorCopy(w->p[w->numpoints - 1 - i], c->p[i]);
    c->numpoints = w->numpoints;
    return c;
}

// == clipping

typedef struct {
    // One entry more than the points: the first is repeated at the end, so that edge i can read i
    // + 1 without wrapping.
    vec_t dists[CLIP_POINTS + 1];
    int sides[CLIP_POINTS + 1];
    // Indexed by SIDE_FRONT, SIDE_BACK and SIDE_ON.
    int counts[3];
} windingSides_t;

static void ClassifyPoints(const winding_t *in, const vec3_t normal, vec_t dist, vec_t epsilon, windingSides_t *s) {
    s->counts[0] = s->counts[1] = s->counts[2] = 0;
    int i;
    for (i = 0; i < in->numpoints; i++) {
        vec_t d = DotProduct(in->p[i], normal) - dist;
        s->dists[i] = d;
        // A distance of exactly epsilon still counts as on the plane.
        s->sides[i] = d > epsilon ? SIDE_FRONT : d < -epsilon ? SIDE_BACK : SIDE_ON;
        s->counts[s->sides[i]]++;
    }
    s->sides[i] = s->sides[0];
    s->dists[i] = s->dists[0];
}

// The point between p1 and p2 on the plane; exact on axial planes.
static void SplitPoint(const vec_t *p1, const vec_t *p2, vec_t d1, vec_t d2, const vec3_t normal, vec_t dist,
                       vec3_t mid) {
    // The callers split only edges whose ends are strictly on opposite sides, so d1 - d2 is not
    // zero. With d1 = 3 and d2 = -1 the point lies 3 / 4 of the way to p2.
    vec_t dot = d1 / (d1 - d2);
    for (int j = 0; j < 3; j++) {
        if (normal[j] == 1) {
            mid[j] = dist;
        } else if (normal[j] == -1) {
            // Normal (-1,0,0) with distance 5 is the plane x = -5.
            mid[j] = -dist;
        } else {
            mid[j] = p1[j] + dot * (p2[j] - p1[j]);
        }
    }
}

static void CheckClipResult(const winding_t *w, int maxpts) {
    if (w->numpoints > maxpts) Com_Error(ERR_DROP, "ClipWinding: points exceeded estimate");
    if (w->numpoints > MAX_POINTS_ON_WINDING) Com_Error(ERR_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
}

// Appends a point, never past the winding's room: an overfull result is refused by CheckClipResult.
static void AddPoint(winding_t *w, int room, const vec3_t p) {
    if (w->numpoints < room) VectorCopy(p, w->p[w->numpoints]);
    // Counts the point even when it was not stored, which is how CheckClipResult sees the
    // overflow.
    w->numpoints++;
}

void ClipWinding(const winding_t *in, const vec3_t normal, vec_t dist, vec_t epsilon, winding_t **front,
                 winding_t **back) {
    windingSides_t s;
    ClassifyPoints(in, normal, dist, epsilon, &s);
    *front = *back = NULL;
    // A winding lying wholly on the plane also ends here, and so goes to the back.
    if (!s.counts[SIDE_FRONT]) {
        *back = CopyWinding(in);
        return;
    }
    if (!s.counts[SIDE_BACK]) {
        *front = CopyWinding(in);
        return;
    }

    int maxpts = in->numpoints + 4;  // can't use counts[0] + 2 because of fp grouping errors
    winding_t *f = *front = AllocWinding(maxpts);
    winding_t *b = *back = AllocWinding(maxpts);
    // A square from 0 to 4 cut at x = 1 gives two points at x = 1. Both results get them, so each
    // ends with four points.
    for (int i = 0; i < in->numpoints; i++) {
        const vec_t *p1 = in->p[i];
        if (s.sides[i] == SIDE_ON) {
            AddPoint(f, maxpts, p1);
            AddPoint(b, maxpts, p1);
            continue;
        }
        AddPoint(s.sides[i] == SIDE_FRONT ? f : b, maxpts, p1);
        // An end on the plane is added on its own turn; splitting here as well would double it.
        if (s.sides[i + 1] == SIDE_ON || s.sides[i + 1] == s.sides[i]) continue;
        vec3_t mid;
        // sides and dists repeat their first entry, but the points do not, hence the modulo.
        SplitPoint(p1, in->p[(i + 1) % in->numpoints], s.dists[i], s.dists[i + 1], normal, dist, mid);
        AddPoint(f, maxpts, mid);
        AddPoint(b, maxpts, mid);
    }
    CheckClipResult(f, maxpts);
    CheckClipResult(b, maxpts);
}

void ChopWindingInPlace(winding_t **inout, const vec3_t normal, vec_t dist, vec_t epsilon) {
    winding_t *in = *inout;
    windingSides_t s;
    ClassifyPoints(in, normal, dist, epsilon, &s);
    // A winding lying wholly on the plane is freed too, not kept.
    if (!s.counts[SIDE_FRONT]) {
        FreeWinding(in);
        *inout = NULL;
        return;
    }
    if (!s.counts[SIDE_BACK]) return;  // all in front

    int maxpts = in->numpoints + 4;
    winding_t *f = AllocWinding(maxpts);
    for (int i = 0; i < in->numpoints; i++) {
        const vec_t *p1 = in->p[i];
        if (s.sides[i] == SIDE_ON) {
            AddPoint(f, maxpts, p1);
            continue;
        }
        if (s.sides[i] == SIDE_FRONT) AddPoint(f, maxpts, p1);
        if (s.sides[i + 1] == SIDE_ON || s.sides[i + 1] == s.sides[i]) continue;
        vec3_t mid;
        SplitPoint(p1, in->p[(i + 1) % in->numpoints], s.dists[i], s.dists[i + 1], normal, dist, mid);
        AddPoint(f, maxpts, mid);
    }
    CheckClipResult(f, maxpts);
    // Freed only after the check: if that raises an error, *inout is still the old winding.
    FreeWinding(in);
    *inout = f;
}

// Takes over the input, which is freed in every case, unlike in ClipWinding. Returns NULL when
// nothing lies in front.
winding_t *ChopWinding(winding_t *in, const vec3_t normal, vec_t dist) {
    winding_t *f, *b;
    ClipWinding(in, normal, dist, 0.1f, &f, &b);
    FreeWinding(in);
    if (b) FreeWinding(b);
    return f;
}

// == measures

void WindingBounds(const winding_t *w, vec3_t mins, vec3_t maxs) {
    // An empty winding keeps these values, so its mins stay above its maxs.
    mins[0] = mins[1] = mins[2] = MAX_MAP_BOUNDS;
    maxs[0] = maxs[1] = maxs[2] = -MAX_MAP_BOUNDS;
    for (int i = 0; i < w->numpoints; i++) {
        for (int j = 0; j < 3; j++) {
            vec_t v = w->p[i][j];
            if (v < mins[j]) mins[j] = v;
            if (v > maxs[j]) maxs[j] = v;
        }
    }
}

// Uses the first three points only, so there must be three and they must not lie on one line. v2 x
// v1 points to the front for clockwise points.
void WindingPlane(const winding_t *w, vec3_t normal, vec_t *dist) {
    vec3_t v1, v2;
    VectorSubtract(w->p[1], w->p[0], v1);
    VectorSubtract(w->p[2], w->p[0], v2);
    CrossProduct(v2, v1, normal);
    VectorNormalize2(normal, normal);
    *dist = DotProduct(w->p[0], normal);
}

vec_t WindingArea(const winding_t *w) {
    vec_t total = 0;
    // A fan of triangles from point 0; a square of side 4 gives 8 + 8 = 16. Fewer than three
    // points give 0.
    for (int i = 2; i < w->numpoints; i++) {
        vec3_t d1, d2, cross;
        VectorSubtract(w->p[i - 1], w->p[0], d1);
        VectorSubtract(w->p[i], w->p[0], d2);
        CrossProduct(d1, d2, cross);
        total += 0.5f * VectorLength(cross);
    }
    return total;
}

void WindingCenter(const winding_t *w, vec3_t center) {
    VectorClear(center);
    for (int i = 0; i < w->numpoints; i++) VectorAdd(w->p[i], center, center);
    // This is the mean of the corners, not the centre of the area. An empty winding gives the
    // origin.
    if (w->numpoints) VectorScale(center, 1.0f / w->numpoints, center);
}

// Points within 0.1 of the plane do not decide: distances 0.05 and 3 give SIDE_FRONT. SIDE_ON
// needs all points that near.
int WindingOnPlaneSide(const winding_t *w, const vec3_t normal, vec_t dist) {
    bool front = false, back = false;
    for (int i = 0; i < w->numpoints; i++) {
        vec_t d = DotProduct(w->p[i], normal) - dist;
        if (d < -0.1f) back = true;
        if (d > 0.1f) front = true;
    }
    if (back && front) return SIDE_CROSS;
    if (front) return SIDE_FRONT;
    if (back) return SIDE_BACK;
    return SIDE_ON;
}

void RemoveColinearPoints(winding_t *w) {
    vec3_t p[MAX_POINTS_ON_WINDING];
    int nump = 0;
    for (int i = 0; i < w->numpoints; i++) {
        int j = (i + 1) % w->numpoints;
        int k = (i + w->numpoints - 1) % w->numpoints;
        vec3_t v1, v2;
        VectorSubtract(w->p[j], w->p[i], v1);
        VectorSubtract(w->p[i], w->p[k], v2);
        VectorNormalize2(v1, v1);
        VectorNormalize2(v2, v2);
        // Both edges are unit vectors, so a dot of 0.999 or more means a turn of under about 2.6
        // degrees, and the point is dropped. Neighbours are read from the unchanged winding, not
        // from the points kept so far.
        if (DotProduct(v1, v2) < 0.999f && nump < MAX_POINTS_ON_WINDING) {
            VectorCopy(w->p[i], p[nump]);
            nump++;
        }
    }
    if (nump == w->numpoints) return;
    w->numpoints = nump;
    memcpy(w->p, p, (size_t)nump * sizeof(p[0]));
}

void CheckWinding(const winding_t *w) {
    // Comes first because the plane below needs three points.
    if (w->numpoints < 3) Com_Error(ERR_DROP, "CheckWinding: %i points", w->numpoints);
    vec_t area = WindingArea(w);
    if (area < 1) Com_Error(ERR_DROP, "CheckWinding: %f area", area);

    vec3_t facenormal;
    vec_t facedist;
    WindingPlane(w, facenormal, &facedist);
    for (int i = 0; i < w->numpoints; i++) {
        const vec_t *p1 = w->p[i];
        for (int j = 0; j < 3; j++) {
            if (p1[j] > MAX_MAP_BOUNDS || p1[j] < -MAX_MAP_BOUNDS) Com_Error(ERR_DROP, "CheckFace: BUGUS_RANGE: %f", p1[j]);
        }
        int j = i + 1 == w->numpoints ? 0 : i + 1;
        vec_t d = DotProduct(p1, facenormal) - facedist;
        if (d < -0.1f || d > 0.1f) Com_Error(ERR_DROP, "CheckWinding: point off plane");

        const vec_t *p2 = w->p[j];
        vec3_t dir, edgenormal;
        VectorSubtract(p2, p1, dir);
        if (VectorLength(dir) < 0.1f) Com_Error(ERR_DROP, "CheckWinding: degenerate edge");
        // Points out of the polygon for clockwise points, so no other point may lie more than 0.1
        // beyond the edge.
        CrossProduct(facenormal, dir, edgenormal);
        VectorNormalize2(edgenormal, edgenormal);
        vec_t edgedist = DotProduct(p1, edgenormal) + 0.1f;
        for (j = 0; j < w->numpoints; j++) {
            if (j == i) continue;
            if (DotProduct(w->p[j], edgenormal) > edgedist) Com_Error(ERR_DROP, "CheckWinding: non-convex");
        }
    }
}

// The hull's points stay in order around it: each hull edge that some new point lies outside of is
// replaced by the two edges through that point.
void AddWindingToConvexHull(const winding_t *w, winding_t **hull, const vec3_t normal) {
    // The first winding becomes the hull as it is, so its points must already run clockwise about
    // the normal.
    if (!*hull) {
        *hull = CopyWinding(w);
        return;
    }
    vec3_t hullPoints[CLIP_POINTS], newHull[CLIP_POINTS];
    bool outside[CLIP_POINTS];
    int numHullPoints = (*hull)->numpoints;
    memcpy(hullPoints, (*hull)->p, (size_t)numHullPoints * sizeof(vec3_t));

    for (int i = 0; i < w->numpoints; i++) {
        const vec_t *p = w->p[i];
        // which hull edges the point lies outside of
        for (int j = 0; j < numHullPoints; j++) {
            int k = (j + 1) % numHullPoints;
            vec3_t dir, hullDir;
            VectorSubtract(hullPoints[k], hullPoints[j], dir);
            VectorNormalize2(dir, dir);
            CrossProduct(normal, dir, hullDir);
            vec3_t v;
            VectorSubtract(p, hullPoints[j], v);
            // A point less than 0.1 beyond an edge counts as inside and does not grow the hull.
            outside[j] = DotProduct(v, hullDir) >= 0.1f;
        }
        int j;
        for (j = 0; j < numHullPoints; j++) {
            if (outside[j] && !outside[(j + numHullPoints - 1) % numHullPoints]) break;
        }
        if (j == numHullPoints) continue;  // inside every edge

        if (numHullPoints + 1 > MAX_POINTS_ON_WINDING) Com_Error(ERR_DROP, "AddWindingToConvexHull: MAX_POINTS_ON_WINDING");
        // the points between outside edges go; the new point follows the first outside edge's start
        int n = 0;
        for (int k = 0; k < numHullPoints; k++) {
            int prev = (k + numHullPoints - 1) % numHullPoints;
            // Point k joins edges prev and k. With four points and only edge 1 outside, the result
            // is 0, 1, new, 2, 3; with edges 1 and 2 outside, point 2 goes and it is 0, 1, new, 3.
            if (outside[prev] && outside[k]) continue;
            VectorCopy(hullPoints[k], newHull[n]);
            n++;
            if (outside[k] && !outside[prev]) {
                VectorCopy(p, newHull[n]);
                n++;
            }
        }
        numHullPoints = n;
        // The next point is tested against the hull grown so far.
        memcpy(hullPoints, newHull, (size_t)n * sizeof(vec3_t));
    }

    // The points are already in hullPoints. The hull becomes a new winding even if nothing was
    // added, so copies of the old pointer must not be used.
    FreeWinding(*hull);
    winding_t *out = AllocWinding(numHullPoints);
    out->numpoints = numHullPoints;
    memcpy(out->p, hullPoints, (size_t)numHullPoints * sizeof(vec3_t));
    *hull = out;
}

void PrintWinding(const winding_t *w) {
    for (int i = 0; i < w->numpoints; i++) printf("(%5.1f, %5.1f, %5.1f)\n", w->p[i][0], w->p[i][1], w->p[i][2]);
}
