#include "enginefiles/run_text.h"

#include "common/numbers.h"
#include "enginefiles/input_places.h"

namespace kv {

namespace {

constexpr std::string_view kNameEquals = " NAME=";

// The end of the old name that starts at `start`, as the Engine reads it: the last ";" on its
// line, so a name with blanks (a model set's "SRV-C(.) PI(t)") goes whole. Without a ";" on
// the line, the first character of code 32 or less.
std::size_t oldNameEnd(std::string_view text, std::size_t start) {
    std::size_t lineEnd = text.find('\n', start);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::size_t semicolon = text.substr(0, lineEnd).rfind(';');
    if (semicolon != std::string_view::npos && semicolon >= start) return semicolon;
    std::size_t end = start;
    while (end < text.size() && static_cast<unsigned char>(text[end]) > 32) ++end;
    return end;
}

}  // namespace

std::string nameMarker(std::string_view name) {
    return "PROC STOP /* MODELNAME='" + std::string(name) + "' */;";
}

std::optional<std::string> putModelName(std::string_view text, std::string_view name) {
    const std::optional<std::size_t> begin = findInputPlaces(text).nameBegin;
    if (!begin) return std::nullopt;
    std::size_t start = *begin;
    std::size_t end = oldNameEnd(text, start);
    std::string out(text.substr(0, start));
    out += name;
    out += text.substr(end);
    return out;
}

std::optional<std::string> putNameMarker(std::string_view text, std::string_view name) {
    const InputPlaces places = findInputPlaces(text);
    if (!places.stopBegin) return std::nullopt;
    std::string out(text.substr(0, places.stopEnd));
    out += " /* MODELNAME='";
    out += name;
    out += "' */;\r\n";
    return out;
}

Status checkRunText(std::string_view text) {
    const InputPlaces places = findInputPlaces(text);
    if (places.stopBegin && !places.nameBegin && text.find(kNameEquals, places.stopEnd) != std::string_view::npos)
        return Error{"The input text holds its \" NAME=\" after \"PROC STOP\", where the Engine does not "
                     "read it. Nothing was run.", {}, 0};
    if (!places.nameBegin)
        return Error{"The input text holds no NAME= in its PROC ESTIMATE statement (outside comments and the "
                     "title), so the model name cannot be written into it. Nothing was run.", {}, 0};
    if (!places.stopBegin)
        return Error{"The input text holds no PROC STOP (outside comments and the title), so the name marker "
                     "cannot be written after it. Nothing was run.", {}, 0};
    return success();
}

Result<std::string> prepareRunText(std::string_view text, std::string_view name) {
    Status ok = checkRunText(text);
    if (!ok) return ok.error();
    std::string named = *putModelName(text, name);
    // The Engine reads the new name whole, so a name that itself holds "PROC STOP" cannot move
    // the marker; one holding "/*" or ";" can change what follows it, which the second look finds.
    const InputPlaces places = findInputPlaces(named);
    if (!places.stopBegin)
        return Error{"The input text has no PROC STOP after its model name. Nothing was run.", {}, 0};
    named.resize(places.stopEnd);
    // The name runs to the last ";" of its line: a PROC STOP on that line would be swallowed by
    // the marker's ";", so it moves to a line of its own.
    if (places.nameBegin && named.find('\n', *places.nameBegin) > *places.stopBegin) {
        const std::size_t stop = *places.stopBegin;
        named.insert(stop, "\r\n");
    }
    named += " /* MODELNAME='";
    named += name;
    named += "' */;\r\n";
    return named;
}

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

std::string quoteProgramDir(std::string_view dir) {
    if (dir.find(' ') == std::string_view::npos) return std::string(dir);
    return "\"" + std::string(dir) + "\"";
}

}  // namespace kv
