/*
 * Reads the video figures shared by both dataset readers, builds list names for type errors, and
 * counts documents written and parsed per thread.
 */
#include "telemetry/model/telemetry_document.h"

#include "core/json_read.h"

namespace orvelle {

namespace {

// The error text has a fixed "video." prefix, so this suits only members of the `video` object.
double numberOr(const Json& object, std::string_view key, double fallback) {
    const Json& value = jsonMember(object, key);
    if (value.is_null()) {
        return fallback;
    }
    if (!value.is_number()) {
        throw StrictReadError("video." + std::string(key));
    }
    return value.get<double>();
}

// One copy per thread, so counting needs no lock and work on other threads does not show in a
// caller's figures.
thread_local TelemetryDocumentWork telemetryDocumentWork;

}  // namespace

TelemetryDocumentWork telemetryDocumentWorkOfThisThread() {
    return telemetryDocumentWork;
}

void noteTelemetryDocumentWritten() {
    ++telemetryDocumentWork.written;
}

void noteTelemetryDocumentParsed() {
    ++telemetryDocumentWork.parsed;
}

TelemetryVideoFigures readTelemetryVideoFigures(const Json& video) {
    TelemetryVideoFigures figures;
    figures.durationSeconds = numberOr(video, "duration", figures.durationSeconds);
    figures.frameRate = numberOr(video, "frameRate", figures.frameRate);
    return figures;
}

std::string telemetryListKey(std::string_view parent, std::string_view list) {
    return std::string(parent) + "." + std::string(list);
}

}  // namespace orvelle
