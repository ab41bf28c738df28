// The block checksum (MD4 folded to 32 bits) and the file digest (MD5). The block checksum is
// compared with an MD4 of the test's own, itself checked against the published test vectors; MD5
// against its published vectors; the file digest on files of a booted engine's home folder.
#include "common/common.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// == a reference MD4, written straight from the algorithm's description
struct testMd4_t {
    // Running state, starting at MD4's standard initial words. Block carries it from one block to
    // the next and nothing resets it, so each message needs a fresh testMd4_t.
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

    // Mixes one 64-byte block into h. It adds no padding, so a caller can also feed it hand-made
    // blocks; p must have 64 readable bytes.
    void Block(const byte *p) {
        uint32_t x[16];
        // Words are read low byte first whatever the host's byte order. The top byte is cast
        // because a byte promotes to int, where a shift by 24 could reach the sign bit.
        for (int i = 0; i < 16; i++)
            x[i] = p[i * 4] | p[i * 4 + 1] << 8 | p[i * 4 + 2] << 16 | (uint32_t)p[i * 4 + 3] << 24;
        // Order in which each round takes the 16 message words: straight through, then by columns
        // of a 4x4 grid, then in bit-reversed order.
        static const int r1[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        static const int r2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
        static const int r3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        static const int s[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
        uint32_t v[4] = {h[0], h[1], h[2], h[3]};
        for (int round = 0; round < 3; round++) {
            for (int i = 0; i < 16; i++) {
                // a, b, c, d rotate through the four words: a is v[(16 - i) % 4]
                uint32_t &a = v[(4 - i % 4) % 4];
                // At i = 1, a is v[3], b is v[0], c is v[1] and d is v[2]. Only a is a reference,
                // so each step changes a single word.
                uint32_t b = v[(5 - i % 4) % 4], c = v[(6 - i % 4) % 4], d = v[(7 - i % 4) % 4];
                uint32_t f, k;
                // The comma sets f and k in one statement, so the else chain needs no braces. The
                // round constants are added to f, and unsigned sums wrap modulo 2^32 as MD4
                // requires.
                if (round == 0) f = (b & c) | (~b & d), k = x[r1[i]];
                else if (round == 1) f = ((b & c) | (b & d) | (c & d)) + 0x5a827999, k = x[r2[i]];
                else f = (b ^ c ^ d) + 0x6ed9eba1, k = x[r3[i]];
                uint32_t t = a + f + k;
                int sh = s[round][i % 4];
                // Left rotation. The amounts run from 3 to 19, so neither shift reaches 32, which
                // would be undefined.
                a = (t << sh) | (t >> (32 - sh));
            }
        }
        // The block's result is added to the state it began with, not stored over it; v had to be
        // a copy for this.
        for (int i = 0; i < 4; i++) h[i] += v[i];
    }

    // Pads a copy of the message and runs every block. The 0x80 byte is always added: 55 bytes
    // become 56 and fit one block with the length, while 56 become 57 and are filled up to 120,
    // giving two blocks.
    void Digest(const std::vector<byte> &msg, byte out[16]) {
        std::vector<byte> m = msg;
        uint64_t bits = (uint64_t)msg.size() * 8;
        m.push_back(0x80);
        while (m.size() % 64 != 56) m.push_back(0);
        // The length is counted in bits, before padding, and stored low byte first.
        for (int i = 0; i < 8; i++) m.push_back((byte)(bits >> (8 * i)));
        for (size_t i = 0; i < m.size(); i += 64) Block(m.data() + i);
        for (int i = 0; i < 16; i++) out[i] = (byte)(h[i / 4] >> (8 * (i % 4)));
    }

    // Xors the state words into the 32-bit form that Com_BlockChecksum returns. It reads h, so
    // Digest or Block must have run first.
    int Fold() const { return (int)(h[0] ^ h[1] ^ h[2] ^ h[3]); }
};

std::string Hex(const byte *d, int n) {
    std::string s;
    char two[3];
    for (int i = 0; i < n; i++) {
        snprintf(two, sizeof(two), "%02x", d[i]);
        s += two;
    }
    return s;
}

std::vector<byte> Bytes(const std::string &s) { return std::vector<byte>(s.begin(), s.end()); }

// Repeatable filler: the same n and seed give the same bytes. The top byte is taken because the
// low bits of such a generator repeat after short periods.
std::vector<byte> Noise(size_t n, uint32_t seed) {
    std::vector<byte> out(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = (byte)(seed >> 24);
    }
    return out;
}

const char *kDigits80 = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

TEST(Md4Test, ReferenceAndEngineMatchTheTestVectors) {
    struct {
        const char *text, *md4;
    } vectors[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto &v : vectors) {
        SCOPED_TRACE(v.text);
        byte ref[16], engine[16];
        testMd4_t md;
        md.Digest(Bytes(v.text), ref);
        EXPECT_EQ(v.md4, Hex(ref, 16));
        MD4_Digest((int)strlen(v.text), engine, v.text);
        EXPECT_EQ(v.md4, Hex(engine, 16));
    }
}

// Around every padding boundary (55/56 bytes left, whole blocks) and for pak-like CRC lists.
TEST(Md4Test, BlockChecksumIsFoldedMd4) {
    // With the 0x80 byte and the 8-byte length, 55 and 119 are the last sizes to fit one and two
    // blocks; 56 and 120 spill into another.
    for (int len : {1, 3, 4, 55, 56, 57, 63, 64, 65, 119, 120, 121, 127, 128, 129, 1000, 4101, 70000}) {
        SCOPED_TRACE(len);
        std::vector<byte> data = Noise((size_t)len, (uint32_t)len);
        testMd4_t md;
        byte ignored[16];
        md.Digest(data, ignored);
        EXPECT_EQ(md.Fold(), Com_BlockChecksum(data.data(), len));
    }
}

// No data is not MD4 of the empty message: a second padding block is compressed onto the first.
TEST(Md4Test, EmptyBufferIsPaddedTwice) {
    // The remaining bytes are zero, including the length field, so this is exactly the padded
    // block of an empty message.
    byte pad[64] = {0x80};
    testMd4_t twice;
    twice.Block(pad);
    twice.Block(pad);
    testMd4_t once;
    once.Block(pad);
    EXPECT_EQ(twice.Fold(), Com_BlockChecksum("", 0));
    EXPECT_NE(once.Fold(), Com_BlockChecksum("", 0));
    // At length 0 the result must not depend on the pointer, even when it is NULL.
    EXPECT_EQ(Com_BlockChecksum(NULL, 0), Com_BlockChecksum("x", 0));
}

// Hashes data in steps of piece bytes, the last one shorter: 10 bytes by 7 go in as 7 and 3. A
// piece of 0 would never advance. Empty data goes straight from MD5_Init to MD5_Final.
std::string Md5Hex(const std::vector<byte> &data, size_t piece) {
    md5Context_t ctx;
    MD5_Init(&ctx);
    for (size_t at = 0; at < data.size(); at += piece) {
        size_t n = data.size() - at < piece ? data.size() - at : piece;
        MD5_Update(&ctx, data.data() + at, (unsigned)n);
    }
    byte digest[16];
    MD5_Final(digest, &ctx);
    return Hex(digest, 16);
}

// The published vectors, fed whole and in pieces that straddle the 64-byte input buffer.
TEST(Md5Test, MatchesTheTestVectors) {
    struct {
        std::string text;
        const char *md5;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto &v : vectors) {
        SCOPED_TRACE(v.text.substr(0, 40));
        // The first size exceeds every vector, so the text goes in whole.
        for (size_t piece : {(size_t)1 << 30, (size_t)1, (size_t)7, (size_t)63, (size_t)64, (size_t)65}) {
            // Single bytes would take a million updates for the longest vector.
            if (piece == 1 && v.text.size() > 1000) continue;
            EXPECT_EQ(v.md5, Md5Hex(Bytes(v.text), piece)) << "pieces of " << piece;
        }
    }
}

// Com_MD5File returns upper-case digits, while Hex prints lower-case ones.
std::string Upper(std::string s) {
    for (char &c : s) c = (char)toupper((unsigned char)c);
    return s;
}

// Files are found directly under the home path (here the base path: no home path is set).
TEST(Md5Test, FileDigest) {
    std::string home;
    try {
        home = Test_Boot("checksum", "// digest tests\n", NULL, "");
    } catch (const testFatal_t &e) {
        FAIL() << "the engine did not start: " << e.text;
    }
    Test_WriteFile(home + "/ten.bin", "0123456789");
    std::vector<byte> big = Noise(5000, 9);  // more than two read pieces
    Test_WriteFile(home + "/big.bin", std::string(big.begin(), big.end()));
    Test_WriteFile(home + "/empty.bin", "");

    // The second argument limits the bytes read: 0 means the whole file, and a limit past the end,
    // such as 50 here, also gives the whole file.
    EXPECT_EQ(Upper(Md5Hex(Bytes("0123456789"), 64)), Com_MD5File("ten.bin", 0, NULL, 0));
    EXPECT_EQ(Upper(Md5Hex(Bytes("0123"), 64)), Com_MD5File("ten.bin", 4, NULL, 0));
    EXPECT_EQ(Upper(Md5Hex(Bytes("0123456789"), 64)), Com_MD5File("ten.bin", 50, NULL, 0));
    // The prefix is hashed ahead of the file's bytes, and its own length decides how much of it
    // counts: "pre" with 2 adds only "pr". The file limit does not include it.
    EXPECT_EQ(Upper(Md5Hex(Bytes("pre0123456789"), 64)), Com_MD5File("ten.bin", 0, "pre", 3));
    EXPECT_EQ(Upper(Md5Hex(Bytes("pr0123"), 64)), Com_MD5File("ten.bin", 4, "pre", 2));
    EXPECT_EQ(Upper(Md5Hex(big, 64)), Com_MD5File("big.bin", 0, NULL, 0));
    std::vector<byte> head(big.begin(), big.begin() + 4097);
    EXPECT_EQ(Upper(Md5Hex(head, 64)), Com_MD5File("big.bin", 4097, NULL, 0));

    // A missing file and an empty one both give an empty string; for the empty one the prefix is
    // not hashed alone.
    EXPECT_STREQ("", Com_MD5File("missing.bin", 0, NULL, 0));
    EXPECT_STREQ("", Com_MD5File("empty.bin", 0, "pre", 3));
}

}  // namespace
