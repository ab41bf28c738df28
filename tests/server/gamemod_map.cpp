// The test game module's map: walls, floor and ceiling of two rooms, the wall between them, the
// mover's inline model, and clusters and areas given by the side of x = 0 each leaf lies on; the
// rooms' inner sides are faces of one flat lightmap, so that a client sees them, and a light grid
// lights what stands in them.
#include "gamemod_map.h"

#include "common/common.h"
#include "gamemod.h"
#include "tests/botlib/aas_builder.h"
#include "tests/renderer/model_files.h"
#include "tests/renderer/tr_world_fixture.h"
#include "tools/bspwrite/bsp_write.h"

#include <math.h>
#include <string.h>

#include <algorithm>

static bwBrush_t GM_Box(float x0, float y0, float z0, float x1, float y1, float z1, int model = 0) {
    bwBrush_t b;
    b.mins = {x0, y0, z0};
    b.maxs = {x1, y1, z1};
    b.model = model;
    return b;
}

// A light grid over the world's bounds (the first model's, of a first build): a point every 64
// units across and 128 up from the first multiple inside the bounds to the last, each a grey light
// from above.
static void GM_AddLightGrid(bwMapSpec_t *plan, const bwMap_t &first) {
    const float gridSize[3] = {64, 64, 128};
    int points = 1;
    for (int i = 0; i < 3; i++) {
        float mins, maxs;
        int32_t lo = BW_Get32(first.lumps[7], (size_t)(4 * i)), hi = BW_Get32(first.lumps[7], (size_t)(12 + 4 * i));
        memcpy(&mins, &lo, 4);
        memcpy(&maxs, &hi, 4);
        points *= (int)(floorf(maxs / gridSize[i]) - ceilf(mins / gridSize[i])) + 1;
    }
    plan->lightGrid.clear();
    for (int i = 0; i < points; i++) plan->lightGrid += std::string{96, 96, 96, (char)160, (char)160, (char)160, 0, 0};
}

std::string GM_MapFile(void) {
    const float x = GM_ROOM_X, y = GM_ROOM_Y, z = GM_ROOM_Z, w = GM_WALL, d = GM_DIVIDER;
    bwMapSpec_t plan;
    plan.shaders = {{"textures/solid", 0, CONTENTS_SOLID}, {"textures/floor", 0, CONTENTS_SOLID}};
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
    RW_AddBoxFaces(&plan, {-x, -y, 0}, {-d, y, z}, 0, 0, 0);
    RW_AddBoxFaces(&plan, {d, -y, 0}, {x, y, z}, 0, 0, 0);
    plan.brushes[0].shader = plan.surfaces[0].shader = plan.surfaces[6].shader = 1;  // the floors
    plan.lightmaps = RW_Lightmaps(1, GM_LIGHT, GM_LIGHT, GM_LIGHT);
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
    GM_AddLightGrid(&plan, first);
    return BW_WriteFile(BW_BuildMap(plan));
}

// == what a client shows

const unsigned char gm_wallRgb[3] = {60, 180, 240}, gm_floorRgb[3] = {200, 220, 80}, gm_bodyRgb[3] = {250, 60, 40};

// An uncompressed 24-bit picture of 8 x 8 pixels of one colour.
static std::string GM_FlatTga(const unsigned char rgb[3]) {
    std::string t(18, '\0');
    t[2] = 2, t[12] = 8, t[14] = 8, t[16] = 24;
    for (int i = 0; i < 64; i++) t += std::string{(char)rgb[2], (char)rgb[1], (char)rgb[0]};
    return t;
}

std::vector<std::pair<std::string, std::string>> GM_ClientFiles(void) {
    modelBytes_t cube = MF_WriteMesh(MF_Cube(GM_BODY_HALF, 1, 0, {"models/vabody"}));
    return {{"textures/solid.tga", GM_FlatTga(gm_wallRgb)},
            {"textures/floor.tga", GM_FlatTga(gm_floorRgb)},
            {"models/vabody.tga", GM_FlatTga(gm_bodyRgb)},
            {GM_BODY_MODEL, std::string(cube.begin(), cube.end())},
            {"scripts/vabody.shader", "models/vabody { nomipmaps\n{ map models/vabody.tga\nrgbGen identity\n} }\n"}};
}

// == the bot map

const char *const gm_botItemConfig =
    "// the bot map's items: model indexes in the module's class order\n"
    "iteminfo \"va_health\" { name \"Health\" modelindex 1 respawntime 30 mins {-15,-15,-15} maxs {15,15,15} }\n"
    "iteminfo \"va_armor\" { name \"Armor\" modelindex 2 respawntime 25 mins {-15,-15,-15} maxs {15,15,15} }\n"
    "iteminfo \"va_shells\" { name \"Shells\" modelindex 3 respawntime 20 mins {-15,-15,-15} maxs {15,15,15} }\n"
    "iteminfo \"va_rockets\" { name \"Rockets\" modelindex 4 respawntime 20 mins {-15,-15,-15} maxs {15,15,15} }\n"
    "iteminfo \"va_quad\" { name \"Quad\" modelindex 5 respawntime 60 mins {-15,-15,-15} maxs {15,15,15} }\n"
    "iteminfo \"va_mega\" { name \"Mega Health\" modelindex 6 respawntime 35 mins {-15,-15,-15} maxs {15,15,15} }\n";

const char *const gm_botItemWeights =
    "// the bot map's item weights\n"
    "weight \"va_health\" return 40;\n"
    "weight \"va_armor\" return 30;\n"
    "weight \"va_shells\" return 10;\n"
    "weight \"va_rockets\" return 25;\n"
    "weight \"va_quad\" return 60;\n"
    "weight \"va_mega\" return 50;\n";

// The space a player's origin may take (the navigation's areas): four rooms of 384 at the corners
// of a square of 832, joined by doorways 64 wide in the middle of their sides, all 128 high.
static aasDesc_t GM_BotRooms(void) {
    aasDesc_t d;
    const float r = 384, g = 448, e = 832, h = 128;
    d.rooms = {Aasb_Room(0, 0, 0, r, r, h),         Aasb_Room(g, 0, 0, e, r, h),
               Aasb_Room(0, g, 0, r, e, h),         Aasb_Room(g, g, 0, e, e, h),
               Aasb_Room(r, 160, 0, g, 224, h),     Aasb_Room(160, r, 0, 224, g, h),
               Aasb_Room(608, r, 0, 672, g, h),     Aasb_Room(r, 608, 0, g, 672, h)};
    d.noreach = true;
    d.clusters = false;
    return d;
}

static std::string GM_BotEntities(void) {
    gmData_t data;
    GM_InitData(&data);
    std::string text = "{\n\"classname\" \"worldspawn\"\n\"message\" \"rooms for bots\"\n}\n";
    for (int c = GM_CLASS_ITEM0; c < GM_CLASSES; c++) {
        const gmClass_t &cl = data.classes[c];
        char block[160];
        snprintf(block, sizeof(block), "{\n\"classname\" \"%s\"\n\"origin\" \"%d %d %d\"\n}\n", cl.name,
                 (int)cl.origin[0], (int)cl.origin[1], (int)cl.origin[2]);
        text += block;
    }
    return text;
}

// The faces a client sees of rooms that touch where they join: each room's floor and ceiling,
// and its sides less the spans where another room joins it (a doorway's ends are open).
static void GM_AddRoomFaces(bwMapSpec_t *plan, const std::vector<aasRoom_t> &rooms) {
    for (const aasRoom_t &r : rooms) {
        bwVec3_t mins = {r.mins[0], r.mins[1], r.mins[2]}, maxs = {r.maxs[0], r.maxs[1], r.maxs[2]};
        bwMapSpec_t box;
        RW_AddBoxFaces(&box, mins, maxs, 0, 0, 0);
        box.surfaces[0].shader = 1;
        plan->surfaces.push_back(box.surfaces[0]);
        plan->surfaces.push_back(box.surfaces[1]);
        // sides -x, +x (across y) and -y, +y (across x)
        for (int side = 0; side < 4; side++) {
            int axis = side / 2, along = 1 - axis;
            float at = side % 2 ? maxs[axis] : mins[axis];
            std::vector<std::pair<float, float>> open;
            for (const aasRoom_t &o : rooms) {
                if (&o == &r || (side % 2 ? o.mins[axis] : o.maxs[axis]) != at) continue;
                float lo = std::max(o.mins[along], mins[along]), hi = std::min(o.maxs[along], maxs[along]);
                if (lo < hi) open.push_back({lo, hi});
            }
            std::sort(open.begin(), open.end());
            float from = mins[along];
            open.push_back({maxs[along], maxs[along]});
            for (const auto &gap : open) {
                if (gap.first > from) {
                    bwVec3_t lo = mins, hi = maxs;
                    lo[along] = from, hi[along] = gap.first;
                    bwMapSpec_t piece;
                    RW_AddBoxFaces(&piece, lo, hi, 0, 0, 0);
                    plan->surfaces.push_back(piece.surfaces[2 + side]);
                }
                from = std::max(from, gap.second);
            }
        }
    }
}

// The world: every box of a margin around the rooms that no room grown by the player's box
// (15 aside, 24 below, 32 above) covers is solid.
std::string GM_BotMapFile(void) {
    aasDesc_t grown = GM_BotRooms();
    for (auto &room : grown.rooms) {
        for (int i = 0; i < 2; i++) room.mins[i] -= 15, room.maxs[i] += 15;
        room.mins[2] -= 24, room.maxs[2] += 32;
    }
    aasBuilt_t solid;
    aasBuilder_t builder{grown, solid, {}, {}, {}, {}};
    builder.World();
    bwMapSpec_t plan;
    plan.shaders = {{"textures/solid", 0, CONTENTS_SOLID}, {"textures/floor", 0, CONTENTS_SOLID}};
    for (const fakeSolid_t &box : solid.world) {
        bwBrush_t b;
        b.mins = {box.mins[0], box.mins[1], box.mins[2]};
        b.maxs = {box.maxs[0], box.maxs[1], box.maxs[2]};
        plan.brushes.push_back(b);
    }
    GM_AddRoomFaces(&plan, GM_BotRooms().rooms);
    plan.lightmaps = RW_Lightmaps(1, GM_LIGHT, GM_LIGHT, GM_LIGHT);
    // one cluster and one area: every room sees and reaches every other through the doorways
    plan.assign = [](int, int *cluster, int *area) { *cluster = *area = 0; };
    plan.entities = GM_BotEntities();
    GM_AddLightGrid(&plan, BW_BuildMap(plan));
    return BW_WriteFile(BW_BuildMap(plan));
}

std::string GM_BotAasFile(const std::string &bsp) {
    aasDesc_t d = GM_BotRooms();
    d.checksum = Com_BlockChecksum(bsp.data(), (int)bsp.size());
    d.entities = GM_BotEntities();
    return Aasb_File(Aasb_Build(d));
}

std::vector<std::pair<std::string, std::string>> GM_BotFiles(void) {
    std::string bsp = GM_BotMapFile();
    return {{"maps/" GM_BOT_MAP_NAME ".bsp", bsp},
            {"maps/" GM_BOT_MAP_NAME ".aas", GM_BotAasFile(bsp)},
            {"botfiles/weapons.c", "// no weapons\n"},
            {"botfiles/items.c", gm_botItemConfig},
            {"botfiles/vabots_w.c", gm_botItemWeights}};
}
