// The test game module as bytecode, written with the project's assembler (tools/vmasm); its
// contract and the C++ oracle it must agree with are in tests/vm/testmod.h.
#pragma once

#include <string>

// The contents of "vm/testmod.vvm" and "vm/testmod.map". With ver2 the image has VM_MAGIC_VER2 and
// vmMain reaches its commands through a computed jump whose targets the jump-target table lists;
// without it, through a chain of compares. False only when the assembler refused the module.
bool TestMod_WriteBytecode(std::string *image, std::string *map, bool ver2);
