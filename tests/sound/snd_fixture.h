// Shared by the sound tests: the core and a file system over a base folder of the test's own, the
// sound system started on the stand-in output, WAV files written into the base folder, and the
// mixer's clocks put back so every test starts from the same sound time.
#pragma once

#include "sound/snd_local.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_boot.h"
#include "tests/support/sys_snd.h"
#include "tests/support/sys_stub.h"
#include "tests/support/test_errors.h"
#include "tools/wavwrite/wav_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class SndTest : public ::testing::Test {
protected:
    static std::string &Root() {
        static std::string root;
        return root;
    }

    void SetUp() override {
        if (Root().empty()) Root() = Test_StartFileSystem("snd");
        Sys_StubSetClock(clock_ += 100000);
        Sys_BootSetSystemClock(clock_, 0);
        Sys_SndReset();
        Cvar_Set("s_volume", "0.8");
        Cvar_Set("s_musicvolume", "0.25");
        Cvar_Set("s_show", "0");
        Cvar_Set("s_testsound", "0");
        Cvar_Set("s_doppler", "1");
        SI_Init();
        SI_BeginRegistration();
        snd.wrapCount = 0;
        snd.oldPosition = 0;
        snd.lastSoundTime = -1;
        snd.lastMixTime = 0;
        snd.musicGain = 0.5f;
        snd.listenerNumber = 0;
        Sys_StubTakeOutput();
    }

    void TearDown() override { SI_Shutdown(); }

    void Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::filesystem::path p = std::filesystem::path(Root()) / "basev3" / name;
        std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(WW_WriteFile(p.string(), bytes));
    }

    // A 16-bit mono sound at the output rate, registered under a name no other test uses.
    int Sound16(const std::vector<int16_t> &samples, int rate = 22050) {
        wwWav_t w;
        w.rate = rate;
        w.samples = WW_Samples16(samples);
        std::string name = "sound/t" + std::to_string(++serial_) + ".wav";
        Write(name, WW_WriteWav(w));
        return SI_RegisterSound(name.c_str(), 0);
    }

    // One mixer update with the play position at this output frame.
    void MixAt(int frame) {
        sys_snd.position = frame * 2;
        Advance(50);
        SI_Update();
    }

    // The sound system's clock (the common core's milliseconds).
    static void Advance(int msec) { Sys_BootSetSystemClock(Sys_BootSystemClock() + msec, 0); }

    static int16_t Out(int frame, int side) { return Sys_SndSample(frame & 16383, side); }

    static int clock_;
    static int serial_;
};

inline int SndTest::clock_ = 0;
inline int SndTest::serial_ = 0;

// The mixer's arithmetic as the test states it: a 16-bit sample painted at a channel volume and the
// mix volume, then clipped to the output.
inline int Snd_Paint(int s, int volume, int mix) { return (s * (volume * mix)) >> 8; }
inline int Snd_Clip(int painted) {
    int v = painted >> 8;
    return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
}
