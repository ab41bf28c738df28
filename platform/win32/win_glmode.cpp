// Video modes: a mode number becomes a window of its size, on the desktop or full screen after a
// temporary display change (with one larger listed mode as fall-back), and the desktop mode is put
// back whenever full screen ends.
#include "win_glw.h"

// The text ends in a newline, so callers print it as it is. A code outside the list is formatted
// into one static buffer, which the next such call overwrites, so the result should be used at
// once and not kept.
const char *GLW_DisplayChangeErrorText(LONG code) {
    static char unknown[64];
    switch (code) {
    case DISP_CHANGE_RESTART: return "restart required\n";
    case DISP_CHANGE_FAILED: return "DISP_CHANGE_FAILED\n";
    case DISP_CHANGE_BADMODE: return "bad mode\n";
    case DISP_CHANGE_NOTUPDATED: return "not updated\n";
    case DISP_CHANGE_BADFLAGS: return "bad flags\n";
    case DISP_CHANGE_BADPARAM: return "bad param\n";
    default:
        snprintf(unknown, sizeof(unknown), "unknown error %d\n", (int)code);
        return unknown;
    }
}

static void GLW_PrintDisplayChangeError(LONG code) { ri.Printf(PRINT_ALL, "%s", GLW_DisplayChangeErrorText(code)); }

// Passing NULL and 0 returns the display to the mode stored in the registry. The call doesn't
// depend on fullscreenDisplaySet, so failure paths can use it before that flag has been set.
void GLW_RestoreDesktopMode(void) {
    ChangeDisplaySettingsA(NULL, 0);
    glw_state.fullscreenDisplaySet = false;
}

static void GLW_ReadDesktop(void) {
    HDC hDC = GetDC(GetDesktopWindow());
    glw_state.desktopBitsPerPixel = GetDeviceCaps(hDC, BITSPIXEL);
    glw_state.desktopWidth = GetDeviceCaps(hDC, HORZRES);
    glw_state.desktopHeight = GetDeviceCaps(hDC, VERTRES);
    ReleaseDC(GetDesktopWindow(), hDC);
}

// The first listed mode at least as large as asked, with 15 bits or more; false when none is.
static bool GLW_FindLargerMode(int width, int height, DEVMODEA *out) {
    // Windows numbers the modes from 0 without gaps, so the first index that can't be read ends
    // the list and means nothing fitted.
    for (DWORD i = 0;; i++) {
        DEVMODEA dm;
        memset(&dm, 0, sizeof(dm));
        dm.dmSize = sizeof(dm);
        if (!EnumDisplaySettingsA(NULL, i, &dm)) return false;
        // List order decides, not closeness. For 640x480, a listed 800x600 at 8 bits is passed
        // over and a following 800x600 at 16 bits is taken, even if a smaller fitting mode comes
        // later.
        if ((int)dm.dmPelsWidth >= width && (int)dm.dmPelsHeight >= height && dm.dmBitsPerPel >= 15) {
            *out = dm;
            return true;
        }
    }
}

// RSERR_OK and RSERR_INVALID_FULLSCREEN both leave a window behind, the latter on the desktop
// instead of full screen. RSERR_INVALID_MODE means that no window was made.
rserr_t GLW_SetMode(int mode, const char *drivername, int colorbits, bool cdsFullscreen) {
    ri.Printf(PRINT_ALL, "...setting mode %d:", mode);
    if (!R_GetModeInfo(&glConfig.vidWidth, &glConfig.vidHeight, &glConfig.windowAspect, mode)) {
        ri.Printf(PRINT_ALL, " invalid mode\n");
        return RSERR_INVALID_MODE;
    }
    ri.Printf(PRINT_ALL, " %d %d %s\n", glConfig.vidWidth, glConfig.vidHeight, cdsFullscreen ? "FS" : "W");

    // The depth read here feeds the check below, and GLW_SetupDriver falls back on it when
    // colorbits is 0, so it has to be read before the window is created.
    GLW_ReadDesktop();

    if (glConfig.driverType != GLDRV_VOODOO) {
        bool lowDepth = glw_state.desktopBitsPerPixel < 15 || glw_state.desktopBitsPerPixel == 24;
        // With colorbits 0 the desktop's depth would be used even in full screen, so the question
        // comes up in both cases. On a 24-bit desktop, a 16-bit window asks but 16-bit full screen
        // does not, since that brings its own depth. A 32-bit desktop never asks.
        if (lowDepth && (colorbits == 0 || (!cdsFullscreen && colorbits >= 15))) {
            int answer = MessageBoxA(NULL,
                                     "It is highly unlikely that a correct\n"
                                     "windowed display can be initialized with\n"
                                     "the current desktop display depth.  Select\n"
                                     "'OK' to try anyway.  Press 'Cancel' if you\n"
                                     "have a 3Dfx Voodoo, Voodoo-2, or Voodoo Rush\n"
                                     "3D accelerator installed, or if you otherwise\n"
                                     "wish to quit.",
                                     "Low Desktop Color Depth", MB_OKCANCEL | MB_ICONEXCLAMATION);
            // Cancel leaves before the display or a window has been touched, so there is nothing
            // to undo.
            if (answer != IDOK) return RSERR_INVALID_MODE;
        }
    }

    if (!cdsFullscreen) {
        // The display goes back first so that the window is created on the desktop's own mode.
        // Without a mode of ours in force the call is skipped, which avoids a needless mode
        // switch.
        if (glw_state.fullscreenDisplaySet) ChangeDisplaySettingsA(NULL, 0);
        glw_state.fullscreenDisplaySet = false;
        if (!GLW_CreateWindow(drivername, glConfig.vidWidth, glConfig.vidHeight, colorbits, false))
            return RSERR_INVALID_MODE;
    } else {
        DEVMODEA dm;
        memset(&dm, 0, sizeof(dm));
        dm.dmSize = sizeof(dm);
        dm.dmPelsWidth = glConfig.vidWidth;
        dm.dmPelsHeight = glConfig.vidHeight;
        // Windows takes only the members named in dmFields. Refresh rate and depth are therefore
        // added below just when they are wanted, and otherwise the choice is left to the system.
        dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        int refresh = ri.Cvar_Get("r_displayRefresh", "0", CVAR_LATCH)->integer;
        if (refresh) {
            dm.dmDisplayFrequency = refresh;
            dm.dmFields |= DM_DISPLAYFREQUENCY;
        }
        if (colorbits) {
            // Where the depth can't be changed, DM_BITSPERPEL stays unset and the size change goes
            // ahead without a depth request. colorbits itself is still passed on to the window.
            if (glw_state.depthChangeAllowed) {
                dm.dmBitsPerPel = colorbits;
                dm.dmFields |= DM_BITSPERPEL;
                ri.Printf(PRINT_ALL, "...using colorsbits of %d\n", colorbits);
            } else {
                ri.Printf(PRINT_ALL, "WARNING:...changing depth not supported on Win95 < pre-OSR 2.x\n");
            }
        } else {
            ri.Printf(PRINT_ALL, "...using desktop display depth of %d\n", glw_state.desktopBitsPerPixel);
        }

        // An earlier call has already switched the display, so dm goes unused here and only the
        // window is created.
        if (glw_state.fullscreenDisplaySet) {
            ri.Printf(PRINT_ALL, "...already fullscreen, avoiding redundant CDS\n");
            if (!GLW_CreateWindow(drivername, glConfig.vidWidth, glConfig.vidHeight, colorbits, true)) {
                ri.Printf(PRINT_ALL, "...restoring display settings\n");
                GLW_RestoreDesktopMode();
                return RSERR_INVALID_MODE;
            }
        } else {
            ri.Printf(PRINT_ALL, "...calling CDS: ");
            // CDS_FULLSCREEN makes the change temporary: it isn't stored in the registry, which is
            // why GLW_RestoreDesktopMode can get the desktop mode back from there.
            LONG cdsRet = ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN);
            if (cdsRet == DISP_CHANGE_SUCCESSFUL) {
                ri.Printf(PRINT_ALL, "ok\n");
            } else {
                ri.Printf(PRINT_ALL, "failed, ");
                GLW_PrintDisplayChangeError(cdsRet);
                ri.Printf(PRINT_ALL, "...trying next higher resolution:");
                DEVMODEA larger;
                bool changed = false;
                // The listed mode is used whole, with its own depth and refresh rate. vidWidth and
                // vidHeight keep the size asked for, so the window can be smaller than the
                // display. When no mode is found, cdsRet still holds the first failure and that is
                // what gets printed below.
                if (GLW_FindLargerMode(glConfig.vidWidth, glConfig.vidHeight, &larger)) {
                    cdsRet = ChangeDisplaySettingsA(&larger, CDS_FULLSCREEN);
                    changed = cdsRet == DISP_CHANGE_SUCCESSFUL;
                }
                if (changed) {
                    ri.Printf(PRINT_ALL, " ok\n");
                } else {
                    ri.Printf(PRINT_ALL, " failed, ");
                    GLW_PrintDisplayChangeError(cdsRet);
                    ri.Printf(PRINT_ALL, "...restoring display settings\n");
                    GLW_RestoreDesktopMode();
                    glConfig.isFullscreen = false;
                    if (!GLW_CreateWindow(drivername, glConfig.vidWidth, glConfig.vidHeight, colorbits, false))
                        return RSERR_INVALID_MODE;
                    // A window exists at this point, so this result must stay distinct from
                    // RSERR_INVALID_MODE.
                    return RSERR_INVALID_FULLSCREEN;
                }
            }
            if (!GLW_CreateWindow(drivername, glConfig.vidWidth, glConfig.vidHeight, colorbits, true)) {
                ri.Printf(PRINT_ALL, "...restoring display settings\n");
                // The display has been switched but the flag isn't set yet, so the mode must be
                // put back here; a later windowed call would see the flag clear and leave the
                // display alone.
                GLW_RestoreDesktopMode();
                return RSERR_INVALID_MODE;
            }
            // Set only once both the mode and the window are in place. Later calls rely on it to
            // skip a second switch or to undo this one.
            glw_state.fullscreenDisplaySet = true;
        }
    }

    DEVMODEA current;
    memset(&current, 0, sizeof(current));
    current.dmSize = sizeof(current);
    // The rate is read back because the request may have named none, or the fall-back mode may
    // have brought another. If the query fails, the previous value stays.
    if (EnumDisplaySettingsA(NULL, ENUM_CURRENT_SETTINGS, &current)) glConfig.displayFrequency = current.dmDisplayFrequency;
    glConfig.isFullscreen = cdsFullscreen;
    return RSERR_OK;
}
