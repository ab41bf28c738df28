// Test-only stand-in for the platform's GL side: every kgl entry point does nothing (or answers
// 0) except the few the renderer's logic is checked through, which record what they were given;
// GLimp_ fills glConfig from a test-set record, and the render thread is a real thread handed
// each list through the same three-event protocol as the platform's.
#pragma once

#include "../../renderer/tr_local.h"

#define SYS_GL_MAX_UPLOADS 256
#define SYS_GL_MAX_PIXELS (256 * 256 * 4)
#define SYS_GL_MAX_BINDS 64
#define SYS_GL_SMALL_PIXELS (32 * 32 * 4)  // uploads up to this size keep their pixels

typedef struct {
    int level, internalFormat, width, height;
    int texture;  // bound when it was defined
    byte pixels[SYS_GL_SMALL_PIXELS];
} sysGlUpload_t;

#define SYS_GL_MAX_DRAWS 32

// What one glDrawElements drew with: vertexes 0 and 2 of the arrays are kept (a picture's opposite
// corners), texture coordinates for both units.
typedef struct {
    int textures[2];  // bound on unit 0 and 1
    int texture2D1;   // texturing on unit 1
    int blend, src, dst;
    byte colors[2][4];
    float st[2][2][2];  // [unit][vertex 0 or 2][s, t]
    int count;          // indexes
} sysGlDraw_t;

typedef struct {
    // set by the test before the renderer starts (Sys_GlReset gives a 640x480 window, 32-bit colour,
    // 8 stencil bits, no hardware gamma, windowed, a maximum texture size of 2048)
    glConfig_t config;     // what GLimp_Init puts into glConfig
    int maxTextureSize;    // what GL_MAX_TEXTURE_SIZE answers
    int glError;           // what glGetError answers (once)
    bool failThread;       // GLimp_StartRenderThread fails
    bool multitexture;     // the ARB multitexture pointers are set
    bool noLockArrays;     // the compiled-vertex-array pointers are left unset
    bool memoryLow;        // what Sys_MemoryIsLow answers

    // counted and kept by the stand-in
    int inits, shutdowns, swaps, gammaSets, threadsStarted, listsExecutedOnThread;
    byte gamma[256];
    int numUploads;  // texture definitions (glTexImage2D), the first SYS_GL_MAX_UPLOADS kept
    sysGlUpload_t uploads[SYS_GL_MAX_UPLOADS];
    byte lastLevel0[SYS_GL_MAX_PIXELS];  // pixels of the last level-0 definition that fitted
    int numSubImages;
    int numBinds;  // glBindTexture calls, the first SYS_GL_MAX_BINDS names kept
    int binds[SYS_GL_MAX_BINDS];
    int boundTexture;
    int numDraws;  // glDrawElements calls, the first SYS_GL_MAX_DRAWS kept
    sysGlDraw_t draws[SYS_GL_MAX_DRAWS];
    int activeUnit, clientUnit, boundTextures[2], blendEnabled, texture2D1;
    const byte *colorPointer;
    const float *texCoordPointers[2];
    int lastMinFilter, lastMagFilter, lastWrapS, lastWrapT;
    int numBlendEnables, numBlendDisables, lastBlendSrc, lastBlendDst;
    int numDepthFuncs, lastDepthFunc;
    int numAlphaFuncs, alphaTestEnabled;
    int numDeletes;
    int drawBuffer;
    int cullFace;  // the last glCullFace mode
    int numFinishes;
} sysGl_t;

extern sysGl_t sys_gl;

void Sys_GlReset(void);  // the defaults above, counters cleared, entry points set
const sysGlUpload_t *Sys_GlUpload(int texture, int level);  // the last kept definition, or NULL
