#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/model/audio_input_device.h"

namespace orvelle {

// What every take and the input monitor are recorded as: 48 kHz mono 16-bit PCM in a WAV file.
inline constexpr int kRecordingSampleRate = 48000;
inline constexpr int kRecordingChannelCount = 1;

// The audio recorder behind AudioRecordingService: one capture at a time into a WAV file with the
// fixed recording settings. The PortAudio backend records from the sound system; the null recorder
// is fed and timed by hand. Errors are exceptions with short English texts. UI thread only (the
// backend's own threads stay inside it).
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;

    // Whether recording is permitted; asks for access where the platform requires it.
    virtual bool hasPermission() = 0;
    // The capture devices in the recorder's order.
    virtual std::vector<AudioInputDevice> listInputDevices() = 0;
    // Starts capturing from the device with that id (the system's default input when none or
    // empty) into a new WAV file at `path`. Returns once the request is accepted: the capture may
    // begin a little later (isRecording tells).
    virtual void start(const std::optional<QString>& deviceId, const QString& path) = 0;
    virtual bool isRecording() const = 0;
    // Ends the capture and completes the file; its path, or none when nothing was recording.
    virtual std::optional<QString> stop() = 0;
    // Ends the capture and deletes its file.
    virtual void cancel() = 0;
    // The peak of the last 50 ms in dBFS: 0 is full scale, negative infinity is silence.
    virtual double amplitudeDbfs() const = 0;
    // The frames captured since the current (or last) start.
    virtual int64_t framesCaptured() const = 0;
};

}  // namespace orvelle
