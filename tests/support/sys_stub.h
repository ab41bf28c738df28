// Test-only stand-in for the platform services: a scriptable clock, captured console output, a
// fatal-error hook and a switchable random source. Used by the unit tests and fuzz targets of
// both builds in place of the Windows platform layer.
#pragma once

#include <string>

// Clock: real milliseconds since the first call unless a test scripts it.
void Sys_StubSetClock(int msec);  // from now on Sys_Milliseconds returns this value
void Sys_StubAdvanceClock(int msec);
void Sys_StubRealClock(void);

// Everything passed to Sys_Print since the last call.
std::string Sys_StubTakeOutput(void);

// Sys_FatalError calls the hook with the formatted text; the hook must not return (tests throw).
// Without a hook the text goes to stderr and the process exits with code 1.
void Sys_StubSetFatalHook(void (*hook)(const char *text));

// Makes Sys_RandomBytes report failure, as a missing provider would.
void Sys_StubFailRandom(bool fail);
