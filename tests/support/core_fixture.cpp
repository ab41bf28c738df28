// Brings the common core up once per test program and makes fatal errors throw testFatal_t.
#include "core_fixture.h"

#include "sys_stub.h"

#include "../../common/common.h"

#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

// Sets up the core and a throwaway file system for test programs, and writes seed files for fuzz
// targets. Fatal errors reach this hook, which throws their text as testFatal_t.
// Test_StartFileSystem runs Test_InitCore first, then adds the hunk, the clock and the folder.
static void Test_FatalHook(const char *text) { throw testFatal_t{text}; }

void Test_InitCore(void) {
    static bool done;
    // Set on every call, before the early return, so that a hook installed elsewhere in between is
    // replaced.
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

static std::string test_fsRoot;

static void Test_RemoveFileSystem(void) {
    // The error code form does not throw; an exception leaving an exit handler would terminate the
    // program.
    std::error_code ignored;
    if (!test_fsRoot.empty()) std::filesystem::remove_all(test_fsRoot, ignored);
}

std::string Test_StartFileSystem(const char *name) {
    Test_InitCore();
    Com_InitHunkMemory();
    Sys_StubSetClock(1000);
    // The process id keeps programs running at the same time out of each other's folders.
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 (std::string("vrell3_") + name + "_" + std::to_string((long)getpid()));
    test_fsRoot = root.string();
    std::filesystem::create_directories(root / "basev3");
    atexit(Test_RemoveFileSystem);
    // Both paths are set before FS_Startup so that it starts on the test folder.
    Cvar_Set("fs_basepath", test_fsRoot.c_str());
    Cvar_Set("fs_homepath", test_fsRoot.c_str());
    FS_Startup(BASEGAME);
    Sys_StubTakeOutput();
    return test_fsRoot;
}

void Test_WriteSeeds(const char *dir, const std::vector<std::string> &seeds) {
    for (size_t i = 0; i < seeds.size(); i++) {
        std::string path = std::string(dir) + "/seed" + std::to_string(i);
        FILE *f = fopen(path.c_str(), "wb");
        if (!f || fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size()) exit(1);
        fclose(f);
    }
}

void Test_WriteSeedsIfAsked(void (*write)(const char *dir)) {
    const char *dir = getenv("VRELL3_WRITE_SEEDS");
    if (!dir) return;
    write(dir);
    exit(0);
}
