// Test-only stand-in for the platform services of start-up and the event queue (Sys_Init,
// Sys_GetEvent, Sys_ShowConsole, Sys_Quit): events are scripted by the test, the empty event
// carries a scripted system clock, and "quit" throws instead of ending the process.
#pragma once

#include "../../common/common.h"

#include <string>

// Thrown by Sys_Quit; the test catches it where the process would have ended.
struct testQuit_t {};

// The next events Sys_GetEvent returns, in order, before it answers SE_NONE again. The queue takes
// the event's data block (a zone block, or NULL).
void Sys_BootQueueEvent(int time, sysEventType_t type, int value, int value2, int length, void *data);
void Sys_BootQueueConsole(const char *text);  // an SE_CONSOLE event with a zone copy of text
void Sys_BootClearEvents(void);               // frees what is still queued

// SE_NONE carries the system clock: it starts at start and advances by step at every SE_NONE.
void Sys_BootSetSystemClock(int start, int step);
int Sys_BootSystemClock(void);

int Sys_BootGetEventCalls(void);  // Sys_GetEvent calls since the last Sys_BootClearEvents

// Every Sys_ShowConsole and Sys_Init call as text ("show 1 1;", "init;"), cleared when taken; past
// SYS_BOOT_MAX_CALLS bytes the oldest calls are dropped, as Sys_StubKeepText does.
#define SYS_BOOT_MAX_CALLS (1 << 16)
std::string Sys_BootTakeCalls(void);
