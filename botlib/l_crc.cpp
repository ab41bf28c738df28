// CRC-16 of the route cache file, byte-wise over a table built once from the polynomial.
#include "botlib/l_crc.h"

// Computes a 16-bit checksum one byte at a time, with the table filled by the first call that
// needs it.
#define CRC_INIT_VALUE 0xffff

static unsigned short crctable[256];
static bool crctableBuilt;

static void CRC_BuildTable(void) {
    for (int i = 0; i < 256; i++) {
        unsigned short c = (unsigned short)(i << 8);
        for (int b = 0; b < 8; b++) c = (unsigned short)(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
        crctable[i] = c;
    }
    crctableBuilt = true;
}

void CRC_Init(unsigned short *crcvalue) { *crcvalue = CRC_INIT_VALUE; }

unsigned short CRC_Value(unsigned short crcvalue) { return crcvalue; }

unsigned short CRC_ProcessString(const unsigned char *data, int length) {
    if (!crctableBuilt) CRC_BuildTable();
    unsigned short crc;
    CRC_Init(&crc);
    // The high byte of crc and the data byte together pick the table entry; a length of 0 or less
    // leaves the result at 0xffff.
    for (int i = 0; i < length; i++) crc = (unsigned short)((crc << 8) ^ crctable[((crc >> 8) ^ data[i]) & 0xff]);
    return CRC_Value(crc);
}
