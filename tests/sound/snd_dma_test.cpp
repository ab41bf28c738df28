// Sound starts on the 96 channels: the same-sound rules, the order of stealing, bad entity numbers,
// positions followed or kept, and clearing what the output buffer holds.
#include "snd_fixture.h"

#include <math.h>

static int Playing(int entity, const sfx_t *sfx) {
    int n = 0;
    for (const soundChannel_t &ch : snd.channels) n += ch.sound == sfx && ch.entityNumber == entity;
    return n;
}

TEST_F(SndTest, ASoundRestartedWithin50msOrTooOftenIsIgnored) {
    int h = Sound16({1, 2, 3});
    const sfx_t *sfx = &s_knownSfx[h];
    SI_StartSound(NULL, 3, 0, h);
    Advance(49);
    SI_StartSound(NULL, 3, 0, h);
    EXPECT_EQ(1, Playing(3, sfx));
    Advance(1);
    SI_StartSound(NULL, 3, 0, h);
    EXPECT_EQ(2, Playing(3, sfx));
    for (int i = 0; i < 10; i++) {
        Advance(50);
        SI_StartSound(NULL, 3, 0, h);
    }
    EXPECT_EQ(5, Playing(3, sfx));  // a sixth start finds five already playing
    for (int i = 0; i < 12; i++) {
        Advance(50);
        SI_StartLocalSound(h, 0);
    }
    EXPECT_EQ(9, Playing(0, sfx));  // on the listener nine
}

TEST_F(SndTest, AStartWithoutAFreeChannelStealsByAFixedOrder) {
    std::vector<int> sounds;
    for (int i = 0; i < 6; i++) sounds.push_back(Sound16({(int16_t)i}));
    // 96 channels on entities 10..15, taken 50 ms apart; entity 12's starts are on channel 7
    for (int i = 0; i < 96; i++) {
        Advance(50);
        int entity = 10 + i % 6;
        SI_StartSound(NULL, entity, entity == 12 ? 7 : 0, sounds[i / 16]);
    }
    for (const soundChannel_t &ch : snd.channels) ASSERT_NE(nullptr, ch.sound);
    // entity 11's earliest channel goes to entity 11
    const soundChannel_t *earliest11 = NULL;
    for (const soundChannel_t &ch : snd.channels) {
        if (ch.entityNumber == 11 && (!earliest11 || ch.takenTime < earliest11->takenTime)) earliest11 = &ch;
    }
    int h = Sound16({9});
    Advance(100);
    SI_StartSound(NULL, 11, 0, h);
    EXPECT_EQ(&s_knownSfx[h], earliest11->sound);
    // entity 12 owns only channel-7 sounds: the earliest of everyone else's goes
    const soundChannel_t *earliest = NULL;
    for (const soundChannel_t &ch : snd.channels) {
        if (ch.entityChannel != 7 && (!earliest || ch.takenTime < earliest->takenTime)) earliest = &ch;
    }
    int h2 = Sound16({8});
    SI_StartSound(NULL, 12, 0, h2);
    EXPECT_EQ(&s_knownSfx[h2], earliest->sound);
    EXPECT_EQ(12, earliest->entityNumber);
}

TEST_F(SndTest, ChannelsTheListenerOrChannel7HoldAreNotStolen) {
    int h = Sound16({1});
    for (int i = 0; i < 96; i++) {
        Advance(50);
        SI_StartSound(NULL, 20 + i, 7, h);
    }
    Sys_StubTakeOutput();
    SI_StartSound(NULL, 5, 0, Sound16({2}));
    EXPECT_EQ("dropping sound\n", Sys_StubTakeOutput());
}

TEST_F(SndTest, EntityNumbersOutsideTheTableAreRefused) {
    int h = Sound16({1});
    EXPECT_EQ("S_StartSound: bad entitynum 1024", Test_DropText([&] { SI_StartSound(NULL, 1024, 0, h); }));
    vec3_t origin = {1, 2, 3};
    SI_StartSound(origin, 5000, 0, h);  // with a position the number is only compared
    EXPECT_EQ(1, Playing(5000, &s_knownSfx[h]));
    Sys_StubTakeOutput();
    SI_StartSound(NULL, 1, 0, 99999);
    EXPECT_EQ("^3S_StartSound: handle 99999 out of range\n", Sys_StubTakeOutput());
    vec3_t head = {0, 0, 0};
    SI_Respatialize(-1, head, axisDefault, 0);
    EXPECT_EQ("^3WARNING: S_Respatialize: bad entitynum -1\n", Sys_StubTakeOutput());
}

TEST_F(SndTest, PositionsAreKeptOrFollowedAndNaNIsSilent) {
    int h = Sound16(std::vector<int16_t>(100, 1));
    vec3_t fixed = {2000, 0, 0}, near = {0, 0, 0};
    SI_UpdateEntityPosition(1, near);
    SI_StartSound(fixed, 1, 0, h);  // keeps its own far position
    SI_StartSound(NULL, 2, 0, h);   // follows entity 2
    vec3_t bad = {NAN, 0, 0};
    SI_StartSound(bad, 3, 0, h);
    SI_UpdateEntityPosition(2, near);
    vec3_t head = {0, 0, 0};
    SI_Respatialize(0, head, axisDefault, 0);
    for (const soundChannel_t &ch : snd.channels) {
        if (!ch.sound) continue;
        if (ch.entityNumber == 1 || ch.entityNumber == 3) {
            EXPECT_EQ(0, ch.leftVolume + ch.rightVolume);
        }
        if (ch.entityNumber == 2) {
            EXPECT_EQ(63, ch.leftVolume);
        }
    }
    EXPECT_EQ("S_UpdateEntityPosition: bad entitynum 1024",
              Test_DropText([&] { SI_UpdateEntityPosition(1024, near); }));
}

TEST_F(SndTest, ClearingSilencesTheOutputAndStopsEverything) {
    memset(Sys_SndBuffer(), 0x33, 65536);
    SI_StartLocalSound(Sound16({1}), 0);
    SI_ClearSoundBuffer();
    for (int i = 0; i < 65536; i++) ASSERT_EQ(0, Sys_SndBuffer()[i]) << i;
    for (const soundChannel_t &ch : snd.channels) EXPECT_EQ(nullptr, ch.sound);
    EXPECT_TRUE(Sys_SndGuardsIntact());
    SI_DisableSounds();
    SI_StartLocalSound(Sound16({1}), 0);  // refused until the next registration
    for (const soundChannel_t &ch : snd.channels) EXPECT_EQ(nullptr, ch.sound);
}
