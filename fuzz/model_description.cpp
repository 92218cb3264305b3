// The model-description reader and the expansion of alternatives ("ROWS ~ A | B"). A description
// read without error, written back as its lines' texts, reads as the same model; every model of
// the alternatives is a description that reads without error and is named by its own text.
#include <string>

#include "formula/model_description.h"
#include "fuzz_check.h"

namespace {

// The text of a parsed description, one line per formula line.
std::string linesText(const kv::ModelDescription& d) {
    std::string out;
    for (const kv::FormulaLine& l : d.lines) out += l.text() + "\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kv::fuzz::asText(data, size);

    const kv::DescriptionParse parsed = kv::parseModelDescription(text);
    FUZZ_CHECK(parsed.errors.size() <= kv::kMaxFormulaErrors + 1);
    if (parsed.ok()) {
        const kv::DescriptionParse again = kv::parseModelDescription(linesText(parsed.description));
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(again.description.text() == parsed.description.text());
    }

    constexpr std::size_t maxModels = 64;
    const kv::AlternativesParse set = kv::expandAlternatives(text, maxModels);
    FUZZ_CHECK(set.errors.size() <= kv::kMaxFormulaErrors + 1);
    if (set.ok()) {
        FUZZ_CHECK(set.models.size() <= maxModels);
        for (const kv::AlternativeModel& m : set.models) {
            const kv::DescriptionParse one = kv::parseModelDescription(m.description);
            FUZZ_CHECK(one.ok());
            FUZZ_CHECK(one.description.text() == m.name);
        }
    }
    return 0;
}
