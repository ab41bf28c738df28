// GL start-up on the real window system: the test driver (testgl.dll, through r_glDriver) for the
// start-up paths (pixel formats, strings, fall-backs, extensions, gamma, swaps), and the system's
// opengl32 (Mesa under Wine) for a real window, context and read-back pixels, and the gamma ramp
// the display refuses.
#include "gl_fixture.h"

// Runs GL start-up and shutdown against a scripted driver and the system's own, and checks the
// window, the glConfig values, the loaded function pointers and the exact printed lines. Tests on
// this fixture set fields of the shared driver state and cvars, call GLT_Start, which gives back
// the error text or an empty string, and then read GLT_Printed and the driver's counters. Settings
// must come after GLT_Reset and before the start, because the reset puts defaults back and the
// start reads them. Plain TEST cases further down call the gamma, pixel format and mode helpers
// directly, without a window.
class GLStart : public ::testing::Test {
protected:
    // Loaded once for the whole suite, so the driver's state outlives each test and has to be
    // reset between them.
    static void SetUpTestSuite() { driver_ = GLT_Init("win_glimp_test.exe"); }
    void SetUp() override {
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown, so the
        // shutdown there also has to cope with a start that never happened.
        ASSERT_NE(nullptr, driver_) << "testgl.dll missing";
        // Clears what the previous test left in the driver: its format list, failure switches,
        // exports and counters. Checks such as "swaps is 1" count from this point.
        GLT_Reset(driver_);
    }
    // whatever a start did, failed ones included, the shutdown leaves nothing for the next start
    void TearDown() override {
        // Some tests have already shut down themselves, so this may be a second call in a row,
        // which must find nothing to undo.
        GLimp_Shutdown();
        EXPECT_EQ(nullptr, g_wv.hWnd);
        EXPECT_FALSE(glw_state.pixelFormatIsSet);
        EXPECT_FALSE(glw_state.fullscreenDisplaySet);
    }
    // Works in both directions: tests write the driver's behaviour into it (formats, strings,
    // failures) and read back what the engine did (swaps, live contexts, format set).
    static testglDriver_t *driver_;
};
testglDriver_t *GLStart::driver_;

TEST_F(GLStart, TestDriverMakesWindowAndContextAndShutdownUndoesAll) {
    GLT_NEEDS_DISPLAY();
    // Fatal on purpose: the checks below read the window and glConfig, which mean nothing after a
    // failed start.
    ASSERT_EQ("", GLT_Start());
    std::string out = GLT_Printed();
    EXPECT_TRUE(GLT_Has(out, "...assuming 'testgl' is a standalone driver\n"));
    EXPECT_TRUE(GLT_Has(out, "...GLW_ChoosePFD( 32, 24, 8 )\n...2 PFDs found\n"));
    // Windows numbers pixel formats from 1, so PIXELFORMAT 2 is formats[1] in the driver's list.
    // The same shift applies wherever formatSet is compared.
    EXPECT_TRUE(GLT_Has(out, "...PIXELFORMAT 2 selected\n"));
    EXPECT_TRUE(GLT_Has(out, "...setting mode 3: 640 480 W\n"));

    ASSERT_TRUE(g_wv.hWnd && IsWindow(g_wv.hWnd));
    RECT client;
    // The client area is what must be 640x480; the outer window is larger by its frame. A client
    // rectangle starts at 0,0, so right and bottom are its width and height.
    GetClientRect(g_wv.hWnd, &client);
    EXPECT_EQ(640, client.right);
    EXPECT_EQ(480, client.bottom);
    char cls[64];
    GetClassNameA(g_wv.hWnd, cls, sizeof(cls));
    EXPECT_STREQ("Lumenvale", cls);
    EXPECT_EQ((WNDPROC)Sys_MainWndProc, (WNDPROC)GetClassLongPtrA(g_wv.hWnd, GCLP_WNDPROC));

    EXPECT_EQ(GLDRV_STANDALONE, glConfig.driverType);
    EXPECT_EQ(2, driver_->formatSet);
    EXPECT_EQ(32, glConfig.colorBits);
    EXPECT_EQ(24, glConfig.depthBits);
    EXPECT_EQ(8, glConfig.stencilBits);
    EXPECT_EQ(640, glConfig.vidWidth);
    EXPECT_EQ(480, glConfig.vidHeight);
    EXPECT_FALSE(glConfig.isFullscreen);
    EXPECT_STREQ("TestGL renderer", glConfig.renderer_string);
    EXPECT_STREQ("Vrell3 tests", glConfig.vendor_string);
    EXPECT_STREQ("TestGL renderer", Cvar_VariableString("r_lastValidRenderer"));
    // A GL context is current for one thread at a time, and it has to be the one that started GL,
    // since the GL calls come from there.
    EXPECT_EQ(GetCurrentThreadId(), driver_->holder);
    EXPECT_FALSE(glConfig.deviceSupportsGamma);  // a standalone driver without the 3Dfx ramp

    GLimp_EndFrame();
    EXPECT_EQ(1, driver_->swaps);
    // Drawing straight to the front buffer leaves nothing to swap, so the second frame end must
    // keep the counter at 1.
    Cvar_Set("r_drawBuffer", "gl_front");
    GLimp_EndFrame();
    EXPECT_EQ(1, driver_->swaps);

    // Drops the start-up text so that the next comparison sees shutdown messages alone.
    GLT_Printed().clear();
    GLimp_Shutdown();
    out = GLT_Printed();
    // One unbroken string, so it fixes the order as well as the wording: the context is released
    // before it is deleted, and the DC before its window goes. deletedWhileHeld below confirms the
    // first half from the driver's side.
    EXPECT_TRUE(GLT_Has(out, "Shutting down OpenGL subsystem\n...wglMakeCurrent( NULL, NULL ): success\n"
                             "...deleting GL context: success\n...releasing DC: success\n...destroying window\n"));
    EXPECT_EQ(nullptr, g_wv.hWnd);
    EXPECT_EQ(0, driver_->contextsLive);
    EXPECT_EQ(0, driver_->deletedWhileHeld);
    EXPECT_EQ(0, glConfig.vidWidth);
    // Both the GL and the WGL pointers must be cleared, or a late call would jump into a driver
    // library that has been let go.
    EXPECT_EQ(nullptr, kglClear);
    EXPECT_EQ(nullptr, kwglMakeCurrent);

    GLT_Printed().clear();
    GLimp_Shutdown();  // nothing left to undo
    EXPECT_EQ("", GLT_Printed());
}

// glGetString may return NULL, and the strings are later searched and printed as text. The version
// is left at the driver's default to show that each string is handled on its own.
TEST_F(GLStart, NullDriverStringsBecomeEmptyTexts) {
    GLT_NEEDS_DISPLAY();
    driver_->vendor = NULL;
    driver_->renderer = NULL;
    driver_->extensions = NULL;
    ASSERT_EQ("", GLT_Start());
    EXPECT_STREQ("", glConfig.vendor_string);
    EXPECT_STREQ("", glConfig.renderer_string);
    EXPECT_STREQ("1.1 test", glConfig.version_string);
    EXPECT_STREQ("", glConfig.extensions_string);
}

TEST_F(GLStart, MoreThanMaxFormatsLooksAtTheFirst256) {
    GLT_NEEDS_DISPLAY();
    driver_->numFormats = 300;
    // Every format gets a plain 16-bit filler first, so the two better entries placed afterwards
    // are the ones that can win.
    for (int i = 0; i < 300; i++) driver_->formats[i] = GLT_Format(16, 16, 0);
    driver_->formats[199] = GLT_Format(32, 24, 0);
    driver_->formats[299] = GLT_Format(32, 24, 8);  // the perfect one, out of reach
    ASSERT_EQ("", GLT_Start());
    std::string out = GLT_Printed();
    EXPECT_TRUE(GLT_Has(out, "...numPFDs > MAX_PFDS (300 > 256)\n...255 PFDs found\n"));
    // Index 199 is format 200. It has no stencil, so the request for 8 bits finds nothing among
    // the formats looked at, and the second request, for 0 bits, picks it.
    EXPECT_EQ(200, driver_->formatSet);
    EXPECT_EQ(0, glConfig.stencilBits);
}

// A format with fewer stencil bits than requested is refused outright, not ranked lower. Both
// entries fail the 32/24/8 request, then 32/24/0 accepts either one and the first, format 1, is
// kept.
TEST_F(GLStart, StencilRefusedRetriesWithoutStencilAtTheDesktopDepth) {
    GLT_NEEDS_DISPLAY();
    driver_->numFormats = 2;
    driver_->formats[0] = GLT_Format(32, 24, 0);
    driver_->formats[1] = GLT_Format(32, 24, 2);  // too little stencil for the first request
    ASSERT_EQ("", GLT_Start());
    std::string out = GLT_Printed();
    EXPECT_TRUE(GLT_Has(out, "...GLW_ChoosePFD( 32, 24, 8 )\n"));
    EXPECT_TRUE(GLT_Has(out, "...GLW_ChoosePFD failed\n"));
    EXPECT_TRUE(GLT_Has(out, "...GLW_ChoosePFD( 32, 24, 0 )\n"));
    EXPECT_EQ(1, driver_->formatSet);
}

TEST_F(GLStart, FailingStandaloneDriverFallsBackToTheSystemDriver) {
    GLT_NEEDS_DISPLAY();
    // The window and the pixel format still succeed; the start breaks at context creation, which
    // makes the engine give up on this driver and move on to the next.
    driver_->failCreateContext = true;
    ASSERT_EQ("", GLT_Start());
    std::string out = GLT_Printed();
    size_t hard = out.find("...creating GL context: failed\n...failed hard\n");
    size_t glide = out.find("...WARNING: missing Glide installation, assuming no 3Dfx available\n");
    size_t system = out.find("opengl32.dll' ): succeeded\n");
    EXPECT_NE(std::string::npos, hard);
    // The positions show the order of attempts: the standalone driver fails, then Glide is looked
    // for, then the system driver is loaded.
    EXPECT_LT(hard, glide);
    EXPECT_LT(glide, system);
    EXPECT_STREQ("opengl32", Cvar_VariableString("r_glDriver"));
    // The fall-back stores the new driver name but leaves the cvar unmodified, so its own write
    // does not look like a pending change by the player.
    EXPECT_FALSE(Cvar_FindVar("r_glDriver")->modified);
    EXPECT_EQ(GLDRV_ICD, glConfig.driverType);
}

TEST_F(GLStart, OnlyTheSystemDriverRetriesTheSafeMode) {
    GLT_NEEDS_DISPLAY();
    Cvar_Set("r_mode", "99");
    GLT_Start();  // the system driver's retry may or may not get a window on this display
    std::string out = GLT_Printed();
    size_t glide = out.find("...WARNING: missing Glide installation");
    // Has to be fatal: with npos, the second substr below would throw std::out_of_range instead of
    // reporting the missing line.
    ASSERT_NE(std::string::npos, glide) << out;
    // The Glide warning is printed between the two attempts, so it divides the output into what
    // the standalone driver did and what the system driver did.
    std::string standalone = out.substr(0, glide), system = out.substr(glide);
    EXPECT_TRUE(GLT_Has(standalone, "...setting mode 99: invalid mode\n...WARNING: could not set the given mode (99)\n"));
    // The standalone driver gives up after the refused mode. The retry in mode 3, full screen with
    // 16 colour bits, belongs to the system driver's half.
    EXPECT_FALSE(GLT_Has(standalone, "...setting mode 3:"));
    EXPECT_TRUE(GLT_Has(system, "...setting mode 99: invalid mode\n...WARNING: could not set the given mode (99)\n"
                                "...setting mode 3: 640 480 FS\n...using colorsbits of 16\n"))
        << system;
}

// Stereo is a hard requirement: when no format offers it, both the test driver and the system
// driver fail, and the start ends in the fatal error whose text GLT_Start returns.
TEST_F(GLStart, StereoWithoutStereoFormatsFailsEveryDriver) {
    GLT_NEEDS_DISPLAY();
    Cvar_Set("r_stereo", "1");
    std::string error = GLT_Start();
    EXPECT_EQ("GLW_StartOpenGL() - could not load OpenGL subsystem\n", error);
    std::string out = GLT_Printed();
    EXPECT_TRUE(GLT_Has(out, "...attempting to use stereo\n"));
    EXPECT_TRUE(GLT_Has(out, "...failed to find an appropriate PIXELFORMAT\n"));
    EXPECT_EQ(nullptr, g_wv.hWnd);  // each failed window was destroyed
    // The test driver was never asked to set a format, as the choice failed before that step.
    EXPECT_EQ(0, driver_->formatSet);
}

TEST_F(GLStart, WindowPositionKeptOnTheDesktop) {
    GLT_NEEDS_DISPLAY();
    Cvar_Set("vid_xpos", "-50");
    Cvar_Set("vid_ypos", "10");
    ASSERT_EQ("", GLT_Start());
    RECT frame = {0, 0, 640, 480};
    // Grows the 640x480 client area to the full window. Left and top become negative, so the size
    // has to be taken as a difference.
    AdjustWindowRect(&frame, WS_CAPTION | WS_SYSMENU, FALSE);
    int w = frame.right - frame.left, h = frame.bottom - frame.top;
    // The x of -50 is moved to 0, while the y of 10 already lies on the desktop and is kept.
    EXPECT_TRUE(GLT_Has(GLT_Printed(), va("...created window@0,10 (%dx%d)\n", w, h)));
    GLimp_Shutdown();

    // a window that would pass the right edge ends at it
    GLT_Reset(driver_);
    // With a 1024 wide desktop, 900 plus a width of at least 640 passes the right edge, so x
    // becomes the desktop width minus w. The y of 22 is the default that the reset put back in
    // place of 10.
    Cvar_Set("vid_xpos", "900");
    ASSERT_EQ("", GLT_Start());
    EXPECT_TRUE(GLT_Has(GLT_Printed(), va("...created window@%d,22 (%dx%d)\n", glw_state.desktopWidth - w, w, h)));
}

TEST_F(GLStart, ChipNamesSetHardwareTypeAndDefaults) {
    GLT_NEEDS_DISPLAY();
    const struct {
        const char *renderer;
        int type;
    } cases[] = {
        {"3Dfx VOODOO3 card", GLHW_3DFX_2D3D}, {"RagePro thing", GLHW_RAGEPRO},
        {"PERMEDIA2 x", GLHW_PERMEDIA2},      {"RIVA 128 board", GLHW_RIVA128},
        {"Plain renderer", GLHW_GENERIC},
    };
    // Each renderer differs from the last valid one, so the start treats it as a new card and
    // overwrites both settings: r_picmip goes from 3 to 1 and the texture mode from GL_NEAREST to
    // GL_LINEAR_MIPMAP_NEAREST.
    for (const auto &c : cases) {
        GLT_Reset(driver_);
        driver_->renderer = c.renderer;
        Cvar_Set("r_picmip", "3");
        Cvar_Set("r_textureMode", "GL_NEAREST");
        ASSERT_EQ("", GLT_Start()) << c.renderer;
        EXPECT_EQ(c.type, glConfig.hardwareType) << c.renderer;
        EXPECT_STREQ("1", Cvar_VariableString("r_picmip")) << c.renderer;
        EXPECT_STREQ("GL_LINEAR_MIPMAP_NEAREST", Cvar_VariableString("r_textureMode")) << c.renderer;
        GLimp_Shutdown();
    }
    // the same renderer again: the player's settings stay
    GLT_Reset(driver_);
    // Set after the reset and equal to the name the driver will report, so the start sees a known
    // card and leaves r_picmip at 3.
    Cvar_Set("r_lastValidRenderer", "Plain renderer");
    driver_->renderer = "Plain renderer";
    Cvar_Set("r_picmip", "3");
    ASSERT_EQ("", GLT_Start());
    EXPECT_STREQ("3", Cvar_VariableString("r_picmip"));
}

TEST_F(GLStart, SwapFailureIsFatalAndSwapIntervalAppliesAtTheNextFrame) {
    GLT_NEEDS_DISPLAY();
    // The function alone is enough for swap control. The 3Dfx gamma ramp differs: exported but not
    // listed, it counts as not found.
    driver_->exports = TESTGL_SWAP_INTERVAL;  // exported, not listed
    Cvar_Set("r_swapInterval", "1");
    ASSERT_EQ("", GLT_Start());
    EXPECT_TRUE(GLT_Has(GLT_Printed(), "...using WGL_EXT_swap_control\n"));
    GLimp_EndFrame();
    // The interval is handed to the driver once, at the first frame end, and not repeated while
    // the cvar stays the same; the second frame keeps the count at 1.
    EXPECT_EQ(1, driver_->swapIntervalCalls);
    EXPECT_EQ(1, driver_->swapInterval);
    GLimp_EndFrame();
    EXPECT_EQ(1, driver_->swapIntervalCalls);

    driver_->failSwapBuffers = true;
    try {
        GLimp_EndFrame();
        // Reached when no error was thrown. The error arrives as a C++ exception here, and
        // TearDown then shuts down the still open window.
        ADD_FAILURE() << "a failed swap returned";
    } catch (const glTestError_t &e) {
        EXPECT_EQ(ERR_FATAL, e.level);
        EXPECT_EQ("GLimp_EndFrame() - SwapBuffers() failed!\n", e.text);
    }
}

// == extensions
struct extCase_t {
    // Also the key for the extra checks in the loop, which compare it with strcmp. Renaming a case
    // without changing them drops those checks silently.
    const char *name;
    const char *extensions;
    // TESTGL_ bits for the functions the driver really offers. They are independent of the
    // extensions text, so a case can list something without exporting it, or the reverse.
    int exports;
    const char *cvar, *value;  // one setting changed, or NULL
    // NULL keeps the driver's default name, which belongs to no special chip.
    const char *renderer;
    const char *line;          // printed
};

TEST_F(GLStart, ExtensionProbeDecidesEachExtension) {
    GLT_NEEDS_DISPLAY();
    const extCase_t cases[] = {
        {"all off", "GL_S3_s3tc GL_ARB_multitexture", TESTGL_MULTITEXTURE, "r_allowExtensions", "0", NULL,
         "*** IGNORING OPENGL EXTENSIONS ***\n"},
        {"s3tc on", "GL_S3_s3tc", 0, "r_ext_compressed_textures", "1", NULL, "...using GL_S3_s3tc\n"},
        {"s3tc off", "GL_S3_s3tc", 0, NULL, NULL, NULL, "...ignoring GL_S3_s3tc\n"},
        {"env add off", "GL_EXT_texture_env_add", 0, "r_ext_texture_env_add", "0", NULL,
         "...ignoring GL_EXT_texture_env_add\n"},
        {"env add", "GL_EXT_texture_env_add", 0, NULL, NULL, NULL, "...using GL_EXT_texture_env_add\n"},
        {"one unit", "GL_ARB_multitexture", TESTGL_MULTITEXTURE, NULL, NULL, NULL,
         "...not using GL_ARB_multitexture, < 2 texture units\n"},
        {"cva on riva", "GL_EXT_compiled_vertex_array", TESTGL_LOCK_ARRAYS | TESTGL_UNLOCK_ARRAYS, NULL, NULL,
         "Riva 128", "...GL_EXT_compiled_vertex_array not found\n"},
        {"cva", "GL_EXT_compiled_vertex_array", TESTGL_LOCK_ARRAYS | TESTGL_UNLOCK_ARRAYS, NULL, NULL, NULL,
         "...using GL_EXT_compiled_vertex_array\n"},
        {"aniso default", "GL_EXT_texture_filter_anisotropic", 0, NULL, NULL, NULL,
         "...ignoring GL_EXT_texture_filter_anisotropic\n"},
        {"aniso on", "GL_EXT_texture_filter_anisotropic", 0, "r_ext_texture_filter_anisotropic", "1", NULL,
         "...using GL_EXT_texture_filter_anisotropic (max: 8)\n"},
        {"3dfx ignored", "WGL_3DFX_gamma_control", TESTGL_GAMMA_3DFX, "r_ignorehwgamma", "1", NULL,
         "...ignoring WGL_3DFX_gamma_control\n"},
        {"3dfx missing", "", TESTGL_GAMMA_3DFX, NULL, NULL, NULL, "...WGL_3DFX_gamma_control not found\n"},
    };
    for (const extCase_t &c : cases) {
        GLT_Reset(driver_);
        driver_->extensions = c.extensions;
        driver_->exports = c.exports;
        driver_->maxAnisotropy = 8;
        // The driver lists and exports multitexture in this case; the single texture unit is the
        // sole reason to refuse it.
        if (!strcmp(c.name, "one unit")) driver_->textureUnits = 1;
        if (c.renderer) driver_->renderer = c.renderer;
        if (c.cvar) Cvar_Set(c.cvar, c.value);
        ASSERT_EQ("", GLT_Start()) << c.name;
        std::string out = GLT_Printed();
        EXPECT_TRUE(GLT_Has(out, c.line)) << c.name << "\n" << out;
        // Multitexture is listed and exported here, so the null pointer proves that
        // r_allowExtensions 0 skips the probe altogether.
        if (!strcmp(c.name, "all off")) {
            EXPECT_FALSE(GLT_Has(out, "Initializing OpenGL extensions"));
            EXPECT_EQ(TC_NONE, glConfig.textureCompression);
            EXPECT_EQ(nullptr, kglActiveTextureARB);
        }
        if (!strcmp(c.name, "s3tc on")) {
            EXPECT_EQ(TC_S3TC, glConfig.textureCompression);
        }
        if (!strcmp(c.name, "env add")) {
            EXPECT_TRUE(glConfig.textureEnvAddAvailable);
        }
        if (!strcmp(c.name, "env add off")) {
            EXPECT_FALSE(glConfig.textureEnvAddAvailable);
        }
        // The pointers must be null and not just unused, since a non-null pointer tells the
        // renderer that multitexture is there.
        if (!strcmp(c.name, "one unit")) {
            EXPECT_EQ(nullptr, kglActiveTextureARB);
            EXPECT_EQ(nullptr, kglMultiTexCoord2fARB);
        }
        if (!strcmp(c.name, "cva")) {
            EXPECT_NE(nullptr, kglLockArraysEXT);
        }
        // Same extension and exports as the "cva" case; the Riva 128 name alone turns it off.
        if (!strcmp(c.name, "cva on riva")) {
            EXPECT_EQ(nullptr, kglLockArraysEXT);
        }
        if (!strcmp(c.name, "aniso default")) {
            EXPECT_FALSE(glExt.textureFilterAnisotropic);
        }
        if (!strcmp(c.name, "aniso on")) {
            EXPECT_TRUE(glExt.textureFilterAnisotropic);
            EXPECT_EQ(8, glExt.maxAnisotropy);
        }
        if (!strcmp(c.name, "3dfx ignored") || !strcmp(c.name, "3dfx missing")) {
            EXPECT_EQ(nullptr, kwglSetDeviceGammaRamp3DFX);
            EXPECT_FALSE(glConfig.deviceSupportsGamma);
        }
        // The next case resets the driver and starts again, which needs the old window and context
        // gone.
        GLimp_Shutdown();
    }
}

TEST_F(GLStart, CompiledVertexArraysWithoutTheirFunctionsAreFatal) {
    GLT_NEEDS_DISPLAY();
    driver_->extensions = "GL_EXT_compiled_vertex_array";
    // The lock function is there but the unlock function is not. Unlike a missing extension, a
    // listed one with half its functions stops the start with an error.
    driver_->exports = TESTGL_LOCK_ARRAYS;
    EXPECT_EQ("bad getprocaddress", GLT_Start());
}

// == hardware gamma
TEST_F(GLStart, GammaThroughThe3DfxRampIsLoadedAndRestored) {
    GLT_NEEDS_DISPLAY();
    driver_->extensions = "WGL_3DFX_gamma_control";
    driver_->exports = TESTGL_GAMMA_3DFX;
    for (int c = 0; c < 3; c++) {
        // A straight line from 0 to 65535 (255 * 257). The start reads this ramp and keeps it for
        // the shutdown, so it has to look sane enough to pass the saved ramp check.
        for (int i = 0; i < 256; i++) driver_->gammaRamp[c][i] = (WORD)(i * 257);
    }
    ASSERT_EQ("", GLT_Start());
    EXPECT_TRUE(GLT_Has(GLT_Printed(), "...using WGL_3DFX_gamma_control\n"));
    ASSERT_TRUE(glConfig.deviceSupportsGamma);

    unsigned char table[256];
    for (int i = 0; i < 256; i++) table[i] = (unsigned char)(255 - i / 2);  // falls: flattened to 255
    GLimp_SetGamma(table, table, table);
    ASSERT_EQ(1, driver_->gammaSets);
    OSVERSIONINFOA os;
    // GetVersionExA reads this size to learn which structure it was given, and fails without it.
    os.dwOSVersionInfoSize = sizeof(os);
    GetVersionExA(&os);
    gammaRamp_t expected;
    // The expected ramp is built with the clamp decision for the running Windows version, so the
    // comparison holds with or without the clamp.
    GLW_BuildGammaRamp(&expected, table, table, table, GLW_GammaClampWanted(&os));
    EXPECT_EQ(0, memcmp(expected.ramp, driver_->lastGammaSet, sizeof(expected.ramp)));

    GLimp_Shutdown();
    // The second write is the shutdown putting back the ramp read at start-up, which the
    // comparison below confirms.
    EXPECT_EQ(2, driver_->gammaSets);
    EXPECT_EQ(0, memcmp(driver_->gammaRamp, driver_->lastGammaSet, sizeof(driver_->gammaRamp)));
}

TEST(GLGamma, RampsAreClampedAndNeverFall) {
    unsigned char full[256], falling[256];
    for (int i = 0; i < 256; i++) {
        full[i] = 255;
        falling[i] = (unsigned char)i;
    }
    falling[10] = 200;
    falling[11] = 100;
    gammaRamp_t r;
    // With the clamp, entry i of the lower half may not exceed (128 + i) << 8. A full 0xFFFF
    // therefore becomes 0x8000 at 0 and 0xFE00 at 126; entry 127 would give 0xFF00 but is held at
    // 0xFE00. From 128 on, values pass unchanged.
    GLW_BuildGammaRamp(&r, full, full, full, true);
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(128 << 8, r.ramp[c][0]);
        EXPECT_EQ((128 + 126) << 8, r.ramp[c][126]);
        EXPECT_EQ(0xFE00, r.ramp[c][127]);
        EXPECT_EQ(0xFFFF, r.ramp[c][128]);
        EXPECT_EQ(0xFFFF, r.ramp[c][255]);
    }
    GLW_BuildGammaRamp(&r, falling, falling, falling, false);
    // Bytes widen to 16 bits by * 257, so 200 becomes 0xC8C8. Entry 11 holds 100 and is raised to
    // its predecessor's 200, and so is each later entry until the table itself reaches 200.
    EXPECT_EQ(200 * 257, r.ramp[0][10]);
    EXPECT_EQ(200 * 257, r.ramp[0][11]);
    EXPECT_EQ(200 * 257, r.ramp[2][12]);  // 12 is below 200 too
    EXPECT_EQ(255 * 257, r.ramp[1][255]);
}

TEST(GLGamma, SavedRampChecks) {
    GLT_Init("win_glimp_test.exe");
    gammaRamp_t saved;
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < 256; i++) saved.ramp[c][i] = (WORD)(i * 257);
    }
    GLT_Printed().clear();
    EXPECT_TRUE(GLW_CheckSavedGamma(&saved));
    EXPECT_EQ("", GLT_Printed());

    gammaRamp_t broken = saved;
    // A ramp whose last entry is not above its first cannot be a real one. The false result means
    // it must not be used for restoring.
    broken.ramp[0][255] = broken.ramp[0][0];
    EXPECT_FALSE(GLW_CheckSavedGamma(&broken));
    EXPECT_EQ("WARNING: device has broken gamma support, generated gamma.dat\n", GLT_Printed());

    GLT_Printed().clear();
    gammaRamp_t suspicious = saved;
    // A linear ramp has 0xB5B5 at entry 181; a high byte of 0xFF that early marks the table as
    // suspicious, though still usable after repair.
    suspicious.ramp[0][181] = 0xFF10;
    EXPECT_TRUE(GLW_CheckSavedGamma(&suspicious));
    EXPECT_EQ("WARNING: suspicious gamma tables, using linear ramp for restoration\n", GLT_Printed());
    // The repair writes i << 8 into the caller's ramp. Channels 1 and 2 are checked although the
    // bad value was in channel 0, because all three are replaced.
    EXPECT_EQ(0xFF00, suspicious.ramp[2][255]);
    EXPECT_EQ(0x0100, suspicious.ramp[1][1]);
}

// == pixel format choice
TEST(GLPixelFormat, ChoiceAmongListedFormats) {
    GLT_Init("win_glimp_test.exe");
    PIXELFORMATDESCRIPTOR want;
    GLW_FillPFD(&want, 32, 24, 8, false);
    const PIXELFORMATDESCRIPTOR a = GLT_Format(16, 24, 8), b = GLT_Format(32, 24, 8), noStencil = GLT_Format(32, 24, 0);
    // Takes its flags from the filled request and adds the generic bit, so software rendering is
    // the one thing that sets it apart from format b.
    const PIXELFORMATDESCRIPTOR generic = GLT_Format(32, 24, 8, want.dwFlags | PFD_GENERIC_FORMAT);
    // The first has too little depth; the second lacks PFD_DOUBLEBUFFER and is otherwise as good
    // as b. The 14-bit case below allows software formats, so depth alone can refuse it.
    const PIXELFORMATDESCRIPTOR shallow = GLT_Format(32, 14, 8), single = GLT_Format(32, 24, 8, PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL);
    const struct {
        const char *name;
        std::vector<PIXELFORMATDESCRIPTOR> formats;
        bool software;
        int chosen;  // index into the list, -1 none
    } cases[] = {
        {"better later", {a, b}, false, 1},
        {"best first stays", {b, a}, false, 0},
        {"no stencil refused", {noStencil}, false, -1},
        {"14 depth bits never", {shallow}, true, -1},
        {"single buffer refused", {single}, false, -1},
        {"software refused", {generic}, false, -1},
        {"software allowed", {generic}, true, 0},
    };
    for (const auto &c : cases) {
        // GLW_PickPFD returns an index from 0 into the list it is given, not the Windows format
        // number that formatSet holds.
        EXPECT_EQ(c.chosen, GLW_PickPFD(c.formats.data(), (int)c.formats.size(), &want, c.software, false)) << c.name;
    }

    PIXELFORMATDESCRIPTOR want16;
    GLW_FillPFD(&want16, 16, 16, 0, false);
    const PIXELFORMATDESCRIPTOR f16 = GLT_Format(16, 16, 0);
    // A format without stencil is fine when none is requested, and 16 depth bits are enough where
    // 14 were not.
    EXPECT_EQ(0, GLW_PickPFD(&f16, 1, &want16, false, false));
}

// == display modes
TEST(GLModes, DisplayChangeTextsAndInvalidModes) {
    GLT_Init("win_glimp_test.exe");
    const struct {
        LONG code;
        const char *text;
    } cases[] = {
        {1, "restart required\n"}, {-1, "DISP_CHANGE_FAILED\n"}, {-2, "bad mode\n"}, {-3, "not updated\n"},
        {-4, "bad flags\n"},       {-5, "bad param\n"},          {-7, "unknown error -7\n"},
    };
    for (const auto &c : cases) EXPECT_STREQ(c.text, GLW_DisplayChangeErrorText(c.code));

    GLT_Printed().clear();
    // Both numbers lie outside the mode list and are refused before any window is made, so this
    // test needs no display.
    EXPECT_EQ(RSERR_INVALID_MODE, GLW_SetMode(12, "testgl", 32, false));
    EXPECT_EQ(RSERR_INVALID_MODE, GLW_SetMode(-2, "testgl", 32, false));
    EXPECT_EQ("...setting mode 12: invalid mode\n...setting mode -2: invalid mode\n", GLT_Printed());
}

// == the system's driver: a real window, context and pixels
TEST_F(GLStart, SystemDriverClearsToExactColourAndRefusedGammaStartsCleanly) {
    GLT_NEEDS_DISPLAY();
    Cvar_Set("r_glDriver", "opengl32");
    Cvar_Set("r_colorbits", "0");
    ASSERT_EQ("", GLT_Start()) << GLT_Printed();
    EXPECT_EQ(GLDRV_ICD, glConfig.driverType);
    EXPECT_NE(nullptr, glw_state.glContext);
    EXPECT_EQ(glw_state.glContext, kwglGetCurrentContext());
    // The system driver's formats follow the desktop, so 24 and 32 colour bits both pass.
    EXPECT_GE(glConfig.colorBits, 24);
    EXPECT_EQ(24, glConfig.depthBits);
    EXPECT_EQ(8, glConfig.stencilBits);
    EXPECT_STRNE("", glConfig.renderer_string);
    EXPECT_STRNE("", glConfig.extensions_string);
    // the display refuses the ramp: hardware gamma is off and nothing is loaded or restored
    EXPECT_FALSE(glConfig.deviceSupportsGamma);
    EXPECT_FALSE(GLT_Has(GLT_Printed(), "WARNING"));

    kglViewport(0, 0, 640, 480);
    // Multiples of 1/255 land exactly on 8-bit channel values, so the pixels can be compared
    // without a tolerance.
    kglClearColor(51 / 255.0f, 102 / 255.0f, 204 / 255.0f, 1.0f);
    kglClear(GL_COLOR_BUFFER_BIT);
    kglFinish();
    byte pixels[4 * 4];
    // Read before GLimp_EndFrame, because the back buffer's content is undefined after a swap.
    kglReadBuffer(GL_BACK);
    kglPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Two rows of two RGBA pixels, 8 bytes each, fill the 16-byte array exactly. Alpha is not
    // compared, as the format may have no alpha bits.
    kglReadPixels(320, 240, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(51, pixels[i * 4 + 0]);
        EXPECT_EQ(102, pixels[i * 4 + 1]);
        EXPECT_EQ(204, pixels[i * 4 + 2]);
    }
    EXPECT_EQ((GLenum)GL_NO_ERROR, kglGetError());
    GLimp_EndFrame();
}

TEST_F(GLStart, FullScreenModeRefusedTakesTheNextLargerListedMode) {
    GLT_NEEDS_DISPLAY();
    Cvar_Set("r_glDriver", "opengl32");
    Cvar_Set("r_colorbits", "0");
    Cvar_Set("r_fullscreen", "1");
    Cvar_Set("r_mode", "4");  // 800x600: the test display runs only its own 1024x768
    ASSERT_EQ("", GLT_Start());
    std::string out = GLT_Printed();
    EXPECT_TRUE(GLT_Has(out, "...setting mode 4: 800 600 FS\n"));
    EXPECT_TRUE(GLT_Has(out, "...calling CDS: "));
    // glConfig keeps the requested 800x600 even if the display ends up in a larger mode.
    EXPECT_EQ(800, glConfig.vidWidth);
    EXPECT_EQ(600, glConfig.vidHeight);
    // Either the display accepts 800x600 or a larger listed mode is taken; both must leave the
    // full-screen flags set and make the shutdown reset the display.
    if (GLT_Has(out, "...calling CDS: ok\n") || GLT_Has(out, "...trying next higher resolution: ok\n")) {
        EXPECT_TRUE(glConfig.isFullscreen);
        EXPECT_TRUE(glw_state.fullscreenDisplaySet);
        GLT_Printed().clear();
        GLimp_Shutdown();
        EXPECT_TRUE(GLT_Has(GLT_Printed(), "...resetting display\n"));
        EXPECT_FALSE(glw_state.fullscreenDisplaySet);
    } else {
        ADD_FAILURE() << out;
    }
}
