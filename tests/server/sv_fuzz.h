// The server of the server's fuzz targets, free of the test framework: the engine booted once, a
// level without a map whose game module accepts every client and answers 0 to every entry, and
// the operator commands that would end the program or the level out of the remote console's reach.
// Packets go in through SV_PacketEvent as the event loop hands them over, each step of an input
// through Fuzz_Run, whose clock step also drains every sender's rate-limit bucket.
#pragma once

#include "server/server_local.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/sys_net.h"
#include "tests/support/sys_stub.h"
#include "tools/vmasm/vm_asm.h"
#include "vm/vm_local.h"

#include <filesystem>
#include <string>
#include <vector>

#define SVF_CLIENTS 4

inline sharedEntity_t svf_entities[SVF_CLIENTS];
inline playerState_t svf_players[SVF_CLIENTS];

// A module whose every entry answers 0: connects are accepted, commands ignored.
inline vm_t *SVF_LoadGame(void) {
    vmAsm_t a;
    Asm_Bss(&a, VM_STACK_SIZE, "stack");
    int vmMain = Asm_NewLabel(&a);
    Asm_Proc(&a, vmMain, "vmMain", ASM_FRAME_AUTO);
    Asm_Const(&a, 0);
    Asm_Return(&a);
    Asm_EndProc(&a);
    std::string image, map;
    if (!Asm_Write(&a, &image, &map, false)) abort();
    Test_WriteFile(Test_BootGameDir() + "/vm/svfuzz.vvm", image);
    return VM_Create("svfuzz", SV_GameSystemCalls, VMI_INTERPRETED);
}

// Boots once and starts the level; later calls only bring a level that an input ended back.
inline void SVF_Start(const char *name) {
    static bool booted;
    if (!booted) {
        booted = true;
        Sys_StubSetClock(1000000);
        Test_Boot(name, "// the server fuzz targets\n", NULL, "+set dedicated 1");
        std::filesystem::create_directories(Test_BootGameDir() + "/vm");
        for (const char *c : {"quit", "error", "crash", "freeze", "map", "devmap", "spmap", "spdevmap", "map_restart",
                              "killserver", "heartbeat", "writeconfig", "cvar_restart"}) {
            Cmd_RemoveCommand(c);
        }
        Cvar_Set("developer", "0");
        Cvar_Set("sv_reconnectlimit", "0");
        Cvar_Set("sv_lanForceRate", "0");
        Cvar_Set("rconPassword", "fuzzpass");
    }
    if (com_sv_running->integer && gvm) return;
    Cvar_SetExt("sv_maxclients", va("%i", SVF_CLIENTS), true);
    SV_Startup();
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) sv.configstrings[i] = Z_CopyString("");
    gvm = SVF_LoadGame();
    if (!gvm) abort();
    memset(svf_entities, 0, sizeof(svf_entities));
    memset(svf_players, 0, sizeof(svf_players));
    SV_LocateGameData(svf_entities, SVF_CLIENTS, sizeof(svf_entities[0]), svf_players, sizeof(svf_players[0]));
    sv.state = SS_GAME;
    sv.serverId = 1234;
    sv.restartedServerId = 1000;
    sv.checksumFeed = 0x5a5a1234;
    svs.time = 100000;
    SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));
}

// Every slot free again for the next input: clients dropped as the server drops them.
inline void SVF_FreeClients(void) {
    for (int i = 0; svs.clients && i < sv_maxclients->integer; i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state >= CS_CONNECTED) Fuzz_Run([&] { SV_DropClient(cl, "next input"); });
        SV_CloseDownload(cl);
        SV_Netchan_ClearQueue(&cl->netchanQueue);
        cl->state = CS_FREE;
    }
    Sys_NetStubTakePackets();
}

// One datagram into the server, in a receive buffer as the event loop gives it.
inline void SVF_Deliver(netadr_t from, const void *bytes, size_t size) {
    static byte buffer[MAX_MSGLEN_RECEIVE];
    if (size > sizeof(buffer)) size = sizeof(buffer);
    memcpy(buffer, bytes, size);
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    msg.cursize = (int)size;
    SV_PacketEvent(from, &msg);
}

// A "connect" as a client sends it: the text compressed from byte 12.
inline std::string SVF_ConnectPacket(const std::string &userinfo) {
    std::string text = std::string(4, '\xff') + "connect \"" + userinfo + "\"";
    static byte buffer[MAX_MSGLEN];
    size_t n = text.size() + 1 < sizeof(buffer) / 2 ? text.size() + 1 : sizeof(buffer) / 2;
    memcpy(buffer, text.c_str(), n);
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    msg.cursize = (int)n;
    Huff_Compress(&msg, 12);
    return std::string((const char *)buffer, msg.cursize);
}

// The challenge of the last "challengeResponse" among the datagrams the server sent, 0 when none;
// every datagram sent is taken.
inline int SVF_TakeChallenge(void) {
    int challenge = 0;
    for (const sysNetPacket_t &p : Sys_NetStubTakePackets()) {
        if (p.data.compare(0, 22, std::string(4, '\xff') + "challengeResponse ") == 0) {
            challenge = atoi(p.data.c_str() + 22);
        }
    }
    return challenge;
}

inline netadr_t SVF_Adr(int a, int b, int c, int d, int port) {
    netadr_t adr;
    memset(&adr, 0, sizeof(adr));
    adr.type = NA_IP;
    adr.ip[0] = (byte)a, adr.ip[1] = (byte)b, adr.ip[2] = (byte)c, adr.ip[3] = (byte)d;
    adr.port = NET_PortFromHost(port);
    return adr;
}
