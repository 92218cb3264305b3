/*
 * Turns the JSON text of a model's results file into a ModelResults, and answers a few questions
 * about such a record. The parser first builds the whole document in memory; FieldReader objects
 * then take typed fields from it, one reader for each JSON object that is read. The readers share
 * one error slot, in which the first field of the wrong kind stays, and parseModelResults looks at
 * that slot before it hands out the record. A field that is absent or null is no error: it stays
 * unknown or takes a default.
 */
#include "results/results_json.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "common/textfile.h"
#include "results/results_table.h"

namespace kv {

using nlohmann::json;

// The file's own -2lnL wins over one computed from lnL, so a stored value comes back unchanged.
// With only lnL = -100 the result is 200; with neither it is unknown, not 0.
std::optional<double> ModelResults::deviance() const {
    if (minus2lnL) return minus2lnL;
    if (lnL) return -2.0 * *lnL;
    return std::nullopt;
}

// The explicit flag decides when the file has one. Without it the verdict text does, and an empty
// verdict counts as converged, so a record that says nothing about convergence is not reported as
// failed.
bool ModelResults::hasConverged() const {
    if (converged) return *converged;
    return verdict.empty() || verdict == "converged";
}

// A positive count is enough by itself. A count that is 0 or unknown does not settle the matter:
// one flagged real parameter still makes the answer true.
bool ModelResults::anyAtBoundary() const {
    if (atBoundary && *atBoundary > 0) return true;
    return std::any_of(reals.begin(), reals.end(), [](const RealEstimate& r) { return r.atBoundary; });
}

// The suffix is added to the whole listing name; an extension already there is kept, not replaced.
std::string resultsFileNameOfListing(std::string_view listingFileName) {
    return std::string(listingFileName) + ".json";
}

std::string resultsFileName(long long n) { return resultsFileNameOfListing(modelListingFileName(n)); }

// The text is judged as a whole: one invalid sequence makes every byte count as Latin-1. The
// result is valid UTF-8 either way.
std::string utf8OrLatin1(std::string_view text) {
    auto valid = [&] {
        std::size_t i = 0;
        while (i < text.size()) {
            auto c = static_cast<unsigned char>(text[i]);
            // The lead byte's high bits give the sequence length. A stray continuation byte (0x80
            // to 0xBF) or a byte from 0xF8 up gives 0 and makes the text invalid.
            std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
            if (len == 0 || i + len > text.size()) return false;
            if (len == 2 && c < 0xC2) return false;  // overlong
            for (std::size_t k = 1; k < len; ++k)
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
            if (len == 3) {
                // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one
                // from 0xA0 up would encode a surrogate (U+D800 to U+DFFF).
                auto c1 = static_cast<unsigned char>(text[i + 1]);
                if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return false;
            }
            if (len == 4) {
                // After 0xF0 a second byte below 0x90 is overlong; anything past 0xF4 0x8F lies
                // above U+10FFFF.
                auto c1 = static_cast<unsigned char>(text[i + 1]);
                if ((c == 0xF0 && c1 < 0x90) || c > 0xF4 || (c == 0xF4 && c1 >= 0x90)) return false;
            }
            i += len;
        }
        return true;
    };
    if (valid()) return std::string(text);
    std::string out;
    // A Latin-1 byte becomes at most two UTF-8 bytes, so the string need not grow again.
    out.reserve(text.size() * 2);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // The top two bits go into the lead byte and the low six into the continuation byte:
            // 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// Reads fields of one JSON object; the first field of the wrong kind is remembered as the error.
class FieldReader {
public:
    // Object and error slot are held by reference and must outlive the reader. `where` is the path
    // put before the key in messages, with its closing dot, as in "gof.".
    FieldReader(const json& object, std::string where, std::optional<std::string>& error)
        : o_(object), where_(std::move(where)), error_(error) {}

    std::optional<double> number(const char* key) {
        const json* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_number()) return wrong(key, "a number");
        return v->get<double>();
    }
    // Accepts 3 and 3.0 alike and reports 3.5 as an error. The bound of 1e15 lies below 2^53,
    // where a double still holds every whole number exactly.
    std::optional<long> whole(const char* key) {
        auto v = number(key);
        if (!v) return std::nullopt;
        if (*v != std::floor(*v) || std::fabs(*v) > 1e15) return wrong(key, "a whole number");
        return static_cast<long>(*v);
    }
    std::optional<bool> flag(const char* key) {
        const json* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_boolean()) return wrong(key, "true or false");
        return v->get<bool>();
    }
    std::optional<std::string> text(const char* key) {
        const json* v = find(key);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_string()) return wrong(key, "a text");
        return v->get<std::string>();
    }
    const json* object(const char* key) {
        const json* v = find(key);
        if (!v || v->is_null()) return nullptr;
        if (!v->is_object()) {
            wrong(key, "an object");
            return nullptr;
        }
        return v;
    }
    const json* array(const char* key) {
        const json* v = find(key);
        if (!v || v->is_null()) return nullptr;
        if (!v->is_array()) {
            wrong(key, "a list");
            return nullptr;
        }
        return v;
    }

private:
    const json* find(const char* key) const {
        auto it = o_.find(key);
        return it == o_.end() ? nullptr : &*it;
    }
    // Keeps an earlier error, so the message names the first bad field. Returning nullopt_t lets
    // the typed getters report and return in one statement.
    std::nullopt_t wrong(const char* key, const char* expected) {
        if (!error_) error_ = "\"" + where_ + key + "\" is not " + expected;
        return std::nullopt;
    }

    const json& o_;
    std::string where_;
    std::optional<std::string>& error_;
};

long lineOfByte(std::string_view text, std::size_t byte) {
    byte = std::min(byte, text.size());
    return 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(byte), '\n'));
}

// Stops at the first error. Elements already appended stay in `out`, so the caller must check
// `error` before it uses the list.
void readReals(const json& list, std::vector<RealEstimate>& out, std::optional<std::string>& error) {
    std::map<std::string, long> entriesSeen;
    for (std::size_t i = 0; i < list.size() && !error; ++i) {
        const json& item = list[i];
        std::string where = "reals[" + std::to_string(i) + "].";
        if (!item.is_object()) {
            error = "\"reals[" + std::to_string(i) + "]\" is not an object";
            return;
        }
        FieldReader f(item, where, error);
        RealEstimate r;
        auto parameter = f.text("parameter");
        // text() also returns nothing for a value of the wrong kind, but has then set the error
        // itself; the test keeps that message from being replaced.
        if (!parameter && !error) error = "\"" + where + "parameter\" is missing";
        if (error) return;
        r.parameter = *parameter;
        // An element without an entry number follows the last one of the same parameter: after
        // entry 5 it becomes 6, and a parameter's first element becomes 1.
        long& seen = entriesSeen[r.parameter];
        r.entry = f.whole("entry").value_or(seen + 1);
        seen = r.entry;
        r.year = f.whole("year");
        // -1 stands for an index that is not given. It must differ from 0, because index 0 makes
        // the parameter count as fixed below when the file has no "fixed" flag.
        r.index = f.whole("index").value_or(-1);
        r.estimate = f.number("estimate");
        r.se = f.number("se");
        r.lcl = f.number("lcl");
        r.ucl = f.number("ucl");
        r.atBoundary = f.flag("at_boundary").value_or(false);
        r.estimable = f.flag("estimable").value_or(true);
        r.fixed = f.flag("fixed").value_or(r.index == 0);
        out.push_back(std::move(r));
    }
}

}  // namespace

Result<ModelResults> parseModelResults(std::string_view text, const std::string& fileName) {
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        // The exception counts bytes from 1, with 0 for an unknown position, while lineOfByte
        // wants an offset from 0.
        return Error{"not a results file: the JSON is broken", fileName, lineOfByte(text, e.byte == 0 ? 0 : e.byte - 1)};
    }
    if (!doc.is_object()) return Error{"not a results file: the JSON is not an object", fileName, 0};

    std::optional<std::string> error;
    FieldReader top(doc, "", error);
    // A file without a format field is accepted. A format that is not text only sets the error,
    // which is returned after the other fields are read.
    if (auto format = top.text("format"); format && *format != "varnholt-results") {
        return Error{"not a results file: format is \"" + *format + "\"", fileName, 0};
    }
    ModelResults m;
    m.modelName = top.text("model_name").value_or("");
    m.listing = top.text("listing").value_or("");
    m.verdict = top.text("verdict").value_or("");
    m.converged = top.flag("converged");
    m.n = top.number("n");
    m.lnL = top.number("lnL");
    m.minus2lnL = top.number("minus2lnL");
    m.aic = top.number("AIC");
    m.aicc = top.number("AICc");
    m.k = top.whole("K");
    m.estimable = top.whole("estimable");
    m.atBoundary = top.whole("at_boundary");
    m.notEstimable = top.whole("not_estimable");
    if (const json* gof = top.object("gof")) {
        FieldReader g(*gof, "gof.", error);
        m.gofChat = g.number("c_hat");
        if (const json* boot = g.object("bootstrap")) {
            FieldReader b(*boot, "gof.bootstrap.", error);
            m.bootstrapReps = b.whole("reps");
            m.bootstrapChatDeviance = b.number("c_hat_deviance");
            m.bootstrapChatRatio = b.number("c_hat_ratio");
        }
    }
    if (const json* reals = top.array("reals")) readReals(*reals, m.reals, error);
    // The one place where the readers' errors come out; until here `m` may be only partly filled.
    if (error) return Error{*error, fileName, 0};
    return m;
}

Result<ModelResults> readModelResults(const std::filesystem::path& path) {
    auto text = readFile(path);
    if (!text) return text.error();
    return parseModelResults(*text, path.string());
}

}  // namespace kv
