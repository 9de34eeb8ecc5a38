#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>

#include "util/model/bounded_text_collector.h"
#include "util/model/subprocess_tag.h"

namespace orvelle {

class SubprocessRegistry;

struct BoundedChildResult {
    // The child's exit code (minus the signal that ended it); meaningless when timedOut.
    int exitCode = 0;
    // The child outlived its time limit and was killed with its process group.
    bool timedOut = false;
    // Each stream decoded as UTF-8 and cut after the collector's limit.
    QString standardOutput;
    QString standardError;
};

// Runs a short child (a probe, a look-up) to its end, collecting both streams through a
// BoundedTextCollector, and kills its whole group once `timeLimit` has passed since it started:
// one child that hangs can then stall nobody. Fails with ProcessStartError when it cannot be
// started. Call on a thread with an event loop (the UI thread); the answer comes on that thread.
QFuture<BoundedChildResult> runBoundedChildProcess(const QString& program, const QStringList& arguments,
                                                   std::chrono::milliseconds timeLimit,
                                                   qsizetype maxChars = BoundedTextCollector::kDefaultMaxChars);
// The same run, recorded in `registry` under `tag` while it runs (a non-zero exit is not reported),
// so that application exit kills it with the others. While the registry shuts down the child is
// killed at once.
QFuture<BoundedChildResult> runBoundedChildProcess(SubprocessRegistry& registry, SubprocessTag tag,
                                                   const QString& program, const QStringList& arguments,
                                                   std::chrono::milliseconds timeLimit,
                                                   qsizetype maxChars = BoundedTextCollector::kDefaultMaxChars);

}  // namespace orvelle
