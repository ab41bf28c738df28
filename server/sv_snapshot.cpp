// Reliable commands and snapshots: being written.
#include "server_local.h"

void SV_SendServerCommand(client_t *, const char *, ...) {}
void SV_AddServerCommand(client_t *, const char *) {}
void SV_UpdateServerCommandsToClient(client_t *, msg_t *) {}
void SV_SendClientMessages(void) {}
void SV_SendClientSnapshot(client_t *) {}
