// Model registration over files the tests write: both formats, level-of-detail files, tags,
// bounds, the listing, and damaged files of every kind falling back to the bad model.
#include "model_files.h"
#include "shader_scripts.h"
#include "tr_fixture.h"

namespace {

// Each test builds a mesh or skeletal model in memory, stores its bytes under a file name,
// registers it through the export table and then checks the loaded structure, the printed messages
// or the read counts. SetUp drains the start-up messages, so a later Printed holds only what the
// test caused. A name once registered is answered from the model table, so a test that changes a
// file under the same name goes through Restart first. The two damage tests do this for each
// broken file by way of ExpectBad.
class ModelTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // The pictures and the script go in before Start, so that models/red is a real shader by
        // the time a model names it.
        SH_AddPictures();
        SH_Script("model.shader", "models/red { nomipmaps\n{ map img/red.tga\n} }\n");
        Start();
        Printed();
    }

    // A second Put under the same name replaces the bytes. The stored files outlive Restart, so a
    // file may be written before or after it.
    static void Put(const std::string &name, const modelBytes_t &b) { RT_Files()[name] = b; }

    // a new registration with an empty model table
    void Restart(void) {
        // The renderer shuts down before the hunk is cleared; the other way round it would still
        // hold pointers into memory already given up.
        re->Shutdown(0);
        Hunk_ClearToMark();
        Start();
    }

    // the file as models/bad.md3 in a new registration: the bad model, the message, the file given back
    void ExpectBad(const modelBytes_t &b, const char *message) {
        // Without the restart the second damaged file would get the answer remembered for the
        // first, since both use the same name.
        Restart();
        Put("models/bad.md3", b);
        EXPECT_EQ(0, re->RegisterModel("models/bad.md3"));
        EXPECT_NE(std::string::npos, Printed().find(message));
        EXPECT_EQ(0, RT_OpenFiles());
        // Asking again must give 0 as well: the failed entry stays in the table under its name and
        // must not turn into a valid handle.
        EXPECT_EQ(0, re->RegisterModel("models/bad.md3"));
    }
};

}  // namespace

TEST_F(ModelTest, RegisteringTwiceReadsTheDiskOnce) {
    // The arguments are the half size, the number of frames, the distance the tag rises per frame,
    // and the shaders of the surface.
    Put("models/cube.md3", MF_WriteMesh(MF_Cube(10, 2, 0, {"models/red"})));
    refHandle_t h = re->RegisterModel("models/cube.md3");
    ASSERT_GT(h, 0);
    EXPECT_EQ(h, re->RegisterModel("models/cube.md3"));
    EXPECT_EQ(1, RT_ReadCount("models/cube.md3"));
    // A level file that does not exist still counts as one read, so this shows that the second
    // registration did not search for levels again.
    EXPECT_EQ(1, RT_ReadCount("models/cube_1.md3"));
    // names are compared exactly
    EXPECT_NE(h, re->RegisterModel("models/CUBE.md3"));
    // a missing model is looked for once
    EXPECT_EQ(0, re->RegisterModel("models/none.md3"));
    EXPECT_EQ(0, re->RegisterModel("models/none.md3"));
    EXPECT_EQ(1, RT_ReadCount("models/none.md3"));
    EXPECT_EQ(0, RT_OpenFiles());

    // With one level loaded, slots 1 and 2 point to the same data as slot 0, so a level picked by
    // distance never meets a null pointer.
    const model_t *mod = R_GetModelByHandle(h);
    EXPECT_EQ(MOD_MESH, mod->type);
    EXPECT_EQ(1, mod->numLods);
    EXPECT_EQ(mod->md3[0], mod->md3[1]);
    EXPECT_EQ(mod->md3[0], mod->md3[2]);
    // Handles below zero or past the table give the entry of handle 0, so callers can use the
    // result without a check.
    EXPECT_EQ(R_GetModelByHandle(0), R_GetModelByHandle(-3));
    EXPECT_EQ(R_GetModelByHandle(0), R_GetModelByHandle(999));
    EXPECT_EQ(MOD_BAD, R_GetModelByHandle(0)->type);

    EXPECT_EQ(0, re->RegisterModel(""));
    EXPECT_EQ(0, re->RegisterModel(NULL));
    EXPECT_NE(std::string::npos, Printed().find("RE_RegisterModel: NULL name\n"));
    // A name of 64 characters leaves no room for the terminating zero in a 64-byte name, so it is
    // refused before any file is looked for.
    EXPECT_EQ(0, re->RegisterModel(std::string(64, 'm').c_str()));
    EXPECT_NE(std::string::npos, Printed().find("Model name exceeds MAX_VPATH\n"));
}

TEST_F(ModelTest, SurfacesTakeLowerCaseNamesWithoutLevelSuffixesAndTheirShaders) {
    mfMesh_t m = MF_Cube(10, 1, 0, {"models/red", "models/missing"});
    // Both changes show in one name: Head_1 loses its last two characters and its capital, and
    // becomes head.
    m.surfaces[0].name = "Head_1";
    mfSurface_t second = m.surfaces[0];
    second.name = "_1";  // two characters: kept
    m.surfaces.push_back(second);
    Put("models/head.md3", MF_WriteMesh(m));
    refHandle_t h = re->RegisterModel("models/head.md3");
    ASSERT_GT(h, 0);
    const md3Header_t *hd = R_GetModelByHandle(h)->md3[0];
    // Surfaces are reached by byte offsets: the first from the header, its shaders from the
    // surface itself, and the next surface from the start of this one by ofsEnd.
    const md3Surface_t *s = (const md3Surface_t *)((const byte *)hd + hd->ofsSurfaces);
    EXPECT_EQ(SF_MD3, s->ident);
    EXPECT_STREQ("head", s->name);
    const md3Shader_t *sh = (const md3Shader_t *)((const byte *)s + s->ofsShaders);
    // Loading writes the index of the registered shader into the file's shader record, so finding
    // the shader by name must give the same number.
    EXPECT_EQ(R_FindShader("models/red", LIGHTMAP_NONE, 1)->index, sh[0].shaderIndex);
    EXPECT_EQ(0, sh[1].shaderIndex);  // a default shader
    s = (const md3Surface_t *)((const byte *)s + s->ofsEnd);
    EXPECT_STREQ("_1", s->name);
}

TEST_F(ModelTest, LevelFilesAndTheirFallbacks) {
    // level 1 present, level 2 absent: two levels; the name is cut at its first dot
    mfMesh_t fine = MF_Cube(10, 1, 0, {"models/red"}), coarse = fine;
    // Six indexes are two triangles, which makes the coarse file smaller than the fine one; the
    // listing check at the end relies on the two sizes.
    coarse.surfaces[0].triangles.resize(6);
    Put("models/v1.0/box.md3", MF_WriteMesh(fine));
    Put("models/v1_1.md3", MF_WriteMesh(coarse));
    Put("models/v1.md3", MF_WriteMesh(fine));
    refHandle_t h = re->RegisterModel("models/v1.0/box.md3");
    ASSERT_GT(h, 0);
    const model_t *mod = R_GetModelByHandle(h);
    // The cut turns models/v1.0/box into models/v1, so the files read are v1_2, v1_1 and v1, and
    // the file actually named is never opened.
    EXPECT_EQ(0, RT_ReadCount("models/v1.0/box.md3"));
    EXPECT_EQ(1, RT_ReadCount("models/v1_2.md3"));
    EXPECT_EQ(2, mod->numLods);
    ASSERT_TRUE(mod->md3[0] && mod->md3[1]);
    EXPECT_NE(mod->md3[0], mod->md3[1]);
    EXPECT_EQ(mod->md3[1], mod->md3[2]);  // never an empty level

    // levels 2 and 0 without 1: the middle one is the coarser
    Put("models/gap_2.md3", MF_WriteMesh(coarse));
    Put("models/gap.md3", MF_WriteMesh(fine));
    // Slot 1 has no file of its own and takes the data of level 2, yet the count is 2, for the two
    // files that loaded.
    mod = R_GetModelByHandle(re->RegisterModel("models/gap.md3"));
    EXPECT_EQ(2, mod->numLods);
    EXPECT_EQ(mod->md3[2], mod->md3[1]);
    EXPECT_NE(mod->md3[0], mod->md3[1]);

    // a damaged middle level ends the search: the finer level is the coarsest one
    Put("models/broken_2.md3", MF_WriteMesh(coarse));
    modelBytes_t bad = MF_WriteMesh(coarse);
    // The word at byte 4 is the version; 14 instead of 15 makes the loader refuse the file.
    MF_Set32(bad, 4, 14);
    Put("models/broken_1.md3", bad);
    Put("models/broken.md3", MF_WriteMesh(fine));
    mod = R_GetModelByHandle(re->RegisterModel("models/broken.md3"));
    EXPECT_EQ(MOD_MESH, mod->type);
    // Levels load from 2 down to 0. Only level 2 loads here, but all three slots share it and the
    // count is 2. The model stays usable, and the read count of 0 below shows that level 0 was
    // never tried.
    EXPECT_EQ(2, mod->numLods);
    EXPECT_EQ(mod->md3[2], mod->md3[0]);
    EXPECT_EQ(mod->md3[2], mod->md3[1]);
    EXPECT_EQ(0, RT_ReadCount("models/broken.md3"));

    // a level with other frames than level 0 is the finer level
    mfMesh_t moreFrames = MF_Cube(10, 3, 1, {"models/red"});
    // Three frames here against one in level 0: a frame number valid for one level would run past
    // the end of the other, so slot 1 gets level 0's data instead.
    Put("models/frames_1.md3", MF_WriteMesh(moreFrames));
    Put("models/frames.md3", MF_WriteMesh(fine));
    Printed();
    mod = R_GetModelByHandle(re->RegisterModel("models/frames.md3"));
    EXPECT_EQ(mod->md3[0], mod->md3[1]);
    EXPECT_NE(std::string::npos, Printed().find("other frames than level 0 in models/frames.md3"));

    re->RegisterModel("models/v1.0/box.md3");
    Cmd_ExecuteString("modellist");
    std::string list = Printed();
    // The size listed is the sum over the levels that loaded, and the number in brackets is the
    // level count; the missing level 2 adds nothing.
    int sizeFine = (int)MF_WriteMesh(fine).size(), sizeCoarse = (int)MF_WriteMesh(coarse).size();
    char line[128];
    snprintf(line, sizeof(line), "%8i : (2) models/v1.0/box.md3\n", sizeFine + sizeCoarse);
    EXPECT_NE(std::string::npos, list.find(line)) << list;
    EXPECT_NE(std::string::npos, list.find(" : Total models\n"));
}

TEST_F(ModelTest, SkeletalFilesLoadUnderTheMeshExtension) {
    mfSkel_t arm = MF_TwoBones();
    arm.lods[0][0].shader = "models/red";
    // The loader goes by the identifier at the start of the file and not by the extension, so a
    // skeletal file named .md3 becomes MOD_MD4 and leaves the mesh slots empty.
    Put("models/arm.md3", MF_WriteSkeletal(arm));
    refHandle_t h = re->RegisterModel("models/arm.md3");
    ASSERT_GT(h, 0);
    const model_t *mod = R_GetModelByHandle(h);
    EXPECT_EQ(MOD_MD4, mod->type);
    ASSERT_TRUE(mod->md4);
    EXPECT_FALSE(mod->md3[0]);
    const md4LOD_t *lod = (const md4LOD_t *)((const byte *)mod->md4 + mod->md4->ofsLODs);
    const md4Surface_t *s = (const md4Surface_t *)((const byte *)lod + lod->ofsSurfaces);
    EXPECT_EQ(SF_MD4, s->ident);
    EXPECT_STREQ("arm", s->name);
    EXPECT_EQ(R_FindShader("models/red", LIGHTMAP_NONE, 1)->index, s->shaderIndex);
    // no mesh data: no tags and no bounds
    orientation_t o;
    EXPECT_EQ(0, re->LerpTag(&o, h, 0, 1, 0.5f, "tag_top"));
    // The bounds start at 1 so that the zeros below prove the call wrote them.
    vec3_t mins = {1, 1, 1}, maxs = {1, 1, 1};
    re->ModelBounds(h, mins, maxs);
    EXPECT_EQ(0, mins[0]);
    EXPECT_EQ(0, maxs[2]);
}

TEST_F(ModelTest, TagsInterpolateBetweenFramesWithUnitAxes) {
    mfMesh_t m = MF_Cube(10, 2, 8, {"models/red"});
    // Only the first frame's tag is stretched, which lets the halfway check below tell the order
    // of blending and normalising.
    m.tags[0].axis[0][0] = 2;  // not of unit length in the file
    Put("models/tagged.md3", MF_WriteMesh(m));
    refHandle_t h = re->RegisterModel("models/tagged.md3");
    ASSERT_GT(h, 0);
    orientation_t o;
    // At fraction 0 the result is frame 0 alone: the origin is its own, and the axis of length 2
    // comes back with length 1.
    ASSERT_EQ(1, re->LerpTag(&o, h, 0, 1, 0, "tag_top"));
    EXPECT_FLOAT_EQ(10, o.origin[2]);
    EXPECT_FLOAT_EQ(1, o.axis[0][0]);
    EXPECT_FLOAT_EQ(0, o.axis[0][1]);
    // halfway: the origin between 10 and 18, the axes between 0 and 90 degrees, normalised
    ASSERT_EQ(1, re->LerpTag(&o, h, 0, 1, 0.5f, "tag_top"));
    EXPECT_FLOAT_EQ(14, o.origin[2]);
    float s = sqrtf(0.5f);
    // Frame 0 has (2, 0, 0) and frame 1 has (0, 1, 0). Their mean is (1, 0.5, 0), which normalises
    // to 2/sqrt(5) and 1/sqrt(5). Normalising before the blend would give 0.707 for both.
    EXPECT_NEAR(2 / sqrtf(5), o.axis[0][0], 1e-5);
    EXPECT_NEAR(1 / sqrtf(5), o.axis[0][1], 1e-5);
    EXPECT_NEAR(1, VectorLength(o.axis[0]), 1e-5);
    EXPECT_NEAR(1, VectorLength(o.axis[1]), 1e-5);
    EXPECT_NEAR(-s, o.axis[1][0], 1e-5);
    EXPECT_NEAR(s, o.axis[1][1], 1e-5);
    // frames beyond the model's are its last and first
    ASSERT_EQ(1, re->LerpTag(&o, h, 7, -4, 1, "tag_top"));
    // Frame 7 becomes 1 and frame -4 becomes 0. Fraction 1 takes the end frame, so the origin is
    // frame 0's 10; fraction 0 below takes the start frame and gives 18.
    EXPECT_FLOAT_EQ(10, o.origin[2]);
    ASSERT_EQ(1, re->LerpTag(&o, h, 7, -4, 0, "tag_top"));
    EXPECT_FLOAT_EQ(18, o.origin[2]);
    // a missing tag or model: identity
    o.origin[0] = 5;
    // The origin was set to 5 just before, so the 0 below shows that a failed lookup overwrites
    // the result and does not leave old values in it.
    EXPECT_EQ(0, re->LerpTag(&o, h, 0, 1, 0.5f, "tag_none"));
    EXPECT_EQ(0, o.origin[0]);
    EXPECT_EQ(1, o.axis[2][2]);
    EXPECT_EQ(0, re->LerpTag(&o, 0, 0, 1, 0.5f, "tag_top"));

    vec3_t mins, maxs;
    re->ModelBounds(h, mins, maxs);
    // The bounds reach from -10 to 10 although the tag stands at 18 in frame 1.
    EXPECT_FLOAT_EQ(-10, mins[2]);
    EXPECT_FLOAT_EQ(10, maxs[2]);
}

// One damage each, to a file that loads when whole; each leaves the bad model, says what is wrong
// and gives the file back.
TEST_F(ModelTest, DamagedMeshFilesAreTheBadModel) {
    modelBytes_t good = MF_WriteMesh(MF_Cube(10, 2, 0, {"models/red"}));
    // Surface fields are patched relative to this offset, read from the header at byte 100. The
    // cube has 8 vertexes, so index 8 is the first bad one, and a vertex count of 7 makes the
    // existing index 7 bad.
    const int surf = MF_Get32(good, 100);
    // Each case overwrites one 32-bit word of the good file. The offset is unsigned, so -1 becomes
    // the largest size_t, which no real offset can equal.
    struct {
        const char *what;
        size_t offset;  // -1: the file cut to the length in value
        int32_t value;
        const char *message;
    } cases[] = {
        {"version", 4, 14, "R_LoadMD3: models/bad.md3 has wrong version (14 should be 15)\n"},
        {"no frames", 76, 0, "R_LoadMD3: models/bad.md3 has no frames\n"},
        {"negative frames", 76, -1, "R_LoadMD3: models/bad.md3 has no frames\n"},
        {"too many frames", 76, 1000, "bad frames in models/bad.md3"},
        {"frames offset", 92, 1 << 30, "bad frames in models/bad.md3"},
        {"negative frames offset", 92, -56, "bad frames in models/bad.md3"},
        {"misaligned frames", 92, 109, "bad frames in models/bad.md3"},
        {"negative tags", 80, -1, "bad tags in models/bad.md3"},
        {"huge tag count", 80, 0x7fffffff, "bad tags in models/bad.md3"},
        {"end past the file", 104, 1 << 20, "bad end offset in models/bad.md3"},
        {"end in the header", 104, 12, "bad end offset in models/bad.md3"},
        {"negative surfaces", 84, -2, "bad surface count in models/bad.md3"},
        {"too many surfaces", 84, 2, "bad surface offset in models/bad.md3"},
        {"surfaces offset", 100, 1 << 24, "bad surface offset in models/bad.md3"},
        {"negative vertexes", (size_t)surf + 80, -8, "bad surface counts in models/bad.md3"},
        {"too few vertexes", (size_t)surf + 80, 7, "bad vertex number in models/bad.md3"},
        {"negative triangles", (size_t)surf + 84, -1, "bad surface counts in models/bad.md3"},
        {"triangles past the end", (size_t)surf + 84, 100000, "bad triangles in models/bad.md3"},
        {"vertex number", (size_t)surf + 108 + 68 + 4, 8, "bad vertex number in models/bad.md3"},
        {"negative vertex number", (size_t)surf + 108 + 68, -1, "bad vertex number in models/bad.md3"},
        {"shader count", (size_t)surf + 76, 1000, "bad surface shaders in models/bad.md3"},
        {"negative shaders offset", (size_t)surf + 92, -200, "bad surface shaders in models/bad.md3"},
        {"coordinates offset", (size_t)surf + 96, 1 << 16, "bad texture coordinates in models/bad.md3"},
        {"vertexes offset", (size_t)surf + 100, (int32_t)good.size(), "bad vertexes in models/bad.md3"},
        {"cut short", (size_t)-1, 200, "bad end offset in models/bad.md3"},
        {"header cut", (size_t)-1, 60, "bad header in models/bad.md3"},
        {"identifier only", (size_t)-1, 3, "RE_RegisterModel: unknown fileid for models/bad.md3\n"},
        {"other identifier", 0, 0x33504449, "RE_RegisterModel: unknown fileid for models/bad.md3\n"},
    };
    for (const auto &c : cases) {
        // Every case starts from a fresh copy, so damage does not add up and the message belongs
        // to one fault.
        modelBytes_t b = good;
        if (c.offset == (size_t)-1)
            b.resize(c.value);
        else
            MF_Set32(b, c.offset, c.value);
        // The checks fail inside ExpectBad on the same lines for all cases; the trace names the
        // case.
        SCOPED_TRACE(c.what);
        ExpectBad(b, c.message);
    }
}

TEST_F(ModelTest, NamesWithoutTheirEndAreRefused) {
    mfMesh_t m = MF_Cube(10, 1, 0, {"models/red"});
    // With one frame of 56 bytes and one tag of 112, the tag name is at 164, the surface name at
    // 280 after its 4-byte identifier, and the shader name at 384. The 8 in the loop is the
    // model's own name in the header.
    size_t tagName = 108 + 56, surfName = 108 + 56 + 112 + 4, shaderName = surfName + 104;
    for (size_t at : {(size_t)8, tagName, surfName, shaderName}) {
        modelBytes_t b = MF_WriteMesh(m);
        // All 64 bytes of the field are filled, so no terminating zero is left, and reading it as
        // a string would run into the next field.
        memset(&b[at], 'a', 64);
        SCOPED_TRACE(at);
        Put("models/names.md3", b);
        Restart();
        EXPECT_EQ(0, re->RegisterModel("models/names.md3"));
        EXPECT_NE(std::string::npos, Printed().find(" name in models/names.md3"));
    }
}

TEST_F(ModelTest, SurfacesBeyondTheBatchAreADropError) {
    mfMesh_t m = MF_Cube(10, 1, 0, {"models/red"});
    // The reference stays bound to the surface in m, so each later MF_WriteMesh sees the changes
    // made through s.
    mfSurface_t &s = m.surfaces[0];
    // one batch holds 999 vertexes and 1999 triangles
    s.numVerts = 999;
    s.st.resize(2 * 999);
    s.xyz.resize(3 * 999);
    Put("models/big.md3", MF_WriteMesh(m));
    EXPECT_GT(re->RegisterModel("models/big.md3"), 0);
    // One vertex more crosses the limit. The arrays grow with the count, 2 floats of st and 3 of
    // xyz for the single frame, so the file stays well formed and only the limit is at fault.
    s.numVerts = 1000;
    s.st.resize(2 * 1000);
    s.xyz.resize(3 * 1000);
    Put("models/bigger.md3", MF_WriteMesh(m));
    try {
        re->RegisterModel("models/bigger.md3");
        // Reached only if the registration returns, which would mean the limit was not enforced.
        ADD_FAILURE() << "no error";
    } catch (const refTestError_t &e) {
        EXPECT_EQ(ERR_DROP, e.level);
        EXPECT_EQ("R_LoadMD3: models/bigger.md3 has more than 999 verts on a surface (1000)", e.text);
    }
    EXPECT_EQ(0, RT_OpenFiles());  // given back before the error
    // Back to the cube's 8 vertexes, so that the triangle limit alone is broken; the added indexes
    // are 0 and therefore valid.
    s.numVerts = 8;
    s.st.resize(16);
    s.xyz.resize(24);
    s.triangles.resize(3 * 2000, 0);
    Put("models/many.md3", MF_WriteMesh(m));
    try {
        re->RegisterModel("models/many.md3");
        ADD_FAILURE() << "no error";
    } catch (const refTestError_t &e) {
        EXPECT_EQ("R_LoadMD3: models/many.md3 has more than 1999 triangles on a surface (2000)", e.text);
    }
    EXPECT_EQ(0, RT_OpenFiles());  // given back before the error
}

TEST_F(ModelTest, DamagedSkeletalFilesAreTheBadModel) {
    mfSkel_t arm = MF_TwoBones();
    modelBytes_t good = MF_WriteSkeletal(arm);
    // The level header is 12 bytes and the surface header 168, so the first vertex follows both.
    // Its weight count is 20 bytes in and the first weight's bone number 24.
    const int lod = MF_Get32(good, 92), surf = lod + 12, vert0 = surf + 168;
    struct {
        const char *what;
        size_t offset;
        int32_t value;
        const char *message;
    } cases[] = {
        {"version", 4, 2, "R_LoadMD4: models/bad.md3 has wrong version (2 should be 1)\n"},
        {"no frames", 72, 0, "R_LoadMD4: models/bad.md3 has no frames\n"},
        {"too many frames", 72, 100, "bad frames in models/bad.md3"},
        {"129 bones", 76, 129, "more than 128 bones (129) in models/bad.md3"},
        {"negative bones", 76, -1, "more than 128 bones (-1) in models/bad.md3"},
        {"fewer bones than the weights name", 76, 1, "bad bone number in models/bad.md3"},
        {"no levels", 88, 0, "bad level count in models/bad.md3"},
        {"two levels", 88, 2, "bad level offset in models/bad.md3"},
        {"levels offset", 92, -12, "bad level offset in models/bad.md3"},
        {"end past the file", 96, 1 << 20, "bad end offset in models/bad.md3"},
        {"negative surfaces", (size_t)lod, -1, "bad surface count in models/bad.md3"},
        {"surfaces offset", (size_t)lod + 4, 1 << 20, "bad surface offset in models/bad.md3"},
        {"header offset", (size_t)surf + 136, 0, "bad header offset in models/bad.md3"},
        {"negative vertexes", (size_t)surf + 140, -1, "bad surface counts in models/bad.md3"},
        {"vertexes past the end", (size_t)surf + 140, 1000, "R_LoadMD4: bad "},
        {"triangle vertex", (size_t)MF_Get32(good, surf + 152) + surf, 3, "bad vertex number in models/bad.md3"},
        {"negative weights", (size_t)vert0 + 20, -1, "bad weights in models/bad.md3"},
        {"weights past the end", (size_t)vert0 + 20, 1 << 24, "bad weights in models/bad.md3"},
        {"bone number", (size_t)vert0 + 24, 2, "bad bone number in models/bad.md3"},
        {"negative bone number", (size_t)vert0 + 24, -1, "bad bone number in models/bad.md3"},
    };
    for (const auto &c : cases) {
        modelBytes_t b = good;
        // With two bones the valid numbers are 0 and 1. Lowering the bone count to 1 therefore
        // fails in the weights and not in the header.
        MF_Set32(b, c.offset, c.value);
        SCOPED_TRACE(c.what);
        ExpectBad(b, c.message);
    }
    // 128 bones are allowed
    arm.numBones = 128;
    // Each frame holds 12 floats per bone, so 128 bones need 1536; without the resize the frames
    // would not match the new bone count.
    for (std::vector<float> &f : arm.frames) f.resize(12 * 128, 0);
    Put("models/bones.md3", MF_WriteSkeletal(arm));
    Restart();
    EXPECT_GT(re->RegisterModel("models/bones.md3"), 0);
}

TEST_F(ModelTest, AFullTableWarnsAndAnswersNoModel) {
    Put("models/cube.md3", MF_WriteMesh(MF_Cube(10, 1, 0, {"models/red"})));
    while (tr.numModels < MAX_MOD_KNOWN) R_AllocModel();
    // The table is full by now, so allocation gives null. Registration must turn that into handle
    // 0 and a warning, even though the file itself is good.
    EXPECT_FALSE(R_AllocModel());
    EXPECT_EQ(0, re->RegisterModel("models/cube.md3"));
    EXPECT_NE(std::string::npos, Printed().find("RE_RegisterModel: R_AllocModel() failed for 'models/cube.md3'\n"));
}
