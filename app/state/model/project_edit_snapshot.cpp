#include "state/model/project_edit_snapshot.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/json_write.h"
#include "timeline/model/timeline_normalization.h"

namespace orvelle {

namespace {

template <typename Record>
void writeList(EditSignatureWriter& writer, const SharedList<std::shared_ptr<const Record>>& list,
               RecordTextCache& texts) {
    writer.literal("[").elements(texts.listOf(list)).literal("]");
}

std::string jsonText(const Json& value) {
    return dumpJson(value);
}

Json optionalId(const std::optional<std::string>& id) {
    return id ? Json(*id) : Json(nullptr);
}

// The snapshot's JSON: "assets", "gpsAssets", "gpsTelemetryByAssetId" (only the asset ids,
// ascending; the telemetry itself is left out), "audioAssets", "timeline", "canvas",
// "playheadMs", the five selections and "hiddenOverlayTracks" (ascending). The timeline is
// written key by key with every list present, which tells apart exactly the timelines its own
// JSON form tells apart, so that each clip's text can come from the shared record texts.
EditSignature signatureOf(const ProjectEditSnapshot& snapshot, RecordTextCache& texts) {
    EditSignatureWriter writer;
    writer.literal(R"({"assets":)");
    writeList(writer, snapshot.assets, texts);
    writer.literal(R"(,"gpsAssets":)");
    writeList(writer, snapshot.gpsAssets, texts);
    std::vector<std::string> gpsIds;
    for (const auto& entry : snapshot.gpsTelemetryByAssetId) {
        gpsIds.push_back(entry.first);
    }
    std::sort(gpsIds.begin(), gpsIds.end());
    writer.literal(R"(,"gpsTelemetryByAssetId":)").literal(jsonText(gpsIds));
    writer.literal(R"(,"audioAssets":)");
    writeList(writer, snapshot.audioAssets, texts);

    const Timeline& timeline = *snapshot.timeline;
    writer.literal(R"(,"timeline":{"videoClips":)");
    writeList(writer, timeline.videoClips, texts);
    writer.literal(R"(,"gpsStagingClips":)");
    writeList(writer, timeline.gpsStagingClips, texts);
    writer.literal(R"(,"overlayClips":)");
    writeList(writer, timeline.overlayClips, texts);
    // Like the timeline's own JSON: the map only when it holds a preferred policy, then whole.
    Json policies = Json::object();
    const auto& rowPolicies = timeline.overlayTelemetryPolicies;
    if (std::any_of(rowPolicies.begin(), rowPolicies.end(),
                    [](const auto& entry) { return entry.second.isPreferred(); })) {
        for (const auto& [row, policy] : rowPolicies) {
            policies[std::to_string(row)] = policy.toJson();
        }
    }
    writer.literal(R"(,"overlayTelemetryPolicies":)").literal(jsonText(policies));
    writer.literal(R"(,"overlayTrackCount":)").literal(std::to_string(timeline.overlayTrackCount));
    writer.literal(R"(,"audioTracks":)");
    writeList(writer, timeline.audioTracks, texts);
    writer.literal(R"(,"audioClips":)");
    writeList(writer, timeline.audioClips, texts);
    writer.literal(R"(,"transitions":)");
    writeList(writer, timeline.transitions, texts);
    writer.literal("}");

    Json tail = Json::object();
    tail["canvas"] = snapshot.canvas ? snapshot.canvas->toJson() : Json(nullptr);
    tail["playheadMs"] = snapshot.playheadMs;
    tail["selectedClipId"] = optionalId(snapshot.selectedClipId);
    tail["selectedOverlayClipId"] = optionalId(snapshot.selectedOverlayClipId);
    tail["selectedGpsClipId"] = optionalId(snapshot.selectedGpsClipId);
    tail["selectedAudioClipId"] = optionalId(snapshot.selectedAudioClipId);
    tail["selectedAudioTrackId"] = optionalId(snapshot.selectedAudioTrackId);
    tail["hiddenOverlayTracks"] = snapshot.hiddenOverlayTracks;  // a set: ascending
    std::string tailText = jsonText(tail);
    tailText.front() = ',';  // continues the outer object
    writer.literal(tailText);
    return writer.finish();
}

// The fields the stored form and the snapshot share, under the same names.
template <typename From, typename To>
void copySharedFields(const From& from, To& to) {
    to.assets = from.assets;
    to.gpsAssets = from.gpsAssets;
    to.audioAssets = from.audioAssets;
    to.canvas = from.canvas;
    to.playheadMs = from.playheadMs;
    to.selectedClipId = from.selectedClipId;
    to.selectedOverlayClipId = from.selectedOverlayClipId;
    to.selectedGpsClipId = from.selectedGpsClipId;
    to.selectedAudioClipId = from.selectedAudioClipId;
    to.selectedAudioTrackId = from.selectedAudioTrackId;
    to.hiddenOverlayTracks = from.hiddenOverlayTracks;
}

}  // namespace

ProjectEditSnapshot::Ptr ProjectEditSnapshot::seal(ProjectEditSnapshot snapshot, RecordTextCache& texts) {
    snapshot.signature = signatureOf(snapshot, texts);
    return std::make_shared<const ProjectEditSnapshot>(std::move(snapshot));
}

ProjectEditSnapshotData::Ptr ProjectEditSnapshot::toData() const {
    auto data = std::make_shared<ProjectEditSnapshotData>();
    copySharedFields(*this, *data);
    data->timeline = timeline;
    return data;
}

ProjectEditSnapshot::Ptr ProjectEditSnapshot::fromData(const ProjectEditSnapshotData& data,
                                                       const TelemetryJsonMap& projectGpsTelemetry,
                                                       RecordTextCache& texts) {
    ProjectEditSnapshot snapshot;
    copySharedFields(data, snapshot);
    for (const auto& gpsAsset : *data.gpsAssets) {
        if (auto telemetry = projectGpsTelemetry.find(gpsAsset->assetId)) {
            snapshot.gpsTelemetryByAssetId.set(gpsAsset->assetId, std::move(telemetry));
        }
    }
    snapshot.timeline = separateOverlappingVideoClips(data.timeline);
    return seal(std::move(snapshot), texts);
}

}  // namespace orvelle
