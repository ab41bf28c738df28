// The route cache file "maps/%s.rcd": the caches computed while bots played, saved so that the next
// game on the same navigation data starts warm. The file is tied to that data by the area and
// cluster counts and the CRC-16 of both lumps; it comes from downloaded paks, so every record is
// checked against the loaded data and the first bad one drops the whole file.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_aas_route.h"
#include "botlib/be_interface.h"
#include "botlib/l_crc.h"
#include "botlib/l_memory.h"

#include <string.h>

#define RCID (('C' << 24) + ('R' << 16) + ('E' << 8) + 'M')  // "MERC" in file order
#define RCVERSION 2
#define RC_HEADER_SIZE 32
#define RC_RECORD_HEAD 64  // a record is this much plus 3 bytes per entry

// == little-endian fields

static void RC_Put32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}

static uint32_t RC_Get32(const unsigned char *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void RC_PutFloat(unsigned char *p, float f) { RC_Put32(p, (uint32_t)V_FloatWord(f)); }

static float RC_GetFloat(const unsigned char *p) { return V_WordFloat((int32_t)RC_Get32(p)); }

static void RC_Path(char *path, int size) { Com_sprintf(path, size, "maps/%s.rcd", aasworld.mapname); }

static int RC_AreasCRC(void) {
    return CRC_ProcessString((const unsigned char *)aasworld.areas, aasworld.numareas * (int)sizeof(aas_area_t));
}

static int RC_ClustersCRC(void) {
    return CRC_ProcessString((const unsigned char *)aasworld.clusters,
                             aasworld.numclusters * (int)sizeof(aas_cluster_t));
}

static int RC_Entries(const aas_routecache_t *cache) {
    return cache->type == 1 ? RouteCache_AreaEntries(cache->cluster) : RouteCache_PortalEntries();
}

// == writing

// One record into buf (room for RC_RECORD_HEAD + 3 x entries bytes); answers its size.
static int RC_EncodeRecord(const aas_routecache_t *cache, unsigned char *buf) {
    int n = RC_Entries(cache), size = RC_RECORD_HEAD + 3 * n;
    memset(buf, 0, size);
    buf[0] = cache->type;
    RC_PutFloat(buf + 4, cache->time);
    RC_Put32(buf + 8, (uint32_t)size);
    RC_Put32(buf + 12, (uint32_t)cache->cluster);
    RC_Put32(buf + 16, (uint32_t)cache->areanum);
    for (int i = 0; i < 3; i++) RC_PutFloat(buf + 20 + 4 * i, cache->origin[i]);
    RC_PutFloat(buf + 32, cache->starttraveltime);
    RC_Put32(buf + 36, (uint32_t)cache->travelflags);
    for (int i = 0; i < n; i++) {
        buf[60 + 2 * i] = (unsigned char)cache->traveltimes[i];
        buf[61 + 2 * i] = (unsigned char)(cache->traveltimes[i] >> 8);
    }
    memcpy(buf + 64 + 2 * n, cache->reachabilities, n);
    return size;
}

typedef struct {
    fileHandle_t f;
    unsigned char *buf;
    int written;  // record bytes
    int failed;   // a write came short
} rcwriter_t;

static void RC_Write(rcwriter_t *w, const void *data, int len) {
    if (w->failed) return;
    if (botimport.FS_Write(data, len, w->f) != len) w->failed = 1;
}

static void RC_WriteCache(rcwriter_t *w, const aas_routecache_t *cache) {
    int size = RC_EncodeRecord(cache, w->buf);
    RC_Write(w, w->buf, size);
    w->written += size;
}

void AAS_WriteRouteCache(void) {
    if (!aasworld.portalcache || !aasworld.clusterareacache) return;
    int numportalcaches = 0, numareacaches = 0;
    for (int i = 0; i < aasworld.numareas; i++)
        for (aas_routecache_t *c = aasworld.portalcache[i]; c; c = c->next) numportalcaches++;
    int most = RouteCache_PortalEntries();
    for (int i = 1; i < aasworld.numclusters; i++) {
        if (RouteCache_AreaEntries(i) > most) most = RouteCache_AreaEntries(i);
        for (int j = 0; j < aasworld.clusters[i].numareas; j++)
            for (aas_routecache_t *c = aasworld.clusterareacache[i][j]; c; c = c->next) numareacaches++;
    }

    char path[AAS_MAX_PATH + 16];
    RC_Path(path, sizeof(path));
    rcwriter_t w = {};
    botimport.FS_FOpenFile(path, &w.f, 1);
    if (!w.f) {
        AAS_Error("Unable to open file: %s\n", path);
        return;
    }
    unsigned char header[RC_HEADER_SIZE];
    RC_Put32(header, RCID);
    RC_Put32(header + 4, RCVERSION);
    RC_Put32(header + 8, (uint32_t)aasworld.numareas);
    RC_Put32(header + 12, (uint32_t)aasworld.numclusters);
    RC_Put32(header + 16, (uint32_t)RC_AreasCRC());
    RC_Put32(header + 20, (uint32_t)RC_ClustersCRC());
    RC_Put32(header + 24, (uint32_t)numportalcaches);
    RC_Put32(header + 28, (uint32_t)numareacaches);
    RC_Write(&w, header, RC_HEADER_SIZE);

    w.buf = (unsigned char *)BotGetMemory(RC_RECORD_HEAD + 3 * most);
    for (int i = 0; i < aasworld.numareas; i++)
        for (aas_routecache_t *c = aasworld.portalcache[i]; c; c = c->next) RC_WriteCache(&w, c);
    for (int i = 1; i < aasworld.numclusters; i++)
        for (int j = 0; j < aasworld.clusters[i].numareas; j++)
            for (aas_routecache_t *c = aasworld.clusterareacache[i][j]; c; c = c->next) RC_WriteCache(&w, c);
    BotFreeMemory(w.buf);
    botimport.FS_FCloseFile(w.f);
    if (w.failed) {
        botimport.Print(PL_ERROR, "couldn't write %s\n", path);
        return;
    }
    botimport.Print(PL_MESSAGE, "\nroute cache written to %s\n", path);
    botimport.Print(PL_MESSAGE, "written %d bytes of routing cache\n", w.written);
}

// == reading

// A cache read but not yet listed leaves only the memory total.
static void RC_Discard(aas_routecache_t *cache) {
    aasworld.routingcachesize -= cache->size;
    BotFreeMemory(cache);
}

// Whether an area cache's goal belongs to the cluster it names (itself, or a portal on its side),
// so that the cache has a list to go into.
static int RC_GoalInCluster(int areanum, int cluster) {
    int c = aasworld.areasettings[areanum].cluster;
    if (c < 0 && -c < aasworld.numportals)
        return aasworld.portals[-c].frontcluster == cluster || aasworld.portals[-c].backcluster == cluster;
    return c == cluster;
}

// The next record as a new cache of the given type, not yet in any list; none when it is cut short
// or does not fit the loaded data (type, cluster, goal area, entry count and size).
static aas_routecache_t *RouteCache_ReadRecord(fileHandle_t f, int type, unsigned char *buf) {
    if (botimport.FS_Read(buf, RC_RECORD_HEAD, f) != RC_RECORD_HEAD) return nullptr;
    int size = (int)RC_Get32(buf + 8), cluster = (int)RC_Get32(buf + 12), areanum = (int)RC_Get32(buf + 16);
    if (buf[0] != type || areanum <= 0 || areanum >= aasworld.numareas || cluster <= 0 ||
        cluster >= aasworld.numclusters)
        return nullptr;
    int n = type == 1 ? RouteCache_AreaEntries(cluster) : RouteCache_PortalEntries();
    if (n < 0 || size != RC_RECORD_HEAD + 3 * n) return nullptr;
    if (type == 1 && (!RC_GoalInCluster(areanum, cluster) ||
                      !RouteCache_AreaListHead(cluster, AAS_AreaIndexInCluster(cluster, areanum))))
        return nullptr;
    if (botimport.FS_Read(buf + RC_RECORD_HEAD, size - RC_RECORD_HEAD, f) != size - RC_RECORD_HEAD) return nullptr;
    aas_routecache_t *cache = RouteCache_Alloc(n);
    if (!cache) return nullptr;
    cache->type = buf[0];
    cache->time = RC_GetFloat(buf + 4);
    cache->cluster = cluster;
    cache->areanum = areanum;
    for (int i = 0; i < 3; i++) cache->origin[i] = RC_GetFloat(buf + 20 + 4 * i);
    cache->starttraveltime = RC_GetFloat(buf + 32);
    cache->travelflags = (int)RC_Get32(buf + 36);
    for (int i = 0; i < n; i++) cache->traveltimes[i] = (unsigned short)(buf[60 + 2 * i] | (buf[61 + 2 * i] << 8));
    memcpy(cache->reachabilities, buf + 64 + 2 * n, n);
    return cache;
}

int AAS_ReadRouteCache(void) {
    if (!aasworld.portalcache || !aasworld.clusterareacache) return 0;
    char path[AAS_MAX_PATH + 16];
    RC_Path(path, sizeof(path));
    fileHandle_t f = 0;
    botimport.FS_FOpenFile(path, &f, 0);
    if (!f) return 0;
    unsigned char header[RC_HEADER_SIZE];
    if (botimport.FS_Read(header, RC_HEADER_SIZE, f) != RC_HEADER_SIZE) {
        botimport.FS_FCloseFile(f);
        return 0;
    }
    if (RC_Get32(header) != RCID) {
        AAS_Error("%s is not a route cache dump\n", path);
        botimport.FS_FCloseFile(f);
        return 0;
    }
    if (RC_Get32(header + 4) != RCVERSION) {
        AAS_Error("route cache dump has wrong version %d, should be %d", (int)RC_Get32(header + 4), RCVERSION);
        botimport.FS_FCloseFile(f);
        return 0;
    }
    int numportalcaches = (int)RC_Get32(header + 24), numareacaches = (int)RC_Get32(header + 28);
    if ((int)RC_Get32(header + 8) != aasworld.numareas || (int)RC_Get32(header + 12) != aasworld.numclusters ||
        (int)RC_Get32(header + 16) != RC_AreasCRC() || (int)RC_Get32(header + 20) != RC_ClustersCRC() ||
        numportalcaches < 0 || numareacaches < 0) {
        botimport.FS_FCloseFile(f);
        return 0;
    }

    // every record is read and checked before any joins the lists
    int most = RouteCache_PortalEntries();
    for (int i = 1; i < aasworld.numclusters; i++)
        if (RouteCache_AreaEntries(i) > most) most = RouteCache_AreaEntries(i);
    unsigned char *buf = (unsigned char *)BotGetMemory(RC_RECORD_HEAD + 3 * most);
    aas_routecache_t *first = nullptr, *last = nullptr;
    int ok = 1;
    for (int i = 0; i < numportalcaches + numareacaches && ok; i++) {
        aas_routecache_t *cache = RouteCache_ReadRecord(f, i < numportalcaches ? 0 : 1, buf);
        if (!cache) {
            ok = 0;
            break;
        }
        cache->next = nullptr;
        if (last) last->next = cache;
        else first = cache;
        last = cache;
    }
    BotFreeMemory(buf);
    botimport.FS_FCloseFile(f);
    aas_routecache_t *next;
    if (!ok) {
        botimport.Print(PL_WARNING, "%s has a record that does not fit the navigation data, ignored\n", path);
        for (aas_routecache_t *c = first; c; c = next) {
            next = c->next;
            RC_Discard(c);
        }
        return 0;
    }
    for (aas_routecache_t *c = first; c; c = next) {
        next = c->next;
        aas_routecache_t **head = c->type == 0 ? &aasworld.portalcache[c->areanum]
                                               : RouteCache_AreaListHead(c->cluster, AAS_AreaIndexInCluster(c->cluster, c->areanum));
        RouteCache_PushList(head, c);
        RouteCache_LinkNewest(c);
    }
    return 1;
}
