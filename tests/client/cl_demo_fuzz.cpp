// Fuzz target for demo playback: a demo file is outside input, read record by record and each
// message fed through the server-message parser as "demo" does. Record lengths that are negative,
// too large or longer than the file must end playback, never become read sizes.
// Input: the demo file. With VRELL3_WRITE_SEEDS set to a folder the program writes seed demos
// there, made with the engine's own message code as the tests make them, and exits.
#include "tests/client/cl_demo_gen.h"
#include "tests/client/cl_fuzz.h"
#include "tests/support/sys_stub.h"

#include <stdint.h>
#include <stdlib.h>

#define FUZZ_DEMO "demos/fuzz.dm_68"

static void Fuzz_WriteSeeds(const char *dir) {
    const std::string seeds[] = {CLT_GeneratedDemo(3, 2, "m"), CLT_GeneratedDemo(12, 0, "m", true),
                                 CLT_GeneratedDemo(1, 5, "m").substr(0, 60)};
    for (size_t i = 0; i < sizeof(seeds) / sizeof(seeds[0]); i++) {
        std::string path = std::string(dir) + "/seed" + std::to_string(i);
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) exit(1);
        fwrite(seeds[i].data(), 1, seeds[i].size(), f);
        fclose(f);
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *seeds = getenv("VRELL3_WRITE_SEEDS");
    if (seeds) {
        CL_FuzzInit("cl_demo_fuzz");
        Fuzz_WriteSeeds(seeds);
        exit(0);
    }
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
