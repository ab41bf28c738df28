// The console window: how printed text is converted for the pane, and (with a display) typed lines
// becoming console events, printed text waiting for the pane's next update, the pane's size limit,
// its buttons, closing and minimizing a client's window, and the fatal error field.
#include "win_fixture.h"

TEST(WinConsoleText, ConversionForThePane) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"^1red^7 text", "red text"},
        {"two^^", "two^^"},        // two carets in a row stay
        {"end^", "end^"},          // so does a caret at the very end
        {"one\n\rtwo", "one\r\ntwo"},  // newline then carriage return is one line end
        {"a\nb\rc", "a\r\nb\r\nc"},
    };
    static char out[32768];
    for (const auto &c : cases) {
        int n = Sys_ConsoleConvertText(c.in, out, sizeof(out));
        EXPECT_STREQ(c.out, out) << c.in;
        EXPECT_EQ((int)strlen(c.out), n);
    }

    std::string longText = std::string(20000, 'a') + "END";
    int n = Sys_ConsoleConvertText(longText.c_str(), out, sizeof(out));
    EXPECT_EQ(16383, n);  // only the last 16383 characters
    EXPECT_STREQ("END", out + n - 3);

    // all line ends: twice as long, never past the buffer
    std::string lines(16383, '\n');
    n = Sys_ConsoleConvertText(lines.c_str(), out, sizeof(out));
    EXPECT_EQ(32766, n);
}

class WinConsole : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Win_InitCore();
        Cvar_Get("dedicated", "0", CVAR_LATCH);
        Cvar_Get("viewlog", "0", CVAR_CHEAT);
        Win_UnmanagedWindowsUnderWine("win_syscon_test.exe");
        if (!Win_HaveDisplay()) return;
        g_wv.hInstance = GetModuleHandleA(NULL);
        Sys_CreateConsole();
        console_ = Win_FindConsole(GetCurrentProcessId());
    }
    void SetUp() override {
        if (!console_) GTEST_SKIP() << "no display";
        Pump();
    }

    // Lets the window procedures run, as the event loop does, and returns what it queued.
    static std::vector<sysEvent_t> Pump() {
        std::vector<sysEvent_t> events;
        for (sysEvent_t ev = Sys_GetEvent(); ev.evType != SE_NONE; ev = Sys_GetEvent()) events.push_back(ev);
        return events;
    }

    static void Type(const char *line) {
        HWND input = GetDlgItem(console_, 101);
        SetWindowTextA(input, line);
        SendMessageA(input, WM_CHAR, 13, 0);
    }

    static std::string Pane() { return Win_WindowText(GetDlgItem(console_, 100)); }

    static HWND console_;
};
HWND WinConsole::console_;

TEST_F(WinConsole, TypedLineBecomesAConsoleEvent) {
    Type("status");
    std::vector<sysEvent_t> events = Pump();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(SE_CONSOLE, events[0].evType);
    EXPECT_STREQ("status", (const char *)events[0].evData);
    EXPECT_EQ(8, events[0].evDataLength);  // the line, its newline's place and the terminator
    Z_Free(events[0].evData);
    EXPECT_EQ("", Win_WindowText(GetDlgItem(console_, 101)));
    Sys_ConsoleFlush();
    EXPECT_NE(std::string::npos, Pane().find("]status\r\n"));

    // two lines before the next take: one event holding both
    Type("first");
    Type("second");
    events = Pump();
    ASSERT_EQ(1u, events.size());
    EXPECT_STREQ("first\nsecond", (const char *)events[0].evData);
    Z_Free(events[0].evData);
}

TEST_F(WinConsole, PaneStartsAgainPastItsLimit) {
    SendMessageA(console_, WM_COMMAND, 3, 0);  // "clear"
    EXPECT_EQ("", Pane());
    std::string chunk(1000, 'x');
    for (int i = 0; i < 32; i++) Sys_Print(chunk.c_str());
    Sys_ConsoleFlush();
    EXPECT_EQ(32000u, Pane().size());
    std::string last = "the newest " + std::string(1000, 'y');
    Sys_Print(last.c_str());
    Sys_ConsoleFlush();
    EXPECT_EQ(last, Pane());

    // the limit passed while text waits: the pane starts again with the print that passed it
    SendMessageA(console_, WM_COMMAND, 3, 0);
    std::string numbered;
    for (int i = 0; i < 40; i++) {
        std::string text = std::to_string(i) + std::string(997, 'z') + "\n";
        Sys_Print(text.c_str());
        if (i >= 32) numbered += text.substr(0, text.size() - 1) + "\r\n";
    }
    Sys_ConsoleFlush();
    EXPECT_EQ(numbered, Pane());
}

TEST_F(WinConsole, PrintedTextReachesThePaneAtTheNextUpdate) {
    SendMessageA(console_, WM_COMMAND, 3, 0);
    Sys_Print("first line\n");
    Sys_Print("^2second^7 line\n");
    Sleep(150);  // longer than the update interval
    Sys_ConsoleUpdate();
    EXPECT_EQ("first line\r\nsecond line\r\n", Pane());
    Sys_ConsoleUpdate();  // nothing waits: nothing changes
    EXPECT_EQ("first line\r\nsecond line\r\n", Pane());
}

TEST_F(WinConsole, CopyButtonPutsThePaneOnTheClipboard) {
    SendMessageA(console_, WM_COMMAND, 3, 0);
    Sys_Print("copied text\nsecond line\n");
    SendMessageA(console_, WM_COMMAND, 1, 0);  // "copy"
    char *text = Sys_GetClipboardData();
    ASSERT_NE((char *)NULL, text);
    EXPECT_STREQ("copied text", text);
    Z_Free(text);
}

TEST_F(WinConsole, ClientWindowClosesToHiddenAndTracksMinimizing) {
    Cvar_Set("dedicated", "0");
    Cvar_Set("viewlog", "1");
    Sys_ShowConsole(1, false);
    SendMessageA(console_, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, TRUE), 0);  // minimized
    EXPECT_STREQ("2", Cvar_VariableString("viewlog"));
    SendMessageA(console_, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, FALSE), 0);  // restored
    EXPECT_STREQ("1", Cvar_VariableString("viewlog"));

    SendMessageA(console_, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(console_));
    EXPECT_STREQ("0", Cvar_VariableString("viewlog"));
    EXPECT_TRUE(IsWindow(console_));  // hidden, not destroyed
    EXPECT_TRUE(Pump().empty());

    // a dedicated server's window queues "quit" instead
    Cvar_Set("dedicated", "1");
    SendMessageA(console_, WM_CLOSE, 0, 0);
    std::vector<sysEvent_t> events = Pump();
    ASSERT_EQ(1u, events.size());
    EXPECT_STREQ("quit", (const char *)events[0].evData);
    EXPECT_EQ(5, events[0].evDataLength);
    Z_Free(events[0].evData);
    Cvar_Set("dedicated", "0");
    Sys_ShowConsole(1, false);
}

// Last: the error field replaces the input line for good.
TEST_F(WinConsole, ErrorFieldKeepsTheFirstError) {
    Sys_ConsoleErrorText("the first fatal error");
    HWND field = GetDlgItem(console_, 10);
    ASSERT_NE((HWND)NULL, field);
    EXPECT_EQ("the first fatal error", Win_WindowText(field));
    EXPECT_EQ((HWND)NULL, GetDlgItem(console_, 101));  // nothing more can be typed

    Sys_ConsoleErrorText("a second one");
    EXPECT_EQ("the first fatal error", Win_WindowText(field));
}
