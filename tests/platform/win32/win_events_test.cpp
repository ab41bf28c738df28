// The platform's event queue: the empty event on the system clock, time 0 on the engine clock,
// and a full ring dropping (and freeing) its oldest event with one message per dropped event.
#include "win_fixture.h"

#include <mmsystem.h>

class WinEvents : public ::testing::Test {
protected:
    void SetUp() override {
        Win_InitCore();
        while (Sys_GetEvent().evType != SE_NONE) {
        }
    }
};

TEST_F(WinEvents, EmptyQueueGivesTheSystemClock) {
    DWORD before = timeGetTime();
    sysEvent_t ev = Sys_GetEvent();
    DWORD after = timeGetTime();
    EXPECT_EQ(SE_NONE, ev.evType);
    EXPECT_GE((DWORD)ev.evTime, before);
    EXPECT_LE((DWORD)ev.evTime, after);
    EXPECT_EQ(0, ev.evValue);
    EXPECT_EQ(0, ev.evValue2);
    EXPECT_EQ(0, ev.evDataLength);
    EXPECT_EQ(NULL, ev.evData);
}

TEST_F(WinEvents, TimeZeroMeansTheEngineClock) {
    int before = Sys_Milliseconds();
    Sys_QueEvent(0, SE_CHAR, 'a', 0, 0, NULL);
    Sys_QueEvent(12345, SE_KEY, 1, 1, 0, NULL);
    int after = Sys_Milliseconds();

    sysEvent_t ev = Sys_GetEvent();
    EXPECT_EQ(SE_CHAR, ev.evType);
    EXPECT_GE(ev.evTime, before);
    EXPECT_LE(ev.evTime, after);
    EXPECT_EQ(12345, Sys_GetEvent().evTime);
}

TEST_F(WinEvents, FullRingDropsTheOldest) {
    Win_PrintCapture capture;
    int before = Z_AvailableMemory();
    for (int i = 1; i <= EVENT_QUEUE_SIZE + 1; i++) Sys_QueEvent(i, SE_KEY, i, 1, 32, Z_Malloc(32));
    EXPECT_EQ("Sys_QueEvent: overflow\n", capture.Take());

    for (int i = 2; i <= EVENT_QUEUE_SIZE + 1; i++) {
        sysEvent_t ev = Sys_GetEvent();
        ASSERT_EQ(i, ev.evValue);
        Z_Free(ev.evData);
    }
    EXPECT_EQ(before, Z_AvailableMemory());  // the dropped event's block too
    EXPECT_EQ(SE_NONE, Sys_GetEvent().evType);
}
