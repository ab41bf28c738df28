// What the shader, skin and font tests and their fuzz targets share: small pictures for scripts
// to name, and script texts of the kinds map and mod makers write (the fuzz targets' seeds too).
#pragma once

#include "tests/renderer/image_load_fixture.h"
#include "tests/renderer/tr_imports.h"

#include <functional>
#include <math.h>

// A 2x2 picture of one colour as a 32-bit TGA.
static inline bytes_t SH_Picture(byte r, byte g, byte b, byte a = 255) {
    bytes_t pixels;
    for (int i = 0; i < 4; i++) pixels.insert(pixels.end(), {b, g, r, a});
    return Img_Tga(2, 32, 2, 2, pixels);
}

// img/red.tga, img/green.tga, img/blue.tga, img/white.tga, img/half.tga (alpha 128), img/f1.tga .. img/f9.tga, two sides of
// the sky box env/box, one of env/in and the skin test's model pictures.
static inline void SH_AddPictures(void) {
    RT_Files()["img/red.tga"] = SH_Picture(255, 0, 0);
    RT_Files()["img/green.tga"] = SH_Picture(0, 255, 0);
    RT_Files()["img/blue.tga"] = SH_Picture(0, 0, 255);
    RT_Files()["img/white.tga"] = SH_Picture(255, 255, 255);
    RT_Files()["img/half.tga"] = SH_Picture(255, 255, 255, 128);
    for (int i = 1; i <= 9; i++) RT_Files()["img/f" + std::to_string(i) + ".tga"] = SH_Picture((byte)(i * 20), 0, 0);
    RT_Files()["env/box_rt.tga"] = SH_Picture(1, 2, 3);
    RT_Files()["env/box_bk.tga"] = SH_Picture(4, 5, 6);
    RT_Files()["env/in_bk.tga"] = SH_Picture(7, 8, 9);
    RT_Files()["models/body.tga"] = SH_Picture(10, 20, 30);
}

static inline void SH_Script(const std::string &file, const std::string &text) {
    RT_Files()["scripts/" + file].assign(text.begin(), text.end());
}

// Scripts written by hand in other editors: CRLF line ends, tabs and runs of blanks, comments of
// both kinds, upper-case keywords, and the keywords of editors and map compilers that the
// renderer passes over.
static const char SH_HANDWRITTEN[] =
    "// a file of two shaders\r\n"
    "textures/hand/wall\r\n"
    "{\r\n"
    "\tvekeditorimage img/red.tga   \r\n"
    "\tv3map_lightimage img/red.tga\r\n"
    "\tv3map_surfacelight 300\r\n"
    "\tSURFACEPARM   nomarks\r\n"
    "   /* two stages:\r\n"
    "      the lightmap, then the wall */\r\n"
    "\t{\r\n"
    "\t\tMAP $lightmap\r\n"
    "\t\tRGBGEN IdentityLighting\r\n"
    "\t}\r\n"
    "\t{\r\n"
    "\t\tMap img/green.tga // the wall\r\n"
    "\t\tBlendFunc GL_DST_COLOR GL_ZERO\r\n"
    "\t}\r\n"
    "}\r\n"
    "\r\n"
    "textures/hand/glow { tesssize 64\r\n"
    "light 200\r\n"
    "{ map img/blue.tga\r\n"
    "BLENDFUNC ADD\r\n"
    "tcMod SCROLL 0.5 0\r\n"
    "rgbGen WAVE sin 0.5 0.5 0 1 } }\r\n";

// One shader of every general keyword and one stage of every stage keyword.
static const char SH_EVERY_KEYWORD[] =
    "textures/all/every\n"
    "{\n"
    "surfaceParm trans\n"
    "surfaceParm nonsolid\n"
    "cull twosided\n"
    "sort 12.5\n"
    "nopicmip\n"
    "polygonOffset\n"
    "entityMergable\n"
    "clampTime 20\n"
    "deformVertexes wave 100 sin 0 4 0 0.5\n"
    "deformVertexes move 0 0 8 triangle 0 1 0 2\n"
    "deformVertexes text2\n"
    "fogParms ( 0.5 0.25 1 ) 300 dense\n"
    "{\n"
    "animMap 2 img/f1.tga img/f2.tga img/f3.tga\n"
    "blendfunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA\n"
    "rgbGen const ( 0.5 0.25 1 )\n"
    "alphaGen wave square 0.5 0.5 0 2\n"
    "tcGen vector ( 0.01 0 0 ) ( 0 0.01 0 )\n"
    "tcMod rotate 90\n"
    "tcMod stretch sin 1 0.1 0 1\n"
    "tcMod transform 1 0 0 1 0.25 0.5\n"
    "tcMod turb 0 0.1 0 1\n"
    "alphaFunc GE128\n"
    "depthfunc equal\n"
    "depthwrite\n"
    "}\n"
    "{\n"
    "clampmap img/white.tga\n"
    "detail\n"
    "blendfunc filter\n"
    "alphaGen portal 512\n"
    "tcGen environment\n"
    "tcMod scale 2 2\n"
    "tcMod entityTranslate\n"
    "}\n"
    "}\n"
    "textures/all/sky\n"
    "{\n"
    "surfaceParm sky\n"
    "skyparms env/box 256 -\n"
    "v3map_sun 1 1 0 100 90 45\n"
    "{ map img/blue.tga\n"
    "tcMod scroll 0.1 0.05\n"
    "}\n"
    "}\n"
    "textures/all/fog { surfaceParm fog\n"
    "fogParms ( 1 0 0 ) 128 the rest of the line is passed over\n"
    "}\n";

// The scripts the fuzz targets start from: the two above and some broken ones.
static const char *const SH_SEED_SCRIPTS[] = {
    SH_HANDWRITTEN,
    SH_EVERY_KEYWORD,
    "a { { map img/red.tga } { map img/green.tga\nblendfunc add } }\nb { { map $whiteimage\ntcMod scroll 1 1\n"
    "tcMod scroll 1 1\ntcMod scroll 1 1\ntcMod scroll 1 1\ntcMod scroll 1 1 } }\n",
    "open { { map img/red.tga\nrgbGen wave\n",
    "s { skyparms - 0 -\n}\nx { {\n} } }\n{ lonely }\n",
};
