// The test client modules "ui" and "cgame": their contract, shared by their bytecode builds
// (written with the assembler), their native builds (uix86.dll and cgamex86.dll on Windows, the
// stand-in loader elsewhere) and the tests. The C++ here (texts, tables, layouts, line format) is
// the oracle both forms must print.
#pragma once

#include "include/cgame_public.h"
#include "include/keycodes.h"
#include "include/tr_types.h"
#include "include/ui_public.h"
#include "tests/server/gamemod_map.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#define CLM_KEYCATCHER_UI 2  // what the menu module claims while a menu is up

// == the lines they print (prefix, then the numbers, each after a blank, then a line end)
//   ui: init INGAME                 entry 1
//   ui: shutdown                    entry 2
//   ui: menu MENU                   entry 7; menus other than 0 claim the UI key catcher
//   ui: call N RESULT DIGEST        one line per row of the UI sweep ("clm_uisweep")
//   cgame: init MSG CMDSEQ CLIENT   entry 0
//   cgame: shutdown                 entry 1
//   cgame: snap N TIME FLAGS ENTITIES CMDSEQ DIGEST
//                                   entry 3: every snapshot the client still has that came
//                                   since the one last drawn (from the game state's message on),
//                                   in order, then for each its new reliable server commands:
//   cgame: command N RESULT         each reliable server command, as a new snapshot lists it
//   cgame: draw T SNAP SNAPTIME ENTITIES FORWARD
//                                   entry 3 with a snapshot newer than the last one drawn: the
//                                   time drawn, its number and time, its entity count and the
//                                   forward move of the newest user command
//   cgame: call N RESULT DIGEST     one line per row of the client-game sweep ("clm_cgsweep")
// DIGEST: h = h * 31 + byte over the bytes named (unsigned 32-bit, printed signed). A snapshot's
// covers its area mask, player state, entity count and entities (not its ping).
//
// What the client game draws. At init (after its line) it asks for the game state and loads the
// world "maps/NAME.bsp", NAME the "mapname" of the server info (no world without one), registers
// the model each model config string names (gamemod_map.h's GM_CS_MODELS + 1 .. + GM_MODELS - 1,
// empty ones skipped) and reads the window's size. Every frame from the first snapshot it had on,
// it clears the scene, adds each entity of the last snapshot it had whose model index names a
// registered model (a model entity at its origin, its angles turned to an axis as CLM_Axis does)
// and renders the scene over the whole window from the player state: its origin raised by the
// view height, its view angles turned to an axis, CLM_FOV_X degrees across and the vertical angle
// of square pixels, 2 * atan2(height, width), the snapshot's area mask and the frame's time.
#define CLM_FOV_X 90.0f
#define CLM_MAPNAME_CHARS 48  // of the map's name; a longer one is cut
enum {
    CLM_T_UI_INIT,
    CLM_T_UI_SHUTDOWN,
    CLM_T_UI_MENU,
    CLM_T_UI_CALL,
    CLM_T_CG_INIT,
    CLM_T_CG_SHUTDOWN,
    CLM_T_CG_SNAP,
    CLM_T_CG_COMMAND,
    CLM_T_CG_DRAW,
    CLM_T_CG_CALL,
    CLM_TEXTS
};
#define CLM_TEXT_SIZE 24

static const char *const clm_texts[CLM_TEXTS] = {
    "ui: init",    "ui: shutdown", "ui: menu",       "ui: call",    "cgame: init",
    "cgame: shutdown", "cgame: snap", "cgame: command", "cgame: draw", "cgame: call",
};

// == the sweeps: console commands that make every system call of the module once
// Each row is one call: its words are numbers (CLM_A_INT), addresses of the module's image
// (CLM_A_ADDR: image offsets, the image being clmImage_t) or the word found at such an address
// (CLM_A_LOAD: a handle an earlier row stored). After the call the result goes to the image at
// store (when not 0), and the line shows the call number, the result (CLM_F_RESULT; 0 else) and the
// digest of the out region (0 when it has no bytes); CLM_F_CLEAR zeroes that region first.
#define CLM_ARGS 9
enum { CLM_A_INT = 0, CLM_A_ADDR = 1, CLM_A_LOAD = 2 };
#define CLM_F_RESULT 1
#define CLM_F_CLEAR 2

typedef struct {
    int32_t number;
    int32_t kinds;  // CLM_A_* of argument i in bits 2i, 2i + 1
    int32_t args[CLM_ARGS];
    int32_t store;
    int32_t out, outBytes;
    int32_t flags;
} clmCall_t;
static_assert(sizeof(clmCall_t) == 60, "clmCall_t is module memory");

#define CLM_SWEEP_CG "clm_cgsweep"
#define CLM_SWEEP_UI "clm_uisweep"

// Texts the sweeps pass.
enum {
    CLM_N_SWEEP_CG,
    CLM_N_SWEEP_UI,
    CLM_N_PRINT_CG,
    CLM_N_PRINT_UI,
    CLM_N_REGVAR,
    CLM_N_REGDEFAULT,
    CLM_N_SETVAR,
    CLM_N_SETVALUE,
    CLM_N_FILE,
    CLM_N_FILEDATA,  // CLM_FILE_BYTES of it are written
    CLM_N_CBUF,
    CLM_N_COMMAND,
    CLM_N_CLIENTCMD,
    CLM_N_MAP,
    CLM_N_SOUND,
    CLM_N_INTRO,
    CLM_N_LOOP,
    CLM_N_MODEL,
    CLM_N_SKIN,
    CLM_N_SHADER,
    CLM_N_FONT,
    CLM_N_TAG,
    CLM_N_BOUND,
    CLM_N_DEFINE,
    CLM_N_SOURCE,
    CLM_N_REMAP_OLD,
    CLM_N_REMAP_NEW,
    CLM_N_REMAP_TIME,
    CLM_N_CINEMATIC,
    CLM_N_COPIED,
    CLM_N_UIVAR,
    CLM_N_UIVALUE,
    CLM_N_UICBUF,
    CLM_N_LISTPATH,
    CLM_N_LISTEXT,
    CLM_N_STATUS,
    CLM_N_FAVNAME,
    CLM_N_FAVADR,
    CLM_N_UIFILE,
    CLM_N_MAPKEY,
    CLM_N_MAPDIR,
    CLM_N_MAPEXT,
    CLM_NAMES
};
#define CLM_NAME_SIZE 32
#define CLM_FILE_BYTES 8

static const char *const clm_names[CLM_NAMES] = {
    CLM_SWEEP_CG,     CLM_SWEEP_UI,      "cgame: sweep\n",        "ui: sweep\n",      "clm_reg",
    "5",              "clm_set",         "17",                    "clm_sweep.dat",    "sweep!!\n",
    "set clm_cbuf 1\n", "clm_cmd",       "clm_clientcmd",         "maps/" GM_MAP_NAME ".bsp",
    "sound/clm.wav",  "music/clm_intro", "music/clm_loop",        "models/clm.md3",   "models/clm.skin",
    "clm/shader",     "fonts/clm",       "tag_clm",               "clm_bound",        "CLM_DEFINED 3",
    "clm_source.c",   "clm/old",         "clm/new",               "0.5",              "clm.roq",
    "copied text",    "clm_uivar",       "2.5",                   "set clm_uicbuf 1\n", "vm",
    ".vvm",           "127.0.0.1:27960", "clm server",            "10.0.0.1:27960",
    "clm_uisweep.dat", "mapname",        "maps/",                 ".bsp",
};

// The precompiler source the sweeps read: "clm_source.c" in the game folder.
#define CLM_SOURCE_TEXT "// the test client modules' source\nclm_token CLM_DEFINED\n"

enum {
    CLM_V_MINS,
    CLM_V_MAXS,
    CLM_V_START,
    CLM_V_END,
    CLM_V_POINT,
    CLM_V_ORIGIN,
    CLM_V_ANGLES,
    CLM_V_VELOCITY,
    CLM_V_AXIS,  // three rows
    CLM_V_SNAP = CLM_V_AXIS + 3,
    CLM_V_PROJECTION,
    CLM_V_MARK,  // three points
    CLM_VECTORS = CLM_V_MARK + 3
};

// Handles and numbers a row stores for later rows.
enum {
    CLM_S_FILE,
    CLM_S_SFX,
    CLM_S_MODEL,
    CLM_S_SKIN,
    CLM_S_SHADER,
    CLM_S_SOURCE,
    CLM_S_CINEMATIC,
    CLM_S_CATCHER,
    CLM_S_CMDNUM,
    CLM_S_SNAPNUM,
    CLM_S_SNAPTIME,
    CLM_S_OVERSTRIKE,
    CLM_S_PING,
    CLM_S_LINE,
    CLM_SLOTS
};

#define CLM_CG_CALLS 112
#define CLM_UI_CALLS 112
#define CLM_SCRATCH 21504  // the largest record a call fills (a font) and room

// The data segment both modules start from.
typedef struct {
    char texts[CLM_TEXTS][CLM_TEXT_SIZE];
    char names[CLM_NAMES][CLM_NAME_SIZE];
    float vectors[CLM_VECTORS][3];
    refEntity_t refEntity;
    sceneDef_t scene;
    polyVertex_t verts[3];
    float rgba[4];
    int32_t cgCallCount, uiCallCount;
    clmCall_t cgCalls[CLM_CG_CALLS];
    clmCall_t uiCalls[CLM_UI_CALLS];
} clmData_t;

// What they keep; the bytecode's bss, the native build's static record.
typedef struct {
    char line[256];
    int32_t values[8];
    int32_t lastSnap;     // number of the snapshot last drawn
    int32_t lastCommand;  // reliable server command last handed over
    int32_t snapNum, snapTime;
    int32_t snapValid;    // the last snapshot asked for was there
    int32_t slots[CLM_SLOTS];
    usercmd_t cmd;
    snapshot_t snap;
    int32_t haveSnap;  // a snapshot came: the scene can be drawn
    int32_t width, height;
    float fovY;
    int32_t models[GM_MODELS];  // handles by model index, 0 for none
    char key[CLM_MAPNAME_CHARS];
    char mapName[CLM_MAPNAME_CHARS];
    char mapPath[CLM_MAPNAME_CHARS + 16];
    float trig[6];  // sines and cosines of an axis's angles
    refEntity_t entity;
    sceneDef_t view;
    byte scratch[CLM_SCRATCH];
} clmState_t;

typedef struct {
    clmData_t data;
    clmState_t state;
} clmImage_t;

static_assert(sizeof(clmData_t) % 4 == 0, "the data segment is whole words");
static_assert(offsetof(clmState_t, snap) % 4 == 0, "module records are word aligned");
static_assert(offsetof(clmState_t, scratch) % 4 == 0, "module records are word aligned");
static_assert(offsetof(clmState_t, entity) % 4 == 0 && offsetof(clmState_t, view) % 4 == 0,
              "module records are word aligned");
static_assert(sizeof(gameState_t) <= CLM_SCRATCH && sizeof(glConfig_t) <= CLM_SCRATCH, "init reads them into the scratch");

#define CLM_NAME(n) ((int32_t)(offsetof(clmImage_t, data.names) + (n) * CLM_NAME_SIZE))
#define CLM_VEC(v) ((int32_t)(offsetof(clmImage_t, data.vectors) + (v) * 12))
#define CLM_DATA(f) ((int32_t)offsetof(clmImage_t, data.f))
#define CLM_SLOT(s) ((int32_t)(offsetof(clmImage_t, state.slots) + (s) * 4))
#define CLM_OUT(at) ((int32_t)(offsetof(clmImage_t, state.scratch) + (at)))
#define CLM_SNAP ((int32_t)offsetof(clmImage_t, state.snap))

// == the tables

typedef struct {
    int kind;
    int32_t value;
} clmArg_t;

static inline clmArg_t CLM_I(int32_t v) { return {CLM_A_INT, v}; }
static inline clmArg_t CLM_F(float f) {
    int32_t w;
    memcpy(&w, &f, 4);
    return {CLM_A_INT, w};
}
static inline clmArg_t CLM_A(int32_t offset) { return {CLM_A_ADDR, offset}; }
static inline clmArg_t CLM_L(int32_t offset) { return {CLM_A_LOAD, offset}; }
static inline clmArg_t CLM_T(int name) { return CLM_A(CLM_NAME(name)); }
static inline clmArg_t CLM_V(int vector) { return CLM_A(CLM_VEC(vector)); }
static inline clmArg_t CLM_S(int slot) { return CLM_L(CLM_SLOT(slot)); }

typedef struct {
    clmCall_t *rows;
    int32_t *count;
    int max;
} clmTable_t;

static inline clmCall_t *CLM_Row(clmTable_t *t, int32_t number, int32_t flags, std::initializer_list<clmArg_t> args) {
    if (*t->count >= t->max) return NULL;
    clmCall_t *c = &t->rows[(*t->count)++];
    memset(c, 0, sizeof(*c));
    c->number = number;
    c->flags = flags;
    int i = 0;
    for (const clmArg_t &a : args) {
        c->args[i] = a.value;
        c->kinds |= a.kind << (2 * i);
        i++;
    }
    return c;
}
// A row whose result shows and goes to a slot.
static inline void CLM_Keep(clmTable_t *t, int32_t number, int slot, std::initializer_list<clmArg_t> args) {
    clmCall_t *c = CLM_Row(t, number, CLM_F_RESULT, args);
    if (c) c->store = CLM_SLOT(slot);
}
// A row that fills out bytes of the scratch at at, cleared first.
static inline void CLM_Fill(clmTable_t *t, int32_t number, int32_t flags, int32_t at, int32_t bytes,
                            std::initializer_list<clmArg_t> args) {
    clmCall_t *c = CLM_Row(t, number, flags | CLM_F_CLEAR, args);
    if (c) c->out = CLM_OUT(at), c->outBytes = bytes;
}

// A row that shows bytes of the scratch at at as they are after the call, not cleared first.
static inline void CLM_Look(clmTable_t *t, int32_t number, int32_t at, int32_t bytes, std::initializer_list<clmArg_t> args) {
    clmCall_t *c = CLM_Row(t, number, 0, args);
    if (c) c->out = CLM_OUT(at), c->outBytes = bytes;
}

#define CLM_R CLM_F_RESULT

// The client-game sweep: every number the engine serves but 1 (the error call), in an order that
// gives later rows the handles earlier ones stored.
static inline void CLM_CGameCalls(clmTable_t *t) {
    CLM_Row(t, CG_PRINT, 0, {CLM_T(CLM_N_PRINT_CG)});
    CLM_Row(t, CG_MILLISECONDS, 0, {});
    CLM_Fill(t, CG_CVAR_REGISTER, 0, 0, sizeof(vmCvar_t), {CLM_A(CLM_OUT(0)), CLM_T(CLM_N_REGVAR), CLM_T(CLM_N_REGDEFAULT), CLM_I(CVAR_TEMP)});
    CLM_Look(t, CG_CVAR_UPDATE, 0, sizeof(vmCvar_t), {CLM_A(CLM_OUT(0))});  // the record just registered
    CLM_Row(t, CG_CVAR_SET, 0, {CLM_T(CLM_N_SETVAR), CLM_T(CLM_N_SETVALUE)});
    CLM_Fill(t, CG_CVAR_VARIABLESTRINGBUFFER, 0, 512, 16, {CLM_T(CLM_N_SETVAR), CLM_A(CLM_OUT(512)), CLM_I(16)});
    CLM_Row(t, CG_ARGC, CLM_R, {});
    CLM_Fill(t, CG_ARGV, 0, 512, 16, {CLM_I(1), CLM_A(CLM_OUT(512)), CLM_I(16)});
    CLM_Fill(t, CG_ARGS, 0, 512, 32, {CLM_A(CLM_OUT(512)), CLM_I(32)});
    CLM_Row(t, CG_FS_FOPENFILE, CLM_R, {CLM_T(CLM_N_FILE), CLM_A(CLM_SLOT(CLM_S_FILE)), CLM_I(1)});
    CLM_Row(t, CG_FS_WRITE, CLM_R, {CLM_T(CLM_N_FILEDATA), CLM_I(CLM_FILE_BYTES), CLM_S(CLM_S_FILE)});
    CLM_Row(t, CG_FS_FCLOSEFILE, 0, {CLM_S(CLM_S_FILE)});
    CLM_Row(t, CG_FS_FOPENFILE, CLM_R, {CLM_T(CLM_N_FILE), CLM_A(CLM_SLOT(CLM_S_FILE)), CLM_I(0)});
    CLM_Fill(t, CG_FS_READ, CLM_R, 512, CLM_FILE_BYTES, {CLM_A(CLM_OUT(512)), CLM_I(CLM_FILE_BYTES), CLM_S(CLM_S_FILE)});
    CLM_Row(t, CG_FS_SEEK, CLM_R, {CLM_S(CLM_S_FILE), CLM_I(2), CLM_I(2)});
    CLM_Fill(t, CG_FS_READ, CLM_R, 512, CLM_FILE_BYTES, {CLM_A(CLM_OUT(512)), CLM_I(4), CLM_S(CLM_S_FILE)});
    CLM_Row(t, CG_FS_FCLOSEFILE, 0, {CLM_S(CLM_S_FILE)});
    CLM_Row(t, CG_SENDCONSOLECOMMAND, 0, {CLM_T(CLM_N_CBUF)});
    CLM_Row(t, CG_ADDCOMMAND, 0, {CLM_T(CLM_N_COMMAND)});
    CLM_Row(t, CG_REMOVECOMMAND, 0, {CLM_T(CLM_N_COMMAND)});
    CLM_Row(t, CG_SENDCLIENTCOMMAND, 0, {CLM_T(CLM_N_CLIENTCMD)});
    CLM_Row(t, CG_UPDATESCREEN, 0, {});

    // the collision model of the map, loaded for the client
    CLM_Row(t, CG_CM_LOADMAP, 0, {CLM_T(CLM_N_MAP)});
    CLM_Row(t, CG_CM_NUMINLINEMODELS, CLM_R, {});
    CLM_Row(t, CG_CM_INLINEMODEL, CLM_R, {CLM_I(1)});
    CLM_Row(t, CG_CM_TEMPBOXMODEL, CLM_R, {CLM_V(CLM_V_MINS), CLM_V(CLM_V_MAXS)});
    CLM_Row(t, CG_CM_TEMPCAPSULEMODEL, CLM_R, {CLM_V(CLM_V_MINS), CLM_V(CLM_V_MAXS)});
    CLM_Row(t, CG_CM_POINTCONTENTS, CLM_R, {CLM_V(CLM_V_POINT), CLM_I(0)});
    CLM_Row(t, CG_CM_TRANSFORMEDPOINTCONTENTS, CLM_R, {CLM_V(CLM_V_POINT), CLM_I(0), CLM_V(CLM_V_ORIGIN), CLM_V(CLM_V_ANGLES)});
    static const int traces[] = {CG_CM_BOXTRACE, CG_CM_TRANSFORMEDBOXTRACE, CG_CM_CAPSULETRACE, CG_CM_TRANSFORMEDCAPSULETRACE};
    for (int trace : traces) {
        CLM_Fill(t, trace, 0, 0, sizeof(trace_t),
                 {CLM_A(CLM_OUT(0)), CLM_V(CLM_V_START), CLM_V(CLM_V_END), CLM_V(CLM_V_MINS), CLM_V(CLM_V_MAXS),
                  CLM_I(0), CLM_I(CONTENTS_SOLID), CLM_V(CLM_V_ORIGIN), CLM_V(CLM_V_ANGLES)});
    }
    CLM_Fill(t, CG_CM_MARKFRAGMENTS, CLM_R, 0, 8 * 12 + 4 * 8,
             {CLM_I(3), CLM_V(CLM_V_MARK), CLM_V(CLM_V_PROJECTION), CLM_I(8), CLM_A(CLM_OUT(0)), CLM_I(4),
              CLM_A(CLM_OUT(8 * 12))});

    // sound
    CLM_Keep(t, CG_S_REGISTERSOUND, CLM_S_SFX, {CLM_T(CLM_N_SOUND), CLM_I(0)});
    CLM_Row(t, CG_S_STARTSOUND, 0, {CLM_V(CLM_V_ORIGIN), CLM_I(3), CLM_I(1), CLM_S(CLM_S_SFX)});
    CLM_Row(t, CG_S_STARTLOCALSOUND, 0, {CLM_S(CLM_S_SFX), CLM_I(2)});
    CLM_Row(t, CG_S_CLEARLOOPINGSOUNDS, 0, {CLM_I(1)});
    CLM_Row(t, CG_S_ADDLOOPINGSOUND, 0, {CLM_I(4), CLM_V(CLM_V_ORIGIN), CLM_V(CLM_V_VELOCITY), CLM_S(CLM_S_SFX)});
    CLM_Row(t, CG_S_ADDREALLOOPINGSOUND, 0, {CLM_I(5), CLM_V(CLM_V_ORIGIN), CLM_V(CLM_V_VELOCITY), CLM_S(CLM_S_SFX)});
    CLM_Row(t, CG_S_STOPLOOPINGSOUND, 0, {CLM_I(5)});
    CLM_Row(t, CG_S_UPDATEENTITYPOSITION, 0, {CLM_I(4), CLM_V(CLM_V_ORIGIN)});
    CLM_Row(t, CG_S_RESPATIALIZE, 0, {CLM_I(0), CLM_V(CLM_V_ORIGIN), CLM_V(CLM_V_AXIS), CLM_I(0)});
    CLM_Row(t, CG_S_STARTBACKGROUNDTRACK, 0, {CLM_T(CLM_N_INTRO), CLM_T(CLM_N_LOOP)});
    CLM_Row(t, CG_S_STOPBACKGROUNDTRACK, 0, {});

    // the renderer
    CLM_Row(t, CG_R_LOADWORLDMAP, 0, {CLM_T(CLM_N_MAP)});
    CLM_Keep(t, CG_R_REGISTERMODEL, CLM_S_MODEL, {CLM_T(CLM_N_MODEL)});
    CLM_Keep(t, CG_R_REGISTERSKIN, CLM_S_SKIN, {CLM_T(CLM_N_SKIN)});
    CLM_Keep(t, CG_R_REGISTERSHADER, CLM_S_SHADER, {CLM_T(CLM_N_SHADER)});
    CLM_Row(t, CG_R_REGISTERSHADERNOMIP, CLM_R, {CLM_T(CLM_N_SHADER)});
    CLM_Row(t, CG_R_CLEARSCENE, 0, {});
    CLM_Row(t, CG_R_ADDREFENTITYTOSCENE, 0, {CLM_A(CLM_DATA(refEntity))});
    CLM_Row(t, CG_R_ADDPOLYTOSCENE, 0, {CLM_S(CLM_S_SHADER), CLM_I(3), CLM_A(CLM_DATA(verts))});
    CLM_Row(t, CG_R_ADDPOLYSTOSCENE, 0, {CLM_S(CLM_S_SHADER), CLM_I(3), CLM_A(CLM_DATA(verts)), CLM_I(1)});
    CLM_Row(t, CG_R_ADDLIGHTTOSCENE, 0, {CLM_V(CLM_V_ORIGIN), CLM_F(100), CLM_F(1), CLM_F(0.5f), CLM_F(0.25f)});
    CLM_Row(t, CG_R_ADDADDITIVELIGHTTOSCENE, 0, {CLM_V(CLM_V_ORIGIN), CLM_F(200), CLM_F(0.25f), CLM_F(0.5f), CLM_F(1)});
    CLM_Row(t, CG_R_RENDERSCENE, 0, {CLM_A(CLM_DATA(scene))});
    CLM_Row(t, CG_R_SETCOLOR, 0, {CLM_A(CLM_DATA(rgba))});
    CLM_Row(t, CG_R_DRAWSTRETCHPIC, 0,
            {CLM_F(1), CLM_F(2), CLM_F(3), CLM_F(4), CLM_F(0.125f), CLM_F(0.25f), CLM_F(0.5f), CLM_F(0.75f), CLM_S(CLM_S_SHADER)});
    CLM_Row(t, CG_R_SETCOLOR, 0, {CLM_I(0)});
    CLM_Fill(t, CG_R_MODELBOUNDS, 0, 0, 24, {CLM_S(CLM_S_MODEL), CLM_A(CLM_OUT(0)), CLM_A(CLM_OUT(12))});
    CLM_Fill(t, CG_R_LERPTAG, CLM_R, 0, sizeof(orientation_t),
             {CLM_A(CLM_OUT(0)), CLM_S(CLM_S_MODEL), CLM_I(0), CLM_I(1), CLM_F(0.5f), CLM_T(CLM_N_TAG)});
    CLM_Fill(t, CG_R_LIGHTFORPOINT, CLM_R, 0, 36, {CLM_V(CLM_V_POINT), CLM_A(CLM_OUT(0)), CLM_A(CLM_OUT(12)), CLM_A(CLM_OUT(24))});
    CLM_Row(t, CG_R_REMAP_SHADER, 0, {CLM_T(CLM_N_REMAP_OLD), CLM_T(CLM_N_REMAP_NEW), CLM_T(CLM_N_REMAP_TIME)});
    CLM_Row(t, CG_R_INPVS, CLM_R, {CLM_V(CLM_V_POINT), CLM_V(CLM_V_ORIGIN)});
    CLM_Fill(t, CG_GET_ENTITY_TOKEN, CLM_R, 0, 64, {CLM_A(CLM_OUT(0)), CLM_I(64)});
    CLM_Fill(t, CG_R_REGISTERFONT, 0, 0, sizeof(fontRecord_t), {CLM_T(CLM_N_FONT), CLM_I(12), CLM_A(CLM_OUT(0))});
    CLM_Fill(t, CG_GETGLCONFIG, 0, 0, sizeof(glConfig_t), {CLM_A(CLM_OUT(0))});

    // the game
    CLM_Fill(t, CG_GETGAMESTATE, 0, 0, sizeof(gameState_t), {CLM_A(CLM_OUT(0))});
    CLM_Row(t, CG_GETCURRENTSNAPSHOTNUMBER, 0, {CLM_A(CLM_SLOT(CLM_S_SNAPNUM)), CLM_A(CLM_SLOT(CLM_S_SNAPTIME))});
    clmCall_t *snap = CLM_Row(t, CG_GETSNAPSHOT, CLM_R | CLM_F_CLEAR, {CLM_S(CLM_S_SNAPNUM), CLM_A(CLM_SNAP)});
    if (snap) snap->out = CLM_SNAP + 12, snap->outBytes = 504;  // its head, without the ping
    CLM_Row(t, CG_GETSERVERCOMMAND, CLM_R, {CLM_L(CLM_SNAP + (int32_t)offsetof(snapshot_t, serverCommandSequence))});
    CLM_Keep(t, CG_GETCURRENTCMDNUMBER, CLM_S_CMDNUM, {});
    CLM_Fill(t, CG_GETUSERCMD, CLM_R, 0, sizeof(usercmd_t), {CLM_S(CLM_S_CMDNUM), CLM_A(CLM_OUT(0))});
    CLM_Row(t, CG_SETUSERCMDVALUE, 0, {CLM_I(3), CLM_F(0.5f)});
    CLM_Row(t, CG_MEMORY_REMAINING, 0, {});

    // keys
    CLM_Row(t, CG_KEY_ISDOWN, CLM_R, {CLM_I('a')});
    CLM_Keep(t, CG_KEY_GETCATCHER, CLM_S_CATCHER, {});
    CLM_Row(t, CG_KEY_SETCATCHER, 0, {CLM_S(CLM_S_CATCHER)});
    CLM_Row(t, CG_KEY_GETKEY, CLM_R, {CLM_T(CLM_N_BOUND)});

    // the script precompiler
    CLM_Row(t, CG_PC_ADD_GLOBAL_DEFINE, CLM_R, {CLM_T(CLM_N_DEFINE)});
    CLM_Keep(t, CG_PC_LOAD_SOURCE, CLM_S_SOURCE, {CLM_T(CLM_N_SOURCE)});
    CLM_Fill(t, CG_PC_READ_TOKEN, CLM_R, 0, 1040, {CLM_S(CLM_S_SOURCE), CLM_A(CLM_OUT(0))});
    CLM_Fill(t, CG_PC_READ_TOKEN, CLM_R, 0, 1040, {CLM_S(CLM_S_SOURCE), CLM_A(CLM_OUT(0))});
    CLM_Fill(t, CG_PC_SOURCE_FILE_AND_LINE, CLM_R, 0, 68, {CLM_S(CLM_S_SOURCE), CLM_A(CLM_OUT(0)), CLM_A(CLM_OUT(64))});
    CLM_Row(t, CG_PC_FREE_SOURCE, CLM_R, {CLM_S(CLM_S_SOURCE)});

    // cinematics
    CLM_Keep(t, CG_CIN_PLAYCINEMATIC, CLM_S_CINEMATIC, {CLM_T(CLM_N_CINEMATIC), CLM_I(0), CLM_I(0), CLM_I(320), CLM_I(240), CLM_I(0)});
    CLM_Row(t, CG_CIN_RUNCINEMATIC, CLM_R, {CLM_S(CLM_S_CINEMATIC)});
    CLM_Row(t, CG_CIN_DRAWCINEMATIC, 0, {CLM_S(CLM_S_CINEMATIC)});
    CLM_Row(t, CG_CIN_SETEXTENTS, 0, {CLM_S(CLM_S_CINEMATIC), CLM_I(1), CLM_I(2), CLM_I(3), CLM_I(4)});
    CLM_Row(t, CG_CIN_STOPCINEMATIC, CLM_R, {CLM_S(CLM_S_CINEMATIC)});

    // the rest
    CLM_Row(t, CG_REAL_TIME, 0, {CLM_A(CLM_OUT(0))});
    clmCall_t *snapVector = CLM_Row(t, CG_SNAPVECTOR, 0, {CLM_V(CLM_V_SNAP)});
    if (snapVector) snapVector->out = CLM_VEC(CLM_V_SNAP), snapVector->outBytes = 12;
    CLM_Fill(t, CG_MEMSET, 0, 0, 16, {CLM_A(CLM_OUT(0)), CLM_I('m'), CLM_I(8)});
    clmCall_t *copy = CLM_Row(t, CG_MEMCPY, 0, {CLM_A(CLM_OUT(8)), CLM_A(CLM_OUT(2)), CLM_I(6)});
    if (copy) copy->out = CLM_OUT(0), copy->outBytes = 16;
    CLM_Fill(t, CG_STRNCPY, CLM_R, 0, 16, {CLM_A(CLM_OUT(0)), CLM_T(CLM_N_COPIED), CLM_I(16)});
    CLM_Row(t, CG_SIN, CLM_R, {CLM_F(0.5f)});
    CLM_Row(t, CG_COS, CLM_R, {CLM_F(0.5f)});
    CLM_Row(t, CG_ATAN2, CLM_R, {CLM_F(1), CLM_F(-2)});
    CLM_Row(t, CG_SQRT, CLM_R, {CLM_F(2)});
    CLM_Row(t, CG_FLOOR, CLM_R, {CLM_F(-1.5f)});
    CLM_Row(t, CG_CEIL, CLM_R, {CLM_F(-1.5f)});
    CLM_Row(t, CG_ACOS, CLM_R, {CLM_F(0.5f)});
}

// The UI sweep: every number the engine serves but 0 (the error call).
static inline void CLM_UICalls(clmTable_t *t) {
    CLM_Row(t, UI_PRINT, 0, {CLM_T(CLM_N_PRINT_UI)});
    CLM_Row(t, UI_MILLISECONDS, 0, {});
    CLM_Row(t, UI_CVAR_SET, 0, {CLM_T(CLM_N_UIVAR), CLM_T(CLM_N_UIVALUE)});
    CLM_Row(t, UI_CVAR_VARIABLEVALUE, CLM_R, {CLM_T(CLM_N_UIVAR)});
    CLM_Fill(t, UI_CVAR_VARIABLESTRINGBUFFER, 0, 512, 16, {CLM_T(CLM_N_UIVAR), CLM_A(CLM_OUT(512)), CLM_I(16)});
    CLM_Row(t, UI_CVAR_SETVALUE, 0, {CLM_T(CLM_N_UIVAR), CLM_F(2.5f)});
    CLM_Row(t, UI_CVAR_RESET, 0, {CLM_T(CLM_N_REGVAR)});
    CLM_Row(t, UI_CVAR_CREATE, 0, {CLM_T(CLM_N_REGVAR), CLM_T(CLM_N_REGDEFAULT), CLM_I(CVAR_TEMP)});
    CLM_Fill(t, UI_CVAR_INFOSTRINGBUFFER, 0, 512, 256, {CLM_I(CVAR_SYSTEMINFO), CLM_A(CLM_OUT(512)), CLM_I(256)});
    CLM_Fill(t, UI_CVAR_REGISTER, 0, 0, sizeof(vmCvar_t), {CLM_A(CLM_OUT(0)), CLM_T(CLM_N_REGVAR), CLM_T(CLM_N_REGDEFAULT), CLM_I(CVAR_TEMP)});
    CLM_Look(t, UI_CVAR_UPDATE, 0, sizeof(vmCvar_t), {CLM_A(CLM_OUT(0))});
    CLM_Row(t, UI_ARGC, CLM_R, {});
    CLM_Fill(t, UI_ARGV, 0, 512, 16, {CLM_I(0), CLM_A(CLM_OUT(512)), CLM_I(16)});
    CLM_Row(t, UI_CMD_EXECUTETEXT, 0, {CLM_I(2), CLM_T(CLM_N_UICBUF)});
    // written, read from its end, and grown (the next sweep writes it anew)
    CLM_Row(t, UI_FS_FOPENFILE, CLM_R, {CLM_T(CLM_N_UIFILE), CLM_A(CLM_SLOT(CLM_S_FILE)), CLM_I(1)});
    CLM_Row(t, UI_FS_WRITE, CLM_R, {CLM_T(CLM_N_FILEDATA), CLM_I(CLM_FILE_BYTES), CLM_S(CLM_S_FILE)});
    CLM_Row(t, UI_FS_FCLOSEFILE, 0, {CLM_S(CLM_S_FILE)});
    CLM_Row(t, UI_FS_FOPENFILE, CLM_R, {CLM_T(CLM_N_UIFILE), CLM_A(CLM_SLOT(CLM_S_FILE)), CLM_I(0)});
    CLM_Row(t, UI_FS_SEEK, CLM_R, {CLM_S(CLM_S_FILE), CLM_I(-3), CLM_I(1)});
    CLM_Fill(t, UI_FS_READ, CLM_R, 512, CLM_FILE_BYTES, {CLM_A(CLM_OUT(512)), CLM_I(3), CLM_S(CLM_S_FILE)});
    CLM_Row(t, UI_FS_FCLOSEFILE, 0, {CLM_S(CLM_S_FILE)});
    CLM_Row(t, UI_FS_FOPENFILE, CLM_R, {CLM_T(CLM_N_UIFILE), CLM_A(CLM_SLOT(CLM_S_FILE)), CLM_I(2)});
    CLM_Row(t, UI_FS_WRITE, CLM_R, {CLM_T(CLM_N_FILEDATA), CLM_I(2), CLM_S(CLM_S_FILE)});
    CLM_Row(t, UI_FS_FCLOSEFILE, 0, {CLM_S(CLM_S_FILE)});
    CLM_Fill(t, UI_FS_GETFILELIST, CLM_R, 512, 64, {CLM_T(CLM_N_LISTPATH), CLM_T(CLM_N_LISTEXT), CLM_A(CLM_OUT(512)), CLM_I(64)});

    CLM_Keep(t, UI_R_REGISTERMODEL, CLM_S_MODEL, {CLM_T(CLM_N_MODEL)});
    CLM_Keep(t, UI_R_REGISTERSKIN, CLM_S_SKIN, {CLM_T(CLM_N_SKIN)});
    CLM_Keep(t, UI_R_REGISTERSHADERNOMIP, CLM_S_SHADER, {CLM_T(CLM_N_SHADER)});
    CLM_Row(t, UI_R_CLEARSCENE, 0, {});
    CLM_Row(t, UI_R_ADDREFENTITYTOSCENE, 0, {CLM_A(CLM_DATA(refEntity))});
    CLM_Row(t, UI_R_ADDPOLYTOSCENE, 0, {CLM_S(CLM_S_SHADER), CLM_I(3), CLM_A(CLM_DATA(verts))});
    CLM_Row(t, UI_R_ADDLIGHTTOSCENE, 0, {CLM_V(CLM_V_ORIGIN), CLM_F(100), CLM_F(1), CLM_F(0.5f), CLM_F(0.25f)});
    CLM_Row(t, UI_R_RENDERSCENE, 0, {CLM_A(CLM_DATA(scene))});
    CLM_Row(t, UI_R_SETCOLOR, 0, {CLM_A(CLM_DATA(rgba))});
    CLM_Row(t, UI_R_DRAWSTRETCHPIC, 0,
            {CLM_F(5), CLM_F(6), CLM_F(7), CLM_F(8), CLM_F(0), CLM_F(0), CLM_F(1), CLM_F(1), CLM_S(CLM_S_SHADER)});
    CLM_Row(t, UI_R_SETCOLOR, 0, {CLM_I(0)});
    CLM_Row(t, UI_UPDATESCREEN, 0, {});
    CLM_Fill(t, UI_CM_LERPTAG, CLM_R, 0, sizeof(orientation_t),
             {CLM_A(CLM_OUT(0)), CLM_S(CLM_S_MODEL), CLM_I(0), CLM_I(1), CLM_F(0.5f), CLM_T(CLM_N_TAG)});
    CLM_Fill(t, UI_R_MODELBOUNDS, 0, 0, 24, {CLM_S(CLM_S_MODEL), CLM_A(CLM_OUT(0)), CLM_A(CLM_OUT(12))});
    CLM_Fill(t, UI_R_REGISTERFONT, 0, 0, sizeof(fontRecord_t), {CLM_T(CLM_N_FONT), CLM_I(16), CLM_A(CLM_OUT(0))});
    CLM_Row(t, UI_R_REMAP_SHADER, 0, {CLM_T(CLM_N_REMAP_OLD), CLM_T(CLM_N_REMAP_NEW), CLM_T(CLM_N_REMAP_TIME)});

    CLM_Keep(t, UI_S_REGISTERSOUND, CLM_S_SFX, {CLM_T(CLM_N_SOUND), CLM_I(0)});
    CLM_Row(t, UI_S_STARTLOCALSOUND, 0, {CLM_S(CLM_S_SFX), CLM_I(6)});
    CLM_Row(t, UI_S_STARTBACKGROUNDTRACK, 0, {CLM_T(CLM_N_INTRO), CLM_I(0)});
    CLM_Row(t, UI_S_STOPBACKGROUNDTRACK, 0, {});

    // keys
    CLM_Fill(t, UI_KEY_KEYNUMTOSTRINGBUF, 0, 0, 32, {CLM_I(K_ENTER), CLM_A(CLM_OUT(0)), CLM_I(32)});
    CLM_Row(t, UI_KEY_SETBINDING, 0, {CLM_I('j'), CLM_T(CLM_N_BOUND)});
    CLM_Fill(t, UI_KEY_GETBINDINGBUF, 0, 0, 32, {CLM_I('j'), CLM_A(CLM_OUT(0)), CLM_I(32)});
    CLM_Fill(t, UI_KEY_GETBINDINGBUF, 0, 0, 32, {CLM_I('k'), CLM_A(CLM_OUT(0)), CLM_I(32)});
    CLM_Row(t, UI_KEY_ISDOWN, CLM_R, {CLM_I('j')});
    CLM_Keep(t, UI_KEY_GETOVERSTRIKEMODE, CLM_S_OVERSTRIKE, {});
    CLM_Row(t, UI_KEY_SETOVERSTRIKEMODE, 0, {CLM_S(CLM_S_OVERSTRIKE)});
    CLM_Row(t, UI_KEY_CLEARSTATES, 0, {});
    CLM_Keep(t, UI_KEY_GETCATCHER, CLM_S_CATCHER, {});
    CLM_Row(t, UI_KEY_SETCATCHER, 0, {CLM_S(CLM_S_CATCHER)});
    CLM_Fill(t, UI_GETCLIPBOARDDATA, 0, 0, 32, {CLM_A(CLM_OUT(0)), CLM_I(32)});

    // the client
    CLM_Fill(t, UI_GETGLCONFIG, 0, 0, sizeof(glConfig_t), {CLM_A(CLM_OUT(0))});
    CLM_Fill(t, UI_GETCLIENTSTATE, 0, 0, sizeof(uiClientState_t), {CLM_A(CLM_OUT(0))});
    CLM_Fill(t, UI_GETCONFIGSTRING, CLM_R, 0, 64, {CLM_I(0), CLM_A(CLM_OUT(0)), CLM_I(64)});
    CLM_Fill(t, UI_GETCONFIGSTRING, CLM_R, 0, 64, {CLM_I(1000), CLM_A(CLM_OUT(0)), CLM_I(64)});
    CLM_Row(t, UI_MEMORY_REMAINING, 0, {});
    CLM_Row(t, UI_REAL_TIME, 0, {CLM_A(CLM_OUT(0))});

    // the server browser
    CLM_Row(t, UI_LAN_GETPINGQUEUECOUNT, CLM_R, {});
    CLM_Row(t, UI_LAN_CLEARPING, 0, {CLM_I(3)});
    CLM_Fill(t, UI_LAN_GETPING, 0, 0, 68, {CLM_I(3), CLM_A(CLM_OUT(0)), CLM_I(64), CLM_A(CLM_OUT(64))});
    CLM_Fill(t, UI_LAN_GETPINGINFO, 0, 0, 64, {CLM_I(3), CLM_A(CLM_OUT(0)), CLM_I(64)});
    CLM_Row(t, UI_LAN_GETSERVERCOUNT, CLM_R, {CLM_I(0)});
    CLM_Fill(t, UI_LAN_GETSERVERADDRESSSTRING, 0, 0, 64, {CLM_I(0), CLM_I(0), CLM_A(CLM_OUT(0)), CLM_I(64)});
    CLM_Fill(t, UI_LAN_GETSERVERINFO, 0, 0, 64, {CLM_I(0), CLM_I(0), CLM_A(CLM_OUT(0)), CLM_I(64)});
    CLM_Row(t, UI_LAN_MARKSERVERVISIBLE, 0, {CLM_I(0), CLM_I(-1), CLM_I(1)});
    CLM_Row(t, UI_LAN_UPDATEVISIBLEPINGS, CLM_R, {CLM_I(0)});
    CLM_Row(t, UI_LAN_RESETPINGS, 0, {CLM_I(0)});
    CLM_Row(t, UI_LAN_LOADCACHEDSERVERS, 0, {});
    CLM_Row(t, UI_LAN_SAVECACHEDSERVERS, 0, {});
    CLM_Row(t, UI_LAN_ADDSERVER, CLM_R, {CLM_I(2), CLM_T(CLM_N_FAVNAME), CLM_T(CLM_N_FAVADR)});
    CLM_Row(t, UI_LAN_REMOVESERVER, 0, {CLM_I(2), CLM_T(CLM_N_FAVADR)});
    CLM_Fill(t, UI_LAN_SERVERSTATUS, CLM_R, 0, 64, {CLM_T(CLM_N_STATUS), CLM_A(CLM_OUT(0)), CLM_I(64)});
    CLM_Row(t, UI_LAN_GETSERVERPING, CLM_R, {CLM_I(0), CLM_I(0)});
    CLM_Row(t, UI_LAN_SERVERISVISIBLE, CLM_R, {CLM_I(0), CLM_I(0)});
    CLM_Row(t, UI_LAN_COMPARESERVERS, CLM_R, {CLM_I(0), CLM_I(0), CLM_I(1), CLM_I(0), CLM_I(1)});

    // the script precompiler
    CLM_Row(t, UI_PC_ADD_GLOBAL_DEFINE, CLM_R, {CLM_T(CLM_N_DEFINE)});
    CLM_Keep(t, UI_PC_LOAD_SOURCE, CLM_S_SOURCE, {CLM_T(CLM_N_SOURCE)});
    CLM_Fill(t, UI_PC_READ_TOKEN, CLM_R, 0, 1040, {CLM_S(CLM_S_SOURCE), CLM_A(CLM_OUT(0))});
    CLM_Fill(t, UI_PC_SOURCE_FILE_AND_LINE, CLM_R, 0, 68, {CLM_S(CLM_S_SOURCE), CLM_A(CLM_OUT(0)), CLM_A(CLM_OUT(64))});
    CLM_Row(t, UI_PC_FREE_SOURCE, CLM_R, {CLM_S(CLM_S_SOURCE)});

    // cinematics
    CLM_Keep(t, UI_CIN_PLAYCINEMATIC, CLM_S_CINEMATIC, {CLM_T(CLM_N_CINEMATIC), CLM_I(10), CLM_I(20), CLM_I(64), CLM_I(48), CLM_I(2)});
    CLM_Row(t, UI_CIN_RUNCINEMATIC, CLM_R, {CLM_S(CLM_S_CINEMATIC)});
    CLM_Row(t, UI_CIN_DRAWCINEMATIC, 0, {CLM_S(CLM_S_CINEMATIC)});
    CLM_Row(t, UI_CIN_SETEXTENTS, 0, {CLM_S(CLM_S_CINEMATIC), CLM_I(5), CLM_I(6), CLM_I(7), CLM_I(8)});
    CLM_Row(t, UI_CIN_STOPCINEMATIC, CLM_R, {CLM_S(CLM_S_CINEMATIC)});

    // the rest
    CLM_Row(t, UI_IGNORED, CLM_R, {CLM_I(1), CLM_I(2)});
    CLM_Fill(t, UI_MEMSET, 0, 0, 16, {CLM_A(CLM_OUT(0)), CLM_I('u'), CLM_I(8)});
    clmCall_t *copy = CLM_Row(t, UI_MEMCPY, 0, {CLM_A(CLM_OUT(4)), CLM_A(CLM_OUT(0)), CLM_I(8)});
    if (copy) copy->out = CLM_OUT(0), copy->outBytes = 16;
    CLM_Fill(t, UI_STRNCPY, CLM_R, 0, 16, {CLM_A(CLM_OUT(0)), CLM_T(CLM_N_COPIED), CLM_I(5)});
    CLM_Row(t, UI_SIN, CLM_R, {CLM_F(1)});
    CLM_Row(t, UI_COS, CLM_R, {CLM_F(1)});
    CLM_Row(t, UI_ATAN2, CLM_R, {CLM_F(-1), CLM_F(2)});
    CLM_Row(t, UI_SQRT, CLM_R, {CLM_F(3)});
    CLM_Row(t, UI_FLOOR, CLM_R, {CLM_F(2.5f)});
    CLM_Row(t, UI_CEIL, CLM_R, {CLM_F(2.5f)});
}
#undef CLM_R

static inline void CLM_SetVec(float *v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

static inline void CLM_InitData(clmData_t *d) {
    memset(d, 0, sizeof(*d));
    for (int i = 0; i < CLM_TEXTS; i++) strncpy(d->texts[i], clm_texts[i], CLM_TEXT_SIZE - 1);
    for (int i = 0; i < CLM_NAMES; i++) strncpy(d->names[i], clm_names[i], CLM_NAME_SIZE - 1);
    float(*v)[3] = d->vectors;
    // in the first room of the map, and into its east wall
    CLM_SetVec(v[CLM_V_MINS], -8, -8, -8), CLM_SetVec(v[CLM_V_MAXS], 8, 8, 8);
    CLM_SetVec(v[CLM_V_START], 256, 0, 64), CLM_SetVec(v[CLM_V_END], 600, 0, 64);
    CLM_SetVec(v[CLM_V_POINT], 256, 0, 64), CLM_SetVec(v[CLM_V_ORIGIN], 16, 0, 0);
    CLM_SetVec(v[CLM_V_ANGLES], 0, 90, 0), CLM_SetVec(v[CLM_V_VELOCITY], 1, 2, 3);
    CLM_SetVec(v[CLM_V_AXIS], 1, 0, 0), CLM_SetVec(v[CLM_V_AXIS + 1], 0, 1, 0), CLM_SetVec(v[CLM_V_AXIS + 2], 0, 0, 1);
    CLM_SetVec(v[CLM_V_SNAP], 1.4f, -2.6f, 3.5f), CLM_SetVec(v[CLM_V_PROJECTION], 0, 0, -64);
    CLM_SetVec(v[CLM_V_MARK], 100, 0, 8), CLM_SetVec(v[CLM_V_MARK + 1], 132, 0, 8), CLM_SetVec(v[CLM_V_MARK + 2], 116, 32, 8);
    d->refEntity.reType = 2;
    d->refEntity.frame = 7;
    CLM_SetVec(d->refEntity.origin, 1, 2, 3);
    d->scene.width = 640, d->scene.height = 480, d->scene.time = 1234;
    d->scene.fieldOfViewX = 90, d->scene.fieldOfViewY = 73.5f;
    for (int i = 0; i < 3; i++) {
        CLM_SetVec(d->verts[i].xyz, (float)i, (float)(2 * i), 1);
        d->verts[i].modulate[0] = (byte)(50 * i);
    }
    d->rgba[0] = 1, d->rgba[1] = 0.5f, d->rgba[2] = 0.25f, d->rgba[3] = 1;
    clmTable_t cg = {d->cgCalls, &d->cgCallCount, CLM_CG_CALLS};
    CLM_CGameCalls(&cg);
    clmTable_t ui = {d->uiCalls, &d->uiCallCount, CLM_UI_CALLS};
    CLM_UICalls(&ui);
}

// Angles (pitch, yaw, roll in degrees) to the axis of forward, left and up rows, from the sines
// and cosines s and c of the three (the modules ask the engine for them).
static inline void CLM_Axis(const float s[3], const float c[3], float axis[3][3]) {
    const float sp = s[0], cp = c[0], sy = s[1], cy = c[1], sr = s[2], cr = c[2];
    axis[0][0] = cp * cy, axis[0][1] = cp * sy, axis[0][2] = -sp;
    axis[1][0] = sr * sp * cy - cr * sy, axis[1][1] = sr * sp * sy + cr * cy, axis[1][2] = sr * cp;
    axis[2][0] = cr * sp * cy + sr * sy, axis[2][1] = cr * sp * sy - sr * cy, axis[2][2] = cr * cp;
}
#define CLM_DEGREES_TO_RADIANS 0.0174532925f

// h = h * 31 + byte, unsigned 32-bit
static inline int32_t CLM_Digest(const void *p, int32_t bytes) {
    uint32_t h = 0;
    for (int32_t i = 0; i < bytes; i++) h = h * 31 + ((const uint8_t *)p)[i];
    return (int32_t)h;
}

// The line both forms print: prefix, the values, a line end.
static inline void CLM_FormatLine(char *out, int size, const char *prefix, const int32_t *values, int count) {
    int n = snprintf(out, (size_t)size, "%s", prefix);
    for (int i = 0; i < count && n < size; i++) n += snprintf(out + n, (size_t)(size - n), " %d", (int)values[i]);
    if (n < size) snprintf(out + n, (size_t)(size - n), "\n");
}
