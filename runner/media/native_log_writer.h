#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace orvelle::runner {

// The one writer of the native log file. Any thread hands it a line (never blocking on the disk:
// only on the queue's mutex for a few constant-time steps); one writer thread appends the lines,
// rotates the file at 5 MiB (keeping ".1" and ".2") and skips what it cannot write.
//
// Bounds: at most 256 queued lines (the oldest is dropped for a new one) and 8192 bytes a line
// (longer lines are cut, possibly inside a UTF-8 character).
class NativeLogWriter {
public:
    static constexpr std::size_t kMaxQueuedEntries = 256;
    static constexpr std::size_t kMaxLineBytes = 8192;
    static constexpr uint64_t kMaxFileBytes = 5 * 1024 * 1024;

    // A writer whose thread has not started yet: lines queue up (within the bound) until Start.
    NativeLogWriter();
    // Stops the writer (writing what is queued).
    ~NativeLogWriter();

    NativeLogWriter(const NativeLogWriter&) = delete;
    NativeLogWriter& operator=(const NativeLogWriter&) = delete;

    // The process-wide writer, created and started on first use. It is never destroyed: worker
    // threads that are still logging while the process exits must find it alive.
    static NativeLogWriter& Instance();
    // Stops the process-wide writer when it was ever created; the entry calls it after the event
    // loop. Lines logged afterwards are dropped.
    static void StopInstance();

    // Starts the writer thread. When no thread can be started, the writer drops every line.
    void Start();

    // Any thread. Queues `line` (without its line feed) for the file at `path`.
    void Enqueue(std::string path, std::string line);

    // Refuses further lines, lets the thread write what is queued and waits for it. Idempotent.
    void Stop();

private:
    using Entry = std::pair<std::string, std::string>;

    void Run();

    std::mutex mutex_;  // guards queue_ and stopping_
    std::condition_variable wakeWriter_;
    std::deque<Entry> queue_;
    bool stopping_ = false;
    std::mutex lifecycleMutex_;  // serialises Start and Stop, guards thread_
    std::thread thread_;
};

// Appends `line` and a line feed to the log file `path` with the writer's rotation rules:
// oversized files (also ".1" and ".2") are deleted first; when the line would take the file past
// kMaxFileBytes, ".2" is deleted, ".1" becomes ".2" and the file becomes ".1". Any file-system
// failure loses this one line and nothing else.
void AppendNativeLogLine(const std::string& path, const std::string& line);

// The native log file of both native logs, <local Orvelle folder>/logs/native_preview.log: computed
// (and its two folders created) once per process, on the first call.
const std::string& NativePreviewLogPath();

}  // namespace orvelle::runner
