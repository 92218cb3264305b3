// The results-file reader (modelout.NNN.json): anything at all is read or refused with a message
// naming the file; nothing is thrown.
#include "fuzz_check.h"
#include "results/results_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto results = kv::parseModelResults(kv::fuzz::asText(data, size), "modelout.001.json");
    if (!results) {
        FUZZ_CHECK(!results.error().message.empty());
        FUZZ_CHECK(results.error().file == "modelout.001.json");
    }
    return 0;
}
