// The collision model's own records: the loaded world `cm` with its tree, brushes, areas and
// visibility rows, and the helpers that the loader, the queries and the traces share.
#pragma once

#include "collision.h"
#include "cm_patch.h"
#include "../include/bsp_format.h"

#define MAX_SUBMODELS 256   // models of one map, the world included
#define MAX_MAP_AREAS 256   // an area mask holds one bit per area (MAX_MAP_AREA_BYTES)
#define BOX_SIDES 6         // sides, planes of the temporary box

typedef struct {
    plane_t *plane;
    int32_t children[2];  // >= 0 a node, negative c the leaf -1 - c
} cNode_t;

typedef struct {
    int32_t cluster;  // -1 none
    int32_t area;     // -1 none
    int32_t firstLeafBrush;
    int32_t numLeafBrushes;
    int32_t firstLeafSurface;
    int32_t numLeafSurfaces;
} cLeaf_t;

typedef struct {
    vec3_t mins, maxs;
    cLeaf_t leaf;  // the model's own brushes and patches; empty for the world, reached by the tree
} cmodel_t;

typedef struct {
    plane_t *plane;
    int32_t surfaceFlags;
    int32_t shaderNum;
} cBrushSide_t;

typedef struct {
    int32_t shaderNum;
    int32_t contents;
    vec3_t bounds[2];
    int32_t numsides;
    cBrushSide_t *sides;
    int32_t checkcount;  // the query that tested it last
} cBrush_t;

typedef struct {
    int32_t checkcount;
    int32_t surfaceFlags;
    int32_t contents;
    patchCollide_t *pc;
} cPatch_t;

typedef struct {
    int32_t floodnum;    // equal in connected areas
    int32_t floodvalid;  // the flood pass that set floodnum
} cArea_t;

typedef struct {
    char name[MAX_VPATH];  // what a server load stored; empty after a client load of another map

    int32_t numShaders;
    dshader_t *shaders;

    int32_t numBrushSides;
    cBrushSide_t *brushsides;  // BOX_SIDES more for the temporary box

    int32_t numPlanes;
    plane_t *planes;  // BOX_SIDES more for the temporary box

    int32_t numNodes;
    cNode_t *nodes;
    int32_t *nodeStack;  // numNodes slots: walks that branch keep their pending nodes here, not on the C stack
    struct traceNode_s *traceStack;  // numNodes slots: the pending halves of a trace's tree walk

    int32_t numLeafs;
    cLeaf_t *leafs;

    int32_t numLeafBrushes;
    int32_t *leafbrushes;  // one more for the temporary box

    int32_t numLeafSurfaces;
    int32_t *leafsurfaces;

    int32_t numSubModels;
    cmodel_t *cmodels;

    int32_t numBrushes;
    cBrush_t *brushes;  // one more for the temporary box

    int32_t numClusters;
    int32_t clusterBytes;  // bytes of one visibility row
    byte *visibility;      // numClusters rows, or one all-0xFF row without visibility data
    bool vised;            // the map carried visibility data

    int32_t numEntityChars;
    char *entityString;

    int32_t numAreas;
    cArea_t *areas;
    int32_t *areaPortals;  // numAreas x numAreas open-portal counts

    int32_t numSurfaces;
    cPatch_t **surfaces;  // one per map surface, NULL unless it is a patch

    int32_t floodvalid;
    int32_t checkcount;
} clipMap_t;

extern clipMap_t cm;
extern cvar_t *cm_noAreas, *cm_noCurves, *cm_playerCurveClip;

// collision/cm_load.cpp
cmodel_t *CM_ClipHandleToModel(clipHandle_t handle);
// The map file image that CM_LoadMap reads its lumps from while it loads (NULL lets it go).
void CM_HoldMapImage(const void *buffer, int length);

// collision/cm_test.cpp
void CM_FloodAreaConnections(void);
int CM_BoxBrushes(const vec3_t mins, const vec3_t maxs, cBrush_t **list, int listsize);

// == traces (collision/cm_trace.cpp)

#define TRACE_CLIP_EPSILON 0.125f     // how far a trace stops short of a surface
#define CAPSULE_RADIUS_EPSILON 1.0f   // added to sphere and cylinder radii for the hit point
#define MAX_POSITION_LEAFS 1024       // leafs a position test looks into; more are ignored

typedef struct traceNode_s {
    int32_t node;
    float p1f, p2f;  // the part of the sweep that lies in the node
} traceNode_t;

typedef struct {
    int use;           // the swept shape is a capsule
    float radius;
    float halfheight;  // half the total height
    vec3_t offset;     // from the centre to the upper end sphere's centre; the lower one is at -offset
} capsuleShape_t;

typedef struct {
    vec3_t start, end;  // the swept shape's centre
    vec3_t size[2];     // mins and maxs about the centre, symmetric
    vec3_t offsets[8];  // corner s: maxs on the axes whose bit is set in s, mins on the others
    vec3_t extents;     // size maxs, zero for a point
    vec3_t bounds[2];   // of the whole swept volume
    vec3_t modelOrigin;
    int contents;  // the caller's mask
    int isPoint;
    trace_t trace;
    capsuleShape_t sphere;
    // what the tree walk notes for CM_TraceThroughWorld
    int narrowed;       // a slanted node sent the walk otherwise than the wide walk
    int patchHit;       // a patch gave the fraction and plane last
    float tieFraction;  // the last fraction a brush or patch met again without taking it, -1 none
} traceState_t;

// collision/cm_patch.cpp
void CM_TraceThroughPatchCollide(traceState_t *tw, const patchCollide_t *pc);
bool CM_PositionTestInPatchCollide(traceState_t *tw, const patchCollide_t *pc);
