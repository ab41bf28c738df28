// Fog volumes: which volume a polygon or an entity lies in, and how deep each vertex of a batch
// lies in its batch's volume, as coordinates into the fog image (s: distance from the viewer,
// t: depth below the volume's visible side) and as the factor that fogged stages fade by.
#include "tr_local.h"

#include <string.h>

// The first volume a polygon's box touches (edges count); 0 for none or without a world.
int R_FogNumberForBox(const vec3_t mins, const vec3_t maxs) {
    if (!tr.world) return 0;
    for (int i = 1; i < tr.world->numfogs; i++) {
        const worldFog_t *fog = &tr.world->fogs[i];
        int j;
        for (j = 0; j < 3; j++) {
            if (maxs[j] < fog->bounds[0][j] || mins[j] > fog->bounds[1][j]) break;
        }
        if (j == 3) return i;
    }
    return 0;
}

// The first volume an entity's sphere reaches into (touching its faces does not count).
int R_EntityFogNumber(const trRefEntity_t *ent) {
    if ((tr.refdef.rdflags & RDF_NOWORLDMODEL) || !tr.world) return 0;
    const float *org = ent->e.origin;
    float radius = ent->e.radius;
    for (int i = 1; i < tr.world->numfogs; i++) {
        const worldFog_t *fog = &tr.world->fogs[i];
        int j;
        for (j = 0; j < 3; j++) {
            if (org[j] - radius >= fog->bounds[1][j] || org[j] + radius <= fog->bounds[0][j]) break;
        }
        if (j == 3) return i;
    }
    return 0;
}

static const worldFog_t *RB_BatchFog(void) { return &tr.world->fogs[tess.fogNum]; }

// s grows with the distance along the view's forward axis, scaled so that the volume's depth for
// opaque reaches the image's last column; t says how far below the visible side the vertex lies,
// measured towards the eye when the eye is outside the volume.
void RB_CalcFogTexCoords(float *st) {
    const worldFog_t *fog = RB_BatchFog();
    const viewOrientation_t *o = &backEnd.orient;
    vec3_t local;
    VectorSubtract(o->origin, backEnd.viewParms.viewer.origin, local);
    float distance[4] = {-o->modelView[2], -o->modelView[6], -o->modelView[10],
                         DotProduct(local, backEnd.viewParms.viewer.axis[0])};
    for (int i = 0; i < 4; i++) distance[i] *= fog->depthScale;

    float depth[4] = {0, 0, 0, 0}, eyeT = 1;
    if (fog->hasVisibleSide) {
        const float *n = fog->surface;
        for (int i = 0; i < 3; i++) depth[i] = DotProduct(n, o->axis[i]);
        depth[3] = -fog->surface[3] + DotProduct(o->origin, n);
        eyeT = DotProduct(o->viewerLocal, depth) + depth[3];
    }
    bool eyeOutside = eyeT < 0;
    distance[3] += 1.0f / 512;  // the fog factor takes it off again: a vertex at the eye has none

    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        const float *v = tess.xyz[i];
        float s = DotProduct(v, distance) + distance[3];
        float t = DotProduct(v, depth) + depth[3];
        if (eyeOutside) {
            t = t < 1 ? 1.0f / 32 : 1.0f / 32 + 30.0f / 32 * t / (t - eyeT);
        } else {
            t = t < 0 ? 1.0f / 32 : 31.0f / 32;
        }
        st[0] = s;
        st[1] = t;
    }
}

void RB_CalcFogColors(byte *dstColors) {
    const byte *c = RB_BatchFog()->colorBytes;
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) memcpy(dstColors, c, 4);
}

// Scales the chosen channels of each vertex colour by how much of it the fog lets through.
static void RB_FadeColorsByFog(byte *dstColors, int firstChannel, int endChannel) {
    static float st[SHADER_MAX_VERTEXES][2];  // back end only: one thread at a time
    RB_CalcFogTexCoords(st[0]);
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) {
        float f = 1 - R_FogFactor(st[i][0], st[i][1]);
        for (int c = firstChannel; c < endChannel; c++) dstColors[c] = (byte)(dstColors[c] * f);
    }
}

void RB_CalcModulateColorsByFog(byte *dstColors) { RB_FadeColorsByFog(dstColors, 0, 3); }

void RB_AdjustColorsForFog(const shaderStage_t *stage, byte *dstColors) {
    switch (stage->adjustColorsForFog) {
    case ACFF_MODULATE_RGB: RB_FadeColorsByFog(dstColors, 0, 3); break;
    case ACFF_MODULATE_RGBA: RB_FadeColorsByFog(dstColors, 0, 4); break;
    case ACFF_MODULATE_ALPHA: RB_FadeColorsByFog(dstColors, 3, 4); break;
    case ACFF_NONE: break;
    }
}
