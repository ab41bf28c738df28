// The shader registry as far as it stands without shader scripts: the default shader, lookup by
// handle, and implicit 2-D shaders made from an image of the requested name.
#include "tr_local.h"

#include <ctype.h>

#define SHADER_HASH_SIZE 1024

static shader_t *shaderHashTable[SHADER_HASH_SIZE];

static int generateHashValue(const char *fname, int size) {
    int hash = 0;
    for (int i = 0; fname[i] != '\0' && fname[i] != '.'; i++) {
        int letter = tolower((unsigned char)fname[i]);
        if (letter == '\\') letter = '/';
        hash += letter * (i + 119);
    }
    hash = hash ^ (hash >> 10) ^ (hash >> 20);
    return hash & (size - 1);
}

// A permanent hunk copy of a shader and its stages, with a handle and a place in the hash.
static shader_t *R_MakePermanentShader(const shader_t *work, const shaderStage_t *stages) {
    if (tr.numShaders == MAX_SHADERS) {
        ri.Printf(PRINT_WARNING, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
        return tr.defaultShader;
    }
    shader_t *shader = (shader_t *)ri.Hunk_Alloc(sizeof(shader_t), h_low);
    *shader = *work;
    for (int i = 0; i < work->numStages; i++) {
        shader->stages[i] = (shaderStage_t *)ri.Hunk_Alloc(sizeof(shaderStage_t), h_low);
        *shader->stages[i] = stages[i];
    }
    shader->index = tr.numShaders;
    tr.shaders[tr.numShaders++] = shader;
    int hash = generateHashValue(shader->name, SHADER_HASH_SIZE);
    shader->next = shaderHashTable[hash];
    shaderHashTable[hash] = shader;
    return shader;
}

void R_InitShaders(void) {
    ri.Printf(PRINT_ALL, "Initializing Shaders\n");
    memset(shaderHashTable, 0, sizeof(shaderHashTable));
    tr.numShaders = 0;

    shader_t work;
    memset(&work, 0, sizeof(work));
    shaderStage_t stage;
    memset(&stage, 0, sizeof(stage));
    V_strncpyz(work.name, "<default>", sizeof(work.name));
    work.lightmapIndex = LIGHTMAP_NONE;
    work.numStages = 1;
    stage.active = 1;
    stage.image = tr.imgDefault;
    stage.stateBits = GLS_DEFAULT;
    tr.defaultShader = R_MakePermanentShader(&work, &stage);
}

shader_t *R_GetShaderByHandle(refHandle_t hShader) {
    if (hShader < 0 || hShader >= tr.numShaders) {
        ri.Printf(PRINT_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", hShader);
        return tr.defaultShader;
    }
    return tr.shaders[hShader];
}

shader_t *R_FindShader(const char *name, int lightmapIndex, int mipRawImage) {
    if (!name || !name[0]) return tr.defaultShader;
    char strippedName[MAX_VPATH];
    Com_StripExtension(name, strippedName, sizeof(strippedName));
    int hash = generateHashValue(strippedName, SHADER_HASH_SIZE);
    for (shader_t *sh = shaderHashTable[hash]; sh; sh = sh->next) {
        if ((sh->lightmapIndex == lightmapIndex || sh->defaultShader) && !V_stricmp(sh->name, strippedName)) return sh;
    }

    shader_t work;
    memset(&work, 0, sizeof(work));
    shaderStage_t stage;
    memset(&stage, 0, sizeof(stage));
    V_strncpyz(work.name, strippedName, sizeof(work.name));
    work.lightmapIndex = lightmapIndex;

    // images are made on the main thread: the back end must have handed the context back
    R_SyncRenderThread();
    char fileName[MAX_VPATH];
    V_strncpyz(fileName, name, sizeof(fileName));
    Com_DefaultExtension(fileName, sizeof(fileName), ".tga");
    image_t *image = R_FindImageFile(fileName, mipRawImage, mipRawImage, mipRawImage ? GL_REPEAT : GL_CLAMP);
    if (!image) {
        ri.Printf(PRINT_DEVELOPER, "Couldn't find image for shader %s\n", name);
        work.defaultShader = 1;
        work.numStages = 1;
        stage.active = 1;
        stage.image = tr.imgDefault;
        stage.stateBits = GLS_DEFAULT;
        return R_MakePermanentShader(&work, &stage);
    }
    work.numStages = 1;
    stage.active = 1;
    stage.image = image;
    stage.stateBits = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    return R_MakePermanentShader(&work, &stage);
}

static refHandle_t R_RegisterShader2D(const char *name, int mipRawImage) {
    if (strlen(name) >= MAX_VPATH) {
        ri.Printf(PRINT_ALL, "Shader name exceeds MAX_VPATH\n");
        return 0;
    }
    shader_t *sh = R_FindShader(name, LIGHTMAP_2D, mipRawImage);
    return sh->defaultShader ? 0 : sh->index;
}

refHandle_t RE_RegisterShader(const char *name) { return R_RegisterShader2D(name, 1); }

refHandle_t RE_RegisterShaderNoMip(const char *name) { return R_RegisterShader2D(name, 0); }
