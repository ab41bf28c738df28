// The server game module's interface: loading, restarting and the entries, and the system-call
// dispatcher fed with addresses of a small bytecode module: translation into its image, range and
// record checks, client numbers, float bit patterns, and results as the module sees them.
#include "botlib/botlib.h"
#include "botlib/l_precomp.h"
#include "server/server_local.h"
#include "tests/collision/cm_fixture.h"
#include "tests/server/gamemod_bytecode.h"
#include "tests/vm/vm_fixture.h"

#include <limits.h>
#include <math.h>

#include <algorithm>
#include <array>
#include <functional>

namespace {

// == the test module
// vmMain(GT_SYSCALL, n, a1..a8) makes system call n with a1..a8 and returns its answer; any other
// command below 16 is logged (count, first three arguments) and answers the word the test left in
// its result slot; GAME_SHUTDOWN also prints "shutdown <flag>\n".
enum : int32_t {
    GT_SYSCALL = 50,
    GT_LOG = 0x100,     // 16 bytes per command
    GT_RESULT = 0x200,  // 4 bytes per command
    GT_TEXTS = 0x300,   // "shutdown 0\n", "shutdown 1\n", 16 bytes each
    GT_ENTS = 0x1000,
    GT_PLAYERS = 0x84000,
    GT_TXT = 0x88000,  // texts the tests write
    GT_TXT2 = 0x88100,
    GT_BUF = 0x89000,  // buffers
    GT_BUF2 = 0x89800,
    GT_VEC = 0x8a000,  // vectors and records
    GT_VEC2 = 0x8a100,
    GT_VEC3 = 0x8a200,
    GT_VEC4 = 0x8a300,
    GT_END = 0x100000  // the image's size; the stack is its top 128 KB
};

#define GT_MAXCLIENTS 8
#define GT_ENTITIES 64
#define GT_ENTSIZE ((int32_t)sizeof(sharedEntity_t))
#define GT_PSSIZE ((int32_t)sizeof(playerState_t))

void GT_Param(vmAsm_t *a, int index) {
    Asm_Param(a, index);
    Asm_Op(a, OP_LOAD4);
}

// -> base + command * (1 << shift)
void GT_PerCommand(vmAsm_t *a, int32_t base, int shift) {
    Asm_Const(a, base);
    GT_Param(a, 0);
    Asm_Const(a, shift);
    Asm_Op(a, OP_SHL);
    Asm_Op(a, OP_ADD);
}

std::string GT_Image(void) {
    vmAsm_t a;
    std::vector<int32_t> zeros(GT_TEXTS / 4, 0);
    EXPECT_EQ(0, Asm_Data(&a, zeros.data(), (int)zeros.size(), "log"));
    char texts[32] = "shutdown 0\n";
    memcpy(texts + 16, "shutdown 1\n", 12);
    EXPECT_EQ(GT_TEXTS, Asm_Lit(&a, texts, (int)sizeof(texts), "texts"));
    Asm_Bss(&a, GT_END - GT_TEXTS - (int32_t)sizeof(texts), "heap");

    int main = Asm_NewLabel(&a), sys = Asm_NewLabel(&a), unlogged = Asm_NewLabel(&a), answer = Asm_NewLabel(&a);
    Asm_Proc(&a, main, "vmMain", ASM_FRAME_AUTO);
    GT_Param(&a, 0);
    Asm_Const(&a, GT_SYSCALL);
    Asm_Branch(&a, OP_EQ, sys);
    GT_Param(&a, 0);
    Asm_Const(&a, 16);
    Asm_Branch(&a, OP_GE_U, unlogged);

    GT_PerCommand(&a, GT_LOG, 4);
    GT_PerCommand(&a, GT_LOG, 4);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 1);
    Asm_Op(&a, OP_ADD);
    Asm_Op(&a, OP_STORE4);
    for (int k = 0; k < 3; k++) {
        GT_PerCommand(&a, GT_LOG + 4 + 4 * k, 4);
        GT_Param(&a, 1 + k);
        Asm_Op(&a, OP_STORE4);
    }
    GT_Param(&a, 0);
    Asm_Const(&a, GAME_SHUTDOWN);
    Asm_Branch(&a, OP_NE, answer);
    Asm_Const(&a, GT_TEXTS);
    GT_Param(&a, 1);
    Asm_Const(&a, 4);
    Asm_Op(&a, OP_SHL);
    Asm_Op(&a, OP_ADD);
    Asm_Arg(&a, 8);
    Asm_SystemCall(&a, G_PRINT);
    Asm_Op(&a, OP_POP);
    Asm_Bind(&a, answer);
    GT_PerCommand(&a, GT_RESULT, 2);
    Asm_Op(&a, OP_LOAD4);
    Asm_Return(&a);

    Asm_Bind(&a, unlogged);
    Asm_Const(&a, -1);
    Asm_Return(&a);

    // the call number comes from the test, so that one module reaches every number
    Asm_Bind(&a, sys);
    for (int i = 1; i <= 8; i++) {
        GT_Param(&a, 1 + i);
        Asm_Arg(&a, 4 + 4 * i);
    }
    Asm_Const(&a, -1);
    GT_Param(&a, 1);
    Asm_Op(&a, OP_SUB);
    Asm_Op(&a, OP_CALL);
    Asm_Return(&a);
    Asm_EndProc(&a);

    std::string image, map;
    EXPECT_TRUE(Asm_Write(&a, &image, &map, false)) << a.error;
    return image;
}

// == the test world
// Two solid boxes at the ends of x, the first with a slanted edge, and three inline models; the
// tree (depth 3, axial) has six leaves whose clusters and areas the tables give, and three
// clusters see each other as gt_visible says.
const int gt_leafCluster[] = {0, 1, 2, -1, 1, 0};
const int gt_leafArea[] = {0, 0, 1, -1, 1, 1};
const bool gt_visible[3][3] = {{true, true, false}, {true, true, true}, {false, true, true}};

bwMapSpec_t GT_World(void) {
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    bwBrush_t a = CMT_Box(-512, -64, -64, -480, 64, 64);
    a.cuts.push_back(CMT_Plane(1, 0, 1, {-480, 0, 44}));  // a slanted face at its +x +z edge
    plan.brushes.push_back(a);
    plan.brushes.push_back(CMT_Box(480, 100, -64, 512, 164, 64));
    plan.brushes.push_back(CMT_Box(0, 0, 0, 8, 8, 8, CMT_SOLID, 1));
    plan.brushes.push_back(CMT_Box(0, 0, 0, 16, 16, 16, CMT_SOLID, 2));
    plan.brushes.push_back(CMT_Box(10, 20, 30, 40, 50, 60, CMT_SOLID, 3));
    plan.treeDepth = 3;
    plan.diagonalNode = false;
    plan.assign = [](int leaf, int *cluster, int *area) {
        *cluster = leaf < 6 ? gt_leafCluster[leaf] : 0;
        *area = leaf < 6 ? gt_leafArea[leaf] : 0;
    };
    plan.visible.assign(3, std::vector<bool>(3));
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) plan.visible[r][c] = gt_visible[r][c];
    }
    plan.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    return plan;
}

client_t gt_clients[GT_MAXCLIENTS];

int32_t Bits(float f) {
    int32_t w;
    memcpy(&w, &f, 4);
    return w;
}

class SvGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        VMT_Boot();
        CMT_Load(GT_World());  // clears the hunk, which shuts a module down first
        SV_ClearWorld();
        VMT_WriteModule("vagame", GT_Image());
        sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
        Cvar_Set("sv_maxclients", "8");
        Cvar_Set("vm_game", "1");
        memset(gt_clients, 0, sizeof(gt_clients));
        svs.clients = gt_clients;
        sv.state = SS_GAME;
        sv.time = 1234;
        SV_InitGameProgs();
        ASSERT_TRUE(gvm);
        EXPECT_EQ("", Sys({G_LOCATE_GAME_DATA, GT_ENTS, GT_ENTITIES, GT_ENTSIZE, GT_PLAYERS, GT_PSSIZE}));
        for (int i = 0; i < GT_ENTITIES; i++) Ent(i)->s.number = i;
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        SV_ShutdownGameProgs();
        svs.clients = NULL;
        memset(&sv, 0, sizeof(sv));
    }

    // A system call of the module, made by the test as the module's dispatcher receives it: the
    // error text, or "" when it returned (its answer in *result).
    static std::string Sys(const std::vector<int32_t> &words, int32_t *result = NULL) {
        return Test_DropText([&] {
            int32_t args[16] = {0};
            for (size_t i = 0; i < words.size(); i++) args[i] = words[i];
            currentVM = gvm;
            int32_t r = SV_GameSystemCalls(args);
            if (result) *result = r;
        });
    }
    static int32_t SysResult(const std::vector<int32_t> &words) {
        int32_t r = 0;
        EXPECT_EQ("", Sys(words, &r));
        return r;
    }
    // The same call made by the module's own code.
    static int32_t ModuleCall(int32_t call, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0, int32_t a4 = 0) {
        return VM_Call(gvm, GT_SYSCALL, call, a1, a2, a3, a4);
    }

    static byte *Mem(int32_t addr) { return gvm->dataImage + addr; }
    static void PutText(int32_t addr, const char *s) { memcpy(Mem(addr), s, strlen(s) + 1); }
    static void PutWord(int32_t addr, int32_t w) { memcpy(Mem(addr), &w, 4); }
    static int32_t Word(int32_t addr) {
        int32_t w;
        memcpy(&w, Mem(addr), 4);
        return w;
    }
    static void PutVec(int32_t addr, float x, float y, float z) {
        float v[3] = {x, y, z};
        memcpy(Mem(addr), v, sizeof(v));
    }
    static float *Vec(int32_t addr) { return (float *)Mem(addr); }
    static std::string Text(int32_t addr) { return (const char *)Mem(addr); }
    static sharedEntity_t *Ent(int i) { return (sharedEntity_t *)Mem(GT_ENTS + i * GT_ENTSIZE); }
    static int32_t EntAddr(int i) { return GT_ENTS + i * GT_ENTSIZE; }
    static int32_t Logged(int command, int field) { return Word(GT_LOG + command * 16 + field * 4); }
};

// == loading and entries

TEST_F(SvGameTest, LoadRestartShutdownAndConsoleCommands) {
    EXPECT_EQ(1, Logged(GAME_INIT, 0));
    EXPECT_EQ(1234, Logged(GAME_INIT, 1)) << "the level time";
    EXPECT_EQ(0, Logged(GAME_INIT, 3)) << "not a restart";
    ASSERT_TRUE(bot_enable);
    EXPECT_STREQ("bot_enable", bot_enable->name);
    EXPECT_TRUE(bot_enable->flags & CVAR_LATCH);

    // console commands reach the module only while a game runs
    PutWord(GT_RESULT + GAME_CONSOLE_COMMAND * 4, 7);
    EXPECT_TRUE(SV_GameCommand());
    PutWord(GT_RESULT + GAME_CONSOLE_COMMAND * 4, 0);
    EXPECT_FALSE(SV_GameCommand());
    sv.state = SS_LOADING;
    PutWord(GT_RESULT + GAME_CONSOLE_COMMAND * 4, 7);
    EXPECT_FALSE(SV_GameCommand());
    EXPECT_EQ(2, Logged(GAME_CONSOLE_COMMAND, 0));
    sv.state = SS_GAME;

    // a restart shuts the module down as a restart, reloads its data and starts it again; the
    // clients' entities are bound again by the module
    vm_t *before = gvm;
    gt_clients[2].gentity = Ent(2);
    sv.time = 99;
    SV_RestartGameProgs();
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("shutdown 1\n"));
    EXPECT_EQ(before, gvm);
    EXPECT_EQ(1, Logged(GAME_INIT, 0)) << "the data image was reloaded";
    EXPECT_EQ(99, Logged(GAME_INIT, 1));
    EXPECT_EQ(1, Logged(GAME_INIT, 3));
    EXPECT_EQ(NULL, gt_clients[2].gentity);

    SV_ShutdownGameProgs();
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("shutdown 0\n"));
    EXPECT_EQ(NULL, gvm);
    EXPECT_FALSE(SV_GameCommand());
    SV_RestartGameProgs();  // without a module: nothing
    SV_ShutdownGameProgs();
    EXPECT_EQ(NULL, gvm);

    // the message names every file tried, the library first when one is asked for (the paths
    // compared with one separator: the boot folder's is the system's, the rest the engine's)
    auto slashed = [](std::string text) {
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    };
    std::filesystem::remove(Test_BootGameDir() + "/vm/vagame.vvm");
    std::string game = slashed(Test_BootGameDir() + "/");
    EXPECT_EQ("VM_Create on game failed: tried " + game + "vm/vagame.vvm",
              slashed(Test_FatalText([] { SV_InitGameProgs(); })));
    EXPECT_EQ(NULL, gvm);
    Cvar_Set("vm_game", "0");
    Cvar_Set("fs_cdpath", (Test_BootGameDir() + "/cd").c_str());
    EXPECT_EQ("VM_Create on game failed: tried " + game + "vagamex86.dll, " + game + "cd/basev3/vagamex86.dll, " + game +
                  "vm/vagame.vvm",
              slashed(Test_FatalText([] { SV_InitGameProgs(); })));
    Cvar_Set("fs_cdpath", "");
}

// The dispatcher as the module's own code reaches it, interpreted and compiled: results, float
// patterns and the module's own address come back through the module, and errors leave it.
TEST_F(SvGameTest, CallsFromTheModuleInBothEngines) {
    for (const char *mode : {"1", "2"}) {
        SV_ShutdownGameProgs();
        Cvar_Set("vm_game", mode);
        SV_InitGameProgs();
        ASSERT_TRUE(gvm);
        EXPECT_EQ(mode[0] == '2', gvm->compiled);

        PutText(GT_TXT, "copied");
        EXPECT_EQ(GT_BUF, ModuleCall(TRAP_STRNCPY, GT_BUF, GT_TXT, 16)) << mode;
        EXPECT_EQ("copied", Text(GT_BUF));
        EXPECT_EQ(Bits(sqrtf(2.0f)), ModuleCall(TRAP_SQRT, Bits(2.0f)));
        EXPECT_EQ(Bits(atan2f(1.0f, -2.0f)), ModuleCall(TRAP_ATAN2, Bits(1.0f), Bits(-2.0f)));
        Cmd_TokenizeString("a b c d");
        EXPECT_EQ(4, ModuleCall(G_ARGC));

        EXPECT_EQ("Bad game system trap: 46", Test_DropText([] { ModuleCall(46); }));
        EXPECT_EQ(0u,
                  Test_DropText([] { ModuleCall(TRAP_MEMSET, GT_BUF, 0, -1); }).find("VM_CheckRange: vagame passed"));
        EXPECT_EQ(Bits(sqrtf(3.0f)), ModuleCall(TRAP_SQRT, Bits(3.0f))) << "the module still runs after an error";
    }
}

// == call numbers

TEST_F(SvGameTest, UnlistedNumbersAreBadTraps) {
    for (int32_t n : {46, 99, 112, 199, 212, 299, 319, 399, 424, 499, 582, 1000, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ("Bad game system trap: " + std::to_string(n), Sys({n, 1, 2, 3})) << n;
    }
}

// What each bot call of the navigation, action and AI groups reads or writes through its words,
// from the library's record layouts: i an integer, f a float, t a text, o an optional text, v a
// vector, rN a record of N bytes, aN@k an array of N-byte elements as many as word k says, b@k a
// buffer of word k bytes, n the inventory, m a text rewritten in place (a message's room).
struct gtBotCall {
    int32_t call;
    const char *words;
};
const gtBotCall gt_botCalls[] = {
    {BOTLIB_AAS_ENABLE_ROUTING_AREA, "i i"}, {BOTLIB_AAS_BBOX_AREAS, "v v a4@4 i"},
    {BOTLIB_AAS_AREA_INFO, "i r52"}, {BOTLIB_AAS_ENTITY_INFO, "i r140"}, {BOTLIB_AAS_INITIALIZED, ""},
    {BOTLIB_AAS_PRESENCE_TYPE_BOUNDING_BOX, "i v v"}, {BOTLIB_AAS_TIME, ""}, {BOTLIB_AAS_POINT_AREA_NUM, "v"},
    {BOTLIB_AAS_TRACE_AREAS, "v v a4@5 a12@5 i"}, {BOTLIB_AAS_POINT_CONTENTS, "v"},
    {BOTLIB_AAS_NEXT_BSP_ENTITY, "i"}, {BOTLIB_AAS_VALUE_FOR_BSP_EPAIR_KEY, "i t b@4 i"},
    {BOTLIB_AAS_VECTOR_FOR_BSP_EPAIR_KEY, "i t v"}, {BOTLIB_AAS_FLOAT_FOR_BSP_EPAIR_KEY, "i t r4"},
    {BOTLIB_AAS_INT_FOR_BSP_EPAIR_KEY, "i t r4"}, {BOTLIB_AAS_AREA_REACHABILITY, "i"},
    {BOTLIB_AAS_TRAVEL_TIME_TO_GOAL_AREA, "i v i i"}, {BOTLIB_AAS_SWIMMING, "v"},
    {BOTLIB_AAS_PREDICT_CLIENT_MOVEMENT, "r84 i v i i v v i i f i i i"},
    {BOTLIB_EA_SAY, "i t"}, {BOTLIB_EA_SAY_TEAM, "i t"}, {BOTLIB_EA_COMMAND, "i t"}, {BOTLIB_EA_SET_FLAGS, "i i"},
    {BOTLIB_EA_FLAG_0X20000, "i"}, {BOTLIB_EA_FLAG_0X10000, "i"}, {BOTLIB_EA_ATTACK, "i"},
    {BOTLIB_EA_FLAG_0X2, "i"}, {BOTLIB_EA_FLAG_0X8, "i"}, {BOTLIB_EA_CROUCH, "i"}, {BOTLIB_EA_MOVE_UP, "i"},
    {BOTLIB_EA_FLAG_0X100, "i"}, {BOTLIB_EA_MOVE_FORWARD, "i"}, {BOTLIB_EA_FLAG_0X800, "i"},
    {BOTLIB_EA_FLAG_0X1000, "i"}, {BOTLIB_EA_FLAG_0X2000, "i"}, {BOTLIB_EA_SELECT_WEAPON, "i i"},
    {BOTLIB_EA_JUMP, "i"}, {BOTLIB_EA_DELAYED_JUMP, "i"}, {BOTLIB_EA_MOVE, "i v f"}, {BOTLIB_EA_VIEW, "i v"},
    {BOTLIB_EA_END_REGULAR, "i f"}, {BOTLIB_EA_GET_INPUT, "i f r40"}, {BOTLIB_EA_RESET_INPUT, "i"},
    {BOTLIB_AI_LOAD_CHARACTER, "t f"}, {BOTLIB_AI_FREE_CHARACTER, "i"}, {BOTLIB_AI_CHARACTERISTIC_FLOAT, "i i"},
    {BOTLIB_AI_CHARACTERISTIC_BOUNDED_FLOAT, "i i f f"}, {BOTLIB_AI_CHARACTERISTIC_INTEGER, "i i"},
    {BOTLIB_AI_CHARACTERISTIC_BOUNDED_INTEGER, "i i i i"}, {BOTLIB_AI_CHARACTERISTIC_STRING, "i i b@4 i"},
    {BOTLIB_AI_ALLOC_CHAT_STATE, ""}, {BOTLIB_AI_FREE_CHAT_STATE, "i"}, {BOTLIB_AI_QUEUE_CONSOLE_MESSAGE, "i i t"},
    {BOTLIB_AI_REMOVE_CONSOLE_MESSAGE, "i i"}, {BOTLIB_AI_NEXT_CONSOLE_MESSAGE, "i r276"},
    {BOTLIB_AI_NUM_CONSOLE_MESSAGES, "i"}, {BOTLIB_AI_INITIAL_CHAT, "i t i o o o o o o o o"},
    {BOTLIB_AI_REPLY_CHAT, "i t i i o o o o o o o o"}, {BOTLIB_AI_CHAT_LENGTH, "i"}, {BOTLIB_AI_ENTER_CHAT, "i i i"},
    {BOTLIB_AI_STRING_CONTAINS, "t t i"}, {BOTLIB_AI_FIND_MATCH, "t r328 i"}, {BOTLIB_AI_MATCH_VARIABLE, "r328 i b@4 i"},
    {BOTLIB_AI_UNIFY_WHITE_SPACES, "t"}, {BOTLIB_AI_NORMALIZE_SYNONYMS, "m i"}, {BOTLIB_AI_LOAD_CHAT_FILE, "i t t"},
    {BOTLIB_AI_SET_CHAT_GENDER, "i i"}, {BOTLIB_AI_SET_CHAT_NAME, "i t i"}, {BOTLIB_AI_RESET_GOAL_STATE, "i"},
    {BOTLIB_AI_RESET_AVOID_GOALS, "i"}, {BOTLIB_AI_PUSH_GOAL, "i r56"}, {BOTLIB_AI_POP_GOAL, "i"},
    {BOTLIB_AI_EMPTY_GOAL_STACK, "i"}, {BOTLIB_AI_DUMP_AVOID_GOALS, "i"}, {BOTLIB_AI_DUMP_GOAL_STACK, "i"},
    {BOTLIB_AI_GOAL_NAME, "i b@3 i"}, {BOTLIB_AI_GET_TOP_GOAL, "i r56"}, {BOTLIB_AI_GET_SECOND_GOAL, "i r56"},
    {BOTLIB_AI_CHOOSE_LONG_TERM_ITEM_GOAL, "i v n i"}, {BOTLIB_AI_CHOOSE_NEARBY_ITEM_GOAL, "i v n i r56 f"},
    {BOTLIB_AI_TOUCHING_GOAL, "v r56"}, {BOTLIB_AI_ITEM_GOAL_IN_VIS_BUT_NOT_VISIBLE, "i v v r56"},
    {BOTLIB_AI_GET_LEVEL_ITEM_GOAL, "i t r56"}, {BOTLIB_AI_AVOID_GOAL_TIME, "i i"},
    {BOTLIB_AI_INIT_LEVEL_ITEMS, ""}, {BOTLIB_AI_UPDATE_ENTITY_ITEMS, ""}, {BOTLIB_AI_LOAD_ITEM_WEIGHTS, "i t"},
    {BOTLIB_AI_FREE_ITEM_WEIGHTS, "i"}, {BOTLIB_AI_SAVE_GOAL_FUZZY_LOGIC, "i t"}, {BOTLIB_AI_ALLOC_GOAL_STATE, "i"},
    {BOTLIB_AI_FREE_GOAL_STATE, "i"}, {BOTLIB_AI_RESET_MOVE_STATE, "i"}, {BOTLIB_AI_MOVE_TO_GOAL, "r52 i r56 i"},
    {BOTLIB_AI_MOVE_IN_DIRECTION, "i v f i"}, {BOTLIB_AI_RESET_AVOID_REACH, "i"},
    {BOTLIB_AI_RESET_LAST_AVOID_REACH, "i"}, {BOTLIB_AI_REACHABILITY_AREA, "v i"},
    {BOTLIB_AI_MOVEMENT_VIEW_TARGET, "i r56 i f v"}, {BOTLIB_AI_ALLOC_MOVE_STATE, ""},
    {BOTLIB_AI_FREE_MOVE_STATE, "i"}, {BOTLIB_AI_INIT_MOVE_STATE, "i r68"}, {BOTLIB_AI_CHOOSE_BEST_FIGHT_WEAPON, "i n"},
    {BOTLIB_AI_GET_WEAPON_INFO, "i i r552"}, {BOTLIB_AI_LOAD_WEAPON_WEIGHTS, "i t"},
    {BOTLIB_AI_ALLOC_WEAPON_STATE, ""}, {BOTLIB_AI_FREE_WEAPON_STATE, "i"}, {BOTLIB_AI_RESET_WEAPON_STATE, "i"},
    {BOTLIB_AI_GENETIC_PARENTS_AND_CHILD_SELECTION, "i a4@1 r4 r4 r4"},
    {BOTLIB_AI_INTERBREED_GOAL_FUZZY_LOGIC, "i i i"}, {BOTLIB_AI_MUTATE_GOAL_FUZZY_LOGIC, "i f"},
    {BOTLIB_AI_GET_NEXT_CAMP_SPOT_GOAL, "i r56"}, {BOTLIB_AI_GET_MAP_LOCATION_GOAL, "t r56"},
    {BOTLIB_AI_NUM_INITIAL_CHATS, "i t"}, {BOTLIB_AI_GET_CHAT_MESSAGE, "i b@3 i"},
    {BOTLIB_AI_REMOVE_FROM_AVOID_GOALS, "i i"}, {BOTLIB_AI_PREDICT_VISIBLE_POSITION, "v i r56 i v"},
    {BOTLIB_AI_SET_AVOID_GOAL_TIME, "i i f"}, {BOTLIB_AI_ADD_AVOID_SPOT, "i v f i"},
    {BOTLIB_AAS_ALTERNATIVE_ROUTE_GOALS, "v i v i i a24@7 i i"},
    {BOTLIB_AAS_PREDICT_ROUTE, "r36 i v i i i i i i i i"}, {BOTLIB_AAS_POINT_REACHABILITY_AREA_INDEX, "v"},
};

// One word of a bot call: its kind, the bytes it covers (for memory), the word that counts them.
struct gtBotWord {
    char kind;
    int32_t bytes;
    int countWord;
};

std::vector<gtBotWord> GT_BotWords(const char *words) {
    std::vector<gtBotWord> out;
    for (const char *p = words; *p;) {
        gtBotWord w = {*p++, 0, 0};
        if (w.kind == 'v') w.bytes = 12;
        if (w.kind == 'n') w.bytes = BOT_INVENTORY_SIZE * 4;
        if (w.kind == 'm') w.bytes = BOT_MESSAGE_SIZE;
        if (w.kind == 'r' || w.kind == 'a') w.bytes = (int32_t)strtol(p, (char **)&p, 10);
        if (*p == '@') w.countWord = (int)strtol(p + 1, (char **)&p, 10);
        while (*p == ' ') p++;
        out.push_back(w);
    }
    return out;
}

// Every call of the groups is in the table, once, and reaches the library with good words and with
// its optional words left out; a record, array, buffer or text that leaves the image, or a needed
// address of 0, is refused before the library sees it, with the size the library's record has.
TEST_F(SvGameTest, BotLibraryCallsCheckWhatTheLibraryTouches) {
    std::vector<int32_t> listed;
    for (const gtBotCall &c : gt_botCalls) listed.push_back(c.call);
    std::vector<int32_t> expected;
    for (int n = BOTLIB_AAS_FIRST; n <= BOTLIB_AAS_LAST; n++) expected.push_back(n);
    for (int n = BOTLIB_EA_FIRST; n <= BOTLIB_EA_LAST; n++) expected.push_back(n);
    for (int n = BOTLIB_AI_FIRST; n < BOTLIB_PC_LOAD_SOURCE; n++) expected.push_back(n);
    std::sort(listed.begin(), listed.end());
    ASSERT_EQ(expected, listed);

    // the image's last bytes hold no terminator: a text starting there runs out of it
    memset(Mem(GT_END - 64), 'x', 64);
    const std::string range = "VM_CheckRange: vagame passed ", text = "VM_ArgString: vagame passed a text";
    for (const gtBotCall &c : gt_botCalls) {
        const std::vector<gtBotWord> words = GT_BotWords(c.words);
        // good words: each address a block of its own, texts "gt", counts 2
        std::vector<int32_t> good = {c.call};
        int32_t next = GT_VEC;
        for (const gtBotWord &w : words) {
            int32_t word = 0;
            if (w.kind == 'f') word = Bits(0.5f);
            if (strchr("tom", w.kind)) {
                word = next;
                PutText(word, "gt");
                next += BOT_MESSAGE_SIZE;
            } else if (w.kind != 'i' && w.kind != 'f' && w.kind != 'b') {
                word = next;
                next += w.countWord ? 2 * w.bytes : w.bytes;
            }
            if (w.kind == 'b') word = GT_BUF;
            good.push_back(word);
        }
        for (const gtBotWord &w : words) {
            if (w.countWord) good[w.countWord] = w.kind == 'b' ? 8 : 2;
        }
        memset(Mem(GT_VEC), 0, next - GT_VEC + BOT_MESSAGE_SIZE);
        for (size_t i = 0; i < words.size(); i++) {
            if (strchr("tom", words[i].kind)) PutText(good[i + 1], "gt");
        }
        EXPECT_EQ("", Sys(good)) << c.call;

        // optional texts and empty arrays may be 0
        std::vector<int32_t> lean = good;
        for (size_t i = 0; i < words.size(); i++) {
            if (words[i].kind == 'o' || words[i].kind == 'a') lean[i + 1] = 0;
            if (words[i].countWord && words[i].kind == 'a') lean[words[i].countWord] = 0;
        }
        EXPECT_EQ("", Sys(lean)) << c.call;

        const std::string null = "SV_GameSystemCalls: call " + std::to_string(c.call) + " passed a NULL";
        for (size_t i = 0; i < words.size(); i++) {
            const gtBotWord &w = words[i];
            if (w.kind == 'i' || w.kind == 'f') continue;
            std::vector<int32_t> bad = good;
            if (strchr("to", w.kind)) {
                bad[i + 1] = GT_END - 16;
                EXPECT_EQ(0u, Sys(bad).find(text)) << c.call << " word " << i + 1;
            } else {
                int32_t bytes = w.kind == 'b' ? 8 : w.countWord ? 2 * w.bytes : w.bytes;
                // the last byte one past the image; one byte less fits (a text rewritten in place
                // ends there)
                bad[i + 1] = GT_END - bytes + 1;
                if (w.kind == 'm') PutText(GT_END - bytes + 1, "gt");
                EXPECT_EQ(0u, Sys(bad).find(range)) << c.call << " word " << i + 1;
                if (w.kind == 'm') memset(Mem(GT_END - 64), 'x', 64);
            }
            if (w.kind != 'o' && w.kind != 'a') {
                bad[i + 1] = 0;
                EXPECT_EQ(0u, Sys(bad).find(null)) << c.call << " word " << i + 1;
            }
        }
    }
}

// The library's top-level operations and source handles reached through the system calls.
TEST_F(SvGameTest, BotLibraryCallsReachTheLibrary) {
    Cvar_Set("bot_enable", "0");
    EXPECT_EQ(0, SysResult({BOTLIB_SETUP}));

    PutText(GT_TXT, "gt_libvar");
    PutText(GT_TXT2, "42");
    EXPECT_EQ(0, SysResult({BOTLIB_LIBVAR_SET, GT_TXT, GT_TXT2}));
    memset(Mem(GT_BUF), 'q', 8);
    SysResult({BOTLIB_LIBVAR_GET, GT_TXT, GT_BUF, 8});
    EXPECT_EQ("42", Text(GT_BUF));
    EXPECT_NE("", Sys({BOTLIB_LIBVAR_GET, GT_TXT, GT_END - 4, 8})) << "a buffer past the image";

    std::filesystem::create_directories(Test_BootGameDir() + "/botfiles");
    Test_WriteFile(Test_BootGameDir() + "/botfiles/gt_source.c", "first 12\nsecond\n");
    PutText(GT_TXT, "botfiles/gt_source.c");
    int32_t handle = SysResult({BOTLIB_PC_LOAD_SOURCE, GT_TXT});
    ASSERT_GT(handle, 0);
    ASSERT_EQ(1, SysResult({BOTLIB_PC_READ_TOKEN, handle, GT_VEC}));
    EXPECT_STREQ("first", ((const precomp_token_t *)Mem(GT_VEC))->string);
    EXPECT_NE("", Sys({BOTLIB_PC_READ_TOKEN, handle, GT_END - 16})) << "a token record past the image";
    EXPECT_EQ(1, SysResult({BOTLIB_PC_SOURCE_FILE_AND_LINE, handle, GT_BUF, GT_BUF2}));
    EXPECT_NE(std::string::npos, Text(GT_BUF).find("gt_source.c"));
    EXPECT_EQ(1, Word(GT_BUF2));
    EXPECT_EQ(1, SysResult({BOTLIB_PC_FREE_SOURCE, handle}));
    PutText(GT_TXT, "../gt_source.c");
    EXPECT_EQ(0, SysResult({BOTLIB_PC_LOAD_SOURCE, GT_TXT}));
}

// == module memory

// Every address the engine reads or writes through is checked against the image for the whole
// length of what it touches, and address 0 is refused where the call needs memory.
TEST_F(SvGameTest, AddressesAndLengthsStayInsideTheImage) {
    const std::string range = "VM_CheckRange: vagame passed ", text = "VM_ArgString: vagame passed a text";
    const int32_t unterminated = GT_END - 4;
    PutText(GT_TXT, "gt_name");
    PutText(GT_TXT2, "value");
    struct rangeCase_t {
        std::vector<int32_t> words;
        std::string error;  // the text starts with this; "" when the call succeeds
    };
    const rangeCase_t cases[] = {
        {{G_PRINT, unterminated}, text},
        {{G_PRINT, 0}, "SV_GameSystemCalls: call 0 passed a NULL text"},
        {{G_CVAR_REGISTER, GT_END - 100, GT_TXT, GT_TXT2, 0}, range + "272 bytes"},
        {{G_CVAR_REGISTER, GT_VEC, GT_TXT, 0, 0}, "SV_GameSystemCalls: call 3 passed a NULL text"},
        {{G_CVAR_UPDATE, 0}, "SV_GameSystemCalls: call 4 passed a NULL address"},
        {{G_CVAR_SET, GT_TXT, 0}, "SV_GameSystemCalls: call 5 passed a NULL text"},
        {{G_CVAR_VARIABLE_STRING_BUFFER, GT_TXT, GT_END - 4, 8}, range},
        {{G_CVAR_VARIABLE_STRING_BUFFER, GT_TXT, GT_END - 8, 8}, ""},
        {{G_CVAR_VARIABLE_STRING_BUFFER, GT_TXT, 0, 0}, ""},  // nothing to write
        {{G_ARGV, 0, GT_END - 4, 8}, range},
        {{G_ARGV, 0, 0, 8}, "SV_GameSystemCalls: call 9 passed a NULL address"},
        {{G_FS_FOPEN_FILE, GT_TXT, GT_END - 2, FS_READ}, range},
        {{G_FS_FOPEN_FILE, GT_TXT, GT_BUF, 4}, "SV_GameSystemCalls: bad file mode 4"},
        {{G_FS_FOPEN_FILE, GT_TXT, GT_BUF, -1}, "SV_GameSystemCalls: bad file mode -1"},
        {{G_FS_READ, GT_END - 4, 8, 1}, range},
        {{G_FS_READ, GT_BUF, -1, 1}, range},
        {{G_FS_WRITE, GT_END - 4, 8, 1}, range},
        {{G_FS_SEEK, 1, 0, 3}, "SV_GameSystemCalls: bad seek origin 3"},
        {{G_FS_GETFILELIST, GT_TXT, GT_TXT2, GT_END - 4, 8}, range},
        {{G_SEND_CONSOLE_COMMAND, 3, GT_TXT}, "SV_GameSystemCalls: bad exec_when 3"},
        {{G_SEND_CONSOLE_COMMAND, EXEC_APPEND, unterminated}, text},
        {{G_DROP_CLIENT, 1, unterminated}, text},
        {{G_SEND_SERVER_COMMAND, -1, unterminated}, text},
        {{G_SET_CONFIGSTRING, 1, unterminated}, text},
        {{G_GET_CONFIGSTRING, 1, GT_END - 4, 8}, range},
        {{G_GET_USERINFO, 1, GT_END - 4, 8}, range},
        {{G_SET_USERINFO, 1, unterminated}, text},
        {{G_GET_SERVERINFO, GT_END - 4, 8}, range},
        {{G_GET_SERVERINFO, GT_END - 8, 8}, ""},
        {{G_GET_SERVERINFO, GT_BUF, 0}, "SV_GetServerinfo: bufferSize == 0"},
        {{G_GET_SERVERINFO, GT_BUF, -5}, "SV_GetServerinfo: bufferSize == -5"},
        {{G_TRACE, GT_END - 55, GT_VEC, 0, 0, GT_VEC, 0, 0}, range + "56 bytes"},
        {{G_TRACE, GT_END - 56, GT_VEC, 0, 0, GT_VEC, 0, 0}, ""},  // no box: a point
        {{G_TRACE, GT_BUF, GT_VEC, GT_END - 4, GT_VEC, GT_VEC, 0, 0}, range},
        {{G_TRACECAPSULE, GT_BUF, GT_VEC, GT_VEC, GT_END - 8, GT_VEC, 0, 0}, range},
        {{G_TRACECAPSULE, GT_BUF, GT_VEC, 0, 0, 0, 0, 0}, "SV_GameSystemCalls: call 43 passed a NULL address"},
        {{G_POINT_CONTENTS, GT_END - 8, 0}, range},
        {{G_IN_PVS, GT_VEC, 0}, "SV_GameSystemCalls: call 26 passed a NULL address"},
        {{G_IN_PVS_IGNORE_PORTALS, GT_END - 4, GT_VEC}, range},
        {{G_ENTITIES_IN_BOX, GT_VEC, GT_VEC, GT_END - 28, 8}, range + "32 bytes"},
        {{G_ENTITIES_IN_BOX, GT_VEC, GT_VEC, GT_END - 32, 8}, ""},
        {{G_ENTITIES_IN_BOX, GT_VEC, GT_VEC, GT_BUF, -1}, range},
        {{G_ENTITIES_IN_BOX, GT_VEC, GT_END - 8, GT_BUF, 8}, range},
        {{G_GET_USERCMD, 0, GT_END - 20}, range + "24 bytes"},
        {{G_GET_ENTITY_TOKEN, GT_END - 4, 8}, range},
        {{G_DEBUG_POLYGON_CREATE, 1, 100, GT_END - 600}, range + "1200 bytes"},
        {{G_DEBUG_POLYGON_CREATE, 1, -1, GT_VEC}, range},
        {{G_REAL_TIME, GT_END - 32}, range + "36 bytes"},
        {{G_SNAPVECTOR, GT_END - 8}, range},
        {{TRAP_MEMSET, GT_END - 4, 0, 8}, range},
        {{TRAP_MEMSET, GT_END - 8, 0, 8}, ""},
        {{TRAP_MEMSET, GT_BUF, 0, -1}, range},
        {{TRAP_MEMSET, 0, 0, 8}, "SV_GameSystemCalls: call 100 passed a NULL address"},
        {{TRAP_MEMCPY, GT_BUF, GT_END - 4, 8}, range},
        {{TRAP_MEMCPY, GT_END - 4, GT_BUF, 8}, range},
        {{TRAP_MEMCPY, GT_BUF, GT_BUF2, INT_MAX}, range},
        {{TRAP_STRNCPY, GT_END - 4, GT_TXT, 8}, range},
        {{TRAP_STRNCPY, GT_BUF, unterminated, 2}, text},
        {{TRAP_MATRIXMULTIPLY, GT_VEC, GT_VEC2, GT_END - 32}, range + "36 bytes"},
        {{TRAP_MATRIXMULTIPLY, GT_END - 32, GT_VEC2, GT_VEC3}, range},
        {{TRAP_ANGLEVECTORS, GT_VEC, 0, 0, GT_END - 4}, range},
        {{TRAP_PERPENDICULARVECTOR, GT_END - 4, GT_VEC}, range},
        {{BOTLIB_GET_CONSOLE_MESSAGE, 0, GT_END - 4, 8}, range},
        {{BOTLIB_USER_COMMAND, 0, GT_END - 8}, range},
    };
    for (const rangeCase_t &c : cases) {
        memset(Mem(GT_BUF), 0, 64);
        memset(Mem(GT_VEC), 0, 64);
        memset(Mem(unterminated), 'x', 4);
        std::string got = Sys(c.words);
        if (c.error.empty()) {
            EXPECT_EQ("", got) << "call " << c.words[0];
        } else {
            EXPECT_EQ(0u, got.find(c.error)) << "call " << c.words[0] << ": " << got;
        }
    }
}

// Records are read and written where they lie, as the 32-bit fields they hold: one that does not
// start at a multiple of 4 is refused, whichever call passes it; texts and byte buffers lie anywhere.
TEST_F(SvGameTest, RecordsMustBeAligned) {
    PutText(GT_TXT, "gt_name");
    PutText(GT_TXT2, "1");
    const std::string unaligned = "VM_CheckRange: vagame passed a record at 0x";
    const std::vector<int32_t> calls[] = {
        {G_CVAR_REGISTER, 0x20001, GT_TXT, GT_TXT2, 0},
        {G_CVAR_UPDATE, GT_VEC + 2},
        {G_FS_FOPEN_FILE, GT_TXT, GT_VEC + 3, FS_READ},
        {G_TRACE, GT_BUF + 1, GT_VEC, 0, 0, GT_VEC, 0, 0},
        {G_TRACE, GT_BUF, GT_VEC + 2, 0, 0, GT_VEC, 0, 0},
        {G_ENTITIES_IN_BOX, GT_VEC, GT_VEC2, GT_BUF + 2, 4},
        {G_GET_USERCMD, 0, GT_BUF + 1},
        {G_REAL_TIME, GT_VEC + 3},
        {TRAP_MATRIXMULTIPLY, GT_VEC, GT_VEC2, GT_VEC3 + 2},
        {TRAP_ANGLEVECTORS, GT_VEC, GT_VEC2 + 1, 0, 0},
        {BOTLIB_USER_COMMAND, 0, GT_BUF + 2},
    };
    for (const std::vector<int32_t> &words : calls) {
        EXPECT_EQ(0u, Sys(words).find(unaligned)) << "call " << words[0];
    }
    PutText(GT_VEC4, "sv_maxclients");
    EXPECT_EQ("", Sys({G_CVAR_VARIABLE_STRING_BUFFER, GT_VEC4 + 0, GT_BUF + 1, 8}));
    EXPECT_EQ("8", Text(GT_BUF + 1));
    EXPECT_EQ("", Sys({TRAP_MEMCPY, GT_BUF2 + 3, GT_BUF + 1, 2}));
}

// A module whose client think runs its own bot command again nests VM_Call without end: the
// nesting is bounded, so the native stack (the product's 2 MB under Wine) never runs out, and the
// module runs again afterwards. Both engines.
TEST_F(SvGameTest, AModuleThinkingForItselfEndsInADropError) {
    vmAsm_t a;
    Asm_Bss(&a, 1 << 17, "stack");
    int main = Asm_NewLabel(&a), think = Asm_NewLabel(&a);
    Asm_Proc(&a, main, "vmMain", ASM_FRAME_AUTO);
    GT_Param(&a, 0);
    Asm_Const(&a, GAME_CLIENT_THINK);
    Asm_Branch(&a, OP_EQ, think);
    Asm_Const(&a, 5);
    Asm_Return(&a);
    Asm_Bind(&a, think);
    GT_Param(&a, 1);
    Asm_Arg(&a, 8);
    Asm_Const(&a, 256);  // its user command, zeros
    Asm_Arg(&a, 12);
    Asm_SystemCall(&a, BOTLIB_USER_COMMAND);
    Asm_Return(&a);
    Asm_EndProc(&a);
    std::string image, map;
    ASSERT_TRUE(Asm_Write(&a, &image, &map, false)) << a.error;
    for (const char *mode : {"1", "2"}) {
        SV_ShutdownGameProgs();
        VMT_WriteModule("vagame", image);
        Cvar_Set("vm_game", mode);
        SV_InitGameProgs();
        ASSERT_TRUE(gvm);
        gt_clients[1].state = CS_ACTIVE;
        int32_t stack = gvm->programStack;
        EXPECT_EQ("VM vagame: VM_Call nested deeper than MAX_VM_NESTING (64)",
                  Test_DropText([] { VM_Call(gvm, GAME_CLIENT_THINK, 1); }))
            << mode;
        EXPECT_EQ(stack, gvm->programStack);
        EXPECT_EQ(5, VM_Call(gvm, GAME_RUN_FRAME, 0));
    }
}

// A module that fails on every call fails in the shutdown entry its own drop error calls: the
// shutdown ends the module anyway and the drop stays a drop. Both engines.
TEST_F(SvGameTest, AModuleFailingEveryCallIsShutDownByItsOwnDrop) {
    std::string image = GM_FailingBytecode("every call fails");
    ASSERT_FALSE(image.empty());
    for (const char *mode : {"1", "2"}) {
        SV_ShutdownGameProgs();
        VMT_WriteModule("vagame", image);
        Cvar_Set("vm_game", mode);
        EXPECT_EQ("every call fails", Test_DropText([] { SV_InitGameProgs(); })) << mode;
        ASSERT_TRUE(gvm) << mode;
        // as the drop error's server shutdown calls it
        com_errorActive = true;
        Sys_StubTakeOutput();
        SV_ShutdownGameProgs();
        com_errorActive = false;
        EXPECT_FALSE(gvm) << mode;
        EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("every call fails")) << mode;
    }
}

TEST_F(SvGameTest, MemoryAndStringTraps) {
    PutText(GT_BUF, "abcdefgh");
    EXPECT_EQ(0, SysResult({TRAP_MEMSET, GT_BUF + 1, 'Z', 3}));
    EXPECT_EQ("aZZZefgh", Text(GT_BUF));

    // overlapping ranges copy as if through a buffer, both ways
    PutText(GT_BUF, "abcdefgh");
    EXPECT_EQ(0, SysResult({TRAP_MEMCPY, GT_BUF + 2, GT_BUF, 4}));
    EXPECT_EQ("ababcdgh", Text(GT_BUF));
    EXPECT_EQ(0, SysResult({TRAP_MEMCPY, GT_BUF, GT_BUF + 3, 4}));
    EXPECT_EQ("bcdgcdgh", Text(GT_BUF));

    // strncpy fills the rest with zeros, or stops without a terminator, and answers the module's
    // own destination address
    PutText(GT_TXT, "hi");
    memset(Mem(GT_BUF2), 'z', 16);
    EXPECT_EQ(GT_BUF2, SysResult({TRAP_STRNCPY, GT_BUF2, GT_TXT, 6}));
    EXPECT_EQ(0, memcmp(Mem(GT_BUF2), "hi\0\0\0\0z", 7));
    PutText(GT_TXT, "longer");
    EXPECT_EQ(GT_BUF2, SysResult({TRAP_STRNCPY, GT_BUF2, GT_TXT, 3}));
    EXPECT_EQ(0, memcmp(Mem(GT_BUF2), "lon\0\0\0z", 7));
    PutText(GT_TXT, "xy");
    EXPECT_EQ(GT_BUF2, SysResult({TRAP_STRNCPY, GT_BUF2, GT_TXT, 0}));
    EXPECT_EQ('l', Mem(GT_BUF2)[0]) << "a count of 0 writes nothing";
}

TEST_F(SvGameTest, FloatTrapsTravelAsBitPatterns) {
    struct floatCase_t {
        int32_t call;
        float a, b, expected;
    };
    const floatCase_t cases[] = {
        {TRAP_SIN, 0.5f, 0, sinf(0.5f)},
        {TRAP_COS, 2.0f, 0, cosf(2.0f)},
        {TRAP_ATAN2, 1.0f, -2.0f, atan2f(1.0f, -2.0f)},
        {TRAP_SQRT, 2.0f, 0, sqrtf(2.0f)},
        {TRAP_FLOOR, -1.5f, 0, -2.0f},
        {TRAP_CEIL, -1.5f, 0, -1.0f},
        {TRAP_FLOOR, 2.75f, 0, 2.0f},
        {TRAP_CEIL, 2.25f, 0, 3.0f},
        {TRAP_SQRT, -0.0f, 0, -0.0f},
    };
    for (const floatCase_t &c : cases) {
        EXPECT_EQ(Bits(c.expected), SysResult({c.call, Bits(c.a), Bits(c.b)})) << c.call << " " << c.a;
    }
}

TEST_F(SvGameTest, VectorTraps) {
    const float rotate[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, scale[3][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    const float product[3][3] = {{0, -2, 0}, {1, 0, 0}, {0, 0, 3}};
    memcpy(Mem(GT_VEC), rotate, sizeof(rotate));
    memcpy(Mem(GT_VEC2), scale, sizeof(scale));
    EXPECT_EQ("", Sys({TRAP_MATRIXMULTIPLY, GT_VEC, GT_VEC2, GT_VEC3}));
    EXPECT_EQ(0, memcmp(product, Mem(GT_VEC3), sizeof(product)));

    // yaw 90: forward is +y, right +x, up +z; outputs the module leaves out are not written
    PutVec(GT_VEC, 0, 90, 0);
    EXPECT_EQ("", Sys({TRAP_ANGLEVECTORS, GT_VEC, GT_VEC2, 0, GT_VEC4}));
    const float expected[2][3] = {{0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(expected[0][k], Vec(GT_VEC2)[k], 1e-5f);
        EXPECT_NEAR(expected[1][k], Vec(GT_VEC4)[k], 1e-5f);
    }
    EXPECT_EQ("", Sys({TRAP_ANGLEVECTORS, GT_VEC, 0, GT_VEC3, 0}));
    EXPECT_NEAR(1.0f, Vec(GT_VEC3)[0], 1e-5f);

    PutVec(GT_VEC, 0, 0, 2);
    EXPECT_EQ("", Sys({TRAP_PERPENDICULARVECTOR, GT_VEC2, GT_VEC}));
    const float *p = Vec(GT_VEC2);
    EXPECT_NEAR(0.0f, p[2], 1e-6f);
    EXPECT_NEAR(1.0f, p[0] * p[0] + p[1] * p[1], 1e-5f);

    PutVec(GT_VEC, 1.4f, -2.6f, 7.7f);
    EXPECT_EQ("", Sys({G_SNAPVECTOR, GT_VEC}));
    EXPECT_EQ(1.0f, Vec(GT_VEC)[0]);
    EXPECT_EQ(-3.0f, Vec(GT_VEC)[1]);
    EXPECT_EQ(8.0f, Vec(GT_VEC)[2]);
}

// == engine services

TEST_F(SvGameTest, CvarsCommandWordsAndServerinfo) {
    PutText(GT_TXT, "gt_speed");
    PutText(GT_TXT2, "320");
    const int32_t vc = GT_VEC;
    EXPECT_EQ("", Sys({G_CVAR_REGISTER, vc, GT_TXT, GT_TXT2, CVAR_ARCHIVE}));
    const vmCvar_t *mirror = (const vmCvar_t *)Mem(vc);
    EXPECT_EQ(320, mirror->integer);
    EXPECT_STREQ("320", mirror->string);
    EXPECT_EQ("", Sys({G_CVAR_REGISTER, 0, GT_TXT, GT_TXT2, 0})) << "a module may register without a mirror";
    Cvar_Set("gt_speed", "400");
    EXPECT_EQ("", Sys({G_CVAR_UPDATE, vc}));
    EXPECT_EQ(400, mirror->integer);
    PutText(GT_TXT2, "12");
    EXPECT_EQ("", Sys({G_CVAR_SET, GT_TXT, GT_TXT2}));
    EXPECT_EQ(12, SysResult({G_CVAR_VARIABLE_INTEGER_VALUE, GT_TXT}));
    // a module sets cvars as the operator does: a latched one waits, a read-only one stays
    int maxclients = sv_maxclients->integer;
    PutText(GT_TXT, "sv_maxclients");
    PutText(GT_TXT2, "64");
    EXPECT_EQ("", Sys({G_CVAR_SET, GT_TXT, GT_TXT2}));
    EXPECT_EQ(maxclients, sv_maxclients->integer);
    PutText(GT_TXT, "protocol");
    EXPECT_EQ("", Sys({G_CVAR_SET, GT_TXT, GT_TXT2}));
    EXPECT_STREQ("68", Cvar_VariableString("protocol"));
    PutText(GT_TXT, "gt_speed");

    // command text "now" waits for the buffer: run at once it could free the running module
    PutText(GT_TXT2, "set gt_now 1\n");
    Cvar_Set("gt_now", "0");
    EXPECT_EQ("", Sys({G_SEND_CONSOLE_COMMAND, EXEC_NOW, GT_TXT2}));
    EXPECT_EQ(0, Cvar_VariableIntegerValue("gt_now"));
    Cbuf_Execute();
    EXPECT_EQ(1, Cvar_VariableIntegerValue("gt_now"));
    memset(Mem(GT_BUF), 'q', 8);
    EXPECT_EQ("", Sys({G_CVAR_VARIABLE_STRING_BUFFER, GT_TXT, GT_BUF, 2}));
    EXPECT_EQ("1", Text(GT_BUF));
    EXPECT_EQ("", Sys({G_CVAR_VARIABLE_STRING_BUFFER, GT_TXT, GT_BUF2, 0}));
    EXPECT_EQ(0, Mem(GT_BUF2)[0]);

    Cmd_TokenizeString("say hello world");
    EXPECT_EQ(3, SysResult({G_ARGC}));
    EXPECT_EQ("", Sys({G_ARGV, 1, GT_BUF, 4}));
    EXPECT_EQ("hel", Text(GT_BUF));
    EXPECT_EQ("", Sys({G_ARGV, 9, GT_BUF, 16}));
    EXPECT_EQ("", Text(GT_BUF));

    Cvar_Get("gt_info", "abc", CVAR_SERVERINFO);
    std::string info = Cvar_InfoString(CVAR_SERVERINFO);
    ASSERT_NE(std::string::npos, info.find("\\gt_info\\abc"));
    EXPECT_EQ("", Sys({G_GET_SERVERINFO, GT_BUF, MAX_INFO_STRING}));
    EXPECT_EQ(info, Text(GT_BUF));
    EXPECT_EQ("", Sys({G_GET_SERVERINFO, GT_BUF, 5}));
    EXPECT_EQ(info.substr(0, 4), Text(GT_BUF));

    PutText(GT_TXT, "gt failure");
    EXPECT_EQ("gt failure", Sys({G_ERROR, GT_TXT}));
    PutText(GT_TXT, "gt printed\n");
    Sys_StubTakeOutput();
    EXPECT_EQ("", Sys({G_PRINT, GT_TXT}));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("gt printed\n"));
}

TEST_F(SvGameTest, FilesAreTheModulesOwn) {
    PutText(GT_TXT, "gt/file.txt");
    const int32_t handle = GT_VEC;
    EXPECT_EQ(0, SysResult({G_FS_FOPEN_FILE, GT_TXT, handle, FS_WRITE}));
    fileHandle_t f = Word(handle);
    ASSERT_NE(0, f);
    PutText(GT_BUF, "hello");
    EXPECT_EQ(5, SysResult({G_FS_WRITE, GT_BUF, 5, f}));
    EXPECT_EQ("", Sys({G_FS_FCLOSE_FILE, f}));

    EXPECT_EQ(1, SysResult({G_FS_FOPEN_FILE, GT_TXT, 0, FS_READ})) << "without a handle: whether it exists";
    EXPECT_EQ(5, SysResult({G_FS_FOPEN_FILE, GT_TXT, handle, FS_READ}));
    f = Word(handle);
    EXPECT_EQ(0, SysResult({G_FS_SEEK, f, 1, FS_SEEK_SET}));
    memset(Mem(GT_BUF2), 0, 16);
    EXPECT_EQ(4, SysResult({G_FS_READ, GT_BUF2, 4, f}));
    EXPECT_EQ("ello", Text(GT_BUF2));
    EXPECT_EQ("", Sys({G_FS_FCLOSE_FILE, f}));

    // the engine's own files are out of reach
    fileHandle_t engine = FS_FOpenFileWrite("gt/engine.txt");
    ASSERT_NE(0, engine);
    EXPECT_EQ("VM_FWrite: vagame does not own file handle " + std::to_string(engine),
              Sys({G_FS_WRITE, GT_BUF, 1, engine}));
    EXPECT_EQ("VM_FCloseFile: vagame does not own file handle " + std::to_string(engine),
              Sys({G_FS_FCLOSE_FILE, engine}));
    FS_FCloseFile(engine);

    PutText(GT_TXT, "gt");
    PutText(GT_TXT2, ".txt");
    memset(Mem(GT_BUF), 0x55, 64);
    EXPECT_EQ(2, SysResult({G_FS_GETFILELIST, GT_TXT, GT_TXT2, GT_BUF, 64}));
    EXPECT_EQ(0, SysResult({G_FS_GETFILELIST, GT_TXT, GT_TXT2, 0, 0})) << "no room";
}

// == client numbers
// Calls 16 and 17 ignore a number that is not a client slot; 36 and 211 raise a drop error naming
// it. Slots are bounded by sv_maxclients and need the client table.
TEST_F(SvGameTest, ClientNumbers) {
    PutText(GT_TXT, "bye");
    gt_clients[3].lastUsercmd.serverTime = 777;
    gt_clients[3].lastUsercmd.forwardMove = -5;
    struct clientCase_t {
        std::vector<int32_t> words;
        std::string error;
    };
    const clientCase_t cases[] = {
        {{G_DROP_CLIENT, -1, GT_TXT}, ""},
        {{G_DROP_CLIENT, GT_MAXCLIENTS, GT_TXT}, ""},
        {{G_DROP_CLIENT, INT_MIN, GT_TXT}, ""},
        {{G_DROP_CLIENT, GT_MAXCLIENTS - 1, GT_TXT}, ""},
        {{G_SEND_SERVER_COMMAND, -1, GT_TXT}, ""},
        {{G_SEND_SERVER_COMMAND, -2, GT_TXT}, ""},
        {{G_SEND_SERVER_COMMAND, GT_MAXCLIENTS, GT_TXT}, ""},
        {{G_SEND_SERVER_COMMAND, 0, GT_TXT}, ""},
        {{G_GET_USERCMD, -1, GT_BUF}, "SV_GetUsercmd: bad clientNum:-1"},
        {{G_GET_USERCMD, GT_MAXCLIENTS, GT_BUF}, "SV_GetUsercmd: bad clientNum:8"},
        {{G_GET_USERCMD, 3, GT_BUF}, ""},
        {{BOTLIB_USER_COMMAND, -1, GT_BUF}, "SV_BotUserCommand: bad clientNum:-1"},
        {{BOTLIB_USER_COMMAND, GT_MAXCLIENTS, GT_BUF}, "SV_BotUserCommand: bad clientNum:8"},
        {{BOTLIB_USER_COMMAND, INT_MAX, GT_BUF}, "SV_BotUserCommand: bad clientNum:2147483647"},
        {{BOTLIB_USER_COMMAND, GT_MAXCLIENTS - 1, GT_BUF}, ""},
    };
    for (const clientCase_t &c : cases) {
        std::string got = Sys(c.words);
        EXPECT_EQ(c.error, got) << "call " << c.words[0] << " client " << c.words[1];
    }
    const usercmd_t *cmd = (const usercmd_t *)Mem(GT_BUF);
    EXPECT_EQ(777, cmd->serverTime);
    EXPECT_EQ(-5, cmd->forwardMove);

    // a smaller sv_maxclients bounds the numbers, and without a client table there are none
    Cvar_Set("sv_maxclients", "2");
    EXPECT_EQ("SV_GetUsercmd: bad clientNum:3", Sys({G_GET_USERCMD, 3, GT_BUF}));
    Cvar_Set("sv_maxclients", "8");
    svs.clients = NULL;
    EXPECT_EQ("SV_GetUsercmd: bad clientNum:0", Sys({G_GET_USERCMD, 0, GT_BUF}));
    EXPECT_EQ("SV_BotUserCommand: bad clientNum:0", Sys({BOTLIB_USER_COMMAND, 0, GT_BUF}));
    EXPECT_EQ("", Sys({G_DROP_CLIENT, 0, GT_TXT}));
}

// == the module's entities

TEST_F(SvGameTest, LocateGameData) {
    EXPECT_EQ((void *)Mem(GT_ENTS), (void *)sv.gentities);
    EXPECT_EQ(GT_ENTITIES, sv.num_entities);
    EXPECT_EQ((void *)Mem(EntAddr(5)), (void *)SV_GentityByNumber(5));
    EXPECT_EQ((void *)Mem(GT_PLAYERS + 2 * GT_PSSIZE), (void *)SV_GameClientByNumber(2));

    // larger records and the whole table
    EXPECT_EQ("", Sys({G_LOCATE_GAME_DATA, GT_ENTS, 10, 600, GT_PLAYERS, 500}));
    EXPECT_EQ((void *)Mem(GT_ENTS + 3 * 600), (void *)SV_GentityByNumber(3));
    EXPECT_EQ((void *)Mem(GT_PLAYERS + 500), (void *)SV_GameClientByNumber(1));
    EXPECT_EQ("", Sys({G_LOCATE_GAME_DATA, GT_ENTS, MAX_GENTITIES, GT_ENTSIZE, GT_PLAYERS, GT_PSSIZE}));
    EXPECT_EQ(MAX_GENTITIES, sv.num_entities);
    EXPECT_EQ("", Sys({G_LOCATE_GAME_DATA, GT_END - 2 * GT_ENTSIZE, 2, GT_ENTSIZE, GT_END - GT_MAXCLIENTS * GT_PSSIZE,
                       GT_PSSIZE}))
        << "the arrays may end where the image ends";

    const std::string range = "VM_CheckRange: vagame passed ";
    struct locateCase_t {
        int32_t ents, count, size, players, playerSize;
        std::string error;  // a prefix
    };
    const locateCase_t cases[] = {
        {GT_ENTS, -1, GT_ENTSIZE, GT_PLAYERS, GT_PSSIZE,
         "SV_LocateGameData: -1 entities outside 0..MAX_GENTITIES (1024)"},
        {GT_ENTS, 1025, GT_ENTSIZE, GT_PLAYERS, GT_PSSIZE,
         "SV_LocateGameData: 1025 entities outside 0..MAX_GENTITIES (1024)"},
        {GT_ENTS, 64, 515, GT_PLAYERS, GT_PSSIZE, "SV_LocateGameData: entity size 515 below sharedEntity_t (516)"},
        {GT_ENTS, 64, -516, GT_PLAYERS, GT_PSSIZE, "SV_LocateGameData: entity size -516 below sharedEntity_t (516)"},
        {GT_ENTS, 64, GT_ENTSIZE, GT_PLAYERS, 467,
         "SV_LocateGameData: player state size 467 below playerState_t (468)"},
        {GT_ENTS, 64, INT_MAX & ~3, GT_PLAYERS, GT_PSSIZE, range},
        // records lie aligned as the module lays them out: at a multiple of 4, 4 apart
        {GT_ENTS, 64, GT_ENTSIZE + 2, GT_PLAYERS, GT_PSSIZE,
         "SV_LocateGameData: entity size 518 or player state size 468 is not a multiple of 4"},
        {GT_ENTS, 64, GT_ENTSIZE, GT_PLAYERS, GT_PSSIZE + 1,
         "SV_LocateGameData: entity size 516 or player state size 469 is not a multiple of 4"},
        {GT_ENTS + 2, 64, GT_ENTSIZE, GT_PLAYERS, GT_PSSIZE, range + "a record at 0x"},
        {GT_END - 63 * GT_ENTSIZE, 64, GT_ENTSIZE, GT_PLAYERS, GT_PSSIZE, range + "33024 bytes"},
        // a player state for every client slot
        {GT_ENTS, 64, GT_ENTSIZE, GT_END - 7 * GT_PSSIZE, GT_PSSIZE, range + "3744 bytes"},
        {GT_ENTS, 64, GT_ENTSIZE, GT_END - 7 * 500, 500, range + "4000 bytes"},
        {0, 64, GT_ENTSIZE, GT_PLAYERS, GT_PSSIZE, "SV_LocateGameData: NULL entities"},
        {GT_ENTS, 64, GT_ENTSIZE, 0, GT_PSSIZE, "SV_LocateGameData: NULL player states"},
    };
    EXPECT_EQ("", Sys({G_LOCATE_GAME_DATA, GT_ENTS, GT_ENTITIES, GT_ENTSIZE, GT_PLAYERS, GT_PSSIZE}));
    for (const locateCase_t &c : cases) {
        std::string got = Sys({G_LOCATE_GAME_DATA, c.ents, c.count, c.size, c.players, c.playerSize});
        EXPECT_EQ(0u, got.find(c.error)) << c.count << " x " << c.size << ": " << got;
    }
    EXPECT_EQ((void *)Mem(GT_ENTS), (void *)sv.gentities) << "a refused layout leaves the last one";
    EXPECT_EQ(GT_ENTITIES, sv.num_entities);
    EXPECT_EQ(GT_ENTSIZE, sv.gentitySize);
    EXPECT_EQ((void *)Mem(GT_PLAYERS), (void *)sv.gameClients);

    // the engine's own callers are held to the same layout
    EXPECT_EQ("SV_LocateGameData: entity size 4 below sharedEntity_t (516)",
              Test_DropText([] { SV_LocateGameData(Ent(0), 1, 4, (playerState_t *)Mem(GT_PLAYERS), GT_PSSIZE); }));
}

// The server writes through entity pointers and indexes its own table by their numbers: only the
// start of a located record is accepted.
TEST_F(SvGameTest, EntityPointersMustBeLocatedRecords) {
    PutText(GT_TXT, "*1");
    for (int i = 0; i < GT_ENTITIES; i++) sv.svEntities[i].areanum2 = -1;
    struct entityCall_t {
        const char *caller;
        std::function<std::vector<int32_t>(int32_t)> words;
    };
    const entityCall_t calls[] = {
        {"SV_SetBrushModel",
         [](int32_t e) {
             return std::vector<int32_t>{G_SET_BRUSH_MODEL, e, GT_TXT};
         }},
        {"SV_AdjustAreaPortalState",
         [](int32_t e) {
             return std::vector<int32_t>{G_ADJUST_AREA_PORTAL_STATE, e, 1};
         }},
        {"SV_LinkEntity",
         [](int32_t e) {
             return std::vector<int32_t>{G_LINKENTITY, e};
         }},
        {"SV_UnlinkEntity",
         [](int32_t e) {
             return std::vector<int32_t>{G_UNLINKENTITY, e};
         }},
        {"SV_EntityContact",
         [](int32_t e) {
             return std::vector<int32_t>{G_ENTITY_CONTACT, GT_VEC, GT_VEC, e};
         }},
        {"SV_EntityContact",
         [](int32_t e) {
             return std::vector<int32_t>{G_ENTITY_CONTACTCAPSULE, GT_VEC, GT_VEC, e};
         }},
    };
    for (const entityCall_t &c : calls) {
        EXPECT_EQ("", Sys(c.words(EntAddr(5)))) << c.caller;
        EXPECT_EQ("", Sys(c.words(EntAddr(GT_ENTITIES - 1)))) << c.caller;
        for (int32_t bad : {EntAddr(5) + 4, EntAddr(0) - GT_ENTSIZE, EntAddr(GT_ENTITIES), 0, (int32_t)GT_PLAYERS, 8}) {
            char expected[128];
            snprintf(expected, sizeof(expected), "%s: 0x%x is not one of the 64 game entities", c.caller,
                     (unsigned)bad);
            EXPECT_EQ(expected, Sys(c.words(bad)));
        }
    }

    // with longer records the boundaries move; before any location nothing is an entity
    EXPECT_EQ("", Sys({G_LOCATE_GAME_DATA, GT_ENTS, 10, 600, GT_PLAYERS, GT_PSSIZE}));
    EXPECT_EQ("SV_LinkEntity: 0x1204 is not one of the 10 game entities", Sys({G_LINKENTITY, GT_ENTS + GT_ENTSIZE}));
    EXPECT_EQ("", Sys({G_LINKENTITY, GT_ENTS + 600}));
    sv.gentities = NULL;
    sv.num_entities = 0;
    sv.gentitySize = 0;
    EXPECT_EQ("SV_UnlinkEntity: 0x1000 is not one of the 0 game entities", Sys({G_UNLINKENTITY, GT_ENTS}));
}

TEST_F(SvGameTest, SetBrushModel) {
    sharedEntity_t *ent = Ent(5);
    PutText(GT_TXT, "*3");
    EXPECT_EQ("", Sys({G_SET_BRUSH_MODEL, EntAddr(5), GT_TXT}));
    EXPECT_EQ(3, ent->s.modelindex);
    vec3_t mins, maxs;
    CM_ModelBounds(CM_InlineModel(3), mins, maxs);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(mins[k], ent->r.mins[k]);
        EXPECT_EQ(maxs[k], ent->r.maxs[k]);
    }
    EXPECT_EQ(1, ent->r.bmodel);
    EXPECT_EQ(-1, ent->r.contents);
    EXPECT_TRUE(ent->r.linked);
    EXPECT_EQ(SOLID_BMODEL, ent->s.solid);

    EXPECT_EQ("SV_SetBrushModel: NULL", Sys({G_SET_BRUSH_MODEL, EntAddr(5), 0}));
    PutText(GT_TXT, "models/box.md3");
    EXPECT_EQ("SV_SetBrushModel: models/box.md3 isn't a brush model", Sys({G_SET_BRUSH_MODEL, EntAddr(5), GT_TXT}));
    PutText(GT_TXT, "*4");
    EXPECT_EQ("CM_InlineModel: bad number", Sys({G_SET_BRUSH_MODEL, EntAddr(5), GT_TXT}));
}

// The box and capsule are tested in place against the entity's clip model moved to its origin and
// turned by its angles; a brush entity of inline model 0 clips as the world.
TEST_F(SvGameTest, EntityContact) {
    sharedEntity_t *ent = Ent(9);
    ent->r.bmodel = 1;
    ent->s.modelindex = 0;
    PutVec(GT_VEC, -8, -8, -8);
    PutVec(GT_VEC2, 8, 8, 8);
    auto contact = [&](int32_t call) { return SysResult({call, GT_VEC, GT_VEC2, EntAddr(9)}); };

    EXPECT_EQ(0, contact(G_ENTITY_CONTACT)) << "nothing at the world's origin";
    VectorSet(ent->r.currentOrigin, 496, 0, 0);  // the box at x -512..-480 now lies around the origin
    EXPECT_EQ(1, contact(G_ENTITY_CONTACT));
    EXPECT_EQ(1, contact(G_ENTITY_CONTACTCAPSULE));

    VectorSet(ent->r.currentOrigin, -496, 0, 0);
    EXPECT_EQ(0, contact(G_ENTITY_CONTACT));
    VectorSet(ent->r.currentAngles, 0, 180, 0);  // turned, the same box comes round to the origin
    EXPECT_EQ(1, contact(G_ENTITY_CONTACT));
    VectorClear(ent->r.currentAngles);

    // a tall box reaches the slanted face with its lower edge, 1.4 units deep; the capsule in it,
    // rounded there, stays 1.9 units short
    PutVec(GT_VEC, -8, -8, -24);
    PutVec(GT_VEC2, 8, 8, 24);
    VectorSet(ent->r.currentOrigin, 483, 0, -77);
    EXPECT_EQ(1, contact(G_ENTITY_CONTACT));
    EXPECT_EQ(0, contact(G_ENTITY_CONTACTCAPSULE));
}

// == visibility and areas

TEST_F(SvGameTest, PVSAndAreas) {
    // one point in each leaf
    std::vector<std::array<float, 3>> points(6);
    std::vector<bool> found(6);
    for (float x = -500; x <= 500; x += 10) {
        float p[3] = {x, 0, 0};
        int leaf = CM_PointLeafnum(p);
        ASSERT_LT(leaf, 6);
        if (!found[leaf]) points[leaf] = {x, 0, 0};
        found[leaf] = true;
    }
    for (int leaf = 0; leaf < 6; leaf++) ASSERT_TRUE(found[leaf]) << leaf;

    for (int from = 0; from < 6; from++) {
        const int c1 = gt_leafCluster[from];
        if (c1 < 0) continue;  // a point in solid has no row of its own
        for (int to = 0; to < 6; to++) {
            const int c2 = gt_leafCluster[to];
            bool visible = c2 >= 0 && gt_visible[c1][c2];
            bool connected = gt_leafArea[from] >= 0 && gt_leafArea[from] == gt_leafArea[to];
            memcpy(Mem(GT_VEC), points[from].data(), 12);
            memcpy(Mem(GT_VEC2), points[to].data(), 12);
            EXPECT_EQ((int)visible, SysResult({G_IN_PVS_IGNORE_PORTALS, GT_VEC, GT_VEC2})) << from << " -> " << to;
            EXPECT_EQ((int)(visible && connected), SysResult({G_IN_PVS, GT_VEC, GT_VEC2})) << from << " -> " << to;
        }
    }

    // an entity standing in a portal between areas 0 and 1 opens and closes it
    EXPECT_EQ(0, SysResult({G_AREAS_CONNECTED, 0, 1}));
    sv.svEntities[6].areanum = 0;
    sv.svEntities[6].areanum2 = 1;
    sv.svEntities[7].areanum = 0;
    sv.svEntities[7].areanum2 = -1;
    EXPECT_EQ("", Sys({G_ADJUST_AREA_PORTAL_STATE, EntAddr(7), 1}));
    EXPECT_EQ(0, SysResult({G_AREAS_CONNECTED, 0, 1})) << "not in a portal";
    EXPECT_EQ("", Sys({G_ADJUST_AREA_PORTAL_STATE, EntAddr(6), 1}));
    EXPECT_EQ(1, SysResult({G_AREAS_CONNECTED, 0, 1}));
    memcpy(Mem(GT_VEC), points[0].data(), 12);   // cluster 0, area 0
    memcpy(Mem(GT_VEC2), points[5].data(), 12);  // cluster 0, area 1
    EXPECT_EQ(1, SysResult({G_IN_PVS, GT_VEC, GT_VEC2}));
    EXPECT_EQ("", Sys({G_ADJUST_AREA_PORTAL_STATE, EntAddr(6), 0}));
    EXPECT_EQ(0, SysResult({G_AREAS_CONNECTED, 0, 1}));
    Ent(6)->s.number = MAX_GENTITIES;
    EXPECT_EQ("SV_SvEntityForGentity: bad gEnt", Sys({G_ADJUST_AREA_PORTAL_STATE, EntAddr(6), 1}));
}

// == the map's entity text

TEST_F(SvGameTest, EntityTokens) {
    auto token = [&](int32_t size, int32_t expected, const char *text) {
        memset(Mem(GT_BUF), 'q', 16);
        EXPECT_EQ(expected, SysResult({G_GET_ENTITY_TOKEN, GT_BUF, size}));
        if (text) {
            EXPECT_EQ(text, Text(GT_BUF));
        }
    };
    token(64, 1, "{");
    token(4, 1, "cla");
    token(0, 1, NULL);  // "worldspawn", skipped unread
    EXPECT_EQ('q', Mem(GT_BUF)[0]);
    token(64, 1, "}");
    token(64, 0, "");
    token(64, 0, "");

    // the walk starts again with the module
    SV_RestartGameProgs();
    token(64, 1, "{");
}

}  // namespace
