// Model entities through scenes, as the tessellator's last batch and the recording GL show them:
// frames and their interpolation, frame numbers out of range, the shader of each surface, the
// level of detail by distance, culling, third-person entities and their planar shadows, and
// skeletal models placed by their bones.
#include "model_files.h"
#include "shader_scripts.h"
#include "tr_fixture.h"

namespace {

class MeshTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        SH_AddPictures();
        SH_Script("model.shader", "models/red { nomipmaps\n{ map img/red.tga\n} }\n"
                                  "models/green { nomipmaps\n{ map img/green.tga\n} }\n"
                                  "models/blue { nomipmaps\n{ map img/blue.tga\n} }\n"
                                  "skel { nomipmaps\n{ map img/white.tga\n} }\n"
                                  "projectionShadow { deformVertexes projectionShadow\n"
                                  "{ map img/white.tga\nblendFunc GL_DST_COLOR GL_ZERO\n} }\n");
        RT_Files()["models/cube.md3"] = MF_WriteMesh(MF_Cube(10, 10, 8, {"models/red", "models/green", "models/blue"}));
        RT_Files()["models/arm.md3"] = MF_WriteSkeletal(MF_TwoBones());
        Start();
        re->BeginFrame(STEREO_CENTER);
        re->EndFrame(NULL, NULL);
        cube = re->RegisterModel("models/cube.md3");
        Printed();
    }

    refHandle_t cube;

    static refEntity_t Entity(refHandle_t model, float x) {
        refEntity_t e = {};
        e.reType = RT_MODEL;
        e.modelHandle = model;
        VectorSet(e.origin, x, 0, 0);
        AxisClear(e.axis);
        return e;
    }

    // a 90 degree view down +x of 64 x 64 pixels, without a world
    std::vector<sysGlDraw_t> Render(const std::vector<refEntity_t> &ents) {
        re->BeginFrame(STEREO_CENTER);
        re->ClearScene();
        for (const refEntity_t &e : ents) re->AddRefEntityToScene(&e);
        sceneDef_t fd = {};
        fd.width = fd.height = 64;
        fd.fieldOfViewX = fd.fieldOfViewY = 90;
        AxisClear(fd.viewAxis);
        fd.sceneFlags = RDF_NOWORLDMODEL;
        sys_gl.numDraws = 0;
        re->RenderScene(&fd);
        re->EndFrame(NULL, NULL);
        return std::vector<sysGlDraw_t>(sys_gl.draws, sys_gl.draws + sys_gl.numDraws);
    }

    static int Texture(const char *shader) {
        return R_FindShaderByName(shader)->stages[0]->bundle[0].image[0]->glName;
    }
};

}  // namespace

TEST_F(MeshTest, FramesAndTheBlendBetweenThem) {
    refEntity_t e = Entity(cube, 100);
    e.frame = 1;
    std::vector<sysGlDraw_t> d = Render({e});
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(36, d[0].count);
    EXPECT_EQ(Texture("models/red"), d[0].textures[0]);
    // corner 4 is (-10, -10, 10) in frame 0, 8 higher in frame 1
    EXPECT_FLOAT_EQ(-10, tess.xyz[4][0]);
    EXPECT_FLOAT_EQ(18, tess.xyz[4][2]);
    EXPECT_NEAR(1, tess.normal[4][2], 1e-3);  // latitude 0, longitude 0: up
    EXPECT_NEAR(-1, tess.normal[0][2], 1e-3);  // longitude half a turn: down
    EXPECT_FLOAT_EQ(1, tess.texCoords[3][0][0]);
    EXPECT_FLOAT_EQ(1, tess.texCoords[3][0][1]);

    // a quarter of the way back to frame 0
    e.previousFrame = 0;
    e.frameBlend = 0.25f;
    Render({e});
    EXPECT_FLOAT_EQ(16, tess.xyz[4][2]);
    EXPECT_FLOAT_EQ(-4, tess.xyz[0][2]);
    EXPECT_NEAR(1, VectorLength(tess.normal[4]), 2e-3);  // the fast inverse square root's error
    // the blend of a frame with itself is that frame
    e.previousFrame = 1;
    e.frameBlend = 0.5f;
    Render({e});
    EXPECT_FLOAT_EQ(18, tess.xyz[4][2]);
}

TEST_F(MeshTest, FrameNumbersOutOfRangeDrawFrameZeroOrWrap) {
    refEntity_t e = Entity(cube, 100);
    struct {
        int frame, previousFrame, flags;
        float z;  // of corner 4
        bool warned;
    } cases[] = {
        {12, 12, 0, 10, true},  {-1, 3, 0, 10, true},
        {12, 12, RF_WRAP_FRAMES, 10 + 2 * 8, false},   {3, 25, RF_WRAP_FRAMES, 10 + 3 * 8, false},
        {-1, -1, RF_WRAP_FRAMES, 10, true},  {9, 9, 0, 10 + 9 * 8, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame);
        e.frame = c.frame;
        e.previousFrame = c.previousFrame;
        e.frameBlend = 0;
        e.renderFlags = c.flags;
        ASSERT_EQ(1u, Render({e}).size());
        EXPECT_FLOAT_EQ(c.z, tess.xyz[4][2]);
        std::string out = Printed();
        EXPECT_EQ(c.warned, out.find("R_AddMD3Surfaces: no such frame") != std::string::npos) << out;
    }
    e.frame = 12;
    e.previousFrame = 12;
    e.renderFlags = 0;
    Render({e});
    EXPECT_NE(std::string::npos, Printed().find("R_AddMD3Surfaces: no such frame 12 to 12 for 'models/cube.md3'\n"));
}

TEST_F(MeshTest, EachSurfaceTakesItsShaderFromTheEntityTheSkinOrItself) {
    RT_Files()["models/cube.skin"].assign({'c', 'u', 'b', 'e', ',', 'm', 'o', 'd', 'e', 'l', 's', '/', 'b', 'l',
                                           'u', 'e', '\n'});
    const char *other = "head,models/green\n";
    RT_Files()["models/other.skin"].assign(other, other + strlen(other));
    refHandle_t skin = re->RegisterSkin("models/cube.skin"), otherSkin = re->RegisterSkin("models/other.skin");
    refEntity_t e = Entity(cube, 100);
    struct {
        int skinIndex;
        refHandle_t skin, custom;
        const char *shader;
    } cases[] = {
        {0, 0, 0, "models/red"},   {4, 0, 0, "models/green"},          {-1, 0, 0, "models/blue"},
        {-7, 0, 0, "models/blue"}, {1, skin, 0, "models/blue"},        {0, 999, 0, "models/red"},
        {0, skin, re->RegisterShader("models/green"), "models/green"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shader);
        e.skinIndex = c.skinIndex;
        e.skinHandle = c.skin;
        e.shaderOverride = c.custom;
        std::vector<sysGlDraw_t> d = Render({e});
        ASSERT_EQ(1u, d.size());
        EXPECT_EQ(Texture(c.shader), d[0].textures[0]);
    }
    e.skinHandle = otherSkin;
    e.shaderOverride = 0;
    std::vector<sysGlDraw_t> d = Render({e});
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(tr.defaultShader->stages[0]->bundle[0].image[0]->glName, d[0].textures[0]);
    EXPECT_NE(std::string::npos, Printed().find("WARNING: no shader for surface cube in skin models/other.skin\n"));
}

TEST_F(MeshTest, TheLevelOfDetailFollowsTheProjectedSize) {
    // three levels of 12, 6 and 2 triangles; the cube's radius 17.32 at 346.4 projects to 0.05
    mfMesh_t m = MF_Cube(10, 1, 0, {"models/red"});
    RT_Files()["models/lod.md3"] = MF_WriteMesh(m);
    m.surfaces[0].triangles.resize(18);
    RT_Files()["models/lod_1.md3"] = MF_WriteMesh(m);
    m.surfaces[0].triangles.resize(6);
    RT_Files()["models/lod_2.md3"] = MF_WriteMesh(m);
    refHandle_t lod = re->RegisterModel("models/lod.md3");
    ASSERT_EQ(3, R_GetModelByHandle(lod)->numLods);
    refHandle_t single = re->RegisterModel("models/cube.md3");
    struct {
        refHandle_t model;
        float distance;
        const char *bias;
        int indexes;
    } cases[] = {
        {lod, 100, "0", 36},   {lod, 130, "0", 18},  {lod, 346.4f, "0", 6}, {lod, 346.4f, "1", 6},
        {lod, 100, "1", 18},   {lod, 100, "-1", 36}, {lod, 2000, "0", 6},  {single, 2000, "0", 36},
        {single, 100, "1", 36},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.distance);
        Set("r_lodbias", c.bias);
        std::vector<sysGlDraw_t> d = Render({Entity(c.model, c.distance)});
        ASSERT_EQ(1u, d.size());
        EXPECT_EQ(c.indexes, d[0].count);
    }
    Set("r_lodbias", "0");
    // a larger scale keeps the detail longer, up to 20 (at 40 this would be level 0)
    Set("r_lodscale", "10");
    EXPECT_EQ(36, Render({Entity(lod, 130)})[0].count);
    Set("r_lodscale", "40");
    EXPECT_EQ(6, Render({Entity(lod, 700)})[0].count);
    Set("r_lodscale", "5");
}

TEST_F(MeshTest, ModelsOutsideTheViewAddNothing) {
    tr.pc.c_sphere_cull_md3_out = tr.pc.c_box_cull_md3_clip = 0;
    EXPECT_TRUE(Render({Entity(cube, -100)}).empty());
    refEntity_t side = Entity(cube, 50);
    side.origin[1] = 300;
    EXPECT_TRUE(Render({side}).empty());
    // across the view's edge: the box decides, and it is drawn
    side.origin[1] = 55;
    EXPECT_EQ(1u, Render({side}).size());
    EXPECT_EQ(1u, Render({Entity(cube, 0)}).size());  // the viewer inside it
}

TEST_F(MeshTest, AThirdPersonEntityCastsOnlyItsPlanarShadow) {
    refEntity_t e = Entity(cube, 100);
    e.renderFlags = RF_THIRD_PERSON;
    EXPECT_TRUE(Render({e}).empty());
    Set("cg_shadows", "3");
    EXPECT_TRUE(Render({e}).empty());  // a shadow only on request
    e.renderFlags |= RF_SHADOW_PLANE;
    e.shadowHeight = -10;  // the cube's bottom
    std::vector<sysGlDraw_t> d = Render({e});
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(Texture("projectionShadow"), d[0].textures[0]);
    // every corner on the ground plane: the bottom where it was, the top brought down onto it
    for (int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(-10, tess.xyz[i][2]) << i;
    EXPECT_FLOAT_EQ(-10, tess.xyz[0][0]);
    // beside the model itself
    e.renderFlags = RF_SHADOW_PLANE;
    EXPECT_EQ(2u, Render({e}).size());
    Set("cg_shadows", "1");
}

TEST_F(MeshTest, SkeletalVertexesFollowTheirBones) {
    refHandle_t arm = re->RegisterModel("models/arm.md3");
    ASSERT_GT(arm, 0);
    refEntity_t e = Entity(arm, 100);
    std::vector<sysGlDraw_t> d = Render({e});
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(3, d[0].count);
    EXPECT_EQ(Texture("skel"), d[0].textures[0]);
    const float frame0[3][3] = {{0, 0, 10}, {0, 20, 10}, {0, 10, 10}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(frame0[i][j], tess.xyz[i][j]) << i;
    EXPECT_FLOAT_EQ(1, tess.normal[2][2]);
    EXPECT_FLOAT_EQ(1, tess.texCoords[1][0][0]);
    // halfway from frame 0 to frame 1: bone 1 at y 30
    e.frame = 1;
    e.frameBlend = 0.5f;
    Render({e});
    EXPECT_FLOAT_EQ(30, tess.xyz[1][1]);
    EXPECT_FLOAT_EQ(15, tess.xyz[2][1]);
    // frames the model lacks draw frame 0
    e.frame = 7;
    e.previousFrame = -2;
    Render({e});
    EXPECT_FLOAT_EQ(20, tess.xyz[1][1]);
    EXPECT_NE(std::string::npos, Printed().find("no such frame -2 to 7 for 'models/arm.md3'"));
}
