// The bot code's debug polygons: the store (slots from 1, counts clamped, numbers outside ignored)
// and its drawing through the collision debug view, which first lets the library draw around
// client 0 when bot_debug is set.
#include "botlib/be_aas_funcs.h"
#include "botlib/botlib.h"
#include "collision/collision.h"
#include "server/server.h"
#include "tests/server/sv_fixture.h"

#include <string>
#include <vector>

namespace {

struct drawn_t {
    int color;
    int numPoints;
    float firstX, lastX;
};
std::vector<drawn_t> sbt_drawn;

void SBT_Draw(int color, int numPoints, float *points) {
    sbt_drawn.push_back({color, numPoints, numPoints ? points[0] : 0, numPoints ? points[3 * (numPoints - 1)] : 0});
}

class SvBotTest : public ::testing::Test {
protected:
    void SetUp() override {
        VMT_Boot();
        Cvar_Set("bot_maxdebugpolys", "4");  // slots 1 to 3
        SV_BotInitBotLib();
        sbt_drawn.clear();
    }
    void TearDown() override {
        Cvar_Set("r_debugSurface", "0");
        Cvar_Set("bot_debug", "0");
    }
    static int Create(int color, int count) {
        std::vector<float> points(3 * (count > 0 ? count : 1));
        for (int i = 0; i < count; i++) points[3 * i] = (float)(i + 1);
        return SV_BotImportPolygonCreate(color, count, (const vec3_t *)points.data());
    }
};

TEST_F(SvBotTest, StoreTakesTheLowestFreeSlotAndClampsPoints) {
    EXPECT_EQ(1, Create(5, 3));
    EXPECT_EQ(2, Create(6, 200));  // a slot holds 128 points
    EXPECT_EQ(3, Create(7, -4));
    EXPECT_EQ(0, Create(8, 3)) << "the store is full";
    for (int id : {0, 4, -1, 1 << 30}) SV_BotImportPolygonDelete(id);  // outside the store: nothing
    Cvar_Set("r_debugSurface", "2");
    CM_DrawDebugSurface(SBT_Draw);
    ASSERT_EQ(3u, sbt_drawn.size());
    EXPECT_EQ(0, sbt_drawn[2].numPoints);

    SV_BotImportPolygonDelete(3);
    EXPECT_EQ(3, Create(9, 2));
    sbt_drawn.clear();
    CM_DrawDebugSurface(SBT_Draw);
    ASSERT_EQ(3u, sbt_drawn.size());
    EXPECT_EQ(5, sbt_drawn[0].color);
    EXPECT_EQ(3, sbt_drawn[0].numPoints);
    EXPECT_EQ(3.0f, sbt_drawn[0].lastX);
    EXPECT_EQ(6, sbt_drawn[1].color);
    EXPECT_EQ(128, sbt_drawn[1].numPoints);
    EXPECT_EQ(128.0f, sbt_drawn[1].lastX);
    EXPECT_EQ(9, sbt_drawn[2].color);
    EXPECT_EQ(2, sbt_drawn[2].numPoints);

    // the view's own value draws patches, not the store
    sbt_drawn.clear();
    Cvar_Set("r_debugSurface", "1");
    CM_DrawDebugSurface(SBT_Draw);
    EXPECT_TRUE(sbt_drawn.empty());
}

// The library's debug lines and polygons land in the store through the glue and are drawn from
// there: a line as a band of four points, a polygon as given; the store's size bounds them.
TEST_F(SvBotTest, TheLibrarysLinesAndPolygonsAreDrawn) {
    AAS_DebugShutdown();
    vec3_t start = {0, 0, 0}, end = {100, 0, 0};
    vec3_t triangle[3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    AAS_ShowDebugLine(start, end, LINECOLOR_GREEN);
    AAS_AddDebugPolygon(LINECOLOR_YELLOW, 3, triangle);
    Cvar_Set("r_debugSurface", "2");
    CM_DrawDebugSurface(SBT_Draw);
    ASSERT_EQ(2u, sbt_drawn.size());
    EXPECT_EQ(LINECOLOR_GREEN, sbt_drawn[0].color);
    EXPECT_EQ(4, sbt_drawn[0].numPoints);
    EXPECT_EQ(LINECOLOR_YELLOW, sbt_drawn[1].color);
    EXPECT_EQ(3, sbt_drawn[1].numPoints);
    EXPECT_EQ(3.0f, sbt_drawn[1].lastX);
    // one slot is left: a second and a third line find one between them
    AAS_ShowDebugLine(start, end, LINECOLOR_RED);
    AAS_ShowDebugLine(start, end, LINECOLOR_BLUE);
    sbt_drawn.clear();
    CM_DrawDebugSurface(SBT_Draw);
    EXPECT_EQ(3u, sbt_drawn.size());
    AAS_ClearDebugLines();
    AAS_ClearDebugPolygons();
    sbt_drawn.clear();
    CM_DrawDebugSurface(SBT_Draw);
    EXPECT_TRUE(sbt_drawn.empty());
}

TEST_F(SvBotTest, StoreOfOneSlotTakesNothing) {
    Cvar_Set("bot_maxdebugpolys", "1");
    SV_BotInitBotLib();
    EXPECT_EQ(0, Create(1, 3));
    Cvar_Set("bot_maxdebugpolys", "-3");
    SV_BotInitBotLib();
    EXPECT_EQ(0, Create(1, 3));
    SV_BotDrawDebugPolygons(SBT_Draw, 2);
    EXPECT_TRUE(sbt_drawn.empty());
}

// With bot_debug the library learns the area to highlight before the store is drawn; without a
// level there is no client 0 to look from, and the drawing goes on.
TEST_F(SvBotTest, DebugDrawingHandsTheHighlightedAreaToTheLibrary) {
    const botlib_export_t *lib = SV_BotLib();
    ASSERT_TRUE(lib);
    Cvar_Set("bot_highlightarea", "17");
    char value[16] = "";
    Create(3, 4);

    Cvar_Set("bot_debug", "0");
    SV_BotDrawDebugPolygons(SBT_Draw, 2);
    lib->BotLibVarGet("bot_highlightarea", value, sizeof(value));
    EXPECT_STRNE("17", value);
    EXPECT_EQ(1u, sbt_drawn.size());

    Cvar_Set("bot_debug", "1");
    SV_BotDrawDebugPolygons(SBT_Draw, 2);
    lib->BotLibVarGet("bot_highlightarea", value, sizeof(value));
    EXPECT_STREQ("17", value);
    EXPECT_EQ(2u, sbt_drawn.size());
}

}  // namespace
