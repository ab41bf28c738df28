// The real vrell3.exe, started in generated base folders: the order of the configuration files,
// safe mode, command-line sets winning over the files, a drop error followed by normal frames,
// five quick errors ending the program with a failure code, a fatal error at start-up (its text in
// the log and on standard error), dedicated mode, and a console window driven by typed lines and
// its buttons, and a console window that keeps up with a server printing much.
#include "win_fixture.h"

#include "tests/client/clmod_bytecode.h"

#include <algorithm>

// A client run opens its game window: windowed, since a full-screen one takes Alt+Tab and the
// display mode from the tests that run beside it.
static const char *kArgs = "+set developer 1 +set logfile 2 +set r_fullscreen 0 ";

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Win_UnmanagedWindowsUnderWine("vrell3.exe"); }

    // A base folder with default.cfg, v3config.cfg and autoexec.cfg that say when they run.
    static std::string Base(const std::string &name) {
        std::string base = Win_MakeBase(name);
        Win_WriteFile(base + "\\basev3\\default.cfg", "echo exec-default\nset boot_var fromfile\nset boot_def 1\n");
        Win_WriteFile(base + "\\basev3\\v3config.cfg", "echo exec-config\nseta boot_cfg 1\n");
        Win_WriteFile(base + "\\basev3\\autoexec.cfg", "echo exec-autoexec\n");
        CLM_WriteModules(base + "\\basev3");  // a client does not start without its menu module
        return base;
    }

    // After a fatal error the console window keeps the message until it is closed; without a
    // display the process ends at once. Returns the exit code.
    static long EndFatal(Win_Engine &engine, const char *message) {
        if (Win_HaveDisplay()) {
            HWND console = engine.Console();
            EXPECT_NE((HWND)NULL, console);
            if (console) {
                HWND errorField = NULL;
                for (int i = 0; i < 400 && !errorField; i++, Sleep(50)) errorField = GetDlgItem(console, 10);
                EXPECT_NE((HWND)NULL, errorField);
                if (errorField) {
                    EXPECT_EQ(message, Win_WindowText(errorField));
                }
                // what was printed last is in the pane before the wait, not at some later update
                EXPECT_NE(std::string::npos, Win_WindowText(GetDlgItem(console, 100)).find(message));
                EXPECT_EQ(-1, engine.Wait(300));  // it waits for the user
                SendMessageA(GetDlgItem(console, 2), BM_CLICK, 0, 0);
            }
        }
        return engine.Wait();
    }

    // A dedicated window queues "quit" on close, but after a fatal error nothing takes it: closing
    // it ends the process. Returns the exit code.
    static long CloseDedicatedFatal(Win_Engine &engine) {
        if (Win_HaveDisplay()) {
            HWND console = engine.Console();
            EXPECT_NE((HWND)NULL, console);
            if (console) {
                for (int i = 0; i < 400 && !GetDlgItem(console, 10); i++) Sleep(50);
                SendMessageA(console, WM_CLOSE, 0, 0);
            }
        }
        return engine.Wait(20000);
    }
};

TEST_F(EngineTest, ConfigurationFilesRunInOrderAndTheCommandLineWins) {
    std::string base = Base("engine_order");
    Win_Engine engine(base, std::string(kArgs) + "+set boot_var cmdline +boot_var +quit");
    ASSERT_TRUE(engine.Started());
    EXPECT_EQ(0, engine.Wait());

    std::string log = engine.Log();
    size_t def = log.find("exec-default"), cfg = log.find("exec-config"), autoexec = log.find("exec-autoexec");
    ASSERT_NE(std::string::npos, def) << log;
    EXPECT_LT(def, cfg) << log;
    EXPECT_LT(cfg, autoexec) << log;
    EXPECT_LT(autoexec, log.find("--- Common Initialization Complete ---")) << log;
    EXPECT_NE(std::string::npos, log.find("\"boot_var\" is:\"cmdline^7\"")) << log;
    EXPECT_NE(std::string::npos, log.find("...detecting CPU, found ")) << log;
}

TEST_F(EngineTest, SafeModeSkipsTheUserConfiguration) {
    std::string base = Base("engine_safe");
    Win_Engine engine(base, std::string(kArgs) + "+safe +boot_def +quit");
    ASSERT_TRUE(engine.Started());
    EXPECT_EQ(0, engine.Wait());

    std::string log = engine.Log();
    EXPECT_NE(std::string::npos, log.find("exec-default")) << log;
    EXPECT_NE(std::string::npos, log.find("exec-autoexec")) << log;
    EXPECT_EQ(std::string::npos, log.find("exec-config")) << log;
    EXPECT_NE(std::string::npos, log.find("\"boot_def\" is:\"1^7\"")) << log;
}

TEST_F(EngineTest, DropErrorIsFollowedByNormalFrames) {
    std::string base = Base("engine_drop");
    Win_Engine engine(base, std::string(kArgs) + "+error drop +echo after-the-error +quit");
    ASSERT_TRUE(engine.Started());
    EXPECT_EQ(0, engine.Wait());

    std::string log = engine.Log();
    size_t error = log.find("ERROR: Testing drop error");
    ASSERT_NE(std::string::npos, error) << log;
    EXPECT_LT(error, log.find("after-the-error")) << log;
}

TEST_F(EngineTest, FiveQuickErrorsEndTheProgramWithAFailure) {
    std::string base = Base("engine_burst");
    // dedicated: a client starts its renderer and menu module again after each drop error, which
    // on a loaded machine may take longer than the burst's 100 ms. Even so a loaded machine may
    // hold a frame between two errors that long, and such a run quits normally: it is tried again.
    std::string log;
    for (int attempt = 0; attempt < 3; attempt++) {
        Win_Engine engine(base, std::string(kArgs) +
                                    "+set dedicated 1 +error 1 +error 2 +error 3 +error 4 +error 5 +echo never +quit");
        ASSERT_TRUE(engine.Started());
        if (!engine.WaitForLog("FATAL ERROR: ", 20000) && engine.Log().find("never") != std::string::npos) {
            engine.Wait();
            continue;
        }
        EXPECT_NE(0, EndFatal(engine, "Testing drop error"));
        log = engine.Log();
        break;
    }

    EXPECT_EQ(4u, Win_Count(log, "*\nERROR: Testing drop error")) << log;  // the fifth became fatal
    EXPECT_EQ(1u, Win_Count(log, "FATAL ERROR: Testing drop error")) << log;
    EXPECT_EQ(std::string::npos, log.find("never")) << log;
}

TEST_F(EngineTest, FatalErrorDuringStartupEndsWithAFailure) {
    std::string base = Win_MakeBase("engine_nobase");  // no default.cfg: the file system refuses
    Win_Engine engine(base, kArgs);
    ASSERT_TRUE(engine.Started());
    EXPECT_NE(0, EndFatal(engine, "Couldn't load default.cfg"));
}

TEST_F(EngineTest, DedicatedFatalErrorEndsWhenTheWindowIsClosed) {
    std::string base = Base("engine_dedfatal");
    Win_Engine engine(base, std::string(kArgs) + "+set dedicated 1 +error");
    ASSERT_TRUE(engine.Started());
    EXPECT_EQ(1, CloseDedicatedFatal(engine));
}

// A server started by a script or a service manager: nobody sees the console window, so the text
// must reach the log and the standard error handle.
TEST_F(EngineTest, FatalErrorTextReachesTheLogAndStandardError) {
    std::string base = Base("engine_fatallog");
    std::string errPath = base + "\\stderr.txt";
    Win_Engine engine(base, std::string(kArgs) + "+set dedicated 1 +set com_hunkMegs 100000", errPath);
    ASSERT_TRUE(engine.Started());
    EXPECT_EQ(1, CloseDedicatedFatal(engine));

    const char *text = "Hunk data failed to allocate 100000 megs";
    std::string log = engine.Log();
    EXPECT_NE(std::string::npos, log.find(std::string("FATAL ERROR: ") + text)) << log;
    std::string err = Win_ReadFile(errPath);
    EXPECT_NE(std::string::npos, err.find(text)) << err;
}

TEST_F(EngineTest, DedicatedSwitchAppliesAtTheNextFrame) {
    std::string base = Base("engine_switch");
    Win_Engine engine(base, std::string(kArgs) + "+seta dedicated 1 +wait +dedicated +quit");
    ASSERT_TRUE(engine.Started());
    EXPECT_EQ(0, engine.Wait());

    std::string log = engine.Log();
    size_t latched = log.find("dedicated will be changed upon restarting.");
    ASSERT_NE(std::string::npos, latched) << log;
    EXPECT_LT(latched, log.find("\"dedicated\" is:\"1^7\"")) << log;
}

TEST_F(EngineTest, DedicatedConsoleWindowTakesTypedLinesAndQuits) {
    if (!Win_HaveDisplay()) GTEST_SKIP() << "no display";
    std::string base = Base("engine_console");
    Win_Engine engine(base, std::string(kArgs) + "+set dedicated 1");
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.WaitForLog("--- Common Initialization Complete ---")) << engine.Log();

    HWND console = engine.Console();
    ASSERT_NE((HWND)NULL, console);
    for (int i = 0; i < 100 && !IsWindowVisible(console); i++) Sleep(50);
    EXPECT_TRUE(IsWindowVisible(console));  // a dedicated server keeps it

    HWND input = GetDlgItem(console, 101);
    ASSERT_NE((HWND)NULL, input);
    SendMessageA(input, WM_SETTEXT, 0, (LPARAM) "echo typed-into-the-console");
    SendMessageA(input, WM_CHAR, 13, 0);
    EXPECT_TRUE(engine.WaitForLog("typed-into-the-console")) << engine.Log();
    EXPECT_EQ("", Win_WindowText(input));
    // the pane takes printed text at its next update
    std::string pane;
    for (int i = 0; i < 100 && pane.find("typed-into-the-console\r\ntyped") == std::string::npos; i++, Sleep(50)) {
        pane = Win_WindowText(GetDlgItem(console, 100));
    }
    EXPECT_NE(std::string::npos, pane.find("]echo typed-into-the-console\r\ntyped-into-the-console")) << pane;

    SendMessageA(GetDlgItem(console, 2), BM_CLICK, 0, 0);  // "quit" runs the quit command
    EXPECT_EQ(0, engine.Wait());
}

TEST_F(EngineTest, ClientHidesItsConsoleWindowAfterStartup) {
    if (!Win_HaveDisplay()) GTEST_SKIP() << "no display";
    std::string base = Base("engine_client");
    Win_Engine engine(base, kArgs);
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.WaitForLog("Working directory: ")) << engine.Log();

    HWND console = engine.Console();
    ASSERT_NE((HWND)NULL, console);
    for (int i = 0; i < 100 && IsWindowVisible(console); i++) Sleep(50);
    EXPECT_FALSE(IsWindowVisible(console));

    // closing a client's console window only hides it; its quit button quits
    SendMessageA(console, WM_CLOSE, 0, 0);
    EXPECT_TRUE(engine.Running());
    SendMessageA(GetDlgItem(console, 2), BM_CLICK, 0, 0);
    EXPECT_EQ(0, engine.Wait());
}

// A busy server prints hundreds of lines a frame: the console window must not hold its frames back.
// 1000 lines over ten frames, then "quit"; the same run with the window and without one (no
// display), alternately, the fastest of each counted.
TEST_F(EngineTest, ConsoleWindowPrintsAtTheSpeedOfTheLog) {
    if (!Win_HaveDisplay()) GTEST_SKIP() << "no display";
    std::string base = Base("engine_busy");
    const int files = 10, lines = 100;
    for (int f = 0; f < files; f++) {
        std::string text;
        for (int i = 0; i < lines; i++) text += "echo printed line " + std::to_string(f * lines + i) + " of a busy frame\n";
        text += f + 1 < files ? "wait\nexec busy" + std::to_string(f + 1) + ".cfg\n" : "quit\n";
        Win_WriteFile(base + "\\basev3\\busy" + std::to_string(f) + ".cfg", text);
    }

    // (each run with the window would take a minute and more if every line were put in on its own)
    auto run = [&](bool window) {
        DWORD start = GetTickCount();
        Win_Engine engine(base, std::string(kArgs) + "+set dedicated 1 +exec busy0.cfg", "", !window);
        EXPECT_TRUE(engine.Started());
        EXPECT_EQ(0, engine.Wait(30000)) << (window ? "with" : "without") << " the window";
        std::string log = engine.Log();
        EXPECT_NE(std::string::npos, log.find("printed line 999 of a busy frame")) << log;
        return GetTickCount() - start;
    };
    DWORD withWindow = 0xffffffff, without = 0xffffffff;
    for (int round = 0; round < 3 && !HasFailure(); round++) {
        withWindow = std::min(withWindow, run(true));
        without = std::min(without, run(false));
    }
    RecordProperty("with_window_ms", (int)withWindow);
    RecordProperty("without_window_ms", (int)without);
    // A window that held the frames back took a minute here; a second's slack keeps a loaded
    // machine's start-up spread out of the comparison.
    EXPECT_LE(withWindow, 2 * without + 1000) << withWindow << " ms with the window, " << without << " ms without";
}
