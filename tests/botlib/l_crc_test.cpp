// CRC-16 against the published check value of its parameters and the empty input.
#include "botlib/l_crc.h"

#include <gtest/gtest.h>

TEST(Crc, CheckValues) {
    EXPECT_EQ(CRC_ProcessString((const unsigned char *)"123456789", 9), 0x29B1);
    EXPECT_EQ(CRC_ProcessString((const unsigned char *)"", 0), 0xFFFF);
    EXPECT_EQ(CRC_ProcessString((const unsigned char *)"A", 1), 0xB915);
    unsigned short crc = 0;
    CRC_Init(&crc);
    EXPECT_EQ(CRC_Value(crc), 0xFFFF);
}
