// The GL window layer shared by the platform's OpenGL files: its state record, the WGL half of the
// entry-point table (Windows types, so not in renderer/qgl.h), and the steps of the GL start-up
// that call each other across files. The renderer reaches all of it only through the GLimp_ calls.
#pragma once

#include "win_local.h"

#include "../../renderer/qgl.h"
#include "../../renderer/tr_local.h"

#include <stdio.h>

typedef struct {
    WNDPROC windowProc;
    HDC deviceContext;      // the game window's, NULL when none is held
    HGLRC glContext;        // NULL when none exists
    HINSTANCE driverLibrary;
    bool depthChangeAllowed;  // a full-screen mode may change the colour depth
    bool pixelFormatIsSet;    // of the current window
    int desktopBitsPerPixel;
    int desktopWidth, desktopHeight;
    bool fullscreenDisplaySet;  // the display runs a mode we set and must be put back
    FILE *logFile;              // the GL call log, NULL when closed
} glwstate_t;

extern glwstate_t glw_state;

#define GLW_COUNT(a) (sizeof(a) / sizeof((a)[0]))

// == the WGL entry points, in lookup order: X(result, name without "wgl", parameters)
#define KWGL_ENTRY_POINTS(X) \
    X(BOOL, CopyContext, (HGLRC src, HGLRC dst, UINT mask)) \
    X(HGLRC, CreateContext, (HDC dc)) \
    X(HGLRC, CreateLayerContext, (HDC dc, int layer)) \
    X(BOOL, DeleteContext, (HGLRC rc)) \
    X(BOOL, DescribeLayerPlane, (HDC dc, int format, int layer, UINT bytes, LPLAYERPLANEDESCRIPTOR plane)) \
    X(HGLRC, GetCurrentContext, (void)) \
    X(HDC, GetCurrentDC, (void)) \
    X(int, GetLayerPaletteEntries, (HDC dc, int layer, int start, int count, COLORREF *entries)) \
    X(PROC, GetProcAddress, (LPCSTR name)) \
    X(BOOL, MakeCurrent, (HDC dc, HGLRC rc)) \
    X(BOOL, RealizeLayerPalette, (HDC dc, int layer, BOOL realize)) \
    X(int, SetLayerPaletteEntries, (HDC dc, int layer, int start, int count, const COLORREF *entries)) \
    X(BOOL, ShareLists, (HGLRC a, HGLRC b)) \
    X(BOOL, SwapLayerBuffers, (HDC dc, UINT planes)) \
    X(BOOL, UseFontBitmapsA, (HDC dc, DWORD first, DWORD count, DWORD listBase)) \
    X(BOOL, UseFontOutlinesA, (HDC dc, DWORD first, DWORD count, DWORD listBase, FLOAT deviation, \
                               FLOAT extrusion, int format, LPGLYPHMETRICSFLOAT metrics)) \
    X(int, ChoosePixelFormat, (HDC dc, const PIXELFORMATDESCRIPTOR *pfd)) \
    X(int, DescribePixelFormat, (HDC dc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR pfd)) \
    X(int, GetPixelFormat, (HDC dc)) \
    X(BOOL, SetPixelFormat, (HDC dc, int format, const PIXELFORMATDESCRIPTOR *pfd)) \
    X(BOOL, SwapBuffers, (HDC dc))

#define KWGL_DECLARE_POINTER(ret, name, params) extern ret(WINAPI *kwgl##name) params;
KWGL_ENTRY_POINTS(KWGL_DECLARE_POINTER)

// WGL extension functions, filled by the extension probe; NULL when missing or switched off.
extern BOOL(WINAPI *kwglSwapIntervalEXT)(int interval);
extern BOOL(WINAPI *kwglGetDeviceGammaRamp3DFX)(HDC dc, LPVOID ramp);
extern BOOL(WINAPI *kwglSetDeviceGammaRamp3DFX)(HDC dc, LPVOID ramp);

// == entry-point table and call log (win_qgl.cpp)
bool KGL_Init(const char *dllname);  // the name lower-cased
void KGL_Shutdown(void);
void KGL_EnableLogging(int enable);  // r_logFile's value: 0 off, else the frames still to log
void KGL_CloseLog(void);             // without the closing line (shutdown)
const char *KGL_BooleanName(GLboolean b);
const char *KGL_FuncName(GLenum f);
const char *KGL_PrimitiveName(GLenum mode);
const char *KGL_CapName(GLenum cap);
const char *KGL_TypeName(GLenum t);
const char *KGL_BlendFactorName(GLenum factor, char *buffer, int size);

// == start-up, window and shutdown (win_glimp.cpp)
bool GLW_CreateWindow(const char *drivername, int width, int height, int colorbits, bool cdsFullscreen);

// == pixel format and context (win_glpixel.cpp)
#define MAX_PFDS 256

bool GLW_SetupDriver(int colorbits);
void GLW_FillPFD(PIXELFORMATDESCRIPTOR *pfd, int colorbits, int depthbits, int stencilbits, bool stereo);
int GLW_ChoosePFD(HDC hDC, PIXELFORMATDESCRIPTOR *pPFD);
// The pick among described formats (1-based in, index into the list out, -1 for none).
int GLW_PickPFD(const PIXELFORMATDESCRIPTOR *formats, int count, const PIXELFORMATDESCRIPTOR *want,
                bool allowSoftware, bool verbose);

// == display modes (win_glmode.cpp)
typedef enum { RSERR_OK = 0, RSERR_INVALID_FULLSCREEN = 1, RSERR_INVALID_MODE = 2 } rserr_t;

rserr_t GLW_SetMode(int mode, const char *drivername, int colorbits, bool cdsFullscreen);
const char *GLW_DisplayChangeErrorText(LONG code);  // "bad mode\n" and the like; a static text
void GLW_RestoreDesktopMode(void);

// == render thread (win_glthread.cpp)
void GLW_StopRenderThread(void);  // a thread still running is stopped and joined

// == extensions (win_glext.cpp)
void GLW_InitExtensions(void);

// == hardware gamma (win_gamma.cpp)
#define GAMMA_RAMP_ENTRIES 256

typedef struct {
    WORD ramp[3][GAMMA_RAMP_ENTRIES];  // red, green, blue: the GDI and 3Dfx layout
} gammaRamp_t;
static_assert(sizeof(gammaRamp_t) == 1536, "gammaRamp_t is the system's gamma ramp");

void GLW_InitGamma(void);
void GLW_RestoreGamma(void);
// The saved ramp's checks: false when it is broken (no hardware gamma); a suspicious one is
// replaced by the linear ramp.
bool GLW_CheckSavedGamma(gammaRamp_t *saved);
void GLW_BuildGammaRamp(gammaRamp_t *out, const unsigned char red[256], const unsigned char green[256],
                        const unsigned char blue[256], bool clamp);
bool GLW_GammaClampWanted(const OSVERSIONINFOA *os);
