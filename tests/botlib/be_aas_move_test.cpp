// The player physics of the bot library against this test's own frame-by-frame computation of the
// same rules: a drop onto the floor, a walk into a wall, steps up that succeed and fail, swimming
// up, landing damage, ladders, the jump speed, and the prediction through the export table.
#include "botlib/l_libvar.h"
#include "tests/botlib/aas_fixture.h"

#include <math.h>

namespace {

class MoveTest : public AasTest {
protected:
    aas_clientmove_t move;
    void StartRooms(std::vector<aasRoom_t> rooms) {
        aasDesc_t d;
        d.rooms = rooms;
        Start(Aasb_Build(d));
    }
    int Predict(vec3_t origin, vec3_t velocity, vec3_t cmdmove, int cmdframes, int maxframes, int stopevent,
                int onground = 1) {
        return AAS_PredictClientMovement(&move, -1, origin, PT_NORMAL, onground, velocity, cmdmove, cmdframes, maxframes,
                                         0.1f, stopevent, 0, 0);
    }
};

// A box falls from 200: 8 more units a frame (800 x 0.1 x 0.1); it stops where it stands, within
// 10 of the floor, or on the floor (a trace stops 0.25 above a plane it crosses).
TEST_F(MoveTest, ADroppedBoxLandsWhereGravityPutsIt) {
    StartRooms({Aasb_Room(0, 0, 0, 512, 512, 512)});
    for (float height : {200.0f, 57.0f, 9.0f}) {
        vec3_t origin = {256, 256, height}, zero = {0, 0, 0};
        ASSERT_EQ(Predict(origin, zero, zero, 0, 30, STOPEVENT_HIT_GROUND, 0), 1);
        float z = height + 0.25f, v = 0;
        int frame = -1;
        for (int n = 0; n < 30 && frame < 0; n++) {
            v -= 8;
            if (z + v < 0) z = 0.25f, frame = n;
            else if ((z += v) < 10) frame = n;
        }
        EXPECT_EQ(move.stopevent, STOPEVENT_HIT_GROUND) << height;
        EXPECT_EQ(move.frames, frame) << height;
        EXPECT_NEAR(move.endpos[2], z, 0.01) << height;
        EXPECT_NEAR(move.time, frame * 0.1f, 1e-4);
        EXPECT_EQ(move.endarea, 1);
    }
}

TEST_F(MoveTest, NoFramesEndAtOnceAndOutOfFramesStopsWithNoEvent) {
    StartRooms({Aasb_Room(0, 0, 0, 512, 512, 512)});
    vec3_t origin = {256, 256, 300}, zero = {0, 0, 0};
    ASSERT_EQ(Predict(origin, zero, zero, 0, 0, STOPEVENT_HIT_GROUND, 0), 1);
    EXPECT_EQ(move.stopevent, 0);
    EXPECT_EQ(move.frames, 0);
    EXPECT_NEAR(move.endpos[2], 300.25, 1e-4);
    ASSERT_EQ(Predict(origin, zero, zero, 0, 3, STOPEVENT_HIT_GROUND, 0), 1);
    EXPECT_EQ(move.stopevent, 0);
    EXPECT_EQ(move.frames, 3);
    EXPECT_NEAR(move.endpos[2], 300.25f - 8 - 16 - 24, 1e-3);
    EXPECT_NEAR(move.velocity[2], -240, 1e-3);
    EXPECT_EQ(move.trace.fraction, 0);  // no trace when the frames run out
}

// Running at a wall stops 0.25 before it; nothing moves the box on.
TEST_F(MoveTest, AWalkIntoAWallStopsAtTheWall) {
    StartRooms({Aasb_Room(0, 0, 0, 512, 512, 512)});
    vec3_t origin = {400, 256, 0}, zero = {0, 0, 0}, cmd = {320, 0, 0};
    ASSERT_EQ(Predict(origin, zero, cmd, 30, 30, 0), 1);
    EXPECT_NEAR(move.endpos[0], 511.75, 0.01);
    EXPECT_NEAR(move.endpos[1], 256, 0.01);
    EXPECT_NEAR(move.endpos[2], 0.25, 0.01);
}

// A stair of 16 is walked up, one of 24 (above "phys_maxstep" 19) stops the walk.
TEST_F(MoveTest, StepsUpToTheStepHeight) {
    for (float stair : {16.0f, 24.0f}) {
        AAS_Shutdown();
        StartRooms({Aasb_Room(0, 0, 0, 256, 256, 256), Aasb_Room(256, 0, stair, 512, 256, 256)});
        vec3_t origin = {200, 128, 0}, zero = {0, 0, 0}, cmd = {320, 0, 0};
        ASSERT_EQ(Predict(origin, zero, cmd, 10, 10, 0), 1);
        if (stair < aassettings.phys_maxstep) {
            EXPECT_GT(move.endpos[0], 256) << stair;
            // resting on the stair: a trace stops at most 0.25 above what it hits
            EXPECT_GT(move.endpos[2], stair) << stair;
            EXPECT_LE(move.endpos[2], stair + 0.25f) << stair;
            EXPECT_EQ(move.endarea, 2);
        } else {
            EXPECT_NEAR(move.endpos[0], 255.75, 0.01) << stair;
            EXPECT_NEAR(move.endpos[2], 0.25, 0.01) << stair;
        }
    }
}

// Swimming up: water gravity 400, swim acceleration 4 up to 150; no water friction on a vertical
// speed (friction slows the horizontal part only).
TEST_F(MoveTest, SwimmingUpAgainstWaterGravity) {
    aasRoom_t pool = Aasb_Room(0, 0, 0, 512, 512, 512);
    pool.contents = AC_WATER;
    StartRooms({pool});
    vec3_t origin = {256, 256, 100}, zero = {0, 0, 0}, cmd = {0, 0, 200};
    EXPECT_TRUE(AAS_Swimming(origin));
    ASSERT_EQ(Predict(origin, zero, cmd, 10, 10, 0, 0), 1);
    float z = 100.25f, v = 0;
    for (int n = 0; n < 10; n++) {
        v -= 400 * 0.1f;
        float add = 150 - v, accel = 4 * 0.1f * 150;
        if (add > 0) v += accel < add ? accel : add;
        z += v * 0.1f;
    }
    EXPECT_NEAR(move.endpos[2], z, 0.01);
    EXPECT_NEAR(move.velocity[2], v, 0.01);
    // in the water the box asks for its liquid
    ASSERT_EQ(Predict(origin, zero, zero, 0, 10, STOPEVENT_ENTER_WATER, 0), 1);
    EXPECT_EQ(move.stopevent, STOPEVENT_ENTER_WATER);
    EXPECT_EQ(move.frames, 0);
    EXPECT_TRUE(move.endcontents & CONTENTS_WATER);
}

// Landing at 700 units a second (plus a frame of gravity) hurts: the stop keeps the frame's
// displacement; at 200 it does not.
TEST_F(MoveTest, LandingDamage) {
    StartRooms({Aasb_Room(0, 0, 0, 512, 512, 512)});
    vec3_t origin = {256, 256, 30}, zero = {0, 0, 0};
    int events = STOPEVENT_HIT_GROUND | STOPEVENT_HIT_GROUND_DAMAGE;
    vec3_t fast = {0, 0, -700};
    ASSERT_EQ(Predict(origin, fast, zero, 0, 30, events, 0), 1);
    float delta = (70 + 8) * 10.0f;
    ASSERT_GT(delta * delta * 0.0001f, 40);
    EXPECT_EQ(move.stopevent, STOPEVENT_HIT_GROUND_DAMAGE);
    EXPECT_EQ(move.frames, 0);
    EXPECT_NEAR(move.endpos[2], 0.25, 0.01);
    vec3_t slow = {0, 0, -200};
    origin[2] = 2;
    ASSERT_EQ(Predict(origin, slow, zero, 0, 30, events, 0), 1);
    EXPECT_EQ(move.stopevent, STOPEVENT_HIT_GROUND);
}

TEST_F(MoveTest, GroundSteepnessAndLadders) {
    aasRoom_t shaft = Aasb_Room(0, 0, 0, 128, 128, 256);
    shaft.ladder = 0;
    StartRooms({shaft, Aasb_Room(128, 0, 0, 256, 128, 256)});
    vec3_t onfloor = {64, 64, 2};
    EXPECT_TRUE(AAS_StandsOnGround(onfloor, PT_NORMAL, -1));
    aassettings.phys_maxsteepness = 1;  // a normal height exactly equal counts
    EXPECT_TRUE(AAS_StandsOnGround(onfloor, PT_NORMAL, -1));
    aassettings.phys_maxsteepness = 1.01f;
    EXPECT_FALSE(AAS_StandsOnGround(onfloor, PT_NORMAL, -1));
    vec3_t high = {64, 64, 30};
    EXPECT_FALSE(AAS_StandsOnGround(high, PT_NORMAL, -1));

    vec3_t atladder = {2, 64, 100}, away = {10, 64, 100}, otherroom = {130, 64, 100}, inwall = {-0.5f, 64, 100};
    EXPECT_TRUE(AAS_TouchingLadder(atladder));
    EXPECT_FALSE(AAS_TouchingLadder(away));
    EXPECT_FALSE(AAS_TouchingLadder(otherroom));
    EXPECT_TRUE(AAS_TouchingLadder(inwall));  // nudged into the area, still by the face
}

TEST_F(MoveTest, JumpSpeedAndWeaponJumps) {
    StartRooms({Aasb_Room(0, 0, 0, 512, 512, 512)});
    vec3_t start = {0, 0, 0}, end = {60, 0, 0}, high = {60, 0, 50};
    float speed;
    EXPECT_EQ(AAS_JumpHorizontalSpeed(270, start, end, &speed), 1);
    EXPECT_NEAR(speed, 60 / (2 * 270 / 800.0f), 0.01);  // up and down again: 0.675 s
    EXPECT_EQ(AAS_JumpHorizontalSpeed(270, start, high, &speed), 0);  // the apex is 45.6
    EXPECT_EQ(speed, 320);
    EXPECT_EQ(AAS_JumpHorizontalSpeed(0, start, end, &speed), 0);  // no time to cover it
    // a rocket at the feet of a bot on the floor: the blast is 8 below and 8 aside of its origin
    vec3_t origin = {256, 256, 0.25f};
    float points = (120 - 0.5f * sqrtf(64 + 144)) * 0.5f;
    EXPECT_NEAR(AAS_RocketJumpUpVelocity(origin), 0.5f * sqrtf(2) * 1600 * points / 200 + 270, 0.1);
}

// The export table's slots: prediction and the swim test.
TEST_F(MoveTest, ThroughTheExportTable) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 512, 512, 512)};
    aasBuilt_t b = Aasb_Build(d);
    Install(b);
    botlib_import_t host = botimport;
    botlib_export_t *be = BotLibGetExports(BOTLIB_API_VERSION, &host);
    ASSERT_TRUE(be);
    be->BotLibVarSet("sv_mapChecksum", "0");
    ASSERT_EQ(be->BotLibSetup(), BLR_OK);
    ASSERT_EQ(be->BotLoadMap("rooms"), BLR_OK);
    be->BotStartFrame(0.1f);
    vec3_t origin = {256, 256, 200}, zero = {0, 0, 0};
    aas_clientmove_t m;
    ASSERT_EQ(be->aas.AAS_PredictClientMovement(&m, -1, origin, PT_NORMAL, 0, zero, zero, 0, 30, 0.1f,
                                                 STOPEVENT_HIT_GROUND, 0, 0),
              1);
    EXPECT_EQ(m.stopevent, STOPEVENT_HIT_GROUND);
    EXPECT_NEAR(m.endpos[2], 0.25, 0.01);
    EXPECT_EQ(be->aas.AAS_Swimming(origin), 0);
    be->BotLibShutdown();
}

// A move against a fixed box grown by the presence box: contact where the first face is crossed,
// none for a move beside it.
TEST_F(MoveTest, ClipMoveToABox) {
    StartRooms({Aasb_Room(0, 0, 0, 512, 512, 512)});
    vec3_t mins = {100, -10, -10}, maxs = {110, 10, 10}, start = {0, 0, 0}, end = {200, 0, 0};
    aas_boxtrace_t trace = {};
    ASSERT_EQ(AAS_ClipMoveToBox(&trace, start, end, PT_NORMAL, mins, maxs), 1);
    EXPECT_NEAR(trace.fraction, (100 - 15) / 200.0f, 1e-5);
    EXPECT_NEAR(trace.endpos[0], 85, 1e-4);
    vec3_t over = {0, 0, 50}, overend = {200, 0, 50};  // the box reaches 10 + 24 up
    EXPECT_EQ(AAS_ClipMoveToBox(&trace, over, overend, PT_NORMAL, mins, maxs), 0);
    EXPECT_EQ(trace.fraction, 1);
    // the prediction stops at the box
    vec3_t origin = {50, 256, 0}, zero = {0, 0, 0}, cmd = {320, 0, 0};
    vec3_t bmins = {150, 246, -10}, bmaxs = {160, 266, 10};
    ASSERT_EQ(AAS_PredictMovementToBox(&move, -1, origin, PT_NORMAL, 1, zero, cmd, 30, 30, 0.1f, bmins, bmaxs, 0), 1);
    EXPECT_EQ(move.stopevent, STOPEVENT_HIT_BOUNDING_BOX);
    EXPECT_NEAR(move.endpos[0], 150 - 15, 0.01);
}

// Running off a ledge deeper than a step stops where the frame began; a step down does not.
TEST_F(MoveTest, GapsAreDropsDeeperThanAStep) {
    StartRooms({Aasb_Room(0, 0, 16, 256, 256, 256), Aasb_Room(256, 0, 40, 512, 256, 256)});
    vec3_t origin = {300, 128, 40}, zero = {0, 0, 0}, cmd = {-320, 0, 0};
    ASSERT_EQ(Predict(origin, zero, cmd, 10, 10, STOPEVENT_GAP), 1);
    EXPECT_EQ(move.stopevent, STOPEVENT_GAP);
    EXPECT_GE(move.endpos[0], 256);  // still on the ledge
    EXPECT_EQ(move.endarea, 2);
    AAS_Shutdown();
    StartRooms({Aasb_Room(0, 0, 28, 256, 256, 256), Aasb_Room(256, 0, 40, 512, 256, 256)});
    ASSERT_EQ(Predict(origin, zero, cmd, 10, 10, STOPEVENT_GAP), 1);
    EXPECT_EQ(move.stopevent, 0);
    EXPECT_LT(move.endpos[0], 256);
}

// The run-up of a jump starts behind the jump's start, on its floor.
TEST_F(MoveTest, JumpRunStartPointLiesBehindTheJump) {
    StartRooms({Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, -300, 188, 128, 128),
                Aasb_Room(188, 0, 0, 316, 128, 128)});
    aas_reachability_t reach = {};
    reach.areanum = 3;
    reach.traveltype = TT_JUMP;
    VectorSet(reach.start, 128, 64, 0);
    VectorSet(reach.end, 188, 64, 0);
    vec3_t runstart;
    AAS_JumpRunStartPoint(&reach, runstart);
    EXPECT_LT(runstart[0], 128 - 16);
    EXPECT_NEAR(runstart[1], 64, 0.01);
    EXPECT_NEAR(runstart[2], 0.25, 0.26);
    EXPECT_EQ(AAS_PointAreaNum(runstart), 1);
}

}  // namespace
