#pragma once

#include <memory>
#include <unordered_map>
#include <utility>

namespace orvelle {

// A map keyed by the identity of shared objects that does not keep its keys alive: each entry holds
// a weak pointer beside the address, so an entry of a destroyed object is never found again, even
// when a later object reuses the address. C++ has no weak map that empties itself, so expired
// entries are swept whenever one is added (a caller that makes a new key per frame keeps the map
// at the live keys).
//
// Not thread-safe: the owner guards it.
template <typename Key, typename Value>
class WeakKeyMap {
public:
    Value* find(const std::shared_ptr<Key>& key) {
        const auto found = entries_.find(key.get());
        if (found == entries_.end() || found->second.owner.expired()) {
            return nullptr;
        }
        return &found->second.value;
    }

    Value& insertOrAssign(const std::shared_ptr<Key>& key, Value value) {
        std::erase_if(entries_, [](const auto& entry) { return entry.second.owner.expired(); });
        auto [it, inserted] = entries_.insert_or_assign(key.get(), Entry{key, std::move(value)});
        (void)inserted;
        return it->second.value;
    }

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::weak_ptr<Key> owner;
        Value value;
    };
    std::unordered_map<const Key*, Entry> entries_;
};

}  // namespace orvelle
