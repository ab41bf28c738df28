// WAV files and zip archives written byte by byte for tests and fuzz seeds; the zip's deflated
// members come from zlib's raw deflate.
#include "wav_write.h"

#include <stdio.h>
#include <zlib.h>

// Builds both formats in memory by appending to byte vectors, with multi-byte numbers going out
// low byte first. A WAV is gathered as a body of chunks and then wrapped in its RIFF header, so
// the total size is known by the time it is written. The zip writer fills the member records and
// the central directory in one pass and joins them at the end. The builders only return bytes;
// saving them is a separate call.
static void WW_Put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

static void WW_Put32(std::vector<uint8_t> &out, uint32_t v) {
    WW_Put16(out, v & 0xffff);
    WW_Put16(out, v >> 16);
}

// The length field is written as given, not checked against data, so a chunk can claim more or
// less than it holds. The name must have at least four characters.
static void WW_PutChunk(std::vector<uint8_t> &out, const std::string &name, int32_t length,
                        const std::vector<uint8_t> &data) {
    out.insert(out.end(), name.begin(), name.begin() + 4);
    WW_Put32(out, (uint32_t)length);
    out.insert(out.end(), data.begin(), data.end());
    // Padding follows the bytes really present, not the length field: 3 bytes of data gain one
    // zero, 4 gain none.
    if (data.size() & 1) out.push_back(0);
}

std::vector<uint8_t> WW_WriteWav(const wwWav_t &wav) {
    std::vector<uint8_t> body;
    for (const wwChunk_t &c : wav.beforeFmt) WW_PutChunk(body, c.name, (int32_t)c.data.size(), c.data);
    if (!wav.omitFmt) {
        std::vector<uint8_t> fmt;
        WW_Put16(fmt, (uint16_t)wav.formatTag);
        WW_Put16(fmt, (uint16_t)wav.channels);
        WW_Put32(fmt, (uint32_t)wav.rate);
        // For 2 channels of 16 bits this is 4, and at a rate of 44100 the byte rate becomes
        // 176400.
        int blockAlign = wav.channels * (wav.bits / 8);
        WW_Put32(fmt, (uint32_t)(wav.rate * blockAlign));
        WW_Put16(fmt, (uint16_t)blockAlign);
        WW_Put16(fmt, (uint16_t)wav.bits);
        fmt.insert(fmt.end(), wav.fmtExtra.begin(), wav.fmtExtra.end());
        int32_t length = wav.fmtLength >= 0 ? wav.fmtLength : (int32_t)fmt.size();
        // A shorter length cuts the bytes too, a longer one changes only the field: 14 trims a
        // 16-byte fmt, 40 leaves its 16 bytes in place.
        if (wav.fmtLength >= 0 && (size_t)wav.fmtLength < fmt.size()) fmt.resize(wav.fmtLength);
        WW_PutChunk(body, "fmt ", length, fmt);
    }
    for (const wwChunk_t &c : wav.beforeData) WW_PutChunk(body, c.name, (int32_t)c.data.size(), c.data);
    if (!wav.omitData) {
        // Only -1 asks for the real size; -2 goes out as 0xfffffffe. The samples are never trimmed
        // to match.
        int32_t length = wav.dataLength != -1 ? wav.dataLength : (int32_t)wav.samples.size();
        WW_PutChunk(body, "data", length, wav.samples);
    }
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The 4 counts the WAVE tag. The size is taken before the cut below, so a truncated file still
    // declares its full length.
    WW_Put32(out, (uint32_t)(body.size() + 4));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), body.begin(), body.end());
    if (wav.truncate < out.size()) out.resize(wav.truncate);
    return out;
}

std::vector<uint8_t> WW_Samples16(const std::vector<int16_t> &values) {
    std::vector<uint8_t> out;
    for (int16_t v : values) WW_Put16(out, (uint16_t)v);
    return out;
}

static std::vector<uint8_t> WW_Deflate(const std::vector<uint8_t> &in) {
    z_stream z = {};
    // Negative window bits give raw deflate without zlib's header and trailer, as zip method 8
    // requires.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Sized from the bound so that one Z_FINISH call can take the whole input; the excess is
    // dropped afterwards.
    std::vector<uint8_t> out(deflateBound(&z, (uLong)in.size()) + 16);
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<uint8_t> WW_WriteZip(const std::vector<wwMember_t> &members) {
    std::vector<uint8_t> out, central;
    for (const wwMember_t &m : members) {
        uint32_t crc = (uint32_t)crc32(0, m.data.data(), (uInt)m.data.size());
        std::vector<uint8_t> stored = m.deflate ? WW_Deflate(m.data) : m.data;
        // Taken before the local header is appended, so the central record points at that header's
        // signature.
        uint32_t offset = (uint32_t)out.size();
        uint16_t method = m.deflate ? 8 : 0;
        WW_Put32(out, 0x04034b50);
        WW_Put16(out, 20);
        WW_Put16(out, 0);
        WW_Put16(out, method);
        WW_Put32(out, 0);  // time and date
        WW_Put32(out, crc);
        WW_Put32(out, (uint32_t)stored.size());
        WW_Put32(out, (uint32_t)m.data.size());
        WW_Put16(out, (uint16_t)m.name.size());
        WW_Put16(out, 0);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), stored.begin(), stored.end());

        WW_Put32(central, 0x02014b50);
        WW_Put16(central, 20);
        WW_Put16(central, 20);
        WW_Put16(central, 0);
        WW_Put16(central, method);
        WW_Put32(central, 0);
        WW_Put32(central, crc);
        WW_Put32(central, (uint32_t)stored.size());
        WW_Put32(central, (uint32_t)m.data.size());
        WW_Put16(central, (uint16_t)m.name.size());
        WW_Put16(central, 0);
        WW_Put16(central, 0);
        WW_Put16(central, 0);
        WW_Put16(central, 0);
        WW_Put32(central, 0);
        WW_Put32(central, offset);
        central.insert(central.end(), m.name.begin(), m.name.end());
    }
    // With no members this is 0 and the archive is just the 22-byte end record.
    uint32_t centralOffset = (uint32_t)out.size();
    out.insert(out.end(), central.begin(), central.end());
    WW_Put32(out, 0x06054b50);
    WW_Put16(out, 0);
    WW_Put16(out, 0);
    WW_Put16(out, (uint16_t)members.size());
    WW_Put16(out, (uint16_t)members.size());
    WW_Put32(out, (uint32_t)central.size());
    WW_Put32(out, centralOffset);
    WW_Put16(out, 0);
    return out;
}

bool WW_WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write, and its result counts
    // because buffered bytes may fail only then.
    return fclose(f) == 0 && ok;
}
