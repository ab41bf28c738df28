// Per-vertex shader calculations on the tessellator's batch: waves through the 1024-entry
// tables, wave colours and alphas, and the texture-coordinate modifiers. Times are the batch's
// shader time in seconds.
#include "tr_local.h"

#include <limits.h>
#include <math.h>
#include <string.h>

// Rounds by the current floating-point mode, which by default sends halves to the even neighbour:
// 2.5 gives 2 and 3.5 gives 4, where the truncating version below gives 2 and 3.
int R_FloatToIntNearest(float f) { return (int)lrintf(f); }

// What the processor's truncating conversion gives, without the undefined cast for values
// that scripts can make as large as they like.
int R_FloatToIntTruncated(float f) {
    // Written as a negated range test so that NaN, which fails both comparisons, also ends up as
    // INT_MIN. Its low bits are all zero, so a masked table lookup with it reads entry 0.
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return INT_MIN;
    return (int)f;
}

// Noise has no table and ends in the error, so a caller that accepts GF_NOISE must branch before
// coming here, as RB_CalcWaveColor does. Nothing is returned after the error: the code relies on
// ri.Error not coming back.
static float *TableForFunc(genFunc_t func) {
    switch (func) {
    case GF_SIN: return tr.sinTable;
    case GF_SQUARE: return tr.squareTable;
    case GF_TRIANGLE: return tr.triangleTable;
    case GF_SAWTOOTH: return tr.sawToothTable;
    case GF_INVERSE_SAWTOOTH: return tr.inverseSawToothTable;
    default: break;
    }
    ri.Error(ERR_DROP, "TableForFunc called with invalid function '%d' in shader '%s'\n", func, tess.shader->name);
}

static float R_WaveValue(const float *table, float base, float amplitude, float phase, float freq) {
    // Phase and time times frequency count whole cycles, and the mask drops the finished ones, for
    // negative values too. Phase 0.25 at 2 seconds with frequency 0.5 is 1.25 cycles, index 1280,
    // which wraps to entry 256, a quarter of the way through the table.
    return base + table[R_FloatToIntNearest((phase + tess.shaderTime * freq) * FUNCTABLE_SIZE) & FUNCTABLE_MASK] *
                      amplitude;
}

float EvalWaveForm(const waveForm_t *wf) {
    return R_WaveValue(TableForFunc(wf->func), wf->base, wf->amplitude, wf->phase, wf->frequency);
}

float EvalWaveFormClamped(const waveForm_t *wf) {
    float glow = EvalWaveForm(wf);
    if (glow < 0) return 0;
    if (glow > 1) return 1;
    return glow;
}

// == colours
void RB_CalcWaveColor(const waveForm_t *wf, byte *dstColors) {
    float glow;
    if (wf->func == GF_NOISE) {
        // The position is fixed at the origin and only time moves through the noise, so the whole
        // batch flickers with one value. Unlike the table waves, this branch isn't scaled by
        // identityLight.
        glow = wf->base + R_NoiseGet4f(0, 0, 0, (tess.shaderTime + wf->phase) * wf->frequency) * wf->amplitude;
    } else {
        glow = EvalWaveForm(wf) * tr.identityLight;
    }
    if (glow < 0) glow = 0;
    else if (glow > 1) glow = 1;
    // Rounded, while RB_CalcWaveAlpha truncates: a glow of 0.5 is 127.5, which becomes 128 here
    // and 127 there.
    byte v = (byte)R_FloatToIntNearest(255 * glow);
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) {
        dstColors[0] = dstColors[1] = dstColors[2] = v;
        // Alpha is overwritten as well, so a separate alpha calculation has to run after this one
        // to survive.
        dstColors[3] = 255;
    }
}

void RB_CalcWaveAlpha(const waveForm_t *wf, byte *dstColors) {
    byte v = (byte)(255 * EvalWaveFormClamped(wf));
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) dstColors[3] = v;
}

// == texture coordinates, two floats per vertex
void RB_CalcScaleTexCoords(const float scale[2], float *st) {
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        st[0] *= scale[0];
        st[1] *= scale[1];
    }
}

void RB_CalcScrollTexCoords(const float scrollSpeed[2], float *st) {
    // only the fraction moves anything, and it keeps the coordinates small
    float adjustedScrollS = scrollSpeed[0] * tess.shaderTime;
    float adjustedScrollT = scrollSpeed[1] * tess.shaderTime;
    // floorf rounds down rather than towards zero, so backward scrolling also gives a fraction
    // from 0 up: a speed of -0.25 at 5 seconds is -1.25, which becomes 0.75.
    adjustedScrollS -= floorf(adjustedScrollS);
    adjustedScrollT -= floorf(adjustedScrollT);
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        st[0] += adjustedScrollS;
        st[1] += adjustedScrollT;
    }
}

void RB_CalcTransformTexCoords(const texModInfo_t *tmi, float *st) {
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        // Both inputs are read before either is written, because the new t still needs the old s.
        // The first matrix index picks the input coordinate and the second the output.
        float s = st[0];
        float t = st[1];
        st[0] = s * tmi->matrix[0][0] + t * tmi->matrix[1][0] + tmi->translate[0];
        st[1] = s * tmi->matrix[0][1] + t * tmi->matrix[1][1] + tmi->translate[1];
    }
}

// about the texture's centre
void RB_CalcRotateTexCoords(float degsPerSecond, float *st) {
    float degs = -degsPerSecond * tess.shaderTime;
    // Converts degrees to table entries. At 90 degrees per second, one second gives -90 degrees
    // and index -256, which the mask turns into entry 768, three quarters of a turn.
    int index = R_FloatToIntTruncated(degs * (FUNCTABLE_SIZE / 360.0f));
    float sinValue = tr.sinTable[index & FUNCTABLE_MASK];
    // The cosine is the sine a quarter turn further on, so one table serves both.
    float cosValue = tr.sinTable[(index + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
    texModInfo_t tmi;
    tmi.matrix[0][0] = cosValue;
    tmi.matrix[1][0] = -sinValue;
    // The translation undoes what the rotation does to the centre: putting s = t = 0.5 through the
    // matrix and adding these terms gives 0.5 again for both coordinates.
    tmi.translate[0] = 0.5f - 0.5f * cosValue + 0.5f * sinValue;
    tmi.matrix[0][1] = sinValue;
    tmi.matrix[1][1] = cosValue;
    tmi.translate[1] = 0.5f - 0.5f * sinValue - 0.5f * cosValue;
    RB_CalcTransformTexCoords(&tmi, st);
}

void RB_CalcStretchTexCoords(const waveForm_t *wf, float *st) {
    // The coordinates are scaled by the reciprocal, so a larger wave value makes the image look
    // larger: a value of 2 gives p = 0.5, and the range 0 to 1 shrinks to 0.25 to 0.75 about the
    // centre.
    float p = 1.0f / EvalWaveForm(wf);
    texModInfo_t tmi;
    tmi.matrix[0][0] = p;
    tmi.matrix[1][0] = 0;
    tmi.translate[0] = 0.5f - 0.5f * p;
    tmi.matrix[0][1] = 0;
    tmi.matrix[1][1] = p;
    tmi.translate[1] = 0.5f - 0.5f * p;
    RB_CalcTransformTexCoords(&tmi, st);
}

void RB_CalcTurbulentTexCoords(const waveForm_t *wf, float *st) {
    float now = wf->phase + tess.shaderTime * wf->frequency;
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        const float *xyz = tess.xyz[i];
        float s = st[0];
        float t = st[1];
        // The factors come to 1/1024 of a cycle per world unit, so with 1024 entries each unit
        // moves the lookup by one entry. Position shifts the phase, which makes neighbouring
        // vertexes sway out of step; the wave's base isn't used.
        int si = R_FloatToIntTruncated(((xyz[0] + xyz[2]) * 1.0f / 128 * 0.125f + now) * FUNCTABLE_SIZE);
        int ti = R_FloatToIntTruncated((xyz[1] * 1.0f / 128 * 0.125f + now) * FUNCTABLE_SIZE);
        st[0] = s + tr.sinTable[si & FUNCTABLE_MASK] * wf->amplitude;
        st[1] = t + tr.sinTable[ti & FUNCTABLE_MASK] * wf->amplitude;
    }
}

// == colours from the current entity and its light
void RB_CalcColorFromEntity(byte *dstColors) {
    // With no current entity the colours stay as an earlier step left them; the other entity
    // colour functions below do the same.
    if (!backEnd.currentEntity) return;
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) memcpy(dstColors, backEnd.currentEntity->e.shaderColor, 4);
}

void RB_CalcColorFromOneMinusEntity(byte *dstColors) {
    if (!backEnd.currentEntity) return;
    const byte *c = backEnd.currentEntity->e.shaderColor;
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4)
        for (int j = 0; j < 4; j++) dstColors[j] = (byte)(255 - c[j]);
}

void RB_CalcAlphaFromEntity(byte *dstColors) {
    if (!backEnd.currentEntity) return;
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) dstColors[3] = backEnd.currentEntity->e.shaderColor[3];
}

void RB_CalcAlphaFromOneMinusEntity(byte *dstColors) {
    if (!backEnd.currentEntity) return;
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4)
        dstColors[3] = (byte)(255 - backEnd.currentEntity->e.shaderColor[3]);
}

void RB_CalcDiffuseColor(byte *dstColors) {
    const trRefEntity_t *ent = backEnd.currentEntity;
    if (!ent) return;
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) {
        float incoming = DotProduct(tess.normal[i], ent->lightDirection);
        if (incoming <= 0) {
            // Facing away from the light leaves just the ambient colour, copied ready-made with
            // its own fourth byte as alpha; the lit path below sets alpha to 255 instead.
            memcpy(dstColors, ent->ambientLightBytes, 4);
            continue;
        }
        for (int j = 0; j < 3; j++) {
            // Ambient 40 with directed 200 at incoming 0.5 gives 140. Only the top is clipped, so
            // the entity's light values must not be negative.
            int v = R_FloatToIntNearest(ent->ambientLight[j] + incoming * ent->directedLight[j]);
            dstColors[j] = (byte)(v > 255 ? 255 : v);
        }
        dstColors[3] = 255;
    }
}

void RB_CalcSpecularAlpha(byte *dstColors) {
    static const vec3_t lightOrigin = {-960, 1980, 96};  // a fixed light high to one side
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) {
        const float *v = tess.xyz[i], *normal = tess.normal[i];
        vec3_t lightDir, reflected, viewer;
        VectorSubtract(lightOrigin, v, lightDir);
        float ilength = V_rsqrt(DotProduct(lightDir, lightDir));
        VectorScale(lightDir, ilength, lightDir);
        float d = DotProduct(normal, lightDir);
        // Mirrors the light direction about the normal, as twice the projection on the normal
        // minus the direction itself.
        for (int j = 0; j < 3; j++) reflected[j] = normal[j] * 2 * d - lightDir[j];
        VectorSubtract(backEnd.orient.viewerLocal, v, viewer);
        ilength = V_rsqrt(DotProduct(viewer, viewer));
        // The viewer vector was left unscaled, so its reciprocal length is applied to the dot
        // product here.
        float l = DotProduct(reflected, viewer) * ilength;
        int b;
        if (l < 0) {
            b = 0;
        } else {
            // Squaring twice gives the fourth power, which narrows the highlight: 0.5 becomes
            // 0.0625 and an alpha of 15.
            l = l * l;
            l = l * l;
            b = R_FloatToIntTruncated(l * 255);
            // A normal slightly longer than one can push the value past 1, and an unclipped 256
            // would wrap to 0 in the byte.
            if (b > 255) b = 255;
        }
        dstColors[3] = (byte)b;
    }
}

// == texture coordinates from the view
void RB_CalcEnvironmentTexCoords(float *st) {
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        const float *v = tess.xyz[i], *normal = tess.normal[i];
        vec3_t viewer, reflected;
        VectorSubtract(backEnd.orient.viewerLocal, v, viewer);
        float ilength = V_rsqrt(DotProduct(viewer, viewer));
        VectorScale(viewer, ilength, viewer);
        float d = DotProduct(normal, viewer);
        for (int j = 0; j < 3; j++) reflected[j] = normal[j] * 2 * d - viewer[j];
        // Maps the reflection's y and z from -1..1 to 0..1, with z turned over so that straight up
        // reads t = 0. The x component has no influence.
        st[0] = 0.5f + reflected[1] * 0.5f;
        st[1] = 0.5f - reflected[2] * 0.5f;
    }
}

// A portal surface fades in with the viewer's distance, reaching full alpha at the portal range.
void RB_CalcPortalAlpha(byte *dstColors) {
    float range = tess.shader->portalRange;
    for (int i = 0; i < tess.numVertexes; i++, dstColors += 4) {
        vec3_t v;
        // Distance is taken per vertex, so one large surface can be faint near the viewer and
        // opaque at its far edge.
        VectorSubtract(tess.xyz[i], backEnd.orient.viewerLocal, v);
        float d = VectorLength(v) / range;
        // a script's range of 0 gives no number at the eye: unseen, as behind it
        dstColors[3] = d >= 0 ? (d <= 1 ? (byte)(d * 255) : 255) : 0;
    }
}

// The entity's texture coordinates scroll its stage as a speed would.
void RB_CalcEntityTranslateTexCoords(float *st) {
    if (!backEnd.currentEntity) return;
    RB_CalcScrollTexCoords(backEnd.currentEntity->e.shaderCoords, st);
}
