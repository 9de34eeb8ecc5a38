#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/model/audio_recorder.h"

namespace orvelle {

class NullAudioRecorder;

// A recorder with one input, "Tone input", that hears a steady 440 Hz tone at -12 dBFS: the
// sound card of a machine without a microphone (a test desktop, a virtual machine), chosen with
// ORVELLE_AUDIO_INPUT=tone. It writes the same WAV as the real recorder, as fast as time passes:
// each call tops the file up with the samples due since the capture started. UI thread only.
class ToneAudioRecorder : public AudioRecorder {
public:
    static constexpr double kToneHz = 440.0;
    static constexpr double kToneDbfs = -12.0;

    // `nowMs` empty: a monotonic clock.
    explicit ToneAudioRecorder(std::function<int64_t()> nowMs = {});
    ~ToneAudioRecorder() override;

    // Whether ORVELLE_AUDIO_INPUT says "tone": the program then records from this recorder.
    static bool chosenByEnvironment();

    bool hasPermission() override { return true; }
    std::vector<AudioInputDevice> listInputDevices() override;
    void start(const std::optional<QString>& deviceId, const QString& path) override;
    bool isRecording() const override;
    std::optional<QString> stop() override;
    void cancel() override;
    double amplitudeDbfs() const override;
    int64_t framesCaptured() const override;

private:
    // Feeds the tone's samples from the last one written up to now.
    void catchUp() const;

    std::function<int64_t()> nowMs_;
    std::unique_ptr<NullAudioRecorder> file_;
    int64_t startedAtMs_ = 0;
    mutable int64_t framesFed_ = 0;
};

}  // namespace orvelle
