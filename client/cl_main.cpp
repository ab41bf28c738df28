// Client entry points. The client is not built yet: these do no work, so that the common core's
// error, command and memory paths can call them in their final order.
#include "client.h"

void CL_ConsolePrint(const char *) {}
void CL_Disconnect(bool) {}
void CL_FlushMemory(void) {}
void CL_Shutdown(void) {}
bool CL_GameCommand(void) { return false; }
bool UI_GameCommand(void) { return false; }
void CL_ForwardCommandToServer(const char *) {}
void CL_ShutdownCGame(void) {}
void CL_ShutdownUI(void) {}
void CL_MapLoading(void) {}
void CL_ShutdownAll(void) {}
void CIN_CloseAllVideos(void) {}
void CL_Init(void) {}
void CL_Frame(int) {}
void CL_StartHunkUsers(void) {}
void CL_PacketEvent(netadr_t, msg_t *) {}
void CL_KeyEvent(int, int, int) {}
void CL_CharEvent(int) {}
void CL_MouseEvent(int, int, int) {}
void CL_JoystickEvent(int, int, int) {}
void Key_ClearStates(void) {}
int Key_GetCatcher(void) { return 0; }
bool CL_VideoRecording(void) { return false; }
void CL_WriteAVIAudioFrame(const byte *, int) {}
