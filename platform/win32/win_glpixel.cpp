// The game window's pixel format and GL context: the request from the wanted colour, depth and
// stencil bits, the choice among the formats the driver lists (at most 256), and the context made
// current on the calling thread. Standalone drivers answer the format calls themselves.
#include "win_glw.h"

static PIXELFORMATDESCRIPTOR s_pfd;  // the request, then the chosen format's description

// On success the result is the highest format number the device context offers, not just a yes;
// GLW_ChoosePFD uses it as the count. Zero means failure.
static int GLW_DescribePixelFormat(HDC hDC, int index, PIXELFORMATDESCRIPTOR *pfd) {
    if (glConfig.driverType > GLDRV_ICD) return kwglDescribePixelFormat(hDC, index, sizeof(*pfd), pfd);
    return DescribePixelFormat(hDC, index, sizeof(*pfd), pfd);
}

// Besides filling the request, this records in glConfig whether stereo was asked for, so a second
// call for a retry sets that again. Members not assigned here stay zero.
void GLW_FillPFD(PIXELFORMATDESCRIPTOR *pfd, int colorbits, int depthbits, int stencilbits, bool stereo) {
    memset(pfd, 0, sizeof(*pfd));
    pfd->nSize = sizeof(*pfd);
    pfd->nVersion = 1;
    pfd->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd->iPixelType = PFD_TYPE_RGBA;
    pfd->cColorBits = (BYTE)colorbits;
    pfd->cDepthBits = (BYTE)depthbits;
    pfd->cStencilBits = (BYTE)stencilbits;
    pfd->iLayerType = PFD_MAIN_PLANE;
    if (stereo) {
        ri.Printf(PRINT_ALL, "...attempting to use stereo\n");
        pfd->dwFlags |= PFD_STEREO;
        glConfig.stereoEnabled = true;
    } else {
        glConfig.stereoEnabled = false;
    }
}

// Makes one pass: formats that fail a hard requirement are dropped, and each survivor is compared
// with the best so far by colour, then depth, then stencil. A survivor wins at the first of these
// where the best misses the wanted value and the survivor either hits it or has more. Of equal
// formats the earlier one stays.
int GLW_PickPFD(const PIXELFORMATDESCRIPTOR *formats, int count, const PIXELFORMATDESCRIPTOR *want,
                bool allowSoftware, bool verbose) {
    int best = -1;
    for (int i = 0; i < count; i++) {
        const PIXELFORMATDESCRIPTOR &f = formats[i];
        if ((f.dwFlags & PFD_GENERIC_FORMAT) && !allowSoftware) {
            if (verbose) ri.Printf(PRINT_ALL, "...PFD %d rejected, software acceleration\n", i + 1);
            continue;
        }
        if (f.iPixelType != PFD_TYPE_RGBA) {
            if (verbose) ri.Printf(PRINT_ALL, "...PFD %d rejected, not RGBA\n", i + 1);
            continue;
        }
        // Every wanted flag must be present, while extra ones do no harm. A stereo request
        // therefore leaves only stereo formats in the running.
        if ((f.dwFlags & want->dwFlags) != want->dwFlags) {
            if (verbose) {
                ri.Printf(PRINT_ALL, "...PFD %d rejected, improper flags (%x instead of %x)\n", i + 1,
                          (unsigned)f.dwFlags, (unsigned)want->dwFlags);
            }
            continue;
        }
        if (f.cDepthBits < 15) continue;
        // Stencil matters only if it was requested, and then 4 bits are enough to stay in, even
        // when 8 were wanted.
        if (f.cStencilBits < 4 && want->cStencilBits > 0) continue;

        if (best < 0) {
            best = i;
            continue;
        }
        const PIXELFORMATDESCRIPTOR &b = formats[best];
        // With 32 wanted and a best of 16, a 24-bit format wins for having more, and a later
        // 32-bit one then wins as the exact match. Once the best is exact, colour no longer
        // replaces it.
        if (b.cColorBits != want->cColorBits) {
            if (f.cColorBits == want->cColorBits || f.cColorBits > b.cColorBits) {
                best = i;
                continue;
            }
        }
        if (b.cDepthBits != want->cDepthBits) {
            if (f.cDepthBits == want->cDepthBits || f.cDepthBits > b.cDepthBits) {
                best = i;
                continue;
            }
        }
        if (b.cStencilBits != want->cStencilBits) {
            // More stencil counts as a gain only when some was wanted. With 0 wanted and a best of
            // 8, a format with 0 takes over but one with 16 does not.
            if (f.cStencilBits == want->cStencilBits || (f.cStencilBits > b.cStencilBits && want->cStencilBits > 0)) {
                best = i;
                continue;
            }
        }
    }
    return best;
}

// Returns the system's format number, or 0 when nothing fits. On success the request in pPFD is
// overwritten with the chosen description, so a caller that wants to try again must fill it anew.
int GLW_ChoosePFD(HDC hDC, PIXELFORMATDESCRIPTOR *pPFD) {
    // Static to keep 256 descriptors off the stack; each call overwrites the list.
    static PIXELFORMATDESCRIPTOR pfds[MAX_PFDS];

    ri.Printf(PRINT_ALL, "...GLW_ChoosePFD( %d, %d, %d )\n", pPFD->cColorBits, pPFD->cDepthBits,
              pPFD->cStencilBits);

    PIXELFORMATDESCRIPTOR first;
    // Format 1 is described only for the return value, which gives the number of formats to read.
    int count = GLW_DescribePixelFormat(hDC, 1, &first);
    if (count > MAX_PFDS) {
        ri.Printf(PRINT_WARNING, "...numPFDs > MAX_PFDS (%d > %d)\n", count, MAX_PFDS);
        // Formats numbered above the limit are never considered; the cap keeps the loop below
        // inside the array.
        count = MAX_PFDS;
    }
    ri.Printf(PRINT_ALL, "...%d PFDs found\n", count - 1);

    for (int i = 0; i < count; i++) {
        // A zeroed entry keeps the list aligned with the format numbers, and GLW_PickPFD drops it
        // because it lacks the wanted flags.
        if (!GLW_DescribePixelFormat(hDC, i + 1, &pfds[i])) memset(&pfds[i], 0, sizeof(pfds[i]));
    }

    bool allowSoftware = ri.Cvar_Get("r_allowSoftwareGL", "0", CVAR_LATCH)->integer != 0;
    bool verbose = ri.Cvar_Get("r_verbose", "0", CVAR_CHEAT)->integer != 0;
    int best = GLW_PickPFD(pfds, count < 0 ? 0 : count, pPFD, allowSoftware, verbose);
    if (best < 0) return 0;

    if (pfds[best].dwFlags & PFD_GENERIC_FORMAT) {
        ri.Printf(PRINT_ALL, "...using software emulation\n");
    } else if (pfds[best].dwFlags & PFD_GENERIC_ACCELERATED) {
        ri.Printf(PRINT_ALL, "...MCD acceleration found\n");
    } else {
        ri.Printf(PRINT_ALL, "...hardware acceleration found\n");
    }
    *pPFD = pfds[best];
    // The list counts from 0 and Windows from 1, so index 6 is format 7, and 0 stays free to mean
    // failure.
    return best + 1;
}

// 0 success, 1 no format could be chosen or set, 2 no context could be made current.
static int GLW_SetPixelFormatAndContext(PIXELFORMATDESCRIPTOR *pPFD) {
    HDC dc = glw_state.deviceContext;
    // Windows lets a window's pixel format be set only once, so a window that already has one goes
    // straight to the context.
    if (!glw_state.pixelFormatIsSet) {
        int pixelformat = GLW_ChoosePFD(dc, pPFD);
        if (!pixelformat) {
            ri.Printf(PRINT_ALL, "...GLW_ChoosePFD failed\n");
            return 1;
        }
        ri.Printf(PRINT_ALL, "...PIXELFORMAT %d selected\n", pixelformat);
        GLW_DescribePixelFormat(dc, pixelformat, pPFD);
        if (glConfig.driverType > GLDRV_ICD) {
            if (!kwglSetPixelFormat(dc, pixelformat, pPFD)) {
                ri.Printf(PRINT_ALL, "...kwglSetPixelFormat failed\n");
                return 1;
            }
        } else if (!SetPixelFormat(dc, pixelformat, pPFD)) {
            ri.Printf(PRINT_ALL, "...SetPixelFormat failed\n");
            return 1;
        }
        // Set only after the driver accepted the format. Result 1 therefore leaves the flag clear,
        // and GLW_SetupDriver can try again on the same window.
        glw_state.pixelFormatIsSet = true;
    }

    if (!glw_state.glContext) {
        ri.Printf(PRINT_ALL, "...creating GL context: ");
        glw_state.glContext = kwglCreateContext(dc);
        if (!glw_state.glContext) {
            ri.Printf(PRINT_ALL, "failed\n");
            return 2;
        }
        ri.Printf(PRINT_ALL, "succeeded\n");
        ri.Printf(PRINT_ALL, "...making context current: ");
        if (!kwglMakeCurrent(dc, glw_state.glContext)) {
            // Deleting the context and clearing the handle keeps a later call from taking an
            // unusable context for a finished one.
            kwglDeleteContext(glw_state.glContext);
            glw_state.glContext = NULL;
            ri.Printf(PRINT_ALL, "failed\n");
            return 2;
        }
        ri.Printf(PRINT_ALL, "succeeded\n");
    }
    return 0;
}

// Must run while g_wv.hWnd is still the window the context was taken from. The cleared handle
// makes the next GLW_SetupDriver fetch a new one.
static void GLW_ReleaseDC(void) {
    if (glw_state.deviceContext) ReleaseDC(g_wv.hWnd, glw_state.deviceContext);
    glw_state.deviceContext = NULL;
}

bool GLW_SetupDriver(int colorbits) {
    ri.Printf(PRINT_ALL, "Initializing OpenGL driver\n");
    if (!glw_state.deviceContext) {
        ri.Printf(PRINT_ALL, "...getting DC: ");
        glw_state.deviceContext = GetDC(g_wv.hWnd);
        if (!glw_state.deviceContext) {
            ri.Printf(PRINT_ALL, "failed\n");
            return false;
        }
        ri.Printf(PRINT_ALL, "succeeded\n");
    }

    if (colorbits == 0) colorbits = glw_state.desktopBitsPerPixel;
    int depthbits = ri.Cvar_Get("r_depthbits", "0", CVAR_ARCHIVE | CVAR_LATCH)->integer;
    if (!depthbits) depthbits = colorbits > 16 ? 24 : 16;
    // Stencil is requested only with at least 24 depth bits. By default 32-bit colour gives 24
    // depth and 8 stencil, while 16-bit colour gives 16 depth and no stencil.
    int stencilbits = depthbits >= 24 ? ri.Cvar_Get("r_stencilbits", "8", CVAR_ARCHIVE | CVAR_LATCH)->integer : 0;
    bool stereo = ri.Cvar_Get("r_stereo", "0", CVAR_ARCHIVE | CVAR_LATCH)->integer != 0;

    // If the window already has its format, s_pfd still describes it from the call that set it,
    // and only the copy into glConfig below remains.
    if (!glw_state.pixelFormatIsSet) {
        GLW_FillPFD(&s_pfd, colorbits, depthbits, stencilbits, stereo);
        int result = GLW_SetPixelFormatAndContext(&s_pfd);
        // By now the window's format is fixed, so a second attempt with other bits is not
        // possible.
        if (result == 2) {
            ri.Printf(PRINT_ALL, "...failed hard\n");
            return false;
        }
        if (result == 1) {
            int wanted = ri.Cvar_Get("r_colorbits", "0", CVAR_ARCHIVE | CVAR_LATCH)->integer;
            // The retry lowers only colour and stencil. A request at desktop depth without stencil
            // has nothing left to lower, so it ends here.
            if (wanted == glw_state.desktopBitsPerPixel && stencilbits == 0) {
                GLW_ReleaseDC();
                ri.Printf(PRINT_ALL, "...failed to find an appropriate PIXELFORMAT\n");
                return false;
            }
            // once more, no deeper than the desktop and without stencil
            if (colorbits > glw_state.desktopBitsPerPixel) colorbits = glw_state.desktopBitsPerPixel;
            // The request is rebuilt because the first attempt may have overwritten it with a
            // chosen format. Depth stays as first computed: 32/24/8 on a 16-bit desktop is retried
            // as 16/24/0.
            GLW_FillPFD(&s_pfd, colorbits, depthbits, 0, stereo);
            if (GLW_SetPixelFormatAndContext(&s_pfd) != 0) {
                GLW_ReleaseDC();
                ri.Printf(PRINT_ALL, "...failed to find an appropriate PIXELFORMAT\n");
                return false;
            }
        }
    }

    // These are the bits of the format actually chosen, which may differ from the ones requested.
    glConfig.colorBits = s_pfd.cColorBits;
    glConfig.depthBits = s_pfd.cDepthBits;
    glConfig.stencilBits = s_pfd.cStencilBits;
    return true;
}
