#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace orvelle {

// Pieces of the dataset document shared by its two readers: the in-memory one
// (TelemetryDataset::fromJson) and the streaming file parse.

// The streams under `streams`, in the order the writer emits them.
inline constexpr std::array<std::string_view, 5> telemetryStreamKeys = {"gps", "accl", "gyro", "grav", "magn"};

// A motion stream longer than this is thinned when a file is parsed; GPS never is.
inline constexpr size_t telemetryMotionSampleLimit = 90000;

struct TelemetryVideoFigures {
    double durationSeconds = 0.0;
    double frameRate = 30.0;
};

// `duration` and `frameRate` of the `video` object (absent or null gives 0 and 30). A present
// value that is not a number throws StrictReadError.
TelemetryVideoFigures readTelemetryVideoFigures(const Json& video);

// The name a type error gives for a list under an object, such as "streams.gps".
std::string telemetryListKey(std::string_view parent, std::string_view list);

// The dataset documents the calling thread has built or written (TelemetryDataset::toJson and the
// dataset writer) and parsed (TelemetryDataset::fromJson and the file reader) so far. An hour's
// document takes seconds either way, so a step that must stay short on the UI thread (an import
// applied there) is checked with these counts by its tests.
struct TelemetryDocumentWork {
    uint64_t written = 0;
    uint64_t parsed = 0;
};
TelemetryDocumentWork telemetryDocumentWorkOfThisThread();
void noteTelemetryDocumentWritten();
void noteTelemetryDocumentParsed();

}  // namespace orvelle
