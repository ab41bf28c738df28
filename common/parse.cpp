// The tokenizer for configuration-like text (shader scripts, entity strings, menus, map files):
// tokens, "//" and "/* */" comments, quoted strings, script compression and section skipping.
// The caller owns the cursor; the token lives in one static buffer.
#include "common.h"

static char com_token[MAX_TOKEN_CHARS];

// Every byte of signed value 32 or less is a blank, so bytes 128-255 separate tokens too.
static const char *Com_SkipWhitespace(const char *data, bool *hasNewLines) {
    int c;
    while ((c = (signed char)*data) <= ' ') {
        if (!c) return NULL;
        if (c == '\n') *hasNewLines = true;
        data++;
    }
    return data;
}

// Main thread only: the token lives until the next call. At the end of the text the cursor
// becomes NULL; without line breaks a crossed newline gives the empty token and leaves the cursor
// on the next line's first character.
char *Com_ParseExt(const char **data_p, bool allowLineBreaks) {
    const char *data = *data_p;
    bool hasNewLines = false;
    int len = 0;
    int c = 0;

    com_token[0] = 0;
    if (!data) {
        *data_p = NULL;
        return com_token;
    }

    for (;;) {
        data = Com_SkipWhitespace(data, &hasNewLines);
        if (!data) {
            *data_p = NULL;
            return com_token;
        }
        if (hasNewLines && !allowLineBreaks) {
            *data_p = data;
            return com_token;
        }

        c = (signed char)*data;
        if (c == '/' && data[1] == '/') {
            data += 2;
            while (*data && *data != '\n') data++;
        } else if (c == '/' && data[1] == '*') {
            data += 2;
            while (*data && (data[0] != '*' || data[1] != '/')) data++;
            if (*data) data += 2;
        } else {
            break;
        }
    }

    if (c == '"') {
        data++;
        while (*data && *data != '"') {
            if (len < MAX_TOKEN_CHARS - 1) com_token[len++] = *data;
            data++;
        }
        if (*data) data++;  // an unclosed quote leaves the cursor on the terminator
        com_token[len] = 0;
        *data_p = data;
        return com_token;
    }

    do {
        if (len < MAX_TOKEN_CHARS - 1) com_token[len++] = (char)c;
        data++;
        c = (signed char)*data;
    } while (c > ' ');

    com_token[len] = 0;
    *data_p = data;
    return com_token;
}

char *Com_Parse(const char **data_p) { return Com_ParseExt(data_p, true); }

// Drops comments and squeezes blank runs to one character, in place; quoted text is kept whole.
int Com_Compress(char *data_p) {
    if (!data_p) return 0;

    char *in = data_p;
    char *out = data_p;
    bool newline = false;
    bool whitespace = false;
    int c;

    while ((c = *in) != 0) {
        if (c == '/' && in[1] == '/') {
            while (*in && *in != '\n') in++;
        } else if (c == '/' && in[1] == '*') {
            in += 2;
            while (*in && (in[0] != '*' || in[1] != '/')) in++;
            if (*in) in += 2;
        } else if (c == '\n' || c == '\r') {
            newline = true;
            in++;
        } else if (c == ' ' || c == '\t') {
            whitespace = true;
            in++;
        } else {
            if (newline) {
                *out++ = '\n';
                newline = false;
                whitespace = false;
            }
            if (whitespace) {
                *out++ = ' ';
                whitespace = false;
            }
            if (c == '"') {
                *out++ = *in++;
                while (*in && *in != '"') *out++ = *in++;
                if (*in == '"') *out++ = *in++;
            } else {
                *out++ = *in++;
            }
        }
    }
    *out = 0;
    return (int)(out - data_p);
}

void Com_SkipBracedSection(const char **program) {
    int depth = 0;
    do {
        const char *token = Com_ParseExt(program, true);
        if (token[1] == 0) {
            if (token[0] == '{') {
                depth++;
            } else if (token[0] == '}') {
                depth--;
            }
        }
    } while (depth && *program);
}

// A cursor the parser already ran off the end (NULL) stays NULL.
void Com_SkipRestOfLine(const char **data) {
    const char *p = *data;
    if (!p) return;
    while (*p) {
        if (*p++ == '\n') break;
    }
    *data = p;
}
