// The in-game console: the ring of coloured character cells that every print lands in, the notify
// lines over the game view, the slide, the drawing of the text, the command line and the chat
// line, and the console's commands. Its keys are Console_Key (cl_keys.cpp).
#include "client.h"
#include "keys.h"

#define NUM_CON_TIMES 4    // notify lines
// The number of lines follows from the width, and cells left over stay unused: a width of 78 would
// give 420 lines and leave 8 cells.
#define CON_TEXTSIZE 32768  // cells
#define CON_BLANK 0x0720  // a white blank

// Line numbers such as current and display keep growing and are turned into a row by the modulo
// only when cells are touched. Once laid out, current is at least totallines - 1, so the oldest
// line held, current - totallines + 1, is never negative.
typedef struct {
    bool initialized;
    uint16_t text[CON_TEXTSIZE];  // character in the low byte, colour 0-7 in the high byte
    int current;    // line being written; its row is current % totallines
    // Stays below linewidth between characters, because a full line is ended at once.
    int x;          // column of the next character
    int display;    // bottom line shown
    int linewidth;  // -1 before the first print
    int totallines;
    float xadjust;      // left offset of the text, screen pixels
    float displayFrac;  // height drawn now, fraction of the screen
    float finalFrac;    // height it slides to
    int vislines;       // pixel height drawn last
    int times[NUM_CON_TIMES];  // cls.realtime of each notify line's print, 0 = none
    vec4_t color;              // of the input prompt
} console_t;

static console_t con;

static cvar_t *con_notifytime;
static cvar_t *scr_conspeed;

static const char *const CON_VERSION_TEXT = "Tarn 1.33+lu";

// == the text

static void Con_ClearCells(uint16_t *cells, int count) {
    for (int i = 0; i < count; i++) cells[i] = CON_BLANK;
}

// Hides the notify lines by forgetting their times; the text itself stays in the ring.
void Con_ClearNotify(void) {
    for (int &t : con.times) t = 0;
}

// The width is fixed; the first print lays the ring out, keeping any old text bottom-aligned.
static void Con_CheckResize(void) {
    int width = CON_LINEWIDTH;
    if (width == con.linewidth) return;
    int oldwidth = con.linewidth;
    int oldtotallines = con.totallines;
    con.linewidth = width;
    con.totallines = CON_TEXTSIZE / con.linewidth;
    // The width is 0 if a frame was drawn before anything was printed, and -1 on the first print.
    // Either way there is no old layout to copy, and oldtotallines may be 0, which the modulo
    // below could not take.
    if (oldwidth <= 0) {
        Con_ClearCells(con.text, CON_TEXTSIZE);
    } else {
        // The rows change place within the same array, so they are read from a copy. It is static
        // to keep its 64 KB off the stack.
        static uint16_t tbuf[CON_TEXTSIZE];
        memcpy(tbuf, con.text, sizeof(tbuf));
        Con_ClearCells(con.text, CON_TEXTSIZE);
        int numlines = oldtotallines < con.totallines ? oldtotallines : con.totallines;
        int numchars = oldwidth < con.linewidth ? oldwidth : con.linewidth;
        for (int i = 0; i < numlines; i++) {
            for (int j = 0; j < numchars; j++) {
                // i counts back from the newest line, which goes to the bottom row. Adding
                // oldtotallines keeps the sum from going negative: with 10 old rows and current
                // 12, i = 3 reads row 19 % 10 = 9.
                con.text[(con.totallines - 1 - i) * con.linewidth + j] =
                    tbuf[((con.current - i + oldtotallines) % oldtotallines) * oldwidth + j];
            }
        }
    }
    Con_ClearNotify();
    // Starting at the last row instead of 0 makes every row of the ring count as an earlier line,
    // which keeps the subtractions in the drawing, dump and lookup code from going below zero.
    con.current = con.totallines - 1;
    con.display = con.current;
}

static void Con_Linefeed(bool skipNotify) {
    // Stamps the line being finished, before current moves on; a skipped line gets 0 and so does
    // not show over the game.
    if (con.current >= 0) con.times[con.current % NUM_CON_TIMES] = skipNotify ? 0 : cls.realtime;
    con.x = 0;
    // Compared before current goes up, since afterwards the two would never match. A view scrolled
    // back keeps its place.
    if (con.display == con.current) con.display++;  // a console at the bottom follows the text
    con.current++;
    // Once the ring has wrapped, the new row still holds the oldest line, so it is blanked before
    // use.
    Con_ClearCells(&con.text[(con.current % con.totallines) * con.linewidth], con.linewidth);
}

void CL_ConsolePrint(const char *txt) {
    bool skipNotify = false;
    if (!strncmp(txt, "[skipnotify]", 12)) {
        skipNotify = true;
        txt += 12;
    }
    // The pointer is tested too, since prints can arrive before the cvar is registered.
    if (cl_noprint && cl_noprint->integer) return;
    if (!con.initialized) {
        con.color[0] = con.color[1] = con.color[2] = con.color[3] = 1.0f;
        // A width of -1 can't equal the real one, so the resize below is sure to lay out and blank
        // the ring.
        con.linewidth = -1;
        Con_CheckResize();
        con.initialized = true;
    }

    int color = COLOR_WHITE_INDEX;
    for (int c; (c = (byte)*txt) != 0;) {
        // A caret and the character after it set the colour and take up no cell: for "^1" the code
        // is 49 & 7 = 1. A caret followed by another caret, or ending the text, is printed as it
        // is.
        if (c == '^' && txt[1] && txt[1] != '^') {
            color = txt[1] & 7;
            txt += 2;
            continue;
        }
        // a word that fits on a line of its own does not start at the end of this one
        int l;
        for (l = 0; l < con.linewidth; l++) {
            if ((byte)txt[l] <= ' ') break;
        }
        // At width 78 and column 70, a word of 8 moves to the next line, as 70 + 8 reaches 78,
        // while one of 7 stays. If l ran up to the full width, the word fits on no line and is
        // broken at the edge instead.
        if (l != con.linewidth && con.x + l >= con.linewidth) Con_Linefeed(skipNotify);
        txt++;
        switch (c) {
        case '\n':
            Con_Linefeed(skipNotify);
            break;
        case '\r':
            con.x = 0;
            break;
        default:
            // Colour goes in the high byte and the character in the low one: a red 'A' is (1 << 8)
            // | 65 = 0x0141.
            con.text[(con.current % con.totallines) * con.linewidth + con.x] = (uint16_t)((color << 8) | c);
            con.x++;
            if (con.x >= con.linewidth) Con_Linefeed(skipNotify);
            break;
        }
    }

    if (con.current >= 0) {
        if (skipNotify) {
            // Text ending in a newline has already moved on to a fresh line, so the slot to
            // silence is the one before. At current 8 the slot is 0, and the step back to -1 wraps
            // to 3.
            int prev = con.current % NUM_CON_TIMES - 1;
            if (prev < 0) prev = NUM_CON_TIMES - 1;
            con.times[prev] = 0;
        } else {
            con.times[con.current % NUM_CON_TIMES] = cls.realtime;
        }
    }
}

// == sliding, scrolling and closing

void Con_RunConsole(void) {
    con.finalFrac = (cls.keyCatchers & KEYCATCHER_CONSOLE) ? 0.5f : 0.0f;
    // Speed is in screen heights per second: at 3 and a frame of 16 ms the step is 0.048, so half
    // a screen takes about a sixth of a second.
    float step = scr_conspeed->value * cls.realFrametime * 0.001f;
    if (con.finalFrac < con.displayFrac) {
        con.displayFrac -= step;
        // The clamp makes the slide land exactly on its target. Con_DrawConsole tests displayFrac
        // against zero, so a small remainder would keep the notify lines from coming back.
        if (con.finalFrac > con.displayFrac) con.displayFrac = con.finalFrac;
    } else if (con.finalFrac > con.displayFrac) {
        con.displayFrac += step;
        if (con.finalFrac < con.displayFrac) con.displayFrac = con.finalFrac;
    }
}

void Con_PageUp(void) {
    con.display -= 2;
    // Stops at the oldest line the ring still holds; going further would show rows already reused
    // for newer text.
    if (con.current - con.display >= con.totallines) con.display = con.current - con.totallines + 1;
}

void Con_PageDown(void) {
    con.display += 2;
    if (con.display > con.current) con.display = con.current;
}

void Con_Top(void) {
    con.display = con.totallines;
    if (con.current - con.display >= con.totallines) con.display = con.current - con.totallines + 1;
}

void Con_Bottom(void) { con.display = con.current; }

void Con_Close(void) {
    if (!com_cl_running || !com_cl_running->integer) return;
    Field_Clear(&g_consoleField);
    Con_ClearNotify();
    cls.keyCatchers &= ~KEYCATCHER_CONSOLE;
    con.finalFrac = 0;
    con.displayFrac = 0;  // gone at once, no slide
}

void Con_SetLineWidth(int widthInChars) {
    // The global outlives the field's current state: Con_Init and Con_ToggleConsole_f copy it into
    // the field again, while the second assignment takes effect at once.
    g_console_field_width = widthInChars;
    g_consoleField.widthInChars = widthInChars;
}

// == commands

void Con_ToggleConsole_f(void) {
    // closing the full-screen console of a disconnected client starts the demo loop
    if (cls.state == CONN_DISCONNECTED && cls.keyCatchers == KEYCATCHER_CONSOLE) {
        Cbuf_AddText("d1\n");
        cls.keyCatchers = 0;
        return;
    }
    Field_Clear(&g_consoleField);
    g_consoleField.widthInChars = g_console_field_width;
    Con_ClearNotify();
    // Only the key bit flips here; Con_RunConsole sees it on its next run and slides the console
    // towards the new height.
    cls.keyCatchers ^= KEYCATCHER_CONSOLE;
}

static void Con_OpenChat(int playerNum, int team, int width) {
    chat_playerNum = playerNum;
    chat_team = team;
    Field_Clear(&chatField);
    chatField.widthInChars = width;
    // Being a toggle, the same command closes a chat line that is already open.
    cls.keyCatchers ^= KEYCATCHER_MESSAGE;
}

static void Con_MessageMode_f(void) { Con_OpenChat(-1, 0, 30); }
// The field is five characters narrower than for "say" because Con_DrawNotify starts it five cells
// further right, after the longer label.
static void Con_MessageMode2_f(void) { Con_OpenChat(-1, 1, 25); }

// A private line to the player the client-game module names; nothing without one.
static void Con_TellMode(int entry) {
    if (!cgvm) return;
    int player = VM_Call(cgvm, entry);
    if (player < 0 || player >= MAX_CLIENTS) {
        chat_playerNum = -1;
        return;
    }
    Con_OpenChat(player, 0, 30);
}

static void Con_MessageMode3_f(void) { Con_TellMode(CG_CROSSHAIR_PLAYER); }
static void Con_MessageMode4_f(void) { Con_TellMode(CG_LAST_ATTACKER); }

static void Con_Clear_f(void) {
    // The write position is left alone, so a line in progress continues at its column with blanks
    // before it.
    Con_ClearCells(con.text, CON_TEXTSIZE);
    Con_Bottom();
}

static void Con_Dump_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: condump <filename>\n");
        return;
    }
    Com_Printf("Dumped console text to %s.\n", Cmd_Argv(1));
    fileHandle_t f = FS_FOpenFileWrite(Cmd_Argv(1));
    if (!f) {
        Com_Printf("ERROR: couldn't open.\n");
        return;
    }
    if (!con.initialized) {
        FS_FCloseFile(f);
        return;
    }
    // the line being written is left out while nothing stands on it yet
    int last = con.x ? con.current : con.current - 1;
    int l;
    // Skips the empty lines at the old end of the ring, so a console with little text does not
    // dump hundreds of blank ones. The next loop carries on from where l stops.
    for (l = con.current - con.totallines + 1; l <= last; l++) {
        const uint16_t *line = con.text + (l % con.totallines) * con.linewidth;
        int x;
        for (x = 0; x < con.linewidth; x++) {
            if ((line[x] & 0xff) != ' ') break;
        }
        if (x != con.linewidth) break;
    }
    char buffer[CON_LINEWIDTH + 2];
    for (; l <= last; l++) {
        const uint16_t *line = con.text + (l % con.totallines) * con.linewidth;
        int len = 0;
        for (int i = 0; i < con.linewidth; i++) {
            buffer[i] = (char)(line[i] & 0xff);
            // len ends up just past the last character that is not a space, which trims the
            // padding; a blank line in the middle is written as a lone newline.
            if (buffer[i] != ' ') len = i + 1;
        }
        buffer[len] = '\n';
        FS_Write(buffer, len + 1, f);
    }
    FS_FCloseFile(f);
}

void Con_Init(void) {
    con_notifytime = Cvar_Get("con_notifytime", "3", 0);
    scr_conspeed = Cvar_Get("scr_conspeed", "3", 0);
    Field_Clear(&g_consoleField);
    g_consoleField.widthInChars = g_console_field_width;
    for (field_t &line : historyEditLines) {
        Field_Clear(&line);
        line.widthInChars = g_console_field_width;
    }
    // Comes after the history lines are cleared, as clearing them later would wipe what was
    // loaded.
    CL_LoadConsoleHistory();
    Cmd_AddCommand("toggleconsole", Con_ToggleConsole_f);
    Cmd_AddCommand("messagemode", Con_MessageMode_f);
    Cmd_AddCommand("messagemode2", Con_MessageMode2_f);
    Cmd_AddCommand("messagemode3", Con_MessageMode3_f);
    Cmd_AddCommand("messagemode4", Con_MessageMode4_f);
    Cmd_AddCommand("clear", Con_Clear_f);
    Cmd_AddCommand("condump", Con_Dump_f);
}

// == drawing

static void Con_DrawCells(const uint16_t *text, float x0, int y, int *currentColor) {
    for (int x = 0; x < con.linewidth; x++) {
        if ((text[x] & 0xff) == ' ') continue;
        int color = (text[x] >> 8) & 7;
        if (color != *currentColor) {
            *currentColor = color;
            re.SetColor(g_color_table[color]);
        }
        SCR_DrawSmallChar((int)(x0 + (x + 1) * SMALLCHAR_WIDTH), y, text[x] & 0xff);
    }
}

static void Con_DrawInput(void) {
    // A console sliding shut no longer takes keys, so it shows no prompt; the full-screen one of a
    // disconnected client does.
    if (cls.state != CONN_DISCONNECTED && !(cls.keyCatchers & KEYCATCHER_CONSOLE)) return;
    int y = con.vislines - SMALLCHAR_HEIGHT * 2;
    re.SetColor(con.color);
    SCR_DrawSmallChar((int)con.xadjust + 1 * SMALLCHAR_WIDTH, y, ']');
    Field_Draw(&g_consoleField, (int)con.xadjust + 2 * SMALLCHAR_WIDTH, y, SCREEN_WIDTH - 3 * SMALLCHAR_WIDTH, true);
}

#define PM_INTERMISSION 5

static void Con_DrawNotify(void) {
    int currentColor = COLOR_WHITE_INDEX;
    re.SetColor(g_color_table[currentColor]);
    // v moves down only for lines actually drawn, so expired ones leave no gap, and the chat line
    // then goes right below the last of them.
    int v = 0;
    for (int i = con.current - NUM_CON_TIMES + 1; i <= con.current; i++) {
        if (i < 0) continue;
        int time = con.times[i % NUM_CON_TIMES];
        if (time == 0) continue;
        if (cls.realtime - time > con_notifytime->value * 1000) continue;
        if (cl.snap.ps.pm_type != PM_INTERMISSION && (cls.keyCatchers & (KEYCATCHER_UI | KEYCATCHER_CGAME))) continue;
        Con_DrawCells(con.text + (i % con.totallines) * con.linewidth, cl_conXOffset->integer + con.xadjust, v,
                      &currentColor);
        v += SMALLCHAR_HEIGHT;
    }
    re.SetColor(NULL);
    if (cls.keyCatchers & (KEYCATCHER_UI | KEYCATCHER_CGAME)) return;
    if (cls.keyCatchers & KEYCATCHER_MESSAGE) {
        int skip;
        if (chat_team) {
            SCR_DrawBigString(8, v, "say_team:", 1.0f);
            // Label length plus one cell: "say_team:" has nine characters, "say:" has four.
            skip = 10;
        } else {
            SCR_DrawBigString(8, v, "say:", 1.0f);
            skip = 5;
        }
        Field_BigDraw(&chatField, skip * BIGCHAR_WIDTH, v, SCREEN_WIDTH - (skip + 1) * BIGCHAR_WIDTH, true);
    }
}

static void Con_DrawSolidConsole(float frac) {
    // lines is in real pixels, for the small characters, while y below is in the virtual screen
    // units that SCR_DrawPic and SCR_FillRect take; both come from the same fraction.
    int lines = (int)(cls.glconfig.vidHeight * frac);
    if (lines <= 0) return;
    if (lines > cls.glconfig.vidHeight) lines = cls.glconfig.vidHeight;

    con.xadjust = 0;
    SCR_AdjustFrom640(&con.xadjust, NULL, NULL, NULL);

    // Two units are kept for the red bar, which ends at the console's lower edge: at half of a 480
    // high screen the picture stops at 238.
    float y = frac * SCREEN_HEIGHT - 2;
    if (y < 1) {
        y = 0;
    } else {
        SCR_DrawPic(0, 0, SCREEN_WIDTH, y, cls.consoleShader);
    }
    const vec4_t red = {1.0f, 0.0f, 0.0f, 1.0f};
    SCR_FillRect(0, y, SCREEN_WIDTH, 2, red);

    re.SetColor(red);
    int versionLength = (int)strlen(CON_VERSION_TEXT);
    for (int i = 0; i < versionLength; i++) {
        SCR_DrawSmallChar(cls.glconfig.vidWidth - (versionLength - i) * SMALLCHAR_WIDTH,
                          lines - (SMALLCHAR_HEIGHT + SMALLCHAR_HEIGHT / 2), CON_VERSION_TEXT[i]);
    }

    con.vislines = lines;
    int rows = (lines - SMALLCHAR_WIDTH) / SMALLCHAR_WIDTH;
    // The bottom text row sits three character heights up, one above the prompt that Con_DrawInput
    // places at two.
    int ty = lines - SMALLCHAR_HEIGHT * 3;
    if (con.display != con.current) {
        // scrolled back: a row of carets says so
        re.SetColor(red);
        for (int x = 0; x < con.linewidth; x += 4) SCR_DrawSmallChar((int)con.xadjust + (x + 1) * SMALLCHAR_WIDTH, ty, '^');
        ty -= SMALLCHAR_HEIGHT;
        rows--;
    }
    int row = con.display;
    // With nothing on the line being written, drawing starts one line earlier so the bottom row
    // isn't wasted.
    if (con.x == 0) row--;
    int currentColor = COLOR_WHITE_INDEX;
    re.SetColor(g_color_table[currentColor]);
    for (int i = 0; i < rows; i++, ty -= SMALLCHAR_HEIGHT, row--) {
        if (row < 0) break;
        if (con.current - row >= con.totallines) continue;  // older than the ring holds
        Con_DrawCells(con.text + (row % con.totallines) * con.linewidth, con.xadjust, ty, &currentColor);
    }
    Con_DrawInput();
    re.SetColor(NULL);
}

void Con_DrawConsole(void) {
    // Needed before any drawing, because the rows are found modulo totallines, which is 0 until
    // the ring is laid out.
    Con_CheckResize();
    if (cls.state == CONN_DISCONNECTED && !(cls.keyCatchers & (KEYCATCHER_UI | KEYCATCHER_CGAME))) {
        Con_DrawSolidConsole(1.0f);
        return;
    }
    if (con.displayFrac) {
        Con_DrawSolidConsole(con.displayFrac);
    } else if (cls.state == CONN_ACTIVE) {
        Con_DrawNotify();
    }
}

// Gives the cells of the line that many steps before the current one, 0 being the line in
// progress, or NULL if the ring doesn't hold it. The result points into the ring: linewidth cells
// with no terminator, which later prints may overwrite.
const uint16_t *Con_Line(int back) {
    if (!con.initialized || back < 0 || back >= con.totallines) return NULL;
    return con.text + ((con.current - back) % con.totallines) * con.linewidth;
}
