#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <map>
#include <tuple>

#include "export/model/ffmpeg_capabilities.h"

namespace orvelle {

class SubprocessRegistry;

// The encoder probe (the encoder listing and each hardware preflight) of every FFmpeg binary, done
// once per session. A binary is known by its path, size and modification time, so a replaced
// binary is probed afresh; a preflight that failed stays failed for that binary. A probe that
// could not run the listing is not remembered: the next caller probes again.
//
// The application starts the probe of its FFmpeg in the background at start-up, and an export
// that asks while that probe runs joins it rather than starting another. UI thread.
class FfmpegCapabilityCache {
public:
    // `probe` does the probing; empty: probeFfmpegCapabilities.
    explicit FfmpegCapabilityCache(ProbeFfmpegCapabilities probe = {});

    // The capabilities of the binary at `ffmpegPath`: remembered, joined while being probed, or
    // probed now. A path that cannot be examined is probed every time. `context` (alive as long
    // as the cache) delivers the answers.
    QFuture<FfmpegCapabilities> capabilitiesFor(SubprocessRegistry& registry, const QString& ffmpegPath,
                                                QObject* context);

    // Forgets the probes still running. An export cancel kills every export process, the
    // preflights among them; a preflight killed so answers false though its encoder may work, and
    // must not stay failed for the session. Callers already waiting still get that probe's answer.
    void forgetProbesInFlight();

    // How many probes the cache has started (for the tests and the bench).
    int probesStarted() const { return probesStarted_; }

private:
    using BinaryKey = std::tuple<QString, qint64, qint64>;  // absolute path, size, modification ms
    struct Probe {
        QFuture<FfmpegCapabilities> answer;
        int number = 0;  // which probe this is, so a late failure forgets only its own entry
    };

    void forget(const BinaryKey& key, int number);

    ProbeFfmpegCapabilities probe_;
    std::map<BinaryKey, Probe> probes_;
    int probesStarted_ = 0;
};

}  // namespace orvelle
