#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>

#include "audio/model/wav_file_writer.h"

namespace orvelle {

class CaptureRing;

// The writer thread of a capture: takes the samples out of the ring every few milliseconds and
// appends them to the take's WAV file, so that nothing of the file's work happens in the audio
// callback. At the WAV size limit it stops writing (full() turns true) and the file is kept.
// Made, finished and abandoned on one thread (the UI thread); the ring's producer must have
// stopped before finish() or abandon().
class CaptureFileWriter {
public:
    // Creates the file (FileSystemError when it cannot) and starts the thread.
    CaptureFileWriter(const QString& path, CaptureRing& ring, int sampleRate, uint64_t maxDataBytes = kWavMaxDataBytes);
    // Abandons the file when neither finish() nor abandon() ran.
    ~CaptureFileWriter();
    CaptureFileWriter(const CaptureFileWriter&) = delete;
    CaptureFileWriter& operator=(const CaptureFileWriter&) = delete;

    // The file has reached the size limit, or a write failed: the capture has ended.
    bool ended() const { return full_.load(std::memory_order_acquire) || failed_.load(std::memory_order_acquire); }
    // Writes what is left in the ring and completes the file; rethrows a write failure.
    void finish();
    // Stops the thread and deletes the file.
    void abandon();

    const QString& path() const { return path_; }

private:
    void run();
    void stopThread();

    QString path_;
    CaptureRing& ring_;
    WavFileWriter file_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> full_{false};
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_;  // written by the thread before failed_, read after the join
    bool settled_ = false;
    std::thread thread_;
};

}  // namespace orvelle
