// Joystick positions to direction bits and keys, ball motion, MIDI messages to keys and the MIDI
// hand-over ring. Portable code: this test runs in the host build as well as under Wine.
#include "platform/win32/win_input_decode.h"

#include "include/keycodes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(InputDecode, AxisValues) {
    EXPECT_FLOAT_EQ(-1.0f, IN_JoyAxisValue(0));
    EXPECT_FLOAT_EQ(0.0f, IN_JoyAxisValue(32768));
    EXPECT_FLOAT_EQ(0.5f, IN_JoyAxisValue(49152));
    EXPECT_FLOAT_EQ(1.0f, IN_JoyAxisValue(65536));
    EXPECT_FLOAT_EQ(1.0f, IN_JoyAxisValue(200000));  // clamped
}

TEST(InputDecode, DirectionBits) {
    const uint32_t centre = 32768;
    const struct {
        uint32_t axes[4];
        int numAxes;
        bool hasPov;
        uint32_t pov;
        uint32_t bits;
    } cases[] = {
        {{0, centre, centre, centre}, 4, false, 0, 1u << 0},         // fully left
        {{65535, centre, centre, centre}, 4, false, 0, 1u << 1},     // right
        {{centre, 0, centre, centre}, 4, false, 0, 1u << 2},         // forward
        {{centre, 65535, 0, 65535}, 4, false, 0, 1u << 3 | 1u << 4 | 1u << 7},
        {{centre, centre, 65535, 0}, 4, false, 0, 1u << 5 | 1u << 6},
        {{centre, centre, 0, 0}, 2, false, 0, 0},                    // Z and R beyond the device's axes
        // exactly at the dead zone: 0.15 x 32768 = 4915.2 from the centre
        {{centre - 4915, centre + 4915, centre, centre}, 4, false, 0, 0},
        {{centre - 4916, centre + 4916, centre, centre}, 4, false, 0, 1u << 0 | 1u << 3},
        {{centre, centre, centre, centre}, 4, true, 0, 1u << 12},
        {{centre, centre, centre, centre}, 4, true, 18000, 1u << 13},
        {{centre, centre, centre, centre}, 4, true, 9000, 1u << 14},
        {{centre, centre, centre, centre}, 4, true, 27000, 1u << 15},
        {{centre, centre, centre, centre}, 4, true, 4500, 0},   // between two directions
        {{centre, centre, centre, centre}, 4, true, 65535, 0},  // centred
        {{centre, centre, centre, centre}, 4, false, 9000, 0},  // no point of view
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.bits, IN_JoyDirectionBits(c.axes, c.numAxes, c.hasPov, c.pov, 0.15f))
            << c.axes[0] << " " << c.axes[1] << " pov " << c.pov;
    }
}

TEST(InputDecode, DirectionKeys) {
    const int keys[16] = {134, 135, 132, 133, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211};
    for (int bit = 0; bit < 16; bit++) EXPECT_EQ(keys[bit], IN_JoyDirectionKey(bit)) << bit;
}

TEST(InputDecode, BallMotion) {
    int dx, dy;
    IN_JoyBallMotion(32768 + 100, 32768 - 100, 0.25f, &dx, &dy);
    EXPECT_EQ(25, dx);
    EXPECT_EQ(-25, dy);
    IN_JoyBallMotion(32768 + 3, 32768 - 3, 0.25f, &dx, &dy);  // truncated toward zero
    EXPECT_EQ(0, dx);
    EXPECT_EQ(0, dy);
}

TEST(InputDecode, MidiMessages) {
    auto msg = [](int status, int note, int velocity) { return (uint32_t)(status | note << 8 | velocity << 16); };
    const struct {
        uint32_t param;
        int channel;
        bool decoded;
        int key, down;
    } cases[] = {
        {msg(0x90, 60, 64), 1, true, 217, 1},   // note on, K_AUX1
        {msg(0x90, 60, 0), 1, true, 217, 0},    // velocity 0: a note off
        {msg(0x80, 60, 64), 1, true, 217, 0},   // note off
        {msg(0x90, 75, 1), 1, true, 232, 1},    // K_AUX16
        {msg(0x90, 76, 1), 1, true, 233, 1},    // K_WORLD_0
        {msg(0x90, 98, 1), 1, true, 255, 1},    // K_WORLD_22
        {msg(0x90, 59, 64), 1, false, 0, 0},
        {msg(0x90, 99, 64), 1, false, 0, 0},
        {msg(0x91, 60, 64), 1, false, 0, 0},    // channel 2
        {msg(0x91, 60, 64), 2, true, 217, 1},
        {msg(0x9f, 61, 64), 16, true, 218, 1},
        {msg(0xB0, 60, 64), 1, false, 0, 0},    // a controller change
        {msg(0xE0, 60, 64), 1, false, 0, 0},
    };
    for (const auto &c : cases) {
        int key = 0, down = 0;
        EXPECT_EQ(c.decoded, IN_MidiDecode(c.param, c.channel, &key, &down)) << std::hex << c.param;
        if (c.decoded) {
            EXPECT_EQ(c.key, key);
            EXPECT_EQ(c.down, down);
        }
    }
}

TEST(InputDecode, MidiRingDropsWhenFullAndKeepsOrder) {
    static midiRing_t ring;
    IN_MidiRingClear(&ring);
    for (int i = 0; i < MIDI_RING_SIZE; i++) EXPECT_TRUE(IN_MidiRingPut(&ring, 217 + i % 39, i & 1));
    EXPECT_FALSE(IN_MidiRingPut(&ring, 217, 1));
    EXPECT_EQ(1u, ring.dropped.load());
    midiKeyEvent_t ev;
    for (int i = 0; i < MIDI_RING_SIZE; i++) {
        ASSERT_TRUE(IN_MidiRingTake(&ring, &ev));
        EXPECT_EQ(217 + i % 39, ev.key);
        EXPECT_EQ(i & 1, ev.down);
    }
    EXPECT_FALSE(IN_MidiRingTake(&ring, &ev));

    // one writer thread, one reader: everything put is taken once, in order
    IN_MidiRingClear(&ring);
    const int total = 100000;
    std::thread writer([] {
        for (int i = 0; i < total;) {
            if (IN_MidiRingPut(&ring, i, 0)) i++;
        }
    });
    std::vector<int> taken;
    while ((int)taken.size() < total) {
        if (IN_MidiRingTake(&ring, &ev)) taken.push_back(ev.key);
    }
    writer.join();
    for (int i = 0; i < total; i++) ASSERT_EQ(i, taken[i]);
}
