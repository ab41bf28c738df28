// The client-game and UI modules' system calls on the booted client: each test module's sweep makes
// every call once, and native, interpreted and compiled modules get the same answers and reach the
// renderer with the same arguments; the answers the calls owe are checked where the test knows
// them. Bad module addresses, counts, slots and numbers are drop errors naming the module.
#include "tests/client/cl_fixture.h"
#include "tests/client/clmod.h"
#include "tests/server/gamemod_map.h"
#include "tools/wavwrite/wav_write.h"
#include "vm/vm_local.h"

#include "client/keys.h"

#include <algorithm>
#include <memory>

class ClCgameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CLT_Boot("cl_cgame");
        Test_WriteFile(Test_BootGameDir() + "/maps/" GM_MAP_NAME ".bsp", GM_MapFile());
        wwWav_t wav;
        wav.samples = WW_Samples16(std::vector<int16_t>(512, 1000));
        std::vector<uint8_t> sound = WW_WriteWav(wav);
        Test_WriteFile(Test_BootGameDir() + "/sound/clm.wav", std::string(sound.begin(), sound.end()));
        FS_Restart(0);  // the folder listing is read at start-up
    }
    void SetUp() override {
        Cvar_Set("cl_allowDownload", "0");
        Sys_NetStubTakePackets();
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        CL_Disconnect(false);
        Cvar_Set("vm_cgame", "2");
        Cvar_Set("vm_ui", "2");
        CL_ShutdownUI();
        CL_InitUI();
    }

    // Both modules of one kind, connected to the fake server: its game state and one snapshot.
    void Load(int kind) {
        CL_Disconnect(false);
        Cvar_Set("vm_cgame", va("%i", kind));
        Cvar_Set("vm_ui", va("%i", kind));
        CL_ShutdownUI();
        CL_InitUI();
        server.reset(new CLT_Server);
        server->Connect();
        CLT_Gamestate(&msg, data, sizeof(data),
                      {{CS_SERVERINFO, "\\mapname\\" GM_MAP_NAME}, {CS_SYSTEMINFO, "\\sv_serverid\\9"}, {5, "five"}});
        server->Deliver(&msg);
        ASSERT_EQ(CONN_PRIMED, cls.state);
        ASSERT_TRUE(cgvm);
        CLT_Snapshot(&msg, data, sizeof(data), server->chan.outgoingSequence, 0, 3000, {CLT_Ent(7, 3)}, {});
        Sys_NetStubTakePackets();
        server->Deliver(&msg, clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)]);
        ASSERT_TRUE(cl.snap.valid);
        Sys_StubTakeOutput();
    }

    // A module's sweep: its lines, and the renderer calls it made.
    static std::string Sweep(bool ui, std::string *rendered) {
        CLT_Rec().calls.clear();
        Cmd_TokenizeString(ui ? CLM_SWEEP_UI : CLM_SWEEP_CG);
        try {
            EXPECT_TRUE(ui ? UI_GameCommand() : CL_GameCommand());
        } catch (const comError_t &) {
            ADD_FAILURE() << com_errorMessage << "\n" << Sys_StubTakeOutput();
        }
        *rendered = CLT_Rec().calls;
        std::string out = Sys_StubTakeOutput(), lines;
        const std::string key = ui ? "ui: call " : "cgame: call ";
        for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
            lines += out.substr(at, out.find('\n', at) - at + 1);
        }
        return lines;
    }

    // The line of call number in a sweep's lines (the first, or the nth of that number).
    static std::string Line(const std::string &lines, const char *prefix, int number, int nth = 0) {
        const std::string key = std::string(prefix) + ": call " + std::to_string(number) + " ";
        size_t at = lines.find(key);
        for (; nth > 0 && at != std::string::npos; nth--) at = lines.find(key, at + 1);
        if (at == std::string::npos) return "";
        return lines.substr(at + key.size(), lines.find('\n', at) - at - key.size());
    }

    // A system call made by the test as the module's dispatcher receives it: the error text, or
    // "" when it returned (its answer in *result).
    static std::string Sys(vm_t *vm, int32_t (*handler)(int32_t *), const std::vector<int32_t> &words, int32_t *result = NULL) {
        return CLT_Error([&] {
            int32_t args[16] = {0};
            for (size_t i = 0; i < words.size(); i++) args[i] = words[i];
            currentVM = vm;
            int32_t r = handler(args);
            if (result) *result = r;
        });
    }

    std::unique_ptr<CLT_Server> server;
    byte data[4 * MAX_MSGLEN];
    msg_t msg;
};

static std::vector<std::string> clt_commands;
static bool Cmd_Exists(const char *name) {
    clt_commands.clear();
    Cmd_CommandCompletion([](const char *s) { clt_commands.push_back(s); });
    return std::find(clt_commands.begin(), clt_commands.end(), name) != clt_commands.end();
}

static std::string CLT_Digest(const std::string &bytes) { return std::to_string(CLM_Digest(bytes.data(), (int32_t)bytes.size())); }

TEST_F(ClCgameTest, EveryCallGetsTheSameAnswersFromEveryKindOfModule) {
    std::string cgRef, uiRef, cgRendered, uiRendered;
    for (int kind : {2, 1, 0}) {
        SCOPED_TRACE(kind);
        Load(kind);
        if (HasFatalFailure()) return;
        std::string uiDrawn, cgDrawn;
        // the menu module's first: it binds the key the client-game module looks for
        std::string ui = Sweep(true, &uiDrawn);
        std::string cg = Sweep(false, &cgDrawn);
        if (ui.empty()) ADD_FAILURE() << com_errorMessage;
        ASSERT_FALSE(ui.empty());
        ASSERT_FALSE(cg.empty());
        if (cgRef.empty()) {
            cgRef = cg, uiRef = ui, cgRendered = cgDrawn, uiRendered = uiDrawn;
            continue;
        }
        EXPECT_EQ(cgRef, cg);
        EXPECT_EQ(uiRef, ui);
        EXPECT_EQ(cgRendered, cgDrawn);
        EXPECT_EQ(uiRendered, uiDrawn);
    }

    // what the calls owe, where the test knows it
    const std::string &cg = cgRef, &ui = uiRef;
    EXPECT_EQ("0 " + CLT_Digest(std::string("17") + std::string(14, '\0')), Line(cg, "cgame", CG_CVAR_VARIABLESTRINGBUFFER));
    EXPECT_EQ("8 0", Line(cg, "cgame", CG_FS_FOPENFILE, 1));  // the length of what the sweep wrote
    EXPECT_EQ("0 " + CLT_Digest("sweep!!\n"), Line(cg, "cgame", CG_FS_READ));
    EXPECT_EQ("0 " + CLT_Digest(std::string("eep!") + std::string(4, '\0')), Line(cg, "cgame", CG_FS_READ, 1));  // from 2 on
    EXPECT_EQ("106 0", Line(cg, "cgame", CG_KEY_GETKEY));  // 'j', bound by the menu module
    EXPECT_EQ("114 0", Line(cg, "cgame", CG_R_REGISTERMODEL));
    EXPECT_EQ("1 0", Line(cg, "cgame", CG_GETSNAPSHOT).substr(0, 2) + "0");
    EXPECT_EQ(std::to_string(CLM_OUT(0)) + " " + CLT_Digest(std::string("copied text") + std::string(5, '\0')),
              Line(cg, "cgame", CG_STRNCPY));
    EXPECT_EQ(std::to_string(V_FloatWord(-2.0f)) + " 0", Line(cg, "cgame", CG_FLOOR));
    EXPECT_EQ(std::to_string(V_FloatWord(-1.0f)) + " 0", Line(cg, "cgame", CG_CEIL));
    // the trace from the first room into its east wall stops short of the end
    EXPECT_STRNE("0 0", Line(cg, "cgame", CG_CM_BOXTRACE).c_str());
    // the precompiler reads the source with the define the sweep added: two tokens
    EXPECT_EQ("1 0", Line(cg, "cgame", CG_PC_ADD_GLOBAL_DEFINE));
    EXPECT_NE("0 0", Line(cg, "cgame", CG_PC_LOAD_SOURCE));
    EXPECT_EQ("1", Line(cg, "cgame", CG_PC_READ_TOKEN).substr(0, 1));
    EXPECT_EQ("1", Line(cg, "cgame", CG_PC_READ_TOKEN, 1).substr(0, 1));
    EXPECT_EQ("1", Line(cg, "cgame", CG_PC_SOURCE_FILE_AND_LINE).substr(0, 1));
    EXPECT_STREQ("17", Cvar_VariableString("clm_set"));
    Cbuf_Execute();
    EXPECT_STREQ("1", Cvar_VariableString("clm_cbuf")) << "the appended text ran";
    EXPECT_FALSE(Cmd_Exists("clm_cmd")) << "added and removed again";
    bool queued = false;
    for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) queued |= !strcmp(clc.reliableCommands[i], "clm_clientcmd");
    EXPECT_TRUE(queued);
    EXPECT_EQ(3, cl.cgameUserCmdValue);
    EXPECT_EQ(0.5f, cl.cgameSensitivity);

    EXPECT_EQ(std::to_string(V_FloatWord(2.5f)) + " 0", Line(ui, "ui", UI_CVAR_VARIABLEVALUE));
    EXPECT_EQ("1 " + CLT_Digest(std::string("\\mapname\\" GM_MAP_NAME) + std::string(64 - 9 - strlen(GM_MAP_NAME), '\0')),
              Line(ui, "ui", UI_GETCONFIGSTRING));
    EXPECT_EQ("0 0", Line(ui, "ui", UI_GETCONFIGSTRING, 1)) << "unset: 0 and an empty text";
    EXPECT_EQ("0 " + CLT_Digest(std::string("clm_bound") + std::string(23, '\0')), Line(ui, "ui", UI_KEY_GETBINDINGBUF));
    EXPECT_EQ("0 0", Line(ui, "ui", UI_KEY_GETBINDINGBUF, 1)) << "unbound: an empty text";
    EXPECT_EQ("0 " + CLT_Digest(std::string("ENTER") + std::string(27, '\0')), Line(ui, "ui", UI_KEY_KEYNUMTOSTRINGBUF));
    EXPECT_EQ("0 0", Line(ui, "ui", UI_CM_LERPTAG).substr(0, 1) + " 0") << "the renderer's answer is dropped";
    EXPECT_EQ(std::to_string(CLM_OUT(0)) + " " + CLT_Digest(std::string("copie") + std::string(11, '\0')),
              Line(ui, "ui", UI_STRNCPY));
    EXPECT_EQ("0 0", Line(ui, "ui", UI_IGNORED));
    EXPECT_STREQ("clm_bound", Key_GetBinding('j'));

    // the renderer got the module's records and floats as they were
    for (const char *call : {"font fonts/clm 12", "tag 114 0 1 0.5 tag_clm", "poly 310 3 1 4 100", "light 16 100 1 0.5 0.25",
                             "additive 16 200 0.25 0.5 1", "pic 1 2 3 4 0.125 0.25 0.5 0.75 310", "scene 640 480 1234 73.5",
                             "entity 2 7 1 2 3", "remap clm/old clm/new 0.5", "marks 3 32 -64 8 4", "pvs 256 16",
                             "world maps/" GM_MAP_NAME ".bsp", "token 64", "bounds 114", "lightfor 256"}) {
        EXPECT_NE(std::string::npos, cgRendered.find(std::string(call) + "\n")) << call << "\n" << cgRendered;
    }
    EXPECT_NE(std::string::npos, uiRendered.find("pic 5 6 7 8 0 0 1 1 410\n")) << uiRendered;
    EXPECT_NE(std::string::npos, uiRendered.find("tag 114 0 1 0.5 tag_clm\n")) << uiRendered;
}

TEST_F(ClCgameTest, BadArgumentsAreDropErrorsNamingTheModule) {
    Load(2);
    const int32_t size = (int32_t)cgvm->dataMask + 1;
    const std::string cg = "cgame system call ";
    struct {
        std::vector<int32_t> words;
        std::string error;
    } cases[] = {
        {{CG_GETGAMESTATE, size - 100}, "VM_CheckRange: cgame passed 20100 bytes"},
        {{CG_GETGLCONFIG, size - 11331}, "VM_CheckRange: cgame passed 11332 bytes"},
        {{CG_GETSNAPSHOT, 0, 0}, cg + "52 passed a NULL address"},
        {{CG_GETSNAPSHOT, 0, size - 4}, "VM_CheckRange: cgame passed 53772 bytes"},
        {{CG_PRINT, size - 1}, ""},  // the image's last byte is zero
        {{CG_PRINT, size}, "VM_ArgString: cgame passed a text"},
        {{CG_MEMSET, 64, 0, -1}, cg + "100 passed a count of -1"},
        {{CG_MEMCPY, 64, 128, size}, "VM_CheckRange: cgame passed"},
        {{CG_R_ADDPOLYSTOSCENE, 1, 1 << 16, 64, 1 << 16}, cg + "87 passed 65536 polygons of 65536 vertices"},
        {{CG_CM_MARKFRAGMENTS, -1, 64, 64, 1, 64, 1, 64}, cg + "27 passed a count of -1"},
        {{CG_FS_FOPENFILE, 64, 128, 9}, cg + "10: bad file mode 9"},
        {{CG_FS_SEEK, 1, 0, 7}, cg + "89: bad seek origin 7"},
        {{21}, "Bad cgame system trap: 21"},
        {{95}, "Bad cgame system trap: 95"},
        {{109}, "Bad cgame system trap: 109"},
        {{112}, "Bad cgame system trap: 112"},
        {{-1}, "Bad cgame system trap: -1"},
        {{CG_ERROR, 64}, ""},  // its own text, checked below
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words[0]);
        memset(cgvm->dataImage + size - 1, 0, 1);
        strcpy((char *)cgvm->dataImage + 64, "the module's own error");
        std::string error = Sys(cgvm, CL_CgameSystemCalls, c.words);
        if (c.words[0] == CG_ERROR) {
            EXPECT_EQ("the module's own error", error);
        } else if (c.error.empty()) {
            EXPECT_EQ("", error);
        } else {
            EXPECT_EQ(0u, error.find(c.error)) << error;
        }
        currentVM = NULL;
        if (!cgvm) Load(2);  // a drop error ended the game
    }

    // the UI's numbers, its ping-queue slots and its command buffer
    const std::string uiCall = "UI system call ";
    for (int32_t n : {30, 53, 54, 81, 88, 99, 109, 200}) {
        EXPECT_EQ("Bad UI system trap: " + std::to_string(n), Sys(uivm, CL_UISystemCalls, {n}));
    }
    const int32_t buf = 1024, ping = 2048;
    for (int32_t slot : {-1, 32, 1 << 30}) {
        memset(uivm->dataImage + buf, 'x', 16);
        *(int32_t *)(uivm->dataImage + ping) = 77;
        EXPECT_EQ("", Sys(uivm, CL_UISystemCalls, {UI_LAN_GETPING, slot, buf, 16, ping}));
        EXPECT_EQ(0, uivm->dataImage[buf]);
        EXPECT_EQ(0, *(int32_t *)(uivm->dataImage + ping));
        memset(uivm->dataImage + buf, 'x', 16);
        EXPECT_EQ("", Sys(uivm, CL_UISystemCalls, {UI_LAN_GETPINGINFO, slot, buf, 16}));
        EXPECT_EQ(0, uivm->dataImage[buf]);
        EXPECT_EQ("", Sys(uivm, CL_UISystemCalls, {UI_LAN_CLEARPING, slot}));
    }
    EXPECT_EQ(0u, Sys(uivm, CL_UISystemCalls, {UI_LAN_GETPING, 3, -8, 16, ping}).find("VM_CheckRange: ui passed 16 bytes"));
    if (!uivm) CL_InitUI();
    strcpy((char *)uivm->dataImage + buf, "set clm_bad 1\n");
    EXPECT_EQ(uiCall + "12: bad exec_when 3", Sys(uivm, CL_UISystemCalls, {UI_CMD_EXECUTETEXT, 3, buf}));
    if (!uivm) CL_InitUI();
    EXPECT_EQ(uiCall + "44 passed a NULL address", Sys(uivm, CL_UISystemCalls, {UI_GETCLIENTSTATE, 0}));
    if (!uivm) CL_InitUI();

    // no module writes a native library or a program, whatever folder it names
    for (const char *name : {"x.dll", "vm/uix86.DLL", "run.exe", "x.dll. "}) {
        if (!uivm) CL_InitUI();
        strcpy((char *)uivm->dataImage + buf, name);
        int32_t handle = -1;
        *(int32_t *)(uivm->dataImage + ping) = 0;
        EXPECT_EQ("", Sys(uivm, CL_UISystemCalls, {UI_FS_FOPENFILE, buf, ping, FS_WRITE}, &handle));
        EXPECT_EQ(0, *(int32_t *)(uivm->dataImage + ping)) << name;
        EXPECT_FALSE(Test_FileExists(Test_BootGameDir() + "/" + name)) << name;
    }
    currentVM = NULL;
}

TEST_F(ClCgameTest, CommandsModulesAddAreOfferedToThemAndOnlyTheyGo) {
    Load(2);
    // a module may remove what it added, not the engine's own commands
    int32_t buf = 1024;
    strcpy((char *)cgvm->dataImage + buf, "connect");
    EXPECT_EQ("", Sys(cgvm, CL_CgameSystemCalls, {CG_REMOVECOMMAND, buf}));
    EXPECT_TRUE(Cmd_Exists("connect"));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("may not remove the engine command connect"));
    strcpy((char *)cgvm->dataImage + buf, "clm_added");
    EXPECT_EQ("", Sys(cgvm, CL_CgameSystemCalls, {CG_ADDCOMMAND, buf}));
    EXPECT_TRUE(Cmd_Exists("clm_added"));
    EXPECT_EQ("", Sys(cgvm, CL_CgameSystemCalls, {CG_REMOVECOMMAND, buf}));
    EXPECT_FALSE(Cmd_Exists("clm_added"));
    // call 62 replaces every key catcher bit, the console's too
    cls.keyCatchers = KEYCATCHER_CONSOLE | KEYCATCHER_UI;
    EXPECT_EQ("", Sys(cgvm, CL_CgameSystemCalls, {CG_KEY_SETCATCHER, KEYCATCHER_CGAME}));
    EXPECT_EQ(KEYCATCHER_CGAME, cls.keyCatchers);
    cls.keyCatchers = 0;
    // the client-game's cvar call sets as the player would: read-only ones stay
    Cvar_Get("clm_readonly", "fixed", CVAR_ROM);
    strcpy((char *)cgvm->dataImage + buf, "clm_readonly");
    strcpy((char *)cgvm->dataImage + buf + 64, "changed");
    EXPECT_EQ("", Sys(cgvm, CL_CgameSystemCalls, {CG_CVAR_SET, buf, buf + 64}));
    EXPECT_STREQ("fixed", Cvar_VariableString("clm_readonly"));
    currentVM = NULL;
}

TEST_F(ClCgameTest, ClockFollowsTheSnapshotsAndUserCommandsKeepSixtyFour) {
    Load(2);
    // a snapshot of a client not yet in the game leaves the state primed
    cl.snap.snapFlags = SNAPFLAG_NOT_ACTIVE;
    cl.newSnapshots = 1;
    CL_SetCGameTime();
    EXPECT_EQ(CONN_PRIMED, cls.state);
    cl.snap.snapFlags = 0;
    cl.newSnapshots = 1;
    CL_SetCGameTime();
    ASSERT_EQ(CONN_ACTIVE, cls.state);
    EXPECT_EQ(3000 - cls.realtime, cl.serverTimeDelta);

    // the nudge is held to 30 either way (and the clock never runs backwards)
    Cvar_Set("cl_timeNudge", "100");
    cls.realtime += 100;
    CL_SetCGameTime();
    EXPECT_EQ(cls.realtime + cl.serverTimeDelta - 30, cl.serverTime);
    Cvar_Set("cl_timeNudge", "0");

    // snapshots far ahead of the clock reset it, nearer ones halve the gap
    Cvar_Set("cl_showTimeDelta", "1");
    Sys_StubTakeOutput();
    int delta = cl.serverTimeDelta;
    cl.snap.serverTime = cls.realtime + delta + 600;
    cl.newSnapshots = 1;
    CL_SetCGameTime();
    EXPECT_EQ(delta + 600, cl.serverTimeDelta);
    EXPECT_EQ(cl.snap.serverTime, cl.serverTime);
    EXPECT_EQ(0u, Sys_StubTakeOutput().find("<RESET> "));
    delta = cl.serverTimeDelta;
    cl.snap.serverTime = cls.realtime + delta + 200;
    cl.newSnapshots = 1;
    CL_SetCGameTime();
    EXPECT_EQ((delta + delta + 200) >> 1, cl.serverTimeDelta);
    EXPECT_EQ(0u, Sys_StubTakeOutput().find("<FAST> "));
    Cvar_Set("cl_showTimeDelta", "0");

    // the last 64 user commands are there, the 65th is gone, a future one ends the game
    usercmd_t cmd;
    cl.cmdNumber = 100;
    cl.cmds[37 & CMD_MASK].forwardMove = 9;
    EXPECT_TRUE(CL_GetUserCmd(37, &cmd));
    EXPECT_EQ(9, cmd.forwardMove);
    EXPECT_FALSE(CL_GetUserCmd(36, &cmd));
    EXPECT_EQ("CL_GetUserCmd: 101 >= 100", CLT_Error([&] { CL_GetUserCmd(101, &cmd); }));
}
