// TGA files: uncompressed true colour (type 2), uncompressed grey (type 3) and run-length true
// colour (type 10) into RGBA pictures. Every header field, pixel and run is checked against the
// file before it is read; the file glue is in tr_image_load.cpp.
#include "tr_image_decode.h"

#define TGA_HEADER_SIZE 18

typedef struct {
    const byte *p, *end;
    int bytesPerPixel;  // 1, 3 or 4
} tgaReader_t;

// One file pixel into out as red, green, blue, alpha; false when the file ends first.
static bool TGA_ReadPixel(tgaReader_t *r, byte *out) {
    if (r->end - r->p < r->bytesPerPixel) return false;
    const byte *p = r->p;
    r->p += r->bytesPerPixel;
    switch (r->bytesPerPixel) {
    case 1:
        out[0] = out[1] = out[2] = p[0];
        out[3] = 255;
        break;
    default:
        R_PixelFromBGR(p, r->bytesPerPixel, out);
        break;
    }
    return true;
}

void R_DecodeTGA(const byte *data, int length, imageDecode_t *d) {
    R_ImageBegin(d);
    if (length < TGA_HEADER_SIZE) {
        R_ImageDrop(d, "LoadTGA: %s has an invalid image size\n", d->name);
        return;
    }
    int idLength = data[0];
    int colormapType = data[1];
    int imageType = data[2];
    int width = R_Get16(data + 12);
    int height = R_Get16(data + 14);
    int pixelSize = data[16];
    int attributes = data[17];

    if (imageType != 2 && imageType != 3 && imageType != 10) {
        R_ImageDrop(d, "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n");
        return;
    }
    if (colormapType != 0) {
        R_ImageDrop(d, "LoadTGA: colormaps not supported\n");
        return;
    }
    if (pixelSize != 32 && pixelSize != 24 && imageType != 3) {
        R_ImageDrop(d, "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n");
        return;
    }
    d->width = width;
    d->height = height;
    uint64_t bytes = (uint64_t)width * (uint64_t)height * 4;
    if (width == 0 || height == 0 || bytes > 0x7fffffff) {
        R_ImageDrop(d, "LoadTGA: %s has an invalid image size\n", d->name);
        return;
    }
    if (pixelSize != 8 && pixelSize != 24 && pixelSize != 32) {
        R_ImageDrop(d, "LoadTGA: illegal pixel_size '%d' in file '%s'\n", pixelSize, d->name);
        return;
    }

    tgaReader_t r;
    r.p = data + TGA_HEADER_SIZE;
    r.end = data + length;
    r.bytesPerPixel = pixelSize / 8;
    if (r.end - r.p < idLength) {
        R_ImageDrop(d, "LoadTGA: %s has an invalid image size\n", d->name);
        return;
    }
    r.p += idLength;
    // Uncompressed pixels must all be in the file before anything is allocated.
    if (imageType != 10 && (uint64_t)(r.end - r.p) < (uint64_t)width * height * r.bytesPerPixel) {
        R_ImageDrop(d, "LoadTGA: %s has an invalid image size\n", d->name);
        return;
    }

    // Run-length data cannot give more than 128 pixels a packet: a picture the file cannot fill
    // is refused before its memory is taken.
    uint64_t leastPackets = ((uint64_t)width * height + 127) / 128;
    if (imageType == 10 && (uint64_t)(r.end - r.p) < leastPackets * (1 + r.bytesPerPixel)) {
        R_ImageDrop(d, "LoadTGA: %s has an invalid image size\n", d->name);
        return;
    }
    d->pic = (byte *)d->alloc((int)bytes);
    if (!d->pic) {
        R_ImageDrop(d, "LoadTGA: %s has an invalid image size\n", d->name);
        return;
    }
    // The file's rows run from the bottom of the picture up: the first fills the last row.
    if (imageType != 10) {
        for (int row = height - 1; row >= 0; row--) {
            byte *out = d->pic + (size_t)row * width * 4;
            for (int column = 0; column < width; column++, out += 4) TGA_ReadPixel(&r, out);
        }
    } else {
        // A packet may run on from the end of one row into the row above; decoding stops with
        // the top row, even inside a packet.
        int row = height - 1, column = 0;
        byte *out = d->pic + (size_t)row * width * 4;
        while (row >= 0) {
            if (r.p >= r.end) {
                R_ImageDrop(d, "LoadTGA: %s has an invalid image size\n", d->name);
                return;
            }
            int header = *r.p++;
            int count = (header & 0x7f) + 1;
            bool run = (header & 0x80) != 0;
            byte value[4];
            if (run && !TGA_ReadPixel(&r, value)) {
                R_ImageDrop(d, "LoadTGA: %s has an invalid image size\n", d->name);
                return;
            }
            for (int i = 0; i < count && row >= 0; i++) {
                if (run) {
                    memcpy(out, value, 4);
                } else if (!TGA_ReadPixel(&r, out)) {
                    R_ImageDrop(d, "LoadTGA: %s has an invalid image size\n", d->name);
                    return;
                }
                out += 4;
                if (++column == width) {
                    column = 0;
                    if (--row >= 0) out = d->pic + (size_t)row * width * 4;
                }
            }
        }
    }

    if (attributes & 0x20) {
        R_ImageNote(d, IMAGE_NOTE_PRINT, IMAGE_LEVEL_WARNING,
                    "WARNING: '%s' TGA file header declares top-down image, ignoring\n", d->name);
    }
}
