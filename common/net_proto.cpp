// The game protocol's payload scrambling (a rolling key over each channel message, the same
// procedure both ways) and the per-side channel wrappers that end, scramble and, on the server,
// queue messages behind a fragmented one. The channel itself is net_chan.cpp.
#include "common.h"

// == scrambling

// XORing only, so scrambling twice with the same key and text gives the original bytes back.
void Netchan_Scramble(byte *data, int start, int end, int key, const char *text) {
    if (!text) text = "";
    byte k = (byte)key;
    int j = 0;
    for (int i = start; i < end; i++) {
        if (j >= MAX_STRING_CHARS || !text[j]) j = 0;
        int c = (byte)text[j];
        if (c > 127 || c == '%') c = '.';
        k ^= (byte)(c << (i & 1));
        data[i] ^= k;
        if (c) j++;  // an empty text stays at its terminator
    }
}

static int Netchan_MessageEnd(const msg_t *msg) { return msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize; }

// Reads count longs in bit-stream mode from byte start, leaving the message's read state as it was:
// the parser reads them again after unscrambling.
static void Netchan_PeekLongs(msg_t *msg, int start, int *values, int count) {
    const int readcount = msg->readcount, bit = msg->bit, oob = msg->oob;
    msg->oob = 0;
    msg->readcount = start;
    msg->bit = start << 3;
    for (int i = 0; i < count; i++) values[i] = MSG_ReadLong(msg);
    msg->readcount = readcount;
    msg->bit = bit;
    msg->oob = oob;
}

static const char *Netchan_Command(const char (*ring)[MAX_STRING_CHARS], int number) {
    return ring ? ring[number & (MAX_RELIABLE_COMMANDS - 1)] : "";
}

// Client message: serverId, messageAcknowledge, reliableAcknowledge, then the scrambled rest.
#define CL_ENCODE_START 12
// Server message: reliableAcknowledge, then the scrambled rest.
#define SV_ENCODE_START 4

void CL_Netchan_Encode(msg_t *msg, int challenge, const char (*serverCommands)[MAX_STRING_CHARS]) {
    const int end = Netchan_MessageEnd(msg);
    if (end <= CL_ENCODE_START) return;
    int header[3];  // serverId, messageAcknowledge, reliableAcknowledge
    Netchan_PeekLongs(msg, 0, header, 3);
    Netchan_Scramble(msg->data, CL_ENCODE_START, end, challenge ^ header[0] ^ header[1],
                     Netchan_Command(serverCommands, header[2]));
}

void SV_Netchan_Decode(msg_t *msg, int challenge, const char (*reliableCommands)[MAX_STRING_CHARS]) {
    const int end = Netchan_MessageEnd(msg);
    const int start = msg->readcount + CL_ENCODE_START;
    if (end <= start) return;
    int header[3];
    Netchan_PeekLongs(msg, msg->readcount, header, 3);
    Netchan_Scramble(msg->data, start, end, challenge ^ header[0] ^ header[1],
                     Netchan_Command(reliableCommands, header[2]));
}

// The key uses the sequence the message is about to be sent with.
void SV_Netchan_Encode(const netchan_t *chan, msg_t *msg, int challenge, const char *lastClientCommand) {
    const int end = Netchan_MessageEnd(msg);
    if (end <= SV_ENCODE_START) return;
    Netchan_Scramble(msg->data, SV_ENCODE_START, end, challenge ^ chan->outgoingSequence, lastClientCommand);
}

void CL_Netchan_Decode(msg_t *msg, int challenge, const char (*reliableCommands)[MAX_STRING_CHARS]) {
    const int end = Netchan_MessageEnd(msg);
    const int start = msg->readcount + SV_ENCODE_START;
    if (end <= start || end < 4) return;
    const int sequence = msg->data[0] | msg->data[1] << 8 | msg->data[2] << 16 | (int)((uint32_t)msg->data[3] << 24);
    int reliableAcknowledge;
    Netchan_PeekLongs(msg, msg->readcount, &reliableAcknowledge, 1);
    Netchan_Scramble(msg->data, start, end, challenge ^ sequence,
                     Netchan_Command(reliableCommands, reliableAcknowledge));
}

// == client side

void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg, int challenge,
                         const char (*serverCommands)[MAX_STRING_CHARS]) {
    MSG_WriteByte(msg, clc_end);
    CL_Netchan_Encode(msg, challenge, serverCommands);
    Netchan_Transmit(chan, msg->cursize, msg->data);
}

void CL_Netchan_TransmitNextFragment(netchan_t *chan) { Netchan_TransmitNextFragment(chan); }

bool CL_Netchan_Process(netchan_t *chan, msg_t *msg, int challenge,
                        const char (*reliableCommands)[MAX_STRING_CHARS]) {
    if (!Netchan_Process(chan, msg)) return false;
    CL_Netchan_Decode(msg, challenge, reliableCommands);
    return true;
}

// == server side and its send queue

static void SV_Netchan_CheckQueue(const netchanQueue_t *queue) {
    if (!queue->tail) {
        Com_Error(ERR_DROP, "netchan queue is not properly initialized in SV_Netchan_TransmitNextFragment\n");
    }
}

void SV_Netchan_ClearQueue(netchanQueue_t *queue) {
    while (queue->head) {
        netchanBuffer_t *next = queue->head->next;
        Z_Free(queue->head);
        queue->head = next;
    }
    queue->tail = &queue->head;
}

// Waiting messages leave as soon as the channel is free, in the call that sent the last fragment,
// each scrambled only now so that its key uses the sequence it really carries, and the command text
// of the acknowledgement it was built with (the client may have sent more commands since). A
// waiting message that is itself fragmented takes the channel, and the ones behind it wait for its
// last fragment.
void SV_Netchan_TransmitNextFragment(netchan_t *chan, netchanQueue_t *queue, int challenge) {
    Netchan_TransmitNextFragment(chan);

    while (!chan->unsentFragments) {
        SV_Netchan_CheckQueue(queue);
        netchanBuffer_t *netbuf = queue->head;
        if (!netbuf) return;

        Com_DPrintf("#462 Netchan_TransmitNextFragment: popping a queued message for transmit\n");
        queue->head = netbuf->next;
        if (queue->head) {
            Com_DPrintf("#462 Netchan_TransmitNextFragment: remaining queued message\n");
        } else {
            Com_DPrintf("#462 Netchan_TransmitNextFragment: emptied queue\n");
            queue->tail = &queue->head;
        }

        // freed before sending: an error in the send must not leave the block behind
        byte data[MAX_MSGLEN];
        char key[MAX_STRING_CHARS];
        msg_t msg;
        MSG_Copy(&msg, data, sizeof(data), &netbuf->msg);
        V_strncpyz(key, netbuf->lastClientCommand, sizeof(key));
        Z_Free(netbuf);
        SV_Netchan_Encode(chan, &msg, challenge, key);
        Netchan_Transmit(chan, msg.cursize, msg.data);
    }
}

void SV_Netchan_Transmit(netchan_t *chan, netchanQueue_t *queue, msg_t *msg, int challenge,
                         const char *lastClientCommand) {
    MSG_WriteByte(msg, svc_end);

    if (!chan->unsentFragments) {
        SV_Netchan_Encode(chan, msg, challenge, lastClientCommand);
        Netchan_Transmit(chan, msg->cursize, msg->data);
        return;
    }

    Com_DPrintf("#462 SV_Netchan_Transmit: unsent fragments, stacked\n");
    SV_Netchan_CheckQueue(queue);
    if (msg->cursize < 0 || msg->cursize > MAX_MSGLEN) {
        Com_Error(ERR_DROP, "Netchan_Transmit: length = %i", msg->cursize);
    }
    netchanBuffer_t *netbuf = (netchanBuffer_t *)Z_Malloc(sizeof(netchanBuffer_t));
    MSG_Copy(&netbuf->msg, netbuf->msgBuffer, sizeof(netbuf->msgBuffer), msg);
    V_strncpyz(netbuf->lastClientCommand, lastClientCommand, sizeof(netbuf->lastClientCommand));
    netbuf->next = NULL;
    *queue->tail = netbuf;
    queue->tail = &netbuf->next;

    // the channel moves on by one fragment; the message leaves with the last one
    SV_Netchan_TransmitNextFragment(chan, queue, challenge);
}

bool SV_Netchan_Process(netchan_t *chan, msg_t *msg, int challenge,
                        const char (*reliableCommands)[MAX_STRING_CHARS]) {
    if (!Netchan_Process(chan, msg)) return false;
    SV_Netchan_Decode(msg, challenge, reliableCommands);
    return true;
}
