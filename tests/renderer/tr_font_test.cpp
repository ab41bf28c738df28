// Fonts: a font file written here from the record's layout (numbers little-endian, names in
// fixed fields) read back into the caller's record with its glyphs' shaders registered; the cache
// by point size, its limit, files of the wrong size, and names without an end in the file.
#include "shader_scripts.h"
#include "tr_fixture.h"

namespace {

const int FONT_FILE_SIZE = 20548;

void Put32(bytes_t &b, uint32_t v) { Img_Put32(b, v); }
void PutFloat(bytes_t &b, float f) { Put32(b, (uint32_t)V_FloatWord(f)); }
void PutName(bytes_t &b, const std::string &name, size_t field) {
    for (size_t i = 0; i < field; i++) b.push_back(i < name.size() ? (byte)name[i] : 0);
}

// Glyph i: height i, top i + 1, bottom -i, pitch 2i, advance i + 3, image 4 x 5 times i, s i/256,
// t 0.5, s2 (i + 1)/256, t2 0.75, a file handle of 999; shaders on glyphs 'A' (a picture), 'B'
// (no picture), 255, and 'C' with a name that fills its field.
bytes_t FontFile(int size = FONT_FILE_SIZE) {
    bytes_t b;
    for (int i = 0; i < 256; i++) {
        for (int v : {i, i + 1, -i, 2 * i, i + 3, 4 * i, 5 * i}) Put32(b, (uint32_t)v);
        PutFloat(b, i / 256.0f);
        PutFloat(b, 0.5f);
        PutFloat(b, (i + 1) / 256.0f);
        PutFloat(b, 0.75f);
        Put32(b, 999);
        std::string name = i == 'A' ? "img/red.tga" : i == 'B' ? "fonts/none" : i == 255 ? "img/green.tga" : "";
        if (i == 'C') name = std::string(32, 'c');
        PutName(b, name, 32);
    }
    PutFloat(b, 0.5f);
    PutName(b, std::string(64, 'n'), 64);  // a name without an end: replaced anyway
    b.resize(size);
    return b;
}

class FontTest : public RendererTest {
protected:
    fontRecord_t font;
    void SetUp() override {
        RendererTest::SetUp();
        memset(&font, 0x5a, sizeof(font));
        SH_AddPictures();
    }
};

}  // namespace

TEST_F(FontTest, TheFileFillsTheRecord) {
    RT_Files()["fonts/fontImage_12.dat"] = FontFile();
    Start();
    re->RegisterFont("anything", 0, &font);  // point size 0 is 12
    EXPECT_STREQ("fonts/fontImage_12.dat", font.name);
    EXPECT_EQ(0.5f, font.pointScale);
    for (int i = 0; i < 256; i++) {
        const glyphRecord_t &g = font.glyphs[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(i, g.height);
        EXPECT_EQ(i + 1, g.top);
        EXPECT_EQ(-i, g.bottom);
        EXPECT_EQ(2 * i, g.pitch);
        EXPECT_EQ(i + 3, g.advance);
        EXPECT_EQ(4 * i, g.imageWidth);
        EXPECT_EQ(5 * i, g.imageHeight);
        EXPECT_EQ(i / 256.0f, g.s);
        EXPECT_EQ(0.5f, g.t);
        EXPECT_EQ((i + 1) / 256.0f, g.s2);
        EXPECT_EQ(0.75f, g.t2);
    }
    EXPECT_EQ(re->RegisterShaderNoMip("img/red.tga"), font.glyphs['A'].shaderHandle);
    EXPECT_NE(0, font.glyphs['A'].shaderHandle);
    EXPECT_EQ(0, font.glyphs['B'].shaderHandle);  // no picture: the default shader
    EXPECT_EQ(0, font.glyphs['x'].shaderHandle);
    EXPECT_EQ(re->RegisterShaderNoMip("img/green.tga"), font.glyphs[255].shaderHandle);
    EXPECT_EQ(std::string(31, 'c'), font.glyphs['C'].shaderName);  // cut to its field
    EXPECT_EQ(LIGHTMAP_2D, R_GetShaderByHandle(font.glyphs['A'].shaderHandle)->lightmapIndex);
    EXPECT_EQ(0, RT_OpenFiles());
}

// The point size alone picks the file, read once.
TEST_F(FontTest, ASecondRegistrationComesFromTheCache) {
    RT_Files()["fonts/fontImage_16.dat"] = FontFile();
    Start();
    re->RegisterFont("first", 16, &font);
    fontRecord_t again;
    memset(&again, 0, sizeof(again));
    re->RegisterFont("other", 16, &again);
    EXPECT_EQ(0, memcmp(&font, &again, sizeof(font)));
    EXPECT_EQ(1, RT_ReadCount("fonts/fontImage_16.dat"));
    // a restart clears the cache with the shader table
    re->Shutdown(0);
    Start();
    re->RegisterFont("first", 16, &again);
    EXPECT_EQ(2, RT_ReadCount("fonts/fontImage_16.dat"));
}

TEST_F(FontTest, SixFontsAtMost) {
    for (int size = 1; size <= 6; size++) RT_Files()["fonts/fontImage_" + std::to_string(size) + ".dat"] = FontFile();
    Start();
    for (int size = 1; size <= 6; size++) re->RegisterFont("f", size, &font);
    Printed();
    fontRecord_t before = font;
    re->RegisterFont("f", 3, &font);  // cached, but the limit comes first
    EXPECT_EQ("RE_RegisterFont: Too many fonts registered already.\n", Printed());
    EXPECT_EQ(0, memcmp(&before, &font, sizeof(font)));
}

TEST_F(FontTest, FilesOfAnotherSizeAndNoNameAreRefused) {
    RT_Files()["fonts/fontImage_12.dat"] = FontFile(FONT_FILE_SIZE - 1);
    RT_Files()["fonts/fontImage_13.dat"] = FontFile(FONT_FILE_SIZE + 1);
    Start();
    fontRecord_t before = font;
    for (int size : {12, 13, 14}) {
        Printed();
        re->RegisterFont("f", size, &font);
        EXPECT_EQ("RE_RegisterFont: FreeType code not available\n", Printed()) << size;
    }
    re->RegisterFont(NULL, 12, &font);
    EXPECT_EQ("RE_RegisterFont: called with empty name\n", Printed());
    EXPECT_EQ(0, memcmp(&before, &font, sizeof(font)));
    EXPECT_EQ(0, RT_OpenFiles());
}
