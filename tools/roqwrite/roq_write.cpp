/*
 * Turns chunk records into the bytes of a RoQ file, with numbers stored lowest byte first. One
 * group of functions fills an rwChunk_t from typed arguments, and RW_WriteRoq puts the file header
 * before a list of them and serialises each through RW_AppendChunk, which RW_Packet also uses to
 * nest chunks. Video payloads are built first with rwCodes_t, where a code's argument bytes must
 * be added before the next code. RW_GeneratedMovie drives these steps from one seeded number
 * sequence.
 */
#include "roq_write.h"

static void RW_Put16(std::vector<uint8_t> *out, int v) {
    out->push_back((uint8_t)(v & 0xff));
    out->push_back((uint8_t)((v >> 8) & 0xff));
}

void RW_AppendChunk(std::vector<uint8_t> *out, const rwChunk_t &chunk) {
    // A given size only changes the header: the data is still appended whole, so the header can
    // disagree with what follows. Only the low 24 bits are kept.
    uint32_t size = chunk.size >= 0 ? (uint32_t)chunk.size : (uint32_t)chunk.data.size();
    RW_Put16(out, chunk.id);
    out->push_back((uint8_t)(size & 0xff));
    out->push_back((uint8_t)((size >> 8) & 0xff));
    out->push_back((uint8_t)((size >> 16) & 0xff));
    out->push_back(0);  // the fourth size byte, which readers take as 0
    RW_Put16(out, chunk.arg);
    out->insert(out->end(), chunk.data.begin(), chunk.data.end());
}

std::vector<uint8_t> RW_WriteRoq(const std::vector<rwChunk_t> &chunks, uint16_t rate, uint16_t signature) {
    std::vector<uint8_t> out;
    // The file header has the shape of a chunk header, with the rate where a chunk has its
    // argument.
    RW_Put16(&out, signature);
    RW_Put16(&out, 0xffff);
    RW_Put16(&out, 0xffff);
    RW_Put16(&out, rate);
    for (const rwChunk_t &c : chunks) RW_AppendChunk(&out, c);
    return out;
}

rwChunk_t RW_Info(int width, int height) {
    rwChunk_t c;
    c.id = RW_ID_INFO;
    RW_Put16(&c.data, width);
    RW_Put16(&c.data, height);
    RW_Put16(&c.data, 8);
    RW_Put16(&c.data, 4);
    return c;
}

rwChunk_t RW_Codebook(const std::vector<rwCell2_t> &cells2, const std::vector<rwCell4_t> &cells4) {
    rwChunk_t c;
    c.id = RW_ID_CODEBOOK;
    size_t n2 = cells2.size(), n4 = cells4.size();
    if (n2 == 256 && n4 == 256) {
        c.arg = 0;
    } else {
        // The masks turn a count of 256 into 0: 256 and 10 cells give 0x000A, 16 and 32 give
        // 0x1020.
        c.arg = (uint16_t)(((n2 & 0xff) << 8) | (n4 & 0xff));
    }
    for (const rwCell2_t &cell : cells2) {
        c.data.insert(c.data.end(), cell.y, cell.y + 4);
        c.data.push_back(cell.u);
        c.data.push_back(cell.v);
    }
    for (const rwCell4_t &cell : cells4) c.data.insert(c.data.end(), cell.c, cell.c + 4);
    return c;
}

rwChunk_t RW_Video(const std::vector<uint8_t> &codeStream, int meanX, int meanY) {
    rwChunk_t c;
    c.id = RW_ID_VIDEO;
    // Negative means are kept as two's complement bytes: (-3, 2) gives 0xFD02.
    c.arg = (uint16_t)(((meanX & 0xff) << 8) | (meanY & 0xff));
    c.data = codeStream;
    return c;
}

rwChunk_t RW_Mono(int16_t initial, const std::vector<uint8_t> &deltas) {
    rwChunk_t c;
    c.id = RW_ID_MONO;
    c.arg = (uint16_t)initial;
    c.data = deltas;
    return c;
}

rwChunk_t RW_Stereo(uint8_t left, uint8_t right, const std::vector<uint8_t> &deltas) {
    rwChunk_t c;
    c.id = RW_ID_STEREO;
    c.arg = (uint16_t)(left << 8 | right);
    c.data = deltas;
    return c;
}

rwChunk_t RW_Packet(const std::vector<rwChunk_t> &contained) {
    rwChunk_t c;
    c.id = RW_ID_PACKET;
    c.arg = (uint16_t)contained.size();
    for (const rwChunk_t &inner : contained) RW_AppendChunk(&c.data, inner);
    return c;
}

void rwCodes_t::Code(int code) {
    // A new word is reserved only when a ninth code arrives, not when the eighth fills the old
    // one, so the eighth code's argument bytes still land before the next word. used starts at 8,
    // which makes the first call reserve a word too.
    if (used == 8) {
        wordAt = bytes.size();
        bytes.push_back(0);
        bytes.push_back(0);
        used = 0;
    }
    // The first code takes bits 15 and 14, the eighth bits 1 and 0. Codes 2 then 3 make 0xB000,
    // stored as 00 B0.
    int shift = 14 - 2 * used;
    uint16_t word = (uint16_t)(bytes[wordAt] | bytes[wordAt + 1] << 8);
    word = (uint16_t)(word | (code & 3) << shift);
    bytes[wordAt] = (uint8_t)(word & 0xff);
    bytes[wordAt + 1] = (uint8_t)(word >> 8);
    used++;
}

void rwCodes_t::Byte(uint8_t b) { bytes.push_back(b); }

// Each half holds 0 to 15, so with a mean of 0 a displacement can run from -7 to 8; beyond that
// the mask wraps it to another one. (3, -2) gives 5 and 10, so 0x5A.
uint8_t RW_MotionByte(int dx, int dy, int meanX, int meanY) {
    int hi = 8 - dx - meanX, lo = 8 - dy - meanY;
    return (uint8_t)((hi & 15) << 4 | (lo & 15));
}

static int RW_Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Works in 1/64 steps, with 32 added for rounding before the shift by 6. The casts truncate toward
// zero, so merging the terms into one expression could change results. For 128, 128, 128 yy is
// 8224, vr 77, ub 89 and ug + vg -3, giving 129, 128, 129.
void RW_Colour(int y, int u, int v, uint8_t rgb[3]) {
    int yy = y * 64 | y >> 2;
    int xu = 2 * u - 255, xv = 2 * v - 255;
    int ub = (int)(57.204 * xu + 32);
    int vr = (int)(45.364 * xv + 32);
    int ug = (int)(-11.51248 * xu);
    int vg = (int)(-23.35248 * xv + 32);
    rgb[0] = (uint8_t)RW_Clamp((yy + vr) >> 6);
    rgb[1] = (uint8_t)RW_Clamp((yy + ug + vg) >> 6);
    rgb[2] = (uint8_t)RW_Clamp((yy + ub) >> 6);
}

// == a generated movie

static uint32_t RW_Next(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    // Drops the low 8 bits, which repeat soonest in this kind of generator.
    return *state >> 8;
}

std::vector<uint8_t> RW_GeneratedMovie(int width, int height, int frames, uint32_t seed) {
    uint32_t rnd = seed ? seed : 1;
    std::vector<rwChunk_t> chunks;
    chunks.push_back(RW_Info(width, height));
    std::vector<rwCell2_t> cells2(256);
    std::vector<rwCell4_t> cells4(256);
    for (int i = 0; i < 256; i++) {
        for (int k = 0; k < 4; k++) cells2[i].y[k] = (uint8_t)RW_Next(&rnd);
        cells2[i].u = (uint8_t)RW_Next(&rnd);
        cells2[i].v = (uint8_t)RW_Next(&rnd);
        for (int k = 0; k < 4; k++) cells4[i].c[k] = (uint8_t)RW_Next(&rnd);
    }
    chunks.push_back(RW_Codebook(cells2, cells4));
    std::vector<uint8_t> mono(735);
    for (uint8_t &b : mono) b = (uint8_t)RW_Next(&rnd);
    chunks.push_back(RW_Mono(0, mono));

    for (int f = 0; f < frames; f++) {
        rwCodes_t codes;
        for (int by = 0; by < height; by += 16) {
            for (int bx = 0; bx < width; bx += 16) {
                for (int q = 0; q < 4; q++) {
                    int x = bx + (q & 1) * 8, y = by + (q >> 1) * 8;
                    // the first frame has nothing to copy from or keep
                    int code = f == 0 ? 2 + (int)(RW_Next(&rnd) & 1) : (int)(RW_Next(&rnd) & 3);
                    codes.Code(code);
                    if (code == 1) {
                        int dx = (int)(RW_Next(&rnd) % 16) - 7, dy = (int)(RW_Next(&rnd) % 16) - 7;
                        // A copy whose source block would leave the frame falls back to no
                        // displacement on that axis.
                        if (x + dx < 0 || x + dx + 8 > width) dx = 0;
                        if (y + dy < 0 || y + dy + 8 > height) dy = 0;
                        codes.Byte(RW_MotionByte(dx, dy));
                    } else if (code == 2) {
                        codes.Byte((uint8_t)RW_Next(&rnd));
                    } else if (code == 3) {
                        // Each 4x4 quarter has its own code, drawn from the same stream, so these
                        // may start a new word midway through the 8x8 block.
                        for (int s = 0; s < 4; s++) {
                            int sx = x + (s & 1) * 4, sy = y + (s >> 1) * 4;
                            int sub = f == 0 ? 2 + (int)(RW_Next(&rnd) & 1) : (int)(RW_Next(&rnd) & 3);
                            codes.Code(sub);
                            if (sub == 1) {
                                int dx = (int)(RW_Next(&rnd) % 16) - 7, dy = (int)(RW_Next(&rnd) % 16) - 7;
                                if (sx + dx < 0 || sx + dx + 4 > width) dx = 0;
                                if (sy + dy < 0 || sy + dy + 4 > height) dy = 0;
                                codes.Byte(RW_MotionByte(dx, dy));
                            } else if (sub == 2) {
                                codes.Byte((uint8_t)RW_Next(&rnd));
                            } else if (sub == 3) {
                                for (int k = 0; k < 4; k++) codes.Byte((uint8_t)RW_Next(&rnd));
                            }
                        }
                    }
                }
            }
        }
        std::vector<uint8_t> stereo(1470);
        for (uint8_t &b : stereo) b = (uint8_t)RW_Next(&rnd);
        chunks.push_back(RW_Stereo(0, 0, stereo));
        chunks.push_back(RW_Video(codes.bytes));
    }
    return RW_WriteRoq(chunks);
}
