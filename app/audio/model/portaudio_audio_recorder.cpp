/*
 * Captures the microphone into a WAV file through a PortAudio stream. start() picks a device,
 * builds a PortAudioCapture and hands its address to the stream; from then on the callback fills
 * the ring and the writer empties it to disk. stop() finishes the file and cancel() abandons it,
 * and both close the stream first, so nothing enters the ring while the writer ends. capture_ is
 * set only once the stream has started, so a non-null value means a started take.
 */
#include "audio/model/portaudio_audio_recorder.h"

#include <portaudio.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "audio/model/capture_device_ids.h"
#include "audio/model/capture_file_writer.h"
#include "audio/model/capture_ring.h"
#include "channels/sound_system_start.h"

namespace orvelle {

namespace {

// About five seconds of samples: the writer thread would have to stall that long to lose any.
constexpr std::size_t kCaptureRingSamples = 1 << 18;
// 10 ms blocks: the level meter's resolution, and small enough that the callback stays short.
constexpr unsigned long kCaptureFramesPerBuffer = 480;

std::runtime_error portAudioFailure(const std::string& step, PaError error) {
    return std::runtime_error(step + ": " + Pa_GetErrorText(error));
}

struct ListedCaptureDevice {
    PaDeviceIndex index;
    AudioInputDevice device;
};

// Ids are made from the names of the input devices taken together, so `indexes` and `names` grow
// in step and the position links an id back to its PortAudio index. Output-only devices are
// skipped, which is why a position is not itself an index: if device 0 has no inputs, position 0
// stands for device 1.
std::vector<ListedCaptureDevice> listPortAudioCaptureDevices() {
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // A negative count is a PaError code, so it can be passed on for its text.
    if (count < 0) {
        throw portAudioFailure("Could not list audio input devices", count);
    }
    std::vector<PaDeviceIndex> indexes;
    std::vector<CaptureDeviceName> names;
    for (PaDeviceIndex index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info || info->maxInputChannels < 1) {
            continue;
        }
        const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
        indexes.push_back(index);
        names.push_back({QString::fromUtf8(host ? host->name : ""), QString::fromUtf8(info->name ? info->name : "")});
    }
    const std::vector<AudioInputDevice> devices = captureDevicesWithIds(names);
    std::vector<ListedCaptureDevice> listed;
    for (std::size_t position = 0; position < devices.size(); ++position) {
        listed.push_back({indexes[position], devices[position]});
    }
    return listed;
}

}  // namespace

// One running capture: the stream, the ring its callback fills and the file its writer fills.
struct PortAudioCapture {
    PortAudioCapture(const QString& path, int channels, uint64_t maxDataBytes)
        : ring(kCaptureRingSamples), writer(path, ring, kRecordingSampleRate, maxDataBytes), channelCount(channels) {}

    // Must stay declared before `writer`: members are built in this order, and the writer's
    // constructor is given the ring.
    CaptureRing ring;
    CaptureFileWriter writer;
    int channelCount;
    PaStream* stream = nullptr;
};

namespace {

// Runs on PortAudio's own thread, so it touches nothing but the capture. It keeps answering
// paContinue even after the writer has ended; the end of a take shows through isRecording()
// instead.
int captureCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* userData) {
    auto* capture = static_cast<PortAudioCapture*>(userData);
    capture->ring.acceptInput(static_cast<const int16_t*>(input), frames, capture->channelCount);
    return paContinue;
}

}  // namespace

PortAudioRecorder::PortAudioRecorder(uint64_t maxDataBytes) : maxDataBytes_(maxDataBytes) {}

// A take still running here is discarded, so a caller that wants the file must call stop() before.
PortAudioRecorder::~PortAudioRecorder() {
    if (capture_) {
        cancel();
    }
}

void PortAudioRecorder::ensureInitialized() {
    if (!channels::PortAudioStarted()) {
        throw std::runtime_error("Could not start the sound system.");
    }
}

std::vector<AudioInputDevice> PortAudioRecorder::listInputDevices() {
    ensureInitialized();
    std::vector<AudioInputDevice> devices;
    for (ListedCaptureDevice& listed : listPortAudioCaptureDevices()) {
        devices.push_back(std::move(listed.device));
    }
    return devices;
}

void PortAudioRecorder::start(const std::optional<QString>& deviceId, const QString& path) {
    ensureInitialized();
    // Comes before the device lookup, so a start that then fails has already discarded the
    // previous take.
    if (capture_) {
        cancel();
    }
    PaDeviceIndex device = paNoDevice;
    if (deviceId && !deviceId->isEmpty()) {
        for (const ListedCaptureDevice& listed : listPortAudioCaptureDevices()) {
            if (listed.device.id == *deviceId) {
                device = listed.index;
            }
        }
        // A chosen device that is gone is an error and never falls back to the default one, so a
        // take is not recorded from another microphone unnoticed.
        if (device == paNoDevice) {
            throw std::runtime_error("The audio input device is not connected.");
        }
    } else {
        device = Pa_GetDefaultInputDevice();
        if (device == paNoDevice) {
            throw std::runtime_error("No audio input device was found.");
        }
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaStreamParameters input{};
    input.device = device;
    input.sampleFormat = paInt16;
    input.suggestedLatency = info ? info->defaultLowInputLatency : 0.05;
    // Mono where the device offers it; else its first two channels, folded in the callback.
    input.channelCount = 1;
    // If mono is refused and the device has a single channel, the count stays 1 and Pa_OpenStream
    // reports the error.
    if (Pa_IsFormatSupported(&input, nullptr, kRecordingSampleRate) != paFormatIsSupported && info &&
        info->maxInputChannels >= 2) {
        input.channelCount = 2;
    }
    auto capture = std::make_unique<PortAudioCapture>(path, input.channelCount, maxDataBytes_);
    // The callback keeps this raw address. It stays valid when `capture` moves into capture_,
    // because the move passes on the pointer and leaves the object in place.
    PaError error = Pa_OpenStream(&capture->stream, &input, nullptr, kRecordingSampleRate, kCaptureFramesPerBuffer,
                                  paClipOff, captureCallback, capture.get());
    if (error == paNoError) {
        error = Pa_StartStream(capture->stream);
        if (error != paNoError) {
            Pa_CloseStream(capture->stream);
        }
    }
    if (error != paNoError) {
        // By now the stream was never opened or is closed again, so no callback can reach the
        // capture while it is given up.
        capture->writer.abandon();
        throw portAudioFailure("Could not open the audio input", error);
    }
    capture_ = std::move(capture);
}

// An open stream is not enough: the first frames must have arrived. It turns false again when the
// writer ends, for instance at the size limit, or when the stream goes inactive.
bool PortAudioRecorder::isRecording() const {
    return capture_ && capture_->ring.framesCaptured() > 0 && !capture_->writer.ended() &&
           Pa_IsStreamActive(capture_->stream) == 1;
}

void PortAudioRecorder::closeStream() {
    // Pa_StopStream returns once the callback has finished its last buffer.
    Pa_StopStream(capture_->stream);
    Pa_CloseStream(capture_->stream);
    capture_->stream = nullptr;
    // Kept because capture_ is about to go, and framesCaptured() still answers the finished take's
    // count afterwards.
    lastFramesCaptured_ = capture_->ring.framesCaptured();
}

std::optional<QString> PortAudioRecorder::stop() {
    if (!capture_) {
        return std::nullopt;
    }
    closeStream();
    // Taken out of capture_ before finish(), so the recorder is free for a new take even if
    // finish() throws.
    std::unique_ptr<PortAudioCapture> capture = std::move(capture_);
    capture->writer.finish();
    return capture->writer.path();
}

void PortAudioRecorder::cancel() {
    if (!capture_) {
        return;
    }
    closeStream();
    std::unique_ptr<PortAudioCapture> capture = std::move(capture_);
    capture->writer.abandon();
}

double PortAudioRecorder::amplitudeDbfs() const {
    return capture_ ? capture_->ring.peakDbfs() : -std::numeric_limits<double>::infinity();
}

int64_t PortAudioRecorder::framesCaptured() const {
    return capture_ ? capture_->ring.framesCaptured() : lastFramesCaptured_;
}

}  // namespace orvelle
