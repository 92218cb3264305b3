#pragma once
// A fresh folder of its own, under the system's temporary folder, removed with everything in it
// when it goes: TempFolder for one test body, TempFolderTest as a fixture (tests that write files
// derive their fixture from it and use dir_).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace kv::test {

// mkdtemp makes the name unique, so tests running at the same time never share a folder.
// Empty when no folder could be made.
inline std::filesystem::path makeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kv-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

class TempFolder {
public:
    TempFolder() : path_(makeTempFolder()) { EXPECT_FALSE(path_.empty()) << "no temporary folder"; }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = makeTempFolder();
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path dir_;
};

}  // namespace kv::test
