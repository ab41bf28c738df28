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
