/*
 * Probes a recording's container and stores what it finds in the project, skipping assets that
 * need no probe.
 */
#include "insta360/model/insta360_asset_enrichment.h"

#include <QString>

#include "insta360/model/insta360_container_probe.h"
#include "state/model/project_state.h"

namespace orvelle {

QFuture<MediaAsset::Ptr> enrichInsta360Asset(const MediaAsset::Ptr& asset, ProjectState& projectState) {
    const QString path = QString::fromStdString(asset->filePath);
    if (!path.toLower().endsWith(QLatin1String(".insv")) ||
        (asset->insta360 && asset->insta360->kind == Insta360SourceKind::sphericalInsv)) {
        return QtFuture::makeReadyFuture(asset);
    }
    // Naming the project state as context makes the continuation run on its thread. The captured
    // asset pointer keeps the asset alive until then.
    return Insta360ContainerProbe::probe(path).then(
        &projectState, [asset, &projectState](const Insta360ContainerProbeResult& result) {
            const Insta360AssetInfo::Ptr info = result.toAssetInfo();
            if (info->kind != Insta360SourceKind::sphericalInsv && !info->hasInstTrailer) {
                return asset;
            }
            projectState.applyInsta360AssetInfo(asset->assetId, info);
            // Looked up again to return the asset with the new facts; it is null if the asset has
            // left the project meanwhile.
            MediaAsset::Ptr updated = projectState.assetById(asset->assetId);
            return updated ? updated : asset;
        });
}

}  // namespace orvelle
