// The shader script language, keyword by keyword: each row is one shader of one script file, read
// at start-up and found by name, and is checked as its finished record and the warnings its
// parse printed. Stage rows are one stage of a 2-D shader; general rows a whole body.
#include "shader_scripts.h"
#include "tr_fixture.h"

// Runs small shader scripts through the parser and checks both the record that results and the
// text printed on the way. The table tests hand their rows to Run, which writes them into one
// script file as shaders t0, t1 and so on, starts the renderer once and looks the shaders up in
// order. A shader is parsed during its lookup, so draining the printed text just before it ties
// each warning to its row. The last two tests write their scripts by hand, because they need a
// missing brace, a thrown error or particular shader names.
#define STAGE "{\nmap img/red.tga\n}\n"

namespace {

struct parseCase_t {
    // The pointer is not owned. A body built at run time must stay alive until Run returns, as the
    // local strings in StructureAndLimits do.
    const char *body;     // between the shader's braces
    // Only the first '@' is replaced, so a message can hold the shader's name once.
    const char *warning;  // printed while it was found, '@' for the shader's name ("" for none)
    // Must be set in every row, with an empty lambda if there is nothing to check: Run calls it
    // without a test, and calling an empty std::function throws.
    std::function<void(const shader_t *)> check;
};


class ShaderParseTest : public RendererTest {
protected:
    // All rows in one file, read by one start; each found with its warnings captured.
    void Run(const std::vector<parseCase_t> &cases, int lightmapIndex = LIGHTMAP_2D) {
        SH_AddPictures();
        std::string text;
        // Run adds the name and both outer braces, so row 2 becomes "t2", "{", the body and "}".
        // Braces inside a body must balance, or the row would run into its neighbours in the same
        // file.
        for (size_t i = 0; i < cases.size(); i++) text += "t" + std::to_string(i) + "\n{\n" + cases[i].body + "\n}\n";
        // The pictures and the script have to be in place before Start, which reads the script
        // files.
        SH_Script("parse.shader", text);
        Start();
        for (size_t i = 0; i < cases.size(); i++) {
            // Names the row in any failure below, including one inside its check, where the
            // reported line alone would not tell which script was at fault.
            SCOPED_TRACE(cases[i].body);
            // Throws away what the start or the previous row printed, so that the text taken after
            // the lookup belongs to this row alone.
            Printed();
            // The lookup parses and finishes the shader. It returns a record even when the parse
            // fails, so the checks can read it in either case.
            shader_t *sh = R_FindShader(("t" + std::to_string(i)).c_str(), lightmapIndex, 1);
            std::string out = Printed();
            std::string warning = cases[i].warning;
            size_t at = warning.find('@');
            if (at != std::string::npos) warning.replace(at, 1, "t" + std::to_string(i));
            // A row with a message needs that message somewhere in the output, and other lines may
            // stand beside it. A row without one fails on any text holding "WARNING", but a line
            // without that word passes unnoticed.
            if (!warning.empty())
                EXPECT_TRUE(RT_Has(out, warning)) << out;
            else
                EXPECT_FALSE(RT_Has(out, "WARNING")) << out;
            // An ASSERT that fails inside the check returns from the lambda only, so the remaining
            // rows are still run.
            cases[i].check(sh);
        }
    }
};

// Gives the image record for a name, to be compared by address with the one a shader holds. This
// relies on a second lookup of a name returning the existing record, even where the wrap mode
// differs: the sky's outer box is clamped, yet it is found here with GL_REPEAT.
image_t *Image(const char *name) { return R_FindImageFile(name, 1, 1, GL_REPEAT); }

// The outcome of a failed parse: the record exists but is marked as the default shader and not as
// defined by its script. Rows that give a warning and a different check are those where the parser
// carries on.
void Defaulted(const shader_t *sh) {
    EXPECT_TRUE(sh->defaultShader);
    EXPECT_FALSE(sh->explicitlyDefined);
}

}  // namespace

// Faults in general keywords come in two kinds. A bad or missing cull, sort or deform argument
// prints a warning and leaves a usable shader, with a default or with the values read so far. A
// broken fog colour, an unknown keyword or a body with neither stages, fog nor sky turns the whole
// shader into the default one.
TEST_F(ShaderParseTest, GeneralKeywords) {
    const float pi = (float)M_PI;
    Run({
        {"surfaceParm water\nsurfaceParm trans\nsurfaceParm nodraw\nsurfaceParm slick\nsurfaceParm bogus\n{\nmap img/red.tga\n}",
         "",
         [](const shader_t *sh) {
             // The parameters add up over the lines: two of the names set content bits and two set
             // surface bits. The unknown name "bogus" changes neither word, and the row's empty
             // warning shows that it is passed over quietly.
             EXPECT_EQ(0x20 | 0x20000000, sh->contentFlags);
             EXPECT_EQ(0x80 | 0x2, sh->surfaceFlags);
             EXPECT_TRUE(sh->explicitlyDefined);
         }},
        {"surfaceParm nodrop\nsurfaceParm nodlight\nsurfaceParm dust\nsurfaceParm origin\n{\nmap img/red.tga\n}", "",
         [](const shader_t *sh) {
             // The sum is 0x81000000, which does not fit in a positive int, so it is formed as
             // unsigned and cast for the comparison.
             EXPECT_EQ((int)(0x80000000u | 0x1000000), sh->contentFlags);
             EXPECT_EQ(0x20000 | 0x40000, sh->surfaceFlags);
         }},
        {"cull none\n{\nmap img/red.tga\n}", "", [](const shader_t *sh) { EXPECT_EQ(CT_TWO_SIDED, sh->cullType); }},
        {"cull disable\n{\nmap img/red.tga\n}", "", [](const shader_t *sh) { EXPECT_EQ(CT_TWO_SIDED, sh->cullType); }},
        {"cull backsided\n{\nmap img/red.tga\n}", "", [](const shader_t *sh) { EXPECT_EQ(CT_BACK_SIDED, sh->cullType); }},
        {"cull sideways\n{\nmap img/red.tga\n}", "WARNING: invalid cull parm 'sideways' in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(CT_FRONT_SIDED, sh->cullType); }},
        {"cull\n{\nmap img/red.tga\n}", "WARNING: missing cull parms in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(CT_FRONT_SIDED, sh->cullType); }},
        {"sort 12.5\n{\nmap img/red.tga\n}", "", [](const shader_t *sh) { EXPECT_EQ(12.5f, sh->sort); }},
        {"sort seeThrough\n{\nmap img/red.tga\n}", "", [](const shader_t *sh) { EXPECT_EQ(SS_SEE_THROUGH, sh->sort); }},
        {"sort additive\n{\nmap img/red.tga\n}", "", [](const shader_t *sh) { EXPECT_EQ(SS_BLEND1, sh->sort); }},
        {"sort\n{\nmap img/red.tga\n}", "WARNING: missing sort parameter in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(SS_OPAQUE, sh->sort); }},
        {"portal\n{\nmap img/red.tga\n}", "", [](const shader_t *sh) { EXPECT_EQ(SS_PORTAL, sh->sort); }},
        {"polygonOffset\nentityMergable\nnopicmip\n{\nmap img/green.tga\n}", "",
         [](const shader_t *sh) {
             EXPECT_TRUE(sh->polygonOffset);
             // The script has no sort line: polygonOffset alone moves the shader to the decal
             // sort.
             EXPECT_EQ(SS_DECAL, sh->sort);
             EXPECT_TRUE(sh->entityMergable);
             EXPECT_TRUE(sh->noPicMip);
             // nopicmip leaves mipmaps on. The next row shows that it does not work the same way
             // in reverse, since nomipmaps sets both flags.
             EXPECT_FALSE(sh->noMipMaps);
         }},
        {"nomipmaps\nclampTime 2.5\n{\nmap img/blue.tga\n}", "",
         [](const shader_t *sh) {
             EXPECT_TRUE(sh->noMipMaps);
             EXPECT_TRUE(sh->noPicMip);
             EXPECT_EQ(2.5f, sh->clampTime);
         }},
        {"fogParms ( 0.5 0.25 1 ) 300 anything after\nsurfaceParm fog", "",
         [](const shader_t *sh) {
             // The colour and the depth are read and the rest of the line is skipped without a
             // warning. In the row after this one the depth is missing, which warns but does not
             // fail the shader, whereas a broken colour vector does.
             EXPECT_EQ(0.5f, sh->fogParms.color[0]);
             EXPECT_EQ(1.0f, sh->fogParms.color[2]);
             EXPECT_EQ(300.0f, sh->fogParms.depthForOpaque);
             // A fog volume needs no stages: it ends with zero passes and still counts as defined
             // by its script.
             EXPECT_EQ(0, sh->numUnfoggedPasses);
             EXPECT_EQ(SS_FOG, sh->sort);
             EXPECT_EQ(FP_LE, sh->fogPass);
             EXPECT_TRUE(sh->explicitlyDefined);
         }},
        {"fogParms ( 1 1 1 )\nsurfaceParm fog", "WARNING: missing parm for 'fogParms' keyword in shader '@'\n",
         [](const shader_t *sh) { EXPECT_FALSE(sh->defaultShader); }},
        {"fogParms ( 1 1\nsurfaceParm fog", "WARNING: missing vector element in shader '@'\n", Defaulted},
        {"fogParms ( 1 1 ) 5\nsurfaceParm fog", "WARNING: missing parenthesis in shader '@'\n", Defaulted},
        {"fogParms 1 1 1 5\nsurfaceParm fog", "WARNING: missing parenthesis in shader '@'\n", Defaulted},
        // a body without stages is a failure unless it is a fog volume or a sky
        {"", "", Defaulted},
        {"surfaceParm fog", "", [](const shader_t *sh) { EXPECT_TRUE(sh->explicitlyDefined); }},
        {"skyparms env/box 0 -", "",
         [](const shader_t *sh) {
             EXPECT_TRUE(sh->isSky);
             // A cloud height of 0 in the script is stored as 512.
             EXPECT_EQ(512.0f, sh->sky.cloudHeight);
             EXPECT_EQ(SS_ENVIRONMENT, sh->sort);
             EXPECT_EQ(RB_StageIteratorSky, sh->optimalStageIteratorFunc);
             EXPECT_EQ(Image("env/box_rt.tga"), sh->sky.outerbox[0]);
             // The outer box is clamped to its edge, while the inner box in the next row repeats.
             EXPECT_EQ(GL_CLAMP_TO_EDGE, sh->sky.outerbox[0]->wrapMode);
             // A missing side is replaced by the default image and the sky is kept. The row
             // expects no warning for it.
             EXPECT_EQ(tr.imgDefault, sh->sky.outerbox[2]);  // no env/box_lf.tga
             EXPECT_EQ(NULL, sh->sky.innerbox[0]);
         }},
        {"skyparms - 128 env/in", "",
         [](const shader_t *sh) {
             // A "-" in place of a box name leaves its images null, so code that uses a box has to
             // test for that.
             EXPECT_EQ(NULL, sh->sky.outerbox[0]);
             EXPECT_EQ(128.0f, sh->sky.cloudHeight);
             EXPECT_EQ(GL_REPEAT, sh->sky.innerbox[1]->wrapMode);
         }},
        {"skyparms env/box 64", "WARNING: 'skyParms' missing parameter in shader '@'\n",
         [](const shader_t *sh) {
             // The height was stored before the third parameter was found missing, but the shader
             // is not made a sky. With no stages either, it falls under the rule for empty bodies.
             EXPECT_FALSE(sh->isSky);
             EXPECT_EQ(64.0f, sh->sky.cloudHeight);
             EXPECT_TRUE(sh->defaultShader);  // neither sky nor stages
         }},
        {"deformVertexes wave 100 sin 1 2 3 4\ndeformVertexes normal 0.5 2\ndeformVertexes bulge 1 2 3\n" STAGE, "",
         [](const shader_t *sh) {
             ASSERT_EQ(3, sh->numDeforms);
             EXPECT_EQ(DEFORM_WAVE, sh->deforms[0].deformation);
             // The script gives a divisor and the record keeps its inverse: 100 becomes 0.01. A
             // divisor of 0 is not inverted: a later row expects a warning and a spread of 100.
             EXPECT_EQ(0.01f, sh->deforms[0].deformationSpread);
             EXPECT_EQ(GF_SIN, sh->deforms[0].deformationWave.func);
             // The numbers after the function name are base, amplitude, phase and frequency, so 1
             // 2 3 4 puts 4 here.
             EXPECT_EQ(4.0f, sh->deforms[0].deformationWave.frequency);
             EXPECT_EQ(DEFORM_NORMALS, sh->deforms[1].deformation);
             // The normal deform has two numbers and no function name: they go to the wave's
             // amplitude and frequency.
             EXPECT_EQ(0.5f, sh->deforms[1].deformationWave.amplitude);
             EXPECT_EQ(2.0f, sh->deforms[1].deformationWave.frequency);
             EXPECT_EQ(DEFORM_BULGE, sh->deforms[2].deformation);
             EXPECT_EQ(3.0f, sh->deforms[2].bulgeSpeed);
         }},
        {"deformVertexes move 1 2 3 triangle 0 1 0 2\ndeformVertexes autosprite2\ndeformVertexes text3\n"
         "deformVertexes autosprite\n" STAGE,
         "WARNING: MAX_SHADER_DEFORMS in '@'\n",
         [](const shader_t *sh) {
             // There is room for three deforms. The fourth line prints the warning and is dropped,
             // and the three before it stay in script order.
             ASSERT_EQ(3, sh->numDeforms);
             EXPECT_EQ(DEFORM_MOVE, sh->deforms[0].deformation);
             // A move takes its vector first and then a waveform, so 1 2 3 is the vector and
             // triangle starts the wave.
             EXPECT_EQ(3.0f, sh->deforms[0].moveVector[2]);
             EXPECT_EQ(GF_TRIANGLE, sh->deforms[0].deformationWave.func);
             EXPECT_EQ(DEFORM_AUTOSPRITE2, sh->deforms[1].deformation);
             EXPECT_EQ(DEFORM_TEXT3, sh->deforms[2].deformation);
         }},
        {"deformVertexes text9\ndeformVertexes projectionShadow\ndeformVertexes bulge 1\n" STAGE,
         "WARNING: missing deformVertexes bulge parm in shader '@'\n",
         [](const shader_t *sh) {
             ASSERT_EQ(3, sh->numDeforms);
             // text9 has no slot of its own and falls back to the first text deform, without a
             // warning for it.
             EXPECT_EQ(DEFORM_TEXT0, sh->deforms[0].deformation);
             EXPECT_EQ(DEFORM_PROJECTION_SHADOW, sh->deforms[1].deformation);
             EXPECT_EQ(DEFORM_NONE, sh->deforms[2].deformation);  // taken though its arguments are missing
         }},
        {"deformVertexes wave 0 sin 0 1 0 1\n" STAGE,
         "WARNING: illegal div value of 0 in deformVertexes command for shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(100.0f, sh->deforms[0].deformationSpread); }},
        {"deformVertexes wave\n" STAGE, "WARNING: missing deformVertexes parm in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(1, sh->numDeforms); }},
        {"deformVertexes wave 10 sin 1\n" STAGE, "WARNING: missing waveform parm in shader '@'\n",
         [](const shader_t *sh) {
             // The deform's type is set although its waveform is incomplete, so a deform in a
             // finished record can hold partly read values.
             EXPECT_EQ(DEFORM_WAVE, sh->deforms[0].deformation);
             EXPECT_EQ(1.0f, sh->deforms[0].deformationWave.base);  // the values before the missing one stay
         }},
        {"deformVertexes wave 10 cosine 1 1 1 1\n" STAGE, "WARNING: invalid genfunc name 'cosine' in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(GF_SIN, sh->deforms[0].deformationWave.func); }},
        {"deformVertexes twist\n" STAGE, "WARNING: unknown deformVertexes subtype 'twist' found in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(1, sh->numDeforms); }},
        {"deformVertexes\n" STAGE, "WARNING: missing deform parm in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(0, sh->numDeforms); }},
        // the editor's and the map compiler's keywords, tesselation sizes and lights pass quietly
        {"vekeditorimage img/blue.tga\nvektrans 0.5\nv3map_backshader x\nv3mapnothing\ntesssize 32\nlight 1\n" STAGE, "",
         [](const shader_t *sh) { EXPECT_TRUE(sh->explicitlyDefined); }},
        {"v3map_sun 3 4 0 100 90 30\n" STAGE, "",
         [pi](const shader_t *) {
             // The colour is normalised and then scaled by the intensity: (3, 4, 0) has length 5,
             // giving (0.6, 0.8, 0) x 100 = (60, 80, 0). The result goes into the global tr and
             // not into the shader, so the check ignores its argument.
             EXPECT_NEAR(60.0f, tr.sunLight[0], 1e-4);
             EXPECT_NEAR(80.0f, tr.sunLight[1], 1e-4);
             // The last two numbers are angles in degrees, 90 around and 30 up: x = cos 90 x cos
             // 30 = 0, y = sin 90 x cos 30 = 0.866, z = sin 30 = 0.5. The comparison needs a
             // tolerance because the cosine of 90 degrees does not come out as exactly 0 in
             // floating point.
             EXPECT_NEAR(0.0f, tr.sunDirection[0], 1e-6);
             EXPECT_NEAR(cosf(pi / 6), tr.sunDirection[1], 1e-6);
             EXPECT_NEAR(0.5f, tr.sunDirection[2], 1e-6);
         }},
        {"glowmap img/red.tga\n" STAGE, "WARNING: unknown general shader parameter 'glowmap' in '@'\n", Defaulted},
    });
}

// Missing or unloadable images, a missing alphaFunc or depthfunc argument and unknown stage
// keywords make the whole shader the default one. Unknown alphaFunc, depthfunc and blend names,
// and missing blend names, only warn and leave the stage in use.
TEST_F(ShaderParseTest, StageKeywords) {
    Run({
        {"{\nmap img/red.tga\n}", "",
         [](const shader_t *sh) {
             // This row fixes the defaults of a stage that names nothing but its image. The rows
             // below differ from it by one keyword or a few, so a changed default will show up in
             // many of them.
             ASSERT_EQ(1, sh->numUnfoggedPasses);
             const shaderStage_t *s = sh->stages[0];
             EXPECT_EQ(Image("img/red.tga"), s->bundle[0].image[0]);
             EXPECT_EQ(GL_REPEAT, s->bundle[0].image[0]->wrapMode);
             EXPECT_EQ(TCGEN_TEXTURE, s->bundle[0].tcGen);
             EXPECT_EQ(CGEN_IDENTITY_LIGHTING, s->rgbGen);
             // Depth writing is on by default. Rows that compare stateBits as a whole therefore
             // include this bit, unless the stage blends.
             EXPECT_EQ(GLS_DEPTHMASK_TRUE, s->stateBits);
             EXPECT_EQ(SS_OPAQUE, sh->sort);
             EXPECT_EQ(FP_EQUAL, sh->fogPass);
             EXPECT_EQ(RB_StageIteratorGeneric, sh->optimalStageIteratorFunc);
         }},
        {"{\nmap $whiteimage\n}\n{\nmap $lightmap\nblendfunc filter\n}", "",
         [](const shader_t *sh) {
             EXPECT_EQ(tr.imgWhite, sh->stages[0]->bundle[0].image[0]);
             const textureBundle_t *lm = &sh->stages[1]->bundle[0];
             // $lightmap sets both the flag and the lightmap coordinates, without a tcGen line in
             // the script.
             EXPECT_TRUE(lm->isLightmap);
             EXPECT_EQ(tr.imgWhite, lm->image[0]);  // a 2-D shader has no lightmap of its own
             EXPECT_EQ(TCGEN_LIGHTMAP, lm->tcGen);
             // The colour default comes from the blend: filter's source factor is the destination
             // colour, which gives identity, just as in the plain filter row further down.
             EXPECT_EQ(CGEN_IDENTITY, sh->stages[1]->rgbGen);
         }},
        {"{\nclampmap img/green.tga\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(GL_CLAMP, sh->stages[0]->bundle[0].image[0]->wrapMode); }},
        {"{\nanimMap 10 img/f1.tga img/f2.tga img/f3.tga img/f4.tga img/f5.tga img/f6.tga img/f7.tga img/f8.tga img/f9.tga\n}", "",
         [](const shader_t *sh) {
             const textureBundle_t *b = &sh->stages[0]->bundle[0];
             EXPECT_EQ(10.0f, b->imageAnimationSpeed);
             // Nine names are given for eight slots. The surplus name is consumed without a
             // warning, and its file is not even opened, as the read count below shows.
             ASSERT_EQ(8, b->numImageAnimations);  // the ninth is read and left
             EXPECT_EQ(Image("img/f8.tga"), b->image[7]);
             EXPECT_EQ(0, RT_ReadCount("img/f9.tga"));
         }},
        {"{\nmap img/missing.tga\n}", "WARNING: R_FindImageFile could not find 'img/missing.tga' in shader '@'\n", Defaulted},
        // names shorter than an extension: the upper-case retry stays inside them
        {"{\nmap a\n}", "WARNING: R_FindImageFile could not find 'a' in shader '@'\n", Defaulted},
        {"{\nmap ab\n}", "WARNING: R_FindImageFile could not find 'ab' in shader '@'\n", Defaulted},
        {"{\nanimMap 1 img/f1.tga img/none.tga\n}", "WARNING: R_FindImageFile could not find 'img/none.tga' in shader '@'\n",
         Defaulted},
        {"{\nmap\n}", "WARNING: missing parameter for 'map' keyword in shader '@'\n", Defaulted},
        {"{\nclampmap\n}", "WARNING: missing parameter for 'clampmap' keyword in shader '@'\n", Defaulted},
        {"{\nanimMap\n}", "WARNING: missing parameter for 'animMmap' keyword in shader '@'\n", Defaulted},
        {"{\nvideoMap\n}", "WARNING: missing parameter for 'videoMmap' keyword in shader '@'\n", Defaulted},
        // no cinematic: a stage without an image, dropped by the finishing
        {"{\nvideoMap intro.roq\n}\n{\nmap img/red.tga\n}", "Shader @ has a stage with no image\n",
         [](const shader_t *sh) {
             // The count and the array disagree on purpose here: two passes are counted while slot
             // 0 is null. Code that walks the stages up to the count must also stop at a null
             // entry.
             EXPECT_EQ(2, sh->numUnfoggedPasses);  // the stage still counts
             EXPECT_EQ(NULL, sh->stages[0]);       // and the stages after it are not kept
         }},
        {"{\nmap img/red.tga\nalphaFunc GT0\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(GLS_ATEST_GT_0 | GLS_DEPTHMASK_TRUE, sh->stages[0]->stateBits); }},
        {"{\nmap img/red.tga\nalphaFunc lt128\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(GLS_ATEST_LT_80, sh->stages[0]->stateBits & GLS_ATEST_BITS); }},
        {"{\nmap img/red.tga\nalphaFunc GE128\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(GLS_ATEST_GE_80, sh->stages[0]->stateBits & GLS_ATEST_BITS); }},
        {"{\nmap img/red.tga\nalphaFunc GT128\n}", "WARNING: invalid alphaFunc name 'GT128' in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(0u, sh->stages[0]->stateBits & GLS_ATEST_BITS); }},
        {"{\nmap img/red.tga\nalphaFunc\n}", "WARNING: missing parameter for 'alphaFunc' keyword in shader '@'\n",
         Defaulted},
        {"{\nmap img/red.tga\ndepthfunc equal\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(GLS_DEPTHFUNC_EQUAL | GLS_DEPTHMASK_TRUE, sh->stages[0]->stateBits); }},
        {"{\nmap img/red.tga\ndepthfunc equal\ndepthfunc lequal\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(GLS_DEPTHMASK_TRUE, sh->stages[0]->stateBits); }},
        {"{\nmap img/red.tga\ndepthfunc greater\n}", "WARNING: unknown depthfunc 'greater' in shader '@'\n",
         [](const shader_t *sh) { EXPECT_FALSE(sh->defaultShader); }},
        {"{\nmap img/red.tga\ndepthfunc\n}", "WARNING: missing parameter for 'depthfunc' keyword in shader '@'\n",
         Defaulted},
        // blending
        {"{\nmap img/red.tga\nblendfunc add\n}", "",
         [](const shader_t *sh) {
             const shaderStage_t *s = sh->stages[0];
             // A blend turns depth writing off unless the script asks for it with depthwrite.
             EXPECT_EQ(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE, s->stateBits);  // no depth write
             EXPECT_EQ(CGEN_IDENTITY_LIGHTING, s->rgbGen);
             EXPECT_EQ(SS_BLEND0, sh->sort);
             // How a stage fades in fog follows from its blend factors: additive stages fade the
             // colour, plain alpha blending fades the alpha, and one with one minus source alpha
             // fades both.
             EXPECT_EQ(ACFF_MODULATE_RGB, s->adjustColorsForFog);
         }},
        {"{\nmap img/red.tga\nblendfunc filter\n}", "",
         [](const shader_t *sh) {
             // The short names stand for factor pairs: filter is destination colour and zero, add
             // is one and one, blend is source alpha and one minus source alpha.
             EXPECT_EQ(GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO, sh->stages[0]->stateBits);
             EXPECT_EQ(CGEN_IDENTITY, sh->stages[0]->rgbGen);
         }},
        {"{\nmap img/red.tga\nBLENDFUNC BLEND\n}", "",
         [](const shader_t *sh) {
             // The keyword and the name are in capitals here: both are matched without regard to
             // case.
             EXPECT_EQ(GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA, sh->stages[0]->stateBits);
             EXPECT_EQ(CGEN_IDENTITY_LIGHTING, sh->stages[0]->rgbGen);
             EXPECT_EQ(ACFF_MODULATE_ALPHA, sh->stages[0]->adjustColorsForFog);
         }},
        {"{\nmap img/red.tga\nblendfunc GL_ONE GL_ZERO\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(GLS_DEPTHMASK_TRUE, sh->stages[0]->stateBits); }},
        {"{\nmap img/red.tga\nblendfunc gl_one gl_one_minus_src_alpha\ndepthwrite\n}", "",
         [](const shader_t *sh) {
             const shaderStage_t *s = sh->stages[0];
             // depthwrite brings the depth bit back on a blended stage, and that also changes the
             // sort: see-through here, where the additive stage without the bit got SS_BLEND0.
             EXPECT_EQ(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA | GLS_DEPTHMASK_TRUE, s->stateBits);
             EXPECT_EQ(SS_SEE_THROUGH, sh->sort);
             EXPECT_EQ(ACFF_MODULATE_RGBA, s->adjustColorsForFog);
         }},
        {"{\nmap img/red.tga\ndepthwrite\nblendfunc GL_DST_ALPHA GL_SRC_COLOR\n}", "",
         [](const shader_t *sh) {
             const shaderStage_t *s = sh->stages[0];
             // depthwrite stands before blendfunc in this row, and the blend must not clear a
             // depth write that was asked for. The two keywords work in either order.
             EXPECT_EQ(GLS_SRCBLEND_DST_ALPHA | GLS_DSTBLEND_SRC_COLOR | GLS_DEPTHMASK_TRUE, s->stateBits);
             EXPECT_EQ(CGEN_IDENTITY, s->rgbGen);
             // This pair of factors has no matching fog adjustment, so the colours are left alone.
             EXPECT_EQ(ACFF_NONE, s->adjustColorsForFog);
         }},
        {"{\nmap img/red.tga\nblendfunc GL_ZERO GL_ONE_MINUS_SRC_COLOR\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(ACFF_MODULATE_RGB, sh->stages[0]->adjustColorsForFog); }},
        {"{\nmap img/red.tga\nblendfunc GL_SRC_ALPHA_SATURATE GL_ONE_MINUS_DST_ALPHA\n}", "",
         [](const shader_t *sh) {
             // This factor is valid as a source. The two sides accept different names: in a later
             // row GL_DST_COLOR, fine as a source, is unknown as a destination and is replaced by
             // GL_ONE.
             EXPECT_EQ(GLS_SRCBLEND_ALPHA_SATURATE | GLS_DSTBLEND_ONE_MINUS_DST_ALPHA, sh->stages[0]->stateBits);
         }},
        {"{\nmap img/red.tga\nblendfunc GL_HALF GL_ZERO\n}",
         "WARNING: unknown blend mode 'GL_HALF' in shader '@', substituting GL_ONE\n",
         [](const shader_t *sh) { EXPECT_EQ(GLS_DEPTHMASK_TRUE, sh->stages[0]->stateBits); }},
        {"{\nmap img/red.tga\nblendfunc GL_ONE GL_DST_COLOR\n}",
         "WARNING: unknown blend mode 'GL_DST_COLOR' in shader '@', substituting GL_ONE\n",
         [](const shader_t *sh) { EXPECT_EQ(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE, sh->stages[0]->stateBits); }},
        // a missing second name keeps the first, and the depth write
        {"{\nmap img/red.tga\nblendfunc GL_DST_COLOR\n}", "WARNING: missing parm for blendFunc in shader '@'\n",
         [](const shader_t *sh) {
             EXPECT_EQ(GLS_SRCBLEND_DST_COLOR | GLS_DEPTHMASK_TRUE, sh->stages[0]->stateBits);
         }},
        {"{\nmap img/red.tga\nblendfunc\n}", "WARNING: missing parm for blendFunc in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(GLS_DEPTHMASK_TRUE, sh->stages[0]->stateBits); }},
        {"{\nmap img/red.tga\ndetail\n}", "", [](const shader_t *sh) { EXPECT_TRUE(sh->stages[0]->isDetail); }},
        {"{\nmap img/red.tga\ntwinkle\n}", "WARNING: unknown parameter 'twinkle' in shader '@'\n", Defaulted},
    });
}

// The generators affect one another. rgbGen vertex also sets the alpha generator unless one was
// given before it, and alphaGen entity ends as AGEN_SKIP when the colour is identity or
// lightingDiffuse. Unknown or missing generator names only warn.
TEST_F(ShaderParseTest, ColourAlphaAndCoordinateGenerators) {
    Run({
        {"{\nmap img/red.tga\nrgbGen wave inverseSawtooth 0.25 0.5 0.125 2\n}", "",
         [](const shader_t *sh) {
             const shaderStage_t *s = sh->stages[0];
             EXPECT_EQ(CGEN_WAVEFORM, s->rgbGen);
             EXPECT_EQ(GF_INVERSE_SAWTOOTH, s->rgbWave.func);
             // The four numbers are all different, so that two of them read in the wrong order
             // would be noticed.
             EXPECT_EQ(0.25f, s->rgbWave.base);
             EXPECT_EQ(0.5f, s->rgbWave.amplitude);
             EXPECT_EQ(0.125f, s->rgbWave.phase);
             EXPECT_EQ(2.0f, s->rgbWave.frequency);
         }},
        // value x 255, truncated, low eight bits
        {"{\nmap img/red.tga\nrgbGen const ( 0.5 1 2 )\n}", "",
         [](const shader_t *sh) {
             const byte *c = sh->stages[0]->constantColor;
             EXPECT_EQ(CGEN_CONST, sh->stages[0]->rgbGen);
             EXPECT_EQ(127, c[0]);
             EXPECT_EQ(255, c[1]);
             // 2 x 255 = 510, which is 0x1FE, and its low byte is 254: values above 1 wrap and are
             // not clamped. The first element, 0.5, gives 127.5 and is cut to 127.
             EXPECT_EQ(254, c[2]);
         }},
        {"{\nmap img/red.tga\nrgbGen const ( 0.5 )\n}", "WARNING: missing vector element in shader '@'\n",
         [](const shader_t *sh) {
             // The elements read before the vector broke off are kept and the next one is 0. The
             // same fault in fogParms makes the shader the default one.
             EXPECT_EQ(127, sh->stages[0]->constantColor[0]);
             EXPECT_EQ(0, sh->stages[0]->constantColor[1]);
         }},
        {"{\nmap img/red.tga\nrgbGen vertex\n}", "",
         [](const shader_t *sh) {
             EXPECT_EQ(CGEN_VERTEX, sh->stages[0]->rgbGen);
             // The script sets no alphaGen: it follows from rgbGen vertex. In the next row
             // alphaGen entity comes first and is not overwritten.
             EXPECT_EQ(AGEN_VERTEX, sh->stages[0]->alphaGen);
         }},
        {"{\nmap img/red.tga\nalphaGen entity\nrgbGen vertex\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(AGEN_ENTITY, sh->stages[0]->alphaGen); }},
        {"{\nmap img/red.tga\nrgbGen identity\nalphaGen entity\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(AGEN_SKIP, sh->stages[0]->alphaGen); }},
        {"{\nmap img/red.tga\nrgbGen lightingDiffuse\nalphaGen entity\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(AGEN_SKIP, sh->stages[0]->alphaGen); }},
        {"{\nmap img/red.tga\nrgbGen exactVertex\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(CGEN_EXACT_VERTEX, sh->stages[0]->rgbGen); }},
        {"{\nmap img/red.tga\nrgbGen identityLighting\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(CGEN_IDENTITY_LIGHTING, sh->stages[0]->rgbGen); }},
        {"{\nmap img/red.tga\nrgbGen oneMinusEntity\nalphaGen oneMinusEntity\n}", "",
         [](const shader_t *sh) {
             EXPECT_EQ(CGEN_ONE_MINUS_ENTITY, sh->stages[0]->rgbGen);
             EXPECT_EQ(AGEN_ONE_MINUS_ENTITY, sh->stages[0]->alphaGen);
         }},
        {"{\nmap img/red.tga\nrgbGen entity\nalphaGen lightingSpecular\n}", "",
         [](const shader_t *sh) {
             EXPECT_EQ(CGEN_ENTITY, sh->stages[0]->rgbGen);
             EXPECT_EQ(AGEN_LIGHTING_SPECULAR, sh->stages[0]->alphaGen);
         }},
        {"{\nmap img/red.tga\nrgbGen oneMinusVertex\nalphaGen oneMinusVertex\n}", "",
         [](const shader_t *sh) {
             EXPECT_EQ(CGEN_ONE_MINUS_VERTEX, sh->stages[0]->rgbGen);
             EXPECT_EQ(AGEN_ONE_MINUS_VERTEX, sh->stages[0]->alphaGen);
         }},
        {"{\nmap img/red.tga\nrgbGen glow\n}", "WARNING: unknown rgbGen parameter 'glow' in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(CGEN_IDENTITY_LIGHTING, sh->stages[0]->rgbGen); }},
        {"{\nmap img/red.tga\nrgbGen\n}", "WARNING: missing parameters for rgbGen in shader '@'\n",
         [](const shader_t *sh) { EXPECT_FALSE(sh->defaultShader); }},
        {"{\nmap img/red.tga\nalphaGen const 0.5\n}", "",
         [](const shader_t *sh) {
             EXPECT_EQ(AGEN_CONST, sh->stages[0]->alphaGen);
             // The constant alpha is the fourth byte of the same array that rgbGen const fills
             // with its three, and it is cut the same way: 127.5 becomes 127.
             EXPECT_EQ(127, sh->stages[0]->constantColor[3]);
         }},
        {"{\nmap img/red.tga\nalphaGen wave sawtooth 0 1 0 1\n}", "",
         [](const shader_t *sh) {
             EXPECT_EQ(AGEN_WAVEFORM, sh->stages[0]->alphaGen);
             // The alpha wave has its own field beside rgbWave, so one stage can run a different
             // wave for each.
             EXPECT_EQ(GF_SAWTOOTH, sh->stages[0]->alphaWave.func);
         }},
        {"{\nmap img/red.tga\nalphaGen portal 512\n}", "",
         [](const shader_t *sh) {
             EXPECT_EQ(AGEN_PORTAL, sh->stages[0]->alphaGen);
             // The range belongs to the shader and not to the stage. If it is missing, the next
             // row expects a warning and 256.
             EXPECT_EQ(512.0f, sh->portalRange);
         }},
        {"{\nmap img/red.tga\nalphaGen portal\n}",
         "WARNING: missing range parameter for alphaGen portal in shader '@', defaulting to 256\n",
         [](const shader_t *sh) { EXPECT_EQ(256.0f, sh->portalRange); }},
        {"{\nmap img/red.tga\nalphaGen vertex\nalphaGen identity\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(AGEN_IDENTITY, sh->stages[0]->alphaGen); }},
        {"{\nmap img/red.tga\nalphaGen sparkle\n}", "WARNING: unknown alphaGen parameter 'sparkle' in shader '@'\n",
         [](const shader_t *) {}},
        {"{\nmap img/red.tga\nalphaGen\n}", "WARNING: missing parameters for alphaGen in shader '@'\n",
         [](const shader_t *) {}},
        {"{\nmap img/red.tga\ntcGen environment\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(TCGEN_ENVIRONMENT_MAPPED, sh->stages[0]->bundle[0].tcGen); }},
        {"{\nmap img/red.tga\ntexgen lightmap\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(TCGEN_LIGHTMAP, sh->stages[0]->bundle[0].tcGen); }},
        {"{\nmap img/red.tga\ntcGen base\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(TCGEN_TEXTURE, sh->stages[0]->bundle[0].tcGen); }},
        {"{\nmap img/red.tga\ntcGen vector ( 1 2 3 ) ( 4 5 6 )\n}", "",
         [](const shader_t *sh) {
             const textureBundle_t *b = &sh->stages[0]->bundle[0];
             EXPECT_EQ(TCGEN_VECTOR, b->tcGen);
             // The first vector fills row 0 and the second row 1, so (1 2 3) (4 5 6) puts 3 at
             // [0][2] and 4 at [1][0].
             EXPECT_EQ(3.0f, b->tcGenVectors[0][2]);
             EXPECT_EQ(4.0f, b->tcGenVectors[1][0]);
         }},
        {"{\nmap img/red.tga\ntcGen spherical\n}", "WARNING: unknown texgen parm in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(TCGEN_TEXTURE, sh->stages[0]->bundle[0].tcGen); }},
        {"{\nmap img/red.tga\ntcGen\n}", "WARNING: missing texgen parm in shader '@'\n", [](const shader_t *) {}},
    });
}

// Modifiers keep the order of the script, which matters because scaling and then scrolling differs
// from the reverse. Missing arguments and unknown names only warn, but the modifier's slot stays
// taken.
TEST_F(ShaderParseTest, TextureModifiers) {
    Run({
        {"{\nmap img/red.tga\ntcMod scroll 0.5 -1\ntcMod scale 2 3\ntcMod rotate 90\ntcMod entityTranslate\n}", "",
         [](const shader_t *sh) {
             const textureBundle_t *b = &sh->stages[0]->bundle[0];
             ASSERT_EQ(4, b->numTexMods);
             EXPECT_EQ(TMOD_SCROLL, b->texMods[0].type);
             EXPECT_EQ(0.5f, b->texMods[0].scroll[0]);
             EXPECT_EQ(-1.0f, b->texMods[0].scroll[1]);
             EXPECT_EQ(TMOD_SCALE, b->texMods[1].type);
             EXPECT_EQ(3.0f, b->texMods[1].scale[1]);
             EXPECT_EQ(TMOD_ROTATE, b->texMods[2].type);
             EXPECT_EQ(90.0f, b->texMods[2].rotateSpeed);
             EXPECT_EQ(TMOD_ENTITY_TRANSLATE, b->texMods[3].type);
             // The parser collects modifiers in its own texMods array. A record pointing there
             // would change when another shader is parsed.
             EXPECT_NE(texMods[0], b->texMods);  // a permanent copy
         }},
        {"{\nmap img/red.tga\ntcMod turb 0.1 0.2 0.3 0.4\ntcMod stretch square 1 0.5 0 2\n"
         "tcMod transform 1 2 3 4 5 6\n}",
         "",
         [](const shader_t *sh) {
             const texModInfo_t *t = sh->stages[0]->bundle[0].texMods;
             EXPECT_EQ(TMOD_TURBULENT, t[0].type);
             // turb takes four numbers and no function name, so the wave's function stays at none
             // and 0.4 is its frequency.
             EXPECT_EQ(GF_NONE, t[0].wave.func);
             EXPECT_EQ(0.4f, t[0].wave.frequency);
             EXPECT_EQ(TMOD_STRETCH, t[1].type);
             EXPECT_EQ(GF_SQUARE, t[1].wave.func);
             EXPECT_EQ(2.0f, t[1].wave.frequency);
             EXPECT_EQ(TMOD_TRANSFORM, t[2].type);
             // The six numbers fill the matrix row by row and then the translation: 1 2 are row 0,
             // 3 4 are row 1 and 5 6 are the translation.
             EXPECT_EQ(2.0f, t[2].matrix[0][1]);
             EXPECT_EQ(3.0f, t[2].matrix[1][0]);
             EXPECT_EQ(6.0f, t[2].translate[1]);
         }},
        // slots are counted before their arguments: a broken one stays TMOD_NONE
        {"{\nmap img/red.tga\ntcMod scroll 1\n}", "WARNING: missing scale scroll parms in shader '@'\n",
         [](const shader_t *sh) {
             // The count includes the broken modifier, so code that walks the list has to accept
             // an entry of type TMOD_NONE.
             ASSERT_EQ(1, sh->stages[0]->bundle[0].numTexMods);
             EXPECT_EQ(TMOD_NONE, sh->stages[0]->bundle[0].texMods[0].type);
         }},
        {"{\nmap img/red.tga\ntcMod turb\n}", "WARNING: missing tcMod turb parms in shader '@'\n", [](const shader_t *) {}},
        {"{\nmap img/red.tga\ntcMod turb 1 2\n}", "WARNING: missing tcMod turb in shader '@'\n", [](const shader_t *) {}},
        {"{\nmap img/red.tga\ntcMod scale 1\n}", "WARNING: missing scale parms in shader '@'\n", [](const shader_t *) {}},
        {"{\nmap img/red.tga\ntcMod stretch sin 1 1\n}", "WARNING: missing stretch parms in shader '@'\n",
         [](const shader_t *) {}},
        {"{\nmap img/red.tga\ntcMod transform 1 0 0 1 0\n}", "WARNING: missing transform parms in shader '@'\n",
         [](const shader_t *) {}},
        {"{\nmap img/red.tga\ntcMod rotate\n}", "WARNING: missing tcMod rotate parms in shader '@'\n",
         [](const shader_t *) {}},
        {"{\nmap img/red.tga\ntcMod wobble 1\n}", "WARNING: unknown tcMod 'wobble' in shader '@'\n",
         [](const shader_t *sh) { EXPECT_EQ(1, sh->stages[0]->bundle[0].numTexMods); }},
    });
}

TEST_F(ShaderParseTest, StructureAndLimits) {
    // Both strings are locals of the test because the rows keep only their c_str pointers. They
    // must not be changed once the table is built.
    std::string nine;
    // One stage more than a shader holds. The result is the default shader and not one cut to its
    // first eight stages.
    for (int i = 0; i < 9; i++) nine += "{\nmap img/red.tga\n}\n";
    std::string eight;
    // Eight stages fill the shader exactly and must pass without a warning.
    for (int i = 0; i < 8; i++) eight += "{\nmap img/red.tga\nblendfunc add\n}\n";
    Run({
        {"", "", Defaulted},
        {eight.c_str(), "", [](const shader_t *sh) { EXPECT_EQ(8, sh->numUnfoggedPasses); }},
        {nine.c_str(), "WARNING: too many stages in shader @\n", Defaulted},
        // a stage's default colour follows its blend
        {"{\nmap img/red.tga\nblendfunc GL_ONE GL_ONE_MINUS_SRC_ALPHA\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(CGEN_IDENTITY_LIGHTING, sh->stages[0]->rgbGen); }},
        {"{\nmap img/red.tga\nblendfunc GL_ZERO GL_SRC_COLOR\n}", "",
         [](const shader_t *sh) { EXPECT_EQ(CGEN_IDENTITY, sh->stages[0]->rgbGen); }},
    });
}

// The body must begin with a brace; a fifth tcMod is the one error that ends the game.
TEST_F(ShaderParseTest, ABodyWithoutItsBraceAndAFifthTcMod) {
    // Run cannot serve here: it writes the opening brace itself, and it does not catch the error
    // that the lookup of "five" throws.
    SH_AddPictures();
    SH_Script("odd.shader", "five { { map img/red.tga\ntcMod scale 1 1\ntcMod scale 1 1\ntcMod scale 1 1\n"
                            "tcMod scale 1 1\ntcMod scale 1 1\n} }\n"
                            "nobrace map img/red.tga\n");
    Start();
    Printed();
    // A missing brace is only a warning and gives the default shader. The message quotes the token
    // found in its place.
    EXPECT_TRUE(R_FindShader("nobrace", LIGHTMAP_2D, 1)->defaultShader);
    EXPECT_TRUE(RT_Has(Printed(), "WARNING: expecting '{', found 'map' instead in shader 'nobrace'\n"));
    try {
        R_FindShader("five", LIGHTMAP_2D, 1);
        // Reached only if the lookup returns normally. FAIL records the failure and leaves the
        // test, so a fifth modifier that is accepted cannot pass unseen.
        FAIL();
    } catch (const refTestError_t &e) {
        // The error must be a drop, the level that ends the game in progress and not the whole
        // program.
        EXPECT_EQ(ERR_DROP, e.level);
        EXPECT_EQ("ERROR: too many tcMod stages in shader 'five'\n", e.text);
    }
    // the error left nothing behind: the next shader parses
    EXPECT_FALSE(R_FindShader("nobrace2", LIGHTMAP_2D, 1)->explicitlyDefined);
}

// Tokens longer than the tokenizer's buffer are cut; names longer than a record are cut or
// refused; an image name too long to be one is a missing image, not an error.
TEST_F(ShaderParseTest, LongTokensAndNames) {
    SH_AddPictures();
    std::string longName(100, 'n');
    std::string hugeToken(3000, 'x');
    // The script defines the full name of 100 letters, an image name of 4 + 80 = 84 characters and
    // an rgbGen argument of 3,000, so each limit is met by a shader of its own.
    SH_Script("long.shader", longName + "\n{\n{\nmap img/red.tga\n}\n}\n" + "longimage\n{\n{\nmap img/" + std::string(80, 'i') +
                                 "\n}\n}\n" + "huge\n{\n{\nmap img/red.tga\nrgbGen " + hugeToken + "\n}\n}\n");
    Start();
    Printed();
    // The outer registration refuses a name that is too long and returns handle 0, while the inner
    // lookup below cuts the same name and goes on.
    EXPECT_EQ(0, RE_RegisterShader(longName.c_str()));
    EXPECT_EQ("Shader name exceeds MAX_VPATH\n", Printed());
    // found by the first 63 characters, which no script defines
    shader_t *cut = R_FindShader(longName.c_str(), LIGHTMAP_2D, 1);
    // 63 characters and the terminating zero fill a name field of 64.
    EXPECT_EQ(std::string(63, 'n'), cut->name);
    EXPECT_TRUE(cut->defaultShader);
    // Drops what the cut name's lookup printed, so that the next check sees the output of
    // "longimage" alone.
    Printed();
    EXPECT_TRUE(R_FindShader("longimage", LIGHTMAP_2D, 1)->defaultShader);
    EXPECT_TRUE(RT_Has(Printed(), "WARNING: R_FindImageFile could not find 'img/iiii"));
    R_FindShader("huge", LIGHTMAP_2D, 1);
    std::string out = Printed();
    // The cut token leaves one place for the terminating zero. Matching the opening quote and the
    // "' in" after it fixes the length: one letter more or fewer would fail.
    EXPECT_TRUE(RT_Has(out, "WARNING: unknown rgbGen parameter '" + std::string(MAX_TOKEN_CHARS - 1, 'x') + "' in"))
        << out.size();
}
