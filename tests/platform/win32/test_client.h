// A client of a real server for end-to-end tests: a UDP socket of its own on 127.0.0.1, connectionless
// texts and their replies, the challenge handshake, and a connection carried by the engine's own
// channel, scrambling, Huffman and delta code: reliable commands both ways, keyed user-command
// batches, and the gamestate, server commands and snapshots read as a real client reads them.
// Header-only, because the win32 platform tests link the platform layer and the core but no support
// library. The engine's senders are given a loopback address, so what they write lands in the
// loopback ring of the other side, and the client moves it from there onto its socket: no engine
// socket is needed, and several clients (and a scripted peer) live in one test process.
#pragma once

#include "include/game_public.h"
#include "platform/win32/win_net.h"
#include "win_fixture.h"

#include <stdlib.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#define TC_PACKET_MSEC 50    // a packet every server frame at sv_fps 20
#define TC_REQUEST_RESEND_MSEC 1000  // an unanswered connectionless request goes again
#define TC_PACKET_DUP 1      // each user command goes out in this many more packets
#define TC_SNAPSHOTS 32      // the snapshot ring, by message number & 31
#define TC_DELTA_ENTITIES 1920  // a base whose entities are older than this is not used
#define TC_CMDS 64              // the user-command ring, by command number & 63

// a snapshot's flags on the wire
#define TC_SNAPFLAG_RATE_DELAYED 1
#define TC_SNAPFLAG_NOT_ACTIVE 2
#define TC_SNAPFLAG_SERVERCOUNT 4

inline void TC_Init(void) {
    static bool done;
    if (done) return;
    done = true;
    Win_InitCore();
    WSADATA wsa;  // the tests' own reference, apart from the engine's sockets
    WSAStartup(MAKEWORD(1, 1), &wsa);
}

inline struct sockaddr_in TC_Address(int port) {
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((u_short)port);
    return a;
}

// == the socket

class TC_Socket {
public:
    TC_Socket() {
        TC_Init();
        s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        struct sockaddr_in a = TC_Address(0);
        if (s_ != INVALID_SOCKET && bind(s_, (struct sockaddr *)&a, sizeof(a)) == SOCKET_ERROR) {
            closesocket(s_);
            s_ = INVALID_SOCKET;
        }
    }
    ~TC_Socket() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
    }
    TC_Socket(const TC_Socket &) = delete;
    TC_Socket &operator=(const TC_Socket &) = delete;

    bool Open() const { return s_ != INVALID_SOCKET; }
    SOCKET Handle() const { return s_; }
    int Port() const {
        struct sockaddr_in a;
        int len = sizeof(a);
        if (getsockname(s_, (struct sockaddr *)&a, &len) == SOCKET_ERROR) return 0;
        return ntohs(a.sin_port);
    }

    void SendTo(int port, const void *data, int length) const {
        struct sockaddr_in a = TC_Address(port);
        sendto(s_, (const char *)data, length, 0, (const struct sockaddr *)&a, sizeof(a));
    }

    // One datagram that arrives within msec (0: one already waiting). Winsock reports a datagram
    // refused by a closed port as an error of the next receive: that is no datagram.
    bool Receive(int msec, byte *data, int size, int *length, int *fromPort) const {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s_, &set);
        struct timeval tv = {msec / 1000, (msec % 1000) * 1000};
        if (select(0, &set, NULL, NULL, &tv) <= 0) return false;
        struct sockaddr_in from;
        int fromlen = sizeof(from);
        int n = recvfrom(s_, (char *)data, size, 0, (struct sockaddr *)&from, &fromlen);
        if (n < 0) return false;
        *length = n;
        *fromPort = ntohs(from.sin_port);
        return true;
    }

private:
    SOCKET s_;
};

// A UDP port on 127.0.0.1 that is free now, for a server to open.
inline int TC_FreePort(void) {
    TC_Socket probe;
    return probe.Open() ? probe.Port() : 0;
}

inline netadr_t TC_LoopbackAdr(void) {
    netadr_t a;
    memset(&a, 0, sizeof(a));
    a.type = NA_LOOPBACK;
    return a;
}

// Puts on the socket, to port, what the engine's code sent from side sentBy into the loopback ring.
inline void TC_FlushLoopback(netsrc_t sentBy, const TC_Socket &socket, int port) {
    static byte data[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, data, sizeof(data));
    netadr_t from;
    while (NET_GetLoopPacket(sentBy == NS_CLIENT ? NS_SERVER : NS_CLIENT, &from, &m)) {
        socket.SendTo(port, m.data, m.cursize);
    }
}

// The command word of a connectionless text: up to the first blank or line end.
inline std::string TC_Command(const std::string &text) {
    size_t end = text.find_first_of(" \t\r\n");
    return text.substr(0, end);
}

// == the client

typedef struct {
    bool valid;
    int messageNum;  // channel sequence of the message that carried it
    int serverTime;  // ms
    int deltaNum;    // -1 for a snapshot complete in itself
    int flags;       // TC_SNAPFLAG_ bits
    int areabytes;
    byte areamask[32];
    playerState_t ps;
    int parseEntitiesNum;  // running count of entities read when it was stored
    std::vector<entityState_t> entities;  // ascending numbers
} tcSnapshot_t;

class TC_Client {
public:
    // The rings and the channel are large: they live on the heap, and clients may live on the stack.
    explicit TC_Client(int serverPort, int vport = 0)
        : socket_(new TC_Socket), serverPort_(serverPort), big_(new tcBig_t) {
        static int nextVport = 1000;  // distinct: the server tells the clients of one address by it
        vport_ = vport ? vport : nextVport++;
        memset(big_.get(), 0, sizeof(tcBig_t));
        name = "tc" + std::to_string(vport_);
    }
    // A client that goes away says so, as a real one does, so that its slot is soon free again.
    ~TC_Client() {
        if (connected_ && !silent) Disconnect();
    }

    int Port() const { return socket_->Port(); }

    // As behind a router that picked another port: the connection goes on from a new socket.
    void Rebind() { socket_.reset(new TC_Socket); }

    // == connectionless packets
    // A server may answer only so many requests of one host per second: the clients of the process
    // leave at least RequestSpacing() ms between their connectionless requests.
    static int &RequestSpacing() {
        static int msec;
        return msec;
    }

    void SendText(const std::string &text) {
        PaceRequest();
        NET_OutOfBandPrint(NS_CLIENT, TC_LoopbackAdr(), "%s", text.c_str());
        Flush();
    }

    // What a real client sends: the request Huffman-coded from byte 12 on.
    void SendConnect(const std::string &userinfo) {
        std::string text = "connect \"" + userinfo + "\"";
        PaceRequest();
        NET_OutOfBandData(NS_CLIENT, TC_LoopbackAdr(), (const byte *)text.data(), (int)text.size());
        Flush();
    }

    // The remote console packet goes with its terminating zero.
    void SendRcon(const std::string &password, const std::string &command) {
        SendDatagram(std::string("\xff\xff\xff\xffrcon ") + password + " " + command + '\0');
    }

    // Any bytes as one datagram.
    void SendDatagram(const std::string &bytes) {
        PaceRequest();
        NET_SendPacket(NS_CLIENT, (int)bytes.size(), bytes.data(), TC_LoopbackAdr());
        Flush();
    }

    // The next connectionless packet (its text after the marker) with the given command word, any
    // case; others stay queued. Channel packets arriving meanwhile are handled as always.
    bool WaitText(const std::string &command, std::string *text, int msec) {
        bool found = Run([&] { return TakeText(command, text); }, msec);
        return found;
    }

    // Every connectionless text with that command word that arrives within msec, until none came for
    // quietMsec: for replies split over several packets.
    std::vector<std::string> CollectTexts(const std::string &command, int msec, int quietMsec) {
        std::vector<std::string> texts;
        int end = Sys_Milliseconds() + msec * WaitScale(), last = Sys_Milliseconds();
        while (Sys_Milliseconds() < end) {
            std::string t;
            if (TakeText(command, &t)) {
                texts.push_back(t);
                last = Sys_Milliseconds();
                continue;
            }
            if (!texts.empty() && Sys_Milliseconds() - last >= quietMsec) break;
            Receive(10);
        }
        return texts;
    }

    bool TakeText(const std::string &command, std::string *text) {
        for (auto it = texts_.begin(); it != texts_.end(); ++it) {
            if (V_stricmp(TC_Command(*it).c_str(), command.c_str())) continue;
            if (text) *text = *it;
            texts_.erase(it);
            return true;
        }
        return false;
    }

    // The challenge for this socket, or -1 when none came within msec. As a real client does, the
    // request goes again each second without an answer: a server busy catching up frames reads a
    // burst of requests of this host at once, and its per-host limit drops some of them unanswered.
    int RequestChallenge(int msec = 3000) {
        std::string reply;
        const int end = Sys_Milliseconds() + msec * WaitScale();
        bool got = false;
        while (!got && Sys_Milliseconds() < end) {
            SendText("getchallenge");
            int until = Sys_Milliseconds() + TC_REQUEST_RESEND_MSEC;
            if (until > end) until = end;
            TC_Client *self = this;
            got = RunUntil(&self, 1, [&] { return TakeText("challengeResponse", &reply); }, until);
        }
        if (!got) return -1;
        return atoi(reply.c_str() + strlen("challengeResponse"));
    }

    // The user info of a connect request: the client's own keys, then protocol, vport and challenge.
    std::string Userinfo(int challenge, int protocol = PROTOCOL_VERSION) const {
        char info[MAX_INFO_STRING];
        std::string own = "\\name\\" + name + "\\rate\\" + std::to_string(rate) + "\\snaps\\20";
        if (!password.empty()) own += "\\password\\" + password;
        V_strncpyz(info, own.c_str(), sizeof(info));
        Info_SetValueForKey(info, "protocol", va("%i", protocol));
        Info_SetValueForKey(info, "vport", va("%i", vport_));
        Info_SetValueForKey(info, "challenge", va("%i", challenge));
        return info;
    }

    // The whole handshake; on a refusal refusal holds the server's "print" text.
    bool Connect(int msec = 3000) {
        int challenge = RequestChallenge(msec);
        if (challenge == -1) {
            refusal = "no challengeResponse";
            return false;
        }
        SendConnect(Userinfo(challenge));
        return AwaitConnectResponse(challenge, msec);
    }

    // Waits for the answer to a connect request sent with challenge: "connectResponse" opens the
    // channel, a "print" text is a refusal.
    bool AwaitConnectResponse(int challenge, int msec) {
        std::string reply;
        refusal.clear();
        if (!Run([&] { return TakeText("connectResponse", &reply) || TakeText("print", &refusal); }, msec)) {
            refusal = "no reply";
            return false;
        }
        if (!refusal.empty()) return false;
        OpenChannel(challenge);
        return true;
    }

    // A new connection starts from nothing, as after a real client's disconnect: a server that
    // saw its own serverId would not send the new gamestate.
    void OpenChannel(int challenge) {
        challenge_ = challenge;
        Netchan_Setup(NS_CLIENT, &chan_, TC_LoopbackAdr(), vport_);
        memset(reliableCommands_, 0, sizeof(big_->reliableCommands));
        memset(serverCommands_, 0, sizeof(big_->serverCommands));
        reliableSequence_ = reliableAcknowledge_ = serverCommandSequence_ = serverMessageSequence_ = 0;
        skippedTo_ = 0;
        serverId = 0;
        clientNum = -1;
        snap.valid = false;
        for (tcSnapshot_t &s : ring_) s.valid = false;
        connected_ = true;
        connectTime_ = Sys_Milliseconds();
        nextPacket_ = 0;  // a packet goes out at once
    }

    bool Connected() const { return connected_; }

    // == downloads: "download NAME" as a reliable command starts one; each block that is the next
    // one is kept and acknowledged with "nextdl N", as a real client does
    std::map<int, std::string> downloadBlocks;
    int downloadSize = -2;        // from block 0; -1 with a refusal
    std::string downloadRefusal;  // the server's reason
    int downloadReceipts = 0;     // blocks that arrived, repeats included
    bool downloadDone = false;    // the empty block came
    std::function<bool(int block)> acceptBlock;  // false: the block is lost on the way

    // == the connection

    void AddReliableCommand(const std::string &cmd) {
        if (reliableSequence_ - reliableAcknowledge_ >= MAX_RELIABLE_COMMANDS) {
            ADD_FAILURE() << "Client command overflow";
            return;
        }
        reliableSequence_++;
        V_strncpyz(reliableCommands_[reliableSequence_ & (MAX_RELIABLE_COMMANDS - 1)], cmd.c_str(), MAX_STRING_CHARS);
    }

    // Numbers the next reliable command as if n commands before it had been sent and acknowledged:
    // the server sees commands lost on the way.
    void SkipReliableCommands(int n) {
        reliableSequence_ += n;
        reliableAcknowledge_ += n;
        skippedTo_ = reliableAcknowledge_;
    }

    // A real client's last words: "disconnect" in a few packets, then nothing more.
    void Disconnect() {
        AddReliableCommand("disconnect");
        for (int i = 0; i < 3; i++) SendPacket();
        silent = true;
    }

    // One client packet: the header, the unacknowledged reliable commands and, once a gamestate came
    // and moves are on, a batch with one new user command and the previous TC_PACKET_DUP.
    void SendPacket() { Transmit(NULL); }

    // One packet whose move batch holds the given commands instead of the client's own, whatever
    // their number (0 and more than MAX_PACKET_USERCMDS included).
    void SendMoves(const std::vector<usercmd_t> &batch) { Transmit(&batch); }

    // Handles what arrives within msec; at most one datagram is waited for.
    void Receive(int msec) {
        static byte data[MAX_MSGLEN];
        int length, port;
        while (socket_->Receive(msec, data, sizeof(data), &length, &port)) {
            msec = 0;
            if (port != serverPort_) continue;  // only the server talks to a client
            msg_t msg;
            MSG_Init(&msg, data, sizeof(data));
            msg.cursize = length;
            if (length >= 4 && data[0] == 0xff && data[1] == 0xff && data[2] == 0xff && data[3] == 0xff) {
                texts_.push_back(std::string((const char *)data + 4, length - 4));
            } else if (connected_) {
                if (length >= 4 && (data[3] & 0x80)) fragments++;  // FRAGMENT_BIT of the sequence
                ChannelPacket(&msg);
            }
        }
    }

    // Sends a packet every TC_PACKET_MSEC while connected and not silent, and handles what arrives,
    // until done holds or msec passed. True when done held.
    bool Run(const std::function<bool()> &done, int msec) {
        TC_Client *self = this;
        return TC_Client::RunAll(&self, 1, done, msec);
    }

    // A loaded machine (a whole test run side by side under Wine) slows the server's frames: every
    // wait for something that must come gets this much longer (VRELL3_WAIT_SCALE, default 3).
    static int WaitScale() {
        const char *scale = getenv("VRELL3_WAIT_SCALE");
        int n = scale ? atoi(scale) : 3;
        return n > 0 ? n : 1;
    }

    static bool RunAll(TC_Client *const *clients, int count, const std::function<bool()> &done, int msec) {
        return RunUntil(clients, count, done, Sys_Milliseconds() + msec * WaitScale());
    }

    // As RunAll, up to the clock's time end, unscaled.
    static bool RunUntil(TC_Client *const *clients, int count, const std::function<bool()> &done, int end) {
        for (;;) {
            if (done()) return true;
            int now = Sys_Milliseconds();
            if (now >= end) return false;
            int wait = end - now;
            for (int i = 0; i < count; i++) {
                TC_Client *c = clients[i];
                if (!c->connected_ || c->silent) continue;
                if (now >= c->nextPacket_) {
                    c->SendPacket();
                    c->nextPacket_ = now + TC_PACKET_MSEC;
                }
                if (c->nextPacket_ - now < wait) wait = c->nextPacket_ - now;
            }
            if (wait > 20) wait = 20;  // several sockets: none may wait long for the others
            if (wait < 1) wait = 1;
            if (count == 1) {
                clients[0]->Receive(wait);
                continue;
            }
            fd_set set;
            FD_ZERO(&set);
            for (int i = 0; i < count; i++) FD_SET(clients[i]->socket_->Handle(), &set);
            struct timeval tv = {0, wait * 1000};
            select(0, &set, NULL, NULL, &tv);
            for (int i = 0; i < count; i++) clients[i]->Receive(0);
        }
    }

    // Runs for msec whatever happens.
    void Run(int msec) {
        Run([] { return false; }, msec);
    }

    // A reliable server command containing text has arrived (searched from index from on).
    bool HasCommand(const std::string &text, size_t from = 0) const {
        for (size_t i = from; i < commands.size(); i++) {
            if (commands[i].find(text) != std::string::npos) return true;
        }
        return false;
    }

    const char *Configstring(int index) const {
        auto it = configstrings.find(index);
        return it == configstrings.end() ? "" : it->second.c_str();
    }

    // == what the client is and does
    std::string name;           // the userinfo's "name"
    int rate = 25000;           // and "rate", bytes per second
    std::string password;       // and "password" (for private slots) unless empty
    std::string refusal;        // text of the last refused connect
    bool silent = false;        // sends nothing (a client gone quiet)
    bool moves = true;          // user commands go out once a gamestate came
    int buttons = 0;            // of every new user command

    // == what the server said
    int serverId = 0;  // "sv_serverid" of the system info
    int clientNum = -1, checksumFeed = 0;
    int gamestates = 0;  // gamestates received
    std::map<int, std::string> configstrings;
    std::map<int, entityState_t> baselines;
    std::vector<std::string> commands;  // every reliable server command kept, in order
    tcSnapshot_t snap = {};             // the newest valid snapshot
    int snapshots = 0;                  // valid snapshots received
    int badDeltas = 0;                  // snapshots whose delta base was unusable
    int fragments = 0;                  // channel packets that carried a piece of a message
    std::string error;                  // the first illegible message, "" while none came

    int ReliableAcknowledge() const { return reliableAcknowledge_; }
    int ReliableSequence() const { return reliableSequence_; }
    int ServerCommandSequence() const { return serverCommandSequence_; }

private:
    void PaceRequest() {
        static int last = -100000;
        while (Sys_Milliseconds() - last < RequestSpacing()) Receive(1);
        last = Sys_Milliseconds();
    }

    typedef struct {
        netchan_t chan;
        char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];  // the client's, by number & 63
        char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];    // the server's, by number & 63
        usercmd_t cmds[TC_CMDS];
    } tcBig_t;

    void Flush() { TC_FlushLoopback(NS_CLIENT, *socket_, serverPort_); }

    void Fail(const std::string &why) {
        if (error.empty()) error = why;
    }

    int NextCommandTime() {
        int now = Sys_Milliseconds();
        int t = snap.valid ? snap.serverTime + (now - snapTime_) : now - connectTime_ + 1;
        if (t <= lastCommandTime_) t = lastCommandTime_ + 1;
        lastCommandTime_ = t;
        return t;
    }

    void Transmit(const std::vector<usercmd_t> *batch) {
        if (!connected_) return;
        static byte data[MAX_MSGLEN];
        msg_t msg;
        MSG_Init(&msg, data, sizeof(data));
        MSG_WriteLong(&msg, serverId);
        MSG_WriteLong(&msg, serverMessageSequence_);
        MSG_WriteLong(&msg, serverCommandSequence_);
        for (int i = reliableAcknowledge_ + 1; i <= reliableSequence_; i++) {
            MSG_WriteByte(&msg, clc_clientCommand);
            MSG_WriteLong(&msg, i);
            MSG_WriteString(&msg, reliableCommands_[i & (MAX_RELIABLE_COMMANDS - 1)]);
        }
        if (batch) {
            WriteMoves(&msg, batch->data(), (int)batch->size());
        } else if (moves && gamestates > 0) {
            cmdNumber_++;
            usercmd_t *cmd = &cmds_[cmdNumber_ & (TC_CMDS - 1)];
            memset(cmd, 0, sizeof(*cmd));
            cmd->serverTime = NextCommandTime();
            cmd->buttons = buttons;
            usercmd_t own[TC_PACKET_DUP + 1];
            int count = cmdNumber_ < TC_PACKET_DUP + 1 ? cmdNumber_ : TC_PACKET_DUP + 1;
            for (int i = 0; i < count; i++) own[i] = cmds_[(cmdNumber_ - count + 1 + i) & (TC_CMDS - 1)];
            WriteMoves(&msg, own, count);
        }
        CL_Netchan_Transmit(&chan_, &msg, challenge_, serverCommands_);
        while (chan_.unsentFragments) CL_Netchan_TransmitNextFragment(&chan_);
        Flush();
    }

    // Each command against the one before, the first against nothing, keyed as the server expects.
    void WriteMoves(msg_t *msg, const usercmd_t *batch, int count) {
        bool delta = snap.valid && snap.messageNum == serverMessageSequence_;
        MSG_WriteByte(msg, delta ? clc_move : clc_moveNoDelta);
        MSG_WriteByte(msg, count);
        const char *last = serverCommands_[serverCommandSequence_ & (MAX_RELIABLE_COMMANDS - 1)];
        int key = checksumFeed ^ serverMessageSequence_ ^ Com_HashKey(last, 32);
        usercmd_t from;
        memset(&from, 0, sizeof(from));
        for (int i = 0; i < count; i++) {
            MSG_WriteDeltaUsercmdKey(msg, key, &from, &batch[i]);
            from = batch[i];
        }
    }

    void ChannelPacket(msg_t *msg) {
        if (!CL_Netchan_Process(&chan_, msg, challenge_, reliableCommands_)) return;
        // after reassembly too, the message starts with its sequence
        serverMessageSequence_ = (int)(msg->data[0] | msg->data[1] << 8 | msg->data[2] << 16 |
                                       (uint32_t)msg->data[3] << 24);
        try {
            ParseServerMessage(msg);
        } catch (const comError_t &) {
            Fail(com_errorMessage);
        }
    }

    void ParseServerMessage(msg_t *msg) {
        MSG_Bitstream(msg);
        int ack = MSG_ReadLong(msg);
        reliableAcknowledge_ = ack < reliableSequence_ - MAX_RELIABLE_COMMANDS ? reliableSequence_ : ack;
        // a message that left the server before SkipReliableCommands must not give the skipped
        // numbers back to be sent
        if (reliableAcknowledge_ < skippedTo_) reliableAcknowledge_ = skippedTo_;
        for (;;) {
            if (msg->readcount > msg->cursize) return Fail("read past end of server message");
            int op = MSG_ReadByte(msg);
            if (op == svc_end) return;
            switch (op) {
            case svc_nop:
                break;
            case svc_serverCommand:
                ParseCommand(msg);
                break;
            case svc_gamestate:
                if (!ParseGamestate(msg)) return;
                break;
            case svc_snapshot:
                if (!ParseSnapshot(msg)) return;
                break;
            case svc_download:
                ParseDownload(msg);
                break;
            default:
                return Fail("illegible server message: op " + std::to_string(op));
            }
        }
    }

    void ParseDownload(msg_t *msg) {
        int block = MSG_ReadShort(msg) & 0xffff;
        if (block == 0) {
            int size = MSG_ReadLong(msg);
            if (size < 0) {
                downloadSize = -1;
                downloadRefusal = MSG_ReadString(msg);
                return;
            }
            downloadSize = size;
        }
        int length = MSG_ReadShort(msg);
        std::string data(length > 0 ? length : 0, 0);
        if (length > 0) MSG_ReadData(msg, &data[0], length);
        downloadReceipts++;
        if (acceptBlock && !acceptBlock(block)) return;
        if (block != (int)downloadBlocks.size()) return;  // a repeat, or after one lost
        downloadBlocks[block] = data;
        AddReliableCommand("nextdl " + std::to_string(block));
        if (length == 0) downloadDone = true;
    }

    void ParseCommand(msg_t *msg) {
        int sequence = MSG_ReadLong(msg);
        const char *s = MSG_ReadString(msg);
        if (sequence <= serverCommandSequence_) return;  // a repeat
        serverCommandSequence_ = sequence;
        V_strncpyz(serverCommands_[sequence & (MAX_RELIABLE_COMMANDS - 1)], s, MAX_STRING_CHARS);
        commands.push_back(s);
        ConfigstringCommand(s);
    }

    // Configstrings changed during the game come as "cs", or in pieces as "bcs0", "bcs1", "bcs2";
    // a new system info brings the serverId the client's packets must carry.
    void ConfigstringCommand(const char *s) {
        Cmd_TokenizeString(s);
        const std::string word = Cmd_Argv(0);
        if (word != "cs" && word != "bcs0" && word != "bcs1" && word != "bcs2") return;
        int index = atoi(Cmd_Argv(1));
        if (index < 0 || index >= MAX_CONFIGSTRINGS) return Fail("configstring command out of range: " + word);
        if (word == "bcs0") bigConfigstring_.clear();
        if (word != "cs") bigConfigstring_ += Cmd_Argv(2);
        if (word == "bcs0" || word == "bcs1") return;
        configstrings[index] = word == "cs" ? Cmd_Argv(2) : bigConfigstring_;
        if (index == CS_SYSTEMINFO) serverId = atoi(Info_ValueForKey(Configstring(CS_SYSTEMINFO), "sv_serverid"));
    }

    bool ParseGamestate(msg_t *msg) {
        serverCommandSequence_ = MSG_ReadLong(msg);
        configstrings.clear();
        baselines.clear();
        for (tcSnapshot_t &s : ring_) s.valid = false;
        snap.valid = false;
        int chars = 1;  // the client's string area starts with the empty text
        for (;;) {
            int op = MSG_ReadByte(msg);
            if (op == svc_end) break;
            if (op == svc_configstring) {
                int index = MSG_ReadShort(msg);
                if (index < 0 || index >= MAX_CONFIGSTRINGS) return Fail("configstring > MAX_CONFIGSTRINGS"), false;
                std::string text = MSG_ReadBigString(msg);
                chars += (int)text.size() + 1;
                if (chars > 16000) return Fail("MAX_GAMESTATE_CHARS exceeded"), false;
                configstrings[index] = text;
            } else if (op == svc_baseline) {
                int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
                if (number < 0 || number >= MAX_GENTITIES) return Fail("Baseline number out of range"), false;
                entityState_t zero, b;
                memset(&zero, 0, sizeof(zero));
                MSG_ReadDeltaEntity(msg, &zero, &b, number);
                baselines[number] = b;
            } else {
                return Fail("CL_ParseGamestate: bad command byte " + std::to_string(op)), false;
            }
        }
        clientNum = MSG_ReadLong(msg);
        checksumFeed = MSG_ReadLong(msg);
        serverId = atoi(Info_ValueForKey(Configstring(CS_SYSTEMINFO), "sv_serverid"));
        gamestates++;
        return true;
    }

    bool ParseSnapshot(msg_t *msg) {
        tcSnapshot_t s;
        s.valid = true;
        s.messageNum = serverMessageSequence_;
        s.serverTime = MSG_ReadLong(msg);
        int d = MSG_ReadByte(msg);
        s.deltaNum = d ? s.messageNum - d : -1;
        s.flags = MSG_ReadByte(msg);

        // an unusable base still has to be read through to reach the rest of the message
        const tcSnapshot_t *base = NULL;
        if (s.deltaNum > 0) {
            base = &ring_[s.deltaNum & (TC_SNAPSHOTS - 1)];
            if (!base->valid || base->messageNum != s.deltaNum ||
                parseEntitiesNum_ - base->parseEntitiesNum > TC_DELTA_ENTITIES) {
                s.valid = false;
            }
        }

        s.areabytes = MSG_ReadByte(msg);
        if (s.areabytes < 0 || s.areabytes > (int)sizeof(s.areamask)) return Fail("invalid areamask size"), false;
        MSG_ReadData(msg, s.areamask, s.areabytes);
        MSG_ReadDeltaPlayerstate(msg, base ? &base->ps : NULL, &s.ps);

        static const std::vector<entityState_t> none;
        const std::vector<entityState_t> &old = base ? base->entities : none;
        size_t oi = 0;
        for (;;) {
            int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
            if (msg->readcount > msg->cursize) return Fail("CL_ParsePacketEntities: end of message"), false;
            if (number == ENTITYNUM_NONE) break;
            while (oi < old.size() && old[oi].number < number) s.entities.push_back(old[oi++]);
            entityState_t e;
            if (oi < old.size() && old[oi].number == number) {
                MSG_ReadDeltaEntity(msg, &old[oi++], &e, number);
            } else {
                entityState_t from;
                memset(&from, 0, sizeof(from));
                auto b = baselines.find(number);
                if (b != baselines.end()) from = b->second;
                MSG_ReadDeltaEntity(msg, &from, &e, number);
            }
            if (e.number != ENTITYNUM_NONE) s.entities.push_back(e);
        }
        while (oi < old.size()) s.entities.push_back(old[oi++]);
        parseEntitiesNum_ += (int)s.entities.size();
        s.parseEntitiesNum = parseEntitiesNum_;

        if (!s.valid) {
            badDeltas++;
            return true;
        }
        ring_[s.messageNum & (TC_SNAPSHOTS - 1)] = s;
        snap = s;
        snapTime_ = Sys_Milliseconds();
        snapshots++;
        return true;
    }

    std::unique_ptr<TC_Socket> socket_;
    int serverPort_;
    std::unique_ptr<tcBig_t> big_;
    netchan_t &chan_ = big_->chan;
    char (*reliableCommands_)[MAX_STRING_CHARS] = big_->reliableCommands;
    char (*serverCommands_)[MAX_STRING_CHARS] = big_->serverCommands;
    usercmd_t *cmds_ = big_->cmds;
    int vport_;
    bool connected_ = false;
    int challenge_ = 0;
    int connectTime_ = 0, nextPacket_ = 0, snapTime_ = 0, lastCommandTime_ = 0;
    std::deque<std::string> texts_;  // connectionless texts not yet taken
    std::string bigConfigstring_;    // the pieces of a long one so far

    int skippedTo_ = 0;  // the acknowledgement SkipReliableCommands made up
    int reliableSequence_ = 0, reliableAcknowledge_ = 0;       // of the client's reliable commands
    int serverCommandSequence_ = 0, serverMessageSequence_ = 0;  // the server's last command and message
    int cmdNumber_ = 0;
    tcSnapshot_t ring_[TC_SNAPSHOTS] = {};
    int parseEntitiesNum_ = 0;
};
