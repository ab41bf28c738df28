// The step toward a goal through the export table on generated worlds: a bot driven frame by frame
// reaches an item across a step, a doorway, a ladder, a jump and an elevator; then the move
// states' handles, avoid spots and avoided reachabilities, the reachability time-outs, the area
// of a bot, and what the step answers in the goal area, without a route, in the air and on movers.
#include "tests/botlib/move_fixture.h"

namespace {

struct crossing_t {
    const char *name;
    aasDesc_t world;
    std::vector<std::pair<int, int>> plats;  // model, and the entity's bottom and top heights below
    float platbottom, plattop;
    aasbVec3_t start, item;
    int via;  // the travel type the route must use
};

std::vector<crossing_t> Crossings(void) {
    std::vector<crossing_t> all;
    {
        crossing_t c;
        c.name = "step";
        c.world.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, 16, 256, 128, 128)};
        c.start = {32, 64, 0};
        c.item = {200, 64, 40};
        c.via = TT_WALK;
        all.push_back(c);
    }
    {
        crossing_t c;
        c.name = "doorway";
        c.world.rooms = {Aasb_Room(0, 0, 0, 128, 256, 128), Aasb_Room(128, 96, 0, 160, 160, 96),
                         Aasb_Room(160, 0, 0, 288, 256, 128)};
        c.start = {32, 24, 0};
        c.item = {250, 220, 20};
        c.via = TT_WALK;
        all.push_back(c);
    }
    {
        crossing_t c;
        c.name = "ladder";
        c.world.rooms = {Aasb_Room(32, 0, 0, 160, 128, 128), Aasb_Room(0, 0, 0, 32, 128, 256),
                         Aasb_Room(0, 0, 256, 32, 128, 320), Aasb_Room(-128, 0, 256, 0, 128, 320)};
        c.world.rooms[1].ladder = 0;
        c.world.rooms[2].floor = false;
        // up the ladder and over the shaft's top onto the floor beside it
        Aasb_Walk(c.world, 1, 2, 20, 20);
        aasReach_t up;
        up.from = 2, up.to = 4, up.traveltype = TT_LADDER, up.traveltime = 50, up.points = true;
        up.start = {2, 64, 100}, up.end = {-16, 64, 256};
        c.world.reaches.push_back(up);
        aasReach_t down;  // a way out, without which the floor is no routing goal
        down.from = 4, down.to = 2, down.traveltype = TT_WALKOFFLEDGE, down.traveltime = 100, down.points = true;
        down.start = {-1, 64, 256}, down.end = {16, 64, 0};
        c.world.reaches.push_back(down);
        c.start = {120, 64, 0};
        c.item = {-64, 64, 280};
        c.via = TT_LADDER;
        all.push_back(c);
    }
    {
        crossing_t c;
        c.name = "jump";
        c.world.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, -300, 188, 128, 128),
                         Aasb_Room(188, 0, 0, 316, 128, 128)};
        c.start = {32, 64, 0};
        c.item = {280, 64, 20};
        c.via = TT_JUMP;
        all.push_back(c);
    }
    {
        crossing_t c;
        c.name = "elevator";
        c.world.rooms = {Aasb_Room(0, 0, 0, 128, 64, 128), Aasb_Room(128, 0, 0, 192, 64, 256),
                         Aasb_Room(192, 0, 64, 320, 64, 192)};
        c.world.models = {{{128, 0, -8}, {192, 64, 64}}};
        c.world.entities = "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n";
        c.plats = {{1, 0}};
        c.platbottom = -64, c.plattop = 0;
        c.start = {32, 32, 0};
        c.item = {280, 32, 90};
        c.via = TT_ELEVATOR;
        all.push_back(c);
    }
    return all;
}

// Each world: the item is the one goal there is, the route crosses by the travel type named, and
// the bot driven by its own actions touches the item within 20 seconds.
TEST_F(BotAiTest, ABotReachesItsItemAcrossEachKindOfCrossing) {
    for (crossing_t &c : Crossings()) {
        SCOPED_TRACE(c.name);
        be->BotLibShutdown();
        ASSERT_EQ(be->BotLibSetup(), BLR_OK);
        items.clear();
        plats.clear();
        now = 0;
        c.world.entities += Move_ItemEntity("item_health", c.item[0], c.item[1], c.item[2]);
        ASSERT_EQ(Load(c.world), BLR_OK) << Prints();
        AddItem("item_health", c.item[0], c.item[1], c.item[2]);
        for (auto &p : c.plats) AddPlat(p.first, c.platbottom, c.plattop);
        Frame();
        Frame();
        moveBot_t b = NewBot(0, c.start[0], c.start[1], c.start[2]);
        int inventory[BOT_INVENTORY_SIZE] = {};
        bot_goal_t goal;
        if (!be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL) ||
            !be->ai.BotGetTopGoal(b.goalstate, &goal)) {
            ADD_FAILURE() << "no goal chosen";
            FreeBot(b);
            continue;
        }
        EXPECT_EQ(goal.entitynum, MOVE_ITEM_ENTITY);
        EXPECT_EQ(goal.areanum, (int)c.world.rooms.size());
        std::string track;
        bool crossed = false;
        int frames = -1;
        for (int i = 0; i < 200 && frames < 0; i++) {
            if (be->ai.BotTouchingGoal(b.origin, &goal)) frames = i;
            if (frames >= 0) break;
            Frame();
            Step(b, &goal);
            crossed = crossed || (b.result.traveltype & TT_TYPEMASK) == c.via;
            char line[160];
            snprintf(line, sizeof(line), "%d: (%.1f %.1f %.1f) tt %d fl 0x%x fail %d act 0x%x\n", i, b.origin[0],
                     b.origin[1], b.origin[2], b.result.traveltype, b.result.flags, b.result.failure,
                     b.input.actionflags);
            track += line;
        }
        EXPECT_GE(frames, 0) << track << Prints();
        EXPECT_TRUE(crossed) << track;
        FreeBot(b);
    }
}

// Two rooms joined by walks both ways, a pool beside the first and a corner of solid.
aasDesc_t TwoRooms(void) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 256, 256, 256), Aasb_Room(256, 0, 0, 512, 256, 256),
               Aasb_Room(0, 256, -256, 256, 512, 128)};
    d.rooms[2].contents = AC_WATER;
    Aasb_Walk(d, 1, 2, 100, 100);
    aasReach_t out;  // only out of the pool: the first room's one way leads to the second
    out.from = 3, out.to = 1;
    d.reaches.push_back(out);
    return d;
}

class StepTest : public BotAiTest {
protected:
    moveBot_t b;
    bot_goal_t goal = {};
    void SetUp() override {
        BotAiTest::SetUp();
        ASSERT_EQ(Load(TwoRooms()), BLR_OK) << Prints();
        b.movestate = be->ai.BotAllocMoveState();
        ASSERT_EQ(b.movestate, 1);
        VectorSet(b.origin, 64, 128, 0);
        VectorSet(goal.origin, 400, 128, 0);
        goal.areanum = 2;
    }
    void TearDown() override {
        be->ai.BotFreeMoveState(b.movestate);
        BotAiTest::TearDown();
    }
    bot_movestate_t *Ms() { return BotMoveStateFromHandle(b.movestate); }
    int Reach(int from, int to) {
        const aas_areasettings_t &s = aasworld.areasettings[from];
        for (int i = 0; i < s.numreachableareas; i++)
            if (aasworld.reachability[s.firstreachablearea + i].areanum == to) return s.firstreachablearea + i;
        return 0;
    }
    // One step as the game would make it, the input of the frame read back.
    void Once() {
        Frame();
        Step(b, &goal);
    }
};

TEST_F(StepTest, HandlesAndTheGameModulesRecord) {
    fake.prints.clear();
    bot_initmove_t init = {};
    be->ai.BotInitMoveState(0, &init);
    be->ai.BotInitMoveState(65, &init);
    be->ai.BotInitMoveState(2, &init);
    bot_moveresult_t result;
    memset(&result, 0x55, sizeof(result));
    be->ai.BotMoveToGoal(&result, 2, &goal, MOVE_TFL);
    EXPECT_EQ(result.failure, 0);  // cleared, nothing more
    EXPECT_EQ(result.weapon, 0x55555555);  // left as passed
    be->ai.BotFreeMoveState(2);
    EXPECT_EQ(Prints(), "move state handle 0 out of range\nmove state handle 65 out of range\n"
                        "invalid move state 2\ninvalid move state 2\ninvalid move state 2\n");
    EXPECT_EQ(fake.prints[0].first, PL_FATAL);

    // of the game's flags only the five are taken; the others the state keeps
    bot_movestate_t *ms = Ms();
    ms->moveflags = MOVEFLAG_GRAPPLE_ACTIVE | MOVEFLAG_TELEPORTED;
    init.or_moveflags = 0xFFFF & ~MOVEFLAG_TELEPORTED;
    init.client = 3;
    init.thinktime = 0.25f;
    be->ai.BotInitMoveState(b.movestate, &init);
    EXPECT_EQ(ms->moveflags, MOVEFLAG_GRAPPLE_ACTIVE | MOVEFLAG_ON_GROUND | MOVEFLAG_WATER_JUMP |
                                 MOVEFLAG_GRAPPLE_PULL | MOVEFLAG_WALK);
    EXPECT_EQ(ms->client, 3);
    EXPECT_EQ(ms->thinktime, 0.25f);
    be->ai.BotResetMoveState(b.movestate);
    EXPECT_EQ(ms->moveflags, 0);

    std::vector<int> handles;
    for (int i = 0; i < MAX_MOVESTATES; i++) handles.push_back(be->ai.BotAllocMoveState());
    EXPECT_EQ(handles[MAX_MOVESTATES - 2], MAX_MOVESTATES);
    EXPECT_EQ(handles.back(), 0);
    for (int h : handles)
        if (h) be->ai.BotFreeMoveState(h);
}

// Toward the goal: the walk out of the first room, then in the goal area straight at the goal
// slowing within 100 of it; there the reachability and area are forgotten.
TEST_F(StepTest, TheRouteAndTheGoalArea) {
    Once();
    EXPECT_EQ(b.result.failure, 0);
    EXPECT_EQ(b.result.traveltype, TT_WALK);
    EXPECT_EQ(Ms()->lastreachnum, Reach(1, 2));
    EXPECT_EQ(Ms()->lastareanum, 1);
    EXPECT_EQ(Ms()->lastgoalareanum, 2);
    EXPECT_NEAR(Ms()->reachability_time, now + 5, 1e-3);
    EXPECT_EQ(Ms()->avoidreach, Reach(1, 2));
    EXPECT_NEAR(Ms()->avoidreachtime, now + 6, 1e-3);
    VectorSet(b.origin, 340, 128, 0);
    Once();
    EXPECT_EQ(b.result.traveltype, TT_WALK);
    EXPECT_NEAR(b.input.speed, 4 * 60, 0.01);
    EXPECT_EQ(Ms()->lastreachnum, 0);
    EXPECT_EQ(Ms()->lastareanum, 0);
    VectorSet(b.origin, 395, 128, 0);
    Once();
    EXPECT_NEAR(b.input.speed, 4 * 5, 0.01);
    VectorSet(b.origin, 398, 128, 0);
    Once();
    EXPECT_EQ(b.input.speed, 0);  // below 10: none
    // swimming in the goal area: straight at it in 3-D, the view along
    goal.areanum = 3;
    VectorSet(goal.origin, 128, 400, -100);
    VectorSet(b.origin, 128, 300, -50);
    Once();
    EXPECT_EQ(b.result.traveltype, TT_SWIM);
    EXPECT_EQ(b.result.flags, MOVERESULT_SWIM_VIEW);
    EXPECT_NEAR(b.input.speed, 400, 0.01);  // more than 100 away
}

TEST_F(StepTest, FailuresNoGoalNoRouteAndNoArea) {
    Frame();
    bot_moveresult_t result = {};
    be->ai.BotMoveToGoal(&result, b.movestate, nullptr, MOVE_TFL);
    EXPECT_EQ(result.failure, 1);
    goal.areanum = aasworld.numareas;  // from the game module: out of range
    Step(b, &goal);
    EXPECT_EQ(b.result.failure, 1);
    goal.areanum = 2;
    // no route with walking not allowed
    bot_initmove_t init = {};
    VectorCopy(b.origin, init.origin);
    init.client = 0;
    init.thinktime = 0.1f;
    init.presencetype = PT_NORMAL;
    init.or_moveflags = MOVEFLAG_ON_GROUND;
    be->ai.BotInitMoveState(b.movestate, &init);
    be->ai.BotMoveToGoal(&result, b.movestate, &goal, TF_JUMP | TF_AIR);
    EXPECT_EQ(result.failure, 1);
    EXPECT_EQ(result.blocked, 0);
    EXPECT_EQ(Ms()->lastreachnum, 0);
    // in solid: no area at all
    VectorSet(init.origin, -500, -500, -500);
    be->ai.BotInitMoveState(b.movestate, &init);
    be->ai.BotMoveToGoal(&result, b.movestate, &goal, MOVE_TFL);
    EXPECT_EQ(result.failure, 1);
    EXPECT_EQ(result.blocked, 1);
    EXPECT_EQ(result.type, RESULTTYPE_IN_SOLID_AREA);
}

// Avoid spots: a spot on the way skips the reachability whatever its type but 0; a 33rd spot is
// dropped, AVOID_CLEAR empties the list.
TEST_F(StepTest, AvoidSpots) {
    vec3_t spot = {160, 128, 64};  // on the line to the way out's start, up at the shared face's middle
    be->ai.BotAddAvoidSpot(b.movestate, spot, 32, 2);
    Once();
    EXPECT_EQ(b.result.failure, 1);
    EXPECT_EQ(b.result.flags, MOVERESULT_BLOCKED_BY_AVOID_SPOT);
    be->ai.BotAddAvoidSpot(b.movestate, spot, 0, AVOID_CLEAR);
    EXPECT_EQ(Ms()->numavoidspots, 0);
    Once();
    EXPECT_EQ(b.result.failure, 0);
    // a spot behind the bot does not block
    vec3_t behind = {20, 128, 0};
    be->ai.BotResetMoveState(b.movestate);
    be->ai.BotAddAvoidSpot(b.movestate, behind, 16, AVOID_ALWAYS);
    Once();
    EXPECT_EQ(b.result.failure, 0);
    for (int i = 0; i < MAX_AVOIDSPOTS + 1; i++) be->ai.BotAddAvoidSpot(b.movestate, behind, 16, 1);
    EXPECT_EQ(Ms()->numavoidspots, MAX_AVOIDSPOTS);
    EXPECT_EQ(Ms()->avoidspots[MAX_AVOIDSPOTS - 1].type, 1);
}

// A reachability chosen anew five times within 6 seconds of each other is left out until its
// slot expires; resetting the slot, or forgetting the last avoidance, lets it be chosen again.
TEST_F(StepTest, AReachabilityChosenTooOftenIsAvoided) {
    for (int i = 0; i < 5; i++) {
        Once();
        ASSERT_EQ(b.result.failure, 0) << i;
        EXPECT_EQ(Ms()->avoidreachtries, i + 1);
        Ms()->reachability_time = 0;  // chosen anew next frame
        VectorSet(b.origin, 64, 128, 0);
    }
    Once();
    EXPECT_EQ(b.result.failure, 1);
    be->ai.BotResetLastAvoidReach(b.movestate);
    EXPECT_EQ(Ms()->avoidreachtime, 0);
    EXPECT_EQ(Ms()->avoidreachtries, 4);
    Once();
    EXPECT_EQ(b.result.failure, 0);
    EXPECT_EQ(Ms()->avoidreachtries, 1);  // the slot had run out: counting starts again
    be->ai.BotResetAvoidReach(b.movestate);
    EXPECT_EQ(Ms()->avoidreach, 0);
}

TEST_F(StepTest, ReachabilityTimeouts) {
    const int fives[] = {TT_WALK, TT_CROUCH, TT_BARRIERJUMP, TT_JUMP, TT_WALKOFFLEDGE, TT_SWIM, TT_WATERJUMP, TT_TELEPORT};
    const int sixes[] = {TT_LADDER, TT_ROCKETJUMP, TT_HVXJUMP}, tens[] = {TT_ELEVATOR, TT_JUMPPAD, TT_FUNCBOB};
    aas_reachability_t r = {};
    for (int t : fives) {
        r.traveltype = t | TTF_NOTTEAM1;
        EXPECT_EQ(BotReachabilityTimeout(&r), 5) << t;
    }
    for (int t : sixes) {
        r.traveltype = t;
        EXPECT_EQ(BotReachabilityTimeout(&r), 6) << t;
    }
    for (int t : tens) {
        r.traveltype = t;
        EXPECT_EQ(BotReachabilityTimeout(&r), 10) << t;
    }
    r.traveltype = TT_GRAPPLEHOOK;
    EXPECT_EQ(BotReachabilityTimeout(&r), 8);
    fake.prints.clear();
    r.traveltype = 17 | TTF_NOTTEAM2;
    EXPECT_EQ(BotReachabilityTimeout(&r), 8);
    EXPECT_EQ(Prints(), "travel type " + std::to_string(17 | TTF_NOTTEAM2) + " not implemented yet\n");
    EXPECT_EQ(fake.prints[0].first, PL_ERROR);
}

// Blocked by an entity in the way: the record says by whom, and the reachability's time runs out
// ten frames sooner. In the air after a crouch link only the travel type is filled.
TEST_F(StepTest, BlockedAndInTheAir) {
    Once();
    float before = Ms()->reachability_time;
    fakeWorld.push_back({{66 + 15, 100, 0}, {90, 156, 100}, CONTENTS_BODY, 70});
    VectorSet(b.origin, 64, 128, 10);  // the box's raised bottom clear of the floor
    Once();
    EXPECT_EQ(b.result.blocked, 1);
    EXPECT_EQ(b.result.blockentity, 70);
    EXPECT_NEAR(Ms()->reachability_time, before - 10 * MOVE_FRAMETIME, 1e-3);
    fakeWorld.pop_back();

    aasworld.reachability[Ms()->lastreachnum].traveltype = TT_CROUCH;
    VectorSet(b.origin, 128, 128, 100);
    b.onground = 0;
    Frame();
    bot_initmove_t init = {};
    VectorCopy(b.origin, init.origin);
    init.thinktime = 0.1f;
    init.presencetype = PT_NORMAL;
    be->ai.BotInitMoveState(b.movestate, &init);
    bot_moveresult_t result = {};
    be->ai.BotMoveToGoal(&result, b.movestate, &goal, MOVE_TFL);
    EXPECT_EQ(result.traveltype, TT_CROUCH);
    EXPECT_EQ(result.failure, 0);
    EXPECT_EQ(result.flags, 0);
    aasworld.reachability[Ms()->lastreachnum].traveltype = 16;
    fake.prints.clear();
    be->ai.BotMoveToGoal(&result, b.movestate, &goal, MOVE_TFL);
    EXPECT_EQ(Prints(), "(last) travel type 16 not implemented yet\n");
}

// The area of a bot: its own when it has ways out, else the nearest one that has, found along
// short probes around the point; on a platform, where the platform's ride goes.
TEST_F(StepTest, TheAreaABotIsTakenToBeIn) {
    vec3_t in = {64, 128, 0}, above = {64, 128, 300}, beside = {-4, 128, 40}, far = {-500, -500, -500};
    EXPECT_EQ(be->ai.BotReachabilityArea(in, 0), 1);
    EXPECT_EQ(BotNearbyReachabilityArea(in), 1);
    EXPECT_EQ(BotNearbyReachabilityArea(beside), 1);  // 4 into the wall: a probe finds the room
    EXPECT_EQ(BotNearbyReachabilityArea(above), 0);
    EXPECT_EQ(BotNearbyReachabilityArea(far), 0);
    EXPECT_EQ(be->ai.BotReachabilityArea(far, 0), 0);
}

}  // namespace
