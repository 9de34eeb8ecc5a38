/*
 * Builds a Project from its parsed JSON document, turns it back into JSON and makes changed copies
 * of it. Reading enters at fromJson, which turns away anything but an object, passes the rest to
 * readProject and rethrows strict-read and JSON library errors as ProjectFormatError. The reader
 * fills a default Project, so a missing timeline, overlay settings or history leaves the default
 * in place. Writing goes through writeJsonMembers, which also decides which members are left out.
 */
#include "project/model/project.h"

#include <cmath>

#include "core/json_read.h"
#include "core/json_write.h"
#include "project/model/project_format_error.h"

namespace orvelle {

namespace {

Project::Ptr readProject(const Json& document) {
    auto project = std::make_shared<Project>();
    // A stored version is kept as read: a document marked 5 gives a project marked 5, and only one
    // without a readable number takes 7.
    project->schemaVersion = asIntOrNull(jsonMember(document, "schemaVersion")).value_or(kProjectSchemaVersion);
    project->projectId = strictTextOrNewId(document, "projectId");
    project->name = strictText(document, "name", "Untitled Project");
    project->assets = readSharedRecordList<MediaAsset>(jsonMember(document, "assets"));
    // Only an object replaces the default empty timeline. The pointer must not become null,
    // because writeJsonMembers dereferences it without a check.
    if (const Json& timeline = jsonMember(document, "timeline"); timeline.is_object()) {
        project->timeline = Timeline::fromJson(timeline);
    }
    if (const Json& aviation = jsonMember(document, "aviation"); aviation.is_object()) {
        project->aviation = AviationOverlaySettings::fromJson(aviation);
    }
    if (const Json& canvas = jsonMember(document, "canvas"); canvas.is_object()) {
        project->canvas = ProjectCanvas::fromJson(canvas);
    }
    project->thumbnailPath = strictTextOrNull(document, "thumbnailPath");
    if (const Json& history = jsonMember(document, "editHistory"); history.is_object()) {
        project->editHistory = ProjectEditHistory::fromJson(history);
    }
    project->telemetryByAssetId = TelemetryJsonMap::fromJson(jsonMember(document, "telemetryByAssetId"));
    project->gpsTelemetryByAssetId = TelemetryJsonMap::fromJson(jsonMember(document, "gpsTelemetryByAssetId"));
    project->audioAssets = readSharedRecordList<AudioAsset>(jsonMember(document, "audioAssets"));
    project->gpsAssets = readSharedRecordList<GpsAsset>(jsonMember(document, "gpsAssets"));
    project->timelinePxPerMs = asPositiveDoubleOrNull(jsonMember(document, "timelinePxPerMs"));
    return project;
}

}  // namespace

Project::Ptr Project::copyWith(const Changes& changes) const {
    // The copy is shallow: lists, timeline and history that no change names stay shared with this
    // project.
    auto copy = std::make_shared<Project>(*this);
    // An absent change keeps the current list, while a present one replaces it even when its list
    // is empty.
    copy->assets = changes.assets.value_or(assets);
    copy->audioAssets = changes.audioAssets.value_or(audioAssets);
    if (changes.telemetryByAssetId) {
        copy->telemetryByAssetId = *changes.telemetryByAssetId;
    }
    if (changes.gpsTelemetryByAssetId) {
        copy->gpsTelemetryByAssetId = *changes.gpsTelemetryByAssetId;
    }
    return copy;
}

Json Project::toJson() const { return jsonOfMembers(*this); }

Project::Ptr Project::fromJson(const Json& document) {
    if (!document.is_object()) {
        throw ProjectFormatError(kInvalidProjectRecordMessage, "the document is not a JSON object");
    }
    try {
        return readProject(document);
    } catch (const StrictReadError& error) {
        throw ProjectFormatError(kInvalidProjectRecordMessage, error.what());
    } catch (const Json::exception& error) {
        // Every reader checks types before it converts; this keeps a slip from escaping as a crash.
        throw ProjectFormatError(kInvalidProjectRecordMessage, error.what());
    }
}

}  // namespace orvelle
