// The script lexer: white space and comments, strings with escapes and joining, numbers in four
// bases with their values, names and the longest-match punctuation table. Messages go through the
// import record's print operation; nothing here stops reading but the caller.
#include "botlib/l_script.h"
#include "botlib/be_interface.h"
#include "botlib/l_memory.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Turns a text into tokens one call at a time. A text comes from a file or from memory into a
// lexer that holds its own copy; Lex_ReadToken then skips white space and comments, looks at the
// first character and hands over to the reader for strings, numbers, names or punctuation. The
// lexer keeps the position and line between calls, so tokens come in text order. Lexers share two
// things: the base folder, which must be set before Lex_LoadFile is called, and the punctuation
// chains, built with the first lexer. A reader that fails prints a message and returns 0.
static char lex_basefolder[64];

// Longest texts first; the code of a row is its position from 1.
static punct_entry_t lex_punctuations[] = {
    {">>=", 1, nullptr}, {"<<=", 2, nullptr}, {"...", 3, nullptr}, {"##", 4, nullptr},
    {"&&", 5, nullptr},  {"||", 6, nullptr},  {">=", 7, nullptr},  {"<=", 8, nullptr},
    {"==", 9, nullptr},  {"!=", 10, nullptr}, {"*=", 11, nullptr}, {"/=", 12, nullptr},
    {"%=", 13, nullptr}, {"+=", 14, nullptr}, {"-=", 15, nullptr}, {"++", 16, nullptr},
    {"--", 17, nullptr}, {"&=", 18, nullptr}, {"|=", 19, nullptr}, {"^=", 20, nullptr},
    {">>", 21, nullptr}, {"<<", 22, nullptr}, {"->", 23, nullptr}, {"::", 24, nullptr},
    {".*", 25, nullptr}, {"*", 26, nullptr},  {"/", 27, nullptr},  {"%", 28, nullptr},
    {"+", 29, nullptr},  {"-", 30, nullptr},  {"=", 31, nullptr},  {"&", 32, nullptr},
    {"|", 33, nullptr},  {"^", 34, nullptr},  {"~", 35, nullptr},  {"!", 36, nullptr},
    {">", 37, nullptr},  {"<", 38, nullptr},  {".", 39, nullptr},  {",", 40, nullptr},
    {";", 41, nullptr},  {":", 42, nullptr},  {"?", 43, nullptr},  {"(", 44, nullptr},
    {")", 45, nullptr},  {"{", 46, nullptr},  {"}", 47, nullptr},  {"[", 48, nullptr},
    {"]", 49, nullptr},  {"\\", 50, nullptr}, {"#", 51, nullptr},  {"$", 52, nullptr},
};
#define NUM_PUNCTUATIONS (int)(sizeof(lex_punctuations) / sizeof(lex_punctuations[0]))

// The chains never change, so every lexer shares one set built on first use.
static punct_entry_t *lex_chains[256];
static bool lex_chainsBuilt;

// Sorts the table into one chain for each first character, longest text first, so that the first
// match in a chain is also the longest. For '>' the chain becomes ">>=", ">=", ">>", ">".
static void Lex_BuildChains(void) {
    // A second pass would insert entries that are already linked and tie them into a ring, and a
    // lookup without a match would then never end.
    if (lex_chainsBuilt) return;
    for (int i = 0; i < NUM_PUNCTUATIONS; i++) {
        punct_entry_t *p = &lex_punctuations[i];
        // The cast keeps the index within 0..255 where char is signed; Lex_ReadPunctuation has to
        // index the same way.
        punct_entry_t **link = &lex_chains[(unsigned char)p->p[0]];
        while (*link && strlen((*link)->p) >= strlen(p->p)) link = &(*link)->next;
        p->next = *link;
        *link = p;
    }
    lex_chainsBuilt = true;
}

const char *Lex_TypeName(int type) {
    switch (type) {
    case TOKEN_STRING: return "string";
    case TOKEN_LITERAL: return "literal";
    case TOKEN_NUMBER: return "number";
    case TOKEN_NAME: return "name";
    case TOKEN_PUNCTUATION: return "punctuation";
    default: return "unknown";
    }
}

// == messages

static void Lex_Message(lexer_t *lexer, int level, const char *fmt, va_list ap) {
    // Longer messages are cut to 1023 characters. The line printed is where the lexer stands now,
    // which can be past the line on which the token began.
    char text[1024];
    vsnprintf(text, sizeof(text), fmt, ap);
    botimport.Print(level, "file %s, line %d: %s\n", lexer->filename, lexer->line, text);
}

// Only prints: the position and the lexer stay as they are, so the caller has to return 0 itself
// to make the failure known.
void Lex_Error(lexer_t *lexer, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Lex_Message(lexer, PL_ERROR, fmt, ap);
    va_end(ap);
}

void Lex_Warning(lexer_t *lexer, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Lex_Message(lexer, PL_WARNING, fmt, ap);
    va_end(ap);
}

// == loading

void Lex_SetBaseFolder(const char *path) { V_strncpyz(lex_basefolder, path ? path : "", sizeof(lex_basefolder)); }

// Takes the lexer and its text as one block, the text right behind the structure with one byte
// more for the terminator. That is why Lex_Free needs a single call, and why the buffer must not
// be freed or replaced alone.
static lexer_t *Lex_Alloc(int length, const char *name) {
    Lex_BuildChains();
    lexer_t *lexer = (lexer_t *)BotGetClearedMemory((int)sizeof(lexer_t) + length + 1);
    if (!lexer) return nullptr;
    lexer->buffer = (char *)(lexer + 1);
    lexer->script_p = lexer->lastscript_p = lexer->buffer;
    lexer->end_p = lexer->buffer + length;
    V_strncpyz(lexer->filename, name, sizeof(lexer->filename));
    lexer->line = lexer->lastline = 1;
    return lexer;
}

lexer_t *Lex_LoadFile(const char *filename) {
    char path[64];
    // The path with its folder is only used for opening and has to fit in 63 characters; the lexer
    // keeps the name as the caller gave it, and messages show that one.
    if (lex_basefolder[0]) Com_sprintf(path, sizeof(path), "%s/%s", lex_basefolder, filename);
    else Com_sprintf(path, sizeof(path), "%s", filename);

    fileHandle_t fp = 0;
    int length = botimport.FS_FOpenFile(path, &fp, 0);
    // The handle decides, not the length: an empty file still gives a lexer, whose first read
    // returns 0.
    if (!fp) return nullptr;
    // Keeps the sum of structure, text and terminator in Lex_Alloc within a signed 32-bit int.
    if (length < 0 || length > 0x7fffffff - (int)sizeof(lexer_t) - 1) {
        botimport.FS_FCloseFile(fp);
        return nullptr;
    }
    lexer_t *lexer = Lex_Alloc(length, filename);
    if (!lexer) {
        botimport.FS_FCloseFile(fp);
        return nullptr;
    }
    botimport.FS_Read(lexer->buffer, length, fp);
    botimport.FS_FCloseFile(fp);
    // The terminator has to be in place before Com_Compress, which gets only the pointer and must
    // find the end of the text by itself. Its result then moves end_p to the end of the shortened
    // text.
    lexer->buffer[length] = 0;
    lexer->end_p = lexer->buffer + Com_Compress(lexer->buffer);
    return lexer;
}

// Copies the text, so the caller may release or change its own afterwards. A negative length
// counts as 0, and with 0 the pointer is not read. The name serves only for messages.
lexer_t *Lex_LoadMemory(const char *ptr, int length, const char *name) {
    if (length < 0) length = 0;
    lexer_t *lexer = Lex_Alloc(length, name);
    if (!lexer) return nullptr;
    if (length) memcpy(lexer->buffer, ptr, length);
    lexer->buffer[length] = 0;
    return lexer;
}

void Lex_Free(lexer_t *lexer) { BotFreeMemory(lexer); }

// Replaces the whole set of flags; a caller that wants to add one has to pass the others again.
void Lex_SetFlags(lexer_t *lexer, int flags) { lexer->flags = flags; }

// Looks at the position alone: with only white space or comments left it still gives 0, although
// the next read finds no token.
int Lex_EndOfText(lexer_t *lexer) { return lexer->script_p >= lexer->end_p; }

// == reading

// Skips white space and comments; 0 at the end of the text.
static int Lex_SkipWhiteSpace(lexer_t *lexer) {
    for (;;) {
        // As a signed char, a byte from 0x80 up is negative, so outside quotes and comments it is
        // skipped like a blank.
        while ((signed char)*lexer->script_p <= ' ') {
            // The terminator is itself below ' ', so it has to be tested before stepping on, or
            // the loop would run out of the buffer.
            if (!*lexer->script_p) return 0;
            if (*lexer->script_p == '\n') lexer->line++;
            lexer->script_p++;
        }
        if (lexer->script_p[0] == '/' && lexer->script_p[1] == '/') {
            lexer->script_p += 2;
            // Stops on the line end without taking it, so that the white space loop above counts
            // the line once.
            while (*lexer->script_p != '\n') {
                if (!*lexer->script_p) return 0;
                lexer->script_p++;
            }
            continue;
        }
        if (lexer->script_p[0] == '/' && lexer->script_p[1] == '*') {
            lexer->script_p += 2;
            // Line ends inside a block comment are counted here, since the loop above does not see
            // them. A comment that is not closed runs to the terminator and ends the text without
            // a message.
            while (!(lexer->script_p[0] == '*' && lexer->script_p[1] == '/')) {
                if (!*lexer->script_p) return 0;
                if (*lexer->script_p == '\n') lexer->line++;
                lexer->script_p++;
            }
            lexer->script_p += 2;
            continue;
        }
        return 1;
    }
}

// Gives the value of a digit or letter, counting on past 'f': 'g' is 16 and 'z' is 35. The caller
// checks that the character is a digit or letter, as anything else falls into the last line.
static int Lex_EscapeDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Reads the escape after a backslash and leaves script_p after it; the code goes to *ch.
static int Lex_ReadEscapeCharacter(lexer_t *lexer, char *ch) {
    lexer->script_p++;  // the backslash
    int c = 0;
    switch (*lexer->script_p) {
    case '\\': c = '\\'; break;
    case 'n': c = '\n'; break;
    case 'r': c = '\r'; break;
    case 't': c = '\t'; break;
    case 'v': c = '\v'; break;
    case 'b': c = '\b'; break;
    case 'f': c = '\f'; break;
    case 'a': c = '\a'; break;
    case '\'': c = '\''; break;
    case '\"': c = '\"'; break;
    case '?': c = '?'; break;
    case 'x':
        lexer->script_p++;
        for (char d; (d = *lexer->script_p), (d >= '0' && d <= '9') || (d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z');
             lexer->script_p++) {
            if (c <= 255) c = c * 16 + Lex_EscapeDigit(d);  // past 255 the code is 255 anyway
        }
        // Steps back onto the last digit, because the shared step at the end moves on by one for
        // every kind of escape. In \x41 the code is 4 * 16 + 1 = 65, and reading goes on after the
        // '1'.
        lexer->script_p--;
        break;
    default:
        if (*lexer->script_p < '0' || *lexer->script_p > '9') {
            Lex_Error(lexer, "unknown escape char");
            *ch = 0;
            return 1;  // the character itself is read again as text
        }
        // Digits without an 'x' are decimal, not octal as in C: \65 is 'A'. There is no limit on
        // their number, so a digit meant as text right after the code becomes part of it.
        for (; *lexer->script_p >= '0' && *lexer->script_p <= '9'; lexer->script_p++) {
            if (c <= 255) c = c * 10 + (*lexer->script_p - '0');
        }
        lexer->script_p--;
        break;
    }
    if (c > 255) {
        Lex_Warning(lexer, "too large value in escape character");
        c = 255;
    }
    lexer->script_p++;
    *ch = (char)c;
    return 1;
}

// Keeps the quotes in the token and counts them in subtype: "ab" gives 4. Callers that want the
// bare text strip them afterwards. Strings that follow each other are joined into one token, so
// "ab" "cd" becomes "abcd" with length 6.
static int Lex_ReadString(lexer_t *lexer, token_t *token, int quote) {
    int len = 0;
    token->type = quote == '\"' ? TOKEN_STRING : TOKEN_LITERAL;
    token->string[len++] = *lexer->script_p++;
    for (;;) {
        // Leaves room for the closing quote and the terminator, which are added after the loop
        // without another check.
        if (len >= MAX_TOKEN - 2) {
            Lex_Error(lexer, "string longer than MAX_TOKEN = %d", MAX_TOKEN);
            return 0;
        }
        // An escaped quote is consumed here and so does not close the string. With LEX_NO_ESCAPES
        // the backslash is copied as text and a quote after it ends the string.
        if (*lexer->script_p == '\\' && !(lexer->flags & LEX_NO_ESCAPES)) {
            if (!Lex_ReadEscapeCharacter(lexer, &token->string[len])) return 0;
            len++;
        } else if (*lexer->script_p == quote) {
            lexer->script_p++;
            if (lexer->flags & LEX_NO_STRING_JOIN) break;
            // Looking for a string to join moves over white space and line ends. If none follows,
            // position and line both go back; otherwise a token on the next line would come out
            // with linescrossed 0.
            char *tmp = lexer->script_p;
            int tmpline = lexer->line;
            if (!Lex_SkipWhiteSpace(lexer) || *lexer->script_p != quote) {
                lexer->script_p = tmp;
                lexer->line = tmpline;
                break;
            }
            lexer->script_p++;
        } else {
            if (*lexer->script_p == '\0') {
                token->string[len] = 0;
                Lex_Error(lexer, "missing trailing quote");
                return 0;
            }
            // A string may not run over a line end, but strings on separate lines are still
            // joined, as the line end then lies between the quotes.
            if (*lexer->script_p == '\n') {
                token->string[len] = 0;
                Lex_Error(lexer, "newline inside string %s", token->string);
                return 0;
            }
            token->string[len++] = *lexer->script_p++;
        }
    }
    token->string[len++] = (char)quote;
    token->string[len] = 0;
    token->subtype = len;
    return 1;
}

// Takes the first character unchecked, since Lex_ReadToken has already seen a letter or '_' there;
// digits are accepted from the second on. The longest name has 1023 characters, which leaves the
// last byte for the terminator.
static int Lex_ReadName(lexer_t *lexer, token_t *token) {
    int len = 0;
    token->type = TOKEN_NAME;
    char c;
    do {
        token->string[len++] = *lexer->script_p++;
        if (len >= MAX_TOKEN) {
            Lex_Error(lexer, "name longer than MAX_TOKEN = %d", MAX_TOKEN);
            return 0;
        }
        c = *lexer->script_p;
    } while ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    token->string[len] = 0;
    token->subtype = len;
    return 1;
}

// The integer read from a float: values outside 32 bits wrap instead of being undefined.
static uint32_t Lex_FloatToUnsigned(double f) {
    if (f < 4294967296.0) return (uint32_t)f;
    // For example 4294967301.0 becomes 5. Below the limit the cast just drops the fraction, so 3.9
    // gives 3.
    return (uint32_t)fmod(f, 4294967296.0);
}

// Converts the digits of a token by the base in subtype and fills both values, so a caller can
// take either one whatever was written. Integers too large for 32 bits wrap around.
static void Lex_NumberValue(const char *string, int subtype, uint32_t *intvalue, double *floatvalue) {
    *intvalue = 0;
    *floatvalue = 0;
    // Has to come first: a number with a point also carries the decimal or octal bit. 1.25 is
    // built as 1, then 0.1 * 2, then 0.01 * 5, and its integer value is 1.
    if (subtype & NUMBER_FLOAT) {
        bool dotfound = false;
        double fraction = 0.1;
        for (; *string; string++) {
            if (*string == '.') {
                if (dotfound) return;  // a second point: the float keeps what it has
                dotfound = true;
                continue;
            }
            if (dotfound) {
                *floatvalue += fraction * (*string - '0');
                fraction *= 0.1;
            } else {
                *floatvalue = *floatvalue * 10.0 + (*string - '0');
            }
        }
        *intvalue = Lex_FloatToUnsigned(*floatvalue);
        return;
    }
    if (subtype & NUMBER_DECIMAL) {
        for (; *string; string++) *intvalue = *intvalue * 10 + (uint32_t)(*string - '0');
    } else if (subtype & NUMBER_HEX) {
        for (string += 2; *string; string++) *intvalue = *intvalue * 16 + (uint32_t)Lex_EscapeDigit(*string);
    } else if (subtype & NUMBER_OCTAL) {
        // Skips the leading 0: "017" gives 1 * 8 + 7 = 15, and a lone "0" has no digits left and
        // stays 0.
        for (string += 1; *string; string++) *intvalue = *intvalue * 8 + (uint32_t)(*string - '0');
    } else if (subtype & NUMBER_BINARY) {
        for (string += 2; *string; string++) *intvalue = *intvalue * 2 + (uint32_t)(*string - '0');
    }
    *floatvalue = *intvalue;
}

// Reads the digits first, then the suffixes, then converts. A sign is not part of a number but a
// punctuation token before it, and exponents are not known: 1e5 is read as the number 1 and the
// name e5.
static int Lex_ReadNumber(lexer_t *lexer, token_t *token) {
    int len = 0;
    token->type = TOKEN_NUMBER;
    char c = lexer->script_p[1];
    if (lexer->script_p[0] == '0' && (c == 'x' || c == 'X' || c == 'b' || c == 'B')) {
        bool hex = c == 'x' || c == 'X';
        token->string[len++] = *lexer->script_p++;
        token->string[len++] = *lexer->script_p++;
        for (c = *lexer->script_p; hex ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
                                       : (c == '0' || c == '1');
             c = *lexer->script_p) {
            token->string[len++] = c;
            lexer->script_p++;
            if (len >= MAX_TOKEN) {
                Lex_Error(lexer, hex ? "hexadecimal number longer than MAX_TOKEN = %d" : "binary number longer than MAX_TOKEN = %d",
                          MAX_TOKEN);
                return 0;
            }
        }
        token->subtype = hex ? NUMBER_HEX : NUMBER_BINARY;
    } else {
        // A leading 0 means octal until an 8 or 9 turns up: 010 is 8, but 08 is decimal 8.
        bool octal = lexer->script_p[0] == '0', dot = false;
        for (c = *lexer->script_p; (c >= '0' && c <= '9') || c == '.'; c = *lexer->script_p) {
            if (c == '.') dot = true;
            if (c == '8' || c == '9') octal = false;
            token->string[len++] = c;
            lexer->script_p++;
            if (len >= MAX_TOKEN - 1) {
                Lex_Error(lexer, "number longer than MAX_TOKEN = %d", MAX_TOKEN);
                return 0;
            }
        }
        token->subtype = (octal ? NUMBER_OCTAL : NUMBER_DECIMAL) | (dot ? NUMBER_FLOAT : 0);
    }
    // Ended before the suffixes, so that the conversion meets only digits, points and the base
    // prefix.
    token->string[len] = 0;
    // Two rounds accept one 'l' and one 'u' in either order, as in 10UL or 10LU. A 'u' after a
    // float is left in the text and starts the next token.
    for (int i = 0; i < 2; i++) {
        c = *lexer->script_p;
        if ((c == 'l' || c == 'L') && !(token->subtype & NUMBER_LONG)) {
            lexer->script_p++;
            token->subtype |= NUMBER_LONG;
        } else if ((c == 'u' || c == 'U') && !(token->subtype & (NUMBER_UNSIGNED | NUMBER_FLOAT))) {
            lexer->script_p++;
            token->subtype |= NUMBER_UNSIGNED;
        }
    }
    if (!(token->subtype & NUMBER_FLOAT)) token->subtype |= NUMBER_INTEGER;
    Lex_NumberValue(token->string, token->subtype, &token->intvalue, &token->floatvalue);
    return 1;
}

static int Lex_ReadPunctuation(lexer_t *lexer, token_t *token) {
    // The chain is ordered by length, so the search may stop at the first match: ">=" is found
    // before ">" is tried.
    for (punct_entry_t *p = lex_chains[(unsigned char)*lexer->script_p]; p; p = p->next) {
        int l = (int)strlen(p->p);
        // Rejects an entry that would reach past the end of the text; a shorter one further down
        // the chain may still fit.
        if (lexer->script_p + l > lexer->end_p) continue;
        if (strncmp(lexer->script_p, p->p, l)) continue;
        memcpy(token->string, p->p, l + 1);
        lexer->script_p += l;
        token->type = TOKEN_PUNCTUATION;
        token->subtype = p->n;
        return 1;
    }
    return 0;
}

// Returns 1 with a token, or 0 both at the end of the text and after an error; only the error
// prints a message. The token is cleared first, so nothing from an earlier read stays in it.
int Lex_ReadToken(lexer_t *lexer, token_t *token) {
    lexer->lastline = lexer->line;
    memset(token, 0, sizeof(*token));
    lexer->lastscript_p = lexer->script_p;
    token->whitespace_p = lexer->script_p;
    if (lexer->script_p >= lexer->end_p || !Lex_SkipWhiteSpace(lexer)) return 0;
    if (lexer->script_p >= lexer->end_p) return 0;
    token->endwhitespace_p = lexer->script_p;
    // Taken before the token is read, so a string joined over several lines reports the line of
    // its first quote.
    token->line = lexer->line;
    token->linescrossed = lexer->line - lexer->lastline;

    char c = *lexer->script_p;
    if (c == '\"') return Lex_ReadString(lexer, token, '\"');
    if (c == '\'') return Lex_ReadString(lexer, token, '\'');
    // Tested before punctuation, since "." is in that table too: .5 is a number, while a point
    // without a digit after it is punctuation.
    if ((c >= '0' && c <= '9') || (c == '.' && lexer->script_p[1] >= '0' && lexer->script_p[1] <= '9'))
        return Lex_ReadNumber(lexer, token);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return Lex_ReadName(lexer, token);
    if (Lex_ReadPunctuation(lexer, token)) return 1;
    // The position stays on the character that could not be read, so another call would fail on it
    // again.
    Lex_Error(lexer, "can't read token");
    return 0;
}

// Demands a token of the given type. The token has been taken from the text even when the type is
// wrong, and its contents stay with the caller.
int Lex_ExpectTokenType(lexer_t *lexer, int type, int subtype, token_t *token) {
    if (!Lex_ReadToken(lexer, token)) {
        Lex_Error(lexer, "couldn't read expected token");
        return 0;
    }
    if (token->type != type) {
        Lex_Error(lexer, "expected a %s, found %s", Lex_TypeName(type), token->string);
        return 0;
    }
    return 1;
}

static void Lex_StripQuotes(char *string, char q) {
    // strlen counts the characters after the quote plus the terminator, which is just what has to
    // move; the ranges overlap, hence memmove. Each end is tested for itself, so text without
    // quotes stays as it is.
    if (*string == q) memmove(string, string + 1, strlen(string));
    size_t len = strlen(string);
    // The length is measured again after the move. A string that was a single quote is empty by
    // now, and the test on len keeps the index from going below 0.
    if (len && string[len - 1] == q) string[len - 1] = 0;
}

void Lex_StripDoubleQuotes(char *string) { Lex_StripQuotes(string, '\"'); }
void Lex_StripSingleQuotes(char *string) { Lex_StripQuotes(string, '\''); }
