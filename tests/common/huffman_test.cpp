// Huffman coding: the shape of the fixed message tree, the adaptive buffer coder's exact bytes,
// round trips, and decompression of truncated or lying input.
#include "common/common.h"
#include "tests/support/core_fixture.h"

#include <gtest/gtest.h>
#include <queue>
#include <random>
#include <string>
#include <vector>

class HuffmanTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_InitCore();
        MSG_InitHuffman();
    }
};

// The code of a leaf as '0'/'1' characters, root step first.
static std::string CodeOf(const huffNode_t *leaf) {
    std::string s;
    for (const huffNode_t *n = leaf; n->parent; n = n->parent) s.insert(s.begin(), n->parent->right == n ? '1' : '0');
    return s;
}

static std::string Hex(const byte *data, int length) {
    std::string s;
    char b[4];
    for (int i = 0; i < length; i++) {
        snprintf(b, sizeof(b), "%02x", data[i]);
        s += b;
    }
    return s;
}

TEST_F(HuffmanTest, FixedTreeIsACompleteOptimalCode) {
    const huff_t *tree = &msgHuff.compressor;
    EXPECT_EQ(1053340, tree->root->weight);

    // every byte value and NYT is a leaf; Kraft sum exactly 1 in units of 2^-32
    uint64_t kraft = 0;
    int64_t cost = 0;
    int shortest = 99, longest = 0;
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<int64_t>> weights;
    for (int s = 0; s <= HUFF_NYT; s++) {
        const huffNode_t *leaf = tree->leaf[s];
        ASSERT_NE(nullptr, leaf) << s;
        EXPECT_EQ(s, leaf->symbol);
        int length = (int)CodeOf(leaf).size();
        kraft += (uint64_t)1 << (32 - length);
        cost += (int64_t)leaf->weight * length;
        if (s < 256) {
            shortest = std::min(shortest, length);
            longest = std::max(longest, length);
        }
        weights.push(leaf->weight);
    }
    EXPECT_EQ((uint64_t)1 << 32, kraft);
    EXPECT_EQ(2, shortest);
    EXPECT_EQ(11, longest);
    EXPECT_EQ(250315, tree->leaf[0]->weight);
    EXPECT_EQ(13504, tree->leaf[255]->weight);

    // the cost of a code built by repeated merging of the two lightest weights is the optimum
    int64_t optimum = 0;
    while (weights.size() > 1) {
        int64_t a = weights.top();
        weights.pop();
        int64_t b = weights.top();
        weights.pop();
        optimum += a + b;
        weights.push(a + b);
    }
    EXPECT_EQ(optimum, cost);
}

TEST_F(HuffmanTest, FixedCodesOfGivenSymbols) {
    struct {
        int symbol;
        const char *code;
    } cases[] = {{0, "01"}, {1, "11011"}, {8, "10101"}, {255, "001001"}, {HUFF_NYT, "00000000100"}};
    for (const auto &c : cases) {
        EXPECT_EQ(c.code, CodeOf(msgHuff.compressor.leaf[c.symbol])) << c.symbol;
        EXPECT_EQ(c.code, CodeOf(msgHuff.decompressor.leaf[c.symbol])) << c.symbol;
    }

    // The whole table, frozen once the codes above matched: any change of the tree rules shows.
    uint32_t hash = 2166136261u;
    for (int s = 0; s <= HUFF_NYT; s++) {
        for (char c : CodeOf(msgHuff.compressor.leaf[s])) hash = (hash ^ (byte)c) * 16777619u;
        hash = (hash ^ '/') * 16777619u;
    }
    EXPECT_EQ(0x1c5ae0abu, hash);
}

TEST_F(HuffmanTest, TransmitAndReceiveWalkTheTree) {
    byte buf[8];
    for (int v = 0; v < 256; v++) {
        int bit = 0;
        ASSERT_TRUE(Huff_OffsetTransmit(&msgHuff.compressor, v, buf, &bit, 64));
        std::string bits;
        for (int i = 0; i < bit; i++) bits += (buf[i >> 3] >> (i & 7)) & 1 ? '1' : '0';
        EXPECT_EQ(CodeOf(msgHuff.compressor.leaf[v]), bits);

        int ch = -1, in = 0;
        Huff_OffsetReceive(msgHuff.decompressor.root, &ch, buf, &in, bit);
        EXPECT_EQ(v, ch);
        EXPECT_EQ(bit, in);
    }

    // a code that would pass the bound writes nothing; input that ends mid-code decodes nothing
    int bit = 0;
    EXPECT_FALSE(Huff_OffsetTransmit(&msgHuff.compressor, 1, buf, &bit, 4));  // 5-bit code
    EXPECT_EQ(0, bit);
    int ch = 7;
    buf[0] = 0x1b;  // 11011, the code of 1, cut to 4 bits
    Huff_OffsetReceive(msgHuff.decompressor.root, &ch, buf, &bit, 4);
    EXPECT_EQ(0, ch);
    EXPECT_EQ(0, bit);
}

static std::string CompressHex(const std::vector<byte> &in, int offset = 0) {
    byte data[256] = {};
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    memcpy(data, in.data(), in.size());
    msg.cursize = (int)in.size();
    Huff_Compress(&msg, offset);
    return Hex(data, msg.cursize);
}

TEST_F(HuffmanTest, CompressExamples) {
    EXPECT_EQ("00018200", CompressHex({0x41}));
    EXPECT_EQ("00028201", CompressHex({0x41, 0x41}));
    // 'A' as 8 raw bits, 'B' as NYT "0" and 8 raw bits, the second 'B' as "01": 35 bits
    EXPECT_EQ("0003828404", CompressHex({0x41, 0x42, 0x42}));
    // from an offset: the bytes before it stay plain
    EXPECT_EQ("ffff00018200", CompressHex({0xff, 0xff, 0x41}, 2));
    EXPECT_EQ("41", CompressHex({0x41}, 1));  // nothing after the offset: unchanged
}

TEST_F(HuffmanTest, CompressRoundTrips) {
    std::mt19937 rng(5);
    std::vector<std::vector<byte>> inputs;
    std::string text = "connect \"\\challenge\\-12345\\qport\\4711\\protocol\\68\\name\\player\\rate\\25000\"";
    inputs.push_back(std::vector<byte>(text.begin(), text.end()));
    std::vector<byte> all(512);
    for (int i = 0; i < 512; i++) all[i] = (byte)(i * 7);
    inputs.push_back(all);
    for (int n : {1, 2, 3, 100, 4000}) {
        std::vector<byte> r(n);
        for (auto &b : r) b = (byte)(rng() % (n < 100 ? 256 : 20));  // skewed for longer inputs
        inputs.push_back(r);
    }

    for (const auto &in : inputs) {
        std::vector<byte> data(MAX_MSGLEN);
        msg_t msg;
        MSG_Init(&msg, data.data(), (int)data.size());
        memcpy(data.data() + 12, in.data(), in.size());
        memset(data.data(), 0xee, 12);
        msg.cursize = 12 + (int)in.size();
        Huff_Compress(&msg, 12);
        ASSERT_FALSE(msg.overflowed);
        EXPECT_EQ((data[12] << 8) | data[13], (int)in.size());
        Huff_Decompress(&msg, 12);
        ASSERT_EQ(12 + (int)in.size(), msg.cursize);
        EXPECT_EQ(0, memcmp(data.data() + 12, in.data(), in.size())) << in.size();
        for (int i = 0; i < 12; i++) EXPECT_EQ(0xee, data[i]);
    }
}

TEST_F(HuffmanTest, CompressThatWouldNotFitChangesNothing) {
    std::mt19937 rng(9);
    std::vector<byte> data(300);
    for (auto &b : data) b = (byte)rng();
    std::vector<byte> before = data;
    msg_t msg;
    MSG_Init(&msg, data.data(), (int)data.size());
    msg.cursize = (int)data.size();
    Huff_Compress(&msg, 0);  // 300 new bytes cost 9 bits or more each
    EXPECT_TRUE(msg.overflowed);
    EXPECT_EQ(300, msg.cursize);
    EXPECT_EQ(before, data);
}

// Decompresses `input` (cursize = its length) in a buffer of maxsize bytes whose bytes past the
// input hold `fill`; returns the bytes from offset to cursize.
static std::vector<byte> Decompress(const std::vector<byte> &input, int maxsize, byte fill, int offset = 0) {
    std::vector<byte> data(maxsize, fill);
    memcpy(data.data(), input.data(), input.size());
    msg_t msg;
    MSG_Init(&msg, data.data(), maxsize);
    msg.cursize = (int)input.size();
    Huff_Decompress(&msg, offset);
    return std::vector<byte>(data.begin() + offset, data.begin() + msg.cursize);
}

TEST_F(HuffmanTest, DecompressStopsWhereTheInputEnds) {
    using V = std::vector<byte>;
    // a count above the bits present: zeros after the point where they run out
    EXPECT_EQ((V{0x41, 0, 0, 0, 0}), Decompress({0x00, 0x05, 0x82, 0x00}, 64, 0));
    // the count is cut to the room after the offset
    EXPECT_EQ((V{0x41, 0, 0, 0, 0, 0}), Decompress({0x11, 0x11, 0x00, 0xff, 0x82, 0x00}, 8, 0, 2));
    // a lone length byte: the missing one counts as 0, not as the byte after the input
    EXPECT_EQ(V(256, 0), Decompress({0x01}, 512, 0x55));

    // "ABB" cut after 'A' and the first bits of 'B': the bits past the input are never read,
    // whatever the buffer holds there, also inside a code
    V cut = {0x00, 0x03, 0x82, 0x84};  // the last bit of 'B' is missing
    for (byte fill : {0x00, 0xff, 0x5a}) {
        EXPECT_EQ((V{0x41, 0, 0}), Decompress(cut, 64, fill)) << (int)fill;
    }
}

TEST_F(HuffmanTest, DecompressOfArbitraryBytesStaysInside) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; round++) {
        int size = 1 + (int)(rng() % 40);
        // the message fills its buffer exactly: any read or write past it is caught by the sanitizer
        std::vector<byte> data(size);
        for (auto &b : data) b = (byte)rng();
        msg_t msg;
        MSG_Init(&msg, data.data(), size);
        msg.cursize = size;
        Huff_Decompress(&msg, 0);
        EXPECT_LE(msg.cursize, size);
    }
}
