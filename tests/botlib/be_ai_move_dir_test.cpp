// Movement off the route through the export table: a walk in a free direction checked by the
// prediction (over a ledge it jumps when the landing is safe, it refuses lava, a fall that hurts
// and a wall), swimming, where the bot looks along its route, and where a goal first comes into
// view along it.
#include "tests/botlib/move_fixture.h"

namespace {

// The bot's floor A; a drop of 60 onto B; lava beyond A's other side; beyond a third side a
// drop of 60 onto a ledge that ends over a deep pit; a pool elsewhere.
aasDesc_t Ledges(void) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 256, 256, 128),        // 1 A
               Aasb_Room(256, 0, -60, 512, 256, 128),    // 2 B
               Aasb_Room(-256, 0, -200, 0, 256, 128),    // 3 lava
               Aasb_Room(0, 256, -60, 256, 480, 128),    // 4 the ledge
               Aasb_Room(0, 480, -600, 256, 700, 128),   // 5 the pit
               Aasb_Room(1000, 0, 0, 1256, 256, 128)};   // 6 a pool
    d.rooms[2].contents = AC_LAVA;
    d.rooms[5].contents = AC_WATER;
    for (int i = 1; i <= 6; i++) {  // a way out of each, so that each area routes
        aasReach_t r;
        r.from = i, r.to = i == 1 ? 2 : 1;
        d.reaches.push_back(r);
    }
    return d;
}

class DirTest : public BotAiTest {
protected:
    moveBot_t b;
    void SetUp() override {
        BotAiTest::SetUp();
        ASSERT_EQ(Load(Ledges()), BLR_OK) << Prints();
        b.movestate = be->ai.BotAllocMoveState();
    }
    void TearDown() override {
        be->ai.BotFreeMoveState(b.movestate);
        BotAiTest::TearDown();
    }
    // The answer of one free-direction move from the point; its input in b.input.
    // The bot runs along the direction at 300 (or rises at vz).
    int Move(float x, float y, float z, float dx, float dy, float dz, int type, int moveflags = MOVEFLAG_ON_GROUND,
             float vz = 0) {
        be->ea.BotActionResetInput(0);
        be->ea.BotActionResetInput(0);
        bot_initmove_t init = {};
        VectorSet(init.origin, x, y, z);
        VectorSet(init.velocity, vz ? 0 : 300 * dx, vz ? 0 : 300 * dy, vz);
        init.thinktime = 0.1f;
        init.presencetype = PT_NORMAL;
        init.or_moveflags = moveflags & MOVEFLAG_FROM_GAME;
        be->ai.BotInitMoveState(b.movestate, &init);
        BotMoveStateFromHandle(b.movestate)->moveflags |= moveflags;
        vec3_t dir = {dx, dy, dz};
        int r = be->ai.BotMoveInDirection(b.movestate, dir, 300, type);
        be->ea.BotActionGetInput(0, 0.1f, &b.input);
        return r;
    }
};

TEST_F(DirTest, AFreeWalkIsCheckedByThePrediction) {
    struct {
        const char *name;
        aasbVec3_t origin, dir;
        int type, answer, actions;
    } cases[] = {
        {"flat", {100, 128, 0}, {1, 0, 0}, 0, 1, 0},
        {"crouched", {100, 128, 0}, {1, 0, 0}, MOVETYPE_CROUCH, 1, ACTION_CROUCH},
        {"asked to jump", {100, 128, 0}, {1, 0, 0}, MOVETYPE_JUMP, 1, ACTION_JUMP},
        {"over the drop onto B", {200, 128, 0}, {1, 0, 0}, 0, 1, ACTION_JUMP},
        {"into the lava", {56, 128, 0}, {-1, 0, 0}, 0, 0, 0},
        {"onto a ledge before a pit", {128, 200, 0}, {0, 1, 0}, 0, 0, 0},
        {"into the wall", {128, 8, 0}, {0, -1, 0}, 0, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Move(c.origin[0], c.origin[1], c.origin[2], c.dir[0], c.dir[1], c.dir[2], c.type), c.answer);
        EXPECT_EQ(b.input.actionflags, c.actions);
        if (c.answer) {
            EXPECT_EQ(b.input.speed, 300);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(b.input.dir[i], c.dir[i], 1e-4);
        } else {
            EXPECT_EQ(b.input.speed, 0);
        }
    }
    // swimming: along the direction in 3-D
    EXPECT_EQ(Move(1100, 128, 60, 0, 3, 4, 0, 0), 1);
    EXPECT_NEAR(b.input.dir[1], 0.6f, 1e-4);
    EXPECT_NEAR(b.input.dir[2], 0.8f, 1e-4);
    // in the air over a barrier once the jump stops rising: the direction as given
    EXPECT_EQ(Move(100, 128, 40, 2, 0, 0, 0, MOVEFLAG_BARRIER_JUMP, 30), 1);
    EXPECT_EQ(b.input.dir[0], 2);
    EXPECT_EQ(Move(100, 128, 40, 2, 0, 0, 0, MOVEFLAG_BARRIER_JUMP, 80), 1);
    EXPECT_EQ(b.input.speed, 0);
    EXPECT_EQ(be->ai.BotMoveInDirection(0, b.input.dir, 300, 0), 0);
}

// A U of rooms: A and C both open on B; the bot in A, the goal in C.
aasDesc_t UShape(void) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 256, 128, 128), Aasb_Room(256, 0, 0, 384, 384, 128),
               Aasb_Room(0, 256, 0, 256, 384, 128)};
    Aasb_Walk(d, 1, 2, 100, 100);
    Aasb_Walk(d, 2, 3, 100, 100);
    return d;
}

TEST_F(DirTest, TheLookAheadAndTheFirstPointInViewOfTheGoal) {
    be->BotLibShutdown();
    ASSERT_EQ(be->BotLibSetup(), BLR_OK);
    ASSERT_EQ(Load(UShape()), BLR_OK);
    b.movestate = be->ai.BotAllocMoveState();
    b.client = 0;
    VectorSet(b.origin, 64, 64, 0);
    bot_goal_t goal = {};
    goal.areanum = 3;
    VectorSet(goal.origin, 64, 320, 0);
    Frame();
    Step(b, &goal);  // a route to follow
    VectorSet(b.origin, 64, 64, 0);
    bot_initmove_t init = {};
    VectorCopy(b.origin, init.origin);
    init.thinktime = 0.1f;
    init.presencetype = PT_NORMAL;
    be->ai.BotInitMoveState(b.movestate, &init);
    const aas_reachability_t &first = aasworld.reachability[BotMoveStateFromHandle(b.movestate)->lastreachnum];
    ASSERT_EQ(first.areanum, 2);

    vec3_t target = {7, 7, 7};
    EXPECT_EQ(be->ai.BotMovementViewTarget(b.movestate, &goal, MOVE_TFL, 0, target), 0);
    EXPECT_EQ(target[0], 7);
    // within the first stretch: exactly 10 along it
    ASSERT_EQ(be->ai.BotMovementViewTarget(b.movestate, &goal, MOVE_TFL, 10, target), 1);
    vec3_t way;
    VectorSubtract(first.start, b.origin, way);
    VectorNormalize(way);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(target[i], b.origin[i] + 10 * way[i], 1e-3);
    // longer than the whole way: the goal itself
    ASSERT_EQ(be->ai.BotMovementViewTarget(b.movestate, &goal, MOVE_TFL, 5000, target), 1);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(target[i], goal.origin[i], 1e-3);
    // a teleporter ends the look-ahead at its start
    int saved = aasworld.reachability[BotMoveStateFromHandle(b.movestate)->lastreachnum].traveltype;
    aasworld.reachability[BotMoveStateFromHandle(b.movestate)->lastreachnum].traveltype = TT_TELEPORT;
    ASSERT_EQ(be->ai.BotMovementViewTarget(b.movestate, &goal, MOVE_TFL, 5000, target), 1);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(target[i], first.start[i], 1e-3);
    aasworld.reachability[BotMoveStateFromHandle(b.movestate)->lastreachnum].traveltype = saved;

    // the goal cannot see A's way out, but sees B's way into C
    ASSERT_EQ(be->ai.BotPredictVisiblePosition(b.origin, 1, &goal, MOVE_TFL, target), 1);
    EXPECT_EQ(target[0], 256);
    EXPECT_GT(target[1], 256);
    EXPECT_EQ(be->ai.BotPredictVisiblePosition(goal.origin, 3, &goal, MOVE_TFL, target), 0);  // already there
    EXPECT_EQ(be->ai.BotPredictVisiblePosition(b.origin, 0, &goal, MOVE_TFL, target), 0);
    goal.areanum = 99;  // from the game module: no such area
    EXPECT_EQ(be->ai.BotPredictVisiblePosition(b.origin, 1, &goal, MOVE_TFL, target), 0);
    EXPECT_EQ(be->ai.BotMovementViewTarget(b.movestate, &goal, MOVE_TFL, 50, target), 0);
}

}  // namespace
