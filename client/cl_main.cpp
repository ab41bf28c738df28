// The client's spine: its state records, start-up and shutdown, the per-frame function, the packet
// entry point and the time-out, the hunk users (renderer, sound, UI module) with their restarts,
// the renderer's import table, disconnection, and the identity key with the GUID made from it.
// Connecting is cl_connect.cpp, parsing cl_parse.cpp, user commands cl_input.cpp.
#include "client.h"

#include "../collision/collision.h"
#include "../sound/sound.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>

// The three records differ in lifetime: CL_Disconnect wipes cl and clc, while cls lasts until
// CL_Shutdown and remembers which subsystems are started. CL_Init registers cvars and commands and
// fetches the renderer's function table; CL_StartHunkUsers then starts whatever the flags in cls
// show as stopped. CL_Frame advances the clock and runs input, network, drawing and sound in a
// fixed order, while CL_PacketEvent takes in server messages. Memory resets and restarts follow
// one pattern: stop the users of the hunk, clear it, start them again.
clientStatic_t cls;
clientConnection_t clc;
clientSession_t cl;

vm_t *cgvm, *uivm;
// A copy of the renderer's function table. CL_ShutdownRef zeroes it, so a null re.Shutdown means
// that no renderer is loaded.
refExport_t re;
int cl_connectedToPureServer, cl_connectedToCheatServer;

// Null until registered: cl_nodelta and cl_debugMove in CL_InitInput, the others in CL_InitCvars.
cvar_t *cl_noprint, *cl_timeout, *cl_shownet, *cl_showSend, *cl_timeNudge, *cl_showTimeDelta, *cl_freezeDemo,
    *cl_maxpackets, *cl_packetdup, *cl_run, *cl_yawspeed, *cl_pitchspeed, *cl_anglespeedkey, *cl_sensitivity,
    *cl_platformSensitivity, *cl_mouseAccel, *cl_freelook, *cl_showMouseRate, *cl_allowDownload, *cl_conXOffset,
    *cl_autoRecordDemo, *cl_aviFrameRate, *cl_forceavidemo, *cl_lanForcePackets, *cl_guidServerUniq, *cl_nodelta,
    *cl_debugMove, *m_pitch, *m_yaw, *m_forward, *m_side, *m_filter, *cl_activeAction, *cl_motd, *rconPassword,
    *rconAddress;

static cvar_t *cl_paused, *cl_timegraph;

#define VKEY_FILE "vkey"
// The length is the only test of the key file: any other size counts as no key.
#define VKEY_SIZE 2048

// The pointer is tested too, since callers may come before the cvar is registered.
static bool CL_Running(void) { return com_cl_running && com_cl_running->integer; }

void CL_ClearState(void) { memset(&cl, 0, sizeof(cl)); }

bool CL_CheckPaused(void) {
    // Looked up by name in case the question is asked before CL_Init has stored the pointer.
    if (!cl_paused) cl_paused = Cvar_FindVar("cl_paused");
    // A change that has not been taken up yet counts as paused as well.
    return cl_paused && (cl_paused->integer || cl_paused->modified);
}

static bool CL_ServerPaused(void) { return Cvar_VariableIntegerValue("sv_paused") != 0; }

// == renderer imports

static void CL_RefPrintf(int printLevel, const char *fmt, ...) V_PRINTF(2, 3);
static void CL_RefPrintf(int printLevel, const char *fmt, ...) {
    char msg[4096];
    va_list argptr;
    va_start(argptr, fmt);
    vsnprintf(msg, sizeof(msg), fmt, argptr);
    va_end(argptr);
    if (printLevel == PRINT_ALL) {
        // The finished text is passed as an argument, so a percent sign in it is not formatted a
        // second time.
        Com_Printf("%s", msg);
    } else if (printLevel == PRINT_WARNING) {
        Com_Printf("^3%s", msg);
    } else if (printLevel == PRINT_DEVELOPER) {
        Com_DPrintf("^1%s", msg);
    }
}

// The renderer's clock follows the game's speed: at a timescale of 0.5, 10000 ms read as 5000.
static int CL_ScaledMilliseconds(void) { return (int)(Sys_Milliseconds() * com_timescale->value); }
// sizes of pictures come from files: one the zone has no room for is refused by the renderer
static void *CL_RefMalloc(int size) { return Z_TryTagMalloc(size, TAG_RENDERER); }
static int CL_RefFileExists(const char *file) { return FS_FileExists(file) ? 1 : 0; }

static int CL_RefRunCinematic(int handle) { return CIN_RunCinematic(handle); }

static void CL_InitRef(void) {
    Com_Printf("----- Initializing Renderer ----\n");
    // The structure starts uninitialized, so an import added to refImport_t has to be assigned
    // here as well.
    refImport_t ri;
    ri.Printf = CL_RefPrintf;
    ri.Error = Com_Error;
    ri.Milliseconds = CL_ScaledMilliseconds;
    ri.Hunk_Alloc = Hunk_Alloc;
    ri.Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
    ri.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
    ri.Malloc = CL_RefMalloc;
    ri.Free = Z_Free;
    ri.Cvar_Get = Cvar_Get;
    ri.Cvar_Set = Cvar_Set;
    ri.Cmd_AddCommand = Cmd_AddCommand;
    ri.Cmd_RemoveCommand = Cmd_RemoveCommand;
    ri.Cmd_Argc = Cmd_Argc;
    ri.Cmd_Argv = Cmd_Argv;
    ri.Cmd_ExecuteText = Cbuf_ExecuteText;
    ri.CM_DrawDebugSurface = CM_DrawDebugSurface;
    ri.FS_FileIsInPAK = FS_FileIsInPAK;
    ri.FS_ReadFile = FS_ReadFile;
    ri.FS_FreeFile = FS_FreeFile;
    ri.FS_ListFiles = FS_ListFiles;
    ri.FS_FreeFileList = FS_FreeFileList;
    ri.FS_WriteFile = FS_WriteFile;
    ri.FS_FileExists = CL_RefFileExists;
    ri.CIN_UploadCinematic = CIN_UploadCinematic;
    ri.CIN_PlayCinematic = SCR_PlayCinematic;
    ri.CIN_RunCinematic = CL_RefRunCinematic;
    ri.CL_WriteAVIVideoFrame = CL_WriteAVIVideoFrame;

    // A null result means that the renderer refused, for instance over the API version, and the
    // client cannot go on without it.
    refExport_t *ret = GetRefAPI(REF_API_VERSION, &ri);
    Com_Printf("-------------------------------\n");
    if (!ret) Com_Error(ERR_FATAL, "Couldn't initialize refresh");
    re = *ret;
    // A pause left over from before a restart would keep the client standing still.
    Cvar_Set("cl_paused", "0");
}

// The table is zeroed after the shutdown, so CL_InitRef must run again before anything is drawn.
static void CL_ShutdownRef(int destroyWindow) {
    if (re.Shutdown) re.Shutdown(destroyWindow);
    memset(&re, 0, sizeof(re));
}

// == hunk users

static void CL_InitRenderer(void) {
    // Fills cls.glconfig, which the console width below depends on, so it has to come first.
    re.BeginRegistration(&cls.glconfig);
    cls.charSetShader = re.RegisterShader("gfx/2d/bigchars");
    cls.whiteShader = re.RegisterShader("white");
    cls.consoleShader = re.RegisterShader("console");
    // Characters are 8 pixels wide and two columns are left free: a width of 640 gives 78.
    Con_SetLineWidth(cls.glconfig.vidWidth / 8 - 2);
}

// Can be called at any time, as each part starts only if its flag is clear. Flags are set before
// the start call, so a nested call does not start the same part twice.
void CL_StartHunkUsers(void) {
    if (!CL_Running()) return;
    if (!cls.rendererStarted) {
        cls.rendererStarted = 1;
        CL_InitRenderer();
    }
    // This flag outlives CL_ShutdownHunkUsers, which clears soundRegistered alone: after a memory
    // flush sounds are registered again but the sound system is not restarted.
    if (!cls.soundStarted) {
        cls.soundStarted = 1;
        SI_Init();
    }
    if (!cls.soundRegistered) {
        cls.soundRegistered = 1;
        SI_BeginRegistration();
    }
    if (!cls.uiStarted) {
        cls.uiStarted = 1;
        CL_InitUI();
    }
}

// The modules stop before the renderer, since they draw through it. The table in re is kept, so
// CL_StartHunkUsers can begin registration again without CL_InitRef.
static void CL_ShutdownHunkUsers(void) {
    SI_DisableSounds();
    CL_ShutdownCGame();
    CL_ShutdownUI();
    if (re.Shutdown) re.Shutdown(0);  // the window stays
    cls.uiStarted = 0;
    cls.cgameStarted = 0;
    cls.rendererStarted = 0;
    cls.soundRegistered = 0;
}

void CL_ShutdownAll(void) {
    if (CL_Running()) CL_ShutdownHunkUsers();
}

// Everything with data on the hunk must be stopped before the hunk is cleared, or it would go on
// using memory handed out anew.
void CL_FlushMemory(void) {
    if (!CL_Running()) return;  // a dedicated server's level is the server's to clear
    CL_ShutdownHunkUsers();
    if (com_sv_running->integer) {
        Hunk_ClearToMark();  // the local server's level stays
    } else {
        Hunk_Clear();
        // The collision map goes with the hunk. With a local server running it is kept, because
        // the server still uses it.
        CM_ClearMap();
    }
    CL_StartHunkUsers();
}

// Unlike CL_FlushMemory this destroys the window and drops the renderer's table, so CL_InitRef has
// to run before the hunk users start again.
static void CL_Vid_Restart_f(void) {
    // Captures and recordings end first, while the renderer and the connection are still in place.
    CL_CloseAVI();
    CL_StopRecord();
    SI_StopAllSounds();
    CL_ShutdownUI();
    CL_ShutdownCGame();
    CL_ShutdownRef(1);
    // the server forgets the client's pure state until the checksums come again
    CL_AddReliableCommand("vdr");
    FS_ClearPakReferences(6);  // the module bits
    FS_ConditionalRestart(clc.checksumFeed);
    cls.rendererStarted = 0;
    cls.uiStarted = 0;
    cls.cgameStarted = 0;
    cls.soundRegistered = 0;
    Cvar_Set("cl_paused", "0");
    if (com_sv_running->integer) {
        Hunk_ClearToMark();
    } else {
        Hunk_Clear();
    }
    CL_InitRef();
    CL_StartHunkUsers();
    // Past this state the client game had been needed, so it is loaded again here, and the pure
    // checksums follow the "vdr" sent above.
    if (cls.state > CONN_CONNECTED && cls.state != CONN_CINEMATIC) {
        cls.cgameStarted = 1;
        CL_InitCGame();
        CL_SendPureChecksums();
    }
}

// soundStarted stays set, so the following restart does not initialize sound a second time, but it
// does clear soundRegistered and the sounds are registered afresh.
static void CL_Snd_Restart_f(void) {
    SI_Shutdown();
    SI_Init();
    CL_Vid_Restart_f();
}

// == identity key and GUID

void CL_GenerateIdentityKey(void) {
    fileHandle_t f;
    int len = FS_SV_FOpenFileRead(VKEY_FILE, &f);
    // Only the length matters here, so the file is closed before it is judged.
    if (f) FS_FCloseFile(f);
    // An existing key is kept because the GUID is computed from it: a new key would give the
    // player a new GUID.
    if (len == VKEY_SIZE) {
        Com_Printf("VKEY found.\n");
        return;
    }
    if (len > 0) Com_Printf("VKEY file size != %d, regenerating\n", VKEY_SIZE);
    Com_Printf("VKEY building random string\n");
    byte key[VKEY_SIZE];
    Com_RandomBytes(key, sizeof(key));
    f = FS_SV_FOpenFileWrite(VKEY_FILE);
    // Without a key file CL_UpdateGUID finds the wrong length and leaves cl_guid empty; the client
    // still runs.
    if (!f) {
        Com_Printf("VKEY could not open %s for write\n", VKEY_FILE);
        return;
    }
    FS_Write(key, sizeof(key), f);
    FS_FCloseFile(f);
    Com_Printf("VKEY generated\n");
}

// The GUID is a hash of the key file and the prefix, so another prefix gives another GUID from the
// same key. cl_guid is a userinfo cvar and travels with the userinfo string.
void CL_UpdateGUID(const char *prefix, int prefixLength) {
    fileHandle_t f;
    int len = FS_SV_FOpenFileRead(VKEY_FILE, &f);
    if (f) FS_FCloseFile(f);
    if (len != VKEY_SIZE) {
        Cvar_Set("cl_guid", "");
        return;
    }
    // the key lives in the home folder without a game folder: Com_MD5File reads through the
    // search path, so the home-relative name is given as the file system knows it
    Cvar_Set("cl_guid", Com_MD5File(VKEY_FILE, VKEY_SIZE, prefix, prefixLength));
}

// == disconnection and shutdown

void CL_Disconnect(bool showMainMenu) {
    if (!CL_Running()) return;
    Cvar_Set("r_uiFullScreen", "1");

    // Recording, download and demo file are closed while clc still holds their handles; the memset
    // below would lose them.
    CL_StopRecord();
    CL_AbortDownload();
    if (clc.demofile) {  // a demo being played
        FS_FCloseFile(clc.demofile);
        clc.demofile = 0;
    }

    if (uivm && showMainMenu) VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_NONE);
    SCR_StopCinematic();
    SI_ClearSoundBuffer();

    // three times, so that the server sees it even when packets are lost; a full ring (this is
    // the error path of its overflow) takes no more, and the server's time-out ends the slot
    if (cls.state >= CONN_CONNECTED && clc.reliableSequence - clc.reliableAcknowledge < MAX_RELIABLE_COMMANDS) {
        CL_AddReliableCommand("disconnect");
        // The command stays unacknowledged, so every one of these packets carries it. They need
        // the channel in clc and must precede the clearing.
        CL_WritePacket();
        CL_WritePacket();
        CL_WritePacket();
    }

    CL_ClearState();
    memset(&clc, 0, sizeof(clc));
    cls.state = CONN_DISCONNECTED;

    // Whatever the last server set does not outlive the connection.
    Cvar_Set("sv_cheats", "1");
    cl_connectedToPureServer = 0;
    CL_CloseAVI();
    // Back to the GUID without a server prefix.
    CL_UpdateGUID(NULL, 0);
}

// A shutdown step that fails can lead back here; the static flag makes the nested call return
// instead of tearing down twice.
void CL_Shutdown(void) {
    static bool recursive;
    if (!CL_Running()) return;
    Com_Printf("----- CL_Shutdown -----\n");
    if (recursive) {
        printf("recursive shutdown\n");
        return;
    }
    recursive = true;

    // First, because it still sends packets and calls the menu module, which are gone after the
    // steps below.
    CL_Disconnect(true);
    SI_Shutdown();
    CL_ShutdownRef(1);
    CL_ShutdownUI();
    CL_ShutdownCGame();

    // The commands that CL_Init adds directly; the others are removed by the part that added them.
    static const char *const commands[] = {"cmd", "snd_restart", "vid_restart"};
    for (const char *name : commands) Cmd_RemoveCommand(name);
    CL_ShutdownConnectCommands();
    CL_ShutdownDemoCommands();
    CL_ShutdownInput();
    CIN_ShutdownCommands();
    CL_ShutdownAVICommands();
    CL_ShutdownServerCommands();
    CL_FreeAVIBuffers();

    // From here on CL_Running is false, and the entry points that test it return at once.
    Cvar_Set("cl_running", "0");
    recursive = false;
    // Also clears the started flags, so a later start begins from nothing.
    memset(&cls, 0, sizeof(cls));
    Com_Printf("-----------------------\n");
}

// == the local server

void CL_MapLoading(void) {
    if (!CL_Running()) return;
    Con_Close();
    cls.keyCatchers = 0;

    // The comparison gives 0 on a match, so this is a client already connected to the server in
    // its own process.
    if (cls.state >= CONN_CONNECTED && !V_stricmp(cls.servername, "localhost")) {
        // a level change of the local server keeps the connection
        cls.state = CONN_CONNECTED;
        cls.updateInfoString[0] = 0;
        clc.serverMessage[0] = 0;
        // The old level's configuration must not be taken for the new one's.
        memset(&cl.gameState, 0, sizeof(cl.gameState));
        // Puts the last packet far in the past, so the one-second wait in CL_ReadyToSendPacket is
        // over at once: even at realtime 0 the gap is 9999 ms.
        clc.lastPacketSentTime = -9999;
        SCR_UpdateScreen();
        return;
    }

    Cvar_Set("nextmap", "");
    CL_Disconnect(true);
    V_strncpyz(cls.servername, "localhost", sizeof(cls.servername));
    // Starts at the challenging state directly, so a server in the same process is not first asked
    // for a challenge.
    cls.state = CONN_CHALLENGING;
    cls.keyCatchers = 0;
    SCR_UpdateScreen();
    // Makes a wait of RESEND_TIME count as over even when realtime is 0, so the call below need
    // not wait.
    clc.connectTime = -RESEND_TIME;
    NET_StringToAdr(cls.servername, &clc.serverAddress);
    CL_CheckForResend();
}

// == packets

void CL_PacketEvent(netadr_t from, msg_t *msg) {
    if (!CL_Running()) return;
    clc.lastPacketTime = cls.realtime;

    // Four bytes of 0xFF where a sequence number would stand mark a packet outside the connection.
    // It is handled before the state test, since such packets are what set up a connection.
    if (msg->cursize >= 4 && *(int32_t *)msg->data == -1) {
        CL_ConnectionlessPacket(from, msg);
        return;
    }
    if (cls.state < CONN_CONNECTED) return;
    if (msg->cursize < 4) {
        Com_Printf("%s: Runt packet\n", NET_AdrToString(from));
        return;
    }
    if (!NET_CompareAdr(from, clc.netchan.remoteAddress)) {
        Com_DPrintf("%s:sequenced packet without connection\n", NET_AdrToString(from));
        return;
    }
    // False means there is nothing to parse, such as a duplicate, a late packet or a fragment of
    // an unfinished message.
    if (!CL_Netchan_Process(&clc.netchan, msg, clc.challenge, clc.reliableCommands)) return;

    // The sequence is stored low byte first: 2C 01 00 00 is 300. The cast keeps the top byte from
    // being shifted into the sign of an int.
    clc.serverMessageSequence = msg->data[0] | msg->data[1] << 8 | msg->data[2] << 16 | (uint32_t)msg->data[3] << 24;
    clc.lastPacketTime = cls.realtime;
    // Noted before parsing moves readcount on, because the demo writer needs to know where the
    // header ends.
    int headerBytes = msg->readcount;
    CL_ParseServerMessage(msg);
    // a recording starts with a snapshot that is complete in itself; from then on everything
    if (clc.demorecording && !clc.demowaiting) CL_WriteDemoMessage(msg, headerBytes);
}

static void CL_CheckTimeout(void) {
    // When client and server are both paused, silence is expected and does not count.
    if ((!CL_CheckPaused() || !CL_ServerPaused()) && cls.state >= CONN_CONNECTED && cls.state != CONN_CINEMATIC &&
        cls.realtime - clc.lastPacketTime > cl_timeout->value * 1000) {
        // The limit must be exceeded in six frames in a row. A single long stall, such as a load,
        // thus leaves time for waiting packets to be read and reset the count.
        if (++cl.timeoutcount > 5) {
            Com_Printf("\nServer connection timed out.\n");
            CL_Disconnect(true);
            return;
        }
    } else {
        cl.timeoutcount = 0;
    }
}

static void CL_CheckUserinfo(void) {
    if (cls.state < CONN_CHALLENGING) return;
    if (CL_CheckPaused()) return;  // a paused client queues nothing, so the ring cannot overflow
    if (cvar_changedFlags & CVAR_USERINFO) {
        // Cleared before sending: several cvars changed in one frame go out as one string.
        cvar_changedFlags &= ~CVAR_USERINFO;
        CL_AddReliableCommand(va("userinfo \"%s\"", Cvar_InfoString(CVAR_USERINFO)));
    }
}

// == the frame

void CL_Frame(int msec) {
    if (!CL_Running()) return;
    CL_CheckAVIFailure();

    // Brings the main menu back when nothing is connected and no menu is up, except while a local
    // server runs.
    if (cls.state == CONN_DISCONNECTED && !(cls.keyCatchers & KEYCATCHER_UI) && !com_sv_running->integer && uivm) {
        SI_StopAllSounds();
        VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
    }

    // a capture advances the game by exactly one video frame per client frame
    if (CL_VideoRecording() && cl_aviFrameRate->integer && msec &&
        (cls.state == CONN_ACTIVE || cl_forceavidemo->integer)) {
        CL_TakeVideoFrame();
        // At 25 frames a second this is 40 ms, at 30 it rounds 33.3 up to 34, whatever time really
        // passed. A timescale low enough to give 0 is raised to 1 below.
        msec = (int)ceil((1000.0f / cl_aviFrameRate->value) * com_timescale->value);
        if (!msec) msec = 1;
    }
    CL_AutoRecordDemo();

    // The client's own clock, which packet spacing and time-outs are measured against. It includes
    // the replaced step of a capture.
    cls.realtime += msec;
    cls.realFrametime = cls.frametime = msec;
    if (cl_timegraph->integer) SCR_DebugGraph(msec * 0.25f, 0);

    // Ahead of CL_SendCmd, so changed userinfo can leave with this frame's packet. The time-out
    // comes next, so no command is built for a connection just given up.
    CL_CheckUserinfo();
    CL_CheckTimeout();
    CL_SendCmd();
    CL_CheckForResend();
    CL_SetCGameTime();
    // Drawn after the game time has been set, so the picture shows the current moment; sound
    // follows for the same frame.
    SCR_UpdateScreen();
    SI_Update();
    SCR_RunCinematic();
    Con_RunConsole();
    cls.framecount++;
}

// == start-up

static void CL_Cmd_f(void) {
    if (cls.state != CONN_ACTIVE || clc.demoplaying) {
        Com_Printf("Not connected to a server.\n");
        return;
    }
    // Passes on what follows the word cmd: "cmd say hello" sends "say hello". Chat typed at the
    // console in a game takes this way.
    if (Cmd_Argc() > 1) CL_AddReliableCommand(Cmd_Args());
}

// Cvars whose result is not stored are registered for their default and flags and are read by name
// elsewhere. CVAR_ARCHIVE values are saved with the configuration.
static void CL_InitCvars(void) {
    cl_noprint = Cvar_Get("cl_noprint", "0", 0);
    cl_motd = Cvar_Get("cl_motd", "1", 0);
    cl_timeout = Cvar_Get("cl_timeout", "200", 0);
    cl_timeNudge = Cvar_Get("cl_timeNudge", "0", CVAR_TEMP);
    cl_shownet = Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    cl_showSend = Cvar_Get("cl_showSend", "0", CVAR_TEMP);
    cl_showTimeDelta = Cvar_Get("cl_showTimeDelta", "0", CVAR_TEMP);
    cl_freezeDemo = Cvar_Get("cl_freezeDemo", "0", CVAR_TEMP);
    // Not archived, so the password is not written to the configuration file.
    rconPassword = Cvar_Get("rconPassword", "", CVAR_TEMP);
    cl_activeAction = Cvar_Get("activeAction", "", CVAR_TEMP);
    cl_timegraph = Cvar_Get("timegraph", "0", 0);
    Cvar_Get("timedemo", "0", 0);
    cl_autoRecordDemo = Cvar_Get("cl_autoRecordDemo", "0", CVAR_ARCHIVE);
    cl_aviFrameRate = Cvar_Get("cl_aviFrameRate", "25", CVAR_ARCHIVE);
    Cvar_Get("cl_aviMotionJpeg", "1", CVAR_ARCHIVE);
    cl_forceavidemo = Cvar_Get("cl_forceavidemo", "0", 0);
    rconAddress = Cvar_Get("rconAddress", "", 0);
    cl_yawspeed = Cvar_Get("cl_yawspeed", "140", CVAR_ARCHIVE);
    cl_pitchspeed = Cvar_Get("cl_pitchspeed", "140", CVAR_ARCHIVE);
    cl_anglespeedkey = Cvar_Get("cl_anglespeedkey", "1.5", 0);
    cl_maxpackets = Cvar_Get("cl_maxpackets", "30", CVAR_ARCHIVE);
    cl_packetdup = Cvar_Get("cl_packetdup", "1", CVAR_ARCHIVE);
    cl_run = Cvar_Get("cl_run", "1", CVAR_ARCHIVE);
    cl_sensitivity = Cvar_Get("sensitivity", "5", CVAR_ARCHIVE);
    cl_platformSensitivity = Cvar_Get("cl_platformSensitivity", "1.0", CVAR_ROM);
    cl_mouseAccel = Cvar_Get("cl_mouseAccel", "0", CVAR_ARCHIVE);
    cl_freelook = Cvar_Get("cl_freelook", "1", CVAR_ARCHIVE);
    cl_showMouseRate = Cvar_Get("cl_showmouserate", "0", 0);
    cl_allowDownload = Cvar_Get("cl_allowDownload", "0", CVAR_ARCHIVE);
    cl_conXOffset = Cvar_Get("cl_conXOffset", "0", 0);
    Cvar_Get("r_inGameVideo", "1", CVAR_ARCHIVE);
    Cvar_Get("cl_serverStatusResendTime", "750", 0);
    Cvar_Get("cg_autoswitch", "1", CVAR_ARCHIVE);
    m_pitch = Cvar_Get("m_pitch", "0.022", CVAR_ARCHIVE);
    m_yaw = Cvar_Get("m_yaw", "0.022", CVAR_ARCHIVE);
    m_forward = Cvar_Get("m_forward", "0.25", CVAR_ARCHIVE);
    m_side = Cvar_Get("m_side", "0.25", CVAR_ARCHIVE);
    m_filter = Cvar_Get("m_filter", "0", CVAR_ARCHIVE);
    Cvar_Get("cl_motdString", "", CVAR_ROM);
    Cvar_Get("cl_maxPing", "800", CVAR_ARCHIVE);
    cl_lanForcePackets = Cvar_Get("cl_lanForcePackets", "1", CVAR_ARCHIVE);
    cl_guidServerUniq = Cvar_Get("cl_guidServerUniq", "1", CVAR_ARCHIVE);

    // Changing one of the CVAR_USERINFO cvars makes CL_CheckUserinfo send the whole string to the
    // server again.
    Cvar_Get("name", "UnnamedPlayer", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("rate", "3000", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("snaps", "20", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("model", "torva", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("headmodel", "torva", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("team_model", "kesto", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("team_headmodel", "*kesto", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("g_redTeam", "Vaskens", CVAR_SERVERINFO | CVAR_ARCHIVE);
    Cvar_Get("g_blueTeam", "Devidu", CVAR_SERVERINFO | CVAR_ARCHIVE);
    Cvar_Get("color1", "4", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("color2", "5", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("handicap", "100", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("teamtask", "0", CVAR_USERINFO);
    Cvar_Get("sex", "male", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("password", "", CVAR_USERINFO);
    Cvar_Get("cg_predictItems", "1", CVAR_USERINFO | CVAR_ARCHIVE);
    Cvar_Get("cg_viewsize", "100", CVAR_ARCHIVE);
    // a TEMP cvar: a server's info string cannot make it hold commands that the demo loop runs
    Cvar_Get("nextdemo", "", CVAR_TEMP);
}

// Cvars come before the renderer's table, and cl_running is set only near the end, so CL_Frame and
// the other guarded functions do nothing while parts are missing.
void CL_Init(void) {
    Com_Printf("----- Client Initialization -----\n");
    Con_Init();
    CL_ClearState();
    cls.state = CONN_DISCONNECTED;
    cls.realtime = 0;

    CL_InitInput();
    CL_InitCvars();
    cl_paused = Cvar_Get("cl_paused", "0", CVAR_ROM);

    Cmd_AddCommand("cmd", CL_Cmd_f);
    Cmd_AddCommand("snd_restart", CL_Snd_Restart_f);
    Cmd_AddCommand("vid_restart", CL_Vid_Restart_f);
    CL_InitConnectCommands();
    CIN_InitCommands();
    CL_InitAVICommands();
    CL_InitServerCommands();
    CL_InitDemoCommands();

    CL_InitRef();
    SCR_Init();
    // Runs what is queued so far, with the commands registered above already in place.
    Cbuf_Execute();

    Cvar_Set("cl_running", "1");

    // The key file must exist before the GUID is made from it, and cl_guid is registered with its
    // flags before CL_UpdateGUID sets it.
    CL_GenerateIdentityKey();
    Cvar_Get("cl_guid", "", CVAR_USERINFO | CVAR_ROM);
    CL_UpdateGUID(NULL, 0);
    Com_Printf("----- Client Initialization Complete -----\n");
}
