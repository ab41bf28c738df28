// Fetching the paks a server references and the client lacks, over the game connection one block
// per message, and loading the client-game module once nothing more is missing. The server's side
// is server/sv_download.cpp. Blocks are outside input: a file never grows past its announced size,
// its name comes from the server's pak list only, and a failed file leaves nothing behind.
#include "client.h"

static void CL_RemoveTempFile(const char *name) {
    char path[MAX_OSPATH];
    V_strncpyz(path, FS_BuildOSPath(Cvar_VariableString("fs_homepath"), name, ""), sizeof(path));
    int len = (int)strlen(path);
    if (len) path[len - 1] = 0;  // the separator after the empty file part
    FS_Remove(path);
}

void CL_AbortDownload(void) {
    if (clc.download) {
        FS_FCloseFile(clc.download);
        clc.download = 0;
    }
    if (clc.downloadTempName[0]) CL_RemoveTempFile(clc.downloadTempName);
    clc.downloadTempName[0] = 0;
    clc.downloadName[0] = 0;
    Cvar_Set("cl_downloadName", "");
}

static void CL_BeginDownload(const char *localName, const char *remoteName) {
    Com_DPrintf("***** CL_BeginDownload *****\nLocalname: %s\nRemotename: %s\n****************************\n",
                localName, remoteName);
    V_strncpyz(clc.downloadName, localName, sizeof(clc.downloadName));
    Com_sprintf(clc.downloadTempName, sizeof(clc.downloadTempName), "%s.tmp", localName);
    Cvar_Set("cl_downloadName", remoteName);
    Cvar_Set("cl_downloadSize", "0");
    Cvar_Set("cl_downloadCount", "0");
    Cvar_SetValue("cl_downloadTime", (float)cls.realtime);
    clc.downloadBlock = 0;
    clc.downloadCount = 0;
    clc.downloadSize = 0;
    CL_AddReliableCommand(va("download %s", remoteName));
}

// A name the file system gave for a missing pak: a ".pk3" file that stays in the home folder.
static bool CL_DownloadNameValid(const char *name) {
    int len = (int)strlen(name);
    if (len < 5 || V_stricmp(name + len - 4, ".pk3")) return false;
    if (name[0] == '/' || name[0] == '\\' || strchr(name, ':') || strstr(name, "..")) return false;
    return !FS_CheckDirTraversal(name);
}

void CL_NextDownload(void) {
    while (clc.downloadList[0]) {
        char *s = clc.downloadList;
        if (*s == '@') s++;
        char *remoteName = s;
        char *sep = strchr(s, '@');
        if (!sep) break;  // the list is finished
        *sep = 0;
        char *localName = sep + 1;
        char *rest = strchr(localName, '@');
        if (rest) *rest = 0;

        if (cl_allowDownload->integer & 4) {
            Com_Error(ERR_DROP, "UDP Downloads are disabled on your client. (cl_allowDownload is %d)",
                      cl_allowDownload->integer);
        }
        char remote[MAX_OSPATH], local[MAX_OSPATH];
        V_strncpyz(remote, remoteName, sizeof(remote));
        V_strncpyz(local, localName, sizeof(local));
        // the rest of the list moves to the front
        if (rest) {
            *rest = '@';
            memmove(clc.downloadList, rest, strlen(rest) + 1);
        } else {
            clc.downloadList[0] = 0;
        }
        if (!CL_DownloadNameValid(local) || !CL_DownloadNameValid(remote)) {
            Com_Printf("^3WARNING: refusing to download %s\n", local);
            continue;
        }
        CL_BeginDownload(local, remote);
        clc.downloadRestart = 1;
        return;
    }
    CL_DownloadsComplete();
}

void CL_InitDownloads(void) {
    char missingfiles[MAX_INFO_STRING];
    if (cl_allowDownload->integer & 1) {
        if (FS_ComparePaks(clc.downloadList, sizeof(clc.downloadList), true)) {
            Com_Printf("Need paks: %s\n", clc.downloadList);
            if (clc.downloadList[0]) {
                cls.state = CONN_CONNECTED;
                CL_NextDownload();
                return;
            }
        }
    } else if (FS_ComparePaks(missingfiles, sizeof(missingfiles), false)) {
        Com_Printf("\nWARNING: You are missing some files referenced by the server:\n%s"
                   "You might not be able to join the game\n"
                   "Go to the setting menu to turn on autodownload, or get the file elsewhere\n\n",
                   missingfiles);
    }
    CL_DownloadsComplete();
}

void CL_DownloadsComplete(void) {
    if (clc.downloadRestart) {
        clc.downloadRestart = 0;
        FS_Restart(clc.checksumFeed);  // the new paks join the search path
        CL_AddReliableCommand("donedl");  // the server answers with a new game state
        return;
    }

    cls.state = CONN_LOADING;
    Com_EventLoop();  // pending packets and window events
    if (cls.state != CONN_LOADING) return;  // the connection dropped meanwhile

    Cvar_Set("r_uiFullScreen", "0");
    CL_FlushMemory();
    cls.cgameStarted = 1;
    CL_InitCGame();
    CL_SendPureChecksums();
    // three at once, so that the server learns quickly that the client is loaded
    CL_WritePacket();
    CL_WritePacket();
    CL_WritePacket();
}

void CL_ParseDownload(msg_t *msg) {
    if (!clc.downloadTempName[0]) {
        Com_Printf("Server sending download, but no download was requested\n");
        CL_AddReliableCommand("stopdl");
        return;
    }

    // block numbers travel in 16 bits; only the very first block carries the size (and a repeat
    // of it, which comes while the count is still small)
    int block = MSG_ReadShort(msg) & 0xffff;
    if (block == 0 && clc.downloadBlock < 0x10000) {
        int announced = MSG_ReadLong(msg);
        if (clc.downloadBlock == 0) {
            clc.downloadSize = announced;
            Cvar_SetValue("cl_downloadSize", (float)clc.downloadSize);
            if (clc.downloadSize < 0) {
                // the server's reason is outside text: never a format
                char reason[MAX_STRING_CHARS];
                V_strncpyz(reason, MSG_ReadString(msg), sizeof(reason));
                CL_AbortDownload();
                Com_Error(ERR_DROP, "%s", reason);
            }
        }
    }

    int size = MSG_ReadShort(msg);
    if (size < 0 || size > MAX_MSGLEN) {
        CL_AbortDownload();
        Com_Error(ERR_DROP, "CL_ParseDownload: Invalid size %d for download chunk.", size);
    }
    static byte data[MAX_MSGLEN];
    MSG_ReadData(msg, data, size);

    if ((clc.downloadBlock & 0xffff) != block) {
        Com_DPrintf("CL_ParseDownload: Expected block %d, got %d\n", clc.downloadBlock, block);
        return;
    }

    // more than was announced is no longer the file the server described
    if ((int64_t)clc.downloadCount + size > clc.downloadSize) {
        Com_Printf("Download %s sends more than its %d bytes, dropped\n", clc.downloadName, clc.downloadSize);
        CL_AbortDownload();
        CL_AddReliableCommand("stopdl");
        CL_NextDownload();
        return;
    }

    if (!clc.download) {
        clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
        if (!clc.download) {
            Com_Printf("Could not create %s\n", clc.downloadTempName);
            CL_AddReliableCommand("stopdl");
            clc.downloadTempName[0] = 0;
            clc.downloadName[0] = 0;
            CL_NextDownload();
            return;
        }
    }

    if (size && FS_Write(data, size, clc.download) != size) {
        CL_AbortDownload();
        CL_AddReliableCommand("stopdl");
        CL_NextDownload();
        return;
    }
    CL_AddReliableCommand(va("nextdl %d", clc.downloadBlock));
    clc.downloadBlock++;
    clc.downloadCount += size;
    Cvar_SetValue("cl_downloadCount", (float)clc.downloadCount);

    if (!size) {
        FS_FCloseFile(clc.download);
        clc.download = 0;
        if (clc.downloadCount != clc.downloadSize) {
            Com_Printf("Download %s ended after %d of %d bytes, dropped\n", clc.downloadName, clc.downloadCount,
                       clc.downloadSize);
            CL_AbortDownload();
        } else {
            FS_SV_Rename(clc.downloadTempName, clc.downloadName);
            clc.downloadTempName[0] = 0;
            clc.downloadName[0] = 0;
            Cvar_Set("cl_downloadName", "");
        }
        // the acknowledgement leaves now
        CL_WritePacket();
        CL_WritePacket();
        CL_NextDownload();
    }
}
