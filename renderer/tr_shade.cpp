// The tessellator's batch and the generic stage iterator: a batch begins with a shader (its remap
// if it has one), collects vertexes and indexes, and is drawn when it ends by the shader's stage
// iterator, stage by stage, with each stage's colours and texture coordinates computed from its
// generators and modifiers, one texture unit or two for a stage merged for multitexture.
#include "tr_local.h"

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

static void R_DrawElements(int numIndexes, const uint32_t *indexes) {
    kglDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes);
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

void RB_StageIteratorGeneric(void) {
    shader_t *input = tess.shader;
    RB_DeformTessGeometry();

    if (r_logFile->integer) {
        char line[MAX_VPATH + 64];
        Com_sprintf(line, sizeof(line), "--- RB_StageIteratorGeneric( %s ) ---\n", input->name);
        GLimp_WriteLog(line);
    }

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

    kglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    if (kglLockArraysEXT) {
        kglLockArraysEXT(0, tess.numVertexes);
        GLimp_WriteLog("glLockArraysEXT\n");
    }
    if (!setArraysOnce) {
        kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        kglEnableClientState(GL_COLOR_ARRAY);
    }

    RB_IterateStagesGeneric(setArraysOnce);

    if (kglUnlockArraysEXT) {
        kglUnlockArraysEXT();
        GLimp_WriteLog("glUnlockArraysEXT\n");
    }
    if (input->polygonOffset) kglDisable(GL_POLYGON_OFFSET_FILL);
}

void RB_EndSurface(void) {
    if (tess.numIndexes == 0 || !tess.shader) return;
    // the sentinels behind the limits must never be written
    if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) ri.Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) ri.Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
    backEnd.pc.c_shaders++;
    backEnd.pc.c_vertexes += tess.numVertexes;
    backEnd.pc.c_indexes += tess.numIndexes;
    backEnd.pc.c_totalIndexes += tess.numIndexes * tess.numPasses;
    tess.currentStageIteratorFunc();
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    GLimp_WriteLog("----------\n");
}
