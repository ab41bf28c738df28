// The text tokenizer: blanks and line breaks, comments, quoted tokens, token length limits, script
// compression, braced sections and skipping the rest of a line.
#include "common/common.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Every token of text, line breaks allowed.
static std::vector<std::string> Tokens(const char *text) {
    std::vector<std::string> out;
    const char *p = text;
    for (;;) {
        const char *token = Com_Parse(&p);
        if (!p) break;
        out.push_back(token);
    }
    return out;
}

typedef std::vector<std::string> tokens_t;

TEST(ParseTest, BlanksSeparateTokens) {
    EXPECT_EQ((tokens_t{"alpha", "beta", "{", "}"}), Tokens("  alpha\tbeta\r\n{ }  "));
    EXPECT_EQ((tokens_t{"a", "b"}), Tokens("a\x80\xff" "b"));  // bytes 128-255 are blanks
    EXPECT_EQ((tokens_t{"a\"b\""}), Tokens("a\"b\""));        // a quote inside a word is a character
    EXPECT_EQ(tokens_t{}, Tokens(""));

    const char *p = NULL;
    EXPECT_STREQ("", Com_Parse(&p));
    EXPECT_EQ(NULL, p);
}

TEST(ParseTest, LineBreaksStopAParseThatForbidsThem) {
    const char *text = "first\n  second third";
    const char *p = text;
    EXPECT_STREQ("first", Com_ParseExt(&p, false));
    EXPECT_EQ(text + 5, p);  // left on the blank after the word
    EXPECT_STREQ("", Com_ParseExt(&p, false));
    EXPECT_EQ(text + 8, p);  // on the next line's first word
    EXPECT_STREQ("second", Com_ParseExt(&p, false));
    EXPECT_STREQ("third", Com_ParseExt(&p, false));
    EXPECT_STREQ("", Com_ParseExt(&p, false));
    EXPECT_EQ(NULL, p);

    // A line comment ends the line as well.
    p = "a // note\nb";
    EXPECT_STREQ("a", Com_ParseExt(&p, false));
    EXPECT_STREQ("", Com_ParseExt(&p, false));
    EXPECT_STREQ("b", Com_ParseExt(&p, false));
}

TEST(ParseTest, Comments) {
    EXPECT_EQ((tokens_t{"a", "b"}), Tokens("a // line comment\nb"));
    EXPECT_EQ((tokens_t{"a", "b"}), Tokens("a /* block\n comment */ b"));
    EXPECT_EQ((tokens_t{"a", "b"}), Tokens("a /**/b"));
    EXPECT_EQ((tokens_t{"a"}), Tokens("a // to the end"));
    EXPECT_EQ((tokens_t{"a"}), Tokens("a /* unclosed"));
    EXPECT_EQ((tokens_t{"a", "b"}), Tokens("a /*/ still inside */ b"));  // the opener's '*' closes nothing
    EXPECT_EQ((tokens_t{"a/b", "/"}), Tokens("a/b /"));
    EXPECT_EQ((tokens_t{"x//y"}), Tokens("x//y"));  // markers only count where a token starts
}

TEST(ParseTest, QuotedTokens) {
    EXPECT_EQ((tokens_t{"hello world", "next"}), Tokens("\"hello world\" next"));
    EXPECT_EQ((tokens_t{"// not a comment", "/* nor this */"}), Tokens("\"// not a comment\" \"/* nor this */\""));
    EXPECT_EQ((tokens_t{"", "x"}), Tokens("\"\" x"));
    EXPECT_EQ((tokens_t{"two\nlines"}), Tokens("\"two\nlines\""));
    EXPECT_EQ((tokens_t{"ab", "cd"}), Tokens("\"ab\"cd"));

    // An unclosed quote ends at the terminator and leaves the cursor on it.
    std::vector<char> text = {'"', 'a', 'b', 'c', 0};
    const char *p = text.data();
    EXPECT_STREQ("abc", Com_Parse(&p));
    EXPECT_EQ(text.data() + 4, p);
    EXPECT_STREQ("", Com_Parse(&p));
    EXPECT_EQ(NULL, p);
}

TEST(ParseTest, LongTokensAreCut) {
    const std::string word(2000, 'w');
    const std::string text = word + " after";
    const char *p = text.c_str();
    EXPECT_EQ(std::string(MAX_TOKEN_CHARS - 1, 'w'), Com_Parse(&p));
    EXPECT_STREQ("after", Com_Parse(&p));  // the rest of the long word is skipped

    const std::string quoted = "\"" + word + "\" after";
    p = quoted.c_str();
    EXPECT_EQ(std::string(MAX_TOKEN_CHARS - 1, 'w'), Com_Parse(&p));
    EXPECT_STREQ("after", Com_Parse(&p));
}

TEST(ParseTest, Compress) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"a  b\t\tc", "a b c"},
        {"a\n\r\n\nb", "a\nb"},
        {"a \n b", "a\nb"},  // a pending newline swallows the pending blank
        {"  a", " a"},
        {"\n\ta", "\na"},
        {"a  \n\n", "a"},
        {"a // comment\nb", "a\nb"},
        {"a/* comment */b", "ab"},
        {"a /* x\ny */ b", "a b"},
        {"a /* unclosed", "a"},
        {"a /*/ x */b", "a b"},
        {"\"keep  // this\"  x", "\"keep  // this\" x"},
        {"\"unclosed  quote", "\"unclosed  quote"},
        {"", ""},
    };
    for (const auto &c : cases) {
        std::vector<char> buf(c.in, c.in + strlen(c.in) + 1);
        EXPECT_EQ((int)strlen(c.out), Com_Compress(buf.data())) << c.in;
        EXPECT_STREQ(c.out, buf.data()) << c.in;
    }
    EXPECT_EQ(0, Com_Compress(NULL));
}

TEST(ParseTest, SkipBracedSection) {
    const char *p = "{ a { b } c} } d";
    Com_SkipBracedSection(&p);
    EXPECT_STREQ("d", Com_Parse(&p));  // only one-character tokens count: "c}" closes nothing

    p = "{\n{\n}\n}\nd";
    Com_SkipBracedSection(&p);
    EXPECT_STREQ("d", Com_Parse(&p));

    p = "{ unclosed { }";
    Com_SkipBracedSection(&p);
    EXPECT_EQ(NULL, p);
}

TEST(ParseTest, SkipRestOfLine) {
    const char *text = "abc def\nnext";
    const char *p = text;
    Com_SkipRestOfLine(&p);
    EXPECT_EQ(text + 8, p);

    // Without a newline the cursor stops on the terminator, not past it.
    std::vector<char> last = {'a', 'b', 0};
    p = last.data();
    Com_SkipRestOfLine(&p);
    EXPECT_EQ(last.data() + 2, p);
    Com_SkipRestOfLine(&p);
    EXPECT_EQ(last.data() + 2, p);

    p = NULL;  // as the parser leaves it at the end of the text
    Com_SkipRestOfLine(&p);
    EXPECT_EQ(NULL, p);
}
