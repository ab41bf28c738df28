// Adaptive Huffman coding: the tree that grows and rebalances as bytes are counted, the bits of its
// codes, and the in-place compression of whole buffers (the "connect" packet). The fixed message
// codec built on these trees and its fast tables are in msg.cpp.
#include "common.h"

// A compressed buffer carries its length in two bytes.
#define HUFF_SCRATCH 65536

// == bits

void Huff_PutBit(int bit, byte *fout, int *offset) {
    int b = *offset;
    if ((b & 7) == 0) fout[b >> 3] = 0;
    fout[b >> 3] |= (byte)((bit & 1) << (b & 7));
    *offset = b + 1;
}

int Huff_GetBit(const byte *fin, int *offset) {
    int b = *offset;
    *offset = b + 1;
    return (fin[b >> 3] >> (b & 7)) & 1;
}

// == the tree

static huffNode_t **Huff_GetSlot(huff_t *huff) {
    if (huff->freeSlots) {
        huffNode_t **slot = huff->freeSlots;
        huff->freeSlots = reinterpret_cast<huffNode_t **>(*slot);
        return slot;
    }
    return &huff->slots[huff->nextSlot++];
}

static void Huff_FreeSlot(huff_t *huff, huffNode_t **slot) {
    *slot = reinterpret_cast<huffNode_t *>(huff->freeSlots);
    huff->freeSlots = slot;
}

static void Huff_InitTree(huff_t *huff) {
    memset(huff, 0, sizeof(*huff));
    huffNode_t *nyt = &huff->nodes[huff->nextNode++];
    nyt->symbol = HUFF_NYT;
    huff->root = huff->listHead = huff->listTail = huff->leaf[HUFF_NYT] = nyt;
}

void Huff_Init(huffman_t *huff) {
    Huff_InitTree(&huff->compressor);
    Huff_InitTree(&huff->decompressor);
}

// Exchanges the places of a and b in the tree; with a common parent a ends up on the left.
static void Huff_Swap(huff_t *huff, huffNode_t *a, huffNode_t *b) {
    huffNode_t *parA = a->parent, *parB = b->parent;
    if (parA) {
        if (parA->left == a) parA->left = b;
        else parA->right = b;
    } else {
        huff->root = b;
    }
    if (parB) {
        if (parB->left == b) parB->left = a;
        else parB->right = a;
    } else {
        huff->root = a;
    }
    a->parent = parB;
    b->parent = parA;
}

// Exchanges the positions of a and b in the node list, neighbours or not.
static void Huff_SwapList(huffNode_t *a, huffNode_t *b) {
    if (a == b) return;
    if (a->next == b) {  // ... p a b n ...
        huffNode_t *p = a->prev, *n = b->next;
        b->prev = p; b->next = a;
        a->prev = b; a->next = n;
        if (p) p->next = b;
        if (n) n->prev = a;
        return;
    }
    if (b->next == a) {
        Huff_SwapList(b, a);
        return;
    }
    huffNode_t *aPrev = a->prev, *aNext = a->next;
    a->prev = b->prev; a->next = b->next;
    b->prev = aPrev; b->next = aNext;
    if (a->prev) a->prev->next = a;
    if (a->next) a->next->prev = a;
    if (b->prev) b->prev->next = b;
    if (b->next) b->next->prev = b;
}

// Adds one to node's weight and to its ancestors', keeping the list ordered by weight and every
// block's leader furthest along it.
static void Huff_Increment(huff_t *huff, huffNode_t *node) {
    if (!node) return;

    if (node->next && node->next->weight == node->weight) {
        huffNode_t *leader = *node->head;
        if (leader != node->parent) Huff_Swap(huff, leader, node);
        Huff_SwapList(leader, node);
    }

    // leave the old block
    if (node->prev && node->prev->weight == node->weight) {
        *node->head = node->prev;
    } else {
        *node->head = NULL;
        Huff_FreeSlot(huff, node->head);
    }

    node->weight++;

    // join the next block, or lead a new one
    if (node->next && node->next->weight == node->weight) {
        node->head = node->next->head;
    } else {
        node->head = Huff_GetSlot(huff);
        *node->head = node;
    }

    if (node->parent) {
        Huff_Increment(huff, node->parent);
        if (node->prev == node->parent) {
            Huff_SwapList(node, node->parent);
            if (*node->head == node) *node->head = node->parent;
        }
    }
}

void Huff_AddRef(huff_t *huff, byte ch) {
    if (huff->leaf[ch]) {
        Huff_Increment(huff, huff->leaf[ch]);
        return;
    }

    // 257 leaves and 256 internal nodes fit the pool: the count below never runs out.
    huffNode_t *leaf = &huff->nodes[huff->nextNode++];
    huffNode_t *internal = &huff->nodes[huff->nextNode++];
    huffNode_t *nyt = huff->listHead;

    internal->symbol = HUFF_INTERNAL_NODE;
    internal->weight = 1;
    internal->next = nyt->next;
    if (nyt->next) nyt->next->prev = internal;
    if (nyt->next && nyt->next->weight == 1) {
        internal->head = nyt->next->head;
    } else {
        internal->head = Huff_GetSlot(huff);
        *internal->head = internal;
    }
    nyt->next = internal;
    internal->prev = nyt;

    leaf->symbol = ch;
    leaf->weight = 1;
    leaf->next = internal;
    internal->prev = leaf;
    leaf->head = internal->head;
    nyt->next = leaf;
    leaf->prev = nyt;
    leaf->left = leaf->right = NULL;

    // the new internal node takes NYT's place, NYT to its left, the new leaf to its right
    if (nyt->parent) {
        if (nyt->parent->left == nyt) nyt->parent->left = internal;
        else nyt->parent->right = internal;
    } else {
        huff->root = internal;
    }
    internal->left = nyt;
    internal->right = leaf;
    internal->parent = nyt->parent;
    nyt->parent = leaf->parent = internal;

    huff->leaf[ch] = leaf;
    Huff_Increment(huff, internal->parent);
}

// == codes

// The path from the root to node, root step first: 1 for a right child. Returns its length.
static int Huff_Path(const huffNode_t *node, byte path[HUFF_MAX_NODES]) {
    int depth = 0;
    for (const huffNode_t *n = node; n->parent; n = n->parent) depth++;
    int i = depth;
    for (const huffNode_t *n = node; n->parent; n = n->parent) path[--i] = n->parent->right == n;
    return depth;
}

bool Huff_OffsetTransmit(huff_t *huff, int ch, byte *fout, int *offset, int maxbits) {
    if (ch < 0 || ch > HUFF_NYT || !huff->leaf[ch]) return false;
    byte path[HUFF_MAX_NODES];
    int n = Huff_Path(huff->leaf[ch], path);
    if (n > maxbits - *offset) return false;
    for (int i = 0; i < n; i++) Huff_PutBit(path[i], fout, offset);
    return true;
}

bool Huff_Transmit(huff_t *huff, int ch, byte *fout, int *offset, int maxbits) {
    if (ch < 0 || ch > 255) return false;
    if (huff->leaf[ch]) return Huff_OffsetTransmit(huff, ch, fout, offset, maxbits);

    byte path[HUFF_MAX_NODES];
    int n = Huff_Path(huff->leaf[HUFF_NYT], path);
    if (n + 8 > maxbits - *offset) return false;
    for (int i = 0; i < n; i++) Huff_PutBit(path[i], fout, offset);
    for (int i = 7; i >= 0; i--) Huff_PutBit((ch >> i) & 1, fout, offset);
    return true;
}

// Walks from node to a leaf; every bit is checked against maxbits before it is read.
bool Huff_Receive(const huffNode_t *node, int *ch, const byte *fin, int *offset, int maxbits) {
    int b = *offset;
    while (node && node->symbol == HUFF_INTERNAL_NODE) {
        if (b >= maxbits) return false;
        node = Huff_GetBit(fin, &b) ? node->right : node->left;
    }
    if (!node) return false;
    *ch = node->symbol;
    *offset = b;
    return true;
}

void Huff_OffsetReceive(const huffNode_t *node, int *ch, const byte *fin, int *offset, int maxbits) {
    if (!Huff_Receive(node, ch, fin, offset, maxbits)) *ch = 0;
}

// == whole buffers

void Huff_Compress(msg_t *mbuf, int offset) {
    int size = mbuf->cursize - offset;
    if (size <= 0 || offset < 0 || mbuf->cursize > mbuf->maxsize) return;

    byte seq[HUFF_SCRATCH];
    huff_t huff;
    const int maxbits = (HUFF_SCRATCH - 1) * 8;  // room for the closing byte
    const byte *buffer = mbuf->data + offset;

    if (size > 0xffff) {  // the length does not fit its two bytes
        mbuf->overflowed = 1;
        return;
    }
    Huff_InitTree(&huff);
    seq[0] = (byte)(size >> 8);
    seq[1] = (byte)size;
    int bloc = 16;
    for (int i = 0; i < size; i++) {
        if (!Huff_Transmit(&huff, buffer[i], seq, &bloc, maxbits)) {
            mbuf->overflowed = 1;
            return;
        }
        Huff_AddRef(&huff, buffer[i]);
    }

    // One byte more than the bits fill, a zero one when they end on a byte boundary.
    if ((bloc & 7) == 0) seq[bloc >> 3] = 0;
    int length = (bloc + 8) >> 3;
    if (length > mbuf->maxsize - offset) {
        mbuf->overflowed = 1;
        return;
    }
    memcpy(mbuf->data + offset, seq, length);
    mbuf->cursize = offset + length;
}

void Huff_Decompress(msg_t *mbuf, int offset) {
    int size = mbuf->cursize - offset;
    if (size > mbuf->maxsize - offset) size = mbuf->maxsize - offset;
    if (size <= 0 || offset < 0) return;

    byte seq[HUFF_SCRATCH];
    huff_t huff;
    const byte *buffer = mbuf->data + offset;
    const int maxbits = size * 8;

    int count = buffer[0] * 256 + (size > 1 ? buffer[1] : 0);
    if (count > mbuf->maxsize - offset) count = mbuf->maxsize - offset;

    Huff_InitTree(&huff);
    int bloc = 16;
    for (int j = 0; j < count; j++) {
        int ch;
        bool ok = Huff_Receive(huff.root, &ch, buffer, &bloc, maxbits);
        if (ok && ch == HUFF_NYT) {
            if (maxbits - bloc < 8) {
                ok = false;
            } else {
                ch = 0;
                for (int i = 0; i < 8; i++) ch = (ch << 1) | Huff_GetBit(buffer, &bloc);
            }
        }
        if (!ok) {  // the input ran out: the rest is zeros
            memset(seq + j, 0, count - j);
            break;
        }
        seq[j] = (byte)ch;
        Huff_AddRef(&huff, (byte)ch);
    }

    mbuf->cursize = offset + count;
    memcpy(mbuf->data + offset, seq, count);
}
