// The year-covariate reader. A table read has one value per name in every row, one line and one
// year per row, and each year is found at its own row.
#include "formula/covariates.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto table = kv::parseCovariates(kv::fuzz::asText(data, size), "covariates.csv");
    if (!table) {
        FUZZ_CHECK(!table.error().message.empty());
        return 0;
    }
    FUZZ_CHECK(table->years.size() == table->values.size() && table->lines.size() == table->values.size());
    for (std::size_t r = 0; r < table->values.size(); ++r) {
        FUZZ_CHECK(table->values[r].size() == table->names.size());
        FUZZ_CHECK(table->rowOfYear(table->years[r]) == static_cast<int>(r));
    }
    for (std::size_t c = 0; c < table->names.size(); ++c)
        FUZZ_CHECK(table->column(table->names[c]) == static_cast<int>(c));
    return 0;
}
