#pragma once

#include <QFuture>

#include "project/model/media_asset.h"

namespace orvelle {

class ProjectState;

// An ".insv" asset not yet known as a dual-lens recording is probed on a worker; when the probe
// finds a spherical recording or an inst trailer the facts are stored through the project state
// (on its thread) and the project's updated asset is given; otherwise the asset itself. A read
// failure fails the future. The project state must outlive the future.
QFuture<MediaAsset::Ptr> enrichInsta360Asset(const MediaAsset::Ptr& asset, ProjectState& projectState);

}  // namespace orvelle
