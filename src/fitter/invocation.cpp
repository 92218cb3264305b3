#include "fitter/invocation.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <exception>
#include <istream>
#include <ostream>

#include "common/textfile.h"
#include "fitter/check.h"
#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/listing_writer.h"
#include "fitter/model.h"
#include "fitter/parser.h"

namespace kv::fit {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

const char* kUsage = "usage: Varnholt i=INPUT l=LISTING  (or the same words on one line of standard input)";

Error usageError(std::string what) { return Error{std::move(what) + "\n" + kUsage, "", 0}; }

std::string localTimestamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace

Result<Invocation> parseInvocationWords(const std::vector<std::string>& words) {
    Invocation inv;
    bool haveInput = false, haveListing = false;
    for (const std::string& w : words) {
        if (w.size() >= 2 && (w[0] == 'i' || w[0] == 'I') && w[1] == '=') {
            if (haveInput) return usageError("the input is named twice (i=)");
            inv.input = w.substr(2);
            haveInput = true;
            if (inv.input.empty()) return usageError("no input name after i=");
        } else if (w.size() >= 2 && (w[0] == 'l' || w[0] == 'L') && w[1] == '=') {
            if (haveListing) return usageError("the listing is named twice (l=)");
            inv.listing = w.substr(2);
            haveListing = true;
            if (inv.listing.empty()) return usageError("no listing name after l=");
        } else {
            return usageError("unexpected word '" + w + "'");
        }
    }
    if (!haveInput) return usageError("no input named (i=INPUT)");
    if (!haveListing) return usageError("no listing named (l=LISTING)");
    return inv;
}

Result<Invocation> parseInvocationLine(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    if (words.empty()) return usageError("no input and listing named");
    return parseInvocationWords(words);
}

Result<Invocation> parseArguments(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") return Invocation{Invocation::Action::Help, "", ""};
        if (a == "--version") return Invocation{Invocation::Action::Version, "", ""};
    }
    return parseInvocationWords(args);
}

std::string readInvocationLine(std::istream& in) {
    std::string line;
    std::getline(in, line);
    return line;
}

std::string helpText() {
    return std::string(kEngineName) + " " + kEngineVersion +
           ": fits a multi-state capture-recapture model with misclassified states.\n"
           "\n"
           "usage: Varnholt i=INPUT l=LISTING\n"
           "       echo i=INPUT l=LISTING | Varnholt\n"
           "       Varnholt --help | --version\n"
           "\n"
           "Reads the model input file INPUT and writes the listing LISTING (replaced whole).\n"
           "Exit status: 0 a listing was written (also when the fit did not converge),\n"
           "2 the input has errors (each printed as FILE:LINE: error: TEXT; no listing),\n"
           "3 a file could not be read or written.\n";
}

std::string versionText() { return std::string(kEngineName) + " " + kEngineVersion + "\n"; }

namespace {

int runFit(const Invocation& inv, std::ostream& err) {
    std::error_code ec;
    if (std::filesystem::equivalent(inv.input, inv.listing, ec)) {
        err << kEngineName << ": the listing " << inv.listing << " would replace the input\n" << kUsage << "\n";
        return kExitInputErrors;
    }
    auto bytes = readFile(inv.input);
    if (!bytes) {
        err << inv.input << ": error: " << bytes.error().message << "\n";
        return kExitFiles;
    }
    ParseOutcome parsed = parseInput(*bytes, inv.input);
    if (!parsed.ok()) {
        for (const Error& e : parsed.errors) err << formatInputError(e) << "\n";
        return kExitInputErrors;
    }
    const EngineInput& in = parsed.input;
    Model model(in);
    std::vector<Error> modelErrors = checkModel(in, model);
    if (!modelErrors.empty()) {
        for (const Error& e : modelErrors) err << formatInputError(e) << "\n";
        return kExitInputErrors;
    }
    FitResult fit = fitModel(in, model);
    GofResult gof = goodnessOfFit(in, model, fit);
    ListingHeader header{kEngineName, kEngineVersion, localTimestamp(), inv.input, inv.listing};
    std::string listing = writeListing(header, in, model, fit, gof);
    Status written = writeFileAtomic(inv.listing, listing);
    if (!written) {
        err << inv.listing << ": error: " << written.error().message << "\n";
        return kExitFiles;
    }
    return kExitListing;
}

}  // namespace

int runEngine(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    Result<Invocation> inv = args.empty() ? parseInvocationLine(readInvocationLine(in)) : parseArguments(args);
    if (!inv) {
        err << kEngineName << ": " << inv.error().message << "\n";
        return kExitInputErrors;
    }
    switch (inv->action) {
    case Invocation::Action::Help: out << helpText(); return kExitListing;
    case Invocation::Action::Version: out << versionText(); return kExitListing;
    case Invocation::Action::Run: break;
    }
    try {
        return runFit(*inv, err);
    } catch (const std::exception& e) {
        // Nothing was written: the listing is only replaced at the very end.
        err << kEngineName << ": internal error: " << e.what() << "\n";
        return kExitInternal;
    }
}

}  // namespace kv::fit
