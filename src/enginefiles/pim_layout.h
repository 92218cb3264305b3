#pragma once
// The model part of an Engine input as the desktop reads it, with the shared statement reader
// (language/input_scanner.h): the eleven PIM rows after PROC ESTIMATE, the design matrix, the
// design names, the initial values, and where each stands in the text. The formula compiler
// reads an input's model part with it; model sets rewrite an input by it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "language/input_scanner.h"

namespace kv {

// One PIM row of an input: its name as written and its indices.
struct PimRow {
    std::string name;
    std::vector<long long> indices;
    // Whether a model set can vary it: at least two entries that are not fixed at 0 (with one,
    // its constant and time structures are the same model).
    bool varies() const;
};

// The eleven PIM rows of an input text, in input order. Error (naming `fileName` and the line)
// when the text has no readable PIM block.
Result<std::vector<PimRow>> readPimRows(std::string_view text, std::string_view fileName);

// The model part of an input, as a model builder replaces it: the PIM rows, the design, the
// column names and the starting values as written, and where that part stands in the text.
struct InputModel {
    std::vector<PimRow> rows;       // the eleven PIM rows, in input order
    bool identity = false;
    long long designRows = 0;       // rows= and cols= of the design statement
    long long designCols = 0;
    // A general design's rows (empty for identity); a cell naming an individual covariate
    // (NAME or NUMBER*NAME) holds its multiplier.
    std::vector<std::vector<double>> design;
    std::vector<std::string> columnNames;     // from a "design names" statement; empty when none
    std::vector<std::string> initialValues;   // the initial statement's values as written
    std::size_t pimBegin = 0;   // the first character of the PIM statement's word
    std::size_t stopBegin = 0;  // the word PROC of PROC STOP
};
Result<InputModel> readInputModel(std::string_view text, std::string_view fileName);

// One statement: the bytes between the ";" before it and its own ";" (comments included), and
// its words as the Engine reads them.
struct PimStatement {
    std::size_t begin = 0;
    std::size_t end = 0;  // the position of its ";"
    std::size_t firstWord = 0;  // where its first word stands (its ";" when it has none)
    std::vector<std::string> words;
    std::vector<InputToken::Kind> kinds;
};

// Where the model part of an input stands: what a model set rewrites, and what it holds.
struct PimLayout {
    std::size_t nameBegin = 0, nameEnd = 0;  // the old name after " NAME=", up to the line's last ";"
    std::size_t estimateLine = 0;            // where the PROC ESTIMATE line begins
    std::vector<PimRow> rows;
    std::vector<PimStatement> rowBodies;     // the index statement of each row
    PimStatement design;
    bool identity = false;
    std::vector<PimStatement> designRows;    // the rows of a general design
    std::vector<std::string> initialValues;  // as written
    std::optional<PimStatement> initial;     // the value statement after "initial"
    std::optional<PimStatement> names;       // a "design names" statement
    std::size_t pimBegin = 0;
    std::size_t stopBegin = 0;
};

// The layout of an input text. Error (naming `fileName` and the line) when it has no NAME= in its
// PROC ESTIMATE statement, no PROC STOP after it, or no readable PIM block and design statement.
Result<PimLayout> readPimLayout(std::string_view text, std::string_view fileName);

// The line (from 1) of a byte position in a text.
long lineOfPosition(std::string_view text, std::size_t pos);

}  // namespace kv
