// The image decoders over file images the tests write themselves: TGA types 2, 3 and 10 (runs
// crossing rows), BMP at its depths, PCX with runs, JPEG in colour and grey, each against pixels
// computed here; every refusal with its message and nothing left allocated; the JPEG compressor
// decoded again, and its buffer never overrun.
#include "image_load_fixture.h"
#include "renderer/tr_image_decode.h"
#include "tests/support/core_fixture.h"

#include <gtest/gtest.h>

// Pictures come from the zone, of the engine's default size, as they do in the engine.
struct imgCore_t : ::testing::Environment {
    void SetUp() override { Test_InitCore(); }
};
static ::testing::Environment *const img_core = ::testing::AddGlobalTestEnvironment(new imgCore_t);

typedef std::vector<int> pixels_t;  // expected RGBA bytes, top row first

static pixels_t Img_Pixels(const imageDecode_t &d) {
    pixels_t p;
    for (int i = 0; d.pic && i < d.width * d.height * 4; i++) p.push_back(d.pic[i]);
    return p;
}

struct decodeCase_t {
    const char *what;
    imgDecoder_t decode;
    bytes_t file;
    int width, height;
    pixels_t pixels;  // empty: no picture expected
    imageNote_t note;
    const char *message;  // expected text, or NULL for none
};

static void Img_Check(const decodeCase_t &c) {
    SCOPED_TRACE(c.what);
    int before = img_liveBlocks;
    imageDecode_t d = Img_Decode(c.decode, c.file);
    EXPECT_EQ(c.note, d.note);
    if (c.message) {
        EXPECT_STREQ(c.message, d.message);
    }
    if (c.pixels.empty()) {
        EXPECT_EQ(nullptr, d.pic);
        EXPECT_EQ(before, img_liveBlocks) << "a refused picture left memory behind";
    } else {
        ASSERT_NE(nullptr, d.pic);
        EXPECT_EQ(c.width, d.width);
        EXPECT_EQ(c.height, d.height);
        EXPECT_EQ(c.pixels, Img_Pixels(d));
    }
    Img_Release(d);
    EXPECT_EQ(before, img_liveBlocks);
}

// count packets of a header byte and one value byte
static bytes_t Img_Runs(int count, int header, int value) {
    bytes_t b;
    for (int i = 0; i < count; i++) b.insert(b.end(), {(byte)header, (byte)value});
    return b;
}

// == TGA
static const char *kTgaSize = "LoadTGA: test has an invalid image size\n";

TEST(ImageLoad, TgaPictures) {
    // 2x2, the file's first row is the picture's bottom row.
    // 2x2 of blue, green, red: the file's first row is the picture's bottom row.
    bytes_t bgr = {0, 0, 255, 0, 255, 0, 255, 0, 0, 10, 20, 30};
    pixels_t bgrExpected = {0, 0, 255, 255, 30, 20, 10, 255, 255, 0, 0, 255, 0, 255, 0, 255};
    bytes_t bgra = {1, 2, 3, 4, 5, 6, 7, 8};
    bytes_t grey = {10, 20, 30, 40, 50, 60};
    // Type 10, 3x2 of 24 bits: a raw packet of 2, then a run of 4 (0x83) crossing into the row above.
    bytes_t rle = {0x01, 1, 2, 3, 4, 5, 6, 0x83, 9, 8, 7};
    // Type 10 of 32 bits, 2x2: a raw packet of 3 crossing rows, then a run of 5 that the top row ends.
    bytes_t rle32 = {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x84, 20, 21, 22, 23};
    decodeCase_t cases[] = {
        {"24-bit, rows swapped", R_DecodeTGA, Img_Tga(2, 24, 2, 2, bgr), 2, 2, bgrExpected, IMAGE_NOTE_NONE, ""},
        {"32-bit keeps alpha", R_DecodeTGA, Img_Tga(2, 32, 2, 1, bgra), 2, 1, {3, 2, 1, 4, 7, 6, 5, 8},
         IMAGE_NOTE_NONE, ""},
        {"grey type 3", R_DecodeTGA, Img_Tga(3, 8, 3, 2, grey), 3, 2,
         {40, 40, 40, 255, 50, 50, 50, 255, 60, 60, 60, 255, 10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255},
         IMAGE_NOTE_NONE, ""},
        {"identification field skipped", R_DecodeTGA, Img_Tga(3, 8, 1, 1, {77}, 5), 1, 1, {77, 77, 77, 255},
         IMAGE_NOTE_NONE, ""},
        {"run crossing a row", R_DecodeTGA, Img_Tga(10, 24, 3, 2, rle), 3, 2,
         {7, 8, 9, 255, 7, 8, 9, 255, 7, 8, 9, 255, 3, 2, 1, 255, 6, 5, 4, 255, 7, 8, 9, 255}, IMAGE_NOTE_NONE,
         ""},
        {"32-bit packets, the top row ends a run", R_DecodeTGA, Img_Tga(10, 32, 2, 2, rle32), 2, 2,
         {11, 10, 9, 12, 22, 21, 20, 23, 3, 2, 1, 4, 7, 6, 5, 8}, IMAGE_NOTE_NONE, ""},
        {"top-down only warned about", R_DecodeTGA, Img_Tga(3, 8, 1, 2, {1, 2}, 0, 0x20), 1, 2,
         {2, 2, 2, 255, 1, 1, 1, 255}, IMAGE_NOTE_PRINT,
         "WARNING: 'test' TGA file header declares top-down image, ignoring\n"},
    };
    for (const decodeCase_t &c : cases) Img_Check(c);
}

TEST(ImageLoad, TgaRefused) {
    bytes_t header = Img_Tga(2, 24, 2, 2, {});
    decodeCase_t cases[] = {
        {"type 1", R_DecodeTGA, Img_Tga(1, 24, 1, 1, {1, 2, 3}), 0, 0, {}, IMAGE_NOTE_DROP,
         "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n"},
        {"colour map", R_DecodeTGA, Img_Tga(2, 24, 1, 1, {1, 2, 3}, 0, 0, 1), 0, 0, {}, IMAGE_NOTE_DROP,
         "LoadTGA: colormaps not supported\n"},
        {"8 bits with type 2", R_DecodeTGA, Img_Tga(2, 8, 1, 1, {1}), 0, 0, {}, IMAGE_NOTE_DROP,
         "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n"},
        {"16-bit grey", R_DecodeTGA, Img_Tga(3, 16, 1, 1, {1, 2}), 0, 0, {}, IMAGE_NOTE_DROP,
         "LoadTGA: illegal pixel_size '16' in file 'test'\n"},
        {"width 0", R_DecodeTGA, Img_Tga(2, 24, 0, 1, {}), 0, 0, {}, IMAGE_NOTE_DROP, kTgaSize},
        {"height 0", R_DecodeTGA, Img_Tga(2, 24, 1, 0, {}), 0, 0, {}, IMAGE_NOTE_DROP, kTgaSize},
        {"largest size", R_DecodeTGA, Img_Tga(2, 24, 65535, 65535, {}), 0, 0, {}, IMAGE_NOTE_DROP, kTgaSize},
        {"header cut short", R_DecodeTGA, bytes_t(header.begin(), header.begin() + 17), 0, 0, {}, IMAGE_NOTE_DROP,
         kTgaSize},
        {"identification past the end", R_DecodeTGA, bytes_t(header.begin(), header.end()), 0, 0, {},
         IMAGE_NOTE_DROP, kTgaSize},
        {"pixels cut short", R_DecodeTGA, Img_Tga(2, 24, 2, 2, bytes_t(11, 1)), 0, 0, {}, IMAGE_NOTE_DROP,
         kTgaSize},
        {"run without its value", R_DecodeTGA, Img_Tga(10, 24, 2, 2, {0x83, 1, 2}), 0, 0, {}, IMAGE_NOTE_DROP,
         kTgaSize},
        {"raw packet cut short", R_DecodeTGA, Img_Tga(10, 32, 2, 2, {0x03, 1, 2, 3, 4, 5}), 0, 0, {},
         IMAGE_NOTE_DROP, kTgaSize},
        {"packets end before the picture", R_DecodeTGA, Img_Tga(10, 24, 2, 2, {0x80, 1, 2, 3}), 0, 0, {},
         IMAGE_NOTE_DROP, kTgaSize},
        {"runs too few for the picture", R_DecodeTGA, Img_Tga(10, 32, 4096, 4096, Img_Runs(100, 0xff, 1)), 0, 0,
         {}, IMAGE_NOTE_DROP, kTgaSize},
    };
    cases[8].file = Img_Tga(2, 24, 2, 2, {});
    cases[8].file[0] = 200;  // 200 identification bytes claimed, none there
    for (const decodeCase_t &c : cases) Img_Check(c);
}

// == BMP
static const char *kBmpSize = "LoadBMP: test has an invalid image size\n";

static bmpFile_t Img_BmpOf(int bits, int width, int height, const bytes_t &pixels) {
    bmpFile_t f;
    f.bits = bits;
    f.width = width;
    f.height = height;
    f.pixels = pixels;
    return f;
}

TEST(ImageLoad, BmpPictures) {
    bmpFile_t pal8 = Img_BmpOf(8, 4, 2, {0, 1, 2, 255, 3, 3, 0, 1});
    pal8.palette.assign(1024, 0);
    byte colours[4][4] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}, {1, 2, 3, 0}};
    for (int i = 0; i < 4; i++) memcpy(&pal8.palette[i * 4], colours[i], 4);
    pixels_t pal8Top = {3, 2, 1, 255, 3, 2, 1, 255, 30, 20, 10, 255, 60, 50, 40, 255};
    pixels_t pal8Bottom = {30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255, 0, 0, 0, 255};
    pixels_t pal8Pixels = pal8Top;
    pal8Pixels.insert(pal8Pixels.end(), pal8Bottom.begin(), pal8Bottom.end());
    // A short palette ("colours used" 4) and a longer info header, as editors write them.
    bmpFile_t short8 = pal8;
    short8.palette.resize(16);
    short8.coloursUsed = 4;
    short8.infoSize = 124;
    // 24 bits, 3 wide: each 9-byte row padded to 12.
    bmpFile_t rgb24 = Img_BmpOf(24, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0});
    pixels_t rgb24Pixels = {13, 12, 11, 255, 16, 15, 14, 255, 19, 18, 17, 255, 3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255};
    // Negative height: still bottom-up.
    bmpFile_t topDown = rgb24;
    topDown.height = -2;
    // The last row without its padding.
    bmpFile_t unpadded = rgb24;
    unpadded.pixels.resize(21);
    bmpFile_t rgb16 = Img_BmpOf(16, 2, 1, {0xff, 0x7f, 0x1f, 0x00});
    bmpFile_t rgba32 = Img_BmpOf(32, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    // A gap between the headers and the pixels, as the data offset field says.
    bmpFile_t gap = Img_BmpOf(32, 1, 1, {0, 0, 0, 0, 9, 8, 7, 6});
    gap.dataOffsetDelta = 4;
    decodeCase_t cases[] = {
        {"8-bit palette", R_DecodeBMP, Img_Bmp(pal8), 4, 2, pal8Pixels, IMAGE_NOTE_NONE, ""},
        {"short palette, long info header", R_DecodeBMP, Img_Bmp(short8), 4, 2, pal8Pixels, IMAGE_NOTE_NONE, ""},
        {"24-bit padded rows", R_DecodeBMP, Img_Bmp(rgb24), 3, 2, rgb24Pixels, IMAGE_NOTE_NONE, ""},
        {"negative height", R_DecodeBMP, Img_Bmp(topDown), 3, 2, rgb24Pixels, IMAGE_NOTE_NONE, ""},
        {"last row unpadded", R_DecodeBMP, Img_Bmp(unpadded), 3, 2, rgb24Pixels, IMAGE_NOTE_NONE, ""},
        {"16-bit 0x7fff and 0x001f", R_DecodeBMP, Img_Bmp(rgb16), 2, 1, {248, 248, 248, 255, 0, 0, 248, 255},
         IMAGE_NOTE_NONE, ""},
        {"32-bit keeps alpha", R_DecodeBMP, Img_Bmp(rgba32), 1, 2, {7, 6, 5, 8, 3, 2, 1, 4}, IMAGE_NOTE_NONE, ""},
        {"data offset honoured", R_DecodeBMP, Img_Bmp(gap), 1, 1, {7, 8, 9, 6}, IMAGE_NOTE_NONE, ""},
    };
    for (const decodeCase_t &c : cases) Img_Check(c);
}

TEST(ImageLoad, BmpRefused) {
    bmpFile_t good = Img_BmpOf(24, 2, 2, bytes_t(16, 7));
    bmpFile_t sizeOff = good;
    sizeOff.sizeDelta = 1;
    bmpFile_t rle = good;
    rle.compression = 1;
    bmpFile_t mono = good;
    mono.bits = 4;
    bmpFile_t odd = good;
    odd.bits = 12;
    bmpFile_t noWidth = good;
    noWidth.width = 0;
    bmpFile_t negWidth = good;
    negWidth.width = -2;
    bmpFile_t noRows = good;
    noRows.height = 0;
    bmpFile_t huge = good;
    huge.width = 0x10000;
    huge.height = 0x2000;
    bmpFile_t minRows = good;
    minRows.height = INT32_MIN;
    bmpFile_t shortPixels = good;
    shortPixels.pixels.resize(13);
    bmpFile_t shortPalette = Img_BmpOf(8, 4, 1, {0, 0, 0, 0});
    shortPalette.palette.assign(200, 0);
    bytes_t notBm = Img_Bmp(good);
    notBm[1] = 'A';
    bytes_t header = Img_Bmp(good);
    header.resize(53);
    decodeCase_t cases[] = {
        {"size one byte off", R_DecodeBMP, Img_Bmp(sizeOff), 0, 0, {}, IMAGE_NOTE_DROP,
         "LoadBMP: header size does not match file size (71 vs. 70) (test)\n"},
        {"not BM", R_DecodeBMP, notBm, 0, 0, {}, IMAGE_NOTE_DROP,
         "LoadBMP: only Windows-style BMP files supported (test)\n"},
        {"compressed", R_DecodeBMP, Img_Bmp(rle), 0, 0, {}, IMAGE_NOTE_DROP,
         "LoadBMP: only uncompressed BMP files supported (test)\n"},
        {"4 bits", R_DecodeBMP, Img_Bmp(mono), 0, 0, {}, IMAGE_NOTE_DROP,
         "LoadBMP: monochrome and 4-bit BMP files not supported (test)\n"},
        {"12 bits", R_DecodeBMP, Img_Bmp(odd), 0, 0, {}, IMAGE_NOTE_DROP,
         "LoadBMP: illegal pixel_size '12' in file 'test'\n"},
        {"width 0", R_DecodeBMP, Img_Bmp(noWidth), 0, 0, {}, IMAGE_NOTE_DROP, kBmpSize},
        {"negative width", R_DecodeBMP, Img_Bmp(negWidth), 0, 0, {}, IMAGE_NOTE_DROP, kBmpSize},
        {"no rows", R_DecodeBMP, Img_Bmp(noRows), 0, 0, {}, IMAGE_NOTE_DROP, kBmpSize},
        {"beyond 0x1fffffff pixels", R_DecodeBMP, Img_Bmp(huge), 0, 0, {}, IMAGE_NOTE_DROP, kBmpSize},
        {"most negative height", R_DecodeBMP, Img_Bmp(minRows), 0, 0, {}, IMAGE_NOTE_DROP, kBmpSize},
        {"pixels cut short", R_DecodeBMP, Img_Bmp(shortPixels), 0, 0, {}, IMAGE_NOTE_DROP, kBmpSize},
        {"palette cut short", R_DecodeBMP, Img_Bmp(shortPalette), 0, 0, {}, IMAGE_NOTE_DROP, kBmpSize},
        {"header cut short", R_DecodeBMP, header, 0, 0, {}, IMAGE_NOTE_DROP, kBmpSize},
    };
    for (const decodeCase_t &c : cases) Img_Check(c);
}

// == PCX
static bytes_t Img_Palette(void) {
    bytes_t pal(768, 0);
    for (int i = 0; i < 256; i++) {
        pal[i * 3 + 0] = (byte)i;
        pal[i * 3 + 1] = (byte)(255 - i);
        pal[i * 3 + 2] = (byte)(i / 2);
    }
    return pal;
}

static pixels_t Img_PaletteRGBA(std::initializer_list<int> indexes) {
    pixels_t p;
    for (int i : indexes) p.insert(p.end(), {i, 255 - i, i / 2, 255});
    return p;
}

TEST(ImageLoad, PcxPictures) {
    bytes_t pal = Img_Palette();
    // 3x2: row 0 = run of 2 (0xc2) of 5, literal 7; row 1 = a run of 5 of 200 (0xc5), cut at the row end.
    bytes_t runs = {0xc2, 5, 7, 0xc5, 200};
    // An empty run (0xc0) takes its two bytes and gives nothing; a literal 0xc0 must come as a run.
    bytes_t empty = {0xc0, 9, 1, 0xc1, 0xc0};
    decodeCase_t cases[] = {
        {"runs as RGBA", R_DecodePCXRGBA, Img_Pcx(2, 1, runs, pal), 3, 2,
         Img_PaletteRGBA({5, 5, 7, 200, 200, 200}), IMAGE_NOTE_NONE, ""},
        {"empty run and escaped literal", R_DecodePCXRGBA, Img_Pcx(1, 0, empty, pal), 2, 1,
         Img_PaletteRGBA({1, 0xc0}), IMAGE_NOTE_NONE, ""},
        {"largest side", R_DecodePCXRGBA, Img_Pcx(1023, 0, Img_Runs(17, 0xff, 1), pal), 1024, 1, {},
         IMAGE_NOTE_NONE, ""},
    };
    for (int i = 0; i < 1024; i++) {  // 17 runs of 63 fill the row, the last one cut
        pixels_t one = Img_PaletteRGBA({1});
        cases[2].pixels.insert(cases[2].pixels.end(), one.begin(), one.end());
    }
    for (const decodeCase_t &c : cases) Img_Check(c);

    // The 8-bit form keeps the indexes and the palette.
    imageDecode_t d = Img_Decode(R_DecodePCX, Img_Pcx(2, 1, runs, pal));
    ASSERT_NE(nullptr, d.pic);
    ASSERT_NE(nullptr, d.palette);
    EXPECT_EQ(bytes_t({5, 5, 7, 200, 200, 200}), bytes_t(d.pic, d.pic + 6));
    EXPECT_EQ(pal, bytes_t(d.palette, d.palette + 768));
    Img_Release(d);
}

TEST(ImageLoad, PcxRefused) {
    bytes_t pal = Img_Palette();
    bytes_t cut = Img_Pcx(2, 1, {}, pal);
    cut.resize(128 + 700);
    bytes_t badManufacturer = Img_Pcx(1, 1, {1, 2, 3, 4}, pal);
    badManufacturer[0] = 9;
    const char *malformed = "PCX file test was malformed";
    decodeCase_t cases[] = {
        {"xmax 1024", R_DecodePCXRGBA, Img_Pcx(1024, 3, {}, pal), 0, 0, {}, IMAGE_NOTE_PRINT,
         "Bad pcx file test (1025 x 4) (1024 x 3)\n"},
        {"version 3", R_DecodePCXRGBA, Img_Pcx(1, 1, {1, 2, 3, 4}, pal, 3), 0, 0, {}, IMAGE_NOTE_PRINT,
         "Bad pcx file test (2 x 2) (1 x 1)\n"},
        {"manufacturer", R_DecodePCX, badManufacturer, 0, 0, {}, IMAGE_NOTE_PRINT,
         "Bad pcx file test (2 x 2) (1 x 1)\n"},
        {"shorter than header and palette", R_DecodePCX, cut, 0, 0, {}, IMAGE_NOTE_PRINT, malformed},
    };
    for (const decodeCase_t &c : cases) Img_Check(c);

    // Runs that need more bytes than the file holds (the palette counts as file, as it always has):
    // 1000x1000 from a few bytes.
    bytes_t starved = Img_Pcx(999, 999, {0xc1, 1}, pal);
    decodeCase_t starving = {"runs past the file", R_DecodePCX, starved, 0, 0, {}, IMAGE_NOTE_PRINT, malformed};
    Img_Check(starving);
    imageDecode_t d = Img_Decode(R_DecodePCX, starved);
    EXPECT_EQ(IMAGE_LEVEL_DEVELOPER, d.noteLevel);
}

// An allocator that refuses (as a fuzz target's does for huge pictures) refuses the picture.
static void *Img_NoMemory(int bytes) { return NULL; }

TEST(ImageLoad, MemoryRefused) {
    bmpFile_t bmp = Img_BmpOf(24, 1, 1, {1, 2, 3, 0});
    struct {
        imgDecoder_t decode;
        bytes_t file;
        const char *message;
    } cases[] = {
        {R_DecodeTGA, Img_Tga(2, 24, 1, 1, {1, 2, 3}), kTgaSize},
        {R_DecodeBMP, Img_Bmp(bmp), kBmpSize},
        {R_DecodePCXRGBA, Img_Pcx(0, 0, {1}, Img_Palette()), "PCX file test was malformed"},
        {R_DecodeJPG, Img_Jpeg(3, 1, 1, {1, 2, 3}), "LoadJPG: test has an invalid image size: 3x1*4=12, components: 1\n"},
    };
    for (auto &c : cases) {
        imageDecode_t d;
        d.name = "test";
        d.alloc = Img_NoMemory;
        d.free = Img_Free;
        c.decode(c.file.data(), (int)c.file.size(), &d);
        EXPECT_EQ(nullptr, d.pic);
        EXPECT_STREQ(c.message, d.message);
    }
}
