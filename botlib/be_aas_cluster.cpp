// Clusters and portals for navigation data that lacks them: portal areas are found where a group of
// areas splits the walkable space in two, then clusters are flooded along reachabilities between
// the portals, retrying with fewer portals until every portal separates exactly two clusters.
// Routing (be_aas_route.cpp) works cluster by cluster on the result.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define AAS_MAX_PORTALS 65536
#define AAS_MAX_PORTALINDEXSIZE 65536
#define AAS_MAX_CLUSTERS 65536
#define MAX_PORTALAREAS 1024  // areas of one portal candidate group

static int Cluster_OtherArea(const aas_face_t *face, int areanum) {
    return face->frontarea == areanum ? face->backarea : face->frontarea;
}

static const aas_face_t *Cluster_AreaFace(const aas_area_t *area, int i) {
    return &aasworld.faces[abs(aasworld.faceindex[area->firstface + i])];
}

static int Cluster_IsPortal(int areanum) { return aasworld.areasettings[areanum].contents & AC_CLUSTERPORTAL; }

// == building clusters

// Portal areas join no cluster: each records the (at most two) clusters that touch it.
static int AAS_AddAreaToPortal(int areanum, int clusternum) {
    int portalnum;
    for (portalnum = 1; portalnum < aasworld.numportals; portalnum++)
        if (aasworld.portals[portalnum].areanum == areanum) break;
    if (portalnum >= aasworld.numportals) {
        AAS_Error("no portal of area %d\n", areanum);
        return 1;
    }
    aas_portal_t *portal = &aasworld.portals[portalnum];
    if (portal->frontcluster == clusternum || portal->backcluster == clusternum) return 1;
    if (!portal->frontcluster) portal->frontcluster = clusternum;
    else if (!portal->backcluster) portal->backcluster = clusternum;
    else {
        aasworld.areasettings[areanum].contents &= ~AC_CLUSTERPORTAL;
        BotLogPrint("portal area %d is seperating more than two clusters\r\n", areanum);
        return 0;
    }
    if (aasworld.portalindexsize >= AAS_MAX_PORTALINDEXSIZE) {
        AAS_Error("AAS_MAX_PORTALINDEXSIZE\n");
        return 1;
    }
    aasworld.areasettings[areanum].cluster = -portalnum;
    aas_cluster_t *cluster = &aasworld.clusters[clusternum];
    aasworld.portalindex[cluster->firstportal + cluster->numportals] = portalnum;
    aasworld.portalindexsize++;
    cluster->numportals++;
    return 1;
}

// Enters one area into the flood: 1 to go on into its reachabilities, 0 when it is done with (a
// portal, or already in this cluster), -1 on failure.
static int AAS_FloodClusterEnter(int areanum, int clusternum) {
    if (areanum <= 0 || areanum >= aasworld.numareas) {
        AAS_Error("AAS_FloodClusterAreas_r: areanum out of range\n");
        return -1;
    }
    aas_areasettings_t *s = &aasworld.areasettings[areanum];
    if (s->cluster > 0) {
        if (s->cluster == clusternum) return 0;
        AAS_Error("cluster %d touched cluster %d at area %d\r\n", clusternum, s->cluster, areanum);
        return -1;
    }
    if (s->contents & AC_CLUSTERPORTAL) return AAS_AddAreaToPortal(areanum, clusternum) ? 0 : -1;
    s->cluster = clusternum;
    s->clusterareanum = aasworld.clusters[clusternum].numareas++;
    return 1;
}

// (area, next reachability) pairs of the flood, room for every area: allocated for a whole run
static int *cluster_floodstack;

// The flood follows reachabilities depth first, in each area's reachability order, on a stack of
// its own: a chain of areas can be as long as the map.
static int AAS_FloodClusterAreas_r(int areanum, int clusternum) {
    int entered = AAS_FloodClusterEnter(areanum, clusternum);
    if (entered <= 0) return entered == 0;
    int *stack = cluster_floodstack;
    int depth = 1, ok = 1;
    stack[0] = areanum;
    stack[1] = 0;
    while (depth > 0) {
        int *top = &stack[2 * (depth - 1)];
        const aas_areasettings_t *s = &aasworld.areasettings[top[0]];
        if (top[1] >= s->numreachableareas) {
            depth--;
            continue;
        }
        int dest = aasworld.reachability[s->firstreachablearea + top[1]++].areanum;
        if (!dest) continue;
        entered = AAS_FloodClusterEnter(dest, clusternum);
        if (entered < 0) {
            ok = 0;
            break;
        }
        if (entered > 0) {
            // every area enters once, so the stack never holds more than the area count
            stack[2 * depth] = dest;
            stack[2 * depth + 1] = 0;
            depth++;
        }
    }
    return ok;
}

// Areas that reach into a cluster but were not reached from it join it too.
static int AAS_FloodClusterByReach(int clusternum) {
    for (int i = 1; i < aasworld.numareas; i++) {
        const aas_areasettings_t *s = &aasworld.areasettings[i];
        if (s->cluster || (s->contents & AC_CLUSTERPORTAL)) continue;
        for (int j = 0; j < s->numreachableareas; j++) {
            int dest = aasworld.reachability[s->firstreachablearea + j].areanum;
            if (Cluster_IsPortal(dest) || !aasworld.areasettings[dest].cluster) continue;
            if (!AAS_FloodClusterAreas_r(i, clusternum)) return 0;
            i = 0;
            break;
        }
    }
    return 1;
}

// Areas and portals with reachabilities come first, so that a cache needs entries only for them.
static void AAS_OrderClusterAreas(int clusternum) {
    aas_cluster_t *cluster = &aasworld.clusters[clusternum];
    cluster->numareas = 0;
    cluster->numreachabilityareas = 0;
    for (int withreach = 1; withreach >= 0; withreach--) {
        for (int i = 1; i < aasworld.numareas; i++) {
            aas_areasettings_t *s = &aasworld.areasettings[i];
            if (s->cluster != clusternum || (s->numreachableareas > 0) != withreach) continue;
            s->clusterareanum = cluster->numareas++;
            if (withreach) cluster->numreachabilityareas++;
        }
        for (int i = 0; i < cluster->numportals; i++) {
            aas_portal_t *portal = &aasworld.portals[aasworld.portalindex[cluster->firstportal + i]];
            if ((aasworld.areasettings[portal->areanum].numreachableareas > 0) != withreach) continue;
            portal->clusterareanum[portal->frontcluster == clusternum ? 0 : 1] = cluster->numareas++;
            if (withreach) cluster->numreachabilityareas++;
        }
    }
}

static void AAS_ClearAreaClusters(void) {
    for (int i = 1; i < aasworld.numareas; i++) {
        aasworld.areasettings[i].cluster = 0;
        aasworld.areasettings[i].clusterareanum = 0;
    }
}

static void AAS_BuildPortals(void) {
    for (int i = 1; i < aasworld.numareas; i++) {
        if (!Cluster_IsPortal(i)) continue;
        if (aasworld.numportals >= AAS_MAX_PORTALS) {
            AAS_Error("AAS_MAX_PORTALS\n");
            return;
        }
        aas_portal_t *portal = &aasworld.portals[aasworld.numportals++];
        memset(portal, 0, sizeof(*portal));
        portal->areanum = i;
    }
}

static int AAS_BuildClusters(void) {
    AAS_ClearAreaClusters();
    for (int i = 1; i < aasworld.numareas; i++) {
        const aas_areasettings_t *s = &aasworld.areasettings[i];
        if (s->cluster || s->numreachableareas <= 0 || (s->contents & AC_CLUSTERPORTAL)) continue;
        if (aasworld.numclusters >= AAS_MAX_CLUSTERS) {
            AAS_Error("AAS_MAX_CLUSTERS\n");
            return 0;
        }
        aas_cluster_t *cluster = &aasworld.clusters[aasworld.numclusters];
        cluster->numareas = 0;
        cluster->numreachabilityareas = 0;
        cluster->firstportal = aasworld.portalindexsize;
        cluster->numportals = 0;
        if (!AAS_FloodClusterAreas_r(i, aasworld.numclusters)) return 0;
        if (!AAS_FloodClusterByReach(aasworld.numclusters)) return 0;
        AAS_OrderClusterAreas(aasworld.numclusters);
        aasworld.numclusters++;
    }
    return 1;
}

static int AAS_CheckPortalSides(void) {
    for (int i = 1; i < aasworld.numportals; i++) {
        const aas_portal_t *portal = &aasworld.portals[i];
        const char *missing = !portal->frontcluster ? "front" : !portal->backcluster ? "back" : nullptr;
        if (!missing) continue;
        aasworld.areasettings[portal->areanum].contents &= ~AC_CLUSTERPORTAL;
        BotLogPrint("portal area %d has no %s cluster\r\n", portal->areanum, missing);
        return 0;
    }
    return 1;
}

// == finding portal areas

// Scratch of the candidate tests, sized once per run from the face index: areas of a consistent
// file list their faces in runs of their own, so no group has more outside faces than that.
typedef struct {
    int areas[MAX_PORTALAREAS];
    int frontfaces[MAX_PORTALAREAS], backfaces[MAX_PORTALAREAS];  // per group area: faces of each side
    int capacity;  // of each list below
    int *frontfacenums, *backfacenums;
    int *frontareas, *backareas;
    int *stack;   // flood of AAS_AreasConnected
    char *seen;   // per area of a set being tested
} portaltest_t;

static portaltest_t *portaltest;

// The group grows only towards areas that allow strictly fewer presence types, so its recursion is
// no deeper than the number of presence bits.
static int AAS_CollectLowerPresenceAreas(int *areanums, int numareas, int areanum) {
    areanums[numareas++] = areanum;
    const aas_area_t *area = &aasworld.areas[areanum];
    int presence = aasworld.areasettings[areanum].presencetype;
    for (int i = 0; i < area->numfaces; i++) {
        const aas_face_t *face = Cluster_AreaFace(area, i);
        if (face->faceflags & FF_SOLID) continue;
        int other = Cluster_OtherArea(face, areanum);
        int otherpresence = aasworld.areasettings[other].presencetype;
        if (!(presence & ~otherpresence) || (otherpresence & ~presence)) continue;
        int j;
        for (j = 0; j < numareas; j++)
            if (areanums[j] == other) break;
        if (j < numareas) continue;
        if (numareas >= MAX_PORTALAREAS) {
            AAS_Error("MAX_PORTALAREAS\n");
            return numareas;
        }
        numareas = AAS_CollectLowerPresenceAreas(areanums, numareas, other);
    }
    return numareas;
}

// A set is connected when a flood from its first area through non-solid faces, staying inside the
// set, reaches all of it.
static int AAS_AreasConnected(int *areanums, int numareas) {
    if (numareas < 1) return 0;
    if (numareas == 1) return 1;
    char *seen = portaltest->seen;
    memset(seen, 0, numareas);
    int *stack = portaltest->stack, depth = 0, reached = 1;
    seen[0] = 1;
    stack[depth++] = 0;
    while (depth > 0) {
        int cur = stack[--depth];
        const aas_area_t *area = &aasworld.areas[areanums[cur]];
        for (int i = 0; i < area->numfaces; i++) {
            const aas_face_t *face = Cluster_AreaFace(area, i);
            if (face->faceflags & FF_SOLID) continue;
            int other = Cluster_OtherArea(face, areanums[cur]);
            for (int j = 0; j < numareas; j++) {
                if (areanums[j] != other || seen[j]) continue;
                seen[j] = 1;
                reached++;
                stack[depth++] = j;
                break;
            }
        }
    }
    return reached == numareas;
}

static int Cluster_AddOnce(int *list, int count, int value) {
    for (int i = 0; i < count; i++)
        if (list[i] == value) return count;
    list[count] = value;
    return count + 1;
}

static int Cluster_FacesShareEdge(const int *frontfaces, int numfront, const int *backfaces, int numback) {
    for (int i = 0; i < numfront; i++) {
        const aas_face_t *ff = &aasworld.faces[frontfaces[i]];
        for (int fe = 0; fe < ff->numedges; fe++) {
            int edge = abs(aasworld.edgeindex[ff->firstedge + fe]);
            for (int j = 0; j < numback; j++) {
                const aas_face_t *bf = &aasworld.faces[backfaces[j]];
                for (int be = 0; be < bf->numedges; be++)
                    if (abs(aasworld.edgeindex[bf->firstedge + be]) == edge) return 1;
            }
        }
    }
    return 0;
}

// A grounded area, with the areas next to it that allow fewer presence types, is a portal when its
// outside faces lie on two planes only, each side's neighbours hang together, and the two sides
// share no edge: then it closes a passage between two separate spaces.
static int AAS_TestPortalCandidate(int areanum) {
    const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
    if ((settings->contents & AC_CLUSTERPORTAL) || !(settings->areaflags & AF_GROUNDED)) return 0;
    portaltest_t *pt = portaltest;
    int numareas = AAS_CollectLowerPresenceAreas(pt->areas, 0, areanum);
    memset(pt->frontfaces, 0, sizeof(pt->frontfaces));
    memset(pt->backfaces, 0, sizeof(pt->backfaces));
    int numfrontfaces = 0, numbackfaces = 0, numfrontareas = 0, numbackareas = 0;
    int frontplane = -1, backplane = -1;

    for (int i = 0; i < numareas; i++) {
        const aas_area_t *area = &aasworld.areas[pt->areas[i]];
        for (int j = 0; j < area->numfaces; j++) {
            int facenum = abs(aasworld.faceindex[area->firstface + j]);
            const aas_face_t *face = &aasworld.faces[facenum];
            if (face->faceflags & FF_SOLID) continue;
            int k;
            for (k = 0; k < numareas; k++)
                if (k != i && (face->frontarea == pt->areas[k] || face->backarea == pt->areas[k])) break;
            if (k < numareas) continue;  // inside the group
            int other = Cluster_OtherArea(face, pt->areas[i]);
            if (Cluster_IsPortal(other)) return 0;
            int plane = face->planenum & ~1;
            // areas sharing runs of the face index: more faces than the file has, not a doorway
            if (numfrontfaces >= pt->capacity || numbackfaces >= pt->capacity) return 0;
            if (frontplane < 0 || plane == frontplane) {
                frontplane = plane;
                pt->frontfacenums[numfrontfaces++] = facenum;
                numfrontareas = Cluster_AddOnce(pt->frontareas, numfrontareas, other);
                pt->frontfaces[i]++;
            } else if (backplane < 0 || plane == backplane) {
                backplane = plane;
                pt->backfacenums[numbackfaces++] = facenum;
                numbackareas = Cluster_AddOnce(pt->backareas, numbackareas, other);
                pt->backfaces[i]++;
            } else {
                return 0;
            }
        }
    }
    for (int i = 0; i < numareas; i++)
        if (!pt->frontfaces[i] || !pt->backfaces[i]) return 0;
    if (!AAS_AreasConnected(pt->frontareas, numfrontareas)) return 0;
    if (!AAS_AreasConnected(pt->backareas, numbackareas)) return 0;
    if (Cluster_FacesShareEdge(pt->frontfacenums, numfrontfaces, pt->backfacenums, numbackfaces)) return 0;
    for (int i = 0; i < numareas; i++) {
        aasworld.areasettings[pt->areas[i]].contents |= AC_CLUSTERPORTAL | AC_ROUTEPORTAL;
        BotLogPrint("possible portal: %d\r\n", pt->areas[i]);
    }
    return numareas;
}

static void AAS_MarkPortalCandidates(void) {
    // every face index entry at most once per group: front and back lists never outgrow it
    int faces = aasworld.faceindexsize + 1;
    portaltest_t *pt = (portaltest_t *)BotGetClearedMemory((int)sizeof(portaltest_t));
    int *lists = (int *)BotGetMemory(5 * faces * (int)sizeof(int));
    pt->capacity = faces;
    pt->frontfacenums = lists;
    pt->backfacenums = lists + faces;
    pt->frontareas = lists + 2 * faces;
    pt->backareas = lists + 3 * faces;
    pt->stack = lists + 4 * faces;
    pt->seen = (char *)BotGetMemory(faces);
    portaltest = pt;
    int marked = 0;
    for (int i = 1; i < aasworld.numareas; i++) marked += AAS_TestPortalCandidate(i);
    botimport.Print(PL_MESSAGE, "\r%6d possible portal areas\n", marked);
    portaltest = nullptr;
    BotFreeMemory(pt->seen);
    BotFreeMemory(lists);
    BotFreeMemory(pt);
}

static void AAS_MarkViewPortalsAsPortals(void) {
    for (int i = 1; i < aasworld.numareas; i++)
        if (aasworld.areasettings[i].contents & AC_VIEWPORTAL) aasworld.areasettings[i].contents |= AC_CLUSTERPORTAL;
}

static void AAS_MarkPortalsAsViewPortals(void) {
    for (int i = 1; i < aasworld.numareas; i++)
        if (aasworld.areasettings[i].contents & AC_CLUSTERPORTAL) aasworld.areasettings[i].contents |= AC_VIEWPORTAL;
}

static void AAS_ReportForcedPortals(void) {
    int forced = 0;
    for (int i = 1; i < aasworld.numareas; i++) {
        if (!Cluster_IsPortal(i)) continue;
        BotLogPrint("area %d is a forced portal area\r\n", i);
        forced++;
    }
    botimport.Print(PL_MESSAGE, "%6d forced portal areas\n", forced);
}

static int Cluster_CountPortalAreas(void) {
    int n = 0;
    for (int i = 1; i < aasworld.numareas; i++)
        if (Cluster_IsPortal(i)) n++;
    return n;
}

// == the whole computation

// A table of max entries of which the first used are cleared: the large fixed tables, cleared
// whole, cost a small map more than its clustering.
static void *Cluster_Table(int max, int64_t used, int size) {
    void *table = BotGetMemory(max * size);
    if (table) memset(table, 0, (size_t)(used < max ? used : max) * size);
    return table;
}

void AAS_InitClustering(void) {
    if (!aasworld.loaded) return;
    if (aasworld.numclusters >= 1 && !(int)LibVarGetValue("forceclustering") &&
        !(int)LibVarGetValue("forcereachability"))
        return;
    AAS_MarkViewPortalsAsPortals();
    AAS_ReportForcedPortals();
    AAS_ClearAreaClusters();
    AAS_MarkPortalCandidates();
    AAS_MarkPortalsAsViewPortals();

    BotFreeMemory(aasworld.portals);
    BotFreeMemory(aasworld.portalindex);
    BotFreeMemory(aasworld.clusters);
    // At most a portal and a cluster per area, and each portal in the lists of its two clusters:
    // only that part of the tables can be filled, the rest is never looked at.
    int64_t areas = aasworld.numareas + (int64_t)1;
    aasworld.portals = (aas_portal_t *)Cluster_Table(AAS_MAX_PORTALS, areas, (int)sizeof(aas_portal_t));
    aasworld.portalindex =
        (aas_portalindex_t *)Cluster_Table(AAS_MAX_PORTALINDEXSIZE, 2 * areas, (int)sizeof(aas_portalindex_t));
    aasworld.clusters = (aas_cluster_t *)Cluster_Table(AAS_MAX_CLUSTERS, areas, (int)sizeof(aas_cluster_t));

    cluster_floodstack = (int *)BotGetMemory(2 * aasworld.numareas * (int)sizeof(int));
    int attempts = 0;
    botimport.Print(PL_MESSAGE, "\r%6d removed portal areas", attempts);
    for (;;) {
        botimport.Print(PL_MESSAGE, "\r%6d", attempts);
        aasworld.numportals = 1;
        aasworld.portalindexsize = 0;
        aasworld.numclusters = 1;
        int portalareas = Cluster_CountPortalAreas();
        AAS_BuildPortals();
        attempts++;
        if (AAS_BuildClusters() && AAS_CheckPortalSides()) break;
        // A failure that demoted no portal (too many clusters) would fail the same way again.
        if (Cluster_CountPortalAreas() == portalareas) {
            AAS_Error("AAS_InitClustering: clustering failed without a portal to remove\n");
            break;
        }
    }
    BotFreeMemory(cluster_floodstack);
    cluster_floodstack = nullptr;
    botimport.Print(PL_MESSAGE, "\n");
    aasworld.savefile = 1;
    for (int i = 1; i < aasworld.numportals; i++)
        BotLogPrint("portal %d: area %d\r\n", i, aasworld.portals[i].areanum);
    botimport.Print(PL_MESSAGE, "%6d portals created\n", aasworld.numportals);
    botimport.Print(PL_MESSAGE, "%6d clusters created\n", aasworld.numclusters);
    int total = 0;
    int64_t squares = 0;
    for (int i = 1; i < aasworld.numclusters; i++) {
        int n = aasworld.clusters[i].numreachabilityareas;
        botimport.Print(PL_MESSAGE, "cluster %d has %d reachability areas\n", i, n);
        total += n;
        squares += (int64_t)n * n;
    }
    botimport.Print(PL_MESSAGE, "%6i total reachability areas\n", total);
    // a single large cluster already goes past what an int holds
    int64_t usage = (squares + (int64_t)total * aasworld.numportals) * 3;
    botimport.Print(PL_MESSAGE, "%6i AAS memory/CPU usage (the lower the better)\n",
                    usage > INT32_MAX ? INT32_MAX : (int)usage);
}
