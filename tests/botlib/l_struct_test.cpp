// The structure reader over a record of every kind of field: what a block fills and leaves, the
// number rules of int and float fields, cut strings, arrays that stop at their length, and every
// error as a source error.
#include "botlib/l_struct.h"
#include "tests/botlib/botlib_fixture.h"

#include <math.h>
#include <stddef.h>
#include <string>

namespace {

struct record_t {
    char name[MAX_STRING_FIELD];
    float speed;
    float offset[3];
    int32_t count;
    int32_t list[2];
    char names[2][MAX_STRING_FIELD];
    int32_t after;  // no field: nothing may reach it
};

struct_field_t recordFields[] = {
    {"name", offsetof(record_t, name), FIELD_STRING, 0},
    {"speed", offsetof(record_t, speed), FIELD_FLOAT, 0},
    {"offset", offsetof(record_t, offset), FIELD_FLOAT | FIELD_ARRAY, 3},
    {"count", offsetof(record_t, count), FIELD_INT, 0},
    {"list", offsetof(record_t, list), FIELD_INT | FIELD_ARRAY, 2},
    {"names", offsetof(record_t, names), FIELD_STRING | FIELD_ARRAY, 2},
    {"", 0, 0, 0},
};
struct_layout_t recordLayout = {(int)sizeof(record_t), recordFields};

const float UNSET_FLOAT = -999.0f;
const int32_t UNSET_INT = -999;

class StructTest : public BotlibTest {
protected:
    record_t r;
    std::string rest;  // the tokens left after the block
    void SetUp() override {
        BotlibTest::SetUp();
        Precomp_SetBaseFolder("botfiles");
    }
    // Reads one block of the text into r, which starts with every field unset.
    int Read(const std::string &text) {
        memset(&r, 0, sizeof(r));
        strcpy(r.name, "unset");
        strcpy(r.names[0], "unset");
        strcpy(r.names[1], "unset");
        r.speed = r.offset[0] = r.offset[1] = r.offset[2] = UNSET_FLOAT;
        r.count = r.list[0] = r.list[1] = r.after = UNSET_INT;
        fake.files["botfiles/s.c"] = text;
        fake.prints.clear();
        precomp_source_t *source = Precomp_LoadSourceFile("s.c");
        EXPECT_NE(source, nullptr);
        if (!source) return -1;
        int ok = ReadStructure(source, &recordLayout, (char *)&r);
        rest.clear();
        token_t t;
        while (Precomp_ReadToken(source, &t)) rest += (rest.empty() ? "" : " ") + std::string(t.string);
        Precomp_FreeSource(source);
        EXPECT_EQ(r.after, UNSET_INT) << text;
        return ok;
    }
};

TEST_F(StructTest, BlocksFillTheirFields) {
    ASSERT_EQ(Read("{ name \"plasma gun\" speed 700 offset { 1, -2, 3.5 } count -7 } next"), 1);
    EXPECT_STREQ(r.name, "plasma gun");
    EXPECT_EQ(r.speed, 700.0f);
    EXPECT_EQ(r.offset[0], 1.0f);
    EXPECT_EQ(r.offset[1], -2.0f);
    EXPECT_EQ(r.offset[2], 3.5f);
    EXPECT_EQ(r.count, -7);
    EXPECT_EQ(r.list[0], UNSET_INT);  // not named: kept
    EXPECT_EQ(rest, "next");
    EXPECT_EQ(Prints(), "");

    ASSERT_EQ(Read("{ offset { 4, 5 } list { } names { \"a\" \"b\", \"c\" } speed -0.25 count 0x7fff }"), 1);
    EXPECT_EQ(r.offset[0], 4.0f);
    EXPECT_EQ(r.offset[1], 5.0f);
    EXPECT_EQ(r.offset[2], UNSET_FLOAT);  // two of three
    EXPECT_EQ(r.list[0], UNSET_INT);      // an empty pair fills none
    EXPECT_STREQ(r.names[0], "ab");       // joined strings
    EXPECT_STREQ(r.names[1], "c");
    EXPECT_EQ(r.speed, -0.25f);
    EXPECT_EQ(r.count, 32767);

    // a "," after the last element ends the array, and the array's "}" then ends the block
    ASSERT_EQ(Read("{ list { 1, 2, } count 3 }"), 1);
    EXPECT_EQ(r.list[1], 2);
    EXPECT_EQ(r.count, UNSET_INT);
    EXPECT_EQ(rest, "count 3 }");

    // strings keep 79 characters
    ASSERT_EQ(Read("{ name \"" + std::string(100, 'x') + "\" names { \"" + std::string(79, 'y') + "\" } }"), 1);
    EXPECT_EQ(std::string(r.name), std::string(79, 'x'));
    EXPECT_EQ(std::string(r.names[0]), std::string(79, 'y'));
    EXPECT_STREQ(r.names[1], "unset");
}

TEST_F(StructTest, NumberRulesAndErrors) {
    struct {
        const char *text, *prints;
        int32_t count;  // what count holds afterwards
    } cases[] = {
        {"{ count -32768 }", "", -32768},
        {"{ count 32767 }", "", 32767},
        {"{ count 40000 }", "value 40000 out of range [-32768, 32767]", UNSET_INT},
        {"{ count -32769 }", "value -32769 out of range [-32768, 32767]", UNSET_INT},
        {"{ count 4294967295 }", "value 4294967295 out of range [-32768, 32767]", UNSET_INT},  // not -1
        {"{ count -4294967295 }", "value -4294967295 out of range [-32768, 32767]", UNSET_INT},
        {"{ count 1.5 }", "unexpected float", UNSET_INT},
        {"{ count + 5 }", "unexpected punctuation +", UNSET_INT},
        {"{ count - - 5 }", "expected number, found -", UNSET_INT},
        {"{ count x }", "expected number, found x", UNSET_INT},
        {"{ count \"5\" }", "expected number, found \"5\"", UNSET_INT},
        {"{ count 5 colour 1 }", "unknown structure field colour", 5},
        {"{ Count 5 }", "unknown structure field Count", UNSET_INT},
        {"{ name 5 }", "expected a string, found 5", UNSET_INT},
        {"{ list { 1 2 } count 5 }", "expected a comma, found 2", UNSET_INT},
        {"{ list 1 }", "expected {, found 1", UNSET_INT},
        {"{ list { 1, 2, 3 } }", "unknown structure field 3", UNSET_INT},  // never a third element
        {"count 5 }", "expected {, found count", UNSET_INT},
        {"{ count 5", "couldn't read expected token", 5},
        {"{ count", "couldn't read expected token", UNSET_INT},
        {"", "couldn't find expected {", UNSET_INT},
    };
    for (auto &c : cases) {
        int ok = Read(c.text);
        EXPECT_EQ(ok, c.prints[0] ? 0 : 1) << c.text;
        EXPECT_EQ(Prints(), c.prints[0] ? "file s.c, line 1: " + std::string(c.prints) + "\n" : "") << c.text;
        EXPECT_EQ(r.count, c.count) << c.text;
    }

    // int values in float fields, and floats beyond the float range
    ASSERT_EQ(Read("{ speed 4294967295 offset { -3, 1" + std::string(40, '0') + ".0, -1" + std::string(40, '0') + ".0 } }"), 1);
    EXPECT_EQ(r.speed, 4294967296.0f);
    EXPECT_EQ(r.offset[0], -3.0f);
    EXPECT_EQ(r.offset[1], HUGE_VALF);
    EXPECT_EQ(r.offset[2], -HUGE_VALF);

    // a failed read of the precompiler ends the block
    EXPECT_EQ(Read("{ count 5 #error x\n }"), 0);
    EXPECT_EQ(Prints(), "file s.c, line 1: #error directive: x\nfile s.c, line 1: couldn't read expected token\n");
}

}  // namespace
