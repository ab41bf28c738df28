// The navigation file "maps/%s.aas": the loader (versions 4 and 5, every lump checked against the
// file and every number in the lumps checked against the counts before anything walks them) and
// the writer (always version 5). Navigation files come with downloaded maps, so nothing in them is
// trusted. The records are in aasfile.h.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define AAS_SCRAMBLE_MULTIPLIER 119  // any fixed 8-bit value, the same for reading and writing
#define AAS_FS_SEEK_SET 2            // the host's seek origin for the file start

static const int aas_lumpsize[AAS_LUMPS] = {
    sizeof(aas_box_t),          sizeof(aas_vertex_t),       sizeof(aas_plane_t),
    sizeof(aas_edge_t),         sizeof(aas_edgeindex_t),    sizeof(aas_face_t),
    sizeof(aas_faceindex_t),    sizeof(aas_area_t),         sizeof(aas_areasettings_t),
    sizeof(aas_reachability_t), sizeof(aas_node_t),         sizeof(aas_portal_t),
    sizeof(aas_portalindex_t),  sizeof(aas_cluster_t),
};

// The world's array and count of each lump, in directory order.
static void **AAS_LumpData(int lump, int **count) {
    aas_world_t *w = &aasworld;
    static const struct {
        size_t data, count;
    } fields[AAS_LUMPS] = {
        {offsetof(aas_world_t, bboxes), offsetof(aas_world_t, numbboxes)},
        {offsetof(aas_world_t, vertexes), offsetof(aas_world_t, numvertexes)},
        {offsetof(aas_world_t, planes), offsetof(aas_world_t, numplanes)},
        {offsetof(aas_world_t, edges), offsetof(aas_world_t, numedges)},
        {offsetof(aas_world_t, edgeindex), offsetof(aas_world_t, edgeindexsize)},
        {offsetof(aas_world_t, faces), offsetof(aas_world_t, numfaces)},
        {offsetof(aas_world_t, faceindex), offsetof(aas_world_t, faceindexsize)},
        {offsetof(aas_world_t, areas), offsetof(aas_world_t, numareas)},
        {offsetof(aas_world_t, areasettings), offsetof(aas_world_t, numareasettings)},
        {offsetof(aas_world_t, reachability), offsetof(aas_world_t, reachabilitysize)},
        {offsetof(aas_world_t, nodes), offsetof(aas_world_t, numnodes)},
        {offsetof(aas_world_t, portals), offsetof(aas_world_t, numportals)},
        {offsetof(aas_world_t, portalindex), offsetof(aas_world_t, portalindexsize)},
        {offsetof(aas_world_t, clusters), offsetof(aas_world_t, numclusters)},
    };
    *count = (int *)((char *)w + fields[lump].count);
    return (void **)((char *)w + fields[lump].data);
}

// == byte order

static int32_t AAS_LittleLong(int32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    uint32_t u = (uint32_t)v;
    return (int32_t)((u >> 24) | ((u >> 8) & 0xff00) | ((u << 8) & 0xff0000) | (u << 24));
#else
    return v;
#endif
}

static void AAS_SwapWords(void *data, int words) {
    int32_t *w = (int32_t *)data;
    for (int i = 0; i < words; i++) w[i] = AAS_LittleLong(w[i]);
}

// Every lump is made of 32-bit words but the reachability's travel time, a 16-bit value in the
// first half of its last word.
void AAS_SwapFileData(void) {
    for (int lump = 0; lump < AAS_LUMPS; lump++) {
        int *count;
        void **data = AAS_LumpData(lump, &count);
        if (!*data || lump == AASLUMP_REACHABILITY) continue;
        AAS_SwapWords(*data, *count * aas_lumpsize[lump] / 4);
    }
    for (int i = 0; i < aasworld.reachabilitysize; i++) {
        aas_reachability_t *r = &aasworld.reachability[i];
        AAS_SwapWords(r, 10);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        r->traveltime = (unsigned short)((r->traveltime >> 8) | (r->traveltime << 8));
#endif
    }
}

// == data

void AAS_FreeAASData(void) {
    for (int lump = 0; lump < AAS_LUMPS; lump++) {
        int *count;
        void **data = AAS_LumpData(lump, &count);
        BotFreeMemory(*data);  // hunk blocks: released with the level
        *data = nullptr;
        *count = 0;
    }
    aasworld.loaded = 0;
    aasworld.initialized = 0;
    aasworld.savefile = 0;
}

// The header's checksum and directory, scrambled in a version-5 file; its own inverse.
static void AAS_DData(unsigned char *data, int size) {
    for (int k = 0; k < size; k++) data[k] ^= (unsigned char)(k * AAS_SCRAMBLE_MULTIPLIER);
}

static int32_t AAS_Get32(const unsigned char *p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

static void AAS_Put32(unsigned char *p, int32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)((uint32_t)v >> (8 * i));
}

// A decimal checksum as the signed 32-bit value it was printed from; larger numbers keep their low
// 32 bits, as an unsigned print of the same value would.
static int32_t AAS_ParseChecksum(const char *s) {
    while (*s == ' ' || *s == '\t') s++;
    int negative = 0;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++) v = v * 10 + (uint32_t)(*s - '0');
    return (int32_t)(negative ? 0u - v : v);
}

// == validation: every number that indexes another lump, so that no query can leave an array

static int aas_badlump;  // first failure: its lump and record, reported once
static int aas_badrecord;

static int AAS_Bad(int lump, int record) {
    if (aas_badlump < 0) {
        aas_badlump = lump;
        aas_badrecord = record;
    }
    return 0;
}

static int AAS_InRange(int v, int count) { return v >= 0 && v < count; }
// A run [first, first + num) inside an array of size entries.
static int AAS_RunInRange(int first, int num, int size) {
    return first >= 0 && num >= 0 && (int64_t)first + num <= size;
}
// A plane and its other side both exist.
static int AAS_PlaneInRange(int p) { return p >= 0 && (p | 1) < aasworld.numplanes; }

// Edge 0 is a dummy (a signed edge number 0 has no direction). Optimised files keep it zeroed even
// when they have no vertexes at all: vertex 0 is then the zeroed record every lump array holds.
static int AAS_EdgeVertexInRange(int edge, int v) {
    return AAS_InRange(v, aasworld.numvertexes) || (edge == 0 && v == 0);
}

static int AAS_ValidateAASData(void) {
    const aas_world_t *w = &aasworld;
    aas_badlump = -1;
    for (int i = 0; i < w->numedges; i++)
        if (!AAS_EdgeVertexInRange(i, w->edges[i].v[0]) || !AAS_EdgeVertexInRange(i, w->edges[i].v[1]))
            return AAS_Bad(AASLUMP_EDGES, i);
    for (int i = 0; i < w->edgeindexsize; i++)
        if (w->edgeindex[i] == INT32_MIN || !AAS_InRange(abs(w->edgeindex[i]), w->numedges))
            return AAS_Bad(AASLUMP_EDGEINDEX, i);
    for (int i = 0; i < w->numfaces; i++) {
        const aas_face_t *f = &w->faces[i];
        if ((i && !AAS_PlaneInRange(f->planenum)) || !AAS_RunInRange(f->firstedge, f->numedges, w->edgeindexsize) ||
            !AAS_InRange(f->frontarea, w->numareas) || !AAS_InRange(f->backarea, w->numareas))
            return AAS_Bad(AASLUMP_FACES, i);
    }
    for (int i = 0; i < w->faceindexsize; i++)
        if (w->faceindex[i] == INT32_MIN || !AAS_InRange(abs(w->faceindex[i]), w->numfaces))
            return AAS_Bad(AASLUMP_FACEINDEX, i);
    for (int i = 0; i < w->numareas; i++)
        if (!AAS_RunInRange(w->areas[i].firstface, w->areas[i].numfaces, w->faceindexsize))
            return AAS_Bad(AASLUMP_AREAS, i);
    // every area number indexes both arrays
    if (w->numareasettings != w->numareas) return AAS_Bad(AASLUMP_AREASETTINGS, w->numareasettings);
    for (int i = 0; i < w->numareasettings; i++) {
        const aas_areasettings_t *s = &w->areasettings[i];
        if (!AAS_RunInRange(s->firstreachablearea, s->numreachableareas, w->reachabilitysize))
            return AAS_Bad(AASLUMP_AREASETTINGS, i);
        if (s->cluster > 0) {
            if (s->cluster >= w->numclusters || !AAS_InRange(s->clusterareanum, w->clusters[s->cluster].numareas))
                return AAS_Bad(AASLUMP_AREASETTINGS, i);
        } else if (s->cluster < 0) {
            if (s->cluster == INT32_MIN || -s->cluster >= w->numportals || w->portals[-s->cluster].areanum != i)
                return AAS_Bad(AASLUMP_AREASETTINGS, i);
        }
    }
    for (int i = 0; i < w->reachabilitysize; i++)
        if (!AAS_InRange(w->reachability[i].areanum, w->numareas)) return AAS_Bad(AASLUMP_REACHABILITY, i);
    for (int i = 1; i < w->numnodes; i++) {
        const aas_node_t *n = &w->nodes[i];
        if (!AAS_PlaneInRange(n->planenum)) return AAS_Bad(AASLUMP_NODES, i);
        for (int c = 0; c < 2; c++) {
            int child = n->children[c];
            if (child > 0 ? child >= w->numnodes : child < 0 && (child == INT32_MIN || -child >= w->numareas))
                return AAS_Bad(AASLUMP_NODES, i);
        }
    }
    for (int i = 0; i < w->numclusters; i++) {
        const aas_cluster_t *c = &w->clusters[i];
        if (!AAS_RunInRange(c->firstportal, c->numportals, w->portalindexsize) || c->numareas < 0 ||
            c->numareas > w->numareas || c->numreachabilityareas < 0 || c->numreachabilityareas > c->numareas)
            return AAS_Bad(AASLUMP_CLUSTERS, i);
    }
    for (int i = 1; i < w->numportals; i++) {
        const aas_portal_t *p = &w->portals[i];
        if (!AAS_InRange(p->areanum, w->numareas) || p->areanum == 0) return AAS_Bad(AASLUMP_PORTALS, i);
        int sides[2] = {p->frontcluster, p->backcluster};
        for (int s = 0; s < 2; s++) {
            if (!AAS_InRange(sides[s], w->numclusters)) return AAS_Bad(AASLUMP_PORTALS, i);
            if (sides[s] > 0 && !AAS_InRange(p->clusterareanum[s], w->clusters[sides[s]].numareas))
                return AAS_Bad(AASLUMP_PORTALS, i);
        }
    }
    for (int i = 0; i < w->portalindexsize; i++)
        if (!AAS_InRange(w->portalindex[i], w->numportals) || w->portalindex[i] == 0)
            return AAS_Bad(AASLUMP_PORTALINDEX, i);
    return 1;
}

// == loading

static const char *aas_lumpname[AAS_LUMPS] = {
    "boxes", "vertexes", "planes", "edges", "edge index", "faces", "face index",
    "areas", "area settings", "reachabilities", "nodes", "portals", "portal index", "clusters",
};

// A cleared hunk block holding the lump, or none after an error (the file is then closed and all
// navigation data freed). The block always holds record 0, zeroed when the lump has no whole record.
static void *AAS_ReadLump(fileHandle_t fp, int offset, int length, int *lastoffset, int size) {
    if (!length) return BotGetClearedHunkMemory(size + 1);  // stands in for the array; count 0
    if (offset != *lastoffset) {
        botimport.Print(PL_WARNING, "AAS file not sequentially read\n");
        if (botimport.FS_Seek(fp, offset, AAS_FS_SEEK_SET)) {
            AAS_Error("can't seek to aas lump\n");
            AAS_FreeAASData();
            botimport.FS_FCloseFile(fp);
            return nullptr;
        }
    }
    void *buf = BotGetClearedHunkMemory((length < size ? size : length) + 1);
    if (!buf || botimport.FS_Read(buf, length, fp) != length) {
        AAS_Error("can't read aas lump\n");
        AAS_FreeAASData();
        botimport.FS_FCloseFile(fp);
        return nullptr;
    }
    *lastoffset = offset + length;
    return buf;
}

int AAS_LoadAASFile(const char *filename) {
    botimport.Print(PL_MESSAGE, "trying to load %s\n", filename);
    AAS_FreeAASData();
    fileHandle_t fp = 0;
    int filesize = botimport.FS_FOpenFile(filename, &fp, 0);
    if (!fp) {
        AAS_Error("can't open %s\n", filename);
        return BLR_AASNOTOPENED;
    }
    unsigned char head[AAS_HEADER_SIZE];
    if (botimport.FS_Read(head, AAS_HEADER_SIZE, fp) != AAS_HEADER_SIZE || AAS_Get32(head) != AASID) {
        AAS_Error("%s is not an AAS file\n", filename);
        botimport.FS_FCloseFile(fp);
        return BLR_AASBADIDENT;
    }
    int version = AAS_Get32(head + 4);
    if (version != AASVERSION_OLD && version != AASVERSION) {
        AAS_Error("aas file %s is version %i, not %i\n", filename, version, AASVERSION);
        botimport.FS_FCloseFile(fp);
        return BLR_AASBADVERSION;
    }
    if (version == AASVERSION)
        AAS_DData(head + AAS_HEADER_SCRAMBLED_START, AAS_HEADER_SIZE - AAS_HEADER_SCRAMBLED_START);
    aasworld.bspchecksum = AAS_ParseChecksum(LibVarGetString("sv_mapChecksum"));
    if (aasworld.bspchecksum != AAS_Get32(head + 8)) {
        AAS_Error("aas file %s is out of date\n", filename);
        botimport.FS_FCloseFile(fp);
        return BLR_AASBADVERSION;
    }
    int lastoffset = AAS_HEADER_SIZE;
    for (int lump = 0; lump < AAS_LUMPS; lump++) {
        int offset = AAS_Get32(head + 12 + 8 * lump), length = AAS_Get32(head + 16 + 8 * lump);
        if (offset < 0 || length < 0 || (int64_t)offset + length > filesize) {
            AAS_Error("aas file %s: the %s lump is outside the file\n", filename, aas_lumpname[lump]);
            AAS_FreeAASData();
            botimport.FS_FCloseFile(fp);
            return BLR_AASLUMPFAILED;
        }
        int *count;
        void **data = AAS_LumpData(lump, &count);
        *data = AAS_ReadLump(fp, offset, length, &lastoffset, aas_lumpsize[lump]);
        if (!*data) return BLR_AASLUMPFAILED;
        *count = length / aas_lumpsize[lump];
    }
    AAS_SwapFileData();
    if (!AAS_ValidateAASData()) {
        AAS_Error("aas file %s: %s %d out of range\n", filename, aas_lumpname[aas_badlump], aas_badrecord);
        AAS_FreeAASData();
        botimport.FS_FCloseFile(fp);
        return BLR_AASLUMPFAILED;
    }
    aasworld.loaded = 1;
    botimport.FS_FCloseFile(fp);
    return BLR_OK;
}

// == writing

static int AAS_WriteBytes(fileHandle_t fp, const void *data, int length) {
    return botimport.FS_Write(data, length, fp) == length;
}

// The lump goes at the running offset, which it advances; its directory entry is set in the
// header. 0 when the host wrote fewer bytes than asked.
static int AAS_WriteLump(fileHandle_t fp, unsigned char *head, int lump, const void *data, int length, int *offset) {
    AAS_Put32(head + 12 + 8 * lump, *offset);
    AAS_Put32(head + 16 + 8 * lump, length);
    *offset += length;
    return length <= 0 || AAS_WriteBytes(fp, data, length);
}

int AAS_WriteAASFile(const char *filename) {
    botimport.Print(PL_MESSAGE, "writing %s\n", filename);
    AAS_SwapFileData();
    unsigned char head[AAS_HEADER_SIZE] = {};
    AAS_Put32(head, AASID);
    AAS_Put32(head + 4, AASVERSION);
    AAS_Put32(head + 8, aasworld.bspchecksum);
    fileHandle_t fp = 0;
    botimport.FS_FOpenFile(filename, &fp, 1);
    if (!fp) {
        botimport.Print(PL_ERROR, "error opening %s\n", filename);
        AAS_SwapFileData();
        return 0;
    }
    int ok = AAS_WriteBytes(fp, head, AAS_HEADER_SIZE);
    int offset = AAS_HEADER_SIZE;
    for (int lump = 0; lump < AAS_LUMPS && ok; lump++) {
        int *count;
        void **data = AAS_LumpData(lump, &count);
        ok = AAS_WriteLump(fp, head, lump, *data, *count * aas_lumpsize[lump], &offset);
    }
    if (ok) {
        AAS_DData(head + AAS_HEADER_SCRAMBLED_START, AAS_HEADER_SIZE - AAS_HEADER_SCRAMBLED_START);
        ok = botimport.FS_Seek(fp, 0, AAS_FS_SEEK_SET) == 0 && AAS_WriteBytes(fp, head, AAS_HEADER_SIZE);
    }
    botimport.FS_FCloseFile(fp);
    AAS_SwapFileData();  // back to host order for the library's own use
    if (!ok) {
        botimport.Print(PL_ERROR, "error writing %s\n", filename);
        return 0;
    }
    return 1;
}
