// ProjectState: GPS assets, their telemetry, and matching them to the timeline's video clips.
#include <algorithm>
#include <cmath>
#include <utility>

#include "analytics/model/desktop_analytics.h"
#include "core/new_id.h"
#include "gps/model/embedded_gps_track.h"
#include "gps/model/gps_telemetry_match.h"
#include "state/model/project_state.h"
#include "core/clamp.h"

namespace orvelle {

namespace {

// Both ends must be known and the start strictly earlier, so a track whose start equals its end
// counts as having no span and is left out of matching.
bool hasTimeSpan(const GpsAsset& asset) {
    return asset.startEpochMs && asset.endEpochMs && *asset.startEpochMs < *asset.endEpochMs;
}

}  // namespace

GpsAsset::Ptr ProjectState::gpsAssetById(const std::string& assetId) const {
    for (const auto& asset : *gpsAssets_) {
        if (asset->assetId == assetId) {
            return asset;
        }
    }
    return nullptr;
}

// Compares one GPS asset with each video clip in the resolver's sorted order. A video used by two
// clips can give two matches, one per clip. An unknown asset or one without a time span gives an
// empty list.
std::vector<GpsTelemetryMatch> ProjectState::gpsMatchesForGpsAsset(const std::string& gpsAssetId) const {
    std::vector<GpsTelemetryMatch> matches;
    const GpsAsset::Ptr gpsAsset = gpsAssetById(gpsAssetId);
    if (!gpsAsset || !hasTimeSpan(*gpsAsset)) {
        return matches;
    }
    for (const auto& clip : *resolver().sortedVideoClips()) {
        const MediaAsset::Ptr asset = assetById(clip->assetId);
        // Without a recording start time the clip cannot be placed on the GPS track's clock.
        if (!asset || !asset->recordingStartEpochMs) {
            continue;
        }
        if (auto match = gpsTelemetryMatchFor(asset, clip, gpsAsset, *asset->recordingStartEpochMs)) {
            matches.push_back(std::move(*match));
        }
    }
    return matches;
}

// The same matching from the video's side. Results are grouped by GPS asset, in list order, and by
// clip within each: tracks A and B with clips 1 and 2 give at most A1, A2, B1, B2.
std::vector<GpsTelemetryMatch> ProjectState::gpsMatchesForVideoAsset(const std::string& videoAssetId) const {
    std::vector<GpsTelemetryMatch> matches;
    const MediaAsset::Ptr asset = assetById(videoAssetId);
    if (!asset || !asset->recordingStartEpochMs) {
        return matches;
    }
    std::vector<VideoClip::Ptr> clips;
    // Collected once before the loop over GPS assets, since the video's clips are the same for
    // each of them.
    for (const auto& clip : *resolver().sortedVideoClips()) {
        if (clip->assetId == videoAssetId) {
            clips.push_back(clip);
        }
    }
    for (const auto& gpsAsset : *gpsAssets_) {
        if (!hasTimeSpan(*gpsAsset)) {
            continue;
        }
        for (const auto& clip : clips) {
            if (auto match = gpsTelemetryMatchFor(asset, clip, gpsAsset, *asset->recordingStartEpochMs)) {
                matches.push_back(std::move(*match));
            }
        }
    }
    return matches;
}

GpsAsset::Ptr ProjectState::addGpsAsset(const GpsAssetAddition& addition) {
    // Taken before the asset list changes, so undo removes the asset. It serves both ways out of
    // this method, with and without a staging clip.
    recordUndoCheckpoint();

    auto made = std::make_shared<GpsAsset>();
    made->assetId = newId();
    made->filePath = addition.filePath;
    made->displayName = addition.displayName;
    made->fileSizeBytes = addition.fileSizeBytes;
    made->fileMtimeMs = addition.fileMtimeMs;
    made->creator = addition.creator;
    made->startEpochMs = addition.startEpochMs;
    made->endEpochMs = addition.endEpochMs;
    made->sampleCount = addition.sampleCount;
    made->minLat = addition.minLat;
    made->minLon = addition.minLon;
    made->maxLat = addition.maxLat;
    made->maxLon = addition.maxLon;
    made->telemetrySidecarKey = addition.telemetrySidecarKey;
    const GpsAsset::Ptr asset = made;

    std::vector<GpsAsset::Ptr> assets = *gpsAssets_;
    assets.push_back(asset);
    gpsAssets_ = makeSharedList(std::move(assets));
    // Telemetry that was passed in is stored together with its dataset; a dataset alone is wrapped
    // by itself. With neither, the asset is listed without any telemetry entry.
    if (addition.telemetry) {
        storeGpsTelemetry(asset->assetId, std::make_shared<const AssetTelemetry>(addition.telemetry, addition.dataset),
                          addition.dataset);
    } else if (addition.dataset) {
        storeGpsTelemetry(asset->assetId, std::make_shared<const AssetTelemetry>(addition.dataset), addition.dataset);
    }

    // Without a clip the timeline stays as it is and applyTimeline is not called, so the save
    // revision and the notification have to be handled here.
    if (!addition.createStagingClip) {
        bumpSaveRevision();
        notify();
        return asset;
    }

    auto clip = std::make_shared<GpsStagingClip>();
    clip->clipId = newId();
    clip->assetId = asset->assetId;
    clip->timelineStartMs = finiteOrZero(addition.timelineStartMs.value_or(0.0));
    clip->sourceInMs = 0.0;
    // The finite check must come first: std::max with NaN as its first argument returns NaN. A
    // duration of -5 gives an empty clip from 0 to 0, and 12000 gives one from 0 to 12000.
    clip->sourceOutMs = std::max(finiteOrZero(addition.durationMs), 0.0);
    std::vector<GpsStagingClip::Ptr> stagingClips = *timeline_->gpsStagingClips;
    stagingClips.push_back(clip);
    // The checkpoint above is the undo step of the asset and its clip together.
    applyTimeline(timeline_->copyWith({.gpsStagingClips = makeSharedList(std::move(stagingClips))}),
                  {.recordHistory = false});
    if (analytics_) {
        analytics_->track("gps_asset_added", {{"gps_asset_count", static_cast<int64_t>(gpsAssets_->size())},
                                              {"sample_count", asset->sampleCount}});
    }
    return asset;
}

// Adds the GPS track found inside a video as an asset, or refreshes the one made from that video
// earlier. Returns null when there is no dataset or it holds no track, and leaves the state
// untouched then.
GpsAsset::Ptr ProjectState::importEmbeddedVideoGps(const std::shared_ptr<const TelemetryDataset>& dataset,
                                                   const MediaAsset& videoAsset) {
    if (!dataset) {
        return nullptr;
    }
    const std::optional<EmbeddedGpsTrack> track = embeddedGpsTrackOf(*dataset);
    if (!track) {
        return nullptr;
    }
    // Derived from the video's asset id, not its path, so the GPS asset is found again even if the
    // video's file path has changed.
    const std::string key = embeddedGpsSidecarKey(videoAsset.assetId);

    // The list size stands for "not found", as no valid index can equal it.
    std::size_t existing = gpsAssets_->size();
    for (std::size_t index = 0; index < gpsAssets_->size(); ++index) {
        if ((*gpsAssets_)[index]->telemetrySidecarKey == key) {
            existing = index;
            break;
        }
    }
    if (existing == gpsAssets_->size()) {
        // Goes through addGpsAsset for the new id, the undo checkpoint, the telemetry and the
        // notification. No staging clip is asked for, so the timeline is not changed.
        return addGpsAsset({.createStagingClip = false,
                            .creator = std::string(kEmbeddedGpsCreator),
                            .displayName = embeddedGpsDisplayName(videoAsset.filePath),
                            .endEpochMs = track->endEpochMs,
                            .filePath = videoAsset.filePath,
                            .durationMs = track->durationMs,
                            .maxLat = track->maxLat,
                            .maxLon = track->maxLon,
                            .minLat = track->minLat,
                            .minLon = track->minLon,
                            .sampleCount = track->sampleCount,
                            .startEpochMs = track->startEpochMs,
                            .telemetrySidecarKey = key,
                            .dataset = dataset});
    }

    // The same video again: refresh its asset in place, so the bindings that name it stay valid.
    const GpsAsset& old = *(*gpsAssets_)[existing];
    // Starting from a copy keeps the asset id and the sidecar key, along with the other fields not
    // set below.
    auto refreshed = std::make_shared<GpsAsset>(old);
    refreshed->filePath = videoAsset.filePath;
    refreshed->displayName = embeddedGpsDisplayName(videoAsset.filePath);
    refreshed->creator = kEmbeddedGpsCreator;
    refreshed->startEpochMs = track->startEpochMs;
    refreshed->endEpochMs = track->endEpochMs;
    refreshed->sampleCount = track->sampleCount;
    // Each bound is replaced only if the new track has one; otherwise the earlier value stays.
    refreshed->minLat = track->minLat ? track->minLat : old.minLat;
    refreshed->minLon = track->minLon ? track->minLon : old.minLon;
    refreshed->maxLat = track->maxLat ? track->maxLat : old.maxLat;
    refreshed->maxLon = track->maxLon ? track->maxLon : old.maxLon;
    const GpsAsset::Ptr asset = refreshed;
    std::vector<GpsAsset::Ptr> assets = *gpsAssets_;
    assets[existing] = asset;
    // Swapped in only after the last read of old, which refers to an asset owned by the list being
    // replaced.
    gpsAssets_ = makeSharedList(std::move(assets));
    // Stored under the unchanged asset id, so it takes the place of the earlier telemetry and
    // dataset.
    storeGpsTelemetry(asset->assetId, std::make_shared<const AssetTelemetry>(dataset), dataset);
    bumpSaveRevision();
    notify();
    return asset;
}

// Keeps three things in step for one asset: the telemetry entry, the revision counter and the
// cached dataset. It neither notifies nor marks the project as changed; the callers do that
// afterwards.
void ProjectState::storeGpsTelemetry(const std::string& assetId, std::shared_ptr<const AssetTelemetry> telemetry,
                                     std::shared_ptr<const TelemetryDataset> dataset) {
    TelemetryJsonMap updated = gpsTelemetryByAssetId_;
    updated.set(assetId, std::move(telemetry));
    gpsTelemetryByAssetId_ = std::move(updated);
    ++gpsTelemetryRevision_;
    if (dataset) {
        gpsDatasetCache_[assetId] = std::move(dataset);
    } else {
        // Without a new dataset the cached one must go, or it would still describe the telemetry
        // that was just replaced.
        gpsDatasetCache_.erase(assetId);
    }
}

}  // namespace orvelle
