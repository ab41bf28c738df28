// Helpers of the collision model's tests: the engine booted once in a base folder of its own, maps
// written there by the map writer and loaded, a generated world of random convex brushes, and the
// brute-force answers the queries are checked against.
#pragma once

#include "collision/cm_local.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"
#include "tests/support/test_errors.h"
#include "tools/bspwrite/bsp_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

inline void CMT_Boot(void) {
    static bool booted;
    if (booted) return;
    booted = true;
    Sys_StubSetClock(1000000);  // scripted, so that expected errors never count as a burst
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    Test_Boot(test ? test->test_suite_name() : "cm", "// the collision model's tests\n", NULL, "");
    Test_ClearFatal();
    std::filesystem::create_directories(Test_BootGameDir() + "/maps");
}

inline std::string CMT_MapPath(const std::string &name) { return Test_BootGameDir() + "/maps/" + name + ".bsp"; }

// Writes maps/<name>.bsp; the world is cleared and the hunk emptied first, as a level change does.
inline void CMT_WriteMap(const std::string &name, const std::string &file) {
    CMT_Boot();
    Test_WriteFile(CMT_MapPath(name), file);
}

inline int CMT_LoadFile(const std::string &file, const std::string &name = "test", int clientload = 0) {
    CMT_WriteMap(name, file);
    CM_ClearMap();
    Hunk_Clear();
    int checksum = 0;
    CM_LoadMap(("maps/" + name + ".bsp").c_str(), clientload, &checksum);
    Sys_StubTakeOutput();
    return checksum;
}

inline int CMT_Load(const bwMapSpec_t &plan) { return CMT_LoadFile(BW_WriteFile(BW_BuildMap(plan))); }

// Shaders of the test worlds: their content bits are distinct, so an OR shows every brush.
enum { CMT_SOLID, CMT_WATER, CMT_CLIP, CMT_FOG, CMT_SHADERS };

inline std::vector<bwShader_t> CMT_Shaders(void) {
    return {{"textures/solid", 0, 0x1}, {"textures/water", 0x2, 0x20}, {"textures/clip", 0x80, 0x10000},
            {"textures/fog", 0, 0x40}};
}

inline bwBrush_t CMT_Box(float x0, float y0, float z0, float x1, float y1, float z1, int shader = CMT_SOLID,
                         int model = 0) {
    bwBrush_t b;
    b.mins = {x0, y0, z0};
    b.maxs = {x1, y1, z1};
    b.shader = shader;
    b.model = model;
    return b;
}

inline bwPlane_t CMT_Plane(float x, float y, float z, const bwVec3_t &through) {
    float len = sqrtf(x * x + y * y + z * z);
    bwPlane_t p;
    p.normal = {x / len, y / len, z / len};
    p.dist = p.normal[0] * through[0] + p.normal[1] * through[1] + p.normal[2] * through[2];
    return p;
}

// Random brushes in a 1024-unit cube with whole-unit bounds, a third of them cut by slanted planes
// through their centre region; two inline models of two brushes each, and a 3 x 3 patch.
inline bwMapSpec_t CMT_RandomWorld(unsigned seed, int brushes = 40) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return (int)(lo + rng() % (unsigned)(hi - lo + 1)); };
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    for (int i = 0; i < brushes; i++) {
        float x = (float)uniform(-512, 400), y = (float)uniform(-512, 400), z = (float)uniform(-512, 400);
        bwBrush_t b = CMT_Box(x, y, z, x + uniform(8, 160), y + uniform(8, 160), z + uniform(8, 160),
                              uniform(0, CMT_SHADERS - 1));
        if (i % 3 == 0) {
            int cuts = uniform(1, 3);
            for (int c = 0; c < cuts; c++) {
                bwVec3_t through;
                for (int k = 0; k < 3; k++) through[k] = b.mins[k] + (b.maxs[k] - b.mins[k]) * (0.3f + 0.4f * (rng() % 100) / 100.0f);
                b.cuts.push_back(CMT_Plane((float)uniform(-9, 9), (float)uniform(-9, 9), (float)uniform(1, 9) * (c & 1 ? -1 : 1), through));
            }
        }
        if (i % 5 == 1) b.sideShader = CMT_CLIP;
        plan.brushes.push_back(b);
    }
    for (int m = 1; m <= 2; m++) {
        plan.brushes.push_back(CMT_Box(0, 0, 0, 64, 64, 64, CMT_WATER, m));
        plan.brushes.push_back(CMT_Box(32, 32, 32, 96, 80, 100, CMT_CLIP, m));
    }
    bwSurface_t patch;
    patch.shader = CMT_SOLID;
    patch.width = patch.height = 3;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) patch.verts.push_back({(float)c * 32, (float)r * 32, (float)(r == 1 ? 16 : 0)});
    }
    plan.surfaces.push_back(patch);
    return plan;
}

// The brute-force answer: every brush of the model whose sides all hold the point on or behind them.
inline int CMT_Contents(const bwMapSpec_t &plan, const float p[3], int model) {
    int contents = 0;
    for (const bwBrush_t &b : plan.brushes) {
        if (b.model != model) continue;
        bool inside = true;
        for (int k = 0; k < 3; k++) inside = inside && p[k] >= b.mins[k] && p[k] <= b.maxs[k];
        for (const bwPlane_t &c : b.cuts) {
            inside = inside && p[0] * c.normal[0] + p[1] * c.normal[1] + p[2] * c.normal[2] <= c.dist;
        }
        if (inside) contents |= CMT_Shaders()[b.shader].contents;
    }
    return contents;
}

// A world laid out as game maps are: rooms on a grid over floors, joined by doorways with curved
// arches, floors of several slabs, walls split around the openings, baseboards, stairs, ramps,
// pillars with slanted faces, crates and wedges, ceiling fittings, pipes and round columns as
// patches; the tree is split along the brushes' own sides into small leafs, so that brushes
// reach into many leafs and slanted nodes are common. Rooms are ROOM units apart, STOREY high.
#define CMT_ROOM 512
#define CMT_STOREY 288
#define CMT_WALL 16

inline bwSurface_t CMT_Patch(int width, int height, const std::vector<bwVec3_t> &verts) {
    bwSurface_t s;
    s.shader = CMT_SOLID;
    s.width = width;
    s.height = height;
    s.verts = verts;
    return s;
}

inline bwMapSpec_t CMT_MapShapedWorld(unsigned seed, int roomsX, int roomsY, int floors) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return (float)(lo + (int)(rng() % (unsigned)(hi - lo + 1))); };
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    plan.leafBrushes = 2;
    plan.treeDepth = 48;
    std::vector<bwBrush_t> &out = plan.brushes;
    const float R = CMT_ROOM, H = CMT_STOREY, T = CMT_WALL;
    const float door = 96, doorHeight = 128;
    // the control points of a circle of radius 1, as quadratic patches take it
    const float ring[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int f = 0; f < floors; f++) {
        for (int rx = 0; rx < roomsX; rx++) {
            for (int ry = 0; ry < roomsY; ry++) {
                const float ox = rx * R, oy = ry * R, oz = f * H;
                // a floor of four slabs; the top storey gets a ceiling
                for (int q = 0; q < 4; q++) {
                    float x = ox + (q & 1) * R / 2, y = oy + (q >> 1) * R / 2;
                    int shader = q == 3 && rng() % 4 == 0 ? CMT_CLIP : CMT_SOLID;
                    out.push_back(CMT_Box(x, y, oz - T, x + R / 2, y + R / 2, oz, shader));
                }
                if (f == floors - 1) out.push_back(CMT_Box(ox, oy, oz + H - T, ox + R, oy + R, oz + H));
                // the west and south walls, with a doorway unless on the world's edge; the east and
                // north walls on the edge
                for (int axis = 0; axis < 2; axis++) {
                    for (int edge = 0; edge < 2; edge++) {
                        int index = axis ? ry : rx, count = axis ? roomsY : roomsX;
                        if (edge && index != count - 1) continue;
                        float at = (axis ? oy : ox) + edge * R;
                        float along = axis ? ox : oy;
                        auto wall = [&](float a0, float a1, float z0, float z1) {
                            if (axis) out.push_back(CMT_Box(a0, at - T / 2, z0, a1, at + T / 2, z1));
                            else out.push_back(CMT_Box(at - T / 2, a0, z0, at + T / 2, a1, z1));
                        };
                        if (edge || index == 0) {
                            wall(along, along + R, oz, oz + H - T);
                            continue;
                        }
                        float mid = along + R / 2;
                        wall(along, mid - door / 2, oz, oz + H - T);
                        wall(mid + door / 2, along + R, oz, oz + H - T);
                        wall(mid - door / 2, mid + door / 2, oz + doorHeight, oz + H - T);
                        // the arch under the lintel, across the wall's thickness
                        std::vector<bwVec3_t> v;
                        for (int row = 0; row < 3; row++) {
                            float across = at - T / 2 + row * T / 2;
                            const float cols[5][2] = {{-door / 2, doorHeight - 40},
                                                      {-door / 2, doorHeight},
                                                      {0, doorHeight},
                                                      {door / 2, doorHeight},
                                                      {door / 2, doorHeight - 40}};
                            for (auto &c : cols) {
                                if (axis) v.push_back({mid + c[0], across, oz + c[1]});
                                else v.push_back({across, mid + c[0], oz + c[1]});
                            }
                        }
                        plan.surfaces.push_back(CMT_Patch(5, 3, v));
                    }
                }
                // baseboards
                out.push_back(CMT_Box(ox + T / 2, oy + T / 2, oz, ox + R - T / 2, oy + T / 2 + 8, oz + 8));
                out.push_back(CMT_Box(ox + T / 2, oy + R - T / 2 - 8, oz, ox + R - T / 2, oy + R - T / 2, oz + 8));
                out.push_back(CMT_Box(ox + T / 2, oy + T / 2, oz, ox + T / 2 + 8, oy + R - T / 2, oz + 8));
                out.push_back(CMT_Box(ox + R - T / 2 - 8, oy + T / 2, oz, ox + R - T / 2, oy + R - T / 2, oz + 8));
                // a diagonal wall across a third of the rooms, with a doorway, and bevelled corners
                // in another third
                int layout = (int)(rng() % 3);
                if (layout == 0) {
                    const float cx = ox + R / 2;
                    auto diagonal = [&](float x0, float x1, float z0, float z1) {
                        bwBrush_t d = CMT_Box(x0, x0 - ox + oy - 12, z0, x1, x1 - ox + oy + 12, z1);
                        bwVec3_t on = {x0, x0 - ox + oy, z0};
                        bwPlane_t front = CMT_Plane(1, -1, 0, on), back = CMT_Plane(-1, 1, 0, on);
                        front.dist += T / 2;
                        back.dist += T / 2;
                        d.cuts = {front, back};
                        out.push_back(d);
                    };
                    diagonal(ox + T, cx - 40, oz, oz + H - T);
                    diagonal(cx + 40, ox + R - T, oz, oz + H - T);
                    diagonal(cx - 40, cx + 40, oz + doorHeight, oz + H - T);
                } else if (layout == 1) {
                    for (int c = 0; c < 4; c++) {
                        float sx = c & 1 ? -1.0f : 1.0f, sy = c & 2 ? -1.0f : 1.0f;
                        float x = c & 1 ? ox + R - T / 2 : ox + T / 2, y = c & 2 ? oy + R - T / 2 : oy + T / 2;
                        bwBrush_t corner = CMT_Box(std::min(x, x + sx * 96), std::min(y, y + sy * 96), oz,
                                                   std::max(x, x + sx * 96), std::max(y, y + sy * 96), oz + H - T);
                        corner.cuts.push_back(CMT_Plane(sx, sy, 0, {x + sx * 96, y, oz}));
                        out.push_back(corner);
                    }
                }
                int kind = (int)(rng() % 3);
                if (kind == 0) {  // stairs along the north wall
                    for (int s = 0; s < 8; s++) {
                        float x = ox + 48 + s * 24;
                        out.push_back(CMT_Box(x, oy + R - T / 2 - 96, oz, x + 24, oy + R - T / 2, oz + 16 * (s + 1)));
                    }
                } else if (kind == 1) {  // a ramp: a box cut by a slope
                    bwBrush_t ramp = CMT_Box(ox + 64, oy + R - 160, oz, ox + 256, oy + R - 64, oz + 96);
                    ramp.cuts.push_back(CMT_Plane(-1, 0, 2, {ox + 64, oy + R - 160, oz}));
                    out.push_back(ramp);
                } else {  // a round column
                    float cx = ox + R / 2 + uniform(-100, 100), cy = oy + R / 2 + uniform(-100, 100), r = 24;
                    std::vector<bwVec3_t> v;
                    for (int row = 0; row < 3; row++) {
                        for (auto &c : ring) v.push_back({cx + r * c[0], cy + r * c[1], oz + row * (H - T) / 2});
                    }
                    plan.surfaces.push_back(CMT_Patch(9, 3, v));
                }
                // two pillars with their edges cut off
                for (int p = 0; p < 2; p++) {
                    float x = ox + 96 + p * 256 + uniform(0, 32), y = oy + 96 + uniform(0, 64);
                    bwBrush_t pillar = CMT_Box(x, y, oz, x + 48, y + 48, oz + H - T);
                    const float corners[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
                    for (auto &c : corners) {
                        bwVec3_t through = {x + 24 + c[0] * 16, y + 24 + c[1] * 16, oz};
                        pillar.cuts.push_back(CMT_Plane(c[0], c[1], 0, through));
                    }
                    out.push_back(pillar);
                }
                // crates, one in three a wedge
                for (int c = 0; c < 3; c++) {
                    float size = uniform(32, 64);
                    float x = ox + uniform(40, (int)(R - 40 - size)), y = oy + uniform(40, (int)(R / 2));
                    bwBrush_t crate = CMT_Box(x, y, oz, x + size, y + size, oz + size, c == 2 ? CMT_WATER : CMT_SOLID);
                    if (c == 1) crate.cuts.push_back(CMT_Plane(uniform(-3, 3), 1, 1, {x, y + size / 2, oz + size / 2}));
                    out.push_back(crate);
                }
                // ceiling fittings, and a pipe in half the rooms
                for (int l = 0; l < 4; l++) {
                    float x = ox + 64 + l * 96, y = oy + R / 2 + uniform(-64, 64);
                    out.push_back(CMT_Box(x, y, oz + H - T - 12, x + 32, y + 16, oz + H - T));
                }
                if (rng() % 2) {
                    float px = ox + uniform(96, (int)R - 96), pz = oz + H - T - 24, r = 12;
                    std::vector<bwVec3_t> v;
                    for (int row = 0; row < 3; row++) {
                        float y = oy + T + row * (R - 2 * T) / 2;
                        for (auto &c : ring) v.push_back({px + r * c[0], y, pz + r * c[1]});
                    }
                    plan.surfaces.push_back(CMT_Patch(9, 3, v));
                }
            }
        }
    }
    return plan;
}
