// The game window's procedure: keyboard messages become key and character events through the
// scan-code table, Win32 mouse buttons and the wheel become key events, activation changes release
// held keys and the mouse, moves are kept in vid_xpos/vid_ypos, Alt+Enter toggles full screen and
// closing the window quits. Also the Alt+Tab block of a full-screen game.
#include "win_local.h"

#include "../../client/client.h"
#include "../../include/keycodes.h"
#include "../../sound/sound.h"

// Indexed by the hardware scan code, 16 entries to a row; entries not given, 96 to 127, are zero
// and mean no key. Navigation keys appear under their separate-block names, and Sys_MapScanCode
// turns them into keypad names when needed.
static const byte s_scantokey[128] = {
    0, K_ESCAPE, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', K_BACKSPACE, K_TAB,  // 0
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', K_ENTER, K_CTRL, 'a', 's',        // 16
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', K_SHIFT, '\\', 'z', 'x', 'c', 'v',         // 32
    'b', 'n', 'm', ',', '.', '/', K_SHIFT, '*', K_ALT, K_SPACE, K_CAPSLOCK, K_F1, K_F2, K_F3, K_F4, K_F5,  // 48
    K_F6, K_F7, K_F8, K_F9, K_F10, K_PAUSE, 0, K_HOME, K_UPARROW, K_PGUP, K_KP_MINUS, K_LEFTARROW, K_KP_5,
    K_RIGHTARROW, K_KP_PLUS, K_END,                                                              // 64
    K_DOWNARROW, K_PGDN, K_INS, K_DEL, 0, 0, 0, K_F11, K_F12, 0, 0, 0, 0, 0, 0, 0,              // 80
};

static UINT s_wheelMessage;  // "MSWHEEL_ROLLMSG", 0 until the window exists
static bool s_altTabDisabled;
// Kept across messages, since the press and its release may arrive in two different wheel
// messages.
static bool s_wheelToggle = true;  // in_logitechbug: the down flag of the next wheel event

// Windows puts the scan code in bits 16 to 23 of lParam and the extended flag in bit 24. Scan code
// 71 gives K_KP_HOME without the flag and K_HOME with it.
int Sys_MapScanCode(LPARAM lParam) {
    int scan = (lParam >> 16) & 0xff;
    // The table has 128 entries, so a larger code would read past its end.
    if (scan > 127) return 0;
    bool extended = (lParam >> 24) & 1;
    int key = s_scantokey[scan];
    if (!extended) {
        switch (key) {
        case K_HOME: return K_KP_HOME;
        case K_UPARROW: return K_KP_UPARROW;
        case K_PGUP: return K_KP_PGUP;
        case K_LEFTARROW: return K_KP_LEFTARROW;
        case K_RIGHTARROW: return K_KP_RIGHTARROW;
        case K_END: return K_KP_END;
        case K_DOWNARROW: return K_KP_DOWNARROW;
        case K_PGDN: return K_KP_PGDN;
        case K_INS: return K_KP_INS;
        case K_DEL: return K_KP_DEL;
        default: return key;
        }
    }
    // These extended keys share a scan code with another key: 28 is K_ENTER in the table and
    // becomes K_KP_ENTER here.
    switch (key) {
    case K_ENTER: return K_KP_ENTER;
    case '/': return K_KP_SLASH;
    case K_PAUSE: return K_KP_NUMLOCK;
    default: return key;
    }
}

// The flag makes repeated calls harmless and keeps Sys_EnableAltTab from undoing a block that was
// not set.
void Sys_DisableAltTab(void) {
    if (s_altTabDisabled) return;
    if (!V_stricmp(Cvar_VariableString("arch"), "winnt")) {
        // A hot key claimed by this thread keeps Alt+Tab from the task switcher. Its id, 0, must
        // match the one in UnregisterHotKey.
        RegisterHotKey(NULL, 0, MOD_ALT, VK_TAB);
    } else {
        BOOL old;
        // The older Windows line ignores Alt+Tab while it believes a screen saver is running.
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, &old, 0);
    }
    s_altTabDisabled = true;
}

void Sys_EnableAltTab(void) {
    if (!s_altTabDisabled) return;
    if (!V_stricmp(Cvar_VariableString("arch"), "winnt")) {
        UnregisterHotKey(NULL, 0);
    } else {
        BOOL old;
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, &old, 0);
    }
    s_altTabDisabled = false;
}

// Windows can report a window as active and minimized at once; activeApp is then false, so the
// input is released as for a lost focus.
void VID_AppActivate(bool active, bool minimize) {
    g_wv.isMinimized = minimize;
    Com_DPrintf("VID_AppActivate: %i\n", active);
    Key_ClearStates();  // no key stays down across a switch
    g_wv.activeApp = active && !minimize;
    IN_Activate(g_wv.activeApp);
}

static void Sys_QueWheel(int key, int down) { Sys_QueEvent(g_wv.lastMessageTime, SE_KEY, key, down, 0, NULL); }

static int Sys_FullscreenValue(void) {
    cvar_t *fs = Cvar_FindVar("r_fullscreen");
    return fs ? fs->integer : 0;
}

LRESULT CALLBACK Sys_MainWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // DirectInput reports the wheel while it reads the mouse; a failed DirectInput start leaves
    // the wheel to the window messages whatever in_mouse says
    bool win32Mouse = !IN_DirectInputActive();
    // The number is assigned at run time, so it cannot be a case label. Only the sign of wParam is
    // used: one press and release per message.
    if (s_wheelMessage && uMsg == s_wheelMessage && win32Mouse) {
        int key = (int)wParam > 0 ? K_MWHEELUP : K_MWHEELDOWN;
        Sys_QueWheel(key, 1);
        Sys_QueWheel(key, 0);
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }

    switch (uMsg) {
    case WM_CREATE:
        // Messages arrive before the window creation call returns, so the handle is stored here
        // already.
        g_wv.hWnd = hWnd;
        Cvar_Get("vid_xpos", "3", CVAR_ARCHIVE);
        Cvar_Get("vid_ypos", "22", CVAR_ARCHIVE);
        Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE | CVAR_LATCH);
        s_wheelMessage = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
        if (Sys_FullscreenValue()) {
            Sys_DisableAltTab();
        } else {
            Sys_EnableAltTab();
        }
        break;

    case WM_DESTROY:
        g_wv.hWnd = NULL;
        if (Sys_FullscreenValue()) Sys_EnableAltTab();
        break;

    case WM_MOVE:
        if (!Sys_FullscreenValue()) {
            RECT r = {0, 0, 1, 1};
            // WM_MOVE gives the client area's corner, while the cvars keep the frame's. With
            // r.left = -4, a client x of 104 is stored as 100.
            AdjustWindowRect(&r, (DWORD)GetWindowLongA(hWnd, GWL_STYLE), FALSE);
            // The cast to short keeps the sign: 0xFFF8 is -8, a position left of the primary
            // screen.
            int xPos = (short)LOWORD(lParam);
            int yPos = (short)HIWORD(lParam);
            Cvar_SetValue("vid_xpos", (float)(xPos + r.left));
            Cvar_SetValue("vid_ypos", (float)(yPos + r.top));
            cvar_t *vx = Cvar_FindVar("vid_xpos"), *vy = Cvar_FindVar("vid_ypos");
            // The window is already there, so the change must not look like a request to move it.
            if (vx) vx->modified = false;
            if (vy) vy->modified = false;
            if (g_wv.activeApp) IN_Activate(true);
        }
        break;

    case WM_ACTIVATE:
        VID_AppActivate(LOWORD(wParam) != WA_INACTIVE, HIWORD(wParam) != 0);
        SNDDMA_Activate();
        break;

    case WM_CLOSE:
        // with its line end, so that text appended after it cannot run into it and hide the quit
        Cbuf_ExecuteText(EXEC_APPEND, "quit\n");
        break;

    case WM_SYSKEYDOWN:
        // 13 is the Enter key. Returning at once keeps this press out of the event queue and from
        // the default handler.
        if (wParam == 13) {
            cvar_t *fs = Cvar_FindVar("r_fullscreen");
            if (fs) {
                Cvar_SetValue("r_fullscreen", fs->integer ? 0.0f : 1.0f);
                Cbuf_AddText("vid_restart\n");
            }
            return 0;
        }
        Sys_QueEvent(g_wv.lastMessageTime, SE_KEY, Sys_MapScanCode(lParam), 1, 0, NULL);
        break;

    case WM_KEYDOWN:
        Sys_QueEvent(g_wv.lastMessageTime, SE_KEY, Sys_MapScanCode(lParam), 1, 0, NULL);
        break;

    case WM_KEYUP:
    case WM_SYSKEYUP:
        Sys_QueEvent(g_wv.lastMessageTime, SE_KEY, Sys_MapScanCode(lParam), 0, 0, NULL);
        break;

    case WM_CHAR:
        Sys_QueEvent(g_wv.lastMessageTime, SE_CHAR, (int)wParam, 0, 0, NULL);
        break;

    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off before
        // comparing.
        if ((wParam & 0xfff0) == SC_SCREENSAVE) return 0;
        break;

    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: {
        // Each of these messages carries the state of all buttons, so the mask is rebuilt whole:
        // left and middle held give 1 | 4 = 5.
        int state = 0;
        if (wParam & MK_LBUTTON) state |= 1;
        if (wParam & MK_RBUTTON) state |= 2;
        if (wParam & MK_MBUTTON) state |= 4;
        IN_MouseButtons(state);
        break;
    }

    case WM_MOUSEWHEEL: {
        // DirectInput reports the wheel itself then
        if (!win32Mouse && (Sys_FullscreenValue() || !(Key_GetCatcher() & KEYCATCHER_CONSOLE))) break;
        // One notch is 120 units: -240 gives -2, two K_MWHEELDOWN strokes. A delta under 120 gives
        // 0 and queues nothing.
        int notches = (short)HIWORD(wParam) / 120;
        int key = notches > 0 ? K_MWHEELUP : K_MWHEELDOWN;
        cvar_t *logitech = Cvar_FindVar("in_logitechbug");
        bool logitechBug = logitech && logitech->integer;
        for (int i = notches < 0 ? -notches : notches; i > 0; i--) {
            // Here a notch makes one event, alternately down and up, instead of a pair.
            if (logitechBug) {
                Sys_QueWheel(key, s_wheelToggle);
                s_wheelToggle = !s_wheelToggle;
            } else {
                Sys_QueWheel(key, 1);
                Sys_QueWheel(key, 0);
            }
        }
        return 0;
    }
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}
