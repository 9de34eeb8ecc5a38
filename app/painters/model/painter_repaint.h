#pragma once

#include <memory>
#include <optional>
#include <vector>

namespace orvelle {

// The comparisons every painter's repaint test is made of: a painter must draw again as soon as
// one field it draws from has changed.

// Doubles compare numerically: 0.0 equals −0.0, and a NaN on either side is always a change.
inline bool numberChanged(double a, double b) {
    return !(a == b);
}

// Two optional numbers: absent equals only absent; two present numbers compare as numbers.
inline bool optionalNumberChanged(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) {
        return true;
    }
    return a.has_value() && numberChanged(*a, *b);
}

// Shared records and lists compare by identity: an equal object built anew counts as a change.
template <typename A, typename B>
bool objectChanged(const std::shared_ptr<A>& a, const std::shared_ptr<B>& b) {
    return a.get() != b.get();
}

// Enumerations, flags, integers and values with their own equality.
template <typename T>
bool valueChanged(const T& a, const T& b) {
    return !(a == b);
}

// A track handed on every frame, compared without walking it: a change of length, or of the fields
// `lastChanged(a, b)` compares on the last entries. Earlier entries are never looked at. Null
// counts as empty.
template <typename T, typename LastChanged>
bool lengthOrLastChanged(const std::shared_ptr<const std::vector<T>>& a, const std::shared_ptr<const std::vector<T>>& b,
                         LastChanged lastChanged) {
    const size_t countA = a ? a->size() : 0;
    const size_t countB = b ? b->size() : 0;
    if (countA != countB) {
        return true;
    }
    return countA > 0 && lastChanged(a->back(), b->back());
}

}  // namespace orvelle
