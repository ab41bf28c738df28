// Memory wrappers over the import record's dynamic and level memory. The guard word in front of
// each block lets BotFreeMemory ignore level blocks, which the host reclaims with the level.
#include "botlib/l_memory.h"
#include "botlib/be_interface.h"

#include <stdint.h>
#include <string.h>

#define MEM_ID 0x12345678u
#define HUNK_ID 0x87654321u

static void *Mem_Tag(void *raw, uint32_t id) {
    if (!raw) return nullptr;
    memcpy(raw, &id, 4);
    return (char *)raw + 4;
}

void *BotGetMemory(int size) {
    if (size < 0 || size > INT32_MAX - 4) return nullptr;
    return Mem_Tag(botimport.GetMemory(size + 4), MEM_ID);
}

void *BotGetClearedMemory(int size) {
    void *p = BotGetMemory(size);
    if (p) memset(p, 0, size);
    return p;
}

void *BotGetHunkMemory(int size) {
    if (size < 0 || size > INT32_MAX - 4) return nullptr;
    return Mem_Tag(botimport.HunkAlloc(size + 4), HUNK_ID);
}

void *BotGetClearedHunkMemory(int size) {
    void *p = BotGetHunkMemory(size);
    if (p) memset(p, 0, size);
    return p;
}

void BotFreeMemory(void *ptr) {
    if (!ptr) return;
    char *raw = (char *)ptr - 4;
    uint32_t id;
    memcpy(&id, raw, 4);
    if (id == MEM_ID) botimport.FreeMemory(raw);
}

int BotAvailableMemory(void) { return botimport.AvailableMemory(); }
