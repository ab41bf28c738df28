// The client's services as the rest of the engine calls them.
#pragma once

#include "../common/common.h"

void CL_ConsolePrint(const char *txt);
void CL_Disconnect(bool showMainMenu);
void CL_FlushMemory(void);
void CL_Shutdown(void);
bool CL_GameCommand(void);
bool UI_GameCommand(void);
void CL_ForwardCommandToServer(const char *string);
void CL_ShutdownCGame(void);
void CL_ShutdownUI(void);
void CIN_CloseAllVideos(void);
