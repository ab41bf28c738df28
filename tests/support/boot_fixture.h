// Brings the whole engine up once per test program through Com_Init, against the platform
// stand-ins, with a fresh base folder of its own holding the given configuration files.
#pragma once

#include <string>

// The folder is <current folder>/boot_<name>, emptied first; basev3 in it gets default.cfg with
// the given text (and autoexec.cfg when autoexec is not NULL). extra is appended to the command
// line after "+set fs_basepath <folder> +set developer 1 +set dedicated 1" (a test of the client
// passes "+set dedicated 0"). Only the first call boots; later calls
// return the same folder. Fatal errors throw testFatal_t (core_fixture.h) from then on.
std::string Test_Boot(const char *name, const char *defaultCfg, const char *autoexec, const char *extra);

// What Com_Init printed, and the platform calls it made (as Sys_BootTakeCalls gives them).
std::string Test_BootOutput(void);
std::string Test_BootCalls(void);

// The game folder of the booted engine (<folder>/basev3), where the engine writes.
std::string Test_BootGameDir(void);

std::string Test_ReadFile(const std::string &path);  // "" when missing
void Test_WriteFile(const std::string &path, const std::string &text);
bool Test_FileExists(const std::string &path);
