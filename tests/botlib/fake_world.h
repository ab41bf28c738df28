// A world of axis-aligned boxes behind the fake host's trace and contents slots, for tests of the
// library's navigation and movement: box traces are exact (no distance kept from what they hit),
// so a test can state the fraction and the plane it expects.
#pragma once

#include "include/game_records.h"
#include "tests/botlib/fake_host.h"

#include <string>
#include <utility>
#include <vector>

struct fakeSolid_t {
    vec3_t mins, maxs;
    int contents;
    int ent;  // ENTITYNUM_WORLD for the world
};

inline std::vector<fakeSolid_t> fakeWorld;
inline std::string fakeEntities;  // the map's entity text
struct fakeModel_t {
    vec3_t mins, maxs;  // in world coordinates, as inline models are
};
inline std::vector<fakeModel_t> fakeModels;  // inline models by number; 0 is the world

inline char *FakeWorld_EntityData(void) { return fakeEntities.data(); }

// Bounds of an inline model; a number the map does not have gives an empty box, as the server does.
inline void FakeWorld_ModelBounds(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin) {
    (void)angles;
    vec3_t zero = {0, 0, 0};
    const float *lo = zero, *hi = zero;
    if (modelnum >= 0 && modelnum < (int)fakeModels.size()) lo = fakeModels[modelnum].mins, hi = fakeModels[modelnum].maxs;
    if (mins) VectorCopy(lo, mins);
    if (maxs) VectorCopy(hi, maxs);
    if (origin) VectorClear(origin);
}

// Points on a box's faces are inside it.
inline int FakeWorld_PointContents(vec3_t p) {
    int contents = 0;
    for (auto &s : fakeWorld) {
        if (p[0] >= s.mins[0] && p[0] <= s.maxs[0] && p[1] >= s.mins[1] && p[1] <= s.maxs[1] && p[2] >= s.mins[2] &&
            p[2] <= s.maxs[2])
            contents |= s.contents;
    }
    return contents;
}

// Sweeps the box mins..maxs from start to end against every solid that passes the filter; the
// nearest entry wins. Starting inside a box (faces excluded) is start-solid, ending inside as well
// all-solid. Nothing hit: fraction 1 and entity ENTITYNUM_NONE. Contents and surface flags stay 0,
// as the host leaves them.
inline void FakeWorld_Sweep(bot_trace_t *tr, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int contentmask,
                            int onlyEnt, int passent) {
    memset(tr, 0, sizeof(*tr));
    tr->fraction = 1;
    tr->ent = ENTITYNUM_NONE;
    for (auto &s : fakeWorld) {
        if (!(s.contents & contentmask) || s.ent == passent || (onlyEnt >= 0 && s.ent != onlyEnt)) continue;
        float enter = -1, exit = 2;  // beyond the end until an axis says otherwise
        int axis = -1;
        bool inside = true, miss = false;
        for (int i = 0; i < 3 && !miss; i++) {
            float lo = s.mins[i] - maxs[i], hi = s.maxs[i] - mins[i], d = end[i] - start[i];
            if (!(start[i] > lo && start[i] < hi)) inside = false;
            if (d == 0) {
                if (start[i] <= lo || start[i] >= hi) miss = true;  // beside it, or sliding along a face
                continue;
            }
            float t1 = (lo - start[i]) / d, t2 = (hi - start[i]) / d;
            if (t1 > t2) std::swap(t1, t2);
            if (t1 > enter) enter = t1, axis = i;
            if (t2 < exit) exit = t2;
        }
        if (miss) continue;
        if (inside) {
            tr->startsolid = 1;
            tr->fraction = 0;
            tr->ent = s.ent;
            if (exit > 1) tr->allsolid = 1;
            VectorCopy(start, tr->endpos);
            return;
        }
        // touching an edge or a face without going in is no hit
        if (axis < 0 || enter < 0 || enter >= exit || enter >= tr->fraction) continue;
        tr->fraction = enter;
        tr->ent = s.ent;
        VectorClear(tr->plane.normal);
        bool positive = end[axis] < start[axis];  // moving down the axis hits the box's upper face
        tr->plane.normal[axis] = positive ? 1.0f : -1.0f;
        tr->plane.dist = positive ? s.maxs[axis] : -s.mins[axis];
        tr->plane.type = (byte)axis;
        tr->plane.signbits = positive ? 0 : (byte)(1 << axis);
    }
    for (int i = 0; i < 3; i++) tr->endpos[i] = start[i] + tr->fraction * (end[i] - start[i]);
}

inline void FakeWorld_Trace(bot_trace_t *tr, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int passent,
                            int contentmask) {
    FakeWorld_Sweep(tr, start, mins, maxs, end, contentmask, -1, passent);
}

inline void FakeWorld_EntityTrace(bot_trace_t *tr, vec3_t start, vec3_t mins, vec3_t maxs, vec3_t end, int entnum,
                                  int contentmask) {
    FakeWorld_Sweep(tr, start, mins, maxs, end, contentmask, entnum, -1);
}

// After Fake_Install: an empty world in the trace and contents slots.
inline void FakeWorld_Install(void) {
    fakeWorld.clear();
    fakeEntities.clear();
    fakeModels.clear();
    botimport.BSPEntityData = FakeWorld_EntityData;
    botimport.BSPModelMinsMaxsOrigin = FakeWorld_ModelBounds;
    botimport.Trace = FakeWorld_Trace;
    botimport.EntityTrace = FakeWorld_EntityTrace;
    botimport.PointContents = FakeWorld_PointContents;
}
