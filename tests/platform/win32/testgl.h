// The test GL driver "testgl.dll": a standalone driver library whose answers a test sets (pixel
// formats, strings, extension functions, failures) and which records what the engine asked of it
// (formats set, contexts, which thread holds the context, swaps, gamma ramps). The test reaches its
// one record through the export "TestGL_Driver".
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#define TESTGL_MAX_FORMATS 320

// extension functions wglGetProcAddress answers
#define TESTGL_SWAP_INTERVAL 1
#define TESTGL_MULTITEXTURE 2
#define TESTGL_LOCK_ARRAYS 4
#define TESTGL_UNLOCK_ARRAYS 8
#define TESTGL_GAMMA_3DFX 16

typedef struct {
    // answers, set by the test
    int numFormats;
    PIXELFORMATDESCRIPTOR formats[TESTGL_MAX_FORMATS];
    const char *vendor, *renderer, *version, *extensions;  // NULL: glGetString answers NULL
    int textureUnits;
    int maxAnisotropy;
    int exports;  // TESTGL_ bits
    bool failSetPixelFormat, failCreateContext, failMakeCurrent, failSwapBuffers;
    bool gammaReadFails;
    WORD gammaRamp[3][256];  // what the 3Dfx read answers

    // records
    int formatSet;             // the index last set, 0 none
    int contextsCreated, contextsDeleted, contextsLive;
    DWORD holder;              // thread with the context current, 0 none
    int conflicts;             // made current on one thread while another held it
    int callsWithoutContext;   // GL calls from a thread that did not hold the context
    int deletedWhileHeld;      // the context deleted while a thread held it
    int swaps;
    int swapInterval, swapIntervalCalls;
    int clears;
    unsigned lastClear;
    int gammaSets;
    WORD lastGammaSet[3][256];
} testglDriver_t;

typedef testglDriver_t *(*testglDriverQuery_t)(void);
