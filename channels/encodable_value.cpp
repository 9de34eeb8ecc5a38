/*
 * Reads integers and map entries out of a variant value without throwing: a kind that does not fit
 * comes back as false or nullptr.
 */
#include "channels/encodable_value.h"

namespace orvelle::channels {

bool EncodableValue::toInt64(int64_t& out) const {
    if (const auto* small = getIf<int32_t>()) {
        out = *small;
        return true;
    }
    if (const auto* large = getIf<int64_t>()) {
        out = *large;
        return true;
    }
    return false;
}

const EncodableValue* EncodableValue::find(const std::string& key) const {
    const auto* map = getIf<EncodableMap>();
    if (!map) {
        return nullptr;
    }
    auto entry = map->find(key);
    return entry == map->end() ? nullptr : &entry->second;
}

bool operator==(const EncodableValue& left, const EncodableValue& right) {
    // The casts select std::variant's own comparison; comparing the arguments as they are would
    // call this operator again without end.
    return static_cast<const EncodableVariant&>(left) == static_cast<const EncodableVariant&>(right);
}

}  // namespace orvelle::channels
