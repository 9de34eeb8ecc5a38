// Which telemetry feeds an overlay at a timeline time, the GPS snapshot at a timeline time, and
// the join rules of the stitched telemetry of consecutive clips.
#include <algorithm>
#include <cmath>

#include "state/model/project_state.h"
#include "telemetry/model/telemetry_state.h"

namespace orvelle {

namespace {

// Two consecutive clips join when the first one's end and the next one's start are this close.
constexpr double kJoinToleranceMs = 1.0;
// Windows of joined clips closer than this are taken to touch already.
constexpr double kWindowGapToleranceMs = 0.5;

// The range is half-open: a binding from 1000 to 2000 covers 1000 but not 2000, so of two bindings
// that meet at 2000 just the later one answers there.
bool bindingCovers(const ExternalTelemetryBinding& binding, double sourceTimeMs) {
    return binding.videoSourceInMs <= sourceTimeMs && sourceTimeMs < binding.videoSourceOutMs;
}

// Time runs one to one from the start of the binding. With videoSourceInMs 2000 and gpsSourceInMs
// 5000, source time 2600 gives track time 5600.
double bindingTrackTime(const ExternalTelemetryBinding& binding, double sourceTimeMs) {
    return binding.gpsSourceInMs + (sourceTimeMs - binding.videoSourceInMs);
}

// A missing manual offset counts as 0. With sourceInMs 1000, a clip start of 4000 and an offset of
// 250, timeline time 4500 gives 1000 + 500 + 250 = 1750. The result is not clamped to the track.
double stagingTrackTime(const GpsStagingClip& clip, double timelineMs) {
    return clip.sourceInMs + (timelineMs - clip.timelineStartMs) + clip.manualOffsetMs.value_or(0.0);
}

// Half-open like bindingCovers, so at an exact cut the clip that starts there is the one that
// covers the time.
bool videoClipCovers(const VideoClip& clip, double timelineMs) {
    return clip.timelineStartMs <= timelineMs && timelineMs < clip.timelineStartMs + clip.durationMs();
}

// The policy of an overlay: the timeline's current copy of the clip decides, so a stale clip
// held by a caller does not keep an old choice.
OverlayTelemetryPolicy policyOf(const Timeline& timeline, const OverlayClip* overlayClip) {
    if (overlayClip == nullptr) {
        return OverlayTelemetryPolicy::automatic();
    }
    for (const auto& clip : *timeline.overlayClips) {
        if (clip.get() == overlayClip || clip->clipId == overlayClip->clipId) {
            return clip->telemetryPolicy;
        }
    }
    // A clip the timeline does not hold is judged by its own policy.
    return overlayClip->telemetryPolicy;
}

}  // namespace

// Tries the overlay's chosen source first. If that source has nothing at this time, the overlay
// falls back to the automatic choice instead of going without data.
std::optional<ResolvedTimelineTelemetrySource> ProjectState::resolveTelemetrySource(const OverlayClip* overlayClip,
                                                                                    const TelemetryState& telemetry,
                                                                                    double timelineMs) {
    if (!std::isfinite(timelineMs)) {
        return std::nullopt;
    }
    const OverlayTelemetryPolicy policy = policyOf(*timeline_, overlayClip);
    // Both the kind and the id are needed; a policy with just one of them is treated as automatic.
    if (policy.preferredKind && policy.preferredSourceId) {
        std::optional<ResolvedTimelineTelemetrySource> preferred =
            *policy.preferredKind == OverlayTelemetrySourceKind::gpsAsset
                ? resolveBoundTelemetrySource(*policy.preferredSourceId, timelineMs)
                : resolveVideoTelemetrySource(*policy.preferredSourceId, telemetry, timelineMs);
        if (preferred) {
            return preferred;
        }
    }
    return resolveTelemetrySourceAt(telemetry, timelineMs);
}

// The automatic choice: GPS data from a binding or a staging clip wins over the telemetry of the
// video itself. The video's data is taken from the cache, so the result is empty when the cache
// has no dataset for that asset.
std::optional<ResolvedTimelineTelemetrySource> ProjectState::resolveTelemetrySourceAt(const TelemetryState& telemetry,
                                                                                      double timelineMs) {
    if (!std::isfinite(timelineMs)) {
        return std::nullopt;
    }
    if (std::optional<ActiveGpsTelemetry> gps = activeGpsTelemetryAt(timelineMs)) {
        return ResolvedTimelineTelemetrySource{std::move(gps->dataset), gps->trackTimeMs,
                                               OverlayTelemetrySourceKind::gpsAsset, nullptr};
    }
    const ActiveSample sample = activeSampleAt(timelineMs);
    if (sample.isEmpty() || !sample.assetId) {
        return std::nullopt;
    }
    auto dataset = telemetry.cachedDatasetFor(QString::fromStdString(*sample.assetId));
    if (!dataset) {
        return std::nullopt;
    }
    return ResolvedTimelineTelemetrySource{std::move(dataset), sample.sourceTimeMs,
                                           OverlayTelemetrySourceKind::videoAsset, sample.clip};
}

// Looks first at the bindings of the clip that is active at this time, then at the staging clips
// in list order. The returned record carries either the binding or the staging clip that supplied
// it, with the other pointer null.
std::optional<ActiveGpsTelemetry> ProjectState::activeGpsTelemetryAt(double timelineMs) {
    if (!std::isfinite(timelineMs)) {
        return std::nullopt;
    }
    const ActiveSample sample = activeSampleAt(timelineMs);
    if (!sample.isEmpty()) {
        const double sourceTimeMs = sample.sourceTimeMs;
        ExternalTelemetryBinding::Ptr chosen;
        for (const auto& binding : *sample.clip->externalTelemetryBindings) {
            if (!binding->enabled || !bindingCovers(*binding, sourceTimeMs)) {
                continue;
            }
            // The first enabled binding that covers the time is held as a fallback. The search
            // goes on, because the clip's preferred binding may come later in the list and then
            // takes its place.
            if (!chosen) {
                chosen = binding;
            }
            if (sample.clip->preferredTelemetryBindingId == binding->bindingId) {
                chosen = binding;
                break;
            }
        }
        if (chosen) {
            // Without a dataset for the chosen binding, control falls through to the staging
            // clips; the clip's other bindings are not tried.
            if (auto dataset = telemetryDatasetFor(chosen->gpsAssetId)) {
                return ActiveGpsTelemetry{std::move(dataset), bindingTrackTime(*chosen, sourceTimeMs),
                                          chosen->gpsAssetId, chosen, nullptr};
            }
        }
    }
    for (const auto& staging : *timeline_->gpsStagingClips) {
        if (!staging->containsTimelineMs(timelineMs)) {
            continue;
        }
        if (auto dataset = telemetryDatasetFor(staging->assetId)) {
            return ActiveGpsTelemetry{std::move(dataset), stagingTrackTime(*staging, timelineMs), staging->assetId,
                                      nullptr, staging};
        }
    }
    return std::nullopt;
}

std::optional<ResolvedTimelineTelemetrySource> ProjectState::resolveVideoTelemetrySource(
    const std::string& videoAssetId, const TelemetryState& telemetry, double timelineMs) const {
    if (!std::isfinite(timelineMs)) {
        return std::nullopt;
    }
    // The dataset is looked up first, so the clips are not searched when there is nothing to read
    // from.
    auto dataset = telemetry.cachedDatasetFor(QString::fromStdString(videoAssetId));
    if (!dataset) {
        return std::nullopt;
    }
    VideoClip::Ptr best;
    for (const auto& clip : *timeline_->videoClips) {
        // The same asset can lie under this time more than once, on several tracks for example.
        // The candidate order then picks one clip, whatever the order of the list.
        if (clip->assetId == videoAssetId && videoClipCovers(*clip, timelineMs) &&
            (!best || compareVideoSourceCandidates(*clip, *best))) {
            best = clip;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return ResolvedTimelineTelemetrySource{std::move(dataset), best->sourceInMs + (timelineMs - best->timelineStartMs),
                                           OverlayTelemetrySourceKind::videoAsset, best};
}

// Finds where one given GPS asset stands at a timeline time. Video clips with a binding to it come
// first; staging clips of the asset are used when no such binding covers the time.
std::optional<ResolvedTimelineTelemetrySource> ProjectState::resolveBoundTelemetrySource(const std::string& gpsAssetId,
                                                                                         double timelineMs) {
    if (!std::isfinite(timelineMs)) {
        return std::nullopt;
    }
    auto dataset = telemetryDatasetFor(gpsAssetId);
    if (!dataset) {
        return std::nullopt;
    }
    // The first candidate in compareVideoSourceCandidates order with a binding that qualifies is
    // the best-ordered of all qualifying clips: one pass, no sorting.
    VideoClip::Ptr boundClip;
    double trackTimeMs = 0.0;
    for (const auto& clip : *timeline_->videoClips) {
        if (!videoClipCovers(*clip, timelineMs) || (boundClip && !compareVideoSourceCandidates(*clip, *boundClip))) {
            continue;
        }
        // Bindings are laid out in the source time of the clip, so the timeline time is converted
        // before they are tested.
        const double sourceTimeMs = clip->sourceInMs + (timelineMs - clip->timelineStartMs);
        for (const auto& binding : *clip->externalTelemetryBindings) {
            // The first matching binding in list order is taken. The clip's preferred binding
            // plays no part here, since the caller has already named the asset.
            if (binding->enabled && binding->gpsAssetId == gpsAssetId && bindingCovers(*binding, sourceTimeMs)) {
                boundClip = clip;
                trackTimeMs = bindingTrackTime(*binding, sourceTimeMs);
                break;
            }
        }
    }
    if (boundClip) {
        return ResolvedTimelineTelemetrySource{std::move(dataset), trackTimeMs, OverlayTelemetrySourceKind::gpsAsset,
                                               boundClip};
    }
    GpsStagingClip::Ptr latest;
    for (const auto& staging : *timeline_->gpsStagingClips) {
        if (staging->assetId != gpsAssetId || !staging->containsTimelineMs(timelineMs)) {
            continue;
        }
        // The staging clip that starts last wins, and equal starts go to the smaller id, so the
        // choice does not depend on list order.
        if (!latest || staging->timelineStartMs > latest->timelineStartMs ||
            (staging->timelineStartMs == latest->timelineStartMs && staging->clipId < latest->clipId)) {
            latest = staging;
        }
    }
    if (!latest) {
        return std::nullopt;
    }
    return ResolvedTimelineTelemetrySource{std::move(dataset), stagingTrackTime(*latest, timelineMs),
                                           OverlayTelemetrySourceKind::gpsAsset, nullptr};
}

// True when a goes before b: higher track first, then later start, then smaller id. A clip on
// track 2 beats one on track 1 even if it starts earlier. A clip compared with itself gives false,
// as a strict order requires.
bool ProjectState::compareVideoSourceCandidates(const VideoClip& a, const VideoClip& b) {
    if (a.trackIndex != b.trackIndex) {
        return a.trackIndex > b.trackIndex;
    }
    if (a.timelineStartMs != b.timelineStartMs) {
        return a.timelineStartMs > b.timelineStartMs;
    }
    return a.clipId < b.clipId;
}

std::optional<TelemetrySnapshot> ProjectState::telemetrySnapshotAtTimelineMs(TelemetryDataMode mode,
                                                                             double timelineMs) {
    const std::optional<ActiveGpsTelemetry> gps = activeGpsTelemetryAt(timelineMs);
    if (!gps) {
        return std::nullopt;
    }
    // The time is rounded to a whole millisecond before it is scaled: 1234.6 becomes 1235 and is
    // passed as 1235000.
    return gps->dataset->snapshotAt(std::round(gps->trackTimeMs) * 1000.0, mode);
}

bool ProjectState::clipsJoinWithoutGap(const VideoClip& a, const VideoClip& b) const {
    const double endMs = a.timelineStartMs + a.durationMs();
    // A small overlap counts as well as a small gap: an end at 5000 joins a start at 4999.2 or
    // 5000.8, but not 5001.5. Written as a negation so that NaN fails the test.
    if (!(std::abs(endMs - b.timelineStartMs) <= kJoinToleranceMs)) {
        return false;
    }
    return a.assetId == b.assetId || clipsShareSource(a, b);
}

// Works on its own copy and compares neighbours only, so the windows must come in timeline order,
// with a clip set in each and a dataset in each window that meets a chapter join.
std::vector<TelemetryWindow> ProjectState::stitchTelemetryWindows(std::vector<TelemetryWindow> windows) const {
    for (std::size_t index = 0; index + 1 < windows.size(); ++index) {
        TelemetryWindow& earlier = windows[index];
        TelemetryWindow& later = windows[index + 1];
        if (!clipsJoinWithoutGap(*earlier.clip, *later.clip)) {
            continue;
        }
        if (earlier.clip->assetId == later.clip->assetId) {
            // The track between the two clips' source ranges is drawn too.
            if (earlier.sourceEndMs < later.sourceStartMs - kWindowGapToleranceMs) {
                // If the earlier window ends at 4000 and the later one starts at 6000, the earlier
                // one is extended to 6000. A later window that starts further back is left as it
                // is.
                earlier.sourceEndMs = later.sourceStartMs;
            }
            continue;
        }
        // Chapter files: one recording split into files, so the earlier one runs to its end and
        // the later one from its start.
        const MediaAsset::Ptr asset = assetById(earlier.clip->assetId);
        // The longer of the telemetry and the media file counts as the end of the recording.
        // Without an asset the window's present end stands in, so the window can grow but does not
        // shrink.
        const double recordingEndMs = std::max(earlier.dataset->effectiveDurationSeconds() * 1000.0,
                                               asset ? asset->durationMs : earlier.sourceEndMs);
        if (earlier.sourceEndMs < recordingEndMs - kWindowGapToleranceMs) {
            earlier.sourceEndMs = recordingEndMs;
        }
        if (later.sourceStartMs > kWindowGapToleranceMs) {
            later.sourceStartMs = 0.0;
        }
    }
    return windows;
}

}  // namespace orvelle
