// Debug drawing of the navigation data: the library keeps only the handles of the lines and
// polygons that the host's five debug operations create, show and delete; the display routines
// draw faces, areas, boxes, crosses, arrows, reachabilities and cluster floods with them.
#include "botlib/be_aas_funcs.h"
#include "botlib/be_interface.h"
#include "botlib/l_memory.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// Every shape here ends up in one of two fixed tables. Taking a line uses the first slot not on
// show and keeps it until AAS_ClearDebugLines or the shutdown, so repeated drawing uses the table
// up unless it is cleared in between; once a table is full, further shapes are dropped without a
// message. The larger routines build on the smaller: the cluster flood draws areas, an area draws
// its faces, and a reachability draws its target area, an arrow and a predicted movement. Face and
// area numbers passed in are range-checked, while the offsets into the index arrays are used as
// the loader checked them.
#define MAX_DEBUGLINES 1024
#define MAX_DEBUGPOLYGONS 8192
#define MAX_DEBUGPOLYGON_POINTS 128  // the host's room per polygon
// Room for the distinct edges of one area in AAS_ShowAreaEdges; edges met after it is full are
// left out.
#define MAX_AREAEDGES 1024

// A handle of 0 means the slot is empty, so a zeroed table is the starting state and clearing has
// to write 0 back.
static int debuglines[MAX_DEBUGLINES];
// Set to 1 while the line in the same slot is on show; a slot is handed out only when this is 0.
static int debuglinevisible[MAX_DEBUGLINES];
static int numdebuglines;
static int debugpolygons[MAX_DEBUGPOLYGONS];

// Only forgets the handles and makes no call to the host. Lines and polygons that should disappear
// have to go through the two clear routines first, because their handles cannot be recovered
// afterwards.
void AAS_DebugShutdown(void) {
    memset(debuglines, 0, sizeof(debuglines));
    memset(debuglinevisible, 0, sizeof(debuglinevisible));
    numdebuglines = 0;
    memset(debugpolygons, 0, sizeof(debugpolygons));
}

// == lines and polygons

// A line slot for one more line, made visible; -1 when all are taken. A slot without a handle gets
// one from the host first.
static int AAS_TakeDebugLine(void) {
    // The scan starts at slot 0 on every call, so slots fill from the front: with 0 to 4 on show,
    // the next line gets slot 5.
    for (int i = 0; i < MAX_DEBUGLINES; i++) {
        if (!debuglines[i]) {
            debuglines[i] = botimport.DebugLineCreate();
            debuglinevisible[i] = 0;
            numdebuglines++;
        }
        if (!debuglinevisible[i]) {
            debuglinevisible[i] = 1;
            return i;
        }
    }
    return -1;
}

void AAS_ShowDebugLine(vec3_t start, vec3_t end, int color) {
    int line = AAS_TakeDebugLine();
    if (line >= 0) botimport.DebugLineShow(debuglines[line], start, end, color);
}

// Deletes the lines at the host instead of hiding them, so the next line taken from a slot creates
// a new handle.
void AAS_ClearDebugLines(void) {
    for (int i = 0; i < MAX_DEBUGLINES; i++) {
        if (!debuglines[i]) continue;
        botimport.DebugLineDelete(debuglines[i]);
        debuglines[i] = 0;
        debuglinevisible[i] = 0;
    }
}

// The handle is not stored, so AAS_ClearDebugLines cannot remove this line and it uses no slot of
// the table.
void AAS_ShowPermanentLine(vec3_t start, vec3_t end, int color) {
    int line = botimport.DebugLineCreate();
    botimport.DebugLineShow(line, start, end, color);
}

// Creates the polygon in the first empty slot. With all slots filled the loop ends without a call
// to the host, so there is never a polygon whose handle is lost.
void AAS_AddDebugPolygon(int color, int numpoints, vec3_t *points) {
    for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) {
        if (debugpolygons[i]) continue;
        debugpolygons[i] = botimport.DebugPolygonCreate(color, numpoints, points);
        return;
    }
}

void AAS_ClearDebugPolygons(void) {
    for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) {
        if (!debugpolygons[i]) continue;
        botimport.DebugPolygonDelete(debugpolygons[i]);
        debugpolygons[i] = 0;
    }
}

// Lines taken together: all slots first, then the drawing; as many as could be taken are shown.
static void AAS_ShowDebugLines(int count, vec3_t starts[], vec3_t ends[], int color) {
    // This size is the upper limit for count; the callers pass 2 and 3.
    int taken[12];
    int n = 0;
    // Stops at the first failed take, so n can end below count: with two slots left and a count of
    // 3, the first two lines are drawn.
    while (n < count) {
        int line = AAS_TakeDebugLine();
        if (line < 0) break;
        taken[n++] = line;
    }
    for (int i = 0; i < n; i++) botimport.DebugLineShow(debuglines[taken[i]], starts[i], ends[i], color);
}

// == shapes

// The three lines of a cross; a permanent one also goes to the host as lines it keeps.
static void AAS_ShowCrossLines(vec3_t origin, float size, int color, int permanent) {
    for (int i = 0; i < 3; i++) {
        vec3_t start, end;
        VectorCopy(origin, start);
        VectorCopy(origin, end);
        start[i] -= size;
        end[i] += size;
        AAS_ShowDebugLine(start, end, color);
        if (permanent) AAS_ShowPermanentLine(start, end, color);
    }
}

void AAS_ShowCross(vec3_t origin, float size, int color) { AAS_ShowCrossLines(origin, size, color, 0); }

void AAS_ShowPermanentCross(vec3_t origin, float size, int color) { AAS_ShowCrossLines(origin, size, color, 1); }

// Draws an X of two diagonals lying in the plane. The offsets are applied along axes b and c, and
// the coordinate on axis a is then solved from the plane equation, so normal[a] must not be zero.
void AAS_ShowPlaneCross(vec3_t point, vec3_t normal, float dist, int type, int color) {
    // The remainder maps types 0 to 2 and 3 to 5 onto the same three axes: type 4 gives a = 1, b =
    // 2, c = 0.
    int a = type % 3, b = (type + 1) % 3, c = (type + 2) % 3;
    if (a < 0) a += 3, b = (a + 1) % 3, c = (a + 2) % 3;  // a negative type from a file
    static const float offsets[2][2][2] = {{{-6, -6}, {6, 6}}, {{6, -6}, {-6, 6}}};
    vec3_t starts[2], ends[2];
    for (int l = 0; l < 2; l++) {
        float *p[2] = {starts[l], ends[l]};
        for (int e = 0; e < 2; e++) {
            VectorCopy(point, p[e]);
            p[e][b] += offsets[l][e][0];
            p[e][c] += offsets[l][e][1];
            // Solves normal · p = dist for axis a. With normal (0, 0, 1), dist 64 and type 2, both
            // products are zero and the end lands at height 64. It has to come after the two
            // offsets, which it reads.
            p[e][a] = (dist - (p[e][b] * normal[b] + p[e][c] * normal[c])) / normal[a];
        }
    }
    AAS_ShowDebugLines(2, starts, ends, color);
}

// The mins and maxs are relative to origin. The box takes 12 line slots, three for each of its
// four sides.
void AAS_ShowBox(vec3_t origin, vec3_t mins, vec3_t maxs) {
    vec3_t top[4], bottom[4];
    // The corners run around the rectangle, so neighbouring indices share an edge; the side loop
    // depends on that order.
    const float xs[4] = {mins[0], maxs[0], maxs[0], mins[0]}, ys[4] = {mins[1], mins[1], maxs[1], maxs[1]};
    for (int i = 0; i < 4; i++) {
        VectorSet(top[i], origin[0] + xs[i], origin[1] + ys[i], origin[2] + maxs[2]);
        VectorSet(bottom[i], top[i][0], top[i][1], origin[2] + mins[2]);
    }
    // Each side adds its top edge, its bottom edge and one upright at its first corner, so no edge
    // is drawn twice. The remainder closes the ring from corner 3 back to corner 0.
    for (int side = 0; side < 4; side++) {
        int next = (side + 1) % 4;
        vec3_t starts[3], ends[3];
        VectorCopy(top[side], starts[0]);
        VectorCopy(top[next], ends[0]);
        VectorCopy(bottom[side], starts[1]);
        VectorCopy(bottom[next], ends[1]);
        VectorCopy(top[side], starts[2]);
        VectorCopy(bottom[side], ends[2]);
        AAS_ShowDebugLines(3, starts, ends, LINECOLOR_RED);
    }
}

void AAS_ShowArrow(vec3_t start, vec3_t end, int linecolor, int arrowcolor) {
    vec3_t dir, cross, p, head;
    VectorSubtract(end, start, dir);
    VectorNormalize(dir);
    // For a nearly vertical arrow the cross product with up shrinks towards zero and the head
    // would collapse onto the shaft, so a fixed sideways axis is used instead.
    if (fabsf(dir[2]) > 0.99f) VectorSet(cross, 1, 0, 0);
    else {
        vec3_t up = {0, 0, 1};
        // The result is not normalised, so the head narrows as the arrow gets steeper: with dir[2]
        // at 0.8 it has length 0.6, and the barbs start 3.6 units from the shaft instead of 6.
        CrossProduct(dir, up, cross);
    }
    // The barbs start beside a point 6 units back from the tip and both end at the tip.
    VectorMA(end, -6, dir, p);
    AAS_ShowDebugLine(start, end, linecolor);
    VectorMA(p, 6, cross, head);
    AAS_ShowDebugLine(head, end, arrowcolor);
    VectorMA(p, -6, cross, head);
    AAS_ShowDebugLine(head, end, arrowcolor);
}

// == faces and areas

static int AAS_DebugFaceInRange(int facenum) {
    if (facenum >= 0 && facenum < aasworld.numfaces) return 1;
    botimport.Print(PL_ERROR, "facenum %d out of range\n", facenum);
    return 0;
}

static int AAS_DebugEdgeInRange(int edgenum) {
    if (edgenum >= 0 && edgenum < aasworld.numedges) return 1;
    botimport.Print(PL_ERROR, "edgenum %d out of range\n", edgenum);
    return 0;
}

// A vertex number of a file that was not checked against the vertexes (the dummy edge 0).
static const float *AAS_DebugVertex(int vertexnum) {
    static const vec3_t origin = {0, 0, 0};
    // A number outside the vertex array is drawn at the world origin instead of being read from
    // beyond the array.
    return vertexnum >= 0 && vertexnum < aasworld.numvertexes ? aasworld.vertexes[vertexnum] : origin;
}

static const int aas_edgecolors[4] = {LINECOLOR_RED, LINECOLOR_GREEN, LINECOLOR_BLUE, LINECOLOR_YELLOW};

void AAS_ShowFaceEdges(int facenum) {
    if (!AAS_DebugFaceInRange(facenum)) return;
    const aas_face_t *face = &aasworld.faces[facenum];
    int color = 0;
    for (int i = 0; i < face->numedges; i++) {
        // The sign of an edge index entry gives only the direction of travel, which a plain line
        // does not need.
        int edgenum = abs(aasworld.edgeindex[face->firstedge + i]);
        if (!AAS_DebugEdgeInRange(edgenum)) continue;
        const aas_edge_t *edge = &aasworld.edges[edgenum];
        vec3_t v0, v1;
        VectorCopy(AAS_DebugVertex(edge->v[0]), v0);
        VectorCopy(AAS_DebugVertex(edge->v[1]), v1);
        AAS_ShowDebugLine(v0, v1, aas_edgecolors[color]);
        color = (color + 1) % 4;
    }
    // A face without edges has no vertex to start the normal from, and firstedge would then not
    // name an entry of its own.
    if (face->numedges <= 0) return;
    int edgenum = abs(aasworld.edgeindex[face->firstedge]);
    const aas_plane_t *plane = AAS_PlaneByNum(face->planenum);
    if (!plane || edgenum >= aasworld.numedges) return;
    vec3_t start, end;
    VectorCopy(AAS_DebugVertex(aasworld.edges[edgenum].v[0]), start);
    VectorMA(start, 20, plane->normal, end);
    AAS_ShowDebugLine(start, end, LINECOLOR_RED);
}

// Collects one vertex per edge to form the face's winding. With reverse set, the same vertices are
// listed in opposite order, which turns the polygon to face the other way. Points beyond the
// host's limit are cut off.
void AAS_ShowFacePolygon(int facenum, int color, int reverse) {
    if (!AAS_DebugFaceInRange(facenum)) return;
    const aas_face_t *face = &aasworld.faces[facenum];
    vec3_t points[MAX_DEBUGPOLYGON_POINTS];
    int numpoints = 0;
    for (int i = 0; i < face->numedges && numpoints < MAX_DEBUGPOLYGON_POINTS; i++) {
        int edgenum = aasworld.edgeindex[face->firstedge + (reverse ? face->numedges - 1 - i : i)];
        const aas_edge_t *edge = &aasworld.edges[abs(edgenum)];
        // The sign picks the vertex where the edge begins in this winding: for an edge with
        // vertices 3 and 7, a positive number takes 3 and a negative one takes 7. Taking v[0]
        // throughout would repeat or miss corners.
        VectorCopy(AAS_DebugVertex(edge->v[edgenum < 0]), points[numpoints]);
        numpoints++;
    }
    AAS_AddDebugPolygon(color, numpoints, points);
}

static int AAS_DebugAreaInRange(int areanum) {
    if (areanum >= 0 && areanum < aasworld.numareas) return 1;
    botimport.Print(PL_ERROR, "area %d out of range [0, %d]\n", areanum, aasworld.numareas);
    return 0;
}

static int AAS_DebugSkipFace(const aas_face_t *face, int groundfacesonly) {
    // Without groundfacesonly nothing is skipped; with it, a face needs at least one of the ground
    // and ladder flags to be drawn.
    return groundfacesonly && !(face->faceflags & (FF_GROUND | FF_LADDER));
}

// Works in two passes: it first gathers the edge numbers of the wanted faces, then draws them.
// Neighbouring faces share edges, and drawing face by face would spend a second line slot on each
// shared one.
void AAS_ShowAreaEdges(int areanum, int groundfacesonly) {
    if (!AAS_DebugAreaInRange(areanum)) return;
    const aas_area_t *area = &aasworld.areas[areanum];
    int edges[MAX_AREAEDGES], numedges = 0;
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = abs(aasworld.faceindex[area->firstface + i]);
        if (!AAS_DebugFaceInRange(facenum)) continue;
        const aas_face_t *face = &aasworld.faces[facenum];
        if (AAS_DebugSkipFace(face, groundfacesonly)) continue;
        for (int j = 0; j < face->numedges; j++) {
            int edgenum = abs(aasworld.edgeindex[face->firstedge + j]);
            if (!AAS_DebugEdgeInRange(edgenum)) continue;
            int k;
            // The search leaves k equal to numedges only when the edge is new. The numbers are
            // stored without sign, so an edge used in opposite directions by two faces still
            // matches.
            for (k = 0; k < numedges && edges[k] != edgenum; k++) {}
            if (k == numedges && numedges < MAX_AREAEDGES) edges[numedges++] = edgenum;
        }
    }
    static const int colors[4] = {LINECOLOR_RED, LINECOLOR_BLUE, LINECOLOR_GREEN, LINECOLOR_YELLOW};
    for (int i = 0; i < numedges; i++) {
        int line = AAS_TakeDebugLine();
        // No slot can come free during this loop, so trying the remaining edges would be
        // pointless.
        if (line < 0) return;
        const aas_edge_t *edge = &aasworld.edges[edges[i]];
        vec3_t v0, v1;
        VectorCopy(AAS_DebugVertex(edge->v[0]), v0);
        VectorCopy(AAS_DebugVertex(edge->v[1]), v1);
        botimport.DebugLineShow(debuglines[line], v0, v1, colors[i % 4]);
    }
}

void AAS_ShowAreaPolygons(int areanum, int color, int groundfacesonly) {
    if (!AAS_DebugAreaInRange(areanum)) return;
    const aas_area_t *area = &aasworld.areas[areanum];
    for (int i = 0; i < area->numfaces; i++) {
        int facenum = abs(aasworld.faceindex[area->firstface + i]);
        if (!AAS_DebugFaceInRange(facenum)) continue;
        const aas_face_t *face = &aasworld.faces[facenum];
        if (AAS_DebugSkipFace(face, groundfacesonly)) continue;
        // A face is shared by the areas on its two sides. Seen from the area that is not its
        // frontarea, the winding has to be turned round so that the polygon faces consistently for
        // the area drawn.
        AAS_ShowFacePolygon(facenum, color, face->frontarea != areanum);
    }
}

// == reachabilities and clusters

void AAS_ShowReachability(const aas_reachability_t *reach) {
    AAS_ShowAreaPolygons(reach->areanum, LINECOLOR_AREAS, 1);
    vec3_t start, end, dir, cmdmove, velocity;
    VectorCopy(reach->start, start);
    VectorCopy(reach->end, end);
    AAS_ShowArrow(start, end, LINECOLOR_BLUE, LINECOLOR_YELLOW);
    VectorSubtract(end, start, dir);
    // Height is removed before normalising, so dir scaled by a speed is purely horizontal and the
    // vertical part is set separately in each case.
    dir[2] = 0;
    VectorNormalize(dir);
    const int events = STOPEVENT_ENTER_WATER | STOPEVENT_ENTER_SLIME | STOPEVENT_ENTER_LAVA | STOPEVENT_HIT_GROUND_DAMAGE;
    aas_clientmove_t move;
    float speed;
    int type = reach->traveltype & TT_TYPEMASK;
    if (type == TT_JUMP || type == TT_WALKOFFLEDGE) {
        AAS_JumpHorizontalSpeed(aassettings.phys_jumpvel, start, end, &speed);
        // Here the horizontal speed is the starting velocity and the jump velocity goes in as the
        // movement command; the rocket jump below divides them the other way round.
        VectorScale(dir, speed, velocity);
        VectorSet(cmdmove, 0, 0, aassettings.phys_jumpvel);
        AAS_PredictClientMovement(&move, -1, start, PT_NORMAL, 1, velocity, cmdmove, 3, 30, 0.1f,
                                  events | STOPEVENT_HIT_GROUND, 0, 1);
        if (type == TT_JUMP) {
            vec3_t runstart;
            AAS_JumpRunStartPoint(reach, runstart);
            AAS_ShowCross(runstart, 4, LINECOLOR_BLUE);
        }
    } else if (type == TT_ROCKETJUMP) {
        float up = AAS_RocketJumpUpVelocity(start);
        AAS_JumpHorizontalSpeed(up, start, end, &speed);
        VectorScale(dir, speed, cmdmove);
        VectorSet(velocity, 0, 0, up);
        AAS_PredictClientMovement(&move, -1, start, PT_NORMAL, 1, velocity, cmdmove, 30, 30, 0.1f,
                                  events | STOPEVENT_TOUCH_JUMPPAD | STOPEVENT_HIT_GROUND_AREA, reach->areanum, 1);
    } else if (type == TT_JUMPPAD) {
        // For a jump pad these two fields hold speeds, not edge and face numbers: edgenum is the
        // horizontal speed along dir and facenum the vertical one.
        VectorScale(dir, (float)reach->edgenum, velocity);
        velocity[2] = (float)reach->facenum;
        VectorClear(cmdmove);
        AAS_PredictClientMovement(&move, -1, start, PT_NORMAL, 1, velocity, cmdmove, 30, 30, 0.1f,
                                  events | STOPEVENT_TOUCH_JUMPPAD | STOPEVENT_HIT_GROUND_AREA, reach->areanum, 1);
    }
}

// Steps through the reachabilities of one area over repeated calls, keeping its place in static
// variables. A step needs more than 1.5 seconds since the last one; calls in between redraw the
// copy held in reach.
void AAS_CycleAreaReachabilities(int areanum) {
    static int lastareanum, index;
    static float lasttime;
    static aas_reachability_t reach;
    if (areanum <= 0 || areanum >= aasworld.numareas) return;
    if (areanum != lastareanum) {
        index = 0;
        lastareanum = areanum;
    }
    const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
    if (!settings->numreachableareas) return;
    // Wraps to the first reachability after the last: with three of them, index runs 0, 1, 2 and
    // then 0 again.
    if (index >= settings->numreachableareas) index = 0;
    if (AAS_Time() - lasttime > 1.5f) {
        reach = aasworld.reachability[settings->firstreachablearea + index];
        index++;
        lasttime = AAS_Time();
        botimport.Print(PL_MESSAGE, "\n");
    }
    AAS_ShowReachability(&reach);
}

// Draws the starting area and the areas of the same cluster that can be reached from it through
// faces or reachabilities, without passing through a view portal area. The starting area itself is
// drawn without these tests.
void AAS_ShowClusterFlood(vec3_t origin) {
    int areanum = AAS_PointAreaNum(origin);
    if (!areanum) return;
    int cluster = AAS_AreaCluster(areanum);
    // the flood goes depth first on a stack of its own: every area enters it at most once
    unsigned char *flooded = (unsigned char *)BotGetClearedMemory(aasworld.numareas);
    int *stack = (int *)BotGetMemory(aasworld.numareas * (int)sizeof(int));
    if (!flooded || !stack) {
        BotFreeMemory(flooded);
        BotFreeMemory(stack);
        return;
    }
    int depth = 0;
    flooded[areanum] = 1;
    stack[depth++] = areanum;
    while (depth > 0) {
        int current = stack[--depth];
        AAS_ShowAreaPolygons(current, LINECOLOR_RED, 1);
        const aas_area_t *area = &aasworld.areas[current];
        const aas_areasettings_t *settings = &aasworld.areasettings[current];
        // One loop covers both kinds of neighbour: with 4 faces and 2 reachabilities, i from 0 to
        // 3 means a face and i = 5 means the second reachability.
        int numnext = area->numfaces + settings->numreachableareas;
        // pushed in reverse so that the first neighbour is drawn first
        for (int i = numnext - 1; i >= 0; i--) {
            int next;
            if (i < area->numfaces) {
                const aas_face_t *face = &aasworld.faces[abs(aasworld.faceindex[area->firstface + i])];
                // The neighbour is whichever side of the face is not the current area.
                next = face->frontarea == current ? face->backarea : face->frontarea;
            } else {
                next = aasworld.reachability[settings->firstreachablearea + i - area->numfaces].areanum;
            }
            // Area 0 is the empty element, so a face with nothing behind it ends the flood there.
            if (!next || flooded[next]) continue;
            // Marked before the test below, so a rejected area is not examined again, and an
            // accepted one cannot be pushed twice, which keeps the stack within numareas entries.
            flooded[next] = 1;
            if ((aasworld.areasettings[next].contents & AC_VIEWPORTAL) || aasworld.areasettings[next].cluster != cluster)
                continue;
            stack[depth++] = next;
        }
    }
    BotFreeMemory(stack);
    BotFreeMemory(flooded);
}
