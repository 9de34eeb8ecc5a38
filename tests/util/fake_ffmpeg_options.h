#pragma once

#include <QMap>
#include <QString>

#include "support/test_paths.h"
#include "util/model/subprocess_registry.h"

namespace orvelle::testing {

// The stand-in FFmpeg the registry's tests start; its environment tells it how to behave.
inline QString fakeFfmpeg() { return builtProgram(QStringLiteral("fake_ffmpeg")); }

inline SubprocessStartOptions fakeFfmpegOptions(QMap<QString, QString> environment, bool reportFailure = true) {
    SubprocessStartOptions options;
    options.environment = std::move(environment);
    options.reportFailure = reportFailure;
    return options;
}

// A child that sleeps until killed (or for `sleepMs`).
inline SubprocessStartOptions sleepingFakeFfmpeg(int sleepMs = 30000) {
    return fakeFfmpegOptions({{QStringLiteral("FAKE_FFMPEG_SLEEP_MS"), QString::number(sleepMs)}});
}

}  // namespace orvelle::testing
