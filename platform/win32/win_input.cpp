// Input start-up and shutdown, the per-frame poll, and the mouse: DirectInput 3 (loaded at run
// time from dinput.dll) with buffered buttons and wheel and the accumulated motion, or the Win32
// cursor parked at the window's centre. The joystick is win_joystick.cpp, MIDI win_midi.cpp.
#include "win_local.h"

#define DIRECTINPUT_VERSION 0x0300
#include <initguid.h>  // this file holds the DirectInput GUIDs it uses
#include <dinput.h>

#include "../../client/client.h"
#include "../../include/keycodes.h"

#define DI_MOUSE_BUFFER 16  // buffered mouse events the device keeps between reads

static_assert(sizeof(DIDEVICEOBJECTDATA) == 16, "a DirectInput 3 buffered event is 16 bytes");

typedef HRESULT(WINAPI *diCreate_t)(HINSTANCE hinst, DWORD version, LPDIRECTINPUTA *out, LPUNKNOWN outer);

typedef struct {
    bool initialized;   // set up, either way
    bool startupDelayed;  // DirectInput waits for the game window
    bool captured;
    bool inputActive;   // as IN_Activate last said
    int buttonState;    // Win32 buttons: 1 left, 2 right, 4 middle
    int centerX, centerY;  // where the Win32 cursor is parked
    HMODULE diLibrary;  // stays loaded once loaded
    diCreate_t diCreate;
    LPDIRECTINPUTA di;
    LPDIRECTINPUTDEVICEA diMouse;
} mouseState_t;

static mouseState_t s_mouse;

static cvar_t *in_mouse;

// The mouse's relative data: X, Y, Z as 32-bit values, then four button bytes; the wheel and the
// last two buttons are optional.
typedef struct {
    LONG x, y, z;
    BYTE buttons[4];
} diMouseState_t;
static_assert(sizeof(diMouseState_t) == 16, "the mouse data format is 16 bytes");

static DIOBJECTDATAFORMAT s_mouseObjects[] = {
    {&GUID_XAxis, 0, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&GUID_YAxis, 4, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {&GUID_ZAxis, 8, DIDFT_OPTIONAL | DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
    {NULL, 12, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {NULL, 13, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {NULL, 14, DIDFT_OPTIONAL | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    {NULL, 15, DIDFT_OPTIONAL | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
};

static DIDATAFORMAT s_mouseFormat = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, sizeof(diMouseState_t),
    sizeof(s_mouseObjects) / sizeof(s_mouseObjects[0]), s_mouseObjects,
};

// in_mouse is latched: a plain set would wait for the next restart, and the window procedure
// reads the value to know who reports the wheel.
static void IN_UseWin32Mouse(void) { Cvar_SetExt("in_mouse", "-1", true); }

// == DirectInput

static void IN_ReleaseDirectInput(void) {
    if (s_mouse.diMouse) {
        s_mouse.diMouse->Unacquire();
        s_mouse.diMouse->Release();
        s_mouse.diMouse = NULL;
    }
    if (s_mouse.di) {
        s_mouse.di->Release();
        s_mouse.di = NULL;
    }
}

static void IN_QueueKey(int time, int key, int down) { Sys_QueEvent(time, SE_KEY, key, down, 0, NULL); }

// Queues the buffered buttons and wheel and gives the motion since the last state read; no motion
// (0, 0) when the device had lost its input and was acquired again.
static void IN_ReadDirectInput(int *mx, int *my) {
    if (!s_mouse.diMouse) return;
    for (;;) {
        DIDEVICEOBJECTDATA od;
        DWORD elements = 1;
        HRESULT hr = s_mouse.diMouse->GetDeviceData(sizeof(od), &od, &elements, 0);
        if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
            s_mouse.diMouse->Acquire();
            *mx = *my = 0;
            return;
        }
        if (FAILED(hr) || elements == 0) break;
        int time = (int)od.dwTimeStamp;
        switch (od.dwOfs) {
        case 12: case 13: case 14: case 15:
            IN_QueueKey(time, K_MOUSE1 + (int)(od.dwOfs - 12), (od.dwData & 0x80) != 0);
            break;
        case 8:
            if ((LONG)od.dwData > 0) {
                IN_QueueKey(time, K_MWHEELUP, 1);
                IN_QueueKey(time, K_MWHEELUP, 0);
            } else if ((LONG)od.dwData < 0) {
                IN_QueueKey(time, K_MWHEELDOWN, 1);
                IN_QueueKey(time, K_MWHEELDOWN, 0);
            }
            break;
        default:
            break;
        }
    }
    diMouseState_t state;
    if (FAILED(s_mouse.diMouse->GetDeviceState(sizeof(state), &state))) {
        *mx = *my = 0;
        return;
    }
    *mx = (int)state.x;
    *my = (int)state.y;
}

static bool IN_InitDirectInput(void) {
    Com_Printf("Initializing DirectInput...\n");
    if (!s_mouse.diLibrary) {
        s_mouse.diLibrary = LoadLibraryA("dinput.dll");
        if (!s_mouse.diLibrary) {
            Com_Printf("Couldn't load dinput.dll\n");
            return false;
        }
    }
    if (!s_mouse.diCreate) {
        s_mouse.diCreate = (diCreate_t)(void *)GetProcAddress(s_mouse.diLibrary, "DirectInputCreateA");
        if (!s_mouse.diCreate) {
            Com_Printf("Couldn't get DI proc addr\n");
            return false;
        }
    }
    HINSTANCE instance = g_wv.hInstance ? g_wv.hInstance : GetModuleHandleA(NULL);
    if (FAILED(s_mouse.diCreate(instance, DIRECTINPUT_VERSION, &s_mouse.di, NULL))) {
        s_mouse.di = NULL;
        Com_Printf("iDirectInputCreate failed\n");
        return false;
    }
    const char *failure = NULL;
    if (FAILED(s_mouse.di->CreateDevice(GUID_SysMouse, &s_mouse.diMouse, NULL))) {
        s_mouse.diMouse = NULL;
        failure = "Couldn't open DI mouse device\n";
    } else if (FAILED(s_mouse.diMouse->SetDataFormat(&s_mouseFormat))) {
        failure = "Couldn't set DI mouse format\n";
    } else if (FAILED(s_mouse.diMouse->SetCooperativeLevel(g_wv.hWnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND))) {
        failure = "Couldn't set DI coop level\n";
    } else {
        DIPROPDWORD size;
        size.diph.dwSize = sizeof(DIPROPDWORD);
        size.diph.dwHeaderSize = sizeof(DIPROPHEADER);
        size.diph.dwObj = 0;
        size.diph.dwHow = DIPH_DEVICE;
        size.dwData = DI_MOUSE_BUFFER;
        if (FAILED(s_mouse.diMouse->SetProperty(DIPROP_BUFFERSIZE, &size.diph))) failure = "Couldn't set DI buffersize\n";
    }
    if (failure) {
        Com_Printf("%s", failure);
        IN_ReleaseDirectInput();
        return false;
    }
    // drop whatever was pending before the engine owned the device
    int mx = 0, my = 0;
    IN_ReadDirectInput(&mx, &my);
    IN_ReadDirectInput(&mx, &my);
    Com_Printf("DirectInput initialized.\n");
    return true;
}

static void IN_AcquireDirectInput(void) {
    if (!s_mouse.diMouse) return;
    if (SUCCEEDED(s_mouse.diMouse->Acquire())) return;
    IN_ReleaseDirectInput();
    if (IN_InitDirectInput()) return;  // the next read acquires it
    Com_Printf("Falling back to Win32 mouse support...\n");
    IN_UseWin32Mouse();
}

// == capture and the Win32 cursor

static void IN_CaptureCursor(void) {
    RECT r;
    GetWindowRect(g_wv.hWnd, &r);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right >= width) r.right = width - 1;
    if (r.bottom >= height) r.bottom = height - 1;
    s_mouse.centerX = (r.left + r.right) / 2;
    s_mouse.centerY = (r.top + r.bottom) / 2;
    SetCursorPos(s_mouse.centerX, s_mouse.centerY);
    SetCapture(g_wv.hWnd);
    ClipCursor(&r);
    while (ShowCursor(FALSE) >= 0) {
    }
}

static void IN_ActivateMouse(void) {
    if (!s_mouse.initialized) return;
    if (!in_mouse->integer) {
        s_mouse.captured = false;
        return;
    }
    if (s_mouse.captured) return;
    s_mouse.captured = true;
    if (in_mouse->integer != -1) IN_AcquireDirectInput();
    IN_CaptureCursor();
}

static void IN_DeactivateMouse(void) {
    if (!s_mouse.initialized || !s_mouse.captured) return;
    s_mouse.captured = false;
    if (s_mouse.diMouse) s_mouse.diMouse->Unacquire();
    ClipCursor(NULL);
    ReleaseCapture();
    while (ShowCursor(TRUE) < 0) {
    }
}

static void IN_MouseMotion(void) {
    int mx = 0, my = 0;
    if (s_mouse.diMouse) {
        IN_ReadDirectInput(&mx, &my);
    } else {
        POINT p;
        if (!GetCursorPos(&p)) return;
        SetCursorPos(s_mouse.centerX, s_mouse.centerY);
        mx = p.x - s_mouse.centerX;
        my = p.y - s_mouse.centerY;
    }
    if (mx || my) Sys_QueEvent(0, SE_MOUSE, mx, my, 0, NULL);
}

static void IN_InitMouse(void) {
    s_mouse.initialized = false;
    s_mouse.startupDelayed = false;
    if (!in_mouse->integer) {
        Com_Printf("Mouse control not active.\n");
        return;
    }
    if (g_wv.osversion.dwPlatformId == VER_PLATFORM_WIN32_NT && g_wv.osversion.dwMajorVersion == 4) {
        Com_Printf("Disallowing DirectInput on NT 4.0\n");
        IN_UseWin32Mouse();
    }
    if (in_mouse->integer == -1) {
        Com_Printf("Skipping check for DirectInput\n");
    } else if (!g_wv.hWnd) {
        Com_Printf("No window for DirectInput mouse init, delaying\n");
        s_mouse.startupDelayed = true;
        return;
    } else if (!IN_InitDirectInput()) {
        Com_Printf("Falling back to Win32 mouse support...\n");
    }
    s_mouse.initialized = true;
}

// == start-up, shutdown and the frame

void IN_Init(void) {
    Cvar_Get("in_midi", "0", CVAR_ARCHIVE);
    Cvar_Get("in_midiport", "1", CVAR_ARCHIVE);
    Cvar_Get("in_midichannel", "1", CVAR_ARCHIVE);
    Cvar_Get("in_mididevice", "0", CVAR_ARCHIVE);
    Cmd_AddCommand("midiinfo", IN_MidiInfo);
    in_mouse = Cvar_Get("in_mouse", "1", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_Get("in_logitechbug", "0", CVAR_ARCHIVE);
    Cvar_Get("in_joystick", "0", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_Get("in_joyBallScale", "0.02", CVAR_ARCHIVE);
    Cvar_Get("in_debugjoystick", "0", CVAR_TEMP);
    Cvar_Get("joy_threshold", "0.15", CVAR_ARCHIVE);

    Com_Printf("\n------- Input Initialization -------\n");
    IN_InitMouse();
    IN_InitJoystick();
    IN_OpenMidi();
    Com_Printf("------------------------------------\n");
}

void IN_Shutdown(void) {
    IN_DeactivateMouse();
    IN_ReleaseDirectInput();
    IN_CloseMidi();
    Cmd_RemoveCommand("midiinfo");
}

void IN_Frame(void) {
    IN_PollJoystick();
    if (!s_mouse.initialized) {
        if (s_mouse.startupDelayed && g_wv.hWnd) {
            Com_Printf("Proceeding with delayed mouse init\n");
            IN_InitMouse();
            s_mouse.startupDelayed = false;
        }
        return;
    }
    // A windowed game gives the console the cursor; a 3Dfx driver always runs full screen.
    if (Key_GetCatcher() & KEYCATCHER_CONSOLE) {
        cvar_t *fullscreen = Cvar_FindVar("r_fullscreen");
        if ((!fullscreen || !fullscreen->integer) && strcmp(Cvar_VariableString("r_glDriver"), "3dfxvgl")) {
            IN_DeactivateMouse();
            return;
        }
    }
    if (!s_mouse.inputActive) {
        IN_DeactivateMouse();
        return;
    }
    IN_ActivateMouse();
    IN_MouseMotion();
}

void IN_Activate(bool active) {
    s_mouse.inputActive = active;
    if (!active) IN_DeactivateMouse();
}

void IN_MouseButtons(int state) {
    if (!s_mouse.initialized) return;
    for (int i = 0; i < 3; i++) {
        int bit = 1 << i;
        if ((state & bit) && !(s_mouse.buttonState & bit)) IN_QueueKey((int)g_wv.lastMessageTime, K_MOUSE1 + i, 1);
        if (!(state & bit) && (s_mouse.buttonState & bit)) IN_QueueKey((int)g_wv.lastMessageTime, K_MOUSE1 + i, 0);
    }
    s_mouse.buttonState = state;
}

bool IN_MouseCaptured(void) { return s_mouse.captured; }
bool IN_DirectInputActive(void) { return s_mouse.diMouse != NULL; }
