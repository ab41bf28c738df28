// Fuzzes the JPEG decoder (the memory source, the error jumps and the picture's expansion) over
// arbitrary file images: a fault, a read past the file, a short picture or memory left behind is
// a finding. The library's own buffers are held to 64 MB (beyond, it reports that it has no
// backing store); the pictures come from the engine's zone.
// Seeds: tests/renderer/image_jpeg_fuzz.seeds (written by this program from the test images).
#include "image_load_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Img_FuzzInitialize(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Img_FuzzOne(R_DecodeJPG, data, size, 4);
    return 0;
}
