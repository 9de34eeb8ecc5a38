/*
 * Turns a timeline plan into one joined video by running FFmpeg once or more per segment and then
 * stream-copying the pieces together. encodeTimelineSegments checks the plan, fills a shared
 * context and starts runNextSegment, which handles one segment and is called again from that
 * segment's completion until none remain. A plain segment is a single encode, preceded by a native
 * pre-render where the clip needs one; a transition is two encodes followed by a crossfade.
 * Progress and timings gather in the shared context across all of these. Once the folder exists,
 * success and failure both remove it before the attempt's promise is settled.
 */
#include "export/model/timeline_segment_encode.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/number_format.h"
#include "core/path_join.h"
#include "export/model/export_failures.h"
#include "export/model/export_filter_builders.h"
#include "export/model/native_base_video_renderer.h"
#include "export/model/export_process.h"
#include "export/model/ffmpeg_frame_feeder.h"
#include "export/model/ffmpeg_stderr.h"
#include "export/model/file_tree.h"
#include "export/model/overlay_frame_pixels.h"
#include "util/model/child_process.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

// Counted over the whole attempt, not per segment: a plan of 25 frames in plain segments reports
// at 10, 20 and 25.
constexpr int64_t kTimelineSegmentEncodeProgressEveryFrames = 10;

// Call it only inside a catch block, since elsewhere there is no current exception to carry. It
// lets functions that return a future report a synchronous throw the same way as a later failure.
template <typename T>
QFuture<T> timelineSegmentEncodeFailedWithCurrentException() {
    return QtFuture::makeExceptionalFuture<T>(std::current_exception());
}

// Milliseconds in, FFmpeg seconds out: 1234.5 becomes "1.234500".
QString timelineSegmentEncodeSecondsText(double ms) {
    return QString::fromStdString(formatFixed(ms / 1000.0, 6));
}

// FFmpeg applies options to the next file named after them, so callers add these codec options
// after the last input and before the output path.
QStringList withVideoArgs(QStringList args, const std::vector<std::string>& videoArgs) {
    for (const std::string& token : videoArgs) {
        args << QString::fromStdString(token);
    }
    return args;
}

// One FFmpeg run of the export other than a segment encode (a crossfade, the concatenation).
QFuture<void> runExportFfmpeg(const ExportStepContext& step, const QString& ffmpegPath, const QStringList& arguments,
                              const QString& label) {
    // The label is captured by value because the failure handler can run after this function has
    // returned.
    return runExportFfmpegStep(step, ffmpegPath, arguments, [label](int exitCode, const QString& errorOutput) {
        throwVideoFfmpegFailure(label, exitCode, errorOutput);
    });
}

}  // namespace

QStringList soloSegmentEncodeArguments(const TimelineSegmentEncodeContext& in, const SoloSegmentEncode& segment,
                                       const QString& nativeBaseVideoPath) {
    // From here on, an empty path means that FFmpeg reads the clip's own source.
    const bool native = !nativeBaseVideoPath.isEmpty();
    const VideoClip& clip = *segment.clip;
    const MediaAsset& asset = *segment.asset;
    const QString tag = segment.tag;
    int64_t rotation = 0;
    if (!native && !isProjectedSphericalClip(asset, clip)) {
        // Reduced separately first, so no stored value can overflow the sum.
        rotation = ((asset.containerRotation % 360) + (clip.userRotation % 360) + 720) % 360;
    }
    std::string insta360Filter;
    std::optional<std::string> flatReframeFilter;
    // At most one of the two reframe filters is set: the flat one is tried only when the Insta360
    // builder returns nothing. The tag goes into both script names, so the two halves of a
    // transition do not overwrite each other's scripts.
    if (!native) {
        insta360Filter = buildInsta360ExportFilter(
            asset, in.calibration, clip, in.fps,
            joinPath(in.segmentFolder, QStringLiteral("reframe_") + tag + QStringLiteral(".cmd")), in.height, in.width);
        if (insta360Filter.empty()) {
            flatReframeFilter = buildFlatReframeFilter(
                asset, clip, in.fps,
                joinPath(in.segmentFolder, QStringLiteral("flat_reframe_") + tag + QStringLiteral(".cmd")), in.height,
                in.width);
        }
    }
    // Null pointers tell the two builders below that the picture is already rendered, so they add
    // no framing of the source.
    const MediaAsset* graphAsset = native ? nullptr : &asset;
    const VideoClip* graphClip = native ? nullptr : &clip;
    const std::string framing = baseScaleFilter(graphAsset, graphClip, flatReframeFilter, insta360Filter, in.height,
                                                in.width, segment.baseTailFilter);
    const std::string graph =
        buildOverlayCompositeGraph(graphAsset, graphClip, rotation, framing, in.calibration, in.region);
    // The pre-rendered picture already begins at the clip's in point, so seeking by sourceInMs
    // again would skip part of it.
    const QString seek = native ? QStringLiteral("0.000000") : timelineSegmentEncodeSecondsText(clip.sourceInMs);
    const QString input = native ? nativeBaseVideoPath : QString::fromStdString(asset.filePath);
    // Option order matters here. -noautorotate and -ss precede the first -i and act on the video
    // input; without the former, FFmpeg could apply the container rotation that the graph already
    // handles. Raw video has no header, so its pixel format, rate and size must be stated before
    // the second -i, and a mismatch with the bytes written to the pipe would shift every following
    // frame. The segment carries no sound.
    QStringList args{QStringLiteral("-y"),
                     QStringLiteral("-noautorotate"),
                     QStringLiteral("-ss"),
                     seek,
                     QStringLiteral("-i"),
                     ffmpegInputPath(input),
                     QStringLiteral("-f"),
                     QStringLiteral("rawvideo"),
                     QStringLiteral("-pix_fmt"),
                     QString::fromLatin1(kOverlayFramePixelFormat),
                     QStringLiteral("-framerate"),
                     QString::number(in.fps),
                     QStringLiteral("-video_size"),
                     QStringLiteral("%1x%2").arg(in.region.width).arg(in.region.height),
                     QStringLiteral("-i"),
                     QStringLiteral("pipe:0"),
                     QStringLiteral("-filter_complex"),
                     QString::fromStdString(graph),
                     QStringLiteral("-map"),
                     QStringLiteral("[out]"),
                     QStringLiteral("-an")};
    args = withVideoArgs(std::move(args), in.videoArgs);
    // Both limits are given, and FFmpeg stops at whichever it reaches first. The fixed pixel
    // format and rate keep the segment files alike, which the stream copy at the end relies on.
    args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-r") << QString::number(in.fps)
         << QStringLiteral("-frames:v") << QString::number(segment.outputFrameCount) << QStringLiteral("-t")
         << timelineSegmentEncodeSecondsText(segment.outputDurationMs) << QStringLiteral("-f")
         << QStringLiteral("mpegts") << ffmpegInputPath(segment.outputTsPath);
    return args;
}

namespace {

// Builds the arguments off the UI thread, then runs the encode fed with the segment's frames.
QFuture<void> encodeSegmentFrom(const std::shared_ptr<TimelineSegmentEncodeContext>& context,
                                const SoloSegmentEncode& segment, const QString& nativeBaseVideoPath) {
    // A copy of the settings only: the worker must not read the context while the UI thread
    // updates its progress, nor hold the UI thread's callbacks.
    TimelineSegmentEncodeContext settings;
    settings.videoArgs = context->videoArgs;
    settings.fps = context->fps;
    settings.width = context->width;
    settings.height = context->height;
    settings.calibration = context->calibration;
    settings.region = context->region;
    settings.segmentFolder = context->segmentFolder;
    // The lambda holds its own copies, so it stays valid after this function returns. Building the
    // arguments also writes the reframe scripts, and that file work belongs on the worker.
    QFuture<QStringList> built = QtConcurrent::run([settings, segment, nativeBaseVideoPath] {
        return soloSegmentEncodeArguments(settings, segment, nativeBaseVideoPath);
    });
    auto promise = startedPromise<void>();
    whenFutureEnds<QStringList>(built, context->step.registry, [context, segment, promise](QFuture<QStringList> ready) {
        CompositeEncodeRequest request;
        try {
            // One try covers both a filter builder's failure on the worker and a cancel that came
            // in while it ran, so FFmpeg is not started in either case.
            request.arguments = takeFutureValue(std::move(ready));
            context->step.throwIfCanceled();
        } catch (...) {
            finishWithFailure(*promise, std::current_exception());
            return;
        }
        request.ffmpegPath = context->ffmpegPath;
        request.frameBytes = overlayFrameByteCount(context->region);
        request.renderFrame = context->renderFrame;
        request.framesAhead = context->framesAhead;
        request.frameCount = segment.outputFrameCount;
        // The segment's place in the export's whole frame sequence, not zero, so the overlay drawn
        // matches the timeline position.
        request.startFrame = segment.startFrame;
        request.label = QStringLiteral("FFmpeg timeline segment ") + segment.tag;
        // One unit per frame written. unitsDone moves on every frame, while the callback to the
        // owner is held back to every tenth frame and the one that reaches totalFrames.
        request.onFrameWritten = [context](int64_t) {
            context->unitsDone += 1.0;
            context->framesWritten += 1;
            if (context->framesWritten % kTimelineSegmentEncodeProgressEveryFrames == 0 ||
                context->framesWritten == context->totalFrames) {
                context->reportProgress();
            }
        };
        // Added up rather than assigned, because the context outlives the segment and the
        // attempt's result reports the sums.
        request.onTimings = [context](int64_t overlayNs, int64_t pipeNs) {
            context->overlayRenderNs += overlayNs;
            context->pipeWriteNs += pipeNs;
        };
        // Only success or failure is passed on. The segment's own result is dropped, since
        // concatenateSegments builds the attempt's result from the sums in the context.
        whenFutureEnds<CompositeEncodeResult>(encodeComposite(context->step, request), context->step.registry,
                                              [promise](QFuture<CompositeEncodeResult> encoded) {
                                                  if (std::exception_ptr failure = futureFailure(std::move(encoded))) {
                                                      finishWithFailure(*promise, failure);
                                                  } else {
                                                      promise->finish();
                                                  }
                                              });
    });
    return promise->future();
}

// A null clip or asset gives false, so the incoming side of a segment without a transition can be
// passed in unchecked.
bool needsNativeRenderer(const VideoClip::Ptr& clip, const MediaAsset::Ptr& asset) {
    return clip && asset && usesNativeBaseVideo(*asset, *clip);
}

// One encoding attempt, from the segment folder's creation to its removal.
struct SegmentsRun {
    std::shared_ptr<TimelineSegmentEncodeContext> context;
    std::vector<TimelineCompositeExportSegment> segments;
    QString joinedVideoPath;
    // Index of the segment being worked on. It advances only after all FFmpeg runs of that segment
    // have succeeded.
    size_t next = 0;
    std::shared_ptr<QPromise<CompositeEncodeResult>> promise = startedPromise<CompositeEncodeResult>();

    // Encodes, crossfades and the concat list all take their names from here and so agree on them:
    // segment 3 is timeline_3.ts, and its transition halves are timeline_3_a.ts and
    // timeline_3_b.ts.
    QString tsPathFor(const QString& name) const {
        return joinPath(context->segmentFolder, QStringLiteral("timeline_") + name + QStringLiteral(".ts"));
    }

    // Needs the context to be set; a failure during setup, when it may not be, finishes the
    // promise directly instead. The folder goes first, so whoever reacts to the failure no longer
    // finds it.
    void fail(std::exception_ptr error) {
        removeTreeQuietly(context->segmentFolder);
        finishWithFailure(*promise, std::move(error));
    }
};

// Declared early because the completion of a segment calls it again: the walk over the plan is a
// chain of continuations, not a loop.
void runNextSegment(const std::shared_ptr<SegmentsRun>& run);

// Continues with `then` once `step` succeeded; fails the attempt otherwise.
void afterStep(const std::shared_ptr<SegmentsRun>& run, QFuture<void> step, std::function<void()> then) {
    whenFutureEnds<void>(std::move(step), run->context->step.registry,
                         [run, then = std::move(then)](QFuture<void> ended) {
                             if (std::exception_ptr failure = futureFailure(std::move(ended))) {
                                 run->fail(failure);
                                 return;
                             }
                             // This runs from a future's completion, where no caller is left to
                             // catch. Without the catch, a throw while starting the next step
                             // would leave the attempt's promise unsettled.
                             try {
                                 then();
                             } catch (...) {
                                 run->fail(std::current_exception());
                             }
                         });
}

// Requires the transition, the incoming clip and the incoming asset, which runNextSegment has
// checked. Both halves get the same start frame, frame count and duration, so they carry the same
// overlay frames and line up in the crossfade.
void encodeTransitionSegment(const std::shared_ptr<SegmentsRun>& run, const TimelineCompositeExportSegment& segment) {
    const auto& context = run->context;
    const QString index = QString::number(segment.index);
    const VideoClip& outgoing = *segment.clip;
    const double durationMs = std::max(outgoing.sourceOutMs - outgoing.sourceInMs, 0.0);
    // The outgoing source may end inside the transition: play what there is, then hold its last
    // frame. An asset without a known length is taken as long enough.
    const double assetMs = segment.asset->durationMs;
    // With a source range of 4000 to 6000 ms and an asset of 5500 ms, the end becomes 5500 and the
    // tail filter below holds the last frame for the missing 500 ms. With an unknown length the
    // end stays at 6000 and nothing is held.
    const double outgoingEndMs = assetMs > 0.0 ? std::min(outgoing.sourceOutMs, assetMs) : outgoing.sourceOutMs;
    VideoClip::Changes firstChanges;
    firstChanges.sourceOutMs = outgoingEndMs;
    SoloSegmentEncode first{outgoing.copyWith(firstChanges),
                            segment.asset,
                            segment.startFrame,
                            segment.frameCount,
                            durationMs,
                            index + QStringLiteral("_a"),
                            run->tsPathFor(index + QStringLiteral("_a")),
                            tpadTail(0.0, std::max(outgoing.sourceOutMs - outgoingEndMs, 0.0))};
    // The incoming clip may start before its source does: hold its first frame until it begins.
    const VideoClip& incoming = *segment.incomingClip;
    // An in point of -300 ms is raised to 0, as there is no source to seek to before that, and the
    // 300 ms cut off come back as a held first frame at the start of the half.
    VideoClip::Changes secondChanges;
    secondChanges.sourceInMs = std::max(incoming.sourceInMs, 0.0);
    SoloSegmentEncode second{incoming.copyWith(secondChanges),
                             segment.incomingAsset,
                             segment.startFrame,
                             segment.frameCount,
                             durationMs,
                             index + QStringLiteral("_b"),
                             run->tsPathFor(index + QStringLiteral("_b")),
                             tpadTail(std::max(-incoming.sourceInMs, 0.0), 0.0)};
    const TimelineTransition transition = *segment.transition;
    // Nested rather than started together, so the second encode begins only when the first has
    // ended, and the crossfade only when both files are complete.
    afterStep(run, encodeSoloSegmentToTs(context, first), [run, second, first, index, durationMs, transition] {
        afterStep(run, encodeSoloSegmentToTs(run->context, second),
                  [run, first, second, index, durationMs, transition] {
                      const auto& context = run->context;
                      // The output takes the bare index as its name, so the concat list refers to
                      // it exactly as it does to a plain segment.
                      afterStep(run,
                                encodeTransitionXfade(context->step, context->videoArgs, context->ffmpegPath,
                                                      context->fps, first.outputTsPath, second.outputTsPath, durationMs,
                                                      run->tsPathFor(index), index, transition),
                                [run] {
                                    ++run->next;
                                    runNextSegment(run);
                                });
                  });
    });
}

// FFmpeg's format probe takes a transport stream for MPEG-TS only from ten 204-byte blocks on;
// a segment of one to three small frames stays below that, can be taken for an MPEG program
// stream, and the concat reader then drops it. Null packets, the stream's own stuffing that every
// reader skips, bring such a file up to a size the probe recognises.
void stuffShortTransportStream(const QString& path) {
    // The target is 16 x 188 = 3008 bytes, above the 10 x 204 = 2040 the probe needs. A file of 5
    // packets (940 bytes) gets 11 more.
    constexpr qint64 kPacketSize = 188;
    constexpr qint64 kMinimumPackets = 16;
    QFile file(path);
    // A file that does not exist is left alone; opening it for appending would create one that
    // holds nothing but stuffing.
    if (!file.exists() || file.size() >= kPacketSize * kMinimumPackets) {
        return;
    }
    QByteArray nullPacket(kPacketSize, static_cast<char>(0xFF));
    // The four header bytes of an MPEG-TS null packet: sync byte 0x47, then packet identifier
    // 0x1FFF, which the standard reserves for stuffing, then payload only with continuity counter
    // 0. The 0xFF fill is the payload.
    nullPacket[0] = 0x47;
    nullPacket[1] = 0x1F;
    nullPacket[2] = static_cast<char>(0xFF);
    nullPacket[3] = 0x10;
    QByteArray stuffing;
    for (qint64 size = file.size(); size < kPacketSize * kMinimumPackets; size += kPacketSize) {
        stuffing += nullPacket;
    }
    // Appending keeps the encoded packets in place and adds the stuffing after them. The flush
    // makes a failed write, such as on a full disk, show up here instead of going unnoticed when
    // the file closes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(stuffing) != stuffing.size() ||
        !file.flush()) {
        throw std::runtime_error("Could not write the segment " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
}

// Runs once all segments are encoded. A throw from here is caught by runNextSegment, which fails
// the attempt.
void concatenateSegments(const std::shared_ptr<SegmentsRun>& run) {
    const auto& context = run->context;
    context->step.throwIfCanceled();
    QStringList lines;
    for (const TimelineCompositeExportSegment& segment : run->segments) {
        QString path = run->tsPathFor(QString::number(segment.index));
        // Must come before the quoting below, since a path with escaped quotes no longer names the
        // file on disk.
        stuffShortTransportStream(path);
        // The concat reader's quoting: close the quote, an escaped quote, open it again.
        path.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        lines << QStringLiteral("file '") + path + QLatin1Char('\'');
    }
    const QString listPath = joinPath(context->segmentFolder, QStringLiteral("segments.txt"));
    QFile list(listPath);
    const QByteArray content = lines.join(QLatin1Char('\n')).toUtf8();
    // NewOnly refuses to overwrite: the folder belongs to this attempt alone, so a list already
    // there is an error. Comparing the byte count catches a short write, which would otherwise
    // drop segments from the end.
    if (!list.open(QIODevice::WriteOnly | QIODevice::NewOnly) || list.write(content) != content.size() ||
        !list.flush()) {
        throw std::runtime_error("Could not write the segment list " + listPath.toStdString() + ": " +
                                 list.errorString().toStdString());
    }
    // FFmpeg opens the list by name next, so it is completely written and closed first.
    list.close();
    // The list holds full paths, which the concat reader rejects unless -safe is 0. Stream copy
    // avoids a second encode, but needs segments with matching streams; they share one set of
    // codec options, rate and pixel format. Metadata and chapters are dropped, and +faststart
    // moves the MP4 index to the front of the file.
    const QStringList args{QStringLiteral("-y"),         QStringLiteral("-f"),
                           QStringLiteral("concat"),     QStringLiteral("-safe"),
                           QStringLiteral("0"),          QStringLiteral("-i"),
                           ffmpegInputPath(listPath),    QStringLiteral("-c"),
                           QStringLiteral("copy"),       QStringLiteral("-map_metadata"),
                           QStringLiteral("-1"),         QStringLiteral("-map_chapters"),
                           QStringLiteral("-1"),         QStringLiteral("-movflags"),
                           QStringLiteral("+faststart"), ffmpegInputPath(run->joinedVideoPath)};
    afterStep(run, runExportFfmpeg(context->step, context->ffmpegPath, args, QStringLiteral("FFmpeg timeline concat")),
              [run] {
                  const auto& context = run->context;
                  // Reports a full 1.0 whatever the unit count came to, as the counted units need
                  // not end exactly on the total.
                  if (context->onProgress) {
                      context->onProgress(1.0);
                  }
                  // Only now are the segment files no longer needed. The folder is removed before
                  // the result is delivered, so the receiver finds just the joined video.
                  removeTreeQuietly(context->segmentFolder);
                  // Nanoseconds are cut to whole milliseconds after summing, so rounding does not
                  // build up per segment: 1999999 ns gives 1.
                  finishWith(*run->promise,
                             CompositeEncodeResult{context->overlayRenderNs / 1000000, context->pipeWriteNs / 1000000,
                                                   static_cast<int64_t>(run->segments.size())});
              });
}

void runNextSegment(const std::shared_ptr<SegmentsRun>& run) {
    try {
        if (run->next >= run->segments.size()) {
            concatenateSegments(run);
            return;
        }
        run->context->step.throwIfCanceled();
        const TimelineCompositeExportSegment& segment = run->segments[run->next];
        // A transition lacking its incoming clip or asset is not crossfaded; the segment is
        // encoded as a plain one.
        if (segment.transition && segment.incomingClip && segment.incomingAsset) {
            encodeTransitionSegment(run, segment);
            return;
        }
        const QString index = QString::number(segment.index);
        const SoloSegmentEncode solo{segment.clip,
                                     segment.asset,
                                     segment.startFrame,
                                     segment.frameCount,
                                     std::max(segment.clip->sourceOutMs - segment.clip->sourceInMs, 0.0),
                                     index,
                                     run->tsPathFor(index),
                                     segment.edgeFadeFilter};
        afterStep(run, encodeSoloSegmentToTs(run->context, solo), [run] {
            ++run->next;
            runNextSegment(run);
        });
    } catch (...) {
        // Covers a cancel between segments, a failure to start an encode and a failed
        // concatenation, all of which end the attempt and remove its folder.
        run->fail(std::current_exception());
    }
}

}  // namespace

// Works in one or two stages. Most of the job is encodeSegmentFrom; a clip that needs the native
// renderer is first rendered to an MP4 in the segment folder, and that file then takes the place
// of the source.
QFuture<void> encodeSoloSegmentToTs(const std::shared_ptr<TimelineSegmentEncodeContext>& context,
                                    const SoloSegmentEncode& segment) {
    if (!needsNativeRenderer(segment.clip, segment.asset)) {
        return encodeSegmentFrom(context, segment, QString());
    }
    // encodeTimelineSegments turns such a plan down before it starts, but this function can also
    // be called directly, so the check is repeated.
    if (!context->renderNativeBaseVideo) {
        return QtFuture::makeExceptionalFuture<void>(
            std::make_exception_ptr(NativeBaseVideoUnavailable(segment.asset->filePath)));
    }
    NativeBaseVideoJob job{
        *segment.asset,
        *segment.clip,
        context->calibration,
        context->fps,
        context->width,
        context->height,
        joinPath(context->segmentFolder, QStringLiteral("native_insta360_") + segment.tag + QStringLiteral(".mp4")),
        {}};
    const double frames = static_cast<double>(segment.outputFrameCount);
    // Reports without changing unitsDone, so repeated calls do not add up. With 100 units done, 60
    // frames in this segment, 400 units in total and the render half finished, it reports (100 +
    // 30) / 400 = 0.325.
    job.onProgress = [context, frames](double progress) {
        if (context->onProgress && context->unitsTotal > 0.0) {
            context->onProgress(std::clamp(
                (context->unitsDone + frames * std::clamp(progress, 0.0, 1.0)) / context->unitsTotal, 0.0, 1.0));
        }
    };
    job.isCancelRequested = nativeBaseVideoCancelCheck(context->step.throwIfCanceled);
    QFuture<QString> rendered;
    // The renderer may throw before it returns a future; the caller gets a failed future either
    // way.
    try {
        rendered = context->renderNativeBaseVideo(job);
    } catch (...) {
        return timelineSegmentEncodeFailedWithCurrentException<void>();
    }
    auto promise = startedPromise<void>();
    whenFutureEnds<QString>(
        rendered, context->step.registry, [context, segment, frames, promise](QFuture<QString> done) {
            QString basePath;
            try {
                basePath = takeFutureValue(std::move(done));
                context->step.throwIfCanceled();
            } catch (...) {
                finishWithFailure(*promise, std::current_exception());
                return;
            }
            // The finished render counts as one unit per frame. The encode that follows adds the
            // same number again as it writes, which matches the doubled share given to native
            // clips in unitsTotal.
            context->unitsDone += frames;
            context->reportProgress();
            whenFutureEnds<void>(encodeSegmentFrom(context, segment, basePath), context->step.registry,
                                 [promise](QFuture<void> encoded) { settlePromiseFrom(*promise, std::move(encoded)); });
        });
    return promise->future();
}

QFuture<CompositeEncodeResult> encodeTimelineSegments(const ExportStepContext& step,
                                                      const TimelineSegmentsEncodeRequest& request) {
    auto run = std::make_shared<SegmentsRun>();
    // Taken before anything can fail, so both return paths hand out the same future and an early
    // failure reaches the caller through it rather than as a throw.
    QFuture<CompositeEncodeResult> answer = run->promise->future();
    try {
        if (request.segments.empty()) {
            throw std::runtime_error("Could not determine timeline duration for export.");
        }
        auto context = std::make_shared<TimelineSegmentEncodeContext>();
        for (const TimelineCompositeExportSegment& segment : request.segments) {
            const bool native = needsNativeRenderer(segment.clip, segment.asset);
            // Checked for the whole plan before anything runs: a clip that cannot be rendered
            // must not cost the encodes of the segments before it, nor leave their files.
            if (!request.renderNativeBaseVideo) {
                if (native) {
                    throw NativeBaseVideoUnavailable(segment.asset->filePath);
                }
                if (needsNativeRenderer(segment.incomingClip, segment.incomingAsset)) {
                    throw NativeBaseVideoUnavailable(segment.incomingAsset->filePath);
                }
            }
            context->totalFrames += segment.frameCount;
            // A native segment of 120 frames counts 240 units, half for the render and half for
            // the encode. Only the segment's main clip is looked at here, not the incoming one.
            context->unitsTotal += static_cast<double>(native ? segment.frameCount * 2 : segment.frameCount);
        }
        context->step = step;
        context->ffmpegPath = request.ffmpegPath;
        context->videoArgs = request.plan.videoArgs;
        context->fps = request.fps;
        context->width = request.width;
        context->height = request.height;
        context->calibration = request.calibration;
        context->region = request.region;
        context->renderFrame = request.renderFrame;
        context->framesAhead = request.framesAhead;
        context->onProgress = request.onProgress;
        context->renderNativeBaseVideo = request.renderNativeBaseVideo;
        context->flushThreshold = stdinFlushThreshold(overlayFrameByteCount(request.region));
        // Created after the plan has passed its checks, so a rejected plan leaves no folder
        // behind.
        context->segmentFolder = makeUniqueFolder(QDir::tempPath(), QStringLiteral("orvelle_composite_"));
        run->context = std::move(context);
        run->segments = request.segments;
        run->joinedVideoPath = request.joinedVideoPath;
    } catch (...) {
        finishWithFailure(*run->promise, std::current_exception());
        return answer;
    }
    // Outside the try on purpose of ownership: from here runNextSegment catches its own failures
    // and settles the promise through fail, which also removes the folder.
    runNextSegment(run);
    return answer;
}

QFuture<void> encodeTransitionXfade(const ExportStepContext& step, const std::vector<std::string>& videoArgs,
                                    const QString& ffmpegPath, int64_t fps, const QString& firstHalfPath,
                                    const QString& secondHalfPath, double durationMs, const QString& outputPath,
                                    const QString& tag, const TimelineTransition& transition) {
    // The fade lasts as long as the segment and starts at offset 0: for 500 ms the graph holds
    // duration=0.500000:offset=0, so the blend runs from the first frame to the last.
    const QString duration = timelineSegmentEncodeSecondsText(durationMs);
    // xfade refuses inputs whose time bases differ, so both halves are first set to the same one.
    const QString graph = QStringLiteral("[0:v]settb=AVTB[a];[1:v]settb=AVTB[b];[a][b]xfade=transition=") +
                          QString::fromStdString(xfadeNameFor(transition)) + QStringLiteral(":duration=") + duration +
                          QStringLiteral(":offset=0[out]");
    QStringList args =
        withVideoArgs({QStringLiteral("-y"), QStringLiteral("-i"), ffmpegInputPath(firstHalfPath), QStringLiteral("-i"),
                       ffmpegInputPath(secondHalfPath), QStringLiteral("-filter_complex"), graph,
                       QStringLiteral("-map"), QStringLiteral("[out]"), QStringLiteral("-an")},
                      videoArgs);
    // Rate, pixel format and container match those of a plain segment, so the result can be joined
    // by stream copy.
    args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-r") << QString::number(fps)
         << QStringLiteral("-t") << duration << QStringLiteral("-f") << QStringLiteral("mpegts")
         << ffmpegInputPath(outputPath);
    // A cancel is returned as a failed future, as this function's callers wait on its result
    // instead of catching.
    try {
        step.throwIfCanceled();
    } catch (...) {
        return timelineSegmentEncodeFailedWithCurrentException<void>();
    }
    return runExportFfmpeg(step, ffmpegPath, args, QStringLiteral("FFmpeg transition xfade segment ") + tag);
}

}  // namespace orvelle
