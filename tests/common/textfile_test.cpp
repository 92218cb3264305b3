#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/textfile.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(SplitLines, AcceptsCrLfAndLf) {
    using V = std::vector<std::string>;
    EXPECT_EQ(splitLines(""), V{});
    EXPECT_EQ(splitLines("a\r\nb\nc"), (V{"a", "b", "c"}));
    EXPECT_EQ(splitLines("a\r\n\r\n"), (V{"a", ""}));
    EXPECT_EQ(splitLines("a\rb\n"), (V{"a\rb"}));
}

TEST(ForEachLine, GivesTheSameLinesAsSplitLines) {
    fs::path dir = fs::temp_directory_path() / "kv_foreach_test";
    fs::create_directories(dir);
    std::string text = "one\r\ntwo\n\nthree";
    text += std::string(3 << 20, 'x');  // a line longer than a read block
    text += "\r\nlast";
    ASSERT_TRUE(writeFileAtomic(dir / "f.txt", text));
    std::vector<std::string> seen;
    ASSERT_TRUE(forEachLine(dir / "f.txt", [&](std::string_view l) { seen.emplace_back(l); return true; }));
    EXPECT_EQ(seen, splitLines(text));
    EXPECT_FALSE(forEachLine(dir / "missing.txt", [](std::string_view) { return true; }));
    fs::remove_all(dir);
}

TEST(WriteFileAtomic, ReplacesWholeOrLeavesTheOldFile) {
    fs::path dir = fs::temp_directory_path() / "kv_atomic_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(writeFileAtomic(dir / "a.txt", "old"));
    ASSERT_TRUE(writeFileAtomic(dir / "a.txt", "new"));
    EXPECT_EQ(*readFile(dir / "a.txt"), "new");
    // A target that is a folder cannot be replaced: the write fails and leaves no temporary file.
    fs::create_directories(dir / "sub");
    ASSERT_TRUE(writeFileAtomic(dir / "sub" / "x", "x"));
    auto failed = writeFileAtomic(dir / "sub", "data");
    EXPECT_FALSE(failed);
    int files = 0;
    for (auto& e : fs::directory_iterator(dir)) { (void)e; ++files; }
    EXPECT_EQ(files, 2);
    EXPECT_FALSE(writeFileAtomic(dir / "no" / "such" / "dir.txt", "x"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kv
