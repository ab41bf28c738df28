// Fuzz target for the client's server-message parser, the first code that reads what a server
// sends: game states, snapshots, download blocks and reliable commands must stay inside the
// message and the client's records for any run of messages.
// Input: messages, each a 2-byte little-endian length followed by that many bytes, parsed one
// after the other as consecutive channel messages of one connection. With VRELL3_WRITE_SEEDS set
// to a folder the program writes seed inputs there, made with the engine's own message code as
// the unit tests make them, and exits.
#include "client/client.h"
#include "tests/client/cl_fuzz.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

static void Fuzz_Init(void) { CL_FuzzInit("cl_parse_fuzz"); }

// == seeds

static std::string Fuzz_Message(void (*build)(msg_t *msg)) {
    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    MSG_Bitstream(&msg);
    MSG_WriteLong(&msg, 0);
    build(&msg);
    MSG_WriteByte(&msg, svc_end);
    return std::string((const char *)data, msg.cursize);
}

static void Fuzz_Gamestate(msg_t *msg) {
    MSG_WriteByte(msg, svc_gamestate);
    MSG_WriteLong(msg, 0);
    const char *cs[][2] = {{"0", "\\mapname\\m\\sv_hostname\\seed"}, {"1", "\\sv_serverid\\7\\sv_cheats\\0"}, {"20", "x"}};
    for (auto &c : cs) {
        MSG_WriteByte(msg, svc_configstring);
        MSG_WriteShort(msg, atoi(c[0]));
        MSG_WriteBigString(msg, c[1]);
    }
    entityState_t nullstate, e;
    memset(&nullstate, 0, sizeof(nullstate));
    memset(&e, 0, sizeof(e));
    e.number = 5;
    e.origin[0] = 10;
    MSG_WriteByte(msg, svc_baseline);
    MSG_WriteDeltaEntity(msg, &nullstate, &e, true);
    MSG_WriteByte(msg, svc_end);
    MSG_WriteLong(msg, 0);
    MSG_WriteLong(msg, 1);
}

static void Fuzz_Snapshot(msg_t *msg, int delta) {
    MSG_WriteByte(msg, svc_snapshot);
    MSG_WriteLong(msg, 1000 + delta * 50);
    MSG_WriteByte(msg, delta);
    MSG_WriteByte(msg, 0);
    MSG_WriteByte(msg, 2);
    MSG_WriteShort(msg, 0xffff);
    playerState_t ps;
    memset(&ps, 0, sizeof(ps));
    ps.commandTime = 1000;
    MSG_WriteDeltaPlayerstate(msg, NULL, &ps);
    entityState_t e;
    memset(&e, 0, sizeof(e));
    for (int n : {3, 5, 9}) {
        e.number = n;
        e.origin[1] = (float)(n + delta);
        MSG_WriteDeltaEntity(msg, NULL, &e, true);
    }
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

static void Fuzz_Commands(msg_t *msg) {
    const char *texts[] = {"bcs0 5 abc", "bcs1 5 def", "bcs2 5 ghi", "cs 20 \"y\"", "print \"hi\""};
    for (int i = 0; i < 5; i++) {
        MSG_WriteByte(msg, svc_serverCommand);
        MSG_WriteLong(msg, i + 1);
        MSG_WriteString(msg, texts[i]);
    }
}

static void Fuzz_Download(msg_t *msg) {
    MSG_WriteByte(msg, svc_download);
    MSG_WriteShort(msg, 0);
    MSG_WriteLong(msg, 4);
    MSG_WriteShort(msg, 4);
    MSG_WriteData(msg, "PK\3\4", 4);
}

static void Fuzz_WriteSeeds(const char *dir) {
    std::vector<std::vector<std::string>> inputs = {
        {Fuzz_Message(Fuzz_Gamestate), Fuzz_Message([](msg_t *m) { Fuzz_Snapshot(m, 0); }),
         Fuzz_Message([](msg_t *m) { Fuzz_Snapshot(m, 1); }), Fuzz_Message(Fuzz_Commands)},
        {Fuzz_Message([](msg_t *m) { Fuzz_Snapshot(m, 0); }), Fuzz_Message(Fuzz_Download)},
        {Fuzz_Message(Fuzz_Commands), Fuzz_Message([](msg_t *m) { Fuzz_Snapshot(m, 2); })},
    };
    for (size_t i = 0; i < inputs.size(); i++) {
        std::string bytes;
        for (const std::string &m : inputs[i]) {
            bytes += (char)(m.size() & 255);
            bytes += (char)(m.size() >> 8);
            bytes += m;
        }
        std::string path = std::string(dir) + "/seed" + std::to_string(i);
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) exit(1);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *seeds = getenv("VRELL3_WRITE_SEEDS");
    if (seeds) {
        Fuzz_Init();
        Fuzz_WriteSeeds(seeds);
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Init();
    CL_ClearState();
    memset(&clc, 0, sizeof(clc));
    cls.state = CONN_CONNECTED;
    com_errorActive = false;

    static byte buffer[MAX_MSGLEN_RECEIVE];
    for (int sequence = 1; size >= 2; sequence++) {
        size_t len = data[0] | data[1] << 8;
        data += 2;
        size -= 2;
        if (len > size) len = size;
        if (len > MAX_MSGLEN) len = MAX_MSGLEN;
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        memcpy(buffer, data, len);
        msg.cursize = (int)len;
        data += len;
        size -= len;
        clc.serverMessageSequence = sequence;
        CL_FuzzMessage([&] {
            CL_ParseServerMessage(&msg);
            // the client-game module's view of what arrived
            static snapshot_t snap;
            CL_GetSnapshot(cl.snap.messageNum, &snap);
            for (int i = clc.lastExecutedServerCommand + 1; i <= clc.serverCommandSequence; i++) CL_GetServerCommand(i);
        });
    }
    return 0;
}
