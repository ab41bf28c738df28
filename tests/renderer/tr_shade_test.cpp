// 2-D pictures through their shaders' stages, as the recording GL saw each draw: the image of an
// animated map, texture coordinates moved by the modifiers, colours and alphas from the
// generators (waves at set times), blending, one draw per stage or one for a merged pair, and a
// remapped shader drawing in place of the one asked for. Expected values come from the formulas
// computed here.
#include "shader_scripts.h"
#include "tr_fixture.h"

namespace {

class ShadeTest : public RendererTest {
protected:
    void StartWith(const std::string &script) {
        SH_AddPictures();
        SH_Script("shade.shader", script);
        Start();
        re->BeginFrame(STEREO_CENTER);  // the registration's own picture
        re->EndFrame(NULL, NULL);
        Printed();
    }

    // One picture of the shader over the picture's whole texture at the time, drawn; the draws
    // it made.
    std::vector<sysGlDraw_t> Draw(const char *name, int msec) {
        refHandle_t h = re->RegisterShaderNoMip(name);
        EXPECT_NE(0, h) << name;
        re->BeginFrame(STEREO_CENTER);
        Sys_StubSetClock(msec);
        re->DrawStretchPic(0, 0, 64, 64, 0, 0, 1, 1, h);
        sys_gl.numDraws = 0;
        re->EndFrame(NULL, NULL);
        Sys_StubRealClock();
        EXPECT_LE(sys_gl.numDraws, SYS_GL_MAX_DRAWS);
        return std::vector<sysGlDraw_t>(sys_gl.draws, sys_gl.draws + sys_gl.numDraws);
    }

    static int Texture(const char *name) { return R_FindImageFile(name, 0, 0, GL_REPEAT)->glName; }
};

// sin(i x 360 / 1023 degrees), the wave tables' sine
double Sine(int i) { return sin(i * 360.0 / 1023 * M_PI / 180); }

int Nearest(double v) { return (int)lrint(v); }

}  // namespace

// Four images at two a second: image 1 at 0.5 s, image 2 just before 1.5 s, image 0 again at 2 s.
TEST_F(ShadeTest, AnAnimatedMapShowsItsImagesInTurn) {
    StartWith("anim { nomipmaps\n{ animMap 2 img/f1.tga img/f2.tga img/f3.tga img/f4.tga\n} }\n");
    struct {
        int msec;
        const char *image;
    } times[] = {{0, "img/f1.tga"}, {500, "img/f2.tga"}, {1490, "img/f3.tga"}, {1999, "img/f4.tga"}, {2000, "img/f1.tga"}};
    for (auto &t : times) {
        std::vector<sysGlDraw_t> draws = Draw("anim", t.msec);
        ASSERT_EQ(1u, draws.size());
        EXPECT_EQ(Texture(t.image), draws[0].textures[0]) << t.msec;
    }
}

TEST_F(ShadeTest, TextureModifiersMoveTheCoordinates) {
    StartWith("scroll { nomipmaps\n{ map img/red.tga\ntcMod scroll 0.5 -0.25\n} }\n"
              "matrix { nomipmaps\n{ map img/red.tga\ntcMod scale 2 3\ntcMod transform 1 2 3 4 0.25 0.5\n} }\n"
              "rotate { nomipmaps\n{ map img/red.tga\ntcMod rotate 90\n} }\n"
              "stopped { nomipmaps\nclampTime 1\n{ map img/red.tga\ntcMod scroll 0.25 0\n} }\n");
    // speed x time, its fraction: 1.5 and -0.75 at 3 s, 2 and -1 at 4 s
    std::vector<sysGlDraw_t> d = Draw("scroll", 3000);
    EXPECT_FLOAT_EQ(0.5f, d[0].st[0][0][0]);
    EXPECT_FLOAT_EQ(0.25f, d[0].st[0][0][1]);
    EXPECT_FLOAT_EQ(1.5f, d[0].st[0][1][0]);
    d = Draw("scroll", 4000);
    EXPECT_FLOAT_EQ(0.0f, d[0].st[0][0][0]);
    EXPECT_FLOAT_EQ(0.0f, d[0].st[0][0][1]);

    // (1, 1) scaled to (2, 3), then s' = 2 + 3 x 3 + 0.25, t' = 2 x 2 + 3 x 4 + 0.5
    d = Draw("matrix", 0);
    EXPECT_FLOAT_EQ(0.25f, d[0].st[0][0][0]);
    EXPECT_FLOAT_EQ(0.5f, d[0].st[0][0][1]);
    EXPECT_FLOAT_EQ(11.25f, d[0].st[0][1][0]);
    EXPECT_FLOAT_EQ(16.5f, d[0].st[0][1][1]);

    // -90 degrees after one second: table entry -256 (768) for the sine, 0 for the cosine
    float sn = (float)Sine(768), cs = (float)Sine(0);
    d = Draw("rotate", 1000);
    for (int v = 0; v < 2; v++) {
        float s = (float)v, t = (float)v;
        EXPECT_NEAR(s * cs + t * -sn + 0.5f - 0.5f * cs + 0.5f * sn, d[0].st[0][v][0], 1e-6);
        EXPECT_NEAR(s * sn + t * cs + 0.5f - 0.5f * sn - 0.5f * cs, d[0].st[0][v][1], 1e-6);
    }
    EXPECT_NEAR(0.0f, d[0].st[0][0][0], 1e-5);
    EXPECT_NEAR(1.0f, d[0].st[0][0][1], 1e-5);

    // the shader's time stops at its clamp time
    d = Draw("stopped", 3000);
    EXPECT_FLOAT_EQ(0.25f, d[0].st[0][0][0]);
}

TEST_F(ShadeTest, ColourAndAlphaGenerators) {
    StartWith("wave { nomipmaps\n{ map img/red.tga\nrgbGen wave sin 0.5 0.5 0 1\nalphaGen wave sin 0.5 0.5 0.25 1\n} }\n"
              "high { nomipmaps\n{ map img/red.tga\nrgbGen wave square 0.5 1 0 1\n} }\n"
              "const { nomipmaps\n{ map img/red.tga\nrgbGen const ( 0.2 0.4 0.6 )\nalphaGen const 0.8\n} }\n"
              "white { nomipmaps\n{ map img/red.tga\nrgbGen identity\n} }\n"
              "inverse { nomipmaps\n{ map img/red.tga\nrgbGen oneMinusVertex\nalphaGen oneMinusVertex\n} }\n");
    // at 1/12 s the sine's entry is 85; the alpha's phase a quarter on
    std::vector<sysGlDraw_t> d = Draw("wave", 83);
    double now = 0.083;
    int rgb = Nearest(255 * (0.5 + 0.5 * Sine(Nearest(now * 1024) & 1023)));
    int alpha = (int)(255 * (0.5 + 0.5 * Sine(Nearest((0.25 + now) * 1024) & 1023)));
    EXPECT_EQ(rgb, d[0].colors[0][0]);
    EXPECT_EQ(rgb, d[0].colors[1][2]);
    EXPECT_EQ(alpha, d[0].colors[0][3]);
    EXPECT_EQ(Nearest(255 * (0.5 + 0.5 * Sine(85))), rgb);
    d = Draw("high", 100);  // 1.5 clamped to 1
    EXPECT_EQ(255, d[0].colors[0][1]);
    EXPECT_EQ(255, d[0].colors[0][3]);
    d = Draw("high", 600);  // the square's low half: 0.5 - 1 clamped to 0
    EXPECT_EQ(0, d[0].colors[0][1]);

    d = Draw("const", 0);
    EXPECT_EQ((std::vector<int>{51, 102, 153, 204}),
              (std::vector<int>{d[0].colors[0][0], d[0].colors[0][1], d[0].colors[0][2], d[0].colors[0][3]}));
    float c[4] = {0.25f, 0.5f, 1, 0.5f};
    re->SetColor(c);
    d = Draw("white", 0);
    EXPECT_EQ((std::vector<int>{255, 255, 255, 255}),
              (std::vector<int>{d[0].colors[0][0], d[0].colors[0][1], d[0].colors[0][2], d[0].colors[0][3]}));
    d = Draw("inverse", 0);  // the set colour is the vertexes': 63, 127, 255, 127
    EXPECT_EQ((std::vector<int>{192, 128, 0, 128}),
              (std::vector<int>{d[0].colors[0][0], d[0].colors[0][1], d[0].colors[0][2], d[0].colors[0][3]}));
    d = Draw("img/green.tga", 0);  // a picture without a script takes the set colour
    EXPECT_EQ((std::vector<int>{63, 127, 255, 127}),
              (std::vector<int>{d[0].colors[0][0], d[0].colors[0][1], d[0].colors[0][2], d[0].colors[0][3]}));
}

TEST_F(ShadeTest, EachStageDrawsWithItsImageAndBlend) {
    StartWith("two { nomipmaps\n{ map img/red.tga\n}\n{ map img/green.tga\nblendfunc GL_DST_COLOR GL_ONE_MINUS_SRC_ALPHA\n} }\n");
    std::vector<sysGlDraw_t> d = Draw("two", 0);
    ASSERT_EQ(2u, d.size());
    EXPECT_EQ(Texture("img/red.tga"), d[0].textures[0]);
    EXPECT_EQ(0, d[0].blend);
    EXPECT_EQ(Texture("img/green.tga"), d[1].textures[0]);
    EXPECT_EQ(1, d[1].blend);
    EXPECT_EQ(GL_DST_COLOR, d[1].src);
    EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, d[1].dst);
    EXPECT_EQ(6, d[1].count);
}

TEST_F(ShadeTest, AMergedPairDrawsOnceOnTwoUnits) {
    sys_gl.multitexture = true;
    StartWith("pair { nomipmaps\n{ map img/red.tga\nrgbGen identity\n}\n{ map img/green.tga\nblendfunc filter\nrgbGen identity\n} }\n");
    std::vector<sysGlDraw_t> d = Draw("pair", 0);
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(Texture("img/red.tga"), d[0].textures[0]);
    EXPECT_EQ(Texture("img/green.tga"), d[0].textures[1]);
    EXPECT_EQ(1, d[0].texture2D1);
    EXPECT_EQ(0, d[0].blend);
    EXPECT_EQ(1.0f, d[0].st[1][1][0]);  // the second unit's coordinates
    EXPECT_EQ(0, sys_gl.texture2D1);     // and its texturing off again
}

TEST_F(ShadeTest, ARemappedShaderDrawsInPlaceOfTheOld) {
    StartWith("old { nomipmaps\n{ map img/red.tga\n} }\nnew { nomipmaps\n{ map img/blue.tga\ntcMod scroll 1 0\n} }\n"
              "anim { nomipmaps\n{ animMap 2 img/f1.tga img/f2.tga img/f3.tga\n} }\n");
    re->RegisterShaderNoMip("old");
    re->RegisterShaderNoMip("new");
    re->RemapShader("old", "new", "0.25");
    std::vector<sysGlDraw_t> d = Draw("old", 1000);  // shader time 0.75
    EXPECT_EQ(Texture("img/blue.tga"), d[0].textures[0]);
    EXPECT_FLOAT_EQ(0.75f, d[0].st[0][0][0]);
    // an offset past the time gives a time below 0: the animation shows its first image
    re->RegisterShaderNoMip("anim");
    re->RemapShader("old", "anim", "4.75");
    d = Draw("old", 1000);
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(Texture("img/f1.tga"), d[0].textures[0]);
}

// The fast paths draw what the generic iterator draws: a lightmapped pair on two units, a lit
// stage in the entity's light.
TEST_F(ShadeTest, TheFastPathsDrawWhatTheGenericIteratorDraws) {
    sys_gl.multitexture = true;
    const char *script = "lm { nomipmaps\n{ map img/red.tga\nrgbGen identity\n}\n"
                         "{ map img/green.tga\ntcGen lightmap\nblendfunc filter\nrgbGen identity\n} }\n"
                         "lit { nomipmaps\n{ map img/blue.tga\nrgbGen lightingDiffuse\n} }\n";
    std::vector<sysGlDraw_t> draws[2][2];
    for (int fast = 0; fast < 2; fast++) {
        Set("r_ignoreFastPath", fast ? "0" : "1");
        StartWith(script);
        void (*expected[2])(void) = {RB_StageIteratorLightmappedMultitexture, RB_StageIteratorVertexLitTexturedUnfogged};
        const char *names[2] = {"lm", "lit"};
        for (int s = 0; s < 2; s++) {
            shader_t *sh = R_GetShaderByHandle(re->RegisterShaderNoMip(names[s]));
            if (fast) {
                EXPECT_EQ(expected[s], sh->optimalStageIteratorFunc) << names[s];
            } else {
                EXPECT_EQ(RB_StageIteratorGeneric, sh->optimalStageIteratorFunc) << names[s];
            }
            draws[fast][s] = Draw(names[s], 0);
        }
        re->Shutdown(1);
    }
    for (int s = 0; s < 2; s++) {
        ASSERT_EQ(1u, draws[0][s].size());
        ASSERT_EQ(1u, draws[1][s].size());
        const sysGlDraw_t &a = draws[0][s][0], &b = draws[1][s][0];
        EXPECT_EQ(a.textures[0], b.textures[0]) << s;
        EXPECT_EQ(a.texture2D1, b.texture2D1) << s;
        EXPECT_EQ(a.blend, b.blend) << s;
        EXPECT_EQ(a.count, b.count) << s;
        for (int v = 0; v < 2; v++) {
            EXPECT_EQ(0, memcmp(a.colors[v], b.colors[v], 3)) << s;
            EXPECT_EQ(a.st[0][v][0], b.st[0][v][0]) << s;
            EXPECT_EQ(a.st[0][v][1], b.st[0][v][1]) << s;
        }
    }
    EXPECT_EQ(1, draws[1][0][0].texture2D1);
    EXPECT_EQ(draws[0][0][0].textures[1], draws[1][0][0].textures[1]);
    EXPECT_EQ(0, sys_gl.texture2D1);
}
