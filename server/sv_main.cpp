// Server entry points. The server is not built yet: these do no work, so that the common core's
// error, command and memory paths can call them in their final order.
#include "server.h"

void SV_Shutdown(const char *) {}
bool SV_GameCommand(void) { return false; }
void SV_ShutdownGameProgs(void) {}
void SV_Init(void) {}
void SV_Frame(int) {}
void SV_PacketEvent(netadr_t, msg_t *) {}
