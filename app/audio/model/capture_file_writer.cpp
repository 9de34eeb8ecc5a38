#include "audio/model/capture_file_writer.h"

#include <QFile>

#include <chrono>
#include <vector>

#include "audio/model/capture_ring.h"
#include "core/atomic_file_write.h"

namespace orvelle {

namespace {

// 100 ms of samples per write: the thread wakes every 5 ms, so a batch never fills up.
constexpr std::size_t kWriterBatchSamples = 4800;
constexpr auto kWriterPollInterval = std::chrono::milliseconds(5);

}  // namespace

CaptureFileWriter::CaptureFileWriter(const QString& path, CaptureRing& ring, int sampleRate, uint64_t maxDataBytes)
    : path_(path), ring_(ring), file_(path, sampleRate, 1, maxDataBytes) {
    thread_ = std::thread([this] { run(); });
}

CaptureFileWriter::~CaptureFileWriter() {
    if (!settled_) {
        abandon();
    }
}

void CaptureFileWriter::run() {
    std::vector<int16_t> batch(kWriterBatchSamples);
    const auto drain = [&] {
        while (const std::size_t taken = ring_.take(batch.data(), batch.size())) {
            if (full_.load(std::memory_order_relaxed) || failed_.load(std::memory_order_relaxed)) {
                continue;  // the take has ended: what still arrives is not kept
            }
            if (file_.append(batch.data(), taken) < taken || file_.full()) {
                full_.store(true, std::memory_order_release);
            }
        }
    };
    try {
        while (!stop_.load(std::memory_order_acquire)) {
            drain();
            std::this_thread::sleep_for(kWriterPollInterval);
        }
        drain();
    } catch (...) {
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
    }
}

void CaptureFileWriter::stopThread() {
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CaptureFileWriter::finish() {
    settled_ = true;
    stopThread();
    if (failure_) {
        // Complete the header over what was written, so the samples before the failure stay readable.
        try {
            file_.finish();
        } catch (...) {
        }
        std::rethrow_exception(failure_);
    }
    file_.finish();
}

void CaptureFileWriter::abandon() {
    settled_ = true;
    stopThread();
    try {
        file_.finish();
    } catch (...) {
    }
    removeQuietly(path_);
}

}  // namespace orvelle
