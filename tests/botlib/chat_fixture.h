// The chat AI's test fixture: the library through its export table over the fake host, with the
// small bot files of tests/botlib/data (synonyms, random strings, match templates, reply chats and
// one bot's chats) in the fake file system under "botfiles", and a random source the test sets.
#pragma once

#include "botlib/be_ai_chat.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/botlib_fixture.h"

#include <fstream>
#include <sstream>
#include <string>

inline int chat_random_value;  // what the library's generator answers: random() is this / 32767
inline int Chat_Random(void) { return chat_random_value; }

inline std::string Chat_DataFile(const std::string &name) {
    std::ifstream f(std::string(VRELL3_SOURCE_DIR) + "/tests/botlib/data/" + name, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}

class ChatTest : public BotlibTest {
protected:
    botlib_import_t host;
    botlib_export_t *be = nullptr;
    ai_export_t *ai = nullptr;

    void SetUp() override {
        BotlibTest::SetUp();
        for (const char *name : {"syn.c", "rnd.c", "match.c", "rchat.c", "bob_c.c"}) {
            std::string text = Chat_DataFile(name);
            ASSERT_FALSE(text.empty()) << "tests/botlib/data/" << name;
            fake.files[std::string("botfiles/") + name] = text;
        }
        host = botimport;
        be = BotLibGetExports(BOTLIB_API_VERSION, &host);
        ASSERT_NE(be, nullptr);
        ai = &be->ai;
        chat_random_value = 0;
        BotLibSetRandom(Chat_Random);
    }
    void TearDown() override {
        if (botlibglobals.setup) be->BotLibShutdown();
        LibVarFreeAll();
        BotLibSetRandom(nullptr);
        BotlibTest::TearDown();
    }
    // Sets the library up; what its set-up printed is kept in setupPrints.
    void StartLibrary() {
        ASSERT_EQ(be->BotLibSetup(), BLR_OK);
        setupPrints = Prints();
        fake.prints.clear();
    }
    // A file in the fake file system under the bot data folder.
    void BotFile(const std::string &name, const std::string &text) { fake.files["botfiles/" + name] = text; }
    std::string setupPrints;
};
