// Printing: redirection, developer prints, the info-string table and the random-bytes fallback.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Each test starts the core and discards output left from earlier, so what it takes from the stub
// afterwards is only its own prints. The redirect test also gathers text through a flush callback,
// which shows what went to the buffer instead of the normal output.
class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_InitCore();
        Sys_StubTakeOutput();
    }
};

// Each entry is a copy, so it stays valid when later prints overwrite the redirect buffer.
static std::vector<std::string> flushed;
static void Test_Flush(char *text) { flushed.push_back(text); }

TEST_F(PrintTest, RedirectFlushesBeforeOverflowing) {
    char buffer[16];
    flushed.clear();
    Com_BeginRedirect(buffer, sizeof(buffer), Test_Flush);
    Com_Printf("0123456789");
    Com_Printf("abcde");  // 15 characters: fits with the terminator
    EXPECT_TRUE(flushed.empty());
    Com_Printf("X");      // would need 17 bytes: flushed first, then starts the buffer
    EXPECT_STREQ("X", buffer);
    // The pending "X" is flushed first, then 15 of the 40 characters are kept, leaving the 16th
    // byte for the terminator.
    Com_Printf("%s", std::string(40, 'y').c_str());  // longer than the buffer: cut
    EXPECT_EQ(15u, strlen(buffer));
    // Ending the redirect flushes what is still buffered, which gives the third entry.
    Com_EndRedirect();

    ASSERT_EQ(3u, flushed.size());
    EXPECT_EQ("0123456789abcde", flushed[0]);
    EXPECT_EQ("X", flushed[1]);
    EXPECT_EQ(std::string(15, 'y'), flushed[2]);
    EXPECT_EQ("", Sys_StubTakeOutput());  // nothing else saw the redirected prints

    Com_Printf("after");
    EXPECT_EQ("after", Sys_StubTakeOutput());
}

TEST_F(PrintTest, RedirectNeedsAllThreeValues) {
    char buffer[16];
    Com_BeginRedirect(buffer, 0, Test_Flush);
    Com_BeginRedirect(NULL, 16, Test_Flush);
    Com_BeginRedirect(buffer, 16, NULL);
    Com_Printf("plain");
    EXPECT_EQ("plain", Sys_StubTakeOutput());
}

TEST_F(PrintTest, DeveloperPrintsOnlyWithDeveloper) {
    Cvar_Set("developer", "0");
    Com_DPrintf("hidden %d", 1);
    EXPECT_EQ("", Sys_StubTakeOutput());
    Cvar_Set("developer", "1");
    Com_DPrintf("shown %d%%", 2);
    EXPECT_EQ("shown 2%", Sys_StubTakeOutput());
    Cvar_Set("developer", "0");
}

TEST_F(PrintTest, LongPrintsAreCut) {
    Com_Printf("%s", std::string(5000, 'z').c_str());
    EXPECT_EQ(4095u, Sys_StubTakeOutput().size());
}

TEST_F(PrintTest, InfoPrintPadsKeysAndReportsMissingValues) {
    Info_Print("\\name\\x\\team");
    EXPECT_EQ("name                x\nteam                MISSING VALUE\n", Sys_StubTakeOutput());

    // Keys are padded to 20 columns, so a 30-character key gets no padding and its value follows
    // directly.
    std::string longKey(30, 'k');
    Info_Print(("\\" + longKey + "\\v").c_str());
    EXPECT_EQ(longKey + "v\n", Sys_StubTakeOutput());

    // Pairs longer than the copy buffers are cut at 511 characters, not overrun.
    std::string huge(2000, 'h');
    Info_Print(("\\" + huge + "\\" + huge).c_str());
    EXPECT_EQ(std::string(511, 'h') + std::string(511, 'h') + "\n", Sys_StubTakeOutput());
}

TEST_F(PrintTest, RandomBytesFallBackToAWeakGenerator) {
    byte bytes[4096];
    Com_RandomBytes(bytes, sizeof(bytes));
    EXPECT_EQ("", Sys_StubTakeOutput());

    Sys_StubFailRandom(true);
    Com_RandomBytes(bytes, sizeof(bytes));
    // Switched back before the checks, because a failing ASSERT_LT returns from the test at once.
    Sys_StubFailRandom(false);
    EXPECT_EQ("Com_RandomBytes: using weak randomization\n", Sys_StubTakeOutput());
    // The fallback yields 0 to 254. Uniform bytes would hold 255 about 16 times in 4096, so this
    // tells the two sources apart.
    for (byte b : bytes) ASSERT_LT(b, 255);
}
