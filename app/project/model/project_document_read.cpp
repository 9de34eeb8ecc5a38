#include "project/model/project_document_read.h"

#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/json_read.h"
#include "core/json_spans.h"
#include "core/json_text.h"
#include "core/json_write.h"
#include "project/model/project_format_error.h"

namespace orvelle {

namespace {

[[noreturn]] void throwDamaged(const JsonTextWalk& walk) {
    throw Json::parse_error::create(101, walk.position(), "syntax error: damaged JSON text", nullptr);
}

// The records of one kind read so far, by their compact text; and the first and the last list
// made of them, which a list of the same records is again.
template <typename Record>
class RecordsByText {
public:
    using Ptr = typename Record::Ptr;

    // The records of the JSON array at the walk's position: its objects, in order; other entries
    // are skipped, as the tree reader skips them, once they are known to be well-formed JSON.
    SharedList<Ptr> readList(JsonTextWalk& walk) {
        std::vector<Ptr> records;
        const bool framed = walk.array([&] {
            key_.clear();
            const auto element = walk.value(key_);
            if (!element) {
                return false;
            }
            if (element->front() != '{') {
                parseJsonText(*element);
                return true;
            }
            auto found = byText_.find(key_);
            if (found == byText_.end()) {
                found = byText_.emplace(key_, Record::fromJson(parseJsonText(*element))).first;
            }
            records.push_back(found->second);
            return true;
        });
        if (!framed) {
            throwDamaged(walk);
        }
        for (const SharedList<Ptr>* candidate : {&first_, &last_}) {
            if (*candidate && **candidate == records) {
                return *candidate;
            }
        }
        last_ = makeSharedList(std::move(records));
        if (!first_) {
            first_ = last_;
        }
        return last_;
    }

private:
    std::unordered_map<std::string, Ptr> byText_;
    SharedList<Ptr> first_;
    SharedList<Ptr> last_;
    std::string key_;
};

// Every kind of record a document lists, shared across its timeline and its history.
struct SharedRecords {
    RecordsByText<MediaAsset> assets;
    RecordsByText<GpsAsset> gpsAssets;
    RecordsByText<AudioAsset> audioAssets;
    RecordsByText<VideoClip> videoClips;
    RecordsByText<GpsStagingClip> gpsStagingClips;
    RecordsByText<OverlayClip> overlayClips;
    RecordsByText<AudioTrack> audioTracks;
    RecordsByText<AudioClip> audioClips;
    RecordsByText<TimelineTransition> transitions;
};

// Walks the object at the walk's position. `take(key, first byte of the value)` reads the
// members it wants and returns true once it stepped over the value; the text of an object of the
// other members is returned, with an empty value of the same kind in place of each taken one. A
// key written twice counts as JSON readers count it, with its last value: `take` forgets what it
// read for a key whose later value it does not take.
std::string readMembers(JsonTextWalk& walk, const std::function<bool(const std::string& key, char first)>& take) {
    std::string rest = "{";
    const bool framed = walk.object([&](const std::string& key) {
        if (rest.size() > 1) {
            rest += ',';
        }
        rest += dumpJson(Json(key));
        rest += ':';
        const char first = walk.next();
        if (take(key, first)) {
            rest += first == '[' ? "[]" : "{}";
            return true;
        }
        const auto value = walk.value();
        if (!value) {
            return false;
        }
        rest += *value;
        return true;
    });
    if (!framed) {
        throwDamaged(walk);
    }
    rest += '}';
    return rest;
}

// A member the walk read replaces the tree reader's empty value; one it did not read leaves it.
template <typename Field>
void keepRead(Field& field, std::optional<Field>& read) {
    if (read) {
        field = std::move(*read);
    }
}

// For `take`: the list under `wanted`, read through `records` when the value is an array.
template <typename Record>
bool takeList(const std::string& key, char first, std::string_view wanted,
              std::optional<SharedList<typename Record::Ptr>>& into, RecordsByText<Record>& records,
              JsonTextWalk& walk) {
    if (key != wanted) {
        return false;
    }
    if (first != '[') {
        into.reset();
        return false;
    }
    into = records.readList(walk);
    return true;
}

Timeline::Ptr readTimeline(JsonTextWalk& walk, SharedRecords& records) {
    std::optional<VideoClipList> videoClips;
    std::optional<GpsStagingClipList> staging;
    std::optional<GpsStagingClipList> olderStaging;
    std::optional<OverlayClipList> overlayClips;
    std::optional<AudioTrackList> audioTracks;
    std::optional<AudioClipList> audioClips;
    std::optional<TimelineTransitionList> transitions;
    const std::string rest = readMembers(walk, [&](const std::string& key, char first) {
        return takeList(key, first, "videoClips", videoClips, records.videoClips, walk) ||
               takeList(key, first, "gpsStagingClips", staging, records.gpsStagingClips, walk) ||
               takeList(key, first, "gpsClips", olderStaging, records.gpsStagingClips, walk) ||
               takeList(key, first, "overlayClips", overlayClips, records.overlayClips, walk) ||
               takeList(key, first, "audioTracks", audioTracks, records.audioTracks, walk) ||
               takeList(key, first, "audioClips", audioClips, records.audioClips, walk) ||
               takeList(key, first, "transitions", transitions, records.transitions, walk);
    });
    const Json restTree = parseJsonText(rest);
    auto timeline = std::make_shared<Timeline>(*Timeline::fromJson(restTree));
    keepRead(timeline->videoClips, videoClips);
    // The older key counts only while the newer one is missing or null.
    if (staging) {
        timeline->gpsStagingClips = *staging;
    } else if (olderStaging && jsonMember(restTree, "gpsStagingClips").is_null()) {
        timeline->gpsStagingClips = *olderStaging;
    }
    keepRead(timeline->overlayClips, overlayClips);
    keepRead(timeline->audioTracks, audioTracks);
    keepRead(timeline->audioClips, audioClips);
    keepRead(timeline->transitions, transitions);
    return timeline;
}

ProjectEditSnapshotData::Ptr readHistoryStep(JsonTextWalk& walk, SharedRecords& records) {
    std::optional<MediaAssetList> assets;
    std::optional<GpsAssetList> gpsAssets;
    std::optional<AudioAssetList> audioAssets;
    std::optional<Timeline::Ptr> timeline;
    const std::string rest = readMembers(walk, [&](const std::string& key, char first) {
        if (key == "timeline") {
            if (first != '{') {
                timeline.reset();
                return false;
            }
            timeline = readTimeline(walk, records);
            return true;
        }
        return takeList(key, first, "assets", assets, records.assets, walk) ||
               takeList(key, first, "gpsAssets", gpsAssets, records.gpsAssets, walk) ||
               takeList(key, first, "audioAssets", audioAssets, records.audioAssets, walk);
    });
    auto step = std::make_shared<ProjectEditSnapshotData>(*ProjectEditSnapshotData::fromJson(parseJsonText(rest)));
    keepRead(step->assets, assets);
    keepRead(step->gpsAssets, gpsAssets);
    keepRead(step->audioAssets, audioAssets);
    keepRead(step->timeline, timeline);
    return step;
}

// The steps of one stack that can be read, each one left out when it cannot.
ProjectEditSnapshotList readHistoryStack(JsonTextWalk& walk, SharedRecords& records) {
    std::vector<ProjectEditSnapshotData::Ptr> steps;
    const bool framed = walk.array([&] {
        const std::size_t start = walk.position();
        if (walk.next() == '{') {
            try {
                steps.push_back(readHistoryStep(walk, records));
                return true;
            } catch (const StrictReadError&) {
            } catch (const Json::exception&) {
            }
            walk.moveTo(start);
        }
        return walk.value().has_value();
    });
    if (!framed) {
        throwDamaged(walk);
    }
    return makeSharedList(std::move(steps));
}

// The history; one whose own frame (of the history object and its two lists) is damaged is read
// as far as its complete lists go.
ProjectEditHistory::Ptr readHistory(JsonTextWalk& walk, SharedRecords& records) {
    auto history = std::make_shared<ProjectEditHistory>();
    try {
        readMembers(walk, [&](const std::string& key, char first) {
            ProjectEditSnapshotList* into = key == "undoStack"   ? &history->undoStack
                                            : key == "redoStack" ? &history->redoStack
                                                                 : nullptr;
            if (!into) {
                return false;
            }
            if (first != '[') {
                *into = emptySharedList<ProjectEditSnapshotData::Ptr>();
                return false;
            }
            *into = readHistoryStack(walk, records);
            return true;
        });
    } catch (const Json::exception&) {
    }
    return history;
}

}  // namespace

ProjectDocumentRead readProjectDocument(std::string_view text, bool withHistory) {
    ProjectDocumentRead read;
    try {
        JsonTextWalk walk(text);
        SharedRecords records;
        std::optional<MediaAssetList> assets;
        std::optional<AudioAssetList> audioAssets;
        std::optional<GpsAssetList> gpsAssets;
        std::optional<Timeline::Ptr> timeline;
        std::optional<ProjectEditHistory::Ptr> history;
        const std::string rest = readMembers(walk, [&](const std::string& key, char first) {
            if (key == "timeline") {
                if (first != '{') {
                    timeline.reset();
                    return false;
                }
                timeline = readTimeline(walk, records);
                return true;
            }
            if (key == "editHistory") {
                if (first != '{') {
                    history.reset();
                    return false;
                }
                if (withHistory) {
                    history = readHistory(walk, records);
                } else if (!walk.value()) {
                    throwDamaged(walk);
                } else {
                    history = std::make_shared<const ProjectEditHistory>();
                }
                return true;
            }
            return takeList(key, first, "assets", assets, records.assets, walk) ||
                   takeList(key, first, "audioAssets", audioAssets, records.audioAssets, walk) ||
                   takeList(key, first, "gpsAssets", gpsAssets, records.gpsAssets, walk);
        });
        if (!walk.atEnd()) {
            throwDamaged(walk);
        }
        read.outline = parseJsonText(rest);
        auto project = std::make_shared<Project>(*Project::fromJson(read.outline));
        keepRead(project->assets, assets);
        keepRead(project->audioAssets, audioAssets);
        keepRead(project->gpsAssets, gpsAssets);
        keepRead(project->timeline, timeline);
        keepRead(project->editHistory, history);
        read.project = std::move(project);
    } catch (const ProjectFormatError&) {
        throw;
    } catch (...) {
        // Damage the walk does not take past: the tree reader's verdict on the whole text (its
        // parse error, or the record reader's), and its project when it reads one after all.
        read.outline = parseJsonText(text);
        read.project = Project::fromJson(read.outline);
    }
    return read;
}

void reduceToOutline(Json& document) {
    if (!document.is_object()) {
        return;
    }
    for (const char* key : {"assets", "audioAssets", "gpsAssets"}) {
        if (const auto found = document.find(key); found != document.end() && found->is_array()) {
            *found = Json::array();
        }
    }
    for (const char* key : {"timeline", "editHistory"}) {
        if (const auto found = document.find(key); found != document.end() && found->is_object()) {
            *found = Json::object();
        }
    }
}

}  // namespace orvelle
