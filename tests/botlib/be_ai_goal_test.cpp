// Goal states through the export table: the stack and its overflow, avoided goals, the long-term
// and near-by choices weighed by fuzzy weight over travel time (each answer the test's own best
// score of the items there), how long a chosen item is then avoided, the touch and view tests, the
// item weights' evolution, and the refusals of bad handles and client numbers.
#include "tests/botlib/move_fixture.h"

namespace {

// A row of rooms 1..5 joined by walks: the bot starts in room 1, items lie further along.
aasDesc_t Corridor(const std::string &entities) {
    aasDesc_t d;
    for (int i = 0; i < 5; i++) d.rooms.push_back(Aasb_Room(256.0f * i, 0, 0, 256.0f * (i + 1), 256, 256));
    for (int i = 1; i < 5; i++) Aasb_Walk(d, i, i + 1, 100, 100);
    d.entities = entities;
    return d;
}

class GoalTest : public BotAiTest {
protected:
    int inventory[BOT_INVENTORY_SIZE] = {};
    moveBot_t b;
    void Start(const std::vector<std::pair<const char *, aasbVec3_t>> &placed) {
        std::string ents;
        for (auto &p : placed) ents += Move_ItemEntity(p.first, p.second[0], p.second[1], p.second[2]);
        ASSERT_EQ(Load(Corridor(ents)), BLR_OK) << Prints();
        for (auto &p : placed) AddItem(p.first, p.second[0], p.second[1], p.second[2] - 5);
        Frame();
        Frame();
        b = NewBot(0, 64, 128, 0);
    }
    void TearDown() override {
        if (b.goalstate) FreeBot(b);
        BotAiTest::TearDown();
    }
    int Top() {
        bot_goal_t goal;
        return be->ai.BotGetTopGoal(b.goalstate, &goal) ? goal.number : 0;
    }
    int TravelTime(int number) {
        bot_goal_t goal;
        for (int k = 0; k < MOVE_ITEMKINDS; k++) {
            for (int n = be->ai.BotGetLevelItemGoal(-1, move_itemkinds[k].name, &goal); n >= 0;
                 n = be->ai.BotGetLevelItemGoal(n, move_itemkinds[k].name, &goal))
                if (n == number) return be->aas.AAS_TravelTimeToGoalArea(1, b.origin, goal.areanum, MOVE_TFL);
        }
        return 0;
    }
    // The test's own best item: weight / (time x 0.01), the first in the list on a tie.
    int Best(const std::vector<std::pair<int, int>> &numberAndWeight) {
        int best = 0;
        float bestscore = 0;
        for (auto &nw : numberAndWeight) {
            float score = nw.second / (TravelTime(nw.first) * 0.01f);
            if (score > bestscore) bestscore = score, best = nw.first;
        }
        return best;
    }
};

TEST_F(GoalTest, TheStackHoldsSevenGoals) {
    Start({});
    bot_goal_t goal = {};
    EXPECT_EQ(be->ai.BotGetTopGoal(b.goalstate, &goal), 0);
    for (int i = 1; i <= 8; i++) {
        goal.number = i;
        be->ai.BotPushGoal(b.goalstate, &goal);
    }
    EXPECT_NE(Prints().find("goal heap overflow\n"), std::string::npos);
    EXPECT_EQ(Top(), 7);
    EXPECT_NE(Log().find("1: 2: 3: 4: 5: 6: 7: "), std::string::npos) << Log();
    be->ai.BotDumpGoalStack(b.goalstate);
    ASSERT_EQ(be->ai.BotGetSecondGoal(b.goalstate, &goal), 1);
    EXPECT_EQ(goal.number, 6);
    be->ai.BotEmptyGoalStack(b.goalstate);
    goal.number = 1;
    be->ai.BotPushGoal(b.goalstate, &goal);
    EXPECT_EQ(be->ai.BotGetSecondGoal(b.goalstate, &goal), 0);
    goal.number = 2;
    be->ai.BotPushGoal(b.goalstate, &goal);
    ASSERT_EQ(be->ai.BotGetSecondGoal(b.goalstate, &goal), 1);
    EXPECT_EQ(goal.number, 1);
    be->ai.BotPopGoal(b.goalstate);
    be->ai.BotPopGoal(b.goalstate);
    be->ai.BotPopGoal(b.goalstate);
    EXPECT_EQ(Top(), 0);
    be->ai.BotPushGoal(b.goalstate, &goal);
    be->ai.BotResetGoalState(b.goalstate);
    EXPECT_EQ(Top(), 0);
}

TEST_F(GoalTest, AvoidedGoals) {
    Start({{"item_armor", {300, 128, 20}}});
    be->ai.BotSetAvoidGoalTime(b.goalstate, 42, 5);
    EXPECT_NEAR(be->ai.BotAvoidGoalTime(b.goalstate, 42), 5, 1e-4);
    be->ai.BotSetAvoidGoalTime(b.goalstate, 42, 2);  // the same slot again
    EXPECT_NEAR(be->ai.BotAvoidGoalTime(b.goalstate, 42), 2, 1e-4);
    now += 1;
    be->BotStartFrame(now);
    EXPECT_NEAR(be->ai.BotAvoidGoalTime(b.goalstate, 42), 1, 1e-4);
    be->ai.BotDumpAvoidGoals(b.goalstate);
    EXPECT_NE(Log().find("avoid goal , number 42 for "), std::string::npos) << Log();
    be->ai.BotRemoveFromAvoidGoals(b.goalstate, 42);
    EXPECT_EQ(be->ai.BotAvoidGoalTime(b.goalstate, 42), 0);
    // a negative time asks for the item's respawn time (25 for armor); an unknown item changes nothing
    be->ai.BotSetAvoidGoalTime(b.goalstate, 1, -1);
    EXPECT_NEAR(be->ai.BotAvoidGoalTime(b.goalstate, 1), 25, 1e-3);
    be->ai.BotSetAvoidGoalTime(b.goalstate, 9, -1);
    EXPECT_EQ(be->ai.BotAvoidGoalTime(b.goalstate, 9), 0);
    be->ai.BotResetAvoidGoals(b.goalstate);
    EXPECT_EQ(be->ai.BotAvoidGoalTime(b.goalstate, 1), 0);
    // 256 slots: a 257th number finds no free one
    for (int i = 0; i < MAX_AVOIDGOALS + 1; i++) be->ai.BotSetAvoidGoalTime(b.goalstate, 1000 + i, 10);
    EXPECT_GT(be->ai.BotAvoidGoalTime(b.goalstate, 1000 + MAX_AVOIDGOALS - 1), 0);
    EXPECT_EQ(be->ai.BotAvoidGoalTime(b.goalstate, 1000 + MAX_AVOIDGOALS), 0);
}

// The long-term choice takes the best weight over travel time, and then leaves that item alone
// for its respawn time (30 for 0, at least 10); the next choice takes the next best.
TEST_F(GoalTest, TheLongTermChoiceWeighsItemsByTravelTime) {
    Start({{"item_health", {900, 128, 20}},      // 1: weight 40, far
           {"item_armor", {300, 128, 20}},       // 2: 20, near
           {"weapon_rocket", {600, 128, 20}},    // 3: 30
           {"item_quad", {1200, 128, 20}},       // 4: 60, farthest
           {"item_useless", {100, 128, 20}}});   // 5: no weight
    std::vector<std::pair<int, int>> left = {{1, 40}, {2, 20}, {3, 30}, {4, 60}};
    const float avoid[] = {0, 35, 25, 10, 30};  // per item number: 35, 25, 5 -> 10, 0 -> 30
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        int expect = Best(left);
        ASSERT_EQ(be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL), 1);
        EXPECT_EQ(Top(), expect);
        bot_goal_t goal;
        be->ai.BotGetTopGoal(b.goalstate, &goal);
        EXPECT_EQ(goal.flags, GFL_ITEM);
        EXPECT_EQ(goal.entitynum, MOVE_ITEM_ENTITY + expect - 1);
        EXPECT_EQ(goal.iteminfo, Move_ItemModel(expect == 1   ? "item_health"
                                                : expect == 2 ? "item_armor"
                                                : expect == 3 ? "weapon_rocket"
                                                              : "item_quad") -
                                     1);
        EXPECT_NEAR(be->ai.BotAvoidGoalTime(b.goalstate, expect), avoid[expect], 1e-3);
        be->ai.BotPopGoal(b.goalstate);
        for (size_t i = 0; i < left.size(); i++)
            if (left[i].first == expect) left.erase(left.begin() + i);
    }
    EXPECT_EQ(be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL), 0);
}

// An avoided item is weighed again once what is left of its time is no more than 0.009 of the way.
TEST_F(GoalTest, AnAvoidedItemReturnsWhenItsTimeIsSmallBesideTheWay) {
    Start({{"item_quad", {1200, 128, 20}}});
    int t = TravelTime(1);
    ASSERT_GT(t, 300);
    be->ai.BotSetAvoidGoalTime(b.goalstate, 1, t * 0.009f + 0.5f);
    EXPECT_EQ(be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL), 0);
    be->ai.BotSetAvoidGoalTime(b.goalstate, 1, t * 0.009f - 0.5f);
    EXPECT_EQ(be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL), 1);
}

// Two healths at the same travel time: the one met first in the list (the later map item) wins.
TEST_F(GoalTest, OnATieTheItemEarlierInTheListWins) {
    Start({{"item_health", {300, 64, 20}}, {"item_health", {300, 192, 20}}});
    ASSERT_EQ(TravelTime(1), TravelTime(2));
    ASSERT_EQ(be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL), 1);
    EXPECT_EQ(Top(), 2);
}

// A dropped item weighs its weight plus "droppedweight", carries flag 0x4 and is avoided 10 seconds.
TEST_F(GoalTest, DroppedItemsAreTemporaryGoals) {
    Start({{"item_quad", {300, 128, 20}}});
    AddItem("item_armor", 700, 128, 15);  // no armor in the map: a dropped one
    Frame();
    Frame();
    ASSERT_EQ(be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL), 1);
    bot_goal_t goal;
    ASSERT_EQ(be->ai.BotGetTopGoal(b.goalstate, &goal), 1);
    EXPECT_EQ(goal.number, 1 + MOVE_ITEM_ENTITY + 1);
    EXPECT_EQ(goal.flags, GFL_ITEM | GFL_DROPPED);
    EXPECT_NEAR(be->ai.BotAvoidGoalTime(b.goalstate, goal.number), 10, 1e-3);
    // without the extra weight the quad wins
    be->BotLibVarSet("droppedweight", "0");
    be->ai.BotResetAvoidGoals(b.goalstate);
    ASSERT_EQ(be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL), 1);
    EXPECT_EQ(Top(), 1);
}

// The near-by choice takes only items below the maximum time, and, with a long-term goal, only
// those from which that goal is no farther than from the bot.
TEST_F(GoalTest, TheNearbyChoiceKeepsToTheMaximumTimeAndTheWayToTheLongTermGoal) {
    Start({{"item_armor", {600, 128, 20}}, {"item_quad", {1200, 128, 20}}, {"weapon_rocket", {100, 200, 20}}});
    int t = TravelTime(1);
    ASSERT_GT(t, 0);
    bot_goal_t ltg;
    ASSERT_GE(be->ai.BotGetLevelItemGoal(-1, "Quad Damage", &ltg), 0);
    // armor lies on the way to the quad, the rocket launcher in the first room
    ASSERT_EQ(be->ai.BotChooseNearbyItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL, &ltg, 1000), 1);
    int first = Top();
    EXPECT_EQ(first, Best({{1, 20}, {3, 30}}));
    be->ai.BotResetGoalState(b.goalstate);
    // at the maximum time an item is skipped, just above it taken
    int t3 = TravelTime(3);
    int nearer = t3 < t ? 3 : 1, tn = std::min(t, t3);
    EXPECT_EQ(be->ai.BotChooseNearbyItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL, nullptr, (float)tn), 0);
    ASSERT_EQ(be->ai.BotChooseNearbyItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL, nullptr, tn + 1.0f), 1);
    EXPECT_EQ(Top(), nearer);
    // a long-term goal back in the first room: the armor is farther from it than the bot is
    be->ai.BotResetGoalState(b.goalstate);
    bot_goal_t back;
    ASSERT_GE(be->ai.BotGetLevelItemGoal(-1, "Rocket Launcher", &back), 0);
    ASSERT_EQ(be->ai.BotChooseNearbyItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL, &back, 5000), 1);
    EXPECT_EQ(Top(), 3);
    be->ai.BotResetGoalState(b.goalstate);
    be->ai.BotSetAvoidGoalTime(b.goalstate, 3, 100);
    EXPECT_EQ(be->ai.BotChooseNearbyItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL, &back, 5000), 0);
}

TEST_F(GoalTest, TouchingAndSeeingGoals) {
    Start({{"item_armor", {300, 128, 20}}});
    bot_goal_t goal = {};
    VectorSet(goal.origin, 100, 100, 100);
    VectorSet(goal.mins, -15, -15, -15);
    VectorSet(goal.maxs, 15, 15, 15);
    // the box grown by the player's box (15 aside, 24 below, 32 above): bounds included
    vec3_t on = {100 + 15 + 15, 100 - 15 - 15, 100 + 15 + 24}, off = {100 + 31, 100, 100};
    EXPECT_EQ(be->ai.BotTouchingGoal(on, &goal), 1);
    on[2] = 100 - 15 - 32;
    EXPECT_EQ(be->ai.BotTouchingGoal(on, &goal), 1);
    EXPECT_EQ(be->ai.BotTouchingGoal(off, &goal), 0);

    // in view: an item goal whose entity was updated more than half a second ago is gone
    ASSERT_GE(be->ai.BotGetLevelItemGoal(-1, "Armor", &goal), 0);
    vec3_t eye = {64, 128, 40}, angles = {0, 0, 0};
    EXPECT_EQ(be->ai.BotItemGoalInVisButNotVisible(0, eye, angles, &goal), 0);
    items.clear();  // the game stops showing it
    for (int i = 0; i < 6; i++) Frame();
    EXPECT_EQ(be->ai.BotItemGoalInVisButNotVisible(0, eye, angles, &goal), 1);
    goal.flags = 0;
    EXPECT_EQ(be->ai.BotItemGoalInVisButNotVisible(0, eye, angles, &goal), 0);
    goal.flags = GFL_ITEM;
    goal.entitynum = 5000;  // a number past the entities
    EXPECT_EQ(be->ai.BotItemGoalInVisButNotVisible(0, eye, angles, &goal), 0);
}

// Weights are read per state (released first when read again), interbred and mutated; bad
// handles and client numbers are refused with their messages.
TEST_F(GoalTest, WeightsHandlesAndClientNumbers) {
    Start({{"item_armor", {300, 128, 20}}});
    EXPECT_EQ(be->ai.BotLoadItemWeights(b.goalstate, "items_w.c"), BLR_OK);  // again
    EXPECT_NE(Log().find("item info 5 \"item_useless\" has no fuzzy weight\r\n"), std::string::npos);
    EXPECT_EQ(be->ai.BotLoadItemWeights(b.goalstate, "nothing_w.c"), BLR_ITEMWEIGHTS);
    EXPECT_NE(Prints().find("couldn't load weights\n"), std::string::npos);
    EXPECT_EQ(be->ai.BotChooseLongTermItemGoal(b.goalstate, b.origin, inventory, MOVE_TFL), 0);  // no weights now
    ASSERT_EQ(be->ai.BotLoadItemWeights(b.goalstate, "items_w.c"), BLR_OK);
    moveBot_t c = NewBot(1, 64, 64, 0), child = NewBot(2, 64, 64, 0);
    be->ai.BotInterbreedGoalFuzzyLogic(b.goalstate, c.goalstate, child.goalstate);
    be->ai.BotMutateGoalFuzzyLogic(child.goalstate, 1);
    be->ai.BotSaveGoalFuzzyLogic(child.goalstate, "out.c");
    EXPECT_EQ(be->ai.BotChooseLongTermItemGoal(child.goalstate, child.origin, inventory, MOVE_TFL), 1);
    be->ai.BotFreeItemWeights(c.goalstate);
    be->ai.BotInterbreedGoalFuzzyLogic(b.goalstate, c.goalstate, child.goalstate);  // a parent without weights
    FreeBot(c);
    FreeBot(child);

    fake.prints.clear();
    EXPECT_EQ(be->ai.BotAllocGoalState(-1), 0);
    EXPECT_EQ(be->ai.BotAllocGoalState(128), 0);
    EXPECT_NE(Prints().find("BotAllocGoalState: invalid client number 128, [0, 127]\n"), std::string::npos);
    be->ai.BotPopGoal(0);
    be->ai.BotPopGoal(65);
    be->ai.BotPopGoal(b.goalstate + 1);
    EXPECT_NE(Prints().find("goal state handle 0 out of range\n"), std::string::npos);
    EXPECT_NE(Prints().find("goal state handle 65 out of range\n"), std::string::npos);
    EXPECT_NE(Prints().find("invalid goal state " + std::to_string(b.goalstate + 1) + "\n"), std::string::npos);
    be->ai.BotFreeGoalState(b.goalstate + 1);
    EXPECT_NE(Prints().find("invalid goal state handle " + std::to_string(b.goalstate + 1) + "\n"), std::string::npos);
    EXPECT_EQ(be->ai.BotLoadItemWeights(70, "items_w.c"), BLR_ITEMWEIGHTS);
    // 64 states, then none
    std::vector<int> handles;
    for (int i = 0; i < MAX_GOALSTATES; i++) handles.push_back(be->ai.BotAllocGoalState(0));
    EXPECT_EQ(handles.back(), 0);  // the bot holds one already
    for (int h : handles)
        if (h) be->ai.BotFreeGoalState(h);
}

}  // namespace
