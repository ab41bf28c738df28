// The shader registry: shaders found by name and lightmap index or made (from script text, or
// implicitly from an image of the name), finished (defaults, sort, fog adjustment, the merge of
// two stages for multitexture or of all for vertex lighting, the stage iterator), made permanent
// on the hunk with a handle and a place in the sort order, remapped at run time, and listed by
// "shaderlist". Main thread only.
#include "tr_local.h"

#include <ctype.h>
#include <stdlib.h>

// Chains linked through each shader's next pointer, newest first. A name can appear several times
// in a chain, once for each lightmap index it was registered with.
static shader_t *hashTable[SHADER_HASH_SIZE];

// Ignores case, treats both slashes alike and stops at the first dot, so a name hashes the same
// with or without its extension. The size must be a power of two for the final mask to work. For
// "Ab" the sum is 97 * 119 + 98 * 120 = 23303; folding in 23303 >> 10 = 22 gives 23313, and a size
// of 1024 leaves 785.
int R_ShaderNameHash(const char *fname, int size) {
    int hash = 0;
    for (int i = 0; fname[i] != '\0' && fname[i] != '.'; i++) {
        int letter = tolower((unsigned char)fname[i]);
        if (letter == '\\') letter = '/';
        hash += letter * (i + 119);
    }
    hash = hash ^ (hash >> 10) ^ (hash >> 20);
    return hash & (size - 1);
}

// == making permanent
// Draw surfaces already queued this frame name shaders by their place in the sort order: those
// at or after the new shader's place move up one, so that they keep drawing with their own.
static void FixRenderCommandList(int newShader) {
    if (!backEndData[tr.smpFrame]) return;
    renderCommandList_t *cmdList = &backEndData[tr.smpFrame]->commands;
    byte *cmd = cmdList->cmds;
    while (cmd - cmdList->cmds < cmdList->used) {
        // Each record starts with its command number, and the number alone tells how far to step.
        // A new command of another length needs its own case here, or surfaces queued behind it
        // keep stale places.
        switch (*(const int *)cmd) {
        case RC_SET_COLOR: cmd += sizeof(setColorCommand_t); break;
        case RC_STRETCH_PIC: cmd += sizeof(stretchPicCommand_t); break;
        case RC_DRAW_BUFFER: cmd += sizeof(drawBufferCommand_t); break;
        case RC_SWAP_BUFFERS: cmd += sizeof(swapBuffersCommand_t); break;
        case RC_DRAW_SURFS: {
            drawSurfsCommand_t *ds = (drawSurfsCommand_t *)cmd;
            for (int i = 0; i < ds->numDrawSurfs; i++) {
                // The sorted place sits in the key's upper bits. If the new shader takes place 5,
                // a key with 4 is left alone and one with 5 becomes 6; the bits below the shift
                // are carried over unchanged.
                uint32_t key = ds->drawSurfs[i].key;
                int sortedIndex = (key >> SORT_SHADER_SHIFT) & SORT_SHADER_MASK;
                if (sortedIndex >= newShader) {
                    ds->drawSurfs[i].key =
                        (uint32_t)(sortedIndex + 1) << SORT_SHADER_SHIFT | (key & ((1u << SORT_SHADER_SHIFT) - 1));
                }
            }
            cmd += sizeof(drawSurfsCommand_t);
            break;
        }
        default: return;  // records of other lengths end the walk
        }
    }
}

// After every shader of lower or equal sort.
static void SortNewShader(void) {
    // Expects the new shader to be counted already and to stand in the last slot, and slides later
    // sorts up over it. With sorts 3, 3, 9 and a new 3, the 9 moves to slot 3 and the new one
    // takes slot 2, so equal sorts stay in order of registration.
    shader_t *newShader = tr.shaders[tr.numShaders - 1];
    float sort = newShader->sort;
    int i;
    for (i = tr.numShaders - 2; i >= 0; i--) {
        if (tr.sortedShaders[i]->sort <= sort) break;
        tr.sortedShaders[i + 1] = tr.sortedShaders[i];
        // Each shader also stores its own place, which has to follow the array.
        tr.sortedShaders[i + 1]->sortedIndex++;
    }
    FixRenderCommandList(i + 1);
    newShader->sortedIndex = i + 1;
    tr.sortedShaders[i + 1] = newShader;
}

// Copies the shared work shader, its stages and their modifiers into hunk memory, so the work area
// can be reused for the next one. When the table is full nothing is registered under the name, so
// a later request for it goes through the whole search again.
static shader_t *GeneratePermanentShader(void) {
    if (tr.numShaders == MAX_SHADERS) {
        ri.Printf(PRINT_WARNING, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
        return tr.defaultShader;
    }
    shader_t *newShader = (shader_t *)ri.Hunk_Alloc(sizeof(shader_t), h_low);
    *newShader = shader;
    if (shader.sort <= SS_OPAQUE)
        newShader->fogPass = FP_EQUAL;
    else if (shader.contentFlags & CONTENTS_FOG)
        newShader->fogPass = FP_LE;

    tr.shaders[tr.numShaders] = newShader;
    // The index is the handle given to callers and stays fixed, while sortedIndex changes whenever
    // a shader of lower sort is added.
    newShader->index = tr.numShaders;
    tr.sortedShaders[tr.numShaders] = newShader;
    newShader->sortedIndex = tr.numShaders;
    tr.numShaders++;

    for (int i = 0; i < newShader->numUnfoggedPasses; i++) {
        // FinishShader counts a stage it turned off for lack of an image, so the pass count can
        // exceed the stages copied. Copying ends at the gap and the remaining stage pointers stay
        // null, which code walking the passes has to check.
        if (!stages[i].active) break;
        shaderStage_t *stage = (shaderStage_t *)ri.Hunk_Alloc(sizeof(shaderStage_t), h_low);
        *stage = stages[i];
        for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
            textureBundle_t *bundle = &stage->bundle[b];
            // Until now the pointer leads into the work array texMods, which the next shader
            // clears and refills. Used modifiers are therefore copied, and a bundle without them
            // gets null instead of a pointer into that array.
            if (!bundle->numTexMods) {
                bundle->texMods = NULL;
                continue;
            }
            int size = bundle->numTexMods * (int)sizeof(texModInfo_t);
            texModInfo_t *copy = (texModInfo_t *)ri.Hunk_Alloc(size, h_low);
            memcpy(copy, bundle->texMods, size);
            bundle->texMods = copy;
        }
        newShader->stages[i] = stage;
    }

    SortNewShader();
    int hash = R_ShaderNameHash(newShader->name, SHADER_HASH_SIZE);
    // Put at the head of its chain, so a lookup by name alone finds the most recent registration
    // first.
    newShader->next = hashTable[hash];
    hashTable[hash] = newShader;
    return newShader;
}

// == finishing
#define BLEND_BITS (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)

typedef struct {
    int blendA;  // stage 0's blend bits
    int blendB;  // stage 1's
    int multitextureEnv;
    int multitextureBlend;  // the merged stage's
} collapse_t;

// Searched for an exact pair of blend modes, with -1 ending the table. Zero blend bits mean an
// opaque stage. The two filter modes both multiply the new colour with what is on screen, so they
// can be paired freely: screen * a * b equals screen * (a * b). Additive pairs likewise become
// screen + (a + b).
static const collapse_t collapse[] = {
    {0, GLS_SRCBLEND_ZERO | GLS_DSTBLEND_SRC_COLOR, GL_MODULATE, 0},
    {0, GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO, GL_MODULATE, 0},
    {GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO, GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO, GL_MODULATE,
     GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO},
    {GLS_SRCBLEND_ZERO | GLS_DSTBLEND_SRC_COLOR, GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO, GL_MODULATE,
     GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO},
    {GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO, GLS_SRCBLEND_ZERO | GLS_DSTBLEND_SRC_COLOR, GL_MODULATE,
     GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO},
    {GLS_SRCBLEND_ZERO | GLS_DSTBLEND_SRC_COLOR, GLS_SRCBLEND_ZERO | GLS_DSTBLEND_SRC_COLOR, GL_MODULATE,
     GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO},
    {0, GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE, GL_ADD, 0},
    {GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE, GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE, GL_ADD,
     GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE},
    {-1, 0, 0, 0},
};

static bool R_SameWave(const waveForm_t *a, const waveForm_t *b) {
    return a->func == b->func && a->base == b->base && a->amplitude == b->amplitude && a->phase == b->phase &&
           a->frequency == b->frequency;
}

// Stage 1 drawn on the second texture unit of stage 0, when both draw alike but for blending.
static bool CollapseMultitexture(void) {
    if (!kglActiveTextureARB) return false;
    if (!stages[0].active || !stages[1].active) return false;
    // the 3Dfx driver cannot draw two images of one texture unit at once
    if (glConfig.driverType == GLDRV_VOODOO && stages[0].bundle[0].image[0]->unit == stages[1].bundle[0].image[0]->unit)
        return false;

    unsigned abits = stages[0].stateBits, bbits = stages[1].stateBits;
    // Everything but blending and depth writing must match, such as the depth and alpha tests. The
    // merged stage keeps the depth-write bit of stage 0.
    if ((abits & ~(BLEND_BITS | GLS_DEPTHMASK_TRUE)) != (bbits & ~(BLEND_BITS | GLS_DEPTHMASK_TRUE))) return false;
    abits &= BLEND_BITS;
    bbits &= BLEND_BITS;
    int i;
    for (i = 0; collapse[i].blendA != -1; i++) {
        if ((int)abits == collapse[i].blendA && (int)bbits == collapse[i].blendB) break;
    }
    if (collapse[i].blendA == -1) return false;
    if (collapse[i].multitextureEnv == GL_ADD && !glConfig.textureEnvAddAvailable) return false;

    // The merged stage has a single colour and alpha source, so the two stages must agree on
    // theirs.
    if (stages[0].rgbGen != stages[1].rgbGen || stages[0].alphaGen != stages[1].alphaGen) return false;
    // The vertex colour multiplies only the first texture before the second is added, giving c * a
    // + b where two passes give c * a + c * b. These agree when c is 1.
    if (collapse[i].multitextureEnv == GL_ADD && stages[0].rgbGen != CGEN_IDENTITY) return false;
    if (stages[0].rgbGen == CGEN_WAVEFORM && !R_SameWave(&stages[0].rgbWave, &stages[1].rgbWave)) return false;
    if (stages[0].alphaGen == AGEN_WAVEFORM && !R_SameWave(&stages[0].alphaWave, &stages[1].alphaWave)) return false;

    // a lightmap goes to the second unit
    if (stages[0].bundle[0].isLightmap) {
        // Saved first because the next line overwrites it. This order also suits
        // ComputeStageIteratorFunc, whose lightmapped path expects the lightmap coordinates in
        // bundle 1.
        textureBundle_t lightmap = stages[0].bundle[0];
        stages[0].bundle[0] = stages[1].bundle[0];
        stages[0].bundle[1] = lightmap;
    } else {
        stages[0].bundle[1] = stages[1].bundle[0];
    }
    shader.multitextureEnv = collapse[i].multitextureEnv;
    stages[0].stateBits = (stages[0].stateBits & ~BLEND_BITS) | collapse[i].multitextureBlend;

    // Closes the gap left by the absorbed stage. The ranges overlap, hence memmove, and the last
    // slot is cleared so that it doesn't repeat the stage before it.
    memmove(&stages[1], &stages[2], sizeof(stages[0]) * (MAX_SHADER_STAGES - 2));
    memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(stages[0]));
    return true;
}

// One stage lit by the vertexes in place of the lightmap and the rest.
static void VertexLightingCollapse(void) {
    if (shader.sort == SS_OPAQUE) {
        shaderStage_t *bestStage = &stages[0];
        // Lower than the worst possible rank of -113, so the first active stage is taken at once
        // and later ones have to beat it.
        int bestImageRank = -999999;
        for (int i = 0; i < MAX_SHADER_STAGES; i++) {
            shaderStage_t *pStage = &stages[i];
            if (!pStage->active) break;
            // Ranks how much a stage looks like the plain surface image. A lightmap with its own
            // coordinates scores -105 and an unmodified texture 0, so the texture is kept. The
            // test on tcGen relies on FinishShader having filled in the unspecified ones.
            int rank = 0;
            if (pStage->bundle[0].isLightmap) rank -= 100;
            if (pStage->bundle[0].tcGen != TCGEN_TEXTURE) rank -= 5;
            if (pStage->bundle[0].numTexMods) rank -= 5;
            if (pStage->rgbGen != CGEN_IDENTITY && pStage->rgbGen != CGEN_IDENTITY_LIGHTING) rank -= 3;
            // Strictly greater, so on a tie the earlier stage wins.
            if (rank > bestImageRank) {
                bestImageRank = rank;
                bestStage = pStage;
            }
        }
        stages[0].bundle[0] = bestStage->bundle[0];
        // The chosen image may come from a blended stage, but it now stands alone as the opaque
        // surface: blending goes off and depth is written.
        stages[0].stateBits = (stages[0].stateBits & ~BLEND_BITS) | GLS_DEPTHMASK_TRUE;
        // Without a lightmap index the light comes from the current entity; otherwise it comes
        // from the colours stored in the vertexes.
        stages[0].rgbGen = shader.lightmapIndex == LIGHTMAP_NONE ? CGEN_LIGHTING_DIFFUSE : CGEN_EXACT_VERTEX;
        stages[0].alphaGen = AGEN_SKIP;
    } else {
        // Stage 1 is copied, not moved, so the tests below can still read its original colour
        // source and wave.
        if (stages[0].bundle[0].isLightmap) stages[0] = stages[1];
        // pulsing pairs and inverted entity colours keep a steady light
        if (stages[0].rgbGen == CGEN_ONE_MINUS_ENTITY || stages[1].rgbGen == CGEN_ONE_MINUS_ENTITY)
            stages[0].rgbGen = CGEN_IDENTITY_LIGHTING;
        if (stages[0].rgbGen == CGEN_WAVEFORM && stages[1].rgbGen == CGEN_WAVEFORM) {
            genFunc_t a = stages[0].rgbWave.func, b = stages[1].rgbWave.func;
            if ((a == GF_SAWTOOTH && b == GF_INVERSE_SAWTOOTH) || (a == GF_INVERSE_SAWTOOTH && b == GF_SAWTOOTH))
                stages[0].rgbGen = CGEN_IDENTITY_LIGHTING;
        }
    }
    for (int i = 1; i < MAX_SHADER_STAGES; i++) {
        if (!stages[i].active) break;
        memset(&stages[i], 0, sizeof(stages[i]));
    }
}

// Picks the drawing routine. The generic one is the fallback, and the two fast ones are chosen
// only for a single pass whose settings match exactly what they handle. It reads the pass count
// and multitextureEnv, so it has to run after the merging.
static void ComputeStageIteratorFunc(void) {
    shader.optimalStageIteratorFunc = RB_StageIteratorGeneric;
    if (shader.isSky) {
        shader.optimalStageIteratorFunc = RB_StageIteratorSky;
        return;
    }
    if (r_ignoreFastPath->integer) return;
    if (shader.numUnfoggedPasses != 1 || shader.polygonOffset || shader.numDeforms) return;
    const shaderStage_t *s0 = &stages[0];
    if (s0->rgbGen == CGEN_LIGHTING_DIFFUSE && s0->alphaGen == AGEN_IDENTITY && s0->bundle[0].tcGen == TCGEN_TEXTURE &&
        !shader.multitextureEnv) {
        shader.optimalStageIteratorFunc = RB_StageIteratorVertexLitTexturedUnfogged;
    } else if (s0->rgbGen == CGEN_IDENTITY && s0->alphaGen == AGEN_IDENTITY && s0->bundle[0].tcGen == TCGEN_TEXTURE &&
               s0->bundle[1].tcGen == TCGEN_LIGHTMAP && shader.multitextureEnv) {
        shader.optimalStageIteratorFunc = RB_StageIteratorLightmappedMultitexture;
    }
}

// Turns the work shader into a registered one. A sort of 0 means that none was chosen yet, so each
// default below applies only while it is still 0; sky is the exception and overrides a sort set
// earlier.
static shader_t *FinishShader(void) {
    bool hasLightmapStage = false;
    if (shader.isSky) shader.sort = SS_ENVIRONMENT;
    if (shader.polygonOffset && !shader.sort) shader.sort = SS_DECAL;

    int stage = 0;
    while (stage < MAX_SHADER_STAGES) {
        shaderStage_t *pStage = &stages[stage];
        if (!pStage->active) break;
        if (!pStage->bundle[0].image[0]) {
            ri.Printf(PRINT_WARNING, "Shader %s has a stage with no image\n", shader.name);
            pStage->active = 0;
            // The stage is switched off but keeps its slot and is counted, unlike a dropped detail
            // stage, whose slot is filled by the next.
            stage++;
            continue;
        }
        if (pStage->isDetail && !r_detailtextures->integer) {
            memmove(pStage, pStage + 1, sizeof(*pStage) * (MAX_SHADER_STAGES - stage - 1));
            memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(stages[0]));
            // The following stage has slid into this slot, so the same index is examined again.
            continue;
        }

        if (pStage->bundle[0].isLightmap) {
            // TCGEN_BAD stands for coordinates nobody specified: lightmaps get their own set and
            // other images the ordinary one.
            if (pStage->bundle[0].tcGen == TCGEN_BAD) pStage->bundle[0].tcGen = TCGEN_LIGHTMAP;
            hasLightmapStage = true;
        } else if (pStage->bundle[0].tcGen == TCGEN_BAD) {
            pStage->bundle[0].tcGen = TCGEN_TEXTURE;
        }

        // blended over a blended first stage: how fog should weaken it, and a default sort
        if ((pStage->stateBits & BLEND_BITS) && (stages[0].stateBits & BLEND_BITS)) {
            unsigned src = pStage->stateBits & GLS_SRCBLEND_BITS;
            unsigned dst = pStage->stateBits & GLS_DSTBLEND_BITS;
            if ((src == GLS_SRCBLEND_ONE && dst == GLS_DSTBLEND_ONE) ||
                (src == GLS_SRCBLEND_ZERO && dst == GLS_DSTBLEND_ONE_MINUS_SRC_COLOR))
                pStage->adjustColorsForFog = ACFF_MODULATE_RGB;
            else if (src == GLS_SRCBLEND_SRC_ALPHA && dst == GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA)
                pStage->adjustColorsForFog = ACFF_MODULATE_ALPHA;
            else if (src == GLS_SRCBLEND_ONE && dst == GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA)
                pStage->adjustColorsForFog = ACFF_MODULATE_RGBA;
            // The first such stage settles the sort, and later ones find it set. A stage that
            // writes depth is drawn as see-through, one that doesn't as a plain blend.
            if (!shader.sort) shader.sort = pStage->stateBits & GLS_DEPTHMASK_TRUE ? SS_SEE_THROUGH : SS_BLEND0;
        }
        stage++;
    }

    if (!shader.sort) shader.sort = SS_OPAQUE;

    // Dropping to vertex light is tried before multitexture, and only one of them runs. The pass
    // count is corrected by hand in both branches, because neither function touches it.
    if (stage > 1 && ((r_vertexLight->integer && !r_uifullscreen->integer) || glConfig.hardwareType == GLHW_PERMEDIA2)) {
        VertexLightingCollapse();
        stage = 1;
        // Makes the check below reset a world lightmap index to LIGHTMAP_NONE. The collapse reads
        // that index to choose its colour source, so it has to come before the reset.
        hasLightmapStage = false;
    } else if (stage > 1 && CollapseMultitexture()) {
        stage--;
    }

    if (shader.lightmapIndex >= 0 && !hasLightmapStage) {
        ri.Printf(PRINT_DEVELOPER, "WARNING: shader '%s' has lightmap but no lightmap stage!\n", shader.name);
        shader.lightmapIndex = LIGHTMAP_NONE;
    }

    shader.numUnfoggedPasses = stage;
    // With no stage left there is nothing to draw but fog. A shader whose image wasn't found also
    // comes through here, with no passes.
    if (stage == 0 && !shader.isSky) shader.sort = SS_FOG;

    ComputeStageIteratorFunc();
    return GeneratePermanentShader();
}

// == finding and making
static void R_ClearWorkShader(const char *name, int lightmapIndex) {
    // The work shader, stages and modifiers are globals shared by all the making functions, so
    // only one shader can be under construction at a time.
    memset(&shader, 0, sizeof(shader));
    memset(stages, 0, sizeof(stages));
    // a modifier whose arguments are missing must read as none, not as the last shader's
    memset(texMods, 0, sizeof(texMods));
    V_strncpyz(shader.name, name, sizeof(shader.name));
    shader.lightmapIndex = lightmapIndex;
    // Each stage gets its own row of modifiers for its first bundle. The second bundle is filled
    // only when CollapseMultitexture moves a bundle there, and the pointer travels with it.
    for (int i = 0; i < MAX_SHADER_STAGES; i++) stages[i].bundle[0].texMods = texMods[i];
    shader.needsNormal = shader.needsST1 = shader.needsST2 = shader.needsColor = 1;
}

// Relies on a cleared work shader: the coordinate source is left unspecified for FinishShader to
// fill in.
static void R_SetStage(int i, image_t *image, colorGen_t rgbGen, alphaGen_t alphaGen, uint32_t stateBits) {
    stages[i].active = 1;
    stages[i].bundle[0].image[0] = image;
    stages[i].rgbGen = rgbGen;
    stages[i].alphaGen = alphaGen;
    stages[i].stateBits = stateBits;
}

// A shader of one image that no script defines, by the kind of lighting asked for.
static shader_t *R_ImplicitShader(image_t *image) {
    const uint32_t filter = GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO;
    // The index must already be valid, since the default case uses it to read tr.lightmaps.
    switch (shader.lightmapIndex) {
    case LIGHTMAP_NONE: R_SetStage(0, image, CGEN_LIGHTING_DIFFUSE, AGEN_IDENTITY, GLS_DEFAULT); break;
    case LIGHTMAP_BY_VERTEX: R_SetStage(0, image, CGEN_EXACT_VERTEX, AGEN_SKIP, GLS_DEFAULT); break;
    case LIGHTMAP_2D:
        // Flat pictures take colour and alpha from the vertexes, blend by alpha and ignore depth,
        // so they cover one another in drawing order.
        R_SetStage(0, image, CGEN_VERTEX, AGEN_VERTEX,
                   GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
        break;
    case LIGHTMAP_WHITEIMAGE:
        R_SetStage(0, tr.imgWhite, CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY, GLS_DEFAULT);
        R_SetStage(1, image, CGEN_IDENTITY, AGEN_IDENTITY, filter);
        break;
    default:  // a lightmap of the world
        // The lightmap is drawn first and the image multiplied over it: light 0.5 on a texel of
        // 0.8 gives 0.4. Where multitexture is available, CollapseMultitexture can turn the two
        // into one pass.
        R_SetStage(0, tr.lightmaps[shader.lightmapIndex], CGEN_IDENTITY, AGEN_IDENTITY, GLS_DEFAULT);
        stages[0].bundle[0].isLightmap = 1;
        R_SetStage(1, image, CGEN_IDENTITY, AGEN_IDENTITY, filter);
        break;
    }
    return FinishShader();
}

// Lightmap indexes past the world's lightmaps, and negative values that name no kind, have no
// lightmap to read: they are lit by the vertexes.
static int R_ValidLightmapIndex(int lightmapIndex) {
    // The named kinds are negative, with LIGHTMAP_2D the lowest accepted. With 4 lightmaps loaded,
    // index 3 stays and 4 becomes LIGHTMAP_BY_VERTEX.
    if (lightmapIndex >= tr.numLightmaps || lightmapIndex < LIGHTMAP_2D) return LIGHTMAP_BY_VERTEX;
    return lightmapIndex;
}

static shader_t *R_FindRegisteredShader(const char *name, int lightmapIndex) {
    int hash = R_ShaderNameHash(name, SHADER_HASH_SIZE);
    for (shader_t *sh = hashTable[hash]; sh; sh = sh->next) {
        // a default shader answers for every lightmap: the files are not searched again
        if ((sh->lightmapIndex == lightmapIndex || sh->defaultShader) && !V_stricmp(sh->name, name)) return sh;
    }
    return NULL;
}

// Tries the registry, then the script text, then an image file. A name that fails in all three is
// still registered, marked as default, so the next request ends at the registry.
shader_t *R_FindShader(const char *name, int lightmapIndex, int mipRawImage) {
    if (!name || !name[0]) return tr.defaultShader;
    lightmapIndex = R_ValidLightmapIndex(lightmapIndex);

    char strippedName[MAX_VPATH];
    Com_StripExtension(name, strippedName, sizeof(strippedName));
    shader_t *sh = R_FindRegisteredShader(strippedName, lightmapIndex);
    if (sh) return sh;

    // images are made on the main thread: the render thread must have handed the context back
    if (r_smp->integer) R_SyncRenderThread();
    // Must wait until the registry search has failed and the render thread is in step, and must
    // come before parsing, which writes into these globals.
    R_ClearWorkShader(strippedName, lightmapIndex);

    const char *shaderText = R_FindShaderInShaderText(strippedName);
    if (shaderText) {
        if (r_printShaders->integer) ri.Printf(PRINT_ALL, "*SHADER* %s\n", name);
        // A script that fails to parse is still finished and registered, with whatever stages it
        // had filled by then, but it is flagged so that registration by handle reports 0.
        if (!ParseShader(&shaderText)) shader.defaultShader = 1;
        return FinishShader();
    }

    char fileName[MAX_VPATH];
    V_strncpyz(fileName, name, sizeof(fileName));
    Com_DefaultExtension(fileName, sizeof(fileName), ".tga");
    // One flag sets both image options and the wrapping: mipmapped images repeat, while the others
    // are clamped at their edges.
    image_t *image = R_FindImageFile(fileName, mipRawImage, mipRawImage, mipRawImage ? GL_REPEAT : GL_CLAMP);
    if (!image) {
        ri.Printf(PRINT_DEVELOPER, "Couldn't find image for shader %s\n", name);
        shader.defaultShader = 1;
        return FinishShader();
    }
    return R_ImplicitShader(image);
}

refHandle_t RE_RegisterShaderFromImage(const char *name, int lightmapIndex, image_t *image, int mipRawImage) {
    // Falls back to the white-image kind, unlike R_FindShader, which falls back to vertex light.
    if (lightmapIndex >= tr.numLightmaps || lightmapIndex < LIGHTMAP_2D) lightmapIndex = LIGHTMAP_WHITEIMAGE;
    shader_t *sh = R_FindRegisteredShader(name, lightmapIndex);
    // An existing shader of this name wins and the image passed in is ignored, so a caller with a
    // different image needs a different name. The name is used as given, without stripping an
    // extension.
    if (sh) return sh->index;
    if (r_smp->integer) R_SyncRenderThread();
    R_ClearWorkShader(name, lightmapIndex);
    return R_ImplicitShader(image)->index;
}

// Looks only at what is registered and creates nothing. The lightmap index is ignored, so of
// several variants the newest is returned.
shader_t *R_FindShaderByName(const char *name) {
    if (!name || !name[0]) return tr.defaultShader;
    char strippedName[MAX_VPATH];
    Com_StripExtension(name, strippedName, sizeof(strippedName));
    int hash = R_ShaderNameHash(strippedName, SHADER_HASH_SIZE);
    for (shader_t *sh = hashTable[hash]; sh; sh = sh->next) {
        if (!V_stricmp(sh->name, strippedName)) return sh;
    }
    return tr.defaultShader;
}

// Handle 0 is the default shader, because CreateInternalShaders registers it first.
shader_t *R_GetShaderByHandle(refHandle_t hShader) {
    if (hShader < 0 || hShader >= tr.numShaders) {
        ri.Printf(PRINT_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", hShader);
        return tr.defaultShader;
    }
    return tr.shaders[hShader];
}

// 0 for a default shader, which stays registered under its name.
static refHandle_t R_RegisterShaderMip(const char *name, int lightmapIndex, int mipRawImage) {
    if (strlen(name) >= MAX_VPATH) {
        ri.Printf(PRINT_ALL, "Shader name exceeds MAX_VPATH\n");
        return 0;
    }
    shader_t *sh = R_FindShader(name, lightmapIndex, mipRawImage);
    // Reports failure to the caller, yet 0 is also a usable handle that draws with the default
    // shader.
    return sh->defaultShader ? 0 : sh->index;
}

refHandle_t RE_RegisterShaderLightMap(const char *name, int lightmapIndex) {
    return R_RegisterShaderMip(name, lightmapIndex, 1);
}

refHandle_t RE_RegisterShader(const char *name) { return R_RegisterShaderMip(name, LIGHTMAP_2D, 1); }

refHandle_t RE_RegisterShaderNoMip(const char *name) { return R_RegisterShaderMip(name, LIGHTMAP_2D, 0); }

// == remapping
// Found by name, or registered for the world when not yet known.
static shader_t *R_RemapTarget(const char *name) {
    shader_t *sh = R_FindShaderByName(name);
    // Registering may also fail and give handle 0, which resolves to the default shader again and
    // is turned into null below.
    if (sh == tr.defaultShader) sh = R_GetShaderByHandle(RE_RegisterShaderLightMap(name, 0));
    return sh == tr.defaultShader ? NULL : sh;
}

void R_RemapShader(const char *shaderName, const char *newShaderName, const char *timeOffset) {
    shader_t *sh = R_RemapTarget(shaderName);
    if (!sh) {
        ri.Printf(PRINT_WARNING, "WARNING: R_RemapShader: shader %s not found\n", shaderName);
        return;
    }
    // Both names are resolved before the chain is walked, because resolving can register new
    // shaders and so change the chains.
    shader_t *sh2 = R_RemapTarget(newShaderName);
    if (!sh2) {
        ri.Printf(PRINT_WARNING, "WARNING: R_RemapShader: new shader %s not found\n", newShaderName);
        return;
    }

    // every lightmap's shader of the old name; a shader remapped to itself draws as itself
    char strippedName[MAX_VPATH];
    Com_StripExtension(shaderName, strippedName, sizeof(strippedName));
    int hash = R_ShaderNameHash(strippedName, SHADER_HASH_SIZE);
    for (sh = hashTable[hash]; sh; sh = sh->next) {
        if (!V_stricmp(sh->name, strippedName)) sh->remappedShader = sh != sh2 ? sh2 : NULL;
    }
    // The offset is stored in the replacement, so it is shared by everything drawn with that
    // shader. A null string leaves the earlier offset in place.
    if (timeOffset) sh2->timeOffset = (float)atof(timeOffset);
}

// == the list
void R_ShaderList_f(void) {
    ri.Printf(PRINT_ALL, "-----------------------\n");
    int count = 0;
    for (int i = 0; i < tr.numShaders; i++) {
        // Any argument to the command lists the shaders in drawing order instead of registration
        // order.
        const shader_t *sh = ri.Cmd_Argc() > 1 ? tr.sortedShaders[i] : tr.shaders[i];
        ri.Printf(PRINT_ALL, "%i ", sh->numUnfoggedPasses);
        ri.Printf(PRINT_ALL, sh->lightmapIndex >= 0 ? "L " : "  ");
        if (sh->multitextureEnv == GL_ADD)
            ri.Printf(PRINT_ALL, "MT(a) ");
        else if (sh->multitextureEnv == GL_MODULATE)
            ri.Printf(PRINT_ALL, "MT(m) ");
        else if (sh->multitextureEnv == GL_DECAL)
            ri.Printf(PRINT_ALL, "MT(d) ");
        else
            ri.Printf(PRINT_ALL, "      ");
        ri.Printf(PRINT_ALL, sh->explicitlyDefined ? "E " : "  ");
        if (sh->optimalStageIteratorFunc == RB_StageIteratorGeneric)
            ri.Printf(PRINT_ALL, "gen ");
        else if (sh->optimalStageIteratorFunc == RB_StageIteratorSky)
            ri.Printf(PRINT_ALL, "sky ");
        else if (sh->optimalStageIteratorFunc == RB_StageIteratorLightmappedMultitexture)
            ri.Printf(PRINT_ALL, "lmmt");
        else if (sh->optimalStageIteratorFunc == RB_StageIteratorVertexLitTexturedUnfogged)
            ri.Printf(PRINT_ALL, "vlt ");
        else
            ri.Printf(PRINT_ALL, "    ");
        ri.Printf(PRINT_ALL, sh->defaultShader ? ": %s (DEFAULTED)\n" : ": %s\n", sh->name);
        count++;
    }
    ri.Printf(PRINT_ALL, "%i total shaders\n", count);
    ri.Printf(PRINT_ALL, "------------------\n");
}

// == start-up
static void CreateInternalShaders(void) {
    tr.numShaders = 0;
    R_ClearWorkShader("<default>", LIGHTMAP_NONE);
    R_SetStage(0, tr.imgDefault, CGEN_BAD, AGEN_IDENTITY, GLS_DEFAULT);
    // Has to be the first shader finished, so that it gets index 0, the handle that also stands
    // for failure.
    tr.defaultShader = FinishShader();

    // the work shader as the default left it
    V_strncpyz(shader.name, "<stencil shadow>", sizeof(shader.name));
    // Only the name and sort change. The work stages still hold the default image, because
    // GeneratePermanentShader copied them out without clearing them, and FinishShader keeps a sort
    // that is already set.
    shader.sort = SS_STENCIL_SHADOW;
    tr.shadowShader = FinishShader();
}

static void CreateExternalShaders(void) {
    tr.projectionShadowShader = R_FindShader("projectionShadow", LIGHTMAP_NONE, 1);
    tr.flareShader = R_FindShader("flareShader", LIGHTMAP_NONE, 1);
    // flares fade by themselves and are never hidden by depth
    if (!tr.flareShader->defaultShader) {
        // Edits the permanent stages after finishing, since FinishShader may have set a fog
        // adjustment of its own. A default flare shader is left alone.
        for (int i = 0; i < tr.flareShader->numUnfoggedPasses; i++) {
            shaderStage_t *stage = tr.flareShader->stages[i];
            if (!stage) break;
            stage->adjustColorsForFog = ACFF_NONE;
            stage->stateBits |= GLS_DEPTHTEST_DISABLE;
        }
    }
    tr.sunShader = R_FindShader("sun", LIGHTMAP_NONE, 1);
}

void R_InitShaders(void) {
    ri.Printf(PRINT_ALL, "Initializing Shaders\n");
    // The chains must be empty before the first registration, or lookups after a restart would
    // follow pointers to the previous set of shaders.
    memset(hashTable, 0, sizeof(hashTable));
    CreateInternalShaders();
    // Scripts are loaded after the default shader exists, as lookups fall back to it, and before
    // the external shaders, which may be defined in them.
    R_LoadShaderScripts();
    CreateExternalShaders();
}
