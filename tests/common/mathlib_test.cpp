// Vector and angle math: the edge cases of each helper, plane and box tests against a brute-force
// corner check, and exact bit patterns where game modules depend on identical results.
#include "common/common.h"

#include <gtest/gtest.h>
#include <math.h>

// Tests the shared math helpers by two yardsticks: ExpectVec compares a vector within a tolerance,
// which a caller may set to 0, and Bits exposes a float's pattern where a difference in the last
// bit must fail. Each test builds its own vectors and shares nothing with the others.
// BruteForceSide is a slow reference that the sign sweep holds BoxOnPlaneSide against.
static uint32_t Bits(float f) {
    uint32_t b;
    // Copying the bytes keeps to the aliasing rules, which reading the float through an integer
    // pointer would break.
    memcpy(&b, &f, sizeof(b));
    return b;
}

// EXPECT_NEAR passes when the difference is at most eps, so an eps of 0 demands equal values,
// though 0.0 and -0.0 still match.
static void ExpectVec(float x, float y, float z, const vec3_t v, float eps = 1e-6f) {
    EXPECT_NEAR(x, v[0], eps);
    EXPECT_NEAR(y, v[1], eps);
    EXPECT_NEAR(z, v[2], eps);
}

TEST(MathTest, Normalize) {
    vec3_t v = {3, 4, 0};
    EXPECT_EQ(5.0f, VectorNormalize(v));
    ExpectVec(0.6f, 0.8f, 0, v);

    // A zero vector has no direction; dividing by its length would give NaN, so the result must be
    // length 0 and a zero vector.
    vec3_t zero = {0, 0, 0};
    EXPECT_EQ(0.0f, VectorNormalize(zero));
    ExpectVec(0, 0, 0, zero, 0);

    // The sevens show that VectorNormalize2 writes its output for a zero input instead of leaving
    // it as it was.
    vec3_t out = {7, 7, 7};
    EXPECT_EQ(0.0f, VectorNormalize2(zero, out));
    ExpectVec(0, 0, 0, out, 0);

    // The reciprocal is taken once and multiplied in: these exact bits.
    vec3_t w = {1, 2, 3};
    EXPECT_EQ(0x406f7751u, Bits(VectorNormalize2(w, out)));
    EXPECT_EQ(0x3e88d677u, Bits(out[0]));
    EXPECT_EQ(0x3f08d677u, Bits(out[1]));
    EXPECT_EQ(0x3f4d41b2u, Bits(out[2]));
    // The in-place form must agree with the two-vector form to the last bit.
    VectorNormalize(w);
    EXPECT_EQ(0, memcmp(w, out, sizeof(w)));
}

// Small whole numbers keep the results exact: 1 + 4 + 4 = 9 with root 3, and b - a = (3, 4, 0)
// gives 25 and 5.
TEST(MathTest, LengthsAndProducts) {
    vec3_t a = {1, 2, 2}, b = {4, 6, 2};
    EXPECT_EQ(3.0f, VectorLength(a));
    EXPECT_EQ(9.0f, VectorLengthSquared(a));
    EXPECT_EQ(5.0f, Distance(a, b));
    EXPECT_EQ(25.0f, DistanceSquared(a, b));

    vec3_t x = {1, 0, 0}, y = {0, 1, 0}, c;
    CrossProduct(x, y, c);
    ExpectVec(0, 0, 1, c, 0);
    CrossProduct(y, x, c);
    ExpectVec(0, 0, -1, c, 0);
}

TEST(MathTest, PerpendicularVector) {
    vec3_t dst;
    vec3_t z = {0, 0, 1};
    PerpendicularVector(dst, z);  // x and y tie: the lower axis
    ExpectVec(1, 0, 0, dst);
    vec3_t x = {1, 0, 0};
    PerpendicularVector(dst, x);
    ExpectVec(0, 1, 0, dst);

    // The y component is the smallest, and being 0 it makes the y axis perpendicular already.
    vec3_t d = {0.6f, 0.0f, 0.8f};
    PerpendicularVector(dst, d);
    ExpectVec(0, 1, 0, dst);

    // No component is zero here, so no axis is the answer as it stands; only the right angle and
    // unit length are checked.
    vec3_t e = {2, -1, 3};
    VectorNormalize(e);
    PerpendicularVector(dst, e);
    EXPECT_NEAR(0, DotProduct(dst, e), 1e-6f);
    EXPECT_NEAR(1, VectorLength(dst), 1e-6f);
}

// Only lengths and right angles are checked, so this test does not fix which way right and up
// point.
TEST(MathTest, MakeNormalVectorsIsOrthonormal) {
    vec3_t forward = {1, 2, -2}, right, up;
    VectorNormalize(forward);
    MakeNormalVectors(forward, right, up);
    EXPECT_NEAR(1, VectorLength(right), 1e-6f);
    EXPECT_NEAR(1, VectorLength(up), 1e-6f);
    EXPECT_NEAR(0, DotProduct(right, forward), 1e-6f);
    EXPECT_NEAR(0, DotProduct(up, forward), 1e-6f);
    EXPECT_NEAR(0, DotProduct(up, right), 1e-6f);
}

TEST(MathTest, RotatePointAroundVector) {
    vec3_t z = {0, 0, 1}, point = {1, 0, 0}, dst;
    RotatePointAroundVector(dst, z, point, 90);  // counter-clockwise seen from +z
    ExpectVec(0, 1, 0, dst);
    RotatePointAroundVector(dst, z, point, -90);
    ExpectVec(0, -1, 0, dst);

    // A half turn around x negates y and z. The tolerance is wider because rounding errors grow
    // with the component of 5.
    vec3_t x = {1, 0, 0}, p2 = {0, 1, 5};
    RotatePointAroundVector(dst, x, p2, 180);
    ExpectVec(0, -1, -5, dst, 1e-5f);
    RotatePointAroundVector(dst, x, x, 37);  // a point on the axis stays
    ExpectVec(1, 0, 0, dst);
}

TEST(MathTest, MatricesAreRowMajor) {
    const float a[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // With b on the right the columns swap; the opposite order of multiplication would swap the
    // rows 1 and 2 instead.
    const float b[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    float out[3][3];
    MatrixMultiply(a, b, out);  // swaps the columns 1 and 2 of a
    const float expected[3][3] = {{1, 3, 2}, {4, 6, 5}, {7, 9, 8}};
    EXPECT_EQ(0, memcmp(expected, out, sizeof(out)));

    vec3_t in = {1, 1, 1}, rotated;
    // Each row is multiplied with the vector: 1 + 2 + 3 = 6, 4 + 5 + 6 = 15, 7 + 8 + 9 = 24. Using
    // columns would give 12, 15, 18.
    VectorRotate(in, a, rotated);
    ExpectVec(6, 15, 24, rotated, 0);

    vec3_t axis[3];
    // All bits set is a NaN in each element, so one that AxisClear skipped would show.
    memset(axis, 0xff, sizeof(axis));
    AxisClear(axis);
    EXPECT_EQ(0, memcmp(axisDefault, axis, sizeof(axis)));
    vec3_t copy[3];
    AxisCopy(a, copy);
    EXPECT_EQ(0, memcmp(a, copy, sizeof(copy)));
}

TEST(MathTest, AngleVectors) {
    vec3_t angles = {0, 90, 0}, forward, right, up;
    AngleVectors(angles, forward, right, up);
    ExpectVec(0, 1, 0, forward);
    ExpectVec(1, 0, 0, right);
    ExpectVec(0, 0, 1, up);

    vec3_t down = {90, 0, 0};  // positive pitch looks down
    AngleVectors(down, forward, NULL, NULL);
    ExpectVec(0, 0, -1, forward);

    // Exact bits of all three, in the order of operations the game modules use.
    vec3_t odd = {30, 45, 60};
    AngleVectors(odd, forward, right, up);
    const uint32_t expected[9] = {0x3f1cc470, 0x3f1cc470, 0xbf000000, 0x3d420408, 0xbf28e4b2,
                                  0xbf400000, 0x3f4a05ae, 0xbedf0669, 0x3eddb3d6};
    // The pointers line the three vectors up with expected: forward, right, up. The third value,
    // 0xbf000000, is -0.5, the negated sine of the 30 degree pitch.
    const float *got[9] = {&forward[0], &forward[1], &forward[2], &right[0], &right[1],
                           &right[2],   &up[0],      &up[1],      &up[2]};
    for (int i = 0; i < 9; i++) EXPECT_EQ(expected[i], Bits(*got[i])) << i;
}

// Pitch is the negated elevation taken from 0 up to 360: 45 degrees up gives -45, and 45 degrees
// down gives -315, not 45. The zero vector gets the same result as straight down.
TEST(MathTest, VectorToAngles) {
    struct {
        vec3_t dir;
        float pitch, yaw;
    } cases[] = {
        {{0, 0, 1}, -90, 0},   {{0, 0, -1}, -270, 0}, {{0, 0, 0}, -270, 0}, {{1, 0, 0}, 0, 0},
        {{0, 1, 0}, 0, 90},    {{0, -1, 0}, 0, 270},  {{-1, 0, 0}, 0, 180}, {{1, -1, 0}, 0, 315},
        {{1, 0, 1}, -45, 0},   {{1, 0, -1}, -315, 0},
    };
    for (const auto &c : cases) {
        vec3_t angles;
        VectorToAngles(c.dir, angles);
        EXPECT_NEAR(c.pitch, angles[PITCH], 1e-4f) << c.dir[0] << " " << c.dir[1] << " " << c.dir[2];
        EXPECT_NEAR(c.yaw, angles[YAW], 1e-4f) << c.dir[0] << " " << c.dir[1] << " " << c.dir[2];
        EXPECT_EQ(0.0f, angles[ROLL]);
    }

    vec3_t dir = {1, 2, 3}, angles, forward;
    VectorToAngles(dir, angles);
    EXPECT_EQ(0xc25533feu, Bits(angles[PITCH]));
    EXPECT_EQ(0x427dbd63u, Bits(angles[YAW]));
    AngleVectors(angles, forward, NULL, NULL);  // and back
    // Angles carry no length, so the direction is normalized before it is compared with forward.
    VectorNormalize(dir);
    ExpectVec(dir[0], dir[1], dir[2], forward, 1e-5f);
}

// The side a brute-force check over all eight corners gives.
static int BruteForceSide(const vec3_t mins, const vec3_t maxs, const plane_t *p) {
    float lo = 1e30f, hi = -1e30f;
    // Each bit of corner picks maxs over mins on one axis: 5 is binary 101 and takes maxs for x
    // and z, mins for y.
    for (int corner = 0; corner < 8; corner++) {
        vec3_t c = {(corner & 1) ? maxs[0] : mins[0], (corner & 2) ? maxs[1] : mins[1],
                    (corner & 4) ? maxs[2] : mins[2]};
        float d = DotProduct(p->normal, c);
        if (d < lo) lo = d;
        if (d > hi) hi = d;
    }
    // 1 means some corner is on or in front of the plane, 2 that some corner is strictly behind
    // it, 3 both.
    return (hi >= p->dist ? 1 : 0) | (lo < p->dist ? 2 : 0);
}

TEST(MathTest, BoxOnPlaneSideForEverySignCombination) {
    const vec3_t mins = {-1, -2, -3}, maxs = {2, 3, 4};
    // For each sign combination the box spans at least -3.6 to 3.6 along the normal, so the middle
    // three distances cut it, while -20 leaves it in front and 20 behind.
    const float dists[] = {-20, -2, 0, 1.5f, 20};
    for (int signs = 0; signs < 8; signs++) {
        plane_t p;
        memset(&p, 0, sizeof(p));
        p.normal[0] = (signs & 1) ? -0.48f : 0.48f;
        p.normal[1] = (signs & 2) ? -0.6f : 0.6f;
        p.normal[2] = (signs & 4) ? -0.64f : 0.64f;
        SetPlaneSignbits(&p);
        // Bit i of signbits stands for a negative normal[i], so the loop's own mask is the
        // expected value.
        EXPECT_EQ(signs, p.signbits);
        for (float dist : dists) {
            p.dist = dist;
            EXPECT_EQ(BruteForceSide(mins, maxs, &p), BoxOnPlaneSide(mins, maxs, &p)) << signs << " " << dist;
        }
    }
}

TEST(MathTest, BoxOnPlaneSideAtTheBoundary) {
    plane_t p;
    memset(&p, 0, sizeof(p));
    p.normal[2] = 1;
    SetPlaneSignbits(&p);
    const vec3_t mins = {-1, -1, 0}, maxs = {1, 1, 2};
    p.dist = 1;
    EXPECT_EQ(3, BoxOnPlaneSide(mins, maxs, &p));
    p.dist = 0;  // touching from the front: d2 == dist
    EXPECT_EQ(1, BoxOnPlaneSide(mins, maxs, &p));
    p.dist = 2;  // touching from behind: d1 == dist still counts as front
    EXPECT_EQ(3, BoxOnPlaneSide(mins, maxs, &p));
    p.dist = 2.5f;
    EXPECT_EQ(2, BoxOnPlaneSide(mins, maxs, &p));
}

TEST(MathTest, Bounds) {
    // The larger magnitude on each axis counts, whichever corner has it: 3, 4 and 1 give 9 + 16 +
    // 1 = 26.
    const vec3_t mins = {-3, 0, -1}, maxs = {1, -4, 0};
    EXPECT_FLOAT_EQ(sqrtf(26), RadiusFromBounds(mins, maxs));

    vec3_t bmin, bmax;
    // The cleared box is inside out, so the first point added becomes both corners.
    ClearBounds(bmin, bmax);
    ExpectVec(99999, 99999, 99999, bmin, 0);
    ExpectVec(-99999, -99999, -99999, bmax, 0);
    const vec3_t p1 = {1, -2, 3}, p2 = {-1, 5, 3};
    AddPointToBounds(p1, bmin, bmax);
    ExpectVec(1, -2, 3, bmin, 0);
    ExpectVec(1, -2, 3, bmax, 0);
    AddPointToBounds(p2, bmin, bmax);
    ExpectVec(-1, -2, 3, bmin, 0);
    ExpectVec(1, 5, 3, bmax, 0);
}

TEST(MathTest, PlaneFromPoints) {
    vec4_t plane;
    const vec3_t a = {0, 0, 1}, b = {1, 0, 1}, c = {0, 1, 1};
    ASSERT_TRUE(PlaneFromPoints(plane, a, b, c));
    ExpectVec(0, 0, -1, plane, 0);  // (c - a) x (b - a)
    EXPECT_EQ(-1.0f, plane[3]);

    // All three points lie on the line x = y = z, so their cross product is zero and there is no
    // normal.
    const vec3_t d = {2, 2, 2}, e = {4, 4, 4};
    EXPECT_FALSE(PlaneFromPoints(plane, d, e, vec3_origin));  // collinear
}

TEST(MathTest, Scalars) {
    // The error of the approximation is part of the expected result: 1.0 yields about 0.9983, and
    // a more exact root would fail.
    EXPECT_EQ(0x3f7f910fu, Bits(V_rsqrt(1.0f)));
    EXPECT_EQ(0x3eff910fu, Bits(V_rsqrt(4.0f)));
    EXPECT_EQ(0x411fb869u, Bits(V_rsqrt(0.01f)));
    EXPECT_TRUE(isinf(V_rsqrt(-1.0f)));  // the guess overflows; the bit arithmetic must not

    EXPECT_EQ(3.0f, V_fabs(-3.0f));
    // -0.0 equals 0.0 in a comparison, so only the bits show that the sign was cleared.
    EXPECT_EQ(0u, Bits(V_fabs(-0.0f)));
    EXPECT_FLOAT_EQ(0.0f, V_acos(1.0f));
    EXPECT_FLOAT_EQ((float)M_PI, V_acos(-1.0f));
    EXPECT_FLOAT_EQ((float)M_PI / 2, V_acos(0.0f));

    struct {
        int in, out;
    } clamps[] = {{300, 127}, {-300, -128}, {127, 127}, {-128, -128}, {5, 5}};
    for (const auto &c : clamps) EXPECT_EQ(c.out, ClampChar(c.in)) << c.in;
}

TEST(MathTest, ColorBytes4) {
    // The first component lands in the lowest byte and the fourth in the highest.
    EXPECT_EQ(0xff007fffu, ColorBytes4(1, 0.5f, 0, 1));  // 127.5 truncates to 127
    EXPECT_EQ(0x000000feu, ColorBytes4(2, 0, 0, 0));     // 510 wraps within its byte
    EXPECT_EQ(0x000000e7u, ColorBytes4(-0.1f, 0, 0, 0)); // -25
    EXPECT_EQ(0x00000000u, ColorBytes4(1e20f, 0, 0, 0)); // no integer holds it
}

// The values follow seed = 69069 * seed + 1, stepped before the low 16 bits are divided by 65536.
// The caller's seed is the only state, so equal seeds give equal sequences.
TEST(MathTest, RandomSequence) {
    int seed = 0;
    EXPECT_EQ(1.0f / 65536, V_random(&seed));
    EXPECT_EQ(1, seed);
    EXPECT_EQ(3534.0f / 65536, V_random(&seed));  // 69070 & 0xffff
    EXPECT_EQ(69070, seed);

    seed = -1;  // wraps: -69068 as 32 bits ends in 0xf234
    EXPECT_EQ((float)0xf234 / 65536, V_random(&seed));
    EXPECT_EQ(-69068, seed);
}
