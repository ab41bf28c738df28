// What the routing code shares with its cache file (be_aas_routecache.cpp): making, listing and
// freeing caches exactly as the routing code does, so that a cache read from the file behaves like
// one computed here.
#pragma once

#include "botlib/be_aas_def.h"

// A cleared cache of n entries (times and reachability bytes in the same block), its size counted
// into the cache memory total; none when the host has no memory for it.
aas_routecache_t *RouteCache_Alloc(int numentries);
// Puts the cache at the head of its list (area caches of a cluster index, or portal caches of a goal).
void RouteCache_PushList(aas_routecache_t **head, aas_routecache_t *cache);
// Appends the cache at the newest end of the least-recently-used list.
void RouteCache_LinkNewest(aas_routecache_t *cache);
// Takes the cache out of the least-recently-used list and frees it; the caller has already taken it
// out of its own list.
void RouteCache_Free(aas_routecache_t *cache);
// The list head of area caches for (cluster, area index), or none when the pair does not exist.
aas_routecache_t **RouteCache_AreaListHead(int clusternum, int clusterareanum);
// Entries of an area cache of a cluster and of any portal cache.
int RouteCache_AreaEntries(int clusternum);
int RouteCache_PortalEntries(void);
