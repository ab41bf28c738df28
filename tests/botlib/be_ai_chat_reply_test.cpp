// Initial and reply chats: chat files shared through the cache or read per state, lines resting
// for 20 seconds on the library's clock, the chat file's errors, reply keys with their prefixes,
// name lists and genders, priorities held as whole numbers, the key checks' warnings, variables
// cut to the match string, and the test switches that print instead of choosing.
#include "tests/botlib/chat_fixture.h"

namespace {

class ChatReplyTest : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        be->BotLibVarSet("maxclients", "16");
    }
    int BotFileReads(const std::string &name) {
        int n = 0;
        for (auto &o : fake.opens)
            if (o.first == "botfiles/" + name) n++;
        return n;
    }
    // The replies from a reply chat file given as text, read in place of the library's.
    void ReplyChats(const std::string &text) {
        BotFile("r.c", text);
        botreplychats = BotReadReplyChatFile("r.c");
        fake.prints.clear();
    }
    std::string Reply(int cs, const char *message, const char *var0 = nullptr) {
        if (!ai->BotReplyChat(cs, message, 0, 0, var0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr))
            return "-";
        char buf[MAX_MESSAGE_SIZE];
        ai->BotGetChatMessage(cs, buf, sizeof(buf));
        return buf;
    }
    std::string Initial(int cs, const char *type, const char *var0 = nullptr) {
        ai->BotInitialChat(cs, type, 0, var0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        char buf[MAX_MESSAGE_SIZE];
        ai->BotGetChatMessage(cs, buf, sizeof(buf));
        return buf;
    }
};

TEST_F(ChatReplyTest, ChatsSharedThroughTheCacheOrReadPerState) {
    StartLibrary();
    int a = ai->BotAllocChatState(), b = ai->BotAllocChatState();
    EXPECT_EQ(ai->BotLoadChatFile(a, "bob_c.c", "bob"), BLR_OK);
    EXPECT_EQ(Prints(), "loaded bob from bob_c.c\n");
    EXPECT_EQ(ai->BotLoadChatFile(b, "bob_c.c", "bob"), BLR_OK);
    EXPECT_EQ(BotFileReads("bob_c.c"), 2);  // measured and filled once, for both states
    EXPECT_EQ(BotChatStateFromHandle(a)->chat, BotChatStateFromHandle(b)->chat);
    EXPECT_EQ(ai->BotNumInitialChats(a, "GAME_ENTER"), 3);
    EXPECT_EQ(ai->BotNumInitialChats(a, "death"), 1);
    EXPECT_EQ(ai->BotNumInitialChats(a, "other"), 0);
    ai->BotFreeChatState(a);
    EXPECT_EQ(ai->BotNumInitialChats(b, "death"), 1);  // the cache still holds it

    be->BotLibVarSet("bot_reloadcharacters", "1");
    int c = ai->BotAllocChatState();
    EXPECT_EQ(ai->BotLoadChatFile(c, "bob_c.c", "bob"), BLR_OK);
    EXPECT_EQ(ai->BotLoadChatFile(c, "bob_c.c", "bob"), BLR_OK);  // the state's own data is freed first
    EXPECT_EQ(BotFileReads("bob_c.c"), 6);

    fake.prints.clear();
    EXPECT_EQ(ai->BotLoadChatFile(c, "bob_c.c", "nobody"), BLR_CHATFILE);
    EXPECT_EQ(Prints(), "couldn't find chat nobody in bob_c.c\ncouldn't load chat nobody from bob_c.c\n");
    EXPECT_EQ(fake.prints[1].first, PL_FATAL);
    EXPECT_EQ(BotChatStateFromHandle(c)->chat, nullptr);
    Initial(c, "death");
    EXPECT_EQ(ai->BotChatLength(c), 0);
    EXPECT_EQ(ai->BotNumInitialChats(c, "death"), 0);
    fake.prints.clear();
    EXPECT_EQ(ai->BotLoadChatFile(99, "bob_c.c", "bob"), BLR_CHATFILE);
    EXPECT_EQ(Prints(), "chat state handle 99 out of range\n");
}

TEST_F(ChatReplyTest, CacheOf64Entries) {
    StartLibrary();
    int cs = ai->BotAllocChatState();
    std::string text;
    for (int i = 0; i <= 64; i++) text += "chat \"c" + std::to_string(i) + "\" { type \"t\" { \"x\"; } }\n";
    BotFile("many.c", text);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(ai->BotLoadChatFile(cs, "many.c", ("c" + std::to_string(i)).c_str()), BLR_OK) << i;
    fake.prints.clear();
    EXPECT_EQ(ai->BotLoadChatFile(cs, "many.c", "c64"), BLR_CHATFILE);
    EXPECT_EQ(Prints(), "ichatdata table full; couldn't load chat c64 from many.c\n");
    EXPECT_EQ(ai->BotLoadChatFile(cs, "many.c", "c3"), BLR_OK);  // cached ones still load
}

TEST_F(ChatReplyTest, InitialLinesRestForTwentySeconds) {
    StartLibrary();
    int cs = ai->BotAllocChatState();
    BotFile("t.c", "chat \"t\" { type \"three\" { \"one\"; \"two\"; \"three\"; } type \"none\" { } }");
    ASSERT_EQ(ai->BotLoadChatFile(cs, "t.c", "t"), BLR_OK);
    chat_random_value = 32767;  // always the last line still available, in list order (newest first)
    std::vector<std::string> said;
    for (int i = 0; i < 3; i++) {
        be->BotStartFrame(100.0f + i);
        said.push_back(Initial(cs, "THREE"));
    }
    EXPECT_EQ(said, (std::vector<std::string>{"one", "two", "three"}));
    be->BotStartFrame(103);
    EXPECT_EQ(Initial(cs, "three"), "one");  // all rest: the one used longest ago, left resting
    EXPECT_EQ(Initial(cs, "three"), "one");
    be->BotStartFrame(120.5f);
    EXPECT_EQ(Initial(cs, "three"), "one");  // it has rested
    EXPECT_EQ(Initial(cs, "three"), "two");  // its time was 121
    EXPECT_EQ(Initial(cs, "none"), "");
    EXPECT_EQ(Initial(cs, "absent"), "");
    EXPECT_EQ(ai->BotNumInitialChats(cs, "none"), 0);

    be->BotLibVarSet("bot_testichat", "1");
    fake.prints.clear();
    EXPECT_EQ(ai->BotNumInitialChats(cs, "three"), 3);
    EXPECT_EQ(Prints(), "three has 3 chat lines\n-------------------\n");
}

TEST_F(ChatReplyTest, InitialChatWithVariablesAndRandoms) {
    StartLibrary();
    int cs = ai->BotAllocChatState();
    ASSERT_EQ(ai->BotLoadChatFile(cs, "bob_c.c", "bob"), BLR_OK);
    fake.prints.clear();
    be->BotStartFrame(1);
    chat_random_value = 0;  // newest first: random_nested, then "hi ", 0, "~", then "hello all"
    EXPECT_EQ(Initial(cs, "game_enter"), "hello there");
    EXPECT_EQ(Initial(cs, "game_enter", "Ann"), "hi Ann");  // tilde stripped when taken
    EXPECT_EQ(Initial(cs, "game_enter"), "hello all");
    EXPECT_EQ(Prints(), "");

    // a variable is cut to what the match string holds, and the expansion to the message size
    be->BotStartFrame(30);
    std::string name(300, 'n');
    EXPECT_EQ(Initial(cs, "game_enter"), "hello there");
    EXPECT_EQ(Initial(cs, "game_enter", name.c_str()), "hi ");
    EXPECT_NE(Prints().find("too long"), std::string::npos);
}

TEST_F(ChatReplyTest, ChatFileErrors) {
    StartLibrary();
    int cs = ai->BotAllocChatState();
    struct {
        const char *text, *prints;
    } cases[] = {
        {"bot \"t\" { }", "file t.c, line 1: unknown definition bot\n\n"},
        {"chat \"t\" { kind \"x\" { } }", "file t.c, line 1: expected type found kind\n\n"},
        {"chat \"t\" { type \"x\" { 5.5; } }", "file t.c, line 1: unknown message component 5.5\n\n"},
        {"chat \"t\" { type \"x\" { \"a\"; }", "file t.c, line 1: couldn't read expected token\n"},
        {"chat t { }", "file t.c, line 1: expected a string, found t\n"},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        BotFile("t.c", c.text);
        EXPECT_EQ(ai->BotLoadChatFile(cs, "t.c", "t"), BLR_CHATFILE) << c.text;
        EXPECT_EQ(Prints(), std::string(c.prints) + "couldn't load chat t from t.c\n") << c.text;
    }
    fake.prints.clear();
    EXPECT_EQ(ai->BotLoadChatFile(cs, "absent.c", "t"), BLR_CHATFILE);
    EXPECT_EQ(Prints(), "counldn't load absent.c\ncouldn't load chat t from absent.c\n");
    // several chats of the wanted name all add their types; names compare without case
    fake.prints.clear();
    BotFile("t.c", "chat \"T\" { type \"a\" { \"1\"; } } chat \"x\" { { } } chat \"t\" { type \"b\" { \"2\"; } }");
    EXPECT_EQ(ai->BotLoadChatFile(cs, "t.c", "t"), BLR_OK);
    EXPECT_EQ(ai->BotNumInitialChats(cs, "a") + ai->BotNumInitialChats(cs, "b"), 2);
}

// With bot_developer set at set-up every loaded line is checked for random strings no file names.
TEST_F(ChatReplyTest, DeveloperLogsMissingRandomsOfLoadedChats) {
    be->BotLibVarSet("bot_developer", "1");
    be->BotLibVarSet("log", "1");
    BotFile("rchat.c", "[\"x\"] = 1 { nowhere; random_hello; } [\"y\"] = 1 { nowhere, elsewhere; }");
    StartLibrary();
    int cs = ai->BotAllocChatState();
    BotFile("t.c", "chat \"t\" { type \"a\" { \"hi \", random_nested; missing; } }");
    ASSERT_EQ(ai->BotLoadChatFile(cs, "t.c", "t"), BLR_OK);
    EXPECT_EQ(fake.files["botlib.log"], "nowhere = {\"nowhere\"} //MISSING RANDOM\r\n"  // the last chat first
                                        "elsewhere = {\"elsewhere\"} //MISSING RANDOM\r\n"
                                        "missing = {\"missing\"} //MISSING RANDOM\r\n");
}

TEST_F(ChatReplyTest, KeysDecideWhichChatFits) {
    StartLibrary();
    int cs = ai->BotAllocChatState();
    ai->BotSetChatName(cs, "Bot", 1);
    ReplyChats("[\"hello\", !name] = 5 { \"hi stranger\"; }\n"
               "[&\"rail\", (\"my \", 0)] = 4 { \"nice \", 0; }\n"
               "[<\"Ann\", \"bot\">] = 3 { \"for the named\"; }\n"
               "[female] = 1 { \"madam\"; }\n"
               "[male, it] = 1 { \"sir\"; }\n");
    struct {
        int gender;
        const char *message, *reply;
    } cases[] = {
        {0, "hello there", "hi stranger"},
        {0, "hello Bot", "for the named"},   // ! name rejects the greeting
        {0, "my rail gun", "nice rail gun"},  // & key and template both true
        {0, "my rocket", "for the named"},    // & key false: rejected
        {1, "nothing", "for the named"},
    };
    for (auto &c : cases) {
        ai->BotSetChatGender(cs, c.gender);
        EXPECT_EQ(Reply(cs, c.message), c.reply) << c.message;
    }
    ai->BotSetChatName(cs, "Zed", 1);
    ai->BotSetChatGender(cs, 1);
    EXPECT_EQ(Reply(cs, "nothing"), "madam");
    ai->BotSetChatGender(cs, 2);
    EXPECT_EQ(Reply(cs, "nothing"), "sir");
    ai->BotSetChatGender(cs, 0);
    EXPECT_EQ(Reply(cs, "nothing"), "sir");
    EXPECT_EQ(Reply(99, "hello"), "-");
}

TEST_F(ChatReplyTest, PriorityHeldAsAWholeNumber) {
    StartLibrary();
    int cs = ai->BotAllocChatState();
    // The list runs newest first: 2.5 (best 2), then 2.7 (above 2: it wins), then 2 (not above 2).
    ReplyChats("[\"x\"] = 2 { \"exactly two\"; }\n"
               "[\"x\"] = 2.7 { \"two point seven\"; }\n"
               "[\"x\"] = 2.5 { \"two point five\"; }\n");
    EXPECT_EQ(Reply(cs, "x"), "two point seven");
    ReplyChats("[\"x\"] = 2.5 { \"two point five\"; }\n[\"x\"] = 2.7 { \"two point seven\"; }\n");
    EXPECT_EQ(Reply(cs, "x"), "two point five");
}

TEST_F(ChatReplyTest, ReplyFileWarningsAndErrors) {
    StartLibrary();
    struct {
        const char *text, *prints;
    } warnings[] = {
        {"[!\"a\", &name] = 1 { \"x\"; }", "file r.c, line 1: all keys have a & or ! prefix\n"},
        {"[] = 1 { \"x\"; }", "file r.c, line 1: all keys have a & or ! prefix\n"},
        {"[&\"gun\", (\"my \", \"rocket\")] = 1 { \"x\"; }",
         "file r.c, line 1: one of the match templates does not leave space for the key gun with the & prefix\n"},
        {"[&\"gun\", (\"my \", 0)] = 1 { \"x\"; }", ""},
        {"[&\"gun\", (\"my gun\")] = 1 { \"x\"; }", ""},
        {"[!\"ell\", \"hello\"] = 1 { \"x\"; }", "file r.c, line 1: the key ell with prefix ! is inside the key hello\n"},
        {"[!\"ell\", (\"hello \", 0)] = 1 { \"x\"; }",
         "file r.c, line 1: the key ell with prefix ! is inside the match template string hello \n"},
        {"[(0, \" says\"), \"hi\"] = 1 { \"x\"; }",
         "file r.c, line 1: variables from the match template(s) could be invalid when outputting one of the chat "
         "messages\n"},
    };
    for (auto &w : warnings) {
        fake.prints.clear();
        BotFile("r.c", w.text);
        botreplychats = BotReadReplyChatFile("r.c");
        EXPECT_NE(botreplychats, nullptr) << w.text;
        EXPECT_EQ(Prints(), std::string(w.prints) + "loaded r.c\n") << w.text;
        if (w.prints[0]) {
            EXPECT_EQ(fake.prints[0].first, PL_WARNING);
        }
    }
    int cs = ai->BotAllocChatState();
    ReplyChats("[!\"a\"] = 1 { \"never\"; }");
    EXPECT_EQ(Reply(cs, "b"), "-");  // only prefixed keys: never chosen

    struct {
        const char *text, *prints;
    } errors[] = {
        {"(\"a\") = 1 { }", "file r.c, line 1: expected [, found (\n"},
        {"[\"a\"] 1 { }", "file r.c, line 1: expected =, found 1\n"},
        {"[\"a\"] = x { }", "file r.c, line 1: expected a number, found x\n"},
        {"[\"a\" = 1 { }", "file r.c, line 1: unexpected token =\n\n"},
        {"[(9)] = 1 { }", "file r.c, line 1: can't have more than 8 match variables\n\n"},
        {"[<\"a\" x>] = 1 { }", "file r.c, line 1: expected >, found x\n"},
        {"[\"a\"] = 1 { \"x\" }", "file r.c, line 1: expected ,, found }\n"},
    };
    for (auto &e : errors) {
        fake.prints.clear();
        BotFile("r.c", e.text);
        EXPECT_EQ(BotReadReplyChatFile("r.c"), nullptr) << e.text;
        EXPECT_EQ(Prints(), e.prints) << e.text;
    }
    fake.prints.clear();
    BotFile("r.c", "// nothing\n");
    EXPECT_EQ(BotReadReplyChatFile("r.c"), nullptr);
    EXPECT_EQ(Prints(), "loaded r.c\nno rchats\n");
}

TEST_F(ChatReplyTest, ReplyLinesRestAndVariablesComeFromTheMatch) {
    StartLibrary();
    int cs = ai->BotAllocChatState();
    ai->BotSetChatName(cs, "Bot", 1);
    ReplyChats("[(0, \" hit \", 1), name] = 1 { \"ouch, \", 0; \"stop it \", 0; }");
    be->BotStartFrame(10);
    chat_random_value = 32767;  // the last of the available count, as an index into all lines
    EXPECT_EQ(Reply(cs, "Ann hit Bot"), "ouch, Ann");    // of two available: index 1, the older line
    EXPECT_EQ(Reply(cs, "Ann hit Bot"), "stop it Ann");  // of one: index 0
    EXPECT_EQ(Reply(cs, "Ann hit Bot"), "stop it Ann");  // none available: index 0 all the same
    // a given variable takes the place of the match's own, cut to the match string's room
    std::string name(300, 'v');
    EXPECT_EQ(Reply(cs, "Ann hit Bot", name.c_str()), "stop it " + std::string(255 - 11, 'v'));

    be->BotLibVarSet("bot_testrchat", "1");
    fake.prints.clear();
    EXPECT_EQ(ai->BotReplyChat(cs, "Ann hit Bot", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              1);
    EXPECT_EQ(Prints(), "stop it Ann\nouch, Ann\n");
}

}  // namespace
