// Initial and reply chats: per-bot chat files with typed lines and the cache that shares them
// between states, the reply chat file with its keys, and the choice of the line a bot says, which
// rests for 20 seconds once used.
#include "botlib/be_ai_chat.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

#include <string.h>

// Loads the lines bots can say and picks among them. BotLoadChatFile gives a chat state its
// bot_chat_t, read by BotReadInitialChat or found in ichatdata; BotInitialChat then picks a line
// of one type from it, and does nothing while no chat is loaded. BotReplyChat instead tests a
// message against the keys of the chats in botreplychats, ranked by priority. Both append the
// caller's variables to a match record and end in BotExpandChatMessage. The times of lines live in
// the loaded data, so states that use the same data share them.
#define CHAT_LINE_REST 20  // seconds before a line used may be used again
#define CHAT_LINE_LOADED -40  // the time of a loaded line: usable at once

bot_replychat_t *botreplychats;

// One slot of the cache, found by the pair of file name and chat name. A null chat marks the slot
// as free.
typedef struct bot_ichatdata_s {
    bot_chat_t *chat;
    char chatname[64];  // at most 63 used
    char filename[64];
} bot_ichatdata_t;

// Slots fill one by one and are emptied together by BotFreeChatCache. None is given up earlier, so
// up to then there is room for MAX_ICHATCACHE different chats.
static bot_ichatdata_t ichatdata[MAX_ICHATCACHE];  // used only while bot_reloadcharacters is 0

// == chat files

// Messages of a chat are checked only for a library set up with bot_developer.
static void BotCheckInitialChatIntegrety(bot_chat_t *chat) {
    // The list that one call returns goes into the next, and is freed once after the last message.
    bot_stringlist_t *list = nullptr;
    for (bot_chattype_t *t = chat->types; t; t = t->next) {
        for (bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next)
            list = BotCheckChatMessageIntegrety(m->chatmessage, list);
    }
    BotFreeStringList(list);
}

// Skips a chat that is not the one wanted, up to the brace that closes it.
static void Chat_SkipBraces(precomp_source_t *source) {
    token_t token;
    // Starts at 1 because the caller has already read the opening brace. For a chat holding one
    // type the depth goes 1, 2, 1, 0. The end of the source stops the loop as well.
    int depth = 1;
    while (depth > 0 && Precomp_ReadToken(source, &token)) {
        if (!strcmp(token.string, "{")) depth++;
        else if (!strcmp(token.string, "}")) depth--;
    }
}

// Reads the file twice through the same code. In the first pass block.base is null, the takes
// return null and only the room needed is added up; the second pass fills one block with the chat,
// its types, messages and texts. Code that touches a taken item therefore has to allow for null.
// Returns null on a syntax error or when the chat is not in the file.
bot_chat_t *BotReadInitialChat(const char *chatfile, const char *chatname) {
    chat_block_t block = {nullptr, 0, 0};
    bot_chat_t *chat = nullptr;
    for (int pass = 0; pass < 2; pass++) {
        precomp_source_t *source = ChatBlock_BeginPass(&block, pass, chatfile, 0);
        if (!source) {
            BotFreeMemory(block.base);
            return nullptr;
        }
        // Taken before anything else, so that the chat lies at the start of the block and freeing
        // the chat frees all that belongs to it.
        chat = (bot_chat_t *)ChatBlock_Take(&block, sizeof(bot_chat_t));
        // Both flags start afresh in each pass. Errors clear ok instead of returning, so that the
        // source is freed in one place below.
        int foundchat = 0, ok = 1;
        token_t token;
        while (ok && Precomp_ReadToken(source, &token)) {
            if (strcmp(token.string, "chat")) {
                Precomp_SourceError(source, "unknown definition %s\n", token.string);
                ok = 0;
                break;
            }
            if (!Precomp_ExpectTokenType(source, TOKEN_STRING, 0, &token)) {
                ok = 0;
                break;
            }
            Lex_StripDoubleQuotes(token.string);
            if (!Precomp_ExpectTokenString(source, "{")) {
                ok = 0;
                break;
            }
            // Names are compared without regard to case. Reading goes on after the wanted chat, so
            // a second chat of the same name adds its types to the first.
            if (V_stricmp(token.string, chatname)) {
                Chat_SkipBraces(source);
                continue;
            }
            foundchat = 1;
            while (ok) {
                if (!Precomp_ExpectAnyToken(source, &token)) {
                    ok = 0;
                    break;
                }
                if (!strcmp(token.string, "}")) break;
                if (strcmp(token.string, "type")) {
                    Precomp_SourceError(source, "expected type found %s\n", token.string);
                    ok = 0;
                    break;
                }
                if (!Precomp_ExpectTokenType(source, TOKEN_STRING, 0, &token) ||
                    !Precomp_ExpectTokenString(source, "{")) {
                    ok = 0;
                    break;
                }
                Lex_StripDoubleQuotes(token.string);
                bot_chattype_t *type = (bot_chattype_t *)ChatBlock_Take(&block, sizeof(bot_chattype_t));
                // With a block in hand, a null type means that this pass needs more room than the
                // first one measured.
                if (block.base && !type) {
                    Precomp_SourceError(source, "file changed while being read");
                    ok = 0;
                    break;
                }
                if (type) {
                    V_strncpyz(type->name, token.string, sizeof(type->name));
                    // Types are put in front, so of two types with the same name BotFindChatType
                    // finds the one read last.
                    type->next = chat->types;
                    chat->types = type;
                }
                while (!Precomp_CheckTokenString(source, "}")) {
                    char chatmessagestring[MAX_MESSAGE_SIZE];
                    if (!BotReadChatMessage(source, chatmessagestring)) {
                        ok = 0;
                        break;
                    }
                    bot_chatmessage_t *m = (bot_chatmessage_t *)ChatBlock_Take(&block, sizeof(bot_chatmessage_t));
                    char *text = ChatBlock_String(&block, chatmessagestring);
                    if (block.base && (!m || !text)) {
                        Precomp_SourceError(source, "file changed while being read");
                        ok = 0;
                        break;
                    }
                    if (m) {
                        m->chatmessage = text;
                        m->time = CHAT_LINE_LOADED;
                        m->next = type->firstchatmessage;
                        type->firstchatmessage = m;
                        type->numchatmessages++;
                    }
                }
            }
        }
        // Freed before the results are looked at, so that the error returns below have no source
        // left to close.
        Precomp_FreeSource(source);
        if (!ok) {
            BotFreeMemory(block.base);
            return nullptr;
        }
        // The first pass already gets here, so a missing chat is reported before the file is read
        // again.
        if (!foundchat) {
            botimport.Print(PL_ERROR, "couldn't find chat %s in %s\n", chatname, chatfile);
            BotFreeMemory(block.base);
            return nullptr;
        }
    }
    botimport.Print(PL_MESSAGE, "loaded %s from %s\n", chatname, chatfile);
    if (botlibglobals.developer) BotCheckInitialChatIntegrety(chat);
    return chat;
}

// Data read with bot_reloadcharacters set is the state's own; otherwise the cache holds it. The
// owner is kept with the state, so that the switch changing in between frees nothing twice.
void BotReleaseChatData(bot_chatstate_t *cs) {
    if (cs->ownchat) BotFreeMemory(cs->chat);
    cs->chat = nullptr;
    cs->ownchat = 0;
}

// States that took their chat from the cache keep plain pointers into it, so this is for when none
// of them will use its chat again. Clearing a slot makes it free and removes its names.
void BotFreeChatCache(void) {
    for (int i = 0; i < MAX_ICHATCACHE; i++) {
        BotFreeMemory(ichatdata[i].chat);
        memset(&ichatdata[i], 0, sizeof(ichatdata[i]));
    }
}

// The old chat is released first, so a failed load leaves the state without a chat, which
// BotInitialChat and BotNumInitialChats accept. With bot_reloadcharacters set, the file is read
// anew and the cache neither searched nor filled.
int BotLoadChatFile(int chatstate, const char *chatfile, const char *chatname) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    if (!cs || !chatfile || !chatname) return BLR_CHATFILE;
    BotReleaseChatData(cs);
    int cache = !LibVarGetValue("bot_reloadcharacters");
    bot_ichatdata_t *slot = nullptr;
    if (cache) {
        // Cut to 63 characters just as the names in the slots are; compared uncut, a longer name
        // would never find its own entry.
        char file[64], name[64];
        V_strncpyz(file, chatfile, sizeof(file));
        V_strncpyz(name, chatname, sizeof(name));
        for (int i = 0; i < MAX_ICHATCACHE; i++) {
            bot_ichatdata_t *d = &ichatdata[i];
            // The first free slot is kept for later, but the search goes on, since a chat already
            // loaded goes before a new read.
            if (!d->chat) {
                if (!slot) slot = d;
                continue;
            }
            if (!strcmp(d->filename, file) && !strcmp(d->chatname, name)) {
                // BotReleaseChatData has set ownchat to 0, so this state will not free what
                // belongs to the cache.
                cs->chat = d->chat;
                return BLR_OK;
            }
        }
        // Refused before the file is read, because the cache could not hold the result and the
        // state would not own it.
        if (!slot) {
            botimport.Print(PL_FATAL, "ichatdata table full; couldn't load chat %s from %s\n", chatname, chatfile);
            return BLR_CHATFILE;
        }
    }
    cs->chat = BotReadInitialChat(chatfile, chatname);
    if (!cs->chat) {
        botimport.Print(PL_FATAL, "couldn't load chat %s from %s\n", chatname, chatfile);
        return BLR_CHATFILE;
    }
    // Exactly one side frees the data: the state when it was read outside the cache, otherwise
    // BotFreeChatCache.
    cs->ownchat = !cache;
    if (cache) {
        // A slot is certain here: with the cache in use, a full table has already returned.
        slot->chat = cs->chat;
        V_strncpyz(slot->chatname, chatname, sizeof(slot->chatname));
        V_strncpyz(slot->filename, chatfile, sizeof(slot->filename));
    }
    return BLR_OK;
}

// == initial chats

static bot_chattype_t *BotFindChatType(bot_chat_t *chat, const char *type) {
    for (bot_chattype_t *t = chat->types; t; t = t->next) {
        if (!V_stricmp(t->name, type)) return t;
    }
    return nullptr;
}

// Picks one of the lines of the type that are not resting; when all rest, the one used longest ago
// is answered and left resting.
char *BotPickInitialChatMessage(bot_chatstate_t *cs, const char *type) {
    // Needs a state with a chat; the callers check that. Returns null for an unknown type or a
    // type without lines. The text belongs to the chat data and is not copied.
    bot_chattype_t *t = BotFindChatType(cs->chat, type);
    if (!t) return nullptr;
    float now = BotChatTime();
    int n = 0;
    for (bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next) {
        if (m->time <= now) n++;
    }
    if (n > 0) {
        // A random value of 1 would give n, one past the last usable line, hence the limit. With 3
        // usable lines, 0.5 gives index 1.
        int index = (int)(BotLibRandom() * n);
        if (index >= n) index = n - 1;
        for (bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next) {
            if (m->time > now) continue;
            // Counts down over usable lines only: index 1 passes the first of them and takes the
            // second, however many resting lines lie between.
            if (index-- > 0) continue;
            // The time stored is when the line becomes usable again, not when it was used: a line
            // picked at 100 gets 120 and counts again from 120 on.
            m->time = now + CHAT_LINE_REST;
            return m->chatmessage;
        }
    }
    bot_chatmessage_t *oldest = nullptr;
    for (bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next) {
        // The smallest time belongs to the line that would be ready soonest. It is not stamped
        // anew, so its rest ends as already set.
        if (!oldest || m->time < oldest->time) oldest = m;
    }
    return oldest ? oldest->chatmessage : nullptr;
}

// Counts resting lines too. A bad handle, a state without a chat and an unknown type all give 0.
// With bot_testichat set, the count is also printed.
int BotNumInitialChats(int chatstate, const char *type) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    if (!cs || !cs->chat || !type) return 0;
    bot_chattype_t *t = BotFindChatType(cs->chat, type);
    int n = t ? t->numchatmessages : 0;
    if (t && LibVarGetValue("bot_testichat")) {
        botimport.Print(PL_MESSAGE, "%s has %d chat lines\n", type, n);
        botimport.Print(PL_MESSAGE, "-------------------\n");
    }
    return n;
}

// A null argument leaves its variable as it was, so a reply keeps what a key's template captured
// there; a given text replaces the captured one.
static void Chat_AppendVariables(bot_match_t *match, const char *vars[MAX_MATCHVARIABLES]) {
    for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
        if (vars[i]) BotMatchAppendVariable(match, i, vars[i]);
    }
}

// The expanded line is left in the state's chatmessage. With var0 "Bob" and var1 "rail" the record
// holds "Bobrail", variable 0 at offset 0 with length 3 and variable 1 at offset 3 with length 4.
void BotInitialChat(int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
                    const char *var2, const char *var3, const char *var4, const char *var5, const char *var6,
                    const char *var7) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    if (!cs || !cs->chat || !type) return;
    char *message = BotPickInitialChatMessage(cs, type);
    if (!message) return;
    bot_match_t match;
    // The record has to start with an empty text, as the variables are appended behind whatever it
    // holds.
    memset(&match, 0, sizeof(match));
    const char *vars[MAX_MATCHVARIABLES] = {var0, var1, var2, var3, var4, var5, var6, var7};
    Chat_AppendVariables(&match, vars);
    BotExpandChatMessage(cs, message, mcontext, &match, 0, 0);
}

// == reply chat file

void BotReleaseReplyChats(bot_replychat_t *replychats) {
    // Also takes lists that were read only in part, since nodes come from cleared memory and are
    // linked before they are filled. A message is one free because its text lies in the same
    // block; a key's string has a block of its own.
    while (replychats) {
        bot_replychat_t *next = replychats->next;
        for (bot_replychatkey_t *key = replychats->keys; key;) {
            bot_replychatkey_t *nextkey = key->next;
            BotReleaseMatchPieces(key->match);
            BotFreeMemory(key->string);
            BotFreeMemory(key);
            key = nextkey;
        }
        for (bot_chatmessage_t *m = replychats->firstchatmessage; m;) {
            bot_chatmessage_t *nextm = m->next;
            BotFreeMemory(m);
            m = nextm;
        }
        BotFreeMemory(replychats);
        replychats = next;
    }
}

static int Chat_PieceHasVariable(bot_matchpiece_t *pieces) {
    for (bot_matchpiece_t *mp = pieces; mp; mp = mp->next) {
        if (mp->type == MT_VARIABLE) return 1;
    }
    return 0;
}

// The first string alternative of the template that holds the text, ignoring case.
static bot_matchstring_t *Chat_PieceStringHolding(bot_matchpiece_t *pieces, const char *text) {
    for (bot_matchpiece_t *mp = pieces; mp; mp = mp->next) {
        if (mp->type != MT_STRING) continue;
        for (bot_matchstring_t *ms = mp->firststring; ms; ms = ms->next) {
            if (StringContains(ms->string, text, 0) != -1) return ms;
        }
    }
    return nullptr;
}

// Only warns about keys that work against each other; the chat is kept as it was read. The tests
// follow the way BotReplyChat judges keys.
void BotCheckReplyChatKeys(precomp_source_t *source, bot_replychatkey_t *keys) {
    int plain = 0;
    for (bot_replychatkey_t *key = keys; key; key = key->next) {
        // BotReplyChat needs at least one true key without a prefix, so a chat whose keys all have
        // one can never be chosen.
        if (!(key->flags & (RCKFL_AND | RCKFL_NOT))) plain = 1;
    }
    if (!plain) Precomp_SourceWarning(source, "all keys have a & or ! prefix");
    for (bot_replychatkey_t *key = keys; key; key = key->next) {
        if (!(key->flags & RCKFL_STRING)) continue;
        for (bot_replychatkey_t *other = keys; other; other = other->next) {
            if (other == key || (other->flags & RCKFL_NOT)) continue;
            // A template without variables matches only its own fixed texts. If none of them holds
            // the & key, as with & "gun" beside ("hello"), no message can satisfy both.
            if ((key->flags & RCKFL_AND) && (other->flags & RCKFL_VARIABLES)) {
                if (!Chat_PieceHasVariable(other->match) && !Chat_PieceStringHolding(other->match, key->string))
                    Precomp_SourceWarning(source,
                                          "one of the match templates does not leave space for the key %s with "
                                          "the & prefix",
                                          key->string);
            }
            // A ! key found inside another key works against it: with ! "gun" beside "big gun", a
            // message that holds "big gun" is rejected by the first.
            if (!(key->flags & RCKFL_NOT)) continue;
            if ((other->flags & RCKFL_STRING) && StringContains(other->string, key->string, 0) != -1)
                Precomp_SourceWarning(source, "the key %s with prefix ! is inside the key %s", key->string,
                                      other->string);
            // The same test for templates, made against each alternative since any of them may be
            // the one that matches.
            if (other->flags & RCKFL_VARIABLES) {
                for (bot_matchpiece_t *mp = other->match; mp; mp = mp->next) {
                    if (mp->type != MT_STRING) continue;
                    for (bot_matchstring_t *ms = mp->firststring; ms; ms = ms->next) {
                        if (StringContains(ms->string, key->string, 0) != -1)
                            Precomp_SourceWarning(source,
                                                  "the key %s with prefix ! is inside the match template string %s",
                                                  key->string, ms->string);
                    }
                }
            }
        }
    }
    // A plain string key can make the chat fit while the template fails, and then the line is said
    // without the variables the template would have captured.
    int variables = 0, strings = 0;
    for (bot_replychatkey_t *key = keys; key; key = key->next) {
        if (key->flags & (RCKFL_AND | RCKFL_NOT)) continue;
        if ((key->flags & RCKFL_VARIABLES) && Chat_PieceHasVariable(key->match)) variables = 1;
        if (key->flags & RCKFL_STRING) strings = 1;
    }
    if (variables && strings)
        Precomp_SourceWarning(source,
                              "variables from the match template(s) could be invalid when outputting one of the "
                              "chat messages");
}

static char *Chat_CopyString(const char *text) {
    char *s = (char *)BotGetHunkMemory((int)strlen(text) + 1);
    if (s) strcpy(s, text);
    return s;
}

// One key after its optional prefix; names of a name list are joined by backslashes, cut to what a
// chat text holds.
static int BotReadReplyChatKey(precomp_source_t *source, token_t *token, bot_replychatkey_t *key) {
    // One prefix at most: after & or ! the next token must be the key itself, so a second prefix
    // ends as an unexpected token.
    if (!strcmp(token->string, "&")) {
        key->flags |= RCKFL_AND;
        if (!Precomp_ExpectAnyToken(source, token)) return 0;
    } else if (!strcmp(token->string, "!")) {
        key->flags |= RCKFL_NOT;
        if (!Precomp_ExpectAnyToken(source, token)) return 0;
    }
    // String tokens still have their quotes here, so name is the keyword while "name" in quotes
    // falls through to a string key.
    if (!strcmp(token->string, "name")) {
        key->flags |= RCKFL_NAME;
    } else if (!strcmp(token->string, "female")) {
        key->flags |= RCKFL_GENDERFEMALE;
    } else if (!strcmp(token->string, "male")) {
        key->flags |= RCKFL_GENDERMALE;
    } else if (!strcmp(token->string, "it")) {
        key->flags |= RCKFL_GENDERLESS;
    } else if (!strcmp(token->string, "(")) {
        key->flags |= RCKFL_VARIABLES;
        return BotReadMatchPieces(source, ")", &key->match);
    } else if (!strcmp(token->string, "<")) {
        key->flags |= RCKFL_BOTNAMES;
        char names[MAX_MESSAGE_SIZE] = "";
        do {
            if (!Precomp_ExpectTokenType(source, TOKEN_STRING, 0, token)) return 0;
            Lex_StripDoubleQuotes(token->string);
            // "Bob" and "Ann" become Bob\Ann. The separator keeps the search for a bot's name from
            // finding one made up of the end of one entry and the start of the next.
            if (names[0]) V_strcat(names, sizeof(names), "\\");
            V_strcat(names, sizeof(names), token->string);
        } while (Precomp_CheckTokenString(source, ","));
        if (!Precomp_ExpectTokenString(source, ">")) return 0;
        key->string = Chat_CopyString(names);
        return key->string != nullptr;
    } else if (token->type == TOKEN_STRING) {
        key->flags |= RCKFL_STRING;
        Lex_StripDoubleQuotes(token->string);
        key->string = Chat_CopyString(token->string);
        return key->string != nullptr;
    } else {
        Precomp_SourceError(source, "unexpected token %s\n", token->string);
        return 0;
    }
    return 1;
}

// A chat is written as [ keys ] = priority { messages }. After a failure everything read so far is
// released and null returned; on success the caller owns the list and frees it with
// BotReleaseReplyChats.
bot_replychat_t *BotReadReplyChatFile(const char *filename) {
    precomp_source_t *source = BotLoadChatSource(filename);
    if (!source) return nullptr;
    bot_replychat_t *list = nullptr;
    token_t token;
    while (Precomp_ReadToken(source, &token)) {
        if (strcmp(token.string, "[")) {
            Precomp_SourceError(source, "expected [, found %s", token.string);
            goto fail;
        }
        bot_replychat_t *rchat = (bot_replychat_t *)BotGetClearedHunkMemory(sizeof(bot_replychat_t));
        if (!rchat) goto fail;
        // Put in front, so the list runs from the last chat in the file to the first. It is linked
        // at once so that fail can release it half read.
        rchat->next = list;
        list = rchat;
        while (1) {
            if (!Precomp_ExpectAnyToken(source, &token)) goto fail;
            if (!strcmp(token.string, "]")) break;
            bot_replychatkey_t *key = (bot_replychatkey_t *)BotGetClearedHunkMemory(sizeof(bot_replychatkey_t));
            if (!key) goto fail;
            // Linked before it is read, for then fail also frees a string or template the key
            // already holds.
            key->next = rchat->keys;
            rchat->keys = key;
            if (!BotReadReplyChatKey(source, &token, key)) goto fail;
            // The result is not looked at: a comma between keys may be left out.
            Precomp_CheckTokenString(source, ",");
        }
        BotCheckReplyChatKeys(source, rchat->keys);
        if (!Precomp_ExpectTokenString(source, "=") || !Precomp_ExpectTokenType(source, TOKEN_NUMBER, 0, &token) ||
            !Precomp_ExpectTokenString(source, "{"))
            goto fail;
        rchat->priority = Precomp_NarrowFloat(token.floatvalue);
        while (!Precomp_CheckTokenString(source, "}")) {
            char chatmessagestring[MAX_MESSAGE_SIZE];
            if (!BotReadChatMessage(source, chatmessagestring)) goto fail;
            int len = (int)strlen(chatmessagestring) + 1;
            // One block for the message and its text, as BotReleaseReplyChats frees only the
            // message.
            bot_chatmessage_t *m = (bot_chatmessage_t *)BotGetClearedHunkMemory((int)sizeof(bot_chatmessage_t) + len);
            if (!m) goto fail;
            m->chatmessage = (char *)(m + 1);
            memcpy(m->chatmessage, chatmessagestring, len);
            m->time = CHAT_LINE_LOADED;
            m->next = rchat->firstchatmessage;
            rchat->firstchatmessage = m;
            rchat->numchatmessages++;
        }
    }
    Precomp_FreeSource(source);
    botimport.Print(PL_MESSAGE, "loaded %s\n", filename);
    if (botlibglobals.developer) {
        bot_stringlist_t *names = nullptr;
        for (bot_replychat_t *r = list; r; r = r->next) {
            for (bot_chatmessage_t *m = r->firstchatmessage; m; m = m->next)
                names = BotCheckChatMessageIntegrety(m->chatmessage, names);
        }
        BotFreeStringList(names);
    }
    // A file without chats gives null just as a failure does; this message tells the two apart.
    if (!list) botimport.Print(PL_MESSAGE, "no rchats\n");
    return list;
fail:
    BotReleaseReplyChats(list);
    Precomp_FreeSource(source);
    return nullptr;
}

// == replies

static int BotReplyChatKeyTrue(bot_chatstate_t *cs, bot_replychatkey_t *key, bot_match_t *match) {
    // Tells whether the key's own condition holds; what & and ! make of the answer is left to
    // BotReplyChat. The reader sets one kind of flag per key, so the first one found decides.
    if (key->flags & RCKFL_NAME) return StringContains(match->string, cs->name, 0) != -1;
    // Here the bot's name is looked for in the key's joined names, not in the message.
    if (key->flags & RCKFL_BOTNAMES) return StringContains(key->string, cs->name, 0) != -1;
    if (key->flags & RCKFL_GENDERFEMALE) return cs->gender == CHAT_GENDERFEMALE;
    if (key->flags & RCKFL_GENDERMALE) return cs->gender == CHAT_GENDERMALE;
    if (key->flags & RCKFL_GENDERLESS) return cs->gender == CHAT_GENDERLESS;
    if (key->flags & RCKFL_STRING) return StringFindWord(match->string, key->string, 0) != nullptr;
    // Besides answering, this writes the captured variables into match, which the caller passes on
    // with the chosen line.
    if (key->flags & RCKFL_VARIABLES) return BotMatchPieces(key->match, match);
    return 0;
}

// Goes through all reply chats, remembers the best one with its line and its captured variables,
// and only then says something. Returns 1 when a line was expanded and 0 when no chat fits or the
// handle is bad. A null message counts as empty text.
int BotReplyChat(int chatstate, const char *message, int mcontext, int vcontext, const char *var0,
                 const char *var1, const char *var2, const char *var3, const char *var4, const char *var5,
                 const char *var6, const char *var7) {
    bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
    if (!cs) return 0;
    bot_match_t match, bestmatch;
    memset(&match, 0, sizeof(match));
    V_strncpyz(match.string, message ? message : "", MAX_MESSAGE_SIZE);
    // Below zero, so that a chat with priority 0 can still be chosen.
    int bestpriority = -1;
    bot_replychat_t *bestchat = nullptr;
    bot_chatmessage_t *bestline = nullptr;
    float now = BotChatTime();
    for (bot_replychat_t *rchat = botreplychats; rchat; rchat = rchat->next) {
        int fits = 0, rejected = 0;
        // A false & key or a true ! key rejects the chat at once, even after a plain key has made
        // it fit. A true & key alone does not make it fit.
        for (bot_replychatkey_t *key = rchat->keys; key && !rejected; key = key->next) {
            int res = BotReplyChatKeyTrue(cs, key, &match);
            if ((key->flags & RCKFL_AND) && !res) rejected = 1;
            else if ((key->flags & RCKFL_NOT) && res) rejected = 1;
            else if (!(key->flags & (RCKFL_AND | RCKFL_NOT)) && res) fits = 1;
        }
        if (rejected || !fits) continue;
        // Of two chats with the same whole priority the first in the list stays, which is the
        // later one in the file.
        if (rchat->priority <= bestpriority) continue;
        int n = 0;
        for (bot_chatmessage_t *m = rchat->firstchatmessage; m; m = m->next) {
            if (m->time <= now) n++;
        }
        int index = (int)(BotLibRandom() * n);
        if (n > 0 && index >= n) index = n - 1;
        bot_chatmessage_t *line = rchat->firstchatmessage;
        for (; line && index > 0; index--) line = line->next;
        // A chat without lines is passed over before it can raise bestpriority and shut out a chat
        // that has something to say.
        if (!line) continue;
        bestpriority = (int)rchat->priority;
        bestchat = rchat;
        bestline = line;
        // Copied now, because the templates of the chats still to come write their variables into
        // the same match.
        bestmatch = match;
    }
    if (!bestline) return 0;
    const char *vars[MAX_MATCHVARIABLES] = {var0, var1, var2, var3, var4, var5, var6, var7};
    // Done after the choice, so that the appended texts cannot make a key true.
    Chat_AppendVariables(&bestmatch, vars);
    if (!LibVarGetValue("bot_testrchat")) {
        // The reply chats are shared by all states, so the new time holds for every bot and not
        // just this one.
        bestline->time = now + CHAT_LINE_REST;
        BotExpandChatMessage(cs, bestline->chatmessage, mcontext, &bestmatch, vcontext, 1);
    } else {
        // With bot_testrchat set, every line of the chosen chat is expanded and printed and no
        // time is changed. The state's chatmessage is written over each time and ends up holding
        // the last one.
        for (bot_chatmessage_t *m = bestchat->firstchatmessage; m; m = m->next) {
            BotExpandChatMessage(cs, m->chatmessage, mcontext, &bestmatch, vcontext, 1);
            BotStripTildes(cs->chatmessage);
            botimport.Print(PL_MESSAGE, "%s\n", cs->chatmessage);
        }
    }
    return 1;
}
