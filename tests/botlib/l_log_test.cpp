// The library log: the "log" variable switch, its messages, a game path opened truncated and kept
// for synchronous appends, and bytes written exactly as printed.
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "tests/botlib/botlib_fixture.h"

namespace {

class LogTest : public BotlibTest {
protected:
    void TearDown() override {
        BotLogShutdown();
        LibVarFreeAll();
        BotlibTest::TearDown();
    }
};

TEST_F(LogTest, OpensOnlyWhenAskedAndWritesBytesAsGiven) {
    BotLogOpen("botlib.log");
    EXPECT_EQ(BotLogFileHandle(), 0);
    EXPECT_TRUE(fake.prints.empty());
    EXPECT_TRUE(fake.opens.empty());

    fake.files["botlib.log"] = "an older log";
    LibVarSet("log", "1");
    BotLogOpen("");
    BotLogOpen("botlib.log");
    ASSERT_NE(BotLogFileHandle(), 0);
    BotLogOpen("other.log");
    BotLogPrint("line %d\n", 1);
    EXPECT_EQ(fake.files["botlib.log"], "line 1\n");  // the older log is gone, the line is out at once
    BotLogPrint("%1.2f", 0.5);
    BotLogPrint("%s", "");
    BotLogClose();
    BotLogPrint("after close");
    EXPECT_EQ(Prints(), "openlog <filename>\nOpened log botlib.log\nlog file botlib.log is already opened\n"
                        "Closed log botlib.log\n");
    EXPECT_EQ(fake.files["botlib.log"], "line 1\n0.50");  // no line-end translation
    // truncated by the write open, then written by a synchronous append
    std::vector<std::pair<std::string, int>> opens = {{"botlib.log", 1}, {"botlib.log", 3}};
    EXPECT_EQ(fake.opens, opens);
}

TEST_F(LogTest, RefusedOpenAndLongLines) {
    LibVarSet("log", "1");
    fake.refused.insert("botlib.log");
    BotLogOpen("botlib.log");
    EXPECT_EQ(BotLogFileHandle(), 0);
    EXPECT_EQ(Prints(), "can't open the log file botlib.log\n");

    fake.refused.clear();
    BotLogOpen("botlib.log");
    std::string longline(10000, 'x');
    BotLogPrint("%s|", longline.c_str());
    EXPECT_EQ(fake.files["botlib.log"], longline + "|");
}

}  // namespace
