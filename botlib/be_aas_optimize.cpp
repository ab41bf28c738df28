// Shrinks the navigation geometry before a computed file is written: every area keeps only its
// ladder faces (the only faces the movement code reads once reachabilities exist), and only their
// edges and vertexes survive, renumbered densely; the reachabilities' face and edge numbers follow.
// Edge 0 and face 0 stay zeroed dummies, as in every navigation file.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_interface.h"
#include "botlib/l_memory.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Copies the geometry that is kept into new arrays and swaps them into aasworld. AAS_Optimize
// walks the areas; each area copies its kept faces, a face its edges, an edge its vertexes, and
// the index maps make sure that something shared is copied once and then found under its new
// number. The reachabilities are translated through the same maps before AAS_OptStore replaces the
// arrays, since the range checks need the old counts. If an allocation fails, the new arrays are
// dropped and aasworld stays as it was.
typedef struct aas_optimized_s {
    int numvertexes;
    aas_vertex_t *vertexes;
    int numedges;
    aas_edge_t *edges;
    int edgeindexsize;
    aas_edgeindex_t *edgeindex;
    int numfaces;
    aas_face_t *faces;
    int faceindexsize;
    aas_faceindex_t *faceindex;
    int numareas;
    aas_area_t *areas;
    // old number -> new number; 0 not copied yet (vertexes store their new number + 1)
    int *vertexoptimizeindex;
    int *edgeoptimizeindex;
    int *faceoptimizeindex;
} aas_optimized_t;

// The extra byte keeps the request above zero for an empty array, so a null result can be read as
// a failed allocation.
static void *AAS_OptArray(int count, int size) { return BotGetClearedMemory((count > 0 ? count : 0) * size + 1); }

static int AAS_OptAlloc(aas_optimized_t *optimized) {
    memset(optimized, 0, sizeof(*optimized));
    optimized->vertexes = (aas_vertex_t *)AAS_OptArray(aasworld.numvertexes, sizeof(aas_vertex_t));
    // the dummy edge and face are there even when the old arrays were empty
    optimized->edges = (aas_edge_t *)AAS_OptArray(aasworld.numedges > 1 ? aasworld.numedges : 1, sizeof(aas_edge_t));
    optimized->edgeindex = (aas_edgeindex_t *)AAS_OptArray(aasworld.edgeindexsize, sizeof(aas_edgeindex_t));
    optimized->faces = (aas_face_t *)AAS_OptArray(aasworld.numfaces > 1 ? aasworld.numfaces : 1, sizeof(aas_face_t));
    optimized->faceindex = (aas_faceindex_t *)AAS_OptArray(aasworld.faceindexsize, sizeof(aas_faceindex_t));
    optimized->areas = (aas_area_t *)AAS_OptArray(aasworld.numareas, sizeof(aas_area_t));
    optimized->vertexoptimizeindex = (int *)AAS_OptArray(aasworld.numvertexes, sizeof(int));
    optimized->edgeoptimizeindex = (int *)AAS_OptArray(aasworld.numedges, sizeof(int));
    optimized->faceoptimizeindex = (int *)AAS_OptArray(aasworld.numfaces, sizeof(int));
    // Numbering starts at 1 because entry 0 of the cleared arrays is the dummy. That also leaves 0
    // free to mean "not copied yet" in the edge and face maps.
    optimized->numedges = 1;
    optimized->numfaces = 1;
    optimized->numareas = aasworld.numareas;
    return optimized->vertexes && optimized->edges && optimized->edgeindex && optimized->faces && optimized->faceindex &&
           optimized->areas && optimized->vertexoptimizeindex && optimized->edgeoptimizeindex &&
           optimized->faceoptimizeindex;
}

// Meant for a failed allocation. After AAS_OptStore the new arrays belong to aasworld and must not
// be freed through this record.
static void AAS_OptFree(aas_optimized_t *optimized) {
    BotFreeMemory(optimized->vertexes);
    BotFreeMemory(optimized->edges);
    BotFreeMemory(optimized->edgeindex);
    BotFreeMemory(optimized->faces);
    BotFreeMemory(optimized->faceindex);
    BotFreeMemory(optimized->areas);
    BotFreeMemory(optimized->vertexoptimizeindex);
    BotFreeMemory(optimized->edgeoptimizeindex);
    BotFreeMemory(optimized->faceoptimizeindex);
}

static int AAS_OptKeepFace(const aas_face_t *face) { return (face->faceflags & FF_LADDER) != 0; }

static int AAS_OptCopyVertex(aas_optimized_t *optimized, int vertexnum) {
    if (vertexnum < 0 || vertexnum >= aasworld.numvertexes) return 0;  // a dummy edge's number
    int *index = &optimized->vertexoptimizeindex[vertexnum];
    // Vertex 0 is a real vertex, so the map stores the new number plus 1 to keep 0 for "not
    // copied". The first vertex copied gets number 0 and map entry 1.
    if (!*index) {
        VectorCopy(aasworld.vertexes[vertexnum], optimized->vertexes[optimized->numvertexes]);
        *index = ++optimized->numvertexes;
    }
    return *index - 1;
}

static int AAS_OptCopyEdge(aas_optimized_t *optimized, int edgenum) {
    int absedge = abs(edgenum);
    if (!absedge) return 0;  // no edge
    int *index = &optimized->edgeoptimizeindex[absedge];
    if (!*index) {
        const aas_edge_t *edge = &aasworld.edges[absedge];
        aas_edge_t *newedge = &optimized->edges[optimized->numedges];
        for (int i = 0; i < 2; i++) newedge->v[i] = AAS_OptCopyVertex(optimized, edge->v[i]);
        *index = optimized->numedges++;
    }
    // The map holds unsigned numbers and the sign is put back for each use: if old edge 7 became
    // 3, then -7 gives -3.
    return edgenum < 0 ? -*index : *index;
}

static int AAS_OptCopyFace(aas_optimized_t *optimized, int facenum) {
    int absface = abs(facenum);
    const aas_face_t *face = &aasworld.faces[absface];
    if (!absface || !AAS_OptKeepFace(face)) return 0;
    int *index = &optimized->faceoptimizeindex[absface];
    // A face shared by two areas is copied at the first visit; the second finds the map entry and
    // gets the same number with its own sign.
    if (!*index) {
        aas_face_t *newface = &optimized->faces[optimized->numfaces];
        *newface = *face;
        newface->numedges = 0;
        // The face's edges are appended in one run from here. Nothing else may add to edgeindex
        // until the loop ends, or firstedge and numedges would no longer describe them.
        newface->firstedge = optimized->edgeindexsize;
        for (int i = 0; i < face->numedges; i++) {
            int edgenum = AAS_OptCopyEdge(optimized, aasworld.edgeindex[face->firstedge + i]);
            if (!edgenum) continue;
            optimized->edgeindex[optimized->edgeindexsize++] = edgenum;
            newface->numedges++;
        }
        *index = optimized->numfaces++;
    }
    return facenum < 0 ? -*index : *index;
}

static void AAS_OptCopyArea(aas_optimized_t *optimized, int areanum) {
    const aas_area_t *area = &aasworld.areas[areanum];
    aas_area_t *newarea = &optimized->areas[areanum];
    *newarea = *area;
    // The area keeps its number and other fields; its face list is rebuilt and may end up empty
    // when it has no ladder.
    newarea->numfaces = 0;
    newarea->firstface = optimized->faceindexsize;
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = AAS_OptCopyFace(optimized, aasworld.faceindex[area->firstface + i]);
        if (!facenum) continue;
        optimized->faceindex[optimized->faceindexsize++] = facenum;
        newarea->numfaces++;
    }
}

// Translates a stored face or edge number; one that was not kept (or lies outside the old arrays,
// as a number the file never checked may) becomes 0.
static int AAS_OptMapped(const int *map, int count, int num) {
    // INT32_MIN is tested first because abs cannot represent its positive value. count must be the
    // old array size, which is also the size of the map.
    if (num == INT32_MIN || abs(num) >= count) return 0;
    int absnum = abs(num);
    return num < 0 ? -map[absnum] : map[absnum];
}

static void AAS_OptReplace(void **array, void *with) {
    BotFreeMemory(*array);
    *array = with;
}

// Hands the new arrays over to aasworld and frees the old ones. The maps have no further use and
// are freed here, so optimized must not be used afterwards.
static void AAS_OptStore(aas_optimized_t *optimized) {
    AAS_OptReplace((void **)&aasworld.vertexes, optimized->vertexes);
    AAS_OptReplace((void **)&aasworld.edges, optimized->edges);
    AAS_OptReplace((void **)&aasworld.edgeindex, optimized->edgeindex);
    AAS_OptReplace((void **)&aasworld.faces, optimized->faces);
    AAS_OptReplace((void **)&aasworld.faceindex, optimized->faceindex);
    AAS_OptReplace((void **)&aasworld.areas, optimized->areas);  // the area count stays
    aasworld.numvertexes = optimized->numvertexes;
    aasworld.numedges = optimized->numedges;
    aasworld.edgeindexsize = optimized->edgeindexsize;
    aasworld.numfaces = optimized->numfaces;
    aasworld.faceindexsize = optimized->faceindexsize;
    BotFreeMemory(optimized->vertexoptimizeindex);
    BotFreeMemory(optimized->edgeoptimizeindex);
    BotFreeMemory(optimized->faceoptimizeindex);
}

void AAS_Optimize(void) {
    if (!aasworld.loaded) return;
    aas_optimized_t optimized;
    if (!AAS_OptAlloc(&optimized)) {
        AAS_OptFree(&optimized);
        return;
    }
    // Area 0 is skipped and stays zeroed from the cleared allocation.
    for (int i = 1; i < aasworld.numareas; i++) AAS_OptCopyArea(&optimized, i);
    for (int i = 0; i < aasworld.reachabilitysize; i++) {
        aas_reachability_t *reach = &aasworld.reachability[i];
        int type = reach->traveltype & TT_TYPEMASK;
        // these keep a model, heights or speeds in the face and edge numbers
        if (type == TT_ELEVATOR || type == TT_JUMPPAD || type == TT_FUNCBOB) continue;
        // A reachability that named a dropped face or edge gets 0 here; one on a ladder follows it
        // to the new number.
        reach->facenum = AAS_OptMapped(optimized.faceoptimizeindex, aasworld.numfaces, reach->facenum);
        reach->edgenum = AAS_OptMapped(optimized.edgeoptimizeindex, aasworld.numedges, reach->edgenum);
    }
    AAS_OptStore(&optimized);
    botimport.Print(PL_MESSAGE, "AAS data optimized.\n");
}
