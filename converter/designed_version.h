// The version the converter's designed output states. The banner and the
// WAV file's 53-byte identification text carry it; being part of the
// output, it stays "1.03" whatever the release (the release version is the
// package's, generated from the build's project version).
#pragma once

#include <string_view>

namespace converter {

inline constexpr std::string_view kDesignedVersion = "1.03";

}  // namespace converter
