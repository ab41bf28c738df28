// The navigation file: versions 4 and 5 read into the world's lumps byte for byte, written back as
// the same version-5 bytes, every header and lump error with its result code, and every number
// that indexes another lump checked before anything walks it.
#include "tests/botlib/aas_fixture.h"

#include <functional>

namespace {

// The tests build a small world in memory, serialise it to bytes, place those bytes in the fake
// file system and load them through AAS_LoadAASFile. A good load is judged by comparing the global
// aasworld with the source lumps, a bad one by its result code, its last printed message and a
// world left empty. The header checksum has to agree with sv_mapChecksum, so the fixture sets that
// variable before a test body runs. Write tests go the other way, from aasworld to a second fake
// file that is compared with the builder's bytes and, in one test, loaded again.
class AasFileTest : public AasTest {
protected:
    // Each test gets a new fixture object, and so a fresh world. Tests that damage records do it
    // on a copy, because later cases in the same loop start from this one again.
    aasBuilt_t b = Aasb_Build(Aasb_ThreeRooms());
    const char *path = "maps/rooms.aas";

    // Replaces whatever the fake file system holds under the path, so one test can load several
    // variants in turn without cleaning up between them.
    int Load(const std::string &bytes) {
        fake.files[path] = bytes;
        return AAS_LoadAASFile(path);
    }
    void SetUp() override {
        AasTest::SetUp();
        LibVarSet("sv_mapChecksum", "123456");
    }
    // Every lump array of the world against the lump bytes it came from.
    void ExpectLumps(const std::string lumps[AAS_LUMPS]) {
        // Row i is compared with lumps[i], so the rows must stay in lump directory order. The last
        // number is the size of one record in the file; since raw memory is compared, the struct
        // in memory must have that same size and layout. For example, 6 areas of 48 bytes need a
        // lump of 288 bytes.
        const struct {
            const void *data;
            int count, size;
        } got[AAS_LUMPS] = {
            {aasworld.bboxes, aasworld.numbboxes, 32},          {aasworld.vertexes, aasworld.numvertexes, 12},
            {aasworld.planes, aasworld.numplanes, 20},          {aasworld.edges, aasworld.numedges, 8},
            {aasworld.edgeindex, aasworld.edgeindexsize, 4},    {aasworld.faces, aasworld.numfaces, 24},
            {aasworld.faceindex, aasworld.faceindexsize, 4},    {aasworld.areas, aasworld.numareas, 48},
            {aasworld.areasettings, aasworld.numareasettings, 28}, {aasworld.reachability, aasworld.reachabilitysize, 44},
            {aasworld.nodes, aasworld.numnodes, 12},            {aasworld.portals, aasworld.numportals, 20},
            {aasworld.portalindex, aasworld.portalindexsize, 4}, {aasworld.clusters, aasworld.numclusters, 16},
        };
        for (int i = 0; i < AAS_LUMPS; i++) {
            // The division drops an incomplete record at the end of a lump. The count is asserted
            // before the memory is read, so a wrong count cannot send the comparison below past
            // the array. An ASSERT in this helper leaves the helper only; the calling test goes
            // on.
            ASSERT_EQ(got[i].count, (int)lumps[i].size() / got[i].size) << "lump " << i;
            // A lump without records must still have an array: the optimised world without ladders
            // comes through here with no vertexes.
            ASSERT_TRUE(got[i].data) << "lump " << i;
            // The strings are built with an explicit length because the records contain zero
            // bytes. Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary
            // lump.
            EXPECT_TRUE(std::string((const char *)got[i].data, got[i].count * got[i].size) ==
                        lumps[i].substr(0, got[i].count * got[i].size))
                << "lump " << i;
        }
    }
};

TEST_F(AasFileTest, BothVersionsLoadEveryLump) {
    for (int version : {AASVERSION_OLD, AASVERSION}) {
        // The second version is loaded over the first one's world, so old messages are dropped
        // before the exact text is compared.
        fake.prints.clear();
        ASSERT_EQ(Load(Aasb_File(b, version)), BLR_OK) << version << Prints();
        EXPECT_EQ(Prints(), "trying to load maps/rooms.aas\n");
        EXPECT_EQ(aasworld.loaded, 1);
        EXPECT_EQ(aasworld.bspchecksum, 123456);
        ExpectLumps(b.lumps);
        EXPECT_EQ(aasworld.numareas, 6);
        // An empty set of open handles shows that the loader closed the file; the failure tests
        // check the same on their early exits.
        EXPECT_TRUE(fake.open.empty());
    }
}

// A version-4 file marked version 5 is unscrambled first, so its checksum no longer matches.
TEST_F(AasFileTest, PlainHeaderMarkedVersion5IsOutOfDate) {
    std::string bytes = Aasb_File(b, AASVERSION_OLD);
    // The version is a little-endian integer at offset 4, so for small versions changing its low
    // byte is enough. The rest of the header stays plain.
    bytes[4] = AASVERSION;
    EXPECT_EQ(Load(bytes), BLR_AASBADVERSION);
    // A wrong version and a wrong checksum share one result code, so the message is what shows
    // that the checksum check refused the file.
    EXPECT_EQ(fake.prints.back(), std::make_pair(PL_FATAL, std::string("aas file maps/rooms.aas is out of date\n")));
    EXPECT_EQ(aasworld.loaded, 0);
}

TEST_F(AasFileTest, LumpsOutOfOrderEmptyOrWithRestLoad) {
    // The lump data is stored back to front while the directory still finds every lump, so the
    // loader has to seek instead of reading straight on.
    int order[AAS_LUMPS] = {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    ASSERT_EQ(Load(Aasb_File(b.lumps, 123456, AASVERSION, order)), BLR_OK) << Prints();
    ExpectLumps(b.lumps);
    // every lump but the empty first one is out of order
    EXPECT_EQ(CountPrints("AAS file not sequentially read\n"), 13);

    std::string lumps[AAS_LUMPS];
    for (int i = 0; i < AAS_LUMPS; i++) lumps[i] = b.lumps[i];
    lumps[AASLUMP_BBOXES] = "";
    // A vertex takes 12 bytes, so 11 more do not make another one and the count must stay as it
    // was.
    lumps[AASLUMP_VERTEXES] += "12345678901";  // 11 bytes past the last whole vertex
    lumps[AASLUMP_PLANES] += "x";
    fake.prints.clear();
    ASSERT_EQ(Load(Aasb_File(lumps, 123456)), BLR_OK) << Prints();
    EXPECT_EQ(aasworld.numbboxes, 0);
    EXPECT_TRUE(aasworld.bboxes);
    EXPECT_EQ(aasworld.numvertexes, (int)b.vertexes.size());
    EXPECT_EQ(aasworld.numplanes, (int)b.planes.size());
    // The leftover bytes must be consumed along with their lump. If the loader stopped after the
    // last whole record, the next lump would look out of sequence and this message would appear.
    EXPECT_EQ(CountPrints("AAS file not sequentially read\n"), 0);
}

// The checksum is compared as the signed 32-bit value it was printed from, never through a float.
TEST_F(AasFileTest, ChecksumComparedAsSigned32BitDecimal) {
    // 4294967295 is 2^32 - 1, the same 32 bits as -1, so the two match. 16777217 is 2^24 + 1,
    // which a float rounds to 16777216; a comparison through float would wrongly accept the fourth
    // case.
    const struct {
        int header;
        const char *var;
        int result;
    } cases[] = {
        {-12345, "-12345", BLR_OK},
        {-1, "4294967295", BLR_OK},  // printed unsigned
        {16777217, "16777217", BLR_OK},
        {16777217, "16777216", BLR_AASBADVERSION},  // the same float
        {0, "", BLR_OK},
        {5, "6", BLR_AASBADVERSION},
    };
    for (auto &c : cases) {
        LibVarSet("sv_mapChecksum", c.var);
        EXPECT_EQ(Load(Aasb_File(b.lumps, c.header)), c.result) << c.var;
    }
}

TEST_F(AasFileTest, HeaderErrors) {
    // A version-4 header is stored plain, so its fields can be edited in place. The identifier is
    // at 0, the version at 4, the checksum at 8, and lump i has its offset at 12 + 8 * i and its
    // length at 16 + 8 * i, giving 12 + 14 * 8 = 124 bytes. The "+ 3" picks a field's top byte:
    // byte 39 set to 0x80 makes the edges offset negative, while 0x7f in byte 75 keeps the areas
    // length positive but far beyond the file.
    std::string good = Aasb_File(b, AASVERSION_OLD);
    const struct {
        const char *what;
        std::function<void(std::string &)> spoil;
        int result;
        const char *message;
    } cases[] = {
        {"identifier", [](std::string &s) { s[0] = 'X'; }, BLR_AASBADIDENT, "maps/rooms.aas is not an AAS file\n"},
        {"short header", [](std::string &s) { s.resize(100); }, BLR_AASBADIDENT, "maps/rooms.aas is not an AAS file\n"},
        {"version", [](std::string &s) { s[4] = 3; }, BLR_AASBADVERSION, "aas file maps/rooms.aas is version 3, not 5\n"},
        {"checksum", [](std::string &s) { s[8] ^= 1; }, BLR_AASBADVERSION, "aas file maps/rooms.aas is out of date\n"},
        {"lump past the end", [](std::string &s) { s.resize(s.size() - 1); }, BLR_AASLUMPFAILED,
         "aas file maps/rooms.aas: the clusters lump is outside the file\n"},
        {"negative offset", [](std::string &s) { s[12 + 8 * 3 + 3] = (char)0x80; }, BLR_AASLUMPFAILED,
         "aas file maps/rooms.aas: the edges lump is outside the file\n"},
        {"negative length", [](std::string &s) { s[16 + 8 * 5 + 3] = (char)0xff; }, BLR_AASLUMPFAILED,
         "aas file maps/rooms.aas: the faces lump is outside the file\n"},
        {"huge length", [](std::string &s) { s[16 + 8 * 7 + 3] = 0x7f; }, BLR_AASLUMPFAILED,
         "aas file maps/rooms.aas: the areas lump is outside the file\n"},
    };
    for (auto &c : cases) {
        // Spoiling a new copy keeps one fault per case, so the message can be tied to it.
        std::string bytes = good;
        c.spoil(bytes);
        fake.prints.clear();
        EXPECT_EQ(Load(bytes), c.result) << c.what;
        ASSERT_FALSE(fake.prints.empty());
        EXPECT_EQ(fake.prints.back(), std::make_pair(PL_FATAL, std::string(c.message))) << c.what;
        EXPECT_EQ(aasworld.loaded, 0) << c.what;
        // A refused file must leave no partial world behind. Counts are not negative, so a sum of
        // zero means that all three are zero.
        EXPECT_EQ(aasworld.numareas + aasworld.numnodes + aasworld.numvertexes, 0) << c.what;
        EXPECT_TRUE(fake.open.empty()) << c.what;
    }
    // AAS_LoadAASFile is called directly here because Load would put the file back.
    fake.files.erase(path);
    EXPECT_EQ(AAS_LoadAASFile(path), BLR_AASNOTOPENED);
    EXPECT_EQ(fake.prints.back(), std::make_pair(PL_FATAL, std::string("can't open maps/rooms.aas\n")));
}

// A host that reads fewer bytes than asked, or cannot seek, fails the lump.
TEST_F(AasFileTest, ShortReadsAndFailedSeeksFailTheLump) {
    // FS_Read is a plain function pointer, so the lambda may not capture anything and the counter
    // has to be static. It is reset by hand because a static outlives a single run of the test.
    static int calls;
    calls = 0;
    botimport.FS_Read = [](void *buffer, int len, fileHandle_t f) {
        int n = Fake_Read(buffer, len, f);
        // The fifth read reports one byte less than it delivered, so the load fails after earlier
        // reads have succeeded. The n > 0 test keeps an empty read from turning into -1.
        return ++calls == 5 && n > 0 ? n - 1 : n;
    };
    EXPECT_EQ(Load(Aasb_File(b)), BLR_AASLUMPFAILED);
    EXPECT_EQ(fake.prints.back().second, "can't read aas lump\n");
    EXPECT_EQ(aasworld.numvertexes, 0);
    EXPECT_TRUE(fake.open.empty());

    botimport.FS_Read = Fake_Read;
    botimport.FS_Seek = [](fileHandle_t, long, int) { return -1; };
    // The data of lumps 2 and 3, planes and edges, changes places so that the loader needs a seek,
    // which now fails. Reads work again at this point, so the seek is the only fault.
    int order[AAS_LUMPS] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(Load(Aasb_File(b.lumps, 123456, AASVERSION, order)), BLR_AASLUMPFAILED);
    EXPECT_EQ(fake.prints.back().second, "can't seek to aas lump\n");
    EXPECT_EQ(aasworld.numvertexes, 0);
    EXPECT_TRUE(fake.open.empty());
}

// Every number that indexes another lump: one spoiled record each, reported and refused.
TEST_F(AasFileTest, NumbersOutOfRangeAreRefused) {
    // The number in a message is the index of the refused record. Edge and face indexes are
    // signed, and their magnitude must stay below the count. A node child is a node when positive
    // and an area when negative, so -6 fails with areas 0 to 5. INT32_MIN has no positive
    // counterpart in an int, and INT32_MAX as a count would overflow if added to a first index. A
    // negative cluster names a portal, which must name the area back. The case that sends portal 1
    // to area 6 also gives area 2 a plain cluster, so that the portal is what gets reported.
    const struct {
        const char *message;
        std::function<void(aasBuilt_t &)> spoil;
    } cases[] = {
        {"edges 3 out of range", [](aasBuilt_t &w) { w.edges[3].v[1] = (int)w.vertexes.size(); }},
        {"edges 1 out of range", [](aasBuilt_t &w) { w.edges[1].v[0] = -1; }},
        {"edge index 2 out of range", [](aasBuilt_t &w) { w.edgeindex[2] = INT32_MIN; }},
        {"edge index 0 out of range", [](aasBuilt_t &w) { w.edgeindex[0] = -(int)w.edges.size(); }},
        {"faces 1 out of range", [](aasBuilt_t &w) { w.faces[1].planenum = (int)w.planes.size() - 1 + 1; }},
        {"faces 2 out of range", [](aasBuilt_t &w) { w.faces[2].numedges = INT32_MAX; }},
        {"faces 3 out of range", [](aasBuilt_t &w) { w.faces[3].backarea = (int)w.areas.size(); }},
        {"faces 4 out of range", [](aasBuilt_t &w) { w.faces[4].frontarea = -1; }},
        {"face index 5 out of range", [](aasBuilt_t &w) { w.faceindex[5] = (int)w.faces.size(); }},
        {"areas 2 out of range", [](aasBuilt_t &w) { w.areas[2].firstface = (int)w.faceindex.size(); }},
        {"areas 1 out of range", [](aasBuilt_t &w) { w.areas[1].numfaces = -1; }},
        {"area settings 5 out of range", [](aasBuilt_t &w) { w.settings.pop_back(); }},
        {"area settings 1 out of range", [](aasBuilt_t &w) { w.settings[1].numreachableareas = 100; }},
        {"area settings 3 out of range", [](aasBuilt_t &w) { w.settings[3].cluster = (int)w.clusters.size(); }},
        {"area settings 3 out of range", [](aasBuilt_t &w) { w.settings[3].clusterareanum = 9; }},
        {"area settings 2 out of range", [](aasBuilt_t &w) { w.settings[2].cluster = -2; }},
        {"area settings 1 out of range", [](aasBuilt_t &w) { w.settings[1].cluster = -1; }},  // not its portal
        {"reachabilities 2 out of range", [](aasBuilt_t &w) { w.reaches[2].areanum = 6; }},
        {"nodes 1 out of range", [](aasBuilt_t &w) { w.nodes[1].children[0] = (int)w.nodes.size(); }},
        {"nodes 2 out of range", [](aasBuilt_t &w) { w.nodes[2].children[1] = -6; }},
        {"nodes 3 out of range", [](aasBuilt_t &w) { w.nodes[3].children[1] = INT32_MIN; }},
        {"nodes 1 out of range", [](aasBuilt_t &w) { w.nodes[1].planenum = -1; }},
        {"nodes 2 out of range", [](aasBuilt_t &w) { w.nodes[2].planenum = (int)w.planes.size(); }},
        {"portals 1 out of range", [](aasBuilt_t &w) { w.settings[2].cluster = 1, w.portals[1].areanum = 6; }},
        {"portals 1 out of range", [](aasBuilt_t &w) { w.portals[1].backcluster = 3; }},
        {"portals 1 out of range", [](aasBuilt_t &w) { w.portals[1].clusterareanum[1] = 2; }},
        {"portal index 0 out of range", [](aasBuilt_t &w) { w.portalindex[0] = 2; }},
        {"clusters 1 out of range", [](aasBuilt_t &w) { w.clusters[1].numportals = 3; }},
        {"clusters 2 out of range", [](aasBuilt_t &w) { w.clusters[2].numreachabilityareas = 3; }},
        {"clusters 2 out of range", [](aasBuilt_t &w) { w.clusters[2].numareas = 7; }},
    };
    for (auto &c : cases) {
        aasBuilt_t spoilt = b;
        c.spoil(spoilt);
        // The file is made from the serialised lumps, so a changed record reaches it only after
        // this call.
        Aasb_Serialise(spoilt);
        fake.prints.clear();
        EXPECT_EQ(Load(Aasb_File(spoilt)), BLR_AASLUMPFAILED) << c.message;
        ASSERT_FALSE(fake.prints.empty());
        // All these cases return the same code, so the message alone proves that the intended
        // check fired on the intended record.
        EXPECT_EQ(fake.prints.back(), std::make_pair(PL_FATAL, "aas file maps/rooms.aas: " + std::string(c.message) + "\n"));
        EXPECT_EQ(aasworld.loaded, 0);
        EXPECT_EQ(aasworld.numareas, 0);
        EXPECT_TRUE(fake.open.empty());
    }
}

// Optimised files keep only ladder faces with their edges and vertexes; without ladders they hold
// no vertexes at all and only the zeroed dummy edge 0 and face 0. Both load, and written back are
// the same file; a dummy edge that names a vertex the file lacks is still refused.
TEST_F(AasFileTest, OptimisedFilesLoad) {
    aasDesc_t d = Aasb_ThreeRooms();
    // With the ladder, one four-sided face remains: 4 vertexes, 4 edges plus dummy edge 0, and 1
    // face plus dummy face 0. Vertexes have no dummy, so their count drops to 0 without a ladder.
    struct {
        const char *what;
        int ladder;  // side of room 4, -1 none
        int vertexes, edges, faces;
    } cases[] = {
        {"a ladder", 0, 4, 5, 2},
        {"no ladder", -1, 0, 1, 1},
    };
    for (auto &c : cases) {
        // Rooms count from 0 and areas from 1, so rooms[3] is the area 4 whose face count is
        // checked below.
        d.rooms[3].ladder = c.ladder;
        aasBuilt_t o = Aasb_Build(d);
        Aasb_Optimise(o);
        ASSERT_EQ((int)o.vertexes.size(), c.vertexes) << c.what;
        ASSERT_EQ((int)o.edges.size(), c.edges) << c.what;
        ASSERT_EQ((int)o.faces.size(), c.faces) << c.what;
        fake.prints.clear();
        ASSERT_EQ(Load(Aasb_File(o)), BLR_OK) << c.what << Prints();
        ExpectLumps(o.lumps);
        EXPECT_EQ(aasworld.areas[4].numfaces, c.ladder < 0 ? 0 : 1) << c.what;
        ASSERT_EQ(AAS_WriteAASFile("maps/out.aas"), 1);
        EXPECT_TRUE(fake.files["maps/out.aas"] == Aasb_File(o)) << c.what;
    }
    // The description still has the last case's ladder of -1, so this world has no vertexes. Dummy
    // edge 0 is accepted while both its ends are 0; naming vertex 1 gets it refused.
    aasBuilt_t o = Aasb_Build(d);
    Aasb_Optimise(o);
    o.edges[0].v[1] = 1;
    Aasb_Serialise(o);
    EXPECT_EQ(Load(Aasb_File(o)), BLR_AASLUMPFAILED);
    EXPECT_EQ(fake.prints.back(), std::make_pair(PL_FATAL, std::string("aas file maps/rooms.aas: edges 0 out of range\n")));
}

// Written back, a loaded world is the same version-5 file: header scrambled, lumps contiguous from
// 124 in directory order; a version-4 file comes back as version 5.
TEST_F(AasFileTest, WriteReproducesTheFile) {
    // Both versions must give identical output, so the version-4 load is compared with version-5
    // bytes too.
    for (int version : {AASVERSION, AASVERSION_OLD}) {
        ASSERT_EQ(Load(Aasb_File(b, version)), BLR_OK);
        fake.prints.clear();
        ASSERT_EQ(AAS_WriteAASFile("maps/out.aas"), 1);
        EXPECT_EQ(Prints(), "writing maps/out.aas\n");
        EXPECT_TRUE(fake.files["maps/out.aas"] == Aasb_File(b, AASVERSION));
        EXPECT_TRUE(fake.open.empty());
        ASSERT_EQ(AAS_LoadAASFile("maps/out.aas"), BLR_OK);
        ExpectLumps(b.lumps);
    }
}

TEST_F(AasFileTest, WriteFailuresAreReported) {
    ASSERT_EQ(Load(Aasb_File(b)), BLR_OK);
    fake.refused.insert("maps/out.aas");
    EXPECT_EQ(AAS_WriteAASFile("maps/out.aas"), 0);
    EXPECT_EQ(fake.prints.back(), std::make_pair(PL_ERROR, std::string("error opening maps/out.aas\n")));
    // Without this the open would fail again and the short write below would not be reached.
    fake.refused.clear();
    // Half of the requested bytes are written and reported, as on a full disk. The writer has to
    // notice the short count, not just a negative result.
    botimport.FS_Write = [](const void *buffer, int len, fileHandle_t f) { return Fake_Write(buffer, len / 2, f); };
    EXPECT_EQ(AAS_WriteAASFile("maps/out.aas"), 0);
    EXPECT_EQ(fake.prints.back(), std::make_pair(PL_ERROR, std::string("error writing maps/out.aas\n")));
    EXPECT_TRUE(fake.open.empty());
    // the world is still in host order for the library
    EXPECT_EQ(aasworld.areas[1].areanum, 1);
}

TEST_F(AasFileTest, FreeClearsTheWorld) {
    ASSERT_EQ(Load(Aasb_File(b)), BLR_OK);
    // Loading a file does not run the first frame, so these flags are set by hand; otherwise
    // finding them at zero afterwards would prove nothing.
    aasworld.initialized = aasworld.savefile = 1;
    AAS_FreeAASData();
    EXPECT_EQ(aasworld.loaded + aasworld.initialized + aasworld.savefile, 0);
    EXPECT_EQ(aasworld.numareas + aasworld.numclusters + aasworld.reachabilitysize, 0);
    EXPECT_FALSE(aasworld.areas);
}

}  // namespace
