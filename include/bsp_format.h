// The world map file ("maps/%s.bsp", version 46): header, lump directory and the lump records that
// the collision model and the renderer both take apart. All numbers are little-endian and records
// lie packed; the map comes from outside tools, so readers check every count and index they use.
#pragma once

#include <stdint.h>

#define BSP_VERSION 46
#define BSP_HEADER_SIZE 144

typedef enum {
    LUMP_ENTITIES = 0,
    LUMP_SHADERS = 1,
    LUMP_PLANES = 2,
    LUMP_NODES = 3,
    LUMP_LEAFS = 4,
    LUMP_LEAFSURFACES = 5,
    LUMP_LEAFBRUSHES = 6,
    LUMP_MODELS = 7,
    LUMP_BRUSHES = 8,
    LUMP_BRUSHSIDES = 9,
    LUMP_DRAWVERTS = 10,
    LUMP_DRAWINDEXES = 11,
    LUMP_FOGS = 12,
    LUMP_SURFACES = 13,
    LUMP_LIGHTMAPS = 14,
    LUMP_LIGHTGRID = 15,
    LUMP_VISIBILITY = 16,
    HEADER_LUMPS = 17
} bspLump_e;

typedef struct {
    int32_t fileofs;  // byte range [fileofs, fileofs + filelen) of the file
    int32_t filelen;
} lump_t;

typedef struct {
    int32_t ident;    // checked by no reader
    int32_t version;  // BSP_VERSION
    lump_t lumps[HEADER_LUMPS];
} dheader_t;
static_assert(sizeof(dheader_t) == BSP_HEADER_SIZE, "dheader_t is a file layout");

typedef struct {
    char shader[64];  // NUL-padded name
    int32_t surfaceFlags;
    int32_t contentFlags;
} dshader_t;
static_assert(sizeof(dshader_t) == 72, "dshader_t is a file layout");

typedef struct {
    float normal[3];
    float dist;  // the plane holds the points p with dot(normal, p) = dist
} dplane_t;
static_assert(sizeof(dplane_t) == 16, "dplane_t is a file layout");

typedef struct {
    int32_t planeNum;
    int32_t children[2];  // front, back: >= 0 a node, negative c the leaf -1 - c
    int32_t mins[3];      // whole units
    int32_t maxs[3];
} dnode_t;
static_assert(sizeof(dnode_t) == 36, "dnode_t is a file layout");

typedef struct {
    int32_t cluster;  // -1 for none
    int32_t area;     // -1 for none
    int32_t mins[3];
    int32_t maxs[3];
    int32_t firstLeafSurface;
    int32_t numLeafSurfaces;
    int32_t firstLeafBrush;
    int32_t numLeafBrushes;
} dleaf_t;
static_assert(sizeof(dleaf_t) == 48, "dleaf_t is a file layout");

typedef struct {
    float mins[3], maxs[3];
    int32_t firstSurface, numSurfaces;
    int32_t firstBrush, numBrushes;
} dmodel_t;
static_assert(sizeof(dmodel_t) == 40, "dmodel_t is a file layout");

// Every brush begins with its six axial sides, -x, +x, -y, +y, -z, +z; further sides cut the box.
typedef struct {
    int32_t firstSide;
    int32_t numSides;
    int32_t shaderNum;  // its content flags are the brush's contents
} dbrush_t;
static_assert(sizeof(dbrush_t) == 12, "dbrush_t is a file layout");

typedef struct {
    int32_t planeNum;   // the normal points out of the brush
    int32_t shaderNum;  // its surface flags are the side's
} dbrushside_t;
static_assert(sizeof(dbrushside_t) == 8, "dbrushside_t is a file layout");

typedef struct {
    float xyz[3];
    float st[2];
    float lightmap[2];
    float normal[3];
    uint8_t color[4];
} drawVert_t;
static_assert(sizeof(drawVert_t) == 44, "drawVert_t is a file layout");

typedef struct {
    char shader[64];
    int32_t brushNum;     // the fog volume's brush
    int32_t visibleSide;  // among that brush's sides, -1 for none
} dfog_t;
static_assert(sizeof(dfog_t) == 72, "dfog_t is a file layout");

typedef enum { MST_BAD = 0, MST_PLANAR = 1, MST_PATCH = 2, MST_TRIANGLE_SOUP = 3, MST_FLARE = 4 } mapSurfaceType_t;

typedef struct {
    int32_t shaderNum;
    int32_t fogNum;  // -1 none
    int32_t surfaceType;  // mapSurfaceType_t
    int32_t firstVert, numVerts;
    int32_t firstIndex, numIndexes;
    int32_t lightmapNum;
    int32_t lightmapX, lightmapY;
    int32_t lightmapWidth, lightmapHeight;
    float lightmapOrigin[3];
    float lightmapVecs[3][3];  // patches: 0 and 1 the bounds; planar faces and flares: 2 the normal
    int32_t patchWidth;   // control points per row
    int32_t patchHeight;  // rows
} dsurface_t;
static_assert(sizeof(dsurface_t) == 104, "dsurface_t is a file layout");

#define LIGHTMAP_SIZE 128  // texels per side; 3 bytes each
