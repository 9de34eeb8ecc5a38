/*
 * Turns a timeline into the list of inputs that FFmpeg will mix. Assets and clips are first
 * indexed by id, then each clip that sounds becomes a layer in timeline time, and that layer is
 * placed on the export's output, where left-out time can shorten or split it. Video clips come
 * first, audio clips follow track by track, and the fallback source is used only when both passes
 * leave the list empty. Source files are checked on the way, so a missing one throws before there
 * is a plan. No state is kept between calls.
 */
#include "export/model/composite_audio_mix_plan.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "core/clamp.h"
#include "timeline/model/transition_overlap.h"
#include "timeline/model/video_clip_order.h"

namespace orvelle {

namespace {

// Both kinds are inserted into the message about a missing source file, so their wording reaches
// whoever reads that message.
constexpr const char* kVideoAudioKind = "video audio";
constexpr const char* kAudioClipKind = "audio clip";
constexpr const char* kQuarterSineCurve = "qsin";
constexpr double kMaxLayerVolume = 4.0;
// Pieces of a layer closer than this to its ends keep the fade of that end.
constexpr double kEdgeToleranceSeconds = 1e-9;

struct TimelineIndex {
    std::map<std::string, MediaAsset::Ptr> mediaAssets;
    std::map<std::string, AudioAsset::Ptr> audioAssets;
    std::map<std::string, VideoClip::Ptr> videoClips;
};

// When two entries share an id, the first one in the list wins, because emplace leaves an existing
// key alone.
TimelineIndex indexTimeline(const AudioAssetList& audioAssets, const MediaAssetList& mediaAssets,
                            const Timeline& timeline) {
    TimelineIndex index;
    for (const MediaAsset::Ptr& asset : *mediaAssets) {
        index.mediaAssets.emplace(asset->assetId, asset);
    }
    for (const AudioAsset::Ptr& asset : *audioAssets) {
        index.audioAssets.emplace(asset->id, asset);
    }
    for (const VideoClip::Ptr& clip : *timeline.videoClips) {
        index.videoClips.emplace(clip->clipId, clip);
    }
    return index;
}

// Answers nullptr both for an absent key and for an unknown id, so a transition that names no clip
// on one side needs no separate test by the caller.
template <typename Map>
typename Map::mapped_type findIn(const Map& map, const std::optional<std::string>& key) {
    if (!key) {
        return nullptr;
    }
    const auto found = map.find(*key);
    return found == map.end() ? nullptr : found->second;
}

// A clip whose sound can take part in a cross-fade: linked audio on and an asset with a path.
bool soundsThroughItsAsset(const VideoClip* clip, const TimelineIndex& index) {
    if (clip == nullptr || !clip->linkedAudioEnabled) {
        return false;
    }
    const MediaAsset::Ptr asset = findIn(index.mediaAssets, std::optional<std::string>(clip->assetId));
    return asset && !asset->filePath.empty();
}

// Fades to or from nothing and transitions shorter than 1 ms leave the sound alone; the other
// kinds cross-fade it.
bool fadesSound(const TimelineTransition& transition) {
    return transition.kind != TimelineTransitionKind::fadeIn && transition.kind != TimelineTransitionKind::fadeOut &&
           transition.durationMs >= 1;
}

AudioMixLayer videoAudioLayer(const VideoClip& clip, const MediaAsset& asset, const Timeline& timeline,
                              const TimelineIndex& index) {
    double leadMs = 0.0;
    double trailMs = 0.0;
    double fadeInMs = 0.0;
    double fadeOutMs = 0.0;
    // Source material left after the clip's out point. It limits how far the sound can run on past
    // the cut, and it is 0 when the asset is recorded as shorter than the out point.
    const double tailRoomMs = std::max(asset.durationMs - clip.sourceOutMs, 0.0);
    const double clipEndMs = clip.timelineStartMs + clip.durationMs();
    for (const TimelineTransition::Ptr& transition : *timeline.transitions) {
        if (!fadesSound(*transition)) {
            continue;
        }
        const auto durationMs = static_cast<double>(transition->durationMs);
        if (transition->outgoingClipId == clip.clipId) {
            const VideoClip::Ptr incoming = findIn(index.videoClips, transition->incomingClipId);
            // A neighbour without sound gives nothing to cross-fade with, so this end of the clip
            // is then neither extended nor faded.
            if (soundsThroughItsAsset(incoming.get(), index)) {
                const auto overlap = transitionOverlapAtCut(
                    clipEndMs, durationMs, incoming->timelineStartMs + incoming->durationMs(), clip.timelineStartMs);
                if (overlap) {
                    // The clip sounds past its end while the next one fades in, but no longer than
                    // its source lasts. With a clip end of 5000, an overlap of 4500 to 5500 and
                    // 300 ms of source left, trailMs is 300 and the fade-out is 500 + 300 = 800
                    // ms.
                    trailMs = std::min(overlap->endMs - clipEndMs, tailRoomMs);
                    fadeOutMs = (clipEndMs - overlap->startMs) + trailMs;
                }
            }
        }
        if (transition->incomingClipId == clip.clipId) {
            const VideoClip::Ptr outgoing = findIn(index.videoClips, transition->outgoingClipId);
            if (soundsThroughItsAsset(outgoing.get(), index)) {
                const double cutMs = outgoing->timelineStartMs + outgoing->durationMs();
                const auto overlap = transitionOverlapAtCut(cutMs, durationMs, clipEndMs, outgoing->timelineStartMs);
                if (overlap) {
                    // The mirror case: the sound starts before the clip does, limited by the
                    // source before its in point. With a clip start of 5000, the same overlap and
                    // an in point of 200, leadMs is 200 and the fade-in is 500 + 200 = 700 ms.
                    leadMs = std::min(clip.timelineStartMs - overlap->startMs, clip.sourceInMs);
                    fadeInMs = overlap->endMs - clip.timelineStartMs + leadMs;
                }
            }
        }
    }
    AudioMixLayer layer;
    layer.optional = true;
    layer.inputPath = asset.filePath;
    // The lead moves the source start and the delay back by the same amount, so the clip's own
    // first sound still falls on its timeline start. An in point of 200 with a lead of 200 at
    // timeline 5000 reads from 0 s and plays from 4.8 s.
    layer.startSeconds = (clip.sourceInMs - leadMs) / 1000.0;
    layer.durationSeconds = (std::max(clip.sourceOutMs - clip.sourceInMs, 0.0) + leadMs + trailMs) / 1000.0;
    layer.delaySeconds = (clip.timelineStartMs - leadMs) / 1000.0;
    layer.fadeInSeconds = fadeInMs / 1000.0;
    layer.fadeOutSeconds = fadeOutMs / 1000.0;
    if (layer.fadeInSeconds > 0.0 || layer.fadeOutSeconds > 0.0) {
        // Quarter-sine gains that cross over the same stretch have squares that add up to 1 (about
        // 0.707 each midway), which keeps the power of two unrelated sounds even through the cut.
        layer.fadeCurve = kQuarterSineCurve;
    }
    return layer;
}

AudioMixLayer audioClipLayer(const AudioClip& clip, const AudioTrack& track, const AudioAsset& asset) {
    AudioMixLayer layer;
    layer.optional = false;
    layer.inputPath = asset.sourcePath;
    layer.startSeconds = clip.sourceStartMs / 1000.0;
    layer.durationSeconds = clip.durationMs / 1000.0;
    layer.delaySeconds = clip.timelineStartMs / 1000.0;
    // The limit applies to the product, not to each factor: a clip at 3.0 on a track at 2.0 gives
    // 4.0, and a negative product gives 0.
    layer.volume = clampDouble(clip.volume * track.volume, 0.0, kMaxLayerVolume);
    layer.fadeInSeconds = static_cast<double>(clip.fadeInMs) / 1000.0;
    layer.fadeOutSeconds = static_cast<double>(clip.fadeOutMs) / 1000.0;
    return layer;
}

// The layer cut to the timeline time that plays, each piece moved to where that time plays in the
// output. A layer over a dropped gap becomes one layer per side; a fade stays with its own end.
void appendPlacedLayer(std::vector<AudioMixLayer>& layers, const AudioMixLayer& layer, const TimelineOutputMap& map) {
    if (map.isOneToOne()) {
        layers.push_back(layer);
        return;
    }
    const double startMs = layer.delaySeconds * 1000.0;
    const double endMs = startMs + layer.durationSeconds * 1000.0;
    for (const TimelineOutputStretch& piece : map.piecesOf(startMs, endMs)) {
        AudioMixLayer placed = layer;
        // Time cut off before this piece must also be skipped in the source. A layer at 2 s
        // lasting 6 s that reads from 1 s, with timeline 4 s to 5 s left out, gives pieces 2 to 4
        // and 5 to 8; the second skips 3 s, so it reads from 4 s and lasts 3 s.
        const double skippedSeconds = (piece.timelineStartMs - startMs) / 1000.0;
        placed.startSeconds = layer.startSeconds + skippedSeconds;
        placed.durationSeconds = (piece.timelineEndMs - piece.timelineStartMs) / 1000.0;
        placed.delaySeconds = piece.outputStartMs / 1000.0;
        if (skippedSeconds > kEdgeToleranceSeconds) {
            placed.fadeInSeconds = 0.0;
        }
        // The end went from milliseconds to seconds and back, so rounding can set it slightly off
        // the piece's end; the tolerance keeps such a difference from removing the fade-out.
        if (piece.timelineEndMs < endMs && (endMs - piece.timelineEndMs) / 1000.0 > kEdgeToleranceSeconds) {
            placed.fadeOutSeconds = 0.0;
        }
        layers.push_back(std::move(placed));
    }
}

std::string missingSourceMessage(const std::string& kind, const std::string& path) {
    return "Missing " + kind + " source file. Relink the asset or restore the file: " + path;
}

}  // namespace

void requireAudioSourceFile(const std::string& path, const std::string& kind) {
    if (!QFileInfo::exists(QString::fromStdString(path))) {
        throw CompositeAudioMixException(missingSourceMessage(kind, path));
    }
}

std::vector<AudioMixLayer> buildAudioMixLayers(const AudioAssetList& audioAssets, const MediaAssetList& mediaAssets,
                                               const Timeline& timeline, const CompositeAudioMixOptions& options) {
    const TimelineIndex index = indexTimeline(audioAssets, mediaAssets, timeline);
    std::vector<AudioMixLayer> layers;

    // Held here: a range-for over the list behind a returned pointer would free a sorted copy at once.
    const VideoClipList sortedClips = sortedVideoClips(timeline.videoClips);
    for (const VideoClip::Ptr& clip : *sortedClips) {
        if (!clip->linkedAudioEnabled) {
            continue;
        }
        const MediaAsset::Ptr asset = findIn(index.mediaAssets, std::optional<std::string>(clip->assetId));
        if (!asset || asset->filePath.empty()) {
            continue;
        }
        // Checked only for clips that will sound: a missing file behind a clip with its linked
        // audio off does not stop the export.
        requireAudioSourceFile(asset->filePath, kVideoAudioKind);
        appendPlacedLayer(layers, videoAudioLayer(*clip, *asset, timeline, index), options.outputMap);
    }

    for (const AudioTrack::Ptr& track : *timeline.audioTracks) {
        if (track->muted) {
            continue;
        }
        for (const AudioClip::Ptr& clip : *timeline.audioClips) {
            if (clip->trackId != track->id || clip->muted) {
                continue;
            }
            const AudioAsset::Ptr asset = findIn(index.audioAssets, std::optional<std::string>(clip->assetId));
            if (!asset || asset->sourcePath.empty()) {
                continue;
            }
            requireAudioSourceFile(asset->sourcePath, kAudioClipKind);
            appendPlacedLayer(layers, audioClipLayer(*clip, *track, *asset), options.outputMap);
        }
    }

    if (layers.empty() && options.fallbackLinkedAudioEnabled && !options.fallbackVideoAudioPath.empty()) {
        requireAudioSourceFile(options.fallbackVideoAudioPath, kVideoAudioKind);
        // Start, delay and duration keep their defaults, so this source plays from its beginning
        // to its end at unchanged volume.
        AudioMixLayer layer;
        layer.optional = true;
        layer.inputPath = options.fallbackVideoAudioPath;
        layers.push_back(std::move(layer));
    }
    return layers;
}

CompositeAudioMixPlan buildCompositeAudioMixPlan(const AudioAssetList& audioAssets, const MediaAssetList& mediaAssets,
                                                 const Timeline& timeline, double durationMs,
                                                 const CompositeAudioMixOptions& options) {
    CompositeAudioMixPlan plan;
    plan.layers = buildAudioMixLayers(audioAssets, mediaAssets, timeline, options);
    const double seconds = durationMs / 1000.0;
    // Written as a comparison so that NaN, like zero and negative lengths, also ends up as 0.001.
    plan.durationSeconds = seconds >= 0.001 ? seconds : 0.001;
    return plan;
}

}  // namespace orvelle
