// Bot clients: being written.
#include "server_local.h"

void SV_BotRegisterCvars(void) {}
int SV_BotAllocateClient(void) { return -1; }
void SV_BotFreeClient(int) {}
void SV_BotFrame(int) {}
