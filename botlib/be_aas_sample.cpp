// Spatial queries over the loaded navigation data: the area of a point, the areas a line or a box
// crosses, presence-box traces through the areas (with the entities linked into them), and the
// links that put each entity into the areas its box touches. Every walk of the tree is bounded by
// the node count, so that a file whose tree loops cannot hang a query.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

#include <math.h>
#include <string.h>

// Distance in world units. AAS_TraceBoundingBox splits a line this far before the plane, on the
// side it comes from, and AAS_TraceHit pulls the end point back by as much again along the line.
// AAS_TraceAreas splits exactly on the plane instead.
#define TRACEPLANE_EPSILON 0.125f
// Entries of the fixed stacks in both traces and in AAS_LinkEntity. A walk that needs more prints
// an error and returns what it has so far.
#define AAS_TRACE_STACK 127
#define AAS_LINK_MASK 0x10001  // solid and player clip

// A piece of the traced line still to be walked, with the subtree it lies in. The piece nearest
// the start of the line is kept on top of the stack.
typedef struct aas_tracestack_s {
    vec3_t start, end;
    // The plane crossed to get to the start of this piece, 0 for the first one; AAS_TraceHit
    // reports it as the plane that was hit.
    int planenum;
    // Above 0 a node, 0 solid, below 0 the negated number of an area.
    int nodenum;
} aas_tracestack_t;

// The root, or solid when the file has no tree.
static int AAS_RootNode(void) { return aasworld.numnodes > 1 ? 1 : 0; }

// A walk visits every node at most once per path through it; more visits than this mean a loop.
static int AAS_WalkLimit(void) { return 2 * aasworld.numnodes + 2; }

// Both boxes have the same floor and width; crouching only lowers the top from 32 to 8. The type
// is compared as a whole value, though areas hold it as bits, so callers must pass a single type
// and not a combination.
void AAS_PresenceTypeBoundingBox(int presencetype, vec3_t mins, vec3_t maxs) {
    static const vec3_t boxmins[2] = {{-15, -15, -24}, {-15, -15, -24}};
    static const vec3_t boxmaxs[2] = {{15, 15, 32}, {15, 15, 8}};
    int index;
    if (presencetype == PT_NORMAL) index = 0;
    else if (presencetype == PT_CROUCH) index = 1;
    else {
        botimport.Print(PL_FATAL, "AAS_PresenceTypeBoundingBox: unknown presence type\n");
        index = 1;
    }
    VectorCopy(boxmins[index], mins);
    VectorCopy(boxmaxs[index], maxs);
}

// Goes down from the root, one child per plane, until the number is no longer positive. A leaf of
// -12 answers area 12; solid, an empty tree or a loop answers 0.
int AAS_PointAreaNum(vec3_t point) {
    if (!aasworld.loaded) {
        botimport.Print(PL_ERROR, "AAS_PointAreaNum: aas not loaded\n");
        return 0;
    }
    int nodenum = AAS_RootNode();
    for (int steps = 0; nodenum > 0; steps++) {
        if (steps >= aasworld.numnodes) return 0;  // the tree loops
        const aas_node_t *node = &aasworld.nodes[nodenum];
        const aas_plane_t *plane = &aasworld.planes[node->planenum];
        float dist = DotProduct(point, plane->normal) - plane->dist;
        // A point exactly on the plane goes to the back child; AAS_TraceAreas treats a line lying
        // in the plane the same way.
        nodenum = node->children[dist > 0 ? 0 : 1];
    }
    return nodenum ? -nodenum : 0;
}

int AAS_PointPresenceType(vec3_t point) {
    if (!aasworld.loaded) return 0;
    int areanum = AAS_PointAreaNum(point);
    if (!areanum) return PT_NONE;
    return aasworld.areasettings[areanum].presencetype;
}

// Numbers the reachability areas of all clusters in one run: the counts of the clusters before,
// plus the area's number within its own. With counts 0, 40 and 25, area 7 of cluster 2 gets 0 + 40
// + 7 = 47. A null origin answers the total instead, here 65.
int AAS_PointReachabilityAreaIndex(vec3_t origin) {
    if (!aasworld.initialized) return 0;
    if (!origin) {
        int index = 0;
        for (int i = 0; i < aasworld.numclusters; i++) index += aasworld.clusters[i].numreachabilityareas;
        return index;
    }
    int areanum = AAS_PointAreaNum(origin);
    if (!areanum || !aasworld.areasettings[areanum].numreachableareas) return 0;
    int cluster = aasworld.areasettings[areanum].cluster;
    int areaindex = aasworld.areasettings[areanum].clusterareanum;
    // A negative cluster is a negated portal number. A portal borders two clusters, so it is
    // always counted in the front one to give it a single index.
    if (cluster < 0) {
        const aas_portal_t *portal = &aasworld.portals[-cluster];
        cluster = portal->frontcluster;
        areaindex = portal->clusterareanum[0];
    }
    int index = 0;
    for (int i = 0; i < cluster; i++) index += aasworld.clusters[i].numreachabilityareas;
    return index + areaindex;
}

// The answer may be negative, which means the area is portal number -cluster; 0 is also the answer
// for a bad area number.
int AAS_AreaCluster(int areanum) {
    if (areanum <= 0 || areanum >= aasworld.numareas) {
        botimport.Print(PL_ERROR, "AAS_AreaCluster: invalid area number\n");
        return 0;
    }
    return aasworld.areasettings[areanum].cluster;
}

int AAS_AreaPresenceType(int areanum) {
    if (!aasworld.loaded) return 0;
    if (areanum <= 0 || areanum >= aasworld.numareas) {
        botimport.Print(PL_ERROR, "AAS_AreaPresenceType: invalid area number\n");
        return 0;
    }
    return aasworld.areasettings[areanum].presencetype;
}

// Answers the size of the structure on success; on 0 the caller's structure has not been touched.
int AAS_AreaInfo(int areanum, aas_areainfo_t *info) {
    if (!info) return 0;
    if (areanum <= 0 || areanum >= aasworld.numareas) {
        botimport.Print(PL_ERROR, "AAS_AreaInfo: areanum %d out of range\n", areanum);
        return 0;
    }
    const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
    info->cluster = settings->cluster;
    info->contents = settings->contents;
    info->flags = settings->areaflags;
    info->presencetype = settings->presencetype;
    VectorCopy(aasworld.areas[areanum].mins, info->mins);
    VectorCopy(aasworld.areas[areanum].maxs, info->maxs);
    VectorCopy(aasworld.areas[areanum].center, info->center);
    return sizeof(aas_areainfo_t);
}

// Hands out a pointer into the loaded planes, not a copy. AAS_TraceHit relies on getting null for
// a number out of range.
aas_plane_t *AAS_PlaneByNum(int planenum) {
    if (!aasworld.loaded || planenum < 0 || planenum >= aasworld.numplanes) return nullptr;
    return &aasworld.planes[planenum];
}

// == traces

int AAS_AreaEntitiesCollision(int areanum, vec3_t start, vec3_t end, int presencetype, int passent,
                              aas_boxtrace_t *trace) {
    // Tests the box against the entities linked into one area, over the piece of the line inside
    // it. On a hit it fills in the trace except for the fraction, since start and end are not
    // those of the whole line; AAS_TraceBoundingBox works that out.
    if (!aasworld.arealinkedentities) return 0;
    vec3_t boxmins, boxmaxs;
    AAS_PresenceTypeBoundingBox(presencetype, boxmins, boxmaxs);
    bot_trace_t bsptrace;
    memset(&bsptrace, 0, sizeof(bsptrace));
    // Starts as a trace that got all the way. The same one is passed for each entity, so it
    // carries the result from one test to the next.
    bsptrace.fraction = 1;
    int collision = 0;
    // next_ent runs through the entities of one area, next_area through the areas of one entity.
    for (aas_arealink_t *link = aasworld.arealinkedentities[areanum]; link; link = link->next_ent) {
        if (link->entnum == passent) continue;
        if (AAS_EntityBoxCollision(link->entnum, start, boxmins, boxmaxs, end, AAS_LINK_MASK, &bsptrace))
            collision = 1;
    }
    if (!collision) return 0;
    trace->startsolid = bsptrace.startsolid;
    trace->ent = bsptrace.ent;
    VectorCopy(bsptrace.endpos, trace->endpos);
    trace->area = 0;
    trace->planenum = 0;
    return 1;
}

// Splits the top entry where it crosses the node's plane at frac: the far part stays in the entry
// and the near part (side 1: the back) goes on top, to be walked first. 0 when the stack is full.
static int AAS_SplitTraceEntry(aas_tracestack_t *tracestack, int *sp, const aas_node_t *node, float frac, int side,
                               int nearplane) {
    if (*sp >= AAS_TRACE_STACK) return 0;
    // Both point into the same array: the current top is reused for the far part, and the free
    // slot above it takes the near part.
    aas_tracestack_t *tstack = &tracestack[*sp - 1], *nearpart = &tracestack[*sp];
    vec3_t mid;
    for (int i = 0; i < 3; i++) mid[i] = tstack->start[i] + (tstack->end[i] - tstack->start[i]) * frac;
    // The near part must take the old start before the entry's start is moved to the split point
    // below.
    VectorCopy(tstack->start, nearpart->start);
    VectorCopy(mid, nearpart->end);
    nearpart->planenum = nearplane;
    nearpart->nodenum = node->children[side];
    VectorCopy(mid, tstack->start);
    // The far part is entered through this node's plane, while the near part keeps the plane by
    // which the whole piece was entered.
    tstack->planenum = node->planenum;
    tstack->nodenum = node->children[!side];
    (*sp)++;
    return 1;
}

// The trace stops where the entry starts, in area (0 for solid).
static aas_boxtrace_t AAS_TraceHit(aas_boxtrace_t trace, aas_tracestack_t *tstack, vec3_t start, vec3_t end,
                                   int area) {
    // dir stays zero when the trace starts in solid, so the plane is not turned round at the end.
    vec3_t v1, v2, dir = {0, 0, 0};
    // An exact comparison works because near parts carry the start along unchanged. A line of no
    // length also ends up here, so the division below has a length to divide by.
    if (tstack->start[0] == start[0] && tstack->start[1] == start[1] && tstack->start[2] == start[2]) {
        trace.startsolid = 1;
        trace.fraction = 0;
    } else {
        trace.startsolid = 0;
        VectorSubtract(end, start, dir);
        VectorNormalize(dir);
        VectorSubtract(tstack->start, start, v1);
        VectorSubtract(end, start, v2);
        // Measured before the end point is pulled back: a stop 40 units along a line of 100 gives
        // 0.4, with endpos at 39.875.
        trace.fraction = VectorLength(v1) / VectorLength(v2);
        VectorMA(tstack->start, -TRACEPLANE_EPSILON, dir, tstack->start);
    }
    trace.ent = 0;
    trace.area = area;
    VectorCopy(tstack->start, trace.endpos);
    trace.planenum = tstack->planenum;
    const aas_plane_t *plane = AAS_PlaneByNum(trace.planenum);
    // Relies on planes being stored in opposite pairs, 2n and 2n + 1, so that flipping the lowest
    // bit gives the plane that faces against the movement.
    if (plane && DotProduct(plane->normal, dir) > 0) trace.planenum ^= 1;
    return trace;
}

// Moves the line as a point through the tree, nearest piece first, so the first piece that cannot
// be passed is the hit. The box itself is only used against entities; for the world, the presence
// bits of each area decide. A negative passent leaves entities out. Without loaded data the trace
// comes back zeroed, with fraction 0.
aas_boxtrace_t AAS_TraceBoundingBox(vec3_t start, vec3_t end, int presencetype, int passent) {
    aas_boxtrace_t trace;
    memset(&trace, 0, sizeof(trace));
    if (!aasworld.loaded) return trace;
    aas_tracestack_t tracestack[AAS_TRACE_STACK];
    int sp = 0;
    VectorCopy(start, tracestack[0].start);
    VectorCopy(end, tracestack[0].end);
    tracestack[0].planenum = 0;
    tracestack[0].nodenum = AAS_RootNode();
    sp = 1;
    for (int walk = 0;; walk++) {
        // Each piece was passed, so the line is clear; lastarea still names the last area walked
        // through.
        if (!sp) {
            trace.startsolid = 0;
            trace.fraction = 1;
            VectorCopy(end, trace.endpos);
            trace.ent = 0;
            trace.area = 0;
            trace.planenum = 0;
            return trace;
        }
        aas_tracestack_t *tstack = &tracestack[sp - 1];
        if (walk > AAS_WalkLimit()) return AAS_TraceHit(trace, tstack, start, end, 0);  // the tree loops
        int nodenum = tstack->nodenum;
        if (nodenum < 0) {
            int areanum = -nodenum;
            // The area does not admit this presence type, so the trace stops at its border and
            // reports the area, unlike a stop in solid, which reports 0.
            if (!(aasworld.areasettings[areanum].presencetype & presencetype))
                return AAS_TraceHit(trace, tstack, start, end, areanum);
            if (passent >= 0 &&
                AAS_AreaEntitiesCollision(areanum, tstack->start, tstack->end, presencetype, passent, &trace)) {
                // The collision ran on one piece only, so the fraction is taken again over the
                // whole line: an end point 50 units along a line of 200 gives 0.25.
                if (!trace.startsolid) {
                    vec3_t v1, v2;
                    VectorSubtract(end, start, v1);
                    VectorSubtract(trace.endpos, start, v2);
                    float length = VectorLength(v1);
                    trace.fraction = length > 0 ? VectorLength(v2) / length : 0;
                }
                return trace;
            }
            trace.lastarea = areanum;
            sp--;
            continue;
        }
        if (!nodenum) return AAS_TraceHit(trace, tstack, start, end, 0);
        const aas_node_t *node = &aasworld.nodes[nodenum];
        const aas_plane_t *plane = &aasworld.planes[node->planenum];
        float front = DotProduct(tstack->start, plane->normal) - plane->dist;
        float back = DotProduct(tstack->end, plane->normal) - plane->dist;
        if (front >= 0 && back >= 0) {
            tstack->nodenum = node->children[0];
            continue;
        }
        if (front < 0 && back < 0) {
            tstack->nodenum = node->children[1];
            continue;
        }
        if (front == back) front -= 0.001f;
        // Puts the split just short of the plane on the near side. With front 10 and back -10,
        // frac is 9.875 / 20 = 0.49375, which lies 0.125 in front of the plane.
        float frac = front < 0 ? (front + TRACEPLANE_EPSILON) / (front - back)
                               : (front - TRACEPLANE_EPSILON) / (front - back);
        // A start closer to the plane than the epsilon gives a negative value. The small positive
        // one keeps the split off the start itself, which AAS_TraceHit would take for starting in
        // solid.
        if (frac < 0) frac = 0.001f;
        else if (frac > 1) frac = 0.999f;
        if (!AAS_SplitTraceEntry(tracestack, &sp, node, frac, front < 0, tstack->planenum)) {
            botimport.Print(PL_ERROR, "AAS_TraceBoundingBox: stack overflow\n");
            return trace;
        }
    }
}

// Lists the areas in the order the line crosses them, with the point where it enters each. Solid
// is skipped rather than ending the walk, and an area made of several leaves may be listed more
// than once.
int AAS_TraceAreas(vec3_t start, vec3_t end, int *areas, vec3_t *points, int maxareas) {
    if (maxareas <= 0) return 0;  // no room even for the first slot
    // Set before the load check, so that a caller who reads the first slot without looking at the
    // count finds no area.
    areas[0] = 0;
    if (!aasworld.loaded) return 0;
    aas_tracestack_t tracestack[AAS_TRACE_STACK];
    VectorCopy(start, tracestack[0].start);
    VectorCopy(end, tracestack[0].end);
    tracestack[0].planenum = 0;
    tracestack[0].nodenum = AAS_RootNode();
    int sp = 1, numareas = 0;
    for (int walk = 0; sp; walk++) {
        if (walk > AAS_WalkLimit()) break;  // the tree loops
        aas_tracestack_t *tstack = &tracestack[sp - 1];
        int nodenum = tstack->nodenum;
        if (nodenum < 0) {
            areas[numareas] = -nodenum;
            if (points) VectorCopy(tstack->start, points[numareas]);
            if (++numareas >= maxareas) return numareas;
            sp--;
            continue;
        }
        if (!nodenum) {
            sp--;
            continue;
        }
        const aas_node_t *node = &aasworld.nodes[nodenum];
        const aas_plane_t *plane = &aasworld.planes[node->planenum];
        float front = DotProduct(tstack->start, plane->normal) - plane->dist;
        float back = DotProduct(tstack->end, plane->normal) - plane->dist;
        // a line that starts on the plane and leaves it forwards is wholly in front
        if (front >= 0 && back > 0) {
            tstack->nodenum = node->children[0];
            continue;
        }
        if (front <= 0 && back <= 0) {
            tstack->nodenum = node->children[1];
            continue;
        }
        // Exactly on the plane: front 30 and back -10 give 0.75. The tests above leave no case
        // where front equals back. A line that ends on the plane from the front gives 1, so the
        // area behind is still visited, with a piece of no length.
        float frac = front / (front - back);
        if (frac < 0) frac = 0;
        else if (frac > 1) frac = 1;
        if (!AAS_SplitTraceEntry(tracestack, &sp, node, frac, front < 0, tstack->planenum)) {
            botimport.Print(PL_ERROR, "AAS_TraceAreas: stack overflow\n");
            return numareas;
        }
    }
    return numareas;
}

// Checks the point against each edge of the face in turn. Its height above the face does not
// matter, as the separating normals lie in the face's plane; callers must know that the point is
// near it.
int AAS_PointInFace(int facenum, vec3_t point, float epsilon) {
    if (!aasworld.loaded || facenum <= 0 || facenum >= aasworld.numfaces) return 0;
    const aas_face_t *face = &aasworld.faces[facenum];
    const aas_plane_t *plane = &aasworld.planes[face->planenum];
    for (int i = 0; i < face->numedges; i++) {
        int edgenum = aasworld.edgeindex[face->firstedge + i];
        // A negative edge number means the face runs along the edge backwards, so its two vertices
        // change places.
        int side = edgenum < 0;
        const aas_edge_t *edge = &aasworld.edges[edgenum < 0 ? -edgenum : edgenum];
        const float *v1 = aasworld.vertexes[edge->v[side]];
        const float *v2 = aasworld.vertexes[edge->v[!side]];
        vec3_t edgevec, sepnormal, pointvec;
        VectorSubtract(v2, v1, edgevec);
        CrossProduct(edgevec, plane->normal, sepnormal);
        VectorSubtract(point, v1, pointvec);
        // sepnormal is not normalized, so epsilon is compared with the distance times the edge
        // length: on an edge of 64 units, an epsilon of 1 allows 1/64 unit outside.
        if (DotProduct(pointvec, sepnormal) < -epsilon) return 0;
    }
    return 1;
}

// Answers bit 1 for the front and bit 2 for the back, matching the child order in AAS_LinkEntity.
// For a plane at height 50 facing up, a box from 40 to 60 gives 3 and one from 50 to 60 gives 1.
int AAS_BoxPlaneSides(vec3_t mins, vec3_t maxs, aas_plane_t *plane) {
    vec3_t corners[2];  // farthest along the normal, farthest against it
    for (int i = 0; i < 3; i++) {
        corners[0][i] = plane->normal[i] < 0 ? mins[i] : maxs[i];
        corners[1][i] = plane->normal[i] < 0 ? maxs[i] : mins[i];
    }
    int sides = 0;
    if (DotProduct(plane->normal, corners[0]) - plane->dist >= 0) sides |= 1;
    if (DotProduct(plane->normal, corners[1]) - plane->dist < 0) sides |= 2;
    return sides;
}

// == entity links

void AAS_InitLinkHeap(void) {
    // The heap is allocated once and keeps its size, even if max_aaslinks changes later. Further
    // calls only rebuild the free list, which takes back links still in use, so the area lists and
    // entity chains must be dropped along with it.
    if (!aasworld.linkheap) {
        int max = (int)LibVarCreateValue("max_aaslinks", "6144");
        if (max < 0) max = 0;
        if (max > (1 << 24)) max = 1 << 24;  // keeps the heap's size within an int
        aasworld.linkheap = (aas_arealink_t *)BotGetClearedHunkMemory(max * (int)sizeof(aas_arealink_t));
        aasworld.linkheapsize = aasworld.linkheap ? max : 0;
    }
    for (int i = 0; i < aasworld.linkheapsize; i++) {
        aas_arealink_t *link = &aasworld.linkheap[i];
        memset(link, 0, sizeof(*link));
        // Free links are chained through the same prev_area and next_area fields that join an
        // entity's areas while in use.
        link->prev_area = i > 0 ? &aasworld.linkheap[i - 1] : nullptr;
        link->next_area = i < aasworld.linkheapsize - 1 ? &aasworld.linkheap[i + 1] : nullptr;
    }
    aasworld.freelinks = aasworld.linkheapsize ? aasworld.linkheap : nullptr;
    aasworld.numfreelinks = aasworld.linkheapsize;
}

// The links live inside this block, so no chain handed out by AAS_LinkEntity may be used
// afterwards.
void AAS_FreeLinkHeap(void) {
    BotFreeMemory(aasworld.linkheap);
    aasworld.linkheap = nullptr;
    aasworld.linkheapsize = 0;
    aasworld.freelinks = nullptr;
    aasworld.numfreelinks = 0;
}

// The link comes with its old contents, next_area still pointing into the free list, so the caller
// must set each field. Null means the heap is used up.
aas_arealink_t *AAS_TakeLink(void) {
    aas_arealink_t *link = aasworld.freelinks;
    if (!link) {
        if (botlibglobals.developer) botimport.Print(PL_FATAL, "empty aas link heap\n");
        return nullptr;
    }
    aasworld.freelinks = link->next_area;
    if (aasworld.freelinks) aasworld.freelinks->prev_area = nullptr;
    aasworld.numfreelinks--;
    return link;
}

// Only puts the link on the free list; it must already be out of its area's entity list, as
// AAS_UnlinkEntityAreas sees to.
void AAS_ReturnLink(aas_arealink_t *link) {
    link->prev_ent = nullptr;
    link->next_ent = nullptr;
    link->prev_area = nullptr;
    link->next_area = aasworld.freelinks;
    if (aasworld.freelinks) aasworld.freelinks->prev_area = link;
    aasworld.freelinks = link;
    aasworld.numfreelinks++;
}

// Replaces the lists with empty ones. Links in the old lists are not returned here;
// AAS_InitLinkHeap recovers them.
void AAS_InitAreaEntityLists(void) {
    if (!aasworld.loaded) return;
    BotFreeMemory(aasworld.arealinkedentities);
    aasworld.arealinkedentities =
        (aas_arealink_t **)BotGetClearedHunkMemory(aasworld.numareas * (int)sizeof(aas_arealink_t *));
}

void AAS_FreeAreaEntityLists(void) {
    BotFreeMemory(aasworld.arealinkedentities);
    aasworld.arealinkedentities = nullptr;
}

// Takes an entity out of all its areas, given the chain from AAS_LinkEntity; a null chain does
// nothing.
void AAS_UnlinkEntityAreas(aas_arealink_t *areas) {
    aas_arealink_t *next;
    for (aas_arealink_t *link = areas; link; link = next) {
        // Read first, because AAS_ReturnLink overwrites next_area with the free list.
        next = link->next_area;
        // A link without a predecessor is the head of its area's list, so the head itself has to
        // move on.
        if (link->prev_ent) link->prev_ent->next_ent = link->next_ent;
        else if (aasworld.arealinkedentities) aasworld.arealinkedentities[link->areanum] = link->next_ent;
        if (link->next_ent) link->next_ent->prev_ent = link->prev_ent;
        AAS_ReturnLink(link);
    }
}

// Answers the chain of new links, joined by next_area, which the caller keeps and later hands to
// AAS_UnlinkEntityAreas. Null can also mean that the box touches no area.
aas_arealink_t *AAS_LinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum) {
    if (!aasworld.loaded || !aasworld.arealinkedentities) {
        botimport.Print(PL_ERROR, "AAS_LinkEntity: aas not loaded\n");
        return nullptr;
    }
    aas_arealink_t *areas = nullptr;
    int lstack[AAS_TRACE_STACK];
    int sp = 0;
    lstack[sp++] = AAS_RootNode();
    for (int walk = 0; sp; walk++) {
        if (walk > AAS_WalkLimit()) break;  // the tree loops
        int nodenum = lstack[--sp];
        if (nodenum < 0) {
            int areanum = -nodenum;
            aas_arealink_t *link;
            // Several leaves can belong to one area, which must be linked once. Links from an
            // earlier call with the same number count too and would be missing from the new chain,
            // so an entity has to be unlinked before it is linked again.
            for (link = aasworld.arealinkedentities[areanum]; link; link = link->next_ent)
                if (link->entnum == entnum) break;
            if (link) continue;
            link = AAS_TakeLink();
            // With the heap empty, the links made so far are complete and still have to be
            // unlinked by the caller.
            if (!link) return areas;
            link->entnum = entnum;
            link->areanum = areanum;
            link->prev_ent = nullptr;
            link->next_ent = aasworld.arealinkedentities[areanum];
            if (link->next_ent) link->next_ent->prev_ent = link;
            aasworld.arealinkedentities[areanum] = link;
            link->prev_area = nullptr;
            link->next_area = areas;
            if (areas) areas->prev_area = link;
            areas = link;
            continue;
        }
        if (!nodenum) continue;
        const aas_node_t *node = &aasworld.nodes[nodenum];
        int side = AAS_BoxPlaneSides(absmins, absmaxs, &aasworld.planes[node->planenum]);
        for (int child = 0; child < 2; child++) {
            if (!(side & (1 << child))) continue;
            if (sp >= AAS_TRACE_STACK) {
                botimport.Print(PL_ERROR, "AAS_LinkEntity: stack overflow\n");
                return areas;
            }
            lstack[sp++] = node->children[child];
        }
    }
    return areas;
}

aas_arealink_t *AAS_LinkEntityPresenceBox(vec3_t absmins, vec3_t absmaxs, int entnum, int presencetype) {
    vec3_t mins, maxs, newabsmins, newabsmaxs;
    AAS_PresenceTypeBoundingBox(presencetype, mins, maxs);
    // Grows the box by the presence box turned round, so that an origin inside the result means
    // the two boxes touch. For heights 0 to 56 and the standing box, this gives 0 - 32 = -32 to 56
    // + 24 = 80.
    VectorSubtract(absmins, maxs, newabsmins);
    VectorSubtract(absmaxs, mins, newabsmaxs);
    return AAS_LinkEntity(newabsmins, newabsmaxs, entnum);
}

int AAS_BBoxAreas(vec3_t absmins, vec3_t absmaxs, int *areas, int maxareas) {
    // Borrows links under the number -1, which no linked entity may use, and returns them before
    // leaving. The result therefore depends on enough free links, and areas beyond maxareas are
    // dropped.
    aas_arealink_t *linkedareas = AAS_LinkEntity(absmins, absmaxs, -1);
    int num = 0;
    for (aas_arealink_t *link = linkedareas; link && num < maxareas; link = link->next_area) areas[num++] = link->areanum;
    AAS_UnlinkEntityAreas(linkedareas);
    return num;
}
