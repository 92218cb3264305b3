#pragma once
// Each female's states reconstructed at the fitted rates: per year the probability that she was
// alive and a breeder, alive and a non-breeder, or dead (forward-backward on the hidden Markov
// model of her history, conditioned on her first sighting as the full-history likelihood is), the
// most likely path of states (Viterbi), her expected number of calves, and per year the expected
// number of breeders among the marked females with a delta-method SE.
#include <string>
#include <vector>

#include "fitter/model.h"

namespace kv::fit {

// What one HISTORY line's decoding gives. Years before her first sighting are not decoded
// (NaN and '.'), nor is a line whose start the model does not tell (HistoryRates::startKnown).
struct DecodedHistory {
    bool decoded = false;
    std::string reason;  // why not, when not decoded
    int first = -1;      // year of her first sighting, from 0
    std::vector<double> breeder, nonBreeder, dead;  // per year
    std::string path;    // per year: 'B', 'N', 'D' (dead), '.' before her first sighting
    double expectedCalves = 0;  // sum over the years of P(breeder)
    double probability = 0;     // P(history), conditioned on her first sighting
};

// The forward-backward posteriors and the Viterbi path of one history from its rates.
DecodedHistory decodeHistory(const HistoryRates& rates, int years);

// The expected number of breeders in one year among the females first seen by then.
struct YearBreeders {
    double expected = 0;  // sum over the decoded lines of count x P(breeder)
    double se = 0;        // delta method; NaN where no covariance was given
    double marked = 0;    // females first seen in this year or before (counts of the lines)
    double notDecoded = 0;  // of them, on lines not decoded (left out of `expected`)
    // The variance of the number of breeders around `expected` at these rates, the females
    // independent: sum of count x P(breeder) x (1 - P(breeder)). Added to se^2 it gives the
    // spread of the number itself, not only of its expectation.
    double spread = 0;
};

struct Decoding {
    std::vector<DecodedHistory> lines;  // per HISTORY line of the model's input
    std::vector<YearBreeders> years;
    // How the derivatives of the yearly sums were taken, and other remarks for the reader.
    std::vector<std::string> notes;
};

// The covariance of the used coefficients (K x K in the order of model.usedColumns(), row-major)
// at beta, from the exact Hessian of the model's own ln L there, analysed as the fit analyses it
// (rank, boundary columns left out). Empty when ln L is not finite at beta.
std::vector<double> betaCovariance(const Model& model, const std::vector<double>& beta);

// Decodes every HISTORY line of `histories` at beta. `covariance` is over `covarianceColumns`
// (design columns, from 0; usually the fitted model's used columns); empty: no SEs.
Decoding decodeHistories(const Model& histories, const std::vector<double>& beta, const std::vector<double>& covariance,
                         const std::vector<int>& covarianceColumns);

// The decoding as JSON text for the programs that read it: the likelihood the rates come from
// ("full-history" or "cohort"), one entry per HISTORY line, one per year, the notes.
std::string decodingJson(const Decoding& decoding, const std::string& likelihood, int years);

}  // namespace kv::fit
