// The one-line edit field: typing in insert and overstrike mode, the control characters, the
// editing keys with the caret and the scroll position, and clipboard paste.
#include "client/keys.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class FieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_InitCore();
        Field_Clear(&f);
        f.widthInChars = 10;
        key_overstrikeMode = 0;
        keys[K_SHIFT].down = keys[K_CTRL].down = 0;
        Sys_StubSetClipboard(NULL);
    }
    void Type(const std::string &text) {
        for (char c : text) Field_CharEvent(&f, (byte)c);
    }
    void Keys(std::initializer_list<int> list) {
        for (int k : list) Field_KeyDownEvent(&f, k);
    }
    void Expect(const char *text, int cursor, int scroll) {
        EXPECT_STREQ(text, f.buffer);
        EXPECT_EQ(cursor, f.cursor);
        EXPECT_EQ(scroll, f.scroll);
    }
    field_t f;
};

TEST_F(FieldTest, InsertDeleteAndCaretMoves) {
    Type("helo");
    Expect("helo", 4, 0);
    Keys({K_LEFTARROW});
    Type("l");
    Expect("hello", 4, 0);
    Keys({K_HOME});
    Expect("hello", 0, 0);
    Keys({K_DEL});
    Expect("ello", 0, 0);
    Keys({K_LEFTARROW});  // at the start: stays
    Expect("ello", 0, 0);
    Keys({K_END, K_RIGHTARROW});
    Expect("ello", 4, 0);
    Type("\b\b");
    Expect("el", 2, 0);
    Keys({K_DEL});  // nothing after the caret
    Expect("el", 2, 0);
    Type("\x01");  // ctrl-a
    Expect("el", 0, 0);
    Type("\x05");  // ctrl-e on a line shorter than the field does not scroll before its start
    Expect("el", 2, 0);
    keys[K_CTRL].down = 1;
    Keys({'A'});
    Expect("el", 0, 0);
    Keys({'e'});
    Expect("el", 2, 0);
    Type("\x03");  // ctrl-c
    Expect("", 0, 0);
    Type("\x02\x1b");  // other control characters are ignored
    Expect("", 0, 0);
}

TEST_F(FieldTest, OverstrikeReplaces) {
    Type("abcd");
    Keys({K_INS});
    EXPECT_EQ(1, Key_GetOverstrikeMode());
    Keys({K_HOME});
    Type("XY");
    Expect("XYcd", 2, 0);
    Keys({K_END});
    Type("e");  // at the end it extends the text
    Expect("XYcde", 5, 0);
    Keys({K_INS});
    EXPECT_EQ(0, Key_GetOverstrikeMode());
}

TEST_F(FieldTest, ScrollFollowsTheCaret) {
    Type("0123456789ab");  // the caret reaches the width at the 10th character
    Expect("0123456789ab", 12, 3);
    Type("\x05");
    Expect("0123456789ab", 12, 2);
    Keys({K_LEFTARROW, K_LEFTARROW, K_LEFTARROW, K_LEFTARROW, K_LEFTARROW, K_LEFTARROW, K_LEFTARROW,
          K_LEFTARROW, K_LEFTARROW, K_LEFTARROW, K_LEFTARROW});
    Expect("0123456789ab", 1, 1);
    Keys({K_LEFTARROW});
    Expect("0123456789ab", 0, 0);
    for (int i = 0; i < 10; i++) Keys({K_RIGHTARROW});
    Expect("0123456789ab", 10, 1);
    Type("\b\b");  // backspace moves the scroll back only when the caret passes it
    Expect("01234567ab", 8, 1);
}

TEST_F(FieldTest, AFullFieldTakesNoMore) {
    std::string full(MAX_EDIT_LINE - 1, 'x');
    Type(full);
    EXPECT_EQ(full, f.buffer);
    Type("y");  // the 256th character: nothing in insert mode
    EXPECT_EQ(full, f.buffer);
    EXPECT_EQ(MAX_EDIT_LINE - 1, f.cursor);
    Keys({K_INS});
    Type("y");  // nor in overstrike mode with the caret at the end
    EXPECT_EQ(full, f.buffer);
    Keys({K_LEFTARROW});
    Type("y");
    EXPECT_EQ(full.substr(0, MAX_EDIT_LINE - 2) + "y", f.buffer);
}

TEST_F(FieldTest, PasteFeedsTheClipboardThroughTyping) {
    Sys_StubSetClipboard("say hi\tthere");  // control characters are dropped like typed ones
    Type("\x16");  // ctrl-v
    Expect("say hithere", 11, 2);
    keys[K_SHIFT].down = 1;
    Sys_StubSetClipboard("!");
    Keys({K_KP_INS});
    EXPECT_STREQ("say hithere!", f.buffer);
    EXPECT_EQ(0, Key_GetOverstrikeMode());  // shift+insert pastes, it does not toggle
    Sys_StubSetClipboard(NULL);
    Keys({K_INS});
    EXPECT_STREQ("say hithere!", f.buffer);
}

}  // namespace
