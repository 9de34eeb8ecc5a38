#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

#include "timeline_panel/model/filmstrip_frame_extraction.h"

namespace orvelle {

class SubprocessRegistry;

// The FFmpeg command line of one batch: each request is an input of its own with a fast seek
// ("-ss" in seconds with six decimals before "-i"), read as a local file whatever its name, and
// an output of one picture scaled to the tile height with an even width, written as a JPEG
// image to "<output path>.part".
QStringList ffmpegFilmstripArguments(const std::vector<FilmstripFrameRequest>& requests, int tileHeight,
                                     const QString& sourcePath);

// Flat sources: up to 8 frames of one file per FFmpeg process. The process is launched through
// the registry under the filmstrip tag (forked on the registry's launcher thread, never on the UI
// thread; application exit kills it), runs at a lower priority, and is killed when `cancelled`
// answers true at one of its 200 ms polls or when it outlives 30 s; a killed batch keeps none of
// its frames. Its output goes to the null device. Called on the UI thread, which only polls.
class FfmpegFilmstripFrameExtractor : public QObject, public FilmstripFrameExtractor {
    Q_OBJECT

public:
    struct Settings {
        int pollIntervalMs = 200;
        int timeLimitMs = 30'000;
        int niceness = 10;
        // Where the runtime copy of ffmpeg is looked for first; empty: beside the program.
        QString programFolder;
    };

    explicit FfmpegFilmstripFrameExtractor(SubprocessRegistry& registry, QObject* parent = nullptr);
    FfmpegFilmstripFrameExtractor(SubprocessRegistry& registry, Settings settings, QObject* parent = nullptr);

    QFuture<std::vector<bool>> extractFrames(const std::vector<FilmstripFrameRequest>& requests, int tileHeight,
                                             FilmstripCancelled cancelled, const QString& sourcePath) override;

private:
    QFuture<std::vector<bool>> runBatch(const QStringList& arguments, const QStringList& tilePaths,
                                        FilmstripCancelled cancelled);

    SubprocessRegistry& registry_;
    Settings settings_;
};

}  // namespace orvelle
