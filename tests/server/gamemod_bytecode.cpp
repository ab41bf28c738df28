// The test game module's bytecode: vmMain, one procedure per entry and the small helpers a C
// compiler's library would give it (string compare, appending text and decimal numbers, printing a
// line), laid out over memory that is gmImage_t from address 0 and then the module's stack.
#include "gamemod_bytecode.h"

#include "../../tools/vmasm/vm_asm_lib.h"
#include "gamemod.h"
#include "gamemod_map.h"

#include <stddef.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Since gmImage_t is laid out from address 0, an offset into it is already a VM address: DATA,
// STATE and BOTS give addresses ready to load from. ENT, CLASS, PROBE, CLIENT, BOT and ESTATE are
// offsets inside one struct, and must be added to a pointer to an element first, as LocPlus and
// ClientAt do.
#define DATA(f) ((int32_t)offsetof(gmImage_t, data.f))
#define STATE(f) ((int32_t)offsetof(gmImage_t, state.f))
#define ENT(f) ((int32_t)offsetof(gmEntity_t, f))
#define CLASS(f) ((int32_t)offsetof(gmClass_t, f))
#define PROBE(f) ((int32_t)offsetof(gmProbe_t, f))
#define CLIENT(f) ((int32_t)offsetof(gmClient_t, f))
#define BOT(f) ((int32_t)offsetof(gmBot_t, f))
#define ESTATE(f) ((int32_t)offsetof(gmEntityState_t, f))
#define BOTS(f) STATE(b.f)

// Locals of procedures that call others live above the argument slots of their calls (8..44).
enum { L0 = 48, L1 = 52, L2 = 56, L3 = 60, L4 = 64, L5 = 68, L6 = 72, L7 = 76 };

// One label for each procedure that can be called by another. They are all created before any body
// is emitted, so a procedure may call one that is laid out after it. A label added here also needs
// a place in the labels array of GM_WriteBytecode and a body bound to it.
struct gmLabels_t {
    int strEq, appendStr, appendInt, line, print3, token, error;
    int spawn, spawnEntities, clientConnect, init, probe, runFrame;
    int botsInit, botThink, botsFrame;
};

// Texts lie in slots of equal size, so the address is plain arithmetic: text 3 begins 3 *
// GM_TEXT_SIZE bytes after the first.
int32_t Text(int t) { return DATA(texts) + t * GM_TEXT_SIZE; }

using namespace asmlib;

// Line(prefix, values, count, suffix): GM_FormatLine's line, printed.
void GM_Line(vmAsm_t *a, const gmLabels_t &l) {
    // P walks through state.line as the line grows. Each append returns the new end of the text,
    // which goes back into P; the address of P is pushed before the call so that the Store after
    // it finds address and result in order.
    int loop = Asm_NewLabel(a), values = Asm_NewLabel(a), end = Asm_NewLabel(a);
    enum { P = L0, I = L1 };
    Asm_Proc(a, l.line, "Line", ASM_FRAME_AUTO);
    Asm_Local(a, P);
    ConstArg(a, 0, STATE(line)); Par(a, 0); Arg(a, 1); Asm_Call(a, l.appendStr);
    Store(a);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, loop);
    // A count of 0 leaves at once, so a line may be the prefix and suffix alone. Otherwise each
    // value gets a space before it: values 1200, 0, 5 add " 1200 0 5" to the prefix, the form that
    // GMB_Numbers splits again.
    Loc(a, I); Par(a, 2); Asm_Branch(a, OP_GE_I, values);
    PutChar(a, P, ' ');
    Asm_Local(a, P);
    Loc(a, P); Arg(a, 0);
    Par(a, 1); Loc(a, I); Asm_Const(a, 2); Asm_Op(a, OP_SHL); Asm_Op(a, OP_ADD); Load(a); Arg(a, 1);
    Asm_Call(a, l.appendInt);
    Store(a);
    AddLocal(a, I, 1);
    Asm_Jump(a, loop);
    Asm_Bind(a, values);
    // A suffix of 0 means none. It is compared as an address, so a pointer to an empty text would
    // still add the space.
    Par(a, 3); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, end);
    PutChar(a, P, ' ');
    Asm_Local(a, P);
    Loc(a, P); Arg(a, 0); Par(a, 3); Arg(a, 1); Asm_Call(a, l.appendStr);
    Store(a);
    Asm_Bind(a, end);
    // The append helpers leave the end open, so the newline and the closing zero are put here,
    // before the whole line goes out in one G_PRINT call.
    PutChar(a, P, '\n');
    PutChar(a, P, 0);
    ConstArg(a, 0, STATE(line)); Asm_SystemCall(a, G_PRINT); Pop(a);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// Print3(prefix, x, y, z, count): a line of the first count of x, y, z.
void GM_Print3(vmAsm_t *a, const gmLabels_t &l) {
    // All three parameters are stored in state.values, whatever the count, and Line then reads the
    // first count of them. A caller that keeps numbers of its own in the first three words of
    // state.values loses them by calling this.
    Asm_Proc(a, l.print3, "Print3", ASM_FRAME_AUTO);
    for (int i = 0; i < 3; i++) {
        Asm_Const(a, STATE(values) + 4 * i); Par(a, 1 + i); Store(a);
    }
    Par(a, 0); Arg(a, 0);
    ConstArg(a, 1, STATE(values));
    Par(a, 4); Arg(a, 2);
    ConstArg(a, 3, 0);
    Asm_Call(a, l.line);
    Asm_Return(a);
    Asm_EndProc(a);
}

// Token(): the next token of the entity text, left in state.token. The system call's result is
// passed on, and SpawnEntities takes 0 as the end of the text. Each call overwrites the token
// before it, so a caller that still needs one copies it first.
void GM_Token(vmAsm_t *a, const gmLabels_t &l) {
    Asm_Proc(a, l.token, "Token", ASM_FRAME_AUTO);
    ConstArg(a, 0, STATE(token));
    ConstArg(a, 1, (int32_t)sizeof(((gmState_t *)0)->token));
    Asm_SystemCall(a, G_GET_ENTITY_TOKEN);
    Asm_Return(a);
    Asm_EndProc(a);
}

// Error(text): G_ERROR does not come back.
void GM_Error(vmAsm_t *a, const gmLabels_t &l) {
    // The text's address is handed on unchanged. The return after the system call keeps the
    // procedure well formed, and lets callers go on with a balanced stack if the handler does come
    // back.
    Asm_Proc(a, l.error, "Error", ASM_FRAME_AUTO);
    Par(a, 0); Arg(a, 0);
    Asm_SystemCall(a, G_ERROR);
    Asm_Return(a);
    Asm_EndProc(a);
}

// Emits a call of Error with one of the fixed texts. The Pop drops the call's result, so that the
// code following it starts with the same stack depth as a path that jumped past the error.
void CallError(vmAsm_t *a, const gmLabels_t &l, int text) {
    ConstArg(a, 0, Text(text));
    Asm_Call(a, l.error);
    Pop(a);
}

// Spawn(): the entity of the class named by state.classname.
void GM_Spawn(vmAsm_t *a, const gmLabels_t &l) {
    // C is the index of the class, NUM the entity's number, E the entity's address and CL the
    // class's address. They are locals because the calls below reuse the argument slots.
    enum { C = L0, NUM = L1, E = L2, CL = L3 };
    int find = Asm_NewLabel(a), unknown = Asm_NewLabel(a), found = Asm_NewLabel(a), entity = Asm_NewLabel(a);
    int room = Asm_NewLabel(a), notMover = Asm_NewLabel(a), link = Asm_NewLabel(a), linked = Asm_NewLabel(a);
    Asm_Proc(a, l.spawn, "Spawn", ASM_FRAME_AUTO);
    SetLocalConst(a, C, 0);
    Asm_Bind(a, find);
    // A linear search over the class table, comparing state.classname with the start of each
    // gmClass_t, so the name has to be that struct's first member. The first match wins; running
    // off the end means an unknown class.
    Loc(a, C); Asm_Const(a, GM_CLASSES); Asm_Branch(a, OP_GE_I, unknown);
    ConstArg(a, 0, STATE(classname));
    Loc(a, C); Asm_Const(a, (int32_t)sizeof(gmClass_t)); Asm_Op(a, OP_MUL_I); Asm_Const(a, DATA(classes));
    Asm_Op(a, OP_ADD); Arg(a, 1);
    Asm_Call(a, l.strEq); Asm_Const(a, 0); Asm_Branch(a, OP_NE, found);
    AddLocal(a, C, 1);
    Asm_Jump(a, find);

    Asm_Bind(a, unknown);
    // An unknown class is reported with its name as the suffix and no numbers, and takes no
    // entity: state.spawned stays as it was, so the numbers of later entities do not shift.
    ConstArg(a, 0, Text(GM_T_UNKNOWN)); ConstArg(a, 1, STATE(values)); ConstArg(a, 2, 0);
    ConstArg(a, 3, STATE(classname));
    Asm_Call(a, l.line); Pop(a);
    Asm_Const(a, 0); Asm_Return(a);

    Asm_Bind(a, found);
    // The world has a fixed number and no slot in state.entities. It is printed like other spawns,
    // but neither counted in state.spawned nor linked.
    Loc(a, C); Asm_Const(a, GM_CLASS_WORLD); Asm_Branch(a, OP_NE, entity);
    Asm_Const(a, STATE(values)); Asm_Const(a, ENTITYNUM_WORLD); Store(a);
    ConstArg(a, 0, Text(GM_T_SPAWN)); ConstArg(a, 1, STATE(values)); ConstArg(a, 2, 1);
    ConstArg(a, 3, STATE(classname));
    Asm_Call(a, l.line); Pop(a);
    Asm_Const(a, 0); Asm_Return(a);

    Asm_Bind(a, entity);
    // Numbers start at GM_FIRST_ENTITY, so the room is what the array has left above it. With 64
    // entities and a first number of 8, for instance, spawned may be 0 to 55 here, and 55 gives
    // entity 63, the last one.
    LoadAt(a, STATE(spawned)); Asm_Const(a, GM_MAX_ENTITIES - GM_FIRST_ENTITY); Asm_Branch(a, OP_LT_I, room);
    CallError(a, l, GM_T_TOO_MANY);
    Asm_Const(a, 0); Asm_Return(a);  // a handler that comes back must not see entities past the array
    Asm_Bind(a, room);
    Asm_Local(a, NUM); LoadAt(a, STATE(spawned)); Asm_Const(a, GM_FIRST_ENTITY); Asm_Op(a, OP_ADD); Store(a);
    Asm_Local(a, E);
    Loc(a, NUM); Asm_Const(a, (int32_t)sizeof(gmEntity_t)); Asm_Op(a, OP_MUL_I); Asm_Const(a, STATE(entities));
    Asm_Op(a, OP_ADD); Store(a);
    Asm_Local(a, CL);
    Loc(a, C); Asm_Const(a, (int32_t)sizeof(gmClass_t)); Asm_Op(a, OP_MUL_I); Asm_Const(a, DATA(classes));
    Asm_Op(a, OP_ADD); Store(a);

    LocPlus(a, E, ENT(shared.s.number)); Loc(a, NUM); Store(a);
    // Words that are copied as they are. The offsets pair a field of the entity with the field of
    // the class it comes from; the loop runs while assembling, so the module holds three straight
    // copies and no loop.
    const int32_t copies[][2] = {{ENT(shared.r.svFlags), CLASS(svFlags)},
                                 {ENT(shared.r.singleClient), CLASS(singleClient)},
                                 {ENT(shared.r.contents), CLASS(contents)}};
    for (const auto &c : copies) {
        LocPlus(a, E, c[0]); LocPlus(a, CL, c[1]); Load(a); Store(a);
    }
    // The class table keeps origin and box as whole numbers while the entity holds floats, hence
    // the conversion on the way. The origin goes to both shared.s and shared.r.currentOrigin so
    // that the two agree from the start.
    for (int k = 0; k < 3; k++) {
        const int32_t floats[][2] = {{ENT(shared.s.origin) + 4 * k, CLASS(origin) + 4 * k},
                                     {ENT(shared.r.currentOrigin) + 4 * k, CLASS(origin) + 4 * k},
                                     {ENT(shared.r.mins) + 4 * k, CLASS(mins) + 4 * k},
                                     {ENT(shared.r.maxs) + 4 * k, CLASS(maxs) + 4 * k}};
        for (const auto &f : floats) {
            LocPlus(a, E, f[0]); LocPlus(a, CL, f[1]); Load(a); Asm_Op(a, OP_INT_TO_F); Store(a);
        }
    }
    LocPlus(a, E, ENT(inuse)); Asm_Const(a, 1); Store(a);
    LocPlus(a, E, ENT(classIndex)); Loc(a, C); Store(a);
    // spawnIndex takes the count before it is raised, so the first entity gets 0 and its number
    // minus GM_FIRST_ENTITY gives the same value. Raising the count earlier would break that.
    LocPlus(a, E, ENT(spawnIndex)); LoadAt(a, STATE(spawned)); Store(a);
    AddAt(a, STATE(spawned), 1);
    // The mover's number is remembered for RunFrame, which treats 0 as no mover. If the text has
    // several, the last one spawned is the one that moves.
    Loc(a, C); Asm_Const(a, GM_CLASS_MOVER); Asm_Branch(a, OP_NE, notMover);
    Asm_Const(a, STATE(mover)); Loc(a, NUM); Store(a);
    Asm_Bind(a, notMover);
    LocPlus(a, E, ENT(shared.s.modelindex)); LocPlus(a, CL, CLASS(modelIndex)); Load(a); Store(a);

    // A class with a brush model goes through G_SET_BRUSH_MODEL and the others through
    // G_LINKENTITY. Both calls come after the fields above are filled in, as the server reads the
    // entity from the module's memory.
    LocPlus(a, CL, CLASS(brushModel)); Load(a); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, link);
    Loc(a, E); Arg(a, 0); ConstArg(a, 1, Text(GM_T_BRUSH));
    Asm_SystemCall(a, G_SET_BRUSH_MODEL); Pop(a);
    Asm_Jump(a, linked);
    Asm_Bind(a, link);
    Loc(a, E); Arg(a, 0);
    Asm_SystemCall(a, G_LINKENTITY); Pop(a);
    Asm_Bind(a, linked);

    // what the bot library is told of an item every frame
    enum { ES = L4 };
    // Classes from GM_CLASS_ITEM0 up are items. Each gets an entry in b.itemState and its entity
    // number at the same index of b.itemEnt; BotsFrame walks the two arrays side by side.
    int notItem = Asm_NewLabel(a);
    Loc(a, C); Asm_Const(a, GM_CLASS_ITEM0); Asm_Branch(a, OP_LT_I, notItem);
    Asm_Local(a, ES);
    LoadAt(a, BOTS(items)); Asm_Const(a, (int32_t)sizeof(gmEntityState_t)); Asm_Op(a, OP_MUL_I);
    Asm_Const(a, BOTS(itemState)); Asm_Op(a, OP_ADD); Store(a);
    LocPlus(a, ES, ESTATE(type)); Asm_Const(a, 2); Store(a);
    for (int k = 0; k < 3; k++) {
        const int32_t floats[][2] = {{ESTATE(origin) + 4 * k, CLASS(origin) + 4 * k},
                                     {ESTATE(old_origin) + 4 * k, CLASS(origin) + 4 * k},
                                     {ESTATE(mins) + 4 * k, CLASS(mins) + 4 * k},
                                     {ESTATE(maxs) + 4 * k, CLASS(maxs) + 4 * k}};
        for (const auto &f : floats) {
            LocPlus(a, ES, f[0]); LocPlus(a, CL, f[1]); Load(a); Asm_Op(a, OP_INT_TO_F); Store(a);
        }
    }
    LocPlus(a, ES, ESTATE(solid)); Asm_Const(a, 2); Store(a);
    // Model indices of items count from 1: class GM_CLASS_ITEM0 gives 1, the next class 2.
    LocPlus(a, ES, ESTATE(modelindex)); Loc(a, C); Asm_Const(a, GM_CLASS_ITEM0 - 1); Asm_Op(a, OP_SUB); Store(a);
    LoadAt(a, BOTS(items)); Asm_Const(a, 2); Asm_Op(a, OP_SHL); Asm_Const(a, BOTS(itemEnt)); Asm_Op(a, OP_ADD);
    Loc(a, NUM); Store(a);
    // Raised last, because both the state's address and the itemEnt slot above are worked out from
    // the old count.
    AddAt(a, BOTS(items), 1);
    Asm_Bind(a, notItem);

    Asm_Const(a, STATE(values)); Loc(a, NUM); Store(a);
    ConstArg(a, 0, Text(GM_T_SPAWN)); ConstArg(a, 1, STATE(values)); ConstArg(a, 2, 1);
    ConstArg(a, 3, STATE(classname));
    Asm_Call(a, l.line); Pop(a);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// -> 1 when the text at token is text
void TokenIs(vmAsm_t *a, const gmLabels_t &l, int32_t token, int text) {
    // The result of strEq stays on the stack for the caller, which compares it with 0 and
    // branches. Nothing is popped here, so a use of this without such a branch would leave the
    // stack one word too deep.
    ConstArg(a, 0, token);
    ConstArg(a, 1, Text(text));
    Asm_Call(a, l.strEq);
}

// Copies state.token to a field of size bytes. At most size - 1 bytes are written, so the last
// byte keeps the zero that Init's clearing put there and a long token is cut rather than left
// open: a field of 64 bytes holds 63 characters.
void CopyToken(vmAsm_t *a, int32_t to, int32_t size) {
    ConstArg(a, 0, to);
    ConstArg(a, 1, STATE(token));
    ConstArg(a, 2, size - 1);
    Asm_SystemCall(a, TRAP_STRNCPY);
    Pop(a);
}

// SpawnEntities(): every block of the entity text, by its "classname"; the world's "message" kept.
void GM_SpawnEntities(vmAsm_t *a, const gmLabels_t &l) {
    int outer = Asm_NewLabel(a), done = Asm_NewLabel(a), opened = Asm_NewLabel(a), keys = Asm_NewLabel(a);
    int gotKey = Asm_NewLabel(a), gotValue = Asm_NewLabel(a), notClass = Asm_NewLabel(a), spawn = Asm_NewLabel(a);
    Asm_Proc(a, l.spawnEntities, "SpawnEntities", ASM_FRAME_AUTO);
    Asm_Bind(a, outer);
    // Between blocks the end of the text is a normal finish. Inside a block the same result from
    // Token is an error, since the closing text has not come yet.
    Asm_Call(a, l.token); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, done);
    TokenIs(a, l, STATE(token), GM_T_OPEN); Asm_Const(a, 0); Asm_Branch(a, OP_NE, opened);
    CallError(a, l, GM_T_BAD_TEXT);
    Asm_Bind(a, opened);
    // The name is emptied at the start of each block, so that a block without a class name is not
    // spawned as the class of the block before it.
    Asm_Const(a, STATE(classname)); Asm_Const(a, 0); Asm_Op(a, OP_STORE1);
    Asm_Bind(a, keys);
    Asm_Call(a, l.token); Asm_Const(a, 0); Asm_Branch(a, OP_NE, gotKey);
    CallError(a, l, GM_T_BAD_TEXT);
    Asm_Bind(a, gotKey);
    TokenIs(a, l, STATE(token), GM_T_CLOSE); Asm_Const(a, 0); Asm_Branch(a, OP_NE, spawn);
    // The key is put aside before the value is read, since the next Token call overwrites
    // state.token.
    CopyToken(a, STATE(key), (int32_t)sizeof(((gmState_t *)0)->key));
    Asm_Call(a, l.token); Asm_Const(a, 0); Asm_Branch(a, OP_NE, gotValue);
    CallError(a, l, GM_T_BAD_TEXT);
    Asm_Bind(a, gotValue);
    // A class name is kept and not spawned at once: the keys may stand in any order, and Spawn
    // runs when the block closes. Control goes on to the message test, which then fails for this
    // key and returns to the next one.
    TokenIs(a, l, STATE(key), GM_T_CLASSNAME); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, notClass);
    CopyToken(a, STATE(classname), (int32_t)sizeof(((gmState_t *)0)->classname));
    Asm_Bind(a, notClass);
    // Keys other than these two are read and dropped. The message is taken from whichever block
    // has one, a later message replacing an earlier.
    TokenIs(a, l, STATE(key), GM_T_MESSAGE); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, keys);
    CopyToken(a, STATE(message), (int32_t)sizeof(((gmState_t *)0)->message));
    Asm_Jump(a, keys);
    Asm_Bind(a, spawn);
    Asm_Call(a, l.spawn); Pop(a);
    Asm_Jump(a, outer);
    Asm_Bind(a, done);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// Binds a vmCvar_t in the module's state to a console variable, with its default. Init reads the
// integer member straight from that memory afterwards, so the registration has to come before any
// such read.
void RegisterCvar(vmAsm_t *a, int32_t cvar, int name, int value, int32_t flags) {
    ConstArg(a, 0, cvar);
    ConstArg(a, 1, Text(name));
    ConstArg(a, 2, Text(value));
    ConstArg(a, 3, flags);
    Asm_SystemCall(a, G_CVAR_REGISTER);
    Pop(a);
}

// client number -> address of that field of its gmClient_t
void ClientAt(vmAsm_t *a, int32_t field) {
    // Expects the client number on the stack and replaces it with the address. The number is not
    // checked, so callers that take it from the server compare it with GM_MAX_CLIENTS first.
    Asm_Const(a, (int32_t)sizeof(gmClient_t)); Asm_Op(a, OP_MUL_I);
    Asm_Const(a, STATE(clients) + field); Asm_Op(a, OP_ADD);
}

// ClientConnect(client, firstTime, isBot): every player's view and a bot's entity are the module's to set.
void GM_ClientConnect(vmAsm_t *a, const gmLabels_t &l) {
    int done = Asm_NewLabel(a);
    Asm_Proc(a, l.clientConnect, "ClientConnect", ASM_FRAME_AUTO);
    // Printed before the range check, so a connect with a number outside the client array still
    // shows in the output.
    ConstArg(a, 0, Text(GM_T_CONNECT)); Par(a, 0); Arg(a, 1); Par(a, 1); Arg(a, 2); Par(a, 2); Arg(a, 3);
    ConstArg(a, 4, 3);
    Asm_Call(a, l.print3); Pop(a);
    // The comparison is unsigned, so one branch covers both ends: -1 counts as 4294967295 and is
    // refused like a number that is too large.
    Par(a, 0); Asm_Const(a, GM_MAX_CLIENTS); Asm_Branch(a, OP_GE_U, done);
    Par(a, 0); ClientAt(a, CLIENT(connected)); Asm_Const(a, 1); Store(a);
    // every player looks out from the eye in the first room
    Par(a, 0); ClientAt(a, CLIENT(ps.clientNum)); Par(a, 0); Store(a);
    for (int k = 0; k < 3; k++) {
        Par(a, 0); ClientAt(a, CLIENT(ps.origin) + 4 * k); LoadAt(a, DATA(eye) + 4 * k); Store(a);
    }
    Par(a, 2); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, done);
    // The slot is kept plus one because 0 has to mean no bot, and client 0 is a valid slot. Probe
    // takes the one off again. With several bots the last one connected is held here.
    Asm_Const(a, STATE(botSlot)); Par(a, 0); Asm_Const(a, 1); Asm_Op(a, OP_ADD); Store(a);
    // A client's entity has the client's own number, so the parameter indexes state.entities
    // directly. The store replaces the whole flag word with SVF_BOT.
    Par(a, 0); Asm_Const(a, (int32_t)sizeof(gmEntity_t)); Asm_Op(a, OP_MUL_I);
    Asm_Const(a, STATE(entities) + ENT(shared.r.svFlags)); Asm_Op(a, OP_ADD);
    Asm_Const(a, SVF_BOT); Store(a);
    Asm_Bind(a, done);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// local slot = a bot slot, connected and begun as the server does a client; to fail when none
void TakeBotSlot(vmAsm_t *a, const gmLabels_t &l, int32_t slot, int fail) {
    // The result is printed before it is tested, so a refused allocation shows as a negative
    // number. By the time of the branch the stack is empty again, which lets fail be a label
    // anywhere in the calling procedure.
    Asm_Local(a, slot); Asm_SystemCall(a, G_BOT_ALLOCATE_CLIENT); Store(a);
    ConstArg(a, 0, Text(GM_T_BOT)); Loc(a, slot); Arg(a, 1); ConstArg(a, 2, 0); ConstArg(a, 3, 0); ConstArg(a, 4, 1);
    Asm_Call(a, l.print3); Pop(a);
    Loc(a, slot); Asm_Const(a, 0); Asm_Branch(a, OP_LT_I, fail);
    // The module calls its own ClientConnect, with firstTime and isBot both 1, and prints the
    // begin line itself, so the output has the same connect and begin lines as for a client that
    // the server brings in through vmMain.
    Loc(a, slot); Arg(a, 0); ConstArg(a, 1, 1); ConstArg(a, 2, 1);
    Asm_Call(a, l.clientConnect); Pop(a);
    ConstArg(a, 0, Text(GM_T_BEGIN)); Loc(a, slot); Arg(a, 1); ConstArg(a, 2, 0); ConstArg(a, 3, 0); ConstArg(a, 4, 1);
    Asm_Call(a, l.print3); Pop(a);
}

// Init(levelTime, seed, restart)
void GM_Init(vmAsm_t *a, const gmLabels_t &l) {
    Asm_Proc(a, l.init, "Init", ASM_FRAME_AUTO);
    // Clears the whole gmState_t starting from its entities, which works because entities is its
    // first member. The parameters are untouched, as they lie on the stack, above the state. This
    // must stay the first step: all that is stored before it would be lost.
    ConstArg(a, 0, STATE(entities)); ConstArg(a, 1, 0); ConstArg(a, 2, (int32_t)sizeof(gmState_t));
    Asm_SystemCall(a, TRAP_MEMSET); Pop(a);
    Asm_Const(a, STATE(initTime)); Par(a, 0); Store(a);
    Asm_Const(a, STATE(restart)); Par(a, 2); Store(a);
    ConstArg(a, 0, Text(GM_T_INIT)); Par(a, 2); Arg(a, 1); ConstArg(a, 2, 0); ConstArg(a, 3, 0); ConstArg(a, 4, 1);
    Asm_Call(a, l.print3); Pop(a);

    RegisterCvar(a, STATE(frames), GM_T_FRAMES_CVAR, GM_T_FRAMES_DEFAULT, 0);
    RegisterCvar(a, STATE(info), GM_T_INFO_CVAR, GM_T_INFO_DEFAULT, GM_INFO_FLAGS);
    RegisterCvar(a, STATE(bot), GM_T_BOT_CVAR, GM_T_BOT_DEFAULT, 0);
    RegisterCvar(a, STATE(bots), GM_T_BOTS_CVAR, GM_T_BOT_DEFAULT, 0);
    // Read after the registration has filled the cvar. RunFrame compares with this copy, where 0
    // stands for a run without an end.
    Asm_Const(a, STATE(lastFrame)); LoadAt(a, STATE(frames) + (int32_t)offsetof(vmCvar_t, integer)); Store(a);
    // Tells the server where entities and clients lie and how far apart they are, which it needs
    // before SpawnEntities links the first one. The full array size is given at once, so spawning
    // needs no second call.
    ConstArg(a, 0, STATE(entities)); ConstArg(a, 1, GM_MAX_ENTITIES); ConstArg(a, 2, (int32_t)sizeof(gmEntity_t));
    ConstArg(a, 3, STATE(clients)); ConstArg(a, 4, (int32_t)sizeof(gmClient_t));
    Asm_SystemCall(a, G_LOCATE_GAME_DATA); Pop(a);

    Asm_Call(a, l.spawnEntities); Pop(a);
    // These strings depend on SpawnEntities having run: it fills state.message and state.spawned.
    ConstArg(a, 0, GM_CS_MESSAGE); ConstArg(a, 1, STATE(message));
    Asm_SystemCall(a, G_SET_CONFIGSTRING); Pop(a);
    // appendInt returns the end of the digits, and that address, still on the stack, is where the
    // closing zero byte is stored.
    ConstArg(a, 0, STATE(number)); LoadAt(a, STATE(spawned)); Arg(a, 1);
    Asm_Call(a, l.appendInt); Asm_Const(a, 0); Asm_Op(a, OP_STORE1);
    ConstArg(a, 0, GM_CS_SPAWNED); ConstArg(a, 1, STATE(number));
    Asm_SystemCall(a, G_SET_CONFIGSTRING); Pop(a);
    ConstArg(a, 0, GM_CS_MODELS + 1); ConstArg(a, 1, Text(GM_T_BRUSH));
    Asm_SystemCall(a, G_SET_CONFIGSTRING); Pop(a);
    ConstArg(a, 0, GM_CS_MODELS + GM_BODY_MODELINDEX); ConstArg(a, 1, Text(GM_T_BODY));
    Asm_SystemCall(a, G_SET_CONFIGSTRING); Pop(a);

    // a restart finds the bot connected: the server connects and begins it again
    enum { SLOT = L0, SETUP = L1, READY = L2 };
    int done = Asm_NewLabel(a), noBots = Asm_NewLabel(a);
    // On a restart all bot setup is skipped. On a first start g_bots above 0 sets up the walking
    // bots through BotsInit, and g_bot other than 0 takes the single bot whose snapshot Probe
    // lists; negative values of g_bots count as none.
    Par(a, 2); Asm_Const(a, 0); Asm_Branch(a, OP_NE, done);
    LoadAt(a, STATE(bots) + (int32_t)offsetof(vmCvar_t, integer)); Asm_Const(a, 0); Asm_Branch(a, OP_LE_I, noBots);
    Asm_Call(a, l.botsInit); Pop(a);
    Asm_Bind(a, noBots);
    LoadAt(a, STATE(bot) + (int32_t)offsetof(vmCvar_t, integer)); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, done);
    Asm_Local(a, SETUP); Asm_SystemCall(a, BOTLIB_SETUP); Store(a);
    Asm_Local(a, READY); Asm_SystemCall(a, BOTLIB_AAS_INITIALIZED); Store(a);
    ConstArg(a, 0, Text(GM_T_BOTLIB)); Loc(a, SETUP); Arg(a, 1); Loc(a, READY); Arg(a, 2);
    ConstArg(a, 3, 0); ConstArg(a, 4, 2);
    Asm_Call(a, l.print3); Pop(a);
    // done serves as the failure label, and success falls into it too, so a refused slot does not
    // stop the level from starting.
    TakeBotSlot(a, l, SLOT, done);
    Asm_Bind(a, done);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// Probe(t): the traces, point contents, entities in the first room and visibility, one line each.
void GM_Probe(vmAsm_t *a, const gmLabels_t &l) {
    enum { I = L0, P = L1, X = L2, Y = L3 };
    int loop = Asm_NewLabel(a), rest = Asm_NewLabel(a), box = Asm_NewLabel(a), traced = Asm_NewLabel(a);
    int boxText = Asm_NewLabel(a), print = Asm_NewLabel(a);
    Asm_Proc(a, l.probe, "Probe", ASM_FRAME_AUTO);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, loop);
    Loc(a, I); Asm_Const(a, GM_PROBES); Asm_Branch(a, OP_GE_I, rest);
    Asm_Local(a, P);
    Loc(a, I); Asm_Const(a, (int32_t)sizeof(gmProbe_t)); Asm_Op(a, OP_MUL_I); Asm_Const(a, DATA(probes));
    Asm_Op(a, OP_ADD); Store(a);
    // Both trace calls take the same seven arguments, so the slots are filled once and the branch
    // below picks the call. The values stay in their slots across the branch because nothing is
    // called in between.
    ConstArg(a, 0, STATE(trace));
    LocPlus(a, P, PROBE(start)); Arg(a, 1);
    LocPlus(a, P, PROBE(mins)); Arg(a, 2);
    LocPlus(a, P, PROBE(maxs)); Arg(a, 3);
    LocPlus(a, P, PROBE(end)); Arg(a, 4);
    ConstArg(a, 5, ENTITYNUM_NONE);
    LocPlus(a, P, PROBE(mask)); Load(a); Arg(a, 6);
    LocPlus(a, P, PROBE(capsule)); Load(a); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, box);
    Asm_SystemCall(a, G_TRACECAPSULE); Pop(a);
    Asm_Jump(a, traced);
    Asm_Bind(a, box);
    Asm_SystemCall(a, G_TRACE); Pop(a);
    Asm_Bind(a, traced);

    int32_t v = STATE(values);
    // The printed numbers are the time, the fraction in thousandths, the entity hit and the end
    // point in whole units. A fraction of 0.5 prints as 500, which keeps the lines free of
    // decimals.
    Asm_Const(a, v); Par(a, 0); Store(a);
    Asm_Const(a, v + 4);
    LoadAt(a, STATE(trace) + (int32_t)offsetof(trace_t, fraction)); Asm_ConstF(a, 1000.0f); Asm_Op(a, OP_MUL_F);
    Asm_Op(a, OP_F_TO_INT); Store(a);
    Asm_Const(a, v + 8); LoadAt(a, STATE(trace) + (int32_t)offsetof(trace_t, entityNum)); Store(a);
    for (int k = 0; k < 3; k++) {
        Asm_Const(a, v + 12 + 4 * k);
        LoadAt(a, STATE(trace) + (int32_t)offsetof(trace_t, endpos) + 4 * k); Asm_Op(a, OP_F_TO_INT); Store(a);
    }
    // Chooses the prefix alone; the other arguments are set after the two ways meet. The numbers
    // have the same form for capsules and boxes.
    LocPlus(a, P, PROBE(capsule)); Load(a); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, boxText);
    ConstArg(a, 0, Text(GM_T_CAPSULE));
    Asm_Jump(a, print);
    Asm_Bind(a, boxText);
    ConstArg(a, 0, Text(GM_T_TRACE));
    Asm_Bind(a, print);
    ConstArg(a, 1, v); ConstArg(a, 2, 6); ConstArg(a, 3, 0);
    Asm_Call(a, l.line); Pop(a);
    AddLocal(a, I, 1);
    Asm_Jump(a, loop);

    Asm_Bind(a, rest);
    // The two points lie one after the other, 12 bytes or three floats apart. The first result
    // goes to X and the second to Y, as the print below needs both at once.
    for (int i = 0; i < 2; i++) {
        Asm_Local(a, i ? Y : X);
        ConstArg(a, 0, DATA(contentsPoints) + 12 * i); ConstArg(a, 1, ENTITYNUM_NONE);
        Asm_SystemCall(a, G_POINT_CONTENTS);
        Store(a);
    }
    ConstArg(a, 0, Text(GM_T_CONTENTS)); Par(a, 0); Arg(a, 1); Loc(a, X); Arg(a, 2); Loc(a, Y); Arg(a, 3);
    ConstArg(a, 4, 3);
    Asm_Call(a, l.print3); Pop(a);

    // state.inbox is built as the line's values: word 0 the time, word 1 the count, and from byte
    // 8 the numbers the server writes. Line can thus print it without copying. With 3 entities
    // found, the count passed is 5: the time, the 3 and three numbers.
    Asm_Const(a, STATE(inbox)); Par(a, 0); Store(a);
    Asm_Const(a, STATE(inbox) + 4);
    ConstArg(a, 0, DATA(boxMins)); ConstArg(a, 1, DATA(boxMaxs)); ConstArg(a, 2, STATE(inbox) + 8);
    ConstArg(a, 3, GM_INBOX_MAX);
    Asm_SystemCall(a, G_ENTITIES_IN_BOX);
    Store(a);
    ConstArg(a, 0, Text(GM_T_INBOX)); ConstArg(a, 1, STATE(inbox));
    LoadAt(a, STATE(inbox) + 4); Asm_Const(a, 2); Asm_Op(a, OP_ADD); Arg(a, 2);
    ConstArg(a, 3, 0);
    Asm_Call(a, l.line); Pop(a);

    for (int i = 0; i < 2; i++) {
        Asm_Local(a, i ? Y : X);
        ConstArg(a, 0, DATA(eye)); ConstArg(a, 1, DATA(pvsPoints) + 12 * i);
        Asm_SystemCall(a, G_IN_PVS);
        Store(a);
    }
    ConstArg(a, 0, Text(GM_T_PVS)); Par(a, 0); Arg(a, 1); Loc(a, X); Arg(a, 2); Loc(a, Y); Arg(a, 3);
    ConstArg(a, 4, 3);
    Asm_Call(a, l.print3); Pop(a);

    // the bot's snapshot, from the second round on
    enum { N = L4, E = L5 };
    int done = Asm_NewLabel(a), next = Asm_NewLabel(a), listed = Asm_NewLabel(a);
    LoadAt(a, STATE(botSlot)); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, done);
    // RunFrame probes at multiples of GM_PROBE_EVERY, so the first round has exactly that frame
    // number and is left out by the less-or-equal. If it were 10, frame 10 would skip the list and
    // frame 20 print it.
    LoadAt(a, STATE(frame)); Asm_Const(a, GM_PROBE_EVERY); Asm_Branch(a, OP_LE_I, done);
    SetLocalConst(a, N, 0);
    Asm_Bind(a, next);
    // The list ends at the first negative entity or when the array is full, whichever comes first.
    Loc(a, N); Asm_Const(a, GM_INBOX_MAX); Asm_Branch(a, OP_GE_I, listed);
    Asm_Local(a, E);
    LoadAt(a, STATE(botSlot)); Asm_Const(a, 1); Asm_Op(a, OP_SUB); Arg(a, 0); Loc(a, N); Arg(a, 1);
    Asm_SystemCall(a, BOTLIB_GET_SNAPSHOT_ENTITY);
    Store(a);
    Loc(a, E); Asm_Const(a, 0); Asm_Branch(a, OP_LT_I, listed);
    Loc(a, N); Asm_Const(a, 2); Asm_Op(a, OP_SHL); Asm_Const(a, STATE(snapshot) + 8); Asm_Op(a, OP_ADD);
    Loc(a, E); Store(a);
    AddLocal(a, N, 1);
    Asm_Jump(a, next);
    Asm_Bind(a, listed);
    // Same layout as state.inbox, with the time and count in front. They are written after the
    // loop, when the count is known; an empty snapshot still prints its time and a 0.
    Asm_Const(a, STATE(snapshot)); Par(a, 0); Store(a);
    Asm_Const(a, STATE(snapshot) + 4); Loc(a, N); Store(a);
    ConstArg(a, 0, Text(GM_T_SNAPSHOT)); ConstArg(a, 1, STATE(snapshot));
    Loc(a, N); Asm_Const(a, 2); Asm_Op(a, OP_ADD); Arg(a, 2);
    ConstArg(a, 3, 0);
    Asm_Call(a, l.line); Pop(a);
    Asm_Bind(a, done);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// RunFrame(levelTime)
void GM_RunFrame(vmAsm_t *a, const gmLabels_t &l) {
    enum { E = L0 };
    int moved = Asm_NewLabel(a), done = Asm_NewLabel(a), noProbe = Asm_NewLabel(a), restart = Asm_NewLabel(a);
    int send = Asm_NewLabel(a);
    Asm_Proc(a, l.runFrame, "RunFrame", ASM_FRAME_AUTO);
    // Raised before anything else, so the first frame after Init is 1 and the probe and end tests
    // below count completed calls including this one.
    AddAt(a, STATE(frame), 1);
    LoadAt(a, STATE(mover)); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, moved);
    Asm_Local(a, E);
    LoadAt(a, STATE(mover)); Asm_Const(a, (int32_t)sizeof(gmEntity_t)); Asm_Op(a, OP_MUL_I);
    Asm_Const(a, STATE(entities)); Asm_Op(a, OP_ADD); Store(a);
    // The mover's y is worked out from the frame number and not added up, so it is the same for a
    // given frame whatever time passed. With 4 phases and a step of 8, frames 1 to 4 give 8, 16,
    // 24, 0.
    for (int32_t field : {ENT(shared.s.origin) + 4, ENT(shared.r.currentOrigin) + 4}) {
        LocPlus(a, E, field);
        LoadAt(a, STATE(frame)); Asm_Const(a, GM_MOVER_PHASES); Asm_Op(a, OP_MOD_I);
        Asm_Const(a, GM_MOVER_STEP); Asm_Op(a, OP_MUL_I); Asm_Op(a, OP_INT_TO_F);
        Store(a);
    }
    // The address is pushed twice: the second is used up by the Load, the first remains for the
    // Store.
    LocPlus(a, E, ENT(moves)); LocPlus(a, E, ENT(moves)); Load(a); Asm_Const(a, 1); Asm_Op(a, OP_ADD); Store(a);
    // Linked again after the move, so that the server's traces and box queries find the mover at
    // its new place.
    Loc(a, E); Arg(a, 0);
    Asm_SystemCall(a, G_LINKENTITY); Pop(a);
    Asm_Bind(a, moved);

    // with g_frames 0 (a server tried by hand) the bots go on without end
    int bounded = Asm_NewLabel(a);
    LoadAt(a, STATE(lastFrame)); Asm_Const(a, 0); Asm_Branch(a, OP_NE, bounded);
    LoadAt(a, BOTS(count)); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, done);
    // Times passed on are counted from Init, so the output does not depend on the level time at
    // which the server started the module.
    Par(a, 0); LoadAt(a, STATE(initTime)); Asm_Op(a, OP_SUB); Arg(a, 0);
    Asm_Call(a, l.botsFrame); Pop(a);
    Asm_Jump(a, done);
    Asm_Bind(a, bounded);
    // nothing is printed after the command, however many frames run before it is executed
    LoadAt(a, STATE(frame)); LoadAt(a, STATE(lastFrame)); Asm_Branch(a, OP_GT_I, done);
    LoadAt(a, STATE(frame)); Asm_Const(a, GM_PROBE_EVERY); Asm_Op(a, OP_MOD_I); Asm_Const(a, 0);
    Asm_Branch(a, OP_NE, noProbe);
    Par(a, 0); LoadAt(a, STATE(initTime)); Asm_Op(a, OP_SUB); Arg(a, 0);
    Asm_Call(a, l.probe); Pop(a);
    Asm_Bind(a, noProbe);
    int noBots = Asm_NewLabel(a), quit = Asm_NewLabel(a);
    LoadAt(a, BOTS(count)); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, noBots);
    Par(a, 0); LoadAt(a, STATE(initTime)); Asm_Op(a, OP_SUB); Arg(a, 0);
    Asm_Call(a, l.botsFrame); Pop(a);
    Asm_Bind(a, noBots);
    // Equality makes the command go out once, in the last counted frame.
    LoadAt(a, STATE(frame)); LoadAt(a, STATE(lastFrame)); Asm_Branch(a, OP_NE, done);
    ConstArg(a, 0, EXEC_APPEND);
    // A first run without walking bots ends in a restart, whose Init clears the state and counts
    // the frames afresh; that second run finds state.restart set and quits. A run with walking
    // bots quits directly.
    LoadAt(a, STATE(restart)); Asm_Const(a, 0); Asm_Branch(a, OP_NE, quit);
    LoadAt(a, BOTS(count)); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, restart);
    Asm_Bind(a, quit);
    ConstArg(a, 1, Text(GM_T_QUIT));
    Asm_Jump(a, send);
    Asm_Bind(a, restart);
    ConstArg(a, 1, Text(GM_T_RESTART));
    Asm_Bind(a, send);
    Asm_SystemCall(a, G_SEND_CONSOLE_COMMAND); Pop(a);
    Asm_Bind(a, done);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// *(local pointer + field) = word at address
void CopyWord(vmAsm_t *a, int32_t pointer, int32_t field, int32_t address) {
    LocPlus(a, pointer, field); LoadAt(a, address); Store(a);
}

// BotsInit(): the library set up with the map's navigation, and the bots at their start spots.
void GM_BotsInit(vmAsm_t *a, const gmLabels_t &l) {
    enum { SETUP = L0, LOAD = L1, N = L2, I = L3, SLOT = L4, B = L5 };
    int capped = Asm_NewLabel(a), loop = Asm_NewLabel(a), done = Asm_NewLabel(a);
    Asm_Proc(a, l.botsInit, "BotsInit", ASM_FRAME_AUTO);
    // The start of the real time in the clock lines, taken before the setup so that setting up and
    // loading are included.
    Asm_Const(a, BOTS(initReal)); Asm_SystemCall(a, G_MILLISECONDS); Store(a);
    Asm_Local(a, SETUP); Asm_SystemCall(a, BOTLIB_SETUP); Store(a);
    // Both names are read into the same buffer. The checksum is handed to the library before the
    // map is loaded; the second pass then overwrites the buffer with the map's name and leaves the
    // loop, so LOAD_MAP below finds the name there. Swapping the two would load by the checksum
    // text.
    for (int text : {GM_T_CHECKSUM, GM_T_MAPNAME}) {
        ConstArg(a, 0, Text(text)); ConstArg(a, 1, BOTS(name)); ConstArg(a, 2, (int32_t)sizeof(((gmBots_t *)0)->name));
        Asm_SystemCall(a, G_CVAR_VARIABLE_STRING_BUFFER); Pop(a);
        if (text != GM_T_CHECKSUM) break;
        ConstArg(a, 0, Text(GM_T_CHECKSUM)); ConstArg(a, 1, BOTS(name));
        Asm_SystemCall(a, BOTLIB_LIBVAR_SET); Pop(a);
    }
    Asm_Local(a, LOAD); ConstArg(a, 0, BOTS(name)); Asm_SystemCall(a, BOTLIB_LOAD_MAP); Store(a);
    ConstArg(a, 0, Text(GM_T_BOTS)); Loc(a, SETUP); Arg(a, 1); Loc(a, LOAD); Arg(a, 2); ConstArg(a, 3, 0);
    ConstArg(a, 4, 2);
    Asm_Call(a, l.print3); Pop(a);
    Asm_Local(a, N); LoadAt(a, STATE(bots) + (int32_t)offsetof(vmCvar_t, integer)); Store(a);
    // b.bots has GM_MAX_BOTS entries, so a larger g_bots is cut down to that.
    Loc(a, N); Asm_Const(a, GM_MAX_BOTS); Asm_Branch(a, OP_LE_I, capped);
    SetLocalConst(a, N, GM_MAX_BOTS);
    Asm_Bind(a, capped);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, loop);
    Loc(a, I); Loc(a, N); Asm_Branch(a, OP_GE_I, done);
    TakeBotSlot(a, l, SLOT, done);
    Asm_Local(a, B);
    LoadAt(a, BOTS(count)); Asm_Const(a, (int32_t)sizeof(gmBot_t)); Asm_Op(a, OP_MUL_I); Asm_Const(a, BOTS(bots));
    Asm_Op(a, OP_ADD); Store(a);
    AddAt(a, BOTS(count), 1);
    LocPlus(a, B, BOT(client)); Loc(a, SLOT); Store(a);
    for (int k = 0; k < 3; k++) {
        LocPlus(a, B, BOT(origin) + 4 * k);
        Loc(a, I); Asm_Const(a, 12); Asm_Op(a, OP_MUL_I); Asm_Const(a, DATA(botStarts) + 4 * k); Asm_Op(a, OP_ADD);
        Load(a); Store(a);
    }
    // The library's handles are kept in the bot, and BotThink passes them back on each call. The
    // item weights go into the goal state, so they are loaded after it has been allocated and
    // before the first goal is chosen.
    LocPlus(a, B, BOT(movestate)); Asm_SystemCall(a, BOTLIB_AI_ALLOC_MOVE_STATE); Store(a);
    LocPlus(a, B, BOT(goalstate)); Loc(a, SLOT); Arg(a, 0); Asm_SystemCall(a, BOTLIB_AI_ALLOC_GOAL_STATE); Store(a);
    LocPlus(a, B, BOT(goalstate)); Load(a); Arg(a, 0); ConstArg(a, 1, Text(GM_T_WEIGHTS));
    Asm_SystemCall(a, BOTLIB_AI_LOAD_ITEM_WEIGHTS); Pop(a);
    AddLocal(a, I, 1);
    Asm_Jump(a, loop);
    Asm_Bind(a, done);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// BotThink(bot, t): a goal when it has none, the goal popped when touched, else a step toward it.
void GM_BotThink(vmAsm_t *a, const gmLabels_t &l) {
    enum { B = L0, ORG = L1, INIT = L2, SPEED = L3 };
    int haveGoal = Asm_NewLabel(a), chosen = Asm_NewLabel(a), move = Asm_NewLabel(a), slow = Asm_NewLabel(a);
    int done = Asm_NewLabel(a);
    Asm_Proc(a, l.botThink, "BotThink", ASM_FRAME_AUTO);
    Asm_Local(a, B); Par(a, 0); Store(a);
    Asm_Local(a, ORG); LocPlus(a, B, BOT(origin)); Store(a);
    Asm_Local(a, INIT); LocPlus(a, B, BOT(init)); Store(a);
    // The module moves the bots itself, so the library has to be told each time where the bot
    // stands. Velocity and view angles are given as zero; an integer 0 stored there has the same
    // bits as 0.0.
    for (int k = 0; k < 3; k++) {
        LocPlus(a, INIT, (int32_t)offsetof(gmInitMove_t, origin) + 4 * k); LocPlus(a, ORG, 4 * k); Load(a); Store(a);
        LocPlus(a, INIT, (int32_t)offsetof(gmInitMove_t, velocity) + 4 * k); Asm_Const(a, 0); Store(a);
        CopyWord(a, INIT, (int32_t)offsetof(gmInitMove_t, viewoffset) + 4 * k, DATA(botViewOffset) + 4 * k);
        LocPlus(a, INIT, (int32_t)offsetof(gmInitMove_t, viewangles) + 4 * k); Asm_Const(a, 0); Store(a);
    }
    for (int32_t field : {(int32_t)offsetof(gmInitMove_t, entitynum), (int32_t)offsetof(gmInitMove_t, client)}) {
        LocPlus(a, INIT, field); LocPlus(a, B, BOT(client)); Load(a); Store(a);
    }
    LocPlus(a, INIT, (int32_t)offsetof(gmInitMove_t, thinktime)); Asm_ConstF(a, GM_BOT_THINKTIME); Store(a);
    LocPlus(a, INIT, (int32_t)offsetof(gmInitMove_t, presencetype)); Asm_Const(a, 2); Store(a);
    LocPlus(a, INIT, (int32_t)offsetof(gmInitMove_t, or_moveflags)); Asm_Const(a, GM_BOT_ONGROUND); Store(a);
    LocPlus(a, B, BOT(movestate)); Load(a); Arg(a, 0); Loc(a, INIT); Arg(a, 1);
    Asm_SystemCall(a, BOTLIB_AI_INIT_MOVE_STATE); Pop(a);

    // A bot keeps its goal until it touches it. When none can be chosen it stands still for this
    // frame and asks again in the next.
    LocPlus(a, B, BOT(hasgoal)); Load(a); Asm_Const(a, 0); Asm_Branch(a, OP_NE, haveGoal);
    LocPlus(a, B, BOT(goalstate)); Load(a); Arg(a, 0); Loc(a, ORG); Arg(a, 1); ConstArg(a, 2, BOTS(inventory));
    ConstArg(a, 3, GM_BOT_TFL);
    Asm_SystemCall(a, BOTLIB_AI_CHOOSE_LONG_TERM_ITEM_GOAL); Asm_Const(a, 0); Asm_Branch(a, OP_NE, chosen);
    Asm_Jump(a, done);
    Asm_Bind(a, chosen);
    // The goal is copied into the bot, and the touch test and the move work from that copy.
    LocPlus(a, B, BOT(goalstate)); Load(a); Arg(a, 0); LocPlus(a, B, BOT(goal)); Arg(a, 1);
    Asm_SystemCall(a, BOTLIB_AI_GET_TOP_GOAL); Pop(a);
    LocPlus(a, B, BOT(hasgoal)); Asm_Const(a, 1); Store(a);
    int32_t v = STATE(values);
    // Time, client, goal number and position, the six numbers GMB_Read expects of a goal line. It
    // falls through to the touch test, so a goal chosen where the bot already stands is reported
    // as reached in the same frame, after its goal line.
    Asm_Const(a, v); Par(a, 1); Store(a);
    Asm_Const(a, v + 4); LocPlus(a, B, BOT(client)); Load(a); Store(a);
    Asm_Const(a, v + 8); LocPlus(a, B, BOT(goal.number)); Load(a); Store(a);
    for (int k = 0; k < 3; k++) {
        Asm_Const(a, v + 12 + 4 * k); LocPlus(a, B, BOT(goal.origin) + 4 * k); Load(a); Asm_Op(a, OP_F_TO_INT);
        Store(a);
    }
    ConstArg(a, 0, Text(GM_T_GOAL)); ConstArg(a, 1, v); ConstArg(a, 2, 6); ConstArg(a, 3, 0);
    Asm_Call(a, l.line); Pop(a);
    Asm_Bind(a, haveGoal);

    Loc(a, ORG); Arg(a, 0); LocPlus(a, B, BOT(goal)); Arg(a, 1);
    Asm_SystemCall(a, BOTLIB_AI_TOUCHING_GOAL); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, move);
    ConstArg(a, 0, Text(GM_T_REACHED)); Par(a, 1); Arg(a, 1); LocPlus(a, B, BOT(client)); Load(a); Arg(a, 2);
    LocPlus(a, B, BOT(goal.number)); Load(a); Arg(a, 3); ConstArg(a, 4, 3);
    Asm_Call(a, l.print3); Pop(a);
    // Popped from the library's stack and cleared in the bot together. If hasgoal stayed set, the
    // bot would go on reporting the old goal; the next one is chosen in the following frame.
    LocPlus(a, B, BOT(goalstate)); Load(a); Arg(a, 0); Asm_SystemCall(a, BOTLIB_AI_POP_GOAL); Pop(a);
    LocPlus(a, B, BOT(hasgoal)); Asm_Const(a, 0); Store(a);
    Asm_Jump(a, done);

    Asm_Bind(a, move);
    LocPlus(a, B, BOT(result)); Arg(a, 0); LocPlus(a, B, BOT(movestate)); Load(a); Arg(a, 1);
    LocPlus(a, B, BOT(goal)); Arg(a, 2); ConstArg(a, 3, GM_BOT_TFL);
    Asm_SystemCall(a, BOTLIB_AI_MOVE_TO_GOAL); Pop(a);
    // The library turns the move into input for the client, and this fetches it as a direction and
    // a speed. The reset afterwards keeps it from carrying over into the next think.
    LocPlus(a, B, BOT(client)); Load(a); Arg(a, 0); Asm_ConstF(a, GM_BOT_THINKTIME); Arg(a, 1);
    LocPlus(a, B, BOT(input)); Arg(a, 2);
    Asm_SystemCall(a, BOTLIB_EA_GET_INPUT); Pop(a);
    LocPlus(a, B, BOT(client)); Load(a); Arg(a, 0); Asm_SystemCall(a, BOTLIB_EA_RESET_INPUT); Pop(a);
    Asm_Local(a, SPEED); LocPlus(a, B, BOT(input.speed)); Load(a); Store(a);
    // The speed is limited before it is used, so one step is at most GM_BOT_MAXSPEED times the
    // think time.
    Loc(a, SPEED); Asm_ConstF(a, GM_BOT_MAXSPEED); Asm_Branch(a, OP_LE_F, slow);
    Asm_Local(a, SPEED); Asm_ConstF(a, GM_BOT_MAXSPEED); Store(a);
    Asm_Bind(a, slow);
    // The step is position + direction * speed * think time, in x and y. At speed 200 and a think
    // time of 0.05 seconds, direction (1, 0) moves the end 10 units along x. The height is kept as
    // it is, so the bots walk on one level.
    for (int k = 0; k < 2; k++) {
        Asm_Const(a, BOTS(end) + 4 * k);
        LocPlus(a, ORG, 4 * k); Load(a);
        LocPlus(a, B, BOT(input.dir) + 4 * k); Load(a); Loc(a, SPEED); Asm_Op(a, OP_MUL_F);
        Asm_ConstF(a, GM_BOT_THINKTIME); Asm_Op(a, OP_MUL_F);
        Asm_Op(a, OP_ADD_F); Store(a);
    }
    Asm_Const(a, BOTS(end) + 8); LocPlus(a, ORG, 8); Load(a); Store(a);
    // The bot's own entity is passed to be ignored, or the box would start inside it. The mask has
    // solid and player clip alone, so the bodies of other players do not stop a bot.
    ConstArg(a, 0, STATE(trace)); Loc(a, ORG); Arg(a, 1); ConstArg(a, 2, DATA(botMins)); ConstArg(a, 3, DATA(botMaxs));
    ConstArg(a, 4, BOTS(end)); LocPlus(a, B, BOT(client)); Load(a); Arg(a, 5);
    ConstArg(a, 6, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
    Asm_SystemCall(a, G_TRACE); Pop(a);
    // If the box starts in something solid the position stays unchanged. Otherwise the bot goes to
    // the end of the trace, which is short of the full step when a wall is in the way.
    LoadAt(a, STATE(trace) + (int32_t)offsetof(trace_t, startsolid)); Asm_Const(a, 0); Asm_Branch(a, OP_NE, done);
    for (int k = 0; k < 3; k++) {
        LocPlus(a, ORG, 4 * k); LoadAt(a, STATE(trace) + (int32_t)offsetof(trace_t, endpos) + 4 * k); Store(a);
    }
    Asm_Bind(a, done);
    // Also reached without a move, so the player state follows the bot's origin after each think.
    // ClientConnect had put it at the eye, where it stays until the library is ready and the bots
    // begin to think.
    for (int k = 0; k < 3; k++) {
        LocPlus(a, B, BOT(client)); Load(a); ClientAt(a, CLIENT(ps.origin) + 4 * k); LocPlus(a, ORG, 4 * k); Load(a);
        Store(a);
    }
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// BotsFrame(t): the library's frame and the items, then every bot; the positions now and then.
void GM_BotsFrame(vmAsm_t *a, const gmLabels_t &l) {
    enum { I = L0, B = L1, ORG = L2, START = L3 };
    int items = Asm_NewLabel(a), itemsDone = Asm_NewLabel(a), ready = Asm_NewLabel(a), nowReady = Asm_NewLabel(a);
    int bots = Asm_NewLabel(a), botsDone = Asm_NewLabel(a), print = Asm_NewLabel(a), printed = Asm_NewLabel(a);
    int done = Asm_NewLabel(a);
    // busy += G_MILLISECONDS - START
    auto addBusy = [&] {
        // The address is pushed first for the Store. It is called on both ways out of the bots'
        // work, before the printing, so the time spent on position and clock lines is not counted
        // as busy.
        Asm_Const(a, BOTS(busy)); Asm_SystemCall(a, G_MILLISECONDS); LoadAt(a, BOTS(busy)); Asm_Op(a, OP_ADD);
        Loc(a, START); Asm_Op(a, OP_SUB); Store(a);
    };
    Asm_Proc(a, l.botsFrame, "BotsFrame", ASM_FRAME_AUTO);
    Asm_Local(a, START); Asm_SystemCall(a, G_MILLISECONDS); Store(a);
    // The library takes seconds: 1500 milliseconds become 1.5.
    Par(a, 0); Asm_Op(a, OP_INT_TO_F); Asm_ConstF(a, 0.001f); Asm_Op(a, OP_MUL_F); Arg(a, 0);
    Asm_SystemCall(a, BOTLIB_START_FRAME); Pop(a);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, items);
    // The items are handed over each frame, also while the library is still loading, and before
    // UPDATE_ENTITY_ITEMS, which works from what it was told.
    Loc(a, I); LoadAt(a, BOTS(items)); Asm_Branch(a, OP_GE_I, itemsDone);
    Loc(a, I); Asm_Const(a, 2); Asm_Op(a, OP_SHL); Asm_Const(a, BOTS(itemEnt)); Asm_Op(a, OP_ADD); Load(a); Arg(a, 0);
    Loc(a, I); Asm_Const(a, (int32_t)sizeof(gmEntityState_t)); Asm_Op(a, OP_MUL_I); Asm_Const(a, BOTS(itemState));
    Asm_Op(a, OP_ADD); Arg(a, 1);
    Asm_SystemCall(a, BOTLIB_UPDATENTITY); Pop(a);
    AddLocal(a, I, 1);
    Asm_Jump(a, items);
    Asm_Bind(a, itemsDone);
    // Loading goes on over several frames, so the library is asked until it says yes and the flag
    // then saves the question. Until that frame no bot thinks and neither positions nor clock are
    // printed; the ready line comes once.
    LoadAt(a, BOTS(ready)); Asm_Const(a, 0); Asm_Branch(a, OP_NE, ready);
    Asm_SystemCall(a, BOTLIB_AAS_INITIALIZED); Asm_Const(a, 0); Asm_Branch(a, OP_NE, nowReady);
    addBusy();
    Asm_Jump(a, done);
    Asm_Bind(a, nowReady);
    Asm_Const(a, BOTS(ready)); Asm_Const(a, 1); Store(a);
    ConstArg(a, 0, Text(GM_T_READY)); Par(a, 0); Arg(a, 1); ConstArg(a, 2, 0); ConstArg(a, 3, 0); ConstArg(a, 4, 1);
    Asm_Call(a, l.print3); Pop(a);
    Asm_Bind(a, ready);
    Asm_SystemCall(a, BOTLIB_AI_UPDATE_ENTITY_ITEMS); Pop(a);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, bots);
    Loc(a, I); LoadAt(a, BOTS(count)); Asm_Branch(a, OP_GE_I, botsDone);
    Loc(a, I); Asm_Const(a, (int32_t)sizeof(gmBot_t)); Asm_Op(a, OP_MUL_I); Asm_Const(a, BOTS(bots)); Asm_Op(a, OP_ADD);
    Arg(a, 0); Par(a, 0); Arg(a, 1);
    Asm_Call(a, l.botThink); Pop(a);
    AddLocal(a, I, 1);
    Asm_Jump(a, bots);
    Asm_Bind(a, botsDone);
    addBusy();

    // Frames are counted here, not time, so how far apart the printed positions lie in
    // milliseconds follows from the length of the frames.
    LoadAt(a, STATE(frame)); Asm_Const(a, GM_BOT_PRINT_EVERY); Asm_Op(a, OP_MOD_I); Asm_Const(a, 0);
    Asm_Branch(a, OP_NE, done);
    SetLocalConst(a, I, 0);
    Asm_Bind(a, print);
    Loc(a, I); LoadAt(a, BOTS(count)); Asm_Branch(a, OP_GE_I, printed);
    Asm_Local(a, B);
    Loc(a, I); Asm_Const(a, (int32_t)sizeof(gmBot_t)); Asm_Op(a, OP_MUL_I); Asm_Const(a, BOTS(bots)); Asm_Op(a, OP_ADD);
    Store(a);
    Asm_Local(a, ORG); LocPlus(a, B, BOT(origin)); Store(a);
    int32_t v = STATE(values);
    // Time, client and position in whole units: the five numbers GMB_Read takes from a position
    // line. state.values is filled anew for each bot because Line reads it straight from there.
    Asm_Const(a, v); Par(a, 0); Store(a);
    Asm_Const(a, v + 4); LocPlus(a, B, BOT(client)); Load(a); Store(a);
    for (int k = 0; k < 3; k++) {
        Asm_Const(a, v + 8 + 4 * k); LocPlus(a, ORG, 4 * k); Load(a); Asm_Op(a, OP_F_TO_INT); Store(a);
    }
    ConstArg(a, 0, Text(GM_T_BOTPOS)); ConstArg(a, 1, v); ConstArg(a, 2, 5); ConstArg(a, 3, 0);
    Asm_Call(a, l.line); Pop(a);
    AddLocal(a, I, 1);
    Asm_Jump(a, print);
    Asm_Bind(a, printed);
    // Closes each round of positions with the level time, the real milliseconds since BotsInit
    // began and the busy ones, so a reader can compare the three clocks.
    ConstArg(a, 0, Text(GM_T_CLOCK)); Par(a, 0); Arg(a, 1);
    Asm_SystemCall(a, G_MILLISECONDS); LoadAt(a, BOTS(initReal)); Asm_Op(a, OP_SUB); Arg(a, 2);
    LoadAt(a, BOTS(busy)); Arg(a, 3); ConstArg(a, 4, 3);
    Asm_Call(a, l.print3); Pop(a);
    Asm_Bind(a, done);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);
}

// -> address of field of client slot a0 (vmMain's parameter 1)
void ClientField(vmAsm_t *a, int32_t field) {
    // Par reads the parameters of the procedure being emitted, so this gives the client in vmMain
    // alone; in another procedure parameter 1 is something else.
    Par(a, 1);
    ClientAt(a, field);
}

// clients[a0].connected = value when a0 is a client slot
void SetConnected(vmAsm_t *a, int32_t value) {
    int outOfRange = Asm_NewLabel(a);
    // Unsigned again, so a negative number is out of range too and the store is skipped.
    Par(a, 1); Asm_Const(a, GM_MAX_CLIENTS); Asm_Branch(a, OP_GE_U, outOfRange);
    ClientField(a, CLIENT(connected)); Asm_Const(a, value); Store(a);
    Asm_Bind(a, outOfRange);
}

// print3 of text with vmMain's parameters 1..count
void Print3Params(vmAsm_t *a, const gmLabels_t &l, int text, int count) {
    ConstArg(a, 0, Text(text));
    // Parameters past count are passed as 0, since Print3 stores all three; count then decides how
    // many appear. It may be at most 3.
    for (int i = 0; i < 3; i++) {
        if (i < count) {
            Par(a, 1 + i);
        } else {
            Asm_Const(a, 0);
        }
        Arg(a, 1 + i);
    }
    ConstArg(a, 4, count);
    Asm_Call(a, l.print3); Pop(a);
}

}  // namespace

// Builds the module in one pass: data and state first, then vmMain, then the procedures it calls.
// False when the layout differs from gmImage_t or the assembler cannot write the result.
bool GM_WriteBytecode(std::string *image, std::string *map) {
    vmAsm_t asmState;
    vmAsm_t *a = &asmState;

    gmImage_t init;
    memset(&init, 0, sizeof(init));
    GM_InitData(&init.data);
    static_assert(sizeof(gmData_t) % 4 == 0, "the data segment is whole words");
    std::vector<int32_t> words(sizeof(gmData_t) / 4);
    memcpy(words.data(), &init.data, sizeof(gmData_t));
    // The addresses used by DATA and STATE come from the C++ struct, while the assembler places
    // the segments itself. The two are compared here, because a difference would make each load
    // and store in the module hit the wrong place.
    bool laidOut = Asm_Data(a, words.data(), (int)words.size(), "data") == DATA(classes);
    laidOut = laidOut && Asm_Bss(a, (int32_t)sizeof(gmState_t), "state") == STATE(entities);
    Asm_Bss(a, VM_STACK_SIZE, "stack");  // keeps the stack at the top of the image clear of the state

    gmLabels_t l;
    int *labels[] = {&l.strEq,  &l.appendStr,     &l.appendInt,     &l.line, &l.print3, &l.token,
                     &l.error,  &l.spawn,         &l.spawnEntities, &l.clientConnect, &l.init, &l.probe,
                     &l.runFrame, &l.botsInit, &l.botThink, &l.botsFrame};
    for (int *p : labels) *p = Asm_NewLabel(a);

    // vmMain(command, a0, a1, a2) must be instruction 0
    int vmMain = Asm_NewLabel(a), unknown = Asm_NewLabel(a);
    // The place in this list is the index into cases, so an entry and its Asm_Bind below have to
    // be moved together. Commands that are not listed fall through to unknown and return 0.
    const int entries[] = {GAME_INIT, GAME_SHUTDOWN, GAME_CLIENT_CONNECT, GAME_CLIENT_BEGIN,
                           GAME_CLIENT_DISCONNECT, GAME_CLIENT_THINK, GAME_RUN_FRAME};
    enum { ENTRIES = sizeof(entries) / sizeof(entries[0]) };
    int cases[ENTRIES];
    for (int &c : cases) c = Asm_NewLabel(a);
    Asm_Proc(a, vmMain, "vmMain", ASM_FRAME_AUTO);
    for (int i = 0; i < ENTRIES; i++) {
        Par(a, 0); Asm_Const(a, entries[i]); Asm_Branch(a, OP_EQ, cases[i]);
    }
    Asm_Jump(a, unknown);

    int outOfRange = Asm_NewLabel(a);
    Asm_Bind(a, cases[0]);
    // vmMain's parameter 0 is the command, so the arguments for the procedure are shifted down by
    // one: parameters 1 to 3 become its 0 to 2.
    Par(a, 1); Arg(a, 0); Par(a, 2); Arg(a, 1); Par(a, 3); Arg(a, 2);
    Asm_Call(a, l.init); Pop(a);
    Asm_Jump(a, unknown);
    Asm_Bind(a, cases[1]);
    Print3Params(a, l, GM_T_SHUTDOWN, 1);
    // the bots' library goes with the level whose memory holds its map, as a game's would
    LoadAt(a, BOTS(count)); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, unknown);
    Asm_SystemCall(a, BOTLIB_SHUTDOWN); Pop(a);
    Asm_Jump(a, unknown);
    Asm_Bind(a, cases[2]);
    Par(a, 1); Arg(a, 0); Par(a, 2); Arg(a, 1); Par(a, 3); Arg(a, 2);
    Asm_Call(a, l.clientConnect); Pop(a);
    Asm_Jump(a, unknown);
    Asm_Bind(a, cases[3]);
    Print3Params(a, l, GM_T_BEGIN, 1);
    Asm_Jump(a, unknown);
    Asm_Bind(a, cases[4]);
    Print3Params(a, l, GM_T_DISCONNECT, 1);
    SetConnected(a, 0);
    Asm_Jump(a, unknown);
    Asm_Bind(a, cases[5]);
    // The command is fetched into state.cmd before the range check, since the line printed below
    // shows its buttons whether or not the number is a client slot.
    Par(a, 1); Arg(a, 0); ConstArg(a, 1, STATE(cmd));
    Asm_SystemCall(a, G_GET_USERCMD); Pop(a);
    Par(a, 1); Asm_Const(a, GM_MAX_CLIENTS); Asm_Branch(a, OP_GE_U, outOfRange);
    ClientField(a, CLIENT(thinks)); ClientField(a, CLIENT(thinks)); Load(a); Asm_Const(a, 1); Asm_Op(a, OP_ADD);
    Store(a);
    ClientField(a, CLIENT(lastButtons)); LoadAt(a, STATE(cmd) + (int32_t)offsetof(usercmd_t, buttons)); Store(a);
    Asm_Bind(a, outOfRange);
    ConstArg(a, 0, Text(GM_T_THINK)); Par(a, 1); Arg(a, 1);
    LoadAt(a, STATE(cmd) + (int32_t)offsetof(usercmd_t, buttons)); Arg(a, 2);
    ConstArg(a, 3, 0); ConstArg(a, 4, 2);
    Asm_Call(a, l.print3); Pop(a);
    Asm_Jump(a, unknown);
    Asm_Bind(a, cases[6]);
    Par(a, 1); Arg(a, 0);
    Asm_Call(a, l.runFrame); Pop(a);
    Asm_Bind(a, unknown);
    // Each command ends here and returns 0, which for a connect means that the client is not
    // refused.
    Asm_Const(a, 0); Asm_Return(a);
    Asm_EndProc(a);

    // The bodies follow vmMain, which has to come first. Their order among themselves is free, but
    // each label that is called needs its body here.
    Asm_LibStrEq(a, l.strEq);
    Asm_LibAppendStr(a, l.appendStr);
    Asm_LibAppendInt(a, l.appendInt);
    GM_Line(a, l);
    GM_Print3(a, l);
    GM_Token(a, l);
    GM_Error(a, l);
    GM_Spawn(a, l);
    GM_SpawnEntities(a, l);
    GM_ClientConnect(a, l);
    GM_Init(a, l);
    GM_Probe(a, l);
    GM_RunFrame(a, l);
    GM_BotsInit(a, l);
    GM_BotThink(a, l);
    GM_BotsFrame(a, l);
    // A wrong layout stops before the write, so no image is produced from addresses that do not
    // match.
    return laidOut && Asm_Write(a, image, map, false);
}

// A module of one procedure that answers whatever command it gets with G_ERROR and the given text,
// for trying how the server takes a failing module. The result is empty when assembling fails.
std::string GM_FailingBytecode(const char *text) {
    vmAsm_t a;
    int32_t zero = 0;
    Asm_Data(&a, &zero, 1, "null");  // the text must not lie at address 0
    int32_t address = Asm_Lit(&a, text, (int)strlen(text) + 1, "text");
    Asm_Bss(&a, 1 << 17, "stack");
    int main = Asm_NewLabel(&a);
    Asm_Proc(&a, main, "vmMain", ASM_FRAME_AUTO);
    Asm_Const(&a, address);
    // Argument slots start at 8, so this is the first and only argument of the system call.
    Asm_Arg(&a, 8);
    Asm_SystemCall(&a, G_ERROR);
    Asm_Return(&a);
    Asm_EndProc(&a);
    std::string image, map;
    return Asm_Write(&a, &image, &map, false) ? image : std::string();
}

// Writes a game directory a server can load: the map, the module and the bots' files. Nothing is
// created when the bytecode cannot be built.
bool GM_WriteGame(const std::string &gameDir) {
    std::string image, map;
    if (!GM_WriteBytecode(&image, &map)) return false;
    std::filesystem::create_directories(gameDir + "/maps");
    std::filesystem::create_directories(gameDir + "/vm");
    std::string bsp = GM_MapFile();
    std::ofstream mapFile(gameDir + "/maps/" GM_MAP_NAME ".bsp", std::ios::binary);
    std::ofstream vmFile(gameDir + "/vm/vagame.vvm", std::ios::binary);
    mapFile.write(bsp.data(), (std::streamsize)bsp.size());
    vmFile.write(image.data(), (std::streamsize)image.size());
    bool written = mapFile.good() && vmFile.good();
    std::filesystem::create_directories(gameDir + "/botfiles");
    // The names are relative to the game directory, and botfiles is the directory made for them,
    // so a file in a deeper one would need that created first. One that fails does not keep the
    // others from being written, but the result is then false.
    for (const auto &file : GM_BotFiles()) {
        std::ofstream out(gameDir + "/" + file.first, std::ios::binary);
        out.write(file.second.data(), (std::streamsize)file.second.size());
        written = written && out.good();
    }
    return written;
}
