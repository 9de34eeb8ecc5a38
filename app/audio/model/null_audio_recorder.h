#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "audio/model/audio_recorder.h"
#include "audio/model/wav_file_writer.h"

namespace orvelle {

// A recorder without a sound card: it writes the same 48 kHz mono WAV as the real one from
// samples fed by hand, and starts recording when its clock says so. The knobs stand for what a
// real device and platform can do: refuse the microphone, list no device, fail to list or
// start, start late, stop without naming its file. UI thread only.
class NullAudioRecorder : public AudioRecorder {
public:
    // `nowMs`: the clock by which a late start is timed (empty: it records at once).
    explicit NullAudioRecorder(std::function<int64_t()> nowMs = {});
    ~NullAudioRecorder() override;

    // ---- Knobs
    bool permission = true;
    std::vector<AudioInputDevice> devices;
    // Thrown by listInputDevices / start when set.
    std::optional<std::string> listingFailure;
    std::optional<std::string> startFailure;
    // How long after start() isRecording() turns true (by `nowMs`).
    int64_t startDelayMs = 0;
    // stop() completes the file but answers none, as some platforms do.
    bool stopReturnsPath = true;
    // Where a take's file ends; the capture stops recording there, as the real one does.
    uint64_t maxDataBytes = kWavMaxDataBytes;

    // ---- Feeding
    // Appends samples to the running take's file (and counts them); ignored when not started.
    void feed(const std::vector<int16_t>& samples);
    // The file can take no more (the disk is full): the capture ends, and stop() completes the
    // file over what was written and then throws `message`, as the real recorder does.
    void failWrites(const std::string& message) { writeFailure_ = message; }
    void setAmplitudeDbfs(double dbfs) { amplitude_ = dbfs; }

    // ---- What happened
    int listings = 0;
    int starts = 0;
    int stops = 0;
    int cancels = 0;
    std::optional<QString> lastDeviceId;
    // The file of the running capture, when one runs.
    std::optional<QString> activePath() const;

    // ---- AudioRecorder
    bool hasPermission() override { return permission; }
    std::vector<AudioInputDevice> listInputDevices() override;
    void start(const std::optional<QString>& deviceId, const QString& path) override;
    bool isRecording() const override;
    std::optional<QString> stop() override;
    void cancel() override;
    double amplitudeDbfs() const override { return amplitude_; }
    int64_t framesCaptured() const override { return frames_; }

private:
    // Ends a running capture and deletes its file.
    void discard();

    std::function<int64_t()> nowMs_;
    std::unique_ptr<WavFileWriter> file_;
    QString path_;
    int64_t startedAtMs_ = 0;
    int64_t frames_ = 0;
    double amplitude_;
    std::optional<std::string> writeFailure_;
};

}  // namespace orvelle
