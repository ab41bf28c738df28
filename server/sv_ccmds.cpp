// Operator commands: being written.
#include "server_local.h"

void SV_AddOperatorCommands(void) {}
void SV_RemoveOperatorCommands(void) {}
void SV_Heartbeat_f(void) {}
