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

#include <map>
#include <string>
#include <vector>

// == the recording renderer

struct cltRenderer_t {
    int beginRegistrations, beginFrames, endFrames, endRegistrations, shutdowns;
};

inline cltRenderer_t &CLT_Rec(void) {
    static cltRenderer_t r;
    return r;
}
inline void CLT_RecBeginRegistration(glConfig_t *config) {
    CLT_Rec().beginRegistrations++;
    memset(config, 0, sizeof(*config));
    config->vidWidth = 640;
    config->vidHeight = 480;
}
inline refHandle_t CLT_RecRegisterShader(const char *) { return 1; }
inline void CLT_RecBeginFrame(int) { CLT_Rec().beginFrames++; }
inline void CLT_RecEndFrame(int *, int *) { CLT_Rec().endFrames++; }
inline void CLT_RecEndRegistration(void) { CLT_Rec().endRegistrations++; }
inline void CLT_RecShutdown(int) { CLT_Rec().shutdowns++; }

// Puts the recording table in place of the renderer's.
inline void CLT_InstallRecorder(void) {
    memset(&re, 0, sizeof(re));
    re.BeginRegistration = CLT_RecBeginRegistration;
    re.RegisterShader = CLT_RecRegisterShader;
    re.BeginFrame = CLT_RecBeginFrame;
    re.EndFrame = CLT_RecEndFrame;
    re.EndRegistration = CLT_RecEndRegistration;
    re.Shutdown = CLT_RecShutdown;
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
    // the client take it through CL_PacketEvent.
    void Deliver(msg_t *msg) {
        SV_Netchan_Transmit(&chan, &queue, msg, challenge, "");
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
