/*
 * Turns loosely typed channel arguments into numbers, sizes, flags, view structs and paths that
 * handlers can use without further type checks. Numeric readers give the fallback for non-finite
 * values, and the viewport and calibration readers apply this field by field, so one bad entry
 * leaves the others intact. Paths have no fallback: a rejected one becomes empty, which
 * SourcePathExists then reports as absent.
 */
#include "native_preview/native_preview_arguments.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "compositor/composition_call_arguments.h"
#include "main/strict_utf8.h"

namespace orvelle::runner {

namespace {

bool isNonFiniteNativeArgument(const channels::EncodableValue* value) {
    const double* real = value ? value->getIf<double>() : nullptr;
    return real && !std::isfinite(*real);
}

}  // namespace

double ReadNumberArgument(const channels::EncodableValue& arguments, const char* key, double fallback) {
    const double number = RealArgument(arguments, key, fallback);
    return std::isfinite(number) ? number : fallback;
}

int32_t ReadIntegerArgument(const channels::EncodableValue& arguments, const char* key, int32_t fallback) {
    // Tested before the whole-number reading, so NaN and infinities give the fallback instead of
    // reaching an integer conversion.
    if (isNonFiniteNativeArgument(arguments.find(key))) {
        return fallback;
    }
    return WholeNumber32Argument(arguments, key).value_or(fallback);
}

int32_t ReadSizeArgument(const channels::EncodableValue& arguments, const char* key, int32_t fallback) {
    // The fallback is clamped as well: 1 becomes 2, 10000 becomes 8192, and a fallback of 0 comes
    // back as 2.
    return std::clamp(ReadIntegerArgument(arguments, key, fallback), int32_t{2}, kMaxPictureSide);
}

bool ReadFlagArgument(const channels::EncodableValue& arguments, const char* key, bool fallback) {
    const channels::EncodableValue* value = arguments.find(key);
    const bool* flag = value ? value->getIf<bool>() : nullptr;
    return flag ? *flag : fallback;
}

PreviewViewport ReadViewportMap(const channels::EncodableValue& value) {
    const PreviewViewport defaults;
    // The values are matched to fields by position and all are doubles, so this order must follow
    // the struct's declaration; a swap would still compile.
    return {ReadNumberArgument(value, "yawDeg", defaults.yawDeg), ReadNumberArgument(value, "pitchDeg", defaults.pitchDeg),
            ReadNumberArgument(value, "rollDeg", defaults.rollDeg), ReadNumberArgument(value, "fovDeg", defaults.fovDeg)};
}

LensCalibration ParseCalibration(const channels::EncodableValue& value) {
    const LensCalibration defaults;
    return {ReadNumberArgument(value, "radiusScale", defaults.radiusScale),
            ReadNumberArgument(value, "maxThetaDeg", defaults.maxThetaDeg),
            ReadNumberArgument(value, "seamBlendWidth", defaults.seamBlendWidth),
            ReadNumberArgument(value, "backRotationDeg", defaults.backRotationDeg)};
}

std::string Utf8ToWide(std::string_view text) {
    if (text.empty() || !isValidUtf8(text)) {
        return {};
    }
    return std::string(text);
}

std::string ReadPathArgument(const channels::EncodableValue& arguments, const char* key) {
    std::string path = Utf8ToWide(TextArgument(arguments, key));
    // The system would read the path only up to a NUL: a different file than the one named.
    return path.find('\0') == std::string::npos ? path : std::string();
}

bool SourcePathExists(const std::string& path) {
    struct stat status {};
    // Any kind of entry passes, a directory included; a symbolic link is followed, so a dangling
    // one counts as missing.
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

}  // namespace orvelle::runner
