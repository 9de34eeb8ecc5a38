#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// The threads of the 360 bridge's export and still jobs. Each job runs on a thread of its own, so
// several may run at once; the bridge's shutdown asks every running job to stop and waits for it,
// so no job outlives the window that started it. A job looks at its stop request between frames
// (an export) or pictures (stills); a stopped job removes what it was writing and gives no answer
// of its own.

namespace orvelle::runner {

class NativeJobThreads {
public:
    using Work = std::function<void(const std::atomic<bool>& stopRequested)>;

    NativeJobThreads() = default;
    // Stops and joins whatever still runs.
    ~NativeJobThreads();

    NativeJobThreads(const NativeJobThreads&) = delete;
    NativeJobThreads& operator=(const NativeJobThreads&) = delete;

    // Runs `work` on a new thread; false (and `work` destroyed unrun) once stopped or when no
    // thread can be started. Threads of jobs that have ended are joined here.
    bool Start(Work work);

    // Asks every running job to stop and joins them all; later Starts are refused. Runs once.
    void StopAndJoin();

    // Jobs that have not ended yet.
    int runningCount();

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    void JoinEndedLocked();

    std::mutex lock_;  // guards jobs_ and stopped_
    std::list<Job> jobs_;
    bool stopped_ = false;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace orvelle::runner
