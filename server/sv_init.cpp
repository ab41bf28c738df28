// Server state: being written.
#include "server_local.h"

void SV_SetConfigstring(int, const char *) {}
void SV_GetConfigstring(int, char *buffer, int) { buffer[0] = 0; }
void SV_SetUserinfo(int, const char *) {}
void SV_GetUserinfo(int, char *buffer, int) { buffer[0] = 0; }
void SV_SendConfigstring(client_t *, int) {}
void SV_UpdateConfigstrings(client_t *) {}
void SV_BoundMaxClients(int) {}
void SV_ChangeMaxClients(void) {}
void SV_ClearServer(void) {}
void SV_SpawnServer(const char *, bool) {}
void SV_FinalMessage(const char *) {}
int SV_NumSnapshotEntities(int) { return 0; }
