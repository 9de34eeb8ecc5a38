#pragma once

#include <optional>

namespace orvelle {

// The field comparisons of the painters' repaint tests. Each answers "does this field make the
// picture differ?", so a test is the `||` of its fields.

// Two numbers: equal when they compare equal (0.0 equals -0.0); a NaN on either side is a change,
// because a NaN never equals anything, itself included.
inline bool numberChanged(double current, double previous) {
    return !(current == previous);
}

// Two optional numbers: absent equals only absent; two present numbers compare by value equality,
// so two NaNs differ.
inline bool optionalNumberChanged(const std::optional<double>& current, const std::optional<double>& previous) {
    if (current.has_value() != previous.has_value()) {
        return true;
    }
    return current.has_value() && numberChanged(*current, *previous);
}

// Identity of shared objects (settings, snapshots, lists): an equal but separately built object is a
// change.
template <typename Pointer>
bool objectChanged(const Pointer& current, const Pointer& previous) {
    return current.get() != previous.get();
}

}  // namespace orvelle
