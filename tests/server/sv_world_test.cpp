// World sectors, links, area queries and traces (server/sv_world.cpp) over maps written by the map
// writer: the tree against the test's own transcription of its construction, the packed solid
// table, world bounds, sector placement, clusters and areas, the entity query against brute force,
// traces with pass entities and owners, point contents, the sector list and the printed messages.
#include "server/server_local.h"
#include "tests/collision/cm_fixture.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

const int NUM_ENTS = 256;

// A game's entity record: the shared head and data of its own, so the stride is not the head's.
struct testEntity_t {
    sharedEntity_t e;
    int gameOnly[5];
};

testEntity_t ents[NUM_ENTS];

sharedEntity_t *Ent(int n) { return &ents[n].e; }

// The test's transcription of the tree: slot order, axis, split and the slots of the children.
struct expNode_t {
    int axis;
    float dist;
    int child[2];
};

int ExpBuild(std::vector<expNode_t> *tree, int depth, const float *mins, const float *maxs) {
    int slot = (int)tree->size();
    tree->push_back({-1, 0, {-1, -1}});
    if (depth == 4) return slot;
    int axis = (maxs[0] - mins[0]) > (maxs[1] - mins[1]) ? 0 : 1;
    float dist = 0.5f * (maxs[axis] + mins[axis]);
    float upMins[3] = {mins[0], mins[1], mins[2]}, loMaxs[3] = {maxs[0], maxs[1], maxs[2]};
    upMins[axis] = dist;
    loMaxs[axis] = dist;
    int c0 = ExpBuild(tree, depth + 1, upMins, maxs);
    int c1 = ExpBuild(tree, depth + 1, mins, loMaxs);
    (*tree)[slot] = {axis, dist, {c0, c1}};
    return slot;
}

// The slot an entity with these world bounds belongs in.
int ExpSector(const std::vector<expNode_t> &tree, const float *absmin, const float *absmax) {
    int n = 0;
    while (tree[n].axis != -1) {
        const expNode_t &node = tree[n];
        if (absmin[node.axis] > node.dist) {
            n = node.child[0];
        } else if (absmax[node.axis] < node.dist) {
            n = node.child[1];
        } else {
            break;
        }
    }
    return n;
}

int SectorSlot(int n) {
    const worldSector_t *ws = sv.svEntities[n].worldSector;
    return ws ? (int)(ws - SV_WorldSectors()) : -1;
}

// Shaders as cm_fixture.h gives them: solid 0x1, water 0x20, clip 0x10000, fog 0x40.
bwMapSpec_t TestPlan(void) {
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    plan.brushes = {
        CMT_Box(-1024, -512, -64, 1024, 512, 0),                 // floor
        CMT_Box(400, -512, 0, 416, 512, 256),                    // wall across x = 400..416
        CMT_Box(-600, -200, 0, -400, 200, 64, CMT_WATER),        // pool
        CMT_Box(-8, -64, -32, 8, 64, 32, CMT_SOLID, 1),          // *1: a slab long in y
        CMT_Box(-16, -16, -16, 16, 16, 16, CMT_WATER, 2),        // *2: a water cube
    };
    return plan;
}
// The world model's bounds: the world brushes grown by 16 by the map writer, and by 1 more by the
// collision model, as it does for every inline model.
const float WORLD_MINS[3] = {-1041, -529, -81}, WORLD_MAXS[3] = {1041, 529, 273};

class SvWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        CMT_Boot();
        Load(TestPlan());
    }

    void Load(const bwMapSpec_t &plan) {
        CMT_Load(plan);
        memset(sv.svEntities, 0, sizeof(sv.svEntities));
        sv.state = SS_GAME;
        memset(ents, 0, sizeof(ents));
        for (int i = 0; i < NUM_ENTS; i++) {
            Ent(i)->s.number = i;
            Ent(i)->r.ownerNum = ENTITYNUM_NONE;
        }
        static playerState_t players[MAX_CLIENTS];  // unused here, but the game always locates them
        SV_LocateGameData(Ent(0), NUM_ENTS, sizeof(testEntity_t), players, sizeof(players[0]));
        SV_ClearWorld();
        Sys_StubTakeOutput();
    }

    // A box entity, linked.
    sharedEntity_t *Box(int n, float x, float y, float z, float half, int contents = CONTENTS_BODY) {
        sharedEntity_t *e = Ent(n);
        VectorSet(e->r.currentOrigin, x, y, z);
        VectorSet(e->r.mins, -half, -half, -half);
        VectorSet(e->r.maxs, half, half, half);
        e->r.contents = contents;
        SV_LinkEntity(e);
        return e;
    }

    // A brush-model entity of inline model m, linked.
    sharedEntity_t *Bmodel(int n, int m, float x, float y, float z, float yaw = 0) {
        sharedEntity_t *e = Ent(n);
        e->r.bmodel = 1;
        e->s.modelindex = m;
        e->r.contents = -1;
        CM_ModelBounds(CM_InlineModel(m), e->r.mins, e->r.maxs);
        VectorSet(e->r.currentOrigin, x, y, z);
        VectorSet(e->r.currentAngles, 0, yaw, 0);
        SV_LinkEntity(e);
        return e;
    }
};

// == the tree

TEST_F(SvWorldTest, TreeFollowsTheWorldBounds) {
    vec3_t mins, maxs;
    CM_ModelBounds(CM_InlineModel(0), mins, maxs);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(WORLD_MINS[i], mins[i]);
        ASSERT_EQ(WORLD_MAXS[i], maxs[i]);
    }
    std::vector<expNode_t> tree;
    ExpBuild(&tree, 0, WORLD_MINS, WORLD_MAXS);
    ASSERT_EQ(31u, tree.size());

    const worldSector_t *ws = SV_WorldSectors();
    // by hand: the root splits the longer x at 0; its upper child is 1041 x 1058 and splits on y
    EXPECT_EQ(0, ws[0].axis);
    EXPECT_EQ(0.0f, ws[0].dist);
    EXPECT_EQ(&ws[1], ws[0].children[0]);
    EXPECT_EQ(&ws[16], ws[0].children[1]);
    EXPECT_EQ(1, ws[1].axis);
    EXPECT_EQ(0.0f, ws[1].dist);
    EXPECT_EQ(0, ws[2].axis);  // x 0..1041, y 0..529
    EXPECT_EQ(520.5f, ws[2].dist);

    for (int i = 0; i < 31; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tree[i].axis, ws[i].axis);
        if (tree[i].axis == -1) {
            EXPECT_EQ(NULL, ws[i].children[0]);
            EXPECT_EQ(NULL, ws[i].children[1]);
        } else {
            EXPECT_EQ(tree[i].dist, ws[i].dist);
            EXPECT_EQ(&ws[tree[i].child[0]], ws[i].children[0]);
            EXPECT_EQ(&ws[tree[i].child[1]], ws[i].children[1]);
        }
        EXPECT_EQ(NULL, ws[i].entities);
    }
    worldSector_t zero;
    memset(&zero, 0, sizeof(zero));
    for (int i = 31; i < AREA_NODES; i++) EXPECT_EQ(0, memcmp(&zero, &ws[i], sizeof(zero))) << i;
}

TEST_F(SvWorldTest, EqualSidesSplitOnY) {
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    plan.brushes = {CMT_Box(-100, -100, 0, 100, 100, 10)};
    Load(plan);
    EXPECT_EQ(1, SV_WorldSectors()[0].axis);
    EXPECT_EQ(0.0f, SV_WorldSectors()[0].dist);
}

TEST_F(SvWorldTest, ClearWorldEmptiesTheTreeQuietly) {
    Box(1, 100, 100, 32, 8);
    Box(2, -300, 0, 32, 8);
    SV_ClearWorld();
    EXPECT_EQ("", Sys_StubTakeOutput());
    for (int i = 0; i < AREA_NODES; i++) EXPECT_EQ(NULL, SV_WorldSectors()[i].entities);
    EXPECT_EQ(NULL, sv.svEntities[1].worldSector);
    int list[4];
    vec3_t mins = {-2000, -2000, -2000}, maxs = {2000, 2000, 2000};
    EXPECT_EQ(0, SV_AreaEntities(mins, maxs, list, 4));
    // linking again after the rebuild starts from an empty list
    Ent(1)->r.linked = 0;
    SV_LinkEntity(Ent(1));
    EXPECT_EQ("", Sys_StubTakeOutput());
    EXPECT_EQ(1, SV_AreaEntities(mins, maxs, list, 4));
}

// == links

TEST_F(SvWorldTest, SolidPacking) {
    struct row_t {
        float minsZ, maxsX, maxsZ;
        int contents, bmodel;
        int solid;
    } rows[] = {
        {-24, 15, 32, CONTENTS_BODY, 0, 15 | 24 << 8 | 64 << 16},
        {-24, 15, 32, CONTENTS_SOLID, 0, 15 | 24 << 8 | 64 << 16},
        {-24, 15, 32, CONTENTS_SOLID | CONTENTS_WATER, 0, 15 | 24 << 8 | 64 << 16},
        {-24, 300, 32, CONTENTS_BODY, 0, 255 | 24 << 8 | 64 << 16},
        {-24, 0.5f, 32, CONTENTS_BODY, 0, 1 | 24 << 8 | 64 << 16},
        {-24, 15.9f, 32, CONTENTS_BODY, 0, 15 | 24 << 8 | 64 << 16},  // truncated
        {10, 15, 32, CONTENTS_BODY, 0, 15 | 1 << 8 | 64 << 16},       // mins z above the origin
        {-1000, 15, 250, CONTENTS_BODY, 0, 15 | 255 << 8 | 255 << 16},
        {-24, 15, -40, CONTENTS_BODY, 0, 15 | 24 << 8 | 1 << 16},
        {-24, 15, 223, CONTENTS_BODY, 0, 15 | 24 << 8 | 255 << 16},
        {-24, 1e30f, 32, CONTENTS_BODY, 0, 255 | 24 << 8 | 64 << 16},
        {-24, 15, 32, CONTENTS_WATER, 0, 0},
        {-24, 15, 32, 0, 0, 0},
        {-24, 15, 32, 0, 1, SOLID_BMODEL},
        {-24, 15, 32, CONTENTS_BODY, 1, SOLID_BMODEL},
    };
    for (const row_t &r : rows) {
        SCOPED_TRACE(testing::Message() << r.minsZ << " " << r.maxsX << " " << r.maxsZ << " " << r.contents);
        sharedEntity_t *e = Ent(7);
        VectorSet(e->r.currentOrigin, 0, 0, 100);
        VectorSet(e->r.mins, -15, -15, r.minsZ);
        VectorSet(e->r.maxs, r.maxsX, 15, r.maxsZ);
        e->r.contents = r.contents;
        e->r.bmodel = r.bmodel;
        e->s.modelindex = 1;
        e->s.solid = 12345;
        SV_LinkEntity(e);
        EXPECT_EQ(r.solid, e->s.solid);
    }
}

TEST_F(SvWorldTest, WorldBoundsGrowByOne) {
    sharedEntity_t *e = Ent(3);
    VectorSet(e->r.currentOrigin, 100, -50, 20);
    VectorSet(e->r.mins, -15, -15, -24);
    VectorSet(e->r.maxs, 15, 15, 32);
    VectorSet(e->r.currentAngles, 0, 90, 0);  // angles do not matter for a box
    e->r.contents = CONTENTS_BODY;
    SV_LinkEntity(e);
    EXPECT_EQ(84, e->r.absmin[0]);
    EXPECT_EQ(-66, e->r.absmin[1]);
    EXPECT_EQ(-5, e->r.absmin[2]);
    EXPECT_EQ(116, e->r.absmax[0]);
    EXPECT_EQ(-34, e->r.absmax[1]);
    EXPECT_EQ(53, e->r.absmax[2]);
    EXPECT_EQ(1, e->r.linked);
    EXPECT_EQ(1, e->r.linkcount);

    // a brush model unturned: its own box; turned by any angle: the cube of its radius. The
    // inline model's bounds are its brush's grown by 1: -9 -65 -33 .. 9 65 33
    sharedEntity_t *b = Bmodel(4, 1, 200, 0, 32);
    EXPECT_EQ(9, b->r.maxs[0]);
    EXPECT_EQ(-33, b->r.mins[2]);
    EXPECT_EQ(190, b->r.absmin[0]);
    EXPECT_EQ(-66, b->r.absmin[1]);
    EXPECT_EQ(-2, b->r.absmin[2]);
    EXPECT_EQ(210, b->r.absmax[0]);
    EXPECT_EQ(66, b->r.absmax[1]);
    EXPECT_EQ(66, b->r.absmax[2]);
    const float r = sqrtf(9 * 9 + 65 * 65 + 33 * 33);  // 73.45
    for (int k = 0; k < 3; k++) {
        VectorClear(b->r.currentAngles);
        b->r.currentAngles[k] = 0.01f;
        SV_LinkEntity(b);
        EXPECT_FLOAT_EQ(200 - r - 1, b->r.absmin[0]);
        EXPECT_FLOAT_EQ(-r - 1, b->r.absmin[1]);
        EXPECT_FLOAT_EQ(32 - r - 1, b->r.absmin[2]);
        EXPECT_FLOAT_EQ(200 + r + 1, b->r.absmax[0]);
        EXPECT_FLOAT_EQ(r + 1, b->r.absmax[1]);
        EXPECT_FLOAT_EQ(32 + r + 1, b->r.absmax[2]);
    }
    EXPECT_EQ(4, b->r.linkcount);
}

TEST_F(SvWorldTest, SectorPlacement) {
    std::vector<expNode_t> tree;
    ExpBuild(&tree, 0, WORLD_MINS, WORLD_MAXS);

    // exactly on the root split (x 0): bounds -9..9 straddle it
    Box(1, 0, 200, 32, 8);
    EXPECT_EQ(0, SectorSlot(1));
    // grown by one, a box whose faces end 0.5 from the split still reaches over it
    Box(2, 8.5f, 200, 32, 8);
    EXPECT_EQ(0, SectorSlot(2));
    Box(3, 9.5f, 200, 32, 8);
    EXPECT_NE(0, SectorSlot(3));
    EXPECT_EQ(ExpSector(tree, Ent(3)->r.absmin, Ent(3)->r.absmax), SectorSlot(3));
    // straddling the split below the root (y 0 in the upper half): stays there
    Box(4, 300, 0, 32, 8);
    EXPECT_EQ(1, SectorSlot(4));
    // deep inside a quarter: a leaf
    Box(5, 700, 300, 32, 8);
    int slot = SectorSlot(5);
    EXPECT_EQ(-1, SV_WorldSectors()[slot].axis);
    EXPECT_EQ(ExpSector(tree, Ent(5)->r.absmin, Ent(5)->r.absmax), slot);

    // newest first within a node
    Box(6, 0, -200, 32, 8);
    const worldSector_t *root = &SV_WorldSectors()[0];
    ASSERT_EQ(&sv.svEntities[6], root->entities);
    ASSERT_EQ(&sv.svEntities[2], root->entities->nextEntityInWorldSector);
    ASSERT_EQ(&sv.svEntities[1], root->entities->nextEntityInWorldSector->nextEntityInWorldSector);
    EXPECT_EQ(NULL, sv.svEntities[1].nextEntityInWorldSector);

    // moving and relinking takes it out of the old node
    VectorSet(Ent(2)->r.currentOrigin, -700, -300, 32);
    SV_LinkEntity(Ent(2));
    EXPECT_EQ(ExpSector(tree, Ent(2)->r.absmin, Ent(2)->r.absmax), SectorSlot(2));
    EXPECT_EQ(&sv.svEntities[1], sv.svEntities[6].nextEntityInWorldSector);
    EXPECT_EQ(2, Ent(2)->r.linkcount);
    EXPECT_EQ("", Sys_StubTakeOutput());
}

TEST_F(SvWorldTest, Unlink) {
    Box(1, 0, 100, 32, 8);
    Box(2, 0, 200, 32, 8);
    Box(3, 0, 300, 32, 8);
    SV_UnlinkEntity(Ent(2));  // from the middle of the list
    EXPECT_EQ(0, Ent(2)->r.linked);
    EXPECT_EQ(NULL, sv.svEntities[2].worldSector);
    EXPECT_EQ(&sv.svEntities[3], SV_WorldSectors()[0].entities);
    EXPECT_EQ(&sv.svEntities[1], sv.svEntities[3].nextEntityInWorldSector);
    SV_UnlinkEntity(Ent(3));  // the head
    EXPECT_EQ(&sv.svEntities[1], SV_WorldSectors()[0].entities);
    SV_UnlinkEntity(Ent(3));  // not linked: nothing
    EXPECT_EQ(1, Ent(3)->r.linkcount);
    EXPECT_EQ("", Sys_StubTakeOutput());

    // a record that claims a sector whose list does not hold it
    Box(4, 700, 300, 32, 8);
    worldSector_t *ws = sv.svEntities[4].worldSector;
    ASSERT_EQ(&sv.svEntities[4], ws->entities);
    ws->entities = NULL;
    SV_UnlinkEntity(Ent(4));
    EXPECT_EQ("WARNING: SV_UnlinkEntity: not found in worldSector\n", Sys_StubTakeOutput());
    EXPECT_EQ(NULL, sv.svEntities[4].worldSector);
    EXPECT_EQ(0, Ent(4)->r.linked);
    // the same for a list that holds others
    Box(5, 0, -100, 32, 8);  // the root's head
    Box(6, 300, 0, 32, 8);   // slot 1
    SV_WorldSectors()[0].entities = sv.svEntities[5].nextEntityInWorldSector;
    sv.svEntities[5].worldSector = &SV_WorldSectors()[1];  // claims slot 1, which holds only 6
    SV_UnlinkEntity(Ent(5));
    EXPECT_EQ("WARNING: SV_UnlinkEntity: not found in worldSector\n", Sys_StubTakeOutput());
    EXPECT_EQ(&sv.svEntities[6], SV_WorldSectors()[1].entities);
}

TEST_F(SvWorldTest, RelinkAfterTheModuleClearedLinked) {
    Box(1, 700, 300, 32, 8);
    int old = SectorSlot(1);
    Ent(1)->r.linked = 0;  // the module's own doing: the record still names its sector
    VectorSet(Ent(1)->r.currentOrigin, -700, -300, 32);
    SV_LinkEntity(Ent(1));
    EXPECT_NE(old, SectorSlot(1));
    EXPECT_EQ(NULL, SV_WorldSectors()[old].entities);
    int list[4];
    vec3_t mins = {-2000, -2000, -2000}, maxs = {2000, 2000, 2000};
    EXPECT_EQ(1, SV_AreaEntities(mins, maxs, list, 4));
    EXPECT_EQ("", Sys_StubTakeOutput());
}

TEST_F(SvWorldTest, BadEntityNumberIsADropError) {
    Ent(9)->s.number = MAX_GENTITIES;
    Ent(9)->r.contents = CONTENTS_BODY;
    EXPECT_EQ("SV_SvEntityForGentity: bad gEnt", Test_DropText([] { SV_LinkEntity(Ent(9)); }));
    EXPECT_EQ("SV_SvEntityForGentity: bad gEnt", Test_DropText([] { SV_UnlinkEntity(Ent(9)); }));
    Ent(9)->s.number = -1;
    EXPECT_EQ("SV_SvEntityForGentity: bad gEnt", Test_DropText([] { SV_LinkEntity(Ent(9)); }));
    Sys_StubTakeOutput();
}

TEST_F(SvWorldTest, OutsideTheWorldStaysUnlinked) {
    CM_ClearMap();  // the collision model knows no leaf any more; the sector tree stays
    sharedEntity_t *e = Ent(1);
    e->r.contents = CONTENTS_BODY;
    VectorSet(e->r.maxs, 8, 8, 8);
    SV_LinkEntity(e);
    EXPECT_EQ(0, e->r.linked);
    EXPECT_EQ(0, e->r.linkcount);
    EXPECT_EQ(NULL, sv.svEntities[1].worldSector);
    EXPECT_EQ(0, sv.svEntities[1].numClusters);
    EXPECT_EQ(-1, sv.svEntities[1].areanum);
    EXPECT_EQ(-1, sv.svEntities[1].areanum2);
    EXPECT_EQ(8 | 1 << 8 | 40 << 16, e->s.solid);  // the solid field is written all the same
    EXPECT_EQ("", Sys_StubTakeOutput());
}

// == clusters and areas

struct leafs_t {
    std::vector<int> list;
    int lastLeaf = -1;
};

leafs_t LeafsOf(const sharedEntity_t *e) {
    leafs_t l;
    l.list.resize(4096);
    int n = CM_BoxLeafnums(e->r.absmin, e->r.absmax, l.list.data(), 4096, &l.lastLeaf);
    l.list.resize(n);
    return l;
}

TEST_F(SvWorldTest, ClustersAndAreas) {
    bwMapSpec_t plan = CMT_RandomWorld(7, 60);
    plan.assign = [](int leaf, int *cluster, int *area) {
        *cluster = leaf % 7 == 3 ? -1 : 100 + leaf;
        *area = leaf % 5 == 1 ? -1 : leaf % 3;
    };
    Load(plan);

    // the whole world: more than 16 leaves with a cluster
    sharedEntity_t *e = Ent(10);
    e->r.contents = CONTENTS_BODY;
    VectorSet(e->r.mins, -2000, -2000, -2000);
    VectorSet(e->r.maxs, 2000, 2000, 2000);
    sv.state = SS_GAME;
    SV_LinkEntity(e);
    leafs_t l = LeafsOf(e);
    std::vector<int> clusters, areas;
    for (int leaf : l.list) {
        if (CM_LeafCluster(leaf) != -1) clusters.push_back(CM_LeafCluster(leaf));
        if (CM_LeafArea(leaf) != -1) areas.push_back(CM_LeafArea(leaf));
    }
    ASSERT_GT(clusters.size(), 16u);
    ASSERT_LE(l.list.size(), 128u);
    const svEntity_t *se = &sv.svEntities[10];
    ASSERT_EQ(16, se->numClusters);
    for (int i = 0; i < 16; i++) EXPECT_EQ(clusters[i], se->clusternums[i]);
    EXPECT_EQ(CM_LeafCluster(l.lastLeaf), se->lastCluster);
    EXPECT_NE(0, se->lastCluster);
    // the first area, and the last one that differs from it
    int first = areas[0], second = -1;
    for (int a : areas) {
        if (a != first) second = a;
    }
    EXPECT_EQ(first, se->areanum);
    EXPECT_EQ(second, se->areanum2);
    EXPECT_EQ("", Sys_StubTakeOutput());  // three areas, but not while loading

    // while loading: one message for every leaf that brings an area other than the two held
    int messages = 0, held1 = -1, held2 = -1;
    for (int a : areas) {
        if (held1 == -1 || a == held1) {
            held1 = a;
            continue;
        }
        if (held2 != -1 && a != held2) messages++;
        held2 = a;
    }
    ASSERT_GT(messages, 0);
    sv.state = SS_LOADING;
    SV_LinkEntity(e);
    std::string out = Sys_StubTakeOutput();
    char line[256];
    Com_sprintf(line, sizeof(line), "Object 10 touching 3 areas at %f %f %f\n", e->r.absmin[0], e->r.absmin[1],
                e->r.absmin[2]);
    std::string expect;
    for (int i = 0; i < messages; i++) expect += line;
    EXPECT_EQ(expect, out);
    sv.state = SS_GAME;

    // a small entity: fewer clusters, no last cluster, only the areas it touches
    sharedEntity_t *s = Ent(11);
    s->r.contents = CONTENTS_BODY;
    VectorSet(s->r.currentOrigin, 3, 5, 7);
    VectorSet(s->r.mins, -1, -1, -1);
    VectorSet(s->r.maxs, 1, 1, 1);
    SV_LinkEntity(s);
    l = LeafsOf(s);
    clusters.clear();
    std::set<int> touched;
    for (int leaf : l.list) {
        if (CM_LeafCluster(leaf) != -1) clusters.push_back(CM_LeafCluster(leaf));
        if (CM_LeafArea(leaf) != -1) touched.insert(CM_LeafArea(leaf));
    }
    ASSERT_LT(clusters.size(), 16u);
    se = &sv.svEntities[11];
    ASSERT_EQ((int)clusters.size(), se->numClusters);
    for (size_t i = 0; i < clusters.size(); i++) EXPECT_EQ(clusters[i], se->clusternums[i]);
    EXPECT_EQ(0, se->lastCluster);
    if (touched.empty()) {
        EXPECT_EQ(-1, se->areanum);
    } else {
        EXPECT_TRUE(touched.count(se->areanum));
    }
    if (touched.size() < 2) {
        EXPECT_EQ(-1, se->areanum2);
    }
}

TEST_F(SvWorldTest, AtMost128LeavesAreGathered) {
    bwMapSpec_t plan = CMT_RandomWorld(11, 400);
    plan.treeDepth = 10;
    // walked front first, the leaves of a box over the whole world come in their numbering order
    plan.assign = [](int leaf, int *cluster, int *area) {
        *cluster = leaf;
        *area = leaf < 140 ? 0 : 1;
    };
    Load(plan);
    sharedEntity_t *e = Ent(10);
    e->r.contents = CONTENTS_BODY;
    VectorSet(e->r.mins, -2000, -2000, -2000);
    VectorSet(e->r.maxs, 2000, 2000, 2000);
    SV_LinkEntity(e);
    leafs_t l = LeafsOf(e);
    ASSERT_GT(l.list.size(), 150u);
    for (size_t i = 0; i < l.list.size(); i++) ASSERT_EQ((int)i, l.list[i]);
    EXPECT_EQ(0, sv.svEntities[10].areanum);
    EXPECT_EQ(-1, sv.svEntities[10].areanum2);  // area 1 lies past the 128th leaf
    EXPECT_EQ(16, sv.svEntities[10].numClusters);
    EXPECT_EQ(l.lastLeaf, sv.svEntities[10].lastCluster);
}

// == entities in a box

TEST_F(SvWorldTest, AreaEntitiesAgainstBruteForce) {
    std::vector<expNode_t> tree;
    ExpBuild(&tree, 0, WORLD_MINS, WORLD_MAXS);
    std::mt19937 rng(5);
    auto coord = [&](float lo, float hi) { return lo + (hi - lo) * (float)(rng() % 10001) / 10000.0f; };
    std::vector<int> linkOrder;
    for (int n = 1; n < 200; n++) {
        if (rng() % 5 == 0) continue;
        sharedEntity_t *e = Ent(n);
        VectorSet(e->r.currentOrigin, coord(-1000, 1000), coord(-500, 500), coord(-50, 250));
        for (int k = 0; k < 3; k++) {
            e->r.mins[k] = -coord(0, rng() % 4 ? 32 : 400);
            e->r.maxs[k] = coord(0, rng() % 4 ? 32 : 400);
        }
        e->r.contents = (int)(rng() % 3);  // linking does not care
        SV_LinkEntity(e);
        ASSERT_EQ(1, e->r.linked);
        linkOrder.push_back(n);
    }
    // some relinked or removed
    for (int n = 1; n < 200; n += 7) {
        if (!Ent(n)->r.linked) continue;
        if (n % 2) {
            SV_UnlinkEntity(Ent(n));
        } else {
            Ent(n)->r.currentOrigin[0] = -Ent(n)->r.currentOrigin[0];
            SV_LinkEntity(Ent(n));
        }
        linkOrder.erase(std::find(linkOrder.begin(), linkOrder.end(), n));
        if (Ent(n)->r.linked) linkOrder.push_back(n);
    }
    // each node's list, newest first
    std::vector<std::vector<int>> lists(31);
    for (int n : linkOrder) {
        int slot = ExpSector(tree, Ent(n)->r.absmin, Ent(n)->r.absmax);
        ASSERT_EQ(slot, SectorSlot(n));
        lists[slot].insert(lists[slot].begin(), n);
    }

    for (int q = 0; q < 300; q++) {
        vec3_t mins, maxs;
        for (int k = 0; k < 3; k++) {
            float a = coord(WORLD_MINS[k] - 50, WORLD_MAXS[k] + 50), b = coord(WORLD_MINS[k] - 50, WORLD_MAXS[k] + 50);
            if (q % 10 == 0) b = a;  // a point
            mins[k] = std::min(a, b);
            maxs[k] = std::max(a, b);
        }
        // the expected order: the tree walked child 0 first, each node's list in order
        std::vector<int> expect;
        std::function<void(int)> walk = [&](int slot) {
            for (int n : lists[slot]) {
                const sharedEntity_t *e = Ent(n);
                bool touches = true;
                for (int k = 0; k < 3; k++) {
                    if (e->r.absmin[k] > maxs[k] || e->r.absmax[k] < mins[k]) touches = false;
                }
                if (touches) expect.push_back(n);
            }
            const expNode_t &node = tree[slot];
            if (node.axis == -1) return;
            if (maxs[node.axis] > node.dist) walk(node.child[0]);
            if (mins[node.axis] < node.dist) walk(node.child[1]);
        };
        walk(0);
        int list[MAX_GENTITIES];
        int count = SV_AreaEntities(mins, maxs, list, MAX_GENTITIES);
        ASSERT_EQ(expect, std::vector<int>(list, list + count)) << q;

        // brute force over every linked entity gives the same set
        std::set<int> brute;
        for (int n : linkOrder) {
            const sharedEntity_t *e = Ent(n);
            bool touches = true;
            for (int k = 0; k < 3; k++) {
                if (e->r.absmin[k] > maxs[k] || e->r.absmax[k] < mins[k]) touches = false;
            }
            if (touches) brute.insert(n);
        }
        ASSERT_EQ(brute, std::set<int>(list, list + count)) << q;

        // a short list: the first entries, one message, nothing past the maximum
        if (count > 2) {
            int shortList[3] = {-7, -7, -7};
            Sys_StubTakeOutput();
            EXPECT_EQ(2, SV_AreaEntities(mins, maxs, shortList, 2));
            EXPECT_EQ(list[0], shortList[0]);
            EXPECT_EQ(list[1], shortList[1]);
            EXPECT_EQ(-7, shortList[2]);
            EXPECT_EQ("SV_AreaEntities: MAXCOUNT\n", Sys_StubTakeOutput());
        }
    }
    EXPECT_EQ("", Sys_StubTakeOutput());
}

TEST_F(SvWorldTest, AreaEntitiesMaximumZero) {
    vec3_t mins = {-10, -10, -10}, maxs = {10, 10, 10};
    int list[1] = {-7};
    EXPECT_EQ(0, SV_AreaEntities(mins, maxs, list, 0));
    EXPECT_EQ("", Sys_StubTakeOutput());  // nothing touches: no message
    Box(1, 500, 300, 32, 8);              // elsewhere
    Box(2, 0, 0, 0, 4);
    Box(3, 5, 0, 0, 4);
    EXPECT_EQ(0, SV_AreaEntities(mins, maxs, list, 0));
    EXPECT_EQ("SV_AreaEntities: MAXCOUNT\n", Sys_StubTakeOutput());
    EXPECT_EQ(-7, list[0]);
    // touching faces count (entity 3 reaches x 10, entity 2 x 5); a gap does not
    vec3_t at = {10, 0, 0}, gap = {10.01f, 0, 0};
    EXPECT_EQ(1, SV_AreaEntities(at, at, list, 1));
    EXPECT_EQ(3, list[0]);
    EXPECT_EQ(0, SV_AreaEntities(gap, gap, list, 1));
    EXPECT_EQ("", Sys_StubTakeOutput());
}

// == clipping

TEST_F(SvWorldTest, ClipHandles) {
    sharedEntity_t *e = Ent(1);
    VectorSet(e->r.mins, -4, -4, -4);
    VectorSet(e->r.maxs, 4, 4, 4);
    EXPECT_EQ(BOX_MODEL_HANDLE, SV_ClipHandleForEntity(e));
    e->r.svFlags = SVF_CAPSULE;
    EXPECT_EQ(CAPSULE_MODEL_HANDLE, SV_ClipHandleForEntity(e));
    e->r.bmodel = 1;
    e->s.modelindex = 2;
    EXPECT_EQ(CM_InlineModel(2), SV_ClipHandleForEntity(e));
    e->s.modelindex = 9;
    EXPECT_EQ("CM_InlineModel: bad number", Test_DropText([e] { SV_ClipHandleForEntity(e); }));
    Sys_StubTakeOutput();
}

const int ALL = -1;  // every content bit
const float START[3] = {0, 0, 32}, END[3] = {300, 0, 32};

TEST_F(SvWorldTest, ClipToEntity) {
    Box(1, 200, 0, 32, 16);
    trace_t t;
    memset(&t, 0x55, sizeof(t));
    SV_ClipToEntity(&t, START, NULL, NULL, END, 1, CONTENTS_WATER, 0);  // the mask misses the body
    trace_t empty;
    memset(&empty, 0, sizeof(empty));
    empty.fraction = 1;
    EXPECT_EQ(0, memcmp(&empty, &t, sizeof(t)));

    SV_ClipToEntity(&t, START, NULL, NULL, END, 1, ALL, 0);
    EXPECT_NEAR(184 - 0.125f, t.endpos[0], 1e-3);
    EXPECT_EQ(1, t.entityNum);
    EXPECT_EQ(-1.0f, t.plane.normal[0]);
    // the world is not part of it: the wall at 400 is not hit
    vec3_t far_ = {600, 300, 32};
    SV_ClipToEntity(&t, START, NULL, NULL, far_, 1, ALL, 0);
    EXPECT_EQ(1.0f, t.fraction);
    EXPECT_EQ(0, t.entityNum);

    // a brush model clips turned by its current angles
    Bmodel(2, 1, 200, 0, 32);
    vec3_t a = {0, 48, 32}, b = {300, 48, 32};
    SV_ClipToEntity(&t, a, NULL, NULL, b, 2, ALL, 0);
    EXPECT_NEAR(192 - 0.125f, t.endpos[0], 1e-3);
    EXPECT_EQ(2, t.entityNum);
    VectorSet(Ent(2)->r.currentAngles, 0, 90, 0);
    SV_ClipToEntity(&t, a, NULL, NULL, b, 2, ALL, 0);
    EXPECT_EQ(1.0f, t.fraction);
    SV_ClipToEntity(&t, START, NULL, NULL, END, 2, ALL, 0);
    EXPECT_NEAR(136 - 0.125f, t.endpos[0], 1e-3);
    // a box ignores its angles
    VectorSet(Ent(1)->r.currentAngles, 0, 45, 0);
    SV_ClipToEntity(&t, START, NULL, NULL, END, 1, ALL, 0);
    EXPECT_NEAR(184 - 0.125f, t.endpos[0], 1e-3);
    // a number the game does not have hits nothing
    SV_ClipToEntity(&t, START, NULL, NULL, END, NUM_ENTS, ALL, 0);
    EXPECT_EQ(1.0f, t.fraction);
}

TEST_F(SvWorldTest, TraceWorldAndEntities) {
    trace_t t;
    // nothing in the way
    vec3_t end = {300, 300, 32};
    SV_Trace(&t, START, NULL, NULL, end, ENTITYNUM_NONE, ALL, 0);
    EXPECT_EQ(1.0f, t.fraction);
    EXPECT_EQ(ENTITYNUM_NONE, t.entityNum);
    // the wall
    vec3_t wall = {600, 0, 32};
    SV_Trace(&t, START, NULL, NULL, wall, ENTITYNUM_NONE, ALL, 0);
    EXPECT_NEAR(400 - 0.125f, t.endpos[0], 1e-3);
    EXPECT_EQ(ENTITYNUM_WORLD, t.entityNum);

    // an entity in front of the wall wins; one behind it does not
    Box(1, 500, 0, 32, 16);
    SV_Trace(&t, START, NULL, NULL, wall, ENTITYNUM_NONE, ALL, 0);
    EXPECT_EQ(ENTITYNUM_WORLD, t.entityNum);
    Box(2, 200, 0, 32, 16);
    SV_Trace(&t, START, NULL, NULL, wall, ENTITYNUM_NONE, ALL, 0);
    EXPECT_NEAR(184 - 0.125f, t.endpos[0], 1e-3);
    EXPECT_EQ(2, t.entityNum);
    EXPECT_EQ(CONTENTS_BODY, t.contents);
    // the mask must share a bit with the entity's contents field to test it at all, and then with
    // what its clip model is made of (the box: CONTENTS_BODY) to hit it
    SV_Trace(&t, START, NULL, NULL, wall, ENTITYNUM_NONE, CONTENTS_SOLID, 0);
    EXPECT_EQ(ENTITYNUM_WORLD, t.entityNum);
    Ent(2)->r.contents = CONTENTS_WATER;
    SV_Trace(&t, START, NULL, NULL, wall, ENTITYNUM_NONE, CONTENTS_SOLID | CONTENTS_WATER, 0);
    EXPECT_EQ(ENTITYNUM_WORLD, t.entityNum);
    Ent(2)->r.contents = CONTENTS_SOLID;
    SV_Trace(&t, START, NULL, NULL, wall, ENTITYNUM_NONE, CONTENTS_SOLID, 0);
    EXPECT_EQ(ENTITYNUM_WORLD, t.entityNum);
    SV_Trace(&t, START, NULL, NULL, wall, ENTITYNUM_NONE, CONTENTS_SOLID | CONTENTS_BODY, 0);
    EXPECT_EQ(2, t.entityNum);

    // a box moving: stops with its face 0.125 before the entity
    vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
    SV_Trace(&t, START, mins, maxs, wall, ENTITYNUM_NONE, ALL, 0);
    EXPECT_NEAR(176 - 0.125f, t.endpos[0], 1e-3);
    EXPECT_EQ(2, t.entityNum);
    // missing mins or maxs are zero
    SV_Trace(&t, START, mins, NULL, wall, ENTITYNUM_NONE, ALL, 0);
    EXPECT_NEAR(184 - 0.125f, t.endpos[0], 1e-3);
    // the other way along the axis
    vec3_t from = {300, 0, 32}, to = {0, 0, 32};
    SV_Trace(&t, from, NULL, NULL, to, ENTITYNUM_NONE, ALL, 0);
    EXPECT_NEAR(216 + 0.125f, t.endpos[0], 1e-3);
    EXPECT_EQ(2, t.entityNum);
    EXPECT_EQ(1.0f, t.plane.normal[0]);
    EXPECT_EQ("", Sys_StubTakeOutput());
}

TEST_F(SvWorldTest, TraceStartedInTheWorldIgnoresEntities) {
    vec3_t in = {0, 0, -32}, out = {0, 0, -40};
    Box(1, 0, 0, -32, 16);
    trace_t world;
    CM_BoxTrace(&world, in, out, vec3_origin, vec3_origin, 0, ALL, 0);
    ASSERT_EQ(0.0f, world.fraction);
    world.entityNum = ENTITYNUM_WORLD;
    trace_t t;
    SV_Trace(&t, in, NULL, NULL, out, ENTITYNUM_NONE, ALL, 0);
    EXPECT_EQ(0, memcmp(&world, &t, sizeof(t)));
    EXPECT_TRUE(t.allsolid);
    EXPECT_EQ(ENTITYNUM_WORLD, t.entityNum);

    // blocked at once without being inside: starting on the floor's face, moving into it. The
    // entity around the start would make the trace start-solid, had it been looked at.
    Box(2, 0, 0, 16, 16);
    vec3_t on = {0, 0, 0.1f}, down = {0, 0, -10};
    SV_Trace(&t, on, NULL, NULL, down, ENTITYNUM_NONE, ALL, 0);
    EXPECT_EQ(0.0f, t.fraction);
    EXPECT_FALSE(t.allsolid);
    EXPECT_FALSE(t.startsolid);
    EXPECT_EQ(ENTITYNUM_WORLD, t.entityNum);
    vec3_t up = {0, 0, 10};
    SV_Trace(&t, on, NULL, NULL, up, ENTITYNUM_NONE, ALL, 0);  // away from the floor: the entity counts
    EXPECT_TRUE(t.startsolid);
}

TEST_F(SvWorldTest, SolidEntities) {
    trace_t t;
    // inside an entity for the whole move: all-solid, and that entity
    Box(1, 0, 0, 32, 16);
    vec3_t near_ = {4, 0, 32};
    SV_Trace(&t, START, NULL, NULL, near_, ENTITYNUM_NONE, ALL, 0);
    EXPECT_TRUE(t.allsolid);
    EXPECT_TRUE(t.startsolid);
    EXPECT_EQ(0.0f, t.fraction);
    EXPECT_EQ(1, t.entityNum);

    // starting inside and leaving: start-solid, and an entity hit later keeps the flag
    Box(2, 100, 0, 32, 16);
    SV_Trace(&t, START, NULL, NULL, END, ENTITYNUM_NONE, ALL, 0);
    EXPECT_FALSE(t.allsolid);
    EXPECT_TRUE(t.startsolid);
    EXPECT_NEAR(84 - 0.125f, t.endpos[0], 1e-3);
    EXPECT_EQ(2, t.entityNum);
    // with nothing hit after it: the flag, and the entity it started in
    SV_UnlinkEntity(Ent(2));
    SV_Trace(&t, START, NULL, NULL, END, ENTITYNUM_NONE, ALL, 0);
    EXPECT_TRUE(t.startsolid);
    EXPECT_EQ(1.0f, t.fraction);
    EXPECT_EQ(1, t.entityNum);
    // a start-solid entity listed after the hit names itself: the hit straddles slot 16's split
    // (y 0), the entity around the start lies below it in slot 17
    Box(3, -700, 0, 32, 16);
    Box(4, -700, 300, 32, 16);
    ASSERT_EQ(16, SectorSlot(3));
    ASSERT_GT(SectorSlot(4), 16);  // in slot 16's subtree: listed after it
    vec3_t from = {-700, 300, 32}, to = {-700, -100, 32};
    SV_Trace(&t, from, NULL, NULL, to, ENTITYNUM_NONE, ALL, 0);
    EXPECT_TRUE(t.startsolid);
    EXPECT_FALSE(t.allsolid);
    EXPECT_NEAR(16 + 0.125f, t.endpos[1], 1e-3);
    EXPECT_EQ(4, t.entityNum);
}

TEST_F(SvWorldTest, PassEntityAndOwners) {
    // a player, two of its missiles and a bystander with no owner
    const int player = 1, missileA = 2, missileB = 3, other = 4;
    Box(player, 200, 0, 32, 16);
    Box(missileA, 0, 0, 32, 2)->r.ownerNum = player;
    Box(missileB, 100, 0, 32, 4)->r.ownerNum = player;
    trace_t t;

    // no pass entity: the missile at the start, then the other missile
    SV_Trace(&t, START, NULL, NULL, END, ENTITYNUM_NONE, ALL, 0);
    EXPECT_TRUE(t.startsolid);
    EXPECT_EQ(missileB, t.entityNum);

    // a missile passes itself and its owner's other missiles, not the owner
    SV_Trace(&t, START, NULL, NULL, END, missileA, ALL, 0);
    EXPECT_FALSE(t.startsolid);
    EXPECT_EQ(player, t.entityNum);
    EXPECT_NEAR(184 - 0.125f, t.endpos[0], 1e-3);

    // the owner passes its missiles
    SV_Trace(&t, START, NULL, NULL, END, player, ALL, 0);
    EXPECT_EQ(1.0f, t.fraction);
    EXPECT_EQ(ENTITYNUM_NONE, t.entityNum);

    // an owner-less pass entity does not pass the other owner-less entities
    Box(other, 150, 0, 32, 8);
    SV_Trace(&t, START, NULL, NULL, END, player, ALL, 0);
    EXPECT_EQ(other, t.entityNum);
    EXPECT_NEAR(142 - 0.125f, t.endpos[0], 1e-3);
    // and a missile does not pass them either
    SV_Trace(&t, START, NULL, NULL, END, missileA, ALL, 0);
    EXPECT_EQ(other, t.entityNum);
}

TEST_F(SvWorldTest, TraceAgainstTurnedBrushModel) {
    Bmodel(1, 1, 200, 0, 32, 90);
    trace_t t;
    vec3_t a = {0, 48, 32}, b = {300, 48, 32};
    SV_Trace(&t, a, NULL, NULL, b, ENTITYNUM_NONE, ALL, 0);
    EXPECT_EQ(1.0f, t.fraction);
    SV_Trace(&t, START, NULL, NULL, END, ENTITYNUM_NONE, ALL, 0);
    EXPECT_NEAR(136 - 0.125f, t.endpos[0], 1e-3);
    EXPECT_EQ(1, t.entityNum);
    EXPECT_EQ(CONTENTS_SOLID, t.contents);
}

TEST_F(SvWorldTest, CapsuleEntity) {
    // a capsule moved past a cube of 32 passes the corner of its box but not the capsule of the
    // same bounds (a sphere of 16: the centres pass 21.2 apart, the radii add to 20)
    sharedEntity_t *e = Box(1, 200, 0, 32, 16);
    vec3_t a = {0, 15, 47}, b = {300, 15, 47};
    vec3_t mins = {-4, -4, -4}, maxs = {4, 4, 4};
    trace_t t;
    SV_Trace(&t, a, mins, maxs, b, ENTITYNUM_NONE, ALL, 1);
    EXPECT_EQ(1, t.entityNum);
    e->r.svFlags = SVF_CAPSULE;
    SV_Trace(&t, a, mins, maxs, b, ENTITYNUM_NONE, ALL, 1);
    EXPECT_EQ(ENTITYNUM_NONE, t.entityNum);
    EXPECT_EQ(1.0f, t.fraction);
    vec3_t c = {0, 10, 42}, d = {300, 10, 42};  // 14.1 apart: hit
    SV_Trace(&t, c, mins, maxs, d, ENTITYNUM_NONE, ALL, 1);
    EXPECT_EQ(1, t.entityNum);
}

// == point contents

TEST_F(SvWorldTest, PointContents) {
    vec3_t pool = {-500, 0, 32}, air = {0, 0, 32}, floor_ = {0, 0, -32};
    EXPECT_EQ(CONTENTS_WATER, SV_PointContents(pool, ENTITYNUM_NONE));
    EXPECT_EQ(0, SV_PointContents(air, ENTITYNUM_NONE));
    EXPECT_EQ(CONTENTS_SOLID, SV_PointContents(floor_, ENTITYNUM_NONE));

    // a box in the pool: the box model's own contents, whatever the entity's contents field says
    sharedEntity_t *e = Box(1, -500, 0, 32, 8, 0);
    VectorCopy(e->r.currentOrigin, e->s.origin);
    EXPECT_EQ(CONTENTS_WATER | CONTENTS_BODY, SV_PointContents(pool, ENTITYNUM_NONE));
    EXPECT_EQ(CONTENTS_WATER, SV_PointContents(pool, 1));  // the pass entity is left out

    // placed by the entity state's origin, found by the linked bounds
    sharedEntity_t *f = Box(2, 0, 0, 32, 8);
    VectorSet(f->s.origin, 1000, 0, 32);
    EXPECT_EQ(0, SV_PointContents(air, ENTITYNUM_NONE));
    vec3_t there = {1000, 0, 32};
    EXPECT_EQ(0, SV_PointContents(there, ENTITYNUM_NONE));  // not linked there
    VectorSet(f->s.origin, 4, 0, 32);
    EXPECT_EQ(CONTENTS_BODY, SV_PointContents(air, ENTITYNUM_NONE));
    SV_UnlinkEntity(f);

    // a brush model turned by the entity state's angles, not the current ones
    sharedEntity_t *b = Bmodel(3, 1, 0, 0, 32, 45);  // linked with the cube: both points inside
    VectorSet(b->s.origin, 0, 0, 32);
    vec3_t alongY = {0, 40, 32}, alongX = {40, 0, 32};
    EXPECT_EQ(CONTENTS_SOLID, SV_PointContents(alongY, ENTITYNUM_NONE));
    EXPECT_EQ(0, SV_PointContents(alongX, ENTITYNUM_NONE));
    VectorSet(b->s.angles, 0, 90, 0);
    EXPECT_EQ(0, SV_PointContents(alongY, ENTITYNUM_NONE));
    EXPECT_EQ(CONTENTS_SOLID, SV_PointContents(alongX, ENTITYNUM_NONE));

    // the water model
    sharedEntity_t *w = Bmodel(4, 2, 300, 300, 32);
    VectorCopy(w->r.currentOrigin, w->s.origin);
    vec3_t inWater = {310, 290, 40};
    EXPECT_EQ(CONTENTS_WATER, SV_PointContents(inWater, ENTITYNUM_NONE));
    EXPECT_EQ("", Sys_StubTakeOutput());
}

// == the sector list

TEST_F(SvWorldTest, SectorList) {
    Box(1, 0, 100, 32, 8);
    Box(2, 0, -100, 32, 8);
    Box(3, 300, 0, 32, 8);
    Box(4, 700, 300, 32, 8);
    int leaf = SectorSlot(4);
    Sys_StubTakeOutput();
    SV_SectorList_f();
    std::string expect;
    for (int i = 0; i < AREA_NODES; i++) {
        int c = i == 0 ? 2 : i == 1 ? 1 : i == leaf ? 1 : 0;
        expect += "sector " + std::to_string(i) + ": " + std::to_string(c) + " entities\n";
    }
    EXPECT_EQ(expect, Sys_StubTakeOutput());
}

}  // namespace
