// The sound registry and the sample pool: handles by name, restarts that keep the records, the
// full registry, eviction of the least recently used sound from a pool of one unit, and a load that
// eviction cannot make room for.
#include "snd_fixture.h"

class SndMemTest : public SndTest {
protected:
    void SetUp() override {
        Test_InitCore();
        Cvar_Get("com_soundMegs", "1", CVAR_ARCHIVE | CVAR_LATCH);  // before the pool is made
        SndTest::SetUp();
    }
    // A sound of chunks x 1024 samples at the output rate, from a file at a tenth of it.
    int Big(const std::string &name, int chunks) {
        wwWav_t w;
        w.rate = 2205;
        w.samples = WW_Samples16(std::vector<int16_t>(chunks * 1024 / 10, 100));
        Write(name, WW_WriteWav(w));
        return SI_RegisterSound(name.c_str(), 0);
    }
};

TEST_F(SndMemTest, NamesGiveOneHandleAndRestartsKeepIt) {
    int h = Sound16({1, 2, 3});
    std::string name = s_knownSfx[h].name;
    std::string upper = name;
    for (char &c : upper) c = (char)toupper((unsigned char)c);
    EXPECT_EQ(h, SI_RegisterSound(upper.c_str(), 0));
    int count = s_numSfx;

    SI_Shutdown();
    SI_Init();
    SI_BeginRegistration();
    EXPECT_EQ(h, SI_RegisterSound(name.c_str(), 0));  // no new record after a restart
    EXPECT_EQ(count, s_numSfx);

    EXPECT_EQ(S_HashSfxName("sound\\a.wav"), S_HashSfxName("sound/a.ogg"));
    wwWav_t one;
    one.samples = WW_Samples16({1});
    Write("sound/a.wav", WW_WriteWav(one));
    int slash = SI_RegisterSound("sound/a.wav", 0);
    int back = SI_RegisterSound("sound\\a.wav", 0);
    EXPECT_NE(slash, back);

    std::string n63 = "sound/" + std::string(53, 'x') + ".wav";
    ASSERT_EQ(63u, n63.size());
    Write(n63, WW_WriteWav(one));
    EXPECT_NE(0, SI_RegisterSound(n63.c_str(), 0));
    Sys_StubTakeOutput();
    EXPECT_EQ(0, SI_RegisterSound((n63 + "x").c_str(), 0));
    EXPECT_EQ("Sound name exceeds MAX_VPATH\n", Sys_StubTakeOutput());
    EXPECT_EQ(0, SI_RegisterSound("", 0));
}

TEST_F(SndMemTest, TheLeastRecentlyUsedSoundMakesRoom) {
    ASSERT_EQ(1536, S_PoolChunks());
    int a = Big("sound/big_a.wav", 600);
    Advance(10);
    int b = Big("sound/big_b.wav", 600);
    Advance(10);
    SI_StartLocalSound(a, 0);  // a is now newer than b
    Advance(10);
    int c = Big("sound/big_c.wav", 600);
    ASSERT_NE(0, a);
    ASSERT_NE(0, b);
    ASSERT_NE(0, c);
    EXPECT_TRUE(s_knownSfx[a].resident);
    EXPECT_FALSE(s_knownSfx[b].resident);
    EXPECT_EQ(nullptr, s_knownSfx[b].firstChunk);
    SI_SoundList();
    std::string list = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, list.find("614400[16bit] : sound/big_b.wav[paged out]\n")) << list;
    EXPECT_NE(std::string::npos, list.find("614400[16bit] : sound/big_c.wav[resident ]\n")) << list;

    // used again, b comes back and the oldest of the others goes
    Advance(10);
    SI_StartLocalSound(b, 0);
    EXPECT_TRUE(s_knownSfx[b].resident);
    EXPECT_NE(nullptr, s_knownSfx[b].firstChunk);
    EXPECT_FALSE(s_knownSfx[a].resident);
}

TEST_F(SndMemTest, ALoadThatEvictionCannotServeFails) {
    // everything else was used in this very millisecond: nothing may be evicted for it
    int a = Big("sound/huge_a.wav", 900);
    int b = Big("sound/huge_b.wav", 900);
    EXPECT_NE(0, a);
    EXPECT_EQ(0, b);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("no sound memory for \"sound/huge_b.wav\""));
    EXPECT_NE(nullptr, s_knownSfx[a].firstChunk);
    // the chunks the failed load took are free again
    Advance(10);
    EXPECT_NE(0, Big("sound/huge_c.wav", 900));
}

// Last in this program: it fills the registry for good.
TEST_F(SndMemTest, AFullRegistryWarnsAndAnswersZero) {
    wwWav_t one;
    one.samples = WW_Samples16({1});
    Write("sound/last.wav", WW_WriteWav(one));
    while (s_numSfx < MAX_SFX) SI_RegisterSound(("sound/none" + std::to_string(s_numSfx) + ".wav").c_str(), 0);
    Sys_StubTakeOutput();
    EXPECT_EQ(0, SI_RegisterSound("sound/last.wav", 0));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("S_FindName: out of sfx_t"));
    EXPECT_EQ(MAX_SFX, s_numSfx);
}
