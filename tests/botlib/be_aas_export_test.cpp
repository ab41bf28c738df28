// Navigation end to end through the export table: the library set up as the server does, a written
// world loaded with the map, the first frame finishing the initialisation, and then every area
// found by its centre, entities reported back, and travel times between every pair of areas as a
// shortest-path reference over the same reachabilities gives them.
#include "botlib/l_libvar.h"
#include "tests/botlib/aas_fixture.h"

#include <queue>

namespace {

#define GRID_X 4
#define GRID_Y 3

class AasExportTest : public AasTest {
protected:
    botlib_import_t host;
    botlib_export_t *be = nullptr;
    aasDesc_t d;

    void SetUp() override {
        AasTest::SetUp();
        // rooms in a grid, walked between neighbours at times of their own, some ways one-way;
        // the last room has no reachability at all
        for (int j = 0; j < GRID_Y; j++)
            for (int i = 0; i < GRID_X; i++) d.rooms.push_back(Aasb_Room(i * 64.0f, j * 64.0f, 0, i * 64.0f + 64, j * 64.0f + 64, 64));
        unsigned seed = 12345;
        auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        const int last = GRID_X * GRID_Y;
        for (int a = 1; a < last; a++) {
            for (int b : {a + 1, a + GRID_X}) {
                bool right = b == a + 1;
                if ((right && a % GRID_X == 0) || b >= last) continue;
                int mode = next() % 4;
                // centre to centre, so that every in-area time is the least one
                for (int dir = 0; dir < 2; dir++) {
                    if ((mode == 1 && dir == 1) || (mode == 2 && dir == 0)) continue;
                    aasReach_t r;
                    r.from = dir ? b : a;
                    r.to = dir ? a : b;
                    r.traveltime = 10 + next() % 300;
                    r.points = true;
                    for (int k = 0; k < 3; k++) {
                        r.start[k] = (d.rooms[r.from - 1].mins[k] + d.rooms[r.from - 1].maxs[k]) / 2;
                        r.end[k] = (d.rooms[r.to - 1].mins[k] + d.rooms[r.to - 1].maxs[k]) / 2;
                    }
                    d.reaches.push_back(r);
                }
            }
        }
        d.checksum = -77;
        Aasb_Install(Aasb_Build(d), "grid");
        host = botimport;
        be = BotLibGetExports(BOTLIB_API_VERSION, &host);
        ASSERT_TRUE(be);
        be->BotLibVarSet("sv_mapChecksum", "-77");
        ASSERT_EQ(be->BotLibSetup(), BLR_OK);
        ASSERT_EQ(be->BotLoadMap("grid"), BLR_OK);
        EXPECT_EQ(be->aas.AAS_Initialized(), 0);
        ASSERT_EQ(be->BotStartFrame(0.1f), BLR_OK);
    }
    void TearDown() override {
        if (botlibglobals.setup) be->BotLibShutdown();
        AasTest::TearDown();
    }
    // The travel time from every area to the goal: 1 at the goal, else the reachabilities' times
    // plus the least in-area time (1) in every area passed on the way; 0 when there is no way.
    std::vector<int> Reference(int goal) {
        int n = (int)d.rooms.size() + 1;
        std::vector<int> t(n, INT32_MAX);
        std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> queue;
        t[goal] = 0;
        queue.push({0, goal});
        while (!queue.empty()) {
            auto [dist, area] = queue.top();
            queue.pop();
            if (dist > t[area]) continue;
            for (auto &r : d.reaches) {
                if (r.to != area || dist + r.traveltime + 1 >= t[r.from]) continue;
                t[r.from] = dist + r.traveltime + 1;
                queue.push({t[r.from], r.from});
            }
        }
        for (int &v : t) v = v == INT32_MAX ? 0 : v;
        t[goal] = 1;
        return t;
    }
};

TEST_F(AasExportTest, RoutesBetweenEveryPairOfAreas) {
    EXPECT_EQ(be->aas.AAS_Initialized(), 1);
    EXPECT_EQ(CountPrints("AAS initialized.\n"), 1);
    int n = (int)d.rooms.size();
    int reachable = 0;
    for (int goal = 1; goal <= n; goal++) {
        std::vector<int> want = Reference(goal);
        for (int area = 1; area <= n; area++) {
            int got = be->aas.AAS_TravelTimeToGoalArea(area, nullptr, goal, TF_WALK | TF_AIR);
            EXPECT_EQ(got, want[area]) << "from " << area << " to " << goal;
            reachable += got > 0 && area != goal;
        }
    }
    EXPECT_GT(reachable, n * (n - 1) / 2);  // the grid is mostly connected both ways
    EXPECT_EQ(be->aas.AAS_TravelTimeToGoalArea(1, nullptr, 2, TF_AIR), 0);  // walking not allowed
}

TEST_F(AasExportTest, AreasAndEntitiesThroughTheTable) {
    for (int a = 1; a <= (int)d.rooms.size(); a++) {
        aas_areainfo_t info;
        ASSERT_EQ(be->aas.AAS_AreaInfo(a, &info), 52);
        EXPECT_EQ(be->aas.AAS_PointAreaNum(info.center), a);
        EXPECT_EQ(be->aas.AAS_PointContents(info.center), 0);
    }
    bot_entitystate_t s = {};
    s.type = 2;
    s.solid = ES_SOLID_BOX;
    s.origin[0] = s.origin[1] = 96, s.origin[2] = 8;
    s.maxs[0] = s.maxs[1] = s.maxs[2] = 4;
    ASSERT_EQ(be->BotUpdateEntity(3, &s), BLR_OK);
    aas_entityinfo_t info;
    be->aas.AAS_EntityInfo(3, &info);
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(info.origin[0], 96);
    EXPECT_FLOAT_EQ(be->aas.AAS_Time(), 0.1f);
    int areas[8];
    vec3_t start = {32, 32, 32}, end = {224, 32, 32};
    EXPECT_EQ(be->aas.AAS_TraceAreas(start, end, areas, nullptr, 8), 4);
    vec3_t mins, maxs;
    be->aas.AAS_PresenceTypeBoundingBox(PT_NORMAL, mins, maxs);
    EXPECT_EQ(maxs[2], 32);
    char value[8] = "x";
    EXPECT_EQ(be->aas.AAS_ValueForBSPEpairKey(1, "classname", value, sizeof(value)), 0);  // no entity text
    EXPECT_STREQ(value, "");
}

}  // namespace
