// Test-only stand-in for the platform services (clock, print, fatal error, random bytes, vector
// rounding), portable so that the same unit tests run in the host and the Windows build.
#include "sys_stub.h"

#include "../../common/common.h"

#include <chrono>
#include <math.h>
#include <random>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

// Answers the engine's clock, print, clipboard, random and fatal-error calls from static variables
// that tests set through the Sys_Stub functions. The variables live as long as the process, so a
// setting made by one test holds until another call changes it.
static bool stub_scripted;
static int stub_clock;
static std::string stub_output;
static void (*stub_fatalHook)(const char *);
static bool stub_randomFails;
static std::string stub_clipboard;
static bool stub_haveClipboard;

void Sys_StubSetClock(int msec) {
    stub_scripted = true;
    stub_clock = msec;
}

// Does not switch to the scripted clock: without an earlier Sys_StubSetClock, Sys_Milliseconds
// goes on giving real time.
void Sys_StubAdvanceClock(int msec) { stub_clock += msec; }

void Sys_StubRealClock(void) { stub_scripted = false; }

std::string Sys_StubTakeOutput(void) {
    std::string out;
    out.swap(stub_output);
    return out;
}

void Sys_StubKeepText(std::string *kept, const char *text, size_t limit) {
    kept->append(text);
    // With a limit of 100, adding 20 bytes to 90 makes 110, which is cut to the newest 50.
    if (kept->size() > limit) kept->erase(0, kept->size() - limit / 2);
}

void Sys_StubSetFatalHook(void (*hook)(const char *)) { stub_fatalHook = hook; }

void Sys_StubFailRandom(bool fail) { stub_randomFails = fail; }

void Sys_StubSetClipboard(const char *text) {
    // The flag tells an empty clipboard text from no text, which the string alone cannot.
    stub_haveClipboard = text != NULL;
    stub_clipboard = text ? text : "";
}

char *Sys_GetClipboardData(void) { return stub_haveClipboard ? Z_CopyString(stub_clipboard.c_str()) : NULL; }

int Sys_Milliseconds(void) {
    // Set on the first call even when the clock is scripted, so real time counts from that call.
    static const auto base = std::chrono::steady_clock::now();
    if (stub_scripted) return stub_clock;
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - base)
        .count();
}

void Sys_Print(const char *msg) {
    Sys_StubKeepText(&stub_output, msg, SYS_STUB_MAX_OUTPUT);
    if (getenv("VRELL3_TEST_ECHO")) fputs(msg, stdout);
}

void Sys_FatalError(const char *error, ...) {
    char text[4096];
    va_list ap;
    va_start(ap, error);
    // Longer messages are cut to 4095 characters.
    vsnprintf(text, sizeof(text), error, ap);
    va_end(ap);
    if (stub_fatalHook) stub_fatalHook(text);
    fprintf(stderr, "Sys_FatalError: %s\n", text);
    exit(1);
}

bool Sys_RandomBytes(byte *string, int len) {
    // On failure the caller's buffer is left unwritten.
    if (stub_randomFails) return false;
    static std::random_device device;
    for (int i = 0; i < len; i++) string[i] = (byte)(device() & 0xff);
    return true;
}

// The platform's own rounding: to the nearest integer, halves to even (the default rounding mode).
void Sys_RoundVector(vec3_t v) {
    v[0] = nearbyintf(v[0]);
    v[1] = nearbyintf(v[1]);
    v[2] = nearbyintf(v[2]);
}
