// The file digest: MD5 (RFC 1321) and Com_MD5File, which hashes a file under the home, base or CD
// path (after an optional prefix) into 32 hex digits; the client's identity value comes from it.
// The block checksum (MD4) is its counterpart in common/md4.cpp.
#include "common.h"

#include <stdio.h>

// The digest is computed as a stream: MD5_Init sets the starting state, MD5_Update takes pieces of
// any length in order, and MD5_Final pads, writes the digest and clears the context. Between calls
// the context holds the four state words, a 64-bit bit count in two halves and the bytes that do
// not yet fill a 64-byte block. Com_MD5File runs this sequence over a file and returns a static
// buffer, which its next call overwrites.
static const uint32_t md5_sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

static const int md5_shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

static void MD5_Transform(uint32_t state[4], const byte block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) {
        const byte *p = block + i * 4;
        x[i] = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        int round = i >> 4;
        uint32_t f;
        int k;
        switch (round) {
            case 0: f = (b & c) | (~b & d); k = i; break;
            // Each round visits all 16 words in its own order; here i = 16, 17, 18 gives words 1,
            // 6, 11.
            case 1: f = (d & b) | (~d & c); k = (5 * i + 1) & 15; break;
            case 2: f = b ^ c ^ d; k = (3 * i + 5) & 15; break;
            default: f = c ^ (b | ~d); k = (7 * i) & 15; break;
        }
        int s = md5_shifts[round][i & 3];
        uint32_t t = a + f + md5_sines[i] + x[k];
        a = d;
        d = c;
        c = b;
        b = b + ((t << s) | (t >> (32 - s)));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5_Init(md5Context_t *ctx) {
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->bits[0] = ctx->bits[1] = 0;
}

void MD5_Update(md5Context_t *ctx, const byte *data, unsigned len) {
    // The buffer's fill level is derived from the bit count: after 70 bytes, 560 >> 3 & 63 gives
    // 6.
    unsigned used = (ctx->bits[0] >> 3) & 63;
    uint32_t low = ctx->bits[0] + ((uint32_t)len << 3);
    // A sum smaller than before means the low half wrapped, so carry one; the top three bits of
    // len lost in the shift are added below through len >> 29.
    if (low < ctx->bits[0]) ctx->bits[1]++;
    ctx->bits[0] = low;
    ctx->bits[1] += (uint32_t)(len >> 29);

    if (used) {
        unsigned room = 64 - used;
        if (len < room) {
            memcpy(ctx->in + used, data, len);
            return;
        }
        memcpy(ctx->in + used, data, room);
        MD5_Transform(ctx->state, ctx->in);
        data += room;
        len -= room;
    }
    while (len >= 64) {
        MD5_Transform(ctx->state, data);
        data += 64;
        len -= 64;
    }
    if (len) memcpy(ctx->in, data, len);
}

void MD5_Final(byte digest[16], md5Context_t *ctx) {
    byte lengthBytes[8];
    // Save the length before padding, because MD5_Update counts the padding bytes too.
    for (int i = 0; i < 4; i++) {
        lengthBytes[i] = (byte)(ctx->bits[0] >> (8 * i));
        lengthBytes[i + 4] = (byte)(ctx->bits[1] >> (8 * i));
    }
    static const byte padding[64] = {0x80};
    unsigned used = (ctx->bits[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving room for the length: 55 used bytes take 1 byte of
    // padding, 56 take 64, so the table is long enough.
    MD5_Update(ctx, padding, used < 56 ? 56 - used : 120 - used);
    MD5_Update(ctx, lengthBytes, 8);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) digest[i * 4 + j] = (byte)(ctx->state[i] >> (8 * j));
    memset(ctx, 0, sizeof(*ctx));
}

#define MD5_FILE_PIECE 2048

// A limit of 0 hashes the whole file; a file that can't be opened or is empty gives an empty
// string. The prefix is hashed first, for prefixLength bytes regardless of any terminator.
const char *Com_MD5File(const char *filename, int limit, const char *prefix, int prefixLength) {
    static char digestText[33];
    digestText[0] = 0;

    fileHandle_t f = 0;
    int fileLength = FS_SV_FOpenFileRead(filename, &f);
    if (!f) return digestText;
    if (fileLength < 1) {
        FS_FCloseFile(f);
        return digestText;
    }
    int toHash = limit != 0 && limit < fileLength ? limit : fileLength;

    md5Context_t md;
    MD5_Init(&md);
    if (prefixLength > 0 && prefix && *prefix) MD5_Update(&md, (const byte *)prefix, (unsigned)prefixLength);

    byte piece[MD5_FILE_PIECE];
    int hashed = 0;
    while (hashed < toHash) {
        int got = FS_ReadStreamed(piece, sizeof(piece), f);
        if (got < 1) break;
        // Trims the last piece to the limit: with 3000, the second piece of 2048 contributes 952
        // bytes.
        int take = got < toHash - hashed ? got : toHash - hashed;
        MD5_Update(&md, piece, (unsigned)take);
        hashed += take;
        if (got < MD5_FILE_PIECE) break;
    }
    FS_FCloseFile(f);

    byte digest[16];
    MD5_Final(digest, &md);
    // Each write's terminator is overwritten by the next pair; the last lands at index 32.
    for (int i = 0; i < 16; i++) Com_sprintf(digestText + i * 2, 3, "%02X", digest[i]);
    return digestText;
}
