/*
 * Reads single values by key from a call's arguments, turning a missing key or an unsuitable kind
 * into an absent value, a fallback or an empty string, so that callers need no type checks of
 * their own.
 */
#include "compositor/composition_call_arguments.h"

#include <cmath>

#include "media/saturating_numbers.h"

namespace orvelle::runner {

std::optional<int64_t> WholeNumberArgument(const channels::EncodableValue& arguments, const char* key) {
    const channels::EncodableValue* value = arguments.find(key);
    if (!value) {
        return std::nullopt;
    }
    int64_t whole = 0;
    // Integers are tried first because a detour through double would round those beyond 2^53.
    if (value->toInt64(whole)) {
        return whole;
    }
    const double* real = value->getIf<double>();
    if (!real || std::isnan(*real)) {
        return std::nullopt;
    }
    // Drops the fraction toward zero, so -3.7 gives -3; infinities pass the NaN test and are left
    // to the saturation.
    return SaturatedInt64(std::trunc(*real));
}

std::optional<int32_t> WholeNumber32Argument(const channels::EncodableValue& arguments, const char* key) {
    const std::optional<int64_t> wide = WholeNumberArgument(arguments, key);
    if (!wide) {
        return std::nullopt;
    }
    return SaturatedInt32(*wide);
}

double RealArgument(const channels::EncodableValue& arguments, const char* key, double fallback) {
    const channels::EncodableValue* value = arguments.find(key);
    if (!value) {
        return fallback;
    }
    // A real is returned unchecked, NaN included.
    if (const double* real = value->getIf<double>()) {
        return *real;
    }
    int64_t whole = 0;
    return value->toInt64(whole) ? static_cast<double>(whole) : fallback;
}

std::string TextArgument(const channels::EncodableValue& arguments, const char* key) {
    const channels::EncodableValue* value = arguments.find(key);
    const std::string* text = value ? value->getIf<std::string>() : nullptr;
    return text ? *text : std::string();
}

}  // namespace orvelle::runner
