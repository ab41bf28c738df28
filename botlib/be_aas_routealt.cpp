// Alternative route goals: areas not far off the way from a start to a goal, grouped into connected
// patches, each patch offered by the area nearest its middle, so that bots can vary their paths.
// The travel times come from the route queries (be_aas_route.cpp).
#include "botlib/be_aas_funcs.h"
#include "botlib/be_interface.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

#include <stdlib.h>
#include <string.h>

typedef struct altroute_area_s {
    int valid;  // a mid-range area not yet taken into a patch
    unsigned short starttime;
    unsigned short goaltime;
} altroute_area_t;

static altroute_area_t *altroute_areas;  // one per area
static int *altroute_list;               // areas of the patch being collected
static int altroute_listcount;
static int *altroute_stack;  // the flood's (area, next face) pairs

void AltRoute_Init(void) {
    AltRoute_Shutdown();
    if (aasworld.numareas <= 0) return;
    altroute_areas = (altroute_area_t *)BotGetClearedMemory(aasworld.numareas * (int)sizeof(altroute_area_t));
    altroute_list = (int *)BotGetClearedMemory(aasworld.numareas * (int)sizeof(int));
    altroute_stack = (int *)BotGetClearedMemory(2 * aasworld.numareas * (int)sizeof(int));
}

void AltRoute_Shutdown(void) {
    BotFreeMemory(altroute_areas);
    BotFreeMemory(altroute_list);
    BotFreeMemory(altroute_stack);
    altroute_areas = nullptr;
    altroute_list = nullptr;
    altroute_stack = nullptr;
    altroute_listcount = 0;
}

// Collects the connected patch of valid areas around an area through their faces, depth first in
// face order, on a stack of its own (a patch may span the whole map); each area is taken once.
static void AltRoute_FloodGroup(int areanum) {
    int depth = 1;
    altroute_list[altroute_listcount++] = areanum;
    altroute_areas[areanum].valid = 0;
    altroute_stack[0] = areanum;
    altroute_stack[1] = 0;
    while (depth > 0) {
        int *top = &altroute_stack[2 * (depth - 1)];
        const aas_area_t *area = &aasworld.areas[top[0]];
        if (top[1] >= area->numfaces) {
            depth--;
            continue;
        }
        const aas_face_t *face = &aasworld.faces[abs(aasworld.faceindex[area->firstface + top[1]++])];
        int other = face->frontarea == top[0] ? face->backarea : face->frontarea;
        if (!other || !altroute_areas[other].valid) continue;
        altroute_list[altroute_listcount++] = other;
        altroute_areas[other].valid = 0;
        altroute_stack[2 * depth] = other;
        altroute_stack[2 * depth + 1] = 0;
        depth++;
    }
}

static int AltRoute_Candidate(int areanum, int type) {
    if (type & ALTR_ALL) return 1;
    int contents = aasworld.areasettings[areanum].contents;
    return ((type & ALTR_CLUSTERPORTALS) && (contents & AC_CLUSTERPORTAL)) ||
           ((type & ALTR_VIEWPORTALS) && (contents & AC_VIEWPORTAL));
}

int AAS_AlternativeRouteGoals(vec3_t start, int startareanum, vec3_t goal, int goalareanum, int travelflags,
                              aas_altroutegoal_t *altroutegoals, int maxaltroutegoals, int type) {
    (void)goal;
    if (!startareanum || !goalareanum || !altroute_areas || maxaltroutegoals <= 0) return 0;
    int direct = AAS_TravelTimeToGoalArea(startareanum, start, goalareanum, travelflags);
    memset(altroute_areas, 0, aasworld.numareas * sizeof(altroute_area_t));
    int midrange = 0;
    for (int i = 1; i < aasworld.numareas; i++) {
        if (!AltRoute_Candidate(i, type) || !AAS_AreaReachability(i)) continue;
        int s = AAS_TravelTimeToGoalArea(startareanum, start, i, travelflags);
        if (!s || s > 1.1f * direct) continue;
        int g = AAS_TravelTimeToGoalArea(i, nullptr, goalareanum, travelflags);
        if (!g || g > 0.8f * direct) continue;
        altroute_areas[i].valid = 1;
        altroute_areas[i].starttime = (unsigned short)s;
        altroute_areas[i].goaltime = (unsigned short)g;
        BotLogPrint("%d midrange area %d", midrange, i);
        midrange++;
    }
    if (aasworld.numareas < 2) return 0;

    int count = 0;
    for (int i = 1; i < aasworld.numareas && count < maxaltroutegoals; i++) {
        if (!altroute_areas[i].valid) continue;
        altroute_listcount = 0;
        AltRoute_FloodGroup(i);
        vec3_t mid = {0, 0, 0};
        for (int j = 0; j < altroute_listcount; j++) VectorAdd(mid, aasworld.areas[altroute_list[j]].center, mid);
        VectorScale(mid, 1.0f / altroute_listcount, mid);
        float bestdist = 999999;
        int best = altroute_list[0];
        for (int j = 0; j < altroute_listcount; j++) {
            float dist = Distance(mid, aasworld.areas[altroute_list[j]].center);
            if (dist < bestdist) {
                bestdist = dist;
                best = altroute_list[j];
            }
        }
        aas_altroutegoal_t *out = &altroutegoals[count++];
        VectorCopy(aasworld.areas[best].center, out->origin);
        out->areanum = best;
        out->starttraveltime = altroute_areas[best].starttime;
        out->goaltraveltime = altroute_areas[best].goaltime;
        out->extratraveltime =
            (unsigned short)(altroute_areas[best].starttime + altroute_areas[best].goaltime - direct);
    }
    return count;
}
