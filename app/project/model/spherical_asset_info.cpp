/*
 * Converts the facts of a 360 source to and from JSON and compares and hashes them by value. A new
 * field has to be added to toJson, fromJson, operator== and valueHash together, or it is lost on
 * saving or ignored in comparisons.
 */
#include "project/model/spherical_asset_info.h"

#include "core/json_members.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/value_hash.h"

namespace orvelle {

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
    // Empty metadata is left out; fromJson then keeps its default empty object, so the value read
    // back still compares equal.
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
    // An absent count reads as 1, the same as the field's default.
    info.videoTrackCount = strictNumberOrNull(object, "videoTrackCount").value_or(1);
    info.pairedLensPath = strictTextOrNull(object, "pairedLensPath");
    info.lrvProxyPath = strictTextOrNull(object, "lrvProxyPath");
    // Unlike the strict fields, metadata that is not an object is dropped without an error, which
    // keeps the member an object.
    if (const Json& metadata = jsonMember(object, "sourceMetadata"); metadata.is_object()) {
        info.sourceMetadata = metadata;
    }
    return info;
}

bool SphericalAssetInfo::isStitchedEquirectangular() const {
    // An unset projection compares unequal to the text, so it gives false.
    return kind == SphericalSourceKind::stitchedEquirectangular && isStitched && projection == "equirectangular";
}

bool SphericalAssetInfo::operator==(const SphericalAssetInfo& other) const {
    return kind == other.kind && vendor == other.vendor && projection == other.projection &&
           isStitched == other.isStitched && hasEmbeddedTelemetry == other.hasEmbeddedTelemetry &&
           videoTrackCount == other.videoTrackCount && pairedLensPath == other.pairedLensPath &&
           lrvProxyPath == other.lrvProxyPath && sameJsonMembers(sourceMetadata, other.sourceMetadata);
}

// Has to use the same fields as operator==, and a metadata hash that ignores key order as
// sameJsonMembers does; otherwise equal values could hash differently.
std::size_t valueHash(const SphericalAssetInfo& info) {
    return ValueHash::of(info.kind, info.vendor, info.projection, info.isStitched, info.hasEmbeddedTelemetry,
                         info.videoTrackCount, info.pairedLensPath, info.lrvProxyPath,
                         jsonMembersHash(info.sourceMetadata));
}

}  // namespace orvelle
