// World sectors: the fixed tree that sorts linked entities by their x/y extent, the links that also
// record each entity's clusters, areas and packed box size, and the queries built on the tree: the
// entities in a box, traces through world and entities, point contents. The snapshot builder
// (sv_snapshot.cpp) reads the clusters and areas; the game module reaches the rest by system calls.
#include "server_local.h"

#define AREA_DEPTH 4             // leaves of the sector tree sit at this depth: 31 nodes
#define MAX_TOTAL_ENT_LEAFS 128  // collision leaves gathered per link

static worldSector_t sv_worldSectors[AREA_NODES];
static int sv_numworldSectors;  // slots the tree uses, 0 before the first SV_ClearWorld

worldSector_t *SV_WorldSectors(void) { return sv_worldSectors; }

// A node whose children were never built (no world yet) ends every walk like a leaf.
static bool SV_IsSplit(const worldSector_t *node) {
    return node->axis != -1 && node->children[0] && node->children[1];
}

// == the sector tree

static worldSector_t *SV_CreateWorldSector(int depth, const vec3_t mins, const vec3_t maxs) {
    worldSector_t *anode = &sv_worldSectors[sv_numworldSectors++];
    if (depth == AREA_DEPTH) {
        anode->axis = -1;
        anode->children[0] = anode->children[1] = NULL;
        return anode;
    }

    vec3_t size;
    VectorSubtract(maxs, mins, size);
    anode->axis = size[0] > size[1] ? 0 : 1;
    anode->dist = 0.5f * (maxs[anode->axis] + mins[anode->axis]);

    vec3_t mins1, maxs1, mins2, maxs2;
    VectorCopy(mins, mins1);
    VectorCopy(mins, mins2);
    VectorCopy(maxs, maxs1);
    VectorCopy(maxs, maxs2);
    maxs1[anode->axis] = mins2[anode->axis] = anode->dist;

    anode->children[0] = SV_CreateWorldSector(depth + 1, mins2, maxs2);  // upper half
    anode->children[1] = SV_CreateWorldSector(depth + 1, mins1, maxs1);  // lower half
    return anode;
}

// The links of the previous tree point into the slots about to be rebuilt: they are dropped too.
void SV_ClearWorld(void) {
    memset(sv_worldSectors, 0, sizeof(sv_worldSectors));
    sv_numworldSectors = 0;
    for (int i = 0; i < MAX_GENTITIES; i++) {
        sv.svEntities[i].worldSector = NULL;
        sv.svEntities[i].nextEntityInWorldSector = NULL;
    }

    vec3_t mins, maxs;
    CM_ModelBounds(CM_InlineModel(0), mins, maxs);
    SV_CreateWorldSector(0, mins, maxs);
}

// == links

void SV_UnlinkEntity(sharedEntity_t *gEnt) {
    svEntity_t *ent = SV_SvEntityForGentity(gEnt);
    SV_SnapshotWorldChanged();
    gEnt->r.linked = 0;

    worldSector_t *ws = ent->worldSector;
    if (!ws) return;
    ent->worldSector = NULL;

    if (ws->entities == ent) {
        ws->entities = ent->nextEntityInWorldSector;
        return;
    }
    for (svEntity_t *scan = ws->entities; scan; scan = scan->nextEntityInWorldSector) {
        if (scan->nextEntityInWorldSector == ent) {
            scan->nextEntityInWorldSector = ent->nextEntityInWorldSector;
            return;
        }
    }
    Com_Printf("WARNING: SV_UnlinkEntity: not found in worldSector\n");
}

// One byte of the packed solid: truncated, limited to 1..255 (tested as a float: the bounds come
// from the game module and may be anything, NaN included).
static int SV_SolidByte(float v) {
    if (!(v >= 1.0f)) return 1;
    if (v >= 255.0f) return 255;
    return (int)v;
}

void SV_LinkEntity(sharedEntity_t *gEnt) {
    svEntity_t *ent = SV_SvEntityForGentity(gEnt);
    SV_SnapshotWorldChanged();
    if (gEnt->r.linked || ent->worldSector) SV_UnlinkEntity(gEnt);

    // the box size as the clients predict against it
    if (gEnt->r.bmodel) {
        gEnt->s.solid = SOLID_BMODEL;
    } else if (gEnt->r.contents & (CONTENTS_SOLID | CONTENTS_BODY)) {
        int i = SV_SolidByte(gEnt->r.maxs[0]);
        int j = SV_SolidByte(-gEnt->r.mins[2]);
        int k = SV_SolidByte(gEnt->r.maxs[2] + 32);
        gEnt->s.solid = (k << 16) | (j << 8) | i;
    } else {
        gEnt->s.solid = 0;
    }

    // world bounds: a turned brush model gets the cube that holds it in every orientation
    const float *origin = gEnt->r.currentOrigin;
    const float *angles = gEnt->r.currentAngles;
    if (gEnt->r.bmodel && (angles[0] || angles[1] || angles[2])) {
        float max = RadiusFromBounds(gEnt->r.mins, gEnt->r.maxs);
        for (int i = 0; i < 3; i++) {
            gEnt->r.absmin[i] = origin[i] - max;
            gEnt->r.absmax[i] = origin[i] + max;
        }
    } else {
        VectorAdd(origin, gEnt->r.mins, gEnt->r.absmin);
        VectorAdd(origin, gEnt->r.maxs, gEnt->r.absmax);
    }
    // touching boxes must overlap, so grow by a unit
    for (int i = 0; i < 3; i++) {
        gEnt->r.absmin[i] -= 1;
        gEnt->r.absmax[i] += 1;
    }

    // the clusters and areas the snapshot builder tests
    ent->numClusters = 0;
    ent->lastCluster = 0;
    ent->areanum = -1;
    ent->areanum2 = -1;

    int leafs[MAX_TOTAL_ENT_LEAFS];
    int lastLeaf = 0;
    int num_leafs = CM_BoxLeafnums(gEnt->r.absmin, gEnt->r.absmax, leafs, MAX_TOTAL_ENT_LEAFS, &lastLeaf);
    if (!num_leafs) return;  // outside the world

    for (int i = 0; i < num_leafs; i++) {
        int area = CM_LeafArea(leafs[i]);
        if (area == -1) continue;
        if (ent->areanum != -1 && ent->areanum != area) {
            if (ent->areanum2 != -1 && ent->areanum2 != area && sv.state == SS_LOADING) {
                Com_DPrintf("Object %i touching 3 areas at %f %f %f\n", gEnt->s.number, gEnt->r.absmin[0],
                            gEnt->r.absmin[1], gEnt->r.absmin[2]);
            }
            ent->areanum2 = area;
        } else {
            ent->areanum = area;
        }
    }

    int i;
    for (i = 0; i < num_leafs; i++) {
        int cluster = CM_LeafCluster(leafs[i]);
        if (cluster == -1) continue;
        ent->clusternums[ent->numClusters++] = cluster;
        if (ent->numClusters == MAX_ENT_CLUSTERS) break;
    }
    if (i != num_leafs) ent->lastCluster = CM_LeafCluster(lastLeaf);  // the gathering stopped early

    gEnt->r.linkcount++;

    // the lowest node that holds the whole box
    worldSector_t *node = sv_worldSectors;
    while (SV_IsSplit(node)) {
        if (gEnt->r.absmin[node->axis] > node->dist) {
            node = node->children[0];
        } else if (gEnt->r.absmax[node->axis] < node->dist) {
            node = node->children[1];
        } else {
            break;  // straddles the split
        }
    }

    ent->worldSector = node;
    ent->nextEntityInWorldSector = node->entities;
    node->entities = ent;
    gEnt->r.linked = 1;
}

// == area queries

typedef struct {
    const float *mins, *maxs;
    int *list;
    int count, maxcount;
    bool full;  // MAXCOUNT reached: the query is over
} areaParms_t;

static void SV_AreaEntities_r(worldSector_t *node, areaParms_t *ap) {
    for (svEntity_t *check = node->entities; check; check = check->nextEntityInWorldSector) {
        int num = (int)(check - sv.svEntities);
        if (num >= sv.num_entities) continue;  // not in the game's entity array
        const sharedEntity_t *gcheck = SV_GentityForSvEntity(check);

        if (gcheck->r.absmin[0] > ap->maxs[0] || gcheck->r.absmin[1] > ap->maxs[1] ||
            gcheck->r.absmin[2] > ap->maxs[2] || gcheck->r.absmax[0] < ap->mins[0] ||
            gcheck->r.absmax[1] < ap->mins[1] || gcheck->r.absmax[2] < ap->mins[2]) {
            continue;
        }
        if (ap->count == ap->maxcount) {
            Com_Printf("SV_AreaEntities: MAXCOUNT\n");
            ap->full = true;
            return;
        }
        ap->list[ap->count++] = num;
    }

    if (!SV_IsSplit(node)) return;
    if (ap->maxs[node->axis] > node->dist) {
        SV_AreaEntities_r(node->children[0], ap);
        if (ap->full) return;
    }
    if (ap->mins[node->axis] < node->dist) SV_AreaEntities_r(node->children[1], ap);
}

int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *entityList, int maxcount) {
    areaParms_t ap;
    ap.mins = mins;
    ap.maxs = maxs;
    ap.list = entityList;
    ap.count = 0;
    ap.maxcount = maxcount < 0 ? 0 : maxcount;
    ap.full = false;
    SV_AreaEntities_r(sv_worldSectors, &ap);
    return ap.count;
}

// == clipping

// The temporary box model is reshaped by every call: use the handle before the next one.
clipHandle_t SV_ClipHandleForEntity(const sharedEntity_t *ent) {
    if (ent->r.bmodel) return CM_InlineModel(ent->s.modelindex);
    return CM_TempBoxModel(ent->r.mins, ent->r.maxs, (ent->r.svFlags & SVF_CAPSULE) ? 1 : 0);
}

// Only brush models turn; boxes and capsules clip unrotated.
static void SV_TraceAgainst(trace_t *trace, const sharedEntity_t *touch, const vec3_t start, const vec3_t mins,
                            const vec3_t maxs, const vec3_t end, int contentmask, int capsule) {
    clipHandle_t clipHandle = SV_ClipHandleForEntity(touch);
    const float *angles = touch->r.bmodel ? touch->r.currentAngles : vec3_origin;
    CM_TransformedBoxTrace(trace, start, end, mins, maxs, clipHandle, contentmask, touch->r.currentOrigin, angles,
                           capsule);
}

// A number outside the game's entity array hits nothing.
void SV_ClipToEntity(trace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                     int entityNum, int contentmask, int capsule) {
    memset(trace, 0, sizeof(*trace));
    if (entityNum < 0 || entityNum >= sv.num_entities || entityNum >= MAX_GENTITIES) {
        trace->fraction = 1;
        return;
    }
    const sharedEntity_t *touch = SV_GentityByNumber(entityNum);
    if (!(contentmask & touch->r.contents)) {
        trace->fraction = 1;
        return;
    }
    SV_TraceAgainst(trace, touch, start, mins, maxs, end, contentmask, capsule);
    if (trace->fraction < 1) trace->entityNum = touch->s.number;
}

typedef struct {
    vec3_t boxmins, boxmaxs;  // the whole move
    const float *mins, *maxs;
    const float *start, *end;
    trace_t trace;
    int passEntityNum;
    int contentmask;
    int capsule;
} moveclip_t;

static void SV_ClipMoveToEntities(moveclip_t *clip) {
    int touchlist[MAX_GENTITIES];
    int num = SV_AreaEntities(clip->boxmins, clip->boxmaxs, touchlist, MAX_GENTITIES);

    int passOwnerNum = -1;
    if (clip->passEntityNum != ENTITYNUM_NONE && clip->passEntityNum >= 0 && clip->passEntityNum < sv.num_entities) {
        passOwnerNum = SV_GentityByNumber(clip->passEntityNum)->r.ownerNum;
        if (passOwnerNum == ENTITYNUM_NONE) passOwnerNum = -1;
    }

    for (int i = 0; i < num; i++) {
        if (clip->trace.allsolid) return;
        const sharedEntity_t *touch = SV_GentityByNumber(touchlist[i]);

        // the pass entity, its missiles, and the other missiles of its owner
        if (clip->passEntityNum != ENTITYNUM_NONE) {
            if (touchlist[i] == clip->passEntityNum) continue;
            if (touch->r.ownerNum == clip->passEntityNum) continue;
            if (touch->r.ownerNum == passOwnerNum) continue;
        }
        if (!(clip->contentmask & touch->r.contents)) continue;

        trace_t trace;
        SV_TraceAgainst(&trace, touch, clip->start, clip->mins, clip->maxs, clip->end, clip->contentmask,
                        clip->capsule);

        // A move starting inside an entity names it, so the game can tell what it is stuck in,
        // even when the fraction and plane describe a hit further on.
        trace.entityNum = touch->s.number;
        if (trace.allsolid) {
            clip->trace.allsolid = 1;
            clip->trace.entityNum = touch->s.number;
        } else if (trace.startsolid) {
            clip->trace.startsolid = 1;
            clip->trace.entityNum = touch->s.number;
        }
        if (trace.fraction < clip->trace.fraction) {
            int oldStart = clip->trace.startsolid;
            clip->trace = trace;
            clip->trace.startsolid |= oldStart;
        }
    }
}

void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              int passEntityNum, int contentmask, int capsule) {
    if (!mins) mins = vec3_origin;
    if (!maxs) maxs = vec3_origin;

    moveclip_t clip;
    memset(&clip, 0, sizeof(clip));

    CM_BoxTrace(&clip.trace, start, end, mins, maxs, 0, contentmask, capsule);
    clip.trace.entityNum = clip.trace.fraction != 1 ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
    if (clip.trace.fraction == 0) {  // blocked by the world at once
        *results = clip.trace;
        return;
    }

    clip.contentmask = contentmask;
    clip.start = start;
    clip.end = end;
    clip.mins = mins;
    clip.maxs = maxs;
    clip.passEntityNum = passEntityNum;
    clip.capsule = capsule;

    // the box of the whole move, not cut at the world's hit
    for (int i = 0; i < 3; i++) {
        if (end[i] > start[i]) {
            clip.boxmins[i] = start[i] + mins[i] - 1;
            clip.boxmaxs[i] = end[i] + maxs[i] + 1;
        } else {
            clip.boxmins[i] = end[i] + mins[i] - 1;
            clip.boxmaxs[i] = start[i] + maxs[i] + 1;
        }
    }

    SV_ClipMoveToEntities(&clip);
    *results = clip.trace;
}

// Entities are placed by their networked origin and angles here, not by currentOrigin and
// currentAngles as in the traces; their contents fields are not consulted.
int SV_PointContents(const vec3_t p, int passEntityNum) {
    int contents = CM_PointContents(p, 0);

    int touch[MAX_GENTITIES];
    int num = SV_AreaEntities(p, p, touch, MAX_GENTITIES);
    for (int i = 0; i < num; i++) {
        if (touch[i] == passEntityNum) continue;
        const sharedEntity_t *hit = SV_GentityByNumber(touch[i]);
        clipHandle_t clipHandle = SV_ClipHandleForEntity(hit);
        contents |= CM_TransformedPointContents(p, clipHandle, hit->s.origin, hit->s.angles);
    }
    return contents;
}

// == operator command

void SV_SectorList_f(void) {
    for (int i = 0; i < AREA_NODES; i++) {
        int c = 0;
        for (const svEntity_t *ent = sv_worldSectors[i].entities; ent; ent = ent->nextEntityInWorldSector) c++;
        Com_Printf("sector %i: %i entities\n", i, c);
    }
}
