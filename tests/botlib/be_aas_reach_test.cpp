// The reachability computation on generated worlds written without reachabilities: for each world
// the computed links are exactly the ones the travel rules give, with their start and end points
// and travel times worked out here from the rooms' coordinates and the cost formulas; then the
// frames of the computation, the written file read back, routing over the computed links, the
// link heap's limit and the refusals of bad map entities.
#include "botlib/l_libvar.h"
#include "tests/botlib/reach_fixture.h"
#include "tests/botlib/route_fixture.h"

#include <set>

namespace {

// Three floors in a row: one step up (16), then a barrier (24) up.
TEST_F(ReachTest, StepsBarriersAndTheWayBackDown) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, 16, 256, 128, 128),
               Aasb_Room(256, 0, 40, 384, 128, 128)};
    Compute(d);
    ExpectLinks({
        Reach_Expect(1, 2, TT_WALK, 0, {128.1f, 64, 0}, {133, 64, 16}),
        Reach_Expect(2, 1, TT_WALK, 1, {127.9f, 64, 16}, {123, 64, 0}),
        Reach_Expect(2, 3, TT_BARRIERJUMP, 100, {256.1f, 64, 16}, {261, 64, 40}),
        // 70 + 24 x 50 / 800, no damage
        Reach_Expect(3, 2, TT_WALKOFFLEDGE, 71, {256, 64, 40}, {254, 64, 16}),
    });
    const aas_reachability_t *step = Find(1, 2, TT_WALK);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->facenum, 0);
    ASSERT_GT(step->edgenum, 0);  // the source floor's edge at x = 128
    const aas_edge_t &e = aasworld.edges[step->edgenum];
    EXPECT_EQ(aasworld.vertexes[e.v[0]][0], 128);
    EXPECT_EQ(aasworld.vertexes[e.v[1]][0], 128);
    EXPECT_EQ(aasworld.vertexes[e.v[0]][2], 0);
}

// A ledge 400 above a floor split in two: the step builder's drop onto the part beside the wall
// adds both fall damages, the ledge builder's drop onto the far part only the smaller one.
TEST_F(ReachTest, LedgeDropsAndTheirFallDamage) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 400, 128, 128, 528), Aasb_Room(128, 0, 300, 256, 128, 528),
               Aasb_Room(128, 0, 0, 132, 128, 300), Aasb_Room(132, 0, 0, 256, 128, 300)};
    d.rooms[1].floor = false;
    Compute(d);
    EXPECT_EQ(Reach_FallTime(400, true), 895);
    ExpectLinks({
        Reach_Expect(1, 3, TT_WALKOFFLEDGE, Reach_FallTime(400, true), {128, 64, 400}, {130, 64, 0}),
        // 8 beyond the edge, down onto the floor where the crouch box comes to rest
        Reach_Expect(1, 4, TT_WALKOFFLEDGE, Reach_FallTime(399.75f, false), {136, 64, 400}, {136, 64, 0.25f}),
        Reach_Expect(3, 4, TT_WALK, 1, {132.1f, 64, 0}, {137, 64, 0.125f}),
        Reach_Expect(4, 3, TT_WALK, 1, {131.9f, 64, 0}, {127, 64, 0.125f}),
    });
    EXPECT_LT(Find(1, 4, TT_WALKOFFLEDGE)->edgenum, 0);  // the ledge edge as the floor lists it
}

TEST_F(ReachTest, AWalkOffLedgeOf200Units) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 200, 128, 128, 328), Aasb_Room(128, 0, 0, 256, 128, 328)};
    Compute(d);
    ExpectLinks({Reach_Expect(1, 2, TT_WALKOFFLEDGE, 70 + 200 * 50 / 800, {128, 64, 200}, {130, 64, 0})});
}

// Swimming through shared faces; the small pool costs 200 more to swim into.
TEST_F(ReachTest, SwimmingBetweenWaterAreas) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 64), Aasb_Room(128, 0, 0, 256, 128, 64), Aasb_Room(256, 0, 0, 264, 8, 8)};
    for (auto &r : d.rooms) r.contents = AC_WATER;
    Compute(d);
    ExpectLinks({
        Reach_Expect(1, 2, TT_SWIM, 1, {128, 64, 32}, {130, 64, 32}),
        Reach_Expect(2, 1, TT_SWIM, 1, {128, 64, 32}, {126, 64, 32}),
        Reach_Expect(2, 3, TT_SWIM, 201, {256, 4, 4}, {258, 4, 4}),
        Reach_Expect(3, 2, TT_SWIM, 1, {256, 4, 4}, {254, 4, 4}),
    });
    const aas_reachability_t *swim = Find(1, 2, TT_SWIM);
    ASSERT_TRUE(swim);
    const aas_face_t &f = aasworld.faces[swim->facenum];
    EXPECT_TRUE((f.frontarea == 1 && f.backarea == 2) || (f.frontarea == 2 && f.backarea == 1));
    EXPECT_EQ(swim->edgenum, 0);
}

// Two floors 60 apart across a deep pit: jumps both ways (300 + 60 x 240 / 320), drops into the pit.
TEST_F(ReachTest, JumpsAcrossAGapAndDropsIntoIt) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, -300, 188, 128, 128),
               Aasb_Room(188, 0, 0, 316, 128, 128)};
    Compute(d);
    ExpectLinks({
        Reach_Expect(1, 2, TT_WALKOFFLEDGE, Reach_FallTime(300, true), {128, 64, 0}, {130, 64, -300}),
        Reach_Expect(3, 2, TT_WALKOFFLEDGE, Reach_FallTime(300, true), {188, 64, 0}, {186, 64, -300}),
        Reach_Expect(1, 3, TT_JUMP, 345, {128, 64, 0}, {188, 64, 0}),
        Reach_Expect(3, 1, TT_JUMP, 345, {188, 64, 0}, {128, 64, 0}),
    });
}

// A ladder shaft of two areas: climbing links both ways, 3 back from the ladder face.
TEST_F(ReachTest, StackedLadderAreasClimbBothWays) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 32, 128, 128), Aasb_Room(0, 0, 128, 32, 128, 256)};
    d.rooms[0].ladder = d.rooms[1].ladder = 0;
    d.rooms[1].floor = false;
    Compute(d);
    ExpectLinks({
        Reach_Expect(1, 2, TT_LADDER, 10, {0, 64, 96}, {-3, 64, 160}),
        Reach_Expect(2, 1, TT_LADDER, 10, {0, 64, 160}, {-3, 64, 96}),
    });
    const aas_reachability_t *up = Find(1, 2, TT_LADDER);
    ASSERT_TRUE(up);
    EXPECT_TRUE(aasworld.faces[abs(up->facenum)].faceflags & FF_LADDER);
    const aas_edge_t &e = aasworld.edges[up->edgenum];
    EXPECT_EQ(aasworld.vertexes[e.v[0]][2], 128);
    EXPECT_EQ(aasworld.vertexes[e.v[1]][2], 128);
}

// Out of a pool onto a ledge 8 above its surface: a water jump (the test point 18 under the ledge's
// edge is in the water); back down a drop into the pool, which costs no fall damage.
TEST_F(ReachTest, WaterJumpOntoALedge) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 64), Aasb_Room(0, 0, 64, 128, 128, 128), Aasb_Room(128, 0, 72, 256, 128, 136)};
    d.rooms[0].contents = AC_WATER;
    d.rooms[1].floor = false;
    Compute(d);
    ExpectLinks({
        Reach_Expect(1, 3, TT_WATERJUMP, 400, {128, 64, 64}, {143, 64, 72}),
        Reach_Expect(3, 1, TT_WALKOFFLEDGE, 70 + 72 * 50 / 800, {128, 64, 72}, {126, 64, 0}),
    });
}

// The top of a ladder: a floor whose edge the ladder face shares; up the ladder and over the edge,
// down by stepping off onto the ladder.
TEST_F(ReachTest, LadderTopAndTheWayBackOntoIt) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 32, 128, 128), Aasb_Room(0, 0, 128, 32, 128, 256),
               Aasb_Room(-128, 0, 256, 0, 128, 320)};
    d.rooms[0].ladder = d.rooms[1].ladder = 0;
    d.rooms[1].floor = false;
    d.rooms[2].ladderfloor = true;
    d.rooms[2].areaflags = AF_LADDER;
    Compute(d);
    EXPECT_TRUE(Find(1, 2, TT_LADDER));
    EXPECT_TRUE(Find(2, 1, TT_LADDER));
    const aas_reachability_t *up = Find(2, 3, TT_LADDER), *down = Find(3, 2, TT_WALKOFFLEDGE);
    ASSERT_TRUE(up) << Prints();
    ASSERT_TRUE(down);
    // 32 below the shared edge, to 16 above and 15 behind the ladder face
    EXPECT_TRUE(Near({up->start[0], up->start[1], up->start[2]}, {0, 64, 224}));
    EXPECT_TRUE(Near({up->end[0], up->end[1], up->end[2]}, {-15, 64, 304}));
    EXPECT_EQ(up->traveltime, 10);
    EXPECT_TRUE(Near({down->start[0], down->start[1], down->start[2]}, {0, 64, 288}));
    EXPECT_TRUE(Near({down->end[0], down->end[1], down->end[2]}, {0, 64, 224}));
    EXPECT_EQ(down->traveltime, 10);
    EXPECT_TRUE(aasworld.faces[abs(down->facenum)].faceflags & FF_GROUND);
}

// A grapple hook into the ceiling over a high ledge, with "grapplereach" set; the walls beside it
// are out of the body's way up. Without the variable there is no grapple link.
TEST_F(ReachTest, GrappleIntoACeilingOnlyWhenAskedFor) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 512, 128, 512), Aasb_Room(512, 0, 320, 640, 128, 450)};
    Compute(d);
    std::vector<reachExpect_t> down = {
        Reach_Expect(2, 1, TT_WALKOFFLEDGE, Reach_FallTime(320, true), {512, 64, 320}, {510, 64, 0})};
    ExpectLinks(down);
    AAS_Shutdown();
    LibVarSet("grapplereach", "1");
    Compute(d);
    aasbVec3_t launch = {256, 64, 0.25f}, hook = {576, 64, 450};
    float dist = sqrtf(320 * 320 + (450 - 0.25f) * (450 - 0.25f));
    down.push_back(Reach_Expect(1, 2, TT_GRAPPLEHOOK, (int)(500 + dist * 0.25f), launch, hook));
    ExpectLinks(down);
    const aas_reachability_t *grapple = Find(1, 2, TT_GRAPPLEHOOK);
    ASSERT_TRUE(grapple);
    const aas_face_t &ceiling = aasworld.faces[abs(grapple->facenum)];
    EXPECT_EQ(ceiling.frontarea, 2);
    EXPECT_EQ(aasworld.planes[ceiling.planenum].normal[2], -1);
}

// A teleporter trigger in the first room sends to a destination over the far room, where the drop
// comes to rest; no pairwise link leaves the teleporter area.
TEST_F(ReachTest, TeleporterLinksToWhereTheDropComesToRest) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(512, 0, 0, 640, 128, 128)};
    d.rooms[0].contents = AC_TELEPORTER;
    d.models = {{{32, 32, 0}, {96, 96, 64}}};
    d.entities = "{\n\"classname\" \"worldspawn\"\n}\n"
                 "{\n\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"d1\"\n\"bot_notteam\" \"2\"\n}\n"
                 "{\n\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"d1\"\n\"origin\" \"576 64 32\"\n}\n";
    Compute(d);
    // the drop stops once the box stands within 10 of the floor: 32.25 - 8 - 16
    ExpectLinks({Reach_Expect(1, 2, TT_TELEPORT | TTF_NOTTEAM2, 50, {64, 64, 32}, {576, 64, 8.25f})});
    EXPECT_EQ(CountPrints("trigger_teleport model = \"*1\"\n"), 1);
    AAS_Shutdown();

    // a destination facing 90 degrees throws the box along y at 400: 40 a frame for two frames
    d.rooms[1] = Aasb_Room(512, 0, 0, 640, 256, 128);
    d.entities += "{\n\"classname\" \"worldspawn\"\n}\n";
    size_t at = d.entities.find("\"origin\" \"576 64 32\"");
    d.entities.insert(at, "\"angle\" \"90\"\n");
    Compute(d);
    ExpectLinks({Reach_Expect(1, 2, TT_TELEPORT | TTF_NOTTEAM2, 50, {64, 64, 32}, {576, 64 + 80, 8.25f})});
}

// A func_plat between a low floor and a high one: elevator links from the floors beside its low
// and its high position, costing 50 + 64 x 100 / 200 for a model 72 high without height and lip.
TEST_F(ReachTest, ElevatorBetweenTwoFloors) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 64, 128), Aasb_Room(128, 0, 0, 192, 64, 256), Aasb_Room(192, 0, 64, 320, 64, 192)};
    d.models = {{{128, 0, -8}, {192, 64, 64}}};
    d.entities = "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n";
    Compute(d);
    float k1 = 33 / sqrtf(33 * 33 + 16 * 16), k2 = 37 / sqrtf(37 * 37 + 64 * 64);
    ExpectLinks({
        Reach_Expect(1, 2, TT_WALK, 1, {128.1f, 32, 0}, {133, 32, 0.125f}),
        Reach_Expect(2, 1, TT_WALK, 1, {127.9f, 32, 0}, {123, 32, 0.125f}),
        Reach_Expect(3, 2, TT_WALKOFFLEDGE, 74, {192, 32, 64}, {190, 32, 0}),
        Reach_Expect(1, 3, TT_ELEVATOR, 82, {127 - 24 * k1, 32, 18}, {197, 32, 82}),
        Reach_Expect(3, 1, TT_ELEVATOR, 82, {197 + 24 * k2, 32, 66}, {119, 32, 82}),
    });
    const aas_reachability_t *plat = Find(1, 3, TT_ELEVATOR);
    ASSERT_TRUE(plat);
    EXPECT_EQ(plat->facenum, 1);  // the model
    EXPECT_EQ(plat->edgenum, 64);  // the travel height
}

// A func_bobbing moving along x over a pit between two floors: rides both ways (spawn flag 1), from
// 16 into the floor beside the platform's start to the floor beside its end; the face number keeps
// the flags and the model, the edge number the two ends of the move.
TEST_F(ReachTest, BobbingPlatformAcrossAPit) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, -256, 384, 128, 128),
               Aasb_Room(384, 0, 0, 512, 128, 128)};
    d.models = {{{208, 32, -40}, {304, 96, -24}}};  // its top 24 below the floors' origins
    d.entities = "{\n\"classname\" \"func_bobbing\"\n\"model\" \"*1\"\n\"spawnflags\" \"1\"\n\"height\" \"64\"\n}\n";
    Compute(d);
    int face = (1 << 16) | 1;
    ExpectLinks({
        Reach_Expect(1, 2, TT_WALKOFFLEDGE, Reach_FallTime(256, true), {128, 64, 0}, {130, 64, -256}),
        Reach_Expect(3, 2, TT_WALKOFFLEDGE, Reach_FallTime(256, true), {384, 64, 0}, {382, 64, -256}),
        Reach_Expect(1, 3, TT_FUNCBOB, 300, {112, 64, 2}, {384, 64, 1}),
        Reach_Expect(3, 1, TT_FUNCBOB, 300, {400, 64, 2}, {128, 64, 1}),
    });
    const aas_reachability_t *there = Find(1, 3, TT_FUNCBOB), *back = Find(3, 1, TT_FUNCBOB);
    ASSERT_TRUE(there && back);
    EXPECT_EQ(there->facenum, face);
    EXPECT_EQ(there->edgenum, (192 << 16) | 320);
    EXPECT_EQ(back->edgenum, (320 << 16) | 192);
}

// A rocket jump onto a ledge that holds a rocket launcher; without the item no such link.
TEST_F(ReachTest, RocketJumpOntoALedgeWithAnItem) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 256, 128, 512), Aasb_Room(256, 0, 150, 384, 128, 512)};
    std::vector<reachExpect_t> down = {Reach_Expect(2, 1, TT_WALKOFFLEDGE, 79, {256, 64, 150}, {254, 64, 0})};
    Compute(d);
    ExpectLinks(down);
    EXPECT_EQ(CountPrints("0 weapon jump areas\n"), 1);
    AAS_Shutdown();

    d.entities = "{\n\"classname\" \"weapon_rocketlauncher\"\n\"origin\" \"320 64 170\"\n}\n";
    Compute(d);
    down.push_back(Reach_Expect(1, 2, TT_ROCKETJUMP, 500, {128, 64, 0.25f}, {320, 64, 150}));
    ExpectLinks(down);
    EXPECT_TRUE(aasworld.areasettings[2].areaflags & AF_WEAPONJUMP);
    EXPECT_FALSE(aasworld.areasettings[1].areaflags & AF_WEAPONJUMP);
}

// A jump pad launching over a long floor: the straight launch links the pad to the floor, with the
// launch speeds in the face and edge numbers; a pad aimed below itself has no launch at all.
TEST_F(ReachTest, JumpPadsAndAPadAimedBelowItself) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 1024), Aasb_Room(128, 0, 0, 2048, 128, 1024)};
    d.rooms[0].contents = AC_JUMPPAD;
    d.models = {{{32, 32, 0}, {96, 96, 16}}, {{32, 32, 0}, {96, 96, 16}}};
    d.entities = "{\n\"classname\" \"trigger_push\"\n\"model\" \"*1\"\n\"target\" \"t1\"\n}\n"
                 "{\n\"classname\" \"target_position\"\n\"targetname\" \"t1\"\n\"origin\" \"448 64 264\"\n}\n";
    Compute(d);
    const aas_reachability_t *pad = Find(1, 2, TT_JUMPPAD);
    ASSERT_TRUE(pad) << Prints();
    EXPECT_EQ(pad->traveltime, 250);
    // height 256 over the pad's centre: t = 0.8 s, up 640, forward 1.1 x 461.5 / 0.8 along the
    // way (528 across). The flight's second frame still crosses the pad area, so it is launched
    // again from there: one frame later, 52.8 further and 56 higher, rising at 480.
    EXPECT_EQ(pad->facenum, 480);
    EXPECT_NEAR(pad->edgenum, 528, 1);
    EXPECT_NEAR(pad->start[0], 64 + 52.8, 0.01);
    EXPECT_NEAR(pad->start[2], 8.125 + 0.25 + 56, 0.01);
    EXPECT_GT(pad->end[0], 128);
    EXPECT_GT(pad->end[2], 0);  // on the floor, where the slanted flight's trace stops
    EXPECT_LE(pad->end[2], 0.25);
    EXPECT_EQ(aasworld.areasettings[1].numreachableareas, 1);  // nothing else leaves the pad area
    EXPECT_TRUE(Find(2, 1, TT_WALK));
    // an item where the flight comes down is reached from the pad; one far beyond it is not
    vec3_t near = {pad->end[0], pad->end[1], pad->end[2] + 32}, far = {2000, 64, 16};
    vec3_t mins = {-64, -64, -64}, maxs = {64, 64, 64};
    EXPECT_EQ(AAS_BestJumpPadAreaForBox(near, mins, maxs), 1);
    EXPECT_EQ(AAS_BestJumpPadAreaForBox(far, mins, maxs), 0);
    AAS_Shutdown();

    d.entities = "{\n\"classname\" \"trigger_push\"\n\"model\" \"*2\"\n\"target\" \"t1\"\n}\n"
                 "{\n\"classname\" \"target_position\"\n\"targetname\" \"t1\"\n\"origin\" \"448 64 -64\"\n}\n";
    fake.prints.clear();
    Compute(d);
    EXPECT_FALSE(Find(1, 2, TT_JUMPPAD));
}

// Bad map entities are reported and skipped; nothing is linked from them.
TEST_F(ReachTest, BadEntitiesAreReportedAndSkipped) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128)};
    d.rooms[0].contents = AC_TELEPORTER | AC_JUMPPAD;
    d.entities = "{\n\"classname\" \"func_plat\"\n}\n"
                 "{\n\"classname\" \"func_plat\"\n\"model\" \"*0\"\n}\n"
                 "{\n\"classname\" \"func_bobbing\"\n\"model\" \"*-3\"\n}\n"
                 "{\n\"classname\" \"func_plat\"\n\"model\" \"*99999\"\n}\n"
                 "{\n\"classname\" \"trigger_teleport\"\n\"model\" \"*7\"\n}\n"
                 "{\n\"classname\" \"trigger_teleport\"\n\"model\" \"*7\"\n\"target\" \"nowhere\"\n}\n"
                 "{\n\"classname\" \"trigger_push\"\n\"model\" \"*12\"\n\"target\" \"nowhere\"\n}\n";
    Install([&] {
        aasDesc_t w = d;
        w.noreach = true, w.clusters = false;
        return Aasb_Build(w);
    }());
    ASSERT_EQ(AAS_Setup(), BLR_OK);
    ASSERT_EQ(AAS_LoadMap("rooms"), BLR_OK);
    while (AAS_ContinueInitReachability(0)) {}
    std::string p = Prints();
    EXPECT_NE(p.find("func_plat without model\n"), std::string::npos);
    EXPECT_NE(p.find("func_plat with invalid model number\n"), std::string::npos);
    EXPECT_NE(p.find("func_bobbing with invalid model number\n"), std::string::npos);
    EXPECT_NE(p.find("trigger_teleport at 0 0 0 without target\n"), std::string::npos);
    EXPECT_NE(p.find("teleporter without misc_teleporter_dest (nowhere)\n"), std::string::npos);
    EXPECT_NE(p.find("trigger_push without target entity nowhere\n"), std::string::npos);
    EXPECT_EQ(aasworld.reachabilitysize, 1);  // only the dummy
}

// The frames: the start, progress by tenths of a percent, the storing step, the entity step, and
// nothing more; record 0 is zero and areas' runs follow each other from 1.
TEST_F(ReachTest, FramesOfTheComputationAndTheStoredLayout) {
    aasDesc_t d;
    for (int i = 0; i < 40; i++) d.rooms.push_back(Aasb_Room(i * 64.0f, 0, 0, i * 64.0f + 64, 64, 64));
    d.noreach = true, d.clusters = false;
    Install(Aasb_Build(d));
    ASSERT_EQ(AAS_Setup(), BLR_OK);
    ASSERT_EQ(AAS_LoadMap("rooms"), BLR_OK);
    fake.prints.clear();
    int calls = 0;
    while (AAS_ContinueInitReachability(0)) calls++;
    // 40 areas of 41: each call stops once the progress grows by a tenth of a percent
    EXPECT_EQ(calls, 40 + 1);
    EXPECT_EQ(fake.prints.front().second, "calculating reachability...\n");
    EXPECT_EQ(CountPrints("\nplease wait while storing reachability...\n"), 1);
    EXPECT_EQ(CountPrints("\r 100.0%"), 1);
    EXPECT_EQ(fake.prints.back().second, "calculating clusters...\n");
    EXPECT_EQ(AAS_ContinueInitReachability(0), 0);
    for (int k = 0; k < (int)sizeof(aas_reachability_t); k++) EXPECT_EQ(((unsigned char *)aasworld.reachability)[k], 0);
    int next = 1;
    for (int a = 0; a < aasworld.numareas; a++) {
        EXPECT_EQ(aasworld.areasettings[a].firstreachablearea, next);
        next += aasworld.areasettings[a].numreachableareas;
    }
    EXPECT_EQ(next, aasworld.reachabilitysize);
    EXPECT_EQ(aasworld.areasettings[1].numreachableareas, 1);
    EXPECT_EQ(aasworld.areasettings[2].numreachableareas, 2);
    // newest first: area 2's walk to area 3 was made after its walk to area 1
    EXPECT_EQ(aasworld.reachability[aasworld.areasettings[2].firstreachablearea].areanum, 3);
}

// Through the export table: the frames in progress answer "not initialised" and print their
// state; the last one clusters and routing answers.
TEST_F(ReachTest, FramesThroughTheExportTable) {
    aasDesc_t d;
    for (int i = 0; i < 6; i++) d.rooms.push_back(Aasb_Room(i * 64.0f, 0, 0, i * 64.0f + 64, 64, 64));
    d.noreach = true, d.clusters = false;
    Install(Aasb_Build(d));
    botlib_import_t host = botimport;
    botlib_export_t *be = BotLibGetExports(BOTLIB_API_VERSION, &host);
    ASSERT_TRUE(be);
    be->BotLibVarSet("sv_mapChecksum", "0");
    ASSERT_EQ(be->BotLibSetup(), BLR_OK);
    ASSERT_EQ(be->BotLoadMap("rooms"), BLR_OK);
    fake.prints.clear();
    int frames = 0;
    for (; frames < 20 && !be->aas.AAS_Initialized(); frames++) {
        if (frames < 7) {
            EXPECT_EQ(be->aas.AAS_AreaReachability(1), 0);  // nothing stored while it runs
        }
        be->BotStartFrame(0.1f * (frames + 1));
    }
    // an area a frame, the entity builders and the storing, then the clustering
    EXPECT_EQ(frames, 6 + 1 + 1);
    std::string p = Prints();
    EXPECT_EQ(p.find("calculating reachability...\n"), 0u);
    EXPECT_NE(p.find("\r  28.5%"), std::string::npos);  // 2 of 7 done, in tenths of a percent
    EXPECT_NE(p.find("\r  85.7%"), std::string::npos);
    EXPECT_NE(p.find("\r 100.0%"), std::string::npos);
    EXPECT_NE(p.find("calculating clusters...\n"), std::string::npos);
    EXPECT_NE(p.find("AAS initialized.\n"), std::string::npos);
    EXPECT_EQ(be->aas.AAS_AreaReachability(1), 1);
    EXPECT_GT(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 6, TF_WALK | TF_AIR), 0);
    be->BotLibShutdown();
}

// The area of a point: where the crouch box dropped from it comes to rest, or, for a point in
// solid, the first area of the nudges around it.
TEST_F(ReachTest, BestReachableAreaOfPoints) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, 64, 256, 128, 128)};
    Start(Aasb_Build(d));
    vec3_t mins = {-15, -15, -15}, maxs = {15, 15, 15}, goal;
    vec3_t above = {64, 64, 30};
    EXPECT_EQ(AAS_BestReachableArea(above, mins, maxs, goal), 1);
    EXPECT_NEAR(goal[2], 0.25, 0.01);  // dropped by 30.25 onto the floor
    vec3_t high = {64, 64, 100};
    EXPECT_EQ(AAS_BestReachableArea(high, mins, maxs, goal), 1);
    EXPECT_NEAR(goal[2], 50, 0.01);  // at most 50 below the point
    vec3_t insolid = {192, 64, 60};  // under the second floor: 4 higher is in it
    EXPECT_EQ(AAS_BestReachableArea(insolid, mins, maxs, goal), 2);
    EXPECT_NEAR(goal[2], 64.25, 0.01);
}

// Data with reachabilities is not computed again unless forced; "forcereachability" recomputes it.
TEST_F(ReachTest, ExistingReachabilitiesAreKeptUnlessForced) {
    aasDesc_t d = Aasb_ThreeRooms();
    Start(Aasb_Build(d));
    EXPECT_EQ(AAS_ContinueInitReachability(0), 0);
    EXPECT_EQ(aasworld.savefile, 0);
    AAS_Shutdown();
    LibVarSet("forcereachability", "1");
    Install(Aasb_Build(d));
    ASSERT_EQ(AAS_Setup(), BLR_OK);
    ASSERT_EQ(AAS_LoadMap("rooms"), BLR_OK);
    EXPECT_EQ(aasworld.savefile, 1);
    EXPECT_EQ(AAS_ContinueInitReachability(0), 1);
}

// Computed, clustered and written back: the file read again initialises in the first frame,
// writes the same bytes, and routes as the computed links say.
TEST_F(ReachTest, WrittenBackItLoadsInOneFrameAndRoutes) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, 16, 256, 128, 128),
               Aasb_Room(256, 0, 40, 384, 128, 128)};
    Compute(d);
    ASSERT_GT(frames, 2);
    std::string written = fake.files["maps/rooms.aas"];
    ASSERT_GT(written.size(), (size_t)AAS_HEADER_SIZE);
    // 1 -> 2 -> 3: a step (0) and a barrier jump (100), plus the in-area times on the way
    int time13 = AAS_TravelTimeToGoalArea(1, aasworld.areas[1].center, 3, TF_WALK | TF_BARRIERJUMP | TF_AIR);
    EXPECT_GE(time13, 100);
    EXPECT_EQ(AAS_TravelTimeToGoalArea(1, aasworld.areas[1].center, 3, TF_WALK | TF_AIR), 0);
    EXPECT_GT(AAS_TravelTimeToGoalArea(3, aasworld.areas[3].center, 1, TF_WALK | TF_WALKOFFLEDGE | TF_AIR), 0);
    AAS_Shutdown();

    fake.files.erase("maps/rooms.aas");
    fake.files["maps/rooms.aas"] = written;
    ASSERT_EQ(AAS_Setup(), BLR_OK);
    ASSERT_EQ(AAS_LoadMap("rooms"), BLR_OK);
    AAS_StartFrame(0.1f);
    EXPECT_TRUE(AAS_Initialized());
    EXPECT_EQ(AAS_TravelTimeToGoalArea(1, aasworld.areas[1].center, 3, TF_WALK | TF_BARRIERJUMP | TF_AIR), time13);
    ASSERT_TRUE(AAS_WriteAASFile("maps/again.aas"));
    EXPECT_TRUE(fake.files["maps/again.aas"] == written);
}

// The world's records as computed, for the routing reference.
static aasBuilt_t Reach_Records(void) {
    aasBuilt_t b;
    b.areas.assign(aasworld.areas, aasworld.areas + aasworld.numareas);
    b.settings.assign(aasworld.areasettings, aasworld.areasettings + aasworld.numareasettings);
    b.reaches.assign(aasworld.reachability, aasworld.reachability + aasworld.reachabilitysize);
    b.portals.assign(aasworld.portals, aasworld.portals + aasworld.numportals);
    b.portalindex.assign(aasworld.portalindex, aasworld.portalindex + aasworld.portalindexsize);
    b.clusters.assign(aasworld.clusters, aasworld.clusters + aasworld.numclusters);
    return b;
}

// Routing over computed links answers what the routing reference computes from the same links,
// for every pair of areas and a few sets of travel flags.
TEST_F(ReachTest, ComputedLinksRouteAsTheReferenceSays) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 64, 128), Aasb_Room(128, 0, 0, 192, 64, 256), Aasb_Room(192, 0, 64, 320, 64, 192),
               Aasb_Room(320, 0, 80, 448, 64, 192), Aasb_Room(448, 0, 104, 576, 64, 192)};
    d.models = {{{128, 0, -8}, {192, 64, 64}}};
    d.entities = "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n";
    Compute(d);
    aasBuilt_t records = Reach_Records();
    routeRef_t ref(records);
    const int flagsets[] = {TF_WALK | TF_AIR, TF_WALK | TF_AIR | TF_WALKOFFLEDGE | TF_BARRIERJUMP,
                            TF_WALK | TF_AIR | TF_WALKOFFLEDGE | TF_BARRIERJUMP | TF_ELEVATOR | TF_JUMP};
    int reached = 0;
    for (int flags : flagsets) {
        for (int from = 1; from < aasworld.numareas; from++) {
            for (int goal = 1; goal < aasworld.numareas; goal++) {
                int t = AAS_TravelTimeToGoalArea(from, nullptr, goal, flags);
                EXPECT_EQ(t, ref.Time(from, nullptr, goal, flags)) << from << " -> " << goal << " flags " << flags;
                reached += t > 0;
            }
        }
    }
    EXPECT_GT(reached, 30);
}

// Every link can be taken, cleared and distinct; one given back is the next taken; the last one
// prints the limit, once for each time it is taken; after it there is none.
TEST_F(ReachTest, TheLinkHeapGivesEveryLinkAndThenNone) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128)};
    d.noreach = true, d.clusters = false;
    Install(Aasb_Build(d));
    botimport.GetMemory = Fake_GetDirtyMemory;  // the heap is not cleared by the host
    ASSERT_EQ(AAS_Setup(), BLR_OK);
    ASSERT_EQ(AAS_LoadMap("rooms"), BLR_OK);
    fake.prints.clear();
    std::set<aas_reachlink_t *> taken;
    aas_reachlink_t *link = nullptr;
    for (int i = 0; i < 65536; i++) {
        link = AAS_TakeReachLink();
        ASSERT_TRUE(link) << i;
        ASSERT_TRUE(taken.insert(link).second) << i;
        ASSERT_TRUE(link->areanum == 0 && link->traveltype == 0 && link->start[0] == 0 && !link->next) << i;
        link->areanum = i + 1;
        if (i == 10) {  // given back in the middle: handed out again before the untouched links
            AAS_ReturnReachLink(link);
            ASSERT_EQ(AAS_TakeReachLink(), link);
            EXPECT_EQ(link->areanum, 0);
        }
    }
    EXPECT_EQ(CountPrints("AAS_MAX_REACHABILITYSIZE"), 1);
    EXPECT_FALSE(AAS_TakeReachLink());
    AAS_ReturnReachLink(link);
    EXPECT_EQ(AAS_TakeReachLink(), link);
    EXPECT_EQ(CountPrints("AAS_MAX_REACHABILITYSIZE"), 2);
    EXPECT_FALSE(AAS_TakeReachLink());
    EXPECT_FALSE(AAS_NewReachLink(1, 1, 0, 0, aasworld.areas[1].center, aasworld.areas[1].center, TT_WALK, 1));
}

// The nearest points of two parallel diagonal edges are the feet of perpendiculars, the whole
// overlap widened into segments.
TEST_F(ReachTest, NearestEdgePointsOfDiagonalEdges) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128)};
    Start(Aasb_Build(d));
    aassettings.phys_gravity = 800;
    vec3_t v1 = {0, 0, 0}, v2 = {100, 100, 0}, v3 = {50, 0, 0}, v4 = {150, 100, 0};
    aas_plane_t floor = {{0, 0, 1}, 0, 2};
    vec3_t s1, e1, s2, e2;
    float best = AAS_NearestEdgePoints(v1, v2, v3, v4, &floor, &floor, s1, e1, s2, e2, 999999);
    // the lines y = x and y = x - 50 lie 50 / sqrt 2 apart
    EXPECT_NEAR(best, 50 / sqrtf(2), 0.01);
    vec3_t mids, mide;
    for (int k = 0; k < 3; k++) mids[k] = (s1[k] + s2[k]) / 2, mide[k] = (e1[k] + e2[k]) / 2;
    EXPECT_NEAR(mide[0] - mids[0], 25, 0.01);
    EXPECT_NEAR(mide[1] - mids[1], -25, 0.01);
    EXPECT_NEAR(Distance(s1, s2), 75 * sqrtf(2), 0.01);  // the overlap, not a point
}

// Optimised before writing: only the ladder faces with their edges and vertexes remain,
// renumbered from the zeroed dummies, and the ladder links still name the same geometry.
TEST_F(ReachTest, OptimisingKeepsOnlyTheLadderGeometry) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 32, 128, 128), Aasb_Room(0, 0, 128, 32, 128, 256)};
    d.rooms[0].ladder = d.rooms[1].ladder = 0;
    d.rooms[1].floor = false;
    LibVarSet("aasoptimize", "1");
    Compute(d);
    EXPECT_EQ(CountPrints("AAS data optimized.\n"), 1);
    EXPECT_EQ(aasworld.numfaces, 3);
    EXPECT_EQ(aasworld.numedges, 1 + 7);  // the edge the two walls share is kept once
    EXPECT_EQ(aasworld.numvertexes, 6);
    aas_face_t zeroface = {};
    aas_edge_t zeroedge = {};
    EXPECT_EQ(memcmp(&aasworld.faces[0], &zeroface, sizeof(zeroface)), 0);
    EXPECT_EQ(memcmp(&aasworld.edges[0], &zeroedge, sizeof(zeroedge)), 0);
    for (int a = 1; a < aasworld.numareas; a++) {
        ASSERT_EQ(aasworld.areas[a].numfaces, 1);
        EXPECT_TRUE(aasworld.faces[abs(aasworld.faceindex[aasworld.areas[a].firstface])].faceflags & FF_LADDER);
    }
    const aas_reachability_t *up = Find(1, 2, TT_LADDER);
    ASSERT_TRUE(up);
    const aas_face_t &wall = aasworld.faces[abs(up->facenum)];
    EXPECT_EQ(wall.frontarea, 1);
    for (int i = 0; i < wall.numedges; i++) {
        const aas_edge_t &e = aasworld.edges[abs(aasworld.edgeindex[wall.firstedge + i])];
        for (int v : e.v) {
            EXPECT_EQ(aasworld.vertexes[v][0], 0);
            EXPECT_LE(aasworld.vertexes[v][2], 128);
        }
    }
    const aas_edge_t &shared = aasworld.edges[up->edgenum];
    EXPECT_EQ(aasworld.vertexes[shared.v[0]][2], 128);
    EXPECT_EQ(aasworld.vertexes[shared.v[1]][2], 128);
}

// Without ladders nothing but the dummies remains, in memory and in the written file.
TEST_F(ReachTest, OptimisingAWorldWithoutLadders) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, 16, 256, 128, 128)};
    LibVarSet("aasoptimize", "1");
    Compute(d);
    EXPECT_EQ(aasworld.numfaces, 1);
    EXPECT_EQ(aasworld.numedges, 1);
    EXPECT_EQ(aasworld.numvertexes, 0);
    EXPECT_EQ(aasworld.faceindexsize, 0);
    EXPECT_EQ(aasworld.edgeindexsize, 0);
    for (int a = 0; a < aasworld.numareas; a++) EXPECT_EQ(aasworld.areas[a].numfaces, 0);
    for (int i = 0; i < aasworld.reachabilitysize; i++) {
        EXPECT_EQ(aasworld.reachability[i].facenum, 0);
        EXPECT_EQ(aasworld.reachability[i].edgenum, 0);
    }
    const std::string &file = fake.files["maps/rooms.aas"];
    ASSERT_GE(file.size(), (size_t)AAS_HEADER_SIZE);
    unsigned char head[AAS_HEADER_SIZE];
    memcpy(head, file.data(), AAS_HEADER_SIZE);
    for (int k = 0; k + AAS_HEADER_SCRAMBLED_START < AAS_HEADER_SIZE; k++)
        head[AAS_HEADER_SCRAMBLED_START + k] ^= (unsigned char)(k * AASB_SCRAMBLE);
    auto lumplen = [&](int lump) {
        int v;
        memcpy(&v, head + 16 + 8 * lump, 4);
        return v;
    };
    auto lumpofs = [&](int lump) {
        int v;
        memcpy(&v, head + 12 + 8 * lump, 4);
        return v;
    };
    EXPECT_EQ(lumplen(AASLUMP_VERTEXES), 0);
    EXPECT_EQ(lumplen(AASLUMP_EDGES), 8);
    EXPECT_EQ(lumplen(AASLUMP_FACES), 24);
    EXPECT_EQ(lumplen(AASLUMP_EDGEINDEX), 0);
    EXPECT_EQ(lumplen(AASLUMP_FACEINDEX), 0);
    EXPECT_EQ(file.substr(lumpofs(AASLUMP_EDGES), 8), std::string(8, '\0'));
    EXPECT_EQ(file.substr(lumpofs(AASLUMP_FACES), 24), std::string(24, '\0'));
}

}  // namespace
