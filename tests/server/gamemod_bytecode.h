// The test game module "vagame" as bytecode, written with the project's assembler (tools/vmasm); its
// contract and the tables it shares with the native build are in tests/server/gamemod.h.
#pragma once

#include <string>

// The contents of "vm/vagame.vvm" and "vm/vagame.map". False only when the assembler refused it.
bool GM_WriteBytecode(std::string *image, std::string *map);
// The map and the module's bytecode into a game folder (maps/ and vm/ made as needed).
bool GM_WriteGame(const std::string &gameDir);
// A module whose every call, its shutdown entry's too, ends with G_ERROR's text.
std::string GM_FailingBytecode(const char *text);
