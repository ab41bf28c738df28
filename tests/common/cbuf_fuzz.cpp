// Fuzzes running configuration scripts: the command buffer's splitting, quotes, overlong lines
// and overflow, "exec" of further scripts through the file system, "vstr" of variables, "wait",
// and scripts or variables that run themselves (which the buffer cuts short).
// Input: up to three scripts separated by zero bytes: "fuzz.cfg", run first, then "a.cfg" and
// "b.cfg" for it to execute. Variables may only have one-character names here, so that the
// program's table of variables never fills across inputs.
// Seeds: tests/common/cbuf_fuzz.seeds.
#include "common/cmd_local.h"
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/sys_stub.h"

#include <stdio.h>
#include <string>

static std::string fuzz_root;

// "set" for names of one character: letters and digits.
static void Fuzz_Set_f(void) {
    const char *name = Cmd_Argv(1);
    if (Cmd_Argc() < 3 || strlen(name) != 1 || !isalnum((unsigned char)name[0])) return;
    Cvar_Set(name, Cmd_ArgsFrom(2));
}

static void Fuzz_Init(void) {
    if (!fuzz_root.empty()) return;
    fuzz_root = Test_StartFileSystem("cbuf_fuzz");
    // A loop spends the whole limit, each text moving the buffer behind it line by line: at the
    // product's limit a run took a few milliseconds. A few rounds reach the same paths.
    cbuf_runInsertLimit = 24;
    for (const char *c : {"set", "seta", "sets", "setu", "toggle", "reset"}) Cmd_RemoveCommand(c);
    Cmd_AddCommand("set", Fuzz_Set_f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Init();
    std::string text((const char *)data, size), parts[3];
    for (int i = 0, at = 0; i < 3 && at <= (int)text.size(); i++) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        parts[i] = text.substr(at, end - at);
        at = (int)end + 1;
    }
    const char *names[3] = {"fuzz.cfg", "a.cfg", "b.cfg"};
    for (int i = 0; i < 3; i++) {
        FILE *f = fopen((fuzz_root + "/basev3/" + names[i]).c_str(), "wb");
        if (!f) return 0;
        fwrite(parts[i].data(), 1, parts[i].size(), f);
        fclose(f);
    }

    Cbuf_Init();
    Cbuf_AddText("exec fuzz.cfg\n");
    Fuzz_Run([] {  // no script may end the program
        for (int run = 0; run < 3; run++) Cbuf_Execute();
    });
    Cbuf_Init();
    Sys_StubTakeOutput();
    return 0;
}
