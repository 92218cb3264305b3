/*
 * Turns command-line words, or one line of standard input, into an Invocation and carries it out
 * as a fit, a decoding, or the help or version text. There are two ways in: runEngine works on
 * named files, runEngineText on texts already in memory, and both meet in fitText and decodeText.
 * These two write no file; they hand back status, error text, listing and results in an
 * EngineTextResult, and runFit and runDecode do the reading before them and the writing after
 * them. The steps run in a fixed order (limits, parsing, model check, computation, writing), and
 * an error before the writing leaves an existing output as it was.
 */
#include "fitter/invocation.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>

#include "common/textfile.h"
#include "fitter/bootstrap.h"
#include "fitter/check.h"
#include "fitter/decode.h"
#include "fitter/engine_api.h"
#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/listing_writer.h"
#include "fitter/model.h"
#include "fitter/parser.h"
#include "fitter/results_writer.h"

namespace kv::fit {

namespace {

// The carriage return counts as blank because readInvocationLine stops only at '\n': a line ending
// in CRLF would otherwise keep '\r' as part of its last word.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Has no line end of its own, so callers that print it directly add one. helpText spells out the
// same synopsis separately; a new option has to be added in both places.
const char* kUsage =
    "usage: Varnholt i=INPUT l=LISTING [starts=N] [s=SEED] [b=REPS] [profile=on|off|auto]\n"
    "               [peaks=on|off]\n"
    "       Varnholt i=INPUT l=OUTPUT decode=HISTORIES\n"
    "       (or the same words on one line of standard input)";

Error usageError(std::string what) { return Error{std::move(what) + "\n" + kUsage, "", 0}; }

// Local time, not UTC. localtime_r fills the caller's own struct instead of a static one shared
// between threads, and the 19 characters of the format fit the buffer with room to spare.
std::string localTimestamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace

namespace {

// Changes only A to Z, whatever the locale; other bytes pass through as they are. It serves option
// keys and the on/off/auto values, while file names keep their case.
std::string lowerText(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A whole number from min to max for the option `key`.
Result<long long> optionNumber(const std::string& key, const std::string& value, long long min, long long max) {
    // The upper end is handed to parseWholeNumber and the lower end is tested here; text that is
    // no number and a number out of range get the same message, which names the range.
    auto v = parseWholeNumber(value, max);
    if (!v || *v < min) {
        return usageError(key + "=" + quoteExcerpt(value) + ": a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + " expected");
    }
    return *v;
}

}  // namespace

// Each word is KEY=VALUE in any order, and the first bad word ends the parsing. The split is at
// the first '=', so a value may hold more of them: "I=a=b.inp" gives key "i" and value "a=b.inp".
Result<Invocation> parseInvocationWords(const std::vector<std::string>& words) {
    Invocation inv;
    bool haveInput = false, haveListing = false;
    std::vector<std::string> seen;
    for (const std::string& w : words) {
        const std::size_t eq = w.find('=');
        // Position 0 is refused too: "=x" has a value but no key.
        if (eq == std::string::npos || eq == 0) return usageError("unexpected word '" + quoteExcerpt(w) + "'");
        const std::string key = lowerText(std::string_view(w).substr(0, eq));
        const std::string value = w.substr(eq + 1);
        // The keys are compared after lowering, so "S=1 s=2" is a repetition and not a silent
        // override. A key enters the list only at the end of the loop, once its value has been
        // accepted.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            if (key == "i") return usageError("the input is named twice (i=)");
            if (key == "l") return usageError("the listing is named twice (l=)");
            return usageError(key + "= is given twice");
        }
        if (key == "i") {
            inv.input = value;
            haveInput = true;
            if (inv.input.empty()) return usageError("no input name after i=");
        } else if (key == "l") {
            inv.listing = value;
            haveListing = true;
            if (inv.listing.empty()) return usageError("no listing name after l=");
        } else if (key == "starts") {
            // The range is checked on the long long, before the cast to int.
            auto v = optionNumber(key, value, 1, kMaxStarts);
            if (!v) return v.error();
            inv.starts = static_cast<int>(*v);
        } else if (key == "s") {
            // The seed is parsed as a signed number, so the upper half of the 64-bit unsigned
            // range cannot be given. seedGiven keeps an explicit s=0 apart from no s= at all.
            auto v = parseWholeNumber(value, std::numeric_limits<long long>::max());
            if (!v) {
                return usageError("s=" + quoteExcerpt(value) + ": the seed must be a whole number from 0 to " +
                                  std::to_string(std::numeric_limits<long long>::max()));
            }
            inv.seed = static_cast<std::uint64_t>(*v);
            inv.seedGiven = true;
        } else if (key == "b") {
            // Zero is accepted and means no bootstrap: fitText starts one only for a count above
            // 0.
            auto v = optionNumber(key, value, 0, kMaxBootstrapReps);
            if (!v) return v.error();
            inv.bootstrapReps = static_cast<long>(*v);
        } else if (key == "profile") {
            const std::string v = lowerText(value);
            if (v == "on") {
                inv.profile = FitOptions::Profile::On;
            } else if (v == "off") {
                inv.profile = FitOptions::Profile::Off;
            } else if (v == "auto") {
                inv.profile = FitOptions::Profile::Auto;
            } else {
                return usageError("profile=" + quoteExcerpt(value) + ": on, off or auto expected");
            }
        } else if (key == "peaks") {
            const std::string v = lowerText(value);
            // Other words are refused before the comparison below; without this test a misspelt
            // "onn" would turn the search off.
            if (v != "on" && v != "off") return usageError("peaks=" + quoteExcerpt(value) + ": on or off expected");
            inv.peakSearch = v == "on";
        } else if (key == "decode") {
            // A non-empty name here is what makes the run a decoding, in runFit and runEngineText
            // alike. An empty one must therefore be an error, or "decode=" would quietly run a
            // fit.
            inv.decode = value;
            if (inv.decode.empty()) return usageError("no histories named after decode=");
        } else {
            return usageError("unexpected word '" + quoteExcerpt(w) + "'");
        }
        seen.push_back(key);
    }
    // Can be tested only after the loop, since i= and l= may stand anywhere among the words.
    if (!haveInput) return usageError("no input named (i=INPUT)");
    if (!haveListing) return usageError("no listing named (l=LISTING)");
    return inv;
}

// Splits at blanks with no quoting, so a file name with a space cannot be given this way: "i=my
// file l=out" becomes "i=my", "file" and "l=out", and "file" is refused for want of '='. Names
// with spaces work as program arguments, which arrive already split.
Result<Invocation> parseInvocationLine(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        // Blanks at the end of the line leave start at the line's end with nothing after it; the
        // test keeps that empty word out.
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    if (words.empty()) return usageError("no input and listing named");
    return parseInvocationWords(words);
}

// Help and version win wherever they stand, even beside faulty words, because the whole list is
// searched before any word is parsed; of the two, the first one given counts. They are known only
// here: on standard input "--help" is an unexpected word.
Result<Invocation> parseArguments(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") { Invocation help; help.action = Invocation::Action::Help; return help; }
        if (a == "--version") { Invocation version; version.action = Invocation::Action::Version; return version; }
    }
    return parseInvocationWords(args);
}

// Takes one byte at a time from the stream's buffer so that the length limit applies while
// reading, and leaves what follows the line end unread. End of input also ends the line, so empty
// input gives an empty line, which parseInvocationLine then refuses.
Result<std::string> readInvocationLine(std::istream& in) {
    std::string line;
    std::streambuf* buf = in.rdbuf();
    for (;;) {
        // A stream without a buffer reads as one that is already at its end.
        const int c = buf ? buf->sbumpc() : std::char_traits<char>::eof();
        if (c == std::char_traits<char>::eof() || c == '\n') return line;
        // The line end is tested first, so a line of exactly kMaxInvocationLine bytes followed by
        // '\n' is still accepted; one more byte before the line end is refused.
        if (line.size() >= kMaxInvocationLine) {
            return usageError("the line on standard input has no line end within its first " +
                              std::to_string(kMaxInvocationLine) + " bytes");
        }
        line.push_back(static_cast<char>(c));
    }
}

// The size and line limits come from their constants, but the ranges of starts= and b= are plain
// text here while the parser uses kMaxStarts and kMaxBootstrapReps; a change of those constants
// has to be repeated in this text.
std::string helpText() {
    return std::string(kEngineName) + " " + kEngineVersion +
           ": fits a multi-state capture-recapture model with misclassified states.\n"
           "\n"
           "usage: Varnholt i=INPUT l=LISTING [starts=N] [s=SEED] [b=REPS] [profile=on|off|auto]\n"
           "               [peaks=on|off]\n"
           "       Varnholt i=INPUT l=OUTPUT decode=HISTORIES\n"
           "       echo i=INPUT l=LISTING ... | Varnholt\n"
           "       Varnholt --help | --version\n"
           "\n"
           "Reads the model input file INPUT and writes the listing LISTING (replaced whole) and,\n"
           "beside it, LISTING.json with the same results for other programs.\n"
           "\n"
           "  starts=N     fit from N starting points (1 to 1000, default 1): the input's own and\n"
           "               N - 1 random ones; the best ln L is kept and the listing says how many\n"
           "               starts reached it\n"
           "  s=SEED       seed of the random starts, of the search for other maxima and of the\n"
           "               bootstrap (a whole number, default 0);\n"
           "               the same seed gives the same results\n"
           "  b=REPS       parametric-bootstrap goodness of fit with REPS replicates (0 to 1000000,\n"
           "               default 0 = none): data simulated from the fitted model with the same\n"
           "               releases, each refitted; gives the bootstrap P-value of the deviance and\n"
           "               c-hat as observed over mean bootstrap deviance and c-hat\n"
           "  profile=on|off|auto\n"
           "               profile-likelihood 95% intervals of the real parameters; auto (the\n"
           "               default) computes them where they cost little (small models)\n"
           "  peaks=on|off the search for other maxima described below (default on); off fits\n"
           "               as if the signs were absent, for comparisons and timings\n"
           "\n"
           "Where a fit of standard data ends with PSI-CC, PSI-NC or PI at or near 0 or 1 (and at\n"
           "most 40 parameters), ln L may have a second maximum with the states' roles swapped:\n"
           "the fit starts again from the swapped point and 6 spread starts, keeps the best, and\n"
           "the listing and LISTING.json report every other maximum within 2 ln L units.\n"
           "\n"
           "The input may name the columns of its design matrix in a statement after the\n"
           "design matrix and before 'initial', each name in single quotes (a quote inside a\n"
           "name written twice):\n"
           "  design names 'SRV-C:(Intercept)' 'SRV-C:trend' 'PSI-NC:prey';\n"
           "The listing then ends each coefficient's line with its name, and the results file\n"
           "gives it as beta[].name.\n"
           "\n"
           "In place of the cohort lines the input may carry the females' histories, one\n"
           "line per group of females with one history: HISTORY=n: o1 o2 ... oY; with n the\n"
           "number of females and oj year j's two occasions, each C (seen with a calf), N\n"
           "(seen, no calf) or 0 (not seen). They are fitted by the full-history likelihood;\n"
           "b=REPS then draws histories, keeping the females of each group of first sighting,\n"
           "and compares their deviance against each group's observed shares.\n"
           "\n"
           "decode=HISTORIES fits nothing: INPUT is a fitted model with its estimate as its\n"
           "initial values, HISTORIES the same model with one HISTORY line per group of\n"
           "females; each line is decoded at that estimate (per year the probabilities of\n"
           "breeder, non-breeder and dead, the most likely path of states) with the expected\n"
           "breeders per year and their delta-method SEs from INPUT's own Hessian, written to\n"
           "OUTPUT as JSON.\n"
           "\n"
           "The input may be at most " + std::to_string(kMaxInputBytes / (1024 * 1024)) +
           " MiB and " + std::to_string(kMaxInputLines) + " lines.\n"
           "Exit status: 0 a listing was written (also when the fit did not converge),\n"
           "2 the input has errors (each printed as FILE:LINE: error: TEXT; no listing) or\n"
           "is beyond the limits above,\n"
           "3 a file could not be read or written.\n";
}

std::string versionText() { return std::string(kEngineName) + " " + kEngineVersion + "\n"; }

namespace {

// The shift divides by 1048576 and drops the remainder, so a limit that is not a whole number of
// MiB would be shown rounded down.
std::string sizeText(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The input file's bytes, read only up to the size limit: a larger file (or a device that never
// ends) is refused before it fills the memory. `refused` tells an input beyond the limits (the
// user's input, exit status 2) from a file that could not be read (status 3).
Result<std::string> readInput(const std::string& name, bool& refused) {
    refused = false;
    std::error_code ec;
    // Asked before opening because on some systems, Linux among them, fopen opens a folder for
    // reading and only the first read fails, with a less helpful message.
    if (std::filesystem::is_directory(name, ec)) return Error{"is a folder, not a file", name, 0};
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return Error{"cannot open the file: " + systemErrorText(errno), name, 0};
    // The size only helps to reserve memory and to refuse a large regular file early. Where it
    // cannot be had, as for a pipe, ec is set and the loop below enforces the limit by itself.
    const auto size = std::filesystem::file_size(name, ec);
    std::string bytes;
    if (!ec && size <= kMaxInputBytes) bytes.reserve(static_cast<std::size_t>(size));
    char buf[1 << 16];
    bool tooLarge = !ec && size > kMaxInputBytes;
    for (std::size_t n; !tooLarge && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
        // Tested before appending, so bytes never grows beyond the limit; at most one buffer of 64
        // KiB is read in excess. A file of exactly the limit passes.
        tooLarge = bytes.size() + n > kMaxInputBytes;
        if (!tooLarge) bytes.append(buf, n);
    }
    const bool failed = std::ferror(f);
    // Saved before fclose, which may overwrite errno.
    const int errnum = errno;
    std::fclose(f);
    if (tooLarge) {
        refused = true;
        return Error{"the input is larger than " + sizeText(kMaxInputBytes) + ", the most the Engine reads", name, 0};
    }
    if (failed) return Error{"cannot read the file: " + systemErrorText(errnum), name, 0};
    // Counts line ends, not lines: "a\nb" counts as 1, so a last line without a line end is not
    // included.
    const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    if (lines > kMaxInputLines) {
        refused = true;
        return Error{"the input has more than " + std::to_string(kMaxInputLines) + " lines, the most the Engine reads",
                     name, 0};
    }
    return bytes;
}

Result<Invocation> invocationFromLine(std::istream& in) {
    Result<std::string> line = readInvocationLine(in);
    if (!line) return line.error();
    return parseInvocationLine(*line);
}

// The input's size and line count within what the Engine reads.
std::optional<Error> inputBeyondLimits(std::string_view bytes, const std::string& name) {
    // The limits of readInput once more, for texts that reach fitText or decodeText through
    // runEngineText and so never passed through it.
    if (bytes.size() > kMaxInputBytes)
        return Error{"the input is larger than " + sizeText(kMaxInputBytes) + ", the most the Engine reads", name, 0};
    const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    if (lines > kMaxInputLines)
        return Error{"the input has more than " + std::to_string(kMaxInputLines) + " lines, the most the Engine reads",
                     name, 0};
    return std::nullopt;
}

// The fit of an input text: parsing, checking, fitting, the listing and the results file.
EngineTextResult fitText(const Invocation& inv, std::string_view text,
                         const std::function<void(const std::string&)>& progress, bool checkOnly = false) {
    EngineTextResult result;
    if (auto beyond = inputBeyondLimits(text, inv.input)) {
        result.status = kExitInputErrors;
        result.errors = inv.input + ": error: " + beyond->message + "\n";
        return result;
    }
    ParseOutcome parsed = parseInput(text, inv.input);
    if (!parsed.ok()) {
        // The parser may return several errors; they are all printed, one per line, so that the
        // user can mend the input in one go.
        for (const Error& e : parsed.errors) result.errors += formatInputError(e) + "\n";
        result.status = kExitInputErrors;
        return result;
    }
    EngineInput& in = parsed.input;
    // The model keeps a copy of what it needs; the echo, as long as the input, is kept once.
    std::vector<std::string> echo = std::move(in.sourceLines);
    const Model model(in);
    in.sourceLines = std::move(echo);
    // Assigning a new vector gives the memory back, which clear() need not do. From here on
    // in.design is empty though designRows and designCols keep their values, so later steps must
    // take the design from the model.
    in.design = std::vector<double>();  // the model holds the design from here on
    std::vector<Error> modelErrors = checkModel(in, model);
    if (!modelErrors.empty()) {
        for (const Error& e : modelErrors) result.errors += formatInputError(e) + "\n";
        result.status = kExitInputErrors;
        return result;
    }
    // A check ends with the status of success but with empty listing and results: the input parsed
    // and its model passed checkModel, and nothing was fitted.
    if (checkOnly) {
        result.status = kExitListing;
        return result;
    }
    // The first three settings come from the input file, the rest below from the invocation.
    FitOptions options{in.novar, in.maxfn, in.nsig};
    options.starts = inv.starts;
    options.seed = inv.seed;
    options.profile = inv.profile;
    options.peakSearch = inv.peakSearch;
    // The order matters: the derived quantities and the goodness of fit need the estimate, the
    // bootstrap takes both fit and gof, and the two writers further down read all of them,
    // including notes added to fit on the way.
    FitResult fit = fitModel(in, model, options);
    fit.derived = derivedQuantities(model, fit);
    GofResult gof = goodnessOfFit(in, model, fit);
    std::optional<BootstrapResult> bootstrap;
    if (inv.bootstrapReps > 0 && in.hasCovariates()) {
        // Each female's replicate would have to be drawn at her own covariate values; the
        // bootstrap draws from the reals every line shares, so it is not run.
        fit.notes.push_back("the parametric bootstrap (b=" + std::to_string(inv.bootstrapReps) +
                            ") is not run for inputs with individual covariates: it draws every female from "
                            "the same rates");
    } else if (inv.bootstrapReps > 0 && std::isfinite(fit.logLik)) {
        // Hides the fit's options inside this branch. The branch needs a finite ln L; without one
        // the fit has no usable estimate to simulate from, and bootstrap stays empty.
        BootstrapOptions options{inv.bootstrapReps, inv.seed, 0, {}};
        // Each hundredth, so that a program watching the Engine can show a measured progress bar.
        const long hundredth = std::max(1L, inv.bootstrapReps / 100);
        if (progress) {
            // With 1055 replicates hundredth is 10: reports come at 10, 20 and so on to 1050, and
            // the second test adds the last at 1055. Below 200 replicates hundredth is 1 and each
            // one is reported. Capturing progress by reference is enough because these options end
            // before fitText returns.
            options.progress = [&progress, hundredth](long done, long reps) {
                if (done % hundredth == 0 || done == reps)
                    progress("bootstrap: " + std::to_string(done) + " of " + std::to_string(reps) + " replicates\n");
            };
        }
        bootstrap = parametricBootstrap(in, model, fit, gof, options);
    }
    // Built once and given to both writers, so that the listing and the results file bear the same
    // time.
    ListingHeader header{kEngineName, kEngineVersion, localTimestamp(), inv.input, inv.listing};
    {
        // The inner block frees the separate lines as soon as they are joined, before the results
        // text is built.
        std::vector<std::string> lines = listingLines(header, in, model, fit, gof);
        if (bootstrap) {
            // After the goodness-of-fit lines, where the desktop program reads nothing.
            for (std::string& line : bootstrapListingLines(*bootstrap)) lines.push_back(std::move(line));
        }
        result.listing = joinLinesCrlf(lines);
    }
    result.results = resultsJson(header, in, model, fit, gof, bootstrap);
    result.status = kExitListing;
    return result;
}

// The decoding of the HISTORY lines of `historiesText` at the estimate `modelText` carries as
// its initial values, with the covariance of that estimate from the model's own ln L.
EngineTextResult decodeText(const Invocation& inv, std::string_view modelText, std::string_view historiesText) {
    // Neither text is fitted. The model text supplies the estimate and its covariance, the
    // histories text the females to decode, and the two are tied together only by the comparison
    // of their layouts below.
    EngineTextResult result;
    // Takes one text through limits, parsing and model check as fitText does, appending its errors
    // to the shared result; an empty return means that errors were added.
    auto parsed = [&](std::string_view text, const std::string& name) -> std::optional<EngineInput> {
        if (auto beyond = inputBeyondLimits(text, name)) {
            result.errors += name + ": error: " + beyond->message + "\n";
            return std::nullopt;
        }
        ParseOutcome p = parseInput(text, name);
        if (!p.ok()) {
            for (const Error& e : p.errors) result.errors += formatInputError(e) + "\n";
            return std::nullopt;
        }
        // The decoding's JSON is made without an echo of the input, so the copy of its lines can
        // go at once.
        p.input.sourceLines.clear();
        // Serves the check only; the models used for the decoding are built further down from the
        // inputs in their final place.
        const Model model(p.input);
        std::vector<Error> modelErrors = checkModel(p.input, model);
        if (!modelErrors.empty()) {
            for (const Error& e : modelErrors) result.errors += formatInputError(e) + "\n";
            return std::nullopt;
        }
        return std::move(p.input);
    };
    // Both texts are parsed before either outcome is tested, so one run shows the errors of both.
    const std::optional<EngineInput> fitted = parsed(modelText, inv.input);
    const std::optional<EngineInput> females = parsed(historiesText, inv.decode);
    // Set in advance for the early returns that follow; only the end of the function changes it to
    // success.
    result.status = kExitInputErrors;
    if (!fitted || !females) return result;
    if (!females->hasHistories()) {
        result.errors += inv.decode + ": error: no HISTORY lines to decode\n";
        return result;
    }
    // The estimate of one model is applied to the other by column number, and the years, type and
    // PIM decide which rates each entry stands for, so a difference in any of them would give
    // wrong probabilities without any error.
    if (females->years != fitted->years || females->type != fitted->type ||
        females->designCols != fitted->designCols || females->pim != fitted->pim) {
        result.errors += inv.decode + ": error: its years, data type, PIM or design columns differ from " +
                         inv.input + "'s\n";
        return result;
    }
    const std::vector<double>& beta = fitted->initialBeta;
    // A model text with no or too few initial values carries no estimate; without this test beta
    // would not match the design columns in the computations below.
    if (static_cast<int>(beta.size()) != fitted->designCols) {
        result.errors += inv.input + ": error: the estimate is needed as initial values, one per design column\n";
        return result;
    }
    const Model fittedModel(*fitted);
    const Model femaleModel(*females);
    // The covariance comes from the data of the fitted model, not from the histories to be
    // decoded, which may be other females. The used columns passed on below are that model's too.
    const std::vector<double> covariance = betaCovariance(fittedModel, beta);
    Decoding decoding = decodeHistories(femaleModel, beta, covariance, fittedModel.usedColumns());
    if (!fitted->hasHistories())
        decoding.notes.insert(decoding.notes.begin(),
                              "the model was fitted by the cohort likelihood; its estimate's rates drive the full "
                              "hidden Markov model of each history here");
    result.results = decodingJson(decoding, fitted->hasHistories() ? "full-history" : "cohort", fitted->years);
    result.status = kExitListing;
    return result;
}

// Reads both inputs, decodes and writes a single file. Unlike a fit, the JSON goes under the l=
// name itself, with no second file beside it.
int runDecode(const Invocation& inv, std::ostream& err) {
    std::error_code ec;
    // Compares the files themselves and not their names, so another spelling of the path or a link
    // is caught as well. An output that does not exist yet gives false, and passing ec keeps that
    // from throwing.
    if (std::filesystem::equivalent(inv.input, inv.listing, ec) || std::filesystem::equivalent(inv.decode, inv.listing, ec)) {
        err << kEngineName << ": the output " << inv.listing << " would replace an input\n" << kUsage << "\n";
        return kExitInputErrors;
    }
    bool refused = false;
    auto model = readInput(inv.input, refused);
    if (!model) {
        err << inv.input << ": error: " << model.error().message << "\n";
        // An input beyond the limits is the user's to change and counts as an input error; a file
        // that could not be read has a status of its own.
        return refused ? kExitInputErrors : kExitFiles;
    }
    auto histories = readInput(inv.decode, refused);
    if (!histories) {
        err << inv.decode << ": error: " << histories.error().message << "\n";
        return refused ? kExitInputErrors : kExitFiles;
    }
    const EngineTextResult result = decodeText(inv, *model, *histories);
    err << result.errors;
    if (result.status != kExitListing) return result.status;
    Status written = writeFileAtomic(inv.listing, result.results);
    if (!written) {
        err << inv.listing << ": error: " << written.error().message << "\n";
        return kExitFiles;
    }
    return kExitListing;
}

int runFit(const Invocation& inv, std::ostream& out, std::ostream& err) {
    if (!inv.decode.empty()) return runDecode(inv, err);
    std::error_code ec;
    // Stands before any reading or fitting, so a slip in l= costs no computing time and the input
    // is never overwritten by its own listing.
    if (std::filesystem::equivalent(inv.input, inv.listing, ec)) {
        err << kEngineName << ": the listing " << inv.listing << " would replace the input\n" << kUsage << "\n";
        return kExitInputErrors;
    }
    EngineTextResult result;
    {
        // The inner block releases the input's bytes once the fit is done, before the outputs are
        // written.
        bool refused = false;
        auto bytes = readInput(inv.input, refused);
        if (!bytes) {
            err << inv.input << ": error: " << bytes.error().message << "\n";
            return refused ? kExitInputErrors : kExitFiles;
        }
        // Progress goes to standard output and is flushed line by line; otherwise a program
        // reading it through a pipe would receive it late and in bulk.
        result = fitText(inv, *bytes, [&out](const std::string& line) { out << line << std::flush; });
    }
    err << result.errors;
    if (result.status != kExitListing) return result.status;
    Status written = writeFileAtomic(inv.listing, result.listing);
    // The listing's text is on its way to disk or has failed by now, so its memory is given back
    // before the results are written.
    result.listing = std::string();
    if (!written) {
        err << inv.listing << ": error: " << written.error().message << "\n";
        return kExitFiles;
    }
    // The results for programs follow the listing; when they cannot be written, an old file of
    // that name is removed, so that it is never taken for this fit's results.
    const std::string jsonName = resultsJsonName(inv.listing);
    written = writeFileAtomic(jsonName, result.results);
    if (!written) {
        // A separate error code, whose value is ignored: the message below reports why the writing
        // failed, not whether an old file could be removed. The new listing is already in place at
        // this point although the status tells of a failure.
        std::error_code removeError;
        std::filesystem::remove(jsonName, removeError);
        err << jsonName << ": error: " << written.error().message << "\n";
        return kExitFiles;
    }
    return kExitListing;
}

}  // namespace

// With no arguments at all, the words are read from standard input; a single argument is enough to
// leave that stream untouched. What it returns is the process's exit status.
int runEngine(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    Result<Invocation> inv = args.empty() ? invocationFromLine(in) : parseArguments(args);
    if (!inv) {
        err << kEngineName << ": " << inv.error().message << "\n";
        return kExitInputErrors;
    }
    // Help and version use the status of success although no listing is written, and they end here
    // before any file is touched.
    switch (inv->action) {
    case Invocation::Action::Help: out << helpText(); return kExitListing;
    case Invocation::Action::Version: out << versionText(); return kExitListing;
    case Invocation::Action::Run: break;
    }
    try {
        return runFit(*inv, out, err);
    } catch (const std::exception& e) {
        // Nothing was written: the listing is only replaced at the very end.
        err << kEngineName << ": internal error: " << e.what() << "\n";
        return kExitInternal;
    }
}

// The names in the request serve as labels in messages and in the header; the contents come from
// the request's texts. Building words lets the options pass the same checks as on the command
// line: a second "i=" among them is refused as a repetition. The words are not split at blanks, so
// names may contain spaces.
EngineTextResult runEngineText(const EngineTextRequest& request) {
    EngineTextResult result;
    std::vector<std::string> words{"i=" + request.inputName, "l=" + request.listingName};
    words.insert(words.end(), request.options.begin(), request.options.end());
    Result<Invocation> inv = parseInvocationWords(words);
    if (!inv) {
        result.status = kExitInputErrors;
        result.errors = std::string(kEngineName) + ": " + inv.error().message + "\n";
        return result;
    }
    try {
        if (!inv->decode.empty()) return decodeText(*inv, request.inputText, request.decodeText);
        return fitText(*inv, request.inputText, request.progress, request.checkOnly);
    } catch (const std::exception& e) {
        result = EngineTextResult{};
        result.status = kExitInternal;
        result.errors = std::string(kEngineName) + ": internal error: " + e.what() + "\n";
        return result;
    }
}

}  // namespace kv::fit
