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

// An optimised file (no geometry but its dummies: the rooms have no ladders) routes as the
// original did.
TEST_F(RouteTest, OptimisedFilesRouteAsTheirOriginals) {
    aasBuilt_t b = Aasb_Build(ThreeClusters());
    Aasb_Optimise(b);
    ASSERT_TRUE(b.vertexes.empty());
    ASSERT_EQ(Load(b), BLR_OK) << Prints();
    routeRef_t ref(b);
    int reachable = 0;
    ExpectAllPairs(be, b, ref, ALLFLAGS, &reachable);
    EXPECT_GT(reachable, 100);
}

// == generated worlds of portals next to portals

// A grid of rooms, each a room of one of four clusters or a portal between two of them, placed at
// random: portals stand beside portals, walks of random times (some one way) join neighbours that
// share a cluster, teleporters join far rooms that share one, and one teleporter leaves a portal
// area into a third cluster, which no cache of that cluster may count it in.
aasDesc_t PortalGrid(unsigned seed) {
    const int W = 6, H = 4;
    unsigned state = seed * 2654435761u + 12345;
    auto rnd = [&](int n) {
        state = state * 1103515245u + 12345;
        return (int)((state >> 8) % (unsigned)n);
    };
    aasDesc_t d;
    std::vector<std::vector<int>> sides;  // the clusters of each room
    for (int i = 0; i < W * H; i++) {
        float x = 128.0f * (i % W), y = 128.0f * (i / W);
        if (i >= 4 && rnd(5) < 2) {
            int a = 1 + rnd(4), b = 1 + (a + rnd(3)) % 4;
            d.rooms.push_back(Route_Portal(x, y, x + 128, y + 128, std::min(a, b), std::max(a, b)));
            sides.push_back({a, b});
        } else {
            int c = i < 4 ? i + 1 : 1 + rnd(4);  // every cluster has a room
            d.rooms.push_back(Route_Room(x, y, x + 128, y + 128, c));
            sides.push_back({c});
        }
    }
    auto share = [&](int p, int q) {
        for (int a : sides[p])
            for (int b : sides[q])
                if (a == b) return true;
        return false;
    };
    for (int i = 0; i < W * H; i++) {
        for (int j : {i % W + 1 < W ? i + 1 : -1, i + W < W * H ? i + W : -1}) {
            if (j < 0 || !share(i, j) || rnd(20) == 0) continue;
            int kind = rnd(10);
            if (kind != 0) Route_Reach(d, i + 1, j + 1, TT_WALK, 1 + rnd(80));
            if (kind != 1) Route_Reach(d, j + 1, i + 1, TT_WALK, 1 + rnd(80));
        }
    }
    for (int n = 0; n < 3; n++) {
        int i = rnd(W * H), j = rnd(W * H);
        if (i != j && share(i, j)) Route_Reach(d, i + 1, j + 1, TT_TELEPORT, 1 + rnd(40));
    }
    for (int i = 0; i < W * H; i++) {
        if (sides[i].size() != 2) continue;
        for (int j = 0; j < 4; j++) {  // one of the rooms of each cluster
            if (j == sides[i][0] - 1 || j == sides[i][1] - 1) continue;
            Route_Reach(d, i + 1, j + 1, TT_TELEPORT, 1 + rnd(40));
            return d;
        }
    }
    return d;
}

// Every pair of every world: the travel time as the reference has it, and a walk that the time
// says arrives does, by the first reachabilities the queries answer step by step, with the route
// prediction's time the test's own sum of those steps.
TEST_F(RouteTest, WalksAmongPortalsNextToPortalsArrive) {
    const int flags = TF_WALK | TF_TELEPORT | TF_AIR;
    int walks = 0, portalgoals = 0;
    for (unsigned seed = 1; seed <= 40; seed++) {
        aasBuilt_t b = Aasb_Build(PortalGrid(seed));
        ASSERT_EQ(Load(b), BLR_OK) << "seed " << seed << Prints();
        routeRef_t ref(b);
        int n = (int)b.areas.size();
        for (int from = 1; from < n; from++) {
            for (int goal = 1; goal < n; goal++) {
                if (from == goal) continue;
                vec3_t start;
                VectorCopy(b.areas[from].center, start);
                int time = be->aas.AAS_TravelTimeToGoalArea(from, start, goal, flags);
                ASSERT_EQ(time, ref.Time(from, start, goal, flags)) << "seed " << seed << ": " << from << " -> " << goal;
                aas_predictroute_t route = {};
                int arrived = be->aas.AAS_PredictRoute(&route, from, start, goal, flags, 0, 0, 0, 0, 0, 0);
                if (!time) {
                    EXPECT_EQ(arrived, 0);
                    EXPECT_EQ(route.stopevent, PRS_NOROUTE);
                    continue;
                }
                int cur = from, sum = 0, steps = 0;
                vec3_t point;
                VectorCopy(start, point);
                for (; cur != goal && steps < n; steps++) {
                    aas_reachability_t r;
                    AAS_CopyReachability(AAS_FirstReachToGoal(cur, point, goal, flags), &r);
                    ASSERT_NE(r.areanum, 0) << "seed " << seed << ": " << from << " -> " << goal << " stops at " << cur;
                    sum += Ref_InArea(b.settings[cur], point, r.start) + r.traveltime;
                    cur = r.areanum;
                    VectorCopy(r.end, point);
                }
                ASSERT_EQ(cur, goal) << "seed " << seed << ": " << from << " -> " << goal << " turns back and forth";
                EXPECT_EQ(arrived, 1);
                EXPECT_EQ(route.stopevent, PRS_NONE);
                EXPECT_EQ(route.endarea, goal);
                EXPECT_EQ(route.time, sum) << "seed " << seed << ": " << from << " -> " << goal;
                walks++;
                portalgoals += b.settings[goal].cluster < 0 && b.settings[from].cluster < 0;
            }
        }
    }
    EXPECT_GT(walks, 4000);
    EXPECT_GT(portalgoals, 1000);  // from a portal to a portal
}

// == a room, a doorway and a room, with every point placed by hand

aasReach_t Pointed(int from, int to, int time, float sx, float ex) {
    aasReach_t r;
    r.from = from, r.to = to, r.traveltime = time, r.points = true;
    r.start = {sx, 64, 32};
    r.end = {ex, 64, 32};
    return r;
}

aasDesc_t Doorway() {
    aasDesc_t d;
    d.rooms = {Route_Room(0, 0, 128, 128, 1), Route_Portal(128, 32, 160, 96, 1, 2), Route_Room(160, 0, 288, 128, 2),
               Route_Room(0, 128, 128, 256, 1)};  // 4: nothing leaves it
    d.reaches = {Pointed(1, 2, 10, 100, 136), Pointed(2, 3, 20, 144, 170), Pointed(3, 2, 30, 200, 156),
                 Pointed(2, 1, 40, 144, 110), Pointed(1, 4, 5, 100, 60)};
    return d;
}

// In the doorway: 8 units from where 1's way in ends to where its ways out start (2 after the 0.33
// walking factor), 12 from 3's (3): it takes 3 to cross. In room 1: 40 units from the point below
// to the way out, 13.
TEST_F(RouteTest, AcrossOnePortalTimesAreHandSums) {
    ASSERT_EQ(Load(Aasb_Build(Doorway())), BLR_OK);
    vec3_t inroom1 = {60, 64, 32};
    struct {
        int from, to;
        float *point;
        int time;
    } cases[] = {
        {1, 1, nullptr, 1},
        {1, 2, nullptr, 10 + 1},              // into the portal, inside cluster 1
        {2, 3, nullptr, 20 + 1},              // out of it into cluster 2
        {3, 2, nullptr, 30 + 1},
        {2, 1, nullptr, 40 + 1},
        {1, 3, nullptr, 11 + 3 + (21 + 1)},   // to the portal, across it, and the portal's own time to 3
        {1, 3, inroom1, 13 + 11 + 3 + 22},
        {3, 1, nullptr, 31 + 3 + (41 + 1)},
        {4, 1, nullptr, 0},                    // no way out
        {1, 4, nullptr, 0},                    // a goal without reachabilities has no place in the caches
        {3, 4, nullptr, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(c.from, c.point, c.to, TF_WALK | TF_AIR), c.time)
            << c.from << " -> " << c.to;
}

// Two doorways from room 1 to room 4, every point at a room's centre (each room costs 1 to cross).
aasDesc_t TwoDoors(int northtime) {
    aasDesc_t d;
    d.rooms = {Route_Room(0, 0, 128, 256, 1), Route_Portal(128, 160, 160, 224, 1, 2),
               Route_Portal(128, 32, 160, 96, 1, 2), Route_Room(160, 0, 288, 256, 2)};
    int links[][3] = {{1, 2, 10}, {2, 4, northtime}, {1, 3, 10}, {3, 4, 10}, {2, 1, 10}, {4, 2, 10}, {3, 1, 10}, {4, 3, 10}};
    for (auto &l : links) {
        aasReach_t r;
        r.from = l[0], r.to = l[1], r.traveltime = l[2], r.points = true;
        for (int i = 0; i < 3; i++) {
            r.start[i] = (d.rooms[l[0] - 1].mins[i] + d.rooms[l[0] - 1].maxs[i]) / 2;
            r.end[i] = (d.rooms[l[1] - 1].mins[i] + d.rooms[l[1] - 1].maxs[i]) / 2;
        }
        d.reaches.push_back(r);
    }
    return d;
}

int FirstStepTo(int from, int goal) {
    aas_reachability_t reach;
    AAS_CopyReachability(AAS_FirstReachToGoal(from, nullptr, goal, TF_WALK | TF_AIR), &reach);
    return reach.areanum;
}

TEST_F(RouteTest, CheaperPortalWinsAndTiesKeepTheFirst) {
    ASSERT_EQ(Load(Aasb_Build(TwoDoors(10))), BLR_OK);
    // (10 + 1) to the doorway, 1 across it, (10 + 1) + 1 from it: either way
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 4, TF_WALK | TF_AIR), 11 + 1 + 12);
    EXPECT_EQ(FirstStepTo(1, 4), 2);
    ASSERT_EQ(Load(Aasb_Build(TwoDoors(11))), BLR_OK);
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 4, TF_WALK | TF_AIR), 11 + 1 + 12);
    EXPECT_EQ(FirstStepTo(1, 4), 3);
    // from a doorway: the step into the room it leads to
    EXPECT_EQ(FirstStepTo(2, 4), 4);
}

TEST_F(RouteTest, CachesAreMadeOnceListedAndEvictedOldestFirst) {
    ASSERT_EQ(Load(Aasb_Build(Doorway())), BLR_OK);
    int flags = TF_WALK | TF_AIR;
    aas_routecache_t *toPortal = RouteCache_GetArea(1, 2, flags);
    aas_routecache_t *toRoom = RouteCache_GetArea(1, 1, flags);
    ASSERT_TRUE(toPortal && toRoom);
    EXPECT_EQ(aasworld.numareacacheupdates, 2);
    EXPECT_EQ(RouteCache_GetArea(1, 2, flags), toPortal);  // found again, not computed
    EXPECT_EQ(aasworld.numareacacheupdates, 2);
    EXPECT_EQ(aasworld.newestcache, toPortal);
    EXPECT_EQ(aasworld.oldestcache, toRoom);
    aas_routecache_t *other = RouteCache_GetArea(1, 2, flags | TF_JUMP);  // the same list, other flags
    EXPECT_NE(other, toPortal);
    EXPECT_TRUE(other->next == toPortal || toPortal->next == other);
    // the room without reachabilities is a goal nothing is timed to
    aas_routecache_t *toDeadEnd = RouteCache_GetArea(1, 4, flags);
    for (int k = 0; k < aasworld.clusters[1].numreachabilityareas; k++) EXPECT_EQ(toDeadEnd->traveltimes[k], 0);

    // caches towards the portal stay while others go, oldest first
    EXPECT_EQ(RouteCache_FreeOldest(), 1);  // toRoom
    EXPECT_EQ(aasworld.oldestcache, toPortal);
    EXPECT_EQ(RouteCache_FreeOldest(), 1);  // toDeadEnd: the portal's two caches are passed
    EXPECT_EQ(RouteCache_FreeOldest(), 0);
    EXPECT_EQ(aasworld.routingcachesize, toPortal->size + other->size);

    // a host short of memory: every query first frees what it can, and still answers
    fake.available = 0;
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 3, flags), 36);
    int updates = aasworld.numportalcacheupdates;
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 3, flags), 36);
    EXPECT_EQ(aasworld.numportalcacheupdates, updates + 1);  // computed again
    fake.available = 64 << 20;
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 3, flags), 36);
    EXPECT_EQ(aasworld.numportalcacheupdates, updates + 1);  // kept this time
}

TEST_F(RouteTest, SwitchedOffAreasCloseTheirRoutes) {
    ASSERT_EQ(Load(Aasb_Build(Doorway())), BLR_OK);
    int flags = TF_WALK | TF_AIR;
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 3, flags), 36);
    int updates = aasworld.numareacacheupdates;
    EXPECT_EQ(be->aas.AAS_EnableRoutingArea(2, -1), 1);  // asked only: nothing dropped
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 3, flags), 36);
    EXPECT_EQ(aasworld.numareacacheupdates, updates);
    EXPECT_EQ(be->aas.AAS_EnableRoutingArea(2, 0), 1);
    EXPECT_EQ(be->aas.AAS_EnableRoutingArea(2, -1), 0);
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 3, flags), 0);
    EXPECT_EQ(be->aas.AAS_EnableRoutingArea(2, 0), 0);  // already off: nothing changes
    EXPECT_EQ(be->aas.AAS_EnableRoutingArea(2, 1), 0);
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 3, flags), 36);
    for (int bad : {0, -1, 5, 1 << 30}) EXPECT_EQ(be->aas.AAS_EnableRoutingArea(bad, 0), 0) << bad;
}

TEST_F(RouteTest, OnlyTheFirst128ReachabilitiesAreFollowed) {
    aasDesc_t d;
    d.rooms = {Route_Room(0, 0, 128, 128, 1), Route_Room(128, 0, 256, 128, 1)};
    for (int i = 0; i < 130; i++) Route_Reach(d, 1, 2, TT_WALK, i < 128 ? 500 : 10);
    Route_Reach(d, 2, 1, TT_WALK, 10);  // a goal needs a way out to have a place in the caches
    ASSERT_EQ(Load(Aasb_Build(d)), BLR_OK);
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 2, TF_WALK | TF_AIR), 501);
    std::string prints = Prints();
    size_t at = prints.find("area 1 has more than 128 reachabilities\n");
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(prints.find("area 1 has more than 128", at + 1), std::string::npos);
}

// == route walks

// A line of rooms: walk, walk into water, swim out, teleport; elevator and bobbing platform links
// lead back from the end.
aasDesc_t Line() {
    aasDesc_t d;
    for (int i = 0; i < 5; i++) d.rooms.push_back(Route_Room(128 * i, 0, 128 * i + 128, 128, 1));
    d.rooms[2].contents = AC_WATER;
    Route_Reach(d, 1, 2, TT_WALK, 10);
    Route_Reach(d, 2, 3, TT_WALK, 20);
    Route_Reach(d, 3, 4, TT_SWIM, 30);
    Route_Reach(d, 4, 5, TT_TELEPORT, 40);
    Route_Reach(d, 5, 1, TT_ELEVATOR, 50);
    Route_Reach(d, 5, 2, TT_FUNCBOB, 50);
    return d;
}

#define LINEFLAGS (TF_WALK | TF_SWIM | TF_TELEPORT | TF_AIR | TF_WATER)

TEST_F(RouteTest, RouteWalksStopWhereAsked) {
    aasBuilt_t b = Aasb_Build(Line());
    ASSERT_EQ(Load(b), BLR_OK);
    vec3_t origin = {30, 64, 32};
    // the test's own sums of each step: from where the walk is to the step's start, then the step
    const aas_reachability_t *r = &b.reaches[0];  // reachability n leaves area n
    int step[5];
    step[1] = Ref_InArea(b.settings[1], origin, r[1].start) + r[1].traveltime;
    for (int n = 2; n <= 4; n++) step[n] = Ref_InArea(b.settings[n], r[n - 1].end, r[n].start) + r[n].traveltime;
    struct {
        const char *what;
        int flags, maxareas, maxtime, stopevent, stopcontents, stoptfl, stoparea;
        int result, event, endarea, time, endtravelflags;
        const float *endpos;
    } cases[] = {
        {"to the goal", LINEFLAGS, 0, 0, 0, 0, 0, 0, 1, PRS_NONE, 5, step[1] + step[2] + step[3] + step[4], TF_TELEPORT, r[4].end},
        {"entering an area", LINEFLAGS, 0, 0, PRS_AREA, 0, 0, 3, 1, PRS_AREA, 3, step[1], TF_WALK, r[2].start},
        {"entering water", LINEFLAGS, 0, 0, PRS_CONTENTS, AC_WATER, 0, 0, 1, PRS_CONTENTS, 3, step[1] + step[2], TF_WALK, r[2].end},
        {"a travel type", LINEFLAGS, 0, 0, PRS_TRAVELTYPE, 0, TF_TELEPORT, 0, 1, PRS_TRAVELTYPE, 4, step[1] + step[2] + step[3], TF_TELEPORT, r[4].start},
        {"a destination's contents", LINEFLAGS, 0, 0, PRS_TRAVELTYPE, 0, TF_WATER, 0, 1, PRS_TRAVELTYPE, 3, step[1] + step[2], TF_WATER, r[2].end},
        {"out of time", LINEFLAGS, 0, 1, 0, 0, 0, 0, 0, PRS_NONE, 2, step[1], TF_WALK, r[1].end},
        {"out of steps", LINEFLAGS, 2, 0, 0, 0, 0, 0, 0, PRS_NONE, 3, step[1] + step[2], TF_WALK, r[2].end},
        {"no route", LINEFLAGS & ~TF_TELEPORT, 0, 0, 0, 0, 0, 0, 0, PRS_NOROUTE, 5, 0, 0, origin},
    };
    for (auto &c : cases) {
        aas_predictroute_t route;
        memset(&route, 0xab, sizeof(route));
        route.numareas = 77;
        EXPECT_EQ(be->aas.AAS_PredictRoute(&route, 1, origin, 5, c.flags, c.maxareas, c.maxtime, c.stopevent,
                                           c.stopcontents, c.stoptfl, c.stoparea),
                  c.result)
            << c.what;
        EXPECT_EQ(route.stopevent, c.event) << c.what;
        EXPECT_EQ(route.endarea, c.endarea) << c.what;
        EXPECT_EQ(route.time, c.time) << c.what;
        EXPECT_EQ(route.endtravelflags, c.endtravelflags) << c.what;
        for (int i = 0; i < 3; i++) EXPECT_EQ(route.endpos[i], c.endpos[i]) << c.what;
        EXPECT_EQ(route.endcontents, c.event == PRS_NOROUTE ? 0 : b.settings[c.endarea].contents) << c.what;
        EXPECT_EQ(route.numareas, 77) << c.what;
    }
}

TEST_F(RouteTest, ReachabilityAccessors) {
    aasBuilt_t b = Aasb_Build(Line());
    ASSERT_EQ(Load(b), BLR_OK);
    EXPECT_EQ(be->aas.AAS_AreaReachability(5), 2);
    EXPECT_EQ(be->aas.AAS_AreaReachability(0), 0);
    for (int bad : {-1, 6}) {
        fake.prints.clear();
        EXPECT_EQ(be->aas.AAS_AreaReachability(bad), 0);
        EXPECT_EQ(Prints(), "AAS_AreaReachability: areanum " + std::to_string(bad) + " out of range");
    }
    struct {
        int area, reach, next;
        const char *message;
    } next[] = {
        {5, 0, 5, nullptr}, {5, 5, 6, nullptr}, {5, 6, 0, nullptr}, {2, 0, 2, nullptr}, {2, 2, 0, nullptr},
        {2, 1, 0, "AAS_NextAreaReachability: reachnum < settings->firstreachableara"},
        {0, 0, 0, "AAS_NextAreaReachability: areanum 0 out of range\n"},
    };
    for (auto &c : next) {
        fake.prints.clear();
        EXPECT_EQ(AAS_NextAreaReachability(c.area, c.reach), c.next) << c.area << " " << c.reach;
        EXPECT_EQ(Prints(), c.message ? c.message : "") << c.area << " " << c.reach;
    }
    aas_reachability_t reach;
    AAS_CopyReachability(3, &reach);
    EXPECT_EQ(memcmp(&reach, &b.reaches[3], offsetof(aas_reachability_t, traveltime) + 2), 0);
    for (int bad : {-1, 7}) {
        AAS_CopyReachability(bad, &reach);
        EXPECT_EQ(reach.areanum, 0);
        EXPECT_EQ(reach.traveltime, 0);
    }
    // movers: the elevator's model is its face number, the bobbing platform's the low 16 bits of it
    aasBuilt_t movers = Aasb_Build(Line());
    movers.reaches[5].facenum = 7;
    movers.reaches[6].facenum = (3 << 16) | 7;
    Aasb_Serialise(movers);
    ASSERT_EQ(Load(movers), BLR_OK);
    EXPECT_EQ(AAS_NextMoverReachability(0, 7), 5);
    EXPECT_EQ(AAS_NextMoverReachability(5, 7), 6);
    EXPECT_EQ(AAS_NextMoverReachability(6, 7), 0);
    EXPECT_EQ(AAS_NextMoverReachability(0, 8), 0);
    EXPECT_EQ(AAS_NextMoverReachability(99, 7), 0);
}

TEST_F(RouteTest, TravelAndContentsFlags) {
    struct {
        int traveltype, flag;
    } types[] = {
        {TT_WALK, TF_WALK},     {TT_WALK | TTF_NOTTEAM1 | TTF_NOTTEAM2, TF_WALK},
        {TT_JUMPPAD, TF_JUMPPAD}, {TT_FUNCBOB, TF_FUNCBOB}, {15, TF_TYPE15}, {TT_GRAPPLEHOOK, TF_GRAPPLEHOOK},
        {0, TF_INVALID},        {1, TF_INVALID}, {20, TF_INVALID}, {31, TF_INVALID}, {32, TF_INVALID},
        {0x7fffffff, TF_INVALID},
    };
    for (auto &t : types) EXPECT_EQ(AAS_TravelFlagOfType(t.traveltype), t.flag) << t.traveltype;
    aasDesc_t d;
    int contents[] = {0, AC_WATER | AC_LAVA, AC_SLIME, AC_LAVA, AC_DONOTENTER | AC_NOTTEAM1, AC_NOTTEAM2, 0};
    for (int i = 0; i < 7; i++) {
        d.rooms.push_back(Route_Room(128 * i, 0, 128 * i + 128, 128, 1));
        d.rooms[i].contents = contents[i];
    }
    d.rooms[6].areaflags = AF_BRIDGE;
    for (int i = 1; i < 7; i++) Route_Walk(d, i, i + 1, 10, 10);
    ASSERT_EQ(Load(Aasb_Build(d)), BLR_OK);
    int want[] = {TF_AIR, TF_WATER, TF_SLIME, TF_LAVA, TF_AIR | TF_DONOTENTER | TF_NOTTEAM1, TF_AIR | TF_NOTTEAM2,
                  TF_AIR | TF_BRIDGE};
    for (int i = 0; i < 7; i++) EXPECT_EQ(AAS_AreaContentsFlagsLookup(i + 1), want[i]) << i + 1;
}

// Around the loop A -> B -> A the times add up to one less than 65536: wrapped to 16 bits, every
// turn would look one shorter and the cache fill would never settle.
TEST_F(RouteTest, LoopsPastSixteenBitsSettle) {
    aasDesc_t d;
    d.rooms = {Route_Room(0, 0, 128, 128, 1), Route_Room(128, 0, 256, 128, 1), Route_Room(256, 0, 384, 128, 1)};
    int links[][3] = {{1, 2, 1}, {2, 1, 100}, {3, 2, 32767}, {2, 3, 32766}};  // goal 1, A 2, B 3
    for (auto &l : links) {
        aasReach_t r;
        r.from = l[0], r.to = l[1], r.traveltime = l[2], r.points = true;
        r.start = r.end = {10, 10, 10};  // every area costs 1 to cross
        d.reaches.push_back(r);
    }
    ASSERT_EQ(Load(Aasb_Build(d)), BLR_OK);
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(2, nullptr, 1, TF_WALK | TF_AIR), 100 + 1);
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(3, nullptr, 1, TF_WALK | TF_AIR), 32767 + 1 + 101);
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 3, TF_WALK | TF_AIR), 1 + 1 + 32766 + 1);
}

// Clusters that list more areas than the file has (each within the area count, as the loader
// checks) are no division of the areas: routing is refused, and answers nothing.
TEST_F(RouteTest, ClustersListingTooManyAreasRefuseRouting) {
    aasBuilt_t b = Aasb_Build(Doorway());
    b.clusters[1].numareas = b.clusters[2].numareas = (int)b.areas.size();
    Aasb_Serialise(b);
    ASSERT_EQ(Load(b), BLR_OK);
    EXPECT_NE(Prints().find("AAS_InitRouting: the routing tables of maps/route.aas do not fit\n"), std::string::npos);
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 3, TF_WALK | TF_AIR), 0);
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 2, TF_WALK | TF_AIR), 0);
    EXPECT_EQ(be->aas.AAS_EnableRoutingArea(2, 0), 1);
    AAS_WriteRouteCache();
    EXPECT_EQ(fake.files.count("maps/route.rcd"), 0u);
}
}  // namespace
