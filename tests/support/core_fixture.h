// Brings the common core up once per test program (zones, cvars, command buffer and table) and
// turns fatal errors into a catchable exception.
#pragma once

#include <string>
#include <vector>

struct testFatal_t {
    std::string text;
};

// Safe to call from every test; the first call does the work.
void Test_InitCore(void);

// For fuzz targets that read files: the core, the hunk and a file system over a fresh base folder
// <temp>/vrell3_<name>_<pid> with an empty basev3 in it, removed at exit. Returns the folder.
std::string Test_StartFileSystem(const char *name);

// After a test provoked a fatal error: the error path stays "active" after a fatal, reset it.
void Test_ClearFatal(void);

// For the seed generators of fuzz targets: writes each input as DIR/seed0, seed1, ...; a file that
// cannot be written ends the program with exit code 1.
void Test_WriteSeeds(const char *dir, const std::vector<std::string> &seeds);
// In a fuzz target's LLVMFuzzerInitialize: with VRELL3_WRITE_SEEDS set to a folder, write(folder)
// writes the seeds there and the program exits.
void Test_WriteSeedsIfAsked(void (*write)(const char *dir));
