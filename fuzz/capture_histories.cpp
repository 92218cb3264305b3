// The capture-history reader: the preview the open command shows and the conversion into an
// Engine input. The first byte picks the settings (years 0 to 15, the data type, weights); the
// rest is the data file. A conversion that succeeds writes an input the Engine reads.
#include <string>
#include <vector>

#include "common/textfile.h"
#include "fitter/parser.h"
#include "fuzz_check.h"
#include "summary/capture_history.h"
#include "summary/input_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned choice = data[0];
    const std::string_view text = kv::fuzz::asText(data + 1, size - 1);

    std::vector<std::string> lines = kv::splitLines(text);
    if (lines.size() > kv::kPreviewLineCount) lines.resize(kv::kPreviewLineCount);
    (void)kv::previewCaptureLines(lines);

    kv::ConversionSettings settings;
    settings.years = choice & 15u;
    settings.dataType = (choice & 16u) ? kv::CaptureDataType::NoKnownNonBreeders : kv::CaptureDataType::Standard;
    settings.weights = (choice & 32u) != 0;
    long long warnings = 0;
    auto converted = kv::convertText(text, settings, [&](long long, std::string_view) { ++warnings; });
    if (converted) {
        const kv::fit::ParseOutcome parsed = kv::fit::parseInput(kv::engineInputFileBytes(*converted), "converted.inp");
        if (!parsed.ok()) std::fprintf(stderr, "%s\n", kv::fit::formatInputError(parsed.errors.front()).c_str());
        FUZZ_CHECK(parsed.ok());
    }
    return 0;
}
