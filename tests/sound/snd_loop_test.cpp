// Looping sounds, raw samples and music: which loops are kept by a clear, their base volumes, the
// loop-channel limit and doppler factors, raw samples refused or overflowing, the music gain, and
// music streams that end, loop, or loop with nothing in them.
#include "snd_fixture.h"

#include <math.h>

static const vec3_t still = {0, 0, 0};

TEST_F(SndTest, PerFrameLoopsGoAtTheNextClearAndRealOnesStay) {
    int h = Sound16({100, 200});
    vec3_t far = {300, 0, 0};
    SI_AddLoopingSound(1, far, still, h);
    SI_AddRealLoopingSound(2, far, still, h);
    vec3_t head = {0, 0, 0};
    SI_Respatialize(0, head, axisDefault, 0);
    ASSERT_EQ(1, snd.numLoopChannels);
    // 127 and 90 spatialised from 300 units and summed
    float d = (300 - 80) * 0.0008f;
    int l127 = (int)(127 * (float)((1 - d) * 0.5f)), l90 = (int)(90 * (float)((1 - d) * 0.5f));
    EXPECT_EQ(l127 + l90, snd.loopChannels[0].leftVolume);

    SI_ClearLoopingSounds(0);
    EXPECT_EQ(0, snd.numLoopChannels);
    SI_Respatialize(0, head, axisDefault, 0);
    EXPECT_EQ(l90, snd.loopChannels[0].leftVolume);
    SI_StopLoopingSound(2);
    SI_Respatialize(0, head, axisDefault, 0);
    EXPECT_EQ(0, snd.numLoopChannels);

    SI_AddRealLoopingSound(2, far, still, h);
    SI_ClearLoopingSounds(1);
    SI_Respatialize(0, head, axisDefault, 0);
    EXPECT_EQ(0, snd.numLoopChannels);

    Sys_StubTakeOutput();
    SI_AddLoopingSound(1024, far, still, h);
    SI_StopLoopingSound(-1);
    EXPECT_EQ("^3WARNING: S_AddLoopingSound: bad entitynum 1024\n^3WARNING: S_StopLoopingSound: bad entitynum -1\n",
              Sys_StubTakeOutput());
    EXPECT_EQ("sound/misc/silence.wav has length 0", Test_DropText([&] { SI_AddLoopingSound(1, far, still, 0); }));
}

TEST_F(SndTest, OnlyNinetySixLoopChannelsAreMade) {
    vec3_t head = {0, 0, 0};
    std::vector<int> sounds;
    for (int i = 0; i < 97; i++) sounds.push_back(Sound16({1}));
    for (int i = 0; i < 97; i++) SI_AddLoopingSound(i + 1, head, still, sounds[i]);
    SI_Respatialize(0, head, axisDefault, 0);
    EXPECT_EQ(96, snd.numLoopChannels);
    EXPECT_EQ(&s_knownSfx[sounds[95]], snd.loopChannels[95].sound);
}

TEST_F(SndTest, DopplerFactorsRiseMovingAwayAndAreHeld) {
    int h = Sound16({1, 2, 3});
    vec3_t listener = {0, 0, 0};
    SI_UpdateEntityPosition(0, listener);
    struct dopplerCase_t {
        const char *what;
        vec3_t origin, velocity;
        int on;
        float factor;
    };
    const dopplerCase_t cases[] = {
        {"closing in", {1000, 0, 0}, {-500, 0, 0}, 0, 500.0f * 500 / (1000.0f * 1000 * 100)},
        {"fast away", {100, 0, 0}, {1000, 0, 0}, 1, 1100.0f * 1100 / (100.0f * 100 * 100)},
        {"at the listener", {0, 0, 0}, {10, 0, 0}, 1, 50},
        {"very fast away", {10, 0, 0}, {10000, 0, 0}, 1, 50},
        {"NaN origin", {NAN, 0, 0}, {10, 0, 0}, 0, 1},
    };
    for (const dopplerCase_t &c : cases) {
        SCOPED_TRACE(c.what);
        SI_AddLoopingSound(1, c.origin, c.velocity, h);
        EXPECT_EQ(c.on, snd.loopSounds[1].dopplerOn);
        EXPECT_FLOAT_EQ(c.factor, snd.loopSounds[1].dopplerFactor);
    }
    Cvar_Set("s_doppler", "0");
    vec3_t away = {100, 0, 0}, fast = {1000, 0, 0};
    SI_AddLoopingSound(1, away, fast, h);
    EXPECT_EQ(0, snd.loopSounds[1].dopplerOn);
}

TEST_F(SndTest, RawSamplesAreRefusedWithoutOutputOrCount) {
    int16_t data[8] = {1000, -1000, 2000, -2000, 3000, -3000, 4000, -4000};
    snd.rawEnd = 0;
    SI_RawSamples(0, 22050, 2, 2, (const byte *)data, 1);
    SI_RawSamples(4, 0, 2, 2, (const byte *)data, 1);
    SI_RawSamples(-4, 22050, 2, 2, (const byte *)data, 1);
    EXPECT_EQ(0, snd.rawEnd);
    SI_RawSamples(4, 22050, 2, 2, (const byte *)data, 5.0f);  // held at full volume
    EXPECT_EQ(4, snd.rawEnd);
    EXPECT_EQ(1000 * 256, snd.rawSamples[0].left);
    EXPECT_EQ(-4000 * 256, snd.rawSamples[3].right);
    SI_RawSamples(8, 22050, 1, 1, (const byte *)data, 1);  // 8-bit mono: (byte - 128) x 256 x 256
    EXPECT_EQ((((const byte *)data)[0] - 128) * 256 * 256, snd.rawSamples[4].left);

    // a cinematic that writes faster than the output plays
    std::vector<int16_t> lots(2 * 17000, 1);
    Cvar_Set("developer", "1");
    SI_RawSamples(17000, 22050, 2, 2, (const byte *)lots.data(), 1);
    Cvar_Set("developer", "0");
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("S_RawSamples: overflowed 17012 > 0\n"));

    // the restart of the raw stream moves its end to where mixing has got to
    snd.paintedTime = 777;
    SI_RestartRawStream();
    EXPECT_EQ(777, snd.rawEnd);

    SNDDMA_Shutdown();  // the output closed itself: nothing is written
    snd.rawEnd = 0;
    SI_RawSamples(4, 22050, 2, 2, (const byte *)data, 1);
    EXPECT_EQ(0, snd.rawEnd);
    SI_Update();  // and nothing divides by the empty description
}

class SndMusicTest : public SndTest {
protected:
    void Music(const std::string &name, int frames, int rate = 22050) {
        wwWav_t w;
        w.rate = rate;
        w.channels = 2;
        w.samples = WW_Samples16(std::vector<int16_t>(frames * 2, 1000));
        Write(name, WW_WriteWav(w));
    }
};

TEST_F(SndMusicTest, TheGainSettlesAtTwoThirdsOfTheMusicVolume) {
    Music("music/gain.wav", 100000);
    SI_StartBackgroundTrack("music/gain.wav", "");
    const float expected[] = {0.25f, 0.1875f, 0.171875f};
    for (int i = 0; i < 3; i++) {
        MixAt(i * 100);
        EXPECT_FLOAT_EQ(expected[i], snd.musicGain);
    }
    SI_SoundInfo();
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Background file: music/gain.wav\n"));
}

TEST_F(SndMusicTest, AnIntroEndsIntoItsLoopAndAnEmptyLoopEndsTheMusic) {
    Music("music/intro.wav", 3000);
    Music("music/loop.wav", 5000);
    wwWav_t empty;
    empty.channels = 2;
    Write("music/empty.wav", WW_WriteWav(empty));  // opens, but has no frames

    SI_StartBackgroundTrack("music/intro.wav", "music/loop.wav");
    MixAt(0);
    ASSERT_NE(nullptr, snd.music);
    EXPECT_EQ(std::string("music/loop.wav"), snd.musicLoop);
    EXPECT_EQ(16384, snd.rawEnd);  // 3000 intro frames, then the loop file over and over

    SI_StartBackgroundTrack("music/intro.wav", "music/empty.wav");
    MixAt(8000);  // music is read up to 16384 frames past the sound time of the update before
    ASSERT_NE(nullptr, snd.music);
    MixAt(8001);
    EXPECT_EQ(nullptr, snd.music);
    int base = 8001;

    // a file at half the output rate keeps playing while the ring is full
    Music("music/half.wav", 100000, 11025);
    SI_StartBackgroundTrack("music/half.wav", NULL);
    for (int i = 1; i <= 20; i++) {
        int before = snd.soundTime;  // the music is streamed before the mix moves the sound time
        MixAt(base + i * 301);
        ASSERT_NE(nullptr, snd.music);
        EXPECT_GE(snd.rawEnd, before + 16383);
    }
    EXPECT_LT(snd.music->bytesRead, 4 * 100000);  // never started again from the beginning
    EXPECT_GT(snd.music->bytesRead, 4 * 8192);

    SI_StopBackgroundTrack();
    EXPECT_EQ(nullptr, snd.music);
    EXPECT_EQ(0, snd.rawEnd);
    SI_StartBackgroundTrack("music/none.wav", NULL);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("^3WARNING: couldn't open music file music/none.wav\n"));
}
