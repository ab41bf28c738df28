// Convex polygons in 3-D ("windings") for the patch collision code: a huge square on a plane cut
// down by other planes, with bounds, area and checks. Built by collision/cm_polylib.cpp.
#pragma once

#include "../common/common.h"

#define MAX_POINTS_ON_WINDING 64
#define MAX_MAP_BOUNDS 65535  // half-size of a base winding, first extent of bounds

#define SIDE_FRONT 0
#define SIDE_BACK 1
#define SIDE_ON 2
#define SIDE_CROSS 3

// Zone memory. Every winding has room for the most points a clip can make, so that no clip of a
// full winding writes past it; results beyond MAX_POINTS_ON_WINDING are refused.
typedef struct {
    int numpoints;
    vec3_t p[MAX_POINTS_ON_WINDING + 4];
} winding_t;

winding_t *AllocWinding(int points);
void FreeWinding(winding_t *w);
void FreeLiveWindings(void);  // after an error: every winding not freed since it was made
winding_t *BaseWindingForPlane(const vec3_t normal, vec_t dist);
winding_t *CopyWinding(const winding_t *w);
winding_t *ReverseWinding(const winding_t *w);
// Keeps what lies in front of the plane; *inout becomes NULL when nothing does.
void ChopWindingInPlace(winding_t **inout, const vec3_t normal, vec_t dist, vec_t epsilon);
// Both results are new windings (or NULL); the input is kept.
void ClipWinding(const winding_t *in, const vec3_t normal, vec_t dist, vec_t epsilon, winding_t **front,
                 winding_t **back);
winding_t *ChopWinding(winding_t *in, const vec3_t normal, vec_t dist);
void WindingBounds(const winding_t *w, vec3_t mins, vec3_t maxs);
void WindingPlane(const winding_t *w, vec3_t normal, vec_t *dist);
vec_t WindingArea(const winding_t *w);
void WindingCenter(const winding_t *w, vec3_t center);
int WindingOnPlaneSide(const winding_t *w, const vec3_t normal, vec_t dist);
void RemoveColinearPoints(winding_t *w);
void CheckWinding(const winding_t *w);
void AddWindingToConvexHull(const winding_t *w, winding_t **hull, const vec3_t normal);
void PrintWinding(const winding_t *w);
