// Mover entities: the model-type table from the map's entity text (known classes in any letter
// case, out-of-range model numbers reported, later entities overwriting earlier ones), whether a
// bot stands on a mover (16 beyond its sides still counts, 17 does not), whether it is down, its
// bottom centre and a bobbing platform's ends; and the step toward a goal on each kind of entity.
#include "tests/botlib/move_fixture.h"

namespace {

class MoverEntsTest : public BotAiTest {
protected:
    void Entity(int ent, int model, float z, int type = 4) {
        bot_entitystate_t s = {};
        s.type = type;
        s.solid = ES_SOLID_MODEL;
        s.modelindex = model;
        VectorSet(s.origin, 0, 0, z);
        be->BotUpdateEntity(ent, &s);
    }
};

TEST_F(MoverEntsTest, TheModelTypeTable) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 256, 256, 256)};
    d.entities = "{\n\"classname\" \"worldspawn\"\n}\n"
                 "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n"
                 "{\n\"classname\" \"FUNC_Bobbing\"\n\"model\" \"*2\"\n}\n"
                 "{\n\"classname\" \"func_door\"\n\"model\" \"*3\"\n}\n"
                 "{\n\"classname\" \"func_static\"\n\"model\" \"*4\"\n}\n"
                 "{\n\"classname\" \"func_train\"\n\"model\" \"*5\"\n}\n"
                 "{\n\"classname\" \"func_door\"\n\"model\" \"*6\"\n}\n"
                 "{\n\"classname\" \"func_static\"\n\"model\" \"*6\"\n}\n"
                 "{\n\"classname\" \"func_plat\"\n}\n"
                 "{\n\"model\" \"*7\"\n}\n"
                 "{\n\"classname\" \"func_door\"\n\"model\" \"*255\"\n}\n"
                 "{\n\"classname\" \"func_plat\"\n\"model\" \"*256\"\n}\n"
                 "{\n\"classname\" \"func_bobbing\"\n\"model\" \"*99999999999999\"\n}\n"
                 "{\n\"classname\" \"func_static\"\n\"model\" \"\"\n}\n";
    ASSERT_EQ(Load(d), BLR_OK) << Prints();
    const int expect[] = {MODELTYPE_FUNC_STATIC, MODELTYPE_FUNC_PLAT, MODELTYPE_FUNC_BOBBING, MODELTYPE_FUNC_DOOR,
                          MODELTYPE_FUNC_STATIC, 0, MODELTYPE_FUNC_STATIC, 0};
    for (int i = 0; i < 8; i++) EXPECT_EQ(BotModelType(i), expect[i]) << i;
    EXPECT_EQ(BotModelType(255), MODELTYPE_FUNC_DOOR);
    EXPECT_EQ(BotModelType(256), 0);
    EXPECT_EQ(BotModelType(-1), 0);
    EXPECT_NE(Prints().find("entity func_plat model number out of range\n"), std::string::npos);
    EXPECT_NE(Prints().find("entity func_bobbing model number out of range\n"), std::string::npos);
}

// A plat of inline model 1 over the shaft of the elevator world.
aasDesc_t PlatWorld(void) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 64, 128), Aasb_Room(128, 0, 0, 192, 64, 256),
               Aasb_Room(192, 0, 64, 320, 64, 192)};
    d.models = {{{128, 0, -8}, {192, 64, 64}}, {{400, 400, 0}, {410, 410, 10}}};
    d.entities = "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n";
    return d;
}

TEST_F(MoverEntsTest, StandingOnAMoverAndWhereItIs) {
    ASSERT_EQ(Load(PlatWorld()), BLR_OK) << Prints();
    AddPlat(1, -32, 0);
    Frame();
    aas_reachability_t r = {};
    r.facenum = 1;
    r.traveltype = TT_ELEVATOR;
    VectorSet(r.start, 100, 32, 18);
    // on its top (32 at -32); 16 beyond its -x side still counts, 17 does not (its solid made
    // wider than the model, so that the trace finds it there)
    fakeWorld[plats[0].solid].mins[0] -= 40;
    vec3_t on = {160, 32, 32}, edge = {128 - 16, 32, 32}, past = {128 - 17, 32, 32}, above = {160, 32, 100};
    EXPECT_EQ(BotStandsOnMover(on, 0, &r), 1);
    EXPECT_EQ(BotStandsOnMover(edge, 0, &r), 1);
    EXPECT_EQ(BotStandsOnMover(past, 0, &r), 0);
    EXPECT_EQ(BotStandsOnMover(above, 0, &r), 0);
    EXPECT_EQ(BotStandsOnMover(on, plats[0].ent, &r), 0);  // the trace skips it
    // down while its top (32) is below the start (18)? no; at -60 (top 4) it is
    EXPECT_EQ(BotMoverIsDown(&r), 0);
    plats[0].z = -60;
    Frame();
    EXPECT_EQ(BotMoverIsDown(&r), 1);
    vec3_t center;
    BotMoverBottomCenter(&r, center);
    EXPECT_EQ(center[0], 160);
    EXPECT_EQ(center[1], 32);
    EXPECT_EQ(center[2], 18);  // the ride's start height

    // model 2 has no entity: the messages, and answers from the model alone
    r.facenum = 2;
    fake.prints.clear();
    EXPECT_EQ(BotStandsOnMover(on, 0, &r), 0);
    EXPECT_EQ(BotMoverIsDown(&r), 0);
    BotMoverBottomCenter(&r, center);
    EXPECT_EQ(center[0], 405);
    EXPECT_EQ(center[2], 18);
    vec3_t start = {1, 1, 1}, end = {1, 1, 1}, origin = {7, 7, 7};
    BotFuncBobStartEnd(&r, start, end, origin);
    EXPECT_EQ(start[0] + start[1] + start[2] + end[0] + end[1] + end[2], 0);
    EXPECT_EQ(Prints(), "no entity with model 2\nno entity with model 2\nno entity with model 2\n"
                        "BotFuncBobStartEnd: no entity with model 2\n");
}

// A bobbing platform's reachability carries its flags and both ends of the ride: along x, y or z
// by the flags, the far coordinates signed 16-bit; the origin is the platform's present centre.
TEST_F(MoverEntsTest, ABobbingPlatformsEnds) {
    ASSERT_EQ(Load(PlatWorld()), BLR_OK);
    AddPlat(1, 0, 0);
    Frame();
    Entity(plats[0].ent, 1, 0);
    struct {
        int flags;
        int axis;
    } cases[] = {{1, 0}, {2, 1}, {0, 2}, {4, 2}, {3, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.flags);
        aas_reachability_t r = {};
        r.facenum = (c.flags << 16) | 1;
        r.edgenum = (int)((uint32_t)(uint16_t)-300 << 16 | (uint16_t)200);
        vec3_t start, end, origin;
        BotFuncBobStartEnd(&r, start, end, origin);
        const float mid[3] = {160, 32, 28};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(start[i], i == c.axis ? -300 : mid[i]) << i;
            EXPECT_EQ(end[i], i == c.axis ? 200 : mid[i]) << i;
            EXPECT_EQ(origin[i], mid[i]) << i;  // the entity at 0: the model's own middle
        }
    }
}

// The step on the ground over entities: on a func_plat whose reachability is not the one being
// followed it takes the plat's own with a fresh time-out (and says so); a door or a static brush
// is walked over; on anything else the bot is blocked on an obstacle.
TEST_F(MoverEntsTest, TheStepOnEachKindOfEntity) {
    aasDesc_t d = PlatWorld();
    d.entities += "{\n\"classname\" \"func_door\"\n\"model\" \"*3\"\n}\n";
    d.models.push_back({{20, 0, 0}, {60, 64, 4}});  // *3: a slab on the first floor
    ASSERT_EQ(Load(d), BLR_OK);
    AddPlat(1, -60, 0);
    Frame();
    moveBot_t b = NewBot(0, 160, 32, 28.5f);  // the box resting on the plat's top at 4
    bot_goal_t goal = {};
    goal.areanum = 3;
    VectorSet(goal.origin, 280, 32, 64);
    bot_movestate_t *ms = BotMoveStateFromHandle(b.movestate);
    int platreach = AAS_NextMoverReachability(0, 1), walk = 0;
    for (int i = 1; i < aasworld.reachabilitysize && !walk; i++)
        if ((aasworld.reachability[i].traveltype & TT_TYPEMASK) == TT_WALK) walk = i;
    ASSERT_GT(platreach, 0);
    ASSERT_GT(walk, 0);
    ms->lastreachnum = walk;  // not the plat's
    Frame();
    Step(b, &goal);
    EXPECT_EQ(ms->lastreachnum, platreach);
    EXPECT_NEAR(ms->reachability_time, now + 10, 1e-3);
    EXPECT_TRUE(b.result.flags & MOVERESULT_ON_FUNC_PLAT) << b.result.flags;
    EXPECT_EQ(b.result.traveltype, TT_ELEVATOR);

    // a door under the feet: walked over as the floor
    fakeWorld.push_back({{20, 0, 0}, {60, 64, 4}, CONTENTS_SOLID, 90});
    Entity(90, 3, 0, 1);
    b.origin[0] = 40, b.origin[1] = 32, b.origin[2] = 28.5f;
    b.onground = 1;
    Step(b, &goal);
    EXPECT_EQ(b.result.blocked, 0);
    EXPECT_EQ(b.result.traveltype, TT_ELEVATOR);
    // another entity: an obstacle
    Entity(90, 7, 0, 1);
    b.origin[0] = 40, b.origin[1] = 32, b.origin[2] = 28.5f;
    b.onground = 1;
    Step(b, &goal);
    EXPECT_EQ(b.result.blocked, 1);
    EXPECT_EQ(b.result.blockentity, 90);
    EXPECT_EQ(b.result.flags, MOVERESULT_ON_OBSTACLE);
    FreeBot(b);
}

}  // namespace
