#include "project/model/last_written_projects.h"

#include "project/model/project_storage.h"

namespace orvelle {

std::shared_ptr<const Json> LastWrittenProjects::documentIfUnchanged(const QString& mainPath) {
    // The file's status is read outside the lock: it is the slow part, and a write of the same
    // file that ends meanwhile only makes the comparison below fail.
    const std::optional<FileIdentity> onDisk = regularFileIdentity(mainPath);
    const std::lock_guard lock(mutex_);
    const auto found = written_.find(mainPath);
    if (!onDisk || found == written_.end() || !(found->second.identity == *onDisk)) {
        return nullptr;
    }
    // A read of the file would also refuse it for a sidecar gone missing.
    bool whole = false;
    try {
        whole = storedSidecarsPresent(mainPath, *found->second.document);
    } catch (...) {
        // A reference the read would refuse: the read decides.
    }
    if (!whole) {
        return nullptr;
    }
    ++handedOut_;
    return found->second.document;
}

void LastWrittenProjects::remember(const QString& mainPath, const FileIdentity& identity,
                                   std::shared_ptr<const Json> document) {
    const std::lock_guard lock(mutex_);
    written_[mainPath] = Written{identity, std::move(document)};
}

void LastWrittenProjects::forget(const QString& mainPath) {
    const std::lock_guard lock(mutex_);
    written_.erase(mainPath);
}

int LastWrittenProjects::documentsHandedOut() const {
    const std::lock_guard lock(mutex_);
    return handedOut_;
}

}  // namespace orvelle
