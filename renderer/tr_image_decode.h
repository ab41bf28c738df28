// The image decoders' private helpers (tr_image_decode.cpp): file-image readers and the notes of
// the verdict record.
#pragma once

#include "tr_image_load.h"

#define IMAGE_LEVEL_ALL 0        // the import table's print levels
#define IMAGE_LEVEL_DEVELOPER 1
#define IMAGE_LEVEL_WARNING 2

static inline int R_Get16(const byte *p) { return p[0] | (p[1] << 8); }
static inline uint32_t R_Get32(const byte *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// A file pixel of blue, green, red (and alpha with 4 bytes) as red, green, blue, alpha.
static inline void R_PixelFromBGR(const byte *p, int bytes, byte *out) {
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    out[3] = bytes == 4 ? p[3] : 255;
}

// Clears the results before a decoder starts.
void R_ImageBegin(imageDecode_t *d);
// A message to print, the picture (if any) kept.
void R_ImageNote(imageDecode_t *d, imageNote_t note, int level, const char *fmt, ...) V_PRINTF(4, 5);
// Frees what the decoder allocated and leaves the reason: a drop error's text or a print.
void R_ImageRefuse(imageDecode_t *d, imageNote_t note, int level, const char *fmt, ...) V_PRINTF(4, 5);
#define R_ImageDrop(d, ...) R_ImageRefuse(d, IMAGE_NOTE_DROP, IMAGE_LEVEL_ALL, __VA_ARGS__)
