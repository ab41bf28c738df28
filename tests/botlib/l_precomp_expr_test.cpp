// Directive expressions: precedence, the minus sign, the conditional operator, shifts, defined,
// float mode and every parse and evaluation error, through #eval, #evalfloat and #if.
#include "botlib/l_precomp.h"
#include "tests/botlib/botlib_fixture.h"

#include <string>

namespace {

// Evaluates directive expressions by making the expression the whole text of a fake host file and
// calling Precomp_Evaluate on the opened source, as a directive would after its name. The tests
// compare the stored result and the collected messages. SetUp adds the global defines D and TWO
// that some cases refer to; they belong to no source, so TearDown removes them before the base
// fixture finishes.
class ExprTest : public BotlibTest {
protected:
    void SetUp() override {
        BotlibTest::SetUp();
        Precomp_SetBaseFolder("");
        Precomp_AddGlobalDefine("D 1");
        Precomp_AddGlobalDefine("TWO 2");
    }
    void TearDown() override {
        Precomp_RemoveAllGlobalDefines();
        BotlibTest::TearDown();
    }
    // Evaluates the expression through the directive's own reader; false when it failed.
    bool Eval(const std::string &expr, int integer, int32_t *i, double *f) {
        fake.files["e.c"] = expr;
        precomp_source_t *source = Precomp_LoadSourceFile("e.c");
        EXPECT_NE(source, nullptr);
        *i = 12345;
        // The preset of 12345 shows whether the result is written: the error cases expect 0
        // afterwards, so a failed evaluation has to store 0 and not leave the old value.
        int ok = Precomp_Evaluate(source, i, f, integer);
        Precomp_FreeSource(source);
        return ok;
    }
};

// The values are those of 32-bit C arithmetic. 6 & 3 | 8 ^ 1 groups as (6 & 3) | (8 ^ 1), which is
// 2 | 9 = 11. The shift count is taken modulo 32, so 1 << 33 is 1 << 1 = 2. The lowest integer
// divided by -1 wraps back to itself, and -7 / 2 rounds toward zero.
TEST_F(ExprTest, IntegerResults) {
    struct {
        const char *expr;
        int32_t value;
    } cases[] = {
        {"2+3*4 == 14", 1}, {"(2+3)*4 == 20", 1}, {"-3 * 2", -6}, {"1 ? 2 : 3", 2}, {"0 ? 2 : 3", 3},
        {"1 ? 2 : 0 ? 4 : 5", 4}, {"0x10 >> 2", 4}, {"-8 >> 1", -4}, {"1 << 33", 2}, {"!0 + !5", 1},
        {"~0", -1}, {"7 / 2", 3}, {"-7 / 2", -3}, {"-7 % 3", -1}, {"6 & 3 | 8 ^ 1", 11},
        {"1 < 2 && 2 <= 2 && 3 > 2 && 3 >= 4 || 5 != 5", 0}, {"defined D + defined(TWO) + defined X", 2},
        {"TWO * TWO", 4}, {"(-2147483647 - 1) / -1", -2147483647 - 1}, {"2147483647 + 1", -2147483647 - 1},
        {"10 - 2 - 3", 5}, {"((1))", 1},
    };
    for (auto &c : cases) {
        int32_t i;
        double f;
        EXPECT_TRUE(Eval(c.expr, 1, &i, &f)) << c.expr << Prints();
        EXPECT_EQ(i, c.value) << c.expr;
    }
    // The prints are not cleared between the cases, so this one check covers the whole table.
    EXPECT_EQ(Prints(), "");
}

// With integer 0 the result is taken from the double. One float operand is enough for a float
// division: 3 / 2.0 is 1.5, not 1.
TEST_F(ExprTest, FloatResults) {
    struct {
        const char *expr;
        double value;
    } cases[] = {{"1.5 * 2", 3.0}, {"3 / 2.0", 1.5}, {"-0.5 + 1", 0.5}, {"0 ? 1.5 : 2.5", 2.5}, {"1.0 ? 1.5 : 2.5", 1.5}};
    for (auto &c : cases) {
        int32_t i;
        double f;
        EXPECT_TRUE(Eval(c.expr, 0, &i, &f)) << c.expr << Prints();
        EXPECT_DOUBLE_EQ(f, c.value) << c.expr;
    }
}

TEST_F(ExprTest, Errors) {
    struct {
        const char *expr;
        int integer;
        const char *message;
    } cases[] = {
        {"7 / 0", 1, "divide by zero in #if/#elif\n\n"},
        {"7 % 0", 1, "divide by zero in #if/#elif\n\n"},
        {"1.0 / 0.0", 0, "divide by zero in #if/#elif\n\n"},
        {"1.0 / 0.5", 0, "divide by zero in #if/#elif\n\n"},
        {"5 % 2", 0, "illigal operator % on floating point operands\n\n"},
        {"FOO", 1, "can't evaluate FOO, not defined\n"},
        {"", 1, "no value after #if/#elif\n"},
        {"1 +", 1, "trailing operator in #if/#elif\n"},
        {"(1", 1, "too many ( in #if/#elif\n"},
        {"1)", 1, "too many ) in #if/#elsif\n"},
        {"1 2", 1, "syntax error in #if/#elif\n"},
        {"- - 1", 1, "misplaced minus sign in #if/#elif\n"},
        {"1 !", 1, "! or ~ after value in #if/#elif\n"},
        {"1 ++ 2", 1, "++ or -- used in #if/#elif\n"},
        {"* 2", 1, "operator * after operator in #if/#elif\n"},
        {"1 = 2", 1, "invalid operator = in #if/#elif\n"},
        {"\"s\"", 1, "can't evaluate \"s\"\n"},
        {"defined", 1, "defined without name in #if/#elif\n"},
        {"defined(D", 1, "defined without ) in #if/#elif\n"},
        {"1 ? 2 ? 3 : 4 : 5", 1, "? after ? in #if/#elif\n"},
        {"1 : 2", 1, ": without ? in #if/#elif\n"},
    };
    for (auto &c : cases) {
        // Messages pile up in the fake host; without this the count of exactly one message would
        // fail from the second case on.
        fake.prints.clear();
        int32_t i;
        double f;
        EXPECT_FALSE(Eval(c.expr, c.integer, &i, &f)) << c.expr;
        EXPECT_EQ(i, 0) << c.expr;
        ASSERT_EQ(fake.prints.size(), 1u) << c.expr;
        EXPECT_EQ(fake.prints[0].second, std::string("file e.c, line 1: ") + c.message) << c.expr;
    }
    // Builds 65 ones joined by 64 plus signs. The sum itself is valid, so the number of values
    // alone makes it fail.
    std::string many = "1";
    for (int n = 0; n < 64; n++) many += "+1";
    fake.prints.clear();
    int32_t i;
    double f;
    EXPECT_FALSE(Eval(many, 1, &i, &f));
    EXPECT_EQ(Prints(), "file e.c, line 1: out of value space\n\n");
}

TEST_F(ExprTest, DollarFormsTakeAParenthesisedExpression) {
    fake.files["e.c"] = "$evalint((1+2)*3) $evalint 4 $evalint(";
    precomp_source_t *source = Precomp_LoadSourceFile("e.c");
    ASSERT_NE(source, nullptr);
    token_t t;
    ASSERT_TRUE(Precomp_ReadToken(source, &t));
    EXPECT_STREQ(t.string, "9");
    // A failed read does not close the source: the next read goes on behind the 4, meets the last
    // $evalint( and fails for its own reason, which gives the second message.
    EXPECT_FALSE(Precomp_ReadToken(source, &t));
    EXPECT_FALSE(Precomp_ReadToken(source, &t));  // the 4 was taken as the missing "("
    EXPECT_EQ(Prints(), "file e.c, line 1: no leading ( after $evalint/$evalfloat\n"
                        "file e.c, line 1: nothing to evaluate\n");
    Precomp_FreeSource(source);
}

}  // namespace
