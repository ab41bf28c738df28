// The bot library's test fixture: a clean fake host for each test, and at its end every block and
// file handle must have come back.
#pragma once

#include "tests/botlib/fake_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// A small bot file of tests/botlib/data, for the fake file system.
inline std::string Botlib_DataFile(const std::string &name) {
    std::ifstream f(std::string(VRELL3_SOURCE_DIR) + "/tests/botlib/data/" + name, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}

// Each test starts with a clean host and ends with every block and file handle returned.
class BotlibTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fake_Install();
    }
    void TearDown() override {
        EXPECT_TRUE(fake.blocks.empty()) << fake.blocks.size() << " blocks leaked";
        EXPECT_TRUE(fake.open.empty()) << "a file was left open";
    }
    std::string Prints() const {
        std::string all;
        for (auto &p : fake.prints) all += p.second;
        return all;
    }
};
