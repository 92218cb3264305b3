#include "enginefiles/analysis_input.h"

#include <algorithm>

#include "common/text_bytes.h"
#include "enginefiles/input_places.h"

namespace kv {

bool saysNovar(std::string_view text) { return !findInputPlaces(text).novarWords.empty(); }

std::optional<std::string> withoutNovar(std::string_view text) {
    const InputPlaces places = findInputPlaces(text);
    if (places.novarWords.empty() || !places.estimateBegin) return std::nullopt;
    std::string out(text);
    // From the last word back, so the earlier places stay right.
    for (auto it = places.novarWords.rbegin(); it != places.novarWords.rend(); ++it) {
        std::size_t end = it->second;
        while (end < out.size() && (out[end] == ' ' || out[end] == '\t')) ++end;
        out.erase(it->first, end - it->first);
    }
    out.insert(*places.estimateBegin, std::string(kNovarLeftOutComment) + "\r\n");
    return out;
}

std::string analysisText(std::string_view text, NovarChoice choice, bool* leftOut) {
    std::optional<std::string> edited = choice == NovarChoice::LeaveOut ? withoutNovar(text) : std::nullopt;
    if (leftOut) *leftOut = edited.has_value();
    return edited ? std::move(*edited) : std::string(text);
}

std::string withNpar(std::string text, std::size_t before, std::size_t count) {
    const std::string u = upperAscii(std::string_view(text).substr(0, std::min(before, text.size())));
    std::size_t at = u.find("NPAR");
    if (at == std::string::npos) return text;
    std::size_t i = at + 4;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size() || text[i] != '=') return text;
    ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == i) return text;
    return text.replace(i, end - i, std::to_string(count));
}

}  // namespace kv
