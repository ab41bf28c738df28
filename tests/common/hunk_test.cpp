// Hunk memory: use before the hunk exists, its start-up sizes and messages, permanent and temporary
// sizes, both ends and the bank swap, temporary blocks freed in and out of order, marks, refused
// sizes, the "meminfo" report and temporary memory taken from a second thread.
#include "common/zone_local.h"
#include "tests/support/core_fixture.h"
#include "tests/support/test_errors.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits.h>
#include <string>
#include <thread>
#include <vector>

#define MEG (1024 * 1024)

// Runs first in this program: the hunk does not exist yet.
TEST(HunkBeforeStartUp, TemporaryMemoryComesFromTheZone) {
    Test_InitCore();
    Sys_StubSetClock(1000);
    EXPECT_EQ("Hunk_Alloc: Hunk memory system not initialized", Test_FatalText([] { Hunk_Alloc(16, h_low); }));

    int before = Z_AvailableMemory();
    byte *p = (byte *)Hunk_AllocateTempMemory(100);
    memblock_t *block = (memblock_t *)p - 1;
    EXPECT_EQ(ZONEID, block->ident);
    EXPECT_EQ(TAG_GENERAL, block->tag);
    for (int i = 0; i < 100; i++) ASSERT_EQ(0, p[i]);
    EXPECT_LT(Z_AvailableMemory(), before);
    Hunk_ClearTempMemory();  // nothing to clear yet
    Hunk_FreeTempMemory(p);
    EXPECT_EQ(before, Z_AvailableMemory());
}

TEST(HunkStartUp, SizeFollowsTheMinimumForClientOrDedicated) {
    Test_InitCore();
    Sys_StubSetClock(100000);

    fs_loadStack = 1;
    EXPECT_EQ("Hunk initialization failed. File system load stack not zero", Test_FatalText(Com_InitHunkMemory));
    fs_loadStack = 0;

    struct {
        const char *dedicated, *megs;
        int total;
        const char *message;  // "" when the size is taken silently
    } cases[] = {
        {"0", "32", 56 * MEG, "Minimum com_hunkMegs is 56, allocating 56 megs.\n"},
        {"0", "60", 60 * MEG, ""},
        {"1", "32", 32 * MEG, ""},
        {"1", "0", 1 * MEG, "Minimum com_hunkMegs for a dedicated server is 1, allocating 1 megs.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.megs);
        Cvar_Set("dedicated", c.dedicated);
        Cvar_Set("com_hunkMegs", c.megs);  // latched: applies when the hunk reads it
        Sys_StubTakeOutput();
        Com_InitHunkMemory();
        std::string out = Sys_StubTakeOutput();
        EXPECT_EQ(c.total, Hunk_MemoryRemaining());
        if (c.message[0]) {
            EXPECT_EQ(0u, out.find(c.message));
        } else {
            EXPECT_EQ(std::string::npos, out.find("Minimum"));
        }
        EXPECT_NE(std::string::npos, out.find("Hunk_Clear: reset the hunk ok\n"));
        EXPECT_TRUE(((uintptr_t)Hunk_Alloc(1, h_low) & 31) == 0);
    }

    // A size whose byte count does not fit the hunk's 32-bit offsets fails rather than wraps.
    Cvar_Set("com_hunkMegs", "4096");
    EXPECT_EQ("Hunk data failed to allocate 4096 megs", Test_FatalText(Com_InitHunkMemory));
    Cvar_Set("dedicated", "0");
}

class HunkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Test_InitCore();
        // a 1 MB hunk keeps exhaustion cheap to reach
        Cvar_Set("dedicated", "1");
        Cvar_Set("com_hunkMegs", "1");
        Com_InitHunkMemory();
        Cvar_Set("dedicated", "0");
    }
    void SetUp() override {
        Test_InitCore();
        Sys_StubSetClock(clock_ += 100000);
        Hunk_Clear();
        base_ = (byte *)Hunk_Alloc(32, h_low);  // the low end after a clear
        Hunk_Clear();
        Sys_StubTakeOutput();
    }
    void TearDown() override { Test_ClearFatal(); }

    // Leaves the hunk empty with its roles swapped: temporary use at the low end.
    static void SwapToLowTemp() {
        Hunk_FreeTempMemory(Hunk_AllocateTempMemory(1000));
        EXPECT_EQ(Top() - 32, (byte *)Hunk_Alloc(32, h_dontcare));
    }

    static byte *Top() { return base_ + MEG; }

    static byte *base_;
    static int clock_;
};
byte *HunkTest::base_;
int HunkTest::clock_;

TEST_F(HunkTest, PermanentIsZeroedIn32ByteStepsTemporaryIn4) {
    byte *t = (byte *)Hunk_AllocateTempMemory(1);
    EXPECT_EQ(Top() - 4, t);  // its 8-byte header sits just below
    EXPECT_EQ(MEG - 12, Hunk_MemoryRemaining());
    Hunk_FreeTempMemory(t);

    byte *a = (byte *)Hunk_Alloc(1, h_low);
    EXPECT_EQ(base_, a);
    EXPECT_EQ(MEG - 32, Hunk_MemoryRemaining());
    memset(a, 0x55, 32);
    EXPECT_EQ(a + 32, (byte *)Hunk_Alloc(33, h_low));
    EXPECT_EQ(MEG - 96, Hunk_MemoryRemaining());

    Hunk_Clear();
    byte *again = (byte *)Hunk_Alloc(32, h_low);
    EXPECT_EQ(a, again);
    for (int i = 0; i < 32; i++) ASSERT_EQ(0, again[i]);
}

TEST_F(HunkTest, TemporaryBlocksComeBackOnlyInReverseOrderAtEitherEnd) {
    for (bool lowTemp : {false, true}) {
        SCOPED_TRACE(lowTemp ? "low end temp" : "high end temp");
        // Empties the hunk with temporary use at the chosen end; returns what remains.
        auto prepare = [lowTemp] {
            Hunk_Clear();
            if (lowTemp) SwapToLowTemp();
            Sys_StubTakeOutput();
            return Hunk_MemoryRemaining();
        };

        int empty = prepare();
        byte *a = (byte *)Hunk_AllocateTempMemory(100);
        byte *b = (byte *)Hunk_AllocateTempMemory(200);
        EXPECT_EQ(lowTemp, b > a);
        EXPECT_EQ(empty - 108 - 208, Hunk_MemoryRemaining());
        Hunk_FreeTempMemory(b);
        Hunk_FreeTempMemory(a);
        EXPECT_EQ("", Sys_StubTakeOutput());
        EXPECT_EQ(empty, Hunk_MemoryRemaining());

        // allocation order: the first free gives nothing back, the second only its own size
        empty = prepare();
        a = (byte *)Hunk_AllocateTempMemory(100);
        b = (byte *)Hunk_AllocateTempMemory(200);
        EXPECT_EQ(lowTemp, b > a);
        Hunk_FreeTempMemory(a);
        EXPECT_EQ("Hunk_FreeTempMemory: not the final block\n", Sys_StubTakeOutput());
        EXPECT_EQ(empty - 108 - 208, Hunk_MemoryRemaining());
        Hunk_FreeTempMemory(b);
        EXPECT_EQ(empty - 108, Hunk_MemoryRemaining());
        Hunk_ClearTempMemory();
        EXPECT_EQ(empty, Hunk_MemoryRemaining());
    }
}

TEST_F(HunkTest, FreeingADeadTemporaryBlockIsFatal) {
    void *t = Hunk_AllocateTempMemory(64);
    Hunk_FreeTempMemory(t);
    EXPECT_EQ("Hunk_FreeTempMemory: bad magic", Test_FatalText([&] { Hunk_FreeTempMemory(t); }));
    byte *perm = (byte *)Hunk_Alloc(64, h_low);
    EXPECT_EQ("Hunk_FreeTempMemory: bad magic", Test_FatalText([&] { Hunk_FreeTempMemory(perm + 32); }));
}

TEST_F(HunkTest, BankSwapFollowsThePreferenceAsAHint) {
    struct {
        ha_pref pref;
        bool fromTop;
    } cases[] = {{h_low, false}, {h_high, true}, {h_dontcare, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pref);
        Hunk_Clear();
        Hunk_FreeTempMemory(Hunk_AllocateTempMemory(1000));  // head-room at the high end
        byte *p = (byte *)Hunk_Alloc(32, c.pref);
        EXPECT_EQ(c.fromTop ? Top() - 32 : base_, p);
    }

    // a live temporary block pins the ends whatever the preference
    for (ha_pref pref : {h_low, h_high, h_dontcare}) {
        SCOPED_TRACE(pref);
        Hunk_Clear();
        void *live = Hunk_AllocateTempMemory(1000);  // the high end would have the head-room
        EXPECT_EQ(base_, (byte *)Hunk_Alloc(32, pref));
        Hunk_FreeTempMemory(live);
    }

    // after the swap, temporary memory is taken from the low end
    Hunk_Clear();
    SwapToLowTemp();
    EXPECT_EQ(base_ + 8, (byte *)Hunk_AllocateTempMemory(10));
}

TEST_F(HunkTest, ClearToMarkKeepsWhatCameBeforeTheMark) {
    EXPECT_FALSE(Hunk_CheckMark());
    byte *server = (byte *)Hunk_Alloc(100, h_low);
    Hunk_SetMark();
    EXPECT_TRUE(Hunk_CheckMark());
    int marked = Hunk_MemoryRemaining();

    byte *client = (byte *)Hunk_Alloc(500, h_low);
    memset(client, 0x77, 500);
    Hunk_AllocateTempMemory(300);
    Hunk_AllocateTempMemory(40);
    server[0] = 1;

    Hunk_ClearToMark();
    EXPECT_EQ(marked, Hunk_MemoryRemaining());
    EXPECT_EQ(1, server[0]);
    byte *next = (byte *)Hunk_Alloc(500, h_low);
    EXPECT_EQ(client, next);
    EXPECT_EQ(0, next[499]);
    EXPECT_TRUE(Hunk_CheckMark());

    Hunk_Clear();
    EXPECT_FALSE(Hunk_CheckMark());
    EXPECT_EQ(MEG, Hunk_MemoryRemaining());
}

TEST_F(HunkTest, RefusedSizesAreDropErrorsAndNeverWrap) {
    struct {
        int size;
        const char *message;
    } permanent[] = {{MEG + 1, "Hunk_Alloc failed on 1048608"},
                     {INT_MAX, "Hunk_Alloc failed on 2147483647"},
                     {INT_MAX - 30, "Hunk_Alloc failed on 2147483617"},
                     {-1, "Hunk_Alloc failed on -1"},
                     {INT_MIN, "Hunk_Alloc failed on -2147483648"}};
    for (const auto &c : permanent) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(c.message, Test_DropText([&] { Hunk_Alloc(c.size, h_dontcare); }));
        EXPECT_EQ(MEG, Hunk_MemoryRemaining());
    }

    struct {
        int size;
        const char *message;
    } temp[] = {{MEG - 7, "Hunk_AllocateTempMemory: failed on 1048580"},
                {INT_MAX, "Hunk_AllocateTempMemory: failed on 2147483647"},
                {INT_MAX - 10, "Hunk_AllocateTempMemory: failed on 2147483637"},
                {-4, "Hunk_AllocateTempMemory: failed on -4"}};
    for (const auto &c : temp) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(c.message, Test_DropText([&] { Hunk_AllocateTempMemory(c.size); }));
        EXPECT_EQ(MEG, Hunk_MemoryRemaining());
    }

    // exactly full is still allowed, then nothing more fits
    Hunk_FreeTempMemory(Hunk_AllocateTempMemory(MEG - 8));
    Hunk_Alloc(MEG - 31, h_low);
    EXPECT_EQ(0, Hunk_MemoryRemaining());
    EXPECT_EQ("Hunk_AllocateTempMemory: failed on 8", Test_DropText([] { Hunk_AllocateTempMemory(0); }));
}

TEST_F(HunkTest, MeminfoReportsBothEndsAndTheZone) {
    void *t = Hunk_AllocateTempMemory(100);
    Hunk_Alloc(64, h_low);
    void *r = Z_TagMalloc(100, TAG_RENDERER);
    memblock_t *hr = (memblock_t *)r - 1;
    Sys_StubTakeOutput();

    Cmd_TokenizeString("meminfo");
    Com_Meminfo_f();
    std::string out = Sys_StubTakeOutput();
    EXPECT_EQ(0u, out.find(" 1048576 bytes total hunk\n"
                           "25165824 bytes total zone\n"
                           "\n"
                           "       0 low mark\n"
                           "      64 low permanent\n"
                           "       0 low tempHighwater\n"
                           "\n"
                           "       0 high mark\n"
                           "       0 high permanent\n"
                           "     108 high temp\n"
                           "     108 high tempHighwater\n"
                           "\n"
                           "      64 total hunk in use\n"
                           "     108 unused highwater\n"
                           "\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find(" zone blocks\n"));
    EXPECT_NE(std::string::npos, out.find(std::string(va("        %8i bytes in dynamic renderer\n", hr->size))));
    EXPECT_NE(std::string::npos, out.find(" bytes in small Zone memory\n"));
    EXPECT_EQ(std::string::npos, out.find("block:"));

    // with an argument it lists the blocks, and reports damage without raising an error
    memblock_t *savedPrev = hr->next->prev;
    hr->next->prev = hr->next;
    Cmd_TokenizeString("meminfo all");
    Com_Meminfo_f();
    hr->next->prev = savedPrev;
    out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find(std::string(va("    size:%7i    tag:%3i\n", hr->size, TAG_RENDERER))));
    EXPECT_NE(std::string::npos, out.find("ERROR: next block doesn't have proper back link\n"));

    Z_Free(r);
    Hunk_FreeTempMemory(t);
}

// The render thread takes temporary memory while the main thread allocates permanent memory,
// which keeps swapping the ends; no block may overlap another. A race shows only now and then, so
// the hunk is filled several times.
TEST_F(HunkTest, TemporaryMemoryFromASecondThread) {
    const int permanentBlocks = 25000;  // 800 KB of the 1 MB hunk
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        Hunk_Clear();
        Sys_StubTakeOutput();
        std::atomic<bool> mainDone(false);
        bool intact = true;
        std::thread render([&] {
            for (int i = 0; i < 5000 || !mainDone; i++) {
                int size = 1 + (i * 7919) % 4000;
                byte *t = (byte *)Hunk_AllocateTempMemory(size);
                memset(t, 0xC3, size);
                for (int j = 0; j < size; j += 97)
                    if (t[j] != 0xC3) intact = false;
                Hunk_FreeTempMemory(t);
            }
        });
        std::vector<byte *> blocks(permanentBlocks);
        for (byte *&b : blocks) b = (byte *)Hunk_Alloc(32, h_dontcare);
        mainDone = true;
        render.join();

        ASSERT_TRUE(intact);
        for (byte *b : blocks)
            for (int j = 0; j < 32; j++) ASSERT_EQ(0, b[j]);
        ASSERT_EQ(MEG - permanentBlocks * 32, Hunk_MemoryRemaining());
        ASSERT_EQ("", Sys_StubTakeOutput());
    }
}
