// State of the datagram layer that its tests look into: the loopback slot size and the resets that
// bring the rings and the delay queue back to their start-up state.
#pragma once

#include "common.h"

// A loopback slot holds the largest datagram the engine makes (a full out-of-band text or message).
#define LOOPBACK_SLOT_SIZE MAX_MSGLEN

void NET_ClearLoopback(void);     // both rings empty, counters 0
void NET_ClearPacketQueue(void);  // frees every delayed packet unsent
int NET_PacketQueueLength(void);
