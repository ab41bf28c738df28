// Fuzz target for the server browser's reader of "servercache.dat", a file in the player's folder
// that anything may have written: counts, address types and texts of the stored entries must be
// made safe before the menu's operations and the pings use them.
// Input: the file's 16-byte head, then records of a 2-byte little-endian entry number (of the
// 4096 + 128 + 128 entries in file order) and the 152 bytes of that entry, laid into an otherwise
// empty file; an input shorter than the head is the whole (short) file. With VRELL3_WRITE_SEEDS
// set to a folder the program writes seed inputs there and exits.
#include "client/client.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_net.h"
#include "tests/support/sys_stub.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#define FUZZ_ENTRY 152
#define FUZZ_ENTRIES (4096 + 128 + 128)

static void Fuzz_Init(void) {
    static bool done;
    if (done) return;
    done = true;
    Test_StartFileSystem("cl_servercache_fuzz");
    CL_Init();
    Cvar_Set("cl_running", "0");
}

static void Fuzz_Put32(std::string *s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*s)[at + i] = (char)(v >> (8 * i));
}

static void Fuzz_WriteSeeds(const char *dir) {
    std::vector<std::string> files;
    for (int n = 0; n < 2; n++) {
        std::string head(16, '\0');
        Fuzz_Put32(&head, 0, 2), Fuzz_Put32(&head, 4, 1), Fuzz_Put32(&head, 8, 1);
        Fuzz_Put32(&head, 12, n ? 661504 : 123);
        std::string bytes = head;
        const int entries[3] = {0, 4096, 4096 + 128};
        for (int e : entries) {
            std::string rec(2 + FUZZ_ENTRY, '\0');
            rec[0] = (char)(e & 255), rec[1] = (char)(e >> 8);
            Fuzz_Put32(&rec, 2, 4);  // an IP address
            rec[2 + 4] = 127, rec[2 + 7] = 1, rec[2 + 18] = 0x6d, rec[2 + 19] = 0x38;
            memcpy(&rec[2 + 20], "a server", 8);
            memcpy(&rec[2 + 52], "varooms", 7);
            Fuzz_Put32(&rec, 2 + 140, 0xffffffffu);
            Fuzz_Put32(&rec, 2 + 144, 1);
            bytes += rec;
        }
        files.push_back(bytes);
    }
    Test_WriteSeeds(dir, files);
}

// The file's entries as the cache holds them once read: the global, then the other two lists.
static std::string fuzz_file;

static const char *Fuzz_Entry(int source, int n) {
    int first = source == AS_GLOBAL ? 0 : source == AS_MPLAYER ? 4096 : source == AS_FAVORITES ? 4096 + 128 : -1;
    int max = source == AS_GLOBAL ? 4096 : 128;
    if (first < 0 || n < 0 || n >= max || fuzz_file.size() != 16 + (size_t)FUZZ_ENTRIES * FUZZ_ENTRY) return NULL;
    return &fuzz_file[16 + (size_t)(first + n) * FUZZ_ENTRY];
}

static bool Fuzz_Same(int source, int a, int b) {
    const char *x = Fuzz_Entry(source, a), *y = Fuzz_Entry(source, b);
    return x && y && !memcmp(x, y, FUZZ_ENTRY);
}

// The menu's queries of entry n read that entry and the next: within a run of equal entries (most
// of a file are empty ones) they do what they did for the run's first two, whose parities choose
// the sort direction; the run's last is compared with the entry after the run. A count of a
// thousand empty entries then costs a few queries, not a thousand.
static bool Fuzz_Queried(int source, int n, int limit) {
    if (n < 2 || n == limit - 1 || !Fuzz_Entry(source, n)) return true;
    return !Fuzz_Same(source, n, n - 1) || !Fuzz_Same(source, n - 1, n - 2) || !Fuzz_Same(source, n, n + 1);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Test_WriteSeedsIfAsked(Fuzz_WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Init();
    com_errorActive = false;
    std::string &file = fuzz_file;
    if (size < 16) {
        file.assign((const char *)data, size);
    } else {
        file.assign(16 + (size_t)FUZZ_ENTRIES * FUZZ_ENTRY, '\0');
        memcpy(&file[0], data, 16);
        for (size_t at = 16; at + 2 <= size;) {
            size_t entry = (data[at] | data[at + 1] << 8) % FUZZ_ENTRIES;
            at += 2;
            size_t len = size - at < FUZZ_ENTRY ? size - at : FUZZ_ENTRY;
            memcpy(&file[16 + entry * FUZZ_ENTRY], data + at, len);
            at += len;
        }
    }
    fileHandle_t f = FS_SV_FOpenFileWrite("servercache.dat");
    if (!f) return 0;
    FS_Write(file.data(), (int)file.size(), f);
    FS_FCloseFile(f);

    LAN_LoadCachedServers();
    static char text[BIG_INFO_STRING];
    for (int source = AS_LOCAL; source <= AS_FAVORITES; source++) {
        int count = LAN_GetServerCount(source);
        int limit = count < 200 ? count : 200;
        for (int n = 0; n < limit; n++) {
            if (!Fuzz_Queried(source, n, limit)) continue;
            LAN_GetServerInfo(source, n, text, sizeof(text));
            LAN_GetServerAddressString(source, n, text, sizeof(text));
            for (int key = SORT_HOST; key <= SORT_PING; key++) LAN_CompareServers(source, key, n & 1, n, n + 1);
        }
        LAN_MarkServerVisible(source, -1, true);
        LAN_UpdateVisiblePings(source);
        if (count > 0) {
            LAN_GetServerAddressString(source, 0, text, sizeof(text));
            LAN_RemoveServer(source, text);
        }
    }
    for (int n = 0; n < 32; n++) LAN_ClearPing(n);
    LAN_SaveServersToCache();
    Sys_NetStubTakePackets();
    return 0;
}
