// The JPEG glue: decoding a JPEG file image into an RGBA picture and compressing 4-byte pixels
// into a buffer, through libjpeg with the engine's memory source, memory destination and error
// manager. libjpeg has no unwind data of ours and no engine code runs inside it: its errors jump
// back to a setjmp taken before each library call, on the caller's own stack, so the two threads
// that use it (loading on the main thread, screenshots on the render thread) share nothing.
#include "tr_image_decode.h"

#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>
#include <jerror.h>

#define JPEG_TRANSFER_BYTES 4096

// == error manager
typedef struct {
    struct jpeg_error_mgr pub;
    jmp_buf env;                    // taken before the library is called
    char message[JMSG_LENGTH_MAX];  // the error's text after the jump
    imageDecode_t *decode;          // where a decoder's warnings go, or NULL
} jpegError_t;

static void R_JPGErrorExit(j_common_ptr cinfo) {
    jpegError_t *err = (jpegError_t *)cinfo->err;
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->env, 1);
}

// Warnings of a damaged file (the library passes on the first one): told with the picture.
static void R_JPGOutputMessage(j_common_ptr cinfo) {
    jpegError_t *err = (jpegError_t *)cinfo->err;
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    if (err->decode && err->decode->note == IMAGE_NOTE_NONE) {
        R_ImageNote(err->decode, IMAGE_NOTE_PRINT, IMAGE_LEVEL_ALL, "%s (%s)\n", buffer, err->decode->name);
    }
}

static struct jpeg_error_mgr *R_JPGErrorManager(jpegError_t *err, imageDecode_t *decode) {
    memset(err, 0, sizeof(*err));
    jpeg_std_error(&err->pub);
    err->pub.error_exit = R_JPGErrorExit;
    err->pub.output_message = R_JPGOutputMessage;
    err->decode = decode;
    return &err->pub;
}

// == memory source
typedef struct {
    struct jpeg_source_mgr pub;
    const byte *data;
    int length;
    int position;     // read position in the file image
    JOCTET *buffer;   // JPEG_TRANSFER_BYTES
    boolean startOfFile;
} jpegSource_t;

static void R_JPGInitSource(j_decompress_ptr cinfo) {
    ((jpegSource_t *)cinfo->src)->startOfFile = TRUE;
}

// Never past the file: what remains of it, or once it is used up an end-of-image marker, so
// that a truncated file ends as a picture the library completes with a warning.
static boolean R_JPGFillInputBuffer(j_decompress_ptr cinfo) {
    jpegSource_t *src = (jpegSource_t *)cinfo->src;
    int count = src->length - src->position;
    if (count > JPEG_TRANSFER_BYTES) count = JPEG_TRANSFER_BYTES;
    if (count <= 0) {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = (JOCTET)0xff;
        src->buffer[1] = (JOCTET)JPEG_EOI;
        count = 2;
    } else {
        memcpy(src->buffer, src->data + src->position, (size_t)count);
        src->position += count;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = (size_t)count;
    src->startOfFile = FALSE;
    return TRUE;
}

static void R_JPGSkipInputData(j_decompress_ptr cinfo, long count) {
    jpegSource_t *src = (jpegSource_t *)cinfo->src;
    if (count <= 0) return;
    if ((size_t)count <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= (size_t)count;
        return;
    }
    count -= (long)src->pub.bytes_in_buffer;
    long remaining = src->length - src->position;
    src->position += (int)(count < remaining ? count : remaining);
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = 0;  // the next read refills
}

static void R_JPGTermSource(j_decompress_ptr cinfo) {}

static void R_JPGMemorySrc(j_decompress_ptr cinfo, const byte *data, int length) {
    if (!cinfo->src) {
        jpegSource_t *src = (jpegSource_t *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT,
                                                                       sizeof(jpegSource_t));
        src->buffer = (JOCTET *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT,
                                                           JPEG_TRANSFER_BYTES);
        cinfo->src = &src->pub;
    }
    jpegSource_t *src = (jpegSource_t *)cinfo->src;
    src->pub.init_source = R_JPGInitSource;
    src->pub.fill_input_buffer = R_JPGFillInputBuffer;
    src->pub.skip_input_data = R_JPGSkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = R_JPGTermSource;
    src->data = data;
    src->length = length;
    src->position = 0;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = NULL;
}

// == decoding
static void JPG_RefuseSize(imageDecode_t *d, uint64_t width, uint64_t height, int components) {
    R_ImageDrop(d, "LoadJPG: %s has an invalid image size: %dx%d*4=%d, components: %d\n", d->name, (int)width,
                (int)height, (int)(uint32_t)(width * height * 4), components);
}

// Runs with the error manager's jump armed by the caller.
static void JPG_Decode(j_decompress_ptr cinfo, const byte *data, int length, imageDecode_t *d) {
    jpeg_create_decompress(cinfo);
    R_JPGMemorySrc(cinfo, data, length);
    jpeg_read_header(cinfo, TRUE);
    // The library hands colour pictures over as 4-byte pixels; grey stays 1 byte.
    if (cinfo->jpeg_color_space == JCS_YCbCr || cinfo->jpeg_color_space == JCS_RGB) {
        cinfo->out_color_space = JCS_EXT_RGBA;
    }
    // The size is judged before the library sets up its own buffers for the picture.
    jpeg_calc_output_dimensions(cinfo);
    uint64_t width = cinfo->output_width, height = cinfo->output_height;
    int components = cinfo->output_components;
    d->width = (int)width;
    d->height = (int)height;
    if (width == 0 || height == 0 || width * height > 0x1fffffff || components > 4) {
        JPG_RefuseSize(d, width, height, components);
        return;
    }
    // The picture's allocator belongs to the engine and may raise its error: the library's own
    // memory goes back before the error passes on.
    try {
        d->pic = (byte *)d->alloc((int)(width * height * 4));
    } catch (...) {
        jpeg_destroy_decompress(cinfo);
        throw;
    }
    if (!d->pic) {
        JPG_RefuseSize(d, width, height, components);
        return;
    }
    jpeg_start_decompress(cinfo);
    size_t rowBytes = (size_t)width * components;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = d->pic + rowBytes * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    size_t count = (size_t)(width * height);
    if (components == 1) {
        // From the end, so that no grey byte is overwritten before it is expanded.
        for (size_t i = count; i-- > 0;) {
            byte g = d->pic[i];
            d->pic[i * 4 + 0] = d->pic[i * 4 + 1] = d->pic[i * 4 + 2] = g;
            d->pic[i * 4 + 3] = 255;
        }
    } else {
        for (size_t i = 0; i < count; i++) d->pic[i * 4 + 3] = 255;
    }
    jpeg_finish_decompress(cinfo);
}

void R_DecodeJPG(const byte *data, int length, imageDecode_t *d) {
    R_ImageBegin(d);
    struct jpeg_decompress_struct cinfo;
    jpegError_t err;
    memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = R_JPGErrorManager(&err, d);
    if (setjmp(err.env)) {
        jpeg_destroy_decompress(&cinfo);
        R_ImageDrop(d, "%s\n", err.message);
        return;
    }
    JPG_Decode(&cinfo, data, length, d);
    jpeg_destroy_decompress(&cinfo);
}

// == memory destination
typedef struct {
    struct jpeg_destination_mgr pub;
    byte *buffer;
    int size;
    int jpegBytesWritten;  // set by the end hook
} jpegDest_t;

static void R_JPGInitDestination(j_compress_ptr cinfo) {
    jpegDest_t *dest = (jpegDest_t *)cinfo->dest;
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = (size_t)dest->size;
}

// The buffer is the whole room there is: a picture that does not fit fails, and nothing is
// written past the buffer.
static boolean R_JPGEmptyOutputBuffer(j_compress_ptr cinfo) {
    ERREXIT(cinfo, JERR_BUFFER_SIZE);
    return FALSE;
}

static void R_JPGTermDestination(j_compress_ptr cinfo) {
    jpegDest_t *dest = (jpegDest_t *)cinfo->dest;
    dest->jpegBytesWritten = dest->size - (int)dest->pub.free_in_buffer;
}

static void R_JPGMemoryDest(j_compress_ptr cinfo, byte *buffer, int size) {
    if (!cinfo->dest) {
        cinfo->dest = (struct jpeg_destination_mgr *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo,
                                                                                JPOOL_PERMANENT, sizeof(jpegDest_t));
    }
    jpegDest_t *dest = (jpegDest_t *)cinfo->dest;
    dest->pub.init_destination = R_JPGInitDestination;
    dest->pub.empty_output_buffer = R_JPGEmptyOutputBuffer;
    dest->pub.term_destination = R_JPGTermDestination;
    dest->buffer = buffer;
    dest->size = size;
    dest->jpegBytesWritten = 0;
}

// == compressing
static int JPG_Compress(j_compress_ptr cinfo, byte *buffer, int size, int quality, int width, int height,
                        const byte *pixels) {
    jpeg_create_compress(cinfo);
    R_JPGMemoryDest(cinfo, buffer, size);
    cinfo->image_width = (JDIMENSION)width;
    cinfo->image_height = (JDIMENSION)height;
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    if (quality > 84) {
        // No chroma subsampling at high quality.
        cinfo->comp_info[0].h_samp_factor = 1;
        cinfo->comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(cinfo, TRUE);
    // The pixels are bottom-up, as GL reads them back: the file's first row is their last.
    size_t rowBytes = (size_t)width * 4;
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = (JSAMPROW)(pixels + rowBytes * (height - 1 - cinfo->next_scanline));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return ((jpegDest_t *)cinfo->dest)->jpegBytesWritten;
}

int R_CompressJPG(byte *buffer, int size, int quality, int width, int height, const byte *pixels, char *message,
                  int messageSize) {
    if (messageSize > 0) message[0] = 0;
    if (size <= 0) {
        // The library writes a byte before it asks for room: it needs at least one.
        if (messageSize > 0) snprintf(message, (size_t)messageSize, "Buffer passed to JPEG library is too small");
        return 0;
    }
    struct jpeg_compress_struct cinfo;
    jpegError_t err;
    memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = R_JPGErrorManager(&err, NULL);
    if (setjmp(err.env)) {
        jpeg_destroy_compress(&cinfo);
        if (messageSize > 0) snprintf(message, (size_t)messageSize, "%s", err.message);
        return 0;
    }
    int written = JPG_Compress(&cinfo, buffer, size, quality, width, height, pixels);
    jpeg_destroy_compress(&cinfo);
    return written;
}
