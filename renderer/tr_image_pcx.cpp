// 8-bit PCX files: the run-length rows into palette indexes, with the 768-byte palette from the end
// of the file, and the same as RGBA pictures. Runs are kept inside their row and every byte read
// is inside the file; PCX faults only print. The file glue is in tr_image_load.cpp.
#include "tr_image_decode.h"

#define PCX_HEADER_SIZE 128
#define PCX_PALETTE_SIZE 768
#define PCX_MAX_SIDE 1024

void R_DecodePCX(const byte *data, int length, imageDecode_t *d) {
    R_ImageBegin(d);
    if (length < PCX_HEADER_SIZE + PCX_PALETTE_SIZE) {
        R_ImageRefuse(d, IMAGE_NOTE_PRINT, IMAGE_LEVEL_DEVELOPER, "PCX file %s was malformed", d->name);
        return;
    }
    int xmax = R_Get16(data + 8);
    int ymax = R_Get16(data + 10);
    if (data[0] != 10 || data[1] != 5 || data[2] != 1 || data[3] != 8 || xmax >= PCX_MAX_SIDE ||
        ymax >= PCX_MAX_SIDE) {
        R_ImageRefuse(d, IMAGE_NOTE_PRINT, IMAGE_LEVEL_ALL, "Bad pcx file %s (%i x %i) (%i x %i)\n", d->name,
                      xmax + 1, ymax + 1, xmax, ymax);
        return;
    }
    int width = xmax + 1, height = ymax + 1;
    d->pic = (byte *)d->alloc(width * height);
    d->palette = (byte *)d->alloc(PCX_PALETTE_SIZE);
    if (!d->pic || !d->palette) {
        R_ImageRefuse(d, IMAGE_NOTE_PRINT, IMAGE_LEVEL_DEVELOPER, "PCX file %s was malformed", d->name);
        return;
    }
    memcpy(d->palette, data + length - PCX_PALETTE_SIZE, PCX_PALETTE_SIZE);
    d->width = width;
    d->height = height;

    const byte *p = data + PCX_HEADER_SIZE, *end = data + length;
    for (int y = 0; y < height; y++) {
        byte *row = d->pic + y * width;
        // A run reaching past the row's end fills the row; the next row starts afresh.
        for (int x = 0; x < width;) {
            if (p >= end) {
                R_ImageRefuse(d, IMAGE_NOTE_PRINT, IMAGE_LEVEL_DEVELOPER, "PCX file %s was malformed", d->name);
                return;
            }
            int value = *p++;
            int run = 1;
            if ((value & 0xc0) == 0xc0) {
                run = value & 0x3f;
                if (p >= end) {
                    R_ImageRefuse(d, IMAGE_NOTE_PRINT, IMAGE_LEVEL_DEVELOPER, "PCX file %s was malformed",
                                  d->name);
                    return;
                }
                value = *p++;
            }
            if (run > width - x) run = width - x;
            memset(row + x, value, (size_t)run);
            x += run;
        }
    }
}

void R_DecodePCXRGBA(const byte *data, int length, imageDecode_t *d) {
    R_DecodePCX(data, length, d);
    if (!d->pic) return;
    byte *pic8 = d->pic, *palette = d->palette;
    int count = d->width * d->height;
    byte *out = (byte *)d->alloc(count * 4);
    if (!out) {
        R_ImageRefuse(d, IMAGE_NOTE_PRINT, IMAGE_LEVEL_DEVELOPER, "PCX file %s was malformed", d->name);
        return;
    }
    for (int i = 0; i < count; i++) {
        out[i * 4 + 0] = palette[pic8[i] * 3 + 0];
        out[i * 4 + 1] = palette[pic8[i] * 3 + 1];
        out[i * 4 + 2] = palette[pic8[i] * 3 + 2];
        out[i * 4 + 3] = 255;
    }
    d->free(pic8);
    d->free(palette);
    d->palette = NULL;
    d->pic = out;
}
