// The collision form of a curved patch: planes and facets built once at map load from the
// control points. Built by collision/cm_patch.cpp for the loader (collision/cm_load.cpp); the
// traces clip against it.
#pragma once

#include "../common/common.h"

#define MAX_PATCH_VERTS 1024  // control points of one patch in a map
#define MAX_GRID_SIZE 129     // points per side of the working grid

typedef struct {
    float plane[4];    // normal, distance
    int32_t signbits;  // bit i set when normal[i] < 0
} facetPlane_t;

#define MAX_FACET_BEVELS (4 + 6 + 16)  // edges, axial bevels, edge bevels

typedef struct {
    int32_t surfacePlane;  // index into the planes, -1 none
    int32_t numBorders;
    int32_t borderPlanes[MAX_FACET_BEVELS];  // -1 none
    int32_t borderInward[MAX_FACET_BEVELS];  // set: the plane is used negated
} patchFacet_t;

typedef struct {
    vec3_t bounds[2];
    int32_t numPlanes;
    facetPlane_t *planes;
    int32_t numFacets;
    patchFacet_t *facets;
} patchCollide_t;

// The work that all patches of one map may take together, in plane-table entries compared: a few
// large grids of huge planes tables, or one patch named by every surface of a small map, would hold
// a load for minutes. Real maps need a small part of it.
#define MAX_PATCH_WORK 0x10000000
extern int cm_patchWorkLimit;  // MAX_PATCH_WORK; a fuzz target lowers it so that every input stays quick

// points: width x height positions, row after row. The result lives on the hunk. Drop error when
// the map's patches together exceed cm_patchWorkLimit.
patchCollide_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points);
void CM_ClearLevelPatches(void);  // also starts a new map's work budget
int64_t CM_PatchWork(void);        // the budget the patches made since took
