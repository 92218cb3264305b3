// temporary exploration
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>
#include "common/random_source.h"
#include "common/textfile.h"
#include "fitter/fit.h"
#include "fitter/input.h"
#include "fitter/model.h"
#include "fitter/parser.h"
#include "fitter/splitmix.h"
#include "fitter/fit_internal.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"
using namespace kv; using namespace kv::fit;
int main(int argc, char** argv) {
  // The second argument is the number of females in each state, so 400 simulates 800. The seed
  // drives both the simulation and the random starts, so one set of arguments repeats the whole
  // run.
  int years = argc > 1 ? atoi(argv[1]) : 8; double nb = argc > 2 ? atof(argv[2]) : 400; std::uint64_t seed = argc > 3 ? strtoull(argv[3],0,10):1;
  SimulationParameters s; s.years = years; s.breeders = nb; s.nonBreeders = nb; s.phiNN = 1.0;
  Mt19937Source source(seed); auto sim = simulate(s, source);
  const std::vector<std::string> lines = splitLines(sim->data);
  const std::vector<std::string_view> records(lines.begin(), lines.end());
  ConversionSettings settings; settings.years = years; settings.dataType = CaptureDataType::Standard;
  auto summary = summarizeLines(records, settings);
  ParseOutcome parsed = parseInput(writeEngineInput(*summary, settings), "modelinp.001");
  EngineInput in = parsed.input; in.novar = false;
  Model model(in);
  SplitMix64 rnd(seed);
  struct E { double l; std::vector<double> beta; RealTable r; };
  std::vector<E> ends;
  // Run 0 keeps the input's own starting values; the other 14 draw every beta at random.
  for (int k = 0; k < 15; ++k) {
    EngineInput in2 = in;
    // Draws a probability p = 0.1 + 0.8u and stores its logit: u = 0.25 gives p = 0.3 and a beta
    // of about -0.85. Staying off 0 and 1 keeps the starts finite and moderate.
    if (k > 0) for (double& b : in2.initialBeta) b = std::log(1/(0.1+0.8*rnd.uniform()) - 1) * -1;
    // With the peak search on, a fit could leave the maximum its own start leads to, and the
    // different ends would be lost.
    FitOptions o{false, in.maxfn, in.nsig}; o.profile = FitOptions::Profile::Off; o.peakSearch = false;
    FitResult f = fitModel(in2, model, o);
    if (f.verdict != Verdict::Converged) continue;
    ends.push_back({f.logLik, f.beta, model.reals(f.beta)});
  }
  // Highest ln L first, so each group of equal ends is represented by its best fit and distinct[0]
  // is the best overall.
  std::sort(ends.begin(), ends.end(), [](auto&a, auto&b){return a.l > b.l;});
  std::vector<E> distinct;
  for (auto& e : ends) {
    bool same = false;
    // Two ends are the same if no real parameter differs by 0.01 or more. Betas would mislead near
    // a boundary: logits of 10 and 15 both give a probability within 0.0001 of 1.
    for (auto& d : distinct) { double m = 0; for (int p=0;p<kParamCount;++p) for (size_t t=0;t<e.r[p].size();++t) m = std::max(m, std::abs(e.r[p][t]-d.r[p][t])); if (m < 0.01) same = true; }
    if (!same) distinct.push_back(e);
  }
  {
    // the swapped point of the best, and a fit from there
    const auto& used = model.usedColumns();
    detail::RowDesign rd(model);
    // statesSwapped takes and returns only the used columns, in the order of usedColumns(), so
    // values are packed here and put back through used[j].
    Eigen::VectorXd b(used.size()); for (size_t j=0;j<used.size();++j) b[j]=distinct[0].beta[used[j]];
    Eigen::VectorXd sw = detail::statesSwapped(model, rd, b);
    EngineInput in2 = in; for (size_t j=0;j<used.size();++j) in2.initialBeta[used[j]] = sw[j];
    // Any fourth argument, whatever its value, turns boundaryStarts on for this fit.
    FitOptions o{false, in.maxfn, in.nsig}; o.profile = FitOptions::Profile::Off; o.peakSearch = false; o.boundaryStarts = argc > 4;
    std::vector<double> bb = distinct[0].beta; for (size_t j=0;j<used.size();++j) bb[used[j]] = sw[j];
    // Printed before refitting, to show how much ln L the fit gains from the swapped point.
    std::printf("swapped point lnL %.5f\n", model.logLikelihood(bb));
    FitResult f = fitModel(in2, model, o);
    // Added without the convergence and sameness checks, so it can repeat an earlier end and
    // stands outside the descending order.
    distinct.push_back({f.logLik, f.beta, model.reals(f.beta)});
    std::printf("distinct %zu (last: from the swapped point)\n", distinct.size());
  }
  for (auto& d : distinct) {
    std::printf("lnL %.5f\n", d.l);
    for (int p=0;p<kParamCount;++p) { std::printf("  %-7s", paramName(p, in.type)); for (double v : d.r[p]) std::printf(" %.4f", v); std::printf("\n"); }
  }
}
