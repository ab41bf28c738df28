// Patch collision: the facets of a flat patch, boxes and points against a patch (the plane a box
// hit, cm_playerCurveClip, cm_noCurves, position tests), a closed cylinder that no ray gets
// through, and a patch whose subdivision would need more columns than the grid holds.
#include "tests/collision/cm_fixture.h"

#include <math.h>

namespace {

class CmPatchTest : public ::testing::Test {
protected:
    void SetUp() override { CMT_Boot(); }
    void TearDown() override {
        Cvar_Set("cm_playerCurveClip", "1");
        Cvar_Set("cm_noCurves", "0");
    }
};

bwSurface_t Patch(int width, int height, std::function<bwVec3_t(int column, int row)> point) {
    bwSurface_t s;
    s.shader = CMT_SOLID;
    s.width = width;
    s.height = height;
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < width; c++) s.verts.push_back(point(c, r));
    }
    return s;
}

bwMapSpec_t World(std::vector<bwSurface_t> surfaces) {
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    plan.brushes.push_back(CMT_Box(-300, -300, -300, -290, -290, -290));  // the tree needs something
    plan.surfaces = surfaces;
    return plan;
}

trace_t Trace(const float *start, const float *end, const float *mins, const float *maxs, int capsule = 0) {
    trace_t t;
    CM_BoxTrace(&t, start, end, mins, maxs, 0, -1, capsule);
    return t;
}

TEST_F(CmPatchTest, FlatPatchIsOneFacet) {
    // all points at z = 0: one cell, one facet, four borders and its back face; every bevel repeats one
    CMT_Load(World({Patch(3, 3, [](int c, int r) { return bwVec3_t{(float)c * 32, (float)r * 32, 0}; })}));
    ASSERT_TRUE(cm.surfaces[0]);
    const patchCollide_t *pc = cm.surfaces[0]->pc;
    ASSERT_EQ(1, pc->numFacets);
    const patchFacet_t *f = &pc->facets[0];
    EXPECT_EQ(5, f->numBorders);
    EXPECT_EQ(f->surfacePlane, f->borderPlanes[4]);
    EXPECT_TRUE(f->borderInward[4]);
    EXPECT_EQ(-1, pc->bounds[0][0]);
    EXPECT_EQ(65, pc->bounds[1][1]);

    // a box stops above it; the plane's distance carries the box's extent
    float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    float above[3] = {32, 32, 100}, below[3] = {32, 32, -100};
    float normalZ = pc->planes[f->surfacePlane].plane[2];  // the side the facet faces
    const float *from = normalZ > 0 ? above : below, *to = normalZ > 0 ? below : above;
    trace_t t = Trace(from, to, mins, maxs);
    EXPECT_NEAR(normalZ * (8 + 0.125f), t.endpos[2], 1e-3);
    EXPECT_EQ(normalZ, t.plane.normal[2]);
    EXPECT_NEAR(8, t.plane.dist, 1e-3);
    EXPECT_EQ(CONTENTS_SOLID, t.contents);
    // from behind it passes
    EXPECT_EQ(1.0f, Trace(to, from, mins, maxs).fraction);

    // points stop only with cm_playerCurveClip; position tests of boxes overlap, points never
    t = Trace(from, to, NULL, NULL);
    EXPECT_NEAR(normalZ * 0.125f, t.endpos[2], 1e-3);
    Cvar_Set("cm_playerCurveClip", "0");
    EXPECT_EQ(1.0f, Trace(from, to, NULL, NULL).fraction);
    EXPECT_LT(Trace(from, to, mins, maxs).fraction, 1.0f);
    float on[3] = {32, 32, 2};
    EXPECT_TRUE(Trace(on, on, mins, maxs).startsolid);
    EXPECT_FALSE(Trace(on, on, NULL, NULL).startsolid);
    Cvar_Set("cm_noCurves", "1");
    EXPECT_EQ(1.0f, Trace(from, to, mins, maxs).fraction);
    EXPECT_FALSE(Trace(on, on, mins, maxs).startsolid);

    // the facet hit last is drawn grown by a player's box: its faces and its back face
    static std::vector<std::pair<int, int>> polys;
    auto draw = [](int color, int numPoints, float *) { polys.push_back({color, numPoints}); };
    Cvar_Set("r_debugSurface", "1");
    CM_DrawDebugSurface(draw);
    EXPECT_EQ(6u, polys.size());
    for (auto &p : polys) EXPECT_TRUE(p.first == 4 && p.second >= 3) << p.first << " " << p.second;
    polys.clear();
    Cvar_Set("r_debugSurface", "0");
    CM_DrawDebugSurface(draw);
    EXPECT_TRUE(polys.empty());
    Cvar_Set("r_debugSurface", "1");
    CM_ClearMap();
    CM_DrawDebugSurface(draw);
    EXPECT_TRUE(polys.empty());
    Cvar_Set("r_debugSurface", "0");
}

// Four quarter circles of radius 64 around the z axis, from z 0 to 128; the first and last columns
// meet. Facets are one-sided: rays come from the side they face.
TEST_F(CmPatchTest, ClosedCylinderStopsEveryRay) {
    const float r = 64;
    const float ring[9][2] = {{r, 0}, {r, r}, {0, r}, {-r, r}, {-r, 0}, {-r, -r}, {0, -r}, {r, -r}, {r, 0}};
    for (int reversed = 0; reversed < 2; reversed++) {
        CMT_Load(World({Patch(9, 3, [&](int c, int row) {
            int k = reversed ? 8 - c : c;
            return bwVec3_t{ring[k][0], ring[k][1], (float)row * 64};
        })}));
        const patchCollide_t *pc = cm.surfaces[0]->pc;
        ASSERT_GE(pc->numFacets, 8);
        // which way the facets face: out when a point outside lies in front of the first one
        const facetPlane_t *p = &pc->planes[pc->facets[0].surfacePlane];
        float far[3] = {0, 0, 64};
        bool outward = DotProduct(far, p->plane) - p->plane[3] < 0;

        std::mt19937 rng(11 + reversed);
        int stopped = 0;
        for (int n = 0; n < 300; n++) {
            float a = (float)(rng() % 3600) / 3600 * 6.2831853f, b = (float)(rng() % 3600) / 3600 * 6.2831853f;
            float outside[3] = {2 * r * cosf(a), 2 * r * sinf(a), 12 + (float)(rng() % 104)};
            float inside[3] = {r / 4 * cosf(b), r / 4 * sinf(b), 12 + (float)(rng() % 104)};
            float mins[3] = {-4, -4, -4}, maxs[3] = {4, 4, 4};
            const float *from = outward ? outside : inside, *to = outward ? inside : outside;
            trace_t t = Trace(from, to, n % 2 ? mins : NULL, n % 2 ? maxs : NULL, n % 3 == 0);
            ASSERT_LT(t.fraction, 1.0f) << reversed << " " << n;
            float radius = sqrtf(t.endpos[0] * t.endpos[0] + t.endpos[1] * t.endpos[1]);
            ASSERT_TRUE(outward ? radius > r - 8 : radius < r + 8) << n << " " << radius;
            stopped++;
        }
        EXPECT_EQ(300, stopped);
    }
}

// Columns far off their chords would need more than the grid's 129 columns: subdivision stops at
// the grid's capacity and the patch still collides.
TEST_F(CmPatchTest, SubdivisionStopsAtTheGridsCapacity) {
    std::vector<std::array<float, 3>> points;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 129; c++) points.push_back({(float)c * 8, (float)r * 64, c & 1 ? 4000.0f : 0.0f});
    }
    Hunk_Clear();
    CM_ClearMap();
    patchCollide_t *pc = CM_GeneratePatchFacets(129, 3, (const vec3_t *)points.data());
    EXPECT_GT(pc->numFacets, 100);
    EXPECT_GT(pc->bounds[1][2], 1000);
    int zoneFree = Z_AvailableMemory();
    EXPECT_EQ("MAX_FACETS", Test_DropText([&] {
                  // 128 curved columns of 16 flat cells each: too many facets for one patch
                  std::vector<std::array<float, 3>> grid;
                  for (int r = 0; r < 33; r++) {
                      for (int c = 0; c < 33; c++) grid.push_back({(float)c * 8, (float)r * 8, c & 1 ? 4000.0f : 0});
                  }
                  CM_GeneratePatchFacets(33, 33, (const vec3_t *)grid.data());
              }));
    EXPECT_EQ(zoneFree, Z_AvailableMemory()) << "windings held when the load stopped were given back";
}

// Points of a 5 x 5 patch curved hard both ways: one such patch takes near the most planes and
// facets a patch may have.
bwSurface_t Dome(void) {
    return Patch(5, 5, [](int c, int r) {
        float z = (c & 1 || r & 1) ? 600.0f : 0;
        return bwVec3_t{(c - 2) * 256.0f, (r - 2) * 256.0f, c == 2 && r == 2 ? 900.0f : z};
    });
}

// Every surface record of the file names the first one's control points, as a small map may.
std::string SharedPoints(std::string file) {
    int32_t ofs = BW_Get32(file, 8 + 8 * LUMP_SURFACES), len = BW_Get32(file, 12 + 8 * LUMP_SURFACES);
    for (int32_t at = ofs + 104; at < ofs + len; at += 104) BW_Put32(&file, at + 12, BW_Get32(file, ofs + 12));
    return file;
}

// A control point outside the world's range is refused with the surface that holds it; such points
// made planes so coarse that each patch grew its grid to the capacity (seconds per load).
TEST_F(CmPatchTest, ControlPointsOutsideTheWorldAreRefused) {
    struct {
        int surface;
        float value;
        const char *message;  // NULL: loads
    } cases[] = {
        {0, 1e38f, "CMod_LoadPatches: surface 0 has a control point outside the world"},
        {2, -7e22f, "CMod_LoadPatches: surface 2 has a control point outside the world"},
        {1, NAN, "CMod_LoadPatches: surface 1 has a control point outside the world"},
        {3, -INFINITY, "CMod_LoadPatches: surface 3 has a control point outside the world"},
        {3, 65536, "CMod_LoadPatches: surface 3 has a control point outside the world"},
        {3, -65535, NULL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<bwSurface_t> surfaces;
        for (int k = 0; k < 4; k++) {
            surfaces.push_back(Patch(3, 3, [&](int col, int row) {
                // the surface of the case reaches the value along a straight row: flat, no curve
                float x = k == c.surface ? (float)col * c.value / 2 : (float)col * 32;
                return bwVec3_t{x, (float)row * 32, 0};
            }));
        }
        std::string text = Test_DropText([&] { CMT_Load(World(surfaces)); });
        EXPECT_EQ(c.message ? c.message : "", text);
    }
    // the small map of forty records naming one far patch
    std::vector<bwSurface_t> far(40, Patch(3, 3, [](int col, int row) {
        float v[3] = {1e38f, 7e22f, 5e30f};
        return bwVec3_t{v[col], v[row], v[(col + row) % 3]};
    }));
    std::string file = SharedPoints(BW_WriteFile(BW_BuildMap(World(far))));
    EXPECT_EQ("CMod_LoadPatches: surface 0 has a control point outside the world",
              Test_DropText([&] { CMT_LoadFile(file); }));
}

// The patches of one map share one budget of work, so that a map naming a costly patch in every
// surface record is refused within a bounded time; the next map starts a budget of its own.
TEST_F(CmPatchTest, AMapsPatchesShareOneWorkBudget) {
    Hunk_Clear();
    CM_ClearMap();
    bwSurface_t dome = Dome();
    CM_GeneratePatchFacets(5, 5, (const vec3_t *)dome.verts.data());
    int64_t one = CM_PatchWork();
    ASSERT_GT(one, 0);
    int records = (int)(MAX_PATCH_WORK / one) + 1;
    std::string file = SharedPoints(BW_WriteFile(BW_BuildMap(World(std::vector<bwSurface_t>(records, dome)))));
    EXPECT_EQ("CM_GeneratePatchFacets: the map's patches need more than 268435456 plane tests (MAX_PATCH_WORK)",
              Test_DropText([&] { CMT_LoadFile(file); }));
    EXPECT_EQ(NULL, cm.surfaces);

    file = SharedPoints(BW_WriteFile(BW_BuildMap(World(std::vector<bwSurface_t>(records / 4, dome)))));
    CMT_LoadFile(file);
    ASSERT_EQ(records / 4, cm.numSurfaces);
    EXPECT_EQ(cm.surfaces[0]->pc->numFacets, cm.surfaces[records / 4 - 1]->pc->numFacets);
}

// Maps as they are made: as many patches as fifty maps hold together (arches, pillars, rolling
// ground, and a large dome in every thirty-two) load well inside the budget.
TEST_F(CmPatchTest, RealSizedMapsLoadWithinTheBudget) {
    std::vector<bwSurface_t> surfaces;
    for (int n = 0; n < 3346; n++) {
        float x = (float)(n % 60) * 600, y = (float)(n / 60) * 600, size = 64.0f + (float)(n % 7) * 48;
        switch (n % 32 == 31 ? 3 : n % 3) {
        case 0:  // an arch: half a circle in two quarter segments
            surfaces.push_back(Patch(5, 3, [&](int c, int r) {
                static const float u[5][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
                return bwVec3_t{x + u[c][0] * size, y + (float)r * 64, u[c][1] * size};
            }));
            break;
        case 1:  // a pillar: a closed circle in four quarter segments
            surfaces.push_back(Patch(9, 3, [&](int c, int r) {
                static const float u[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
                return bwVec3_t{x + u[c][0] * size / 2, y + u[c][1] * size / 2, (float)r * 128};
            }));
            break;
        case 2:  // rolling ground
            surfaces.push_back(Patch(9, 9, [&](int c, int r) {
                return bwVec3_t{x + (float)c * 64, y + (float)r * 64, 24 * sinf((float)(c + n) * 0.7f) * cosf((float)r * 0.5f)};
            }));
            break;
        default:  // a low dome
            surfaces.push_back(Patch(5, 5, [&](int c, int r) {
                float z = (c & 1 || r & 1) ? size : 0;
                return bwVec3_t{x + (float)(c - 2) * 128, y + (float)(r - 2) * 128, c == 2 && r == 2 ? size * 1.5f : z};
            }));
        }
    }
    EXPECT_EQ("", Test_DropText([&] { CMT_Load(World(surfaces)); }));
    ASSERT_EQ(3346, cm.numSurfaces);
    for (int i = 0; i < cm.numSurfaces; i++) ASSERT_GT(cm.surfaces[i]->pc->numFacets, 0) << i;
    EXPECT_LT(CM_PatchWork(), MAX_PATCH_WORK / 2);
}

}  // namespace
