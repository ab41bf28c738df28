// Building and rebuilding the search path: start-up under the CD, base and home roots, shutdown,
// restarts on a new checksum feed or game folder, and keeping in step with a pure server: its pak
// list, the reordered search path, the client's pure checksum answer and the missing paks.
#include "files_local.h"

#include <stdlib.h>

cvar_t *fs_debug;
cvar_t *fs_copyfiles;
cvar_t *fs_cdpath;
cvar_t *fs_basepath;
cvar_t *fs_basegame;
cvar_t *fs_homepath;
cvar_t *fs_gamedirvar;

int fs_checksumFeed;

static int fs_numRefPaks;
static int fs_refPaks[MAX_PURE_PAKS];
static char *fs_refPakNames[MAX_PURE_PAKS];  // zone: game folder, '/', base name
bool fs_pureReordered;
static char fs_lastValidBase[MAX_OSPATH];
static char fs_lastValidGame[MAX_OSPATH];

// == start-up and shutdown

// fs_game arrives from servers: it may only name one folder beside the base game.
static bool FS_IsPlainFolderName(const char *name) {
    if (strchr(name, '/') || strchr(name, '\\') || strchr(name, ':')) return false;
    for (const char *s = name; *s; s++) {
        if (*s != '.') return true;
    }
    return !name[0];  // empty means none; only dots would climb or stay put
}

static void FS_CheckGameFolderCvar(cvar_t *var) {
    if (FS_IsPlainFolderName(var->string)) return;
    Com_Printf("WARNING: %s \"%s\" is not a plain folder name, ignored\n", var->name, var->string);
    Cvar_Set(var->name, "");
}

// Adds the game folder under the CD, base and home roots; the home root only when it is its own.
static void FS_AddUnderRoots(const char *dir, bool homeNeedsBase) {
    if (fs_cdpath->string[0]) FS_AddGameDirectory(fs_cdpath->string, dir);
    if (fs_basepath->string[0]) FS_AddGameDirectory(fs_basepath->string, dir);
    bool home = fs_homepath->string[0] && V_stricmp(fs_homepath->string, fs_basepath->string);
    if (homeNeedsBase && !fs_basepath->string[0]) home = false;
    if (home) FS_AddGameDirectory(fs_homepath->string, dir);
}

void FS_Startup(const char *gameName) {
    Com_Printf("----- FS_Startup -----\n");

    fs_debug = Cvar_Get("fs_debug", "0", 0);
    fs_copyfiles = Cvar_Get("fs_copyfiles", "0", CVAR_INIT);
    fs_cdpath = Cvar_Get("fs_cdpath", Sys_GetCDPath(), CVAR_INIT);
    fs_basepath = Cvar_Get("fs_basepath", Sys_GetInstallPath(), CVAR_INIT);
    fs_basegame = Cvar_Get("fs_basegame", "", CVAR_INIT);
    const char *homePath = Sys_GetHomePath();
    if (!homePath || !homePath[0]) homePath = fs_basepath->string;
    fs_homepath = Cvar_Get("fs_homepath", homePath, CVAR_INIT);
    fs_gamedirvar = Cvar_Get("fs_game", "", CVAR_INIT | CVAR_SYSTEMINFO);
    FS_CheckGameFolderCvar(fs_basegame);
    FS_CheckGameFolderCvar(fs_gamedirvar);
    fs_pakFileCount = 0;

    // each folder added goes in front of the ones before it
    FS_AddUnderRoots(gameName, true);
    if (fs_basegame->string[0] && !V_stricmp(gameName, BASEGAME) && V_stricmp(fs_basegame->string, gameName)) {
        FS_AddUnderRoots(fs_basegame->string, false);
    }
    if (fs_gamedirvar->string[0] && !V_stricmp(gameName, BASEGAME) && V_stricmp(fs_gamedirvar->string, gameName)) {
        FS_AddUnderRoots(fs_gamedirvar->string, false);
    }

    Cmd_AddCommand("path", FS_Path_f);
    Cmd_AddCommand("dir", FS_Dir_f);
    Cmd_AddCommand("fdir", FS_NewDir_f);
    Cmd_AddCommand("touchFile", FS_TouchFile_f);

    FS_ReorderPurePaks();
    FS_Path_f();
    fs_gamedirvar->modified = false;  // what FS_ConditionalRestart compares against

    Com_Printf("----------------------\n");
    Com_Printf("%d files in pk3 files\n", fs_pakFileCount);
}

void FS_Shutdown(bool closeModuleHandles) {
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        fileHandleData_t *fh = &fs_handles[i];
        if (!fh->file.o) continue;
        // a member read through its pak's own record cannot outlive the pak
        bool sharesPak = fh->inPak && !fh->uniqueArchive;
        if ((closeModuleHandles && fh->openLength) || sharesPak) FS_FCloseFile(i);
    }

    searchpath_t *next;
    for (searchpath_t *p = fs_searchPath; p; p = next) {
        next = p->next;
        if (p->pack) FS_FreePak(p->pack);
        if (p->dir) Z_Free(p->dir);
        Z_Free(p);
    }
    fs_searchPath = NULL;

    Cmd_RemoveCommand("path");
    Cmd_RemoveCommand("dir");
    Cmd_RemoveCommand("fdir");
    Cmd_RemoveCommand("touchFile");
}

void FS_InitFilesystem(void) {
    // the command line's roots and game folder must hold for this very first start-up
    Com_StartupVariable("fs_cdpath");
    Com_StartupVariable("fs_basepath");
    Com_StartupVariable("fs_homepath");
    Com_StartupVariable("fs_game");
    Com_StartupVariable("fs_copyfiles");

    FS_Startup(BASEGAME);
    if (FS_ReadFile("default.cfg", NULL) <= 0) Com_Error(ERR_FATAL, "Couldn't load default.cfg");

    V_strncpyz(fs_lastValidBase, fs_basepath->string, sizeof(fs_lastValidBase));
    V_strncpyz(fs_lastValidGame, fs_gamedirvar->string, sizeof(fs_lastValidGame));
}

void FS_Restart(int checksumFeed) {
    FS_Shutdown(true);
    fs_checksumFeed = checksumFeed;
    FS_Startup(BASEGAME);

    if (FS_ReadFile("default.cfg", NULL) <= 0) {
        // a game folder without the base configuration: fall back to the last one that had it
        if (fs_lastValidBase[0]) {
            FS_PureServerSetLoadedPaks("", "");
            Cvar_Set("fs_basepath", fs_lastValidBase);
            Cvar_Set("fs_game", fs_lastValidGame);
            fs_lastValidBase[0] = 0;
            fs_lastValidGame[0] = 0;
            FS_Restart(checksumFeed);
            Com_Error(ERR_DROP, "Invalid game folder\n");
        }
        Com_Error(ERR_FATAL, "Couldn't load default.cfg");
    }

    if (V_stricmp(fs_gamedirvar->string, fs_lastValidGame) && !Com_SafeMode()) {
        Cbuf_AddText("exec v3config.cfg\n");
    }
    V_strncpyz(fs_lastValidBase, fs_basepath->string, sizeof(fs_lastValidBase));
    V_strncpyz(fs_lastValidGame, fs_gamedirvar->string, sizeof(fs_lastValidGame));
}

bool FS_ConditionalRestart(int checksumFeed) {
    if (fs_gamedirvar->modified || checksumFeed != fs_checksumFeed) {
        FS_Restart(checksumFeed);
        return true;
    }
    return false;
}

// == pure server lists

// Checksums arrive as decimal text from the network.
static int FS_ParseChecksum(const char *s) { return (int)strtol(s, NULL, 10); }

void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames) {
    Cmd_TokenizeString(pakSums);
    int c = Cmd_Argc();
    if (c > MAX_PURE_PAKS) c = MAX_PURE_PAKS;
    fs_numPurePaks = c;
    for (int i = 0; i < c; i++) fs_purePaks[i] = FS_ParseChecksum(Cmd_Argv(i));

    if (fs_numPurePaks) {
        Com_DPrintf("Connected to a pure server.\n");
    } else if (fs_pureReordered) {
        Com_DPrintf("FS search reorder is required\n");
        // the restart puts the normal order back; a restart that falls back to the last valid
        // folders withdraws the list again and must not restart once more
        fs_pureReordered = false;
        FS_Restart(fs_checksumFeed);
    }
}

void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames) {
    Cmd_TokenizeString(pakSums);
    int c = Cmd_Argc();
    if (c > MAX_PURE_PAKS) c = MAX_PURE_PAKS;
    for (int i = 0; i < c; i++) fs_refPaks[i] = FS_ParseChecksum(Cmd_Argv(i));

    for (int i = 0; i < MAX_PURE_PAKS; i++) {
        if (fs_refPakNames[i]) Z_Free(fs_refPakNames[i]);
        fs_refPakNames[i] = NULL;
    }

    int d = 0;
    if (pakNames && *pakNames) {
        Cmd_TokenizeString(pakNames);
        d = Cmd_Argc();
        if (d > c) d = c;
        for (int i = 0; i < d; i++) fs_refPakNames[i] = Z_CopyString(Cmd_Argv(i));
    }
    fs_numRefPaks = d < c ? d : c;
}

void FS_ReorderPurePaks(void) {
    if (!fs_numPurePaks) return;
    fs_pureReordered = false;
    searchpath_t **insert = &fs_searchPath;
    for (int i = 0; i < fs_numPurePaks; i++) {
        for (searchpath_t **prev = insert; *prev; prev = &(*prev)->next) {
            searchpath_t *s = *prev;
            if (!s->pack || s->pack->checksum != fs_purePaks[i]) continue;
            *prev = s->next;
            s->next = *insert;
            *insert = s;
            insert = &s->next;
            fs_pureReordered = true;
            break;
        }
    }
}

void FS_ClearPakReferences(int flags) {
    if (!flags) flags = -1;
    for (searchpath_t *s = fs_searchPath; s; s = s->next) {
        if (s->pack) s->pack->referenced &= ~flags;
    }
}

// == pak lists

static void FS_AppendInt(char *info, int value) {
    char num[16];
    Com_sprintf(num, sizeof(num), "%i ", value);
    V_strcat(info, BIG_INFO_STRING, num);
}

const char *FS_LoadedPakChecksums(void) {
    static char info[BIG_INFO_STRING];
    info[0] = 0;
    for (searchpath_t *s = fs_searchPath; s; s = s->next) {
        if (s->pack) FS_AppendInt(info, s->pack->checksum);
    }
    return info;
}

const char *FS_LoadedPakPureChecksums(void) {
    static char info[BIG_INFO_STRING];
    info[0] = 0;
    for (searchpath_t *s = fs_searchPath; s; s = s->next) {
        if (s->pack) FS_AppendInt(info, s->pack->pureChecksum);
    }
    return info;
}

const char *FS_LoadedPakNames(void) {
    static char info[BIG_INFO_STRING];
    info[0] = 0;
    for (searchpath_t *s = fs_searchPath; s; s = s->next) {
        if (!s->pack) continue;
        if (info[0]) V_strcat(info, sizeof(info), " ");
        V_strcat(info, sizeof(info), s->pack->pakBasename);
    }
    return info;
}

// Paks of other game folders always count: a client needs them whatever it read.
static bool FS_PakCountsAsReferenced(const pack_t *pak) {
    return pak->referenced || V_stricmpn(pak->pakGamename, BASEGAME, (int)strlen(BASEGAME));
}

const char *FS_ReferencedPakChecksums(void) {
    static char info[BIG_INFO_STRING];
    info[0] = 0;
    for (searchpath_t *s = fs_searchPath; s; s = s->next) {
        if (s->pack && FS_PakCountsAsReferenced(s->pack)) FS_AppendInt(info, s->pack->checksum);
    }
    return info;
}

const char *FS_ReferencedPakNames(void) {
    static char info[BIG_INFO_STRING];
    info[0] = 0;
    for (searchpath_t *s = fs_searchPath; s; s = s->next) {
        if (!s->pack) continue;
        if (info[0]) V_strcat(info, sizeof(info), " ");
        if (FS_PakCountsAsReferenced(s->pack)) {
            V_strcat(info, sizeof(info), s->pack->pakGamename);
            V_strcat(info, sizeof(info), "/");
            V_strcat(info, sizeof(info), s->pack->pakBasename);
        }
    }
    return info;
}

const char *FS_ReferencedPakPureChecksums(void) {
    static char info[BIG_INFO_STRING];
    info[0] = 0;
    int checksum = fs_checksumFeed;
    int numPaks = 0;
    // the client game's pak, the UI's pak, then every pak read from
    for (int nFlags = FS_CGAME_REF; nFlags; nFlags >>= 1) {
        if (nFlags & FS_GENERAL_REF) V_strcat(info, sizeof(info), "@ ");
        for (searchpath_t *s = fs_searchPath; s; s = s->next) {
            if (!s->pack || !(s->pack->referenced & nFlags)) continue;
            FS_AppendInt(info, s->pack->pureChecksum);
            if (nFlags & (FS_CGAME_REF | FS_UI_REF)) break;
            checksum ^= s->pack->pureChecksum;
            numPaks++;
        }
        if (fs_fakeChecksum) FS_AppendInt(info, fs_fakeChecksum);
    }
    FS_AppendInt(info, checksum ^ numPaks);
    return info;
}

bool FS_CheckDirTraversal(const char *checkdir) {
    return strstr(checkdir, "../") || strstr(checkdir, "..\\");
}

bool FS_IsBasePak(const char *pak, const char *gameFolder) {
    for (int i = 0; i < 9; i++) {
        char name[MAX_OSPATH];
        Com_sprintf(name, sizeof(name), "%s/pak%d", gameFolder, i);
        if (!FS_FilenameCompare(pak, name)) return true;
    }
    return false;
}

bool FS_ComparePaks(char *neededpaks, int len, bool dlstring) {
    if (!fs_numRefPaks) return false;
    *neededpaks = 0;

    for (int i = 0; i < fs_numRefPaks; i++) {
        const char *name = fs_refPakNames[i];
        if (!name || !name[0]) continue;
        // the base game's own paks are never downloaded
        if (FS_IsBasePak(name, BASEGAME) || FS_IsBasePak(name, "orvane")) continue;
        if (FS_CheckDirTraversal(name)) {
            Com_Printf("WARNING: Invalid download name %s\n", name);
            continue;
        }
        bool havepak = false;
        for (searchpath_t *s = fs_searchPath; s && !havepak; s = s->next) {
            if (s->pack && s->pack->checksum == fs_refPaks[i]) havepak = true;
        }
        if (havepak) continue;

        char pakFile[MAX_OSPATH];
        Com_sprintf(pakFile, sizeof(pakFile), "%s.pk3", name);
        bool localExists = FS_SV_FileExists(pakFile);
        if (dlstring) {
            int origpos = (int)strlen(neededpaks);
            V_strcat(neededpaks, len, "@");
            V_strcat(neededpaks, len, pakFile);
            V_strcat(neededpaks, len, "@");
            if (localExists) {
                // a wrong local copy is kept: the download goes beside it
                char localName[MAX_OSPATH];
                Com_sprintf(localName, sizeof(localName), "%s.%08x.pk3", name, (unsigned)fs_refPaks[i]);
                V_strcat(neededpaks, len, localName);
            } else {
                V_strcat(neededpaks, len, pakFile);
            }
            if ((int)strlen(neededpaks) + 1 >= len) {  // cut: an entry must never be half in the list
                neededpaks[origpos] = 0;
                break;
            }
        } else {
            V_strcat(neededpaks, len, pakFile);
            if (localExists) V_strcat(neededpaks, len, " (local file exists with wrong checksum)");
            V_strcat(neededpaks, len, "\n");
        }
    }
    return *neededpaks != 0;
}
