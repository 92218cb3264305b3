/*
 * Turns a capture-history file into Engine input and reports what was written. The options become
 * a CliConvert, the target path is checked, the data file is summarized, and the text is built in
 * memory before it is written. The summary feeds both the cohort text and the closing line on
 * standard output, while errors and calf warnings go to standard error. A failed write ends with
 * kCliFailed, and the failures before it end with kCliBadInput.
 */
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

Result<CliConvert> readConvertOptions(const CommandOptions& options) {
    CliConvert c;
    for (const auto& [name, text] : options.values) {
        auto value = parseNumberOption(name, text);  // --years, the one option with a value
        if (!value) return value.error();
        // The loop stores each parsed number here without looking at the option's name. A second
        // option that takes a value would need its own branch, or its number would overwrite the
        // years.
        c.settings.years = *value;
    }
    if (options.flag("--weights")) c.settings.weights = true;
    if (options.flag("--no-known-nonbreeders")) c.settings.dataType = CaptureDataType::NoKnownNonBreeders;
    if (options.flag("--individual")) c.individual = true;
    // The file names are taken by position and not counted here, so the options must already hold
    // two positional arguments.
    c.dataFile = options.positional[0];
    c.outputFile = options.positional[1];
    return c;
}

std::string conversionSummaryLine(const std::string& outputFile, const CaptureSummary& summary,
                                  const ConversionSettings& settings) {
    // The sums are doubles because weighted histories can add fractions to the counts.
    double females = 0;
    std::string perYear;
    for (int y = 1; y <= summary.years(); ++y) {
        double seen = 0;
        for (int t = 0; t < 4; ++t) {
            seen += summary.ReleaseCounts(y, t);
            // Index 0 for the year and state gives a total that counts a female once, whereas the
            // yearly sums count her in each year she was seen. That is how 1434 and 1221 seen in
            // two years can stand beside 1987 females.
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

int runConvertCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext&) {
    auto read = readConvertOptions(options);
    if (!read) {
        err << kProgram << ": " << read.error().describe() << "\n";
        return kCliBadInput;
    }
    const CliConvert& c = *read;
    // Checking the target first means a refused path is reported before the data is read or a calf
    // warning appears.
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
        // This reads the data file a second time, with the number of years taken from the summary
        // so that both passes agree on it.
        auto histories = historyInputOfFile(c.dataFile, summary->years(), c.settings);
        if (!histories) {
            err << kProgram << ": " << histories.error().describe() << "\n";
            return kCliBadInput;
        }
        text = std::move(*histories);
    } else {
        text = writeEngineInput(*summary, c.settings);
    }
    // The text is complete by now, so the failures above return before the output file is written.
    Status written = writeEngineInputFile(c.outputFile, text);
    if (!written) {
        err << kProgram << ": " << written.error().describe() << "\n";
        return kCliFailed;
    }
    out << conversionSummaryLine(c.outputFile, *summary, c.settings);
    return kCliOk;
}

}  // namespace kv
