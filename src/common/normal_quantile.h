#pragma once
// The one quantile of every 95% interval the programs give: the Engine's Wald intervals of beta,
// of the real parameters and of the derived quantities, its profile-likelihood intervals (the
// 95% point of chi-square on 1 df is its square), and the model averages read back from the
// results files. One value everywhere, so that a model averaged alone gives its own interval.
namespace kv {

// The 97.5% point of the standard normal distribution.
inline constexpr double kNormal975 = 1.959963984540054;
// The 95% point of chi-square on 1 degree of freedom, kNormal975 squared.
inline constexpr double kChiSquare95 = 3.841458820694124;

}  // namespace kv
