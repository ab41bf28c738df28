// The box world behind the fake host's traces and contents, pinned so that the navigation tests
// built over it can trust their expected fractions and planes.
#include "tests/botlib/botlib_fixture.h"
#include "tests/botlib/fake_world.h"

namespace {

// Three boxes, a floor, an entity and some water, give the tests a face, an entity number and a
// second contents type to tell apart. Both tests call through the botimport slots, so the
// installed wiring is checked along with the geometry.
class FakeWorldTest : public BotlibTest {
protected:
    void SetUp() override {
        BotlibTest::SetUp();
        // Must follow the base SetUp, which replaces the whole import record, and precede the
        // boxes, since installing empties fakeWorld.
        FakeWorld_Install();
        fakeWorld = {
            {{-100, -100, -10}, {100, 100, 0}, CONTENTS_SOLID, ENTITYNUM_WORLD},  // floor
            {{10, -5, 0}, {20, 5, 10}, CONTENTS_SOLID, 5},                         // crate
            {{-50, -50, 0}, {-40, -40, 10}, CONTENTS_WATER, ENTITYNUM_WORLD},
        };
    }
};

TEST_F(FakeWorldTest, Traces) {
    struct {
        const char *what;
        vec3_t start, end;
        // pass is the entity a world trace skips, -1 for none; an entity trace ignores it.
        int mask, ent, pass;  // ent: -1 the world trace, else the one entity traced against
        float fraction;
        int hit, startsolid, allsolid;
        vec3_t normal;
        // Measured along the normal, so a face looking down its axis has its coordinate negated:
        // the crate's side at x = 10 gives -10, the water's at x = -50 gives 50.
        float dist;
    } cases[] = {
        {"drop onto the floor", {0, 0, 10}, {0, 0, -10}, CONTENTS_SOLID, -1, -1, 0.45f, ENTITYNUM_WORLD, 0, 0, {0, 0, 1}, 0},
        {"into the crate's side", {0, 0, 5}, {30, 0, 5}, CONTENTS_SOLID, -1, -1, 0.3f, 5, 0, 0, {-1, 0, 0}, -10},
        {"crate passed over", {0, 0, 5}, {30, 0, 5}, CONTENTS_SOLID, -1, 5, 1, ENTITYNUM_NONE, 0, 0, {0, 0, 0}, 0},
        {"the crate alone", {0, 0, 5}, {30, 0, 5}, CONTENTS_SOLID, 5, -1, 0.3f, 5, 0, 0, {-1, 0, 0}, -10},
        {"another entity alone", {0, 0, -5}, {30, 0, -5}, CONTENTS_SOLID, 7, -1, 1, ENTITYNUM_NONE, 0, 0, {0, 0, 0}, 0},
        {"sliding on the floor", {0, 20, 1}, {0, 60, 1}, CONTENTS_SOLID, -1, -1, 1, ENTITYNUM_NONE, 0, 0, {0, 0, 0}, 0},
        {"inside the crate", {15, 0, 5}, {16, 0, 5}, CONTENTS_SOLID, -1, -1, 0, 5, 1, 1, {0, 0, 0}, 0},
        {"out of the crate", {15, 0, 5}, {40, 0, 5}, CONTENTS_SOLID, -1, -1, 0, 5, 1, 0, {0, 0, 0}, 0},
        {"water not in the mask", {-60, -45, 5}, {-30, -45, 5}, CONTENTS_SOLID, -1, -1, 1, ENTITYNUM_NONE, 0, 0, {0, 0, 0}, 0},
        {"water in the mask", {-60, -45, 5}, {-30, -45, 5}, CONTENTS_WATER, -1, -1, 0.3f, ENTITYNUM_WORLD, 0, 0, {-1, 0, 0}, 50},
    };
    // The box reaches one unit each way, so it stops one unit short of a face: falling from z 10
    // to -10 it meets the floor at z 1, 9 / 20 = 0.45.
    vec3_t mins = {-1, -1, -1}, maxs = {1, 1, 1};
    for (auto &c : cases) {
        bot_trace_t tr;
        // Junk beforehand exposes a field the trace leaves unset, such as the plane of a miss,
        // which must read zero.
        memset(&tr, 0x55, sizeof(tr));
        if (c.ent < 0) botimport.Trace(&tr, c.start, mins, maxs, c.end, c.pass, c.mask);
        else botimport.EntityTrace(&tr, c.start, mins, maxs, c.end, c.ent, c.mask);
        EXPECT_FLOAT_EQ(tr.fraction, c.fraction) << c.what;
        EXPECT_EQ(tr.ent, c.hit) << c.what;
        EXPECT_EQ(tr.startsolid, c.startsolid) << c.what;
        EXPECT_EQ(tr.allsolid, c.allsolid) << c.what;
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(tr.plane.normal[i], c.normal[i]) << c.what;
            // With fraction 0, a start inside a solid must end where it began.
            EXPECT_FLOAT_EQ(tr.endpos[i], c.start[i] + c.fraction * (c.end[i] - c.start[i])) << c.what;
        }
        EXPECT_FLOAT_EQ(tr.plane.dist, c.dist) << c.what;
        EXPECT_EQ(tr.contents, 0) << c.what;
    }
}

// Faces count as inside, so the last point, on the floor's top and the water's corner, collects
// both bits.
TEST_F(FakeWorldTest, PointContents) {
    struct {
        vec3_t p;
        int contents;
    } cases[] = {{{15, 0, 5}, CONTENTS_SOLID}, {{-45, -45, 5}, CONTENTS_WATER}, {{0, 0, 0}, CONTENTS_SOLID},
                 {{0, 0, 50}, 0}, {{-40, -40, 0}, CONTENTS_SOLID | CONTENTS_WATER}};
    for (auto &c : cases) EXPECT_EQ(botimport.PointContents(c.p), c.contents) << c.p[0] << " " << c.p[1] << " " << c.p[2];
}

}  // namespace
