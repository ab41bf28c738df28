// The UI module: starting and stopping it, the console commands it may take, and the system calls
// it has so far. The client cannot run without it: the menus and the connect screen are its.
#include "client.h"

static void CL_GetClientState(uiClientState_t *state) {
    state->connectPacketCount = clc.connectPacketCount;
    state->connState = cls.state;
    V_strncpyz(state->servername, cls.servername, sizeof(state->servername));
    V_strncpyz(state->updateInfoString, cls.updateInfoString, sizeof(state->updateInfoString));
    V_strncpyz(state->messageString, clc.serverMessage, sizeof(state->messageString));
    state->clientNum = cl.snap.ps.clientNum;
}

static int CL_GetConfigString(int index, char *buf, int size) {
    if (size < 1) return 0;
    if (index < 0 || index >= MAX_CONFIGSTRINGS) {
        buf[0] = 0;
        return 0;
    }
    int offset = cl.gameState.stringOffsets[index];
    if (!offset) {
        buf[0] = 0;
        return 0;
    }
    V_strncpyz(buf, cl.gameState.stringData + offset, size);
    return 1;
}

static int32_t CL_UISystemCalls(int32_t *args) {
    static const char *const ui = "UI";
    int call = args[0];
    switch (call) {
    case UI_ERROR: Com_Error(ERR_DROP, "%s", CL_VMText(ui, call, args[1]));
    case UI_PRINT: Com_Printf("%s", CL_VMText(ui, call, args[1])); return 0;
    case UI_MILLISECONDS: return Sys_Milliseconds();
    case UI_CVAR_SET: Cvar_SetSafe(CL_VMText(ui, call, args[1]), CL_VMText(ui, call, args[2])); return 0;
    case UI_CVAR_VARIABLEVALUE: return V_FloatWord(Cvar_VariableValue(CL_VMText(ui, call, args[1])));
    case UI_CVAR_VARIABLESTRINGBUFFER:
        if (args[3] > 0) Cvar_VariableStringBuffer(CL_VMText(ui, call, args[1]), CL_VMBuffer(ui, call, args[2], args[3]), args[3]);
        return 0;
    case UI_CVAR_SETVALUE: Cvar_SetValue(CL_VMText(ui, call, args[1]), V_WordFloat(args[2])); return 0;
    case UI_CVAR_RESET: Cvar_Reset(CL_VMText(ui, call, args[1])); return 0;
    case UI_CVAR_CREATE: Cvar_Get(CL_VMText(ui, call, args[1]), CL_VMText(ui, call, args[2]), args[3]); return 0;
    case UI_CVAR_INFOSTRINGBUFFER:
        if (args[3] > 0) Cvar_InfoStringBuffer(args[1], CL_VMBuffer(ui, call, args[2], args[3]), args[3]);
        return 0;
    case UI_ARGC: return Cmd_Argc();
    case UI_ARGV:
        if (args[3] > 0) Cmd_ArgvBuffer(args[1], CL_VMBuffer(ui, call, args[2], args[3]), args[3]);
        return 0;
    case UI_CMD_EXECUTETEXT: Cbuf_ExecuteText(args[1], CL_VMText(ui, call, args[2])); return 0;
    case UI_UPDATESCREEN: SCR_UpdateScreen(); return 0;
    case UI_KEY_GETCATCHER: return cls.keyCatchers;
    case UI_KEY_SETCATCHER: cls.keyCatchers = args[1]; return 0;
    case UI_GETGLCONFIG:
        memcpy(CL_VMMemory(ui, call, args[1], 1, sizeof(glConfig_t)), &cls.glconfig, sizeof(glConfig_t));
        return 0;
    case UI_GETCLIENTSTATE:
        CL_GetClientState((uiClientState_t *)CL_VMMemory(ui, call, args[1], 1, sizeof(uiClientState_t)));
        return 0;
    case UI_GETCONFIGSTRING: return CL_GetConfigString(args[1], CL_VMBuffer(ui, call, args[2], args[3]), args[3]);
    case UI_CVAR_REGISTER:
        Cvar_Register((vmCvar_t *)VM_CheckRange(args[1], 1, sizeof(vmCvar_t)), CL_VMText(ui, call, args[2]),
                      CL_VMText(ui, call, args[3]), args[4]);
        return 0;
    case UI_CVAR_UPDATE: Cvar_Update((vmCvar_t *)CL_VMMemory(ui, call, args[1], 1, sizeof(vmCvar_t))); return 0;
    case UI_MEMORY_REMAINING: return Hunk_MemoryRemaining();
    default: Com_Error(ERR_DROP, "Bad UI system trap: %ld", (long)call);
    }
}

void CL_InitUI(void) {
    vmInterpret_t interpret = cl_connectedToPureServer ? VMI_COMPILED : (vmInterpret_t)Cvar_VariableIntegerValue("vm_ui");
    uivm = VM_Create("ui", CL_UISystemCalls, interpret);
    if (!uivm) Com_Error(ERR_FATAL, "VM_Create on UI failed");

    int v = VM_Call(uivm, UI_GETAPIVERSION);
    if (v != UI_API_VERSION && v != 4) {
        Com_Error(ERR_DROP, "User Interface is version %d, expected %d", v, UI_API_VERSION);
    }
    VM_Call(uivm, UI_INIT, cls.state >= CONN_CONNECTING && cls.state < CONN_ACTIVE);
    if (!clc.demoplaying && !cl_connectedToCheatServer) Cvar_SetCheatState();
}

void CL_ShutdownUI(void) {
    cls.keyCatchers &= ~KEYCATCHER_UI;
    cls.uiStarted = 0;
    if (!uivm) return;
    vm_t *vm = uivm;
    uivm = NULL;
    Com_CallDuringError([](void *module) { VM_Call((vm_t *)module, UI_SHUTDOWN); }, vm);
    VM_Free(vm);
}

bool UI_GameCommand(void) {
    if (!uivm) return false;
    return VM_Call(uivm, UI_CONSOLE_COMMAND, cls.realtime) != 0;
}
