// Match templates: the match file and its errors, matching with variables, alternatives and empty
// alternatives, contexts and file order, trailing newlines, offsets past 127, and the variables
// read back into small buffers from records the game module may have filled itself, its text and
// buffers lying inside the record.
#include "tests/botlib/chat_fixture.h"

namespace {

class ChatMatchTest : public ChatTest {
protected:
    void TearDown() override {
        botmatchtemplates = nullptr;
        ChatTest::TearDown();
    }
    void Templates(const std::string &text) {
        BotFile("m.c", text);
        botmatchtemplates = BotReadMatchFile("m.c");
        ASSERT_NE(botmatchtemplates, nullptr) << Prints();
        fake.prints.clear();
    }
    // "type/subtype var0|var1|..." for a match, "-" for none
    std::string Match(const char *message, int context = 1) {
        bot_match_t match;
        memset(&match, 0, sizeof(match));
        match.type = match.subtype = -7;
        if (!BotFindMatch(message, &match, context)) {
            EXPECT_EQ(match.type, -7);  // left as it was
            return "-";
        }
        std::string out = std::to_string(match.type) + "/" + std::to_string(match.subtype) + " ";
        for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
            if (match.variables[i].offset < 0) continue;
            char buf[MAX_MESSAGE_SIZE];
            BotMatchVariable(&match, i, buf, sizeof(buf));
            out += std::to_string(i) + "=[" + buf + "]";
        }
        return out;
    }
};

TEST_F(ChatMatchTest, TemplatesOfTheMatchFile) {
    BotFile("match.c", Chat_DataFile("match.c"));
    botmatchtemplates = BotReadMatchFile("match.c");
    EXPECT_EQ(Prints(), "loaded match.c\n");
    struct {
        const char *message;
        int context;
        const char *out;
    } cases[] = {
        {"Bob says: hello", 1, "1/0 0=[Bob]1=[hello]"},
        {"Bob says: hello\n\n", 1, "1/0 0=[Bob]1=[hello]"},  // trailing newlines are dropped
        {"Bob says: hello", 2, "-"},                          // no shared context bit
        {"Bob entered the game.", 1, "2/1 0=[Bob]"},
        {"Bob joined", 1, "2/1 0=[Bob]"},                     // through the empty alternative
        {"Bob joined.", 1, "2/1 0=[Bob]"},
        {"Bob joined!", 1, "-"},
        {"hello", 1, "-"},
    };
    for (auto &c : cases) EXPECT_EQ(Match(c.message, c.context), c.out) << c.message;
}

TEST_F(ChatMatchTest, PiecesMatchAsTheyAreWritten) {
    Templates("1 {"
              "  \"hi\", 0 = (1, 1);"
              "  0, \".\" | \"\" = (2, 2);"
              "}"
              "2 {"
              "  \"exact text\" = (3, 3);"
              "  0, \" gave \", 1, \" to \", 2 = (4, 4);"
              "}");
    struct {
        const char *message;
        int context;
        const char *out;
    } cases[] = {
        {"Hi there", 1, "1/1 0=[ there]"},
        {"oh hi there", 1, "2/2 0=[oh hi there]"},  // hi is not at the start; the next template takes all
        {"ok.", 1, "2/2 0=[ok]"},
        {"ok", 1, "2/2 0=[ok]"},
        {"EXACT TEXT", 2, "3/3 "},
        {"exact text!", 2, "-"},
        {"Ann gave the rail to Bob", 2, "4/4 0=[Ann]1=[the rail]2=[Bob]"},
        {"Ann gave to Bob", 2, "-"},
        {"", 2, "-"},
    };
    for (auto &c : cases) EXPECT_EQ(Match(c.message, c.context), c.out) << c.message;
}

TEST_F(ChatMatchTest, VariablesPastCharacter127ReadAsNotSet) {
    Templates("1 { 0, \": \", 1 = (1, 0); }");
    std::string shortName(100, 'a'), longName(130, 'b');
    EXPECT_EQ(Match((shortName + ": hi").c_str()), "1/0 0=[" + shortName + "]1=[hi]");
    EXPECT_EQ(Match((longName + ": hi").c_str()), "1/0 0=[" + longName + "]");  // variable 1 starts at 132
    std::string huge(400, 'c');
    EXPECT_EQ(Match((huge + ": hi").c_str()), "-");  // cut to 255 characters: no ": " left
}

TEST_F(ChatMatchTest, MatchFileErrors) {
    struct {
        const char *text, *prints;
    } cases[] = {
        {"1.5 { }", "file m.c, line 1: expected integer, found 1.5\n\n"},
        {"x { }", "file m.c, line 1: expected integer, found x\n\n"},
        {"1 { 8 = (1, 1); }", "file m.c, line 1: can't have more than 8 match variables\n\n"},
        {"1 { 0, 1 = (1, 1); }", "file m.c, line 1: not allowed to have adjacent variables\n\n"},
        {"1 { 0, \"\" | \"x\", 1 = (1, 1); }", "file m.c, line 1: not allowed to have adjacent variables\n\n"},
        {"1 { 0, x = (1, 1); }", "file m.c, line 1: invalid token x\n\n"},
        {"1 { \"a\" | 0 = (1, 1); }", "file m.c, line 1: expected a string, found 0\n"},
        {"1 { \"a\" = (1.5, 1); }", "file m.c, line 1: expected  integer, found 1.5\n"},
        {"1 { \"a\" = (1, 1) }", "file m.c, line 1: expected ;, found }\n"},
        {"1 { \"a\" 0 = (1, 1); }", "file m.c, line 1: expected ,, found 0\n"},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        BotFile("m.c", c.text);
        EXPECT_EQ(BotReadMatchFile("m.c"), nullptr) << c.text;
        EXPECT_EQ(Prints(), c.prints) << c.text;
    }
    fake.prints.clear();
    BotFile("m.c", "1 { 0, \"\" | \"x\" = (1, 1); 0, \" \", 1 = (2, 2); }");  // one variable, then two apart
    EXPECT_NE(BotReadMatchFile("m.c"), nullptr);
    EXPECT_EQ(Prints(), "loaded m.c\n");
    fake.prints.clear();
    EXPECT_EQ(BotReadMatchFile("absent.c"), nullptr);
    EXPECT_EQ(Prints(), "counldn't load absent.c\n");
}

TEST_F(ChatMatchTest, VariableReadBackIsBounded) {
    bot_match_t match;
    memset(&match, 0, sizeof(match));
    strcpy(match.string, "say hello");
    match.variables[0] = {4, 5};
    match.variables[1] = {-1, 5};
    match.variables[2] = {4, 100000};  // a record the game module filled itself
    match.variables[3] = {4, -3};
    struct {
        int variable, size;
        const char *out, *prints;
    } cases[] = {
        {0, 64, "hello", ""}, {0, 3, "he", ""}, {0, 1, "", ""}, {1, 64, "", ""}, {2, 64, "hello", ""},
        {3, 64, "", ""}, {8, 64, "", "BotMatchVariable: variable out of range\n"},
        {-1, 64, "", "BotMatchVariable: variable out of range\n"},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        char buf[64];
        memset(buf, 'z', sizeof(buf));
        BotMatchVariable(&match, c.variable, buf, c.size);
        EXPECT_STREQ(buf, c.out) << c.variable << "/" << c.size;
        EXPECT_EQ(Prints(), c.prints);
        if (!fake.prints.empty()) {
            EXPECT_EQ(fake.prints[0].first, PL_FATAL);
        }
    }
    memset(match.string, 'x', sizeof(match.string));  // not even terminated
    char buf[MAX_MESSAGE_SIZE + 8];
    match.variables[0] = {100, 100000};
    BotMatchVariable(&match, 0, buf, sizeof(buf));
    EXPECT_EQ(strlen(buf), (size_t)MAX_MESSAGE_SIZE - 100);
}

// The game module passes module memory for all of them: its text may be the record's own string,
// its buffer the string a variable is read from.
TEST_F(ChatMatchTest, TextAndBufferInsideTheRecord) {
    BotFile("match.c", Chat_DataFile("match.c"));
    botmatchtemplates = BotReadMatchFile("match.c");
    bot_match_t match;
    memset(&match, 0, sizeof(match));
    strcpy(match.string, "Bob says: hello\n");
    ASSERT_TRUE(BotFindMatch(match.string, &match, 1));
    EXPECT_STREQ(match.string, "Bob says: hello");
    BotMatchVariable(&match, 0, match.string, MAX_MESSAGE_SIZE);  // "Bob" onto itself
    EXPECT_STREQ(match.string, "Bob");
    BotMatchVariable(&match, 1, match.string + 2, MAX_MESSAGE_SIZE - 2);  // "hello", still behind it
    EXPECT_STREQ(match.string, "Bohello");
}

}  // namespace
