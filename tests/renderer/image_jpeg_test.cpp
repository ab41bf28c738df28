// The JPEG glue: files made by libjpeg's own compressor decode in colour and grey to the pixels
// they were made of (within the loss), damaged files give a drop error's text or a picture with a
// warning and never a read past the file; the compressor's pictures decode again with rows turned
// top-down, its sampling follows the quality, and a buffer too small fails without an overrun.
#include "image_load_fixture.h"
#include "tests/support/core_fixture.h"

#include <gtest/gtest.h>

// Pictures come from the zone, of the engine's default size, as they do in the engine.
struct imgCore_t : ::testing::Environment {
    void SetUp() override { Test_InitCore(); }
};
static ::testing::Environment *const img_core = ::testing::AddGlobalTestEnvironment(new imgCore_t);

static const int kTolerance = 6;  // per channel, at quality 100 without subsampling

// 16x16 in four flat 8x8 quadrants, components 3 (top-down) or 4 (bottom-up, as GL reads back).
static const byte kQuadrants[4][3] = {{250, 10, 10}, {10, 240, 20}, {20, 30, 230}, {128, 128, 60}};
static bytes_t Img_Quadrants(int components, bool bottomUp) {
    bytes_t b;
    for (int y = 0; y < 16; y++) {
        int row = bottomUp ? 15 - y : y;
        for (int x = 0; x < 16; x++) {
            const byte *c = kQuadrants[(row / 8) * 2 + x / 8];
            b.insert(b.end(), c, c + 3);
            if (components == 4) b.push_back(77);  // the spare byte, not alpha
        }
    }
    return b;
}

static void Img_ExpectQuadrants(const imageDecode_t &d) {
    ASSERT_NE(nullptr, d.pic);
    ASSERT_EQ(16, d.width);
    ASSERT_EQ(16, d.height);
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            const byte *c = kQuadrants[(y / 8) * 2 + x / 8];
            const byte *p = d.pic + (y * 16 + x) * 4;
            for (int i = 0; i < 3; i++) ASSERT_NEAR(c[i], p[i], kTolerance) << "at " << x << "," << y;
            ASSERT_EQ(255, p[3]);
        }
    }
}

static size_t Img_FindMarker(const bytes_t &b, byte marker) {
    for (size_t i = 0; i + 1 < b.size(); i++) {
        if (b[i] == 0xff && b[i + 1] == marker) return i;
    }
    return 0;
}

TEST(ImageJpeg, ColourAndGrey) {
    imageDecode_t d = Img_Decode(R_DecodeJPG, Img_Jpeg(16, 16, 3, Img_Quadrants(3, false)));
    EXPECT_EQ(IMAGE_NOTE_NONE, d.note);
    Img_ExpectQuadrants(d);
    Img_Release(d);

    d = Img_Decode(R_DecodeJPG, Img_Jpeg(16, 16, 3, Img_Quadrants(3, false), 100, true));
    SCOPED_TRACE("progressive");
    Img_ExpectQuadrants(d);
    Img_Release(d);

    // Grey 3x1: 12 bytes, (g, g, g, 255) three times.
    bytes_t grey = {20, 128, 230};
    d = Img_Decode(R_DecodeJPG, Img_Jpeg(3, 1, 1, grey));
    ASSERT_NE(nullptr, d.pic);
    EXPECT_EQ(3, d.width);
    EXPECT_EQ(1, d.height);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(grey[i], d.pic[i * 4], kTolerance);
        EXPECT_EQ(d.pic[i * 4], d.pic[i * 4 + 1]);
        EXPECT_EQ(d.pic[i * 4], d.pic[i * 4 + 2]);
        EXPECT_EQ(255, d.pic[i * 4 + 3]);
    }
    Img_Release(d);
    EXPECT_EQ(0, img_liveBlocks);
}

TEST(ImageJpeg, DamagedFiles) {
    bytes_t good = Img_Jpeg(16, 16, 3, Img_Quadrants(3, false));
    bytes_t huge = good;
    size_t sof = Img_FindMarker(huge, 0xc0);
    ASSERT_NE(0u, sof);
    huge[sof + 5] = huge[sof + 7] = 0xff;  // 65500 x 65500
    huge[sof + 6] = huge[sof + 8] = 0xdc;
    char hugeText[128];
    snprintf(hugeText, sizeof(hugeText), "LoadJPG: test has an invalid image size: 65500x65500*4=%d, components: 4\n",
             (int)(uint32_t)((uint64_t)65500 * 65500 * 4));
    bytes_t noScan = good;
    noScan.resize(Img_FindMarker(good, 0xda));  // everything before the scan, then the file ends
    struct {
        const char *what;
        bytes_t file;
        const char *message;  // NULL: any text
    } drops[] = {
        {"not a JPEG", {'B', 'M', 1, 2, 3, 4}, "Not a JPEG file: starts with 0x42 0x4d\n"},
        {"empty", {}, "Empty input file\n"},
        {"beyond 0x1fffffff pixels", huge, hugeText},
        {"no scan", noScan, NULL},
        {"cut inside the header", bytes_t(good.begin(), good.begin() + 30), NULL},
    };
    for (auto &c : drops) {
        SCOPED_TRACE(c.what);
        imageDecode_t d = Img_Decode(R_DecodeJPG, c.file);
        EXPECT_EQ(IMAGE_NOTE_DROP, d.note);
        EXPECT_EQ(nullptr, d.pic);
        if (c.message) {
            EXPECT_STREQ(c.message, d.message);
        }
        EXPECT_EQ(0, img_liveBlocks);
    }

    // Cut inside the scan data: the library completes the picture and warns once.
    bytes_t cut(good.begin(), good.begin() + (Img_FindMarker(good, 0xda) + good.size()) / 2);
    imageDecode_t d = Img_Decode(R_DecodeJPG, cut);
    ASSERT_NE(nullptr, d.pic);
    EXPECT_EQ(IMAGE_NOTE_PRINT, d.note);
    EXPECT_STREQ("Premature end of JPEG file (test)\n", d.message);
    Img_Release(d);
    EXPECT_EQ(0, img_liveBlocks);
}

// An allocator that raises an error (as an engine's fatal one does) has it passed on, with the
// library's own memory given back first.
static void *Img_Raise(int) { throw std::string("out of memory"); }

TEST(ImageJpeg, AllocatorErrorsLeaveNoLibraryMemory) {
    if (!IMG_HEAP_COUNTED) GTEST_SKIP() << "the C library's heap is counted only under the sanitizer";
    bytes_t file = Img_Jpeg(16, 16, 3, Img_Quadrants(3, false));
    imageDecode_t d;
    d.name = "test";
    d.alloc = Img_Raise;
    d.free = Img_Free;
    size_t heap = Img_HeapBytes();
    std::string raised;
    try {
        R_DecodeJPG(file.data(), (int)file.size(), &d);
    } catch (const std::string &e) {
        raised = e;
    }
    EXPECT_EQ("out of memory", raised);
    EXPECT_EQ(heap, Img_HeapBytes());
}

static int Img_LumaSampling(const bytes_t &file) {
    struct jpeg_decompress_struct cinfo;
    struct jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    int sampling = cinfo.comp_info[0].h_samp_factor * 10 + cinfo.comp_info[0].v_samp_factor;
    jpeg_destroy_decompress(&cinfo);
    return sampling;
}

TEST(ImageJpeg, CompressorRoundTrip) {
    bytes_t pixels = Img_Quadrants(4, true);
    bytes_t buffer(16 * 16 * 4);
    char message[IMAGE_MESSAGE_CHARS];
    int written = R_CompressJPG(buffer.data(), (int)buffer.size(), 90, 16, 16, pixels.data(), message,
                                sizeof(message));
    ASSERT_GT(written, 0) << message;
    bytes_t file(buffer.begin(), buffer.begin() + written);
    EXPECT_EQ(11, Img_LumaSampling(file));
    imageDecode_t d = Img_Decode(R_DecodeJPG, file);
    Img_ExpectQuadrants(d);  // rows come out top-down
    Img_Release(d);

    // At quality 84 and below the library's own sampling stays.
    written = R_CompressJPG(buffer.data(), (int)buffer.size(), 84, 16, 16, pixels.data(), message, sizeof(message));
    ASSERT_GT(written, 0);
    EXPECT_EQ(22, Img_LumaSampling(bytes_t(buffer.begin(), buffer.begin() + written)));
}

TEST(ImageJpeg, CompressorBufferFull) {
    bytes_t pixels = Img_Quadrants(4, true);
    // The exact room on the heap, then guard bytes behind it in a second probe.
    for (int room : {0, 1, 100, 400}) {
        SCOPED_TRACE(room);
        byte *exact = (byte *)malloc(room > 0 ? (size_t)room : 1);
        char message[IMAGE_MESSAGE_CHARS];
        EXPECT_EQ(0, R_CompressJPG(exact, room, 90, 16, 16, pixels.data(), message, sizeof(message)));
        EXPECT_STREQ("Buffer passed to JPEG library is too small", message);
        free(exact);
        bytes_t guarded((size_t)room + 64, 0xa5);
        R_CompressJPG(guarded.data(), room, 90, 16, 16, pixels.data(), message, sizeof(message));
        EXPECT_EQ(bytes_t(64, 0xa5), bytes_t(guarded.begin() + room, guarded.end()));
    }
    // The compressor is whole again after a failure.
    bytes_t buffer(16 * 16 * 4);
    EXPECT_GT(R_CompressJPG(buffer.data(), (int)buffer.size(), 90, 16, 16, pixels.data(), NULL, 0), 0);
}
