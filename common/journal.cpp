// The event journal: recording every event taken from the platform to "journal.dat" and replaying
// them from it, so that a run can be reproduced. Records are written and read field by field as
// little-endian words; the configuration reads of "journaldata.dat" are the file system's.
#include "common.h"

fileHandle_t com_journalFile;
fileHandle_t com_journalDataFile;
cvar_t *com_journal;

void Com_InitJournaling(void) {
    Com_StartupVariable("journal");  // journal is CVAR_INIT: only the command line can set it
    com_journal = Cvar_Get("journal", "0", CVAR_INIT);
    if (!com_journal->integer) return;

    if (com_journal->integer == 1) {
        Com_Printf("Journaling events\n");
        com_journalFile = FS_FOpenFileWrite("journal.dat");
        com_journalDataFile = FS_FOpenFileWrite("journaldata.dat");
    } else if (com_journal->integer == 2) {
        Com_Printf("Replaying journaled events\n");
        FS_FOpenFileRead("journal.dat", &com_journalFile, true);
        FS_FOpenFileRead("journaldata.dat", &com_journalDataFile, true);
    }

    if (!com_journalFile || !com_journalDataFile) {
        Cvar_Set("journal", "0");
        // the one that did open would otherwise hold a handle for the rest of the run
        if (com_journalFile) FS_FCloseFile(com_journalFile);
        if (com_journalDataFile) FS_FCloseFile(com_journalDataFile);
        com_journalFile = 0;
        com_journalDataFile = 0;
        Com_Printf("Couldn't open journal files\n");
    }
}

static void Com_PutLong(byte *p, int32_t v) {
    uint32_t u = (uint32_t)v;
    p[0] = (byte)u;
    p[1] = (byte)(u >> 8);
    p[2] = (byte)(u >> 16);
    p[3] = (byte)(u >> 24);
}

static int32_t Com_GetLong(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// The journal is outside input: a record whose length no event can have would make the event loop
// read or copy past its block, so it ends the replay like a short read.
static V_NORETURN void Com_JournalReadError(void) { Com_Error(ERR_FATAL, "Error reading from journal file"); }

void Com_JournalReadEvent(sysEvent_t *ev) {
    byte record[JOURNAL_RECORD_SIZE];
    if (FS_Read(record, sizeof(record), com_journalFile) != (int)sizeof(record)) Com_JournalReadError();

    ev->evTime = Com_GetLong(record);
    ev->evType = Com_GetLong(record + 4);
    ev->evValue = Com_GetLong(record + 8);
    ev->evValue2 = Com_GetLong(record + 12);
    ev->evDataLength = Com_GetLong(record + 16);
    ev->evData = NULL;  // the sixth word stood for the pointer

    int length = ev->evDataLength;
    if (length < 0 || length > MAX_EVENT_DATA) Com_JournalReadError();
    if (ev->evType == SE_PACKET && length < 20) Com_JournalReadError();  // shorter than its address
    if (!length) return;

    // one spare zero byte: a console text recorded without its terminator still ends
    ev->evData = Z_Malloc(length + 1);
    if (FS_Read(ev->evData, length, com_journalFile) != length) Com_JournalReadError();
}

void Com_JournalWriteEvent(const sysEvent_t *ev) {
    byte record[JOURNAL_RECORD_SIZE];
    Com_PutLong(record, ev->evTime);
    Com_PutLong(record + 4, ev->evType);
    Com_PutLong(record + 8, ev->evValue);
    Com_PutLong(record + 12, ev->evValue2);
    Com_PutLong(record + 16, ev->evDataLength);
    Com_PutLong(record + 20, 0);  // no pointer on disk: the same run gives the same bytes

    if (FS_Write(record, sizeof(record), com_journalFile) != (int)sizeof(record)) {
        Com_Error(ERR_FATAL, "Error writing to journal file");
    }
    if (ev->evDataLength && FS_Write(ev->evData, ev->evDataLength, com_journalFile) != ev->evDataLength) {
        Com_Error(ERR_FATAL, "Error writing to journal file");
    }
}
