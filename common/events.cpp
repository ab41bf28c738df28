// The event loop: takes the platform's events (or the journal's, see journal.cpp) one by one and
// hands each to its consumer, keeps the events that were taken while only the time was wanted in
// a ring of their own, and drains the in-process loopback queues when nothing else is pending.
#include "common.h"

#include "../client/client.h"
#include "../server/server.h"

#define PUSHED_EVENTS_MASK (MAX_PUSHED_EVENTS - 1)

static sysEvent_t com_pushedEvents[MAX_PUSHED_EVENTS];
static uint32_t com_pushedEventsHead, com_pushedEventsTail;  // only grow; slot = counter & mask
static bool com_pushedEventsOverflowWarned;                   // one warning per overflow episode
static int com_dropsimSeed;

void Com_InitPushEvent(void) {
    memset(com_pushedEvents, 0, sizeof(com_pushedEvents));
    com_pushedEventsHead = 0;
    com_pushedEventsTail = 0;
    com_pushedEventsOverflowWarned = false;
}

sysEvent_t Com_GetRealEvent(void) {
    sysEvent_t ev;
    if (com_journal && com_journal->integer == 2) {
        Com_JournalReadEvent(&ev);  // the platform is not asked at all during a replay
        return ev;
    }
    ev = Sys_GetEvent();
    if (com_journal && com_journal->integer == 1) Com_JournalWriteEvent(&ev);
    return ev;
}

void Com_PushEvent(const sysEvent_t *event) {
    sysEvent_t *ev = &com_pushedEvents[com_pushedEventsHead & PUSHED_EVENTS_MASK];
    if (com_pushedEventsHead - com_pushedEventsTail >= MAX_PUSHED_EVENTS) {
        if (!com_pushedEventsOverflowWarned) {
            Com_Printf("WARNING: Com_PushEvent overflow\n");
            com_pushedEventsOverflowWarned = true;
        }
        if (ev->evData) Z_Free(ev->evData);  // the oldest event is lost
        com_pushedEventsTail++;
    } else {
        com_pushedEventsOverflowWarned = false;
    }
    *ev = *event;
    com_pushedEventsHead++;
}

sysEvent_t Com_GetEvent(void) {
    if (com_pushedEventsHead != com_pushedEventsTail) {
        return com_pushedEvents[com_pushedEventsTail++ & PUSHED_EVENTS_MASK];
    }
    return Com_GetRealEvent();
}

// Code that only needs the time must not lose the input that arrived meanwhile.
int Com_Milliseconds(void) {
    for (;;) {
        sysEvent_t ev = Com_GetRealEvent();
        if (ev.evType == SE_NONE) {
            if (ev.evData) Z_Free(ev.evData);  // a journal may give any event a block
            return ev.evTime;
        }
        Com_PushEvent(&ev);
    }
}

void Com_RunAndTimeServerPacket(netadr_t *evFrom, msg_t *buf) {
    int start = 0;
    if (com_speeds->integer) start = Sys_Milliseconds();
    SV_PacketEvent(*evFrom, buf);
    if (com_speeds->integer == 3) Com_Printf("SV_PacketEvent time: %i\n", Sys_Milliseconds() - start);
}

// Copies the packet out of the event first, so that the event's block is freed before any
// consumer can raise an error that unwinds past this frame.
static void Com_PacketEvent(sysEvent_t *ev, msg_t *buf) {
    if (com_dropsim->value > 0 && V_random(&com_dropsimSeed) < com_dropsim->value) {
        Z_Free(ev->evData);
        return;
    }

    netadr_t evFrom;
    int length = ev->evDataLength - (int)sizeof(netadr_t);
    // a datagram is at most a message; the buffer's spare room is for reassembled ones
    if (length > MAX_MSGLEN || length > buf->maxsize) {
        Com_Printf("Com_EventLoop: oversize packet\n");
        Z_Free(ev->evData);
        return;
    }
    memcpy(&evFrom, ev->evData, sizeof(evFrom));
    memcpy(buf->data, (byte *)ev->evData + sizeof(evFrom), length);
    buf->cursize = length;
    Z_Free(ev->evData);

    if (com_sv_running->integer) {
        Com_RunAndTimeServerPacket(&evFrom, buf);
    } else {
        CL_PacketEvent(evFrom, buf);
    }
}

int Com_EventLoop(void) {
    byte bufData[MAX_MSGLEN_RECEIVE];
    msg_t buf;
    MSG_Init(&buf, bufData, sizeof(bufData));

    for (;;) {
        NET_FlushPacketQueue();
        sysEvent_t ev = Com_GetEvent();

        switch (ev.evType) {
        case SE_NONE: {
            if (ev.evData) Z_Free(ev.evData);  // a journal may give any event a block
            netadr_t evFrom;
            while (NET_GetLoopPacket(NS_CLIENT, &evFrom, &buf)) CL_PacketEvent(evFrom, &buf);
            while (NET_GetLoopPacket(NS_SERVER, &evFrom, &buf)) {
                if (com_sv_running->integer) Com_RunAndTimeServerPacket(&evFrom, &buf);
            }
            return ev.evTime;
        }
        case SE_KEY:
            CL_KeyEvent(ev.evValue, ev.evValue2, ev.evTime);
            break;
        case SE_CHAR:
            CL_CharEvent(ev.evValue);
            break;
        case SE_MOUSE:
            CL_MouseEvent(ev.evValue, ev.evValue2, ev.evTime);
            break;
        case SE_JOYSTICK_AXIS:
            CL_JoystickEvent(ev.evValue, ev.evValue2, ev.evTime);
            break;
        case SE_CONSOLE:
            if (ev.evData) {
                Cbuf_AddText((const char *)ev.evData);
                Cbuf_AddText("\n");
            }
            break;
        case SE_PACKET:
            Com_PacketEvent(&ev, &buf);
            ev.evData = NULL;
            break;
        default:
            if (ev.evData) Z_Free(ev.evData);
            Com_Error(ERR_FATAL, "Com_EventLoop: bad event type %i", ev.evType);
        }

        if (ev.evData) Z_Free(ev.evData);
    }
}
