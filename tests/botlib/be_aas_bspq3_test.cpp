// The map's entity text as key/value lists (the last occurrence of a key wins, keys are
// case-sensitive, a parse error leaves nothing), and the world access through the import record.
#include "tests/botlib/aas_fixture.h"

#include <limits.h>

namespace {

// Each parsing test hands its text to Load, which keeps the pointer in a file-wide variable,
// points the import record at a callback returning it and has the library parse it. The test then
// reads entities back by number, from 1 up, and checks the recorded prints. The text is not copied
// here, so it must outlive the parse. The world test skips Load: it puts boxes behind the host and
// checks trace, contents and bounds calls against them.
const char *entityText;
char *Fake_EntityData(void) { return (char *)entityText; }

class AasBspTest : public AasTest {
protected:
    // Prints are cleared first, so whatever a test finds afterwards came from this load. The
    // result is 0 even for malformed text; an error shows only in the prints and the empty store.
    void Load(const char *text) {
        entityText = text;
        botimport.BSPEntityData = Fake_EntityData;
        fake.prints.clear();
        EXPECT_EQ(AAS_LoadBSPEntityText(), 0);
    }
    // 0 both starts the walk and ends it, so it is never an entity's number.
    int Count() {
        int n = 0;
        for (int e = AAS_NextBSPEntity(0); e; e = AAS_NextBSPEntity(e)) n++;
        return n;
    }
};

TEST_F(AasBspTest, KeysAndValues) {
    Load("{\n\"classname\" \"worldspawn\"\n\"message\" \"first\"\n\"message\" \"second\"\n}\n"
         "{ \"classname\" \"info_player_start\" \"origin\" \"10 20\" \"angle\" \"90.5\" \"spawnflags\" \"7\" "
         "\"path\" \"a\\b\" }");
    EXPECT_TRUE(fake.prints.empty());
    EXPECT_EQ(AAS_NextBSPEntity(0), 1);
    EXPECT_EQ(AAS_NextBSPEntity(1), 2);
    EXPECT_EQ(AAS_NextBSPEntity(2), 0);
    for (int ent : {-1, -5, 3, INT_MAX, INT_MIN}) EXPECT_EQ(AAS_NextBSPEntity(ent), 0) << ent;  // any number the game passes
    char value[64];
    EXPECT_EQ(AAS_ValueForBSPEpairKey(1, "message", value, sizeof(value)), 1);
    EXPECT_STREQ(value, "second");
    EXPECT_EQ(AAS_ValueForBSPEpairKey(2, "path", value, sizeof(value)), 1);
    EXPECT_STREQ(value, "a\\b");  // no escapes
    // A buffer of 4 holds three characters and the terminator, so "second" is cut to "sec" and
    // still counts as found.
    EXPECT_EQ(AAS_ValueForBSPEpairKey(1, "message", value, 4), 1);
    EXPECT_STREQ(value, "sec");
    EXPECT_EQ(AAS_ValueForBSPEpairKey(2, "Origin", value, sizeof(value)), 0);
    EXPECT_STREQ(value, "");
    // Starting from 5s shows that the component missing from "10 20" is written as 0, not left
    // alone.
    vec3_t v = {5, 5, 5};
    EXPECT_EQ(AAS_VectorForBSPEpairKey(2, "origin", v), 1);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{10, 20, 0}));
    EXPECT_EQ(AAS_VectorForBSPEpairKey(2, "nothing", v), 0);
    EXPECT_EQ(v[0] + v[1] + v[2], 0);
    float f = 1;
    EXPECT_EQ(AAS_FloatForBSPEpairKey(2, "angle", &f), 1);
    EXPECT_EQ(f, 90.5f);
    int i = 1;
    EXPECT_EQ(AAS_IntForBSPEpairKey(2, "spawnflags", &i), 1);
    EXPECT_EQ(i, 7);
    // "90.5" read as an integer drops its fraction.
    EXPECT_EQ(AAS_IntForBSPEpairKey(2, "angle", &i), 1);
    EXPECT_EQ(i, 90);
    // A missing key also overwrites the 90 left in i by the read before.
    EXPECT_EQ(AAS_IntForBSPEpairKey(1, "angle", &i), 0);
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(fake.prints.empty());
    // With two entities loaded, 3 is the first number past the end. Unlike a missing key, a bad
    // number prints a message.
    for (int ent : {0, 3, -5}) {
        fake.prints.clear();
        EXPECT_EQ(AAS_ValueForBSPEpairKey(ent, "classname", value, sizeof(value)), 0);
        EXPECT_EQ(fake.prints, (std::vector<std::pair<int, std::string>>{{PL_MESSAGE, "bsp entity out of range\n"}}));
    }
    AAS_FreeBSPData();
    EXPECT_EQ(AAS_NextBSPEntity(0), 0);
}

// A parse error drops every entity, and the store answers as empty.
TEST_F(AasBspTest, ParseErrorsLeaveNothing) {
    const char *texts[] = {
        "{ \"classname\" \"worldspawn\" }\n{ \"classname\" worldspawn }",
        "{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"light\"",
        "{ \"classname\" \"worldspawn\" }\nclassname",
        "{ \"classname\" \"worldspawn\" }\n{ classname \"light\" }",
        "{ \"classname\" \"worldspawn\" }\n{ \"classname\" }",
    };
    for (const char *text : texts) {
        Load(text);
        EXPECT_EQ(Count(), 0) << text;
        ASSERT_FALSE(fake.prints.empty()) << text;
        EXPECT_EQ(fake.prints.back().first, PL_ERROR) << text;
        EXPECT_NE(fake.prints.back().second.find("file entdata, line 2: "), std::string::npos) << fake.prints.back().second;
    }
    Load("");
    EXPECT_EQ(Count(), 0);
    EXPECT_TRUE(fake.prints.empty());
}

TEST_F(AasBspTest, AtMost2047Entities) {
    std::string text;
    // Values count from 0 but entities from 1, so entity 2047 holds "2046". Going over the limit
    // keeps the entities already read, unlike a parse error.
    for (int i = 0; i < 2100; i++) text += "{ \"n\" \"" + std::to_string(i) + "\" }\n";
    Load(text.c_str());
    EXPECT_EQ(Count(), 2047);
    EXPECT_EQ(CountPrints("too many entities in BSP file\n"), 1);
    char value[8];
    EXPECT_EQ(AAS_ValueForBSPEpairKey(2047, "n", value, sizeof(value)), 1);
    EXPECT_STREQ(value, "2046");
}

// Angles feed into maxs so the test can tell they were passed on: model 3 with angle 90 gives
// maxs[1] = 93.
void Fake_ModelBounds(int modelnum, vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin) {
    for (int i = 0; i < 3; i++) mins[i] = -modelnum, maxs[i] = modelnum + angles[i], origin[i] = 1;
}

TEST_F(AasBspTest, WorldAccess) {
    FakeWorld_Install();
    fakeWorld = {{{10, -5, -5}, {20, 5, 5}, CONTENTS_SOLID, 7}, {{30, -5, -5}, {40, 5, 5}, CONTENTS_SOLID, 8},
                 {{-50, -50, -50}, {-40, -40, -40}, CONTENTS_WATER, ENTITYNUM_WORLD}};
    vec3_t start = {0, 0, 0}, end = {50, 0, 0}, zero = {0, 0, 0};
    bot_trace_t tr;
    AAS_WorldTrace(&tr, start, zero, zero, end, -1, CONTENTS_SOLID);
    EXPECT_EQ(tr.ent, 7);
    EXPECT_FLOAT_EQ(tr.fraction, 0.2f);
    // the nearer hit replaces the trace, a farther one leaves it
    memset(&tr, 0, sizeof(tr));
    // A fraction of 1 means nothing hit yet; the 0 left by memset would make every hit look
    // farther. Box 8 then hits at 30/50 = 0.6, box 7 replaces it at 10/50 = 0.2, and box 8 tried
    // again changes nothing.
    tr.fraction = 1;
    EXPECT_EQ(AAS_EntityBoxCollision(8, start, zero, zero, end, CONTENTS_SOLID, &tr), 1);
    EXPECT_EQ(tr.ent, 8);
    EXPECT_EQ(AAS_EntityBoxCollision(7, start, zero, zero, end, CONTENTS_SOLID, &tr), 1);
    EXPECT_EQ(tr.ent, 7);
    EXPECT_EQ(AAS_EntityBoxCollision(8, start, zero, zero, end, CONTENTS_SOLID, &tr), 0);
    EXPECT_EQ(tr.ent, 7);
    EXPECT_FLOAT_EQ(tr.fraction, 0.2f);
    vec3_t water = {-45, -45, -45};
    EXPECT_EQ(AAS_PointContents(water), CONTENTS_WATER);
    botimport.BSPModelMinsMaxsOrigin = Fake_ModelBounds;
    vec3_t angles = {0, 90, 0}, mins, maxs, origin;
    AAS_ModelBounds(3, angles, mins, maxs, origin);
    EXPECT_EQ(mins[0], -3);
    EXPECT_EQ(maxs[1], 93);
    EXPECT_EQ(AAS_BSPLinkEntity(mins, maxs, 1, 3), 0);
}

}  // namespace
