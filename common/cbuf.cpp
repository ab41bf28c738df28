// The command buffer: console lines from every source queue here as one run of text and are cut
// into single command lines at fixed points of the frame. Executing a line is common/cmd.cpp's
// job; this file only queues, inserts and splits.
#include "common.h"
#include "cmd_local.h"

#define MAX_CMD_LINE 1024  // one line handed to Cmd_ExecuteString, terminator included

static struct {
    char data[MAX_CMD_BUFFER];  // not zero-terminated
    int cursize;                // characters in use, 0..MAX_CMD_BUFFER
} cmd_text;

// Runs of Cbuf_Execute that still stop before executing anything. Never negative: "wait"
// refuses to store a negative count, which would pause the buffer almost for ever.
static int cmd_wait;

// Texts inserted during the current run. A script that executes itself, or a variable whose value
// runs it again ("vstr"), inserts for ever and would hold the frame, and everything queued behind
// it, for good: past cbuf_runInsertLimit the rest of the buffer is dropped. Loops that wait a run between
// rounds are not affected.
static int cmd_runInserts;
int cbuf_runInsertLimit = MAX_RUN_INSERTS;
static int cmd_runDepth;

void Cbuf_Init(void) {
    cmd_text.cursize = 0;
    cmd_wait = 0;
    cmd_runInserts = 0;
}

void Cbuf_AddText(const char *text) {
    int l = (int)strlen(text);
    if (l + cmd_text.cursize >= MAX_CMD_BUFFER) {
        Com_Printf("Cbuf_AddText: overflow\n");
        return;
    }
    memcpy(cmd_text.data + cmd_text.cursize, text, l);
    cmd_text.cursize += l;
}

// The inserted text runs before anything already queued; the newline keeps it from merging with
// the line that follows.
void Cbuf_InsertText(const char *text) {
    int len = (int)strlen(text);
    if (len + 1 + cmd_text.cursize > MAX_CMD_BUFFER) {
        Com_Printf("Cbuf_InsertText overflowed\n");
        return;
    }
    memmove(cmd_text.data + len + 1, cmd_text.data, cmd_text.cursize);
    memcpy(cmd_text.data, text, len);
    cmd_text.data[len] = '\n';
    cmd_text.cursize += len + 1;
    cmd_runInserts++;
}

void Cbuf_ExecuteText(int exec_when, const char *text) {
    switch (exec_when) {
    case EXEC_NOW:
        if (text && text[0]) {
            Cmd_ExecuteString(text);
        } else {
            Cbuf_Execute();
        }
        break;
    case EXEC_INSERT:
        Cbuf_InsertText(text);
        break;
    case EXEC_APPEND:
        Cbuf_AddText(text);
        break;
    default:
        Com_Error(ERR_FATAL, "Cbuf_ExecuteText: bad exec_when");
    }
}

void Cbuf_Wait(int count) { cmd_wait = count > 0 ? count : 0; }

void Cbuf_Execute(void) {
    char line[MAX_CMD_LINE];
    // a command may run the buffer itself: the run is the outermost one
    struct depth_t {
        depth_t() {
            if (!cmd_runDepth++) cmd_runInserts = 0;
        }
        ~depth_t() { cmd_runDepth--; }
    } depth;

    while (cmd_text.cursize) {
        if (cmd_wait > 0) {
            // the rest of the buffer runs in a later run
            cmd_wait--;
            break;
        }
        if (cmd_runInserts >= cbuf_runInsertLimit) {
            Com_Printf("Cbuf_Execute: more than %i scripts and variables run at once: a loop? The rest of the "
                       "commands is dropped\n", cbuf_runInsertLimit);
            cmd_text.cursize = 0;
            break;
        }

        // A ';' inside double quotes belongs to the text, not to the line structure.
        const char *text = cmd_text.data;
        int quotes = 0;
        int i;
        for (i = 0; i < cmd_text.cursize; i++) {
            if (text[i] == '"') quotes++;
            if (!(quotes & 1) && text[i] == ';') break;
            if (text[i] == '\n' || text[i] == '\r') break;
        }

        // An overlong line is cut; its remainder after one lost character runs as the next line.
        if (i >= MAX_CMD_LINE - 1) i = MAX_CMD_LINE - 1;
        memcpy(line, text, i);
        line[i] = 0;

        if (i == cmd_text.cursize) {
            cmd_text.cursize = 0;
        } else {
            i++;
            cmd_text.cursize -= i;
            memmove(cmd_text.data, text + i, cmd_text.cursize);
        }

        // The command may add or insert text; inserted text runs next.
        Cmd_ExecuteString(line);
    }
}
