/*
 * Links each output path weakly to its job's cancel flag, so an ending job need not unregister:
 * the next call sweeps entries whose flag has gone.
 */
#include "native_preview/native_export_cancels.h"

namespace orvelle::runner {

void NativeExportCancels::ForgetEndedLocked() {
    for (auto entry = flags_.begin(); entry != flags_.end();) {
        entry = entry->second.expired() ? flags_.erase(entry) : std::next(entry);
    }
}

std::shared_ptr<std::atomic<bool>> NativeExportCancels::Register(const std::string& outputPath) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    const std::lock_guard lock(lock_);
    ForgetEndedLocked();
    flags_[outputPath] = flag;
    return flag;
}

bool NativeExportCancels::Cancel(const std::string& outputPath) {
    const std::lock_guard lock(lock_);
    ForgetEndedLocked();
    const auto entry = flags_.find(outputPath);
    // Taking a share keeps the flag alive through the store below, even if the job ends meanwhile.
    const std::shared_ptr<std::atomic<bool>> flag = entry == flags_.end() ? nullptr : entry->second.lock();
    if (!flag) {
        return false;
    }
    flag->store(true);
    return true;
}

}  // namespace orvelle::runner
