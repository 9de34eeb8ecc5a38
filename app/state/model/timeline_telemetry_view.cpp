/*
 * Works out what an overlay draws at a timeline time. resolveTimelineTelemetryView finds the
 * telemetry source, takes its snapshot and, for a video clip, has collectTelemetryWindows list the
 * source ranges of the run of clips joined around it. buildStitchedTelemetrySpan copies the points
 * of those ranges into one track with its own time, position and odometer, and records per window
 * how it was shifted. StitchedTelemetrySpan::viewFor then applies the same shift to the snapshot,
 * so marker and track stay in one frame. Spans are reused from the caller's cache or, without one,
 * from a process-wide memo that also checks dataset identity.
 */
#include "state/model/timeline_telemetry_view.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "core/clamp.h"
#include "core/number_format.h"
#include "state/model/project_state.h"
#include "telemetry/model/telemetry_state.h"

namespace orvelle {

namespace {

// A window's points are kept this far beyond its range, so a point on a cut is not lost to
// rounding.
constexpr double kWindowSlackMs = 0.5;
// One window over a whole recording from its start needs no joining.
constexpr double kUnstitchedStartMs = 0.5;
// Joined spans the preview keeps: one per history overlay on screen is what a frame needs, and a
// span of a long recording holds megabytes, so a few more than that and no more.
constexpr std::size_t kPreviewSpanLimit = 8;

// Both ends are inclusive: a window of 1000 to 2000 ms takes points from 999.5 to 2000.5. A point
// on a cut shared by two windows is therefore kept by both, and lands at the same stitched time in
// each.
bool insideWindow(double timeMs, const TelemetryWindow& window) {
    return window.sourceStartMs - kWindowSlackMs <= timeMs && timeMs <= window.sourceEndMs + kWindowSlackMs;
}

// Within one dataset speed fractions run between the slowest and the fastest point; a joined
// track scales from standstill to its own top speed instead.
void rescaleSpeedFractions(std::vector<TelemetryTrackPoint>& points) {
    // Speeds of 5, 10 and 20 m/s become 0.25, 0.5 and 1. This has to run over the finished track,
    // because the divisor is the top speed of all windows together.
    double highest = 0.0;
    for (const TelemetryTrackPoint& point : points) {
        highest = std::max(highest, point.speedMps);
    }
    // An empty track or one that never moves has no top speed to divide by, so its points keep the
    // fractions they came with.
    if (!(highest > 0.0)) {
        return;
    }
    for (TelemetryTrackPoint& point : points) {
        point.speedNorm = clampDouble(point.speedMps / highest, 0.0, 1.0);
    }
}

// The preview's joined spans. The preview asks for the view of every history overlay on every
// frame; joining anew each time would copy whole tracks per frame and hand the painters a new
// list each time, which defeats their caches keyed by list identity. Keyed like the export cache
// plus the identity of the windows' datasets, held weakly, so a reloaded or repaired dataset is
// never answered with a span of the old one. UI thread only, like all view resolution.
class PreviewSpanMemo {
public:
    // A hit moves its entry to the front and a miss builds the span and puts it there, so the back
    // of the list is the entry unused for longest.
    StitchedTelemetrySpan::Ptr spanFor(const std::vector<TelemetryWindow>& windows) {
        std::string key = TimelineTelemetryViewCache::keyFor(windows);
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->key == key && sameDatasets(*entry, windows)) {
                // Rotating the range up to and including the hit brings it to the front and keeps
                // the order of the others. The iterator is not used afterwards, since the entry
                // has moved.
                if (entry != entries_.begin()) {
                    std::rotate(entries_.begin(), entry, std::next(entry));
                }
                return entries_.front().span;
            }
        }
        // Done only on a miss: entries with a dead dataset can no longer match, so they are
        // dropped before a new span takes a place.
        std::erase_if(entries_, [](const Entry& entry) { return anyExpired(entry); });
        // The span is built before the list changes, so an exception here leaves no half-filled
        // entry behind.
        Entry entry{std::move(key), {}, {}, buildStitchedTelemetrySpan(windows)};
        for (const TelemetryWindow& window : windows) {
            entry.datasets.push_back(window.dataset.get());
            entry.held.push_back(window.dataset);
        }
        entries_.push_front(std::move(entry));
        // One entry is added per miss, so removing one is enough to hold the limit: the ninth span
        // pushes out the least recently used.
        if (entries_.size() > kPreviewSpanLimit) {
            entries_.pop_back();
        }
        return entries_.front().span;
    }

private:
    struct Entry {
        std::string key;
        // Compared as addresses only and never dereferenced, since the dataset may be gone.
        std::vector<const TelemetryDataset*> datasets;
        // Parallel to `datasets`, one per window. These tell whether an address still belongs to
        // the object it was taken from.
        std::vector<std::weak_ptr<const TelemetryDataset>> held;
        StitchedTelemetrySpan::Ptr span;
    };

    static bool anyExpired(const Entry& entry) {
        return std::any_of(entry.held.begin(), entry.held.end(), [](const auto& held) { return held.expired(); });
    }

    // The same objects, still alive: a new dataset at a reused address is another dataset.
    static bool sameDatasets(const Entry& entry, const std::vector<TelemetryWindow>& windows) {
        // The sizes must match before the loop indexes both lists in step.
        if (entry.datasets.size() != windows.size()) {
            return false;
        }
        for (std::size_t index = 0; index < windows.size(); ++index) {
            if (entry.datasets[index] != windows[index].dataset.get() || entry.held[index].expired()) {
                return false;
            }
        }
        return true;
    }

    // Most recently used first.
    std::deque<Entry> entries_;
};

// Created on the first request and kept until the program ends, shared by all preview overlays.
PreviewSpanMemo& previewSpanMemo() {
    static PreviewSpanMemo memo;
    return memo;
}

// The base snapshot goes out unchanged with the active dataset's own lists; nothing is shifted.
TimelineTelemetryView noSourceView(const TelemetrySnapshot& baseSnapshot, const TelemetryState& telemetryState) {
    return TimelineTelemetryView{baseSnapshot, telemetryState.currentTrackPoints(),
                                 telemetryState.currentAltitudePoints()};
}

}  // namespace

TimelineTelemetryView StitchedTelemetrySpan::viewFor(const VideoClip& clip, const TelemetrySnapshot& snapshot) const {
    // With nothing joined, the snapshot must stay in source time, because the fallback lists are
    // in source time too.
    if (trackPoints->empty() && altitudePoints->empty()) {
        return TimelineTelemetryView{snapshot, fallbackTrackPoints, fallbackAltitudePoints};
    }
    // A full-recording span has one window per asset, stored under the first clip of the run that
    // uses it. Later clips of that asset have another clip id and find the window by asset id. For
    // trimmed windows only the clip id counts, since two clips of one asset have different shifts.
    const auto metric = std::find_if(windowMetrics.begin(), windowMetrics.end(), [&clip](const auto& candidate) {
        return candidate.clipId == clip.clipId || (candidate.fullRecording && candidate.assetId == clip.assetId);
    });
    if (metric == windowMetrics.end()) {
        return TimelineTelemetryView{snapshot, trackPoints, altitudePoints};
    }
    // These are the formulas used for the points in buildStitchedTelemetrySpan, and the two must
    // change together. For a window that starts at source time 2000 and stitched time 3000, a
    // snapshot at 2500 moves to 3500. The odometer gain is held at zero or more, so a snapshot
    // before the window's first point does not fall below the base.
    const TelemetrySnapshot moved = snapshot.copyWith({
        .positionMs = metric->offsetMs + (snapshot.positionMs - metric->sourceStartMs),
        .odometerMiles = metric->odometerBaseMiles + std::max(0.0, snapshot.odometerMiles - metric->firstOdometerMiles),
        .trackX = metric->xBaseM + (snapshot.trackX - metric->firstXM),
        .trackY = metric->yBaseM + (snapshot.trackY - metric->firstYM),
    });
    return TimelineTelemetryView{moved, trackPoints, altitudePoints};
}

// Each window needs a clip and a dataset, as both are dereferenced. Windows are laid end to end in
// the order given. Example: windows of 2000 to 5000 and 0 to 4000 put a point at 2500 of the first
// at 500, and a point at 1000 of the second at 3000 + 1000 = 4000.
StitchedTelemetrySpan::Ptr buildStitchedTelemetrySpan(const std::vector<TelemetryWindow>& windows) {
    auto span = std::make_shared<StitchedTelemetrySpan>();
    if (!windows.empty()) {
        span->fallbackTrackPoints = windows.front().dataset->trackPointsFor(windows.front().dataMode);
        span->fallbackAltitudePoints = windows.front().dataset->altitudePointsFor(windows.front().dataMode);
    }
    std::vector<TelemetryTrackPoint> track;
    std::vector<TelemetryAltitudePoint> altitude;
    double offsetMs = 0.0;
    double xBase = 0.0;
    double yBase = 0.0;
    double odometerBase = 0.0;
    for (const TelemetryWindow& window : windows) {
        const auto& ownTrack = *window.dataset->trackPointsFor(window.dataMode);
        const auto& ownAltitude = *window.dataset->altitudePointsFor(window.dataMode);
        // The first point in range is the window's origin: subtracting it and adding the base
        // places it exactly where the previous window ended.
        const auto firstKept = std::find_if(ownTrack.begin(), ownTrack.end(),
                                            [&window](const auto& point) { return insideWindow(point.ctsMs, window); });
        const bool anyKept = firstKept != ownTrack.end();
        const double firstX = anyKept ? firstKept->xMeters : 0.0;
        const double firstY = anyKept ? firstKept->yMeters : 0.0;
        const double firstOdometer = anyKept ? firstKept->odometerMiles : 0.0;
        // Recorded even for a window without points, so that its clip still finds its time offset
        // in viewFor. The bases must be stored before the loop below moves them on.
        span->windowMetrics.push_back(StitchedTelemetryWindowMetric{
            window.clip->clipId, window.clip->assetId, window.fullRecording, window.sourceStartMs, offsetMs, xBase,
            yBase, odometerBase, firstX, firstY, firstOdometer});
        for (auto point = firstKept; point != ownTrack.end(); ++point) {
            // Skips instead of stopping, so the result does not rely on the points being sorted by
            // time.
            if (!insideWindow(point->ctsMs, window)) {
                continue;
            }
            TelemetryTrackPoint shifted = *point;
            shifted.ctsMs = point->ctsMs - window.sourceStartMs + offsetMs;
            shifted.xMeters = point->xMeters - firstX + xBase;
            shifted.yMeters = point->yMeters - firstY + yBase;
            // With a first reading of 12.0 miles and a base of 3.5, a reading of 12.4 becomes 3.9.
            // A reading below the first one counts as no distance.
            shifted.odometerMiles = std::max(0.0, point->odometerMiles - firstOdometer) + odometerBase;
            track.push_back(shifted);
        }
        for (const TelemetryAltitudePoint& point : ownAltitude) {
            if (insideWindow(point.ctsMs, window)) {
                altitude.push_back(
                    TelemetryAltitudePoint{point.ctsMs - window.sourceStartMs + offsetMs, point.altitudeFt});
            }
        }
        // The next window continues from the last joined point. A window that added none leaves
        // the bases as they were.
        if (!track.empty()) {
            xBase = track.back().xMeters;
            yBase = track.back().yMeters;
            odometerBase = track.back().odometerMiles;
        }
        // Advances by the window's length and not to its last point, so a stretch without samples
        // at the end keeps its duration and later windows stay aligned with their clips.
        offsetMs += std::max(0.0, window.sourceEndMs - window.sourceStartMs);
    }
    rescaleSpeedFractions(track);
    span->trackPoints = makeSharedList(std::move(track));
    span->altitudePoints = makeSharedList(std::move(altitude));
    return span;
}

std::string TimelineTelemetryViewCache::keyFor(const std::vector<TelemetryWindow>& windows) {
    std::string key;
    for (const TelemetryWindow& window : windows) {
        if (!key.empty()) {
            key += '|';
        }
        key += window.clip->clipId;
        key += ':';
        key += window.clip->assetId;
        key += ':';
        // The enum value is the index, so the name table must follow the order of
        // TelemetryDataMode.
        key += telemetryDataModeNames[static_cast<std::size_t>(window.dataMode)];
        key += ':';
        key += formatFixed(window.sourceStartMs, 3);
        key += ':';
        key += formatFixed(window.sourceEndMs, 3);
        key += ':';
        key += window.fullRecording ? '1' : '0';
    }
    return key;
}

TimelineTelemetryView TimelineTelemetryViewCache::viewFor(const VideoClip& clip, const TelemetrySnapshot& snapshot,
                                                          const std::vector<TelemetryWindow>& windows) {
    // The lookup inserts a null entry for a new key. If building throws, that entry stays null and
    // the next request builds again.
    StitchedTelemetrySpan::Ptr& span = spans_[keyFor(windows)];
    if (!span) {
        span = buildStitchedTelemetrySpan(windows);
    }
    return span->viewFor(clip, snapshot);
}

bool overlayClipUsesTrackHistory(const OverlayClip* overlayClip) {
    return overlayClip != nullptr && overlayUsesTrackHistory(overlayClip->overlayId);
}

std::vector<TelemetryWindow> collectTelemetryWindows(std::size_t clipIndex, bool usesTrackHistory,
                                                     const std::vector<VideoClip::Ptr>& sortedClips,
                                                     OverlayDataRange dataRange, const ProjectState& projectState,
                                                     std::optional<double> overlayEndMs,
                                                     std::optional<double> overlayStartMs,
                                                     const TelemetryState& telemetryState) {
    // An index past the end gives no windows, and resolveTimelineTelemetryView then shows the
    // dataset's own lists.
    if (clipIndex >= sortedClips.size()) {
        return {};
    }
    // Widens in both directions while neighbours join. With clips A, B, C, D where only A-B and
    // B-C join, index 1 gives first = 0 and last = 2.
    std::size_t first = clipIndex;
    while (first > 0 && projectState.clipsJoinWithoutGap(*sortedClips[first - 1], *sortedClips[first])) {
        --first;
    }
    std::size_t last = clipIndex;
    while (last + 1 < sortedClips.size() &&
           projectState.clipsJoinWithoutGap(*sortedClips[last], *sortedClips[last + 1])) {
        ++last;
    }
    // All datasets are fetched before any window is made, because a run with one missing would
    // give a track with a hole. Entry index - first belongs to clip index.
    std::vector<std::shared_ptr<const TelemetryDataset>> datasets;
    for (std::size_t index = first; index <= last; ++index) {
        auto dataset = telemetryState.cachedDatasetFor(QString::fromStdString(sortedClips[index]->assetId));
        if (!dataset) {
            return {};
        }
        datasets.push_back(std::move(dataset));
    }
    const TelemetryDataMode mode = telemetryState.dataMode();
    const bool fullRecording = dataRange == OverlayDataRange::fullRecording;
    std::vector<TelemetryWindow> windows;
    std::set<std::string> assetsWithWindow;
    for (std::size_t index = first; index <= last; ++index) {
        const VideoClip::Ptr& clip = sortedClips[index];
        const auto& dataset = datasets[index - first];
        double sourceStartMs = 0.0;
        double sourceEndMs = 0.0;
        if (fullRecording) {
            // A recording cut into several clips must appear once, or its whole track would be
            // joined to itself.
            if (!assetsWithWindow.insert(clip->assetId).second) {
                continue;
            }
            const MediaAsset::Ptr asset = projectState.assetById(clip->assetId);
            // Takes the longer of the telemetry and the media, so neither is cut short. When the
            // asset is unknown, the clip's source end stands in for the media length.
            sourceEndMs =
                std::max(dataset->effectiveDurationSeconds() * 1000.0, asset ? asset->durationMs : clip->sourceOutMs);
        } else {
            const double clipStartMs = clip->timelineStartMs;
            const double clipEndMs = clipStartMs + clip->durationMs();
            // Cuts the clip to the overlay on the timeline, then carries the cut into source time.
            // A clip at 10000 to 16000 with source start 2000, under an overlay from 12000 to
            // 20000, gives 12000 to 16000 and so source 4000 to 8000.
            const double lo = std::max(clipStartMs, overlayStartMs.value_or(0.0));
            const double hi = std::min(clipEndMs, overlayEndMs.value_or(clipEndMs));
            // The clip belongs to the run but lies wholly outside the overlay.
            if (!(lo < hi)) {
                continue;
            }
            sourceStartMs = clip->sourceInMs + (lo - clipStartMs);
            sourceEndMs = clip->sourceInMs + (hi - clipStartMs);
        }
        // Drops ranges without length, such as a full recording whose length is 0.
        if (sourceEndMs > sourceStartMs) {
            windows.push_back(TelemetryWindow{clip, dataset, mode, sourceStartMs, sourceEndMs, fullRecording});
        }
    }
    if (usesTrackHistory) {
        return projectState.stitchTelemetryWindows(std::move(windows));
    }
    return windows;
}

TimelineTelemetryView resolveTimelineTelemetryView(OverlayDataRange dataRange, ProjectState& projectState,
                                                   const TelemetrySnapshot& baseSnapshot,
                                                   const TelemetryState& telemetryState, double timelineMs,
                                                   TimelineTelemetryViewCache* cache, const OverlayClip* overlayClip) {
    if (!std::isfinite(timelineMs)) {
        return noSourceView(baseSnapshot, telemetryState);
    }
    const std::optional<ResolvedTimelineTelemetrySource> source =
        projectState.resolveTelemetrySource(overlayClip, telemetryState, timelineMs);
    if (!source) {
        return noSourceView(baseSnapshot, telemetryState);
    }
    const TelemetryDataMode mode = telemetryState.dataMode();
    // The time is rounded to whole milliseconds before it is scaled by 1000: 1234.6 becomes
    // 1235000.
    const TelemetrySnapshot snapshot = source->dataset->snapshotAt(std::round(source->sourceTimeMs) * 1000.0, mode);
    // Only video sources are joined across clips; a GPS source goes straight to its dataset's own
    // lists at the end.
    if (source->kind == OverlayTelemetrySourceKind::videoAsset && source->clip) {
        const std::vector<VideoClip::Ptr>& clips = *projectState.resolver().sortedVideoClips();
        // The source carries only the clip, while collecting neighbours needs its index in
        // timeline order.
        const auto found = std::find_if(clips.begin(), clips.end(), [&source](const VideoClip::Ptr& clip) {
            return clip->clipId == source->clip->clipId;
        });
        if (found != clips.end()) {
            // Overlay bounds, and with them the widening for track histories, apply only to the
            // overlay-span range. A full-recording request passes no bounds.
            const bool bounded = dataRange == OverlayDataRange::overlaySpan && overlayClip != nullptr;
            const bool usesTrackHistory = bounded && overlayClipUsesTrackHistory(overlayClip);
            const std::vector<TelemetryWindow> windows = collectTelemetryWindows(
                static_cast<std::size_t>(found - clips.begin()), usesTrackHistory, clips, dataRange, projectState,
                bounded ? std::optional<double>(overlayClip->timelineEndMs) : std::nullopt,
                bounded ? std::optional<double>(overlayClip->timelineStartMs) : std::nullopt, telemetryState);
            // Here the dataset's own lists already start at the right time and place, so copying
            // them would gain nothing. A single overlay-span window is still joined, since that is
            // what cuts it to its range.
            const bool wholeRecordingFromStart = windows.size() == 1 && dataRange == OverlayDataRange::fullRecording &&
                                                 windows.front().sourceStartMs <= kUnstitchedStartMs;
            if (!windows.empty() && !wholeRecordingFromStart) {
                if (cache != nullptr) {
                    return cache->viewFor(*source->clip, snapshot, windows);
                }
                return previewSpanMemo().spanFor(windows)->viewFor(*source->clip, snapshot);
            }
        }
    }
    return TimelineTelemetryView{snapshot, source->dataset->trackPointsFor(mode),
                                 source->dataset->altitudePointsFor(mode)};
}

}  // namespace orvelle
