// What the image fuzz targets share: the seed files (the loader tests' kinds of pictures, written
// when VRELL3_SEEDS_OUT names a folder), pictures from the engine's zone of its default size
// through the renderer's own zone call (up to a size per target), and one decoding with its checks.
#pragma once

#include "image_load_fixture.h"
#include "tests/support/core_fixture.h"

#include <limits.h>

static bytes_t Img_Gradient(int width, int height, int components) {
    bytes_t b;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            for (int c = 0; c < components; c++) b.push_back((byte)(x * 16 + y * 4 + c * 80));
        }
    }
    return b;
}

static void Img_WriteSeeds(const char *dir) {
    std::vector<std::pair<std::string, bytes_t>> seeds;
    seeds.push_back({"rgb.tga", Img_Tga(2, 24, 4, 3, Img_Gradient(4, 3, 3))});
    seeds.push_back({"rgba.tga", Img_Tga(2, 32, 3, 3, Img_Gradient(3, 3, 4), 4, 0x20)});
    seeds.push_back({"grey.tga", Img_Tga(3, 8, 5, 2, Img_Gradient(5, 2, 1))});
    seeds.push_back({"rle.tga", Img_Tga(10, 24, 3, 2, {0x01, 1, 2, 3, 4, 5, 6, 0x83, 9, 8, 7})});
    seeds.push_back({"rle32.tga", Img_Tga(10, 32, 2, 2, {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x84, 20, 21, 22, 23})});
    bmpFile_t bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.pixels = Img_Gradient(12, 2, 1);
    bmp.bits = 24;
    seeds.push_back({"rgb.bmp", Img_Bmp(bmp)});
    bmp.height = -2;
    bmp.bits = 32;
    bmp.width = 2;
    bmp.pixels = Img_Gradient(2, 2, 4);
    seeds.push_back({"rgba.bmp", Img_Bmp(bmp)});
    bmp.bits = 16;
    bmp.pixels = Img_Gradient(2, 2, 2);
    seeds.push_back({"16.bmp", Img_Bmp(bmp)});
    bmp.bits = 8;
    bmp.width = 4;
    bmp.pixels = Img_Gradient(4, 2, 1);
    bmp.palette = Img_Gradient(16, 16, 4);
    seeds.push_back({"palette.bmp", Img_Bmp(bmp)});
    bmp.palette.resize(64);
    bmp.coloursUsed = 16;
    bmp.infoSize = 124;
    seeds.push_back({"short.bmp", Img_Bmp(bmp)});
    seeds.push_back({"runs.pcx", Img_Pcx(2, 1, {0xc2, 5, 7, 0xc5, 200}, Img_Gradient(16, 16, 3))});
    seeds.push_back({"literal.pcx", Img_Pcx(3, 1, {1, 2, 3, 4, 0xc1, 0xc0, 0xc3, 9}, Img_Gradient(16, 16, 3))});
    seeds.push_back({"colour.jpg", Img_Jpeg(16, 16, 3, Img_Gradient(16, 16, 3), 90)});
    seeds.push_back({"grey.jpg", Img_Jpeg(3, 1, 1, {20, 128, 230})});
    seeds.push_back({"progressive.jpg", Img_Jpeg(16, 8, 3, Img_Gradient(16, 8, 3), 75, true)});
    bytes_t tall = Img_Jpeg(16, 16, 3, Img_Gradient(16, 16, 3), 90);  // its frame says 60000 rows
    for (size_t i = 0; i + 8 < tall.size(); i++) {
        if (tall[i] != 0xff || tall[i + 1] != 0xc0) continue;
        tall[i + 5] = 60000 >> 8;
        tall[i + 6] = 60000 & 0xff;
        break;
    }
    seeds.push_back({"tall.jpg", tall});
    for (auto &s : seeds) Img_WriteFile(std::string(dir) + "/" + s.first, s.second);
}

// The largest picture a target decodes: a larger one is refused as one the zone cannot give. The
// JPEG decoder takes about a fifth of a microsecond a pixel here, so that a few hundred bytes
// declaring a few million pixels would cost most of a second each, and such inputs would soon
// make up the corpus.
static int img_fuzzMaxBytes = INT_MAX;
static void *Img_FuzzAlloc(int bytes) { return bytes > img_fuzzMaxBytes ? NULL : Img_Alloc(bytes); }

static void Img_FuzzInitialize(bool jpeg) {
    if (const char *dir = getenv("VRELL3_SEEDS_OUT")) {
        Img_WriteSeeds(dir);
        exit(0);
    }
    if (jpeg) {
        // libjpeg's buffers for whole-picture passes stay below the limit, or it reports an error.
        setenv("JPEGMEM", "64M", 1);
        img_fuzzMaxBytes = 256 * 256 * 4;
    }
    Test_InitCore();
}

// Decodes a heap copy of exactly the input; every picture byte must be there and nothing stays
// allocated once the picture (and palette) is freed.
static void Img_FuzzOne(imgDecoder_t decode, const uint8_t *data, size_t size, int pixelBytes) {
    byte *copy = (byte *)malloc(size ? size : 1);
    if (size) memcpy(copy, data, size);
    imageDecode_t d;
    d.name = "fuzz";
    d.alloc = Img_FuzzAlloc;
    d.free = Img_Free;
    decode(copy, (int)size, &d);
    free(copy);
    if (d.pic) {
        if (d.width <= 0 || d.height <= 0) __builtin_trap();
        volatile byte last = d.pic[(size_t)d.width * d.height * pixelBytes - 1];
        (void)last;
        if (d.palette) {
            volatile byte end = d.palette[767];
            (void)end;
        }
    } else if (d.palette || d.note == IMAGE_NOTE_NONE) {
        __builtin_trap();  // a refusal says why and keeps nothing
    }
    if (d.note == IMAGE_NOTE_DROP && d.pic) __builtin_trap();
    Img_Release(d);
    if (img_liveBlocks != 0) __builtin_trap();
}
