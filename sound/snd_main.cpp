// The sound front end and the start of the base back end: the SI_ entry points forward to the table
// of sound operations and do nothing while it is empty; SI_Init registers the cvars, commands and
// codecs and lets the base back end (S_Init) open the output and fill the table.
#include "snd_local.h"

// Connects the engine's sound calls and console commands to whichever back end filled the table
// si, and holds the start and stop of the base one. SI_Init has S_Init open the output and fill
// the table, then refuses a table with a gap; SI_Shutdown runs the back end's own shutdown before
// zeroing it. The base back end keeps its state in snd, which outlives a restart, as does the
// sound registry. After a start, sound stays muted until S_BeginRegistration is called.
dma_t dma;

// A NULL slot means the operation is unavailable. The table is all NULL before SI_Init, after
// SI_Shutdown, and when sound is disabled or fails to start.
static soundInterface_t si;

cvar_t *s_volume, *s_musicvolume, *s_doppler, *s_khz, *s_mixahead, *s_mixPreStep, *s_show, *s_testsound;
static cvar_t *s_backend, *s_initsound, *s_useOpenAL;

// == front-end commands
static void SI_Play_f(void) {
    if (!si.RegisterSound || !si.StartLocalSound) return;
    for (int i = 1; i < Cmd_Argc(); i++) {
        char name[256];
        // A dot anywhere in the argument means the name is used as typed; otherwise the extension
        // is added, so "play beep" registers beep.wav.
        if (strchr(Cmd_Argv(i), '.')) {
            V_strncpyz(name, Cmd_Argv(i), sizeof(name));
        } else {
            Com_sprintf(name, sizeof(name), "%s.wav", Cmd_Argv(i));
        }
        int h = si.RegisterSound(name, 0);
        // Handle 0 is what registration returns on failure, so nothing is played for it.
        if (h) si.StartLocalSound(h, 6);
    }
}

// With one name the loop is passed as NULL, and the base back end then repeats that same file.
static void SI_Music_f(void) {
    if (!si.StartBackgroundTrack) return;
    int c = Cmd_Argc();
    if (c == 2) {
        si.StartBackgroundTrack(Cmd_Argv(1), NULL);
    } else if (c == 3) {
        si.StartBackgroundTrack(Cmd_Argv(1), Cmd_Argv(2));
    } else {
        Com_Printf("music <musicfile> [loopfile]\n");
    }
}

// Walks the table as an array of pointers, so soundInterface_t must hold nothing but pointers of
// that size. A plain number in it would be misread, and a zero one would make the table invalid.
int SI_ValidInterface(soundInterface_t *t) {
    void **slot = (void **)t;
    for (size_t i = 0; i < sizeof(*t) / sizeof(void *); i++) {
        if (!slot[i]) return 0;
    }
    return 1;
}

int SI_OpenALInit(soundInterface_t *) { return 0; }  // no alternative back end in this engine

void SI_Init(void) {
    Com_Printf("------ Initializing Sound ------\n");
    s_volume = Cvar_Get("s_volume", "0.8", CVAR_ARCHIVE);
    s_musicvolume = Cvar_Get("s_musicvolume", "0.25", CVAR_ARCHIVE);
    s_doppler = Cvar_Get("s_doppler", "1", CVAR_ARCHIVE);
    s_backend = Cvar_Get("s_backend", "", CVAR_ROM);
    s_initsound = Cvar_Get("s_initsound", "1", 0);
    // Returns before the codecs and commands are set up and leaves the table empty, so later SI_
    // calls do nothing. The cvars above exist either way.
    if (!s_initsound->integer) {
        Com_Printf("Sound disabled.\n");
        Com_Printf("--------------------------------\n");
        return;
    }
    S_CodecInit();
    Cmd_AddCommand("play", SI_Play_f);
    Cmd_AddCommand("music", SI_Music_f);
    Cmd_AddCommand("s_list", SI_SoundList);
    Cmd_AddCommand("s_stop", SI_StopAllSounds);
    Cmd_AddCommand("s_info", SI_SoundInfo);

    s_useOpenAL = Cvar_Get("s_useOpenAL", "1", CVAR_ARCHIVE);
    bool started = false;
    if (s_useOpenAL->integer) {
        started = SI_OpenALInit(&si) != 0;
        // Holds only briefly here: SI_OpenALInit returns 0, so the base branch below runs and sets
        // the name to "base".
        Cvar_SetExt("s_backend", "OpenAL", true);
    }
    if (!started) {
        int ok = S_Init(&si);
        Cvar_SetExt("s_backend", "base", true);
        // S_Init fails before it writes to the table. The commands stay registered, but each one
        // finds a NULL slot and does nothing.
        if (!ok) {
            Com_Printf("Sound initialization failed.\n");
            Com_Printf("--------------------------------\n");
            return;
        }
    }
    if (!SI_ValidInterface(&si)) Com_Error(ERR_FATAL, "Sound interface invalid.");
    si.SoundInfo();
    Com_Printf("Sound initialization successful.\n");
    Com_Printf("--------------------------------\n");
}

void SI_Shutdown(void) {
    // Must come before the table is zeroed, since the pointer to the back end's shutdown is lost
    // with it.
    if (si.Shutdown) si.Shutdown();
    memset(&si, 0, sizeof(si));
    Cmd_RemoveCommand("play");
    Cmd_RemoveCommand("music");
    Cmd_RemoveCommand("s_list");
    Cmd_RemoveCommand("s_stop");
    Cmd_RemoveCommand("s_info");
    S_CodecShutdown();
}

// == the base back end
static sndState_t S_ProcessStartState(void) {
    sndState_t s = {};
    s.musicGain = 0.5f;
    s.lastSoundTime = -1;
    return s;
}

sndState_t snd = S_ProcessStartState();

int S_Init(soundInterface_t *t) {
    if (!t) return 0;
    s_khz = Cvar_Get("s_khz", "22", CVAR_ARCHIVE);
    s_mixahead = Cvar_Get("s_mixahead", "0.2", CVAR_ARCHIVE);
    s_mixPreStep = Cvar_Get("s_mixPreStep", "0.05", CVAR_ARCHIVE);
    s_show = Cvar_Get("s_show", "0", CVAR_CHEAT);
    s_testsound = Cvar_Get("s_testsound", "0", CVAR_CHEAT);
    // Nothing in snd or the table has been touched yet, so a failed open leaves both as they were.
    if (!SNDDMA_Init()) return 0;
    snd.started = true;
    // S_BeginRegistration clears this. Until then S_RawSamples and the calls that add loops return
    // at once.
    snd.muted = true;
    // The registry keeps its records and hash chains: a name registered again after a restart
    // finds its old record, so restarts never fill the registry.
    snd.soundTime = 0;
    snd.paintedTime = 0;
    S_StopAllSounds();

    // Every slot must be set here, as SI_Init raises a fatal error on a NULL one. A new operation
    // in soundInterface_t needs its own line.
    t->Shutdown = S_Shutdown;
    t->StartSound = S_StartSound;
    t->StartLocalSound = S_StartLocalSound;
    t->StartBackgroundTrack = S_StartBackgroundTrack;
    t->StopBackgroundTrack = S_StopBackgroundTrack;
    t->RawSamples = S_RawSamples;
    t->StopAllSounds = S_StopAllSounds;
    t->ClearLoopingSounds = S_ClearLoopingSounds;
    t->AddLoopingSound = S_AddLoopingSound;
    t->AddRealLoopingSound = S_AddRealLoopingSound;
    t->StopLoopingSound = S_StopLoopingSound;
    t->Respatialize = S_Respatialize;
    t->UpdateEntityPosition = S_UpdateEntityPosition;
    t->Update = S_Update;
    t->DisableSounds = S_DisableSounds;
    t->BeginRegistration = S_BeginRegistration;
    t->RegisterSound = S_RegisterSound;
    t->ClearSoundBuffer = S_ClearSoundBuffer;
    t->SoundInfo = S_SoundInfo;
    t->SoundList = S_SoundList;
    return 1;
}

// The started check makes a second call harmless. Loaded samples and the registry are kept, but
// with started false S_RegisterSound returns 0 and loops and raw samples are refused.
void S_Shutdown(void) {
    if (!snd.started) return;
    SNDDMA_Shutdown();
    snd.started = false;
    Cmd_RemoveCommand("s_info");
}

void S_SoundInfo(void) {
    Com_Printf("----- Sound Info -----\n");
    if (!snd.started) {
        Com_Printf("sound system not started\n");
    } else {
        // Prints 1 for two channels and 0 for one.
        Com_Printf("%5d stereo\n", dma.channels - 1);
        Com_Printf("%5d samples\n", dma.samples);
        Com_Printf("%5d samplebits\n", dma.samplebits);
        Com_Printf("%5d submission_chunk\n", dma.submission_chunk);
        Com_Printf("%5d speed\n", dma.speed);
        Com_Printf("%p dma buffer\n", (void *)dma.buffer);
        if (snd.music) {
            // This is the name of the loop file: after "music a b" it shows b even while a is
            // still playing.
            Com_Printf("Background file: %s\n", snd.musicLoop);
        } else {
            Com_Printf("No background file.\n");
        }
    }
    Com_Printf("----------------------\n");
}

// == the public entry points
void SI_StartSound(vec3_t origin, int entnum, int entchannel, int sfx) {
    // The slot is tested on each call, here and in the functions below, so the engine may call
    // them before SI_Init or after SI_Shutdown.
    if (si.StartSound) si.StartSound(origin, entnum, entchannel, sfx);
}

void SI_StartLocalSound(int sfx, int channelNum) {
    if (si.StartLocalSound) si.StartLocalSound(sfx, channelNum);
}

void SI_StartBackgroundTrack(const char *intro, const char *loop) {
    if (si.StartBackgroundTrack) si.StartBackgroundTrack(intro, loop);
}

void SI_StopBackgroundTrack(void) {
    if (si.StopBackgroundTrack) si.StopBackgroundTrack();
}

void SI_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume) {
    if (si.RawSamples) si.RawSamples(samples, rate, width, channels, data, volume);
}

void SI_StopAllSounds(void) {
    if (si.StopAllSounds) si.StopAllSounds();
}

void SI_ClearLoopingSounds(int killall) {
    if (si.ClearLoopingSounds) si.ClearLoopingSounds(killall);
}

void SI_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int sfx) {
    if (si.AddLoopingSound) si.AddLoopingSound(entityNum, origin, velocity, sfx);
}

void SI_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, int sfx) {
    if (si.AddRealLoopingSound) si.AddRealLoopingSound(entityNum, origin, velocity, sfx);
}

void SI_StopLoopingSound(int entityNum) {
    if (si.StopLoopingSound) si.StopLoopingSound(entityNum);
}

void SI_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater) {
    if (si.Respatialize) si.Respatialize(entityNum, origin, axis, inwater);
}

void SI_UpdateEntityPosition(int entityNum, const vec3_t origin) {
    if (si.UpdateEntityPosition) si.UpdateEntityPosition(entityNum, origin);
}

void SI_Update(void) {
    if (si.Update) si.Update();
}

void SI_DisableSounds(void) {
    if (si.DisableSounds) si.DisableSounds();
}

void SI_BeginRegistration(void) {
    if (si.BeginRegistration) si.BeginRegistration();
}

int SI_RegisterSound(const char *sample, int compressed) {
    // Without a back end this gives 0, the same value as a failed registration, so callers need no
    // separate case.
    return si.RegisterSound ? si.RegisterSound(sample, compressed) : 0;
}

void SI_ClearSoundBuffer(void) {
    if (si.ClearSoundBuffer) si.ClearSoundBuffer();
}

void SI_SoundInfo(void) {
    if (si.SoundInfo) si.SoundInfo();
}

void SI_SoundList(void) {
    if (si.SoundList) si.SoundList();
}

void SI_RestartRawStream(void) {
    // Writes to snd directly, so it first makes sure that the base back end is the one in the
    // table. With rawEnd at paintedTime, the next raw samples go in where mixing has got to, and
    // whatever was queued beyond that point is overwritten.
    if (si.RawSamples == S_RawSamples && snd.started) snd.rawEnd = snd.paintedTime;
}
