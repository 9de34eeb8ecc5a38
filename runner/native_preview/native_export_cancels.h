#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The cancel requests of the running exports, by output path: the application's "cancelExport"
// sets the flag of the export writing that path, which the job reads before each frame. Any
// thread; a path whose job has ended is forgotten.

namespace orvelle::runner {

class NativeExportCancels {
public:
    // The flag of a new export writing `outputPath`, held by the job for as long as it runs; a
    // later export to the same path takes the path over.
    std::shared_ptr<std::atomic<bool>> Register(const std::string& outputPath);
    // Sets the flag of the export writing `outputPath`; false when none runs.
    bool Cancel(const std::string& outputPath);

private:
    void ForgetEndedLocked();

    std::mutex lock_;  // guards flags_
    std::map<std::string, std::weak_ptr<std::atomic<bool>>> flags_;
};

}  // namespace orvelle::runner
