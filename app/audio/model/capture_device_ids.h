#pragma once

#include <QString>

#include <vector>

#include "audio/model/audio_input_device.h"

namespace orvelle {

// A capture device as the sound system names it.
struct CaptureDeviceName {
    QString hostApi;  // "ALSA", "JACK Audio Connection Kit", ...
    QString name;
};

// Stable device ids for a listing: the host API, "/" and the device name. The sound system's own
// indexes change whenever a device comes or goes, so they are never stored. A name that repeats
// within its host API gets " #2", " #3", ... in the listing's order, on the id and the label
// alike (the label is the device name).
std::vector<AudioInputDevice> captureDevicesWithIds(const std::vector<CaptureDeviceName>& names);

}  // namespace orvelle
