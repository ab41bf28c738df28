// The image file loaders: TGA, BMP, PCX and JPEG files become RGBA pictures (4 bytes a pixel, red
// first, rows top-down) for the image registry; and the JPEG writers of screenshots and video
// frames. The decoders work on a file image in memory and raise nothing (tests and fuzz targets
// call them directly); the Load* functions read the file through the import table and turn a
// decoder's verdict into the renderer's prints and errors (tr_image_load.cpp).
#pragma once

#include "../include/shared.h"

// == what the image registry calls
// Picks the loader by the name's extension; pic NULL (sizes 0) when nothing could be loaded. A
// ".tga" name whose file gives no picture is tried again as ".jpg".
void R_LoadImage(const char *name, byte **pic, int *width, int *height);

// Each gives NULL when the file is missing; structural faults of TGA, BMP and JPEG files are drop
// errors, PCX faults only print. Pictures (and the PCX palette) come from the zone; one that the
// zone cannot give is refused with the loader's size message.
void LoadTGA(const char *name, byte **pic, int *width, int *height);
void LoadBMP(const char *name, byte **pic, int *width, int *height);
void LoadPCX(const char *name, byte **pic, byte **palette, int *width, int *height);  // 8-bit, 768-byte palette
void LoadPCXRGBA(const char *name, byte **pic, int *width, int *height);
void LoadJPG(const char *name, byte **pic, int *width, int *height);

// == JPEG writers (the back end's, also from the render thread)
// pixels: width x height x 4 bytes (red, green, blue, unused), rows bottom-up as GL reads them.
void SaveJPG(const char *filename, int quality, int width, int height, const byte *pixels);
// buffer holds width x height x 4 bytes; the compressed size, or 0 when the picture did not fit
// (nothing is written past the buffer).
int SaveJPGToBuffer(byte *buffer, int quality, int width, int height, const byte *pixels);

// == decoders over a file image
typedef enum {
    IMAGE_NOTE_NONE,      // nothing to say
    IMAGE_NOTE_PRINT,     // print the message at noteLevel (with or without a picture)
    IMAGE_NOTE_DROP       // no picture; the message is a drop error
} imageNote_t;

#define IMAGE_MESSAGE_CHARS 1024

typedef struct {
    // set by the caller
    const char *name;          // for the messages
    void *(*alloc)(int bytes); // the picture's memory; NULL refuses a picture that large
    void (*free)(void *block);
    // set by the decoder
    byte *pic;                 // NULL when there is no picture
    int width, height;         // reported even when the picture is then refused
    byte *palette;             // PCX: 768 bytes (red, green, blue), from alloc
    imageNote_t note;
    int noteLevel;             // print level of IMAGE_NOTE_PRINT: 0 all, 1 developer, 2 warning
    char message[IMAGE_MESSAGE_CHARS];
} imageDecode_t;

// Each fills d: a picture from alloc, or none with the reason. Nothing is read outside
// data[0..length) and nothing is left allocated without a picture.
void R_DecodeTGA(const byte *data, int length, imageDecode_t *d);
void R_DecodeBMP(const byte *data, int length, imageDecode_t *d);
void R_DecodePCX(const byte *data, int length, imageDecode_t *d);       // 8-bit picture and palette
void R_DecodePCXRGBA(const byte *data, int length, imageDecode_t *d);
void R_DecodeJPG(const byte *data, int length, imageDecode_t *d);

// Compresses width x height 4-byte pixels (rows bottom-up) at quality into buffer[0..size);
// returns the bytes written, or 0 with the reason in message when it failed or did not fit.
int R_CompressJPG(byte *buffer, int size, int quality, int width, int height, const byte *pixels,
                  char *message, int messageSize);
