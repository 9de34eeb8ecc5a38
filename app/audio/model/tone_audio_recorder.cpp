/*
 * Records a computed sine wave with no sound card and no timer of its own. A NullAudioRecorder
 * does the recording and this code supplies its samples. Nothing is generated between calls: the
 * state queries and stop() first run catchUp(), which works out from the clock how many samples
 * are due and feeds those still owed. start() resets the clock origin and the fed count together,
 * because catchUp() measures one against the other.
 */
#include "audio/model/tone_audio_recorder.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

#include "audio/model/null_audio_recorder.h"

namespace orvelle {

namespace {

int64_t monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

}  // namespace

ToneAudioRecorder::ToneAudioRecorder(std::function<int64_t()> nowMs)
    : nowMs_(nowMs ? std::move(nowMs) : std::function<int64_t()>(monotonicMs)),
      file_(std::make_unique<NullAudioRecorder>(nowMs_)) {
    file_->devices = {{QStringLiteral("Tone/Tone input"), QStringLiteral("Tone input")}};
}

ToneAudioRecorder::~ToneAudioRecorder() = default;

bool ToneAudioRecorder::chosenByEnvironment() {
    return qEnvironmentVariable("ORVELLE_AUDIO_INPUT") == QLatin1String("tone");
}

std::vector<AudioInputDevice> ToneAudioRecorder::listInputDevices() {
    return file_->listInputDevices();
}

void ToneAudioRecorder::start(const std::optional<QString>& deviceId, const QString& path) {
    file_->start(deviceId, path);
    startedAtMs_ = nowMs_();
    framesFed_ = 0;
    file_->setAmplitudeDbfs(kToneDbfs);
}

bool ToneAudioRecorder::isRecording() const {
    catchUp();
    return file_->isRecording();
}

std::optional<QString> ToneAudioRecorder::stop() {
    // The samples due since the last call go in before file_ stops, or the take would lose its
    // end.
    catchUp();
    return file_->stop();
}

void ToneAudioRecorder::cancel() {
    file_->cancel();
}

double ToneAudioRecorder::amplitudeDbfs() const {
    catchUp();
    return file_->isRecording() ? kToneDbfs : -std::numeric_limits<double>::infinity();
}

int64_t ToneAudioRecorder::framesCaptured() const {
    catchUp();
    return file_->framesCaptured();
}

void ToneAudioRecorder::catchUp() const {
    if (!file_->activePath()) {
        return;
    }
    // Counted from the start of the take, not from the last call, so the rounding of the division
    // does not add up. At 48000 samples a second, 10 ms make 480.
    const int64_t due = (nowMs_() - startedAtMs_) * kRecordingSampleRate / 1000;
    if (due <= framesFed_) {
        return;
    }
    // -12 dBFS is a factor of about 0.251, so the wave peaks near 8231.
    const double amplitude = 32767.0 * std::pow(10.0, kToneDbfs / 20.0);
    std::vector<int16_t> samples(static_cast<std::size_t>(due - framesFed_));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        // Time follows the sample's place in the whole take, so the wave runs on without a jump
        // between batches.
        const double t = static_cast<double>(framesFed_ + static_cast<int64_t>(index)) / kRecordingSampleRate;
        samples[index] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * kToneHz * t)));
    }
    framesFed_ = due;
    file_->feed(samples);
}

}  // namespace orvelle
