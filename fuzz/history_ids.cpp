// The reader of a histories file's IDs (NAME.ids.csv, "line,id"), for a data file of 50 lines:
// what it reads has a place for every line of the data file and no more, and a refusal says why.
#include "decoding/decode_run.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr long kRecords = 50;
    auto ids = kv::readHistoryIds(kv::fuzz::asText(data, size), "histories.ids.csv", kRecords);
    if (!ids) {
        FUZZ_CHECK(!ids.error().message.empty());
        return 0;
    }
    FUZZ_CHECK(ids->empty() || ids->size() == static_cast<std::size_t>(kRecords) + 1);
    FUZZ_CHECK(ids->empty() || (*ids)[0].empty());
    return 0;
}
