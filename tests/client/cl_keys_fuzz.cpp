// Fuzzes the two files the key code reads back: the console history "v3history" (loaded, every
// line checked against its field, written and loaded again to the same newest lines) and a
// configuration text of bind commands (run, the bindings written with Key_WriteBindings, every key
// unbound, the written file executed: the table must come back exactly).
#include "client/client.h"
#include "client/keys.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <vector>

#define FUZZ_MAX_INPUT 8192

static void Fuzz_Init(void) {
    static bool done;
    if (done) return;
    done = true;
    Test_StartFileSystem("cl_keys_fuzz");
    CL_InitKeyCommands();
}

static void Fuzz_CheckHistory(void) {
    if (nextHistoryLine < 0 || nextHistoryLine > COMMAND_HISTORY || historyLine != nextHistoryLine) abort();
    for (int i = 0; i < COMMAND_HISTORY; i++) {
        const field_t &f = historyEditLines[i];
        size_t len = strnlen(f.buffer, sizeof(f.buffer));
        if (len >= sizeof(f.buffer)) abort();
        if (f.cursor < 0 || f.cursor > (int)len || f.scroll < 0 || f.scroll > (int)len) abort();
        if (i >= nextHistoryLine && len) abort();
    }
}

static void Fuzz_History(const uint8_t *data, size_t size) {
    FS_WriteFile(CONSOLE_HISTORY_FILE, data, (int)size);
    CL_LoadConsoleHistory();
    Fuzz_CheckHistory();

    std::vector<std::string> loaded;  // newest first
    for (int i = nextHistoryLine - 1; i >= 0; i--) {
        if (historyEditLines[i].buffer[0]) loaded.push_back(historyEditLines[i].buffer);
    }
    CL_SaveConsoleHistory();
    CL_LoadConsoleHistory();
    Fuzz_CheckHistory();
    // what was written is the newest of the lines, in order, as many as the file has room for
    if (nextHistoryLine > (int)loaded.size()) abort();
    for (int i = 0; i < nextHistoryLine; i++) {
        if (loaded[i] != historyEditLines[nextHistoryLine - 1 - i].buffer) abort();
    }
}

static void Fuzz_Bindings(const uint8_t *data, size_t size) {
    Cmd_ExecuteString("unbindall");
    std::string text((const char *)data, size);
    size_t at = 0;
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        Cmd_TokenizeString(line.c_str());
        const char *cmd = Cmd_Argv(0);
        if (!strcmp(cmd, "bind") || !strcmp(cmd, "unbind") || !strcmp(cmd, "unbindall") || !strcmp(cmd, "bindlist")) {
            Cmd_ExecuteString(line.c_str());
        }
    }

    std::vector<std::string> before(MAX_KEYS);
    for (int k = 0; k < MAX_KEYS; k++) before[k] = keys[k].binding ? keys[k].binding : "";
    fileHandle_t f = FS_FOpenFileWrite("fuzzbinds.cfg");
    if (!f) abort();
    Key_WriteBindings(f);
    FS_FCloseFile(f);
    Cmd_ExecuteString("unbindall");
    Cbuf_AddText("exec fuzzbinds.cfg\n");
    Cbuf_Execute();
    for (int k = 0; k < MAX_KEYS; k++) {
        if (before[k] != (keys[k].binding ? keys[k].binding : "")) abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Init();
    if (size > FUZZ_MAX_INPUT) size = FUZZ_MAX_INPUT;
    Fuzz_History(data, size);
    Fuzz_Bindings(data, size);
    Sys_StubTakeOutput();
    return 0;
}
