// A broken native module for the loader's tests: it exports "vmMain" but no "dllEntry", so it
// must be unloaded again. Built as noentryx86.dll on Windows only.
#include <stdint.h>

extern "C" __declspec(dllexport) int32_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2, int32_t a3,
                                                int32_t a4, int32_t a5, int32_t a6, int32_t a7, int32_t a8,
                                                int32_t a9) {
    return command;
}
