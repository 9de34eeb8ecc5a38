/*
 * Builds shared models on demand and tears them down so that a model goes before those it could
 * look up while being built. lookup() runs a row's creator, which may call lookup() again for rows
 * above it, and creating_ tracks that nesting. disposeAll() closes the table for good and also
 * runs from the destructor.
 */
#include "main/model/shared_model_registry.h"

#include <stdexcept>
#include <string>

namespace orvelle {

SharedModelRegistry::~SharedModelRegistry() {
    disposeAll();
}

void SharedModelRegistry::provide(SharedModel row, QObject* model) {
    rowOf(row).provided = model;
}

void SharedModelRegistry::setCreator(SharedModel row, Creator creator, Disposer disposer) {
    auto& entry = rowOf(row);
    entry.creator = std::move(creator);
    entry.disposer = std::move(disposer);
}

QObject* SharedModelRegistry::lookup(SharedModel row) {
    if (disposed_) {
        return nullptr;
    }
    // The innermost running creator sets the limit: while row 10 is being built, rows 0 to 9 may
    // be looked up but not 10 or 11, which rules out cycles.
    if (!creating_.empty() && static_cast<int>(row) >= static_cast<int>(creating_.back())) {
        throw std::logic_error("shared model " + std::to_string(static_cast<int>(creating_.back())) +
                               " looked up model " + std::to_string(static_cast<int>(row)) + ", which is not above it");
    }
    auto& entry = rowOf(row);
    if (entry.provided) {
        return entry.provided;
    }
    if (!entry.created && entry.creator) {
        creating_.push_back(row);
        try {
            entry.created = entry.creator(*this);
        } catch (...) {
            // Without this, later lookups would be checked against a creator that is no longer
            // running.
            creating_.pop_back();
            throw;
        }
        creating_.pop_back();
        if (entry.created) {
            creationOrder_.push_back(row);
        }
    }
    return entry.created.get();
}

QObject* SharedModelRegistry::existing(SharedModel row) const {
    if (disposed_) {
        return nullptr;
    }
    const auto& entry = rows_[static_cast<std::size_t>(row)];
    return entry.provided ? entry.provided : entry.created.get();
}

void SharedModelRegistry::disposeAll() {
    if (disposed_) {
        return;
    }
    // Set first, so that a lookup made by a disposer gives none instead of creating a model.
    disposed_ = true;
    for (int index = kSharedModelCount - 1; index >= 0; --index) {
        auto& entry = rows_[static_cast<std::size_t>(index)];
        if (!entry.created) {
            continue;
        }
        if (entry.disposer) {
            entry.disposer(*entry.created);
        }
        entry.created.reset();
    }
}

}  // namespace orvelle
