// Fuzzes the triangle-mesh model loader and the drawing of what it accepts (model_fuzz.h).
// Seeds: tests/renderer/model_mesh_fuzz.seeds.
#include "tests/renderer/model_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mfMesh_t two = MF_Cube(10, 2, 8, {"img/red", "img/green"});
    two.surfaces.push_back(two.surfaces[0]);
    two.surfaces[1].name = "second_1";
    MF_FuzzInit({MF_WriteMesh(MF_Cube(10, 1, 0, {"img/red"})), MF_WriteMesh(two)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MF_FuzzOne(data, size, "ZRP3");
    return 0;
}
