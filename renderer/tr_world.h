// The loaded world as the renderer keeps it: the tree of nodes and leaves, the drawable surfaces
// (planar faces, curved grids, triangle soups, flares), the inline models, fog volumes, the light
// grid and the visibility rows. Built on the hunk by the world loader (tr_bsp.cpp); private to
// renderer/, included at the end of tr_local.h.
#pragma once

#include "include/bsp_format.h"

#define MAX_FACE_POINTS 64        // points kept of a planar face
#define MAX_PATCH_POINTS 1024     // control points of one patch in a map
#define MAX_RENDER_GRID_SIZE 65   // vertexes per row or column of a curved grid
#define MAX_LIGHTMAPS 256
#define FACE_POINT_FLOATS 8       // x, y, z, s, t, lightmap s, lightmap t, colour bytes
#define GRID_ERROR_FLAT 999.0f    // marks a control line that lies on its chord

// A planar face: its plane, points and triangle indexes in one hunk block.
typedef struct {
    int surfaceType;  // SF_FACE
    plane_t plane;
    int dlightBits[2];  // one per back-end frame
    int numPoints;
    int indexCount;
    int indexOffset;  // bytes from the record's start to its indexes
    float points[1][FACE_POINT_FLOATS];  // numPoints of them, then indexCount ints
} faceSurface_t;

typedef struct {
    int surfaceType;  // SF_TRIANGLES
    int dlightBits[2];
    vec3_t bounds[2];
    vec3_t localOrigin;
    float radius;
    int numIndexes;
    int *indexes;
    int numVerts;
    drawVert_t *verts;
} triangleSurface_t;

// A curved patch subdivided into a grid of vertexes on the curve, rows after rows; the error
// arrays say how far off its chord each column and row lies (1 / distance; 0: always drawn).
typedef struct srfGridMesh_s {
    int surfaceType;  // SF_GRID
    int dlightBits[2];
    vec3_t meshBounds[2];
    vec3_t localOrigin;
    float meshRadius;
    vec3_t lodOrigin;  // grids of one patch group share these, which is what groups them
    float lodRadius;
    int lodFixed;     // 2 once its errors were shared with its group
    int lodStitched;  // 1 once stitched against its group
    int width, height;
    float *widthLodError;
    float *heightLodError;
    drawVert_t verts[1];  // width * height of them
} srfGridMesh_t;

typedef struct msurface_s {
    int viewCount;  // the view that added it last
    shader_t *shader;
    int fogIndex;   // 0 no fog, else the file's fog number + 1
    int *data;      // the surface record, whose first word is its type
} msurface_t;

// Nodes and leaves share the record; contents -1 marks a node.
typedef struct mnode_s {
    int contents;
    int visframe;  // tr.visCount when last marked visible
    vec3_t mins, maxs;
    struct mnode_s *parent;
    // nodes
    plane_t *plane;
    struct mnode_s *children[2];
    // leaves
    int cluster;
    int area;
    msurface_t **firstmarksurface;
    int nummarksurfaces;
} mnode_t;

// A node the world walk has yet to take, with the frustum planes and lights still to test below it.
typedef struct {
    mnode_t *node;
    int planeBits;
    int dlightBits;
} walkNode_t;

typedef struct bmodel_s {
    vec3_t bounds[2];
    msurface_t *firstSurface;
    int numSurfaces;
} bmodel_t;

// A fog volume: a box of the world drawn through its shader's fog colour and depth.
typedef struct {
    int brushNumber;
    vec3_t bounds[2];
    byte colorBytes[4];  // the fog colour times the identity light, alpha 255
    float depthScale;    // 1 / (8 * the depth for opaque, at least 1)
    fogParms_t parms;
    int hasVisibleSide;
    float surface[4];    // normal and distance of the visible side as seen from inside
} worldFog_t;

typedef struct {
    char name[MAX_VPATH];
    char baseName[MAX_VPATH];  // without folder and extension
    int dataSize;              // hunk bytes of the load

    int numShaders;
    dshader_t *shaders;

    int numBModels;
    bmodel_t *bmodels;  // 0 is the world

    int numplanes;
    plane_t *planes;

    int numnodes;  // nodes and leaves
    int numDecisionNodes;
    mnode_t *nodes;  // the nodes, then the leaves
    walkNode_t *walkStack;  // numnodes entries

    int numsurfaces;
    msurface_t *surfaces;

    int nummarksurfaces;
    msurface_t **marksurfaces;

    int numfogs;  // element 0 stands for no fog
    worldFog_t *fogs;

    vec3_t lightGridOrigin;
    vec3_t lightGridSize;
    vec3_t lightGridInverseSize;
    int lightGridBounds[3];
    byte *lightGridData;  // 8 bytes a point, or NULL
    lightGrid_t lightGrid;  // the same, as the lighting code samples it

    int numClusters;
    int clusterBytes;
    const byte *vis;  // rows of clusterBytes, or NULL: all visible
    byte *novis;      // a row with every bit set

    char *entityString;
    const char *entityParsePoint;
} renderWorld_t;

// == world loading (tr_bsp.cpp)
void R_ShiftMapColor(const byte *in, byte *out);
void R_HsvToRgb(float h, float s, float v, float out[3]);
shader_t *ShaderForShaderNum(int shaderNum, int lightmapNum);

// == curved-surface grids (tr_curve.cpp)
srfGridMesh_t *R_SubdividePatchToGrid(int width, int height, const drawVert_t *points);
srfGridMesh_t *R_GridInsertColumn(srfGridMesh_t *grid, int column, int row, const vec3_t point, float loderror);
srfGridMesh_t *R_GridInsertRow(srfGridMesh_t *grid, int row, int column, const vec3_t point, float loderror);
void R_FreeSurfaceGridMesh(srfGridMesh_t *grid);

// == crack stitching between grids of a patch group (tr_curve_stitch.cpp)
int R_StitchGrids(renderWorld_t *w);
void R_ShareLodErrors(renderWorld_t *w);
void R_MoveGridsToHunk(renderWorld_t *w);

// == the world walk (tr_world.cpp)
void R_AddWorldSurfaces(void);
void R_AddBrushModelSurfaces(trRefEntity_t *ent, const bmodel_t *bmodel);
mnode_t *R_PointInLeaf(const vec3_t p);
const byte *R_ClusterPVS(int cluster);

// == world surfaces into the batch (tr_surface_world.cpp)
float RB_GridLodTolerance(const srfGridMesh_t *grid);
