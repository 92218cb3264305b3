#include "enginefiles/input_places.h"

#include <string>

#include "language/input_scanner.h"

namespace kv {

InputPlaces findInputPlaces(std::string_view text) {
    InputPlaces out;
    InputScanner scanner(text);
    for (InputToken t = scanner.next(); t.kind != InputToken::Kind::End; t = scanner.next()) {
        if (t.kind == InputToken::Kind::Name && !out.nameBegin) {
            out.nameBegin = t.begin;
            out.nameEnd = t.closed ? t.end : std::string_view::npos;
        }
    }
    if (scanner.stopped()) {
        out.stopBegin = scanner.stopBegin();
        out.stopEnd = scanner.stopEnd();
    }
    return out;
}

}  // namespace kv
