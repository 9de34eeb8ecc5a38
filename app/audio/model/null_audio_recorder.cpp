/*
 * Stands in for a capture device: start() opens a WAV file, feed() appends samples to it, and
 * stop() or cancel() ends the take by keeping or deleting the file. The open writer doubles as the
 * running state, so a null file_ means that no take runs. The failure knobs are read at each call,
 * so they can change between calls.
 */
#include "audio/model/null_audio_recorder.h"

#include <limits>

#include "core/atomic_file_write.h"

namespace orvelle {

NullAudioRecorder::NullAudioRecorder(std::function<int64_t()> nowMs)
    : nowMs_(std::move(nowMs)), amplitude_(-std::numeric_limits<double>::infinity()) {}

NullAudioRecorder::~NullAudioRecorder() = default;

std::vector<AudioInputDevice> NullAudioRecorder::listInputDevices() {
    ++listings;
    if (listingFailure) {
        throw std::runtime_error(*listingFailure);
    }
    return devices;
}

void NullAudioRecorder::start(const std::optional<QString>& deviceId, const QString& path) {
    ++starts;
    lastDeviceId = deviceId;
    if (startFailure) {
        throw std::runtime_error(*startFailure);
    }
    // A take still running is deleted before the new file opens. A start that throws above leaves
    // the running take as it was.
    discard();
    file_ = std::make_unique<WavFileWriter>(path, kRecordingSampleRate, kRecordingChannelCount, maxDataBytes);
    path_ = path;
    frames_ = 0;
    writeFailure_.reset();
    startedAtMs_ = nowMs_ ? nowMs_() : 0;
}

bool NullAudioRecorder::isRecording() const {
    // With a start at 1000 and startDelayMs 300, this turns true once the clock reads 1300.
    return file_ && !file_->full() && !writeFailure_ && (!nowMs_ || nowMs_() - startedAtMs_ >= startDelayMs);
}

std::optional<QString> NullAudioRecorder::activePath() const {
    return file_ ? std::optional(path_) : std::nullopt;
}

void NullAudioRecorder::feed(const std::vector<int16_t>& samples) {
    if (file_ && !writeFailure_) {
        frames_ += static_cast<int64_t>(file_->append(samples.data(), samples.size()));
    }
}

std::optional<QString> NullAudioRecorder::stop() {
    ++stops;
    if (!file_) {
        return std::nullopt;
    }
    // Moved out first, so no take is left running even when finish() throws.
    std::unique_ptr<WavFileWriter> file = std::move(file_);
    file->finish();
    if (writeFailure_) {
        throw std::runtime_error(*writeFailure_);
    }
    return stopReturnsPath ? std::optional(path_) : std::nullopt;
}

void NullAudioRecorder::cancel() {
    ++cancels;
    discard();
}

void NullAudioRecorder::discard() {
    if (!file_) {
        return;
    }
    std::unique_ptr<WavFileWriter> file = std::move(file_);
    try {
        file->finish();
    } catch (...) {
    }
    removeQuietly(path_);
}

}  // namespace orvelle
