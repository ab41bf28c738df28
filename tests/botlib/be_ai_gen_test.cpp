// Genetic selection: roulette draws in proportion to the rankings, the uniform fallback when they
// sum to 0, parents never the same bot and the child among the rest, and the refusals.
#include "botlib/be_ai_gen.h"
#include "tests/botlib/botlib_fixture.h"

#include <vector>

namespace {

std::vector<int> draws;  // the generator's next answers, the last one repeated
size_t drawn;
int ScriptedRandom(void) { return draws[std::min(drawn++, draws.size() - 1)]; }

class GeneticTest : public BotlibTest {
protected:
    void SetUp() override {
        BotlibTest::SetUp();
        Draws({0});
        BotLibSetRandom(ScriptedRandom);
    }
    void TearDown() override {
        BotLibSetRandom(nullptr);
        BotlibTest::TearDown();
    }
    void Draws(std::vector<int> values) {
        draws = values;
        drawn = 0;
    }
};

TEST_F(GeneticTest, RouletteDraws) {
    struct {
        std::vector<float> rankings;
        int random;
        int chosen;
    } cases[] = {
        {{5, -1, 3, 0}, 0, 0},          {{5, -1, 3, 0}, 0x7FFF, 2},      {{5, -1, 3, 0}, 25000, 2},
        {{5, -1, 3, 0}, 16000, 0},      {{-1, -1, 2}, 0x7FFF, 2},        {{0, 0, 0, 0}, 0, 0},
        {{0, 0, 0, 0}, 0x7FFF, 3},      {{0, 0, 0, 0}, 16384, 2},        {{-1, -1, 0, -1}, 0, 2},
        {{-1, 0, -1, -1}, 0x7FFF, 1},   {{-1, -1}, 0x7FFF, 0},  // none valid
        // the sum in floats exceeds the sum of the subtractions: the sliver belongs to the last bot
        {{9.13402081f, 8.01030922f, 9.43299007f, 8.17525768f, 3.45360827f, 3.97938156f}, 0x7FFF, 5},
    };
    for (auto &c : cases) {
        Draws({c.random});
        EXPECT_EQ(GeneticSelection((int)c.rankings.size(), c.rankings.data()), c.chosen) << c.random;
    }
}

TEST_F(GeneticTest, ParentsAndChild) {
    struct {
        std::vector<float> ranks;
        std::vector<int> randoms;
        int parent1, parent2, child;
    } cases[] = {
        {{5, -1, 3, 0}, {0}, 0, 2, 3},
        {{5, -1, 3, 0}, {0x7FFF}, 2, 0, 3},
        {{5, -1, 3, 0}, {25000, 0}, 2, 0, 3},
        {{0, 0, 0, 0}, {0}, 0, 1, 2},  // the uniform fallback, walking on past the bots taken
        {{0, 0, 0, 0}, {0x7FFF, 0x7FFF, 0x7FFF}, 3, 0, 1},  // wrapping around
        {{0, 0, 0, 0}, {16384, 0, 0x7FFF}, 2, 0, 3},
        // the child is drawn by how far it lies below the best bot left: 3 and 0 below 5, then 1 and 0 below 2
        {{1, 2, 5, 10}, {0x7FFF, 0, 0}, 3, 0, 1},
        {{1, 2, 5, 10}, {0x7FFF, 0x7FFF, 0x7FFF}, 3, 2, 0},
    };
    for (auto &c : cases) {
        Draws(c.randoms);
        std::vector<float> ranks = c.ranks;
        int p1 = -5, p2 = -5, child = -5;
        ASSERT_EQ(GeneticParentsAndChildSelection((int)ranks.size(), ranks.data(), &p1, &p2, &child), 1);
        EXPECT_EQ(p1, c.parent1) << c.randoms[0];
        EXPECT_EQ(p2, c.parent2) << c.randoms[0];
        EXPECT_EQ(child, c.child) << c.randoms[0];
        EXPECT_EQ(ranks, c.ranks);  // the caller's rankings are left as they were
    }
    // whatever the draws, three different valid bots
    for (int r = 0; r <= 0x7FFF; r += 997) {
        Draws({r, (r * 7) & 0x7FFF, (r * 13) & 0x7FFF});
        float ranks[] = {5, -1, 3, 0, -2};
        int p1, p2, child;
        ASSERT_EQ(GeneticParentsAndChildSelection(5, ranks, &p1, &p2, &child), 1);
        EXPECT_TRUE((p1 == 0 && p2 == 2) || (p1 == 2 && p2 == 0)) << r;
        EXPECT_EQ(child, 3);
    }
    EXPECT_EQ(Prints(), "");
}

TEST_F(GeneticTest, Refusals) {
    std::vector<float> many(257, 1.0f);
    struct {
        std::vector<float> ranks;
        const char *warning;
    } cases[] = {
        {many, "GeneticParentsAndChildSelection: too many bots\n"},
        {{1, -1, 2}, "GeneticParentsAndChildSelection: too few valid bots\n"},
        {{}, "GeneticParentsAndChildSelection: too few valid bots\n"},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        int p1 = 7, p2 = 7, child = 7;
        EXPECT_EQ(GeneticParentsAndChildSelection((int)c.ranks.size(), c.ranks.data(), &p1, &p2, &child), 0);
        EXPECT_EQ(p1 + p2 + child, 0);
        EXPECT_EQ(Prints(), c.warning);
        EXPECT_EQ(fake.prints[0].first, PL_WARNING);
    }
    many.resize(256);  // the most bots there may be, asked through the export table
    botlib_import_t host = botimport;
    botlib_export_t *be = BotLibGetExports(BOTLIB_API_VERSION, &host);
    ASSERT_NE(be, nullptr);
    int p1, p2, child;
    EXPECT_EQ(be->ai.GeneticParentsAndChildSelection(256, many.data(), &p1, &p2, &child), 1);
}

}  // namespace
