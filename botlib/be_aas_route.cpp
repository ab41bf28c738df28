// Routing over the navigation world: the tables built once per map (travel flags, reversed
// reachabilities, in-area times, portal crossing times, the areas each reachability crosses), the
// area and portal caches computed on demand and evicted oldest first when the host runs short, and
// the route queries answered from them. The route cache file is in be_aas_routecache.cpp.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"

#include <string.h>

// AAS_InitRouting builds the tables in order of dependence and must succeed before any route
// query. A cache belongs to one goal area and one set of travel flags and is filled by a flood
// backwards from the goal: an area cache covers one cluster, a portal cache joins clusters by
// means of area caches. AAS_AreaTravelTimeToGoalArea answers from them, and the other route
// queries go through it. Each cache sits in two lists, one under its goal and one by age, and both
// must be kept in step. A time of 0 in a cache means no route.
#define ROUTE_MAXREACH 128         // reachabilities of one area that routing follows (bytes hold offsets)
#define ROUTE_MAXPASSAREAS 32      // areas recorded as crossed by one reachability
#define ROUTE_MINMEMORY (1 << 20)  // below this much free host memory, caches are evicted

// == travel flags

static const int route_travelflags[MAX_TRAVELTYPES] = {
    TF_INVALID,     TF_INVALID,    TF_WALK,        TF_CROUCH,  TF_BARRIERJUMP, TF_JUMP,     TF_LADDER,
    TF_WALKOFFLEDGE, TF_SWIM,      TF_WATERJUMP,   TF_TELEPORT, TF_ELEVATOR,   TF_ROCKETJUMP, TF_HVXJUMP,
    TF_GRAPPLEHOOK, TF_TYPE15,     TF_TYPE16,      TF_TYPE17,  TF_JUMPPAD,     TF_FUNCBOB,  TF_INVALID,
    TF_INVALID,     TF_INVALID,    TF_INVALID,     TF_INVALID, TF_INVALID,     TF_INVALID,  TF_INVALID,
    TF_INVALID,     TF_INVALID,    TF_INVALID,     TF_INVALID,
};

// The mask strips any extra bits stored above the type number. Types beyond the table come back as
// TF_INVALID, which a query must allow explicitly for such a link to be followed.
int AAS_TravelFlagOfType(int traveltype) {
    int type = traveltype & TT_TYPEMASK;
    return type < MAX_TRAVELTYPES ? route_travelflags[type] : TF_INVALID;
}

static int Route_ContentsFlags(int areanum) {
    const aas_areasettings_t *s = &aasworld.areasettings[areanum];
    int flags;
    // One medium is chosen, with water before slime before lava, and the restrictions are added to
    // it. The floods refuse an area if any of its bits is not allowed, so an area with several
    // restrictions needs all of them granted.
    if (s->contents & AC_WATER) flags = TF_WATER;
    else if (s->contents & AC_SLIME) flags = TF_SLIME;
    else if (s->contents & AC_LAVA) flags = TF_LAVA;
    else flags = TF_AIR;
    if (s->contents & AC_DONOTENTER) flags |= TF_DONOTENTER;
    if (s->contents & AC_NOTTEAM1) flags |= TF_NOTTEAM1;
    if (s->contents & AC_NOTTEAM2) flags |= TF_NOTTEAM2;
    if (s->areaflags & AF_BRIDGE) flags |= TF_BRIDGE;
    return flags;
}

// Works before the table is built too, by computing the flags directly. An area number out of
// range gives 0, which sets off no stop test.
int AAS_AreaContentsFlagsLookup(int areanum) {
    if (areanum < 0 || areanum >= aasworld.numareas) return 0;
    if (aasworld.areacontentstravelflags) return aasworld.areacontentstravelflags[areanum];
    return Route_ContentsFlags(areanum);
}

// == helpers over the loaded data

// The reachabilities of an area that routing follows: at most its first ROUTE_MAXREACH.
static int Route_NumReach(int areanum) {
    // The same clamp must be used wherever reachabilities are counted or walked: table sizes, row
    // positions and the byte offsets 0 to 127 in the caches all depend on it.
    int n = aasworld.areasettings[areanum].numreachableareas;
    return n < 0 ? 0 : n > ROUTE_MAXREACH ? ROUTE_MAXREACH : n;
}

// Cluster 0 means no cluster and negative values name portals, so neither passes.
static int Route_ValidCluster(int clusternum) { return clusternum > 0 && clusternum < aasworld.numclusters; }

// The reachability an entry's byte names, or 0 when the byte lies outside the area's followed
// reachabilities (a cache read from a file may hold anything there).
static int Route_ReachOf(int areanum, int offset) {
    if (offset >= Route_NumReach(areanum)) return 0;
    return aasworld.areasettings[areanum].firstreachablearea + offset;
}

// The portal number of the i-th portal of a cluster, 0 when the index entry names none.
static int Route_ClusterPortal(const aas_cluster_t *cluster, int i) {
    int index = cluster->firstportal + i;
    if (index < 0 || index >= aasworld.portalindexsize) return 0;
    int portalnum = aasworld.portalindex[index];
    return portalnum > 0 && portalnum < aasworld.numportals ? portalnum : 0;
}

// Walking costs about a third of the distance, swimming the full distance and crouch-only areas
// 1.3 times it: 100 units take 33, 100 or 130. The presence test comes first, so a crouch-only
// area under water is priced as crouching.
unsigned short AAS_InAreaTravelTime(int areanum, vec3_t start, vec3_t end) {
    vec3_t dir;
    VectorSubtract(start, end, dir);
    float dist = VectorLength(dir);
    const aas_areasettings_t *s = &aasworld.areasettings[areanum];
    if (!(s->presencetype & PT_NORMAL)) dist *= 1.3f;  // crouching is slow
    else if (s->areaflags & AF_LIQUID) {
        // swimming: the distance as it is
    } else dist *= 0.33f;
    // coordinates from a file may be anything: keep the conversion defined
    int t = dist < 2147483520.0f ? (int)dist : 0x7fffffff;
    // At least 1, so that standing on the spot still costs something.
    if (t <= 0) t = 1;
    return (unsigned short)t;
}

// -1 when the area is not in the cluster: a portal area has an index only in the two clusters it
// joins, and one that a reachability leaves into a third cluster has none there (its number in
// either of its own clusters is another area's there).
int AAS_AreaIndexInCluster(int clusternum, int areanum) {
    if (areanum <= 0 || areanum >= aasworld.numareas) return -1;
    int cluster = aasworld.areasettings[areanum].cluster;
    // A positive cluster field is the area's own cluster and a negative one is a negated portal
    // number. Zero falls through to the portal range test and gives -1.
    if (cluster > 0) return cluster == clusternum ? aasworld.areasettings[areanum].clusterareanum : -1;
    int portalnum = -cluster;
    if (portalnum <= 0 || portalnum >= aasworld.numportals) return -1;
    const aas_portal_t *portal = &aasworld.portals[portalnum];
    if (portal->frontcluster == clusternum) return portal->clusterareanum[0];
    if (portal->backcluster == clusternum) return portal->clusterareanum[1];
    return -1;
}

// == tables built once per map

// The tables are sized from the file's counts; a block beyond what the host can give is refused,
// and routing then answers nothing.
static void *Route_Alloc(int64_t bytes) {
    if (bytes < 0 || bytes > 0x3fffffff) return nullptr;
    return BotGetClearedMemory((int)bytes);
}

static int Route_InitUpdates(void) {
    int most = 0;
    // One record array serves every cluster, so it is sized for the largest. That works because an
    // area flood stays in one cluster and does not start another flood.
    for (int i = 1; i < aasworld.numclusters; i++)
        if (aasworld.clusters[i].numreachabilityareas > most) most = aasworld.clusters[i].numreachabilityareas;
    aasworld.areaupdate = (aas_routeupdate_t *)Route_Alloc((int64_t)(most + 1) * sizeof(aas_routeupdate_t));
    // Portal floods need records of their own, since they request area caches, and so may run area
    // floods, while their own queue is still in use. The extra record at index numportals stands
    // for the goal.
    aasworld.portalupdate =
        (aas_routeupdate_t *)Route_Alloc((int64_t)(aasworld.numportals + 1) * sizeof(aas_routeupdate_t));
    return aasworld.areaupdate && aasworld.portalupdate;
}

// Every area's list of the reachabilities that end in it, newest first; lists and links share one
// block.
static int Route_InitReversedReachability(void) {
    int total = 0;
    for (int i = 1; i < aasworld.numareas; i++) {
        if (aasworld.areasettings[i].numreachableareas >= ROUTE_MAXREACH)
            botimport.Print(PL_WARNING, "area %d has more than 128 reachabilities\n", i);
        // This is an upper bound: links with a destination out of range are skipped below and
        // leave their share of the block unused.
        total += Route_NumReach(i);
    }
    int64_t headbytes = (int64_t)aasworld.numareas * sizeof(aas_reversedreachability_t);
    char *block = (char *)Route_Alloc(headbytes + (int64_t)total * sizeof(aas_reverselink_t));
    if (!block) return 0;
    aasworld.reversedreachability = (aas_reversedreachability_t *)block;
    aas_reverselink_t *link = (aas_reverselink_t *)(block + headbytes);
    for (int i = 1; i < aasworld.numareas; i++) {
        const aas_areasettings_t *s = &aasworld.areasettings[i];
        for (int n = 0; n < Route_NumReach(i); n++) {
            int linknum = s->firstreachablearea + n;
            int dest = aasworld.reachability[linknum].areanum;
            if (dest <= 0 || dest >= aasworld.numareas) continue;
            aas_reversedreachability_t *rev = &aasworld.reversedreachability[dest];
            link->linknum = linknum;
            link->areanum = i;
            // Pushing at the front fixes the order of the list, and the in-area time tables take
            // their column numbers from that order. Changing a list after those tables are built
            // would pair times with the wrong links.
            link->next = rev->first;
            rev->first = link;
            rev->numlinks++;
            link++;
        }
    }
    return 1;
}

// The list heads of the caches: per cluster and area index, and per goal area for portal caches.
static int Route_InitCacheLists(void) {
    // every area is in one cluster and a portal in two: more listed is not a division of these areas
    // (cluster 0 holds none, whatever its record says)
    int64_t total = 0;
    for (int i = 1; i < aasworld.numclusters; i++) total += aasworld.clusters[i].numareas;
    if (total > (int64_t)aasworld.numareas + aasworld.numportals) return 0;
    int64_t headbytes = (int64_t)aasworld.numclusters * sizeof(aas_routecache_t **);
    char *block = (char *)Route_Alloc(headbytes + total * (int64_t)sizeof(aas_routecache_t *));
    if (!block) return 0;
    aasworld.clusterareacache = (aas_routecache_t ***)block;
    aas_routecache_t **slot = (aas_routecache_t **)(block + headbytes);
    for (int i = 0; i < aasworld.numclusters; i++) {
        aasworld.clusterareacache[i] = slot;
        // Cluster 0 gets a pointer but no slots, so it shares its address with cluster 1.
        // RouteCache_AreaListHead refuses cluster 0, so the overlap is not reached.
        if (i) slot += aasworld.clusters[i].numareas;
    }
    aasworld.portalcache = (aas_routecache_t **)Route_Alloc((int64_t)aasworld.numareas * sizeof(aas_routecache_t *));
    return aasworld.portalcache != nullptr;
}

// For every area, outgoing reachability and incoming link: the time from where the link ends to
// where the reachability starts. Rows and times share one block.
static int Route_InitInAreaTimes(void) {
    // The sizes are summed first and must match what the loops below write. An area with 3
    // outgoing reachabilities and 2 incoming links takes 3 row pointers and 6 times.
    int64_t rows = 0, times = 0;
    for (int i = 0; i < aasworld.numareas; i++) {
        rows += Route_NumReach(i);
        times += (int64_t)Route_NumReach(i) * aasworld.reversedreachability[i].numlinks;
    }
    int64_t areabytes = (int64_t)aasworld.numareas * sizeof(unsigned short **);
    int64_t rowbytes = rows * (int64_t)sizeof(unsigned short *);
    char *block = (char *)Route_Alloc(areabytes + rowbytes + times * (int64_t)sizeof(unsigned short));
    if (!block) return 0;
    aasworld.areatraveltimes = (unsigned short ***)block;
    // The pointers come first and the 16-bit times last, which keeps every part of the shared
    // block aligned.
    unsigned short **row = (unsigned short **)(block + areabytes);
    unsigned short *t = (unsigned short *)(block + areabytes + rowbytes);
    for (int i = 0; i < aasworld.numareas; i++) {
        const aas_areasettings_t *s = &aasworld.areasettings[i];
        aasworld.areatraveltimes[i] = row;
        for (int l = 0; l < Route_NumReach(i); l++, row++) {
            *row = t;
            aas_reachability_t *reach = &aasworld.reachability[s->firstreachablearea + l];
            // Columns follow the order of the reversed list; RouteCache_FillArea counts along that
            // same list to find its column again.
            for (aas_reverselink_t *rev = aasworld.reversedreachability[i].first; rev; rev = rev->next)
                *t++ = AAS_InAreaTravelTime(i, aasworld.reachability[rev->linknum].end, reach->start);
        }
    }
    return 1;
}

// A portal's crossing time: the longest way through its area between a way in and a way out.
static int Route_InitPortalCrossingTimes(void) {
    aasworld.portalmaxtraveltimes = (int *)Route_Alloc((int64_t)aasworld.numportals * sizeof(int));
    if (!aasworld.portalmaxtraveltimes) return 0;
    for (int p = 1; p < aasworld.numportals; p++) {
        int area = aasworld.portals[p].areanum;
        if (area <= 0 || area >= aasworld.numareas) continue;
        // The longest crossing is used because a portal cache does not record by which links the
        // portal is entered and left. It needs the in-area times, so it runs after them. A portal
        // with no way in or no way out keeps 0.
        int most = 0, links = aasworld.reversedreachability[area].numlinks;
        for (int l = 0; l < Route_NumReach(area); l++)
            for (int n = 0; n < links; n++)
                if (aasworld.areatraveltimes[area][l][n] > most) most = aasworld.areatraveltimes[area][l][n];
        aasworld.portalmaxtraveltimes[p] = most;
    }
    return 1;
}

// The areas a jump, a fall or a grapple passes on its way, for the route walk's stop tests.
static int Route_InitCrossedAreas(void) {
    int size = aasworld.reachabilitysize;
    int traced = 0;
    for (int i = 0; i < size; i++) {
        int type = aasworld.reachability[i].traveltype & TT_TYPEMASK;
        // Counts the links traced below, so that the index array has 32 places for each of them:
        // 10 such links reserve 320 entries.
        if (type == TT_BARRIERJUMP || type == TT_WATERJUMP || type == TT_WALKOFFLEDGE || type == TT_GRAPPLEHOOK)
            traced++;
    }
    aasworld.reachabilityareas = (aas_reachabilityareas_t *)Route_Alloc((int64_t)size * sizeof(aas_reachabilityareas_t));
    aasworld.reachabilityareaindex = (int *)Route_Alloc((int64_t)traced * ROUTE_MAXPASSAREAS * sizeof(int));
    if (!aasworld.reachabilityareas || !aasworld.reachabilityareaindex) return 0;
    int used = 0;
    for (int i = 0; i < size; i++) {
        aas_reachability_t *reach = &aasworld.reachability[i];
        vec3_t start, end;
        int areas[ROUTE_MAXPASSAREAS], n = 0;
        switch (reach->traveltype & TT_TYPEMASK) {
        case TT_BARRIERJUMP:
        case TT_WATERJUMP:
            // The path is taken as straight up from the start to the height of the end; the level
            // part is not traced.
            VectorCopy(reach->start, end);
            end[2] = reach->end[2];
            n = AAS_TraceAreas(reach->start, end, areas, nullptr, ROUTE_MAXPASSAREAS);
            break;
        case TT_WALKOFFLEDGE:
            // The fall is taken as straight down onto the end, from a point above it at the
            // start's height.
            VectorCopy(reach->end, start);
            start[2] = reach->start[2];
            n = AAS_TraceAreas(start, reach->end, areas, nullptr, ROUTE_MAXPASSAREAS);
            break;
        case TT_GRAPPLEHOOK:
            n = AAS_TraceAreas(reach->start, reach->end, areas, nullptr, ROUTE_MAXPASSAREAS);
            break;
        // Other kinds, plain jumps among them, record no crossed areas, so for them the route walk
        // tests only the destination.
        default:
            break;
        }
        // Each link owns a window of the shared index array, and the window may be empty.
        aasworld.reachabilityareas[i].firstarea = used;
        aasworld.reachabilityareas[i].numareas = n;
        for (int j = 0; j < n; j++) aasworld.reachabilityareaindex[used++] = areas[j];
    }
    return 1;
}

// May be called again for a new map, as the old tables go first. The chain of || stops at the
// first failure, and its order matters: the in-area times read the reversed lists and the portal
// times read the in-area times. On failure whatever was already built is freed, so routing has all
// its tables or none.
int AAS_InitRouting(void) {
    AAS_FreeRoutingCaches();
    memcpy(aasworld.travelflagfortype, route_travelflags, sizeof(route_travelflags));
    aasworld.areacontentstravelflags = (int *)Route_Alloc((int64_t)aasworld.numareas * sizeof(int));
    if (!aasworld.areacontentstravelflags || !Route_InitUpdates() || !Route_InitReversedReachability() ||
        !Route_InitCacheLists() || !Route_InitInAreaTimes() || !Route_InitPortalCrossingTimes() ||
        !Route_InitCrossedAreas()) {
        AAS_Error("AAS_InitRouting: the routing tables of %s do not fit\n", aasworld.filename);
        AAS_FreeRoutingCaches();
        return 0;
    }
    for (int i = 0; i < aasworld.numareas; i++) aasworld.areacontentstravelflags[i] = Route_ContentsFlags(i);
    aasworld.numareacacheupdates = 0;
    aasworld.numportalcacheupdates = 0;
    // The size starts from zero before the cache file is read, because RouteCache_Alloc adds to it
    // for each cache it makes.
    aasworld.routingcachesize = 0;
    aasworld.maxroutingcache = (int)LibVarCreateValue("max_routingcache", "4096");
    return AAS_ReadRouteCache();
}

void AAS_FreeRoutingCaches(void) {
    while (aasworld.oldestcache) RouteCache_Free(aasworld.oldestcache);
    // The caches were freed through the age list without being taken out of their goal lists. That
    // is fine here only because the arrays holding those list heads are freed next. The tables
    // made of several parts are one block each, so one call frees them whole.
    BotFreeMemory(aasworld.clusterareacache);
    BotFreeMemory(aasworld.portalcache);
    BotFreeMemory(aasworld.areatraveltimes);
    BotFreeMemory(aasworld.portalmaxtraveltimes);
    BotFreeMemory(aasworld.reversedreachability);
    BotFreeMemory(aasworld.areaupdate);
    BotFreeMemory(aasworld.portalupdate);
    BotFreeMemory(aasworld.reachabilityareas);
    BotFreeMemory(aasworld.reachabilityareaindex);
    BotFreeMemory(aasworld.areacontentstravelflags);
    // The cache lookups test these pointers for null and then return nothing.
    aasworld.clusterareacache = nullptr;
    aasworld.portalcache = nullptr;
    aasworld.areatraveltimes = nullptr;
    aasworld.portalmaxtraveltimes = nullptr;
    aasworld.reversedreachability = nullptr;
    aasworld.areaupdate = nullptr;
    aasworld.portalupdate = nullptr;
    aasworld.reachabilityareas = nullptr;
    aasworld.reachabilityareaindex = nullptr;
    aasworld.areacontentstravelflags = nullptr;
    aasworld.oldestcache = aasworld.newestcache = nullptr;
    aasworld.routingcachesize = 0;
}

// == caches

aas_routecache_t *RouteCache_Alloc(int numentries) {
    // Each entry takes 3 bytes after the header, a 16-bit time and an 8-bit reachability offset:
    // 200 entries add 600 bytes. The offsets start behind the last time, so the two arrays do not
    // interleave. The memory is cleared, which marks every entry as unreached.
    int size = (int)sizeof(aas_routecache_t) + numentries * (int)(sizeof(unsigned short) + 1);
    aas_routecache_t *cache = (aas_routecache_t *)BotGetClearedMemory(size);
    if (!cache) return nullptr;
    cache->reachabilities = (unsigned char *)cache + sizeof(aas_routecache_t) + numentries * sizeof(unsigned short);
    cache->size = size;
    aasworld.routingcachesize += size;
    return cache;
}

// The cache must not be in the age list already; RouteCache_Get takes a found cache out before
// putting it back at the new end.
void RouteCache_LinkNewest(aas_routecache_t *cache) {
    cache->time_next = nullptr;
    cache->time_prev = aasworld.newestcache;
    if (aasworld.newestcache) aasworld.newestcache->time_next = cache;
    else aasworld.oldestcache = cache;
    aasworld.newestcache = cache;
}

// Only for a cache that is in the age list. One with both links null is taken for the sole member,
// and both list ends become null.
static void RouteCache_UnlinkTime(aas_routecache_t *cache) {
    if (cache->time_prev) cache->time_prev->time_next = cache->time_next;
    else aasworld.oldestcache = cache->time_next;
    if (cache->time_next) cache->time_next->time_prev = cache->time_prev;
    else aasworld.newestcache = cache->time_prev;
    cache->time_prev = cache->time_next = nullptr;
}

// Leaves the goal's list alone. The caller must unlink the cache there, or clear the head, or a
// freed cache could be found again.
void RouteCache_Free(aas_routecache_t *cache) {
    RouteCache_UnlinkTime(cache);
    aasworld.routingcachesize -= cache->size;
    BotFreeMemory(cache);
}

// Also catches the -1 that AAS_AreaIndexInCluster gives for an area outside the cluster, so
// callers can pass that result straight in.
aas_routecache_t **RouteCache_AreaListHead(int clusternum, int clusterareanum) {
    if (!aasworld.clusterareacache || !Route_ValidCluster(clusternum)) return nullptr;
    if (clusterareanum < 0 || clusterareanum >= aasworld.clusters[clusternum].numareas) return nullptr;
    return &aasworld.clusterareacache[clusternum][clusterareanum];
}

// Fewer entries than the cluster's list heads: areas whose index is at or beyond
// numreachabilityareas have none, so each reader of a cache checks its index against this count.
int RouteCache_AreaEntries(int clusternum) { return aasworld.clusters[clusternum].numreachabilityareas; }

int RouteCache_PortalEntries(void) { return aasworld.numportals; }

void RouteCache_PushList(aas_routecache_t **head, aas_routecache_t *cache) {
    cache->prev = nullptr;
    cache->next = *head;
    if (*head) (*head)->prev = cache;
    *head = cache;
}

static void RouteCache_UnlinkList(aas_routecache_t **head, aas_routecache_t *cache) {
    if (cache->prev) cache->prev->next = cache->next;
    else *head = cache->next;
    if (cache->next) cache->next->prev = cache->prev;
}

// Type 0 is a portal cache, listed under its goal area; type 1 is an area cache, listed under its
// cluster and the goal's index there.
static aas_routecache_t **RouteCache_ListOf(aas_routecache_t *cache) {
    if (cache->type == 0) return &aasworld.portalcache[cache->areanum];
    return RouteCache_AreaListHead(cache->cluster, AAS_AreaIndexInCluster(cache->cluster, cache->areanum));
}

// The queue of a computation: records in the order they were (re)entered, each at most once.
typedef struct {
    aas_routeupdate_t *first, *last;
} routequeue_t;

static void Route_Enqueue(routequeue_t *q, aas_routeupdate_t *u) {
    // A record already waiting keeps its place, and its fields have been overwritten by the
    // caller. An area timed 80 and then 60 before its turn is handled once, with 60.
    if (u->inlist) return;
    u->inlist = 1;
    u->next = nullptr;
    u->prev = q->last;
    if (q->last) q->last->next = u;
    else q->first = u;
    q->last = u;
}

static aas_routeupdate_t *Route_Dequeue(routequeue_t *q) {
    aas_routeupdate_t *u = q->first;
    if (!u) return nullptr;
    q->first = u->next;
    if (q->first) q->first->prev = nullptr;
    else q->last = nullptr;
    // Clearing the mark lets the record enter again if a shorter time is found later.
    u->inlist = 0;
    return u;
}

// Times towards the goal flow backwards along the reversed reachabilities, inside the cluster only.
static void RouteCache_FillArea(aas_routecache_t *cache) {
    aasworld.numareacacheupdates++;
    aasworld.frameroutingupdates++;
    int c = cache->cluster;
    int n = aasworld.clusters[c].numreachabilityareas;
    // Every flag bit the query did not grant. A link or area is refused if it has any of them.
    int forbidden = ~cache->travelflags;
    int goalindex = AAS_AreaIndexInCluster(c, cache->areanum);
    // The cache stays all zero and is still kept, so the same hopeless query is answered at once
    // the next time.
    if (goalindex < 0 || goalindex >= n) return;

    aas_routeupdate_t *u = &aasworld.areaupdate[goalindex];
    u->areanum = cache->areanum;
    u->areatraveltimes = nullptr;  // the goal itself is not crossed
    // The start time is 1, not 0, because 0 marks an unreached entry.
    u->tmptraveltime = (unsigned short)cache->starttraveltime;
    cache->traveltimes[goalindex] = u->tmptraveltime;
    routequeue_t queue = {nullptr, nullptr};
    Route_Enqueue(&queue, u);

    // First in, first out, not shortest first: an area may be timed, spread from, and later
    // improved and queued again. The flood ends when no entry can get shorter.
    while ((u = Route_Dequeue(&queue))) {
        // The counter must advance for skipped links too, since it is the column of the link in
        // the in-area table. The loop header does this, so the continues below are harmless.
        int i = 0;
        for (aas_reverselink_t *rev = aasworld.reversedreachability[u->areanum].first; rev; rev = rev->next, i++) {
            aas_reachability_t *reach = &aasworld.reachability[rev->linknum];
            if (AAS_TravelFlagOfType(reach->traveltype) & forbidden) continue;
            // The area tested is the one the link leads into, which is the record's own area. A
            // disabled goal is therefore reached by nothing, while the way out of a disabled area
            // stays open.
            if (aasworld.areasettings[reach->areanum].areaflags & AF_DISABLED) continue;
            if (aasworld.areacontentstravelflags[reach->areanum] & forbidden) continue;
            // an area of another cluster, or a portal joining two others (a teleporter leaving it
            // into this one), has no entry here
            int next = rev->areanum;
            int k = AAS_AreaIndexInCluster(c, next);
            if (k < 0 || k >= n) continue;
            // The walk inside the area from where this link arrives to where its chosen next
            // reachability starts.
            int inarea = u->areatraveltimes ? u->areatraveltimes[i] : 0;
            // With 50 from this area to the goal, a link of 30 and a walk of 12 between them, the
            // area behind the link gets 92.
            int t = inarea + reach->traveltime + u->tmptraveltime;
            // A time past 16 bits would wrap to a short one, and a loop of such times never settles.
            if (t > 0xffff) continue;
            // On equal times the entry found first stays, which also keeps the area from being
            // queued again for nothing.
            if (cache->traveltimes[k] && cache->traveltimes[k] <= t) continue;
            // Fits in a byte because the reversed lists hold only followed reachabilities, at most
            // 128 for an area.
            int offset = rev->linknum - aasworld.areasettings[next].firstreachablearea;
            cache->traveltimes[k] = (unsigned short)t;
            cache->reachabilities[k] = (unsigned char)offset;
            aas_routeupdate_t *nu = &aasworld.areaupdate[k];
            nu->areanum = next;
            nu->tmptraveltime = (unsigned short)t;
            // The row belongs to the reachability just chosen, so areas further back are charged
            // for the walk to its start. It must change together with the entry's offset.
            nu->areatraveltimes = aasworld.areatraveltimes[next][offset];
            Route_Enqueue(&queue, nu);
        }
    }
}

// Declared ahead because the calls form a ring: RouteCache_Get fills a portal cache, and that fill
// asks RouteCache_Get for area caches. The nesting ends there, since an area fill requests no
// cache.
static void RouteCache_FillPortal(aas_routecache_t *cache);

// The cache of a list for these travel flags, made and filled when the list has none yet; either
// way it becomes the newest of the least-recently-used list.
static aas_routecache_t *RouteCache_Get(aas_routecache_t **head, int type, int clusternum, int areanum,
                                        int travelflags) {
    aas_routecache_t *cache;
    // Only the travel flags are compared, not the cluster. A goal's portal caches must therefore
    // be requested with the same cluster each time; the route query uses the front cluster for a
    // portal goal.
    for (cache = *head; cache; cache = cache->next)
        if (cache->travelflags == travelflags) break;
    if (cache) RouteCache_UnlinkTime(cache);
    else {
        cache = RouteCache_Alloc(type == 1 ? RouteCache_AreaEntries(clusternum) : RouteCache_PortalEntries());
        if (!cache) return nullptr;
        cache->cluster = clusternum;
        cache->areanum = areanum;
        VectorCopy(aasworld.areas[areanum].center, cache->origin);
        cache->starttraveltime = 1;
        cache->travelflags = travelflags;
        // The cache joins its goal's list before it is filled but the age list only afterwards. A
        // portal fill thus leaves its area caches older than itself.
        RouteCache_PushList(head, cache);
        if (type == 1) RouteCache_FillArea(cache);
        else RouteCache_FillPortal(cache);
    }
    cache->time = aasworld.time;
    cache->type = (byte)type;
    RouteCache_LinkNewest(cache);
    return cache;
}

aas_routecache_t *RouteCache_GetArea(int clusternum, int areanum, int travelflags) {
    aas_routecache_t **head = RouteCache_AreaListHead(clusternum, AAS_AreaIndexInCluster(clusternum, areanum));
    if (!head) return nullptr;
    return RouteCache_Get(head, 1, clusternum, areanum, travelflags);
}

// Times towards the goal flow from portal to portal: across each cluster by its area caches, into
// the next cluster by the portal's crossing time.
static void RouteCache_FillPortal(aas_routecache_t *cache) {
    aasworld.numportalcacheupdates++;
    aas_routeupdate_t *u = &aasworld.portalupdate[aasworld.numportals];
    // A record means: from this cluster, head for this area, and from there the goal is this much
    // time away.
    u->cluster = cache->cluster;
    u->areanum = cache->areanum;
    u->tmptraveltime = (unsigned short)cache->starttraveltime;
    routequeue_t queue = {nullptr, nullptr};
    Route_Enqueue(&queue, u);
    int goalportal = -aasworld.areasettings[cache->areanum].cluster;
    if (goalportal > 0 && goalportal < aasworld.numportals) {
        // Given directly, because the flood skips the portal it is heading for and would leave
        // this entry at zero.
        cache->traveltimes[goalportal] = u->tmptraveltime;
        // A portal goal is reached from either of its clusters without crossing it: the other
        // side floods from the goal too, or a portal there would be timed the long way round and
        // a walk from it would turn back and forth between the two.
        const aas_portal_t *portal = &aasworld.portals[goalportal];
        int other = portal->frontcluster == cache->cluster ? portal->backcluster : portal->frontcluster;
        if (other != cache->cluster && Route_ValidCluster(other)) {
            aas_routeupdate_t *g = &aasworld.portalupdate[goalportal];  // its entry is final already
            g->cluster = other;
            g->areanum = cache->areanum;
            g->tmptraveltime = u->tmptraveltime;
            Route_Enqueue(&queue, g);
        }
    }

    while ((u = Route_Dequeue(&queue))) {
        // This may run a whole area flood. If no cache can be had, this branch is dropped and the
        // rest of the queue goes on.
        aas_routecache_t *ac = RouteCache_GetArea(u->cluster, u->areanum, cache->travelflags);
        if (!ac) continue;
        const aas_cluster_t *cluster = &aasworld.clusters[u->cluster];
        for (int i = 0; i < cluster->numportals; i++) {
            int p = Route_ClusterPortal(cluster, i);
            if (!p) continue;
            const aas_portal_t *portal = &aasworld.portals[p];
            if (portal->areanum == u->areanum) continue;
            int k = AAS_AreaIndexInCluster(u->cluster, portal->areanum);
            if (k < 0 || k >= cluster->numreachabilityareas) continue;
            if (!ac->traveltimes[k]) continue;
            // With 40 across the cluster and 100 from the record's area to the goal, the portal is
            // entered at 140. If crossing it takes 25, the cluster beyond continues from 165. The
            // stored 140 leaves out the crossing, which Route_ThroughPortals adds itself.
            int t = ac->traveltimes[k] + u->tmptraveltime;
            if (t > 0xffff) continue;  // as in the area caches: no wrapping, so the flood settles
            if (cache->traveltimes[p] && cache->traveltimes[p] <= t) continue;
            cache->traveltimes[p] = (unsigned short)t;
            int beyond = t + aasworld.portalmaxtraveltimes[p];
            // The portal keeps its time even when going on beyond it would overflow.
            if (beyond > 0xffff) continue;
            aas_routeupdate_t *nu = &aasworld.portalupdate[p];
            // The flood goes on in the cluster on the other side. The record is the portal's own,
            // so a better time overwrites one still waiting.
            nu->cluster = portal->frontcluster == u->cluster ? portal->backcluster : portal->frontcluster;
            nu->areanum = portal->areanum;
            nu->tmptraveltime = (unsigned short)beyond;
            if (Route_ValidCluster(nu->cluster)) Route_Enqueue(&queue, nu);
        }
    }
}

// Besides bad numbers this refuses goals whose cluster is 0, which no portal leads to.
aas_routecache_t *RouteCache_GetPortal(int clusternum, int areanum, int travelflags) {
    if (!aasworld.portalcache || areanum <= 0 || areanum >= aasworld.numareas || !Route_ValidCluster(clusternum))
        return nullptr;
    return RouteCache_Get(&aasworld.portalcache[areanum], 0, clusternum, areanum, travelflags);
}

// Area caches towards portal areas are what every portal cache is built from: they stay.
int RouteCache_FreeOldest(void) {
    aas_routecache_t *cache;
    // Protected caches are passed over, not moved, so each call walks past them again.
    for (cache = aasworld.oldestcache; cache; cache = cache->time_next) {
        if (cache->type == 1 && aasworld.areasettings[cache->areanum].cluster < 0) continue;
        break;
    }
    // A result of 0 means that only protected caches are left, or none; a caller freeing in a loop
    // must stop on it.
    if (!cache) return 0;
    aas_routecache_t **head = RouteCache_ListOf(cache);
    // Taken out of the goal's list before the memory goes, otherwise the next lookup would walk
    // through a freed cache.
    if (head) RouteCache_UnlinkList(head, cache);
    RouteCache_Free(cache);
    return 1;
}

void RouteCache_DropCluster(int clusternum) {
    if (!aasworld.clusterareacache || !Route_ValidCluster(clusternum)) return;
    for (int i = 0; i < aasworld.clusters[clusternum].numareas; i++) {
        aas_routecache_t *next;
        for (aas_routecache_t *cache = aasworld.clusterareacache[clusternum][i]; cache; cache = next) {
            // The link is read before the cache is freed. Single unlinking is not needed, since
            // the head is cleared once the whole list is gone.
            next = cache->next;
            RouteCache_Free(cache);
        }
        aasworld.clusterareacache[clusternum][i] = nullptr;
    }
}

void RouteCache_DropForArea(int areanum) {
    if (!aasworld.portalcache) return;
    int cluster = aasworld.areasettings[areanum].cluster;
    // A portal area belongs to two clusters and both lose their caches; the back cluster is
    // dropped by the common call after the block.
    if (cluster < 0 && -cluster < aasworld.numportals) {
        RouteCache_DropCluster(aasworld.portals[-cluster].frontcluster);
        cluster = aasworld.portals[-cluster].backcluster;
    }
    RouteCache_DropCluster(cluster);
    // Every portal cache goes, whatever its goal, because a route to any goal may have led through
    // this area.
    for (int i = 0; i < aasworld.numareas; i++) {
        aas_routecache_t *next;
        for (aas_routecache_t *cache = aasworld.portalcache[i]; cache; cache = next) {
            next = cache->next;
            RouteCache_Free(cache);
        }
        aasworld.portalcache[i] = nullptr;
    }
}

void AAS_PrintRoutingStats(void) {
    botimport.Print(PL_MESSAGE, "%d area cache updates\n", aasworld.numareacacheupdates);
    botimport.Print(PL_MESSAGE, "%d portal cache updates\n", aasworld.numportalcacheupdates);
    botimport.Print(PL_MESSAGE, "%d bytes routing cache\n", aasworld.routingcachesize);
}

// == route queries

// The best way from an area of cluster c out through one of c's portals towards the goal whose
// portal cache is pc: 1 with its time and first reachability, 0 when no portal leads there. A
// portal that is the goal itself is reached, not crossed.
static int Route_ThroughPortals(int c, int areanum, vec3_t origin, int goalareanum, aas_routecache_t *pc,
                                int travelflags, int *traveltime, int *reachnum) {
    if (!Route_ValidCluster(c)) return 0;
    const aas_cluster_t *cluster = &aasworld.clusters[c];
    // The entry of the starting area is the same in each portal's area cache, so it is looked up
    // once.
    int k = AAS_AreaIndexInCluster(c, areanum);
    int found = 0, bestreach = 0;
    unsigned short best = 0;
    for (int i = 0; i < cluster->numportals; i++) {
        int p = Route_ClusterPortal(cluster, i);
        if (!p || !pc->traveltimes[p]) continue;
        const aas_portal_t *portal = &aasworld.portals[p];
        if (portal->areanum == areanum) continue;
        aas_routecache_t *ac = RouteCache_GetArea(c, portal->areanum, travelflags);
        if (!ac || k < 0 || k >= cluster->numreachabilityareas || !ac->traveltimes[k]) continue;
        int reach = Route_ReachOf(areanum, ac->reachabilities[k]);
        if (!reach) continue;
        // With 60 to the portal, 25 to cross it and 140 from there on, the total is 225. A goal
        // that is the portal itself leaves out the 25.
        int crossing = portal->areanum == goalareanum ? 0 : aasworld.portalmaxtraveltimes[p];
        unsigned short t = (unsigned short)(ac->traveltimes[k] + crossing + pc->traveltimes[p]);
        // With an origin the walk to the first reachability counts as well, so the position inside
        // the area can change which portal wins. A null origin skips this.
        if (origin) t = (unsigned short)(t + AAS_InAreaTravelTime(areanum, origin, aasworld.reachability[reach].start));
        if (!found || t < best) {
            found = 1;
            best = t;
            bestreach = reach;
        }
    }
    if (!found) return 0;
    *traveltime = best;
    *reachnum = bestreach;
    return 1;
}

// Whether cluster c lies on one side of the portal area's portal.
static int Route_PortalBorders(int areanum, int c) {
    int portalnum = -aasworld.areasettings[areanum].cluster;
    if (portalnum <= 0 || portalnum >= aasworld.numportals) return 0;
    return aasworld.portals[portalnum].frontcluster == c || aasworld.portals[portalnum].backcluster == c;
}

// Standing in the goal area already succeeds with time 1 and reachability 0, so a reachability of
// 0 alone does not mean failure. The outputs are cleared first and stay 0 when the query fails.
int AAS_AreaTravelTimeToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags, int *traveltime,
                                 int *reachnum) {
    *traveltime = 0;
    *reachnum = 0;
    if (!aasworld.initialized) return 0;
    if (areanum == goalareanum) {
        *traveltime = 1;
        return 1;
    }
    if (areanum <= 0 || areanum >= aasworld.numareas) {
        if (botlibglobals.developer)
            botimport.Print(PL_ERROR, "AAS_AreaTravelTimeToGoalArea: areanum %d out of range\n", areanum);
        return 0;
    }
    if (goalareanum <= 0 || goalareanum >= aasworld.numareas) {
        if (botlibglobals.developer)
            botimport.Print(PL_ERROR, "AAS_AreaTravelTimeToGoalArea: goalareanum %d out of range\n", goalareanum);
        return 0;
    }
    // Eviction happens here, before the query holds any cache pointer. Doing it later could free
    // the portal cache while Route_ThroughPortals is still reading it.
    while (BotAvailableMemory() < ROUTE_MINMEMORY)
        if (!RouteCache_FreeOldest()) break;
    // A start or goal inside a do-not-enter area would otherwise have no route. The flag then
    // holds for the whole query and selects a different set of caches.
    if ((aasworld.areasettings[areanum].contents & AC_DONOTENTER) ||
        (aasworld.areasettings[goalareanum].contents & AC_DONOTENTER))
        travelflags |= TF_DONOTENTER;

    int c = aasworld.areasettings[areanum].cluster;
    int gc = aasworld.areasettings[goalareanum].cluster;
    // A portal area counts as part of the other area's cluster when it borders it, so the query
    // needs one area cache only. Two portal areas are left to the search across clusters.
    if (c < 0 && gc > 0 && Route_PortalBorders(areanum, gc)) c = gc;
    else if (c > 0 && gc < 0 && Route_PortalBorders(goalareanum, c)) gc = c;

    if (c > 0 && c == gc && Route_ValidCluster(c)) {
        aas_routecache_t *ac = RouteCache_GetArea(c, goalareanum, travelflags);
        int k = AAS_AreaIndexInCluster(c, areanum);
        if (!ac || k < 0 || k >= aasworld.clusters[c].numreachabilityareas) return 0;
        // No time inside the cluster is not yet a failure: the way may lead out through one portal
        // and back through another, so the query falls through to the search below.
        if (ac->traveltimes[k]) {
            int reach = Route_ReachOf(areanum, ac->reachabilities[k]);
            if (!reach) return 0;
            int t = ac->traveltimes[k];
            if (origin) t += AAS_InAreaTravelTime(areanum, origin, aasworld.reachability[reach].start);
            *traveltime = (unsigned short)t;
            *reachnum = reach;
            return 1;
        }
    }

    // across clusters
    c = aasworld.areasettings[areanum].cluster;
    gc = aasworld.areasettings[goalareanum].cluster;
    if (gc < 0) {
        int portalnum = -gc;
        gc = portalnum < aasworld.numportals ? aasworld.portals[portalnum].frontcluster : 0;
    }
    // a goal in no cluster (an area nothing reaches) has no portal cache
    aas_routecache_t *pc = RouteCache_GetPortal(gc, goalareanum, travelflags);
    if (!pc) return 0;
    // A portal area can leave into either of its clusters, so both sides are tried and the faster
    // gives the first reachability. The time returned is the portal cache's own; the origin
    // affects the choice of side but not that time.
    if (c < 0) {
        int portalnum = -c;
        if (portalnum >= aasworld.numportals || !pc->traveltimes[portalnum]) return 0;
        // The portal cache knows only the time; the first step is the best one into either side.
        const aas_portal_t *portal = &aasworld.portals[portalnum];
        int t = 0, reach = 0, sidetime, sidereach;
        if (Route_ThroughPortals(portal->frontcluster, areanum, origin, goalareanum, pc, travelflags, &sidetime,
                                 &sidereach)) {
            t = sidetime;
            reach = sidereach;
        }
        if (Route_ThroughPortals(portal->backcluster, areanum, origin, goalareanum, pc, travelflags, &sidetime,
                                 &sidereach) &&
            (!reach || sidetime < t))
            reach = sidereach;
        if (!reach) reach = Route_ReachOf(areanum, pc->reachabilities[portalnum]);
        if (!reach) return 0;
        *traveltime = pc->traveltimes[portalnum];
        *reachnum = reach;
        return 1;
    }
    return Route_ThroughPortals(c, areanum, origin, goalareanum, pc, travelflags, traveltime, reachnum);
}

// Gives 0 when there is no route and 1 when the area is the goal.
int AAS_TravelTimeToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags) {
    int traveltime, reachnum;
    if (AAS_AreaTravelTimeToGoalArea(areanum, origin, goalareanum, travelflags, &traveltime, &reachnum))
        return traveltime;
    return 0;
}

// Gives 0 both for no route and for already being in the goal area; callers that care must compare
// the areas first, as AAS_PredictRoute does.
int AAS_FirstReachToGoal(int areanum, vec3_t origin, int goalareanum, int travelflags) {
    int traveltime, reachnum;
    if (AAS_AreaTravelTimeToGoalArea(areanum, origin, goalareanum, travelflags, &traveltime, &reachnum))
        return reachnum;
    return 0;
}

// Returns 1 on reaching the goal or on a requested stop, and 0 when a limit ends the walk or no
// route exists. The result describes the last completed step in the latter cases too. The origin
// must not be null here, since it is copied.
int AAS_PredictRoute(aas_predictroute_t *route, int areanum, vec3_t origin, int goalareanum, int travelflags,
                     int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl, int stopareanum) {
    route->endarea = goalareanum;
    route->stopevent = PRS_NONE;
    route->endcontents = 0;
    route->endtravelflags = 0;
    VectorCopy(origin, route->endpos);
    route->time = 0;
    int cur = areanum;
    vec3_t curorigin;
    VectorCopy(origin, curorigin);

    for (int step = 0; cur != goalareanum; step++) {
        // A maxareas of 0 means no limit of the caller's. The number of areas is a hard bound, so
        // a walk that turns in circles still ends.
        if ((maxareas && step >= maxareas) || step >= aasworld.numareas) return 0;
        // Each step asks again from where the last one ended, so the walk follows the same choices
        // as a player asking at every area.
        int reachnum = AAS_FirstReachToGoal(cur, curorigin, goalareanum, travelflags);
        if (!reachnum) {
            route->stopevent = PRS_NOROUTE;
            return 0;
        }
        aas_reachability_t *reach = &aasworld.reachability[reachnum];
        int typeflag = AAS_TravelFlagOfType(reach->traveltype);
        int destflags = AAS_AreaContentsFlagsLookup(reach->areanum);
        int steptime = AAS_InAreaTravelTime(cur, curorigin, reach->start) + reach->traveltime;
        if (stopevent & PRS_TRAVELTYPE) {
            // A forbidden kind of travel stops the walk before it is used: the position is the
            // link's start and this step's time is not added. Forbidden contents of the
            // destination stop it at the link's end, with the time added.
            if (typeflag & stoptfl) {
                route->stopevent = PRS_TRAVELTYPE;
                route->endarea = cur;
                route->endcontents = aasworld.areasettings[cur].contents;
                route->endtravelflags = typeflag;
                VectorCopy(reach->start, route->endpos);
                return 1;
            }
            if (destflags & stoptfl) {
                route->stopevent = PRS_TRAVELTYPE;
                route->endarea = reach->areanum;
                route->endcontents = aasworld.areasettings[reach->areanum].contents;
                route->endtravelflags = destflags;
                VectorCopy(reach->end, route->endpos);
                route->time += steptime;
                return 1;
            }
        }
        const aas_reachabilityareas_t *crossed = &aasworld.reachabilityareas[reachnum];
        // The extra round at j == numareas tests the destination, so crossed areas and the
        // destination share the same tests. The area the walk begins in is not tested.
        for (int j = 0; j <= crossed->numareas; j++) {
            int test = j < crossed->numareas ? aasworld.reachabilityareaindex[crossed->firstarea + j] : reach->areanum;
            if ((stopevent & PRS_CONTENTS) && (aasworld.areasettings[test].contents & stopcontents)) {
                route->stopevent = PRS_CONTENTS;
                route->endarea = test;
                route->endcontents = aasworld.areasettings[test].contents;
                VectorCopy(reach->end, route->endpos);
                route->time += steptime;
                return 1;
            }
            // Unlike the contents stop, this one reports the start of the link and leaves its time
            // out, even though the area named lies further on.
            if ((stopevent & PRS_AREA) && test == stopareanum) {
                route->stopevent = PRS_AREA;
                route->endarea = test;
                route->endcontents = aasworld.areasettings[test].contents;
                VectorCopy(reach->start, route->endpos);
                return 1;
            }
        }
        route->time += steptime;
        route->endarea = reach->areanum;
        route->endcontents = aasworld.areasettings[reach->areanum].contents;
        route->endtravelflags = typeflag;
        VectorCopy(reach->end, route->endpos);
        cur = reach->areanum;
        VectorCopy(reach->end, curorigin);
        // Checked after the step is recorded, so the time can exceed the limit: with a limit of
        // 300, steps of 200 and 150 end at 350. The result is 1 only if that last step reached the
        // goal.
        if (maxtime && route->time > maxtime) return cur == goalareanum;
    }
    return 1;
}

// Returns whether the area was enabled before the call. A negative enable only asks and changes
// nothing.
int AAS_EnableRoutingArea(int areanum, int enable) {
    if (areanum <= 0 || areanum >= aasworld.numareas) {
        if (botlibglobals.developer)
            botimport.Print(PL_ERROR, "AAS_EnableRoutingArea: areanum %d out of range\n", areanum);
        return 0;
    }
    int *flags = &aasworld.areasettings[areanum].areaflags;
    int previous = !(*flags & AF_DISABLED);
    if (enable < 0) return previous;
    int old = *flags;
    if (enable) *flags &= ~AF_DISABLED;
    else *flags |= AF_DISABLED;
    // Caches are dropped only on a real change, because the next queries have to flood again. The
    // floods read the disabled flag directly, so no table needs rebuilding.
    if ((old ^ *flags) & AF_DISABLED) RouteCache_DropForArea(areanum);
    return previous;
}

// == reachability accessors

int AAS_AreaReachability(int areanum) {
    // Area 0 is accepted here, and the raw count is returned without the limit that routing puts
    // on it.
    if (areanum < 0 || areanum >= aasworld.numareas) {
        AAS_Error("AAS_AreaReachability: areanum %d out of range", areanum);
        return 0;
    }
    return aasworld.areasettings[areanum].numreachableareas;
}

// A bad number gives a zeroed record instead of leaving the caller's memory as it was.
void AAS_CopyReachability(int num, aas_reachability_t *reach) {
    if (!aasworld.initialized || num < 0 || num >= aasworld.reachabilitysize) {
        memset(reach, 0, sizeof(*reach));
        return;
    }
    memcpy(reach, &aasworld.reachability[num], sizeof(*reach));
}

// Start with 0 and pass back each result until 0 returns. With a first reachability of 40 and a
// count of 3, the calls give 40, 41, 42 and then 0.
int AAS_NextAreaReachability(int areanum, int reachnum) {
    if (!aasworld.initialized) return 0;
    if (areanum <= 0 || areanum >= aasworld.numareas) {
        botimport.Print(PL_ERROR, "AAS_NextAreaReachability: areanum %d out of range\n", areanum);
        return 0;
    }
    const aas_areasettings_t *s = &aasworld.areasettings[areanum];
    if (!reachnum) return s->firstreachablearea;
    if (reachnum < s->firstreachablearea) {
        botimport.Print(PL_FATAL, "AAS_NextAreaReachability: reachnum < settings->firstreachableara");
        return 0;
    }
    reachnum++;
    return reachnum < s->firstreachablearea + s->numreachableareas ? reachnum : 0;
}

// Walks the reachabilities that use one moving model: pass 0 first, then the previous result,
// until 0 comes back. For elevators and bobbing platforms the face number field holds the model
// number, for the latter in its low 16 bits only.
int AAS_NextMoverReachability(int reachnum, int modelnum) {
    if (reachnum <= 0) reachnum = 1;
    else if (reachnum >= aasworld.reachabilitysize) return 0;
    else reachnum++;
    for (int i = reachnum; i < aasworld.reachabilitysize; i++) {
        const aas_reachability_t *reach = &aasworld.reachability[i];
        int type = reach->traveltype & TT_TYPEMASK;
        if (type == TT_ELEVATOR && reach->facenum == modelnum) return i;
        if (type == TT_FUNCBOB && (reach->facenum & 0x0000FFFF) == modelnum) return i;
    }
    return 0;
}
