#pragma once
// Three small models fitted to the same data (n = 50), written by hand in the results-file
// format, and a temporary project folder to hold them.
//
//   model  K  -2lnL  PI 1        PI 2             PI 3                SRV-C 1
//   M1     2  100    .30 (.05)   .90 (.03)        .6 (.1)             fixed 0
//   M2     3   97    .40 (.04)   .95 (.02)        .5 (.05)            fixed 0
//   M3     5   95    .35 (.06)   1 at boundary    .7 not estimable    fixed 0
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/textfile.h"
#include "project/project_file.h"
#include "results/results_reader.h"
#include "temp_folder.h"

namespace kv::testing {

// One real entry; survival and transition rows run by interval, so their year is null.
inline std::string real(const char* parameter, int entry, int index, const char* estimate, const char* se,
                        const char* marks = R"("at_boundary": false, "estimable": true, "fixed": false)") {
    const std::string p = parameter;
    const bool byInterval = p.starts_with("SRV") || p.starts_with("PSI");
    return std::string(R"({"parameter": ")") + parameter + R"(", "entry": )" + std::to_string(entry) +
           R"(, "year": )" + (byInterval ? std::string("null") : std::to_string(entry)) +
           R"(, "index": )" + std::to_string(index) +
           R"(, "estimate": )" + estimate + R"(, "se": )" + se +
           R"(, "lcl": null, "ucl": null, "profile_lcl": null, "profile_ucl": null, )" + marks + "}";
}

inline const char* kFixed = R"("at_boundary": false, "estimable": true, "fixed": true)";

inline std::string modelJson(const char* name, int k, const char* m2lnL, const std::vector<std::string>& reals,
                             const char* gof = R"({"df": 20, "G": 25.1, "p_G": 0.2, "c_hat": 1.25})",
                             const char* verdict = "converged", int atBoundary = 0) {
    std::string out = std::string(R"({"format": "varnholt-results", "format_version": 1, "engine_version": "2.0",
 "listing": "modelout.001", "input": "modelinp.001", "model_name": ")") + name + R"(", "title": "t",
 "data_type": "standard", "years": 3, "n": 50, "lnL": null, "minus2lnL": )" + m2lnL +
                      R"(, "K": )" + std::to_string(k) + R"(, "estimable": )" + std::to_string(k) +
                      R"(, "at_boundary": )" + std::to_string(atBoundary) + R"(, "not_estimable": 0,
 "AIC": null, "AICc": null, "verdict": ")" + verdict + R"(", "converged": )" +
                      (std::string(verdict) == "converged" ? "true" : "false") +
                      R"(, "iterations": 4, "evaluations": 5, "max_gradient": 1e-9,
 "starts": {"requested": 1, "reached_best": 1}, "gof": )" + gof + R"(, "beta": [], "reals": [)";
    for (std::size_t i = 0; i < reals.size(); ++i) out += (i ? ",\n  " : "\n  ") + reals[i];
    return out + "]}\n";
}

inline std::string m1Json() {
    return modelJson("M1", 2, "100.0", {real("PI", 1, 1, "0.30", "0.05"), real("PI", 2, 2, "0.9", "0.03"),
                                         real("PI", 3, 2, "0.6", "0.1"), real("SRV-C", 1, 0, "0", "null", kFixed)});
}
inline std::string m2Json() {
    return modelJson("M2", 3, "97.0", {real("PI", 1, 1, "0.40", "0.04"), real("PI", 2, 2, "0.95", "0.02"),
                                        real("PI", 3, 3, "0.5", "0.05"), real("SRV-C", 1, 0, "0", "null", kFixed)});
}
inline std::string m3Json(const char* gof = R"({"df": 18, "G": 30.2, "p_G": 0.04, "c_hat": 1.7})") {
    return modelJson("M3", 5, "95.0",
                     {real("PI", 1, 1, "0.35", "0.06"),
                      real("PI", 2, 2, "1.0", "null", R"("at_boundary": true, "estimable": true, "fixed": false)"),
                      real("PI", 3, 3, "0.7", "null", R"("at_boundary": false, "estimable": false, "fixed": false)"),
                      real("SRV-C", 1, 0, "0", "null", kFixed)},
                     gof, "converged", 1);
}

// One element of a results file's "derived" array; entry and year "null" where they do not apply.
inline std::string derived(const char* quantity, const char* entry, const char* year, const char* estimate,
                           const char* se, const char* method = "delta") {
    return std::string(R"({"quantity": ")") + quantity + R"(", "entry": )" + entry + R"(, "year": )" + year +
           R"(, "estimate": )" + estimate + R"(, "se": )" + se + R"(, "lcl": null, "ucl": null, "method": ")" +
           method + R"("})";
}

// A results file's text with a "derived" array added at its end.
inline std::string withDerived(std::string json, const std::vector<std::string>& items) {
    std::string array = R"(, "derived": [)";
    for (std::size_t i = 0; i < items.size(); ++i) array += (i ? ",\n  " : "\n  ") + items[i];
    array += "]";
    json.insert(json.rfind('}'), array);
    return json;
}

// A results file's text with its "beta" array filled: one (name, estimate, se) per column.
inline std::string withBeta(std::string json, const std::vector<std::array<const char*, 3>>& columns) {
    std::string array = "\"beta\": [";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& [name, estimate, se] = columns[i];
        array += std::string(i ? ", " : "") + "{\"column\": " + std::to_string(i + 1) + ", \"estimate\": " + estimate +
                 ", \"se\": " + se + ", \"used\": true, \"estimable\": true, \"at_boundary\": false" +
                 (name[0] ? std::string(", \"name\": \"") + name + "\"" : std::string()) + "}";
    }
    json.replace(json.find("\"beta\": []"), std::string_view("\"beta\": []").size(), array + "]");
    return json;
}

// The three models with derived quantities (AICc weights .358, .517, .125):
//
//   quantity                    M1             M2             M3
//   calving_interval 1 (1-2)    3.0 (.30)      2.5 (.20)      2.8 (.25) given once (constant)
//   calving_interval 2 (2-3)    3.2 (.40)      2.6 (.30)      ditto
//   breeding_proportion 1       .35 (.04)      .40 (.05)      .38 (.06); M1 also a bootstrap row
//   detection_breeder year 1    .80 (.05)      .85 (.04)      -- (not given: not sure)
//   calf_seen year 1            .60 (.10)      .70 (no SE)    .65 (.08)   (not sure)
//   mystery (unknown)           5 (1)          6 (2)          7 (1)       (no interval)
inline std::string m1DerivedJson() {
    return withDerived(m1Json(), {derived("calving_interval", "1", "null", "3.0", "0.30"),
                                  derived("calving_interval", "2", "null", "3.2", "0.40"),
                                  derived("breeding_proportion", "1", "null", "0.9", "0.01", "bootstrap"),
                                  derived("breeding_proportion", "1", "null", "0.35", "0.04"),
                                  derived("detection_breeder", "1", "1", "0.80", "0.05"),
                                  derived("calf_seen", "1", "1", "0.60", "0.10"),
                                  derived("mystery", "null", "null", "5", "1")});
}
inline std::string m2DerivedJson() {
    return withDerived(m2Json(), {derived("calving_interval", "1", "null", "2.5", "0.20"),
                                  derived("calving_interval", "2", "null", "2.6", "0.30"),
                                  derived("breeding_proportion", "1", "null", "0.40", "0.05"),
                                  derived("detection_breeder", "1", "1", "0.85", "0.04"),
                                  derived("calf_seen", "1", "1", "0.70", "null"),
                                  derived("mystery", "null", "null", "6", "2")});
}
inline std::string m3DerivedJson() {
    return withDerived(m3Json(), {derived("calving_interval", "null", "null", "2.8", "0.25"),
                                  derived("breeding_proportion", "1", "null", "0.38", "0.06"),
                                  derived("calf_seen", "1", "1", "0.65", "0.08"),
                                  derived("mystery", "null", "null", "7", "1")});
}

// A temporary project folder, removed at the end of the test.
class TempProject : public kv::test::TempFolderTest {
protected:
    void write(const std::string& name, const std::string& text) {
        ASSERT_TRUE(writeFileAtomic(dir_ / name, text));
    }
    // A project row: name, ln L and AIC cells as the listing reader gives them, the number.
    static TableRow row(const std::string& name, const std::string& lnL, const std::string& aic, long long n) {
        return {name, lnL, aic, "  20", " 25.1000", "  15", " 17.3000", std::to_string(n)};
    }
    // The three models as numbers 1 to 3, with their results files.
    void writeThreeModels() {
        rows_ = {row("M1", "-50.0000", "104.0000", 1), row("M2", "-48.5000", "103.0000", 2),
                 row("M3", "-47.5000", "105.0000", 3)};
        ASSERT_TRUE(saveProjectFile(dir_ / "varnholt.prj", rows_));
        write(resultsFileName(1), m1Json());
        write(resultsFileName(2), m2Json());
        write(resultsFileName(3), m3Json());
    }

    std::vector<TableRow> rows_;
};

}  // namespace kv::testing
