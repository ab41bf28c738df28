// The precompiler over files of the fake host: conditionals, includes, defines with parameters,
// stringizing and merging, joined strings, eval directives, global defines and the bound on
// defines that expand into each other.
#include "botlib/l_precomp.h"
#include "tests/botlib/botlib_fixture.h"

#include <algorithm>
#include <string>

namespace {

// Runs small texts through the precompiler as the file t.c in the base folder botfiles and
// compares the token stream and the messages. Read opens a new source, joins the token texts with
// blanks and stops at the first failed read, so an error shows as an output that ends early plus a
// message. Files are stored under the folder's name, while messages name them without it. Defines
// made in a text go with its source; global defines stay until TearDown removes them.
class PrecompTest : public BotlibTest {
protected:
    void SetUp() override {
        BotlibTest::SetUp();
        Precomp_SetBaseFolder("botfiles");
    }
    void TearDown() override {
        Precomp_RemoveAllGlobalDefines();
        BotlibTest::TearDown();
    }
    // Every token's text up to the end or the first failed read, blank-separated.
    std::string Read(const std::string &text) {
        fake.files["botfiles/t.c"] = text;
        precomp_source_t *source = Precomp_LoadSourceFile("t.c");
        EXPECT_NE(source, nullptr);
        // The expectation above records a failure but does not stop the function, so a null source
        // has to leave here before it is read.
        if (!source) return "";
        std::string out;
        token_t t;
        while (Precomp_ReadToken(source, &t)) out += (out.empty() ? "" : " ") + std::string(t.string);
        Precomp_FreeSource(source);
        return out;
    }
};

TEST_F(PrecompTest, ConditionalsAndDefines) {
    ASSERT_EQ(Precomp_AddGlobalDefine("GLOBAL 1"), 1);
    struct {
        const char *in, *out, *prints;
    } cases[] = {
        {"#ifdef GLOBAL\na\n#else\nb\n#endif\nc", "a c", ""},
        {"#ifndef GLOBAL\na\n#else\nb\n#endif\nc", "b c", ""},
        {"#if 1\na\n#elif 1\nb\n#else\nc\n#endif\nd", "a b d", ""},
        {"#if 0\na\n#elif GLOBAL\nb\n#endif", "b", ""},
        {"#if 0\n#if 1\na\n#else\nb\n#endif\n#endif\nc", "c", ""},
        {"#define A(x) #x\nA(hello world)", "\"helloworld\"", ""},
        {"#define CAT(a,b) a##b\nCAT(foo,12)", "foo12", ""},
        {"#define CAT(a,b) a##b\nCAT(1,foo)", "", "file t.c, line 2: can't merge 1 with foo\n"},
        {"#define S(a,b) a ## b\nS(\"x\",\"y\")", "\"xy\"", ""},
        {"#define F (1)\nF", "( 1 )", ""},
        {"#define F() x\nF()", "x ( )", ""},
        {"#define F(a) [a]\nF((a))", "[ a ] )", ""},
        {"#define F(a, b) a b\nF(1, 2 3) F(,4)", "1 2 3 4", "file t.c, line 2: too many comma's\n"},
        {"#define F(a) a\nF(1,2)", "", "file t.c, line 2: define F has too many parms\n"},
        {"#define F(a) a\nF x", "", "file t.c, line 2: define F missing parms\n"},
        {"#define E\nE x", "", ""},  // an empty define ends the read
        {"#define A 1\n#define A 2\nA", "2", "file t.c, line 2: redefinition of A\n"},
        {"#define A a A b\nA", "", "file t.c, line 1: recursive define (removed recursion)\n"},
        {"#define A ## b\nx", "", "file t.c, line 2: define with misplaced ##\n"},
        {"#define A 1\n#undef A\nA", "A", ""},
        {"#define L 1 \\\n 2\nL", "1 2", ""},
        {"\"abc\" \"def\" x", "\"abcdef\" x", ""},
        {"#if 0\n\"a\"\n#endif\n\"b\"", "\"b\"", ""},
        {"$evalint(2*3) x", "6 x", ""},
        {"#eval -4\n", "- 4", ""},
        {"#evalfloat 3/2.0\n", "1.50", ""},
        {"a #pragma once\nb", "a b", "file t.c, line 1: #pragma directive not supported\n"},
        {"a #line 4\nb", "a", "file t.c, line 1: #line directive not supported\n"},
        {"a #error oops\nb", "a", "file t.c, line 1: #error directive: oops\n"},
        {"a #endif", "a", "file t.c, line 1: misplaced #endif\n"},
        {"#else\n", "", "file t.c, line 1: misplaced #else\n"},
        {"#if 1\n#else\n#else\n", "", "file t.c, line 3: #else after #else\n"},
        {"#if 1\na", "a", "file t.c, line 2: missing #endif\n"},
        {"# \nfoo", "", "file t.c, line 2: found # at end of line\n"},
        {"#foo", "", "file t.c, line 1: unknown precompiler directive foo\n"},
        {"$foo", "", "file t.c, line 1: unknown precompiler directive foo\n"},
        {"#if FOO\n#endif", "", "file t.c, line 1: can't evaluate FOO, not defined\n"},
    };
    // Each case gets its own source, so names such as A and F can be defined again without a
    // redefinition message; GLOBAL is the one define they share.
    for (auto &c : cases) {
        fake.prints.clear();
        EXPECT_EQ(Read(c.in), c.out) << c.in;
        EXPECT_EQ(Prints(), c.prints) << c.in;
    }
}

// A negative result comes as two tokens, a minus and the number without its sign, but the number
// token's values keep the sign. #eval -4 therefore gives the text 4 with the value -4, and whoever
// reads the minus as well must not negate the value again.
TEST_F(PrecompTest, EvalTokensCarryTheirValues) {
    fake.files["botfiles/t.c"] = "#eval -4\n $evalfloat(-1.5) #eval 2147483647+1\n";
    precomp_source_t *source = Precomp_LoadSourceFile("t.c");
    ASSERT_NE(source, nullptr);
    token_t t;
    ASSERT_TRUE(Precomp_ExpectTokenString(source, "-"));
    ASSERT_TRUE(Precomp_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &t));
    EXPECT_EQ((int32_t)t.intvalue, -4);
    EXPECT_EQ(t.floatvalue, -4.0);
    EXPECT_EQ(t.subtype, 0x3008);
    ASSERT_TRUE(Precomp_ExpectTokenString(source, "-"));
    ASSERT_TRUE(Precomp_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_FLOAT, &t));
    EXPECT_STREQ(t.string, "1.50");
    // The integer value is the float cut toward zero, so -1.5 gives -1.
    EXPECT_EQ((int32_t)t.intvalue, -1);
    EXPECT_EQ(t.subtype, 0x2808);
    ASSERT_TRUE(Precomp_ExpectTokenString(source, "-"));  // the sum wraps
    ASSERT_TRUE(Precomp_ReadToken(source, &t));
    // 2147483647+1 becomes -2147483648, whose text without the sign is one more than a signed
    // 32-bit integer can hold.
    EXPECT_STREQ(t.string, "2147483648");
    Precomp_FreeSource(source);
}

TEST_F(PrecompTest, IncludesStayInsideTheBaseFolder) {
    // Leaves its #if open to show that conditionals are checked per file: the end of a.h prints
    // the missing #endif under its own name, and reading continues in t.c, where FROM_A is still
    // defined. Include names are brought to single backslashes first, so inc//a.h finds this key.
    fake.files["botfiles/inc\\a.h"] = "#define FROM_A 7\n#if 1\nin";
    // The include of itself prints a message and is skipped, after which t.c still delivers its x.
    fake.files["botfiles/self.h"] = "s #include \"self.h\"\n";
    struct {
        const char *in, *out, *prints;
    } cases[] = {
        {"#include \"inc//a.h\"\nFROM_A", "in 7", "file inc\\a.h, line 3: missing #endif\n"},
        {"#include <inc/a.h>\nFROM_A", "in 7", "file inc\\a.h, line 3: missing #endif\n"},
        {"#include \"self.h\"\nx", "s x", "file self.h, line 1: self.h recursively included\n"},
        {"#include \"none.h\"\n", "", "file t.c, line 1: file none.h not found\n"},
        {"#include \"../t.c\"\n", "", "file t.c, line 1: #include of ..\\t.c refused: the name leaves the base folder\n"},
        {"#include \"/t.c\"\n", "", "file t.c, line 1: #include of \\t.c refused: the name leaves the base folder\n"},
        {"#include \"c:t.c\"\n", "", "file t.c, line 1: #include of c:t.c refused: the name leaves the base folder\n"},
        {"#include <>\n", "", "file t.c, line 1: #include without file name between < >\n"},
        {"#include\nx", "", "file t.c, line 2: #include without file name\n"},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        EXPECT_EQ(Read(c.in), c.out) << c.in;
        EXPECT_EQ(Prints(), c.prints) << c.in;
    }
    // a file that ends or fails inside its own #include is not included again by its includer
    fake.files["botfiles/open.h"] = "x #include <open.h";
    fake.files["botfiles/bad.h"] = "y #include <bad.h `";
    fake.prints.clear();
    EXPECT_EQ(Read("#include <open.h>\nz"), "x");
    // The message names t.c because open.h has already ended when the unfinished name is reported;
    // the z of t.c is not delivered.
    EXPECT_EQ(Prints(), "file t.c, line 2: #include without file name between < >\n");
    fake.prints.clear();
    EXPECT_EQ(Read("#include <bad.h>\nz"), "y");
    // Here the unreadable character gives the first message in bad.h, and the broken name gives
    // the second one in t.c.
    EXPECT_EQ(Prints(), "file bad.h, line 1: can't read token\nfile t.c, line 2: #include without file name between < >\n");

    // an #endif of an included file cannot close the includer's #if
    fake.files["botfiles/end.h"] = "#endif\n";
    fake.prints.clear();
    // The misplaced #endif ends the read before x, although t.c has an #if open at that point.
    EXPECT_EQ(Read("#if 1\n#include \"end.h\"\nx\n#endif\ny"), "");
    EXPECT_EQ(Prints(), "file end.h, line 1: misplaced #endif\n");
}

// Two bounds stop runaway defines: 1024 expansions for one token, and 16384 expansions without a
// token from the file itself. The first catches A and B that only turn into each other; the second
// is needed where each expansion also gives a token.
TEST_F(PrecompTest, DefinesExpandingIntoEachOtherAreStopped) {
    EXPECT_EQ(Read("#define A B\n#define B A\nx A y"), "x");
    EXPECT_EQ(Prints(), "file t.c, line 3: define A expanded more than MAX_DEFINE_EXPANSIONS = 1024 times for one token\n");
    fake.prints.clear();
    EXPECT_EQ(Read("#define A B B\n#define B A A\nA"), "");  // growing, not only cycling
    // Both defines grow here, and the check leaves open which of them the message names.
    EXPECT_NE(Prints().find("MAX_DEFINE_EXPANSIONS"), std::string::npos);
    fake.prints.clear();
    // The same bound has to hold while a directive collects its expression, not just in plain
    // reads.
    EXPECT_EQ(Read("#define A B\n#define B A\n#if A\n#endif"), "");
    EXPECT_NE(Prints().find("MAX_DEFINE_EXPANSIONS"), std::string::npos);
    fake.prints.clear();
    // each expansion gives a token and leaves the other define waiting: the stream ends
    std::string out = Read("#define A x B\n#define B y A\nA z");
    // Tokens are separated by single blanks, so the blanks plus one are the tokens. One token
    // comes from each expansion, which gives 16384 tokens; the next expansion would be A's again,
    // and that is the name in the message.
    EXPECT_EQ((size_t)MAX_PENDING_TOKENS, std::count(out.begin(), out.end(), ' ') + 1u);
    EXPECT_EQ(std::string::npos, out.find('z'));
    EXPECT_EQ(Prints(), "file t.c, line 3: define A expanded more than MAX_PENDING_TOKENS = 16384 times without a token of the file\n");
    // a define used many times over, each use read before the next, is no chain
    std::string many = "#define ONE 1\n";
    for (int i = 0; i < MAX_PENDING_TOKENS + 10; i++) many += "ONE ";
    fake.prints.clear();
    out = Read(many);
    // Ten uses more than the bound all come through, because each ONE is a token of the file and
    // starts the count anew.
    EXPECT_EQ((size_t)MAX_PENDING_TOKENS + 10, std::count(out.begin(), out.end(), '1'));
    EXPECT_EQ("", Prints());
}

TEST_F(PrecompTest, TokensWaitingToBeReadAreBounded) {
    auto repeat = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += s;
        return out;
    };
    // a define that leaves one more token behind with every token it gives: two expansions a
    // token, and the chain of expansions is the first bound it meets
    std::string out = Read("#define B : C\n#define C B -\nB");
    size_t colons = std::count(out.begin(), out.end(), ':');
    // B gives a colon and C, and C gives B and a minus, so a colon costs two expansions: 16384 / 2
    // = 8192 colons. By then 8192 minus signs are waiting, only half of what the bound on waiting
    // tokens allows.
    EXPECT_EQ((size_t)MAX_PENDING_TOKENS / 2, colons);
    EXPECT_EQ(Prints(), "file t.c, line 3: define B expanded more than MAX_PENDING_TOKENS = 16384 times without a token of the file\n");

    // a body that repeats a long argument: 128 times 128 tokens fit, 128 times 129 do not
    std::string body = "#define F(a) " + repeat("a ", 128) + "\n";
    fake.prints.clear();
    // 128 * 128 = 16384 tokens are exactly the bound. The output is as many letters plus 16383
    // blanks between them, 32767 characters.
    EXPECT_EQ(Read(body + "F(" + repeat("x ", 128) + ")").size(), 2u * 128 * 128 - 1);
    EXPECT_EQ(Prints(), "");
    // 128 * 129 = 16512 tokens are over the bound; the expansion is refused as a whole and no part
    // of it is delivered.
    EXPECT_EQ(Read(body + "F(" + repeat("x ", 129) + ")"), "");
    EXPECT_EQ(Prints(), "file t.c, line 2: define F expands to more than MAX_PENDING_TOKENS = 16384 tokens waiting to be read\n");

    // an expression collecting a define that grows with every expansion
    fake.prints.clear();
    // Each round adds 100 ones for two expansions, so the expression passes 16384 tokens in its
    // 164th round, after about 330 expansions. That is below both expansion bounds, so the length
    // of the expression is what stops it.
    EXPECT_EQ(Read("#define A " + repeat("1 ", 100) + "B\n#define B A\n#if A\n#endif\nx"), "");
    EXPECT_EQ(Prints(), "file t.c, line 3: expression longer than MAX_PENDING_TOKENS = 16384 tokens in #if/#elif\n");
}

// Freed in the middle of an included file, with tokens waiting, frames open in both files and
// defines of both: every block comes back (checked at the end of the test).
TEST_F(PrecompTest, FreedMidwayLeavesNothing) {
    ASSERT_EQ(Precomp_AddGlobalDefine("G(a) a"), 1);
    fake.files["botfiles/i.h"] = "#if 1\n#define IN F(y)\nIN more";
    // IN of i.h gives F(y), and F of this file gives y G(y), so the first read already goes
    // through defines of both files and returns y with G ( y ) waiting behind it.
    fake.files["botfiles/t.c"] = "#define F(a) a G(a)\n#if 1\n#include \"i.h\"\nafter";
    precomp_source_t *source = Precomp_LoadSourceFile("t.c");
    ASSERT_NE(source, nullptr);
    token_t t;
    ASSERT_TRUE(Precomp_ReadToken(source, &t));
    EXPECT_STREQ(t.string, "y");
    Precomp_UnreadLastToken(source);
    EXPECT_EQ(source->numtokens, 5);  // y again, and G ( y ) not yet expanded
    // The word more is still unread, so the included file is on top of the stack when the source
    // is freed.
    EXPECT_STREQ(source->scriptstack->filename, "i.h");
    Precomp_FreeSource(source);
}

TEST_F(PrecompTest, GlobalDefinesAndLongJoins) {
    EXPECT_EQ(Precomp_AddGlobalDefine("TWICE 1"), 1);
    EXPECT_EQ(Precomp_AddGlobalDefine("TWICE 2"), 1);
    EXPECT_EQ(Precomp_AddGlobalDefine("SUM(a,b) a+b"), 1);
    // A define must start with a name; the failure returns 0, and the message uses *extern in
    // place of a file name.
    EXPECT_EQ(Precomp_AddGlobalDefine("3"), 0);
    EXPECT_EQ(Prints(), "file *extern, line 1: expected name after #define, found 3\n");
    fake.prints.clear();
    EXPECT_EQ(Read("TWICE $evalint(SUM(2,3))"), "1 5");  // the one added first is found
    EXPECT_EQ(Prints(), "");

    // strings from defines join up to the token's size, and a long run joins without recursion
    std::string defs = "#define S \"" + std::string(510, 'a') + "\"\n#define Y \"a\"\n#define E \"\"\n";
    // S holds 510 letters. Two of them join to 1020 letters plus one pair of quotes, 1022
    // characters.
    EXPECT_EQ(Read(defs + "S S").size(), 1022u);
    // One letter more makes 1021 letters and two quotes. With the terminator that would be 1024
    // characters, which is already refused, so the longest joined string is one shorter than the
    // buffer could hold.
    EXPECT_EQ(Read(defs + "S S Y"), "");
    EXPECT_EQ(Prints(), "file t.c, line 4: string longer than MAX_TOKEN 1024\n\n");
    std::string run = defs;
    for (int i = 0; i < 20000; i++) run += "E ";
    // The 20000 empty strings collapse into a single one, and the x behind them still arrives.
    EXPECT_EQ(Read(run + "x"), "\"\" x");
}

// The check and expect calls treat a mismatch differently. A check puts the token back, so name is
// still there after the check for other. An expect consumes it, so 0x10 is gone after the first
// failure and the next expect sees 5.
TEST_F(PrecompTest, ExpectAndCheck) {
    fake.files["botfiles/t.c"] = "name 0x10 5 x";
    precomp_source_t *source = Precomp_LoadSourceFile("t.c");
    ASSERT_NE(source, nullptr);
    token_t t;
    EXPECT_FALSE(Precomp_CheckTokenString(source, "other"));
    EXPECT_TRUE(Precomp_CheckTokenString(source, "name"));
    EXPECT_FALSE(Precomp_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_LONG | NUMBER_INTEGER, &t));
    EXPECT_FALSE(Precomp_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER | NUMBER_UNSIGNED, &t));
    // Puts the 5 back so that the following expect fails on it a second time, now because of its
    // type.
    Precomp_UnreadLastToken(source);
    EXPECT_FALSE(Precomp_ExpectTokenType(source, TOKEN_STRING, 0, &t));
    EXPECT_FALSE(Precomp_ExpectTokenString(source, "y"));
    EXPECT_FALSE(Precomp_ExpectAnyToken(source, &t));
    EXPECT_EQ(Prints(),
              "file t.c, line 1: expected decimal long integer, found 0x10\n"
              "file t.c, line 1: expected  unsigned integer, found 5\n"
              "file t.c, line 1: expected a string, found 5\n"
              "file t.c, line 1: expected y, found x\n"
              "file t.c, line 1: couldn't read expected token\n");
    Precomp_FreeSource(source);
}

}  // namespace
