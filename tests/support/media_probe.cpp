#include "support/media_probe.h"

#include <QProcess>
#include <QStandardPaths>

namespace orvelle::testing {

namespace {

constexpr int kProbeTimeLimitMs = 30000;

}  // namespace

QString ffmpegOnPath() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QString probeStream(const QString& path, const QString& entries, const QString& stream) {
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-select_streams"), stream, QStringLiteral("-show_entries"), entries,
                   QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    process.waitForFinished(kProbeTimeLimitMs);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QByteArray firstFrameBytes(const QString& path, const QString& pixelFormat) {
    QProcess process;
    process.start(ffmpegOnPath(),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                   QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                   QStringLiteral("-pix_fmt"), pixelFormat, QStringLiteral("-")});
    process.waitForFinished(kProbeTimeLimitMs);
    return process.readAllStandardOutput();
}

QByteArray allFrameBytes(const QString& path, const QString& pixelFormat) {
    QProcess process;
    process.start(ffmpegOnPath(), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                   QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-fps_mode"),
                                   QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                   QStringLiteral("-pix_fmt"), pixelFormat, QStringLiteral("-")});
    process.waitForFinished(kProbeTimeLimitMs);
    return process.readAllStandardOutput();
}

QStringList framePresentationTimes(const QString& path) {
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("frame=pts_time"),
                   QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    process.waitForFinished(kProbeTimeLimitMs);
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace orvelle::testing
