#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvelle::runner {

// A few worker threads that run media probes, so that many probes at once neither start a thread
// each nor outlive their owner: Shutdown asks running probes to give up, drops the waiting ones
// and joins every worker. Threads start with the first job.
class MediaProbeWorkers {
public:
    // Each job is told the pool's stop flag, to hand to the probe as its cancel signal.
    using Job = std::function<void(const std::atomic<bool>& stopping)>;

    explicit MediaProbeWorkers(std::size_t workerCount = 4);
    ~MediaProbeWorkers();

    MediaProbeWorkers(const MediaProbeWorkers&) = delete;
    MediaProbeWorkers& operator=(const MediaProbeWorkers&) = delete;

    // False (the job is dropped) after Shutdown or when no worker could be started.
    bool Submit(Job job);
    // Any thread but a worker's; runs once.
    void Shutdown();

private:
    void RunWorker();

    const std::size_t workerCount_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<std::thread> workers_;
};

}  // namespace orvelle::runner
