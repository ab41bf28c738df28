// The world walk and the world queries: two rooms in two clusters that cannot see each other,
// so that the other room is never queued unless visibility is off; locked marks, a masked area,
// the face-plane margin and the point queries; and decal marks clipped to a box room's faces.
#include "tr_fixture.h"
#include "tr_world_fixture.h"

#include "collision/collision.h"

#include <math.h>

namespace {

class WorldWalkTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        for (const char *name : {"r_novis", "r_lockpvs", "r_nocull", "r_facePlaneCull", "r_showcluster"}) {
            Cvar_Get(name, "0", 0);
            Cvar_ForceReset(name);
        }
    }

    // Room 0 around x = -200, room 1 around x = 200; leaves at x >= 0 are cluster and area 1.
    static bwMapSpec_t TwoRooms(void) {
        bwMapSpec_t plan;
        for (int i = 0; i < 6; i++) plan.shaders.push_back({"textures/room/" + std::to_string(i), 0, 1});
        RW_AddRoom(&plan, -200, 128, 128, 0);
        RW_AddRoom(&plan, 200, 128, 128, 0);
        plan.lightmaps = RW_Lightmaps(1, 128, 128, 128);
        plan.diagonalNode = false;
        plan.visible = {{true, false}, {false, true}};
        bwMap_t first = BW_BuildMap(plan);
        std::string leafs = first.lumps[4];
        plan.assign = [leafs](int leaf, int *cluster, int *area) {
            *cluster = *area = BW_Get32(leafs, (size_t)leaf * 48 + 8) >= 0 ? 1 : 0;
        };
        return plan;
    }

    void LoadWorld(const bwMapSpec_t &plan) {
        std::string file = RW_MapFile(plan);
        RT_Files()["maps/w.bsp"].assign(file.begin(), file.end());
        Start();
        re->LoadWorld("maps/w.bsp");
        ASSERT_TRUE(tr.world);
    }

    struct Counts {
        int room[2];  // draw surfaces of each room
        int leafs;
    };

    // One scene from the point looking along +x; which world surfaces it queued.
    Counts View(float x, float y, float z, const byte *areamask = NULL) {
        re->BeginFrame(STEREO_CENTER);
        re->ClearScene();
        sceneDef_t fd = {};
        fd.width = 640;
        fd.height = 480;
        fd.fieldOfViewX = 90;
        fd.fieldOfViewY = 73.74f;
        VectorSet(fd.viewOrigin, x, y, z);
        AxisClear(fd.viewAxis);
        if (areamask) memcpy(fd.areamask, areamask, sizeof(fd.areamask));
        int first = tr.refdef.numDrawSurfs;
        re->RenderScene(&fd);
        Counts c = {{0, 0}, tr.pc.c_leafs};
        for (int i = first; i < tr.refdef.numDrawSurfs; i++) {
            int *surface = backEndData[tr.smpFrame]->drawSurfs[i].surface;
            for (int s = 0; s < tr.world->numsurfaces; s++)
                if (tr.world->surfaces[s].data == surface) c.room[s / 6]++;
        }
        re->EndFrame(NULL, NULL);
        return c;
    }
};

}  // namespace

TEST_F(WorldWalkTest, TheOtherClusterIsLeftOutUnlessVisibilityIsOff) {
    LoadWorld(TwoRooms());
    // marks are redone when the eye's cluster changes: first everything, then by visibility
    Cvar_Set("r_novis", "1");
    Counts novis = View(-300, 0, 64);
    EXPECT_GT(novis.room[1], 0) << "room 1 lies ahead, behind the wall";
    Cvar_Set("r_novis", "0");
    Counts inside = View(100, 0, 64);
    EXPECT_GT(inside.room[1], 0);
    EXPECT_EQ(0, inside.room[0]) << "behind the eye";
    Counts seen = View(-300, 0, 64);
    // looking at the room's +x wall: it, the floor and the ceiling
    EXPECT_GE(seen.room[0], 3);
    EXPECT_EQ(0, seen.room[1]);
    EXPECT_GT(novis.leafs, seen.leafs);

    // marks stay where they were while locked, wherever the eye goes
    Cvar_Set("r_lockpvs", "1");
    EXPECT_EQ(0, View(100, 0, 64).room[1]);
    Cvar_Set("r_lockpvs", "0");
    EXPECT_GT(View(100, 0, 64).room[1], 0);

    // the eye's own area masked: nothing of it
    byte mask[MAX_MAP_AREA_BYTES] = {2};
    EXPECT_EQ(0, View(100, 0, 64, mask).room[1]);
    EXPECT_GT(View(100, 0, 64).room[1], 0);
}

TEST_F(WorldWalkTest, AFaceCullsOnlyBeyondItsMarginAndPointsFindTheirLeaves) {
    LoadWorld(TwoRooms());
    // from outside room 0's floor, 8 units below it, the floor is still drawn; 9 below, not
    struct {
        float z;
        int floors;
    } cases[] = {{-8, 1}, {-9, 0}};
    for (auto &c : cases) {
        re->BeginFrame(STEREO_CENTER);
        re->ClearScene();
        sceneDef_t fd = {};
        fd.width = 640, fd.height = 480, fd.fieldOfViewX = 90, fd.fieldOfViewY = 73.74f;
        VectorSet(fd.viewOrigin, -200, 0, c.z);
        // looking up
        VectorSet(fd.viewAxis[0], 0, 0, 1);
        VectorSet(fd.viewAxis[1], 0, 1, 0);
        VectorSet(fd.viewAxis[2], -1, 0, 0);
        Cvar_Set("r_novis", "1");
        int first = tr.refdef.numDrawSurfs;
        re->RenderScene(&fd);
        int floors = 0;
        for (int i = first; i < tr.refdef.numDrawSurfs; i++)
            floors += backEndData[tr.smpFrame]->drawSurfs[i].surface == tr.world->surfaces[0].data;
        EXPECT_EQ(c.floors, floors) << c.z;
        re->EndFrame(NULL, NULL);
    }
    vec3_t a = {-200, 0, 64}, b = {200, 0, 64};
    EXPECT_EQ(0, R_PointInLeaf(a)->cluster);
    EXPECT_EQ(1, R_PointInLeaf(b)->cluster);
    EXPECT_EQ(0, R_PointInLeaf(a)->contents);
}

TEST_F(WorldWalkTest, PointQueriesWithoutAWorldAreDropErrors) {
    Start();
    vec3_t p = {0, 0, 0};
    EXPECT_THROW(R_PointInLeaf(p), refTestError_t);
}

class MarkTest : public WorldWalkTest {
protected:
    // a square of side 32 around (0, 0) at height z, projected by dz, wound clockwise as seen
    // against the projection, as the client game winds its marks
    int Mark(float z, float dz, int maxPoints, int maxFragments, std::vector<float> *points, std::vector<decalFragment_t> *frags) {
        vec3_t corners[4] = {{-16, -16, z}, {-16, 16, z}, {16, 16, z}, {16, -16, z}};
        if (dz > 0) {
            VectorSet(corners[1], 16, -16, z);
            VectorSet(corners[3], -16, 16, z);
        }
        vec3_t projection = {0, 0, dz};
        points->resize(3 * (maxPoints > 0 ? maxPoints : 1));
        frags->resize(maxFragments > 0 ? maxFragments : 1);
        return re->MarkFragments(4, corners, projection, maxPoints, points->data(), maxFragments, frags->data());
    }
};

TEST_F(MarkTest, AMarkIsClippedToTheFacesItCovers) {
    LoadWorld(RW_BoxRoomPlan());
    std::vector<float> points;
    std::vector<decalFragment_t> frags;
    // down onto the floor: its two triangles each take half the square
    int n = Mark(16, -64, 64, 16, &points, &frags);
    ASSERT_EQ(2, n);
    double area = 0;
    for (int f = 0; f < n; f++) {
        const decalFragment_t &fr = frags[f];
        for (int i = 0; i < fr.numPoints; i++) {
            const float *p = &points[3 * (fr.firstPoint + i)];
            EXPECT_NEAR(0, p[2], 1e-4);
            EXPECT_LE(fabs(p[0]), 16.001);
            EXPECT_LE(fabs(p[1]), 16.001);
        }
        for (int i = 1; i + 1 < fr.numPoints; i++) {
            const float *p0 = &points[3 * fr.firstPoint], *p1 = &points[3 * (fr.firstPoint + i)];
            const float *p2 = &points[3 * (fr.firstPoint + i + 1)];
            area += fabs((p1[0] - p0[0]) * (p2[1] - p0[1]) - (p2[0] - p0[0]) * (p1[1] - p0[1])) / 2;
        }
    }
    EXPECT_NEAR(32 * 32, area, 0.1);

    // up, away from the floor and short of the ceiling: nothing
    EXPECT_EQ(0, Mark(16, 64, 64, 16, &points, &frags));
    // up onto the ceiling, which lies within the 20 units a mark reaches ahead of its polygon
    EXPECT_EQ(2, Mark(120, 64, 64, 16, &points, &frags));
    // a single fragment asked for; room for one fragment's points only
    EXPECT_EQ(1, Mark(16, -64, 64, 1, &points, &frags));
    EXPECT_EQ(1, Mark(16, -64, 3, 16, &points, &frags));
    // no room at all
    EXPECT_EQ(0, Mark(16, -64, 64, 0, &points, &frags));
}

TEST_F(MarkTest, NoMarkSurfacesAndTriangleSoupsTakeNone) {
    const char *script = "textures/room/0 { surfaceparm nomarks\n{ map $lightmap\n} }\n";
    RT_Files()["scripts/room.shader"].assign(script, script + strlen(script));
    bwMapSpec_t plan = RW_BoxRoomPlan();
    bwSurface_t soup;
    soup.type = 3;
    soup.shader = 1;
    soup.verts = {{-64, -64, 8}, {64, -64, 8}, {0, 64, 8}};
    soup.indexes = {0, 1, 2};
    plan.surfaces.push_back(soup);
    LoadWorld(plan);
    std::vector<float> points;
    std::vector<decalFragment_t> frags;
    EXPECT_EQ(0, Mark(16, -64, 64, 16, &points, &frags));
    EXPECT_EQ(2, Mark(120, 64, 64, 16, &points, &frags)) << "the ceiling's shader takes marks";
}

// The sky: a ceiling of a sky shader with a box goes through the sky's clipping and box drawing.
TEST_F(WorldWalkTest, ASkyCeilingDraws) {
    const char *script = "textures/sky { surfaceparm sky\nskyparms env/sky - -\n}\n";
    RT_Files()["scripts/sky.shader"].assign(script, script + strlen(script));
    bwMapSpec_t plan = RW_BoxRoomPlan();
    plan.shaders.push_back({"textures/sky", SURF_SKY, 1});
    plan.surfaces[1].shader = 6;
    LoadWorld(plan);
    EXPECT_TRUE(tr.world->surfaces[1].shader->isSky);
    View(0, 0, 64);
    R_SyncRenderThread();
}

// Inline models: the loader registers every model of the map as "*N" with its bounds, and an
// entity of one adds that model's surfaces (and only where the view can see its box).
TEST_F(WorldWalkTest, InlineModelsAreRegisteredAndDrawnByTheirEntities) {
    bwMapSpec_t plan = RW_BoxRoomPlan();
    bwBrush_t door = RW_Box(32, -16, 0, 40, 16, 64, 0);
    door.model = 1;
    plan.brushes.push_back(door);
    bwSurface_t face = RW_Quad({32, 0, 32}, {0, -16, 0}, {0, 0, 32}, {-1, 0, 0}, 0);
    face.model = 1;
    plan.surfaces.push_back(face);
    LoadWorld(plan);
    ASSERT_EQ(2, tr.world->numBModels);

    refHandle_t world = re->RegisterModel("*0"), door1 = re->RegisterModel("*1");
    ASSERT_NE(0, world);
    ASSERT_NE(0, door1);
    EXPECT_EQ(door1, re->RegisterModel("*1")) << "found by name, not read again";
    EXPECT_EQ(0, re->RegisterModel("*2"));
    vec3_t mins, maxs;
    re->ModelBounds(door1, mins, maxs);
    EXPECT_EQ(32, mins[0]);
    EXPECT_EQ(-16, mins[1]);
    EXPECT_EQ(40, maxs[0]);
    EXPECT_EQ(64, maxs[2]);

    const msurface_t *doorFace = tr.world->bmodels[1].firstSurface;
    ASSERT_EQ(1, tr.world->bmodels[1].numSurfaces);
    int lightBits = -1;
    auto drawn = [&](float x) {
        re->BeginFrame(STEREO_CENTER);
        re->ClearScene();
        refEntity_t ent = {};
        ent.reType = RT_MODEL;
        ent.modelHandle = door1;
        VectorSet(ent.origin, x, 0, 0);
        AxisClear(ent.axis);
        re->AddRefEntityToScene(&ent);
        vec3_t far = {-100, 100, 100}, near = {24, 0, 32};
        re->AddLightToScene(far, 20, 1, 1, 1);
        re->AddLightToScene(near, 50, 1, 1, 1);
        sceneDef_t fd = {};
        fd.width = 640;
        fd.height = 480;
        fd.fieldOfViewX = 90;
        fd.fieldOfViewY = 73.74f;
        VectorSet(fd.viewOrigin, -64, 0, 32);
        AxisClear(fd.viewAxis);
        int first = tr.refdef.numDrawSurfs;
        re->RenderScene(&fd);
        int count = 0;
        for (int i = first; i < tr.refdef.numDrawSurfs; i++)
            if (backEndData[tr.smpFrame]->drawSurfs[i].surface == doorFace->data) count++;
        lightBits = ((const faceSurface_t *)doorFace->data)->dlightBits[tr.smpFrame];
        re->EndFrame(NULL, NULL);
        return count;
    };
    EXPECT_EQ(1, drawn(0)) << "ahead of the eye";
    // of the scene's lights, the first lies far away and the second beside the door's face: the
    // face keeps the second one's bit, not only the first light's
    EXPECT_EQ(2, lightBits);
    EXPECT_EQ(0, drawn(-200)) << "moved behind the eye";
}
