// The render thread and the hand-off of each command list, and with it the GL context, between the
// main thread and that thread through three manual-reset events. An error raised on the render
// thread's function must not run the error path there (it would shut the renderer down from the
// thread the shutdown waits for); an engine error that still leaves it ends the thread and is
// raised again on the main thread at its next wait instead of leaving that wait hanging.
#include "win_glw.h"

static HANDLE renderCommandsEvent;   // a command list (or the stop request) waits for the thread
static HANDLE renderCompletedEvent;  // the thread finished its list and released the context
static HANDLE renderActiveEvent;     // the thread took the waiting list and the context
static HANDLE renderThreadHandle;    // NULL while no render thread exists
static void (*renderThreadFunction)(void);
static void *volatile handOffData;

// An engine error that left the thread function, waiting to be raised on the main thread.
static volatile LONG renderThreadFailed;
static comError_t renderThreadError;

static void GLW_ReleaseContext(void) { kwglMakeCurrent(glw_state.deviceContext, NULL); }
static void GLW_TakeContext(void) { kwglMakeCurrent(glw_state.deviceContext, glw_state.glContext); }

static DWORD WINAPI GLimp_RenderThreadEntry(LPVOID) {
    bool failed = false;
    try {
        renderThreadFunction();
    } catch (const comError_t &e) {
        renderThreadError = e;
        failed = true;
    }
    GLW_ReleaseContext();
    if (failed) {
        // wake the main thread in whichever wait it is, so that it raises the error
        InterlockedExchange(&renderThreadFailed, 1);
        SetEvent(renderCompletedEvent);
        SetEvent(renderActiveEvent);
    }
    return 0;
}

static void GLW_CloseEvents(void) {
    HANDLE *events[] = {&renderCommandsEvent, &renderCompletedEvent, &renderActiveEvent};
    for (HANDLE *e : events) {
        if (*e) CloseHandle(*e);
        *e = NULL;
    }
}

// Joins the ended thread, closes its handles and gives the main thread the context again.
static void GLW_EndRenderThread(void) {
    WaitForSingleObject(renderThreadHandle, INFINITE);
    CloseHandle(renderThreadHandle);
    renderThreadHandle = NULL;
    GLW_CloseEvents();
    GLW_TakeContext();
}

static void GLW_RaiseRenderThreadError(void) {
    if (!renderThreadFailed) return;
    GLW_EndRenderThread();
    InterlockedExchange(&renderThreadFailed, 0);
    throw renderThreadError;
}

bool GLimp_StartRenderThread(void (*function)(void)) {
    if (renderThreadHandle) return false;  // one render thread at a time
    renderCommandsEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    renderCompletedEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    renderActiveEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    renderThreadFunction = function;
    renderThreadFailed = 0;

    DWORD id;
    if (renderCommandsEvent && renderCompletedEvent && renderActiveEvent)
        renderThreadHandle = CreateThread(NULL, 0, GLimp_RenderThreadEntry, NULL, 0, &id);
    if (!renderThreadHandle) {
        GLW_CloseEvents();
        return false;
    }
    return true;
}

void *GLimp_RenderThreadWait(void) {
    GLW_ReleaseContext();
    SetEvent(renderCompletedEvent);
    WaitForSingleObject(renderCommandsEvent, INFINITE);
    ResetEvent(renderActiveEvent);
    GLW_TakeContext();
    ResetEvent(renderCompletedEvent);
    ResetEvent(renderCommandsEvent);
    void *data = handOffData;
    SetEvent(renderActiveEvent);
    return data;
}

void GLimp_WaitForRenderer(void) {
    if (!renderThreadHandle) return;
    WaitForSingleObject(renderCompletedEvent, INFINITE);
    GLW_RaiseRenderThreadError();
    GLW_TakeContext();
}

void GLimp_HandOffCommands(void *data) {
    if (!renderThreadHandle) return;  // no thread: the context stays here
    GLW_RaiseRenderThreadError();
    handOffData = data;
    GLW_ReleaseContext();
    ResetEvent(renderActiveEvent);
    SetEvent(renderCommandsEvent);
    WaitForSingleObject(renderActiveEvent, INFINITE);
    GLW_RaiseRenderThreadError();
    if (!data) GLW_EndRenderThread();  // it has read the stop request and is ending
}

// Shutdown must not delete the context under a thread that still runs.
void GLW_StopRenderThread(void) {
    if (!renderThreadHandle) return;
    if (!renderThreadFailed) {
        WaitForSingleObject(renderCompletedEvent, INFINITE);
        if (!renderThreadFailed) {
            handOffData = NULL;
            ResetEvent(renderActiveEvent);
            SetEvent(renderCommandsEvent);
            WaitForSingleObject(renderActiveEvent, INFINITE);
        }
    }
    InterlockedExchange(&renderThreadFailed, 0);
    GLW_EndRenderThread();
}
