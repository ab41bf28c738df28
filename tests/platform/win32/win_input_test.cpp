// Input start-up and the mouse on the real Win32 and DirectInput: the start-up messages with no
// mouse, with DirectInput waiting for the game window, the Win32 cursor parked at the window's
// centre and read back, Win32 buttons, the joystick and MIDI failure paths of a machine without
// either device, and MIDI notes from the callback to the event queue.
#include "win_fixture.h"

#include "include/keycodes.h"

#include <vector>

namespace {

class WinInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Win_InitCore(); }
    void SetUp() override {
        Drain();
        g_wv.hWnd = NULL;
        g_wv.lastMessageTime = 777;
    }
    void TearDown() override {
        IN_Shutdown();
        if (window_) DestroyWindow(window_);
        window_ = NULL;
        g_wv.hWnd = NULL;
        Drain();
    }
    static void Set(const char *name, const char *value) {
        Cvar_Get(name, value, 0);
        Cvar_SetExt(name, value, true);
    }
    static std::vector<sysEvent_t> Drain() {
        std::vector<sysEvent_t> events;
        for (int i = 0; i < EVENT_QUEUE_SIZE + 1; i++) {
            sysEvent_t ev = Sys_GetEvent();
            if (ev.evType == SE_NONE) break;
            if (ev.evData) Z_Free(ev.evData);
            if (ev.evType == SE_KEY || ev.evType == SE_MOUSE) events.push_back(ev);
        }
        return events;
    }
    std::string Init() {
        Win_PrintCapture capture;
        IN_Init();
        return capture.Take();
    }
    void MakeWindow() {
        window_ = CreateWindowExA(0, "static", "input", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, NULL, NULL, NULL, NULL);
        ASSERT_NE(nullptr, window_);
        SetForegroundWindow(window_);
        g_wv.hWnd = window_;
    }
    HWND window_ = NULL;
};

TEST_F(WinInput, NoDevicesStartCleanly) {
    Set("in_mouse", "0");
    Set("in_joystick", "1");
    Set("in_midi", "1");
    Set("in_mididevice", "0");
    std::string out = Init();
    EXPECT_NE(std::string::npos, out.find("\n------- Input Initialization -------\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Mouse control not active.\n")) << out;
    EXPECT_NE(std::string::npos, out.find("joystick not found -- ")) << out;
    EXPECT_NE(std::string::npos, out.find("WARNING: could not open MIDI device 0: '")) << out;
    EXPECT_NE(std::string::npos, out.find("------------------------------------\n")) << out;

    IN_Frame();  // no joystick, no mouse: nothing
    IN_MouseButtons(1);
    EXPECT_TRUE(Drain().empty());

    Win_PrintCapture capture;
    Cmd_ExecuteString("midiinfo");
    std::string info = capture.Take();
    EXPECT_NE(std::string::npos, info.find("\nMIDI control:       enabled\n")) << info;
    EXPECT_NE(std::string::npos, info.find("channel:            1\n")) << info;

    IN_Shutdown();
    Cmd_ExecuteString("midiinfo");  // removed with the input
    EXPECT_EQ(std::string::npos, capture.Take().find("MIDI control"));

    Set("in_joystick", "0");
    Set("in_midi", "0");
    out = Init();
    EXPECT_NE(std::string::npos, out.find("Joystick is not active.\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("MIDI")) << out;
}

TEST_F(WinInput, MidiNotesReachTheQueueInOrder) {
    Set("in_mouse", "0");
    Set("in_midi", "1");
    Set("in_midichannel", "2");
    Init();
    IN_MidiTestMessage(0x3C3, 0x91 | 60 << 8 | 64 << 16);  // note on, channel 2
    IN_MidiTestMessage(0x3C3, 0x90 | 61 << 8 | 64 << 16);  // channel 1: not listened to
    IN_MidiTestMessage(0x3C3, 0x91 | 60 << 8 | 0 << 16);   // velocity 0: off
    IN_MidiTestMessage(0x3C3, 0x81 | 98 << 8 | 0 << 16);   // note off
    IN_MidiTestMessage(0x3C1, 0x91 | 62 << 8 | 64 << 16);  // not a data message
    std::vector<sysEvent_t> events = Drain();
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(K_AUX1, events[0].evValue);
    EXPECT_EQ(1, events[0].evValue2);
    EXPECT_EQ(K_AUX1, events[1].evValue);
    EXPECT_EQ(0, events[1].evValue2);
    EXPECT_EQ(K_WORLD_0 + 22, events[2].evValue);
    for (const sysEvent_t &ev : events) {
        EXPECT_EQ(SE_KEY, ev.evType);
        EXPECT_EQ(777, ev.evTime);
    }
}

TEST_F(WinInput, DirectInputWaitsForTheGameWindow) {
    if (!Win_HaveDisplay()) GTEST_SKIP() << "no display";
    Set("in_mouse", "1");
    std::string out = Init();
    EXPECT_NE(std::string::npos, out.find("No window for DirectInput mouse init, delaying\n")) << out;
    Win_PrintCapture capture;
    IN_Frame();
    EXPECT_EQ("", capture.Take());
    MakeWindow();
    IN_Frame();
    out = capture.Take();
    EXPECT_NE(std::string::npos, out.find("Proceeding with delayed mouse init\nInitializing DirectInput...\n")) << out;
    EXPECT_NE(std::string::npos, out.find("DirectInput initialized.\n")) << out;
    EXPECT_TRUE(IN_DirectInputActive());

    // DirectInput reports the wheel then, not the window messages
    Cvar_Set("r_fullscreen", "0");
    Sys_MainWndProc(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_TRUE(Drain().empty());

    IN_Activate(true);
    IN_Frame();
    EXPECT_TRUE(IN_MouseCaptured());
    IN_Activate(false);  // the mouse goes free with the window's activation
    EXPECT_FALSE(IN_MouseCaptured());
}

TEST_F(WinInput, Win32CursorIsParkedAtTheCentreAndReadBack) {
    if (!Win_HaveDisplay()) GTEST_SKIP() << "no display";
    Set("in_mouse", "-1");
    MakeWindow();
    std::string out = Init();
    EXPECT_NE(std::string::npos, out.find("Skipping check for DirectInput\n")) << out;
    EXPECT_FALSE(IN_DirectInputActive());

    IN_Frame();  // not active yet: not captured
    EXPECT_FALSE(IN_MouseCaptured());
    IN_Activate(true);
    IN_Frame();
    ASSERT_TRUE(IN_MouseCaptured());
    RECT r;
    GetWindowRect(window_, &r);
    POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2}, p;
    GetCursorPos(&p);
    EXPECT_EQ(centre.x, p.x);
    EXPECT_EQ(centre.y, p.y);
    Drain();

    IN_Frame();  // no movement: nothing
    EXPECT_TRUE(Drain().empty());
    SetCursorPos(centre.x + 5, centre.y);
    IN_Frame();
    std::vector<sysEvent_t> events = Drain();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(SE_MOUSE, events[0].evType);
    EXPECT_EQ(5, events[0].evValue);
    EXPECT_EQ(0, events[0].evValue2);
    GetCursorPos(&p);
    EXPECT_EQ(centre.x, p.x);

    // Win32 buttons: a key event for each change, at the message's time
    g_wv.lastMessageTime = 777;  // pumping messages moved it
    IN_MouseButtons(1);
    IN_MouseButtons(1 | 4);
    IN_MouseButtons(4);
    events = Drain();
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(K_MOUSE1, events[0].evValue);
    EXPECT_EQ(1, events[0].evValue2);
    EXPECT_EQ(K_MOUSE3, events[1].evValue);
    EXPECT_EQ(K_MOUSE1, events[2].evValue);
    EXPECT_EQ(0, events[2].evValue2);
    EXPECT_EQ(777, events[2].evTime);
    IN_MouseButtons(0);
    Drain();

    IN_Shutdown();  // frees the cursor
    EXPECT_FALSE(IN_MouseCaptured());
}

}  // namespace
