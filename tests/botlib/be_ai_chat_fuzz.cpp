// Fuzzes the chat AI's readers and what they feed with arbitrary text: the same text is read as the
// synonym, random string, match, reply chat and chat files, then a few messages are matched,
// answered and expanded with what loaded. A pending message past 255 characters, an unterminated
// text, leaks and faults are findings. Seeds: tests/botlib/be_ai_chat_fuzz.seeds.
#include "botlib/be_ai_chat.h"
#include "botlib/l_libvar.h"
#include "tests/botlib/fake_host.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static int Fuzz_Random(void) { return 12345; }

static void Fuzz_CheckPending(int cs) {
    bot_chatstate_t *state = BotChatStateFromHandle(cs);
    if (!memchr(state->chatmessage, 0, MAX_MESSAGE_SIZE)) abort();
    char buf[MAX_MESSAGE_SIZE];
    BotGetChatMessage(cs, buf, sizeof(buf));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fake_Install();
    BotLibSetRandom(Fuzz_Random);
    botlibglobals.maxclients = 4;
    std::string text((const char *)data, size);
    for (const char *name : {"botfiles/f.c", "botfiles/bob.c"}) fake.files[name] = text;

    botsynonyms = BotReadSynonymFile("f.c");
    botrandomstrings = BotReadRandomStringFile("f.c");
    botmatchtemplates = BotReadMatchFile("f.c");
    botreplychats = BotReadReplyChatFile("f.c");

    int cs = BotAllocChatState();
    BotSetChatName(cs, "bob", 1);
    BotLoadChatFile(cs, "bob.c", "bob");
    const char *messages[] = {"bob says: hello", "hi there u", "", "a b c d e f g h i j k l m n o p"};
    for (const char *m : messages) {
        bot_match_t match;
        memset(&match, 0, sizeof(match));
        BotFindMatch(m, &match, -1);
        for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
            char var[MAX_MESSAGE_SIZE];
            BotMatchVariable(&match, i, var, sizeof(var));
        }
        BotReplyChat(cs, m, -1, -1, "bob", m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        Fuzz_CheckPending(cs);
        char normal[MAX_MESSAGE_SIZE];
        V_strncpyz(normal, m, sizeof(normal));
        BotNormalizeSynonyms(normal, -1);
        if (!memchr(normal, 0, sizeof(normal))) abort();
    }
    // every line of every chat type, and every random string, expanded
    if (bot_chatstate_t *state = BotChatStateFromHandle(cs); state->chat) {
        for (bot_chattype_t *t = state->chat->types; t; t = t->next) {
            BotInitialChat(cs, t->name, -1, "bob", "x", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            Fuzz_CheckPending(cs);
        }
    }
    for (bot_randomlist_t *r = botrandomstrings; r; r = r->next) {
        bot_match_t match;
        memset(&match, 0, sizeof(match));
        for (bot_randomstring_t *s = r->firstrandomstring; s; s = s->next) {
            BotExpandChatMessage(BotChatStateFromHandle(cs), s->string, -1, &match, -1, 1);
            Fuzz_CheckPending(cs);
        }
    }
    BotShutdownChatAI();
    LibVarFreeAll();
    if (!fake.blocks.empty() || !fake.open.empty()) abort();
    for (void *p : fake.hunk) free(p);  // level memory goes with the level: here, with the input
    fake.hunk.clear();
    return 0;
}
