/*
 * Converts audio sources to and from their project JSON and makes relinked copies. Keys and
 * defaults in the writer and the reader have to agree, because values left out on saving come back
 * as the reader's defaults.
 */
#include "project/model/audio_asset.h"

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

AudioAsset::Ptr AudioAsset::copyWith(std::string newSourcePath, int64_t newFileSizeBytes,
                                     int64_t newFileMtimeMs) const {
    // The copy can be changed only until it is returned as a pointer to const. Holders of the old
    // asset keep seeing the old path, and the id stays the same, so audio clips that refer to it
    // still match.
    auto copy = std::make_shared<AudioAsset>(*this);
    copy->sourcePath = std::move(newSourcePath);
    copy->fileSizeBytes = newFileSizeBytes;
    copy->fileMtimeMs = newFileMtimeMs;
    return copy;
}

Json AudioAsset::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["kind"] = enumName(kind, kAudioAssetKindNames);
    json["sourcePath"] = sourcePath;
    putIfSet(json, "sourceVideoAssetId", sourceVideoAssetId);
    json["streamIndex"] = streamIndex;
    json["durationMs"] = durationMs;
    json["sampleRate"] = sampleRate;
    json["channelCount"] = channelCount;
    putIfSet(json, "waveformSidecarPath", waveformSidecarPath);
    putIfSet(json, "teleprompterScript", teleprompterScript);
    putIfSet(json, "teleprompterWordsPerMinute", teleprompterWordsPerMinute);
    // Zero means unknown and is left out; fromJson turns the missing key back into 0. A negative
    // size would also read back as 0.
    if (fileSizeBytes > 0) {
        json["fileSizeBytes"] = fileSizeBytes;
    }
    if (fileMtimeMs > 0) {
        json["fileMtimeMs"] = fileMtimeMs;
    }
    putIfSet(json, "aiMediaId", aiMediaId);
    putIfSet(json, "aiModel", aiModel);
    putIfSet(json, "aiPrompt", aiPrompt);
    return json;
}

AudioAsset::Ptr AudioAsset::fromJson(const Json& object) {
    auto asset = std::make_shared<AudioAsset>();
    asset->id = strictTextOrNewId(object, "id");
    // An unrecognised kind loads as importedFile, and the next save writes that name in its place.
    asset->kind = enumFromName(jsonMember(object, "kind"), kAudioAssetKindNames, AudioAssetKind::importedFile);
    asset->sourcePath = strictText(object, "sourcePath", "");
    asset->sourceVideoAssetId = strictTextOrNull(object, "sourceVideoAssetId");
    asset->streamIndex = asIntOrNull(jsonMember(object, "streamIndex")).value_or(0);
    asset->durationMs = asIntOrNull(jsonMember(object, "durationMs")).value_or(0);
    // The fallbacks for sample rate and channel count repeat the member defaults in the struct, so
    // change both together.
    asset->sampleRate = asIntOrNull(jsonMember(object, "sampleRate")).value_or(48000);
    asset->channelCount = asIntOrNull(jsonMember(object, "channelCount")).value_or(2);
    asset->waveformSidecarPath = strictTextOrNull(object, "waveformSidecarPath");
    asset->teleprompterScript = strictTextOrNull(object, "teleprompterScript");
    // No default here: a missing speed stays absent instead of becoming a number nobody chose.
    asset->teleprompterWordsPerMinute = asIntOrNull(jsonMember(object, "teleprompterWordsPerMinute"));
    asset->fileSizeBytes = asIntOrNull(jsonMember(object, "fileSizeBytes")).value_or(0);
    asset->fileMtimeMs = asIntOrNull(jsonMember(object, "fileMtimeMs")).value_or(0);
    asset->aiMediaId = strictTextOrNull(object, "aiMediaId");
    asset->aiModel = strictTextOrNull(object, "aiModel");
    asset->aiPrompt = strictTextOrNull(object, "aiPrompt");
    return asset;
}

}  // namespace orvelle
