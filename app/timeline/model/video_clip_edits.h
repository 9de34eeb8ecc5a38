#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "timeline/model/timeline.h"

// Pure steps of the video clip edits: where clips go when one is trimmed or moved, and how a
// clip's keyframes and telemetry bindings follow a new source range or a split.

namespace orvelle {

// A clip trimmed or split never keeps less source than this.
inline constexpr double kMinimumVideoClipMs = 50.0;

// The smallest start among the other clips of the clip's track that start at or after its end.
std::optional<double> nextClipStartOnTrack(const VideoClip& clip, const VideoClipList& clips);
// The latest end among the other clips of the clip's track that end at or before its start; 0
// when there is none.
double previousClipEndOnTrack(const VideoClip& clip, const VideoClipList& clips);

// The clips of the given clip's track after it in start order pushed right only as far as
// needed to end each overlap with the one before; clips on other tracks never overlap it and
// stay. The list itself when nothing moves.
VideoClipList pushFollowingVideoClips(const std::string& clipId, const VideoClipList& clips);
// The main-track clips laid end to end from 0 in start order (ties by clip id); other tracks and
// the list order untouched.
VideoClipList packMainTrackClips(const VideoClipList& clips);

// The list without the first clip of `clip`'s id; when it lay on the main track, the main-track
// clips that started after it moved back by its length (never before 0).
VideoClipList videoClipsAfterDeleting(const VideoClipList& clips, const VideoClip& clip);

// A clip of length `lengthMs` placed at `startMs` overlaps `other`.
bool clipsOverlapRange(double startMs, double lengthMs, const VideoClip& other);
// The clips of one track by start, ties by clip id.
std::vector<VideoClip::Ptr> videoClipsOnTrack(const Timeline& timeline, int64_t trackIndex);

// The keyframes sorted by source time, keeping those within [from - 0.5, to + 0.5].
std::vector<FlatReframeKeyframe> keyframesInSourceRange(const std::vector<FlatReframeKeyframe>& keyframes,
                                                        double fromMs, double toMs);
ReframeKeyframeList keyframesInSourceRange(const ReframeKeyframeList& keyframes, double fromMs, double toMs);

Insta360ClipSettings::Ptr trimInsta360ReframeToSource(const Insta360ClipSettings::Ptr& settings, double fromMs,
                                                      double toMs);
std::optional<FlatClipReframeSettings> trimFlatReframeToSource(const std::optional<FlatClipReframeSettings>& settings,
                                                               double fromMs, double toMs);
// Each binding cut to the range, its GPS span moved with its video span; empty cuts dropped.
SharedList<ExternalTelemetryBinding::Ptr> trimTelemetryBindingsToSource(
    const SharedList<ExternalTelemetryBinding::Ptr>& bindings, double fromMs, double toMs);
// The clip with its source range [sourceInMs, sourceOutMs] and its bindings and keyframes cut to it.
VideoClip::Ptr clipTrimmedToSource(const VideoClip& clip, double sourceInMs, double sourceOutMs,
                                   std::optional<double> timelineStartMs = std::nullopt);

// The two sides of a split at source time `cutMs`, left first.
template <typename T>
using SplitSides = std::pair<T, T>;
SplitSides<SharedList<ExternalTelemetryBinding::Ptr>> splitTelemetryBindingsAt(const VideoClip& clip, double cutMs);
// Both sides end or start at a keyframe with the view at the cut, which becomes their default view.
SplitSides<Insta360ClipSettings::Ptr> splitInsta360ReframeAt(const Insta360ClipSettings::Ptr& settings, double cutMs);
// Each side gets a keyframe at the cut unless one of its own lies within 40 ms of it.
SplitSides<std::optional<FlatClipReframeSettings>> splitFlatReframeAtCut(const VideoClip& clip, double cutMs);

}  // namespace orvelle
