#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "engine/listing.h"
#include "fitter/invocation.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"

namespace kv::fit {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// A folder of its own for each test, removed afterwards.
class EngineFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "kv_varnholt_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
                           info->name();
        std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests carry a "/"
        dir_ = fs::temp_directory_path() / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void copyExample(const std::string& name) {
        fs::copy_file(fs::path(KV_TEST_DATA_DIR) / "fitter" / "standard3.inp", dir_ / name);
    }

    // Runs the built Engine in the folder, without a shell: standard input from the given text,
    // standard output and error into files. Gives up after two minutes.
    Outcome runBinary(const std::vector<std::string>& args, const std::string& stdinText) {
        fs::path in = dir_ / "stdin.txt", out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        EXPECT_TRUE(writeFileAtomic(in, stdinText).ok());
        std::vector<std::string> argv{KV_VARNHOLT_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir_.c_str()) != 0) _exit(126);
            int fin = ::open(in.c_str(), O_RDONLY);
            int fout = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int ferr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fin < 0 || fout < 0 || ferr < 0) _exit(126);
            ::dup2(fin, 0);
            ::dup2(fout, 1);
            ::dup2(ferr, 2);
            ::execv(cargv[0], cargv.data());
            _exit(127);
        }
        Outcome o;
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "the Engine did not end";
                return o;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = readFile(out).ok() ? *readFile(out) : "";
        o.err = readFile(err).ok() ? *readFile(err) : "";
        fs::remove(in);
        fs::remove(out);
        fs::remove(err);
        return o;
    }

    // Names in the folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

using Varnholt = EngineFolder;

TEST_F(Varnholt, WritesTheListingFromArgumentsOrFromTheLineOnStandardInput) {
    copyExample("modelinp.001");
    struct Case {
        std::vector<std::string> args;
        std::string stdinText;
        std::string listing;
    };
    const Case cases[] = {
        {{"i=modelinp.001", "l=modelout.001"}, "ignored when there are arguments", "modelout.001"},
        // The control program pipes the line through echo: blanks and CR around the words.
        {{}, " i=modelinp.001   l=modelout.002 \r\n", "modelout.002"},
        {{}, "i=modelinp.001 l=modelout.003", "modelout.003"},          // no line end at all
        {{}, "l=modelout.004 i=modelinp.001\nl=other\n", "modelout.004"},  // only the first line counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing);
        Outcome o = runBinary(c.args, c.stdinText);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        auto lines = readLines(dir_ / c.listing);
        ASSERT_TRUE(lines.ok());
        FitStatistics s = ReadFitStatistics(*lines, false);
        EXPECT_THAT(s.LogLikelihood, MatchesRegex(" *-[0-9]+\\.[0-9]{4}"));
        EXPECT_THAT(s.Df, MatchesRegex(" *[0-9]+"));
    }
    // Nothing but the input and the listings: no temporary file is left.
    EXPECT_EQ(files(), (std::vector<std::string>{"modelinp.001", "modelout.001", "modelout.002", "modelout.003",
                                                 "modelout.004"}));
}

TEST_F(Varnholt, InputErrorsGoToStandardErrorAndNoListingIsWritten) {
    auto text = readFile(fs::path(KV_TEST_DATA_DIR) / "fitter" / "standard3.inp");
    ASSERT_TRUE(text.ok());
    std::vector<std::string> lines = splitLines(*text);
    lines[6] = "COHORT=1:0 0x ;";      // line 7
    lines[25] = "P2-X; 6 6 6;";        // line 26
    lines[31] = "initial; .95 1.5;";   // line 32
    ASSERT_TRUE(writeFileAtomic(dir_ / "bad.inp", joinLinesCrlf(lines)).ok());
    lines = splitLines(*text);
    lines[2] = "COHORT=2:1 1 0 0 ;";  // a breeder with her calf again next year while PSI-CC is 0
    ASSERT_TRUE(writeFileAtomic(dir_ / "impossible.inp", joinLinesCrlf(lines)).ok());

    Outcome o = runBinary({"i=bad.inp", "l=bad.out"}, "");
    EXPECT_EQ(o.status, 2);
    std::vector<std::string> errors = splitLines(o.err);
    ASSERT_EQ(errors.size(), 3u) << o.err;
    EXPECT_THAT(errors[0], testing::StartsWith("bad.inp:7: error: "));
    EXPECT_THAT(errors[1], testing::StartsWith("bad.inp:26: error: "));
    EXPECT_THAT(errors[2], testing::StartsWith("bad.inp:32: error: "));

    o = runBinary({}, "i=impossible.inp l=impossible.out\r\n");
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err, testing::StartsWith("impossible.inp:3: error: "));
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.inp", "impossible.inp"}));
}

TEST_F(Varnholt, FilesThatCannotBeReadOrWrittenGiveStatusThree) {
    copyExample("modelinp.001");
    Outcome o = runBinary({"i=missing.inp", "l=modelout.001"}, "");
    EXPECT_EQ(o.status, 3);
    EXPECT_THAT(o.err, HasSubstr("missing.inp"));
    o = runBinary({"i=modelinp.001", "l=no-such-folder/modelout.001"}, "");
    EXPECT_EQ(o.status, 3);
    EXPECT_THAT(o.err, HasSubstr("no-such-folder/modelout.001"));
    fs::create_directory(dir_ / "folder.inp");
    o = runBinary({"i=folder.inp", "l=modelout.001"}, "");
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(files(), (std::vector<std::string>{"folder.inp", "modelinp.001"}));
}

TEST_F(Varnholt, MissingOrMalformedWordsAreUsageErrors) {
    copyExample("modelinp.001");
    struct Case {
        std::vector<std::string> args;
        std::string stdinText;
    };
    const Case cases[] = {
        {{}, ""},
        {{}, "\r\n"},
        {{}, "i=modelinp.001"},
        {{"i=modelinp.001"}, ""},
        {{"i=modelinp.001", "l="}, ""},
        {{"i=modelinp.001", "l=a", "l=b"}, ""},
        {{"i=modelinp.001", "x=modelout.001"}, ""},
        {{"i=modelinp.001", "l=./modelinp.001"}, ""},  // the listing would replace the input
    };
    for (const Case& c : cases) {
        Outcome o = runBinary(c.args, c.stdinText);
        EXPECT_EQ(o.status, 2) << c.stdinText;
        EXPECT_THAT(o.err, HasSubstr("usage: Varnholt i=INPUT l=LISTING"));
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"modelinp.001"}));
    EXPECT_EQ(*readFile(dir_ / "modelinp.001"),
              *readFile(fs::path(KV_TEST_DATA_DIR) / "fitter" / "standard3.inp"));
}

TEST_F(Varnholt, HelpAndVersion) {
    Outcome help = runBinary({"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("i=INPUT l=LISTING"));
    Outcome version = runBinary({"--version"}, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Varnholt 2.0\n");
}

// The converter's own file for simulated data, fitted from its own initial values.
struct ConverterCase {
    int years;
    CaptureDataType type;
};

std::string caseName(const testing::TestParamInfo<ConverterCase>& info) {
    return (info.param.type == CaptureDataType::Standard ? "Standard" : "NoKnownNonBreeders") +
           std::to_string(info.param.years);
}

class ConverterInput : public EngineFolder, public testing::WithParamInterface<ConverterCase> {};

TEST_P(ConverterInput, FitsToConvergence) {
    const ConverterCase& c = GetParam();
    SimulationParameters params;
    params.years = c.years;
    params.breeders = 250;
    params.nonBreeders = 250;
    Mt19937Source source(20240101u + static_cast<unsigned>(c.years));
    auto data = simulate(params, source);
    ASSERT_TRUE(data.ok()) << data.error().message;
    std::vector<std::string> records = splitLines(data->data);
    std::vector<std::string_view> views(records.begin(), records.end());
    ConversionSettings settings{static_cast<double>(c.years), c.type, false};
    auto summary = summarizeLines(views, settings);
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    std::string input = writeEngineInput(*summary, settings);
    ASSERT_TRUE(writeEngineInputFile(dir_ / "modelinp.001", input).ok());

    std::string in = (dir_ / "modelinp.001").string(), out = (dir_ / "modelout.001").string();
    std::istringstream noInput;
    std::ostringstream said, errors;
    int status = runEngine({"i=" + in, "l=" + out}, noInput, said, errors);
    ASSERT_EQ(status, 0) << errors.str();
    auto lines = readLines(out);
    ASSERT_TRUE(lines.ok());
    auto verdict = std::find_if(lines->begin(), lines->end(),
                                [](const std::string& l) { return l.rfind("Final function value", 0) == 0; });
    ASSERT_NE(verdict, lines->end());
    EXPECT_THAT(*verdict, testing::EndsWith(": converged")) << *(verdict + 1) << "\n" << input;
    FitStatistics s = ReadFitStatistics(*lines, true);
    EXPECT_THAT(s.Gtotal, MatchesRegex(" *[0-9]+\\.[0-9]{4}"));
}

std::vector<ConverterCase> converterCases() {
    std::vector<ConverterCase> cases;
    for (int y = 1; y <= 30; ++y) {
        cases.push_back({y, CaptureDataType::Standard});
        cases.push_back({y, CaptureDataType::NoKnownNonBreeders});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Years1To30, ConverterInput, testing::ValuesIn(converterCases()), caseName);

}  // namespace
}  // namespace kv::fit
