// The step toward a goal through the export table on generated worlds: a bot driven frame by frame
// reaches an item across a step, a doorway, a ladder, a jump and an elevator; then the move
// states' handles, avoid spots and avoided reachabilities, the reachability time-outs, the area
// of a bot, and what the step answers in the goal area, without a route, in the air and on movers.
#include "tests/botlib/move_fixture.h"

namespace {

struct crossing_t {
    const char *name;
    aasDesc_t world;
    std::vector<std::pair<int, int>> plats;  // model, and the entity's bottom and top heights below
    float platbottom, plattop;
    aasbVec3_t start, item;
    int via;  // the travel type the route must use
};

std::vector<crossing_t> Crossings(void) {
    std::vector<crossing_t> all;
    {
        crossing_t c;
        c.name = "step";
        c.world.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, 16, 256, 128, 128)};
        c.start = {32, 64, 0};
        c.item = {200, 64, 40};
        c.via = TT_WALK;
        all.push_back(c);
    }
    {
        crossing_t c;
        c.name = "doorway";
        c.world.rooms = {Aasb_Room(0, 0, 0, 128, 256, 128), Aasb_Room(128, 96, 0, 160, 160, 96),
                         Aasb_Room(160, 0, 0, 288, 256, 128)};
        c.start = {32, 24, 0};
        c.item = {250, 220, 20};
        c.via = TT_WALK;
        all.push_back(c);
    }
    {
        crossing_t c;
        c.name = "ladder";
        c.world.rooms = {Aasb_Room(32, 0, 0, 160, 128, 128), Aasb_Room(0, 0, 0, 32, 128, 256),
                         Aasb_Room(0, 0, 256, 32, 128, 320), Aasb_Room(-128, 0, 256, 0, 128, 320)};
        c.world.rooms[1].ladder = 0;
        c.world.rooms[2].floor = false;
        // up the ladder and over the shaft's top onto the floor beside it
        Aasb_Walk(c.world, 1, 2, 20, 20);
        aasReach_t up;
        up.from = 2, up.to = 4, up.traveltype = TT_LADDER, up.traveltime = 50, up.points = true;
        up.start = {2, 64, 100}, up.end = {-16, 64, 256};
        c.world.reaches.push_back(up);
        aasReach_t down;  // a way out, without which the floor is no routing goal
        down.from = 4, down.to = 2, down.traveltype = TT_WALKOFFLEDGE, down.traveltime = 100, down.points = true;
        down.start = {-1, 64, 256}, down.end = {16, 64, 0};
        c.world.reaches.push_back(down);
        c.start = {120, 64, 0};
        c.item = {-64, 64, 280};
        c.via = TT_LADDER;
        all.push_back(c);
    }
    {
        crossing_t c;
        c.name = "jump";
        c.world.rooms = {Aasb_Room(0, 0, 0, 128, 128, 128), Aasb_Room(128, 0, -300, 188, 128, 128),
                         Aasb_Room(188, 0, 0, 316, 128, 128)};
        c.start = {32, 64, 0};
        c.item = {280, 64, 20};
        c.via = TT_JUMP;
        all.push_back(c);
    }
    {
        crossing_t c;
        c.name = "elevator";
        c.world.rooms = {Aasb_Room(0, 0, 0, 128, 64, 128), Aasb_Room(128, 0, 0, 192, 64, 256),
                         Aasb_Room(192, 0, 64, 320, 64, 192)};
        c.world.models = {{{128, 0, -8}, {192, 64, 64}}};
        c.world.entities = "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n";
        c.plats = {{1, 0}};
        c.platbottom = -64, c.plattop = 0;
        c.start = {32, 32, 0};
        c.item = {280, 32, 90};
        c.via = TT_ELEVATOR;
        all.push_back(c);
    }
    return all;
}

// Each world: the item is the one goal there is, the route crosses by the travel type named, and
// the bot driven by its own actions touches the item within 20 seconds.
TEST_F(BotAiTest, ABotReachesItsItemAcrossEachKindOfCrossing) {
    for (crossing_t &c : Crossings()) {
        SCOPED_TRACE(c.name);
        be->BotLibShutdown();
        ASSERT_EQ(be->BotLibSetup(), BLR_OK);
        items.clear();
        plats.clear();
        now = 0;
        c.world.entities += Move_ItemEntity("item_health", c.item[0], c.item[1], c.item[2]);
        ASSERT_EQ(Load(c.world), BLR_OK) << Prints();
        AddItem("item_health", c.item[0], c.item[1], c.item[2]);
        for (auto &p : c.plats) AddPlat(p.first, c.platbottom, c.plattop);
        Frame();
        Frame();
        moveBot_t b = NewBot(0, c.start[0], c.start[1], c.start[2]);
        int inventory[BOT_INVENTORY_SIZE] = {};
        bot_goal_t goal;
        if (!be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL) ||
            !be->ai.BotGetTopGoal(b.goalstate, &goal)) {
            ADD_FAILURE() << "no goal chosen";
            FreeBot(b);
            continue;
        }
        EXPECT_EQ(goal.entitynum, MOVE_ITEM_ENTITY);
        EXPECT_EQ(goal.areanum, (int)c.world.rooms.size());
        std::string track;
        bool crossed = false;
        int frames = -1;
        for (int i = 0; i < 200 && frames < 0; i++) {
            if (be->ai.BotTouchingGoal(b.origin, &goal)) frames = i;
            if (frames >= 0) break;
            Frame();
            Step(b, &goal);
            crossed = crossed || (b.result.traveltype & TT_TYPEMASK) == c.via;
            char line[160];
            snprintf(line, sizeof(line), "%d: (%.1f %.1f %.1f) tt %d fl 0x%x fail %d act 0x%x\n", i, b.origin[0],
                     b.origin[1], b.origin[2], b.result.traveltype, b.result.flags, b.result.failure,
                     b.input.actionflags);
            track += line;
        }
        EXPECT_GE(frames, 0) << track << Prints();
        EXPECT_TRUE(crossed) << track;
        FreeBot(b);
    }
}

}  // namespace
