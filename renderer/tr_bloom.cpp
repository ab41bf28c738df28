// Light bloom: once a frame, after the last 3-D view and before the first 2-D picture or the
// swap, the screen is copied away, a shrunken and darkened copy of it is blurred in a corner of
// the back buffer, the corner is put back and the blurred light is added over the whole screen.
// The images are made on the main thread (which holds the context once the render thread is
// synced); the back end only copies and draws.
#include "tr_local.h"

#include <string.h>

bloomState_t bloom;

static cvar_t *r_bloom, *r_bloom_alpha, *r_bloom_diamond_size, *r_bloom_intensity, *r_bloom_darken, *r_bloom_sample_size;

static const float s_diamond8x[8][8] = {
    {0, 0, 0, 0.1f, 0.1f, 0, 0, 0},           {0, 0, 0.2f, 0.3f, 0.3f, 0.2f, 0, 0},
    {0, 0.2f, 0.4f, 0.6f, 0.6f, 0.4f, 0.2f, 0}, {0.1f, 0.3f, 0.6f, 0.9f, 0.9f, 0.6f, 0.3f, 0.1f},
    {0.1f, 0.3f, 0.6f, 0.9f, 0.9f, 0.6f, 0.3f, 0.1f}, {0, 0.2f, 0.4f, 0.6f, 0.6f, 0.4f, 0.2f, 0},
    {0, 0, 0.2f, 0.3f, 0.3f, 0.2f, 0, 0},     {0, 0, 0, 0.1f, 0.1f, 0, 0, 0}};

static const float s_diamond6x[6][6] = {{0, 0, 0.1f, 0.1f, 0, 0},         {0, 0.3f, 0.5f, 0.5f, 0.3f, 0},
                                        {0.1f, 0.5f, 0.9f, 0.9f, 0.5f, 0.1f}, {0.1f, 0.5f, 0.9f, 0.9f, 0.5f, 0.1f},
                                        {0, 0.3f, 0.5f, 0.5f, 0.3f, 0},     {0, 0, 0.1f, 0.1f, 0, 0}};

static const float s_diamond4x[4][4] = {
    {0.3f, 0.4f, 0.4f, 0.3f}, {0.4f, 0.9f, 0.9f, 0.4f}, {0.4f, 0.9f, 0.9f, 0.4f}, {0.3f, 0.4f, 0.4f, 0.3f}};

void R_InitBloom(void) {
    memset(&bloom, 0, sizeof(bloom));
    r_bloom = ri.Cvar_Get("r_bloom", "0", CVAR_ARCHIVE);
    r_bloom_alpha = ri.Cvar_Get("r_bloom_alpha", "0.3", CVAR_ARCHIVE);
    r_bloom_diamond_size = ri.Cvar_Get("r_bloom_diamond_size", "8", CVAR_ARCHIVE);
    r_bloom_intensity = ri.Cvar_Get("r_bloom_intensity", "1.3", CVAR_ARCHIVE);
    r_bloom_darken = ri.Cvar_Get("r_bloom_darken", "4", CVAR_ARCHIVE);
    r_bloom_sample_size = ri.Cvar_Get("r_bloom_sample_size", "128", CVAR_ARCHIVE | CVAR_LATCH);
    ri.Cvar_Get("r_bloom_fast_sample", "0", CVAR_ARCHIVE | CVAR_LATCH);  // kept for configurations; nothing reads it
}

static int R_PowerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

static image_t *R_CreateBloomImage(const char *name, int width, int height) {
    byte *data = (byte *)ri.Hunk_AllocateTempMemory(width * height * 4);
    memset(data, 0, (size_t)width * height * 4);
    image_t *image = R_CreateImage(name, data, width, height, 0, 0, GL_REPEAT);
    ri.Hunk_FreeTempMemory(data);
    return image;
}

static void R_InitBloomTextures(void) {
    int vw = glConfig.vidWidth, vh = glConfig.vidHeight;
    if (vw <= 0 || vh <= 0) return;
    bloom.screen.width = R_PowerOfTwoAtLeast(vw);
    bloom.screen.height = R_PowerOfTwoAtLeast(vh);
    bloom.screen.readW = (float)vw / bloom.screen.width;
    bloom.screen.readH = (float)vh / bloom.screen.height;
    bloom.work.width = r_bloom_sample_size->integer;
    bloom.work.height = bloom.work.width * (vw / vh);
    bloom.effect.width = R_PowerOfTwoAtLeast(bloom.work.width);
    bloom.effect.height = R_PowerOfTwoAtLeast(bloom.work.height);
    bloom.effect.readW = (float)bloom.work.width / bloom.effect.width;
    bloom.effect.readH = (float)bloom.work.height / bloom.effect.height;

    int maxSize = glConfig.maxTextureSize;
    if (bloom.screen.width > maxSize || bloom.screen.height > maxSize || bloom.effect.width > maxSize ||
        bloom.effect.height > maxSize || bloom.work.width > vw || bloom.work.height > vh || bloom.work.width < 1) {
        ri.Cvar_Set("r_bloom", "0");
        ri.Printf(PRINT_WARNING, "^3WARNING: 'R_InitBloomTextures' too high resolution for light bloom, effect disabled\n");
        return;
    }
    bloom.screen.image = R_CreateBloomImage("***bloom screen texture***", bloom.screen.width, bloom.screen.height);
    bloom.effect.image = R_CreateBloomImage("***bloom effect texture***", bloom.effect.width, bloom.effect.height);
    bloom.started = 1;
}

// The blur kernel's size, 4, 6 or 8, from any number.
static int R_BloomDiamondSize(int size) {
    if (size > 7 || size <= 3) return 8;
    if (size > 5) return 6;
    return 4;
}

// Main thread, at the start of a frame: the images come before the back end needs them, and
// the kernel's cvar says the size in use (the render thread only reads cvars).
void R_BloomBeginFrame(void) {
    if (!r_bloom->integer) return;
    int size = R_BloomDiamondSize(r_bloom_diamond_size->integer);
    if (size != r_bloom_diamond_size->integer || strcmp(r_bloom_diamond_size->string, va("%i", size)))
        ri.Cvar_Set("r_bloom_diamond_size", va("%i", size));
    if (bloom.started) return;
    R_SyncRenderThread();  // the context comes to this thread
    R_InitBloomTextures();
}

// A quad over the bottom-left band of the window, which is where the copies read from.
static void R_Bloom_Quad(int width, int height, float texX, float texY, float texWidth, float texHeight) {
    float top = (float)(glConfig.vidHeight - height), bottom = (float)glConfig.vidHeight;
    kglBegin(GL_QUADS);
    kglTexCoord2f(texX, texY + texHeight);
    kglVertex2f(0, top);
    kglTexCoord2f(texX, texY);
    kglVertex2f(0, bottom);
    kglTexCoord2f(texX + texWidth, texY);
    kglVertex2f((float)width, bottom);
    kglTexCoord2f(texX + texWidth, texY + texHeight);
    kglVertex2f((float)width, top);
    kglEnd();
}

static void R_Bloom_CopyWorkArea(void) {
    GL_Bind(bloom.effect.image);
    kglCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, bloom.work.width, bloom.work.height);
}

static void R_Bloom_BackupScreen(void) {
    GL_Bind(bloom.screen.image);
    kglCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, glConfig.vidWidth, glConfig.vidHeight);
}

static void R_Bloom_GeneratexDiamonds(void) {
    kglColor4f(1, 1, 1, 1);
    GL_Bind(bloom.screen.image);
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO);
    R_Bloom_Quad(bloom.work.width, bloom.work.height, 0, 0, bloom.screen.readW, bloom.screen.readH);
    R_Bloom_CopyWorkArea();

    // each pass multiplies the work area by itself as it was copied
    if (r_bloom_darken->integer) {
        GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);
        for (int i = 0; i < r_bloom_darken->integer; i++)
            R_Bloom_Quad(bloom.work.width, bloom.work.height, 0, 0, bloom.effect.readW, bloom.effect.readH);
        kglCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, bloom.work.width, bloom.work.height);
    }
    R_Bloom_CopyWorkArea();

    kglColor4f(1, 1, 1, 1);
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE_MINUS_SRC_COLOR);

    int size = R_BloomDiamondSize(r_bloom_diamond_size->integer);
    int k;
    float scale;
    const float *weights;
    if (size == 4) {
        k = 2;
        weights = s_diamond4x[0];
        scale = r_bloom_intensity->value * 0.8f;
    } else if (size == 6) {
        k = 3;
        weights = s_diamond6x[0];
        scale = r_bloom_intensity->value * 0.5f;
    } else {
        k = 4;
        weights = s_diamond8x[0];
        scale = r_bloom_intensity->value * 0.3f;
    }
    for (int i = 0; i < size; i++) {
        for (int j = 0; j < size; j++) {
            float intensity = weights[i * size + j] * scale;
            if (intensity < 0.01f) continue;
            kglColor4f(intensity, intensity, intensity, 1);
            R_Bloom_Quad(bloom.work.width, bloom.work.height, (i - k) * (2 / 640.0f) * bloom.effect.readW,
                         (j - k) * (2 / 480.0f) * bloom.effect.readH, bloom.effect.readW, bloom.effect.readH);
        }
    }
    kglCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, bloom.work.width, bloom.work.height);
}

static void R_Bloom_RestoreScreen(void) {
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO);
    GL_Bind(bloom.screen.image);
    kglColor4f(1, 1, 1, 1);
    R_Bloom_Quad(bloom.work.width, bloom.work.height, 0, 0, (float)bloom.work.width / bloom.screen.width,
                 (float)bloom.work.height / bloom.screen.height);
}

static void R_Bloom_DrawEffect(void) {
    GL_Bind(bloom.effect.image);
    GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    float a = r_bloom_alpha->value;
    kglColor4f(a, a, a, 1);
    R_Bloom_Quad(glConfig.vidWidth, glConfig.vidHeight, 0, 0, bloom.effect.readW, bloom.effect.readH);
}

// Back end, before every 2-D picture and before the swap: at most once a frame, and only after
// a 3-D view.
void R_BloomScreen(void) {
    if (!r_bloom->integer || backEnd.doneBloom || !backEnd.doneSurfaces) return;
    backEnd.doneBloom = 1;
    if (!bloom.started) return;  // the main thread could not make the images
    if (tess.numIndexes) RB_EndSurface();
    if (!backEnd.projection2D) RB_SetGL2D();
    kglColor4f(1, 1, 1, 1);
    R_Bloom_BackupScreen();
    R_Bloom_GeneratexDiamonds();
    R_Bloom_RestoreScreen();
    R_Bloom_DrawEffect();
}
