// One-line edit fields (the console line, the chat line, the menus' text fields): typing in insert
// or overstrike mode, the editing keys, clipboard paste, and drawing with a blinking caret.
// Completion of the console line is Field_AutoComplete in common/completion.cpp.
#include "client.h"
#include "keys.h"

#include <ctype.h>

// Edits and draws one line of text held in a field as a buffer, a caret position and a scroll
// offset. Typed and pasted characters go through Field_CharEvent, editing keys through
// Field_KeyDownEvent. Both terminate the buffer and move a caret that lies outside the text to its
// end before they edit. Drawing picks the visible part from the scroll offset and may correct that
// offset. The overstrike flag is shared by all fields.
int key_overstrikeMode;

int Key_GetOverstrikeMode(void) { return key_overstrikeMode; }
void Key_SetOverstrikeMode(int state) { key_overstrikeMode = state; }

static int Field_Length(const field_t *edit) {
    // The bound keeps the scan inside the buffer even when a field arrives without a terminator.
    return (int)strnlen(edit->buffer, sizeof(edit->buffer) - 1);
}

void Field_Paste(field_t *edit) {
    char *cbd = Sys_GetClipboardData();
    if (!cbd) return;
    // Each byte is handled as if typed, so the length limit and the overstrike mode apply and line
    // breaks are dropped. The cast keeps bytes above 127 positive; as negative values they would
    // be rejected.
    for (int i = 0; cbd[i]; i++) Field_CharEvent(edit, (byte)cbd[i]);
    Z_Free(cbd);
}

void Field_CharEvent(field_t *edit, int ch) {
    edit->buffer[sizeof(edit->buffer) - 1] = 0;
    int len = Field_Length(edit);
    if (edit->cursor < 0 || edit->cursor > len) edit->cursor = len;

    if (ch == 'v' - 'a' + 1) {  // ctrl-v
        Field_Paste(edit);
        return;
    }
    if (ch == 'c' - 'a' + 1) {  // ctrl-c
        Field_Clear(edit);
        return;
    }
    if (ch == 'h' - 'a' + 1) {  // ctrl-h, backspace
        if (edit->cursor > 0) {
            // The count includes the terminator: with "abcd" and the caret at 2, three bytes move
            // down and leave "acd".
            memmove(edit->buffer + edit->cursor - 1, edit->buffer + edit->cursor, len + 1 - edit->cursor);
            edit->cursor--;
            if (edit->cursor < edit->scroll) edit->scroll--;
        }
        return;
    }
    if (ch == 'a' - 'a' + 1) {  // ctrl-a: the start of the line
        edit->cursor = 0;
        edit->scroll = 0;
        return;
    }
    if (ch == 'e' - 'a' + 1) {  // ctrl-e: the end, scrolled so that it shows
        edit->cursor = len;
        edit->scroll = len - edit->widthInChars;
        if (edit->scroll < 0) edit->scroll = 0;  // a short line is not scrolled before its start
        return;
    }
    if (ch < 32 || ch > 255) return;

    if (key_overstrikeMode) {
        // The last byte is reserved for the terminator. Before it, overstriking at the end of the
        // text lengthens the line.
        if (edit->cursor == MAX_EDIT_LINE - 1) return;
        edit->buffer[edit->cursor] = (char)ch;
    } else {
        if (len == MAX_EDIT_LINE - 1) return;
        memmove(edit->buffer + edit->cursor + 1, edit->buffer + edit->cursor, len + 1 - edit->cursor);
        edit->buffer[edit->cursor] = (char)ch;
    }
    edit->cursor++;
    if (edit->cursor >= edit->widthInChars) edit->scroll++;
    // Overstriking at the end has just replaced the old terminator, so a new one is needed.
    if (edit->cursor == len + 1) edit->buffer[edit->cursor] = 0;
}

void Field_KeyDownEvent(field_t *edit, int key) {
    edit->buffer[sizeof(edit->buffer) - 1] = 0;
    // Tested first, so that a paste with Shift does not reach the mode toggle at the end.
    if ((key == K_INS || key == K_KP_INS) && keys[K_SHIFT].down) {
        Field_Paste(edit);
        return;
    }
    int len = Field_Length(edit);
    if (edit->cursor < 0 || edit->cursor > len) edit->cursor = len;
    // tolower is only defined for byte values, so larger key codes pass unchanged.
    int lower = key >= 0 && key < 256 ? tolower(key) : key;

    if (key == K_DEL) {
        if (edit->cursor < len) memmove(edit->buffer + edit->cursor, edit->buffer + edit->cursor + 1, len - edit->cursor);
        return;
    }
    if (key == K_RIGHTARROW) {
        if (edit->cursor < len) edit->cursor++;
        if (edit->cursor >= edit->scroll + edit->widthInChars && edit->cursor <= len) edit->scroll++;
        return;
    }
    if (key == K_LEFTARROW) {
        if (edit->cursor > 0) edit->cursor--;
        if (edit->cursor < edit->scroll) edit->scroll--;
        return;
    }
    if (key == K_HOME || (lower == 'a' && keys[K_CTRL].down)) {
        edit->cursor = 0;
        return;
    }
    if (key == K_END || (lower == 'e' && keys[K_CTRL].down)) {
        edit->cursor = len;
        return;
    }
    if (key == K_INS) key_overstrikeMode = !key_overstrikeMode;
}

// == drawing

static void Field_VariableSizeDraw(field_t *edit, int x, int y, int size, bool showCursor) {
    int drawLen = edit->widthInChars;
    // One cell more than the text, for a caret standing behind the last character.
    int len = Field_Length(edit) + 1;
    int prestep;
    if (len <= drawLen) {
        prestep = 0;
    } else {
        if (edit->scroll + drawLen > len) {
            // 100 characters in a width of 78 give len 101, so scroll is at most 23.
            edit->scroll = len - drawLen;
            if (edit->scroll < 0) edit->scroll = 0;
        }
        prestep = edit->scroll;
    }
    if (prestep < 0) prestep = 0;  // a field scrolled before its start shows it from the start
    if (prestep > len - 1) prestep = len - 1;
    // Keeps the copy below from reading past the terminator.
    if (prestep + drawLen > len) drawLen = len - prestep;
    if (drawLen < 0) drawLen = 0;  // a module's field may claim any width
    if (drawLen >= MAX_STRING_CHARS) Com_Error(ERR_DROP, "drawLen >= MAX_STRING_CHARS");

    char str[MAX_STRING_CHARS];
    memcpy(str, edit->buffer + prestep, drawLen);
    str[drawLen] = 0;

    if (size == SMALLCHAR_WIDTH) {
        float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        SCR_DrawSmallStringExt(x, y, str, color, false);
    } else {
        SCR_DrawBigString(x, y, str, 1.0f);
    }

    if (!showCursor || (cls.realtime >> 8) & 1) return;  // the caret blinks every 256 ms
    int cursorChar = key_overstrikeMode ? 11 : 10;
    int printable = 0;  // the drawn text's length without its colour codes
    for (const char *s = str; *s;) {
        if (V_IsColorString(s)) {
            s += 2;
            continue;
        }
        printable++;
        s++;
    }
    // Cells taken by colour codes, which the caret must not count: "^1abc" has drawLen 6 and
    // printable 3, so i is 2 and a caret at 5 lands in cell 3, right behind the "c".
    int i = drawLen - printable - 1;
    if (size == SMALLCHAR_WIDTH) {
        SCR_DrawSmallChar(x + (edit->cursor - prestep - i) * size, y, cursorChar);
    } else {
        // The text is already drawn, so its buffer can carry the caret.
        str[0] = (char)cursorChar;
        str[1] = 0;
        SCR_DrawBigString(x + (edit->cursor - prestep - i) * size, y, str, 1.0f);
    }
}

void Field_Draw(field_t *edit, int x, int y, int width, bool showCursor) {
    Field_VariableSizeDraw(edit, x, y, SMALLCHAR_WIDTH, showCursor);
}

void Field_BigDraw(field_t *edit, int x, int y, int width, bool showCursor) {
    Field_VariableSizeDraw(edit, x, y, BIGCHAR_WIDTH, showCursor);
}
