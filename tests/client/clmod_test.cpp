// The test client modules on their own, each kind (native, interpreted, compiled) driven through
// the virtual machine against a stand-in system-call handler: every kind must print the lines that
// clmod.h gives for the answers it got, and make the same calls with the same words.
#include "tests/client/clmod.h"
#include "tests/client/clmod_bytecode.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"
#include "vm/vm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

// == the stand-in: what a module asked for, and what it is answered

struct clmtFake_t {
    std::string printed;
    std::vector<int> catchers;  // UI_KEY_SETCATCHER values, in order
    std::vector<int> commandsAsked;
    std::vector<int> cmdsAsked;
    std::vector<int> snapsAsked;
    int32_t snapNum = 0, snapTime = 0;
    int invalidSnap = -1;  // the snapshot number the client no longer has
    int serverCommandSequence = 0;
    int cmdNumber = 0;
    signed char forwardMove = 0;
    const char *argv0 = "";
    // the sweep: the calls made, in order, with the words seen as image offsets where they were
    // addresses; the image's address from the first (a print of a known text)
    std::vector<clmCall_t> sweep;
    byte *base = NULL;
    bool sweeping = false;
    const clmCall_t *rows = NULL;  // the table being swept
    int rowCount = 0;
    // the game state's config strings, the snapshots' entities and view when dressed, and the
    // renderer calls made
    std::map<int, std::string> configs;
    bool dressed = false;
    std::vector<entityState_t> entities;
    playerState_t ps = {};
    byte areamask[32] = {};
    std::vector<std::string> worlds, models;
    int clears = 0;
    std::vector<refEntity_t> added;
    std::vector<sceneDef_t> scenes;
};

static clmtFake_t clmt;

// What the stand-in answers a sweep call: a number of its own, and known bytes over the row's out
// region (the table is the oracle of where the module digests).
static int32_t CLMT_SweepAnswer(int32_t n) { return n * 7 + 3; }
static byte CLMT_SweepByte(int32_t n, int i) { return (byte)(n + 5 * i); }

static int32_t CLMT_Sweep(int32_t *args, int printCall) {
    if (args[0] == printCall) {
        const byte *text = (const byte *)VM_ArgPointer(args[1]);
        if (clmt.sweep.empty()) {
            clmt.base = (byte *)text - CLM_NAME(printCall == CG_PRINT ? CLM_N_PRINT_CG : CLM_N_PRINT_UI);
        } else if (text == clmt.base + offsetof(clmImage_t, state.line)) {
            clmt.printed += VM_ArgString(args[1]);  // the module's line after a call, no call of the table
            return 0;
        }
    }
    clmCall_t c;
    memset(&c, 0, sizeof(c));
    c.number = args[0];
    for (int i = 0; i < CLM_ARGS; i++) c.args[i] = args[1 + i];
    if (clmt.sweep.size() < (size_t)clmt.rowCount && clmt.base) {
        const clmCall_t &row = clmt.rows[clmt.sweep.size()];
        for (int i = 0; i < row.outBytes; i++) clmt.base[row.out + i] = CLMT_SweepByte(args[0], i);
    }
    clmt.sweep.push_back(c);
    // the string copy answers its destination as the module passed it
    return args[0] == CG_STRNCPY ? args[1] : CLMT_SweepAnswer(args[0]);
}

static bool CLMT_Argv(int32_t *args) {
    if (args[1] != 0) return false;
    char *buf = (char *)VM_CheckRange(args[2], args[3], 1);
    strncpy(buf, clmt.argv0, (size_t)args[3] - 1);
    buf[args[3] - 1] = 0;
    return true;
}

static int32_t CLMT_UICalls(int32_t *args) {
    if (clmt.sweeping) return CLMT_Sweep(args, UI_PRINT);
    switch (args[0]) {
    case UI_PRINT: clmt.printed += VM_ArgString(args[1]); return 0;
    case UI_KEY_SETCATCHER: clmt.catchers.push_back(args[1]); return 0;
    case UI_ARGV:
        if (CLMT_Argv(args)) {
            clmt.sweeping = !strcmp(clmt.argv0, CLM_SWEEP_UI);
            return 0;
        }
        [[fallthrough]];
    default: ADD_FAILURE() << "ui call " << args[0]; return 0;
    }
}

static int32_t CLMT_CGameCalls(int32_t *args) {
    if (clmt.sweeping) return CLMT_Sweep(args, CG_PRINT);
    switch (args[0]) {
    case CG_PRINT: clmt.printed += VM_ArgString(args[1]); return 0;
    case CG_ARGV:
        if (CLMT_Argv(args)) {
            clmt.sweeping = !strcmp(clmt.argv0, CLM_SWEEP_CG);
            return 0;
        }
        ADD_FAILURE() << "argv " << args[1];
        return 0;
    case CG_GETCURRENTSNAPSHOTNUMBER:
        *(int32_t *)VM_CheckRange(args[1], 1, 4) = clmt.snapNum;
        *(int32_t *)VM_CheckRange(args[2], 1, 4) = clmt.snapTime;
        return 0;
    case CG_GETSNAPSHOT: {
        clmt.snapsAsked.push_back(args[1]);
        if (args[1] == clmt.invalidSnap) return 0;
        snapshot_t *s = (snapshot_t *)VM_CheckRange(args[2], 1, (int32_t)sizeof(snapshot_t));
        memset(s, 0, sizeof(*s));
        s->serverTime = 1000 + 50 * args[1];
        s->snapFlags = args[1] % 3;
        s->ping = args[1];  // not part of the digest
        s->numEntities = args[1] % 7;
        s->ps.commandTime = args[1];
        for (int i = 0; i < s->numEntities; i++) s->entities[i].number = 10 + i;
        if (clmt.dressed) {
            s->numEntities = (int32_t)clmt.entities.size();
            for (int i = 0; i < s->numEntities; i++) s->entities[i] = clmt.entities[i];
            s->ps = clmt.ps;
            memcpy(s->areamask, clmt.areamask, sizeof(s->areamask));
        }
        s->serverCommandSequence = clmt.serverCommandSequence;
        return 1;
    }
    case CG_GETGAMESTATE: {
        gameState_t *gs = (gameState_t *)VM_CheckRange(args[1], 1, (int32_t)sizeof(gameState_t));
        memset(gs, 0, sizeof(*gs));
        gs->dataCount = 1;
        for (const auto &c : clmt.configs) {
            gs->stringOffsets[c.first] = gs->dataCount;
            memcpy(gs->stringData + gs->dataCount, c.second.c_str(), c.second.size() + 1);
            gs->dataCount += (int32_t)c.second.size() + 1;
        }
        return 0;
    }
    case CG_GETGLCONFIG: {
        glConfig_t *g = (glConfig_t *)VM_CheckRange(args[1], 1, (int32_t)sizeof(glConfig_t));
        memset(g, 0, sizeof(*g));
        g->vidWidth = 640, g->vidHeight = 480;
        return 0;
    }
    case CG_R_LOADWORLDMAP: clmt.worlds.push_back(VM_ArgString(args[1])); return 0;
    case CG_R_REGISTERMODEL:
        clmt.models.push_back(VM_ArgString(args[1]));
        return 100 + (int32_t)clmt.models.size();
    case CG_R_CLEARSCENE: clmt.clears++; return 0;
    case CG_R_ADDREFENTITYTOSCENE:
        clmt.added.push_back(*(const refEntity_t *)VM_CheckRange(args[1], 1, (int32_t)sizeof(refEntity_t)));
        return 0;
    case CG_R_RENDERSCENE:
        clmt.scenes.push_back(*(const sceneDef_t *)VM_CheckRange(args[1], 1, (int32_t)sizeof(sceneDef_t)));
        return 0;
    case CG_SIN: return V_FloatWord(sinf(V_WordFloat(args[1])));
    case CG_COS: return V_FloatWord(cosf(V_WordFloat(args[1])));
    case CG_ATAN2: return V_FloatWord(atan2f(V_WordFloat(args[1]), V_WordFloat(args[2])));
    case CG_GETSERVERCOMMAND:
        clmt.commandsAsked.push_back(args[1]);
        return args[1] % 2;
    case CG_GETCURRENTCMDNUMBER: return clmt.cmdNumber;
    case CG_GETUSERCMD: {
        clmt.cmdsAsked.push_back(args[1]);
        usercmd_t *c = (usercmd_t *)VM_CheckRange(args[2], 1, (int32_t)sizeof(usercmd_t));
        memset(c, 0, sizeof(*c));
        c->forwardMove = clmt.forwardMove;
        return 1;
    }
    default: ADD_FAILURE() << "cgame call " << args[0]; return 0;
    }
}

// The oracle: a line as clmod.h formats it.
static std::string CLMT_Line(int text, std::vector<int32_t> values) {
    char line[256];
    CLM_FormatLine(line, sizeof(line), clm_texts[text], values.data(), (int)values.size());
    return line;
}

class ClientModule : public ::testing::TestWithParam<vmInterpret_t> {
protected:
    static void SetUpTestSuite() {
        Sys_StubSetClock(1000000);
        Test_Boot("clmod", "// the test client modules' tests\n", NULL, "");
        ASSERT_TRUE(CLM_WriteModules(Test_BootGameDir()));
    }
    void SetUp() override {
        Test_ClearFatal();
        clmt = clmtFake_t();
    }
    void TearDown() override {
        if (vm_) VM_Free(vm_);
    }
    void Load(const char *name, vmSystemCall_t calls) {
        vm_ = VM_Create(name, calls, GetParam());
        ASSERT_NE(nullptr, vm_);
        EXPECT_EQ(GetParam() == VMI_NATIVE, VM_IsNative(vm_));
        Sys_StubTakeOutput();
    }
    vm_t *vm_ = NULL;
};

TEST_P(ClientModule, MenuModuleAnswersItsEntries) {
    Load("ui", CLMT_UICalls);
    EXPECT_EQ(UI_API_VERSION, VM_Call(vm_, UI_GETAPIVERSION));
    VM_Call(vm_, UI_INIT, 1);
    VM_Call(vm_, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
    VM_Call(vm_, UI_REFRESH, 5000);  // an entry it does not know does nothing
    VM_Call(vm_, UI_SET_ACTIVE_MENU, UIMENU_NONE);
    VM_Call(vm_, UI_SHUTDOWN);
    EXPECT_EQ(CLMT_Line(CLM_T_UI_INIT, {1}) + CLMT_Line(CLM_T_UI_MENU, {UIMENU_MAIN}) +
                  CLMT_Line(CLM_T_UI_MENU, {UIMENU_NONE}) + CLMT_Line(CLM_T_UI_SHUTDOWN, {}),
              clmt.printed);
    EXPECT_EQ((std::vector<int>{CLM_KEYCATCHER_UI, 0}), clmt.catchers);
}

// The oracle of a "cgame: snap" line: the stand-in's snapshot, digested as clmod.h says.
static std::string CLMT_SnapLine(int n, int commandSequence) {
    snapshot_t s;
    memset(&s, 0, sizeof(s));
    s.numEntities = n % 7;
    s.ps.commandTime = n;
    for (int i = 0; i < s.numEntities; i++) s.entities[i].number = 10 + i;
    // areamask, player state, count and entities: from byte 12, the ping (byte 4) left out
    uint32_t h = 0;
    const byte *p = (const byte *)&s + offsetof(snapshot_t, areamask);
    const byte *end = (const byte *)&s.entities[s.numEntities];
    for (; p < end; p++) h = h * 31 + *p;
    return CLMT_Line(CLM_T_CG_SNAP, {n, 1000 + 50 * n, n % 3, n % 7, commandSequence, (int32_t)h});
}

TEST_P(ClientModule, GameModuleLogsEverySnapshotAndDrawsTheNewest) {
    Load("cgame", CLMT_CGameCalls);
    VM_Call(vm_, CG_INIT, 7, 3, 2);
    std::string expected = CLMT_Line(CLM_T_CG_INIT, {7, 3, 2});

    // the snapshots after the game state's message 7, the first listing commands 4 and 5 (3 was
    // handed over at init), no user command yet
    clmt.snapNum = 10, clmt.snapTime = 1500, clmt.serverCommandSequence = 5;
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 1490, 0, 0);
    expected += CLMT_SnapLine(8, 5) + CLMT_Line(CLM_T_CG_COMMAND, {4, 0}) + CLMT_Line(CLM_T_CG_COMMAND, {5, 1}) +
                CLMT_SnapLine(9, 5) + CLMT_SnapLine(10, 5) + CLMT_Line(CLM_T_CG_DRAW, {1490, 10, 1500, 3, 0});
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 1510, 0, 0);  // the same snapshot: nothing

    // a newest snapshot the client no longer has is logged for the ones before it, not drawn; the
    // next frame draws the one after it with the newest command's (negative) forward move
    clmt.snapNum = 12, clmt.invalidSnap = 12;
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 1540, 0, 0);
    expected += CLMT_SnapLine(11, 5);
    clmt.snapNum = 13, clmt.cmdNumber = 40, clmt.forwardMove = -64;
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 1600, 0, 0);
    expected += CLMT_SnapLine(13, 5) + CLMT_Line(CLM_T_CG_DRAW, {1600, 13, 1650, 6, -64});

    // after a long stall only the last 32 numbers are asked for
    clmt.snapsAsked.clear();
    clmt.snapNum = 100;
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 6000, 0, 0);
    for (int n = 69; n <= 100; n++) expected += CLMT_SnapLine(n, 5);
    expected += CLMT_Line(CLM_T_CG_DRAW, {6000, 100, 6000, 2, -64});
    EXPECT_EQ(69, clmt.snapsAsked.front());
    EXPECT_EQ(32u, clmt.snapsAsked.size());

    VM_Call(vm_, CG_SHUTDOWN);
    expected += CLMT_Line(CLM_T_CG_SHUTDOWN, {});
    EXPECT_EQ(expected, clmt.printed);
    EXPECT_EQ((std::vector<int>{4, 5}), clmt.commandsAsked);
    EXPECT_EQ((std::vector<int>{40, 40}), clmt.cmdsAsked);
}

// The oracle of an axis: the rows are the images of x, y and z under the turn by roll about x,
// then pitch about y (positive looks down), then yaw about z.
static void CLMT_Axis(const float angles[3], float axis[3][3]) {
    const double d = M_PI / 180, p = angles[0] * d, y = angles[1] * d, r = angles[2] * d;
    const double rz[3][3] = {{cos(y), -sin(y), 0}, {sin(y), cos(y), 0}, {0, 0, 1}};
    const double ry[3][3] = {{cos(p), 0, sin(p)}, {0, 1, 0}, {-sin(p), 0, cos(p)}};
    const double rx[3][3] = {{1, 0, 0}, {0, cos(r), -sin(r)}, {0, sin(r), cos(r)}};
    double zy[3][3], m[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) zy[i][j] = rz[i][0] * ry[0][j] + rz[i][1] * ry[1][j] + rz[i][2] * ry[2][j];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m[i][j] = zy[i][0] * rx[0][j] + zy[i][1] * rx[1][j] + zy[i][2] * rx[2][j];
    for (int row = 0; row < 3; row++)
        for (int k = 0; k < 3; k++) axis[row][k] = (float)m[k][row];  // row n: the image of unit vector n
}

static void CLMT_ExpectAxis(const float angles[3], const vec3_t got[3]) {
    float want[3][3];
    CLMT_Axis(angles, want);
    for (int row = 0; row < 3; row++)
        for (int k = 0; k < 3; k++) EXPECT_NEAR(want[row][k], got[row][k], 1e-5) << "row " << row << " " << k;
}

static entityState_t CLMT_Entity(int number, int modelindex, float x, float y, float z, float yaw) {
    entityState_t e;
    memset(&e, 0, sizeof(e));
    e.number = number;
    e.modelindex = modelindex;
    e.origin[0] = x, e.origin[1] = y, e.origin[2] = z;
    e.angles[1] = yaw;
    return e;
}

// The world of the server info's map, the models its config strings name (past the last index
// and empty ones not), and every frame after the first snapshot a scene of the entities with
// registered models from the player's eye.
TEST_P(ClientModule, GameModuleDrawsTheWorldAndItsModelEntities) {
    clmt.configs = {{CS_SERVERINFO, "\\sv_hostname\\map\\mapname\\" GM_MAP_NAME "\\g_x\\1"},
                    {GM_CS_MODELS + 1, "*1"},
                    {GM_CS_MODELS + GM_BODY_MODELINDEX, GM_BODY_MODEL},
                    {GM_CS_MODELS + GM_MODELS, "models/past.md3"}};
    Load("cgame", CLMT_CGameCalls);
    VM_Call(vm_, CG_INIT, 0, 0, 0);
    EXPECT_EQ(std::vector<std::string>{"maps/" GM_MAP_NAME ".bsp"}, clmt.worlds);
    EXPECT_EQ((std::vector<std::string>{"*1", GM_BODY_MODEL}), clmt.models);
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 900, 0, 0);
    EXPECT_EQ(0, clmt.clears) << "nothing to draw before the first snapshot";
    EXPECT_TRUE(clmt.scenes.empty());

    clmt.dressed = true;
    clmt.entities = {CLMT_Entity(64, GM_BODY_MODELINDEX, 384, 64, 24, 90), CLMT_Entity(65, 0, 1, 2, 3, 0),
                     CLMT_Entity(66, 1, 0, 16, 0, 0),                    CLMT_Entity(67, 3, 1, 2, 3, 0),
                     CLMT_Entity(68, GM_MODELS, 1, 2, 3, 0),             CLMT_Entity(69, -1, 1, 2, 3, 0)};
    clmt.entities[0].angles[0] = 20, clmt.entities[0].angles[2] = -15;
    clmt.ps.origin[0] = 256, clmt.ps.origin[1] = -8, clmt.ps.origin[2] = 40;
    clmt.ps.viewheight = 24;
    clmt.ps.viewangles[0] = 30, clmt.ps.viewangles[1] = 45, clmt.ps.viewangles[2] = 10;
    for (int i = 0; i < 32; i++) clmt.areamask[i] = (byte)(i * 7 + 1);
    clmt.snapNum = 1, clmt.snapTime = 1050;
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 1000, 0, 0);
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 1016, 0, 0);  // the same snapshot, drawn again
    EXPECT_EQ(2, clmt.clears);
    ASSERT_EQ(4u, clmt.added.size()) << "the body and the mover, each frame";
    ASSERT_EQ(2u, clmt.scenes.size());
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        for (int i = 0; i < 2; i++) {
            const refEntity_t &got = clmt.added[2 * frame + i];
            const entityState_t &e = clmt.entities[i == 0 ? 0 : 2];
            refEntity_t want;
            memset(&want, 0, sizeof(want));
            want.reType = RT_MODEL;
            want.modelHandle = i == 0 ? 102 : 101;
            VectorCopy(e.origin, want.origin);
            memcpy(want.axis, got.axis, sizeof(want.axis));
            EXPECT_EQ(0, memcmp(&want, &got, sizeof(want))) << "entity " << i;
            CLMT_ExpectAxis(e.angles, got.axis);
        }
        const sceneDef_t &v = clmt.scenes[frame];
        EXPECT_EQ(0, v.x);
        EXPECT_EQ(0, v.y);
        EXPECT_EQ(640, v.width);
        EXPECT_EQ(480, v.height);
        EXPECT_EQ(90.0f, v.fieldOfViewX);
        EXPECT_NEAR(73.7397953, v.fieldOfViewY, 1e-4) << "square pixels: tan(y / 2) = 0.75 tan(x / 2)";
        EXPECT_EQ(256.0f, v.viewOrigin[0]);
        EXPECT_EQ(-8.0f, v.viewOrigin[1]);
        EXPECT_EQ(64.0f, v.viewOrigin[2]) << "the origin raised by the view height";
        CLMT_ExpectAxis(clmt.ps.viewangles, v.viewAxis);
        EXPECT_EQ(frame ? 1016 : 1000, v.time);
        EXPECT_EQ(0, v.sceneFlags);
        EXPECT_EQ(0, memcmp(clmt.areamask, v.areamask, sizeof(v.areamask)));
    }
}

// A server info without "mapname" loads no world; the first key counts, a value is not a key.
TEST_P(ClientModule, GameModuleWithoutAMapNameLoadsNoWorld) {
    clmt.configs = {{CS_SERVERINFO, "\\x\\mapname"}};
    Load("cgame", CLMT_CGameCalls);
    VM_Call(vm_, CG_INIT, 0, 0, 0);
    EXPECT_TRUE(clmt.worlds.empty());
    EXPECT_TRUE(clmt.models.empty());
}

// The sweep of a table against the stand-in: the calls and their words as clmod.h's table says
// (addresses inside the module's own image, loaded words what earlier calls stored), and the
// lines as clmod.h formats them from the answers.
static std::string CLMT_CheckSweep(const clmCall_t *rows, int count, int text) {
    EXPECT_EQ((size_t)count, clmt.sweep.size());
    EXPECT_NE(nullptr, clmt.base);
    if (clmt.sweep.size() != (size_t)count || !clmt.base) return "";
    std::string expected;
    std::vector<int32_t> stored(sizeof(clmImage_t) / 4, 0);
    for (int i = 0; i < count; i++) {
        const clmCall_t &row = rows[i], &got = clmt.sweep[i];
        EXPECT_EQ(row.number, got.number) << "row " << i;
        for (int k = 0; k < CLM_ARGS; k++) {
            int kind = (row.kinds >> (2 * k)) & 3;
            if (kind == CLM_A_ADDR) {
                EXPECT_EQ(clmt.base + row.args[k], (byte *)VM_ArgPointer(got.args[k])) << "row " << i << " word " << k;
            } else if (kind == CLM_A_LOAD) {
                EXPECT_EQ(stored[row.args[k] / 4], got.args[k]) << "row " << i << " word " << k;
            } else {
                EXPECT_EQ(row.args[k], got.args[k]) << "row " << i << " word " << k;
            }
        }
        // the copy's destination shows as its image offset in both forms
        int32_t answer = row.number == CG_STRNCPY ? row.args[0] : CLMT_SweepAnswer(row.number);
        if (row.store) stored[row.store / 4] = answer;
        std::vector<byte> out;
        for (int b = 0; b < row.outBytes; b++) out.push_back(CLMT_SweepByte(row.number, b));
        int32_t shown = (row.flags & CLM_F_RESULT) ? answer : 0;
        expected += CLMT_Line(text, {row.number, shown, CLM_Digest(out.data(), (int32_t)out.size())});
    }
    return expected;
}

// Every number the module's dispatcher serves is in its sweep, but the error call.
static std::vector<int32_t> CLMT_Numbers(const clmCall_t *rows, int count) {
    std::vector<int32_t> n;
    for (int i = 0; i < count; i++) n.push_back(rows[i].number);
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
    return n;
}

TEST_P(ClientModule, SweepsMakeEveryCallOfTheirTables) {
    clmData_t data;
    CLM_InitData(&data);
    ASSERT_LT(data.cgCallCount, CLM_CG_CALLS) << "the table has room to spare";
    ASSERT_LT(data.uiCallCount, CLM_UI_CALLS);
    std::vector<int32_t> cg, ui;
    for (int n = 0; n <= 111; n++) {
        if (n != CG_ERROR && n != 21 && (n < 90 || n > 99) && n != 109 && n != 110) cg.push_back(n);
    }
    for (int n = 0; n <= 108; n++) {
        if (n != UI_ERROR && n != 30 && n != 53 && n != 54 && n != 81 && (n < 88 || n > 99)) ui.push_back(n);
    }
    EXPECT_EQ(cg, CLMT_Numbers(data.cgCalls, data.cgCallCount));
    EXPECT_EQ(ui, CLMT_Numbers(data.uiCalls, data.uiCallCount));

    Load("cgame", CLMT_CGameCalls);
    clmt.rows = data.cgCalls, clmt.rowCount = data.cgCallCount;
    clmt.argv0 = "some_other_word";
    EXPECT_EQ(0, VM_Call(vm_, CG_CONSOLE_COMMAND)) << "a command that is not the module's";
    EXPECT_TRUE(clmt.sweep.empty());
    clmt.argv0 = CLM_SWEEP_CG;
    EXPECT_EQ(1, VM_Call(vm_, CG_CONSOLE_COMMAND));
    clmt.sweeping = false;
    EXPECT_EQ(CLMT_CheckSweep(data.cgCalls, data.cgCallCount, CLM_T_CG_CALL), clmt.printed);
    VM_Free(vm_);
    vm_ = NULL;

    clmt = clmtFake_t();
    Load("ui", CLMT_UICalls);
    clmt.rows = data.uiCalls, clmt.rowCount = data.uiCallCount;
    clmt.argv0 = CLM_SWEEP_UI;
    EXPECT_EQ(1, VM_Call(vm_, UI_CONSOLE_COMMAND, 5000));
    clmt.sweeping = false;
    EXPECT_EQ(CLMT_CheckSweep(data.uiCalls, data.uiCallCount, CLM_T_UI_CALL), clmt.printed);
}

static std::string CLMT_KindName(const ::testing::TestParamInfo<vmInterpret_t> &info) {
    static const char *const names[] = {"Native", "Interpreted", "Compiled"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClientModule, ::testing::Values(VMI_NATIVE, VMI_INTERPRETED, VMI_COMPILED),
                         CLMT_KindName);
