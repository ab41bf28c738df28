// Keys, bindings, the one-line edit fields, the console's command line with its history, the chat
// line, the console and the 2-D screen drawing: what the client's files of these share among
// themselves and with the module system calls. The rest of the engine uses client/client.h.
#pragma once

#include "../common/common.h"
#include "../include/keycodes.h"

// == keys and bindings (cl_keys.cpp, cl_bind.cpp)
typedef struct {
    int down;
    int repeats;    // presses since it went down, for auto-repeat
    char *binding;  // zone text, NULL when none
} keyState_t;

extern keyState_t keys[MAX_KEYS];
extern int anykeydown;  // keys down, never below 0
extern int key_overstrikeMode;

int Key_StringToKeynum(const char *str);    // -1 for no key
const char *Key_KeynumToString(int keynum);  // a shared static buffer for unnamed keys
void Key_SetBinding(int keynum, const char *binding);
const char *Key_GetBinding(int keynum);  // "" outside the key range, NULL when unbound
int Key_GetKey(const char *binding);     // the first key bound to it, -1 for none
int Key_IsDown(int keynum);
int Key_GetOverstrikeMode(void);
void Key_SetOverstrikeMode(int state);

// == edit fields (cl_field.cpp)
void Field_CharEvent(field_t *edit, int ch);
void Field_KeyDownEvent(field_t *edit, int key);
void Field_Paste(field_t *edit);
void Field_Draw(field_t *edit, int x, int y, int width, bool showCursor);     // 8-pixel characters
void Field_BigDraw(field_t *edit, int x, int y, int width, bool showCursor);  // 16-unit characters

// == the console's command line and its history (cl_history.cpp)
#define COMMAND_HISTORY 32
#define MAX_CONSOLE_SAVE_BUFFER 1024  // characters of "v3history"
#define CONSOLE_HISTORY_FILE "v3history"

extern field_t g_consoleField;
extern int g_console_field_width;  // 78 until the renderer starts
extern field_t historyEditLines[COMMAND_HISTORY];
extern int nextHistoryLine;  // lines ever entered
extern int historyLine;      // the line being browsed

void CL_LoadConsoleHistory(void);
void CL_SaveConsoleHistory(void);
// An entered line joins the history (unless it sets a password) and the history file is written.
void CL_AddHistoryLine(const field_t *line);
bool CL_LineSetsSecret(const char *line);
void CL_HistoryUp(void);    // the console line becomes the previous history line
void CL_HistoryDown(void);  // the next one, or empty past the newest

// == the chat line (cl_keys.cpp)
extern field_t chatField;
extern int chat_team;
extern int chat_playerNum;  // -1 for public or team chat

// == the console (cl_console.cpp)
#define CON_LINEWIDTH 78  // characters of a console line

void Console_Key(int key);  // a key pressed in the open console or the disconnected screen
void Message_Key(int key);  // a key pressed on the chat line
void Con_DrawConsole(void);
void Con_ToggleConsole_f(void);
void Con_PageUp(void);
void Con_PageDown(void);
void Con_Top(void);
void Con_Bottom(void);
// The cells of line back lines before the one being written (0), CON_LINEWIDTH of them: the
// character in the low byte, the colour in the high byte. NULL before the first print or past the
// ring.
const uint16_t *Con_Line(int back);

// == 2-D drawing on the 640x480 virtual screen (cl_scrn.cpp)
#define SCREEN_WIDTH 640
#define SCREEN_HEIGHT 480
#define SMALLCHAR_WIDTH 8  // screen pixels
#define SMALLCHAR_HEIGHT 16
#define BIGCHAR_WIDTH 16  // virtual units
#define BIGCHAR_HEIGHT 16

void SCR_AdjustFrom640(float *x, float *y, float *w, float *h);  // any may be NULL
void SCR_FillRect(float x, float y, float width, float height, const float *color);
void SCR_DrawPic(float x, float y, float width, float height, int hShader);
void SCR_DrawChar(int x, int y, float size, int ch);
void SCR_DrawSmallChar(int x, int y, int ch);  // screen pixels
void SCR_DrawStringExt(int x, int y, float size, const char *string, const float *setColor, bool forceColor);
void SCR_DrawBigString(int x, int y, const char *s, float alpha);
void SCR_DrawBigStringColor(int x, int y, const char *s, const float *color);
void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, bool forceColor);
int SCR_GraphBarHeight(float v, int scale, int shift, int height);  // of one debug graph sample
void SCR_DrawCinematic(void);
