// Loading world maps: what a load keeps (models, bounds, planes, sides, entity text, checksum),
// client loads of the server's map, the temporary box and capsule, clip handles, maps laid out the
// way other tools lay them out, and a table of corrupted maps with the loader's messages.
#include "tests/collision/cm_fixture.h"
#include "tests/common/files_fixture.h"

namespace {

// Each test turns a plan into lumps with BW_BuildMap, into file bytes with BW_WriteFile, and loads
// the result through CMT_LoadFile, which returns the map's checksum. Tests that damage a map do so
// between those steps: in the lumps, or in the finished bytes when the lump directory is the
// target. Results are then read through the CM_ queries and straight from the fields of cm, which
// is global, so a later load replaces what an earlier one left. Refusals are compared as the text
// that Test_DropText returns from the drop error.
class CmLoadTest : public ::testing::Test {
protected:
    void SetUp() override { CMT_Boot(); }
};

// The fixed arguments give the same world on each call, which the literal numbers in the tests
// rely on: twelve brushes, three models and one patch surface. The entity text is replaced so that
// it can be compared exactly.
bwMapSpec_t SmallWorld(void) {
    bwMapSpec_t plan = CMT_RandomWorld(21, 12);
    plan.entities = "{\n\"classname\" \"worldspawn\"\n\"message\" \"hello\"\n}\n";
    return plan;
}

TEST_F(CmLoadTest, LoadKeepsModelsPlanesSidesAndText) {
    bwMapSpec_t plan = SmallWorld();
    std::string file = BW_WriteFile(BW_BuildMap(plan));
    // The checksum handed back by a load covers the whole file image, not just the lumps that
    // collision uses.
    EXPECT_EQ(Com_BlockChecksum(file.data(), (int)file.size()), CMT_LoadFile(file));

    // Model 0 is the world and 1 and 2 are inline models; an inline model's number is also its
    // clip handle.
    EXPECT_EQ(3, CM_NumInlineModels());
    EXPECT_EQ(2, CM_InlineModel(2));
    vec3_t mins, maxs;
    CM_ModelBounds(1, mins, maxs);  // its brushes span (0, 0, 0) to (96, 80, 100)
    // Model bounds come back one unit wider on each side than the brushes: 0 - 1 = -1 below, and
    // 96 + 1 = 97, 80 + 1 = 81, 100 + 1 = 101 above.
    EXPECT_EQ(-1, mins[0]);
    EXPECT_EQ(-1, mins[2]);
    EXPECT_EQ(97, maxs[0]);
    EXPECT_EQ(81, maxs[1]);
    EXPECT_EQ(101, maxs[2]);
    EXPECT_STREQ(plan.entities.c_str(), CM_EntityString());
    EXPECT_STREQ("maps/test.bsp", cm.name);

    // brush bounds from the six axial sides, side flags from the sides' shader, plane types
    for (int b = 0; b < 12; b++) {
        const cBrush_t *brush = &cm.brushes[b];
        for (int k = 0; k < 3; k++) {
            // Unlike the model bounds above, brush bounds are exact, so no unit is added here.
            EXPECT_EQ(plan.brushes[b].mins[k], brush->bounds[0][k]);
            EXPECT_EQ(plan.brushes[b].maxs[k], brush->bounds[1][k]);
        }
        EXPECT_EQ(CMT_Shaders()[plan.brushes[b].shader].contents, brush->contents);
        // A negative sideShader in the plan means that the sides use the brush's own shader.
        int sideShader = plan.brushes[b].sideShader >= 0 ? plan.brushes[b].sideShader : plan.brushes[b].shader;
        // Picks a side that carries the side shader whatever the brush's shape: with 6 sides 6 % 6
        // is side 0, while with 7 sides 6 % 7 is side 6, the first one after the axial six.
        EXPECT_EQ(CMT_Shaders()[sideShader].surfaceFlags, brush->sides[6 % brush->numsides].surfaceFlags);
        // Types 0 to 2 are kept for normals along a positive axis. A normal of (-1, 0, 0)
        // therefore gets the general type 3, and its negative x sets bit 0 of signbits.
        EXPECT_EQ(3, brush->sides[0].plane->type);  // normal (-1, 0, 0)
        EXPECT_EQ(1, brush->sides[0].plane->signbits);
        // The axial sides come in pairs, negative before positive, for x, y and z: side 1 faces +x
        // and has type 0, side 5 faces +z and has type 2.
        EXPECT_EQ(0, brush->sides[1].plane->type);
        EXPECT_EQ(2, brush->sides[5].plane->type);
    }
    // the patch surface, and no entry for anything else
    ASSERT_EQ(1, cm.numSurfaces);
    ASSERT_TRUE(cm.surfaces[0]);
    EXPECT_EQ(0x1, cm.surfaces[0]->contents);
    // its middle row bends the curve less than a subdivision's worth: the bounds are the flat
    // grid's, widened by a unit
    EXPECT_EQ(1, cm.surfaces[0]->pc->bounds[1][2]);
}

TEST_F(CmLoadTest, ClientLoadOfTheServersMapReadsNothing) {
    std::string file = BW_WriteFile(BW_BuildMap(SmallWorld()));
    int checksum = CMT_LoadFile(file, "shared");
    // With the file gone, the client load below can succeed only from the world already in memory.
    std::filesystem::remove(CMT_MapPath("shared"));

    int again = 0;
    CM_LoadMap("maps/shared.bsp", 1, &again);
    EXPECT_EQ(checksum, again);
    EXPECT_EQ(3, CM_NumInlineModels());
    // the server reads the file every time
    EXPECT_EQ("Couldn't load maps/shared.bsp", Test_DropText([] {
                  int c;
                  CM_LoadMap("maps/shared.bsp", 0, &c);
              }));
    // The failed server load has already dropped the old world, so the three models from before
    // are not kept as a fallback.
    EXPECT_EQ(0, CM_NumInlineModels());

    // a client load of another map stores no name: loading it again reads it again
    CMT_LoadFile(file, "other", 1);
    // A client load skips reading when the name matches the stored one. The empty name here is
    // what makes the second client load go to the file, which has been removed by then.
    EXPECT_STREQ("", cm.name);
    std::filesystem::remove(CMT_MapPath("other"));
    EXPECT_EQ("Couldn't load maps/other.bsp", Test_DropText([] {
                  int c;
                  CM_LoadMap("maps/other.bsp", 1, &c);
              }));
}

TEST_F(CmLoadTest, TemporaryBoxAndCapsule) {
    CMT_Load(SmallWorld());
    vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32};
    EXPECT_EQ(BOX_MODEL_HANDLE, CM_TempBoxModel(mins, maxs, 0));
    // The second point lies exactly on the faces x = 16 and z = 32 and counts as inside; the third
    // is half a unit beyond x = 16 and does not.
    float inside[3] = {0, 0, 0}, face[3] = {16, 0, 32}, outside[3] = {16.5f, 0, 0};
    EXPECT_EQ(CONTENTS_BODY, CM_PointContents(inside, BOX_MODEL_HANDLE));
    EXPECT_EQ(CONTENTS_BODY, CM_PointContents(face, BOX_MODEL_HANDLE));
    EXPECT_EQ(0, CM_PointContents(outside, BOX_MODEL_HANDLE));

    // a capsule takes the bounds but leaves the box's planes as they were
    vec3_t cmins = {-4, -4, -4}, cmaxs = {4, 4, 4};
    EXPECT_EQ(CAPSULE_MODEL_HANDLE, CM_TempBoxModel(cmins, cmaxs, 1));
    // The point (16, 0, 32) is far outside the capsule's bounds of 4 units, yet it still reads as
    // body: the contents test goes by the planes, which remain where the earlier box put them.
    EXPECT_EQ(CONTENTS_BODY, CM_PointContents(face, CAPSULE_MODEL_HANDLE));
    vec3_t bmins, bmaxs;
    CM_ModelBounds(BOX_MODEL_HANDLE, bmins, bmaxs);
    // Both handles lead to one shared model, so asking for the box's bounds now gives the
    // capsule's. A caller has to finish with one temporary model before making the next.
    EXPECT_EQ(4, bmaxs[0]);
    EXPECT_EQ(CM_ClipHandleToModel(CAPSULE_MODEL_HANDLE), CM_ClipHandleToModel(BOX_MODEL_HANDLE));

    // With three models loaded, handles 0 to 2 are valid. Handles -1 and 256 are out of range
    // altogether, while 3 and 253 fall in the gap between the loaded models and the reserved
    // handles, and their message names the model count, the handle and the limit.
    struct {
        int handle;
        const char *message;
    } bad[] = {
        {-1, "CM_ClipHandleToModel: bad handle -1"},
        {3, "CM_ClipHandleToModel: bad handle 3 < 3 < 256"},
        {253, "CM_ClipHandleToModel: bad handle 3 < 253 < 256"},
        {256, "CM_ClipHandleToModel: bad handle 256"},
    };
    for (auto &b : bad) EXPECT_EQ(b.message, Test_DropText([&] { CM_ClipHandleToModel(b.handle); }));
    EXPECT_EQ("CM_InlineModel: bad number", Test_DropText([] { CM_InlineModel(3); }));
    EXPECT_EQ("CM_InlineModel: bad number", Test_DropText([] { CM_InlineModel(-1); }));
}

// Patches of other tools' habits: lumps in another order with gaps, empty lumps pointing anywhere,
// planar faces, triangle soups, flares, fogs, lightmaps and rows wider than needed.
TEST_F(CmLoadTest, MapsLaidOutByOtherToolsLoadAndAnswerTheSame) {
    bwMapSpec_t plan = CMT_RandomWorld(31, 30);
    bwSurface_t face;
    face.type = 1;
    face.verts = {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}};
    face.indexes = {0, 1, 2};
    // Refers to the single fog added to the plan below; the soup's -1 means no fog.
    face.fog = 0;
    bwSurface_t soup = face;
    soup.type = 3;
    soup.fog = -1;
    bwSurface_t flare;
    flare.type = 4;
    // Inserting in front moves the plan's patch from surface 0 to surface 3, so a loader that
    // counted only patches would put it in the wrong slot.
    plan.surfaces.insert(plan.surfaces.begin(), {face, soup, flare});
    plan.fogs.push_back({"textures/fog", 3, 5});
    plan.visible.assign(4, std::vector<bool>(4, true));
    // One byte per row would already hold four clusters. The wider stride shows whether the loader
    // takes the row size from the lump or works it out from the cluster count.
    plan.visRowBytes = 5;
    bwMap_t map = BW_BuildMap(plan);
    map.lumps[14] = std::string(49152, '\x40');  // one lightmap
    map.lumps[15] = std::string(8, '\x10');

    // This load of the plain layout is the reference: the answers recorded from it must come back
    // unchanged from the rearranged files.
    CMT_LoadFile(BW_WriteFile(map));
    std::mt19937 rng(31);
    std::vector<std::pair<std::array<float, 3>, int>> answers;
    for (int i = 0; i < 500; i++) {
        std::array<float, 3> p;
        // Whole-number coordinates from 0 - 530 = -530 up to 1099 - 530 = 569. The fixed seed
        // makes the points the same on each run.
        for (int k = 0; k < 3; k++) p[k] = (float)(rng() % 1100) - 530.0f;
        answers.push_back({p, CM_PointContents(p.data(), 0)});
    }

    // A permutation of the 17 lumps: each index from 0 to 16 must appear exactly once.
    int order[17] = {16, 3, 9, 0, 14, 2, 8, 12, 1, 5, 15, 4, 13, 11, 6, 10, 7};
    std::string shuffled = BW_WriteFile(map, order, 12);
    // The directory follows 8 header bytes, with 8 bytes per lump: offset first, then length. Lump
    // 11's offset is thus at 8 + 88 = 96, and its length at 100 stays as it was.
    BW_Put32(&shuffled, 8 + 8 * 11, 0x7fffff00);  // draw indexes: not read by the collision model
    bwMap_t empty = map;
    empty.lumps[16].clear();
    empty.lumps[14].clear();
    std::string withEmpty = BW_WriteFile(empty, order, 4);
    BW_Put32(&withEmpty, 8 + 8 * 16, 0x7fffff00);  // an empty lump may point anywhere
    struct {
        std::string file;
        // The expected stride of a visibility row: 5 as stored in the first file, and 32 when the
        // lump is empty and the loader has to choose one itself. The cluster count is 4 in both
        // cases.
        int rowBytes;
    } files[] = {{shuffled, 5}, {withEmpty, 32}};
    for (auto &f : files) {
        CMT_LoadFile(f.file);
        EXPECT_EQ(4, CM_NumClusters());
        EXPECT_EQ(f.rowBytes, cm.clusterBytes);
        EXPECT_EQ(4, cm.numSurfaces);
        // Surfaces that are not patches keep a null entry instead of being left out, so surface
        // numbers stored in the map still match.
        EXPECT_TRUE(cm.surfaces[3] && !cm.surfaces[0] && !cm.surfaces[1] && !cm.surfaces[2]);
        for (auto &a : answers) ASSERT_EQ(a.second, CM_PointContents(a.first.data(), 0));
    }
}

// == corrupted maps

// Record layouts as the map format gives them: field offsets inside each record.
enum {
    // Offsets are in bytes, and each prefix belongs to one lump: LEAF 4, NODE 3, BRUSH 8, SIDE 9,
    // MODEL 7, SURF 13. Only fields that the cases change are named, so there are gaps between the
    // values.
    LEAF_CLUSTER = 0, LEAF_AREA = 4, LEAF_FIRSTSURFACE = 32, LEAF_NUMSURFACES = 36, LEAF_FIRSTBRUSH = 40,
    LEAF_NUMBRUSHES = 44,
    NODE_PLANE = 0, NODE_FRONT = 4, NODE_BACK = 8,
    BRUSH_FIRSTSIDE = 0, BRUSH_NUMSIDES = 4, BRUSH_SHADER = 8,
    SIDE_PLANE = 0, SIDE_SHADER = 4,
    MODEL_FIRSTSURFACE = 24, MODEL_NUMSURFACES = 28, MODEL_FIRSTBRUSH = 32, MODEL_NUMBRUSHES = 36,
    SURF_SHADER = 0, SURF_FIRSTVERT = 12, SURF_WIDTH = 96, SURF_HEIGHT = 100
};

// Works on a lump before the file is written, so the position is counted from the lump's start.
// With 36-byte nodes, NODE_BACK of record 1 is at 1 * 36 + 8 = 44.
void Poke(bwMap_t *m, int lump, int record, int field, int32_t value) {
    BW_Put32(&m->lumps[lump], (size_t)record * BW_RecordSize(lump) + field, value);
}

// One way to damage a good map. The message is the expected start of the drop text and may hold a
// mark, %P, %N or %L, for a number that is known only once the map is built.
struct badMap_t {
    const char *what;
    std::function<void(bwMap_t *)> change;
    const char *message;
};

// Besides the message, each case checks what a refusal leaves behind: no models and no file buffer
// still on loan.
TEST_F(CmLoadTest, CorruptedMapsAreRefusedWithTheirMessages) {
    bwMapSpec_t plan = SmallWorld();
    // The patch cases include sizes whose product misleads. -3 by -3 gives 9 points, as many as a
    // proper 3 by 3 grid, so the count alone cannot refuse it. 0x10001 by 0x10001 is 4295098369,
    // which does not fit in 32 bits.
    const int patch = 0;  // the one surface
    // Index cases mostly use the first value past the end, such as numPlanes for a plane, since
    // valid numbers stop one below the count. Area 256 likewise stands for 257 areas. Of the
    // visibility cases, the short one announces 4 rows of 1 byte but brings only 11 - 8 = 3 bytes,
    // and the last has room for 3 clusters while leaf 3 names cluster 3.
    badMap_t cases[] = {
        {"shaders funny", [](bwMap_t *m) { m->lumps[1].pop_back(); }, "CMod_LoadShaders: funny lump size"},
        {"no shaders", [](bwMap_t *m) { m->lumps[1].clear(); }, "Map with no shaders"},
        {"models funny", [](bwMap_t *m) { m->lumps[7] += 'x'; }, "CMod_LoadSubmodels: funny lump size"},
        {"no models", [](bwMap_t *m) { m->lumps[7].clear(); }, "Map with no models"},
        {"257 models",
         [](bwMap_t *m) {
             // Copies model 1's 40-byte record until there are 257. Whole records keep the lump
             // size valid, so the load gets past the size check and reaches the limit on models.
             std::string one = m->lumps[7].substr(40, 40);
             while (m->lumps[7].size() < 257 * 40) m->lumps[7] += one;
         },
         "MAX_SUBMODELS exceeded"},
        {"leafs funny", [](bwMap_t *m) { m->lumps[4] += "abcd"; }, "MOD_LoadBmodel: funny lump size"},
        {"planes funny", [](bwMap_t *m) { m->lumps[2] += "abcd"; }, "MOD_LoadBmodel: funny lump size"},
        {"nodes funny", [](bwMap_t *m) { m->lumps[3] += "abcd"; }, "MOD_LoadBmodel: funny lump size"},
        {"sides funny", [](bwMap_t *m) { m->lumps[9] += "abcd"; }, "MOD_LoadBmodel: funny lump size"},
        {"surfaces funny", [](bwMap_t *m) { m->lumps[13] += "abcd"; }, "MOD_LoadBmodel: funny lump size"},
        {"vertexes funny", [](bwMap_t *m) { m->lumps[10] += "abcd"; }, "MOD_LoadBmodel: funny lump size"},
        {"leaf brushes funny", [](bwMap_t *m) { m->lumps[6] += "ab"; }, "MOD_LoadBmodel: funny lump size"},
        {"no leafs", [](bwMap_t *m) { m->lumps[4].clear(); }, "Map with no leafs"},
        {"no planes", [](bwMap_t *m) { m->lumps[2].clear(); }, "Map with no planes"},
        {"no nodes", [](bwMap_t *m) { m->lumps[3].clear(); }, "Map has no nodes"},
        {"side shader", [](bwMap_t *m) { Poke(m, 9, 3, SIDE_SHADER, 99); }, "CMod_LoadBrushSides: bad shaderNum: 99"},
        {"brush shader", [](bwMap_t *m) { Poke(m, 8, 2, BRUSH_SHADER, -1); }, "CMod_LoadBrushes: bad shaderNum: -1"},
        {"side plane", [&](bwMap_t *m) { Poke(m, 9, 0, SIDE_PLANE, m->numPlanes); },
         "CMod_LoadBrushSides: bad planeNum: %P"},
        {"five sides", [](bwMap_t *m) { Poke(m, 8, 1, BRUSH_NUMSIDES, 5); }, "CMod_LoadBrushes: bad side run in brush 1"},
        {"side run", [](bwMap_t *m) { Poke(m, 8, 1, BRUSH_FIRSTSIDE, (int)m->lumps[9].size() / 8 - 3); },
         "CMod_LoadBrushes: bad side run in brush 1"},
        {"node plane", [](bwMap_t *m) { Poke(m, 3, 1, NODE_PLANE, -1); }, "CMod_LoadNodes: bad planeNum: -1"},
        {"node child", [](bwMap_t *m) { Poke(m, 3, 0, NODE_BACK, m->numNodes); }, "CMod_LoadNodes: bad child %N in node 0"},
        {"leaf child", [](bwMap_t *m) { Poke(m, 3, 1, NODE_FRONT, -1 - m->numLeafs); },
         "CMod_LoadNodes: bad child %L in node 1"},
        {"node cycle", [](bwMap_t *m) { Poke(m, 3, 1, NODE_BACK, 0); }, "CMod_LoadNodes: node 0 reached twice"},
        {"shared node", [](bwMap_t *m) { Poke(m, 3, 0, NODE_BACK, BW_Get32(m->lumps[3], 4)); },
         "CMod_LoadNodes: node 1 reached twice"},
        {"cluster", [](bwMap_t *m) { Poke(m, 4, 2, LEAF_CLUSTER, -2); }, "CMod_LoadLeafs: bad cluster -2"},
        {"area", [](bwMap_t *m) { Poke(m, 4, 2, LEAF_AREA, -7); }, "CMod_LoadLeafs: bad area -7"},
        {"257 areas", [](bwMap_t *m) { Poke(m, 4, 1, LEAF_AREA, 256); }, "MAX_MAP_AREAS exceeded"},
        {"leaf brush run", [](bwMap_t *m) { Poke(m, 4, 1, LEAF_NUMBRUSHES, (int)m->lumps[6].size() / 4 + 1); },
         "CMod_LoadLeafBrushes: bad leaf brush run in leaf 1"},
        {"leaf brush start", [](bwMap_t *m) { Poke(m, 4, 0, LEAF_FIRSTBRUSH, -1); },
         "CMod_LoadLeafBrushes: bad leaf brush run in leaf 0"},
        {"leaf surface run", [](bwMap_t *m) { Poke(m, 4, 3, LEAF_FIRSTSURFACE, 0x7fffffff); },
         "CMod_LoadLeafSurfaces: bad leaf surface run in leaf 3"},
        {"leaf brush entry", [](bwMap_t *m) { BW_Put32(&m->lumps[6], 0, 1000); }, "CMod_LoadLeafBrushes: bad brush number 1000"},
        {"leaf surface entry", [](bwMap_t *m) { m->lumps[5] += std::string("\x05\0\0\0", 4); },
         "CMod_LoadLeafSurfaces: bad surface number 5"},
        {"model brushes", [](bwMap_t *m) { Poke(m, 7, 2, MODEL_NUMBRUSHES, 3); }, "CMod_LoadSubmodels: bad brush run in model 2"},
        {"model first brush", [](bwMap_t *m) { Poke(m, 7, 1, MODEL_FIRSTBRUSH, -4); },
         "CMod_LoadSubmodels: bad brush run in model 1"},
        {"model surfaces", [](bwMap_t *m) { Poke(m, 7, 0, MODEL_NUMSURFACES, 2); }, "CMod_LoadSubmodels: bad surface run in model 0"},
        {"model surface count", [](bwMap_t *m) { Poke(m, 7, 1, MODEL_NUMSURFACES, -1); },
         "CMod_LoadSubmodels: bad surface run in model 1"},
        {"patch points", [=](bwMap_t *m) { Poke(m, 13, patch, SURF_WIDTH, 33), Poke(m, 13, patch, SURF_HEIGHT, 33); },
         "ParseMesh: MAX_PATCH_VERTS"},
        {"patch wrapping size", [=](bwMap_t *m) { Poke(m, 13, patch, SURF_WIDTH, 0x10001), Poke(m, 13, patch, SURF_HEIGHT, 0x10001); },
         "ParseMesh: MAX_PATCH_VERTS"},
        {"patch shader", [=](bwMap_t *m) { Poke(m, 13, patch, SURF_SHADER, 4); }, "CMod_LoadPatches: bad shaderNum: 4"},
        {"patch vertexes", [=](bwMap_t *m) { Poke(m, 13, patch, SURF_FIRSTVERT, 1); },
         "CMod_LoadPatches: bad vertex run in surface 0"},
        {"narrow patch", [=](bwMap_t *m) { Poke(m, 13, patch, SURF_WIDTH, 2), Poke(m, 13, patch, SURF_HEIGHT, 3); },
         "CM_GeneratePatchFacets: bad parameters: (2, 3, "},
        {"negative patch", [=](bwMap_t *m) { Poke(m, 13, patch, SURF_WIDTH, -3), Poke(m, 13, patch, SURF_HEIGHT, -3); },
         "CM_GeneratePatchFacets: bad parameters: (-3, -3, "},
        {"short vis", [](bwMap_t *m) { m->lumps[16] = std::string("\x04\0\0\0\x01\0\0\0\xff\xff\xff", 11); },
         "CMod_LoadVisibility: bad visibility lump"},
        {"narrow vis rows", [](bwMap_t *m) { m->lumps[16] = std::string(8 + 40, '\0'), m->lumps[16][0] = 9; },
         "CMod_LoadVisibility: bad visibility lump"},
        {"vis header", [](bwMap_t *m) { m->lumps[16] = "abcd"; }, "CMod_LoadVisibility: bad visibility lump"},
        {"negative vis", [](bwMap_t *m) { m->lumps[16] = std::string(16, '\xff'); }, "CMod_LoadVisibility: bad visibility lump"},
        {"vis clusters", [](bwMap_t *m) { m->lumps[16] = std::string("\x03\0\0\0\x01\0\0\0\x07\x07\x07", 11); },
         "CMod_LoadVisibility: leaf 3 has cluster 3 of 3"},
    };
    for (const badMap_t &c : cases) {
        // Built afresh for each case, so that one case's damage cannot reach the next.
        bwMap_t map = BW_BuildMap(plan);
        c.change(&map);
        std::string expected = c.message;
        // Replaces the first occurrence of a two-character mark and leaves messages without it
        // alone. It runs after the change, so the counts are those of the finished map.
        auto fill = [&](const char *mark, int value) {
            size_t at = expected.find(mark);
            if (at != std::string::npos) expected.replace(at, 2, std::to_string(value));
        };
        fill("%P", map.numPlanes);
        fill("%N", map.numNodes);
        // A negative child c means leaf -1 - c, so -1 is leaf 0 and -1 - numLeafs is the first
        // leaf that does not exist.
        fill("%L", -1 - map.numLeafs);
        std::string text = Test_DropText([&] { CMT_LoadFile(BW_WriteFile(map), "bad"); });
        // Only the start is compared, because some messages go on after the expected part, as the
        // one for patch parameters does after its two sizes.
        EXPECT_EQ(expected, text.substr(0, expected.size())) << c.what;
        EXPECT_EQ(0, CM_NumInlineModels()) << c.what << ": a failed load leaves the world empty";
        EXPECT_EQ(0, fs_loadStack) << c.what;
    }
}

TEST_F(CmLoadTest, BadFilesAndNames) {
    std::string good = BW_WriteFile(BW_BuildMap(SmallWorld()));
    std::string outside = good;
    // Only the offset changes. The leaf lump keeps its length, which is more than the 20 bytes
    // left from there to the end of the file.
    BW_Put32(&outside, 8 + 8 * 4, (int32_t)good.size() - 20);  // the leafs run past the end
    std::string negative = good;
    BW_Put32(&negative, 8 + 8 * 2, -16);
    // Here the whole message must match. The file cut to 100 bytes ends inside the header, which
    // takes 8 + 17 * 8 = 144 bytes, so it has to be refused before the directory is used.
    struct {
        std::string file;
        const char *message;
    } cases[] = {
        {BW_WriteFile(BW_BuildMap(SmallWorld()), NULL, 0, 45), "CM_LoadMap: maps/bad.bsp has wrong version number (45 should be 46)"},
        {good.substr(0, 100), "CM_LoadMap: maps/bad.bsp is too short for a map"},
        {outside, "CM_LoadMap: lump 4 is outside the file"},
        {negative, "CM_LoadMap: lump 2 is outside the file"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.message, Test_DropText([&] { CMT_LoadFile(c.file, "bad"); }));
        EXPECT_EQ(0, fs_loadStack);
    }
    // Fifteen points are fewer than the 5 * 4 = 20 or 131 * 3 = 393 that the calls below announce,
    // so the sizes must be refused before any point is read.
    vec3_t points[15] = {};
    EXPECT_EQ("CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes",
              Test_DropText([&] { CM_GeneratePatchFacets(5, 2 + 2, points); }));
    // The width is odd, so the check for even sizes lets it through and the size limit is what
    // refuses it.
    EXPECT_EQ("CM_GeneratePatchFacets: source is > MAX_GRID_SIZE", Test_DropText([&] { CM_GeneratePatchFacets(131, 3, points); }));

    int checksum;
    EXPECT_EQ("CM_LoadMap: NULL name", Test_DropText([&] { CM_LoadMap("", 0, &checksum); }));
    EXPECT_EQ("CM_LoadMap: NULL name", Test_DropText([&] { CM_LoadMap(NULL, 0, &checksum); }));
    EXPECT_EQ("Couldn't load maps/none.bsp", Test_DropText([&] { CM_LoadMap("maps/none.bsp", 0, &checksum); }));
}

// The lump checksums read the file image that the load holds: each is the block checksum of the
// lump's bytes, and the map's the block checksum of the eleven collision lumps' sums in the order
// shaders, leafs, leaf brushes, leaf surfaces, planes, sides, brushes, models, nodes, surfaces,
// vertexes (44 little-endian bytes).
TEST_F(CmLoadTest, LumpChecksumsOfTheHeldFile) {
    std::string file = BW_WriteFile(BW_BuildMap(SmallWorld()));
    CMT_WriteMap("sums", file);
    // Finds a lump through the directory in the file's own bytes, without the loader, so the
    // expected sums do not depend on the code being tested.
    auto lumpBytes = [&](int lump) {
        int32_t ofs, len;
        memcpy(&ofs, file.data() + 8 + 8 * lump, 4);
        memcpy(&len, file.data() + 12 + 8 * lump, 4);
        return std::vector<byte>(file.begin() + ofs, file.begin() + ofs + len);
    };
    std::vector<byte> sums;
    // The order is part of the result: the same eleven sums in another order would give a
    // different map checksum.
    for (int lump : {1, 4, 6, 5, 2, 9, 8, 7, 3, 13, 10}) TestPutLong(sums, (uint32_t)TestBlockChecksum(lumpBytes(lump)));

    void *buffer = NULL;
    int length = FS_ReadFile("maps/sums.bsp", &buffer);
    ASSERT_EQ((int)file.size(), length);
    dheader_t header;
    // A copy of the header is used, because it is needed again at the end, after the file buffer
    // has been freed.
    memcpy(&header, buffer, sizeof(header));
    // The checksum calls take only a directory entry and find its bytes in the held image, so the
    // image must be set before any of them.
    CM_HoldMapImage(buffer, length);
    for (int lump = 0; lump < HEADER_LUMPS; lump++) {
        EXPECT_EQ(TestBlockChecksum(lumpBytes(lump)), CM_LumpChecksum(&header.lumps[lump])) << lump;
    }
    EXPECT_EQ(TestBlockChecksum(sums), CM_Checksum(&header));
    // The first lump starts 8 bytes before the end and asks for 12, running 4 bytes over. The
    // second has a negative offset but no length, so it is accepted and gives the checksum of no
    // bytes.
    lump_t outside = {length - 8, 12}, empty = {-5, 0};
    EXPECT_EQ("CM_LumpChecksum: lump is outside the file", Test_DropText([&] { CM_LumpChecksum(&outside); }));
    EXPECT_EQ(TestBlockChecksum({}), CM_LumpChecksum(&empty));
    // The image is let go before its buffer is freed; otherwise the collision code would be left
    // pointing at freed memory.
    CM_HoldMapImage(NULL, 0);
    FS_FreeFile(buffer);

    // once the load has let the image go there is nothing to read
    CMT_LoadFile(file);
    EXPECT_EQ("CM_LumpChecksum: no map file is held", Test_DropText([&] { CM_Checksum(&header); }));
}

}  // namespace

namespace {

// A downloaded map may hold a tree as deep as it has nodes: walks that branch must not recurse on
// the C stack (a chain of 200000 nodes that a box straddles at every level).
TEST_F(CmLoadTest, DeepTreesAreWalkedWithoutTheCStack) {
    bwMap_t map = BW_BuildMap(SmallWorld());
    const int chain = 200000;
    // A node record is 36 bytes: the plane, two children and bounds, which stay zero here.
    std::string nodes(chain * 36, '\0');
    for (int i = 0; i < chain; i++) {
        BW_Put32(&nodes, i * 36 + 0, 0);                               // the first plane
        // Each node is reached exactly once, so the check for nodes reached twice accepts the
        // chain. Only the last node's front child is a leaf: -2 stands for leaf 1, as -1 does for
        // leaf 0.
        BW_Put32(&nodes, i * 36 + 4, i + 1 < chain ? i + 1 : -2);      // front: the next node, then leaf 1
        BW_Put32(&nodes, i * 36 + 8, -1);                              // back: leaf 0
    }
    map.lumps[3] = nodes;
    CMT_LoadFile(BW_WriteFile(map));
    ASSERT_EQ(chain, cm.numNodes);
    vec3_t mins = {-1e6f, -1e6f, -1e6f}, maxs = {1e6f, 1e6f, 1e6f};
    // The list is far smaller than the number of leafs the walk meets, and lastLeaf starts at -1
    // so that a 0 afterwards must have come from the walk.
    int list[8], lastLeaf = -1;
    EXPECT_GT(CM_BoxLeafnums(mins, maxs, list, 8, &lastLeaf), 0);
    EXPECT_EQ(0, lastLeaf) << "the last leaf reached is the root's back child";
    cBrush_t *brushes[8];
    // The count is not looked at: coming back from a walk this deep is what is being tested.
    CM_BoxBrushes(mins, maxs, brushes, 8);
}

}  // namespace
