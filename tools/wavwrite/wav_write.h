// The project's own WAV and zip writers for tests and fuzz seeds: a RIFF WAVE file with every field
// settable (also to values no valid file has), and a zip archive with stored or deflated members.
// The byte layouts are written here from the formats' own descriptions, not from the engine's code.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct wwChunk_t {
    std::string name;            // 4 characters
    std::vector<uint8_t> data;   // odd lengths get the pad byte
};

struct wwWav_t {
    int16_t formatTag = 1;
    int16_t channels = 1;
    int32_t rate = 22050;
    int16_t bits = 16;
    std::vector<uint8_t> fmtExtra;       // bytes after the 16 format bytes, counted in its length
    int32_t fmtLength = -1;              // -1: 16 + the extra bytes; else written as given
    std::vector<wwChunk_t> beforeFmt;    // chunks between the RIFF header and "fmt "
    std::vector<wwChunk_t> beforeData;   // chunks between "fmt " and "data"
    std::vector<uint8_t> samples;        // the "data" chunk's bytes
    int32_t dataLength = -1;             // -1: the sample bytes; else written as given
    bool omitFmt = false, omitData = false;
    size_t truncate = SIZE_MAX;          // keep only this many bytes of the file
};

std::vector<uint8_t> WW_WriteWav(const wwWav_t &wav);
// Samples as the file stores them: 16-bit little-endian, or 8-bit as given.
std::vector<uint8_t> WW_Samples16(const std::vector<int16_t> &values);

struct wwMember_t {
    std::string name;
    std::vector<uint8_t> data;
    bool deflate = false;
};

std::vector<uint8_t> WW_WriteZip(const std::vector<wwMember_t> &members);
bool WW_WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);
