/*
 * Runs submitted jobs on a pool that grows by at most one thread per Submit. Submit queues a job
 * and wakes one worker, RunWorker takes the oldest and runs it unlocked, and Shutdown raises
 * stopping_, which waiting workers check and running jobs hold by reference.
 */
#include "compositor/media_probe_workers.h"

#include <system_error>
#include <utility>

namespace orvelle::runner {

MediaProbeWorkers::MediaProbeWorkers(std::size_t workerCount) : workerCount_(workerCount > 0 ? workerCount : 1) {}

MediaProbeWorkers::~MediaProbeWorkers() {
    Shutdown();
}

bool MediaProbeWorkers::Submit(Job job) {
    const std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    // Grows even while earlier workers sit idle: with a limit of four, the first four jobs each
    // start a thread.
    if (workers_.size() < workerCount_) {
        try {
            workers_.emplace_back([this] { RunWorker(); });
        } catch (const std::system_error&) {
            // The workers already running take the job; with none it cannot run.
            if (workers_.empty()) {
                return false;
            }
        }
    }
    jobs_.push_back(std::move(job));
    wake_.notify_one();
    return true;
}

void MediaProbeWorkers::Shutdown() {
    std::vector<std::thread> workers;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        // Moved out so the joins happen unlocked, since a worker must retake mutex_ before it can
        // leave.
        workers.swap(workers_);
    }
    wake_.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

void MediaProbeWorkers::RunWorker() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(stopping_);
    }
}

}  // namespace orvelle::runner
