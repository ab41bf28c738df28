// Light for a point from the world's light grid: the eight samples around it, weighted by
// nearness, with samples inside walls (black ambient) left out.
#include "tr_local.h"

#include <math.h>

void R_SampleLightGrid(const lightGrid_t *grid, const vec3_t point, vec3_t ambient, vec3_t directed,
                       vec3_t lightDir) {
    VectorClear(ambient);
    VectorClear(directed);
    VectorClear(lightDir);
    if (!grid->data || grid->bounds[0] < 1 || grid->bounds[1] < 1 || grid->bounds[2] < 1) return;
    vec3_t lightOrigin;
    VectorSubtract(point, grid->origin, lightOrigin);
    int pos[3];
    float frac[3];
    for (int i = 0; i < 3; i++) {
        float v = lightOrigin[i] * grid->scale[i];
        float fl = floorf(v);
        frac[i] = v - fl;
        pos[i] = fl < 0 ? 0 : fl > grid->bounds[i] - 1 ? grid->bounds[i] - 1 : (int)fl;
    }
    vec3_t direction = {0, 0, 0};
    int gridStep[3] = {8, 8 * grid->bounds[0], 8 * grid->bounds[0] * grid->bounds[1]};
    const byte *gridData = grid->data + pos[0] * gridStep[0] + pos[1] * gridStep[1] + pos[2] * gridStep[2];
    float totalFactor = 0;
    for (int i = 0; i < 8; i++) {
        float factor = 1.0f;
        const byte *data = gridData;
        for (int j = 0; j < 3; j++) {
            if (i & (1 << j)) {
                factor *= frac[j];
                // the far corner of a point on or past the last sample is that sample again,
                // not a read past the grid
                if (pos[j] < grid->bounds[j] - 1) data += gridStep[j];
            } else {
                factor *= 1.0f - frac[j];
            }
        }
        if (!(data[0] + data[1] + data[2])) continue;  // inside a wall
        totalFactor += factor;
        for (int j = 0; j < 3; j++) {
            ambient[j] += factor * data[j];
            directed[j] += factor * data[3 + j];
        }
        int lat = data[6] * 4, lng = data[7] * 4;  // from +z, around z
        vec3_t normal = {tr.sinTable[(lng + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK] * tr.sinTable[lat],
                         tr.sinTable[lng] * tr.sinTable[lat], tr.sinTable[(lat + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK]};
        VectorMA(direction, factor, normal, direction);
    }
    if (totalFactor > 0 && totalFactor < 0.99f) {
        // some corners were in walls: the others make up the whole
        float scale = 1.0f / totalFactor;
        VectorScale(ambient, scale, ambient);
        VectorScale(directed, scale, directed);
    }
    VectorScale(ambient, r_ambientScale->value, ambient);
    VectorScale(directed, r_directedScale->value, directed);
    VectorNormalize2(direction, lightDir);
}
