// One step of a fuzz input, run as the engine's recovery points run it: a drop error ends the step
// (the input was refused), a fatal error or a fatal exit is a finding. Free of the test framework.
#pragma once

#include "../../common/common.h"
#include "core_fixture.h"
#include "sys_stub.h"

template <class F>
inline void Fuzz_Run(F &&f) {
    Sys_StubAdvanceClock(1000);  // never a burst of errors: only bad input may end the program
    try {
        f();
    } catch (const testFatal_t &) {
        __builtin_trap();
    } catch (const comError_t &e) {
        if (e.level == ERR_FATAL) __builtin_trap();
        com_errorActive = false;
    }
}
