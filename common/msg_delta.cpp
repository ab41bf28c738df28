// Delta encoding of the game records: user commands (keyed against the previous command), entity
// states and player states against a base the receiver holds, driven by field tables whose names,
// order and widths are part of the wire format; and the "changeVectors" command.
#include "common.h"

#include <stddef.h>

// Integral floats in [-FLOAT_INT_BIAS, FLOAT_INT_BIAS) travel in FLOAT_INT_BITS.
#define FLOAT_INT_BITS 13
// With 13 bits the bias is 4096, so -4096 travels as 0, 0 as 4096 and 4095 as 8191.
#define FLOAT_INT_BIAS (1 << (FLOAT_INT_BITS - 1))

// One row of a field table. Reader and writer walk the same rows in the same order, so a row's
// position is as much a part of the format as its width.
typedef struct {
    const char *name;  // printed by the cl_shownet traces
    int offset;        // byte offset of the field's 32-bit word in the record
    int bits;          // 0 = float, > 0 unsigned, < 0 signed of -bits bits
} netField_t;

// Reads a field as a raw 32-bit word, whatever its declared type, so floats and integers share one
// comparison and copy path. Going through memcpy avoids reading a float through an int pointer.
// Each table field must therefore be 32 bits wide.
static int32_t MSG_Word(const void *record, int offset) {
    int32_t w;
    memcpy(&w, (const byte *)record + offset, sizeof(w));
    return w;
}

static void MSG_SetWord(void *record, int offset, int32_t w) { memcpy((byte *)record + offset, &w, sizeof(w)); }


// The 13-bit form applies when f is a whole number the bias brings into range.
static bool MSG_SmallIntegralFloat(float f, int *truncated) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected too. It has to come before the cast, since converting an out-of-range float to int
    // is undefined.
    if (!(f >= -FLOAT_INT_BIAS && f < FLOAT_INT_BIAS)) return false;
    int t = (int)f;
    // 12.5 truncates to 12, which differs, so it needs the full form. -0.0 passes with t = 0 and
    // therefore arrives as +0.0.
    if ((float)t != f) return false;
    *truncated = t;
    return true;
}

// Bits that MSG_WriteBits takes for value: the raw ones and the codes of the whole bytes.
static int MSG_CodedBits(int value, int bits) {
    // The bits that don't fill a whole byte are the low ones and go out uncoded: a 13-bit value
    // has 5 raw bits and then one coded byte.
    int n = bits & 7;
    for (int i = 0; i < (bits >> 3); i++) {
        // Shifting by the raw bits first picks out the same bytes the coder sees; for 13 bits,
        // byte 0 is bits 5 to 12 of the value.
        const huffNode_t *node = msgHuff.compressor.leaf[(value >> ((bits & 7) + 8 * i)) & 255];
        // A code is as long as its leaf is deep in the tree, so each step to a parent counts one
        // bit. The tree has to be the one the message is coded with, or the total is off.
        for (; node->parent; node = node->parent) n++;
    }
    return n;
}

static cvar_t *msg_shownet;  // the client's cl_shownet, looked up on the first trace test

// The cvar pointer is kept after the first lookup, so later calls only read its current integer.
static int MSG_ShowNet(void) {
    if (!msg_shownet) msg_shownet = Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    return msg_shownet->integer;
}

// == single fields

void MSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits) {
    // An unchanged value costs a single 0 bit; a changed one costs a 1 bit plus its full width. No
    // difference is computed: the new value itself is sent.
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, newV, bits);
}

// The result for a clear flag is oldV, so the reader must pass the same old value the writer
// compared with. A changed value comes back just as MSG_ReadBits delivers it; callers with signed
// 8-bit fields cast it themselves.
int MSG_ReadDelta(msg_t *msg, int oldV, int bits) {
    if (MSG_ReadBits(msg, 1)) return MSG_ReadBits(msg, bits);
    return oldV;
}

// The comparison is by float value, not by bits: 0.0 and -0.0 count as equal, and a NaN is sent
// each time because it never equals itself.
void MSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV) {
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    // The bit pattern goes out whole, so the receiver gets the float without rounding.
    MSG_WriteBits(msg, V_FloatWord(newV), 32);
}

float MSG_ReadDeltaFloat(msg_t *msg, float oldV) {
    if (MSG_ReadBits(msg, 1)) return V_WordFloat(MSG_ReadBits(msg, 32));
    return oldV;
}

// Same layout as MSG_WriteDelta, but the value is XORed with the key. The change flag itself stays
// unkeyed, so the reader can tell whether a value follows before it applies the key.
void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits) {
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, newV ^ key, bits);
}

int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits) {
    if (!MSG_ReadBits(msg, 1)) return oldV;
    // A negative width marks a signed field; its magnitude is the number of bits on the wire.
    int width = bits < 0 ? -bits : bits;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for full width. A width
    // of 8 gives the mask 255.
    uint32_t mask = width >= 32 ? 0xffffffffu : (1u << width) - 1;
    // The key is cut to the field's width because its higher bits were not sent. With key 0x1234,
    // value 0x56 and 8 bits, the wire carries 0x62, and 0x62 ^ 0x34 gives 0x56 again.
    return (int)((uint32_t)MSG_ReadBits(msg, bits) ^ ((uint32_t)key & mask));
}

void MSG_WriteDeltaKeyFloat(msg_t *msg, int key, float oldV, float newV) {
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    // The key is applied to the float's bit pattern over all 32 bits, so the reader needs no mask
    // to undo it.
    MSG_WriteBits(msg, V_FloatWord(newV) ^ key, 32);
}

float MSG_ReadDeltaKeyFloat(msg_t *msg, int key, float oldV) {
    if (MSG_ReadBits(msg, 1)) return V_WordFloat(MSG_ReadBits(msg, 32) ^ key);
    return oldV;
}

// == user commands

// Times wrap like the 32-bit values they are; a command time never overflows into UB.
static int32_t MSG_TimeDelta(int32_t to, int32_t from) { return (int32_t)((uint32_t)to - (uint32_t)from); }

// A time at most 255 ms after the base's is sent as the difference. A time before the base's is
// sent whole: the receiver adds the 8 bits as an unsigned difference.
static void MSG_WriteCommandTime(msg_t *msg, const usercmd_t *from, const usercmd_t *to) {
    // The wrapping difference keeps the short form usable across the sign change: from 0x7fffffff
    // to 0x80000000 the delta is 1.
    int32_t delta = MSG_TimeDelta(to->serverTime, from->serverTime);
    // A step of 255 takes the flag and 8 bits; 256 no longer fits and sends the whole time after a
    // 0 flag.
    if (delta >= 0 && delta < 256) {
        MSG_WriteBits(msg, 1, 1);
        MSG_WriteBits(msg, delta, 8);
    } else {
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, to->serverTime, 32);
    }
}

static void MSG_ReadCommandTime(msg_t *msg, const usercmd_t *from, usercmd_t *to) {
    if (MSG_ReadBits(msg, 1)) {
        // Adds in unsigned arithmetic to undo MSG_TimeDelta, so a sum past the largest int wraps
        // to the same time the sender had.
        to->serverTime = (int32_t)((uint32_t)from->serverTime + (uint32_t)MSG_ReadBits(msg, 8));
    } else {
        to->serverTime = MSG_ReadBits(msg, 32);
    }
}

// The fields carry no tags, so their order and widths here must match MSG_ReadDeltaUsercmd
// exactly. One bit of disagreement shifts everything read after it.
void MSG_WriteDeltaUsercmd(msg_t *msg, const usercmd_t *from, const usercmd_t *to) {
    MSG_WriteCommandTime(msg, from, to);
    MSG_WriteDelta(msg, from->angles[0], to->angles[0], 16);
    MSG_WriteDelta(msg, from->angles[1], to->angles[1], 16);
    MSG_WriteDelta(msg, from->angles[2], to->angles[2], 16);
    MSG_WriteDelta(msg, from->forwardMove, to->forwardMove, 8);
    MSG_WriteDelta(msg, from->rightMove, to->rightMove, 8);
    MSG_WriteDelta(msg, from->upMove, to->upMove, 8);
    MSG_WriteDelta(msg, from->buttons, to->buttons, 16);
    MSG_WriteDelta(msg, from->weapon, to->weapon, 8);
}

void MSG_ReadDeltaUsercmd(msg_t *msg, const usercmd_t *from, usercmd_t *to) {
    MSG_ReadCommandTime(msg, from, to);
    to->angles[0] = MSG_ReadDelta(msg, from->angles[0], 16);
    to->angles[1] = MSG_ReadDelta(msg, from->angles[1], 16);
    to->angles[2] = MSG_ReadDelta(msg, from->angles[2], 16);
    // The 8 bits come back unsigned and the cast restores the sign: -127 travels as 129 and
    // becomes -127 again. An unchanged move passes through the cast unaltered.
    to->forwardMove = (signed char)MSG_ReadDelta(msg, from->forwardMove, 8);
    to->rightMove = (signed char)MSG_ReadDelta(msg, from->rightMove, 8);
    to->upMove = (signed char)MSG_ReadDelta(msg, from->upMove, 8);
    to->buttons = MSG_ReadDelta(msg, from->buttons, 16);
    to->weapon = (byte)MSG_ReadDelta(msg, from->weapon, 8);
}

// The keyed form of MSG_WriteDeltaUsercmd, with one more flag after the time that tells whether
// anything but the time changed.
void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to) {
    MSG_WriteCommandTime(msg, from, to);
    // A repeated command is common while a player holds the same input. This test spends one bit
    // on it instead of eight separate 0 flags. The time is left out of the test because it has
    // already been written.
    if (from->angles[0] == to->angles[0] && from->angles[1] == to->angles[1] &&
        from->angles[2] == to->angles[2] && from->forwardMove == to->forwardMove &&
        from->rightMove == to->rightMove && from->upMove == to->upMove &&
        from->buttons == to->buttons && from->weapon == to->weapon) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    // Mixing in the new time gives commands with different times different keys. The receiver can
    // do the same only because the time was written before this point and without a key.
    key ^= to->serverTime;
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteDeltaKey(msg, key, from->angles[0], to->angles[0], 16);
    MSG_WriteDeltaKey(msg, key, from->angles[1], to->angles[1], 16);
    MSG_WriteDeltaKey(msg, key, from->angles[2], to->angles[2], 16);
    MSG_WriteDeltaKey(msg, key, from->forwardMove, to->forwardMove, 8);
    MSG_WriteDeltaKey(msg, key, from->rightMove, to->rightMove, 8);
    MSG_WriteDeltaKey(msg, key, from->upMove, to->upMove, 8);
    MSG_WriteDeltaKey(msg, key, from->buttons, to->buttons, 16);
    MSG_WriteDeltaKey(msg, key, from->weapon, to->weapon, 8);
}

// Decodes what MSG_WriteDeltaUsercmdKey wrote; key and from must be equal to the sender's, since
// nothing in the message lets a mismatch be noticed here.
void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to) {
    MSG_ReadCommandTime(msg, from, to);
    if (!MSG_ReadBits(msg, 1)) {
        // Every field but serverTime is taken over; that one was set by MSG_ReadCommandTime just
        // above and must not be overwritten with the old time.
        VectorCopy(from->angles, to->angles);
        to->forwardMove = from->forwardMove;
        to->rightMove = from->rightMove;
        to->upMove = from->upMove;
        to->buttons = from->buttons;
        to->weapon = from->weapon;
        return;
    }
    // Uses the time just decoded, so this line cannot move above MSG_ReadCommandTime.
    key ^= to->serverTime;
    to->angles[0] = MSG_ReadDeltaKey(msg, key, from->angles[0], 16);
    to->angles[1] = MSG_ReadDeltaKey(msg, key, from->angles[1], 16);
    to->angles[2] = MSG_ReadDeltaKey(msg, key, from->angles[2], 16);
    to->forwardMove = (signed char)MSG_ReadDeltaKey(msg, key, from->forwardMove, 8);
    to->rightMove = (signed char)MSG_ReadDeltaKey(msg, key, from->rightMove, 8);
    to->upMove = (signed char)MSG_ReadDeltaKey(msg, key, from->upMove, 8);
    to->buttons = MSG_ReadDeltaKey(msg, key, from->buttons, 16);
    to->weapon = (byte)MSG_ReadDeltaKey(msg, key, from->weapon, 8);
}

// == entity states

#define NETF(x) #x, (int)offsetof(entityState_t, x)

// The fields that change in most snapshots come first, so that the change count stays short.
static const netField_t entityStateFields[] = {
    {NETF(pos.trTime), 32},        {NETF(pos.trBase[0]), 0},      {NETF(pos.trBase[1]), 0},
    {NETF(pos.trDelta[0]), 0},     {NETF(pos.trDelta[1]), 0},     {NETF(pos.trBase[2]), 0},
    {NETF(apos.trBase[1]), 0},     {NETF(pos.trDelta[2]), 0},     {NETF(apos.trBase[0]), 0},
    {NETF(event), 10},             {NETF(angles2[1]), 0},         {NETF(eType), 8},
    {NETF(torsoAnim), 8},          {NETF(eventParm), 8},          {NETF(legsAnim), 8},
    {NETF(groundEntityNum), GENTITYNUM_BITS}, {NETF(pos.trType), 8}, {NETF(eFlags), 19},
    {NETF(otherEntityNum), GENTITYNUM_BITS}, {NETF(weapon), 8},   {NETF(clientNum), 8},
    {NETF(angles[1]), 0},          {NETF(pos.trDuration), 32},    {NETF(apos.trType), 8},
    {NETF(origin[0]), 0},          {NETF(origin[1]), 0},          {NETF(origin[2]), 0},
    {NETF(solid), 24},             {NETF(powerups), 16}, {NETF(modelindex), 8},
    {NETF(otherEntityNum2), GENTITYNUM_BITS}, {NETF(loopSound), 8}, {NETF(generic1), 8},
    {NETF(origin2[2]), 0},         {NETF(origin2[0]), 0},         {NETF(origin2[1]), 0},
    {NETF(modelindex2), 8},        {NETF(angles[0]), 0},          {NETF(time), 32},
    {NETF(apos.trTime), 32},       {NETF(apos.trDuration), 32},   {NETF(apos.trBase[2]), 0},
    {NETF(apos.trDelta[0]), 0},    {NETF(apos.trDelta[1]), 0},    {NETF(apos.trDelta[2]), 0},
    {NETF(time2), 32},             {NETF(angles[2]), 0},          {NETF(angles2[0]), 0},
    {NETF(angles2[2]), 0},         {NETF(constantLight), 32},     {NETF(frame), 16},
};
#undef NETF
// Derived from the table, so the loops follow it when a row is added. The count of changed fields
// goes out as one byte, which bounds the table's length.
#define NUM_ENTITY_FIELDS ((int)(sizeof(entityStateFields) / sizeof(entityStateFields[0])))
// Stops the build when a row is added or lost by accident, since that would change the wire format
// for both ends.
static_assert(NUM_ENTITY_FIELDS == 51, "every sent word of entityState_t but number");

// 1 + the index of the last field whose word differs, 0 when none does.
static int MSG_LastChanged(const netField_t *fields, int numFields, const void *from, const void *to) {
    // The scan runs through the whole table and keeps the last hit. If pos.trTime (index 0) and
    // eType (index 11) differ, the result is 12, and the ten unchanged fields between them cost a
    // 0 bit each.
    int lc = 0;
    for (int i = 0; i < numFields; i++) {
        if (MSG_Word(from, fields[i].offset) != MSG_Word(to, fields[i].offset)) lc = i + 1;
    }
    return lc;
}

// After the entity number come up to two flags: 1 means removed, 0 0 means same as the base, and 0
// 1 is followed by the count and the fields. A null to writes a removal, a null from stands for an
// all-zero base, and both null write nothing. An unchanged entity writes nothing at all unless
// force is set.
void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, bool force) {
    static const entityState_t zero = {};

    if (!to) {
        if (!from) return;
        MSG_WriteBits(msg, from->number, GENTITYNUM_BITS);
        MSG_WriteBits(msg, 1, 1);
        return;
    }
    if (!from) from = &zero;
    // Checked before the first write, because the number is sent in GENTITYNUM_BITS and an
    // out-of-range one could not be represented.
    if (to->number < 0 || to->number >= MAX_GENTITIES) {
        Com_Error(ERR_FATAL, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);
    }

    // most entities of a snapshot stand still: the whole record at once before field by field
    if (!force && !memcmp(from, to, sizeof(*to))) return;
    // Looks at the table's fields only, so records that differ just in number still end up with 0
    // here.
    int lc = MSG_LastChanged(entityStateFields, NUM_ENTITY_FIELDS, from, to);
    if (lc == 0) {
        if (!force) return;  // the receiver keeps its copy
        // A forced entity is named even without changes; the two 0 bits make the reader copy its
        // base.
        MSG_WriteBits(msg, to->number, GENTITYNUM_BITS);
        MSG_WriteBits(msg, 0, 1);  // not removed
        MSG_WriteBits(msg, 0, 1);  // no delta
        return;
    }

    MSG_WriteBits(msg, to->number, GENTITYNUM_BITS);
    MSG_WriteBits(msg, 0, 1);
    MSG_WriteBits(msg, 1, 1);
    // Fields from index lc on get no flag at all; the reader fills them from its base.
    MSG_WriteByte(msg, lc);
    for (int i = 0; i < lc; i++) {
        const netField_t *field = &entityStateFields[i];
        int32_t oldW = MSG_Word(from, field->offset);
        int32_t newW = MSG_Word(to, field->offset);
        // Compares words rather than floats, so a change from 0.0 to -0.0 counts, in step with
        // MSG_LastChanged.
        if (oldW == newW) {
            MSG_WriteBits(msg, 0, 1);
            continue;
        }
        MSG_WriteBits(msg, 1, 1);
        if (field->bits == 0) {
            float f = V_WordFloat(newW);
            int truncated;
            // Three float forms follow the change flag: 0 for zero, 1 0 with 13 bits for a small
            // whole number, and 1 1 with the raw 32 bits. Zero is tested first because it would
            // also pass as a small whole number, at 14 more bits.
            if (f == 0.0f) {
                MSG_WriteBits(msg, 0, 1);
            } else if (MSG_SmallIntegralFloat(f, &truncated)) {
                MSG_WriteBits(msg, 1, 1);
                MSG_WriteBits(msg, 0, 1);
                // The bias makes the number non-negative: 100 is sent as 4196 and -1 as 4095.
                MSG_WriteBits(msg, truncated + FLOAT_INT_BIAS, FLOAT_INT_BITS);
            } else {
                MSG_WriteBits(msg, 1, 1);
                MSG_WriteBits(msg, 1, 1);
                MSG_WriteBits(msg, newW, 32);
            }
        } else if (newW == 0) {
            // Integers also have a short form for zero, so a field being reset costs two bits
            // instead of its full width.
            MSG_WriteBits(msg, 0, 1);
        } else {
            MSG_WriteBits(msg, 1, 1);
            MSG_WriteBits(msg, newW, field->bits);
        }
    }
}

// Expects the caller to have read the entity number already and to pass the base the sender used.
// It fills every table field of to, either from the message or from the base.
void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number) {
    if (number < 0 || number >= MAX_GENTITIES) Com_Error(ERR_DROP, "Bad delta entity number: %i", number);

    int shownet = MSG_ShowNet();
    // -1 traces entities alone, while 2 and above traces player states as well.
    bool print = shownet >= 2 || shownet == -1;
    int startBit = 0;
    // Moves the start back over the number, so that the printed size covers the whole record. The
    // number's length has to be worked out from its codes, as whole bytes have no fixed length in
    // the stream.
    if (print) startBit = msg->bit - MSG_CodedBits(number, GENTITYNUM_BITS);  // the caller read the number

    if (MSG_ReadBits(msg, 1) == 1) {
        // A removed entity is left zeroed with ENTITYNUM_NONE as its number, which is how the
        // caller can recognise a removal.
        memset(to, 0, sizeof(*to));
        to->number = ENTITYNUM_NONE;
        if (print) Com_Printf("%3i: #%-3i remove\n", msg->readcount, number);
        return;
    }
    if (MSG_ReadBits(msg, 1) == 0) {
        *to = *from;
        // The number is set separately because the base may carry another one, for example when it
        // is an all-zero record.
        to->number = number;
        return;
    }

    // -1 past the end reads no field; the parser notices the end after the whole message.
    int lc = MSG_ReadByte(msg);
    // Must come before the loop, which uses the indices below lc on the table: 51 is the largest
    // count that stays inside it.
    if (lc > NUM_ENTITY_FIELDS) {
        Com_Error(ERR_DROP, "MSG_ReadDeltaEntity: %i changed fields, the entity has %i", lc, NUM_ENTITY_FIELDS);
    }
    if (print) Com_Printf("%3i: #%-3i ", msg->readcount, number);

    entityState_t copy;
    const entityState_t *base = from;
    // When the caller decodes in place, the base is set aside first, so that writes to to cannot
    // change what is still to be read from it.
    if (to == from) {
        copy = *from;
        base = &copy;
    }
    // The number is no row of the table, so the loops below would leave it unset.
    to->number = number;
    int i = 0;
    for (; i < lc; i++) {
        const netField_t *field = &entityStateFields[i];
        if (!MSG_ReadBits(msg, 1)) {
            // An explicit copy is needed since to was not filled from the base beforehand.
            MSG_SetWord(to, field->offset, MSG_Word(base, field->offset));
            continue;
        }
        int32_t w;
        if (field->bits == 0) {
            if (MSG_ReadBits(msg, 1) == 0) {
                w = 0;
            } else if (MSG_ReadBits(msg, 1) == 0) {
                // Takes the bias off again: 4196 gives 100. V_FloatWord then turns the number back
                // into the bit pattern that the record stores.
                int truncated = MSG_ReadBits(msg, FLOAT_INT_BITS) - FLOAT_INT_BIAS;
                w = V_FloatWord((float)truncated);
                if (print) Com_Printf("%s:%i ", field->name, truncated);
            } else {
                w = MSG_ReadBits(msg, 32);
                if (print) Com_Printf("%s:%f ", field->name, V_WordFloat(w));
            }
        } else if (MSG_ReadBits(msg, 1) == 0) {
            w = 0;
        } else {
            w = MSG_ReadBits(msg, field->bits);
            if (print) Com_Printf("%s:%i ", field->name, w);
        }
        MSG_SetWord(to, field->offset, w);
    }
    // Carries over the fields the sender left out. With a count of 12 these are indices 12 to 50;
    // with -1 the loop above did not run and the entire base is copied.
    for (; i < NUM_ENTITY_FIELDS; i++) {
        const netField_t *field = &entityStateFields[i];
        MSG_SetWord(to, field->offset, MSG_Word(base, field->offset));
    }
    if (print) Com_Printf(" (%i bits)\n", msg->bit - startBit);
}

// == player states

#define PSF(x) #x, (int)offsetof(playerState_t, x)

// Row order decides the cost as for entities, since one late change makes the sender flag all the
// rows before it. Negative widths, as for weaponTime and viewheight, mark values that can go below
// zero.
static const netField_t playerStateFields[] = {
    {PSF(commandTime), 32},     {PSF(origin[0]), 0},         {PSF(origin[1]), 0},
    {PSF(bobCycle), 8},         {PSF(velocity[0]), 0},       {PSF(velocity[1]), 0},
    {PSF(viewangles[1]), 0},    {PSF(viewangles[0]), 0},     {PSF(weaponTime), -16},
    {PSF(origin[2]), 0},        {PSF(velocity[2]), 0},       {PSF(legsTimer), 8},
    {PSF(pm_time), -16},        {PSF(eventSequence), 16},    {PSF(torsoAnim), 8},
    {PSF(movementDir), 4},      {PSF(events[0]), 8},         {PSF(legsAnim), 8},
    {PSF(events[1]), 8},        {PSF(pm_flags), 16},         {PSF(groundEntityNum), GENTITYNUM_BITS},
    {PSF(weaponstate), 4},      {PSF(eFlags), 16},           {PSF(externalEvent), 10},
    {PSF(gravity), 16},         {PSF(speed), 16},            {PSF(delta_angles[1]), 16},
    {PSF(externalEventParm), 8}, {PSF(viewheight), -8},      {PSF(damageEvent), 8},
    {PSF(damageYaw), 8},        {PSF(damagePitch), 8},       {PSF(damageCount), 8},
    {PSF(generic1), 8},         {PSF(pm_type), 8},           {PSF(delta_angles[0]), 16},
    {PSF(delta_angles[2]), 16}, {PSF(torsoTimer), 12},       {PSF(eventParms[0]), 8},
    {PSF(eventParms[1]), 8},    {PSF(clientNum), 8},         {PSF(weapon), 5},
    {PSF(viewangles[2]), 0},    {PSF(grapplePoint[0]), 0},   {PSF(grapplePoint[1]), 0},
    {PSF(grapplePoint[2]), 0},  {PSF(jumppad_ent), GENTITYNUM_BITS}, {PSF(loopSound), 16},
};
#undef PSF
#define NUM_PLAYER_FIELDS ((int)(sizeof(playerStateFields) / sizeof(playerStateFields[0])))
// The four 16-element arrays are not in the table; they follow the fields with masks of their own.
static_assert(NUM_PLAYER_FIELDS == 48, "the sent scalar words of playerState_t");

// Bit i set when element i differs.
static int MSG_ArrayMask(const int32_t *from, const int32_t *to) {
    // If elements 0 and 3 differ the mask is 1 + 8 = 9. The loop's 16 is also the width the mask
    // is sent in, so the arrays must have that many elements.
    int mask = 0;
    for (int i = 0; i < 16; i++) {
        if (from[i] != to[i]) mask |= 1 << i;
    }
    return mask;
}

// Writes a flag, the mask, and then the marked elements in ascending order, which is how
// MSG_ReadArray assigns them back.
static void MSG_WriteArray(msg_t *msg, int mask, const int32_t *values, int bits) {
    if (!mask) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, mask, 16);
    for (int i = 0; i < 16; i++) {
        if (mask & (1 << i)) MSG_WriteBits(msg, values[i], bits);
    }
}

// Unlike an entity, a player state has no number and no removed form, and its change count is
// written even when it is 0. A null from stands for an all-zero base.
void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState_t *from, const playerState_t *to) {
    static const playerState_t zero = {};
    if (!from) from = &zero;

    int lc = MSG_LastChanged(playerStateFields, NUM_PLAYER_FIELDS, from, to);
    MSG_WriteByte(msg, lc);
    for (int i = 0; i < lc; i++) {
        const netField_t *field = &playerStateFields[i];
        int32_t oldW = MSG_Word(from, field->offset);
        int32_t newW = MSG_Word(to, field->offset);
        if (oldW == newW) {
            MSG_WriteBits(msg, 0, 1);
            continue;
        }
        MSG_WriteBits(msg, 1, 1);
        if (field->bits == 0) {
            int truncated;
            // There is no separate bit for zero here as there is for entities: 0.0 goes through
            // the 13-bit form as 4096, and integers are sent at full width even when zero. The two
            // formats are not interchangeable.
            if (MSG_SmallIntegralFloat(V_WordFloat(newW), &truncated)) {
                MSG_WriteBits(msg, 0, 1);
                MSG_WriteBits(msg, truncated + FLOAT_INT_BIAS, FLOAT_INT_BITS);
            } else {
                MSG_WriteBits(msg, 1, 1);
                MSG_WriteBits(msg, newW, 32);
            }
        } else {
            MSG_WriteBits(msg, newW, field->bits);
        }
    }

    // All four masks are computed before anything is written, so that one 0 bit can cover the case
    // where none of the arrays changed.
    int statsMask = MSG_ArrayMask(from->stats, to->stats);
    int persistantMask = MSG_ArrayMask(from->persistant, to->persistant);
    int ammoMask = MSG_ArrayMask(from->ammo, to->ammo);
    int powerupsMask = MSG_ArrayMask(from->powerups, to->powerups);
    if (!statsMask && !persistantMask && !ammoMask && !powerupsMask) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteArray(msg, statsMask, to->stats, 16);
    MSG_WriteArray(msg, persistantMask, to->persistant, 16);
    MSG_WriteArray(msg, ammoMask, to->ammo, 16);
    // Powerups go at 32 bits where the other arrays use 16; the reader matches this with isLong.
    MSG_WriteArray(msg, powerupsMask, to->powerups, 32);
}

// Elements without a mask bit are not touched, so values must already hold the base's contents.
static void MSG_ReadArray(msg_t *msg, int32_t *values, bool isLong, const char *name, bool print) {
    if (!MSG_ReadBits(msg, 1)) return;
    if (print) Com_Printf("%s ", name);
    int mask = MSG_ReadBits(msg, 16);
    for (int i = 0; i < 16; i++) {
        if (mask & (1 << i)) values[i] = isLong ? MSG_ReadLong(msg) : MSG_ReadShort(msg);
    }
}

void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState_t *from, playerState_t *to) {
    static const playerState_t zero = {};
    if (!from) from = &zero;

    // The whole record is read in this function, so no correction for bits read earlier is needed,
    // unlike for entities.
    int startBit = msg->bit;
    int shownet = MSG_ShowNet();
    bool print = shownet >= 2 || shownet == -2;
    if (print) Com_Printf("%3i: playerstate ", msg->readcount);

    if (to != from) *to = *from;  // the unsent words come from the base

    int lc = MSG_ReadByte(msg);
    // Keeps the index inside the table. A count of -1 passes and simply reads no fields.
    if (lc > NUM_PLAYER_FIELDS) {
        Com_Error(ERR_DROP, "MSG_ReadDeltaPlayerstate: %i changed fields, the player state has %i", lc,
                  NUM_PLAYER_FIELDS);
    }
    for (int i = 0; i < lc; i++) {
        const netField_t *field = &playerStateFields[i];
        // Nothing to store for a clear flag: the base's word is already in place from the copy
        // above.
        if (!MSG_ReadBits(msg, 1)) continue;
        int32_t w;
        if (field->bits == 0) {
            if (MSG_ReadBits(msg, 1) == 0) {
                int truncated = MSG_ReadBits(msg, FLOAT_INT_BITS) - FLOAT_INT_BIAS;
                w = V_FloatWord((float)truncated);
                if (print) Com_Printf("%s:%i ", field->name, truncated);
            } else {
                w = MSG_ReadBits(msg, 32);
                if (print) Com_Printf("%s:%f ", field->name, V_WordFloat(w));
            }
        } else {
            w = MSG_ReadBits(msg, field->bits);
            if (print) Com_Printf("%s:%i ", field->name, w);
        }
        MSG_SetWord(to, field->offset, w);
    }

    if (MSG_ReadBits(msg, 1)) {
        // The array names appear at exactly 4, not at higher levels.
        bool printArrays = shownet == 4;
        MSG_ReadArray(msg, to->stats, false, "PS_STATS", printArrays);
        MSG_ReadArray(msg, to->persistant, false, "PS_PERSISTANT", printArrays);
        MSG_ReadArray(msg, to->ammo, false, "PS_AMMO", printArrays);
        MSG_ReadArray(msg, to->powerups, true, "PS_POWERUPS", printArrays);
    }
    if (print) Com_Printf(" (%i bits)\n", msg->bit - startBit);
}

// == "changeVectors"

// Counters of a diagnostic that nothing feeds: the command has nothing to report.
static int msg_changeVectors[256];

void MSG_ReportChangeVectors_f(void) {
    for (int i = 0; i < 256; i++) {
        if (msg_changeVectors[i]) Com_Printf("%d used %d\n", i, msg_changeVectors[i]);
    }
}
