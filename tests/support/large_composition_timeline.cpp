/*
 * Generates the same big timeline on each call, with every choice derived from an index and
 * nothing random. Assets come first, then one shared 360 view, then the clips with their
 * transitions and fades, and last the timeline and the resolver over it. The canvas keeps its
 * default.
 */
#include "support/large_composition_timeline.h"

#include <memory>
#include <string>
#include <vector>

namespace orvelle::testing {

namespace {

constexpr int kVideoClips = 1000;
constexpr int kAssets = 50;

}  // namespace

LargeCompositionInputs largeCompositionInputs() {
    LargeCompositionInputs inputs;
    std::vector<MediaAsset::Ptr> assets;
    for (int i = 0; i < kAssets; ++i) {
        auto asset = std::make_shared<MediaAsset>();
        asset->assetId = "asset-" + std::to_string(i);
        // Indices divisible by 5 are the 360 recordings, 10 of the 50. The same test picks their
        // size and lens information below, so the four must agree.
        asset->filePath = "/media/recordings/clip-" + std::to_string(i) + (i % 5 == 0 ? ".insv" : ".mp4");
        asset->sourceWidth = i % 5 == 0 ? 5760 : 3840;
        asset->sourceHeight = i % 5 == 0 ? 2880 : 2160;
        asset->durationMs = 120000.0;
        asset->frameRate = 29.97;
        asset->thumbnailPath = "/cache/thumbs/" + std::to_string(i) + ".jpg";
        if (i % 5 == 0) {
            auto info = std::make_shared<Insta360AssetInfo>();
            info->kind = Insta360SourceKind::sphericalInsv;
            info->pairedLensPath = "/media/recordings/clip-" + std::to_string(i) + "_10.insv";
            asset->insta360 = info;
        }
        assets.push_back(asset);
    }
    inputs.assets = mediaAssetsById(makeSharedList(std::move(assets)));

    // A 360 view with a few keyframes, shared by the 360 clips as the project model shares it.
    std::vector<ReframeKeyframe::Ptr> keyframes;
    for (int k = 0; k < 4; ++k) {
        auto keyframe = std::make_shared<ReframeKeyframe>();
        // The keyframes fall at 500, 1400, 2300 and 3200 ms of source time. The first lies just
        // before the clips' source start of 500.25.
        keyframe->sourceTimeMs = 500.0 + k * 900.0;
        keyframe->viewport.yawDeg = k * 33.3;
        keyframe->viewport.pitchDeg = -k * 4.5;
        keyframes.push_back(keyframe);
    }
    auto spherical = std::make_shared<Insta360ClipSettings>();
    // All 360 clips point at this one object, so a change to it would show in each of them.
    spherical->keyframes = makeSharedList(std::move(keyframes));

    std::vector<VideoClip::Ptr> clips;
    std::vector<TimelineTransition::Ptr> transitions;
    for (int i = 0; i < kVideoClips; ++i) {
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "video-" + std::to_string(i);
        clip->assetId = "asset-" + std::to_string(i % kAssets);
        // Each clip plays 4000 ms of source (500.25 to 4500.25), so the clips sit end to end
        // without gaps and the last ends at 4,000,000 ms.
        clip->timelineStartMs = i * 4000.0;
        clip->sourceInMs = 500.25;
        clip->sourceOutMs = 4500.25;
        clip->framing.cropRect = {0.05, 0.1, 0.9, 0.8};
        // Tests the index of the clip's asset, so 360 settings go to clips of 360 assets: clip 55
        // uses asset-5 and gets them, clip 53 uses asset-3 and does not. That makes 200 clips.
        if (i % kAssets % 5 == 0) {
            clip->insta360 = spherical;
        } else if (i % 7 == 0) {
            FlatReframeKeyframe first;
            first.sourceTimeMs = 600;
            FlatReframeKeyframe second;
            second.sourceTimeMs = 2600;
            second.viewport = {{0.2, 0.2, 0.6, 0.6}, 5.0};
            // The keyframe at 2600 ms is listed before the one at 600, so readers get them out of
            // time order.
            clip->flatReframe = FlatClipReframeSettings{true, {second, first}};
        }
        clips.push_back(clip);
        // A transition at every other cut, and a fade on every fourth clip.
        if (i % 2 == 0 && i + 1 < kVideoClips) {
            // Even clips lead into the odd clip after them (0 to 1, 2 to 3), which makes 500
            // transitions with no clip in two of them. Every third one is a wipe.
            auto transition = std::make_shared<TimelineTransition>();
            transition->transitionId = "transition-" + std::to_string(i);
            transition->kind = i % 6 == 0 ? TimelineTransitionKind::wipe : TimelineTransitionKind::crossDissolve;
            transition->outgoingClipId = clip->clipId;
            transition->incomingClipId = "video-" + std::to_string(i + 1);
            transition->durationMs = 800;
            transitions.push_back(transition);
        }
        if (i % 4 == 1) {
            // Clips 1, 9, 17 and so on fade in; 5, 13, 21 and so on fade out. A fade names a
            // single clip, and its kind decides which of the two id fields holds it. These clips
            // are also the incoming side of a transition.
            auto fade = std::make_shared<TimelineTransition>();
            fade->transitionId = "fade-" + std::to_string(i);
            fade->kind = i % 8 == 1 ? TimelineTransitionKind::fadeIn : TimelineTransitionKind::fadeOut;
            (fade->kind == TimelineTransitionKind::fadeIn ? fade->incomingClipId : fade->outgoingClipId) = clip->clipId;
            fade->durationMs = 600;
            transitions.push_back(fade);
        }
    }
    inputs.timeline = Timeline::empty()->copyWith(
        {.videoClips = makeSharedList(std::move(clips)), .transitions = makeSharedList(std::move(transitions))});
    // Replaces the resolver over the empty timeline, so it has to follow the assignment above.
    inputs.resolver = TimelineResolver(inputs.timeline);
    return inputs;
}

}  // namespace orvelle::testing
