// Hunk memory: one large block for level data, used from both ends: permanent allocations at one
// end, temporary ones (freed in reverse order) at the other, with a mark that lets the client
// clear its data without losing the server's. Also the "meminfo" report over zone and hunk.
#include "zone_local.h"

#include "../client/client.h"
#include "../server/server.h"
#include "../vm/vm.h"

#include <limits.h>
#include <mutex>
#include <stdlib.h>

#define HUNK_MAGIC 0x89537892
#define HUNK_FREE_MAGIC 0x89537893
#define MIN_COMHUNKMEGS 56
#define MIN_DEDICATED_COMHUNKMEGS 1

// Offsets in bytes counted from the record's own end of the hunk.
typedef struct {
    int32_t mark;           // permanent size saved by Hunk_SetMark
    int32_t permanent;      // top of permanent allocations
    int32_t temp;           // top of temporary allocations, never below permanent
    int32_t tempHighwater;  // largest temp ever reached
} hunkUsed_t;

typedef struct {
    uint32_t magic;  // HUNK_MAGIC while live, HUNK_FREE_MAGIC after free
    int32_t size;    // whole temporary block, this header included
} hunkHeader_t;
static_assert(sizeof(hunkHeader_t) == 8, "temporary blocks carry an 8-byte header");

static byte *s_hunkData;  // as allocated; NULL before Com_InitHunkMemory
static byte *s_hunkBase;  // aligned to 32 bytes
static int s_hunkTotal;

static hunkUsed_t hunk_low, hunk_high;
static hunkUsed_t *hunk_permanent, *hunk_temp;

// The render thread takes temporary memory (screenshots, video frames): temporary operations and
// the bank swap that moves their end are serialised. Never held across an error or a print.
static std::mutex hunkLock;

// == the two ends
// Lets temporary use move to the end with more head-room, but only while no temporary block lives.
static void Hunk_SwapBanks(void) {
    if (hunk_temp->temp != hunk_temp->permanent) return;
    if (hunk_temp->tempHighwater - hunk_temp->permanent > hunk_permanent->tempHighwater - hunk_permanent->permanent) {
        hunkUsed_t *swap = hunk_temp;
        hunk_temp = hunk_permanent;
        hunk_permanent = swap;
    }
}

void Hunk_Clear(void) {
    CL_ShutdownCGame();
    CL_ShutdownUI();
    SV_ShutdownGameProgs();
    CIN_CloseAllVideos();

    hunkLock.lock();
    memset(&hunk_low, 0, sizeof(hunk_low));
    memset(&hunk_high, 0, sizeof(hunk_high));
    hunk_permanent = &hunk_low;
    hunk_temp = &hunk_high;
    hunkLock.unlock();

    Com_Printf("Hunk_Clear: reset the hunk ok\n");
    VM_Clear();
}

void Com_InitHunkMemory(void) {
    if (fs_loadStack != 0) Com_Error(ERR_FATAL, "Hunk initialization failed. File system load stack not zero");

    cvar_t *cv = Cvar_Get("com_hunkMegs", "64", CVAR_LATCH | CVAR_ARCHIVE);
    bool dedicated = Cvar_VariableIntegerValue("dedicated") != 0;
    int minimum = dedicated ? MIN_DEDICATED_COMHUNKMEGS : MIN_COMHUNKMEGS;
    int megs = cv->integer;
    if (megs < minimum) {
        megs = minimum;
        if (dedicated)
            Com_Printf("Minimum com_hunkMegs for a dedicated server is %i, allocating %i megs.\n", minimum, megs);
        else
            Com_Printf("Minimum com_hunkMegs is %i, allocating %i megs.\n", minimum, megs);
    }

    // Offsets are int32: a hunk whose size (with the alignment slack) does not fit fails to allocate.
    byte *data = NULL;
    if (megs <= (INT_MAX - 31) / (1024 * 1024)) data = (byte *)calloc((size_t)megs * 1024 * 1024 + 31, 1);
    if (!data) Com_Error(ERR_FATAL, "Hunk data failed to allocate %i megs", megs);

    byte *old = s_hunkData;
    hunkLock.lock();
    s_hunkData = data;
    s_hunkBase = (byte *)(((uintptr_t)data + 31) & ~(uintptr_t)31);
    s_hunkTotal = megs * 1024 * 1024;
    hunkLock.unlock();

    Hunk_Clear();
    free(old);  // a second start-up (tests) replaces the hunk once its users are shut down
    Cmd_AddCommand("meminfo", Com_Meminfo_f);
}

// == permanent memory
void *Hunk_Alloc(int size, ha_pref preference) {
    if (!s_hunkData) Com_Error(ERR_FATAL, "Hunk_Alloc: Hunk memory system not initialized");
    if (size < 0 || size > INT_MAX - 31) Com_Error(ERR_DROP, "Hunk_Alloc failed on %i", size);

    hunkLock.lock();
    // The preference is a hint: the swap still happens only under its own conditions.
    if (preference == h_dontcare || hunk_temp->temp != hunk_temp->permanent) {
        Hunk_SwapBanks();
    } else if ((preference == h_low && hunk_permanent != &hunk_low) ||
               (preference == h_high && hunk_permanent != &hunk_high)) {
        Hunk_SwapBanks();
    }

    size = (size + 31) & ~31;
    if (size > s_hunkTotal - hunk_low.temp - hunk_high.temp) {
        hunkLock.unlock();
        Com_Error(ERR_DROP, "Hunk_Alloc failed on %i", size);
    }

    byte *buf;
    if (hunk_permanent == &hunk_low) {
        buf = s_hunkBase + hunk_permanent->permanent;
        hunk_permanent->permanent += size;
    } else {
        hunk_permanent->permanent += size;
        buf = s_hunkBase + s_hunkTotal - hunk_permanent->permanent;
    }
    hunk_permanent->temp = hunk_permanent->permanent;
    hunkLock.unlock();

    memset(buf, 0, size);
    return buf;
}

int Hunk_MemoryRemaining(void) {
    hunkLock.lock();
    int low = hunk_low.permanent > hunk_low.temp ? hunk_low.permanent : hunk_low.temp;
    int high = hunk_high.permanent > hunk_high.temp ? hunk_high.permanent : hunk_high.temp;
    int remaining = s_hunkTotal - (low + high);
    hunkLock.unlock();
    return remaining;
}

void Hunk_SetMark(void) {
    hunkLock.lock();
    hunk_low.mark = hunk_low.permanent;
    hunk_high.mark = hunk_high.permanent;
    hunkLock.unlock();
}

void Hunk_ClearToMark(void) {
    hunkLock.lock();
    hunk_low.permanent = hunk_low.temp = hunk_low.mark;
    hunk_high.permanent = hunk_high.temp = hunk_high.mark;
    hunkLock.unlock();
}

bool Hunk_CheckMark(void) {
    hunkLock.lock();
    bool marked = hunk_low.mark || hunk_high.mark;
    hunkLock.unlock();
    return marked;
}

// == temporary memory
void *Hunk_AllocateTempMemory(int size) {
    // Files are read for parsing before the hunk exists (configuration at start-up).
    if (!s_hunkData) return Z_Malloc(size);

    if (size < 0 || size > INT_MAX - 3 - (int)sizeof(hunkHeader_t))
        Com_Error(ERR_DROP, "Hunk_AllocateTempMemory: failed on %i", size);
    size = ((size + 3) & ~3) + (int)sizeof(hunkHeader_t);

    hunkLock.lock();
    Hunk_SwapBanks();

    if (size > s_hunkTotal - hunk_temp->temp - hunk_permanent->permanent) {
        hunkLock.unlock();
        Com_Error(ERR_DROP, "Hunk_AllocateTempMemory: failed on %i", size);
    }

    hunkHeader_t *hdr;
    if (hunk_temp == &hunk_low) {
        hdr = (hunkHeader_t *)(s_hunkBase + hunk_temp->temp);
        hunk_temp->temp += size;
    } else {
        hunk_temp->temp += size;
        hdr = (hunkHeader_t *)(s_hunkBase + s_hunkTotal - hunk_temp->temp);
    }
    if (hunk_temp->temp > hunk_temp->tempHighwater) hunk_temp->tempHighwater = hunk_temp->temp;
    hdr->magic = HUNK_MAGIC;
    hdr->size = size;
    hunkLock.unlock();

    return (void *)(hdr + 1);
}

void Hunk_FreeTempMemory(void *buf) {
    if (!s_hunkData) {
        Z_Free(buf);
        return;
    }

    hunkHeader_t *hdr = (hunkHeader_t *)buf - 1;
    hunkLock.lock();
    if (hdr->magic != HUNK_MAGIC) {
        hunkLock.unlock();
        Com_Error(ERR_FATAL, "Hunk_FreeTempMemory: bad magic");
    }
    hdr->magic = HUNK_FREE_MAGIC;

    // Only the last block gives its memory back; an earlier one waits for a clear.
    bool last;
    if (hunk_temp == &hunk_low) {
        last = (byte *)hdr == s_hunkBase + hunk_temp->temp - hdr->size;
    } else {
        last = (byte *)hdr == s_hunkBase + s_hunkTotal - hunk_temp->temp;
    }
    if (last) hunk_temp->temp -= hdr->size;
    hunkLock.unlock();

    if (!last) Com_Printf("Hunk_FreeTempMemory: not the final block\n");
}

void Hunk_ClearTempMemory(void) {
    if (!s_hunkData) return;
    hunkLock.lock();
    hunk_temp->temp = hunk_temp->permanent;
    hunkLock.unlock();
}

// == reports
static volatile int touchSink;  // keeps the reads of Com_TouchMemory from being optimised away

// Reads every allocated main-zone block, so that its pages are resident before a timed stretch.
void Com_TouchMemory(void) {

    Z_CheckHeap();
    int start = Sys_Milliseconds();

    int sum = 0;
    Z_Lock();
    for (memblock_t *block = mainzone->sentinel.next; block != &mainzone->sentinel; block = block->next) {
        if (block->tag == TAG_FREE) continue;
        const int32_t *words = (const int32_t *)block;
        int count = block->size / 4;
        for (int i = 0; i < count; i += 64) sum += words[i];
    }
    Z_Unlock();
    touchSink = sum;

    Com_Printf("Com_TouchMemory: %i msec\n", Sys_Milliseconds() - start);
}

static void Com_PrintHunkEnd(const char *name, const hunkUsed_t *end) {
    Com_Printf("%8i %s mark\n", end->mark, name);
    Com_Printf("%8i %s permanent\n", end->permanent, name);
    if (end->temp != end->permanent) Com_Printf("%8i %s temp\n", end->temp, name);
    Com_Printf("%8i %s tempHighwater\n", end->tempHighwater, name);
    Com_Printf("\n");
}

void Com_Meminfo_f(void) {
    bool listBlocks = Cmd_Argc() != 1;
    int zoneBytes = 0, zoneBlocks = 0, botlibBytes = 0, rendererBytes = 0, smallZoneBytes = 0;

    Z_Lock();
    for (memblock_t *block = mainzone->sentinel.next; block != &mainzone->sentinel; block = block->next) {
        if (listBlocks) Com_Printf("block:%p    size:%7i    tag:%3i\n", (void *)block, block->size, block->tag);
        if (block->tag != TAG_FREE) {
            zoneBytes += block->size;
            zoneBlocks++;
            if (block->tag == TAG_BOTLIB) botlibBytes += block->size;
            else if (block->tag == TAG_RENDERER) rendererBytes += block->size;
        }
        if (block->next == &mainzone->sentinel) break;
        if ((byte *)block + block->size != (byte *)block->next) Com_Printf("ERROR: block size does not touch the next block\n");
        if (block->next->prev != block) Com_Printf("ERROR: next block doesn't have proper back link\n");
        if (block->tag == TAG_FREE && block->next->tag == TAG_FREE) Com_Printf("ERROR: two consecutive free blocks\n");
    }
    for (memblock_t *block = smallzone->sentinel.next; block != &smallzone->sentinel; block = block->next) {
        if (block->tag != TAG_FREE) smallZoneBytes += block->size;
    }
    int mainZoneSize = mainzone->size;
    Z_Unlock();

    hunkLock.lock();
    hunkUsed_t low = hunk_low, high = hunk_high;
    int total = s_hunkTotal;
    hunkLock.unlock();

    int unused = 0;
    if (low.tempHighwater > low.permanent) unused += low.tempHighwater - low.permanent;
    if (high.tempHighwater > high.permanent) unused += high.tempHighwater - high.permanent;

    Com_Printf("%8i bytes total hunk\n", total);
    Com_Printf("%8i bytes total zone\n", mainZoneSize);
    Com_Printf("\n");
    Com_PrintHunkEnd("low", &low);
    Com_PrintHunkEnd("high", &high);
    Com_Printf("%8i total hunk in use\n", low.permanent + high.permanent);
    Com_Printf("%8i unused highwater\n", unused);
    Com_Printf("\n");
    Com_Printf("%8i bytes in %i zone blocks\n", zoneBytes, zoneBlocks);
    Com_Printf("        %8i bytes in dynamic botlib\n", botlibBytes);
    Com_Printf("        %8i bytes in dynamic renderer\n", rendererBytes);
    Com_Printf("        %8i bytes in dynamic other\n", zoneBytes - (botlibBytes + rendererBytes));
    Com_Printf("        %8i bytes in small Zone memory\n", smallZoneBytes);
}
