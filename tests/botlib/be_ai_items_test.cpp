// The goal AI's map knowledge through the export table: the item configuration and its refusals,
// level items numbered from the map's entities with their flags and the game-type filter, items
// bound to the game's entities, dropped items that appear and expire, damaged item entities left
// out, and the map locations and camp spots.
#include "tests/botlib/move_fixture.h"

namespace {

// Two rooms side by side, the second a jump pad's area.
aasDesc_t ItemRooms(const std::string &entities) {
    aasDesc_t d;
    d.rooms = {Aasb_Room(0, 0, 0, 512, 512, 256), Aasb_Room(512, 0, 0, 640, 512, 256)};
    d.rooms[1].contents = AC_JUMPPAD;
    Aasb_Walk(d, 1, 2, 100, 100);
    d.entities = "{\n\"classname\" \"worldspawn\"\n}\n" + entities;
    return d;
}

class ItemsTest : public BotAiTest {
protected:
    // The library set up again with these variables (the goal AI reads them at set-up).
    int Setup(std::vector<std::pair<const char *, const char *>> vars) {
        be->BotLibShutdown();
        for (auto &v : vars) be->BotLibVarSet(v.first, v.second);
        return be->BotLibSetup();
    }
    std::vector<int> Numbers(const char *name) {
        std::vector<int> all;
        bot_goal_t goal;
        for (int n = be->ai.BotGetLevelItemGoal(-1, name, &goal); n >= 0; n = be->ai.BotGetLevelItemGoal(n, name, &goal))
            all.push_back(n);
        return all;
    }
};

TEST_F(ItemsTest, TheItemConfigurationAndItsRefusals) {
    struct {
        const char *name, *text, *max, *message;
        int result;
    } cases[] = {
        {"too many", nullptr, "2", "more than 2 item info defined\n", BLR_ITEMCONFIG},
        {"unknown block", "weaponinfo \"x\" { }\n", "256", "unknown definition weaponinfo\n", BLR_ITEMCONFIG},
        {"bad field", "iteminfo \"a\" { colour 3 }\n", "256", "couldn't load item config\n", BLR_ITEMCONFIG},
        {"no class name", "iteminfo { name \"x\" }\n", "256", "couldn't load item config\n", BLR_ITEMCONFIG},
        {"negative limit", nullptr, "-5", "max_iteminfo = -5\n", BLR_OK},
        {"empty", "// nothing\n", "256", "no item info loaded\n", BLR_OK},
        {"missing", "", "256", "counldn't load items.c\n", BLR_ITEMCONFIG},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!strcmp(c.name, "missing")) fake.files.erase("botfiles/items.c");
        else fake.files["botfiles/items.c"] = c.text ? c.text : Move_ItemConfig();
        fake.prints.clear();
        EXPECT_EQ(Setup({{"max_iteminfo", c.max}}), c.result);
        EXPECT_NE(Prints().find(c.message), std::string::npos) << Prints();
        if (c.result != BLR_OK) {
            EXPECT_NE(Prints().find("couldn't load item config\n"), std::string::npos);
        }
    }
    // a refused configuration leaves no library set up; a good one loads again
    fake.files["botfiles/items.c"] = Move_ItemConfig();
    EXPECT_EQ(Setup({{"max_iteminfo", "6"}}), BLR_OK);
    EXPECT_NE(Prints().find("loaded items.c\n"), std::string::npos);
}

// Map items numbered 1.. in entity order, the roaming spot flagged with its weight, the unknown
// and the damaged ones reported and left out.
TEST_F(ItemsTest, LevelItemsFromTheMapsEntities) {
    std::string ents = Move_ItemEntity("item_health", 100, 100, 20) + Move_ItemEntity("item_armor", 200, 100, 20) +
                       Move_ItemEntity("item_health", 300, 100, 20) + "{\n\"classname\" \"item_unheard\"\n}\n" +
                       "{\n\"classname\" \"item_armor\"\n}\n" +
                       "{\n\"classname\" \"item_armor\"\n\"origin\" \"10 20\"\n}\n" +
                       "{\n\"classname\" \"item_armor\"\n\"origin\" \"10 20 nan\"\n}\n" +
                       Move_ItemEntity("item_botroam", 400, 300, 20, "\"weight\" \"2.5\"\n");
    ASSERT_EQ(Load(ItemRooms(ents)), BLR_OK) << Prints();
    EXPECT_NE(Prints().find("found 4 level items\n"), std::string::npos) << Prints();
    EXPECT_NE(Prints().find("item item_armor without origin\n"), std::string::npos);
    EXPECT_NE(Prints().find("item item_armor with a damaged origin \"10 20\" is left out\n"), std::string::npos);
    EXPECT_NE(Prints().find("item item_armor with a damaged origin \"10 20 nan\" is left out\n"), std::string::npos);
    EXPECT_NE(Log().find("entity item_unheard unknown item\r\n"), std::string::npos);
    EXPECT_NE(Log().find("entity worldspawn unknown item\r\n"), std::string::npos);
    // newest first: the search meets the later health first
    EXPECT_EQ(Numbers("health"), (std::vector<int>{3, 1}));
    EXPECT_EQ(Numbers("ARMOR"), (std::vector<int>{2}));
    EXPECT_EQ(Numbers("Roam"), (std::vector<int>{4}));
    bot_goal_t goal;
    EXPECT_EQ(be->ai.BotGetLevelItemGoal(99, "Health", &goal), -1);  // no such item to start after
    ASSERT_EQ(be->ai.BotGetLevelItemGoal(-1, "Health", &goal), 3);
    EXPECT_EQ(goal.flags, GFL_ITEM);
    EXPECT_EQ(goal.areanum, 1);
    EXPECT_EQ(goal.entitynum, 0);
    EXPECT_EQ(goal.mins[0], -15);
    EXPECT_EQ(goal.maxs[2], 15);
    // dropped to the floor (its box rests at 15), the goal on the area's floor
    EXPECT_NEAR(goal.origin[0], 300, 0.01);
    EXPECT_LE(goal.origin[2], 1);
    char name[8] = "xxxxxxx";
    be->ai.BotGoalName(2, name, sizeof(name));
    EXPECT_STREQ(name, "Armor");
    be->ai.BotGoalName(4, name, 3);
    EXPECT_STREQ(name, "Ro");
    be->ai.BotGoalName(77, name, sizeof(name));
    EXPECT_STREQ(name, "");
    // the roaming spot is chosen without an entity, its weight 10 scaled by 2.5
    moveBot_t b = NewBot(0, 100, 300, 0);
    int inventory[BOT_INVENTORY_SIZE] = {};
    ASSERT_EQ(be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL), 1);
    ASSERT_EQ(be->ai.BotGetTopGoal(b.goalstate, &goal), 1);
    EXPECT_EQ(goal.number, 4);
    EXPECT_EQ(goal.flags, GFL_ITEM | GFL_ROAM);
    FreeBot(b);
}

TEST_F(ItemsTest, TheGameTypeAndNotbotFilters) {
    std::string ents = Move_ItemEntity("item_health", 100, 100, 20, "\"notteam\" \"1\"\n") +
                       Move_ItemEntity("item_health", 200, 100, 20, "\"notfree\" \"1\"\n") +
                       Move_ItemEntity("item_health", 300, 100, 20, "\"notsingle\" \"1\"\n") +
                       Move_ItemEntity("item_health", 400, 100, 20, "\"notbot\" \"1\"\n");
    struct {
        const char *gametype;
        std::vector<int> numbers;
    } cases[] = {{"0", {3, 1}}, {"1", {3, 1}}, {"2", {2, 1}}, {"3", {3, 2}}, {"4", {3, 2}}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.gametype);
        ASSERT_EQ(Setup({{"g_gametype", c.gametype}}), BLR_OK);
        ASSERT_EQ(Load(ItemRooms(ents)), BLR_OK);
        EXPECT_EQ(Numbers("Health"), c.numbers);
    }
}

// Item entities at rest bind to the map item of their model within 30 units; one moved is placed
// anew; one with another model is a dropped item, numbered after the map items by its entity,
// which expires 30 seconds after it was first seen at rest and is made again while it is there.
TEST_F(ItemsTest, ItemEntitiesBindMoveAndDropAndExpire) {
    std::string ents = Move_ItemEntity("item_health", 100, 100, 20) + Move_ItemEntity("item_armor", 300, 100, 20);
    ASSERT_EQ(Load(ItemRooms(ents)), BLR_OK) << Prints();
    AddItem("item_health", 110, 100, 15);  // 10 from the map item's rested origin
    AddItem("weapon_rocket", 200, 300, 15);  // dropped
    AddItem("item_quad", 600, 300, 15);      // dropped into the jump pad's area: never listed
    Frame();
    Frame();
    bot_goal_t goal;
    ASSERT_EQ(be->ai.BotGetLevelItemGoal(-1, "Health", &goal), 1);
    EXPECT_EQ(goal.entitynum, MOVE_ITEM_ENTITY);
    EXPECT_NEAR(goal.origin[0], 110, 0.01);  // taken where the entity is
    EXPECT_EQ(be->ai.BotGetLevelItemGoal(-1, "Armor", &goal), 2);
    EXPECT_EQ(goal.entitynum, 0);  // nothing shows it
    ASSERT_EQ(be->ai.BotGetLevelItemGoal(-1, "Rocket Launcher", &goal), 2 + MOVE_ITEM_ENTITY + 1);
    EXPECT_EQ(goal.flags, GFL_ITEM | GFL_DROPPED);
    EXPECT_EQ(goal.entitynum, MOVE_ITEM_ENTITY + 1);
    EXPECT_EQ(be->ai.BotGetLevelItemGoal(-1, "Quad Damage", &goal), -1);
    float made = now;

    // the health entity moves: while moving nothing changes, at rest the item follows
    items[0].origin[0] = 150;
    Frame();
    be->ai.BotGetLevelItemGoal(-1, "Health", &goal);
    EXPECT_NEAR(goal.origin[0], 110, 0.01);
    Frame();
    be->ai.BotGetLevelItemGoal(-1, "Health", &goal);
    EXPECT_NEAR(goal.origin[0], 150, 0.01);

    // the dropped rocket launcher lives 30 seconds, then is made again on the next update
    while (now < made + DROPPED_ITEM_LIFE - 0.2f) {
        Frame();
        ASSERT_EQ(be->ai.BotGetLevelItemGoal(-1, "Rocket Launcher", &goal), 2 + MOVE_ITEM_ENTITY + 1) << now;
    }
    now = made + DROPPED_ITEM_LIFE + 0.1f;
    be->BotStartFrame(now);
    be->ai.BotUpdateEntityItems();  // no entity updated this frame: expired and not made again
    EXPECT_EQ(be->ai.BotGetLevelItemGoal(-1, "Rocket Launcher", &goal), -1);
    Frame();
    EXPECT_EQ(be->ai.BotGetLevelItemGoal(-1, "Rocket Launcher", &goal), 2 + MOVE_ITEM_ENTITY + 1);

    // the entity shows another item now: the item it showed goes, and far from the armor map
    // item it is a dropped armor
    items[0].modelindex = Move_ItemModel("item_armor");
    Frame();
    EXPECT_EQ(be->ai.BotGetLevelItemGoal(-1, "Health", &goal), -1);
    EXPECT_EQ(Numbers("Armor"), (std::vector<int>{2 + MOVE_ITEM_ENTITY, 2}));
}

// A full pool lists no further dropped items.
TEST_F(ItemsTest, AFullPoolStopsOnlyNewDroppedItems) {
    ASSERT_EQ(Setup({{"max_levelitems", "2"}}), BLR_OK);
    std::string ents = Move_ItemEntity("item_health", 100, 100, 20);
    ASSERT_EQ(Load(ItemRooms(ents)), BLR_OK);
    AddItem("weapon_rocket", 200, 300, 15);
    AddItem("item_armor", 300, 300, 15);
    Frame();
    Frame();
    EXPECT_EQ(Numbers("Rocket Launcher").size() + Numbers("Armor").size(), 1u);
    EXPECT_NE(Prints().find("out of level items\n"), std::string::npos);
    EXPECT_EQ(Numbers("Health"), (std::vector<int>{1}));
}

TEST_F(ItemsTest, MapLocationsAndCampSpots) {
    std::string ents =
        "{\n\"classname\" \"target_location\"\n\"origin\" \"100 100 32\"\n\"message\" \"Red Base\"\n}\n"
        "{\n\"classname\" \"target_location\"\n\"origin\" \"100 100 -500\"\n\"message\" \"Under\"\n}\n"
        "{\n\"classname\" \"info_camp\"\n\"origin\" \"200 200 32\"\n\"message\" \"first\"\n\"range\" \"64\"\n}\n"
        "{\n\"classname\" \"info_camp\"\n\"origin\" \"200 200 -500\"\n\"message\" \"buried\"\n}\n"
        "{\n\"classname\" \"info_camp\"\n\"origin\" \"300 200 32\"\n\"message\" \"second\"\n}\n";
    be->BotLibShutdown();
    be->BotLibVarSet("bot_developer", "1");
    ASSERT_EQ(be->BotLibSetup(), BLR_OK);
    ASSERT_EQ(Load(ItemRooms(ents)), BLR_OK);
    EXPECT_NE(Prints().find("camp spot at 200.0 200.0 -500.0 in solid\n"), std::string::npos) << Prints();
    EXPECT_NE(Prints().find("2 map locations\n2 camp spots\n"), std::string::npos);
    bot_goal_t goal;
    memset(&goal, 0x55, sizeof(goal));
    ASSERT_EQ(be->ai.BotGetMapLocationGoal("red BASE", &goal), 1);
    EXPECT_EQ(goal.areanum, 1);
    EXPECT_EQ(goal.entitynum, 0);
    EXPECT_EQ(goal.origin[2], 32);
    EXPECT_EQ(goal.mins[1], -8);
    EXPECT_EQ(goal.maxs[1], 8);
    ASSERT_EQ(be->ai.BotGetMapLocationGoal("Under", &goal), 1);  // in solid, still there
    EXPECT_EQ(goal.areanum, 0);
    EXPECT_EQ(be->ai.BotGetMapLocationGoal("Blue Base", &goal), 0);
    // newest first: the second camp spot heads the list; a negative position counts as 0
    ASSERT_EQ(be->ai.BotGetNextCampSpotGoal(-5, &goal), 1);
    EXPECT_EQ(goal.origin[0], 300);
    ASSERT_EQ(be->ai.BotGetNextCampSpotGoal(1, &goal), 2);
    EXPECT_EQ(goal.origin[0], 200);
    EXPECT_EQ(be->ai.BotGetNextCampSpotGoal(2, &goal), 0);
}

}  // namespace
