// Fuzz target for reading a received message as the server and the client do: out-of-band headers,
// typed fields, strings and the user-command, entity and player-state deltas, in an order the
// message itself picks. No read may leave the packet, and bad counts and numbers end in drop errors.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static void Fuzz_InitCore(void) {
    static bool done;
    if (done) return;
    done = true;
    Test_InitCore();
    Cvar_Get("cl_shownet", "0", CVAR_TEMP);
}

static void Fuzz_ReadMessage(msg_t *msg) {
    usercmd_t cmd = {}, prevCmd = {};
    entityState_t base = {}, ent;
    playerState_t ps = {}, nextPs;

    MSG_BeginReadingOOB(msg);
    int sequence = MSG_ReadLong(msg);
    MSG_ReadShort(msg);
    if (sequence == -1) {  // connectionless: one line of text
        MSG_ReadStringLine(msg);
        return;
    }
    MSG_Bitstream(msg);

    while (msg->readcount <= msg->cursize) {
        int op = MSG_ReadByte(msg);
        if (op < 0) break;
        switch (op % 10) {
        case 0: MSG_ReadLong(msg); break;
        case 1: MSG_ReadString(msg); break;
        case 2: MSG_ReadBigString(msg); break;
        case 3: MSG_ReadStringLine(msg); break;
        case 4: {
            int count = MSG_ReadByte(msg);
            for (int i = 0; i < count && msg->readcount <= msg->cursize; i++) {
                MSG_ReadDeltaUsercmdKey(msg, sequence, &prevCmd, &cmd);
                prevCmd = cmd;
            }
            break;
        }
        case 5:
            for (;;) {
                int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
                if (number == ENTITYNUM_NONE || msg->readcount > msg->cursize) break;
                MSG_ReadDeltaEntity(msg, &base, &ent, number);
                base = ent;
            }
            break;
        case 6:
            MSG_ReadDeltaPlayerstate(msg, op & 16 ? &ps : NULL, &nextPs);
            ps = nextPs;
            break;
        case 7: {
            byte block[64];
            MSG_ReadData(msg, block, MSG_ReadByte(msg) & 63);
            break;
        }
        case 8: MSG_ReadFloat(msg); MSG_ReadAngle16(msg); MSG_ReadChar(msg); break;
        default: MSG_ReadBits(msg, -((op >> 4) + 1)); break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int clock;
    if (size < 1 || size > MAX_MSGLEN) return 0;
    Fuzz_InitCore();
    Sys_StubSetClock(clock += 1000);  // drop errors far apart: never a burst
    Cvar_Set("cl_shownet", (data[0] & 3) == 3 ? "4" : "0");

    // The packet fills its buffer exactly, so the sanitizer sees any access past it.
    int n = (int)size - 1;
    byte *packet = (byte *)malloc(n ? n : 1);
    memcpy(packet, data + 1, n);
    msg_t msg;
    MSG_Init(&msg, packet, n);
    msg.cursize = n;
    try {
        Fuzz_ReadMessage(&msg);
    } catch (const comError_t &) {
        // bad counts and entity numbers: the game would be dropped
    }
    free(packet);
    Sys_StubTakeOutput();
    return 0;
}
