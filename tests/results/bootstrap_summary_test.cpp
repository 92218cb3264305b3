/*
 * Feeds short results texts through the parser and compares the bootstrap summary lines, word for
 * word, with the text a user should see. The same parsed results then go to the function that
 * picks the c-hat, so the printed advice and the number handed to other code are held to one
 * answer.
 */
#include "results/bootstrap_summary.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(BootstrapSummary, PValueBelowOneOverRAndTheChatToUse) {
    struct Case {
        const char* json;
        std::vector<std::string> lines;
    };
    // A p-value of 0 is printed as a bound: with 1000 replicates none reached the deviance, so it
    // is below 1/1000 = 0.001. The refitted count appears when it differs from the replicates, as
    // with 48 of 50.
    const Case cases[] = {
        {R"({"gof": {"bootstrap": {"reps": 1000, "refitted": 1000, "seed": 7, "p_value": 0,
             "c_hat_deviance": 1.234, "c_hat_ratio": 1.19}}})",
         {"Bootstrap goodness of fit: 1000 replicates, seed 7",
          "  P-value of the observed deviance: < 0.001 (no replicate reached it; 1/1000)",
          "  c-hat to use: 1.234 (observed deviance / mean bootstrap deviance)",
          "  also given: 1.19 (observed c-hat / mean bootstrap c-hat)"}},
        {R"({"gof": {"bootstrap": {"reps": 50, "refitted": 48, "p_value": 0.25, "c_hat_deviance": 0.87}}})",
         {"Bootstrap goodness of fit: 50 replicates (48 refitted)", "  P-value of the observed deviance: 0.25",
          "  c-hat to use: 1, no adjustment (observed deviance / mean bootstrap deviance is 0.87, below 1)"}},
        {R"({"gof": {"bootstrap": {"reps": 10, "p_value": null, "c_hat_ratio": 1.5}}})",
         {"Bootstrap goodness of fit: 10 replicates", "  P-value of the observed deviance: not given",
          "  c-hat to use: 1.5 (observed c-hat / mean bootstrap c-hat)"}},
        {R"({"gof": {"c_hat": 1.2}})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = parseModelResults(c.json, "m");
        ASSERT_TRUE(r);
        EXPECT_EQ(bootstrapSummaryLines(*r), c.lines);
    }
    // The indices follow the order of the cases above. Case 1 has the ratio 0.87, which is raised
    // to 1; case 3 has a c-hat but no bootstrap, so there is nothing to use.
    EXPECT_EQ(*bootstrapChatToUse(*parseModelResults(cases[1].json, "m")), 1.0);
    EXPECT_FALSE(bootstrapChatToUse(*parseModelResults(cases[3].json, "m")).has_value());
}

}  // namespace
}  // namespace kv
