/*
 * Runs each job on its own thread and lists it until joined, by a later Start once the job has
 * ended or by StopAndJoin. One stop flag serves every job and is never cleared, so a stopped
 * object stays stopped.
 */
#include "native_preview/native_job_threads.h"

#include <system_error>
#include <utility>

#include "native_preview/native_preview_log.h"

namespace orvelle::runner {

NativeJobThreads::~NativeJobThreads() {
    StopAndJoin();
}

void NativeJobThreads::JoinEndedLocked() {
    for (auto job = jobs_.begin(); job != jobs_.end();) {
        // The flag is set as the thread's last step, so joining under the lock waits only briefly.
        if (job->ended->load()) {
            job->thread.join();
            job = jobs_.erase(job);
        } else {
            ++job;
        }
    }
}

bool NativeJobThreads::Start(Work work) {
    const std::lock_guard lock(lock_);
    if (stopped_) {
        return false;
    }
    JoinEndedLocked();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([this, ended, work = std::move(work)]() mutable {
            work(stopRequested_);
            // The job's own objects (readers, renderer, reply) go before it counts as ended.
            work = nullptr;
            ended->store(true);
        });
        jobs_.push_back({std::move(thread), std::move(ended)});
    } catch (const std::system_error& error) {
        NativePreviewLog(std::string("native job thread unavailable: ") + error.what());
        return false;
    }
    return true;
}

void NativeJobThreads::StopAndJoin() {
    std::list<Job> running;
    {
        const std::lock_guard lock(lock_);
        stopped_ = true;
        stopRequested_.store(true);
        // Taking the list under the lock lets the joins below wait without blocking Start or
        // runningCount, and a second call finds nothing to join.
        running.swap(jobs_);
    }
    for (Job& job : running) {
        job.thread.join();
    }
}

int NativeJobThreads::runningCount() {
    const std::lock_guard lock(lock_);
    int count = 0;
    for (const Job& job : jobs_) {
        count += job.ended->load() ? 0 : 1;
    }
    return count;
}

}  // namespace orvelle::runner
