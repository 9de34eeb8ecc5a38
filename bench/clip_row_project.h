#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "project/model/project.h"
#include "timeline/model/timeline.h"

namespace orvelle::bench {

// A long edit as users make them: `assetCount` 4K 59.94 fps recordings of 90 s, and `clipCount`
// clips of 3 s from second 1, end to end, the i-th on recording i % assetCount.
inline Project clipRowProject(int clipCount, int assetCount, const std::function<std::string(int)>& filePathOf) {
    std::vector<MediaAsset::Ptr> assets;
    for (int i = 0; i < assetCount; ++i) {
        auto asset = std::make_shared<MediaAsset>();
        asset->assetId = "media-" + std::to_string(i);
        asset->filePath = filePathOf(i);
        asset->sourceWidth = 3840;
        asset->sourceHeight = 2160;
        asset->durationMs = 90000.0;
        asset->frameRate = 59.94;
        assets.push_back(asset);
    }
    std::vector<VideoClip::Ptr> clips;
    for (int i = 0; i < clipCount; ++i) {
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "shot-" + std::to_string(i);
        clip->assetId = "media-" + std::to_string(i % assetCount);
        clip->timelineStartMs = i * 3000.0;
        clip->sourceInMs = 1000.0;
        clip->sourceOutMs = 4000.0;
        clips.push_back(clip);
    }
    Project project;
    project.projectId = "bench";
    project.assets = makeSharedList(std::move(assets));
    project.timeline = Timeline::empty()->copyWith({.videoClips = makeSharedList(std::move(clips))});
    return project;
}

}  // namespace orvelle::bench
