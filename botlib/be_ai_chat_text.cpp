// Chat text: white space, word search and replacement, the synonym and random string files, the
// encoded chat message read from scripts, and its expansion into a chat state's pending message.
// Chat text comes from other players, so no replacement or expansion grows a text past
// MAX_MESSAGE_SIZE.
#include "botlib/be_ai_chat.h"
#include "botlib/be_interface.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"

#include <ctype.h>
#include <string.h>

// Cleans, searches and rewrites chat text, reads synonym and random string scripts into linked
// lists, and turns encoded messages into finished text. Both file readers go through their script
// twice: the first pass only measures, the second fills a single block of exactly that size.
// BotReadChatMessage stores variable and random string references between escape characters, and
// BotExpandChatMessage resolves them by running BotConstructChat again for as long as random
// strings come in. The synonym functions and the random string lookup work on the two global lists
// below, so these must be set before a message is expanded.
bot_synonymlist_t *botsynonyms;
// Null is a valid state: BotFindRandomList then finds no name, and a random string reference ends
// the expansion with an error.
bot_randomlist_t *botrandomstrings;

// == text tools

int BotIsChatWhiteSpace(char c) {
    // Letters, digits and the punctuation listed below are kept. Everything else counts as white
    // space, including '!' and bytes outside ASCII.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 0;
    // strchr also finds the terminating zero of its list, so without the test of c a zero byte
    // would pass for punctuation.
    if (c && strchr("()?:'/,.[]-_+=", c)) return 0;
    return 1;
}

// toupper is undefined for negative values other than EOF, so a char above 127 has to be made
// unsigned first.
static int Chat_Upper(char c) { return toupper((unsigned char)c); }

// Returns the offset of the first place where str2 occurs, even inside a word, or -1 for none or a
// null argument. An offset of 0 is a hit, so the result can't be used as a truth value. An empty
// str2 is found at 0.
int StringContains(const char *str1, const char *str2, int casesensitive) {
    if (!str1 || !str2) return -1;
    // Last offset at which str2 still fits; it is negative when str2 is the longer one, and then
    // the loop doesn't run.
    int len = (int)strlen(str1) - (int)strlen(str2);
    for (int i = 0; i <= len; i++, str1++) {
        int j;
        for (j = 0; str2[j]; j++) {
            if (casesensitive ? str1[j] != str2[j] : Chat_Upper(str1[j]) != Chat_Upper(str2[j])) break;
        }
        if (!str2[j]) return i;
    }
    return -1;
}

// These four characters bound a word for StringFindWord. The set is separate from
// BotIsChatWhiteSpace, which keeps '.' and ',' as text.
static int Chat_WordSeparator(char c) { return c == ' ' || c == '.' || c == ',' || c == '!'; }

// Finds word as a whole word and returns a pointer into str, not a copy. The first try is at str
// itself, whatever stands before it in a larger text; BotReplySynonyms relies on this to test one
// position.
char *StringFindWord(char *str, const char *word, int casesensitive) {
    if (!str || !word) return nullptr;
    int n = (int)strlen(str) - (int)strlen(word);
    char *p = str;
    for (int i = 0; i <= n; i++, p++) {
        // Later tries start just behind a separator. Looking for "in" in "begin in", the first try
        // fails at 0, the next skips to the blank at 5 and matches at 6, so the end of "begin" is
        // never compared.
        if (i > 0) {
            while (*p && !Chat_WordSeparator(*p)) p++;
            if (!*p) return nullptr;
            p++;
        }
        int j;
        for (j = 0; word[j]; j++) {
            if (casesensitive ? p[j] != word[j] : Chat_Upper(p[j]) != Chat_Upper(word[j])) break;
        }
        // The match must also end at a separator or at the end of the text; otherwise "red" would
        // be found in "reduce".
        if (!word[j] && (!p[j] || Chat_WordSeparator(p[j]))) return p;
    }
    return nullptr;
}

// Replaces word by replacement in place, ignoring case. The buffer must hold MAX_MESSAGE_SIZE
// bytes, since the text may grow up to that limit whatever its present length.
void StringSwapWords(char *string, const char *word, const char *replacement) {
    int wordlen = (int)strlen(word), replen = (int)strlen(replacement);
    char *p = StringFindWord(string, word, 0);
    while (p) {
        int swapped = 0;
        // Looks for a replacement already standing over the word found. With word "flag" and
        // replacement "red flag", the text "get red flag" gives p at 8 and q at 4; 8 lies below 4
        // + 8, so the text stays and doesn't become "get red red flag".
        char *q = StringFindWord(string, replacement, 0);
        while (q) {
            if (q <= p && p < q + replen) break;
            q = StringFindWord(q + 1, replacement, 0);
        }
        int length = (int)strlen(string);
        // The strict comparison leaves a byte for the terminator. A swap that doesn't fit is
        // skipped and the word stays as it was.
        if (!q && length - wordlen + replen < MAX_MESSAGE_SIZE) {
            // The tail moves first, with its terminator, because the replacement may be longer
            // than the word and would overwrite it. Source and target overlap, hence memmove.
            memmove(p + replen, p + wordlen, strlen(p + wordlen) + 1);
            memcpy(p, replacement, replen);
            swapped = 1;
        }
        // the search goes on behind what now stands there, never past the end of the text
        char *from;
        // Starting behind the inserted text keeps a replacement that contains the word from being
        // replaced again without end.
        if (swapped) from = p + replen;
        else if (q) from = p + replen < string + length ? p + replen : string + length;
        else from = p + wordlen;
        p = StringFindWord(from, word, 0);
    }
}

// Turns each run of white space into one blank and drops it at both ends, in place: "  hi!! there
// " becomes "hi there". A run gives at most one character, so out never overtakes in.
void UnifyWhiteSpaces(char *string) {
    if (!string) return;
    char *out = string;
    int blank = 0;
    for (char *in = string; *in; in++) {
        if (BotIsChatWhiteSpace(*in)) {
            // A blank is only noted here and written before the next kept character. A run at the
            // start is not noted, and one at the end is never written.
            blank = out > string;
            continue;
        }
        if (blank) *out++ = ' ';
        blank = 0;
        *out++ = *in;
    }
    *out = 0;
}

// == synonyms

void BotNormalizeSynonyms(char *string, int context) {
    // Replaces the other entries of each list matching the context by its first entry, so that
    // different wordings become one. The first entry is read without a test, which holds because
    // BotReadSynonymFile refuses lists with fewer than two.
    if (!string) return;
    for (bot_synonymlist_t *syn = botsynonyms; syn; syn = syn->next) {
        if (!(syn->context & context)) continue;
        for (bot_synonym_t *s = syn->firstsynonym->next; s; s = s->next)
            StringSwapWords(string, s->string, syn->firstsynonym->string);
    }
}

// Does the reverse of normalizing: draws one entry per matching list by weight and puts it in
// place of the list's other entries, the first one included.
void BotVarySynonyms(char *string, int context) {
    for (bot_synonymlist_t *syn = botsynonyms; syn; syn = syn->next) {
        if (!(syn->context & context)) continue;
        float r = BotLibRandom() * syn->totalweight;
        // A list whose weights add up to zero has nothing to draw from and leaves the text alone,
        // as does a draw of exactly zero.
        if (r == 0) continue;
        float sum = 0;
        bot_synonym_t *chosen;
        for (chosen = syn->firstsynonym; chosen; chosen = chosen->next) {
            // The first entry whose running sum exceeds r is taken. With weights 1 and 3 and r =
            // 2.5, the sums are 1 and 4, so the second is chosen; an entry of weight 0 can't be.
            sum += chosen->weight;
            if (sum > r) break;
        }
        // No sum exceeded r, which happens when the draw reaches the total; the list is then
        // skipped.
        if (!chosen) continue;
        for (bot_synonym_t *s = syn->firstsynonym; s; s = s->next) {
            if (s != chosen) StringSwapWords(string, s->string, chosen->string);
        }
    }
}

// Normalizes by position instead of by list: at the start of each word it looks for a synonym
// standing exactly there and stops at the first one replaced. The string's buffer must hold
// MAX_MESSAGE_SIZE bytes.
void BotReplySynonyms(char *string, int context) {
    for (char *p = string; *p;) {
        while (*p && (unsigned char)*p <= ' ') p++;
        if (!*p) break;
        bot_synonym_t *replaced = nullptr;
        for (bot_synonymlist_t *syn = botsynonyms; syn && !replaced; syn = syn->next) {
            if (!(syn->context & context)) continue;
            const char *normal = syn->firstsynonym->string;
            for (bot_synonym_t *s = syn->firstsynonym->next; s; s = s->next) {
                // StringFindWord may find the synonym further on; only a hit at p itself counts.
                if (StringFindWord(p, s->string, 0) != p) continue;
                // Leaves text that already reads as the normal form. If "red" stands for "red
                // flag", then "red flag" would otherwise become "red flag flag".
                if (StringFindWord(p, normal, 0) == p) continue;
                int slen = (int)strlen(s->string), nlen = (int)strlen(normal);
                // The limit is for the whole text, so the length is taken from string and not from
                // p.
                if ((int)strlen(string) - slen + nlen >= MAX_MESSAGE_SIZE) continue;
                memmove(p + nlen, p + slen, strlen(p + slen) + 1);
                memcpy(p, normal, nlen);
                replaced = s;
                break;
            }
        }
        while (*p && (unsigned char)*p > ' ') p++;
    }
}

// == one block per file

void *ChatBlock_Take(chat_block_t *block, int n) {
    // Rounds up to a multiple of 8, so 13 becomes 16. A struct taken after a string of odd length
    // thus stays aligned.
    n = (n + 7) & ~7;
    char *p = nullptr;
    // Without a base the block is only being measured: the size is counted and null returned. With
    // a base, null means there is no room, and Chat_BlockShort tells the two apart.
    if (block->base) {
        if (block->size + n > block->capacity) return nullptr;
        p = block->base + block->size;
    }
    block->size += n;
    return p;
}

char *ChatBlock_String(chat_block_t *block, const char *string) {
    char *p = (char *)ChatBlock_Take(block, (int)strlen(string) + 1);
    if (p) strcpy(p, string);
    return p;
}

// Reports a failed load itself, so callers just return. A source it returns belongs to the caller,
// who releases it with Precomp_FreeSource.
precomp_source_t *BotLoadChatSource(const char *filename) {
    Precomp_SetBaseFolder("botfiles");
    precomp_source_t *source = Precomp_LoadSourceFile(filename);
    if (!source) botimport.Print(PL_ERROR, "counldn't load %s\n", filename);
    return source;
}

// Pass 0 opens the source for measuring. Any later pass first turns the measured size into the
// capacity and allocates it, from the hunk or from freeable memory. Null means that either step
// failed.
precomp_source_t *ChatBlock_BeginPass(chat_block_t *block, int pass, const char *filename, int hunk) {
    if (pass) {
        block->capacity = block->size;
        // The readers depend on cleared memory: they never set the final next pointer of a list,
        // and add to totals and counts that must start at zero.
        block->base = (char *)(hunk ? BotGetClearedHunkMemory(block->capacity) : BotGetClearedMemory(block->capacity));
        block->size = 0;
        if (!block->base) return nullptr;
    }
    return BotLoadChatSource(filename);
}

// A second read that finds more than the first measured: the file changed in between.
static int Chat_BlockShort(precomp_source_t *source, chat_block_t *block, void *p) {
    if (!block->base || p) return 0;
    Precomp_SourceError(source, "file changed while being read");
    return 1;
}

// Returns the lists in file order, or null on failure or when the file holds none. The whole
// syntax is checked in both passes, so an error normally shows in the first one, before memory is
// taken.
bot_synonymlist_t *BotReadSynonymFile(const char *filename) {
    chat_block_t block = {nullptr, 0, 0};
    bot_synonymlist_t *first = nullptr;
    for (int pass = 0; pass < 2; pass++) {
        precomp_source_t *source = ChatBlock_BeginPass(&block, pass, filename, 1);
        if (!source) return nullptr;
        int context = 0, contextlevel = 0;
        int contextstack[MAX_CONTEXTLEVELS];
        bot_synonymlist_t *last = nullptr;
        token_t token;
        int ok = 1;
        while (ok && Precomp_ReadToken(source, &token)) {
            if (token.type == TOKEN_NUMBER) {
                // Nested levels add their bits: inside 1 { 2 { the context is 3, and the inner }
                // brings it back to 1. The stack remembers which bits a level has to take away.
                context |= (int)token.intvalue;
                contextstack[contextlevel++] = (int)token.intvalue;
                // Tested after the push, so the write stays inside the array and the level that
                // fills the last slot is refused.
                if (contextlevel >= MAX_CONTEXTLEVELS) {
                    Precomp_SourceError(source, "more than 32 context levels");
                    ok = 0;
                } else if (!Precomp_ExpectTokenString(source, "{")) {
                    ok = 0;
                }
            } else if (!strcmp(token.string, "}")) {
                if (--contextlevel < 0) {
                    Precomp_SourceError(source, "too many }");
                    ok = 0;
                } else {
                    context &= ~contextstack[contextlevel];
                }
            } else if (!strcmp(token.string, "[")) {
                bot_synonymlist_t *syn = (bot_synonymlist_t *)ChatBlock_Take(&block, sizeof(bot_synonymlist_t));
                if (Chat_BlockShort(source, &block, syn)) {
                    ok = 0;
                    break;
                }
                // In the measuring pass syn is null and nothing may be stored, but the tokens are
                // read in the same way so that both passes take equal amounts.
                if (syn) {
                    syn->context = context;
                    if (last) last->next = syn;
                    else first = syn;
                    last = syn;
                }
                bot_synonym_t *lastsyn = nullptr;
                int numsynonyms = 0;
                while (ok) {
                    if (!Precomp_ExpectTokenString(source, "(") ||
                        !Precomp_ExpectTokenType(source, TOKEN_STRING, 0, &token)) {
                        ok = 0;
                        break;
                    }
                    Lex_StripDoubleQuotes(token.string);
                    if (!token.string[0]) {
                        Precomp_SourceError(source, "empty string");
                        ok = 0;
                        break;
                    }
                    // Entry and text are taken now because the next read overwrites the token.
                    bot_synonym_t *s = (bot_synonym_t *)ChatBlock_Take(&block, sizeof(bot_synonym_t));
                    char *text = ChatBlock_String(&block, token.string);
                    if (Chat_BlockShort(source, &block, s) || Chat_BlockShort(source, &block, text)) {
                        ok = 0;
                        break;
                    }
                    if (!Precomp_ExpectTokenString(source, ",") ||
                        !Precomp_ExpectTokenType(source, TOKEN_NUMBER, 0, &token)) {
                        ok = 0;
                        break;
                    }
                    float weight = Precomp_NarrowFloat(token.floatvalue);
                    if (!Precomp_ExpectTokenString(source, ")") || !Precomp_ExpectAnyToken(source, &token)) {
                        ok = 0;
                        break;
                    }
                    if (s) {
                        s->string = text;
                        s->weight = weight;
                        syn->totalweight += s->weight;
                        // Entries are appended in file order. This matters, since the first one is
                        // the form to which BotNormalizeSynonyms reduces the others.
                        if (lastsyn) lastsyn->next = s;
                        else syn->firstsynonym = s;
                        lastsyn = s;
                    }
                    numsynonyms++;
                    if (!strcmp(token.string, "]")) break;
                    if (strcmp(token.string, ",")) {
                        Precomp_SourceError(source, "expected ], found %s", token.string);
                        ok = 0;
                    }
                }
                if (ok && numsynonyms < 2) {
                    Precomp_SourceError(source, "synonym must have at least two entries\n");
                    ok = 0;
                }
            } else {
                Precomp_SourceError(source, "unexpected %s", token.string);
                ok = 0;
            }
        }
        if (ok && contextlevel > 0) {
            Precomp_SourceError(source, "missing }");
            ok = 0;
        }
        Precomp_FreeSource(source);
        if (!ok) return nullptr;  // level memory: the host takes it back with the level
    }
    botimport.Print(PL_MESSAGE, "loaded %s\n", filename);
    return first;
}

// == encoded chat messages

int BotReadChatMessage(precomp_source_t *source, char *chatmessagestring) {
    chatmessagestring[0] = 0;
    token_t token;
    while (1) {
        if (!Precomp_ExpectAnyToken(source, &token)) return 0;
        int len = (int)strlen(chatmessagestring);
        char reference[MAX_MESSAGE_SIZE];
        if (token.type == TOKEN_STRING) {
            Lex_StripDoubleQuotes(token.string);
            if (len + (int)strlen(token.string) > MAX_MESSAGE_SIZE - 1) {
                Precomp_SourceError(source, "chat message too long\n");
                return 0;
            }
            strcat(chatmessagestring, token.string);
        } else if (token.type == TOKEN_NUMBER && (token.subtype & NUMBER_INTEGER)) {
            // The number isn't compared with the count of match variables here; BotConstructChat
            // does that when it uses the reference.
            Com_sprintf(reference, sizeof(reference), "%cv%u%c", ESCAPE_CHAR, (unsigned)token.intvalue, ESCAPE_CHAR);
            if (len > MAX_MESSAGE_SIZE - 7 || len + (int)strlen(reference) > MAX_MESSAGE_SIZE - 1) {
                Precomp_SourceError(source, "chat message too long\n");
                return 0;
            }
            strcat(chatmessagestring, reference);
        } else if (token.type == TOKEN_NAME) {
            // The 3 stands for two escapes and the r. Testing before formatting also ensures that
            // the name fits into reference.
            if (len > MAX_MESSAGE_SIZE - 7 || len + (int)strlen(token.string) + 3 > MAX_MESSAGE_SIZE - 1) {
                Precomp_SourceError(source, "chat message too long\n");
                return 0;
            }
            Com_sprintf(reference, sizeof(reference), "%cr%s%c", ESCAPE_CHAR, token.string, ESCAPE_CHAR);
            strcat(chatmessagestring, reference);
        } else {
            Precomp_SourceError(source, "unknown message component %s\n", token.string);
            return 0;
        }
        if (Precomp_CheckTokenString(source, ";")) return 1;
        if (!Precomp_ExpectTokenString(source, ",")) return 0;
    }
}

// == random strings

bot_randomlist_t *BotReadRandomStringFile(const char *filename) {
    chat_block_t block = {nullptr, 0, 0};
    bot_randomlist_t *first = nullptr;
    for (int pass = 0; pass < 2; pass++) {
        precomp_source_t *source = ChatBlock_BeginPass(&block, pass, filename, 1);
        if (!source) return nullptr;
        bot_randomlist_t *last = nullptr;
        token_t token;
        int ok = 1;
        while (ok && Precomp_ReadToken(source, &token)) {
            if (token.type != TOKEN_NAME) {
                Precomp_SourceError(source, "unknown random %s", token.string);
                ok = 0;
                break;
            }
            // A list is linked before its strings are read, so a name with empty braces is
            // accepted and stays in the chain with a count of 0.
            bot_randomlist_t *random = (bot_randomlist_t *)ChatBlock_Take(&block, sizeof(bot_randomlist_t));
            char *name = ChatBlock_String(&block, token.string);
            if (Chat_BlockShort(source, &block, random) || Chat_BlockShort(source, &block, name)) {
                ok = 0;
                break;
            }
            if (random) {
                random->string = name;
                if (last) last->next = random;
                else first = random;
                last = random;
            }
            if (!Precomp_ExpectTokenString(source, "=") || !Precomp_ExpectTokenString(source, "{")) {
                ok = 0;
                break;
            }
            while (!Precomp_CheckTokenString(source, "}")) {
                char chatmessagestring[MAX_MESSAGE_SIZE];
                if (!BotReadChatMessage(source, chatmessagestring)) {
                    ok = 0;
                    break;
                }
                bot_randomstring_t *s = (bot_randomstring_t *)ChatBlock_Take(&block, sizeof(bot_randomstring_t));
                char *text = ChatBlock_String(&block, chatmessagestring);
                if (Chat_BlockShort(source, &block, s) || Chat_BlockShort(source, &block, text)) {
                    ok = 0;
                    break;
                }
                if (s) {
                    s->string = text;
                    // Strings are put at the front and end up in reverse file order. Nothing
                    // depends on it, since one is drawn by index with equal weight.
                    s->next = random->firstrandomstring;
                    random->firstrandomstring = s;
                    random->numstrings++;
                }
            }
        }
        Precomp_FreeSource(source);
        if (!ok) return nullptr;
    }
    botimport.Print(PL_MESSAGE, "loaded %s\n", filename);
    return first;
}

// The name must match in case. Lists without strings are passed over, so a list returned has a
// first string that can be read without a test.
static bot_randomlist_t *BotFindRandomList(const char *name) {
    for (bot_randomlist_t *random = botrandomstrings; random; random = random->next) {
        if (!strcmp(random->string, name) && random->numstrings > 0) return random;
    }
    return nullptr;
}

// Returns the stored string itself, not a copy, or null if no list of that name has strings.
char *BotPickRandomString(const char *name) {
    bot_randomlist_t *random = BotFindRandomList(name);
    if (!random) return nullptr;
    int index = (int)(BotLibRandom() * random->numstrings);
    // Needed if the draw is exactly 1: with 3 strings the index would be 3, one past the last.
    if (index > random->numstrings - 1) index = random->numstrings - 1;
    bot_randomstring_t *s = random->firstrandomstring;
    for (; index > 0 && s->next; index--) s = s->next;
    return s->string;
}

// == expansion

// The decimal number of a variable reference up to its closing escape; anything but digits makes
// it out of range.
static int Chat_ReadVariableNumber(const char **msg) {
    int num = 0;
    const char *p = *msg;
    for (; *p && *p != ESCAPE_CHAR; p++) {
        // The cap keeps a long row of digits from overflowing: num never exceeds 1000009, and once
        // it has reached 100000 it doesn't fall below that again.
        if (*p < '0' || *p > '9' || num > 100000) num = 100000;
        else num = num * 10 + (*p - '0');
    }
    if (*p) p++;
    *msg = p;
    return num;
}

// A name too long for the buffer is cut, but reading goes on to the closing escape so that msg
// ends up behind the reference.
static void Chat_ReadReferenceName(const char **msg, char *name, int size) {
    const char *p = *msg;
    int n = 0;
    for (; *p && *p != ESCAPE_CHAR; p++) {
        if (n < size - 1) name[n++] = *p;
    }
    name[n] = 0;
    if (*p) p++;
    *msg = p;
}

// Does one round of expansion. Returns 1 if a random string was inserted, as that may bring
// further references, and 0 when finished or failed; a failure leaves the text built so far and
// skips the synonym variation. Output and message must be different buffers.
int BotConstructChat(char *output, const char *message, int mcontext, bot_match_t *match, int vcontext,
                     int reply) {
    int len = 0, expansion = 0;
    const char *msg = message;
    output[0] = 0;
    while (*msg) {
        if (*msg == ESCAPE_CHAR) {
            msg++;
            if (*msg == 'v') {
                msg++;
                int num = Chat_ReadVariableNumber(&msg);
                if (num > MAX_MATCHVARIABLES - 1) {
                    botimport.Print(PL_ERROR, "BotConstructChat: message %s variable %d out of range\n", message,
                                    num);
                    output[len] = 0;
                    return 0;
                }
                bot_matchvariable_t *v = &match->variables[num];
                // A variable that matched nothing adds no text; msg already stands behind its
                // reference.
                if (v->offset < 0) continue;
                char temp[MAX_MESSAGE_SIZE];
                const char *text = match->string + v->offset;
                int n = v->length < 0 ? 0 : v->length;
                // The stored length is not followed beyond the end of the text: "Bob" with a
                // length of 10 gives 3 characters.
                int avail = (int)strnlen(text, MAX_MESSAGE_SIZE - 1 - v->offset);
                if (n > avail) n = avail;
                memcpy(temp, text, n);
                temp[n] = 0;
                // Works on a copy of full message size, because synonyms may lengthen it and the
                // match string must stay as it is.
                if (reply) BotReplySynonyms(temp, vcontext);
                else BotNormalizeSynonyms(temp, vcontext);
                if (len + (int)strlen(temp) >= MAX_MESSAGE_SIZE) {
                    botimport.Print(PL_ERROR, "BotConstructChat: message %s too long\n", message);
                    output[len] = 0;
                    return 0;
                }
                strcpy(output + len, temp);
                len += (int)strlen(temp);
            } else if (*msg == 'r') {
                msg++;
                char name[MAX_MESSAGE_SIZE];
                Chat_ReadReferenceName(&msg, name, sizeof(name));
                const char *random = BotPickRandomString(name);
                if (!random) {
                    botimport.Print(PL_ERROR, "BotConstructChat: unknown random string %s\n", name);
                    output[len] = 0;
                    return 0;
                }
                if (len + (int)strlen(random) >= MAX_MESSAGE_SIZE) {
                    botimport.Print(PL_ERROR, "BotConstructChat: message \"%s\" too long\n", message);
                    output[len] = 0;
                    return 0;
                }
                strcpy(output + len, random);
                len += (int)strlen(random);
                expansion = 1;
            } else {
                // the escape is dropped and what follows it is read as ordinary text
                botimport.Print(PL_FATAL, "BotConstructChat: message \"%s\" invalid escape char\n", message);
            }
        } else {
            if (len >= MAX_MESSAGE_SIZE - 1) {
                botimport.Print(PL_ERROR, "BotConstructChat: message \"%s\" too long\n", message);
                break;
            }
            output[len++] = *msg++;
        }
    }
    output[len] = 0;
    // Variation covers the whole text built in this round and uses the message's context, whereas
    // variable text was normalized with vcontext.
    BotVarySynonyms(output, mcontext);
    return expansion;
}

// Repeats BotConstructChat, feeding each result back as the next source. One random string takes
// two rounds, even without references of its own: the first returns 1, the second finds nothing to
// insert and returns 0.
void BotExpandChatMessage(bot_chatstate_t *cs, const char *message, int mcontext, bot_match_t *match,
                          int vcontext, int reply) {
    char srcmessage[MAX_MESSAGE_SIZE];
    V_strncpyz(srcmessage, message, sizeof(srcmessage));
    int i;
    for (i = 0; i < MAX_EXPANSIONS; i++) {
        if (!BotConstructChat(cs->chatmessage, srcmessage, mcontext, match, vcontext, reply)) break;
        V_strncpyz(srcmessage, cs->chatmessage, sizeof(srcmessage));
    }
    // Reached when random strings keep inserting others, for instance one that names itself. The
    // text of the last round stays in the chat state.
    if (i >= MAX_EXPANSIONS) {
        botimport.Print(PL_WARNING, "too many expansions in chat message\n");
        botimport.Print(PL_WARNING, "%s\n", cs->chatmessage);
    }
}

// == integrity of loaded chats

bot_stringlist_t *BotCheckChatMessageIntegrety(const char *message, bot_stringlist_t *stringlist) {
    const char *msg = message;
    while (*msg) {
        if (*msg != ESCAPE_CHAR) {
            msg++;
            continue;
        }
        msg++;
        if (*msg == 'v') {
            while (*msg && *msg != ESCAPE_CHAR) msg++;
            if (!*msg) break;
            msg++;
        } else if (*msg == 'r') {
            msg++;
            char name[MAX_MESSAGE_SIZE];
            Chat_ReadReferenceName(&msg, name, sizeof(name));
            if (BotFindRandomList(name)) continue;
            bot_stringlist_t *s;
            // A name already collected is not logged again, so passing the same list from message
            // to message gives one line per name.
            for (s = stringlist; s; s = s->next) {
                if (!strcmp(s->string, name)) break;
            }
            if (s) continue;
            BotLogPrint("%s = {\"%s\"} //MISSING RANDOM\r\n", name, name);
            // Node and name share one allocation, so BotFreeStringList releases both with a single
            // call.
            s = (bot_stringlist_t *)BotGetClearedMemory(sizeof(bot_stringlist_t) + (int)strlen(name) + 1);
            if (!s) continue;
            s->string = (char *)(s + 1);
            strcpy(s->string, name);
            s->next = stringlist;
            stringlist = s;
        } else {
            botimport.Print(PL_FATAL, "BotCheckChatMessageIntegrety: message \"%s\" invalid escape char\n", message);
        }
    }
    return stringlist;
}

void BotFreeStringList(bot_stringlist_t *list) {
    while (list) {
        // The link is read before the node that holds it is freed.
        bot_stringlist_t *next = list->next;
        BotFreeMemory(list);
        list = next;
    }
}
