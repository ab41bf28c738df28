// What the navigation module offers the rest of the library: the file, the world's life cycle,
// world access and map entities, area sampling and entity links, entities, routing, route caches,
// alternative goals and clustering, with the records handed to the game module through its slots.
#pragma once

#include "botlib/be_aas_def.h"

// == records handed to the game module (field order and widths are binding)

typedef struct aas_areainfo_s {
    int contents;
    int flags;
    int presencetype;
    int cluster;
    vec3_t mins;
    vec3_t maxs;
    vec3_t center;
} aas_areainfo_t;
static_assert(sizeof(aas_areainfo_t) == 52, "aas_areainfo_t is shared with game modules");

// Stop events of AAS_PredictRoute: the caller asks for some, the result names the one that stopped.
#define PRS_NONE 0
#define PRS_NOROUTE 1
#define PRS_TRAVELTYPE 2
#define PRS_CONTENTS 4
#define PRS_AREA 8

typedef struct aas_predictroute_s {
    vec3_t endpos;
    int endarea;
    int stopevent;
    int endcontents;
    int endtravelflags;
    int numareas;  // left as the caller set it
    int time;      // accumulated travel time
} aas_predictroute_t;
static_assert(sizeof(aas_predictroute_t) == 36, "aas_predictroute_t is shared with game modules");

#define ALTR_ALL 1
#define ALTR_CLUSTERPORTALS 2
#define ALTR_VIEWPORTALS 4

typedef struct aas_altroutegoal_s {
    vec3_t origin;
    int areanum;
    unsigned short starttraveltime;
    unsigned short goaltraveltime;
    unsigned short extratraveltime;
} aas_altroutegoal_t;
static_assert(sizeof(aas_altroutegoal_t) == 24, "aas_altroutegoal_t is shared with game modules");

// Result of a presence-box trace through the areas.
typedef struct aas_boxtrace_s {
    int startsolid;
    float fraction;  // 0..1 of the segment
    vec3_t endpos;
    int ent;       // entity hit, 0 when none
    int lastarea;  // last area passed
    int area;      // area in which the trace stopped, 0 for solid
    int planenum;  // plane hit
} aas_boxtrace_t;

// == be_aas_file.cpp: the navigation file
int AAS_LoadAASFile(const char *filename);  // BLR_ result code
int AAS_WriteAASFile(const char *filename);  // 1 written, 0 failed
void AAS_FreeAASData(void);
void AAS_SwapFileData(void);

// == be_aas_main.cpp: the world's life cycle
int AAS_LoadMap(const char *mapname);
int AAS_LoadFiles(const char *mapname);
void AAS_ContinueInit(float time);
void AAS_MarkInitialized(void);
int AAS_Loaded(void);
int AAS_Initialized(void);
float AAS_Time(void);
void AAS_Error(const char *fmt, ...) V_PRINTF(1, 2);  // printed at PL_FATAL; execution continues
void AAS_PointOnLineNearest(const vec3_t point, const vec3_t linestart, const vec3_t lineend, vec3_t out);

// == be_aas_bspq3.cpp: world access and map entity key/values
void AAS_WorldTrace(bot_trace_t *trace, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent,
                    int contentmask);
int AAS_PointContents(vec3_t point);
int AAS_EntityBoxCollision(int entnum, vec3_t start, vec3_t boxmins, vec3_t boxmaxs, vec3_t end, int contentmask,
                           bot_trace_t *trace);
void AAS_ModelBounds(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin);
void AAS_UnlinkFromBSPLeaves(int leaves);
int AAS_BSPLinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum, int modelnum);  // always 0
int AAS_LoadBSPEntityText(void);
void AAS_FreeBSPData(void);
int AAS_NextBSPEntity(int ent);
int AAS_CheckBSPEntityNum(int ent);
int AAS_ValueForBSPEpairKey(int ent, const char *key, char *value, int size);
int AAS_VectorForBSPEpairKey(int ent, const char *key, vec3_t v);
int AAS_FloatForBSPEpairKey(int ent, const char *key, float *value);
int AAS_IntForBSPEpairKey(int ent, const char *key, int *value);

// == be_aas_sample.cpp: area sampling, traces and entity links
void AAS_PresenceTypeBoundingBox(int presencetype, vec3_t mins, vec3_t maxs);
int AAS_PointAreaNum(vec3_t point);
int AAS_PointPresenceType(vec3_t point);
int AAS_PointReachabilityAreaIndex(vec3_t point);
int AAS_AreaCluster(int areanum);
int AAS_AreaPresenceType(int areanum);
int AAS_AreaInfo(int areanum, aas_areainfo_t *info);  // 52, or 0 without a record
aas_plane_t *AAS_PlaneByNum(int planenum);
aas_boxtrace_t AAS_TraceBoundingBox(vec3_t start, vec3_t end, int presencetype, int passent);
int AAS_TraceAreas(vec3_t start, vec3_t end, int *areas, vec3_t *points, int maxareas);
int AAS_PointInFace(int facenum, vec3_t point, float epsilon);
int AAS_BoxPlaneSides(vec3_t mins, vec3_t maxs, aas_plane_t *plane);  // 1 front, 2 back, 3 both
int AAS_AreaEntitiesCollision(int areanum, vec3_t start, vec3_t end, int presencetype, int passent,
                              aas_boxtrace_t *trace);
aas_arealink_t *AAS_LinkEntity(vec3_t absmins, vec3_t absmaxs, int entnum);
aas_arealink_t *AAS_LinkEntityPresenceBox(vec3_t absmins, vec3_t absmaxs, int entnum, int presencetype);
void AAS_UnlinkEntityAreas(aas_arealink_t *areas);
int AAS_BBoxAreas(vec3_t absmins, vec3_t absmaxs, int *areas, int maxareas);
void AAS_InitLinkHeap(void);
void AAS_FreeLinkHeap(void);
aas_arealink_t *AAS_TakeLink(void);
void AAS_ReturnLink(aas_arealink_t *link);
void AAS_InitAreaEntityLists(void);
void AAS_FreeAreaEntityLists(void);

// == be_aas_entity.cpp: entities
int AAS_UpdateEntity(int entnum, bot_entitystate_t *state);  // BLR_OK or BLR_NOAASDATA
void AAS_EntityInfo(int entnum, aas_entityinfo_t *info);
int AAS_EntityModelindex(int entnum);
int AAS_EntityModelNum(int entnum);
int AAS_EntityType(int entnum);
int AAS_MoverOriginByModel(int modelnum, vec3_t origin);
int AAS_NextValidEntity(int entnum);
void AAS_ClearEntityAreaLinks(void);
void AAS_MarkEntitiesStale(void);
void AAS_UnlinkStaleEntities(void);

// == be_aas_route.cpp: routing tables, caches and route queries
int AAS_InitRouting(void);  // 1 when a route cache file was read
void AAS_FreeRoutingCaches(void);
int AAS_TravelFlagOfType(int traveltype);
int AAS_AreaContentsFlagsLookup(int areanum);
unsigned short AAS_InAreaTravelTime(int areanum, vec3_t start, vec3_t end);
int AAS_AreaIndexInCluster(int cluster, int areanum);
aas_routecache_t *RouteCache_GetArea(int clusternum, int areanum, int travelflags);
aas_routecache_t *RouteCache_GetPortal(int clusternum, int areanum, int travelflags);
int RouteCache_FreeOldest(void);
void RouteCache_DropCluster(int clusternum);
void RouteCache_DropForArea(int areanum);
void AAS_PrintRoutingStats(void);
int AAS_AreaTravelTimeToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags, int *traveltime,
                                 int *reachnum);
int AAS_TravelTimeToGoalArea(int areanum, vec3_t origin, int goalareanum, int travelflags);
int AAS_AreaReachability(int areanum);  // the reachabilities leaving an area, 0 for none
int AAS_FirstReachToGoal(int areanum, vec3_t origin, int goalareanum, int travelflags);
int AAS_PredictRoute(aas_predictroute_t *route, int areanum, vec3_t origin, int goalareanum, int travelflags,
                     int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl, int stopareanum);
int AAS_EnableRoutingArea(int areanum, int enable);
void AAS_CopyReachability(int num, aas_reachability_t *reach);
int AAS_NextAreaReachability(int areanum, int reachnum);
int AAS_NextMoverReachability(int reachnum, int modelnum);

// == be_aas_routecache.cpp: the route cache file "maps/%s.rcd"
void AAS_WriteRouteCache(void);
int AAS_ReadRouteCache(void);

// == be_aas_routealt.cpp: alternative route goals
int AAS_AlternativeRouteGoals(vec3_t start, int startareanum, vec3_t goal, int goalareanum, int travelflags,
                              aas_altroutegoal_t *altroutegoals, int maxaltroutegoals, int type);
void AltRoute_Init(void);
void AltRoute_Shutdown(void);

// == be_aas_cluster.cpp: clusters and portals
void AAS_InitClustering(void);

// == be_aas_move.cpp: player physics and movement prediction

// The physics and travel-cost settings, read from library variables at every map load.
typedef struct aas_settings_s {
    float phys_friction;
    float phys_stopspeed;
    float phys_gravity;
    float phys_waterfriction;
    float phys_watergravity;
    float phys_maxvelocity;
    float phys_maxwalkvelocity;
    float phys_maxcrouchvelocity;
    float phys_maxswimvelocity;
    float phys_walkaccelerate;
    float phys_airaccelerate;
    float phys_swimaccelerate;
    float phys_maxstep;
    float phys_maxsteepness;
    float phys_maxwaterjump;
    float phys_maxbarrier;
    float phys_jumpvel;
    float phys_falldelta5;
    float phys_falldelta10;
    float rs_waterjump;
    float rs_teleport;
    float rs_barrierjump;
    float rs_startcrouch;
    float rs_startgrapple;
    float rs_startwalkoffledge;
    float rs_startjump;
    float rs_rocketjump;
    float rs_hvxjump;
    float rs_jumppad;
    float rs_aircontrolledjumppad;
    float rs_funcbob;
    float rs_startelevator;
    float rs_falldamage5;
    float rs_falldamage10;
    float rs_maxfallheight;
    float rs_maxjumpfallheight;
} aas_settings_t;

extern aas_settings_t aassettings;

// Stop events of a movement prediction: the caller asks for some, the result names what stopped it.
#define STOPEVENT_NONE 0
#define STOPEVENT_HIT_GROUND 0x1
#define STOPEVENT_LEAVE_GROUND 0x2
#define STOPEVENT_ENTER_WATER 0x4
#define STOPEVENT_ENTER_SLIME 0x8
#define STOPEVENT_ENTER_LAVA 0x10
#define STOPEVENT_HIT_GROUND_DAMAGE 0x20
#define STOPEVENT_GAP 0x40
#define STOPEVENT_TOUCH_JUMPPAD 0x80
#define STOPEVENT_TOUCH_TELEPORTER 0x100
#define STOPEVENT_ENTER_AREA 0x200
#define STOPEVENT_HIT_GROUND_AREA 0x400
#define STOPEVENT_HIT_BOUNDING_BOX 0x800
#define STOPEVENT_TOUCH_CLUSTER_PORTAL 0x1000

typedef struct aas_clientmove_s {
    vec3_t endpos;
    int endarea;
    vec3_t velocity;  // units per second; a landing-damage stop leaves one frame's displacement
    aas_boxtrace_t trace;  // the stopping frame's last trace, zero for liquids and for running out
    int presencetype;
    int stopevent;    // 0 when the frames ran out
    int endcontents;  // point contents at the feet for liquid stops
    float time;       // frames x frame time
    int frames;       // whole frames run before the stop
} aas_clientmove_t;
static_assert(sizeof(aas_clientmove_t) == BOT_CLIENTMOVE_SIZE, "aas_clientmove_t is shared with game modules");

void AAS_InitSettings(void);
int AAS_Swimming(vec3_t origin);
int AAS_StandsOnGround(vec3_t origin, int presencetype, int passent);
int AAS_TouchingLadder(vec3_t origin);
int AAS_DropPointToFloor(vec3_t point, vec3_t mins, vec3_t maxs);
void AAS_AccelerateVelocity(vec3_t velocity, float frametime, vec3_t wishdir, float wishspeed, float accel);
void AAS_SlowByFriction(vec3_t velocity, float friction, float stopspeed, float frametime);
int AAS_ClipMoveToBox(aas_boxtrace_t *trace, vec3_t start, vec3_t end, int presencetype, vec3_t mins, vec3_t maxs);
// 1 when the prediction finished (an event or the frames ran out), 0 when a frame needed more than
// 20 traces (the record is then cleared).
int AAS_PredictClientMovement(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground,
                              vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
                              int stopevent, int stopareanum, int visualize);
int AAS_PredictMovementToBox(aas_clientmove_t *move, int entnum, vec3_t origin, int presencetype, int onground,
                             vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
                             vec3_t mins, vec3_t maxs, int visualize);
int AAS_JumpHorizontalSpeed(float upvelocity, vec3_t start, vec3_t end, float *speed);  // 1 when it fits
void AAS_JumpRunStartPoint(const aas_reachability_t *reach, vec3_t runstart);
float AAS_WeaponJumpUpVelocity(vec3_t origin, float radiusdamage);
float AAS_RocketJumpUpVelocity(vec3_t origin);
float AAS_HvxJumpUpVelocity(vec3_t origin);

// == be_aas_reach.cpp: the reachability computation, run over frames when the file has none
void AAS_InitReachability(void);
int AAS_ContinueInitReachability(float time);  // 1 while there is more work
int AAS_BestReachableArea(vec3_t origin, vec3_t mins, vec3_t maxs, vec3_t goalorigin);
int AAS_BestJumpPadAreaForBox(vec3_t origin, vec3_t mins, vec3_t maxs);
// Area predicates the movement and goal AI ask too (the caller passes a valid area).
int AAS_AreaHasJumpPad(int areanum);
int AAS_AreaForbidden(int areanum);
void AAS_FreeReachabilityHeap(void);

// == be_aas_optimize.cpp: keeps only the ladder faces' geometry before the file is written
void AAS_Optimize(void);

// == be_aas_debug.cpp: lines and polygons drawn through the host's debug operations
#define LINECOLOR_NONE -1
#define LINECOLOR_RED 1
#define LINECOLOR_GREEN 2
#define LINECOLOR_BLUE 3
#define LINECOLOR_YELLOW 4
#define LINECOLOR_AREAS 5  // the area polygons of a reachability display

void AAS_ShowDebugLine(vec3_t start, vec3_t end, int color);
void AAS_ClearDebugLines(void);
void AAS_ShowPermanentLine(vec3_t start, vec3_t end, int color);
void AAS_AddDebugPolygon(int color, int numpoints, vec3_t *points);
void AAS_ClearDebugPolygons(void);
void AAS_ShowCross(vec3_t origin, float size, int color);
void AAS_ShowPermanentCross(vec3_t origin, float size, int color);
void AAS_ShowPlaneCross(vec3_t point, vec3_t normal, float dist, int type, int color);
void AAS_ShowBox(vec3_t origin, vec3_t mins, vec3_t maxs);
void AAS_ShowArrow(vec3_t start, vec3_t end, int linecolor, int arrowcolor);
void AAS_ShowFaceEdges(int facenum);
void AAS_ShowFacePolygon(int facenum, int color, int reverse);
void AAS_ShowAreaEdges(int areanum, int groundfacesonly);
void AAS_ShowAreaPolygons(int areanum, int color, int groundfacesonly);
void AAS_ShowReachability(const aas_reachability_t *reach);
void AAS_CycleAreaReachabilities(int areanum);
void AAS_ShowClusterFlood(vec3_t origin);
void AAS_DebugShutdown(void);  // forgets every handle without deleting it (the host's are gone)
