// Fuzz target for the receiving side of the net channel, the first code that reads a sequenced
// packet from the network: headers, fragment reassembly and the unscrambling of both directions
// must stay inside the packet, the fragment buffer and the message for any run of packets.
// Input: packets, each a 2-byte little-endian length followed by that many bytes.
#include "common/common.h"
#include "tests/support/core_fixture.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static void Fuzz_InitCore(void) {
    static bool done;
    if (done) return;
    done = true;
    Test_InitCore();
    Netchan_Init(1);
}

static char commands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
static netchan_t client, server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_InitCore();
    if (!commands[0][0]) {
        for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) memset(commands[i], 'a' + i % 26, MAX_STRING_CHARS);
        commands[1][0] = 0;
    }
    netadr_t adr;
    memset(&adr, 0, sizeof(adr));
    adr.type = NA_LOOPBACK;
    Netchan_Setup(NS_CLIENT, &client, adr, 1);
    Netchan_Setup(NS_SERVER, &server, adr, 1);

    static byte buffer[MAX_MSGLEN];
    for (int n = 0; size >= 2; n++) {
        size_t len = data[0] | data[1] << 8;
        data += 2;
        size -= 2;
        if (len > size) len = size;
        if (len > sizeof(buffer)) len = sizeof(buffer);

        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        memcpy(buffer, data, len);
        msg.cursize = (int)len;
        data += len;
        size -= len;

        bool ok = (n & 1) ? CL_Netchan_Process(&client, &msg, n, commands)
                          : SV_Netchan_Process(&server, &msg, n, commands);
        if (ok && (msg.readcount > msg.cursize || msg.cursize > msg.maxsize)) abort();
        if (client.fragmentLength > MAX_MSGLEN || server.fragmentLength > MAX_MSGLEN) abort();
    }
    return 0;
}
