#pragma once

#include <QFuture>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "export/model/composite_audio_mix_plan.h"
#include "export/model/export_step_context.h"

namespace orvelle {

class TempFileHold;

// Moves the finished file at `completedPath` to `destinationPath` (the export's publication).
using PublishExportFile = std::function<QFuture<void>(const QString& completedPath, const QString& destinationPath)>;

// The time a stream probe may take before it is killed.
inline constexpr int kAudioStreamProbeTimeLimitMs = 30000;

// The number of audio streams FFmpeg lists for `path` ("-hide_banner -i file:<path>", not
// registered, killed after 30 s). Fails with TimeoutError after that, and with FfmpegFailure
// (stage probe, classified reason, the file's name and path) when FFmpeg neither lists a stream
// nor ends with 0 or 1.
QFuture<int> probeAudioStreamCount(const QString& ffmpegPath, const QString& path);

// The cancel check of `context` runs before and after every probe and FFmpeg step below.

// The plan without the optional layers whose input has no audio stream. Each distinct input is
// probed once. A required layer (an audio clip) without audio fails with FfmpegFailure (exit
// code 1, stage probe, invalidInput, the file's name and path).
QFuture<CompositeAudioMixPlan> preflightAudioMix(const CompositeAudioMixPlan& plan, const QString& ffmpegPath,
                                                 const ExportStepContext& context);

// One FFmpeg run of the mix ("audio mix") or the mux ("audio mux") through the registry; fails
// with FfmpegFailure (stage audioMix or audioMux, reason from its error output) for a non-zero
// exit. A cancel requested during the run wins over its exit code.
QFuture<void> runAudioFfmpegStep(const ExportStepContext& context, const QString& ffmpegPath,
                                 const QStringList& arguments, const QString& label,
                                 std::function<void(const std::shared_ptr<QProcess>&)> onStarted = {});

// The audio mix of an export, running beside its video encode.
struct AudioMixInFlight {
    // The mix's file in the system temporary folder (created exclusively before FFmpeg starts).
    QString mixPath;
    // Ends when the mix has been written; fails as runAudioFfmpegStep does.
    QFuture<void> mixed;
    // The mix's FFmpeg process once it has started (empty before), so it can be killed alone.
    std::shared_ptr<std::shared_ptr<QProcess>> process;
    // Keeps the written mix from another export's sweep until the mux has read it: the video's
    // render between them can last longer than the sweep's age.
    std::shared_ptr<const TempFileHold> hold;
};

// Starts the mix of `plan` (which has layers) at once, so it runs while the video encodes. A mix
// that cannot be set up answers a failed `mixed`.
AudioMixInFlight startAudioMix(const ExportStepContext& context, const QString& ffmpegPath,
                               const CompositeAudioMixPlan& plan);

// Once `mix` has been written, muxes it with the encoded video at `videoPath` by stream copy into
// "completed.mp4" in `workFolder`, runs `beforePublish` and publishes that file; the mix file is
// removed whatever happens. A failed mix fails this with the mix's failure.
QFuture<void> muxAndPublish(const ExportStepContext& context, const QString& workFolder, const QString& ffmpegPath,
                            const std::function<void()>& beforePublish, const QString& destinationPath,
                            const AudioMixInFlight& mix, const QString& videoPath, const PublishExportFile& publish);

// Gives the encoded video at `videoPath` its sound and publishes it. Without layers the video is
// published as it is. Otherwise startAudioMix and then muxAndPublish: the mix goes to a new file
// in the system temporary folder, is muxed with the video into "completed.mp4" in `workFolder`,
// `beforePublish` runs, and that file is published.
QFuture<void> mixAudioAndPublish(const ExportStepContext& context, const QString& workFolder, const QString& ffmpegPath,
                                 const std::function<void()>& beforePublish, const QString& destinationPath,
                                 const CompositeAudioMixPlan& plan, const QString& videoPath,
                                 const PublishExportFile& publish);

}  // namespace orvelle
