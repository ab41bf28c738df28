// Fuzz target for the adaptive Huffman buffer coder: decompression of arbitrary bytes, as the server
// decompresses a "connect" packet from byte 12 on, must stay inside the packet; compressing the same
// bytes and decompressing them must give them back.
#include "common/common.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > MAX_MSGLEN) return 0;
    int n = (int)size;
    msg_t msg;

    // The packet fills its buffer exactly, so the sanitizer sees any access past it.
    byte *exact = (byte *)malloc(n ? n : 1);
    memcpy(exact, data, n);
    MSG_Init(&msg, exact, n);
    msg.cursize = n;
    Huff_Decompress(&msg, 0);
    if (msg.cursize > n) abort();
    free(exact);

    // A receive buffer with room: the count may stand for much more than the packet holds.
    static byte packet[MAX_MSGLEN];
    memcpy(packet, data, n);
    memset(packet + n, 0xa5, MAX_MSGLEN - n);
    MSG_Init(&msg, packet, MAX_MSGLEN);
    msg.cursize = n;
    Huff_Decompress(&msg, 12);
    if (msg.cursize > MAX_MSGLEN) abort();

    // round trip
    static byte buffer[MAX_MSGLEN];
    memcpy(buffer, data, n);
    MSG_Init(&msg, buffer, MAX_MSGLEN);
    msg.cursize = n;
    Huff_Compress(&msg, 0);
    if (!msg.overflowed) {
        Huff_Decompress(&msg, 0);
        if (msg.cursize != n || memcmp(buffer, data, n) != 0) abort();
    }
    return 0;
}
