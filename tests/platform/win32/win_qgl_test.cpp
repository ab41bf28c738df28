// The GL entry-point table and the call log: every GL 1.1 name found in the system's opengl32, the
// log opened by r_logFile after a swap, its lines, its frame count and closing line, comment lines,
// and the names the lines use.
#include "gl_fixture.h"

// The driver is shared by the suite and reset before each test. Log() reads gl.log from the base
// folder, which SetUp puts into fs_basepath before a test starts GL.
class GLLog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { driver_ = GLT_Init("win_qgl_test.exe"); }
    void SetUp() override {
        ASSERT_NE(nullptr, driver_) << "testgl.dll missing";
        GLT_Reset(driver_);
        base_ = Win_MakeBase("qgl_test");
        Cvar_Set("fs_basepath", base_.c_str());
    }
    // The shutdown comes first and also covers a test that stopped early. Setting r_logFile back
    // to 0 keeps logging from carrying over into the next test.
    void TearDown() override {
        GLimp_Shutdown();
        Cvar_Set("r_logFile", "0");
    }
    // written in text mode: lines end in CR LF
    std::string Log() {
        // Carriage returns are dropped, so the expected strings can be written with plain \n.
        std::string text = Win_ReadFile(base_ + "\\gl.log"), lines;
        for (char c : text) {
            if (c != '\r') lines += c;
        }
        return lines;
    }
    static testglDriver_t *driver_;
    std::string base_;
};
testglDriver_t *GLLog::driver_;

TEST_F(GLLog, CountedFramesAreLoggedThenTheLogCloses) {
    GLT_NEEDS_DISPLAY();
    ASSERT_EQ("", GLT_Start());
    // r_logFile counts frames. The first GLimp_EndFrame opens the log and leaves 2, the second
    // lowers it to 1, and the third reaches 0 and closes the file, so two frames are logged.
    Cvar_Set("r_logFile", "2");
    kglClear(GL_COLOR_BUFFER_BIT);  // the frame in which the change is seen is not logged
    GLimp_EndFrame();
    EXPECT_STREQ("2", Cvar_VariableString("r_logFile"));

    kglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    kglCullFace(GL_FRONT_AND_BACK);
    // Values the log has no name for are written in hex, as here and for the second blend factor
    // below.
    kglEnable(0xB60);
    kglEnable(GL_TEXTURE_2D);
    kglBlendFunc(GL_ONE, GL_ONE_MINUS_DST_ALPHA);
    // 2 is neither GL_FALSE nor GL_TRUE, so the line carries the out-of-range text instead of a
    // name.
    kglDepthMask(2);
    kglFinish();
    GLimp_WriteLog("// end of the first frame\n");
    GLimp_EndFrame();
    EXPECT_STREQ("1", Cvar_VariableString("r_logFile"));
    kglColor4f(0.5f, 1, 0, 0.25f);
    GLimp_EndFrame();
    EXPECT_STREQ("0", Cvar_VariableString("r_logFile"));
    kglClear(GL_STENCIL_BUFFER_BIT);  // after the end: not logged
    GLimp_WriteLog("// too late\n");

    std::string log = Log();
    // The time line fills offsets 0 to 23, so its line end is found at 24. The logged calls begin
    // after both line ends, at head + 2 = 26.
    size_t head = log.find("\n\n");
    ASSERT_NE(std::string::npos, head) << log;
    EXPECT_EQ(24u, head) << "a 24-character time line, then a blank line: " << log;
    EXPECT_EQ("glClear( 0x4100 = GL_COLOR_BUFFER_BIT GL_DEPTH_BUFFER_BIT )\n"
              "glCullFace( GL_BACK )\n"
              "glEnable( 0xb60 )\n"
              "glEnable( GL_TEXTURE_2D )\n"
              "glBlendFunc( GL_ONE, 0x305 )\n"
              "glDepthMask( OUT OF RANGE FOR BOOLEAN )\n"
              "glFinish\n"
              "// end of the first frame\n"
              "glColor4f( 0.500000,1.000000,0.000000,0.250000 )\n"
              "*** CLOSING LOG ***\n",
              log.substr(head + 2));
    // The three clears are the one before the log opened, the logged one and the one after it
    // closed. The last of them is the stencil clear.
    EXPECT_EQ(driver_->clears, 3);  // the wrappers called the driver every time
    EXPECT_EQ(GL_STENCIL_BUFFER_BIT, driver_->lastClear);
}

TEST_F(GLLog, ShutdownClosesTheLogWithoutTheClosingLine) {
    GLT_NEEDS_DISPLAY();
    ASSERT_EQ("", GLT_Start());
    // A negative count keeps the log open across both frame ends, so it is GLimp_Shutdown that
    // closes it here.
    Cvar_Set("r_logFile", "-1");  // never counts down to 0
    GLimp_EndFrame();
    GLimp_EndFrame();
    kglClear(GL_ACCUM_BUFFER_BIT);
    GLimp_Shutdown();
    std::string log = Log();
    EXPECT_TRUE(GLT_Has(log, "glClear( 0x200 = GL_ACCUM_BUFFER_BIT )\n")) << log;
    EXPECT_FALSE(GLT_Has(log, "CLOSING"));
}

// Both are shared by the two threads: the main thread sets the stop flag, and the render thread
// counts its calls.
static volatile LONG glt_stopLogging, glt_loggedCalls;

// One hand-off keeps the thread clearing until the stop flag is set. It then waits again, and a
// NULL hand-off ends the loop.
static void GLT_LoggingRenderLoop(void) {
    while (GLimp_RenderThreadWait()) {
        while (!glt_stopLogging) {
            kglClear(GL_COLOR_BUFFER_BIT);
            InterlockedIncrement(&glt_loggedCalls);
        }
    }
}

TEST_F(GLLog, LinesFromTwoThreadsStayWhole) {
    GLT_NEEDS_DISPLAY();
    ASSERT_EQ("", GLT_Start());
    Cvar_Set("r_logFile", "-1");
    GLimp_EndFrame();
    // Reset before the thread starts, since a flag left at 1 would make it skip the inner loop and
    // log nothing.
    glt_stopLogging = 0;
    glt_loggedCalls = 0;
    ASSERT_TRUE(GLimp_StartRenderThread(GLT_LoggingRenderLoop));
    GLimp_WaitForRenderer();
    GLimp_HandOffCommands((void *)1);  // the thread logs calls while the front end writes comments
    for (int i = 0; i < 2000; i++) GLimp_WriteLog("// a comment line of the front end, written whole\n");
    // on a loaded machine the thread may not have run yet: it logs at least one call
    for (int waited = 0; waited < 10000 && !glt_loggedCalls; waited += 10) Sleep(10);
    // The flag must be set before the wait below. Until then the render thread stays in its inner
    // loop and never reports the list as done, so the main thread would wait forever.
    InterlockedExchange(&glt_stopLogging, 1);
    GLimp_WaitForRenderer();
    // Ends the render thread before the log is closed and read, so no call is still being written.
    GLimp_HandOffCommands(NULL);
    GLimp_Shutdown();

    std::string log = Log();
    std::istringstream lines(log.substr(log.find("\n\n") + 2));
    std::string line;
    int comments = 0, calls = 0, other = 0;
    while (std::getline(lines, line)) {
        if (line == "// a comment line of the front end, written whole") {
            comments++;
        } else if (line == "glClear( 0x4000 = GL_COLOR_BUFFER_BIT )") {
            calls++;
        } else {
            // If one thread's text broke into the other's line, the result would match neither
            // expected string and be counted here.
            other++;
        }
    }
    // The comment count is exact because the main thread wrote them in a fixed loop. The number of
    // calls depends on scheduling, so it need only be above zero.
    EXPECT_EQ(2000, comments);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(0, other);
}

TEST(GLTable, SystemDriverHasEveryEntryPointAndGlideIsRequiredFor3Dfx) {
    GLT_Init("win_qgl_test.exe");
    GLT_Printed().clear();
    ASSERT_TRUE(KGL_Init("opengl32"));
    int missing = 0;
// The entry-point list is a macro that applies its argument to each entry, so a new entry is
// checked here without editing the test. Each NULL pointer adds 1.
#define GLT_COUNT_MISSING(ret, name, params, args) missing += kgl##name == NULL;
    KGL_ENTRY_POINTS(GLT_COUNT_MISSING)
    EXPECT_EQ(0, missing);
#define GLT_COUNT_MISSING_WGL(ret, name, params) missing += kwgl##name == NULL;
    // The count carries on from the GL check above, so a failure there makes this check fail as
    // well.
    KWGL_ENTRY_POINTS(GLT_COUNT_MISSING_WGL)
    EXPECT_EQ(0, missing);
    // KGL_Init leaves this extension pointer NULL; it is not among the entries counted above.
    EXPECT_EQ(nullptr, kglActiveTextureARB);
    KGL_Shutdown();
    // Shutdown must clear the pointers, as they would otherwise point into an unloaded DLL.
    EXPECT_EQ(nullptr, kglClear);
    EXPECT_EQ(nullptr, kwglSwapBuffers);
    EXPECT_TRUE(GLT_Has(GLT_Printed(), "...initializing KGL\n...calling LoadLibrary( '"));
    EXPECT_TRUE(GLT_Has(GLT_Printed(), "opengl32.dll' ): succeeded\n"));
    EXPECT_TRUE(GLT_Has(GLT_Printed(), "...shutting down KGL\n...unloading OpenGL DLL\n"));

    GLT_Printed().clear();
    // Expects a machine without Glide. The printed text has no LoadLibrary line, so the refusal
    // comes before a load is reported.
    EXPECT_FALSE(KGL_Init("3dfxvgl"));
    EXPECT_EQ("...initializing KGL\n...WARNING: missing Glide installation, assuming no 3Dfx available\n",
              GLT_Printed());
}

TEST(GLTable, NamesInTheLogLines) {
    const struct {
        const char *got, *want;
    } cases[] = {
        {KGL_BooleanName(0), "GL_FALSE"},
        {KGL_BooleanName(1), "GL_TRUE"},
        {KGL_BooleanName(0x101 & 0xff), "GL_TRUE"},
        {KGL_FuncName(0x203), "GL_LEQUAL"},
        {KGL_FuncName(0x208), "!!! UNKNOWN !!!"},
        {KGL_TypeName(GL_FLOAT), "GL_FLOAT"},
        {KGL_TypeName(GL_DOUBLE), "GL_DOUBLE"},
        {KGL_TypeName(0x1407), "!!! UNKNOWN !!!"},
        {KGL_CapName(GL_TEXTURE_COORD_ARRAY), "GL_TEXTURE_COORD_ARRAY"},
    };
    for (const auto &c : cases) EXPECT_STREQ(c.want, c.got);
    // 9 is the last primitive with a name, so 10 falls back to hex.
    EXPECT_STREQ("GL_POLYGON", KGL_PrimitiveName(9));
    EXPECT_STREQ("0xa", KGL_PrimitiveName(10));
    char b[32];
    // The caller supplies the buffer for factors that have no name. 0x300 and 0x308 lie on either
    // side of the named 0x307, and both come out in hex.
    EXPECT_STREQ("GL_ONE_MINUS_DST_COLOR", KGL_BlendFactorName(0x307, b, sizeof(b)));
    EXPECT_STREQ("0x300", KGL_BlendFactorName(0x300, b, sizeof(b)));
    EXPECT_STREQ("0x308", KGL_BlendFactorName(0x308, b, sizeof(b)));
}
