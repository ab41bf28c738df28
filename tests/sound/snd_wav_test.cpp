// WAV files as sounds: the format fields and chunk walk, conversion to 16-bit samples at the output
// rate, members of stored and deflated paks, music streams, and the refusal of every malformed file
// with the format message and handle 0.
#include "snd_fixture.h"

// Each test builds a WAV image in memory, writes it through the fixture, registers it by name and
// then checks the handle, the printed text and the samples kept in the pool. Stored reads those
// samples back by following the sound's chain of 1024-sample chunks: sample 1023 is the last of
// the first chunk, and sample 1024 is entry 0 of the next. If the chain ends before sampleCount,
// the result is short and the comparison fails. Reading the output also clears it, so each search
// sees only the text printed since the last one.
static std::vector<int16_t> Stored(int h) {
    const sfx_t *sfx = &s_knownSfx[h];
    std::vector<int16_t> out;
    const sndBuffer_t *chunk = sfx->firstChunk;
    for (int i = 0; i < sfx->sampleCount && chunk; i++) {
        out.push_back(chunk->samples[i & 1023]);
        if ((i & 1023) == 1023) chunk = chunk->next;
    }
    return out;
}

class SndWavTest : public SndTest {
protected:
    // The file has to exist before its name is registered; the result is the handle, 0 for a
    // refused file.
    int Register(const std::string &name, const wwWav_t &w) {
        Write(name, WW_WriteWav(w));
        return SI_RegisterSound(name.c_str(), 0);
    }
    static wwWav_t Mono(std::vector<int16_t> s, int rate = 22050) {
        wwWav_t w;
        w.rate = rate;
        w.samples = WW_Samples16(s);
        return w;
    }
};

TEST_F(SndWavTest, MalformedFilesAreRefusedWithHandleZero) {
    // Eight samples are 16 bytes, so a data length of 17 in the first case is a single byte too
    // many.
    const std::vector<int16_t> s = {1, 2, 3, 4, 5, 6, 7, 8};
    struct badCase_t {
        const char *what;
        void (*change)(wwWav_t &w);
        const char *message;
    };
    const badCase_t cases[] = {
        {"data longer than the file", [](wwWav_t &w) { w.dataLength = 17; }, "runs past the end"},
        {"truncated samples", [](wwWav_t &w) { w.truncate = 50; }, "runs past the end"},
        {"chunk skip past the end",
         [](wwWav_t &w) {
             // The RIFF header and format chunk take 36 bytes and the LIST header 8, so its body
             // would end at byte 144. The cut at 60 falls inside it, and the walk has to give up
             // before any data chunk.
             w.beforeData.push_back({"LIST", std::vector<uint8_t>(100, 7)});
             w.truncate = 60;
         },
         "Couldn't find \"data\""},
        {"extra format bytes past the end", [](wwWav_t &w) { w.fmtLength = 100000; }, "past the end"},
        {"negative data length", [](wwWav_t &w) { w.dataLength = -2; }, "Negative chunk length"},
        {"no channels", [](wwWav_t &w) { w.channels = 0; }, "not supported"},
        {"three channels", [](wwWav_t &w) { w.channels = 3; }, "not supported"},
        {"negative channels", [](wwWav_t &w) { w.channels = -1; }, "not supported"},
        {"24-bit", [](wwWav_t &w) { w.bits = 24; }, "not supported"},
        {"4-bit", [](wwWav_t &w) { w.bits = 4; }, "Less than 8 bit sound is not supported"},
        {"rate 0", [](wwWav_t &w) { w.rate = 0; }, "not supported"},
        {"negative rate", [](wwWav_t &w) { w.rate = -22050; }, "not supported"},
        {"format chunk of 14 bytes", [](wwWav_t &w) { w.fmtLength = 14; }, "shorter than 16 bytes"},
        {"no format chunk", [](wwWav_t &w) { w.omitFmt = true; }, "Couldn't find \"fmt\""},
        {"no data chunk", [](wwWav_t &w) { w.omitData = true; }, "Couldn't find \"data\""},
        {"no samples", [](wwWav_t &w) { w.samples.clear(); }, "Incorrect/unsupported format"},
        {"1 Hz: more samples than the pool at 22050 Hz",
         [](wwWav_t &w) {
             // 1000 samples at 1 Hz become 22,050,000 at 22050 Hz.
             w.rate = 1;
             w.samples = WW_Samples16(std::vector<int16_t>(1000, 1));
         },
         "Incorrect/unsupported format"},
        {"more than 22050 Hz down to nothing",
         [](wwWav_t &w) {
             // The step is about 90.7 source samples per output sample, so three samples round
             // down to none.
             w.rate = 2000000;
             w.samples = WW_Samples16({1, 2, 3});
         },
         "Incorrect/unsupported format"},
    };
    int n = 0;
    for (const badCase_t &c : cases) {
        SCOPED_TRACE(c.what);
        // A new valid file per case, so that changes do not add up.
        wwWav_t w = Mono(s);
        c.change(w);
        // With its own name, no case can be answered by the entry of an earlier one.
        std::string name = "sound/bad" + std::to_string(n++) + ".wav";
        EXPECT_EQ(0, Register(name, w));
        std::string out = Sys_StubTakeOutput();
        EXPECT_NE(std::string::npos, out.find(c.message)) << out;
        EXPECT_NE(std::string::npos, out.find("could not find " + name + " - using default")) << out;
    }
}

TEST_F(SndWavTest, SamplesAreStoredAtTheOutputRate) {
    std::vector<int16_t> s;
    // 3000 samples fill two chunks and 952 entries of a third, so the comparison crosses chunk
    // borders. The values all differ, which makes a shifted or repeated sample show.
    for (int i = 0; i < 3000; i++) s.push_back((int16_t)(i * 21 - 30000));

    // extra format bytes and an odd chunk before the data are skipped, the pad byte with it
    wwWav_t odd = Mono(s);
    odd.fmtExtra = {0, 0};
    // Both added chunks have odd lengths, 3 and 5 bytes; a missed pad byte would put the next
    // chunk header off by one.
    odd.beforeFmt.push_back({"junk", {1, 2, 3}});
    odd.beforeData.push_back({"LIST", {9, 9, 9, 9, 9}});
    int h = Register("sound/odd.wav", odd);
    // Stops the test here, since Stored(0) would read table entry 0 instead of this file's sound.
    ASSERT_NE(0, h);
    EXPECT_EQ(s, Stored(h));

    int fast = Register("sound/fast.wav", Mono(s, 44100));
    // 44100 to 22050 Hz is a step of two: source samples 0, 2, 4 and so on, 1500 in all, without
    // averaging.
    std::vector<int16_t> everySecond;
    for (size_t i = 0; i < s.size(); i += 2) everySecond.push_back(s[i]);
    EXPECT_EQ(everySecond, Stored(fast));

    int slow = Register("sound/slow.wav", Mono(s, 11025));
    // At half the output rate each sample is repeated, not interpolated, giving 6000.
    std::vector<int16_t> twice;
    for (int16_t v : s) twice.insert(twice.end(), {v, v});
    EXPECT_EQ(twice, Stored(slow));

    wwWav_t bytes;
    bytes.bits = 8;
    bytes.samples = {0x80, 0xff, 0x00, 0x81};
    int b = Register("sound/bytes.wav", bytes);
    // 8-bit samples are unsigned around 0x80 and scaled by 256: 0xff is 127 * 256 = 0x7f00, and
    // 0x00 is -128 * 256 = -32768.
    EXPECT_EQ((std::vector<int16_t>{0, 0x7f00, -32768, 0x100}), Stored(b));

    // two channels are read as one run: the interleaved samples of the first half
    wwWav_t stereo = Mono({10, 20, 30, 40, 50, 60});
    stereo.channels = 2;
    EXPECT_EQ((std::vector<int16_t>{10, 20, 30}), Stored(Register("sound/stereo.wav", stereo)));
}

TEST_F(SndWavTest, NamesFindTheirCodec) {
    Register("sound/plain.wav", Mono({5, 6}));
    int h = SI_RegisterSound("sound/plain", 0);  // ".wav" added when that file exists
    EXPECT_NE(0, h);
    EXPECT_EQ((std::vector<int16_t>{5, 6}), Stored(h));
    EXPECT_EQ(0, SI_RegisterSound("sound/missing", 0));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Unknown extension for sound/missing"));
    // The extension starts at the first dot after the last slash, so dots in folder names do not
    // count, but "two.dots.wav" below yields ".dots.wav", which no codec has.
    EXPECT_STREQ(".x.wav", S_FileExtension("sound/a.b/c.x.wav"));
    EXPECT_EQ(0, SI_RegisterSound("sound/two.dots.wav", 0));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Unknown extension for sound/two.dots.wav"));
}

TEST_F(SndWavTest, PakMembersStoredAndDeflatedLoadAlike) {
    std::vector<int16_t> s;
    for (int i = 0; i < 5000; i++) s.push_back((int16_t)(i * 7));
    wwWav_t w = Mono(s);
    w.fmtExtra = std::vector<uint8_t>(300, 1);  // skipped by reading forwards in a deflated member
    w.beforeData.push_back({"LIST", std::vector<uint8_t>(777, 3)});
    std::vector<uint8_t> file = WW_WriteWav(w);
    Write("zsounds.pk3", WW_WriteZip({{"sound/pk_stored.wav", file, false}, {"sound/pk_deflated.wav", file, true}}));
    // The pak was written after the file system started; the restart makes it search the folder
    // again and find it.
    FS_Shutdown(true);
    FS_Startup(BASEGAME);
    int stored = SI_RegisterSound("sound/pk_stored.wav", 0);
    int deflated = SI_RegisterSound("sound/pk_deflated.wav", 0);
    ASSERT_NE(0, stored);
    ASSERT_NE(0, deflated);
    EXPECT_EQ(s, Stored(stored));
    EXPECT_EQ(s, Stored(deflated));

    soundStream_t *stream = S_CodecOpenStream("sound/pk_deflated.wav");
    ASSERT_NE(nullptr, stream);
    std::vector<uint8_t> buf(20000);
    // 5000 samples of 16 bits are 10000 bytes, hence reads of 8000, 2000 and then 0 at the end.
    EXPECT_EQ(8000, S_CodecReadStream(stream, 8000, buf.data()));
    EXPECT_EQ(2000, S_CodecReadStream(stream, 8000, buf.data()));  // what remained, not what was asked
    EXPECT_EQ(0, S_CodecReadStream(stream, 8000, buf.data()));
    S_CodecCloseStream(stream);
}
