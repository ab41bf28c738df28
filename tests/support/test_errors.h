// Running code that is expected to raise an engine error and getting the error's text back. Each
// call moves the scripted clock on, so that the error-burst rule never decides the level.
#pragma once

#include "../../common/common.h"
#include "core_fixture.h"
#include "sys_stub.h"

#include <gtest/gtest.h>
#include <string>

// The fatal error's text, or "" when f returned normally.
template <class F>
std::string Test_FatalText(F &&f) {
    Sys_StubAdvanceClock(1000);
    try {
        f();
    } catch (const testFatal_t &e) {
        Test_ClearFatal();
        return e.text;
    }
    return "";
}

// The drop error's text, or "" when f returned normally.
template <class F>
std::string Test_DropText(F &&f) {
    Sys_StubAdvanceClock(1000);
    try {
        f();
    } catch (const comError_t &e) {
        EXPECT_EQ(ERR_DROP, e.level);
        return com_errorMessage;
    }
    return "";
}
