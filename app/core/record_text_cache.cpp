#include "core/record_text_cache.h"

#include <algorithm>

namespace orvelle {

void RecordTextCache::store(const void* key, std::weak_ptr<const void> owner, const Text& text) {
    entries_.insert_or_assign(key, Entry{std::move(owner), text});
    if (entries_.size() < pruneAtSize_) {
        return;
    }
    std::erase_if(entries_, [](const auto& entry) { return entry.second.owner.expired(); });
    // Pruning again only after the live set has doubled keeps the cost per insertion constant.
    pruneAtSize_ = std::max<std::size_t>(4096, entries_.size() * 2);
}

}  // namespace orvelle
