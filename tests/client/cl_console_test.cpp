// The console through the booted client: printed text wrapped into 78-column lines with colours,
// notify lines, the slide, scrolling, "clear" and "condump", and what is drawn, read back from a
// recording renderer that turns each character picture into its character again. Also the screen
// pass's frames by state and the debug graph's bars.
#include "client/keys.h"
#include "tests/client/cl_fixture.h"

#include <string>
#include <vector>

namespace {

struct drawn_t {
    float x, y, w, h;
    int ch;      // -1: not a character of the character set
    int shader;
    float color[4];
};

std::vector<drawn_t> ct_drawn;
float ct_color[4] = {1, 1, 1, 1};
int ct_beginFrames, ct_endFrames;

void CT_SetColor(const float *rgba) {
    for (int i = 0; i < 4; i++) ct_color[i] = rgba ? rgba[i] : 1.0f;
}

// The character set is 16 x 16 cells, character c at column c & 15, row c >> 4.
void CT_DrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, refHandle_t shader) {
    drawn_t d = {x, y, w, h, -1, (int)shader, {ct_color[0], ct_color[1], ct_color[2], ct_color[3]}};
    if (shader == cls.charSetShader && s2 - s1 > 0.06f && s2 - s1 < 0.07f) d.ch = (int)(t1 * 16 + 0.5f) * 16 + (int)(s1 * 16 + 0.5f);
    ct_drawn.push_back(d);
}

void CT_BeginFrame(int) { ct_beginFrames++; }
void CT_EndFrame(int *, int *) { ct_endFrames++; }

class ConsoleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CLT_Boot("cl_console"); }
    void SetUp() override {
        CL_Disconnect(false);
        re.SetColor = CT_SetColor;
        re.DrawStretchPic = CT_DrawStretchPic;
        re.BeginFrame = CT_BeginFrame;
        re.EndFrame = CT_EndFrame;
        cls.charSetShader = 7;
        cls.whiteShader = 8;
        cls.consoleShader = 9;
        cls.glconfig.vidWidth = 640;
        cls.glconfig.vidHeight = 480;
        cls.glconfig.stereoEnabled = 0;
        cls.keyCatchers = 0;
        Cmd_ExecuteString("clear");
        ct_drawn.clear();
        Sys_StubTakeOutput();
    }
    static void Type(const char *text) {
        for (const char *c = text; *c; c++) CL_CharEvent((byte)*c);
    }
    // Line back lines before the one being written, colours dropped, trailing blanks removed.
    static std::string Line(int back, std::string *colors = NULL) {
        const uint16_t *cells = Con_Line(back);
        std::string out, col;
        for (int i = 0; cells && i < CON_LINEWIDTH; i++) {
            out += (char)(cells[i] & 0xff);
            col += (char)('0' + (cells[i] >> 8));
        }
        size_t end = out.find_last_not_of(' ') + 1;
        if (colors) *colors = col.substr(0, end);
        return out.substr(0, end);
    }
    // The characters drawn in one row of pixels y, in x order, blanks where nothing was drawn.
    static std::string DrawnRow(float y, float x0 = 8) {
        std::string out;
        for (const drawn_t &d : ct_drawn) {
            if (d.ch < 0 || d.y != y || d.x < x0) continue;
            size_t col = (size_t)((d.x - x0) / 8);
            if (out.size() <= col) out.resize(col + 1, ' ');
            out[col] = (char)d.ch;
        }
        return out;
    }
};

TEST_F(ConsoleTest, PrintsWrapWordsAndKeepColours) {
    Com_Printf("%s%s\n", std::string(70, 'a').c_str(), " twentycharacterword");
    EXPECT_EQ(std::string(70, 'a'), Line(2));
    EXPECT_EQ("twentycharacterword", Line(1));
    std::string longWord(100, 'b');
    // longer than a line: broken where its rest fits the next line
    Com_Printf("%s\n", longWord.c_str());
    EXPECT_EQ(std::string(23, 'b'), Line(2));
    EXPECT_EQ(std::string(77, 'b'), Line(1));

    std::string colors;
    Com_Printf("^1red ^7white\n");
    EXPECT_EQ("red white", Line(1, &colors));
    EXPECT_EQ("111177777", colors);
    // two carets in a row are two characters, and so is a caret that ends the text
    Com_Printf("two^^");
    Com_Printf(" end^");
    Com_Printf("\n");
    EXPECT_EQ("two^^ end^", Line(1));
    Com_Printf("carriage\rCAR\n");
    EXPECT_EQ("CARriage", Line(1));
}

TEST_F(ConsoleTest, CondumpWritesTheLinesShown) {
    for (int i = 0; i < 10; i++) Com_Printf("line %d   \n", i);
    Cmd_ExecuteString("condump dump.txt");
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("Dumped console text to dump.txt.\n"));
    char *text;
    ASSERT_GT(FS_ReadFile("dump.txt", (void **)&text), 0);
    std::string expected;
    for (int i = 0; i < 10; i++) expected += "line " + std::to_string(i) + "\n";
    expected += "Dumped console text to dump.txt.\n";  // printed before the file is written
    EXPECT_EQ(expected, text);
    FS_FreeFile(text);
    Cmd_ExecuteString("condump");
    EXPECT_EQ("usage: condump <filename>\n", Sys_StubTakeOutput());
}

TEST_F(ConsoleTest, SlidesOpenInTwoFramesAndDrawsWhatItHolds) {
    cls.state = CONN_ACTIVE;  // not the full-screen console of the disconnected client
    Cvar_Set("scr_conspeed", "3");
    Com_Printf("^2green words\nsecond\n");
    Cmd_ExecuteString("toggleconsole");
    ASSERT_TRUE(cls.keyCatchers & KEYCATCHER_CONSOLE);
    Type("bind x");
    cls.realFrametime = 100;
    Con_RunConsole();
    Con_DrawConsole();
    // the newest lines stand above the input line, 16 pixels apart
    int vis = (int)(480 * 0.3f);
    EXPECT_EQ("second", DrawnRow((float)(vis - 48)));
    EXPECT_EQ("green words", DrawnRow((float)(vis - 64)));
    EXPECT_EQ("]bind x", DrawnRow((float)(vis - 32)).substr(0, 7));
    for (const drawn_t &d : ct_drawn) {
        if (d.ch == 'g' && d.y == vis - 64) {
            EXPECT_TRUE(d.color[0] == 0.0f && d.color[1] == 1.0f) << "green";
        }
    }
    Con_RunConsole();
    ct_drawn.clear();
    Con_DrawConsole();
    EXPECT_EQ("second", DrawnRow((float)(240 - 48)));
    Con_RunConsole();  // open at half the screen: it stays
    ct_drawn.clear();
    Con_DrawConsole();
    EXPECT_EQ("second", DrawnRow((float)(240 - 48)));

    // scrolled back, a row of carets stands above the input line and the text moves up
    Con_PageUp();
    ct_drawn.clear();
    Con_DrawConsole();
    EXPECT_EQ('^', DrawnRow((float)(240 - 48))[0]);
    Con_Bottom();
    Cmd_ExecuteString("toggleconsole");
    Con_RunConsole();
    Con_RunConsole();
    EXPECT_FALSE(cls.keyCatchers & KEYCATCHER_CONSOLE);
    cls.state = CONN_DISCONNECTED;
}

TEST_F(ConsoleTest, NotifyLinesShowOverTheGameForAWhile) {
    cls.state = CONN_ACTIVE;
    cls.realtime = 100000;
    Con_ClearNotify();
    Com_Printf("shown\n");
    Com_Printf("[skipnotify]hidden\n");
    ct_drawn.clear();
    Con_DrawConsole();
    EXPECT_EQ("shown", DrawnRow(0));
    EXPECT_EQ("", DrawnRow(16));
    EXPECT_EQ("hidden", Line(1));  // in the console all the same
    cls.realtime += 3001;  // con_notifytime 3
    ct_drawn.clear();
    Con_DrawConsole();
    EXPECT_EQ("", DrawnRow(0));

    // the chat line under them
    cls.realtime = 200000;
    Com_Printf("note\n");
    Cmd_ExecuteString("messagemode2");
    Type("hi");
    ct_drawn.clear();
    Con_DrawConsole();
    EXPECT_EQ("note", DrawnRow(0));
    std::string big;
    for (const drawn_t &d : ct_drawn) {
        if (d.ch > 0 && d.w == 16 && d.color[0] == 1.0f) big += (char)d.ch;  // big characters, not their shadows
    }
    EXPECT_EQ("say_team:hi", big.substr(0, 11));
    cls.keyCatchers = 0;
    cls.state = CONN_DISCONNECTED;
}

TEST_F(ConsoleTest, ScreenFramesByState) {
    ct_beginFrames = ct_endFrames = 0;
    cls.state = CONN_DISCONNECTED;
    cls.glconfig.vidWidth = 1280;
    cls.glconfig.vidHeight = 720;
    SCR_UpdateScreen();
    EXPECT_EQ(1, ct_beginFrames);
    EXPECT_EQ(1, ct_endFrames);
    // a wide screen outside a game is cleared to black first
    ASSERT_FALSE(ct_drawn.empty());
    EXPECT_EQ(1280.0f, ct_drawn[0].w);
    EXPECT_EQ(0.0f, ct_drawn[0].color[0]);
    EXPECT_EQ(cls.whiteShader, ct_drawn[0].shader);

    cls.glconfig.stereoEnabled = 1;  // two fields, one end
    SCR_UpdateScreen();
    EXPECT_EQ(3, ct_beginFrames);
    EXPECT_EQ(2, ct_endFrames);
    cls.glconfig.stereoEnabled = 0;
}

TEST_F(ConsoleTest, DebugGraphBars) {
    const struct {
        float v;
        int scale, shift, height, bar;
    } cases[] = {
        {10, 1, 0, 32, 10}, {-5, 1, 0, 32, 27}, {40, 1, 0, 32, 8}, {3, 2, 1, 32, 7}, {-40, 1, 0, 32, 24}, {5, 1, 0, 0, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(c.bar, SCR_GraphBarHeight(c.v, c.scale, c.shift, c.height)) << c.v;
}

}  // namespace
