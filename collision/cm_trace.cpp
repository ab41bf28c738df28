// Box, point and capsule traces and position tests against the world's tree, inline models (also
// placed and turned), the temporary box and the temporary capsule, and the frame's work counters.
// Patches are clipped by collision/cm_patch.cpp. Nothing here allocates: traces are a hot path.
#include "cm_local.h"

#include <math.h>

int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;

static bool CM_NoCurves(void) { return cm_noCurves && cm_noCurves->integer; }

// Brush or patch k of a leaf when this trace has not tested it yet (through another leaf) and its
// contents are in the mask; it counts as tested from now on.
static cBrush_t *CM_LeafBrushToTest(const traceState_t *tw, const cLeaf_t *leaf, int k) {
    cBrush_t *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
    if (b->checkcount == cm.checkcount) return NULL;
    b->checkcount = cm.checkcount;
    return b->contents & tw->contents ? b : NULL;
}

static cPatch_t *CM_LeafPatchToTest(const traceState_t *tw, const cLeaf_t *leaf, int k) {
    cPatch_t *patch = cm.surfaces[cm.leafsurfaces[leaf->firstLeafSurface + k]];
    if (!patch || patch->checkcount == cm.checkcount) return NULL;
    patch->checkcount = cm.checkcount;
    return patch->contents & tw->contents ? patch : NULL;
}

// == position tests

static void CM_TestBoxInBrush(traceState_t *tw, const cBrush_t *brush) {
    if (!brush->numsides) return;
    for (int i = 0; i < 3; i++) {
        if (tw->bounds[0][i] > brush->bounds[1][i] || tw->bounds[1][i] < brush->bounds[0][i]) return;
    }

    // the bounds check stood for the six axial sides
    for (int i = 6; i < brush->numsides; i++) {
        const plane_t *plane = brush->sides[i].plane;
        float dist;
        vec3_t point;
        if (tw->sphere.use) {
            dist = plane->dist + tw->sphere.radius;
            if (DotProduct(plane->normal, tw->sphere.offset) > 0) {
                VectorSubtract(tw->start, tw->sphere.offset, point);
            } else {
                VectorAdd(tw->start, tw->sphere.offset, point);
            }
        } else {
            dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
            VectorCopy(tw->start, point);
        }
        if (DotProduct(point, plane->normal) - dist > 0) return;
    }

    tw->trace.startsolid = tw->trace.allsolid = 1;
    tw->trace.fraction = 0;
    tw->trace.contents = brush->contents;
}

static void CM_TestInLeaf(traceState_t *tw, const cLeaf_t *leaf) {
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        cBrush_t *b = CM_LeafBrushToTest(tw, leaf, k);
        if (!b) continue;
        CM_TestBoxInBrush(tw, b);
        if (tw->trace.allsolid) return;
    }
    if (CM_NoCurves()) return;
    for (int k = 0; k < leaf->numLeafSurfaces; k++) {
        cPatch_t *patch = CM_LeafPatchToTest(tw, leaf, k);
        if (!patch) continue;
        if (CM_PositionTestInPatchCollide(tw, patch->pc)) {
            tw->trace.startsolid = tw->trace.allsolid = 1;
            tw->trace.fraction = 0;
            tw->trace.contents = patch->contents;
            return;
        }
    }
}

static void CM_PositionTest(traceState_t *tw) {
    vec3_t mins, maxs;
    VectorAdd(tw->start, tw->size[0], mins);
    VectorAdd(tw->start, tw->size[1], maxs);
    for (int i = 0; i < 3; i++) {
        mins[i] -= 1;
        maxs[i] += 1;
    }
    int leafs[MAX_POSITION_LEAFS], lastLeaf;
    int count = CM_BoxLeafnums(mins, maxs, leafs, MAX_POSITION_LEAFS, &lastLeaf);
    cm.checkcount++;
    for (int i = 0; i < count; i++) {
        CM_TestInLeaf(tw, &cm.leafs[leafs[i]]);
        if (tw->trace.allsolid) return;
    }
}

// == the temporary capsule

typedef struct {
    vec3_t centre;
    float radius, halfheight;
    vec3_t top, bottom;  // the end spheres' centres
} modelCapsule_t;

static void CM_ModelCapsule(const cmodel_t *model, modelCapsule_t *c) {
    VectorAdd(model->mins, model->maxs, c->centre);
    VectorScale(c->centre, 0.5f, c->centre);
    float halfwidth = model->maxs[0] - c->centre[0];
    c->halfheight = model->maxs[2] - c->centre[2];
    c->radius = halfwidth < c->halfheight ? halfwidth : c->halfheight;
    vec3_t offset = {0, 0, c->halfheight - c->radius};
    VectorAdd(c->centre, offset, c->top);
    VectorSubtract(c->centre, offset, c->bottom);
}

static void CM_SetAllSolidStart(traceState_t *tw) {
    tw->trace.startsolid = tw->trace.allsolid = 1;
    tw->trace.fraction = 0;
}

static void CM_TestCapsuleInCapsule(traceState_t *tw, const cmodel_t *model) {
    modelCapsule_t c;
    CM_ModelCapsule(model, &c);
    vec3_t top, bottom;
    VectorAdd(tw->start, tw->sphere.offset, top);
    VectorSubtract(tw->start, tw->sphere.offset, bottom);
    float r = c.radius + tw->sphere.radius;
    float rr = r * r;
    const float *mine[2] = {top, bottom}, *theirs[2] = {c.top, c.bottom};
    for (int i = 0; i < 2; i++) {
        for (int j = 0; j < 2; j++) {
            vec3_t d;
            VectorSubtract(mine[i], theirs[j], d);
            if (VectorLengthSquared(d) < rr) {
                CM_SetAllSolidStart(tw);
                return;
            }
        }
    }
    // the cylinders between the spheres, in the horizontal plane
    if ((top[2] >= c.bottom[2] && top[2] <= c.top[2]) || (bottom[2] >= c.bottom[2] && bottom[2] <= c.top[2])) {
        vec3_t d;
        VectorSubtract(top, c.top, d);
        d[2] = 0;
        if (VectorLengthSquared(d) < rr) CM_SetAllSolidStart(tw);
    }
}

// x * (an approximation of 1 / sqrt x, refined twice)
static float CM_SquareRoot(float x) {
    int32_t bits;
    memcpy(&bits, &x, 4);
    bits = 0x5f3759df - (bits >> 1);
    float y;
    memcpy(&y, &bits, 4);
    y = y * (1.5f - 0.5f * x * y * y);
    y = y * (1.5f - 0.5f * x * y * y);
    return x * y;
}

// Squared distance from p to the segment a..b with direction dir.
static float CM_DistanceFromLineSquared(const vec3_t p, const vec3_t a, const vec3_t b, const vec3_t dir) {
    vec3_t proj, t;
    VectorSubtract(p, a, t);
    float d = DotProduct(t, dir);
    VectorMA(a, d, dir, proj);
    for (int j = 0; j < 3; j++) {
        if ((proj[j] > a[j] && proj[j] > b[j]) || (proj[j] < a[j] && proj[j] < b[j])) {
            const float *nearer = fabsf(proj[j] - a[j]) < fabsf(proj[j] - b[j]) ? a : b;
            VectorSubtract(p, nearer, t);
            return VectorLengthSquared(t);
        }
    }
    VectorSubtract(p, proj, t);
    return VectorLengthSquared(t);
}

// A start within radius of origin: startsolid, and allsolid when the end is within it too.
static bool CM_StartsInRadius(traceState_t *tw, const vec3_t start, const vec3_t end, const vec3_t origin, float radius) {
    vec3_t v;
    VectorSubtract(start, origin, v);
    if (VectorLengthSquared(v) >= radius * radius) return false;
    tw->trace.startsolid = 1;
    tw->trace.fraction = 0;
    VectorSubtract(end, origin, v);
    if (VectorLengthSquared(v) < radius * radius) tw->trace.allsolid = 1;
    return true;
}

// Where a point moving from start to end first comes within radius + CAPSULE_RADIUS_EPSILON of
// origin; false when the segment never comes within radius (and does not end near it).
static bool CM_SweepToRadius(const vec3_t start, const vec3_t end, const vec3_t origin, float radius, float *fraction) {
    vec3_t v, dir;
    VectorSubtract(end, start, dir);
    float length = VectorNormalize(dir);
    float l1 = CM_DistanceFromLineSquared(origin, start, end, dir);
    VectorSubtract(end, origin, v);
    float l2 = VectorLengthSquared(v);
    if (l1 >= radius * radius && l2 > (radius + TRACE_CLIP_EPSILON) * (radius + TRACE_CLIP_EPSILON)) return false;

    VectorSubtract(start, origin, v);
    float re = radius + CAPSULE_RADIUS_EPSILON;
    float b = 2.0f * DotProduct(dir, v);
    float c = VectorLengthSquared(v) - re * re;
    float disc = b * b - 4.0f * c;
    if (disc <= 0) return false;
    float t = (-b - CM_SquareRoot(disc)) / 2.0f;
    *fraction = t < 0 ? 0 : t / length;
    return true;
}

// The hit of a round surface about origin at the hit point; upright surfaces get a level normal.
static void CM_SetRoundHit(traceState_t *tw, float fraction, const vec3_t hit, const vec3_t origin, float radius,
                           bool level) {
    tw->trace.fraction = fraction;
    vec3_t normal, world;
    VectorSubtract(hit, origin, normal);
    if (level) normal[2] = 0;
    VectorScale(normal, 1.0f / (radius + CAPSULE_RADIUS_EPSILON), tw->trace.plane.normal);
    VectorAdd(hit, tw->modelOrigin, world);
    tw->trace.plane.dist = DotProduct(tw->trace.plane.normal, world);
    tw->trace.contents = CONTENTS_BODY;
}

static void CM_TraceThroughSphere(traceState_t *tw, const vec3_t origin, float radius, const vec3_t start,
                                  const vec3_t end) {
    if (CM_StartsInRadius(tw, start, end, origin, radius)) return;
    float fraction;
    if (!CM_SweepToRadius(start, end, origin, radius, &fraction) || fraction >= tw->trace.fraction) return;
    vec3_t dir, hit;
    VectorSubtract(end, start, dir);
    VectorMA(start, fraction, dir, hit);
    CM_SetRoundHit(tw, fraction, hit, origin, radius, false);
}

// Only x and y count, but for the height of the start and of the hit.
static void CM_TraceThroughVerticalCylinder(traceState_t *tw, const vec3_t origin, float radius, float halfheight,
                                            const vec3_t start, const vec3_t end) {
    vec3_t start2d = {start[0], start[1], 0}, end2d = {end[0], end[1], 0}, origin2d = {origin[0], origin[1], 0};
    if (start[2] <= origin[2] + halfheight && start[2] >= origin[2] - halfheight &&
        CM_StartsInRadius(tw, start2d, end2d, origin2d, radius)) {
        return;
    }
    float fraction;
    if (!CM_SweepToRadius(start2d, end2d, origin2d, radius, &fraction) || fraction >= tw->trace.fraction) return;
    vec3_t dir, hit;
    VectorSubtract(end, start, dir);
    VectorMA(start, fraction, dir, hit);
    if (hit[2] < origin[2] - halfheight || hit[2] > origin[2] + halfheight) return;
    CM_SetRoundHit(tw, fraction, hit, origin, radius, true);
}

static void CM_TraceCapsuleThroughCapsule(traceState_t *tw, const cmodel_t *model) {
    for (int i = 0; i < 3; i++) {
        if (tw->bounds[0][i] > model->maxs[i] + 1 || tw->bounds[1][i] < model->mins[i] - 1) return;
    }
    modelCapsule_t c;
    CM_ModelCapsule(model, &c);
    float radius = c.radius + tw->sphere.radius;
    if (tw->start[0] != tw->end[0] || tw->start[1] != tw->end[1]) {
        float h = c.halfheight + tw->sphere.halfheight - radius;
        if (h > 0) CM_TraceThroughVerticalCylinder(tw, c.centre, radius, h, tw->start, tw->end);
    }
    vec3_t start, end;
    VectorSubtract(tw->start, tw->sphere.offset, start);
    VectorSubtract(tw->end, tw->sphere.offset, end);
    CM_TraceThroughSphere(tw, c.top, radius, start, end);
    VectorAdd(tw->start, tw->sphere.offset, start);
    VectorAdd(tw->end, tw->sphere.offset, end);
    CM_TraceThroughSphere(tw, c.bottom, radius, start, end);
}

static void CM_TraceThroughLeaf(traceState_t *tw, const cLeaf_t *leaf);

static void CM_SetSweptBounds(traceState_t *tw) {
    for (int i = 0; i < 3; i++) {
        float lo = tw->start[i] < tw->end[i] ? tw->start[i] : tw->end[i];
        float hi = tw->start[i] < tw->end[i] ? tw->end[i] : tw->start[i];
        if (tw->sphere.use) {
            tw->bounds[0][i] = lo - fabsf(tw->sphere.offset[i]) - tw->sphere.radius;
            tw->bounds[1][i] = hi + fabsf(tw->sphere.offset[i]) + tw->sphere.radius;
        } else {
            tw->bounds[0][i] = lo + tw->size[0][i];
            tw->bounds[1][i] = hi + tw->size[1][i];
        }
    }
}

// The capsule becomes the swept shape and the trace's box the obstacle.
static void CM_TraceBoxThroughCapsule(traceState_t *tw, const cmodel_t *model, bool position) {
    modelCapsule_t c;
    CM_ModelCapsule(model, &c);
    VectorSubtract(tw->start, c.centre, tw->start);
    VectorSubtract(tw->end, c.centre, tw->end);
    tw->sphere.use = 1;
    tw->sphere.radius = c.radius;
    tw->sphere.halfheight = c.halfheight;
    VectorSet(tw->sphere.offset, 0, 0, c.halfheight - c.radius);
    CM_SetSweptBounds(tw);  // the capsule's own, in the box's frame, for the brush bounds check
    CM_TempBoxModel(tw->size[0], tw->size[1], 0);
    const cLeaf_t *leaf = &CM_ClipHandleToModel(BOX_MODEL_HANDLE)->leaf;
    if (position) {
        CM_TestInLeaf(tw, leaf);
    } else {
        CM_TraceThroughLeaf(tw, leaf);
    }
}

// == sweeps

// The distances of the swept shape's start and end in front of a side, the shape moved out to it.
static V_INLINE void CM_SideDistances(const traceState_t *tw, const plane_t *plane, float *d1, float *d2) {
    if (tw->sphere.use) {
        float dist = plane->dist + tw->sphere.radius;
        float t = DotProduct(plane->normal, tw->sphere.offset);
        vec3_t p, q;
        if (t > 0) {
            VectorSubtract(tw->start, tw->sphere.offset, p);
            VectorSubtract(tw->end, tw->sphere.offset, q);
        } else {
            VectorAdd(tw->start, tw->sphere.offset, p);
            VectorAdd(tw->end, tw->sphere.offset, q);
        }
        *d1 = DotProduct(p, plane->normal) - dist;
        *d2 = DotProduct(q, plane->normal) - dist;
    } else {
        float dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
        *d1 = DotProduct(tw->start, plane->normal) - dist;
        *d2 = DotProduct(tw->end, plane->normal) - dist;
    }
}

// The sweep stays in front of the side all the way, so it misses the brush.
static V_INLINE bool CM_SweepPassesSide(float d1, float d2) {
    return d1 > 0 && (d2 >= TRACE_CLIP_EPSILON || d2 >= d1);
}

// Most brushes a sweep is tested against lie apart from it. A sweep that stays in front of any
// one side misses the brush, whichever side is found first, and the sides before it leave
// nothing behind; so the side facing the sweep across the widest gap between the bounds (one of
// the axial six that brushes begin with) is tried first. It is only a guess: a brush whose first
// sides are not those loses the test's time, never its answer.
static bool CM_SweepMissesBrush(const traceState_t *tw, const cBrush_t *brush) {
    float widest = 0;
    int side = -1;
    for (int i = 0; i < 3; i++) {
        float below = brush->bounds[0][i] - tw->bounds[1][i], above = tw->bounds[0][i] - brush->bounds[1][i];
        if (below > widest) widest = below, side = 2 * i;
        if (above > widest) widest = above, side = 2 * i + 1;
    }
    if (side < 0 || side >= brush->numsides) return false;
    float d1, d2;
    CM_SideDistances(tw, brush->sides[side].plane, &d1, &d2);
    return CM_SweepPassesSide(d1, d2);
}

static void CM_TraceThroughBrush(traceState_t *tw, const cBrush_t *brush) {
    if (!brush->numsides) return;
    c_brush_traces++;
    if (CM_SweepMissesBrush(tw, brush)) return;

    float enterFrac = -1.0f, leaveFrac = 1.0f;
    const cBrushSide_t *leadside = NULL;
    bool getout = false, startout = false;
    for (int i = 0; i < brush->numsides; i++) {
        const cBrushSide_t *side = &brush->sides[i];
        float d1, d2;
        CM_SideDistances(tw, side->plane, &d1, &d2);
        if (d2 > 0) getout = true;  // the end point is not in the brush
        if (d1 > 0) startout = true;

        if (CM_SweepPassesSide(d1, d2)) return;
        if (d1 <= 0 && d2 <= 0) continue;

        if (d1 > d2) {  // entering
            float f = (d1 - TRACE_CLIP_EPSILON) / (d1 - d2);
            if (f < 0) f = 0;
            if (f > enterFrac) {
                enterFrac = f;
                leadside = side;
            }
        } else {  // leaving
            float f = (d1 + TRACE_CLIP_EPSILON) / (d1 - d2);
            if (f > 1) f = 1;
            if (f < leaveFrac) leaveFrac = f;
        }
    }

    if (!startout) {
        tw->trace.startsolid = 1;
        if (!getout) {
            tw->trace.allsolid = 1;
            tw->trace.fraction = 0;
            tw->trace.contents = brush->contents;
        }
        return;
    }
    if (enterFrac < leaveFrac && enterFrac > -1 && enterFrac < tw->trace.fraction) {
        tw->trace.fraction = enterFrac < 0 ? 0 : enterFrac;
        tw->patchHit = 0;
        tw->trace.plane = *leadside->plane;
        tw->trace.surfaceFlags = leadside->surfaceFlags;
        tw->trace.contents = brush->contents;
    } else if (enterFrac < leaveFrac && enterFrac > -1 && enterFrac == tw->trace.fraction) {
        tw->tieFraction = enterFrac;  // the first met keeps it: the order of the tests decides
    }
}

// Whether the swept volume reaches the bounds; a patch it misses cannot be met by any facet.
static bool CM_SweepReaches(const traceState_t *tw, const vec3_t bounds[2]) {
    for (int i = 0; i < 3; i++) {
        if (tw->bounds[0][i] > bounds[1][i] || tw->bounds[1][i] < bounds[0][i]) return false;
    }
    return true;
}

static void CM_TraceThroughLeaf(traceState_t *tw, const cLeaf_t *leaf) {
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        cBrush_t *b = CM_LeafBrushToTest(tw, leaf, k);
        if (!b) continue;
        CM_TraceThroughBrush(tw, b);
        if (!tw->trace.fraction) return;
    }
    if (CM_NoCurves()) return;
    for (int k = 0; k < leaf->numLeafSurfaces; k++) {
        cPatch_t *patch = CM_LeafPatchToTest(tw, leaf, k);
        if (!patch || !CM_SweepReaches(tw, patch->pc->bounds)) continue;
        c_patch_traces++;
        float before = tw->trace.fraction;
        CM_TraceThroughPatchCollide(tw, patch->pc);
        if (tw->trace.fraction < before) {
            tw->patchHit = 1;
            tw->trace.surfaceFlags = patch->surfaceFlags;
            tw->trace.contents = patch->contents;
        }
        if (!tw->trace.fraction) return;
    }
}

// How far the swept shape reaches across a slanted plane from its centre, and a unit more, so that
// rounding never keeps a side from a leaf the shape touches.
static float CM_SlantedReach(const traceState_t *tw, const plane_t *plane) {
    const float *n = plane->normal;
    float reach = fabsf(n[0]) * tw->extents[0] + fabsf(n[1]) * tw->extents[1] + fabsf(n[2]) * tw->extents[2];
    if (tw->sphere.use) {  // a capsule turned with its model may stand out of the box
        float round = fabsf(DotProduct(n, tw->sphere.offset)) + tw->sphere.radius;
        if (round > reach) reach = round;
    }
    return reach + 1;
}

// Where a sweep whose ends lie t1 and t2 from a node's plane goes with the shape reaching offset
// across it: 0 the front child only, 1 the back child only, 2 both, the near child (side) for the
// part up to frac and the other from frac2 on.
static V_INLINE int CM_SplitSweep(float t1, float t2, float offset, int *side, float *frac, float *frac2) {
    if (t1 >= offset + 1 && t2 >= offset + 1) return 0;
    if (t1 < -offset - 1 && t2 < -offset - 1) return 1;
    if (t1 < t2) {
        float idist = 1.0f / (t1 - t2);
        *side = 1;
        *frac2 = (t1 + offset + TRACE_CLIP_EPSILON) * idist;
        *frac = (t1 - offset + TRACE_CLIP_EPSILON) * idist;
    } else if (t1 > t2) {
        float idist = 1.0f / (t1 - t2);
        *side = 0;
        *frac2 = (t1 - offset - TRACE_CLIP_EPSILON) * idist;
        *frac = (t1 + offset + TRACE_CLIP_EPSILON) * idist;
    } else {
        *side = 0;
        *frac = 1;
        *frac2 = 0;
    }
    if (*frac < 0) *frac = 0;
    if (*frac > 1) *frac = 1;
    if (*frac2 < 0) *frac2 = 0;
    if (*frac2 > 1) *frac2 = 1;
    return 2;
}

#define TRACE_WIDE_REACH 2048.0f  // the wide walk's reach across slanted planes

// The part of the sweep from fraction p1f to p2f (points p1 to p2) goes down the tree depth
// first, the near side first. A downloaded map's tree may be as deep as it has nodes, so the far
// halves still to walk wait on the map's own stack (one slot per node: a walk reaches every node
// at most once). A wide walk takes 2048 units for the shape's reach across slanted planes, so
// that it goes into many leafs the shape never touches, in an order that can decide between
// brushes that meet the shape alike (CM_TraceThroughWorld); the other walk notes where it parts
// from the wide one.
static void CM_TraceThroughTree(traceState_t *tw, bool wide) {
    traceNode_t *stack = cm.traceStack;
    const cNode_t *nodes = cm.nodes;
    const cLeaf_t *leafs = cm.leafs;
    int pending = 0;
    int num = 0;
    float p1f = 0, p2f = 1;
    vec3_t delta, p1, p2;
    VectorSubtract(tw->end, tw->start, delta);
    VectorMA(tw->start, p1f, delta, p1);
    VectorMA(tw->start, p2f, delta, p2);
    for (;;) {
        if (tw->trace.fraction > p1f) {
            if (num < 0) {
                CM_TraceThroughLeaf(tw, &leafs[-1 - num]);
            } else {
                const cNode_t *node = &nodes[num];
                const plane_t *plane = node->plane;
                for (int c = 0; c < 2; c++) {  // the next node is on its way while this one is weighed
                    if (node->children[c] >= 0) V_PREFETCH(&nodes[node->children[c]]);
                    else V_PREFETCH(&leafs[-1 - node->children[c]]);
                }
                float t1, t2, offset;
                if (plane->type < 3) {
                    t1 = p1[plane->type] - plane->dist;
                    t2 = p2[plane->type] - plane->dist;
                    offset = tw->extents[plane->type];
                } else {
                    t1 = DotProduct(plane->normal, p1) - plane->dist;
                    t2 = DotProduct(plane->normal, p2) - plane->dist;
                    if (tw->isPoint) {
                        offset = 0;
                    } else if (wide) {
                        offset = TRACE_WIDE_REACH;
                    } else {
                        offset = CM_SlantedReach(tw, plane);
                        if (!tw->narrowed) {
                            int s = 0, ws = 0;
                            float f = 0, f2 = 0, wf = 0, wf2 = 0;
                            int way = CM_SplitSweep(t1, t2, offset, &s, &f, &f2);
                            int wideWay = CM_SplitSweep(t1, t2, TRACE_WIDE_REACH, &ws, &wf, &wf2);
                            tw->narrowed = way != wideWay || (way == 2 && (s != ws || f != wf || f2 != wf2));
                        }
                    }
                }

                int side;
                float frac, frac2;
                int way = CM_SplitSweep(t1, t2, offset, &side, &frac, &frac2);
                if (way < 2) {
                    num = node->children[way];
                    continue;
                }
                traceNode_t *far = &stack[pending++];
                far->node = node->children[side ^ 1];
                far->p1f = p1f + (p2f - p1f) * frac2;
                far->p2f = p2f;
                p2f = p1f + (p2f - p1f) * frac;
                VectorMA(tw->start, p2f, delta, p2);
                num = node->children[side];
                continue;
            }
        }
        if (!pending) return;
        const traceNode_t *next = &stack[--pending];
        num = next->node;
        p1f = next->p1f;
        p2f = next->p2f;
        VectorMA(tw->start, p1f, delta, p1);
        VectorMA(tw->start, p2f, delta, p2);
    }
}

// Brushes and patches (up to 2) that the swept shape starts in or meets at once (fraction 0),
// found among the leafs about its start.
static int CM_StartTouches(traceState_t *tw) {
    vec3_t mins, maxs;
    for (int i = 0; i < 3; i++) {
        float reach = fabsf(tw->sphere.offset[i]) + tw->sphere.radius;
        mins[i] = tw->start[i] + (tw->sphere.use ? -reach : tw->size[0][i]) - 2;
        maxs[i] = tw->start[i] + (tw->sphere.use ? reach : tw->size[1][i]) + 2;
    }
    int leafs[MAX_POSITION_LEAFS], lastLeaf;
    int count = CM_BoxLeafnums(mins, maxs, leafs, MAX_POSITION_LEAFS, &lastLeaf);
    if (count == MAX_POSITION_LEAFS) return 2;  // perhaps not all of them: take it as two

    const trace_t found = tw->trace;
    trace_t probe;
    memset(&probe, 0, sizeof(probe));
    probe.fraction = nextafterf(0, 1);  // only a meeting at 0 is taken
    int touches = 0;
    cm.checkcount++;
    for (int l = 0; l < count && touches < 2; l++) {
        const cLeaf_t *leaf = &cm.leafs[leafs[l]];
        for (int k = 0; k < leaf->numLeafBrushes && touches < 2; k++) {
            cBrush_t *b = CM_LeafBrushToTest(tw, leaf, k);
            if (!b) continue;
            tw->trace = probe;
            CM_TraceThroughBrush(tw, b);
            touches += tw->trace.startsolid || tw->trace.fraction == 0;
        }
        if (CM_NoCurves()) continue;
        for (int k = 0; k < leaf->numLeafSurfaces && touches < 2; k++) {
            cPatch_t *patch = CM_LeafPatchToTest(tw, leaf, k);
            if (!patch || !CM_SweepReaches(tw, patch->pc->bounds)) continue;
            tw->trace = probe;
            CM_TraceThroughPatchCollide(tw, patch->pc);
            touches += tw->trace.fraction == 0;
        }
    }
    tw->trace = found;
    return touches;
}

// The tree walk that goes only into the leafs the swept shape touches (a map lists every brush and
// patch in each leaf it reaches into) tests every brush and patch that can matter, but not always
// in the order of the wide walk. Where that order shows in the answer, the sweep is walked again
// the wide way: two of them meeting the shape at the same fraction (the first tested gives the
// plane, surface and contents); the sweep stopped at its start while another starts in it or meets
// it at once too (a start in a brush counts only when tested before the stop); a brush holding the
// whole sweep, or a patch hit (the plane's type and sign bits, or the plane and surface, are then
// left from the hits before). Shapes and ends that are not all finite take the wide walk alone.
static void CM_TraceThroughWorld(traceState_t *tw) {
    bool finite = isfinite(tw->sphere.radius);
    for (int i = 0; i < 3; i++) {
        finite = finite && isfinite(tw->start[i]) && isfinite(tw->end[i]) && isfinite(tw->extents[i]) &&
                 isfinite(tw->sphere.offset[i]);
    }
    if (!finite) {
        CM_TraceThroughTree(tw, true);
        return;
    }
    tw->tieFraction = -1;
    CM_TraceThroughTree(tw, false);
    if (!tw->narrowed) return;  // the walks were one and the same
    bool again;
    if (tw->patchHit) {
        again = true;
    } else if (tw->trace.fraction > 0) {
        again = tw->tieFraction == tw->trace.fraction;
    } else {
        again = tw->trace.allsolid || CM_StartTouches(tw) > 1;
    }
    if (!again) return;
    memset(&tw->trace, 0, sizeof(tw->trace));
    tw->trace.fraction = 1;
    cm.checkcount++;
    CM_TraceThroughTree(tw, true);
}

// == the common core

static void CM_Trace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                     clipHandle_t model, const vec3_t origin, int brushmask, int capsule,
                     const capsuleShape_t *sphere) {
    traceState_t tw;
    memset(&tw, 0, sizeof(tw));
    tw.trace.fraction = 1;
    if (!cm.numNodes) {  // no world: nothing to hit, and no model to look up
        *results = tw.trace;
        return;
    }
    const cmodel_t *cmod = CM_ClipHandleToModel(model);
    cm.checkcount++;
    c_traces++;
    VectorCopy(origin, tw.modelOrigin);
    if (!mins) mins = vec3_origin;
    if (!maxs) maxs = vec3_origin;
    tw.contents = brushmask;

    // the box is swept by its centre, with a symmetric size
    vec3_t offset;
    for (int i = 0; i < 3; i++) {
        offset[i] = (mins[i] + maxs[i]) * 0.5f;
        tw.size[0][i] = mins[i] - offset[i];
        tw.size[1][i] = maxs[i] - offset[i];
        tw.start[i] = start[i] + offset[i];
        tw.end[i] = end[i] + offset[i];
    }

    if (sphere) {
        tw.sphere = *sphere;
    } else {
        tw.sphere.use = capsule;
        tw.sphere.radius = tw.size[1][0] > tw.size[1][2] ? tw.size[1][2] : tw.size[1][0];
        tw.sphere.halfheight = tw.size[1][2];
        VectorSet(tw.sphere.offset, 0, 0, tw.size[1][2] - tw.sphere.radius);
    }

    for (int s = 0; s < 8; s++) {
        for (int i = 0; i < 3; i++) tw.offsets[s][i] = tw.size[(s >> i) & 1][i];
    }

    CM_SetSweptBounds(&tw);

    bool temporary = model >= cm.numSubModels;  // 254 and 255 name models in a map that has them
    bool position = start[0] == end[0] && start[1] == end[1] && start[2] == end[2];
    if (!position) {
        tw.isPoint = tw.size[0][0] == 0 && tw.size[0][1] == 0 && tw.size[0][2] == 0;
        if (!tw.isPoint) VectorCopy(tw.size[1], tw.extents);
    }
    if (model == 0) {
        position ? CM_PositionTest(&tw) : CM_TraceThroughWorld(&tw);
    } else if (temporary && model == CAPSULE_MODEL_HANDLE) {
        if (!tw.sphere.use) {
            CM_TraceBoxThroughCapsule(&tw, cmod, position);
        } else {
            position ? CM_TestCapsuleInCapsule(&tw, cmod) : CM_TraceCapsuleThroughCapsule(&tw, cmod);
        }
    } else {
        position ? CM_TestInLeaf(&tw, &cmod->leaf) : CM_TraceThroughLeaf(&tw, &cmod->leaf);
    }

    if (tw.trace.fraction == 1) {
        VectorCopy(end, tw.trace.endpos);
    } else {
        for (int i = 0; i < 3; i++) tw.trace.endpos[i] = start[i] + tw.trace.fraction * (end[i] - start[i]);
    }
    *results = tw.trace;
}

void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                 clipHandle_t model, int brushmask, int capsule) {
    CM_Trace(results, start, end, mins, maxs, model, vec3_origin, brushmask, capsule, NULL);
}

// The sweep runs in the model's frame: moved by -origin and, unless the model is the temporary box,
// turned by the transposed rotation of angles.
void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, clipHandle_t model, int brushmask, const vec3_t origin,
                            const vec3_t angles, int capsule) {
    if (!mins) mins = vec3_origin;
    if (!maxs) maxs = vec3_origin;
    vec3_t offset, size[2], startL, endL;
    for (int i = 0; i < 3; i++) {
        offset[i] = (mins[i] + maxs[i]) * 0.5f;
        size[0][i] = mins[i] - offset[i];
        size[1][i] = maxs[i] - offset[i];
        startL[i] = start[i] + offset[i] - origin[i];
        endL[i] = end[i] + offset[i] - origin[i];
    }
    bool rotated = model != BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2]);

    capsuleShape_t sphere;
    sphere.use = capsule;
    sphere.halfheight = size[1][2];
    sphere.radius = size[1][0] > sphere.halfheight ? sphere.halfheight : size[1][0];
    float t = sphere.halfheight - sphere.radius;
    vec3_t matrix[3];
    if (rotated) {
        vec3_t right;
        AngleVectors(angles, matrix[0], right, matrix[2]);
        VectorNegate(right, matrix[1]);
        vec3_t temp;
        VectorCopy(startL, temp);
        for (int i = 0; i < 3; i++) startL[i] = DotProduct(temp, matrix[i]);
        VectorCopy(endL, temp);
        for (int i = 0; i < 3; i++) endL[i] = DotProduct(temp, matrix[i]);
        // the capsule's upright axis as the model's frame sees it
        for (int i = 0; i < 3; i++) sphere.offset[i] = matrix[i][2] * t;
    } else {
        VectorSet(sphere.offset, 0, 0, t);
    }

    trace_t trace;
    CM_Trace(&trace, startL, endL, size[0], size[1], model, origin, brushmask, capsule, &sphere);

    if (rotated && trace.fraction != 1.0f) {
        vec3_t local;
        VectorCopy(trace.plane.normal, local);
        for (int i = 0; i < 3; i++) {
            trace.plane.normal[i] = matrix[0][i] * local[0] + matrix[1][i] * local[1] + matrix[2][i] * local[2];
        }
    }
    for (int i = 0; i < 3; i++) trace.endpos[i] = start[i] + trace.fraction * (end[i] - start[i]);
    *results = trace;
}
