// Hardware gamma: the desktop's ramp is saved when GL starts and put back at shutdown; in between
// the renderer loads its own ramps. The 3Dfx extension is used when the probe found it, else the
// GDI ramp of the display; a display that refuses the ramp leaves gamma to the renderer.
#include "win_glw.h"

// GLW_InitGamma fills this ramp and GLW_RestoreGamma loads it back. Both GLimp_SetGamma and
// GLW_RestoreGamma do nothing unless glConfig.deviceSupportsGamma is set, so a ramp that was not
// read, or was judged broken, never reaches the display.
static gammaRamp_t s_savedRamp;

// Compares high bytes only: each channel must end brighter than it starts. A ramp from 0x0000 to
// 0xFF00 passes (255 > 0), an all-zero one fails (0 <= 0). The verdict is on the ramp as read,
// even if it is replaced below.
bool GLW_CheckSavedGamma(gammaRamp_t *saved) {
    bool usable = true;
    for (int c = 0; c < 3; c++) {
        if ((saved->ramp[c][255] >> 8) <= (saved->ramp[c][0] >> 8)) usable = false;
    }
    if (!usable) ri.Printf(PRINT_WARNING, "WARNING: device has broken gamma support, generated gamma.dat\n");

    if ((saved->ramp[0][181] >> 8) == 255) {
        ri.Printf(PRINT_WARNING, "WARNING: suspicious gamma tables, using linear ramp for restoration\n");
        for (int c = 0; c < 3; c++) {
            for (int i = 0; i < GAMMA_RAMP_ENTRIES; i++) saved->ramp[c][i] = (WORD)(i << 8);
        }
    }
    return usable;
}

void GLW_InitGamma(void) {
    glConfig.deviceSupportsGamma = false;

    // The probe keeps or clears the two 3DFX pointers together, so testing the setter covers the
    // getter. GLW_InitExtensions must therefore have run first.
    if (kwglSetDeviceGammaRamp3DFX) {
        HDC hDC = GetDC(GetDesktopWindow());
        glConfig.deviceSupportsGamma = kwglGetDeviceGammaRamp3DFX(hDC, &s_savedRamp) != FALSE;
        ReleaseDC(GetDesktopWindow(), hDC);
        return;
    }

    if (glConfig.driverType == GLDRV_STANDALONE) return;
    if (ri.Cvar_Get("r_ignorehwgamma", "0", CVAR_ARCHIVE | CVAR_LATCH)->integer) return;

    HDC hDC = GetDC(GetDesktopWindow());
    glConfig.deviceSupportsGamma = GetDeviceGammaRamp(hDC, &s_savedRamp) != FALSE;
    ReleaseDC(GetDesktopWindow(), hDC);
    if (glConfig.deviceSupportsGamma && !GLW_CheckSavedGamma(&s_savedRamp)) glConfig.deviceSupportsGamma = false;
}

bool GLW_GammaClampWanted(const OSVERSIONINFOA *os) {
    return os->dwMajorVersion >= 5 && os->dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Multiplying by 257 spreads 8 bits over 16 exactly: 0 stays 0, 128 becomes 0x8080 and 255 becomes
// 0xFFFF.
void GLW_BuildGammaRamp(gammaRamp_t *out, const unsigned char red[256], const unsigned char green[256],
                        const unsigned char blue[256], bool clamp) {
    const unsigned char *tables[3] = {red, green, blue};
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < GAMMA_RAMP_ENTRIES; i++) out->ramp[c][i] = (WORD)(tables[c][i] * 257);
    }

    // Some systems refuse a ramp that rises too steeply in its lower half.
    if (clamp) {
        for (int c = 0; c < 3; c++) {
            // The limit rises with the index. Entry 10 may reach 138 << 8 = 35328, so a table
            // value of 200, which is 51400 after scaling, is cut to 35328.
            for (int i = 0; i < 128; i++) {
                if (out->ramp[c][i] > (128 + i) << 8) out->ramp[c][i] = (WORD)((128 + i) << 8);
            }
            if (out->ramp[c][127] > 0xFE00) out->ramp[c][127] = 0xFE00;
        }
    }

    // and any ramp that falls
    for (int c = 0; c < 3; c++) {
        // Raising an entry to its neighbour cannot break the clamp above, because the limits never
        // fall from one entry to the next.
        for (int i = 1; i < GAMMA_RAMP_ENTRIES; i++) {
            if (out->ramp[c][i] < out->ramp[c][i - 1]) out->ramp[c][i] = out->ramp[c][i - 1];
        }
    }
}

void GLimp_SetGamma(const unsigned char red[256], const unsigned char green[256], const unsigned char blue[256]) {
    if (!glConfig.deviceSupportsGamma || !glw_state.deviceContext) return;
    if (ri.Cvar_Get("r_ignorehwgamma", "0", CVAR_ARCHIVE | CVAR_LATCH)->integer) return;

    OSVERSIONINFOA vinfo;
    memset(&vinfo, 0, sizeof(vinfo));
    // GetVersionExA fails unless the structure's size is filled in beforehand.
    vinfo.dwOSVersionInfoSize = sizeof(vinfo);
    GetVersionExA(&vinfo);
    bool clamp = GLW_GammaClampWanted(&vinfo);
    Com_DPrintf(clamp ? "performing gamma clamp.\n" : "skipping gamma clamp.\n");

    gammaRamp_t table;
    GLW_BuildGammaRamp(&table, red, green, blue, clamp);

    if (kwglSetDeviceGammaRamp3DFX) {
        kwglSetDeviceGammaRamp3DFX(glw_state.deviceContext, &table);
    } else if (!SetDeviceGammaRamp(glw_state.deviceContext, &table)) {
        Com_Printf("SetDeviceGammaRamp failed.\n");
    }
}

// Has to run before the driver is unloaded and the window's device context released, since the
// 3DFX path uses both. The GDI path takes the desktop's context, as the saving did.
void GLW_RestoreGamma(void) {
    if (!glConfig.deviceSupportsGamma) return;
    if (kwglSetDeviceGammaRamp3DFX) {
        kwglSetDeviceGammaRamp3DFX(glw_state.deviceContext, &s_savedRamp);
        return;
    }
    HDC hDC = GetDC(GetDesktopWindow());
    SetDeviceGammaRamp(hDC, &s_savedRamp);
    ReleaseDC(GetDesktopWindow(), hDC);
}
