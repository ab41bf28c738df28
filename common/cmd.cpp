// The command line tokenizer, the command table and the execution of one command line (command,
// then cvar, then the game modules, then the server), with the built-in commands "cmdlist",
// "exec", "vstr", "echo" and "wait". The queue of lines is common/cbuf.cpp.
#include "common.h"
#include "cmd_local.h"

#include "../client/client.h"
#include "../server/server.h"

#include <stdlib.h>

// == tokenizer

// The arguments of the last tokenized line, shared by every caller: valid until the next
// tokenization.
static struct {
    int argc;
    char *argv[MAX_STRING_TOKENS];
    // Every token character comes from the line, and each of at most MAX_STRING_TOKENS tokens
    // adds one terminator, so the line's size plus the token count always fits.
    char tokenized[BIG_INFO_STRING + MAX_STRING_TOKENS];
    char cmd[BIG_INFO_STRING];  // the whole line, at most BIG_INFO_STRING - 1 characters
    int argStart[MAX_STRING_TOKENS];  // where each token begins in it (a quoted one at its quote)
} cmd;

static char cmd_args[MAX_STRING_CHARS];     // Cmd_Args
static char cmd_argsFrom[BIG_INFO_STRING];  // Cmd_ArgsFrom

int Cmd_Argc(void) { return cmd.argc; }

const char *Cmd_Argv(int arg) {
    if (arg < 0 || arg >= cmd.argc) return "";
    return cmd.argv[arg];
}

void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength) {
    V_strncpyz(buffer, Cmd_Argv(arg), bufferLength);
}

// Tokens from first on, one blank between, cut to fit size - 1 characters.
static const char *Cmd_Join(char *out, int size, int first) {
    int used = 0;
    out[0] = 0;
    for (int i = first; i < cmd.argc; i++) {
        const char *s = cmd.argv[i];
        if (i > first && used < size - 1) out[used++] = ' ';
        while (*s && used < size - 1) out[used++] = *s++;
    }
    out[used] = 0;
    return out;
}

const char *Cmd_Args(void) { return Cmd_Join(cmd_args, sizeof(cmd_args), 1); }

const char *Cmd_ArgsFrom(int arg) {
    if (arg < 0) arg = 0;
    return Cmd_Join(cmd_argsFrom, sizeof(cmd_argsFrom), arg);
}

void Cmd_ArgsBuffer(char *buffer, int bufferLength) { V_strncpyz(buffer, Cmd_Args(), bufferLength); }

const char *Cmd_Cmd(void) { return cmd.cmd; }

const char *Cmd_CmdFrom(int arg) {
    if (arg < 0 || arg >= cmd.argc) return "";
    return cmd.cmd + cmd.argStart[arg];
}

// Blanks, control characters and every byte 128-255 (negative as a signed byte) separate tokens.
static bool Cmd_IsBlank(char c) { return (signed char)c <= ' '; }

static void Cmd_TokenizeString2(const char *text_in, bool ignoreQuotes) {
    cmd.argc = 0;
    if (!text_in) {
        cmd.cmd[0] = 0;
        return;
    }

    // memmove: callers may pass the last line or one of its tokens back in
    size_t len = strlen(text_in);
    if (len > sizeof(cmd.cmd) - 1) len = sizeof(cmd.cmd) - 1;
    memmove(cmd.cmd, text_in, len);
    cmd.cmd[len] = 0;
    const char *text = cmd.cmd;
    char *textOut = cmd.tokenized;

    while (cmd.argc < MAX_STRING_TOKENS) {
        // blanks and comments between tokens
        for (;;) {
            while (*text && Cmd_IsBlank(*text)) text++;
            if (!*text) return;
            if (text[0] == '/' && text[1] == '/') return;  // the rest of the line is a comment
            if (text[0] == '/' && text[1] == '*') {
                text += 2;
                while (*text && (text[0] != '*' || text[1] != '/')) text++;
                if (!*text) return;
                text += 2;
                continue;
            }
            break;
        }

        cmd.argStart[cmd.argc] = (int)(text - cmd.cmd);
        if (!ignoreQuotes && *text == '"') {
            cmd.argv[cmd.argc++] = textOut;
            text++;
            while (*text && *text != '"') *textOut++ = *text++;
            *textOut++ = 0;
            if (!*text) return;
            text++;  // the closing quote
            continue;
        }

        cmd.argv[cmd.argc++] = textOut;
        while (*text && !Cmd_IsBlank(*text)) {
            if (!ignoreQuotes && text[0] == '"') break;
            if (text[0] == '/' && (text[1] == '/' || text[1] == '*')) break;
            *textOut++ = *text++;
        }
        *textOut++ = 0;
        if (!*text) return;
    }
}

void Cmd_TokenizeString(const char *text) { Cmd_TokenizeString2(text, false); }

void Cmd_TokenizeStringIgnoreQuotes(const char *text) { Cmd_TokenizeString2(text, true); }

// == command table

typedef struct cmd_function_s {
    struct cmd_function_s *next;
    char *name;
    xcommand_t function;  // NULL: the name is reserved for a game module
} cmd_function_t;

static cmd_function_t *cmd_functions;  // most recently used or added first

static cmd_function_t *Cmd_FindExact(const char *name) {
    for (cmd_function_t *c = cmd_functions; c; c = c->next) {
        if (!strcmp(name, c->name)) return c;
    }
    return NULL;
}

void Cmd_AddCommand(const char *cmd_name, xcommand_t function) {
    if (Cmd_FindExact(cmd_name)) {
        // modules register their names again on every load without a function: no warning then
        if (function) Com_Printf("Cmd_AddCommand: %s already defined\n", cmd_name);
        return;
    }
    cmd_function_t *c = (cmd_function_t *)Z_SmallMalloc(sizeof(cmd_function_t));
    c->name = Z_CopyString(cmd_name);
    c->function = function;
    c->next = cmd_functions;
    cmd_functions = c;
}

void Cmd_RemoveCommand(const char *cmd_name) {
    for (cmd_function_t **back = &cmd_functions; *back; back = &(*back)->next) {
        cmd_function_t *c = *back;
        if (!strcmp(cmd_name, c->name)) {
            *back = c->next;
            Z_Free(c->name);
            Z_Free(c);
            return;
        }
    }
}

void Cmd_RemoveCommandSafe(const char *cmd_name) {
    const cmd_function_t *c = Cmd_FindExact(cmd_name);
    if (!c) return;
    // A module that took an engine command's name could read what the player types into it
    // (an rcon password, a connect address).
    if (c->function) {
        Com_Printf("Cmd_RemoveCommandSafe: a module may not remove the engine command %s\n", cmd_name);
        return;
    }
    Cmd_RemoveCommand(cmd_name);
}

void Cmd_CommandCompletion(void (*callback)(const char *s)) {
    for (cmd_function_t *c = cmd_functions; c; c = c->next) callback(c->name);
}

void Cmd_ExecuteString(const char *text) {
    Cmd_TokenizeString(text);
    if (!Cmd_Argc()) return;

    const char *name = cmd.argv[0];
    for (cmd_function_t **prev = &cmd_functions; *prev; prev = &(*prev)->next) {
        cmd_function_t *c = *prev;
        if (V_stricmp(name, c->name)) continue;

        // frequently used commands move to the front, so they are found fast
        *prev = c->next;
        c->next = cmd_functions;
        cmd_functions = c;

        if (c->function) {
            c->function();
            return;
        }
        break;  // reserved for a module: offer the line to the modules below
    }

    if (Cvar_Command()) return;
    if (Cvar_VariableIntegerValue("cl_running") && CL_GameCommand()) return;
    if (Cvar_VariableIntegerValue("sv_running") && SV_GameCommand()) return;
    if (Cvar_VariableIntegerValue("cl_running") && UI_GameCommand()) return;

    // The client decides itself whether a server is there to receive it. The line's own copy is
    // passed: text may have been one of the tokens overwritten above.
    CL_ForwardCommandToServer(cmd.cmd);
}

// == built-in commands

static void Cmd_List_f(void) {
    const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : NULL;
    int i = 0;
    for (cmd_function_t *c = cmd_functions; c; c = c->next) {
        if (match && !Com_Filter(match, c->name, false)) continue;
        Com_Printf("%s\n", c->name);
        i++;
    }
    Com_Printf("%i commands\n", i);
}

static void Cmd_Exec_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("exec <filename> : execute a script file\n");
        return;
    }

    // the messages show the name as typed; the file system may print in between
    char typed[MAX_STRING_CHARS];
    char filename[MAX_VPATH];
    Cmd_ArgvBuffer(1, typed, sizeof(typed));
    V_strncpyz(filename, typed, sizeof(filename));
    Com_DefaultExtension(filename, sizeof(filename), ".cfg");

    void *f = NULL;
    FS_ReadFile(filename, &f);
    if (!f) {
        Com_Printf("couldn't exec %s\n", typed);
        return;
    }
    Com_Printf("execing %s\n", typed);
    Cbuf_InsertText((const char *)f);
    FS_FreeFile(f);
}

static void Cmd_Vstr_f(void) {
    static char text[MAX_CMD_BUFFER + 2];

    if (Cmd_Argc() != 2) {
        Com_Printf("vstr <variablename> : execute a variable command\n");
        return;
    }

    const char *v = Cvar_VariableString(Cmd_Argv(1));
    size_t len = strlen(v);
    if (len + 2 > sizeof(text)) {
        Cbuf_InsertText(v);  // cannot fit the buffer either way: let it report the overflow
        return;
    }
    memcpy(text, v, len);
    text[len] = '\n';
    text[len + 1] = 0;
    Cbuf_InsertText(text);
}

static void Cmd_Echo_f(void) {
    for (int i = 1; i < Cmd_Argc(); i++) Com_Printf("%s ", Cmd_Argv(i));
    Com_Printf("\n");
}

static void Cmd_Wait_f(void) {
    if (Cmd_Argc() == 2) {
        Cbuf_Wait(atoi(Cmd_Argv(1)));
    } else {
        Cbuf_Wait(1);
    }
}

void Cmd_Init(void) {
    Cmd_AddCommand("cmdlist", Cmd_List_f);
    Cmd_AddCommand("exec", Cmd_Exec_f);
    Cmd_AddCommand("vstr", Cmd_Vstr_f);
    Cmd_AddCommand("echo", Cmd_Echo_f);
    Cmd_AddCommand("wait", Cmd_Wait_f);
}
