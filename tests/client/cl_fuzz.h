// The client as the fuzz targets of what a server or a demo file feeds it start it: the file
// system in a folder of the target's own, the net channel and the client, not running, so that the
// error path leaves the hunk and the modules alone and each input starts from the same client.
#pragma once

#include "client/client.h"
#include "tests/support/core_fixture.h"

#include <stdio.h>

#include <string>

inline void CL_FuzzInit(const char *name) {
    static bool done;
    if (done) return;
    done = true;
    std::string root = Test_StartFileSystem(name);
    // a game state restarts the file system, which wants the base configuration
    FILE *cfg = fopen((root + "/basev3/default.cfg").c_str(), "wb");
    if (cfg) {
        fputs("// the client's fuzz target\n", cfg);
        fclose(cfg);
    }
    FS_Restart(0);  // as at start-up: a later game folder without it falls back to this one
    Netchan_Init(1);
    CL_Init();
    Cvar_Set("cl_running", "0");
}
