// The memory wrappers: guard words in front of dynamic and level blocks, cleared forms, and frees
// that leave level blocks alone.
#include "botlib/l_memory.h"
#include "tests/botlib/botlib_fixture.h"

#include <string.h>

namespace {

std::vector<void *> hunk;
void *Fake_Hunk(int size) {
    void *p = calloc(1, size);
    hunk.push_back(p);
    return p;
}
int Fake_Available(void) { return 1234; }

class MemoryTest : public BotlibTest {
protected:
    void SetUp() override {
        BotlibTest::SetUp();
        botimport.HunkAlloc = Fake_Hunk;
        botimport.AvailableMemory = Fake_Available;
    }
    void TearDown() override {
        for (void *p : hunk) free(p);
        hunk.clear();
        BotlibTest::TearDown();
    }
};

TEST_F(MemoryTest, GuardWordsTellBlocksApart) {
    unsigned char *m = (unsigned char *)BotGetClearedMemory(16);
    ASSERT_NE(m, nullptr);
    uint32_t guard;
    memcpy(&guard, m - 4, 4);
    EXPECT_EQ(guard, 0x12345678u);
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], 0);
    EXPECT_EQ(fake.blocks.count(m - 4), 1u);

    unsigned char *h = (unsigned char *)BotGetClearedHunkMemory(8);
    ASSERT_NE(h, nullptr);
    memcpy(&guard, h - 4, 4);
    EXPECT_EQ(guard, 0x87654321u);
    BotFreeMemory(h);  // ignored: the block stays usable
    memset(h, 1, 8);
    BotFreeMemory(m);
    EXPECT_TRUE(fake.blocks.empty());
    EXPECT_EQ(BotAvailableMemory(), 1234);
}

}  // namespace
