// What the image decoders share: little-endian readers over a file image and the verdict record's
// notes. Kept apart from the file glue so that the decoders link without the rest of the renderer
// (fuzz targets and table tests call them alone).
#include "tr_image_decode.h"

#include <stdarg.h>
#include <stdio.h>

static void R_ImageNoteV(imageDecode_t *d, imageNote_t note, int level, const char *fmt, va_list argptr) {
    d->note = note;
    d->noteLevel = level;
    vsnprintf(d->message, sizeof(d->message), fmt, argptr);
}

void R_ImageNote(imageDecode_t *d, imageNote_t note, int level, const char *fmt, ...) {
    va_list argptr;
    va_start(argptr, fmt);
    R_ImageNoteV(d, note, level, fmt, argptr);
    va_end(argptr);
}

void R_ImageRefuse(imageDecode_t *d, imageNote_t note, int level, const char *fmt, ...) {
    if (d->pic) d->free(d->pic);
    if (d->palette) d->free(d->palette);
    d->pic = NULL;
    d->palette = NULL;
    va_list argptr;
    va_start(argptr, fmt);
    R_ImageNoteV(d, note, level, fmt, argptr);
    va_end(argptr);
}

void R_ImageBegin(imageDecode_t *d) {
    d->pic = NULL;
    d->palette = NULL;
    d->width = d->height = 0;
    d->note = IMAGE_NOTE_NONE;
    d->noteLevel = IMAGE_LEVEL_ALL;
    d->message[0] = 0;
}
