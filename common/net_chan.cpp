// The net channel: sequenced packets over the datagram layer of net_adr.cpp, with stale and
// duplicate packets refused, drops counted, and messages of FRAGMENT_SIZE bytes or more split into
// fragments and rebuilt. Payload scrambling and the per-side wrappers are in net_proto.cpp.
#include "common.h"

cvar_t *showpackets, *showdrop, *net_vport;

static const char *const netsrcNames[2] = {"client", "server"};

void Netchan_Init(int port) {
    port &= 0xffff;
    showpackets = Cvar_Get("showpackets", "0", CVAR_TEMP);
    showdrop = Cvar_Get("showdrop", "0", CVAR_TEMP);
    net_vport = Cvar_Get("net_vport", va("%i", port), CVAR_INIT);
}

static bool Netchan_ShowPackets(void) { return showpackets && showpackets->integer; }
static bool Netchan_ShowDrops(void) { return (showdrop && showdrop->integer) || Netchan_ShowPackets(); }

void Netchan_Setup(netsrc_t sock, netchan_t *chan, netadr_t adr, int vport) {
    memset(chan, 0, sizeof(*chan));
    chan->sock = sock;
    chan->remoteAddress = adr;
    chan->vport = vport;
    chan->incomingSequence = 0;
    chan->outgoingSequence = 1;
}

// A client says who it is with net_vport, whatever its channel stored.
static int Netchan_SentVport(const netchan_t *chan) { return net_vport ? net_vport->integer : chan->vport; }

// == sending

void Netchan_TransmitNextFragment(netchan_t *chan) {
    if (!chan->unsentFragments) return;

    byte send_buf[MAX_PACKETLEN];
    msg_t send;
    MSG_InitOOB(&send, send_buf, sizeof(send_buf));
    MSG_WriteLong(&send, (int)(chan->outgoingSequence | FRAGMENT_BIT));
    if (chan->sock == NS_CLIENT) MSG_WriteShort(&send, Netchan_SentVport(chan));

    int fragmentLength = chan->unsentLength - chan->unsentFragmentStart;
    if (fragmentLength > FRAGMENT_SIZE) fragmentLength = FRAGMENT_SIZE;
    MSG_WriteShort(&send, chan->unsentFragmentStart);
    MSG_WriteShort(&send, fragmentLength);
    MSG_WriteData(&send, chan->unsentBuffer + chan->unsentFragmentStart, fragmentLength);

    NET_SendPacket(chan->sock, send.cursize, send.data, chan->remoteAddress);
    if (Netchan_ShowPackets()) {
        Com_Printf("%s send %4i : s=%i fragment=%i,%i\n", netsrcNames[chan->sock & 1], send.cursize,
                   chan->outgoingSequence, chan->unsentFragmentStart, fragmentLength);
    }

    chan->unsentFragmentStart += fragmentLength;
    // A full fragment tells the receiver that more follow, so a message whose length is a multiple
    // of FRAGMENT_SIZE ends with an empty fragment.
    if (chan->unsentFragmentStart == chan->unsentLength && fragmentLength != FRAGMENT_SIZE) {
        chan->outgoingSequence++;
        chan->unsentFragments = false;
    }
}

void Netchan_Transmit(netchan_t *chan, int length, const byte *data) {
    if (length < 0 || length > MAX_MSGLEN) Com_Error(ERR_DROP, "Netchan_Transmit: length = %i", length);
    chan->unsentFragmentStart = 0;

    if (length >= FRAGMENT_SIZE) {
        chan->unsentFragments = true;
        chan->unsentLength = length;
        memcpy(chan->unsentBuffer, data, length);
        Netchan_TransmitNextFragment(chan);
        return;
    }

    byte send_buf[MAX_PACKETLEN];
    msg_t send;
    MSG_InitOOB(&send, send_buf, sizeof(send_buf));
    MSG_WriteLong(&send, chan->outgoingSequence);
    chan->outgoingSequence++;
    if (chan->sock == NS_CLIENT) MSG_WriteShort(&send, Netchan_SentVport(chan));
    MSG_WriteData(&send, data, length);

    NET_SendPacket(chan->sock, send.cursize, send.data, chan->remoteAddress);
    if (Netchan_ShowPackets()) {
        Com_Printf("%s send %4i : s=%i ack=%i\n", netsrcNames[chan->sock & 1], send.cursize,
                   chan->outgoingSequence - 1, chan->incomingSequence);
    }
}

// == receiving

bool Netchan_Process(netchan_t *chan, msg_t *msg) {
    MSG_BeginReadingOOB(msg);
    int sequence = MSG_ReadLong(msg);
    if (chan->sock == NS_SERVER) MSG_ReadShort(msg);  // the vport: the caller matched it already

    const bool fragmented = ((uint32_t)sequence & FRAGMENT_BIT) != 0;
    int fragmentStart = 0, fragmentLength = 0;
    if (fragmented) {
        sequence = (int)((uint32_t)sequence & ~FRAGMENT_BIT);
        fragmentStart = MSG_ReadShort(msg);
        fragmentLength = MSG_ReadShort(msg);
    }
    const int size = msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;
    if (msg->readcount > size) return false;  // shorter than its own header

    const char *side = netsrcNames[chan->sock & 1];
    if (Netchan_ShowPackets()) {
        if (fragmented) {
            Com_Printf("%s recv %4i : s=%i fragment=%i,%i\n", side, msg->cursize, sequence, fragmentStart,
                       fragmentLength);
        } else {
            Com_Printf("%s recv %4i : s=%i\n", side, msg->cursize, sequence);
        }
    }

    if (sequence <= chan->incomingSequence) {
        if (Netchan_ShowDrops()) {
            Com_Printf("%s:Out of order packet %i at %i\n", NET_AdrToString(chan->remoteAddress), sequence,
                       chan->incomingSequence);
        }
        return false;
    }

    chan->dropped = sequence - (chan->incomingSequence + 1);
    if (chan->dropped > 0 && Netchan_ShowDrops()) {
        Com_Printf("%s:Dropped %i packets at %i\n", NET_AdrToString(chan->remoteAddress), chan->dropped, sequence);
    }

    if (!fragmented) {
        chan->incomingSequence = sequence;
        return true;
    }

    // == fragment reassembly
    if (sequence != chan->fragmentSequence) {
        chan->fragmentSequence = sequence;
        chan->fragmentLength = 0;
    }

    // A missing or early fragment is not kept: what was gathered waits for the expected one.
    if (fragmentStart != chan->fragmentLength) {
        if (Netchan_ShowDrops()) Com_Printf("%s:Dropped a message fragment\n", NET_AdrToString(chan->remoteAddress));
        return false;
    }

    if (fragmentLength < 0 || msg->readcount + fragmentLength > size ||
        chan->fragmentLength + fragmentLength > (int)sizeof(chan->fragmentBuffer)) {
        if (Netchan_ShowDrops()) Com_Printf("%s:illegal fragment length\n", NET_AdrToString(chan->remoteAddress));
        return false;
    }

    memcpy(chan->fragmentBuffer + chan->fragmentLength, msg->data + msg->readcount, fragmentLength);
    chan->fragmentLength += fragmentLength;
    if (fragmentLength == FRAGMENT_SIZE) return false;  // more follow

    if (chan->fragmentLength + 4 > msg->maxsize) {
        Com_Printf("%s:fragmentLength %i > msg->maxsize\n", NET_AdrToString(chan->remoteAddress),
                   chan->fragmentLength);
        return false;
    }

    // The rebuilt message has the sequence in front and no vport; reading goes on at the payload.
    msg->data[0] = (byte)sequence;
    msg->data[1] = (byte)(sequence >> 8);
    msg->data[2] = (byte)(sequence >> 16);
    msg->data[3] = (byte)(sequence >> 24);
    memcpy(msg->data + 4, chan->fragmentBuffer, chan->fragmentLength);
    msg->cursize = chan->fragmentLength + 4;
    chan->fragmentLength = 0;
    msg->readcount = 4;
    msg->bit = 32;
    chan->incomingSequence = sequence;
    return true;
}
