// The test game module's map: walls, floor and ceiling of two rooms, the wall between them, the
// mover's inline model, and clusters and areas given by the side of x = 0 each leaf lies on.
#include "gamemod_map.h"

#include "gamemod.h"
#include "tools/bspwrite/bsp_write.h"

static bwBrush_t GM_Box(float x0, float y0, float z0, float x1, float y1, float z1, int model = 0) {
    bwBrush_t b;
    b.mins = {x0, y0, z0};
    b.maxs = {x1, y1, z1};
    b.model = model;
    return b;
}

std::string GM_MapFile(void) {
    const float x = GM_ROOM_X, y = GM_ROOM_Y, z = GM_ROOM_Z, w = GM_WALL, d = GM_DIVIDER;
    bwMapSpec_t plan;
    plan.shaders = {{"textures/solid", 0, CONTENTS_SOLID}};
    plan.brushes = {
        GM_Box(-x - w, -y - w, -w, x + w, y + w, 0),     // floor
        GM_Box(-x - w, -y - w, z, x + w, y + w, z + w),  // ceiling
        GM_Box(-x - w, -y - w, 0, -x, y + w, z),         // west
        GM_Box(x, -y - w, 0, x + w, y + w, z),           // east
        GM_Box(-x, -y - w, 0, x, -y, z),                 // south
        GM_Box(-x, y, 0, x, y + w, z),                   // north
        GM_Box(-d, -y, 0, d, y, z),                      // between the rooms
        GM_Box((float)gm_moverMins[0], (float)gm_moverMins[1], (float)gm_moverMins[2], (float)gm_moverMaxs[0],
               (float)gm_moverMaxs[1], (float)gm_moverMaxs[2], 1),
    };
    plan.entities = GM_MAP_ENTITIES;
    plan.diagonalNode = false;  // the root then splits at x = 0 and no leaf spans both rooms
    plan.visible = {{true, false}, {false, true}};

    // The tree does not depend on the assignment: a first build gives each leaf's region.
    bwMap_t first = BW_BuildMap(plan);
    std::string leafs = first.lumps[4];
    plan.assign = [&leafs](int leaf, int *cluster, int *area) {
        int32_t minX = BW_Get32(leafs, (size_t)leaf * BW_RecordSize(4) + 8);
        *cluster = *area = minX >= 0 ? 0 : 1;
    };
    return BW_WriteFile(BW_BuildMap(plan));
}
