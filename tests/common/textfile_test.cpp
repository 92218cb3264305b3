/*
 * Checks line reading and whole-file replacement on a real file system, each file test in a
 * temporary folder. splitLines and forEachLine must agree on what a line is. writeFileAtomic puts
 * new content into a hidden neighbour, named after the target and the writing process, before it
 * takes the target's place. The tests therefore list the folder afterwards, where a leftover would
 * show. The process checks need POSIX calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/textfile.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A line end closes a line and does not open another: "a\r\n\r\n" is two lines, and empty text has
// none. A lone CR stays part of its line.
TEST(SplitLines, AcceptsCrLfAndLf) {
    using V = std::vector<std::string>;
    EXPECT_EQ(splitLines(""), V{});
    EXPECT_EQ(splitLines("a\r\nb\nc"), (V{"a", "b", "c"}));
    EXPECT_EQ(splitLines("a\r\n\r\n"), (V{"a", ""}));
    EXPECT_EQ(splitLines("a\rb\n"), (V{"a\rb"}));
}

TEST(ForEachLine, GivesTheSameLinesAsSplitLines) {
    kv::test::TempFolder folder;
    const fs::path& dir = folder.path();
    std::string text = "one\r\ntwo\n\nthree";
    text += std::string(3 << 20, 'x');  // a line longer than a read block
    text += "\r\nlast";
    ASSERT_TRUE(writeFileAtomic(dir / "f.txt", text));
    std::vector<std::string> seen;
    // Returning true asks for the next line. A view does not own its characters, so each line is
    // copied into a string before it is kept.
    ASSERT_TRUE(forEachLine(dir / "f.txt", [&](std::string_view l) { seen.emplace_back(l); return true; }));
    EXPECT_EQ(seen, splitLines(text));
    EXPECT_FALSE(forEachLine(dir / "missing.txt", [](std::string_view) { return true; }));
}

TEST(WriteFileAtomic, ReplacesWholeOrLeavesTheOldFile) {
    kv::test::TempFolder folder;
    const fs::path& dir = folder.path();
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
    // The two entries are a.txt and sub; a leftover temporary file would be a third. The file
    // inside sub is not counted, as the iterator does not descend.
    EXPECT_EQ(files, 2);
    // Missing parent folders are not created; the write fails.
    EXPECT_FALSE(writeFileAtomic(dir / "no" / "such" / "dir.txt", "x"));
}

class AtomicWrite : public kv::test::TempFolderTest {
protected:
    // Directory iteration has no fixed order, so the names are sorted to let tests compare whole
    // lists. Hidden files, folders and links are included, which is how leftovers are caught.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A process id that is not running: a child that has ended and been reaped.
pid_t endedProcess() {
    // The parent must wait for the child: an ended process that has not been reaped still holds
    // its id and can look alive.
    pid_t pid = ::fork();
    // The child leaves through _exit so that it does not run the parent's exit handlers or flush
    // its copied output buffers.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(AtomicWrite, StaleTemporaryFilesOfTheTargetAreRemovedOnTheNextWrite) {
    const std::string dead = std::to_string(endedProcess());
    // The parent process is alive during the test and is not this process, so its file stands for
    // another program's write.
    const std::string alive = std::to_string(::getppid());
    for (const std::string& name :
         {".varnholt.prj.kv-tmp-" + dead + "-0a1b2c3d",     // an interrupted write: removed
          ".varnholt.prj.kv-tmp-" + alive + "-0a1b2c3d",    // a write still going on: kept
          ".modelinp.001.kv-tmp-" + dead + "-0a1b2c3d",     // another target's: kept
          std::string(".varnholt.prj.kv-tmp-notes")}) {     // not the pattern: kept
        ASSERT_TRUE(writeFileAtomic(dir_ / name, "x").ok());
    }
    // This write does the clearing: of the four planted names, only the one with both this target
    // and an ended process goes.
    ASSERT_TRUE(writeFileAtomic(dir_ / "varnholt.prj", "rows\r\n").ok());
    EXPECT_EQ(names(), (std::vector<std::string>{".modelinp.001.kv-tmp-" + dead + "-0a1b2c3d",
                                                 ".varnholt.prj.kv-tmp-" + alive + "-0a1b2c3d",
                                                 ".varnholt.prj.kv-tmp-notes", "varnholt.prj"}));
}

TEST_F(AtomicWrite, AnUnfinishedWriteLeavesARecognisableNameAndTheOldFile) {
    ASSERT_TRUE(writeFileAtomic(dir_ / "modelinp.001", "old").ok());
    {
        // The block ends without finishing the write, so the writer's destruction has to remove
        // the temporary file and leave the target alone.
        AtomicFileWriter file(dir_ / "modelinp.001");
        ASSERT_TRUE(file.open().ok());
        ASSERT_TRUE(file.write("new"));
        auto now = names();
        // An assertion and not an expectation, because the next line reads now[0]. That entry is
        // the temporary file, as "." sorts before "m".
        ASSERT_EQ(now.size(), 2u);
        EXPECT_TRUE(now[0].starts_with(".modelinp.001.kv-tmp-" + std::to_string(::getpid()) + "-")) << now[0];
    }
    EXPECT_EQ(names(), std::vector<std::string>{"modelinp.001"});
    EXPECT_EQ(*readFile(dir_ / "modelinp.001"), "old");
}

TEST_F(AtomicWrite, KeepsPermissionsAndWritesThroughSymbolicLinks) {
    fs::path real = dir_ / "real" / "varnholt.prj";
    fs::create_directories(real.parent_path());
    ASSERT_TRUE(writeFileAtomic(real, "old").ok());
    // This is mode 0640. Under the common umask 022 a newly created file would get 0644, so a
    // replacement that did not carry the mode over would show.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, dir_ / "link.prj");
    fs::create_symlink("link.prj", dir_ / "chain.prj");  // relative, through another link

    // The path leads from chain.prj over link.prj to real/varnholt.prj. Renaming onto chain.prj
    // itself would turn the link into a plain file and leave the real one with "old".
    ASSERT_TRUE(writeFileAtomic(dir_ / "chain.prj", "new").ok());
    EXPECT_TRUE(fs::is_symlink(dir_ / "chain.prj"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.prj"));
    EXPECT_EQ(*readFile(real), "new");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names(), (std::vector<std::string>{"chain.prj", "link.prj", "real"}));

    // A link whose file does not exist yet: the file is made, the link stays.
    fs::create_symlink("real/new.txt", dir_ / "dangling.txt");
    // The link's relative target counts from the folder that holds the link, not from the working
    // directory, so the file appears under real.
    ASSERT_TRUE(writeFileAtomic(dir_ / "dangling.txt", "made").ok());
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.txt"));
    EXPECT_EQ(*readFile(dir_ / "real" / "new.txt"), "made");
}

TEST_F(AtomicWrite, LinesBeyondTheLimitAreRefusedNamingTheLine) {
    // line is the expected line number, counted from 1; it is 0 and not compared where the read
    // succeeds.
    struct Case { std::string text; bool ok; long line; };
    const Case cases[] = {
        {"abcd\r\nabcde\r\n", true, 0},        // at the limit, CR not counted
        {"abcd\nabcdef\n", false, 2},
        {"ab\n" + std::string(3 << 20, 'x'), false, 2},  // a last line without end, over blocks
        {"abcdef", false, 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeFileAtomic(dir_ / "f.txt", c.text).ok());
        std::size_t seen = 0;
        Status read = forEachLine(dir_ / "f.txt", [&](std::string_view) { ++seen; return true; }, 5);
        // Only the first 20 characters are printed, since one case is over 3 MB long.
        EXPECT_EQ(read.ok(), c.ok) << c.text.substr(0, 20);
        if (!c.ok) {
            EXPECT_EQ(read.error().line, c.line);
            EXPECT_EQ(read.error().message, "the line is longer than 5 bytes: this is not a file the program reads");
        }
    }
}

}  // namespace
}  // namespace kv
