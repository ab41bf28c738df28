// The script lexer over memory and over the fake host's files: every punctuation code, numbers in
// every base with their flags and values, strings with escapes and joining, and the messages with
// their line numbers.
#include "botlib/l_script.h"
#include "tests/botlib/botlib_fixture.h"

#include <string>
#include <vector>

namespace {

// Runs the lexer over texts in memory and over files of the fake host, and compares tokens, flags,
// values and messages. Lex does the work for most tests: it opens the text under the name mem,
// sets the flags before the first read, collects tokens until a read fails and frees the lexer. A
// failed read means either the end of the text or an error, so the tests tell them apart by the
// number of tokens and by the prints, which pile up until a test clears them.
class LexTest : public BotlibTest {
protected:
    // Reads every token of the text; frees the lexer.
    std::vector<token_t> Lex(const std::string &text, int flags = 0, bool *failed = nullptr) {
        lexer_t *lexer = Lex_LoadMemory(text.data(), (int)text.size(), "mem");
        Lex_SetFlags(lexer, flags);
        std::vector<token_t> tokens;
        token_t t;
        while (Lex_ReadToken(lexer, &t)) tokens.push_back(t);
        // Has to ask the lexer before it is freed. Messages left over from an earlier call count
        // as a failure too, since the prints are not cleared here.
        if (failed) *failed = !Lex_EndOfText(lexer) || !fake.prints.empty();
        Lex_Free(lexer);
        return tokens;
    }
};

// The table's order is the contract: the entry at index i must have the code i + 1, so >>= is 1
// and $ is 52. Moving an entry breaks the comparison below.
TEST_F(LexTest, EveryPunctuationReadsAloneWithItsCode) {
    const char *table[] = {">>=", "<<=", "...", "##", "&&", "||", ">=", "<=", "==", "!=", "*=", "/=", "%=",
                           "+=",  "-=",  "++",  "--", "&=", "|=", "^=", ">>", "<<", "->", "::", ".*", "*",
                           "/",   "%",   "+",   "-",  "=",  "&",  "|",  "^",  "~",  "!",  ">",  "<",  ".",
                           ",",   ";",   ":",   "?",  "(",  ")",  "{",  "}",  "[",  "]",  "\\", "#",  "$"};
    ASSERT_EQ(sizeof(table) / sizeof(table[0]), 52u);
    for (int i = 0; i < 52; i++) {
        auto tokens = Lex(std::string(" ") + table[i] + " ");
        ASSERT_EQ(tokens.size(), 1u) << table[i];
        EXPECT_EQ(tokens[0].type, TOKEN_PUNCTUATION);
        EXPECT_EQ(tokens[0].subtype, i + 1) << table[i];
        EXPECT_STREQ(tokens[0].string, table[i]);
    }
    // The blanks decide the split: >>= is one token with code 1, while >> and = apart are the
    // codes 21 and 31.
    auto split = Lex(">>= >> =");
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[0].subtype, 1);
    EXPECT_EQ(split[1].subtype, 21);
    EXPECT_EQ(split[2].subtype, 31);
    // the longest match wins even where a shorter one is also a prefix
    auto seq = Lex("a->b...c");
    ASSERT_EQ(seq.size(), 5u);
    EXPECT_EQ(seq[1].subtype, 23);
    EXPECT_EQ(seq[3].subtype, 3);
}

// The subtype is compared as a whole, so an extra flag fails as well as an absent one. Suffix
// letters turn into flags and leave the text: 10ul reads as 10. 017 is octal, 1*8 + 7 = 15, but
// 019 is decimal because 9 is no octal digit.
TEST_F(LexTest, NumbersCarryFlagsAndValues) {
    struct {
        const char *in, *text;
        int subtype;
        uint32_t i;
        double f;
    } cases[] = {
        {"0x1F", "0x1F", NUMBER_HEX | NUMBER_INTEGER, 31, 31.0},
        {"0XfF", "0XfF", NUMBER_HEX | NUMBER_INTEGER, 255, 255.0},
        {"0b101", "0b101", NUMBER_BINARY | NUMBER_INTEGER, 5, 5.0},
        {"017", "017", NUMBER_OCTAL | NUMBER_INTEGER, 15, 15.0},
        {"019", "019", NUMBER_DECIMAL | NUMBER_INTEGER, 19, 19.0},
        {"0", "0", NUMBER_OCTAL | NUMBER_INTEGER, 0, 0.0},
        {"1.5", "1.5", NUMBER_DECIMAL | NUMBER_FLOAT, 1, 1.5},
        {"0.5", "0.5", NUMBER_OCTAL | NUMBER_FLOAT, 0, 0.5},
        {".5", ".5", NUMBER_DECIMAL | NUMBER_FLOAT, 0, 0.5},
        {"3.", "3.", NUMBER_DECIMAL | NUMBER_FLOAT, 3, 3.0},
        {"1.2.3", "1.2.3", NUMBER_DECIMAL | NUMBER_FLOAT, 0, 1.2},  // the second point ends it
        {"10ul", "10", NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG | NUMBER_UNSIGNED, 10, 10.0},
        {"7LU", "7", NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG | NUMBER_UNSIGNED, 7, 7.0},
        {"2.5L", "2.5", NUMBER_DECIMAL | NUMBER_FLOAT | NUMBER_LONG, 2, 2.5},
        {"4294967295", "4294967295", NUMBER_DECIMAL | NUMBER_INTEGER, 0xFFFFFFFFu, 4294967295.0},
        {"4294967297", "4294967297", NUMBER_DECIMAL | NUMBER_INTEGER, 1, 1.0},  // wraps in 32 bits
        {"5000000000.0", "5000000000.0", NUMBER_DECIMAL | NUMBER_FLOAT, 705032704u, 5000000000.0},
    };
    for (auto &c : cases) {
        auto tokens = Lex(c.in);
        ASSERT_EQ(tokens.size(), 1u) << c.in;
        EXPECT_EQ(tokens[0].type, TOKEN_NUMBER) << c.in;
        EXPECT_STREQ(tokens[0].string, c.text) << c.in;
        EXPECT_EQ(tokens[0].subtype, c.subtype) << c.in;
        // The integer value keeps the low 32 bits: 5000000000 - 4294967296 = 705032704, while the
        // double of that float number stays exact. For the integer 4294967297 both values are 1.
        EXPECT_EQ(tokens[0].intvalue, c.i) << c.in;
        EXPECT_DOUBLE_EQ(tokens[0].floatvalue, c.f) << c.in;
    }
    auto u = Lex("1.5u");  // no unsigned floats: the u is a name
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[1].type, TOKEN_NAME);
    // A point without a digit behind it is the punctuation with code 39, unlike the .5 above.
    auto dot = Lex(".x");
    ASSERT_EQ(dot.size(), 2u);
    EXPECT_EQ(dot[0].subtype, 39);
}

TEST_F(LexTest, StringsJoinUnlessTheFlagSaysNot) {
    auto joined = Lex("\"a\"\n /* between */ \"b\" x");
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_STREQ(joined[0].string, "\"ab\"");
    // A string's subtype is its length including the quotes, so the joined "ab" has 4.
    EXPECT_EQ(joined[0].subtype, 4);
    EXPECT_EQ(joined[1].line, 2);  // the join consumed the line end

    auto apart = Lex("\"a\"\n\"b\"", LEX_NO_STRING_JOIN);
    // With the flag set the second string is a token of its own and reports the line end it
    // crossed.
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_STREQ(apart[1].string, "\"b\"");
    EXPECT_EQ(apart[1].linescrossed, 1);

    auto notjoined = Lex("\"a\"\n'b'");  // a literal does not join a string
    ASSERT_EQ(notjoined.size(), 2u);
    EXPECT_EQ(notjoined[1].type, TOKEN_LITERAL);
    EXPECT_EQ(notjoined[1].line, 2);
}

TEST_F(LexTest, Escapes) {
    // every digit or letter after \x counts in base 16, a letter counting 10..35
    auto hex = Lex(R"("\x41")");
    ASSERT_EQ(hex.size(), 1u);
    EXPECT_STREQ(hex[0].string, "\"A\"");
    auto letters = Lex(R"("\x4g")");  // 4*16 + 16
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_STREQ(letters[0].string, "\"P\"");
    auto dec = Lex(R"("\65z")");
    ASSERT_EQ(dec.size(), 1u);
    EXPECT_STREQ(dec[0].string, "\"Az\"");
    auto simple = Lex(R"("\\\n\r\t\v\b\f\a\'\"\?")");
    ASSERT_EQ(simple.size(), 1u);
    EXPECT_STREQ(simple[0].string, "\"\\\n\r\t\v\b\f\a'\"?\"");
    EXPECT_TRUE(fake.prints.empty());

    // Decimal 300 and hexadecimal 100, which is 256, are both over 255. Each is cut to 0xFF with a
    // warning, and the string is still returned.
    auto big = Lex(R"("\300\x100")");
    ASSERT_EQ(big.size(), 1u);
    EXPECT_STREQ(big[0].string, "\"\xFF\xFF\"");
    EXPECT_EQ(fake.prints.size(), 2u);
    EXPECT_EQ(fake.prints[0].first, PL_WARNING);
    EXPECT_EQ(fake.prints[0].second, "file mem, line 1: too large value in escape character\n");

    fake.prints.clear();
    auto raw = Lex(R"("a\nb")", LEX_NO_ESCAPES);
    ASSERT_EQ(raw.size(), 1u);
    // Without escapes the backslash and the n stay two separate characters.
    EXPECT_STREQ(raw[0].string, "\"a\\nb\"");

    auto unknown = Lex(R"("\qz")");  // code 0, then the q is read as text
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].subtype, 5);
    // The text contains a zero byte, so a plain string comparison would stop after the opening
    // quote; both sides are built with their length of 5.
    EXPECT_EQ(std::string(unknown[0].string, 5), std::string("\"\0qz\"", 5));
    EXPECT_EQ(Prints(), "file mem, line 1: unknown escape char\n");
}

// The token count shows how much was read before the error. The line in the message is that of the
// broken token, and the newline message also quotes the string as far as it was read.
TEST_F(LexTest, ErrorsStopTheRead) {
    struct {
        const char *in;
        size_t tokens;
        const char *message;
    } cases[] = {
        {"a \"abc", 1, "file mem, line 1: missing trailing quote\n"},
        {"a\n\"ab\ncd\"", 1, "file mem, line 2: newline inside string \"ab\n"},
        {"a `", 1, "file mem, line 1: can't read token\n"},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        EXPECT_EQ(Lex(c.in).size(), c.tokens) << c.in;
        ASSERT_EQ(fake.prints.size(), 1u) << c.in;
        EXPECT_EQ(fake.prints[0].first, PL_ERROR);
        EXPECT_EQ(fake.prints[0].second, c.message);
    }
}

// The limit of 1024 includes the terminator, but the kinds use it differently. Names and
// hexadecimal numbers may have 1023 characters. Decimal numbers stop at 1022, and so do strings
// with their quotes, which leaves 1020 letters.
TEST_F(LexTest, TokenLengthLimits) {
    struct {
        std::string in;
        bool ok;
        const char *message;
    } cases[] = {
        {"\"" + std::string(1020, 'a') + "\"", true, ""},
        {"\"" + std::string(1021, 'a') + "\"", false, "string longer than MAX_TOKEN = 1024"},
        {std::string(1023, 'n'), true, ""},
        {std::string(1024, 'n'), false, "name longer than MAX_TOKEN = 1024"},
        {"0x" + std::string(1021, 'f'), true, ""},
        {"0x" + std::string(1022, 'f'), false, "hexadecimal number longer than MAX_TOKEN = 1024"},
        {"0b" + std::string(1022, '1'), false, "binary number longer than MAX_TOKEN = 1024"},
        {std::string(1022, '1'), true, ""},
        {std::string(1023, '1'), false, "number longer than MAX_TOKEN = 1024"},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        auto tokens = Lex(c.in);
        // Prints the length of the input on failure, as the text itself would be over a thousand
        // characters.
        EXPECT_EQ(tokens.size(), c.ok ? 1u : 0u) << c.in.size();
        if (c.ok) {
            EXPECT_EQ(strlen(tokens[0].string), c.in.size());
            EXPECT_TRUE(fake.prints.empty());
        } else {
            ASSERT_EQ(fake.prints.size(), 1u);
            EXPECT_EQ(fake.prints[0].second, std::string("file mem, line 1: ") + c.message + "\n");
        }
    }
}

TEST_F(LexTest, WhiteSpaceCommentsAndLines) {
    // The bytes 0xC8 and 0x01 count as white space: the first ends the name a, the second ends c.
    std::string text = "a\xC8// one\nb /* two\n\n */ c\x01\x7F d";
    auto tokens = Lex(text);
    ASSERT_EQ(tokens.size(), 3u) << Prints();
    EXPECT_STREQ(tokens[0].string, "a");
    EXPECT_STREQ(tokens[1].string, "b");
    EXPECT_EQ(tokens[1].line, 2);
    EXPECT_EQ(tokens[1].linescrossed, 1);
    EXPECT_EQ(tokens[2].line, 4);
    EXPECT_EQ(tokens[2].linescrossed, 2);
    // The white space in front of a token includes comments. Before c there are a blank, the
    // comment of 11 characters with its two line ends, and another blank, 13 in all.
    EXPECT_EQ(tokens[2].endwhitespace_p - tokens[2].whitespace_p, 13);
    // 0x7F is neither white space nor the start of a token
    EXPECT_EQ(Prints(), "file mem, line 4: can't read token\n");
}

TEST_F(LexTest, FilesAreCompressedAndReadFromTheBaseFolder) {
    fake.files["botfiles/t.c"] = "a // comment\n\n\n\nb\n  \"x  y\"\n`";
    Lex_SetBaseFolder("botfiles");
    lexer_t *lexer = Lex_LoadFile("t.c");
    ASSERT_NE(lexer, nullptr);
    // The lexer keeps the name it was given, without the base folder, and its messages use that
    // name.
    EXPECT_STREQ(lexer->filename, "t.c");
    token_t t;
    ASSERT_TRUE(Lex_ReadToken(lexer, &t));
    ASSERT_TRUE(Lex_ReadToken(lexer, &t));
    EXPECT_EQ(t.line, 2);  // four line ends count as one
    ASSERT_TRUE(Lex_ReadToken(lexer, &t));
    // Compression leaves the inside of strings alone; both blanks are still there.
    EXPECT_STREQ(t.string, "\"x  y\"");
    EXPECT_FALSE(Lex_ReadToken(lexer, &t));
    EXPECT_EQ(Prints(), "file t.c, line 4: can't read token\n");
    Lex_Free(lexer);

    fake.prints.clear();
    EXPECT_EQ(Lex_LoadFile("missing.c"), nullptr);
    // A file that does not exist gives null and no message, so reporting it is left to the caller.
    EXPECT_TRUE(fake.prints.empty());
    // The base folder is not tied to one lexer and stays set until changed; once it is empty,
    // top.c is looked up by its plain name.
    Lex_SetBaseFolder("");
    fake.files["top.c"] = "x";
    lexer = Lex_LoadFile("top.c");
    ASSERT_NE(lexer, nullptr);
    Lex_Free(lexer);
}

TEST_F(LexTest, ExpectAndStrip) {
    // The length 7 covers the text without its terminator.
    lexer_t *lexer = Lex_LoadMemory("name 12", 7, "mem");
    token_t t;
    EXPECT_TRUE(Lex_ExpectTokenType(lexer, TOKEN_NAME, 0, &t));
    EXPECT_FALSE(Lex_ExpectTokenType(lexer, TOKEN_STRING, 0, &t));
    // The failed expect before this one consumed the 12, so nothing is left to read and the
    // message differs.
    EXPECT_FALSE(Lex_ExpectTokenType(lexer, TOKEN_NUMBER, 0, &t));
    EXPECT_EQ(Prints(), "file mem, line 1: expected a string, found 12\nfile mem, line 1: couldn't read expected token\n");
    Lex_Free(lexer);

    // Each function removes its own kind of quote and treats both ends separately: a quote at the
    // end goes even without one in front, and a single quote mark alone gives an empty string.
    struct {
        const char *in, *dq, *sq;
    } cases[] = {{"\"ab\"", "ab", "\"ab\""}, {"'ab'", "'ab'", "ab"}, {"", "", ""}, {"\"", "", "\""}, {"ab\"", "ab", "ab\""}};
    for (auto &c : cases) {
        char a[16], b[16];
        // The strip functions change the text in place, so each gets its own writable copy.
        strcpy(a, c.in);
        strcpy(b, c.in);
        Lex_StripDoubleQuotes(a);
        Lex_StripSingleQuotes(b);
        EXPECT_STREQ(a, c.dq);
        EXPECT_STREQ(b, c.sq);
    }
}

}  // namespace
