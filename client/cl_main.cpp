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
void CIN_CloseAllVideos(void) {}
