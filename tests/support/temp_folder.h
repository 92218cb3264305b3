#pragma once
// A fresh folder of its own for each test, under the system's temporary folder, removed with
// everything in it when the test ends. Tests that write files derive their fixture from it and
// use dir_.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace kv::test {

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp makes the name unique, so tests running at the same time never share a folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << "no temporary folder: " << pattern;
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path dir_;
};

}  // namespace kv::test
