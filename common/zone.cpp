// Zone memory: the engine's heap for small and dynamic allocations, a next-fit allocator over one
// block taken from the system at start-up, with check words that catch double frees and overruns.
// A small second zone keeps the many tiny strings of the command and cvar tables apart.
// The hunk (level data) is in common/hunk.cpp.
#include "zone_local.h"

#include <limits.h>
#include <mutex>
#include <stdlib.h>

#define SMALLZONE_SIZE (512 * 1024)
#define MIN_ZONE_MEGS 24
#define MINFRAGMENT 64    // spare bytes a block may keep rather than split off a free block
#define ZONE_TRAILER 4    // the ZONEID word ending every allocated block
#define FREED_FILL 0xAA   // makes a use after free show recognisable garbage

memzone_t *mainzone;
memzone_t *smallzone;

static std::recursive_mutex zoneLock;

void Z_Lock(void) { zoneLock.lock(); }
void Z_Unlock(void) { zoneLock.unlock(); }

// == static strings
// Complete blocks outside any zone: Z_Free recognises TAG_STATIC and leaves them alone, so callers
// of Z_CopyString free every result the same way.
struct zstatic_t {
    memblock_t b;
    char mem[4];
};

#define ZSTATIC(text) {{(int32_t)sizeof(memblock_t) + 2, TAG_STATIC, NULL, NULL, ZONEID}, text}

static zstatic_t emptystring = ZSTATIC("");
static zstatic_t numberstring[10] = {ZSTATIC("0"), ZSTATIC("1"), ZSTATIC("2"), ZSTATIC("3"), ZSTATIC("4"),
                                     ZSTATIC("5"), ZSTATIC("6"), ZSTATIC("7"), ZSTATIC("8"), ZSTATIC("9")};

// == formatting
static void Z_ClearZone(memzone_t *zone, int size) {
    memblock_t *block = (memblock_t *)((byte *)zone + sizeof(memzone_t));

    zone->size = size;
    zone->used = 0;
    zone->sentinel.size = 0;
    zone->sentinel.tag = 1;  // in use: never merged with a neighbour
    zone->sentinel.ident = 0;
    zone->sentinel.next = zone->sentinel.prev = block;
    zone->searchStart = block;

    block->size = size - (int)sizeof(memzone_t);
    block->tag = TAG_FREE;
    block->ident = ZONEID;
    block->next = block->prev = &zone->sentinel;
}

void Com_InitSmallZoneMemory(void) {
    memzone_t *zone = (memzone_t *)calloc(SMALLZONE_SIZE, 1);
    if (!zone) Com_Error(ERR_FATAL, "Small zone data failed to allocate %1.1f megs", (float)SMALLZONE_SIZE / (1024 * 1024));
    Z_ClearZone(zone, SMALLZONE_SIZE);
    smallzone = zone;
}

void Com_InitZoneMemory(void) {
    cvar_t *cv = Cvar_Get("com_zoneMegs", "24", CVAR_LATCH | CVAR_ARCHIVE);
    int megs = cv->integer < MIN_ZONE_MEGS ? MIN_ZONE_MEGS : cv->integer;

    // Sizes are int32 throughout the zone: a size that does not fit is an allocation failure.
    memzone_t *zone = NULL;
    if (megs <= INT_MAX / (1024 * 1024)) zone = (memzone_t *)calloc((size_t)megs * 1024 * 1024, 1);
    if (!zone) Com_Error(ERR_FATAL, "Zone data failed to allocate %i megs", megs);
    Z_ClearZone(zone, megs * 1024 * 1024);
    mainzone = zone;
}

// == allocation
static memzone_t *Z_ZoneForTag(int tag) { return tag == TAG_SMALL ? smallzone : mainzone; }

// The block, or NULL when none is free that is large enough (fatal instead when mustFit).
static void *Z_Allocate(int size, int tag, bool mustFit) {
    if (tag == TAG_FREE) Com_Error(ERR_FATAL, "Z_TagMalloc: tried to use a 0 tag");

    memzone_t *zone = Z_ZoneForTag(tag);
    const char *zoneName = zone == smallzone ? "small" : "main";

    // Refuse what would wrap when the header and trailer are added and the size rounded.
    const int overhead = (int)sizeof(memblock_t) + ZONE_TRAILER + 3;
    if (size < 0 || size > INT_MAX - overhead) {
        if (!mustFit) return NULL;
        Com_Error(ERR_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", size, zoneName);
    }
    int blockSize = (size + (int)sizeof(memblock_t) + ZONE_TRAILER + 3) & ~3;

    Z_Lock();
    memblock_t *block = zone->searchStart;
    memblock_t *last = block->prev;  // one full round ends here
    while (block->tag != TAG_FREE || block->size < blockSize) {
        if (block == last) {
            Z_Unlock();
            if (!mustFit) return NULL;
            Com_Error(ERR_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", blockSize, zoneName);
        }
        block = block->next;
    }

    int extra = block->size - blockSize;
    if (extra > MINFRAGMENT) {
        memblock_t *rest = (memblock_t *)((byte *)block + blockSize);
        rest->size = extra;
        rest->tag = TAG_FREE;
        rest->ident = ZONEID;
        rest->prev = block;
        rest->next = block->next;
        rest->next->prev = rest;
        block->next = rest;
        block->size = blockSize;
    }

    block->tag = tag;
    block->ident = ZONEID;
    *(int32_t *)((byte *)block + block->size - ZONE_TRAILER) = ZONEID;
    zone->used += block->size;
    zone->searchStart = block->next;
    Z_Unlock();

    return (void *)(block + 1);
}

void *Z_TagMalloc(int size, int tag) { return Z_Allocate(size, tag, true); }

void *Z_Malloc(int size) {
    void *buf = Z_TagMalloc(size, TAG_GENERAL);
    memset(buf, 0, size);
    return buf;
}

void *Z_TryMalloc(int size) {
    void *buf = Z_Allocate(size, TAG_GENERAL, false);
    if (buf) memset(buf, 0, size);
    return buf;
}

void *Z_TryTagMalloc(int size, int tag) { return Z_Allocate(size, tag, false); }

void *Z_SmallMalloc(int size) { return Z_TagMalloc(size, TAG_SMALL); }

// == freeing
// Frees one block with the lock held. Returns the free block that now covers it (so that a walk
// can go on from there), or NULL with *error set when the block is not a live zone block; the
// caller drops the lock before raising the error.
static memblock_t *Z_FreeBlock(memblock_t *block, const char **error) {
    *error = NULL;
    if (block->ident != ZONEID) {
        *error = "Z_Free: freed a pointer without ZONEID";
        return NULL;
    }
    if (block->tag == TAG_FREE) {
        *error = "Z_Free: freed a freed pointer";
        return NULL;
    }
    if (block->tag == TAG_STATIC) return block;
    if (*(int32_t *)((byte *)block + block->size - ZONE_TRAILER) != ZONEID) {
        *error = "Z_Free: memory block wrote past end";
        return NULL;
    }

    memzone_t *zone = Z_ZoneForTag(block->tag);
    zone->used -= block->size;
    memset(block + 1, FREED_FILL, block->size - sizeof(memblock_t));
    block->tag = TAG_FREE;

    memblock_t *other = block->prev;
    if (other->tag == TAG_FREE) {
        other->size += block->size;
        other->next = block->next;
        other->next->prev = other;
        if (block == zone->searchStart) zone->searchStart = other;
        block = other;
    }
    zone->searchStart = block;

    other = block->next;
    if (other->tag == TAG_FREE) {
        block->size += other->size;
        block->next = other->next;
        block->next->prev = block;
        if (other == zone->searchStart) zone->searchStart = block;
    }
    return block;
}

void Z_Free(void *ptr) {
    if (!ptr) Com_Error(ERR_DROP, "Z_Free: NULL pointer");

    const char *error;
    Z_Lock();
    Z_FreeBlock((memblock_t *)ptr - 1, &error);
    Z_Unlock();
    if (error) Com_Error(ERR_FATAL, "%s", error);
}

void Z_FreeTags(int tag) {
    memzone_t *zone = Z_ZoneForTag(tag);
    const char *error = NULL;

    Z_Lock();
    memblock_t *block = zone->sentinel.next;
    while (block != &zone->sentinel) {
        if (block->tag == tag) {
            block = Z_FreeBlock(block, &error);
            if (!block) break;
        }
        block = block->next;
    }
    Z_Unlock();
    if (error) Com_Error(ERR_FATAL, "%s", error);
}

// == queries and checks
int Z_AvailableMemory(void) {
    Z_Lock();
    int avail = mainzone->size - mainzone->used;
    Z_Unlock();
    return avail;
}

void Z_CheckHeap(void) {
    const char *error = NULL;

    Z_Lock();
    for (memblock_t *block = mainzone->sentinel.next; block->next != &mainzone->sentinel; block = block->next) {
        if ((byte *)block + block->size != (byte *)block->next) {
            error = "Z_CheckHeap: block size does not touch the next block\n";
        } else if (block->next->prev != block) {
            error = "Z_CheckHeap: next block doesn't have proper back link\n";
        } else if (block->tag == TAG_FREE && block->next->tag == TAG_FREE) {
            error = "Z_CheckHeap: two consecutive free blocks\n";
        }
        if (error) break;
    }
    Z_Unlock();
    if (error) Com_Error(ERR_FATAL, "%s", error);
}

char *Z_CopyString(const char *in) {
    if (!in[0]) return emptystring.mem;
    if (!in[1] && in[0] >= '0' && in[0] <= '9') return numberstring[in[0] - '0'].mem;

    int len = (int)strlen(in) + 1;
    char *out = (char *)Z_SmallMalloc(len);
    memcpy(out, in, len);
    return out;
}
