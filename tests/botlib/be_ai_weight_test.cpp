// Fuzzy weights: the weight file reader and its errors, plain and random evaluation with
// interpolation between cases and nested switches, the cache and its limit, inventory indexes held
// to the game module's inventory, and mutation and interbreeding of balance cases.
#include "botlib/be_ai_weight.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/botlib_fixture.h"


namespace {

// Exercises fuzzy weights from script text to number: a text goes into the fake file system, the
// reader turns it into a config of linked case nodes, and the config is evaluated against an
// inventory array the tests fill by hand. Random evaluation and mutation draw from a fixed
// generator, so each result can be worked out exactly. The reader caches configs by file name,
// which shapes the tests: those that read several texts under one name turn on
// "bot_reloadcharacters" and must then release what they get. Teardown empties the weight cache
// and the library variables before the base fixture finishes.
int randomValue;  // the generator's answer: random() is this / 32767
int FixedRandom(void) { return randomValue; }

class WeightTest : public BotlibTest {
protected:
    int inventory[BOT_INVENTORY_SIZE] = {};

    // The two data files are copied into the fake file system under "botfiles/", while the reader
    // is called with bare names such as "items_w.c". The generator starts at 0, so a test that
    // needs another draw sets randomValue itself.
    void SetUp() override {
        BotlibTest::SetUp();
        for (const char *name : {"inv.h", "items_w.c"}) fake.files[std::string("botfiles/") + name] = Botlib_DataFile(name);
        ASSERT_FALSE(fake.files["botfiles/items_w.c"].empty());
        randomValue = 0;
        BotLibSetRandom(FixedRandom);
    }
    // Cached configs and library variables have to be freed before the base teardown, which
    // expects every block back. The random source is put back so that the fixed one does not reach
    // the next test.
    void TearDown() override {
        BotShutdownWeights();
        LibVarFreeAll();
        BotLibSetRandom(nullptr);
        BotlibTest::TearDown();
    }
    // Replaces the file's text and then reads it. With the cache on, a name that has already
    // loaded returns the old config and the new text is not looked at.
    weight_config_t *Read(const std::string &text, const char *name = "test_w.c") {
        fake.files[std::string("botfiles/") + name] = text;
        return ReadWeightConfig(name);
    }
    // Evaluates by name against the fixture's inventory. A missing name is reported as a failure
    // here, but the evaluation still runs, with index -1.
    float Weight(weight_config_t *wc, const char *name) {
        int index = WeightIndexForName(wc, name);
        EXPECT_NE(index, -1) << name;
        return FuzzyWeight(inventory, wc, index);
    }
};

TEST_F(WeightTest, CasesInterpolateAndTheDefaultHoldsFromTheLastCase) {
    weight_config_t *wc = Read("weight \"w\" { switch (5) { case 10: return 1; case 20: return 3; default: return 7; } }");
    ASSERT_NE(wc, nullptr);
    struct {
        // Below the first case its value holds flat. Between cases the result is linear: 15 is
        // halfway from 10 to 20, so 1 + 0.5 * (3 - 1) = 2, and 19 gives 1 + 0.9 * 2 = 2.8. At 20
        // the default's 7 takes over at once, so the last case's own 3 is approached but not
        // returned.
        int v;
        float w;
    } cases[] = {{-100, 1}, {0, 1}, {10, 1}, {15, 2}, {19, 2.8f}, {20, 7}, {25, 7}, {0x7FFFFFFF, 7}};
    for (auto &c : cases) {
        inventory[5] = c.v;
        EXPECT_FLOAT_EQ(Weight(wc, "w"), c.w) << c.v;
    }
    EXPECT_EQ(WeightIndexForName(wc, "W"), -1);  // names are exact
    EXPECT_EQ(FuzzyWeight(inventory, wc, 1), 0);  // no such weight
    EXPECT_EQ(Prints(), "loaded test_w.c\n");
}

TEST_F(WeightTest, NestedSwitchesOfTheItemWeights) {
    weight_config_t *wc = ReadWeightConfig("items_w.c");
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(wc->numweights, 3);
    EXPECT_STREQ(wc->filename, "items_w.c");
    struct {
        const char *weight;
        int health, armor, rockets;
        float w;
    } cases[] = {
        {"item_health", 0, 0, 0, 40},    {"item_health", 75, 0, 0, 35},    {"item_health", 75, 20, 0, 25},
        {"item_health", 99, 0, 0, 30.2f}, {"item_health", 100, 0, 0, 0},    {"item_health", 150, 50, 0, 0},
        {"item_armor", 0, 0, 0, 20},     {"item_armor", 500, 500, 500, 20}, {"item_rockets", 0, 0, 0, 25},
        {"item_rockets", 0, 0, 15, 20},  {"item_rockets", 0, 0, 20, 5},    {"item_rockets", 0, 0, 99, 5},
    };
    for (auto &c : cases) {
        // Slots 29, 1 and 17 are the ones these rows use for health, armor and rockets. All three
        // are written for each row so that nothing is left from the row before.
        inventory[29] = c.health;
        inventory[1] = c.armor;
        inventory[17] = c.rockets;
        EXPECT_NEAR(Weight(wc, c.weight), c.w, 1e-4) << c.weight << " " << c.health << " " << c.armor << " " << c.rockets;
    }
}

TEST_F(WeightTest, BalanceDrawsWithinItsRange) {
    weight_config_t *wc = Read("weight \"b\" return balance(5, 2, 8);\n"
                               "weight \"s\" switch (3) { case 10: return balance(4, 0, 10); default: return balance(9, 6, 12); }");
    ASSERT_NE(wc, nullptr);
    struct {
        // A draw is min + random() * (max - min): for "b", 0 gives 2, 0x7FFF gives 8 and 16384
        // lands just past the middle. For "s" the inventory picks the range first: below 10 it is
        // the case's 0 to 10, from 10 on the default's 6 to 12.
        int random, inv3;
        float b, s;
    } cases[] = {
        {0, 0, 2, 0},         {0x7FFF, 0, 8, 10},       {16384, 0, 2 + 6 * (16384 / 32767.0f), 10 * (16384 / 32767.0f)},
        {0, 5, 2, 0},         {0x7FFF, 10, 8, 12},      {0, 50, 2, 6},  // from the last case on: the default's draw
    };
    for (auto &c : cases) {
        randomValue = c.random;
        inventory[3] = c.inv3;
        // Plain evaluation returns the first balance argument and ignores the generator.
        EXPECT_FLOAT_EQ(FuzzyWeight(inventory, wc, 0), 5);
        EXPECT_FLOAT_EQ(FuzzyWeightRandom(inventory, wc, 0), c.b) << c.random;
        EXPECT_FLOAT_EQ(FuzzyWeightRandom(inventory, wc, 1), c.s) << c.random << " " << c.inv3;
    }
}

TEST_F(WeightTest, WarningsThatStillLoad) {
    struct {
        const char *text;
        const char *warning;
        // inv is stored at index, the slot the switch is expected to read after any correction. An
        // index of 256 falls back to slot 0, so 9 there passes case 4 and gives the default's 1,
        // while a value of 1 gives 6. Without a default, values from the last case on weigh 0.
        int inv, index;
        float w;
    } cases[] = {
        {"weight \"w\" return -3;", "file test_w.c, line 1: negative value set to zero\n", 0, 0, 0},
        {"weight \"w\" switch (2) { case 4: return 6; }", "file test_w.c, line 1: switch without default\n", 9, 2, 0},
        {"weight \"w\" switch (2) { case 4: return 6; }", "file test_w.c, line 1: switch without default\n", 1, 2, 6},
        {"weight \"w\" switch (256) { case 4: return 6; default: return 1; }",
         "file test_w.c, line 1: inventory index 256 out of range [0, 255], using 0\n", 9, 0, 1},
        {"weight \"w\"\n switch (0x7fffffff) { case 4: return 6; default: return 1; }",
         "file test_w.c, line 2: inventory index 2147483647 out of range [0, 255], using 0\n", 1, 0, 6},
        {"weight \"w\" switch (255) { default: return 2; }", "", 1, 255, 2},
    };
    for (auto &c : cases) {
        LibVarSet("bot_reloadcharacters", "1");  // a fresh read each time
        fake.prints.clear();
        weight_config_t *wc = Read(c.text);
        ASSERT_NE(wc, nullptr) << c.text;
        EXPECT_EQ(Prints(), std::string(c.warning) + "loaded test_w.c\n") << c.text;
        EXPECT_EQ(wc->weights[0].firstnode->index, c.index);
        // The row before may have filled another slot, so the array is cleared and only the slot
        // under test is set.
        memset(inventory, 0, sizeof(inventory));
        inventory[c.index] = c.inv;
        EXPECT_FLOAT_EQ(FuzzyWeight(inventory, wc, 0), c.w) << c.text;
        // With reloading on, the config is private to the caller, and emptying the cache in
        // teardown would not free it.
        ReleaseWeightConfig(wc);
    }
}

TEST_F(WeightTest, ErrorsLoadNothing) {
    // Seventy switches, each closed properly, so that the depth limit of 64 is the one thing wrong
    // with this text.
    std::string deep = "weight \"w\" ";
    for (int i = 0; i < 70; i++) deep += "switch (1) { default: ";
    deep += "return 1;";
    for (int i = 0; i < 70; i++) deep += " }";
    struct {
        std::string text;
        const char *error;
    } cases[] = {
        {"wieght \"w\" return 1;", "invalid name wieght"},
        {"weight w return 1;", "expected a string, found w"},
        {"weight \"w\" retrun 1;", "invalid name retrun"},
        {"weight \"w\" { return 1; ", "couldn't find expected }"},
        {"weight \"w\" return 1", "couldn't find expected ;"},
        {"weight \"w\" return balance(1, 2);", "expected ,, found )"},
        {"weight \"w\" switch (1) { default: return 1; default: return 2; }", "switch already has a default"},
        {"weight \"w\" switch (1) { case 1.5: return 1; }", "expected  integer, found 1.5"},
        {"weight \"w\" switch (1) { when 1: return 1; }", "invalid name when"},
        {"weight \"w\" switch (1) { case 1 return 1; }", "expected :, found return"},
        {"weight \"w\" switch (1) { case 1: return 1; ", "couldn't read expected token"},
        {"weight \"w\" switch (x) { default: return 1; }", "expected a number, found x"},
        {"weight \"w\" return \"one\";", "invalid return value \"one\""},
        {deep, "switches nested deeper than 64"},
    };
    // The rows share one file name with the cache on. That works because a failed read leaves
    // nothing cached, so the next text is really parsed.
    for (auto &c : cases) {
        fake.prints.clear();
        EXPECT_EQ(Read(c.text), nullptr) << c.text;
        // The leading ": " and the closing newline pin the whole message, while the file and line
        // in front of it are left open.
        EXPECT_NE(Prints().find(std::string(": ") + c.error + "\n"), std::string::npos) << c.text << "\n" << Prints();
        EXPECT_EQ(Prints().find("loaded"), std::string::npos);
    }
    fake.prints.clear();
    EXPECT_EQ(ReadWeightConfig("missing_w.c"), nullptr);
    EXPECT_EQ(Prints(), "counldn't load missing_w.c\n");
    EXPECT_EQ(fake.prints[0].first, PL_ERROR);
}

TEST_F(WeightTest, CacheSharesConfigsUntilReloading) {
    weight_config_t *a = ReadWeightConfig("items_w.c");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ReadWeightConfig("items_w.c"), a);
    ReleaseWeightConfig(a);  // cached: still there
    EXPECT_EQ(ReadWeightConfig("items_w.c"), a);
    EXPECT_EQ(a->numweights, 3);

    LibVarSet("bot_reloadcharacters", "1");
    weight_config_t *b = ReadWeightConfig("items_w.c");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    ReleaseWeightConfig(b);  // private: freed (the fixture sees every block back)
    // Caching is turned back on so that the files read below take up slots.
    LibVarSet("bot_reloadcharacters", "0");

    // Counting starts at 1 because items_w.c already holds a slot. The private config b took none,
    // or the last of these reads would fail.
    for (int i = 1; i < MAX_WEIGHT_FILES; i++) ASSERT_NE(Read("weight \"w\" return 1;", ("f" + std::to_string(i)).c_str()), nullptr);
    fake.prints.clear();
    EXPECT_EQ(Read("weight \"w\" return 1;", "last"), nullptr);
    EXPECT_EQ(Prints(), "weightFileList was full trying to load last\n");
    EXPECT_EQ(ReadWeightConfig("f7")->numweights, 1);  // cached ones are still found
}

TEST_F(WeightTest, TooManyWeightsKeepsTheFirst128) {
    // Weight i returns i, so a value also shows which weight was kept. The 129th line holds
    // "w128", the first one over the limit; the warning comes once although "w129" is also too
    // many.
    std::string text;
    for (int i = 0; i < 130; i++) text += "weight \"w" + std::to_string(i) + "\" return " + std::to_string(i) + ";\n";
    weight_config_t *wc = Read(text);
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(wc->numweights, MAX_WEIGHTS);
    EXPECT_EQ(Prints(), "file test_w.c, line 129: too many fuzzy weights\nloaded test_w.c\n");
    EXPECT_EQ(WeightIndexForName(wc, "w127"), 127);
    EXPECT_EQ(WeightIndexForName(wc, "w128"), -1);
    EXPECT_EQ(FuzzyWeight(inventory, wc, 127), 127);
}

TEST_F(WeightTest, MutationMovesOnlyBalanceLeaves) {
    weight_config_t *wc = Read("weight \"p\" return 4;\n"
                               "weight \"b\" switch (1) { case 3: return balance(5, 4, 6); default: switch (2) { "
                               "default: return balance(10, 8, 12); } }");
    ASSERT_NE(wc, nullptr);
    // leaf is the node of case 3, leaf->next is the outer default, and its child is the first node
    // of the inner switch.
    fuzzy_node_t *leaf = wc->weights[1].firstnode, *nested = leaf->next->child;
    // random() 1: the large step is not taken; crandom() 1 adds half the range
    randomValue = 0x7FFF;
    MutateWeightConfig(wc);
    EXPECT_FLOAT_EQ(wc->weights[0].firstnode->weight, 4);
    // 5 + 1 * (6 - 4) / 2 = 6, which just reaches the maximum and leaves the range alone. The
    // nested leaf moves the same way: 10 + (12 - 8) / 2 = 12.
    EXPECT_FLOAT_EQ(leaf->weight, 6);
    EXPECT_FLOAT_EQ(leaf->maxweight, 6);
    EXPECT_FLOAT_EQ(nested->weight, 12);
    EXPECT_EQ(leaf->next->weight, 0);  // a case with a switch is not changed itself
    MutateWeightConfig(wc);  // past the maximum: the range grows
    // 6 + 1 is past the maximum of 6, so the maximum becomes 7. The range is now 4 to 7, and the
    // next steps are sized by its new width of 3.
    EXPECT_FLOAT_EQ(leaf->weight, 7);
    EXPECT_FLOAT_EQ(leaf->maxweight, 7);
    EXPECT_FLOAT_EQ(leaf->minweight, 4);
    // random() 0: the large step, crandom() -1 takes the whole range off
    randomValue = 0;
    MutateWeightConfig(wc);
    // 7 - 3 = 4 lands on the minimum, which therefore stays.
    EXPECT_FLOAT_EQ(leaf->weight, 4);
    EXPECT_FLOAT_EQ(leaf->minweight, 4);
    MutateWeightConfig(wc);
    // 4 - 3 = 1 falls below the minimum and takes it along. The maximum stays at 7, so the range
    // only widens.
    EXPECT_FLOAT_EQ(leaf->weight, 1);
    EXPECT_FLOAT_EQ(leaf->minweight, 1);
    EXPECT_FLOAT_EQ(leaf->maxweight, 7);
}

TEST_F(WeightTest, InterbreedingAveragesMatchingShapes) {
    // Parents and child are all read as test_w.c. From the cache they would be one and the same
    // config.
    LibVarSet("bot_reloadcharacters", "1");
    const char *shape = "weight \"a\" switch (1) { case 2: return balance(%d, 0, 10); default: switch (2) { "
                        "default: return balance(%d, 0, 10); } }\nweight \"b\" return balance(%d, 5, 6);";
    char text[512];
    snprintf(text, sizeof(text), shape, 2, 4, 5);
    weight_config_t *p1 = Read(text);
    snprintf(text, sizeof(text), shape, 8, 30, 6);
    weight_config_t *p2 = Read(text);
    // The child starts with zeros, so what it holds afterwards must come from the parents.
    snprintf(text, sizeof(text), shape, 0, 0, 0);
    weight_config_t *child = Read(text);
    ASSERT_TRUE(p1 && p2 && child);
    fake.prints.clear();
    InterbreedWeightConfigs(p1, p2, child);
    EXPECT_EQ(Prints(), "");
    // Each balance leaf becomes the parents' mean: (2 + 8) / 2 = 5, (4 + 30) / 2 = 17 and (5 + 6)
    // / 2 = 5.5. The 17 lies above the child's maximum of 10, so that is raised to 17.
    EXPECT_FLOAT_EQ(child->weights[0].firstnode->weight, 5);
    EXPECT_FLOAT_EQ(child->weights[0].firstnode->next->child->weight, 17);
    EXPECT_FLOAT_EQ(child->weights[0].firstnode->next->child->maxweight, 17);  // the range follows
    EXPECT_FLOAT_EQ(child->weights[1].firstnode->weight, 5.5f);

    struct {
        const char *text, *message;
        // Breeding goes node by node and gives up on a weight at the first difference. Where the
        // first cases match, 2 and 4 average to 3 before the default differs or is missing; "b"
        // gives (5 + 9) / 2 = 7. Unequal weight counts are refused before anything is written.
        float first, second;  // the child's first case and weight "b" afterwards
    } mismatches[] = {
        {"weight \"a\" return 1;", "cannot interbreed weight configs, unequal numweights\n", 0, 0},
        {"weight \"a\" switch (1) { case 2: return 1; default: return 3; }\nweight \"b\" return balance(9, 5, 6);",
         "cannot interbreed weight configs, unequal balance\n", 0, 7},
        {"weight \"a\" switch (1) { case 2: return balance(4, 0, 10); default: return 3; }\nweight \"b\" return balance(9, 5, 6);",
         "cannot interbreed weight configs, unequal child\n", 3, 7},
        {"weight \"a\" return balance(4, 0, 10);\nweight \"b\" return balance(9, 5, 6);",
         "cannot interbreed weight configs, unequal next\n", 3, 7},
    };
    for (auto &m : mismatches) {
        weight_config_t *other = Read(m.text, "other_w.c");
        ASSERT_NE(other, nullptr) << m.text;
        // The child is reused for all rows, so the results of the row before are wiped, or a
        // weight left unbred would still show them.
        child->weights[0].firstnode->weight = 0;
        child->weights[1].firstnode->weight = 0;
        fake.prints.clear();
        InterbreedWeightConfigs(p1, other, child);
        EXPECT_EQ(Prints(), m.message);
        EXPECT_FLOAT_EQ(child->weights[0].firstnode->weight, m.first) << m.text;  // bred before the mismatch
        EXPECT_FLOAT_EQ(child->weights[1].firstnode->weight, m.second) << m.text;  // the other weights still bred
        ReleaseWeightConfig(other);
    }
    ReleaseWeightConfig(p1);
    ReleaseWeightConfig(p2);
    ReleaseWeightConfig(child);
}

}  // namespace
