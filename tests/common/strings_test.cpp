// String helpers: bounded copies and their misuse errors, comparisons, colour codes, formatting,
// wildcard matching, path and charset helpers, and the small numeric helpers beside them.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_errors.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <string>
#include <time.h>
#include <vector>

// Checks the string helpers by calling them on small literals and comparing the exact bytes,
// pointers or return codes. The fixture starts the core, clears a recorded fatal error, moves the
// stubbed clock forward and empties captured output before a test body runs, so messages and
// errors left by an earlier test cannot satisfy or break a later one. Misuse is run inside a
// lambda given to Test_FatalText, which hands back the error text, or an empty string when nothing
// failed. Printed warnings are read through Sys_StubTakeOutput instead. Table-driven tests stream
// the failing input, since their rows share one assertion.
class StringsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_InitCore();
        Test_ClearFatal();
        Sys_StubSetClock(clock_ += 100000);
        Sys_StubTakeOutput();
    }
    void TearDown() override { Test_ClearFatal(); }

    static int clock_;
};
int StringsTest::clock_;

TEST_F(StringsTest, StrncpyzCutsTerminatesAndZeroFills) {
    // Size 1 has room for the terminator alone, so the 'x' must be replaced by 0 and nothing
    // copied.
    char one[1] = {'x'};
    V_strncpyz(one, "abc", sizeof(one));
    EXPECT_STREQ("", one);

    char five[5];
    V_strncpyz(five, "abcdefg", sizeof(five));
    EXPECT_STREQ("abcd", five);

    char eight[8];
    // The 'x' fill makes stale bytes visible. The check needs memcmp over all 8 bytes, because a
    // string compare would stop at the first zero and miss an unfilled tail.
    memset(eight, 'x', sizeof(eight));
    V_strncpyz(eight, "ab", sizeof(eight));
    EXPECT_EQ(0, memcmp(eight, "ab\0\0\0\0\0\0", 8));
}

TEST_F(StringsTest, MisusedCopiesAreFatal) {
    char buf[4] = "abc";
    EXPECT_EQ("V_strncpyz: NULL dest", Test_FatalText([&] { V_strncpyz(NULL, "a", 4); }));
    EXPECT_EQ("V_strncpyz: NULL src", Test_FatalText([&] { V_strncpyz(buf, NULL, 4); }));
    EXPECT_EQ("V_strncpyz: destsize < 1", Test_FatalText([&] { V_strncpyz(buf, "a", 0); }));
    // The size passed is 3 while the string already holds 3 characters, so its terminator lies
    // outside the stated size. That is an error, unlike an exactly full buffer, which is left
    // unchanged.
    EXPECT_EQ("V_strcat: already overflowed", Test_FatalText([&] { V_strcat(buf, 3, "d"); }));
}

TEST_F(StringsTest, StrcatAppendsWithinTheSize) {
    char buf[6] = "abc";
    // Of 6 bytes, 3 are used and 1 is kept for the terminator, so only "de" fits.
    V_strcat(buf, sizeof(buf), "defgh");
    EXPECT_STREQ("abcde", buf);
    V_strcat(buf, sizeof(buf), "z");  // full: length 5 of size 6 leaves room for nothing
    EXPECT_STREQ("abcde", buf);
}

TEST_F(StringsTest, Comparisons) {
    EXPECT_EQ(0, V_stricmp("ABC", "abc"));
    EXPECT_EQ(-1, V_stricmp("a", "b"));
    EXPECT_EQ(1, V_stricmp("b", "A"));
    EXPECT_EQ(-1, V_stricmp("ab", "abc"));
    // V_stricmp gives -1 when either side is NULL, even for two NULLs, so its result cannot be
    // used to order or equate null strings. V_stricmpn below differs: two NULLs are equal and a
    // single NULL sorts first.
    EXPECT_EQ(-1, V_stricmp(NULL, NULL));
    EXPECT_EQ(-1, V_stricmp("a", NULL));
    EXPECT_EQ(-1, V_stricmp(NULL, "a"));
    EXPECT_EQ(0, V_stricmpn(NULL, NULL, 5));
    EXPECT_EQ(-1, V_stricmpn(NULL, "a", 5));
    EXPECT_EQ(1, V_stricmpn("a", NULL, 5));
    EXPECT_EQ(0, V_stricmpn("abcX", "ABCy", 3));
    EXPECT_EQ(0, V_stricmpn("a", "b", 0));
    // Signed bytes: 0x80 orders before every ASCII character, folded or not.
    EXPECT_EQ(-1, V_stricmp("\x80", "a"));
    EXPECT_EQ(-1, V_strncmp("\x80", "a", 1));
    // '_' lies between the cases: folding to upper case puts it after the letters.
    EXPECT_EQ(1, V_stricmp("_", "a"));

    EXPECT_EQ(0, V_strncmp("abcX", "abcY", 3));
    EXPECT_EQ(1, V_strncmp("abcY", "abcX", 4));
    EXPECT_EQ(-1, V_strncmp("Abc", "abc", 3));
    // The count exceeds both strings; the comparison ends at the terminator of "ab", which orders
    // before 'c'.
    EXPECT_EQ(-1, V_strncmp("ab", "abc", 9));
}

TEST_F(StringsTest, CaseAndLastCharacter) {
    // A writable array is needed because the case helpers change the text in place and return the
    // same pointer. Digits, '_' and the byte 0x80 pass through unchanged.
    char text[] = "MiXeD 1_\x80";
    EXPECT_EQ(text, V_strlwr(text));
    EXPECT_STREQ("mixed 1_\x80", text);
    EXPECT_STREQ("MIXED 1_\x80", V_strupr(text));

    const char *path = "a/b/c";
    EXPECT_EQ(path + 3, V_strrchr(path, '/'));
    EXPECT_EQ(NULL, V_strrchr(path, 'x'));
    // Searching for 0 finds the terminator, at index 5, rather than returning NULL.
    EXPECT_EQ(path + 5, V_strrchr(path, 0));
}

TEST_F(StringsTest, ColourCodes) {
    // "^^" is no code (the first caret counts), "^x" is, a caret at the end counts.
    EXPECT_EQ(5, V_PrintStrlen("^1red^^x^"));
    EXPECT_EQ(0, V_PrintStrlen(NULL));
    EXPECT_EQ(0, V_PrintStrlen("^7"));

    char text[] = "^1red^^x^";
    // "^1" and "^x" are dropped. The carets left are the first of "^^" and the one at the end, so
    // the result has the 5 characters counted above.
    EXPECT_STREQ("red^^", V_CleanStr(text));
    // The literal is split after \x7f because the following 'c' would otherwise be read as another
    // hex digit. Tab, 0x80 and 0x7f are removed, while '~' (0x7e) and the space stay.
    char controls[] = "a\tb\x80\x7f" "c~ ";
    EXPECT_STREQ("abc~ ", V_CleanStr(controls));
}

TEST_F(StringsTest, SprintfCutsAndReportsOverflow) {
    char buf[8];
    Com_sprintf(buf, sizeof(buf), "%s-%d", "abc", 12);
    EXPECT_STREQ("abc-12", buf);
    EXPECT_EQ("", Sys_StubTakeOutput());

    // Seven characters and the terminator fill the 8 bytes; the warning reports the full formatted
    // length, 10, not the length kept.
    Com_sprintf(buf, sizeof(buf), "%s", "0123456789");
    EXPECT_STREQ("0123456", buf);
    EXPECT_EQ("Com_sprintf: overflow of 10 in 8\n", Sys_StubTakeOutput());

    // Arguments may point into the destination.
    char name[32] = "base";
    Com_sprintf(name, sizeof(name), "%s/%s", name, "maps");
    EXPECT_STREQ("base/maps", name);
}

TEST_F(StringsTest, SprintfScratchLimitIsFatal) {
    // 31999 characters and a terminator are the most that can be formatted. One more is fatal
    // instead of being cut with a warning, so callers cannot rely on truncation for output of that
    // length.
    std::vector<char> big(32000);
    EXPECT_EQ("", Test_FatalText([&] { Com_sprintf(big.data(), (int)big.size(), "%31999s", "x"); }));
    EXPECT_EQ(31999u, strlen(big.data()));
    EXPECT_EQ("Com_sprintf: overflowed bigbuffer",
              Test_FatalText([&] { Com_sprintf(big.data(), (int)big.size(), "%32000s", "x"); }));
}

TEST_F(StringsTest, VaAlternatesTwoBuffers) {
    char *first = va("%d", 1);
    char *second = va("%d", 2);
    EXPECT_STREQ("1", first);
    // The third call reuses the first buffer, so the text behind first changes from "1" to "3"
    // while second survives. A result must be used or copied before two further calls.
    char *third = va("%d", 3);
    EXPECT_EQ(first, third);
    EXPECT_STREQ("2", second);
    EXPECT_STREQ("3", first);

    EXPECT_EQ(31999u, strlen(va("%40000s", "x")));  // cut, never overrun
}

TEST_F(StringsTest, TruncateLongString) {
    char out[64];
    // A string of 64 characters is one too long for the buffer, yet it is simply cut to 63, with
    // no " ... " in the middle.
    const std::string sixtyFour(64, 'a');
    Com_TruncateLongString(out, sixtyFour.c_str());
    EXPECT_EQ(std::string(63, 'a'), out);

    std::string hundred;
    // Repeating digits make a wrong offset show up. The expected text is 28 leading characters, 5
    // for " ... " and the last 29 (from index 71), 62 in all.
    for (int i = 0; i < 100; i++) hundred += (char)('0' + i % 10);
    Com_TruncateLongString(out, hundred.c_str());
    EXPECT_EQ(62u, strlen(out));
    EXPECT_EQ(hundred.substr(0, 28) + " ... " + hundred.substr(71), out);

    Com_TruncateLongString(out, "short");
    EXPECT_STREQ("short", out);
}

TEST_F(StringsTest, StringContains) {
    const char *text = "Hello World";
    EXPECT_EQ(text + 6, Com_StringContains(text, "World", 1));
    EXPECT_EQ(NULL, Com_StringContains(text, "world", 1));
    EXPECT_EQ(text + 6, Com_StringContains(text, "wORLD", 0));
    // An empty search string matches at the start of the text.
    EXPECT_EQ(text, Com_StringContains(text, "", 1));
    EXPECT_EQ(NULL, Com_StringContains("ab", "abc", 0));
    EXPECT_EQ(NULL, Com_StringContains("", "a", 0));
}

TEST_F(StringsTest, FilterWildcards) {
    // A filter is anchored at the start of the name but open at its end: "r_" accepts "r_picmip"
    // and refuses "cl_r_". After a '*', the literal may be found anywhere further on, so
    // "*pic*map" fails because no "map" follows "pic".
    struct {
        const char *filter, *name;
        int casesensitive;
        bool match;
    } cases[] = {
        {"r_*", "r_picmip", 0, true},
        {"r_", "r_picmip", 0, true},  // a filter matches a prefix of the name
        {"r_", "cl_r_", 0, false},
        {"*pic", "r_picmip", 0, true},
        {"*pic*map", "r_picmip", 0, false},
        {"*PIC", "r_picmip", 0, true},
        {"*PIC", "r_picmip", 1, false},
        {"R_P", "r_picmip", 1, false},
        {"*", "", 0, true},
        {"**?", "a", 0, true},
        {"[a-c]x", "bx", 0, true},
        {"[a-c]x", "dx", 0, false},
        {"[a-c]x", "Bx", 0, true},
        {"[a-c]x", "Bx", 1, false},
        {"[abc]", "c", 1, true},
        {"[a-]", "-", 1, true},     // '-' before the closing ']' is a member
        {"[]]x]", "]x]", 1, true},  // "]]" is a member ']', the next ']' closes
        {"[[x]", "x", 1, true},     // of "[[" the first is skipped, the second opens a set
        {"[[x]", "[", 1, false},
        {"?", "", 0, false},
        {"??", "a", 0, false},
        {"a?c", "abc", 0, true},
        {"[a-c]", "", 1, false},
        {"[\x80-a]", "", 1, false},  // a range spanning byte 0 still needs a character
        {"[ab", "a", 1, true},       // an unclosed set ends with the filter
        {"[ab", "c", 1, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.match, Com_Filter(c.filter, c.name, c.casesensitive)) << c.filter << " / " << c.name;
    }
}

TEST_F(StringsTest, FilterLiteralLongerThanItsBuffer) {
    // The leading 'x' makes '*' consume a character before the run of 1500 'a' can match.
    const std::string name = "x" + std::string(1500, 'a');
    // The literal after '*' keeps its first 1023 characters.
    EXPECT_TRUE(Com_Filter(("*" + std::string(1023, 'a')).c_str(), name.c_str(), 1));
    // 3000 characters are more than the whole name holds, so this matches only because the literal
    // is cut. The 'b' case below shows that the cut literal is still compared.
    EXPECT_TRUE(Com_Filter(("*" + std::string(3000, 'a')).c_str(), name.c_str(), 1));
    EXPECT_FALSE(Com_Filter(("*" + std::string(3000, 'b')).c_str(), name.c_str(), 1));
}

TEST_F(StringsTest, FilterPathUnifiesSeparators) {
    EXPECT_TRUE(Com_FilterPath("maps\\*.bsp", "maps/arena1.bsp", 0));
    EXPECT_TRUE(Com_FilterPath("maps/*.bsp", "maps\\arena1.bsp", 0));
    // A colon counts as a separator too, on the same footing as both slashes.
    EXPECT_TRUE(Com_FilterPath("c:maps", "c/maps", 0));
    EXPECT_FALSE(Com_FilterPath("maps/*.bsp", "maps/arena1.tga", 0));
    // Both sides are cut to 63 characters before matching.
    const std::string longName = std::string(63, 'a') + "zzz";
    // The strings differ from the 64th character on, 'b' against 'z', and that part is dropped
    // before the match.
    EXPECT_TRUE(Com_FilterPath((std::string(63, 'a') + "b").c_str(), longName.c_str(), 1));
}

TEST_F(StringsTest, HashKey) {
    // The first character is weighted by 119: 97 * 119 = 11543, shifted right by 10 gives 11, and
    // the two combine to 11548.
    EXPECT_EQ((97 * 119) ^ ((97 * 119) >> 10), Com_HashKey("a", 64));
    EXPECT_EQ(Com_HashKey("a", 64), Com_HashKey("ab", 1));
    EXPECT_EQ(0, Com_HashKey("abc", 0));
    EXPECT_EQ(-119, Com_HashKey("\xff", 8));  // signed bytes: -119 ^ -1 ^ -1

    // A sum far past 32 bits wraps the same way on every build.
    const std::string longText(70000, 'z');
    int a = Com_HashKey(longText.c_str(), 70000);
    EXPECT_EQ(a, Com_HashKey(longText.c_str(), 70000));
    // Dropping the last of 70000 characters must change the key, so the end of a long text still
    // counts.
    EXPECT_NE(a, Com_HashKey(longText.c_str(), 69999));
}

TEST_F(StringsTest, PathsAndExtensions) {
    EXPECT_STREQ("c.bsp", Com_SkipPath("a/b/c.bsp"));
    EXPECT_STREQ("name", Com_SkipPath("name"));
    EXPECT_STREQ("", Com_SkipPath("dir/"));

    struct {
        const char *in, *out;
    } strip[] = {
        {"maps/arena1.bsp", "maps/arena1"},
        {"dir.d/file", "dir.d/file"},  // the only dot is in a folder name
        {"a.tar.gz", "a.tar"},
        {".cfg", ".cfg"},
        {"", ""},
    };
    for (const auto &c : strip) {
        char out[64];
        Com_StripExtension(c.in, out, sizeof(out));
        EXPECT_STREQ(c.out, out) << c.in;
    }
    // Input and output may be the same buffer.
    char inPlace[16] = "model.zrp";
    Com_StripExtension(inPlace, inPlace, sizeof(inPlace));
    EXPECT_STREQ("model", inPlace);
    char small[4];
    // The output size also limits the name: 3 characters and the terminator fit in 4 bytes.
    Com_StripExtension("abcdef.x", small, sizeof(small));
    EXPECT_STREQ("abc", small);

    struct {
        const char *in, *out;
    } def[] = {
        {"autoexec", "autoexec.cfg"},
        {"autoexec.cfg", "autoexec.cfg"},
        {"my.cfgs/autoexec", "my.cfgs/autoexec.cfg"},
        {".rc", ".rc.cfg"},  // the first character is not examined
        {"", ".cfg"},
    };
    for (const auto &c : def) {
        std::vector<char> path(MAX_VPATH);  // heap: a scan before the start would be caught
        V_strncpyz(path.data(), c.in, MAX_VPATH);
        Com_DefaultExtension(path.data(), MAX_VPATH, ".cfg");
        EXPECT_STREQ(c.out, path.data()) << c.in;
    }
    char longPath[128];
    // The path is cut to 63 characters before the extension is added, although the 128-byte buffer
    // could hold all 104 characters. The result is 67 long.
    V_strncpyz(longPath, std::string(100, 'p').c_str(), sizeof(longPath));
    Com_DefaultExtension(longPath, sizeof(longPath), ".cfg");
    EXPECT_EQ(std::string(63, 'p') + ".cfg", longPath);
}

TEST_F(StringsTest, Charsets) {
    EXPECT_TRUE(Com_CharIsOneOfCharset(' ', " \t"));
    EXPECT_FALSE(Com_CharIsOneOfCharset('a', " \t"));
    // The terminator is not a member of a charset, unlike with strchr, which would find it.
    // Skipping therefore stops at the end of the text.
    EXPECT_FALSE(Com_CharIsOneOfCharset(0, " \t"));

    const char *text = " \t word";
    EXPECT_EQ(text + 3, Com_SkipCharset(text, " \t"));
    const char *blanks = "   ";
    EXPECT_EQ(blanks + 3, Com_SkipCharset(blanks, " "));

    const char *tokens = "a b  c";
    EXPECT_EQ(tokens + 2, Com_SkipTokens(tokens, 1, " "));
    // The two spaces at indexes 3 and 4 count as one separator, so skipping two tokens lands on
    // 'c' at index 5.
    EXPECT_EQ(tokens + 5, Com_SkipTokens(tokens, 2, " "));
    EXPECT_EQ(tokens, Com_SkipTokens(tokens, 3, " "));  // fewer separators: unchanged
    EXPECT_EQ(tokens, Com_SkipTokens(tokens, 0, " "));

    // Ending in separators, or empty: the scan stops at the terminator.
    std::vector<char> trailing = {'a', ' ', 'b', ' ', 0};
    EXPECT_EQ(trailing.data(), Com_SkipTokens(trailing.data(), 3, " "));
    // The trailing space is the second separator, so the result points at the terminator, index 4.
    // Asking for a third token above finds no separator and returns the start.
    EXPECT_EQ(trailing.data() + 4, Com_SkipTokens(trailing.data(), 2, " "));
    std::vector<char> empty = {0};
    EXPECT_EQ(empty.data(), Com_SkipTokens(empty.data(), 1, " "));
}

TEST_F(StringsTest, RealTimeFillsTheLocalBreakdown) {
    vtime_t now;
    // Clock readings before and after the call bracket its result, so the test holds even if a
    // second passes in between.
    time_t before = time(NULL);
    int32_t t = Com_RealTime(&now);
    EXPECT_LE((int32_t)before, t);
    EXPECT_LE(t, (int32_t)time(NULL));

    // localtime needs a time_t, which may be wider than the 32-bit result. Using the returned
    // value, not a new reading, keeps the expected fields in step with now.
    time_t tt = t;
    struct tm *tms = localtime(&tt);
    ASSERT_NE(nullptr, tms);
    EXPECT_EQ(tms->tm_year, now.tm_year);
    EXPECT_EQ(tms->tm_yday, now.tm_yday);
    EXPECT_EQ(tms->tm_hour, now.tm_hour);
    EXPECT_EQ(tms->tm_sec, now.tm_sec);
    // NULL is accepted when only the time is wanted.
    EXPECT_GE(Com_RealTime(NULL), t);
}

TEST_F(StringsTest, ClampAndShortSwap) {
    EXPECT_EQ(1.0f, Com_Clamp(1, 2, 0.5f));
    EXPECT_EQ(2.0f, Com_Clamp(1, 2, 3));
    EXPECT_EQ(1.5f, Com_Clamp(1, 2, 1.5f));
    EXPECT_EQ(1.0f, Com_Clamp(1, 0, 0.5f));  // an empty range gives the minimum first

    EXPECT_EQ(0x3412, ShortSwap(0x1234));
    // The cast matters: the swapped value is negative as a 16-bit number (-256), while plain
    // 0xff00 is 65280. The reverse swap must give 255, with no sign bits carried along.
    EXPECT_EQ((int16_t)0xff00, ShortSwap(0x00ff));
    EXPECT_EQ(0x00ff, ShortSwap((int16_t)0xff00));
}
