// The mixer's output, sample for sample, against the test's own transcription of the integer
// arithmetic: local, spatialised, looped, merged, clipped, test-tone, doppler and music sounds, and
// where in the output buffer each update paints.
#include "snd_fixture.h"

#include <math.h>

// Both are offsets from the play position given to MixAt. One update paints from position + 1102
// up to but not including position + 4410, which is 3308 frames.
#define PRESTEP 1102  // trunc(0.05 * 22050): where each update starts painting
#define AHEAD 4410    // 0.2 * 22050: where it stops

// The values form a sawtooth from -15000 to 14999, so neighbouring samples differ and a paint that
// is one frame off shows up as a mismatch.
static std::vector<int16_t> Ramp(int n, int scale = 37) {
    std::vector<int16_t> s(n);
    for (int i = 0; i < n; i++) s[i] = (int16_t)((i * scale) % 30000 - 15000);
    return s;
}

// Truncates as the cast does: 0.8 gives 204, 0.5 gives 127 and 0.4 gives 102.
static int MixVolume(float v) { return (int)(v * 255); }

// Spatialisation as the test states it, for a listener at the origin with the default axis.
static void Spatial(float x, float y, float z, int master, int *left, int *right) {
    float len = sqrtf(x * x + y * y + z * z);
    // A sound exactly at the listener has no direction, so it takes side 0 rather than dividing by
    // zero.
    float side = len ? y / len : 0;  // the second axis row points left
    // The first 80 units cost no volume. Past them the loss is 0.0008 per unit, which reaches
    // silence at 1330 units.
    float dist = len - 80;
    if (dist < 0) dist = 0;
    dist *= 0.0008f;
    float pan = -side;
    // The two shares add up to 1, so a centred sound gets half of the master on each side: 127
    // becomes 63.
    float rs = 0.5f * (1 + pan), ls = 0.5f * (1 - pan);
    if (rs < 0) rs = 0;
    if (ls < 0) ls = 0;
    *right = (int)(master * (float)((1 - dist) * rs));
    *left = (int)(master * (float)((1 - dist) * ls));
    // Beyond 1330 units 1 - dist turns negative, and without this hold the volume would too.
    if (*right < 0) *right = 0;
    if (*left < 0) *left = 0;
}

// Loop channels are built by this call, so tests with loops need it after adding them and before
// MixAt.
static void Listen(void) {
    vec3_t head = {0, 0, 0};
    SI_Respatialize(0, head, axisDefault, 0);
}

struct mixCase_t {
    const char *what;
    float volume;
    float x, y, z;  // origin of an entity-1 start; NAN: a local sound
    int left, right;  // expected channel volumes, by the test's own spatialisation
};

TEST_F(SndTest, ChannelsPaintTheirSamplesAtTheSpatialisedVolume) {
    int l705, r705, lRight, rRight;
    Spatial(705, 0, 0, 127, &l705, &r705);
    Spatial(0, -100, 0, 127, &lRight, &rRight);
    EXPECT_EQ(31, l705);  // (1 - 625 * 0.0008) * 0.5 of 127
    // At y = -100 the pan is 1, so the left share is 0 and the right is 127 * 0.984, cut to 124.
    EXPECT_EQ(0, lRight);
    const mixCase_t cases[] = {
        {"local at 0.8", 0.8f, NAN, 0, 0, 127, 127},
        {"local at 0.5", 0.5f, NAN, 0, 0, 127, 127},
        {"ahead at 705 units", 0.8f, 705, 0, 0, l705, r705},
        {"hard right", 0.8f, 0, -100, 0, lRight, rRight},
        {"volume above 1 is held at 1", 7.0f, NAN, 0, 0, 127, 127},
    };
    // 3000 samples fit within the 3308 frames of one update, so the silence after the last sample
    // can be checked too.
    std::vector<int16_t> s = Ramp(3000);
    s[0] = 32767;
    s[1] = -32768;
    for (const mixCase_t &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case restarts the sound system so that no channel or clock carries over. SetUp puts
        // s_volume back to 0.8, so the case's own volume has to be set after it.
        TearDown();
        SetUp();
        Cvar_SetValue("s_volume", c.volume);
        int h = Sound16(s);
        ASSERT_NE(0, h);
        // Only NaN differs from itself, which marks the local cases.
        if (c.x != c.x) {
            SI_StartLocalSound(h, 0);
        } else {
            vec3_t origin = {c.x, c.y, c.z};
            SI_StartSound(origin, 1, 0, h);
        }
        Listen();
        int mix = MixVolume(c.volume > 1 ? 1 : c.volume);
        MixAt(100);
        int start = 100 + PRESTEP;
        for (int k : {0, 1, 2, 500, 2999}) {
            EXPECT_EQ(Snd_Clip(Snd_Paint(s[k], c.left, mix)), Out(start + k, 0)) << k;
            EXPECT_EQ(Snd_Clip(Snd_Paint(s[k], c.right, mix)), Out(start + k, 1)) << k;
        }
        EXPECT_EQ(0, Out(start + 3000, 0));  // ended
        EXPECT_EQ(0, Out(start - 1, 0));     // before the start
        EXPECT_TRUE(Sys_SndGuardsIntact());
    }
}

TEST_F(SndTest, LoopsPaintFromTheOutputFrameModuloTheirLength) {
    std::vector<int16_t> s = Ramp(100, 301);
    int h = Sound16(s);
    vec3_t origin = {0, 0, 0}, still = {0, 0, 0};
    SI_AddLoopingSound(0, origin, still, h);  // at the listener: no distance, no pan
    Listen();
    MixAt(0);
    int left, right;
    Spatial(0, 0, 0, 127, &left, &right);
    EXPECT_EQ(63, left);
    int mix = MixVolume(0.8f);
    // The loop's phase comes from the output frame, not from when it was added: frame 1102 plays
    // sample 2. A step of 97 shares no factor with 100, so the frames checked fall on different
    // samples.
    for (int f = PRESTEP; f < AHEAD; f += 97) {
        EXPECT_EQ(Snd_Clip(Snd_Paint(s[f % 100], left, mix)), Out(f, 0)) << f;
        EXPECT_EQ(Snd_Clip(Snd_Paint(s[f % 100], right, mix)), Out(f, 1)) << f;
    }
}

TEST_F(SndTest, LoopsOfOneSoundMergeAndTheirVolumeIsCapped) {
    std::vector<int16_t> s = Ramp(500, 7);
    int h = Sound16(s);
    vec3_t still = {0, 0, 0};
    for (int e = 1; e <= 5; e++) {
        vec3_t origin = {0, 0, 0};
        SI_AddLoopingSound(e, origin, still, h);
    }
    Listen();
    EXPECT_EQ(1, snd.numLoopChannels);
    EXPECT_EQ(255, snd.loopChannels[0].leftVolume);  // 5 x 63, held at 255
    MixAt(0);
    int mix = MixVolume(0.8f);
    for (int f = PRESTEP; f < AHEAD; f += 113) {
        EXPECT_EQ(Snd_Clip(Snd_Paint(s[f % 500], 255, mix)), Out(f, 0)) << f;
    }
}

TEST_F(SndTest, NinetySixLoudChannelsClipWithoutOverflow) {
    int loud = Sound16(std::vector<int16_t>(2000, 32767));
    int low = Sound16(std::vector<int16_t>(2000, -32768));
    Cvar_Set("s_volume", "1");
    for (int e = 1; e <= 48; e++) SI_StartSound(NULL, e, 0, loud);
    // Entities 49 to 59 add 11 loud channels to the 48 above, giving 59 loud and 37 low. Separate
    // entities keep the same-sound rule from refusing starts made at the same moment.
    for (int e = 49; e <= 96; e++) SI_StartSound(NULL, e, 0, e < 60 ? loud : low);
    MixAt(0);
    // 59 loud and 37 low channels at 127: the sum is far above 16 bits
    int sum = 59 * Snd_Paint(32767, 127, 255) + 37 * Snd_Paint(-32768, 127, 255);
    // Makes sure the case really needs clipping: the unclipped value is 356205.
    EXPECT_GT(sum >> 8, 32767);
    EXPECT_EQ(32767, Out(PRESTEP, 0));
    EXPECT_EQ(32767, Out(PRESTEP + 1999, 1));
    EXPECT_EQ(0, Out(PRESTEP + 2000, 0));
}

TEST_F(SndTest, TestSoundReplacesTheMixWithATone) {
    Cvar_Set("s_testsound", "1");
    SI_StartLocalSound(Sound16(Ramp(4000)), 0);
    // The play position is not 0, so a tone phased from the start of the span instead of the
    // output frame would fail.
    MixAt(40);
    int from = 40 + PRESTEP;
    for (int f = from; f < 40 + AHEAD; f += 31) {
        int v = (int)(sin(f * 0.1) * 20000 * 256);
        EXPECT_EQ(Snd_Clip(v), Out(f, 0)) << f;
        EXPECT_EQ(Snd_Clip(v), Out(f, 1)) << f;
    }
    EXPECT_EQ(0, Out(from - 1, 0));
}

TEST_F(SndTest, ASecondUpdatePaintsFromItsOwnPreStepOn) {
    std::vector<int16_t> s = Ramp(12000, 11);
    int h = Sound16(s);
    SI_StartLocalSound(h, 0);
    MixAt(0);
    int start = PRESTEP;  // the sound's first sample
    int mix = MixVolume(0.8f);
    // between the updates the sound changes volume: only the span repainted shows it
    Cvar_Set("s_volume", "0.4");
    MixAt(1000);
    int mix2 = MixVolume(0.4f);
    // The second update starts at 2102, so frame 2101 is the last to keep the first update's
    // volume.
    for (int f : {start, 1000 + PRESTEP - 1}) {
        EXPECT_EQ(Snd_Clip(Snd_Paint(s[f - start], 127, mix)), Out(f, 0)) << f;
    }
    for (int f : {1000 + PRESTEP, 1000 + AHEAD - 1}) {
        EXPECT_EQ(Snd_Clip(Snd_Paint(s[f - start], 127, mix2)), Out(f, 0)) << f;
    }
    EXPECT_EQ(0, Out(1000 + AHEAD, 0));
    // the same position again mixes nothing
    int locks = sys_snd.locks;
    // An unmoved position leaves no new sound time to mix, and the unchanged lock count shows the
    // output was not touched.
    MixAt(1000);
    EXPECT_EQ(locks, sys_snd.locks);
}

TEST_F(SndTest, ASpanAcrossTheBufferEndWrapsToItsStart) {
    std::vector<int16_t> s = Ramp(6000, 13);
    int h = Sound16(s);
    int pos = 16384 - 2000;
    SI_StartLocalSound(h, 0);
    MixAt(pos);
    // The sound starts at frame 15486 and the span runs to 18794. Out masks the frame number, so
    // frame 16384 is read from the buffer's start.
    int start = pos + PRESTEP;
    int mix = MixVolume(0.8f);
    for (int f : {16383, 16384, 16385, pos + AHEAD - 1}) {
        EXPECT_EQ(Snd_Clip(Snd_Paint(s[f - start], 127, mix)), Out(f, 0)) << f;
    }
    EXPECT_TRUE(Sys_SndGuardsIntact());
    // the play position wraps: the sound time goes on counting
    MixAt(500);
    EXPECT_EQ(16384 + 500, snd.soundTime);
    // Frame 17986 must hold sample 2500, so the sound went on through the wrap without a jump.
    int f = 16384 + 500 + PRESTEP;
    EXPECT_EQ(Snd_Clip(Snd_Paint(s[f - start], 127, mix)), Out(f, 0));
}

TEST_F(SndTest, DopplerPaintsTheMeanOfTheSamplesEachFrameCovers) {
    std::vector<int16_t> s = Ramp(8000, 53);
    int h = Sound16(s);
    vec3_t listener = {0, 0, 0}, still = {0, 0, 0};
    // The factor is worked out when the loop is added, so the listener's position must be in place
    // first.
    SI_UpdateEntityPosition(0, listener);
    vec3_t origin = {100, 0, 0}, away = {1000, 0, 0};
    SI_AddLoopingSound(1, origin, away, h);
    // The squared distance after one second of movement over the squared distance now, divided by
    // 100: 1210000 / 1000000 = 1.21.
    float factor = (1100.0f * 1100.0f) / (100.0f * 100.0f * 100);  // b / (a x 100)
    ASSERT_TRUE(snd.loopSounds[1].dopplerOn);
    EXPECT_FLOAT_EQ(factor, snd.loopSounds[1].dopplerFactor);
    (void)still;
    Listen();
    MixAt(0);

    int left, right;
    Spatial(100, 0, 0, 127, &left, &right);
    float L = (float)(left * MixVolume(0.8f));
    // the pitch painter from the first frame of the span, chunk by chunk as the sound is stored
    int t0 = PRESTEP;
    int offset = t0 % 8000;
    int chunk = offset / 1024;
    float pos = (float)(offset % 1024);
    for (int i = 0; i < 300; i++) {
        // A frame covers samples a to b - 1. From position 78 the first four frames take one
        // sample each, and the fifth, from about 82.84 to 84.05, averages samples 82 and 83. A
        // factor above 1 keeps b - a from being 0.
        int a = (int)pos;
        pos = pos + snd.loopSounds[1].dopplerFactor;
        int b = (int)pos;
        int sum = 0;
        for (int j = a; j < b; j++) {
            if (j == 1024) {
                chunk++;
                pos -= 1024;
            }
            sum += s[chunk * 1024 + (j & 1023)];
        }
        // This painter works in floats and truncates toward zero, whereas the shift in Snd_Paint
        // rounds down, so that helper would not match on negative sums.
        int painted = (int)((float)sum * L / (float)((b - a) * 256) + 0.0f);
        ASSERT_EQ(Snd_Clip(painted), Out(t0 + i, 0)) << i;
    }
}

TEST_F(SndTest, MusicAtTwiceTheOutputRateStreamsEverySecondFrame) {
    std::vector<int16_t> frames;
    // 40000 frames last 20000 output frames, more than the 16384 that are streamed ahead, so the
    // file does not run out during the update.
    for (int i = 0; i < 40000; i++) {
        frames.push_back((int16_t)(i * 3 - 60000 / 2));
        frames.push_back((int16_t)(-i * 2));
    }
    wwWav_t w;
    w.rate = 44100;
    w.channels = 2;
    w.samples = WW_Samples16(frames);
    Write("music/fast.wav", WW_WriteWav(w));
    SI_StartBackgroundTrack("music/fast.wav", NULL);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("music/fast.wav is not 22k stereo"));
    MixAt(0);
    // One update moves the gain from the fixture's 0.5 to (2 * 0.25 + 0.5) / 4 = 0.25, and that is
    // the gain this mix uses.
    float gain = (2 * 0.25f + 0.5f) * 0.25f;
    int factor = (int)(gain * 256);
    EXPECT_EQ(64, factor);
    for (int f = PRESTEP; f < AHEAD; f += 101) {
        // Output frame f takes file frame 2 * f, and with two values per frame its left one is at
        // 4 * f: frame 1102 reads index 4408. Only the music gain scales it, not s_volume.
        EXPECT_EQ(Snd_Clip(frames[4 * f] * factor), Out(f, 0)) << f;
        EXPECT_EQ(Snd_Clip(frames[4 * f + 1] * factor), Out(f, 1)) << f;
    }
}
