// The reachability computation's frame: the fixed heap of links and the per-area lists, the area
// predicates and the geometry and physics the builders share, the driver that walks every pair of
// areas spread over many library frames and then runs the entity builders, the storing of the links
// into the navigation data, and the queries for the area of a point or an item.
#include "botlib/be_aas_reach.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Builds the graph of timed links between areas in slices, one slice per call.
// AAS_InitReachability sets up the working memory, then AAS_ContinueInitReachability is called
// until it returns 0. aasworld.reachabilitydone is both cursor and state: below numareas it is the
// next area to link from, at numareas the pairs are done, numareas + 1 runs the entity builders
// and the storing, and numareas + 2 means finished. Builders take links from one shared heap and
// chain them per area; the lists are copied out before the heap is freed.
#define REACH_AREAS_PER_CALL 2000
// Tested after an area is done, so a call can overrun this by the time its last area takes.
#define REACH_MS_PER_CALL 1000

aas_reachlink_t **areareachlinks;
// One block that must not move while the computation runs: the lists hold plain pointers into it.
static aas_reachlink_t *reachabilityheap;
static aas_reachlink_t *nextreachability;  // head of the links given back
static int reachabilityheapused;           // links of the heap ever handed out, taken in order
// Counts the links on builders' temporary lists too. AAS_StoreReachability sizes the final array
// by it, so each take and give-back must keep it in step.
static int numlreachabilities;             // links in use
static int reachlastprogress;              // tenths of a percent

// == numbers

int AAS_ReachInt(float f) {
    // The limit is 2^31 - 128, the largest float below 2^31; converting a float that int cannot
    // hold is undefined. Written as a negated range test so that a NaN, which fails both compares,
    // also ends up as 0.
    if (!(f > -2147483520.0f && f < 2147483520.0f)) return 0;
    return (int)f;
}

// A time of 70000.7 becomes 70000 and is stored as 4464 (70000 - 65536); a time of -1 is stored as
// 65535.
unsigned short AAS_ReachTime(float t) { return (unsigned short)(unsigned)AAS_ReachInt(t); }

// == link heap

// A small map takes a few hundred of the heap's links: each is cleared when first handed out, not
// the whole heap for every map. Links given back are handed out again first, the latest first.
static void AAS_SetupReachabilityHeap(void) {
    reachabilityheap = (aas_reachlink_t *)BotGetMemory(AAS_MAX_REACHABILITYSIZE * (int)sizeof(aas_reachlink_t));
    nextreachability = nullptr;
    reachabilityheapused = 0;
    numlreachabilities = 0;
}

// Drops the heap and the list heads together, since the heads point into the heap.
// AAS_ContinueInitReachability takes a null areareachlinks as a sign that the computation was
// abandoned.
void AAS_FreeReachabilityHeap(void) {
    BotFreeMemory(reachabilityheap);
    reachabilityheap = nullptr;
    nextreachability = nullptr;
    reachabilityheapused = 0;
    numlreachabilities = 0;
    BotFreeMemory(areareachlinks);
    areareachlinks = nullptr;
}

aas_reachlink_t *AAS_TakeReachLink(void) {
    aas_reachlink_t *link = nextreachability;
    if (link) {
        // A link from this list needs no clearing: AAS_ReturnReachLink zeroed it, and its chain
        // pointer is reset below.
        nextreachability = link->next;
    } else if (reachabilityheap && reachabilityheapused < AAS_MAX_REACHABILITYSIZE) {
        link = &reachabilityheap[reachabilityheapused++];
        memset(link, 0, sizeof(*link));
    } else {
        return nullptr;
    }
    // the last one: the computation goes on
    if (!nextreachability && reachabilityheapused >= AAS_MAX_REACHABILITYSIZE) AAS_Error("AAS_MAX_REACHABILITYSIZE");
    numlreachabilities++;
    link->next = nullptr;
    return link;
}

// The link must already be off its list. Clearing it wipes its next pointer, so a loop giving back
// a whole list has to read next first, as Ent_ReturnLinks does.
void AAS_ReturnReachLink(aas_reachlink_t *link) {
    memset(link, 0, sizeof(*link));
    link->next = nextreachability;
    nextreachability = link;
    numlreachabilities--;
}

// Does not look for a link to the same target; a caller that wants one link per pair asks
// AAS_ReachLinkExists first.
void AAS_AddReachLink(int areanum, aas_reachlink_t *link) {
    link->next = areareachlinks[areanum];
    areareachlinks[areanum] = link;
}

// One direction only: a link from area2 back to area1 does not count. Temporary lists are not seen
// either, as only the area's own list is walked.
int AAS_ReachLinkExists(int area1, int area2) {
    for (const aas_reachlink_t *link = areareachlinks[area1]; link; link = link->next)
        if (link->areanum == area2) return 1;
    return 0;
}

// Null means the heap is used up, and then no list has changed. The area numbers are not checked,
// and from indexes the list heads directly. For links made by map entities, facenum and edgenum
// carry entity data instead of a face and an edge.
aas_reachlink_t *AAS_NewReachLink(int from, int to, int facenum, int edgenum, const vec3_t start, const vec3_t end,
                                  int traveltype, float traveltime) {
    aas_reachlink_t *link = AAS_TakeReachLink();
    if (!link) return nullptr;
    link->areanum = to;
    link->facenum = facenum;
    link->edgenum = edgenum;
    VectorCopy(start, link->start);
    VectorCopy(end, link->end);
    link->traveltype = traveltype;
    link->traveltime = AAS_ReachTime(traveltime);
    AAS_AddReachLink(from, link);
    return link;
}

// == area predicates

int AAS_AreaOnGround(int areanum) { return (aasworld.areasettings[areanum].areaflags & AF_GROUNDED) != 0; }
int AAS_AreaInLiquid(int areanum) { return (aasworld.areasettings[areanum].areaflags & AF_LIQUID) != 0; }
int AAS_AreaHasLadder(int areanum) { return (aasworld.areasettings[areanum].areaflags & AF_LADDER) != 0; }
// True when the standing box does not fit, which includes an area with no presence type at all.
int AAS_AreaCrouchOnly(int areanum) { return !(aasworld.areasettings[areanum].presencetype & PT_NORMAL); }
int AAS_AreaHasJumpPad(int areanum) { return AAS_AreaFlagged(areanum, AC_JUMPPAD); }
int AAS_AreaHasTeleporter(int areanum) { return AAS_AreaFlagged(areanum, AC_TELEPORTER); }
int AAS_AreaIsClusterPortal(int areanum) { return AAS_AreaFlagged(areanum, AC_CLUSTERPORTAL); }
int AAS_AreaForbidden(int areanum) { return AAS_AreaFlagged(areanum, AC_DONOTENTER); }
int AAS_AreaFlagged(int areanum, int contents) { return (aasworld.areasettings[areanum].contents & contents) != 0; }

// == geometry

// Vertex and plane numbers of the dummy records were never checked against their arrays.
const float *AAS_VertexOf(int vertexnum) {
    // Static, so the pointer handed out stays valid after the return.
    static const vec3_t origin = {0, 0, 0};
    return vertexnum >= 0 && vertexnum < aasworld.numvertexes ? aasworld.vertexes[vertexnum] : origin;
}

const aas_face_t *AAS_Face(int facenum) { return &aasworld.faces[facenum < 0 ? -facenum : facenum]; }

const aas_plane_t *AAS_FacePlane(const aas_face_t *face) {
    // Stands in for a plane number outside the array: a level plane through the origin facing up,
    // so callers can still read a normal and a distance.
    static const aas_plane_t none = {{0, 0, 1}, 0, 2};
    return face->planenum >= 0 && face->planenum < aasworld.numplanes ? &aasworld.planes[face->planenum] : &none;
}

// A negative number means the face runs along the edge backwards: -7 gives v[1] and then v[0] of
// edge 7. A number of 0 or more keeps the stored order.
void AAS_EdgePoints(int edgenum, vec3_t first, vec3_t second) {
    const aas_edge_t *edge = &aasworld.edges[edgenum < 0 ? -edgenum : edgenum];
    int side = edgenum < 0;
    VectorCopy(AAS_VertexOf(edge->v[side]), first);
    VectorCopy(AAS_VertexOf(edge->v[!side]), second);
}

float AAS_FacePolygonArea(int facenum) {
    const aas_face_t *face = AAS_Face(facenum);
    if (face->numedges < 3) return 0;
    vec3_t v0, p, q, d1, d2, cross;
    AAS_EdgePoints(aasworld.edgeindex[face->firstedge], v0, q);
    float total = 0;
    // A fan of triangles around v0, each half the length of its cross product. The first and last
    // edge touch v0 and would add nothing, so a face of four edges gives two triangles, from edges
    // 1 and 2. This holds for convex faces.
    for (int i = 1; i < face->numedges - 1; i++) {
        AAS_EdgePoints(aasworld.edgeindex[face->firstedge + i], p, q);
        VectorSubtract(p, v0, d1);
        VectorSubtract(q, v0, d2);
        CrossProduct(d1, d2, cross);
        total += 0.5f * VectorLength(cross);
    }
    return total;
}

// Splits the area into pyramids with a shared tip in one corner and sums base times height,
// dividing by 3 at the end. For a cube of side 64 the three faces through the corner have height
// 0, the other three add 4096 * 64 each, and the result is 262144, or 64 cubed.
float AAS_AreaConvexVolume(int areanum) {
    const aas_area_t *area = &aasworld.areas[areanum];
    if (area->numfaces <= 0) return 0;
    const aas_face_t *first = AAS_Face(aasworld.faceindex[area->firstface]);
    if (first->numedges <= 0) return 0;
    vec3_t corner;
    VectorCopy(AAS_VertexOf(aasworld.edges[abs(aasworld.edgeindex[first->firstedge])].v[0]), corner);
    float volume = 0;
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = abs(aasworld.faceindex[area->firstface + i]);
        if (!facenum) continue;
        const aas_face_t *face = &aasworld.faces[facenum];
        // Copied, because the flip below must not reach the plane record that other faces may
        // share.
        aas_plane_t plane = *AAS_FacePlane(face);
        if (face->backarea != areanum) {  // the side facing out of the area
            VectorScale(plane.normal, -1, plane.normal);
            plane.dist = -plane.dist;
        }
        volume += AAS_FacePolygonArea(facenum) * -(DotProduct(plane.normal, corner) - plane.dist);
    }
    return volume / 3;
}

// The mean of the corners, not the centre of the surface. In a closed face each corner belongs to
// two edges and is added twice, hence the half: four edges add eight points, scaled by 0.125. A
// face without edges gives the zero vector.
void AAS_FaceMidpoint(int facenum, vec3_t mid) {
    const aas_face_t *face = AAS_Face(facenum);
    VectorClear(mid);
    if (face->numedges <= 0) return;
    for (int i = 0; i < face->numedges; i++) {
        const aas_edge_t *edge = &aasworld.edges[abs(aasworld.edgeindex[face->firstedge + i])];
        VectorAdd(mid, AAS_VertexOf(edge->v[0]), mid);
        VectorAdd(mid, AAS_VertexOf(edge->v[1]), mid);
    }
    VectorScale(mid, 0.5f / face->numedges, mid);
}

// Compares bounding boxes only. Passing 2 for axes leaves the height out. A gap of exactly slack
// still counts as near: a mins of 100 against a maxs of 90 passes with a slack of 10.
int AAS_AreasNear(int area1, int area2, float slack, int axes) {
    const aas_area_t *a1 = &aasworld.areas[area1], *a2 = &aasworld.areas[area2];
    for (int i = 0; i < axes; i++) {
        if (a1->mins[i] > a2->maxs[i] + slack) return 0;
        if (a1->maxs[i] < a2->mins[i] - slack) return 0;
    }
    return 1;
}

// == physics

int AAS_SafeFallHeight(void) {
    float g = aassettings.phys_gravity;
    // The fall time that gives a squared speed of 300000, which AAS_FallImpact rates as 30. With a
    // gravity of 800 the height comes to 187.5 and is returned as 187.
    float t = sqrtf(300000.0f) / g;
    return AAS_ReachInt(0.5f * g * t * t);
}

// Since the squared speed equals 2 * g * height, the impact grows in line with the height: a fall
// of 100 at a gravity of 800 gives 160000 * 0.0001 = 16. The sign of height is ignored.
float AAS_FallImpact(float height) {
    float g = aassettings.phys_gravity;
    float t = sqrtf(2 * fabsf(height) / g);
    float v = g * t;
    return v * v * 0.0001f;
}

float AAS_FallDamageCost(float height, int damagebothlevels) {
    float impact = AAS_FallImpact(height), cost = 0;
    // Here the two costs add up: an impact above both thresholds is charged the sum.
    if (damagebothlevels) {
        if (impact > aassettings.phys_falldelta5) cost += aassettings.rs_falldamage5;
        if (impact > aassettings.phys_falldelta10) cost += aassettings.rs_falldamage10;
    } else if (impact > aassettings.phys_falldelta5) {
        cost = aassettings.rs_falldamage5;
    } else if (impact > aassettings.phys_falldelta10) {
        cost = aassettings.rs_falldamage10;
    }
    return cost;
}

// The height at which gravity has used up the upward speed: 400 at a gravity of 800 takes half a
// second and reaches 100.
float AAS_JumpApexHeight(float upvelocity) {
    float g = aassettings.phys_gravity;
    float t = upvelocity / g;
    return 0.5f * g * t * t;
}

// Time up to the apex plus the time to fall rs_maxjumpfallheight from there, all of it at full
// running speed, so it is an upper bound. With gravity 800, a fall height of 400 and an upward
// speed of 400 that is 1.5 seconds; at a speed of 320 it gives 480.
float AAS_JumpReachDistance(float upvelocity) {
    float g = aassettings.phys_gravity;
    float t = sqrtf(aassettings.rs_maxjumpfallheight / (0.5f * g));
    return (t + upvelocity / g) * aassettings.phys_maxvelocity;
}

// The result is meant to be or-ed into a travel type. A missing key, or a value other than 1 or 2,
// adds no restriction.
int AAS_TeamTravelBits(int ent) {
    int notteam;
    if (!AAS_IntForBSPEpairKey(ent, "bot_notteam", &notteam)) return 0;
    return notteam == 1 ? TTF_NOTTEAM1 : notteam == 2 ? TTF_NOTTEAM2 : 0;
}

// == the areas of points and items

static int AAS_PickLinkedArea(const aas_arealink_t *areas) {
    // An area to stand or swim in wins over list order; only when there is none does the second
    // loop settle for the first nonzero area.
    for (const aas_arealink_t *link = areas; link; link = link->next_area)
        if (AAS_AreaOnGround(link->areanum) || AAS_AreaInLiquid(link->areanum)) return link->areanum;
    for (const aas_arealink_t *link = areas; link; link = link->next_area)
        if (link->areanum) return link->areanum;
    return 0;
}

// Tries three ways in turn: the area at the point or just beside it, the area below after a short
// drop, and last the areas the item's own box touches. goalorigin is written on each path once the
// data is loaded, and 0 means no area was found.
int AAS_BestReachableArea(vec3_t origin, vec3_t mins, vec3_t maxs, vec3_t goalorigin) {
    if (!aasworld.loaded) {
        botimport.Print(PL_ERROR, "AAS_BestReachableArea: aas not loaded\n");
        return 0;
    }
    vec3_t start, end;
    VectorCopy(origin, start);
    int areanum = AAS_PointAreaNum(start);
    // Searches outwards in steps of 4, up to 16 sideways at each height and up to 16 higher, for
    // origins that lie slightly inside a wall or floor. Each loop tests areanum, so the search
    // stops with start still on the point that was found.
    for (int i = 0; i < 5 && !areanum; i++)
        for (int j = 0; j < 5 && !areanum; j++)
            for (int k = -1; k <= 1 && !areanum; k++)
                for (int l = -1; l <= 1 && !areanum; l++) {
                    VectorCopy(origin, start);
                    start[0] += 4.0f * j * k;
                    start[1] += 4.0f * j * l;
                    start[2] += 4.0f * i;
                    areanum = AAS_PointAreaNum(start);
                }
    if (areanum) {
        VectorCopy(start, end);
        start[2] += 0.25f;
        end[2] -= 50;
        aas_boxtrace_t trace = AAS_TraceBoundingBox(start, end, PT_CROUCH, -1);
        // The point is in an area but the crouching box does not fit there, so nothing can be
        // dropped: the point itself becomes the goal.
        if (trace.startsolid) {
            VectorCopy(start, goalorigin);
            return areanum;
        }
        areanum = AAS_PointAreaNum(trace.endpos);
        VectorCopy(trace.endpos, goalorigin);
        if (areanum) return areanum;
    }
    VectorCopy(origin, goalorigin);
    vec3_t absmins, absmaxs;
    VectorAdd(origin, mins, absmins);
    VectorAdd(origin, maxs, absmaxs);
    aas_arealink_t *areas = AAS_LinkEntityPresenceBox(absmins, absmaxs, -1, PT_CROUCH);
    areanum = AAS_PickLinkedArea(areas);
    // The number was copied out above; the chain itself must be given back.
    AAS_UnlinkEntityAreas(areas);
    return areanum;
}

// Finds a pad whose flight passes through the given box, for items that hang where only a pad
// leads. The first such pad in entity order decides, and 0 means none was found.
int AAS_BestJumpPadAreaForBox(vec3_t origin, vec3_t mins, vec3_t maxs) {
    int visualize = (int)LibVarCreateValue("bot_visualizejumppads", "0");
    vec3_t bboxmins, bboxmaxs, launch, absmins, absmaxs, velocity, cmdmove = {0, 0, 0};
    VectorAdd(origin, mins, bboxmins);
    VectorAdd(origin, maxs, bboxmaxs);
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        char classname[128];
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
        if (strcmp(classname, "trigger_push")) continue;
        if (!AAS_JumpPadLaunch(ent, launch, absmins, absmaxs, velocity)) continue;
        aas_arealink_t *areas = AAS_LinkEntityPresenceBox(absmins, absmaxs, -1, PT_CROUCH);
        aas_arealink_t *link;
        for (link = areas; link; link = link->next_area)
            if (AAS_AreaHasJumpPad(link->areanum)) break;
        if (!link) {
            botimport.Print(PL_MESSAGE, "trigger_push not in any jump pad area\n");
            AAS_UnlinkEntityAreas(areas);
            continue;
        }
        aas_clientmove_t move;
        AAS_PredictMovementToBox(&move, -1, launch, PT_NORMAL, 0, velocity, cmdmove, 0, 30, 0.1f, bboxmins, bboxmaxs,
                                 visualize);
        // Ending before the 30 frames (3 seconds of flight) is taken as having reached the box.
        if (move.frames < 30) {
            int bestareanum = 0;
            float bestvolume = 0;
            for (link = areas; link; link = link->next_area) {
                if (!AAS_AreaHasJumpPad(link->areanum)) continue;
                float volume = AAS_AreaConvexVolume(link->areanum);
                // Of the pad areas the trigger touches the largest is returned; at equal volume
                // the later one wins.
                if (!bestareanum || volume >= bestvolume) {
                    bestareanum = link->areanum;
                    bestvolume = volume;
                }
            }
            AAS_UnlinkEntityAreas(areas);
            return bestareanum;
        }
        AAS_UnlinkEntityAreas(areas);
    }
    return 0;
}

// Areas holding the items worth a rocket jump, and the jump pad areas, get AF_WEAPONJUMP.
static void AAS_MarkWeaponJumpAreas(void) {
    static const char *classes[] = {
        "item_armor_body", "item_armor_combat", "item_health_mega", "weapon_grenadelauncher",
        "weapon_rocketlauncher", "weapon_lightning", "weapon_plasmagun", "weapon_railgun",
        "weapon_hvx", "item_quad", "item_regen", "item_invulnerability",
    };
    vec3_t mins = {-15, -15, -15}, maxs = {15, 15, 15}, origin;
    int count = 0;
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
        char classname[128];
        if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
        size_t c;
        for (c = 0; c < sizeof(classes) / sizeof(classes[0]) && strcmp(classname, classes[c]); c++) {}
        if (c == sizeof(classes) / sizeof(classes[0])) continue;
        if (!AAS_VectorForBSPEpairKey(ent, "origin", origin)) continue;
        int spawnflags;
        AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
        // Items with the lowest spawn flag hang where the map puts them and are not dropped. An
        // item found in solid is only reported; the search for an area still runs.
        if (!(spawnflags & 1) && !AAS_DropPointToFloor(origin, mins, maxs))
            botimport.Print(PL_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1],
                            origin[2]);
        int areanum = AAS_BestReachableArea(origin, mins, maxs, origin);
        if (!areanum) continue;  // no area to mark
        aasworld.areasettings[areanum].areaflags |= AF_WEAPONJUMP;
        // Counts marks, not areas: two items in one area add 2.
        count++;
    }
    for (int i = 1; i < aasworld.numareas; i++) {
        if (!AAS_AreaHasJumpPad(i)) continue;
        aasworld.areasettings[i].areaflags |= AF_WEAPONJUMP;
        count++;
    }
    botimport.Print(PL_MESSAGE, "%d weapon jump areas\n", count);
}

// == the driver

void AAS_InitReachability(void) {
    if (!aasworld.loaded) return;
    AAS_FreeReachabilityHeap();
    // without a single area (not even the dummy) there is nothing to link, nor an area 0 to ask
    if (aasworld.numareas < 1 || (aasworld.reachabilitysize && !(int)LibVarGetValue("forcereachability"))) {
        // The finished state: AAS_ContinueInitReachability then returns 0 at once and links
        // already stored stay as they are.
        aasworld.reachabilitydone = aasworld.numareas + 2;
        return;
    }
    aasworld.grapplereach = (int)LibVarGetValue("grapplereach");
    aasworld.savefile = 1;
    // Starts at 1 because area 0 is the dummy.
    aasworld.reachabilitydone = 1;
    AAS_SetupReachabilityHeap();
    // Cleared, so that each area starts with an empty list.
    areareachlinks = (aas_reachlink_t **)BotGetClearedMemory(aasworld.numareas * (int)sizeof(aas_reachlink_t *) + 1);
    if (!reachabilityheap || !areareachlinks) {  // the host's memory said no: nothing to compute with
        AAS_FreeReachabilityHeap();
        aasworld.reachabilitydone = aasworld.numareas + 2;
        return;
    }
    AAS_MarkWeaponJumpAreas();
}

// Each area's links as a contiguous run, newest first, after the zeroed record 0.
static void AAS_StoreReachability(void) {
    BotFreeMemory(aasworld.reachability);
    aasworld.reachability =
        (aas_reachability_t *)BotGetClearedMemory((numlreachabilities + 10) * (int)sizeof(aas_reachability_t));
    // Filling starts at record 1, so no area with links ever starts at index 0.
    aasworld.reachabilitysize = aasworld.reachability ? 1 : 0;
    for (int i = 0; i < aasworld.numareas; i++) {
        if (!aasworld.reachability) {
            aasworld.areasettings[i].firstreachablearea = aasworld.areasettings[i].numreachableareas = 0;
            continue;
        }
        aas_areasettings_t *settings = &aasworld.areasettings[i];
        // If area 1 has three links and area 2 none, area 1 gets first 1 and count 3, area 2 gets
        // first 4 and count 0, and area 3 also starts at 4. The count has to be read before the
        // first index means anything.
        settings->firstreachablearea = aasworld.reachabilitysize;
        settings->numreachableareas = 0;
        for (const aas_reachlink_t *link = areareachlinks[i]; link; link = link->next) {
            aas_reachability_t *reach = &aasworld.reachability[settings->firstreachablearea + settings->numreachableareas];
            reach->areanum = link->areanum;
            reach->facenum = link->facenum;
            reach->edgenum = link->edgenum;
            VectorCopy(link->start, reach->start);
            VectorCopy(link->end, reach->end);
            reach->traveltype = link->traveltype;
            reach->traveltime = link->traveltime;
            settings->numreachableareas++;
        }
        aasworld.reachabilitysize += settings->numreachableareas;
    }
}

// The pairs of areas a source area links to, and the equipment links that leave it.
static void AAS_ReachabilityFromArea(int i) {
    int special = AAS_AreaFlagged(i, AC_TELEPORTER | AC_JUMPPAD);
    for (int j = 1; j < aasworld.numareas; j++) {
        if (j == i) continue;
        // From a teleporter or jump pad area only areas of those kinds are tried here; the ways
        // such areas really lead come from the entity builders.
        if (special && !AAS_AreaFlagged(j, AC_TELEPORTER | AC_JUMPPAD)) continue;
        if (AAS_ReachLinkExists(i, j)) continue;
        // The first builder to report success ends the pair, so the order sets which kind of
        // travel is preferred, with the jump last.
        if (AAS_FindSwimReach(i, j)) continue;
        if (AAS_FindFloorReach(i, j)) continue;
        if (AAS_FindStepReach(i, j)) continue;
        if (AAS_FindLadderReach(i, j)) continue;
        AAS_FindJumpReach(i, j);
    }
    if (special) return;
    // A second pass, so that a pair joined by ordinary movement gets no equipment link. Nothing is
    // tested between the two calls, so one pair can receive both a grapple and a weapon jump link.
    for (int j = 1; j < aasworld.numareas; j++) {
        if (j == i || AAS_ReachLinkExists(i, j)) continue;
        if (aasworld.grapplereach) AAS_FindGrappleReach(i, j);
        AAS_FindWeaponJumpReach(i, j);
    }
}

int AAS_ContinueInitReachability(float time) {
    (void)time;
    if (!aasworld.loaded) return 0;
    const int numareas = aasworld.numareas;
    if (aasworld.reachabilitydone >= numareas + 2) return 0;
    if (!areareachlinks) {  // freed under a computation that was not finished
        aasworld.reachabilitydone = numareas + 2;
        return 0;
    }
    if (aasworld.reachabilitydone == 1) {
        botimport.Print(PL_MESSAGE, "calculating reachability...\n");
        reachlastprogress = 0;
    }
    int limit = aasworld.reachabilitydone + REACH_AREAS_PER_CALL;
    int started = BotLibMilliseconds();
    for (int i = aasworld.reachabilitydone; i < numareas && i < limit; i++) {
        // Advanced before the skips below, so that a skipped area is not visited again by the next
        // call.
        aasworld.reachabilitydone++;
        if (AAS_AreaHasJumpPad(i)) continue;
        AAS_ReachabilityFromArea(i);
        // Passes over both stop tests, so teleporter areas alone do not end a call before the area
        // limit.
        if (AAS_AreaFlagged(i, AC_TELEPORTER)) continue;
        if (BotLibMilliseconds() - started > REACH_MS_PER_CALL) break;
        // Ends the call as soon as there is progress to print. With 5000 areas a reachabilitydone
        // of 5 gives 1, a tenth of a percent; below 1000 areas each area that gets here ends a
        // call. The 64-bit product keeps large area counts from overflowing.
        if ((int)((int64_t)aasworld.reachabilitydone * 1000 / numareas) > reachlastprogress) break;
    }
    if (aasworld.reachabilitydone == numareas) {
        botimport.Print(PL_MESSAGE, "\r%6.1f%%", 100.0);
        botimport.Print(PL_MESSAGE, "\nplease wait while storing reachability...\n");
        // The long last stage is left to the next call, so the message above is out before it
        // starts.
        aasworld.reachabilitydone++;
    } else if (aasworld.reachabilitydone == numareas + 1) {
        // These builders run once the pair links are complete. Storing has to follow the last
        // builder, and freeing has to follow storing, which reads the lists. This call still
        // returns 1; the next one returns 0.
        for (int i = 1; i < numareas; i++)
            if (!AAS_AreaHasJumpPad(i)) AAS_FindLedgeDropReach(i);
        AAS_FindJumpPadReach();
        AAS_FindTeleportReach();
        AAS_FindElevatorReach();
        AAS_FindBobbingReach();
        AAS_StoreReachability();
        AAS_FreeReachabilityHeap();
        aasworld.reachabilitydone++;
        botimport.Print(PL_MESSAGE, "calculating clusters...\n");
    } else {
        reachlastprogress = (int)((int64_t)aasworld.reachabilitydone * 1000 / numareas);
        botimport.Print(PL_MESSAGE, "\r%6.1f%%", reachlastprogress / 10.0);
    }
    return 1;
}
