#pragma once

#include <QFuture>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace orvelle {

class SubprocessRegistry;

// Starts one FFmpeg run of an export (encode, transition, concatenation, audio mix or mux, or an
// encoder preflight) under the export tag, so that cancelling the export kills it. A non-zero
// exit is reported as a child-process failure unless `reportFailure` is false.
QFuture<std::shared_ptr<QProcess>> startExportProcess(SubprocessRegistry& registry, const QString& executable,
                                                      const QStringList& arguments, bool reportFailure = true);

}  // namespace orvelle
