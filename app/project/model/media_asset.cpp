/*
 * Copies, classifies and converts to and from JSON the record of an imported video. Records are
 * shared as pointers to const, so a change such as a relink goes through copyWith, which builds a
 * new record with the same assetId and leaves the old one as it was for others who hold it. Nested
 * Insta360 and spherical facts are converted by their own types.
 */
#include "project/model/media_asset.h"

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

MediaAsset::Ptr MediaAsset::copyWith(const Changes& changes) const {
    auto copy = std::make_shared<MediaAsset>(*this);
    copy->filePath = changes.filePath.value_or(filePath);
    copy->fileSizeBytes = changes.fileSizeBytes.value_or(fileSizeBytes);
    copy->fileMtimeMs = changes.fileMtimeMs.value_or(fileMtimeMs);
    // The test asks whether a value was supplied, not whether it is true: a supplied false does
    // replace a stored true.
    if (changes.hasAudioStream) {
        copy->hasAudioStream = changes.hasAudioStream;
    }
    if (changes.insta360) {
        copy->insta360 = changes.insta360;
    }
    if (changes.spherical) {
        copy->spherical = changes.spherical;
    }
    if (changes.recordingStartEpochMs) {
        copy->recordingStartEpochMs = changes.recordingStartEpochMs;
    }
    if (changes.thumbnailPath) {
        copy->thumbnailPath = changes.thumbnailPath;
    }
    return copy;
}

bool MediaAsset::isSpherical() const {
    // The pointer is tested before its kind is read, since insta360 may be null. An Insta360 kind
    // of flatMp4 or freeFrame counts as 360 only when spherical facts are present too.
    return spherical.has_value() || (insta360 && insta360->kind == Insta360SourceKind::sphericalInsv);
}

Json MediaAsset::toJson() const {
    Json json = Json::object();
    json["assetId"] = assetId;
    json["filePath"] = filePath;
    json["sourceWidth"] = sourceWidth;
    json["sourceHeight"] = sourceHeight;
    json["containerRotation"] = containerRotation;
    json["durationMs"] = durationMs;
    json["frameRate"] = frameRate;
    json["fileSizeBytes"] = fileSizeBytes;
    json["fileMtimeMs"] = fileMtimeMs;
    // These two keys are assigned in every document, with or without a value; the insta360 and
    // spherical keys below exist only when there are facts to store.
    json["telemetryCacheKey"] = jsonOrNull(telemetryCacheKey);
    json["thumbnailPath"] = jsonOrNull(thumbnailPath);
    putIfSet(json, "hasAudioStream", hasAudioStream);
    putIfSet(json, "recordingStartEpochMs", recordingStartEpochMs);
    if (insta360) {
        json["insta360"] = insta360->toJson();
    }
    if (spherical) {
        json["spherical"] = spherical->toJson();
    }
    return json;
}

MediaAsset::Ptr MediaAsset::fromJson(const Json& object) {
    auto asset = std::make_shared<MediaAsset>();
    asset->assetId = strictTextOrNewId(object, "assetId");
    asset->filePath = strictText(object, "filePath", "");
    asset->sourceWidth = asIntOrNull(jsonMember(object, "sourceWidth")).value_or(0);
    asset->sourceHeight = asIntOrNull(jsonMember(object, "sourceHeight")).value_or(0);
    asset->containerRotation = asIntOrNull(jsonMember(object, "containerRotation")).value_or(0);
    asset->durationMs = asDoubleOrNull(jsonMember(object, "durationMs")).value_or(0.0);
    asset->frameRate = asDoubleOrNull(jsonMember(object, "frameRate")).value_or(30.0);
    asset->fileSizeBytes = asIntOrNull(jsonMember(object, "fileSizeBytes")).value_or(0);
    asset->fileMtimeMs = asIntOrNull(jsonMember(object, "fileMtimeMs")).value_or(0);
    asset->telemetryCacheKey = strictTextOrNull(object, "telemetryCacheKey");
    asset->thumbnailPath = strictTextOrNull(object, "thumbnailPath");
    // strictFlag would turn an absent flag into its fallback, false. Checking for null first keeps
    // "unknown" apart from "has no audio".
    const Json& hasAudioStream = jsonMember(object, "hasAudioStream");
    if (!hasAudioStream.is_null()) {
        asset->hasAudioStream = strictFlag(object, "hasAudioStream", false);
    }
    asset->recordingStartEpochMs = asIntOrNull(jsonMember(object, "recordingStartEpochMs"));
    // A value that is not an object is passed over and leaves the pointer null.
    if (const Json& insta360 = jsonMember(object, "insta360"); insta360.is_object()) {
        asset->insta360 = Insta360AssetInfo::fromJson(insta360);
    }
    if (const Json& spherical = jsonMember(object, "spherical"); spherical.is_object()) {
        asset->spherical = SphericalAssetInfo::fromJson(spherical);
    }
    return asset;
}

}  // namespace orvelle
