// The bit message buffer: bit-stream and out-of-band layouts, the typed readers past the end,
// overflow at the buffer's end, strings, angles and the golden bytes of whole messages.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

class MsgTest : public ::testing::Test {
protected:
    byte data[MAX_MSGLEN];
    msg_t msg;

    void SetUp() override {
        Test_InitCore();
        Sys_StubTakeOutput();
        memset(data, 0, sizeof(data));
        MSG_Init(&msg, data, sizeof(data));
    }

    // Turns what was written into a message to read.
    void Rewind(bool oob = false) {
        if (oob) MSG_BeginReadingOOB(&msg);
        else MSG_BeginReading(&msg);
    }
};

static std::string Hex(const msg_t &msg) {
    std::string s;
    char b[4];
    for (int i = 0; i < msg.cursize; i++) {
        snprintf(b, sizeof(b), "%02x", msg.data[i]);
        s += b;
    }
    return s;
}

// Runs f, which must raise a drop error with the given text.
static int test_clock;  // one clock for every instantiation below

template <class F>
static void ExpectDrop(F f, const char *text) {
    Sys_StubSetClock(test_clock += 1000);  // apart enough to be no error burst
    bool thrown = false;
    try {
        f();
    } catch (const comError_t &e) {
        thrown = true;
        EXPECT_EQ(ERR_DROP, e.level);
        EXPECT_STREQ(text, com_errorMessage);
    }
    EXPECT_TRUE(thrown) << text;
    Sys_StubRealClock();
}

TEST_F(MsgTest, BitstreamLayout) {
    MSG_WriteByte(&msg, 0);  // the 2-bit code 0, 1
    EXPECT_EQ(0x02, data[0]);
    EXPECT_EQ(1, msg.cursize);
    EXPECT_EQ(2, msg.bit);

    MSG_Clear(&msg);
    MSG_WriteBits(&msg, 1, 1);  // a raw bit
    EXPECT_EQ(1, msg.cursize);
    EXPECT_EQ(0x01, data[0]);

    // bits that end on a byte boundary: the byte cursize counts after them goes out as 0, not as
    // whatever the buffer held
    memset(data, 0xaa, 4);
    MSG_Clear(&msg);
    for (int i = 0; i < 8; i++) MSG_WriteBits(&msg, 1, 1);
    EXPECT_EQ(2, msg.cursize);
    EXPECT_EQ(0xff, data[0]);
    EXPECT_EQ(0x00, data[1]);

    // a 10-bit value: 2 raw bits (v & 3), then the code of v >> 2 = 0
    MSG_Clear(&msg);
    MSG_WriteBits(&msg, 0x002 | (0 << 2), 10);
    EXPECT_EQ(4, msg.bit);
    EXPECT_EQ(0x02 | (0x02 << 2), data[0]);

    // 16 bits: the code of the low byte, then of the high byte
    MSG_Clear(&msg);
    MSG_WriteShort(&msg, 0x0100);  // 0 ("01") then 1 ("11011")
    EXPECT_EQ(7, msg.bit);
    EXPECT_EQ(0x02 | 0x1b << 2, data[0]);
}

TEST_F(MsgTest, BytesGoThroughTheFixedCode) {
    for (int v = 0; v < 256; v++) {
        for (int lead : {0, 3}) {  // on a byte boundary and inside a started byte
            byte expect[8] = {};
            int bit = 0;
            for (int i = 0; i < lead; i++) Huff_PutBit(1, expect, &bit);
            ASSERT_TRUE(Huff_OffsetTransmit(&msgHuff.compressor, v, expect, &bit, 64));

            MSG_Clear(&msg);
            if (lead) MSG_WriteBits(&msg, 7, lead);
            MSG_WriteByte(&msg, v);
            ASSERT_EQ(bit, msg.bit) << v;
            EXPECT_EQ((bit >> 3) + 1, msg.cursize);
            EXPECT_EQ(0, memcmp(expect, data, (bit + 7) >> 3)) << v;

            Rewind();
            if (lead) {
                EXPECT_EQ(7, MSG_ReadBits(&msg, lead));
            }
            EXPECT_EQ(v, MSG_ReadByte(&msg));
        }
    }
}

TEST_F(MsgTest, OutOfBandIsLittleEndian) {
    MSG_InitOOB(&msg, data, sizeof(data));
    MSG_WriteShort(&msg, 0x1234);
    MSG_WriteByte(&msg, 0xab);
    MSG_WriteLong(&msg, -2);
    EXPECT_EQ("3412abfeffffff", Hex(msg));
    EXPECT_EQ(7, msg.cursize);
    EXPECT_EQ(56, msg.bit);

    Rewind(true);
    EXPECT_EQ(0x1234, MSG_ReadShort(&msg));
    EXPECT_EQ(0xab, MSG_ReadByte(&msg));
    EXPECT_EQ(-2, MSG_ReadLong(&msg));
    EXPECT_EQ(7, msg.readcount);
    EXPECT_EQ(-1, MSG_ReadByte(&msg));  // past the end

    // a header out of band, then bit-stream fields after it
    MSG_InitOOB(&msg, data, sizeof(data));
    MSG_WriteLong(&msg, 5);
    MSG_Bitstream(&msg);
    MSG_WriteByte(&msg, 0);
    EXPECT_EQ("0500000002", Hex(msg));
}

TEST_F(MsgTest, RandomFieldsRoundTrip) {
    std::mt19937 rng(1);
    for (bool oob : {false, true}) {
        std::vector<std::pair<int, int>> written;  // bits, value
        if (oob) MSG_InitOOB(&msg, data, sizeof(data));
        else MSG_Init(&msg, data, sizeof(data));
        for (int i = 0; i < 2000; i++) {
            int bits;
            static const int oobWidths[] = {8, 16, 32, -8, -16};
            if (oob) bits = oobWidths[rng() % 5];
            else do bits = (int)(rng() % 64) - 31; while (bits == 0);
            int value = (int)rng();
            MSG_WriteBits(&msg, value, bits);
            written.push_back({bits, value});
        }
        ASSERT_FALSE(msg.overflowed);
        Rewind(oob);
        for (auto [bits, value] : written) {
            int width = bits < 0 ? -bits : bits;
            uint32_t expect = (uint32_t)value;
            if (width < 32) {
                expect &= (1u << width) - 1;
                if (bits < 0 && (expect >> (width - 1))) expect |= ~0u << width;
            }
            ASSERT_EQ((int)expect, MSG_ReadBits(&msg, bits)) << bits;
        }
        EXPECT_EQ(msg.cursize, msg.readcount);
    }
}

TEST_F(MsgTest, TypedReadersPastTheEnd) {
    MSG_WriteByte(&msg, 200);
    Rewind();
    EXPECT_EQ(200, MSG_ReadByte(&msg));
    EXPECT_EQ(-1, MSG_ReadByte(&msg));
    EXPECT_EQ(-1, MSG_ReadChar(&msg));
    EXPECT_EQ(-1, MSG_ReadShort(&msg));
    EXPECT_EQ(-1, MSG_ReadLong(&msg));
    EXPECT_EQ(-1.0f, MSG_ReadFloat(&msg));
    byte out[3];
    MSG_ReadData(&msg, out, 3);
    EXPECT_EQ(255, out[0]);

    // 0xFFFF reads as -1 too: only readcount tells them apart
    MSG_Clear(&msg);
    MSG_WriteShort(&msg, 0xffff);
    Rewind();
    EXPECT_EQ(-1, MSG_ReadShort(&msg));
    EXPECT_LE(msg.readcount, msg.cursize);

    MSG_Clear(&msg);
    MSG_WriteChar(&msg, -56);
    Rewind();
    EXPECT_EQ(-56, MSG_ReadChar(&msg));
}

TEST_F(MsgTest, ReadsSeeOnlyTheBytesWritten) {
    // What lies in the buffer past cursize never changes what is read, in either mode.
    for (bool oob : {false, true}) {
        std::vector<int> results[2];
        for (int fill = 0; fill < 2; fill++) {
            memset(data, fill ? 0xa5 : 0, sizeof(data));
            if (oob) MSG_InitOOB(&msg, data, sizeof(data));
            else MSG_Init(&msg, data, sizeof(data));
            msg.cursize = 3;
            data[0] = 0x12;
            data[1] = 0x34;
            data[2] = 0x56;
            Rewind(oob);
            for (int i = 0; i < 6; i++) results[fill].push_back(MSG_ReadBits(&msg, 32));
        }
        EXPECT_EQ(results[0], results[1]) << oob;
    }

    // A message that fills its buffer exactly: the sanitizer catches any read past it.
    std::vector<byte> exact(5, 0xff);
    MSG_Init(&msg, exact.data(), 5);
    msg.cursize = 5;
    for (int i = 0; i < 20; i++) MSG_ReadLong(&msg);
    EXPECT_GT(msg.readcount, msg.cursize);
}

TEST_F(MsgTest, OverflowAtTheEnd) {
    byte small[16 + 8];
    memset(small, 0xcc, sizeof(small));  // 8 guard bytes after the 16 of the message
    MSG_Init(&msg, small, 16);

    // bytes of 0 take 2 bits: accepted while cursize is at most 12
    int accepted = 0;
    while (!msg.overflowed) {
        int before = msg.cursize;
        MSG_WriteByte(&msg, 0);
        if (!msg.overflowed) {
            accepted++;
        } else {
            EXPECT_EQ(13, before);
        }
    }
    EXPECT_EQ(48, accepted);
    MSG_WriteBits(&msg, 1, 1);  // still no room: dropped
    EXPECT_EQ(13, msg.cursize);

    // a 32-bit value of four 11-bit codes needs 44 bits: from bit 88 it would pass byte 16
    int longest = -1;
    for (int v = 0; v < 256 && longest < 0; v++) {
        byte b[4];
        int n = 0;
        Huff_OffsetTransmit(&msgHuff.compressor, v, b, &n, 32);
        if (n == 11) longest = v;
    }
    ASSERT_GE(longest, 0);
    int value = (int)(longest * 0x01010101u);
    for (int start : {80, 88}) {
        memset(small, 0xcc, sizeof(small));
        MSG_Init(&msg, small, 16);
        for (int i = 0; i < start; i++) MSG_WriteBits(&msg, 0, 1);
        ASSERT_EQ(start / 8 + 1, msg.cursize);
        MSG_WriteLong(&msg, value);
        EXPECT_EQ(start == 88, (bool)msg.overflowed) << start;
        EXPECT_LE(msg.cursize, 16);
        for (int i = 16; i < 24; i++) EXPECT_EQ(0xcc, small[i]) << start;
        if (start == 80) {
            Rewind();
            for (int i = 0; i < start; i++) MSG_ReadBits(&msg, 1);
            EXPECT_EQ(value, MSG_ReadLong(&msg));
        }
    }

    // out of band: 4 bytes of room take a long
    MSG_InitOOB(&msg, small, 16);
    for (int i = 0; i < 3; i++) MSG_WriteLong(&msg, i);
    MSG_WriteLong(&msg, 3);
    EXPECT_FALSE(msg.overflowed);
    MSG_WriteByte(&msg, 4);
    EXPECT_TRUE(msg.overflowed);
    EXPECT_EQ(16, msg.cursize);
}

TEST_F(MsgTest, BadWidthsAreDropErrors) {
    for (int bits : {0, 33, -32}) {
        ExpectDrop([&] { MSG_WriteBits(&msg, 1, bits); }, ("MSG_WriteBits: bad bits " + std::to_string(bits)).c_str());
    }
    MSG_InitOOB(&msg, data, sizeof(data));
    ExpectDrop([&] { MSG_WriteBits(&msg, 1, 12); }, "can't read 12 bits\n");
    ExpectDrop([&] { MSG_ReadBits(&msg, 12); }, "can't read 12 bits\n");
}

TEST_F(MsgTest, Strings) {
    std::string s1023(1023, 'x'), s1024(1024, 'x');
    MSG_WriteString(&msg, s1023.c_str());
    int after1023 = msg.cursize;
    MSG_WriteString(&msg, s1024.c_str());
    EXPECT_EQ("MSG_WriteString: MAX_STRING_CHARS", Sys_StubTakeOutput());
    MSG_WriteString(&msg, NULL);
    MSG_WriteString(&msg, "a%b\xc8z");
    MSG_WriteBigString(&msg, std::string(8191, 'y').c_str());
    MSG_WriteBigString(&msg, std::string(8192, 'y').c_str());
    EXPECT_EQ("MSG_WriteString: BIG_INFO_STRING", Sys_StubTakeOutput());
    EXPECT_FALSE(msg.overflowed);

    Rewind();
    EXPECT_EQ(s1023, MSG_ReadString(&msg));
    EXPECT_EQ(after1023, msg.readcount);
    EXPECT_STREQ("", MSG_ReadString(&msg));  // the too-long string went as one 0
    EXPECT_STREQ("", MSG_ReadString(&msg));
    EXPECT_STREQ("a.b.z", MSG_ReadString(&msg));
    EXPECT_EQ(std::string(8191, 'y'), MSG_ReadBigString(&msg));
    EXPECT_STREQ("", MSG_ReadBigString(&msg));
    EXPECT_STREQ("", MSG_ReadString(&msg));  // past the end
    EXPECT_GT(msg.readcount, msg.cursize);

    // bytes above 127 are sent as '.'; a received '%' becomes '.'
    MSG_Clear(&msg);
    MSG_WriteString(&msg, "\xff");
    Rewind();
    EXPECT_EQ('.', MSG_ReadByte(&msg));

    // one count of bytes: the 1024 of a 1023-character string and its 0
    MSG_InitOOB(&msg, data, sizeof(data));
    MSG_WriteString(&msg, s1023.c_str());
    EXPECT_EQ(1024, msg.cursize);

    // a line stops at the newline, which it consumes
    MSG_InitOOB(&msg, data, sizeof(data));
    MSG_WriteData(&msg, "a\nb", 4);
    Rewind(true);
    EXPECT_STREQ("a", MSG_ReadStringLine(&msg));
    EXPECT_EQ(2, msg.readcount);
    EXPECT_STREQ("b", MSG_ReadString(&msg));

    // a longer line than any writer sends keeps 1023 characters and is consumed whole
    MSG_InitOOB(&msg, data, sizeof(data));
    MSG_WriteData(&msg, std::string(2000, 'q').c_str(), 2000);
    MSG_WriteData(&msg, "\nr", 3);
    Rewind(true);
    EXPECT_EQ(std::string(1023, 'q'), MSG_ReadStringLine(&msg));
    EXPECT_STREQ("r", MSG_ReadString(&msg));
}

TEST_F(MsgTest, Angles) {
    struct {
        float angle;
        int byte8;
        int short16;
    } cases[] = {
        {90.0f, 64, 16384},   {-90.0f, 192, 49152}, {359.9f, 255, 65517}, {360.0f, 0, 0},
        {1.0f, 0, 182},       {-1.0f, 0, 65354},    {180.0f, 128, 32768}, {1e20f, 0, 0},
    };
    for (const auto &c : cases) {
        MSG_Clear(&msg);
        MSG_WriteAngle(&msg, c.angle);
        MSG_WriteAngle16(&msg, c.angle);
        Rewind();
        EXPECT_EQ(c.byte8, MSG_ReadByte(&msg)) << c.angle;
        EXPECT_EQ(c.short16, (uint16_t)MSG_ReadBits(&msg, 16)) << c.angle;
    }
    MSG_Clear(&msg);
    MSG_WriteAngle16(&msg, -90.0f);
    Rewind();
    EXPECT_EQ(-90.0f, MSG_ReadAngle16(&msg));
}

TEST_F(MsgTest, CopyKeepsItsOwnSize) {
    MSG_WriteString(&msg, "copied");
    std::vector<byte> exact(msg.cursize);
    msg_t copy;
    MSG_Copy(&copy, exact.data(), msg.cursize, &msg);
    EXPECT_EQ(msg.cursize, copy.maxsize);  // not the source's 16384
    EXPECT_EQ(msg.bit, copy.bit);
    MSG_WriteLong(&copy, 1);  // no room in the copy's own buffer
    EXPECT_TRUE(copy.overflowed);
    MSG_BeginReading(&copy);
    EXPECT_STREQ("copied", MSG_ReadString(&copy));

    byte smaller[4];
    ExpectDrop([&] { MSG_Copy(&copy, smaller, 4, &msg); }, "MSG_Copy: can't copy into a smaller msg_t buffer");
}

TEST_F(MsgTest, GoldenMessages) {
    // Frozen bytes: both builds must write them exactly.
    MSG_WriteLong(&msg, 12345);
    MSG_WriteByte(&msg, 7);
    MSG_WriteShort(&msg, -2);
    MSG_WriteString(&msg, "hello %s");
    MSG_WriteFloat(&msg, 1.5f);
    MSG_WriteBits(&msg, 5, 3);
    MSG_WriteBits(&msg, -300, -12);
    MSG_WriteAngle16(&msg, 90.0f);
    MSG_WriteBigString(&msg, "\\name\\player");
    EXPECT_EQ("f14efabf480e8689397be79fa752cd57c2f0f91803cf23d8b1424c9e70d89100", Hex(msg));

    MSG_InitOOB(&msg, data, sizeof(data));
    MSG_WriteLong(&msg, -1);
    MSG_WriteString(&msg, "getinfo xxx");
    EXPECT_EQ("ffffffff676574696e666f2078787800", Hex(msg));
}

// == the coder against a reference

// The layout written out the long way: a bit at a time, each whole byte by its path in the fixed
// trees, the room tested on the field's length. It works on a msg_t of its own, the fields that
// the fast coder must leave the same.
static void RefWriteBits(msg_t *m, int value, int bits) {
    if (m->maxsize - m->cursize < 4) {
        m->overflowed = 1;
        return;
    }
    int width = bits < 0 ? -bits : bits;
    uint32_t v = width < 32 ? (uint32_t)value & ((1u << width) - 1) : (uint32_t)value;
    if (m->oob) {
        for (int k = 0; k < width / 8; k++) m->data[m->cursize + k] = (byte)(v >> (8 * k));
        m->cursize += width / 8;
        m->bit += width;
        return;
    }
    int raw = width & 7, length = raw;
    for (int i = 0; i < width / 8; i++) {
        byte scratch[8];
        int n = 0;
        Huff_OffsetTransmit(&msgHuff.compressor, (v >> (raw + 8 * i)) & 255, scratch, &n, 64);
        length += n;
    }
    if ((int64_t)m->bit + length >= (int64_t)m->maxsize * 8) {
        m->overflowed = 1;
        return;
    }
    for (int i = 0; i < raw; i++) Huff_PutBit((v >> i) & 1, m->data, &m->bit);
    for (int i = 0; i < width / 8; i++) {
        Huff_OffsetTransmit(&msgHuff.compressor, (v >> (raw + 8 * i)) & 255, m->data, &m->bit, INT32_MAX);
    }
    if ((m->bit & 7) == 0) m->data[m->bit >> 3] = 0;
    m->cursize = (m->bit >> 3) + 1;
}

// Reads from a copy of the message's readable bytes followed by zeros (padded), so that past the
// end every bit is 0; the escape symbol, never sent, reads as 0.
static std::vector<byte> Padded(const msg_t &m) {
    int limit = std::max(0, std::min(m.cursize, m.maxsize));
    std::vector<byte> padded(limit + 65536, 0);  // room for every read the tests make past the end
    memcpy(padded.data(), m.data, limit);
    return padded;
}

static int RefReadBits(msg_t *m, const std::vector<byte> &padded, int bits) {
    int width = bits < 0 ? -bits : bits;
    uint32_t v = 0;
    if (m->oob) {
        for (int k = 0; k < width / 8; k++) v |= (uint32_t)padded[m->readcount + k] << (8 * k);
        m->readcount += width / 8;
        m->bit += width;
    } else {
        int raw = width & 7;
        for (int i = 0; i < raw; i++) v |= (uint32_t)Huff_GetBit(padded.data(), &m->bit) << i;
        for (int i = 0; i < width / 8; i++) {
            int ch;
            Huff_Receive(msgHuff.decompressor.root, &ch, padded.data(), &m->bit, INT32_MAX);
            if (ch == HUFF_NYT) ch = 0;
            v |= (uint32_t)ch << (raw + 8 * i);
        }
        m->readcount = (m->bit >> 3) + 1;
    }
    if (bits < 0 && width < 32 && (v >> (width - 1))) v |= ~0u << width;
    return (int)v;
}

// The message's cursors and flags; its bytes are compared apart.
static std::string State(const msg_t &m) {
    return std::to_string(m.overflowed) + " " + std::to_string(m.cursize) + " " + std::to_string(m.bit) + " " +
           std::to_string(m.readcount);
}

// Traffic of a busy server: entity deltas and a player state, written by the delta coder.
static std::vector<byte> CapturedSnapshot(void) {
    static byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    std::mt19937 rng(5);
    playerState_t ps0 = {}, ps1 = {};
    ps1.origin[0] = 100.5f;
    ps1.viewangles[1] = 91.25f;
    ps1.stats[0] = 100;
    ps1.commandTime = 123456;
    MSG_WriteDeltaPlayerstate(&m, &ps0, &ps1);
    for (int i = 0; i < 200; i++) {
        entityState_t from = {}, to = {};
        from.number = to.number = i * 2;
        to.eType = (int)(rng() % 5);
        to.pos.trType = 2;
        to.pos.trTime = 100000 + (int)(rng() % 50);
        for (int k = 0; k < 3; k++) {
            to.pos.trBase[k] = (float)((int)(rng() % 4000) - 2000) + (rng() % 8) / 8.0f;
            to.pos.trDelta[k] = (float)((int)(rng() % 600) - 300);
        }
        to.apos.trBase[1] = (float)(rng() % 360);
        to.modelindex = (int)(rng() % 200);
        if (rng() % 8 == 0) to.event = (int)(rng() % 60);
        MSG_WriteDeltaEntity(&m, &from, &to, false);
    }
    MSG_WriteBits(&m, ENTITYNUM_NONE, GENTITYNUM_BITS);
    return std::vector<byte>(buf, buf + m.cursize);
}

TEST_F(MsgTest, CoderMatchesTheReference) {
    const std::vector<byte> captured = CapturedSnapshot();
    ASSERT_GT(captured.size(), 2000u);
    static byte mine[MAX_MSGLEN + 8], ref[MAX_MSGLEN + 8];
    std::mt19937 rng(3);
    std::vector<int> longest;  // bytes of 10 or 11 code bits: four of them pass a buffer's last 4 bytes
    for (int v = 0; v < 256; v++) {
        byte scratch[4];
        int n = 0;
        Huff_OffsetTransmit(&msgHuff.compressor, v, scratch, &n, 32);
        if (n >= 10) longest.push_back(v);
    }
    int fields = 0;
    for (int round = 0; round < 40; round++) {
        // small buffers reach their end (the byte-wise tail and overflow), large ones fill up
        int size = round % 3 == 0 ? 5 + (int)(rng() % 40) : 100 + (int)(rng() % MAX_MSGLEN);
        if (size > MAX_MSGLEN) size = MAX_MSGLEN;
        memset(mine, 0xa5, sizeof(mine));  // stale bytes must never show
        memset(ref, 0x5a, sizeof(ref));
        msg_t a, b;
        bool oobHeader = round % 4 == 1;  // as the net channel writes: a raw header, then bits
        if (oobHeader) {
            MSG_InitOOB(&a, mine, size);
            MSG_InitOOB(&b, ref, size);
        } else {
            MSG_Init(&a, mine, size);
            MSG_Init(&b, ref, size);
        }

        // values drawn from the captured bytes or at random, widths mostly those the deltas use
        std::vector<std::pair<int, int>> written;
        size_t at = rng() % captured.size();
        for (int i = 0; i < 3000; i++) {  // on after an overflow too: a shorter field may still fit
            static const int common[] = {1, 8, 16, 32, GENTITYNUM_BITS, 7, -8, -16, 4, 2, 6, 24, 31, -31};
            int bits;
            if (a.oob) {
                static const int oobWidths[] = {8, 16, 32, -8, -16};
                bits = oobWidths[rng() % 5];
            } else if (rng() % 2) {
                bits = common[rng() % (sizeof(common) / sizeof(common[0]))];
            } else {
                do bits = (int)(rng() % 64) - 31; while (bits == 0);
            }
            int value;
            if (!a.oob && rng() % 4 == 0) {
                bits = 32;
                value = 0;
                for (int k = 0; k < 4; k++) value |= longest[rng() % longest.size()] << (8 * k);
            } else if (rng() % 3) {
                uint32_t w = 0;
                for (int k = 0; k < 4; k++) w |= (uint32_t)captured[(at++) % captured.size()] << (8 * k);
                value = (int)w;
            } else {
                value = (int)rng();
            }
            int before = b.bit;
            MSG_WriteBits(&a, value, bits);
            RefWriteBits(&b, value, bits);
            ASSERT_EQ(State(b), State(a)) << "round " << round << " field " << i << " width " << bits;
            if (i % 97 == 0) {
                ASSERT_EQ(0, memcmp(ref, mine, b.cursize)) << "round " << round << " field " << i;
            }
            if (b.bit != before) written.push_back({bits, value});
            fields++;
            if (oobHeader && i == 1) {
                MSG_Bitstream(&a);
                MSG_Bitstream(&b);
            }
        }

        ASSERT_EQ(0, memcmp(ref, mine, b.cursize)) << "round " << round;

        // read back, and on past the end
        const std::vector<byte> padded = Padded(b);
        if (oobHeader) {
            MSG_BeginReadingOOB(&a);
            MSG_BeginReadingOOB(&b);
        } else {
            MSG_BeginReading(&a);
            MSG_BeginReading(&b);
        }
        for (size_t i = 0; i < written.size() + 20; i++) {
            int bits = i < written.size() ? written[i].first : (int)(rng() % 32) + 1;
            if (a.oob && bits != 8 && bits != 16 && bits != 32) bits = 32;
            ASSERT_EQ(RefReadBits(&b, padded, bits), MSG_ReadBits(&a, bits)) << "round " << round << " field " << i;
            ASSERT_EQ(State(b), State(a)) << "round " << round << " field " << i;
            if (oobHeader && i == 1) {
                MSG_Bitstream(&a);
                MSG_Bitstream(&b);
            }
        }
    }
    EXPECT_GT(fields, 40000);
}

TEST_F(MsgTest, DecoderMatchesTheReferenceOnAnyBytes) {
    // Received messages hold whatever a peer sent: escape codes, codes cut by the end, a size that
    // claims more than the buffer. Captured traffic and random bytes, read at random widths.
    std::vector<byte> captured = CapturedSnapshot();
    std::mt19937 rng(4);
    for (int round = 0; round < 200; round++) {
        int size = 1 + (int)(rng() % 64);
        if (round % 10 == 0) size = (int)captured.size();
        std::vector<byte> bytes(size);
        size_t at = rng() % captured.size();
        for (auto &c : bytes) c = round % 2 ? (byte)rng() : captured[(at++) % captured.size()];
        msg_t a, b;
        MSG_Init(&a, bytes.data(), size);
        MSG_Init(&b, bytes.data(), size);
        a.cursize = b.cursize = round % 7 == 0 ? size + 3 : size - (int)(rng() % 2);
        const std::vector<byte> padded = Padded(b);
        for (int i = 0; i < std::min(size * 2, 2000); i++) {
            int bits;
            do bits = (int)(rng() % 64) - 31; while (bits == 0);
            ASSERT_EQ(RefReadBits(&b, padded, bits), MSG_ReadBits(&a, bits)) << "round " << round << " read " << i;
            ASSERT_EQ(b.bit, a.bit);
            ASSERT_EQ(b.readcount, a.readcount);
        }
    }
}
