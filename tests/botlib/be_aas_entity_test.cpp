// The library's entities: updates with their times, when they relink into areas, the world entity
// never linked, entities forgotten a frame after the game stops updating them, and the accessors.
#include "tests/botlib/aas_fixture.h"

#include <functional>
#include <set>

namespace {

void Fake_ModelBounds(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin) {
    for (int i = 0; i < 3; i++) mins[i] = -8, maxs[i] = 8 + angles[1] / 90, origin[i] = 0;
    (void)modelnum;
}

class AasEntityTest : public AasTest {
protected:
    aasBuilt_t b = Aasb_Build(Aasb_ThreeRooms());
    void SetUp() override {
        AasTest::SetUp();
        Start(b);
        botimport.BSPModelMinsMaxsOrigin = Fake_ModelBounds;
    }
    static bot_entitystate_t Box(float x, float y, float z) {
        bot_entitystate_t s = {};
        s.type = 1;
        s.solid = ES_SOLID_BOX;
        s.origin[0] = x, s.origin[1] = y, s.origin[2] = z;
        s.mins[0] = s.mins[1] = -4, s.mins[2] = 0;
        s.maxs[0] = s.maxs[1] = 4, s.maxs[2] = 8;
        s.modelindex = 9;
        s.torsoAnim = 11;
        return s;
    }
    // Updates the entity and tells whether it was linked again: it is unlinked first, so that only
    // a relink puts it back into areas.
    bool Relinks(int entnum, bot_entitystate_t s) {
        aas_entity_t *ent = &aasworld.entities[entnum];
        AAS_UnlinkEntityAreas(ent->areas);
        ent->areas = nullptr;
        EXPECT_EQ(AAS_UpdateEntity(entnum, &s), BLR_OK);
        return ent->areas != nullptr;
    }
    std::set<int> AreasOf(int entnum) {
        std::set<int> areas;
        for (aas_arealink_t *l = aasworld.entities[entnum].areas; l; l = l->next_area) areas.insert(l->areanum);
        return areas;
    }
};

TEST_F(AasEntityTest, UpdatesLinkAndTimeTheEntity) {
    bot_entitystate_t s = Box(200, 64, 20);
    ASSERT_EQ(AAS_UpdateEntity(5, &s), BLR_OK);
    EXPECT_EQ(AreasOf(5), (std::set<int>{3}));
    aas_entityinfo_t info;
    AAS_EntityInfo(5, &info);
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(info.number, 5);
    EXPECT_EQ(info.type, 1);
    EXPECT_EQ(info.modelindex, 9);
    EXPECT_EQ(info.torsoAnim, 11);
    EXPECT_FLOAT_EQ(info.updatetime, 0.1f);
    EXPECT_EQ(info.origin[0], 200);
    EXPECT_EQ(info.maxs[2], 8);

    AAS_StartFrame(0.3f);
    AAS_EntityInfo(5, &info);
    EXPECT_EQ(info.valid, 0);  // not yet updated this frame, the last state kept
    EXPECT_EQ(info.origin[0], 200);
    s.origin[0] = 140;  // into the doorway, and into room 1 with the presence box
    ASSERT_EQ(AAS_UpdateEntity(5, &s), BLR_OK);
    AAS_EntityInfo(5, &info);
    EXPECT_FLOAT_EQ(info.updateinterval, 0.2f);
    EXPECT_EQ(info.lastorigin[0], 200);
    EXPECT_EQ(AreasOf(5), (std::set<int>{1, 2}));

    // not updated during a frame: unlinked at the start of the next one
    AAS_StartFrame(0.4f);
    EXPECT_EQ(AreasOf(5).size(), 2u);
    AAS_StartFrame(0.5f);
    EXPECT_TRUE(AreasOf(5).empty());
    for (int a = 1; a < aasworld.numareas; a++) EXPECT_FALSE(aasworld.arealinkedentities[a]);

    ASSERT_EQ(AAS_UpdateEntity(6, &s), BLR_OK);
    EXPECT_FALSE(AreasOf(6).empty());
    ASSERT_EQ(AAS_UpdateEntity(6, nullptr), BLR_OK);  // no state: unlinked, the state kept
    EXPECT_TRUE(AreasOf(6).empty());
    EXPECT_EQ(aasworld.entities[6].i.origin[0], 140);
    EXPECT_EQ(aasworld.numfreelinks, aasworld.linkheapsize);
}

TEST_F(AasEntityTest, WhenEntitiesRelink) {
    bot_entitystate_t s = Box(200, 64, 20);
    EXPECT_TRUE(Relinks(5, s));  // the first frame links everything
    AAS_StartFrame(0.2f);
    EXPECT_FALSE(Relinks(5, s));
    EXPECT_FALSE(Relinks(5, s));
    s.mins[2] = -2;  // a box change at the same origin
    EXPECT_TRUE(Relinks(5, s));
    s.origin[2] = 21;
    EXPECT_TRUE(Relinks(5, s));
    s.angles[0] = 30;  // a box entity's angles are stored without relinking
    EXPECT_FALSE(Relinks(5, s));
    EXPECT_EQ(aasworld.entities[5].i.angles[0], 30);

    // an inline model takes its bounds from the model, and relinks when it turns
    bot_entitystate_t m = Box(64, 64, 32);
    m.solid = ES_SOLID_MODEL;
    m.angles[1] = 90;
    EXPECT_TRUE(Relinks(7, m));
    EXPECT_EQ(aasworld.entities[7].i.maxs[0], 9);
    EXPECT_FALSE(Relinks(7, m));
    m.angles[1] = 180;
    EXPECT_TRUE(Relinks(7, m));
    EXPECT_EQ(aasworld.entities[7].i.maxs[0], 10);
}

TEST_F(AasEntityTest, TheWorldIsNeverLinked) {
    bot_entitystate_t s = Box(64, 64, 32);
    ASSERT_EQ(AAS_UpdateEntity(ENTITYNUM_WORLD, &s), BLR_OK);
    EXPECT_EQ(aasworld.entities[ENTITYNUM_WORLD].i.valid, 1);
    EXPECT_FALSE(aasworld.entities[ENTITYNUM_WORLD].areas);
}

TEST_F(AasEntityTest, Accessors) {
    bot_entitystate_t s = Box(64, 64, 32);
    s.type = 4;  // a mover
    s.modelindex = 3;
    AAS_UpdateEntity(8, &s);
    s.origin[0] = 100;
    AAS_UpdateEntity(9, &s);
    vec3_t origin;
    EXPECT_EQ(AAS_MoverOriginByModel(3, origin), 1);
    EXPECT_EQ(origin[0], 64);  // the first in number order
    EXPECT_EQ(AAS_MoverOriginByModel(4, origin), 0);
    EXPECT_EQ(AAS_EntityModelindex(8), 3);
    EXPECT_EQ(AAS_EntityModelNum(9), 3);
    EXPECT_EQ(AAS_EntityType(9), 4);
    EXPECT_EQ(AAS_NextValidEntity(-7), 8);
    EXPECT_EQ(AAS_NextValidEntity(8), 9);
    EXPECT_EQ(AAS_NextValidEntity(9), 0);
    EXPECT_EQ(AAS_NextValidEntity(1 << 30), 0);
    EXPECT_TRUE(fake.prints.empty());

    const struct {
        std::function<int()> call;
        const char *message;
    } errors[] = {
        {[] { return AAS_EntityModelindex(1024); }, "AAS_EntityModelindex: entnum 1024 out of range\n"},
        {[] { return AAS_EntityType(-1); }, "AAS_EntityType: entnum -1 out of range\n"},
        {[] { return AAS_EntityModelNum(5000); }, "AAS_EntityModelNum: entnum 5000 out of range\n"},
        {[] {
             aas_entityinfo_t info;
             AAS_EntityInfo(1024, &info);
             return info.valid + info.number;
         },
         "AAS_EntityInfo: entnum 1024 out of range\n"},
    };
    for (auto &e : errors) {
        fake.prints.clear();
        EXPECT_EQ(e.call(), 0);
        EXPECT_EQ(fake.prints, (std::vector<std::pair<int, std::string>>{{PL_FATAL, e.message}}));
    }
    // before the world is initialised
    aasworld.initialized = 0;
    fake.prints.clear();
    EXPECT_EQ(AAS_EntityType(9), 0);
    EXPECT_EQ(AAS_EntityModelNum(9), 0);
    EXPECT_EQ(AAS_EntityModelindex(9), 3);
    EXPECT_TRUE(fake.prints.empty());
    aas_entityinfo_t info;
    memset(&info, 0xff, sizeof(info));
    AAS_EntityInfo(9, &info);
    EXPECT_EQ(info.valid + info.number + info.torsoAnim, 0);
    EXPECT_EQ(Prints(), "AAS_EntityInfo: aasworld not initialized\n");
    // and before anything is loaded
    AAS_Shutdown();
    fake.prints.clear();
    EXPECT_EQ(AAS_UpdateEntity(3, &s), BLR_NOAASDATA);
    EXPECT_EQ(fake.prints, (std::vector<std::pair<int, std::string>>{{PL_MESSAGE, "AAS_UpdateEntity: not loaded\n"}}));
    EXPECT_EQ(AAS_NextValidEntity(0), 0);
}

}  // namespace
