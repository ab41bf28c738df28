// Test-only stand-in for the platform services: a scriptable clock, captured console output, a
// fatal-error hook and a switchable random source. Used by the unit tests and fuzz targets of
// both builds in place of the Windows platform layer.
#pragma once

#include <string>

// Clock: real milliseconds since the first call unless a test scripts it.
void Sys_StubSetClock(int msec);  // from now on Sys_Milliseconds returns this value
void Sys_StubAdvanceClock(int msec);
void Sys_StubRealClock(void);

// Everything passed to Sys_Print since the last call, up to SYS_STUB_MAX_OUTPUT bytes. Past that
// the oldest text is dropped so that a program which never takes its output (a fuzz target) stays
// small: what is returned is then at least the newest SYS_STUB_MAX_OUTPUT / 2 bytes.
#define SYS_STUB_MAX_OUTPUT (1 << 20)
std::string Sys_StubTakeOutput(void);

// Appends text to what a stand-in keeps between takes and, past limit bytes, drops the oldest text
// down to the newest limit / 2: kept never exceeds limit, and the drops cost little per byte.
void Sys_StubKeepText(std::string *kept, const char *text, size_t limit);

// Sys_FatalError calls the hook with the formatted text; the hook must not return (tests throw).
// Without a hook the text goes to stderr and the process exits with code 1.
void Sys_StubSetFatalHook(void (*hook)(const char *text));

// What Sys_GetClipboardData hands out (a zone copy each call); NULL: the clipboard holds no text.
void Sys_StubSetClipboard(const char *text);

// Makes Sys_RandomBytes report failure, as a missing provider would.
void Sys_StubFailRandom(bool fail);
