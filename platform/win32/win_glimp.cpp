// The renderer's way into the window system: GLimp_Init (OS check, the driver with its fall-backs,
// the mode, window and context, glConfig's strings, chip defaults, extensions, gamma), the
// buffer swap at the end of each frame, and GLimp_Shutdown, which undoes it all in a fixed order.
// Pixel formats are win_glpixel.cpp, display modes win_glmode.cpp.
#include "win_glw.h"

// Holds what the platform side keeps from start-up to shutdown, such as the device context, the GL
// context and the desktop's size. The handles are set to NULL once released, so a non-null one
// still has to be given back. GLimp_Shutdown wipes glConfig and glState but clears only single
// fields here.
glwstate_t glw_state;

#define WINDOW_CLASS_NAME "Lumenvale"

// Stays true through GLimp_Shutdown, because the window class outlives the window: a second start
// must not register the same name again, which Windows would refuse.
static bool s_classRegistered;

// == start-up
static bool GLW_CheckOSVersion(void) {
    glw_state.depthChangeAllowed = false;
    OSVERSIONINFOA vinfo;
    // GetVersionExA checks this size and fails if it is not set, which GLimp_Init treats as a
    // fatal error.
    vinfo.dwOSVersionInfoSize = sizeof(vinfo);
    if (!GetVersionExA(&vinfo)) {
        ri.Printf(PRINT_ALL, "GLW_CheckOSVersion() - GetVersionEx failed\n");
        return false;
    }
    if (vinfo.dwMajorVersion > 4) {
        glw_state.depthChangeAllowed = true;
    } else if (vinfo.dwMajorVersion == 4) {
        if (vinfo.dwPlatformId == VER_PLATFORM_WIN32_NT) {
            glw_state.depthChangeAllowed = true;
        } else if (vinfo.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && LOWORD(vinfo.dwBuildNumber) >= 1111) {
            // On the Windows 95 family the high word of the build number repeats the version, so
            // only the low word is compared. Build 1111 passes, build 950 leaves the flag false.
            glw_state.depthChangeAllowed = true;
        }
    }
    // True means only that the version could be read. An older system still starts, with
    // depthChangeAllowed left false.
    return true;
}

// Turns the result of GLW_SetMode into yes or no and prints the reason for a no. Nothing is
// retried here: the choice of another mode or driver is left to GLW_LoadDriver.
static bool GLW_TryMode(bool fullscreen, const char *drivername, int colorbits, int mode) {
    rserr_t err = GLW_SetMode(mode, drivername, colorbits, fullscreen);
    switch (err) {
    case RSERR_OK: return true;
    case RSERR_INVALID_FULLSCREEN:
        ri.Printf(PRINT_ALL, "...WARNING: fullscreen unavailable in this mode\n");
        return false;
    default:
        ri.Printf(PRINT_ALL, "...WARNING: could not set the given mode (%d)\n", mode);
        return false;
    }
}

// Entry points the platform itself calls: a driver without them would crash the start-up.
static bool GLW_DriverComplete(int driverType) {
    // The last column marks functions needed only from a standalone driver. With GLDRV_ICD, for
    // example, GLimp_EndFrame swaps through GDI's SwapBuffers and does not touch kwglSwapBuffers.
    const struct {
        const char *name;
        void *pointer;
        bool standaloneOnly;
    } needed[] = {
        {"glGetString", (void *)kglGetString, false},
        {"glGetIntegerv", (void *)kglGetIntegerv, false},
        {"wglCreateContext", (void *)kwglCreateContext, false},
        {"wglDeleteContext", (void *)kwglDeleteContext, false},
        {"wglMakeCurrent", (void *)kwglMakeCurrent, false},
        {"wglGetProcAddress", (void *)kwglGetProcAddress, false},
        {"wglDescribePixelFormat", (void *)kwglDescribePixelFormat, true},
        {"wglSetPixelFormat", (void *)kwglSetPixelFormat, true},
        {"wglSwapBuffers", (void *)kwglSwapBuffers, true},
    };
    for (const auto &n : needed) {
        // A missing wglSwapBuffers is passed over for GLDRV_ICD but refuses a standalone or Voodoo
        // driver. A missing glGetString refuses any of them.
        if (n.pointer || (n.standaloneOnly && driverType == GLDRV_ICD)) continue;
        ri.Printf(PRINT_ALL, "...driver does not export %s\n", n.name);
        return false;
    }
    return true;
}

// Settles the driver type, loads the library, checks its entry points and then sets a mode. The
// type comes first because GLW_DriverComplete and the mode fall-back depend on it. Each failure
// ends in KGL_Shutdown, so the caller can try another driver with none loaded.
static bool GLW_LoadDriver(const char *drivername) {
    char buffer[1024];
    V_strncpyz(buffer, drivername, sizeof(buffer));
    // Lower case lets the name tests below match any spelling, such as "OpenGL32.dll".
    V_strlwr(buffer);

    cvar_t *maskMinidriver = ri.Cvar_Get("r_maskMinidriver", "0", CVAR_LATCH);
    // With r_maskMinidriver set, any library is treated as an ICD whatever its name, so even
    // "3dfxvgl" does not become GLDRV_VOODOO.
    if (strstr(buffer, "opengl32") || maskMinidriver->integer) {
        glConfig.driverType = GLDRV_ICD;
    } else {
        glConfig.driverType = GLDRV_STANDALONE;
        ri.Printf(PRINT_ALL, "...assuming '%s' is a standalone driver\n", drivername);
        if (strstr(buffer, "3dfxvgl")) glConfig.driverType = GLDRV_VOODOO;
    }

    _putenv("FX_GLIDE_NO_SPLASH=0");

    if (!KGL_Init(buffer)) {
        KGL_Shutdown();
        return false;
    }
    if (!GLW_DriverComplete(glConfig.driverType)) {
        KGL_Shutdown();
        return false;
    }

    cvar_t *fullscreen = ri.Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE | CVAR_LATCH);
    cvar_t *colorbits = ri.Cvar_Get("r_colorbits", "0", CVAR_ARCHIVE | CVAR_LATCH);
    cvar_t *mode = ri.Cvar_Get("r_mode", "3", CVAR_ARCHIVE | CVAR_LATCH);
    if (!GLW_TryMode(fullscreen->integer != 0, drivername, colorbits->integer, mode->integer)) {
        // A standalone driver gets one attempt at the user's mode; after that GLW_StartOpenGL
        // moves on to another driver.
        if (glConfig.driverType != GLDRV_ICD) {
            KGL_Shutdown();
            return false;
        }
        // The retry uses full screen, 16 bits and mode 3. If the user's settings are those
        // already, the same attempt would only fail again. With 32 bits and mode 6 the retry goes
        // ahead, and the console variables keep the user's values.
        bool alreadySafe = colorbits->integer == 16 && fullscreen->integer == 1 && mode->integer == 3;
        if (alreadySafe || !GLW_TryMode(true, drivername, 16, 3)) {
            KGL_Shutdown();
            return false;
        }
    }

    // GLW_CreateWindow gives this driver a borderless topmost window even when r_fullscreen is 0,
    // and the flag is made to agree with that.
    if (glConfig.driverType == GLDRV_VOODOO) glConfig.isFullscreen = true;
    return true;
}

static void GLW_StartOpenGL(void) {
    cvar_t *glDriver = ri.Cvar_Get("r_glDriver", "opengl32", CVAR_ARCHIVE | CVAR_LATCH);
    char wanted[MAX_CVAR_VALUE_STRING];
    V_strncpyz(wanted, glDriver->string, sizeof(wanted));
    if (GLW_LoadDriver(wanted)) return;

    // The driver that has just failed is left out of the list. A wanted "opengl32" leads only to
    // "3dfxvgl" and the reverse, while any other name leads to both, "3dfxvgl" first. An unused
    // slot stays NULL and is skipped.
    const char *fallbacks[2] = {NULL, NULL};
    if (!V_stricmp(wanted, "opengl32")) {
        fallbacks[0] = "3dfxvgl";
    } else if (!V_stricmp(wanted, "3dfxvgl")) {
        fallbacks[0] = "opengl32";
    } else {
        fallbacks[0] = "3dfxvgl";
        fallbacks[1] = "opengl32";
    }
    for (const char *name : fallbacks) {
        if (!name || !GLW_LoadDriver(name)) continue;
        // The name that worked is stored, so that the next start asks for it first. Clearing the
        // modified flag keeps this from looking like a change the user made.
        ri.Cvar_Set("r_glDriver", name);
        glDriver->modified = false;
        return;
    }
    ri.Error(ERR_FATAL, "GLW_StartOpenGL() - could not load OpenGL subsystem\n");
}

// A driver may answer a string query with nothing: the configuration then holds an empty text.
static void GLW_CopyDriverString(char *out, GLenum name, int size) {
    // A text longer than its field is cut by the copy, so size must be that of the destination
    // array. For the extension list, names beyond the cut are reported as not found by the probe.
    const GLubyte *text = kglGetString(name);
    V_strncpyz(out, text ? (const char *)text : "", size);
}

// Expects the renderer name in lower case, because strstr distinguishes case. The first part
// resets user settings and runs only when the renderer differs from the one of the last start; the
// second part picks the chip type.
static void GLW_ApplyChipDefaults(const char *renderer) {
    cvar_t *lastValidRenderer = ri.Cvar_Get("r_lastValidRenderer", "(uninitialized)", CVAR_ARCHIVE);
    // The stored name keeps the driver's own capitals while the argument is in lower case, so the
    // comparison has to ignore case. On a first start the stored text is "(uninitialized)", which
    // counts as a change and applies the defaults.
    if (V_stricmp(renderer, lastValidRenderer->string)) {
        glConfig.hardwareType = GLHW_GENERIC;
        ri.Cvar_Set("r_textureMode", "GL_LINEAR_MIPMAP_NEAREST");
        if (strstr(renderer, "voodoo graphics/1 tmu/2 mb")) {
            ri.Cvar_Set("r_picmip", "2");
            ri.Cvar_Get("r_picmip", "1", CVAR_ARCHIVE | CVAR_LATCH);
        } else {
            ri.Cvar_Set("r_picmip", "1");
            if (strstr(renderer, "rage 128") || strstr(renderer, "rage128")) {
                ri.Cvar_Set("r_finish", "0");
            } else if (strstr(renderer, "savage3d") || strstr(renderer, "s3 savage4")) {
                ri.Cvar_Set("r_texturemode", "GL_LINEAR_MIPMAP_LINEAR");
            }
        }
    }

    // Tested on every start, even for an unchanged renderer, because GLimp_Shutdown clears
    // glConfig and the chip type with it. The first match wins, so the order of the tests matters.
    if (strstr(renderer, "banshee") || strstr(renderer, "voodoo3")) {
        glConfig.hardwareType = GLHW_3DFX_2D3D;
    } else if (strstr(renderer, "voodoo graphics/1 tmu/2 mb") || strstr(renderer, "glzicd")) {
        // a plain Voodoo keeps the type it had: the names below must not match it
    } else if (strstr(renderer, "rage pro") || strstr(renderer, "ragepro")) {
        glConfig.hardwareType = GLHW_RAGEPRO;
    } else if (strstr(renderer, "rage 128")) {
        // nor a Rage 128 ("rage pro" is a different chip)
    } else if (strstr(renderer, "permedia2")) {
        glConfig.hardwareType = GLHW_PERMEDIA2;
    } else if (strstr(renderer, "riva 128")) {
        glConfig.hardwareType = GLHW_RIVA128;
    }
}

// The order is fixed by what each step reads: the strings need a current context, the chip
// defaults need the strings, the extension probe needs the chip type, and gamma needs the 3DFX
// pointers from the probe.
void GLimp_Init(void) {
    ri.Cvar_Get("r_lastValidRenderer", "(uninitialized)", CVAR_ARCHIVE);
    ri.Printf(PRINT_ALL, "Initializing OpenGL subsystem\n");

    if (!GLW_CheckOSVersion()) ri.Error(ERR_FATAL, "GLimp_Init() - incorrect operating system\n");

    // The window procedure and the instance are taken directly, never parsed back from the
    // win_wndproc and win_hinstance texts: a "+set" on the command line could point them anywhere.
    glw_state.windowProc = Sys_MainWndProc;
    // GetModuleHandleA(NULL) gives the handle of the running program. Registering the class and
    // creating the window both use it, so it has to be set before GLW_StartOpenGL.
    if (!g_wv.hInstance) g_wv.hInstance = GetModuleHandleA(NULL);

    ri.Cvar_Get("r_allowSoftwareGL", "0", CVAR_LATCH);
    ri.Cvar_Get("r_maskMinidriver", "0", CVAR_LATCH);

    GLW_StartOpenGL();

    GLW_CopyDriverString(glConfig.vendor_string, GL_VENDOR, sizeof(glConfig.vendor_string));
    GLW_CopyDriverString(glConfig.renderer_string, GL_RENDERER, sizeof(glConfig.renderer_string));
    GLW_CopyDriverString(glConfig.version_string, GL_VERSION, sizeof(glConfig.version_string));
    GLW_CopyDriverString(glConfig.extensions_string, GL_EXTENSIONS, sizeof(glConfig.extensions_string));

    // A separate copy is put in lower case, so glConfig and the remembered name keep the driver's
    // own spelling.
    char renderer[1024];
    V_strncpyz(renderer, glConfig.renderer_string, sizeof(renderer));
    V_strlwr(renderer);
    GLW_ApplyChipDefaults(renderer);

    // Must follow GLW_ApplyChipDefaults, which compares against the old value: stored any earlier,
    // every renderer would look unchanged and its defaults would never be set.
    ri.Cvar_Set("r_lastValidRenderer", glConfig.renderer_string);

    GLW_InitExtensions();
    GLW_InitGamma();
}

// == the game window
static void GLW_RegisterClass(void) {
    if (s_classRegistered) return;
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    // GLimp_Init has to have set windowProc by now. The class keeps this procedure for later
    // windows too, since registration happens once.
    wc.lpfnWndProc = glw_state.windowProc;
    wc.hInstance = g_wv.hInstance;
    wc.hIcon = LoadIconA(g_wv.hInstance, MAKEINTRESOURCEA(1));
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(INT_PTR)COLOR_GRAYTEXT;
    wc.lpszClassName = WINDOW_CLASS_NAME;
    if (!RegisterClassA(&wc)) ri.Error(ERR_FATAL, "GLW_CreateWindow: could not register window class");
    s_classRegistered = true;
    ri.Printf(PRINT_ALL, "...registered window class\n");
}

// Makes the window if there is none and sets up GL on it. A class or window that cannot be made is
// a fatal error, but a failing GLW_SetupDriver returns false with the window gone, so that the
// caller can try again.
bool GLW_CreateWindow(const char *drivername, int width, int height, int colorbits, bool cdsFullscreen) {
    GLW_RegisterClass();

    if (!g_wv.hWnd) {
        bool popup = cdsFullscreen || !V_stricmp(drivername, "3dfxvgl");
        int exstyle, stylebits;
        if (popup) {
            exstyle = WS_EX_TOPMOST;
            stylebits = WS_POPUP | WS_VISIBLE | WS_SYSMENU;
        } else {
            exstyle = 0;
            stylebits = WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
        }
        RECT r = {0, 0, width, height};
        // width and height are meant for the drawing area, so the caption and borders are added
        // around it. If the rectangle grows to -3..643 for a width of 640, w becomes 646. A popup
        // has no frame and keeps the plain size.
        if (!popup) AdjustWindowRect(&r, stylebits, FALSE);
        int w = r.right - r.left;
        int h = r.bottom - r.top;

        int x = 0, y = 0;
        if (!popup) {
            x = ri.Cvar_Get("vid_xpos", "", 0)->integer;
            y = ri.Cvar_Get("vid_ypos", "", 0)->integer;
            if (x < 0) x = 0;
            if (y < 0) y = 0;
            // Only a window smaller than the desktop in both directions is pulled back into view;
            // for a larger one the subtraction could go negative. On a desktop 1024 wide, a window
            // of 646 at x = 500 moves to 378.
            if (w < glw_state.desktopWidth && h < glw_state.desktopHeight) {
                if (x + w > glw_state.desktopWidth) x = glw_state.desktopWidth - w;
                if (y + h > glw_state.desktopHeight) y = glw_state.desktopHeight - h;
            }
        }

        HWND hWnd = CreateWindowExA(exstyle, WINDOW_CLASS_NAME, WINDOW_CLASS_NAME, stylebits, x, y, w, h, NULL,
                                    NULL, g_wv.hInstance, NULL);
        if (!hWnd) ri.Error(ERR_FATAL, "GLW_CreateWindow() - Couldn't create window");
        g_wv.hWnd = hWnd;  // also set by the window procedure on WM_CREATE
        ShowWindow(hWnd, SW_SHOW);
        UpdateWindow(hWnd);
        ri.Printf(PRINT_ALL, "...created window@%d,%d (%dx%d)\n", x, y, w, h);
    } else {
        ri.Printf(PRINT_ALL, "...window already present, CreateWindowEx skipped\n");
    }

    if (!GLW_SetupDriver(colorbits)) {
        // The device context goes back while its window still exists. The window is destroyed too,
        // because Windows lets a window's pixel format be set only once, so another attempt needs
        // a fresh one.
        if (glw_state.deviceContext) ReleaseDC(g_wv.hWnd, glw_state.deviceContext);
        glw_state.deviceContext = NULL;
        glw_state.pixelFormatIsSet = false;
        ShowWindow(g_wv.hWnd, SW_HIDE);
        DestroyWindow(g_wv.hWnd);
        g_wv.hWnd = NULL;
        return false;
    }

    SetForegroundWindow(g_wv.hWnd);
    SetFocus(g_wv.hWnd);
    return true;
}

// == end of frame
void GLimp_EndFrame(void) {
    cvar_t *swapInterval = ri.Cvar_Get("r_swapInterval", "0", CVAR_ARCHIVE);
    // The driver is called only after a change, not on each frame. GLW_InitExtensions raises the
    // flag so that the first frame applies the value. In stereo the flag is cleared without
    // setting an interval.
    if (swapInterval->modified) {
        swapInterval->modified = false;
        if (!glConfig.stereoEnabled && kwglSwapIntervalEXT) kwglSwapIntervalEXT(swapInterval->integer);
    }

    // Drawing to the front buffer is visible at once, so there is nothing to swap.
    if (V_stricmp(ri.Cvar_Get("r_drawBuffer", "GL_BACK", CVAR_CHEAT)->string, "GL_FRONT")) {
        // Types ordered after GLDRV_ICD swap through the driver's own function, whose presence
        // GLW_DriverComplete has checked. There a failed swap is fatal, while the result of GDI's
        // swap is ignored.
        if (glConfig.driverType > GLDRV_ICD) {
            if (!kwglSwapBuffers(glw_state.deviceContext))
                ri.Error(ERR_FATAL, "GLimp_EndFrame() - SwapBuffers() failed!\n");
        } else {
            SwapBuffers(glw_state.deviceContext);
        }
    }

    // Read again on each frame, so a change to r_logFile takes effect without a restart.
    KGL_EnableLogging(ri.Cvar_Get("r_logFile", "0", CVAR_CHEAT)->integer);
}

// == shutdown
static const char *GLW_Outcome(BOOL ok) { return ok ? "success" : "failed"; }

void GLimp_Shutdown(void) {
    // A start-up that failed after its window was made has let the driver go already: the
    // window, its pixel format and the display mode are undone all the same, so that the next
    // start begins from nothing.
    const bool driver = kwglMakeCurrent != NULL;
    if (driver) {
        // Comes before everything else, so that no other thread is still drawing when the context
        // is taken away.
        GLW_StopRenderThread();

        ri.Printf(PRINT_ALL, "Shutting down OpenGL subsystem\n");
        // Needs the device context and, with the 3DFX extension, the driver's function, both of
        // which are given up further down.
        GLW_RestoreGamma();

        // The call sits inside the print's arguments and does the real work: the context is
        // released from this thread before it is deleted.
        ri.Printf(PRINT_ALL, "...wglMakeCurrent( NULL, NULL ): %s\n", GLW_Outcome(kwglMakeCurrent(NULL, NULL)));
        if (glw_state.glContext) {
            ri.Printf(PRINT_ALL, "...deleting GL context: %s\n", GLW_Outcome(kwglDeleteContext(glw_state.glContext)));
            glw_state.glContext = NULL;
        }
    }
    // ReleaseDC needs the window's handle, so this has to come before the window is destroyed.
    if (glw_state.deviceContext) {
        ri.Printf(PRINT_ALL, "...releasing DC: %s\n",
                  GLW_Outcome(ReleaseDC(g_wv.hWnd, glw_state.deviceContext)));
        glw_state.deviceContext = NULL;
    }
    if (g_wv.hWnd) {
        ri.Printf(PRINT_ALL, "...destroying window\n");
        ShowWindow(g_wv.hWnd, SW_HIDE);
        DestroyWindow(g_wv.hWnd);
        g_wv.hWnd = NULL;
        // The pixel format belonged to the destroyed window, and the next window has to be given
        // its own.
        glw_state.pixelFormatIsSet = false;
    }
    KGL_CloseLog();
    if (glw_state.fullscreenDisplaySet) {
        ri.Printf(PRINT_ALL, "...resetting display\n");
        GLW_RestoreDesktopMode();
    }
    // Last of the driver's steps, since the wgl calls above go through its pointers. It is skipped
    // when a failed start has already unloaded the library.
    if (driver) KGL_Shutdown();

    // The next start finds both structures zeroed, with no driver strings, chip type or gamma flag
    // left from this one.
    memset(&glConfig, 0, sizeof(glConfig));
    memset(&glState, 0, sizeof(glState));
}
