// The project's own world map writer for tests, benchmarks and fuzz seeds: convex brushes, patch
// and other surfaces, fogs and inline models become the 17 lumps of a version-46 map, with a tree
// over the world's brushes, leaf lists, clusters, areas and a visibility matrix the caller gives.
// The byte layout is written here from the format's own tables, not from the engine's records.
#pragma once

#include <stdint.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#define BW_LUMPS 17

typedef std::array<float, 3> bwVec3_t;

struct bwPlane_t {
    bwVec3_t normal;  // unit length, pointing out of the brush for brush sides
    float dist;
};

struct bwShader_t {
    std::string name;
    int32_t surfaceFlags = 0;
    int32_t contents = 0;
};

// A box cut by further planes. The six box sides come first (-x, +x, -y, +y, -z, +z), the cuts after.
struct bwBrush_t {
    bwVec3_t mins, maxs;
    std::vector<bwPlane_t> cuts;
    int shader = 0;
    int sideShader = -1;  // the sides' shader, -1: the brush's
    int model = 0;        // 0 the world; brushes of one model must follow each other
};

struct bwSurface_t {
    int type = 2;  // 1 planar, 2 patch, 3 triangle soup, 4 flare
    int shader = 0;
    int fog = -1;
    int width = 0, height = 0;  // patches: control points per row, rows
    std::vector<bwVec3_t> verts;
    std::vector<int32_t> indexes;
    int model = 0;  // as for brushes
    // What the renderer reads besides the positions; left empty, the defaults below.
    std::vector<std::array<float, 4>> st;         // texture s, t and lightmap s, t per vertex (0)
    std::vector<std::array<uint8_t, 4>> colors;   // per vertex (white)
    std::vector<bwVec3_t> normals;                // per vertex (0)
    int lightmap = -1;
    bwVec3_t normal = {0, 0, 1};  // planar faces: the face's normal; flares: theirs
    bwVec3_t flareOrigin = {0, 0, 0}, flareColor = {0, 0, 0};
    bool lodBounds = false;  // patches: lodMins and lodMaxs stand for the vertexes' bounds
    bwVec3_t lodMins = {0, 0, 0}, lodMaxs = {0, 0, 0};
};

struct bwFog_t {
    std::string shader;
    int brush = 0;
    int visibleSide = -1;
};

struct bwMapSpec_t {
    std::vector<bwShader_t> shaders;
    std::vector<bwBrush_t> brushes;
    std::vector<bwSurface_t> surfaces;
    std::vector<bwFog_t> fogs;
    std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    int treeDepth = 5;        // leafs sit at this depth, or where a region holds no brush
    bool diagonalNode = true;  // the node below the root splits along (1, 1, 0)
    // Above 0: the tree splits along the brushes' own sides, slanted ones too, as map compilers
    // do: first to part the brushes, until a region holds at most this many (a region where no
    // side parts them is halved if that parts them, else it is a leaf), then along every side of
    // those left that crosses the region, carving the space about them. treeDepth still bounds
    // the depth; diagonalNode is ignored.
    int leafBrushes = 0;
    // Cluster and area of each leaf (-1 none); the default gives leaf % 4 and leaf % 2.
    std::function<void(int leaf, int *cluster, int *area)> assign;
    // visible[r][c]: cluster c may be seen from cluster r. Empty: no visibility lump.
    std::vector<std::vector<bool>> visible;
    int visRowBytes = 0;  // 0: just enough for the clusters
    std::string lightmaps;  // the lightmap and light grid lumps as they stand
    std::string lightGrid;
};

// The lumps' bytes, before they are laid out in a file; tests change them to make bad maps.
struct bwMap_t {
    std::string lumps[BW_LUMPS];
    int numLeafs = 0;
    int numNodes = 0;
    int numPlanes = 0;
};

bwMap_t BW_BuildMap(const bwMapSpec_t &plan);

// The file: header, then the lumps in the given order (NULL: by number), each gap bytes after the
// previous one (gap a multiple of 4).
std::string BW_WriteFile(const bwMap_t &map, const int *order = NULL, int gap = 0, int32_t version = 46);

// Little-endian field access inside a lump or a file, for corrupting records.
void BW_Put32(std::string *bytes, size_t offset, int32_t value);
int32_t BW_Get32(const std::string &bytes, size_t offset);

// Record sizes of the lumps, 1 for the byte lumps.
int BW_RecordSize(int lump);
