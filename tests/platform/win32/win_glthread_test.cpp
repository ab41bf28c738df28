// The render-thread hand-off on a real thread with the test driver, which records which thread
// holds the context at every GL call: lists taken in order with the context, the stop, an engine
// error leaving the thread raised on the main thread, and a shutdown with the thread still running.
#include "gl_fixture.h"

#include <vector>

static testglDriver_t *glt_driver;
static std::vector<intptr_t> glt_lists;  // as the render thread executed them
static int glt_heldForList;              // lists during which the render thread held the context
static intptr_t glt_throwAt;             // the list whose execution raises an engine error
static volatile bool glt_ended;

static void GLT_RenderLoop(void) {
    for (;;) {
        void *data = GLimp_RenderThreadWait();
        if (!data) break;
        if (glt_driver->holder == GetCurrentThreadId()) glt_heldForList++;
        kglClear(GL_COLOR_BUFFER_BIT);
        glt_lists.push_back((intptr_t)data);
        if ((intptr_t)data == glt_throwAt) throw comError_t{ERR_DROP};
    }
    glt_ended = true;
}

class GLThread : public ::testing::Test {
protected:
    static void SetUpTestSuite() { glt_driver = GLT_Init("win_glthread_test.exe"); }
    void SetUp() override {
        ASSERT_NE(nullptr, glt_driver) << "testgl.dll missing";
        if (!Win_HaveDisplay()) GTEST_SKIP() << "no display: the game window cannot be made";
        GLT_Reset(glt_driver);
        glt_lists.clear();
        glt_heldForList = 0;
        glt_throwAt = -1;
        glt_ended = false;
        ASSERT_EQ("", GLT_Start());
        ASSERT_TRUE(GLimp_StartRenderThread(GLT_RenderLoop));
    }
    void TearDown() override { GLimp_Shutdown(); }
    bool MainHolds() { return glt_driver->holder == GetCurrentThreadId(); }
};

TEST_F(GLThread, ListsAndTheContextPassInOrderAndTheStopEndsTheThread) {
    GLimp_WaitForRenderer();  // the new thread signals completion before its first wait
    EXPECT_TRUE(MainHolds());
    GLimp_WaitForRenderer();  // no hand-off in between: returns at once, the context stays
    EXPECT_TRUE(MainHolds());

    std::vector<intptr_t> sent;
    for (intptr_t i = 1; i <= 200; i++) {
        GLimp_WaitForRenderer();
        kglClear(GL_DEPTH_BUFFER_BIT);  // the front end's own GL work between lists
        GLimp_HandOffCommands((void *)i);
        sent.push_back(i);
    }
    GLimp_WaitForRenderer();
    EXPECT_TRUE(MainHolds());
    EXPECT_EQ(sent, glt_lists);
    EXPECT_EQ(200, glt_heldForList);
    EXPECT_EQ(0, glt_driver->conflicts);
    EXPECT_EQ(0, glt_driver->callsWithoutContext);

    GLimp_HandOffCommands(NULL);
    EXPECT_TRUE(glt_ended);   // joined before the stop returned
    EXPECT_TRUE(MainHolds()); // and the context is the main thread's again
    GLimp_WaitForRenderer();  // no thread: nothing to wait for
    GLimp_HandOffCommands((void *)7);
    EXPECT_EQ(200u, glt_lists.size());
}

TEST_F(GLThread, EngineErrorOnTheRenderThreadIsRaisedOnTheMainThread) {
    glt_throwAt = 3;
    for (intptr_t i = 1; i <= 3; i++) {
        GLimp_WaitForRenderer();
        GLimp_HandOffCommands((void *)i);
    }
    try {
        GLimp_WaitForRenderer();
        ADD_FAILURE() << "the render thread's error was lost";
    } catch (const comError_t &e) {
        EXPECT_EQ(ERR_DROP, e.level);
    }
    EXPECT_TRUE(MainHolds());
    GLimp_HandOffCommands((void *)4);  // the thread is gone: nobody takes it, nothing waits
    EXPECT_EQ(3u, glt_lists.size());
    EXPECT_EQ(0, glt_driver->conflicts);
}

TEST_F(GLThread, ShutdownEndsARunningThreadBeforeTheContextIsDeleted) {
    GLimp_WaitForRenderer();
    GLimp_HandOffCommands((void *)1);
    GLimp_Shutdown();
    EXPECT_TRUE(glt_ended);
    EXPECT_EQ(0, glt_driver->deletedWhileHeld);
    EXPECT_EQ(0, glt_driver->contextsLive);
    EXPECT_EQ(std::vector<intptr_t>{1}, glt_lists);
}
