#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace orvelle::channels {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<std::string, EncodableValue>;

// The value kinds that may cross a method channel. int32 and int64 stay distinct: some
// handlers accept only one of them for an argument, exactly as the standard codec keeps them.
using EncodableVariant = std::variant<std::monostate,
                                      bool,
                                      int32_t,
                                      int64_t,
                                      double,
                                      std::string,
                                      std::vector<uint8_t>,
                                      std::vector<int32_t>,
                                      std::vector<int64_t>,
                                      std::vector<double>,
                                      EncodableList,
                                      EncodableMap>;

// A self-contained value: copying it copies everything it holds, so nothing crossing a
// channel is ever shared between the two sides.
class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    using EncodableVariant::operator=;

    EncodableValue() = default;
    // Text literals would otherwise pick the bool alternative.
    EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

    template <typename T>
    const T* getIf() const { return std::get_if<T>(static_cast<const EncodableVariant*>(this)); }

    // The value as a 64-bit integer when it is an int32 or an int64; nullptr-like false otherwise.
    bool toInt64(int64_t& out) const;

    // The entry `key` of a map value, or nullptr when this is not a map or has no such key.
    const EncodableValue* find(const std::string& key) const;
};

bool operator==(const EncodableValue& left, const EncodableValue& right);

}  // namespace orvelle::channels
