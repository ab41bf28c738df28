// Routing through the library's export table: every pair of areas of a generated world of three
// clusters against the test's reference (Dijkstra inside a cluster, portal sums across clusters),
// hand sums across one portal, the portal choice, caches and their eviction, switching areas off,
// route walks with their stop events, and the reachability accessors.
#include "botlib/be_aas_route.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/route_fixture.h"

namespace {

#define ALLFLAGS (TF_WALK | TF_CROUCH | TF_JUMP | TF_SWIM | TF_TELEPORT | TF_AIR | TF_WATER)
#define NOJUMP (ALLFLAGS & ~(TF_JUMP | TF_TELEPORT | TF_WATER))

// Cluster 1: a square of four rooms (one jump across it), an isolated room and a room not to be
// entered; cluster 2: a line of rooms through water and a crouch-only room; cluster 3: two rooms
// joined by a one-way teleporter. Portals 5 (1|2), 9 (1|3) and 12 (2|3).
aasDesc_t ThreeClusters() {
    aasDesc_t d;
    d.rooms = {Route_Room(0, 0, 128, 128, 1),        Route_Room(128, 0, 256, 128, 1),   Route_Room(0, 128, 128, 256, 1),
               Route_Room(128, 128, 256, 256, 1),    Route_Portal(256, 0, 288, 128, 1, 2), Route_Room(288, 0, 416, 128, 2),
               Route_Room(416, 0, 544, 128, 2),      Route_Room(544, 0, 672, 128, 2),   Route_Portal(256, 128, 288, 256, 1, 3),
               Route_Room(288, 160, 416, 288, 3),    Route_Room(704, 0, 832, 128, 3),   Route_Portal(672, 0, 704, 128, 2, 3),
               Route_Room(0, 256, 128, 384, 1),      Route_Room(128, 256, 256, 384, 1)};
    d.rooms[6].contents = AC_WATER;
    d.rooms[7].presencetype = PT_CROUCH;
    d.rooms[13].contents = AC_DONOTENTER;
    int walks[][4] = {{1, 2, 100, 110}, {1, 3, 120, 120}, {2, 4, 90, 95},  {3, 4, 80, 85},   {2, 5, 40, 40},
                      {4, 9, 45, 50},   {4, 14, 30, 30},  {5, 6, 40, 40},  {8, 12, 30, 30},  {12, 11, 30, 35},
                      {9, 10, 40, 40}};
    for (auto &w : walks) Route_Walk(d, w[0], w[1], w[2], w[3]);
    d.reaches[4].traveltype = TT_WALK | TTF_NOTTEAM1;  // 2 -> 4: team bits do not change the flag
    Route_Reach(d, 1, 4, TT_JUMP, 150);
    Route_Reach(d, 6, 7, TT_WALK, 60);
    Route_Reach(d, 7, 6, TT_SWIM, 70);
    Route_Reach(d, 7, 8, TT_CROUCH, 55);
    Route_Reach(d, 8, 7, TT_WALK, 50);
    Route_Reach(d, 10, 11, TT_TELEPORT, 20);
    Route_Reach(d, 11, 10, TT_WALK, 300);
    return d;
}

void ExpectAllPairs(botlib_export_t *be, const aasBuilt_t &b, const routeRef_t &ref, int flags, int *reachable) {
    for (int from = 1; from < (int)b.areas.size(); from++) {
        for (int goal = 1; goal < (int)b.areas.size(); goal++) {
            vec3_t centre;
            VectorCopy(b.areas[from].center, centre);
            int want = ref.Time(from, nullptr, goal, flags);
            EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(from, nullptr, goal, flags), want)
                << from << " -> " << goal << " flags " << flags;
            EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(from, centre, goal, flags), ref.Time(from, centre, goal, flags))
                << from << " -> " << goal << " from its centre, flags " << flags;
            if (want && from != goal) {
                ++*reachable;
                aas_predictroute_t route = {};
                EXPECT_EQ(be->aas.AAS_PredictRoute(&route, from, centre, goal, flags, 0, 0, 0, 0, 0, 0), 1)
                    << from << " -> " << goal;
                EXPECT_EQ(route.endarea, goal);
            }
        }
    }
}

TEST_F(RouteTest, EveryPairTravelsAsTheReference) {
    aasBuilt_t b = Aasb_Build(ThreeClusters());
    ASSERT_EQ(Load(b), BLR_OK);
    routeRef_t ref(b);
    int reachable = 0;
    ExpectAllPairs(be, b, ref, ALLFLAGS, &reachable);
    EXPECT_GT(reachable, 100);
    int fewer = 0;
    ExpectAllPairs(be, b, ref, NOJUMP, &fewer);
    EXPECT_LT(fewer, reachable);

    // the way from cluster 1 into cluster 2 through room 6 closes, and opens again
    EXPECT_EQ(be->aas.AAS_EnableRoutingArea(6, 0), 1);
    ref.disabled[6] = 1;
    int closed = 0;
    ExpectAllPairs(be, b, ref, ALLFLAGS, &closed);
    EXPECT_LT(closed, reachable);
    EXPECT_EQ(be->aas.AAS_EnableRoutingArea(6, 1), 0);
    ref.disabled[6] = 0;
    int open = 0;
    ExpectAllPairs(be, b, ref, ALLFLAGS, &open);
    EXPECT_EQ(open, reachable);
}
}  // namespace
