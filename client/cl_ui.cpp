// The UI module: starting and stopping it, the console commands it may take, and the system calls
// that are its own (the ones it shares with the client-game module are in cl_vmcalls.cpp). The
// client cannot run without it: the menus and the connect screen are its.
#include "client.h"
#include "keys.h"

// Gathers the module's view of the connection from all three state records: the connect count and
// last server message from clc, the state, server name and update text from cls, the client number
// from the newest valid snapshot in cl. Each text is cut to the size of its destination field.
static void CL_GetClientState(uiClientState_t *state) {
    state->connectPacketCount = clc.connectPacketCount;
    state->connState = cls.state;
    V_strncpyz(state->servername, cls.servername, sizeof(state->servername));
    V_strncpyz(state->updateInfoString, cls.updateInfoString, sizeof(state->updateInfoString));
    V_strncpyz(state->messageString, clc.serverMessage, sizeof(state->messageString));
    state->clientNum = cl.snap.ps.clientNum;
}

// Returns 1 only when a string was copied. An index out of range or an unset string leaves an
// empty text and returns 0. The size test has to come first: BUF gives NULL for sizes below 1, and
// the later branches write buf[0].
static int CL_GetConfigString(int index, char *buf, int size) {
    if (size < 1) return 0;
    if (index < 0 || index >= MAX_CONFIGSTRINGS) {
        buf[0] = 0;
        return 0;
    }
    int offset = cl.gameState.stringOffsets[index];
    // Offset 0 stands for "not set", so it is never taken as a position in stringData.
    if (!offset) {
        buf[0] = 0;
        return 0;
    }
    V_strncpyz(buf, cl.gameState.stringData + offset, size);
    return 1;
}

// The UI's calls that are the client-game module's services under another number: its number's
// client-game number, -1 for the calls that are the UI's own or refused.
static int CL_UICommonService(int call) {
    // Each pair is {UI number, client-game number}. A call belongs here only if both modules pass
    // its arguments at the same places, because CL_CommonSystemCall reads the UI's args unchanged.
    static const int16_t common[][2] = {
        {UI_ERROR, CG_ERROR}, {UI_PRINT, CG_PRINT}, {UI_MILLISECONDS, CG_MILLISECONDS},
        {UI_CVAR_SET, CG_CVAR_SET}, {UI_CVAR_VARIABLESTRINGBUFFER, CG_CVAR_VARIABLESTRINGBUFFER},
        {UI_ARGC, CG_ARGC}, {UI_ARGV, CG_ARGV}, {UI_FS_FOPENFILE, CG_FS_FOPENFILE}, {UI_FS_READ, CG_FS_READ},
        {UI_FS_WRITE, CG_FS_WRITE}, {UI_FS_FCLOSEFILE, CG_FS_FCLOSEFILE}, {UI_R_REGISTERMODEL, CG_R_REGISTERMODEL},
        {UI_R_REGISTERSKIN, CG_R_REGISTERSKIN}, {UI_R_REGISTERSHADERNOMIP, CG_R_REGISTERSHADERNOMIP},
        {UI_R_CLEARSCENE, CG_R_CLEARSCENE}, {UI_R_ADDREFENTITYTOSCENE, CG_R_ADDREFENTITYTOSCENE},
        {UI_R_ADDPOLYTOSCENE, CG_R_ADDPOLYTOSCENE}, {UI_R_ADDLIGHTTOSCENE, CG_R_ADDLIGHTTOSCENE},
        {UI_R_RENDERSCENE, CG_R_RENDERSCENE}, {UI_R_SETCOLOR, CG_R_SETCOLOR},
        {UI_R_DRAWSTRETCHPIC, CG_R_DRAWSTRETCHPIC}, {UI_UPDATESCREEN, CG_UPDATESCREEN},
        {UI_S_REGISTERSOUND, CG_S_REGISTERSOUND}, {UI_S_STARTLOCALSOUND, CG_S_STARTLOCALSOUND},
        {UI_KEY_ISDOWN, CG_KEY_ISDOWN}, {UI_KEY_GETCATCHER, CG_KEY_GETCATCHER}, {UI_KEY_SETCATCHER, CG_KEY_SETCATCHER},
        {UI_GETGLCONFIG, CG_GETGLCONFIG}, {UI_CVAR_REGISTER, CG_CVAR_REGISTER}, {UI_CVAR_UPDATE, CG_CVAR_UPDATE},
        {UI_MEMORY_REMAINING, CG_MEMORY_REMAINING}, {UI_R_REGISTERFONT, CG_R_REGISTERFONT},
        {UI_R_MODELBOUNDS, CG_R_MODELBOUNDS}, {UI_PC_ADD_GLOBAL_DEFINE, CG_PC_ADD_GLOBAL_DEFINE},
        {UI_PC_LOAD_SOURCE, CG_PC_LOAD_SOURCE}, {UI_PC_FREE_SOURCE, CG_PC_FREE_SOURCE},
        {UI_PC_READ_TOKEN, CG_PC_READ_TOKEN}, {UI_PC_SOURCE_FILE_AND_LINE, CG_PC_SOURCE_FILE_AND_LINE},
        {UI_S_STOPBACKGROUNDTRACK, CG_S_STOPBACKGROUNDTRACK}, {UI_S_STARTBACKGROUNDTRACK, CG_S_STARTBACKGROUNDTRACK},
        {UI_REAL_TIME, CG_REAL_TIME}, {UI_CIN_PLAYCINEMATIC, CG_CIN_PLAYCINEMATIC},
        {UI_CIN_STOPCINEMATIC, CG_CIN_STOPCINEMATIC}, {UI_CIN_RUNCINEMATIC, CG_CIN_RUNCINEMATIC},
        {UI_CIN_DRAWCINEMATIC, CG_CIN_DRAWCINEMATIC}, {UI_CIN_SETEXTENTS, CG_CIN_SETEXTENTS},
        {UI_R_REMAP_SHADER, CG_R_REMAP_SHADER}, {UI_FS_SEEK, CG_FS_SEEK}, {UI_MEMSET, CG_MEMSET},
        {UI_MEMCPY, CG_MEMCPY}, {UI_STRNCPY, CG_STRNCPY}, {UI_SIN, CG_SIN}, {UI_COS, CG_COS}, {UI_ATAN2, CG_ATAN2},
        {UI_SQRT, CG_SQRT}, {UI_FLOOR, CG_FLOOR}, {UI_CEIL, CG_CEIL},
    };
    for (const auto &c : common) {
        if (c[0] == call) return c[1];
    }
    return -1;
}

// The ping queue's slot a call names; a slot outside the queue answers as an empty one.
static bool CL_UIPingSlot(int n) { return n >= 0 && n < UI_MAX_PINGREQUESTS; }

static void CL_UIClipboard(char *buf, int size) {
    // BUF returns NULL for a size below 1; leaving here also avoids fetching a clipboard text that
    // nobody would receive.
    if (!buf) return;
    char *text = Sys_GetClipboardData();
    // With no clipboard text the module gets an empty string, not its buffer's old contents.
    V_strncpyz(buf, text ? text : "", size);
    if (text) Z_Free(text);
}

// Serves the UI's own calls directly and sends the rest through the default case. args[0] is the
// call number and the arguments start at args[1]; calls with nothing to report return 0.
int32_t CL_UISystemCalls(int32_t *args) {
    static const char *const ui = "UI";
    const int call = args[0];
// Both macros carry the module name and call number into the error text. TEXT raises a drop error
// on a NULL address, while BUF yields NULL for a size below 1, so a case must test the size or
// pass the buffer to code that copes with NULL.
#define TEXT(i) CL_VMText(ui, call, args[i])
#define BUF(i, size) CL_VMBuffer(ui, call, args[i], size)
    switch (call) {
    // The result is a 32-bit word, so a float travels as its bits: 1.0 comes back as 1065353216,
    // not as 1.
    case UI_CVAR_VARIABLEVALUE: return V_FloatWord(Cvar_VariableValue(TEXT(1)));
    // as the player sets them: read-only, latched and cheat cvars keep their protection
    case UI_CVAR_SETVALUE: Cvar_SetValueSafe(TEXT(1), V_WordFloat(args[2])); return 0;
    case UI_CVAR_RESET: Cvar_Reset(TEXT(1)); return 0;
    case UI_CVAR_CREATE: Cvar_Get(TEXT(1), TEXT(2), args[3]); return 0;
    case UI_CVAR_INFOSTRINGBUFFER:
        if (args[3] > 0) Cvar_InfoStringBuffer(args[1], BUF(2, args[3]), args[3]);
        return 0;
    case UI_CMD_EXECUTETEXT:
        // The test works as a range, so it relies on EXEC_NOW being the lowest of the exec values
        // and EXEC_APPEND the highest.
        if (args[1] < EXEC_NOW || args[1] > EXEC_APPEND) Com_Error(ERR_DROP, "UI system call %i: bad exec_when %i", call, args[1]);
        // Run now, a "vid_restart" or "map" would free the module whose code is making this call:
        // such text goes in front of the buffer instead, before anything else queued.
        Cbuf_ExecuteText(args[1] == EXEC_NOW ? EXEC_INSERT : args[1], TEXT(2));
        return 0;
    case UI_FS_GETFILELIST:
        // The second text is optional: VM_ArgString lets a NULL through, where TEXT would raise an
        // error.
        return FS_GetFileList(TEXT(1), VM_ArgString(args[2]), BUF(3, args[4]), args[4]);
    case UI_CM_LERPTAG:
        // the renderer's answer is not handed on
        re.LerpTag((orientation_t *)CL_VMMemory(ui, call, args[1], 1, sizeof(orientation_t)), args[2], args[3], args[4],
                   V_WordFloat(args[5]), TEXT(6));
        return 0;

    case UI_KEY_KEYNUMTOSTRINGBUF:
        if (args[3] > 0) V_strncpyz(BUF(2, args[3]), Key_KeynumToString(args[1]), args[3]);
        return 0;
    case UI_KEY_GETBINDINGBUF:
        if (args[3] > 0) {
            // A key without a binding gives NULL, which is copied as an empty string.
            const char *binding = Key_GetBinding(args[1]);
            V_strncpyz(BUF(2, args[3]), binding ? binding : "", args[3]);
        }
        return 0;
    case UI_KEY_SETBINDING: Key_SetBinding(args[1], TEXT(2)); return 0;
    case UI_KEY_GETOVERSTRIKEMODE: return Key_GetOverstrikeMode();
    case UI_KEY_SETOVERSTRIKEMODE: Key_SetOverstrikeMode(args[1]); return 0;
    case UI_KEY_CLEARSTATES: Key_ClearStates(); return 0;
    case UI_GETCLIPBOARDDATA: CL_UIClipboard(BUF(1, args[2]), args[2]); return 0;

    case UI_GETCLIENTSTATE:
        // The record is written straight into the module's memory, so module and engine must agree
        // on the layout of uiClientState_t.
        CL_GetClientState((uiClientState_t *)CL_VMMemory(ui, call, args[1], 1, sizeof(uiClientState_t)));
        return 0;
    case UI_GETCONFIGSTRING: return CL_GetConfigString(args[1], BUF(2, args[3]), args[3]);

    case UI_LAN_GETPINGQUEUECOUNT: return LAN_GetPingQueueCount();
    case UI_LAN_CLEARPING:
        if (CL_UIPingSlot(args[1])) LAN_ClearPing(args[1]);
        return 0;
    case UI_LAN_GETPING: {
        char *buf = BUF(2, args[3]);
        // Both addresses are resolved before the slot is looked at, so a bad one is an error even
        // for a slot outside the queue. Unlike the text buffer, the ping address is required.
        int32_t *ping = (int32_t *)CL_VMMemory(ui, call, args[4], 1, sizeof(int32_t));
        // Slot UI_MAX_PINGREQUESTS is already outside the queue: it answers with an empty address
        // and a ping of 0.
        if (!CL_UIPingSlot(args[1])) {
            if (buf) buf[0] = 0;
            *ping = 0;
        } else {
            LAN_GetPing(args[1], buf, args[3], ping);
        }
        return 0;
    }
    case UI_LAN_GETPINGINFO: {
        char *buf = BUF(2, args[3]);
        if (!CL_UIPingSlot(args[1])) {
            if (buf) buf[0] = 0;
        } else {
            LAN_GetPingInfo(args[1], buf, args[3]);
        }
        return 0;
    }
    case UI_LAN_GETSERVERCOUNT: return LAN_GetServerCount(args[1]);
    case UI_LAN_GETSERVERADDRESSSTRING: LAN_GetServerAddressString(args[1], args[2], BUF(3, args[4]), args[4]); return 0;
    case UI_LAN_GETSERVERINFO: LAN_GetServerInfo(args[1], args[2], BUF(3, args[4]), args[4]); return 0;
    case UI_LAN_MARKSERVERVISIBLE: LAN_MarkServerVisible(args[1], args[2], args[3] != 0); return 0;
    case UI_LAN_UPDATEVISIBLEPINGS: return LAN_UpdateVisiblePings(args[1]);
    case UI_LAN_RESETPINGS: LAN_ResetPings(args[1]); return 0;
    case UI_LAN_LOADCACHEDSERVERS: LAN_LoadCachedServers(); return 0;
    case UI_LAN_SAVECACHEDSERVERS: LAN_SaveServersToCache(); return 0;
    case UI_LAN_ADDSERVER: return LAN_AddServer(args[1], TEXT(2), TEXT(3));
    case UI_LAN_REMOVESERVER: LAN_RemoveServer(args[1], TEXT(2)); return 0;
    case UI_LAN_SERVERSTATUS: return LAN_GetServerStatus(TEXT(1), BUF(2, args[3]), args[3]);
    case UI_LAN_GETSERVERPING: return LAN_GetServerPing(args[1], args[2]);
    case UI_LAN_SERVERISVISIBLE: return LAN_ServerIsVisible(args[1], args[2]);
    case UI_LAN_COMPARESERVERS: return LAN_CompareServers(args[1], args[2], args[3], args[4], args[5]);
    case UI_IGNORED: return 0;
    default: {
        // Translates the number for the shared handler. args[0] keeps the UI's own number, which
        // that handler uses in its messages.
        int service = CL_UICommonService(call);
        if (service == CG_CIN_PLAYCINEMATIC) Com_DPrintf("UI_CIN_PlayCinematic\n");
        int32_t result;
        // The sign test keeps -1 away from the shared handler, and result is read only after that
        // handler returned true, since it leaves it unset otherwise.
        if (service >= 0 && CL_CommonSystemCall(uivm, ui, service, args, &result)) return result;
        Com_Error(ERR_DROP, "Bad UI system trap: %ld", (long)call);
    }
    }
#undef TEXT
#undef BUF
}

void CL_InitUI(void) {
    // On a pure server the player's vm_ui setting is not consulted.
    vmInterpret_t interpret = cl_connectedToPureServer ? VMI_COMPILED : (vmInterpret_t)Cvar_VariableIntegerValue("vm_ui");
    uivm = VM_Create("ui", CL_UISystemCalls, interpret);
    if (!uivm) Com_Error(ERR_FATAL, "VM_Create on UI failed");

    // The version is asked before UI_INIT, so a module with another interface is turned away
    // before it starts up.
    int v = VM_Call(uivm, UI_GETAPIVERSION);
    if (v != UI_API_VERSION && v != 4) {
        Com_Error(ERR_DROP, "User Interface is version %d, expected %d", v, UI_API_VERSION);
    }
    // The argument is true from CONN_CONNECTING (3) to CONN_PRIMED (7), that is, while a
    // connection is being made; CONN_DISCONNECTED (1), CONN_ACTIVE (8) and CONN_CINEMATIC (9) give
    // false.
    VM_Call(uivm, UI_INIT, cls.state >= CONN_CONNECTING && cls.state < CONN_ACTIVE);
    if (!clc.demoplaying && !cl_connectedToCheatServer) Cvar_SetCheatState();
}

// Does no harm when no module is loaded: the key catcher and started flag are reset, then it
// returns.
void CL_ShutdownUI(void) {
    // Only the UI's bit goes: with console and UI both catching, 3 becomes 1.
    cls.keyCatchers &= ~KEYCATCHER_UI;
    cls.uiStarted = 0;
    if (!uivm) return;
    vm_t *vm = uivm;
    // Cleared before the module is called, so if an error during its shutdown leads back here, the
    // second pass finds NULL and does not shut down or free it again.
    uivm = NULL;
    Com_CallDuringError([](void *module) { VM_Call((vm_t *)module, UI_SHUTDOWN); }, vm);
    // Must stay last, because UI_SHUTDOWN runs the module's own code.
    VM_Free(vm);
}

// Only the time is passed; the module can read the command's words through UI_ARGC and UI_ARGV.
// True means the module took the command, and without a module the answer is false.
bool UI_GameCommand(void) {
    if (!uivm) return false;
    return VM_Call(uivm, UI_CONSOLE_COMMAND, cls.realtime) != 0;
}
