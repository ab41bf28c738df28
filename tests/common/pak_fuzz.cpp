// Fuzzes the file system over a downloaded pak: the archive loaded into the search path, then every
// member read whole (FS_ReadFile), opened on a handle of its own and sought, looked up, listed and
// counted in the pak lists. Seeds: tests/common/pak_fuzz.seeds.
#include "common/common.h"
#include "common/files_local.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <stdio.h>
#include <string>

#define FUZZ_MAX_MEMBERS 256  // members tried per input

static std::string fuzz_root;

static void Fuzz_Init(void) {
    // members too large for the hunk are refused with a drop error; no paks yet: the fuzzed one
    // goes in front of the folder
    if (fuzz_root.empty()) fuzz_root = Test_StartFileSystem("pak_fuzz");
}

// Runs one call that may raise a drop error (a member larger than the hunk), as a frame would.
template <class F>
static void Fuzz_Guard(F &&f) {
    Sys_StubAdvanceClock(1000);  // never a burst: only bad input may end the program
    try {
        f();
    } catch (const comError_t &e) {
        if (e.level == ERR_FATAL) __builtin_trap();
        com_errorActive = false;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Init();
    std::string path = fuzz_root + "/basev3/fuzz.pk3";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    pack_t *pak = FS_LoadZipFile(path.c_str(), "fuzz.pk3");
    if (!pak) return 0;
    V_strncpyz(pak->pakGamename, BASEGAME, sizeof(pak->pakGamename));
    searchpath_t node;
    memset(&node, 0, sizeof(node));
    node.pack = pak;
    node.next = fs_searchPath;
    fs_searchPath = &node;

    int members = pak->numfiles < FUZZ_MAX_MEMBERS ? pak->numfiles : FUZZ_MAX_MEMBERS;
    for (int i = 0; i < members; i++) {
        const char *name = pak->buildBuffer[i].name;
        if (!name[0]) continue;
        Fuzz_Guard([&] {
            void *buf;
            int len = FS_ReadFile(name, &buf);
            if (len >= 0) {
                if (!buf || ((byte *)buf)[len] != 0) __builtin_trap();
                FS_FreeFile(buf);
            } else if (buf) {
                __builtin_trap();
            }
            if (FS_LoadStack() != 0) __builtin_trap();
        });
        Fuzz_Guard([&] {
            fileHandle_t h;
            int len = FS_FOpenFileRead(name, &h, true);
            if (!h) return;
            byte piece[512];
            FS_Read(piece, sizeof(piece), h);
            if (len > 0) FS_Seek(h, len / 2, FS_SEEK_SET);
            FS_Seek(h, 3, FS_SEEK_CUR);
            int got = FS_Read(piece, sizeof(piece), h);
            if (got > (int)sizeof(piece)) __builtin_trap();
            FS_FCloseFile(h);
        });
        bool plain = !FS_HasTraversal(name) && name[0] != '/' && name[0] != '\\';
        if (plain && FS_FileIsInPAK(name, NULL) != 1) __builtin_trap();  // the index finds its own names
    }
    Fuzz_Guard([] {
        int n;
        FS_FreeFileList(FS_ListFiles("", "", &n));
        FS_FreeFileList(FS_ListFilteredFiles("", "", "*", &n));
    });
    FS_ReferencedPakPureChecksums();
    FS_ReferencedPakNames();

    fs_searchPath = node.next;
    FS_FreePak(pak);
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        if (fs_handles[i].file.o) __builtin_trap();  // every handle was closed
    }
    return 0;
}
