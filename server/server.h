// The server's services as the rest of the engine calls them.
#pragma once

#include "../common/common.h"

void SV_Shutdown(const char *finalmsg);
bool SV_GameCommand(void);
void SV_ShutdownGameProgs(void);
