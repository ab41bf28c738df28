// The info-string fuzz target's entry run as a unit test: fed thousands of times an input that
// makes the engine warn on every run, as a long fuzzing run does, the platform stand-in must keep
// its captured output within its bound, and keep the newest of it.
#include "tests/common/info_fuzz.cpp"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <string>

// Ended a fuzzing run when the stand-in kept all output: each run warns about its backslashes.
static const char warningInput[] = "\x02%\\{A\\\\{A\\c\\{w\\\\~^\\\\{A\\\\{{A\\\\{h\\\\{A\\\\~^\\\\{A\\\\{A\\\xc0\\{A\\";

TEST(InfoFuzzTest, OutputStaysBoundedOverALongRun) {
    const uint8_t *data = (const uint8_t *)warningInput;
    size_t size = sizeof(warningInput) - 1;
    Sys_StubTakeOutput();
    LLVMFuzzerTestOneInput(data, size);
    std::string once = Sys_StubTakeOutput();
    ASSERT_NE("", once);

    // Three times the bound, never taken in between.
    size_t runs = 3 * SYS_STUB_MAX_OUTPUT / once.size() + 1;
    for (size_t i = 0; i < runs; i++) LLVMFuzzerTestOneInput(data, size);
    std::string kept = Sys_StubTakeOutput();
    EXPECT_LE(kept.size(), (size_t)SYS_STUB_MAX_OUTPUT);
    EXPECT_GE(kept.size(), (size_t)SYS_STUB_MAX_OUTPUT / 2);
    ASSERT_GE(kept.size(), once.size());
    EXPECT_EQ(once, kept.substr(kept.size() - once.size()));  // the newest run's warnings are kept
}
