// Questions about the loaded world that are not traces: the leaf of a point, the leafs and brushes
// a box touches, point contents, cluster visibility rows, and which portal areas are connected.
// The loader (collision/cm_load.cpp) checked every index these walks follow.
#include "cm_local.h"

// == leafs

static int CM_PointLeafnum_r(const vec3_t p, int num) {
    while (num >= 0) {
        const cNode_t *node = &cm.nodes[num];
        const plane_t *plane = node->plane;
        float d = plane->type < 3 ? p[plane->type] - plane->dist : DotProduct(plane->normal, p) - plane->dist;
        num = d < 0 ? node->children[1] : node->children[0];
        c_pointcontents++;
    }
    return -1 - num;
}

int CM_PointLeafnum(const vec3_t p) {
    if (!cm.numNodes) return 0;  // no world
    return CM_PointLeafnum_r(p, 0);
}

typedef struct boxLeafQuery_s {
    int count;
    int maxcount;
    int overflowed;
    int *list;           // leaf numbers, or NULL when brushes are gathered
    cBrush_t **brushes;  // brushes, or NULL when leafs are gathered
    vec3_t bounds[2];
    int lastLeaf;  // the last leaf reached that has a cluster
} boxLeafQuery_t;

static void CM_StoreLeafs(boxLeafQuery_t *q, int leafnum) {
    if (cm.leafs[leafnum].cluster != -1) q->lastLeaf = leafnum;
    if (q->count >= q->maxcount) {
        q->overflowed = 1;
        return;
    }
    q->list[q->count++] = leafnum;
}

static void CM_StoreBrushes(boxLeafQuery_t *q, int leafnum) {
    const cLeaf_t *leaf = &cm.leafs[leafnum];
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        cBrush_t *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
        if (b->checkcount == cm.checkcount) continue;  // listed through another leaf
        b->checkcount = cm.checkcount;
        bool overlaps = true;
        for (int i = 0; i < 3; i++) {
            if (q->bounds[0][i] >= b->bounds[1][i] || q->bounds[1][i] <= b->bounds[0][i]) overlaps = false;
        }
        if (!overlaps) continue;
        if (q->count >= q->maxcount) {
            q->overflowed = 1;
            return;
        }
        q->brushes[q->count++] = b;
    }
}

// Front side first, so that the list comes out in the tree's order.
// A map's tree may be as deep as it has nodes: the back children still to visit wait on the map's
// own node stack, which a tree (every node reached once) can never overfill.
static void CM_BoxLeafnums_r(boxLeafQuery_t *q, int nodenum) {
    int pending = 0;
    for (;;) {
        while (nodenum >= 0) {
            const cNode_t *node = &cm.nodes[nodenum];
            int s = BoxOnPlaneSide(q->bounds[0], q->bounds[1], node->plane);
            if (s == 1) {
                nodenum = node->children[0];
            } else if (s == 2) {
                nodenum = node->children[1];
            } else {
                cm.nodeStack[pending++] = node->children[1];
                nodenum = node->children[0];
            }
        }
        if (q->list) {
            CM_StoreLeafs(q, -1 - nodenum);
        } else {
            CM_StoreBrushes(q, -1 - nodenum);
        }
        if (!pending) return;
        nodenum = cm.nodeStack[--pending];
    }
}

static void CM_BoxWalk(boxLeafQuery_t *q, const vec3_t mins, const vec3_t maxs) {
    cm.checkcount++;
    VectorCopy(mins, q->bounds[0]);
    VectorCopy(maxs, q->bounds[1]);
    if (cm.numNodes) CM_BoxLeafnums_r(q, 0);
}

// A full list drops the rest silently; lastLeaf still comes from the whole walk.
int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf) {
    boxLeafQuery_t q;
    memset(&q, 0, sizeof(q));
    q.list = list;
    q.maxcount = listsize;
    static int unused;
    if (!list || listsize < 0) {
        q.list = &unused;  // never written: the list holds nothing
        q.maxcount = 0;
    }
    CM_BoxWalk(&q, mins, maxs);
    if (lastLeaf) *lastLeaf = q.lastLeaf;
    return q.count;
}

int CM_BoxBrushes(const vec3_t mins, const vec3_t maxs, cBrush_t **list, int listsize) {
    boxLeafQuery_t q;
    memset(&q, 0, sizeof(q));
    q.brushes = list;
    q.maxcount = listsize < 0 ? 0 : listsize;
    CM_BoxWalk(&q, mins, maxs);
    return q.count;
}

// == contents

int CM_PointContents(const vec3_t p, clipHandle_t model) {
    if (!cm.numNodes) return 0;  // no world

    const cLeaf_t *leaf;
    if (model) {
        leaf = &CM_ClipHandleToModel(model)->leaf;
    } else {
        leaf = &cm.leafs[CM_PointLeafnum_r(p, 0)];
    }

    int contents = 0;
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        const cBrush_t *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
        // a point on a side's plane is inside
        int i;
        for (i = 0; i < b->numsides; i++) {
            const plane_t *plane = b->sides[i].plane;
            if (DotProduct(p, plane->normal) > plane->dist) break;
        }
        if (i == b->numsides) contents |= b->contents;
    }
    return contents;
}

// The point is brought into the model's frame; the temporary box is never rotated.
int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin, const vec3_t angles) {
    vec3_t local;
    VectorSubtract(p, origin, local);
    if (model != BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2])) {
        vec3_t forward, right, up, temp;
        AngleVectors(angles, forward, right, up);
        VectorCopy(local, temp);
        local[0] = DotProduct(temp, forward);
        local[1] = -DotProduct(temp, right);
        local[2] = DotProduct(temp, up);
    }
    return CM_PointContents(local, model);
}

// == clusters

int CM_LeafCluster(int leafnum) {
    if (leafnum < 0 || leafnum >= cm.numLeafs) Com_Error(ERR_DROP, "CM_LeafCluster: bad number");
    return cm.leafs[leafnum].cluster;
}

int CM_LeafArea(int leafnum) {
    if (leafnum < 0 || leafnum >= cm.numLeafs) Com_Error(ERR_DROP, "CM_LeafArea: bad number");
    return cm.leafs[leafnum].area;
}

int CM_NumClusters(void) { return cm.numClusters; }

const byte *CM_ClusterPVS(int cluster) {
    if (cluster < 0 || cluster >= cm.numClusters || !cm.vised) return cm.visibility;
    return cm.visibility + cluster * cm.clusterBytes;
}

// == areas

static void CM_FloodArea_r(int areaNum, int floodnum) {
    cArea_t *area = &cm.areas[areaNum];
    if (area->floodvalid == cm.floodvalid) {
        if (area->floodnum == floodnum) return;
        Com_Error(ERR_DROP, "FloodArea_r: reflooded");
    }
    area->floodnum = floodnum;
    area->floodvalid = cm.floodvalid;
    const int32_t *portals = &cm.areaPortals[areaNum * cm.numAreas];
    for (int i = 0; i < cm.numAreas; i++) {
        if (portals[i] > 0) CM_FloodArea_r(i, floodnum);
    }
}

void CM_FloodAreaConnections(void) {
    cm.floodvalid++;
    int floodnum = 0;
    for (int i = 0; i < cm.numAreas; i++) {
        if (cm.areas[i].floodvalid == cm.floodvalid) continue;  // reached from an earlier area
        CM_FloodArea_r(i, ++floodnum);
    }
}

void CM_AdjustAreaPortalState(int area1, int area2, int open) {
    if (area1 < 0 || area2 < 0) return;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas) Com_Error(ERR_DROP, "CM_ChangeAreaPortalState: bad area number");
    int delta = open ? 1 : -1;
    cm.areaPortals[area1 * cm.numAreas + area2] += delta;
    cm.areaPortals[area2 * cm.numAreas + area1] += delta;
    if (cm.areaPortals[area2 * cm.numAreas + area1] < 0) {
        Com_Error(ERR_DROP, "CM_AdjustAreaPortalState: negative reference count");
    }
    CM_FloodAreaConnections();
}

static bool CM_NoAreas(void) { return cm_noAreas && cm_noAreas->integer; }

bool CM_AreasConnected(int area1, int area2) {
    if (CM_NoAreas()) return true;
    if (area1 < 0 || area2 < 0) return false;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas) Com_Error(ERR_DROP, "area >= cm.numAreas");
    return cm.areas[area1].floodnum == cm.areas[area2].floodnum;
}

int CM_WriteAreaBits(byte *buffer, int area) {
    int bytes = (cm.numAreas + 7) >> 3;
    if (CM_NoAreas() || area == -1) {
        memset(buffer, 0xff, (size_t)bytes);
        return bytes;
    }
    if (area < 0 || area >= cm.numAreas) Com_Error(ERR_DROP, "CM_WriteAreaBits: bad area number %i", area);
    int floodnum = cm.areas[area].floodnum;
    for (int i = 0; i < cm.numAreas; i++) {
        if (cm.areas[i].floodnum == floodnum) buffer[i >> 3] |= 1 << (i & 7);
    }
    return bytes;
}
