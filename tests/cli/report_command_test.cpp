// kelvandrost-cli report: the files it writes say exactly what "table" and "average" print at
// the c-hat the report names, and its arguments are checked as the other commands' are.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/run_cli.h"
#include "common/textfile.h"
#include "selection_fixtures.h"

namespace kv {
namespace {

// The file's bytes, or `missing` when it cannot be read.
inline std::string contentsOr(const std::filesystem::path& p, const std::string& missing) {
    auto text = readFile(p);
    return text ? *text : missing;
}

class ReportCommand : public testing::TempProject {
protected:
    int run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        for (auto& a : args) {
            if (a == "DIR") a = dir_.string();
            if (a == "OUT") a = (dir_ / "paper").string();
        }
        return runCli(args, out_, err_, 1);
    }
    std::string written(const std::string& name) { return contentsOr(dir_ / "paper" / name, "(missing)"); }
    std::ostringstream out_, err_;
};

TEST_F(ReportCommand, WritesWhatTableAndAverageSayAtTheOfferedChat) {
    writeThreeModels();
    write(resultsFileName(1), testing::m1DerivedJson());
    write(resultsFileName(2), testing::m2DerivedJson());
    write(resultsFileName(3), testing::m3DerivedJson());
    ASSERT_EQ(run({"report", "DIR", "--output", "OUT"}), kCliOk) << err_.str();
    EXPECT_NE(out_.str().find("report.html"), std::string::npos) << out_.str();
    // No histories in the folder: said, not fatal.
    EXPECT_NE(err_.str().find("no capture-history file"), std::string::npos) << err_.str();
    struct Same {
        const char* file;
        std::vector<std::string> command;
    };
    const Same same[] = {
        {"model_selection.csv", {"table", "DIR", "--chat", "offered", "--csv"}},
        {"averaged_estimates.csv", {"average", "DIR", "--chat", "offered", "--csv"}},
        {"averaged_derived.csv", {"average", "DIR", "--chat", "offered", "--csv", "--derived"}},
        {"model_estimates.csv", {"average", "DIR", "--chat", "offered", "--csv", "--per-model"}},
    };
    for (const Same& s : same) {
        SCOPED_TRACE(s.file);
        run(s.command);
        EXPECT_EQ(written(s.file), out_.str());
    }
    // The page names the c-hat and the command lines.
    const std::string page = written("report.html");
    EXPECT_NE(page.find("--chat offered"), std::string::npos);
    EXPECT_NE(page.find("c-hat = 1.700"), std::string::npos);
    EXPECT_NE(page.find("<svg"), std::string::npos);
}

TEST_F(ReportCommand, ArgumentsAndProjectsItCannotUse) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard error, or on standard output for --help
    };
    const Case cases[] = {
        {{"report", "--help"}, kCliOk, "usage: kelvandrost-cli report PROJECTDIR --output DIR"},
        {{"report", "DIR"}, kCliBadInput, "--output DIR is required"},
        {{"report", "--output", "OUT"}, kCliBadInput, "PROJECTDIR"},
        {{"report", "DIR", "--output", "OUT"}, kCliBadInput, "varnholt.prj"},  // no project file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        EXPECT_EQ(run(c.args), c.status) << err_.str();
        const std::string said = c.status == kCliOk ? out_.str() : err_.str();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace kv
