#include "cli/convert_command.h"

#include <ostream>

#include "cli/command_options.h"
#include "cli/exit_codes.h"
#include "common/numbers.h"
#include "summary/input_writer.h"

namespace kv {

const std::string_view kConvertHelp =
    "usage: kelvandrost-cli convert DATAFILE OUTFILE --years N [--weights] [--no-known-nonbreeders]\n"
    "\n"
    "Summarizes the capture-history file DATAFILE and writes the Engine input to OUTFILE\n"
    "(CR LF line ends). Records with a calf in two successive years are reported on\n"
    "standard error as \"record N: TEXT\" and counted all the same.\n"
    "\n"
    "  --years N                number of years of the data (a whole number, required)\n"
    "  --weights                read the last column of the records as weights and write\n"
    "                           the counts with two decimals\n"
    "  --no-known-nonbreeders   no-known-non-breeders data (default: standard data)\n";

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

int runConvertCommand(const CliConvert& c, std::ostream& err) {
    Status target = checkConversionTarget(c.dataFile, c.outputFile);
    if (!target) {
        err << kProgram << ": " << target.error().describe() << "\n";
        return kCliBadInput;
    }
    auto text = convertFile(c.dataFile, c.settings, [&](long long record, std::string_view line) {
        err << "record " << formatInteger(record) << ": " << line << "\n";
    });
    if (!text) {
        err << kProgram << ": " << text.error().describe() << "\n";
        return kCliBadInput;
    }
    Status written = writeEngineInputFile(c.outputFile, *text);
    if (!written) {
        err << kProgram << ": " << written.error().describe() << "\n";
        return kCliFailed;
    }
    return kCliOk;
}

}  // namespace kv
