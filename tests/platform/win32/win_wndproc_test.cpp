// The game window's procedure: the scan-code mapping, key, character and wheel events queued from
// messages, Alt+Enter, moves kept in vid_xpos/vid_ypos, activation and closing the window.
#include "win_fixture.h"

#include <vector>

// Messages are handed straight to Sys_MainWndProc, without a message loop, and their effects are
// read back from the event queue, the cvars, g_wv and the names of commands that ran. The fixture
// empties the queue and the recorded names before each test, and Keys empties the queue again when
// it reads, so an expectation covers just the messages sent since the last read. Commands that the
// procedure puts in the command buffer take effect only at Cbuf_Execute, so a test must call it
// before looking at ran_.
enum { KEY_ENTER = 13, KEY_UPARROW = 132, KEY_PAUSE = 131, KEY_KP_UPARROW = 161, KEY_KP_ENTER = 169,
       KEY_KP_NUMLOCK = 175, KEY_KP_SLASH = 172, KEY_KP_HOME = 160, KEY_HOME = 143, KEY_CTRL = 137,
       KEY_MWHEELDOWN = 183, KEY_MWHEELUP = 184 };

// Builds the lParam of a key message: repeat count 1 in the low word, the scan code from bit 16,
// the extended flag in bit 24. Scan 0x1C with the flag gives 0x011C0001.
static LPARAM ScanParam(int scan, bool extended) { return (LPARAM)((scan << 16) | (extended ? 1 << 24 : 0) | 1); }

TEST(WinWndProc, ScanCodesMapToKeys) {
    // One scan code can name two keys that only the extended flag tells apart: 0x48 is 161 without
    // it and 132 with it. Codes without a key, and those above 127, must give 0.
    const struct {
        int scan;
        bool extended;
        int key;
    } cases[] = {
        {0x48, false, KEY_KP_UPARROW}, {0x48, true, KEY_UPARROW},   {0x1C, false, KEY_ENTER},
        {0x1C, true, KEY_KP_ENTER},    {0x45, true, KEY_KP_NUMLOCK}, {0x45, false, KEY_PAUSE},
        {0x35, true, KEY_KP_SLASH},    {0x35, false, '/'},          {0x47, false, KEY_KP_HOME},
        {0x47, true, KEY_HOME},        {0x1D, true, KEY_CTRL},      {0x10, false, 'q'},
        {0x02, false, '1'},            {0x29, false, '`'},          {70, false, 0},
        {84, false, 0},                {86, false, 0},              {89, false, 0},
        {127, false, 0},               {128, false, 0},             {255, true, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(c.key, Sys_MapScanCode(ScanParam(c.scan, c.extended))) << c.scan;
}

class WinWndProcEvents : public ::testing::Test {
protected:
    // One handler serves three commands, and argument 0 tells which one ran. It has no fixture
    // object to work on, so ran_ is static.
    static void Flag() { ran_.push_back(Cmd_Argv(0)); }
    static void SetUpTestSuite() {
        Win_InitCore();
        Cmd_AddCommand("vid_restart", Flag);
        Cmd_AddCommand("quit", Flag);
        Cmd_AddCommand("later", Flag);
    }
    void SetUp() override {
        Drain();
        ran_.clear();
        Cvar_Get("in_mouse", "0", 0);
        // Setting the value as well undoes what an earlier test left: the wheel test ends with
        // in_mouse at 1.
        Cvar_Set("in_mouse", "0");
        Cvar_Get("in_logitechbug", "0", 0);
        Cvar_Set("in_logitechbug", "0");
        // Keys expects this time on every key event it reads.
        g_wv.lastMessageTime = 4321;
    }
    static void Drain() {
        // The bound is one more than the queue's size, so a full queue is emptied and the loop
        // still ends. Event data belongs to whoever takes the event, hence the Z_Free.
        for (int i = 0; i < EVENT_QUEUE_SIZE + 1; i++) {
            sysEvent_t ev = Sys_GetEvent();
            if (ev.evType == SE_NONE) break;
            if (ev.evData) Z_Free(ev.evData);
        }
    }
    // key events as (key, down) pairs
    static std::vector<std::pair<int, int>> Keys() {
        std::vector<std::pair<int, int>> keys;
        for (;;) {
            sysEvent_t ev = Sys_GetEvent();
            if (ev.evType == SE_NONE) break;
            // Other events are taken off and dropped, so an empty result means no key events, not
            // an empty queue.
            if (ev.evType == SE_KEY) {
                EXPECT_EQ(4321, ev.evTime);
                keys.push_back({ev.evValue, ev.evValue2});
            }
        }
        return keys;
    }
    static LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return Sys_MainWndProc(GetDesktopWindow(), msg, w, l); }
    static std::vector<std::string> ran_;
};
std::vector<std::string> WinWndProcEvents::ran_;

typedef std::vector<std::pair<int, int>> keyList_t;

TEST_F(WinWndProcEvents, KeysAndCharacters) {
    Send(WM_KEYDOWN, 'W', ScanParam(0x11, false));
    Send(WM_KEYUP, 'W', ScanParam(0x11, false));
    Send(WM_SYSKEYDOWN, VK_MENU, ScanParam(0x38, false));
    Send(WM_SYSKEYUP, VK_MENU, ScanParam(0x38, false));
    EXPECT_EQ((keyList_t{{'w', 1}, {'w', 0}, {136, 1}, {136, 0}}), Keys());

    Send(WM_CHAR, 'W', 0);
    // Read directly, since Keys would drop a character event.
    sysEvent_t ev = Sys_GetEvent();
    EXPECT_EQ(SE_CHAR, ev.evType);
    EXPECT_EQ('W', ev.evValue);
}

TEST_F(WinWndProcEvents, AltEnterTogglesFullScreenWithoutAKeyEvent) {
    Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_Set("r_fullscreen", "0");
    EXPECT_EQ(0, Send(WM_SYSKEYDOWN, 13, ScanParam(0x1C, false)));
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(1, Cvar_VariableIntegerValue("r_fullscreen"));
    // The cvar has already changed; the restart is only waiting text until here.
    Cbuf_Execute();
    EXPECT_EQ(std::vector<std::string>{"vid_restart"}, ran_);
    Send(WM_SYSKEYDOWN, 13, ScanParam(0x1C, false));
    EXPECT_EQ(0, Cvar_VariableIntegerValue("r_fullscreen"));
    // Runs the second restart now, or it would turn up in a later test's ran_.
    Cbuf_Execute();
}

TEST_F(WinWndProcEvents, WheelNotchesInWin32MouseMode) {
    EXPECT_EQ(0, Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0));
    EXPECT_EQ((keyList_t{{KEY_MWHEELUP, 1}, {KEY_MWHEELUP, 0}}), Keys());
    // 240 is two notches of 120, each a press and a release: four events. The 100 below is less
    // than one notch and gives none.
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
    EXPECT_EQ(4u, Keys().size());
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 100), 0);
    EXPECT_TRUE(Keys().empty());
    // The cast keeps -120 within the high word as 0xFF88, which is -120 again when read as a
    // signed short.
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-120), 0);
    EXPECT_EQ((keyList_t{{KEY_MWHEELDOWN, 1}, {KEY_MWHEELDOWN, 0}}), Keys());

    Cvar_Set("in_logitechbug", "1");
    // With in_logitechbug set, the same 240 gives one pair instead of two.
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
    EXPECT_EQ((keyList_t{{KEY_MWHEELUP, 1}, {KEY_MWHEELUP, 0}}), Keys());

    // DirectInput reports the wheel only while it reads the mouse: a failed DirectInput start
    // leaves it to the window messages (win_input_test checks the other side)
    Cvar_Set("in_logitechbug", "0");
    Cvar_Set("in_mouse", "1");
    Cvar_Set("r_fullscreen", "0");
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ((keyList_t{{KEY_MWHEELUP, 1}, {KEY_MWHEELUP, 0}}), Keys());
}

TEST_F(WinWndProcEvents, RegisteredWheelMessageAndActivation) {
    Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_Set("r_fullscreen", "0");
    Send(WM_CREATE, 0, 0);
    EXPECT_EQ(GetDesktopWindow(), g_wv.hWnd);
    EXPECT_STREQ("3", Cvar_VariableString("vid_xpos"));
    // Windows returns the same number for the same string, so this matches the procedure's own
    // registration. The delta is the whole wParam here, not its high word.
    UINT wheel = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    Send(wheel, (WPARAM)-120, 0);
    EXPECT_EQ((keyList_t{{KEY_MWHEELDOWN, 1}, {KEY_MWHEELDOWN, 0}}), Keys());

    // A nonzero high word means minimized, which outweighs WA_ACTIVE: the application does not
    // count as active.
    Send(WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0);
    EXPECT_TRUE(g_wv.isMinimized);
    EXPECT_FALSE(g_wv.activeApp);
    Send(WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    EXPECT_TRUE(g_wv.activeApp);
    Send(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    EXPECT_FALSE(g_wv.activeApp);

    Send(WM_DESTROY, 0, 0);
    EXPECT_EQ(nullptr, g_wv.hWnd);
}

TEST_F(WinWndProcEvents, ClosingTheWindowQuitsEvenWithTextAppendedAfter) {
    Send(WM_CLOSE, 0, 0);
    Cbuf_AddText("later\n");
    Cbuf_Execute();
    // Here quit only records its name, so execution goes on to the later text; quit must still
    // come first.
    EXPECT_EQ((std::vector<std::string>{"quit", "later"}), ran_);
}

TEST_F(WinWndProcEvents, WindowedMovesAreKeptAsTheFramesCorner) {
    if (!Win_HaveDisplay()) GTEST_SKIP() << "no display";
    HWND w = CreateWindowExA(0, "static", "moves", WS_CAPTION | WS_SYSMENU, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
    ASSERT_NE(nullptr, w);
    RECT r = {0, 0, 1, 1};
    // WM_MOVE reports the client area's corner. Adjusting a rectangle at the origin leaves the
    // frame's offsets in left and top: with a left of -3, a move to 120 is kept as 117.
    AdjustWindowRect(&r, (DWORD)GetWindowLongA(w, GWL_STYLE), FALSE);
    Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_Set("r_fullscreen", "0");
    Sys_MainWndProc(w, WM_MOVE, 0, MAKELPARAM(120, 90));
    EXPECT_EQ(120 + r.left, Cvar_VariableIntegerValue("vid_xpos"));
    EXPECT_EQ(90 + r.top, Cvar_VariableIntegerValue("vid_ypos"));
    // Code that watches this flag must not take the procedure's own write for a requested change.
    EXPECT_FALSE(Cvar_FindVar("vid_xpos")->modified);

    Cvar_Set("r_fullscreen", "1");
    Sys_MainWndProc(w, WM_MOVE, 0, MAKELPARAM(300, 300));
    // A move in full screen is ignored, so the windowed position survives.
    EXPECT_EQ(120 + r.left, Cvar_VariableIntegerValue("vid_xpos"));
    DestroyWindow(w);
}

TEST(WinAltTab, FullScreenTakesAltTabFromTheTaskSwitcherUntilReleased) {
    if (!Win_HaveDisplay()) GTEST_SKIP() << "no display: no hot keys";
    Win_InitCore();
    Cvar_Get("arch", "", 0);
    Cvar_Set("arch", "winnt");
    Sys_DisableAltTab();
    Sys_DisableAltTab();  // once is enough
    // Registration fails while the combination is held elsewhere, which makes it a probe for
    // Alt+Tab.
    EXPECT_FALSE(RegisterHotKey(NULL, 7, MOD_ALT, VK_TAB)) << "Alt+Tab is still free";
    Sys_EnableAltTab();
    // One enable is enough after two disables: the calls are not counted.
    ASSERT_TRUE(RegisterHotKey(NULL, 7, MOD_ALT, VK_TAB));
    UnregisterHotKey(NULL, 7);
    Sys_EnableAltTab();  // not disabled: nothing to undo
}
