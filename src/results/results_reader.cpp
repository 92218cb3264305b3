#include "results/results_reader.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "common/text_bytes.h"
#include "common/textfile.h"
#include "results/results_table.h"
#include "results/results_values.h"

namespace kv {

using nlohmann::json;

std::string resultsFileName(long long n) { return resultsFileNameOfListing(modelListingFileName(n)); }

std::string utf8OrLatin1(std::string_view text) {
    return isValidUtf8(text) ? std::string(text) : latin1ToUtf8(text);
}

namespace {

long lineOfByte(std::string_view text, std::size_t byte) {
    byte = std::min(byte, text.size());
    return 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(byte), '\n'));
}

// One scalar as the parser hands it over.
struct Scalar {
    enum class Kind { Null, Boolean, Number, Text } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    const std::string* text = nullptr;
};

// Reads a results file in one pass without building a document: the program takes a few dozen
// fields of each file, and a project may hold a thousand files of a hundred real parameters.
// The first field of the wrong kind stops the parse and is remembered as the error.
class ResultsReader : public nlohmann::json_sax<json> {
public:
    explicit ResultsReader(ModelResults& m) : m_(m) {}

    std::optional<std::string> error;
    std::optional<std::size_t> brokenAt;  // byte of a syntax error
    bool notAnObject = false;
    std::optional<std::string> format;

    bool null() override { return scalar({}); }
    bool boolean(bool v) override { return scalar({Scalar::Kind::Boolean, v, 0, nullptr}); }
    bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
    bool number_float(number_float_t v, const string_t&) override { return number(v); }
    bool string(string_t& v) override { return scalar({Scalar::Kind::Text, false, 0, &v}); }
    bool binary(binary_t&) override { return scalar({}); }

    bool start_object(std::size_t) override {
        if (stack_.empty()) return push(Place::Top);
        switch (stack_.back()) {
            case Place::Top:
                if (key_ == "gof") return push(Place::Gof);
                if (key_ == "reals") return wrong("a list");
                if (key_ == "derived") return wrong("a list");
                if (key_ == "maxima") return wrong("a list");
                if (key_ == "beta") return wrong("a list");
                break;
            case Place::Gof:
                if (key_ == "bootstrap") return push(Place::Bootstrap);
                break;
            case Place::Notes: return wrongNote();
            case Place::Derived:
                derived_ = DerivedEstimate();
                derived_.method = "delta";
                return push(Place::DerivedItem);
            case Place::Betas:
                beta_ = BetaEstimate();
                beta_.column = static_cast<long>(m_.beta.size() + 1);
                return push(Place::Beta);
            case Place::Maxima:
                ++*m_.otherMaxima;
                return push(Place::Maximum);
            case Place::Reals:
                real_ = RealEstimate();
                real_.index = -1;  // not given
                hasParameter_ = hasEntry_ = hasFixed_ = false;
                return push(Place::Real);
            default:
                break;
        }
        return push(Place::Skip);
    }
    bool start_array(std::size_t) override {
        if (stack_.empty()) {
            notAnObject = true;
            return false;
        }
        Place here = stack_.back();
        if (here == Place::Top && key_ == "reals") return push(Place::Reals);
        if (here == Place::Top && key_ == "notes") return push(Place::Notes);
        if (here == Place::Top && key_ == "derived") return push(Place::Derived);
        if (here == Place::Top && key_ == "beta") return push(Place::Betas);
        if (here == Place::Top && key_ == "maxima") {
            m_.otherMaxima = 0;
            return push(Place::Maxima);
        }
        if (here == Place::Maxima) return wrongMaximum();
        if (here == Place::Derived) return wrongDerived();
        if ((here == Place::Top && key_ == "gof") || (here == Place::Gof && key_ == "bootstrap")) return wrong("an object");
        if (here == Place::Reals) return wrongReal();
        if (here == Place::Notes) return wrongNote();
        return push(Place::Skip);
    }
    bool key(string_t& k) override {
        key_ = k;
        return true;
    }
    bool end_object() override {
        if (stack_.back() == Place::Real) {
            if (!hasParameter_) return fail("\"reals[" + std::to_string(realCount_) + "].parameter\" is missing");
            long& seen = entriesSeen_[real_.parameter];
            if (!hasEntry_) real_.entry = seen + 1;
            seen = real_.entry;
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
            ++derivedCount_;
        }
        return pop();
    }
    bool end_array() override { return pop(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        brokenAt = position;
        return false;
    }

private:
    enum class Place { Top, Gof, Bootstrap, Reals, Real, Notes, Derived, DerivedItem, Betas, Beta, Maxima, Maximum, Skip };

    bool push(Place p) {
        stack_.push_back(p);
        return true;
    }
    bool pop() {
        stack_.pop_back();
        if (!stack_.empty() && stack_.back() != Place::Reals && stack_.back() != Place::Notes &&
            stack_.back() != Place::Derived && stack_.back() != Place::Betas && stack_.back() != Place::Maxima)
            key_.clear();
        return true;
    }
    bool fail(std::string message) {
        if (!error) error = std::move(message);
        return false;
    }
    std::string where() const {
        switch (stack_.back()) {
            case Place::Gof: return "gof.";
            case Place::Bootstrap: return "gof.bootstrap.";
            case Place::Real: return "reals[" + std::to_string(realCount_) + "].";
            case Place::DerivedItem: return "derived[" + std::to_string(derivedCount_) + "].";
            case Place::Maximum: return "maxima[" + std::to_string(*m_.otherMaxima - 1) + "].";
            default: return "";
        }
    }
    bool wrong(const char* expected) { return fail("\"" + where() + key_ + "\" is not " + expected); }
    bool wrongReal() { return fail("\"reals[" + std::to_string(realCount_) + "]\" is not an object"); }
    bool wrongDerived() { return fail("\"derived[" + std::to_string(derivedCount_) + "]\" is not an object"); }
    bool wrongMaximum() { return fail("\"maxima[" + std::to_string(m_.otherMaxima.value_or(0)) + "]\" is not an object"); }
    bool wrongNote() { return fail("\"notes[" + std::to_string(m_.notes.size()) + "]\" is not a text"); }

    bool number(double v) { return scalar({Scalar::Kind::Number, false, v, nullptr}); }

    // Typed setters: null leaves the field unknown; any other kind than the expected is an error.
    bool set(std::optional<double>& field, const Scalar& v) {
        if (v.kind == Scalar::Kind::Null) return true;
        if (v.kind != Scalar::Kind::Number) return wrong("a number");
        field = v.number;
        return true;
    }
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
        std::optional<T> o;
        if (!set(o, v)) return false;
        if (o) field = std::move(*o);
        return true;
    }

    bool scalar(const Scalar& v) {
        if (stack_.empty()) {
            notAnObject = true;
            return false;
        }
        switch (stack_.back()) {
            case Place::Top: return top(v);
            case Place::Gof:
                if (key_ == "c_hat") return set(m_.gofChat, v);
                if (key_ == "bootstrap" && v.kind != Scalar::Kind::Null) return wrong("an object");
                return true;
            case Place::Bootstrap:
                if (key_ == "reps") return set(m_.bootstrapReps, v);
                if (key_ == "refitted") return set(m_.bootstrapRefitted, v);
                if (key_ == "seed") return set(m_.bootstrapSeed, v);
                if (key_ == "p_value") return set(m_.bootstrapPValue, v);
                if (key_ == "c_hat_deviance") return set(m_.bootstrapChatDeviance, v);
                if (key_ == "c_hat_ratio") return set(m_.bootstrapChatRatio, v);
                return true;
            case Place::Reals: return wrongReal();
            case Place::Notes:
                if (v.kind != Scalar::Kind::Text) return wrongNote();
                m_.notes.push_back(*v.text);
                return true;
            case Place::Real: return real(v);
            case Place::Derived: return wrongDerived();
            case Place::DerivedItem: return derived(v);
            case Place::Betas: return true;
            case Place::Beta: return beta(v);
            case Place::Maxima: return wrongMaximum();
            case Place::Maximum: {
                if (key_ != "below") return true;
                std::optional<double> below;
                if (!set(below, v)) return false;
                if (below && (!m_.otherMaximumBelow || *below < *m_.otherMaximumBelow)) m_.otherMaximumBelow = below;
                return true;
            }
            case Place::Skip: return true;
        }
        return true;
    }
    bool top(const Scalar& v) {
        if (key_ == "format") return set(format, v);
        if (key_ == "model_name") return setValue(m_.modelName, v);
        if (key_ == "model_number") return set(m_.modelNumber, v);
        if (key_ == "first_year") return set(m_.firstYear, v);
        if (key_ == "notes" && v.kind != Scalar::Kind::Null) return wrong("a list");
        if (key_ == "listing") return setValue(m_.listing, v);
        if (key_ == "verdict") return setValue(m_.verdict, v);
        if (key_ == "converged") return set(m_.converged, v);
        if (key_ == "novar") return set(m_.novar, v);
        if (key_ == "n") return set(m_.n, v);
        if (key_ == "lnL") return set(m_.lnL, v);
        if (key_ == "minus2lnL") return set(m_.minus2lnL, v);
        if (key_ == "AIC") return set(m_.aic, v);
        if (key_ == "AICc") return set(m_.aicc, v);
        if (key_ == "K") return set(m_.k, v);
        if (key_ == "estimable") return set(m_.estimable, v);
        if (key_ == "at_boundary") return set(m_.atBoundary, v);
        if (key_ == "not_estimable") return set(m_.notEstimable, v);
        if (key_ == "gof" && v.kind != Scalar::Kind::Null) return wrong("an object");
        if (key_ == "reals" && v.kind != Scalar::Kind::Null) return wrong("a list");
        if (key_ == "derived" && v.kind != Scalar::Kind::Null) return wrong("a list");
        if (key_ == "maxima" && v.kind != Scalar::Kind::Null) return wrong("a list");
        if (key_ == "beta" && v.kind != Scalar::Kind::Null) return wrong("a list");
        if (key_ == "notes" && v.kind != Scalar::Kind::Null) return wrong("a list of texts");
        return true;
    }
    bool real(const Scalar& v) {
        RealEstimate& r = real_;
        if (key_ == "parameter") {
            std::optional<std::string> p;
            if (!set(p, v)) return false;
            hasParameter_ = p.has_value();
            if (p) r.parameter = std::move(*p);
            return true;
        }
        if (key_ == "entry") {
            std::optional<long> e;
            if (!set(e, v)) return false;
            hasEntry_ = e.has_value();
            if (e) r.entry = *e;
            return true;
        }
        if (key_ == "year") return set(r.year, v);
        if (key_ == "index") return setValue(r.index, v);
        if (key_ == "estimate") return set(r.estimate, v);
        if (key_ == "se") return set(r.se, v);
        if (key_ == "lcl") return set(r.lcl, v);
        if (key_ == "ucl") return set(r.ucl, v);
        if (key_ == "at_boundary") return setValue(r.atBoundary, v);
        if (key_ == "estimable") return setValue(r.estimable, v);
        if (key_ == "fixed") {
            std::optional<bool> f;
            if (!set(f, v)) return false;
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
        if (key_ == "column" && number && v.number == std::floor(v.number) && std::fabs(v.number) < 1e9)
            b.column = static_cast<long>(v.number);
        else if (key_ == "name" && v.kind == Scalar::Kind::Text) b.name = *v.text;
        else if (key_ == "estimate" && number) b.estimate = v.number;
        else if (key_ == "se" && number) b.se = v.number;
        else if (key_ == "lcl" && number) b.lcl = v.number;
        else if (key_ == "ucl" && number) b.ucl = v.number;
        else if (key_ == "used" && flag) b.used = v.boolean;
        else if (key_ == "estimable" && flag) b.estimable = v.boolean;
        else if (key_ == "at_boundary" && flag) b.atBoundary = v.boolean;
        return true;
    }

    bool derived(const Scalar& v) {
        DerivedEstimate& d = derived_;
        if (key_ == "quantity") return setValue(d.quantity, v);
        if (key_ == "entry") return set(d.entry, v);
        if (key_ == "year") return set(d.year, v);
        if (key_ == "estimate") return set(d.estimate, v);
        if (key_ == "se") return set(d.se, v);
        if (key_ == "lcl") return set(d.lcl, v);
        if (key_ == "ucl") return set(d.ucl, v);
        if (key_ == "method") return setValue(d.method, v);
        if (key_ == "note") return setValue(d.note, v);
        return true;
    }

    ModelResults& m_;
    std::vector<Place> stack_;
    std::string key_;
    RealEstimate real_;
    DerivedEstimate derived_;
    BetaEstimate beta_;
    bool hasParameter_ = false, hasEntry_ = false, hasFixed_ = false;
    std::size_t realCount_ = 0;
    std::size_t derivedCount_ = 0;
    std::map<std::string, long> entriesSeen_;
};

}  // namespace

Result<ModelResults> parseModelResults(std::string_view text, const std::string& fileName) {
    ModelResults m;
    ResultsReader reader(m);
    json::sax_parse(text.begin(), text.end(), &reader);
    if (reader.brokenAt)
        return Error{"not a results file: the JSON is broken", fileName,
                     lineOfByte(text, *reader.brokenAt == 0 ? 0 : *reader.brokenAt - 1)};
    if (reader.notAnObject) return Error{"not a results file: the JSON is not an object", fileName, 0};
    if (reader.error) return Error{*reader.error, fileName, 0};
    if (reader.format && *reader.format != "varnholt-results")
        return Error{"not a results file: format is \"" + *reader.format + "\"", fileName, 0};
    if (Status values = checkResultsValues(m, fileName); !values) return values.error();
    return m;
}

Result<ModelResults> readModelResults(const std::filesystem::path& path) {
    auto text = readRegularFile(path, kMaxResultsFileBytes);
    if (!text) return text.error();
    return parseModelResults(*text, path.string());
}

}  // namespace kv
