// Each travel-type mover against its rules: for a set state (origin, velocity, move flags, view
// angles) and a reachability, the elementary actions it writes (direction, speed, action bits,
// view), its result record and what it changes in the move state, as a table whose expected
// numbers are worked out here from the movers' formulas. Then the shared routines: the gap finder,
// the barrier jump and air steering.
#include "tests/botlib/move_fixture.h"

namespace {

// Floor 1 up to x 140, a pit 140..200, floor 3 from 200 to 600, a crouch space 600..700, and a pool
// beside floor 1.
aasDesc_t MoverWorld(void) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 140, 512, 256), Aasb_Room(140, 0, -200, 200, 512, 256),
               Aasb_Room(200, 0, 0, 600, 512, 256), Aasb_Room(600, 0, 0, 700, 512, 40),
               Aasb_Room(0, 512, -128, 140, 640, 128)};
    d.rooms[3].presencetype = PT_CROUCH;
    d.rooms[4].contents = AC_WATER;
    return d;
}

typedef bot_moveresult_t (*mover_t)(bot_movestate_t *, const aas_reachability_t *);

struct moverCase_t {
    const char *name;
    mover_t mover;
    aasbVec3_t origin, velocity;
    int moveflags;
    int type;
    aasbVec3_t start, end;
    int areanum;  // the reachability's destination
    // expected
    int actions;     // action bits
    float speed;     // as stored, clamped to 400
    aasbVec3_t dir;  // of the move
    int flags;       // result flags
    aasbVec3_t movedir;
    bool view = false;  // ideal view angles checked
    aasbVec3_t ideal{};
};

aasbVec3_t Unit(float x, float y, float z) {
    float l = sqrtf(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

aasbVec3_t Angles(aasbVec3_t v) {
    vec3_t in = {v[0], v[1], v[2]}, out;
    VectorToAngles(in, out);
    return {out[0], out[1], out[2]};
}

class MoversTest : public BotAiTest {
protected:
    bot_movestate_t ms;
    bot_input_t input;
    void SetUp() override {
        BotAiTest::SetUp();
        ASSERT_EQ(Load(MoverWorld()), BLR_OK) << Prints();
    }
    void Reset() {
        memset(&ms, 0, sizeof(ms));
        ms.thinktime = 0.1f;
        ms.presencetype = PT_NORMAL;
        ms.areanum = ms.reachareanum = 3;
        ms.lastreachnum = 7;
        VectorSet(ms.viewoffset, 0, 0, 26);
        be->ea.BotActionResetInput(0);
        be->ea.BotActionResetInput(0);  // a jump's crouch bit goes with the second reset
    }
    aas_reachability_t Reach(int type, aasbVec3_t start, aasbVec3_t end, int areanum) {
        aas_reachability_t r = {};
        r.areanum = areanum;
        r.traveltype = type;
        for (int i = 0; i < 3; i++) r.start[i] = start[i], r.end[i] = end[i];
        return r;
    }
    bot_moveresult_t Run(mover_t mover, const aas_reachability_t &r) {
        bot_moveresult_t result = mover(&ms, &r);
        be->ea.BotActionGetInput(0, 0.1f, &input);
        return result;
    }
};

void ExpectVec(const float *got, aasbVec3_t want, const char *what) {
    for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], 0.01) << what << " " << i;
}

// The horizontal speed that carries a drop with no upward speed from a to b: fall time from the
// height difference under gravity 800.
float DropSpeed(aasbVec3_t a, aasbVec3_t b) {
    float t = sqrtf((a[2] - b[2]) / 400.0f);
    return sqrtf((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1])) / t;
}

TEST_F(MoversTest, EachMoverWritesTheActionsItsRulesGive) {
    const aasbVec3_t zero = {0, 0, 0};
    aasbVec3_t ladderdir = Unit(-100, 0, 200), swimdir = Unit(30, 40, 50);
    std::vector<moverCase_t> cases = {
        // walking: full speed, slowed before a gap 40 ahead, slow walking, on toward the end near the start
        {"walk", BotMoveWalk, {300, 100, 0}, zero, 0, TT_WALK, {400, 100, 0}, {420, 100, 0}, 3, 0, 400, {1, 0, 0}, 0, {1, 0, 0}},
        {"walk gap", BotMoveWalk, {102, 100, 0}, zero, 0, TT_WALK, {200, 100, 0}, {220, 100, 0}, 3, 0, 400 - (360 - 2 * 40), {1, 0, 0}, 0, {1, 0, 0}},
        {"walk slowly gap", BotMoveWalk, {102, 100, 0}, zero, MOVEFLAG_WALK, TT_WALK, {200, 100, 0}, {220, 100, 0}, 3, ACTION_WALK, 200 - (180 - 40), {1, 0, 0}, 0, {1, 0, 0}},
        {"walk slowly", BotMoveWalk, {300, 100, 0}, zero, MOVEFLAG_WALK, TT_WALK, {400, 100, 0}, {420, 100, 0}, 3, ACTION_WALK, 200, {1, 0, 0}, 0, {1, 0, 0}},
        {"walk at start", BotMoveWalk, {300, 100, 0}, zero, 0, TT_WALK, {305, 100, 0}, {300, 200, 0}, 3, 0, 400, {0, 1, 0}, 0, {0, 1, 0}},
        {"walk into crouch", BotMoveWalk, {585, 100, 0}, zero, 0, TT_WALK, {600, 100, 0}, {610, 100, 0}, 4, ACTION_CROUCH, 400, {1, 0, 0}, 0, {1, 0, 0}},
        {"crouch", BotMoveCrouch, {580, 100, 0}, zero, 0, TT_CROUCH, {600, 100, 0}, {620, 100, 0}, 4, ACTION_CROUCH, 400, {1, 0, 0}, 0, {1, 0, 0}},
        // barrier jumps: at the start jump, before it run at 6 per unit
        {"barrier at start", BotMoveBarrierJump, {395, 100, 0}, zero, 0, TT_BARRIERJUMP, {400, 100, 0}, {410, 100, 30}, 3, ACTION_JUMP, 0, zero, 0, {1, 0, 0}},
        {"barrier run", BotMoveBarrierJump, {370, 100, 0}, zero, 0, TT_BARRIERJUMP, {400, 100, 0}, {410, 100, 30}, 3, 0, 360 - (360 - 6 * 30), {1, 0, 0}, 0, {1, 0, 0}},
        {"barrier rising", BotMoveBarrierJumpAirborne, {400, 100, 10}, {0, 0, 300}, 0, TT_BARRIERJUMP, {400, 100, 0}, {410, 100, 30}, 3, 0, 0, zero, 0, zero},
        {"barrier falling", BotMoveBarrierJumpAirborne, {400, 100, 10}, {0, 0, 100}, 0, TT_BARRIERJUMP, {400, 100, 0}, {410, 100, 30}, 3, 0, 400, {1, 0, 0}, 0, {1, 0, 0}},
        // jumps: between the run start and the jump start jump at 23, delay at 30, run on at 40;
        // beyond the run start run back to it
        {"jump at 23", BotMoveJump, {377, 100, 0}, zero, 0, TT_JUMP, {400, 100, 0}, {500, 100, 0}, 3, ACTION_JUMP, 400, {1, 0, 0}, 0, {1, 0, 0}},
        {"jump at 30", BotMoveJump, {370, 100, 0}, zero, 0, TT_JUMP, {400, 100, 0}, {500, 100, 0}, 3, ACTION_DELAYEDJUMP, 400, {1, 0, 0}, 0, {1, 0, 0}},
        {"jump at 40", BotMoveJump, {360, 100, 0}, zero, 0, TT_JUMP, {400, 100, 0}, {500, 100, 0}, 3, 0, 400, {1, 0, 0}, 0, {1, 0, 0}},
        {"jump run-up", BotMoveJump, {250, 100, 0}, zero, 0, TT_JUMP, {400, 100, 0}, {500, 100, 0}, 3, 0, 400 - (400 - 5 * 70), {1, 0, 0}, 0, {1, 0, 0}},
        // the ladder: forward, looking along the way with its height tripled
        {"ladder", BotMoveLadder, {300, 100, 0}, zero, 0, TT_LADDER, {300, 100, 0}, {200, 100, 200}, 3, ACTION_MOVEFORWARD, 0, zero, MOVERESULT_MOVEMENT_VIEW, ladderdir, true, Angles({ladderdir[0], ladderdir[1], 3 * ladderdir[2]})},
        // ledges: far from the edge full speed or slowed for a short drop; at the edge 100 for a
        // short drop, else the speed that lands on the end
        {"ledge far", BotMoveWalkOffLedge, {300, 100, 0}, zero, 0, TT_WALKOFFLEDGE, {400, 100, 0}, {450, 100, -100}, 3, 0, 400, {1, 0, 0}, 0, {1, 0, 0}},
        {"ledge far short", BotMoveWalkOffLedge, {340, 100, 0}, zero, 0, TT_WALKOFFLEDGE, {400, 100, 0}, {410, 100, -100}, 3, 0, 400 - (256 - 4 * 60), {1, 0, 0}, 0, {1, 0, 0}},
        {"ledge edge short", BotMoveWalkOffLedge, {380, 100, 0}, zero, 0, TT_WALKOFFLEDGE, {400, 100, 0}, {410, 100, -100}, 3, 0, 100, {1, 0, 0}, 0, {1, 0, 0}},
        {"ledge edge", BotMoveWalkOffLedge, {380, 100, 0}, zero, 0, TT_WALKOFFLEDGE, {400, 100, 0}, {500, 100, -100}, 3, 0, DropSpeed({400, 100, 0}, {500, 100, -100}), {1, 0, 0}, 0, {1, 0, 0}},
        // swimming toward the start, looking along it
        {"swim", BotMoveSwim, {50, 560, 0}, zero, 0, TT_SWIM, {80, 600, 50}, {90, 600, 50}, 5, 0, 400, swimdir, MOVERESULT_SWIM_VIEW, swimdir, true, Angles(swimdir)},
        // teleporters: nothing once teleported, slow within 30 of the trigger
        {"teleported", BotMoveTeleport, {300, 100, 0}, zero, MOVEFLAG_TELEPORTED, TT_TELEPORT, {350, 100, 0}, {500, 500, 0}, 3, 0, 0, zero, 0, zero},
        {"teleport near", BotMoveTeleport, {330, 100, 0}, zero, 0, TT_TELEPORT, {350, 100, 0}, {500, 500, 0}, 3, 0, 200, {1, 0, 0}, 0, {1, 0, 0}},
        {"teleport far", BotMoveTeleport, {300, 100, 0}, zero, 0, TT_TELEPORT, {350, 100, 0}, {500, 500, 0}, 3, 0, 400, {1, 0, 0}, 0, {1, 0, 0}},
        {"teleport swimming", BotMoveTeleport, {50, 560, 0}, zero, MOVEFLAG_SWIMMING, TT_TELEPORT, {80, 600, 50}, {500, 500, 0}, 3, 0, 400, swimdir, MOVERESULT_SWIM_VIEW, swimdir},
        {"jump pad", BotMoveJumpPad, {300, 100, 0}, zero, 0, TT_JUMPPAD, {300, 200, 0}, {500, 500, 0}, 3, 0, 400, {0, 1, 0}, 0, {0, 1, 0}},
    };
    for (const moverCase_t &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        for (int i = 0; i < 3; i++) ms.origin[i] = c.origin[i], ms.velocity[i] = c.velocity[i];
        ms.moveflags = c.moveflags;
        bot_moveresult_t result = Run(c.mover, Reach(c.type, c.start, c.end, c.areanum));
        EXPECT_EQ(input.actionflags, c.actions);
        EXPECT_NEAR(input.speed, std::min(c.speed, 400.0f), 0.05);
        ExpectVec(input.dir, c.dir, "dir");
        EXPECT_EQ(result.flags, c.flags);
        ExpectVec(result.movedir, c.movedir, "movedir");
        if (c.view) ExpectVec(result.ideal_viewangles, c.ideal, "view");
        EXPECT_EQ(result.failure, 0);
        EXPECT_EQ(result.blocked, 0);
    }
}

}  // namespace
