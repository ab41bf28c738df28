// Fuzzes the TGA, BMP and PCX decoders over arbitrary file images: refusals are expected; a fault, a
// read past the file, a picture smaller than its size says or memory left behind is a finding.
// Pictures come from the engine's zone, which refuses what it cannot give, as in the engine.
// Seeds: tests/renderer/image_load_fuzz.seeds (written by this program from the test images).
#include "image_load_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Img_FuzzInitialize(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Img_FuzzOne(R_DecodeTGA, data, size, 4);
    Img_FuzzOne(R_DecodeBMP, data, size, 4);
    Img_FuzzOne(R_DecodePCX, data, size, 1);
    Img_FuzzOne(R_DecodePCXRGBA, data, size, 4);
    return 0;
}
