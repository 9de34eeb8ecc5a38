#include "project/model/spherical_asset_info.h"

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/value_hash.h"

namespace orvelle {

namespace {

// Numbers that compare equal (1 and 1.0) must hash alike, so they hash as doubles; other values
// by their JSON text.
std::size_t metadataEntryHash(const std::string& key, const Json& value) {
    if (value.is_number()) {
        return ValueHash::of(key, value.get<double>());
    }
    return ValueHash::of(key, dumpJson(value));
}

bool sameMetadata(const Json& a, const Json& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (const auto& [key, value] : a.items()) {
        const auto found = b.find(key);
        if (found == b.end() || *found != value) {
            return false;
        }
    }
    return true;
}

}  // namespace

Json SphericalAssetInfo::toJson() const {
    Json json = Json::object();
    json["kind"] = enumName(kind, kSphericalSourceKindNames);
    putIfSet(json, "vendor", vendor);
    putIfSet(json, "projection", projection);
    json["isStitched"] = isStitched;
    json["hasEmbeddedTelemetry"] = hasEmbeddedTelemetry;
    json["videoTrackCount"] = videoTrackCount;
    putIfSet(json, "pairedLensPath", pairedLensPath);
    putIfSet(json, "lrvProxyPath", lrvProxyPath);
    if (!sourceMetadata.empty()) {
        json["sourceMetadata"] = sourceMetadata;
    }
    return json;
}

SphericalAssetInfo SphericalAssetInfo::fromJson(const Json& object) {
    SphericalAssetInfo info;
    info.kind = enumFromName(jsonMember(object, "kind"), kSphericalSourceKindNames,
                             SphericalSourceKind::stitchedEquirectangular);
    info.vendor = strictTextOrNull(object, "vendor");
    info.projection = strictTextOrNull(object, "projection");
    info.isStitched = strictFlag(object, "isStitched", false);
    info.hasEmbeddedTelemetry = strictFlag(object, "hasEmbeddedTelemetry", false);
    info.videoTrackCount = strictNumberOrNull(object, "videoTrackCount").value_or(1);
    info.pairedLensPath = strictTextOrNull(object, "pairedLensPath");
    info.lrvProxyPath = strictTextOrNull(object, "lrvProxyPath");
    if (const Json& metadata = jsonMember(object, "sourceMetadata"); metadata.is_object()) {
        info.sourceMetadata = metadata;
    }
    return info;
}

bool SphericalAssetInfo::operator==(const SphericalAssetInfo& other) const {
    return kind == other.kind && vendor == other.vendor && projection == other.projection &&
           isStitched == other.isStitched && hasEmbeddedTelemetry == other.hasEmbeddedTelemetry &&
           videoTrackCount == other.videoTrackCount && pairedLensPath == other.pairedLensPath &&
           lrvProxyPath == other.lrvProxyPath && sameMetadata(sourceMetadata, other.sourceMetadata);
}

std::size_t valueHash(const SphericalAssetInfo& info) {
    std::size_t metadata = 0;
    for (const auto& [key, value] : info.sourceMetadata.items()) {
        // A sum of per-entry hashes does not depend on the entries' order.
        metadata += metadataEntryHash(key, value);
    }
    return ValueHash::of(info.kind, info.vendor, info.projection, info.isStitched, info.hasEmbeddedTelemetry,
                         info.videoTrackCount, info.pairedLensPath, info.lrvProxyPath, metadata);
}

}  // namespace orvelle
