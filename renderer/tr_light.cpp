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

void R_TransformDlights(int count, dlight_t *dl, const viewOrientation_t *orient) {
    for (int i = 0; i < count; i++, dl++) {
        vec3_t temp;
        VectorSubtract(dl->origin, orient->origin, temp);
        dl->transformed[0] = DotProduct(temp, orient->axis[0]);
        dl->transformed[1] = DotProduct(temp, orient->axis[1]);
        dl->transformed[2] = DotProduct(temp, orient->axis[2]);
    }
}

// Once a frame per entity: the world's light at its lighting point (or a plain light without a
// grid), a minimum so that nothing is black, and the scene's dynamic lights added in.
void R_LightEntity(const trRefdef_t *refdef, trRefEntity_t *ent) {
    if (ent->lightingDone) return;
    ent->lightingDone = 1;
    vec3_t lightOrigin;
    VectorCopy(ent->e.renderFlags & RF_LIGHTING_ORIGIN ? ent->e.lightPoint : ent->e.origin, lightOrigin);
    if (tr.lightGrid && !(refdef->rdflags & RDF_NOWORLDMODEL)) {
        R_SampleLightGrid(tr.lightGrid, lightOrigin, ent->ambientLight, ent->directedLight, ent->lightDirection);
    } else {
        float v = 150 * tr.identityLight;
        VectorSet(ent->ambientLight, v, v, v);
        VectorSet(ent->directedLight, v, v, v);
        VectorCopy(tr.sunDirection, ent->lightDirection);
    }
    float minimum = 32 * tr.identityLight;
    for (int i = 0; i < 3; i++) ent->ambientLight[i] += minimum;

    vec3_t lightDir;
    float d = VectorLength(ent->directedLight);
    VectorScale(ent->lightDirection, d, lightDir);
    for (int i = 0; i < refdef->numDlights; i++) {
        const dlight_t *dl = &refdef->dlights[i];
        vec3_t dir;
        VectorSubtract(dl->origin, lightOrigin, dir);
        d = VectorNormalize(dir);
        float power = 16 * dl->radius * dl->radius;
        if (d < 16) d = 16;  // a light on top of the entity lights it as one a little away
        d = power / (d * d);
        VectorMA(ent->directedLight, d, dl->color, ent->directedLight);
        VectorMA(lightDir, d, dir, lightDir);
    }
    for (int i = 0; i < 3; i++)
        if (ent->ambientLight[i] > tr.identityLightByte) ent->ambientLight[i] = (float)tr.identityLightByte;
    if (r_debuglight->integer && (ent->e.renderFlags & RF_FIRST_PERSON)) {
        float maxAmbient = ent->ambientLight[0], maxDirected = ent->directedLight[0];
        for (int i = 1; i < 3; i++) {
            if (ent->ambientLight[i] > maxAmbient) maxAmbient = ent->ambientLight[i];
            if (ent->directedLight[i] > maxDirected) maxDirected = ent->directedLight[i];
        }
        ri.Printf(PRINT_ALL, "amb:%i  dir:%i\n", (int)maxAmbient, (int)maxDirected);
    }
    for (int i = 0; i < 3; i++) ent->ambientLightBytes[i] = (byte)R_FloatToIntNearest(ent->ambientLight[i]);
    ent->ambientLightBytes[3] = 255;
    VectorNormalize(lightDir);
    ent->lightDirection[0] = DotProduct(lightDir, ent->e.axis[0]);
    ent->lightDirection[1] = DotProduct(lightDir, ent->e.axis[1]);
    ent->lightDirection[2] = DotProduct(lightDir, ent->e.axis[2]);
}

int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) {
    if (!tr.lightGrid) return 0;
    R_SampleLightGrid(tr.lightGrid, point, ambientLight, directedLight, lightDir);
    return 1;
}
