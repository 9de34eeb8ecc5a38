#pragma once

#include <QFuture>

#include "project/model/media_asset.h"

namespace orvelle {

class ProjectState;

// The camera-fact checks run on a project's assets when media is reloaded or imported again.
// Each probes the file on a worker and stores what it finds through the project state on the
// UI thread (the project state's thread); each gives the asset as the project now holds it (the
// given one when the project no longer has it, or when nothing was found). A read failure fails
// the future. The project state must outlive the future.

// A ".360" file not yet known as a raw GoPro MAX recording is probed; a found recording is stored.
QFuture<MediaAsset::Ptr> enrichGoProMaxAsset(const MediaAsset::Ptr& asset, ProjectState& projectState);

// An asset that is not yet 360 and has no spherical facts is probed for spherical metadata; a
// stitched equirectangular file is stored.
QFuture<MediaAsset::Ptr> ensureSphericalAssetInfo(const MediaAsset::Ptr& asset, ProjectState& projectState);

}  // namespace orvelle
