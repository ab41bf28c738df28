// Uncompressed Windows BMP files of 8 (palette), 16, 24 and 32 bits into RGBA pictures. The header,
// the palette and every row are checked against the file before they are read; the file glue is
// in tr_image_load.cpp.
#include "tr_image_decode.h"

#define BMP_HEADER_SIZE 54       // file header and the classic info header
#define BMP_PALETTE_COLOURS 256

void R_DecodeBMP(const byte *data, int length, imageDecode_t *d) {
    R_ImageBegin(d);
    if (length >= 2 && (data[0] != 'B' || data[1] != 'M')) {
        R_ImageDrop(d, "LoadBMP: only Windows-style BMP files supported (%s)\n", d->name);
        return;
    }
    if (length < BMP_HEADER_SIZE) {
        R_ImageDrop(d, "LoadBMP: %s has an invalid image size\n", d->name);
        return;
    }
    int fileSize = (int)R_Get32(data + 2);
    uint32_t dataOffset = R_Get32(data + 10);
    uint32_t infoSize = R_Get32(data + 14);
    int32_t width = (int32_t)R_Get32(data + 18);
    int32_t height = (int32_t)R_Get32(data + 22);
    int bitsPerPixel = R_Get16(data + 28);
    uint32_t compression = R_Get32(data + 30);
    uint32_t coloursUsed = R_Get32(data + 46);

    if (fileSize != length) {
        R_ImageDrop(d, "LoadBMP: header size does not match file size (%d vs. %d) (%s)\n", fileSize, length,
                    d->name);
        return;
    }
    if (compression != 0) {
        R_ImageDrop(d, "LoadBMP: only uncompressed BMP files supported (%s)\n", d->name);
        return;
    }
    if (bitsPerPixel < 8) {
        R_ImageDrop(d, "LoadBMP: monochrome and 4-bit BMP files not supported (%s)\n", d->name);
        return;
    }
    int64_t rows = height < 0 ? -(int64_t)height : height;
    int64_t columns = width;
    d->width = width;
    d->height = (int)rows;
    if (columns <= 0 || rows == 0 || rows * columns > 0x1fffffff) {
        R_ImageDrop(d, "LoadBMP: %s has an invalid image size\n", d->name);
        return;
    }
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
        R_ImageDrop(d, "LoadBMP: illegal pixel_size '%d' in file '%s'\n", bitsPerPixel, d->name);
        return;
    }

    // The palette follows the info header, which editors write longer than the classic 40 bytes;
    // it may hold fewer than 256 colours ("colours used").
    int64_t paletteOffset = 14 + (int64_t)(infoSize >= 40 ? infoSize : 40);
    int paletteColours = 0;
    if (bitsPerPixel == 8) {
        paletteColours = coloursUsed >= 1 && coloursUsed <= BMP_PALETTE_COLOURS ? (int)coloursUsed
                                                                                : BMP_PALETTE_COLOURS;
        if (paletteOffset + paletteColours * 4 > length) {
            R_ImageDrop(d, "LoadBMP: %s has an invalid image size\n", d->name);
            return;
        }
    }
    // Pixels start where the header says; a field that points into the headers or past the file
    // is ignored in favour of the place right after them.
    int64_t start = paletteOffset + paletteColours * 4;
    if (dataOffset >= start && dataOffset < (uint64_t)length) start = dataOffset;
    // Rows are padded to 4 bytes in the file; the last may come without its padding.
    int bytesPerPixel = bitsPerPixel / 8;
    int64_t rowBytes = columns * bytesPerPixel;
    int64_t stride = (rowBytes + 3) & ~(int64_t)3;
    if (start + (rows - 1) * stride + rowBytes > length) {
        R_ImageDrop(d, "LoadBMP: %s has an invalid image size\n", d->name);
        return;
    }

    const byte *palette = data + paletteOffset;
    d->pic = (byte *)d->alloc((int)(rows * columns * 4));
    if (!d->pic) {
        R_ImageDrop(d, "LoadBMP: %s has an invalid image size\n", d->name);
        return;
    }
    // The first file row fills the last picture row, whatever the sign of the height.
    for (int64_t row = 0; row < rows; row++) {
        const byte *p = data + start + row * stride;
        byte *out = d->pic + (size_t)((rows - 1 - row) * columns * 4);
        for (int64_t column = 0; column < columns; column++, out += 4, p += bytesPerPixel) {
            switch (bitsPerPixel) {
            case 8:
                if (p[0] < paletteColours) {
                    R_PixelFromBGR(palette + p[0] * 4, 3, out);
                } else {
                    out[0] = out[1] = out[2] = 0;
                    out[3] = 255;
                }
                break;
            case 16: {
                int pixel = R_Get16(p);
                out[0] = (byte)((pixel >> 7) & 0xf8);
                out[1] = (byte)((pixel >> 2) & 0xf8);
                out[2] = (byte)((pixel << 3) & 0xff);
                out[3] = 255;
                break;
            }
            default:
                R_PixelFromBGR(p, bytesPerPixel, out);
                break;
            }
        }
    }
}
