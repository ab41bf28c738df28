// The event loop against the scripted platform queue: the empty event's time, events kept while
// only the time was wanted, the pushed-event ring's overflow, console lines, packets (drop
// simulation, sizes) and the freeing of every event's data.
#include "common/common.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_boot.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

#include <string>

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_Boot("events", "// events\n", NULL, "");
        Test_ClearFatal();
        Sys_StubSetClock(clock_ += 100000);
        Sys_BootClearEvents();
        Sys_BootSetSystemClock(5000, 1);
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        Test_ClearFatal();
        Sys_BootClearEvents();
        while (Com_GetEvent().evType != SE_NONE) {
        }
        Cvar_Set("sv_running", "0");
        Cvar_Set("com_speeds", "0");
        Cvar_Set("com_dropsim", "0");
    }

    // A packet event: a zeroed address followed by payload bytes of value 'p'.
    static void QueuePacket(int payload) {
        byte *data = (byte *)Z_Malloc((int)sizeof(netadr_t) + payload);
        memset(data + sizeof(netadr_t), 'p', payload);
        Sys_BootQueueEvent(0, SE_PACKET, 0, 0, (int)sizeof(netadr_t) + payload, data);
    }

    // Packets reach SV_PacketEvent while a server runs; com_speeds 3 reports each one.
    static int DeliveredPackets(const std::string &out) {
        int n = 0;
        for (size_t at = out.find("SV_PacketEvent time:"); at != std::string::npos;
             at = out.find("SV_PacketEvent time:", at + 1)) {
            n++;
        }
        return n;
    }

    static int clock_;
};
int EventsTest::clock_;

TEST_F(EventsTest, EmptyQueueReturnsTheEmptyEventsTime) {
    EXPECT_EQ(5000, Com_EventLoop());
    EXPECT_EQ(1, Sys_BootGetEventCalls());
}

TEST_F(EventsTest, MillisecondsKeepsTheEventsItPassed) {
    for (int key = 1; key <= 3; key++) Sys_BootQueueEvent(100 + key, SE_KEY, key, 1, 0, NULL);
    EXPECT_EQ(5000, Com_Milliseconds());

    for (int key = 1; key <= 3; key++) {
        sysEvent_t ev = Com_GetEvent();
        EXPECT_EQ(SE_KEY, ev.evType);
        EXPECT_EQ(key, ev.evValue);
        EXPECT_EQ(100 + key, ev.evTime);
    }
    EXPECT_EQ(SE_NONE, Com_GetEvent().evType);  // the platform again
}

TEST_F(EventsTest, PushedRingLosesItsOldestWithOneWarningPerEpisode) {
    int before = Z_AvailableMemory();
    for (int i = 0; i < MAX_PUSHED_EVENTS + 2; i++) {
        sysEvent_t ev = {i, SE_KEY, i, 1, 64, Z_Malloc(64)};
        Com_PushEvent(&ev);
    }
    std::string out = Sys_StubTakeOutput();
    EXPECT_EQ("WARNING: Com_PushEvent overflow\n", out);  // once for both lost events

    for (int i = 2; i < MAX_PUSHED_EVENTS + 2; i++) {
        sysEvent_t ev = Com_GetEvent();
        ASSERT_EQ(i, ev.evValue);
        Z_Free(ev.evData);
    }
    EXPECT_EQ(before, Z_AvailableMemory());  // the lost events' blocks were freed too
    EXPECT_EQ(SE_NONE, Com_GetEvent().evType);

    // room again ends the episode: the next overflow warns again
    for (int i = 0; i <= MAX_PUSHED_EVENTS; i++) {
        sysEvent_t ev = {i, SE_CHAR, i, 0, 0, NULL};
        Com_PushEvent(&ev);
    }
    EXPECT_EQ("WARNING: Com_PushEvent overflow\n", Sys_StubTakeOutput());
}

TEST_F(EventsTest, ConsoleLinesGoToTheCommandBuffer) {
    Sys_BootQueueConsole("set ev_probe 5");
    Sys_BootQueueEvent(0, SE_CONSOLE, 0, 0, 0, NULL);  // a replayed line without text is skipped
    Sys_BootQueueConsole("set ev_probe2 6");
    Com_EventLoop();
    Cbuf_Execute();
    EXPECT_EQ(5, Cvar_VariableIntegerValue("ev_probe"));
    EXPECT_EQ(6, Cvar_VariableIntegerValue("ev_probe2"));
}

TEST_F(EventsTest, PacketSizesAndTheirData) {
    Cvar_Set("sv_running", "1");
    Cvar_Set("com_speeds", "3");
    int before = Z_AvailableMemory();

    QueuePacket(0);                // an empty message
    QueuePacket(MAX_MSGLEN);       // 16404 bytes of event data: the largest accepted
    QueuePacket(MAX_MSGLEN + 1);   // one byte more: skipped
    Com_EventLoop();

    std::string out = Sys_StubTakeOutput();
    EXPECT_EQ(2, DeliveredPackets(out)) << out;
    EXPECT_NE(std::string::npos, out.find("Com_EventLoop: oversize packet\n"));
    EXPECT_EQ(before, Z_AvailableMemory());  // every packet's block freed, the skipped one too
}

TEST_F(EventsTest, DropSimulationDropsReceivedPacketsOnly) {
    Cvar_Set("sv_running", "1");
    Cvar_Set("com_speeds", "3");
    struct {
        const char *dropsim;
        int delivered;
    } cases[] = {{"0", 8}, {"1", 0}};
    for (const auto &c : cases) {
        Cvar_Set("com_dropsim", c.dropsim);
        int before = Z_AvailableMemory();
        for (int i = 0; i < 8; i++) QueuePacket(10);
        Com_EventLoop();
        EXPECT_EQ(c.delivered, DeliveredPackets(Sys_StubTakeOutput())) << c.dropsim;
        EXPECT_EQ(before, Z_AvailableMemory()) << c.dropsim;
    }

    // the loopback is never dropped: the client's packet reaches the local server
    netadr_t to;
    memset(&to, 0, sizeof(to));
    to.type = NA_LOOPBACK;
    NET_SendLoopPacket(NS_CLIENT, 3, "abc", to);
    Com_EventLoop();
    EXPECT_EQ(1, DeliveredPackets(Sys_StubTakeOutput()));
}

TEST_F(EventsTest, ConsoleEventDataIsFreed) {
    int before = Z_AvailableMemory();
    char *text = (char *)Z_Malloc(100);
    strcpy(text, "echo freed");
    Sys_BootQueueEvent(0, SE_CONSOLE, 0, 0, 100, text);
    Com_EventLoop();
    EXPECT_EQ(before, Z_AvailableMemory());
    Cbuf_Execute();
}

TEST_F(EventsTest, UnknownEventTypeIsFatal) {
    Sys_BootQueueEvent(0, (sysEventType_t)9, 0, 0, 0, NULL);
    try {
        Com_EventLoop();
        FAIL() << "no fatal error";
    } catch (const testFatal_t &e) {
        EXPECT_EQ("Com_EventLoop: bad event type 9", e.text);
    }
}
