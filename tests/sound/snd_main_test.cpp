// The sound front end: start-up messages and the back end chosen, sound switched off or failing to
// open, the table emptied by a shutdown, and the "play", "music" and "s_info" commands.
#include "snd_fixture.h"

TEST_F(SndTest, StartUpEndsWithTheBaseBackEnd) {
    SI_Shutdown();
    Sys_StubTakeOutput();
    SI_Init();
    std::string out = Sys_StubTakeOutput();
    EXPECT_EQ(0u, out.find("------ Initializing Sound ------\n----- Sound Info -----\n    1 stereo\n32768 samples\n"
                           "   16 samplebits\n    1 submission_chunk\n22050 speed\n")) << out;
    EXPECT_NE(std::string::npos, out.find("No background file.\n----------------------\n"
                                          "Sound initialization successful.\n--------------------------------\n"));
    EXPECT_STREQ("base", Cvar_VariableString("s_backend"));
    EXPECT_EQ(0, S_Init(NULL));
}

TEST_F(SndTest, SoundOffOrAFailedOutputLeavesEveryEntryPointIdle) {
    int h = Sound16({1});
    for (int failing = 0; failing < 2; failing++) {
        SI_Shutdown();
        Sys_StubTakeOutput();
        Cvar_Set("s_initsound", failing ? "1" : "0");
        sys_snd.failInit = failing;
        SI_Init();
        std::string out = Sys_StubTakeOutput();
        EXPECT_NE(std::string::npos, out.find(failing ? "Sound initialization failed.\n" : "Sound disabled.\n")) << out;
        EXPECT_EQ(0, SI_RegisterSound(s_knownSfx[h].name, 0));
        SI_StartLocalSound(h, 0);
        SI_Update();
        // the commands find their slots empty; with sound off they are not there and only the
        // client's refusal prints
        Cmd_ExecuteString("s_info");
        Cmd_ExecuteString("music");
        EXPECT_EQ(failing ? "" : "Unknown command \"s_info\"\nUnknown command \"music\"\n", Sys_StubTakeOutput());
    }
    Cvar_Set("s_initsound", "1");
}

TEST_F(SndTest, PlayRegistersEachNameAndMusicNeedsOneOrTwo) {
    Write("sound/p1.wav", WW_WriteWav([] {
              wwWav_t w;
              w.samples = WW_Samples16({1, 2});
              return w;
          }()));
    Cmd_ExecuteString("play sound/p1 sound/p1.wav sound/nothing.wav");
    int playing = 0;
    for (const soundChannel_t &ch : snd.channels) {
        if (ch.sound && !strcmp(ch.sound->name, "sound/p1.wav")) {
            playing++;
            EXPECT_EQ(6, ch.entityChannel);
        }
    }
    EXPECT_EQ(1, playing);  // the second start came within 50 ms of the first
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("could not find sound/nothing.wav"));
    Cmd_ExecuteString("music");
    Cmd_ExecuteString("music a b c");
    EXPECT_EQ("music <musicfile> [loopfile]\nmusic <musicfile> [loopfile]\n", Sys_StubTakeOutput());

    SI_Shutdown();
    Cmd_ExecuteString("music");
    EXPECT_EQ("Unknown command \"music\"\n", Sys_StubTakeOutput());
    SI_Init();
    SI_BeginRegistration();
    Sys_StubTakeOutput();
    Cmd_ExecuteString("s_stop");
    EXPECT_EQ("", Sys_StubTakeOutput());
}
