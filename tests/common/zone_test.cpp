// Zone memory: block sizes and splitting, merging on free, the check words that catch double frees
// and overruns, static strings, freeing by tag, the heap check and use from a second thread.
// The core is brought up here in start-up order, with a main-zone size below the minimum.
#include "common/zone_local.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_errors.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits.h>
#include <thread>
#include <vector>

// Runs the real zone allocator through one fixture and compares its block headers, its free-byte
// counts and the exact text of its errors with worked-out values. The zones are set up once for
// the suite and shared by its tests, so a test has to free what it takes and undo the damage it
// does, or later ones start from a different heap. Several therefore note the free or used bytes
// first and compare them at the end. A fatal error leaves the engine as an exception thrown by
// this hook, which lets the test go on and check the text.
static void ZoneTest_FatalHook(const char *text) { throw testFatal_t{text}; }

class ZoneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Sys_StubSetFatalHook(ZoneTest_FatalHook);
        Com_InitSmallZoneMemory();
        Cvar_Init();
        Cvar_Set("com_zoneMegs", "10");  // as a start-up set would, before the main zone exists
        Cbuf_Init();
        Com_InitZoneMemory();
        Cmd_Init();
    }

    void SetUp() override {
        com_errorActive = false;
        Sys_StubSetClock(clock_ += 100000);  // every error starts a new burst
    }
    void TearDown() override { com_errorActive = false; }

    // Holds only for a pointer the allocator returned, where the header lies directly in front of
    // the data. It also works on a freed block as long as nothing has reused the place.
    static memblock_t *Hdr(void *p) { return (memblock_t *)p - 1; }

    // A block whose neighbours are both allocated, so that freeing it leaves an isolated hole of
    // exactly its size; the hole is also where the next search starts.
    static void *Isolated(int size, void **guard) {
        void *p = Z_Malloc(size);
        *guard = Z_Malloc(16);
        // The callers rely on this adjacency: if the guard landed elsewhere, the freed block could
        // merge with whatever follows and the hole would no longer have the expected size.
        EXPECT_EQ(Hdr(*guard), Hdr(p)->next);
        EXPECT_NE(TAG_FREE, Hdr(p)->prev->tag);
        return p;
    }

    // Static because the framework builds a new fixture object for each test; an ordinary member
    // would start over and give the tests the same time.
    static int clock_;
};
int ZoneTest::clock_;

TEST_F(ZoneTest, MainZoneHasItsMinimumSizeAndIsFormatted) {
    EXPECT_EQ(24 * 1024 * 1024, mainzone->size);
    EXPECT_EQ(512 * 1024, smallzone->size);
    // A tag other than TAG_FREE keeps the list's sentinel from being taken for a free block, and
    // its size of 0 adds nothing to the zone.
    EXPECT_EQ(1, mainzone->sentinel.tag);
    EXPECT_EQ(0, mainzone->sentinel.size);
    Z_CheckHeap();

    // a size whose byte count does not fit the zone's 32-bit sizes fails rather than wraps
    memzone_t *zone = mainzone;
    // 4096 megs are 4096 * 1048576 = 2^32 bytes, which would become 0 in 32 bits.
    Cvar_Set("com_zoneMegs", "4096");
    EXPECT_EQ("Zone data failed to allocate 4096 megs", Test_FatalText(Com_InitZoneMemory));
    EXPECT_EQ(zone, mainzone);
}

TEST_F(ZoneTest, OneByteTakesHeaderDataAndTrailerRounded) {
    int before = Z_AvailableMemory();
    byte *p = (byte *)Z_Malloc(1);
    // 20 bytes of header, 1 of data and 4 of trailer make 25, rounded up to a multiple of 4: 28.
    // The trailer takes the last four bytes, hence offset 24 below.
    EXPECT_EQ(28, Hdr(p)->size);
    EXPECT_EQ(TAG_GENERAL, Hdr(p)->tag);
    EXPECT_EQ(ZONEID, Hdr(p)->ident);
    EXPECT_EQ(ZONEID, *(int32_t *)((byte *)Hdr(p) + 24));
    EXPECT_EQ(before - 28, Z_AvailableMemory());

    Z_Free(p);
    EXPECT_EQ(before, Z_AvailableMemory());
    EXPECT_EQ(0xAA, p[0]);  // freed memory carries the fill pattern
}

TEST_F(ZoneTest, SplitsOnlyWhenMoreThan64BytesWouldBeSpare) {
    struct {
        int spare;
        bool split;
    } cases[] = {{60, false}, {64, false}, {68, true}, {100, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.spare);
        void *guard;
        void *hole = Isolated(1000, &guard);  // a 1024-byte block
        ASSERT_EQ(1024, Hdr(hole)->size);
        Z_Free(hole);

        int before = Z_AvailableMemory();
        // The 24 bytes are header and trailer, so the block needs exactly 1024 - spare. With 64
        // spare the request is 936 and needs 960; the remaining 64 stay in the block. With 68
        // spare it needs 956 and the rest becomes a free block of 68.
        void *p = Z_Malloc(1024 - c.spare - 24);
        EXPECT_EQ(hole, p);
        if (c.split) {
            EXPECT_EQ(1024 - c.spare, Hdr(p)->size);
            EXPECT_EQ(TAG_FREE, Hdr(p)->next->tag);
            EXPECT_EQ(c.spare, Hdr(p)->next->size);
        } else {
            EXPECT_EQ(1024, Hdr(p)->size);
            EXPECT_EQ(Hdr(guard), Hdr(p)->next);
        }
        // Spare bytes that were not split off count as used, so the drop is the block's real size
        // and not the size asked for.
        EXPECT_EQ(before - Hdr(p)->size, Z_AvailableMemory());
        Z_Free(p);
        Z_Free(guard);
        Z_CheckHeap();
    }
}

TEST_F(ZoneTest, FreeingInAnyOrderLeavesNoAdjacentFreeBlocks) {
    int order[5] = {0, 1, 2, 3, 4};
    // The array starts sorted, so next_permutation goes through all 120 orders before it returns
    // false.
    do {
        void *guard;
        void *blocks[5];
        blocks[0] = Isolated(40, &guard);
        // Gives up the place right behind blocks[0], so that blocks[1] can go there and the five
        // blocks lie in a row.
        Z_Free(guard);
        for (int i = 1; i < 5; i++) blocks[i] = Z_Malloc(40 + 8 * i);
        guard = Z_Malloc(16);
        for (int i = 1; i < 5; i++) ASSERT_EQ(Hdr(blocks[i]), Hdr(blocks[i - 1])->next);
        ASSERT_EQ(Hdr(guard), Hdr(blocks[4])->next);
        int span = (int)((byte *)Hdr(guard) - (byte *)Hdr(blocks[0]));

        for (int i = 0; i < 5; i++) {
            Z_Free(blocks[order[i]]);
            // Stops at the last block, so the sentinel is never compared as a neighbour.
            for (memblock_t *b = mainzone->sentinel.next; b->next != &mainzone->sentinel; b = b->next)
                ASSERT_FALSE(b->tag == TAG_FREE && b->next->tag == TAG_FREE);
        }
        EXPECT_EQ(span, Hdr(blocks[0])->size);
        // the merged block is where the search resumes
        void *again = Z_Malloc(span - 24 - 64);
        // If each block is cut to size, the span is 64 + 72 + 80 + 88 + 96 = 400. The request is
        // then 312 and needs 336, which leaves 64, too little to split, so the whole merged block
        // is taken again.
        EXPECT_EQ(blocks[0], again);
        Z_Free(again);
        Z_Free(guard);
    } while (std::next_permutation(order, order + 5));
    Z_CheckHeap();
}

TEST_F(ZoneTest, CheckWordsCatchBadFrees) {
    int before = Z_AvailableMemory();

    void *twice = Z_Malloc(16);
    Z_Free(twice);
    EXPECT_EQ("Z_Free: freed a freed pointer", Test_FatalText([&] { Z_Free(twice); }));

    struct {
        memblock_t header;
        char data[16];
    } notZone = {};
    // The zeroed header has a wrong ident and also tag 0, which is TAG_FREE. Getting this message
    // shows that the ident is checked before the tag.
    EXPECT_EQ("Z_Free: freed a pointer without ZONEID", Test_FatalText([&] { Z_Free(notZone.data); }));

    // One byte past a request that is a multiple of 4 lands on the trailer.
    byte *over = (byte *)Z_Malloc(16);
    // 16 + 24 is already a multiple of 4, so no padding lies between data and trailer. A request
    // of 17 would get 44 bytes, and its first three bytes of overrun would go unnoticed.
    ASSERT_EQ(40, Hdr(over)->size);
    byte saved = over[16];
    over[16] = 0;
    EXPECT_EQ("Z_Free: memory block wrote past end", Test_FatalText([&] { Z_Free(over); }));
    // The refused free left the block allocated; with its trailer whole again it can be freed
    // properly, which the byte count below depends on.
    over[16] = saved;
    Z_Free(over);

    EXPECT_EQ(before, Z_AvailableMemory());

    Sys_StubAdvanceClock(1000);
    try {
        Z_Free(NULL);
        ADD_FAILURE() << "no error";
    } catch (const comError_t &e) {
        // A NULL pointer only drops, and a drop arrives as comError_t rather than through the
        // fatal hook, so it is caught here by hand.
        EXPECT_EQ(ERR_DROP, e.level);
    }
    EXPECT_STREQ("Z_Free: NULL pointer", com_errorMessage);
}

TEST_F(ZoneTest, RefusedAllocationsNameTheZoneAndNeverWrap) {
    int before = Z_AvailableMemory();
    EXPECT_EQ("Z_TagMalloc: tried to use a 0 tag", Test_FatalText([] { Z_TagMalloc(16, TAG_FREE); }));

    // An ordinary failure reports the size with header and trailer added, 24 more than was asked
    // for. The wrapping sizes below are reported as they were passed in.
    EXPECT_EQ(std::string(va("Z_Malloc: failed on allocation of %i bytes from the main zone", 24 * 1024 * 1024 + 24)),
              Test_FatalText([] { Z_Malloc(24 * 1024 * 1024); }));
    EXPECT_EQ(std::string(va("Z_Malloc: failed on allocation of %i bytes from the small zone", 600024)),
              Test_FatalText([] { Z_SmallMalloc(600000); }));

    // Sizes that would wrap when the header is added or the size rounded.
    struct {
        int size;
        int tag;
        // INT_MAX - 26 is the narrow case: adding 24 still fits, and only rounding up to a
        // multiple of 4 overflows. With -1 the sum would be 23, a small size that looks valid.
        const char *zone;
    } wrapping[] = {{INT_MAX, TAG_GENERAL, "main"},     {INT_MAX - 20, TAG_RENDERER, "main"},
                    {INT_MAX - 26, TAG_SMALL, "small"}, {-1, TAG_GENERAL, "main"},
                    {INT_MIN, TAG_SMALL, "small"}};
    for (const auto &w : wrapping) {
        SCOPED_TRACE(w.size);
        EXPECT_EQ(std::string(va("Z_Malloc: failed on allocation of %i bytes from the %s zone", w.size, w.zone)),
                  Test_FatalText([&] { Z_TagMalloc(w.size, w.tag); }));
    }
    EXPECT_EQ(before, Z_AvailableMemory());
    Z_CheckHeap();
}

TEST_F(ZoneTest, CopyStringUsesStaticBlocksForEmptyAndDigits) {
    int smallUsed = smallzone->used;
    char *empty = Z_CopyString("");
    char *digit = Z_CopyString("7");
    EXPECT_STREQ("", empty);
    EXPECT_STREQ("7", digit);
    EXPECT_EQ(TAG_STATIC, Hdr(digit)->tag);
    EXPECT_EQ(digit, Z_CopyString("7"));
    EXPECT_EQ(smallUsed, smallzone->used);
    Z_Free(empty);
    Z_Free(digit);
    Z_Free(digit);  // never freed, so never "freed twice"
    EXPECT_STREQ("7", digit);

    // Each of these just misses the static strings: two digits, one character that is no digit,
    // and a sign before a digit.
    for (const char *text : {"77", "a", "-1"}) {
        char *copy = Z_CopyString(text);
        EXPECT_STREQ(text, copy);
        EXPECT_EQ(TAG_SMALL, Hdr(copy)->tag);
        Z_Free(copy);
    }
    EXPECT_EQ(smallUsed, smallzone->used);
}

TEST_F(ZoneTest, FreeTagsFreesOnlyThatTag) {
    int before = Z_AvailableMemory();
    void *kept[4];
    for (int i = 0; i < 4; i++) {
        // The pointers are dropped on purpose, as only the tag is needed to free these blocks. The
        // last block of one round and the first of the next can lie side by side, so blocks may
        // merge while the tag is being freed.
        Z_TagMalloc(100 + i, TAG_BOTLIB);
        kept[i] = Z_Malloc(50);
        Z_TagMalloc(30, TAG_BOTLIB);
    }
    Z_FreeTags(TAG_BOTLIB);
    Z_CheckHeap();
    for (memblock_t *b = mainzone->sentinel.next; b != &mainzone->sentinel; b = b->next)
        EXPECT_NE(TAG_BOTLIB, b->tag);
    for (void *p : kept) {
        EXPECT_EQ(TAG_GENERAL, Hdr(p)->tag);
        Z_Free(p);
    }
    EXPECT_EQ(before, Z_AvailableMemory());
}

TEST_F(ZoneTest, CheckHeapFindsDamagedLinks) {
    void *a = Z_Malloc(40);
    void *b = Z_Malloc(40);
    ASSERT_EQ(Hdr(b), Hdr(a)->next);
    memblock_t *ha = Hdr(a), *hb = Hdr(b);

    ha->size += 4;
    EXPECT_EQ("Z_CheckHeap: block size does not touch the next block\n", Test_FatalText(Z_CheckHeap));
    // Each kind of damage is undone before the next, so that the check can only report the new
    // one.
    ha->size -= 4;

    hb->prev = hb;
    EXPECT_EQ("Z_CheckHeap: next block doesn't have proper back link\n", Test_FatalText(Z_CheckHeap));
    hb->prev = ha;

    ha->tag = hb->tag = TAG_FREE;
    EXPECT_EQ("Z_CheckHeap: two consecutive free blocks\n", Test_FatalText(Z_CheckHeap));
    ha->tag = hb->tag = TAG_GENERAL;

    Z_CheckHeap();
    Z_Free(b);
    Z_Free(a);
}

// The render thread allocates and frees renderer blocks while the main thread uses the zone.
TEST_F(ZoneTest, TwoThreadsShareTheZone) {
    int before = Z_AvailableMemory();
    int smallUsed = smallzone->used;
    const int rounds = 20000;

    auto worker = [rounds](int tag, byte fill, bool *ok) {
        void *live[8] = {};
        int sizes[8] = {};
        unsigned seed = fill;
        for (int i = 0; i < rounds; i++) {
            seed = seed * 1103515245 + 12345;
            // The slot comes from bits 16 to 18 of the seed, 0 to 7, and the size from bit 20 up,
            // 1 to 300. The seed starts from the fill byte, so each thread repeats its own
            // sequence on every run.
            int slot = (seed >> 16) & 7;
            if (live[slot]) {
                // Each thread has its own fill byte, so a block handed to two threads, or written
                // over by a neighbour, shows up as a wrong byte.
                for (int j = 0; j < sizes[slot]; j++)
                    if (((byte *)live[slot])[j] != fill) *ok = false;
                Z_Free(live[slot]);
            }
            sizes[slot] = 1 + (seed >> 20) % 300;
            live[slot] = Z_TagMalloc(sizes[slot], tag);
            memset(live[slot], fill, sizes[slot]);
        }
        for (void *p : live)
            if (p) Z_Free(p);
    };
    bool mainOk = true, renderOk = true, smallOk = true;
    std::thread render(worker, TAG_RENDERER, (byte)0x5c, &renderOk);
    std::thread small(worker, TAG_SMALL, (byte)0x3e, &smallOk);
    worker(TAG_GENERAL, 0x71, &mainOk);
    render.join();
    small.join();

    // Each flag is written by one worker only and read after both joins, so plain bools are
    // enough.
    EXPECT_TRUE(mainOk && renderOk && smallOk);
    Z_CheckHeap();
    EXPECT_EQ(before, Z_AvailableMemory());
    EXPECT_EQ(smallUsed, smallzone->used);
}

TEST_F(ZoneTest, TouchMemoryReportsItsTime) {
    // Throws away what earlier tests printed, so that the comparison sees this call's line alone.
    Sys_StubTakeOutput();
    Com_TouchMemory();
    EXPECT_EQ("Com_TouchMemory: 0 msec\n", Sys_StubTakeOutput());  // the clock is scripted
}
