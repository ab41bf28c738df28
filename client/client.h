// The client's services as the rest of the engine calls them.
#pragma once

#include "../common/common.h"

// == which consumers take key input (Key_GetCatcher)
#define KEYCATCHER_CONSOLE 1
#define KEYCATCHER_UI 2
#define KEYCATCHER_MESSAGE 4
#define KEYCATCHER_CGAME 8

void CL_ConsolePrint(const char *txt);
void CL_Disconnect(bool showMainMenu);
void CL_FlushMemory(void);
void CL_Shutdown(void);
bool CL_GameCommand(void);
bool UI_GameCommand(void);
void CL_ForwardCommandToServer(const char *string);
void CL_ShutdownCGame(void);
void CL_ShutdownUI(void);
void CL_MapLoading(void);   // a local map load begins
void CL_ShutdownAll(void);  // modules and renderer go before the hunk is cleared
void CIN_CloseAllVideos(void);

// Entry points of the common frame and event loop; the client does no work in them yet.
void CL_Init(void);
void CL_Frame(int msec);
void CL_InitKeyCommands(void);
void CL_StartHunkUsers(void);
void CL_PacketEvent(netadr_t from, msg_t *msg);
void CL_KeyEvent(int key, int down, int time);
void CL_CharEvent(int key);
void CL_MouseEvent(int dx, int dy, int time);
void CL_JoystickEvent(int axis, int value, int time);
void Key_WriteBindings(fileHandle_t f);
void Key_ClearStates(void);  // every key that is down goes up
int Key_GetCatcher(void);    // the key-catcher bits (1: the console is open)
// AVI capture as the mixer sees it: while recording, each block of output bytes is handed over.
bool CL_VideoRecording(void);
void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size);
