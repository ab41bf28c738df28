// Flares and stencil shadows in the back end over the recording GL (whose depth read-back leaves
// every flare visible): the flare list's limit, the coefficient's default, and the batch size up
// to which a model casts a shadow volume.
#include "shader_scripts.h"
#include "tr_fixture.h"

namespace {

class FlareTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        SH_AddPictures();
        SH_Script("flare.shader", "flareShader { nomipmaps\n{ map img/white.tga\nblendFunc add\nrgbGen exactVertex\n} }\n");
        Start();
        re->BeginFrame(STEREO_CENTER);
        re->EndFrame(NULL, NULL);
    }

    void TearDown() override {
        Set("r_flares", "0");
        Set("r_flareCoeff", "150");
        RendererTest::TearDown();
    }

    // An empty view at the time, drawn without its own flare pass; then the flares recorded as the
    // world's flare surfaces would record them, and the flare pass. The draws it made.
    int View(int time, int numFlares) {
        Set("r_flares", "0");
        re->BeginFrame(STEREO_CENTER);
        re->ClearScene();
        sceneDef_t fd = {};
        fd.width = fd.height = 64;
        fd.fieldOfViewX = fd.fieldOfViewY = 90;
        AxisClear(fd.viewAxis);
        fd.sceneFlags = RDF_NOWORLDMODEL;
        fd.time = time;
        re->RenderScene(&fd);
        re->EndFrame(NULL, NULL);
        Set("r_flares", "1");
        sys_gl.numDraws = 0;
        backEnd.orient = backEnd.viewParms.worldView;
        vec3_t color = {1, 1, 1}, normal = {-1, 0, 0};
        for (int i = 0; i < numFlares; i++) {
            vec3_t point = {100, (float)(i % 10) - 5, (float)(i / 10) - 7};
            RB_RecordFlare(&surfaces[i], 0, point, color, normal);
        }
        RB_RenderFlares();
        return sys_gl.numDraws;
    }

    int surfaces[200];
};

}  // namespace

TEST_F(FlareTest, TheListHolds128FlaresAndFreesThoseNotAddedAgain) {
    EXPECT_EQ(128, View(1000, 130));
    EXPECT_EQ(128, View(1050, 130));
    // those added in the last frame are still drawn; those added in neither go back, and new
    // ones take their places
    EXPECT_EQ(128, View(1100, 3));
    EXPECT_EQ(3, View(1150, 0));
    EXPECT_EQ(128, View(1200, 130));
}

TEST_F(FlareTest, ACoefficientOfZeroIsTheDefault) {
    byte colors[3];
    const char *coeffs[] = {"150", "0", "40"};
    for (int i = 0; i < 3; i++) {
        Set("r_flareCoeff", coeffs[i]);
        View(1000 + 1000 * i, 1);
        ASSERT_EQ(1, View(1500 + 1000 * i, 1));  // fully faded in
        colors[i] = sys_gl.draws[0].colors[0][0];
    }
    EXPECT_GT(colors[0], 20);
    EXPECT_EQ(colors[0], colors[1]);
    EXPECT_NE(colors[0], colors[2]);
}

TEST_F(FlareTest, ABatchCastsAShadowVolumeUpTo499Vertexes) {
    trRefEntity_t ent = {};
    VectorSet(ent.lightDirection, 0, 0, 1);
    backEnd.currentEntity = &ent;
    for (int count : {499, 500}) {
        SCOPED_TRACE(count);
        RB_BeginSurface(tr.shadowShader, 0);
        for (int i = 0; i < SHADER_MAX_VERTEXES - 1; i++) VectorSet(tess.xyz[i], 7, 7, 7);
        for (int i = 0; i < count; i++) VectorSet(tess.xyz[i], (float)i, 0, 0);
        tess.numVertexes = count;
        tess.indexes[0] = 0, tess.indexes[1] = 1, tess.indexes[2] = 2;
        tess.numIndexes = 3;
        RB_EndSurface();
        // the far copy of vertex 1 swept 512 units away from the light
        if (count == 499) {
            EXPECT_FLOAT_EQ(1, tess.xyz[count + 1][0]);
            EXPECT_FLOAT_EQ(-512, tess.xyz[count + 1][2]);
        } else {
            EXPECT_FLOAT_EQ(7, tess.xyz[count + 1][2]);
        }
        EXPECT_EQ(count, tess.numVertexes);  // left for the next batch to clear
    }
    // without a stencil buffer: none
    glConfig.stencilBits = 0;
    RB_BeginSurface(tr.shadowShader, 0);
    VectorSet(tess.xyz[10], 7, 7, 7);
    tess.numVertexes = 10;
    tess.numIndexes = 3;
    RB_EndSurface();
    EXPECT_FLOAT_EQ(7, tess.xyz[10][2]);
    for (int i = 0; i < SHADER_MAX_VERTEXES; i++) VectorClear(tess.xyz[i]);
    tess.numVertexes = tess.numIndexes = 0;
}
