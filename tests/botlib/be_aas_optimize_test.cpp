// A navigation file written by the optimiser, read back by the navigation loader: it loads without
// computing anything, keeps every reachability, routes every pair of areas as the world computed
// without optimising did, and its ladder links still name ladder faces the climb test finds.
#include "botlib/l_libvar.h"
#include "tests/botlib/reach_fixture.h"

#include <map>

namespace {

// A floor, a ladder shaft of two areas up to a ledge, and a step up beside the floor.
aasDesc_t LadderRooms(void) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(32, 0, 0, 160, 128, 128), Aasb_Room(0, 0, 0, 32, 128, 128), Aasb_Room(0, 0, 128, 32, 128, 256),
               Aasb_Room(-128, 0, 256, 0, 128, 320), Aasb_Room(160, 0, 16, 288, 128, 128)};
    d.rooms[1].ladder = d.rooms[2].ladder = 0;
    d.rooms[2].floor = false;
    d.rooms[3].ladderfloor = true;
    d.rooms[3].areaflags = AF_LADDER;
    return d;
}

class OptimizeTest : public ReachTest {
protected:
    typedef std::map<std::pair<int, int>, int> times_t;
    // Every pair's travel time from the start area's centre.
    times_t Times() {
        times_t t;
        for (int a = 1; a < aasworld.numareas; a++) {
            for (int b = 1; b < aasworld.numareas; b++) {
                vec3_t origin;
                VectorCopy(aasworld.areas[a].center, origin);
                t[{a, b}] = AAS_TravelTimeToGoalArea(a, origin, b, ~0 & ~TF_DONOTENTER);
            }
        }
        return t;
    }
};

TEST_F(OptimizeTest, AnOptimisedFileLoadsAgainAndRoutesAsTheOriginal) {
    Compute(LadderRooms());
    times_t original = Times();
    std::vector<reachExpect_t> links = Links();
    int reachable = 0;
    for (auto &p : original) reachable += p.second > 0;
    ASSERT_GT(reachable, 12);

    AAS_Shutdown();
    LibVarSet("aasoptimize", "1");
    Compute(LadderRooms());
    EXPECT_EQ(CountPrints("AAS data optimized.\n"), 1);
    std::string written = fake.files["maps/rooms.aas"];
    AAS_Shutdown();

    // the written file, read by a fresh world: nothing to compute, nothing written again
    LibVarSet("aasoptimize", "0");
    fake.prints.clear();
    ASSERT_EQ(AAS_Setup(), BLR_OK);
    ASSERT_EQ(AAS_LoadMap("rooms"), BLR_OK) << Prints();
    AAS_StartFrame(1);
    ASSERT_TRUE(AAS_Initialized());
    EXPECT_EQ(fake.files["maps/rooms.aas"], written);
    EXPECT_EQ(Prints().find("calculating reachability"), std::string::npos);
    for (int i = 1; i < aasworld.numfaces; i++) EXPECT_TRUE(aasworld.faces[i].faceflags & FF_LADDER) << i;
    ExpectLinks(links);
    EXPECT_EQ(Times(), original);

    // the climb still finds the ladder beside it, and the links name ladder faces
    vec3_t beside = {1, 64, 64}, away = {16, 64, 64};
    EXPECT_TRUE(AAS_TouchingLadder(beside));
    EXPECT_FALSE(AAS_TouchingLadder(away));
    const aas_reachability_t *up = Find(2, 3, TT_LADDER);
    ASSERT_TRUE(up);
    EXPECT_TRUE(aasworld.faces[abs(up->facenum)].faceflags & FF_LADDER);
}

}  // namespace
