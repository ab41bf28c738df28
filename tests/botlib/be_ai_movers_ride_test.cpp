// The movers that ride or fire against their rules: an elevator's wait, boarding, ride and step
// off, a bobbing platform's, the grapple's aim, fire and release with and without the off-hand
// grapple, and the weapon jumps that fire only once looking straight down; each written
// actions and result worked out here.
#include "tests/botlib/move_fixture.h"

namespace {

// Floor 1 at 0, the plat's shaft 2 (the plat's top at 0 when down, 64 when up), floor 3 at 64.
aasDesc_t PlatWorld(const char *classname, const char *extra = "") {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 64, 128), Aasb_Room(128, 0, 0, 192, 64, 256),
               Aasb_Room(192, 0, 64, 320, 64, 192)};
    d.models = {{{128, 0, -8}, {192, 64, 64}}};
    d.entities = std::string("{\n\"classname\" \"") + classname + "\"\n\"model\" \"*1\"\n" + extra + "}\n";
    return d;
}

class RideTest : public BotAiTest {
protected:
    bot_movestate_t ms;
    bot_input_t input;
    void Reset(float x, float y, float z, int moveflags = 0) {
        memset(&ms, 0, sizeof(ms));
        ms.thinktime = 0.1f;
        ms.presencetype = PT_NORMAL;
        ms.areanum = ms.reachareanum = 1;
        ms.lastreachnum = 1;
        ms.reachability_time = 100;
        ms.moveflags = moveflags;
        VectorSet(ms.origin, x, y, z);
        VectorSet(ms.viewoffset, 0, 0, 26);
        be->ea.BotActionResetInput(0);
        be->ea.BotActionResetInput(0);
        fake.commands.clear();
    }
    bot_moveresult_t Run(bot_moveresult_t (*mover)(bot_movestate_t *, const aas_reachability_t *),
                         const aas_reachability_t &r) {
        bot_moveresult_t result = mover(&ms, &r);
        be->ea.BotActionGetInput(0, 0.1f, &input);
        return result;
    }
    void SetPlat(float z) {
        plats[0].z = z;
        const fakeModel_t &m = fakeModels[1];
        fakeWorld[plats[0].solid].mins[2] = m.mins[2] + z;
        fakeWorld[plats[0].solid].maxs[2] = m.maxs[2] + z;
        Frame();
    }
    const aas_reachability_t *Find(int type) {
        for (int i = 1; i < aasworld.reachabilitysize; i++)
            if ((aasworld.reachability[i].traveltype & TT_TYPEMASK) == type) return &aasworld.reachability[i];
        return nullptr;
    }
};

void ExpectDir(const float *got, float x, float y, float z) {
    EXPECT_NEAR(got[0], x, 1e-3);
    EXPECT_NEAR(got[1], y, 1e-3);
    EXPECT_NEAR(got[2], z, 1e-3);
}

TEST_F(RideTest, AnElevatorIsWaitedForBoardedRiddenAndLeftAtTheTop) {
    ASSERT_EQ(Load(PlatWorld("func_plat")), BLR_OK) << Prints();
    AddPlat(1, -64, 0);
    Frame();
    const aas_reachability_t *up = Find(TT_ELEVATOR);
    ASSERT_TRUE(up);
    ASSERT_EQ(up->areanum, 3);
    aas_reachability_t r = *up;

    // up, not down: wait beside the start, 6 a unit
    SetPlat(0);
    Reset(r.start[0] - 40, r.start[1], r.start[2]);
    bot_moveresult_t res = Run(BotMoveElevator, r);
    EXPECT_EQ(res.type, RESULTTYPE_ELEVATOR_UP);
    EXPECT_EQ(res.flags, MOVERESULT_WAITING);
    EXPECT_NEAR(input.speed, 360 - (360 - 6 * 40), 0.01);
    ExpectDir(input.dir, 1, 0, 0);

    // down: the start, which is nearer than the platform's middle beyond it, 6 a unit up to 60
    SetPlat(-64);
    Reset(r.start[0] - 40, r.start[1], r.start[2]);
    res = Run(BotMoveElevator, r);
    EXPECT_EQ(res.flags, 0);
    EXPECT_EQ(res.type, 0);
    ExpectDir(input.dir, 1, 0, 0);
    EXPECT_NEAR(input.speed, 400 - (400 - 6 * 40), 0.01);
    // within 20 of the start: the middle, 6 a unit
    Reset(r.start[0] + 5, r.start[1], r.start[2]);
    res = Run(BotMoveElevator, r);
    ExpectDir(input.dir, 1, 0, 0);
    EXPECT_NEAR(input.speed, 400 - (400 - 6 * (160 - ms.origin[0])), 0.05);

    // on the low platform (its top at 4): to its middle, nothing within 10 of it
    SetPlat(-60);
    Reset(140, 32, 4);
    res = Run(BotMoveElevator, r);
    ExpectDir(input.dir, 1, 0, 0);
    EXPECT_NEAR(input.speed, 400 - (400 - 4 * 20), 0.01);
    Reset(155, 32, 4);
    res = Run(BotMoveElevator, r);
    EXPECT_EQ(input.speed, 0);

    // on the platform at the top: off toward the end at full speed
    SetPlat(0);
    Reset(170, 32, 64);
    res = Run(BotMoveElevator, r);
    EXPECT_NEAR(input.speed, 400, 0.01);
    ExpectDir(input.dir, 1, 0, 0);

    // beside the end without the platform: 6 a unit along the unnormalised way, and choose anew
    Reset(r.end[0] + 30, r.end[1], r.end[2]);
    res = Run(BotMoveElevator, r);
    EXPECT_NEAR(input.speed, 360 - (360 - 6 * 30), 0.01);
    ExpectDir(input.dir, -30, 0, 0);
    EXPECT_EQ(ms.reachability_time, 0);

    // in the air: toward the nearer of the middle and the end by height, at 300
    Reset(160, 32, 40);
    res = Run(BotMoveElevatorAirborne, r);
    EXPECT_NEAR(input.speed, 300, 0.01);
    vec3_t toend = {r.end[0] - 160, r.end[1] - 32, r.end[2] - 40}, tocenter = {0, 0, r.start[2] - 40};
    float *expect = fabsf(tocenter[2]) < fabsf(toend[2]) ? tocenter : toend;
    VectorNormalize(expect);
    ExpectDir(input.dir, expect[0], expect[1], expect[2]);
    ExpectDir(res.movedir, 0, 0, 0);
}

// A bobbing platform along x: waiting while it is more than 16 from its start, on it heading for
// the end once it is within 24 of its end.
TEST_F(RideTest, ABobbingPlatformIsWaitedForAndLeftAtItsEnd) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, -256, 384, 128, 128),
               Aasb_Room(384, 0, 0, 512, 128, 128)};
    d.models = {{{208, 32, -40}, {304, 96, -24}}};
    d.entities = "{\n\"classname\" \"func_bobbing\"\n\"model\" \"*1\"\n\"spawnflags\" \"1\"\n\"height\" \"64\"\n}\n";
    ASSERT_EQ(Load(d), BLR_OK) << Prints();
    AddPlat(1, 0, 0);
    Frame();
    const aas_reachability_t *there = Find(TT_FUNCBOB);
    ASSERT_TRUE(there);
    aas_reachability_t r = *there;
    vec3_t start, end, origin;
    BotFuncBobStartEnd(&r, start, end, origin);
    EXPECT_EQ(origin[1], 64);
    EXPECT_EQ(origin[2], -32);
    EXPECT_NE(start[0], end[0]);
    EXPECT_EQ(start[1], end[1]);

    // the platform at its middle: far from both ends
    Reset(r.start[0] - 40, r.start[1], r.start[2]);
    bot_moveresult_t res = Run(BotMoveFuncBob, r);
    bool atstart = Distance(origin, start) <= 16;
    EXPECT_EQ(res.type, atstart ? 0 : RESULTTYPE_WAIT_FOR_FUNC_BOBBING);
    EXPECT_EQ(res.flags, atstart ? 0 : MOVERESULT_WAITING);

    // moved to its start: board it
    float shift = start[0] - origin[0];
    bot_entitystate_t s = {};
    s.type = 4;
    s.solid = ES_SOLID_MODEL;
    s.modelindex = 1;
    VectorSet(s.origin, shift, 0, 0);
    plats.clear();  // the test moves the entity itself from here on
    now += 0.1f;
    be->BotStartFrame(now);
    be->BotUpdateEntity(MOVE_ITEM_ENTITY + 32, &s);
    BotFuncBobStartEnd(&r, start, end, origin);
    EXPECT_NEAR(origin[0], start[0], 0.01);
    Reset(r.start[0] - 40, r.start[1], r.start[2]);
    res = Run(BotMoveFuncBob, r);
    EXPECT_EQ(res.flags & MOVERESULT_WAITING, 0);
    EXPECT_EQ(res.type, 0);
}

// The grapple: aim from the start at the end, fire once in place and aimed (a weapon, or the
// off-hand command), then give up when no hook shows for 0.4 seconds.
TEST_F(RideTest, TheGrappleAimsFiresAndReleases) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 512, 128, 512), Aasb_Room(512, 0, 320, 640, 128, 450)};
    ASSERT_EQ(Load(d), BLR_OK) << Prints();
    aas_reachability_t r = {};
    r.areanum = 2;
    r.traveltype = TT_GRAPPLEHOOK;
    VectorSet(r.start, 256, 64, 0);
    VectorSet(r.end, 576, 64, 450);  // on the ceiling over the ledge
    for (const char *offhand : {"0", "1"}) {
        SCOPED_TRACE(offhand);
        be->BotLibVarSet("offhandgrapple", offhand);
        int weapon = offhand[0] == '0' ? 10 : 0;
        int weaponflag = offhand[0] == '0' ? MOVERESULT_MOVEMENT_WEAPON : 0;

        // away from the start: walk there at 300 - (300 - 4 d) below 70, looking at the end
        Reset(216, 64, 0);
        bot_moveresult_t res = Run(BotMoveGrapple, r);
        EXPECT_EQ(res.weapon, weapon);
        EXPECT_EQ(res.flags, MOVERESULT_MOVEMENT_VIEW | weaponflag);
        EXPECT_NEAR(input.speed, 300 - (300 - 4 * 40), 0.01);
        vec3_t eye = {216, 64, 26}, toend, angles;
        VectorSubtract(r.end, eye, toend);
        VectorToAngles(toend, angles);
        ExpectDir(res.ideal_viewangles, angles[0], angles[1], angles[2]);
        EXPECT_EQ(ms.moveflags & MOVEFLAG_GRAPPLE_ACTIVE, 0);

        // in place and aimed: fire
        Reset(256, 64, 0);
        vec3_t eye2 = {256, 64, 26};
        VectorSubtract(r.end, eye2, toend);
        VectorToAngles(toend, ms.viewangles);
        res = Run(BotMoveGrapple, r);
        EXPECT_EQ(res.failure, 0);
        EXPECT_TRUE(ms.moveflags & MOVEFLAG_GRAPPLE_ACTIVE);
        EXPECT_EQ(ms.lastgrappledist, 999999);
        if (weapon) {
            EXPECT_EQ(input.actionflags & ACTION_ATTACK, ACTION_ATTACK);
            EXPECT_TRUE(fake.commands.empty());
        } else {
            EXPECT_EQ(input.actionflags & ACTION_ATTACK, 0);
            ASSERT_EQ(fake.commands.size(), 1u);
            EXPECT_EQ(fake.commands[0].second, "grappleon");
        }

        // fired, but no hook out for 0.4 seconds: released, the reachability chosen anew
        int flags = ms.moveflags;
        float seen = ms.grapplevisible_time;
        Reset(256, 64, 0, flags);
        ms.grapplevisible_time = seen - 1;
        res = Run(BotMoveGrapple, r);
        EXPECT_EQ(ms.moveflags & MOVEFLAG_GRAPPLE_ACTIVE, 0);
        EXPECT_TRUE(ms.moveflags & MOVEFLAG_GRAPPLE_RESET);
        EXPECT_EQ(ms.reachability_time, 0);
        EXPECT_EQ(fake.commands.size(), weapon ? 0u : 1u);

        // pulled to within 48 and no nearer: released too
        Reset(560, 64, 300, MOVEFLAG_GRAPPLE_ACTIVE | MOVEFLAG_GRAPPLE_PULL);
        ms.lastgrappledist = 16.5f;
        res = Run(BotMoveGrapple, r);
        EXPECT_TRUE(ms.moveflags & MOVEFLAG_GRAPPLE_RESET);
        // pulled and nearer: held, the distance kept
        Reset(500, 64, 300, MOVEFLAG_GRAPPLE_ACTIVE | MOVEFLAG_GRAPPLE_PULL);
        ms.lastgrappledist = 100;
        ms.grapplevisible_time = now;
        res = Run(BotMoveGrapple, r);
        EXPECT_TRUE(ms.moveflags & MOVEFLAG_GRAPPLE_ACTIVE);
        EXPECT_NEAR(ms.lastgrappledist, 76, 0.01);
        EXPECT_EQ(input.actionflags & ACTION_ATTACK, weapon ? ACTION_ATTACK : 0);

        // a reset grapple only lets go
        Reset(500, 64, 300, MOVEFLAG_GRAPPLE_ACTIVE | MOVEFLAG_GRAPPLE_RESET);
        res = Run(BotMoveGrapple, r);
        EXPECT_EQ(ms.moveflags & MOVEFLAG_GRAPPLE_ACTIVE, 0);
        EXPECT_EQ(res.flags, 0);
        EXPECT_EQ(fake.commands.size(), weapon ? 0u : 1u);
    }
}

// Weapon jumps walk to the start looking straight down and fire only when there and looking so;
// the HVX jump does the same with its own weapon.
TEST_F(RideTest, WeaponJumpsWaitUntilTheBotLooksStraightDown) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 512, 128, 512)};
    ASSERT_EQ(Load(d), BLR_OK) << Prints();
    aas_reachability_t r = {};
    r.areanum = 1;
    r.traveltype = TT_ROCKETJUMP;
    VectorSet(r.start, 256, 64, 0);
    VectorSet(r.end, 254, 100, 300);
    struct {
        bot_moveresult_t (*mover)(bot_movestate_t *, const aas_reachability_t *);
        int weapon;
    } kinds[] = {{BotMoveRocketJump, 5}, {BotMoveHvxJump, 9}};
    for (auto &k : kinds) {
        SCOPED_TRACE(k.weapon);
        Reset(216, 64, 0);
        bot_moveresult_t res = Run(k.mover, r);
        EXPECT_EQ(res.flags, MOVERESULT_MOVEMENT_VIEW_SET | MOVERESULT_MOVEMENT_WEAPON);
        EXPECT_EQ(res.weapon, k.weapon);
        EXPECT_EQ(input.weapon, k.weapon);
        EXPECT_NEAR(input.speed, 400 - (400 - 5 * 40), 0.01);
        ExpectDir(input.viewangles, 90, 0, 0);
        EXPECT_EQ(input.actionflags, 0);
        EXPECT_EQ(ms.jumpreach, 0);

        // at the start but looking level: still no shot
        Reset(254, 64, 0);
        res = Run(k.mover, r);
        EXPECT_EQ(input.actionflags, 0);

        // at the start looking down: jump and fire toward the end
        Reset(254, 64, 0);
        VectorSet(ms.viewangles, 90, 0, 0);
        res = Run(k.mover, r);
        EXPECT_EQ(input.actionflags, ACTION_JUMP | ACTION_ATTACK);
        EXPECT_NEAR(input.speed, 400, 0.01);
        ExpectDir(input.dir, 0, 1, 0);
        ExpectDir(input.viewangles, 90, 90, 0);
        EXPECT_EQ(ms.jumpreach, 1);

        // in the air only after the jump
        Reset(254, 64, 50);
        res = Run(BotMoveWeaponJumpAirborne, r);
        EXPECT_EQ(input.speed, 0);
        ms.jumpreach = 1;
        res = Run(BotMoveWeaponJumpAirborne, r);
        EXPECT_GT(input.speed, 0);
    }
}

}  // namespace
