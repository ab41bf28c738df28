// Characters: skill clamping and interpolation between the files' skills 1 and 4, the default
// character filling gaps, the fallbacks and their messages, the cache and reloading, the file's
// errors, and the accessors with their reports.
#include "botlib/be_ai_char.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "tests/botlib/botlib_fixture.h"

#include <functional>

namespace {

// Puts the real data files into the fake file system and tears down the library's state after each
// test. The character cache, the log and the library variables are the library's own state, not
// members here, so what one test leaves behind would change which messages and handles the next
// one sees.
class CharacterTest : public BotlibTest {
protected:
    void SetUp() override {
        BotlibTest::SetUp();
        for (const char *name : {"bots/skill_c.c", "bots/default_c.c"}) {
            // The key carries the botfiles/ prefix, while the tests pass BotLoadCharacter the name
            // without it.
            fake.files[std::string("botfiles/") + name] = Botlib_DataFile(name);
            // An empty text here means the data file was not read; stopping now is clearer than
            // failing later on missing skills.
            ASSERT_FALSE(fake.files[std::string("botfiles/") + name].empty()) << name;
        }
    }
    void TearDown() override {
        // The library's own state is released before the base fixture goes, in the reverse order
        // of set-up.
        BotShutdownCharacters();
        BotLogShutdown();
        LibVarFreeAll();
        BotlibTest::TearDown();
    }
    void File(const std::string &name, const std::string &text) { fake.files["botfiles/" + name] = text; }
    // The buffer starts as "untouched", so getting that word back proves the accessor wrote
    // nothing. The size passed on must not exceed the 64 bytes of buf.
    std::string String(int ch, int index, int size = 64) {
        char buf[64] = "untouched";
        CharacteristicString(ch, index, buf, size);
        return buf;
    }
};

TEST_F(CharacterTest, SkillsBetweenTheAnchorsAreInterpolated) {
    // 2.5 lies halfway between the two anchors: (2.5 - 1) / (4 - 1) = 0.5.
    int ch = BotLoadCharacter("bots/skill_c.c", 2.5f);
    ASSERT_NE(ch, 0);
    // The order matters: at either anchor the default's block is loaded before the file's own, and
    // the skill 1 anchor is complete before skill 4 is begun.
    EXPECT_EQ(Prints(), "loaded skill 1 from bots/default_c.c\n"
                        "loaded skill 1 from bots/skill_c.c\n"
                        "loaded skill 4 from bots/default_c.c\n"
                        "loaded skill 4 from bots/skill_c.c\n");
    // 0.2 + 0.5 * (0.8 - 0.2) = 0.5.
    EXPECT_FLOAT_EQ(CharacteristicFloat(ch, 2), 0.5f);  // 0.2 at skill 1, 0.8 at skill 4
    EXPECT_EQ(CharacteristicInteger(ch, 3), 10);  // integers: the lower skill's
    EXPECT_EQ(String(ch, 0), "Skilly");
    EXPECT_EQ(String(ch, 1), "male");  // the file's own skill 1 value over the default's
    EXPECT_EQ(CharacteristicInteger(ch, 9), 99);  // filled from the default at skill 1
    EXPECT_FLOAT_EQ(CharacteristicFloat(ch, 10), 0.5f);  // the default's 0.25 and 0.75
    fake.prints.clear();
    EXPECT_EQ(CharacteristicFloat(ch, 4), 0);  // a float whose upper value is no float is left out
    EXPECT_EQ(CharacteristicFloat(ch, 6), 0);
    EXPECT_EQ(Prints(), "characteristic 4 is not initialized\ncharacteristic 6 is not initialized\n");

    fake.prints.clear();
    // The interpolated result is cached under its fractional skill, so the second load returns the
    // same handle and reads no anchor again.
    EXPECT_EQ(BotLoadCharacter("bots/skill_c.c", 2.5f), ch);
    EXPECT_EQ(Prints(), "loaded cached skill 2.500000 from bots/skill_c.c\n");

    int three = BotLoadCharacter("bots/skill_c.c", 3);  // interpolated although the file has a skill 3
    EXPECT_NE(three, ch);
    // The scale is (3 - 1) / (4 - 1) = 2/3, giving 0.2 + 2/3 * 0.6 = 0.6; the thirds are inexact
    // in floats, hence the tolerance.
    EXPECT_NEAR(CharacteristicFloat(three, 2), 0.6f, 1e-6);

    // In attack (characteristic 2) and nine (characteristic 9) a 0 means the value is not checked.
    // Skills below 1 are raised to 1, so 0.2 and -5 give the same values as 1; 7 comes down to 5,
    // where the default supplies 55.
    struct {
        float asked;
        float attack;
        int nine;
    } clamps[] = {{0.2f, 0.2f, 99}, {-5, 0.2f, 99}, {1, 0.2f, 99}, {4, 0.8f, 44}, {4.5f, 0, 0}, {7, 0, 55}, {5, 0, 55}};
    for (auto &c : clamps) {
        int h = BotLoadCharacter("bots/skill_c.c", c.asked);
        ASSERT_NE(h, 0) << c.asked;
        if (c.attack) {
            EXPECT_FLOAT_EQ(CharacteristicFloat(h, 2), c.attack) << c.asked;
        }
        if (c.nine) {
            EXPECT_EQ(CharacteristicInteger(h, 9), c.nine) << c.asked;
        }
    }
    // skill 5: the file has none, so the default character's skill 5 stands in
    fake.prints.clear();
    // The loop above has already loaded skill 5, yet the message about the missing block appears
    // again: the file is searched on this load too, and only the default's block comes from the
    // cache.
    int five = BotLoadCharacter("bots/skill_c.c", 5);
    EXPECT_EQ(String(five, 0), "Default");
    EXPECT_EQ(Prints(), "loaded cached skill 5.000000 from bots/default_c.c\n"
                        "couldn't find skill 5 in bots/skill_c.c\n"
                        "loaded cached default skill 5 from bots/skill_c.c\n");
}

TEST_F(CharacterTest, InterpolationIsLogged) {
    // The variable is set before the log is opened, and the load follows both, so that its dump
    // lands in the log.
    LibVarSet("log", "1");
    BotLogOpen("botlib.log");
    BotLoadCharacter("bots/skill_c.c", 2.5f);
    const std::string &log = fake.files["botlib.log"];
    // The dump lists only characteristics that hold a value: 4 and 6, which interpolation left
    // out, do not appear. The skill 2.5 is written as 2.
    EXPECT_NE(log.find("bots/skill_c.cskill 2\n{\n    0 Skilly\n    1 male\n    2 0.500000\n    3 10\n    9 99\n   10 0.500000\n}\n"),
              std::string::npos)
        << log;
}

TEST_F(CharacterTest, FallbacksToOtherBlocks) {
    fake.files.erase("botfiles/bots/default_c.c");
    File("bots/two_c.c", "skill 2 { 0 5 }");
    // Neither file offers skill 1, so the load ends with whatever block two_c.c has, and a missing
    // default character does not make it fail.
    int ch = BotLoadCharacter("bots/two_c.c", 1);
    ASSERT_NE(ch, 0);
    EXPECT_EQ(CharacteristicInteger(ch, 0), 5);
    // The exact sequence pins the order of the fallbacks: the default character first, then the
    // wanted skill in the file, and last any skill at all from the file.
    EXPECT_EQ(Prints(), "counldn't load bots/default_c.c\n"
                        "couldn't find skill 1 in bots/default_c.c\n"
                        "counldn't load bots/default_c.c\n"
                        "counldn't load bots/default_c.c\n"
                        "counldn't load bots/default_c.c\n"
                        "couldn't load any skill from bots/default_c.c\n"
                        "couldn't find skill 1 in bots/two_c.c\n"
                        "counldn't load bots/default_c.c\n"
                        "loaded skill 2.000000 from bots/two_c.c\n");
    // both anchors of 2.5 fall back to that one block: scale 0, the values of the block
    int mid = BotLoadCharacter("bots/two_c.c", 2.5f);
    ASSERT_NE(mid, 0);
    // Even with values equal to the block's, the interpolated character has a handle of its own.
    EXPECT_NE(mid, ch);
    EXPECT_EQ(CharacteristicInteger(mid, 0), 5);

    fake.prints.clear();
    EXPECT_EQ(BotLoadCharacter("bots/none_c.c", 1), 0);
    // Only a part is searched for, because the attempts on the default character print messages as
    // well.
    EXPECT_NE(Prints().find("couldn't load any skill from bots/none_c.c\n"), std::string::npos);
    // 64 characters is the shortest name refused. The message stands alone below, with no report
    // of a failed file.
    std::string longName(64, 'a');
    fake.prints.clear();
    EXPECT_EQ(BotLoadCharacter(longName.c_str(), 1), 0);
    EXPECT_EQ(Prints(), "character file name " + longName + " is longer than 63 characters\n");
}

TEST_F(CharacterTest, FileErrors) {
    struct {
        const char *text;
        int skill;
        bool loads;
        const char *message;
    } cases[] = {
        {"skill 1 { 0 1 80 2 }", 1, true, ""},
        {"skill 1 { 0 1 ", 1, true, ""},  // the end of the text ends the block
        {"skill 2 { 0 1 } skill 1 { 0 2 ", 1, true, ""},
        {"skill 2 { 0 1 { } ", 1, false, ""},  // ends inside a skipped block
        {"", 1, false, ""},
        {"skil 1 { }", 1, false, "file bots/e_c.c, line 1: unknown definition skil\n"},
        {"skill x { }", 1, false, "file bots/e_c.c, line 1: expected a number, found x\n"},
        {"skill 1 0 1", 1, false, "file bots/e_c.c, line 1: expected {, found 0\n"},
        {"skill 1 { 1.5 1 }", 1, false, "file bots/e_c.c, line 1: expected integer index, found 1.5\n"},
        {"skill 1 { \"a\" 1 }", 1, false, "file bots/e_c.c, line 1: expected integer index, found \"a\"\n"},
        {"skill 1 {\n 81 1 }", 1, false, "file bots/e_c.c, line 2: characteristic index out of range [0, 80]\n"},
        {"skill 1 { 3 1 3 2 }", 1, false, "file bots/e_c.c, line 1: characteristic 3 already initialized\n"},
        {"skill 1 { 3 x }", 1, false, "file bots/e_c.c, line 1: expected integer, float or string, found x\n"},
        {"skill 1 { 3 -1 }", 1, false, "file bots/e_c.c, line 1: expected integer, float or string, found -\n"},
        {"skill 1 { 3", 1, false, "file bots/e_c.c, line 1: couldn't read expected token\n"},
    };
    // BotReadCharacterFile is called directly, past the cache, the default character and the
    // fallbacks. That is why one file name can carry a new text in each round, and why the test
    // must free what it gets.
    for (auto &c : cases) {
        File("bots/e_c.c", c.text);
        fake.prints.clear();
        bot_character_t *ch = BotReadCharacterFile("bots/e_c.c", c.skill);
        EXPECT_EQ(ch != nullptr, c.loads) << c.text;
        EXPECT_EQ(Prints(), c.message) << c.text;
        if (ch) {
            EXPECT_STREQ(ch->filename, "bots/e_c.c");
            // The texts that load all give characteristic 0 an integer, so this check fits each of
            // them.
            EXPECT_EQ(ch->c[0].type, CT_INTEGER);
            BotFreeMemory(ch);  // no strings in these
        }
    }
}

TEST_F(CharacterTest, Accessors) {
    // 80 is the highest index allowed, and 79 is set neither here nor by the default, which makes
    // it the uninitialized case below. 3 holds a float too large for an int.
    File("bots/acc_c.c", "skill 1 { 0 12 1 3.7 2 \"abcdef\" 3 40000000000.0 80 9 }");
    int ch = BotLoadCharacter("bots/acc_c.c", 1);
    ASSERT_NE(ch, 0);
    ASSERT_EQ(Prints(), "loaded skill 1 from bots/default_c.c\nloaded skill 1 from bots/acc_c.c\n");
    // The lambdas let float and integer accessors share one table, with integers cast to float.
    // 3.7 read as an integer loses its fraction and gives 3; 12 bounded to 0..10 gives 10 and to
    // 20..30 gives 20. Handles 0 and 65 are outside the range, while 40 is inside it but holds no
    // character.
    struct {
        std::function<float()> call;
        float result;
        const char *report;
    } cases[] = {
        {[&] { return CharacteristicFloat(ch, 0); }, 12, ""},
        {[&] { return CharacteristicFloat(ch, 1); }, 3.7f, ""},
        {[&] { return CharacteristicFloat(ch, 2); }, 0, "characteristic 2 is not a float\n"},
        {[&] { return (float)CharacteristicInteger(ch, 1); }, 3, ""},
        {[&] { return (float)CharacteristicInteger(ch, 3); }, 2147483647.0f, ""},  // past the integers
        {[&] { return (float)CharacteristicInteger(ch, 2); }, 0, "characteristic 2 is not a integer\n"},
        {[&] { return (float)CharacteristicInteger(ch, 80); }, 0, "characteristic 80 does not exist\n"},
        {[&] { return (float)CharacteristicInteger(ch, -1); }, 0, "characteristic -1 does not exist\n"},
        {[&] { return (float)CharacteristicInteger(ch, 79); }, 0, "characteristic 79 is not initialized\n"},
        {[&] { return (float)CharacteristicBoundedInteger(ch, 0, 0, 10); }, 10, ""},
        {[&] { return (float)CharacteristicBoundedInteger(ch, 0, 20, 30); }, 20, ""},
        {[&] { return (float)CharacteristicBoundedInteger(ch, 0, 5, 1); }, 0,
         "cannot bound characteristic 0 between 5 and 1\n"},
        {[&] { return CharacteristicBoundedFloat(ch, 1, 0, 1); }, 1, ""},
        {[&] { return CharacteristicBoundedFloat(ch, 1, 0, 5); }, 3.7f, ""},
        {[&] { return CharacteristicBoundedFloat(ch, 1, 2, 1); }, 0,
         "cannot bound characteristic 1 between 2.000000 and 1.000000\n"},
        {[&] { return CharacteristicFloat(0, 0); }, 0, "character handle 0 out of range\n"},
        {[&] { return CharacteristicFloat(65, 0); }, 0, "character handle 65 out of range\n"},
        {[&] { return CharacteristicFloat(40, 0); }, 0, "invalid character 40\n"},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        EXPECT_FLOAT_EQ(c.call(), c.result) << c.report;
        EXPECT_EQ(Prints(), c.report);
    }
    EXPECT_EQ(String(ch, 2), "abcdef");
    // The size counts the terminator: 4 leaves room for three characters and 1 for none. With 0
    // not even the terminator is written.
    EXPECT_EQ(String(ch, 2, 4), "abc");
    EXPECT_EQ(String(ch, 2, 1), "");
    EXPECT_EQ(String(ch, 2, 0), "untouched");
    fake.prints.clear();
    // On a wrong type or an unset characteristic the string accessor leaves the buffer as it was,
    // where the numeric ones return 0.
    EXPECT_EQ(String(ch, 0), "untouched");
    EXPECT_EQ(String(ch, 79), "untouched");
    EXPECT_EQ(Prints(), "characteristic 0 is not a string\ncharacteristic 79 is not initialized\n");
}

TEST_F(CharacterTest, CacheReloadingAndAFullTable) {
    int a = BotLoadCharacter("bots/skill_c.c", 1);
    EXPECT_EQ(BotLoadCharacter("bots/skill_c.c", 1), a);
    BotFreeCharacter(a);  // cached: stays
    EXPECT_FLOAT_EQ(CharacteristicFloat(a, 2), 0.2f);

    // With this set, a load takes a new slot instead of sharing the cached one, and
    // BotFreeCharacter really releases the handle.
    LibVarSet("bot_reloadcharacters", "1");
    int b = BotLoadCharacter("bots/skill_c.c", 1);
    EXPECT_NE(b, a);
    BotFreeCharacter(b);
    fake.prints.clear();
    // A released handle is still within range, so it is reported as invalid and reads as 0.
    EXPECT_EQ(CharacteristicFloat(b, 2), 0);
    EXPECT_EQ(Prints(), "invalid character " + std::to_string(b) + "\n");
    EXPECT_EQ(BotLoadCharacter("bots/skill_c.c", 1), b);  // the lowest free handle again
    int mid = BotLoadCharacter("bots/skill_c.c", 2.5f);
    EXPECT_NE(BotLoadCharacter("bots/skill_c.c", 2.5f), mid);  // interpolated ones are read again too
    // Empties the table so that the count below starts from nothing; reloading stays on, so
    // repeated loads of one character keep taking slots.
    BotShutdownCharacters();

    int last = 0;
    for (int i = 0; i < MAX_CHARACTERS; i++) {
        int h = BotLoadCharacter("bots/skill_c.c", 1);
        if (!h) break;
        // Holds the latest handle given out, not the number of loads, so the loop may end early.
        // Handles start at 1, since 0 means failure, and the last one therefore equals
        // MAX_CHARACTERS.
        last = h;
    }
    EXPECT_EQ(last, MAX_CHARACTERS);
    fake.prints.clear();
    EXPECT_EQ(BotLoadCharacter("bots/skill_c.c", 1), 0);
    EXPECT_EQ(Prints(), "");  // a full table answers 0 without a word
}

// The seven character slots of the export table reach the module.
TEST_F(CharacterTest, ThroughTheExportTable) {
    // A copy is passed in, so the argument does not share storage with botimport.
    botlib_import_t host = botimport;
    botlib_export_t *be = BotLibGetExports(BOTLIB_API_VERSION, &host);
    ASSERT_NE(be, nullptr);
    // Without this the character would be cached and survive BotFreeCharacter, and the last query
    // would still answer 10.
    LibVarSet("bot_reloadcharacters", "1");
    int ch = be->ai.BotLoadCharacter("bots/skill_c.c", 1);
    ASSERT_NE(ch, 0);
    EXPECT_FLOAT_EQ(be->ai.CharacteristicFloat(ch, 2), 0.2f);
    // One bounded call is raised to its lower limit, 0.2 to 0.5, and the other lowered to its
    // upper one, 10 to 5, so both ends are tried through the table.
    EXPECT_FLOAT_EQ(be->ai.CharacteristicBoundedFloat(ch, 2, 0.5f, 1), 0.5f);
    EXPECT_EQ(be->ai.CharacteristicInteger(ch, 3), 10);
    EXPECT_EQ(be->ai.CharacteristicBoundedInteger(ch, 3, 0, 5), 5);
    char name[16];
    be->ai.CharacteristicString(ch, 0, name, sizeof(name));
    EXPECT_STREQ(name, "Skilly");
    be->ai.BotFreeCharacter(ch);
    fake.prints.clear();
    // The failed read shows that the release went through the table to the same module that handed
    // out the handle.
    EXPECT_EQ(be->ai.CharacteristicInteger(ch, 3), 0);
    EXPECT_EQ(Prints(), "invalid character " + std::to_string(ch) + "\n");
}

}  // namespace
