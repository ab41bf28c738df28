// The library log: the "log" variable switch, its messages, and bytes written exactly as printed.
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "tests/botlib/botlib_fixture.h"

#include <stdio.h>
#include <filesystem>
#include <fstream>
#include <sstream>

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
    std::string path = (std::filesystem::temp_directory_path() / "vrell3_botlib_log_test.log").string();
    BotLogOpen(path.c_str());
    EXPECT_EQ(BotLogFileHandle(), nullptr);
    EXPECT_TRUE(fake.prints.empty());

    LibVarSet("log", "1");
    BotLogOpen("");
    BotLogOpen(path.c_str());
    ASSERT_NE(BotLogFileHandle(), nullptr);
    BotLogOpen(path.c_str());
    BotLogPrint("line %d\n", 1);
    BotLogPrint("%1.2f", 0.5);
    BotLogClose();
    BotLogOpen((path + "/no/such/folder").c_str());
    EXPECT_EQ(Prints(), "openlog <filename>\nOpened log " + path + "\nlog file " + path + " is already opened\nClosed log " +
                            path + "\ncan't open the log file " + path + "/no/such/folder\n");

    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "line 1\n0.50");  // no line-end translation
    in.close();
    std::filesystem::remove(path);
}

}  // namespace
