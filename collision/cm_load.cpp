// Loading the collision world from a map file, clip handles, inline models and the temporary box
// and capsule model. Maps come from downloaded paks: every count, run and index that a query will
// follow is checked here once, so that the queries (collision/cm_test.cpp) can trust them.
#include "cm_local.h"
#include "cm_polylib.h"

#include <limits.h>
#include <math.h>

// One world at a time, filled by the CMod_ loaders and wiped by CM_ClearMap. Its counts cover the
// map's own records, so an index read from the file and checked against them cannot reach the
// spare slots behind.
clipMap_t cm;
cvar_t *cm_noAreas, *cm_noCurves, *cm_playerCurveClip;

static int cm_lastChecksum;  // of the last map read; outlives CM_ClearMap

// The file image while CM_LoadMap holds it.
static const byte *cmod_base;
// 0 while no image is held; CMod_Lump and CM_LumpChecksum bound their lumps by it.
static int cmod_length;
static dheader_t cmod_header;

// The temporary box: its brush, sides, planes and leaf brush sit in the spare slots behind the map's.
static cmodel_t box_model;
// Both point into the arrays of cm, so they are NULL from CM_ClearMap until CM_InitBoxHull has run
// again.
static plane_t *box_planes;
static cBrush_t *box_brush;

// == lumps

static int32_t CMod_Get32(const byte *p) {
    // Copied bytewise because a lump may start at any offset, so p need not be aligned for an
    // int32.
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

// The records of one lump. An empty lump may point anywhere; any other must lie inside the file.
static const byte *CMod_Lump(int lump, int recordSize, const char *funny, int *count) {
    // Reads cmod_header and the held image, so it works only between the two CM_HoldMapImage calls
    // of CM_LoadMap. The pointer returned dies with that image, which is why the loaders copy what
    // they keep.
    const lump_t *l = &cmod_header.lumps[lump];
    // The negative test has to stand beside the remainder test: a length of minus two records also
    // leaves remainder 0 and would give a count of -2.
    if (l->filelen < 0 || l->filelen % recordSize) Com_Error(ERR_DROP, "%s", funny);
    *count = l->filelen / recordSize;
    // The base stands in for an empty lump, so the caller's memcpy of 0 bytes still gets a real
    // pointer whatever fileofs holds.
    if (l->filelen == 0) return cmod_base;
    // The sum is taken in 64 bits: an offset of 2147483647 plus a length of 4 would wrap negative
    // in an int and pass.
    if (l->fileofs < 0 || (int64_t)l->fileofs + l->filelen > cmod_length) {
        Com_Error(ERR_DROP, "CM_LoadMap: lump %i is outside the file", lump);
    }
    return cmod_base + l->fileofs;
}

#define FUNNY_LUMP "MOD_LoadBmodel: funny lump size"

// Hunk_Alloc for count records: a total beyond an int fails the allocation, never wraps.
static void *CMod_Alloc(int64_t count, int64_t size) {
    // Callers widen a count before adding spare entries to it, so neither the sum nor this product
    // wraps on the way here.
    int64_t total = count * size;
    return Hunk_Alloc(total > INT_MAX - 64 ? -1 : (int)total, h_high);
}

// The parameters are 64-bit so that first + count cannot wrap for values taken from int fields.
// With a total of 10, first 7 and count 3 fit, 8 and 3 do not, and an empty run may start at 10
// itself.
static bool CMod_RunFits(int64_t first, int64_t count, int64_t total) {
    return first >= 0 && count >= 0 && first + count <= total;
}

// The message is used as the format and gets the shader number, so it must hold exactly one %i.
static void CMod_CheckShader(int shaderNum, const char *message) {
    if (shaderNum < 0 || shaderNum >= cm.numShaders) Com_Error(ERR_DROP, message, shaderNum);
}

// Comes first of the loaders: brush sides, brushes and patches check their shader numbers against
// numShaders and copy flags out of this array.
static void CMod_LoadShaders(void) {
    int count;
    const byte *in = CMod_Lump(LUMP_SHADERS, sizeof(dshader_t), "CMod_LoadShaders: funny lump size", &count);
    if (count < 1) Com_Error(ERR_DROP, "Map with no shaders");
    cm.shaders = (dshader_t *)CMod_Alloc(count, sizeof(dshader_t));
    memcpy(cm.shaders, in, (size_t)count * sizeof(dshader_t));
    cm.numShaders = count;
}

// Copies the leafs and derives the cluster and area counts from them as the highest number used
// plus one. The brush and surface runs are stored unchecked here, since their lists are not read
// yet; CMod_LoadLeafList checks them.
static void CMod_LoadLeafs(void) {
    int count;
    const byte *in = CMod_Lump(LUMP_LEAFS, sizeof(dleaf_t), FUNNY_LUMP, &count);
    if (count < 1) Com_Error(ERR_DROP, "Map with no leafs");
    cm.leafs = (cLeaf_t *)CMod_Alloc(count, sizeof(cLeaf_t));
    cm.numLeafs = count;

    // -1 means no cluster or no area and adds nothing: -1 + 1 is 0. Leafs with clusters -1, 0 and
    // 4 give 5 clusters.
    int64_t clusters = 0, areas = 0;
    for (int i = 0; i < count; i++) {
        dleaf_t d;
        memcpy(&d, in + (size_t)i * sizeof(d), sizeof(d));
        cLeaf_t *out = &cm.leafs[i];
        out->cluster = d.cluster;
        out->area = d.area;
        out->firstLeafBrush = d.firstLeafBrush;
        out->numLeafBrushes = d.numLeafBrushes;
        out->firstLeafSurface = d.firstLeafSurface;
        out->numLeafSurfaces = d.numLeafSurfaces;
        if (d.cluster < -1) Com_Error(ERR_DROP, "CMod_LoadLeafs: bad cluster %i", d.cluster);
        if (d.area < -1) Com_Error(ERR_DROP, "CMod_LoadLeafs: bad area %i", d.area);
        if (d.cluster + (int64_t)1 > clusters) clusters = d.cluster + (int64_t)1;
        if (d.area + (int64_t)1 > areas) areas = d.area + (int64_t)1;
    }
    // A mask of connected areas has one bit per area.
    if (areas > MAX_MAP_AREAS) Com_Error(ERR_DROP, "MAX_MAP_AREAS exceeded");
    // CMod_LoadVisibility adds 31 to this count when it rounds it up, and that sum must stay
    // within an int.
    if (clusters > INT_MAX - 31) Com_Error(ERR_DROP, "CMod_LoadLeafs: bad cluster %i", INT_MAX);
    cm.numClusters = (int)clusters;
    cm.numAreas = (int)areas;
    cm.areas = (cArea_t *)CMod_Alloc(areas, sizeof(cArea_t));
    // A square table with one entry for each ordered pair of areas: 3 areas take 9 entries. The
    // area limit above keeps the square small.
    cm.areaPortals = (int32_t *)CMod_Alloc(areas * areas, sizeof(int32_t));
}

// Copies an int32 lump with spare entries behind it; checks the leafs' runs into it.
static int32_t *CMod_LoadLeafList(int lump, int spare, int *count, bool brushes) {
    // Needs cm.leafs filled already. The numbers in the list are not checked here, because the
    // brushes and surfaces they name are loaded later; CMod_CheckReferences does that.
    const byte *in = CMod_Lump(lump, 4, FUNNY_LUMP, count);
    int32_t *out = (int32_t *)CMod_Alloc((int64_t)*count + spare, 4);
    memcpy(out, in, (size_t)*count * 4);
    for (int i = 0; i < cm.numLeafs; i++) {
        const cLeaf_t *leaf = &cm.leafs[i];
        bool fits = brushes ? CMod_RunFits(leaf->firstLeafBrush, leaf->numLeafBrushes, *count)
                            : CMod_RunFits(leaf->firstLeafSurface, leaf->numLeafSurfaces, *count);
        if (!fits) {
            Com_Error(ERR_DROP, brushes ? "CMod_LoadLeafBrushes: bad leaf brush run in leaf %i"
                                        : "CMod_LoadLeafSurfaces: bad leaf surface run in leaf %i", i);
        }
    }
    return out;
}

static void CMod_LoadLeafBrushes(void) {
    cm.leafbrushes = CMod_LoadLeafList(LUMP_LEAFBRUSHES, 1, &cm.numLeafBrushes, true);
}

static void CMod_LoadLeafSurfaces(void) {
    cm.leafsurfaces = CMod_LoadLeafList(LUMP_LEAFSURFACES, 0, &cm.numLeafSurfaces, false);
}

// 0, 1, 2 for a normal of exactly 1.0 on x, y, z; 3 for any other (a normal of -1 included).
static byte CMod_PlaneTypeForNormal(const vec3_t normal) {
    // The comparison is exact, so a normal of 0.9999 on x gets type 3 and is handled as a general
    // plane.
    if (normal[0] == 1.0f) return 0;
    if (normal[1] == 1.0f) return 1;
    if (normal[2] == 1.0f) return 2;
    return 3;
}

// Has to run before the brush sides and nodes, which check plane numbers against numPlanes and
// keep pointers into this array. The array must therefore not move once it is allocated.
static void CMod_LoadPlanes(void) {
    int count;
    const byte *in = CMod_Lump(LUMP_PLANES, sizeof(dplane_t), FUNNY_LUMP, &count);
    if (count < 1) Com_Error(ERR_DROP, "Map with no planes");
    // The BOX_SIDES extra records become the planes of the temporary box in CM_InitBoxHull.
    // numPlanes leaves them out, so no side or node of the map can name them.
    cm.planes = (plane_t *)CMod_Alloc((int64_t)count + BOX_SIDES, sizeof(plane_t));
    cm.numPlanes = count;
    for (int i = 0; i < count; i++) {
        dplane_t d;
        memcpy(&d, in + (size_t)i * sizeof(d), sizeof(d));
        plane_t *out = &cm.planes[i];
        VectorCopy(d.normal, out->normal);
        out->dist = d.dist;
        out->type = CMod_PlaneTypeForNormal(out->normal);
        SetPlaneSignbits(out);
    }
}

static void CMod_LoadBrushSides(void) {
    int count;
    const byte *in = CMod_Lump(LUMP_BRUSHSIDES, sizeof(dbrushside_t), FUNNY_LUMP, &count);
    // The spare sides behind the map's are the temporary box's, as with the planes.
    cm.brushsides = (cBrushSide_t *)CMod_Alloc((int64_t)count + BOX_SIDES, sizeof(cBrushSide_t));
    cm.numBrushSides = count;
    for (int i = 0; i < count; i++) {
        dbrushside_t d;
        memcpy(&d, in + (size_t)i * sizeof(d), sizeof(d));
        if (d.planeNum < 0 || d.planeNum >= cm.numPlanes) {
            Com_Error(ERR_DROP, "CMod_LoadBrushSides: bad planeNum: %i", d.planeNum);
        }
        CMod_CheckShader(d.shaderNum, "CMod_LoadBrushSides: bad shaderNum: %i");
        cBrushSide_t *out = &cm.brushsides[i];
        out->plane = &cm.planes[d.planeNum];
        out->shaderNum = d.shaderNum;
        // Copied into the side so that a query can read the flags without going through the shader
        // table.
        out->surfaceFlags = cm.shaders[d.shaderNum].surfaceFlags;
    }
}

// Turns the brush records into brushes that point at their run of sides, so the sides must be
// loaded first. The one extra brush is the temporary box.
static void CMod_LoadBrushes(void) {
    int count;
    const byte *in = CMod_Lump(LUMP_BRUSHES, sizeof(dbrush_t), FUNNY_LUMP, &count);
    cm.brushes = (cBrush_t *)CMod_Alloc((int64_t)count + 1, sizeof(cBrush_t));
    cm.numBrushes = count;
    for (int i = 0; i < count; i++) {
        dbrush_t d;
        memcpy(&d, in + (size_t)i * sizeof(d), sizeof(d));
        // the bounds come from the six axial sides every brush begins with
        if (d.numSides < 6 || !CMod_RunFits(d.firstSide, d.numSides, cm.numBrushSides)) {
            Com_Error(ERR_DROP, "CMod_LoadBrushes: bad side run in brush %i", i);
        }
        CMod_CheckShader(d.shaderNum, "CMod_LoadBrushes: bad shaderNum: %i");
        cBrush_t *out = &cm.brushes[i];
        out->sides = &cm.brushsides[d.firstSide];
        out->numsides = d.numSides;
        out->shaderNum = d.shaderNum;
        out->contents = cm.shaders[d.shaderNum].contentFlags;
        // Sides come in the order -x, +x, -y, +y, -z, +z. A side facing -x has dist = -x, hence
        // the sign change: for a brush from x 16 to 64, side 0 has dist -16 and gives the lower
        // bound 16, side 1 has dist 64 and gives the upper. The temporary box orders its sides the
        // other way round, positive first, so its bounds are not derived like this.
        for (int k = 0; k < 3; k++) {
            out->bounds[0][k] = -out->sides[2 * k].plane->dist;
            out->bounds[1][k] = out->sides[2 * k + 1].plane->dist;
        }
    }
}

// Appends a model's list of consecutive numbers to a leaf list; returns where it starts.
static int CMod_AppendRun(int32_t *list, int *used, int first, int count) {
    // With used at 50, first 10 and count 3, entries 50 to 52 become 10, 11, 12, used moves to 53
    // and 50 is returned. The caller must have sized the list for all runs together.
    int start = *used;
    for (int j = 0; j < count; j++) list[start + j] = first + j;
    *used += count;
    return start;
}

// Gives each inline model a leaf of its own, so that it can be queried like a leaf of the tree. A
// leaf names its brushes through a list, while a model record holds only a consecutive run, so the
// runs are written out as list entries.
static void CMod_LoadSubmodels(void) {
    int count;
    const byte *in = CMod_Lump(LUMP_MODELS, sizeof(dmodel_t), "CMod_LoadSubmodels: funny lump size", &count);
    if (count < 1) Com_Error(ERR_DROP, "Map with no models");
    // Must come before the copy into d below, which has room for MAX_SUBMODELS records.
    if (count > MAX_SUBMODELS) Com_Error(ERR_DROP, "MAX_SUBMODELS exceeded");
    cm.cmodels = (cmodel_t *)CMod_Alloc(count, sizeof(cmodel_t));
    cm.numSubModels = count;

    // The inline models' own lists go behind the leafs' lists, the box's leaf brush last.
    int64_t brushes = 0, surfaces = 0;
    dmodel_t d[MAX_SUBMODELS];
    memcpy(d, in, (size_t)count * sizeof(dmodel_t));
    for (int i = 0; i < count; i++) {
        if (!CMod_RunFits(d[i].firstBrush, d[i].numBrushes, cm.numBrushes)) {
            Com_Error(ERR_DROP, "CMod_LoadSubmodels: bad brush run in model %i", i);
        }
        // Only the sign can be tested yet, as the surfaces are loaded later; it keeps the sum
        // below from shrinking. CMod_CheckReferences tests the whole run.
        if (d[i].numSurfaces < 0) Com_Error(ERR_DROP, "CMod_LoadSubmodels: bad surface run in model %i", i);
        if (i == 0) continue;
        brushes += d[i].numBrushes;
        surfaces += d[i].numSurfaces;
    }
    // The longer lists replace those made by CMod_LoadLeafList. The leafs hold offsets rather than
    // pointers and the old entries keep their places, so the leafs' runs stay valid. The + 1 is
    // the temporary box's entry.
    int32_t *leafbrushes = (int32_t *)CMod_Alloc(cm.numLeafBrushes + brushes + 1, 4);
    int32_t *leafsurfaces = (int32_t *)CMod_Alloc(cm.numLeafSurfaces + surfaces, 4);
    memcpy(leafbrushes, cm.leafbrushes, (size_t)cm.numLeafBrushes * 4);
    memcpy(leafsurfaces, cm.leafsurfaces, (size_t)cm.numLeafSurfaces * 4);
    cm.leafbrushes = leafbrushes;
    cm.leafsurfaces = leafsurfaces;

    // cm.numLeafBrushes and cm.numLeafSurfaces keep the sizes of the lumps; the appended entries
    // are not counted in them. CM_InitBoxHull relies on that when it looks for the last slot.
    int usedBrushes = cm.numLeafBrushes, usedSurfaces = cm.numLeafSurfaces;
    for (int i = 0; i < count; i++) {
        cmodel_t *out = &cm.cmodels[i];
        for (int k = 0; k < 3; k++) {
            out->mins[k] = d[i].mins[k] - 1;  // spread the models a bit
            out->maxs[k] = d[i].maxs[k] + 1;
        }
        if (i == 0) continue;  // the world is reached through the tree
        out->leaf.numLeafBrushes = d[i].numBrushes;
        out->leaf.firstLeafBrush = CMod_AppendRun(leafbrushes, &usedBrushes, d[i].firstBrush, d[i].numBrushes);
        out->leaf.numLeafSurfaces = d[i].numSurfaces;
        out->leaf.firstLeafSurface =
            CMod_AppendRun(leafsurfaces, &usedSurfaces, d[i].firstSurface, d[i].numSurfaces);
    }
}

// Every node must be reached from node 0 at most once: a tree, so that no walk can loop.
static void CMod_CheckTree(void) {
    // Only entry 0 is set before the array is read, so the allocation has to come zeroed.
    byte *reached = (byte *)CMod_Alloc(cm.numNodes, 1);
    // One entry per node is enough, because a node is marked as it is pushed and so is pushed at
    // most once. The stack stays in cm after this check, as does traceStack.
    int32_t *stack = cm.nodeStack = (int32_t *)CMod_Alloc(cm.numNodes, 4);
    cm.traceStack = (traceNode_t *)CMod_Alloc(cm.numNodes, sizeof(traceNode_t));
    int depth = 0;
    stack[depth++] = 0;
    // Marking the root as well makes a node that names node 0 as its child an error, which rules
    // out loops back to the top.
    reached[0] = 1;
    while (depth) {
        const cNode_t *node = &cm.nodes[stack[--depth]];
        for (int side = 0; side < 2; side++) {
            int child = node->children[side];
            // A negative child is a leaf and ends the branch. Others index the arrays directly,
            // since CMod_LoadNodes has bounded them before calling this.
            if (child < 0) continue;
            if (reached[child]) Com_Error(ERR_DROP, "CMod_LoadNodes: node %i reached twice", child);
            reached[child] = 1;
            stack[depth++] = child;
        }
    }
}

// Needs the planes and the leafs loaded, as both plane numbers and leaf children are checked
// against their counts.
static void CMod_LoadNodes(void) {
    int count;
    const byte *in = CMod_Lump(LUMP_NODES, sizeof(dnode_t), FUNNY_LUMP, &count);
    if (count < 1) Com_Error(ERR_DROP, "Map has no nodes");
    cm.nodes = (cNode_t *)CMod_Alloc(count, sizeof(cNode_t));
    cm.numNodes = count;
    for (int i = 0; i < count; i++) {
        dnode_t d;
        memcpy(&d, in + (size_t)i * sizeof(d), sizeof(d));
        if (d.planeNum < 0 || d.planeNum >= cm.numPlanes) {
            Com_Error(ERR_DROP, "CMod_LoadNodes: bad planeNum: %i", d.planeNum);
        }
        cNode_t *out = &cm.nodes[i];
        out->plane = &cm.planes[d.planeNum];
        for (int side = 0; side < 2; side++) {
            int child = d.children[side];
            // A child of 0 or more is a node, a negative one is leaf -1 - child: -1 is leaf 0 and
            // -5 is leaf 4. In 64 bits even the lowest int maps to a positive leaf number, which
            // then fails the test.
            bool fits = child >= 0 ? child < count : -1 - (int64_t)child < cm.numLeafs;
            if (!fits) Com_Error(ERR_DROP, "CMod_LoadNodes: bad child %i in node %i", child, i);
            out->children[side] = child;
        }
    }
    CMod_CheckTree();
}

static void CMod_LoadEntityString(void) {
    int count;
    const byte *in = CMod_Lump(LUMP_ENTITIES, 1, FUNNY_LUMP, &count);
    // One byte more than the lump for the terminator, since the text in the file need not end in
    // 0. numEntityChars does not count it.
    cm.entityString = (char *)CMod_Alloc((int64_t)count + 1, 1);
    memcpy(cm.entityString, in, (size_t)count);
    cm.entityString[count] = 0;
    cm.numEntityChars = count;
}

#define VIS_HEADER 8  // cluster count, bytes per row

// Loads the table of cluster visibility, one row of bits per cluster, or makes a single
// all-visible row when the map has none. Only a real table sets cm.vised.
static void CMod_LoadVisibility(void) {
    int len;
    const byte *in = CMod_Lump(LUMP_VISIBILITY, 1, FUNNY_LUMP, &len);
    // The row length is the cluster count rounded up to a multiple of 32: 40 clusters give 64
    // bytes, more than the 5 that one bit each would take.
    if (len == 0) {
        // every cluster sees every other
        cm.clusterBytes = (cm.numClusters + 31) & ~31;
        cm.visibility = (byte *)CMod_Alloc(cm.clusterBytes, 1);
        memset(cm.visibility, 0xff, (size_t)cm.clusterBytes);
        return;
    }

    // A lump too short for its header gets -1 for both values and so fails the test below without
    // being read. For 20 clusters a row must have at least 3 bytes.
    int clusters = len >= VIS_HEADER ? CMod_Get32(in) : -1;
    int rowBytes = len >= VIS_HEADER ? CMod_Get32(in + 4) : -1;
    // a row must hold one bit per cluster, and the rows must lie inside the lump
    if (clusters < 0 || rowBytes < 0 || rowBytes < ((int64_t)clusters + 7) / 8 ||
        (int64_t)clusters * rowBytes > len - VIS_HEADER) {
        Com_Error(ERR_DROP, "CMod_LoadVisibility: bad visibility lump");
    }
    // The lump's cluster count replaces the one derived from the leafs, so each leaf's cluster
    // must have a row in the table. Leafs with cluster -1 pass.
    for (int i = 0; i < cm.numLeafs; i++) {
        if (cm.leafs[i].cluster >= clusters) {
            Com_Error(ERR_DROP, "CMod_LoadVisibility: leaf %i has cluster %i of %i", i, cm.leafs[i].cluster, clusters);
        }
    }
    cm.numClusters = clusters;
    cm.clusterBytes = rowBytes;
    cm.visibility = (byte *)CMod_Alloc((int64_t)clusters * rowBytes, 1);
    memcpy(cm.visibility, in + VIS_HEADER, (size_t)clusters * rowBytes);
    cm.vised = true;
}

static void CMod_LoadPatches(void) {
    int count, numVerts;
    const byte *in = CMod_Lump(LUMP_SURFACES, sizeof(dsurface_t), FUNNY_LUMP, &count);
    const byte *verts = CMod_Lump(LUMP_DRAWVERTS, sizeof(drawVert_t), FUNNY_LUMP, &numVerts);
    cm.numSurfaces = count;
    // One slot per surface of any type, so that the surface numbers in the leaf lists index it
    // directly. Surfaces that are not patches get no cPatch_t.
    cm.surfaces = (cPatch_t **)CMod_Alloc(count, sizeof(cPatch_t *));

    static vec3_t points[MAX_PATCH_VERTS];
    for (int i = 0; i < count; i++) {
        dsurface_t d;
        memcpy(&d, in + (size_t)i * sizeof(d), sizeof(d));
        if (d.surfaceType != MST_PATCH) continue;  // only patches collide

        int64_t width = d.patchWidth, height = d.patchHeight;
        // The product is 64-bit, since 65536 by 65536 would come out as 0 in 32 bits. The limit is
        // also the size of points, so it must be tested before the copy.
        if (width * height > MAX_PATCH_VERTS) Com_Error(ERR_DROP, "ParseMesh: MAX_PATCH_VERTS");
        CMod_CheckShader(d.shaderNum, "CMod_LoadPatches: bad shaderNum: %i");
        if (width > 0 && height > 0) {
            if (!CMod_RunFits(d.firstVert, width * height, numVerts)) {
                Com_Error(ERR_DROP, "CMod_LoadPatches: bad vertex run in surface %i", i);
            }
            for (int j = 0; j < width * height; j++) {
                // Takes only the leading vec3_t of each vertex, its position.
                memcpy(points[j], verts + ((size_t)d.firstVert + j) * sizeof(drawVert_t), sizeof(vec3_t));
                // far points make planes so coarse that the grid grows to its capacity for nothing
                for (int k = 0; k < 3; k++) {
                    // Written as a negated <= so that a NaN, which fails every comparison, is
                    // refused too.
                    if (!(fabsf(points[j][k]) <= MAX_MAP_BOUNDS)) {
                        Com_Error(ERR_DROP, "CMod_LoadPatches: surface %i has a control point outside the world", i);
                    }
                }
            }
        }

        cPatch_t *patch = (cPatch_t *)CMod_Alloc(1, sizeof(cPatch_t));
        patch->contents = cm.shaders[d.shaderNum].contentFlags;
        patch->surfaceFlags = cm.shaders[d.shaderNum].surfaceFlags;
        patch->pc = CM_GeneratePatchFacets(d.patchWidth, d.patchHeight, points);
        cm.surfaces[i] = patch;
    }
}

// What the lumps read later decide about the earlier ones: leaf lists and model runs.
static void CMod_CheckReferences(void) {
    // Covers the entries that came from the lump. Those appended for inline models are covered by
    // their runs: the brush run was checked in CMod_LoadSubmodels, the surface run is checked in
    // the last loop.
    for (int i = 0; i < cm.numLeafBrushes; i++) {
        if (cm.leafbrushes[i] < 0 || cm.leafbrushes[i] >= cm.numBrushes) {
            Com_Error(ERR_DROP, "CMod_LoadLeafBrushes: bad brush number %i", cm.leafbrushes[i]);
        }
    }
    for (int i = 0; i < cm.numLeafSurfaces; i++) {
        if (cm.leafsurfaces[i] < 0 || cm.leafsurfaces[i] >= cm.numSurfaces) {
            Com_Error(ERR_DROP, "CMod_LoadLeafSurfaces: bad surface number %i", cm.leafsurfaces[i]);
        }
    }
    dmodel_t d;
    // Reads the model records again from the file, so the image must still be held.
    // CMod_LoadSubmodels has already found this lump to be non-empty and inside the file.
    const byte *models = cmod_base + cmod_header.lumps[LUMP_MODELS].fileofs;
    for (int i = 0; i < cm.numSubModels; i++) {
        memcpy(&d, models + (size_t)i * sizeof(d), sizeof(d));
        if (!CMod_RunFits(d.firstSurface, d.numSurfaces, cm.numSurfaces)) {
            Com_Error(ERR_DROP, "CMod_LoadSubmodels: bad surface run in model %i", i);
        }
    }
}

// == the temporary box

static void CM_InitBoxHull(void) {
    // Runs after a successful load, when all counts are final: in a map of 200 brushes the box is
    // brush 200. The plane distances and the bounds are left to CM_TempBoxModel.
    box_planes = &cm.planes[cm.numPlanes];
    box_brush = &cm.brushes[cm.numBrushes];
    box_brush->numsides = BOX_SIDES;
    box_brush->sides = &cm.brushsides[cm.numBrushSides];
    box_brush->contents = CONTENTS_BODY;

    // The slot behind the lump's entries and all the inline models' runs. With 100 entries and two
    // models of 3 and 5 brushes it is 108, the last one allocated. Model 0 has no run there, so
    // the sum starts at 1.
    int spare = cm.numLeafBrushes;
    for (int i = 1; i < cm.numSubModels; i++) spare += cm.cmodels[i].leaf.numLeafBrushes;
    cm.leafbrushes[spare] = cm.numBrushes;
    box_model.leaf.firstLeafBrush = spare;
    box_model.leaf.numLeafBrushes = 1;

    // sides facing +x, -x, +y, -y, +z, -z; the negative ones are never treated as axial
    for (int i = 0; i < BOX_SIDES; i++) {
        int axis = i >> 1;
        plane_t *p = &box_planes[i];
        VectorClear(p->normal);
        p->normal[axis] = (i & 1) ? -1.0f : 1.0f;
        // Side 2 faces +y and gets type 1; side 3 faces -y and gets type 4. Types below 3 are thus
        // the positive axes alone.
        p->type = (byte)((i & 1) ? 3 + axis : axis);
        SetPlaneSignbits(p);
        cBrushSide_t *s = &box_brush->sides[i];
        s->plane = p;
        s->surfaceFlags = 0;
    }
}

// Reshapes the one shared box and returns its handle. Each call overwrites the shape of the one
// before, so a handle must be used before the next call.
clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, int capsule) {
    VectorCopy(mins, box_model.mins);
    VectorCopy(maxs, box_model.maxs);
    if (capsule) return CAPSULE_MODEL_HANDLE;  // a capsule is its bounds alone
    if (!box_brush) return BOX_MODEL_HANDLE;   // no world: nothing to reshape
    // For x from -15 to 20 the +x plane gets dist 20 and the -x plane 15. Normals, types and sign
    // bits do not change, so moving the distances is enough to reshape the brush.
    for (int axis = 0; axis < 3; axis++) {
        box_planes[2 * axis].dist = maxs[axis];
        box_planes[2 * axis + 1].dist = -mins[axis];
    }
    VectorCopy(mins, box_brush->bounds[0]);
    VectorCopy(maxs, box_brush->bounds[1]);
    return BOX_MODEL_HANDLE;
}

// == handles and models

cmodel_t *CM_ClipHandleToModel(clipHandle_t handle) {
    // Inline models are tried first, then the two temporary handles, which share box_model;
    // telling box from capsule is left to the caller's handle. Those two resolve even with no map
    // loaded. Com_Error does not return, so each path ends in a model or an error.
    if (handle < 0) Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
    if (handle < cm.numSubModels) return &cm.cmodels[handle];
    if (handle == BOX_MODEL_HANDLE || handle == CAPSULE_MODEL_HANDLE) return &box_model;
    if (handle < MAX_SUBMODELS) {
        Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i < %i < %i", cm.numSubModels, handle, MAX_SUBMODELS);
    }
    Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
}

// An inline model's handle is its index, with 0 for the world. With no map loaded the count is 0
// and every index is an error.
clipHandle_t CM_InlineModel(int index) {
    if (index < 0 || index >= cm.numSubModels) Com_Error(ERR_DROP, "CM_InlineModel: bad number");
    return index;
}

int CM_NumInlineModels(void) { return cm.numSubModels; }

// Never NULL: without a map the caller gets an empty string. The map's text belongs to cm, so the
// pointer must not be kept past the next load.
char *CM_EntityString(void) {
    static char empty[1];
    return cm.entityString ? cm.entityString : empty;
}

// For inline models these are the bounds widened by one unit on each side in CMod_LoadSubmodels;
// for the temporary box they are exactly those last given to CM_TempBoxModel.
void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs) {
    const cmodel_t *cmod = CM_ClipHandleToModel(model);
    VectorCopy(cmod->mins, mins);
    VectorCopy(cmod->maxs, maxs);
}

// == checksums of the file image

void CM_HoldMapImage(const void *buffer, int length) {
    // Borrows the buffer and neither copies nor frees it. The owner has to call this with NULL
    // before freeing it, or later lump reads would go through a dangling pointer.
    cmod_base = (const byte *)buffer;
    cmod_length = buffer ? length : 0;
}

// The lump comes from the caller's header, not from cmod_header, so its range is checked again
// here. An empty lump is summed over 0 bytes and its offset is ignored.
int CM_LumpChecksum(const lump_t *lump) {
    if (!cmod_base) Com_Error(ERR_DROP, "CM_LumpChecksum: no map file is held");
    if (lump->filelen == 0) return Com_BlockChecksum(cmod_base, 0);
    if (lump->filelen < 0 || lump->fileofs < 0 || (int64_t)lump->fileofs + lump->filelen > cmod_length) {
        Com_Error(ERR_DROP, "CM_LumpChecksum: lump is outside the file");
    }
    return Com_BlockChecksum(cmod_base + lump->fileofs, lump->filelen);
}

int CM_Checksum(const dheader_t *header) {
    // The result depends on the order of this list, because the 11 lump checksums are themselves
    // summed as one 44-byte block. The entity string and the visibility are not in it, so changes
    // there leave the result as it is. The map image must be held.
    static const int lumps[] = {LUMP_SHADERS, LUMP_LEAFS,  LUMP_LEAFBRUSHES, LUMP_LEAFSURFACES,
                                LUMP_PLANES,  LUMP_BRUSHSIDES, LUMP_BRUSHES, LUMP_MODELS,
                                LUMP_NODES,   LUMP_SURFACES, LUMP_DRAWVERTS};
    int32_t checksums[sizeof(lumps) / sizeof(lumps[0])];
    for (size_t i = 0; i < sizeof(lumps) / sizeof(lumps[0]); i++) checksums[i] = CM_LumpChecksum(&header->lumps[lumps[i]]);
    return Com_BlockChecksum(checksums, (int)sizeof(checksums));
}

// == loading

void CM_ClearMap(void) {
    // Also empties cm.name, so the next client load cannot take a wiped world for a loaded one.
    // The arrays themselves are not freed here; only the pointers to them are dropped.
    memset(&cm, 0, sizeof(cm));
    memset(&box_model, 0, sizeof(box_model));
    box_planes = NULL;
    box_brush = NULL;
    CM_ClearLevelPatches();
}

// The order matters, as each loader checks against counts set before it: shaders before sides,
// brushes and patches, leafs before their lists, planes before sides and nodes, sides before
// brushes, brushes before models. CMod_CheckReferences comes last for what could not be tested
// earlier.
static void CMod_LoadLumps(void) {
    CMod_LoadShaders();
    CMod_LoadLeafs();
    CMod_LoadLeafBrushes();
    CMod_LoadLeafSurfaces();
    CMod_LoadPlanes();
    CMod_LoadBrushSides();
    CMod_LoadBrushes();
    CMod_LoadSubmodels();
    CMod_LoadNodes();
    CMod_LoadEntityString();
    CMod_LoadVisibility();
    CMod_LoadPatches();
    CMod_CheckReferences();
}

// Replaces the world with the named map and hands back the checksum of its whole file. Any failure
// ends in an ERR_DROP with no world left, except an empty name, which is refused before the old
// world is touched.
void CM_LoadMap(const char *name, int clientload, int *checksum) {
    // An empty name would match the empty cm.name of a cleared world in the test below and be
    // reported as loaded.
    if (!name || !name[0]) Com_Error(ERR_DROP, "CM_LoadMap: NULL name");

    cm_noAreas = Cvar_Get("cm_noAreas", "0", CVAR_CHEAT);
    cm_noCurves = Cvar_Get("cm_noCurves", "0", CVAR_CHEAT);
    cm_playerCurveClip = Cvar_Get("cm_playerCurveClip", "1", CVAR_ARCHIVE | CVAR_CHEAT);
    Com_DPrintf("CM_LoadMap( %s, %i )\n", name, clientload);

    // a client joining its own server keeps the world the server loaded
    if (clientload && !strcmp(cm.name, name)) {
        *checksum = cm_lastChecksum;
        return;
    }

    // Done before the file is read, so a map that cannot be opened also leaves no world behind.
    CM_ClearMap();
    void *buffer;
    int length = FS_ReadFile(name, &buffer);
    if (length < 0 || !buffer) Com_Error(ERR_DROP, "Couldn't load %s", name);

    cm_lastChecksum = Com_BlockChecksum(buffer, length);
    *checksum = cm_lastChecksum;

    // A failed load leaves the world empty: nothing half-checked may be queried.
    try {
        CM_HoldMapImage(buffer, length);
        if (length < BSP_HEADER_SIZE) Com_Error(ERR_DROP, "CM_LoadMap: %s is too short for a map", name);
        memcpy(&cmod_header, buffer, sizeof(cmod_header));
        if (cmod_header.version != BSP_VERSION) {
            Com_Error(ERR_DROP, "CM_LoadMap: %s has wrong version number (%i should be %i)", name,
                      cmod_header.version, BSP_VERSION);
        }
        CMod_LoadLumps();
    } catch (const comError_t &) {
        // The image is let go before its buffer is freed, so cmod_base never points at freed
        // memory. Clearing the map then drops what was loaded so far, and the error goes on to the
        // caller.
        CM_HoldMapImage(NULL, 0);
        FS_FreeFile(buffer);
        CM_ClearMap();
        throw;
    }
    CM_HoldMapImage(NULL, 0);
    FS_FreeFile(buffer);

    // Works from cm alone, so the file may be gone by now. It stays outside the try block because
    // it needs a fully checked map.
    CM_InitBoxHull();
    CM_FloodAreaConnections();
    // Set last and only by a server's load, so a name in cm stands for a complete world. After a
    // client's own load it stays empty, and the next client load reads the file again.
    if (!clientload) V_strncpyz(cm.name, name, sizeof(cm.name));
}
