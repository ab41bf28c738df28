// Fuzzes replaying a journal: event records of any type, time, values and data length taken from
// "journal.dat" by the event loop (console lines, keys, characters, mouse and joystick moves,
// packets of any length) and configuration reads served from "journaldata.dat". The end of the
// journal and any damaged record end the replay with its own fatal errors; a fault is a finding.
// Input: the events, then after the first 0xff 0xfe pair the configuration data.
// Seeds: tests/common/journal_fuzz.seeds.
#include "common/common.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <stdio.h>
#include <string>

static std::string fuzz_dir;

static bool Fuzz_Write(const std::string &name, const std::string &bytes) {
    FILE *f = fopen((fuzz_dir + "/" + name).c_str(), "wb");
    if (!f) return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return true;
}

static void Fuzz_Close(void) {
    if (com_journalFile) FS_FCloseFile(com_journalFile);
    if (com_journalDataFile) FS_FCloseFile(com_journalDataFile);
    com_journalFile = com_journalDataFile = 0;
    Cvar_Set("journal", "0");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (fuzz_dir.empty()) {
        Sys_StubSetClock(1000000);
        Test_Boot("journal_fuzz", "// journal replay\n", NULL, "+set dedicated 1");
        fuzz_dir = Test_BootGameDir();
        Cvar_Set("developer", "0");
    }
    std::string text((const char *)data, size);
    size_t split = text.find("\xff\xfe");
    if (!Fuzz_Write("journal.dat", text.substr(0, split)) ||
        !Fuzz_Write("journaldata.dat", split == std::string::npos ? "" : text.substr(split + 2))) {
        return 0;
    }

    Sys_StubAdvanceClock(1000);  // never a burst
    static char line[] = "+set journal 2";  // the parser cuts the line where it splits it
    static char copy[sizeof(line)];  // the engine keeps pointers into it
    memcpy(copy, line, sizeof(line));
    Com_ParseCommandLine(copy);
    Com_InitJournaling();
    try {
        for (int frame = 0; frame < 64; frame++) {
            Com_EventLoop();
            void *buffer = NULL;
            if (frame == 1 && FS_ReadFile("replayed.cfg", &buffer) > 0) FS_FreeFile(buffer);
        }
    } catch (const testFatal_t &) {
        // the end of the journal, a short or damaged record, an event type that does not exist
        Test_ClearFatal();
    } catch (const comError_t &e) {
        if (e.level == ERR_FATAL) __builtin_trap();
        com_errorActive = false;
    }
    Fuzz_Close();
    Hunk_ClearTempMemory();  // what a replay that ended half-way held
    fs_loadStack = 0;
    Cbuf_Init();  // the console lines replayed are not run
    Sys_StubTakeOutput();
    return 0;
}
