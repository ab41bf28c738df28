// The tessellator's batch and the generic stage iterator: a batch begins with a shader (its remap
// if it has one), collects vertexes and indexes, and is drawn when it ends by the shader's stage
// iterator, stage by stage, with each stage's colours and texture coordinates computed from its
// generators and modifiers, one texture unit or two for a stage merged for multitexture.
#include "tr_local.h"

#include <math.h>

shaderCommands_t tess;

void RB_BeginSurface(shader_t *shader, int fogNum) {
    shader_t *state = shader->remappedShader ? shader->remappedShader : shader;
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.shader = state;
    tess.fogNum = fogNum;
    tess.dlightBits = 0;
    tess.xstages = state->stages;
    tess.numPasses = state->numUnfoggedPasses;
    tess.currentStageIteratorFunc = state->optimalStageIteratorFunc;
    tess.shaderTime = backEnd.refdef.floatTime - state->timeOffset;
    if (state->clampTime && tess.shaderTime >= state->clampTime) tess.shaderTime = state->clampTime;
}

void RB_CheckOverflow(int verts, int indexes) {
    if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES) return;
    RB_EndSurface();
    if (verts >= SHADER_MAX_VERTEXES) ri.Error(ERR_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
    if (indexes >= SHADER_MAX_INDEXES)
        ri.Error(ERR_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
    RB_BeginSurface(tess.shader, tess.fogNum);
}

// One vertex in immediate mode from the stage arrays, both units' coordinates when the second
// unit is active (a multitextured stage).
static void KGL_APIENTRY R_ArrayElementDiscrete(GLint index) {
    kglColor4ubv(tess.svars.colors[index]);
    if (glState.currenttmu) {
        kglMultiTexCoord2fARB(GL_TEXTURE0_ARB, tess.svars.texcoords[0][index][0], tess.svars.texcoords[0][index][1]);
        kglMultiTexCoord2fARB(GL_TEXTURE1_ARB, tess.svars.texcoords[1][index][0], tess.svars.texcoords[1][index][1]);
    } else {
        kglTexCoord2fv(tess.svars.texcoords[0][index]);
    }
    kglVertex3fv(tess.xyz[index]);
}

// Triangles as strips: a triangle that continues the strip (sharing its last edge in the
// strip's winding) adds one vertex, any other starts a new strip.
static void R_DrawStripElements(int numIndexes, const uint32_t *indexes, void(KGL_APIENTRY *element)(GLint)) {
    if (numIndexes <= 0) return;
    kglBegin(GL_TRIANGLE_STRIP);
    element(indexes[0]);
    element(indexes[1]);
    element(indexes[2]);
    uint32_t last[3] = {indexes[0], indexes[1], indexes[2]};
    bool even = false;
    for (int i = 3; i + 2 < numIndexes; i += 3) {
        uint32_t a = indexes[i], b = indexes[i + 1], c = indexes[i + 2];
        if ((!even && a == last[2] && b == last[1]) || (even && a == last[0] && b == last[2])) {
            element(c);
            even = !even;
        } else {
            kglEnd();
            kglBegin(GL_TRIANGLE_STRIP);
            element(a);
            element(b);
            element(c);
            even = false;
        }
        last[0] = a;
        last[1] = b;
        last[2] = c;
    }
    kglEnd();
}

// r_primitives: 0 chooses 2 with compiled vertex arrays and 1 without; 2 one call for all
// triangles, 1 strips through the arrays, 3 strips vertex by vertex; other values draw nothing.
static void R_DrawElements(int numIndexes, const uint32_t *indexes) {
    int primitives = r_primitives->integer;
    if (primitives == 0) primitives = kglLockArraysEXT ? 2 : 1;
    switch (primitives) {
    case 2: kglDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes); break;
    case 1: R_DrawStripElements(numIndexes, indexes, kglArrayElement); break;
    case 3: R_DrawStripElements(numIndexes, indexes, R_ArrayElementDiscrete); break;
    }
}

// A bundle of several images shows them in turn at its speed; a video map shows its cinematic.
static void R_BindAnimatedImage(const textureBundle_t *bundle) {
    if (bundle->isVideoMap) {
        ri.CIN_RunCinematic(bundle->videoMapHandle);
        ri.CIN_UploadCinematic(bundle->videoMapHandle);
        return;
    }
    if (bundle->numImageAnimations <= 1) {
        GL_Bind(bundle->image[0]);
        return;
    }
    // fixed point, so that the frame changes at exact multiples of the period
    int index = R_FloatToIntNearest(tess.shaderTime * bundle->imageAnimationSpeed * FUNCTABLE_SIZE);
    index >>= FUNCTABLE_SHIFT;
    if (index < 0) index = 0;  // the shader time may be below 0 after a remap's offset
    index %= bundle->numImageAnimations;
    GL_Bind(bundle->image[index]);
}

// == colours and texture coordinates of one stage
static void ComputeColors(const shaderStage_t *pStage) {
    byte(*colors)[4] = tess.svars.colors;
    int n = tess.numVertexes;

    switch (pStage->rgbGen) {
    case CGEN_IDENTITY: memset(colors, 0xff, (size_t)n * 4); break;
    default:
    case CGEN_IDENTITY_LIGHTING: memset(colors, tr.identityLightByte, (size_t)n * 4); break;
    case CGEN_LIGHTING_DIFFUSE: RB_CalcDiffuseColor(colors[0]); break;
    case CGEN_EXACT_VERTEX: memcpy(colors, tess.vertexColors, (size_t)n * 4); break;
    case CGEN_CONST:
        for (int i = 0; i < n; i++) memcpy(colors[i], pStage->constantColor, 4);
        break;
    case CGEN_VERTEX:
        if (tr.identityLight == 1) {
            memcpy(colors, tess.vertexColors, (size_t)n * 4);
        } else {
            for (int i = 0; i < n; i++) {
                for (int c = 0; c < 3; c++) colors[i][c] = (byte)(tess.vertexColors[i][c] * tr.identityLight);
                colors[i][3] = tess.vertexColors[i][3];
            }
        }
        break;
    case CGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < n; i++) {
            for (int c = 0; c < 3; c++) {
                int v = 255 - tess.vertexColors[i][c];
                colors[i][c] = tr.identityLight == 1 ? (byte)v : (byte)(v * tr.identityLight);
            }
        }
        break;
    case CGEN_FOG: RB_CalcFogColors(colors[0]); break;
    case CGEN_WAVEFORM: RB_CalcWaveColor(&pStage->rgbWave, colors[0]); break;
    case CGEN_ENTITY: RB_CalcColorFromEntity(colors[0]); break;
    case CGEN_ONE_MINUS_ENTITY: RB_CalcColorFromOneMinusEntity(colors[0]); break;
    }

    switch (pStage->alphaGen) {
    case AGEN_SKIP: break;
    case AGEN_IDENTITY:
        // white and the vertex colours at full light already hold their alpha
        if (pStage->rgbGen != CGEN_IDENTITY && !(pStage->rgbGen == CGEN_VERTEX && tr.identityLight == 1)) {
            for (int i = 0; i < n; i++) colors[i][3] = 255;
        }
        break;
    case AGEN_CONST:
        if (pStage->rgbGen != CGEN_CONST) {
            for (int i = 0; i < n; i++) colors[i][3] = pStage->constantColor[3];
        }
        break;
    case AGEN_WAVEFORM: RB_CalcWaveAlpha(&pStage->alphaWave, colors[0]); break;
    case AGEN_LIGHTING_SPECULAR: RB_CalcSpecularAlpha(colors[0]); break;
    case AGEN_ENTITY: RB_CalcAlphaFromEntity(colors[0]); break;
    case AGEN_ONE_MINUS_ENTITY: RB_CalcAlphaFromOneMinusEntity(colors[0]); break;
    case AGEN_VERTEX:
        if (pStage->rgbGen != CGEN_VERTEX) {
            for (int i = 0; i < n; i++) colors[i][3] = tess.vertexColors[i][3];
        }
        break;
    case AGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < n; i++) colors[i][3] = 255 - tess.vertexColors[i][3];
        break;
    case AGEN_PORTAL: RB_CalcPortalAlpha(colors[0]); break;
    }

    if (tess.fogNum) RB_AdjustColorsForFog(pStage, colors[0]);
}

static void ComputeTexCoords(const shaderStage_t *pStage) {
    int n = tess.numVertexes;
    for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
        const textureBundle_t *bundle = &pStage->bundle[b];
        float(*st)[2] = tess.svars.texcoords[b];

        switch (bundle->tcGen) {
        case TCGEN_IDENTITY: memset(st, 0, sizeof(float) * 2 * n); break;
        case TCGEN_TEXTURE:
            for (int i = 0; i < n; i++) {
                st[i][0] = tess.texCoords[i][0][0];
                st[i][1] = tess.texCoords[i][0][1];
            }
            break;
        case TCGEN_LIGHTMAP:
            for (int i = 0; i < n; i++) {
                st[i][0] = tess.texCoords[i][1][0];
                st[i][1] = tess.texCoords[i][1][1];
            }
            break;
        case TCGEN_VECTOR:
            for (int i = 0; i < n; i++) {
                st[i][0] = DotProduct(tess.xyz[i], bundle->tcGenVectors[0]);
                st[i][1] = DotProduct(tess.xyz[i], bundle->tcGenVectors[1]);
            }
            break;
        case TCGEN_FOG: RB_CalcFogTexCoords(st[0]); break;
        case TCGEN_ENVIRONMENT_MAPPED: RB_CalcEnvironmentTexCoords(st[0]); break;
        case TCGEN_BAD: return;  // neither this bundle nor the next has coordinates
        }

        for (int tm = 0; tm < bundle->numTexMods; tm++) {
            const texModInfo_t *tmi = &bundle->texMods[tm];
            switch (tmi->type) {
            case TMOD_NONE: tm = TR_MAX_TEXMODS; break;  // a modifier that failed to parse ends them
            case TMOD_TURBULENT: RB_CalcTurbulentTexCoords(&tmi->wave, st[0]); break;
            case TMOD_ENTITY_TRANSLATE: RB_CalcEntityTranslateTexCoords(st[0]); break;
            case TMOD_SCROLL: RB_CalcScrollTexCoords(tmi->scroll, st[0]); break;
            case TMOD_SCALE: RB_CalcScaleTexCoords(tmi->scale, st[0]); break;
            case TMOD_STRETCH: RB_CalcStretchTexCoords(&tmi->wave, st[0]); break;
            case TMOD_TRANSFORM: RB_CalcTransformTexCoords(tmi, st[0]); break;
            case TMOD_ROTATE: RB_CalcRotateTexCoords(tmi->rotateSpeed, st[0]); break;
            default:
                ri.Error(ERR_DROP, "ERROR: unknown texmod '%d' in shader '%s'\n", tmi->type, tess.shader->name);
            }
        }
    }
}

// == drawing
static void DrawMultitextured(const shaderStage_t *pStage) {
    GL_State(pStage->stateBits);
    // a view through a portal draws filled, whatever mode was left before it
    if (backEnd.viewParms.throughPortal) kglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    GL_SelectTexture(0);
    kglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[0]);
    R_BindAnimatedImage(&pStage->bundle[0]);

    GL_SelectTexture(1);
    kglEnable(GL_TEXTURE_2D);
    kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    GL_TexEnv(r_lightmap->integer ? GL_REPLACE : tess.shader->multitextureEnv);
    kglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[1]);
    R_BindAnimatedImage(&pStage->bundle[1]);

    R_DrawElements(tess.numIndexes, tess.indexes);

    kglDisable(GL_TEXTURE_2D);
    GL_SelectTexture(0);
}

// Each dynamic light touching the batch lights it once more through the light image projected
// along the world's z axis, on the triangles that lie at least partly within its reach.
static void ProjectDlightTexture(void) {
    // the stages are drawn: their arrays take each light's, which the vertex-by-vertex path reads
    float(*texCoords)[2] = tess.svars.texcoords[0];
    byte(*colors)[4] = tess.svars.colors;
    static uint32_t hitIndexes[SHADER_MAX_INDEXES];
    static byte clipBits[SHADER_MAX_VERTEXES];
    for (int l = 0; l < backEnd.refdef.numDlights; l++) {
        if (!((unsigned)tess.dlightBits & (1u << l))) continue;
        const dlight_t *dl = &backEnd.refdef.dlights[l];
        float radius = dl->radius, scale = 1.0f / radius;
        for (int i = 0; i < tess.numVertexes; i++) {
            vec3_t dist;
            VectorSubtract(dl->transformed, tess.xyz[i], dist);
            backEnd.pc.c_dlightVertexes++;
            texCoords[i][0] = 0.5f + dist[0] * scale;
            texCoords[i][1] = 0.5f + dist[1] * scale;
            int clip = 0;
            float modulate;
            if (!r_dlightBacks->integer && DotProduct(dist, tess.normal[i]) < 0) {
                clip = 63;  // behind the surface: unlit
                modulate = 0;
            } else {
                if (texCoords[i][0] < 0) clip |= 1;
                else if (texCoords[i][0] > 1) clip |= 2;
                if (texCoords[i][1] < 0) clip |= 4;
                else if (texCoords[i][1] > 1) clip |= 8;
                if (dist[2] > radius) {
                    clip |= 16;
                    modulate = 0;
                } else if (dist[2] < -radius) {
                    clip |= 32;
                    modulate = 0;
                } else {
                    float z = fabsf(dist[2]);
                    modulate = z < radius * 0.5f ? 1 : 2 * (radius - z) * scale;
                }
            }
            clipBits[i] = (byte)clip;
            for (int c = 0; c < 3; c++) colors[i][c] = (byte)R_FloatToIntNearest(dl->color[c] * 255 * modulate);
            colors[i][3] = 255;
        }

        int numIndexes = 0;
        for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
            uint32_t a = tess.indexes[i], b = tess.indexes[i + 1], c = tess.indexes[i + 2];
            if (clipBits[a] & clipBits[b] & clipBits[c]) continue;  // wholly on one side of its reach
            hitIndexes[numIndexes++] = a;
            hitIndexes[numIndexes++] = b;
            hitIndexes[numIndexes++] = c;
        }
        if (!numIndexes) continue;

        kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        kglTexCoordPointer(2, GL_FLOAT, 0, texCoords[0]);
        kglEnableClientState(GL_COLOR_ARRAY);
        kglColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
        GL_Bind(tr.imgDlight);
        GL_State((dl->additive ? GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE : GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ONE) |
                 GLS_DEPTHFUNC_EQUAL);
        R_DrawElements(numIndexes, hitIndexes);
        backEnd.pc.c_totalIndexes += numIndexes;
        backEnd.pc.c_dlightIndexes += numIndexes;
    }
}

// Blends the fog's colour over the batch by the fog image's alpha at each vertex's depth.
void RB_FogPass(void) {
    const byte *c = tr.world->fogs[tess.fogNum].colorBytes;
    for (int i = 0; i < tess.numVertexes; i++) memcpy(tess.svars.colors[i], c, 4);
    RB_CalcFogTexCoords(tess.svars.texcoords[0][0]);
    kglEnableClientState(GL_COLOR_ARRAY);
    kglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svars.colors);
    kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    kglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[0]);
    GL_Bind(tr.imgFog);
    GL_State(GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA |
             (tess.shader->fogPass == FP_EQUAL ? GLS_DEPTHFUNC_EQUAL : 0));
    R_DrawElements(tess.numIndexes, tess.indexes);
}

static bool R_VertexLightingInForce(void) {
    return (r_vertexLight->integer && !r_uifullscreen->integer) || glConfig.hardwareType == GLHW_PERMEDIA2;
}

static void RB_IterateStagesGeneric(bool setArraysOnce) {
    for (int stage = 0; stage < MAX_SHADER_STAGES; stage++) {
        const shaderStage_t *pStage = tess.xstages[stage];
        if (!pStage) break;

        ComputeColors(pStage);
        ComputeTexCoords(pStage);
        if (!setArraysOnce) {
            kglEnableClientState(GL_COLOR_ARRAY);
            kglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svars.colors);
        }

        if (pStage->bundle[1].image[0]) {
            DrawMultitextured(pStage);
        } else {
            if (!setArraysOnce) kglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[0]);
            if (pStage->bundle[0].vertexLightmap && R_VertexLightingInForce() && r_lightmap->integer)
                GL_Bind(tr.imgWhite);
            else
                R_BindAnimatedImage(&pStage->bundle[0]);
            GL_State(pStage->stateBits);
            R_DrawElements(tess.numIndexes, tess.indexes);
        }

        // r_lightmap shows the lightmap alone
        if (r_lightmap->integer &&
            (pStage->bundle[0].isLightmap || pStage->bundle[1].isLightmap || pStage->bundle[0].vertexLightmap))
            break;
    }
}

static void RB_LogIterator(const char *name) {
    if (!r_logFile->integer) return;
    char line[MAX_VPATH + 64];
    Com_sprintf(line, sizeof(line), "--- %s( %s ) ---\n", name, tess.shader->name);
    GLimp_WriteLog(line);
}

static void RB_LockArrays(void) {
    kglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    if (kglLockArraysEXT) {
        kglLockArraysEXT(0, tess.numVertexes);
        GLimp_WriteLog("glLockArraysEXT\n");
    }
}

static void RB_UnlockArrays(void) {
    if (kglUnlockArraysEXT) {
        kglUnlockArraysEXT();
        GLimp_WriteLog("glUnlockArraysEXT\n");
    }
}

// The surface coordinates of bundle 0, and the lightmap's of bundle 1, into the stage arrays.
static void RB_CopySurfaceTexCoords(int bundles) {
    for (int i = 0; i < tess.numVertexes; i++) {
        for (int b = 0; b < bundles; b++) {
            tess.svars.texcoords[b][i][0] = tess.texCoords[i][b][0];
            tess.svars.texcoords[b][i][1] = tess.texCoords[i][b][1];
        }
    }
}

void RB_StageIteratorGeneric(void) {
    shader_t *input = tess.shader;
    RB_DeformTessGeometry();

    RB_LogIterator("RB_StageIteratorGeneric");

    GL_Cull(input->cullType);
    if (input->polygonOffset) {
        kglEnable(GL_POLYGON_OFFSET_FILL);
        kglPolygonOffset(r_offsetfactor->value, r_offsetunits->value);
    }

    // one pass sets its arrays once; several set theirs per stage
    bool setArraysOnce = !(tess.numPasses > 1 || input->multitextureEnv);
    if (setArraysOnce) {
        kglEnableClientState(GL_COLOR_ARRAY);
        kglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svars.colors);
        kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        kglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[0]);
    } else {
        kglDisableClientState(GL_COLOR_ARRAY);
        kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    RB_LockArrays();
    if (!setArraysOnce) {
        kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        kglEnableClientState(GL_COLOR_ARRAY);
    }

    RB_IterateStagesGeneric(setArraysOnce);

    if (tess.dlightBits && input->sort <= SS_OPAQUE && !(input->surfaceFlags & (SURF_NODLIGHT | SURF_SKY)))
        ProjectDlightTexture();
    if (tess.fogNum && input->fogPass) RB_FogPass();

    RB_UnlockArrays();
    if (input->polygonOffset) kglDisable(GL_POLYGON_OFFSET_FILL);
}

// One stage of a texture lit by the entity's light, without deforms (the shader has none).
void RB_StageIteratorVertexLitTexturedUnfogged(void) {
    shader_t *input = tess.shader;
    const shaderStage_t *stage = tess.xstages[0];
    RB_CalcDiffuseColor(tess.svars.colors[0]);
    RB_LogIterator("RB_StageIteratorVertexLitTexturedUnfogged");
    GL_Cull(input->cullType);
    RB_CopySurfaceTexCoords(1);
    kglEnableClientState(GL_COLOR_ARRAY);
    kglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svars.colors);
    kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    kglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[0]);
    RB_LockArrays();
    R_BindAnimatedImage(&stage->bundle[0]);
    GL_State(stage->stateBits);
    R_DrawElements(tess.numIndexes, tess.indexes);
    if (tess.dlightBits && input->sort <= SS_OPAQUE) ProjectDlightTexture();
    if (tess.fogNum && input->fogPass) RB_FogPass();
    RB_UnlockArrays();
}

// One stage of a texture times its lightmap on two units, in white.
void RB_StageIteratorLightmappedMultitexture(void) {
    shader_t *input = tess.shader;
    const shaderStage_t *stage = tess.xstages[0];
    RB_LogIterator("RB_StageIteratorLightmappedMultitexture");
    GL_Cull(input->cullType);
    GL_State(GLS_DEFAULT);
    memcpy(tess.svars.colors, tess.constantColor255, (size_t)tess.numVertexes * 4);
    RB_CopySurfaceTexCoords(2);
    kglEnableClientState(GL_COLOR_ARRAY);
    kglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svars.colors);

    GL_SelectTexture(0);
    kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    R_BindAnimatedImage(&stage->bundle[0]);
    kglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[0]);

    GL_SelectTexture(1);
    kglEnable(GL_TEXTURE_2D);
    GL_TexEnv(r_lightmap->integer ? GL_REPLACE : GL_MODULATE);
    R_BindAnimatedImage(&stage->bundle[1]);
    kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    kglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[1]);

    RB_LockArrays();
    R_DrawElements(tess.numIndexes, tess.indexes);
    kglDisable(GL_TEXTURE_2D);
    kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL_SelectTexture(0);

    if (tess.dlightBits && input->sort <= SS_OPAQUE) ProjectDlightTexture();
    if (tess.fogNum && input->fogPass) RB_FogPass();
    RB_UnlockArrays();
}

// r_showtris: the batch's triangles as white outlines in front of everything.
static void DrawTris(void) {
    GL_Bind(tr.imgWhite);
    kglColor3f(1, 1, 1);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
    kglDepthRange(0, 0);
    kglDisableClientState(GL_COLOR_ARRAY);
    kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    RB_LockArrays();
    R_DrawElements(tess.numIndexes, tess.indexes);
    RB_UnlockArrays();
    kglDepthRange(0, 1);
}

// r_shownormals: a short white line out of each vertex along its normal.
static void DrawNormals(void) {
    GL_Bind(tr.imgWhite);
    kglColor3f(1, 1, 1);
    kglDepthRange(0, 0);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
    kglBegin(GL_LINES);
    for (int i = 0; i < tess.numVertexes; i++) {
        vec3_t end;
        kglVertex3fv(tess.xyz[i]);
        VectorMA(tess.xyz[i], 2, tess.normal[i], end);
        kglVertex3fv(end);
    }
    kglEnd();
    kglDepthRange(0, 1);
}

void RB_EndSurface(void) {
    if (tess.numIndexes == 0 || !tess.shader) return;
    // the sentinels behind the limits must never be written
    if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) ri.Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) ri.Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
    if (tess.shader == tr.shadowShader) {
        RB_ShadowTessEnd();
        return;
    }
    // r_debugSort leaves out what sorts after it; the next batch starts afresh
    if (r_debugSort->integer && r_debugSort->integer < tess.shader->sort) return;
    backEnd.pc.c_shaders++;
    backEnd.pc.c_vertexes += tess.numVertexes;
    backEnd.pc.c_indexes += tess.numIndexes;
    backEnd.pc.c_totalIndexes += tess.numIndexes * tess.numPasses;
    tess.currentStageIteratorFunc();
    if (r_showtris->integer) DrawTris();
    if (r_shownormals->integer) DrawNormals();
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    GLimp_WriteLog("----------\n");
}
