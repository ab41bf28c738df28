// Fuzz target for demo playback: a demo file is outside input, read record by record and each
// message fed through the server-message parser as "demo" does. Record lengths that are negative,
// too large or longer than the file must end playback, never become read sizes.
// Input: the demo file. With VRELL3_WRITE_SEEDS set to a folder the program writes seed demos
// there, made with the engine's own message code as the tests make them, and exits.
#include "tests/client/cl_demo_gen.h"
#include "tests/client/cl_fuzz.h"
#include "tests/support/sys_stub.h"

#include <stdint.h>

#define FUZZ_DEMO "demos/fuzz.dm_68"

static void Fuzz_WriteSeeds(const char *dir) {
    CL_FuzzInit("cl_demo_fuzz");  // the generator writes with the engine's message code
    Test_WriteSeeds(dir, {CLT_GeneratedDemo(3, 2, "m"), CLT_GeneratedDemo(12, 0, "m", true),
                          CLT_GeneratedDemo(1, 5, "m").substr(0, 60)});
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Test_WriteSeedsIfAsked(Fuzz_WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CL_FuzzInit("cl_demo_fuzz");
    if (!com_timedemo) com_timedemo = Cvar_Get("timedemo", "0", 0);  // the common start-up's, not run here
    FS_WriteFile(FUZZ_DEMO, data, (int)size);
    CL_ClearState();
    memset(&clc, 0, sizeof(clc));
    cls.state = CONN_CONNECTED;
    com_errorActive = false;
    FS_FOpenFileRead(FUZZ_DEMO, &clc.demofile, true);
    if (!clc.demofile) return 0;
    clc.demoplaying = true;

    // one record a call, as the client-game clock asks for them; the end of the file is where a
    // call no longer moves on (the client is not running, so completion leaves the file open)
    for (int pos = -1; clc.demofile && FS_FTell(clc.demofile) != pos;) {
        pos = FS_FTell(clc.demofile);
        CL_FuzzMessage(CL_ReadDemoMessage);
    }
    if (clc.demofile) FS_FCloseFile(clc.demofile);
    clc.demofile = 0;
    return 0;
}
