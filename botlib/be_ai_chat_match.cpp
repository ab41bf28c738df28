// Match templates: the match file read into templates of fixed texts and numbered variables, the
// matching of one message against them, and the variables read back by the game module. Reply chat
// keys use the same pieces (be_ai_chat_reply.cpp).
#include "botlib/be_ai_chat.h"
#include "botlib/be_interface.h"
#include "botlib/l_memory.h"

#include <string.h>

// Turns a match file into a list of templates and recognises messages with it. BotReadMatchFile
// builds the list through BotReadMatchPieces; BotFindMatch tries it in file order, handing the
// pieces of a template whose context fits to BotMatchPieces. A match fills a bot_match_t record
// with the text and, for a variable, its offset and length in that text. BotMatchVariable reads a
// variable back, and BotMatchAppendVariable adds one from outside. BotFindMatch walks the list
// botmatchtemplates points to, so nothing matches while that is null.
bot_matchtemplate_t *botmatchtemplates;

// == reading

void BotReleaseMatchPieces(bot_matchpiece_t *pieces) {
    // The next pointers are read before their nodes are freed. A variable piece has no strings, so
    // the inner loop does nothing for it; a null list is accepted.
    while (pieces) {
        bot_matchpiece_t *next = pieces->next;
        for (bot_matchstring_t *ms = pieces->firststring; ms;) {
            bot_matchstring_t *nextstring = ms->next;
            BotFreeMemory(ms);
            ms = nextstring;
        }
        BotFreeMemory(pieces);
        pieces = next;
    }
}

void BotReleaseMatchTemplates(bot_matchtemplate_t *templates) {
    while (templates) {
        bot_matchtemplate_t *next = templates->next;
        BotReleaseMatchPieces(templates->first);
        BotFreeMemory(templates);
        templates = next;
    }
}

// The node and its text share one block, the text right behind the node, so a single BotFreeMemory
// releases both.
static bot_matchstring_t *Match_NewString(const char *text) {
    bot_matchstring_t *ms = (bot_matchstring_t *)BotGetClearedHunkMemory(sizeof(bot_matchstring_t) + (int)strlen(text) + 1);
    if (!ms) return nullptr;
    ms->string = (char *)(ms + 1);
    strcpy(ms->string, text);
    return ms;
}

// An empty list is not an error: a list can end with the source.
int BotReadMatchPieces(precomp_source_t *source, const char *endtoken, bot_matchpiece_t **pieces) {
    // Pieces are appended at last, so the list keeps the order in which they must match. On
    // failure everything read is freed and *pieces stays null. A list that begins with endtoken is
    // refused as an invalid token.
    bot_matchpiece_t *first = nullptr, *last = nullptr;
    int lastwasvariable = 0;
    token_t token;
    *pieces = nullptr;
    while (Precomp_ReadToken(source, &token)) {
        bot_matchpiece_t *piece = nullptr;
        if (token.type == TOKEN_NUMBER && (token.subtype & NUMBER_INTEGER)) {
            // BotMatchPieces uses the number as an index into match->variables without a check of
            // its own, so the limit is enforced here.
            if (token.intvalue >= MAX_MATCHVARIABLES) {
                Precomp_SourceError(source, "can't have more than %d match variables\n", MAX_MATCHVARIABLES);
                BotReleaseMatchPieces(first);
                return 0;
            }
            // Two variables in a row would have no text between them to tell where the first ends.
            if (lastwasvariable) {
                Precomp_SourceError(source, "not allowed to have adjacent variables\n");
                BotReleaseMatchPieces(first);
                return 0;
            }
            lastwasvariable = 1;
            piece = (bot_matchpiece_t *)BotGetClearedHunkMemory(sizeof(bot_matchpiece_t));
            if (!piece) {
                BotReleaseMatchPieces(first);
                return 0;
            }
            piece->type = MT_VARIABLE;
            piece->variable = (int)token.intvalue;
        } else if (token.type == TOKEN_STRING) {
            piece = (bot_matchpiece_t *)BotGetClearedHunkMemory(sizeof(bot_matchpiece_t));
            if (!piece) {
                BotReleaseMatchPieces(first);
                return 0;
            }
            piece->type = MT_STRING;
            int emptystring = 0;
            bot_matchstring_t *lastms = nullptr;
            while (1) {
                Lex_StripDoubleQuotes(token.string);
                bot_matchstring_t *ms = Match_NewString(token.string);
                if (!ms) break;
                if (!token.string[0]) emptystring = 1;
                if (lastms) lastms->next = ms;
                else piece->firststring = ms;
                lastms = ms;
                if (!Precomp_CheckTokenString(source, "|")) break;
                if (!Precomp_ExpectTokenType(source, TOKEN_STRING, 0, &token)) {
                    // The piece is not linked into the list yet, so it has to be released apart
                    // from first.
                    BotReleaseMatchPieces(piece);
                    BotReleaseMatchPieces(first);
                    return 0;
                }
            }
            // A piece that may match nothing does not separate variables: in 0, "a"|"", 1 the flag
            // stays set from the 0 and the 1 is refused.
            if (!emptystring) lastwasvariable = 0;
        } else {
            Precomp_SourceError(source, "invalid token %s\n", token.string);
            BotReleaseMatchPieces(first);
            return 0;
        }
        if (last) last->next = piece;
        else first = piece;
        last = piece;
        if (Precomp_CheckTokenString(source, endtoken)) break;
        if (!Precomp_ExpectTokenString(source, ",")) {
            BotReleaseMatchPieces(first);
            return 0;
        }
    }
    *pieces = first;
    return 1;
}

// An entry such as 2 { 0, " joined" = (5, 1); } gives a template with context 2, type 5 and
// subtype 1. A failed read drops the templates already built as well and returns null.
bot_matchtemplate_t *BotReadMatchFile(const char *filename) {
    precomp_source_t *source = BotLoadChatSource(filename);
    if (!source) return nullptr;
    bot_matchtemplate_t *first = nullptr, *last = nullptr;
    token_t token;
    while (Precomp_ReadToken(source, &token)) {
        if (token.type != TOKEN_NUMBER || !(token.subtype & NUMBER_INTEGER)) {
            Precomp_SourceError(source, "expected integer, found %s\n", token.string);
            goto fail;
        }
        int context = (int)token.intvalue;
        if (!Precomp_ExpectTokenString(source, "{")) goto fail;
        while (Precomp_ReadToken(source, &token)) {
            if (!strcmp(token.string, "}")) break;
            Precomp_UnreadSourceToken(source, &token);
            bot_matchtemplate_t *mt = (bot_matchtemplate_t *)BotGetClearedHunkMemory(sizeof(bot_matchtemplate_t));
            if (!mt) goto fail;
            mt->context = context;
            // Linked before its pieces are read, so that the release at fail reaches this template
            // too.
            if (last) last->next = mt;
            else first = mt;
            last = mt;
            if (!BotReadMatchPieces(source, "=", &mt->first)) goto fail;
            if (!Precomp_ExpectTokenString(source, "(") ||
                !Precomp_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token))
                goto fail;
            mt->type = (int)token.intvalue;
            if (!Precomp_ExpectTokenString(source, ",") ||
                !Precomp_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token))
                goto fail;
            mt->subtype = (int)token.intvalue;
            if (!Precomp_ExpectTokenString(source, ")") || !Precomp_ExpectTokenString(source, ";")) goto fail;
        }
    }
    Precomp_FreeSource(source);
    botimport.Print(PL_MESSAGE, "loaded %s\n", filename);
    return first;
fail:
    BotReleaseMatchTemplates(first);
    Precomp_FreeSource(source);
    return nullptr;
}

// == matching

// Offsets have 8 bits: a variable from character 128 on is stored negative and reads as not set.
static signed char Match_Offset(int position) { return (signed char)(position < 128 ? position : position - 256); }

// A variable only notes its start; its length is known once the next text is found, or at the end
// of the message. With the pieces 0, " joined" the message "Bob joined" gives variable 0 offset 0
// and length 3 and the result 1. "Bob joined us" leaves " us" over and gives 0. Variables written
// before a failure stay in the record.
int BotMatchPieces(bot_matchpiece_t *pieces, bot_match_t *match) {
    char *strptr = match->string;
    int lastvariable = -1, laststart = 0;
    for (bot_matchpiece_t *mp = pieces; mp; mp = mp->next) {
        if (mp->type == MT_VARIABLE) {
            laststart = (int)(strptr - match->string);
            match->variables[mp->variable].offset = Match_Offset(laststart);
            lastvariable = mp->variable;
            continue;
        }
        bot_matchstring_t *ms;
        char *found = nullptr;
        for (ms = mp->firststring; ms; ms = ms->next) {
            // An empty alternative fits anywhere and consumes nothing. A variable that is open
            // stays open and runs on to the next text found.
            if (!ms->string[0]) {
                found = strptr;
                break;
            }
            int index = StringContains(strptr, ms->string, 0);
            if (index < 0) continue;
            // After a variable the text may lie anywhere further on, and its first occurrence
            // closes the variable. Without one it must start exactly at strptr.
            if (lastvariable >= 0) {
                match->variables[lastvariable].length = (int)(strptr + index - match->string) - laststart;
                lastvariable = -1;
                found = strptr + index;
                break;
            }
            if (index == 0) {
                found = strptr;
                break;
            }
        }
        if (!ms) return 0;
        strptr = found + strlen(ms->string);
    }
    if (lastvariable >= 0) {
        match->variables[lastvariable].length = (int)strlen(match->string + laststart);
        return 1;
    }
    return !*strptr;
}

// The context is a set of bits: a template with context 6 is tried for 2 but not for 1. The first
// template that matches wins; without one, type and subtype keep their old values.
int BotFindMatch(const char *str, bot_match_t *match, int context) {
    char text[MAX_MESSAGE_SIZE];  // the game module may pass its text inside the record
    V_strncpyz(text, str ? str : "", sizeof(text));
    memcpy(match->string, text, strlen(text) + 1);
    // A trailing newline would be left over after a last piece of text and spoil the match.
    int len = (int)strlen(match->string);
    while (len > 0 && match->string[len - 1] == '\n') match->string[--len] = 0;
    for (bot_matchtemplate_t *mt = botmatchtemplates; mt; mt = mt->next) {
        if (!(mt->context & context)) continue;
        // A template that failed halfway may have set offsets; the reset keeps them out of the
        // next try.
        for (int i = 0; i < MAX_MATCHVARIABLES; i++) match->variables[i].offset = -1;
        if (BotMatchPieces(mt->first, match)) {
            match->type = mt->type;
            match->subtype = mt->subtype;
            return 1;
        }
    }
    return 0;
}

// The record is the game module's: its offsets and lengths are bounded before use. The module may
// pass a buffer that overlaps the record: the text is taken before the buffer is written.
void BotMatchVariable(bot_match_t *match, int variable, char *buf, int size) {
    // The size counts the closing zero: "Bob" read into a buffer of 3 gives "Bo". A variable out
    // of range or not set gives an empty string.
    if (size < 1) return;
    char text[MAX_MESSAGE_SIZE];
    int n = 0;
    if (variable < 0 || variable >= MAX_MATCHVARIABLES) {
        botimport.Print(PL_FATAL, "BotMatchVariable: variable out of range\n");
    } else if (match->variables[variable].offset >= 0) {
        const bot_matchvariable_t *v = &match->variables[variable];
        n = v->length < 0 ? 0 : v->length;
        if (n > size - 1) n = size - 1;
        int avail = (int)strnlen(match->string + v->offset, MAX_MESSAGE_SIZE - v->offset);
        if (n > avail) n = avail;
        memcpy(text, match->string + v->offset, n);
    }
    memcpy(buf, text, n);
    buf[n] = 0;
}

// Appends right behind the present text, without a space: "Bob" added to "hello" gives "helloBob"
// with offset 5 and length 3. What does not fit is cut, down to nothing when the text is full. The
// text must not be null and the variable must be in range.
void BotMatchAppendVariable(bot_match_t *match, int variable, const char *text) {
    int start = (int)strnlen(match->string, MAX_MESSAGE_SIZE - 1);
    int n = (int)strlen(text);
    if (n > MAX_MESSAGE_SIZE - 1 - start) n = MAX_MESSAGE_SIZE - 1 - start;
    memcpy(match->string + start, text, n);
    match->string[start + n] = 0;
    match->variables[variable].offset = Match_Offset(start);
    match->variables[variable].length = n;
}
