// The collision model's services as the rest of the engine calls them: loading the world map,
// clip handles and the temporary box and capsule, and the point, leaf, area and visibility
// queries. Records private to the collision model: collision/cm_local.h.
#pragma once

#include "../common/common.h"
#include "../include/bsp_format.h"

// Work counters of the current frame, printed and zeroed by the frame loop with com_showtrace.
extern int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;

// == loading and models (collision/cm_load.cpp)
// Drop error on anything the map file does not hold consistently. clientload 1 with the name the
// server loaded last keeps that world and only writes its checksum.
void CM_LoadMap(const char *name, int clientload, int *checksum);
void CM_ClearMap(void);
clipHandle_t CM_InlineModel(int index);
int CM_NumInlineModels(void);
char *CM_EntityString(void);
// The handle stays valid until the next call: every call reshapes the same temporary model.
clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, int capsule);
void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs);
// Block checksums of one lump, and of the eleven collision lumps' checksums in turn. They read the
// file image, so they answer only while CM_LoadMap holds it; a lump outside it is a drop error.
int CM_LumpChecksum(const lump_t *lump);
int CM_Checksum(const dheader_t *header);

// == queries (collision/cm_test.cpp)
int CM_PointLeafnum(const vec3_t p);
int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf);
int CM_PointContents(const vec3_t p, clipHandle_t model);
int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin, const vec3_t angles);
int CM_LeafCluster(int leafnum);
int CM_LeafArea(int leafnum);
int CM_NumClusters(void);
const byte *CM_ClusterPVS(int cluster);  // read-only, valid until the next map load
void CM_AdjustAreaPortalState(int area1, int area2, int open);
bool CM_AreasConnected(int area1, int area2);
// buffer holds MAX_MAP_AREA_BYTES and arrives zeroed; returns the bytes of the mask.
int CM_WriteAreaBits(byte *buffer, int area);

// == traces (collision/cm_trace.cpp)
// A box (mins, maxs; NULL a point) or, with capsule set, the capsule that fits it, swept from start
// to end through one model; start equal to end tests the position only. Results are in world
// coordinates; a bad handle is CM_ClipHandleToModel's drop error.
void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                 clipHandle_t model, int brushmask, int capsule);
// The same against the model placed at origin and turned by angles (pitch, yaw, roll in degrees).
void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, clipHandle_t model, int brushmask, const vec3_t origin,
                            const vec3_t angles, int capsule);

// The renderer's debug hook (collision/cm_patch.cpp): with r_debugSurface 1, draws the facets of
// the last patch a trace hit through drawPoly.
void CM_DrawDebugSurface(void (*drawPoly)(int color, int numPoints, float *points));

#define MAX_MAP_AREA_BYTES 32  // an area mask: one bit per area
