/*
 * Exports the whole timeline as one video with its overlays and mixed sound.
 * exportTimelineComposite freezes the project, turns away timelines it cannot export, asks for a
 * folder and then starts a run object. The run goes through begin, resolveFfmpeg, plan, planAudio,
 * encode, mixAndPublish and complete, each step started from the one before and leaving its
 * results in members for the later ones. Encoding and the audio preflight overlap, and they are
 * joined again before the mix.
 */
#include "export/paint/timeline_composite_export.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPromise>

#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analytics/model/desktop_analytics.h"
#include "core/number_format.h"
#include "export/model/audio_mix_steps.h"
#include "export/model/composite_audio_mix_plan.h"
#include "export/model/encoder_plans.h"
#include "export/model/export_analytics.h"
#include "export/model/export_failures.h"
#include "export/model/export_output.h"
#include "export/model/export_resolution_options.h"
#include "export/model/overlay_frame_pixels.h"
#include "export/model/export_run_steps.h"
#include "export/model/single_source_encode.h"
#include "export/model/single_source_frames.h"
#include "export/model/timeline_composite_frames.h"
#include "export/model/timeline_composite_segments.h"
#include "export/model/timeline_segment_encode.h"
#include "export/model/single_source_overlays.h"
#include "export/paint/timeline_overlay_frames.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_state.h"
#include "project/model/canvas_output.h"
#include "timeline/model/video_clip_order.h"
#include "updates/model/update_feature_gate.h"
#include "util/model/cache_maintenance.h"
#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"

namespace orvelle {

namespace {

const QString kPreparingText = QStringLiteral("Preparing timeline composite export...");
const QString kStartingText = QStringLiteral("Starting timeline encoder...");
const QString kRenderingText = QStringLiteral("Rendering timeline composite...");
const QString kMixingText = QStringLiteral("Mixing timeline audio...");
constexpr const char* kExportMode = "timeline_composite";
constexpr const char* kNoDurationMessage = "Could not determine timeline duration for export.";
constexpr const char* kGateFallbackText = "Composite export is disabled for this app version. Please update Orvelle.";

// Points on the overall progress scale. Encoding starts at 0.03 and ends at 0.9 when sound has to
// be mixed afterwards, or at 0.985 when there is none.
constexpr double kEncodeStart = 0.03;
constexpr double kEncodeEndBeforeMix = 0.9;
constexpr double kEncodeEnd = 0.985;

// The project, telemetry and overlay settings as they were when the export button was pressed.
// The checks, the frames, the plan and the sound are all built from these, so an edit made while
// the folder chooser is open or the export runs reaches none of it rather than only a part.
struct CapturedTimeline {
    // Held by pointer so that the object keeps its address when the captured state is moved into
    // the run.
    std::unique_ptr<ProjectState> project;
    // The telemetry copy needs a cache service of its own; it is never started.
    std::unique_ptr<CacheMaintenance> idleCaches;
    // Constructed with a reference to *idleCaches, so it is declared after it and destroyed before
    // it.
    std::unique_ptr<TelemetryState> telemetry;
    AviationOverlaySettings::Ptr settings;
    NativeSphericalPreviewCalibration calibration;
    std::optional<int> exportHeight;
    std::string projectId;
    // Compared with the live project after a failed probe, to tell whether the project has been
    // saved again since the capture.
    int64_t saveRevision = 0;
};

CapturedTimeline captureTimeline(OverlayExportController& controller, const ExportModels& models) {
    CapturedTimeline captured;
    captured.project = models.project.frozenCopy();
    captured.idleCaches = std::make_unique<CacheMaintenance>();
    captured.telemetry = std::make_unique<TelemetryState>(controller.analytics(), controller.crashReporting(),
                                                          controller.subprocesses(), *captured.idleCaches);
    // Without a telemetry model the copy stays as constructed, with no datasets handed to it.
    if (models.telemetry) {
        captured.telemetry->holdDatasetsOf(*models.telemetry);
    }
    captured.settings = models.studio.aviationSettings();
    captured.calibration = models.studio.previewCalibration();
    captured.exportHeight = models.studio.exportResolution();
    captured.projectId = models.project.projectId();
    captured.saveRevision = models.project.saveRevision();
    return captured;
}

// What the preflight found: the clips to export and the overlay clips drawn over them.
struct TimelineExportInputs {
    VideoClipList videoClips;
    std::vector<OverlayClip::Ptr> overlayClips;
    std::vector<OverlayDefinition> overlays;  // distinct definitions, first appearance first
};

QString percentText(double fraction) {
    return QString::fromStdString(formatFixed(fraction * 100.0, 1));
}

// One export from the status's beginning to its completion. Owned by its continuations; settles
// its promise once.
class TimelineCompositeExportRun : public ExportRunSteps<TimelineCompositeExportRun> {
public:
    TimelineCompositeExportRun(OverlayExportController& controller, std::shared_ptr<ExportContext> context,
                               TimelineCompositeExportServices services, CapturedTimeline captured,
                               TimelineExportInputs inputs, QString folder)
        : ExportRunSteps(controller, std::move(context)),
          services_(std::move(services)),
          inputs_(std::move(inputs)),
          folder_(std::move(folder)),
          captured_(std::move(captured)) {}

    // Starts the run and returns the future that concludeExport makes from the promise. The first
    // clip, its asset and its dataset are looked up before anything is tracked, because the
    // analytics properties and the export height depend on them.
    QFuture<void> begin() {
        controller_.clearCancelRequest();
        studio_.startExport(kPreparingText);
        startTime_ = std::chrono::steady_clock::now();
        // The preflight has already refused an empty clip list and clips without an asset, so the
        // first clip and its asset are there to read.
        firstClip_ = inputs_.videoClips->front();
        firstAsset_ = captured_.project->assetById(firstClip_->assetId);
        firstDataset_ = captured_.telemetry->cachedDatasetFor(QString::fromStdString(firstClip_->assetId));
        exportHeight_ = effectiveExportHeight(
            captured_.exportHeight, static_cast<int>(captured_.project->outputSizeForClip(firstClip_.get()).height));
        controller_.analytics().track("export_started", commonProperties(Json::object()));
        // A cancel or failure reports the common map alone, without the resolution.
        QFuture<void> concluded =
            controller_.concludeExport(context_, commonProperties(Json::object(), false), record_, promise_->future());
        // Runs only after concludeExport has received the promise's future, so a step that fails
        // at once already has its outcome being watched.
        guarded([this] { after(cleanupStaleExportTemp(), [this] { resolveFfmpeg(); }); });
        return concluded;
    }

private:
    // The common map with `extra` (the clip counts when none is given) and, with `withResolution`,
    // the resolution: the height exported at, or "original" when the source's own size is.
    Json commonProperties(Json extra, bool withResolution = true) const {
        // Only an empty map gets the clip counts; complete() passes a filled one and therefore
        // adds both counts itself.
        if (extra.empty()) {
            extra["timeline_clip_count"] = static_cast<int64_t>(inputs_.videoClips->size());
            extra["timeline_overlay_clip_count"] = static_cast<int64_t>(inputs_.overlayClips.size());
        }
        std::optional<std::string> resolution;
        if (withResolution) {
            // height_ is still 0 when export_started is tracked, so the requested height is
            // reported then, for example "1080p". After plan() the height really encoded is used
            // instead. Without a chosen height the value is "original" at both times.
            resolution = !exportHeight_ ? std::string("original")
                         : height_ > 0  ? std::to_string(height_) + "p"
                                        : std::to_string(*exportHeight_) + "p";
        }
        return exportAnalyticsProperties(captured_.telemetry->dataMode(), firstDataset_.get(), kExportMode,
                                         inputs_.overlays, studio_, extra, resolution);
    }

    // An input that failed its probe is offered for relinking, while the project is still the one
    // this export ran on.
    void noteFailure(const std::exception_ptr& failure) override {
        // Rethrowing is how the concrete type behind the exception_ptr is reached. The catch-all
        // swallows every other kind of failure, since only a failed probe has an input to relink.
        try {
            std::rethrow_exception(failure);
        } catch (const FfmpegFailure& probe) {
            // This is the live project, not the frozen copy used elsewhere in the run: comparing
            // the copy with its own id and revision would always match.
            const ProjectState& project = models_.project;
            if (probe.stage() == FailureStage::probe && probe.inputPath() &&
                project.projectId() == captured_.projectId && project.saveRevision() == captured_.saveRevision) {
                controller_.setPendingSourceRelink(
                    PendingSourceRelink{probe.inputPath()->toStdString(), captured_.projectId, captured_.saveRevision});
            }
        } catch (...) {
        }
    }

    void resolveFfmpeg() {
        resolveFfmpegThen(services_.probeCapabilities, [this] { plan(); });
    }

    // Settles the picture in dependency order: the frame rate first, as the segments are cut by
    // frame duration, then the output size, as the overlay region and the file name need the
    // height.
    void plan() {
        ProjectState& project = *captured_.project;
        fps_ = singleSourceFps(firstDataset_.get(), firstAsset_.get());
        // 25 fps gives 40 ms a frame, and 30 fps gives about 33.33 ms, which is why this is kept
        // as a double.
        frameDurationMs_ = 1000.0 / static_cast<double>(fps_);

        const PixelSize reference = project.outputSizeForClip(firstClip_.get());
        // A canvas set on the project takes precedence; otherwise the one derived from the source
        // is used. Either is then resolved against the first clip's output size.
        const ProjectCanvas::Ptr canvas = project.canvas() ? project.canvas() : project.sourceCanvas();
        const PixelSize size =
            canvasOutputSize(*canvas->withReferenceSize(reference.width, reference.height), reference.width,
                             reference.height, exportHeight_ ? std::optional<int64_t>(*exportHeight_) : std::nullopt);
        width_ = size.width;
        height_ = size.height;

        // With no overlay clips there are no layouts to bound, so a single pixel at the origin
        // serves as the region. Note that both helpers take the height before the width.
        region_ = inputs_.overlayClips.empty()
                      ? OverlayRegion{0, 0, 1, 1}
                      : overlayRegionFor(overlayLayoutsFor(inputs_.overlayClips, height_, width_), height_, width_);

        MediaAssetsById assets;
        for (const MediaAsset::Ptr& asset : *project.assets()) {
            assets.emplace(asset->assetId, asset);
        }
        segments_ = buildTimelineCompositeSegments(assets, project.resolver(), project.timeline()->transitions,
                                                   frameDurationMs_);
        // Segments of 90 and 60 frames make 150; the length of the sound is later computed from
        // this total.
        for (const TimelineCompositeExportSegment& segment : segments_) {
            totalFrames_ += segment.frameCount;
        }
        // Checked before prepareOutputThen, so a timeline that yields no frames fails before any
        // output is prepared.
        if (totalFrames_ < 1) {
            throw std::runtime_error(kNoDurationMessage);
        }

        // The name comes from the first clip's source file plus a suffix carrying the final
        // height, such as _timeline_composite_1080p.
        destination_ = exportDestinationFor(QString::fromStdString(firstAsset_->filePath),
                                            QStringLiteral("_timeline_composite_%1p").arg(height_), folder_);
        prepareOutputThen(destination_, [this] { planAudio(); });
    }

    void planAudio() {
        const ProjectState& project = *captured_.project;
        // The picture leaves out the time no clip covers; the sound is placed through the same
        // lookup and lasts exactly as long as the planned frames.
        CompositeAudioMixOptions options;
        options.fallbackLinkedAudioEnabled = false;
        options.outputMap = timelineOutputMapFor(segments_, frameDurationMs_);
        // Derived from whole frames rather than from clip times, so rounding in the segments
        // applies to the sound too: 150 frames at 30 fps last 5000 ms.
        const double durationMs = static_cast<double>(totalFrames_) * 1000.0 / static_cast<double>(fps_);
        const CompositeAudioMixPlan plan = buildCompositeAudioMixPlan(project.audioAssets(), project.assets(),
                                                                      *project.timeline(), durationMs, options);
        // Reads record_->output, so this step has to follow prepareOutputThen. The joined video is
        // a work file; the mixing step takes it as input and writes to destination_.
        joinedVideoPath_ = record_->output->workFilePath(QStringLiteral("video.mp4"));
        audioPlan_ = plan;
        // Only a first choice, made from the planned layers; the preflight below is handed
        // encodeEnd_ as well and may still move it.
        encodeEnd_ = plan.layers.empty() ? kEncodeEnd : kEncodeEndBeforeMix;
        // The segments never carry sound, so the video is the same whatever the preflight keeps:
        // it is encoded while the layers' files are probed.
        if (!plan.layers.empty()) {
            // The local plan is the one being checked, while audioPlan_ and encodeEnd_ are the
            // members that the mix and the progress reports read later.
            preflightAudioBeside(plan, audioPlan_, encodeEnd_, kEncodeEnd);
        }
        encode();
    }

    // Fills the frame renderer, then encodes the silent video. It must run after plan(), since the
    // renderer takes over the size, the region and the segments as they stand here.
    void encode() {
        std::vector<CompositeCodecPlan> plans = buildCodecPlans(capabilities_, fps_, height_, width_);
        studio_.setExportStatus(kStartingText, kEncodeStart);

        // The source points into captured_, segments_ and viewCache_ instead of copying them. They
        // must stay in place, and segments_ must not be rebuilt, while frames can still be drawn.
        renderer_.source = TimelineCompositeFrameSource{.project = captured_.project.get(),
                                                        .telemetry = captured_.telemetry.get(),
                                                        .settings = captured_.settings,
                                                        .plan = &segments_,
                                                        .frameDurationMs = frameDurationMs_,
                                                        .width = width_,
                                                        .height = height_,
                                                        .cache = &viewCache_,
                                                        .throwIfCanceled = steps_.throwIfCanceled};
        renderer_.region = region_;
        // Its byte count follows from the region, so the region has to be set first.
        renderer_.blankFrame = QByteArray(static_cast<qsizetype>(overlayFrameByteCount(region_)), '\0');
        renderer_.projectId = QString::fromStdString(captured_.projectId);
        renderer_.services = services_.overlays;
        // Replaces whatever memory the supplied services carried, so this run does not share its
        // remembered frame with another export.
        renderer_.services.memory = std::make_shared<OverlayFrameMemory>();
        // Supplied workers are shared; otherwise the run makes its own. Either way the pointer is
        // set from here on, which encodeWith() relies on when it asks for framesAhead().
        if (!renderer_.services.workers) {
            renderer_.services.workers = std::make_shared<OverlayFrameWorkers>();
        }
        // Read in complete(), so the reported encode_wall_ms also covers the wait for the audio
        // preflight, the mix and the publishing, not the encoder alone.
        wallClock_.start();
        // Keeps the ladder's result for the final report, then waits for the audio preflight,
        // because the mix needs the layers it has settled on.
        encodeOnLadder(std::move(plans), joinedVideoPath_, kEncodeStart, [this](EncoderLadderResult done) {
            encoded_ = std::move(done);
            afterAudioPreflight([this] { mixAndPublish(); });
        });
    }

    // Builds the request for one codec plan from members that are already settled. Nothing in the
    // run is changed here, so it can be called again with another plan.
    QFuture<CompositeEncodeResult> encodeWith(const CompositeCodecPlan& plan) {
        TimelineSegmentsEncodeRequest request;
        request.ffmpegPath = ffmpegPath_;
        request.plan = plan;
        request.fps = fps_;
        request.width = width_;
        request.height = height_;
        request.calibration = captured_.calibration;
        request.region = region_;
        auto self = shared_from_this();
        // Holds the run strongly: renderer_ and the members it points into must exist for as long
        // as a frame can be requested.
        request.renderFrame = [self](int64_t index) { return renderTimelineOverlayFrame(self->renderer_, index); };
        request.framesAhead = renderer_.services.workers->framesAhead();
        StudioState& studio = studio_;
        // The end is read at each report: a preflight answering late may still move it.
        const std::weak_ptr<TimelineCompositeExportRun> weak = weak_from_this();
        // Progress holds the run only weakly, so a report arriving after the run is gone is
        // ignored. The studio is captured by its own reference.
        request.onProgress = [&studio, weak](double fraction) {
            if (const auto self = weak.lock()) {
                reportExportProgress(studio, kRenderingText, fraction, self->encodeEnd_, kEncodeStart);
            }
        };
        request.renderNativeBaseVideo = services_.renderNativeBaseVideo;
        request.segments = segments_;
        request.joinedVideoPath = joinedVideoPath_;
        return encodeTimelineSegments(steps_, request);
    }

    // Also runs when the plan has no layers; the mixing status is shown then too, and
    // mixAndPublishTo receives the empty plan. encodeEnd_ is read after the preflight has
    // answered.
    void mixAndPublish() {
        studio_.setExportStatus(kMixingText, encodeEnd_);
        mixAndPublishTo(ffmpegPath_, audioPlan_, joinedVideoPath_, destination_, [this] { complete(); });
    }

    // Gathers the timings for the log and the analytics, then hands the completion to succeed().
    void complete() {
        const int64_t wallMs = wallClock_.elapsed();
        const CompositeEncodeResult& result = encoded_.result;
        const int64_t frameStateMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(renderer_.frameStateTime).count();
        const int64_t frameArea = width_ * height_;
        const bool hasArea = frameArea >= 1;
        // The share of the picture that the overlay region takes up: 960x540 within 1920x1080
        // gives 0.25, logged as 25.0%. The area check keeps a zero-sized picture from dividing by
        // zero.
        const double coverage = hasArea ? static_cast<double>(region_.area()) / static_cast<double>(frameArea) : 0.0;
        // Each arg() call replaces the lowest-numbered marker left, so the calls must stay in the
        // order of the markers %1 to %13.
        qDebug().noquote() << QStringLiteral(
                                  "Timeline composite export timing total(loop+encode)=%1ms overlayRender=%2ms "
                                  "pipeWrite=%3ms frameState=%4ms frames=%5@%6fps encoder=%7 decode=sw segments=%8 "
                                  "region=%9x%10 coverage=%11% of %12x%13")
                                  .arg(wallMs)
                                  .arg(result.overlayRenderMs)
                                  .arg(result.pipeWriteMs)
                                  .arg(frameStateMs)
                                  .arg(totalFrames_)
                                  .arg(fps_)
                                  .arg(QString::fromStdString(encoded_.plan.encoder))
                                  .arg(result.segmentCount)
                                  .arg(region_.width)
                                  .arg(region_.height)
                                  .arg(percentText(coverage))
                                  .arg(width_)
                                  .arg(height_);

        // Counted from begin(), so unlike wallMs it also includes the temp cleanup, resolving
        // FFmpeg and the planning.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime_);
        Json extra = Json::object();
        extra["output_file_count"] = 1;
        extra["export_duration_bucket"] = exportDurationBucket(elapsed);
        extra["timeline_clip_count"] = static_cast<int64_t>(inputs_.videoClips->size());
        extra["timeline_overlay_clip_count"] = static_cast<int64_t>(inputs_.overlayClips.size());
        extra["snapshot_build_ms"] = frameStateMs;
        extra["overlay_render_ms"] = result.overlayRenderMs;
        extra["pipe_write_ms"] = result.pipeWriteMs;
        extra["encode_wall_ms"] = wallMs;
        extra["segment_count"] = result.segmentCount;
        extra["codec"] = encoded_.plan.encoder;
        // An undefined share is sent as null, so that it is not mistaken for a real coverage of 0.
        extra["overlay_region_coverage"] = hasArea ? Json(coverage) : Json();

        ExportCompletion completion;
        completion.writtenPaths = QStringList{destination_};
        completion.folder = folder_;
        completion.completedProperties = commonProperties(extra);
        completion.snackBarText = QStringLiteral("Timeline composite export complete.");
        succeed(std::move(completion));
    }

    // The base template is instantiated with this class and needs access to its private steps.
    friend class ExportRunSteps<TimelineCompositeExportRun>;

    TimelineCompositeExportServices services_;
    TimelineExportInputs inputs_;
    QString folder_;

    CapturedTimeline captured_;
    VideoClip::Ptr firstClip_;
    MediaAsset::Ptr firstAsset_;
    std::shared_ptr<const TelemetryDataset> firstDataset_;
    std::optional<int> exportHeight_;  // the chosen height when the first clip's size offers it
    std::chrono::steady_clock::time_point startTime_;
    int64_t fps_ = 30;
    double frameDurationMs_ = 1000.0 / 30.0;
    // Zero until plan() has run; commonProperties() takes a zero height_ to mean that the final
    // size is not known yet.
    int64_t width_ = 0;
    int64_t height_ = 0;
    OverlayRegion region_{0, 0, 1, 1};
    std::vector<TimelineCompositeExportSegment> segments_;
    int64_t totalFrames_ = 0;
    QString destination_;
    CompositeAudioMixPlan audioPlan_;
    QString joinedVideoPath_;
    double encodeEnd_ = kEncodeEnd;
    TimelineTelemetryViewCache viewCache_;
    // Declared after captured_, segments_ and viewCache_, so it is destroyed before them. If it
    // holds the last reference to the workers, destroying it waits for frames still being drawn,
    // and those read the same members.
    TimelineOverlayFrameRenderer renderer_;
    QElapsedTimer wallClock_;
    EncoderLadderResult encoded_;
};

// Tells the user why nothing is exported and tracks the reason. It settles no future and leaves
// the studio's export status alone; the caller returns right after it.
void blockExport(OverlayExportController& controller, ExportContext& context, const QString& message,
                 const char* reason, std::optional<ExportSnackBarAction> action = std::nullopt) {
    showExportSnackBar(context, message, std::move(action));
    controller.analytics().track("export_blocked", Json{{"export_mode", kExportMode}, {"blocked_reason", reason}});
}

}  // namespace

// Captures first and checks afterwards, so the checks judge the very state that would be exported.
// A refusal returns a finished future without an exception, as the user has already been told.
QFuture<void> exportTimelineComposite(OverlayExportController& controller, std::shared_ptr<ExportContext> context,
                                      TimelineCompositeExportServices services) {
    const ExportModels models = context->models();
    // The captured state can only be moved, as it holds unique pointers. Sharing it lets the
    // chooser's continuation carry it until the run takes it over.
    auto captured = std::make_shared<CapturedTimeline>(captureTimeline(controller, models));
    const ProjectState& project = *captured->project;
    TimelineExportInputs inputs;
    // Sorted here because the run takes the front clip as the one that decides the frame rate, the
    // reference size and the file name.
    inputs.videoClips = sortedVideoClips(project.timeline()->videoClips);
    if (inputs.videoClips->empty()) {
        blockExport(controller, *context, QStringLiteral("Load a video before exporting."), "missing_video");
        return QtFuture::makeReadyFuture();
    }
    std::set<std::string> definitionIds;
    for (const OverlayClip::Ptr& clip : *project.timeline()->overlayClips) {
        if (!isExportedOverlayClip(*clip, project)) {
            continue;
        }
        inputs.overlayClips.push_back(clip);
        // insert() reports true only for an id not seen before: clips using definitions a, b, a
        // give three overlay clips but only the definitions a and b.
        if (definitionIds.insert(clip->overlayId).second) {
            inputs.overlays.push_back(*overlayDefinitionById(clip->overlayId));
        }
    }
    // One clip without an asset or file path blocks the whole export rather than being left out of
    // it.
    for (const VideoClip::Ptr& clip : *inputs.videoClips) {
        const MediaAsset::Ptr asset = project.assetById(clip->assetId);
        if (!asset || asset->filePath.empty()) {
            blockExport(controller, *context, QStringLiteral("A timeline video is missing its source file."),
                        "missing_timeline_asset");
            return QtFuture::makeReadyFuture();
        }
    }
    const UpdateFeatureGate gate = models.updates.featureGate(UpdateFeature::exportComposite);
    if (gate.blocked) {
        // The snack bar action may be pressed after this function has returned, so it captures the
        // gates object itself and not the local models.
        UpdateFeatureGates& updates = models.updates;
        // A missing reason and an empty one both fall back to the built-in text.
        const QString text =
            gate.reason && !gate.reason->isEmpty() ? *gate.reason : QString::fromLatin1(kGateFallbackText);
        blockExport(controller, *context, text, "feature_gate",
                    ExportSnackBarAction{QStringLiteral("Install now"), [&updates] { updates.installUpdate(); }});
        return QtFuture::makeReadyFuture();
    }

    auto promise = startedPromise<void>();
    // The run is created only once a folder is known, so until then the studio shows no export and
    // export_started is not tracked.
    whenFutureEnds<std::optional<QString>>(
        context->chooseFolder(QStringLiteral("Select Export Folder")), &controller,
        [&controller, context, services = std::move(services), captured, inputs = std::move(inputs),
         promise](QFuture<std::optional<QString>> chosen) mutable {
            std::optional<QString> folder;
            try {
                folder = takeFutureValue(std::move(chosen));
            } catch (...) {
                // A chooser that fails, unlike one that is dismissed, passes its exception on to
                // the caller.
                promise->setException(std::current_exception());
                promise->finish();
                return;
            }
            // A dismissed chooser ends the export without a trace.
            if (!folder || folder->isEmpty()) {
                promise->finish();
                return;
            }
            // Empties the captured state, the inputs and the services, which works because this
            // continuation runs once for its future.
            auto run = std::make_shared<TimelineCompositeExportRun>(controller, context, std::move(services),
                                                                    std::move(*captured), std::move(inputs), *folder);
            // Passes the run's outcome on to the promise returned earlier; finish() is reached
            // with or without a failure, so the caller's future always ends with the run.
            whenFutureEnds<void>(run->begin(), &controller, [promise](QFuture<void> exported) {
                if (const std::exception_ptr failure = futureFailure(std::move(exported))) {
                    promise->setException(failure);
                }
                promise->finish();
            });
        });
    return promise->future();
}

decltype(ExportPaths::timelineComposite) timelineCompositeExportPath(OverlayExportController& controller,
                                                                     TimelineCompositeExportServices services) {
    // The services are captured by value and copied for every export, so the path can be called
    // repeatedly. The controller is held by reference and must outlive the path.
    return [&controller, services](std::shared_ptr<ExportContext> context) {
        return exportTimelineComposite(controller, std::move(context), services);
    };
}

}  // namespace orvelle
