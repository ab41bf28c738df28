// Helpers of the tests of the platform's OpenGL side: the renderer's import slots the GL code uses
// (prints captured, errors thrown back to the test), the test GL driver kept loaded so that its
// record outlives the engine's loads, and the cvars of a windowed start on it.
#pragma once

#include "win_fixture.h"

#include "platform/win32/win_glw.h"
#include "testgl.h"

#include <stdarg.h>

struct glTestError_t {
    int level;
    std::string text;
};

inline std::string &GLT_Printed(void) {
    static std::string text;
    return text;
}

#define GLT_FORMAT(text, fmt) \
    char text[4096]; \
    va_list argptr; \
    va_start(argptr, fmt); \
    vsnprintf(text, sizeof(text), fmt, argptr); \
    va_end(argptr)

inline void GLT_Printf(int level, const char *fmt, ...) {
    GLT_FORMAT(text, fmt);
    GLT_Printed() += text;
}

V_NORETURN inline void GLT_Error(int level, const char *fmt, ...) {
    GLT_FORMAT(text, fmt);
    throw glTestError_t{level, text};
}

// The core, the import slots and the driver, once per program.
inline testglDriver_t *GLT_Init(const char *program) {
    static testglDriver_t *driver;
    if (driver) return driver;
    Win_InitCore();
    Win_UnmanagedWindowsUnderWine(program);
    ri.Printf = GLT_Printf;
    ri.Error = GLT_Error;
    ri.Milliseconds = Sys_Milliseconds;
    ri.Cvar_Get = Cvar_Get;
    ri.Cvar_Set = Cvar_Set;
    HMODULE lib = LoadLibraryA("testgl");  // held for the program: the engine's unload keeps the record
    if (!lib) return NULL;
    testglDriverQuery_t query = (testglDriverQuery_t)(void *)GetProcAddress(lib, "TestGL_Driver");
    driver = query ? query() : NULL;
    return driver;
}

inline PIXELFORMATDESCRIPTOR GLT_Format(int color, int depth, int stencil, DWORD flags = PFD_DRAW_TO_WINDOW |
                                        PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER) {
    PIXELFORMATDESCRIPTOR f;
    memset(&f, 0, sizeof(f));
    f.nSize = sizeof(f);
    f.nVersion = 1;
    f.dwFlags = flags;
    f.iPixelType = PFD_TYPE_RGBA;
    f.cColorBits = (BYTE)color;
    f.cDepthBits = (BYTE)depth;
    f.cStencilBits = (BYTE)stencil;
    return f;
}

// A driver with three formats (the second the best for a 32-bit desktop), plain strings, no
// extension functions; the cvars of a windowed 640x480 start on it.
inline void GLT_Reset(testglDriver_t *d) {
    memset(d, 0, sizeof(*d));
    d->numFormats = 3;
    d->formats[0] = GLT_Format(16, 16, 0);
    d->formats[1] = GLT_Format(32, 24, 8);
    d->formats[2] = GLT_Format(32, 16, 0);
    d->vendor = "Vrell3 tests";
    d->renderer = "TestGL renderer";
    d->version = "1.1 test";
    d->extensions = "";
    d->textureUnits = 2;
    const char *cvars[][2] = {
        {"r_glDriver", "testgl"}, {"r_mode", "3"}, {"r_fullscreen", "0"}, {"r_colorbits", "32"},
        {"r_depthbits", "0"}, {"r_stencilbits", "8"}, {"r_stereo", "0"}, {"r_logFile", "0"},
        {"r_drawBuffer", "GL_BACK"}, {"r_allowExtensions", "1"}, {"r_ignorehwgamma", "0"},
        {"r_maskMinidriver", "0"}, {"r_allowSoftwareGL", "0"}, {"r_swapInterval", "0"},
        {"vid_xpos", "3"}, {"vid_ypos", "22"}, {"r_lastValidRenderer", "(uninitialized)"},
        {"r_ext_texture_env_add", "1"}, {"r_ext_multitexture", "1"}, {"r_ext_compiled_vertex_array", "1"},
        {"r_ext_gamma_control", "1"}, {"r_ext_texture_filter_anisotropic", "0"},
        {"r_ext_compressed_textures", "0"}, {"r_verbose", "0"},
        // the GL code must never take its window procedure or instance from these texts
        {"win_wndproc", "305419896"}, {"win_hinstance", "4660"},
    };
    for (auto &c : cvars) Cvar_Set(c[0], c[1]);
    GLT_Printed().clear();
}

// GLimp_Init, with an error raised in it as the test's failure text.
inline std::string GLT_Start(void) {
    try {
        GLimp_Init();
    } catch (const glTestError_t &e) {
        return e.text;
    }
    return "";
}

inline bool GLT_Has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

#define GLT_NEEDS_DISPLAY() \
    if (!Win_HaveDisplay()) GTEST_SKIP() << "no display: the game window cannot be made"
