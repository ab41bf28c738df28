// The journal: a recorded run replayed with the same events, times, data and configuration file
// contents; the record layout on disk; journal files that are missing or damaged; the data of
// replayed events without a type is freed.
#include "common/common.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_boot.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_Boot("journal", "// journal\n", NULL, "");
        Test_ClearFatal();
        Sys_StubSetClock(clock_ += 100000);
        Sys_BootClearEvents();
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        CloseJournal();
        Test_ClearFatal();
        Sys_BootClearEvents();
    }

    // Starts the journal in a mode as the command line would.
    static void StartJournal(const char *mode) {
        static char line[64];
        Com_sprintf(line, sizeof(line), "+set journal %s", mode);
        Com_ParseCommandLine(line);
        Com_InitJournaling();
    }

    static void CloseJournal(void) {
        if (com_journalFile) FS_FCloseFile(com_journalFile);
        if (com_journalDataFile) FS_FCloseFile(com_journalDataFile);
        com_journalFile = com_journalDataFile = 0;
        Cvar_Set("journal", "0");
    }

    static std::string JournalPath(void) { return Test_BootGameDir() + "/journal.dat"; }

    static void PutLong(std::string &s, int32_t v) {
        for (int i = 0; i < 4; i++) s += (char)((uint32_t)v >> (8 * i));
    }

    static std::string Record(int time, int type, int value, int value2, int length) {
        std::string s;
        for (int32_t v : {time, type, value, value2, length, 0}) PutLong(s, v);
        return s;
    }

    static int clock_;
};
int JournalTest::clock_;

struct recordedEvent_t {
    int time, type, value, value2;
    std::string data;
};

TEST_F(JournalTest, ReplayDeliversTheRecordedRun) {
    Test_WriteFile(Test_BootGameDir() + "/journaled.cfg", "set recorded 1\n");

    StartJournal("1");
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Journaling events\n"));
    ASSERT_NE(0, com_journalFile);

    char *line = Z_CopyString("echo typed");
    Sys_BootQueueEvent(71, SE_CONSOLE, 0, 0, 11, line);
    Sys_BootQueueEvent(72, SE_KEY, 13, 1, 0, NULL);
    byte *packet = (byte *)Z_Malloc(sizeof(netadr_t) + 3);
    memcpy(packet + sizeof(netadr_t), "abc", 3);
    Sys_BootQueueEvent(73, SE_PACKET, 0, 0, (int)sizeof(netadr_t) + 3, packet);
    Sys_BootSetSystemClock(9000, 5);

    std::vector<recordedEvent_t> recorded;
    for (int i = 0; i < 5; i++) {
        sysEvent_t ev = Com_GetRealEvent();
        recorded.push_back({ev.evTime, ev.evType, ev.evValue, ev.evValue2,
                            std::string((const char *)ev.evData, ev.evData ? ev.evDataLength : 0)});
        if (ev.evData) Z_Free(ev.evData);
    }
    void *buffer;
    ASSERT_EQ(15, FS_ReadFile("journaled.cfg", &buffer));
    FS_FreeFile(buffer);
    CloseJournal();

    // the files change on disk after the recording; the replay must not see it
    Test_WriteFile(Test_BootGameDir() + "/journaled.cfg", "set changed 1\n");

    StartJournal("2");
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Replaying journaled events\n"));
    int callsBefore = Sys_BootGetEventCalls();
    for (const recordedEvent_t &want : recorded) {
        sysEvent_t ev = Com_GetRealEvent();
        EXPECT_EQ(want.time, ev.evTime);
        EXPECT_EQ(want.type, ev.evType);
        EXPECT_EQ(want.value, ev.evValue);
        EXPECT_EQ(want.value2, ev.evValue2);
        EXPECT_EQ(want.data, std::string((const char *)ev.evData, ev.evData ? ev.evDataLength : 0));
        if (ev.evData) Z_Free(ev.evData);
    }
    EXPECT_EQ(callsBefore, Sys_BootGetEventCalls());  // the platform is not asked during a replay
    ASSERT_EQ(15, FS_ReadFile("journaled.cfg", &buffer));
    EXPECT_STREQ("set recorded 1\n", (const char *)buffer);
    FS_FreeFile(buffer);

    // the end of the journal ends the run
    EXPECT_THROW(Com_GetRealEvent(), testFatal_t);
}

TEST_F(JournalTest, RecordsAreLittleEndianWordsThenData) {
    StartJournal("1");
    Sys_BootQueueEvent(0x01020304, SE_CHAR, 'x', -2, 0, NULL);
    char *text = Z_CopyString("ab");
    Sys_BootQueueEvent(9, SE_CONSOLE, 0, 0, 3, text);
    for (int i = 0; i < 2; i++) {
        sysEvent_t ev = Com_GetRealEvent();
        if (ev.evData) Z_Free(ev.evData);
    }
    CloseJournal();

    std::string want = Record(0x01020304, SE_CHAR, 'x', -2, 0) + Record(9, SE_CONSOLE, 0, 0, 3) + std::string("ab\0", 3);
    EXPECT_EQ(want, Test_ReadFile(JournalPath()));
}

TEST_F(JournalTest, DamagedJournalIsAReadError) {
    std::string good = Record(5, SE_NONE, 0, 0, 0);
    struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"short record", good.substr(0, 20)},
        {"negative length", Record(5, SE_CONSOLE, 0, 0, -1)},
        {"length no event has", Record(5, SE_CONSOLE, 0, 0, MAX_EVENT_DATA + 1)},
        {"packet shorter than its address", Record(5, SE_PACKET, 0, 0, 19) + std::string(19, 'a')},
        {"data cut short", Record(5, SE_CONSOLE, 0, 0, 10) + "abc"},
    };
    for (const auto &c : cases) {
        Test_WriteFile(JournalPath(), good + c.bytes);
        Test_WriteFile(Test_BootGameDir() + "/journaldata.dat", "");
        StartJournal("2");
        ASSERT_NE(0, com_journalFile) << c.what;
        EXPECT_EQ(5, Com_GetRealEvent().evTime) << c.what;
        try {
            Com_GetRealEvent();
            ADD_FAILURE() << c.what << ": read";
        } catch (const testFatal_t &e) {
            EXPECT_EQ("Error reading from journal file", e.text) << c.what;
        }
        Test_ClearFatal();
        Sys_StubAdvanceClock(1000);
        CloseJournal();
    }

    // a console text recorded without its terminator still ends inside its block
    Test_WriteFile(JournalPath(), Record(5, SE_CONSOLE, 0, 0, 4) + "quit");
    StartJournal("2");
    sysEvent_t ev = Com_GetRealEvent();
    EXPECT_STREQ("quit", (const char *)ev.evData);
    Z_Free(ev.evData);
}

TEST_F(JournalTest, MissingFilesSwitchTheJournalOff) {
    std::remove(JournalPath().c_str());
    std::remove((Test_BootGameDir() + "/journaldata.dat").c_str());
    Test_WriteFile(Test_BootGameDir() + "/journaldata.dat", "");  // one of the two is not enough
    StartJournal("2");
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Couldn't open journal files\n"));
    EXPECT_EQ(0, com_journal->integer);
    EXPECT_EQ(0, com_journalFile);
    EXPECT_EQ(0, com_journalDataFile);

    Sys_BootSetSystemClock(700, 1);
    EXPECT_EQ(700, Com_GetRealEvent().evTime);  // the platform again
}

// The journal reader takes a data block on any type: an event without a type that carries one
// ends a pass of the event loop or Com_Milliseconds, and its block must be freed there too (the
// replay of a long journal of such records once ran the main zone out, 16432 bytes a frame).
TEST_F(JournalTest, DataOnEventsWithoutATypeIsFreed) {
    std::string journal;
    for (int i = 0; i < 6; i++) {
        journal += Record(100 + i, SE_NONE, 0, 0, MAX_EVENT_DATA) + std::string(MAX_EVENT_DATA, (char)('a' + i));
    }
    journal += Record(200, SE_KEY, 13, 1, 8) + "key data" + Record(201, SE_NONE, 0, 0, 5) + "empty";
    Test_WriteFile(JournalPath(), journal);
    Test_WriteFile(Test_BootGameDir() + "/journaldata.dat", "");
    StartJournal("2");
    ASSERT_NE(0, com_journalFile);

    int before = Z_AvailableMemory();
    for (int i = 0; i < 6; i += 2) {
        EXPECT_EQ(100 + i, Com_EventLoop());
        EXPECT_EQ(before, Z_AvailableMemory()) << "Com_EventLoop, record " << i;
        EXPECT_EQ(101 + i, Com_Milliseconds());
        EXPECT_EQ(before, Z_AvailableMemory()) << "Com_Milliseconds, record " << i + 1;
    }
    // the key passed on the way keeps its block until the event loop dispatches it
    EXPECT_EQ(201, Com_Milliseconds());
    EXPECT_GT(before, Z_AvailableMemory());
    sysEvent_t key = Com_GetEvent();
    EXPECT_EQ(SE_KEY, key.evType);
    EXPECT_EQ(std::string("key data"), std::string((const char *)key.evData, key.evDataLength));
    Z_Free(key.evData);
    EXPECT_EQ(before, Z_AvailableMemory());
}
