// Debug drawing through the host's five debug operations: line slots reused once cleared and
// bounded at 1024 visible lines, polygons bounded by the slots and by a full host, faces and areas
// drawn from the navigation data (out-of-range numbers reported), arrows, and the reachability
// cycle timed by the library's clock.
#include "tests/botlib/aas_fixture.h"

namespace {

class DebugTest : public AasTest {
protected:
    void SetUp() override {
        AasTest::SetUp();
        AAS_DebugShutdown();
        aasDesc_t d;
        d.rooms = {Aasb_Room(0, 0, 0, 128, 128, 64), Aasb_Room(128, 0, 0, 256, 128, 64)};
        Aasb_Walk(d, 1, 2, 10, 10);
        Start(Aasb_Build(d));
    }
    int Shown() const {
        int n = 0;
        for (auto &s : fake.debug) n += s.second.points.size() == 2;
        return n;
    }
};

TEST_F(DebugTest, LinesAreReusedOnlyAfterTheyAreCleared) {
    vec3_t a = {0, 0, 0}, b = {10, 0, 0};
    for (int i = 0; i < 1025; i++) AAS_ShowDebugLine(a, b, LINECOLOR_RED);
    EXPECT_EQ((int)fake.debug.size(), 1024);  // the 1025th is not drawn
    AAS_ClearDebugLines();
    EXPECT_TRUE(fake.debug.empty());
    EXPECT_EQ(fake.debugDeletes, 1024);
    AAS_ShowDebugLine(a, b, LINECOLOR_GREEN);
    ASSERT_EQ(fake.debug.size(), 1u);
    EXPECT_EQ(fake.debug.begin()->second.color, LINECOLOR_GREEN);
    // a permanent line is the host's alone: clearing leaves it
    AAS_ShowPermanentLine(a, b, LINECOLOR_BLUE);
    AAS_ClearDebugLines();
    ASSERT_EQ(fake.debug.size(), 1u);
    EXPECT_EQ(fake.debug.begin()->second.color, LINECOLOR_BLUE);
}

TEST_F(DebugTest, AFullHostShowsNothingMore) {
    fake.maxDebug = 3;
    vec3_t a = {0, 0, 0}, b = {10, 0, 0};
    for (int i = 0; i < 10; i++) AAS_ShowDebugLine(a, b, LINECOLOR_RED);
    EXPECT_EQ(Shown(), 3);
    vec3_t square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    AAS_AddDebugPolygon(2, 4, square);
    EXPECT_EQ((int)fake.debug.size(), 3);
    AAS_ClearDebugLines();
    AAS_AddDebugPolygon(2, 4, square);
    AAS_ClearDebugPolygons();
    EXPECT_TRUE(fake.debug.empty());
}

TEST_F(DebugTest, FacePolygonsAndTheirReverse) {
    int facenum = abs(aasworld.faceindex[aasworld.areas[1].firstface]);
    AAS_ShowFacePolygon(facenum, 3, 0);
    AAS_ShowFacePolygon(facenum, 3, 1);
    ASSERT_EQ(fake.debug.size(), 2u);
    auto forward = fake.debug.begin()->second.points, backward = std::next(fake.debug.begin())->second.points;
    ASSERT_EQ(forward.size(), 4u);
    ASSERT_EQ(backward.size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(forward[i], backward[3 - i]);
    const aas_face_t &face = aasworld.faces[facenum];
    int e = aasworld.edgeindex[face.firstedge];
    const float *first = aasworld.vertexes[aasworld.edges[abs(e)].v[e < 0]];
    EXPECT_EQ(forward[0], (std::array<float, 3>{first[0], first[1], first[2]}));
    fake.prints.clear();
    AAS_ShowFacePolygon(aasworld.numfaces, 3, 0);
    AAS_ShowAreaPolygons(aasworld.numareas, 3, 0);
    AAS_ShowAreaEdges(-1, 0);
    EXPECT_EQ(Prints(), "facenum " + std::to_string(aasworld.numfaces) + " out of range\n" + "area " +
                            std::to_string(aasworld.numareas) + " out of range [0, " + std::to_string(aasworld.numareas) +
                            "]\narea -1 out of range [0, " + std::to_string(aasworld.numareas) + "]\n");
    EXPECT_EQ(fake.debug.size(), 2u);
}

TEST_F(DebugTest, AreasArrowsAndBoxes) {
    AAS_ShowAreaEdges(1, 1);  // the floor only: four edges
    EXPECT_EQ(Shown(), 4);
    AAS_ClearDebugLines();
    AAS_ShowAreaPolygons(1, 5, 0);
    EXPECT_EQ((int)fake.debug.size(), aasworld.areas[1].numfaces);
    AAS_ClearDebugPolygons();
    vec3_t start = {0, 0, 0}, up = {0, 0, 100};
    AAS_ShowArrow(start, up, LINECOLOR_BLUE, LINECOLOR_YELLOW);
    ASSERT_EQ(Shown(), 3);
    auto it = fake.debug.begin();
    EXPECT_EQ(it->second.color, LINECOLOR_BLUE);
    ++it;  // a head line from 6 along x (the cross direction of a straight-up arrow), 6 below the tip
    EXPECT_EQ(it->second.points[0], (std::array<float, 3>{6, 0, 94}));
    EXPECT_EQ(it->second.color, LINECOLOR_YELLOW);
    AAS_ClearDebugLines();
    vec3_t mins = {-1, -1, -1}, maxs = {1, 1, 1};
    AAS_ShowBox(start, mins, maxs);
    EXPECT_EQ(Shown(), 12);
}

// The cycle shows the area's current reachability every call and moves on once 1.5 s passed.
// The flood draws the floor of every area of the point's cluster it reaches.
TEST_F(DebugTest, ClusterFloodDrawsTheClustersFloors) {
    vec3_t origin = {64, 64, 10};
    AAS_ShowClusterFlood(origin);
    ASSERT_EQ(fake.debug.size(), 2u);
    for (auto &shape : fake.debug) {
        EXPECT_EQ(shape.second.color, LINECOLOR_RED);
        for (auto &p : shape.second.points) EXPECT_EQ(p[2], 0);
    }
}

TEST_F(DebugTest, CyclingReachabilitiesAdvancesEveryOneAndAHalfSeconds) {
    for (int frame = 0; frame < 40; frame++) {
        AAS_StartFrame(2.0f + frame * 0.125f);
        fake.prints.clear();
        AAS_CycleAreaReachabilities(1);
        int newlines = CountPrints("\n");
        EXPECT_EQ(newlines, frame % 13 == 0 ? 1 : 0) << frame;
        EXPECT_GT(fake.debug.size(), 0u);
        AAS_ClearDebugLines();
        AAS_ClearDebugPolygons();
    }
}

}  // namespace
