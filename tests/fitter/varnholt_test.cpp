/*
 * Runs the built Engine as a separate process and checks what its caller can see: the exit status,
 * both output streams and the files left behind. EngineFolder gives a test its own folder;
 * runBinary starts the program there and returns an Outcome, and files lists what remains.
 * Throughout, status 0 means success, 2 an error in the invocation or the input, and 3 a file that
 * cannot be read or written. The convergence tests at the end call runEngine in process instead,
 * on data simulated and converted for 1 to 30 years.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "enginefiles/listing.h"
#include "fitter/invocation.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"
#include "temp_folder.h"

namespace kv::fit {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct Outcome {
    // Stays -1 when the process was killed by a signal or ran out of time, a value no exit status
    // can have.
    int status = -1;
    std::string out, err;
};

// A folder of its own for each test, removed afterwards.
class EngineFolder : public kv::test::TempFolderTest {
protected:
    void copyExample(const std::string& name) {
        fs::copy_file(fs::path(KV_TEST_DATA_DIR) / "fitter" / "standard3.inp", dir_ / name);
    }

    // Runs the built Engine in the folder, without a shell: standard input from the given text,
    // standard output and error into files. Gives up after two minutes.
    // With stdinPath, standard input comes from that file instead. With addressSpace, the Engine
    // runs with at most that many bytes of address space.
    Outcome runBinary(const std::vector<std::string>& args, const std::string& stdinText,
                      const fs::path& stdinPath = {}, rlim_t addressSpace = 0) {
        // The child opens these after changing into dir_, so a relative path would be looked up
        // there and not in the folder the tests were started from.
        fs::path in = stdinPath.empty() ? dir_ / "stdin.txt" : stdinPath, out = dir_ / "stdout.txt",
                 err = dir_ / "stderr.txt";
        if (stdinPath.empty()) {
            EXPECT_TRUE(writeFileAtomic(in, stdinText).ok());
        }
        // The argument vector is complete before the fork, so the child allocates no memory. cargv
        // points into the strings of argv, which must not change after this, and execv needs the
        // null pointer at its end.
        std::vector<std::string> argv{KV_VARNHOLT_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            // _exit leaves without flushing buffers or running exit handlers inherited from the
            // test program, which would otherwise act twice. Status 126 means that the preparation
            // failed, 127 that the program could not be started; neither is a status the tests
            // expect.
            if (::chdir(dir_.c_str()) != 0) _exit(126);
            if (addressSpace > 0) {
                // Set in the child, the limit survives execv and binds the Engine while the test
                // program keeps its own. Soft and hard limits are equal, so the Engine cannot
                // raise it again.
                const rlimit limit{addressSpace, addressSpace};
                if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
            }
            int fin = ::open(in.c_str(), O_RDONLY);
            int fout = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int ferr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fin < 0 || fout < 0 || ferr < 0) _exit(126);
            ::dup2(fin, 0);
            ::dup2(fout, 1);
            ::dup2(ferr, 2);
            ::execv(cargv[0], cargv.data());
            // Reached only if execv failed, since on success it does not return.
            _exit(127);
        }
        Outcome o;
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // With WNOHANG, waitpid returns 0 while the child is still running, so the loop can watch
        // the deadline between its short sleeps.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            // After the kill, the blocking waitpid collects the child so that no zombie is left.
            // The Outcome returned keeps status -1 and empty output.
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "the Engine did not end";
                return o;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // WEXITSTATUS has a meaning only after a normal exit; a crash therefore shows as -1.
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = readFile(out).ok() ? *readFile(out) : "";
        o.err = readFile(err).ok() ? *readFile(err) : "";
        // The helper's own files are removed so that files() shows just what the test and the
        // Engine made. A path given by the caller, such as /dev/zero, is not touched.
        if (stdinPath.empty()) fs::remove(in);
        fs::remove(out);
        fs::remove(err);
        return o;
    }

    // Names in the folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        // A directory iterator gives no particular order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
};

using Varnholt = EngineFolder;

TEST_F(Varnholt, WritesTheListingFromArgumentsOrFromTheLineOnStandardInput) {
    copyExample("modelinp.001");
    struct Case {
        std::vector<std::string> args;
        std::string stdinText;
        std::string listing;
    };
    // With no arguments the Engine takes its words from standard input. Each case writes a listing
    // of its own name, so the list of files at the end shows all four runs at once.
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
        // The log-likelihood must be negative with four decimals, in the field the desktop
        // program's reader cuts out.
        EXPECT_THAT(s.LogLikelihood, MatchesRegex(" *-[0-9]+\\.[0-9]{4}"));
        EXPECT_THAT(s.Df, MatchesRegex(" *[0-9]+"));
    }
    // Nothing but the input, the listings and their results for programs: no temporary file is left.
    EXPECT_EQ(files(), (std::vector<std::string>{"modelinp.001", "modelout.001", "modelout.001.json", "modelout.002",
                                                 "modelout.002.json", "modelout.003", "modelout.003.json",
                                                 "modelout.004", "modelout.004.json"}));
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
    // The counts here are well formed; the line is refused because the model gives that history no
    // chance of happening. It must end like a syntax error, with status 2 and the line's number.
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
    // Neither a listing nor a results file may be left by a refused input.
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
    // On Linux a directory can be opened for reading and fails only when it is read, so this
    // reaches a different failure from the missing file above.
    fs::create_directory(dir_ / "folder.inp");
    o = runBinary({"i=folder.inp", "l=modelout.001"}, "");
    EXPECT_EQ(o.status, 3);
    // None of the three runs may leave a listing, not even the two that name a folder that exists.
    EXPECT_EQ(files(), (std::vector<std::string>{"folder.inp", "modelinp.001"}));
}

TEST_F(Varnholt, MissingOrMalformedWordsAreUsageErrors) {
    copyExample("modelinp.001");
    struct Case {
        std::vector<std::string> args;
        std::string stdinText;
    };
    // Status 2 is shared with input errors, so the usage text is what tells these cases apart.
    // They cover no words, a missing word, an empty value, a repeated word, an unknown one, and
    // two spellings of the same path.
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
    // The last case must be refused before anything is written, so the input has to be unchanged
    // byte for byte.
    EXPECT_EQ(*readFile(dir_ / "modelinp.001"),
              *readFile(fs::path(KV_TEST_DATA_DIR) / "fitter" / "standard3.inp"));
}

TEST_F(Varnholt, HelpAndVersion) {
    Outcome help = runBinary({"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("i=INPUT l=LISTING"));
    Outcome version = runBinary({"--version"}, "");
    EXPECT_EQ(version.status, 0);
    // The version goes out as one exact line and nothing else, so a program can compare it.
    EXPECT_EQ(version.out, "Varnholt 2.0\n");
}

TEST_F(Varnholt, AnInvocationLineThatNeverEndsIsRefused) {
    // /dev/zero delivers zero bytes without end and never a line end. The Engine has to stop after
    // 32768 bytes by itself, or the run would last until the two minutes are over.
    Outcome o = runBinary({}, "", "/dev/zero");
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err, HasSubstr("no line end within its first 32768 bytes"));
    // The message must not repeat the bytes that were read.
    EXPECT_LT(o.err.size(), 400u);
}

// An input that is too large, too long or full of errors ends with a short message, not with
// the memory exhausted or a message as long as the input, and with the status of an input error.
TEST_F(Varnholt, HostileInputsEndWithShortMessages) {
    const std::string example = *readFile(fs::path(KV_TEST_DATA_DIR) / "fitter" / "standard3.inp");
    // Larger than the limit: a sparse file, refused before it is read.
    {
        // The temporary stream closes at the end of this statement, before the file is resized.
        // The new size is 1 GiB, 16 times the limit, but it takes almost no disk space.
        std::ofstream(dir_ / "huge.inp").put('x');
        fs::resize_file(dir_ / "huge.inp", std::uintmax_t{1} << 30);
    }
    // One line more than the limit of 1000000, yet only about 1 MB, so the limit on size is not
    // what refuses it.
    ASSERT_TRUE(writeFileAtomic(dir_ / "lines.inp", std::string(1000001, '\n')).ok());
    // A 1 MB word where a count belongs, and 100000 words that are not numbers.
    std::string longWord = example;
    // The 16 characters replaced are the whole search text. Its last count becomes a word of 2^20
    // = 1048576 bytes, the length that the shortened message has to state.
    longWord.replace(longWord.find("COHORT=2:0 1 1 0"), 16, "COHORT=2:0 1 1 " + std::string(1 << 20, 'x'));
    ASSERT_TRUE(writeFileAtomic(dir_ / "word.inp", longWord).ok());
    std::string manyErrors = example;
    std::string junk;
    // 100000 bad words make about 200 kB of input, well under the limits on size and lines, so the
    // number of errors is what gets tested.
    for (int k = 0; k < 100000; ++k) junk += " x";
    manyErrors.replace(manyErrors.find("COHORT=2:0 1 1 0"), 16, "COHORT=2:0 1 1 0" + junk);
    ASSERT_TRUE(writeFileAtomic(dir_ / "errors.inp", manyErrors).ok());
    struct Case {
        const char* input;
        int status;
        const char* message;
        std::size_t longest;  // of the whole error output
    };
    // The last column bounds the whole error output, because a message can contain the right words
    // and still be far too long. For errors.inp the bound is 24000 bytes, less than one byte for
    // each wrong word.
    const Case cases[] = {
        {"huge.inp", 2, "huge.inp: error: the input is larger than 64 MiB, the most the Engine reads", 200},
        {"lines.inp", 2, "lines.inp: error: the input has more than 1000000 lines", 200},
        {"word.inp", 2, "word.inp:3: error: 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... (1048576 bytes)' is not a number",
         2000},
        {"errors.inp", 2, "more errors not listed", 200 * 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Outcome o = runBinary({std::string("i=") + c.input, "l=out"}, "");
        EXPECT_EQ(o.status, c.status);
        EXPECT_THAT(o.err, HasSubstr(c.message));
        EXPECT_LT(o.err.size(), c.longest);
        EXPECT_FALSE(fs::exists(dir_ / "out"));
    }
}

// Peak memory for an input near the size limit stays within a few times its size: 24 MB of
// counts run in 240 MB of address space, the program itself included.
TEST_F(Varnholt, ALargeInputRunsInAFewTimesItsSize) {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the program would fail for want of address space before it read the
    // input.
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    std::string text = *readFile(fs::path(KV_TEST_DATA_DIR) / "fitter" / "standard3.inp");
    std::string counts;
    // 24 MiB of " 0" is 12582912 counts. Kept as a 32-byte string each, they would take 384 MiB
    // and break the limit of 240 MiB; kept as 8-byte numbers they take 96 MiB.
    counts.reserve(24u << 20);
    while (counts.size() < (24u << 20)) counts += " 0";
    text.replace(text.find("COHORT=2:0 1 1 0"), 16, "COHORT=2:0 1 1 0" + counts);
    ASSERT_TRUE(writeFileAtomic(dir_ / "large.inp", text).ok());
    Outcome o = runBinary({"i=large.inp", "l=out"}, "", {}, rlim_t{240} << 20);
    // A process that ran out of memory would not end with this status and the message below, so
    // the two together show that the line was read to its end.
    EXPECT_EQ(o.status, 2) << o.err;  // the line holds too many counts: an input error
    EXPECT_THAT(o.err, HasSubstr("large.inp:3: error: cohort line for release year 1, state 1: 4 counts expected"));
}

TEST_F(Varnholt, DataWithoutFemalesAndModelsTooLargeToFitAreInputErrors) {
    const std::string example = *readFile(fs::path(KV_TEST_DATA_DIR) / "fitter" / "standard3.inp");
    std::vector<std::string> lines = splitLines(example);
    for (std::string& l : lines) {
        if (l.rfind("COHORT=", 0) != 0) continue;
        // Turns the digits 1 to 9 into 0 in place, the total before the colon included:
        // "COHORT=2:0 1 1 0" becomes "COHORT=0:0 0 0 0". It stops at a comment, whose text stays
        // as it was.
        for (std::size_t k = 0; k < l.size() && l.compare(k, 2, "/*") != 0; ++k)
            if (l[k] >= '1' && l[k] <= '9') l[k] = '0';
    }
    ASSERT_TRUE(writeFileAtomic(dir_ / "empty.inp", joinLinesCrlf(lines)).ok());

    // One design row with a 1 in each of 3001 columns, one all zero: 3001 parameters.
    lines = splitLines(example);
    std::string ones, zeros;
    // One column more than the 3000 the Engine fits.
    for (int j = 0; j < 3001; ++j) {
        ones += " 1";
        zeros += " 0";
    }
    for (std::string& l : lines) {
        if (l.rfind("design matrix", 0) == 0) {
            // The row of ones and the seven rows of zeros that follow make up the eight rows
            // announced here.
            l = "design matrix rows=8 cols=3001;\n" + ones + ";";
            for (int r = 0; r < 7; ++r) l += "\n" + zeros + ";";
        }
        // The line is emptied so that no initial values meant for the old number of columns
        // remain.
        if (l.rfind("initial", 0) == 0) l.clear();
    }
    const std::string large = joinLinesCrlf(lines);
    ASSERT_TRUE(writeFileAtomic(dir_ / "large.inp", large).ok());

    Outcome o = runBinary({"i=empty.inp", "l=out"}, "");
    EXPECT_EQ(o.status, 2);
    // Compared in full, because the text must tell the user that the data are at fault. The line
    // named is the first COHORT line.
    EXPECT_EQ(o.err, "empty.inp:3: error: the data hold no females: the total of every COHORT line is 0, so there is "
                     "nothing to fit\n");
    o = runBinary({"i=large.inp", "l=out"}, "");
    EXPECT_EQ(o.status, 2);
    // This message names no line, because the number of parameters comes from the design matrix
    // and the PIM together.
    EXPECT_EQ(o.err, "large.inp: error: the model has 3001 parameters (design columns that the PIM uses), more than "
                     "the 3000 the Engine fits\n");
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// The converter's own file for simulated data, fitted from its own initial values.
struct ConverterCase {
    int years;
    CaptureDataType type;
};

// GoogleTest needs unique names of letters, digits and underscores; these read like Standard12.
std::string caseName(const testing::TestParamInfo<ConverterCase>& info) {
    return (info.param.type == CaptureDataType::Standard ? "Standard" : "NoKnownNonBreeders") +
           std::to_string(info.param.years);
}

// WithParamInterface adds the parameter to a fixture that is not itself a TestWithParam, so the
// tests keep the folder and its helpers.
class ConverterInput : public EngineFolder, public testing::WithParamInterface<ConverterCase> {};

TEST_P(ConverterInput, FitsToConvergence) {
    const ConverterCase& c = GetParam();
    SimulationParameters params;
    params.years = c.years;
    params.breeders = 250;
    params.nonBreeders = 250;
    // Each number of years gets its own seed, while the two data types of the same length start
    // from the same simulated records.
    Mt19937Source source(20240101u + static_cast<unsigned>(c.years));
    auto data = simulate(params, source);
    ASSERT_TRUE(data.ok()) << data.error().message;
    std::vector<std::string> records = splitLines(data->data);
    std::vector<std::string_view> views(records.begin(), records.end());
    // The years must match those simulated, or the records would be read with the wrong length.
    ConversionSettings settings{static_cast<double>(c.years), c.type, false};
    auto summary = summarizeLines(views, settings);
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    std::string input = writeEngineInput(*summary, settings);
    ASSERT_TRUE(writeEngineInputFile(dir_ / "modelinp.001", input).ok());

    // runEngine works inside the test program, which does not change its folder, so the paths have
    // to be complete.
    std::string in = (dir_ / "modelinp.001").string(), out = (dir_ / "modelout.001").string();
    std::istringstream noInput;
    std::ostringstream said, errors;
    // Convergence is what is checked here; profile intervals have their own tests.
    int status = runEngine({"i=" + in, "l=" + out, "profile=off"}, noInput, said, errors);
    ASSERT_EQ(status, 0) << errors.str();
    auto lines = readLines(out);
    ASSERT_TRUE(lines.ok());
    auto verdict = std::find_if(lines->begin(), lines->end(),
                                [](const std::string& l) { return l.rfind("Final function value", 0) == 0; });
    ASSERT_NE(verdict, lines->end());
    // The ending must match exactly: a fit reported as converged with a remark in parentheses
    // fails here. On failure the next line of the listing and the whole input are printed, enough
    // to repeat the fit.
    EXPECT_THAT(*verdict, testing::EndsWith(": converged")) << *(verdict + 1) << "\n" << input;
    FitStatistics s = ReadFitStatistics(*lines, true);
    EXPECT_THAT(s.Gtotal, MatchesRegex(" *[0-9]+\\.[0-9]{4}"));
}

// Thirty lengths times two data types give 60 cases. One year is the shortest study, where the
// fewest parameters can be estimated.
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
