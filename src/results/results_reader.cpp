/*
 * Reads a results file in one streaming pass and fills a ModelResults as the parser reports each
 * key, value and bracket. A stack of places says which object or list is open, and that place
 * together with the latest key decides where a value goes or whether it is skipped. List elements
 * are collected in scratch records and appended when their object closes, because some defaults
 * depend on fields that may come in any order. A callback that returns false ends the parse after
 * leaving its reason in a member. parseModelResults turns that reason into an Error, and checks
 * the format and the values only after a complete parse.
 */
#include "results/results_reader.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "common/results_schema.h"
#include "common/text_bytes.h"
#include "common/textfile.h"
#include "results/results_table.h"
#include "results/results_values.h"

namespace kv {

using nlohmann::json;
namespace field = results_schema::field;

std::string resultsFileName(long long n) { return resultsFileNameOfListing(modelListingFileName(n)); }

// The choice is made for the whole text, so a single invalid sequence sends all of it through the
// Latin-1 conversion.
std::string utf8OrLatin1(std::string_view text) {
    return isValidUtf8(text) ? std::string(text) : latin1ToUtf8(text);
}

namespace {

// Counts the line breaks before the offset, so the first line is 1. An offset past the end is cut
// to the text's length, as an error at the end of the input may point there.
long lineOfByte(std::string_view text, std::size_t byte) {
    byte = std::min(byte, text.size());
    return 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(byte), '\n'));
}

// The name of a list's element in messages: "reals[3]".
template <typename Index>
std::string element(const char* list, Index i) {
    return std::string(list) + "[" + std::to_string(i) + "]";
}

// One scalar as the parser hands it over.
struct Scalar {
    enum class Kind { Null, Boolean, Number, Text } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    // Points at the parser's own string and is meant for the duration of the callback only; the
    // setters copy the text out.
    const std::string* text = nullptr;
};

// Reads a results file in one pass without building a document: the program takes a few dozen
// fields of each file, and a project may hold a thousand files of a hundred real parameters.
// The first field of the wrong kind stops the parse and is remembered as the error.
class ResultsReader : public nlohmann::json_sax<json> {
public:
    // Values are written straight into `m`, which must outlive the reader and is only partly
    // filled when the parse stops early.
    explicit ResultsReader(ModelResults& m) : m_(m) {}

    // Message about a field of the wrong kind or a missing parameter name; only fail() sets it.
    std::optional<std::string> error;
    std::optional<std::size_t> brokenAt;  // byte of a syntax error
    bool notAnObject = false;
    // Only stored during the parse and compared afterwards, since the format field may stand
    // anywhere in the file.
    std::optional<std::string> format;

    bool null() override { return scalar({}); }
    bool boolean(bool v) override { return scalar({Scalar::Kind::Boolean, v, 0, nullptr}); }
    // The three number callbacks all go on as double, so 3 and 3.0 are the same to the setters,
    // and whole-number fields check for themselves.
    bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
    bool number_float(number_float_t v, const string_t&) override { return number(v); }
    bool string(string_t& v) override { return scalar({Scalar::Kind::Text, false, 0, &v}); }
    bool binary(binary_t&) override { return scalar({}); }

    // The first object becomes Top. After that the enclosing place, and in Top and Gof also the
    // key, decides what the object is; an object at a place not handled here is skipped with all
    // it holds.
    bool start_object(std::size_t) override {
        if (stack_.empty()) return push(Place::Top);
        switch (stack_.back()) {
            case Place::Top:
                if (key_ == field::kGof) return push(Place::Gof);
                if (key_ == field::kReals) return wrong("a list");
                if (key_ == field::kDerived) return wrong("a list");
                if (key_ == field::kMaxima) return wrong("a list");
                if (key_ == field::kBeta) return wrong("a list");
                break;
            case Place::Gof:
                if (key_ == field::kBootstrap) return push(Place::Bootstrap);
                break;
            case Place::Notes: return wrongNote();
            case Place::Derived:
                // The scratch record is reset for each element so that nothing carries over from
                // the one before. The method is preset, so an element that gives none, or null,
                // counts as delta.
                derived_ = DerivedEstimate();
                derived_.method = results_schema::method::kDelta;
                return push(Place::DerivedItem);
            case Place::Betas:
                beta_ = BetaEstimate();
                // The default column is the element's position counted from 1, so the third
                // coefficient gets 3 unless its own column field says otherwise.
                beta_.column = static_cast<long>(m_.beta.size() + 1);
                return push(Place::Beta);
            case Place::Maxima:
                // The count exists by now, because Maxima is entered only through start_array,
                // which sets it to 0. It is raised on entry, so where() subtracts 1 to name the
                // open element.
                ++*m_.otherMaxima;
                return push(Place::Maximum);
            case Place::Reals:
                real_ = RealEstimate();
                real_.index = -1;  // not given
                // These flags remember what the element itself gave. Defaults for the entry and
                // the fixed flag wait until end_object, when all its fields have been seen.
                hasParameter_ = hasEntry_ = hasFixed_ = false;
                return push(Place::Real);
            default:
                break;
        }
        return push(Place::Skip);
    }
    // Lists are recognised only directly under the top object. Elsewhere a list is an error where
    // an object or a text is required, and is skipped otherwise.
    bool start_array(std::size_t) override {
        if (stack_.empty()) {
            notAnObject = true;
            return false;
        }
        Place here = stack_.back();
        if (here == Place::Top && key_ == field::kReals) return push(Place::Reals);
        if (here == Place::Top && key_ == field::kNotes) return push(Place::Notes);
        if (here == Place::Top && key_ == field::kDerived) return push(Place::Derived);
        if (here == Place::Top && key_ == field::kBeta) return push(Place::Betas);
        if (here == Place::Top && key_ == field::kMaxima) {
            // An empty list thus gives a known count of 0, while a file without the list leaves
            // the count unknown.
            m_.otherMaxima = 0;
            return push(Place::Maxima);
        }
        if (here == Place::Maxima) return wrongMaximum();
        if (here == Place::Derived) return wrongDerived();
        if ((here == Place::Top && key_ == field::kGof) || (here == Place::Gof && key_ == field::kBootstrap))
            return wrong("an object");
        if (here == Place::Reals) return wrongReal();
        if (here == Place::Notes) return wrongNote();
        return push(Place::Skip);
    }
    // A key is reported before its value, so it is kept for the callback that follows.
    bool key(string_t& k) override {
        key_ = k;
        return true;
    }
    // Completes the element that is closing: checks it, fills the defaults that need the whole
    // element, and appends it to the results. The place is popped last because the tests and
    // messages here still need it.
    bool end_object() override {
        if (stack_.back() == Place::Real) {
            if (!hasParameter_)
                return fail("\"" + element(field::kReals, realCount_) + "." + field::kParameter + "\" is missing");
            // An element without an entry continues from the last one of its parameter: after
            // entries 1 and 5 it gets 6. Each parameter name is counted separately, so elements of
            // different parameters may alternate.
            long& seen = entriesSeen_[real_.parameter];
            if (!hasEntry_) real_.entry = seen + 1;
            seen = real_.entry;
            // Without a fixed flag, index 0 means fixed. An index that is not given is -1 and so
            // leaves the parameter not fixed.
            if (!hasFixed_) real_.fixed = real_.index == 0;
            m_.reals.push_back(std::move(real_));
            ++realCount_;
        }
        if (stack_.back() == Place::Beta) {
            if (beta_.name.empty()) beta_.name = "column" + std::to_string(beta_.column);  // older files
            m_.beta.push_back(std::move(beta_));
        }
        if (stack_.back() == Place::DerivedItem) {
            // An element that names no quantity says nothing the program could show.
            if (!derived_.quantity.empty()) m_.derived.push_back(std::move(derived_));
            // Counts dropped elements too, so that messages give the position in the file: when
            // element 0 names no quantity, a bad field in the next one is still reported under
            // index 1.
            ++derivedCount_;
        }
        return pop();
    }
    bool end_array() override { return pop(); }
    // Saves the position instead of throwing; parseModelResults turns it into a line number.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        brokenAt = position;
        return false;
    }

private:
    // One value for each kind of open object or list. Skip marks content that is not read;
    // whatever opens inside it is Skip as well.
    enum class Place { Top, Gof, Bootstrap, Reals, Real, Notes, Derived, DerivedItem, Betas, Beta, Maxima, Maximum, Skip };

    bool push(Place p) {
        stack_.push_back(p);
        return true;
    }
    // Must match each push, or later values would be taken for fields of the wrong object. The key
    // is cleared on return to an object, whose next value brings its own; a list that is read does
    // not look at the key, so it is left alone there.
    bool pop() {
        stack_.pop_back();
        if (!stack_.empty() && stack_.back() != Place::Reals && stack_.back() != Place::Notes &&
            stack_.back() != Place::Derived && stack_.back() != Place::Betas && stack_.back() != Place::Maxima)
            key_.clear();
        return true;
    }
    // Returning false makes the parser stop, so callers pass the result straight on.
    bool fail(std::string message) {
        if (!error) error = std::move(message);
        return false;
    }
    // Path of the open object for messages, with its closing dot; for the fourth real parameter it
    // is "reals[3].". Empty at the top level.
    std::string where() const {
        switch (stack_.back()) {
            case Place::Gof: return std::string(field::kGof) + ".";
            case Place::Bootstrap: return std::string(field::kGof) + "." + field::kBootstrap + ".";
            case Place::Real: return element(field::kReals, realCount_) + ".";
            case Place::DerivedItem: return element(field::kDerived, derivedCount_) + ".";
            case Place::Maximum: return element(field::kMaxima, *m_.otherMaxima - 1) + ".";
            default: return "";
        }
    }
    bool wrong(const char* expected) { return fail("\"" + where() + key_ + "\" is not " + expected); }
    bool wrongReal() { return fail("\"" + element(field::kReals, realCount_) + "\" is not an object"); }
    bool wrongDerived() { return fail("\"" + element(field::kDerived, derivedCount_) + "\" is not an object"); }
    bool wrongMaximum() {
        // Here the bad element was not counted, so the count is already its index: after two good
        // elements the message names index 2.
        return fail("\"" + element(field::kMaxima, m_.otherMaxima.value_or(0)) + "\" is not an object");
    }
    bool wrongNote() { return fail("\"" + element(field::kNotes, m_.notes.size()) + "\" is not a text"); }

    bool number(double v) { return scalar({Scalar::Kind::Number, false, v, nullptr}); }

    // Typed setters: null leaves the field unknown; any other kind than the expected is an error.
    bool set(std::optional<double>& field, const Scalar& v) {
        if (v.kind == Scalar::Kind::Null) return true;
        if (v.kind != Scalar::Kind::Number) return wrong("a number");
        field = v.number;
        return true;
    }
    // A number with a fraction is an error, not rounded: 12.0 gives 12, 12.5 is refused. Up to the
    // bound of 1e15 a double holds whole numbers exactly.
    bool set(std::optional<long>& field, const Scalar& v) {
        if (v.kind == Scalar::Kind::Null) return true;
        if (v.kind != Scalar::Kind::Number) return wrong("a number");
        if (v.number != std::floor(v.number) || std::fabs(v.number) > 1e15) return wrong("a whole number");
        field = static_cast<long>(v.number);
        return true;
    }
    bool set(std::optional<bool>& field, const Scalar& v) {
        if (v.kind == Scalar::Kind::Null) return true;
        if (v.kind != Scalar::Kind::Boolean) return wrong("true or false");
        field = v.boolean;
        return true;
    }
    bool set(std::optional<std::string>& field, const Scalar& v) {
        if (v.kind == Scalar::Kind::Null) return true;
        if (v.kind != Scalar::Kind::Text) return wrong("a text");
        field = *v.text;
        return true;
    }
    template <typename T>
    bool setValue(T& field, const Scalar& v) {  // a plain field: null keeps its default
        // Going through an optional reuses the kind checks of the set overloads and tells null
        // apart from a value.
        std::optional<T> o;
        if (!set(o, v)) return false;
        if (o) field = std::move(*o);
        return true;
    }

    // Sends a value on by the place it stands in. Lists whose elements must be objects refuse a
    // bare value, and keys that are not known are passed over.
    bool scalar(const Scalar& v) {
        if (stack_.empty()) {
            notAnObject = true;
            return false;
        }
        switch (stack_.back()) {
            case Place::Top: return top(v);
            case Place::Gof:
                if (key_ == field::kCHat) return set(m_.gofChat, v);
                if (key_ == field::kBootstrap && v.kind != Scalar::Kind::Null) return wrong("an object");
                return true;
            case Place::Bootstrap:
                if (key_ == field::kReps) return set(m_.bootstrapReps, v);
                if (key_ == field::kRefitted) return set(m_.bootstrapRefitted, v);
                if (key_ == field::kSeed) return set(m_.bootstrapSeed, v);
                if (key_ == field::kPValue) return set(m_.bootstrapPValue, v);
                if (key_ == field::kCHatDeviance) return set(m_.bootstrapChatDeviance, v);
                if (key_ == field::kCHatRatio) return set(m_.bootstrapChatRatio, v);
                return true;
            case Place::Reals: return wrongReal();
            case Place::Notes:
                // Null is refused here too, unlike in named fields, where it means not known.
                if (v.kind != Scalar::Kind::Text) return wrongNote();
                m_.notes.push_back(*v.text);
                return true;
            case Place::Real: return real(v);
            case Place::Derived: return wrongDerived();
            case Place::DerivedItem: return derived(v);
            // A bare value among the coefficients is ignored, in line with the lenient reading in
            // beta().
            case Place::Betas: return true;
            case Place::Beta: return beta(v);
            case Place::Maxima: return wrongMaximum();
            case Place::Maximum: {
                if (key_ != field::kBelow) return true;
                std::optional<double> below;
                if (!set(below, v)) return false;
                // Keeps the smallest value over the list: 4.2, 1.5 and 3.0 leave 1.5. An element
                // without the field, or with null, does not count.
                if (below && (!m_.otherMaximumBelow || *below < *m_.otherMaximumBelow)) m_.otherMaximumBelow = below;
                return true;
            }
            case Place::Skip: return true;
        }
        return true;
    }
    // Fields of the file's outermost object. Those that should hold an object or a list are routed
    // by start_object and start_array, so a plain value arriving here for them is an error unless
    // it is null, which counts as absent.
    bool top(const Scalar& v) {
        if (key_ == field::kFormat) return set(format, v);
        if (key_ == field::kModelName) return setValue(m_.modelName, v);
        if (key_ == field::kModelNumber) return set(m_.modelNumber, v);
        if (key_ == field::kFirstYear) return set(m_.firstYear, v);
        if (key_ == field::kNotes && v.kind != Scalar::Kind::Null) return wrong("a list");
        if (key_ == field::kListing) return setValue(m_.listing, v);
        if (key_ == field::kVerdict) return setValue(m_.verdict, v);
        if (key_ == field::kConverged) return set(m_.converged, v);
        if (key_ == field::kNovar) return set(m_.novar, v);
        if (key_ == field::kLikelihood) return setValue(m_.likelihood, v);
        if (key_ == field::kN) return set(m_.n, v);
        if (key_ == field::kLnL) return set(m_.lnL, v);
        if (key_ == field::kMinus2LnL) return set(m_.minus2lnL, v);
        if (key_ == field::kAic) return set(m_.aic, v);
        if (key_ == field::kAicc) return set(m_.aicc, v);
        if (key_ == field::kK) return set(m_.k, v);
        if (key_ == field::kEstimable) return set(m_.estimable, v);
        if (key_ == field::kAtBoundary) return set(m_.atBoundary, v);
        if (key_ == field::kNotEstimable) return set(m_.notEstimable, v);
        if (key_ == field::kGof && v.kind != Scalar::Kind::Null) return wrong("an object");
        if (key_ == field::kReals && v.kind != Scalar::Kind::Null) return wrong("a list");
        if (key_ == field::kDerived && v.kind != Scalar::Kind::Null) return wrong("a list");
        if (key_ == field::kMaxima && v.kind != Scalar::Kind::Null) return wrong("a list");
        if (key_ == field::kBeta && v.kind != Scalar::Kind::Null) return wrong("a list");
        if (key_ == field::kNotes && v.kind != Scalar::Kind::Null) return wrong("a list of texts");
        // A key that matches nothing above is accepted, so additional fields do not make a file
        // unreadable.
        return true;
    }
    bool real(const Scalar& v) {
        RealEstimate& r = real_;
        if (key_ == field::kParameter) {
            std::optional<std::string> p;
            if (!set(p, v)) return false;
            // A null name counts as missing, and end_object then refuses the element.
            hasParameter_ = p.has_value();
            if (p) r.parameter = std::move(*p);
            return true;
        }
        if (key_ == field::kEntry) {
            std::optional<long> e;
            if (!set(e, v)) return false;
            // A null entry counts as not given, so the element is numbered from the previous one
            // of its parameter.
            hasEntry_ = e.has_value();
            if (e) r.entry = *e;
            return true;
        }
        if (key_ == field::kYear) return set(r.year, v);
        if (key_ == field::kIndex) return setValue(r.index, v);
        if (key_ == field::kEstimate) return set(r.estimate, v);
        if (key_ == field::kSe) return set(r.se, v);
        if (key_ == field::kLcl) return set(r.lcl, v);
        if (key_ == field::kUcl) return set(r.ucl, v);
        if (key_ == field::kAtBoundary) return setValue(r.atBoundary, v);
        if (key_ == field::kEstimable) return setValue(r.estimable, v);
        if (key_ == field::kFixed) {
            std::optional<bool> f;
            if (!set(f, v)) return false;
            // Whether the flag was given must be recorded, because its default depends on the
            // index, which may come later in the element.
            hasFixed_ = f.has_value();
            if (f) r.fixed = *f;
            return true;
        }
        return true;
    }

    // The coefficients are read for display only: a field of the wrong kind reads as not known.
    bool beta(const Scalar& v) {
        BetaEstimate& b = beta_;
        const bool number = v.kind == Scalar::Kind::Number, flag = v.kind == Scalar::Kind::Boolean;
        // A column that is not whole or is too large leaves the positional default. The bound of
        // 1e9 keeps the cast within a 32-bit long.
        if (key_ == field::kColumn && number && v.number == std::floor(v.number) && std::fabs(v.number) < 1e9)
            b.column = static_cast<long>(v.number);
        else if (key_ == field::kName && v.kind == Scalar::Kind::Text) b.name = *v.text;
        else if (key_ == field::kEstimate && number) b.estimate = v.number;
        else if (key_ == field::kSe && number) b.se = v.number;
        else if (key_ == field::kLcl && number) b.lcl = v.number;
        else if (key_ == field::kUcl && number) b.ucl = v.number;
        else if (key_ == field::kUsed && flag) b.used = v.boolean;
        else if (key_ == field::kEstimable && flag) b.estimable = v.boolean;
        else if (key_ == field::kAtBoundary && flag) b.atBoundary = v.boolean;
        // Returns true in every case, so a bad coefficient field never stops the file from being
        // read.
        return true;
    }

    // Stricter than beta(): a field of the wrong kind ends the parse. A null quantity leaves the
    // name empty, and end_object then drops the element.
    bool derived(const Scalar& v) {
        DerivedEstimate& d = derived_;
        if (key_ == field::kQuantity) return setValue(d.quantity, v);
        if (key_ == field::kEntry) return set(d.entry, v);
        if (key_ == field::kYear) return set(d.year, v);
        if (key_ == field::kEstimate) return set(d.estimate, v);
        if (key_ == field::kSe) return set(d.se, v);
        if (key_ == field::kLcl) return set(d.lcl, v);
        if (key_ == field::kUcl) return set(d.ucl, v);
        if (key_ == field::kMethod) return setValue(d.method, v);
        if (key_ == field::kNote) return setValue(d.note, v);
        return true;
    }

    ModelResults& m_;
    // Innermost open object or list last. Empty only outside the outermost object, which is how a
    // list or bare value at the root is noticed.
    std::vector<Place> stack_;
    std::string key_;
    // One scratch record per kind is enough, because an element of one list is never open while
    // one of another list is being read.
    RealEstimate real_;
    DerivedEstimate derived_;
    BetaEstimate beta_;
    bool hasParameter_ = false, hasEntry_ = false, hasFixed_ = false;
    std::size_t realCount_ = 0;
    std::size_t derivedCount_ = 0;
    // Last entry number per parameter name, for elements that do not give their own.
    std::map<std::string, long> entriesSeen_;
};

}  // namespace

Result<ModelResults> parseModelResults(std::string_view text, const std::string& fileName) {
    ModelResults m;
    ResultsReader reader(m);
    // The return value is not needed: every callback that stops the parse has set brokenAt,
    // notAnObject or error, and these are tested below.
    json::sax_parse(text.begin(), text.end(), &reader);
    // The parser counts positions from 1 and lineOfByte takes an offset from 0, hence the
    // subtraction, with 0 left as it is.
    if (reader.brokenAt)
        return Error{"not a results file: the JSON is broken", fileName,
                     lineOfByte(text, *reader.brokenAt == 0 ? 0 : *reader.brokenAt - 1)};
    if (reader.notAnObject) return Error{"not a results file: the JSON is not an object", fileName, 0};
    if (reader.error) return Error{*reader.error, fileName, 0};
    // Reached only after a complete parse, so a field of the wrong kind is reported before a
    // foreign format. A file that gives no format is accepted.
    if (reader.format && *reader.format != results_schema::kFormatName)
        return Error{"not a results file: format is \"" + *reader.format + "\"", fileName, 0};
    // Comes last because it works on the filled record, not on the text.
    if (Status values = checkResultsValues(m, fileName); !values) return values.error();
    return m;
}

// Reads with the same function and byte limit as rewriteResults in results_files.cpp. An error
// from reading is passed on as it is, and the path goes along so that parse errors can name the
// file.
Result<ModelResults> readModelResults(const std::filesystem::path& path) {
    auto text = readRegularFile(path, kMaxResultsFileBytes);
    if (!text) return text.error();
    return parseModelResults(*text, path.string());
}

}  // namespace kv
