// 4-D value noise for deformVertexes normal and rgbGen wave noise: a lattice of 256 values
// reached through a 256-entry index table, interpolated linearly on all four axes.
#include "tr_local.h"

#include <math.h>

#define NOISE_SIZE 256
#define NOISE_MASK (NOISE_SIZE - 1)

static float s_noise_table[NOISE_SIZE];
static int s_noise_perm[NOISE_SIZE];

// The tables are those of the classic linear congruential generator seeded with 1001. It runs
// here on a state of its own: reseeding the process-wide generator would make everything else
// that draws from it (connection challenges among them) repeat the same numbers each start.
static int R_NoiseDraw(uint32_t *state) {
    *state = *state * 214013u + 2531011u;
    return (int)((*state >> 16) & 0x7fff);
}

void R_NoiseInit(void) {
    uint32_t state = 1001;
    for (int i = 0; i < NOISE_SIZE; i++) {
        s_noise_table[i] = (float)(R_NoiseDraw(&state) / 32767.0 * 2.0 - 1.0);
        s_noise_perm[i] = (int)(R_NoiseDraw(&state) / 32767.0 * 255);
    }
}

static float R_NoiseLattice(int x, int y, int z, int t) {
    int i = s_noise_perm[t & NOISE_MASK];
    i = s_noise_perm[(z + i) & NOISE_MASK];
    i = s_noise_perm[(y + i) & NOISE_MASK];
    i = s_noise_perm[(x + i) & NOISE_MASK];
    return s_noise_table[i];
}

static float R_NoiseLerp(float a, float b, float frac) { return a + (b - a) * frac; }

float R_NoiseGet4f(float x, float y, float z, float t) {
    int ix = (int)floorf(x), iy = (int)floorf(y), iz = (int)floorf(z), it = (int)floorf(t);
    float fx = x - floorf(x), fy = y - floorf(y), fz = z - floorf(z), ft = t - floorf(t);
    float value[2];
    for (int i = 0; i < 2; i++) {
        float plane[2];
        for (int j = 0; j < 2; j++) {
            float lo = R_NoiseLerp(R_NoiseLattice(ix, iy, iz + j, it + i), R_NoiseLattice(ix + 1, iy, iz + j, it + i), fx);
            float hi = R_NoiseLerp(R_NoiseLattice(ix, iy + 1, iz + j, it + i),
                                   R_NoiseLattice(ix + 1, iy + 1, iz + j, it + i), fx);
            plane[j] = R_NoiseLerp(lo, hi, fy);
        }
        value[i] = R_NoiseLerp(plane[0], plane[1], fz);
    }
    return R_NoiseLerp(value[0], value[1], ft);
}
