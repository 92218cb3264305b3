#pragma once
// The Engine input given the simulator's own structure, shared by the Engine's tests and the
// edge-case study in bench/ (no test framework here, so the study can include it).
#include <cstddef>

#include "fitter/input.h"

namespace kv::fit::testing {

// The simulation's structure: one survival shared by both states, PSI-CC fixed at 0, PSI-NC
// constant, PI or ALPHA by year, one capture index per state for both occasions, one
// calf-detection index for both occasions; indices without gaps, identity design.
struct Columns {
    int survival, psiNC, captureC, captureN, calf;
};
inline Columns matchSimulation(EngineInput& in) {
    const int Y = in.years;
    const int piCount = pimEntryCount(PiOrAlpha, Y, in.type);
    in.pim[PsiCC].assign(static_cast<size_t>(Y - 1), 0);
    in.pim[SrvC].assign(static_cast<size_t>(Y - 1), 1);
    in.pim[SrvN].assign(static_cast<size_t>(Y - 1), 1);
    in.pim[PsiNC].assign(static_cast<size_t>(Y - 1), 2);
    in.pim[PiOrAlpha].clear();
    for (int t = 0; t < piCount; ++t) in.pim[PiOrAlpha].push_back(3 + t);
    const int pC = 3 + piCount, pN = pC + 1, delta = pN + 1;
    for (int p : {P1C, P2C}) in.pim[p].assign(static_cast<size_t>(Y), pC);
    for (int p : {P1N, P2N}) in.pim[p].assign(static_cast<size_t>(Y), pN);
    for (int p : {Dlt1C, Dlt2C}) in.pim[p].assign(static_cast<size_t>(Y), delta);
    const int K = delta;
    in.designRows = in.designCols = K;
    in.identity = true;
    in.design.assign(static_cast<size_t>(K) * K, 0.0);
    for (int i = 0; i < K; ++i) in.design[static_cast<size_t>(i) * K + i] = 1.0;
    in.initialBeta.assign(static_cast<size_t>(K), 0.0);
    in.novar = false;
    return {0, 1, pC - 1, pN - 1, delta - 1};
}

}  // namespace kv::fit::testing
