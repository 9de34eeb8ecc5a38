/*
 * Saves and loads the facts of an Insta360 recording as a JSON object, with the source kind stored
 * by name instead of by enum value. Reading starts from a default-built record and overwrites its
 * fields one by one, with the same fallbacks as the member defaults in the struct.
 */
#include "project/model/insta360_asset_info.h"

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

Json Insta360AssetInfo::toJson() const {
    Json json = Json::object();
    json["kind"] = enumName(kind, kInsta360SourceKindNames);
    putIfSet(json, "pairedLensPath", pairedLensPath);
    putIfSet(json, "lrvProxyPath", lrvProxyPath);
    putIfSet(json, "cameraModel", cameraModel);
    putIfSet(json, "firmwareVersion", firmwareVersion);
    json["hasImu"] = hasImu;
    json["hasGps"] = hasGps;
    json["videoTrackCount"] = videoTrackCount;
    json["hasInstTrailer"] = hasInstTrailer;
    return json;
}

Insta360AssetInfo::Ptr Insta360AssetInfo::fromJson(const Json& object) {
    auto info = std::make_shared<Insta360AssetInfo>();
    // A name outside the table falls back to flatMp4, which MediaAsset::isSpherical does not count
    // as a 360 source.
    info->kind = enumFromName(jsonMember(object, "kind"), kInsta360SourceKindNames, Insta360SourceKind::flatMp4);
    info->pairedLensPath = strictTextOrNull(object, "pairedLensPath");
    info->lrvProxyPath = strictTextOrNull(object, "lrvProxyPath");
    info->cameraModel = strictTextOrNull(object, "cameraModel");
    info->firmwareVersion = strictTextOrNull(object, "firmwareVersion");
    info->hasImu = strictFlag(object, "hasImu", false);
    info->hasGps = strictFlag(object, "hasGps", false);
    info->videoTrackCount = strictNumberOrNull(object, "videoTrackCount").value_or(1);
    info->hasInstTrailer = strictFlag(object, "hasInstTrailer", false);
    return info;
}

}  // namespace orvelle
