// The client as the fuzz targets of what a server or a demo file feeds it start it: the file
// system in a folder of the target's own, the net channel and the client, not running, so that the
// error path leaves the hunk and the modules alone and each input starts from the same client.
#pragma once

#include "client/client.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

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

// One message of an input: a drop error goes back to the connected client, and a download the
// message opened is closed, so that the next one starts alike.
template <class F>
void CL_FuzzMessage(F &&body) {
    Sys_StubAdvanceClock(1000);  // never a burst: only bad input may end the program
    try {
        body();
    } catch (const comError_t &) {
        com_errorActive = false;
        cls.state = CONN_CONNECTED;
    }
    if (clc.download) {
        FS_FCloseFile(clc.download);
        clc.download = 0;
    }
}
