// The virtual machine's services as the rest of the engine calls them.
#pragma once

#include "../common/common.h"

void VM_Clear(void);
void VM_Init(void);
