// Key presses and typed characters from the event loop: the key state, the console toggle, the
// routing by key catchers to the console line, the chat line, the menu or the client-game module,
// and otherwise the key's binding into the command buffer. Also the console's and the chat
// line's keys. The binding table itself is cl_bind.cpp.
#include "client.h"
#include "keys.h"

#include "../sound/sound.h"

#include <ctype.h>

// CL_KeyEvent updates the shared table keys[] and then tests a press in a fixed order: console
// toggle, ending a demo, Escape, the catchers, and last the binding. A release takes a shorter
// way: it runs the release half of the binding no matter who catches keys, so a button held when a
// menu opens can still end. Buttons reach the input code as text such as "+forward 119 5000",
// holding key number and time. Typed characters come separately through CL_CharEvent.
// Key_ClearStates releases whatever is held when the console is toggled.
int anykeydown;

field_t chatField;
int chat_team;
// -1 means no single recipient. Any other value takes precedence over chat_team.
int chat_playerNum = -1;

int Key_GetCatcher(void) { return cls.keyCatchers; }

bool Key_AnyDown(void) { return anykeydown != 0; }

// == the console line and the chat line

static bool Key_CtrlDown(void) { return keys[K_CTRL].down != 0; }

// The range test comes first because tolower is defined only for values of an unsigned char.
static bool Key_IsLetter(int key, char letter) { return key >= 0 && key < 256 && tolower(key) == letter; }

// In a game "hello" becomes "cmd say hello" and "/kill" runs kill. Outside one, "status" is first
// rewritten to "\status", so history keeps it with its slash.
static void Console_Enter(void) {
    // outside a game every line is a command; in one, a line without a slash is chat
    if (cls.state != CONN_ACTIVE && g_consoleField.buffer[0] != '\\' && g_consoleField.buffer[0] != '/') {
        char temp[MAX_EDIT_LINE];
        V_strncpyz(temp, g_consoleField.buffer, sizeof(temp));
        Com_sprintf(g_consoleField.buffer, sizeof(g_consoleField.buffer), "\\%s", temp);
        // The text moved one place to the right, so the cursor follows it.
        g_consoleField.cursor++;
    }
    Com_Printf("]%s\n", g_consoleField.buffer);
    if (!g_consoleField.buffer[0]) return;  // only possible in a game

    if (g_consoleField.buffer[0] == '\\' || g_consoleField.buffer[0] == '/') {
        Cbuf_AddText(g_consoleField.buffer + 1);
    } else {
        Cbuf_AddText("cmd say ");
        Cbuf_AddText(g_consoleField.buffer);
    }
    Cbuf_AddText("\n");

    // Must come before the field is cleared, as the history takes the line from it.
    CL_AddHistoryLine(&g_consoleField);
    Field_Clear(&g_consoleField);
    g_consoleField.widthInChars = g_console_field_width;
    if (cls.state == CONN_DISCONNECTED) SCR_UpdateScreen();  // the command may take a while
}

void Console_Key(int key) {
    if (key == K_TAB) {
        Field_AutoComplete(&g_consoleField);
        return;
    }
    if (key == K_ENTER || key == K_KP_ENTER) {
        Console_Enter();
        return;
    }
    if (Key_IsLetter(key, 'l') && Key_CtrlDown()) {
        Cbuf_AddText("clear\n");
        return;
    }
    // The wheel with shift is tested here, ahead of the plain wheel further down, which would
    // otherwise scroll instead.
    if (key == K_UPARROW || key == K_KP_UPARROW || (key == K_MWHEELUP && keys[K_SHIFT].down) ||
        (Key_IsLetter(key, 'p') && Key_CtrlDown())) {
        CL_HistoryUp();
        return;
    }
    if (key == K_DOWNARROW || key == K_KP_DOWNARROW || (key == K_MWHEELDOWN && keys[K_SHIFT].down) ||
        (Key_IsLetter(key, 'n') && Key_CtrlDown())) {
        CL_HistoryDown();
        return;
    }
    if (key == K_PGUP) {
        Con_PageUp();
        return;
    }
    if (key == K_PGDN) {
        Con_PageDown();
        return;
    }
    if (key == K_MWHEELUP) {
        for (int i = Key_CtrlDown() ? 3 : 1; i > 0; i--) Con_PageUp();
        return;
    }
    if (key == K_MWHEELDOWN) {
        for (int i = Key_CtrlDown() ? 3 : 1; i > 0; i--) Con_PageDown();
        return;
    }
    // Without control, Home and End fall through to the field and move within the line.
    if (key == K_HOME && Key_CtrlDown()) {
        Con_Top();
        return;
    }
    if (key == K_END && Key_CtrlDown()) {
        Con_Bottom();
        return;
    }
    Field_KeyDownEvent(&g_consoleField, key);
}

static void Message_Close(void) {
    cls.keyCatchers &= ~KEYCATCHER_MESSAGE;
    Field_Clear(&chatField);
}

// The line goes straight to the server as a reliable command instead of through the local command
// buffer. Player 3 and text hi give: tell 3 "hi".
static void Message_Send(void) {
    const char *text = chatField.buffer;
    char buffer[MAX_STRING_CHARS];
    if (chat_playerNum != -1) {
        Com_sprintf(buffer, sizeof(buffer), "tell %i \"%s\"\n", chat_playerNum, text);
    } else if (chat_team) {
        Com_sprintf(buffer, sizeof(buffer), "say_team \"%s\"\n", text);
    } else {
        Com_sprintf(buffer, sizeof(buffer), "say \"%s\"\n", text);
    }
    CL_AddReliableCommand(buffer);
}

void Message_Key(int key) {
    if (key == K_ESCAPE) {
        Message_Close();
        return;
    }
    if (key == K_ENTER || key == K_KP_ENTER) {
        // An empty line, or one finished after the game ended, sends nothing but still closes the
        // chat line.
        if (chatField.buffer[0] && cls.state == CONN_ACTIVE) Message_Send();
        Message_Close();
        return;
    }
    Field_KeyDownEvent(&chatField, key);
}

// == bindings into the command buffer

// Calls each ';'-separated command of a binding, skipping blanks, control characters and ';'
// between them.
template <class F>
static void Key_ForEachCommand(const char *binding, F &&each) {
    char cmd[MAX_STRING_CHARS];
    const char *p = binding;
    for (;;) {
        while (*p && ((byte)*p <= ' ' || *p == ';')) p++;
        if (!*p) return;
        int len = 0;
        while (p[len] && p[len] != ';') len++;
        // A command too long for the buffer is cut, yet p moves on by the full length, so the rest
        // is not taken for another command.
        int kept = len < (int)sizeof(cmd) - 1 ? len : (int)sizeof(cmd) - 1;
        memcpy(cmd, p, kept);
        cmd[kept] = 0;
        each(cmd);
        p += len;
    }
}

static void CL_AddKeyDownCommands(int key, const char *binding, unsigned time) {
    // A binding that does not begin with a button goes in whole, and its separators are left to
    // the command buffer.
    if (binding[0] != '+') {
        Cbuf_AddText(binding);
        Cbuf_AddText("\n");
        return;
    }
    Key_ForEachCommand(binding, [&](const char *cmd) {
        if (cmd[0] == '+') {
            Cbuf_AddText(va("%s %i %i\n", cmd, key, (int)time));  // the button knows its key and time
        } else {
            Cbuf_AddText(cmd);
            Cbuf_AddText("\n");
        }
    });
}

// For "+speed;weapon 1" on key 119, a press at 5000 gives "+speed 119 5000" and "weapon 1"; the
// release at 5100 gives "-speed 119 5100" and "weapon 1" again. Commands ahead of the first button
// do not run at release.
static void CL_AddKeyUpCommands(int key, const char *binding, unsigned time) {
    // An unbound key may have no string at all, and the splitter reads its argument without a
    // test.
    if (!binding) return;
    bool buttonSeen = false;
    Key_ForEachCommand(binding, [&](const char *cmd) {
        if (cmd[0] == '+') {
            Cbuf_AddText(va("-%s %i %i\n", cmd + 1, key, (int)time));
            buttonSeen = true;
        } else if (buttonSeen) {
            Cbuf_AddText(cmd);
            Cbuf_AddText("\n");
        }
    });
}

// == events

static bool Key_IsConsoleToggle(int key) { return key == '`' || key == '~' || (key == K_ESCAPE && keys[K_SHIFT].down); }

// Closes one layer per press: the chat line, then the client game's, then the menu's. With none
// open it brings up the in-game menu, or leaves a demo or an unfinished connection.
static void Key_Escape(void) {
    if (cls.keyCatchers & KEYCATCHER_MESSAGE) {
        Message_Close();
        return;
    }
    if (cls.keyCatchers & KEYCATCHER_CGAME) {
        cls.keyCatchers &= ~KEYCATCHER_CGAME;
        if (cgvm) VM_Call(cgvm, CG_EVENT_HANDLING, 0);
        return;
    }
    if (cls.keyCatchers & KEYCATCHER_UI) {
        // The menu module decides itself what Escape means, so its catcher is left alone here.
        if (uivm) VM_Call(uivm, UI_KEY_EVENT, K_ESCAPE, 1);
        return;
    }
    if (cls.state == CONN_ACTIVE && !clc.demoplaying) {
        if (uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_INGAME);
        return;
    }
    // Run at once rather than queued, so the disconnection is complete before the main menu is
    // set.
    Cbuf_ExecuteText(EXEC_NOW, "disconnect\n");
    SI_StopAllSounds();
    if (uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
}

void CL_KeyEvent(int key, int down, int time) {
    if (key < 0 || key >= MAX_KEYS) return;
    keyState_t *k = &keys[key];
    k->down = down;
    if (down) {
        k->repeats++;
        // A held key sends repeated presses; only the first one counts toward anykeydown.
        if (k->repeats == 1) anykeydown++;
    } else {
        k->repeats = 0;
        // A key still held when Key_ClearStates reset the count sends its release later, which
        // would take the count below zero.
        if (--anykeydown < 0) anykeydown = 0;
    }

    // the console key cannot be rebound
    if (Key_IsConsoleToggle(key)) {
        if (!down) return;
        Con_ToggleConsole_f();
        // Keys held at this moment would otherwise keep their buttons down while the console takes
        // the input.
        Key_ClearStates();
        return;
    }

    // any key ends a demo or a cinematic
    if (down && (key < 128 || key == K_MOUSE1) && !cls.keyCatchers &&
        (clc.demoplaying || cls.state == CONN_CINEMATIC)) {
        if (!com_cameraMode->integer) {
            // Emptied so that the demo loop does not go on to the next one. The press then acts as
            // Escape and reaches the disconnect in Key_Escape.
            Cvar_Set("nextdemo", "");
            key = K_ESCAPE;
        }
    }

    if (key == K_ESCAPE && down) {
        Key_Escape();
        return;
    }

    if (!down) {
        // Comes before the modules are told, and regardless of catchers: the press may have gone
        // to the binding before a menu opened.
        CL_AddKeyUpCommands(key, k->binding, (unsigned)time);
        if ((cls.keyCatchers & KEYCATCHER_UI) && uivm) {
            VM_Call(uivm, UI_KEY_EVENT, key, 0);
        } else if ((cls.keyCatchers & KEYCATCHER_CGAME) && cgvm) {
            VM_Call(cgvm, CG_KEY_EVENT, key, 0);
        }
        return;
    }

    // The console lies on top of the rest, so it takes the key even when a menu or the chat line
    // is also open.
    if (cls.keyCatchers & KEYCATCHER_CONSOLE) {
        Console_Key(key);
    } else if (cls.keyCatchers & KEYCATCHER_UI) {
        if (uivm) VM_Call(uivm, UI_KEY_EVENT, key, 1);
    } else if (cls.keyCatchers & KEYCATCHER_CGAME) {
        if (cgvm) VM_Call(cgvm, CG_KEY_EVENT, key, 1);
    } else if (cls.keyCatchers & KEYCATCHER_MESSAGE) {
        Message_Key(key);
    } else if (cls.state == CONN_DISCONNECTED) {
        // With no connection and nothing catching keys, typing goes to the console line.
        Console_Key(key);
    } else if (keys[key].binding && keys[key].binding[0]) {
        CL_AddKeyDownCommands(key, keys[key].binding, (unsigned)time);
    } else if (key >= 200) {
        Com_Printf("%s is unbound, use controls menu to set.\n", Key_KeynumToString(key));
    }
}

void CL_CharEvent(int key) {
    if (key == '`' || key == '~' || key == 127) return;  // the console key and delete arrive as keys
    if (cls.keyCatchers & KEYCATCHER_CONSOLE) {
        Field_CharEvent(&g_consoleField, key);
    } else if (cls.keyCatchers & KEYCATCHER_UI) {
        // The flag lets the module tell a typed character from a key press with the same number.
        if (uivm) VM_Call(uivm, UI_KEY_EVENT, key | K_CHAR_FLAG, 1);
    } else if (cls.keyCatchers & KEYCATCHER_MESSAGE) {
        Field_CharEvent(&chatField, key);
    } else if (cls.state == CONN_DISCONNECTED) {
        Field_CharEvent(&g_consoleField, key);
    }
}

// Toggle keys get no release commands here, but their state is reset with the others. Time 0 tells
// IN_KeyUp that the moment is unknown, and it credits half a frame.
void Key_ClearStates(void) {
    anykeydown = 0;
    for (int i = 0; i < MAX_KEYS; i++) {
        if (keys[i].down && !Key_IsConsoleToggle(i)) {
            // released as a key up: held buttons end
            CL_AddKeyUpCommands(i, keys[i].binding, 0);
            if ((cls.keyCatchers & KEYCATCHER_UI) && uivm) {
                VM_Call(uivm, UI_KEY_EVENT, i, 0);
            } else if ((cls.keyCatchers & KEYCATCHER_CGAME) && cgvm) {
                VM_Call(cgvm, CG_KEY_EVENT, i, 0);
            }
        }
        keys[i].down = 0;
        keys[i].repeats = 0;
    }
}
