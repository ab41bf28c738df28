// Decal marks: the world faces and grids that a polygon swept along a projection covers, each
// triangle clipped to the prism of the sweep, handed back to the client game as fragments of
// points. Nothing is drawn here and nothing is allocated: candidate list and clip buffers are
// fixed.
#include "tr_local.h"

#include <string.h>

#define MAX_MARK_POINTS 64      // polygon points used for the sweep's planes, and each clip buffer
#define MAX_MARK_CANDIDATES 64  // surfaces examined by one call
// Points within half a unit of a plane count as on it, so near misses make no sliver fragments.
#define MARK_CLIP_EPSILON 0.5f

typedef float markPoly_t[MAX_MARK_POINTS][3];

enum { SIDE_FRONT, SIDE_BACK, SIDE_ON };

// The part of the polygon in front of the plane.
static void R_ClipPolygonToPlane(int numIn, markPoly_t in, int *numOut, markPoly_t out, const vec3_t normal, float dist) {
    *numOut = 0;
    // a clip adds at most one point: past this the buffer could overflow
    if (numIn >= MAX_MARK_POINTS - 2) return;
    // One entry more than the points, for the first point repeated at the end.
    float dists[MAX_MARK_POINTS + 1];
    int sides[MAX_MARK_POINTS + 1];
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < numIn; i++) {
        float d = DotProduct(in[i], normal) - dist;
        dists[i] = d;
        sides[i] = d > MARK_CLIP_EPSILON ? SIDE_FRONT : d < -MARK_CLIP_EPSILON ? SIDE_BACK : SIDE_ON;
        counts[sides[i]]++;
    }
    // Closes the loop, so that the edge from the last point back to the first can read i + 1 like
    // the others.
    sides[numIn] = sides[0];
    dists[numIn] = dists[0];
    // A polygon that only touches the plane, with no point clearly in front, is dropped as well.
    if (!counts[SIDE_FRONT]) return;
    if (!counts[SIDE_BACK]) {
        *numOut = numIn;
        memcpy(out, in, (size_t)numIn * sizeof(in[0]));
        return;
    }
    for (int i = 0; i < numIn; i++) {
        const float *p1 = in[i], *p2 = in[(i + 1) % numIn];
        // A point on the plane is kept as it is and starts no split, since the edge meets the
        // plane there already.
        if (sides[i] == SIDE_ON) {
            VectorCopy(p1, out[*numOut]);
            (*numOut)++;
            continue;
        }
        if (sides[i] == SIDE_FRONT) {
            VectorCopy(p1, out[*numOut]);
            (*numOut)++;
        }
        // Only an edge running from front to back or back to front gets a new point.
        if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i]) continue;
        float d = dists[i] - dists[i + 1];
        // The fraction of the way from p1 to p2: distances of 3 and -1 give 3 / 4, so the new
        // point lies three quarters along.
        float t = d == 0 ? 0 : dists[i] / d;
        for (int j = 0; j < 3; j++) out[*numOut][j] = p1[j] + t * (p2[j] - p1[j]);
        (*numOut)++;
    }
}

// The state of one R_MarkFragments call: the planes of the sweep, facing inwards, and the caller's
// two buffers with how much of each is used. The two extra planes close the sweep's ends.
typedef struct {
    int numPlanes;
    vec3_t normals[MAX_MARK_POINTS + 2];
    float dists[MAX_MARK_POINTS + 2];
    int maxPoints, maxFragments;
    vec3_t *pointBuffer;
    decalFragment_t *fragmentBuffer;
    int returnedPoints, returnedFragments;
} markQuery_t;

static void R_AddMarkFragments(markQuery_t *q, const float *a, const float *b, const float *c) {
    // The clip reads one buffer and writes the other, and they swap after each plane. Being
    // static, they allow one caller at a time.
    static markPoly_t clipPoints[2];
    int numClipPoints = 3, pingPong = 0;
    VectorCopy(a, clipPoints[0][0]);
    VectorCopy(b, clipPoints[0][1]);
    VectorCopy(c, clipPoints[0][2]);
    for (int i = 0; i < q->numPlanes && numClipPoints; i++) {
        // The count goes in by value before its own address is written, so the same variable can
        // serve as both.
        R_ClipPolygonToPlane(numClipPoints, clipPoints[pingPong], &numClipPoints, clipPoints[!pingPong], q->normals[i],
                             q->dists[i]);
        pingPong ^= 1;
    }
    if (!numClipPoints) return;
    if (numClipPoints + q->returnedPoints > q->maxPoints) return;  // a smaller one may still fit
    decalFragment_t *mf = q->fragmentBuffer + q->returnedFragments;
    // An index into the shared point buffer, where the fragments' points lie one after another.
    mf->firstPoint = q->returnedPoints;
    mf->numPoints = numClipPoints;
    memcpy(q->pointBuffer + q->returnedPoints, clipPoints[pingPong], (size_t)numClipPoints * sizeof(vec3_t));
    q->returnedPoints += numClipPoints;
    q->returnedFragments++;
}

// The faces and grids in the box's leaves that may take a mark from the direction.
static int R_MarkCandidates(const vec3_t mins, const vec3_t maxs, msurface_t **list, const vec3_t dir) {
    int count = 0, depth = 0;
    walkNode_t *stack = tr.world->walkStack;  // each node enters it at most once
    stack[depth++].node = tr.world->nodes;
    while (depth) {
        mnode_t *node = stack[--depth].node;
        // A contents of -1 marks an inner node; anything else is a leaf with surfaces to look at.
        while (node->contents == -1) {
            int s = BoxOnPlaneSide(mins, maxs, node->plane);
            if (s == 1) {
                node = node->children[0];
            } else if (s == 2) {
                node = node->children[1];
            } else {
                // The box spans the plane, so the back child waits on the stack while the walk
                // goes down the front.
                stack[depth++].node = node->children[1];
                node = node->children[0];
            }
        }
        for (int i = 0; i < node->nummarksurfaces && count < MAX_MARK_CANDIDATES; i++) {
            msurface_t *surf = node->firstmarksurface[i];
            bool skip = (surf->shader->surfaceFlags & (SURF_NOIMPACT | SURF_NOMARKS)) ||
                        (surf->shader->contentFlags & CONTENTS_FOG);
            if (!skip && *surf->data == SF_FACE) {
                const plane_t *plane = &((const faceSurface_t *)surf->data)->plane;
                int s = BoxOnPlaneSide(mins, maxs, plane);
                // The box must cross the face's plane, and the face must look back against the
                // direction: -0.5 allows up to 60 degrees away from head-on.
                skip = s == 1 || s == 2 || DotProduct(plane->normal, dir) > -0.5f;
            } else if (!skip) {
                skip = *surf->data != SF_GRID;
            }
            // A surface can be listed in several leaves. The stamp, put on rejected ones too, has
            // it judged once per call.
            if (skip || surf->viewCount == tr.viewCount) {
                surf->viewCount = tr.viewCount;
                continue;
            }
            surf->viewCount = tr.viewCount;
            list[count++] = surf;
        }
    }
    return count;
}

static void R_FastNormalize(vec3_t v) {
    float ilength = V_rsqrt(DotProduct(v, v));
    VectorScale(v, ilength, v);
}

// Sweeps the polygon into a prism of inward planes, gathers the surfaces its box touches and clips
// their triangles to it. Returns the number of fragments written, stopping early when maxFragments
// is reached.
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, decalFragment_t *fragmentBuffer) {
    // a module's empty buffers take nothing, not a first fragment
    if (numPoints <= 0 || maxFragments < 1 || !tr.world) return 0;
    // A fresh number makes the stamps of earlier views and calls stale, so that no surface is
    // taken as already seen.
    tr.viewCount++;
    vec3_t projectionDir;
    VectorNormalize2(projection, projectionDir);

    // the box of the sweep, reaching a little in front of where it starts
    vec3_t mins, maxs, temp;
    ClearBounds(mins, maxs);
    for (int i = 0; i < numPoints; i++) {
        AddPointToBounds(points[i], mins, maxs);
        VectorAdd(points[i], projection, temp);
        AddPointToBounds(temp, mins, maxs);
        VectorMA(points[i], -20, projectionDir, temp);
        AddPointToBounds(temp, mins, maxs);
    }
    // Clamped only now: the box covers the points beyond the limit, the side planes do not.
    if (numPoints > MAX_MARK_POINTS) numPoints = MAX_MARK_POINTS;

    markQuery_t q;
    q.numPlanes = numPoints + 2;
    for (int i = 0; i < numPoints; i++) {
        vec3_t v1, v2;
        VectorSubtract(points[(i + 1) % numPoints], points[i], v1);
        VectorAdd(points[i], projection, v2);
        VectorSubtract(points[i], v2, v2);
        // Edge cross reversed projection faces inwards only if the points run clockwise as seen
        // along the projection. Sweeping down, the edge (0, 1, 0) crossed with (0, 0, 1) gives (1,
        // 0, 0), towards the polygon.
        CrossProduct(v1, v2, q.normals[i]);
        R_FastNormalize(q.normals[i]);
        q.dists[i] = DotProduct(q.normals[i], points[i]);
    }
    VectorCopy(projectionDir, q.normals[numPoints]);
    // The end planes are measured from the first point, whatever the projection's length. Sweeping
    // straight down from height 10, this one keeps what is below 42 and the next what is above
    // -10.
    q.dists[numPoints] = DotProduct(q.normals[numPoints], points[0]) - 32;
    VectorNegate(projectionDir, q.normals[numPoints + 1]);
    q.dists[numPoints + 1] = DotProduct(q.normals[numPoints + 1], points[0]) - 20;
    q.maxPoints = maxPoints;
    q.maxFragments = maxFragments;
    q.pointBuffer = (vec3_t *)pointBuffer;  // the caller gives maxPoints of them
    q.fragmentBuffer = fragmentBuffer;
    q.returnedPoints = q.returnedFragments = 0;

    msurface_t *list[MAX_MARK_CANDIDATES];
    int numsurfaces = R_MarkCandidates(mins, maxs, list, projectionDir);
    for (int i = 0; i < numsurfaces; i++) {
        if (*list[i]->data == SF_GRID) {
            const srfGridMesh_t *cv = (const srfGridMesh_t *)list[i]->data;
            // A grid of height by width vertices has one cell fewer each way.
            for (int m = 0; m < cv->height - 1; m++) {
                for (int n = 0; n < cv->width - 1; n++) {
                    // the cell's two triangles, each when it faces the projection
                    const float *v = cv->verts[m * cv->width + n].xyz, *right = cv->verts[m * cv->width + n + 1].xyz;
                    const float *below = cv->verts[(m + 1) * cv->width + n].xyz;
                    const float *belowRight = cv->verts[(m + 1) * cv->width + n + 1].xyz;
                    const float *tris[2][3] = {{v, below, right}, {right, below, belowRight}};
                    const float limits[2] = {-0.1f, -0.05f};
                    for (int t = 0; t < 2; t++) {
                        vec3_t a, b, normal;
                        VectorSubtract(tris[t][0], tris[t][1], a);
                        VectorSubtract(tris[t][2], tris[t][1], b);
                        CrossProduct(a, b, normal);
                        R_FastNormalize(normal);
                        // A grid has no single plane for R_MarkCandidates to test, so the
                        // direction is checked here for each triangle.
                        if (DotProduct(normal, projectionDir) >= limits[t]) continue;
                        R_AddMarkFragments(&q, tris[t][0], tris[t][1], tris[t][2]);
                        // Checked after each triangle, so that R_AddMarkFragments always finds a
                        // free slot.
                        if (q.returnedFragments == maxFragments) return q.returnedFragments;
                    }
                }
            }
        } else if (*list[i]->data == SF_FACE) {
            const faceSurface_t *face = (const faceSurface_t *)list[i]->data;
            if (DotProduct(face->plane.normal, projectionDir) > -0.5f) continue;
            // The indexes lie in the same block as the face, at a byte offset from its start.
            const int *indexes = (const int *)((const byte *)face + face->indexOffset);
            for (int k = 0; k + 2 < face->indexCount; k += 3) {
                R_AddMarkFragments(&q, face->points[indexes[k]], face->points[indexes[k + 1]], face->points[indexes[k + 2]]);
                if (q.returnedFragments == maxFragments) return q.returnedFragments;
            }
        }
    }
    return q.returnedFragments;
}
