#pragma once

#include <memory>

#include "audio/model/audio_recorder.h"
#include "audio/model/wav_file_writer.h"

namespace orvelle {

struct PortAudioCapture;

// The recorder on the sound system through PortAudio: the capture callback only copies into a
// CaptureRing, and a CaptureFileWriter thread writes 48 kHz mono 16-bit WAV. A device that
// cannot capture mono is opened in stereo and folded down. Linux grants the microphone when
// the stream opens, so the permission is always given. PortAudio is the process's own, started
// once on a thread of its own (a start that hangs in a device probe costs the caller its wait, not
// the window). UI thread only.
class PortAudioRecorder : public AudioRecorder {
public:
    // `maxDataBytes`: where a take ends (the WAV limit unless a test wants a short one).
    explicit PortAudioRecorder(uint64_t maxDataBytes = kWavMaxDataBytes);
    ~PortAudioRecorder() override;

    bool hasPermission() override { return true; }
    std::vector<AudioInputDevice> listInputDevices() override;
    void start(const std::optional<QString>& deviceId, const QString& path) override;
    bool isRecording() const override;
    std::optional<QString> stop() override;
    void cancel() override;
    double amplitudeDbfs() const override;
    int64_t framesCaptured() const override;

private:
    void ensureInitialized();
    // Stops and closes the stream, so the callback runs no more.
    void closeStream();

    uint64_t maxDataBytes_;
    std::unique_ptr<PortAudioCapture> capture_;
    int64_t lastFramesCaptured_ = 0;
};

}  // namespace orvelle
