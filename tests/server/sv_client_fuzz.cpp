// Fuzzes the server's reading of a connected client's messages: the channel and its unscrambling,
// SV_ExecuteClientMessage, reliable client commands (userinfo, the pure check's pak checksums,
// downloads and their names, and what goes to the game module), batches of user moves, and the
// messages the server sends back (gamestates, snapshots, download blocks, queued fragments).
// Every input starts from a client that has just connected through getchallenge and connect.
// Input: a settings byte (bit 0 sv_pure, bit 1 sv_allowDownload, bit 2 sv_floodProtect), then
// operations: 0 a client command (its text up to a zero byte, the next sequence number), 1 a
// command with a sequence offset byte, 2 user moves (count, then a time step byte each, a delta
// flag in the count's top bit), 3 raw bytes (a length byte and the bytes), 4 send the message
// (serverId, acknowledgement and reliable-acknowledgement offsets from one byte), 5 server frames
// (a count byte). The message under way is sent at the end.
// Seeds: tests/server/sv_client_fuzz.seeds.
#include "tests/server/sv_fuzz.h"
#include "tools/wavwrite/wav_write.h"

struct svfInput_t {
    const uint8_t *data;
    size_t size;
    int Byte(void) {
        if (!size) return -1;
        size--;
        return *data++;
    }
    std::string Text(void) {
        std::string t;
        while (size && *data) t += (char)*data++, size--;
        if (size) data++, size--;
        return t;
    }
};

// The client's side: its channel to the server, the server's messages rebuilt, its commands.
struct svfPeer_t {
    netadr_t adr = SVF_Adr(10, 0, 0, 1, 5000);
    client_t *cl = NULL;
    netchan_t chan, in;
    int sequence = 0;  // the last client command sent
    char commands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
};

static svfPeer_t peer;
static byte body[MAX_MSGLEN];
static msg_t msg;

static void SVF_Init(void) {
    static bool done;
    SVF_Start("sv_client_fuzz");
    if (done) return;
    done = true;
    // a pak that may be downloaded: referenced by a read of its member
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 131 + (i >> 5));
    WW_WriteFile(Test_BootGameDir() + "/zfuzz.pk3", WW_WriteZip({{"dl/fuzz.dat", bytes, false}}));
    FS_Restart(0);
    void *buf = NULL;
    FS_ReadFile("dl/fuzz.dat", &buf);
    if (buf) FS_FreeFile(buf);
}

// A fresh connection in slot 0, through the connectionless handshake.
static bool SVF_Connect(void) {
    SVF_FreeClients();
    std::string challenge = std::string(4, '\xff') + "getchallenge";
    SVF_Deliver(peer.adr, challenge.data(), challenge.size());
    int value = SVF_TakeChallenge();
    Sys_StubAdvanceClock(1000);
    std::string userinfo = "\\name\\fuzzer\\rate\\25000\\snaps\\20\\protocol\\68\\vport\\" +
                           std::to_string(Cvar_VariableIntegerValue("net_vport")) + "\\challenge\\" +
                           std::to_string(value);
    std::string connect = SVF_ConnectPacket(userinfo);
    SVF_Deliver(peer.adr, connect.data(), connect.size());
    Sys_NetStubTakePackets();
    peer.cl = NULL;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        if (svs.clients[i].state == CS_CONNECTED) peer.cl = &svs.clients[i];
    }
    if (!peer.cl) return false;
    Netchan_Setup(NS_CLIENT, &peer.chan, SVF_Adr(10, 9, 9, 9, PORT_SERVER), 0);
    Netchan_Setup(NS_CLIENT, &peer.in, SVF_Adr(10, 9, 9, 9, PORT_SERVER), 0);
    peer.sequence = 0;
    memset(peer.commands, 0, sizeof(peer.commands));
    return true;
}

// The server's datagrams to the client, through the client's channel; the rest is dropped.
static void SVF_Receive(void) {
    static byte buffer[MAX_MSGLEN_RECEIVE];
    for (const sysNetPacket_t &p : Sys_NetStubTakePackets()) {
        if (!NET_CompareAdr(p.to, peer.adr) || p.data.size() > sizeof(buffer)) continue;
        memcpy(buffer, p.data.data(), p.data.size());
        msg_t m;
        MSG_Init(&m, buffer, sizeof(buffer));
        m.cursize = (int)p.data.size();
        CL_Netchan_Process(&peer.in, &m, peer.cl->challenge, peer.commands);
    }
}

static void SVF_Begin(int serverId, int ack, int reliableAck) {
    MSG_Init(&msg, body, sizeof(body));
    msg.maxsize = MAX_MSGLEN - 64;  // room for the channel's end byte
    MSG_WriteLong(&msg, serverId);
    MSG_WriteLong(&msg, ack);
    MSG_WriteLong(&msg, reliableAck);
}

static void SVF_Send(void) {
    if (msg.overflowed) return;
    CL_Netchan_Transmit(&peer.chan, &msg, peer.cl->challenge, peer.cl->reliableCommands);
    while (peer.chan.unsentFragments) CL_Netchan_TransmitNextFragment(&peer.chan);
    for (const sysNetPacket_t &p : Sys_NetStubTakePackets()) {
        Fuzz_Run([&] { SVF_Deliver(peer.adr, p.data.data(), p.data.size()); });
        if (!peer.cl || peer.cl->state == CS_FREE) return;
    }
}

static void SVF_Frames(int count) {
    for (int i = 0; i < count; i++) {
        svs.time += 50;
        Fuzz_Run([] { SV_SendClientMessages(); });
        SVF_Receive();
    }
}

static void SVF_WriteMoves(svfInput_t &in) {
    int count = in.Byte();
    if (count < 0) return;
    MSG_WriteByte(&msg, count & 0x80 ? clc_moveNoDelta : clc_move);
    count &= 0x3f;
    MSG_WriteByte(&msg, count);
    int key = sv.checksumFeed ^ peer.in.incomingSequence ^
              Com_HashKey(peer.cl->reliableCommands[peer.cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)], 32);
    usercmd_t from, to;
    memset(&from, 0, sizeof(from));
    for (int i = 0; i < count && i < MAX_PACKET_USERCMDS; i++) {
        to = from;
        int step = in.Byte();
        to.serverTime = svs.time + (step < 0 ? 0 : step * 8) - 500;
        to.buttons = step;
        to.angles[1] = step * 97;
        to.forwardMove = (signed char)step;
        MSG_WriteDeltaUsercmdKey(&msg, key, &from, &to);
        from = to;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SVF_Init();
    svfInput_t in{data, size};
    int settings = in.Byte();
    if (settings < 0) return 0;
    Cvar_Set("sv_pure", settings & 1 ? "1" : "0");
    Cvar_Set("sv_allowDownload", settings & 2 ? "1" : "0");
    Cvar_Set("sv_floodProtect", settings & 4 ? "1" : "0");
    Fuzz_Run([] { SVF_Start("sv_client_fuzz"); });
    if (!SVF_Connect()) __builtin_trap();  // the handshake itself must work every time

    SVF_Begin(sv.serverId, peer.in.incomingSequence, peer.cl->reliableSequence);
    bool pending = true;
    for (int op; peer.cl && peer.cl->state != CS_FREE && (op = in.Byte()) >= 0;) {
        if (!com_sv_running->integer) break;  // a command ended the level
        switch (op % 6) {
        case 0:
        case 1: {
            int offset = op % 6 == 1 ? in.Byte() - 128 : 1;
            std::string text = in.Text();
            int sequence = peer.sequence + offset;
            V_strncpyz(peer.commands[sequence & (MAX_RELIABLE_COMMANDS - 1)], text.c_str(), MAX_STRING_CHARS);
            MSG_WriteByte(&msg, clc_clientCommand);
            MSG_WriteLong(&msg, sequence);
            MSG_WriteString(&msg, text.c_str());
            if (offset == 1) peer.sequence = sequence;
            break;
        }
        case 2: SVF_WriteMoves(in); break;
        case 3: {
            int length = in.Byte();
            for (int i = 0; i < length && in.size; i++) MSG_WriteByte(&msg, in.Byte());
            break;
        }
        case 4: {
            int how = in.Byte();
            if (how < 0) how = 0;
            if (how & 7) MSG_WriteByte(&msg, clc_end);
            SVF_Send();
            if (!peer.cl || peer.cl->state == CS_FREE) break;
            int serverId = how & 8 ? sv.serverId - 1 - (how >> 6) : sv.serverId;
            int ack = peer.in.incomingSequence - ((how >> 4) & 3);
            SVF_Begin(serverId, ack, peer.cl->reliableSequence - ((how >> 6) & 3));
            break;
        }
        default: SVF_Frames((in.Byte() & 15) + 1); break;
        }
        pending = op % 6 != 4;
    }
    if (pending && peer.cl && peer.cl->state != CS_FREE && com_sv_running->integer) {
        MSG_WriteByte(&msg, clc_end);
        SVF_Send();
        SVF_Frames(2);
    }
    Sys_NetStubTakePackets();
    Sys_StubTakeOutput();
    return 0;
}
