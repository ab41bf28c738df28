// Info strings: lookups, pair iteration, removal and setting, the size limits at 1023 and 8191
// characters, and keys and values too long for any fixed buffer (their texts come from the network).
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_errors.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Checks the info-string functions by running them on local buffers and comparing the resulting
// text, the console output and any error raised. The fixture starts each test with the core set
// up, a later clock and no captured output, so a test can demand exact messages. Failures show in
// two ways: text that is already oversize raises a drop error, whose message Test_DropText returns
// ("" when none was raised), while a refused new pair prints a line and leaves the string as it
// was. The plain functions and their _Big twins differ in size limit and in where a new pair goes.
class InfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_InitCore();
        Test_ClearFatal();
        Sys_StubSetClock(clock_ += 100000);
        // Must come last, so that anything printed by the set-up above is not taken for output of
        // the test.
        Sys_StubTakeOutput();
    }
    void TearDown() override { Test_ClearFatal(); }

    // An info string of exactly len characters: "\k\vvvv...".
    static std::string InfoOfLength(size_t len) { return "\\k\\" + std::string(len - 3, 'v'); }

    // Static because googletest builds a new fixture object for every test, while the time must
    // keep rising across them: 100000 in the first, 200000 in the second.
    static int clock_;
};
int InfoTest::clock_;

TEST_F(InfoTest, ValueForKey) {
    // The double backslash after "empty" is an empty value: one backslash ends the key, the next
    // starts the second "name" pair.
    const char *info = "\\name\\Player\\Rate\\25000\\empty\\\\name\\second";
    EXPECT_STREQ("Player", Info_ValueForKey(info, "name"));  // the first match wins
    EXPECT_STREQ("Player", Info_ValueForKey(info, "NAME"));
    EXPECT_STREQ("25000", Info_ValueForKey(info, "rate"));
    EXPECT_STREQ("", Info_ValueForKey(info, "empty"));
    EXPECT_STREQ("", Info_ValueForKey(info, "missing"));
    // A prefix of a stored key is no match; the whole key has to agree.
    EXPECT_STREQ("", Info_ValueForKey(info, "nam"));
    EXPECT_STREQ("", Info_ValueForKey(NULL, "name"));
    EXPECT_STREQ("", Info_ValueForKey(info, NULL));
    EXPECT_STREQ("1", Info_ValueForKey("a\\1\\b\\2", "a"));  // the leading backslash may be missing
    EXPECT_STREQ("", Info_ValueForKey("\\a\\1\\dangling", "dangling"));
    EXPECT_STREQ("", Info_ValueForKey("", "a"));

    // Both pointers are held before either is compared. With a single result buffer the second
    // lookup would overwrite the first, and "first" would read "25000".
    const char *first = Info_ValueForKey(info, "name");
    const char *second = Info_ValueForKey(info, "rate");
    EXPECT_STREQ("Player", first);  // survives one further call
    EXPECT_STREQ("25000", second);
}

TEST_F(InfoTest, ValueForKeySizeLimit) {
    // 8191 characters is the longest text accepted. Three of them are "\k\", which leaves the 8188
    // of the value expected below.
    std::string info = InfoOfLength(BIG_INFO_STRING - 1);
    EXPECT_EQ("", Test_DropText([&] { EXPECT_EQ(std::string(8188, 'v'), Info_ValueForKey(info.c_str(), "k")); }));
    // One more character makes 8192, which leaves no room for the terminator within
    // BIG_INFO_STRING.
    info += "v";
    EXPECT_EQ("Info_ValueForKey: oversize infostring", Test_DropText([&] { Info_ValueForKey(info.c_str(), "k"); }));
}

TEST_F(InfoTest, NextPairWalksEveryPair) {
    // Info_NextPair takes no buffer sizes, so callers must supply BIG_INFO_STRING bytes for both
    // the key and the value.
    std::vector<char> key(BIG_INFO_STRING), value(BIG_INFO_STRING);
    const char *s = "\\a\\1\\b\\\\c\\3";
    std::vector<std::string> seen;
    for (;;) {
        Info_NextPair(&s, key.data(), value.data());
        // The end is told by an empty key, not an empty value: "b" has an empty value here and the
        // walk must go on to "c".
        if (!key[0]) break;
        seen.push_back(std::string(key.data()) + "=" + value.data());
    }
    EXPECT_EQ((std::vector<std::string>{"a=1", "b=", "c=3"}), seen);
    EXPECT_STREQ("", value.data());
    EXPECT_EQ('\0', *s);

    const char *dangling = "\\key";
    Info_NextPair(&dangling, key.data(), value.data());
    EXPECT_STREQ("key", key.data());
    EXPECT_STREQ("", value.data());
}

TEST_F(InfoTest, NextPairCutsPartsLongerThanItsBuffers) {
    // Nothing checks the length of the text iterated: a part longer than the buffers is cut.
    std::vector<char> key(BIG_INFO_STRING), value(BIG_INFO_STRING);
    const std::string text = "\\" + std::string(9000, 'k') + "\\" + std::string(9000, 'v') + "\\x\\y";
    const char *s = text.c_str();
    Info_NextPair(&s, key.data(), value.data());
    EXPECT_EQ(std::string(BIG_INFO_STRING - 1, 'k'), key.data());
    EXPECT_EQ(std::string(BIG_INFO_STRING - 1, 'v'), value.data());
    // Proves that the first call moved past the full 9000 characters of each part and not just the
    // 8191 it stored; otherwise the leftover text would come back as the next pair.
    Info_NextPair(&s, key.data(), value.data());
    EXPECT_STREQ("x", key.data());
    EXPECT_STREQ("y", value.data());
}

TEST_F(InfoTest, RemoveKey) {
    // Every row runs through both variants, which must agree. A row whose "after" equals its
    // "before" is a removal that must leave the text alone.
    struct {
        const char *before, *key, *after;
    } cases[] = {
        {"\\a\\1\\b\\2\\c\\3", "b", "\\a\\1\\c\\3"},
        {"\\a\\1\\b\\2\\c\\3", "a", "\\b\\2\\c\\3"},
        {"\\a\\1\\b\\2\\c\\3", "c", "\\a\\1\\b\\2"},
        {"a\\1\\b\\2", "a", "\\b\\2"},
        {"\\a\\1\\a\\2", "a", "\\a\\2"},        // only the first
        {"\\name\\x", "NAME", "\\name\\x"},     // exact case
        {"\\a\\1\\b\\2", "a\\1", "\\a\\1\\b\\2"},  // a key with a backslash is ignored
        {"\\a\\1\\dangling", "dangling", "\\a\\1\\dangling"},
        {"", "a", ""},
    };
    for (const auto &c : cases) {
        char s[MAX_INFO_STRING];
        V_strncpyz(s, c.before, sizeof(s));
        Info_RemoveKey(s, c.key);
        EXPECT_STREQ(c.after, s) << c.before << " - " << c.key;

        char big[BIG_INFO_STRING];
        V_strncpyz(big, c.before, sizeof(big));
        Info_RemoveKey_Big(big, c.key);
        EXPECT_STREQ(c.after, big) << c.before << " - " << c.key;
    }
}

TEST_F(InfoTest, RemoveKeyLongerThanAnyKeyBuffer) {
    const std::string longKey(3000, 'k');
    // The text is 6010 characters, within the big limit, so only the length of the key and value
    // is put to the test.
    std::string text = "\\a\\1\\" + longKey + "\\" + std::string(3000, 'v') + "\\b\\2";
    std::vector<char> big(text.begin(), text.end());
    // The vector was filled without a terminator; the zeros added by growing it end the string.
    big.resize(BIG_INFO_STRING);
    Info_RemoveKey_Big(big.data(), longKey.c_str());
    EXPECT_STREQ("\\a\\1\\b\\2", big.data());
}

TEST_F(InfoTest, RemoveKeySizeLimits) {
    std::string s = InfoOfLength(MAX_INFO_STRING - 1);
    std::vector<char> buf(s.begin(), s.end());
    buf.resize(BIG_INFO_STRING);
    // The text is a single pair, so removing "k" at the longest accepted length leaves an empty
    // string.
    EXPECT_EQ("", Test_DropText([&] { Info_RemoveKey(buf.data(), "k"); }));
    EXPECT_STREQ("", buf.data());

    s = InfoOfLength(MAX_INFO_STRING);
    buf.assign(s.begin(), s.end());
    buf.resize(BIG_INFO_STRING);
    EXPECT_EQ("Info_RemoveKey: oversize infostring", Test_DropText([&] { Info_RemoveKey(buf.data(), "k"); }));
    // The same 1024 characters that the plain function refuses are well within the big limit.
    EXPECT_EQ("", Test_DropText([&] { Info_RemoveKey_Big(buf.data(), "k"); }));

    s = InfoOfLength(BIG_INFO_STRING);
    buf.assign(s.begin(), s.end());
    // The text already fills BIG_INFO_STRING bytes, so resizing to that size would add no
    // terminator; one is appended instead.
    buf.push_back(0);
    EXPECT_EQ("Info_RemoveKey_Big: oversize infostring", Test_DropText([&] { Info_RemoveKey_Big(buf.data(), "k"); }));
}

TEST_F(InfoTest, SetPutsNewPairsFrontOrBack) {
    char s[MAX_INFO_STRING] = "\\a\\1";
    Info_SetValueForKey(s, "b", "2");
    EXPECT_STREQ("\\b\\2\\a\\1", s);
    // Setting removes the old pair and then adds the new one, which is why the position changes
    // along with the value.
    Info_SetValueForKey(s, "a", "3");  // an existing key moves to the front
    EXPECT_STREQ("\\a\\3\\b\\2", s);

    char big[BIG_INFO_STRING] = "\\a\\1";
    Info_SetValueForKey_Big(big, "b", "2");
    EXPECT_STREQ("\\a\\1\\b\\2", big);
    Info_SetValueForKey_Big(big, "a", "3");  // an existing key moves to the end
    EXPECT_STREQ("\\b\\2\\a\\3", big);
    EXPECT_EQ("", Sys_StubTakeOutput());
}

TEST_F(InfoTest, SetEmptyOrNullValueDeletes) {
    char s[MAX_INFO_STRING] = "\\a\\1\\b\\2";
    Info_SetValueForKey(s, "a", "");
    EXPECT_STREQ("\\b\\2", s);
    Info_SetValueForKey(s, "b", NULL);
    EXPECT_STREQ("", s);

    char big[BIG_INFO_STRING] = "\\a\\1\\b\\2";
    Info_SetValueForKey_Big(big, "b", NULL);
    EXPECT_STREQ("\\a\\1", big);
}

TEST_F(InfoTest, SetRefusesSeparatorsInKeysAndValues) {
    // The last row shows that the key is checked even when a NULL value asks for a deletion, and
    // that NULL is printed as empty text.
    struct {
        const char *key, *value, *message;
    } cases[] = {
        {"k", "a;b", "^3Can't use keys or values with a ';': k = a;b\n"},
        {"k;", "v", "^3Can't use keys or values with a ';': k; = v\n"},
        {"k", "x\"y", "^3Can't use keys or values with a '\"': k = x\"y\n"},
        {"k\\", "v", "^3Can't use keys or values with a '\\': k\\ = v\n"},
        {"k", "\"\\;", "^3Can't use keys or values with a '\\': k = \"\\;\n"},  // backslash is checked first
        {"k;", NULL, "^3Can't use keys or values with a ';': k; = \n"},
    };
    for (const auto &c : cases) {
        // The old value must outlive a refused set, so the checks have to come before the old pair
        // is removed.
        char s[MAX_INFO_STRING] = "\\k\\old";
        Info_SetValueForKey(s, c.key, c.value);
        EXPECT_STREQ("\\k\\old", s);
        EXPECT_EQ(c.message, Sys_StubTakeOutput());

        char big[BIG_INFO_STRING] = "\\k\\old";
        Info_SetValueForKey_Big(big, c.key, c.value);
        EXPECT_STREQ("\\k\\old", big);
        EXPECT_EQ(c.message, Sys_StubTakeOutput());
    }
}

TEST_F(InfoTest, LookupIgnoresCaseButRemovalDoesNot) {
    char s[MAX_INFO_STRING] = "\\name\\low";
    EXPECT_STREQ("low", Info_ValueForKey(s, "Name"));
    Info_RemoveKey(s, "Name");
    EXPECT_STREQ("\\name\\low", s);
    // Removal misses "name" because of its case, so both pairs stay. The new one stands in front,
    // where a lookup, which takes the first match, finds it.
    Info_SetValueForKey(s, "Name", "up");
    EXPECT_STREQ("\\Name\\up\\name\\low", s);
}

TEST_F(InfoTest, SetLengthLimits) {
    // "\k\v..." of 1020 characters plus the 4-character pair "\b\c" makes 1024: refused; 1023 fits.
    char s[MAX_INFO_STRING];
    V_strncpyz(s, InfoOfLength(1019).c_str(), sizeof(s));
    Info_SetValueForKey(s, "b", "c");
    EXPECT_EQ(1023u, strlen(s));
    EXPECT_EQ(0, strncmp(s, "\\b\\c\\k\\v", 8));
    EXPECT_EQ("", Sys_StubTakeOutput());

    V_strncpyz(s, InfoOfLength(1020).c_str(), sizeof(s));
    Info_SetValueForKey(s, "b", "c");
    EXPECT_EQ(InfoOfLength(1020), s);
    EXPECT_EQ("Info string length exceeded\n", Sys_StubTakeOutput());

    std::vector<char> big(BIG_INFO_STRING);
    V_strncpyz(big.data(), InfoOfLength(8187).c_str(), BIG_INFO_STRING);
    Info_SetValueForKey_Big(big.data(), "b", "c");
    EXPECT_EQ(8191u, strlen(big.data()));
    // The old text fills offsets 0 to 8186, so the appended pair starts at 8187 and ends at the
    // limit: 8187 + 4 = 8191.
    EXPECT_STREQ("\\b\\c", big.data() + 8187);
    EXPECT_EQ("", Sys_StubTakeOutput());

    // One character more gives 8188 + 4 = 8192, so the pair is refused and the old text stays
    // whole.
    V_strncpyz(big.data(), InfoOfLength(8188).c_str(), BIG_INFO_STRING);
    Info_SetValueForKey_Big(big.data(), "b", "c");
    EXPECT_EQ(InfoOfLength(8188), big.data());
    EXPECT_EQ("BIG Info string length exceeded\n", Sys_StubTakeOutput());
}

TEST_F(InfoTest, SetRefusesAnOverlongPairWhole) {
    // A pair that alone is too long is refused, not cut short into the string; a pair longer than
    // the formatting scratch is refused the same way, not a fatal error.
    const std::string value1100(1100, 'v'), value40000(40000, 'v');
    char s[MAX_INFO_STRING] = "";
    Info_SetValueForKey(s, "k", value1100.c_str());
    EXPECT_STREQ("", s);
    EXPECT_EQ("Info string length exceeded\n", Sys_StubTakeOutput());
    Info_SetValueForKey(s, "k", value40000.c_str());
    EXPECT_STREQ("", s);
    EXPECT_EQ("Info string length exceeded\n", Sys_StubTakeOutput());

    std::vector<char> big(BIG_INFO_STRING);
    Info_SetValueForKey_Big(big.data(), "k", value40000.c_str());
    EXPECT_STREQ("", big.data());
    EXPECT_EQ("BIG Info string length exceeded\n", Sys_StubTakeOutput());
}

TEST_F(InfoTest, SetOversizeTextIsADropError) {
    // Here the existing text is too long before anything is added, which raises an error instead
    // of printing a refusal.
    std::string text = InfoOfLength(MAX_INFO_STRING);
    std::vector<char> buf(text.begin(), text.end());
    buf.resize(BIG_INFO_STRING);
    EXPECT_EQ("Info_SetValueForKey: oversize infostring", Test_DropText([&] { Info_SetValueForKey(buf.data(), "a", "1"); }));

    text = InfoOfLength(BIG_INFO_STRING);
    buf.assign(text.begin(), text.end());
    buf.push_back(0);
    // The big variant reports the same function name as the plain one, so the message alone does
    // not tell which of them raised it.
    EXPECT_EQ("Info_SetValueForKey: oversize infostring",
              Test_DropText([&] { Info_SetValueForKey_Big(buf.data(), "a", "1"); }));
}
