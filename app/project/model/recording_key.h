#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

// The recording number in an action camera's file name, which every chapter and lens file of one
// recording shares: the stem (no folders, no last extension), ignoring letter case, must be two
// letters, two digits and four digits ("GX010123.MP4" gives "0123") or "GOPR" and four digits
// ("GOPR0042.MP4" gives "0042"). None for any other name.
std::optional<std::string> recordingKeyOfPath(std::string_view path);

}  // namespace orvelle
