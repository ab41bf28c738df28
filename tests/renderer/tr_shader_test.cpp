// The shader registry: which of several script files' definitions wins, the implicit shaders for
// names without a script by lightmap kind, the merge of two stages for multitexture and of all for
// vertex lighting, detail stages, the sort order with draw surfaces already queued, remapping, the
// default shader for a missing image, the table's limit, "shaderlist", and script files as other
// editors write them or as they break.
#include "shader_scripts.h"
#include "tr_fixture.h"

namespace {

// Fixture for tests that drive the registry through a started renderer. Scripts have to be added
// before the start, because that is when the script files are read. A test that calls
// ThreeLightmaps sets tr.lightmaps back to NULL at its end, since the array it points to is a
// member here and dies with the test while tr lives on.
class ShaderTest : public RendererTest {
protected:
    // Pictures go in before the start. The last call drops what the start printed, so a later
    // check of Printed() sees the test's own messages. A test that needs the start's messages
    // calls Start() itself.
    void StartWithPictures(void) {
        SH_AddPictures();
        Start();
        Printed();
    }

    // The tests compare image pointers. That works because asking again for a name gives back the
    // image the shader already holds.
    static image_t *Image(const char *name) { return R_FindImageFile(name, 1, 1, GL_REPEAT); }

    // The first image of each stage kept.
    static std::vector<image_t *> StageImages(const shader_t *sh) {
        std::vector<image_t *> images;
        // Stops at the pass count or at the first empty stage, whichever comes first. Only
        // bundle[0] is read, so a texture merged into the second unit does not show up here and
        // has to be checked through bundle[1].
        for (int i = 0; i < sh->numUnfoggedPasses && sh->stages[i]; i++) images.push_back(sh->stages[i]->bundle[0].image[0]);
        return images;
    }

    // Three lightmaps for a world that is not loaded.
    image_t *lightmaps[3];
    // Call it after the start, as it creates images, and before looking up a shader with a
    // lightmap index, as the index is judged against tr.numLightmaps.
    void ThreeLightmaps(void) {
        // 4 by 4 pixels of 4 bytes each: 64 bytes of mid grey.
        std::vector<byte> pic(4 * 4 * 4, 128);
        for (int i = 0; i < 3; i++) {
            lightmaps[i] = R_CreateImage(("*lightmap" + std::to_string(i)).c_str(), pic.data(), 4, 4, 0, 0, GL_CLAMP);
        }
        // tr gets a pointer to the fixture's own array, not a copy.
        tr.lightmaps = lightmaps;
        tr.numLightmaps = 3;
    }
};

}  // namespace

// In file order a, b, c the text holds c, b, a: a name that is the first shader of two files is
// taken from the earlier file, any other name from the file latest in the list.
TEST_F(ShaderTest, WhichFilesDefinitionWins) {
    // y opens both a and b, so the earlier file wins and y is red. x comes second in both, so b,
    // which lies before a in the joined text, wins and x is green. x2 stands in c alone and is
    // blue.
    SH_Script("a.shader", "y { { map img/red.tga } }\nx { { map img/red.tga } }\n");
    SH_Script("b.shader", "y { { map img/green.tga } }\nx { { map img/green.tga } }\n");
    SH_Script("c.shader", "z { { map img/blue.tga } }\nx2 { { map img/blue.tga } }\n");
    StartWithPictures();
    // Comparing whole lists also proves that exactly one stage was kept.
    EXPECT_EQ(std::vector<image_t *>{Image("img/red.tga")}, StageImages(R_FindShader("y", LIGHTMAP_2D, 1)));
    EXPECT_EQ(std::vector<image_t *>{Image("img/green.tga")}, StageImages(R_FindShader("x", LIGHTMAP_2D, 1)));
    EXPECT_EQ(std::vector<image_t *>{Image("img/blue.tga")}, StageImages(R_FindShader("x2", LIGHTMAP_2D, 1)));
    EXPECT_TRUE(R_FindShader("X", LIGHTMAP_2D, 1)->explicitlyDefined);  // names match in any case
}

TEST_F(ShaderTest, ScriptsAreReadInListOrderAndNoneIsAWarning) {
    // b is added before a on purpose, so that the order of adding cannot pass for the order of the
    // list.
    SH_Script("b.shader", "q { { map img/red.tga } }\n");
    SH_Script("a.shader", "p { { map img/red.tga } }\n");
    Start();
    std::string out = Printed();
    size_t a = out.find("...loading 'scripts/a.shader'\n");
    size_t b = out.find("...loading 'scripts/b.shader'\n");
    EXPECT_NE(std::string::npos, a) << out;
    EXPECT_LT(a, b);
    // The files are cleared between a full shutdown and a new start, so the second start scans an
    // empty list. It must still succeed, with a warning only.
    re->Shutdown(1);
    RT_Files().clear();
    Start();
    EXPECT_TRUE(RT_Has(Printed(), "WARNING: no shader files found\n"));
}

TEST_F(ShaderTest, ImplicitShadersByLightmapKind) {
    StartWithPictures();
    ThreeLightmaps();
    image_t *red = Image("img/red.tga");

    shader_t *none = R_FindShader("img/red", LIGHTMAP_NONE, 1);
    // An assertion that ends the test, because the lines below dereference stages[0].
    ASSERT_EQ(1, none->numUnfoggedPasses);
    EXPECT_EQ(red, none->stages[0]->bundle[0].image[0]);
    EXPECT_EQ(CGEN_LIGHTING_DIFFUSE, none->stages[0]->rgbGen);
    EXPECT_EQ((unsigned)GLS_DEFAULT, none->stages[0]->stateBits);
    EXPECT_EQ(SS_OPAQUE, none->sort);
    EXPECT_FALSE(none->explicitlyDefined);

    shader_t *vertex = R_FindShader("img/red", LIGHTMAP_BY_VERTEX, 1);
    // The lightmap kind is part of a shader's identity: the same name under another kind is
    // another shader with other colours.
    EXPECT_NE(none, vertex);
    EXPECT_EQ(CGEN_EXACT_VERTEX, vertex->stages[0]->rgbGen);
    EXPECT_EQ(AGEN_SKIP, vertex->stages[0]->alphaGen);

    // LIGHTMAP_2D is for pictures on the screen: blended by their alpha, with no depth test, and
    // therefore sorted as SS_BLEND0 and not as opaque.
    shader_t *pic = R_FindShader("img/red.tga", LIGHTMAP_2D, 1);
    EXPECT_EQ(CGEN_VERTEX, pic->stages[0]->rgbGen);
    EXPECT_EQ(AGEN_VERTEX, pic->stages[0]->alphaGen);
    EXPECT_EQ(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA, pic->stages[0]->stateBits);
    EXPECT_EQ(SS_BLEND0, pic->sort);
    EXPECT_EQ(ACFF_MODULATE_ALPHA, pic->stages[0]->adjustColorsForFog);
    EXPECT_EQ(pic, R_FindShader("img/red", LIGHTMAP_2D, 1));  // with and without the extension
    EXPECT_STREQ("img/red", pic->name);

    // The same two stages as a lightmapped wall, with the white image in the lightmap's place. The
    // second stage's blend multiplies the picture by what is already drawn, so white leaves it
    // unchanged.
    shader_t *white = R_FindShader("img/red", LIGHTMAP_WHITEIMAGE, 1);
    EXPECT_EQ((std::vector<image_t *>{tr.imgWhite, red}), StageImages(white));
    EXPECT_EQ(CGEN_IDENTITY_LIGHTING, white->stages[0]->rgbGen);
    EXPECT_EQ(GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO, white->stages[1]->stateBits);

    // Index 1 is within the three lightmaps, so the lightmap is drawn first with its own texture
    // coordinates and the picture is multiplied over it.
    shader_t *lit = R_FindShader("img/red", 1, 1);
    EXPECT_EQ(1, lit->lightmapIndex);
    EXPECT_EQ((std::vector<image_t *>{lightmaps[1], red}), StageImages(lit));
    EXPECT_TRUE(lit->stages[0]->bundle[0].isLightmap);
    EXPECT_EQ(TCGEN_LIGHTMAP, lit->stages[0]->bundle[0].tcGen);
    EXPECT_EQ(TCGEN_TEXTURE, lit->stages[1]->bundle[0].tcGen);
    EXPECT_EQ(CGEN_IDENTITY, lit->stages[1]->rgbGen);

    // past the world's lightmaps: lit by the vertexes
    EXPECT_EQ(vertex, R_FindShader("img/red", 5, 1));
    // With three lightmaps the valid indexes are 0 to 2. Both 5, past the end, and -9, which names
    // no kind, fall back to the vertex-lit shader, and the same pointer shows that no duplicate is
    // registered.
    EXPECT_EQ(vertex, R_FindShader("img/red", -9, 1));

    // a lightmapped name without a lightmap stage in its script loses its lightmap
    tr.lightmaps = NULL;
    tr.numLightmaps = 0;
}

TEST_F(ShaderTest, ALightmapShaderWithoutALightmapStageLosesIt) {
    Set("developer", "1");
    SH_Script("w.shader", "wall { { map img/red.tga } }\n");
    StartWithPictures();
    ThreeLightmaps();
    // Index 2 is a valid lightmap here, so it is the script's lack of a $lightmap stage that takes
    // the lightmap away, not the range check.
    shader_t *sh = R_FindShader("wall", 2, 1);
    EXPECT_EQ(LIGHTMAP_NONE, sh->lightmapIndex);
    EXPECT_TRUE(RT_Has(Printed(), "WARNING: shader 'wall' has lightmap but no lightmap stage!\n"));
    tr.lightmaps = NULL;
    tr.numLightmaps = 0;
    Set("developer", "0");
}

// A missing image makes a default shader registered under the name for every lightmap kind: the
// registration calls answer 0 and the files are not searched again.
TEST_F(ShaderTest, AMissingImageMakesADefaultShaderOnce) {
    StartWithPictures();
    EXPECT_EQ(0, re->RegisterShader("gfx/none"));
    // The extension is dropped before the lookup, so this call finds the entry the first one made,
    // and the read count stays at 1.
    EXPECT_EQ(0, re->RegisterShaderNoMip("gfx/none.tga"));
    EXPECT_EQ(1, RT_ReadCount("gfx/none.tga"));
    shader_t *sh = R_FindShader("gfx/none", LIGHTMAP_NONE, 1);
    EXPECT_TRUE(sh->defaultShader);
    EXPECT_EQ(0, sh->numUnfoggedPasses);
    // The failed name gets an entry of its own, not the shared default. That entry is what later
    // lookups find instead of going back to the files.
    EXPECT_NE(tr.defaultShader, sh);
    // The lookup above used another lightmap kind than the registrations, and still nothing was
    // read again.
    EXPECT_EQ(1, RT_ReadCount("gfx/none.tga"));

    // An empty name gets the shared default shader itself, which sits in slot 0 of the table.
    EXPECT_EQ(tr.defaultShader, R_FindShader("", LIGHTMAP_2D, 1));
    EXPECT_STREQ("<default>", tr.shaders[0]->name);
    EXPECT_EQ(tr.imgDefault, tr.defaultShader->stages[0]->bundle[0].image[0]);
    EXPECT_STREQ("<stencil shadow>", tr.shaders[1]->name);
    EXPECT_EQ(SS_STENCIL_SHADOW, tr.shadowShader->sort);
    Printed();
    // Valid handles run from 0 to numShaders - 1, so numShaders is the first one out of range.
    // Such handles give the default shader, never NULL.
    EXPECT_EQ(tr.defaultShader, R_GetShaderByHandle(tr.numShaders));
    EXPECT_EQ(tr.defaultShader, R_GetShaderByHandle(-1));
    EXPECT_TRUE(RT_Has(Printed(), "R_GetShaderByHandle: out of range hShader '-1'\n"));
}

TEST_F(ShaderTest, TwoStagesMergeForMultitexture) {
    sys_gl.multitexture = true;
    sys_gl.config.textureEnvAddAvailable = 1;
    // One script for each outcome: add merges with GL_ADD, addlit is refused for its colours,
    // three merges its first two stages and keeps the third, and tested is refused because only
    // its second stage has an alpha test.
    SH_Script("mt.shader", "add { { map img/red.tga\nrgbGen identity } { map img/green.tga\nblendfunc add\nrgbGen identity } }\n"
                           "addlit { { map img/red.tga } { map img/green.tga\nblendfunc add } }\n"
                           "three { { map img/red.tga\nrgbGen identity } { map img/green.tga\nblendfunc filter\n"
                           "rgbGen identity } { map img/blue.tga\nblendfunc add } }\n"
                           "tested { { map img/red.tga } { map img/green.tga\nblendfunc filter\nalphaFunc GT0 } }\n");
    // With the fast path allowed, a merged lightmap shader can get its own stage iterator, which
    // is checked below.
    Set("r_ignoreFastPath", "0");
    StartWithPictures();
    ThreeLightmaps();
    image_t *red = Image("img/red.tga"), *green = Image("img/green.tga"), *blue = Image("img/blue.tga");

    // the lightmap goes to the second unit
    shader_t *lit = R_FindShader("img/red", 0, 1);
    // The implicit shader has two stages, lightmap then picture. After the merge the picture is on
    // the first unit and the lightmap on the second, the reverse of the drawing order. Multiplying
    // gives the same result either way.
    ASSERT_EQ(1, lit->numUnfoggedPasses);
    EXPECT_EQ(GL_MODULATE, lit->multitextureEnv);
    EXPECT_EQ(red, lit->stages[0]->bundle[0].image[0]);
    EXPECT_EQ(lightmaps[0], lit->stages[0]->bundle[1].image[0]);
    EXPECT_TRUE(lit->stages[0]->bundle[1].isLightmap);
    // The blend of the second stage is now done by the texture environment, so the single pass is
    // drawn opaque.
    EXPECT_EQ((unsigned)GLS_DEFAULT, lit->stages[0]->stateBits);
    EXPECT_EQ(RB_StageIteratorLightmappedMultitexture, lit->optimalStageIteratorFunc);

    shader_t *add = R_FindShader("add", LIGHTMAP_2D, 1);
    ASSERT_EQ(1, add->numUnfoggedPasses);
    EXPECT_EQ(GL_ADD, add->multitextureEnv);
    EXPECT_EQ(green, add->stages[0]->bundle[1].image[0]);
    // GL_ADD needs plain white colours
    EXPECT_EQ(2, R_FindShader("addlit", LIGHTMAP_2D, 1)->numUnfoggedPasses);

    // Red and green multiply into one pass, and blue moves down from stage 2 to stage 1: three
    // stages become two passes.
    shader_t *three = R_FindShader("three", LIGHTMAP_2D, 1);
    EXPECT_EQ(2, three->numUnfoggedPasses);
    EXPECT_EQ(GL_MODULATE, three->multitextureEnv);
    EXPECT_EQ(blue, three->stages[1]->bundle[0].image[0]);
    // state beyond blending and depth writes must agree
    EXPECT_EQ(2, R_FindShader("tested", LIGHTMAP_2D, 1)->numUnfoggedPasses);
    tr.lightmaps = NULL;
    tr.numLightmaps = 0;
}

TEST_F(ShaderTest, NoMultitextureKeepsTheStages) {
    StartWithPictures();
    ThreeLightmaps();
    // The same lookup that merges into one pass with multitexture keeps both stages here, and so
    // gets the generic iterator.
    shader_t *lit = R_FindShader("img/red", 0, 1);
    EXPECT_EQ(2, lit->numUnfoggedPasses);
    EXPECT_EQ(0, lit->multitextureEnv);
    EXPECT_EQ(RB_StageIteratorGeneric, lit->optimalStageIteratorFunc);
    tr.lightmaps = NULL;
    tr.numLightmaps = 0;
}

TEST_F(ShaderTest, VertexLightingMakesOneStage) {
    Set("r_vertexLight", "1");
    SH_Script("vl.shader", "glow { { map $lightmap\nblendfunc add } { map img/green.tga\nblendfunc add\n"
                           "rgbGen oneMinusEntity } { map img/blue.tga\nblendfunc add } }\n"
                           "pulse { { map img/red.tga\nblendfunc add\nrgbGen wave sawtooth 0 1 0 1 }"
                           " { map img/green.tga\nblendfunc add\nrgbGen wave inverseSawtooth 0 1 0 1 } }\n"
                           "moving { { map img/red.tga\ntcMod scroll 1 0\n} { map img/green.tga\nblendfunc filter } }\n");
    StartWithPictures();
    ThreeLightmaps();
    // a lightmapped wall: the wall's image lit by the vertexes, the lightmap gone
    shader_t *wall = R_FindShader("img/red", 1, 1);
    ASSERT_EQ(1, wall->numUnfoggedPasses);
    EXPECT_EQ(LIGHTMAP_NONE, wall->lightmapIndex);
    EXPECT_EQ(Image("img/red.tga"), wall->stages[0]->bundle[0].image[0]);
    EXPECT_EQ(CGEN_EXACT_VERTEX, wall->stages[0]->rgbGen);
    EXPECT_EQ(AGEN_SKIP, wall->stages[0]->alphaGen);
    // The picture was a stage multiplied over the lightmap. Standing alone it must not blend with
    // what is behind it, and it must write depth, so its state is replaced and not carried over.
    EXPECT_EQ((unsigned)GLS_DEPTHMASK_TRUE, wall->stages[0]->stateBits);
    // the best ranked stage of an opaque shader: scrolling costs more than a filter
    shader_t *moving = R_FindShader("moving", LIGHTMAP_NONE, 1);
    EXPECT_EQ(Image("img/green.tga"), moving->stages[0]->bundle[0].image[0]);
    EXPECT_EQ(CGEN_LIGHTING_DIFFUSE, moving->stages[0]->rgbGen);
    // blended shaders keep their first image that is not a lightmap, at a steady light
    shader_t *glow = R_FindShader("glow", LIGHTMAP_2D, 1);
    // The first stage blends, so this is not an opaque shader. The lightmap stage is passed over,
    // green is kept with its oneMinusEntity colour replaced, and blue is dropped.
    ASSERT_EQ(1, glow->numUnfoggedPasses);
    EXPECT_EQ(Image("img/green.tga"), glow->stages[0]->bundle[0].image[0]);
    EXPECT_EQ(CGEN_IDENTITY_LIGHTING, glow->stages[0]->rgbGen);
    // The two waves run against each other, one rising from 0 to 1 while the other falls. With one
    // stage left the pair no longer balances and would flicker, so a constant light takes its
    // place.
    shader_t *pulse = R_FindShader("pulse", LIGHTMAP_2D, 1);
    EXPECT_EQ(CGEN_IDENTITY_LIGHTING, pulse->stages[0]->rgbGen);
    // The stages after the kept one are cleared, not just left out of the count.
    EXPECT_EQ(NULL, pulse->stages[1]);
    tr.lightmaps = NULL;
    tr.numLightmaps = 0;
}

TEST_F(ShaderTest, DetailStagesGoWithoutDetailTextures) {
    SH_Script("d.shader", "d { { map img/red.tga } { map img/green.tga\ndetail\nblendfunc filter }"
                          " { map img/blue.tga\nblendfunc add } }\n");
    // The renderer is started afresh for each value, since a shader already registered would be
    // found again with the stages it was given first.
    for (int detail = 0; detail < 2; detail++) {
        Set("r_detailtextures", detail ? "1" : "0");
        StartWithPictures();
        std::vector<image_t *> want = {Image("img/red.tga"), Image("img/blue.tga")};
        // The detail stage belongs in the middle: red, green, blue with detail textures, red and
        // blue without.
        if (detail) want.insert(want.begin() + 1, Image("img/green.tga"));
        EXPECT_EQ(want, StageImages(R_FindShader("d", LIGHTMAP_2D, 1)));
        re->Shutdown(1);
        Hunk_ClearToMark();
    }
}

// New shaders take their place by sort; draw surfaces queued before keep naming theirs (without
// the render thread: with it, registration issues what is queued first).
TEST_F(ShaderTest, SortOrderAndQueuedDrawSurfaces) {
    SH_Script("s.shader", "opaque { { map img/red.tga } }\nblend { { map img/red.tga\nblendfunc add } }\n"
                          "portal { portal\n{ map img/red.tga } }\nlate { sort 3\n{ map img/green.tga } }\n");
    StartWithPictures();
    shader_t *opaque = R_FindShader("opaque", LIGHTMAP_NONE, 1);
    shader_t *blend = R_FindShader("blend", LIGHTMAP_NONE, 1);
    ASSERT_LT(opaque->sortedIndex, blend->sortedIndex);
    // Two rules hold for the sorted table: a shader's sortedIndex is its place in it, and sort
    // values never go down along it.
    for (int i = 0; i < tr.numShaders; i++) {
        EXPECT_EQ(i, tr.sortedShaders[i]->sortedIndex);
        if (i) {
            EXPECT_LE(tr.sortedShaders[i - 1]->sort, tr.sortedShaders[i]->sort);
        }
    }

    drawSurface_t surfs[2];
    // A key packs the shader's sorted index, the entity, the fog and two low bits. 1022 nearly
    // fills the ten bits of the entity, so a rewrite that spills between fields would show.
    surfs[0].key = (uint32_t)opaque->sortedIndex << SORT_SHADER_SHIFT | 1022 << SORT_ENTITY_SHIFT | 5 << SORT_FOG_SHIFT | 1;
    surfs[1].key = (uint32_t)blend->sortedIndex << SORT_SHADER_SHIFT | 7 << SORT_ENTITY_SHIFT | 2;
    // A command of another kind goes in front, so the code that corrects the keys has to step over
    // it by its size to reach the draw surfaces.
    setColorCommand_t *color = (setColorCommand_t *)R_GetCommandBuffer(sizeof(setColorCommand_t));
    color->commandId = RC_SET_COLOR;
    drawSurfsCommand_t *cmd = (drawSurfsCommand_t *)R_GetCommandBuffer(sizeof(drawSurfsCommand_t));
    cmd->commandId = RC_DRAW_SURFS;
    cmd->drawSurfs = surfs;
    cmd->numDrawSurfs = 2;

    // Portals sort before opaque shaders, so this insertion moves both queued shaders up one
    // place, and their keys have to be rewritten with them.
    shader_t *portal = R_FindShader("portal", LIGHTMAP_NONE, 1);

    EXPECT_LT(portal->sortedIndex, opaque->sortedIndex);
    shader_t *late = R_FindShader("late", LIGHTMAP_NONE, 1);  // after the opaque ones before it
    // An equal sort value goes behind the shaders already there. Late therefore lands right after
    // opaque, leaving it in place and pushing blend up once more: opaque has moved by one in all,
    // blend by two.
    EXPECT_EQ(opaque->sortedIndex + 1, late->sortedIndex);
    EXPECT_LT(late->sortedIndex, blend->sortedIndex);
    for (int i = 0; i < 2; i++) {
        shader_t *want = i ? blend : opaque;
        EXPECT_EQ(want, tr.sortedShaders[surfs[i].key >> SORT_SHADER_SHIFT & SORT_SHADER_MASK]);
    }
    // Only the shader part of a key may change; entity, fog and the low bits must come through as
    // they were set.
    EXPECT_EQ(1022u, surfs[0].key >> SORT_ENTITY_SHIFT & 0x3ff);
    EXPECT_EQ(5u, surfs[0].key >> SORT_FOG_SHIFT & 0x1f);
    EXPECT_EQ(1u, surfs[0].key & 3);
    EXPECT_EQ(7u, surfs[1].key >> SORT_ENTITY_SHIFT & 0x3ff);
    EXPECT_EQ(2u, surfs[1].key & 3);
    // The queued command points at surfs on this function's stack, so it is dropped before the
    // array goes out of scope.
    backEndData[tr.smpFrame]->commands.used = 0;  // never executed
}

TEST_F(ShaderTest, TheTableHoldsSixteenThousandShaders) {
    StartWithPictures();
    // The unused slots are filled with a real shader, so that code walking the tables finds no
    // NULL. The stencil shadow sorts last, which keeps the sorted table in order.
    for (int i = tr.numShaders; i < MAX_SHADERS; i++) tr.shaders[i] = tr.sortedShaders[i] = tr.shadowShader;
    // One slot is left free: the next shader takes index MAX_SHADERS - 1, and the one after it
    // gets the default shader and a warning.
    tr.numShaders = MAX_SHADERS - 1;
    EXPECT_EQ(MAX_SHADERS - 1, R_FindShader("img/red", LIGHTMAP_2D, 1)->index);
    EXPECT_EQ(tr.defaultShader, R_FindShader("img/green", LIGHTMAP_2D, 1));
    EXPECT_TRUE(RT_Has(Printed(), "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n"));
}

TEST_F(ShaderTest, RemappedShadersDrawAsTheirNewOnes) {
    SH_Script("r.shader", "old { { map img/red.tga } }\nnew { { map img/green.tga } }\n");
    StartWithPictures();
    // One name registered under two lightmap kinds makes two shaders, and a remap by name has to
    // reach both.
    shader_t *old2d = R_FindShader("old", LIGHTMAP_2D, 1);
    shader_t *oldWorld = R_FindShader("old", LIGHTMAP_NONE, 1);
    re->RemapShader("old", "new", "2.5");
    shader_t *next = R_FindShaderByName("new");
    EXPECT_EQ(next, old2d->remappedShader);
    EXPECT_EQ(next, oldWorld->remappedShader);
    EXPECT_EQ(2.5f, next->timeOffset);
    EXPECT_EQ(NULL, next->remappedShader);
    // The remap is followed when a surface begins, and the time offset is that of the new shader:
    // its clock runs 2.5 seconds behind the scene's.
    RB_BeginSurface(old2d, 0);
    EXPECT_EQ(next, tess.shader);
    EXPECT_EQ(backEnd.refdef.floatTime - 2.5f, tess.shaderTime);

    // remapped to one of its own: the others draw as that one, which draws as itself
    re->RemapShader("old", "old", NULL);
    // The lookup by name finds the world's shader, so that one is the target. Its own remap is
    // cleared so that it does not point to itself.
    EXPECT_EQ(oldWorld, old2d->remappedShader);
    EXPECT_EQ(NULL, oldWorld->remappedShader);
    // The earlier target keeps the offset it was given; a NULL offset does not reset it.
    EXPECT_EQ(2.5f, next->timeOffset);

    Printed();
    re->RemapShader("img/nothing", "new", NULL);
    EXPECT_TRUE(RT_Has(Printed(), "WARNING: R_RemapShader: shader img/nothing not found\n"));
    re->RemapShader("old", "img/nothing2", NULL);
    EXPECT_TRUE(RT_Has(Printed(), "WARNING: R_RemapShader: new shader img/nothing2 not found\n"));
    // a name not yet registered is registered for the world
    re->RemapShader("img/blue.tga", "new", NULL);
    // The extension is dropped here too, so the shader is found without it.
    EXPECT_EQ(next, R_FindShaderByName("img/blue")->remappedShader);
    EXPECT_EQ(LIGHTMAP_BY_VERTEX, R_FindShaderByName("img/blue")->lightmapIndex);
}

TEST_F(ShaderTest, TheListShowsEachShader) {
    // With multitexture the lightmapped picture merges, which is what fills the MT column of the
    // list.
    sys_gl.multitexture = true;
    SH_Script("l.shader", "listed { { map img/red.tga } }\nbroken { { map img/none.tga } }\n");
    StartWithPictures();
    ThreeLightmaps();
    R_FindShader("listed", LIGHTMAP_2D, 1);
    R_FindShader("broken", LIGHTMAP_2D, 1);
    R_FindShader("img/green", 2, 1);
    Printed();
    Cmd_ExecuteString("shaderlist");
    std::string out = Printed();
    // The expected lines are written as one literal per column, so that the blanks of an empty
    // column can be counted.
    EXPECT_TRUE(RT_Has(out, "-----------------------\n1 " "  " "      " "  " "gen " ": <default>\n")) << out;
    EXPECT_TRUE(RT_Has(out, "\n1 " "  " "      " "E " "gen " ": listed\n")) << out;
    // the stage that failed still counts
    EXPECT_TRUE(RT_Has(out, "\n1 " "  " "      " "  " "gen " ": broken (DEFAULTED)\n")) << out;
    // One pass although the shader had two stages: they were merged by GL_MODULATE, which the list
    // shows as MT(m).
    EXPECT_TRUE(RT_Has(out, "\n1 " "L " "MT(m) " "  " "gen " ": img/green\n")) << out;
    EXPECT_TRUE(RT_Has(out, "\n" + std::to_string(tr.numShaders) + " total shaders\n------------------\n")) << out;
    // by sort: the stencil shadow's sort comes last
    Cmd_ExecuteString("shaderlist sorted");
    out = Printed();
    EXPECT_LT(out.find(": listed\n"), out.find(": <stencil shadow>\n"));
    tr.lightmaps = NULL;
    tr.numLightmaps = 0;
}

TEST_F(ShaderTest, TheFlareShaderIsNeverHiddenByDepth) {
    SH_Script("f.shader", "flareShader { { map img/white.tga\nblendfunc add } }\n");
    StartWithPictures();
    ASSERT_TRUE(tr.flareShader->explicitlyDefined);
    // The script asks only for an additive blend. The missing depth test, and no colour change in
    // fog, are put in for this shader when the renderer starts.
    EXPECT_EQ(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_DEPTHTEST_DISABLE, tr.flareShader->stages[0]->stateBits);
    EXPECT_EQ(ACFF_NONE, tr.flareShader->stages[0]->adjustColorsForFog);
    // Neither name has a script here, so both stay default shaders, and that does not stop the
    // start.
    EXPECT_TRUE(tr.projectionShadowShader->defaultShader);
    EXPECT_TRUE(tr.sunShader->defaultShader);
}

TEST_F(ShaderTest, ShadersFromAGivenImage) {
    StartWithPictures();
    image_t *red = Image("img/red.tga");
    refHandle_t h = RE_RegisterShaderFromImage("glyph.x", LIGHTMAP_2D, red, 0);
    EXPECT_STREQ("glyph.x", tr.shaders[h]->name);  // the name as it was given
    // A name and kind already registered give back the old handle; the green image passed here is
    // ignored.
    EXPECT_EQ(h, RE_RegisterShaderFromImage("glyph.x", LIGHTMAP_2D, Image("img/green.tga"), 0));
    refHandle_t white = RE_RegisterShaderFromImage("glyph.x", 4, red, 0);  // no world: no lightmap 4
    EXPECT_NE(h, white);
    // Unlike R_FindShader, which turns a lightmap out of range into vertex lighting, this call
    // turns it into the white image.
    EXPECT_EQ(LIGHTMAP_WHITEIMAGE, tr.shaders[white]->lightmapIndex);
}

// Scripts written by hand load without a warning; the editor's and the compiler's keywords pass.
TEST_F(ShaderTest, HandwrittenScriptsLoad) {
    SH_Script("hand.shader", SH_HANDWRITTEN);
    SH_Script("all.shader", SH_EVERY_KEYWORD);
    StartWithPictures();
    // The wall is looked up with lightmap 0, so the lightmaps have to be there first.
    ThreeLightmaps();
    shader_t *wall = R_FindShader("textures/hand/wall", 0, 1);
    EXPECT_TRUE(wall->explicitlyDefined);
    EXPECT_EQ(SURF_NOMARKS, wall->surfaceFlags);
    EXPECT_EQ((std::vector<image_t *>{lightmaps[0], Image("img/green.tga")}), StageImages(wall));
    EXPECT_EQ(CGEN_IDENTITY_LIGHTING, wall->stages[0]->rgbGen);
    shader_t *glow = R_FindShader("textures/hand/glow", LIGHTMAP_2D, 1);
    ASSERT_TRUE(glow->explicitlyDefined);
    EXPECT_EQ(TMOD_SCROLL, glow->stages[0]->bundle[0].texMods[0].type);
    EXPECT_EQ(CGEN_WAVEFORM, glow->stages[0]->rgbGen);
    EXPECT_EQ(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE, glow->stages[0]->stateBits);
    for (const char *name : {"textures/all/every", "textures/all/sky", "textures/all/fog"})
        EXPECT_TRUE(R_FindShader(name, LIGHTMAP_NONE, 1)->explicitlyDefined) << name;
    shader_t *every = R_FindShader("textures/all/every", LIGHTMAP_NONE, 1);
    EXPECT_EQ(2, every->numUnfoggedPasses);
    EXPECT_EQ(4, every->stages[0]->bundle[0].numTexMods);
    EXPECT_FALSE(RT_Has(RT_Printed(), "WARNING")) << RT_Printed();
    tr.lightmaps = NULL;
    tr.numLightmaps = 0;
}

// A shader whose braces never close is left out with the rest of its file, and nothing after it
// is lost: the file's earlier shaders and the other files load.
TEST_F(ShaderTest, AShaderThatNeverClosesIsLeftOut) {
    // The brace closing open is missing. The braces of inside balance among themselves and are
    // counted as part of open, so the text ends one level deep and both are lost.
    SH_Script("a.shader", "before { { map img/red.tga } }\nopen { { map img/red.tga\n}\ninside { { map img/red.tga } }\n");
    SH_Script("b.shader", "other { { map img/green.tga } }\nsecond { { map img/green.tga } }\n");
    // A brace stands where a name is expected, and the warning reports it as the shader's name.
    SH_Script("c.shader", "{ { map img/blue.tga }\n");
    SH_AddPictures();
    // Started directly, because StartWithPictures would throw away the warnings checked below.
    Start();
    std::string out = Printed();
    EXPECT_TRUE(RT_Has(out, "WARNING: no concluding '}' in shader open in scripts/a.shader: it is left out\n")) << out;
    EXPECT_TRUE(RT_Has(out, "WARNING: no concluding '}' in shader { in scripts/c.shader: it is left out\n")) << out;
    for (const char *name : {"before", "other", "second"})
        EXPECT_TRUE(R_FindShader(name, LIGHTMAP_2D, 1)->explicitlyDefined) << name;
    // Neither name has a definition left, nor an image file to stand in for one, so both end as
    // default shaders.
    for (const char *name : {"open", "inside"}) EXPECT_TRUE(R_FindShader(name, LIGHTMAP_2D, 1)->defaultShader) << name;
}

TEST_F(ShaderTest, AScriptThatCannotBeReadEndsTheStart) {
    SH_Script("a.shader", "a { { map img/red.tga } }\n");
    SH_Script("b.shader", "b { { map img/red.tga } }\n");
    // The file is still listed but reading it fails, which is an error, unlike having no script
    // files at all.
    RT_Unreadable().insert("scripts/b.shader");
    try {
        Start();
        // Reached only if the start does not throw, which fails the test.
        FAIL();
    } catch (const refTestError_t &e) {
        EXPECT_EQ(ERR_DROP, e.level);
        EXPECT_EQ("Couldn't load scripts/b.shader", e.text);
    }
    // a.shader could be read, so its buffer must be given back before the error is raised; nothing
    // after the throw would free it.
    EXPECT_EQ(0, RT_OpenFiles());  // what was read went back
}
