// The block checksum: MD4 (RFC 1320) of a buffer folded to one 32-bit number. It names paks by the
// CRC-32 words of their members, seeds the pure checksums and gives world maps their checksum.
// The file digest (MD5) is its counterpart in common/md5.cpp.
#include "common.h"

typedef struct {
    uint32_t state[4];
    uint32_t count;  // bytes processed in whole blocks
} md4State_t;

static uint32_t MD4_Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

static void MD4_Start(md4State_t *md) {
    md->state[0] = 0x67452301;
    md->state[1] = 0xefcdab89;
    md->state[2] = 0x98badcfe;
    md->state[3] = 0x10325476;
    md->count = 0;
}

static void MD4_Compress(md4State_t *md, const byte *block) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) {
        const byte *p = block + i * 4;
        x[i] = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }
    uint32_t a = md->state[0], b = md->state[1], c = md->state[2], d = md->state[3];

#define MD4_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define MD4_G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define MD4_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD4_R1(a, b, c, d, k, s) a = MD4_Rotl(a + MD4_F(b, c, d) + x[k], s)
#define MD4_R2(a, b, c, d, k, s) a = MD4_Rotl(a + MD4_G(b, c, d) + x[k] + 0x5a827999u, s)
#define MD4_R3(a, b, c, d, k, s) a = MD4_Rotl(a + MD4_H(b, c, d) + x[k] + 0x6ed9eba1u, s)
    for (int i = 0; i < 16; i += 4) {
        MD4_R1(a, b, c, d, i, 3);
        MD4_R1(d, a, b, c, i + 1, 7);
        MD4_R1(c, d, a, b, i + 2, 11);
        MD4_R1(b, c, d, a, i + 3, 19);
    }
    for (int i = 0; i < 4; i++) {
        MD4_R2(a, b, c, d, i, 3);
        MD4_R2(d, a, b, c, i + 4, 5);
        MD4_R2(c, d, a, b, i + 8, 9);
        MD4_R2(b, c, d, a, i + 12, 13);
    }
    static const int order[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; i++) {
        int k = order[i];
        MD4_R3(a, b, c, d, k, 3);
        MD4_R3(d, a, b, c, k + 8, 9);
        MD4_R3(c, d, a, b, k + 4, 11);
        MD4_R3(b, c, d, a, k + 12, 15);
    }
#undef MD4_F
#undef MD4_G
#undef MD4_H
#undef MD4_R1
#undef MD4_R2
#undef MD4_R3

    md->state[0] += a;
    md->state[1] += b;
    md->state[2] += c;
    md->state[3] += d;
}

// Pads the last n (0..63) bytes and compresses them. The length is written as the full 64-bit bit
// count, so inputs of 512 MB and more still give true MD4.
static void MD4_Tail(md4State_t *md, const byte *in, int n) {
    byte buf[128];
    memset(buf, 0, sizeof(buf));
    md->count += (uint32_t)n;
    if (n > 0) memcpy(buf, in, (size_t)n);
    buf[n] = 0x80;
    uint64_t bits = (uint64_t)md->count * 8;
    byte *len = n <= 55 ? buf + 56 : buf + 120;
    for (int i = 0; i < 8; i++) len[i] = (byte)(bits >> (8 * i));
    MD4_Compress(md, buf);
    if (n > 55) MD4_Compress(md, buf + 64);
}

static void MD4_Run(md4State_t *md, const byte *buffer, int length, bool padEmptyTwice) {
    MD4_Start(md);
    int whole = length & ~63;
    for (int i = 0; i < whole; i += 64) {
        MD4_Compress(md, buffer + i);
        md->count += 64;
    }
    MD4_Tail(md, buffer + whole, length - whole);
    // The checksum of no data is not MD4 of the empty message: a second padding block goes on top.
    if (length == 0 && padEmptyTwice) MD4_Tail(md, buffer, 0);
}

static void MD4_Words(const md4State_t *md, byte digest[16]) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) digest[i * 4 + j] = (byte)(md->state[i] >> (8 * j));
}

void MD4_Digest(int length, byte digest[16], const void *buffer) {
    md4State_t md;
    MD4_Run(&md, (const byte *)buffer, length > 0 ? length : 0, false);
    MD4_Words(&md, digest);
}

int Com_BlockChecksum(const void *buffer, int length) {
    md4State_t md;
    MD4_Run(&md, (const byte *)buffer, length > 0 ? length : 0, true);
    return (int)(md.state[0] ^ md.state[1] ^ md.state[2] ^ md.state[3]);
}
