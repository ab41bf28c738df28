// The platform's event queue: a 256-slot ring filled by the window procedures and by the console
// and network polls, and Sys_GetEvent, the one place where window messages are pumped while the
// engine runs. Its only consumer is the common event loop (common/events.cpp).
#include "win_local.h"

#include <mmsystem.h>

#define EVENT_QUEUE_MASK (EVENT_QUEUE_SIZE - 1)

static sysEvent_t eventQue[EVENT_QUEUE_SIZE];
static uint32_t eventHead, eventTail;  // events ever queued and taken; slot = counter & mask

void Sys_QueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr) {
    sysEvent_t *ev = &eventQue[eventHead & EVENT_QUEUE_MASK];
    if (eventHead - eventTail >= EVENT_QUEUE_SIZE) {
        Com_Printf("Sys_QueEvent: overflow\n");
        if (ev->evData) Z_Free(ev->evData);  // the oldest event is lost
        eventTail++;
    }
    eventHead++;

    if (time == 0) time = Sys_Milliseconds();
    ev->evTime = time;
    ev->evType = type;
    ev->evValue = value;
    ev->evValue2 = value2;
    ev->evDataLength = ptrLength;
    ev->evData = ptr;
}

// Window procedures run inside DispatchMessageA: an engine error raised in them is carried back
// over the system's frames and raised again here.
static void Sys_PumpMessages(void) {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE)) {
        if (!GetMessageA(&msg, NULL, 0, 0)) Com_Quit_f();
        g_wv.lastMessageTime = msg.time;
        TranslateMessage(&msg);
        comForeignCall_t call;
        Com_CallForeign(&call, [&] { DispatchMessageA(&msg); });
    }
}

static void Sys_QueConsoleLine(void) {
    const char *text = Sys_TakeConsoleLine();
    if (!text) return;
    // the text ends with the newline the input line added: it does not go to the command buffer
    int len = (int)strlen(text);
    char *block = (char *)Z_Malloc(len + 1);
    memcpy(block, text, len);
    if (len && block[len - 1] == '\n') block[len - 1] = 0;
    Sys_QueEvent(0, SE_CONSOLE, 0, 0, len + 1, block);
}

static void Sys_QuePacket(void) {
    static byte data[MAX_MSGLEN];
    msg_t netmsg;
    netadr_t adr;
    MSG_Init(&netmsg, data, sizeof(data));
    if (!NET_GetPacket(&adr, &netmsg)) return;

    int len = netmsg.cursize - netmsg.readcount;  // the relay's header is already read
    if (len < 0) len = 0;
    byte *block = (byte *)Z_Malloc(sizeof(netadr_t) + len);
    memcpy(block, &adr, sizeof(netadr_t));
    memcpy(block + sizeof(netadr_t), netmsg.data + netmsg.readcount, len);
    Sys_QueEvent(0, SE_PACKET, 0, 0, (int)sizeof(netadr_t) + len, block);
}

sysEvent_t Sys_GetEvent(void) {
    if (eventHead != eventTail) return eventQue[eventTail++ & EVENT_QUEUE_MASK];

    Sys_PumpMessages();
    IN_DrainMidi();
    Sys_QueConsoleLine();
    Sys_QuePacket();  // one datagram per call: the event loop keeps asking until it gets SE_NONE

    if (eventHead != eventTail) return eventQue[eventTail++ & EVENT_QUEUE_MASK];

    sysEvent_t ev;
    memset(&ev, 0, sizeof(ev));
    ev.evTime = (int32_t)timeGetTime();  // the system clock, the base of the window messages' times
    return ev;
}
