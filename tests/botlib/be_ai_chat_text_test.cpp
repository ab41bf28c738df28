// Chat text: white space, containment and word search, word replacement within the message
// buffer, the synonym and random string files and their errors, the three uses of synonyms, the
// encoded chat message read from scripts, expansion with its bounds and reports, and the integrity
// check that logs missing random strings.
#include "botlib/l_log.h"
#include "tests/botlib/chat_fixture.h"

namespace {

// These tests call the text functions directly, with no StartLibrary, so the global lists the
// functions read are filled in by the tests themselves.
class ChatTextTest : public ChatTest {
protected:
    // The lists are dropped and the log is closed before the base fixture tears down, so the next
    // test doesn't start with a pointer or an open log from this one.
    void TearDown() override {
        botsynonyms = nullptr;
        botrandomstrings = nullptr;
        BotLogShutdown();
        ChatTest::TearDown();
    }
    // Loads the synonyms and random strings from texts, as the chat set-up does from files.
    void Synonyms(const std::string &text) {
        BotFile("s.c", text);
        botsynonyms = BotReadSynonymFile("s.c");
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on with a null list.
        ASSERT_NE(botsynonyms, nullptr) << Prints();
        // Drops the "loaded s.c" report, so the tests compare only what their own calls print.
        fake.prints.clear();
    }
    void Randoms(const std::string &text) {
        BotFile("r.c", text);
        botrandomstrings = BotReadRandomStringFile("r.c");
        ASSERT_NE(botrandomstrings, nullptr) << Prints();
        fake.prints.clear();
    }
    // Reads one chat message from a script text: the answer and the encoded text, escapes as '^'.
    std::pair<int, std::string> ReadMessage(const std::string &text) {
        BotFile("m.c", text);
        // The script is loaded here without one of the chat file readers, so the base folder has
        // to be set by hand first.
        Precomp_SetBaseFolder("botfiles");
        precomp_source_t *source = Precomp_LoadSourceFile("m.c");
        char out[MAX_MESSAGE_SIZE];
        // The buffer is read whatever the answer is: the failing cases also check the text
        // gathered before the error, so it must be terminated on failure too.
        int ok = BotReadChatMessage(source, out);
        Precomp_FreeSource(source);
        return {ok, Visible(out)};
    }
    // Makes encoded text readable in the tables and in failure output. It is applied to prints as
    // well, since some reports quote the encoded message.
    static std::string Visible(std::string s) {
        for (char &c : s)
            if (c == ESCAPE_CHAR) c = '^';
        return s;
    }
    // The reverse of Visible. Every '^' in a test text turns into an escape, so none can stand for
    // itself.
    static std::string Encoded(std::string s) {
        for (char &c : s)
            if (c == '^') c = ESCAPE_CHAR;
        return s;
    }
    // StringSwapWords is given no size and works up to MAX_MESSAGE_SIZE, so the text has to sit in
    // a buffer of that full size, however short it is.
    std::string Swap(const char *text, const char *word, const char *replacement) {
        char buf[MAX_MESSAGE_SIZE];
        V_strncpyz(buf, text, sizeof(buf));
        StringSwapWords(buf, word, replacement);
        return buf;
    }
};

TEST_F(ChatTextTest, WhiteSpaceAndUnify) {
    for (char c : std::string("aZ09()?:'/,.[]-_+=")) EXPECT_FALSE(BotIsChatWhiteSpace(c)) << c;
    // Much punctuation counts as white space, and so do bytes from 0x7f up. Those may be negative
    // as a char, which is why the failure output casts to unsigned char first.
    for (char c : std::string(" \t\n!*;<>~\"\x7f\x80\xff")) EXPECT_TRUE(BotIsChatWhiteSpace(c)) << (int)(unsigned char)c;
    // A run of white space becomes one space, whatever it was made of, and goes away entirely at
    // either end: "ab!!cd" gives "ab cd" and " ! " gives nothing.
    struct {
        const char *in, *out;
    } cases[] = {
        {"  a   b   c   d  ", "a b c d"}, {"ab!!cd", "ab cd"}, {"", ""}, {" ! ", ""}, {"x", "x"}, {"a\t\nb", "a b"},
    };
    for (auto &c : cases) {
        char buf[64];
        strcpy(buf, c.in);
        UnifyWhiteSpaces(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST_F(ChatTextTest, ContainsAndFindWord) {
    // The last argument asks for an exact match of case: 0 finds "LL" in "Hello" at index 2, 1
    // does not. A null string or a search text longer than the other gives -1.
    EXPECT_EQ(StringContains("Hello", "LL", 0), 2);
    EXPECT_EQ(StringContains("Hello", "LL", 1), -1);
    EXPECT_EQ(StringContains("Hello", "ll", 1), 2);
    EXPECT_EQ(StringContains(nullptr, "a", 0), -1);
    EXPECT_EQ(StringContains("a", nullptr, 0), -1);
    EXPECT_EQ(StringContains("ab", "abc", 0), -1);
    // A match must be a whole word, so "bot" is found neither in "bots" nor in "robot". A space or
    // a period may come before it and '!' may follow, but a word after a comma and a space is not
    // found.
    struct {
        const char *text, *word;
        int at;  // -1: not found
    } cases[] = {
        {"hi bot!", "bot", 3}, {"hi bots", "bot", -1}, {"robot", "bot", -1}, {"hello, world", "world", -1},
        {"hello world", "world", 6}, {"HELLO world", "hello", 0}, {"a.b", "b", 2}, {"bot", "bots", -1},
    };
    for (auto &c : cases) {
        char buf[64];
        strcpy(buf, c.text);
        char *p = StringFindWord(buf, c.word, 0);
        // The result points into buf, so the difference gives the index.
        EXPECT_EQ(p ? (int)(p - buf) : -1, c.at) << c.text << " / " << c.word;
    }
    char buf[] = "HELLO";
    EXPECT_EQ(StringFindWord(buf, "hello", 1), nullptr);
}

TEST_F(ChatTextTest, SwapWordsStaysInsideItsBuffer) {
    // A word that already stands inside its replacement is left alone. Without that rule, a second
    // pass over "hello there" would give "hello there there". The text after the word decides:
    // "hello you" does become "hello there you".
    struct {
        const char *text, *word, *replacement, *out;
    } cases[] = {
        {"u there u", "u", "you", "you there you"},
        {"hello there", "hello", "hello there", "hello there"},  // already inside its replacement
        {"hello you", "hello", "hello there", "hello there you"},
        {"ur u", "u", "you", "ur you"},
        {"U.", "u", "you", "you."},
        {"you", "you", "u", "u"},
    };
    for (auto &c : cases) EXPECT_EQ(Swap(c.text, c.word, c.replacement), c.out) << c.text;

    // Near the end of the buffer a replacement that would not fit is skipped.
    std::string text = std::string(248, 'x') + " u";
    EXPECT_EQ(Swap(text.c_str(), "u", "you"), std::string(248, 'x') + " you");
    // This text has 254 characters and "you" would make it 256, one more than the 255 that fit
    // beside the terminator. The 250 characters above only grow to 252.
    text = std::string(252, 'x') + " u";
    EXPECT_EQ(Swap(text.c_str(), "u", "you"), text);
    // The limit is checked for one replacement at a time: 253 characters grow to exactly 255 with
    // the first word, and the second would need 257, so it stays "u".
    text = std::string(249, 'x') + " u u";
    EXPECT_EQ(Swap(text.c_str(), "u", "you"), std::string(249, 'x') + " you u");
}

TEST_F(ChatTextTest, SynonymFileAndItsErrors) {
    BotFile("syn.c", Chat_DataFile("syn.c"));
    botsynonyms = BotReadSynonymFile("syn.c");
    ASSERT_NE(botsynonyms, nullptr);
    EXPECT_EQ(Prints(), "loaded syn.c\n");
    EXPECT_EQ(botsynonyms->context, 1);
    EXPECT_FLOAT_EQ(botsynonyms->next->totalweight, 2);
    EXPECT_EQ(botsynonyms->next->next->context, 3);  // nested contexts add their bits
    EXPECT_STREQ(botsynonyms->next->next->firstsynonym->string, "red armor");
    botsynonyms = nullptr;

    std::string deep;
    for (int i = 0; i < 31; i++) deep += "1 { ";
    // 31 nested contexts still load; this text opens a 32nd and gets the report. It must be copied
    // before the closing braces are added to deep.
    std::string tooDeep = deep + "1 { ";
    for (int i = 0; i < 31; i++) deep += "} ";
    struct {
        std::string text;
        const char *error;  // none: loads
    } cases[] = {
        {"}", "too many }"},
        {"1 { [(\"a\", 1), (\"b\", 1)]", "missing }"},
        {tooDeep, "more than 32 context levels"},
        {deep, nullptr},
        {"1 { [(\"a\", 1)] }", "synonym must have at least two entries\n"},
        {"1 { [(\"\", 1), (\"b\", 1)] }", "empty string"},
        {"1 { foo }", "unexpected foo"},
        {"1 { [(\"a\", 1) (\"b\", 1)] }", "expected ], found ("},
        {"1 [", "expected {, found ["},
        {"2 { } 1 { [(\"a\", 0.5), (\"b\", 1.5)] }", nullptr},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        BotFile("bad.c", c.text);
        bot_synonymlist_t *syn = BotReadSynonymFile("bad.c");
        // An error gives up the whole file: the reader returns null even where valid entries came
        // first.
        if (c.error) {
            EXPECT_EQ(syn, nullptr) << c.text;
            EXPECT_EQ(Prints(), std::string("file bad.c, line 1: ") + c.error + "\n") << c.text;
        } else {
            EXPECT_EQ(Prints(), "loaded bad.c\n") << c.text;
        }
    }
    fake.prints.clear();
    EXPECT_EQ(BotReadSynonymFile("absent.c"), nullptr);
    EXPECT_EQ(Prints(), "counldn't load absent.c\n");
    EXPECT_EQ(fake.prints[0].first, PL_ERROR);
}

TEST_F(ChatTextTest, NormalizeVaryAndReplyForms) {
    // The first entry of a group is its normal form. Both groups of context 1 weigh 2 in total.
    // "hey" has weight 0, so it can be replaced but adds nothing to the running sum and can't be
    // picked.
    Synonyms("1 { [(\"you\", 1), (\"u\", 1)] [(\"hello\", 1), (\"hi\", 1), (\"hey\", 0)] }"
             "2 { [(\"zero\", 0), (\"nil\", 0)] }");
    // A group takes part only if its context is in the mask given: "u there" stays as it is under
    // 2, because the group with "u" belongs to 1.
    struct {
        const char *in;
        int context;
        const char *out;
    } normal[] = {
        {"u there", 1, "you there"}, {"you", 1, "you"}, {"hey u", 1, "hello you"}, {"u there", 2, "u there"},
    };
    for (auto &c : normal) {
        char buf[MAX_MESSAGE_SIZE];
        strcpy(buf, c.in);
        BotNormalizeSynonyms(buf, c.context);
        EXPECT_STREQ(buf, c.out) << c.in;
    }

    // random() picks the entry whose running sum of weights first passes it
    struct {
        int random;
        const char *in, *out;
    } vary[] = {
        {0, "hello hi", "hello hi"},            // 0: the group is skipped
        {10000, "hi hey", "hello hello"},       // 0.61 of 2: the first entry
        {24575, "hello hey you", "hi hi u"},    // 1.5 of 2: the second, in both groups
        {32767, "hello hey", "hello hey"},      // the whole weight: no entry passes it
    };
    for (auto &c : vary) {
        // Fixes what random() gives, so the pick can be worked out: 24575 / 32767 * 2 is 1.5,
        // which the first sum of 1 doesn't pass and the second of 2 does. The entry picked then
        // replaces the others of its group wherever they stand.
        chat_random_value = c.random;
        char buf[MAX_MESSAGE_SIZE];
        strcpy(buf, c.in);
        BotVarySynonyms(buf, 1);
        EXPECT_STREQ(buf, c.out) << c.random;
    }
    // The value must not be 0 here, since 0 skips a group by itself and would hide the case of
    // total weight 0.
    chat_random_value = 30000;
    char zero[MAX_MESSAGE_SIZE] = "nil zero";
    BotVarySynonyms(zero, 2);  // a group of total weight 0 changes nothing
    EXPECT_STREQ(zero, "nil zero");

    // Leading spaces are kept and only whole words change, so "uu" stays. In "  hi,u" the comma
    // ends "hi", but the "u" right after it is not taken as a new word.
    struct {
        const char *in, *out;
    } reply[] = {
        {"u are u", "you are you"}, {"  hi,u", "  hello,u"}, {"you hey", "you hello"}, {"uu u", "uu you"},
    };
    for (auto &c : reply) {
        char buf[MAX_MESSAGE_SIZE];
        strcpy(buf, c.in);
        BotReplySynonyms(buf, 1);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    // 253 characters and " u" already fill the 255 available, and the replacement would need 257.
    std::string full = std::string(253, 'x') + " u";
    char buf[MAX_MESSAGE_SIZE];
    strcpy(buf, full.c_str());
    BotReplySynonyms(buf, 1);  // "you" would not fit
    EXPECT_EQ(std::string(buf), full);
}

TEST_F(ChatTextTest, ChatMessageComponents) {
    // The two lengths lie on either side of a limit. After 249 characters "^v1^" fits, making 253;
    // after 250 even that short variable is refused, though it would only make 254, so the check
    // is not on the exact length. Long numbers and names are caught as well: 249 and the ten
    // characters of "^v1234567^" make 259.
    std::string s249(249, 's'), s250(250, 's');
    struct {
        std::string text;
        int ok;
        std::string out, prints;
    } cases[] = {
        {"\"a \", 0, b;", 1, "a ^v0^^rb^", ""},
        {"\"x\" \"y\";", 1, "xy", ""},  // adjacent strings are joined
        {"7, \"t\";", 1, "^v7^t", ""},
        {"5.5;", 0, "", "file m.c, line 1: unknown message component 5.5\n\n"},
        {"\"a\" 0;", 0, "a", "file m.c, line 1: expected ,, found 0\n"},
        {"\"a\",", 0, "a", "file m.c, line 1: couldn't read expected token\n"},
        {"\"" + std::string(255, 'l') + "\";", 1, std::string(255, 'l'), ""},
        {"\"" + std::string(256, 'l') + "\";", 0, "", "file m.c, line 1: chat message too long\n\n"},
        {"\"" + s249 + "\", 1;", 1, s249 + "^v1^", ""},
        {"\"" + s250 + "\", 1;", 0, s250, "file m.c, line 1: chat message too long\n\n"},
        {"\"" + s249 + "\", 1234567;", 0, s249, "file m.c, line 1: chat message too long\n\n"},
        {"\"" + s249 + "\", abcdefg;", 0, s249, "file m.c, line 1: chat message too long\n\n"},
        {"\"" + s249 + "\", a;", 1, s249 + "^ra^", ""},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        auto r = ReadMessage(c.text);
        EXPECT_EQ(r.first, c.ok) << c.text;
        EXPECT_EQ(r.second, c.out) << c.text;
        EXPECT_EQ(Prints(), c.prints) << c.text;
    }
}

TEST_F(ChatTextTest, RandomStringsPickedNewestFirst) {
    BotFile("rnd.c", Chat_DataFile("rnd.c"));
    botrandomstrings = BotReadRandomStringFile("rnd.c");
    EXPECT_EQ(Prints(), "loaded rnd.c\n");
    // Replaces the list from rnd.c and clears the prints, so that file's report has to be checked
    // before this call.
    Randoms("three = { \"a\"; \"b\"; \"c\"; } empty = { }");
    // The index is random / 32767 * 3 with the fraction dropped, counted from the newest string.
    // 10922 gives 0.99997 and so "c", 10923 just passes 1 and gives "b", 21845 just passes 2 and
    // gives "a". 32767 gives 3, one past the end, and still answers with the last string.
    struct {
        int random;
        const char *out;
    } cases[] = {{0, "c"}, {10922, "c"}, {10923, "b"}, {21845, "a"}, {32767, "a"}};
    for (auto &c : cases) {
        chat_random_value = c.random;
        EXPECT_STREQ(BotPickRandomString("three"), c.out) << c.random;
    }
    EXPECT_EQ(BotPickRandomString("Three"), nullptr);  // names compare exactly
    EXPECT_EQ(BotPickRandomString("empty"), nullptr);

    // A name must be a plain word, not a quoted string, and the last string of a list needs its
    // semicolon too.
    struct {
        const char *text, *prints;
    } errors[] = {
        {"\"x\" = { \"a\"; }", "file bad.c, line 1: unknown random \"x\"\n"},
        {"x { \"a\"; }", "file bad.c, line 1: expected =, found {\n"},
        {"x = { \"a\" }", "file bad.c, line 1: expected ,, found }\n"},
    };
    for (auto &e : errors) {
        fake.prints.clear();
        BotFile("bad.c", e.text);
        EXPECT_EQ(BotReadRandomStringFile("bad.c"), nullptr) << e.text;
        EXPECT_EQ(Prints(), e.prints) << e.text;
    }
}

TEST_F(ChatTextTest, ExpansionWithVariablesRandomsAndItsBounds) {
    Synonyms("1 { [(\"you\", 1), (\"u\", 1)] }");
    Randoms("greet = { \"hi \", 0; } loop = { loop; } long = { \"" + std::string(200, 'l') + "\"; }");
    bot_chatstate_t cs = {};
    bot_match_t match = {};
    strcpy(match.string, "u Bob");
    // An offset of -1 marks a variable as not set. The zeroes from the initialiser would instead
    // read as a variable at the start of the string.
    for (auto &v : match.variables) v.offset = -1;
    // Offset and length cut the variables out of "u Bob": {0, 1} is "u" and {2, 3} is "Bob".
    match.variables[0] = {0, 1};
    match.variables[1] = {2, 3};
    // Expansion repeats until no random string is left: "^rgreet^!" becomes "hi ^v0^!", then "hi
    // you!" once "u" has its normal form. A bad variable number or an unknown random string ends
    // the expansion, so the "b" after it is missing. An unknown escape loses only the escape
    // character, and the rest is kept.
    struct {
        const char *message;
        int reply;
        const char *out, *prints;
    } cases[] = {
        {"^rgreet^!", 0, "hi you!", ""},   // normalised variable
        {"^rgreet^!", 1, "hi you!", ""},   // reply form
        {"to ^v1^.", 0, "to Bob.", ""},
        {"a^v3^b", 0, "ab", ""},           // a variable not set adds nothing
        {"a^v8^b", 0, "a", "BotConstructChat: message a^v8^b variable 8 out of range\n"},
        {"a^v12x^b", 0, "a", "BotConstructChat: message a^v12x^b variable 100000 out of range\n"},
        {"^rnone^", 0, "", "BotConstructChat: unknown random string none\n"},
        {"x^qy", 0, "xqy", "BotConstructChat: message \"x^qy\" invalid escape char\n"},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        std::string message = Encoded(c.message);
        BotExpandChatMessage(&cs, message.c_str(), 0, &match, 1, c.reply);
        EXPECT_EQ(Visible(cs.chatmessage), c.out) << c.message;
        EXPECT_EQ(Visible(Prints()), c.prints) << c.message;
    }

    fake.prints.clear();
    // The string loop holds only a reference to itself, so the text comes out of every pass
    // unchanged and only the limit on passes ends the expansion.
    std::string loop = Encoded("^rloop^");
    BotExpandChatMessage(&cs, loop.c_str(), 0, &match, 0, 0);
    EXPECT_EQ(Visible(Prints()), "too many expansions in chat message\n^rloop^\n");
    EXPECT_EQ(fake.prints[0].first, PL_WARNING);

    // nothing ever grows past 255 characters
    std::string big = std::string(100, 'a') + Encoded("^rlong^");
    fake.prints.clear();
    BotExpandChatMessage(&cs, big.c_str(), 0, &match, 0, 0);
    EXPECT_EQ(Prints(), "BotConstructChat: message \"" + big + "\" too long\n");
    // 100 and 200 characters would make 300. A random string goes in whole or not at all, so only
    // the text before it is left.
    EXPECT_EQ(std::string(cs.chatmessage), std::string(100, 'a'));
    match.variables[1] = {0, 5};  // "u Bob", normalised to seven characters
    // "u Bob" doesn't fit after 251 characters in either form: it makes 256 as it stands and 258
    // normalised.
    big = std::string(251, 'a') + Encoded("^v1^");
    fake.prints.clear();
    BotExpandChatMessage(&cs, big.c_str(), 0, &match, 0, 0);
    EXPECT_EQ(Prints(), "BotConstructChat: message " + big + " too long\n");
    EXPECT_LE(strlen(cs.chatmessage), 255u);
    match.variables[1] = {100, 1000};  // lengths from the game module are bounded by the string
    fake.prints.clear();
    std::string var = Encoded("^v1^");
    BotExpandChatMessage(&cs, var.c_str(), 0, &match, 0, 0);
    // Offset 100 lies past the end of the five characters of "u Bob", so there is nothing to copy,
    // whatever the length says.
    EXPECT_STREQ(cs.chatmessage, "");
}

TEST_F(ChatTextTest, IntegrityCheckLogsEachMissingRandomOnce) {
    Randoms("known = { \"k\"; }");
    // Logging is switched on by this variable, so it is set before the log is opened.
    LibVarSet("log", "1");
    BotLogOpen("botlib.log");
    fake.prints.clear();
    bot_stringlist_t *list = nullptr;
    for (const char *m : {"^rknown^ ^rmissing^ ^v1^", "^rmissing^^rother^", "^v2"}) {
        std::string message = Encoded(m);
        // The list holds the names already logged and has to be passed on from message to message.
        // That is why "missing", used in the first two messages, is logged once. Known strings and
        // variables add nothing, and the unclosed "^v2" passes without a report.
        list = BotCheckChatMessageIntegrety(message.c_str(), list);
    }
    // The entries can be read while the log is still open; it is closed only in TearDown.
    EXPECT_EQ(fake.files["botlib.log"],
              "missing = {\"missing\"} //MISSING RANDOM\r\nother = {\"other\"} //MISSING RANDOM\r\n");
    // The list belongs to the caller, who has to free it after the last message.
    BotFreeStringList(list);
    std::string bad = Encoded("^x");
    BotFreeStringList(BotCheckChatMessageIntegrety(bad.c_str(), nullptr));
    EXPECT_EQ(Visible(Prints()), "BotCheckChatMessageIntegrety: message \"^x\" invalid escape char\n");
}

}  // namespace
