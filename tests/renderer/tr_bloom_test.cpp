// Light bloom: the images' sizes for a window, the size checks that switch it off, the blur
// kernel sizes it accepts (set by the main thread), and that it runs only after a 3-D view.
#include "tr_fixture.h"

#include <string.h>

namespace {

class BloomTest : public RendererTest {
protected:
    void Begin(int width, int height, const char *sampleSize) {
        sys_gl.config.vidWidth = width;
        sys_gl.config.vidHeight = height;
        Set("r_bloom", "1");
        Set("r_bloom_sample_size", sampleSize);
        Start();
        re->BeginFrame(STEREO_CENTER);
    }

    static bool HasImage(const char *name) {
        for (int i = 0; i < tr.imageCount; i++)
            if (!strcmp(tr.imageTable[i]->name, name)) return true;
        return false;
    }
};

}  // namespace

TEST_F(BloomTest, ImagesCoverTheWindowAndTheWorkArea) {
    Begin(800, 600, "128");
    ASSERT_TRUE(bloom.started) << Printed();
    EXPECT_EQ(1024, bloom.screen.width);
    EXPECT_EQ(1024, bloom.screen.height);
    EXPECT_FLOAT_EQ(0.78125f, bloom.screen.readW);
    EXPECT_FLOAT_EQ(0.5859375f, bloom.screen.readH);
    EXPECT_EQ(128, bloom.work.width);
    EXPECT_EQ(128, bloom.work.height);
    EXPECT_EQ(128, bloom.effect.width);
    EXPECT_FLOAT_EQ(1, bloom.effect.readW);
    EXPECT_TRUE(HasImage("***bloom screen texture***"));
    EXPECT_TRUE(HasImage("***bloom effect texture***"));
}

TEST_F(BloomTest, AWorkAreaBeyondTheWindowSwitchesItOff) {
    Begin(640, 480, "512");
    EXPECT_FALSE(bloom.started);
    EXPECT_EQ(0, Cvar_VariableIntegerValue("r_bloom"));
    EXPECT_TRUE(RT_Has(Printed(), "too high resolution for light bloom, effect disabled\n"));
    EXPECT_FALSE(HasImage("***bloom screen texture***"));
}

TEST_F(BloomTest, RunsOnceAFrameAfterAViewWithAKernelItKnows) {
    Begin(640, 480, "128");
    ASSERT_TRUE(bloom.started);
    // only 2-D drawing so far: nothing to bloom
    backEnd.doneSurfaces = 0;
    backEnd.doneBloom = 0;
    R_BloomScreen();
    EXPECT_EQ(0, backEnd.doneBloom);
    struct {
        const char *given, *used;
    } sizes[] = {{"5", "4"}, {"4", "4"}, {"7", "6"}, {"6", "6"}, {"9", "8"}, {"2", "8"}, {"8", "8"}};
    for (auto &s : sizes) {
        // the main thread says the size in use at the start of the frame
        Cvar_Set("r_bloom_diamond_size", s.given);
        R_BloomBeginFrame();
        EXPECT_STREQ(s.used, Cvar_VariableString("r_bloom_diamond_size")) << s.given;
        backEnd.doneSurfaces = 1;
        backEnd.doneBloom = 0;
        R_BloomScreen();
        EXPECT_EQ(1, backEnd.doneBloom);
    }
}
