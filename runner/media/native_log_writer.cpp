/*
 * Moves log lines from the threads that produce them to a size-limited file on disk. Enqueue puts
 * path and line on a bounded queue under a mutex; Run, on the writer's own thread, takes the whole
 * queue at once and appends entry by entry through AppendNativeLogLine with no lock held. The
 * stopping flag is shared by both sides and never cleared, so a stopped writer cannot be started
 * again. File-system failures are not reported: the affected line is dropped and the next one
 * tries afresh.
 */
#include "media/native_log_writer.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "channels/user_folders.h"

namespace orvelle::runner {

namespace {

namespace fs = std::filesystem;

// Set once the process-wide writer exists, so StopInstance can find it without creating one.
std::atomic<NativeLogWriter*> processLogWriter{nullptr};

// The size of `path`, nothing when it does not exist; false when its status cannot be read.
bool nativeLogFileSize(const fs::path& path, std::optional<uint64_t>& size) {
    std::error_code error;
    const uint64_t bytes = fs::file_size(path, error);
    if (!error) {
        size = bytes;
        return true;
    }
    size.reset();
    return error == std::errc::no_such_file_or_directory;
}

// A missing file counts as removed: fs::remove sets no error for it.
bool removeNativeLogFile(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    return !error;
}

void writeNativeLogBytes(const fs::path& path, const std::string& line) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return;
    }
    char lineFeed = '\n';
    // Line and line feed go out in one writev on an O_APPEND descriptor, so they land together at
    // the current end of the file. iovec wants a non-const pointer, but writev only reads through
    // it.
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&lineFeed, 1}};
    // Lost lines are not reported: a short write leaves what it wrote.
    ssize_t written = 0;
    do {
        written = ::writev(descriptor, parts, 2);
    } while (written < 0 && errno == EINTR);
    ::close(descriptor);
}

}  // namespace

NativeLogWriter::NativeLogWriter() = default;

NativeLogWriter::~NativeLogWriter() { Stop(); }

NativeLogWriter& NativeLogWriter::Instance() {
    static NativeLogWriter* const writer = [] {
        auto* created = new NativeLogWriter();
        created->Start();
        processLogWriter.store(created);
        return created;
    }();
    return *writer;
}

void NativeLogWriter::StopInstance() {
    if (NativeLogWriter* writer = processLogWriter.load()) {
        writer->Stop();
    }
}

void NativeLogWriter::Start() {
    const std::lock_guard lifecycle(lifecycleMutex_);
    if (thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
    }
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // With the flag set, Enqueue refuses lines that no thread would ever take.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
}

void NativeLogWriter::Enqueue(std::string path, std::string line) {
    if (line.size() > kMaxLineBytes) {
        line.resize(kMaxLineBytes);
    }
    const std::lock_guard lock(mutex_);
    if (stopping_) {
        return;
    }
    if (queue_.size() >= kMaxQueuedEntries) {
        queue_.pop_front();
    }
    queue_.emplace_back(std::move(path), std::move(line));
    wakeWriter_.notify_one();
}

void NativeLogWriter::Stop() {
    const std::lock_guard lifecycle(lifecycleMutex_);
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeWriter_.notify_one();
    if (thread_.joinable()) {
        // mutex_ must be free here: Run needs it to wake and drain the queue, so joining with it
        // held would deadlock.
        thread_.join();
    }
    const std::lock_guard lock(mutex_);
    queue_.clear();
}

void NativeLogWriter::Run() {
    for (;;) {
        std::deque<Entry> batch;
        {
            std::unique_lock lock(mutex_);
            wakeWriter_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;  // stopping, and everything queued is written
            }
            // Swapping empties the queue in constant time, so Enqueue never waits for the disk; up
            // to 256 new lines can gather while this batch is written.
            batch.swap(queue_);
        }
        for (const Entry& entry : batch) {
            AppendNativeLogLine(entry.first, entry.second);
        }
    }
}

void AppendNativeLogLine(const std::string& path, const std::string& line) {
    const fs::path live(path);
    std::error_code error;
    if (live.has_parent_path()) {
        fs::create_directories(live.parent_path(), error);
        if (error) {
            return;
        }
    }
    const uint64_t lineBytes = static_cast<uint64_t>(line.size()) + 1;
    if (lineBytes > NativeLogWriter::kMaxFileBytes) {
        return;
    }
    const fs::path first(path + ".1");
    const fs::path second(path + ".2");
    std::optional<uint64_t> liveSize;
    for (const fs::path& file : {live, first, second}) {
        std::optional<uint64_t> size;
        if (!nativeLogFileSize(file, size)) {
            return;
        }
        if (size && *size > NativeLogWriter::kMaxFileBytes) {
            if (!removeNativeLogFile(file)) {
                return;
            }
            // A deleted file counts as absent, so an oversized live file leaves liveSize empty and
            // causes no rotation.
            size.reset();
        }
        if (file == live) {
            liveSize = size;
        }
    }
    // With the limit of 5,242,880 bytes, a file of 5,242,800 still takes a 79-byte line, which
    // fills it exactly with its line feed; an 80-byte line rotates first.
    if (liveSize && *liveSize + lineBytes > NativeLogWriter::kMaxFileBytes) {
        if (!removeNativeLogFile(second)) {
            return;
        }
        std::optional<uint64_t> firstSize;
        if (!nativeLogFileSize(first, firstSize)) {
            return;
        }
        // Renaming a missing file would be an error and lose the line, so this step needs an
        // existing ".1".
        if (firstSize) {
            fs::rename(first, second, error);
            if (error) {
                return;
            }
        }
        fs::rename(live, first, error);
        if (error) {
            return;
        }
    }
    writeNativeLogBytes(live, line);
}

const std::string& NativePreviewLogPath() {
    static const std::string path = [] {
        const QString logs = channels::localOrvelleFolder() + QStringLiteral("/logs");
        QDir().mkpath(logs);
        return QFile::encodeName(logs + QStringLiteral("/native_preview.log")).toStdString();
    }();
    return path;
}

}  // namespace orvelle::runner
