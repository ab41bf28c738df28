// The navigation world: the one record `aasworld` that holds a map's navigation data as loaded and
// everything derived from it at run time (entity links, entities, routing tables and caches), with
// the run-time records it points to. The file's own records are in aasfile.h.
#pragma once

#include "botlib/aasfile.h"
#include "botlib/botlib.h"

#define AAS_MAX_PATH 64  // file and map names: at most 63 characters

// == travel flags: what a route may use (one per travel type, then contents and team flags)
#define TF_INVALID 0x00000001
#define TF_WALK 0x00000002
#define TF_CROUCH 0x00000004
#define TF_BARRIERJUMP 0x00000008
#define TF_JUMP 0x00000010
#define TF_LADDER 0x00000020
#define TF_WALKOFFLEDGE 0x00000080
#define TF_SWIM 0x00000100
#define TF_WATERJUMP 0x00000200
#define TF_TELEPORT 0x00000400
#define TF_ELEVATOR 0x00000800
#define TF_ROCKETJUMP 0x00001000
#define TF_HVXJUMP 0x00002000
#define TF_GRAPPLEHOOK 0x00004000
#define TF_TYPE15 0x00008000
#define TF_TYPE16 0x00010000
#define TF_TYPE17 0x00020000
#define TF_JUMPPAD 0x00040000
#define TF_AIR 0x00080000
#define TF_WATER 0x00100000
#define TF_SLIME 0x00200000
#define TF_LAVA 0x00400000
#define TF_DONOTENTER 0x00800000
#define TF_FUNCBOB 0x01000000
#define TF_BRIDGE 0x04000000
#define TF_NOTTEAM1 0x08000000
#define TF_NOTTEAM2 0x10000000

// One entity linked into one area; the free links are chained through next_area.
typedef struct aas_arealink_s {
    int entnum;
    int areanum;
    struct aas_arealink_s *next_ent, *prev_ent;    // links of the same area
    struct aas_arealink_s *next_area, *prev_area;  // links of the same entity
} aas_arealink_t;

// The library's picture of one game entity.
typedef struct aas_entity_s {
    aas_entityinfo_t i;
    aas_arealink_t *areas;  // head of the entity's link chain
    int leaves;         // links into BSP leaves: none in this library
} aas_entity_t;

// == routing (built when the world finishes initialising, freed at the next load)

// One cache: for one goal area and travel-flag set, the time and first reachability from every
// reachability area of a cluster (area cache) or the time from every portal (portal cache).
typedef struct aas_routecache_s {
    byte type;  // 1 area cache, 0 portal cache
    float time;  // AAS time of last use
    int size;    // bytes, counted into the cache memory total
    int cluster;  // area cache: the cluster covered; portal cache: the goal's cluster
    int areanum;  // goal area
    vec3_t origin;  // the goal area's centre
    float starttraveltime;  // 1
    int travelflags;
    struct aas_routecache_s *prev, *next;  // in its list (cluster and goal index, or goal area)
    struct aas_routecache_s *time_prev, *time_next;  // least-recently-used list
    unsigned char *reachabilities;  // per entry: offset from the entry area's first reachability
    unsigned short traveltimes[1];  // per entry, allocated with the cache
} aas_routecache_t;

// Work record of a cache computation.
typedef struct aas_routeupdate_s {
    int cluster;
    int areanum;
    unsigned short tmptraveltime;
    unsigned short *areatraveltimes;  // in-area times row to use, per incoming link of the area
    int inlist;
    struct aas_routeupdate_s *next, *prev;
} aas_routeupdate_t;

// A reachability ending in an area.
typedef struct aas_reverselink_s {
    int linknum;  // reachability number
    int areanum;  // the area it starts from
    struct aas_reverselink_s *next;
} aas_reverselink_t;

typedef struct aas_reversedreachability_s {
    int numlinks;
    aas_reverselink_t *first;
} aas_reversedreachability_t;

// The areas a reachability's path crosses, as a run of the crossed-area index.
typedef struct aas_reachabilityareas_s {
    int firstarea, numareas;
} aas_reachabilityareas_t;

typedef struct aas_world_s {
    int loaded;       // navigation data in memory
    int initialized;  // reachabilities, clusters and routing ready
    int savefile;     // computed or changed in memory: to be written back
    int bspchecksum;  // "sv_mapChecksum" at load, written into saved files
    float time;       // seconds, of the current frame
    int numframes;    // frames since the AAS set-up
    char filename[AAS_MAX_PATH];
    char mapname[AAS_MAX_PATH];
    // == the lumps, in file order; counts include the empty element 0
    int numbboxes;
    aas_box_t *bboxes;
    int numvertexes;
    aas_vertex_t *vertexes;
    int numplanes;
    aas_plane_t *planes;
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
    int numareasettings;
    aas_areasettings_t *areasettings;
    int reachabilitysize;
    aas_reachability_t *reachability;
    int numnodes;
    aas_node_t *nodes;
    int numportals;
    aas_portal_t *portals;
    int portalindexsize;
    aas_portalindex_t *portalindex;
    int numclusters;
    aas_cluster_t *clusters;
    // ==
    // == the reachability computation while it runs over frames
    int reachabilitydone;  // next area to process: 1 at the start, area count + 2 when finished
    int grapplereach;      // "grapplereach" at the start: grapple links are computed
    // == entity links
    aas_arealink_t *linkheap;
    int linkheapsize;
    aas_arealink_t *freelinks;
    int numfreelinks;
    aas_arealink_t **arealinkedentities;  // per area: head of the entities linked into it
    // == entities
    int maxentities;
    int maxclients;
    aas_entity_t *entities;
    // == routing tables and caches
    int travelflagfortype[MAX_TRAVELTYPES];
    int *areacontentstravelflags;  // per area
    aas_routeupdate_t *areaupdate;  // one per reachability area of the largest cluster
    aas_routeupdate_t *portalupdate;  // one per portal, plus one for the goal
    int frameroutingupdates;  // cache computations of the current frame
    aas_reversedreachability_t *reversedreachability;  // per area
    unsigned short ***areatraveltimes;  // [area][outgoing reachability][incoming link]
    aas_routecache_t ***clusterareacache;  // [cluster][area index]: list of area caches
    aas_routecache_t **portalcache;  // [area]: list of portal caches
    aas_routecache_t *oldestcache, *newestcache;  // least-recently-used list
    int *portalmaxtraveltimes;  // per portal: its crossing time
    aas_reachabilityareas_t *reachabilityareas;  // per reachability
    int *reachabilityareaindex;  // crossed areas, runs of it per reachability
    int numareacacheupdates, numportalcacheupdates;
    int routingcachesize;  // bytes of all caches
    int maxroutingcache;   // "max_routingcache" in kilobytes; bounds nothing
} aas_world_t;

extern aas_world_t aasworld;
