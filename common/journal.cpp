// The event journal: recording to and replaying from "journal.dat" and "journaldata.dat".
#include "common.h"

fileHandle_t com_journalFile;
