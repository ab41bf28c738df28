// Library variables: the value rule for decimals, creation that keeps an existing variable, the
// modified flag, case-insensitive names and freeing everything.
#include "botlib/l_libvar.h"
#include "tests/botlib/botlib_fixture.h"

namespace {

class LibVarTest : public BotlibTest {
protected:
    void TearDown() override {
        // Variables left over would count as leaked blocks in the base TearDown, so they go first.
        LibVarFreeAll();
        BotlibTest::TearDown();
    }
};

// Only digits with at most one point make a number; a sign, an exponent or a second point turns
// the whole value into 0, not just the rest.
TEST_F(LibVarTest, StringValues) {
    struct {
        const char *in;
        float value;
    } cases[] = {{"12.5", 12.5f}, {"-1", 0}, {"1e3", 0}, {"0.25", 0.25f}, {"3.", 3}, {"1.2.3", 0}, {"", 0}, {"abc", 0}, {".5", 0.5f}};
    for (auto &c : cases) EXPECT_FLOAT_EQ(LibVarStringValue(c.in), c.value) << c.in;
}

TEST_F(LibVarTest, CreateSetAndFind) {
    EXPECT_STREQ(LibVarGetString("missing"), "");
    EXPECT_EQ(LibVarFind("missing"), nullptr);  // reading creates nothing
    EXPECT_EQ(LibVarGetValue("missing"), 0);

    libvar_t *v = LibVarCreate("maxclients", "128");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->modified, 1);
    EXPECT_EQ(v->value, 128);
    // Cleared by hand so that the next checks can tell a create, which leaves it 0, from a set,
    // which raises it again.
    v->modified = 0;
    EXPECT_EQ(LibVarCreate("MaxClients", "64"), v);  // existing: unchanged
    EXPECT_STREQ(v->string, "128");
    EXPECT_EQ(v->modified, 0);
    // Answers the existing value, not the default passed in.
    EXPECT_EQ(LibVarCreateValue("maxclients", "1"), 128);
    EXPECT_STREQ(LibVarCreateString("log", "0"), "0");

    LibVarSet("MAXCLIENTS", "0.25");
    EXPECT_FLOAT_EQ(LibVarGetValue("maxclients"), 0.25f);
    // Read through the old pointer: setting changes the variable in place.
    EXPECT_EQ(v->modified, 1);
    LibVarSet("new", "abc");
    EXPECT_STREQ(LibVarGetString("NEW"), "abc");
    EXPECT_EQ(LibVarGetValue("new"), 0);
    // TearDown frees again, so freeing with no variables left must also work.
    LibVarFreeAll();
    EXPECT_EQ(LibVarFind("new"), nullptr);
}

}  // namespace
