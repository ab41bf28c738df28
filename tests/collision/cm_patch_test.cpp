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

}  // namespace
