// CRC-16 (polynomial 0x1021, start 0xFFFF, no reflection, no final XOR) for the route cache file.
#pragma once

#include <stdint.h>

void CRC_Init(unsigned short *crcvalue);
unsigned short CRC_Value(unsigned short crcvalue);
unsigned short CRC_ProcessString(const unsigned char *data, int length);
