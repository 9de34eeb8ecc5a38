/*
 * Finds out whether media files hold sound, picture or both by running ffmpeg on them and reading
 * the stream lines it prints. Import paths are sorted by name where the name settles it, and only
 * those that count as both video and audio start a child process. Probes of one import run one
 * after another, each continuing the sorting from the next index.
 */
#include "audio/model/media_stream_probe.h"

#include <QRegularExpression>

#include "core/media_path_kinds.h"
#include "util/model/bounded_child_process.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/ffmpeg_resolver.h"

namespace orvelle {

namespace {

// Compares the last four characters with ASCII letters lowered, so "TRACK.GPX" matches too.
bool endsWithGpx(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return ending == ".gpx";
}

// Classifies paths[index...] into `sorted`, awaiting each probe before looking at the next path.
QFuture<ImportPathClassification> classifyFrom(const MediaStreamProbe& probe,
                                               std::shared_ptr<const std::vector<std::string>> paths, std::size_t index,
                                               ImportPathClassification sorted) {
    // Paths settled by name are handled in this loop; the first ambiguous one leaves it by
    // returning a future whose continuation calls this function again.
    for (; index < paths->size(); ++index) {
        const std::string& path = (*paths)[index];
        if (endsWithGpx(path)) {
            sorted.gpsPaths.push_back(path);
            continue;
        }
        const bool video = isSupportedVideoPath(path);
        const bool audio = isSupportedAudioPath(path);
        if (video && audio) {
            // The continuation holds its own copy of the probe and shares the path list, so
            // neither has to outlive the call. Moving `sorted` along keeps the input order without
            // copying the lists.
            return probe.probe(QString::fromStdString(path))
                .then([probe, paths, index, sorted = std::move(sorted)](const MediaStreamProbeResult& result) mutable {
                    const std::string& probed = (*paths)[index];
                    (result.hasAudio && !result.hasVideo ? sorted.audioPaths : sorted.videoPaths).push_back(probed);
                    // Returns a future inside a future, which unwrap() flattens. A file whose
                    // probe came back empty has already been filed as video here.
                    return classifyFrom(probe, paths, index + 1, std::move(sorted));
                })
                .unwrap();
        }
        (video ? sorted.videoPaths : audio ? sorted.audioPaths : sorted.unsupportedPaths).push_back(path);
    }
    return QtFuture::makeReadyFuture(std::move(sorted));
}

}  // namespace

MediaStreamProbe::MediaStreamProbe(std::shared_ptr<FfmpegResolver> resolver, std::chrono::milliseconds timeLimit)
    : resolver_(std::move(resolver)), timeLimit_(timeLimit) {}

QFuture<MediaStreamProbeResult> MediaStreamProbe::probe(const QString& path) const {
    if (!isRegularFilePath(path)) {
        return QtFuture::makeReadyFuture(MediaStreamProbeResult{});
    }
    const std::optional<QString> ffmpeg = resolver_->resolveFfmpeg();
    if (!ffmpeg || ffmpeg->isEmpty()) {
        return QtFuture::makeReadyFuture(MediaStreamProbeResult{});
    }
    // With an input and no output ffmpeg prints its banner and exits with an error, so the exit
    // status is not looked at and only the text counts.
    return runBoundedChildProcess(
               *ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-i"), ffmpegInputPath(path)}, timeLimit_)
        .then([](const BoundedChildResult& result) {
            if (result.timedOut) {
                return MediaStreamProbeResult{};
            }
            // Both outputs are read, joined by a line break so that the last line of one cannot
            // run into the first of the other.
            return parseMediaStreamProbeOutput(result.standardError + QLatin1Char('\n') + result.standardOutput);
        })
        .onCanceled([] { return MediaStreamProbeResult{}; })
        .onFailed([] { return MediaStreamProbeResult{}; });
}

QFuture<bool> MediaStreamProbe::isAudioOnlyMediaFile(const QString& path) const {
    if (!isMp4OrMovPath(path.toStdString())) {
        return QtFuture::makeReadyFuture(false);
    }
    return probe(path).then([](const MediaStreamProbeResult& result) { return result.hasAudio && !result.hasVideo; });
}

QFuture<ImportPathClassification> MediaStreamProbe::classifyImportPathsByProbe(
    const std::vector<std::string>& paths) const {
    // Copies the paths into shared storage, because the caller's vector may be gone before the
    // last probe answers.
    return classifyFrom(*this, std::make_shared<const std::vector<std::string>>(paths), 0, {});
}

MediaStreamProbeResult parseMediaStreamProbeOutput(const QString& text) {
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    static const QRegularExpression audio(QStringLiteral("Stream #\\S+:\\s*Audio:\\s"));
    static const QRegularExpression video(QStringLiteral("Stream #\\S+:\\s*Video:\\s"));
    MediaStreamProbeResult result;
    for (const QString& line : text.split(lineBreaks)) {
        if (audio.match(line).hasMatch()) {
            // "Stream #0:1(und): Audio: aac" matches: the run without spaces covers "0:1(und)" up
            // to the colon before the kind.
            result.hasAudio = true;
        } else if (video.match(line).hasMatch() && !line.contains(QStringLiteral("(attached pic)"))) {
            result.hasVideo = true;
        }
    }
    return result;
}

}  // namespace orvelle
