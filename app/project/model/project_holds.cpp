#include "project/model/project_holds.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include "project/model/project_file_layout.h"

namespace orvelle {

QString projectHoldPath(const QString& mainPath) {
    return mainPath + kHoldSuffix;
}

ProjectHolds::ProjectHolds() = default;
ProjectHolds::~ProjectHolds() = default;

bool ProjectHolds::take(const std::string& projectId, const QString& mainPath) {
    if (holds(projectId)) {
        return true;
    }
    QDir().mkpath(QFileInfo(mainPath).absolutePath());
    auto lock = std::make_unique<QLockFile>(projectHoldPath(mainPath));
    // Never stale by age: a window may keep its project open for days. Only a lock whose program
    // is gone is taken over.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        locks_.emplace(projectId, std::move(lock));
        return true;
    }
    return lock->error() != QLockFile::LockFailedError;
}

void ProjectHolds::release(const std::string& projectId) {
    locks_.erase(projectId);
}

void ProjectHolds::releaseAllBut(const std::string& projectId) {
    std::erase_if(locks_, [&](const auto& entry) { return entry.first != projectId; });
}

}  // namespace orvelle
