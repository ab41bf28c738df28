// The test GL driver library (testgl.dll): standalone WGL and a few GL entry points over one record
// that the test fills and reads back (testgl.h). No pixels are drawn; what matters is what the
// engine asks for and on which thread.
#include "testgl.h"

#include <string.h>

// The GL types are spelled out because only windows.h is included. On 32-bit Windows a WINAPI
// function pops its own arguments, so their sizes must match what the caller pushes.
typedef unsigned int GLenum;
typedef unsigned int GLbitfield;
typedef int GLint;
typedef int GLsizei;
typedef float GLfloat;
typedef unsigned char GLubyte;

#define TESTGL_EXPORT extern "C" __declspec(dllexport)

// Static storage starts as all zeros: no formats, NULL strings, no extension functions, no holder.
// Nothing here resets it, so counts add up until the test clears them or the library is unloaded.
static testglDriver_t driver;
// Only compared, never dereferenced. Every creation hands out this same value, so the record
// counts contexts but cannot tell them apart.
static const HGLRC TESTGL_CONTEXT = (HGLRC)0x7e57;

TESTGL_EXPORT testglDriver_t *TestGL_Driver(void) { return &driver; }

// Counts the call if this thread is not the holder. A holder of 0 counts too, as no thread has the
// id 0. The increment is interlocked because stray calls may come from several threads at once.
static void TestGL_Call(void) {
    if (driver.holder != GetCurrentThreadId()) InterlockedIncrement((LONG *)&driver.callsWithoutContext);
}

// == WGL
TESTGL_EXPORT int WINAPI wglDescribePixelFormat(HDC, int format, UINT bytes, PIXELFORMATDESCRIPTOR *pfd) {
    // Format numbers start at 1: with numFormats 3, format 3 reads formats[2], while 0 and 4
    // answer 0. Success returns the highest number, so a caller may pass a NULL pfd just to learn
    // the count.
    if (format < 1 || format > driver.numFormats) return 0;
    if (pfd && bytes >= sizeof(*pfd)) *pfd = driver.formats[format - 1];
    return driver.numFormats;
}

TESTGL_EXPORT BOOL WINAPI wglSetPixelFormat(HDC, int format, const PIXELFORMATDESCRIPTOR *) {
    if (driver.failSetPixelFormat) return FALSE;
    driver.formatSet = format;
    return TRUE;
}

TESTGL_EXPORT HGLRC WINAPI wglCreateContext(HDC) {
    if (driver.failCreateContext) return NULL;
    driver.contextsCreated++;
    driver.contextsLive++;
    return TESTGL_CONTEXT;
}

TESTGL_EXPORT BOOL WINAPI wglDeleteContext(HGLRC rc) {
    if (rc != TESTGL_CONTEXT) return FALSE;
    // Any holder counts, the deleting thread included. The deletion still goes through and the
    // holder stays as it was.
    if (driver.holder) driver.deletedWhileHeld++;
    driver.contextsDeleted++;
    driver.contextsLive--;
    return TRUE;
}

TESTGL_EXPORT BOOL WINAPI wglMakeCurrent(HDC, HGLRC rc) {
    DWORD self = GetCurrentThreadId();
    if (rc) {
        if (driver.failMakeCurrent) return FALSE;
        // A conflict is recorded, not refused: if A holds the context and B binds it, conflicts
        // goes up by one and B becomes the holder. A's later release then changes nothing, since
        // only the holder can clear the field.
        if (driver.holder && driver.holder != self) InterlockedIncrement((LONG *)&driver.conflicts);
        driver.holder = self;
    } else if (driver.holder == self) {
        driver.holder = 0;
    }
    return TRUE;
}

TESTGL_EXPORT HGLRC WINAPI wglGetCurrentContext(void) {
    return driver.holder == GetCurrentThreadId() ? TESTGL_CONTEXT : NULL;
}

TESTGL_EXPORT BOOL WINAPI wglSwapBuffers(HDC) {
    TestGL_Call();
    // Counted before the answer is chosen, so failed swaps are included.
    driver.swaps++;
    return !driver.failSwapBuffers;
}

static BOOL WINAPI TestGL_SwapInterval(int interval) {
    driver.swapInterval = interval;
    driver.swapIntervalCalls++;
    return TRUE;
}

// These stubs give wglGetProcAddress something to return. They skip TestGL_Call, so a call from
// the wrong thread goes unrecorded.
static void WINAPI TestGL_ActiveTexture(GLenum) {}
static void WINAPI TestGL_MultiTexCoord2f(GLenum, GLfloat, GLfloat) {}
static void WINAPI TestGL_LockArrays(GLint, GLsizei) {}
static void WINAPI TestGL_UnlockArrays(void) {}

static BOOL WINAPI TestGL_GetGammaRamp(HDC, LPVOID ramp) {
    if (driver.gammaReadFails) return FALSE;
    // The caller's buffer must hold all 3 * 256 WORDs, 1536 bytes.
    memcpy(ramp, driver.gammaRamp, sizeof(driver.gammaRamp));
    return TRUE;
}

static BOOL WINAPI TestGL_SetGammaRamp(HDC, LPVOID ramp) {
    memcpy(driver.lastGammaSet, ramp, sizeof(driver.lastGammaSet));
    driver.gammaSets++;
    return TRUE;
}

TESTGL_EXPORT PROC WINAPI wglGetProcAddress(LPCSTR name) {
    const struct {
        const char *name;
        int bit;
        PROC proc;
    } procs[] = {
        {"wglSwapIntervalEXT", TESTGL_SWAP_INTERVAL, (PROC)(void *)TestGL_SwapInterval},
        {"glActiveTextureARB", TESTGL_MULTITEXTURE, (PROC)(void *)TestGL_ActiveTexture},
        {"glClientActiveTextureARB", TESTGL_MULTITEXTURE, (PROC)(void *)TestGL_ActiveTexture},
        {"glMultiTexCoord2fARB", TESTGL_MULTITEXTURE, (PROC)(void *)TestGL_MultiTexCoord2f},
        {"glLockArraysEXT", TESTGL_LOCK_ARRAYS, (PROC)(void *)TestGL_LockArrays},
        {"glUnlockArraysEXT", TESTGL_UNLOCK_ARRAYS, (PROC)(void *)TestGL_UnlockArrays},
        {"wglGetDeviceGammaRamp3DFX", TESTGL_GAMMA_3DFX, (PROC)(void *)TestGL_GetGammaRamp},
        {"wglSetDeviceGammaRamp3DFX", TESTGL_GAMMA_3DFX, (PROC)(void *)TestGL_SetGammaRamp},
    };
    for (const auto &p : procs) {
        // A known name whose bit is clear answers NULL, like an unknown one. With exports 4,
        // glLockArraysEXT is found but glUnlockArraysEXT, bit 8, is not.
        if (!strcmp(name, p.name)) return (driver.exports & p.bit) ? p.proc : NULL;
    }
    return NULL;
}

// == GL
#define TESTGL_VENDOR 0x1F00
#define TESTGL_RENDERER 0x1F01
#define TESTGL_VERSION 0x1F02
#define TESTGL_EXTENSIONS 0x1F03
#define TESTGL_MAX_ACTIVE_TEXTURES 0x84E2
#define TESTGL_MAX_ANISOTROPY 0x84FF

TESTGL_EXPORT const GLubyte *WINAPI glGetString(GLenum name) {
    TestGL_Call();
    const char *text = NULL;
    switch (name) {
    case TESTGL_VENDOR: text = driver.vendor; break;
    case TESTGL_RENDERER: text = driver.renderer; break;
    case TESTGL_VERSION: text = driver.version; break;
    case TESTGL_EXTENSIONS: text = driver.extensions; break;
    }
    // The test's own pointer is handed out, so its string must outlive the engine's use of it.
    return (const GLubyte *)text;
}

TESTGL_EXPORT void WINAPI glGetIntegerv(GLenum name, GLint *value) {
    TestGL_Call();
    // Any other name leaves *value untouched.
    if (name == TESTGL_MAX_ACTIVE_TEXTURES) *value = driver.textureUnits;
    if (name == TESTGL_MAX_ANISOTROPY) *value = driver.maxAnisotropy;
}

TESTGL_EXPORT void WINAPI glClear(GLbitfield mask) {
    TestGL_Call();
    driver.clears++;
    driver.lastClear = mask;
}

TESTGL_EXPORT void WINAPI glEnable(GLenum) { TestGL_Call(); }
TESTGL_EXPORT void WINAPI glCullFace(GLenum) { TestGL_Call(); }
TESTGL_EXPORT void WINAPI glBlendFunc(GLenum, GLenum) { TestGL_Call(); }
TESTGL_EXPORT void WINAPI glDepthMask(unsigned char) { TestGL_Call(); }
TESTGL_EXPORT void WINAPI glColor4f(GLfloat, GLfloat, GLfloat, GLfloat) { TestGL_Call(); }
TESTGL_EXPORT void WINAPI glFinish(void) { TestGL_Call(); }
