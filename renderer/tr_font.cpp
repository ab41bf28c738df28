// Fonts: pre-rendered glyph pages described by "fonts/fontImage_<size>.dat", a file of exactly one
// font record (the 256 glyphs' metrics and shader names, the point scale and the name), read
// number by number as little-endian, with each glyph's shader registered; a few fonts are kept
// so that a point size is read once. Outline fonts are not rendered here.
#include "tr_local.h"

static fontRecord_t registeredFont[MAX_FONTS];
static int registeredFontCount;

void R_FontCacheInit(void) { registeredFontCount = 0; }

void R_FontCacheShutdown(void) { registeredFontCount = 0; }

static int32_t R_FontInt(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

static float R_FontFloat(const byte *p) { return V_WordFloat(R_FontInt(p)); }

// The record from the file's bytes; names without an end in the file are cut to their field.
static void R_ReadFontRecord(const byte *data, fontRecord_t *font) {
    const byte *p = data;
    for (int i = 0; i < GLYPHS_PER_FONT; i++) {
        glyphRecord_t *g = &font->glyphs[i];
        int32_t *ints[7] = {&g->height, &g->top, &g->bottom, &g->pitch, &g->advance, &g->imageWidth, &g->imageHeight};
        for (int32_t *v : ints) {
            *v = R_FontInt(p);
            p += 4;
        }
        float *floats[4] = {&g->s, &g->t, &g->s2, &g->t2};
        for (float *v : floats) {
            *v = R_FontFloat(p);
            p += 4;
        }
        g->shaderHandle = R_FontInt(p);
        p += 4;
        memcpy(g->shaderName, p, sizeof(g->shaderName));
        g->shaderName[sizeof(g->shaderName) - 1] = 0;
        p += sizeof(g->shaderName);
    }
    font->pointScale = R_FontFloat(p);
    p += 4;
    memcpy(font->name, p, sizeof(font->name));
    font->name[sizeof(font->name) - 1] = 0;
}

void RE_RegisterFont(const char *fontName, int pointSize, fontRecord_t *font) {
    if (!fontName) {
        ri.Printf(PRINT_ALL, "RE_RegisterFont: called with empty name\n");
        return;
    }
    if (pointSize <= 0) pointSize = 12;
    // glyph shaders are about to be registered
    R_SyncRenderThread();

    if (registeredFontCount >= MAX_FONTS) {
        ri.Printf(PRINT_ALL, "RE_RegisterFont: Too many fonts registered already.\n");
        return;
    }

    char name[MAX_VPATH];
    Com_sprintf(name, sizeof(name), "fonts/fontImage_%i.dat", pointSize);
    for (int i = 0; i < registeredFontCount; i++) {
        if (!V_stricmp(name, registeredFont[i].name)) {
            memcpy(font, &registeredFont[i], sizeof(fontRecord_t));
            return;
        }
    }

    // only the pre-rendered record is read: any other length is some other kind of font
    int len = ri.FS_ReadFile(name, NULL);
    if (len != (int)sizeof(fontRecord_t)) {
        ri.Printf(PRINT_ALL, "RE_RegisterFont: FreeType code not available\n");
        return;
    }
    byte *faceData = NULL;
    len = ri.FS_ReadFile(name, (void **)&faceData);
    if (!faceData) return;
    if (len != (int)sizeof(fontRecord_t)) {  // the file changed between the two reads
        ri.FS_FreeFile(faceData);
        ri.Printf(PRINT_ALL, "RE_RegisterFont: FreeType code not available\n");
        return;
    }
    R_ReadFontRecord(faceData, font);
    // the file goes back before any shader is made: a script's error must not keep it
    ri.FS_FreeFile(faceData);
    V_strncpyz(font->name, name, sizeof(font->name));

    // every glyph gets its shader's handle, the last one too
    for (int i = 0; i < GLYPHS_PER_FONT; i++) font->glyphs[i].shaderHandle = RE_RegisterShaderNoMip(font->glyphs[i].shaderName);

    memcpy(&registeredFont[registeredFontCount++], font, sizeof(fontRecord_t));
}
