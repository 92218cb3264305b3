#pragma once
// The file names the Engine and the desktop agree on: the results file the Engine writes beside
// a listing, which the desktop finds by the same rule.
#include <string>
#include <string_view>

namespace kv {

// The results file of a listing: its name with ".json" appended ("modelout.007.json").
inline std::string resultsFileNameOfListing(std::string_view listingFileName) {
    return std::string(listingFileName) + ".json";
}

}  // namespace kv
