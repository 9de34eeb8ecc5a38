/*
 * Adds missing spherical facts to project assets by probing their files. Both entry points answer
 * at once with a ready future when no probe is needed; otherwise the probe's result goes through
 * toSphericalAssetInfo to storeInfo, which updates the project state.
 */
#include "spherical/model/spherical_asset_enrichment.h"

#include <QString>

#include <optional>

#include "spherical/model/gopro_max_container_probe.h"
#include "spherical/model/spherical_container_probe.h"
#include "state/model/project_state.h"

namespace orvelle {
namespace {

MediaAsset::Ptr storeInfo(const MediaAsset::Ptr& asset, ProjectState& projectState,
                          const std::optional<SphericalAssetInfo>& info) {
    // A probe that found nothing leaves the project state untouched.
    if (!info) {
        return asset;
    }
    projectState.applySphericalAssetInfo(asset->assetId, *info);
    MediaAsset::Ptr updated = projectState.assetById(asset->assetId);
    return updated ? updated : asset;
}

}  // namespace

QFuture<MediaAsset::Ptr> enrichGoProMaxAsset(const MediaAsset::Ptr& asset, ProjectState& projectState) {
    const QString path = QString::fromStdString(asset->filePath);
    // Facts of another kind do not prevent this probe; only an asset already marked as goproMaxRaw
    // is passed over.
    if (!path.toLower().endsWith(QLatin1String(".360")) ||
        (asset->spherical && asset->spherical->kind == SphericalSourceKind::goproMaxRaw)) {
        return QtFuture::makeReadyFuture(asset);
    }
    // Passing the project state as context makes the continuation run on its thread. A failed
    // probe skips the continuation and hands its failure on.
    return GoProMaxContainerProbe::probe(path).then(
        &projectState, [asset, &projectState](const GoProMaxContainerProbeResult& result) {
            return storeInfo(asset, projectState, result.toSphericalAssetInfo());
        });
}

QFuture<MediaAsset::Ptr> ensureSphericalAssetInfo(const MediaAsset::Ptr& asset, ProjectState& projectState) {
    if (asset->isSpherical() || asset->spherical) {
        return QtFuture::makeReadyFuture(asset);
    }
    return SphericalContainerProbe::probe(QString::fromStdString(asset->filePath))
        .then(&projectState, [asset, &projectState](const SphericalContainerProbeResult& result) {
            return storeInfo(asset, projectState, result.toSphericalAssetInfo());
        });
}

}  // namespace orvelle
