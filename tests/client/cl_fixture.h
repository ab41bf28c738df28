// The client's unit tests: the whole engine booted once as a client over the platform stand-ins
// (renderer and sound on their stand-ins, the test menu module as bytecode), a recording renderer
// table in place of the real one, and a fake server made of the engine's own message and server
// channel code that builds game states and snapshots and reads what the client sends.
#pragma once

#include "client/client.h"
#include "tests/client/clmod_bytecode.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_net.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

#include <stdarg.h>

#include <map>
#include <string>
#include <vector>

// == the recording renderer

struct cltRenderer_t {
    int beginRegistrations, beginFrames, endFrames, endRegistrations, shutdowns;
    std::string calls;  // one line per call a module's system call reaches, with its arguments
};

inline cltRenderer_t &CLT_Rec(void) {
    static cltRenderer_t r;
    return r;
}
inline void CLT_RecCall(const char *fmt, ...) V_PRINTF(1, 2);
inline void CLT_RecCall(const char *fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    CLT_Rec().calls += line;
    CLT_Rec().calls += "\n";
}
inline void CLT_RecBeginRegistration(glConfig_t *config) {
    CLT_Rec().beginRegistrations++;
    memset(config, 0, sizeof(*config));
    config->vidWidth = 640;
    config->vidHeight = 480;
}
// Handles are the name's length and a kind number, so that a call's answer shows what it was asked.
inline refHandle_t CLT_RecHandle(const char *kind, int base, const char *name) {
    CLT_RecCall("%s %s", kind, name);
    return base + (int)strlen(name);
}
inline refHandle_t CLT_RecRegisterModel(const char *name) { return CLT_RecHandle("model", 100, name); }
inline refHandle_t CLT_RecRegisterSkin(const char *name) { return CLT_RecHandle("skin", 200, name); }
inline refHandle_t CLT_RecRegisterShader(const char *name) { return CLT_RecHandle("shader", 300, name); }
inline refHandle_t CLT_RecRegisterShaderNoMip(const char *name) { return CLT_RecHandle("nomip", 400, name); }
inline void CLT_RecLoadWorld(const char *name) { CLT_RecCall("world %s", name); }
inline void CLT_RecSetWorldVisData(const byte *) {}
inline void CLT_RecClearScene(void) { CLT_RecCall("clear"); }
inline void CLT_RecAddRefEntity(const refEntity_t *e) {
    CLT_RecCall("entity %d %d %g %g %g", e->reType, e->frame, e->origin[0], e->origin[1], e->origin[2]);
}
inline void CLT_RecAddPoly(refHandle_t shader, int numVerts, const polyVertex_t *verts, int numPolys) {
    CLT_RecCall("poly %d %d %d %g %d", shader, numVerts, numPolys, verts[numVerts * numPolys - 1].xyz[1],
                verts[numVerts * numPolys - 1].modulate[0]);
}
inline int CLT_RecLightForPoint(vec3_t point, vec3_t ambient, vec3_t directed, vec3_t dir) {
    CLT_RecCall("lightfor %g", point[0]);
    for (int i = 0; i < 3; i++) ambient[i] = 1, directed[i] = 2, dir[i] = 3;
    return 1;
}
inline void CLT_RecAddLight(const vec3_t org, float intensity, float r, float g, float b) {
    CLT_RecCall("light %g %g %g %g %g", org[0], intensity, r, g, b);
}
inline void CLT_RecAddAdditiveLight(const vec3_t org, float intensity, float r, float g, float b) {
    CLT_RecCall("additive %g %g %g %g %g", org[0], intensity, r, g, b);
}
inline void CLT_RecRenderScene(const sceneDef_t *fd) { CLT_RecCall("scene %d %d %d %g", fd->width, fd->height, fd->time, fd->fieldOfViewY); }
inline void CLT_RecSetColor(const float *) {}
inline void CLT_RecDrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, refHandle_t shader) {
    // the client's own console and screen pictures are not the modules'
    if (shader == cls.charSetShader || shader == cls.whiteShader || shader == cls.consoleShader) return;
    CLT_RecCall("pic %g %g %g %g %g %g %g %g %d", x, y, w, h, s1, t1, s2, t2, shader);
}
inline void CLT_RecDrawStretchRaw(int, int, int, int, int, int, const byte *, int, int) {}
inline void CLT_RecUploadCinematic(int, int, int, int, const byte *, int, int) {}
inline void CLT_RecBeginFrame(int) { CLT_Rec().beginFrames++; }
inline void CLT_RecEndFrame(int *, int *) { CLT_Rec().endFrames++; }
inline int CLT_RecMarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                                int maxFragments, decalFragment_t *fragments) {
    CLT_RecCall("marks %d %g %g %d %d", numPoints, points[numPoints - 1][1], projection[2], maxPoints, maxFragments);
    pointBuffer[0] = 7;
    fragments[maxFragments - 1].numPoints = 1;
    return 1;
}
inline int CLT_RecLerpTag(orientation_t *tag, refHandle_t model, int start, int end, float frac, const char *name) {
    CLT_RecCall("tag %d %d %d %g %s", model, start, end, frac, name);
    tag->origin[0] = 5;
    return 1;
}
inline void CLT_RecModelBounds(refHandle_t model, vec3_t mins, vec3_t maxs) {
    CLT_RecCall("bounds %d", model);
    mins[0] = -1, maxs[0] = 1;
}
inline void CLT_RecRegisterFont(const char *name, int pointSize, fontRecord_t *font) {
    CLT_RecCall("font %s %d", name, pointSize);
    font->pointScale = 0.5f;
}
inline void CLT_RecRemapShader(const char *oldShader, const char *newShader, const char *offset) {
    CLT_RecCall("remap %s %s %s", oldShader, newShader, offset);
}
inline int CLT_RecGetEntityToken(char *buffer, int size) {
    CLT_RecCall("token %d", size);
    V_strncpyz(buffer, "{", size);
    return 1;
}
inline int CLT_RecInPVS(const vec3_t a, const vec3_t b) {
    CLT_RecCall("pvs %g %g", a[0], b[0]);
    return 1;
}
inline void CLT_RecTakeVideoFrame(int, int, byte *, byte *, int) {}
inline void CLT_RecEndRegistration(void) { CLT_Rec().endRegistrations++; }
inline void CLT_RecShutdown(int) { CLT_Rec().shutdowns++; }

// Puts the recording table in place of the renderer's.
inline void CLT_InstallRecorder(void) {
    re.Shutdown = CLT_RecShutdown;
    re.BeginRegistration = CLT_RecBeginRegistration;
    re.RegisterModel = CLT_RecRegisterModel;
    re.RegisterSkin = CLT_RecRegisterSkin;
    re.RegisterShader = CLT_RecRegisterShader;
    re.RegisterShaderNoMip = CLT_RecRegisterShaderNoMip;
    re.LoadWorld = CLT_RecLoadWorld;
    re.SetWorldVisData = CLT_RecSetWorldVisData;
    re.EndRegistration = CLT_RecEndRegistration;
    re.ClearScene = CLT_RecClearScene;
    re.AddRefEntityToScene = CLT_RecAddRefEntity;
    re.AddPolyToScene = CLT_RecAddPoly;
    re.LightForPoint = CLT_RecLightForPoint;
    re.AddLightToScene = CLT_RecAddLight;
    re.AddAdditiveLightToScene = CLT_RecAddAdditiveLight;
    re.RenderScene = CLT_RecRenderScene;
    re.SetColor = CLT_RecSetColor;
    re.DrawStretchPic = CLT_RecDrawStretchPic;
    re.DrawStretchRaw = CLT_RecDrawStretchRaw;
    re.UploadCinematic = CLT_RecUploadCinematic;
    re.BeginFrame = CLT_RecBeginFrame;
    re.EndFrame = CLT_RecEndFrame;
    re.MarkFragments = CLT_RecMarkFragments;
    re.LerpTag = CLT_RecLerpTag;
    re.ModelBounds = CLT_RecModelBounds;
    re.RegisterFont = CLT_RecRegisterFont;
    re.RemapShader = CLT_RecRemapShader;
    re.GetEntityToken = CLT_RecGetEntityToken;
    re.inPVS = CLT_RecInPVS;
    re.TakeVideoFrame = CLT_RecTakeVideoFrame;
    static_assert(sizeof(refExport_t) == 30 * sizeof(void *), "every slot is set above");
    CLT_Rec() = cltRenderer_t{};
}

// == the booted client

// name: the test program's own base folder, since the programs run side by side.
inline void CLT_Boot(const char *name) {
    Sys_StubSetClock(5000000);
    Test_Boot(name, "// the client's tests\n", NULL, "+set dedicated 0 +set cl_motd 0 +set vm_cgame 2 +set vm_ui 2");
    CLM_WriteModules(Test_BootGameDir());
    CLT_InstallRecorder();
}

// The text of the drop (or disconnect) error body raised, "" when none.
template <class F>
std::string CLT_Error(F &&body) {
    Sys_StubAdvanceClock(200);  // apart from the last error: no burst that turns fatal
    try {
        body();
    } catch (const comError_t &) {
        return com_errorMessage;
    }
    return "";
}

// One datagram of the given bytes to the client, as the socket brings it from from.
inline void CLT_Deliver(netadr_t from, const std::string &packet) {
    byte data[MAX_MSGLEN_RECEIVE];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    memcpy(data, packet.data(), packet.size());
    msg.cursize = (int)packet.size();
    CL_PacketEvent(from, &msg);
}

// == the fake server

#define CLT_SERVER_PORT 27960

inline netadr_t CLT_ServerAdr(int last = 1, int port = CLT_SERVER_PORT) {
    netadr_t a;
    memset(&a, 0, sizeof(a));
    a.type = NA_IP;
    a.ip[0] = 127, a.ip[3] = (byte)last;
    a.port = NET_PortFromHost(port);
    return a;
}

struct CLT_Server {
    netadr_t adr = CLT_ServerAdr();
    netchan_t chan;
    netchanQueue_t queue = {NULL, &queue.head};
    char commands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];  // its reliable server commands
    int challenge = 4321;

    CLT_Server() {
        memset(&chan, 0, sizeof(chan));
        memset(commands, 0, sizeof(commands));
    }
    ~CLT_Server() { SV_Netchan_ClearQueue(&queue); }

    // The client as connected to this server, the channel up, in state.
    void Connect(connState_t state = CONN_CONNECTED) {
        CL_Disconnect(false);
        Sys_NetStubTakePackets();
        cls.state = state;
        V_strncpyz(cls.servername, "127.0.0.1", sizeof(cls.servername));
        clc.serverAddress = adr;
        clc.challenge = challenge;
        Netchan_Setup(NS_CLIENT, &clc.netchan, adr, net_vport->integer);
        Netchan_Setup(NS_SERVER, &chan, adr, net_vport->integer);
        clc.lastPacketTime = cls.realtime;
    }

    // A message in bit mode that begins with the acknowledgement.
    static void Begin(msg_t *msg, byte *data, int size, int ack) {
        MSG_Init(msg, data, size);
        MSG_Bitstream(msg);
        MSG_WriteLong(msg, ack);
    }

    // Hands a built message to the parser as if message sequence had brought it.
    static void Parse(msg_t *msg, int sequence) {
        clc.serverMessageSequence = sequence;
        MSG_BeginReading(msg);
        CL_ParseServerMessage(msg);
    }

    // Sends a built message (svc_end is added) through the server side of the channel and lets
    // the client take it through CL_PacketEvent; key: the client command the message acknowledges,
    // which scrambles it.
    void Deliver(msg_t *msg, const char *key = "") {
        SV_Netchan_Transmit(&chan, &queue, msg, challenge, key);
        for (const sysNetPacket_t &p : Sys_NetStubTakePackets()) {
            byte data[MAX_MSGLEN_RECEIVE];
            msg_t in;
            MSG_Init(&in, data, sizeof(data));
            memcpy(data, p.data.data(), p.data.size());
            in.cursize = (int)p.data.size();
            CL_PacketEvent(adr, &in);
        }
    }

    // The channel messages the client sent since the last call, each read past its header.
    std::vector<std::string> Received(std::vector<int> *headers = NULL) {
        std::vector<std::string> out;
        for (const sysNetPacket_t &p : Sys_NetStubTakePackets()) {
            byte data[MAX_MSGLEN_RECEIVE];
            msg_t m;
            MSG_Init(&m, data, sizeof(data));
            memcpy(data, p.data.data(), p.data.size());
            m.cursize = (int)p.data.size();
            if (*(int32_t *)data == -1) continue;
            if (!SV_Netchan_Process(&chan, &m, challenge, commands)) continue;
            out.push_back(std::string((const char *)data, m.cursize));
            if (headers) headers->push_back(m.readcount);
        }
        return out;
    }
};

// The reliable client commands a channel message holds (read past its three header words).
inline std::vector<std::string> CLT_ClientCommands(const std::string &message, int readcount) {
    std::vector<std::string> out;
    std::string copy = message;
    msg_t m;
    MSG_Init(&m, (byte *)&copy[0], (int)copy.size());
    m.cursize = (int)copy.size();
    m.readcount = readcount;
    MSG_Bitstream(&m);
    m.bit = readcount * 8;
    for (int i = 0; i < 3; i++) MSG_ReadLong(&m);
    while (MSG_ReadByte(&m) == clc_clientCommand) {
        MSG_ReadLong(&m);
        out.push_back(MSG_ReadString(&m));
    }
    return out;
}

// What the client queued as reliable commands since sequence from (exclusive).
inline std::vector<std::string> CLT_Queued(int from) {
    std::vector<std::string> out;
    for (int i = from + 1; i <= clc.reliableSequence; i++) out.push_back(clc.reliableCommands[i & 63]);
    return out;
}

// == messages of the fake server

// An entity at x on the x axis, all else zero.
inline entityState_t CLT_Ent(int number, float x) {
    entityState_t e;
    memset(&e, 0, sizeof(e));
    e.number = number;
    e.origin[0] = x;
    return e;
}

// A game state message: configstrings, baselines, client 3, feed 77.
inline void CLT_Gamestate(msg_t *msg, byte *data, int size, const std::map<int, std::string> &cs,
                          const std::vector<entityState_t> &baselines = {}, int commandSequence = 0) {
    CLT_Server::Begin(msg, data, size, 0);
    MSG_WriteByte(msg, svc_gamestate);
    MSG_WriteLong(msg, commandSequence);
    for (const auto &c : cs) {
        MSG_WriteByte(msg, svc_configstring);
        MSG_WriteShort(msg, c.first);
        MSG_WriteBigString(msg, c.second.c_str());
    }
    entityState_t nullstate;
    memset(&nullstate, 0, sizeof(nullstate));
    for (const entityState_t &b : baselines) {
        MSG_WriteByte(msg, svc_baseline);
        MSG_WriteDeltaEntity(msg, &nullstate, &b, true);
    }
    MSG_WriteByte(msg, svc_end);
    MSG_WriteLong(msg, 3);
    MSG_WriteLong(msg, 77);
    MSG_WriteByte(msg, svc_end);
    ASSERT_FALSE(msg->overflowed);
}

// A snapshot message of the given entities, delta-coded against the one of message `from`
// (holding fromEnts), 0 for none; reliable server command commandNumber before it when given.
inline void CLT_Snapshot(msg_t *msg, byte *data, int size, int sequence, int from, int serverTime,
                         const std::vector<entityState_t> &ents, const std::vector<entityState_t> &fromEnts,
                         int areaBytes = 4, const char *command = NULL, int commandNumber = 0) {
    CLT_Server::Begin(msg, data, size, clc.reliableSequence);
    if (command) {
        MSG_WriteByte(msg, svc_serverCommand);
        MSG_WriteLong(msg, commandNumber);
        MSG_WriteString(msg, command);
    }
    MSG_WriteByte(msg, svc_snapshot);
    MSG_WriteLong(msg, serverTime);
    MSG_WriteByte(msg, from ? sequence - from : 0);
    MSG_WriteByte(msg, 0);
    MSG_WriteByte(msg, areaBytes);
    byte mask[64];
    memset(mask, 0xff, sizeof(mask));
    MSG_WriteData(msg, mask, areaBytes);
    playerState_t ps;
    memset(&ps, 0, sizeof(ps));
    ps.commandTime = serverTime;
    ps.clientNum = 3;
    MSG_WriteDeltaPlayerstate(msg, NULL, &ps);
    // the merge of the two sorted lists, as the server writes it
    size_t i = 0, j = 0;
    while (i < ents.size() || j < fromEnts.size()) {
        int n = i < ents.size() ? ents[i].number : 9999, o = j < fromEnts.size() ? fromEnts[j].number : 9999;
        if (n == o) {
            MSG_WriteDeltaEntity(msg, &fromEnts[j], &ents[i], false);
            i++, j++;
        } else if (n < o) {
            MSG_WriteDeltaEntity(msg, &cl.entityBaselines[n], &ents[i], true);
            i++;
        } else {
            MSG_WriteDeltaEntity(msg, &fromEnts[j], NULL, true);
            j++;
        }
    }
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    MSG_WriteByte(msg, svc_end);
}
