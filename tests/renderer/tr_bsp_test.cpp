// World loading into render surfaces: a box room with every kind of surface loads from lumps in
// any order; lightmaps, the colour shift, too many face points, no-draw patches, the entity text
// and the light grid behave as a map author expects; and every index and range the loader reads
// from a bad map is a drop error, never a read outside the file.
#include "tr_fixture.h"
#include "tr_world_fixture.h"

#include <math.h>

#include <functional>

namespace {

// A test describes a map as a bwMapSpec_t, has it turned into file bytes, spoils them if it wants,
// and passes them to Load, which registers the renderer and runs the real loader on them. Results
// are then read straight from the global tr. Load starts a registration but does not end it, so a
// test that loads again calls re->Shutdown(1) in between.
class WorldLoadTest : public RendererTest {
protected:
    void SetUp() override {
        // The base set-up comes first; then the cvars that alter how a world is loaded go back to
        // their defaults. Tests below set r_mapOverBrightBits and r_vertexLight, and a value left
        // over would change the colours or the lightmap images that the next test expects.
        RendererTest::SetUp();
        for (const char *name : {"r_vertexLight", "r_fullbright", "r_mapOverBrightBits", "r_singleShader", "r_lightmap"}) {
            Cvar_ForceReset(name);
            Cvar_Get(name, "", 0);
        }
    }

    // The room, a 3 x 3 patch, a triangle soup and a flare, with one fog volume.
    static bwMapSpec_t FullPlan(void) {
        // Order matters in this plan because records refer to each other by number. The room
        // brings shaders, brushes and surfaces 0 to 5, so the fog shader and the fog brush both
        // become number 6, and the patch, soup and flare become surfaces 6, 7 and 8. The tests use
        // these numbers directly, so anything new belongs at the end.
        bwMapSpec_t plan = RW_BoxRoomPlan();
        plan.shaders.push_back({"textures/fog", 0, CONTENTS_FOG});
        plan.brushes.push_back(RW_Box(-64, -64, 0, 64, 64, 32, 6));
        // Brush 6 is the box just added, and 5 is its visible side, the top one at z = 32.
        plan.fogs.push_back({"textures/fog", 6, 5});
        // The middle row is raised to 16, so the patch spans -32 to 32 in x and y and 0 to 16 in
        // z. The expected lod centre and radius follow from that.
        bwSurface_t patch = RW_Patch(3, 3, -32, -32, 64, {0, 0, 0, 16, 16, 16, 0, 0, 0});
        // The file counts fogs from 0 while the loaded world keeps index 0 for "no fog", so this
        // surface is expected to end up with fogIndex 1.
        patch.fog = 0;
        plan.surfaces.push_back(patch);
        bwSurface_t soup;
        soup.type = 3;
        soup.verts = {{0, 0, 8}, {16, 0, 8}, {0, 16, 8}};
        soup.indexes = {0, 1, 2};
        plan.surfaces.push_back(soup);
        bwSurface_t flare;
        flare.type = 4;
        flare.flareOrigin = {1, 2, 3};
        flare.flareColor = {0.5f, 0.25f, 1};
        plan.surfaces.push_back(flare);
        // One row for each of the room's four clusters, everything visible: bits 0 to 3 set, which
        // is the 0xf looked for in the loaded rows.
        plan.visible = {{true, true, true, true}, {true, true, true, true}, {true, true, true, true},
                        {true, true, true, true}};
        return plan;
    }

    void Write(const std::string &file, const char *name = "maps/test.bsp") {
        // The map exists only in the fixture's table of files, under the name that Load then asks
        // the renderer for.
        RT_Files()[name].assign(file.begin(), file.end());
    }

    // Loads the file after a fresh registration; the error text, "" when it loaded.
    std::string Load(const std::string &file) {
        Write(file);
        Start();
        // The result is dropped on purpose: it takes away the text of the registration, so the
        // caller's next Printed() holds what the loader said.
        Printed();
        try {
            // Only the renderer's own error is turned into a return value; any other exception
            // leaves Load and fails the test.
            re->LoadWorld("maps/test.bsp");
        } catch (const refTestError_t &e) {
            EXPECT_EQ(ERR_DROP, e.level);
            // An error jumps out of the middle of the loader, so the file has to be released
            // before the throw. The count is checked on this path as well as after a good load.
            EXPECT_EQ(0, RT_OpenFiles()) << "the file is given back";
            return e.text;
        }
        EXPECT_EQ(0, RT_OpenFiles());
        return "";
    }

    std::string LoadPlan(const bwMapSpec_t &plan) { return Load(RW_MapFile(plan)); }
};

const int kByNumber[BW_LUMPS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Both tables must stay permutations of 0 to 16, so that each lump is written exactly once. The
// shuffled one shows that the loader goes by the directory in the header and not by the position
// of a lump in the file.
const int kShuffled[BW_LUMPS] = {16, 3, 14, 0, 9, 12, 1, 7, 15, 2, 10, 5, 13, 4, 8, 11, 6};

}  // namespace

TEST_F(WorldLoadTest, EverySurfaceKindLoadsFromLumpsInAnyOrder) {
    bwMap_t map = BW_BuildMap(FullPlan());
    for (const int *order : {kByNumber, kShuffled}) {
        ASSERT_EQ("", Load(BW_WriteFile(map, order, order == kShuffled ? 8 : 0)));
        std::string out = Printed();
        EXPECT_NE(std::string::npos, out.find("...loaded 6 faces, 1 meshes, 1 trisurfs, 1 flares\n")) << out;
        EXPECT_NE(std::string::npos, out.find("stitched 0 LoD cracks\n"));
        const renderWorld_t *w = tr.world;
        ASSERT_TRUE(w);
        EXPECT_STREQ("maps/test.bsp", w->name);
        EXPECT_STREQ("test", w->baseName);
        EXPECT_STREQ("test", tr.worldBaseName);
        // Six room faces, then the patch, the soup and the flare, in file order; the indexes 0, 1,
        // 6, 7 and 8 below rely on that order.
        ASSERT_EQ(9, w->numsurfaces);
        const faceSurface_t *floor = (const faceSurface_t *)w->surfaces[0].data;
        ASSERT_EQ(SF_FACE, floor->surfaceType);
        EXPECT_EQ(4, floor->numPoints);
        EXPECT_EQ(6, floor->indexCount);
        // Plane types 0, 1 and 2 stand for normals along +x, +y and +z, and 3 for all others.
        EXPECT_EQ(2, floor->plane.type);
        EXPECT_EQ(0, floor->plane.dist);
        const faceSurface_t *ceiling = (const faceSurface_t *)w->surfaces[1].data;
        EXPECT_EQ(3, ceiling->plane.type);  // a normal of -1 is not axial
        EXPECT_EQ(-128, ceiling->plane.dist);
        // One bit is set for each negative component of the normal: (0, 0, -1) sets bit 2, which
        // is 4. The ceiling at z = 128 seen along that normal has the distance -128.
        EXPECT_EQ(4, ceiling->plane.signbits);
        const srfGridMesh_t *grid = (const srfGridMesh_t *)w->surfaces[6].data;
        ASSERT_EQ(SF_GRID, grid->surfaceType);
        EXPECT_EQ(1, w->surfaces[6].fogIndex);
        EXPECT_EQ(0, w->surfaces[0].fogIndex);
        // the lod centre and radius come from the patch's bounds
        EXPECT_FLOAT_EQ(8, grid->lodOrigin[2]);
        // Half the extents of the bounds are 32, 32 and 8, so the radius is the root of 2112,
        // about 45.96.
        EXPECT_FLOAT_EQ(sqrtf(32 * 32 * 2 + 8 * 8), grid->lodRadius);
        const triangleSurface_t *soup = (const triangleSurface_t *)w->surfaces[7].data;
        ASSERT_EQ(SF_TRIANGLES, soup->surfaceType);
        EXPECT_EQ(16, soup->bounds[1][0]);
        const flareSurface_t *flare = (const flareSurface_t *)w->surfaces[8].data;
        ASSERT_EQ(SF_FLARE, flare->surfaceType);
        EXPECT_EQ(2, flare->origin[1]);
        EXPECT_EQ(0.25f, flare->color[1]);
        // the fog's box and the visible side (+z, side 5) as seen from inside
        ASSERT_EQ(2, w->numfogs);
        EXPECT_EQ(-64, w->fogs[1].bounds[0][0]);
        EXPECT_EQ(32, w->fogs[1].bounds[1][2]);
        EXPECT_EQ(1, w->fogs[1].hasVisibleSide);
        // The plane is stored negated: the top side has the normal (0, 0, 1) and distance 32, and
        // becomes (0, 0, -1) and -32.
        EXPECT_EQ(-1, w->fogs[1].surface[2]);
        EXPECT_EQ(-32, w->fogs[1].surface[3]);
        // tree, leaves and visibility
        EXPECT_EQ(-1, w->nodes[0].contents);
        EXPECT_EQ(NULL, w->nodes[0].parent);
        for (int i = 1; i < w->numnodes; i++) EXPECT_TRUE(w->nodes[i].parent) << i;
        EXPECT_EQ(4, w->numClusters);
        // Four clusters need four bits, which round up to one byte a row.
        EXPECT_EQ(1, w->clusterBytes);
        ASSERT_TRUE(w->vis);
        EXPECT_EQ(0xf, w->vis[0]);
        EXPECT_EQ(9, w->bmodels[0].numSurfaces);
        EXPECT_GT(w->dataSize, 0);
        // one lightmap in the file makes two images
        EXPECT_EQ(2, tr.numLightmaps);
        // The second pass registers and loads again, and loading over a world that is still there
        // is itself an error.
        re->Shutdown(1);
    }
}

TEST_F(WorldLoadTest, LightmapsAreCountedShiftedAndPaddedPastTheFileEnd) {
    Set("r_mapOverBrightBits", "2");
    bwMapSpec_t plan = RW_BoxRoomPlan();
    plan.lightmaps = RW_Lightmaps(1, 200, 100, 50);
    ASSERT_EQ("", LoadPlan(plan));
    // The file holds a single lightmap, yet both images must exist; the second has no data of its
    // own in the lump.
    ASSERT_TRUE(tr.lightmaps[0] && tr.lightmaps[1]);
    EXPECT_STREQ("*lightmap0", tr.lightmaps[0]->name);
    EXPECT_STREQ("*lightmap1", tr.lightmaps[1]->name);
    EXPECT_EQ(GL_CLAMP, tr.lightmaps[0]->wrapMode);
    EXPECT_FALSE(tr.lightmaps[0]->hasMipmaps);
    re->Shutdown(1);

    // More lightmaps than the table can hold are a warning and not an error: the count is cut to
    // 256, and the last slot, 255, must still have its image.
    plan.lightmaps = RW_Lightmaps(300, 1, 1, 1);
    ASSERT_EQ("", LoadPlan(plan));
    EXPECT_NE(std::string::npos, Printed().find("^3WARNING: number of lightmaps > MAX_LIGHTMAPS\n"));
    EXPECT_EQ(256, tr.numLightmaps);
    EXPECT_TRUE(tr.lightmaps[255]);
    re->Shutdown(1);

    // With vertex lighting the lightmaps are counted but no images are made, so a count above 0
    // does not promise that tr.lightmaps[0] is set.
    Set("r_vertexLight", "1");
    plan.lightmaps = RW_Lightmaps(2, 1, 1, 1);
    ASSERT_EQ("", LoadPlan(plan));
    EXPECT_FALSE(tr.lightmaps[0]);
    EXPECT_EQ(2, tr.numLightmaps);
}

TEST_F(WorldLoadTest, ColourShiftKeepsTheHueOfBrightColours) {
    Set("r_mapOverBrightBits", "2");
    Start();
    // The shift is r_mapOverBrightBits minus the overbright value. In the first case it is 1:
    // (200, 100, 50) doubles to (400, 200, 100), and since 400 is over 255 all three are scaled by
    // 255 / 400 and cut to (255, 127, 63). Clamping each one alone would give (255, 200, 100),
    // another hue. The fourth byte passes through unchanged.
    struct {
        int overbright;
        byte in[4], out[4];
    } cases[] = {
        {1, {200, 100, 50, 7}, {255, 127, 63, 7}},
        {1, {100, 50, 20, 9}, {200, 100, 40, 9}},
        {2, {100, 50, 20, 9}, {100, 50, 20, 9}},
        {0, {100, 50, 20, 9}, {255, 127, 51, 9}},  // (400, 200, 80) scaled by 255 / 400
    };
    for (auto &c : cases) {
        // The value found at registration is overwritten, so the cases do not depend on the
        // display settings. This has to come after Start.
        tr.overbrightShift = c.overbright;
        byte out[4];
        R_ShiftMapColor(c.in, out);
        for (int i = 0; i < 4; i++) EXPECT_EQ(c.out[i], out[i]) << c.overbright << " " << i;
    }
    // false colours: intensity 0 is red, 1 magenta
    float rgb[3] = {-1, -1, -1};
    R_HsvToRgb(0, 1, 0.5f, rgb);
    EXPECT_FLOAT_EQ(0.5f, rgb[0]);
    EXPECT_FLOAT_EQ(0, rgb[1]);
    // On a full colour circle 1 would be red again; here it stops at magenta, so the lowest and
    // the highest intensity can be told apart.
    R_HsvToRgb(1, 1, 0.5f, rgb);
    EXPECT_FLOAT_EQ(0.5f, rgb[0]);
    EXPECT_FLOAT_EQ(0.5f, rgb[2]);
}

TEST_F(WorldLoadTest, FacesPatchesAndTheEntityTextAsAuthorsWriteThem) {
    bwMapSpec_t plan = RW_BoxRoomPlan();
    plan.shaders.push_back({"textures/nodraw", SURF_NODRAW, 0});
    // a face of 70 points whose fan's last triangles reach past the 64 kept
    bwSurface_t big;
    big.type = 1;
    // 69 steps of 0.09 make 6.21 radians, just short of a full turn, so no two points coincide.
    for (int i = 0; i < 70; i++) big.verts.push_back({(float)cos(i * 0.09), (float)sin(i * 0.09), 1.0f});
    // A fan around point 0 with 68 triangles (0, i, i + 1).
    for (int i = 1; i + 1 < 70; i++) big.indexes.insert(big.indexes.end(), {0, i, i + 1});
    plan.surfaces.push_back(big);
    bwSurface_t nodraw = RW_Patch(3, 3, 0, 0, 32, {});
    // The room has shaders 0 to 5, so the one pushed above is number 6.
    nodraw.shader = 6;
    plan.surfaces.push_back(nodraw);
    plan.entities = "{\n\"classname\" \"worldspawn\"\n\"gridsize\" \"32 32 64\"\n\"remapshader1\" \"textures/room/0;textures/room/1\"\n"
                    "\"remapshader2\" \"no semicolon\"\n\"gridsize\" \"1 1 1\"\n}\n{\n\"classname\" \"light\"\n}\n";
    ASSERT_EQ("", LoadPlan(plan));
    std::string out = Printed();
    EXPECT_NE(std::string::npos, out.find("^3WARNING: MAX_FACE_POINTS exceeded: 70\n"));
    EXPECT_NE(std::string::npos, out.find("^3WARNING: no semi colon in shaderremap 'no semicolon'\n"));
    const faceSurface_t *face = (const faceSurface_t *)tr.world->surfaces[6].data;
    EXPECT_EQ(64, face->numPoints);
    // A triangle stays only if all its points were kept: i + 1 may be at most 63, which leaves i
    // from 1 to 62 and so 186 indexes. The other six triangles would refer to points that were cut
    // away.
    EXPECT_EQ(3 * 62, face->indexCount);  // the triangles of points 0 .. 63
    EXPECT_EQ(tr.defaultShader, tr.world->surfaces[6].shader);
    // The patch is not removed but keeps its slot as a surface to skip, so the surface numbers
    // used by leaves and models still fit.
    EXPECT_EQ(SF_SKIP, *tr.world->surfaces[7].data);
    // the reading stopped at the bad remap: the later grid size is not taken
    EXPECT_EQ(32, tr.world->lightGridSize[0]);
    EXPECT_EQ(64, tr.world->lightGridSize[2]);
    // The text before the semicolon is the shader being replaced, the text after it the
    // replacement.
    EXPECT_EQ(R_FindShaderByName("textures/room/1"), R_FindShaderByName("textures/room/0")->remappedShader);

    // the entity tokens, then the rewind
    char token[8];
    std::vector<std::string> tokens;
    while (re->GetEntityToken(token, sizeof(token))) tokens.push_back(token);
    ASSERT_GT(tokens.size(), 4u);
    EXPECT_EQ("{", tokens[0]);
    EXPECT_EQ("classna", tokens[1]);  // cut to the buffer
    EXPECT_EQ("}", tokens.back());
    // Having reported the end once, the reader starts over, so the next call gives the first token
    // again.
    EXPECT_TRUE(re->GetEntityToken(token, sizeof(token)));
    EXPECT_STREQ("{", token);
}

TEST_F(WorldLoadTest, LightGridFollowsTheWorldBoundsOrIsLeftOut) {
    bwMapSpec_t plan = RW_BoxRoomPlan();
    // the world model's bounds are the tree's region, the brushes grown by 16: -160 .. 160, -32 .. 160
    int bx = (int)((64 * floor(160 / 64.0) - 64 * ceil(-160 / 64.0)) / 64 + 1);
    // The grid has points at multiples of its cell size inside the bounds. In x and y, -160 to 160
    // in steps of 64 gives -128 to 128, 5 points; in z, -32 to 160 in steps of 128 gives 0 and
    // 128, 2 points. That makes 5 * 5 * 2 = 50 records, and the first point is the origin (-128,
    // -128, 0) checked below.
    int bz = (int)((128 * floor(160 / 128.0) - 128 * ceil(-32 / 128.0)) / 128 + 1);
    std::string grid;
    // Each point takes 8 bytes: two colours of three bytes each, then two direction bytes. Only
    // the colours are shifted, so 9 and 10 must come out as they went in.
    for (int i = 0; i < bx * bx * bz; i++) grid += std::string{(char)100, (char)50, (char)20, (char)200, 0, 0, 9, 10};
    plan.lightGrid = grid;
    ASSERT_EQ("", LoadPlan(plan));
    ASSERT_TRUE(tr.lightGrid);
    EXPECT_EQ(bx, tr.lightGrid->bounds[0]);
    EXPECT_EQ(bz, tr.lightGrid->bounds[2]);
    EXPECT_EQ(-128, tr.lightGrid->origin[0]);
    EXPECT_EQ(0, tr.lightGrid->origin[2]);
    const byte *p = tr.world->lightGridData;
    // The shift depends on what registration chose, so it is worked out here: 0 leaves 100, 1
    // gives 200, and 2 gives 400, which is over the limit.
    int shift = r_mapOverBrightBits->integer - tr.overbrightShift;
    EXPECT_EQ(shift >= 2 ? 255 : 100 << shift, p[0]);  // 400 keeps its hue at 255
    EXPECT_EQ(9, p[6]);
    EXPECT_EQ(10, p[7]);
    re->Shutdown(1);

    // One record short, 392 bytes instead of 400. The map still loads, but without any grid, so
    // nothing can index data that does not match the bounds.
    plan.lightGrid = grid.substr(8);
    ASSERT_EQ("", LoadPlan(plan));
    EXPECT_NE(std::string::npos, Printed().find("^3WARNING: light grid mismatch\n"));
    EXPECT_FALSE(tr.lightGrid);
    EXPECT_FALSE(tr.world->lightGridData);
}

TEST_F(WorldLoadTest, ASecondLoadAndAMissingFileAreDropErrors) {
    EXPECT_EQ("", LoadPlan(RW_BoxRoomPlan()));
    try {
        re->LoadWorld("maps/test.bsp");
        ADD_FAILURE();
    } catch (const refTestError_t &e) {
        EXPECT_EQ("ERROR: attempted to redundantly load world map\n", e.text);
    }
    // Shutting down and starting again clears the loaded world; otherwise the next call would stop
    // at the redundant load error before it looked for the file.
    re->Shutdown(1);
    Start();
    try {
        re->LoadWorld("maps/none.bsp");
        ADD_FAILURE();
    } catch (const refTestError_t &e) {
        EXPECT_EQ("RE_LoadWorldMap: maps/none.bsp not found", e.text);
    }
}

// Every number the loader follows, made bad in turn: each is its drop error and no read outside.
TEST_F(WorldLoadTest, BadNumbersAreDropErrors) {
    bwMap_t good = BW_BuildMap(FullPlan());
    const int S = 104;  // surface record
    // Byte offset of a field in the surface lump, number 13. The fields used are 0 shader, 4 fog,
    // 8 type, 12 first vertex, 16 vertex count, 20 first index, 96 patch width and 100 patch
    // height.
    auto surf = [](int index, int field) { return (size_t)index * 104 + field; };
    // Most cases change one number in a valid map, often to the first bad value: face index 4 with
    // 4 points, or side 6 of a six-sided brush. The soup's indexes follow the faces' 6 * 6, hence
    // the offset 36 * 4. A patch of 67 x 3 has only 201 points, so it meets the width check and
    // not the limit on points that 41 x 25 = 1025 exceeds. Nine clusters would need two bytes a
    // row where the file has one.
    struct Case {
        const char *name;
        std::function<void(bwMap_t *)> spoil;
        const char *error;
    } cases[] = {
        {"funny lump", [](bwMap_t *m) { m->lumps[2] += "xx"; }, "LoadMap: funny lump size in maps/test.bsp"},
        {"shader number", [&](bwMap_t *m) { BW_Put32(&m->lumps[13], surf(2, 0), 99); }, "ShaderForShaderNum: bad num 99"},
        {"negative shader", [&](bwMap_t *m) { BW_Put32(&m->lumps[13], surf(7, 0), -1); }, "ShaderForShaderNum: bad num -1"},
        {"fog number", [&](bwMap_t *m) { BW_Put32(&m->lumps[13], surf(0, 4), 1); }, "LoadMap: bad fog number 1 in surface 0"},
        {"surface type", [&](bwMap_t *m) { BW_Put32(&m->lumps[13], surf(1, 8), 5); }, "Bad surfaceType"},
        {"vertex run", [&](bwMap_t *m) { BW_Put32(&m->lumps[13], surf(0, 16), 1000); }, "LoadMap: bad vertex run in surface 0"},
        {"negative vertex", [&](bwMap_t *m) { BW_Put32(&m->lumps[13], surf(3, 12), -4); }, "LoadMap: bad vertex run in surface 3"},
        {"index run", [&](bwMap_t *m) { BW_Put32(&m->lumps[13], surf(7, 20), 1 << 30); }, "LoadMap: bad index run in surface 7"},
        {"face index", [&](bwMap_t *m) { BW_Put32(&m->lumps[11], 4, 4); }, "Bad index in face surface"},
        {"triangle index", [&](bwMap_t *m) { BW_Put32(&m->lumps[11], 36 * 4 + 8, 3); }, "Bad index in triangle surface"},
        {"patch of 1025 points", [&](bwMap_t *m) { BW_Put32(&m->lumps[13], surf(6, 96), 41), BW_Put32(&m->lumps[13], surf(6, 100), 25); },
         "ParseMesh: MAX_PATCH_VERTS"},
        {"patch wider than a grid", [&](bwMap_t *m) { BW_Put32(&m->lumps[13], surf(6, 96), 67), BW_Put32(&m->lumps[13], surf(6, 100), 3); },
         "ParseMesh: bad patch size 67 x 3"},
        {"even patch", [&](bwMap_t *m) { BW_Put32(&m->lumps[13], surf(6, 96), 2); }, "ParseMesh: bad patch size 2 x 3"},
        {"patch past its vertexes", [&](bwMap_t *m) { BW_Put32(&m->lumps[13], surf(6, 96), 5); },
         "ParseMesh: patch of 5 x 3 with 9 vertexes"},
        {"leaf surface", [](bwMap_t *m) { BW_Put32(&m->lumps[5], 0, 9); }, "LoadMap: bad surface number 9 in leaf surfaces"},
        {"leaf surface run", [](bwMap_t *m) { BW_Put32(&m->lumps[4], 36, 1000); }, "LoadMap: bad leaf surface run in leaf 0"},
        {"node plane", [](bwMap_t *m) { BW_Put32(&m->lumps[3], 0, 5000); }, "LoadMap: bad plane 5000 in node 0"},
        {"node child", [](bwMap_t *m) { BW_Put32(&m->lumps[3], 4, 5000); }, "LoadMap: bad child 5000 in node 0"},
        {"leaf child", [](bwMap_t *m) { BW_Put32(&m->lumps[3], 8, -5000); }, "LoadMap: bad child -5000 in node 0"},
        {"node loop", [](bwMap_t *m) { BW_Put32(&m->lumps[3], 36 + 4, 0); }, "LoadMap: node 0 reached twice"},
        {"bad cluster", [](bwMap_t *m) { BW_Put32(&m->lumps[4], 0, -2); }, "LoadMap: bad cluster -2 in leaf 0"},
        {"bad area", [](bwMap_t *m) { BW_Put32(&m->lumps[4], 4, 256); }, "LoadMap: bad area 256 in leaf 0"},
        {"model run", [](bwMap_t *m) { BW_Put32(&m->lumps[7], 28, 10); }, "LoadMap: bad surface run in model 0"},
        {"rows past the lump", [](bwMap_t *m) { m->lumps[16].resize(m->lumps[16].size() - 1); },
         "LoadMap: bad visibility lump in maps/test.bsp"},
        {"rows too short", [](bwMap_t *m) { BW_Put32(&m->lumps[16], 0, 9); }, "LoadMap: bad visibility lump in maps/test.bsp"},
        {"clusters without rows", [](bwMap_t *m) { BW_Put32(&m->lumps[16], 0, 2); }, "LoadMap: leaf cluster 3 without a visibility row"},
        {"fog brush", [](bwMap_t *m) { BW_Put32(&m->lumps[12], 64, 7); }, "fog brushNumber out of range"},
        {"negative fog brush", [](bwMap_t *m) { BW_Put32(&m->lumps[12], 64, -1); }, "fog brushNumber out of range"},
        {"fog brush sides", [](bwMap_t *m) { BW_Put32(&m->lumps[8], 6 * 12, 1000); }, "fog brush sideNumber out of range"},
        {"fog visible side", [](bwMap_t *m) { BW_Put32(&m->lumps[12], 68, 6); }, "fog brush sideNumber out of range"},
        {"brush side plane", [](bwMap_t *m) { BW_Put32(&m->lumps[9], 6 * 6 * 8, -3); }, "LoadMap: bad plane -3 of brush side 36"},
    };
    (void)S;
    for (const Case &c : cases) {
        // Each case spoils a fresh copy, so the damage never adds up and the error belongs to that
        // case alone.
        bwMap_t bad = good;
        c.spoil(&bad);
        EXPECT_EQ(c.error, Load(BW_WriteFile(bad))) << c.name;
        // A failed load must not leave a half-built world behind in tr.
        EXPECT_FALSE(tr.world) << c.name;
        re->Shutdown(1);
    }

    // a lump that reaches past the file, and a file shorter than its header
    std::string file = BW_WriteFile(good);
    std::string outside = file;
    // The directory starts after 8 bytes and has 8 bytes for each lump, offset first. Lump 13 now
    // begins 50 bytes before the end of the file, while its nine records take 936.
    BW_Put32(&outside, 8 + 8 * 13, (int32_t)file.size() - 50);
    EXPECT_EQ("LoadMap: lump 13 lies outside maps/test.bsp", Load(outside));
    re->Shutdown(1);
    // The header is 8 + 17 * 8 = 144 bytes long, so with 100 bytes even the directory is
    // incomplete and must not be read.
    EXPECT_EQ("RE_LoadWorldMap: maps/test.bsp is too short", Load(file.substr(0, 100)));
    re->Shutdown(1);
    EXPECT_EQ("RE_LoadWorldMap: maps/test.bsp has wrong version number (45 should be 46)",
              Load(BW_WriteFile(good, NULL, 0, 45)));
}
