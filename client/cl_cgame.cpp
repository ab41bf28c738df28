// The client-game module: loading and unloading it, its clock (the server time it draws, kept in
// step with the snapshots, and the move to the active state on the first one), handing it the game
// state, snapshots, user commands and reliable server commands (with split configstrings put back
// together), and the system calls that are its own (the ones the UI module has too are in
// cl_vmcalls.cpp).
#include "client.h"
#include "keys.h"

#include "../collision/collision.h"
#include "../sound/sound.h"

#include <stdlib.h>

// == game state and snapshots as the module reads them

bool CL_GetSnapshot(int snapshotNumber, snapshot_t *snapshot) {
    // The module can only ask for what has arrived. The code below counts on Com_Error not
    // returning.
    if (snapshotNumber > cl.snap.messageNum) {
        Com_Error(ERR_DROP, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
    }
    // The snapshots lie in a ring, and an older one has had its slot reused. With a ring of 32 and
    // 100 as the newest, 69 can still be had, while 68 shares slot 4 with 100.
    if (cl.snap.messageNum - snapshotNumber >= PACKET_BACKUP) return false;
    const clSnap_t *clSnap = &cl.snapshots[snapshotNumber & PACKET_MASK];
    if (!clSnap->valid) return false;
    // Entities lie in a ring of their own that all snapshots share. A snapshot can still have its
    // slot while later ones have written over its entities, so this is tested separately.
    if (cl.parseEntitiesNum - clSnap->parseEntitiesNum >= MAX_PARSE_ENTITIES) return false;

    snapshot->snapFlags = clSnap->snapFlags;
    snapshot->serverCommandSequence = clSnap->serverCommandNum;
    snapshot->ping = clSnap->ping;
    snapshot->serverTime = clSnap->serverTime;
    memcpy(snapshot->areamask, clSnap->areamask, sizeof(snapshot->areamask));
    snapshot->ps = clSnap->ps;
    int count = clSnap->numEntities;
    // The module's array has a fixed size, so the entities past its end are left out and the rest
    // of the snapshot is still delivered.
    if (count > MAX_ENTITIES_IN_SNAPSHOT) {
        Com_DPrintf("CL_GetSnapshot: truncated %i entities to %i\n", count, MAX_ENTITIES_IN_SNAPSHOT);
        count = MAX_ENTITIES_IN_SNAPSHOT;
    }
    snapshot->numEntities = count;
    for (int i = 0; i < count; i++) {
        // The list may run over the end of the ring. If it had 2048 places and the first entity
        // were at 2046, the order would be 2046, 2047, 0, 1. The mask needs a power of two.
        snapshot->entities[i] = cl.parseEntities[(clSnap->parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
    }
    return true;
}

bool CL_GetUserCmd(int cmdNumber, usercmd_t *ucmd) {
    if (cmdNumber > cl.cmdNumber) Com_Error(ERR_DROP, "CL_GetUserCmd: %i >= %i", cmdNumber, cl.cmdNumber);
    // Only the last CMD_BACKUP commands are kept. With 64 of them and 200 as the current one, 137
    // is the oldest still there; 136 would land in slot 8, where 200 is now.
    if (cmdNumber <= cl.cmdNumber - CMD_BACKUP) return false;
    *ucmd = cl.cmds[cmdNumber & CMD_MASK];
    return true;
}

// Rebuilds the game state with one configstring replaced; the current tokens are the "cs" command.
static void CL_ConfigstringModified(void) {
    int index = atoi(Cmd_Argv(1));
    if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "configstring > MAX_CONFIGSTRINGS");
    const char *s = Cmd_ArgsFrom(2);
    const char *old = cl.gameState.stringData + cl.gameState.stringOffsets[index];
    // An unchanged string costs no rebuild, and CL_SystemInfoChanged is not called for it either.
    if (!strcmp(old, s)) return;

    static gameState_t oldGs;  // too large for the stack
    // The strings are packed one after another, so a longer one cannot be put in place. All of
    // them are laid out again from this copy.
    oldGs = cl.gameState;
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    // Byte 0 stays a terminator. Every index without a string keeps offset 0 from the memset and
    // so reads as "".
    cl.gameState.dataCount = 1;
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        const char *dup = i == index ? s : oldGs.stringData + oldGs.stringOffsets[i];
        if (!dup[0]) continue;
        int len = (int)strlen(dup);
        // Counts the terminator and tests before copying. From a dataCount of 1, "abc" goes to
        // offset 1 and takes 4 bytes, so the next string starts at 5.
        if (len + 1 + cl.gameState.dataCount > MAX_GAMESTATE_CHARS) Com_Error(ERR_DROP, "MAX_GAMESTATE_CHARS exceeded");
        cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
        memcpy(cl.gameState.stringData + cl.gameState.dataCount, dup, len + 1);
        cl.gameState.dataCount += len + 1;
    }
    // Comes after the rebuild, so that the new system info is already in cl.gameState.
    if (index == CS_SYSTEMINFO) CL_SystemInfoChanged();
}

// True means the current tokens are a command for the module to carry out. False means it was used
// up here or is no longer to be had. Pieces of a split configstring are gathered in the static
// buffer across calls, so the commands have to be asked for in order.
bool CL_GetServerCommand(int serverCommandNumber) {
    static char bigConfigString[BIG_INFO_STRING];

    if (serverCommandNumber <= clc.serverCommandSequence - MAX_RELIABLE_COMMANDS) {
        if (clc.demoplaying) return false;  // a demo recorded late may lack early commands
        Com_Error(ERR_DROP, "CL_GetServerCommand: a reliable command was cycled out");
    }
    if (serverCommandNumber > clc.serverCommandSequence) {
        Com_Error(ERR_DROP, "CL_GetServerCommand: requested a command not received");
    }

    const char *s = clc.serverCommands[serverCommandNumber & (MAX_RELIABLE_COMMANDS - 1)];
    // Set before the command is looked at, so pieces and refused commands count as executed too.
    // CL_InitCGame hands this number to a newly loaded module.
    clc.lastExecutedServerCommand = serverCommandNumber;
    Com_DPrintf("serverCommand: %i : %s\n", serverCommandNumber, s);

    // Goes round again only after "bcs2", when the joined text takes the place of the received
    // command.
    for (;;) {
        Cmd_TokenizeString(s);
        const char *cmd = Cmd_Argv(0);

        if (!strcmp(cmd, "disconnect")) {
            if (Cmd_Argc() >= 2) Com_Error(ERR_SERVERDISCONNECT, "Server Disconnected - %s", Cmd_Argv(1));
            Com_Error(ERR_SERVERDISCONNECT, "Server disconnected\n");
        }
        if (!strcmp(cmd, "bcs0")) {
            // Starts the command with a quote left open, which "bcs2" closes. The pieces ab, cd
            // and ef for index 5 end up as cs 5 "abcdef".
            Com_sprintf(bigConfigString, sizeof(bigConfigString), "cs %s \"%s", Cmd_Argv(1), Cmd_Argv(2));
            return false;
        }
        if (!strcmp(cmd, "bcs1")) {
            s = Cmd_Argv(2);
            // An overlong string ends the game with an error, because a configstring cut short
            // would be taken for a whole one.
            if (strlen(bigConfigString) + strlen(s) >= BIG_INFO_STRING) Com_Error(ERR_DROP, "bcs exceeded BIG_INFO_STRING");
            V_strcat(bigConfigString, sizeof(bigConfigString), s);
            return false;
        }
        if (!strcmp(cmd, "bcs2")) {
            s = Cmd_Argv(2);
            // One more than for "bcs1", for the closing quote.
            if (strlen(bigConfigString) + strlen(s) + 1 >= BIG_INFO_STRING) {
                Com_Error(ERR_DROP, "bcs exceeded BIG_INFO_STRING");
            }
            V_strcat(bigConfigString, sizeof(bigConfigString), s);
            V_strcat(bigConfigString, sizeof(bigConfigString), "\"");
            s = bigConfigString;
            continue;  // the whole command, as if it had come in one piece
        }
        if (!strcmp(cmd, "cs")) {
            CL_ConfigstringModified();
            Cmd_TokenizeString(s);  // the module reads the arguments
            return true;
        }
        if (!strcmp(cmd, "map_restart")) {
            Con_ClearNotify();
            // The command numbers go on, so CL_GetUserCmd still answers for moves made before the
            // restart, but with zeroed commands.
            memset(cl.cmds, 0, sizeof(cl.cmds));
            return true;
        }
        if (!strcmp(cmd, "clientLevelShot")) {
            // a remote server must not overwrite local level shots
            if (!com_sv_running->integer) return false;
            Con_Close();
            // Each wait holds the command buffer back for a frame, so the shot is taken some
            // frames after the console was told to close.
            Cbuf_AddText("wait ; wait ; wait ; wait ; screenshot levelshot\n");
            return true;
        }
        return true;
    }
}

// == system calls

static void CL_CgameTrace(const char *m, int call, int32_t *args, bool transformed, int capsule) {
    // The word args[0] is the number of the call, so parameters start at args[1]. Addresses come
    // from the module and are turned into pointers with the count and size of what will be read or
    // written there.
    trace_t *results = (trace_t *)CL_VMMemory(m, call, args[1], 1, sizeof(trace_t));
    const float *start = (const float *)CL_VMMemory(m, call, args[2], 1, sizeof(vec3_t));
    const float *end = (const float *)CL_VMMemory(m, call, args[3], 1, sizeof(vec3_t));
    // no box is a point
    const float *mins = (const float *)CL_VMOptional(m, call, args[4], 1, sizeof(vec3_t));
    const float *maxs = (const float *)CL_VMOptional(m, call, args[5], 1, sizeof(vec3_t));
    // The words args[8] and args[9] belong to the transformed calls alone, so they are not looked
    // at for a plain trace.
    if (!transformed) {
        CM_BoxTrace(results, start, end, mins, maxs, args[6], args[7], capsule);
        return;
    }
    CM_TransformedBoxTrace(results, start, end, mins, maxs, args[6], args[7],
                           (const float *)CL_VMMemory(m, call, args[8], 1, sizeof(vec3_t)),
                           (const float *)CL_VMMemory(m, call, args[9], 1, sizeof(vec3_t)), capsule);
}

// The renderer writes a token of any length into what the module gave, and cannot take no room.
static int32_t CL_CgameEntityToken(const char *m, int call, int32_t *args) {
    char *buffer = CL_VMBuffer(m, call, args[1], args[2]);
    if (buffer) return re.GetEntityToken(buffer, args[2]);
    // With no buffer the renderer still gets one byte to write to, and the module still gets the
    // result of the call.
    char none[1];
    return re.GetEntityToken(none, sizeof(none));
}

static float *CL_CgameVector(int call, int32_t vmAddr) {
    return (float *)CL_VMMemory("cgame", call, vmAddr, 1, sizeof(vec3_t));
}

// Carries out one call: args[0] selects it, the following words are its parameters and the return
// value is the module's result, 0 where there is none. Floats travel as the bits of a 32-bit word,
// which FLT unpacks and V_FloatWord packs again.
int32_t CL_CgameSystemCalls(int32_t *args) {
    static const char *const cg = "cgame";
    const int call = args[0];
#define VEC(i) CL_CgameVector(call, args[i])
#define FLT(i) V_WordFloat(args[i])
    switch (call) {
    case CG_ARGS:
        // Without room for at least one character the module's memory is left untouched.
        if (args[2] > 0) Cmd_ArgsBuffer(CL_VMBuffer(cg, call, args[1], args[2]), args[2]);
        return 0;
    case CG_SENDCONSOLECOMMAND: Cbuf_AddText(CL_VMText(cg, call, args[1])); return 0;
    // Registered without a function, since the code behind the name is in the module, which runs
    // console commands through CL_GameCommand.
    case CG_ADDCOMMAND: Cmd_AddCommand(CL_VMText(cg, call, args[1]), NULL); return 0;
    case CG_REMOVECOMMAND: Cmd_RemoveCommandSafe(CL_VMText(cg, call, args[1])); return 0;
    case CG_SENDCLIENTCOMMAND: CL_AddReliableCommand(CL_VMText(cg, call, args[1])); return 0;

    case CG_CM_LOADMAP: {
        // CM_LoadMap wants a place for the checksum; the module is not given it.
        int checksum;
        CM_LoadMap(CL_VMText(cg, call, args[1]), 1, &checksum);
        return 0;
    }
    case CG_CM_NUMINLINEMODELS: return CM_NumInlineModels();
    case CG_CM_INLINEMODEL: return CM_InlineModel(args[1]);
    case CG_CM_TEMPBOXMODEL: return CM_TempBoxModel(VEC(1), VEC(2), 0);
    case CG_CM_TEMPCAPSULEMODEL: return CM_TempBoxModel(VEC(1), VEC(2), 1);
    case CG_CM_POINTCONTENTS: return CM_PointContents(VEC(1), args[2]);
    case CG_CM_TRANSFORMEDPOINTCONTENTS: return CM_TransformedPointContents(VEC(1), args[2], VEC(3), VEC(4));
    case CG_CM_BOXTRACE: CL_CgameTrace(cg, call, args, false, 0); return 0;
    case CG_CM_TRANSFORMEDBOXTRACE: CL_CgameTrace(cg, call, args, true, 0); return 0;
    case CG_CM_CAPSULETRACE: CL_CgameTrace(cg, call, args, false, 1); return 0;
    case CG_CM_TRANSFORMEDCAPSULETRACE: CL_CgameTrace(cg, call, args, true, 1); return 0;
    case CG_CM_MARKFRAGMENTS:
        // Each array is checked against its own count: args[1] for the points, args[4] for the
        // point buffer and args[6] for the fragments.
        return re.MarkFragments(args[1], (const vec3_t *)CL_VMMemory(cg, call, args[2], args[1], sizeof(vec3_t)), VEC(3),
                                args[4], (float *)CL_VMMemory(cg, call, args[5], args[4], sizeof(vec3_t)), args[6],
                                (decalFragment_t *)CL_VMMemory(cg, call, args[7], args[6], sizeof(decalFragment_t)));

    // no origin: the sound follows its entity
    case CG_S_STARTSOUND:
        SI_StartSound((float *)CL_VMOptional(cg, call, args[1], 1, sizeof(vec3_t)), args[2], args[3], args[4]);
        return 0;
    case CG_S_CLEARLOOPINGSOUNDS: SI_ClearLoopingSounds(args[1]); return 0;
    case CG_S_ADDLOOPINGSOUND: SI_AddLoopingSound(args[1], VEC(2), VEC(3), args[4]); return 0;
    case CG_S_ADDREALLOOPINGSOUND: SI_AddRealLoopingSound(args[1], VEC(2), VEC(3), args[4]); return 0;
    case CG_S_STOPLOOPINGSOUND: SI_StopLoopingSound(args[1]); return 0;
    case CG_S_UPDATEENTITYPOSITION: SI_UpdateEntityPosition(args[1], VEC(2)); return 0;
    case CG_S_RESPATIALIZE:
        SI_Respatialize(args[1], VEC(2), (vec3_t *)CL_VMMemory(cg, call, args[3], 3, sizeof(vec3_t)), args[4]);
        return 0;

    case CG_R_LOADWORLDMAP: re.LoadWorld(CL_VMText(cg, call, args[1])); return 0;
    case CG_R_REGISTERSHADER: return re.RegisterShader(CL_VMText(cg, call, args[1]));
    case CG_R_ADDPOLYSTOSCENE: {
        // Rules out an overflow in the product below, as 65536 polygons of 65536 vertices would be
        // 2^32 and no longer fit an int. The division comes after the test for zero polygons.
        if (args[2] < 0 || args[4] < 0 || (args[4] && args[2] > INT32_MAX / args[4])) {
            Com_Error(ERR_DROP, "%s system call %i passed %i polygons of %i vertices", cg, call, args[4], args[2]);
        }
        const polyVertex_t *verts = (const polyVertex_t *)CL_VMMemory(cg, call, args[3], args[2] * args[4], sizeof(polyVertex_t));
        re.AddPolyToScene(args[1], args[2], verts, args[4]);
        return 0;
    }
    case CG_R_ADDADDITIVELIGHTTOSCENE:
        re.AddAdditiveLightToScene(VEC(1), FLT(2), FLT(3), FLT(4), FLT(5));
        return 0;
    case CG_R_LERPTAG:
        return re.LerpTag((orientation_t *)CL_VMMemory(cg, call, args[1], 1, sizeof(orientation_t)), args[2], args[3],
                          args[4], FLT(5), CL_VMText(cg, call, args[6]));
    case CG_R_LIGHTFORPOINT: return re.LightForPoint(VEC(1), VEC(2), VEC(3), VEC(4));
    case CG_R_INPVS: return re.inPVS(VEC(1), VEC(2));
    case CG_GET_ENTITY_TOKEN: return CL_CgameEntityToken(cg, call, args);

    case CG_GETGAMESTATE:
        memcpy(CL_VMMemory(cg, call, args[1], 1, sizeof(gameState_t)), &cl.gameState, sizeof(gameState_t));
        return 0;
    case CG_GETCURRENTSNAPSHOTNUMBER:
        *(int32_t *)CL_VMMemory(cg, call, args[1], 1, 4) = cl.snap.messageNum;
        *(int32_t *)CL_VMMemory(cg, call, args[2], 1, 4) = cl.snap.serverTime;
        return 0;
    case CG_GETSNAPSHOT:
        return CL_GetSnapshot(args[1], (snapshot_t *)CL_VMMemory(cg, call, args[2], 1, sizeof(snapshot_t)));
    case CG_GETSERVERCOMMAND: return CL_GetServerCommand(args[1]);
    case CG_GETCURRENTCMDNUMBER: return cl.cmdNumber;
    case CG_GETUSERCMD: return CL_GetUserCmd(args[1], (usercmd_t *)CL_VMMemory(cg, call, args[2], 1, sizeof(usercmd_t)));
    case CG_SETUSERCMDVALUE:
        cl.cgameUserCmdValue = args[1];
        cl.cgameSensitivity = FLT(2);
        return 0;
    case CG_KEY_GETKEY: return Key_GetKey(CL_VMText(cg, call, args[1]));
    case CG_SNAPVECTOR: Sys_RoundVector(VEC(1)); return 0;
    case CG_ACOS: return V_FloatWord(V_acos(FLT(1)));
    default: {
        int32_t result;
        // Calls not handled above are offered to the set shared with the UI module. Only a number
        // unknown there as well is an error.
        if (CL_CommonSystemCall(cgvm, cg, call, args, &result)) return result;
        Com_Error(ERR_DROP, "Bad cgame system trap: %ld", (long)call);
    }
    }
#undef VEC
#undef FLT
}

// == loading

void CL_InitCGame(void) {
    int t1 = Sys_Milliseconds();
    Con_Close();

    const char *info = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO];
    Com_sprintf(cl.mapname, sizeof(cl.mapname), "maps/%s.bsp", Info_ValueForKey(info, "mapname"));

    // On a pure server the vm_cgame setting is passed over and the compiled form is always asked
    // for.
    vmInterpret_t interpret = cl_connectedToPureServer ? VMI_COMPILED : (vmInterpret_t)Cvar_VariableIntegerValue("vm_cgame");
    cgvm = VM_Create("cgame", CL_CgameSystemCalls, interpret);
    if (!cgvm) Com_Error(ERR_DROP, "VM_Create on cgame failed");

    cls.state = CONN_LOADING;
    // the module loads its media here and may redraw the loading screen meanwhile
    VM_Call(cgvm, CG_INIT, clc.serverMessageSequence, clc.lastExecutedServerCommand, clc.clientNum);
    // Done after CG_INIT, when the cvars the module registers there exist. Demos and servers that
    // allow cheats are left out.
    if (!clc.demoplaying && !cl_connectedToCheatServer) Cvar_SetCheatState();

    // Only in this state does CL_SetCGameTime look for the first snapshot, so it is set once the
    // module has finished loading.
    cls.state = CONN_PRIMED;
    int t2 = Sys_Milliseconds();
    Com_Printf("CL_InitCGame: %5.2f seconds\n", (t2 - t1) / 1000.0);

    if (re.EndRegistration) re.EndRegistration();
    if (!Sys_MemoryIsLow()) Com_TouchMemory();
    Con_ClearNotify();
}

void CL_ShutdownCGame(void) {
    cls.keyCatchers &= ~KEYCATCHER_CGAME;
    cls.cgameStarted = 0;
    if (!cgvm) return;
    vm_t *vm = cgvm;
    // While it is NULL, CL_GameCommand reports commands as not handled and a second shutdown
    // returns early. The local pointer keeps the module for the last call and the free.
    cgvm = NULL;  // an error inside the shutdown entry must not call it again
    Com_CallDuringError([](void *module) { VM_Call((vm_t *)module, CG_SHUTDOWN); }, vm);
    VM_Free(vm);
}

// True when the module took the command held in the current tokens; without a module the answer is
// false.
bool CL_GameCommand(void) {
    if (!cgvm) return false;
    return VM_Call(cgvm, CG_CONSOLE_COMMAND) != 0;
}

// Draws at the time CL_SetCGameTime worked out, so that has to run first in a frame. The module
// must be loaded.
void CL_CGameRendering(int stereo) {
    VM_Call(cgvm, CG_DRAW_ACTIVE_FRAME, cl.serverTime, stereo, clc.demoplaying);
    VM_Debug(0);
}

// == the clock

static void CL_AdjustTimeDelta(void) {
    cl.newSnapshots = 0;
    if (clc.demoplaying) return;

    // The delta is what has to be added to the local clock to get server time. A snapshot of 10000
    // at a local 4000 gives 6000.
    int newDelta = cl.snap.serverTime - cls.realtime;
    int deltaDelta = abs(newDelta - cl.serverTimeDelta);
    // More than half a second off is too far to approach step by step, so the clock jumps. The old
    // server time is set as well, or the rule against running backwards would undo a jump back.
    if (deltaDelta > 500) {
        cl.serverTimeDelta = newDelta;
        cl.oldServerTime = cl.snap.serverTime;
        cl.serverTime = cl.snap.serverTime;
        if (cl_showTimeDelta->integer) Com_Printf("<RESET> ");
    } else if (deltaDelta > 100) {
        if (cl_showTimeDelta->integer) Com_Printf("<FAST> ");
        // Takes half the error away at each snapshot: with 5700 in use and 6000 measured, the
        // delta becomes 5850.
        cl.serverTimeDelta = (cl.serverTimeDelta + newDelta) >> 1;
    } else if (com_timescale->value == 0 || com_timescale->value == 1) {
        // drift 1 ms per snapshot towards running ahead, back off 2 when caught up
        if (cl.extrapolatedSnapshot) {
            cl.extrapolatedSnapshot = 0;
            cl.serverTimeDelta -= 2;
        } else {
            cl.serverTimeDelta++;
        }
    }
    if (cl_showTimeDelta->integer) Com_Printf("%i ", cl.serverTimeDelta);
}

static void CL_FirstSnapshot(void) {
    // The state stays primed, and the next snapshot is tried in the same way.
    if (cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE) return;
    cls.state = CONN_ACTIVE;
    cl.serverTimeDelta = cl.snap.serverTime - cls.realtime;
    cl.oldServerTime = cl.snap.serverTime;
    clc.timeDemoBaseTime = cl.snap.serverTime;
    if (cl_activeAction->string[0]) {
        Cbuf_AddText(cl_activeAction->string);
        // Emptied so that the action runs once and not again on the next connection.
        Cvar_Set("activeAction", "");
    }
}

// Sets cl.serverTime for the frame. While primed it first waits for a usable snapshot; after that
// it moves the clock, corrects the delta and, for a demo, reads messages until the newest snapshot
// is ahead of the clock.
void CL_SetCGameTime(void) {
    if (cls.state != CONN_ACTIVE) {
        if (cls.state != CONN_PRIMED) return;
        if (clc.demoplaying) {
            // the first snapshot never lands in the frame of the game state
            if (!clc.firstDemoFrameSkipped) {
                clc.firstDemoFrameSkipped = true;
                return;
            }
            CL_ReadDemoMessage();
        }
        if (cl.newSnapshots) {
            cl.newSnapshots = 0;
            CL_FirstSnapshot();
        }
        if (cls.state != CONN_ACTIVE) return;
    }

    if (!cl.snap.valid) Com_Error(ERR_DROP, "CL_SetCGameTime: !cl.snap.valid");
    // While a local game is paused the clock is left where it was.
    if (Cvar_VariableIntegerValue("sv_paused") && CL_CheckPaused() && com_sv_running->integer) return;

    // Snapshot times may repeat but not fall, since the clock is measured against them.
    if (cl.snap.serverTime < cl.oldFrameServerTime) Com_Error(ERR_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
    cl.oldFrameServerTime = cl.snap.serverTime;

    if (!clc.demoplaying || !cl_freezeDemo->integer) {
        int tn = cl_timeNudge->integer;
        if (tn < -30) tn = -30;
        if (tn > 30) tn = 30;
        // A positive nudge draws further in the past: local 4000, delta 6000 and nudge 20 give
        // 9980. The limits keep the shift within 30 ms either way.
        cl.serverTime = cls.realtime + cl.serverTimeDelta - tn;
        // A smaller delta or a larger nudge could turn time back between two frames; the clock
        // then stands still until it has caught up.
        if (cl.serverTime < cl.oldServerTime) cl.serverTime = cl.oldServerTime;
        cl.oldServerTime = cl.serverTime;
        // Leaves the nudge out. With the newest snapshot at 10000 a sum of 9995 already counts as
        // caught up, and CL_AdjustTimeDelta answers with a step back of 2 ms.
        if (cls.realtime + cl.serverTimeDelta >= cl.snap.serverTime - 5) cl.extrapolatedSnapshot = 1;
    }
    // Comes after the clock is set, so a small correction shows from the next frame on; a reset
    // changes cl.serverTime at once. For a demo this only clears the flag.
    if (cl.newSnapshots) CL_AdjustTimeDelta();

    if (!clc.demoplaying) return;
    // A time demo shows 50 ms of game in every frame, however long the frame took.
    if (com_timedemo->integer) {
        if (!clc.timeDemoFrames) clc.timeDemoStart = Sys_Milliseconds();
        clc.timeDemoFrames++;
        // Replaces the time taken from the local clock: with a base of 10000 the first frame is at
        // 10050 and the second at 10100.
        cl.serverTime = clc.timeDemoBaseTime + clc.timeDemoFrames * 50;
    }
    // the newest snapshot is read until it is ahead of the clock again
    while (cl.serverTime >= cl.snap.serverTime) {
        CL_ReadDemoMessage();
        if (cls.state != CONN_ACTIVE) return;  // the demo ended
    }
}
