#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/model/composite_encode.h"
#include "export/model/composite_overlay_layout.h"
#include "export/model/encoder_plans.h"
#include "export/model/export_step_context.h"
#include "export/model/native_base_video.h"
#include "export/model/timeline_composite_segments.h"
#include "native_preview/model/native_spherical_preview_calibration.h"
#include "project/model/media_asset.h"
#include "timeline/model/timeline_transition.h"
#include "timeline/model/video_clip.h"

// The FFmpeg side of the timeline export: every segment of the plan encoded into an MPEG-TS file
// (the clip's picture framed to the output with the overlay frames laid over it), transitions as
// two halves crossfaded, and the pieces joined by a stream copy. UI thread; FFmpeg runs one at a
// time.

namespace orvelle {

// Overlay frame `frameIndex` of the export's frame sequence as raw RGBA bytes of the overlay
// region. Called in frame order, at most the request's framesAhead ahead of the one being written.
using OverlayFrameRenderer = std::function<QFuture<QByteArray>(int64_t frameIndex)>;

// What one encoding attempt (one codec plan) needs: the same for every export.
struct TimelineSegmentsEncodeRequest {
    QString ffmpegPath;
    CompositeCodecPlan plan;
    int64_t fps = 30;
    int64_t width = 2;
    int64_t height = 2;
    NativeSphericalPreviewCalibration calibration;
    // Where the overlay frames go; every frame is region width x height x 4 bytes.
    OverlayRegion region{0, 0, 1, 1};
    OverlayFrameRenderer renderFrame;
    // How many frames each segment's encode asks of renderFrame ahead of the one it writes.
    int64_t framesAhead = 3;
    // The video stage's share done, 0..1 (never above 1).
    std::function<void(double fraction)> onProgress;
    // Renders clips FFmpeg cannot decode as 360; empty: such a clip fails the attempt before any
    // FFmpeg run with nativeBaseVideoUnavailableMessage.
    RenderNativeBaseVideo renderNativeBaseVideo;
    std::vector<TimelineCompositeExportSegment> segments;
    // The joined video (MP4, stream copy of the segment files).
    QString joinedVideoPath;
};

// The state of one encoding attempt, shared by its segment encodes: the request's settings, the
// attempt's private segment folder, and what carries over from segment to segment.
struct TimelineSegmentEncodeContext {
    ExportStepContext step;
    QString ffmpegPath;
    std::vector<std::string> videoArgs;
    int64_t fps = 30;
    int64_t width = 2;
    int64_t height = 2;
    // The sum of the plan's frame counts.
    int64_t totalFrames = 0;
    NativeSphericalPreviewCalibration calibration;
    OverlayRegion region{0, 0, 1, 1};
    OverlayFrameRenderer renderFrame;
    int64_t framesAhead = 3;
    std::function<void(double fraction)> onProgress;
    RenderNativeBaseVideo renderNativeBaseVideo;
    QString segmentFolder;
    // stdinFlushThreshold of one overlay frame.
    int64_t flushThreshold = 0;
    // Time spent waiting for overlay frames, and writing them to FFmpeg's input.
    int64_t overlayRenderNs = 0;
    int64_t pipeWriteNs = 0;
    // Progress: a segment counts its frames once, twice when its clip is pre-rendered natively.
    // Both halves of a transition add their frames to the units done, so these can pass the total.
    double unitsTotal = 0.0;
    double unitsDone = 0.0;
    int64_t framesWritten = 0;

    // unitsDone / unitsTotal, at most 1, to onProgress.
    void reportProgress() const;
};

// One segment encode: `clip` of `asset` for frames startFrame .. startFrame + outputFrameCount - 1.
struct SoloSegmentEncode {
    VideoClip::Ptr clip;
    MediaAsset::Ptr asset;
    int64_t startFrame = 0;
    int64_t outputFrameCount = 1;
    double outputDurationMs = 0.0;
    // Names the segment's files and its failures.
    QString tag;
    QString outputTsPath;
    // Appended to the framing (fade or tpad filters, each beginning with a comma).
    std::string baseTailFilter;
};

// Encodes one segment into `outputTsPath` with one FFmpeg run fed with the segment's overlay
// frames. Fails with "FFmpeg timeline segment <tag> failed (<code>): <stderr tail>", the
// write failure of failWhileWritingFrames under the label "FFmpeg timeline segment <tag>", a
// frame's own render failure, or the export's cancel exception.
QFuture<void> encodeSoloSegmentToTs(const std::shared_ptr<TimelineSegmentEncodeContext>& context,
                                    const SoloSegmentEncode& segment);

// The argument list of one segment encode, reading the clip's source, or `nativeBaseVideoPath`
// when that is given (its pre-rendered picture: seek 0, plain scale, no rotation). Writes the
// clip's reframe scripts into the segment folder: call it off the UI thread. Throws the filter
// builders' failures.
QStringList soloSegmentEncodeArguments(const TimelineSegmentEncodeContext& context, const SoloSegmentEncode& segment,
                                       const QString& nativeBaseVideoPath);

// Every segment of the plan into the joined video: one attempt with one codec plan. The segment
// folder ("orvelle_composite_XXXXXX" in the temporary folder, private) is removed however the
// attempt ends. The result's segmentCount is the number of planned segments.
QFuture<CompositeEncodeResult> encodeTimelineSegments(const ExportStepContext& step,
                                                      const TimelineSegmentsEncodeRequest& request);

// The crossfade of a transition segment: both halves (each `durationMs` long) into `outputPath`.
// Fails with "FFmpeg transition xfade segment <tag> failed (<code>): <stderr tail>".
QFuture<void> encodeTransitionXfade(const ExportStepContext& step, const std::vector<std::string>& videoArgs,
                                    const QString& ffmpegPath, int64_t fps, const QString& firstHalfPath,
                                    const QString& secondHalfPath, double durationMs, const QString& outputPath,
                                    const QString& tag, const TimelineTransition& transition);

// FFmpeg's xfade transition name for the transition.
std::string xfadeNameFor(const TimelineTransition& transition);

// ",tpad=start_mode=clone:start_duration=S" when startMs > 0, then
// ",tpad=stop_mode=clone:stop_duration=S" when endMs > 0 (seconds with 6 decimals): the first or
// last frame repeated where the source does not reach.
std::string tpadTail(double startMs, double endMs);

// The graph of one segment: the base chain (rotation, framing, `baseTailFilter`) into [base], the
// overlay frames (input 1) laid over it at the region's corner into [out]. `asset` and `clip` are
// null for a natively pre-rendered base video.
std::string buildOverlayCompositeGraph(const MediaAsset* asset, const VideoClip* clip, int64_t rotationDegrees,
                                       const std::string& framing, const NativeSphericalPreviewCalibration& calibration,
                                       const OverlayRegion& region);

// The framing of the base chain with `baseTailFilter` appended: "scale=W:H" for a natively
// pre-rendered base video (null asset and clip), else buildFramingFilter.
std::string baseScaleFilter(const MediaAsset* asset, const VideoClip* clip,
                            const std::optional<std::string>& flatReframeFilter, const std::string& insta360Filter,
                            int64_t height, int64_t width, const std::string& baseTailFilter);

}  // namespace orvelle
