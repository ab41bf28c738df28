// Boots the engine once per test program in a base folder of its own (see boot_fixture.h).
#include "boot_fixture.h"

#include "core_fixture.h"
#include "sys_boot.h"
#include "sys_glimp.h"
#include "sys_snd.h"
#include "sys_stub.h"

#include "../../common/common.h"
#include "../client/clmod_bytecode.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

static std::string boot_folder;
static std::string boot_output, boot_calls;

std::string Test_BootOutput(void) { return boot_output; }
std::string Test_BootCalls(void) { return boot_calls; }

static void Test_BootFatalHook(const char *text) { throw testFatal_t{text}; }

std::string Test_ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Test_WriteFile(const std::string &path, const std::string &text) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool Test_FileExists(const std::string &path) { return std::filesystem::exists(path); }

std::string Test_BootGameDir(void) { return (std::filesystem::path(boot_folder) / "basev3").string(); }

std::string Test_Boot(const char *name, const char *defaultCfg, const char *autoexec, const char *extra) {
    if (!boot_folder.empty()) return boot_folder;

    std::filesystem::path folder = std::filesystem::current_path() / (std::string("boot_") + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "basev3");
    boot_folder = folder.string();
    Test_WriteFile(Test_BootGameDir() + "/default.cfg", defaultCfg);
    if (autoexec) Test_WriteFile(Test_BootGameDir() + "/autoexec.cfg", autoexec);
    CLM_WriteModules(Test_BootGameDir());  // the client does not start without its menu module

    Sys_StubSetFatalHook(Test_BootFatalHook);
    Sys_GlReset();  // the client starts the renderer and the sound output over the stand-ins
    Sys_SndReset();
    Sys_BootSetSystemClock(100000, 1);

    // Com_Init keeps pointers into the command line for the whole run.
    static char commandLine[MAX_STRING_CHARS];
    // dedicated unless extra says otherwise: a running client's error path clears the hunk and the
    // collision map, under the subsystem a test drives by itself
    Com_sprintf(commandLine, sizeof(commandLine), "+set fs_basepath \"%s\" +set developer 1 +set dedicated 1 %s",
                boot_folder.c_str(), extra ? extra : "");
    Sys_StubTakeOutput();
    Sys_BootTakeCalls();
    try {
        Com_Init(commandLine);
    } catch (const testFatal_t &e) {
        // nothing of the engine can be trusted after this: stop the program with the reason
        fprintf(stderr, "Test_Boot: the engine did not start: %s\n%s", e.text.c_str(), Sys_StubTakeOutput().c_str());
        abort();
    }
    boot_output = Sys_StubTakeOutput();
    boot_calls = Sys_BootTakeCalls();
    return boot_folder;
}
