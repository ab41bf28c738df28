// Scenes on the real platform, read back from the system's OpenGL: polygons and a sprite whose
// pixels follow from projecting their corners by hand (a 90 by 73.74 degree view of 640 x 480,
// so that a unit of height or width at distance d covers 320 / d pixels), an additive polygon
// drawn over an opaque one whatever order they were added in, fog over polygons by their
// distance, a dynamic light on a flat polygon, a beam, a deform at a set time, a mirror showing
// what lies behind the viewer, light bloom, and the same picture with the render thread, each
// way of sending triangles, multitexture and compiled vertex arrays on and off.
#include "renderer_fixture.h"

class RendererSceneTest : public RendererPixelTest {
protected:
    void SetUp() override {
        RendererPixelTest::SetUp();
        const char *script = "scene/opaque { nomipmaps\n{ map gfx/white.tga\nrgbGen exactVertex\n} }\n"
                             "scene/add { nomipmaps\nsort additive\n{ map gfx/white.tga\nblendFunc add\nrgbGen exactVertex\n} }\n";
        RT_Files()["scripts/scene.shader"].assign(script, script + strlen(script));
        const char *more = "scene/filter { nomipmaps\n{ map gfx/check.tga\nrgbGen identity\n}\n"
                           "{ map gfx/grey.tga\nblendFunc filter\nrgbGen identity\n} }\n"
                           "scene/lit { nomipmaps\n{ map gfx/check.tga\nrgbGen lightingDiffuse\n} }\n"
                           "scene/move { nomipmaps\ndeformVertexes move 0 0 10 sin 0 1 0 1\n"
                           "{ map gfx/white.tga\nrgbGen exactVertex\n} }\n"
                           "scene/mirror { nomipmaps\nportal\n{ map gfx/white.tga\nblendFunc GL_ZERO GL_ONE\n} }\n"
                           "scene/twosided { nomipmaps\ncull none\n{ map gfx/white.tga\nrgbGen exactVertex\n} }\n";
        RT_Files()["scripts/more.shader"].assign(more, more + strlen(more));
        std::vector<byte> check(8 * 8 * 4);
        for (int i = 0; i < 64; i++) {
            byte v = ((i & 1) ^ ((i >> 3) & 1)) ? 255 : 60;
            check[i * 4] = v;
            check[i * 4 + 1] = 255 - v / 2;
            check[i * 4 + 2] = v / 3;
            check[i * 4 + 3] = 255;
        }
        RT_Files()["gfx/check.tga"] = R2D_Tga(8, 8, check);
        RT_Files()["gfx/grey.tga"] = R2D_Tga(8, 8, R2D_Uniform(8, 8, 160, 128, 200));
        tr.world = NULL;
    }

    void TearDown() override {
        tr.world = NULL;
        RendererPixelTest::TearDown();
    }

    static void SetLatched(const char *name, const char *value) {
        Cvar_Set(name, value);
        if (Cvar_FindVar(name)) Cvar_Get(name, "", 0);
    }

    // a square facing the viewer at distance x around (y, z), half size s, of one colour
    static std::vector<polyVertex_t> Quad(float x, float y, float z, float s, byte r, byte g, byte b) {
        std::vector<polyVertex_t> v(4);
        float c[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
        float st[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int i = 0; i < 4; i++) v[i] = {{x, y + c[i][0], z + c[i][1]}, {st[i][0], st[i][1]}, {r, g, b, 255}};
        return v;
    }

    static sceneDef_t View(void) {
        sceneDef_t fd = R2D_WindowScene();
        fd.sceneFlags = RDF_NOWORLDMODEL;
        return fd;
    }

    void Black(void) {
        re->BeginFrame(STEREO_CENTER);
        Color(0, 0, 0);
        Fill(0, 0, R2D_WIDTH, R2D_HEIGHT, re->RegisterShaderNoMip("gfx/white"));
        re->ClearScene();
    }

    // black, then the scene: a red square 40 units across in the middle, a green additive one
    // overlapping its right half, and a blue sprite to the right
    std::vector<byte> DrawScene(void) {
        refHandle_t opaque = re->RegisterShaderNoMip("scene/opaque");
        refHandle_t add = re->RegisterShaderNoMip("scene/add");
        EXPECT_NE(0, opaque);
        Black();
        std::vector<polyVertex_t> green = Quad(100, -20, 0, 20, 0, 200, 0), red = Quad(100, 0, 0, 20, 200, 0, 0);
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
        sceneDef_t fd = View();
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

// A fog volume as a world's loader would give it: everything within 10000 units, blue, opaque at
// 200 units, seen from inside (no visible side).
static void FogEverything(worldFog_t fogs[2], renderWorld_t *world) {
    memset(fogs, 0, 2 * sizeof(worldFog_t));
    VectorSet(fogs[1].bounds[0], -10000, -10000, -10000);
    VectorSet(fogs[1].bounds[1], 10000, 10000, 10000);
    fogs[1].parms.depthForOpaque = 200;
    fogs[1].depthScale = 1.0f / (8 * 200);
    memcpy(fogs[1].colorBytes, "\x00\x00\xff\xff", 4);
    world->numfogs = 2;
    world->fogs = fogs;
}

#define EXPECT_RGB_NEAR(shot, x, y, r, g, b, tol)                                                                \
    do {                                                                                                         \
        const byte *p_ = Pixel(shot, x, y);                                                                      \
        EXPECT_NEAR((double)(r), p_[0], tol) << "at " << (x) << "," << (y);                                       \
        EXPECT_NEAR((double)(g), p_[1], tol) << "at " << (x) << "," << (y);                                       \
        EXPECT_NEAR((double)(b), p_[2], tol) << "at " << (x) << "," << (y);                                       \
    } while (0)

TEST_F(RendererSceneTest, FogCoversPolygonsByTheirDistance) {
    Start(false);
    worldFog_t fogs[2];
    renderWorld_t world;
    FogEverything(fogs, &world);
    tr.world = &world;
    refHandle_t opaque = re->RegisterShaderNoMip("scene/opaque");
    Black();
    // a red square at 100 (half the opaque depth) on the left, one at 400 on the right: the
    // nearer shows sqrt(1/2) of the fog's blue, the farther only blue
    std::vector<polyVertex_t> nearer = Quad(100, 40, 0, 20, 200, 0, 0), farther = Quad(400, -160, 0, 80, 200, 0, 0);
    re->AddPolyToScene(opaque, 4, nearer.data(), 1);
    re->AddPolyToScene(opaque, 4, farther.data(), 1);
    sceneDef_t fd = View();
    re->RenderScene(&fd);
    std::vector<byte> shot = ReadBack();
    re->EndFrame(NULL, NULL);
    double a = sqrt(0.5);
    EXPECT_RGB_NEAR(shot, 192, 240, 200 * (1 - a), 0, 255 * a, 4);
    EXPECT_RGB(shot, 448, 240, 0, 0, 255);
    EXPECT_RGB(shot, 320, 100, 0, 0, 0);  // the fog covers surfaces, not the empty view
}

TEST_F(RendererSceneTest, ADynamicLightBrightensAFlatPolygonBelowIt) {
    Start(false);
    refHandle_t opaque = re->RegisterShaderNoMip("scene/opaque");
    Black();
    // looking down on a grey floor 100 units below; the light 10 units above the floor under
    // the view's centre, reaching 100 units; screen right is -y, screen up is +x
    vec3_t light = {0, 0, -90};
    re->AddLightToScene(light, 100, 1, 0.5f, 0);
    sceneDef_t fd = View();
    VectorSet(fd.viewAxis[0], 0, 0, -1);
    VectorSet(fd.viewAxis[1], 0, 1, 0);
    VectorSet(fd.viewAxis[2], 1, 0, 0);
    re->RenderScene(&fd);
    R_SyncRenderThread();
    // the floor as a world surface touched by the light would reach the batch
    ASSERT_EQ(1, backEnd.refdef.numDlights);
    backEnd.orient = backEnd.viewParms.worldView;
    R_TransformDlights(backEnd.refdef.numDlights, backEnd.refdef.dlights, &backEnd.orient);
    RB_BeginSurface(R_GetShaderByHandle(opaque), 0);
    float corners[4][2] = {{-200, -200}, {-200, 200}, {200, 200}, {200, -200}};  // clockwise on screen
    static const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 4; i++) {
        VectorSet(tess.xyz[i], corners[i][0], corners[i][1], -100);
        VectorSet(tess.normal[i], 0, 0, 1);
        memcpy(tess.vertexColors[i], "\x64\x64\x64\xff", 4);
    }
    memcpy(tess.indexes, idx, sizeof(idx));
    tess.numVertexes = 4;
    tess.numIndexes = 6;
    tess.dlightBits = 1;
    RB_EndSurface();
    std::vector<byte> shot = ReadBack();
    re->EndFrame(NULL, NULL);
    // under the light (and within 3 texels of the light image's centre) the floor is lit by
    // the light's colour in full: 100 + 100 * colour
    EXPECT_RGB_NEAR(shot, 320, 240, 200, 150, 100, 2);
    EXPECT_RGB_NEAR(shot, 340, 250, 200, 150, 100, 2);
    // beyond its reach the floor keeps its colour
    EXPECT_RGB(shot, 320, 20, 100, 100, 100);
    EXPECT_RGB(shot, 20, 240, 100, 100, 100);
}

TEST_F(RendererSceneTest, ABeamAndAMovedPolygon) {
    Start(false);
    refHandle_t move = re->RegisterShaderNoMip("scene/move");
    Black();
    // a red beam 4 units around the line y 60 .. -60 at distance 100, z -40
    refEntity_t beam = {};
    beam.reType = RT_BEAM;
    VectorSet(beam.origin, 100, 60, -40);
    VectorSet(beam.endPoint, 100, -60, -40);
    re->AddRefEntityToScene(&beam);
    std::vector<polyVertex_t> square = Quad(100, 0, 0, 20, 0, 200, 0);
    re->AddPolyToScene(move, 4, square.data(), 1);
    sceneDef_t fd = View();
    fd.time = 250;  // a quarter of the move's period: 10 units up
    re->RenderScene(&fd);
    std::vector<byte> shot = ReadBack();
    re->EndFrame(NULL, NULL);
    // the beam: rows 240 + 128 -/+ 11 (3.46 units at least), all along x 128 .. 512
    EXPECT_RGB(shot, 320, 368, 255, 0, 0);
    EXPECT_RGB(shot, 150, 360, 255, 0, 0);
    EXPECT_RGB(shot, 320, 390, 0, 0, 0);
    EXPECT_RGB(shot, 100, 368, 0, 0, 0);
    // the square at z -20 .. 20 moved up to z -10 .. 30: rows 144 .. 272
    EXPECT_RGB(shot, 320, 150, 0, 200, 0);
    EXPECT_RGB(shot, 320, 268, 0, 200, 0);
    EXPECT_RGB(shot, 320, 290, 0, 0, 0);
}

// The whole picture of polygons of one, two and multitextured stages, a lit sprite and a fogged
// square under one set of switches.
static const char *s_switches[] = {"r_smp", "r_primitives", "r_ext_multitexture", "r_ext_compiled_vertex_array",
                                   "r_ignoreFastPath"};

TEST_F(RendererSceneTest, EveryWayOfDrawingGivesThePicture) {
    struct {
        const char *values[5];
    } cases[] = {
        {{"0", "0", "1", "1", "0"}}, {{"1", "0", "1", "1", "0"}}, {{"0", "1", "1", "1", "0"}},
        {{"0", "2", "1", "1", "0"}}, {{"0", "3", "1", "1", "0"}}, {{"0", "0", "0", "1", "0"}},
        {{"0", "0", "1", "0", "0"}}, {{"0", "0", "1", "1", "1"}}, {{"0", "3", "1", "0", "0"}},
    };
    std::vector<byte> first;
    for (auto &c : cases) {
        std::string name;
        for (int i = 0; i < 5; i++) {
            SetLatched(s_switches[i], c.values[i]);
            name += std::string(s_switches[i]) + " " + c.values[i] + " ";
        }
        Start(c.values[0][0] == '1');
        worldFog_t fogs[2];
        renderWorld_t world;
        FogEverything(fogs, &world);
        VectorSet(fogs[1].bounds[0], 50, 50, -10000);  // only over the left-hand square
        tr.world = &world;
        std::vector<byte> shot;
        for (int frame = 0; frame < 2; frame++) {
            Black();
            std::vector<polyVertex_t> a = Quad(100, 0, 0, 20, 200, 0, 0), b = Quad(100, 60, 0, 20, 200, 100, 0),
                                      d = Quad(100, -60, 30, 20, 0, 0, 0), e = Quad(100, -60, -30, 20, 90, 90, 90);
            re->AddPolyToScene(re->RegisterShaderNoMip("scene/filter"), 4, a.data(), 1);
            re->AddPolyToScene(re->RegisterShaderNoMip("scene/opaque"), 4, b.data(), 1);
            re->AddPolyToScene(re->RegisterShaderNoMip("scene/add"), 4, e.data(), 1);
            refEntity_t sprite = {};
            sprite.reType = RT_SPRITE;
            VectorSet(sprite.origin, 100, -60, 30);
            sprite.radius = 15;
            sprite.shaderOverride = re->RegisterShaderNoMip("scene/lit");
            re->AddRefEntityToScene(&sprite);
            sceneDef_t fd = View();
            re->RenderScene(&fd);
            shot = ReadBack();
            re->EndFrame(NULL, NULL);
        }
        re->Shutdown(1);
        tr.world = NULL;
        Hunk_ClearToMark();
        if (first.empty()) {
            first = shot;
            // the filtered square shows the checker times grey, the fogged one some blue
            EXPECT_GT(Pixel(shot, 320, 240)[1], 40) << name;
            EXPECT_GT(Pixel(shot, 128, 240)[2], 40) << name;
            continue;
        }
        // two passes of a filter and one of two units round differently by a step; what the
        // window shows is the colour (the unlit sprite's alpha is whatever its path leaves)
        ASSERT_EQ(first.size(), shot.size());
        int worst = 0, differing = 0;
        for (size_t i = 0; i < shot.size(); i++) {
            if (i % 4 == 3) continue;
            int d = abs((int)shot[i] - (int)first[i]);
            if (d > worst) worst = d;
            if (d) differing++;
        }
        EXPECT_LE(worst, 2) << name << differing << " bytes differ";
    }
    const char *defaults[5] = {"0", "0", "1", "1", "1"};
    for (int i = 0; i < 5; i++) SetLatched(s_switches[i], defaults[i]);
}

TEST_F(RendererSceneTest, AMirrorShowsAPolygonBehindTheViewer) {
    Start(false);
    Black();
    // the mirror: the plane x 100 facing the viewer, 80 units across, with its portal entity
    std::vector<polyVertex_t> mirror = Quad(100, 0, 0, 40, 255, 255, 255);
    re->AddPolyToScene(re->RegisterShaderNoMip("scene/mirror"), 4, mirror.data(), 1);
    refEntity_t portal = {};
    portal.reType = RT_PORTALSURFACE;
    VectorSet(portal.origin, 100, 0, 0);
    VectorCopy(portal.origin, portal.endPoint);
    re->AddRefEntityToScene(&portal);
    // behind the viewer, to its left: 300 units away in the mirror, so 60 units across cover
    // 64 pixels, left of the centre as in any mirror
    std::vector<polyVertex_t> behind = Quad(-100, 20, 0, 30, 200, 200, 0);
    re->AddPolyToScene(re->RegisterShaderNoMip("scene/twosided"), 4, behind.data(), 1);
    sceneDef_t fd = View();
    re->RenderScene(&fd);
    std::vector<byte> shot = ReadBack();
    re->EndFrame(NULL, NULL);
    // y 50 .. -10 at 300 units: x 266.7 .. 330.7; z -30 .. 30: rows 208 .. 272
    EXPECT_RGB(shot, 280, 240, 200, 200, 0);
    EXPECT_RGB(shot, 325, 215, 200, 200, 0);
    EXPECT_RGB(shot, 345, 240, 0, 0, 0);
    EXPECT_RGB(shot, 250, 240, 0, 0, 0);
    EXPECT_RGB(shot, 300, 285, 0, 0, 0);
}

TEST_F(RendererSceneTest, BloomSpreadsABrightPolygonButNotThePicturesAfterIt) {
    // without bloom, with it, and with it and the render thread (the images are made on the
    // main thread either way)
    struct {
        bool bloom, smp;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    std::vector<byte> shots[3];
    for (int c = 0; c < 3; c++) {
        SetLatched("r_bloom", cases[c].bloom ? "1" : "0");
        Start(cases[c].smp);
        for (int frame = 0; frame < 2; frame++) {
            Black();
            std::vector<polyVertex_t> square = Quad(100, 0, 0, 20, 255, 255, 255);
            re->AddPolyToScene(re->RegisterShaderNoMip("scene/opaque"), 4, square.data(), 1);
            sceneDef_t fd = View();
            re->RenderScene(&fd);
            Color(1, 1, 1);
            Fill(20, 20, 40, 40, re->RegisterShaderNoMip("gfx/white"));
            shots[c] = ReadBack();
            re->EndFrame(NULL, NULL);
        }
        EXPECT_EQ(cases[c].bloom, bloom.started != 0);
        re->Shutdown(1);
        Hunk_ClearToMark();
    }
    SetLatched("r_bloom", "0");
    // the square covers x 256 .. 384: a few pixels beside it only the blur reaches
    EXPECT_RGB(shots[0], 250, 240, 0, 0, 0);
    EXPECT_GT(Pixel(shots[1], 250, 240)[0], 0);
    EXPECT_GE(Pixel(shots[1], 300, 240)[0], Pixel(shots[0], 300, 240)[0]);
    // the picture drawn after the view is not bloomed, and nothing far from the square is
    EXPECT_RGB(shots[1], 70, 40, 0, 0, 0);
    EXPECT_RGB(shots[1], 40, 40, 255, 255, 255);
    EXPECT_RGB(shots[1], 320, 400, 0, 0, 0);
    EXPECT_TRUE(shots[1] == shots[2]);
}
