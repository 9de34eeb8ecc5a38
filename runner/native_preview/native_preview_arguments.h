#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "channels/encodable_value.h"

// How every handler of "orvelle/native_preview" reads its arguments. A call whose arguments are
// not a map has every key absent; an absent key, or a value of another kind, gives the default.

namespace orvelle::runner {

// The view through which a 360 source is projected, in degrees.
struct PreviewViewport {
    double yawDeg = 0.0;
    double pitchDeg = 0.0;
    double rollDeg = 0.0;
    double fovDeg = 90.0;

    bool operator==(const PreviewViewport&) const = default;
};

// How the two fisheye lenses of a dual-lens recording are laid on the sphere.
struct LensCalibration {
    double radiusScale = 0.529;
    double maxThetaDeg = 102.0;
    double seamBlendWidth = 0.1;
    double backRotationDeg = -1.0;

    bool operator==(const LensCalibration&) const = default;
};

// The largest width or height a preview, still or export picture may take: w × h × 4 bytes must
// stay far from overflowing.
inline constexpr int32_t kMaxPictureSide = 8192;

// An int32, int64 or double read as a double; NaN and infinities give the default too.
double ReadNumberArgument(const channels::EncodableValue& arguments, const char* key, double fallback);

// An int32 or int64 saturated to 32 bits, a double truncated toward zero and saturated; NaN and
// infinities give the default.
int32_t ReadIntegerArgument(const channels::EncodableValue& arguments, const char* key, int32_t fallback);

// ReadIntegerArgument raised to at least 2 and lowered to at most kMaxPictureSide.
int32_t ReadSizeArgument(const channels::EncodableValue& arguments, const char* key, int32_t fallback);

bool ReadFlagArgument(const channels::EncodableValue& arguments, const char* key, bool fallback);

// `yawDeg`, `pitchDeg`, `rollDeg`, `fovDeg` of a map, each a number over its default.
PreviewViewport ReadViewportMap(const channels::EncodableValue& value);

// `radiusScale`, `maxThetaDeg`, `seamBlendWidth`, `backRotationDeg` of a map, each a number over
// its default.
LensCalibration ParseCalibration(const channels::EncodableValue& value);

// A path received as UTF-8, checked before use: the same text when it is valid UTF-8, otherwise
// empty, so an invalid path becomes an empty one. (Paths stay UTF-8 on this system.)
std::string Utf8ToWide(std::string_view text);

// The text under `key` passed through Utf8ToWide; a text holding a NUL is empty too.
std::string ReadPathArgument(const channels::EncodableValue& arguments, const char* key);

// A path that must exist: non-empty, and the file system reports its status.
bool SourcePathExists(const std::string& path);

}  // namespace orvelle::runner
