// The selection table shows a value too large for its fixed decimals in exponent form, not
// whatever bytes followed the formatter's buffer.
#include <gtest/gtest.h>

#include "results/SelectionModel.h"
#include "results/selection.h"
#include "selection_fixtures.h"

namespace {

TEST(HostileSelectionModel, AHugeDevianceShowsInExponentForm) {
    using namespace kv::testing;
    kv::ProjectResults p;
    for (const auto& [name, json] : {std::pair<const char*, std::string>{"M1", m1Json()},
                                     {"M2", modelJson("M2", 3, "1e100", {real("PI", 1, 1, "0.4", "0.04")})}}) {
        auto r = kv::parseModelResults(json, name);
        ASSERT_TRUE(r) << r.error().describe();
        p.models.push_back({name, static_cast<long long>(p.models.size() + 1), std::nullopt, std::nullopt, *r, "", std::nullopt, ""});
    }
    kv::gui::SelectionModel model;
    model.setTable(kv::computeSelection(p, 1));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowAt(1)->name, "M2");
    EXPECT_EQ(model.index(1, static_cast<int>(kv::SelectionColumn::Minus2LnL)).data().toString().toStdString(), "1e+100");
    EXPECT_EQ(model.index(1, static_cast<int>(kv::SelectionColumn::Criterion)).data().toString().toStdString(), "1e+100");
}

}  // namespace
