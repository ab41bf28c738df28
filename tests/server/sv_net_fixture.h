// Packets for the server's tests: addresses, connectionless requests and their replies through the
// stand-in sockets, the handshake of a joining client, and the client's side of a connection (its
// channel and scrambling) that builds sequenced packets and rebuilds the server's messages.
#pragma once

#include "tests/server/sv_fixture.h"
#include "tests/support/sys_net.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// == the game module
// vmMain logs every entry (command, a0, a1) through VMT_TRAP_SUM and answers 0, except
// GAME_CLIENT_CONNECT, which answers the word at SVT_REFUSAL: 0 accepts, SVT_REFUSAL_TEXT refuses.
enum { SVT_REFUSAL = 0, SVT_REFUSAL_TEXT = 4 };
#define SVT_REFUSAL_MESSAGE "go away"

inline vm_t *SVT_LoadGame(void) {
    vmAsm_t a;
    int32_t words[4] = {0};
    memcpy(&words[1], SVT_REFUSAL_MESSAGE, sizeof(SVT_REFUSAL_MESSAGE));
    Asm_Data(&a, words, 4, "refusal");
    Asm_Bss(&a, VM_STACK_SIZE, "stack");
    int vmMain = Asm_NewLabel(&a), accept = Asm_NewLabel(&a);
    Asm_Proc(&a, vmMain, "vmMain", ASM_FRAME_AUTO);
    for (int k = 0; k < 3; k++) {
        Asm_Param(&a, k);
        Asm_Op(&a, OP_LOAD4);
        Asm_Arg(&a, 8 + 4 * k);
    }
    Asm_SystemCall(&a, VMT_TRAP_SUM);
    Asm_Op(&a, OP_POP);
    Asm_Param(&a, 0);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, GAME_CLIENT_CONNECT);
    Asm_Branch(&a, OP_NE, accept);
    Asm_Const(&a, SVT_REFUSAL);
    Asm_Op(&a, OP_LOAD4);
    Asm_Return(&a);
    Asm_Bind(&a, accept);
    Asm_Const(&a, 0);
    Asm_Return(&a);
    Asm_EndProc(&a);
    VMT_Log().calls.clear();
    return VMT_Load("svnet", &a);
}

// A server of maxclients slots running a level with that module, the game's entities and player
// states in the given arrays (maxclients of each, cleared), its clock at 100 s and every sender's
// rate-limit bucket drained.
inline void SVT_StartGame(int maxclients, sharedEntity_t *ents, playerState_t *ps) {
    SVT_Start(maxclients);
    gvm = SVT_LoadGame();
    ASSERT_TRUE(gvm != NULL);
    memset(ps, 0, sizeof(*ps) * maxclients);
    memset(ents, 0, sizeof(*ents) * maxclients);
    SV_LocateGameData(ents, maxclients, sizeof(*ents), ps, sizeof(*ps));
    sv.state = SS_GAME;
    svs.time = 100000;
    Sys_StubAdvanceClock(60000);
}

inline void SVT_RefuseConnects(bool refuse) {
    int32_t w = refuse ? SVT_REFUSAL_TEXT : 0;
    memcpy(gvm->dataImage + SVT_REFUSAL, &w, 4);
}

// The game entries called since the last take, each {command, a0, a1}.
inline std::vector<std::vector<int32_t>> SVT_TakeGameCalls(void) {
    std::vector<std::vector<int32_t>> out;
    for (const auto &c : VMT_Log().calls) {
        if (c[0] == VMT_TRAP_SUM) out.push_back({c[1], c[2], c[3]});
    }
    VMT_Log().calls.clear();
    return out;
}

// == addresses and datagrams

inline netadr_t SVT_Adr(int a, int b, int c, int d, int port) {
    netadr_t adr;
    EXPECT_TRUE(NET_StringToAdr(va("%i.%i.%i.%i:%i", a, b, c, d, port), &adr));
    return adr;
}

inline netadr_t SVT_Loopback(void) {
    netadr_t adr;
    memset(&adr, 0, sizeof(adr));
    adr.type = NA_LOOPBACK;
    return adr;
}

// Where the tests' clients send their sequenced packets.
inline netadr_t SVT_ServerAdr(void) { return SVT_Adr(10, 9, 9, 9, PORT_SERVER); }

// A datagram received by the server as the event loop hands it over: in a MAX_MSGLEN_RECEIVE
// buffer whose bytes past the datagram hold fill (what an earlier, longer datagram left there).
inline void SVT_Deliver(netadr_t from, const std::string &bytes, char fill = 0) {
    static byte buffer[MAX_MSGLEN_RECEIVE];
    memset(buffer, fill, sizeof(buffer));
    memcpy(buffer, bytes.data(), bytes.size());
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    msg.cursize = (int)bytes.size();
    SV_PacketEvent(from, &msg);
}

inline std::string SVT_Oob(const std::string &text) { return std::string(4, '\xff') + text; }

inline void SVT_Request(netadr_t from, const std::string &text) { SVT_Deliver(from, SVT_Oob(text)); }

// A "connect" as a client sends it: compressed from byte 12.
inline std::string SVT_ConnectPacket(const std::string &userinfo) {
    std::string text = SVT_Oob("connect \"" + userinfo + "\"");
    std::vector<byte> buffer(MAX_MSGLEN);
    memcpy(buffer.data(), text.data(), text.size() + 1);
    msg_t msg;
    MSG_Init(&msg, buffer.data(), (int)buffer.size());
    msg.cursize = (int)text.size() + 1;  // the client sends the terminating zero too
    Huff_Compress(&msg, 12);
    return std::string((const char *)buffer.data(), msg.cursize);
}

// Datagrams sent and not yet taken, for whatever address.
inline std::vector<sysNetPacket_t> &SVT_Held(void) {
    static std::vector<sysNetPacket_t> held;
    for (sysNetPacket_t &p : Sys_NetStubTakePackets()) held.push_back(p);
    return held;
}

inline void SVT_ClearSent(void) { SVT_Held().clear(); }

// Datagrams sent to an address since the last take, oldest first.
inline std::vector<std::string> SVT_TakeSent(netadr_t to) {
    std::vector<std::string> out;
    if (to.type == NA_LOOPBACK) {
        static byte buffer[MAX_MSGLEN_RECEIVE];
        msg_t msg;
        netadr_t from;
        MSG_Init(&msg, buffer, sizeof(buffer));
        while (NET_GetLoopPacket(NS_CLIENT, &from, &msg)) out.push_back(std::string((const char *)buffer, msg.cursize));
        return out;
    }
    std::vector<sysNetPacket_t> &held = SVT_Held(), others;
    for (sysNetPacket_t &p : held) {
        if (NET_CompareAdr(p.to, to)) {
            out.push_back(p.data);
        } else {
            others.push_back(p);
        }
    }
    held.swap(others);
    return out;
}

// The out-of-band texts among them, without the four 0xff bytes.
inline std::vector<std::string> SVT_Replies(netadr_t to) {
    std::vector<std::string> out;
    for (const std::string &p : SVT_TakeSent(to)) {
        if (p.compare(0, 4, std::string(4, '\xff')) == 0) out.push_back(p.substr(4));
    }
    return out;
}

// == joining

inline std::string SVT_Userinfo(int challenge, const std::string &extra = "") {
    return "\\name\\player\\protocol\\68\\vport\\" + std::to_string(Cvar_VariableIntegerValue("net_vport")) +
           "\\challenge\\" + std::to_string(challenge) + extra;
}

// The challenge the server answers with, 0 when it does not answer.
inline int SVT_Challenge(netadr_t from) {
    SVT_Request(from, "getchallenge");
    std::vector<std::string> r = SVT_Replies(from);
    if (r.size() != 1 || r[0].compare(0, 18, "challengeResponse ")) return 0;
    return atoi(r[0].c_str() + 18);
}

// The slot of a client that completed the handshake, NULL when it was refused.
inline client_t *SVT_Connect(netadr_t from, const std::string &extra = "") {
    int challenge = from.type == NA_LOOPBACK ? 0 : SVT_Challenge(from);
    SVT_Deliver(from, SVT_ConnectPacket(SVT_Userinfo(challenge, extra)));
    std::vector<std::string> r = SVT_Replies(from);
    if (r != std::vector<std::string>{"connectResponse"}) return NULL;
    for (int i = 0; i < sv_maxclients->integer; i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state == CS_CONNECTED && NET_CompareAdr(cl->netchan.remoteAddress, from)) return cl;
    }
    return NULL;
}

// == the client's side of a connection

struct svtPeer_t {
    netadr_t adr;  // the client's address: the sender of its packets
    client_t *cl;  // its slot on the server
    std::unique_ptr<netchan_t> chan{new netchan_t};  // to the server
    std::unique_ptr<netchan_t> in{new netchan_t};    // the server's messages, rebuilt
    int serverId = 0, messageAcknowledge = 0, reliableAcknowledge = 0;
    std::vector<std::string> sent;  // the datagrams of the last message
    // the reliable commands it sent, entry = number & 63: the server keys its messages with them
    std::unique_ptr<char[][MAX_STRING_CHARS]> commands{new char[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS]()};

    svtPeer_t(netadr_t from, client_t *slot) : adr(from), cl(slot) {
        Netchan_Setup(NS_CLIENT, chan.get(), SVT_ServerAdr(), 0);
        Netchan_Setup(NS_CLIENT, in.get(), SVT_ServerAdr(), 0);
    }

    // One client message: the header, what body writes, then the channel's end byte, scrambled
    // with the challenge and the server's own copy of the acknowledged command; every datagram is
    // delivered to the server.
    void Send(const std::function<void(msg_t *)> &body) {
        static byte buffer[MAX_MSGLEN + 1024];  // room to build a message of the largest size
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        MSG_WriteLong(&msg, serverId);
        MSG_WriteLong(&msg, messageAcknowledge);
        MSG_WriteLong(&msg, reliableAcknowledge);
        if (body) body(&msg);
        CL_Netchan_Transmit(chan.get(), &msg, cl->challenge, cl->reliableCommands);
        while (chan->unsentFragments) CL_Netchan_TransmitNextFragment(chan.get());
        sent = SVT_TakeSent(SVT_ServerAdr());
        for (const std::string &p : sent) SVT_Deliver(adr, p);
    }

    void WriteCommand(msg_t *msg, int sequence, const char *text) {
        V_strncpyz(commands[sequence & (MAX_RELIABLE_COMMANDS - 1)], text, MAX_STRING_CHARS);
        MSG_WriteByte(msg, clc_clientCommand);
        MSG_WriteLong(msg, sequence);
        MSG_WriteString(msg, text);
    }

    // The server's messages since the last take, each rebuilt from its fragments and unscrambled,
    // from the byte after the channel header.
    std::vector<std::string> Receive(void) {
        static byte buffer[MAX_MSGLEN_RECEIVE];
        std::vector<std::string> out;
        for (const std::string &p : SVT_TakeSent(adr)) {
            if (p.compare(0, 4, std::string(4, '\xff')) == 0) continue;
            memcpy(buffer, p.data(), p.size());
            msg_t msg;
            MSG_Init(&msg, buffer, sizeof(buffer));
            msg.cursize = (int)p.size();
            if (!CL_Netchan_Process(in.get(), &msg, cl->challenge, commands.get())) continue;
            out.push_back(std::string((const char *)buffer + msg.readcount, msg.cursize - msg.readcount));
        }
        return out;
    }
};

// Bit-stream readers over a received message.
struct svtReader_t {
    std::string data;
    msg_t msg;
    explicit svtReader_t(const std::string &bytes) : data(bytes) {
        MSG_Init(&msg, (byte *)&data[0], (int)data.size());
        msg.cursize = (int)data.size();
        MSG_BeginReading(&msg);
    }
    int Byte(void) { return MSG_ReadByte(&msg); }
    int Short(void) { return MSG_ReadShort(&msg); }
    int Long(void) { return MSG_ReadLong(&msg); }
    std::string String(void) { return MSG_ReadString(&msg); }
    std::string BigString(void) { return MSG_ReadBigString(&msg); }
    bool AtEnd(void) const { return msg.readcount >= msg.cursize; }
};

// User commands keyed as the client keys them; their server times are given, the rest is zero
// except the buttons, which number them.
inline void SVT_WriteMoves(msg_t *msg, const svtPeer_t &peer, const std::vector<int> &times, bool delta = true) {
    MSG_WriteByte(msg, delta ? clc_move : clc_moveNoDelta);
    MSG_WriteByte(msg, (int)times.size());
    int key = sv.checksumFeed ^ peer.messageAcknowledge ^
              Com_HashKey(peer.cl->reliableCommands[peer.reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)], 32);
    usercmd_t from, to;
    memset(&from, 0, sizeof(from));
    for (size_t i = 0; i < times.size(); i++) {
        to = from;
        to.serverTime = times[i];
        to.buttons = (int)i + 1;
        MSG_WriteDeltaUsercmdKey(msg, key, &from, &to);
        from = to;
    }
}
