// Fog volumes: the volume a polygon's box or an entity's sphere lies in, the fog texture
// coordinates of a batch against the distances and depths worked out here, and how far a
// fogged stage's colours fade.
#include "shader_scripts.h"
#include "tr_fixture.h"

#include <array>
#include <math.h>

namespace {

class FogTest : public RendererTest {
protected:
    worldFog_t fogs[3];
    renderWorld_t world;

    void SetUp() override {
        RendererTest::SetUp();
        SH_AddPictures();
        SH_Script("fog.shader", "plain { nomipmaps\n{ map img/red.tga\n} }\n");
        Start();
        // fog 1 the box -100..100, fog 2 the box 50..300 beside it; fog 0 is no fog
        memset(fogs, 0, sizeof(fogs));
        VectorSet(fogs[1].bounds[0], -100, -100, -100);
        VectorSet(fogs[1].bounds[1], 100, 100, 100);
        VectorSet(fogs[2].bounds[0], 50, -100, -100);
        VectorSet(fogs[2].bounds[1], 300, 100, 100);
        for (int i = 1; i < 3; i++) {
            fogs[i].parms.depthForOpaque = 200;
            fogs[i].depthScale = 1.0f / (8 * 200);
        }
        world.numfogs = 3;
        world.fogs = fogs;
        tr.world = &world;
    }

    void TearDown() override {
        tr.world = NULL;
        RendererTest::TearDown();
    }

    // the world's orientation for a viewer at the point looking along +x
    void View(float x, float y, float z) {
        memset(&tr.viewParms, 0, sizeof(tr.viewParms));
        VectorSet(tr.viewParms.viewer.origin, x, y, z);
        AxisClear(tr.viewParms.viewer.axis);
        R_ViewerOrientation();
        backEnd.viewParms = tr.viewParms;
        backEnd.orient = tr.viewParms.worldView;
        backEnd.currentEntity = &backEnd.worldEntity;
    }

    void Batch(int fogNum, const std::vector<std::array<float, 3>> &points) {
        RB_BeginSurface(R_GetShaderByHandle(re->RegisterShaderNoMip("plain")), fogNum);
        for (size_t i = 0; i < points.size(); i++) VectorCopy(points[i].data(), tess.xyz[i]);
        tess.numVertexes = (int)points.size();
    }
};

}  // namespace

TEST_F(FogTest, PolygonsAndEntitiesTakeTheFirstVolumeTheyReach) {
    struct {
        vec3_t mins, maxs;
        int fog;
    } boxes[] = {
        {{-10, -10, -10}, {10, 10, 10}, 1},     // inside the first
        {{60, 0, 0}, {70, 10, 10}, 1},          // inside both: the lower number
        {{150, 0, 0}, {160, 10, 10}, 2},        // the second alone
        {{300, 100, 100}, {310, 110, 110}, 2},  // touching a corner counts
        {{400, 0, 0}, {410, 10, 10}, 0},        // in none
    };
    for (auto &b : boxes) EXPECT_EQ(b.fog, R_FogNumberForBox(b.mins, b.maxs)) << b.mins[0];

    trRefEntity_t ent = {};
    tr.refdef.rdflags = 0;
    VectorSet(ent.e.origin, 200, 0, 0);
    ent.e.radius = 10;
    EXPECT_EQ(2, R_EntityFogNumber(&ent));
    // a sphere only touching the first box's face is not in it
    VectorSet(ent.e.origin, -110, 0, 0);
    EXPECT_EQ(0, R_EntityFogNumber(&ent));
    ent.e.origin[0] = -109;
    EXPECT_EQ(1, R_EntityFogNumber(&ent));
    // no world drawn: no fog
    tr.refdef.rdflags = RDF_NOWORLDMODEL;
    EXPECT_EQ(0, R_EntityFogNumber(&ent));
    tr.world = NULL;
    tr.refdef.rdflags = 0;
    EXPECT_EQ(0, R_EntityFogNumber(&ent));
    EXPECT_EQ(0, R_FogNumberForBox(boxes[0].mins, boxes[0].maxs));
}

TEST_F(FogTest, ScenePolygonsGetTheirFogNumber) {
    polyVertex_t verts[3] = {{{150, 0, 0}, {0, 0}, {255, 255, 255, 255}},
                             {{160, 0, 0}, {0, 0}, {255, 255, 255, 255}},
                             {{150, 10, 0}, {0, 0}, {255, 255, 255, 255}}};
    re->ClearScene();
    re->AddPolyToScene(re->RegisterShaderNoMip("plain"), 3, verts, 1);
    for (auto &v : verts) v.xyz[0] += 1000;
    re->AddPolyToScene(re->RegisterShaderNoMip("plain"), 3, verts, 1);
    EXPECT_EQ(2, backEndData[tr.smpFrame]->polys[0].fogIndex);
    EXPECT_EQ(0, backEndData[tr.smpFrame]->polys[1].fogIndex);
}

TEST_F(FogTest, CoordinatesFollowDistanceAndDepth) {
    // without a visible side: s grows with the distance along the view, t is full depth
    View(-50, 0, 0);
    Batch(1, {{{50, 0, 0}}, {{150, 20, -30}}, {{-50, 40, 0}}});
    float st[3][2];
    RB_CalcFogTexCoords(st[0]);
    float distances[3] = {100, 200, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(distances[i] / 1600 + 1.0 / 512, st[i][0], 1e-6) << i;
        EXPECT_FLOAT_EQ(31.0f / 32, st[i][1]) << i;
    }

    // the top of the volume at z 0 seen from inside points down; depth is the distance below it
    fogs[1].hasVisibleSide = 1;
    fogs[1].surface[2] = -1;
    // an eye above the volume: a vertex deep below fades in by how much of the path lies in fog
    View(0, 0, 50);
    Batch(1, {{{100, 0, -100}}, {{100, 0, -0.5f}}, {{100, 0, 20}}});
    RB_CalcFogTexCoords(st[0]);
    EXPECT_NEAR(1.0 / 32 + 30.0 / 32 * 100 / 150, st[0][1], 1e-6);
    EXPECT_FLOAT_EQ(1.0f / 32, st[1][1]);  // less than a unit deep
    EXPECT_FLOAT_EQ(1.0f / 32, st[2][1]);  // above it
    // an eye inside: everything below the top is fully in, everything above is out
    View(0, 0, -50);
    Batch(1, {{{100, 0, -10}}, {{100, 0, 10}}});
    RB_CalcFogTexCoords(st[0]);
    EXPECT_FLOAT_EQ(31.0f / 32, st[0][1]);
    EXPECT_FLOAT_EQ(1.0f / 32, st[1][1]);
}

TEST_F(FogTest, FoggedStagesFadeByTheFogFactor) {
    // at half the depth for opaque the factor is sqrt(127 / 255), at the full depth 1
    View(0, 0, 0);
    Batch(1, {{{100, 0, 0}}, {{250, 0, 0}}, {{0.5f, 0, 0}}});
    shaderStage_t stage = {};
    byte colors[3][4];
    double fade = 1 - sqrt(127.0 / 255);
    acff_t modes[] = {ACFF_MODULATE_RGB, ACFF_MODULATE_ALPHA, ACFF_MODULATE_RGBA, ACFF_NONE};
    for (acff_t mode : modes) {
        stage.adjustColorsForFog = mode;
        memset(colors, 200, sizeof(colors));
        RB_AdjustColorsForFog(&stage, colors[0]);
        bool rgb = mode == ACFF_MODULATE_RGB || mode == ACFF_MODULATE_RGBA;
        bool alpha = mode == ACFF_MODULATE_ALPHA || mode == ACFF_MODULATE_RGBA;
        EXPECT_EQ(rgb ? (int)(200 * fade) : 200, colors[0][0]) << mode;
        EXPECT_EQ(alpha ? (int)(200 * fade) : 200, colors[0][3]) << mode;
        EXPECT_EQ(rgb ? 0 : 200, colors[1][1]) << mode;
        EXPECT_EQ(200, colors[2][2]) << mode;  // at the eye: no fog
    }
    // the fog's own colour for rgbGen fog
    memcpy(fogs[1].colorBytes, "\x10\x20\x30\xff", 4);
    RB_CalcFogColors(colors[0]);
    EXPECT_EQ(0x20, colors[2][1]);
    EXPECT_EQ(0xff, colors[2][3]);
}

TEST_F(FogTest, AFogNumberBeyondTheKeyDrawsUnfogged) {
    // a map may bring more volumes than the key's five bits hold
    tr.refdef.drawSurfs = backEndData[tr.smpFrame]->drawSurfs;
    tr.refdef.numDrawSurfs = 0;
    tr.shiftedEntityNum = ENTITYNUM_WORLD << SORT_ENTITY_SHIFT;
    int surface = SF_SKIP;
    shader_t *plain = R_GetShaderByHandle(re->RegisterShaderNoMip("plain"));
    int fogs[3] = {31, 32, 45}, expected[3] = {31, 0, 0};
    for (int i = 0; i < 3; i++) R_AddDrawSurf(&surface, plain, fogs[i], 0);
    for (int i = 0; i < 3; i++) {
        int entityNum, fogNum, dlighted;
        shader_t *shader;
        R_DecomposeSort(tr.refdef.drawSurfs[i].key, &entityNum, &shader, &fogNum, &dlighted);
        EXPECT_EQ(ENTITYNUM_WORLD, entityNum) << fogs[i];
        EXPECT_EQ(expected[i], fogNum) << fogs[i];
        EXPECT_EQ(plain, shader);
    }
    tr.refdef.numDrawSurfs = 0;
}
