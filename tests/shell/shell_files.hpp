// The shell's state-file tests' fixture: a fresh temporary folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.hpp"

namespace kova {

class ShellFiles : public ::testing::Test {
protected:
    test::TempDir temp;
    std::filesystem::path root = temp.path;
};

}  // namespace kova
