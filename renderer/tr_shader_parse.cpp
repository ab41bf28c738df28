// The shader script language: one shader's body, read from its script text into the work shader
// and its work stages (general keywords, stages with their maps, blending, colour, alpha and
// texture-coordinate generators and modifiers, deforms, sky, fog and sort), and the table of
// surface parameters that names the content and surface bits. Problems are warnings with the
// shader's name; a failed parse makes a default shader. Main thread only (the tokenizer's token
// is static).
#include "tr_local.h"

#include <math.h>
#include <stdlib.h>

// Reads one shader in a single forward pass over the caller's cursor. ParseShader checks the
// opening brace, then hands what follows a nested "{" to ParseStage and other words to
// ParseGeneralKeyword, and both write straight into the shared work shader and stages as they
// read. A keyword may stand on a later line, but its arguments must share its line. A false result
// travels up and stops the pass, leaving the work data half filled. Counters go on from what they
// held and unnamed fields keep their values, so shader and stages must be reset before each parse.
shader_t shader;
shaderStage_t stages[MAX_SHADER_STAGES];
// One row of slots for each work stage, TR_MAX_TEXMODS long, the same limit ParseTexMod checks
// before it takes a slot.
texModInfo_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];

// flags of a video map's cinematic: looping, silent, drawn through a shader
#define CIN_SHADER_FLAGS 26

// Image names come from downloaded scripts: one too long to be an image name is a missing image,
// as a script's faults make a default shader and never end the level.
static image_t *R_FindShaderImage(const char *name, int mipmap, int allowPicmip, int wrapMode) {
    // A name of MAX_VPATH characters or more leaves no room for the terminating zero in a path
    // buffer. NULL sends it down the same path as an image that cannot be found.
    if (strlen(name) >= MAX_VPATH) return NULL;
    return R_FindImageFile(name, mipmap, allowPicmip, wrapMode);
}

// Arguments are read without crossing a line break, so a missing one comes back as an empty token.
// If the read could cross, the next line's keyword would be swallowed as a value.
static const char *R_NextOnLine(const char **text) { return Com_ParseExt(text, false); }

// value × 255, truncated, low eight bits
static byte R_ColorByte(float value) { return (byte)(R_FloatToIntTruncated(value * 255) & 255); }

template <class T>
struct namedValue_t {
    // Rows are matched on the whole name, so one name may be the start of another without the
    // order of rows mattering.
    const char *name;
    T value;
};

// The value a table gives a name (compared without case); false when the name is not there.
template <class T, size_t N>
static bool R_NamedValue(const namedValue_t<T> (&table)[N], const char *name, T *value) {
    for (const namedValue_t<T> &row : table) {
        if (!V_stricmp(name, row.name)) {
            *value = row.value;
            return true;
        }
    }
    // On a miss the caller's value is left untouched. R_NamedGenerator relies on this to keep the
    // generator a stage already has.
    return false;
}

// == small parsers
static bool ParseVector(const char **text, int count, float *v) {
    const char *token = R_NextOnLine(text);
    // The bracket must be a token of its own: "( 1 0 0 )" passes, while a token such as "(1" does
    // not equal "(" and is refused.
    if (strcmp(token, "(")) {
        ri.Printf(PRINT_WARNING, "WARNING: missing parenthesis in shader '%s'\n", shader.name);
        return false;
    }
    for (int i = 0; i < count; i++) {
        token = R_NextOnLine(text);
        // Elements read before the gap stay in v, so a caller that carries on after false must
        // have filled v first, as ParseRgbGen does with zeros.
        if (!token[0]) {
            ri.Printf(PRINT_WARNING, "WARNING: missing vector element in shader '%s'\n", shader.name);
            return false;
        }
        v[i] = (float)atof(token);
    }
    token = R_NextOnLine(text);
    if (strcmp(token, ")")) {
        ri.Printf(PRINT_WARNING, "WARNING: missing parenthesis in shader '%s'\n", shader.name);
        return false;
    }
    return true;
}

static unsigned NameToAFunc(const char *funcname) {
    if (!V_stricmp(funcname, "GT0")) return GLS_ATEST_GT_0;
    if (!V_stricmp(funcname, "LT128")) return GLS_ATEST_LT_80;
    if (!V_stricmp(funcname, "GE128")) return GLS_ATEST_GE_80;
    // The 0 returned below means no alpha test bits, so a misspelt name draws the stage without an
    // alpha test instead of failing the shader.
    ri.Printf(PRINT_WARNING, "WARNING: invalid alphaFunc name '%s' in shader '%s'\n", funcname, shader.name);
    return 0;
}

typedef struct {
    const char *name;
    unsigned bits;
} blendName_t;

// Source and destination have separate tables because their state bits differ and so do the names
// they accept: GL_DST_COLOR is known only here, GL_SRC_COLOR only in the destination table. The
// NULL row ends the search and holds the substitute.
static const blendName_t srcBlendNames[] = {
    {"GL_ONE", GLS_SRCBLEND_ONE},
    {"GL_ZERO", GLS_SRCBLEND_ZERO},
    {"GL_DST_COLOR", GLS_SRCBLEND_DST_COLOR},
    {"GL_ONE_MINUS_DST_COLOR", GLS_SRCBLEND_ONE_MINUS_DST_COLOR},
    {"GL_SRC_ALPHA", GLS_SRCBLEND_SRC_ALPHA},
    {"GL_ONE_MINUS_SRC_ALPHA", GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA},
    {"GL_DST_ALPHA", GLS_SRCBLEND_DST_ALPHA},
    {"GL_ONE_MINUS_DST_ALPHA", GLS_SRCBLEND_ONE_MINUS_DST_ALPHA},
    {"GL_SRC_ALPHA_SATURATE", GLS_SRCBLEND_ALPHA_SATURATE},
    {NULL, GLS_SRCBLEND_ONE},
};

static const blendName_t dstBlendNames[] = {
    {"GL_ONE", GLS_DSTBLEND_ONE},
    {"GL_ZERO", GLS_DSTBLEND_ZERO},
    {"GL_SRC_ALPHA", GLS_DSTBLEND_SRC_ALPHA},
    {"GL_ONE_MINUS_SRC_ALPHA", GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA},
    {"GL_DST_ALPHA", GLS_DSTBLEND_DST_ALPHA},
    {"GL_ONE_MINUS_DST_ALPHA", GLS_DSTBLEND_ONE_MINUS_DST_ALPHA},
    {"GL_SRC_COLOR", GLS_DSTBLEND_SRC_COLOR},
    {"GL_ONE_MINUS_SRC_COLOR", GLS_DSTBLEND_ONE_MINUS_SRC_COLOR},
    {NULL, GLS_DSTBLEND_ONE},
};

// An unknown name gives its side's GL_ONE, the last row.
static unsigned NameToBlendMode(const blendName_t *table, const char *name) {
    for (; table->name; table++) {
        if (!V_stricmp(name, table->name)) return table->bits;
    }
    ri.Printf(PRINT_WARNING, "WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name,
              shader.name);
    // The loop has stopped on the NULL row, so table now points at the substitute bits. A table
    // without that row would be read past its end.
    return table->bits;
}

static unsigned NameToSrcBlendMode(const char *name) { return NameToBlendMode(srcBlendNames, name); }

static unsigned NameToDstBlendMode(const char *name) { return NameToBlendMode(dstBlendNames, name); }

static genFunc_t NameToGenFunc(const char *funcname) {
    static const namedValue_t<genFunc_t> funcs[] = {{"sin", GF_SIN},           {"square", GF_SQUARE},
                                                    {"triangle", GF_TRIANGLE}, {"sawtooth", GF_SAWTOOTH},
                                                    {"inversesawtooth", GF_INVERSE_SAWTOOTH}, {"noise", GF_NOISE}};
    genFunc_t func;
    if (R_NamedValue(funcs, funcname, &func)) return func;
    ri.Printf(PRINT_WARNING, "WARNING: invalid genfunc name '%s' in shader '%s'\n", funcname, shader.name);
    // A wrong function name still gives a usable wave, a sine, and the numbers after it are read
    // as usual.
    return GF_SIN;
}

// Function, base, amplitude, phase, frequency; the values read before a missing one stay.
static void ParseWaveForm(const char **text, waveForm_t *wave) {
    const char *token = R_NextOnLine(text);
    if (!token[0]) {
        ri.Printf(PRINT_WARNING, "WARNING: missing waveform parm in shader '%s'\n", shader.name);
        return;
    }
    wave->func = NameToGenFunc(token);
    // The array fixes the order of the numbers in the script: "sin 0.5 0.25 0 2" gives base 0.5,
    // amplitude 0.25, phase 0 and frequency 2.
    float *values[4] = {&wave->base, &wave->amplitude, &wave->phase, &wave->frequency};
    for (float *v : values) {
        token = R_NextOnLine(text);
        if (!token[0]) {
            ri.Printf(PRINT_WARNING, "WARNING: missing waveform parm in shader '%s'\n", shader.name);
            // Nothing is reported to the caller, which switches to its wave form type either way.
            // After "sin 0.5 0.5" the phase and frequency keep the values they had.
            return;
        }
        *v = (float)atof(token);
    }
}

// Reads count numbers of the text into values, warning once when one is missing.
static bool ParseNumbers(const char **text, float *const *values, int count, const char *missing) {
    for (int i = 0; i < count; i++) {
        const char *token = R_NextOnLine(text);
        if (!token[0]) {
            // The message is itself the format string, so what a caller passes must hold exactly
            // one %s, for the shader's name.
            ri.Printf(PRINT_WARNING, missing, shader.name);
            return false;
        }
        *values[i] = (float)atof(token);
    }
    return true;
}

// The slot is taken and counted before its arguments are read: a modifier whose arguments are
// missing stays TMOD_NONE, which ends the stage's modifiers when it is drawn.
static void ParseTexMod(const char *text, shaderStage_t *stage) {
    textureBundle_t *bundle = &stage->bundle[0];
    // The limit is tested before the slot is addressed. This ends in ri.Error and not in a
    // warning, and the lines below count on not being reached with a full array.
    if (bundle->numTexMods == TR_MAX_TEXMODS)
        ri.Error(ERR_DROP, "ERROR: too many tcMod stages in shader '%s'\n", shader.name);
    texModInfo_t *tmi = &bundle->texMods[bundle->numTexMods];
    bundle->numTexMods++;

    // text is this function's own copy of the pointer, into the line that ParseStage gathered, so
    // reading here does not move the script's cursor.
    const char **p = &text;
    const char *token = R_NextOnLine(p);
    if (!V_stricmp(token, "turb")) {
        token = R_NextOnLine(p);
        if (!token[0]) {
            ri.Printf(PRINT_WARNING, "WARNING: missing tcMod turb parms in shader '%s'\n", shader.name);
            return;
        }
        // turb takes four numbers and no function name, so wave.func is left alone, unlike stretch
        // below. The base is read by itself to give its absence a message of its own.
        tmi->wave.base = (float)atof(token);
        float *rest[3] = {&tmi->wave.amplitude, &tmi->wave.phase, &tmi->wave.frequency};
        if (!ParseNumbers(p, rest, 3, "WARNING: missing tcMod turb in shader '%s'\n")) return;
        // The type is written last, once the numbers are complete, so a half-read modifier does
        // not become active. The other kinds with arguments follow the same order.
        tmi->type = TMOD_TURBULENT;
    } else if (!V_stricmp(token, "scale")) {
        float *st[2] = {&tmi->scale[0], &tmi->scale[1]};
        if (!ParseNumbers(p, st, 2, "WARNING: missing scale parms in shader '%s'\n")) return;
        tmi->type = TMOD_SCALE;
    } else if (!V_stricmp(token, "scroll")) {
        float *st[2] = {&tmi->scroll[0], &tmi->scroll[1]};
        if (!ParseNumbers(p, st, 2, "WARNING: missing scale scroll parms in shader '%s'\n")) return;
        tmi->type = TMOD_SCROLL;
    } else if (!V_stricmp(token, "stretch")) {
        token = R_NextOnLine(p);
        if (!token[0]) {
            ri.Printf(PRINT_WARNING, "WARNING: missing stretch parms in shader '%s'\n", shader.name);
            return;
        }
        tmi->wave.func = NameToGenFunc(token);
        float *wave[4] = {&tmi->wave.base, &tmi->wave.amplitude, &tmi->wave.phase, &tmi->wave.frequency};
        if (!ParseNumbers(p, wave, 4, "WARNING: missing stretch parms in shader '%s'\n")) return;
        tmi->type = TMOD_STRETCH;
    } else if (!V_stricmp(token, "transform")) {
        // The script gives the matrix row by row, then the translation: "transform 1 0 0 1 0.5 0"
        // stores the rows 1 0 and 0 1 and a translate of 0.5 and 0.
        float *m[6] = {&tmi->matrix[0][0], &tmi->matrix[0][1], &tmi->matrix[1][0],
                       &tmi->matrix[1][1], &tmi->translate[0], &tmi->translate[1]};
        if (!ParseNumbers(p, m, 6, "WARNING: missing transform parms in shader '%s'\n")) return;
        tmi->type = TMOD_TRANSFORM;
    } else if (!V_stricmp(token, "rotate")) {
        float *speed[1] = {&tmi->rotateSpeed};
        if (!ParseNumbers(p, speed, 1, "WARNING: missing tcMod rotate parms in shader '%s'\n")) return;
        tmi->type = TMOD_ROTATE;
    } else if (!V_stricmp(token, "entityTranslate")) {
        tmi->type = TMOD_ENTITY_TRANSLATE;
    } else {
        // The slot stays counted here as well, with its type as it was before the line was read.
        ri.Printf(PRINT_WARNING, "WARNING: unknown tcMod '%s' in shader '%s'\n", token, shader.name);
    }
}

// == stages
// "map" and "clampmap" and each image of "animMap": the image or the reason it failed.
static bool ParseStageImage(const char *name, int wrapMode, image_t **image) {
    *image = R_FindShaderImage(name, !shader.noMipMaps, !shader.noPicMip, wrapMode);
    // The image is looked up while the stage is being read, with the shader's flags as they are at
    // that moment. "nomipmaps" and "nopicmip" therefore act on the stages that follow them in the
    // script, not on earlier ones.
    if (*image) return true;
    ri.Printf(PRINT_WARNING, "WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", name, shader.name);
    return false;
}

// The kind of an rgbGen or alphaGen, or NULL (with the warning) when the line has none.
static const char *R_GeneratorKind(const char **text, const char *keyword) {
    const char *token = R_NextOnLine(text);
    // The pointer leads to the tokenizer's static token, so it holds good until the next read.
    // Callers finish comparing it before they read an argument.
    if (token[0]) return token;
    ri.Printf(PRINT_WARNING, "WARNING: missing parameters for %s in shader '%s'\n", keyword, shader.name);
    return NULL;
}

// The kinds of rgbGen and alphaGen that are a wave form or a name alone.
template <class T, size_t N>
static void R_NamedGenerator(const char **text, const char *token, const namedValue_t<T> (&plain)[N], T waveGen,
                             waveForm_t *wave, T *gen, const char *keyword) {
    // "wave" is the one kind here that has arguments. The generator is set after the wave form is
    // read, even if that line was cut short.
    if (!V_stricmp(token, "wave")) {
        ParseWaveForm(text, wave);
        *gen = waveGen;
    } else if (!R_NamedValue(plain, token, gen)) {
        // An unknown kind is not fatal: the generator keeps its former value. An rgbGen that is
        // still CGEN_BAD gets its default at the end of ParseStage.
        ri.Printf(PRINT_WARNING, "WARNING: unknown %s parameter '%s' in shader '%s'\n", keyword, token, shader.name);
    }
}

// Handles the two kinds that touch more than rgbGen, "const" and "vertex", and leaves the rest to
// R_NamedGenerator. No outcome fails the stage.
static void ParseRgbGen(const char **text, shaderStage_t *stage) {
    const char *token = R_GeneratorKind(text, "rgbGen");
    if (!token) return;
    static const namedValue_t<colorGen_t> plain[] = {{"identity", CGEN_IDENTITY},
                                                     {"identityLighting", CGEN_IDENTITY_LIGHTING},
                                                     {"entity", CGEN_ENTITY},
                                                     {"oneMinusEntity", CGEN_ONE_MINUS_ENTITY},
                                                     {"exactVertex", CGEN_EXACT_VERTEX},
                                                     {"lightingDiffuse", CGEN_LIGHTING_DIFFUSE},
                                                     {"oneMinusVertex", CGEN_ONE_MINUS_VERTEX}};
    if (!V_stricmp(token, "const")) {
        // components a malformed vector did not give are 0
        vec3_t color = {0, 0, 0};
        ParseVector(text, 3, color);
        // "( 1 0.5 0 )" gives the bytes 255, 127 and 0, as 127.5 is truncated. Values above 1 wrap
        // instead of clamping: 2 gives 510, whose low eight bits are 254. The fourth byte belongs
        // to "alphaGen const".
        for (int i = 0; i < 3; i++) stage->constantColor[i] = R_ColorByte(color[i]);
        stage->rgbGen = CGEN_CONST;
        return;
    }
    if (!V_stricmp(token, "vertex")) {
        stage->rgbGen = CGEN_VERTEX;
        // Vertex colour brings vertex alpha along, unless another alphaGen was chosen before it.
        // AGEN_IDENTITY counts as no choice, so an "alphaGen identity" line is replaced when it
        // stands before "rgbGen vertex" and holds when it stands after.
        if (stage->alphaGen == AGEN_IDENTITY) stage->alphaGen = AGEN_VERTEX;
        return;
    }
    R_NamedGenerator(text, token, plain, CGEN_WAVEFORM, &stage->rgbWave, &stage->rgbGen, "rgbGen");
}

static void ParseAlphaGen(const char **text, shaderStage_t *stage) {
    const char *token = R_GeneratorKind(text, "alphaGen");
    if (!token) return;
    static const namedValue_t<alphaGen_t> plain[] = {{"identity", AGEN_IDENTITY},
                                                     {"entity", AGEN_ENTITY},
                                                     {"oneMinusEntity", AGEN_ONE_MINUS_ENTITY},
                                                     {"vertex", AGEN_VERTEX},
                                                     {"lightingSpecular", AGEN_LIGHTING_SPECULAR},
                                                     {"oneMinusVertex", AGEN_ONE_MINUS_VERTEX}};
    if (!V_stricmp(token, "const")) {
        token = R_NextOnLine(text);
        // A missing number is an empty token, which atof turns into 0, so the alpha is 0 with no
        // warning. 0.5 gives the byte 127.
        stage->constantColor[3] = R_ColorByte((float)atof(token));
        stage->alphaGen = AGEN_CONST;
        return;
    }
    if (!V_stricmp(token, "portal")) {
        stage->alphaGen = AGEN_PORTAL;
        token = R_NextOnLine(text);
        if (!token[0]) {
            // The range is kept in the shader and not in the stage, so with several portal stages
            // the last one read decides.
            shader.portalRange = 256;
            ri.Printf(PRINT_WARNING,
                      "WARNING: missing range parameter for alphaGen portal in shader '%s', defaulting to 256\n",
                      shader.name);
        } else {
            shader.portalRange = (float)atof(token);
        }
        return;
    }
    R_NamedGenerator(text, token, plain, AGEN_WAVEFORM, &stage->alphaWave, &stage->alphaGen, "alphaGen");
}

static void ParseTcGen(const char **text, shaderStage_t *stage) {
    textureBundle_t *bundle = &stage->bundle[0];
    const char *token = R_NextOnLine(text);
    if (!token[0]) {
        // A missing or unknown name leaves tcGen as it was, and the stage goes on.
        ri.Printf(PRINT_WARNING, "WARNING: missing texgen parm in shader '%s'\n", shader.name);
    } else if (!V_stricmp(token, "environment")) {
        bundle->tcGen = TCGEN_ENVIRONMENT_MAPPED;
    } else if (!V_stricmp(token, "lightmap")) {
        bundle->tcGen = TCGEN_LIGHTMAP;
    } else if (!V_stricmp(token, "texture") || !V_stricmp(token, "base")) {
        bundle->tcGen = TCGEN_TEXTURE;
    } else if (!V_stricmp(token, "vector")) {
        // Two bracketed vectors on the same line, one for each texture coordinate: "tcGen vector (
        // 1 0 0 ) ( 0 1 0 )".
        ParseVector(text, 3, bundle->tcGenVectors[0]);
        ParseVector(text, 3, bundle->tcGenVectors[1]);
        bundle->tcGen = TCGEN_VECTOR;
    } else {
        ri.Printf(PRINT_WARNING, "WARNING: unknown texgen parm in shader '%s'\n", shader.name);
    }
}

// The argument of a stage keyword (named as its message names it), or NULL with the warning when
// the line has none: the stage then fails.
static const char *R_StageArgument(const char **text, const char *keyword) {
    const char *token = R_NextOnLine(text);
    if (token[0]) return token;
    ri.Printf(PRINT_WARNING, "WARNING: missing parameter for '%s' keyword in shader '%s'\n", keyword, shader.name);
    return NULL;
}

// Reads from just after the stage's "{" to its "}". The state bits are gathered in locals and
// joined at the end, because the final depth mask, blend bits and default colour depend on
// keywords that may come in any order. Fields that no keyword names keep what the stage came in
// with, so it must come in reset: CGEN_BAD is how an unset rgbGen is recognised.
static bool ParseStage(shaderStage_t *stage, const char **text) {
    unsigned depthMaskBits = GLS_DEPTHMASK_TRUE, blendSrcBits = 0, blendDstBits = 0, atestBits = 0,
             depthFuncBits = 0;
    bool depthMaskExplicit = false;
    stage->active = 1;

    for (;;) {
        const char *token = Com_ParseExt(text, true);
        // An empty token from a read that may cross lines means the text has run out, not that a
        // line has ended.
        if (!token[0]) {
            ri.Printf(PRINT_WARNING, "WARNING: no matching '}' found\n");
            return false;
        }
        if (token[0] == '}') break;

        if (!V_stricmp(token, "map")) {
            token = R_StageArgument(text, "map");
            if (!token) return false;
            if (!V_stricmp(token, "$whiteimage")) {
                stage->bundle[0].image[0] = tr.imgWhite;
            } else if (!V_stricmp(token, "$lightmap")) {
                stage->bundle[0].isLightmap = 1;
                // The index must name a loaded lightmap. With four loaded, 0 to 3 are used, while
                // 4 or a negative index takes the white image, though the bundle stays marked as a
                // lightmap.
                bool lit = shader.lightmapIndex >= 0 && shader.lightmapIndex < tr.numLightmaps;
                stage->bundle[0].image[0] = lit ? tr.lightmaps[shader.lightmapIndex] : tr.imgWhite;
            } else if (!ParseStageImage(token, GL_REPEAT, &stage->bundle[0].image[0])) {
                return false;
            }
        } else if (!V_stricmp(token, "clampmap")) {
            token = R_StageArgument(text, "clampmap");
            if (!token) return false;
            // Differs from "map" in the wrap mode, and in that the "$" names have no special
            // meaning here.
            if (!ParseStageImage(token, GL_CLAMP, &stage->bundle[0].image[0])) return false;
        } else if (!V_stricmp(token, "animMap")) {
            token = R_StageArgument(text, "animMmap");
            if (!token) return false;
            textureBundle_t *bundle = &stage->bundle[0];
            // The number must be converted before the loop, as the next read overwrites the static
            // token.
            bundle->imageAnimationSpeed = (float)atof(token);
            // names past the eighth are read and left
            for (;;) {
                token = R_NextOnLine(text);
                if (!token[0]) break;
                if (bundle->numImageAnimations < MAX_IMAGE_ANIMATIONS) {
                    // One missing image among those kept fails the whole stage. Names past the
                    // limit are not looked up, so a missing one there does no harm.
                    if (!ParseStageImage(token, GL_REPEAT, &bundle->image[bundle->numImageAnimations])) return false;
                    // Counted after the image is found, so the count covers loaded images only. It
                    // is not reset here: a second "animMap" line in the same stage adds to the
                    // first.
                    bundle->numImageAnimations++;
                }
            }
        } else if (!V_stricmp(token, "videoMap")) {
            token = R_StageArgument(text, "videoMmap");
            if (!token) return false;
            textureBundle_t *bundle = &stage->bundle[0];
            bundle->videoMapHandle = ri.CIN_PlayCinematic(token, 0, 0, 256, 256, CIN_SHADER_FLAGS);
            // The handle doubles as the index of the scratch image that the video is drawn from,
            // so it must fall within that array. When it does not, the stage goes on with the
            // image it had.
            if (bundle->videoMapHandle >= 0 && bundle->videoMapHandle < NUM_SCRATCH_IMAGES) {
                bundle->isVideoMap = 1;
                bundle->image[0] = tr.imgScratch[bundle->videoMapHandle];
            }
        } else if (!V_stricmp(token, "alphaFunc")) {
            token = R_StageArgument(text, "alphaFunc");
            if (!token) return false;
            // The last "alphaFunc" wins, and an unknown name gives 0, which also clears an earlier
            // one.
            atestBits = NameToAFunc(token);
        } else if (!V_stricmp(token, "depthfunc")) {
            token = R_StageArgument(text, "depthfunc");
            if (!token) return false;
            if (!V_stricmp(token, "lequal")) {
                // Less-or-equal is the state with no depth function bits, so this undoes an
                // earlier "equal". An unknown name leaves the earlier choice standing.
                depthFuncBits = 0;
            } else if (!V_stricmp(token, "equal")) {
                depthFuncBits = GLS_DEPTHFUNC_EQUAL;
            } else {
                ri.Printf(PRINT_WARNING, "WARNING: unknown depthfunc '%s' in shader '%s'\n", token, shader.name);
            }
        } else if (!V_stricmp(token, "detail")) {
            stage->isDetail = 1;
        } else if (!V_stricmp(token, "blendfunc")) {
            token = R_NextOnLine(text);
            if (!token[0]) {
                ri.Printf(PRINT_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", shader.name);
                // Unlike the keywords that use R_StageArgument, a bare "blendFunc" does not fail
                // the stage. The jump leaves the blend bits and the depth mask as they were.
                continue;
            }
            if (!V_stricmp(token, "add")) {
                // Source and destination are summed at full strength, so the stage can only
                // brighten what is there.
                blendSrcBits = GLS_SRCBLEND_ONE;
                blendDstBits = GLS_DSTBLEND_ONE;
            } else if (!V_stricmp(token, "filter")) {
                // The new colour is multiplied by the one already there and the old one is
                // dropped: 0.5 drawn over 0.8 leaves 0.4.
                blendSrcBits = GLS_SRCBLEND_DST_COLOR;
                blendDstBits = GLS_DSTBLEND_ZERO;
            } else if (!V_stricmp(token, "blend")) {
                // The usual mix by alpha: an alpha of 0.25 gives a quarter of the new colour and
                // three quarters of the old.
                blendSrcBits = GLS_SRCBLEND_SRC_ALPHA;
                blendDstBits = GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
            } else {
                // The first name has to become bits before the second is read, because both reads
                // return the same static token.
                blendSrcBits = NameToSrcBlendMode(token);
                token = R_NextOnLine(text);
                if (!token[0]) {
                    ri.Printf(PRINT_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", shader.name);
                    // By now the source half is stored, while the destination half and the depth
                    // mask keep their former values.
                    continue;
                }
                blendDstBits = NameToDstBlendMode(token);
            }
            // a blended stage writes no depth unless it said so
            if (!depthMaskExplicit) depthMaskBits = 0;
        } else if (!V_stricmp(token, "rgbGen")) {
            ParseRgbGen(text, stage);
        } else if (!V_stricmp(token, "alphaGen")) {
            ParseAlphaGen(text, stage);
        } else if (!V_stricmp(token, "texgen") || !V_stricmp(token, "tcGen")) {
            ParseTcGen(text, stage);
        } else if (!V_stricmp(token, "tcMod")) {
            // The whole line is gathered first and ParseTexMod reads from the copy. The script's
            // cursor thus ends at the line's end however many arguments the modifier uses, and
            // surplus words are not taken for stage keywords, which would fail the stage.
            char buffer[MAX_TOKEN_CHARS] = "";
            for (;;) {
                token = R_NextOnLine(text);
                if (!token[0]) break;
                V_strcat(buffer, sizeof(buffer), token);
                // The space keeps the words apart when the copy is split into tokens again.
                V_strcat(buffer, sizeof(buffer), " ");
            }
            ParseTexMod(buffer, stage);
        } else if (!V_stricmp(token, "depthwrite")) {
            depthMaskBits = GLS_DEPTHMASK_TRUE;
            // The flag makes the order of the two keywords irrelevant. A "depthwrite" before
            // "blendfunc" keeps the mask from being cleared, and one after it sets the mask again.
            depthMaskExplicit = true;
        } else {
            ri.Printf(PRINT_WARNING, "WARNING: unknown parameter '%s' in shader '%s'\n", token, shader.name);
            // An unknown keyword fails the stage and with it the shader, whereas an unknown
            // argument to a known keyword mostly gets by with a warning.
            return false;
        }
    }

    // With no usable rgbGen the default follows the source factor. An unblended stage, "add" and
    // "blend" get identity lighting, while "filter", whose source factor is the destination
    // colour, gets plain identity.
    if (stage->rgbGen == CGEN_BAD) {
        if (blendSrcBits == 0 || blendSrcBits == GLS_SRCBLEND_ONE || blendSrcBits == GLS_SRCBLEND_SRC_ALPHA)
            stage->rgbGen = CGEN_IDENTITY_LIGHTING;
        else
            stage->rgbGen = CGEN_IDENTITY;
    }
    // ONE, ZERO replaces what is there: no blending at all
    if (blendSrcBits == GLS_SRCBLEND_ONE && blendDstBits == GLS_DSTBLEND_ZERO) {
        blendSrcBits = blendDstBits = 0;
        // "blendFunc GL_ONE GL_ZERO" had its depth mask cleared when the pair was read. As the
        // stage now counts as opaque, it writes depth again, whether or not "depthwrite" was
        // given.
        depthMaskBits = GLS_DEPTHMASK_TRUE;
    }
    // an entity's alpha means nothing to a colour that ignores it
    if (stage->alphaGen == AGEN_ENTITY && (stage->rgbGen == CGEN_IDENTITY || stage->rgbGen == CGEN_LIGHTING_DIFFUSE))
        stage->alphaGen = AGEN_SKIP;
    // The groups are joined by OR, so their bits must not overlap. This has to come after the
    // corrections above, which still change the blend and depth bits.
    stage->stateBits = depthMaskBits | blendSrcBits | blendDstBits | atestBits | depthFuncBits;
    return true;
}

// == shader-wide keywords
static void ParseDeform(const char **text) {
    const char *token = R_NextOnLine(text);
    if (!token[0]) {
        ri.Printf(PRINT_WARNING, "WARNING: missing deform parm in shader '%s'\n", shader.name);
        return;
    }
    if (shader.numDeforms == MAX_SHADER_DEFORMS) {
        ri.Printf(PRINT_WARNING, "WARNING: MAX_SHADER_DEFORMS in '%s'\n", shader.name);
        return;
    }
    // taken and counted first: a deform whose arguments are missing stays DEFORM_NONE
    deformStage_t *ds = &shader.deforms[shader.numDeforms];
    shader.numDeforms++;

    if (!V_stricmp(token, "projectionShadow")) {
        ds->deformation = DEFORM_PROJECTION_SHADOW;
    } else if (!V_stricmp(token, "autosprite")) {
        ds->deformation = DEFORM_AUTOSPRITE;
    } else if (!V_stricmp(token, "autosprite2")) {
        ds->deformation = DEFORM_AUTOSPRITE2;
    } else if (!V_stricmpn(token, "text", 4)) {
        // "text3" gives 3 and so DEFORM_TEXT0 + 3, which needs the eight text deforms to have
        // consecutive values. Plain "text" has the terminating zero in this place, giving -48, and
        // "text9" gives 9: both fall back to 0.
        int n = token[4] - '0';
        if (n < 0 || n > 7) n = 0;
        ds->deformation = (deform_t)(DEFORM_TEXT0 + n);
    } else if (!V_stricmp(token, "bulge")) {
        float *bulge[3] = {&ds->bulgeWidth, &ds->bulgeHeight, &ds->bulgeSpeed};
        if (!ParseNumbers(text, bulge, 3, "WARNING: missing deformVertexes bulge parm in shader '%s'\n")) return;
        ds->deformation = DEFORM_BULGE;
    } else if (!V_stricmp(token, "wave")) {
        token = R_NextOnLine(text);
        if (!token[0]) {
            ri.Printf(PRINT_WARNING, "WARNING: missing deformVertexes parm in shader '%s'\n", shader.name);
            return;
        }
        float div = (float)atof(token);
        if (div != 0) {
            // The script gives a divisor and the deform stores its inverse: "wave 100 sin 0 3 0 1"
            // has a spread of 0.01. A divisor of 0 takes the fixed spread below instead of a
            // division by zero.
            ds->deformationSpread = 1.0f / div;
        } else {
            ds->deformationSpread = 100.0f;
            ri.Printf(PRINT_WARNING, "WARNING: illegal div value of 0 in deformVertexes command for shader '%s'\n",
                      shader.name);
        }
        // A wave form cut short gives its own warning and the deform still becomes a wave, with
        // the numbers read so far.
        ParseWaveForm(text, &ds->deformationWave);
        ds->deformation = DEFORM_WAVE;
    } else if (!V_stricmp(token, "normal")) {
        // Only amplitude and frequency are given, in that order: "normal 0.3 2". The function,
        // base and phase of the wave are left alone.
        float *wave[2] = {&ds->deformationWave.amplitude, &ds->deformationWave.frequency};
        if (!ParseNumbers(text, wave, 2, "WARNING: missing deformVertexes parm in shader '%s'\n")) return;
        ds->deformation = DEFORM_NORMALS;
    } else if (!V_stricmp(token, "move")) {
        // Three bare numbers without brackets, then a full wave form: "move 0 0 8 sin 0 1 0 0.5".
        float *move[3] = {&ds->moveVector[0], &ds->moveVector[1], &ds->moveVector[2]};
        if (!ParseNumbers(text, move, 3, "WARNING: missing deformVertexes parm in shader '%s'\n")) return;
        ParseWaveForm(text, &ds->deformationWave);
        ds->deformation = DEFORM_MOVE;
    } else {
        ri.Printf(PRINT_WARNING, "WARNING: unknown deformVertexes subtype '%s' found in shader '%s'\n", token,
                  shader.name);
    }
}

// One side of a sky box: "base_rt.tga" and the others; missing images, and names too long for an
// image name, are the default image.
static void ParseSkyBox(const char *base, int wrapMode, image_t **box) {
    // The order here fixes which side each index of the box holds, so the code that draws the sky
    // must use the same order.
    static const char *suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
    for (int i = 0; i < 6; i++) {
        image_t *image = NULL;
        // The six suffixes have equal length, so testing one covers them all. If MAX_VPATH were
        // 64, the longest base would be 56 characters: 56 and 7 make 63, with one left for the
        // terminating zero.
        if (strlen(base) + strlen("_rt.tga") < MAX_VPATH) {
            char pathname[MAX_VPATH];
            Com_sprintf(pathname, sizeof(pathname), "%s_%s.tga", base, suffixes[i]);
            image = R_FindImageFile(pathname, 1, 1, wrapMode);
        }
        // A missing side does not fail the shader, as a missing stage image does. The default
        // image fills the gap, so the other sides still show.
        box[i] = image ? image : tr.imgDefault;
    }
}

// Takes an outer box, a cloud height and an inner box, as in "skyparms env/hills 512 -", where "-"
// means no box. What was read before a missing parameter stays, but isSky is set at the very end,
// so a cut line does not make a sky.
static void ParseSkyParms(const char **text) {
    const char *token = R_NextOnLine(text);
    if (!token[0]) {
        ri.Printf(PRINT_WARNING, "WARNING: 'skyParms' missing parameter in shader '%s'\n", shader.name);
        return;
    }
    if (strcmp(token, "-")) {
        char base[MAX_TOKEN_CHARS];
        // The name is copied out of the tokenizer's static buffer, so it no longer depends on that
        // buffer while the six images are loaded.
        V_strncpyz(base, token, sizeof(base));
        // Clamping to the edge keeps texture filtering from mixing in the opposite border of an
        // image, which would show as seams where the sides meet. The inner box below repeats
        // instead.
        ParseSkyBox(base, GL_CLAMP_TO_EDGE, shader.sky.outerbox);
    }

    token = R_NextOnLine(text);
    if (!token[0]) {
        ri.Printf(PRINT_WARNING, "WARNING: 'skyParms' missing parameter in shader '%s'\n", shader.name);
        return;
    }
    shader.sky.cloudHeight = (float)atof(token);
    // atof gives 0 for a word that is not a number, so "-" in this place also means the default
    // height of 512.
    if (!shader.sky.cloudHeight) shader.sky.cloudHeight = 512;
    // Must follow the default above, so that the cloud coordinates are not worked out for a height
    // of 0.
    R_SkyCloudCoords(shader.sky.cloudHeight);

    token = R_NextOnLine(text);
    if (!token[0]) {
        ri.Printf(PRINT_WARNING, "WARNING: 'skyParms' missing parameter in shader '%s'\n", shader.name);
        return;
    }
    if (strcmp(token, "-")) {
        char base[MAX_TOKEN_CHARS];
        V_strncpyz(base, token, sizeof(base));
        ParseSkyBox(base, GL_REPEAT, shader.sky.innerbox);
    }
    // ParseShader accepts a shader without stages when this is set, so a sky made of boxes alone
    // is valid.
    shader.isSky = 1;
}

static void ParseSort(const char **text) {
    const char *token = R_NextOnLine(text);
    if (!token[0]) {
        ri.Printf(PRINT_WARNING, "WARNING: missing sort parameter in shader '%s'\n", shader.name);
        return;
    }
    static const namedValue_t<float> sorts[] = {
        {"portal", SS_PORTAL},   {"sky", SS_ENVIRONMENT},          {"opaque", SS_OPAQUE},
        {"decal", SS_DECAL},     {"seeThrough", SS_SEE_THROUGH},   {"banner", SS_BANNER},
        {"additive", SS_BLEND1}, {"nearest", SS_NEAREST},          {"underwater", SS_UNDERWATER}};
    // A known name is stored by the lookup itself, anything else is read as a number: "sort 5"
    // gives 5. A word that is neither gives 0 without a warning.
    if (!R_NamedValue(sorts, token, &shader.sort)) shader.sort = (float)atof(token);
}

// == surface parameters: where the content and surface bits get their names
typedef struct {
    const char *name;
    int clearSolid;  // the map compiler's business: the renderer does not read it
    // Each row sets either surface bits or content bits, with 0 for the other, so ParseSurfaceParm
    // can OR in both without asking which kind it has.
    int surfaceFlags;
    int contents;
} infoParm_t;

static const infoParm_t surfaceParmTable[] = {
    {"water", 1, 0, CONTENTS_WATER},
    {"slime", 1, 0, CONTENTS_SLIME},
    {"lava", 1, 0, CONTENTS_LAVA},
    {"playerclip", 1, 0, CONTENTS_PLAYERCLIP},
    {"monsterclip", 1, 0, CONTENTS_MONSTERCLIP},
    {"nodrop", 1, 0, (int)CONTENTS_NODROP},
    {"nonsolid", 1, SURF_NONSOLID, 0},
    {"origin", 1, 0, CONTENTS_ORIGIN},
    {"trans", 0, 0, CONTENTS_TRANS},
    {"detail", 0, 0, CONTENTS_DETAIL},
    {"structural", 0, 0, CONTENTS_STRUCTURAL},
    {"areaportal", 1, 0, CONTENTS_AREAPORTAL},
    {"clusterportal", 1, 0, CONTENTS_CLUSTERPORTAL},
    {"donotenter", 1, 0, CONTENTS_DONOTENTER},
    {"fog", 1, 0, CONTENTS_FOG},
    {"sky", 0, SURF_SKY, 0},
    {"lightfilter", 0, SURF_LIGHTFILTER, 0},
    {"alphashadow", 0, SURF_ALPHASHADOW, 0},
    {"hint", 0, SURF_HINT, 0},
    {"slick", 0, SURF_SLICK, 0},
    {"noimpact", 0, SURF_NOIMPACT, 0},
    {"nomarks", 0, SURF_NOMARKS, 0},
    {"ladder", 0, SURF_LADDER, 0},
    {"nodamage", 0, SURF_NODAMAGE, 0},
    {"metalsteps", 0, SURF_METALSTEPS, 0},
    {"flesh", 0, SURF_FLESH, 0},
    {"nosteps", 0, SURF_NOSTEPS, 0},
    {"nodraw", 0, SURF_NODRAW, 0},
    {"pointlight", 0, SURF_POINTLIGHT, 0},
    {"nolightmap", 0, SURF_NOLIGHTMAP, 0},
    {"nodlight", 0, SURF_NODLIGHT, 0},
    {"dust", 0, SURF_DUST, 0},
};
// Stops the build when a row is added or lost, so a change to the table has to change this number
// too.
static_assert(sizeof(surfaceParmTable) / sizeof(surfaceParmTable[0]) == 32, "32 surface parameters");

static void ParseSurfaceParm(const char **text) {
    const char *token = R_NextOnLine(text);
    for (const infoParm_t &parm : surfaceParmTable) {
        if (!V_stricmp(token, parm.name)) {
            // Bits are added, so several "surfaceParm" lines build up together. The content bits
            // also count in ParseShader, where the fog bit permits a shader without stages.
            shader.surfaceFlags |= parm.surfaceFlags;
            shader.contentFlags |= parm.contents;
            // A name that is not in the table, or a missing one, falls out of the loop without a
            // warning and changes nothing.
            return;
        }
    }
}

// r g b intensity degrees elevation: the world's sun as the sky shader gives it
static void ParseSun(const char **text) {
    float values[6] = {0, 0, 0, 0, 0, 0};
    // Missing numbers become 0, as atof reads an empty token as 0. The results go into tr and not
    // into the shader, so the last sun read holds for the world, even if its shader fails later
    // on.
    for (float &v : values) v = (float)atof(R_NextOnLine(text));
    vec3_t color = {values[0], values[1], values[2]};
    // Normalizing leaves only the proportions of the colour, and the intensity alone sets the
    // strength. "1 1 1 100" becomes about 0.577 for each component and then 57.7.
    VectorNormalize(color);
    VectorScale(color, values[3], tr.sunLight);
    float d = values[4] / 180 * (float)M_PI;
    float e = values[5] / 180 * (float)M_PI;
    // The two angles, now in radians, become a unit vector with z up: degrees 90 with elevation 0
    // gives (0, 1, 0), and elevation 90 gives (0, 0, 1) whatever the degrees.
    tr.sunDirection[0] = cosf(d) * cosf(e);
    tr.sunDirection[1] = sinf(d) * cosf(e);
    tr.sunDirection[2] = sinf(e);
}

static void ParseFogParms(const char **text) {
    // the caller fails the shader when the colour is malformed
    const char *token = R_NextOnLine(text);
    if (!token[0]) {
        // the line has ended already: skipping now would skip the next one
        ri.Printf(PRINT_WARNING, "WARNING: missing parm for 'fogParms' keyword in shader '%s'\n", shader.name);
        // The colour read before stays, and the shader goes on with the opaque depth it already
        // had.
        return;
    }
    shader.fogParms.depthForOpaque = (float)atof(token);
    Com_SkipRestOfLine(text);  // editors write more after the depth
}

static void ParseCull(const char **text) {
    const char *token = R_NextOnLine(text);
    if (!token[0]) {
        ri.Printf(PRINT_WARNING, "WARNING: missing cull parms in shader '%s'\n", shader.name);
    } else if (!V_stricmp(token, "none") || !V_stricmp(token, "twosided") || !V_stricmp(token, "disable")) {
        // Several spellings share one meaning. A word in neither list, "front" included, warns and
        // leaves cullType as it was.
        shader.cullType = CT_TWO_SIDED;
    } else if (!V_stricmp(token, "back") || !V_stricmp(token, "backside") || !V_stricmp(token, "backsided")) {
        shader.cullType = CT_BACK_SIDED;
    } else {
        ri.Printf(PRINT_WARNING, "WARNING: invalid cull parm '%s' in shader '%s'\n", token, shader.name);
    }
}

// One shader-wide keyword (the token just read); false fails the shader.
static bool ParseGeneralKeyword(const char *token, const char **text) {
    if (!V_stricmpn(token, "vek", 3)) {  // the editor's own keywords
        // The arguments must be skipped along with the keyword, or they would be read next as
        // unknown keywords and fail the shader.
        Com_SkipRestOfLine(text);
    } else if (!V_stricmp(token, "v3map_sun")) {
        // This test has to stand before the "v3map" prefix test below, which would also match
        // "v3map_sun" and skip the sun.
        ParseSun(text);
    } else if (!V_stricmp(token, "deformVertexes")) {
        ParseDeform(text);
    } else if (!V_stricmp(token, "tesssize")) {
        Com_SkipRestOfLine(text);
    } else if (!V_stricmp(token, "clampTime")) {
        token = R_NextOnLine(text);
        if (token[0]) shader.clampTime = (float)atof(token);
    } else if (!V_stricmpn(token, "v3map", 5)) {  // the map compiler's keywords
        Com_SkipRestOfLine(text);
    } else if (!V_stricmp(token, "surfaceParm")) {
        ParseSurfaceParm(text);
    } else if (!V_stricmp(token, "nomipmaps")) {
        shader.noMipMaps = 1;
        // Turning off mipmaps also turns off picmip, while "nopicmip" alone keeps the mipmaps.
        shader.noPicMip = 1;
    } else if (!V_stricmp(token, "nopicmip")) {
        shader.noPicMip = 1;
    } else if (!V_stricmp(token, "polygonOffset")) {
        shader.polygonOffset = 1;
    } else if (!V_stricmp(token, "entityMergable")) {
        shader.entityMergable = 1;
    } else if (!V_stricmp(token, "fogParms")) {
        // The colour is the one general argument whose absence or bad form fails the shader; the
        // other keywords warn or fall back to a value.
        if (!ParseVector(text, 3, shader.fogParms.color)) return false;
        ParseFogParms(text);
    } else if (!V_stricmp(token, "portal")) {
        // A short form of "sort portal". A later "sort" line still replaces it.
        shader.sort = SS_PORTAL;
    } else if (!V_stricmp(token, "skyparms")) {
        ParseSkyParms(text);
    } else if (!V_stricmp(token, "light")) {
        // The one argument is read and dropped, so that it is not taken for the next keyword.
        R_NextOnLine(text);
    } else if (!V_stricmp(token, "cull")) {
        ParseCull(text);
    } else if (!V_stricmp(token, "sort")) {
        ParseSort(text);
    } else {
        ri.Printf(PRINT_WARNING, "WARNING: unknown general shader parameter '%s' in '%s'\n", token, shader.name);
        return false;
    }
    return true;
}

// The cursor stands just after the shader's name; it ends after the closing brace or where
// parsing stopped.
bool ParseShader(const char **text) {
    // Counts the stages read without error and is also the index of the next one, so the stages
    // used lie together from index 0.
    int s = 0;
    // This read may cross lines, so the brace can stand on the name's line or on a later one.
    const char *token = Com_ParseExt(text, true);
    if (token[0] != '{') {
        ri.Printf(PRINT_WARNING, "WARNING: expecting '{', found '%s' instead in shader '%s'\n", token, shader.name);
        return false;
    }

    for (;;) {
        token = Com_ParseExt(text, true);
        if (!token[0]) {
            ri.Printf(PRINT_WARNING, "WARNING: no concluding '}' in shader %s\n", shader.name);
            return false;
        }
        if (token[0] == '}') break;
        if (token[0] == '{') {
            // Tested before the stage is read, so the index below stays inside the array. One
            // stage too many fails the shader and is not simply left out.
            if (s >= MAX_SHADER_STAGES) {
                ri.Printf(PRINT_WARNING, "WARNING: too many stages in shader %s\n", shader.name);
                return false;
            }
            // A failed stage ends the parse at once, with the cursor somewhere inside the stage
            // and the earlier stages still filled in. The caller has to discard that work.
            if (!ParseStage(&stages[s], text)) return false;
            stages[s].active = 1;
            s++;
            continue;
        }
        if (!ParseGeneralKeyword(token, text)) return false;
    }

    // a shader without stages only makes sense as a sky or a fog volume
    if (s == 0 && !shader.isSky && !(shader.contentFlags & CONTENTS_FOG)) return false;
    // Set on the successful path only, so a shader whose parse failed is not marked as defined by
    // its script.
    shader.explicitlyDefined = 1;
    return true;
}
