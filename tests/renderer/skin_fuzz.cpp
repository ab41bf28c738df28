// Fuzzes skin files: the input is a ".skin" file registered twice (the second time found by
// name); every surface kept must be within the limit with its names ended inside their records,
// and its shader registered. A fault, a read outside the file or a file left open is a finding.
// Seeds: tests/renderer/skin_fuzz.seeds.
#include "tests/renderer/shader_registry.h"

static refExport_t *fuzz_re;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (const char *dir = getenv("VRELL3_SEEDS_OUT")) {
        const char *skins[] = {
            "// a player\ntag_head,\nBody_Upper,models/body.tga\n\"legs\" , \"models/legs shader\"\n"
            "/* over\nlines */ torso,img/red.tga\nh_head\timg/green.tga // blank\narms,img/blue.tga,\nhands,img/white.tga",
            "tag_torso,\nu_torso,img/red.tga\r\n",
            "a,\"unclosed\nb,/* unclosed",
        };
        Test_WriteSeeds(dir, std::vector<std::string>(std::begin(skins), std::end(skins)));
        exit(0);
    }
    fuzz_re = SH_StartRenderer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RT_Files()["models/fuzz.skin"].assign(data, data + size);
    try {
        SH_RestartRegistry();
        refHandle_t h = fuzz_re->RegisterSkin("models/fuzz.skin");
        if (fuzz_re->RegisterSkin("MODELS/FUZZ.SKIN") != h) abort();
        const skin_t *skin = R_GetSkinByHandle(h);
        if (skin->surfaceCount < 0 || skin->surfaceCount > MAX_SKIN_SURFACES) abort();
        for (int i = 0; i < skin->surfaceCount; i++) {
            const skinSurface_t *surf = skin->surfaceList[i];
            if (!memchr(surf->name, 0, sizeof(surf->name)) || !surf->shader) abort();
        }
    } catch (const refTestError_t &) {
    }
    SH_CheckFilesClosed();
    return 0;
}
