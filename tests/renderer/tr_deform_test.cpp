// Deforms and the generators that read the entity and the view, on a batch filled by hand at a
// set shader time: positions, colours and texture coordinates against the formulas worked here.
#include "shader_scripts.h"
#include "tr_fixture.h"

#include <math.h>

namespace {

class DeformTest : public RendererTest {
protected:
    void StartWith(const std::string &script) {
        SH_AddPictures();
        SH_Script("deform.shader", script);
        Start();
        backEnd.currentEntity = &backEnd.worldEntity;
        memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
        AxisClear(backEnd.viewParms.viewer.axis);
        memset(&backEnd.orient, 0, sizeof(backEnd.orient));
        AxisClear(backEnd.orient.axis);
    }

    // a batch of the shader at the time, holding one quad in the plane x = 100 facing -x
    void Begin(const char *name, float seconds) {
        backEnd.refdef.floatTime = seconds;
        backEnd.refdef.time = (int)(seconds * 1000);
        RB_BeginSurface(R_GetShaderByHandle(re->RegisterShaderNoMip(name)), 0);
        float yz[4][2] = {{10, 10}, {-10, 10}, {-10, -10}, {10, -10}};
        float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        static const uint32_t idx[6] = {0, 1, 3, 3, 1, 2};
        for (int i = 0; i < 4; i++) {
            VectorSet(tess.xyz[i], 100, yz[i][0], yz[i][1]);
            VectorSet(tess.normal[i], -1, 0, 0);
            tess.texCoords[i][0][0] = st[i][0];
            tess.texCoords[i][0][1] = st[i][1];
            memset(tess.vertexColors[i], 255, 4);
        }
        memcpy(tess.indexes, idx, sizeof(idx));
        tess.numVertexes = 4;
        tess.numIndexes = 6;
    }
};

double Sine(int i) { return sin(i * 360.0 / 1023 * M_PI / 180); }

}  // namespace

TEST_F(DeformTest, WaveBulgeAndMoveShiftTheVertexes) {
    StartWith("wave { deformVertexes wave 100 sin 2 3 0.25 0.5\n{ map img/red.tga\n} }\n"
              "still { deformVertexes wave 100 sin 2 3 0.25 0\n{ map img/red.tga\n} }\n"
              "bulge { deformVertexes bulge 4 6 2\n{ map img/red.tga\n} }\n"
              "move { deformVertexes move 0 0 10 sin 0 1 0 1\n{ map img/red.tga\n} }\n");
    // per vertex the wave's phase moves on by (x + y + z) / 100
    Begin("wave", 1.5f);
    float sums[4] = {120, 100, 80, 100};
    RB_DeformTessGeometry();
    for (int i = 0; i < 4; i++) {
        double v = 2 + 3 * Sine((int)lrint((0.25 + sums[i] / 100 + 1.5 * 0.5) * 1024) & 1023);
        EXPECT_NEAR(100 - v, tess.xyz[i][0], 1e-3) << i;
    }
    // frequency 0: one value for all
    Begin("still", 7);
    RB_DeformTessGeometry();
    double v = 2 + 3 * Sine(256);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(100 - v, tess.xyz[i][0], 1e-3);
    // bulge: by the first texture coordinate and the scene time
    Begin("bulge", 0.25f);
    RB_DeformTessGeometry();
    for (int i = 0; i < 4; i++) {
        double now = 250 * 2 * 0.001;
        int index = (int)((1024 / (2 * M_PI)) * (tess.texCoords[i][0][0] * 4 + now));
        EXPECT_NEAR(100 - Sine(index & 1023) * 6, tess.xyz[i][0], 1e-3) << i;
    }
    // move: the whole quad up by the wave
    Begin("move", 0.125f);
    RB_DeformTessGeometry();
    double up = 10 * Sine(128);
    EXPECT_NEAR(10 + up, tess.xyz[0][2], 1e-3);
    EXPECT_NEAR(-10 + up, tess.xyz[2][2], 1e-3);
    EXPECT_EQ(100, tess.xyz[1][0]);
}

TEST_F(DeformTest, AutospriteTurnsAQuadToFaceTheViewer) {
    StartWith("sprite { deformVertexes autosprite\n{ map img/red.tga\n} }\n");
    Begin("sprite", 0);
    // a quad lying flat, seen by a viewer looking along +x: it comes back upright across the view
    float flat[4][2] = {{10, 10}, {-10, 10}, {-10, -10}, {10, -10}};
    for (int i = 0; i < 4; i++) VectorSet(tess.xyz[i], 100 + flat[i][0], flat[i][1], 0);
    RB_DeformTessGeometry();
    ASSERT_EQ(4, tess.numVertexes);
    ASSERT_EQ(6, tess.numIndexes);
    float r = sqrtf(200) * 0.707f;
    float want[4][3] = {{100, r, r}, {100, -r, r}, {100, -r, -r}, {100, r, -r}};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(want[i][j], tess.xyz[i][j], 1e-3) << i << " " << j;
    EXPECT_EQ(-1, tess.normal[0][0]);  // towards the viewer
    // an odd batch warns and still goes on
    Begin("sprite", 0);
    tess.numVertexes = 3;
    Printed();
    RB_DeformTessGeometry();
    EXPECT_EQ("^3Autosprite shader sprite had odd vertex count\n^3Autosprite shader sprite had odd index count\n",
              Printed());
}

TEST_F(DeformTest, TextStampsAQuadForEachCharacterThatIsNotBlank) {
    StartWith("text { deformVertexes text2\n{ map img/red.tga\n} }\n");
    memset(backEnd.refdef.text, 0, sizeof(backEnd.refdef.text));
    strcpy(backEnd.refdef.text[2], "A b");
    Begin("text", 0);
    RB_DeformTessGeometry();
    EXPECT_EQ(8, tess.numVertexes);
    EXPECT_EQ(12, tess.numIndexes);
    // 'A' is 0x41: column 1, row 4 of the 16 x 16 font page
    EXPECT_FLOAT_EQ(1 / 16.0f, tess.texCoords[0][0][0]);
    EXPECT_FLOAT_EQ(4 / 16.0f, tess.texCoords[0][0][1]);
    // a line filling all 32 characters is read no further
    memset(backEnd.refdef.text[2], 'x', SCENE_TEXT_CHARS);
    memset(backEnd.refdef.text[3], 'y', SCENE_TEXT_CHARS);
    Begin("text", 0);
    RB_DeformTessGeometry();
    EXPECT_EQ(4 * SCENE_TEXT_CHARS, tess.numVertexes);
}

TEST_F(DeformTest, EntityColoursAndEnvironmentCoordinates) {
    StartWith("plain { { map img/red.tga\n} }\n");
    Begin("plain", 0);
    trRefEntity_t ent = {};
    byte c[4] = {10, 20, 30, 40};
    memcpy(ent.e.shaderColor, c, 4);
    backEnd.currentEntity = &ent;
    byte out[4][4];
    RB_CalcColorFromEntity(out[0]);
    EXPECT_EQ(0, memcmp(out[3], c, 4));
    RB_CalcColorFromOneMinusEntity(out[0]);
    EXPECT_EQ((std::vector<int>{245, 235, 225, 215}), (std::vector<int>{out[2][0], out[2][1], out[2][2], out[2][3]}));
    RB_CalcAlphaFromEntity(out[0]);
    EXPECT_EQ(40, out[1][3]);
    RB_CalcAlphaFromOneMinusEntity(out[0]);
    EXPECT_EQ(215, out[1][3]);
    EXPECT_EQ(235, out[1][1]);  // alpha only
    // no entity: nothing written
    backEnd.currentEntity = NULL;
    memset(out, 7, sizeof(out));
    RB_CalcColorFromEntity(out[0]);
    EXPECT_EQ(7, out[0][0]);

    // the viewer straight in front of the quad's centre: the reflection of vertex 0 at (100, 10,
    // 10) seen from the origin
    backEnd.currentEntity = &backEnd.worldEntity;
    VectorSet(backEnd.orient.viewerLocal, 0, 0, 0);
    float st[4][2];
    RB_CalcEnvironmentTexCoords(st[0]);
    double len = sqrt(100.0 * 100 + 200);
    double vx = -100 / len, vy = -10 / len, vz = -10 / len;  // towards the viewer
    double d = -vx;                                           // normal (-1, 0, 0)
    double ry = 0 * 2 * d - vy, rz = 0 * 2 * d - vz;
    EXPECT_NEAR(0.5 + ry * 0.5, st[0][0], 1e-3);
    EXPECT_NEAR(0.5 - rz * 0.5, st[0][1], 1e-3);
}
