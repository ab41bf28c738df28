// Tab completion of the console's command line: command and cvar names for the first word, file
// and cvar names for the arguments of the commands that take them, and a fresh command line after
// a ';'. The edit field itself is the client's (client/cl_field.cpp).
#include "common.h"

#include <ctype.h>

// Valid during one Field_AutoComplete: the text under completion points into the tokenizer.
static field_t *completionField;
static const char *completionString;
static char shortestMatch[MAX_TOKEN_CHARS];
static int matchCount;

void Field_Clear(field_t *edit) {
    memset(edit->buffer, 0, sizeof(edit->buffer));
    edit->cursor = 0;
    edit->scroll = 0;
}

static void Field_FindMatches(const char *s) {
    if (V_stricmpn(s, completionString, (int)strlen(completionString))) return;
    matchCount++;
    if (matchCount == 1) {
        V_strncpyz(shortestMatch, s, sizeof(shortestMatch));
        return;
    }
    for (int i = 0; shortestMatch[i]; i++) {
        if (!s[i] || tolower((byte)shortestMatch[i]) != tolower((byte)s[i])) {
            shortestMatch[i] = 0;
            break;
        }
    }
}

static bool Field_StartsWithShortest(const char *s) {
    return !V_stricmpn(s, shortestMatch, (int)strlen(shortestMatch));
}

static void Field_PrintMatches(const char *s) {
    if (Field_StartsWithShortest(s)) Com_Printf("    %s\n", s);
}

static void Field_PrintCvarMatches(const char *s) {
    if (!Field_StartsWithShortest(s)) return;
    char value[64];  // Com_TruncateLongString's size
    Com_TruncateLongString(value, Cvar_VariableString(s));
    Com_Printf("    %s = \"%s\"\n", s, value);
}

// Appends what the shortest match has beyond the completion text; true when that was the only
// match (a blank then ends the word), false when the caller lists the matches.
static bool Field_Complete(bool wholeField) {
    field_t *f = completionField;
    if (wholeField) {
        Com_sprintf(f->buffer, sizeof(f->buffer), "\\%s", shortestMatch);
    } else {
        size_t have = strlen(completionString);
        if (strlen(shortestMatch) > have) V_strcat(f->buffer, sizeof(f->buffer), shortestMatch + have);
    }
    f->cursor = (int)strlen(f->buffer);
    if (matchCount == 1) {
        V_strcat(f->buffer, sizeof(f->buffer), " ");
        f->cursor = (int)strlen(f->buffer);
        return true;
    }
    Com_Printf("]%s\n", f->buffer);
    return false;
}

static void Field_CompleteFilename(const char *dir, const char *ext, bool stripExt) {
    matchCount = 0;
    shortestMatch[0] = 0;
    FS_FilenameCompletion(dir, ext, stripExt, Field_FindMatches);
    if (!matchCount) return;
    if (!Field_Complete(false)) FS_FilenameCompletion(dir, ext, stripExt, Field_PrintMatches);
}

static void Field_CompleteCommand(const char *cmd, bool doCommands, bool doCvars);

// The rest of the line after the first numTokens words, as a command line of its own.
static void Field_CompleteAfter(const char *cmd, int numTokens, bool doCommands, bool doCvars) {
    const char *rest = Com_SkipTokens(cmd, numTokens, " ");
    if (rest > cmd) Field_CompleteCommand(rest, doCommands, doCvars);
}

static void Field_CompleteArgument(const char *cmd, const char *baseCmd, int argument) {
    if (argument == 2) {
        if (!V_stricmp(baseCmd, "map") || !V_stricmp(baseCmd, "devmap") || !V_stricmp(baseCmd, "spmap") ||
            !V_stricmp(baseCmd, "spdevmap")) {
            Field_CompleteFilename("maps", "bsp", true);
        } else if (!V_stricmp(baseCmd, "exec") || !V_stricmp(baseCmd, "writeconfig")) {
            Field_CompleteFilename("", "cfg", false);
        } else if (!V_stricmp(baseCmd, "condump")) {
            Field_CompleteFilename("", "txt", false);
        } else if (!V_stricmp(baseCmd, "demo")) {
            char demoExt[16];
            Com_sprintf(demoExt, sizeof(demoExt), ".dm_%d", PROTOCOL_VERSION);
            Field_CompleteFilename("demos", demoExt, true);
        } else if (!V_stricmp(baseCmd, "toggle") || !V_stricmp(baseCmd, "vstr") || !V_stricmp(baseCmd, "set") ||
                   !V_stricmp(baseCmd, "seta") || !V_stricmp(baseCmd, "setu") || !V_stricmp(baseCmd, "sets")) {
            Field_CompleteAfter(cmd, 1, false, true);
        } else if (!V_stricmp(baseCmd, "rcon")) {
            Field_CompleteAfter(cmd, 1, true, true);
        }
    }
    if (argument >= 3 && !V_stricmp(baseCmd, "bind")) Field_CompleteAfter(cmd, 2, true, true);
}

static void Field_CompleteCommand(const char *cmd, bool doCommands, bool doCvars) {
    cmd = Com_SkipCharset(cmd, " \"");
    Cmd_TokenizeStringIgnoreQuotes(cmd);
    int argument = Cmd_Argc();
    size_t len = strlen(cmd);
    if (len && cmd[len - 1] == ' ') {
        completionString = "";  // a new word is being started
        argument++;
    } else {
        completionString = Cmd_Argv(argument - 1);
    }
    bool wholeField = cmd == completionField->buffer;

    if (argument >= 2) {
        // the console sends a line without a leading slash as chat: only commands complete
        const char *baseCmd = Cmd_Argv(0);
        if (wholeField) {
            if (baseCmd[0] != '\\' && baseCmd[0] != '/') return;
            baseCmd++;
        }
        const char *separator = strchr(cmd, ';');
        if (separator) {
            Field_CompleteCommand(separator + 1, true, true);
            return;
        }
        char base[MAX_TOKEN_CHARS];
        V_strncpyz(base, baseCmd, sizeof(base));  // the argument completions tokenize again
        Field_CompleteArgument(cmd, base, argument);
        return;
    }

    if (completionString[0] == '\\' || completionString[0] == '/') completionString++;
    if (!completionString[0]) return;
    matchCount = 0;
    shortestMatch[0] = 0;
    if (doCommands) Cmd_CommandCompletion(Field_FindMatches);
    if (doCvars) Cvar_CommandCompletion(Field_FindMatches);
    if (!matchCount) return;
    if (Field_Complete(wholeField)) return;
    if (doCommands) Cmd_CommandCompletion(Field_PrintMatches);
    if (doCvars) Cvar_CommandCompletion(Field_PrintCvarMatches);
}

void Field_AutoComplete(field_t *edit) {
    completionField = edit;
    edit->buffer[sizeof(edit->buffer) - 1] = 0;
    Field_CompleteCommand(edit->buffer, true, true);
}
