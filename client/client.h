// The client's services as the rest of the engine calls them, and its three state records: cls
// (kept across connections), clc (one connection) and cl (one game state). The key, console and
// screen code reads and writes these records too.
#pragma once

#include "../common/common.h"
#include "../include/cgame_public.h"
#include "../include/tr_types.h"
#include "../include/ui_public.h"
#include "../renderer/tr_public.h"
#include "../vm/vm.h"

// == limits
#define PACKET_BACKUP 32  // snapshots and packet records kept; entry = number & 31
#define PACKET_MASK (PACKET_BACKUP - 1)
#define CMD_BACKUP 64  // user commands kept; entry = number & 63
#define CMD_MASK (CMD_BACKUP - 1)
#define MAX_PARSE_ENTITIES 2048  // snapshot entity ring; entry = index & 2047
#define MAX_DELTA_PARSE_AGE (MAX_PARSE_ENTITIES - 128)  // oldest delta base, in ring entries
#define MAX_JOYSTICK_AXIS 6
#define RESEND_TIME 3000  // ms between connection requests
#define PORT_UPDATE 27951

// == connection state; the client compares these numerically, so the order matters
typedef enum {
    CA_UNINITIALIZED = 0,  // cls cleared by CL_Shutdown
    CONN_DISCONNECTED = 1,
    CONN_CONNECTING = 3,   // "getchallenge" every RESEND_TIME
    CONN_CHALLENGING = 4,  // the connect request every RESEND_TIME
    CONN_CONNECTED = 5,    // channel up, waiting for the game state; downloads; demo start
    CONN_LOADING = 6,      // the client-game module is loading
    CONN_PRIMED = 7,       // waiting for the first valid snapshot
    CONN_ACTIVE = 8,
    CONN_CINEMATIC = 9
} connState_t;

// == which consumers take key input (cls.keyCatchers)
#define KEYCATCHER_CONSOLE 1
#define KEYCATCHER_UI 2
#define KEYCATCHER_MESSAGE 4
#define KEYCATCHER_CGAME 8

// A received snapshot.
typedef struct {
    int valid;
    int snapFlags;
    int serverTime;  // ms
    int messageNum;  // the channel message that brought it
    int deltaNum;    // message it was delta-coded from, -1 when complete in itself
    int ping;        // ms, 999 when no sent packet was answered
    byte areamask[32];
    int cmdNum;  // never written by the client
    playerState_t ps;
    int numEntities;
    int parseEntitiesNum;  // first entry in cl.parseEntities
    int serverCommandNum;  // clc.serverCommandSequence when it was parsed
} clSnap_t;

typedef struct {
    int p_cmdNumber;   // cl.cmdNumber when the packet was written
    int p_serverTime;  // server time of its newest command
    int p_realtime;    // cls.realtime when it was sent
} outPacket_t;

// One game state: cleared whole when a game state arrives, on disconnect and at start-up.
typedef struct {
    int timeoutcount;  // consecutive frames the server was silent past cl_timeout
    clSnap_t snap;     // the newest valid snapshot

    // the client-game clock
    int serverTime, oldServerTime, oldFrameServerTime, serverTimeDelta;
    int extrapolatedSnapshot;
    int newSnapshots;  // set by the parser

    gameState_t gameState;
    char mapname[MAX_VPATH];  // "maps/%s.bsp"
    int parseEntitiesNum;     // running index of the next free entry of parseEntities

    int mouseDx[2], mouseDy[2];
    int mouseIndex;
    int joystickAxis[MAX_JOYSTICK_AXIS];

    int cgameUserCmdValue;   // weapon set by the client-game module
    float cgameSensitivity;  // mouse scale set by the client-game module

    usercmd_t cmds[CMD_BACKUP];
    int cmdNumber;
    outPacket_t outPackets[PACKET_BACKUP];  // entry = channel outgoing sequence & 31

    vec3_t viewangles;
    int serverId;  // "sv_serverid" of the system info
    clSnap_t snapshots[PACKET_BACKUP];
    entityState_t entityBaselines[MAX_GENTITIES];
    entityState_t parseEntities[MAX_PARSE_ENTITIES];
} clientSession_t;

// One connection: cleared whole on disconnect.
typedef struct {
    int clientNum;
    int lastPacketSentTime;  // cls.realtime; -9999 forces a packet out
    int lastPacketTime;      // cls.realtime of the last packet from anyone
    netadr_t serverAddress;
    int connectTime;         // cls.realtime of the last connection request
    int connectPacketCount;  // requests since the last state change
    char serverMessage[MAX_STRING_CHARS];  // last "print" from the server

    int challenge;
    int checksumFeed;

    int reliableSequence, reliableAcknowledge;  // client commands: newest queued, newest acknowledged
    char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];

    int serverMessageSequence;  // of the last channel message received
    int serverCommandSequence;  // newest reliable server command received
    int lastExecutedServerCommand;
    char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];

    // download
    fileHandle_t download;  // file being written, 0 when none
    char downloadTempName[MAX_OSPATH];  // non-empty while a download runs
    char downloadName[MAX_OSPATH];
    int downloadBlock;  // next block expected
    int downloadCount;  // bytes received
    int downloadSize;   // bytes announced
    char downloadList[MAX_INFO_STRING];  // "@remote@local" pairs still to fetch
    int downloadRestart;  // a file arrived: restart the file system when the list is done

    // demo recording and playback
    char demoName[MAX_VPATH];
    bool spDemoRecording;  // started while the UI's single-player recording flag was set
    bool demorecording, demoplaying;
    bool demowaiting;  // a recording waits for a snapshot that is complete in itself
    bool firstDemoFrameSkipped;
    fileHandle_t demofile;
    int timeDemoFrames, timeDemoStart, timeDemoBaseTime;

    netchan_t netchan;
} clientConnection_t;

// Kept across connections: cleared whole only by CL_Shutdown.
typedef struct {
    connState_t state;
    int keyCatchers;  // KEYCATCHER_ bits
    char servername[MAX_OSPATH];  // as given to "connect"; "localhost" for the local server

    int rendererStarted, soundStarted, soundRegistered, uiStarted, cgameStarted;

    int framecount;
    int frametime;      // ms of the current frame
    int realtime;       // sum of all frame ms since CL_Init
    int realFrametime;  // the same ms, for the console slide

    netadr_t updateServer;
    char updateChallenge[MAX_STRING_CHARS];
    char updateInfoString[MAX_STRING_CHARS];

    glConfig_t glconfig;
    int charSetShader, whiteShader, consoleShader;
} clientStatic_t;

extern clientStatic_t cls;
extern clientConnection_t clc;
extern clientSession_t cl;

extern vm_t *cgvm, *uivm;  // NULL when not loaded
extern refExport_t re;     // every slot NULL while no renderer is loaded
extern int cl_connectedToPureServer, cl_connectedToCheatServer;

extern cvar_t *cl_noprint, *cl_timeout, *cl_shownet, *cl_showSend, *cl_timeNudge, *cl_showTimeDelta,
    *cl_freezeDemo, *cl_maxpackets, *cl_packetdup, *cl_run, *cl_yawspeed, *cl_pitchspeed, *cl_anglespeedkey,
    *cl_sensitivity, *cl_platformSensitivity, *cl_mouseAccel, *cl_freelook, *cl_showMouseRate, *cl_allowDownload,
    *cl_conXOffset, *cl_autoRecordDemo, *cl_aviFrameRate, *cl_forceavidemo, *cl_lanForcePackets,
    *cl_guidServerUniq, *cl_nodelta, *cl_debugMove, *m_pitch, *m_yaw, *m_forward, *m_side, *m_filter,
    *cl_activeAction, *cl_motd, *rconPassword, *rconAddress;

// == entry points of the common core
void CL_Init(void);
void CL_Frame(int msec);
void CL_Shutdown(void);
void CL_Disconnect(bool showMainMenu);
void CL_FlushMemory(void);
void CL_ShutdownAll(void);  // modules and renderer go before the hunk is cleared
void CL_MapLoading(void);   // a local map load begins
void CL_StartHunkUsers(void);
void CL_PacketEvent(netadr_t from, msg_t *msg);
void CL_ClearState(void);
bool CL_CheckPaused(void);
void CL_UpdateGUID(const char *prefix, int prefixLength);
void CL_GenerateIdentityKey(void);
void CL_ForwardCommandToServer(const char *string);
bool CL_GameCommand(void);
bool UI_GameCommand(void);
void CL_ConsolePrint(const char *txt);
void CIN_CloseAllVideos(void);

// == connecting (cl_connect.cpp)
void CL_AddReliableCommand(const char *cmd);
void CL_CheckForResend(void);
void CL_ConnectionlessPacket(netadr_t from, msg_t *msg);
void CL_RequestMotd(void);
void CL_SendPureChecksums(void);
void CL_InitConnectCommands(void);
void CL_ShutdownConnectCommands(void);

// == server messages (cl_parse.cpp) and downloads (cl_download.cpp)
void CL_ParseServerMessage(msg_t *msg);
void CL_SystemInfoChanged(void);
void CL_InitDownloads(void);
void CL_ParseDownload(msg_t *msg);
void CL_NextDownload(void);
void CL_DownloadsComplete(void);
void CL_AbortDownload(void);  // closes and removes a half-written file

// == input and user commands (cl_input.cpp)
void CL_InitInput(void);
void CL_ShutdownInput(void);
void CL_SendCmd(void);
void CL_WritePacket(void);
void CL_MouseEvent(int dx, int dy, int time);
void CL_JoystickEvent(int axis, int value, int time);

// == the modules (cl_cgame.cpp, cl_ui.cpp, and cl_vmcalls.cpp for the calls both serve)
void CL_InitCGame(void);
void CL_ShutdownCGame(void);
void CL_CGameRendering(int stereo);
void CL_SetCGameTime(void);
bool CL_GetSnapshot(int snapshotNumber, snapshot_t *snapshot);
bool CL_GetUserCmd(int cmdNumber, usercmd_t *ucmd);
bool CL_GetServerCommand(int serverCommandNumber);
void CL_InitUI(void);
void CL_ShutdownUI(void);
// The system-call handlers given to VM_Create: args[0] the number, the rest as the module passed them.
int32_t CL_CgameSystemCalls(int32_t *args);
int32_t CL_UISystemCalls(int32_t *args);
// Module addresses of a system call, checked against the image: a NULL where memory is needed, a
// negative count or a range that leaves the image is a drop error naming the module and the call.
void *CL_VMMemory(const char *module, int call, int32_t vmAddr, int32_t count, int32_t size);
void *CL_VMOptional(const char *module, int call, int32_t vmAddr, int32_t count, int32_t size);  // 0: NULL
const char *CL_VMText(const char *module, int call, int32_t vmAddr);
char *CL_VMBuffer(const char *module, int call, int32_t vmAddr, int32_t size);  // NULL for sizes below 1
// A service both modules have, under the client-game module's number (cgameImport_t) with the
// arguments at the same places: false when service is not one of them.
bool CL_CommonSystemCall(vm_t *vm, const char *module, int service, int32_t *args, int32_t *result);

// == demos (cl_demo.cpp)
void CL_InitDemoCommands(void);
void CL_ShutdownDemoCommands(void);
void CL_WriteDemoMessage(msg_t *msg, int headerBytes);
void CL_ReadDemoMessage(void);
void CL_StopRecord(void);  // ends a recording, if one runs, with its end record
void CL_AutoRecordDemo(void);  // the frame's cl_autoRecordDemo step
void CL_DemoCompleted(void);
void CL_NextDemo(void);

// == keys, console and screen, as the client calls them
void CL_InitKeyCommands(void);
void CL_KeyEvent(int key, int down, int time);
void CL_CharEvent(int key);
void Key_WriteBindings(fileHandle_t f);
void Key_ClearStates(void);  // every key that is down goes up
int Key_GetCatcher(void);    // the key-catcher bits
bool Key_AnyDown(void);      // some key is held
void Con_Init(void);
void Con_Close(void);
void Con_ClearNotify(void);
void Con_RunConsole(void);
void Con_SetLineWidth(int widthInChars);  // the console edit line
void SCR_Init(void);
void SCR_UpdateScreen(void);
void SCR_DebugGraph(float value, int color);

// The 2-D screen's scale: a rectangle of the 640 x 480 virtual screen in window pixels.
void SCR_AdjustFrom640(float *x, float *y, float *w, float *h);  // any may be NULL

// == RoQ cinematics (cl_cin.cpp): 16 handles, one shared decoder; safe from the render thread
typedef enum { CIN_IDLE = 0, CIN_PLAYING = 1, CIN_ENDED = 2, CIN_RESTARTED = 5 } cinStatus_t;
#define CIN_FLAG_SYSTEM 1  // the client's own full-screen video: CONN_CINEMATIC while it plays
#define CIN_FLAG_LOOP 2
#define CIN_FLAG_HOLD 4    // the last frame stays (CIN_IDLE) when the file ends
#define CIN_FLAG_SILENT 8
#define CIN_FLAG_SHADER 16  // shown on a surface by a video map
int SCR_PlayCinematic(const char *name, int x, int y, int w, int h, int flags);  // handle or -1
cinStatus_t CIN_RunCinematic(int handle);
cinStatus_t CIN_StopCinematic(int handle);
void CIN_SetExtents(int handle, int x, int y, int w, int h);
void CIN_SetLooping(int handle, bool loop);
void CIN_DrawCinematic(int handle);
void CIN_UploadCinematic(int handle);
void SCR_RunCinematic(void);  // the same for the client's own video
void SCR_DrawCinematic(void);
void SCR_StopCinematic(void);  // also stops all sounds
void CIN_InitCommands(void);
void CIN_ShutdownCommands(void);
const byte *CIN_Frame(int handle, int *width, int *height);  // the last decoded frame, NULL before one
cinStatus_t CIN_Status(int handle);  // CIN_ENDED for a free handle

// == the server browser (cl_servers.cpp): the lists the menu module shows, by source
#define AS_LOCAL 0
#define AS_MPLAYER 1
#define AS_GLOBAL 2
#define AS_FAVORITES 3
#define SORT_HOST 0  // sort keys of LAN_CompareServers
#define SORT_MAP 1
#define SORT_CLIENTS 2
#define SORT_GAME 3
#define SORT_PING 4
void CL_ServersResponsePacket(netadr_t from, msg_t *msg);  // a master's "getserversResponse"
void CL_ServerInfoPacket(netadr_t from, msg_t *msg);       // an "infoResponse", read past its line
void CL_ServerStatusResponse(netadr_t from, msg_t *msg);   // a "statusResponse", read past its line
void CL_InitServerCommands(void);
void CL_ShutdownServerCommands(void);
int LAN_GetServerCount(int source);  // -1 while a master request is outstanding
void LAN_GetServerAddressString(int source, int n, char *buf, int buflen);
void LAN_GetServerInfo(int source, int n, char *buf, int buflen);
int LAN_GetServerPing(int source, int n);  // -1 out of range or not pinged, 0 no answer
int LAN_ServerIsVisible(int source, int n);
void LAN_MarkServerVisible(int source, int n, bool visible);  // n -1: the whole list
int LAN_UpdateVisiblePings(int source);  // 1 while pings are under way
void LAN_ResetPings(int source);
void LAN_LoadCachedServers(void);
void LAN_SaveServersToCache(void);
int LAN_AddServer(int source, const char *name, const char *address);  // 1 added, 0 present, -1 full
void LAN_RemoveServer(int source, const char *address);
int LAN_CompareServers(int source, int sortKey, int sortDir, int s1, int s2);
int LAN_GetServerStatus(const char *serverAddress, char *serverStatus, int maxLen);  // 1 with the text
int LAN_GetPingQueueCount(void);
void LAN_ClearPing(int n);
void LAN_GetPing(int n, char *buf, int buflen, int *pingtime);
void LAN_GetPingInfo(int n, char *buf, int buflen);

// == AVI capture (cl_avi.cpp): the video writer is called from the render thread, the audio
// writer by the mixer on the main thread
bool CL_OpenAVIForWriting(const char *fileName);
bool CL_CloseAVI(void);
bool CL_VideoRecording(void);
void CL_TakeVideoFrame(void);
void CL_WriteAVIVideoFrame(const byte *imageBuffer, int size);
void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size);
void CL_CheckAVIFailure(void);  // raises, on the main thread, the error of a write that failed
void CL_FreeAVIBuffers(void);   // once no video-frame command can hold them (no capture open)
void CL_SetAVISizeLimit(uint32_t bytes);  // tests force roll-overs; 0: the real 2 GB limit
void CL_InitAVICommands(void);
void CL_ShutdownAVICommands(void);
