// Source handles of the game modules: the bounded table and its reuse, refused names, token
// records with their values, file and line through includes, and the warning for handles left open.
#include "botlib/l_precomp.h"
#include "tests/botlib/botlib_fixture.h"

#include <math.h>
#include <string>

namespace {

// Exercises the integer handles through which sources are opened, read, located and freed. A load
// gives the lowest free slot of a table, and 0 stands for failure. The tests that open files
// expect handle 1 from their first load, so each test frees the handles it opened. Global defines
// apply to handles as well and are removed in TearDown.
class PrecompHandleTest : public BotlibTest {
protected:
    void TearDown() override {
        Precomp_RemoveAllGlobalDefines();
        BotlibTest::TearDown();
    }
};

TEST_F(PrecompHandleTest, TableOfSixtyThreeHandles) {
    fake.files["s.c"] = "x";
    // Slot 0 is never handed out because 0 reports failure, so a table of 64 holds the handles 1
    // to 63.
    for (int i = 1; i < MAX_SOURCEFILES; i++) ASSERT_EQ(Precomp_LoadSourceHandle("s.c"), i);
    EXPECT_EQ(Precomp_LoadSourceHandle("s.c"), 0);
    EXPECT_EQ(Prints(), "Precomp_LoadSourceHandle: no free handle, MAX_SOURCEFILES = 64\n");
    EXPECT_EQ(Precomp_FreeSourceHandle(5), 1);
    EXPECT_EQ(Precomp_FreeSourceHandle(5), 0);
    // All other slots are taken, so the load can succeed only if the free really gave slot 5 back;
    // the second free of 5 returned 0 and changed nothing.
    EXPECT_EQ(Precomp_LoadSourceHandle("s.c"), 5);

    precomp_token_t t;
    char name[80];
    int line = -1;
    // Handles 1 to 63 are all open here, so the refusal comes from the number itself. The list has
    // 0, a negative, the first number past the table and one far beyond it.
    for (int bad : {0, -1, MAX_SOURCEFILES, 1000}) {
        EXPECT_EQ(Precomp_ReadTokenHandle(bad, &t), 0) << bad;
        EXPECT_EQ(Precomp_SourceFileAndLine(bad, name, &line), 0) << bad;
        EXPECT_EQ(Precomp_FreeSourceHandle(bad), 0) << bad;
    }
    // A refused call leaves the caller's line as it was.
    EXPECT_EQ(line, -1);
    for (int i = 1; i < MAX_SOURCEFILES; i++) EXPECT_EQ(Precomp_FreeSourceHandle(i), 1) << i;
    EXPECT_EQ(Precomp_ReadTokenHandle(7, &t), 0);  // freed
    // A file that cannot be opened must not use up a slot, which the next load shows by getting 1.
    EXPECT_EQ(Precomp_LoadSourceHandle("none.c"), 0);
    EXPECT_EQ(Precomp_LoadSourceHandle("s.c"), 1);  // the lowest free slot again
    EXPECT_EQ(Precomp_FreeSourceHandle(1), 1);
}

TEST_F(PrecompHandleTest, NamesStayInsideTheGameFolders) {
    // Covers a parent folder at the start and in the middle, a leading slash of either kind, and a
    // drive letter with and without a slash.
    for (const char *name : {"../s.c", "a/../s.c", "..\\s.c", "/s.c", "\\s.c", "c:s.c", "c:\\s.c"}) {
        fake.files[name] = "x";  // present, so only the refusal can keep it closed
        fake.prints.clear();
        EXPECT_EQ(Precomp_LoadSourceHandle(name), 0) << name;
        EXPECT_EQ(Prints(), "Precomp_LoadSourceHandle: " + std::string(name) + " refused: the name leaves the game's folders\n");
    }
    EXPECT_TRUE(fake.open.empty());
}

TEST_F(PrecompHandleTest, TokenRecords) {
    Precomp_SetBaseFolder("botfiles");  // a handle reads from the root all the same
    ASSERT_EQ(Precomp_AddGlobalDefine("G 7"), 1);
    // The long number is 1 followed by 40 zeros, about 1e40, while a float ends near 3.4e38; the
    // record then holds infinity.
    fake.files["t.c"] = "\"abc\" 0x10 G -4294967295 1.5 1" + std::string(40, '0') + ".0 ( name";
    int h = Precomp_LoadSourceHandle("t.c");
    ASSERT_EQ(h, 1);
    struct {
        int type, subtype, intvalue;
        float floatvalue;
        const char *string;
    } want[] = {
        {TOKEN_STRING, 5, 0, 0, "abc"},
        {TOKEN_NUMBER, NUMBER_HEX | NUMBER_INTEGER, 16, 16.0f, "0x10"},
        {TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_INTEGER, 7, 7.0f, "7"},
        {TOKEN_PUNCTUATION, P_SUB, 0, 0, "-"},
        {TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_INTEGER, -1, 4294967295.0f, "4294967295"},
        {TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_FLOAT, 1, 1.5f, "1.5"},
        {TOKEN_NUMBER, NUMBER_DECIMAL | NUMBER_FLOAT, 0, HUGE_VALF, nullptr},  // beyond the float range
        {TOKEN_PUNCTUATION, P_PARENTHESESOPEN, 0, 0, "("},
        {TOKEN_NAME, 4, 0, 0, "name"},
    };
    // The minus is a token of its own, so 4294967295 arrives without a sign; its 32 bits are all
    // set and read as -1 in the signed field. A string's subtype is its length with the quotes, 5
    // for abc, although the record's text has them removed.
    precomp_token_t t;
    for (auto &w : want) {
        ASSERT_EQ(Precomp_ReadTokenHandle(h, &t), 1);
        EXPECT_EQ(t.type, w.type) << t.string;
        EXPECT_EQ(t.subtype, w.subtype) << t.string;
        if (w.type == TOKEN_NUMBER) {
            EXPECT_EQ(t.floatvalue, w.floatvalue) << t.string;
        }
        // The row without a text is the number beyond the float range; its integer value is left
        // open on purpose of the table and only its type, subtype and float are compared.
        if (w.type == TOKEN_NUMBER && w.string) {
            EXPECT_EQ(t.intvalue, w.intvalue) << t.string;
        }
        if (w.string) {
            EXPECT_STREQ(t.string, w.string);
        }
    }
    // Filled with junk so that a failed read has to clear the record itself for the next two
    // checks to hold.
    memset(&t, 'z', sizeof(t));
    EXPECT_EQ(Precomp_ReadTokenHandle(h, &t), 0);
    EXPECT_STREQ(t.string, "");  // no token
    EXPECT_EQ(t.type, 0);
    EXPECT_EQ(Prints(), "");
    EXPECT_EQ(Precomp_FreeSourceHandle(h), 1);

    // errors are the precompiler's and end the stream
    fake.files["e.c"] = "a #error stop\nb";
    h = Precomp_LoadSourceHandle("e.c");
    EXPECT_EQ(Precomp_ReadTokenHandle(h, &t), 1);
    EXPECT_EQ(Precomp_ReadTokenHandle(h, &t), 0);
    EXPECT_EQ(Prints(), "file e.c, line 1: #error directive: stop\n");
    EXPECT_EQ(Precomp_FreeSourceHandle(h), 1);
}

TEST_F(PrecompHandleTest, FileAndLineThroughIncludes) {
    fake.files["main.c"] = "a\n#include \"inc/i.h\"\nb";
    // The include is written with a forward slash but looked up with a backslash, so the key needs
    // the backslash.
    fake.files["inc\\i.h"] = "c1\nc2\nc3";
    int h = Precomp_LoadSourceHandle("main.c");
    ASSERT_EQ(h, 1);
    precomp_token_t t;
    char name[80];
    int line;
    struct {
        const char *token;
        int line;
    } want[] = {{"a", 1}, {"c1", 1}, {"c2", 2}, {"c3", 3}, {"b", 3}};
    for (auto &w : want) {
        ASSERT_EQ(Precomp_ReadTokenHandle(h, &t), 1);
        EXPECT_STREQ(t.string, w.token);
        ASSERT_EQ(Precomp_SourceFileAndLine(h, name, &line), 1);
        EXPECT_STREQ(name, "main.c");  // the opened file's name, also inside the include
        EXPECT_EQ(line, w.line) << w.token;
        if (!strcmp(w.token, "c3")) {
            Precomp_CheckOpenHandles();  // names the innermost file and leaves the source open
            EXPECT_EQ(Prints(), "file inc\\i.h still open in precompiler\n");
        }
    }
    EXPECT_EQ(Precomp_FreeSourceHandle(h), 1);

    // the name is cut to 64 characters, and nothing but the name and its terminator is written
    std::string longname = std::string(70, 'n') + ".c";
    fake.files[std::string(63, 'n')] = "x";  // the path is cut to 63 characters
    h = Precomp_LoadSourceHandle(longname.c_str());
    ASSERT_EQ(h, 1);
    memset(name, 'z', sizeof(name));
    ASSERT_EQ(Precomp_SourceFileAndLine(h, name, &line), 1);
    EXPECT_EQ(std::string(name), std::string(64, 'n'));
    // Characters 0 to 63 are the name and 64 is the terminator, so 65 must still hold the filler.
    EXPECT_EQ(name[65], 'z');
    fake.files["short.c"] = "x";
    int h2 = Precomp_LoadSourceHandle("short.c");
    memset(name, 'z', sizeof(name));
    ASSERT_EQ(Precomp_SourceFileAndLine(h2, name, &line), 1);
    EXPECT_STREQ(name, "short.c");
    EXPECT_EQ(name[8], 'z');
    fake.prints.clear();
    Precomp_CheckOpenHandles();
    // The warning prints the full 72 characters, so the source keeps the uncut name even though
    // the path and the handle's copy are shorter.
    EXPECT_EQ(Prints(), "file " + longname + " still open in precompiler\nfile short.c still open in precompiler\n");
    EXPECT_EQ(Precomp_FreeSourceHandle(h), 1);
    EXPECT_EQ(Precomp_FreeSourceHandle(h2), 1);
}

}  // namespace
