/*
 * Swaps the media and audio entries of the current project for those of a relinked copy of it. The
 * relinked lists are indexed by id and the current lists are then walked, so order and length stay
 * as they are and an entry found only in the relinked copy is ignored.
 */
#include "state/model/project_state.h"

#include <map>
#include <vector>

namespace orvelle {

bool ProjectState::applyRelinkedMedia(const Project& relinked, int64_t saveRevision) {
    // A relink result made for another project or another save revision is refused before anything
    // changes.
    if (relinked.projectId != projectId_ || saveRevision_ != saveRevision) {
        return false;
    }
    std::map<std::string, MediaAsset::Ptr> relinkedMedia;
    for (const auto& asset : *relinked.assets) {
        relinkedMedia.emplace(asset->assetId, asset);
    }
    std::map<std::string, AudioAsset::Ptr> relinkedAudio;
    for (const auto& asset : *relinked.audioAssets) {
        relinkedAudio.emplace(asset->id, asset);
    }

    std::vector<AudioAsset::Ptr> audio;
    audio.reserve(audioAssets_->size());
    for (const auto& asset : *audioAssets_) {
        if (const auto found = relinkedAudio.find(asset->id); found != relinkedAudio.end()) {
            audio.push_back(found->second);
            continue;
        }
        // Sound taken from a video follows that video to its new file.
        if (asset->sourceVideoAssetId) {
            const auto video = relinkedMedia.find(*asset->sourceVideoAssetId);
            // assets_ must still hold the old paths here, because the test compares old and new
            // file. That is why both lists are built before either member is replaced.
            const MediaAsset::Ptr current = assetById(*asset->sourceVideoAssetId);
            if (video != relinkedMedia.end() && current && video->second->filePath != current->filePath) {
                audio.push_back(asset->copyWith(video->second->filePath, video->second->fileSizeBytes,
                                                video->second->fileMtimeMs));
                continue;
            }
        }
        audio.push_back(asset);
    }

    std::vector<MediaAsset::Ptr> media;
    media.reserve(assets_->size());
    for (const auto& asset : *assets_) {
        const auto found = relinkedMedia.find(asset->assetId);
        media.push_back(found != relinkedMedia.end() ? found->second : asset);
    }

    assets_ = makeSharedList(std::move(media));
    audioAssets_ = makeSharedList(std::move(audio));
    bumpSaveRevision();
    notify();
    return true;
}

}  // namespace orvelle
