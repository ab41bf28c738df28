// Image files written byte by byte for the loader tests and the fuzz targets' seeds: TGA, BMP and
// PCX from the tests' own transcription of the layouts, JPEG through libjpeg's own compressor.
// The decoders run with the renderer's zone call, counted, so that a refused file shows what it
// left behind and a picture the zone cannot give is refused as it is in the engine (the program
// brings the core up first, with the zone of the engine's default size).
#pragma once

#include "common/common.h"
#include "renderer/tr_image_load.h"

#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

#include <string>
#include <vector>

typedef std::vector<byte> bytes_t;

static inline void Img_Put16(bytes_t &b, int v) {
    b.push_back((byte)v);
    b.push_back((byte)(v >> 8));
}
static inline void Img_Put32(bytes_t &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((byte)(v >> (8 * i)));
}

// The 18-byte TGA header followed by the identification field and data as given.
static inline bytes_t Img_Tga(int type, int bits, int width, int height, const bytes_t &data, int idLength = 0,
                              int attributes = 0, int colormapType = 0) {
    bytes_t b;
    b.push_back((byte)idLength);
    b.push_back((byte)colormapType);
    b.push_back((byte)type);
    for (int i = 0; i < 9; i++) b.push_back(0);  // colour map and origin
    Img_Put16(b, width);
    Img_Put16(b, height);
    b.push_back((byte)bits);
    b.push_back((byte)attributes);
    for (int i = 0; i < idLength; i++) b.push_back((byte)('a' + i));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

struct bmpFile_t {
    int bits = 24;
    int width = 0, height = 0;       // height may be negative
    int compression = 0;
    int infoSize = 40;               // longer info headers are padded with zeros
    int coloursUsed = 0;
    bytes_t palette;                 // 4 bytes a colour (blue, green, red, 0)
    bytes_t pixels;                  // the rows as they stand in the file, padding included
    int sizeDelta = 0;               // added to the file-size field
    int dataOffsetDelta = 0;         // added to the pixel data offset field
};

static inline bytes_t Img_Bmp(const bmpFile_t &f) {
    bytes_t b;
    uint32_t dataOffset = 14 + f.infoSize + (uint32_t)f.palette.size();
    uint32_t size = dataOffset + (uint32_t)f.pixels.size();
    b.push_back('B');
    b.push_back('M');
    Img_Put32(b, size + f.sizeDelta);
    Img_Put32(b, 0);
    Img_Put32(b, dataOffset + f.dataOffsetDelta);
    Img_Put32(b, (uint32_t)f.infoSize);
    Img_Put32(b, (uint32_t)f.width);
    Img_Put32(b, (uint32_t)f.height);
    Img_Put16(b, 1);
    Img_Put16(b, f.bits);
    Img_Put32(b, (uint32_t)f.compression);
    Img_Put32(b, (uint32_t)f.pixels.size());
    Img_Put32(b, 2835);
    Img_Put32(b, 2835);
    Img_Put32(b, (uint32_t)f.coloursUsed);
    Img_Put32(b, 0);
    while (b.size() < (size_t)(14 + f.infoSize)) b.push_back(0);
    b.insert(b.end(), f.palette.begin(), f.palette.end());
    b.insert(b.end(), f.pixels.begin(), f.pixels.end());
    return b;
}

// A PCX file: the 128-byte header, the run-length data as given, then the 768-byte palette.
static inline bytes_t Img_Pcx(int xmax, int ymax, const bytes_t &data, const bytes_t &palette, int version = 5) {
    bytes_t b;
    b.push_back(10);
    b.push_back((byte)version);
    b.push_back(1);
    b.push_back(8);
    Img_Put16(b, 0);
    Img_Put16(b, 0);
    Img_Put16(b, xmax);
    Img_Put16(b, ymax);
    Img_Put16(b, 72);
    Img_Put16(b, 72);
    while (b.size() < 65) b.push_back(0);
    b.push_back(1);  // colour planes
    Img_Put16(b, xmax + 1);
    Img_Put16(b, 1);
    while (b.size() < 128) b.push_back(0);
    b.insert(b.end(), data.begin(), data.end());
    bytes_t pal = palette;
    pal.resize(768, 0);
    b.insert(b.end(), pal.begin(), pal.end());
    return b;
}

// libjpeg's own compressor: pixels top-down with components 1 (grey) or 3 (red, green, blue).
static inline bytes_t Img_Jpeg(int width, int height, int components, const bytes_t &pixels, int quality = 100,
                               bool progressive = false) {
    struct jpeg_compress_struct cinfo;
    struct jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *out = NULL;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)&pixels[(size_t)cinfo.next_scanline * width * components];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    bytes_t b(out, out + outSize);
    free(out);
    return b;
}

// == the decoders with a counting allocator
static int img_liveBlocks;
static void *Img_Alloc(int bytes) {
    void *block = Z_TryTagMalloc(bytes, TAG_RENDERER);
    if (block) img_liveBlocks++;
    return block;
}
static void Img_Free(void *block) {
    img_liveBlocks--;
    Z_Free(block);
}

typedef void (*imgDecoder_t)(const byte *data, int length, imageDecode_t *d);

// The C library's heap in use (libjpeg's memory is taken there), where the sanitizer counts it.
#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#define IMG_HEAP_COUNTED 1
static inline size_t Img_HeapBytes(void) { return __sanitizer_get_current_allocated_bytes(); }
#else
#define IMG_HEAP_COUNTED 0
static inline size_t Img_HeapBytes(void) { return 0; }
#endif

// Decodes a heap copy of exactly the file's bytes, so that a read past its end is caught.
static inline imageDecode_t Img_Decode(imgDecoder_t decode, const bytes_t &file, const char *name = "test") {
    imageDecode_t d;
    d.name = name;
    d.alloc = Img_Alloc;
    d.free = Img_Free;
    byte *copy = (byte *)malloc(file.size() ? file.size() : 1);
    if (!file.empty()) memcpy(copy, file.data(), file.size());
    decode(copy, (int)file.size(), &d);
    free(copy);
    return d;
}

static inline void Img_Release(imageDecode_t &d) {
    if (d.pic) Img_Free(d.pic);
    if (d.palette) Img_Free(d.palette);
    d.pic = d.palette = NULL;
}

static inline void Img_WriteFile(const std::string &path, const bytes_t &b) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}
