// The server's services as the rest of the engine calls them.
#pragma once

#include "../common/common.h"

void SV_Shutdown(const char *finalmsg);
bool SV_GameCommand(void);
void SV_ShutdownGameProgs(void);
// The bot library's table, NULL before the server set it up; the client modules reach its script
// precompiler through it.
const struct botlib_export_s *SV_BotLib(void);

// Entry points of the common start-up, frame and event loop; the server does no work in them yet.
void SV_Init(void);
void SV_Frame(int msec);
void SV_PacketEvent(netadr_t from, msg_t *msg);

// The bot code's debug polygons, drawn through the collision debug view when r_debugSurface asks
// for them (any value but 1, which is the view's own).
void SV_BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points), int value);
