// Shared by the command buffer (common/cbuf.cpp) and the command table (common/cmd.cpp), and by
// their tests: the buffer's size and the wait count that the "wait" command sets.
#pragma once

#define MAX_CMD_BUFFER 16384  // queued command text, characters

// Texts that one run of the buffer may insert before the rest of it is dropped as a runaway loop.
#define MAX_RUN_INSERTS 256
extern int cbuf_runInsertLimit;  // MAX_RUN_INSERTS; a fuzz target lowers it so that every input stays quick

// Runs of Cbuf_Execute to skip; counts below 1 mean none.
void Cbuf_Wait(int count);
