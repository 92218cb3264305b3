#include "cli/convert_command.h"

#include <ostream>
#include <utility>

#include "cli/command_options.h"
#include "cli/exit_codes.h"
#include "common/numbers.h"
#include "summary/input_writer.h"

namespace kv {

const std::string_view kConvertHelp =
    "usage: kelvandrost-cli convert DATAFILE OUTFILE --years N [--weights] [--no-known-nonbreeders]\n"
    "                                [--individual]\n"
    "\n"
    "Summarizes the capture-history file DATAFILE and writes the Engine input to OUTFILE\n"
    "(CR LF line ends), and says on standard output what it wrote: the file, the years,\n"
    "the capture histories read, the females seen (a weighted history counts its weight)\n"
    "and the females seen in each year. Records with a calf in two successive years are\n"
    "reported on standard error as \"record N: TEXT\" and counted all the same.\n"
    "\n"
    "  --years N                number of years of the data (a whole number, required)\n"
    "  --weights                read the last column of the records as weights and write\n"
    "                           the counts with two decimals\n"
    "  --no-known-nonbreeders   no-known-non-breeders data (default: standard data)\n"
    "  --individual             write the females' histories (one HISTORY line per distinct\n"
    "                           history) in place of the cohort lines: the Engine fits them\n"
    "                           by the full-history likelihood\n";

namespace {

Error usage(std::string message) { return Error{std::move(message), "", 0}; }

}  // namespace

Result<std::optional<CliConvert>> parseConvertCommand(const std::vector<std::string>& args) {
    CliConvert c;
    std::vector<std::string> positional;
    bool haveYears = false;
    OptionWalker walk(args, 1);
    while (!walk.done()) {
        if (!walk.peek().starts_with("-") || walk.peek() == "-") {
            positional.push_back(walk.peek());
            walk.skip();
            continue;
        }
        std::string_view name = walk.takeName();
        if (isHelpOption(name)) return std::optional<CliConvert>();
        if (name == "--years") {
            if (!walk.valueFollows()) return usage(quoteExcerpt(name) + ": a value is missing");
            const std::string text = walk.takeValue();
            auto value = parseNumberOption(name, text);
            if (!value) return value.error();
            c.settings.years = *value;
            haveYears = true;
        } else if (name == "--individual" && !walk.hasInlineValue()) {
            c.individual = true;
        } else if ((name == "--weights" || name == "--no-known-nonbreeders") &&
                   !walk.hasInlineValue()) {
            if (name == "--weights") {
                c.settings.weights = true;
            } else {
                c.settings.dataType = CaptureDataType::NoKnownNonBreeders;
            }
        } else {
            return usage("convert: unknown option \"" + quoteExcerpt(name) + "\"");
        }
    }
    if (positional.size() != 2) {
        return usage("convert: expected DATAFILE and OUTFILE, got " +
                     formatInteger(static_cast<long long>(positional.size())) + " file name(s)");
    }
    if (!haveYears) return usage("convert: --years N is required");
    c.dataFile = positional[0];
    c.outputFile = positional[1];
    return std::optional<CliConvert>(std::move(c));
}

std::string conversionSummaryLine(const std::string& outputFile, const CaptureSummary& summary,
                                  const ConversionSettings& settings) {
    double females = 0;
    std::string perYear;
    for (int y = 1; y <= summary.years(); ++y) {
        double seen = 0;
        for (int t = 0; t < 4; ++t) {
            seen += summary.ReleaseCounts(y, t);
            females += summary.RecaptureCounts(0, y, 0, t);
        }
        perYear += " " + formatNumber(seen);
    }
    const long long records = summary.records();
    return "wrote " + outputFile + ": Engine input of " + formatInteger(summary.years()) +
           (summary.years() == 1 ? " year" : " years") +
           (settings.dataType == CaptureDataType::Standard ? " (standard data), " : " (no-known-non-breeders data), ") +
           formatInteger(records) + (records == 1 ? " capture history, " : " capture histories, ") +
           formatNumber(females) + " females seen; by year:" + perYear + "\n";
}

int runConvertCommand(const CliConvert& c, std::ostream& out, std::ostream& err) {
    Status target = checkConversionTarget(c.dataFile, c.outputFile);
    if (!target) {
        err << kProgram << ": " << target.error().describe() << "\n";
        return kCliBadInput;
    }
    auto summary = summarizeFile(c.dataFile, c.settings, [&](long long record, std::string_view line) {
        err << "record " << formatInteger(record) << ": " << line << "\n";
    });
    if (!summary) {
        err << kProgram << ": " << summary.error().describe() << "\n";
        return kCliBadInput;
    }
    std::string text;
    if (c.individual) {
        auto histories = historyInputOfFile(c.dataFile, summary->years(), c.settings);
        if (!histories) {
            err << kProgram << ": " << histories.error().describe() << "\n";
            return kCliBadInput;
        }
        text = std::move(*histories);
    } else {
        text = writeEngineInput(*summary, c.settings);
    }
    Status written = writeEngineInputFile(c.outputFile, text);
    if (!written) {
        err << kProgram << ": " << written.error().describe() << "\n";
        return kCliFailed;
    }
    out << conversionSummaryLine(c.outputFile, *summary, c.settings);
    return kCliOk;
}

}  // namespace kv
