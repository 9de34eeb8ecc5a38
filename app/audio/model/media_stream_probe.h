#pragma once

#include <QFuture>
#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "audio/model/audio_probe.h"

namespace orvelle {

class FfmpegResolver;

// Which kinds of stream ffmpeg's banner lists for a file. Cover pictures embedded in audio files
// ("attached pic") are not video.
struct MediaStreamProbeResult {
    bool hasAudio = false;
    bool hasVideo = false;

    bool operator==(const MediaStreamProbeResult&) const = default;
};

// Dropped paths sorted by what they hold; each list keeps the input order.
struct ImportPathClassification {
    std::vector<std::string> audioPaths;
    std::vector<std::string> gpsPaths;
    std::vector<std::string> unsupportedPaths;
    std::vector<std::string> videoPaths;
};

// Reads the stream lines of ffmpeg's banner. Never fails: a missing file, a missing ffmpeg and
// every failure give the empty value. Only regular files are probed, and the child is killed
// after its time limit. Call on the UI thread; answers come on it.
class MediaStreamProbe {
public:
    explicit MediaStreamProbe(std::shared_ptr<FfmpegResolver> resolver,
                              std::chrono::milliseconds timeLimit = kProbeTimeLimit);

    QFuture<MediaStreamProbeResult> probe(const QString& path) const;

    // False unless the path is an .mp4 or .mov; then true exactly when sound and no picture.
    QFuture<bool> isAudioOnlyMediaFile(const QString& path) const;

    // ".gpx" is GPS; a path that is both video and audio by its name (.mp4, .mov) is probed, one
    // after another, and is audio only when it holds sound without picture; otherwise by name.
    QFuture<ImportPathClassification> classifyImportPathsByProbe(const std::vector<std::string>& paths) const;

private:
    std::shared_ptr<FfmpegResolver> resolver_;
    std::chrono::milliseconds timeLimit_;
};

// Lines (split on runs of CR and LF) matching "Stream #…: Audio: " set hasAudio; others matching
// "Stream #…: Video: " set hasVideo unless they say "(attached pic)".
MediaStreamProbeResult parseMediaStreamProbeOutput(const QString& text);

}  // namespace orvelle
