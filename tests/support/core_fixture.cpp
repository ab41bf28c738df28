// Brings the common core up once per test program and makes fatal errors throw testFatal_t.
#include "core_fixture.h"

#include "sys_stub.h"

#include "../../common/common.h"

static void Test_FatalHook(const char *text) { throw testFatal_t{text}; }

void Test_InitCore(void) {
    static bool done;
    Sys_StubSetFatalHook(Test_FatalHook);
    if (done) return;
    done = true;
    Com_InitSmallZoneMemory();
    Cvar_Init();
    Cbuf_Init();
    Com_InitZoneMemory();
    Cmd_Init();
}

void Test_ClearFatal(void) { com_errorActive = false; }
