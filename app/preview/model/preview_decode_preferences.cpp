/*
 * Stores the player's decode mode as a small JSON file and settles, from that mode and an attempt
 * marker beside it, whether a start decodes on the GPU. Reading and deciding run on the caller's
 * thread, while storing the mode goes to a worker. In the automatic mode the marker carries state
 * from one run to the next: it is written before a GPU attempt, removed after success, and used up
 * by the next decision if it is still there.
 */
#include "preview/model/preview_decode_preferences.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <ctime>

#include <unistd.h>

#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/canonical_json.h"
#include "core/file_bytes.h"
#include "core/json.h"
#include "core/json_read.h"
#include "core/path_join.h"
#include "util/model/run_cancellable_worker.h"

namespace orvelle {

namespace {

// The file holds one short object; anything longer was not written by us.
constexpr std::size_t kMaxPreferenceBytes = 64 * 1024;

QString preferencesFolder() {
    return appDataSubdirectory(QStringLiteral("preferences"));
}

// The local time without zone: "2024-05-01T13:45:10.123", microseconds appended when not zero.
std::string localTimeText() {
    const auto now = std::chrono::system_clock::now();
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // Whole seconds and the microsecond rest come from one clock reading, so the fraction belongs
    // to the printed second.
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000000);
    const auto micros = static_cast<int>(sinceEpoch % 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micros / 1000);
    std::string result = text;
    // A rest of 123456 microseconds prints ".123" above and gains "456" here; 120000 stays ".120".
    if (micros % 1000 != 0) {
        std::snprintf(text, sizeof text, "%03d", micros % 1000);
        result += text;
    }
    return result;
}

// The result of unlink is ignored, so removing a marker that does not exist is harmless.
void removeMarker() {
    ::unlink(QFile::encodeName(PreviewDecodePreferences::gpuAttemptLockFile()).constData());
}

bool markerExists() {
    return QFileInfo::exists(PreviewDecodePreferences::gpuAttemptLockFile());
}

}  // namespace

QString PreviewDecodePreferences::preferenceFile() {
    return joinPath(preferencesFolder(), QStringLiteral("preview_decode.json"));
}

QString PreviewDecodePreferences::gpuAttemptLockFile() {
    return joinPath(preferencesFolder(), QStringLiteral("preview_gpu_attempt.lock"));
}

PreviewDecodeMode readPreviewDecodeMode() {
    const auto bytes = readSmallFileBytes(PreviewDecodePreferences::preferenceFile(), kMaxPreferenceBytes);
    if (!bytes) {
        return PreviewDecodeMode::automatic;
    }
    // Parsing with exceptions off turns malformed text into a discarded value, which fails the
    // object check below like an array or a number would.
    const Json document = Json::parse(*bytes, nullptr, false);
    if (!document.is_object()) {
        return PreviewDecodeMode::automatic;
    }
    return enumFromName(jsonMember(document, "mode"), kPreviewDecodeModeNames, PreviewDecodeMode::automatic);
}

QFuture<void> writePreviewDecodeMode(PreviewDecodeMode mode) {
    Json document = Json::object();
    document["mode"] = enumName(mode, kPreviewDecodeModeNames);
    // The text is finished before the worker starts, so the worker holds its own bytes and shares
    // no state with the caller.
    const QByteArray text = QByteArray::fromStdString(compactJsonText(document));
    // A worker that hands back the write's own FileSystemError, OS error included.
    return runCancellableWorker([text](const QString& path) { replaceFileAtomically(path, text); },
                                PreviewDecodePreferences::preferenceFile(), WorkCancellation());
}

PreviewDecodeDecision resolvePreviewDecodeDecision() {
    const PreviewDecodeMode mode = readPreviewDecodeMode();
    switch (mode) {
        case PreviewDecodeMode::off:
            // Without this, a marker from an earlier crash would force one CPU start after a later
            // switch back to automatic.
            removeMarker();
            return {false, mode, false};
        case PreviewDecodeMode::on:
            return {true, mode, false};
        case PreviewDecodeMode::automatic:
            break;
    }
    if (markerExists()) {
        // Removing the marker limits the fallback to one decision: a second call would find none
        // and choose the GPU, so call this once per start and pass the result on.
        removeMarker();
        return {false, mode, true};
    }
    return {true, mode, false};
}

void markHardwareDecodeFailure() {
    writeFileAtomically(PreviewDecodePreferences::gpuAttemptLockFile(), QByteArray::fromStdString(localTimeText()));
}

void clearHardwareDecodeAttempt() {
    removeMarker();
}

}  // namespace orvelle
