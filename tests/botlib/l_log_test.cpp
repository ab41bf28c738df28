// The library log: the "log" variable switch, its messages, a game path opened truncated and kept
// for synchronous appends, and bytes written exactly as printed; and the log through the engine's
// own file system under a home folder that does not exist yet.
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "common/common.h"
#include "tests/botlib/botlib_fixture.h"
#include "tests/support/core_fixture.h"

#include <filesystem>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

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

// The file operations the server hands the library, over a file system whose home path (given
// with '/', as a host's path is) names folders still to be made.
TEST_F(LogTest, WrittenThroughTheEnginesFileSystemUnderANewHome) {
    Test_InitCore();
    static bool hunk;
    if (!hunk) hunk = true, Com_InitHunkMemory();
    std::error_code ec;
    std::filesystem::path root =
        std::filesystem::temp_directory_path(ec) / ("vrell3_botlog_" + std::to_string((long)getpid()));
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(root / "base" / "basev3");
    std::string home = root.string() + "/home/of/bots";
    Cvar_Set("fs_basepath", (root / "base").string().c_str());
    Cvar_Set("fs_homepath", home.c_str());
    FS_Startup(BASEGAME);
    botimport.FS_FOpenFile = FSH_FOpenFile;
    botimport.FS_Write = FS_Write;
    botimport.FS_FCloseFile = FS_FCloseFile;

    LibVarSet("log", "1");
    BotLogOpen("botlib.log");
    ASSERT_NE(BotLogFileHandle(), 0) << Prints();
    BotLogPrint("area %d\r\n", 7);
    std::ifstream written(home + "/basev3/botlib.log", std::ios::binary);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ("area 7\r\n", text.str());  // on the disk at once, bytes as printed
    BotLogClose();
    EXPECT_EQ(Prints(), "Opened log botlib.log\nClosed log botlib.log\n");
    FS_Shutdown(true);
    std::filesystem::remove_all(root, ec);
}

}  // namespace
