// Alternative route goals: a start room and a goal room joined by two doorways. Mid-range areas are
// those not much farther from the start than the goal and clearly nearer the goal; each connected
// patch of them gives one goal, its area nearest the patch's middle.
#include "tests/botlib/route_fixture.h"

namespace {

class AltRouteTest : public RouteTest {
protected:
    aasBuilt_t b;
    vec3_t start;
    void SetUp() override {
        RouteTest::SetUp();
        aasDesc_t d;
        d.rooms = {Route_Room(0, 0, 128, 256, 1), Route_Portal(128, 160, 160, 224, 1, 2),
                   Route_Portal(128, 32, 160, 96, 1, 2), Route_Room(160, 0, 288, 256, 2)};
        Route_Walk(d, 1, 2, 40, 40);
        Route_Walk(d, 2, 4, 40, 40);
        Route_Walk(d, 1, 3, 45, 45);
        Route_Walk(d, 3, 4, 45, 45);
        b = Aasb_Build(d);
        ASSERT_EQ(Load(b), BLR_OK);
        VectorSet(start, 40, 128, 32);
    }
    int Goals(int type, int max, aas_altroutegoal_t *out) {
        return be->aas.AAS_AlternativeRouteGoals(start, 1, nullptr, 4, TF_WALK | TF_AIR, out, max, type);
    }
};

TEST_F(AltRouteTest, EachSeparatePatchGivesOneGoal) {
    routeRef_t ref(b);
    int direct = ref.Time(1, start, 4, TF_WALK | TF_AIR);
    ASSERT_GT(direct, 0);
    aas_altroutegoal_t goals[4] = {};
    ASSERT_EQ(Goals(ALTR_CLUSTERPORTALS, 4, goals), 2);  // the two doorways touch no face of each other
    for (int i = 0; i < 2; i++) {
        int area = 2 + i;
        int s = ref.Time(1, start, area, TF_WALK | TF_AIR), g = ref.Time(area, nullptr, 4, TF_WALK | TF_AIR);
        EXPECT_EQ(goals[i].areanum, area);
        EXPECT_EQ(goals[i].starttraveltime, s);
        EXPECT_EQ(goals[i].goaltraveltime, g);
        // the direct time counts the portal's crossing, the two halves do not: "extra" wraps below 0
        EXPECT_EQ(goals[i].extratraveltime, (unsigned short)(s + g - direct));
        for (int k = 0; k < 3; k++) EXPECT_EQ(goals[i].origin[k], b.areas[area].center[k]);
    }
    EXPECT_NE(Log().find("0 midrange area 2"), std::string::npos);
    EXPECT_NE(Log().find("1 midrange area 3"), std::string::npos);
}

TEST_F(AltRouteTest, ConnectedPatchGivesItsMiddleArea) {
    // every area: the goal room qualifies too (close to the goal) and joins both doorways into one
    // patch, whose centres average nearest the goal room's own
    aas_altroutegoal_t goals[4] = {};
    ASSERT_EQ(Goals(ALTR_ALL, 4, goals), 1);
    EXPECT_EQ(goals[0].areanum, 4);
    EXPECT_EQ(goals[0].goaltraveltime, 1);
}

TEST_F(AltRouteTest, TypesAndLimits) {
    aas_altroutegoal_t goals[4] = {};
    EXPECT_EQ(Goals(0, 4, goals), 0);
    EXPECT_EQ(Goals(ALTR_VIEWPORTALS, 4, goals), 0);  // the doorways are cluster portals only
    EXPECT_EQ(Goals(ALTR_CLUSTERPORTALS, 1, goals), 1);
    EXPECT_EQ(goals[0].areanum, 2);  // the first patch in area order
    goals[0].areanum = -1;
    EXPECT_EQ(Goals(ALTR_CLUSTERPORTALS, 0, goals), 0);  // no room: nothing written
    EXPECT_EQ(goals[0].areanum, -1);
    EXPECT_EQ(be->aas.AAS_AlternativeRouteGoals(start, 0, nullptr, 4, TF_WALK | TF_AIR, goals, 4, ALTR_ALL), 0);
    EXPECT_EQ(be->aas.AAS_AlternativeRouteGoals(start, 1, nullptr, 0, TF_WALK | TF_AIR, goals, 4, ALTR_ALL), 0);
}

}  // namespace
