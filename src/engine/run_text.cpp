/*
 * Writes a model name into the text of a run in two places: after the first " NAME=" and in a
 * comment behind PROC STOP. prepareRunText does both once checkRunText has passed the text, and
 * runInputFileText then gives the file's final content. The marks are found by plain,
 * case-sensitive search, with no regard to comments.
 */
#include "engine/run_text.h"

#include "common/numbers.h"

namespace kv {

namespace {

constexpr std::string_view kNameEquals = " NAME=";
constexpr std::string_view kProcStop = "PROC STOP";

// The end of the old name that starts at `start`: the first ";" or character of code 32 or less.
std::size_t oldNameEnd(std::string_view text, std::size_t start) {
    // The cast in the loop keeps bytes of 128 and up in the name; as signed characters they would
    // be negative and end it.
    std::size_t end = start;
    while (end < text.size() && text[end] != ';' && static_cast<unsigned char>(text[end]) > 32) ++end;
    return end;
}

}  // namespace

std::string nameMarker(std::string_view name) {
    return "PROC STOP /* MODELNAME='" + std::string(name) + "' */;";
}

std::optional<std::string> putModelName(std::string_view text, std::string_view name) {
    // The blank in front of NAME= keeps the search from matching inside "MODELNAME=".
    std::size_t at = text.find(kNameEquals);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t start = at + kNameEquals.size();
    std::size_t end = oldNameEnd(text, start);
    std::string out(text.substr(0, start));
    out += name;
    out += text.substr(end);
    return out;
}

std::optional<std::string> putNameMarker(std::string_view text, std::string_view name) {
    std::size_t p = text.find(kProcStop);
    if (p == std::string_view::npos) return std::nullopt;
    // The text behind PROC STOP is dropped, its ";" included, so an earlier marker goes too and
    // the new one brings its own ";".
    std::string out(text.substr(0, p + kProcStop.size()));
    out += " /* MODELNAME='";
    out += name;
    out += "' */;\r\n";
    return out;
}

Status checkRunText(std::string_view text) {
    std::size_t name = text.find(kNameEquals);
    std::size_t stop = text.find(kProcStop);
    if (name == std::string_view::npos)
        return Error{"The input text holds no \" NAME=\", so the model name cannot be written into it. "
                     "Nothing was run.", {}, 0};
    if (stop == std::string_view::npos)
        return Error{"The input text holds no \"PROC STOP\", so the name marker cannot be written after it. "
                     "Nothing was run.", {}, 0};
    if (name > stop)
        return Error{"The input text holds its \" NAME=\" after \"PROC STOP\", where the Engine does not "
                     "read it. Nothing was run.", {}, 0};
    return success();
}

Result<std::string> prepareRunText(std::string_view text, std::string_view name) {
    Status ok = checkRunText(text);
    if (!ok) return ok.error();
    // The dereference relies on checkRunText having found " NAME=".
    std::string named = *putModelName(text, name);
    // The marker goes after the first PROC STOP behind the new name, so a name that itself holds
    // "PROC STOP" cannot move it.
    std::size_t nameEnd = text.find(kNameEquals) + kNameEquals.size() + name.size();
    // nameEnd was measured in the old text but holds in the new one, as both are alike up to the
    // "=". With "PROC ESTIMATE NAME=a; PROC STOP;" and the name "PROC STOP", the name fills
    // positions 19 to 27, nameEnd is 28, and the search finds the statement at 30.
    std::size_t stop = named.find(kProcStop, nameEnd);
    // This can happen although the check passed: in " NAME=PROC STOP;" the old name ends at the
    // blank, so the new name m2 leaves " NAME=m2 STOP;".
    if (stop == std::string::npos)
        return Error{"The input text has no \"PROC STOP\" after its model name. Nothing was run.", {}, 0};
    named.resize(stop + kProcStop.size());
    named += " /* MODELNAME='";
    named += name;
    named += "' */;\r\n";
    return named;
}

// Prepared text already ends in CR LF, so the file closes with an empty line.
std::string runInputFileText(std::string_view preparedText) {
    return std::string(preparedText) + "\r\n";
}

std::string defaultModelName(long long n) { return "model" + formatModelNumber(n); }

std::string runConfirmationText(std::string_view program, std::string_view folder, std::string_view inputFile,
                                std::string_view listingFile) {
    std::string out = "Varnholt fits the model in ";
    out += folder;
    out += ":\n\n  ";
    out += program;
    out += "\n\nreading \"i=";
    out += inputFile;
    out += " l=";
    out += listingFile;
    out += "\" on its standard input.";
    return out;
}

std::string confirmationTitle(std::string_view currentDirectory) {
    return "Current directory=" + std::string(currentDirectory);
}

}  // namespace kv
