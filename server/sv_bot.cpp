// Bot clients: being written.
#include "server_local.h"

void SV_BotRegisterCvars(void) {}
int SV_BotAllocateClient(void) { return -1; }
void SV_BotFreeClient(int) {}
void SV_BotFrame(int) {}
int SV_BotGetSnapshotEntity(int, int) { return -1; }
int SV_BotGetConsoleMessage(int, char *, int) { return 0; }
int SV_BotImportPolygonCreate(int, int, const vec3_t *) { return 0; }
void SV_BotImportPolygonDelete(int) {}
