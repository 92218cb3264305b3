// The listing reader. The line-by-line scanner the program uses gives what the three functions
// give on the lines held in memory, with either column choice of the pooled df.
#include <string>
#include <vector>

#include "common/textfile.h"
#include "enginefiles/listing.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> lines = kv::splitLines(kv::fuzz::asText(data, size));
    for (bool rebuildColumns : {false, true}) {
        kv::ListingScanner scanner(rebuildColumns);
        for (const std::string& line : lines) scanner.addLine(line);
        const kv::ListingContents scanned = scanner.finish();
        FUZZ_CHECK(scanned.statistics == kv::ReadFitStatistics(lines, rebuildColumns));
        FUZZ_CHECK(scanned.summary == kv::ExtractSummary(lines));
        FUZZ_CHECK(scanned.modelName == kv::ReadModelName(lines));
    }
    return 0;
}
