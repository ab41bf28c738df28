// Fuzzes the zip archive reader with whole archive files (open, comment, the directory walk, direct
// jumps, member reads alone and beside a reopened record, the local extra field, name lookup), then
// the file system's pak loader on the same file. Seeds: tests/common/unzip_fuzz.seeds.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "common/files_local.h"
#include "common/unzip.h"

#include <stdio.h>
#include <stdlib.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#define FUZZ_MAX_WALK 4096            // entries walked per input
#define FUZZ_MAX_MEMBER_BYTES (1 << 20)  // inflated bytes read per member: bombs stay cheap

static byte fuzz_out[4093];


static void Fuzz_ReadMember(zipArchive_t *zip, int limit) {
    if (Zip_OpenCurrentFile(zip) != ZIP_OK) return;
    int total = 0;
    while (total < limit) {
        int got = Zip_ReadCurrentFile(zip, fuzz_out, sizeof(fuzz_out));
        if (got <= 0) break;
        if (got > (int)sizeof(fuzz_out)) __builtin_trap();  // never more than asked for
        total += got;
    }
    if (Zip_Tell(zip) < 0 || Zip_Tell(zip) > zip->info.uncompressedSize) __builtin_trap();
    Zip_Eof(zip);
    byte extra[40];
    Zip_GetLocalExtraField(zip, extra, sizeof(extra));
    Zip_GetLocalExtraField(zip, NULL, 0);
    Zip_CloseCurrentFile(zip);
}

static std::string fuzz_path;

static void Fuzz_RemoveFile(void) { unlink(fuzz_path.c_str()); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Test_InitCore();
    if (fuzz_path.empty()) {
        fuzz_path = (std::filesystem::temp_directory_path() / ("vrell3_unzip_fuzz_" + std::to_string((long)getpid()) + ".pk3")).string();
        atexit(Fuzz_RemoveFile);
    }
    const std::string &path = fuzz_path;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    zipArchive_t *zip = Zip_Open(path.c_str());
    if (!zip) return 0;
    int entries = 0, commentLength = 0;
    Zip_GetGlobalInfo(zip, &entries, &commentLength);
    char comment[300];
    Zip_GetGlobalComment(zip, comment, sizeof(comment));

    int positions[64];
    int numPositions = 0;
    char firstName[ZIP_MAX_NAME] = "";
    int walked = 0;
    for (int err = Zip_GoToFirstFile(zip); err == ZIP_OK && walked < FUZZ_MAX_WALK;
         err = Zip_GoToNextFile(zip), walked++) {
        zipFileInfo_t info;
        char name[ZIP_MAX_NAME];
        byte extra[64];
        char entryComment[64];
        if (Zip_GetCurrentFileInfo(zip, &info, name, sizeof(name), extra, sizeof(extra), entryComment,
                                   sizeof(entryComment)) != ZIP_OK)
            break;
        if (strlen(name) >= sizeof(name) || info.compressedSize < 0 || info.uncompressedSize < 0) __builtin_trap();
        if (walked == 0) V_strncpyz(firstName, name, sizeof(firstName));
        if (numPositions < 64) Zip_GetCurrentFilePos(zip, &positions[numPositions++]);
        Fuzz_ReadMember(zip, FUZZ_MAX_MEMBER_BYTES);
    }

    // Jumps back by position, with a second record reading the same archive at the same time.
    zipArchive_t *own = Zip_ReopenArchive(path.c_str(), zip);
    for (int i = numPositions - 1; i >= 0; i -= 3) {
        if (Zip_SetCurrentFilePos(zip, positions[i]) != ZIP_OK) continue;
        if (own && Zip_SetCurrentFilePos(own, positions[(i + 1) % numPositions]) == ZIP_OK &&
            Zip_OpenCurrentFile(own) == ZIP_OK)
            Zip_ReadCurrentFile(own, fuzz_out, 100);
        Fuzz_ReadMember(zip, 10000);
        if (own) Zip_ReadCurrentFile(own, fuzz_out, sizeof(fuzz_out));
    }
    if (own) Zip_Close(own);
    Zip_SetCurrentFilePos(zip, (int)size / 2);  // anywhere at all: refused or read, never overrun

    Zip_LocateFile(zip, firstName, 0);
    Zip_LocateFile(zip, "maps/q.bsp", 1);
    Zip_Close(zip);

    // The pak loader's index: every chained entry is one of its members and opens by position.
    pack_t *pak = FS_LoadZipFile(path.c_str(), "fuzz.pk3");
    if (pak) {
        for (int i = 0; i < pak->hashSize; i++) {
            for (fileInPack_t *e = pak->hashTable[i]; e; e = e->next) {
                if (e < pak->buildBuffer || e >= pak->buildBuffer + pak->numfiles) __builtin_trap();
                if (Zip_SetCurrentFilePos(pak->handle, e->pos) == ZIP_OK) Fuzz_ReadMember(pak->handle, 10000);
            }
        }
        FS_FreePak(pak);
    }
    return 0;
}
