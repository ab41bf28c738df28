// The navigation world's life cycle: set-up, map loads that fail or change nothing, the first frame
// that finishes the initialisation (writing the file back when clusters were computed or a write
// is forced), the frame's variables, and shutdown.
#include "tests/botlib/aas_fixture.h"

namespace {

// These tests take the library through set-up, map load, frames and shutdown, and read the outcome
// from aasworld, the library variables and the fake host's messages and files. Loading a map only
// reads its file; the first frame after it finishes the initialisation and may write the file
// back. Tests that need to set variables or look at the state between those steps call them one by
// one after Install, and the others begin with Start, which leaves an initialised world.
class AasMainTest : public AasTest {
protected:
    aasBuilt_t b = Aasb_Build(Aasb_ThreeRooms());
    std::string Var(const char *name) { return LibVarGetString(name); }
};

TEST_F(AasMainTest, FirstFrameInitialisesOnce) {
    Install(b);
    ASSERT_EQ(AAS_Setup(), BLR_OK);
    EXPECT_EQ(aasworld.maxentities, 1024);
    EXPECT_EQ(aasworld.maxclients, 128);
    EXPECT_EQ(Var("saveroutingcache"), "0");
    ASSERT_EQ(AAS_LoadMap("rooms"), BLR_OK);
    EXPECT_EQ(Prints(), "trying to load maps/rooms.aas\nloaded maps/rooms.aas\n");
    EXPECT_STREQ(aasworld.filename, "maps/rooms.aas");
    EXPECT_STREQ(aasworld.mapname, "rooms");
    EXPECT_EQ(AAS_Loaded(), 1);
    EXPECT_EQ(AAS_Initialized(), 0);
    // The float steps give four frames, at 0.1, 0.2, 0.3 and 0.4. The work is done in the first,
    // and the other three must not repeat it, which the message count below checks.
    for (float t = 0.1f; t < 0.5f; t += 0.1f) EXPECT_EQ(AAS_StartFrame(t), BLR_OK);
    EXPECT_EQ(AAS_Initialized(), 1);
    EXPECT_EQ(CountPrints("AAS initialized.\n"), 1);
    EXPECT_FLOAT_EQ(AAS_Time(), 0.4f);
    EXPECT_EQ(aasworld.numframes, 4);
    EXPECT_FALSE(fake.files.count("maps/rooms.rcd"));

    // a map load without a name changes nothing
    fake.prints.clear();
    EXPECT_EQ(AAS_LoadMap(""), BLR_OK);
    EXPECT_EQ(AAS_LoadMap(nullptr), BLR_OK);
    EXPECT_EQ(AAS_Initialized(), 1);
    EXPECT_TRUE(fake.prints.empty());

    fake.prints.clear();
    AAS_Shutdown();
    EXPECT_EQ(Prints(), "AAS shutdown.\n");
    // The terms are counts and flags that are not negative, so one sum of zero covers them all.
    EXPECT_EQ(AAS_Loaded() + AAS_Initialized() + aasworld.numareas + aasworld.maxentities, 0);
    EXPECT_EQ(AAS_Time(), 0);
}

TEST_F(AasMainTest, FailedLoadsLeaveTheWorldUnloaded) {
    Start(b);
    // The second name has 65 letters, and the message shows it cut to 63 before the path is built.
    // A world is already running here, so a failed load must also drop the old one.
    const struct {
        const char *map;
        int result;
        const char *message;
    } cases[] = {
        {"missing", BLR_AASNOTOPENED, "can't open maps/missing.aas\n"},
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklm", BLR_AASNOTOPENED,
         "can't open maps/abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk.aas\n"},
    };
    for (auto &c : cases) {
        fake.prints.clear();
        EXPECT_EQ(AAS_LoadMap(c.map), c.result) << c.map;
        EXPECT_EQ(fake.prints.back(), std::make_pair(PL_FATAL, std::string(c.message)));
        EXPECT_EQ(AAS_Loaded() + AAS_Initialized(), 0);
        // A frame without a loaded world must not mark it as initialised.
        AAS_StartFrame(1);
        EXPECT_EQ(AAS_Initialized(), 0);
    }
    // and a good map after them loads as before
    ASSERT_EQ(AAS_LoadMap("rooms"), BLR_OK);
    AAS_StartFrame(2);
    EXPECT_EQ(AAS_Initialized(), 1);
}

// Clusters computed for a file without them are written back, and the written file loads.
TEST_F(AasMainTest, ComputedDataIsWrittenBack) {
    aasDesc_t d = Aasb_ThreeRooms();
    d.clusters = false;
    aasBuilt_t unclustered = Aasb_Build(d);
    Start(unclustered);
    EXPECT_EQ(AAS_Initialized(), 1);
    // The counts are saved now because the shutdown clears aasworld.
    int clusters = aasworld.numclusters, portals = aasworld.numportals;
    EXPECT_GE(clusters, 2);
    AAS_Shutdown();
    fake.prints.clear();
    // Reading the file directly runs no frame, so the counts compared below come from the written
    // file and not from a second computation.
    EXPECT_EQ(AAS_LoadAASFile("maps/rooms.aas"), BLR_OK);
    EXPECT_EQ(aasworld.numclusters, clusters);
    EXPECT_EQ(aasworld.numportals, portals);
}

TEST_F(AasMainTest, ForcedWritesAndTheirFailures) {
    Install(b);
    LibVarSet("forcewrite", "1");
    ASSERT_EQ(AAS_Setup(), BLR_OK);
    ASSERT_EQ(AAS_LoadMap("rooms"), BLR_OK);
    fake.prints.clear();
    // With the file removed after the load, finding it again after the frame proves that the frame
    // wrote it.
    fake.files.erase("maps/rooms.aas");
    AAS_StartFrame(0.1f);
    EXPECT_EQ(CountPrints("maps/rooms.aas written succesfully\n"), 1);
    EXPECT_TRUE(fake.files["maps/rooms.aas"] == Aasb_File(b));

    // The refusal affects opening for writing; the load that follows still succeeds. Loading again
    // makes the next frame repeat the initialisation and, with forcewrite still set, the write.
    fake.refused.insert("maps/rooms.aas");
    ASSERT_EQ(AAS_LoadMap("rooms"), BLR_OK);
    fake.prints.clear();
    AAS_StartFrame(0.2f);
    EXPECT_EQ(CountPrints("couldn't write maps/rooms.aas\n"), 1);
    EXPECT_EQ(AAS_Initialized(), 1);  // initialisation goes on
}

TEST_F(AasMainTest, FrameVariables) {
    Start(b);
    LibVarSet("showcacheupdates", "1");
    LibVarSet("showmemoryusage", "1");
    AAS_StartFrame(0.2f);
    EXPECT_EQ(Var("showcacheupdates"), "1");  // only with the developer flag
    EXPECT_EQ(Var("showmemoryusage"), "1");
    EXPECT_TRUE(fake.prints.empty());
    // With the developer flag the two requests are carried out and set back to 0, so each acts for
    // one frame.
    botlibglobals.developer = 1;
    AAS_StartFrame(0.3f);
    EXPECT_EQ(Var("showcacheupdates"), "0");
    EXPECT_EQ(Var("showmemoryusage"), "0");
    EXPECT_NE(Prints().find(" area cache updates\n"), std::string::npos);

    LibVarSet("saveroutingcache", "1");
    AAS_StartFrame(0.4f);
    EXPECT_EQ(Var("saveroutingcache"), "0");
    EXPECT_EQ(fake.files["maps/rooms.rcd"].size(), 32u);
    // The file is erased so that another frame would have to create it again; its absence shows
    // that the request was served once.
    fake.files.erase("maps/rooms.rcd");
    AAS_StartFrame(0.5f);
    EXPECT_FALSE(fake.files.count("maps/rooms.rcd"));
}

TEST_F(AasMainTest, PointOnLineNearest) {
    vec3_t p = {5, 5, 3}, a = {0, 0, 0}, e = {10, 0, 0}, out;
    AAS_PointOnLineNearest(p, a, e, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{5, 0, 0}));
    // The line goes on beyond its two points: the foot of this point is at x = -4, before the
    // start, and must not be clamped to 0.
    vec3_t behind = {-4, 1, 0};
    AAS_PointOnLineNearest(behind, a, e, out);
    EXPECT_EQ(out[0], -4);
}

TEST_F(AasMainTest, EntityCountFromTheVariable) {
    LibVarSet("maxentities", "-5");
    ASSERT_EQ(AAS_Setup(), BLR_OK);
    EXPECT_EQ(aasworld.maxentities, 0);
    // The entity count is taken from the variable during set-up, so a new value needs a shutdown
    // and another set-up. A negative value gives 0 entities.
    AAS_Shutdown();
    LibVarSet("maxentities", "64");
    ASSERT_EQ(AAS_Setup(), BLR_OK);
    EXPECT_EQ(aasworld.maxentities, 64);
    // Entities carry their own index, so the last of 64 has number 63.
    EXPECT_EQ(aasworld.entities[63].i.number, 63);
}

}  // namespace
