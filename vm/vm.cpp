// Game module loading. The virtual machine is not built yet: these do no work.
#include "vm.h"

void VM_Clear(void) {}
void VM_Init(void) {}
