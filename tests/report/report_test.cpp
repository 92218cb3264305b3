// The report for the paper: what it holds, that it needs nothing outside its folder, that the
// same project gives the same bytes but for the date line, and (where chromium is installed) that
// a real browser renders it and prints it to PDF.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "common/textfile.h"
#include "report/report.h"
#include "selection_fixtures.h"

// POSIX leaves it to the program to declare environ, and runQuietly hands it to the child it
// starts. The declaration has to stay at global scope: inside kv::testing it would name a
// different variable.
extern char** environ;

namespace kv::testing {
namespace {

// The file's bytes, or `missing` when it cannot be read.
inline std::string contentsOr(const std::filesystem::path& p, const std::string& missing) {
    auto text = readFile(p);
    return text ? *text : missing;
}

// A test fills the folder dir_, turns it into a Report in memory with build, and picks single
// files out of that with file. The report itself reaches the disk only in the tests that call
// writeReport.
class ReportTest : public TempProject {
protected:
    // The three models with derived quantities and coefficients, a capture-history file and an
    // import report beside it.
    void writeProject() {
        // The order matters wherever both write the same results file: the later write, with the
        // derived quantities and coefficients, is the one that stays.
        writeThreeModels();
        const std::vector<std::array<const char*, 3>> beta{{"PI:(Intercept)", "0.4", "0.2"}, {"PI:time2", "1.1", "0.5"}};
        write(resultsFileName(1), withBeta(m1DerivedJson(), beta));
        write(resultsFileName(2), withBeta(m2DerivedJson(), beta));
        write(resultsFileName(3), withBeta(m3DerivedJson(), beta));
        // Four histories of three two-character years, where 00 means not seen. Year 1 holds CC,
        // N0, 00 and 0C, so 3 seen; year 2 holds 0N and NN, so 2; year 3 holds 0C and 0N, so 2.
        // The test of data_summary.csv expects these counts.
        write("histories.txt", "CC 0N 00 \nN0 00 0C \n00 NN 0N \n0C 00 00 \n");
        write("histories.report.txt", "rows used: 40\nyear 1: 3 females seen\n");
    }

    // A failed build is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value. The caller then gets an empty Report, so it must check that files is not
    // empty before it takes the first one.
    Report build(const std::string& date = "2026-01-02") {
        ReportOptions options;
        options.date = date;
        auto r = buildReport(dir_, options);
        EXPECT_TRUE(r) << (r ? std::string() : r.error().describe());
        return r ? *r : Report{};
    }

    // The pointer points into r.files, so it holds only while that Report lives unchanged. It is
    // null when no file has the name.
    static const ReportFile* file(const Report& r, const std::string& name) {
        for (const auto& f : r.files)
            if (f.name == name) return &f;
        return nullptr;
    }
};

TEST_F(ReportTest, HoldsEveryPartABiologistPastesIntoAPaper) {
    writeProject();
    const Report r = build();
    ASSERT_FALSE(r.files.empty());
    EXPECT_EQ(r.files.front().name, "report.html");
    const std::string& html = r.files.front().bytes;
    struct Part {
        const char* what;
        const char* text;
    };
    const Part parts[] = {
        {"data summary from the histories", "From histories.txt: 4 capture histories over 3 years"},
        {"the import report", "rows used: 40"},
        {"c-hat and its source", "c-hat 1.700, the goodness-of-fit c-hat of model 3"},
        {"the QAICc table", "<th>QAICc weight</th>"},
        {"averaged reals", "Model-averaged real parameters (averaged_estimates.csv)"},
        {"derived quantities", "calving interval"},
        {"the best model's named coefficients", "PI:time2"},
        {"problem fits", "Model 3 (M3): converged"},
        {"methods: software version", "kelvandrost 2.0"},
        {"methods: SE form", "root of the sum"},
        {"methods: quantile", "1.959964"},
        {"the command lines that print the same", "kelvandrost-cli table PROJECT --chat offered"},
        {"print CSS", "@media print"},
    };
    // The page is searched as plain text, so a part may stand anywhere in it, but its wording and
    // markup must match to the character. One missing part does not hide the others.
    for (const Part& p : parts) EXPECT_NE(html.find(p.text), std::string::npos) << p.what << ": " << p.text;
    // The files the page shows.
    for (const char* name : {"model_selection.csv", "model_estimates.csv", "averaged_estimates.csv", "averaged_derived.csv",
                             "data_summary.csv", "best_model_coefficients.csv", "figures/model_weights.svg",
                             "figures/estimates_PI.svg", "figures/derived_calving_interval.svg"})
        EXPECT_NE(file(r, name), nullptr) << name;
    EXPECT_EQ(file(r, "data_summary.csv")->bytes, "year,females_seen\r\n1,3\r\n2,2\r\n3,2\r\n");
    const ReportFile* beta = file(r, "best_model_coefficients.csv");
    ASSERT_NE(beta, nullptr);
    // 1.1 and 0.5 are the values writeProject gave PI:time2; the comma after them shows that more
    // columns follow.
    EXPECT_NE(beta->bytes.find("\"PI:time2\",1.1,0.5,"), std::string::npos) << beta->bytes;
}

// Nothing outside the folder: every src and href names a file of the report; no script; every
// figure stands inline in the page.
TEST_F(ReportTest, NeedsNothingOutsideItsFolder) {
    writeProject();
    const Report r = build();
    ASSERT_FALSE(r.files.empty());
    const std::string& html = r.files.front().bytes;
    std::set<std::string> names;
    for (const auto& f : r.files) names.insert(f.name);
    // Group 2 is the target without its quotes: src="a.svg" gives a.svg. A web address or a
    // #fragment is caught as well, and then fails because no file of the report has that name.
    const std::regex reference(R"((src|href)\s*=\s*["']?([^"' >]*))", std::regex::icase);
    int references = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[2];
        ++references;
        EXPECT_EQ(names.count(target), 1u) << target;
        EXPECT_EQ(target.find(".."), std::string::npos) << target;
    }
    // Without a lower bound the loop above would pass on a page in which the pattern matched
    // nothing.
    EXPECT_GE(references, 6);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("url("), std::string::npos);
    for (const auto& f : r.files)
        if (f.name.ends_with(".svg")) {
            // The figure's file must stand in the page byte for byte, so the page and the saved
            // figure cannot differ.
            EXPECT_NE(html.find(f.bytes), std::string::npos) << f.name << " is not inline";
            EXPECT_EQ(f.bytes.find("href"), std::string::npos) << f.name;
        }
}

// The same project gives the same bytes, but for the page's date line; writing puts every file
// into the folder whole.
TEST_F(ReportTest, SameProjectSameBytesButTheDate) {
    writeProject();
    // a and c share a date and must agree in every file. b has another date, so its first file,
    // the page, is left out of the byte comparison in the loop and compared line by line further
    // down.
    const Report a = build("2026-01-02"), b = build("2027-12-31"), c = build("2026-01-02");
    ASSERT_EQ(a.files.size(), b.files.size());
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        EXPECT_EQ(a.files[i].name, c.files[i].name);
        EXPECT_EQ(a.files[i].bytes, c.files[i].bytes) << a.files[i].name;
        if (i == 0) continue;
        EXPECT_EQ(a.files[i].bytes, b.files[i].bytes) << a.files[i].name;
    }
    auto lines = [](const std::string& s) {
        std::vector<std::string> out;
        std::size_t start = 0;
        // Each line ends at a line feed, and text after the last one is dropped: "a\nb" gives only
        // "a".
        for (std::size_t end; (end = s.find('\n', start)) != std::string::npos; start = end + 1) out.push_back(s.substr(start, end - start));
        return out;
    };
    const auto pageA = lines(a.files[0].bytes), pageB = lines(b.files[0].bytes);
    ASSERT_EQ(pageA.size(), pageB.size());
    int differing = 0;
    for (std::size_t i = 0; i < pageA.size(); ++i)
        if (pageA[i] != pageB[i]) {
            ++differing;
            EXPECT_NE(pageA[i].find("class=\"date\""), std::string::npos) << pageA[i];
        }
    EXPECT_EQ(differing, 1);

    const std::filesystem::path out = dir_ / "out";
    ASSERT_TRUE(writeReport(a, out));
    // A file that cannot be read counts as "?", so it shows up as a mismatch under its name and
    // the loop goes on.
    for (const auto& f : a.files) EXPECT_EQ(contentsOr(out / f.name, "?"), f.bytes) << f.name;
}

TEST_F(ReportTest, AProjectWithoutModelsOrDataSaysSo) {
    ASSERT_TRUE(saveProjectFile(dir_ / "varnholt.prj", {}));
    ReportOptions options;
    auto none = buildReport(dir_, options);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().describe().find("no models"), std::string::npos) << none.error().describe();

    writeThreeModels();  // no histories: the page says where the data summary would come from
    const Report r = build();
    ASSERT_FALSE(r.files.empty());
    EXPECT_NE(r.files.front().bytes.find("No capture-history file was found"), std::string::npos);
    // The whole list is compared, so an additional note would fail here too.
    EXPECT_EQ(r.notes, std::vector<std::string>({"no capture-history file summarised"}));
}

// ---- a real browser ---------------------------------------------------------------------------

std::optional<std::string> chromiumProgram() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // The bound is <= so that an empty last entry still gets its turn. For "/usr/bin:/bin" start
    // goes 0, 9, 14, and 14 is past the length 13, which ends the loop.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        // Without this step end + 1 would wrap round to 0 at the last entry and the scan would
        // start again for ever.
        if (end == std::string::npos) end = dirs.size();
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::filesystem::path p = std::filesystem::path(dirs.substr(start, end - start)) / name;
            if (::access(p.c_str(), X_OK) == 0) return p.string();
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Runs the program directly (no shell) with its output thrown away; its exit status.
int runQuietly(const std::vector<std::string>& args) {
    // The pointers borrow the strings in args, which outlive the call. The list needs a closing
    // null, and args must hold at least the program.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path, as chromiumProgram returns. It
    // reports failure by its return value, not through errno.
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, the same as one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ReportTest, ABrowserRendersThePageAndPrintsItToPdf) {
    const auto chromium = chromiumProgram();
    if (!chromium) GTEST_SKIP() << "chromium is not installed (Debian: apt-get install chromium)";
    writeProject();
    const Report r = build();
    const std::filesystem::path out = dir_ / "report";
    ASSERT_TRUE(writeReport(r, out));
    const std::string page = "file://" + (out / "report.html").string();
    // A profile inside the test's folder keeps the run apart from the user's own browser profile.
    const std::string profile = "--user-data-dir=" + (dir_ / "profile").string();
    const std::vector<std::string> common{*chromium, "--headless", "--no-sandbox", "--disable-gpu", profile,
                                          "--no-first-run", "--disable-background-networking"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const std::filesystem::path shot = dir_ / "page.png", pdf = dir_ / "page.pdf";
    EXPECT_EQ(runQuietly(with({"--window-size=1024,2400", "--screenshot=" + shot.string(), page})), 0);
    EXPECT_EQ(runQuietly(with({"--print-to-pdf=" + pdf.string(), "--no-pdf-header-footer", page})), 0);
    const std::string png = contentsOr(shot, "");
    // A PNG file opens with an 8-byte signature whose bytes 1 to 3 are the letters PNG. The size
    // is asserted first because substr throws when it starts past the end.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const std::string document = contentsOr(pdf, "");
    ASSERT_GT(document.size(), 1000u);
    EXPECT_EQ(document.substr(0, 5), "%PDF-");
}

}  // namespace
}  // namespace kv::testing
