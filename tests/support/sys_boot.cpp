// Test-only stand-in for the platform's start-up, event queue, console window visibility and exit,
// portable so that the start-up and event-loop tests run in both builds.
#include "sys_boot.h"

#include "sys_stub.h"

#include <deque>

// Plays scripted events to the engine and records its platform calls as text. Sys_GetEvent hands
// out the queued events in order, and once the queue is empty it answers with empty events that
// carry the scripted clock. Data blocks belong to the queue until their event is handed out;
// Sys_BootClearEvents frees those still waiting.
static std::deque<sysEvent_t> boot_events;
static int boot_clock;
static int boot_clockStep = 1;
static int boot_getEventCalls;
static std::string boot_calls;

void Sys_BootQueueEvent(int time, sysEventType_t type, int value, int value2, int length, void *data) {
    sysEvent_t ev;
    ev.evTime = time;
    ev.evType = type;
    ev.evValue = value;
    ev.evValue2 = value2;
    ev.evDataLength = length;
    ev.evData = data;
    boot_events.push_back(ev);
}

void Sys_BootQueueConsole(const char *text) {
    // Sys_BootClearEvents releases data with Z_Free, so the text must be a zone block. The length
    // counts the terminator: "hi" is 3.
    char *copy = Z_CopyString(text);
    Sys_BootQueueEvent(0, SE_CONSOLE, 0, 0, (int)strlen(text) + 1, copy);
}

void Sys_BootClearEvents(void) {
    for (sysEvent_t &ev : boot_events) {
        if (ev.evData) Z_Free(ev.evData);
    }
    boot_events.clear();
    boot_getEventCalls = 0;
}

void Sys_BootSetSystemClock(int start, int step) {
    boot_clock = start;
    boot_clockStep = step;
}

int Sys_BootSystemClock(void) { return boot_clock; }

int Sys_BootGetEventCalls(void) { return boot_getEventCalls; }

std::string Sys_BootTakeCalls(void) {
    std::string out;
    // The swap hands over the text and leaves the record empty.
    out.swap(boot_calls);
    return out;
}

sysEvent_t Sys_GetEvent(void) {
    boot_getEventCalls++;
    if (!boot_events.empty()) {
        sysEvent_t ev = boot_events.front();
        boot_events.pop_front();
        return ev;
    }
    sysEvent_t ev;
    // Zeroing also leaves evData NULL, so there is no block to free.
    memset(&ev, 0, sizeof(ev));
    // The time is taken before the step: a start of 100000 and a step of 1 give 100000, then
    // 100001. Queued events do not move the clock.
    ev.evTime = boot_clock;
    boot_clock += boot_clockStep;
    return ev;
}

void Sys_Init(void) { Sys_StubKeepText(&boot_calls, "init;", SYS_BOOT_MAX_CALLS); }

void Sys_ShowConsole(int visLevel, bool quitOnClose) {
    std::string call = "show " + std::to_string(visLevel) + " " + std::to_string(quitOnClose ? 1 : 0) + ";";
    Sys_StubKeepText(&boot_calls, call.c_str(), SYS_BOOT_MAX_CALLS);
}

void Sys_Quit(void) { throw testQuit_t{}; }

int Sys_AltivecAvailable(void) { return 0; }
