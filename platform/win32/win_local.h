// State and services shared by the files of the Windows platform layer: the window record, the
// console window, the event queue and the parts of start-up. The rest of the engine never
// includes this header (or windows.h); it reaches the platform through the Sys_ calls of
// common/common.h.
#pragma once

#include "../../common/common.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

typedef struct {
    HINSTANCE hInstance;        // given to WinMain
    HWND hWnd;                  // game window, NULL when none exists
    bool activeApp;             // the game window is active and not minimized
    bool isMinimized;
    OSVERSIONINFOA osversion;
    DWORD lastMessageTime;      // ms (window system clock) of the last message pumped
} winState_t;

extern winState_t g_wv;

// == start-up and exits (win_init.cpp)
void IN_Restart(void);
void NET_Restart(void);
bool Sys_FatalErrorShown(void);  // a fatal error is on screen: the process ends with a failure code

// == system services (win_shared.cpp)
#define MAX_FOUND_FILES 4096  // one slot of a file list is its terminating NULL

typedef struct {
    uint32_t eax, ebx, ecx, edx;
} cpuidRegs_t;

cpuidRegs_t Sys_Cpuid(uint32_t leaf);
bool Sys_HasCpuid(void);
bool Sys_HasMMX(void);
bool Sys_HasSSE(void);
bool Sys_Has3DNow(void);
int Sys_DetectCPU(void);
const char *Sys_UserName(void);
const char *Sys_Cwd(void);
bool Sys_StrGreater(const char *a, const char *b);
char *Sys_CutClipboardText(char *text);  // cuts at the first line end after the text starts
char *Sys_CopyClipboardBlock(const char *block, size_t size);  // zone copy, cut; NULL for no text

// == event queue (win_events.cpp)
#define EVENT_QUEUE_SIZE 256

void Sys_QueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr);

// == console window (win_syscon.cpp)
#define CONSOLE_LINE_CHARS 512  // pending typed text, newlines included

void Sys_CreateConsole(void);
void Sys_DestroyConsole(void);
bool Sys_ConsoleExists(void);
void Sys_ConsoleAppend(const char *text);  // the text waits for the next update of the pane
void Sys_ConsoleFlush(void);   // puts all waiting text into the pane now
void Sys_ConsoleUpdate(void);  // the same once per update interval: called every frame
void Sys_ConsoleErrorText(const char *text);
char *Sys_TakeConsoleLine(void);
int Sys_ConsoleConvertText(const char *text, char *out, int outSize);  // printed text as the pane shows it

HWND Sys_ConsoleWindow(void);  // NULL when there is none

// == DirectSound output (win_snd.cpp); the SNDDMA_ calls are in sound/sound.h
// Where the DirectSound object is made: CoCreateInstance, or a test's fake object.
typedef HRESULT (*snddmaCreate_t)(REFCLSID clsid, REFIID iid, void **object);
extern snddmaCreate_t snddma_create;
const char *SNDDMA_ErrorName(HRESULT hr);
HWND SNDDMA_Window(void);  // the game window, else the console window

// == main window (win_wndproc.cpp)
LRESULT CALLBACK Sys_MainWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
int Sys_MapScanCode(LPARAM lParam);  // the engine key number of a key message, 0 for none
void VID_AppActivate(bool active, bool minimize);
void Sys_DisableAltTab(void);
void Sys_EnableAltTab(void);

// == input (win_input.cpp)
void IN_Init(void);
void IN_Shutdown(void);
void IN_Frame(void);
void IN_Activate(bool active);       // the mouse is captured only while the game is active
void IN_MouseButtons(int state);     // Win32 buttons: 1 left, 2 right, 4 middle
bool IN_MouseCaptured(void);
bool IN_DirectInputActive(void);     // the mouse is read through a DirectInput device

// == joystick (win_joystick.cpp) and MIDI (win_midi.cpp)
void IN_InitJoystick(void);
void IN_PollJoystick(void);
void IN_OpenMidi(void);
void IN_CloseMidi(void);
void IN_DrainMidi(void);  // queues the notes the callback thread recorded, in their order
void IN_MidiInfo(void);
void IN_MidiTestMessage(unsigned message, uint32_t param1);  // as the multimedia callback gets it

// == native game-module libraries (win_dll.cpp)
#define MAX_DLL_CONSENTS 16  // library files whose answer is remembered for the session

// == sockets (win_net.cpp)
void NET_Init(void);
void NET_Shutdown(void);
void NET_Config(bool enableNetworking);
bool NET_GetPacket(netadr_t *net_from, msg_t *net_message);
