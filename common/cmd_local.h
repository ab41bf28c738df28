// Shared by the command buffer (common/cbuf.cpp) and the command table (common/cmd.cpp), and by
// their tests: the buffer's size and the wait count that the "wait" command sets.
#pragma once

#define MAX_CMD_BUFFER 16384  // queued command text, characters

// Runs of Cbuf_Execute to skip; counts below 1 mean none.
void Cbuf_Wait(int count);
