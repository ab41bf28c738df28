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

static void CM_TraceThroughBrush(traceState_t *tw, const cBrush_t *brush) {
    if (!brush->numsides) return;
    c_brush_traces++;

    float enterFrac = -1.0f, leaveFrac = 1.0f;
    const cBrushSide_t *leadside = NULL;
    bool getout = false, startout = false;
    for (int i = 0; i < brush->numsides; i++) {
        const cBrushSide_t *side = &brush->sides[i];
        const plane_t *plane = side->plane;
        float dist, d1, d2;
        if (tw->sphere.use) {
            dist = plane->dist + tw->sphere.radius;
            float t = DotProduct(plane->normal, tw->sphere.offset);
            vec3_t p, q;
            if (t > 0) {
                VectorSubtract(tw->start, tw->sphere.offset, p);
                VectorSubtract(tw->end, tw->sphere.offset, q);
            } else {
                VectorAdd(tw->start, tw->sphere.offset, p);
                VectorAdd(tw->end, tw->sphere.offset, q);
            }
            d1 = DotProduct(p, plane->normal) - dist;
            d2 = DotProduct(q, plane->normal) - dist;
        } else {
            dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
            d1 = DotProduct(tw->start, plane->normal) - dist;
            d2 = DotProduct(tw->end, plane->normal) - dist;
        }
        if (d2 > 0) getout = true;  // the end point is not in the brush
        if (d1 > 0) startout = true;

        // in front of this side all the way: the sweep misses the brush
        if (d1 > 0 && (d2 >= TRACE_CLIP_EPSILON || d2 >= d1)) return;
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
        tw->trace.plane = *leadside->plane;
        tw->trace.surfaceFlags = leadside->surfaceFlags;
        tw->trace.contents = brush->contents;
    }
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
        if (!patch) continue;
        c_patch_traces++;
        float before = tw->trace.fraction;
        CM_TraceThroughPatchCollide(tw, patch->pc);
        if (tw->trace.fraction < before) {
            tw->trace.surfaceFlags = patch->surfaceFlags;
            tw->trace.contents = patch->contents;
        }
        if (!tw->trace.fraction) return;
    }
}

// The part of the sweep from fraction p1f to p2f goes down the tree depth first, the near side
// first. A downloaded map's tree may be as deep as it has nodes, so the far halves still to walk
// wait on the map's own stack (one slot per node: a walk reaches every node at most once).
static void CM_TraceThroughTree(traceState_t *tw) {
    traceNode_t *stack = cm.traceStack;
    int pending = 0;
    int num = 0;
    float p1f = 0, p2f = 1;
    vec3_t delta;
    VectorSubtract(tw->end, tw->start, delta);
    for (;;) {
        if (tw->trace.fraction > p1f) {
            if (num < 0) {
                CM_TraceThroughLeaf(tw, &cm.leafs[-1 - num]);
            } else {
                const cNode_t *node = &cm.nodes[num];
                const plane_t *plane = node->plane;
                vec3_t p1, p2;
                VectorMA(tw->start, p1f, delta, p1);
                VectorMA(tw->start, p2f, delta, p2);
                float t1, t2, offset;
                if (plane->type < 3) {
                    t1 = p1[plane->type] - plane->dist;
                    t2 = p2[plane->type] - plane->dist;
                    offset = tw->extents[plane->type];
                } else {
                    t1 = DotProduct(plane->normal, p1) - plane->dist;
                    t2 = DotProduct(plane->normal, p2) - plane->dist;
                    offset = tw->isPoint ? 0 : 2048;  // a margin instead of the box's projection
                }

                if (t1 >= offset + 1 && t2 >= offset + 1) {
                    num = node->children[0];
                    continue;
                }
                if (t1 < -offset - 1 && t2 < -offset - 1) {
                    num = node->children[1];
                    continue;
                }

                int side;
                float frac, frac2;
                if (t1 < t2) {
                    float idist = 1.0f / (t1 - t2);
                    side = 1;
                    frac2 = (t1 + offset + TRACE_CLIP_EPSILON) * idist;
                    frac = (t1 - offset + TRACE_CLIP_EPSILON) * idist;
                } else if (t1 > t2) {
                    float idist = 1.0f / (t1 - t2);
                    side = 0;
                    frac2 = (t1 - offset - TRACE_CLIP_EPSILON) * idist;
                    frac = (t1 + offset + TRACE_CLIP_EPSILON) * idist;
                } else {
                    side = 0;
                    frac = 1;
                    frac2 = 0;
                }
                if (frac < 0) frac = 0;
                if (frac > 1) frac = 1;
                if (frac2 < 0) frac2 = 0;
                if (frac2 > 1) frac2 = 1;

                traceNode_t *far = &stack[pending++];
                far->node = node->children[side ^ 1];
                far->p1f = p1f + (p2f - p1f) * frac2;
                far->p2f = p2f;
                p2f = p1f + (p2f - p1f) * frac;
                num = node->children[side];
                continue;
            }
        }
        if (!pending) return;
        const traceNode_t *next = &stack[--pending];
        num = next->node;
        p1f = next->p1f;
        p2f = next->p2f;
    }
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
        position ? CM_PositionTest(&tw) : CM_TraceThroughTree(&tw);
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
