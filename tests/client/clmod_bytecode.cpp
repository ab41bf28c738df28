// The test client modules' bytecode: vmMain, the line printer, the snapshot walk and the sweep of
// each, laid out over memory that is clmImage_t from address 0 and then the module's stack. The
// behaviour is clmod_native.cpp's.
#include "clmod_bytecode.h"

#include "../../tools/vmasm/vm_asm_lib.h"
#include "clmod.h"

#include <stddef.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <vector>

using namespace asmlib;

namespace {

// Emits, instruction by instruction, two virtual machine modules that log what the engine hands
// them. CLM_Begin lays out data, state and stack and makes the labels, then comes the module's
// vmMain, its own procedures, and the shared ones from CLM_End. At run time vmMain dispatches on
// its first parameter. The procedures pass data through fixed addresses in clmState_t: results go
// into state.values, and Line formats and prints them. These macros turn a field into its address,
// which holds only while the image starts at address 0.
#define STATE(f) ((int32_t)(offsetof(clmImage_t, state) + offsetof(clmState_t, f)))
#define TEXT(t) ((int32_t)(offsetof(clmImage_t, data.texts) + (t) * CLM_TEXT_SIZE))
#define VALUE(i) (STATE(values) + 4 * (i))

// Locals of the procedures that make calls start at byte 48 of the frame, above the outgoing
// argument slots that Arg fills. Digest, Zero and Field call nothing and put theirs at 8.
enum { L0 = 48, L1 = 52 };

// Labels are made before any code is emitted, so a procedure can call one that is written after
// it.
struct clmLabels_t {
    int appendStr, appendInt, strEq, line, draw, digest, zero, sweep, command;
    int world, field, axis, render;  // the client game's
};

// Line(text, count): the prefix and the first count values, printed through printCall.
void CLM_Line(vmAsm_t *a, const clmLabels_t &l, int printCall) {
    int loop = Asm_NewLabel(a), end = Asm_NewLabel(a);
    enum { P = L0, I = L1 };
    Asm_Proc(a, l.line, "Line", ASM_FRAME_AUTO);
    // P's address goes on the operand stack first and stays there under the call's result, so the
    // closing Store writes the returned end into P. Results are kept this way throughout the file.
    Asm_Local(a, P);
    ConstArg(a, 0, STATE(line)); Par(a, 0); Arg(a, 1); Asm_Call(a, l.appendStr);
    Store(a);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, loop);
    Loc(a, I); Par(a, 1); Asm_Branch(a, OP_GE_I, end);
    PutChar(a, P, ' ');
    Asm_Local(a, P);
    Loc(a, P); Arg(a, 0);
    Loc(a, I); Asm_Const(a, 2); Asm_Op(a, OP_SHL); Asm_Const(a, VALUE(0)); Asm_Op(a, OP_ADD); Load(a); Arg(a, 1);
    Asm_Call(a, l.appendInt);
    Store(a);
    AddLocal(a, I, 1);
    Asm_Jump(a, loop);
    Asm_Bind(a, end);
    PutChar(a, P, '\n');
    PutChar(a, P, 0);
    ConstArg(a, 0, STATE(line)); Asm_SystemCall(a, printCall); Pop(a);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

void CallLine(vmAsm_t *a, const clmLabels_t &l, int text, int count) {
    ConstArg(a, 0, TEXT(text));
    ConstArg(a, 1, count);
    Asm_Call(a, l.line); Pop(a);
}

// Digest(p, n): clmod.h's digest of n bytes at p.
void CLM_DigestProc(vmAsm_t *a, const clmLabels_t &l) {
    // h = h * 31 + byte, from 0 and wrapping at 32 bits: the bytes 1, 2 give 1 and then 1 * 31 + 2
    // = 33. An n of 0 or less returns 0.
    int loop = Asm_NewLabel(a), end = Asm_NewLabel(a);
    enum { H = 8, I = 12 };
    Asm_Proc(a, l.digest, "Digest", ASM_FRAME_AUTO);
    SetLocalConst(a, H, 0);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, loop);
    Loc(a, I); Par(a, 1); Asm_Branch(a, OP_GE_I, end);
    Asm_Local(a, H);
    Loc(a, H); Asm_Const(a, 31); Asm_Op(a, OP_MUL_U);
    Par(a, 0); Loc(a, I); Asm_Op(a, OP_ADD); Asm_Op(a, OP_LOAD1);
    Asm_Op(a, OP_ADD); Store(a);
    AddLocal(a, I, 1);
    Asm_Jump(a, loop);
    Asm_Bind(a, end);
    Loc(a, H); Asm_Return(a);
    Asm_EndProc(a);
}

// Zero(p, n): n zero bytes at p.
void CLM_ZeroProc(vmAsm_t *a, const clmLabels_t &l) {
    int loop = Asm_NewLabel(a), end = Asm_NewLabel(a);
    enum { I = 8 };
    Asm_Proc(a, l.zero, "Zero", ASM_FRAME_AUTO);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, loop);
    Loc(a, I); Par(a, 1); Asm_Branch(a, OP_GE_I, end);
    Par(a, 0); Loc(a, I); Asm_Op(a, OP_ADD); Asm_Const(a, 0); Asm_Op(a, OP_STORE1);
    AddLocal(a, I, 1);
    Asm_Jump(a, loop);
    Asm_Bind(a, end);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// Sweep(rows, count): clmod.h's sweep, each line with text after the call printCall makes.
void CLM_SweepProc(vmAsm_t *a, const clmLabels_t &l, int text) {
    // For each row: clear the output if asked, load the arguments, make the call, keep its result,
    // then print number, result and digest. The order matters, since the digest must see what the
    // call wrote and a later row may load what this one stored.
    int loop = Asm_NewLabel(a), end = Asm_NewLabel(a);
    enum { I = L0, ROW = L1, R = L1 + 4, K = L1 + 8 };
    auto field = [&](int32_t offset) {
        Loc(a, ROW);
        Asm_Const(a, offset);
        Asm_Op(a, OP_ADD);
        Load(a);
    };
    Asm_Proc(a, l.sweep, "Sweep", ASM_FRAME_AUTO);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, loop);
    Loc(a, I); Par(a, 1); Asm_Branch(a, OP_GE_I, end);
    Asm_Local(a, ROW); Par(a, 0); Loc(a, I); Asm_Const(a, (int32_t)sizeof(clmCall_t)); Asm_Op(a, OP_MUL_U);
    Asm_Op(a, OP_ADD); Store(a);

    int noClear = Asm_NewLabel(a);
    // Clearing first keeps bytes left by earlier rows out of the digest when this call does not
    // write the whole output.
    field(offsetof(clmCall_t, flags)); Asm_Const(a, CLM_F_CLEAR); Asm_Op(a, OP_AND); Asm_Const(a, 0);
    Asm_Branch(a, OP_EQ, noClear);
    field(offsetof(clmCall_t, out)); Arg(a, 0);
    field(offsetof(clmCall_t, outBytes)); Arg(a, 1);
    Asm_Call(a, l.zero); Pop(a);
    Asm_Bind(a, noClear);

    // the words, each straight into its argument slot: nothing may be called in between
    for (int k = 0; k < CLM_ARGS; k++) {
        int plain = Asm_NewLabel(a), next = Asm_NewLabel(a);
        const int32_t word = (int32_t)offsetof(clmCall_t, args) + 4 * k;
        Asm_Local(a, K);
        // Two bits of kinds belong to each argument: for k = 2 the word is shifted right by 4 and
        // masked with 3, so kinds 0x24 gives 0, 1 and 2 for the first three.
        field(offsetof(clmCall_t, kinds)); Asm_Const(a, 2 * k); Asm_Op(a, OP_SHR_I); Asm_Const(a, 3); Asm_Op(a, OP_AND);
        Store(a);
        Loc(a, K); Asm_Const(a, CLM_A_LOAD); Asm_Branch(a, OP_NE, plain);
        // Here the row's word is the address of the argument, so it takes a second load; a row can
        // pass on a result that an earlier row stored.
        field(word); Load(a); Arg(a, k);
        Asm_Jump(a, next);
        Asm_Bind(a, plain);
        field(word); Arg(a, k);  // the image starts at address 0: an offset is the address
        Asm_Bind(a, next);
    }
    Asm_Local(a, R);
    // A system call is an OP_CALL to a negative address: number n is called as -1 - n, so 5 goes
    // out as -6. The number is known only at run time, from the row.
    Asm_Const(a, -1); field(offsetof(clmCall_t, number)); Asm_Op(a, OP_SUB); Asm_Op(a, OP_CALL);
    Store(a);

    int noStore = Asm_NewLabel(a), noResult = Asm_NewLabel(a), noDigest = Asm_NewLabel(a);
    // A store offset of 0 means the result is not kept, so address 0 cannot be a target.
    field(offsetof(clmCall_t, store)); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, noStore);
    field(offsetof(clmCall_t, store)); Loc(a, R); Store(a);
    Asm_Bind(a, noStore);

    Asm_Const(a, VALUE(0)); field(offsetof(clmCall_t, number)); Store(a);
    Asm_Const(a, VALUE(1)); Asm_Const(a, 0); Store(a);
    field(offsetof(clmCall_t, flags)); Asm_Const(a, CLM_F_RESULT); Asm_Op(a, OP_AND); Asm_Const(a, 0);
    Asm_Branch(a, OP_EQ, noResult);
    Asm_Const(a, VALUE(1)); Loc(a, R); Store(a);
    Asm_Bind(a, noResult);
    Asm_Const(a, VALUE(2)); Asm_Const(a, 0); Store(a);
    field(offsetof(clmCall_t, outBytes)); Asm_Const(a, 0); Asm_Branch(a, OP_LE_I, noDigest);
    field(offsetof(clmCall_t, out)); Arg(a, 0);
    field(offsetof(clmCall_t, outBytes)); Arg(a, 1);
    Asm_Const(a, VALUE(2)); Asm_Call(a, l.digest); Store(a);
    Asm_Bind(a, noDigest);
    CallLine(a, l, text, 3);
    AddLocal(a, I, 1);
    Asm_Jump(a, loop);
    Asm_Bind(a, end);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// Command(): the console-command entry; 1 for the module's sweep command, which it runs.
void CLM_CommandProc(vmAsm_t *a, const clmLabels_t &l, int argvCall, int sweepName, int32_t rows, int32_t count) {
    // Asks the engine for argument 0 of the command line into state.scratch and compares it with
    // the module's sweep name. Any other word returns 0 without running a row.
    int other = Asm_NewLabel(a);
    const int32_t word = (int32_t)offsetof(clmImage_t, state.scratch);
    Asm_Proc(a, l.command, "Command", ASM_FRAME_AUTO);
    ConstArg(a, 0, 0); ConstArg(a, 1, word); ConstArg(a, 2, CLM_NAME_SIZE);
    Asm_SystemCall(a, argvCall); Pop(a);
    ConstArg(a, 0, word); ConstArg(a, 1, CLM_NAME(sweepName));
    Asm_Call(a, l.strEq); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, other);
    // rows is the table's address itself, but count is the address of a word, loaded when the
    // command runs.
    ConstArg(a, 0, rows); LoadAt(a, count); Arg(a, 1);
    Asm_Call(a, l.sweep); Pop(a);
    Asm_Const(a, 1); Asm_Return(a);
    Asm_Bind(a, other);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// Draw(serverTime): see clmod.h's "cgame: snap", "cgame: command" and "cgame: draw" lines.
void CGM_Draw(vmAsm_t *a, const clmLabels_t &l) {
    // Walks the new snapshots, prints one line for the frame and then renders. All paths meet at
    // done, so Render is called even when no new snapshot has come or the newest cannot be had.
    int done = Asm_NewLabel(a), walk = Asm_NewLabel(a), walked = Asm_NewLabel(a), recent = Asm_NewLabel(a);
    int commands = Asm_NewLabel(a), nextSnap = Asm_NewLabel(a), noCmd = Asm_NewLabel(a);
    enum { N = L0, C = L1 };
    const int32_t snap = STATE(snap);
    Asm_Proc(a, l.draw, "Draw", ASM_FRAME_AUTO);
    ConstArg(a, 0, STATE(snapNum)); ConstArg(a, 1, STATE(snapTime));
    Asm_SystemCall(a, CG_GETCURRENTSNAPSHOTNUMBER); Pop(a);
    LoadAt(a, STATE(snapNum)); LoadAt(a, STATE(lastSnap)); Asm_Branch(a, OP_EQ, done);

    // every snapshot since the last one drawn that the client still has, oldest first
    Asm_Local(a, N); LoadAt(a, STATE(lastSnap)); Asm_Const(a, 1); Asm_Op(a, OP_ADD); Store(a);
    // At most 32 snapshots are walked. With lastSnap 10 and snapNum 100, N starts as 11, 100 - 11
    // = 89 is not below 32, and N becomes 69, so 69 to 100 are asked for.
    LoadAt(a, STATE(snapNum)); Loc(a, N); Asm_Op(a, OP_SUB); Asm_Const(a, 32); Asm_Branch(a, OP_LT_I, recent);
    Asm_Local(a, N); LoadAt(a, STATE(snapNum)); Asm_Const(a, 31); Asm_Op(a, OP_SUB); Store(a);
    Asm_Bind(a, recent);
    // Moved on before the walk, so a snapshot that cannot be fetched is not tried again in the
    // next frame.
    Asm_Const(a, STATE(lastSnap)); LoadAt(a, STATE(snapNum)); Store(a);
    Asm_Bind(a, walk);
    Loc(a, N); LoadAt(a, STATE(snapNum)); Asm_Branch(a, OP_GT_I, walked);
    Loc(a, N); Arg(a, 0); ConstArg(a, 1, snap);
    Asm_Const(a, STATE(snapValid)); Asm_SystemCall(a, CG_GETSNAPSHOT); Store(a);
    LoadAt(a, STATE(snapValid)); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, nextSnap);
    // Lets Render go on drawing in later frames whose fetch fails.
    Asm_Const(a, STATE(haveSnap)); Asm_Const(a, 1); Store(a);
    Asm_Const(a, VALUE(0)); Loc(a, N); Store(a);
    Asm_Const(a, VALUE(1)); LoadAt(a, snap + (int32_t)offsetof(snapshot_t, serverTime)); Store(a);
    Asm_Const(a, VALUE(2)); LoadAt(a, snap + (int32_t)offsetof(snapshot_t, snapFlags)); Store(a);
    Asm_Const(a, VALUE(3)); LoadAt(a, snap + (int32_t)offsetof(snapshot_t, numEntities)); Store(a);
    Asm_Const(a, VALUE(4)); LoadAt(a, snap + (int32_t)offsetof(snapshot_t, serverCommandSequence)); Store(a);
    // The digest starts 12 bytes into the snapshot and spans 504 bytes plus one entityState_t per
    // entity: two entities make 504 + 2 * sizeof(entityState_t). clmod_native.cpp uses the same
    // start and length, and the two must change together.
    ConstArg(a, 0, snap + 12);
    LoadAt(a, snap + (int32_t)offsetof(snapshot_t, numEntities)); Asm_Const(a, (int32_t)sizeof(entityState_t));
    Asm_Op(a, OP_MUL_U); Asm_Const(a, 504); Asm_Op(a, OP_ADD); Arg(a, 1);
    Asm_Const(a, VALUE(5)); Asm_Call(a, l.digest); Store(a);
    CallLine(a, l, CLM_T_CG_SNAP, 6);

    Asm_Bind(a, commands);
    // Fetches each command once across snapshots: with lastCommand 4 and a sequence of 6 it asks
    // for 5 and then 6. A snapshot whose sequence is not higher adds no line.
    LoadAt(a, STATE(lastCommand)); LoadAt(a, snap + (int32_t)offsetof(snapshot_t, serverCommandSequence));
    Asm_Branch(a, OP_GE_I, nextSnap);
    AddAt(a, STATE(lastCommand), 1);
    Asm_Const(a, VALUE(0)); LoadAt(a, STATE(lastCommand)); Store(a);
    Asm_Const(a, VALUE(1));
    LoadAt(a, STATE(lastCommand)); Arg(a, 0); Asm_SystemCall(a, CG_GETSERVERCOMMAND);
    Store(a);
    CallLine(a, l, CLM_T_CG_COMMAND, 2);
    Asm_Jump(a, commands);
    Asm_Bind(a, nextSnap);
    AddLocal(a, N, 1);
    Asm_Jump(a, walk);
    Asm_Bind(a, walked);
    LoadAt(a, STATE(snapValid)); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, done);  // the newest one is gone

    const int32_t forward = STATE(cmd) + (int32_t)offsetof(usercmd_t, forwardMove);
    // The draw line prints this 0 when there is no user command yet and the fetch below is
    // skipped.
    Asm_Const(a, forward); Asm_Const(a, 0); Asm_Op(a, OP_STORE1);
    Asm_Local(a, C); Asm_SystemCall(a, CG_GETCURRENTCMDNUMBER); Store(a);
    Loc(a, C); Asm_Const(a, 0); Asm_Branch(a, OP_LE_I, noCmd);
    Loc(a, C); Arg(a, 0); ConstArg(a, 1, STATE(cmd));
    Asm_SystemCall(a, CG_GETUSERCMD); Pop(a);
    Asm_Bind(a, noCmd);

    Asm_Const(a, VALUE(0)); Par(a, 0); Store(a);
    Asm_Const(a, VALUE(1)); LoadAt(a, STATE(snapNum)); Store(a);
    Asm_Const(a, VALUE(2)); LoadAt(a, snap + (int32_t)offsetof(snapshot_t, serverTime)); Store(a);
    Asm_Const(a, VALUE(3)); LoadAt(a, snap + (int32_t)offsetof(snapshot_t, numEntities)); Store(a);
    // OP_LOAD1 gives 0 to 255, so the sign has to be extended afterwards: the byte 0x81 loads as
    // 129 and becomes -127.
    Asm_Const(a, VALUE(4)); Asm_Const(a, forward); Asm_Op(a, OP_LOAD1); Asm_Op(a, OP_SIGN_EXT8); Store(a);
    CallLine(a, l, CLM_T_CG_DRAW, 5);
    Asm_Bind(a, done);
    Par(a, 0); Arg(a, 0); Asm_Call(a, l.render); Pop(a);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

#define SCRATCH STATE(scratch)

// Field(dst, src, size): src up to a backslash or its end into dst, cut to size; -> where it stopped.
void CGM_FieldProc(vmAsm_t *a, const clmLabels_t &l) {
    // Walks src by changing the parameter itself, so the value returned is still on the backslash
    // or the zero. dst gets at most size - 1 characters and a zero, so size must be at least 1.
    int loop = Asm_NewLabel(a), end = Asm_NewLabel(a), full = Asm_NewLabel(a);
    enum { I = 8, C = 12 };
    Asm_Proc(a, l.field, "Field", ASM_FRAME_AUTO);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, loop);
    Asm_Local(a, C); Par(a, 1); Asm_Op(a, OP_LOAD1); Store(a);
    Loc(a, C); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, end);
    Loc(a, C); Asm_Const(a, '\\'); Asm_Branch(a, OP_EQ, end);
    // Once dst is full the character is dropped but src still moves: with size 4, abcdef is cut to
    // abc and src still stops after the f, so the next field starts in the right place.
    Loc(a, I); Par(a, 2); Asm_Const(a, 1); Asm_Op(a, OP_SUB); Asm_Branch(a, OP_GE_I, full);
    Par(a, 0); Loc(a, I); Asm_Op(a, OP_ADD); Loc(a, C); Asm_Op(a, OP_STORE1);
    AddLocal(a, I, 1);
    Asm_Bind(a, full);
    Asm_Param(a, 1); Par(a, 1); Asm_Const(a, 1); Asm_Op(a, OP_ADD); Store(a);
    Asm_Jump(a, loop);
    Asm_Bind(a, end);
    Par(a, 0); Loc(a, I); Asm_Op(a, OP_ADD); Asm_Const(a, 0); Asm_Op(a, OP_STORE1);
    Par(a, 1); Asm_Return(a);
    Asm_EndProc(a);
}

// World(): clmod.h's init of the world, the models and the window.
void CGM_WorldProc(vmAsm_t *a, const clmLabels_t &l) {
    // Fetches the game state into state.scratch, loads the map named in the server info, registers
    // the models, then reads the window size through the same scratch.
    int loop = Asm_NewLabel(a), models = Asm_NewLabel(a), skip1 = Asm_NewLabel(a), skip2 = Asm_NewLabel(a);
    int mloop = Asm_NewLabel(a), mnext = Asm_NewLabel(a), window = Asm_NewLabel(a);
    enum { P = L0, I = L1 };
    const int32_t strings = SCRATCH + (int32_t)offsetof(gameState_t, stringData);
    Asm_Proc(a, l.world, "World", ASM_FRAME_AUTO);
    ConstArg(a, 0, SCRATCH); Asm_SystemCall(a, CG_GETGAMESTATE); Pop(a);
    // The game state starts with a table of offsets, one word per config string, each counted from
    // stringData.
    Asm_Local(a, P); Asm_Const(a, strings); LoadAt(a, SCRATCH + 4 * CS_SERVERINFO); Asm_Op(a, OP_ADD); Store(a);
    Asm_Bind(a, loop);
    // Reads key and value pairs until the string ends or the map key is found. Each pass skips a
    // backslash or has Field take a character, so P moves on and the loop ends.
    Loc(a, P); Asm_Op(a, OP_LOAD1); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, models);
    Loc(a, P); Asm_Op(a, OP_LOAD1); Asm_Const(a, '\\'); Asm_Branch(a, OP_NE, skip1);
    AddLocal(a, P, 1);
    Asm_Bind(a, skip1);
    Asm_Local(a, P); ConstArg(a, 0, STATE(key)); Loc(a, P); Arg(a, 1); ConstArg(a, 2, CLM_MAPNAME_CHARS);
    Asm_Call(a, l.field); Store(a);
    Loc(a, P); Asm_Op(a, OP_LOAD1); Asm_Const(a, '\\'); Asm_Branch(a, OP_NE, skip2);
    AddLocal(a, P, 1);
    Asm_Bind(a, skip2);
    Asm_Local(a, P); ConstArg(a, 0, STATE(mapName)); Loc(a, P); Arg(a, 1); ConstArg(a, 2, CLM_MAPNAME_CHARS);
    Asm_Call(a, l.field); Store(a);
    ConstArg(a, 0, STATE(key)); ConstArg(a, 1, CLM_NAME(CLM_N_MAPKEY));
    Asm_Call(a, l.strEq); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, loop);
    // Each append returns the end of what it wrote, which goes straight in as the next append's
    // destination. The last end receives the terminating zero.
    ConstArg(a, 0, STATE(mapPath)); ConstArg(a, 1, CLM_NAME(CLM_N_MAPDIR)); Asm_Call(a, l.appendStr); Arg(a, 0);
    ConstArg(a, 1, STATE(mapName)); Asm_Call(a, l.appendStr); Arg(a, 0);
    ConstArg(a, 1, CLM_NAME(CLM_N_MAPEXT)); Asm_Call(a, l.appendStr); Asm_Const(a, 0); Asm_Op(a, OP_STORE1);
    ConstArg(a, 0, STATE(mapPath)); Asm_SystemCall(a, CG_R_LOADWORLDMAP); Pop(a);

    Asm_Bind(a, models);
    SetLocalConst(a, I, 1);
    Asm_Bind(a, mloop);
    Loc(a, I); Asm_Const(a, GM_MODELS); Asm_Branch(a, OP_GE_I, window);
    Asm_Local(a, P);
    Asm_Const(a, strings); Loc(a, I); Asm_Const(a, 2); Asm_Op(a, OP_SHL); Asm_Const(a, SCRATCH + 4 * GM_CS_MODELS);
    Asm_Op(a, OP_ADD); Load(a); Asm_Op(a, OP_ADD); Store(a);
    // An empty name is an unused slot: no handle is stored for it, and Render skips entities whose
    // handle is 0.
    Loc(a, P); Asm_Op(a, OP_LOAD1); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, mnext);
    Loc(a, I); Asm_Const(a, 2); Asm_Op(a, OP_SHL); Asm_Const(a, STATE(models)); Asm_Op(a, OP_ADD);
    Loc(a, P); Arg(a, 0); Asm_SystemCall(a, CG_R_REGISTERMODEL); Store(a);
    Asm_Bind(a, mnext);
    AddLocal(a, I, 1);
    Asm_Jump(a, mloop);

    Asm_Bind(a, window);
    // This overwrites the game state in scratch, so it has to come after the last model name has
    // been used.
    ConstArg(a, 0, SCRATCH); Asm_SystemCall(a, CG_GETGLCONFIG); Pop(a);
    Asm_Const(a, STATE(width)); LoadAt(a, SCRATCH + (int32_t)offsetof(glConfig_t, vidWidth)); Store(a);
    Asm_Const(a, STATE(height)); LoadAt(a, SCRATCH + (int32_t)offsetof(glConfig_t, vidHeight)); Store(a);
    Asm_Const(a, STATE(fovY));
    LoadAt(a, STATE(height)); Asm_Op(a, OP_INT_TO_F); Arg(a, 0);
    LoadAt(a, STATE(width)); Asm_Op(a, OP_INT_TO_F); Arg(a, 1);
    // 114.591559 is 360 / pi: twice the arctangent, in degrees. At 640 by 480, atan(0.75) = 0.6435
    // gives 73.7 degrees, the vertical angle that goes with 90 across.
    Asm_SystemCall(a, CG_ATAN2); Asm_ConstF(a, 114.591559f); Asm_Op(a, OP_MUL_F); Store(a);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// Axis(angles, axis): clmod.h's CLM_Axis, the sines and cosines asked of the engine.
void CGM_AxisProc(vmAsm_t *a, const clmLabels_t &l) {
    // Keeps the six sines and cosines in state.trig, then builds the 3 by 3 matrix from them.
    // Angles come in degrees. With all three at 0 the sines are 0 and the cosines 1, and the rows
    // are the unit axes.
    const int32_t trig = STATE(trig);
    // Indexes into state.trig: sines at 0 to 2, cosines at 3 to 5, matching the 3 * cosine + k of
    // the loop below.
    enum { SP, SY, SR, CP, CY, CR };
    auto t = [&](int i) { LoadAt(a, trig + 4 * i); };
    auto mul = [&](std::initializer_list<int> f) {
        bool first = true;
        for (int i : f) {
            t(i);
            if (!first) Asm_Op(a, OP_MUL_F);
            first = false;
        }
    };
    // Pushes an element's address as the target of the Store that ends each line; row 2, column 1
    // is at 12 * 2 + 4 = 28.
    auto out = [&](int row, int col) {
        Par(a, 1); Asm_Const(a, 12 * row + 4 * col); Asm_Op(a, OP_ADD);
    };
    Asm_Proc(a, l.axis, "Axis", ASM_FRAME_AUTO);
    for (int k = 0; k < 3; k++) {
        for (int cosine = 0; cosine < 2; cosine++) {
            Asm_Const(a, trig + 4 * (3 * cosine + k));
            Par(a, 0); Asm_Const(a, 4 * k); Asm_Op(a, OP_ADD); Load(a);
            Asm_ConstF(a, CLM_DEGREES_TO_RADIANS); Asm_Op(a, OP_MUL_F); Arg(a, 0);
            Asm_SystemCall(a, cosine ? CG_COS : CG_SIN); Store(a);
        }
    }
    out(0, 0); mul({CP, CY}); Store(a);
    out(0, 1); mul({CP, SY}); Store(a);
    out(0, 2); t(SP); Asm_Op(a, OP_NEG_F); Store(a);
    out(1, 0); mul({SR, SP, CY}); mul({CR, SY}); Asm_Op(a, OP_SUB_F); Store(a);
    out(1, 1); mul({SR, SP, SY}); mul({CR, CY}); Asm_Op(a, OP_ADD_F); Store(a);
    out(1, 2); mul({SR, CP}); Store(a);
    out(2, 0); mul({CR, SP, CY}); mul({SR, SY}); Asm_Op(a, OP_ADD_F); Store(a);
    out(2, 1); mul({CR, SP, SY}); mul({SR, CY}); Asm_Op(a, OP_SUB_F); Store(a);
    out(2, 2); mul({CR, CP}); Store(a);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// Render(serverTime): clmod.h's scene of the last snapshot there was.
void CGM_RenderProc(vmAsm_t *a, const clmLabels_t &l) {
    // Puts each entity with a registered model in the scene, then builds the view from the player
    // state. With no entities the view is still rendered; before the first snapshot no engine call
    // is made.
    int done = Asm_NewLabel(a), loop = Asm_NewLabel(a), next = Asm_NewLabel(a), view = Asm_NewLabel(a);
    enum { I = L0, E = L1 };
    const int32_t snap = STATE(snap), ent = STATE(entity), v = STATE(view);
    const int32_t ps = snap + (int32_t)offsetof(snapshot_t, ps);
    // Pushes models[modelindex] for the current entity with no bounds check of its own, so the
    // range test in the loop has to come first.
    auto handle = [&]() {
        LocPlus(a, E, (int32_t)offsetof(entityState_t, modelindex)); Load(a); Asm_Const(a, 2); Asm_Op(a, OP_SHL);
        Asm_Const(a, STATE(models)); Asm_Op(a, OP_ADD); Load(a);
    };
    Asm_Proc(a, l.render, "Render", ASM_FRAME_AUTO);
    LoadAt(a, STATE(haveSnap)); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, done);
    Asm_SystemCall(a, CG_R_CLEARSCENE); Pop(a);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, loop);
    Loc(a, I); LoadAt(a, snap + (int32_t)offsetof(snapshot_t, numEntities)); Asm_Branch(a, OP_GE_I, view);
    Asm_Local(a, E);
    Loc(a, I); Asm_Const(a, (int32_t)sizeof(entityState_t)); Asm_Op(a, OP_MUL_I);
    Asm_Const(a, snap + (int32_t)offsetof(snapshot_t, entities)); Asm_Op(a, OP_ADD); Store(a);
    // The unsigned comparison turns away negative indexes too: -1 compares as 0xFFFFFFFF.
    LocPlus(a, E, (int32_t)offsetof(entityState_t, modelindex)); Load(a); Asm_Const(a, GM_MODELS); Asm_Branch(a, OP_GE_U, next);
    handle(); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, next);
    // One refEntity_t is reused for all entities, so it is cleared to keep the previous one's
    // fields out; reType stays at this 0.
    ConstArg(a, 0, ent); ConstArg(a, 1, (int32_t)sizeof(refEntity_t)); Asm_Call(a, l.zero); Pop(a);
    Asm_Const(a, ent + (int32_t)offsetof(refEntity_t, modelHandle)); handle(); Store(a);
    for (int k = 0; k < 3; k++) {
        Asm_Const(a, ent + (int32_t)offsetof(refEntity_t, origin) + 4 * k);
        LocPlus(a, E, (int32_t)offsetof(entityState_t, origin) + 4 * k); Load(a); Store(a);
    }
    LocPlus(a, E, (int32_t)offsetof(entityState_t, angles)); Arg(a, 0);
    ConstArg(a, 1, ent + (int32_t)offsetof(refEntity_t, axis));
    Asm_Call(a, l.axis); Pop(a);
    ConstArg(a, 0, ent); Asm_SystemCall(a, CG_R_ADDREFENTITYTOSCENE); Pop(a);
    Asm_Bind(a, next);
    AddLocal(a, I, 1);
    Asm_Jump(a, loop);

    Asm_Bind(a, view);
    ConstArg(a, 0, v); ConstArg(a, 1, (int32_t)sizeof(sceneDef_t)); Asm_Call(a, l.zero); Pop(a);
    Asm_Const(a, v + (int32_t)offsetof(sceneDef_t, width)); LoadAt(a, STATE(width)); Store(a);
    Asm_Const(a, v + (int32_t)offsetof(sceneDef_t, height)); LoadAt(a, STATE(height)); Store(a);
    Asm_Const(a, v + (int32_t)offsetof(sceneDef_t, fieldOfViewX)); Asm_ConstF(a, CLM_FOV_X); Store(a);
    Asm_Const(a, v + (int32_t)offsetof(sceneDef_t, fieldOfViewY)); LoadAt(a, STATE(fovY)); Store(a);
    for (int k = 0; k < 3; k++) {
        Asm_Const(a, v + (int32_t)offsetof(sceneDef_t, viewOrigin) + 4 * k);
        LoadAt(a, ps + (int32_t)offsetof(playerState_t, origin) + 4 * k);
        if (k == 2) {
            // Only the third coordinate gets viewheight, an integer that must become a float
            // before the addition. The target address is already on the stack, so one Store serves
            // all three.
            LoadAt(a, ps + (int32_t)offsetof(playerState_t, viewheight)); Asm_Op(a, OP_INT_TO_F); Asm_Op(a, OP_ADD_F);
        }
        Store(a);
    }
    ConstArg(a, 0, ps + (int32_t)offsetof(playerState_t, viewangles));
    ConstArg(a, 1, v + (int32_t)offsetof(sceneDef_t, viewAxis));
    Asm_Call(a, l.axis); Pop(a);
    Asm_Const(a, v + (int32_t)offsetof(sceneDef_t, time)); Par(a, 0); Store(a);
    for (int w = 0; w < MAX_MAP_AREA_BYTES / 4; w++) {
        Asm_Const(a, v + (int32_t)offsetof(sceneDef_t, areamask) + 4 * w);
        LoadAt(a, snap + (int32_t)offsetof(snapshot_t, areamask) + 4 * w); Store(a);
    }
    ConstArg(a, 0, v); Asm_SystemCall(a, CG_R_RENDERSCENE); Pop(a);
    Asm_Bind(a, done);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// Starts a module: data and bss laid out as clmImage_t, the labels made.
bool CLM_Begin(vmAsm_t *a, clmLabels_t *l) {
    // The data must land at 0 and the state at its offset in clmImage_t, because STATE, TEXT and
    // the call tables hold those addresses as constants. If either lands elsewhere the result is
    // false, and so is the writer's.
    clmImage_t init;
    memset(&init, 0, sizeof(init));
    CLM_InitData(&init.data);
    std::vector<int32_t> words(sizeof(clmData_t) / 4);
    memcpy(words.data(), &init.data, sizeof(clmData_t));
    bool laidOut = Asm_Data(a, words.data(), (int)words.size(), "data") == 0;
    laidOut = laidOut && Asm_Bss(a, (int32_t)sizeof(clmState_t), "state") == (int32_t)offsetof(clmImage_t, state);
    Asm_Bss(a, VM_STACK_SIZE, "stack");
    l->appendStr = Asm_NewLabel(a);
    l->appendInt = Asm_NewLabel(a);
    l->strEq = Asm_NewLabel(a);
    l->line = Asm_NewLabel(a);
    l->draw = Asm_NewLabel(a);
    l->digest = Asm_NewLabel(a);
    l->zero = Asm_NewLabel(a);
    l->sweep = Asm_NewLabel(a);
    l->command = Asm_NewLabel(a);
    l->world = Asm_NewLabel(a);
    l->field = Asm_NewLabel(a);
    l->axis = Asm_NewLabel(a);
    l->render = Asm_NewLabel(a);
    return laidOut;
}

// The procedures both modules have; the sweep prints its lines with text.
void CLM_End(vmAsm_t *a, const clmLabels_t &l, int printCall, int argvCall, int text, int sweepName, int32_t rows,
             int32_t count) {
    // Binds the labels that the code already written has called. Labels bound here must not be
    // bound by the module's own procedures.
    Asm_LibAppendStr(a, l.appendStr);
    Asm_LibAppendInt(a, l.appendInt);
    Asm_LibStrEq(a, l.strEq);
    CLM_Line(a, l, printCall);
    CLM_DigestProc(a, l);
    CLM_ZeroProc(a, l);
    CLM_SweepProc(a, l, text);
    CLM_CommandProc(a, l, argvCall, sweepName, rows, count);
}

}  // namespace

// Writes the UI module. vmMain comes first, since the virtual machine enters a module at its first
// instruction. It compares parameter 0 with each known command; an unknown one goes to other and
// returns 0.
bool CLM_WriteUIBytecode(std::string *image, std::string *map) {
    vmAsm_t asmState;
    vmAsm_t *a = &asmState;
    clmLabels_t l;
    bool laidOut = CLM_Begin(a, &l);

    int vmMain = Asm_NewLabel(a), version = Asm_NewLabel(a), init = Asm_NewLabel(a), shutdown = Asm_NewLabel(a);
    int menu = Asm_NewLabel(a), other = Asm_NewLabel(a), claim = Asm_NewLabel(a), setCatcher = Asm_NewLabel(a);
    int command = Asm_NewLabel(a);
    Asm_Proc(a, vmMain, "vmMain", ASM_FRAME_AUTO);
    Par(a, 0); Asm_Const(a, UI_GETAPIVERSION); Asm_Branch(a, OP_EQ, version);
    Par(a, 0); Asm_Const(a, UI_INIT); Asm_Branch(a, OP_EQ, init);
    Par(a, 0); Asm_Const(a, UI_SHUTDOWN); Asm_Branch(a, OP_EQ, shutdown);
    Par(a, 0); Asm_Const(a, UI_SET_ACTIVE_MENU); Asm_Branch(a, OP_EQ, menu);
    Par(a, 0); Asm_Const(a, UI_CONSOLE_COMMAND); Asm_Branch(a, OP_EQ, command);
    Asm_Jump(a, other);
    Asm_Bind(a, command);
    Asm_Call(a, l.command); Asm_Return(a);
    Asm_Bind(a, version);
    Asm_Const(a, UI_API_VERSION); Asm_Return(a);
    Asm_Bind(a, init);
    Asm_Const(a, VALUE(0)); Par(a, 1); Store(a);
    CallLine(a, l, CLM_T_UI_INIT, 1);
    Asm_Jump(a, other);
    Asm_Bind(a, shutdown);
    CallLine(a, l, CLM_T_UI_SHUTDOWN, 0);
    Asm_Jump(a, other);
    Asm_Bind(a, menu);
    Asm_Const(a, VALUE(0)); Par(a, 1); Store(a);
    CallLine(a, l, CLM_T_UI_MENU, 1);
    // Both branches leave argument 0 filled and meet at one system call: menu 0 passes 0, other
    // menus pass CLM_KEYCATCHER_UI.
    Par(a, 1); Asm_Const(a, 0); Asm_Branch(a, OP_NE, claim);
    ConstArg(a, 0, 0);
    Asm_Jump(a, setCatcher);
    Asm_Bind(a, claim);
    ConstArg(a, 0, CLM_KEYCATCHER_UI);
    Asm_Bind(a, setCatcher);
    Asm_SystemCall(a, UI_KEY_SETCATCHER); Pop(a);
    Asm_Bind(a, other);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);

    CLM_End(a, l, UI_PRINT, UI_ARGV, CLM_T_UI_CALL, CLM_N_SWEEP_UI, (int32_t)offsetof(clmImage_t, data.uiCalls),
            (int32_t)offsetof(clmImage_t, data.uiCallCount));
    return laidOut && Asm_Write(a, image, map, false);
}

// Writes the client game module, again with vmMain first. CG_INIT must run before the first frame,
// as it sets where the snapshots and commands start and registers the models that Render looks up.
bool CLM_WriteCGameBytecode(std::string *image, std::string *map) {
    vmAsm_t asmState;
    vmAsm_t *a = &asmState;
    clmLabels_t l;
    bool laidOut = CLM_Begin(a, &l);

    int vmMain = Asm_NewLabel(a), init = Asm_NewLabel(a), shutdown = Asm_NewLabel(a), draw = Asm_NewLabel(a);
    int other = Asm_NewLabel(a), command = Asm_NewLabel(a);
    Asm_Proc(a, vmMain, "vmMain", ASM_FRAME_AUTO);
    Par(a, 0); Asm_Const(a, CG_INIT); Asm_Branch(a, OP_EQ, init);
    Par(a, 0); Asm_Const(a, CG_SHUTDOWN); Asm_Branch(a, OP_EQ, shutdown);
    Par(a, 0); Asm_Const(a, CG_DRAW_ACTIVE_FRAME); Asm_Branch(a, OP_EQ, draw);
    Par(a, 0); Asm_Const(a, CG_CONSOLE_COMMAND); Asm_Branch(a, OP_EQ, command);
    Asm_Jump(a, other);
    Asm_Bind(a, command);
    Asm_Call(a, l.command); Asm_Return(a);
    Asm_Bind(a, init);
    // Parameters 1 and 2 count as already seen: with 20 and 7, the next ones wanted are snapshot
    // 21 and command 8.
    Asm_Const(a, STATE(lastSnap)); Par(a, 1); Store(a);
    Asm_Const(a, STATE(lastCommand)); Par(a, 2); Store(a);
    for (int i = 0; i < 3; i++) {
        Asm_Const(a, VALUE(i)); Par(a, 1 + i); Store(a);
    }
    CallLine(a, l, CLM_T_CG_INIT, 3);
    Asm_Call(a, l.world); Pop(a);
    Asm_Jump(a, other);
    Asm_Bind(a, shutdown);
    CallLine(a, l, CLM_T_CG_SHUTDOWN, 0);
    Asm_Jump(a, other);
    Asm_Bind(a, draw);
    Par(a, 1); Arg(a, 0); Asm_Call(a, l.draw); Pop(a);
    Asm_Bind(a, other);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);

    CGM_Draw(a, l);
    CGM_FieldProc(a, l);
    CGM_WorldProc(a, l);
    CGM_AxisProc(a, l);
    CGM_RenderProc(a, l);
    CLM_End(a, l, CG_PRINT, CG_ARGV, CLM_T_CG_CALL, CLM_N_SWEEP_CG, (int32_t)offsetof(clmImage_t, data.cgCalls),
            (int32_t)offsetof(clmImage_t, data.cgCallCount));
    return laidOut && Asm_Write(a, image, map, false);
}

// Assembles both modules before touching the disk, so a refusal leaves the game folder as it was.
// The maps are not written out. The streams are binary so that no byte is changed on Windows.
bool CLM_WriteModules(const std::string &gameDir) {
    std::string ui, cgame, map;
    if (!CLM_WriteUIBytecode(&ui, &map) || !CLM_WriteCGameBytecode(&cgame, &map)) return false;
    std::filesystem::create_directories(gameDir + "/vm");
    std::ofstream uiFile(gameDir + "/vm/ui.vvm", std::ios::binary);
    std::ofstream cgameFile(gameDir + "/vm/cgame.vvm", std::ios::binary);
    uiFile.write(ui.data(), (std::streamsize)ui.size());
    cgameFile.write(cgame.data(), (std::streamsize)cgame.size());
    std::ofstream source(gameDir + "/clm_source.c", std::ios::binary);
    source << CLM_SOURCE_TEXT;
    return uiFile.good() && cgameFile.good() && source.good();
}
