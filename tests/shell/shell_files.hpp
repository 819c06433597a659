// The shell's state-file tests' fixture: a fresh temporary folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_env.hpp"

namespace kova {

class ShellFiles : public ::testing::Test {
protected:
    void SetUp() override { root = test::make_temp_folder("kova-shell-test-"); }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
};

}  // namespace kova
