/*
 * Finds out which hardware H.264 encoders FFmpeg can really use: it reads the encoder listing,
 * then has each listed candidate encode one frame to nowhere. Every such run has a shared state
 * object that the process signals and a timeout all report to, and the first of them to answer
 * settles its future. The continuations run in the registry's thread, so that state needs no lock.
 * The answers are gathered by position into the capabilities.
 */
#include "export/model/ffmpeg_capabilities.h"

#include <QDebug>
#include <QList>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>

#include <array>
#include <memory>
#include <vector>

#include "export/model/export_process.h"
#include "util/model/child_process.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

constexpr qsizetype kLoggedStandardErrorChars = 300;

// The name must stand as a whole word; an underscore counts as a word character, so h264_qsv is
// not found inside h264_qsv_x. The match is case-sensitive, which is why the caller lowers the
// listing first.
bool listsEncoder(const QString& listing, const QString& name) {
    return QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(name) + QStringLiteral("\\b"))
        .match(listing)
        .hasMatch();
}

// The state of one preflight, shared by its watches; answered once.
struct Preflight {
    QPromise<bool> promise;
    // Turns null when the registry is destroyed, so it is checked before each use.
    QPointer<SubprocessRegistry> registry;
    QString encoderName;
    std::shared_ptr<QProcess> process;
    QByteArray standardError;
    // Their lambdas hold this state, which holds the process they are connected to; disconnecting
    // them in answer() breaks that cycle.
    std::vector<QMetaObject::Connection> watches;
    bool answered = false;

    void answer(bool passed) {
        if (answered) {
            return;
        }
        answered = true;
        for (const QMetaObject::Connection& watch : watches) {
            QObject::disconnect(watch);
        }
        // Unregistering needs the raw pointer, so it comes before the process is released.
        if (process && registry) {
            registry->unregister(process.get());
        }
        process.reset();
        promise.addResult(passed);
        promise.finish();
    }

    void exited(int exitCode) {
        if (answered) {
            return;
        }
        if (exitCode == 0) {
            answer(true);
            return;
        }
        // Takes what arrived since the last read signal, so the logged text has the end of the
        // error output.
        if (process) {
            standardError += process->readAllStandardError();
        }
        QString text = QString::fromUtf8(standardError).trimmed();
        // Keeps the end of a long output: of 1000 characters the last 300 are logged.
        if (text.size() > kLoggedStandardErrorChars) {
            text = text.right(kLoggedStandardErrorChars);
        }
        QString line = QStringLiteral("Skipping FFmpeg hardware H.264 encoder %1; preflight failed").arg(encoderName);
        if (!text.isEmpty()) {
            line += QStringLiteral(": ") + text;
        }
        qDebug().noquote() << line;
        answer(false);
    }

    void failed(const QString& error) {
        if (answered) {
            return;
        }
        // A start that fails because the registry is shutting down is no news about the encoder,
        // so it is not logged.
        if (!registry || !registry->isShuttingDown()) {
            qDebug().noquote()
                << QStringLiteral("Skipping FFmpeg hardware H.264 encoder %1; preflight error: %2").arg(encoderName, error);
        }
        answer(false);
    }
};

}  // namespace

QFuture<bool> preflightHardwareEncoder(SubprocessRegistry& registry, const QString& ffmpegPath,
                                       const QString& encoderName, int timeoutMs) {
    if (registry.isShuttingDown()) {
        return QtFuture::makeReadyFuture(false);
    }
    auto run = std::make_shared<Preflight>();
    run->promise.start();
    run->registry = &registry;
    run->encoderName = encoderName;
    QFuture<bool> answer = run->promise.future();

    // The input is a generated black picture and the output goes to the null muxer, so the run
    // needs no file and leaves none.
    const QStringList arguments = {
        QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-f"),           QStringLiteral("lavfi"),     QStringLiteral("-i"),
        QStringLiteral("color=c=black:s=64x64:r=1:d=0.1"),           QStringLiteral("-frames:v"),
        QStringLiteral("1"),            QStringLiteral("-an"),       QStringLiteral("-c:v"),
        encoderName,                    QStringLiteral("-f"),        QStringLiteral("null"),
        QStringLiteral("-"),
    };
    startExportProcess(registry, ffmpegPath, arguments, false, 0, kEncoderProbeNiceness)
        .then(&registry, [run, timeoutMs, context = &registry](QFuture<std::shared_ptr<QProcess>> started) {
            try {
                // Rethrows the failure of a start, which becomes the answer false instead of a
                // failed future.
                run->process = started.result();
            } catch (const std::exception& error) {
                run->failed(QString::fromUtf8(error.what()));
                return;
            }
            QProcess* process = run->process.get();
            run->watches.push_back(QObject::connect(process, &QProcess::readyReadStandardError, context,
                                                    [run] { run->standardError += run->process->readAllStandardError(); }));
            run->watches.push_back(QObject::connect(process, &QProcess::readyReadStandardOutput, context,
                                                    [run] { run->process->readAllStandardOutput(); }));
            run->watches.push_back(QObject::connect(process, &QProcess::finished, context,
                                                    [run] { run->exited(exitCodeOf(*run->process)); }));
            // A quick run may have ended before the watches were connected, and its finished
            // signal would then never reach them. Checking after connecting leaves no gap; if both
            // report, the second finds the state answered.
            if (process->state() == QProcess::NotRunning) {
                run->exited(exitCodeOf(*process));
                return;
            }
            // The timer is not cancelled when the run ends in time; it holds the state until it
            // fires and then does nothing.
            QTimer::singleShot(timeoutMs, context, [run] {
                if (run->answered) {
                    return;
                }
                if (run->registry) {
                    // The kill comes before exited(), which releases the process and unregisters
                    // it.
                    run->registry->killProcessTree(run->process);
                }
                run->exited(-1);
            });
        });
    return answer;
}

QFuture<FfmpegCapabilities> probeFfmpegCapabilities(SubprocessRegistry& registry, const QString& ffmpegPath) {
    return runChildProcess(ffmpegPath, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, QString(),
                           kEncoderProbeNiceness)
        .then(&registry,
              [context = &registry, ffmpegPath](const ChildProcessResult& listed) {
                  // The line break keeps the last word of one stream from joining the first word
                  // of the other.
                  const QString listing = (QString::fromUtf8(listed.standardOutput) + QLatin1Char('\n') +
                                           QString::fromUtf8(listed.standardError))
                                              .toLower();
                  // This order is the order of the indices read below: 0 is nvenc, 1 is qsv, 2 is
                  // amf.
                  const std::array<QString, 3> names = {QStringLiteral("h264_nvenc"), QStringLiteral("h264_qsv"),
                                                        QStringLiteral("h264_amf")};
                  QList<QFuture<bool>> checks;
                  for (const QString& name : names) {
                      // An encoder that is not listed gets a ready false, so the later ones keep
                      // their index.
                      checks.append(listsEncoder(listing, name) ? preflightHardwareEncoder(*context, ffmpegPath, name)
                                                                : QtFuture::makeReadyFuture(false));
                  }
                  return QtFuture::whenAll(checks.begin(), checks.end()).then([](const QList<QFuture<bool>>& results) {
                      auto passed = [&](int index) {
                          // A check whose promise was dropped unanswered ends without a result,
                          // and reading one from it is not allowed; it counts as not passed. With
                          // nvenc passing, qsv failing and amf unlisted, the outcome is true,
                          // false, false.
                          return results[index].resultCount() > 0 && results[index].result();
                      };
                      return FfmpegCapabilities{passed(0), passed(1), passed(2)};
                  });
              })
        .unwrap();
}

}  // namespace orvelle
