// The value noise against its own transcription: the generator seeded with 1001, the lattice
// reached through the index table, and the process-wide random numbers left alone.
#include "tr_fixture.h"

#include <stdlib.h>

namespace {

struct NoiseTables {
    float value[256];
    int perm[256];
    NoiseTables() {
        uint32_t state = 1001;
        auto draw = [&state]() {
            state = state * 214013u + 2531011u;
            return (int)((state >> 16) & 0x7fff);
        };
        for (int i = 0; i < 256; i++) {
            value[i] = (float)(draw() / 32767.0 * 2 - 1);
            perm[i] = (int)(draw() / 32767.0 * 255);
        }
    }
    float At(int x, int y, int z, int t) const {
        return value[perm[(x + perm[(y + perm[(z + perm[t & 255]) & 255]) & 255]) & 255]];
    }
};

}  // namespace

TEST(NoiseTest, LatticePointsGiveTheirStoredValuesAndMidpointsInterpolate) {
    R_NoiseInit();
    NoiseTables n;
    int points[][4] = {{0, 0, 0, 0}, {1, 2, 3, 4}, {255, 0, 17, 300}, {-1, -2, 5, -7}, {40, 9, 200, 1000}};
    for (auto &p : points)
        EXPECT_EQ(n.At(p[0], p[1], p[2], p[3]), R_NoiseGet4f((float)p[0], (float)p[1], (float)p[2], (float)p[3]))
            << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
    // halfway along x, then a quarter along t between two such points
    float x0 = (n.At(3, 1, 2, 5) + n.At(4, 1, 2, 5)) / 2, x1 = (n.At(3, 1, 2, 6) + n.At(4, 1, 2, 6)) / 2;
    EXPECT_NEAR(x0, R_NoiseGet4f(3.5f, 1, 2, 5), 1e-6);
    EXPECT_NEAR(x0 * 0.75f + x1 * 0.25f, R_NoiseGet4f(3.5f, 1, 2, 5.25f), 1e-6);
    // the values lie in [-1, 1] and are not all alike
    float lo = 1, hi = -1;
    for (float v : n.value) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
    EXPECT_GE(lo, -1.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_LT(lo, hi);
}

TEST(NoiseTest, SettingUpTheTablesLeavesTheProcessRandomNumbersAlone) {
    srand(77);
    int first = rand(), second = rand();
    srand(77);
    R_NoiseInit();
    EXPECT_EQ(first, rand());
    EXPECT_EQ(second, rand());
}
