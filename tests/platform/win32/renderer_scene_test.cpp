// Scenes on the real platform, read back from the system's OpenGL: polygons and a sprite whose
// pixels follow from projecting their corners by hand (a 90 by 73.74 degree view of 640 x 480,
// so that a unit of height or width at distance d covers 320 / d pixels), an additive polygon
// drawn over an opaque one whatever order they were added in, and the same picture with the
// render thread.
#include "renderer_fixture.h"

class RendererSceneTest : public RendererPixelTest {
protected:
    void SetUp() override {
        RendererPixelTest::SetUp();
        const char *script = "scene/opaque { nomipmaps\n{ map gfx/white.tga\nrgbGen exactVertex\n} }\n"
                             "scene/add { nomipmaps\nsort additive\n{ map gfx/white.tga\nblendFunc add\nrgbGen exactVertex\n} }\n";
        RT_Files()["scripts/scene.shader"].assign(script, script + strlen(script));
    }

    // corners at distance 100 around (y, z), half size s, of one colour
    static std::vector<polyVertex_t> Square(float y, float z, float s, byte r, byte g, byte b) {
        std::vector<polyVertex_t> v(4);
        float c[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
        for (int i = 0; i < 4; i++) v[i] = {{100, y + c[i][0], z + c[i][1]}, {0.5f, 0.5f}, {r, g, b, 255}};
        return v;
    }

    // black, then the scene: a red square 40 units across in the middle, a green additive one
    // overlapping its right half, and a blue sprite to the right
    std::vector<byte> DrawScene(void) {
        refHandle_t white = re->RegisterShaderNoMip("gfx/white");
        refHandle_t opaque = re->RegisterShaderNoMip("scene/opaque");
        refHandle_t add = re->RegisterShaderNoMip("scene/add");
        EXPECT_NE(0, opaque);
        re->BeginFrame(STEREO_CENTER);
        Color(0, 0, 0);
        Fill(0, 0, R2D_WIDTH, R2D_HEIGHT, white);
        re->ClearScene();
        std::vector<polyVertex_t> green = Square(-20, 0, 20, 0, 200, 0), red = Square(0, 0, 20, 200, 0, 0);
        re->AddPolyToScene(add, 4, green.data(), 1);
        re->AddPolyToScene(opaque, 4, red.data(), 1);
        refEntity_t sprite = {};
        sprite.reType = RT_SPRITE;
        VectorSet(sprite.origin, 100, -50, 0);
        sprite.radius = 10;
        sprite.shaderOverride = opaque;
        byte blue[4] = {0, 0, 220, 255};
        memcpy(sprite.shaderColor, blue, 4);
        re->AddRefEntityToScene(&sprite);
        sceneDef_t fd = {};
        fd.width = R2D_WIDTH;
        fd.height = R2D_HEIGHT;
        fd.fieldOfViewX = 90;
        fd.fieldOfViewY = 73.7397953f;
        AxisClear(fd.viewAxis);
        fd.sceneFlags = RDF_NOWORLDMODEL;
        re->RenderScene(&fd);
        std::vector<byte> shot = ReadBack();
        re->EndFrame(NULL, NULL);
        return shot;
    }
};

TEST_F(RendererSceneTest, PolygonsAndASpriteCoverTheirProjectedPixels) {
    Start(false);
    std::vector<byte> shot = DrawScene();
    // red: y from 20 to -20 is x 256 to 384, z from 20 to -20 is y 176 to 304
    EXPECT_RGB(shot, 300, 240, 200, 0, 0);
    EXPECT_RGB(shot, 260, 180, 200, 0, 0);
    EXPECT_RGB(shot, 250, 240, 0, 0, 0);
    EXPECT_RGB(shot, 300, 310, 0, 0, 0);
    // green added over the red where they overlap (x 320 to 384), alone to 448
    EXPECT_RGB(shot, 350, 240, 200, 200, 0);
    EXPECT_RGB(shot, 420, 240, 0, 200, 0);
    EXPECT_RGB(shot, 455, 300, 0, 0, 0);
    // the sprite: 20 units across at y -50, x 448 to 512 (drawn after the green: its left edge is
    // the green's right)
    EXPECT_RGB(shot, 480, 240, 0, 0, 220);
    EXPECT_RGB(shot, 480, 215, 0, 0, 220);
    EXPECT_RGB(shot, 520, 240, 0, 0, 0);
    EXPECT_RGB(shot, 480, 280, 0, 0, 0);
}

TEST_F(RendererSceneTest, TheRenderThreadDrawsTheSamePicture) {
    std::vector<byte> shots[2];
    for (int smp = 0; smp < 2; smp++) {
        Start(smp != 0);
        for (int frame = 0; frame < 3; frame++) shots[smp] = DrawScene();  // frames alternate between the lists
        re->Shutdown(1);
        Hunk_ClearToMark();
    }
    ASSERT_EQ(shots[0].size(), shots[1].size());
    EXPECT_TRUE(shots[0] == shots[1]);
    EXPECT_RGB(shots[1], 350, 240, 200, 200, 0);
}
