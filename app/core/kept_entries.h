#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orvelle {

// A few results kept for reuse, oldest first, shared by every thread that draws (the UI thread and
// the export's workers). An `Entry` holds its keys, with the objects they name held weakly, and its
// result; its `alive()` says whether those objects still live. An entry whose objects have gone
// never answers (a new object may take a freed address), and goes at the next insert.
template <typename Entry>
class KeptEntries {
public:
    explicit KeptEntries(std::size_t capacity) : capacity_(capacity) {}

    // A copy of the first live entry that `matches`; none when no entry does.
    template <typename Matches>
    std::optional<Entry> find(const Matches& matches) const {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.alive() && matches(entry)) return entry;
        }
        return std::nullopt;
    }

    // Keeps `entry` after dropping the entries that can no longer answer and, when full, the oldest.
    void insert(Entry entry) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [](const Entry& kept) { return !kept.alive(); });
        if (entries_.size() >= capacity_) entries_.erase(entries_.begin());
        entries_.push_back(std::move(entry));
    }

    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;  // guards entries_
    std::vector<Entry> entries_;
};

}  // namespace orvelle
