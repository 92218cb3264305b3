#pragma once
// The largest file of each kind the programs take from a user. A larger file, or a path that is
// not a regular file (a folder, a named pipe, a device such as /dev/zero), is refused with a
// message naming it before anything is read, so that no argument can fill the memory or leave a
// command waiting (readRegularFile).
#include <cstdint>

namespace kv {

// A model input: what the Engine itself reads at most.
inline constexpr std::uintmax_t kMaxEngineInputFileBytes = std::uintmax_t{64} << 20;
// A model description or a file of alternatives.
inline constexpr std::uintmax_t kMaxDescriptionFileBytes = std::uintmax_t{16} << 20;
// A year covariates file.
inline constexpr std::uintmax_t kMaxCovariateFileBytes = std::uintmax_t{64} << 20;
// A capture-history file, read line by line (memory does not grow with it): millions of females.
inline constexpr std::uintmax_t kMaxCaptureFileBytes = std::uintmax_t{64} << 30;
// A table of sightings, read whole into memory: tens of millions of rows.
inline constexpr std::uintmax_t kMaxSightingsFileBytes = std::uintmax_t{4} << 30;

}  // namespace kv
