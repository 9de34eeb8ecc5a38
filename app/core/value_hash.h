#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/stable_hash.h"

namespace orvelle {

// A hash over the fields of a value record, consistent with field-wise value equality: doubles
// that compare equal hash alike (0.0 and -0.0), optionals hash whether they are set, lists their
// length and elements in order, and a record type with a `valueHash(const T&)` overload (found by
// argument-dependent lookup) can be a field of another. Stable across runs (FNV-1a, not qHash).
//
//   std::size_t valueHash(const Point& p) { return ValueHash::of(p.x, p.y); }
class ValueHash {
public:
    template <typename... Fields>
    static std::size_t of(const Fields&... fields) {
        ValueHash hash;
        (hash.add(fields), ...);
        return hash.value();
    }

    template <typename T>
    ValueHash& add(const T& field) {
        if constexpr (std::is_same_v<T, bool>) {
            addBytes(field ? "\x01" : "\x00", 1);
        } else if constexpr (std::is_enum_v<T>) {
            addInteger(static_cast<int64_t>(field));
        } else if constexpr (std::is_integral_v<T>) {
            addInteger(static_cast<int64_t>(field));
        } else if constexpr (std::is_floating_point_v<T>) {
            addDouble(static_cast<double>(field));
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            addText(field);
        } else if constexpr (IsOptional<T>::value) {
            add(field.has_value());
            if (field) {
                add(*field);
            }
        } else if constexpr (IsVector<T>::value) {
            addInteger(static_cast<int64_t>(field.size()));
            for (const auto& element : field) {
                add(element);
            }
        } else {
            addInteger(static_cast<int64_t>(valueHash(field)));
        }
        return *this;
    }

    std::size_t value() const { return static_cast<std::size_t>(hash_); }

private:
    template <typename T>
    struct IsOptional : std::false_type {};
    template <typename T>
    struct IsOptional<std::optional<T>> : std::true_type {};
    template <typename T>
    struct IsVector : std::false_type {};
    template <typename T, typename A>
    struct IsVector<std::vector<T, A>> : std::true_type {};

    void addBytes(const void* bytes, std::size_t count);
    void addInteger(int64_t number);
    void addDouble(double number);
    void addText(std::string_view text);

    uint64_t hash_ = kFnv1a64Offset;
};

}  // namespace orvelle
