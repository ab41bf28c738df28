// 2-D pictures through scripted shaders on the real platform, read back where they are flat and
// compared with pixels computed here: each blend function over a known background, an animated
// map and a scrolling texture at set times, a colour wave at set times, and two stages merged
// for multitexture giving what two passes give.
#include "renderer_fixture.h"

namespace {

const char SCRIPT[] =
    "test/anim\n{\nnomipmaps\n{\nanimMap 1 pic/c1.tga pic/c2.tga pic/c3.tga\n}\n}\n"
    "test/add\n{\nnomipmaps\n{\nmap pic/src.tga\nblendfunc add\n}\n}\n"
    "test/filter\n{\nnomipmaps\n{\nmap pic/filter.tga\nblendfunc filter\n}\n}\n"
    "test/blend\n{\nnomipmaps\n{\nmap pic/half.tga\nblendfunc blend\n}\n}\n"
    "test/scroll\n{\nnomipmaps\n{\nmap pic/stripes.tga\ntcMod scroll 0.5 0\n}\n}\n"
    "test/wave\n{\nnomipmaps\n{\nmap pic/white.tga\nrgbGen wave sin 0.5 0.5 0 1\n}\n}\n"
    "test/pair\n{\nnomipmaps\n{\nmap pic/c1.tga\nrgbGen identity\n}\n"
    "{\nmap pic/filter.tga\nblendfunc filter\nrgbGen identity\n}\n}\n";

// the set colour as the back end keeps it: each float times 255, truncated
int Byte(float f) { return (int)(f * 255); }

class RendererShaderTest : public RendererPixelTest {
protected:
    void SetUp() override {
        RendererPixelTest::SetUp();
        if (!re) return;
        RT_Files()["scripts/test.shader"].assign(SCRIPT, SCRIPT + sizeof(SCRIPT) - 1);
        RT_Files()["pic/c1.tga"] = R2D_Tga(8, 8, R2D_Uniform(8, 8, 200, 10, 10));
        RT_Files()["pic/c2.tga"] = R2D_Tga(8, 8, R2D_Uniform(8, 8, 10, 200, 10));
        RT_Files()["pic/c3.tga"] = R2D_Tga(8, 8, R2D_Uniform(8, 8, 10, 10, 200));
        RT_Files()["pic/src.tga"] = R2D_Tga(8, 8, R2D_Uniform(8, 8, 100, 50, 20));
        RT_Files()["pic/filter.tga"] = R2D_Tga(8, 8, R2D_Uniform(8, 8, 255, 51, 0));
        RT_Files()["pic/white.tga"] = R2D_Tga(8, 8, R2D_Uniform(8, 8, 255, 255, 255));
        std::vector<byte> half = R2D_Uniform(8, 8, 255, 255, 255);
        for (size_t i = 3; i < half.size(); i += 4) half[i] = 128;
        RT_Files()["pic/half.tga"] = R2D_Tga(8, 8, half);
        // two red texels, then two blue ones
        std::vector<byte> stripes = R2D_Uniform(4, 1, 255, 0, 0);
        for (int x = 2; x < 4; x++) stripes[x * 4] = 0, stripes[x * 4 + 2] = 255;
        RT_Files()["pic/stripes.tga"] = R2D_Tga(4, 1, stripes);
    }

    refHandle_t white = 0;

    void StartScripts(void) {
        Start(false);
        white = re->RegisterShaderNoMip("gfx/white");
        ASSERT_NE(0, white);
        EXPECT_FALSE(RT_Has(RT_Printed(), "WARNING")) << RT_Printed();
    }

    refHandle_t Shader(const char *name) {
        refHandle_t h = re->RegisterShaderNoMip(name);
        EXPECT_NE(0, h) << name << RT_Printed();
        EXPECT_TRUE(tr.shaders[h]->explicitlyDefined) << name;
        return h;
    }

    // At the time, a background of the colour and the shader's 64-pixel picture over (100, 100).
    std::vector<byte> Frame(int msec, const float bg[3], refHandle_t h) {
        R2D_FixedTime() = msec;
        re->BeginFrame(STEREO_CENTER);
        Color(bg[0], bg[1], bg[2]);
        Fill(0, 0, R2D_WIDTH, R2D_HEIGHT, white);
        re->SetColor(NULL);
        re->DrawStretchPic(100, 100, 64, 64, 0, 0, 1, 1, h);
        std::vector<byte> shot = ReadBack();
        re->EndFrame(NULL, NULL);
        return shot;
    }
};

const float BLACK[3] = {0, 0, 0};

}  // namespace

TEST_F(RendererShaderTest, BlendFunctionsOverTheBackground) {
    StartScripts();
    const float bg[3] = {60 / 255.0f, 70 / 255.0f, 80 / 255.0f};
    int r = Byte(bg[0]), g = Byte(bg[1]), b = Byte(bg[2]);
    std::vector<byte> shot = Frame(0, bg, Shader("test/add"));
    EXPECT_RGB(shot, 132, 132, 100 + r, 50 + g, 20 + b);  // one times each, added
    EXPECT_RGB(shot, 99, 132, r, g, b);

    const float light[3] = {100 / 255.0f, 1, 200 / 255.0f};
    shot = Frame(0, light, Shader("test/filter"));  // the picture times what is there
    EXPECT_RGB(shot, 132, 132, Byte(light[0]), 51, 0);

    // alpha 128 of 255: half of white over black, and over white white
    shot = Frame(0, BLACK, Shader("test/blend"));
    EXPECT_RGB(shot, 132, 132, 128, 128, 128);
    const float full[3] = {1, 1, 1};
    shot = Frame(0, full, Shader("test/blend"));
    EXPECT_RGB(shot, 132, 132, 255, 255, 255);
}

// One image a second: image n from n seconds on, the first again after the last.
TEST_F(RendererShaderTest, AnAnimatedMapAtSetTimes) {
    StartScripts();
    refHandle_t anim = Shader("test/anim");
    struct {
        int msec, r, g, b;
    } times[] = {{0, 200, 10, 10}, {999, 200, 10, 10}, {1500, 10, 200, 10}, {2500, 10, 10, 200}, {3200, 200, 10, 10}};
    for (auto &t : times) {
        SCOPED_TRACE(t.msec);
        std::vector<byte> shot = Frame(t.msec, BLACK, anim);
        EXPECT_RGB(shot, 132, 132, t.r, t.g, t.b);
    }
}

// Half the texture a second: red on the left and blue on the right at 0 s, the other way round
// at 1 s, as at first at 2 s. The samples lie where both texels around them have one colour.
TEST_F(RendererShaderTest, AScrollingTextureAtSetTimes) {
    StartScripts();
    refHandle_t scroll = Shader("test/scroll");
    for (int msec : {0, 1000, 2000, 3000}) {
        SCOPED_TRACE(msec);
        bool swapped = msec % 2000 != 0;
        std::vector<byte> shot = Frame(msec, BLACK, scroll);
        for (int x : {108, 112}) EXPECT_RGB(shot, x, 132, swapped ? 0 : 255, 0, swapped ? 255 : 0);
        for (int x : {140, 144}) EXPECT_RGB(shot, x, 132, swapped ? 255 : 0, 0, swapped ? 0 : 255);
    }
}

// 0.5 + 0.5 sin: the sine table's entry for the time, each colour byte rounded to the nearest.
TEST_F(RendererShaderTest, AColourWaveAtSetTimes) {
    StartScripts();
    refHandle_t wave = Shader("test/wave");
    for (int msec : {0, 83, 250, 600, 750}) {
        SCOPED_TRACE(msec);
        float now = msec * 0.001f;
        int index = (int)lrintf(now * 1024) & 1023;
        double glow = 0.5 + 0.5 * sin(index * 360.0 / 1023 * M_PI / 180);
        if (glow < 0) glow = 0;
        if (glow > 1) glow = 1;
        int v = (int)lrint(255 * glow);
        std::vector<byte> shot = Frame(msec, BLACK, wave);
        EXPECT_RGB(shot, 132, 132, v, v, v);
    }
}

// Merged for the two texture units or drawn in two passes, the picture is the same.
TEST_F(RendererShaderTest, MergedStagesDrawAsTwoPasses) {
    std::vector<byte> shots[2];
    for (int mt = 0; mt < 2; mt++) {
        Cvar_Set("r_ext_multitexture", mt ? "1" : "0");
        StartScripts();
        refHandle_t pair = Shader("test/pair");
        EXPECT_EQ(mt && kglActiveTextureARB ? 1 : 2, tr.shaders[pair]->numUnfoggedPasses);
        shots[mt] = Frame(0, BLACK, pair);
        EXPECT_RGB(shots[mt], 132, 132, 200, 2, 0);
        re->Shutdown(1);
        Hunk_ClearToMark();
    }
    Cvar_Set("r_ext_multitexture", "1");
    EXPECT_TRUE(shots[0] == shots[1]);
}
