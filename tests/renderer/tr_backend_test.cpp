// The back end's state cache and handlers: GL_State's blend, depth and alpha words, culling with
// mirrors, raw pictures redefined only on a size change and uploaded only when dirty, the finish
// before a swap, the end of registration drawing every image, and the r_speeds report.
#include "tr_fixture.h"

// Each check compares a counter of the recording GL with its value just before, so whatever calls
// Start() made do not matter.
TEST_F(RendererTest, StateWordsReachGLOnlyWhenTheyChange) {
    Start();
    int enables = sys_gl.numBlendEnables;
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(enables + 1, sys_gl.numBlendEnables);
    EXPECT_EQ(GL_ONE, sys_gl.lastBlendSrc);
    EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, sys_gl.lastBlendDst);
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(enables + 1, sys_gl.numBlendEnables);  // cached

    int depthFuncs = sys_gl.numDepthFuncs;
    GL_State(GLS_DEPTHFUNC_EQUAL | GLS_ATEST_GE_80);
    EXPECT_EQ(depthFuncs + 1, sys_gl.numDepthFuncs);
    EXPECT_EQ(GL_EQUAL, sys_gl.lastDepthFunc);
    EXPECT_EQ(1, sys_gl.alphaTestEnabled);
    int alphaFuncs = sys_gl.numAlphaFuncs;
    // The conflicting pair leaves the alpha test enabled with its earlier function, yet the whole
    // word is still stored in glStateBits, so later calls are compared against it.
    GL_State(GLS_DEPTHFUNC_EQUAL | GLS_ATEST_GT_0 | GLS_ATEST_LT_80);  // two tests: left as it was
    EXPECT_EQ(alphaFuncs, sys_gl.numAlphaFuncs);
    EXPECT_EQ(1, sys_gl.alphaTestEnabled);
    EXPECT_EQ(GLS_DEPTHFUNC_EQUAL | GLS_ATEST_GT_0 | GLS_ATEST_LT_80, glState.glStateBits);
    // Zero differs from the stored word in both the alpha and the depth bits, so one call must
    // switch the test off and bring back GL_LEQUAL.
    GL_State(0);
    EXPECT_EQ(0, sys_gl.alphaTestEnabled);
    EXPECT_EQ(GL_LEQUAL, sys_gl.lastDepthFunc);

    // A blend needs both halves: a destination factor alone leaves the source field zero, which is
    // reported as a bad source.
    struct {
        uint32_t bits;
        const char *message;
    } bad[] = {{GLS_DSTBLEND_ONE, "GL_State: invalid src blend state bits\n"},
               {0xa | GLS_DSTBLEND_ONE, "GL_State: invalid src blend state bits\n"},
               {GLS_SRCBLEND_ONE | 0x90, "GL_State: invalid dst blend state bits\n"}};
    for (auto &b : bad) {
        try {
            GL_State(b.bits);
            // FAIL returns from the test, so a word that is wrongly accepted also ends the loop.
            FAIL() << b.bits;
        } catch (const refTestError_t &e) {
            EXPECT_EQ(ERR_DROP, e.level);
            EXPECT_EQ(b.message, e.text);
        }
    }
    EXPECT_THROW(GL_SelectTexture(2), refTestError_t);
    try {
        // The message prints the value in decimal: 0x1234 is 4096 + 512 + 48 + 4 = 4660.
        GL_TexEnv(0x1234);
        FAIL();
    } catch (const refTestError_t &e) {
        EXPECT_EQ("GL_TexEnv: invalid env '4660' passed\n", e.text);
    }
}

TEST_F(RendererTest, MirrorsSwapTheCulledSide) {
    Start();
    int culled[2];
    for (int mirrored = 0; mirrored < 2; mirrored++) {
        backEnd.viewParms.mirrored = mirrored;
        // Both passes ask for the same cull type, so the cached one is set to a value that matches
        // no type; otherwise the second call could be skipped as unchanged.
        glState.faceCulling = -1;
        GL_Cull(CT_BACK_SIDED);
        culled[mirrored] = sys_gl.cullFace;
    }
    EXPECT_EQ(GL_BACK, culled[0]);
    EXPECT_EQ(GL_FRONT, culled[1]);
    // backEnd is global, so the mirror flag is put back.
    backEnd.viewParms.mirrored = 0;
}

TEST_F(RendererTest, RawPicturesRedefineOnlyOnASizeChange) {
    Start();
    std::vector<byte> frame(256 * 128 * 4, 7);
    // The count also serves as an index: uploads[defs] is the first upload made after this point.
    int defs = sys_gl.numUploads, subs = sys_gl.numSubImages;
    re->DrawStretchRaw(0, 0, 640, 480, 256, 128, frame.data(), 3, 1);
    EXPECT_EQ(defs + 1, sys_gl.numUploads);
    EXPECT_EQ(GL_RGB8, sys_gl.uploads[defs].internalFormat);
    EXPECT_EQ(tr.imgScratch[3]->glName, sys_gl.uploads[defs].texture);
    EXPECT_EQ(256, tr.imgScratch[3]->texWidth);
    re->DrawStretchRaw(0, 0, 640, 480, 256, 128, frame.data(), 3, 0);
    EXPECT_EQ(subs, sys_gl.numSubImages);  // not dirty: nothing uploaded
    re->DrawStretchRaw(0, 0, 640, 480, 256, 128, frame.data(), 3, 1);
    EXPECT_EQ(subs + 1, sys_gl.numSubImages);
    EXPECT_EQ(defs + 1, sys_gl.numUploads);
    // The same scratch picture 3 goes from 256x128 to 128x128, so it is defined anew; the buffer
    // is larger than this size needs.
    re->UploadCinematic(0, 0, 128, 128, frame.data(), 3, 1);
    EXPECT_EQ(defs + 2, sys_gl.numUploads);

    try {
        re->DrawStretchRaw(0, 0, 640, 480, 100, 128, frame.data(), 3, 1);
        FAIL();
    } catch (const refTestError_t &e) {
        EXPECT_EQ(ERR_DROP, e.level);
        EXPECT_EQ("Draw_StretchRaw: size not a power of 2: 100 by 128", e.text);
    }
    // Valid picture numbers run from 0 to NUM_SCRATCH_IMAGES - 1; the first one past the end and
    // -1 are both refused.
    EXPECT_THROW(re->DrawStretchRaw(0, 0, 8, 8, 16, 16, frame.data(), NUM_SCRATCH_IMAGES, 1), refTestError_t);
    EXPECT_THROW(re->UploadCinematic(0, 0, 16, 16, frame.data(), -1, 1), refTestError_t);
}

TEST_F(RendererTest, ASwapFinishesOnceUnlessAViewDid) {
    Start();
    int finishes = sys_gl.numFinishes;
    re->BeginFrame(STEREO_CENTER);
    re->DrawStretchPic(0, 0, 8, 8, 0, 0, 1, 1, 0);
    re->EndFrame(NULL, NULL);
    EXPECT_EQ(finishes + 1, sys_gl.numFinishes);
    re->BeginFrame(STEREO_CENTER);
    glState.finishCalled = 1;  // as a view drawn with r_finish 0 leaves it
    re->EndFrame(NULL, NULL);
    EXPECT_EQ(finishes + 1, sys_gl.numFinishes);
}

TEST_F(RendererTest, EndOfRegistrationDrawsEveryImageUnlessMemoryIsLow) {
    Start();
    // Printed() hands over the text so far and empties it, so this call drops what Start()
    // printed.
    Printed();
    re->EndRegistration();
    EXPECT_TRUE(RT_Has(Printed(), " msec to draw all images\n"));
    sys_gl.memoryLow = true;
    re->EndRegistration();
    EXPECT_EQ("", Printed());
}

TEST_F(RendererTest, SpeedsReportThenClearTheCounters) {
    Start();
    Cvar_Set("r_speeds", "1");
    re->BeginFrame(STEREO_CENTER);
    re->DrawStretchPic(0, 0, 8, 8, 0, 0, 1, 1, 0);
    re->EndFrame(NULL, NULL);
    Printed();
    re->BeginFrame(STEREO_CENTER);
    re->EndFrame(NULL, NULL);  // reports the previous frame: its picture and the registration's, one batch
    std::string out = Printed();
    // Two pictures of 4 vertexes and 2 triangles each make the 8 verts and 4 tris.
    EXPECT_TRUE(RT_Has(out, "1/0 shaders/surfs 0 leafs 8 verts 4/4 tris 0.00 mtex 0.00 dc\n")) << out;
    Cvar_Set("r_speeds", "4");
    // Nonzero values are planted so that the zeros below can only come from the clearing, which
    // must happen even when no report is printed.
    backEnd.pc.c_dlightIndexes = 9;
    tr.pc.c_leafs = 3;
    re->BeginFrame(STEREO_CENTER);
    re->EndFrame(NULL, NULL);
    EXPECT_EQ("", Printed());  // no dynamic-light vertexes: nothing to say
    EXPECT_EQ(0, backEnd.pc.c_dlightIndexes);
    EXPECT_EQ(0, tr.pc.c_leafs);
    Cvar_Set("r_speeds", "0");
}
