// The console's command line and its history of 32 entered lines, kept across runs in the file
// "v3history" (newest first, "%d %d %d %s " with cursor, scroll, length and text per line). The
// keys that browse it are Console_Key's (cl_keys.cpp).
#include "keys.h"

#include <stdio.h>
#include <stdlib.h>

field_t g_consoleField;
int g_console_field_width = 78;
field_t historyEditLines[COMMAND_HISTORY];
int nextHistoryLine;
int historyLine;

// A cvar whose value is a password: its name ends in "password" (rconPassword, password,
// g_password...).
static bool CL_IsSecretName(const char *name) {
    size_t len = strlen(name), tail = strlen("password");
    return len >= tail && !V_stricmp(name + len - tail, "password");
}

// True when any ';'-separated command of the line sets a password: "rconPassword x" or
// "set password x". Such a line stays out of the history and its file.
bool CL_LineSetsSecret(const char *line) {
    char text[MAX_STRING_CHARS];
    V_strncpyz(text, line, sizeof(text));
    for (char *cmd = text; cmd;) {
        char *next = strchr(cmd, ';');
        if (next) *next++ = 0;
        const char *words = Com_SkipCharset(cmd, " \t\"\\/");
        char first[MAX_STRING_CHARS], second[MAX_STRING_CHARS];
        first[0] = second[0] = 0;
        sscanf(words, "%1023s %1023s", first, second);
        char *quote;
        while ((quote = strchr(first, '"'))) memmove(quote, quote + 1, strlen(quote));
        while ((quote = strchr(second, '"'))) memmove(quote, quote + 1, strlen(quote));
        if (first[0] && CL_IsSecretName(first)) return true;
        if ((!V_stricmp(first, "set") || !V_stricmp(first, "seta") || !V_stricmp(first, "sets") ||
             !V_stricmp(first, "setu")) && second[0] && CL_IsSecretName(second)) {
            return true;
        }
        cmd = next;
    }
    return false;
}

void CL_AddHistoryLine(const field_t *line) {
    if (CL_LineSetsSecret(line->buffer)) {
        historyLine = nextHistoryLine;
        return;
    }
    historyEditLines[nextHistoryLine % COMMAND_HISTORY] = *line;
    nextHistoryLine++;
    historyLine = nextHistoryLine;
    CL_SaveConsoleHistory();
}

void CL_HistoryUp(void) {
    if (nextHistoryLine - historyLine < COMMAND_HISTORY && historyLine > 0) historyLine--;
    g_consoleField = historyEditLines[historyLine % COMMAND_HISTORY];
}

void CL_HistoryDown(void) {
    historyLine++;
    if (historyLine >= nextHistoryLine) {
        historyLine = nextHistoryLine;
        Field_Clear(&g_consoleField);
        g_consoleField.widthInChars = g_console_field_width;
        return;
    }
    g_consoleField = historyEditLines[historyLine % COMMAND_HISTORY];
}

// == the history file

void CL_SaveConsoleHistory(void) {
    char buffer[MAX_CONSOLE_SAVE_BUFFER];
    buffer[0] = 0;
    int newest = ((nextHistoryLine - 1) % COMMAND_HISTORY + COMMAND_HISTORY) % COMMAND_HISTORY;
    int i = newest;
    do {
        const field_t *line = &historyEditLines[i];
        if (line->buffer[0]) {
            int lineLength = (int)strnlen(line->buffer, sizeof(line->buffer) - 1);
            // room for three numbers of up to three digits and the blanks
            if ((int)strlen(buffer) + lineLength + 13 >= MAX_CONSOLE_SAVE_BUFFER) break;
            V_strcat(buffer, sizeof(buffer),
                     va("%d %d %d %.*s ", line->cursor, line->scroll, lineLength, lineLength, line->buffer));
        }
        i = (i - 1 + COMMAND_HISTORY) % COMMAND_HISTORY;
    } while (i != newest);

    fileHandle_t f = FS_FOpenFileWrite(CONSOLE_HISTORY_FILE);
    if (!f) {
        Com_Printf("Couldn't write %s.\n", CONSOLE_HISTORY_FILE);
        return;
    }
    int len = (int)strlen(buffer);
    if (FS_Write(buffer, len, f) < len) Com_Printf("Couldn't write %s.\n", CONSOLE_HISTORY_FILE);
    FS_FCloseFile(f);
}

static int CL_ClampInt(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// The file is outside input as far as this reader goes: lengths and positions that the writer never
// produces are clamped, a negative length ends the parse.
void CL_LoadConsoleHistory(void) {
    fileHandle_t f;
    int fileLength = FS_FOpenFileRead(CONSOLE_HISTORY_FILE, &f, false);
    if (!f) {
        Com_Printf("Couldn't read %s.\n", CONSOLE_HISTORY_FILE);
        return;
    }
    char buffer[MAX_CONSOLE_SAVE_BUFFER + 1];
    if (fileLength < 0 || fileLength > MAX_CONSOLE_SAVE_BUFFER || FS_Read(buffer, fileLength, f) != fileLength) {
        Com_Printf("Couldn't read %s.\n", CONSOLE_HISTORY_FILE);
        FS_FCloseFile(f);
        return;
    }
    FS_FCloseFile(f);
    buffer[fileLength] = 0;
    const char *end = buffer + strlen(buffer);  // a zero byte in the file ends the text

    field_t loaded[COMMAND_HISTORY];
    int numLines = 0;
    const char *p = buffer;
    while (numLines < COMMAND_HISTORY) {
        const char *token = Com_Parse(&p);
        if (!token[0] || !p) break;
        int cursor = atoi(token);
        token = Com_Parse(&p);
        if (!token[0] || !p) break;
        int scroll = atoi(token);
        token = Com_Parse(&p);
        if (!token[0] || !p) break;
        int numChars = atoi(token);
        if (numChars < 0) break;
        if (p < end) p++;  // the blank between the length and the text
        if (numChars > end - p) {
            Com_DPrintf("^3WARNING: probable corrupt history\n");
            break;
        }
        field_t *line = &loaded[numLines];
        memset(line, 0, sizeof(*line));
        int kept = numChars < MAX_EDIT_LINE - 1 ? numChars : MAX_EDIT_LINE - 1;
        memcpy(line->buffer, p, kept);
        line->buffer[kept] = 0;
        kept = (int)strlen(line->buffer);
        line->cursor = CL_ClampInt(cursor, 0, kept);
        line->scroll = CL_ClampInt(scroll, 0, kept);
        line->widthInChars = g_console_field_width;
        p += numChars;
        numLines++;
    }

    // the file has the newest line first; the history keeps the oldest first
    for (int i = 0; i < COMMAND_HISTORY; i++) {
        if (i < numLines) {
            historyEditLines[i] = loaded[numLines - 1 - i];
        } else {
            Field_Clear(&historyEditLines[i]);
            historyEditLines[i].widthInChars = g_console_field_width;
        }
    }
    historyLine = nextHistoryLine = numLines;
}
