// Light grid sampling: the eight samples around a point weighted by nearness, samples inside
// walls left out and the rest made whole, and points on or past the grid's far side reading its
// last samples only.
#include "tr_fixture.h"

namespace {

class LightGridTest : public RendererTest {
protected:
    lightGrid_t grid;
    byte *data;

    // bx x by x bz samples 64 units apart from (0, 0, 0), all black, with 8 bright bytes past
    // the last that no sample may read
    void MakeGrid(int bx, int by, int bz) {
        Start();  // the sine table
        int size = 8 * bx * by * bz;
        data = (byte *)Hunk_Alloc(size + 8, h_low);
        memset(data, 0, size);
        memset(data + size, 200, 8);
        grid = {};
        VectorSet(grid.scale, 1 / 64.0f, 1 / 64.0f, 1 / 64.0f);
        grid.bounds[0] = bx, grid.bounds[1] = by, grid.bounds[2] = bz;
        grid.data = data;
    }

    void SetSample(int x, int y, int z, byte ambient, byte directed, byte lat, byte lng) {
        byte *s = data + 8 * (x + y * grid.bounds[0] + z * grid.bounds[0] * grid.bounds[1]);
        s[0] = s[1] = s[2] = ambient;
        s[3] = s[4] = s[5] = directed;
        s[6] = lat, s[7] = lng;
    }

    struct Light {
        vec3_t ambient, directed, dir;
    };
    Light Sample(float x, float y, float z) {
        Light l;
        vec3_t p = {x, y, z};
        R_SampleLightGrid(&grid, p, l.ambient, l.directed, l.dir);
        return l;
    }
};

}  // namespace

TEST_F(LightGridTest, CornersAreWeightedByNearness) {
    MakeGrid(2, 2, 2);
    SetSample(0, 0, 0, 100, 40, 0, 0);
    SetSample(1, 0, 0, 200, 80, 0, 0);
    SetSample(0, 1, 0, 20, 0, 0, 0);
    SetSample(1, 1, 0, 20, 0, 0, 0);
    SetSample(0, 0, 1, 20, 0, 0, 0);
    SetSample(1, 0, 1, 20, 0, 0, 0);
    SetSample(0, 1, 1, 20, 0, 0, 0);
    SetSample(1, 1, 1, 20, 0, 0, 0);
    // a quarter along x on the first row: only the two samples of that row count
    Light l = Sample(16, 0, 0);
    EXPECT_NEAR((0.75 * 100 + 0.25 * 200) * 0.6, l.ambient[0], 1e-3);
    EXPECT_NEAR(0.75 * 40 + 0.25 * 80, l.directed[1], 1e-3);
    // the centre: an eighth of each
    l = Sample(32, 32, 32);
    EXPECT_NEAR((100 + 200 + 6 * 20) / 8.0 * 0.6, l.ambient[2], 1e-3);
    EXPECT_NEAR((40 + 80) / 8.0, l.directed[0], 1e-3);
}

TEST_F(LightGridTest, SamplesInsideWallsAreLeftOutAndTheRestMadeWhole) {
    MakeGrid(2, 2, 2);
    SetSample(1, 0, 0, 120, 60, 0, 0);  // every other sample black
    Light l = Sample(16, 0, 0);
    EXPECT_NEAR(120 * 0.6, l.ambient[0], 1e-3);
    EXPECT_NEAR(60, l.directed[2], 1e-3);
    // all black: nothing, and no division by the zero total
    SetSample(1, 0, 0, 0, 0, 0, 0);
    l = Sample(16, 16, 16);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(0, l.ambient[i]);
        EXPECT_EQ(0, l.directed[i]);
        EXPECT_EQ(0, l.dir[i]);
    }
}

TEST_F(LightGridTest, PointsOutsideTheGridReadOnlyItsEdgeSamples) {
    MakeGrid(2, 1, 1);
    SetSample(0, 0, 0, 10, 0, 0, 0);
    SetSample(1, 0, 0, 50, 0, 0, 0);
    // past the far side on every axis: the last sample, never the bright bytes after the grid;
    // before the near side the fraction still weighs the first two (-300 / 64 is 0.3125 past -5)
    struct {
        float x, y, z, want;
    } cases[] = {{64, 0, 0, 50}, {100, 0, 0, 50}, {1000, 500, 900, 50}, {-300, -5, -9, 0.6875f * 10 + 0.3125f * 50}, {96, 40, 70, 50}};
    for (auto &c : cases) {
        Light l = Sample(c.x, c.y, c.z);
        EXPECT_NEAR(c.want * 0.6, l.ambient[0], 1e-3) << c.x << " " << c.y << " " << c.z;
    }
}

TEST_F(LightGridTest, DirectionFromTheTwoAngles) {
    MakeGrid(1, 1, 1);
    struct {
        byte lat, lng;
        vec3_t want;
    } cases[] = {{0, 0, {0, 0, 1}}, {64, 0, {1, 0, 0}}, {64, 64, {0, 1, 0}}, {128, 0, {0, 0, -1}}, {64, 128, {-1, 0, 0}}};
    for (auto &c : cases) {
        SetSample(0, 0, 0, 10, 10, c.lat, c.lng);
        Light l = Sample(0, 0, 0);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(c.want[i], l.dir[i], 0.01) << (int)c.lat << " " << (int)c.lng;
    }
}

TEST_F(LightGridTest, EntitiesGetAMinimumAndDynamicLightsCloseByCountAsSixteenAway) {
    MakeGrid(2, 2, 2);  // all black
    trRefdef_t refdef = {};
    trRefEntity_t ent = {};
    AxisClear(ent.e.axis);
    VectorSet(ent.e.origin, 32, 32, 32);
    tr.lightGrid = &grid;
    R_LightEntity(&refdef, &ent);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(32 * tr.identityLight, ent.ambientLight[i]);
    EXPECT_EQ(255, ent.ambientLightBytes[3]);
    tr.lightGrid = NULL;

    // without a grid: a plain light, the ambient part at most the identity light's byte
    dlight_t lights[2] = {};
    VectorSet(lights[0].origin, 36, 32, 32);  // 4 units away
    VectorSet(lights[0].color, 1, 0, 0);
    lights[0].radius = 10;
    refdef.dlights = lights;
    refdef.numDlights = 1;
    memset(&ent, 0, sizeof(ent));
    AxisClear(ent.e.axis);
    VectorSet(ent.e.origin, 32, 32, 32);
    R_LightEntity(&refdef, &ent);
    float plain = 150 * tr.identityLight;
    float ambient = plain + 32 * tr.identityLight;
    EXPECT_FLOAT_EQ(ambient > tr.identityLightByte ? tr.identityLightByte : ambient, ent.ambientLight[0]);
    EXPECT_FLOAT_EQ(plain + 16 * 100 / 256.0f, ent.directedLight[0]);
    EXPECT_FLOAT_EQ(plain, ent.directedLight[1]);
    trRefEntity_t far = {};
    AxisClear(far.e.axis);
    VectorSet(far.e.origin, 20, 32, 32);  // 16 units away
    R_LightEntity(&refdef, &far);
    EXPECT_FLOAT_EQ(ent.directedLight[0], far.directedLight[0]);
    // once a frame
    lights[0].radius = 1000;
    R_LightEntity(&refdef, &far);
    EXPECT_FLOAT_EQ(ent.directedLight[0], far.directedLight[0]);
}

TEST_F(LightGridTest, LightForAPointNeedsAWorld) {
    Start();
    vec3_t point = {0, 0, 0}, ambient = {5, 5, 5}, directed = {6, 6, 6}, dir = {7, 7, 7};
    EXPECT_EQ(0, re->LightForPoint(point, ambient, directed, dir));
    EXPECT_EQ(5, ambient[0]);
    EXPECT_EQ(7, dir[2]);
}
