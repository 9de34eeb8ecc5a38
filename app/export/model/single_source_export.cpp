/*
 * Runs the export of one video with its overlays as a chain of asynchronous steps on a single
 * shared object. Control goes from begin through the FFmpeg lookup, the sizes and telemetry
 * snapshots, the audio plan, the base picture, the filter graph and the encode to the mix, the
 * publishing and the final report. Each step fills members that later ones read, so their order
 * matters. Audio work can run beside the video, and videoEncoding_ marks the video branch as busy
 * so that the run is not settled under it.
 */
#include "export/model/single_source_export.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "analytics/model/desktop_analytics.h"
#include "core/number_format.h"
#include "core/path_join.h"
#include "export/model/audio_mix_steps.h"
#include "export/model/composite_audio_mix_plan.h"
#include "export/model/native_base_video_renderer.h"
#include "export/model/composite_encode.h"
#include "export/model/encoder_plans.h"
#include "export/model/export_analytics.h"
#include "export/model/export_filter_builders.h"
#include "export/model/export_output.h"
#include "export/model/export_resolution_options.h"
#include "export/model/export_run_steps.h"
#include "export/model/overlay_frame_pixels.h"
#include "project/model/output_geometry.h"
#include "export/model/single_source_encode.h"
#include "export/model/single_source_frames.h"
#include "export/model/single_source_overlays.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_dataset.h"
#include "project/model/canvas_output.h"
#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"

namespace orvelle {

namespace {

const QString kPreparingText = QStringLiteral("Preparing composite export...");
const QString kTelemetryText = QStringLiteral("Preparing telemetry frames...");
const QString kNativeText = QStringLiteral("Rendering native Insta360 base video...");
const QString kEncodingText = QStringLiteral("Rendering overlays and encoding...");
const QString kMixingText = QStringLiteral("Mixing timeline audio...");
constexpr const char* kNoDurationMessage = "Could not determine video duration for export. Try reloading the video.";

// Shares of the progress bar. A native render reports from 0.03 to 0.48 and the encode then starts
// at 0.48; without one the encode starts at 0.03. It ends at 0.9 when a mix follows, else at
// 0.985.
constexpr double kEncodeStart = 0.03;
constexpr double kEncodeStartAfterNative = 0.48;
constexpr double kEncodeEndBeforeMix = 0.9;
constexpr double kEncodeEnd = 0.985;

// The two reframe filters, built on a worker since they write their scripts.
struct ReframeFilters {
    std::string insta360;
    // Left unset when insta360 holds a filter.
    std::optional<std::string> flat;
};

// Takes a fraction and leaves the percent sign to the caller: 0.256 gives "26".
QString percentText(double fraction) {
    return QString::fromStdString(formatFixed(fraction * 100.0, 0));
}

// One decimal and no unit: 12345 ms gives "12.3".
QString secondsText(int64_t ms) {
    return QString::fromStdString(formatFixed(static_cast<double>(ms) / 1000.0, 1));
}

// One export from the status's beginning to its completion. Owned by the continuations; settles
// its promise once.
class SingleSourceExportRun : public ExportRunSteps<SingleSourceExportRun> {
public:
    SingleSourceExportRun(OverlayExportController& controller, std::shared_ptr<ExportContext> context,
                          SingleSourceExportRequest request, SingleSourceExportServices services)
        : ExportRunSteps(controller, std::move(context)),
          project_(models_.project),
          request_(std::move(request)),
          services_(std::move(services)) {}

    // Looks up the clip first, because the source height, and with it the export height, depends
    // on it. The future handed back is the one concludeExport makes from the promise, not the
    // promise's own.
    QFuture<void> begin() {
        controller_.clearCancelRequest();
        studio_.startExport(kPreparingText);
        startTime_ = std::chrono::steady_clock::now();
        clip_ = videoClipForSourcePath(project_, request_.videoPath.toStdString());
        // Without a matching clip both pointers stay null and the run falls back on the loaded
        // video's own size and rotation.
        if (clip_) {
            asset_ = project_.assetById(clip_->assetId);
        }
        exportHeight_ = effectiveExportHeight(studio_.exportResolution(), static_cast<int>(sourceHeight()));
        const std::string label = exportHeight_ ? std::to_string(*exportHeight_) + "p" : std::string("original");
        controller_.analytics().track("export_started", commonProperties(Json::object(), label));
        // A cancel or failure reports the common map alone.
        QFuture<void> concluded = controller_.concludeExport(context_, commonProperties(Json::object(), std::nullopt),
                                                             record_, promise_->future());
        // Started only now, when concludeExport already holds the promise's future, so the
        // conclusion is attached before the first step can fail.
        guarded([this] { start(); });
        return concluded;
    }

private:
    // The part of the analytics map that the start, the cancel or failure and the completion
    // share; only the extra values and the resolution differ between them.
    Json commonProperties(const Json& extra, const std::optional<std::string>& resolution) const {
        return exportAnalyticsProperties(request_.dataMode, request_.dataset.get(), "composite", request_.overlays,
                                         studio_, extra, resolution);
    }

    // Both are needed: a clip whose asset is not found is treated like a video without a project
    // clip. Code that dereferences clip_ or asset_ relies on this check having passed.
    bool hasSourceRecord() const { return clip_ && asset_; }

    bool needsNativeBaseVideo() const { return hasSourceRecord() && usesNativeBaseVideo(*asset_, *clip_); }

    // The height the chips were offered for: the clip's reference height, else the loaded video's.
    int64_t sourceHeight() const {
        return hasSourceRecord() ? project_.outputSizeForClip(clip_.get()).height : studio_.displayVideoHeight();
    }

    void start() {
        // Nothing to run such a clip through yet: said before any FFmpeg run, so no file is left.
        if (needsNativeBaseVideo() && !services_.renderNativeBaseVideo) {
            throw NativeBaseVideoUnavailable(asset_->filePath);
        }
        // Comes before the steps that create this run's own temporary files.
        after(cleanupStaleExportTemp(), [this] { resolveFfmpeg(); });
    }

    void resolveFfmpeg() {
        resolveFfmpegThen(services_.probeCapabilities, [this] {
            controller_.notifyChanged();
            prepare();
        });
    }

    // Works out what the encode needs, in order of dependence: rate and duration give the frame
    // count, the output size gives the overlay layouts and their region, and the frame count and
    // rate give the snapshots.
    void prepare() {
        const TelemetryDataset* dataset = request_.dataset.get();
        fps_ = singleSourceFps(dataset, asset_.get());
        durationSeconds_ = singleSourceDurationSeconds(dataset, clip_.get());
        // Written as a negation so that a NaN duration is refused along with zero and negative
        // ones.
        if (!(durationSeconds_ > 0.0)) {
            throw std::runtime_error(kNoDurationMessage);
        }
        frameCount_ = singleSourceFrameCount(durationSeconds_, fps_);
        chooseOutputSize();
        chooseRotation();

        layouts_ = compositeOverlayLayouts(
            height_, width_, [this](std::string_view id) { return studio_.overlayState(id); }, request_.overlays);
        // The graph has an overlay input even when nothing is to be drawn, so an export without
        // overlays pipes a 1 x 1 region at the top left corner.
        region_ = layouts_.empty() ? OverlayRegion{0, 0, 1, 1} : overlayRegionFor(layouts_, height_, width_);

        studio_.setExportStatus(kTelemetryText, 0.0);
        QElapsedTimer snapshotTimer;
        snapshotTimer.start();
        // One snapshot for each output frame, spaced by the frame duration (40 ms at 25 fps). They
        // are built within this step, so the cancel check is handed in to let a long build stop.
        snapshots_ = buildTelemetrySnapshots(request_.dataMode, dataset, studio_, frameCount_,
                                             1000.0 / static_cast<double>(fps_), steps_.throwIfCanceled);
        snapshotBuildMs_ = snapshotTimer.elapsed();

        // The name carries the real output height, for example "_composite_720p", also when no
        // height was chosen.
        destination_ =
            exportDestinationFor(request_.videoPath, QStringLiteral("_composite_%1p").arg(height_), request_.folder);
        prepareOutputThen(destination_, [this] { planAudio(); });
    }

    // Sets width_ and height_ from the project canvas when the video belongs to a project clip,
    // otherwise from the loaded video's display size. The layouts, the region and the file name
    // are derived from the result, so it has to run before them.
    void chooseOutputSize() {
        const std::optional<int> chosenHeight = exportHeight_;
        if (hasSourceRecord()) {
            // The project's own canvas wins and the source canvas is the fallback. Either one is
            // tied to the clip's reference size before the output size is taken from it.
            const ProjectCanvas::Ptr canvas = project_.canvas() ? project_.canvas() : project_.sourceCanvas();
            const PixelSize reference = project_.outputSizeForClip(clip_.get());
            const PixelSize size =
                canvasOutputSize(*canvas->withReferenceSize(reference.width, reference.height), reference.width,
                                 reference.height, chosenHeight ? std::optional<int64_t>(*chosenHeight) : std::nullopt);
            width_ = size.width;
            height_ = size.height;
            return;
        }
        const int64_t displayWidth = studio_.displayVideoWidth();
        const int64_t displayHeight = studio_.displayVideoHeight();
        if (!chosenHeight) {
            width_ = evenOutputDimension(displayWidth);
            height_ = evenOutputDimension(displayHeight);
            return;
        }
        height_ = *chosenHeight;
        // Keeps the display shape: 1920 x 1080 at a chosen height of 720 gives 1920 * 720 / 1080 =
        // 1280. The lower bound of 1 avoids a division by zero while the display height is 0.
        width_ = evenOutputDimension(
            static_cast<int64_t>(std::llround(static_cast<double>(displayWidth) * static_cast<double>(*chosenHeight) /
                                              static_cast<double>(std::max<int64_t>(displayHeight, 1)))));
    }

    // A video without a project clip uses the rotation set in the studio, and a projected
    // spherical clip gets none.
    void chooseRotation() {
        if (!hasSourceRecord()) {
            rotation_ = studio_.videoRotation();
        } else if (isProjectedSphericalClip(*asset_, *clip_)) {
            rotation_ = 0;
        } else {
            // Reduced separately first, so no stored value can overflow the sum.
            rotation_ = normalizeRotation(asset_->containerRotation % 360 + clip_->userRotation % 360);
        }
    }

    // Decides whether the encode carries the source's sound or leaves it to a later mix. Where
    // that depends on which layers survive the preflight, the video waits for the answer;
    // otherwise both run side by side.
    void planAudio() {
        CompositeAudioMixOptions options;
        // A video without a project clip counts as having its linked audio switched on.
        options.fallbackLinkedAudioEnabled = clip_ ? clip_->linkedAudioEnabled : true;
        options.fallbackVideoAudioPath = request_.videoPath.toStdString();
        const CompositeAudioMixPlan plan = buildCompositeAudioMixPlan(
            project_.audioAssets(), project_.assets(), *project_.timeline(), durationSeconds_ * 1000.0, options);
        workVideoPath_ = record_->output->workFilePath(QStringLiteral("video.mp4"));
        if (!preflightCanRunBesideVideo(plan)) {
            after(preflightAudioMix(plan, ffmpegPath_, steps_), [this](CompositeAudioMixPlan preflighted) {
                audioPlan_ = std::move(preflighted);
                // With no layer left there is nothing to mix, so the encode copies the source's
                // sound itself and its progress may run up to 0.985.
                encodeWithoutSound_ = !audioPlan_.layers.empty();
                encodeEnd_ = audioPlan_.layers.empty() ? kEncodeEnd : kEncodeEndBeforeMix;
                startAudioMixBeside(audioPlan_);
                makeBaseVideo();
            });
            return;
        }
        // The video is encoded without sound while the layers' files are probed.
        encodeWithoutSound_ = true;
        encodeEnd_ = kEncodeEndBeforeMix;
        // The plan and the progress end are not final after this call. The encode's continuation
        // therefore goes through afterAudioPreflight before it uses audioPlan_.
        preflightAudioBeside(plan, audioPlan_, encodeEnd_, kEncodeEnd);
        makeBaseVideo();
    }

    // Whether the video may be encoded without sound before the preflight has answered. When the
    // preflight drops every layer, the encode would otherwise copy the first audio stream of its
    // input, so that is safe only when that input is a dropped layer's own file (which then has
    // no audio stream); a required layer is never dropped (it fails the export or is mixed).
    bool preflightCanRunBesideVideo(const CompositeAudioMixPlan& plan) const {
        // With no layers nothing would be mixed later, so a silent encode would lose the sound
        // that the other path copies from the source.
        if (plan.layers.empty()) {
            return false;
        }
        const std::string input = request_.videoPath.toStdString();
        // A native render makes the encode read another file than the requested video, so
        // comparing the layers with that path would prove nothing.
        const bool copiesNoSound = !needsNativeBaseVideo() &&
                                   std::all_of(plan.layers.begin(), plan.layers.end(),
                                               [&](const AudioMixLayer& layer) { return layer.inputPath == input; });
        // One optional layer from another file makes the video wait for the preflight; adding a
        // required layer lets it start at once.
        return copiesNoSound || std::any_of(plan.layers.begin(), plan.layers.end(),
                                            [](const AudioMixLayer& layer) { return !layer.optional; });
    }

    // Settles which file the encode reads: the requested video itself, or a render of it that the
    // host makes first. start() has already refused a clip that needs the render when there is no
    // service for it, so the call below has a target.
    void makeBaseVideo() {
        videoInputPath_ = request_.videoPath;
        if (!needsNativeBaseVideo()) {
            buildFilterGraph();
            return;
        }
        studio_.setExportStatus(kNativeText, 0.0);
        NativeBaseVideoJob job;
        job.asset = *asset_;
        job.clip = *clip_;
        job.calibration = studio_.previewCalibration();
        job.fps = fps_;
        job.width = width_;
        job.height = height_;
        job.outputPath = joinPath(QDir::tempPath(),
                                  exportTempStem(QStringLiteral("orvelle_insta360_native_")) + QStringLiteral(".mp4"));
        // Listed before it exists, so a cancel during the render removes a partial file too.
        record_->temporaryFiles << job.outputPath;
        StudioState& studio = studio_;
        // Holds the studio state alone, so the progress callback does not keep the run alive.
        job.onProgress = [&studio](double progress) {
            reportExportProgress(studio, kNativeText, progress, kEncodeStartAfterNative, kEncodeStart);
        };
        job.isCancelRequested = nativeBaseVideoCancelCheck(steps_.throwIfCanceled);
        QFuture<QString> rendered = services_.renderNativeBaseVideo(job);
        // The host's job is the video branch until it answers: a mix that fails or is canceled
        // beside it must not end the run (and delete the listed target) while the host still
        // writes the file. A cancel stops the job, which then answers.
        videoEncoding_ = true;
        // The continuation owns the run until the host has answered.
        auto self = shared_from_this();
        whenFutureEnds<QString>(std::move(rendered), &controller_, [self](QFuture<QString> ended) {
            // Lowered before anything that can throw, so a failed render frees the branch just as
            // a finished one does.
            self->videoEncoding_ = false;
            self->guarded([&] {
                QString path = takeFutureValue(std::move(ended));
                // The host may answer with another path than the one it was given. That file is
                // then listed for removal too, without listing the expected one twice.
                if (!self->record_->temporaryFiles.contains(path)) {
                    self->record_->temporaryFiles << path;
                }
                // A cancel or a failure of the mix that came meanwhile acts now, before any encode.
                self->steps_.throwIfCanceled();
                self->videoInputPath_ = std::move(path);
                // Must be set before the graph is built, which reads it to pick the progress start
                // and to leave out rotation and reframing.
                self->nativeBaseVideo_ = true;
                self->buildFilterGraph();
            });
            // Comes after success and failure alike, so an ending that was held back during the
            // render can take effect now.
            self->settleOnceBranchesEnded();
        });
    }

    // Chooses among three base pictures. A video without a project clip gets the plain chain and a
    // native render is merely scaled; both go straight to the encode. Any other clip needs its
    // reframe filters first and continues in encodeWithReframeFilters.
    void buildFilterGraph() {
        encodeStart_ = nativeBaseVideo_ ? kEncodeStartAfterNative : kEncodeStart;
        const bool projected = hasSourceRecord() && isProjectedSphericalClip(*asset_, *clip_);
        // No turn for a native render or a projected clip. The plain chain below takes rotation_
        // itself, because it builds its own rotation filter.
        const std::string rotationFilter = singleSourceRotationFilter(nativeBaseVideo_ || projected ? 0 : rotation_);
        const std::string scale = "scale=" + std::to_string(width_) + ":" + std::to_string(height_);
        const NativeSphericalPreviewCalibration calibration = studio_.previewCalibration();
        if (!hasSourceRecord()) {
            filterGraph_ = buildSingleSourceFilterGraph(singleSourcePlainBaseChain(rotation_, width_, height_),
                                                        region_.x, region_.y);
            encode();
            return;
        }
        if (nativeBaseVideo_) {
            // The null asset and clip keep project framing out of the chain, leaving the scale as
            // the only framing passed in.
            filterGraph_ = buildSingleSourceFilterGraph(
                buildBaseVideoChain(nullptr, scale, nullptr, calibration, rotationFilter), region_.x, region_.y);
            encode();
            return;
        }
        const QString folder = QDir::tempPath();
        const QString insta360Script =
            joinPath(folder, exportTempStem(QStringLiteral("orvelle_reframe_")) + QStringLiteral(".cmd"));
        const QString flatScript =
            joinPath(folder, exportTempStem(QStringLiteral("orvelle_reframe_flat_")) + QStringLiteral(".cmd"));
        // Listed before they exist, so a failure or cancel while they are written removes them too.
        record_->temporaryFiles << insta360Script << flatScript;
        // The scripts can hold hundreds of thousands of samples: written off the UI thread.
        QFuture<ReframeFilters> built = QtConcurrent::run([asset = *asset_, clip = *clip_, calibration, fps = fps_,
                                                           height = height_, width = width_, insta360Script,
                                                           flatScript] {
            // Works on the copies in the capture list, so the worker reads none of the run's
            // members while other steps go on.
            ReframeFilters filters;
            filters.insta360 = buildInsta360ExportFilter(asset, calibration, clip, fps, insta360Script, height, width);
            if (filters.insta360.empty()) {
                filters.flat = buildFlatReframeFilter(asset, clip, fps, flatScript, height, width);
            }
            return filters;
        });
        // The worker is the video branch until it ends: a mix failing beside it must not settle the
        // run (and sweep the temporary files) while the scripts are still being written.
        videoEncoding_ = true;
        auto self = shared_from_this();
        // The calibration read above travels along, so the base chain uses the same one as the
        // scripts even if the setting changes meanwhile.
        whenFutureEnds<ReframeFilters>(std::move(built), &controller_,
                                       [self, calibration, rotationFilter](QFuture<ReframeFilters> ended) {
                                           self->videoEncoding_ = false;
                                           self->guarded([&] {
                                               const ReframeFilters filters = takeFutureValue(std::move(ended));
                                               // A cancel or a failure of the mix that came meanwhile acts now, before
                                               // any encode.
                                               self->steps_.throwIfCanceled();
                                               self->encodeWithReframeFilters(filters, calibration, rotationFilter);
                                           });
                                           self->settleOnceBranchesEnded();
                                       });
    }

    // Reached only for a project clip, so asset_ and clip_ are both set.
    void encodeWithReframeFilters(const ReframeFilters& filters, const NativeSphericalPreviewCalibration& calibration,
                                  const std::string& rotationFilter) {
        const std::string framing =
            buildFramingFilter(filters.flat, *asset_, *clip_, filters.insta360, height_, width_);
        filterGraph_ = buildSingleSourceFilterGraph(
            buildBaseVideoChain(asset_.get(), framing, clip_.get(), calibration, rotationFilter), region_.x, region_.y);
        encode();
    }

    // Supplies the bytes of one overlay frame. Without layouts that is a 1 x 1 frame of four
    // bytes, one for each of Y, U, V and A, where the zero alpha hides it. A missing renderer is
    // reported through the future instead of being thrown at the caller.
    QFuture<QByteArray> renderFrame(int64_t index) {
        if (layouts_.empty()) {
            // The 1 x 1 region, fully transparent.
            return QtFuture::makeReadyFuture(QByteArray(static_cast<qsizetype>(overlayFrameByteCount(region_)), '\0'));
        }
        if (!services_.renderOverlayFrame) {
            return QtFuture::makeExceptionalFuture<QByteArray>(
                std::make_exception_ptr(std::logic_error("No overlay frame renderer")));
        }
        // The index is not checked here: it has to stay below frameCount_, the number the
        // snapshots were built for.
        return services_.renderOverlayFrame(request_.altitudePoints, studio_.aviationSettings(), layouts_,
                                            QString::fromStdString(project_.projectId()), region_,
                                            snapshots_[static_cast<size_t>(index)], request_.trackPoints);
    }

    // Only the encoder arguments come from the plan. Everything else is read from members settled
    // earlier, so the same encode can be repeated for the next candidate.
    QFuture<CompositeEncodeResult> encodeWith(const CompositeCodecPlan& plan) {
        SingleSourceEncodeArguments arguments;
        arguments.videoPath = videoInputPath_;
        arguments.fps = fps_;
        arguments.regionWidth = region_.width;
        arguments.regionHeight = region_.height;
        arguments.filterGraph = filterGraph_;
        arguments.audioMixedLater = encodeWithoutSound_;
        arguments.videoArgs = plan.videoArgs;
        arguments.workVideoPath = workVideoPath_;

        CompositeEncodeRequest request;
        request.arguments = buildSingleSourceArgs(arguments);
        request.ffmpegPath = ffmpegPath_;
        StudioState& studio = studio_;
        // The end is read at each report: a preflight answering late may still move it.
        const std::weak_ptr<SingleSourceExportRun> weak = weak_from_this();
        // The weak pointer keeps the callback from prolonging the run, and a report that arrives
        // after its end is dropped. The start is copied because it no longer changes.
        request.onProgress = [&studio, weak, start = encodeStart_](double fraction) {
            if (const auto self = weak.lock()) {
                reportExportProgress(studio, kEncodingText, fraction, self->encodeEnd_, start);
            }
        };
        // Has to agree with the region size in the arguments, since FFmpeg splits the raw stream
        // into frames by byte count alone.
        request.frameBytes = overlayFrameByteCount(region_);
        auto self = shared_from_this();
        // Holds the run itself, unlike the progress callback, because drawing a frame needs its
        // layouts and snapshots.
        request.renderFrame = [self](int64_t index) { return self->renderFrame(index); };
        request.frameCount = frameCount_;
        request.framesAhead = services_.framesAhead;
        return encodeComposite(steps_, request);
    }

    void encode() {
        std::vector<CompositeCodecPlan> plans = buildCodecPlans(capabilities_, fps_, height_, width_);
        studio_.setExportStatus(kEncodingText, encodeStart_);
        // Read only in complete(), so the wall time includes encoder retries, a wait for the
        // preflight, the mix and the publishing.
        encodeTimer_.start();
        encodeOnLadder(std::move(plans), workVideoPath_, encodeStart_, [this](EncoderLadderResult done) {
            // Kept for the report in complete(), which names the encoder that succeeded in the
            // end.
            encoded_ = std::move(done);
            afterAudioPreflight([this] { mixAndPublish(); });
        });
    }

    // Also runs with an empty plan, since the finished video still has to reach its destination;
    // only the mixing status is skipped then.
    void mixAndPublish() {
        if (!audioPlan_.layers.empty()) {
            studio_.setExportStatus(kMixingText, encodeEnd_);
        }
        mixAndPublishTo(ffmpegPath_, audioPlan_, workVideoPath_, destination_, [this] { complete(); });
    }

    // Gathers the timings for the log, the analytics and the message to the user, then ends the
    // run as a success.
    void complete() {
        const int64_t encodeWallMs = encodeTimer_.elapsed();
        const CompositeEncodeResult& result = encoded_.result;
        const int64_t frameArea = width_ * height_;
        // Guards the division. Without an area the texts show 0 while the analytics value is null,
        // so it is not mistaken for a measured zero. A 960 x 540 region on 1920 x 1080 gives 0.25.
        const bool hasCoverage = frameArea >= 1;
        const double coverage =
            hasCoverage ? static_cast<double>(region_.area()) / static_cast<double>(frameArea) : 0.0;
        // A wall time of 0 ms gives a share of 0 instead of a division by zero.
        const double renderShare =
            encodeWallMs > 0 ? static_cast<double>(result.overlayRenderMs) / static_cast<double>(encodeWallMs) : 0.0;
        qDebug().noquote() << QStringLiteral(
                                  "Composite export timing: wall %1 ms, overlay render %2 ms (%3%), pipe write %4 ms, "
                                  "snapshots %5 ms, %6 frames at %7 fps, encoder %8 with software decode, %9 "
                                  "segment, region %10x%11 covering %12% of %13x%14")
                                  .arg(encodeWallMs)
                                  .arg(result.overlayRenderMs)
                                  .arg(percentText(renderShare))
                                  .arg(result.pipeWriteMs)
                                  .arg(snapshotBuildMs_)
                                  .arg(frameCount_)
                                  .arg(fps_)
                                  .arg(QString::fromStdString(encoded_.plan.encoder))
                                  .arg(result.segmentCount)
                                  .arg(region_.width)
                                  .arg(region_.height)
                                  .arg(percentText(coverage))
                                  .arg(width_)
                                  .arg(height_);

        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime_);
        Json extra = Json::object();
        extra["output_file_count"] = 1;
        extra["export_duration_bucket"] = exportDurationBucket(elapsed);
        extra["snapshot_build_ms"] = snapshotBuildMs_;
        extra["overlay_render_ms"] = result.overlayRenderMs;
        extra["pipe_write_ms"] = result.pipeWriteMs;
        extra["encode_wall_ms"] = encodeWallMs;
        extra["segment_count"] = 1;
        extra["codec"] = encoded_.plan.encoder;
        extra["overlay_region_coverage"] = hasCoverage ? Json(coverage) : Json();
        // Goes by the height that was written: on a 1080-line video, 720 is reported as "720p" and
        // 1080 as "original".
        const std::string resolution =
            height_ == studio_.displayVideoHeight() ? std::string("original") : std::to_string(height_) + "p";

        ExportCompletion completion;
        completion.writtenPaths = QStringList{destination_};
        completion.folder = request_.folder;
        completion.completedProperties = commonProperties(extra, resolution);
        completion.snackBarText = QStringLiteral("Composite export complete. Timing: total ") +
                                  secondsText(encodeWallMs) + QStringLiteral("s, overlay render ") +
                                  percentText(renderShare) + QStringLiteral("% (") +
                                  secondsText(result.overlayRenderMs) + QStringLiteral("s), overlay coverage ") +
                                  percentText(coverage) + QStringLiteral("%.");
        succeed(std::move(completion));
    }

    // Lets the base template, which takes this class as its parameter, reach the private members.
    friend class ExportRunSteps<SingleSourceExportRun>;

    ProjectState& project_;
    SingleSourceExportRequest request_;
    SingleSourceExportServices services_;

    std::chrono::steady_clock::time_point startTime_;
    // Null when no project clip plays the requested file.
    VideoClip::Ptr clip_;
    MediaAsset::Ptr asset_;
    std::optional<int> exportHeight_;  // the chosen height when this source offers it
    int64_t fps_ = 30;
    double durationSeconds_ = 0.0;
    int64_t frameCount_ = 1;
    int64_t width_ = 2;
    int64_t height_ = 2;
    int64_t rotation_ = 0;
    std::vector<CompositeOverlayLayout> layouts_;
    // In output pixels; its position goes into the graph and its size into the raw input's
    // arguments.
    OverlayRegion region_;
    std::vector<TelemetrySnapshot::Ptr> snapshots_;
    int64_t snapshotBuildMs_ = 0;
    QString destination_;
    // Final only once the preflight has answered.
    CompositeAudioMixPlan audioPlan_;
    QString workVideoPath_;
    bool encodeWithoutSound_ = false;
    // Can still change during the encode, so it is read afresh at each progress report.
    double encodeEnd_ = kEncodeEnd;
    double encodeStart_ = kEncodeStart;
    // The requested video, or the host's render of it once that has finished.
    QString videoInputPath_;
    bool nativeBaseVideo_ = false;
    std::string filterGraph_;
    QElapsedTimer encodeTimer_;
    EncoderLadderResult encoded_;
};

}  // namespace

QFuture<void> runSingleSourceExport(OverlayExportController& controller, std::shared_ptr<ExportContext> context,
                                    SingleSourceExportRequest request, SingleSourceExportServices services) {
    // The steps call shared_from_this, which needs a shared owner to exist before begin() runs.
    // After the return the continuations keep the run alive.
    auto run = std::make_shared<SingleSourceExportRun>(controller, std::move(context), std::move(request),
                                                       std::move(services));
    return run->begin();
}

}  // namespace orvelle
