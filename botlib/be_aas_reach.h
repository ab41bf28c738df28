// What the builders of the reachability computation share: the link record and its heap, the
// per-area link lists, the area predicates, and the geometry and physics routines. Internal to the
// be_aas_reach*.cpp files; the rest of the library sees only be_aas_funcs.h.
#pragma once

#include "botlib/be_aas_funcs.h"

// A reachability while the computation runs, chained into its source area's list (newest first)
// or into a builder's temporary list.
typedef struct aas_reachlink_s {
    int areanum;
    int facenum;
    int edgenum;
    vec3_t start;
    vec3_t end;
    int traveltype;
    unsigned short traveltime;
    struct aas_reachlink_s *next;
} aas_reachlink_t;

#define AAS_MAX_REACHABILITYSIZE 65536

extern aas_reachlink_t **areareachlinks;  // per area: the head of its list

// == link heap and lists
aas_reachlink_t *AAS_TakeReachLink(void);  // a cleared link, or none when the heap is used up
void AAS_ReturnReachLink(aas_reachlink_t *link);
void AAS_AddReachLink(int areanum, aas_reachlink_t *link);  // at the head of the area's list
int AAS_ReachLinkExists(int area1, int area2);
aas_reachlink_t *AAS_NewReachLink(int from, int to, int facenum, int edgenum, const vec3_t start, const vec3_t end,
                                  int traveltype, float traveltime);  // taken, filled and added; or none

// Travel times and stored numbers computed in floats: truncated towards zero, a value no int
// holds (or not a number) as 0; travel times then keep their low 16 bits.
int AAS_ReachInt(float f);
unsigned short AAS_ReachTime(float t);

// == area predicates (the caller passes a valid area)
int AAS_AreaOnGround(int areanum);
int AAS_AreaInLiquid(int areanum);
int AAS_AreaHasLadder(int areanum);
int AAS_AreaCrouchOnly(int areanum);
int AAS_AreaHasTeleporter(int areanum);
int AAS_AreaIsClusterPortal(int areanum);
int AAS_AreaFlagged(int areanum, int contents);  // any of the contents bits

// == geometry: signed edge and face numbers
const float *AAS_VertexOf(int vertexnum);  // the origin for a number outside the vertexes
const aas_face_t *AAS_Face(int facenum);  // of a signed number
// The edge's first and second point along the winding of the face that lists it as edgenum.
void AAS_EdgePoints(int edgenum, vec3_t first, vec3_t second);
const aas_plane_t *AAS_FacePlane(const aas_face_t *face);  // as stored
float AAS_FacePolygonArea(int facenum);
float AAS_AreaConvexVolume(int areanum);
void AAS_FaceMidpoint(int facenum, vec3_t mid);
int AAS_AreasNear(int area1, int area2, float slack, int axes);  // within slack on the first axes

// == physics
int AAS_SafeFallHeight(void);
float AAS_FallImpact(float height);
float AAS_JumpApexHeight(float upvelocity);
float AAS_JumpReachDistance(float upvelocity);
int AAS_TeamTravelBits(int ent);
float AAS_FallDamageCost(float height, int damagebothlevels);  // what a fall of height adds

// == builders
int AAS_FindSwimReach(int area1, int area2);
int AAS_FindFloorReach(int area1, int area2);
int AAS_FindStepReach(int area1, int area2);
void AAS_FindLedgeDropReach(int areanum);
float AAS_NearestEdgePoints(vec3_t v1, vec3_t v2, vec3_t v3, vec3_t v4, const aas_plane_t *plane1,
                            const aas_plane_t *plane2, vec3_t beststart1, vec3_t bestend1, vec3_t beststart2,
                            vec3_t bestend2, float bestdist);
int AAS_FindLadderReach(int area1, int area2);
int AAS_FindJumpReach(int area1, int area2);
int AAS_FindJumpPadReach(void);
void AAS_FindTeleportReach(void);
void AAS_FindElevatorReach(void);
void AAS_FindBobbingReach(void);
int AAS_JumpPadLaunch(int ent, vec3_t launch, vec3_t absmins, vec3_t absmaxs, vec3_t velocity);
int AAS_FindGrappleReach(int area1, int area2);
int AAS_FindWeaponJumpReach(int area1, int area2);
