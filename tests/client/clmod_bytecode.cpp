// The test client modules' bytecode: vmMain and the line printer of each, laid out over memory that
// is clmImage_t from address 0 and then the module's stack. The behaviour is clmod_native.cpp's.
#include "clmod_bytecode.h"

#include "../../tools/vmasm/vm_asm_lib.h"
#include "clmod.h"

#include <stddef.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace asmlib;

namespace {

#define STATE(f) ((int32_t)(offsetof(clmImage_t, state) + offsetof(clmState_t, f)))
#define TEXT(t) ((int32_t)(offsetof(clmImage_t, data.texts) + (t) * CLM_TEXT_SIZE))
#define VALUE(i) (STATE(values) + 4 * (i))

enum { L0 = 48, L1 = 52 };

struct clmLabels_t {
    int appendStr, appendInt, line, draw;
};

// Line(text, count): the prefix and the first count values, printed through printCall.
void CLM_Line(vmAsm_t *a, const clmLabels_t &l, int printCall) {
    int loop = Asm_NewLabel(a), end = Asm_NewLabel(a);
    enum { P = L0, I = L1 };
    Asm_Proc(a, l.line, "Line", ASM_FRAME_AUTO);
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

// Draw(serverTime): see clmod.h's "cgame: draw" line.
void CGM_Draw(vmAsm_t *a, const clmLabels_t &l) {
    int done = Asm_NewLabel(a), commands = Asm_NewLabel(a), commandsDone = Asm_NewLabel(a), noCmd = Asm_NewLabel(a);
    enum { N = L0 };
    Asm_Proc(a, l.draw, "Draw", ASM_FRAME_AUTO);
    ConstArg(a, 0, STATE(snapNum)); ConstArg(a, 1, STATE(snapTime));
    Asm_SystemCall(a, CG_GETCURRENTSNAPSHOTNUMBER); Pop(a);
    LoadAt(a, STATE(snapNum)); LoadAt(a, STATE(lastSnap)); Asm_Branch(a, OP_EQ, done);
    Asm_Const(a, STATE(lastSnap)); LoadAt(a, STATE(snapNum)); Store(a);
    LoadAt(a, STATE(snapNum)); Arg(a, 0); ConstArg(a, 1, STATE(snap));
    Asm_SystemCall(a, CG_GETSNAPSHOT); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, done);

    Asm_Bind(a, commands);
    LoadAt(a, STATE(lastCommand)); LoadAt(a, STATE(snap) + (int32_t)offsetof(snapshot_t, serverCommandSequence));
    Asm_Branch(a, OP_GE_I, commandsDone);
    AddAt(a, STATE(lastCommand), 1);
    Asm_Const(a, VALUE(0)); LoadAt(a, STATE(lastCommand)); Store(a);
    Asm_Const(a, VALUE(1));
    LoadAt(a, STATE(lastCommand)); Arg(a, 0); Asm_SystemCall(a, CG_GETSERVERCOMMAND);
    Store(a);
    CallLine(a, l, CLM_T_CG_COMMAND, 2);
    Asm_Jump(a, commands);
    Asm_Bind(a, commandsDone);

    const int32_t forward = STATE(cmd) + (int32_t)offsetof(usercmd_t, forwardMove);
    Asm_Const(a, forward); Asm_Const(a, 0); Asm_Op(a, OP_STORE1);
    Asm_Local(a, N); Asm_SystemCall(a, CG_GETCURRENTCMDNUMBER); Store(a);
    Loc(a, N); Asm_Const(a, 0); Asm_Branch(a, OP_LE_I, noCmd);
    Loc(a, N); Arg(a, 0); ConstArg(a, 1, STATE(cmd));
    Asm_SystemCall(a, CG_GETUSERCMD); Pop(a);
    Asm_Bind(a, noCmd);

    Asm_Const(a, VALUE(0)); Par(a, 0); Store(a);
    Asm_Const(a, VALUE(1)); LoadAt(a, STATE(snapNum)); Store(a);
    Asm_Const(a, VALUE(2)); LoadAt(a, STATE(snap) + (int32_t)offsetof(snapshot_t, serverTime)); Store(a);
    Asm_Const(a, VALUE(3)); LoadAt(a, STATE(snap) + (int32_t)offsetof(snapshot_t, numEntities)); Store(a);
    Asm_Const(a, VALUE(4)); Asm_Const(a, forward); Asm_Op(a, OP_LOAD1); Asm_Op(a, OP_SIGN_EXT8); Store(a);
    CallLine(a, l, CLM_T_CG_DRAW, 5);
    Asm_Bind(a, done);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// Starts a module: data and bss laid out as clmImage_t, the labels made.
bool CLM_Begin(vmAsm_t *a, clmLabels_t *l) {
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
    l->line = Asm_NewLabel(a);
    l->draw = Asm_NewLabel(a);
    return laidOut;
}

void CLM_End(vmAsm_t *a, const clmLabels_t &l, int printCall) {
    Asm_LibAppendStr(a, l.appendStr);
    Asm_LibAppendInt(a, l.appendInt);
    CLM_Line(a, l, printCall);
}

}  // namespace

bool CLM_WriteUIBytecode(std::string *image, std::string *map) {
    vmAsm_t asmState;
    vmAsm_t *a = &asmState;
    clmLabels_t l;
    bool laidOut = CLM_Begin(a, &l);

    int vmMain = Asm_NewLabel(a), version = Asm_NewLabel(a), init = Asm_NewLabel(a), shutdown = Asm_NewLabel(a);
    int menu = Asm_NewLabel(a), other = Asm_NewLabel(a), claim = Asm_NewLabel(a), setCatcher = Asm_NewLabel(a);
    Asm_Proc(a, vmMain, "vmMain", ASM_FRAME_AUTO);
    Par(a, 0); Asm_Const(a, UI_GETAPIVERSION); Asm_Branch(a, OP_EQ, version);
    Par(a, 0); Asm_Const(a, UI_INIT); Asm_Branch(a, OP_EQ, init);
    Par(a, 0); Asm_Const(a, UI_SHUTDOWN); Asm_Branch(a, OP_EQ, shutdown);
    Par(a, 0); Asm_Const(a, UI_SET_ACTIVE_MENU); Asm_Branch(a, OP_EQ, menu);
    Asm_Jump(a, other);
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

    CLM_End(a, l, UI_PRINT);
    return laidOut && Asm_Write(a, image, map, false);
}

bool CLM_WriteCGameBytecode(std::string *image, std::string *map) {
    vmAsm_t asmState;
    vmAsm_t *a = &asmState;
    clmLabels_t l;
    bool laidOut = CLM_Begin(a, &l);

    int vmMain = Asm_NewLabel(a), init = Asm_NewLabel(a), shutdown = Asm_NewLabel(a), draw = Asm_NewLabel(a);
    int other = Asm_NewLabel(a);
    Asm_Proc(a, vmMain, "vmMain", ASM_FRAME_AUTO);
    Par(a, 0); Asm_Const(a, CG_INIT); Asm_Branch(a, OP_EQ, init);
    Par(a, 0); Asm_Const(a, CG_SHUTDOWN); Asm_Branch(a, OP_EQ, shutdown);
    Par(a, 0); Asm_Const(a, CG_DRAW_ACTIVE_FRAME); Asm_Branch(a, OP_EQ, draw);
    Asm_Jump(a, other);
    Asm_Bind(a, init);
    Asm_Const(a, STATE(lastCommand)); Par(a, 2); Store(a);
    for (int i = 0; i < 3; i++) {
        Asm_Const(a, VALUE(i)); Par(a, 1 + i); Store(a);
    }
    CallLine(a, l, CLM_T_CG_INIT, 3);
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
    CLM_End(a, l, CG_PRINT);
    return laidOut && Asm_Write(a, image, map, false);
}

bool CLM_WriteModules(const std::string &gameDir) {
    std::string ui, cgame, map;
    if (!CLM_WriteUIBytecode(&ui, &map) || !CLM_WriteCGameBytecode(&cgame, &map)) return false;
    std::filesystem::create_directories(gameDir + "/vm");
    std::ofstream uiFile(gameDir + "/vm/ui.vvm", std::ios::binary);
    std::ofstream cgameFile(gameDir + "/vm/cgame.vvm", std::ios::binary);
    uiFile.write(ui.data(), (std::streamsize)ui.size());
    cgameFile.write(cgame.data(), (std::streamsize)cgame.size());
    return uiFile.good() && cgameFile.good();
}
