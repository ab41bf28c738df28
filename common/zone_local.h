// Zone records as common/zone.cpp lays them out in memory, for the memory report in
// common/hunk.cpp and for tests that examine block headers. The rest of the engine uses common.h.
#pragma once

#include "common.h"

// The header before every zone block. Blocks tile their zone in address order with no gaps; an
// allocated block ends with a 4-byte ZONEID trailer.
struct memblock_t {
    int32_t size;  // whole block in bytes: header, data, spare bytes and trailer
    int32_t tag;   // memtag_t; TAG_FREE for free blocks
    memblock_t *next, *prev;  // neighbours in address order, circular through the sentinel
    int32_t ident;            // ZONEID
};

// Sits at the start of the zone's own memory.
struct memzone_t {
    int32_t size;             // whole zone including this record
    int32_t used;             // bytes in allocated blocks, headers and trailers included
    memblock_t sentinel;      // tag 1 and size 0, so merging never crosses it
    memblock_t *searchStart;  // next-fit start of the next allocation
};

extern memzone_t *mainzone;
extern memzone_t *smallzone;

// Both zones share one lock: the render thread allocates and frees renderer blocks. It is
// recursive so that a walk holding it may print (printing may open the log file, which allocates).
void Z_Lock(void);
void Z_Unlock(void);
