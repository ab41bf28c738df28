// The client's screen pass: each frame's drawing by connection state (menu, connect screen,
// client-game view, cinematic), the console and the debug graph on top; and the 2-D drawing it and
// the console use: the 640x480 virtual screen, rectangles, pictures, characters and coloured
// strings from the console character set.
#include "client.h"
#include "keys.h"

#include "../sound/sound.h"

#define DEBUGGRAPH_SAMPLES 1024

static bool scr_initialized;

static cvar_t *cl_timegraph, *cl_debuggraph, *cl_graphheight, *cl_graphscale, *cl_graphshift;

static struct {
    float value;
    int color;
} scr_graph[DEBUGGRAPH_SAMPLES];
static int scr_graphCount;  // samples ever added; slot = count & 1023

// == 2-D drawing

void SCR_AdjustFrom640(float *x, float *y, float *w, float *h) {
    float xscale = cls.glconfig.vidWidth / 640.0f;
    float yscale = cls.glconfig.vidHeight / 480.0f;
    if (x) *x *= xscale;
    if (y) *y *= yscale;
    if (w) *w *= xscale;
    if (h) *h *= yscale;
}

void SCR_FillRect(float x, float y, float width, float height, const float *color) {
    re.SetColor(color);
    SCR_AdjustFrom640(&x, &y, &width, &height);
    re.DrawStretchPic(x, y, width, height, 0, 0, 0, 0, cls.whiteShader);
    re.SetColor(NULL);
}

void SCR_DrawPic(float x, float y, float width, float height, int hShader) {
    SCR_AdjustFrom640(&x, &y, &width, &height);
    re.DrawStretchPic(x, y, width, height, 0, 0, 1, 1, hShader);
}

// The character's square of the 16 x 16 character set.
static void SCR_DrawCharCell(float x, float y, float w, float h, int ch) {
    ch &= 255;
    float frow = (ch >> 4) * 0.0625f;
    float fcol = (ch & 15) * 0.0625f;
    float size = 0.0625f;
    re.DrawStretchPic(x, y, w, h, fcol, frow, fcol + size, frow + size, cls.charSetShader);
}

void SCR_DrawChar(int x, int y, float size, int ch) {
    ch &= 255;
    if (ch == ' ') return;
    if (y < -size) return;  // entirely above the screen
    float ax = (float)x, ay = (float)y, aw = size, ah = size;
    SCR_AdjustFrom640(&ax, &ay, &aw, &ah);
    SCR_DrawCharCell(ax, ay, aw, ah, ch);
}

void SCR_DrawSmallChar(int x, int y, int ch) {
    ch &= 255;
    if (ch == ' ') return;
    if (y < -SMALLCHAR_HEIGHT) return;
    SCR_DrawCharCell((float)x, (float)y, SMALLCHAR_WIDTH, SMALLCHAR_HEIGHT, ch);
}

// Colour codes never make the walk read past the text: a caret at its end is a character.
void SCR_DrawStringExt(int x, int y, float size, const char *string, const float *setColor, bool forceColor) {
    vec4_t color;
    color[0] = color[1] = color[2] = 0;
    color[3] = setColor[3];
    re.SetColor(color);
    int xx = x;
    for (const char *s = string; *s;) {
        if (V_IsColorString(s)) {
            s += 2;
            continue;
        }
        SCR_DrawChar(xx + 2, y + 2, size, *s);
        xx += (int)size;
        s++;
    }

    xx = x;
    re.SetColor(setColor);
    for (const char *s = string; *s;) {
        if (V_IsColorString(s)) {
            if (!forceColor) {
                memcpy(color, g_color_table[V_ColorIndex(s[1])], sizeof(color));
                color[3] = setColor[3];
                re.SetColor(color);
            }
            s += 2;
            continue;
        }
        SCR_DrawChar(xx, y, size, *s);
        xx += (int)size;
        s++;
    }
    re.SetColor(NULL);
}

void SCR_DrawBigString(int x, int y, const char *s, float alpha) {
    float color[4] = {1.0f, 1.0f, 1.0f, alpha};
    SCR_DrawStringExt(x, y, BIGCHAR_WIDTH, s, color, false);
}

void SCR_DrawBigStringColor(int x, int y, const char *s, const float *color) {
    SCR_DrawStringExt(x, y, BIGCHAR_WIDTH, s, color, true);
}

void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, bool forceColor) {
    re.SetColor(setColor);
    int xx = x;
    for (const char *s = string; *s;) {
        if (V_IsColorString(s)) {
            if (!forceColor) {
                vec4_t color;
                memcpy(color, g_color_table[V_ColorIndex(s[1])], sizeof(color));
                color[3] = setColor[3];
                re.SetColor(color);
            }
            s += 2;
            continue;
        }
        SCR_DrawSmallChar(xx, y, *s);
        xx += SMALLCHAR_WIDTH;
        s++;
    }
    re.SetColor(NULL);
}

// == the debug graph

void SCR_DebugGraph(float value, int color) {
    scr_graph[scr_graphCount & (DEBUGGRAPH_SAMPLES - 1)].value = value;
    scr_graph[scr_graphCount & (DEBUGGRAPH_SAMPLES - 1)].color = color;
    scr_graphCount++;
}

// The bar of one sample: scaled and shifted, a negative value raised by whole graph heights.
int SCR_GraphBarHeight(float v, int scale, int shift, int height) {
    if (height <= 0) return 0;
    v = v * scale + shift;
    if (v < 0) v += height * (1 + (int)(-v / height));
    return (int)v % height;
}

static void SCR_DrawDebugGraph(void) {
    int w = cls.glconfig.vidWidth;
    int height = cl_graphheight->integer;
    re.SetColor(g_color_table[0]);
    re.DrawStretchPic(0, (float)(cls.glconfig.vidHeight - height), (float)w, (float)height, 0, 0, 0, 0, cls.whiteShader);
    re.SetColor(NULL);
    for (int a = 0; a < w; a++) {
        int i = (scr_graphCount - 1 - a + DEBUGGRAPH_SAMPLES * 2) & (DEBUGGRAPH_SAMPLES - 1);
        int h = SCR_GraphBarHeight(scr_graph[i].value, cl_graphscale->integer, cl_graphshift->integer, height);
        if (h > 0) {
            re.DrawStretchPic((float)(w - 1 - a), (float)(cls.glconfig.vidHeight - h), 1, (float)h, 0, 0, 0, 0,
                              cls.whiteShader);
        }
    }
}

// == the frame

static void SCR_DrawDemoRecording(void) {
    if (!clc.demorecording || clc.spDemoRecording) return;
    int pos = FS_FTell(clc.demofile);
    char string[1024];
    Com_sprintf(string, sizeof(string), "RECORDING %s: %ik", clc.demoName, pos / 1024);
    SCR_DrawStringExt(320 - (int)strlen(string) * 4, 20, 8, string, g_color_table[COLOR_WHITE_INDEX], true);
}

static void SCR_DrawScreenField(int stereoFrame) {
    re.BeginFrame(stereoFrame);

    // menus on a screen wider than 4:3 leave no old pixels at the sides
    if (cls.state != CONN_ACTIVE && cls.state != CONN_CINEMATIC &&
        cls.glconfig.vidWidth * 480 > cls.glconfig.vidHeight * 640) {
        re.SetColor(g_color_table[0]);
        re.DrawStretchPic(0, 0, (float)cls.glconfig.vidWidth, (float)cls.glconfig.vidHeight, 0, 0, 0, 0,
                          cls.whiteShader);
        re.SetColor(NULL);
    }

    if (!uivm) {
        Com_DPrintf("draw screen without UI loaded\n");
        return;
    }

    if (!VM_Call(uivm, UI_IS_FULLSCREEN)) {
        switch (cls.state) {
        case CONN_CINEMATIC:
            SCR_DrawCinematic();
            break;
        case CONN_DISCONNECTED:
            // the menu is forced up whenever nothing else is going on
            SI_StopAllSounds();
            VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
            break;
        case CONN_CONNECTING:
        case CONN_CHALLENGING:
        case CONN_CONNECTED:
            VM_Call(uivm, UI_REFRESH, cls.realtime);
            VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, 0);
            break;
        case CONN_LOADING:
        case CONN_PRIMED:
            // the connect information over the view, so that a fast local load does not flash
            CL_CGameRendering(stereoFrame);
            VM_Call(uivm, UI_REFRESH, cls.realtime);
            VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, 1);
            break;
        case CONN_ACTIVE:
            CL_CGameRendering(stereoFrame);
            SCR_DrawDemoRecording();
            break;
        default:
            Com_Error(ERR_FATAL, "SCR_DrawScreenField: bad cls.state");
        }
    }

    if ((cls.keyCatchers & KEYCATCHER_UI) && uivm) VM_Call(uivm, UI_REFRESH, cls.realtime);

    Con_DrawConsole();

    if (cl_debugMove->integer || cl_debuggraph->integer || cl_timegraph->integer) SCR_DrawDebugGraph();
}

void SCR_UpdateScreen(void) {
    static int recursive;
    if (!scr_initialized) return;
    if (!re.BeginFrame || !re.EndFrame) return;  // no renderer yet, or between its restarts
    if (++recursive > 2) Com_Error(ERR_FATAL, "SCR_UpdateScreen: recursively called");
    recursive = 1;
    // an error unwinding out of a module's drawing must not leave the counter raised
    struct guard_t {
        ~guard_t() { recursive = 0; }
    } guard;

    if (cls.glconfig.stereoEnabled) {
        SCR_DrawScreenField(STEREO_LEFT);
        SCR_DrawScreenField(STEREO_RIGHT);
    } else {
        SCR_DrawScreenField(STEREO_CENTER);
    }
    if (com_speeds->integer) {
        re.EndFrame(&com_frontEndMsec, &com_backEndMsec);
    } else {
        re.EndFrame(NULL, NULL);
    }
}

void SCR_Init(void) {
    cl_timegraph = Cvar_Get("timegraph", "0", CVAR_CHEAT);
    cl_debuggraph = Cvar_Get("debuggraph", "0", CVAR_CHEAT);
    cl_graphheight = Cvar_Get("graphheight", "32", CVAR_CHEAT);
    cl_graphscale = Cvar_Get("graphscale", "1", CVAR_CHEAT);
    cl_graphshift = Cvar_Get("graphshift", "0", CVAR_CHEAT);
    scr_initialized = true;
}
