// The render command queue: one command area without r_smp and two alternating with it, frames
// executed on the render thread, a full list that still ends its frame, r_skipBackEnd, the fatal
// stereo and size errors, an error on the render thread raised on the main thread, and what a
// frame start applies.
#include "tr_fixture.h"

#include <math.h>

static void RT_Frame(refExport_t *re, int pictures) {
    re->BeginFrame(STEREO_CENTER);
    for (int i = 0; i < pictures; i++) re->DrawStretchPic(0, 0, 8, 8, 0, 0, 1, 1, 0);
    re->EndFrame(NULL, NULL);
}

TEST_F(RendererTest, FramesUseOneCommandAreaOrTwoWithTheRenderThread) {
    for (int smp = 0; smp < 2; smp++) {
        SCOPED_TRACE(smp);
        Set("r_smp", smp ? "1" : "0");
        Start();
        EXPECT_EQ(smp, glConfig.smpActive);
        EXPECT_EQ(smp ? nullptr : (void *)nullptr, smp ? nullptr : (void *)backEndData[1]);
        EXPECT_TRUE(RT_Has(Printed(), smp ? "Trying SMP acceleration...\n...succeeded.\n" : "finished R_Init"));
        int first = tr.smpFrame;
        RT_Frame(re, 2);
        int second = tr.smpFrame;
        re->BeginFrame(STEREO_CENTER);
        int frontEnd = -1, backEnd = -1;
        re->EndFrame(&frontEnd, &backEnd);  // the times of lists known to be finished
        EXPECT_EQ(0, frontEnd);
        EXPECT_GE(backEnd, 0);
        EXPECT_EQ(smp ? 1 - first : 0, second);
        EXPECT_EQ(first, tr.smpFrame);
        R_SyncRenderThread();
        EXPECT_EQ(2, sys_gl.swaps);
        EXPECT_EQ(smp ? 3 : 0, sys_gl.listsExecutedOnThread);  // the registration's list too
        re->Shutdown(1);
        Sys_GlReset();
        Hunk_ClearToMark();
    }
}

TEST_F(RendererTest, AThreadThatCannotStartLeavesTheBackEndOnTheMainThread) {
    Set("r_smp", "1");
    sys_gl.failThread = true;
    Start();
    EXPECT_TRUE(RT_Has(Printed(), "Trying SMP acceleration...\n...failed.\n"));
    EXPECT_EQ(0, glConfig.smpActive);
    ASSERT_NE(nullptr, backEndData[1]);  // two frames still alternate
    int first = tr.smpFrame;
    RT_Frame(re, 1);
    EXPECT_NE(first, tr.smpFrame);
    EXPECT_EQ(1, sys_gl.swaps);
}

TEST_F(RendererTest, AFullListDropsRecordsButStillSwaps) {
    Start();
    re->BeginFrame(STEREO_CENTER);
    float white[4] = {1, 1, 1, 1};
    for (int i = 0; i < MAX_RENDER_COMMANDS / (int)sizeof(setColorCommand_t) + 10; i++) re->SetColor(white);
    renderCommandList_t *list = &backEndData[tr.smpFrame]->commands;
    EXPECT_LE(list->used, MAX_RENDER_COMMANDS - 4 - (int)sizeof(swapBuffersCommand_t));
    EXPECT_EQ(nullptr, R_GetCommandBuffer(sizeof(setColorCommand_t)));
    re->EndFrame(NULL, NULL);
    EXPECT_EQ(1, sys_gl.swaps);
    EXPECT_EQ(0, list->used);

    try {
        R_GetCommandBuffer(MAX_RENDER_COMMANDS - 3);
        FAIL() << "a record larger than any list";
    } catch (const refTestError_t &e) {
        EXPECT_EQ(ERR_FATAL, e.level);
        EXPECT_EQ("R_GetCommandBuffer: bad size 262141", e.text);
    }
}

TEST_F(RendererTest, SkippedBackEndDrawsAndSwapsNothing) {
    Start();
    Cvar_Set("r_skipBackEnd", "1");
    int draws = sys_gl.numDraws;
    RT_Frame(re, 3);
    EXPECT_EQ(0, sys_gl.swaps);
    EXPECT_EQ(draws, sys_gl.numDraws);
    Cvar_Set("r_skipBackEnd", "0");
    RT_Frame(re, 3);
    EXPECT_EQ(1, sys_gl.swaps);
    EXPECT_EQ(draws + 1, sys_gl.numDraws);  // three pictures of one shader, one batch
}

TEST_F(RendererTest, WrongStereoFramesAreFatal) {
    Start();
    try {
        re->BeginFrame(STEREO_LEFT);
        FAIL();
    } catch (const refTestError_t &e) {
        EXPECT_EQ(ERR_FATAL, e.level);
        EXPECT_EQ("RE_BeginFrame: Stereo is disabled, but stereoFrame was 1", e.text);
    }
    re->BeginFrame(STEREO_CENTER);
    re->EndFrame(NULL, NULL);
    EXPECT_EQ(GL_BACK, sys_gl.drawBuffer);

    glConfig.stereoEnabled = 1;
    re->BeginFrame(STEREO_RIGHT);
    re->EndFrame(NULL, NULL);
    EXPECT_EQ(GL_BACK_RIGHT, sys_gl.drawBuffer);
    EXPECT_THROW(re->BeginFrame(STEREO_CENTER), refTestError_t);
}

TEST_F(RendererTest, NothingIsQueuedBeforeRegistration) {
    re->SetColor(NULL);
    re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
    re->BeginFrame(STEREO_CENTER);
    re->EndFrame(NULL, NULL);
    EXPECT_EQ(0, sys_gl.inits);
    EXPECT_EQ(0, sys_gl.swaps);
}

// A stretched picture whose shader asks for a blend that does not exist raises a drop error in
// the back end; on the render thread it must reach the main thread, which goes on afterwards.
TEST_F(RendererTest, AnErrorOnTheRenderThreadIsRaisedOnTheMainThread) {
    for (int smp = 0; smp < 2; smp++) {
        SCOPED_TRACE(smp);
        Set("r_smp", smp ? "1" : "0");
        Start();
        refTestError_t e = RT_DrawWithBadBlend(re);
        EXPECT_EQ(ERR_DROP, e.level);
        EXPECT_EQ("GL_State: invalid dst blend state bits\n", e.text);
        int swaps = sys_gl.swaps;
        RT_Frame(re, 1);
        R_SyncRenderThread();
        EXPECT_EQ(swaps + 1, sys_gl.swaps);
        re->Shutdown(1);
        Sys_GlReset();
        Hunk_ClearToMark();
    }
}

// Changes of r_gamma and r_textureMode reach GL at the next frame start; with r_ignoreGLErrors 0 a
// GL error there, or after an upload, is fatal with its name.
TEST_F(RendererTest, FrameStartAppliesGammaTextureModeAndErrorChecks) {
    Start();
    Cvar_Set("r_gamma", "2");
    Cvar_Set("r_textureMode", "GL_NEAREST");
    re->BeginFrame(STEREO_CENTER);
    EXPECT_EQ((int)(255 * pow(100 / 255.0f, 1.0f / 2) + 0.5f), s_gammatable[100]);
    EXPECT_EQ(GL_NEAREST, sys_gl.lastMinFilter);
    EXPECT_EQ(0, r_gamma->modified);
    re->EndFrame(NULL, NULL);

    Cvar_Set("r_ignoreGLErrors", "0");
    sys_gl.glError = GL_OUT_OF_MEMORY;
    try {
        re->BeginFrame(STEREO_CENTER);
        FAIL();
    } catch (const refTestError_t &e) {
        EXPECT_EQ(ERR_FATAL, e.level);
        EXPECT_EQ("RE_BeginFrame() - glGetError() failed (0x505)!\n", e.text);
    }
    struct {
        int error;
        const char *text;
    } errors[] = {{GL_INVALID_ENUM, "GL_CheckErrors: GL_INVALID_ENUM"}, {GL_STACK_UNDERFLOW, "GL_CheckErrors: GL_STACK_UNDERFLOW"},
                  {0x1234, "GL_CheckErrors: 4660"}};
    for (auto &c : errors) {
        sys_gl.glError = c.error;
        try {
            R_CreateImage("after an error", std::vector<byte>(4, 255).data(), 1, 1, 0, 0, GL_REPEAT);
            FAIL();
        } catch (const refTestError_t &e) {
            EXPECT_EQ(ERR_FATAL, e.level);
            EXPECT_EQ(c.text, e.text);
        }
    }
    Cvar_Set("r_ignoreGLErrors", "1");
    sys_gl.glError = GL_INVALID_VALUE;
    EXPECT_NE(nullptr, R_CreateImage("ignored", std::vector<byte>(4, 255).data(), 1, 1, 0, 0, GL_REPEAT));
}
