// The test client modules as native code: the behaviour clmod_bytecode.cpp writes instruction by
// instruction. On Windows one library per module (CLMOD_UI: uix86.dll, CLMOD_CGAME: cgamex86.dll);
// elsewhere both are linked into a test and register with the stand-in library loader.
#include "clmod.h"

static_assert(sizeof(void *) == sizeof(int32_t), "module addresses are the pointers themselves");

typedef int32_t (*clmSyscall_t)(int32_t arg, ...);
#define CLM_ADDR(p) ((int32_t)(intptr_t)(p))

struct clmModule_t {
    clmSyscall_t syscall;
    clmImage_t image;
};

static void CLM_Print(clmModule_t *m, int printCall, int text, int count) {
    CLM_FormatLine(m->image.state.line, sizeof(m->image.state.line), m->image.data.texts[text], m->image.state.values,
                   count);
    m->syscall(printCall, CLM_ADDR(m->image.state.line));
}

static void CLM_Reset(clmModule_t *m, clmSyscall_t syscall) {
    m->syscall = syscall;
    memset(&m->image, 0, sizeof(m->image));
    CLM_InitData(&m->image.data);
}

// == ui

[[maybe_unused]] static clmModule_t clm_ui;

[[maybe_unused]] static int32_t UIM_Main(int32_t command, int32_t a0) {
    clmModule_t *m = &clm_ui;
    int32_t *v = m->image.state.values;
    switch (command) {
    case UI_GETAPIVERSION: return UI_API_VERSION;
    case UI_INIT:
        v[0] = a0;
        CLM_Print(m, UI_PRINT, CLM_T_UI_INIT, 1);
        return 0;
    case UI_SHUTDOWN: CLM_Print(m, UI_PRINT, CLM_T_UI_SHUTDOWN, 0); return 0;
    case UI_SET_ACTIVE_MENU:
        v[0] = a0;
        CLM_Print(m, UI_PRINT, CLM_T_UI_MENU, 1);
        m->syscall(UI_KEY_SETCATCHER, a0 ? CLM_KEYCATCHER_UI : 0);
        return 0;
    default: return 0;
    }
}

// == cgame

[[maybe_unused]] static clmModule_t clm_cgame;

static void CGM_Draw(clmModule_t *m, int32_t serverTime) {
    clmState_t *s = &m->image.state;
    m->syscall(CG_GETCURRENTSNAPSHOTNUMBER, CLM_ADDR(&s->snapNum), CLM_ADDR(&s->snapTime));
    if (s->snapNum == s->lastSnap) return;
    s->lastSnap = s->snapNum;
    if (!m->syscall(CG_GETSNAPSHOT, s->snapNum, CLM_ADDR(&s->snap))) return;
    while (s->lastCommand < s->snap.serverCommandSequence) {
        s->lastCommand++;
        s->values[0] = s->lastCommand;
        s->values[1] = m->syscall(CG_GETSERVERCOMMAND, s->lastCommand);
        CLM_Print(m, CG_PRINT, CLM_T_CG_COMMAND, 2);
    }
    s->cmd.forwardMove = 0;
    int32_t cmdNum = m->syscall(CG_GETCURRENTCMDNUMBER);
    if (cmdNum > 0) m->syscall(CG_GETUSERCMD, cmdNum, CLM_ADDR(&s->cmd));
    s->values[0] = serverTime;
    s->values[1] = s->snapNum;
    s->values[2] = s->snap.serverTime;
    s->values[3] = s->snap.numEntities;
    s->values[4] = s->cmd.forwardMove;
    CLM_Print(m, CG_PRINT, CLM_T_CG_DRAW, 5);
}

[[maybe_unused]] static int32_t CGM_Main(int32_t command, int32_t a0, int32_t a1, int32_t a2) {
    clmModule_t *m = &clm_cgame;
    int32_t *v = m->image.state.values;
    switch (command) {
    case CG_INIT:
        m->image.state.lastCommand = a1;
        v[0] = a0, v[1] = a1, v[2] = a2;
        CLM_Print(m, CG_PRINT, CLM_T_CG_INIT, 3);
        return 0;
    case CG_SHUTDOWN: CLM_Print(m, CG_PRINT, CLM_T_CG_SHUTDOWN, 0); return 0;
    case CG_DRAW_ACTIVE_FRAME: CGM_Draw(m, a0); return 0;
    default: return 0;
    }
}

// == the exports

#if defined(CLMOD_UI) || defined(CLMOD_CGAME)
#define CLMOD_EXPORT extern "C" __declspec(dllexport)
#ifdef CLMOD_UI
#define CLMOD_SELF clm_ui
#define CLMOD_MAIN(c, a0, a1, a2) UIM_Main(c, a0)
#else
#define CLMOD_SELF clm_cgame
#define CLMOD_MAIN(c, a0, a1, a2) CGM_Main(c, a0, a1, a2)
#endif

CLMOD_EXPORT void dllEntry(clmSyscall_t syscallptr) { CLM_Reset(&CLMOD_SELF, syscallptr); }

CLMOD_EXPORT int32_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2, int32_t, int32_t, int32_t,
                            int32_t, int32_t, int32_t, int32_t) {
    return CLMOD_MAIN(command, a0, a1, a2);
}
#else
#include "../support/sys_dll.h"

static void UIM_Entry(sysDllSyscall_t syscallptr) { CLM_Reset(&clm_ui, syscallptr); }
static int32_t UIM_VmMain(int32_t command, int32_t a0, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          int32_t, int32_t, int32_t) {
    return UIM_Main(command, a0);
}
static void CGM_Entry(sysDllSyscall_t syscallptr) { CLM_Reset(&clm_cgame, syscallptr); }
static int32_t CGM_VmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2, int32_t, int32_t, int32_t, int32_t,
                          int32_t, int32_t, int32_t) {
    return CGM_Main(command, a0, a1, a2);
}

static struct clmRegister_t {
    clmRegister_t() {
        Sys_StubRegisterDll("ui", UIM_Entry, UIM_VmMain);
        Sys_StubRegisterDll("cgame", CGM_Entry, CGM_VmMain);
    }
} clm_register;
#endif
