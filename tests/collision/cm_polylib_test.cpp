// Convex windings: the base square of a plane, chopping and clipping (exact splits on axial planes,
// points on the plane, everything behind), areas of the two halves, measures, checks and errors.
#include "collision/cm_polylib.h"
#include "tests/collision/cm_fixture.h"

#include <math.h>

namespace {

class CmPolylibTest : public ::testing::Test {
protected:
    void SetUp() override { CMT_Boot(); }
};

winding_t *Square(float size) {
    vec3_t up = {0, 0, 1};
    winding_t *w = BaseWindingForPlane(up, 0);
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 2; k++) w->p[i][k] = w->p[i][k] > 0 ? size : -size;
    }
    return w;
}

TEST_F(CmPolylibTest, BaseWindingAndChops) {
    vec3_t up = {0, 0, 1};
    winding_t *w = BaseWindingForPlane(up, 0);
    float corners[4][3] = {{65535, 65535, 0}, {65535, -65535, 0}, {-65535, -65535, 0}, {-65535, 65535, 0}};
    ASSERT_EQ(4, w->numpoints);
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 3; k++) EXPECT_EQ(corners[i][k], w->p[i][k]) << i;
    }
    FreeWinding(w);

    // a plane through two corners leaves a triangle
    w = Square(64);
    vec3_t diagonal = {(float)-sqrt(0.5), (float)-sqrt(0.5), 0};
    ChopWindingInPlace(&w, diagonal, 0, 0.1f);
    ASSERT_TRUE(w);
    EXPECT_EQ(3, w->numpoints);
    EXPECT_NEAR(64 * 64 * 2, WindingArea(w), 1e-2);

    // an axial plane splits exactly at its distance; a point within epsilon is kept, not split
    vec3_t x = {1, 0, 0};
    winding_t *front, *back;
    ClipWinding(w, x, 10.0f / 3, 0.1f, &front, &back);
    ASSERT_TRUE(front && back);
    int onPlane = 0;
    for (int i = 0; i < front->numpoints; i++) onPlane += front->p[i][0] == 10.0f / 3;
    EXPECT_EQ(2, onPlane);
    EXPECT_NEAR(WindingArea(w), WindingArea(front) + WindingArea(back), 1e-2);
    FreeWinding(front);
    FreeWinding(back);
    vec3_t mins, maxs;
    WindingBounds(w, mins, maxs);
    ChopWindingInPlace(&w, x, maxs[0] - 0.05f, 0.1f);  // the corner lies on the plane: nothing in front
    EXPECT_FALSE(w);

    w = Square(64);
    ClipWinding(w, x, -63.95f, 0.1f, &front, &back);  // two corners on the plane, none behind
    ASSERT_TRUE(front);
    EXPECT_FALSE(back);
    EXPECT_EQ(4, front->numpoints);
    FreeWinding(front);
    vec3_t down = {0, 0, -1};
    EXPECT_EQ(SIDE_ON, WindingOnPlaneSide(w, down, 0));
    EXPECT_EQ(SIDE_CROSS, WindingOnPlaneSide(w, x, 0));
    EXPECT_EQ(SIDE_BACK, WindingOnPlaneSide(w, x, 100));
    vec3_t n, c;
    float dist;
    WindingPlane(w, n, &dist);
    EXPECT_EQ(1.0f, n[2]);  // the base winding's order faces along its plane
    WindingCenter(w, c);
    EXPECT_EQ(0.0f, c[0]);
    CheckWinding(w);
    winding_t *r = ReverseWinding(w);
    EXPECT_EQ(w->p[0][0], r->p[3][0]);
    FreeWinding(r);

    // hull: the square and a point beyond one side make a pentagon
    winding_t *hull = NULL;
    AddWindingToConvexHull(w, &hull, up);
    winding_t *tip = AllocWinding(1);
    tip->numpoints = 1;
    VectorSet(tip->p[0], 128, 0, 0);
    AddWindingToConvexHull(tip, &hull, up);
    EXPECT_EQ(5, hull->numpoints);
    EXPECT_NEAR(128 * 128 + 64 * 128 / 2, WindingArea(hull), 1e-1);
    FreeWinding(tip);
    FreeWinding(hull);

    // a point in the middle of an edge goes
    winding_t *five = AllocWinding(5);
    five->numpoints = 5;
    memcpy(five->p, w->p, sizeof(vec3_t) * 4);
    VectorAdd(w->p[0], w->p[1], five->p[4]);
    VectorScale(five->p[4], 0.5f, five->p[4]);
    float mid[3];
    VectorCopy(five->p[4], mid);
    for (int i = 4; i > 1; i--) VectorCopy(five->p[i - 1], five->p[i]);
    VectorCopy(mid, five->p[1]);
    RemoveColinearPoints(five);
    EXPECT_EQ(4, five->numpoints);
    FreeWinding(five);
    FreeWinding(w);

    winding_t *bad = Square(64);
    bad->p[1][2] = 5;
    EXPECT_EQ("CheckWinding: point off plane", Test_DropText([&] { CheckWinding(bad); }));
    bad->numpoints = 2;
    EXPECT_EQ("CheckWinding: 2 points", Test_DropText([&] { CheckWinding(bad); }));
    FreeWinding(bad);
    vec3_t nan = {NAN, NAN, NAN};
    EXPECT_EQ("BaseWindingForPlane: no axis found", Test_DropText([&] { BaseWindingForPlane(nan, 0); }));
}

TEST_F(CmPolylibTest, FreeingTwiceIsFatal) {
    winding_t mark;
    mark.numpoints = (int)0xdeaddead;
    EXPECT_EQ("FreeWinding: freed a freed winding", Test_FatalText([&] { FreeWinding(&mark); }));
}

// Random squares cut by random planes: the halves add up to the whole.
TEST_F(CmPolylibTest, ClippedHalvesAddUp) {
    std::mt19937 rng(3);
    for (int n = 0; n < 200; n++) {
        winding_t *w = Square(64 + (float)(rng() % 500));
        vec3_t normal = {(float)(rng() % 200) - 100, (float)(rng() % 200) - 100, (float)(rng() % 40) - 20};
        VectorNormalize(normal);
        float dist = (float)(rng() % 100) - 50;
        winding_t *front, *back;
        ClipWinding(w, normal, dist, 0.1f, &front, &back);
        float sum = (front ? WindingArea(front) : 0) + (back ? WindingArea(back) : 0);
        ASSERT_NEAR(WindingArea(w), sum, WindingArea(w) * 1e-5);
        if (front) FreeWinding(front);
        if (back) FreeWinding(back);
        FreeWinding(w);
    }
}

}  // namespace
