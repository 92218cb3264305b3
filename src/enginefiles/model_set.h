#pragma once
// Model sets: from one Engine input, every combination of a constant structure (one index for
// the whole row) and a time structure (one index per entry) of chosen PIM rows, the other rows
// kept as they are. Each model's input is the original text with
// - the PIM rows renumbered without gaps: indices are given in order of first appearance, row
//   by row; an entry fixed at 0 stays 0; a varied row gets parameters of its own, shared with
//   no other row; the rows that are not varied keep their sharing among themselves;
// - an identity design matrix of the new number of parameters;
// - the initial line (when the input has one) with one value per new parameter: the value the
//   input gave the entry's old index, byte for byte, or .5 (logit 0, the Engine's own start)
//   when the input gave that index none;
// - an empty model name, for the Run command's naming to fill;
// - NPAR= of the model statement the new number of parameters, and NOVAR left out unless kept
//   (enginefiles/analysis_input.h).
// The input must have an identity design: a general design's columns mean what its author
// meant, which no renumbering can keep.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/column_space.h"
#include "common/result.h"
#include "enginefiles/analysis_input.h"
#include "enginefiles/pim_layout.h"  // the PIM rows a model set varies

namespace kv {

enum class RowStructure { Constant, Time };

struct SetModel {
    std::string name;  // the varied rows in PIM order: "SRV-C(t) PI(.) P1-C(t)"
    std::string text;  // the input text, CR LF line ends, NAME= left empty
    std::vector<RowStructure> structures;      // one per varied row, PIM order
    std::vector<std::vector<long long>> pim;   // the new indices of all eleven rows
    long long parameters = 0;                  // the design's size
    bool novarLeftOut = false;                 // the input said NOVAR and `text` does not
};

// What a model can express, whatever its names and parametrisation. Each PIM entry not fixed at
// 0 takes its design row (with an identity design, the unit column of its index), so the model is
// the matrix of those rows, one per entry, and the space its columns span is the set of real
// parameters (on the logit scale) the model can reach. Two inputs are one model when their data
// are equal (every statement before PROC ESTIMATE but the title and NPAR, numbers by value), their
// PIM rows have the same names and the same entries fixed at 0, and the columns of their matrices
// span the same space: PI by its own indices and PI ~ time are one model; ~ trend and ~ time over
// more than two years are not. Two inputs of one model fit the same likelihood; their options
// (NOVAR, MAXFN), column names and initial values may differ.
struct ModelStructure {
    // The data, the row names, the fixed entries, and the rank of each row's entries and of all
    // of them: equal for two inputs of one model (not enough on its own; see sameModel).
    std::string key;
    std::size_t columns = 0;                  // the design's columns
    std::vector<std::size_t> designRowOf;     // per entry not fixed at 0, PIM order: its design row
    std::vector<std::vector<double>> design;  // a general design's rows; empty for identity

    // The matrix of the entries' design rows.
    DenseMatrix entryMatrix() const;
};

// The structure of an input text; nothing when the text has no readable PIM block or design, or
// a PIM index names no design row.
std::optional<ModelStructure> readModelStructure(std::string_view text);

// Whether two structures are one model: equal keys and the same column space.
bool sameModel(const ModelStructure& a, const ModelStructure& b);

// The number of models of a set varying `rows` rows: 2 to that power.
std::size_t modelSetSize(std::size_t rows);

// Every combination for the named rows (matched without regard to case; each at most once),
// constant before time, the first varied row in PIM order changing slowest. Errors: an unknown
// or repeated row name, a row that cannot vary (see PimRow::varies), a general design, a text
// without PIM block.
Result<std::vector<SetModel>> generateModelSet(std::string_view text, const std::vector<std::string>& varyRows,
                                               std::string_view fileName,
                                               NovarChoice novar = NovarChoice::LeaveOut);

// The text with its initial statement's values replaced by `values`, one per design column, each
// written with the shortest digits that read back exactly; a text without an initial statement gets one after its
// design matrix. Nothing when the text's layout cannot be read.
std::optional<std::string> withInitialValues(std::string_view text, const std::vector<double>& values);

}  // namespace kv
