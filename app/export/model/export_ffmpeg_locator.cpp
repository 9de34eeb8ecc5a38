/*
 * Looks for ffmpeg in two stages. searchWithoutNode tries the local places in order and returns
 * the first hit, which resolveExportFfmpeg hands back as a finished future. Node.js is started
 * only when that search finds nothing, and its path or an FfmpegNotFoundError then arrives through
 * the future.
 */
#include "export/model/export_ffmpeg_locator.h"

#include <optional>

#include "core/path_join.h"
#include "util/model/child_process.h"
#include "util/model/ffmpeg_resolver.h"

namespace orvelle {

namespace {

std::optional<QString> searchWithoutNode(const QString& programFolder) {
    // A configured path that is not an executable file does not end the search; the next place is
    // tried.
    if (const std::optional<QString> configured = ffmpegPathFromEnvironment();
        configured && isExecutableFile(*configured)) {
        return configured;
    }
    if (const std::optional<QString> vendored =
            findWalkingUp(programFolder, [&programFolder](const QString& level) -> std::optional<QString> {
                const QString candidate = joinPath(level, QStringLiteral("vendor"), QStringLiteral("ffmpeg"),
                                                   QStringLiteral("linux"), QStringLiteral("ffmpeg"));
                return isExecutableFile(candidate) && isTrustedTreeCandidate(candidate, programFolder)
                           ? std::optional<QString>(candidate)
                           : std::nullopt;
            })) {
        return vendored;
    }
    if (const QString runtime = runtimeProgram(programFolder, QStringLiteral("ffmpeg")); isExecutableFile(runtime)) {
        return runtime;
    }
    return findOnPath(QStringLiteral("ffmpeg"));
}

}  // namespace

QFuture<QString> resolveExportFfmpeg(const QString& programFolder) {
    if (const std::optional<QString> found = searchWithoutNode(programFolder)) {
        return QtFuture::makeReadyFuture(*found);
    }
    // Node resolves the package from the program folder upwards, never from the current folder.
    return runChildProcess(QStringLiteral("node"),
                           {QStringLiteral("-p"), QStringLiteral("require('@ffmpeg-installer/ffmpeg').path")},
                           programFolder)
        .then([](QFuture<ChildProcessResult> query) -> QString {
            // The continuation takes the future, not its value, so a failed child process still
            // gets here and result() rethrows its exception inside this try.
            try {
                const ChildProcessResult result = query.result();
                // node -p ends its output with a line break, which must go before the text can
                // serve as a path.
                const QString path = QString::fromUtf8(result.standardOutput).trimmed();
                if (result.exitCode == 0 && isExecutableFile(path)) {
                    return path;
                }
            } catch (const std::exception&) {
                // Node.js is not installed or could not run: no hit.
            }
            throw FfmpegNotFoundError(kExportFfmpegNotFoundMessage);
        });
}

}  // namespace orvelle
