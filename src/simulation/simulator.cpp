/*
 * Simulates sighting histories one female at a time: each year has two capture occasions, then
 * survival and the move between the breeder and non-breeder states, all decided by numbers from
 * one UniformSource. The rates are the constant parameters or those of a YearlyRates, which then
 * also sets the number of years; a female's covariates can move them further. The simulate and
 * simulateToFile overloads end in runProcess, which builds a text line per female and hands it to
 * a sink that fills a string or a file. The order of the draws is part of the result: one more,
 * one fewer or one moved shifts the numbers that later draws get.
 */
#include "simulation/simulator.h"

#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/numbers.h"
#include "common/textfile.h"

namespace kv {

namespace {

// Counts and years are used by their whole part; below 1 means none.
long long wholeCount(double v) { return v >= 1 ? static_cast<long long>(std::floor(v)) : 0; }

// What one year's draws are compared with, by state (1 breeder, 2 non-breeder; 0 unused):
// capture on each occasion, the calf on each occasion, survival to the next year and staying in
// the state.
struct YearDraws {
    // Indexed [occasion][state], with the occasions counted from 0. calf has no state index,
    // because only a caught breeder draws against it.
    double capture[2][3] = {};
    double calf[2] = {};
    double survive[3] = {};
    double stay[3] = {};
};

// The constant rates of the boxes, one set for every year.
YearDraws constantDraws(const SimulationParameters& prm) {
    // phiNN is already the chance of staying a non-breeder, so it goes in as it is, while a rates
    // file gives the chance of leaving. The slots of state 0 keep their zeros.
    YearDraws d;
    for (int k = 0; k < 2; ++k) {
        d.capture[k][1] = prm.pC;
        d.capture[k][2] = prm.pN;
        d.calf[k] = prm.deltaC;
    }
    d.survive[1] = d.survive[2] = prm.survival;
    d.stay[1] = prm.phiCC;
    d.stay[2] = prm.phiNN;
    return d;
}

// Each year's draws: the rows the rates give, the constant rates for the others. A non-breeder
// stays one with 1 - PSI-NC.
std::vector<YearDraws> yearlyDraws(const SimulationParameters& prm, const YearlyRates* rates) {
    const YearDraws constant = constantDraws(prm);
    // The box may hold a fraction: 5.7 gives five years. Below 1 there are no years, and a
    // female's line is then just its CR LF.
    if (!rates) return std::vector<YearDraws>(static_cast<std::size_t>(wholeCount(prm.years)), constant);
    std::vector<YearDraws> out(static_cast<std::size_t>(rates->years), constant);
    for (std::size_t t = 0; t < out.size(); ++t) {
        auto set = [&](int row, double& target, bool complement = false) {
            if (!rates->given[static_cast<std::size_t>(row)]) return;
            // An interval row left empty in its last year arrives here as 0. That does not show in
            // the output, because the survival and state draws of the last year decide only a year
            // that is not simulated.
            const double v = rates->values[static_cast<std::size_t>(row)][t];
            target = complement ? 1 - v : v;
        };
        YearDraws& d = out[t];
        set(RateSrvC, d.survive[1]);
        set(RateSrvN, d.survive[2]);
        set(RatePsiCC, d.stay[1]);
        set(RatePsiNC, d.stay[2], true);
        set(RateP1C, d.capture[0][1]);
        set(RateP2C, d.capture[1][1]);
        set(RateP1N, d.capture[0][2]);
        set(RateP2N, d.capture[1][2]);
        set(RateDlt1C, d.calf[0]);
        set(RateDlt2C, d.calf[1]);
    }
    return out;
}

// A year's draws for one female: the year's rates moved on the logit scale by her covariates'
// effects. A rate at 0 or 1 (or beyond) stays where it is: "never" and "always" do not move.
YearDraws femaleYear(const YearDraws& d, const FemaleEffects& effects, const FemaleDraws& female, int year) {
    auto moved = [&](double rate, int row) {
        // The test also keeps the logit finite, as a rate of 1 would divide by zero and a rate of
        // 0 would take the log of zero. A NaN fails it and is handed back unchanged.
        if (!(rate > 0 && rate < 1)) return rate;
        // For example, a rate of 0.4 has the logit -0.405; an offset of -0.8 gives -1.205, which
        // turns back into a rate of about 0.23.
        const double eta = std::log(rate / (1 - rate)) + logitOffset(effects, female, row, year);
        return 1 / (1 + std::exp(-eta));
    };
    YearDraws out = d;
    out.survive[1] = moved(d.survive[1], RateSrvC);
    out.survive[2] = moved(d.survive[2], RateSrvN);
    out.stay[1] = moved(d.stay[1], RatePsiCC);
    // Effects are stated for PSI-NC, the chance of leaving, but stay holds the chance of
    // remaining. So 0.6 becomes 0.4, is moved to, say, 0.23, and is stored as 0.77. Moving stay
    // itself would turn the sign of the effect round.
    out.stay[2] = 1 - moved(1 - d.stay[2], RatePsiNC);
    out.capture[0][1] = moved(d.capture[0][1], RateP1C);
    out.capture[1][1] = moved(d.capture[1][1], RateP2C);
    out.capture[0][2] = moved(d.capture[0][2], RateP1N);
    out.capture[1][2] = moved(d.capture[1][2], RateP2N);
    out.calf[0] = moved(d.calf[0], RateDlt1C);
    out.calf[1] = moved(d.calf[1], RateDlt2C);
    return out;
}

// What the process adds to the records of one female: her ID, covariates and true states.
class RecordWriter {
public:
    // Assigning the headers replaces whatever the records held, and female() only appends, so one
    // writer must serve a whole run. Without records it does nothing here or later.
    RecordWriter(FemaleRecords* records, const FemaleEffects* effects, long long firstYear)
        : records_(records), effects_(effects), firstYear_(firstYear) {
        if (!records_) return;
        records_->ids = "line,id\r\n";
        records_->states = "id,year,state\r\n";
        if (!effects_) return;
        for (const SimulatedCovariate& c : effects_->covariates) {
            // The two header strings also serve as flags: one that stays empty means there is no
            // covariate of its kind, and female() then writes no such rows.
            std::string& header = c.kind == SimulatedCovariateKind::Yearly ? yearlyHeader_ : fixedHeader_;
            header += "," + c.name;
        }
        if (!fixedHeader_.empty()) records_->fixed = "id" + fixedHeader_ + "\r\n";
        if (!yearlyHeader_.empty()) records_->yearly = "id,year" + yearlyHeader_ + "\r\n";
    }

    // The covariates are walked in the same order as in the constructor, which keeps each value
    // under its name. When records are kept, states must hold one entry per study year, as it sets
    // the number of rows.
    void female(long long line, const FemaleDraws* draws, const std::vector<int>& states) {
        if (!records_) return;
        const std::string id = "F" + formatInteger(line);
        records_->ids += formatInteger(line) + "," + id + "\r\n";
        for (std::size_t y = 0; y < states.size(); ++y) {
            // The order follows the state codes that runProcess stores: 0 dead, 1 breeder, 2
            // non-breeder.
            static constexpr const char* kStateNames[] = {"dead", "breeder", "non-breeder"};
            records_->states += id + "," + formatInteger(firstYear_ + static_cast<long long>(y)) + "," +
                                kStateNames[states[y]] + "\r\n";
        }
        if (!effects_ || !draws) return;
        if (!fixedHeader_.empty()) {
            records_->fixed += id;
            for (std::size_t c = 0; c < effects_->covariates.size(); ++c) {
                const SimulatedCovariate& cov = effects_->covariates[c];
                // A factor or fixed covariate repeats its value in every year, so the first year's
                // entry stands for all.
                if (cov.kind != SimulatedCovariateKind::Yearly)
                    records_->fixed += "," + covariateText(cov, draws->values[c][0]);
            }
            records_->fixed += "\r\n";
        }
        if (yearlyHeader_.empty()) return;
        for (std::size_t y = 0; y < states.size(); ++y) {
            records_->yearly += id + "," + formatInteger(firstYear_ + static_cast<long long>(y));
            for (std::size_t c = 0; c < effects_->covariates.size(); ++c) {
                const SimulatedCovariate& cov = effects_->covariates[c];
                if (cov.kind == SimulatedCovariateKind::Yearly)
                    records_->yearly += "," + covariateText(cov, draws->values[c][y]);
            }
            records_->yearly += "\r\n";
        }
    }

private:
    // Neither pointer is owned and either may be null; what they point to must outlive the writer.
    FemaleRecords* records_;
    const FemaleEffects* effects_;
    long long firstYear_;
    std::string fixedHeader_;
    std::string yearlyHeader_;
};

// The process, handing each finished file line (letters, blanks, CR LF) to the sink, which
// returns false to stop. The preview gets the first 49 animals. With effects, each female first
// draws her covariates, which move her rates; with records, her ID, covariates and states are
// kept. Without either, the draws are exactly those of the plain process.
template <typename Sink>
bool runProcess(const SimulationParameters& prm, const std::vector<YearDraws>& draws, const FemaleExtras& extras,
                UniformSource& source, Sink&& sink, std::string& preview) {
    // Indexed by starting state; the 0 in front is a filler that the loop from 1 to 2 never reads.
    const long long animals[3] = {0, wholeCount(prm.breeders), wholeCount(prm.nonBreeders)};

    // One occasion: caught when u < P(s); a caught breeder shows her calf when u < DELTA-C.
    auto occasion = [&](const YearDraws& d, int k, int s) -> char {
        // A miss or a non-breeder uses up one number, a caught breeder two. A breeder seen without
        // her calf gets the same 'N' as a non-breeder, so the letters alone do not tell the state.
        if (!(source.next() < d.capture[k][s])) return '0';
        if (s == 2) return 'N';
        return source.next() < d.calf[k] ? 'C' : 'N';
    };

    // Each year takes three characters, two occasions and a blank, so year 2 starts at position 6.
    // The line is reused for every female: only the two letters of each year are overwritten,
    // while the blanks and the CR LF are set once here.
    const auto width = 3 * draws.size();
    const int years = static_cast<int>(draws.size());
    std::string line(width + 2, ' ');
    line[width] = '\r';
    line[width + 1] = '\n';
    long long counter = 0;
    RecordWriter records(extras.records, extras.effects, extras.firstYear);
    // Left empty when nobody asks for the states, which the loop below takes as the sign not to
    // store them.
    std::vector<int> states(extras.records || extras.stateLetters ? draws.size() : 0);
    for (int startState = 1; startState <= 2; ++startState) {
        for (long long i = 1; i <= animals[startState]; ++i) {
            int s = startState;
            bool dead = false;
            ++counter;
            std::optional<FemaleDraws> female;
            // Covariates are drawn for all the years before the first occasion, so how long she
            // lives has no bearing on this part of the sequence.
            if (extras.effects) female = drawFemale(*extras.effects, years, source);
            for (std::size_t y = 0; y < width; y += 3) {
                const std::size_t year = y / 3;
                const YearDraws& d = female ? femaleYear(draws[year], *extras.effects, *female, static_cast<int>(year))
                                            : draws[year];
                // A dead female keeps these zeros and draws nothing more, so she looks the same as
                // a living one who was missed.
                char a = '0';
                char b = '0';
                // Stored before the survival and state draws, so that it is the state in which
                // this year's two occasions are drawn.
                if (!states.empty()) states[year] = dead ? 0 : s;
                if (!dead) {
                    a = occasion(d, 0, s);
                    b = occasion(d, 1, s);
                    if (source.next() > d.survive[s]) dead = true;  // from the next year on
                    // 3 - s swaps 1 and 2. With a stay of 0.6, a draw of 0.7 moves her and one of
                    // 0.5 does not. Drawing this for a female who has just died keeps the count at
                    // two numbers after the occasions in each year she starts alive.
                    if (source.next() > d.stay[s]) s = 3 - s;        // also in the year of death
                }
                line[y] = a;
                line[y + 1] = b;
            }
            records.female(counter, female ? &*female : nullptr, states);
            if (extras.stateLetters) {
                // The state code picks the letter, so a breeder who turns non-breeder and then
                // dies gives "BND" over three years, with no blanks between.
                for (int state : states) *extras.stateLetters += "DBN"[state];
                *extras.stateLetters += '\n';
            }
            if (counter <= kSimulationPreviewAnimals) {
                preview += formatInteger(counter);
                preview += ')';
                preview += line;
            }
            if (!sink(std::string_view(line))) return false;
        }
    }
    return true;
}

// With rates, the years are theirs.
SimulationParameters withYearsOf(const SimulationParameters& params, const YearlyRates* rates) {
    // Done before the parameters are checked, so the limit on years applies to the years of the
    // rates and the value in the box no longer counts.
    SimulationParameters p = params;
    if (rates) p.years = rates->years;
    return p;
}

// An infinity would exceed the limit too, but is told apart first so that the message need not
// print it. The file name is left empty, as the checks do not know it.
Error limitError(const char* name, double value, double limit) {
    std::string n(name);
    if (!std::isfinite(value)) return Error{n + " is not a usable number", "", 0};
    return Error{n + " must not exceed " + formatWhole(limit) + " (it reads " + formatNumber(value) +
                     ")",
                 "", 0};
}

}  // namespace

// The pointers stand in the order of the texts. readSimulationParameters holds the same table, so
// a change of order has to be made in both.
SimulationParameters simulationParametersFromTexts(const std::array<std::string, 11>& texts) {
    SimulationParameters p;
    double* fields[11] = {&p.years,  &p.breeders, &p.nonBreeders, &p.apparentNonBreeders,
                          &p.survival, &p.phiCC,  &p.phiNN,       &p.pC,
                          &p.pN,     &p.deltaC,   &p.pie};
    for (std::size_t i = 0; i < texts.size(); ++i) *fields[i] = leadingNumber(texts[i]);
    return p;
}

// Stops at the first text that is not a number and returns no parameters at all. The error's line
// is the box number from 1, so a bad texts[3] gives 4.
Result<SimulationParameters> readSimulationParameters(const std::array<std::string, 11>& texts) {
    SimulationParameters p;
    double* fields[11] = {&p.years,  &p.breeders, &p.nonBreeders, &p.apparentNonBreeders,
                          &p.survival, &p.phiCC,  &p.phiNN,       &p.pC,
                          &p.pN,     &p.deltaC,   &p.pie};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto value = parseNumberText(texts[i]);
        if (!value) {
            return Error{std::string(kSimulationBoxLabels[i]) + ": " + value.error().message, "",
                         static_cast<long>(i + 1)};
        }
        *fields[i] = *value;
    }
    return p;
}

// Finiteness is tested on its own because a NaN is not greater than any limit and would slip past
// the comparison. Values below 1, negative ones included, pass, since wholeCount takes them as
// none.
Status checkSimulationParameters(const SimulationParameters& params) {
    if (!std::isfinite(params.years) || params.years > kMaxSimulationYears) {
        return limitError("# YEARS", params.years, kMaxSimulationYears);
    }
    if (!std::isfinite(params.breeders) || params.breeders > kMaxSimulationAnimals) {
        return limitError("N-C", params.breeders, kMaxSimulationAnimals);
    }
    if (!std::isfinite(params.nonBreeders) || params.nonBreeders > kMaxSimulationAnimals) {
        return limitError("N-N", params.nonBreeders, kMaxSimulationAnimals);
    }
    return success();
}

Result<SimulationOutput> simulate(const SimulationParameters& params, UniformSource& source) {
    return simulate(params, nullptr, source);
}

Result<SimulationOutput> simulate(const SimulationParameters& params, const YearlyRates* rates,
                                  UniformSource& source) {
    return simulate(params, rates, source, false);
}

Result<SimulationOutput> simulate(const SimulationParameters& constant, const YearlyRates* rates,
                                  UniformSource& source, bool withStates) {
    const SimulationParameters params = withYearsOf(constant, rates);
    Status usable = checkSimulationParameters(params);
    if (!usable) return usable.error();
    try {
        SimulationOutput out;
        const std::vector<YearDraws> draws = yearlyDraws(params, rates);
        // Three characters per year plus the CR LF: ten years give 32 bytes a line, and 1000
        // females 32,000 bytes. Reserving them at once avoids regrowing the string, and a size
        // that cannot be had fails before any draw is made.
        const double lineBytes = 3 * static_cast<double>(draws.size()) + 2;
        const double lines =
            static_cast<double>(wholeCount(params.breeders) + wholeCount(params.nonBreeders));
        out.data.reserve(static_cast<std::size_t>(lineBytes * lines));
        FemaleExtras extras;
        if (withStates) extras.stateLetters = &out.states;
        // This sink never asks to stop, so the result of runProcess is not needed; running out of
        // memory shows up as an exception instead.
        runProcess(params, draws, extras, source, [&](std::string_view line) {
            out.data += line;
            return true;
        }, out.preview);
        return out;
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory to simulate that many animals", "", 0};
    } catch (const std::length_error&) {
        // reserve throws length_error for a size beyond what a string can ever hold, and bad_alloc
        // when the memory is not there; to the user both mean the same.
        return Error{"not enough memory to simulate that many animals", "", 0};
    }
}

Result<std::string> simulateToFile(const SimulationParameters& params, UniformSource& source,
                                   const std::filesystem::path& path) {
    return simulateToFile(params, nullptr, source, path);
}

Result<std::string> simulateToFile(const SimulationParameters& params, const YearlyRates* rates,
                                   UniformSource& source, const std::filesystem::path& path) {
    return simulateToFile(params, rates, FemaleExtras{}, source, path);
}

Result<std::string> simulateToFile(const SimulationParameters& constant, const YearlyRates* rates,
                                   const FemaleExtras& extras, UniformSource& source,
                                   const std::filesystem::path& path) {
    const SimulationParameters params = withYearsOf(constant, rates);
    Status usable = checkSimulationParameters(params);
    if (!usable) {
        // The check knows nothing of the file, so the path is added to a copy of its error.
        Error e = usable.error();
        e.file = path.string();
        return e;
    }
    const std::vector<YearDraws> draws = yearlyDraws(params, rates);
    // commit() is reached only once every line has been written; each early return below leaves
    // without it.
    AtomicFileWriter file(path);
    Status opened = file.open();
    if (!opened) return opened.error();
    std::string preview;
    try {
        // runProcess returns false only when the sink does, so false here means that a write
        // failed, and the writer holds the reason.
        bool written = runProcess(params, draws, extras, source,
                                  [&](std::string_view line) { return file.write(line); }, preview);
        if (!written) return file.writeError();
    } catch (const std::bad_alloc&) {
        // The lines go straight to the file, so what grows in memory with the number of animals is
        // the records and the state letters.
        return Error{"not enough memory to keep the records of that many animals", path.string(), 0};
    } catch (const std::length_error&) {
        return Error{"not enough memory to keep the records of that many animals", path.string(), 0};
    }
    Status committed = file.commit();
    if (!committed) return committed.error();
    return preview;
}

}  // namespace kv
