/*
 * Builds the composition harness's edit from its options and the probed files, then hands it to
 * the plan builder. The edit takes one of two shapes: two overlapping clips on separate tracks, or
 * a run of equal clips end to end on track 0, with optional dissolves at the joins. Assets, clips
 * and transitions refer to each other by id strings, so the ids made in one step must match those
 * used in the next. Probes and clip count are checked before anything is built.
 */
#include "main/model/composition_smoke_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "insta360/model/insta360_companion_files.h"
#include "project/model/project_canvas.h"
#include "timeline/model/timeline_resolver.h"
#include "timeline/model/video_clip.h"

namespace orvelle {

namespace {

// Two seconds in microseconds. A quarter of a clip reaches this at 8 seconds, so longer clips all
// get the same dissolve.
constexpr int64_t kSmokeDissolveCapUs = 2'000'000;

// Copies the probe's facts into an asset and marks it as spherical where the file calls for it.
// The suffix is tested first, in lower case, so ".INSV" matches too; only other files are judged
// by a 2:1 frame, such as 3840x1920, and marked as stitched equirectangular.
MediaAsset::Ptr smokeAssetFor(const std::string& assetId, const QString& path, const CompositionMediaProbe& probe) {
    auto asset = std::make_shared<MediaAsset>();
    asset->assetId = assetId;
    asset->filePath = path.toStdString();
    asset->sourceWidth = probe.width;
    asset->sourceHeight = probe.height;
    asset->containerRotation = probe.containerRotation;
    asset->durationMs = probe.durationMs;
    asset->frameRate = probe.frameRate;
    const QString lower = path.toLower();
    if (lower.endsWith(QStringLiteral(".insv"))) {
        auto info = std::make_shared<Insta360AssetInfo>();
        info->kind = Insta360SourceKind::sphericalInsv;
        info->pairedLensPath = Insta360CompanionFiles::pairedLensPathFor(path);
        info->videoTrackCount = 1;
        asset->insta360 = std::move(info);
    } else if (lower.endsWith(QStringLiteral(".360"))) {
        SphericalAssetInfo info;
        info.kind = SphericalSourceKind::goproMaxRaw;
        info.vendor = "GoPro";
        info.projection = "equiangular-cubemap";
        info.videoTrackCount = 2;
        asset->spherical = std::move(info);
    } else if (probe.width == 2 * probe.height) {
        SphericalAssetInfo info;
        info.kind = SphericalSourceKind::stitchedEquirectangular;
        info.projection = "equirectangular";
        info.isStitched = true;
        asset->spherical = std::move(info);
    }
    return asset;
}

// Times are in milliseconds: the start is a position on the timeline, while in and out are
// positions inside the source file.
VideoClip::Ptr smokeClip(const std::string& clipId, const std::string& assetId, int64_t track, double timelineStartMs,
                         double sourceInMs, double sourceOutMs) {
    auto clip = std::make_shared<VideoClip>();
    clip->clipId = clipId;
    clip->assetId = assetId;
    clip->trackIndex = track;
    clip->timelineStartMs = timelineStartMs;
    clip->sourceInMs = sourceInMs;
    clip->sourceOutMs = sourceOutMs;
    clip->framing = ClipFraming{ClipFrameMode::crop, NormalizedRect{}};
    return clip;
}

}  // namespace

std::variant<CompositionSmokeTimeline, QString> buildCompositionSmokeTimeline(
    const CompositionSmokeOptions& options, const std::map<QString, CompositionMediaProbe>& probes) {
    // Gathers every path without a probe, so one message names them all. Passing this check is
    // also what makes the later `probes.at` lookups safe from throwing.
    QStringList missing;
    for (const QString& path : options.sourcePaths) {
        if (!probes.contains(path)) {
            missing.append(path);
        }
    }
    if (!missing.isEmpty()) {
        return QStringLiteral("Missing/unreadable source file(s):\n") + missing.join(QLatin1Char('\n')) +
               QStringLiteral("\nCheck shell quoting: each path must arrive as one argument.");
    }
    // A stack needs two files; with one, the option is ignored and the sequence is built instead.
    // Files after the second are not used in a stack, and neither are repeats or dissolves.
    const bool stack = options.stack && options.sourcePaths.size() >= 2;
    // Widened to 64 bits before multiplying, so a huge repeat count cannot overflow and slip under
    // the limit below.
    const int64_t count = stack ? 2 : static_cast<int64_t>(options.sourcePaths.size()) * options.repeats;
    if (count > kCompositionSmokeMaxClips) {
        return QStringLiteral("Too many clips: %1 asked for, at most %2.").arg(count).arg(kCompositionSmokeMaxClips);
    }

    const double clipMs = options.seconds * 1000.0;
    CompositionSmokeTimeline edit;
    std::vector<VideoClip::Ptr> clips;
    // Repeated clips of one file share an asset, so it is added only the first time its id comes
    // up.
    const auto assetOf = [&](const std::string& assetId, const QString& path) {
        if (!edit.assets.contains(assetId)) {
            edit.assets.emplace(assetId, smokeAssetFor(assetId, path, probes.at(path)));
        }
    };
    if (stack) {
        assetOf("asset-lower", options.sourcePaths[0]);
        assetOf("asset-upper", options.sourcePaths[1]);
        // The lower clip runs for three clip lengths and the upper covers the middle one. At 8
        // seconds the lower spans 0 to 24000 ms and the upper 8000 to 16000 ms, giving a boundary
        // where the overlay appears and another where it ends.
        clips.push_back(smokeClip("clip-lower", "asset-lower", 0, 0.0, 0.0, 3.0 * clipMs));
        clips.push_back(smokeClip("clip-upper", "asset-upper", 1, clipMs, 0.0, clipMs));
    } else {
        const int64_t n = options.sourcePaths.size();
        for (int64_t i = 0; i < count; ++i) {
            const QString& path = options.sourcePaths[static_cast<qsizetype>(i % n)];
            const std::string assetId = "asset-" + std::to_string(i % n);
            assetOf(assetId, path);
            // `i / n` is the pass over the file list and `i % n` the file. With two files and
            // 8-second clips, clip 4 is file 0 on its third pass and reads from 16000 ms; if that
            // file lasts 20000 ms, the window would end at 24000, so it goes back to 0.
            double sourceStartMs = static_cast<double>(i / n) * clipMs;
            // Past the file's end the window starts again at the beginning.
            if (sourceStartMs + clipMs > probes.at(path).durationMs) {
                sourceStartMs = 0.0;
            }
            clips.push_back(smokeClip("clip-" + std::to_string(i), assetId, 0, static_cast<double>(i) * clipMs,
                                      sourceStartMs, sourceStartMs + clipMs));
            // The first clip has no predecessor to dissolve from, so n clips give n - 1
            // transitions.
            if (options.blend && i > 0) {
                AuthoredTransitionDefinition dissolve;
                dissolve.transitionId = "dissolve-" + std::to_string(i);
                dissolve.outgoingClipId = "clip-" + std::to_string(i - 1);
                dissolve.incomingClipId = "clip-" + std::to_string(i);
                // A quarter of the clip, converted from milliseconds to microseconds: a 3000 ms
                // clip gives 750000. The cap then applies.
                dissolve.durationUs =
                    std::min(static_cast<int64_t>(std::trunc(1000.0 * clipMs / 4.0)), kSmokeDissolveCapUs);
                dissolve.kind = options.transition;
                dissolve.progress = CompositionProgressCurve::linear;
                dissolve.softness = 0.25;
                edit.transitions.push_back(std::move(dissolve));
            }
        }
    }
    auto timeline = std::make_shared<Timeline>();
    timeline->videoClips = makeSharedList(std::move(clips));
    edit.timeline = std::move(timeline);
    return edit;
}

// The edit's timeline must be set, as the resolver is built straight from it; an edit returned by
// the builder above meets this.
CompositionPlan compositionSmokePlan(const CompositionSmokeTimeline& edit) {
    ProjectCanvas canvas;
    canvas.aspectWidth = 16;
    canvas.aspectHeight = 9;
    canvas.presetId = "source";
    return buildCompositionPlan(edit.assets, canvas, TimelineResolver(edit.timeline), 1, edit.transitions);
}

}  // namespace orvelle
