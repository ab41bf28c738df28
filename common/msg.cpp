// The bit message buffer: set-up, bit fields in bit-stream mode (whole bytes through the fixed
// Huffman code) and out-of-band mode (raw little-endian bytes), the typed readers and writers, and
// strings. The fixed code's trees come from huffman.cpp; the delta encodings are in msg_delta.cpp.
#include "common.h"

// == the message codec

huffman_t msgHuff;

// How often each byte value is counted into the fixed trees. Both peers build the same trees from
// it, so these numbers are part of the wire format.
static const int msg_hData[256] = {
    250315, 41193, 6292, 7106, 3730, 3750, 6110, 23283, 33317, 6950, 7838, 9714, 9257, 17259, 3949, 1778,
    8288, 1604, 1590, 1663, 1100, 1213, 1238, 1134, 1749, 1059, 1246, 1149, 1273, 4486, 2805, 3472,
    21819, 1159, 1670, 1066, 1043, 1012, 1053, 1070, 1726, 888, 1180, 850, 960, 780, 1752, 3296,
    10630, 4514, 5881, 2685, 4650, 3837, 2093, 1867, 2584, 1949, 1972, 940, 1134, 1788, 1670, 1206,
    5719, 6128, 7222, 6654, 3710, 3795, 1492, 1524, 2215, 1140, 1355, 971, 2180, 1248, 1328, 1195,
    1770, 1078, 1264, 1266, 1168, 965, 1155, 1186, 1347, 1228, 1529, 1600, 2617, 2048, 2546, 3275,
    2410, 3585, 2504, 2800, 2675, 6146, 3663, 2840, 14253, 3164, 2221, 1687, 3208, 2739, 3512, 4796,
    4091, 3515, 5288, 4016, 7937, 6031, 5360, 3924, 4892, 3743, 4566, 4807, 5852, 6400, 6225, 8291,
    23243, 7838, 7073, 8935, 5437, 4483, 3641, 5256, 5312, 5328, 5370, 3492, 2458, 1694, 1821, 2121,
    1916, 1149, 1516, 1367, 1236, 1029, 1258, 1104, 1245, 1006, 1149, 1025, 1241, 952, 1287, 997,
    1713, 1009, 1187, 879, 1099, 929, 1078, 951, 1656, 930, 1153, 1030, 1262, 1062, 1214, 1060,
    1621, 930, 1106, 912, 1034, 892, 1158, 990, 1175, 850, 1121, 903, 1087, 920, 1144, 1056,
    3462, 2240, 4397, 12136, 7758, 1345, 1307, 3278, 1950, 886, 1023, 1112, 1077, 1042, 1061, 1071,
    1484, 1001, 1096, 915, 1052, 995, 1070, 876, 1111, 851, 1059, 805, 1112, 923, 1103, 817,
    1899, 1872, 976, 841, 1127, 956, 1159, 950, 7791, 954, 1289, 933, 1127, 3207, 1020, 927,
    1355, 768, 1040, 745, 952, 805, 1073, 740, 1013, 805, 1008, 796, 996, 1057, 11457, 13504,
};

uint32_t msg_encode[256];
uint16_t msg_decode[1 << MSG_DECODE_BITS];
static bool msg_huffBuilt;

void MSG_InitHuffman(void) {
    if (msg_huffBuilt) return;

    Huff_Init(&msgHuff);
    for (int v = 0; v < 256; v++) {
        for (int j = 0; j < msg_hData[v]; j++) {
            Huff_AddRef(&msgHuff.compressor, (byte)v);
            Huff_AddRef(&msgHuff.decompressor, (byte)v);
        }
    }

    for (int v = 0; v < 256; v++) {
        byte buf[4] = {0, 0, 0, 0};
        int length = 0;
        if (!Huff_OffsetTransmit(&msgHuff.compressor, v, buf, &length, MSG_DECODE_BITS)) {
            Com_Error(ERR_FATAL, "MSG_InitHuffman: code of %i longer than %i bits", v, MSG_DECODE_BITS);
        }
        msg_encode[v] = (uint32_t)(buf[0] | buf[1] << 8 | length << 16);
    }
    for (int w = 0; w < (1 << MSG_DECODE_BITS); w++) {
        const huffNode_t *node = msgHuff.decompressor.root;
        int length = 0;
        while (node->symbol == HUFF_INTERNAL_NODE && length < MSG_DECODE_BITS) {
            node = ((w >> length) & 1) ? node->right : node->left;
            length++;
        }
        if (node->symbol == HUFF_INTERNAL_NODE) {
            Com_Error(ERR_FATAL, "MSG_InitHuffman: code longer than %i bits", MSG_DECODE_BITS);
        }
        msg_decode[w] = (uint16_t)(node->symbol | length << 9);
    }
    msg_huffBuilt = true;
}

// == set-up

void MSG_Init(msg_t *buf, byte *data, int length) {
    MSG_InitHuffman();
    memset(buf, 0, sizeof(*buf));
    buf->data = data;
    buf->maxsize = length;
}

void MSG_InitOOB(msg_t *buf, byte *data, int length) {
    MSG_Init(buf, data, length);
    buf->oob = 1;
}

void MSG_Clear(msg_t *buf) {
    buf->cursize = 0;
    buf->overflowed = 0;
    buf->bit = 0;
}

void MSG_Bitstream(msg_t *buf) { buf->oob = 0; }

void MSG_BeginReading(msg_t *msg) {
    msg->readcount = 0;
    msg->bit = 0;
    msg->oob = 0;
}

void MSG_BeginReadingOOB(msg_t *msg) {
    msg->readcount = 0;
    msg->bit = 0;
    msg->oob = 1;
}

// The copy's maxsize is its own buffer's length, so that later writes and reads stay inside it.
void MSG_Copy(msg_t *buf, byte *data, int length, const msg_t *src) {
    if (length < src->cursize) Com_Error(ERR_DROP, "MSG_Copy: can't copy into a smaller msg_t buffer");
    *buf = *src;
    buf->data = data;
    buf->maxsize = length;
    memcpy(buf->data, src->data, src->cursize);
}

// == bit fields

// Bytes a reader may look at: those written, and never past the buffer.
static inline int MSG_ReadLimit(const msg_t *msg) {
    return msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;  // below 0 reads nothing too
}

// The stream bits from bit b on, at least 25 of them (two codes, or raw bits and a code); bytes at
// limit and beyond read as 0.
static V_NOINLINE uint32_t MSG_PeekBitsAtEnd(const byte *data, int limit, int b) {
    int i = b >> 3;
    uint32_t w = 0;
    for (int k = 0; k < 3 && i + k < limit; k++) w |= (uint32_t)data[i + k] << (8 * k);
    return w >> (b & 7);
}

static inline uint32_t MSG_PeekBits(const byte *data, int limit, int b) {
    int i = b >> 3;
    if (V_UNLIKELY(i + 4 > limit)) return MSG_PeekBitsAtEnd(data, limit, b);
    uint32_t w;
    memcpy(&w, data + i, 4);  // x86 is little-endian, like the stream
    return w >> (b & 7);
}

static V_NOINLINE void MSG_WriteOOB(msg_t *msg, uint32_t value, int bits) {
    byte *p = msg->data + msg->cursize;
    if (bits == 8) {
        p[0] = (byte)value;
    } else if (bits == 16) {
        p[0] = (byte)value;
        p[1] = (byte)(value >> 8);
    } else if (bits == 32) {
        p[0] = (byte)value;
        p[1] = (byte)(value >> 8);
        p[2] = (byte)(value >> 16);
        p[3] = (byte)(value >> 24);
    } else {
        Com_Error(ERR_DROP, "can't read %d bits\n", bits);
    }
    msg->cursize += bits >> 3;
    msg->bit += bits;
}

// Near the buffer's end, where a whole-word store could pass it: the field's bits (piece0, then
// piece1) one byte at a time, and the byte after an aligned end cleared.
static V_NOINLINE void MSG_WriteAtEnd(byte *data, int b, uint32_t piece0, int length0,
                                                    uint32_t piece1, int length1) {
    for (int k = 0; k < length0 + length1; k++, b++) {
        int bit = k < length0 ? (piece0 >> k) & 1 : (piece1 >> (k - length0)) & 1;
        if ((b & 7) == 0) data[b >> 3] = 0;
        data[b >> 3] |= (byte)(bit << (b & 7));
    }
    if ((b & 7) == 0) data[b >> 3] = 0;  // counted by cursize: never send stale memory
}

// Writes the low bits of v (already masked) in bit-stream mode: the bits that fill no whole byte
// raw, then each whole byte as its code, lowest first. The codes are gathered two by two (the raw
// bits count as one) into at most two pieces of up to 22 bits, so that the room is tested once on
// the field's real length (including the byte the new cursor stands in, which cursize counts) and
// the field goes out in one or two word stores. A started byte keeps its bits; the bytes after the
// cursor are clear, as every write leaves them. Inlined with a constant width, this folds to the
// few steps of that width.
static V_INLINE void MSG_WriteCoded(msg_t *msg, uint32_t v, int bits) {
    const int raw = bits & 7, whole = bits >> 3;
    uint32_t piece[2] = {v & ((1u << raw) - 1), 0};
    int length[2] = {raw, 0};
    int p = 0, items = raw ? 1 : 0;
    v >>= raw;
    for (int i = 0; i < whole; i++, v >>= 8) {
        if (items == 2) {
            p = 1;
            items = 0;
        }
        uint32_t e = msg_encode[v & 255];
        piece[p] |= (e & 0xffff) << length[p];
        length[p] += (int)(e >> 16);
        items++;
    }

    const int b = msg->bit, size = msg->maxsize, end = b + length[0] + length[1];
    if (end >> 3 >= size) {  // end >= size * 8, which could overflow
        msg->overflowed = 1;
        return;
    }
    byte *out = msg->data + (b >> 3);
    const int shift = b & 7;
    if ((b >> 3) + 8 <= size) {
        uint32_t lo = piece[0] << shift | (out[0] & (0u - (shift != 0)));
        if (p) {  // the second piece goes on at bit shift + length[0] < 32 of the two words
            const int at = shift + length[0];
            uint32_t hi = piece[1] >> (32 - at);
            lo |= piece[1] << at;
            memcpy(out + 4, &hi, 4);
        }
        memcpy(out, &lo, 4);  // the aligned end's byte, if any, is one of those cleared here
    } else {
        MSG_WriteAtEnd(msg->data, b, piece[0], length[0], piece[1], length[1]);
    }
    msg->bit = end;
    msg->cursize = (end >> 3) + 1;
}

static V_INLINE void MSG_WriteField(msg_t *msg, int value, int bits) {
    if (msg->maxsize - msg->cursize < 4) {
        msg->overflowed = 1;
        return;
    }
    if (bits == 0 || bits < -31 || bits > 32) Com_Error(ERR_DROP, "MSG_WriteBits: bad bits %i", bits);
    if (bits < 0) bits = -bits;

    uint32_t v = (uint32_t)value;
    if (bits < 32) v &= (1u << bits) - 1;
    if (V_UNLIKELY(msg->oob)) MSG_WriteOOB(msg, v, bits);
    else MSG_WriteCoded(msg, v, bits);
}

void MSG_WriteBits(msg_t *msg, int value, int bits) { MSG_WriteField(msg, value, bits); }

static V_NOINLINE uint32_t MSG_ReadOOB(msg_t *msg, int bits) {
    if (bits != 8 && bits != 16 && bits != 32) Com_Error(ERR_DROP, "can't read %d bits\n", bits);
    const int limit = MSG_ReadLimit(msg);
    uint32_t value = 0;
    int n = bits >> 3;
    for (int k = 0; k < n; k++) {
        int i = msg->readcount + k;
        if (i < limit) value |= (uint32_t)msg->data[i] << (8 * k);
    }
    msg->readcount += n;
    msg->bit += bits;
    return value;
}

// Reads a field of 1..32 bits in bit-stream mode, the writer's layout, two codes (or the raw bits
// and a code) from each look at the stream; a symbol that is never sent (NYT) reads as 0.
static V_INLINE uint32_t MSG_ReadCoded(msg_t *msg, int bits) {
    const int limit = MSG_ReadLimit(msg);
    const int raw = bits & 7, whole = bits >> 3;
    const byte *data = msg->data;
    int b = msg->bit;
    uint32_t w = MSG_PeekBits(data, limit, b);
    uint32_t value = w & ((1u << raw) - 1);
    w >>= raw;
    b += raw;
    int items = raw ? 1 : 0;
    for (int i = 0; i < whole; i++) {
        if (items == 2) {
            w = MSG_PeekBits(data, limit, b);
            items = 0;
        }
        unsigned e = msg_decode[w & ((1u << MSG_DECODE_BITS) - 1)];
        value |= (uint32_t)(e & 255) << (raw + 8 * i);
        w >>= e >> 9;
        b += (int)(e >> 9);
        items++;
    }
    msg->bit = b;
    msg->readcount = (b >> 3) + 1;
    return value;
}

static V_INLINE int MSG_ReadField(msg_t *msg, int bits) {
    bool sgn = false;
    if (bits < 0) {
        bits = -bits;
        sgn = true;
    }
    if (bits == 0 || bits > 32) Com_Error(ERR_DROP, "MSG_ReadBits: bad bits %i", bits);

    uint32_t value = V_UNLIKELY(msg->oob) ? MSG_ReadOOB(msg, bits) : MSG_ReadCoded(msg, bits);

    if (sgn && bits < 32 && (value & (1u << (bits - 1)))) value |= ~0u << bits;
    return (int)value;
}

int MSG_ReadBits(msg_t *msg, int bits) { return MSG_ReadField(msg, bits); }

// == writing

void MSG_WriteChar(msg_t *sb, int c) { MSG_WriteByte(sb, c); }
void MSG_WriteShort(msg_t *sb, int c) { MSG_WriteField(sb, c, 16); }
void MSG_WriteLong(msg_t *sb, int c) { MSG_WriteField(sb, c, 32); }

void MSG_WriteFloat(msg_t *sb, float f) {
    int32_t l;
    memcpy(&l, &f, sizeof(l));
    MSG_WriteField(sb, l, 32);
}

void MSG_WriteData(msg_t *buf, const void *data, int length) {
    for (int i = 0; i < length; i++) MSG_WriteByte(buf, ((const byte *)data)[i]);
}

static void MSG_WriteText(msg_t *sb, const char *s, int limit, const char *tooLong) {
    if (!s) {
        MSG_WriteByte(sb, 0);
        return;
    }
    int l = (int)strlen(s);
    if (l >= limit) {
        Com_Printf("%s", tooLong);
        MSG_WriteByte(sb, 0);
        return;
    }
    for (int i = 0; i < l; i++) {
        int c = (byte)s[i];
        MSG_WriteByte(sb, c > 127 ? '.' : c);
    }
    MSG_WriteByte(sb, 0);
}

void MSG_WriteString(msg_t *sb, const char *s) {
    MSG_WriteText(sb, s, MAX_STRING_CHARS, "MSG_WriteString: MAX_STRING_CHARS");
}

void MSG_WriteBigString(msg_t *sb, const char *s) {
    MSG_WriteText(sb, s, BIG_INFO_STRING, "MSG_WriteString: BIG_INFO_STRING");
}

// Truncation toward zero; values no int holds give what x86 gives them, which masks to 0.
static int MSG_Truncate(float f) {
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
    return (int)f;
}

void MSG_WriteAngle(msg_t *sb, float f) { MSG_WriteByte(sb, MSG_Truncate(f * 256.0f / 360.0f) & 255); }

void MSG_WriteAngle16(msg_t *sb, float f) {
    MSG_WriteShort(sb, MSG_Truncate(f * 65536.0f / 360.0f) & 65535);
}

// == reading

int MSG_ReadChar(msg_t *msg) {
    int c = (signed char)MSG_ReadField(msg, 8);
    return msg->readcount > msg->cursize ? -1 : c;
}

int MSG_ReadShort(msg_t *msg) {
    int c = (int16_t)MSG_ReadField(msg, 16);
    return msg->readcount > msg->cursize ? -1 : c;
}

int MSG_ReadLong(msg_t *msg) {
    int c = MSG_ReadField(msg, 32);
    return msg->readcount > msg->cursize ? -1 : c;
}

float MSG_ReadFloat(msg_t *msg) {
    int32_t l = MSG_ReadField(msg, 32);
    float f;
    memcpy(&f, &l, sizeof(f));
    return msg->readcount > msg->cursize ? -1.0f : f;
}

float MSG_ReadAngle16(msg_t *msg) { return MSG_ReadShort(msg) * (360.0f / 65536.0f); }

void MSG_ReadData(msg_t *msg, void *buffer, int size) {
    for (int i = 0; i < size; i++) ((byte *)buffer)[i] = (byte)MSG_ReadByte(msg);
}

// Bytes up to a 0 or the end (and a newline for lines), all consumed, at most size - 1 kept; '%'
// and bytes above 127 come out as '.', so that received text is never a format string's directive.
static char *MSG_ReadText(msg_t *msg, char *buf, int size, bool line) {
    int l = 0;
    for (;;) {
        int c = MSG_ReadByte(msg);
        if (c == -1 || c == 0 || (line && c == '\n')) break;
        if (c == '%' || c > 127) c = '.';
        if (l < size - 1) buf[l++] = (char)c;
    }
    buf[l] = 0;
    return buf;
}

char *MSG_ReadString(msg_t *msg) {
    static char string[MAX_STRING_CHARS];
    return MSG_ReadText(msg, string, sizeof(string), false);
}

char *MSG_ReadBigString(msg_t *msg) {
    static char string[BIG_INFO_STRING];
    return MSG_ReadText(msg, string, sizeof(string), false);
}

char *MSG_ReadStringLine(msg_t *msg) {
    static char string[MAX_STRING_CHARS];
    return MSG_ReadText(msg, string, sizeof(string), true);
}
