/*
 * Converts a GPS track record to and from its JSON form. Both directions spell out the same keys,
 * so a field added to one must be added to the other under the same name, or it is lost between
 * save and load. Reading fills a mutable object first and returns it as a shared pointer to const.
 */
#include "project/model/gps_asset.h"

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

Json GpsAsset::toJson() const {
    Json json = Json::object();
    json["assetId"] = assetId;
    json["filePath"] = filePath;
    putIfSet(json, "displayName", displayName);
    json["fileSizeBytes"] = fileSizeBytes;
    json["fileMtimeMs"] = fileMtimeMs;
    putIfSet(json, "creator", creator);
    putIfSet(json, "startEpochMs", startEpochMs);
    putIfSet(json, "endEpochMs", endEpochMs);
    json["sampleCount"] = sampleCount;
    putIfSet(json, "minLat", minLat);
    putIfSet(json, "minLon", minLon);
    putIfSet(json, "maxLat", maxLat);
    putIfSet(json, "maxLon", maxLon);
    putIfSet(json, "telemetrySidecarKey", telemetrySidecarKey);
    return json;
}

GpsAsset::Ptr GpsAsset::fromJson(const Json& object) {
    auto asset = std::make_shared<GpsAsset>();
    asset->assetId = strictTextOrNewId(object, "assetId");
    asset->filePath = strictText(object, "filePath", "");
    asset->displayName = strictTextOrNull(object, "displayName");
    // A size, mtime or sample count that yields no integer becomes 0, so a loaded asset cannot
    // tell unknown from zero for these three.
    asset->fileSizeBytes = asIntOrNull(jsonMember(object, "fileSizeBytes")).value_or(0);
    asset->fileMtimeMs = asIntOrNull(jsonMember(object, "fileMtimeMs")).value_or(0);
    asset->creator = strictTextOrNull(object, "creator");
    asset->startEpochMs = asIntOrNull(jsonMember(object, "startEpochMs"));
    asset->endEpochMs = asIntOrNull(jsonMember(object, "endEpochMs"));
    asset->sampleCount = asIntOrNull(jsonMember(object, "sampleCount")).value_or(0);
    // Each bound is read by itself and stays empty without a number, so a caller must test all
    // four before using the box.
    asset->minLat = asDoubleOrNull(jsonMember(object, "minLat"));
    asset->minLon = asDoubleOrNull(jsonMember(object, "minLon"));
    asset->maxLat = asDoubleOrNull(jsonMember(object, "maxLat"));
    asset->maxLon = asDoubleOrNull(jsonMember(object, "maxLon"));
    asset->telemetrySidecarKey = strictTextOrNull(object, "telemetrySidecarKey");
    return asset;
}

}  // namespace orvelle
