// Brings the common core up once per test program (zones, cvars, command buffer and table) and
// turns fatal errors into a catchable exception.
#pragma once

#include <string>

struct testFatal_t {
    std::string text;
};

// Safe to call from every test; the first call does the work.
void Test_InitCore(void);

// After a test provoked a fatal error: the error path stays "active" after a fatal, reset it.
void Test_ClearFatal(void);
