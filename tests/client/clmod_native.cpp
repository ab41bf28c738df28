// The test client modules as native code: the behaviour clmod_bytecode.cpp writes instruction by
// instruction. On Windows one library per module (CLMOD_UI: uix86.dll, CLMOD_CGAME: cgamex86.dll);
// elsewhere both are linked into a test and register with the stand-in library loader.
#include "clmod.h"

#include <initializer_list>

// Runs the two test client modules as native code over the same clmImage_t that the bytecode uses,
// so both forms share one set of texts and call tables. CLM_Reset must run first, through the
// entry point: it stores the engine's callback and fills the image. The engine then calls the
// module's main, which dispatches on the command; results go into state.values, and CLM_Print
// formats and prints them. Pointers are passed to the engine as 32-bit words, and this check stops
// a build where they would not fit.
static_assert(sizeof(void *) == sizeof(int32_t), "module addresses are the pointers themselves");

typedef int32_t (*clmSyscall_t)(int32_t arg, ...);
#define CLM_ADDR(p) ((int32_t)(intptr_t)(p))

// A sweep row's offsets count from image. Each module has one static instance, so its state lasts
// from one engine call to the next until CLM_Reset clears it.
struct clmModule_t {
    clmSyscall_t syscall;
    clmImage_t image;
};

static void CLM_Print(clmModule_t *m, int printCall, int text, int count) {
    CLM_FormatLine(m->image.state.line, sizeof(m->image.state.line), m->image.data.texts[text], m->image.state.values,
                   count);
    m->syscall(printCall, CLM_ADDR(m->image.state.line));
}

// Also wipes the snapshot, the model handles and haveSnap, so a module entered again starts as
// new. The data part is refilled because the wipe takes it too.
static void CLM_Reset(clmModule_t *m, clmSyscall_t syscall) {
    m->syscall = syscall;
    memset(&m->image, 0, sizeof(m->image));
    CLM_InitData(&m->image.data);
}

// Makes every call of a sweep table, printing its line after each.
static void CLM_Sweep(clmModule_t *m, const clmCall_t *rows, int count, int printCall, int text) {
    // Row offsets are relative to the image, whereas the engine needs real addresses, so base is
    // added to each. The bytecode's image is at 0 and needs no base.
    byte *base = (byte *)&m->image;
    for (int i = 0; i < count; i++) {
        const clmCall_t *c = &rows[i];
        if (c->flags & CLM_F_CLEAR) memset(base + c->out, 0, (size_t)c->outBytes);
        int32_t a[CLM_ARGS];
        for (int k = 0; k < CLM_ARGS; k++) {
            int kind = (c->kinds >> (2 * k)) & 3;
            // CLM_A_LOAD reads its word at the time of the call, so a row can pass on a result
            // that an earlier row stored.
            a[k] = kind == CLM_A_ADDR ? CLM_ADDR(base + c->args[k])
                   : kind == CLM_A_LOAD ? *(int32_t *)(base + c->args[k])
                                        : c->args[k];
        }
        int32_t r = m->syscall(c->number, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
        // Kept before the subtraction below, so a later CLM_A_LOAD gets a full address while the
        // printed value is an offset: base + 100 is stored as it is and printed as 100.
        if (c->store) *(int32_t *)(base + c->store) = r;
        // a result that is one of the module's addresses shows as its image offset
        if (c->number == CG_STRNCPY) r -= CLM_ADDR(base);
        int32_t *v = m->image.state.values;
        v[0] = c->number;
        v[1] = (c->flags & CLM_F_RESULT) ? r : 0;
        v[2] = c->outBytes > 0 ? CLM_Digest(base + c->out, c->outBytes) : 0;
        CLM_Print(m, printCall, text, 3);
    }
}

// Entry 2 (client game) or 8 (UI): 1 for the module's sweep command, which it runs.
static int32_t CLM_ConsoleCommand(clmModule_t *m, int argvCall, int sweepName, const clmCall_t *rows, int count,
                                  int printCall, int text) {
    // The word is compared before the sweep starts, as the rows may use scratch themselves.
    char *word = (char *)m->image.state.scratch;
    m->syscall(argvCall, 0, CLM_ADDR(word), CLM_NAME_SIZE);
    if (strcmp(word, m->image.data.names[sweepName])) return 0;
    CLM_Sweep(m, rows, count, printCall, text);
    return 1;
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
    case UI_CONSOLE_COMMAND:
        return CLM_ConsoleCommand(m, UI_ARGV, CLM_N_SWEEP_UI, m->image.data.uiCalls, m->image.data.uiCallCount, UI_PRINT,
                                  CLM_T_UI_CALL);
    default: return 0;
    }
}

// == cgame

[[maybe_unused]] static clmModule_t clm_cgame;

// Brings the state up to the newest snapshot and prints what is new. It returns early when the
// number has not changed or the newest snapshot cannot be had, and CGM_Main calls CGM_Render after
// it all the same.
static void CGM_Walk(clmModule_t *m, int32_t serverTime) {
    clmState_t *s = &m->image.state;
    m->syscall(CG_GETCURRENTSNAPSHOTNUMBER, CLM_ADDR(&s->snapNum), CLM_ADDR(&s->snapTime));
    if (s->snapNum == s->lastSnap) return;
    // every snapshot since the last one drawn that the client still has, oldest first
    int32_t n = s->lastSnap + 1;
    // Limits the walk to 32 snapshots: lastSnap 10 and snapNum 100 give n = 11, then 69, and 69 to
    // 100 are asked for.
    if (s->snapNum - n >= 32) n = s->snapNum - 31;
    s->lastSnap = s->snapNum;
    for (; n <= s->snapNum; n++) {
        s->snapValid = m->syscall(CG_GETSNAPSHOT, n, CLM_ADDR(&s->snap));
        // lastCommand does not move for a skipped snapshot, so its commands are still due when the
        // next one is fetched.
        if (!s->snapValid) continue;
        s->haveSnap = 1;
        s->values[0] = n;
        s->values[1] = s->snap.serverTime;
        s->values[2] = s->snap.snapFlags;
        s->values[3] = s->snap.numEntities;
        s->values[4] = s->snap.serverCommandSequence;
        s->values[5] = CLM_Digest((byte *)&s->snap + 12, 504 + s->snap.numEntities * (int32_t)sizeof(entityState_t));
        CLM_Print(m, CG_PRINT, CLM_T_CG_SNAP, 6);
        while (s->lastCommand < s->snap.serverCommandSequence) {
            s->lastCommand++;
            s->values[0] = s->lastCommand;
            s->values[1] = m->syscall(CG_GETSERVERCOMMAND, s->lastCommand);
            CLM_Print(m, CG_PRINT, CLM_T_CG_COMMAND, 2);
        }
    }
    if (!s->snapValid) return;  // the newest one is gone
    // Leaves 0 for the draw line while there is no user command to fetch.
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

// A float passed through the variadic callback would be widened to a double, so its bits travel in
// an int32_t instead: 1.0f goes as 0x3F800000. CGM_Float turns results back the same way.
static int32_t CGM_Bits(float f) {
    int32_t w;
    memcpy(&w, &f, 4);
    return w;
}
static float CGM_Float(int32_t w) {
    float f;
    memcpy(&f, &w, 4);
    return f;
}

// Angles to an axis, the sines and cosines asked of the engine.
static void CGM_Axis(clmModule_t *m, const float *angles, float axis[3][3]) {
    float *t = m->image.state.trig;
    for (int k = 0; k < 3; k++) {
        float r = angles[k] * CLM_DEGREES_TO_RADIANS;
        t[k] = CGM_Float(m->syscall(CG_SIN, CGM_Bits(r)));
        t[3 + k] = CGM_Float(m->syscall(CG_COS, CGM_Bits(r)));
    }
    CLM_Axis(t, t + 3, axis);
}

// Copies src up to a backslash or its end into dst (cut to size); returns where it stopped.
static const char *CGM_Field(char *dst, const char *src, int size) {
    int i = 0;
    for (; *src && *src != '\\'; src++) {
        // src moves on even when dst is full, so the caller's next field starts after the whole
        // text. size must be at least 1 to leave room for the final zero.
        if (i < size - 1) dst[i++] = *src;
    }
    dst[i] = 0;
    return src;
}

// The world of the server info's "mapname", the models of the model config strings, the window.
static void CGM_World(clmModule_t *m) {
    clmState_t *s = &m->image.state;
    // The game state and later the window settings share scratch. p and name point into it, so the
    // second fetch must wait until the models are registered.
    const gameState_t *gs = (const gameState_t *)s->scratch;
    m->syscall(CG_GETGAMESTATE, CLM_ADDR(s->scratch));
    const char *p = gs->stringData + gs->stringOffsets[CS_SERVERINFO];
    while (*p) {
        if (*p == '\\') p++;
        p = CGM_Field(s->key, p, CLM_MAPNAME_CHARS);
        if (*p == '\\') p++;
        p = CGM_Field(s->mapName, p, CLM_MAPNAME_CHARS);
        if (!strcmp(s->key, m->image.data.names[CLM_N_MAPKEY])) {
            char *end = s->mapPath;  // the parts are short: the texts and a name cut to its field
            for (const char *part : {(const char *)m->image.data.names[CLM_N_MAPDIR], (const char *)s->mapName,
                                     (const char *)m->image.data.names[CLM_N_MAPEXT]}) {
                size_t n = strlen(part);
                memcpy(end, part, n);
                end += n;
            }
            *end = 0;
            m->syscall(CG_R_LOADWORLDMAP, CLM_ADDR(s->mapPath));
            break;
        }
    }
    for (int i = 1; i < GM_MODELS; i++) {
        const char *name = gs->stringData + gs->stringOffsets[GM_CS_MODELS + i];
        // An empty name is an unused slot; no handle is stored, and CGM_Render skips entities
        // whose handle is 0.
        if (*name) s->models[i] = m->syscall(CG_R_REGISTERMODEL, CLM_ADDR(name));
    }
    const glConfig_t *config = (const glConfig_t *)s->scratch;
    m->syscall(CG_GETGLCONFIG, CLM_ADDR(s->scratch));
    s->width = config->vidWidth;
    s->height = config->vidHeight;
    // 114.591559 is 360 / pi, which turns twice the arctangent to degrees: a square window gives
    // pi / 4 and so 90.
    s->fovY = CGM_Float(m->syscall(CG_ATAN2, CGM_Bits((float)s->height), CGM_Bits((float)s->width))) * 114.591559f;
}

// The scene of the last snapshot there was: its model entities, seen from the player.
static void CGM_Render(clmModule_t *m, int32_t serverTime) {
    clmState_t *s = &m->image.state;
    if (!s->haveSnap) return;
    m->syscall(CG_R_CLEARSCENE);
    for (int i = 0; i < s->snap.numEntities; i++) {
        const entityState_t *e = &s->snap.entities[i];
        // The cast makes a negative index huge, so one comparison covers both ends before models
        // is indexed.
        if ((uint32_t)e->modelindex >= GM_MODELS || !s->models[e->modelindex]) continue;
        memset(&s->entity, 0, sizeof(s->entity));
        s->entity.reType = RT_MODEL;
        s->entity.modelHandle = s->models[e->modelindex];
        for (int k = 0; k < 3; k++) s->entity.origin[k] = e->origin[k];
        CGM_Axis(m, e->angles, s->entity.axis);
        m->syscall(CG_R_ADDREFENTITYTOSCENE, CLM_ADDR(&s->entity));
    }
    sceneDef_t *v = &s->view;
    memset(v, 0, sizeof(*v));
    v->width = s->width;
    v->height = s->height;
    v->fieldOfViewX = CLM_FOV_X;
    v->fieldOfViewY = s->fovY;
    for (int k = 0; k < 3; k++) v->viewOrigin[k] = s->snap.ps.origin[k];
    v->viewOrigin[2] += (float)s->snap.ps.viewheight;
    CGM_Axis(m, s->snap.ps.viewangles, v->viewAxis);
    v->time = serverTime;
    memcpy(v->areamask, s->snap.areamask, sizeof(v->areamask));
    m->syscall(CG_R_RENDERSCENE, CLM_ADDR(v));
}

// CG_INIT has to come before the first frame: a0 and a1 are the snapshot and command from which
// the walk continues.
[[maybe_unused]] static int32_t CGM_Main(int32_t command, int32_t a0, int32_t a1, int32_t a2) {
    clmModule_t *m = &clm_cgame;
    int32_t *v = m->image.state.values;
    switch (command) {
    case CG_INIT:
        m->image.state.lastSnap = a0;
        m->image.state.lastCommand = a1;
        v[0] = a0, v[1] = a1, v[2] = a2;
        CLM_Print(m, CG_PRINT, CLM_T_CG_INIT, 3);
        CGM_World(m);
        return 0;
    case CG_SHUTDOWN: CLM_Print(m, CG_PRINT, CLM_T_CG_SHUTDOWN, 0); return 0;
    case CG_DRAW_ACTIVE_FRAME:
        CGM_Walk(m, a0);
        CGM_Render(m, a0);
        return 0;
    case CG_CONSOLE_COMMAND:
        return CLM_ConsoleCommand(m, CG_ARGV, CLM_N_SWEEP_CG, m->image.data.cgCalls, m->image.data.cgCallCount, CG_PRINT,
                                  CLM_T_CG_CALL);
    default: return 0;
    }
}

// == the exports

#if defined(CLMOD_UI) || defined(CLMOD_CGAME)
#define CLMOD_EXPORT extern "C" __declspec(dllexport)
#ifdef CLMOD_UI
#define CLMOD_SELF clm_ui
// UIM_Main takes one argument, so the other two are dropped here and vmMain below can be the same
// for both libraries.
#define CLMOD_MAIN(c, a0, a1, a2) UIM_Main(c, a0)
#else
#define CLMOD_SELF clm_cgame
#define CLMOD_MAIN(c, a0, a1, a2) CGM_Main(c, a0, a1, a2)
#endif

CLMOD_EXPORT void dllEntry(clmSyscall_t syscallptr) { CLM_Reset(&CLMOD_SELF, syscallptr); }

// The engine passes ten arguments after the command; those without a name are ignored.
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

// The constructor runs during static initialisation, so linking this file into a test is enough to
// register both modules before main starts.
static struct clmRegister_t {
    clmRegister_t() {
        Sys_StubRegisterDll("ui", UIM_Entry, UIM_VmMain);
        Sys_StubRegisterDll("cgame", CGM_Entry, CGM_VmMain);
    }
} clm_register;
#endif
