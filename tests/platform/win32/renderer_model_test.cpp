// Models on the real platform, read back from the system's OpenGL. The view is 90 by 73.74
// degrees of 640 x 480 looking down +x from the origin, so a point (x, y, z) lands on pixel
// (320 - 320 y / x, 240 - 320 z / x): a cube with its skin at two frames and between them, a
// model held at another's tag, the level of detail switching with distance, a stencil shadow
// on a floor polygon under a model lit from above, and a flare fading in and out.
#include "renderer_fixture.h"
#include "tests/renderer/model_files.h"

namespace {

class RendererModelTest : public RendererPixelTest {
protected:
    void SetUp() override {
        RendererPixelTest::SetUp();
        for (auto c : {std::make_pair("red", 0), std::make_pair("green", 1), std::make_pair("blue", 2)}) {
            byte rgb[3] = {0, 0, 0};
            rgb[c.second] = 200;
            RT_Files()[std::string("models/") + c.first + ".tga"] = R2D_Tga(8, 8, R2D_Uniform(8, 8, rgb[0], rgb[1], rgb[2]));
        }
        const char *script = "models/red { nomipmaps\n{ map models/red.tga\nrgbGen identity\n} }\n"
                             "models/green { nomipmaps\n{ map models/green.tga\nrgbGen identity\n} }\n"
                             "models/blue { nomipmaps\n{ map models/blue.tga\nrgbGen identity\n} }\n"
                             "floor { nomipmaps\n{ map gfx/white.tga\nrgbGen exactVertex\n} }\n"
                             "occluder { nomipmaps\n{ map gfx/white.tga\nrgbGen exactVertex\n} }\n"
                             "flareShader { nomipmaps\n{ map gfx/white.tga\nblendFunc add\nrgbGen exactVertex\n} }\n";
        RT_Files()["scripts/models.shader"].assign(script, script + strlen(script));
        const char *skin = "cube,models/blue\n";
        RT_Files()["models/cube.skin"].assign(skin, skin + strlen(skin));
        // frame 1 is 8 units higher; the tag rides on the top
        RT_Files()["models/cube.md3"] = MF_WriteMesh(MF_Cube(10, 2, 8, {"models/red"}));
        RT_Files()["models/small.md3"] = MF_WriteMesh(MF_Cube(4, 1, 0, {"models/green"}));
        // three levels, one colour each
        mfMesh_t m = MF_Cube(10, 1, 0, {"models/red"});
        RT_Files()["models/lod.md3"] = MF_WriteMesh(m);
        m.surfaces[0].shaders = {"models/green"};
        RT_Files()["models/lod_1.md3"] = MF_WriteMesh(m);
        m.surfaces[0].shaders = {"models/blue"};
        RT_Files()["models/lod_2.md3"] = MF_WriteMesh(m);
    }

    static refEntity_t Entity(refHandle_t model, float x, float y, float z) {
        refEntity_t e = {};
        e.reType = RT_MODEL;
        e.modelHandle = model;
        VectorSet(e.origin, x, y, z);
        AxisClear(e.axis);
        return e;
    }

    static sceneDef_t Scene(int time) {
        sceneDef_t fd = R2D_WindowScene();
        fd.sceneFlags = RDF_NOWORLDMODEL;
        fd.time = time;
        return fd;
    }

    // black, then the scene: the entities, the polygons and the lights
    void Draw(const std::vector<refEntity_t> &ents, const std::vector<std::pair<refHandle_t, std::vector<polyVertex_t>>> &polys = {},
              int time = 0, bool light = false) {
        refHandle_t white = re->RegisterShaderNoMip("gfx/white");
        re->BeginFrame(STEREO_CENTER);
        Color(0, 0, 0);
        Fill(0, 0, R2D_WIDTH, R2D_HEIGHT, white);
        re->ClearScene();
        for (const refEntity_t &e : ents) re->AddRefEntityToScene(&e);
        for (const auto &p : polys) re->AddPolyToScene(p.first, (int)p.second.size(), p.second.data(), 1);
        vec3_t above = {100, 0, 300};
        if (light) re->AddLightToScene(above, 100, 1, 1, 1);
        sceneDef_t fd = Scene(time);
        re->RenderScene(&fd);
    }

    static int ScreenX(float x, float y) { return (int)lrintf(320 - 320 * y / x); }
    static int ScreenY(float x, float z) { return (int)lrintf(240 - 320 * z / x); }
};

}  // namespace

TEST_F(RendererModelTest, ACubeWithItsSkinAtTwoFramesAndBetween) {
    Start(false);
    refHandle_t cube = re->RegisterModel("models/cube.md3"), skin = re->RegisterSkin("models/cube.skin");
    ASSERT_GT(cube, 0);
    refEntity_t e = Entity(cube, 100, 0, 0);
    e.skinHandle = skin;
    // the front face at x 90: y and z from -10 to 10, plus the frame's lift
    for (float lift : {0.0f, 8.0f, 4.0f}) {
        SCOPED_TRACE(lift);
        e.frame = lift == 0 ? 0 : 1;
        e.previousFrame = lift == 4 ? 0 : e.frame;
        e.frameBlend = 0.5f;
        Draw({e});
        std::vector<byte> shot = ReadBack();
        re->EndFrame(NULL, NULL);
        int left = ScreenX(90, 10), right = ScreenX(90, -10), top = ScreenY(90, 10 + lift), bottom = ScreenY(90, -10 + lift);
        EXPECT_RGB(shot, left + 3, top + 3, 0, 0, 200);
        EXPECT_RGB(shot, right - 3, bottom - 3, 0, 0, 200);
        EXPECT_RGB(shot, 320, (top + bottom) / 2, 0, 0, 200);
        EXPECT_RGB(shot, left - 3, (top + bottom) / 2, 0, 0, 0);
        EXPECT_RGB(shot, right + 3, (top + bottom) / 2, 0, 0, 0);
        EXPECT_RGB(shot, 320, top - 3, 0, 0, 0);
        EXPECT_RGB(shot, 320, bottom + 3, 0, 0, 0);
    }
    // without the skin: the surface's own shader
    e.skinHandle = 0;
    e.frame = e.previousFrame = 0;
    Draw({e});
    std::vector<byte> shot = ReadBack();
    re->EndFrame(NULL, NULL);
    EXPECT_RGB(shot, 320, 240, 200, 0, 0);
}

TEST_F(RendererModelTest, AModelHeldAtAnotherModelsTag) {
    Start(false);
    refHandle_t cube = re->RegisterModel("models/cube.md3"), small = re->RegisterModel("models/small.md3");
    refEntity_t parent = Entity(cube, 100, 0, 0);
    // the parent turned 90 degrees about z: its tag's forward is the world's left
    VectorSet(parent.axis[0], 0, 1, 0);
    VectorSet(parent.axis[1], -1, 0, 0);
    orientation_t tag;
    ASSERT_EQ(1, re->LerpTag(&tag, cube, 0, 0, 0, "tag_top"));
    refEntity_t child = Entity(small, 0, 0, 0);
    VectorCopy(parent.origin, child.origin);
    for (int i = 0; i < 3; i++) {
        VectorMA(child.origin, tag.origin[i], parent.axis[i], child.origin);
        for (int j = 0; j < 3; j++) {
            child.axis[i][j] = 0;
            for (int k = 0; k < 3; k++) child.axis[i][j] += tag.axis[i][k] * parent.axis[k][j];
        }
    }
    // standing on the tag: its centre 4 above it
    VectorMA(child.origin, 4, child.axis[2], child.origin);
    EXPECT_FLOAT_EQ(14, child.origin[2]);
    Draw({parent, child});
    std::vector<byte> shot = ReadBack();
    re->EndFrame(NULL, NULL);
    // the small cube's front face at x 96, z from 10 to 18, above the big one's at x 90
    EXPECT_RGB(shot, 320, ScreenY(96, 16), 0, 200, 0);
    EXPECT_RGB(shot, ScreenX(96, 3), ScreenY(96, 17), 0, 200, 0);
    EXPECT_RGB(shot, ScreenX(96, 6), ScreenY(96, 16), 0, 0, 0);
    EXPECT_RGB(shot, 320, ScreenY(96, 20), 0, 0, 0);
    EXPECT_RGB(shot, 320, 240, 200, 0, 0);
}

TEST_F(RendererModelTest, TheLevelOfDetailSwitchesWithDistance) {
    Start(false);
    refHandle_t lod = re->RegisterModel("models/lod.md3");
    ASSERT_GT(lod, 0);
    // projected radius 17.32 * 4 / 3 / distance: under 0.1 the middle level, under 0.033 the last
    struct {
        float distance;
        byte r, g, b;
    } cases[] = {{100, 200, 0, 0}, {180, 0, 200, 0}, {600, 0, 0, 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.distance);
        Draw({Entity(lod, c.distance, 0, 0)});
        std::vector<byte> shot = ReadBack();
        re->EndFrame(NULL, NULL);
        EXPECT_RGB(shot, 320, 240, c.r, c.g, c.b);
    }
}

TEST_F(RendererModelTest, AStencilShadowDarkensTheFloorUnderAModelLitFromAbove) {
    Cvar_Set("cg_shadows", "2");
    Start(false);
    ASSERT_GE(glConfig.stencilBits, 4);
    refHandle_t cube = re->RegisterModel("models/cube.md3"), floor = re->RegisterShaderNoMip("floor");
    std::vector<polyVertex_t> ground(4);
    float corners[4][2] = {{400, 200}, {400, -200}, {20, -200}, {20, 200}};  // clockwise seen from above
    for (int i = 0; i < 4; i++) ground[i] = {{corners[i][0], corners[i][1], -20}, {0.5f, 0.5f}, {250, 250, 250, 255}};
    Draw({Entity(cube, 100, 0, 0)}, {{floor, ground}}, 0, true);
    std::vector<byte> shot = ReadBack();
    re->EndFrame(NULL, NULL);
    Cvar_Set("cg_shadows", "1");
    // the floor straight under the cube (x 90 to 110) is below it on the screen, 0.6 as bright
    int under = (ScreenY(100, -20) + ScreenY(108, -20)) / 2;
    for (int x : {320, ScreenX(100, 5)})
        for (int c = 0; c < 3; c++) EXPECT_NEAR(150, Pixel(shot, x, under)[c], 2) << x;
    // beside the shadow and in front of it: the floor as it is
    EXPECT_RGB(shot, ScreenX(100, 30), under, 250, 250, 250);
    EXPECT_RGB(shot, 320, ScreenY(60, -20), 250, 250, 250);
}

TEST_F(RendererModelTest, AFlareFadesInAndOutOverFrames) {
    Cvar_Set("r_flares", "1");
    // stencil shadows darken the view before its flares are tested, where a volume fell
    Cvar_Set("cg_shadows", "2");
    Start(false);
    refHandle_t occluder = re->RegisterShaderNoMip("occluder");
    std::vector<polyVertex_t> wall(4);
    float corners[4][2] = {{-30, -30}, {30, -30}, {30, 30}, {-30, 30}};
    for (int i = 0; i < 4; i++) wall[i] = {{50, corners[i][0], corners[i][1]}, {0.5f, 0.5f}, {0, 0, 0, 255}};
    flareSurface_t flare = {SF_FLARE, {100, 0, 0}, {-1, 0, 0}, {1, 1, 1}};
    // half size 640 * (40 / 640 + 8 / 100) = 89.6 pixels, intensity 150 s^2 / (100 + s sqrt(150))^2
    float size = 640 * (40.0f / 640 + 8.0f / 100);
    float intensity = 150 * size * size / ((100 + size * sqrtf(150)) * (100 + size * sqrtf(150)));
    struct {
        int time;
        bool hidden;
        float brightness;  // by the fade of 7 a second from when it changed
    } frames[] = {
        {1000, false, 0.007f}, {1050, false, 0.357f}, {1100, false, 0.707f}, {1300, false, 1},
        {1400, true, 0.993f},  {1450, true, 0.643f},  {1500, true, 0.293f},  {1600, true, 0},
    };
    for (const auto &f : frames) {
        SCOPED_TRACE(f.time);
        std::vector<std::pair<refHandle_t, std::vector<polyVertex_t>>> polys;
        if (f.hidden) polys.push_back({occluder, wall});
        // the view drawn without its own flare pass; then the map's flare surface recorded as the
        // world's surfaces would record it, and the view's flare pass
        Cvar_Set("r_flares", "0");
        Draw({}, polys, f.time);
        R_SyncRenderThread();
        Cvar_Set("r_flares", "1");
        backEnd.orient = backEnd.viewParms.worldView;
        RB_RecordFlare(&flare, 0, flare.origin, flare.color, flare.normal);
        RB_RenderFlares();
        std::vector<byte> shot = ReadBack();
        re->EndFrame(NULL, NULL);
        int expected = (int)(255 * f.brightness * intensity);
        const byte *p = Pixel(shot, 320, 240);
        EXPECT_NEAR(expected, p[0], 3);
        EXPECT_EQ(p[0], p[2]);
        // its quad's edge
        EXPECT_NEAR(expected, Pixel(shot, 320 + (int)size - 3, 240)[1], 3);
        EXPECT_EQ(0, Pixel(shot, 320 + (int)size + 3, 240)[1]);
    }
    // seen from behind it adds nothing
    Cvar_Set("r_flares", "0");
    Draw({}, {}, 1700);
    R_SyncRenderThread();
    Cvar_Set("r_flares", "1");
    backEnd.orient = backEnd.viewParms.worldView;
    int adds = backEnd.pc.c_flareRenders;
    vec3_t away = {1, 0, 0};
    RB_RecordFlare(&flare, 0, flare.origin, flare.color, away);
    RB_RenderFlares();
    EXPECT_EQ(adds, backEnd.pc.c_flareRenders);
    re->EndFrame(NULL, NULL);
    Cvar_Set("r_flares", "0");
    Cvar_Set("cg_shadows", "1");
}
