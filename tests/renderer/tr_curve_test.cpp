// Curved grids: subdivision until every chord lies within r_subdivisions of the quadratic curve
// (the test's own curve), straight lines removed, tall grids turned, smooth normals across a
// seam, growing by a line, the level of detail a distance keeps, and the stitching of a patch
// group's shared edge so that neither grid has a point the other lacks.
#include "tr_fixture.h"
#include "tr_world_fixture.h"

#include <math.h>

namespace {

class CurveTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Cvar_ForceReset("r_subdivisions");
        Cvar_ForceReset("r_lodCurveError");
        Start();
    }

    // control points row after row: x = 32 * column, y = 32 * row, z from the table
    static std::vector<drawVert_t> Control(int width, int height, const std::vector<float> &z) {
        std::vector<drawVert_t> v((size_t)width * height);
        for (int r = 0; r < height; r++) {
            for (int c = 0; c < width; c++) {
                drawVert_t &d = v[(size_t)r * width + c];
                memset(&d, 0, sizeof(d));
                VectorSet(d.xyz, 32.0f * c, 32.0f * r, z[(size_t)r * width + c]);
                d.st[0] = (float)c;
                memset(d.color, 200, 4);
            }
        }
        return v;
    }

    static srfGridMesh_t *Grid(int width, int height, const std::vector<float> &z) {
        std::vector<drawVert_t> v = Control(width, height, z);
        return R_SubdividePatchToGrid(width, height, v.data());
    }
};

}  // namespace

TEST_F(CurveTest, AFlatPatchBecomesOneQuad) {
    srfGridMesh_t *g = Grid(3, 3, std::vector<float>(9, 5));
    ASSERT_EQ(2, g->width);
    ASSERT_EQ(2, g->height);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(0, g->verts[i].normal[0], 1e-6);
        EXPECT_NEAR(1, fabs(g->verts[i].normal[2]), 1e-6);
        EXPECT_EQ(g->verts[0].normal[2], g->verts[i].normal[2]);
    }
    EXPECT_EQ(SF_GRID, g->surfaceType);
    EXPECT_FLOAT_EQ(32, g->localOrigin[0]);
    EXPECT_FLOAT_EQ(sqrtf(32 * 32 * 2), g->meshRadius);
    EXPECT_FLOAT_EQ(g->meshRadius, g->lodRadius);
    R_FreeSurfaceGridMesh(g);
}

// The middle row raised 20: along the rows' direction y = 64 t, z = 40 t (1 - t). A chord between
// parameters t1 and t2 lies farthest from the curve at the middle parameter. The grid comes out
// turned (the curved direction is the longer), its column errors the old row errors reversed.
static float CurveY(float t) { return 64 * t; }
static float CurveZ(float t) { return 40 * t * (1 - t); }

static float ChordDistance(float t1, float t2) {
    float ay = CurveY(t1), az = CurveZ(t1), by = CurveY(t2), bz = CurveZ(t2);
    float my = CurveY((t1 + t2) / 2), mz = CurveZ((t1 + t2) / 2);
    float dy = by - ay, dz = bz - az, len = sqrtf(dy * dy + dz * dz);
    return fabsf((my - ay) * dz - (mz - az) * dy) / len;
}

TEST_F(CurveTest, ARaisedRowIsSubdividedUntilEveryChordIsWithinTheLimit) {
    for (float limit : {4.0f, 1.0f}) {
        Cvar_Set("r_subdivisions", limit == 4 ? "4" : "1");
        srfGridMesh_t *g = Grid(3, 3, {0, 0, 0, 20, 20, 20, 0, 0, 0});
        ASSERT_EQ(2, g->height) << "the straight direction keeps its ends only";
        ASSERT_GT(g->width, 2);
        for (int r = 0; r < g->height; r++) {
            for (int c = 0; c < g->width; c++) {
                const drawVert_t *v = &g->verts[r * g->width + c];
                float t = v->xyz[1] / 64;
                EXPECT_NEAR(40 * t * (1 - t), v->xyz[2], 1e-3) << "on the curve at " << c;
                if (c) {
                    float t0 = g->verts[r * g->width + c - 1].xyz[1] / 64;
                    EXPECT_LE(ChordDistance(t0 < t ? t0 : t, t0 < t ? t : t0), limit + 1e-3);
                    // one direction along the row, the same in every row
                    EXPECT_NE(t0, t);
                    EXPECT_EQ(t - t0 > 0, g->verts[1].xyz[1] > g->verts[0].xyz[1]);
                }
            }
        }
        if (limit == 4) {
            // split once: the whole lies 10 off its chord, each half within 4
            ASSERT_EQ(5, g->width);
            const float errors[5] = {0, 1 / ChordDistance(0, 0.5f), 1 / ChordDistance(0, 1), 1 / ChordDistance(0.5f, 1), 0};
            for (int i = 0; i < 5; i++) EXPECT_NEAR(errors[i], g->widthLodError[i], 1e-4) << i;
            EXPECT_EQ(0, g->heightLodError[0]);
            EXPECT_EQ(0, g->heightLodError[1]);
        } else {
            EXPECT_EQ(9, g->width);
        }
        R_FreeSurfaceGridMesh(g);
    }
}

TEST_F(CurveTest, ACylinderIsSmoothAcrossItsSeam) {
    // four quarter arcs of radius 64 around the z axis, 9 columns from angle 0 back to 0, 3 rows
    std::vector<drawVert_t> v(27);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 9; c++) {
            float a = (float)(c * M_PI / 4), rad = c & 1 ? 64 / cosf((float)M_PI / 4) : 64;
            drawVert_t &d = v[r * 9 + c];
            memset(&d, 0, sizeof(d));
            VectorSet(d.xyz, rad * cosf(a), rad * sinf(a), 32.0f * r);
        }
    }
    v[8].xyz[1] = v[17].xyz[1] = v[26].xyz[1] = 0;  // the seam closes exactly
    srfGridMesh_t *g = R_SubdividePatchToGrid(9, 3, v.data());
    const drawVert_t *first = &g->verts[0], *last = &g->verts[g->width - 1];
    ASSERT_NEAR(first->xyz[0], last->xyz[0], 1e-3);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(first->normal[k], last->normal[k], 1e-4) << k;
    EXPECT_NEAR(1, fabs(first->normal[0]), 1e-3) << "radial at the seam";
    R_FreeSurfaceGridMesh(g);
}

TEST_F(CurveTest, GrowingByALineKeepsTheLodGroupAndStopsAtTheLimit) {
    srfGridMesh_t *g = Grid(3, 3, {0, 20, 0, 0, 20, 0, 0, 20, 0});
    ASSERT_EQ(5, g->width);
    g->lodRadius = 77;
    vec3_t p = {1, 2, 3};
    srfGridMesh_t *grown = R_GridInsertColumn(g, 1, 1, p, 0.25f);
    ASSERT_TRUE(grown);
    EXPECT_EQ(6, grown->width);
    EXPECT_EQ(77, grown->lodRadius);
    EXPECT_EQ(0.25f, grown->widthLodError[1]);
    EXPECT_EQ(3, grown->verts[grown->width + 1].xyz[2]);  // row 1, the new column
    EXPECT_FLOAT_EQ((grown->verts[0].xyz[0] + grown->verts[2].xyz[0]) / 2, grown->verts[1].xyz[0]);
    EXPECT_EQ(nullptr, R_GridInsertRow(grown, 0, 0, p, 0)) << "no row before the first";
    R_FreeSurfaceGridMesh(grown);

    // 65 columns, none straight and none split (no room): no 66th
    std::vector<float> z(65 * 3);
    for (int i = 0; i < 65 * 3; i++) z[i] = (i % 65) & 1 ? 10.0f : 0.0f;
    g = Grid(65, 3, z);
    ASSERT_EQ(65, g->width);
    EXPECT_EQ(nullptr, R_GridInsertColumn(g, 3, 0, p, 0));
    EXPECT_EQ(65, g->width);
    R_FreeSurfaceGridMesh(g);
}

// A 9 x 9 grid whose inner lines all have error 1: far away it draws its corners only, near
// every line.
TEST_F(CurveTest, TheLevelOfDetailDropsLinesByDistance) {
    std::vector<float> z(81);
    for (int r = 0; r < 9; r++)
        for (int c = 0; c < 9; c++) z[r * 9 + c] = (float)(((c & 1) + (r & 1)) * 6);
    srfGridMesh_t *g = Grid(9, 9, z);
    ASSERT_EQ(9, g->width);
    ASSERT_EQ(9, g->height);
    for (int i = 1; i < 8; i++) g->widthLodError[i] = g->heightLodError[i] = 1;
    for (float distance : {100000.0f, 0.0f}) {
        memset(&backEnd, 0, sizeof(backEnd));
        AxisClear(backEnd.orient.axis);
        AxisClear(backEnd.viewParms.viewer.axis);
        VectorSet(backEnd.viewParms.viewer.origin, -distance, 0, 0);
        RB_BeginSurface(tr.defaultShader, 0);
        RB_TessGrid((int *)g);
        int side = distance ? 2 : 9;
        EXPECT_EQ(side * side, tess.numVertexes) << distance;
        EXPECT_EQ((side - 1) * (side - 1) * 6, tess.numIndexes) << distance;
        tess.numVertexes = tess.numIndexes = 0;
    }
    R_FreeSurfaceGridMesh(g);
}

// Two grids of one group share the edge y = 64. The first is split more (its far row is more
// curved), so its edge has points the second lacks: the second grows until the edges match.
TEST_F(CurveTest, StitchingLeavesNoCrackOnASharedEdge) {
    for (bool sameGroup : {true, false}) {
        srfGridMesh_t *a = Grid(3, 3, {0, 20, 0, 0, 13, 0, 0, 6, 0});
        std::vector<drawVert_t> cb = Control(3, 3, {0, 6, 0, 0, 6, 0, 0, 6, 0});
        for (auto &v : cb) v.xyz[1] += 64;
        srfGridMesh_t *b = R_SubdividePatchToGrid(3, 3, cb.data());
        ASSERT_EQ(5, a->width);
        ASSERT_EQ(3, b->width);
        VectorSet(a->lodOrigin, 1, 2, 3);
        VectorSet(b->lodOrigin, 1, 2, 3);
        a->lodRadius = 50;
        b->lodRadius = sameGroup ? 50 : 51;

        renderWorld_t w = {};
        msurface_t surfs[2] = {};
        surfs[0].data = (int *)a;
        surfs[1].data = (int *)b;
        w.surfaces = surfs;
        w.numsurfaces = 2;
        Printed();
        int stitched = R_StitchGrids(&w);
        std::string out = Printed();
        b = (srfGridMesh_t *)surfs[1].data;
        a = (srfGridMesh_t *)surfs[0].data;
        if (!sameGroup) {
            EXPECT_EQ(0, stitched);
            EXPECT_EQ(3, b->width);
            EXPECT_EQ("stitched 0 LoD cracks\n", out);
        } else {
            EXPECT_GE(stitched, 1);
            EXPECT_EQ("stitched " + std::to_string(stitched) + " LoD cracks\n", out);
            // every point of each grid's y = 64 edge is a point of the other's
            auto edge = [](const srfGridMesh_t *g) {
                std::vector<const float *> pts;
                for (int i = 0; i < g->width * g->height; i++)
                    if (fabs(g->verts[i].xyz[1] - 64) < 0.01) pts.push_back(g->verts[i].xyz);
                return pts;
            };
            auto covered = [](const std::vector<const float *> &from, const std::vector<const float *> &in) {
                for (const float *p : from) {
                    bool found = false;
                    for (const float *q : in)
                        found = found || (fabs(p[0] - q[0]) <= 0.1 && fabs(p[1] - q[1]) <= 0.1 && fabs(p[2] - q[2]) <= 0.1);
                    if (!found) return false;
                }
                return true;
            };
            EXPECT_EQ(5u, edge(a).size());
            EXPECT_EQ(5u, edge(b).size());
            EXPECT_TRUE(covered(edge(a), edge(b)));
            EXPECT_TRUE(covered(edge(b), edge(a)));
            // the shared points are dropped at the same distance by both
            R_ShareLodErrors(&w);
            EXPECT_EQ(2, a->lodFixed);
            EXPECT_EQ(2, b->lodFixed);
            for (int i = 1; i < b->width - 1; i++) EXPECT_EQ(a->widthLodError[i], b->widthLodError[i]) << i;
        }
        R_FreeSurfaceGridMesh(a);
        R_FreeSurfaceGridMesh(b);
    }
}
