// Chat states through the export table: handles and their reports, the console message queue on
// its shared heap (handles, sizes, time from the library's frame), sending the pending message in
// each mode, taking it as text, gender and name, set-up and shut-down; and a message from another
// player answered end to end.
#include "tests/botlib/chat_fixture.h"

#include <functional>

namespace {

// The tests set library variables between SetUp and StartLibrary, so that set-up reads them, then
// call through ai and be and look at what reached fake.commands and fake.prints.
class ChatStateTest : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        // With 16 clients the valid numbers are 0 to 15; the range checks further down use 15 as
        // the last one accepted and 16 as the first one refused.
        be->BotLibVarSet("maxclients", "16");
    }
    // Writes straight into the state's buffer, so sending and taking text can be tested without
    // building a message from chat files. The handle must be an allocated one, because the state
    // is dereferenced at once.
    void Pending(int cs, const char *text) { V_strncpyz(BotChatStateFromHandle(cs)->chatmessage, text, MAX_MESSAGE_SIZE); }
    // Joins client and command into lines such as "3:say hi all\n", so one comparison checks the
    // sender, the text, the order and the number of commands.
    std::string Commands() {
        std::string all;
        for (auto &c : fake.commands) all += std::to_string(c.first) + ":" + c.second + "\n";
        return all;
    }
};

TEST_F(ChatStateTest, HandlesLowestFreeFirstAndBadOnesReported) {
    StartLibrary();
    // There are 64 states with handles 1 to 64, which leaves 0 free to mean that no state was
    // available.
    for (int i = 1; i <= 64; i++) ASSERT_EQ(ai->BotAllocChatState(), i);
    EXPECT_EQ(ai->BotAllocChatState(), 0);
    ai->BotFreeChatState(5);
    EXPECT_EQ(ai->BotAllocChatState(), 5);
    // Leaves 7 in range but unallocated, which the table below tells apart from handles outside 1
    // to 64: the first gives "invalid chat state", the others "out of range".
    ai->BotFreeChatState(7);

    struct {
        std::function<void()> call;
        const char *prints;
    } cases[] = {
        {[&] { EXPECT_EQ(ai->BotNumConsoleMessages(0), 0); }, "chat state handle 0 out of range\n"},
        {[&] { EXPECT_EQ(ai->BotChatLength(65), 0); }, "chat state handle 65 out of range\n"},
        {[&] { EXPECT_EQ(ai->BotNumConsoleMessages(7), 0); }, "invalid chat state 7\n"},
        {[&] { ai->BotFreeChatState(-1); }, "chat state handle -1 out of range\n"},
        {[&] { ai->BotFreeChatState(7); }, "invalid chat state 7\n"},
        {[&] { ai->BotEnterChat(7, 0, 0); }, "invalid chat state 7\n"},
    };
    // The calls are wrapped in lambdas so that they run only after the prints are cleared. The
    // size is asserted before the first print is read, since indexing an empty list would be
    // undefined.
    for (auto &c : cases) {
        fake.prints.clear();
        c.call();
        EXPECT_EQ(Prints(), c.prints);
        ASSERT_EQ(fake.prints.size(), 1u);
        EXPECT_EQ(fake.prints[0].first, PL_FATAL);
    }
    // shut-down frees every state still allocated (the fixture checks every block came back)
}

TEST_F(ChatStateTest, QueueOnASmallHeap) {
    // Two slots serve all the states together: one message in cs and one in other use them up, so
    // the third is refused although cs holds only one.
    be->BotLibVarSet("max_messages", "2");
    StartLibrary();
    int cs = ai->BotAllocChatState(), other = ai->BotAllocChatState();
    be->BotStartFrame(5.5f);
    ai->BotQueueConsoleMessage(cs, 3, "first");
    // Moving the clock on before the first message is read shows that its time, 5.5, was taken
    // when it was queued.
    be->BotStartFrame(6.0f);
    ai->BotQueueConsoleMessage(other, 4, "second");
    EXPECT_EQ(Prints(), "");
    ai->BotQueueConsoleMessage(cs, 5, "lost");
    EXPECT_EQ(Prints(), "empty console message heap\n");
    EXPECT_EQ(fake.prints[0].first, PL_ERROR);
    EXPECT_EQ(ai->BotNumConsoleMessages(cs), 1);

    bot_consolemessage_t cm;
    EXPECT_EQ(ai->BotNextConsoleMessage(cs, &cm), 1);
    EXPECT_EQ(ai->BotNextConsoleMessage(cs, &cm), 1);  // stays queued until removed
    EXPECT_EQ(cm.type, 3);
    EXPECT_FLOAT_EQ(cm.time, 5.5f);
    EXPECT_STREQ(cm.message, "first");
    ai->BotRemoveConsoleMessage(cs, 9);  // absent: nothing changes
    EXPECT_EQ(ai->BotNumConsoleMessages(cs), 1);
    // Removal also gives the slot back, which lets the 300 character message below be queued
    // without a report.
    ai->BotRemoveConsoleMessage(cs, 1);
    EXPECT_EQ(ai->BotNextConsoleMessage(cs, &cm), 0);

    fake.prints.clear();
    ai->BotQueueConsoleMessage(cs, 6, std::string(300, 'x').c_str());
    EXPECT_EQ(Prints(), "");
    // Handles count per state: "first" was 1 in cs, and neither the message queued on other nor
    // the refused one moved the count on.
    EXPECT_EQ(ai->BotNextConsoleMessage(cs, &cm), 2);  // the lost message took no handle
    EXPECT_EQ(std::string(cm.message), std::string(255, 'x'));
    EXPECT_FLOAT_EQ(cm.time, 6.0f);
    // freeing a state gives its messages back to the heap
    ai->BotFreeChatState(other);
    // The two slots were held by the long message in cs and by "second" in other. This call finds
    // room only because other was freed.
    ai->BotQueueConsoleMessage(cs, 7, "again");
    EXPECT_EQ(ai->BotNumConsoleMessages(cs), 2);
}

TEST_F(ChatStateTest, HandlesWrapAfter8192) {
    // One slot is enough, as the loop removes every message before it queues the next.
    be->BotLibVarSet("max_messages", "1");
    StartLibrary();
    int cs = ai->BotAllocChatState();
    bot_consolemessage_t cm;
    for (int i = 1; i <= 8193; i++) {
        ai->BotQueueConsoleMessage(cs, 0, "m");
        // The 8193rd message gets handle 1 again. The count must not wrap to 0, because
        // BotNextConsoleMessage answers 0 for an empty queue.
        ASSERT_EQ(ai->BotNextConsoleMessage(cs, &cm), i <= 8192 ? i : 1);
        ai->BotRemoveConsoleMessage(cs, cm.handle);
    }
    EXPECT_EQ(Prints(), "");
}

TEST_F(ChatStateTest, HeapSizeBelowOneTakesTheDefault) {
    // Besides values below one, the list holds 1e30, which is too large for an int and ends at the
    // same default of 1024 messages.
    for (const char *value : {"0", "-5", "1e30"}) {
        be->BotLibVarSet("max_messages", value);
        StartLibrary();
        int cs = ai->BotAllocChatState();
        for (int i = 0; i < 1024; i++) ai->BotQueueConsoleMessage(cs, 0, "m");
        EXPECT_EQ(Prints(), "") << value;
        ai->BotQueueConsoleMessage(cs, 0, "m");
        EXPECT_EQ(Prints(), "empty console message heap\n") << value;
        // The heap size is taken at set-up, so the library has to go down before the next value
        // can count.
        be->BotLibShutdown();
        fake.prints.clear();
    }
}

TEST_F(ChatStateTest, EnterChatInEachMode) {
    StartLibrary();
    int cs = ai->BotAllocChatState();
    ai->BotSetChatName(cs, "Bob", 3);
    // Mode 1 gives say_team and mode 2 gives tell; 0 and the unknown 7 both give say. The target
    // counts only for tell, which is why {4, 7} sends no number. An empty message sends nothing,
    // even to a valid target.
    struct {
        int target, mode;
        const char *pending, *commands, *prints;
    } cases[] = {
        {0, 0, "hi~ all", "3:say hi all\n", ""},
        {0, 1, "team", "3:say_team team\n", ""},
        {4, 2, "psst", "3:tell 4 psst\n", ""},
        {4, 7, "other", "3:say other\n", ""},
        {15, 2, "last", "3:tell 15 last\n", ""},
        {16, 2, "nobody", "", "BotEnterChat: client 16 out of range\n"},
        {-1, 2, "nobody", "", "BotEnterChat: client -1 out of range\n"},
        {4, 2, "", "", ""},
    };
    for (auto &c : cases) {
        fake.commands.clear();
        fake.prints.clear();
        Pending(cs, c.pending);
        ai->BotEnterChat(cs, c.target, c.mode);
        EXPECT_EQ(Commands(), c.commands) << c.pending;
        EXPECT_EQ(Prints(), c.prints) << c.pending;
        // The pending message is gone after a refused target as well, so it can't be sent later by
        // mistake.
        EXPECT_EQ(ai->BotChatLength(cs), 0) << c.pending;
    }

    fake.commands.clear();
    // This variable is set after StartLibrary and still works, so it is looked at when the message
    // is sent. The text is then printed without its tildes in place of a command.
    be->BotLibVarSet("bot_testichat", "1");
    Pending(cs, "only printed~");
    ai->BotEnterChat(cs, 0, 0);
    EXPECT_EQ(Commands(), "");
    EXPECT_EQ(Prints(), "only printed\n");
    EXPECT_EQ(ai->BotChatLength(cs), 0);
}

TEST_F(ChatStateTest, TakingTheTextStripsTildes) {
    StartLibrary();
    int cs = ai->BotAllocChatState();
    // After a tilde is taken out, the character that moves into its place is not looked at. In
    // "a~b~~c" the second of the two adjacent tildes therefore stays, and "~~~~" comes out as
    // "~~". The size counts the terminator: 3 leaves room for "he", 1 for the empty string.
    struct {
        const char *pending;
        int size;
        const char *out;
    } cases[] = {
        {"a~b~~c", 64, "ab~c"}, {"~~~~", 64, "~~"}, {"hello", 3, "he"}, {"hello", 1, ""},
    };
    for (auto &c : cases) {
        Pending(cs, c.pending);
        EXPECT_EQ(ai->BotChatLength(cs), (int)strlen(c.pending));
        char buf[64];
        // The filler makes a missing terminator show up as trailing z characters.
        memset(buf, 'z', sizeof(buf));
        ai->BotGetChatMessage(cs, buf, c.size);
        EXPECT_STREQ(buf, c.out) << c.pending;
        EXPECT_EQ(ai->BotChatLength(cs), 0);
    }
    // With size 0 not even a terminator may be written.
    char untouched = 'z';
    Pending(cs, "x");
    ai->BotGetChatMessage(cs, &untouched, 0);
    EXPECT_EQ(untouched, 'z');
}

TEST_F(ChatStateTest, GenderAndName) {
    StartLibrary();
    int cs = ai->BotAllocChatState();
    bot_chatstate_t *state = BotChatStateFromHandle(cs);
    // Only 1 and 2 are kept; the other values tried are stored as 0.
    for (auto g : {std::pair<int, int>{1, 1}, {2, 2}, {3, 0}, {-1, 0}, {0, 0}}) {
        ai->BotSetChatGender(cs, g.first);
        EXPECT_EQ(state->gender, g.second) << g.first;
    }
    ai->BotSetChatName(cs, std::string(40, 'n').c_str(), 15);
    EXPECT_EQ(std::string(state->name), std::string(31, 'n'));
    EXPECT_EQ(state->client, 15);
    ai->BotSetChatName(cs, "Other", 16);  // not a client of the library
    EXPECT_EQ(Prints(), "BotSetChatName: client 16 out of range\n");
    EXPECT_EQ(state->client, 15);
    // A refused client number leaves the old name in place too, so name and client stay a matching
    // pair.
    EXPECT_EQ(std::string(state->name), std::string(31, 'n'));
}

TEST_F(ChatStateTest, SetupReadsTheNamedFilesAndNochatSkipsReplies) {
    StartLibrary();
    // The search text must match the library's spelling letter for letter. With any other spelling
    // this check would pass whatever was printed.
    EXPECT_EQ(setupPrints.find("counldn't"), std::string::npos) << setupPrints;
    for (const char *f : {"loaded syn.c\n", "loaded rnd.c\n", "loaded match.c\n", "loaded rchat.c\n"})
        EXPECT_NE(setupPrints.find(f), std::string::npos) << f;
    EXPECT_NE(botsynonyms, nullptr);
    EXPECT_NE(botrandomstrings, nullptr);
    EXPECT_NE(botmatchtemplates, nullptr);
    EXPECT_NE(botreplychats, nullptr);
    be->BotLibShutdown();
    EXPECT_EQ(botsynonyms, nullptr);
    EXPECT_EQ(botreplychats, nullptr);

    fake.prints.clear();
    // The second start covers two ways to end up without a list: nochat keeps rchat.c from being
    // loaded, while the synonym file is tried and reported.
    be->BotLibVarSet("nochat", "1");
    be->BotLibVarSet("synfile", "none.c");
    StartLibrary();
    EXPECT_NE(setupPrints.find("counldn't load none.c\n"), std::string::npos);
    EXPECT_EQ(setupPrints.find("rchat.c"), std::string::npos);
    EXPECT_EQ(botsynonyms, nullptr);
    EXPECT_EQ(botreplychats, nullptr);
}

// What the server game module does with a chat line another player sent: queue it, classify it,
// read the speaker, reply, and send the reply as the bot's command.
TEST_F(ChatStateTest, ChatLineAnsweredThroughTheExportTable) {
    StartLibrary();
    int cs = ai->BotAllocChatState();
    ai->BotSetChatName(cs, "Alice", 2);
    be->BotStartFrame(1.0f);
    // The line ends in a newline as chat lines do, yet the text variable read below has to be
    // plain "hello".
    ai->BotQueueConsoleMessage(cs, 1, "Bob says: hello\n");

    bot_consolemessage_t cm;
    ASSERT_NE(ai->BotNextConsoleMessage(cs, &cm), 0);
    bot_match_t match;
    ASSERT_EQ(ai->BotFindMatch(cm.message, &match, 1), 1);
    EXPECT_EQ(match.type, 1);
    char speaker[32], text[256];
    // The template that matched splits the line into variable 0, the speaker, and variable 1, the
    // words said.
    ai->BotMatchVariable(&match, 0, speaker, sizeof(speaker));
    ai->BotMatchVariable(&match, 1, text, sizeof(text));
    EXPECT_STREQ(speaker, "Bob");
    EXPECT_STREQ(text, "hello");
    ai->BotRemoveConsoleMessage(cs, cm.handle);

    // The speaker goes in as the first variable string and comes back in "hi Bob!". The reply only
    // becomes pending here; BotEnterChat sends it.
    ASSERT_EQ(ai->BotReplyChat(cs, text, 1, 1, speaker, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr),
              1);
    EXPECT_EQ(ai->BotChatLength(cs), (int)strlen("hi Bob!"));
    ai->BotEnterChat(cs, 0, CHAT_ALL);
    ASSERT_EQ(fake.commands.size(), 1u);
    // The command comes from client 2, the number given to BotSetChatName along with the name.
    EXPECT_EQ(fake.commands[0].first, 2);
    EXPECT_EQ(fake.commands[0].second, "say hi Bob!");
    EXPECT_EQ(Prints(), "");
}

}  // namespace
