// The Engine's reader of its input (fit::parseInput). Every error names the input and carries a
// message; the list of errors stays within its cap (one more line says how many were left out).
#include "fitter/parser.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kv::fit::ParseOutcome parsed = kv::fit::parseInput(kv::fuzz::asText(data, size), "fuzz.inp");
    FUZZ_CHECK(parsed.errors.size() <= kv::fit::kMaxListedErrors + 1);
    for (const kv::Error& e : parsed.errors) {
        FUZZ_CHECK(!e.message.empty());
        FUZZ_CHECK(!kv::fit::formatInputError(e).empty());
    }
    return 0;
}
