// The test client modules "ui" and "cgame" as bytecode, written with the project's assembler
// (tools/vmasm); their contract and the tables they share with the native builds are in
// tests/client/clmod.h.
#pragma once

#include <string>

// The contents of "vm/ui.vvm" and "vm/cgame.vvm" with their maps. False only when the assembler
// refused them.
bool CLM_WriteUIBytecode(std::string *image, std::string *map);
bool CLM_WriteCGameBytecode(std::string *image, std::string *map);
// Both bytecode files into a game folder (vm/ made as needed), with the source their sweeps read.
bool CLM_WriteModules(const std::string &gameDir);
