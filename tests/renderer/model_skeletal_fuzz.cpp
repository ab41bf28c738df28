// Fuzzes the skeletal model loader and the drawing of what it accepts (model_fuzz.h).
// Seeds: tests/renderer/model_skeletal_fuzz.seeds.
#include "tests/renderer/model_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mfSkel_t two = MF_TwoBones();
    two.lods.push_back(two.lods[0]);
    MF_FuzzInit({MF_WriteSkeletal(MF_TwoBones()), MF_WriteSkeletal(two)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MF_FuzzOne(data, size, "ZRP4");
    return 0;
}
