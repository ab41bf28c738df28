// Paks sent to clients that lack them: a window of blocks carried in the client's messages, each
// acknowledged, the window resent when acknowledgements stop.
#include "server_local.h"

#include <stdlib.h>

#define MAX_DOWNLOAD_BLKSIZE 2048
#define DOWNLOAD_RESEND_MSEC 1000
#define DOWNLOAD_CODED_MAX (MAX_DOWNLOAD_BLKSIZE * 2)  // a block's element coded: a byte takes at most 11 bits

static bool SV_DownloadsEnabled(void) { return (sv_allowDownload->integer & 1) && !(sv_allowDownload->integer & 4); }

static bool SV_SafeDownloadName(const char *name) {
    return !strstr(name, "..") && !strchr(name, ':') && !strchr(name, '\\') && name[0] != '/';
}

// The referenced pak the client's name matches, as the server names it ("game/pak"), or NULL.
// Only this name is ever opened: the client's text never becomes a path of its own.
static const char *SV_ReferencedPak(const char *requested, char *pak, int pakSize) {
    if (!SV_SafeDownloadName(requested)) return NULL;
    char base[MAX_VPATH];
    V_strncpyz(base, requested, sizeof(base));
    char *ext = strrchr(base, '.');
    if (!ext || V_stricmp(ext + 1, "pk3")) return NULL;
    *ext = 0;

    char names[BIG_INFO_STRING];
    V_strncpyz(names, FS_ReferencedPakNames(), sizeof(names));
    for (char *name = strtok(names, " "); name; name = strtok(NULL, " ")) {
        if (FS_FilenameCompare(name, base)) continue;
        V_strncpyz(pak, name, pakSize);
        return pak;
    }
    return NULL;
}

static void SV_RefuseDownload(client_t *cl, msg_t *msg, const char *text) {
    MSG_WriteByte(msg, svc_download);
    MSG_WriteShort(msg, 0);
    MSG_WriteLong(msg, -1);
    MSG_WriteString(msg, text);
    cl->downloadName[0] = 0;
}

// Decides whether the requested file may go and opens it; false after a refusal.
static bool SV_OpenDownload(client_t *cl, msg_t *msg) {
    int slot = (int)(cl - svs.clients);
    const char *name = cl->downloadName;
    char errorMessage[MAX_STRING_CHARS];

    char pak[MAX_OSPATH];
    const char *found = SV_ReferencedPak(name, pak, sizeof(pak));
    bool orvane = found && FS_IsBasePak(found, "orvane");
    bool basePak = found && (orvane || FS_IsBasePak(found, BASEGAME));

    if (!SV_DownloadsEnabled() || basePak || !found) {
        if (!found) {
            Com_Printf("clientDownload: %d : \"%s\" is not referenced and cannot be downloaded.\n", slot, name);
            Com_sprintf(errorMessage, sizeof(errorMessage), "File \"%s\" is not referenced and cannot be downloaded.",
                        name);
        } else if (basePak) {
            Com_Printf("clientDownload: %d : \"%s\" cannot download zr pk3 files\n", slot, name);
            if (orvane) {
                Com_sprintf(errorMessage, sizeof(errorMessage),
                            "Cannot autodownload Duskward file \"%s\"\nThe Duskward mission pack can be found in your "
                            "local game store.",
                            name);
            } else {
                Com_sprintf(errorMessage, sizeof(errorMessage), "Cannot autodownload zr pk3 file \"%s\"", name);
            }
        } else {
            Com_Printf("clientDownload: %d : \"%s\" download disabled", slot, name);
            if (sv_pure->integer) {
                Com_sprintf(errorMessage, sizeof(errorMessage),
                            "Could not download \"%s\" because autodownloading is disabled on the server.\n\nYou will "
                            "need to get this file elsewhere before you can connect to this pure server.\n",
                            name);
            } else {
                Com_sprintf(errorMessage, sizeof(errorMessage),
                            "Could not download \"%s\" because autodownloading is disabled on the server.\n\nThe server "
                            "you are connecting to is not a pure server, set autodownload to No in your settings and "
                            "you might be able to join the game anyway.\n",
                            name);
            }
        }
        SV_RefuseDownload(cl, msg, errorMessage);
        return false;
    }

    // the server's own name of the pak, never the client's text
    char path[MAX_OSPATH];
    Com_sprintf(path, sizeof(path), "%s.pk3", found);
    int length = SV_SafeDownloadName(path) ? FS_SV_FOpenFileRead(path, &cl->download) : 0;
    if (length <= 0) {
        if (cl->download) FS_FCloseFile(cl->download);
        cl->download = 0;
        Com_Printf("clientDownload: %d : \"%s\" file not found on server\n", slot, name);
        Com_sprintf(errorMessage, sizeof(errorMessage), "File \"%s\" not found on server for autodownloading.\n", name);
        SV_RefuseDownload(cl, msg, errorMessage);
        return false;
    }

    Com_Printf("clientDownload: %d : beginning \"%s\"\n", slot, name);
    cl->downloadGeneration = FS_HandleGeneration(cl->download);
    cl->downloadSize = length;
    cl->downloadCount = 0;
    cl->downloadCurrentBlock = cl->downloadClientBlock = cl->downloadXmitBlock = 0;
    cl->downloadEOF = false;
    return true;
}

// The svc_download element of the block to transmit.
static void SV_WriteDownloadBlock(const client_t *cl, msg_t *msg) {
    int curindex = cl->downloadXmitBlock % MAX_DOWNLOAD_WINDOW;
    int size = cl->downloadBlockSize[curindex];
    MSG_WriteByte(msg, svc_download);
    MSG_WriteShort(msg, cl->downloadXmitBlock);
    if (cl->downloadXmitBlock == 0) MSG_WriteLong(msg, cl->downloadSize);
    MSG_WriteShort(msg, size);
    if (size) MSG_WriteData(msg, cl->downloadBlocks[curindex], size);
}

void SV_WriteDownloadToClient(client_t *cl, msg_t *msg) {
    if (!*cl->downloadName) return;
    if (!cl->download && !SV_OpenDownload(cl, msg)) return;

    while (cl->downloadCurrentBlock - cl->downloadClientBlock < MAX_DOWNLOAD_WINDOW &&
           cl->downloadCount < cl->downloadSize) {
        int curindex = cl->downloadCurrentBlock % MAX_DOWNLOAD_WINDOW;
        if (!cl->downloadBlocks[curindex]) cl->downloadBlocks[curindex] = (byte *)Z_Malloc(MAX_DOWNLOAD_BLKSIZE);
        int size = cl->downloadSize - cl->downloadCount;
        if (size > MAX_DOWNLOAD_BLKSIZE) size = MAX_DOWNLOAD_BLKSIZE;
        int got = FS_Read(cl->downloadBlocks[curindex], size, cl->download);
        if (got < 0) {
            cl->downloadCount = cl->downloadSize;  // the end block follows what was read
            break;
        }
        cl->downloadBlockSize[curindex] = got;
        cl->downloadCount += got;
        cl->downloadCurrentBlock++;
        if (got == 0) {
            cl->downloadCount = cl->downloadSize;  // the file ended early
            cl->downloadCurrentBlock--;
            break;
        }
    }

    if (cl->downloadCount == cl->downloadSize && !cl->downloadEOF &&
        cl->downloadCurrentBlock - cl->downloadClientBlock < MAX_DOWNLOAD_WINDOW) {
        cl->downloadBlockSize[cl->downloadCurrentBlock % MAX_DOWNLOAD_WINDOW] = 0;
        cl->downloadCurrentBlock++;
        cl->downloadEOF = true;
    }

    int rate = SV_BoundedRate(cl);
    int blockspersnap = rate ? (rate * cl->snapshotMsec / 1000 + MAX_DOWNLOAD_BLKSIZE) / MAX_DOWNLOAD_BLKSIZE : 1;
    if (blockspersnap < 1) blockspersnap = 1;

    while (blockspersnap--) {
        if (cl->downloadClientBlock == cl->downloadCurrentBlock) return;  // nothing unacknowledged
        if (cl->downloadXmitBlock == cl->downloadCurrentBlock) {
            if (svs.time - cl->downloadSendTime > DOWNLOAD_RESEND_MSEC) {
                cl->downloadXmitBlock = cl->downloadClientBlock;
            } else {
                return;
            }
        }

        // A block that does not fit waits for the next message: written into a full message it
        // would overflow it, and the whole message would be cleared, every time. Its bytes take
        // more room coded than raw, so the room is measured on the block written aside.
        byte coded[DOWNLOAD_CODED_MAX];
        msg_t block;
        MSG_Init(&block, coded, sizeof(coded));
        SV_WriteDownloadBlock(cl, &block);
        if (msg->bit + block.bit >= (msg->maxsize - 4) * 8) return;  // a write keeps 4 bytes to the end

        SV_WriteDownloadBlock(cl, msg);
        Com_DPrintf("clientDownload: %d : writing block %d\n", (int)(cl - svs.clients), cl->downloadXmitBlock);
        cl->downloadXmitBlock++;
        cl->downloadSendTime = svs.time;
    }
}

void SV_CloseDownload(client_t *cl) {
    if (cl->download) {
        if (FS_HandleIsStill(cl->download, cl->downloadGeneration)) FS_FCloseFile(cl->download);
        cl->download = 0;
    }
    cl->downloadName[0] = 0;
    for (int i = 0; i < MAX_DOWNLOAD_WINDOW; i++) {
        if (cl->downloadBlocks[i]) {
            Z_Free(cl->downloadBlocks[i]);
            cl->downloadBlocks[i] = NULL;
        }
    }
}

void SV_BeginDownload_f(client_t *cl) {
    SV_CloseDownload(cl);
    V_strncpyz(cl->downloadName, Cmd_Argv(1), sizeof(cl->downloadName));
    SV_CleanName(cl->downloadName);  // the client's text reaches the console and the log
}

void SV_NextDownload_f(client_t *cl) {
    if (!*cl->downloadName) return;  // a late acknowledgement of a closed download
    int block = atoi(Cmd_Argv(1));
    int slot = (int)(cl - svs.clients);
    // Only a block the server has read can be acknowledged: one further on would move the window
    // over buffers that hold nothing.
    if (block == cl->downloadClientBlock && block < cl->downloadCurrentBlock) {
        Com_DPrintf("clientDownload: %d : client acknowledge of block %d\n", slot, block);
        if (cl->downloadBlockSize[cl->downloadClientBlock % MAX_DOWNLOAD_WINDOW] == 0) {
            Com_Printf("clientDownload: %d : file \"%s\" completed\n", slot, cl->downloadName);
            SV_CloseDownload(cl);
            return;
        }
        cl->downloadSendTime = svs.time;
        cl->downloadClientBlock++;
        return;
    }
    SV_DropClient(cl, "broken download");
}

void SV_StopDownload_f(client_t *cl) {
    if (*cl->downloadName)
        Com_DPrintf("clientDownload: %d : file \"%s\" aborted\n", (int)(cl - svs.clients), cl->downloadName);
    SV_CloseDownload(cl);
}

void SV_DoneDownload_f(client_t *cl) {
    Com_DPrintf("clientDownload: %s Done\n", cl->name);
    SV_SendClientGameState(cl);
}
