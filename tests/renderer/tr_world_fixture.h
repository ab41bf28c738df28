// Worlds for the renderer's tests, written by the map writer: box rooms whose six inner sides are
// planar faces (wound clockwise as seen from inside, the side their normal points to), with
// texture coordinates over each side and one flat lightmap; patches of given control points; a
// generated world of many faces for the benchmark. Used by the host tests, the tests on the real
// platform, the fuzz target's seeds and the benchmark.
#pragma once

#include "tools/bspwrite/bsp_write.h"

#include <string>
#include <vector>

// A quad of one shader on the plane through centre with the normal n; u and v span it (u x v = n).
inline bwSurface_t RW_Quad(const bwVec3_t &centre, const bwVec3_t &u, const bwVec3_t &v, const bwVec3_t &n, int shader,
                           int lightmap = 0) {
    bwSurface_t s;
    s.type = 1;
    s.shader = shader;
    s.lightmap = lightmap;
    s.normal = n;
    static const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 4; i++) {
        bwVec3_t p;
        for (int k = 0; k < 3; k++) p[k] = centre[k] + corners[i][0] * u[k] + corners[i][1] * v[k];
        s.verts.push_back(p);
        // the texture once over the side, the lightmap's middle texel everywhere
        s.st.push_back({(corners[i][0] + 1) / 2, (1 - corners[i][1]) / 2, 0.5f, 0.5f});
        s.normals.push_back(n);
    }
    s.indexes = {0, 1, 2, 0, 2, 3};
    return s;
}

inline bwBrush_t RW_Box(float x0, float y0, float z0, float x1, float y1, float z1, int shader = 0) {
    bwBrush_t b;
    b.mins = {x0, y0, z0};
    b.maxs = {x1, y1, z1};
    b.shader = shader;
    return b;
}

// The six inner sides of the box from mins to maxs as faces, of the shaders first .. first + 5
// (with step 1) or all of first (step 0): floor, ceiling, -x, +x, -y, +y.
inline void RW_AddBoxFaces(bwMapSpec_t *plan, const bwVec3_t &mins, const bwVec3_t &maxs, int first, int step,
                           int lightmap = 0) {
    float cx = (mins[0] + maxs[0]) / 2, cy = (mins[1] + maxs[1]) / 2, cz = (mins[2] + maxs[2]) / 2;
    float hx = (maxs[0] - mins[0]) / 2, hy = (maxs[1] - mins[1]) / 2, hz = (maxs[2] - mins[2]) / 2;
    plan->surfaces.push_back(RW_Quad({cx, cy, mins[2]}, {hx, 0, 0}, {0, hy, 0}, {0, 0, 1}, first, lightmap));
    plan->surfaces.push_back(RW_Quad({cx, cy, maxs[2]}, {0, hy, 0}, {hx, 0, 0}, {0, 0, -1}, first + step, lightmap));
    plan->surfaces.push_back(RW_Quad({mins[0], cy, cz}, {0, hy, 0}, {0, 0, hz}, {1, 0, 0}, first + 2 * step, lightmap));
    plan->surfaces.push_back(RW_Quad({maxs[0], cy, cz}, {0, -hy, 0}, {0, 0, hz}, {-1, 0, 0}, first + 3 * step, lightmap));
    plan->surfaces.push_back(RW_Quad({cx, mins[1], cz}, {-hx, 0, 0}, {0, 0, hz}, {0, 1, 0}, first + 4 * step, lightmap));
    plan->surfaces.push_back(RW_Quad({cx, maxs[1], cz}, {hx, 0, 0}, {0, 0, hz}, {0, -1, 0}, first + 5 * step, lightmap));
}

// The room's inside: x and y from -half to half, z from 0 to height, centred on x = cx. Its six
// sides take the shaders first .. first + 5: floor, ceiling, -x, +x, -y, +y.
inline void RW_AddRoom(bwMapSpec_t *plan, float cx, float half, float height, int first, int lightmap = 0) {
    const float w = 16, h = half, z = height;
    plan->brushes.push_back(RW_Box(cx - h - w, -h - w, -w, cx + h + w, h + w, 0, first));
    plan->brushes.push_back(RW_Box(cx - h - w, -h - w, z, cx + h + w, h + w, z + w, first + 1));
    plan->brushes.push_back(RW_Box(cx - h - w, -h - w, 0, cx - h, h + w, z, first + 2));
    plan->brushes.push_back(RW_Box(cx + h, -h - w, 0, cx + h + w, h + w, z, first + 3));
    plan->brushes.push_back(RW_Box(cx - h, -h - w, 0, cx + h, -h, z, first + 4));
    plan->brushes.push_back(RW_Box(cx - h, h, 0, cx + h, h + w, z, first + 5));
    RW_AddBoxFaces(plan, {cx - h, -h, 0}, {cx + h, h, z}, first, 1, lightmap);
}

// A lightmap lump of count images, each texel of one colour.
inline std::string RW_Lightmaps(int count, uint8_t r, uint8_t g, uint8_t b) {
    std::string lump;
    for (int i = 0; i < count * 128 * 128; i++) lump += std::string{(char)r, (char)g, (char)b};
    return lump;
}

// One box room of six shaders textures/room/0 .. 5 and a flat lightmap of the colour.
inline bwMapSpec_t RW_BoxRoomPlan(float half = 128, float height = 128, uint8_t light = 128) {
    bwMapSpec_t plan;
    for (int i = 0; i < 6; i++) plan.shaders.push_back({"textures/room/" + std::to_string(i), 0, 1});
    RW_AddRoom(&plan, 0, half, height, 0);
    plan.lightmaps = RW_Lightmaps(1, light, light, light);
    plan.diagonalNode = false;
    return plan;
}

inline std::string RW_MapFile(const bwMapSpec_t &plan) { return BW_WriteFile(BW_BuildMap(plan)); }

// A patch of width x height control points at the given heights over a square of side size, x
// along the rows.
inline bwSurface_t RW_Patch(int width, int height, float x0, float y0, float size, const std::vector<float> &z,
                            int shader = 0) {
    bwSurface_t s;
    s.type = 2;
    s.shader = shader;
    s.width = width;
    s.height = height;
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < width; c++) {
            float zz = z.empty() ? 0 : z[(size_t)(r * width + c) % z.size()];
            s.verts.push_back({x0 + size * c / (width - 1), y0 + size * r / (height - 1), zz});
            s.st.push_back({(float)c / (width - 1), (float)r / (height - 1), 0.5f, 0.5f});
        }
    }
    return s;
}
