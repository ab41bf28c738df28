// The DirectSound output under Wine: the real object and buffer played through the mixer with a
// moving play cursor, and the failures of opening, locking and activation through fake objects put
// where the DirectSound object is made.
#include "win_fixture.h"

#include "sound/snd_local.h"

#include <math.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

// == fake DirectSound objects
struct fakeDs_t {
    HRESULT create8 = S_OK, create = S_OK;  // results of making each version
    HRESULT coop = S_OK, activateCoop = S_OK, hardware = S_OK;
    HRESULT lock = S_OK;
    int lostLocks = 0;  // this many locks report a lost buffer first
    DWORD play = 0;     // play cursor in bytes
    DWORD lastFlags = 0;
    int locks = 0, restores = 0, coopCalls = 0, unlocks = 0;
    std::vector<byte> memory = std::vector<byte>(65536);
};
static fakeDs_t fake;

class FakeBuffer : public IDirectSoundBuffer {
public:
    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void **) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 0; }
    STDMETHOD(GetCaps)(LPDSBCAPS caps) override {
        caps->dwBufferBytes = 65536;
        return S_OK;
    }
    STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD write) override {
        *play = fake.play;
        *write = fake.play;
        return S_OK;
    }
    STDMETHOD(GetFormat)(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetVolume)(LPLONG) override { return E_NOTIMPL; }
    STDMETHOD(GetPan)(LPLONG) override { return E_NOTIMPL; }
    STDMETHOD(GetFrequency)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetStatus)(LPDWORD status) override {
        *status = DSBSTATUS_PLAYING;
        return S_OK;
    }
    STDMETHOD(Initialize)(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return S_OK; }
    STDMETHOD(Lock)(DWORD, DWORD bytes, LPVOID *p1, LPDWORD l1, LPVOID *p2, LPDWORD l2, DWORD) override {
        fake.locks++;
        *p1 = NULL;
        *l1 = 0;
        if (p2) *p2 = NULL;
        if (l2) *l2 = 0;
        if (fake.lostLocks > 0) {
            fake.lostLocks--;
            return DSERR_BUFFERLOST;
        }
        if (FAILED(fake.lock)) return fake.lock;
        *p1 = fake.memory.data();
        *l1 = bytes;
        return S_OK;
    }
    STDMETHOD(Play)(DWORD, DWORD, DWORD) override { return S_OK; }
    STDMETHOD(SetCurrentPosition)(DWORD) override { return S_OK; }
    STDMETHOD(SetFormat)(LPCWAVEFORMATEX) override { return S_OK; }
    STDMETHOD(SetVolume)(LONG) override { return S_OK; }
    STDMETHOD(SetPan)(LONG) override { return S_OK; }
    STDMETHOD(SetFrequency)(DWORD) override { return S_OK; }
    STDMETHOD(Stop)() override { return S_OK; }
    STDMETHOD(Unlock)(LPVOID, DWORD, LPVOID, DWORD) override {
        fake.unlocks++;
        return S_OK;
    }
    STDMETHOD(Restore)() override {
        fake.restores++;
        return S_OK;
    }
};
static FakeBuffer fakeBuffer;

class FakeDirectSound : public IDirectSound8 {
public:
    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void **) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 0; }
    STDMETHOD(CreateSoundBuffer)(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER out, IUnknown *) override {
        fake.lastFlags = desc->dwFlags;
        if ((desc->dwFlags & DSBCAPS_LOCHARDWARE) && FAILED(fake.hardware)) return fake.hardware;
        *out = &fakeBuffer;
        return S_OK;
    }
    STDMETHOD(GetCaps)(LPDSCAPS) override { return E_NOTIMPL; }
    STDMETHOD(DuplicateSoundBuffer)(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override { return E_NOTIMPL; }
    STDMETHOD(SetCooperativeLevel)(HWND, DWORD level) override {
        fake.coopCalls++;
        if (level == DSSCL_NORMAL) return S_OK;
        return fake.coopCalls == 1 ? fake.coop : fake.activateCoop;
    }
    STDMETHOD(Compact)() override { return S_OK; }
    STDMETHOD(GetSpeakerConfig)(LPDWORD) override { return S_OK; }
    STDMETHOD(SetSpeakerConfig)(DWORD) override { return S_OK; }
    STDMETHOD(Initialize)(LPCGUID) override { return S_OK; }
    STDMETHOD(VerifyCertification)(LPDWORD) override { return S_OK; }
};
static FakeDirectSound fakeDs;

static HRESULT Fake_Create(REFCLSID clsid, REFIID, void **object) {
    bool v8 = IsEqualGUID(clsid, CLSID_DirectSound8);
    HRESULT hr = v8 ? fake.create8 : fake.create;
    if (FAILED(hr)) return hr;
    *object = &fakeDs;
    return S_OK;
}

static void Snd_StartCore(void) {
    static bool done;
    Win_InitCore();
    if (done) return;
    done = true;
    Com_InitHunkMemory();
    std::string base = Win_MakeBase("snd_test_base");
    Cvar_Set("fs_basepath", base.c_str());
    Cvar_Set("fs_homepath", base.c_str());
    FS_Startup(BASEGAME);
    Cvar_Set("developer", "1");
}

class WinSndFake : public ::testing::Test {
protected:
    void SetUp() override {
        Snd_StartCore();
        fake = fakeDs_t();
        snddma_create = Fake_Create;
    }
    void TearDown() override {
        SI_Shutdown();
        SNDDMA_Shutdown();
        snddma_create = saved_;
    }
    snddmaCreate_t saved_ = snddma_create;
    Win_PrintCapture print_;
};

TEST_F(WinSndFake, OpeningFallsBackOrFailsWithEverythingReleased) {
    // the older interface: no GETCURRENTPOSITION2; a refused hardware buffer: software
    fake.create8 = E_NOINTERFACE;
    fake.hardware = E_NOTIMPL;
    ASSERT_EQ(1, SNDDMA_Init());
    EXPECT_EQ((DWORD)DSBCAPS_LOCSOFTWARE, fake.lastFlags);
    std::string out = print_.Take();
    EXPECT_NE(std::string::npos, out.find("forced to software.  ok\n")) << out;
    EXPECT_EQ(2, dma.channels);
    EXPECT_EQ(32768, dma.samples);
    EXPECT_EQ(16, dma.samplebits);
    EXPECT_EQ(22050, dma.speed);
    EXPECT_EQ(1, dma.submission_chunk);
    fake.play = 65534;
    EXPECT_EQ(32767, SNDDMA_GetPosition());
    fake.play = 65536;
    EXPECT_EQ(0, SNDDMA_GetPosition());
    SNDDMA_Shutdown();
    EXPECT_EQ(0, SNDDMA_GetPosition());

    fake = fakeDs_t();
    ASSERT_EQ(1, SNDDMA_Init());
    EXPECT_EQ((DWORD)(DSBCAPS_LOCHARDWARE | DSBCAPS_GETCURRENTPOSITION2), fake.lastFlags);
    EXPECT_NE(std::string::npos, print_.Take().find("locked hardware.  ok\n"));
    SNDDMA_Shutdown();

    struct failCase_t {
        const char *what;
        void (*arrange)(void);
    };
    const failCase_t cases[] = {
        {"no object", [] { fake.create8 = fake.create = E_FAIL; }},
        {"cooperative level refused", [] { fake.coop = DSERR_PRIOLEVELNEEDED; }},
    };
    for (const failCase_t &c : cases) {
        SCOPED_TRACE(c.what);
        fake = fakeDs_t();
        c.arrange();
        EXPECT_EQ(0, SNDDMA_Init());
        EXPECT_NE(std::string::npos, print_.Take().find("failed\n"));
        EXPECT_EQ(0, dma.channels + dma.samples + dma.speed);
        EXPECT_EQ(0, SNDDMA_GetPosition());
    }
}

TEST_F(WinSndFake, ALostBufferIsTriedThreeTimesAndAnInvalidCallStopsSound) {
    ASSERT_EQ(1, SNDDMA_Init());
    fake.locks = 0;
    fake.lostLocks = 5;
    SNDDMA_BeginPainting();
    EXPECT_EQ(nullptr, dma.buffer);
    EXPECT_EQ(3, fake.locks);
    EXPECT_EQ(3, fake.restores);
    SNDDMA_EndPainting();  // still unlocks, and the failure is ignored
    fake.lostLocks = 2;
    SNDDMA_BeginPainting();
    EXPECT_EQ(fake.memory.data(), dma.buffer);
    SNDDMA_EndPainting();
    SNDDMA_Shutdown();

    // through the front end: a lock that fails otherwise shuts the whole sound system down
    fake = fakeDs_t();
    SI_Init();
    SI_BeginRegistration();
    ASSERT_NE(0, dma.channels);
    print_.Take();
    fake.lock = DSERR_INVALIDCALL;
    SI_Update();
    EXPECT_NE(std::string::npos, print_.Take().find("SNDDMA_BeginPainting: Lock failed with error 'DSERR_INVALIDCALLS'\n"));
    EXPECT_EQ(0, dma.channels);
    EXPECT_EQ(0, SI_RegisterSound("sound/misc/silence.wav", 0));
}

TEST_F(WinSndFake, AFailedActivationClosesTheOutput) {
    SI_Init();
    SI_BeginRegistration();
    fake.activateCoop = DSERR_PRIOLEVELNEEDED;
    SNDDMA_Activate();
    EXPECT_NE(std::string::npos, print_.Take().find("sound SetCooperativeLevel failed\n"));
    EXPECT_EQ(0, dma.channels + dma.samples + dma.speed);
    SI_Update();  // the back end is still started and must not divide by the empty description
    SI_RawSamples(4, 22050, 2, 2, fake.memory.data(), 1);
    EXPECT_STREQ("DSERR_BUFFERLOST", SNDDMA_ErrorName(DSERR_BUFFERLOST));
    EXPECT_STREQ("DSERR_INVALIDPARAM", SNDDMA_ErrorName(DSERR_INVALIDPARAM));
    EXPECT_STREQ("unknown", SNDDMA_ErrorName(E_FAIL));
}

// == the real DirectSound
TEST(WinSnd, AToneThroughTheMixerPlaysOnRealDirectSound) {
    Snd_StartCore();
    HWND window = NULL;
    if (Win_HaveDisplay()) {
        window = CreateWindowExA(0, "static", "sound", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    }
    g_wv.hWnd = window;  // without a display Wine takes no window at all
    Win_PrintCapture print;
    Cvar_Set("s_testsound", "1");
    SI_Init();
    std::string out = print.Take();
    ASSERT_NE(std::string::npos, out.find("Sound initialization successful.\n")) << out;
    EXPECT_NE(std::string::npos, out.find("forced to software.  ok\n")) << out;
    SI_BeginRegistration();

    int first = -1;
    DWORD until = GetTickCount() + 3000;
    while (GetTickCount() < until) {
        SI_Update();
        if (first < 0) first = snd.soundTime;
        if (snd.soundTime - first > 4410) break;
        Sleep(10);
    }
    EXPECT_GT(snd.soundTime - first, 4410);  // the play cursor moved at least 0.2 s

    // what the last update painted is the tone
    SNDDMA_BeginPainting();
    ASSERT_NE(nullptr, dma.buffer);
    const int16_t *frames = (const int16_t *)dma.buffer;
    for (int f = snd.paintedTime - 200; f < snd.paintedTime; f += 7) {
        int v = (int)(sin(f * 0.1) * 20000 * 256) >> 8;
        EXPECT_EQ(v, frames[(f & 16383) * 2]) << f;
        EXPECT_EQ(v, frames[(f & 16383) * 2 + 1]) << f;
    }
    SNDDMA_EndPainting();
    Cvar_Set("s_testsound", "0");
    SI_Shutdown();
    EXPECT_EQ(0, dma.channels);
    g_wv.hWnd = NULL;
    if (window) DestroyWindow(window);

    // Optional: with VRELL3_SOUND_CAPTURE naming the file that an ALSA "file" plugin over the null
    // device writes (set in the .asoundrc of the HOME that Wine started with; a running program
    // cannot point Wine elsewhere), what reached the device is checked too. Wine's mixer hands it
    // over as 32-bit float stereo at a rate of its own: the tone's peak, 20000 of 32768, on both sides.
    const char *capture = getenv("VRELL3_SOUND_CAPTURE");
    if (!capture) return;
    Sleep(300);  // Wine's mixer thread writes the device's last periods after the buffer is gone
    std::string raw = Win_ReadFile(std::string("Z:") + capture);
    size_t n = raw.size() / 8;
    ASSERT_GT(n, 1000u) << capture;
    float peak = 0;
    size_t sounding = 0, same = 0;
    for (size_t i = 0; i < n; i++) {
        float lr[2];
        memcpy(lr, raw.data() + i * 8, 8);
        if (lr[0] == 0 && lr[1] == 0) continue;
        sounding++;
        same += fabsf(lr[0] - lr[1]) < 1e-6f;
        if (fabsf(lr[0]) > peak) peak = fabsf(lr[0]);
    }
    EXPECT_NEAR(20000.0f / 32768, peak, 0.05f);  // the rate conversion overshoots a little
    EXPECT_GT(sounding, 1000u);
    EXPECT_EQ(sounding, same);
}
