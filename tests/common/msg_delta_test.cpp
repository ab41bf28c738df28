// Delta encoding: the wire layout of each entity and player field (rows, widths, names), the float
// forms, the keyed user commands, round trips of seeded random records, bad counts and numbers,
// the cl_shownet traces and frozen golden messages.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <math.h>
#include <random>
#include <string>
#include <vector>

// Checks the delta coder from both ends: ExpectStream takes the writer's output apart bit field by
// bit field, and the delta readers then rebuild records that are compared with those sent. The
// tables entityWire and playerWire drive the single-field and random tests, with Word and SetWord
// reaching a field by its byte offset. All tests use the fixture's one buffer and msg, so a
// message is written first, rewound with MSG_BeginReading, and dropped with MSG_Clear before the
// next. Calls that must fail run inside ExpectError.
class MsgDeltaTest : public ::testing::Test {
protected:
    byte data[MAX_MSGLEN];
    msg_t msg;

    void SetUp() override {
        Test_InitCore();
        Cvar_Set("cl_shownet", "0");
        // Drops whatever the start-up printed, because some tests compare the whole captured
        // output.
        Sys_StubTakeOutput();
        memset(data, 0, sizeof(data));
        MSG_Init(&msg, data, sizeof(data));
    }

    // The cvar outlives the fixture object; left at a tracing level it would make later reads
    // print.
    void TearDown() override { Cvar_Set("cl_shownet", "0"); }

    // Reads back what was written as (width, value) fields and checks that nothing follows.
    void ExpectStream(const std::vector<std::pair<int, int>> &fields, const char *what) {
        // MSG_BeginReading rewinds msg.bit, so the writer's end position is saved first. Ending on
        // the same bit proves that no field was left over.
        int written = msg.bit;
        MSG_BeginReading(&msg);
        for (size_t i = 0; i < fields.size(); i++) {
            int width = fields[i].first;
            uint32_t expect = (uint32_t)fields[i].second;
            // Negative values are written as plain ints in the tables and cut to their width here:
            // -5 in 16 bits becomes 0xfffb. Width 32 is left out because a shift by 32 is
            // undefined.
            if (width < 32) expect &= (1u << width) - 1;
            ASSERT_EQ(expect, (uint32_t)MSG_ReadBits(&msg, width)) << what << ": field " << i;
        }
        EXPECT_EQ(written, msg.bit) << what;
    }
};

// A message as (width, value) pairs in the order sent: {1, 0} is a clear bit, {8, 2} a byte
// holding 2.
typedef std::vector<std::pair<int, int>> stream_t;

// Covers cursize bytes, which includes a last byte that is only partly filled.
static std::string Hex(const msg_t &msg) {
    std::string s;
    char b[4];
    for (int i = 0; i < msg.cursize; i++) {
        snprintf(b, sizeof(b), "%02x", msg.data[i]);
        s += b;
    }
    return s;
}

// Reads any four-byte field as raw bits, so floats compare by pattern: a NaN equals itself, and
// -0.0 differs from 0.0.
static int32_t Word(const void *record, int offset) {
    int32_t w;
    memcpy(&w, (const byte *)record + offset, 4);
    return w;
}

// The counterpart of Word: the same call fills int and float fields, and the offset must leave
// four bytes inside the record.
static void SetWord(void *record, int offset, int32_t w) { memcpy((byte *)record + offset, &w, 4); }

// This is the word the full float form sends; 100.5 gives 0x42c90000.
static int32_t FloatBits(float f) {
    int32_t w;
    memcpy(&w, &f, 4);
    return w;
}

// A row of a wire table; its index is its place on the wire. In playerWire a negative width marks
// a signed field: -16 is 16 bits whose top bit the reader extends.
struct wireField_t {
    const char *name;
    int offset;
    int bits;  // 0 = float
};

// The wire tables as the protocol states them, transcribed independently of the coder's own.
#define E(x, b) {#x, (int)offsetof(entityState_t, x), b}
// The order is part of the format. A record sends the number of the last changed row and then one
// changed bit per row up to it, so moving a row changes the meaning of every message. The entity
// number is not a row; it travels ahead in 10 bits.
static const wireField_t entityWire[] = {
    E(pos.trTime, 32), E(pos.trBase[0], 0), E(pos.trBase[1], 0), E(pos.trDelta[0], 0), E(pos.trDelta[1], 0),
    E(pos.trBase[2], 0), E(apos.trBase[1], 0), E(pos.trDelta[2], 0), E(apos.trBase[0], 0), E(event, 10),
    E(angles2[1], 0), E(eType, 8), E(torsoAnim, 8), E(eventParm, 8), E(legsAnim, 8),
    E(groundEntityNum, 10), E(pos.trType, 8), E(eFlags, 19), E(otherEntityNum, 10), E(weapon, 8),
    E(clientNum, 8), E(angles[1], 0), E(pos.trDuration, 32), E(apos.trType, 8), E(origin[0], 0),
    E(origin[1], 0), E(origin[2], 0), E(solid, 24), E(powerups, 16), E(modelindex, 8),
    E(otherEntityNum2, 10), E(loopSound, 8), E(generic1, 8), E(origin2[2], 0), E(origin2[0], 0),
    E(origin2[1], 0), E(modelindex2, 8), E(angles[0], 0), E(time, 32), E(apos.trTime, 32),
    E(apos.trDuration, 32), E(apos.trBase[2], 0), E(apos.trDelta[0], 0), E(apos.trDelta[1], 0),
    E(apos.trDelta[2], 0), E(time2, 32), E(angles[2], 0), E(angles2[0], 0), E(angles2[2], 0),
    E(constantLight, 32), E(frame, 16),
};
#undef E
// The member's spelling gives both the offset and the name expected in the trace, so the two
// cannot disagree.
#define P(x, b) {#x, (int)offsetof(playerState_t, x), b}
// The arrays stats, persistant, ammo and powerups have no rows, since they follow the rows in a
// part of their own. Other absent fields, such as ping, are not sent.
static const wireField_t playerWire[] = {
    P(commandTime, 32), P(origin[0], 0), P(origin[1], 0), P(bobCycle, 8), P(velocity[0], 0),
    P(velocity[1], 0), P(viewangles[1], 0), P(viewangles[0], 0), P(weaponTime, -16), P(origin[2], 0),
    P(velocity[2], 0), P(legsTimer, 8), P(pm_time, -16), P(eventSequence, 16), P(torsoAnim, 8),
    P(movementDir, 4), P(events[0], 8), P(legsAnim, 8), P(events[1], 8), P(pm_flags, 16),
    P(groundEntityNum, 10), P(weaponstate, 4), P(eFlags, 16), P(externalEvent, 10), P(gravity, 16),
    P(speed, 16), P(delta_angles[1], 16), P(externalEventParm, 8), P(viewheight, -8), P(damageEvent, 8),
    P(damageYaw, 8), P(damagePitch, 8), P(damageCount, 8), P(generic1, 8), P(pm_type, 8),
    P(delta_angles[0], 16), P(delta_angles[2], 16), P(torsoTimer, 12), P(eventParms[0], 8),
    P(eventParms[1], 8), P(clientNum, 8), P(weapon, 5), P(viewangles[2], 0), P(grapplePoint[0], 0),
    P(grapplePoint[1], 0), P(grapplePoint[2], 0), P(jumppad_ent, 10), P(loopSound, 16),
};
#undef P

// Gives the value a reader returns for a field. With bits -16, 0x8001 has its top bit set, so the
// upper half is filled and the result is -32767. A width of zero or more passes v through
// unchanged.
static int SignExtend(int v, int bits) {
    if (bits >= 0) return v;
    int w = -bits;
    uint32_t u = (uint32_t)v & ((1u << w) - 1);
    if (u >> (w - 1)) u |= ~0u << w;
    return (int)u;
}

TEST_F(MsgDeltaTest, EachEntityFieldAloneHasItsRowWidthAndName) {
    // The loop bound and the expected counts rest on this number of rows, so a table of another
    // size stops the test here.
    ASSERT_EQ(51u, sizeof(entityWire) / sizeof(entityWire[0]));
    Cvar_Set("cl_shownet", "2");
    for (int r = 0; r < 51; r++) {
        const wireField_t &f = entityWire[r];
        entityState_t from = {}, to = {};
        from.number = to.number = 77;
        // The top and bottom bits of the width are both set, 513 for 10 bits, so a field sent too
        // narrow loses one. 1.5 is not whole, which forces the full float form.
        int value = f.bits ? (1 << (f.bits - 1)) | 1 : FloatBits(1.5f);
        SetWord(&to, f.offset, value);

        MSG_Clear(&msg);
        MSG_WriteDeltaEntity(&msg, &from, &to, false);
        // The header is the number, a clear removal bit, a set changed bit and the row count. For
        // eType, at index 11, the count is 12 and eleven clear bits come before its own.
        stream_t expect = {{10, 77}, {1, 0}, {1, 1}, {8, r + 1}};
        for (int i = 0; i < r; i++) expect.push_back({1, 0});
        expect.push_back({1, 1});
        // After the changed bit an entity field has a bit for nonzero; a float then has one more
        // that selects the full 32 bits.
        if (f.bits) expect.insert(expect.end(), {{1, 1}, {f.bits, value}});
        else expect.insert(expect.end(), {{1, 1}, {1, 1}, {32, value}});
        ExpectStream(expect, f.name);

        MSG_BeginReading(&msg);
        entityState_t got;
        ASSERT_EQ(77, MSG_ReadBits(&msg, GENTITYNUM_BITS));
        // Discards earlier output, so the search below sees only the trace of this read.
        Sys_StubTakeOutput();
        MSG_ReadDeltaEntity(&msg, &from, &got, 77);
        // Comparing the whole record also shows that no other field was disturbed.
        EXPECT_EQ(0, memcmp(&to, &got, sizeof(got))) << f.name;
        EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find(std::string(" ") + f.name + ":")) << f.name;
    }
}

// The same walk as for entities, but the record starts directly with the row count: a player state
// has neither a number nor a removal bit.
TEST_F(MsgDeltaTest, EachPlayerFieldAloneHasItsRowWidthAndName) {
    ASSERT_EQ(48u, sizeof(playerWire) / sizeof(playerWire[0]));
    Cvar_Set("cl_shownet", "2");
    for (int r = 0; r < 48; r++) {
        const wireField_t &f = playerWire[r];
        int width = f.bits < 0 ? -f.bits : f.bits;
        playerState_t from = {}, to = {};
        int value = f.bits ? (1 << (width - 1)) | 1 : FloatBits(-2.25f);
        SetWord(&to, f.offset, value);

        MSG_Clear(&msg);
        MSG_WriteDeltaPlayerstate(&msg, &from, &to);
        stream_t expect = {{8, r + 1}};
        for (int i = 0; i < r; i++) expect.push_back({1, 0});
        expect.push_back({1, 1});
        if (f.bits) expect.push_back({width, value});  // no zero shortcut
        else expect.insert(expect.end(), {{1, 1}, {32, value}});
        expect.push_back({1, 0});  // arrays unchanged
        ExpectStream(expect, f.name);

        MSG_BeginReading(&msg);
        playerState_t got;
        Sys_StubTakeOutput();
        MSG_ReadDeltaPlayerstate(&msg, &from, &got);
        // The expectation is changed only after sending: weaponTime goes out as 0x8001 and must
        // come back as -32767.
        SetWord(&to, f.offset, SignExtend(value, f.bits));
        EXPECT_EQ(0, memcmp(&to, &got, sizeof(got))) << f.name;
        EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find(std::string(" ") + f.name + ":")) << f.name;
    }
}

// A whole number from -4096 to 4095 travels in 13 bits with 4096 added: 100 is sent as 4196, 4095
// as 8191 and -4096 as 0. 4096 would need 8192, which does not fit, so it takes all 32 bits, as do
// fractions and NaN. Entities put a nonzero bit in front, player states do not.
TEST_F(MsgDeltaTest, FloatForms) {
    const float nan = NAN;
    struct {
        float value;
        stream_t entityForm;  // after the changed bit
        stream_t playerForm;
        float readBack;
    } cases[] = {
        {100.0f, {{1, 1}, {1, 0}, {13, 4196}}, {{1, 0}, {13, 4196}}, 100.0f},
        {100.5f, {{1, 1}, {1, 1}, {32, FloatBits(100.5f)}}, {{1, 1}, {32, FloatBits(100.5f)}}, 100.5f},
        {4096.0f, {{1, 1}, {1, 1}, {32, FloatBits(4096.0f)}}, {{1, 1}, {32, FloatBits(4096.0f)}}, 4096.0f},
        {4095.0f, {{1, 1}, {1, 0}, {13, 8191}}, {{1, 0}, {13, 8191}}, 4095.0f},
        {-4096.0f, {{1, 1}, {1, 0}, {13, 0}}, {{1, 0}, {13, 0}}, -4096.0f},
        {-4097.0f, {{1, 1}, {1, 1}, {32, FloatBits(-4097.0f)}}, {{1, 1}, {32, FloatBits(-4097.0f)}}, -4097.0f},
        {3e9f, {{1, 1}, {1, 1}, {32, FloatBits(3e9f)}}, {{1, 1}, {32, FloatBits(3e9f)}}, 3e9f},
        // -0.0 differs from 0.0 as a word, so it is sent, and arrives as 0.0
        {-0.0f, {{1, 0}}, {{1, 0}, {13, 4096}}, 0.0f},
        {nan, {{1, 1}, {1, 1}, {32, FloatBits(nan)}}, {{1, 1}, {32, FloatBits(nan)}}, nan},
    };
    for (const auto &c : cases) {
        entityState_t from = {}, to = {}, got;
        from.number = to.number = 3;
        to.pos.trBase[0] = c.value;  // row 2
        MSG_Clear(&msg);
        MSG_WriteDeltaEntity(&msg, &from, &to, false);
        // Row 2 means a count of 2, a clear bit for the unchanged trTime and a set bit for this
        // field.
        stream_t expect = {{10, 3}, {1, 0}, {1, 1}, {8, 2}, {1, 0}, {1, 1}};
        expect.insert(expect.end(), c.entityForm.begin(), c.entityForm.end());
        ExpectStream(expect, "entity");
        MSG_BeginReading(&msg);
        MSG_ReadBits(&msg, GENTITYNUM_BITS);
        MSG_ReadDeltaEntity(&msg, &from, &got, 3);
        // Compared as bits, because a NaN is unequal to itself and 0.0 would pass for -0.0.
        EXPECT_EQ(FloatBits(c.readBack), FloatBits(got.pos.trBase[0])) << c.value;

        playerState_t pfrom = {}, pto = {}, pgot;
        pto.origin[0] = c.value;  // row 2
        MSG_Clear(&msg);
        MSG_WriteDeltaPlayerstate(&msg, &pfrom, &pto);
        expect = {{8, 2}, {1, 0}, {1, 1}};
        expect.insert(expect.end(), c.playerForm.begin(), c.playerForm.end());
        expect.push_back({1, 0});
        ExpectStream(expect, "player");
        MSG_BeginReading(&msg);
        MSG_ReadDeltaPlayerstate(&msg, &pfrom, &pgot);
        EXPECT_EQ(FloatBits(c.readBack), FloatBits(pgot.origin[0])) << c.value;
    }
}

TEST_F(MsgDeltaTest, EntityRemovalForceAndNoChange) {
    entityState_t base = {}, same;
    base.number = 9;
    base.eType = 2;
    base.origin[0] = 5.0f;
    same = base;

    // Without force an unchanged entity costs no bits, so the reader is not told of it and its
    // caller must carry the base over.
    MSG_WriteDeltaEntity(&msg, &base, &same, false);
    MSG_WriteDeltaEntity(&msg, NULL, NULL, false);
    EXPECT_EQ(0, msg.cursize);  // nothing at all

    // The message is still empty, so no MSG_Clear is needed. Forcing sends the number, a clear
    // removal bit and a clear changed bit, 12 bits before coding.
    MSG_WriteDeltaEntity(&msg, &base, &same, true);
    ExpectStream({{10, 9}, {1, 0}, {1, 0}}, "forced");
    entityState_t got;
    // The fill shows up any word the reader fails to write.
    memset(&got, 0xff, sizeof(got));
    MSG_BeginReading(&msg);
    // The caller takes the number off the message first; arguments are evaluated before the call,
    // so the bits are read in the right order.
    MSG_ReadDeltaEntity(&msg, &base, &got, MSG_ReadBits(&msg, GENTITYNUM_BITS));
    EXPECT_EQ(0, memcmp(&base, &got, sizeof(got)));

    MSG_Clear(&msg);
    MSG_WriteDeltaEntity(&msg, &base, NULL, false);
    ExpectStream({{10, 9}, {1, 1}}, "removal");
    MSG_BeginReading(&msg);
    MSG_ReadDeltaEntity(&msg, &base, &got, MSG_ReadBits(&msg, GENTITYNUM_BITS));
    // A removal reaches the caller as a zeroed record numbered ENTITYNUM_NONE, not as the old
    // number.
    entityState_t removed = {};
    removed.number = ENTITYNUM_NONE;
    EXPECT_EQ(0, memcmp(&removed, &got, sizeof(got)));

    // a new entity from no base: against an all-zero state
    MSG_Clear(&msg);
    MSG_WriteDeltaEntity(&msg, NULL, &base, true);
    // The writer was given NULL as its base and the reader an explicit zero record; the two must
    // mean the same.
    entityState_t zero = {};
    MSG_BeginReading(&msg);
    MSG_ReadDeltaEntity(&msg, &zero, &got, MSG_ReadBits(&msg, GENTITYNUM_BITS));
    EXPECT_EQ(0, memcmp(&base, &got, sizeof(got)));
}

// A random value of the kind a field holds: integers of every size in its width, and the float
// values the coder treats apart.
static int RandomValue(std::mt19937 &rng, int bits) {
    if (bits) {
        int width = bits < 0 ? -bits : bits;
        uint32_t v = (uint32_t)rng();
        // Zeros are made common because entity integers have a short form for them.
        if (rng() % 3 == 0) v = 0;
        // The number of bits kept is random too, so small values come up often: keeping 3 bits of
        // an 8-bit field gives 0 to 7.
        if (width < 32) v &= (1u << (rng() % width + 1)) - 1;
        return SignExtend((int)v, bits);
    }
    // Most of these sit on or just past the limits of the 13-bit form.
    static const float special[] = {0.0f, -0.0f, 4095.0f, -4096.0f, 4096.0f, -4097.0f, 1.0f, -1.0f, 0.5f};
    switch (rng() % 4) {
    case 0: return FloatBits(special[rng() % 9]);
    // Whole numbers from -5000 to 4999 fall on both sides of that form's limits.
    case 1: return FloatBits((float)((int)(rng() % 10000) - 5000));
    case 2: return FloatBits(((int)(rng() % 2000000) - 1000000) / 64.0f);
    default: return (int)rng();  // any pattern: NaNs and infinities included
    }
}

// The word a reader must produce: the base's when unchanged, else the sent value, with a -0.0
// arriving as 0.0.
static int32_t Arrived(int32_t base, int32_t w, int bits) {
    // This test comes first: an unchanged -0.0 is not sent, so the reader keeps the base's -0.0
    // and does not turn it into 0.0.
    if (w == base) return base;
    return bits == 0 && w == (int32_t)0x80000000 ? 0 : w;
}

TEST_F(MsgDeltaTest, RandomEntitiesRoundTrip) {
    // The fixed seed repeats the same records in every run, so the round number in a failure is
    // enough to find it again.
    std::mt19937 rng(42);
    for (int round = 0; round < 400; round++) {
        entityState_t from = {}, to, got;
        from.number = (int)(rng() % MAX_GENTITIES);
        for (const auto &f : entityWire) SetWord(&from, f.offset, RandomValue(rng, f.bits));
        to = from;
        int changes = (int)(rng() % 6);
        for (int i = 0; i < changes; i++) {
            const auto &f = entityWire[rng() % 51];
            SetWord(&to, f.offset, RandomValue(rng, f.bits));
        }

        MSG_Clear(&msg);
        // Forced, since a round may change nothing, and without force there would then be no
        // number to read.
        MSG_WriteDeltaEntity(&msg, &from, &to, true);
        MSG_BeginReading(&msg);
        int number = MSG_ReadBits(&msg, GENTITYNUM_BITS);
        ASSERT_EQ(to.number, number);
        MSG_ReadDeltaEntity(&msg, &from, &got, number);
        // Equal counts mean that the reader used the message to its last byte and not beyond.
        EXPECT_EQ(msg.cursize, msg.readcount);
        EXPECT_EQ(to.number, got.number);
        for (const auto &f : entityWire) {
            ASSERT_EQ(Arrived(Word(&from, f.offset), Word(&to, f.offset), f.bits), Word(&got, f.offset))
                << f.name << " round " << round;
        }
    }
}

TEST_F(MsgDeltaTest, RandomPlayerStatesRoundTrip) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; round++) {
        playerState_t from, to, got;
        // Fills the words outside the table as well. The rows are then overwritten with values
        // that fit their widths, because rounds without a base send every nonzero field and a
        // wider value would lose bits.
        for (int i = 0; i < 117; i++) SetWord(&from, i * 4, (int)rng());
        for (const auto &f : playerWire) SetWord(&from, f.offset, RandomValue(rng, f.bits));
        for (int i = 0; i < 16; i++) {  // 16 bits travel for these
            from.stats[i] = (int16_t)from.stats[i];
            from.persistant[i] = (int16_t)from.persistant[i];
            from.ammo[i] = (int16_t)from.ammo[i];
        }
        to = from;
        for (int i = 0; i < (int)(rng() % 5); i++) {
            const auto &f = playerWire[rng() % 48];
            SetWord(&to, f.offset, RandomValue(rng, f.bits));
        }
        for (int i = 0; i < (int)(rng() % 4); i++) {
            int32_t *arrays[] = {to.stats, to.persistant, to.ammo, to.powerups};
            int a = (int)(rng() % 4);
            // Powerups travel in 32 bits, the other three arrays in 16, so only powerups may take
            // any word.
            arrays[a][rng() % 16] = a == 3 ? (int)rng() : (int16_t)rng();
        }
        // the words that are never sent differ too: the reader takes them from its base
        to.ping = (int)rng();
        to.externalEventTime = (int)rng();
        to.gameWords[2] = (int)rng();

        MSG_Clear(&msg);
        // Every tenth round has no base on either side, which must act like a base of zeros.
        MSG_WriteDeltaPlayerstate(&msg, round % 10 ? &from : NULL, &to);
        MSG_BeginReading(&msg);
        MSG_ReadDeltaPlayerstate(&msg, round % 10 ? &from : NULL, &got);
        EXPECT_EQ(msg.cursize, msg.readcount);

        // The expectation starts from the base and takes over only what travels: the rows through
        // Arrived and the four arrays whole. All other words must stay as in the base.
        playerState_t expect = round % 10 ? from : playerState_t{};
        for (const auto &f : playerWire) {
            SetWord(&expect, f.offset, Arrived(Word(&expect, f.offset), Word(&to, f.offset), f.bits));
        }
        memcpy(expect.stats, to.stats, sizeof(to.stats));
        memcpy(expect.persistant, to.persistant, sizeof(to.persistant));
        memcpy(expect.ammo, to.ammo, sizeof(to.ammo));
        memcpy(expect.powerups, to.powerups, sizeof(to.powerups));
        for (int i = 0; i < 117; i++) {
            ASSERT_EQ(Word(&expect, i * 4), Word(&got, i * 4)) << "word " << i << " round " << round;
        }
    }
}

TEST_F(MsgDeltaTest, PlayerStateArrays) {
    playerState_t from = {}, to = {};
    MSG_WriteDeltaPlayerstate(&msg, &from, &to);
    // A single clear bit after the row count covers all four arrays.
    ExpectStream({{8, 0}, {1, 0}}, "identical");
    EXPECT_EQ(1, msg.cursize);
    EXPECT_EQ(3, msg.bit);  // the 2-bit code of 0 and one bit

    to.stats[1] = -5;
    to.ammo[15] = 7;
    to.powerups[0] = 0x12345678;
    MSG_Clear(&msg);
    MSG_WriteDeltaPlayerstate(&msg, &from, &to);
    // A set bit announces the arrays. Each then has a changed bit, a 16-bit mask of its changed
    // elements and their values: element 1 gives 0x0002, element 15 gives 0x8000.
    ExpectStream({{8, 0}, {1, 1},
                  {1, 1}, {16, 0x0002}, {16, -5},       // stats
                  {1, 0},                               // persistant
                  {1, 1}, {16, 0x8000}, {16, 7},        // ammo
                  {1, 1}, {16, 0x0001}, {32, 0x12345678}},  // powerups
                 "arrays");
    playerState_t got;
    MSG_BeginReading(&msg);
    MSG_ReadDeltaPlayerstate(&msg, &from, &got);
    // The -5 sent in 16 bits must come back sign-extended.
    EXPECT_EQ(0, memcmp(&to, &got, sizeof(got)));
}

TEST_F(MsgDeltaTest, UsercmdLayout) {
    usercmd_t from = {}, to = {};
    from.serverTime = 1000;
    from.angles[1] = 500;
    to = from;
    to.serverTime = 1010;
    MSG_WriteDeltaUsercmdKey(&msg, 0x5a5a, &from, &to);
    // A set bit selects the short time, 8 bits holding the difference of 10; the last bit says
    // that nothing else changed. The key leaves no mark, as the time is sent in plain form.
    ExpectStream({{1, 1}, {8, 10}, {1, 0}}, "time only");

    // a change: every field behind its changed bit, XORed with key ^ serverTime
    to.serverTime = 5000;  // 4000 later: sent whole
    to.angles[0] = 0x1234;
    to.buttons = 0x0801;
    to.forwardMove = -127;
    MSG_Clear(&msg);
    int key = 0x00abcdef;
    MSG_WriteDeltaUsercmdKey(&msg, key, &from, &to);
    // ExpectStream cuts the XORed values to the width, so a field of 8 bits uses just the low 8
    // bits of k.
    int k = key ^ 5000;
    ExpectStream({{1, 0}, {32, 5000}, {1, 1},
                  {1, 1}, {16, 0x1234 ^ k}, {1, 0}, {1, 0},  // angles
                  {1, 1}, {8, -127 ^ k}, {1, 0}, {1, 0},     // moves
                  {1, 1}, {16, 0x0801 ^ k}, {1, 0}},         // buttons, weapon
                 "keyed");
}

TEST_F(MsgDeltaTest, UsercmdsRoundTrip) {
    std::mt19937 rng(3);
    usercmd_t from = {};
    for (int round = 0; round < 500; round++) {
        usercmd_t to = from;
        int r = (int)(rng() % 4);
        // A case of 0 jumps to any time, 1 moves by -100 to 199 and the others by 0 to 299, so
        // both the short and the whole form of the time occur.
        to.serverTime = r == 0 ? (int)rng() : from.serverTime + (int)(rng() % 300) - (r == 1 ? 100 : 0);
        if (rng() % 2) {
            // Angles and buttons are kept to the 16 bits that travel; a wider value could not come
            // back equal.
            for (int &a : to.angles) a = (int)(rng() & 0xffff);
            to.buttons = (int)(rng() & 0xffff);
            to.weapon = (byte)rng();
            to.forwardMove = (signed char)rng();
            to.rightMove = (signed char)rng();
            to.upMove = (signed char)rng();
        }
        int key = (int)rng();
        usercmd_t got, plain;
        MSG_Clear(&msg);
        MSG_WriteDeltaUsercmdKey(&msg, key, &from, &to);
        // The plain record follows the keyed one in the same message, so it reads correctly only
        // if the first reader stopped on the exact bit.
        MSG_WriteDeltaUsercmd(&msg, &from, &to);
        MSG_BeginReading(&msg);
        MSG_ReadDeltaUsercmdKey(&msg, key, &from, &got);
        MSG_ReadDeltaUsercmd(&msg, &from, &plain);
        EXPECT_EQ(msg.cursize, msg.readcount);
        ASSERT_EQ(0, memcmp(&to, &got, sizeof(got))) << "round " << round;
        ASSERT_EQ(0, memcmp(&to, &plain, sizeof(plain))) << "round " << round;
        from = to;
    }

    // times that wrap around the 32-bit range, and a time before the base's
    struct {
        int32_t from, to;
    } times[] = {{INT32_MAX - 5, INT32_MIN + 3}, {1000, 900}, {0, -1}, {INT32_MIN, INT32_MAX}};
    for (const auto &t : times) {
        usercmd_t a = {}, b = {}, got;
        a.serverTime = t.from;
        b.serverTime = t.to;
        MSG_Clear(&msg);
        MSG_WriteDeltaUsercmdKey(&msg, 1, &a, &b);
        MSG_BeginReading(&msg);
        MSG_ReadDeltaUsercmdKey(&msg, 1, &a, &got);
        EXPECT_EQ(t.to, got.serverTime) << t.from;
    }
}

static int test_clock;  // one clock for every instantiation below

// Runs f and requires it to throw. A dropped error arrives as comError_t with its text in
// com_errorMessage; a fatal one arrives as testFatal_t carrying its own text, and its state is
// cleared so that later calls can go on. The thrown flag catches an f that simply returns.
template <class F>
static void ExpectError(F f, int level, const char *text) {
    Sys_StubSetClock(test_clock += 1000);  // apart enough to be no error burst
    bool thrown = false;
    try {
        f();
    } catch (const comError_t &e) {
        thrown = true;
        EXPECT_EQ(level, e.level);
        EXPECT_STREQ(text, com_errorMessage);
    } catch (const testFatal_t &e) {
        thrown = true;
        EXPECT_EQ(ERR_FATAL, level) << e.text;
        EXPECT_EQ(text, e.text);
        Test_ClearFatal();
    }
    EXPECT_TRUE(thrown) << text;
    Sys_StubRealClock();
}

TEST_F(MsgDeltaTest, BadCountsAndNumbers) {
    entityState_t base = {}, got;
    playerState_t pbase = {}, pgot;

    // change counts no writer sends: past the field table
    MSG_WriteBits(&msg, 0, 1);
    MSG_WriteBits(&msg, 1, 1);
    MSG_WriteByte(&msg, 52);
    MSG_BeginReading(&msg);
    ExpectError([&] { MSG_ReadDeltaEntity(&msg, &base, &got, 4); }, ERR_DROP,
                "MSG_ReadDeltaEntity: 52 changed fields, the entity has 51");
    MSG_Clear(&msg);
    MSG_WriteByte(&msg, 49);
    MSG_BeginReading(&msg);
    ExpectError([&] { MSG_ReadDeltaPlayerstate(&msg, &pbase, &pgot); }, ERR_DROP,
                "MSG_ReadDeltaPlayerstate: 49 changed fields, the player state has 48");
    MSG_Clear(&msg);
    MSG_WriteByte(&msg, 255);
    MSG_BeginReading(&msg);
    ExpectError([&] { MSG_ReadDeltaPlayerstate(&msg, &pbase, &pgot); }, ERR_DROP,
                "MSG_ReadDeltaPlayerstate: 255 changed fields, the player state has 48");

    // Ten bits hold 0 to 1023, so 1024 is the first number out of range. A bad number drops when
    // reading but is fatal when writing.
    ExpectError([&] { MSG_ReadDeltaEntity(&msg, &base, &got, 1024); }, ERR_DROP, "Bad delta entity number: 1024");
    ExpectError([&] { MSG_ReadDeltaEntity(&msg, &base, &got, -1); }, ERR_DROP, "Bad delta entity number: -1");
    entityState_t bad = {};
    bad.number = 1024;
    ExpectError([&] { MSG_WriteDeltaEntity(&msg, &base, &bad, true); }, ERR_FATAL,
                "MSG_WriteDeltaEntity: Bad entity number: 1024");

    // a message that ends inside a record: the reader stops at the end, the caller sees it
    MSG_Clear(&msg);
    MSG_WriteBits(&msg, 0, 1);
    MSG_WriteBits(&msg, 1, 1);
    MSG_BeginReading(&msg);
    MSG_ReadDeltaEntity(&msg, &base, &got, 4);
    // No error is raised for a message cut short; a readcount beyond cursize is the only sign, so
    // callers must compare the two.
    EXPECT_GT(msg.readcount, msg.cursize);
    MSG_ReadDeltaPlayerstate(&msg, &pbase, &pgot);
    EXPECT_GT(msg.readcount, msg.cursize);
}

TEST_F(MsgDeltaTest, ShownetTraces) {
    entityState_t from = {}, to = {}, got;
    from.number = to.number = 12;
    to.pos.trBase[0] = 100.0f;
    to.pos.trDelta[0] = 0.5f;
    to.eType = 3;
    playerState_t pfrom = {}, pto = {}, pgot;
    pto.commandTime = 77;
    pto.stats[0] = 1;

    MSG_WriteDeltaEntity(&msg, &from, &to, false);
    // The removal uses the earlier state as its base, which supplies the number 12 to send.
    MSG_WriteDeltaEntity(&msg, &to, NULL, false);
    MSG_WriteDeltaPlayerstate(&msg, &pfrom, &pto);
    // Replays the one message at a given trace level and returns only the output of that pass. The
    // reads must follow the order of the writes above.
    auto readAll = [&](const char *shownet) {
        Cvar_Set("cl_shownet", shownet);
        MSG_BeginReading(&msg);
        MSG_ReadDeltaEntity(&msg, &from, &got, MSG_ReadBits(&msg, GENTITYNUM_BITS));
        MSG_ReadDeltaEntity(&msg, &to, &got, MSG_ReadBits(&msg, GENTITYNUM_BITS));
        MSG_ReadDeltaPlayerstate(&msg, &pfrom, &pgot);
        return Sys_StubTakeOutput();
    };
    // 70 bits: the number (2 raw bits and the 7-bit code of 3), 2, the 7-bit code of 12, 1, 16 for
    // 100 (3, 5 raw bits, the 7-bit code of 131), 1, 38 for 0.5 (3, three 2-bit codes of 0, the
    // 10-bit code of 63), 7, and 9 for eType (2 and the code of 3)
    std::string entities = "  3: #12  pos.trBase[0]:100 pos.trDelta[0]:0.500000 eType:3  (70 bits)\n"
                           " 11: #12  remove\n";
    std::string player = " 11: playerstate commandTime:77  (41 bits)\n";
    // 2 traces both kinds of record, -1 only entities, -2 only the player state and 1 neither; 4
    // adds the names of changed arrays. The bit count is 41 with or without that name, because it
    // measures the record and not the text.
    EXPECT_EQ(entities + player, readAll("2"));
    EXPECT_EQ(entities, readAll("-1"));
    EXPECT_EQ(player, readAll("-2"));
    EXPECT_EQ("", readAll("1"));
    EXPECT_EQ(entities + " 11: playerstate commandTime:77 PS_STATS  (41 bits)\n", readAll("4"));
}

TEST_F(MsgDeltaTest, GoldenSnapshot) {
    // A snapshot's records as the server writes them, frozen: both builds must write these bytes.
    playerState_t ps = {};
    ps.commandTime = 123456;
    ps.origin[0] = 100.0f;
    ps.origin[1] = -37.25f;
    ps.velocity[2] = 270.0f;
    ps.viewangles[1] = 90.0f;
    ps.weaponTime = -40;
    ps.stats[0] = 100;
    ps.persistant[3] = 5;
    // The records cover both float forms, a negative signed field, arrays, a missing base, a
    // changed entity, a new one and a removal. A change to the row order, a width or the byte code
    // alters the bytes below.
    MSG_WriteByte(&msg, 7);
    MSG_WriteDeltaPlayerstate(&msg, NULL, &ps);

    entityState_t base = {}, moved, added = {};
    base.number = 5;
    base.eType = 1;
    base.pos.trType = 2;
    base.pos.trBase[0] = 512.0f;
    moved = base;
    moved.pos.trBase[0] = 520.5f;
    moved.pos.trTime = 123400;
    added.number = 40;
    added.modelindex = 9;
    added.origin[2] = -24.0f;
    MSG_WriteDeltaEntity(&msg, &base, &moved, false);
    MSG_WriteDeltaEntity(&msg, NULL, &added, true);
    MSG_WriteDeltaEntity(&msg, &base, NULL, false);
    // This number in place of an entity's ends the list, so no real entity may use it.
    MSG_WriteBits(&msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    EXPECT_EQ("ffe27326db487f9dbf0b69a6bd9172676f2fb91a216d91d74cb6f7468690f6090000004365a6b54f02", Hex(msg));

    // user commands of one client packet, keyed
    usercmd_t cmds[3] = {};
    cmds[0].serverTime = 5000;
    cmds[0].angles[1] = 16384;
    cmds[0].forwardMove = 127;
    cmds[1] = cmds[0];
    cmds[1].serverTime = 5016;
    cmds[2] = cmds[1];
    cmds[2].serverTime = 5033;
    cmds[2].buttons = 1;
    MSG_Clear(&msg);
    usercmd_t zero = {};
    // Each command is coded against the one before it, the first against zeros. 5000 is therefore
    // sent whole, and the steps of 16 and 17 fit the short form.
    for (int i = 0; i < 3; i++) MSG_WriteDeltaUsercmdKey(&msg, 0x1234567, i ? &cmds[i - 1] : &zero, &cmds[i]);
    EXPECT_EQ("cef06b835dd198b02496c00ec603", Hex(msg));
}

TEST_F(MsgDeltaTest, ChangeVectorsHasNothingToReport) {
    // SetUp has already drained the output, so an empty string here means that the command itself
    // printed nothing.
    MSG_ReportChangeVectors_f();
    EXPECT_EQ("", Sys_StubTakeOutput());
}
