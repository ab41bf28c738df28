// Scenes through the export table, as the recording GL saw them drawn: polygons and entity-built
// surfaces batched by shader in sort order, the scene lists' limits and bad input, two scenes
// sharing one frame, and a portal surface's camera view queued before the view holding it.
#include "shader_scripts.h"
#include "tr_fixture.h"

#include <math.h>

namespace {

class SceneTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        SH_AddPictures();
        SH_Script("scene.shader",
                  "opaque { nomipmaps\n{ map img/red.tga\nrgbGen exactVertex\n} }\n"
                  "blend { nomipmaps\nsort additive\n{ map img/green.tga\nblendFunc add\nrgbGen exactVertex\n} }\n"
                  "sprite { nomipmaps\n{ map img/blue.tga\nblendFunc blend\nrgbGen exactVertex\nalphaGen vertex\n} }\n"
                  "portal { nomipmaps\nportal\n{ map img/red.tga\nblendFunc GL_ZERO GL_ONE\nalphaGen portal 1000\n} }\n");
        Start();
        re->BeginFrame(STEREO_CENTER);
        re->EndFrame(NULL, NULL);
        opaque = re->RegisterShaderNoMip("opaque");
        blend = re->RegisterShaderNoMip("blend");
        sprite = re->RegisterShaderNoMip("sprite");
        Printed();
    }

    refHandle_t opaque, blend, sprite;

    // a square of 4 corners 100 units ahead, all of one colour
    static std::vector<polyVertex_t> Square(byte r, byte g, byte b) {
        std::vector<polyVertex_t> v(4);
        float yz[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
        for (int i = 0; i < 4; i++) {
            v[i] = {{100, yz[i][0], yz[i][1]}, {0, 0}, {r, g, b, 255}};
        }
        return v;
    }

    static sceneDef_t Scene(void) {
        sceneDef_t fd = {};
        fd.width = 64;
        fd.height = 48;
        fd.fieldOfViewX = 90;
        fd.fieldOfViewY = 73.74f;
        AxisClear(fd.viewAxis);
        fd.sceneFlags = RDF_NOWORLDMODEL;
        return fd;
    }

    // renders the scene in a frame of its own; the draws it made
    std::vector<sysGlDraw_t> Render(const sceneDef_t &fd) {
        sys_gl.numDraws = 0;
        re->RenderScene(&fd);
        re->EndFrame(NULL, NULL);
        return std::vector<sysGlDraw_t>(sys_gl.draws, sys_gl.draws + sys_gl.numDraws);
    }
};

}  // namespace

TEST_F(SceneTest, PolygonsDrawInShaderSortOrderOneBatchAShader) {
    re->BeginFrame(STEREO_CENTER);
    re->ClearScene();
    std::vector<polyVertex_t> g = Square(0, 200, 0), r = Square(200, 0, 0);
    re->AddPolyToScene(blend, 4, g.data(), 1);  // added first, drawn last
    re->AddPolyToScene(opaque, 4, r.data(), 1);
    re->AddPolyToScene(opaque, 4, r.data(), 1);
    std::vector<sysGlDraw_t> d = Render(Scene());
    ASSERT_EQ(2u, d.size());
    EXPECT_EQ(12, d[0].count);  // two fans of two triangles
    EXPECT_EQ(200, d[0].colors[0][0]);
    EXPECT_EQ(0, d[0].blend);
    EXPECT_EQ(6, d[1].count);
    EXPECT_EQ(200, d[1].colors[0][1]);
    EXPECT_EQ(1, d[1].blend);
}

TEST_F(SceneTest, BadPolygonsAreIgnoredAndFullListsKeepWhatFitted) {
    re->BeginFrame(STEREO_CENTER);
    re->ClearScene();
    std::vector<polyVertex_t> v = Square(10, 20, 30);
    re->AddPolyToScene(opaque, 2, v.data(), 1);  // not a polygon
    re->AddPolyToScene(opaque, 4, v.data(), 0);
    re->AddPolyToScene(opaque, 4, v.data(), -3);
    re->AddPolyToScene(0, 4, v.data(), 1);
    EXPECT_EQ("^3WARNING: RE_AddPolyToScene: NULL poly shader\n", Printed());
    EXPECT_TRUE(Render(Scene()).empty());

    // one call of more polygons than the list holds keeps those that fit and warns once
    re->BeginFrame(STEREO_CENTER);
    re->ClearScene();
    std::vector<polyVertex_t> many;
    for (int i = 0; i < max_polys + 5; i++) many.insert(many.end(), v.begin(), v.begin() + 3);
    re->AddPolyToScene(opaque, 3, many.data(), max_polys + 5);
    EXPECT_EQ("^1WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n", Printed());
    sceneDef_t fd = Scene();
    re->RenderScene(&fd);
    EXPECT_EQ(max_polys, tr.refdef.numPolys);
    re->EndFrame(NULL, NULL);
}

TEST_F(SceneTest, EntitiesPastTheFrameLimitAreDroppedAndBadTypesAreErrors) {
    re->BeginFrame(STEREO_CENTER);
    re->ClearScene();
    refEntity_t ent = {};
    ent.reType = RT_PORTALSURFACE;  // adds no surface
    for (int i = 0; i < MAX_REFENTITIES + 3; i++) re->AddRefEntityToScene(&ent);
    EXPECT_EQ("", Printed());
    sceneDef_t fd = Scene();
    re->RenderScene(&fd);
    EXPECT_EQ(MAX_REFENTITIES, tr.refdef.numEntities);
    re->EndFrame(NULL, NULL);
    // the next frame takes entities again
    re->BeginFrame(STEREO_CENTER);
    re->ClearScene();
    re->AddRefEntityToScene(&ent);
    re->RenderScene(&fd);
    EXPECT_EQ(1, tr.refdef.numEntities);
    for (int type : {-1, 8, 1000}) {
        ent.reType = type;
        try {
            re->AddRefEntityToScene(&ent);
            ADD_FAILURE() << type;
        } catch (const refTestError_t &e) {
            EXPECT_EQ(ERR_DROP, e.level);
            EXPECT_EQ("RE_AddRefEntityToScene: bad reType " + std::to_string(type), e.text);
        }
    }
    re->EndFrame(NULL, NULL);
}

TEST_F(SceneTest, TwoScenesInAFrameEachDrawOnlyTheirOwn) {
    re->BeginFrame(STEREO_CENTER);
    re->ClearScene();
    std::vector<polyVertex_t> r = Square(200, 0, 0), g = Square(0, 200, 0);
    re->AddPolyToScene(opaque, 4, r.data(), 1);
    sceneDef_t fd = Scene();
    sys_gl.numDraws = 0;
    re->RenderScene(&fd);
    re->ClearScene();
    re->AddPolyToScene(blend, 4, g.data(), 1);
    re->RenderScene(&fd);
    re->EndFrame(NULL, NULL);
    ASSERT_EQ(2, sys_gl.numDraws);
    EXPECT_EQ(200, sys_gl.draws[0].colors[0][0]);
    EXPECT_EQ(0, sys_gl.draws[1].colors[0][0]);
    EXPECT_EQ(200, sys_gl.draws[1].colors[0][1]);
}

TEST_F(SceneTest, ASpriteIsAQuadInTheEntityColour) {
    re->BeginFrame(STEREO_CENTER);
    re->ClearScene();
    refEntity_t ent = {};
    ent.reType = RT_SPRITE;
    VectorSet(ent.origin, 100, 0, 0);
    ent.radius = 8;
    ent.shaderOverride = sprite;
    byte color[4] = {10, 20, 30, 40};
    memcpy(ent.shaderColor, color, 4);
    re->AddRefEntityToScene(&ent);
    std::vector<sysGlDraw_t> d = Render(Scene());
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(6, d[0].count);
    EXPECT_EQ((std::vector<int>{10, 20, 30, 40}),
              (std::vector<int>{d[0].colors[0][0], d[0].colors[0][1], d[0].colors[0][2], d[0].colors[0][3]}));
    // its corners' texture coordinates: (0, 0) first, (1, 1) third
    EXPECT_EQ(0, d[0].st[0][0][0]);
    EXPECT_EQ(1, d[0].st[0][1][1]);
}

TEST_F(SceneTest, AWorldSceneWithoutAWorldIsAnError) {
    re->BeginFrame(STEREO_CENTER);
    sceneDef_t fd = Scene();
    fd.sceneFlags = 0;
    try {
        re->RenderScene(&fd);
        ADD_FAILURE();
    } catch (const refTestError_t &e) {
        EXPECT_EQ(ERR_DROP, e.level);
        EXPECT_EQ("R_RenderScene: NULL worldmodel", e.text);
    }
    re->EndFrame(NULL, NULL);
}

// Rails and lightning as their batch's index counts: 6 a rail piece or ring segment.
TEST_F(SceneTest, RailsAndLightningBuildTheirPieces) {
    struct {
        int reType;
        float length;
        const char *segment;
        int indexes;
    } cases[] = {{RT_RAIL_RINGS, 20, "32", 6},   // shorter than a segment: one
                 {RT_RAIL_RINGS, 96, "32", 12},  // three segment lengths: two
                 {RT_RAIL_RINGS, 96, "0", 6},    // no segment length: one, and no division by zero
                 {RT_RAIL_CORE, 96, "32", 6},
                 {RT_LIGHTNING, 96, "32", 24}};
    for (auto &c : cases) {
        Cvar_Set("r_railSegmentLength", c.segment);
        re->BeginFrame(STEREO_CENTER);
        re->ClearScene();
        refEntity_t ent = {};
        ent.reType = c.reType;
        VectorSet(ent.origin, 100, 0, 0);
        VectorSet(ent.endPoint, 100, c.length, 0);
        ent.shaderOverride = opaque;
        byte color[4] = {200, 100, 40, 255};
        memcpy(ent.shaderColor, color, 4);
        re->AddRefEntityToScene(&ent);
        std::vector<sysGlDraw_t> d = Render(Scene());
        ASSERT_EQ(1u, d.size()) << c.reType;
        EXPECT_EQ(c.indexes, d[0].count) << c.reType << " " << c.length << " " << c.segment;
        if (c.reType == RT_RAIL_CORE) {
            // the first corner a quarter of the colour, the third the whole
            EXPECT_EQ((std::vector<int>{50, 25, 10}), (std::vector<int>{d[0].colors[0][0], d[0].colors[0][1], d[0].colors[0][2]}));
            EXPECT_EQ(200, d[0].colors[1][0]);
        }
    }
    Cvar_Set("r_railSegmentLength", "32");
}

namespace {

// The views a scene queued, in the order the back end draws them (a frame with no pictures).
std::vector<trViewParms_t> QueuedViews(void) {
    std::vector<trViewParms_t> views;
    const renderCommandList_t *list = &backEndData[tr.smpFrame]->commands;
    for (int at = 0; at < list->used;) {
        int id = *(const int *)(list->cmds + at);
        if (id == RC_DRAW_BUFFER) {
            at += sizeof(drawBufferCommand_t);
            continue;
        }
        if (id != RC_DRAW_SURFS) break;
        const drawSurfsCommand_t *cmd = (const drawSurfsCommand_t *)(list->cmds + at);
        views.push_back(cmd->viewParms);
        at += sizeof(*cmd);
    }
    return views;
}

}  // namespace

TEST_F(SceneTest, APortalSurfaceIsSeenFromItsCameraFirst) {
    refHandle_t portalShader = re->RegisterShaderNoMip("portal");
    // the surface: the plane x 100 facing the viewer; the camera at (500, 200, 50)
    std::vector<polyVertex_t> surface(4);
    float yz[4][2] = {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
    for (int i = 0; i < 4; i++) surface[i] = {{100, yz[i][0], yz[i][1]}, {0, 0}, {255, 255, 255, 255}};
    refEntity_t camera = {};
    camera.reType = RT_PORTALSURFACE;
    VectorSet(camera.origin, 100, 0, 0);  // on the plane, in front of the viewer
    VectorSet(camera.endPoint, 500, 200, 50);
    AxisClear(camera.axis);

    struct {
        int skin, frame, oldFrame, portalOnly;
        bool withCamera;
        size_t views;
        float turned;  // degrees about the camera's forward axis
    } cases[] = {
        {0, 0, 0, 0, true, 2, 0},  {30, 0, 0, 0, true, 2, 30}, {0, 90, 1, 0, true, 2, 90},
        {0, 0, 0, 1, true, 1, 0},  {0, 0, 0, 0, false, 1, 0},
    };
    for (auto &c : cases) {
        re->BeginFrame(STEREO_CENTER);
        Cvar_Set("r_portalOnly", c.portalOnly ? "1" : "0");
        re->ClearScene();
        re->AddPolyToScene(portalShader, 4, surface.data(), 1);
        camera.skinIndex = c.skin;
        camera.frame = c.frame;
        camera.previousFrame = c.oldFrame;
        if (c.withCamera) re->AddRefEntityToScene(&camera);
        sceneDef_t fd = Scene();
        fd.time = 1000;
        re->RenderScene(&fd);
        std::vector<trViewParms_t> views = QueuedViews();
        re->EndFrame(NULL, NULL);
        ASSERT_EQ(c.views, views.size()) << c.skin << " " << c.portalOnly;
        if (!c.withCamera) {
            EXPECT_FALSE(views[0].throughPortal);
            continue;
        }
        const trViewParms_t &p = views[0];
        EXPECT_TRUE(p.throughPortal);
        EXPECT_FALSE(p.mirrored);
        // the viewer 100 units before the surface is 100 units before the camera, looking on
        EXPECT_NEAR(400, p.viewer.origin[0], 1e-3);
        EXPECT_NEAR(200, p.viewer.origin[1], 1e-3);
        EXPECT_NEAR(50, p.viewer.origin[2], 1e-3);
        EXPECT_NEAR(1, p.viewer.axis[0][0], 1e-5);
        EXPECT_NEAR(0, p.viewer.axis[1][0], 1e-5);
        // the left axis turned about forward by the camera's angle
        double a = c.turned * M_PI / 180;
        EXPECT_NEAR(cos(a), fabs(p.viewer.axis[1][1]), 1e-4) << c.skin << " " << c.frame;
        EXPECT_NEAR(sin(a), fabs(p.viewer.axis[1][2]), 1e-4) << c.skin << " " << c.frame;
        // what lies behind the camera is clipped away; the visibility comes from the camera
        EXPECT_NEAR(1, p.clipPlane.normal[0], 1e-5);
        EXPECT_NEAR(500, p.clipPlane.dist, 1e-3);
        EXPECT_EQ(500, p.visOrigin[0]);
        if (c.views == 2) {
            EXPECT_FALSE(views[1].throughPortal);
        }
    }
    Cvar_Set("r_portalOnly", "0");
}
