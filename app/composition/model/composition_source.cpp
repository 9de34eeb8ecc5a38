/*
 * Maps a source kind to its projection and writes and hashes the source descriptor of a clip. The
 * projection is stored beside the kind and written from there, so whoever sets the kind must set
 * the projection with projectionForSourceKind, as describeAsset does.
 */
#include "composition/model/composition_source.h"

#include "composition/model/written_json.h"
#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

// The switch has no default, which lets a compiler warn when a new kind is not handled. A
// placeholder counts as flat, so its layers get no spherical view from buildLayer.
CompositionProjection projectionForSourceKind(CompositionSourceKind kind) {
    switch (kind) {
        case CompositionSourceKind::insta360DualFisheye:
            return CompositionProjection::dualFisheye;
        case CompositionSourceKind::stitchedEquirectangular:
            return CompositionProjection::equirectangular;
        case CompositionSourceKind::goproMaxRaw:
            return CompositionProjection::goproMaxEac;
        case CompositionSourceKind::flat:
        case CompositionSourceKind::placeholder:
            break;
    }
    return CompositionProjection::flat;
}

Json CompositionSourceDescriptor::toJson() const {
    return writtenJson(*this);
}

void CompositionSourceDescriptor::writeJson(JsonTextWriter& writer) const {
    writer.beginObject();
    writer.key("sourceId").value(sourceId);
    writer.key("clipId").value(clipId);
    writer.key("assetId").value(assetId);
    writer.key("filePath").value(filePath);
    // The paths that may be unset lose their key when they are. filePath is written even when
    // empty, which is how a source without a file appears.
    if (pairedLensPath) {
        writer.key("pairedLensPath").value(*pairedLensPath);
    }
    if (proxyPath) {
        writer.key("proxyPath").value(*proxyPath);
    }
    // Kind and projection are written by name, so renaming an entry in either table changes the
    // text the compositor reads.
    writer.key("sourceKind").value(enumName(sourceKind, kCompositionSourceKindNames));
    writer.key("projection").value(enumName(projection, kCompositionProjectionNames));
    writer.key("sourceWidth").value(sourceWidth);
    writer.key("sourceHeight").value(sourceHeight);
    writer.key("containerRotation").value(containerRotation);
    writer.key("frameRate").value(frameRate);
    writer.key("sourceDurationUs").value(sourceDurationUs);
    writer.key("available").value(available);
    if (posterPath) {
        writer.key("posterPath").value(*posterPath);
    }
    writer.endObject();
}

// Covers the same fields that writeJson writes, so a new field belongs in both places. A hash may
// use only what equality compares, or equal descriptors could hash differently.
std::size_t valueHash(const CompositionSourceDescriptor& source) {
    return ValueHash::of(source.sourceId, source.clipId, source.assetId, source.filePath, source.pairedLensPath,
                         source.proxyPath, source.sourceKind, source.projection, source.sourceWidth,
                         source.sourceHeight, source.containerRotation, source.frameRate, source.sourceDurationUs,
                         source.available, source.posterPath);
}

}  // namespace orvelle
