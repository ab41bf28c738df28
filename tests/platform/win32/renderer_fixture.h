// The renderer on the real platform for the tests that read back pictures: GetRefAPI with the
// test's own import table (files from the test, a clock the test may stop), the game window on the
// system's OpenGL (Mesa's software renderer under Wine and Xvfb), and the back buffer read back
// top row first.
#pragma once

#include "win_fixture.h"

#include "renderer/tr_local.h"
#include "tests/renderer/tr_imports.h"

#include <math.h>

// An uncompressed 32-bit TGA from RGBA pixels given top row first; the file holds them bottom-up.
inline std::vector<byte> R2D_Tga(int w, int h, const std::vector<byte> &rgba) {
    std::vector<byte> t(18, 0);
    t[2] = 2;
    t[12] = (byte)(w & 255);
    t[13] = (byte)(w >> 8);
    t[14] = (byte)(h & 255);
    t[15] = (byte)(h >> 8);
    t[16] = 32;
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            const byte *p = &rgba[(y * w + x) * 4];
            t.insert(t.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return t;
}

inline std::vector<byte> R2D_Uniform(int w, int h, byte r, byte g, byte b) {
    std::vector<byte> p((size_t)w * h * 4);
    for (int i = 0; i < w * h; i++) {
        p[i * 4] = r;
        p[i * 4 + 1] = g;
        p[i * 4 + 2] = b;
        p[i * 4 + 3] = 255;
    }
    return p;
}

#define R2D_WIDTH 640
#define R2D_HEIGHT 480

// A scene over the whole window from the origin along +x, 90 degrees across and as much upwards
// as keeps pixels square.
inline sceneDef_t R2D_WindowScene(void) {
    sceneDef_t fd = {};
    fd.width = R2D_WIDTH;
    fd.height = R2D_HEIGHT;
    fd.fieldOfViewX = 90;
    fd.fieldOfViewY = 73.7397953f;
    AxisClear(fd.viewAxis);
    return fd;
}

// What the renderer's clock answers: the real time, or a time a test set.
inline int &R2D_FixedTime(void) {
    static int fixed = -1;
    return fixed;
}

inline int R2D_Milliseconds(void) { return R2D_FixedTime() >= 0 ? R2D_FixedTime() : Sys_Milliseconds(); }

class RendererPixelTest : public ::testing::Test {
protected:
    refExport_t *re = NULL;
    glConfig_t config;

    void SetUp() override {
        if (!Win_HaveDisplay()) GTEST_SKIP() << "no display: the game window cannot be made";
        static bool once;
        if (!once) {
            once = true;
            Win_InitCore();
            Com_InitHunkMemory();
            Hunk_SetMark();
            char program[MAX_PATH];
            GetModuleFileNameA(NULL, program, sizeof(program));
            const char *base = strrchr(program, '\\');
            Win_UnmanagedWindowsUnderWine(base ? base + 1 : program);
        }
        Hunk_ClearToMark();
        const char *cvars[][2] = {
            {"r_glDriver", "opengl32"}, {"r_mode", "3"}, {"r_fullscreen", "0"}, {"r_colorbits", "0"},
            {"r_picmip", "0"}, {"r_gamma", "1"}, {"r_intensity", "1"}, {"r_drawBuffer", "GL_BACK"},
            {"r_ignorehwgamma", "0"}, {"r_smp", "0"}, {"r_logFile", "0"},
        };
        for (auto &c : cvars) {
            Cvar_Set(c[0], c[1]);
            if (Cvar_FindVar(c[0])) Cvar_Get(c[0], "", 0);
        }
        RT_Files().clear();
        RT_Files()["gfx/white.tga"] = R2D_Tga(8, 8, R2D_Uniform(8, 8, 255, 255, 255));
        R2D_FixedTime() = -1;
        refImport_t imports = RT_Imports();
        imports.Milliseconds = R2D_Milliseconds;
        re = GetRefAPI(REF_API_VERSION, &imports);
        ASSERT_NE(nullptr, re);
    }

    void TearDown() override {
        if (!re) return;
        try {
            re->Shutdown(1);
        } catch (const refTestError_t &e) {
            ADD_FAILURE() << e.text;
        }
    }

    void Start(bool smp) {
        Cvar_Set("r_smp", smp ? "1" : "0");
        RT_Printed().clear();
        re->BeginRegistration(&config);
        ASSERT_EQ(R2D_WIDTH, glConfig.vidWidth) << RT_Printed();
        ASSERT_EQ(smp ? 1 : 0, glConfig.smpActive) << RT_Printed();
    }

    // A quad of the white picture in the colour, sampled from its first to its last texel centre:
    // with GL_CLAMP a sample further out would mix in the border colour.
    void Fill(float x, float y, float w, float h, refHandle_t white) {
        re->DrawStretchPic(x, y, w, h, 0.5f / 8, 0.5f / 8, 7.5f / 8, 7.5f / 8, white);
    }

    void Color(float r, float g, float b) {
        float c[4] = {r, g, b, 1};
        re->SetColor(c);
    }

    // Runs what is queued, finishes the last batch and reads the back buffer, on the main thread
    // that holds the context after the sync. Rows top-down as the screen shows them, RGBA.
    std::vector<byte> ReadBack(void) {
        R_SyncRenderThread();
        if (tess.numIndexes) RB_EndSurface();
        kglFinish();
        std::vector<byte> rows((size_t)R2D_WIDTH * R2D_HEIGHT * 4);
        kglReadBuffer(GL_BACK);
        kglReadPixels(0, 0, R2D_WIDTH, R2D_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        std::vector<byte> top((size_t)R2D_WIDTH * R2D_HEIGHT * 4);
        for (int y = 0; y < R2D_HEIGHT; y++)
            memcpy(&top[(size_t)y * R2D_WIDTH * 4], &rows[(size_t)(R2D_HEIGHT - 1 - y) * R2D_WIDTH * 4], R2D_WIDTH * 4);
        return top;
    }
};

inline const byte *Pixel(const std::vector<byte> &shot, int x, int y) { return &shot[((size_t)y * R2D_WIDTH + x) * 4]; }

#define EXPECT_RGB(shot, x, y, r, g, b)                                                                          \
    do {                                                                                                         \
        const byte *p_ = Pixel(shot, x, y);                                                                      \
        EXPECT_EQ((int)(r), p_[0]) << "at " << (x) << "," << (y);                                                 \
        EXPECT_EQ((int)(g), p_[1]) << "at " << (x) << "," << (y);                                                 \
        EXPECT_EQ((int)(b), p_[2]) << "at " << (x) << "," << (y);                                                 \
    } while (0)

