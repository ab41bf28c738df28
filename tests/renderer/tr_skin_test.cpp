// Skins: skin files with every line form (commas, blanks, quotes, both kinds of comment, model
// tags), lookups by name in any case, names that are not skin files, files that give nothing, the
// surface and table limits, long tokens and names, handles out of range, and "skinlist".
#include "shader_scripts.h"
#include "tr_fixture.h"

namespace {

// A surface is reported as a pair, surface name then shader name, in the order the skin holds
// them, so the tests also pin the order of lines in a file.
class SkinTest : public RendererTest {
protected:
    // Both output calls at the end throw away what start-up printed. Later checks then see only
    // the text of their own calls, which the exact comparison of the "skinlist" output depends on.
    void StartWithPictures(void) {
        SH_AddPictures();
        Start();
        Printed();
        Sys_StubTakeOutput();
    }

    // The text is stored without a terminating zero, and a second call with the same name replaces
    // the first contents.
    static void File(const char *name, const std::string &text) { RT_Files()[name].assign(text.begin(), text.end()); }

    // A handle of 0 does not give an empty list here: it resolves to the default skin, whose first
    // surface uses the default shader. Tests that could be misled by this assert a nonzero handle
    // first.
    static std::vector<std::pair<std::string, std::string>> Surfaces(refHandle_t h) {
        std::vector<std::pair<std::string, std::string>> out;
        const skin_t *skin = R_GetSkinByHandle(h);
        for (int i = 0; i < skin->surfaceCount; i++)
            out.push_back({skin->surfaceList[i]->name, skin->surfaceList[i]->shader->name});
        return out;
    }
};

// The alias keeps the template's comma out of the EXPECT_EQ calls, since the preprocessor would
// split the argument there. Braced lists need their own parentheses for the same reason.
typedef std::vector<std::pair<std::string, std::string>> surfaces_t;

}  // namespace

TEST_F(SkinTest, EveryLineFormOfASkinFile) {
    // The last line has no newline, so the end of the data must end a token too.
    File("models/m/default.skin", "// the player's skin\r\n"
                                  "tag_head,\r\n"
                                  "Body_Upper,models/body.tga\r\n"
                                  "\"legs\" , \"models/legs shader\"\r\n"
                                  "/* a comment\r\n over lines */ torso,img/red.tga\n"
                                  "h_head\timg/green.tga   // a blank for the comma\n"
                                  "tag_weapon,\n"
                                  "arms,img/blue.tga,\n"
                                  "hands,img/white.tga");
    StartWithPictures();
    refHandle_t h = re->RegisterSkin("models/m/default.skin");
    ASSERT_NE(0, h);
    // The three tag lines leave no surface behind, surface names come out in lower case, and
    // shader names lose their extension.
    EXPECT_EQ((surfaces_t{{"body_upper", "models/body"},
                          {"legs", "models/legs shader"},
                          {"torso", "img/red"},
                          {"h_head", "img/green"},
                          {"arms", "img/blue"},
                          {"hands", "img/white"}}),
              Surfaces(h));
    const skin_t *skin = R_GetSkinByHandle(h);
    EXPECT_EQ(LIGHTMAP_NONE, skin->surfaceList[0]->shader->lightmapIndex);
    EXPECT_FALSE(skin->surfaceList[0]->shader->defaultShader);
    EXPECT_TRUE(skin->surfaceList[1]->shader->defaultShader);  // a misspelt shader still registers
    EXPECT_EQ(0, RT_OpenFiles());

    // found again by name in any case, without reading the file again
    EXPECT_EQ(h, re->RegisterSkin("models/m/default.skin"));
    EXPECT_EQ(h, re->RegisterSkin("MODELS/M/DEFAULT.SKIN"));
    EXPECT_EQ(1, RT_ReadCount("models/m/default.skin"));
}

TEST_F(SkinTest, ATagAndOneSurface) {
    File("models/t.skin", "tag_torso,\nu_torso,img/red.tga\n");
    StartWithPictures();
    EXPECT_EQ((surfaces_t{{"u_torso", "img/red"}}), Surfaces(re->RegisterSkin("models/t.skin")));
}

// The suffix test minds case: an upper-case ".SKIN" is a shader's name for every surface.
TEST_F(SkinTest, ANameThatIsNotASkinFileIsOneShader) {
    // The file does exist under this exact name, so the read count of 0 below shows that it was
    // not tried, rather than not found.
    File("MODELS/X.SKIN", "u_torso,img/red.tga\n");
    StartWithPictures();
    refHandle_t h = re->RegisterSkin("MODELS/X.SKIN");
    ASSERT_NE(0, h);
    EXPECT_EQ((surfaces_t{{"", "MODELS/X"}}), Surfaces(h));
    EXPECT_EQ(0, RT_ReadCount("MODELS/X.SKIN"));
    refHandle_t plain = re->RegisterSkin("img/red.tga");
    EXPECT_EQ((surfaces_t{{"", "img/red"}}), Surfaces(plain));
    EXPECT_EQ(h, re->RegisterSkin("models/x.skin"));  // found by name first
    EXPECT_EQ((surfaces_t{{"", "x"}}), Surfaces(re->RegisterSkin("x")));  // shorter than the suffix
}

TEST_F(SkinTest, FilesThatGiveNothingGiveZeroEveryTime) {
    File("models/empty.skin", "// nothing but comments\n/* and more */\n");
    File("models/tags.skin", "tag_a,\ntag_b,\n");
    StartWithPictures();
    // The second call must give 0 again while the read count stays at 1: a failure is remembered
    // by name, even for a missing file.
    for (const char *name : {"models/empty.skin", "models/tags.skin", "models/missing.skin"}) {
        EXPECT_EQ(0, re->RegisterSkin(name)) << name;
        EXPECT_EQ(0, re->RegisterSkin(name)) << name;
        EXPECT_EQ(1, RT_ReadCount(name)) << name;
    }
    EXPECT_EQ(0, RT_OpenFiles());
}

TEST_F(SkinTest, BadNamesAndAFullTable) {
    StartWithPictures();
    EXPECT_EQ(0, re->RegisterSkin(""));
    EXPECT_EQ(0, re->RegisterSkin(NULL));
    EXPECT_TRUE(RT_Has(Sys_StubTakeOutput(), "Empty name passed to RE_RegisterSkin\n"));
    // The limit counts the terminating zero: 64 characters are refused and 63 still fit.
    EXPECT_EQ(0, re->RegisterSkin(std::string(64, 's').c_str()));
    EXPECT_TRUE(RT_Has(Sys_StubTakeOutput(), "Skin name exceeds MAX_VPATH\n"));
    EXPECT_NE(0, re->RegisterSkin(std::string(63, 's').c_str()));

    EXPECT_STREQ("<default skin>", R_GetSkinByHandle(5000)->name);
    EXPECT_STREQ("<default skin>", R_GetSkinByHandle(0)->name);
    EXPECT_STREQ("<default skin>", R_GetSkinByHandle(-1)->name);
    EXPECT_EQ(tr.defaultShader, R_GetSkinByHandle(0)->surfaceList[0]->shader);

    // Free slots are filled with entry 0 before the count is raised, so code that walks the table
    // up to the count meets usable entries.
    for (int i = tr.skinCount; i < MAX_SKINS; i++) tr.skinTable[i] = tr.skinTable[0];
    tr.skinCount = MAX_SKINS;
    Printed();
    // This name must be new to the test, because a registered one would be found without needing a
    // slot.
    EXPECT_EQ(0, re->RegisterSkin("img/red.tga"));
    EXPECT_TRUE(RT_Has(Printed(), "WARNING: RE_RegisterSkin( 'img/red.tga' ) MAX_SKINS hit\n"));
}

// At most 32 surfaces; names are cut to their records; a plain token too long for the buffer
// ends the file, a quoted one is cut.
TEST_F(SkinTest, LimitsOfSurfacesAndTokens) {
    std::string many;
    // Of s0 to s39 the first 32 are kept, so the last one is s31.
    for (int i = 0; i < 40; i++) many += "s" + std::to_string(i) + ",img/red.tga\n";
    File("models/many.skin", many);
    std::string longSurface(200, 'L');
    // The 2000 quoted characters are cut to 63 and reading goes on to "next". The 1100 plain ones
    // stop the file, so "lost" never appears and two surfaces remain.
    File("models/long.skin", longSurface + ",\"" + std::string(2000, 'q') + "\"\nnext,img/red.tga\n" +
                                 std::string(1100, 'p') + ",img/red.tga\nlost,img/red.tga\n");
    StartWithPictures();
    surfaces_t got = Surfaces(re->RegisterSkin("models/many.skin"));
    ASSERT_EQ(32u, got.size());
    EXPECT_EQ("s31", got[31].first);
    got = Surfaces(re->RegisterSkin("models/long.skin"));
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(std::string(63, 'l'), got[0].first);
    EXPECT_EQ(std::string(63, 'q'), got[0].second);
    EXPECT_EQ("next", got[1].first);
}

TEST_F(SkinTest, TheListShowsEachSkin) {
    File("models/two.skin", "a,img/red.tga\nb,img/green.tga\n");
    StartWithPictures();
    re->RegisterSkin("models/two.skin");
    Cmd_ExecuteString("skinlist");
    // The default skin's surface has an empty name, which leaves only the padding before its
    // equals sign.
    EXPECT_EQ("------------------\n"
              "  0:<default skin>\n"
              "        = <default>\n"
              "  1:models/two.skin\n"
              "       a = img/red\n"
              "       b = img/green\n"
              "------------------\n",
              Printed());
}
