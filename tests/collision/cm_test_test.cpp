// Point, leaf, area and visibility queries on generated worlds: point contents and the brushes a box
// touches against brute force over the brushes, points on faces and node planes, visibility rows as
// written, and area connections against a union-find under random portal opening and closing.
#include "tests/collision/cm_fixture.h"

#include <algorithm>
#include <set>

namespace {

// Checks the collision queries against answers worked out a second way, from the plan a map was
// generated from, from a mirror of the portal counts, or from the full leaf list. CMT_Load turns a
// plan into the global cm, which the CM_ calls then read, so a plan must be loaded before its
// queries run. Only the empty-world test loads no plan and clears the map instead. Portal counts,
// console variables and the descent counter outlive a single call, so tests set or reset them
// before relying on them. Random cases use fixed seeds, so a failure repeats with the same world
// and points.
class CmTestTest : public ::testing::Test {
protected:
    void SetUp() override {
        CMT_Boot();
        // The portal test sets this to 1, and a failed ASSERT returns before its own reset, so
        // each test starts from 0 here.
        Cvar_Set("cm_noAreas", "0");
    }
};

// A point somewhere in the world, often exactly on a brush face, edge or corner.
void RandomPoint(std::mt19937 &rng, const bwMapSpec_t &plan, float p[3]) {
    // Each axis is drawn on its own: one chance in four for the low face, one in four for the high
    // face, otherwise a value up to 20 units outside the bounds. One point in eight, on average,
    // therefore lands on a corner of the bounding box.
    const bwBrush_t &b = plan.brushes[rng() % plan.brushes.size()];
    for (int k = 0; k < 3; k++) {
        switch (rng() % 4) {
        case 0: p[k] = b.mins[k]; break;
        case 1: p[k] = b.maxs[k]; break;
        // For bounds 0 to 64 a draw of 5000 gives -20 + 104 * 0.5 = 32; the range runs from -20 to
        // just under 84.
        default: p[k] = b.mins[k] - 20 + (b.maxs[k] - b.mins[k] + 40) * (float)(rng() % 10000) / 10000.0f;
        }
    }
}

TEST_F(CmTestTest, PointContentsEqualBruteForceOverTheBrushes) {
    for (unsigned seed = 1; seed <= 4; seed++) {
        bwMapSpec_t plan = CMT_RandomWorld(seed);
        CMT_Load(plan);
        std::mt19937 rng(seed);
        for (int i = 0; i < 3000; i++) {
            float p[3];
            RandomPoint(rng, plan, p);
            ASSERT_EQ(CMT_Contents(plan, p, 0), CM_PointContents(p, 0))
                << "seed " << seed << " at " << p[0] << " " << p[1] << " " << p[2];
            // RandomPoint picks from the brushes of all models, so the same point is also asked of
            // model 1, whose faces are hit exactly as well.
            ASSERT_EQ(CMT_Contents(plan, p, 1), CM_PointContents(p, 1));
        }
    }
}

TEST_F(CmTestTest, PointsOnFacesAndNodePlanes) {
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    plan.brushes.push_back(CMT_Box(0, 0, 0, 64, 64, 64));
    plan.brushes.push_back(CMT_Box(64, 0, 0, 128, 64, 64, CMT_WATER));  // shares the face x = 64
    bwBrush_t wedge = CMT_Box(-128, -128, 0, -64, -64, 64, CMT_CLIP);
    // The brush keeps the side behind the cut, here x + y <= -192: -100 - 100 = -200 is inside,
    // -90 - 90 = -180 is outside although the box still holds it.
    wedge.cuts.push_back(CMT_Plane(1, 1, 0, {-96, -96, 0}));
    plan.brushes.push_back(wedge);
    CMT_Load(plan);

    // A point on a face counts as inside, and the contents of all brushes holding it are combined,
    // so x = 64 yields 0x21.
    struct {
        float p[3];
        int contents;
    } cases[] = {
        {{64, 32, 32}, 0x1 | 0x20},   // the shared face: inside both
        {{0, 0, 0}, 0x1},             // a corner
        {{128, 64, 64}, 0x20},        // the far corner of the second box
        {{128.01f, 32, 32}, 0},       // just outside
        {{-96, -96, 32}, 0x10000},    // on the slanted cut
        {{-100, -100, 32}, 0x10000},  // behind it
        {{-90, -90, 32}, 0},          // in front of it, inside the box
    };
    for (auto &c : cases) EXPECT_EQ(c.contents, CM_PointContents(c.p, 0)) << c.p[0] << " " << c.p[1];

    // a point on a node plane belongs to the front child: the leaf of a point just in front
    const cNode_t *root = &cm.nodes[0];
    float on[3] = {0, 0, 0}, front[3];
    // Types 0 to 2 double as the axis index below; a slanted plane's type 3 would index past the
    // three coordinates.
    ASSERT_LT(root->plane->type, 3);
    on[root->plane->type] = root->plane->dist;
    VectorCopy(on, front);
    front[root->plane->type] += 0.5f;
    EXPECT_EQ(CM_PointLeafnum(front), CM_PointLeafnum(on));
    // Stepping behind the plane must change the leaf; otherwise the equality above would hold
    // without showing which side a tie goes to.
    on[root->plane->type] -= 0.5f;
    EXPECT_NE(CM_PointLeafnum(front), CM_PointLeafnum(on));
}

TEST_F(CmTestTest, BoxQueriesEqualBruteForceOverTheBrushes) {
    bwMapSpec_t plan = CMT_RandomWorld(7, 60);
    CMT_Load(plan);
    std::mt19937 rng(7);
    // Counts the leading brushes of model 0. This needs the plan to list them first and to have a
    // brush of another model after them, which ends the loop.
    int worldBrushes = 0;
    while (plan.brushes[worldBrushes].model == 0) worldBrushes++;
    int slanted = 0;
    for (int n = 0; n < cm.numNodes; n++) slanted += cm.nodes[n].plane->type == 3;
    ASSERT_GT(slanted, 0) << "the walk must meet a node plane off the axes";

    for (int i = 0; i < 400; i++) {
        float c[3], mins[3], maxs[3];
        RandomPoint(rng, plan, c);
        for (int k = 0; k < 3; k++) {
            // The extra 1 on the high side keeps the box from being empty when half is 0; the
            // width is 2 * half + 1.
            float half = (float)(rng() % 120);
            mins[k] = c[k] - half;
            maxs[k] = c[k] + half + 1;
        }

        std::set<int> expected;
        for (int b = 0; b < worldBrushes; b++) {
            bool overlaps = true;
            for (int k = 0; k < 3; k++) {
                // Strict comparisons: a box that only touches a brush's face does not overlap it.
                // With half 0 and a centre on the high face, mins equals the brush's maxs and the
                // brush is not expected. Only bounding boxes count, so cuts are ignored.
                overlaps = overlaps && mins[k] < plan.brushes[b].maxs[k] && maxs[k] > plan.brushes[b].mins[k];
            }
            if (overlaps) expected.insert(b);
        }
        cBrush_t *found[256];
        int count = CM_BoxBrushes(mins, maxs, found, 256);
        std::set<int> got;
        // The offset into cm.brushes serves as the brush number, which works because world brushes
        // keep the plan's order when loaded.
        for (int j = 0; j < count; j++) got.insert((int)(found[j] - cm.brushes));
        ASSERT_EQ((size_t)count, got.size()) << "a brush listed twice";
        ASSERT_EQ(expected, got) << "box " << i;

        // every point of the box lies in a listed leaf; the last leaf with a cluster is reported
        int leafs[1024], last = -5;
        int numLeafs = CM_BoxLeafnums(mins, maxs, leafs, 1024, &last);
        ASSERT_GT(numLeafs, 0);
        for (int j = 0; j < 20; j++) {
            float p[3];
            for (int k = 0; k < 3; k++) p[k] = mins[k] + (maxs[k] - mins[k]) * (float)(rng() % 1000) / 1000.0f;
            ASSERT_NE(leafs + numLeafs, std::find(leafs, leafs + numLeafs, CM_PointLeafnum(p)));
        }
        // Stays 0 if no listed leaf has a cluster, which is also what the query must report then.
        int expectedLast = 0;
        for (int j = 0; j < numLeafs; j++) {
            if (CM_LeafCluster(leafs[j]) != -1) expectedLast = leafs[j];
        }
        EXPECT_EQ(expectedLast, last);

        // a short list keeps the walk's first leafs, and still the walk's last leaf with a cluster
        int shortList[2], shortLast = -5;
        int shortCount = CM_BoxLeafnums(mins, maxs, shortList, 2, &shortLast);
        EXPECT_EQ(std::min(numLeafs, 2), shortCount);
        for (int j = 0; j < shortCount; j++) EXPECT_EQ(leafs[j], shortList[j]);
        EXPECT_EQ(last, shortLast);
        // With no room at all nothing is stored and the count is 0, but the last leaf with a
        // cluster is still reported.
        EXPECT_EQ(0, CM_BoxLeafnums(mins, maxs, NULL, 0, &shortLast));
        EXPECT_EQ(last, shortLast);
    }
}

TEST_F(CmTestTest, TransformedPointContentsPlacesAndTurnsTheModel) {
    bwMapSpec_t plan;
    plan.shaders = CMT_Shaders();
    plan.brushes.push_back(CMT_Box(-512, -512, -512, -500, -500, -500));
    plan.brushes.push_back(CMT_Box(10, -2, -2, 20, 2, 2, CMT_WATER, 1));
    CMT_Load(plan);
    float origin[3] = {100, 0, 0}, none[3] = {0, 0, 0}, yaw90[3] = {0, 90, 0};

    // Relative to the origin these are (15, 0, 0) and (0, 15, 0). Unturned, only the first lies in
    // the model's x range of 10 to 20; under the yaw the second turns back to (15, 0, 0) and takes
    // its place.
    float ahead[3] = {115, 0, 0}, left[3] = {100, 15, 0};
    EXPECT_EQ(0x20, CM_TransformedPointContents(ahead, 1, origin, none));
    EXPECT_EQ(0, CM_TransformedPointContents(left, 1, origin, none));
    // turned a quarter to the left, the model's +x points along the world's +y
    EXPECT_EQ(0, CM_TransformedPointContents(ahead, 1, origin, yaw90));
    EXPECT_EQ(0x20, CM_TransformedPointContents(left, 1, origin, yaw90));

    // the temporary box is never turned
    float bmins[3] = {-4, -30, -4}, bmaxs[3] = {4, 30, 4};
    clipHandle_t box = CM_TempBoxModel(bmins, bmaxs, 0);
    // 20 along y is within the box's 30. Had the box been turned, the point would map to 20 along
    // x, beyond its 4.
    float alongY[3] = {100, 20, 0};
    EXPECT_EQ(CONTENTS_BODY, CM_TransformedPointContents(alongY, box, origin, yaw90));
}

TEST_F(CmTestTest, VisibilityRowsAsWritten) {
    bwMapSpec_t plan = CMT_RandomWorld(3);
    std::mt19937 rng(3);
    plan.visible.assign(4, std::vector<bool>(4));
    for (auto &row : plan.visible) {
        for (size_t c = 0; c < row.size(); c++) row[c] = rng() & 1;
    }
    // The row stride must come from the map and not from the cluster count; the two spare bytes of
    // each row have to read back as 0.
    plan.visRowBytes = 3;  // wider than four clusters need
    CMT_Load(plan);
    ASSERT_EQ(4, CM_NumClusters());
    for (int r = 0; r < 4; r++) {
        const byte *row = CM_ClusterPVS(r);
        // Cluster c is bit c & 7 of byte c >> 3, lowest bit first.
        for (int c = 0; c < 4; c++) EXPECT_EQ((bool)plan.visible[r][c], (row[c >> 3] >> (c & 7)) & 1);
        EXPECT_EQ(0, row[1] | row[2]);
    }
    // Cluster numbers outside 0 to 3 fall back to the first row.
    EXPECT_EQ(CM_ClusterPVS(0), CM_ClusterPVS(-1));
    EXPECT_EQ(CM_ClusterPVS(0), CM_ClusterPVS(4));
    for (int leaf = 0; leaf < cm.numLeafs; leaf++) {
        EXPECT_EQ(leaf % 4, CM_LeafCluster(leaf));
        EXPECT_EQ(leaf % 2, CM_LeafArea(leaf));
    }

    // without visibility data every cluster sees every cluster, through one row
    plan.visible.clear();
    CMT_Load(plan);
    EXPECT_EQ(32, cm.clusterBytes);
    // Pointers are compared, so even the out-of-range -1 and 4 must give the one shared row.
    for (int r = -1; r < 5; r++) {
        EXPECT_EQ(cm.visibility, CM_ClusterPVS(r));
    }
    for (int i = 0; i < 32; i++) EXPECT_EQ(0xff, cm.visibility[i]);

    EXPECT_EQ("CM_LeafCluster: bad number", Test_DropText([] { CM_LeafCluster(cm.numLeafs); }));
    EXPECT_EQ("CM_LeafArea: bad number", Test_DropText([] { CM_LeafArea(-1); }));
}

// The reference: areas joined by any portal with a positive count.
int Find(std::vector<int> &parent, int a) { return parent[a] == a ? a : parent[a] = Find(parent, parent[a]); }

TEST_F(CmTestTest, AreasConnectedEqualUnionFindUnderPortalChanges) {
    // Nine areas need a second mask byte: area 8 is bit 0 of byte 1, and CM_WriteAreaBits returns
    // 2.
    const int areas = 9;
    bwMapSpec_t plan = CMT_RandomWorld(11, 60);
    plan.assign = [](int leaf, int *cluster, int *area) {
        *cluster = leaf % 4;
        *area = leaf % areas;
    };
    CMT_Load(plan);
    ASSERT_EQ(areas, cm.numAreas);

    std::mt19937 rng(11);
    std::vector<int> open(areas * areas);
    for (int step = 0; step < 600; step++) {
        int a = (int)(rng() % areas), b = (int)(rng() % areas);
        // A pair with count 0 can only be opened, since closing it would drop with the negative
        // count error.
        bool opening = open[a * areas + b] == 0 || rng() % 2;
        CM_AdjustAreaPortalState(a, b, opening);
        open[a * areas + b] += opening ? 1 : -1;
        // The counts are symmetric. For a == b both entries are the same cell, so it is changed
        // only once.
        if (a != b) open[b * areas + a] += opening ? 1 : -1;

        std::vector<int> parent(areas);
        // Rebuilt from the counts at every step, because a union-find can join sets but cannot
        // split them when a portal closes.
        for (int i = 0; i < areas; i++) parent[i] = i;
        for (int i = 0; i < areas; i++) {
            for (int j = 0; j < areas; j++) {
                if (open[i * areas + j] > 0) parent[Find(parent, i)] = Find(parent, j);
            }
        }
        for (int i = 0; i < areas; i++) {
            byte mask[MAX_MAP_AREA_BYTES] = {};
            ASSERT_EQ(2, CM_WriteAreaBits(mask, i));
            for (int j = 0; j < areas; j++) {
                bool connected = Find(parent, i) == Find(parent, j);
                ASSERT_EQ(connected, CM_AreasConnected(i, j)) << "step " << step << ": " << i << " " << j;
                ASSERT_EQ(connected, (mask[j >> 3] >> (j & 7)) & 1);
            }
            for (int j = 2; j < MAX_MAP_AREA_BYTES; j++) ASSERT_EQ(0, mask[j]);
        }
    }
}

TEST_F(CmTestTest, PortalReferenceCountsAndAreaNumbers) {
    bwMapSpec_t plan = CMT_RandomWorld(5);
    CMT_Load(plan);
    ASSERT_EQ(2, cm.numAreas);

    EXPECT_FALSE(CM_AreasConnected(0, 1));
    // Both argument orders share one count: it goes to 1, then 2, then back to 1, which still
    // connects the areas; only the close after that reaches 0.
    CM_AdjustAreaPortalState(0, 1, 1);
    CM_AdjustAreaPortalState(1, 0, 1);
    CM_AdjustAreaPortalState(0, 1, 0);
    EXPECT_TRUE(CM_AreasConnected(0, 1));
    CM_AdjustAreaPortalState(0, 1, 0);
    EXPECT_FALSE(CM_AreasConnected(1, 0));
    EXPECT_EQ("CM_AdjustAreaPortalState: negative reference count",
              Test_DropText([] { CM_AdjustAreaPortalState(0, 1, 0); }));

    CMT_Load(plan);  // a new load closes every portal
    EXPECT_FALSE(CM_AreasConnected(0, 1));
    CM_AdjustAreaPortalState(-1, 1, 1);  // ignored
    EXPECT_FALSE(CM_AreasConnected(-1, 1));
    EXPECT_FALSE(CM_AreasConnected(0, -1));
    // Unlike -1, which is ignored, a number at or past the area count is an error.
    EXPECT_EQ("CM_ChangeAreaPortalState: bad area number", Test_DropText([] { CM_AdjustAreaPortalState(0, 2, 1); }));
    EXPECT_EQ("area >= cm.numAreas", Test_DropText([] { CM_AreasConnected(2, 0); }));
    EXPECT_EQ("CM_WriteAreaBits: bad area number 2", Test_DropText([] {
                  byte mask[MAX_MAP_AREA_BYTES] = {};
                  CM_WriteAreaBits(mask, 2);
              }));

    byte mask[MAX_MAP_AREA_BYTES] = {};
    // Area -1 sees everything: the byte is filled with ones, including bits beyond the two areas
    // that exist.
    EXPECT_EQ(1, CM_WriteAreaBits(mask, -1));
    EXPECT_EQ(0xff, mask[0]);
    EXPECT_EQ(0, mask[1]);

    Cvar_Set("cm_noAreas", "1");
    // With areas switched off even closed portals and area -1 count as connected.
    EXPECT_TRUE(CM_AreasConnected(0, 1));
    EXPECT_TRUE(CM_AreasConnected(-1, 1));
    // The mask still holds 0xff from the earlier call, which would hide a write that never
    // happened.
    memset(mask, 0, sizeof(mask));
    EXPECT_EQ(1, CM_WriteAreaBits(mask, 0));
    EXPECT_EQ(0xff, mask[0]);
    Cvar_Set("cm_noAreas", "0");
}

TEST_F(CmTestTest, AnEmptyWorldAnswersNothing) {
    CM_ClearMap();
    float p[3] = {1, 2, 3};
    EXPECT_EQ(0, CM_PointLeafnum(p));
    EXPECT_EQ(0, CM_PointContents(p, 0));
    EXPECT_EQ(0, CM_PointContents(p, 5));
    int list[4], last = -5;
    EXPECT_EQ(0, CM_BoxLeafnums(p, p, list, 4, &last));
    // The -5 must be overwritten even though no leaf was found.
    EXPECT_EQ(0, last);
    EXPECT_EQ(0, CM_NumInlineModels());
    EXPECT_STREQ("", CM_EntityString());
    byte mask[MAX_MAP_AREA_BYTES] = {};
    // With no areas the mask has no bytes, so even area -1 writes nothing.
    EXPECT_EQ(0, CM_WriteAreaBits(mask, -1));
}

TEST_F(CmTestTest, PointQueriesCountTreeDescents) {
    bwMapSpec_t plan = CMT_RandomWorld(2);
    CMT_Load(plan);
    float p[3] = {10, 20, 30};
    // The counter accumulates across calls, so it is cleared before measuring.
    c_pointcontents = 0;
    CM_PointLeafnum(p);
    int descents = c_pointcontents;
    EXPECT_GE(descents, 2);  // the root, the slanted node below it
    CM_PointContents(p, 0);
    // The same point takes the same path down the tree again, so 3 steps for the leaf query would
    // make 6 in total.
    EXPECT_EQ(2 * descents, c_pointcontents);
}

}  // namespace
