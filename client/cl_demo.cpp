// Demos: recording the server messages the client parses into "demos/%s.dm_%d" after a game state
// of the client's own making, and feeding them back through the same parser, also as a time demo
// that shows 50 ms of game per frame, and the automatic recording of every level ("video"
// captures a played demo: cl_avi.cpp). A demo file is outside input: its record lengths are
// checked before they are used, and a short file ends playback as a truncated one.
#include "client.h"

#include <ctype.h>
#include <stdlib.h>

#define DEMO_PROTOCOLS 3
static const int demo_protocols[DEMO_PROTOCOLS] = {66, 67, 68};  // tried in this order

// == recording

static void CL_WriteDemoWord(int32_t value) {
    byte b[4] = {(byte)value, (byte)(value >> 8), (byte)(value >> 16), (byte)((uint32_t)value >> 24)};
    FS_Write(b, sizeof(b), clc.demofile);
}

void CL_WriteDemoMessage(msg_t *msg, int headerBytes) {
    int len = msg->cursize - headerBytes;
    CL_WriteDemoWord(clc.serverMessageSequence);
    CL_WriteDemoWord(len);
    FS_Write(msg->data + headerBytes, len, clc.demofile);
}

void CL_StopRecord(void) {
    if (!clc.demorecording) return;
    CL_WriteDemoWord(-1);
    CL_WriteDemoWord(-1);
    FS_FCloseFile(clc.demofile);
    clc.demofile = 0;
    clc.demorecording = false;
    clc.spDemoRecording = false;
    Com_Printf("Stopped demo.\n");
}

static void CL_StopRecord_f(void) {
    if (!clc.demorecording) {
        Com_Printf("Not recording a demo.\n");
        return;
    }
    CL_StopRecord();
}

// "demo%i%i%i%i" with the four digits of number; numbers outside 0-9999 act as 9999.
static void CL_DemoFilename(int number, char *fileName, int size) {
    if (number < 0 || number > 9999) number = 9999;
    Com_sprintf(fileName, size, "demo%i%i%i%i", number / 1000, number / 100 % 10, number / 10 % 10, number % 10);
}

// The game state the recording starts from, as the server would have sent it: the current
// configstrings and baselines, and the numbers the next messages continue.
static void CL_WriteDemoGamestate(void) {
    static byte bufData[MAX_MSGLEN];
    msg_t buf;
    MSG_Init(&buf, bufData, sizeof(bufData));
    MSG_Bitstream(&buf);
    MSG_WriteLong(&buf, clc.reliableSequence);
    MSG_WriteByte(&buf, svc_gamestate);
    MSG_WriteLong(&buf, clc.serverCommandSequence);
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        if (!cl.gameState.stringOffsets[i]) continue;
        MSG_WriteByte(&buf, svc_configstring);
        MSG_WriteShort(&buf, i);
        MSG_WriteBigString(&buf, cl.gameState.stringData + cl.gameState.stringOffsets[i]);
    }
    entityState_t nullstate;
    memset(&nullstate, 0, sizeof(nullstate));
    for (int i = 0; i < MAX_GENTITIES; i++) {
        const entityState_t *ent = &cl.entityBaselines[i];
        if (!ent->number) continue;  // never set, and entity 0's is never written
        MSG_WriteByte(&buf, svc_baseline);
        MSG_WriteDeltaEntity(&buf, &nullstate, ent, true);
    }
    MSG_WriteByte(&buf, svc_end);
    MSG_WriteLong(&buf, clc.clientNum);
    MSG_WriteLong(&buf, clc.checksumFeed);
    MSG_WriteByte(&buf, svc_end);

    CL_WriteDemoWord(clc.serverMessageSequence - 1);
    CL_WriteDemoWord(buf.cursize);
    FS_Write(buf.data, buf.cursize, clc.demofile);
}

static void CL_Record_f(void) {
    if (Cmd_Argc() > 2) {
        Com_Printf("record <demoname>\n");
        return;
    }
    if (clc.demorecording) {
        if (!clc.spDemoRecording) Com_Printf("Already recording.\n");
        return;
    }
    if (cls.state != CONN_ACTIVE) {
        Com_Printf("You must be in a level to record.\n");
        return;
    }
    if (NET_IsLocalAddress(clc.serverAddress) && !Cvar_VariableValue("g_synchronousClients")) {
        Com_Printf("^3WARNING: You should set 'g_synchronousClients 1' for smoother demo recording\n");
    }

    char demoName[MAX_VPATH], name[MAX_OSPATH];
    if (Cmd_Argc() == 2) {
        V_strncpyz(demoName, Cmd_Argv(1), sizeof(demoName));
        Com_sprintf(name, sizeof(name), "demos/%s.dm_%d", demoName, PROTOCOL_VERSION);
    } else {
        // the first free number; when all are taken the last
        for (int number = 0; number <= 9999; number++) {
            CL_DemoFilename(number, demoName, sizeof(demoName));
            Com_sprintf(name, sizeof(name), "demos/%s.dm_%d", demoName, PROTOCOL_VERSION);
            if (!FS_FileExists(name)) break;
        }
    }

    Com_Printf("recording to %s.\n", name);
    clc.demofile = FS_FOpenFileWrite(name);
    if (!clc.demofile) {
        Com_Printf("ERROR: couldn't open.\n");
        return;
    }
    clc.demorecording = true;
    clc.spDemoRecording = Cvar_VariableValue("ui_recordSPDemo") != 0;
    V_strncpyz(clc.demoName, demoName, sizeof(clc.demoName));
    // the messages from here on need a snapshot that is complete in itself to start from
    clc.demowaiting = true;
    CL_WriteDemoGamestate();
}

// == automatic recording

// What a server's texts may put into a demo name: nothing that is a path, a blank or a command.
static void CL_DemoNamePart(char *out, int size, const char *in) {
    int n = 0;
    for (; *in && n < size - 1; in++) {
        unsigned char c = (unsigned char)*in;
        if (isalnum(c) || c == '.' || c == '_' || c == '-') out[n++] = (char)c;
    }
    out[n] = 0;
}

void CL_AutoRecordDemo(void) {
    if (!cl_autoRecordDemo->integer) return;
    if (cls.state != CONN_ACTIVE) {
        CL_StopRecord();
        return;
    }
    if (clc.demorecording || clc.demoplaying) return;

    vtime_t now;
    Com_RealTime(&now);
    char stamp[32];
    Com_sprintf(stamp, sizeof(stamp), "%04d%02d%02d%02d%02d%02d", 1900 + now.tm_year, now.tm_mon + 1, now.tm_mday,
                now.tm_hour, now.tm_min, now.tm_sec);

    char text[MAX_OSPATH], server[MAX_OSPATH], map[MAX_VPATH];
    V_strncpyz(text, cls.servername, sizeof(text));
    char *colon = strchr(text, ':');
    if (colon) *colon = '.';
    CL_DemoNamePart(server, sizeof(server), text);
    Com_StripExtension(Com_SkipPath(cl.mapname), text, sizeof(text));
    CL_DemoNamePart(map, sizeof(map), text);

    Cbuf_ExecuteText(EXEC_NOW, va("record %s-%s-%s", stamp, server, map));
}

// == playback

void CL_NextDemo(void) {
    char v[MAX_STRING_CHARS];
    V_strncpyz(v, Cvar_VariableString("nextdemo"), sizeof(v));
    Com_DPrintf("CL_NextDemo: %s\n", v);
    if (!v[0]) return;
    Cvar_Set("nextdemo", "");
    Cbuf_AddText(v);
    Cbuf_AddText("\n");
    Cbuf_Execute();
}

void CL_DemoCompleted(void) {
    if (com_timedemo->integer) {
        int time = Sys_Milliseconds() - clc.timeDemoStart;
        if (time > 0) {
            Com_Printf("%i frames, %3.1f seconds: %3.1f fps\n", clc.timeDemoFrames, time / 1000.0,
                       clc.timeDemoFrames * 1000.0 / time);
        }
    }
    CL_Disconnect(true);
    CL_NextDemo();
}

// One 32-bit little-endian word; false at the end of the file.
static bool CL_ReadDemoWord(int32_t *value) {
    byte b[4];
    if (FS_Read(b, sizeof(b), clc.demofile) != (int)sizeof(b)) return false;
    *value = (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
    return true;
}

void CL_ReadDemoMessage(void) {
    // not on the stack or the hunk: a game state in it flushes the hunk while it is parsed
    static byte bufData[MAX_MSGLEN];

    int32_t sequence, length;
    if (!clc.demofile || !CL_ReadDemoWord(&sequence)) {
        CL_DemoCompleted();
        return;
    }
    clc.serverMessageSequence = sequence;
    if (!CL_ReadDemoWord(&length) || length == -1) {
        CL_DemoCompleted();
        return;
    }
    if (length > MAX_MSGLEN) Com_Error(ERR_DROP, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");
    // no length below -1 is ever a read size: such a record ends the file as a cut one would
    if (length < 0 || FS_Read(bufData, length, clc.demofile) != length) {
        Com_Printf("Demo file was truncated.\n");
        CL_DemoCompleted();
        return;
    }

    msg_t buf;
    MSG_Init(&buf, bufData, sizeof(bufData));
    buf.cursize = length;
    clc.lastPacketTime = cls.realtime;  // no time-out while the file plays
    CL_ParseServerMessage(&buf);
}

static void CL_PlayDemo_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("playdemo <demoname>\n");
        return;
    }
    // the disconnect below may tokenize other text
    char arg[MAX_OSPATH];
    V_strncpyz(arg, Cmd_Argv(1), sizeof(arg));

    // a local server stops, without dropping the local client a second time
    Cvar_Set("sv_killserver", "2");
    CL_Disconnect(true);

    char name[MAX_OSPATH];
    name[0] = 0;
    fileHandle_t f = 0;
    int len = (int)strlen(arg);
    bool searched = true;
    if (len >= 7 && !V_stricmpn(arg + len - 6, ".dm_", 4)) {
        int protocol = atoi(arg + len - 2);
        bool known = false;
        for (int p : demo_protocols) known |= p == protocol;
        if (known) {
            Com_sprintf(name, sizeof(name), "demos/%s", arg);
            FS_FOpenFileRead(name, &f, true);
            searched = false;
        } else {
            Com_Printf("Protocol %d not supported for demos\n", protocol);
            arg[len - 6] = 0;
        }
    }
    if (searched) {
        for (int p : demo_protocols) {
            Com_sprintf(name, sizeof(name), "demos/%s.dm_%d", arg, p);
            FS_FOpenFileRead(name, &f, true);
            if (f) {
                Com_Printf("Demo file: %s\n", name);
                break;
            }
            Com_Printf("Not found: %s\n", name);
        }
    }
    if (!f) Com_Error(ERR_DROP, "couldn't open %s", name);

    clc.demofile = f;
    V_strncpyz(clc.demoName, arg, sizeof(clc.demoName));
    Con_Close();
    cls.state = CONN_CONNECTED;
    clc.demoplaying = true;
    V_strncpyz(cls.servername, arg, sizeof(cls.servername));

    // the first record's game state loads the client-game module, which leaves the state primed
    while (cls.state >= CONN_CONNECTED && cls.state < CONN_PRIMED) CL_ReadDemoMessage();
    clc.firstDemoFrameSkipped = false;
}

// == commands

static const struct {
    const char *name;
    xcommand_t function;
} demo_commands[] = {
    {"record", CL_Record_f},
    {"demo", CL_PlayDemo_f},
    {"stoprecord", CL_StopRecord_f},
};

void CL_InitDemoCommands(void) {
    for (const auto &c : demo_commands) Cmd_AddCommand(c.name, c.function);
}

void CL_ShutdownDemoCommands(void) {
    for (const auto &c : demo_commands) Cmd_RemoveCommand(c.name);
}
