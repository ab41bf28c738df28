// Client connections: being written.
#include "server_local.h"

void SV_DropClient(client_t *, const char *) {}
void SV_ClientEnterWorld(client_t *, const usercmd_t *) {}
void SV_ClientThink(client_t *, const usercmd_t *) {}
