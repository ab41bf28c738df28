// The project's own RoQ writer for tests, fuzz seeds and benchmarks: files built chunk by chunk,
// every field settable (also to values no valid file has). Codebooks are given as cells, video
// frames as the sequence of 2-bit codes and argument bytes the decoder reads, and sound as the
// delta bytes. The layout is written here from the format's own description, not from the
// engine's code.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#define RW_ID_SIGNATURE 0x1084
#define RW_ID_INFO 0x1001
#define RW_ID_CODEBOOK 0x1002
#define RW_ID_VIDEO 0x1011
#define RW_ID_SKIP 0x1012
#define RW_ID_HANG 0x1013
#define RW_ID_MONO 0x1020
#define RW_ID_STEREO 0x1021
#define RW_ID_PACKET 0x1030

struct rwChunk_t {
    uint16_t id = 0;
    uint16_t arg = 0;
    std::vector<uint8_t> data;
    int32_t size = -1;  // -1: the data's length; else written as given (24 bits)
};

// A 2x2 cell: four luma values (top left, top right, bottom left, bottom right) and the chroma.
struct rwCell2_t {
    uint8_t y[4];
    uint8_t u, v;
};

// A 4x4 cell: the 2x2 cell numbers of its quarters (top left, top right, bottom left, bottom right).
struct rwCell4_t {
    uint8_t c[4];
};

// The whole file: the 8-byte header (signature, 0xffffffff, rate) and the chunks.
std::vector<uint8_t> RW_WriteRoq(const std::vector<rwChunk_t> &chunks, uint16_t rate = 30,
                                 uint16_t signature = RW_ID_SIGNATURE);
// One chunk's 8-byte header and data, as a file or a packet holds it.
void RW_AppendChunk(std::vector<uint8_t> *out, const rwChunk_t &chunk);

rwChunk_t RW_Info(int width, int height);
// The argument counts the cells as the format does: 256 2x2 cells are written as 0 in the high
// byte, and 256 of both as an argument of 0.
rwChunk_t RW_Codebook(const std::vector<rwCell2_t> &cells2, const std::vector<rwCell4_t> &cells4);
// Video frame with mean motion (dx, dy) in the argument's high and low bytes.
rwChunk_t RW_Video(const std::vector<uint8_t> &codeStream, int meanX = 0, int meanY = 0);
rwChunk_t RW_Mono(int16_t initial, const std::vector<uint8_t> &deltas);
rwChunk_t RW_Stereo(uint8_t left, uint8_t right, const std::vector<uint8_t> &deltas);  // predictors >> 8
rwChunk_t RW_Packet(const std::vector<rwChunk_t> &contained);

// Builds a code stream: 2-bit codes packed from the top of 16-bit little-endian words, each word
// placed before the argument bytes of the codes it holds.
struct rwCodes_t {
    std::vector<uint8_t> bytes;
    size_t wordAt = 0;
    int used = 8;
    void Code(int code);
    void Byte(uint8_t b);
};

// The motion byte that names a displacement of (dx, dy) pixels for a frame of mean motion
// (meanX, meanY): dx = 8 - (m >> 4) - meanX, dy = 8 - (m & 15) - meanY.
uint8_t RW_MotionByte(int dx, int dy, int meanX = 0, int meanY = 0);

// Colour of luma y with chroma u, v as the format defines it (red, green, blue).
void RW_Colour(int y, int u, int v, uint8_t rgb[3]);

// A RoQ of frames frames of width x height (multiples of 16) in which every code and both kinds
// of sound appear: a codebook of 256 cells and frames mixing all four codes, motion copies within
// the frame, a mono sound chunk and stereo ones. The same seed writes the same file.
std::vector<uint8_t> RW_GeneratedMovie(int width, int height, int frames, uint32_t seed);
