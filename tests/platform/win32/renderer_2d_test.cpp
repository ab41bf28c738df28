// The renderer on the real platform: GetRefAPI with the test's own import table, the game window
// on the system's OpenGL (Mesa's software renderer under Wine and Xvfb), and 2-D pictures read
// back exactly: filled quads in set colours, a stretched checkerboard at its cell centres, a
// mipmapped picture through the intensity and gamma tables, the same picture with and without the
// render thread, the same pixels through "screenshot", after a render-thread error and after a
// level change; and the mode cvars sizing the window.
#include "renderer_fixture.h"

// 4x4 cells alternating red and blue, white in the top left corner cell so the orientation shows.
static std::vector<byte> R2D_Checkerboard(void) {
    std::vector<byte> p(4 * 4 * 4);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            byte *c = &p[(y * 4 + x) * 4];
            bool red = (x + y) % 2 == 0;
            c[0] = red ? 200 : 10;
            c[1] = 30;
            c[2] = red ? 20 : 220;
            c[3] = 255;
            if (x == 0 && y == 0) c[0] = c[1] = c[2] = 255;
        }
    }
    return p;
}

class Renderer2DTest : public RendererPixelTest {
protected:
    void SetUp() override {
        RendererPixelTest::SetUp();
        RT_Files()["gfx/checker.tga"] = R2D_Tga(4, 4, R2D_Checkerboard());
        RT_Files()["gfx/grey.tga"] = R2D_Tga(8, 8, R2D_Uniform(8, 8, 100, 60, 200));
        RT_Files()["gfx/greyplain.tga"] = RT_Files()["gfx/grey.tga"];
    }

    // A black screen, three filled quads and the stretched checkerboard.
    void DrawScene(void) {
        refHandle_t white = re->RegisterShaderNoMip("gfx/white");
        refHandle_t checker = re->RegisterShaderNoMip("gfx/checker");
        ASSERT_NE(0, white) << RT_Printed();
        ASSERT_NE(0, checker);
        re->BeginFrame(STEREO_CENTER);
        Color(0, 0, 0);
        Fill(0, 0, R2D_WIDTH, R2D_HEIGHT, white);
        Color(1, 0, 0);
        Fill(10, 10, 100, 50, white);
        Color(0, 0.5f, 1);
        Fill(120, 10, 30, 70, white);
        Color(0.25f, 0.75f, 0.1f);
        Fill(200, 300, 64, 32, white);
        re->SetColor(NULL);
        re->DrawStretchPic(300, 100, 252, 252, 0, 0, 1, 1, checker);
    }
};

TEST_F(Renderer2DTest, FilledQuadsCoverExactlyTheirPixelsInTheirColours) {
    Start(false);
    DrawScene();
    std::vector<byte> shot = ReadBack();
    // colours become bytes by truncation: 0.5 is 127, 0.25 is 63, 0.75 is 191, 0.1 is 25
    struct {
        int x, y, w, h, r, g, b;
    } quads[] = {{10, 10, 100, 50, 255, 0, 0}, {120, 10, 30, 70, 0, 127, 255}, {200, 300, 64, 32, 63, 191, 25}};
    for (auto &q : quads) {
        EXPECT_RGB(shot, q.x, q.y, q.r, q.g, q.b);
        EXPECT_RGB(shot, q.x + q.w - 1, q.y + q.h - 1, q.r, q.g, q.b);
        EXPECT_RGB(shot, q.x + q.w / 2, q.y + q.h / 2, q.r, q.g, q.b);
        EXPECT_RGB(shot, q.x - 1, q.y, 0, 0, 0);
        EXPECT_RGB(shot, q.x + q.w, q.y + q.h - 1, 0, 0, 0);
        EXPECT_RGB(shot, q.x, q.y + q.h, 0, 0, 0);
    }
    EXPECT_RGB(shot, 639, 479, 0, 0, 0);
    re->EndFrame(NULL, NULL);
}

TEST_F(Renderer2DTest, StretchedCheckerboardShowsEachCellAtItsCentre) {
    Start(false);
    DrawScene();
    std::vector<byte> shot = ReadBack();
    std::vector<byte> cells = R2D_Checkerboard();
    for (int cy = 0; cy < 4; cy++) {
        for (int cx = 0; cx < 4; cx++) {
            const byte *c = &cells[(cy * 4 + cx) * 4];
            // a 252-pixel quad over 4 texels: cells of 63 pixels, whose middle pixel's centre
            // falls on the texel's centre, where linear filtering gives the texel itself
            EXPECT_RGB(shot, 300 + 63 * cx + 31, 100 + 63 * cy + 31, c[0], c[1], c[2]);
        }
    }
    re->EndFrame(NULL, NULL);
}

// A mipmapped picture gets intensity and, as the display refuses hardware gamma, the gamma table:
// the pixels are the tables' values computed here.
TEST_F(Renderer2DTest, MipmappedPictureThroughIntensityAndGamma) {
    Cvar_Set("r_intensity", "1.5");
    Cvar_Set("r_gamma", "1.6");
    Start(false);
    EXPECT_EQ(0, glConfig.deviceSupportsGamma);
    EXPECT_EQ(0, tr.overbrightShift);
    refHandle_t grey = re->RegisterShader("gfx/grey");  // mipmapped
    refHandle_t plain = re->RegisterShaderNoMip("gfx/greyplain");
    ASSERT_NE(0, grey);
    re->BeginFrame(STEREO_CENTER);
    re->SetColor(NULL);
    re->DrawStretchPic(0, 0, 8, 8, 0, 0, 1, 1, grey);  // texel for pixel: level 0
    re->DrawStretchPic(20, 0, 8, 8, 0, 0, 1, 1, plain);
    std::vector<byte> shot = ReadBack();
    auto tables = [](int v) {
        int i = (int)(v * 1.5f);
        if (i > 255) i = 255;
        return (int)(255 * pow(i / 255.0f, 1.0f / 1.6f) + 0.5f);
    };
    EXPECT_RGB(shot, 4, 4, tables(100), tables(60), tables(200));
    EXPECT_RGB(shot, 24, 4, 100, 60, 200);  // same size, no mipmaps: no table at all
    re->EndFrame(NULL, NULL);
}

TEST_F(Renderer2DTest, TheRenderThreadDrawsTheSamePicture) {
    std::vector<byte> shots[2];
    for (int smp = 0; smp < 2; smp++) {
        Start(smp != 0);
        for (int frame = 0; frame < 3; frame++) {  // frames alternate between the two lists
            DrawScene();
            if (frame < 2) re->EndFrame(NULL, NULL);
        }
        shots[smp] = ReadBack();
        re->EndFrame(NULL, NULL);
        re->Shutdown(1);
        Hunk_ClearToMark();
    }
    ASSERT_EQ(shots[0].size(), shots[1].size());
    EXPECT_TRUE(shots[0] == shots[1]);
    EXPECT_RGB(shots[1], 50, 30, 255, 0, 0);
}

TEST_F(Renderer2DTest, ScreenshotHoldsTheSamePixels) {
    for (int smp = 0; smp < 2; smp++) {
        SCOPED_TRACE(smp);
        Start(smp != 0);
        DrawScene();
        Cmd_ExecuteString("screenshot r2d");
        std::vector<byte> shot = ReadBack();
        re->EndFrame(NULL, NULL);
        R_SyncRenderThread();
        ASSERT_EQ(1u, RT_Files().count("screenshots/r2d.tga")) << RT_Printed();
        const std::vector<byte> &tga = RT_Files()["screenshots/r2d.tga"];
        ASSERT_EQ(18u + R2D_WIDTH * R2D_HEIGHT * 3, tga.size());
        EXPECT_EQ(24, tga[16]);
        int mismatches = 0;
        for (int y = 0; y < R2D_HEIGHT; y++) {
            for (int x = 0; x < R2D_WIDTH; x++) {
                const byte *file = tga.data() + 18 + ((size_t)(R2D_HEIGHT - 1 - y) * R2D_WIDTH + x) * 3;
                const byte *p = Pixel(shot, x, y);
                if (file[0] != p[2] || file[1] != p[1] || file[2] != p[0]) mismatches++;
            }
        }
        EXPECT_EQ(0, mismatches);
        RT_Files().erase("screenshots/r2d.tga");
        re->Shutdown(1);
        Hunk_ClearToMark();
    }
}

// A drop error in the back end on the render thread ends that list only: it is raised on the main
// thread at its next wait, and the renderer draws on and shuts down with the thread.
TEST_F(Renderer2DTest, AnErrorOnTheRenderThreadReachesTheMainThread) {
    Start(true);
    refHandle_t white = re->RegisterShaderNoMip("gfx/white");
    refTestError_t e = RT_DrawWithBadBlend(re);
    EXPECT_EQ(ERR_DROP, e.level);
    EXPECT_EQ("GL_State: invalid dst blend state bits\n", e.text);
    EXPECT_EQ(1, glConfig.smpActive);
    re->BeginFrame(STEREO_CENTER);
    Color(0, 1, 0);
    Fill(0, 0, 16, 16, white);
    std::vector<byte> shot = ReadBack();
    EXPECT_RGB(shot, 8, 8, 0, 255, 0);
    re->EndFrame(NULL, NULL);
}

// A level change: the renderer shut down with the window kept and registered again (the render
// thread stopped and started, every texture made anew) draws the same picture in the same window.
TEST_F(Renderer2DTest, ARegistrationAfterAShutdownKeepingTheWindowDrawsTheSame) {
    Start(true);
    DrawScene();
    std::vector<byte> before = ReadBack();
    re->EndFrame(NULL, NULL);
    re->Shutdown(0);
    EXPECT_EQ(R2D_WIDTH, glConfig.vidWidth);  // the window stays
    Hunk_ClearToMark();
    RT_Printed().clear();
    re->BeginRegistration(&config);
    EXPECT_FALSE(RT_Has(RT_Printed(), "Initializing OpenGL")) << RT_Printed();
    EXPECT_EQ(1, glConfig.smpActive);
    DrawScene();
    std::vector<byte> after = ReadBack();
    re->EndFrame(NULL, NULL);
    EXPECT_TRUE(before == after);
}

TEST_F(Renderer2DTest, TheModeCvarsSizeTheWindow) {
    Cvar_Set("r_mode", "-1");
    Cvar_Set("r_customwidth", "320");
    Cvar_Set("r_customheight", "200");
    RT_Printed().clear();
    re->BeginRegistration(&config);
    EXPECT_EQ(320, config.vidWidth);
    EXPECT_EQ(200, config.vidHeight);
    EXPECT_FLOAT_EQ(1.6f, config.windowAspect);
    EXPECT_TRUE(RT_Has(RT_Printed(), "MODE: -1, 320 x 200 windowed hz:")) << RT_Printed();
    EXPECT_TRUE(RT_Has(RT_Printed(), "GAMMA: software w/ 0 overbright bits\n"));
    Cvar_Set("r_mode", "3");
}
