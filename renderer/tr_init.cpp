// Renderer start-up and shutdown: GetRefAPI's table exchange, R_Init, the GL start and default
// state, the console variables and commands, the video-mode table, "gfxinfo" and "modelist".
// The render thread's start and stop are in tr_cmds.cpp, images in tr_image.cpp.
#include "tr_local.h"

#include <math.h>

// These records outlive a single registration. GetRefAPI fills ri, and everything else here calls
// the engine through it, so it must come first. R_Init clears tr on each start but leaves glConfig
// alone, which is how InitOpenGL can tell that a window is already up.
refImport_t ri;
glConfig_t glConfig;
glstate_t glState;
glExtConfig_t glExt;
trGlobals_t tr;
// The sizes of the poly arrays behind each backEndData_t. R_Init sets them from r_maxpolys and
// r_maxpolyverts before it allocates, so a change to those cvars counts only at the next R_Init.
int max_polys, max_polyverts;

// GetRefAPI hands out the address of this one table, so the caller's pointer stays valid, but a
// later call clears and refills the same table.
static refExport_t re;

// These pointers are null until R_Register has run. The declarations are grouped by the flags each
// cvar is registered with: archived and latched here, then latched, cheat with latch or archive,
// archived, cheat, temporary, and last those with no flags.
cvar_t *r_glDriver, *r_allowExtensions, *r_ext_compressed_textures, *r_ext_gamma_control,
    *r_ext_multitexture, *r_ext_compiled_vertex_array, *r_ext_texture_env_add,
    *r_ext_texture_filter_anisotropic, *r_ext_max_anisotropy, *r_picmip, *r_roundImagesDown,
    *r_detailtextures, *r_texturebits, *r_colorbits, *r_stereo, *r_stencilbits, *r_depthbits,
    *r_overBrightBits, *r_ignorehwgamma, *r_mode, *r_fullscreen, *r_customwidth, *r_customheight,
    *r_customPixelAspect, *r_simpleMipMaps, *r_vertexLight, *r_subdivisions, *r_smp,
    *r_ignoreFastPath;
cvar_t *r_colorMipLevels, *r_displayRefresh, *r_mapOverBrightBits, *r_intensity;
cvar_t *r_fullbright, *r_singleShader, *r_lodCurveError;
cvar_t *r_lodbias, *r_flares, *r_ignoreGLErrors, *r_fastsky, *r_inGameVideo, *r_drawSun,
    *r_dynamiclight, *r_dlightBacks, *r_finish, *r_textureMode, *r_swapInterval, *r_gamma,
    *r_facePlaneCull, *r_railWidth, *r_railCoreWidth, *r_railSegmentLength, *r_primitives,
    *r_GLlibCoolDownMsec;
cvar_t *r_znear, *r_ambientScale, *r_directedScale, *r_debugSort, *r_nocurves, *r_drawworld,
    *r_portalOnly, *r_flareSize, *r_flareFade, *r_flareCoeff, *r_showSmp, *r_skipBackEnd,
    *r_measureOverdraw, *r_lodscale, *r_norefresh, *r_drawentities, *r_ignore, *r_nocull, *r_novis,
    *r_showcluster, *r_speeds, *r_verbose, *r_logFile, *r_debugSurface, *r_nobind, *r_showtris,
    *r_showsky, *r_shownormals, *r_clear, *r_offsetfactor, *r_offsetunits, *r_drawBuffer,
    *r_lockpvs, *r_noportals;
cvar_t *r_showImages, *r_debuglight;
cvar_t *r_uifullscreen, *r_printShaders, *r_saveFontData, *r_lightmap, *r_shadows,
    *r_maxpolys, *r_maxpolyverts;

// == video modes
typedef struct {
    const char *description;
    int width, height;
    float pixelAspect;
} vidmode_t;

// The row number is the mode number: R_GetModeInfo indexes with it directly, and the number in the
// text is only for show. Raising NUM_VIDEO_MODES without adding a row would leave a zeroed entry
// with a null description and a height of 0.
static const vidmode_t r_vidModes[NUM_VIDEO_MODES] = {
    {"Mode  0: 320x240", 320, 240, 1},     {"Mode  1: 400x300", 400, 300, 1},
    {"Mode  2: 512x384", 512, 384, 1},     {"Mode  3: 640x480", 640, 480, 1},
    {"Mode  4: 800x600", 800, 600, 1},     {"Mode  5: 960x720", 960, 720, 1},
    {"Mode  6: 1024x768", 1024, 768, 1},   {"Mode  7: 1152x864", 1152, 864, 1},
    {"Mode  8: 1280x1024", 1280, 1024, 1}, {"Mode  9: 1600x1200", 1600, 1200, 1},
    {"Mode 10: 2048x1536", 2048, 1536, 1}, {"Mode 11: 856x480 (wide)", 856, 480, 1},
};

// Turns a mode number into a size and a window aspect. Mode -1 takes the size from the custom
// cvars, so R_Register must have run before it is asked for. A mode outside -1 to NUM_VIDEO_MODES
// - 1 returns 0 and leaves the outputs untouched.
int R_GetModeInfo(int *width, int *height, float *windowAspect, int mode) {
    if (mode < -1 || mode >= NUM_VIDEO_MODES) return 0;
    float pixelAspect;
    if (mode == -1) {
        *width = r_customwidth->integer;
        *height = r_customheight->integer;
        pixelAspect = r_customPixelAspect->value;
    } else {
        *width = r_vidModes[mode].width;
        *height = r_vidModes[mode].height;
        pixelAspect = r_vidModes[mode].pixelAspect;
    }
    *windowAspect = (float)*width / (*height * pixelAspect);
    return 1;
}

static void R_ModeList_f(void) {
    ri.Printf(PRINT_ALL, "\n");
    for (int i = 0; i < NUM_VIDEO_MODES; i++) ri.Printf(PRINT_ALL, "%s\n", r_vidModes[i].description);
    ri.Printf(PRINT_ALL, "\n");
}

// == cvars
// A latched cvar only takes a set value at its next registration: registering it again at once
// makes the clamped value the one this start uses.
static void R_SetCvarNow(cvar_t *cv, const char *value) {
    ri.Cvar_Set(cv->name, value);
    ri.Cvar_Get(cv->name, "", 0);
}

void R_CheckCvarRange(cvar_t *cv, float minVal, float maxVal, bool shouldBeIntegral) {
    if (shouldBeIntegral && (float)(int)cv->value != cv->value) {
        ri.Printf(PRINT_WARNING, "WARNING: cvar '%s' must be integral (%f)\n", cv->name, cv->value);
        R_SetCvarNow(cv, va("%d", cv->integer));
    }
    if (cv->value < minVal) {
        ri.Printf(PRINT_WARNING, "WARNING: cvar '%s' out of range (%f < %f)\n", cv->name, cv->value, minVal);
        // The limit is written with "%f", so a minimum of 0 is stored as the text "0.000000".
        R_SetCvarNow(cv, va("%f", minVal));
    } else if (cv->value > maxVal) {
        ri.Printf(PRINT_WARNING, "WARNING: cvar '%s' out of range (%f > %f)\n", cv->name, cv->value, maxVal);
        R_SetCvarNow(cv, va("%f", maxVal));
    }
}

// Runs on every R_Init, before anything that reads a cvar pointer. The text passed with each name
// is the default value, and the flags say how the cvar may be changed. Range checks directly
// follow the registration they depend on or come later, since they read through the pointer.
void R_Register(void) {
    const int AL = CVAR_ARCHIVE | CVAR_LATCH;
    r_glDriver = ri.Cvar_Get("r_glDriver", "opengl32", AL);
    r_allowExtensions = ri.Cvar_Get("r_allowExtensions", "1", AL);
    r_ext_compressed_textures = ri.Cvar_Get("r_ext_compressed_textures", "0", AL);
    r_ext_gamma_control = ri.Cvar_Get("r_ext_gamma_control", "1", AL);
    r_ext_multitexture = ri.Cvar_Get("r_ext_multitexture", "1", AL);
    r_ext_compiled_vertex_array = ri.Cvar_Get("r_ext_compiled_vertex_array", "1", AL);
    r_ext_texture_env_add = ri.Cvar_Get("r_ext_texture_env_add", "1", AL);
    r_ext_texture_filter_anisotropic = ri.Cvar_Get("r_ext_texture_filter_anisotropic", "0", AL);
    r_ext_max_anisotropy = ri.Cvar_Get("r_ext_max_anisotropy", "2", AL);
    r_picmip = ri.Cvar_Get("r_picmip", "1", AL);
    r_roundImagesDown = ri.Cvar_Get("r_roundImagesDown", "1", AL);
    r_detailtextures = ri.Cvar_Get("r_detailtextures", "1", AL);
    r_texturebits = ri.Cvar_Get("r_texturebits", "0", AL);
    r_colorbits = ri.Cvar_Get("r_colorbits", "0", AL);
    r_stereo = ri.Cvar_Get("r_stereo", "0", AL);
    r_stencilbits = ri.Cvar_Get("r_stencilbits", "8", AL);
    r_depthbits = ri.Cvar_Get("r_depthbits", "0", AL);
    r_overBrightBits = ri.Cvar_Get("r_overBrightBits", "1", AL);
    r_ignorehwgamma = ri.Cvar_Get("r_ignorehwgamma", "0", AL);
    r_mode = ri.Cvar_Get("r_mode", "3", AL);
    r_fullscreen = ri.Cvar_Get("r_fullscreen", "1", AL);
    r_customwidth = ri.Cvar_Get("r_customwidth", "1600", AL);
    r_customheight = ri.Cvar_Get("r_customheight", "1024", AL);
    r_customPixelAspect = ri.Cvar_Get("r_customPixelAspect", "1", AL);
    r_simpleMipMaps = ri.Cvar_Get("r_simpleMipMaps", "1", AL);
    r_vertexLight = ri.Cvar_Get("r_vertexLight", "0", AL);
    r_subdivisions = ri.Cvar_Get("r_subdivisions", "4", AL);
    r_smp = ri.Cvar_Get("r_smp", "0", AL);
    r_ignoreFastPath = ri.Cvar_Get("r_ignoreFastPath", "1", AL);

    r_colorMipLevels = ri.Cvar_Get("r_colorMipLevels", "0", CVAR_LATCH);
    // r_picmip was registered in the block above; its check needs only that pointer and does not
    // depend on r_colorMipLevels.
    R_CheckCvarRange(r_picmip, 0, 16, true);
    r_displayRefresh = ri.Cvar_Get("r_displayRefresh", "0", CVAR_LATCH);
    R_CheckCvarRange(r_displayRefresh, 0, 200, true);
    r_mapOverBrightBits = ri.Cvar_Get("r_mapOverBrightBits", "2", CVAR_LATCH);
    r_intensity = ri.Cvar_Get("r_intensity", "1", CVAR_LATCH);

    r_fullbright = ri.Cvar_Get("r_fullbright", "0", CVAR_LATCH | CVAR_CHEAT);
    r_singleShader = ri.Cvar_Get("r_singleShader", "0", CVAR_LATCH | CVAR_CHEAT);
    // Unlike the two before it, this one is not latched, so it is not held back until the next
    // registration.
    r_lodCurveError = ri.Cvar_Get("r_lodCurveError", "250", CVAR_ARCHIVE | CVAR_CHEAT);

    r_lodbias = ri.Cvar_Get("r_lodbias", "0", CVAR_ARCHIVE);
    r_flares = ri.Cvar_Get("r_flares", "0", CVAR_ARCHIVE);
    r_ignoreGLErrors = ri.Cvar_Get("r_ignoreGLErrors", "1", CVAR_ARCHIVE);
    r_fastsky = ri.Cvar_Get("r_fastsky", "0", CVAR_ARCHIVE);
    r_inGameVideo = ri.Cvar_Get("r_inGameVideo", "1", CVAR_ARCHIVE);
    r_drawSun = ri.Cvar_Get("r_drawSun", "0", CVAR_ARCHIVE);
    r_dynamiclight = ri.Cvar_Get("r_dynamiclight", "1", CVAR_ARCHIVE);
    r_dlightBacks = ri.Cvar_Get("r_dlightBacks", "1", CVAR_ARCHIVE);
    r_finish = ri.Cvar_Get("r_finish", "0", CVAR_ARCHIVE);
    r_textureMode = ri.Cvar_Get("r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", CVAR_ARCHIVE);
    r_swapInterval = ri.Cvar_Get("r_swapInterval", "0", CVAR_ARCHIVE);
    r_gamma = ri.Cvar_Get("r_gamma", "1", CVAR_ARCHIVE);
    r_facePlaneCull = ri.Cvar_Get("r_facePlaneCull", "1", CVAR_ARCHIVE);
    r_railWidth = ri.Cvar_Get("r_railWidth", "16", CVAR_ARCHIVE);
    r_railCoreWidth = ri.Cvar_Get("r_railCoreWidth", "6", CVAR_ARCHIVE);
    r_railSegmentLength = ri.Cvar_Get("r_railSegmentLength", "32", CVAR_ARCHIVE);
    r_primitives = ri.Cvar_Get("r_primitives", "0", CVAR_ARCHIVE);
    r_GLlibCoolDownMsec = ri.Cvar_Get("r_GLlibCoolDownMsec", "0", CVAR_ARCHIVE);

    r_znear = ri.Cvar_Get("r_znear", "4", CVAR_CHEAT);
    R_CheckCvarRange(r_znear, 0.001f, 200, true);
    r_ambientScale = ri.Cvar_Get("r_ambientScale", "0.6", CVAR_CHEAT);
    r_directedScale = ri.Cvar_Get("r_directedScale", "1", CVAR_CHEAT);
    r_debugSort = ri.Cvar_Get("r_debugSort", "0", CVAR_CHEAT);
    r_nocurves = ri.Cvar_Get("r_nocurves", "0", CVAR_CHEAT);
    r_drawworld = ri.Cvar_Get("r_drawworld", "1", CVAR_CHEAT);
    r_portalOnly = ri.Cvar_Get("r_portalOnly", "0", CVAR_CHEAT);
    r_flareSize = ri.Cvar_Get("r_flareSize", "40", CVAR_CHEAT);
    r_flareFade = ri.Cvar_Get("r_flareFade", "7", CVAR_CHEAT);
    r_flareCoeff = ri.Cvar_Get("r_flareCoeff", "150", CVAR_CHEAT);
    r_showSmp = ri.Cvar_Get("r_showSmp", "0", CVAR_CHEAT);
    r_skipBackEnd = ri.Cvar_Get("r_skipBackEnd", "0", CVAR_CHEAT);
    r_measureOverdraw = ri.Cvar_Get("r_measureOverdraw", "0", CVAR_CHEAT);
    r_lodscale = ri.Cvar_Get("r_lodscale", "5", CVAR_CHEAT);
    r_norefresh = ri.Cvar_Get("r_norefresh", "0", CVAR_CHEAT);
    r_drawentities = ri.Cvar_Get("r_drawentities", "1", CVAR_CHEAT);
    r_ignore = ri.Cvar_Get("r_ignore", "1", CVAR_CHEAT);
    r_nocull = ri.Cvar_Get("r_nocull", "0", CVAR_CHEAT);
    r_novis = ri.Cvar_Get("r_novis", "0", CVAR_CHEAT);
    r_showcluster = ri.Cvar_Get("r_showcluster", "0", CVAR_CHEAT);
    r_speeds = ri.Cvar_Get("r_speeds", "0", CVAR_CHEAT);
    r_verbose = ri.Cvar_Get("r_verbose", "0", CVAR_CHEAT);
    r_logFile = ri.Cvar_Get("r_logFile", "0", CVAR_CHEAT);
    r_debugSurface = ri.Cvar_Get("r_debugSurface", "0", CVAR_CHEAT);
    r_nobind = ri.Cvar_Get("r_nobind", "0", CVAR_CHEAT);
    r_showtris = ri.Cvar_Get("r_showtris", "0", CVAR_CHEAT);
    r_showsky = ri.Cvar_Get("r_showsky", "0", CVAR_CHEAT);
    r_shownormals = ri.Cvar_Get("r_shownormals", "0", CVAR_CHEAT);
    r_clear = ri.Cvar_Get("r_clear", "0", CVAR_CHEAT);
    r_offsetfactor = ri.Cvar_Get("r_offsetfactor", "-1", CVAR_CHEAT);
    r_offsetunits = ri.Cvar_Get("r_offsetunits", "-2", CVAR_CHEAT);
    r_drawBuffer = ri.Cvar_Get("r_drawBuffer", "GL_BACK", CVAR_CHEAT);
    r_lockpvs = ri.Cvar_Get("r_lockpvs", "0", CVAR_CHEAT);
    r_noportals = ri.Cvar_Get("r_noportals", "0", CVAR_CHEAT);

    r_showImages = ri.Cvar_Get("r_showImages", "0", CVAR_TEMP);
    r_debuglight = ri.Cvar_Get("r_debuglight", "0", CVAR_TEMP);

    r_uifullscreen = ri.Cvar_Get("r_uifullscreen", "0", 0);
    r_printShaders = ri.Cvar_Get("r_printShaders", "0", 0);
    r_saveFontData = ri.Cvar_Get("r_saveFontData", "0", 0);
    r_lightmap = ri.Cvar_Get("r_lightmap", "0", 0);
    // The pointer is called r_shadows but the cvar behind it is "cg_shadows"; setting a cvar named
    // r_shadows has no effect on it.
    r_shadows = ri.Cvar_Get("cg_shadows", "1", 0);
    r_maxpolys = ri.Cvar_Get("r_maxpolys", "600", 0);
    r_maxpolyverts = ri.Cvar_Get("r_maxpolyverts", "3000", 0);

    // Each command added here has a matching removal in RE_Shutdown. Add or drop a name in both
    // places, or a command could stay registered after the renderer has shut down.
    ri.Cmd_AddCommand("imagelist", R_ImageList_f);
    ri.Cmd_AddCommand("shaderlist", R_ShaderList_f);
    ri.Cmd_AddCommand("skinlist", R_SkinList_f);
    ri.Cmd_AddCommand("modellist", R_Modellist_f);
    // One letter apart from the command above: "modelist" prints the video modes, "modellist" goes
    // to R_Modellist_f.
    ri.Cmd_AddCommand("modelist", R_ModeList_f);
    ri.Cmd_AddCommand("gfxinfo", GfxInfo_f);
    ri.Cmd_AddCommand("screenshot", R_ScreenShot_f);
    ri.Cmd_AddCommand("screenshotJPEG", R_ScreenShotJPEG_f);
}

// == GL start and default state
static const char *R_EnabledText(bool on) { return on ? "enabled" : "disabled"; }

// Serves both the "gfxinfo" command and InitOpenGL, which calls it on every start. It reads cvar
// pointers and glConfig without checks, so R_Register and the GL start must come before it.
void GfxInfo_f(void) {
    ri.Printf(PRINT_ALL, "\nGL_VENDOR: %s\n", glConfig.vendor_string);
    ri.Printf(PRINT_ALL, "GL_RENDERER: %s\n", glConfig.renderer_string);
    ri.Printf(PRINT_ALL, "GL_VERSION: %s\n", glConfig.version_string);
    ri.Printf(PRINT_ALL, "GL_EXTENSIONS: %s\n", glConfig.extensions_string);
    ri.Printf(PRINT_ALL, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
    ri.Printf(PRINT_ALL, "GL_MAX_ACTIVE_TEXTURES_ARB: %d\n", glConfig.maxActiveTextures);
    ri.Printf(PRINT_ALL, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
              glConfig.depthBits, glConfig.stencilBits);
    ri.Printf(PRINT_ALL, "MODE: %d, %d x %d %s hz:", r_mode->integer, glConfig.vidWidth, glConfig.vidHeight,
              r_fullscreen->integer == 1 ? "fullscreen" : "windowed");
    // A frequency of 0 means that none is known, and finishes the "hz:" line with "N/A".
    if (glConfig.displayFrequency)
        ri.Printf(PRINT_ALL, "%d\n", glConfig.displayFrequency);
    else
        ri.Printf(PRINT_ALL, "N/A\n");
    if (glConfig.deviceSupportsGamma)
        ri.Printf(PRINT_ALL, "GAMMA: hardware w/ %d overbright bits\n", tr.overbrightShift);
    else
        ri.Printf(PRINT_ALL, "GAMMA: software w/ %d overbright bits\n", tr.overbrightShift);
    ri.Printf(PRINT_ALL, "CPU: %s\n", ri.Cvar_Get("sys_cpustring", "", 0)->string);

    ri.Printf(PRINT_ALL, "rendering primitives: ");
    int primitives = r_primitives->integer;
    // Setting 0 leaves the choice to the renderer: single glDrawElements calls when the compiled
    // vertex array extension was found, otherwise glArrayElement. With r_primitives at 0 and
    // kglLockArraysEXT null, the line printed is "multiple glArrayElement".
    if (primitives == 0) primitives = kglLockArraysEXT ? 2 : 1;
    switch (primitives) {
    case -1: ri.Printf(PRINT_ALL, "none\n"); break;
    case 1: ri.Printf(PRINT_ALL, "multiple glArrayElement\n"); break;
    case 2: ri.Printf(PRINT_ALL, "single glDrawElements\n"); break;
    case 3: ri.Printf(PRINT_ALL, "multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n"); break;
    default: break;
    }

    ri.Printf(PRINT_ALL, "texturemode: %s\n", r_textureMode->string);
    ri.Printf(PRINT_ALL, "picmip: %d\n", r_picmip->integer);
    ri.Printf(PRINT_ALL, "texture bits: %d\n", r_texturebits->integer);
    // A non-null entry point is the test for this extension and for the next one; texenv add and
    // compressed textures are read from glConfig instead.
    ri.Printf(PRINT_ALL, "multitexture: %s\n", R_EnabledText(kglActiveTextureARB != NULL));
    ri.Printf(PRINT_ALL, "compiled vertex arrays: %s\n", R_EnabledText(kglLockArraysEXT != NULL));
    ri.Printf(PRINT_ALL, "texenv add: %s\n", R_EnabledText(glConfig.textureEnvAddAvailable != 0));
    ri.Printf(PRINT_ALL, "compressed textures: %s\n", R_EnabledText(glConfig.textureCompression != TC_NONE));
    if (r_vertexLight->integer || glConfig.hardwareType == GLHW_PERMEDIA2)
        ri.Printf(PRINT_ALL, "HACK: using vertex lightmap approximation\n");
    if (glConfig.hardwareType == GLHW_RAGEPRO) ri.Printf(PRINT_ALL, "HACK: ragePro approximations\n");
    if (glConfig.hardwareType == GLHW_RIVA128) ri.Printf(PRINT_ALL, "HACK: riva128 approximations\n");
    if (glConfig.smpActive) ri.Printf(PRINT_ALL, "Using dual processor acceleration\n");
    if (r_finish->integer) ri.Printf(PRINT_ALL, "Forcing glFinish\n");
}

// Puts GL into a known state and records it in glState. It reads r_textureMode, so the cvars must
// be registered, and it needs a current GL context.
void GL_SetDefaultState(void) {
    kglClearDepth(1.0f);
    kglCullFace(GL_FRONT);
    kglColor4f(1, 1, 1, 1);
    // With multitexture, unit 1 gets its environment first and is left with texturing off. Unit 0
    // is selected last, because the texture calls after this block act on whichever unit is
    // selected.
    if (kglActiveTextureARB) {
        GL_SelectTexture(1);
        GL_TextureMode(r_textureMode->string);
        GL_TexEnv(GL_MODULATE);
        kglDisable(GL_TEXTURE_2D);
        GL_SelectTexture(0);
    }
    kglEnable(GL_TEXTURE_2D);
    GL_TextureMode(r_textureMode->string);
    GL_TexEnv(GL_MODULATE);
    kglShadeModel(GL_SMOOTH);
    kglDepthFunc(GL_LEQUAL);
    kglEnableClientState(GL_VERTEX_ARRAY);

    // This record has to agree with the GL calls around it: depth test off, depth writes on,
    // blending off. If one side is changed without the other, code that trusts glStateBits works
    // from a wrong picture of the GL state.
    glState.glStateBits = GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE;
    kglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    kglDepthMask(GL_TRUE);
    kglDisable(GL_DEPTH_TEST);
    // Scissoring stays on from here, so drawing and clearing are limited to the current scissor
    // rectangle.
    kglEnable(GL_SCISSOR_TEST);
    kglDisable(GL_CULL_FACE);
    kglDisable(GL_BLEND);
}

static void InitOpenGL(void) {
    // A zero width means there is no window yet. After RE_Shutdown(0) the window and glConfig are
    // kept, so the next R_Init skips GLimp_Init and the texture size query and reuses the values
    // already there.
    if (glConfig.vidWidth == 0) {
        GLimp_Init();
        // Starting from 0 means that a query which writes nothing gives a maximum size of 0 and
        // not a random number.
        GLint temp = 0;
        kglGetIntegerv(GL_MAX_TEXTURE_SIZE, &temp);
        glConfig.maxTextureSize = temp > 0 ? temp : 0;
    }
    // Needed on every start, even with the window kept, since R_Init has shut the command buffers
    // down at its top.
    R_InitCommandBuffers();
    GfxInfo_f();
    GL_SetDefaultState();
}

// Reads one pending GL error and stops with a fatal error if there is one. kglGetError runs before
// r_ignoreGLErrors is looked at, so an ignored error is still taken out of GL and does not turn up
// at a later check. With the default setting of "1" errors are ignored.
void GL_CheckErrors(void) {
    int err = kglGetError();
    if (err == GL_NO_ERROR || r_ignoreGLErrors->integer) return;
    char s[64];
    switch (err) {
    case GL_INVALID_ENUM: V_strncpyz(s, "GL_INVALID_ENUM", sizeof(s)); break;
    case GL_INVALID_VALUE: V_strncpyz(s, "GL_INVALID_VALUE", sizeof(s)); break;
    case GL_INVALID_OPERATION: V_strncpyz(s, "GL_INVALID_OPERATION", sizeof(s)); break;
    case GL_STACK_OVERFLOW: V_strncpyz(s, "GL_STACK_OVERFLOW", sizeof(s)); break;
    case GL_STACK_UNDERFLOW: V_strncpyz(s, "GL_STACK_UNDERFLOW", sizeof(s)); break;
    case GL_OUT_OF_MEMORY: V_strncpyz(s, "GL_OUT_OF_MEMORY", sizeof(s)); break;
    // A code without a name here is given as a decimal number.
    default: Com_sprintf(s, sizeof(s), "%i", err); break;
    }
    ri.Error(ERR_FATAL, "GL_CheckErrors: %s", s);
}

// == R_Init
static void R_InitFunctionTables(void) {
    // Each table holds one full wave. Indexes must rise, because the triangle wave is built from
    // its own earlier entries.
    for (int i = 0; i < FUNCTABLE_SIZE; i++) {
        // Dividing by FUNCTABLE_SIZE - 1 makes the last entry a full 360 degrees, so the first and
        // last entries are both about 0.
        tr.sinTable[i] = (float)sin(i * 360.0 / (FUNCTABLE_SIZE - 1) * M_PI / 180.0);
        tr.squareTable[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
        // Runs from 0 to just under 1, never reaching it; the inverse runs from 1 to just above 0.
        tr.sawToothTable[i] = (float)i / FUNCTABLE_SIZE;
        tr.inverseSawToothTable[i] = 1.0f - tr.sawToothTable[i];
        // The first quarter climbs from 0, the second is 1 minus the first, and the second half is
        // the first half negated. At one eighth of the table the value is 0.5, at three eighths 1
        // - 0.5 = 0.5, at five eighths -0.5 and at seven eighths -0.5.
        if (i < FUNCTABLE_SIZE / 4)
            tr.triangleTable[i] = (float)i / (FUNCTABLE_SIZE / 4);
        else if (i < FUNCTABLE_SIZE / 2)
            tr.triangleTable[i] = 1.0f - tr.triangleTable[i - FUNCTABLE_SIZE / 4];
        else
            tr.triangleTable[i] = -tr.triangleTable[i - FUNCTABLE_SIZE / 2];
    }
    // A square root curve from 0 to 1: a quarter of the way along, the value is already about 0.5.
    for (int i = 0; i < FOG_TABLE_SIZE; i++) tr.fogTable[i] = (float)pow((double)i / (FOG_TABLE_SIZE - 1), 0.5);
}

// Makes one block that holds the backEndData_t, then max_polys polys, then max_polyverts vertices,
// and points the two arrays into it. Both counts must be final before the call. The size and the
// two offsets describe the same layout, so a new array has to be added to all of them.
static backEndData_t *R_AllocBackEndData(void) {
    int size = (int)sizeof(backEndData_t) + max_polys * (int)sizeof(srfPoly_t) +
               max_polyverts * (int)sizeof(polyVertex_t);
    byte *block = (byte *)ri.Hunk_Alloc(size, h_low);
    backEndData_t *data = (backEndData_t *)block;
    data->polys = (srfPoly_t *)(block + sizeof(backEndData_t));
    data->polyVerts = (polyVertex_t *)(block + sizeof(backEndData_t) + max_polys * sizeof(srfPoly_t));
    return data;
}

// The order matters: stop the old thread, clear the records, register cvars, size and allocate the
// frame data, start GL, then set up the subsystems.
void R_Init(void) {
    ri.Printf(PRINT_ALL, "----- R_Init -----\n");
    // a registration without a shutdown before it: the old render thread must not see the
    // records cleared under it
    R_ShutdownCommandBuffers();

    // This also sets tr.registered to 0, so a shutdown after a start that did not finish skips the
    // texture deletion in RE_Shutdown. Anything kept in tr, such as the wave tables, must be
    // filled after this line.
    memset(&tr, 0, sizeof(tr));
    memset(&backEnd, 0, sizeof(backEnd));
    memset(&tess, 0, sizeof(tess));
    // The low four bits of the address must be zero; an address ending in 8, for example, gives
    // the warning. The start goes on either way.
    if ((uintptr_t)tess.xyz & 15) Com_Printf("WARNING: tess.xyz not 16 byte aligned\n");
    // Must follow the clearing of tess, which would wipe it back to zero.
    memset(tess.constantColor255, 255, sizeof(tess.constantColor255));

    R_InitFunctionTables();
    R_NoiseInit();
    R_Register();

    // The cvars can raise these counts but not take them below the built-in minimums; a zero or
    // negative setting gives the minimum.
    max_polys = r_maxpolys->integer < MIN_POLYS ? MIN_POLYS : r_maxpolys->integer;
    max_polyverts = r_maxpolyverts->integer < MIN_POLYVERTS ? MIN_POLYVERTS : r_maxpolyverts->integer;

    backEndData[0] = R_AllocBackEndData();
    // The second record exists only with r_smp set. Otherwise the slot is null, so code must not
    // assume two frames of data.
    backEndData[1] = r_smp->integer ? R_AllocBackEndData() : NULL;
    R_ToggleSmpFrame();

    // Comes after R_Register because GfxInfo_f and GL_SetDefaultState read cvars; on a first start
    // those pointers would still be null.
    InitOpenGL();

    R_InitImages();
    R_InitShaders();
    R_InitSkinTable();
    R_ModelInit();
    R_FontCacheInit();
    R_InitBloom();

    // Reports an error left over from the set-up above, but only prints it: the start counts as
    // finished all the same.
    int err = kglGetError();
    if (err != GL_NO_ERROR) ri.Printf(PRINT_ALL, "glGetError() = 0x%x\n", err);

    ri.Printf(PRINT_ALL, "----- finished R_Init -----\n");
}

// == registration and shutdown
void RE_BeginRegistration(glConfig_t *glconfigOut) {
    // Fills glConfig, so the caller's copy is taken only after it returns.
    R_Init();
    *glconfigOut = glConfig;
    R_SyncRenderThread();
    // R_Init has left this at 0, which can be a real cluster number; -1 matches none.
    tr.viewCluster = -1;
    R_ResetFlares();
    RE_ClearScene();
    // Set only once R_Init has come back, so RE_Shutdown deletes textures only for a start that
    // got this far.
    tr.registered = 1;
    // the first frame's list starts with a picture so that the 2-D state is set once
    RE_StretchPic(0, 0, 0, 0, 0, 0, 1, 1, 0);
}

// The render thread is brought to a stop point first, so that RB_ShowImages does not run alongside
// it. When memory is low the images are not shown.
void RE_EndRegistration(void) {
    R_SyncRenderThread();
    if (!Sys_MemoryIsLow()) RB_ShowImages();
}

// With destroyWindow 0 the window and GL context stay for the next registration; otherwise they go
// too. The commands and the font cache are taken down in both cases, even if no registration
// finished.
void RE_Shutdown(int destroyWindow) {
    ri.Printf(PRINT_ALL, "RE_Shutdown( %i )\n", destroyWindow);
    ri.Cmd_RemoveCommand("modellist");
    ri.Cmd_RemoveCommand("screenshotJPEG");
    ri.Cmd_RemoveCommand("screenshot");
    ri.Cmd_RemoveCommand("imagelist");
    ri.Cmd_RemoveCommand("shaderlist");
    ri.Cmd_RemoveCommand("skinlist");
    ri.Cmd_RemoveCommand("gfxinfo");
    ri.Cmd_RemoveCommand("modelist");
    // The textures are deleted after the render thread has stopped using them and before
    // GLimp_Shutdown ends the context they belong to.
    if (tr.registered) {
        R_SyncRenderThread();
        R_ShutdownCommandBuffers();
        R_DeleteTextures();
    }
    R_FontCacheShutdown();
    if (destroyWindow) {
        // a thread started by a registration that never finished must not outlive the context
        R_ShutdownCommandBuffers();
        GLimp_Shutdown();
    }
    // A second shutdown in a row then skips the texture deletion.
    tr.registered = 0;
}

// == the table exchange
refExport_t *GetRefAPI(int apiVersion, const refImport_t *rimp) {
    // Copied before the version check because the mismatch message is itself printed through ri.
    ri = *rimp;
    R_InstallErrorHandOff();
    // Any entry not assigned below stays null, and a refused version leaves no entries from an
    // earlier call.
    memset(&re, 0, sizeof(re));
    if (apiVersion != REF_API_VERSION) {
        ri.Printf(PRINT_ALL, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
        return NULL;
    }
    re.Shutdown = RE_Shutdown;
    re.BeginRegistration = RE_BeginRegistration;
    re.RegisterModel = RE_RegisterModel;
    re.RegisterSkin = RE_RegisterSkin;
    re.RegisterShader = RE_RegisterShader;
    re.RegisterShaderNoMip = RE_RegisterShaderNoMip;
    re.LoadWorld = RE_LoadWorldMap;
    re.SetWorldVisData = RE_SetWorldVisData;
    re.EndRegistration = RE_EndRegistration;
    re.ClearScene = RE_ClearScene;
    re.AddRefEntityToScene = RE_AddRefEntityToScene;
    re.AddPolyToScene = RE_AddPolyToScene;
    re.LightForPoint = R_LightForPoint;
    re.AddLightToScene = RE_AddLightToScene;
    re.AddAdditiveLightToScene = RE_AddAdditiveLightToScene;
    re.RenderScene = RE_RenderScene;
    re.SetColor = RE_SetColor;
    re.DrawStretchPic = RE_StretchPic;
    re.DrawStretchRaw = RE_StretchRaw;
    re.UploadCinematic = RE_UploadCinematic;
    re.BeginFrame = RE_BeginFrame;
    re.EndFrame = RE_EndFrame;
    re.MarkFragments = R_MarkFragments;
    re.LerpTag = R_LerpTag;
    re.ModelBounds = R_ModelBounds;
    re.RegisterFont = RE_RegisterFont;
    re.RemapShader = R_RemapShader;
    re.GetEntityToken = R_GetEntityToken;
    re.inPVS = R_inPVS;
    re.TakeVideoFrame = RE_TakeVideoFrame;
    return &re;
}
