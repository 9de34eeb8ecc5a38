// ProjectState: GPX import, binding GPS tracks to video clips, and the edits of the GPS lane's
// staging clips.
#include <QFileInfo>
#include <QFuture>

#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/clamp.h"
#include "core/file_bytes.h"
#include "core/file_system_error.h"
#include "core/file_version.h"
#include "core/new_id.h"
#include "core/path_names.h"
#include "gps/model/gps_telemetry_match.h"
#include "gps/model/gpx_parser.h"
#include "state/model/project_state.h"
#include "util/model/future_outcome.h"
#include "util/model/run_cancellable_worker.h"
#include "util/model/started_promise.h"

namespace orvelle {

namespace {

// A staging-clip edit that moves a value by less than this changes nothing.
constexpr double kChangeToleranceMs = 0.5;

bool hasGpxExtension(const std::string& path) {
    // Only the end of the name is tested, in either case: "Ride.GPX" passes, "ride.gpx.bak" does
    // not. The content is first looked at when the worker parses it.
    return QString::fromStdString(path).endsWith(QStringLiteral(".gpx"), Qt::CaseInsensitive);
}

// The file's version; none when nothing is there. Anything else than a regular file, and a file
// above the limit, is refused before a byte of it is read.
std::optional<FileVersion> gpxFileVersion(const QString& path) {
    const std::optional<FileVersion> version = regularFileVersion(path);
    // No version can mean two things here, told apart by whether the path exists. A folder, for
    // example, throws, while an absent path returns none, which importGpsFile ends as a null asset
    // and not as a failure.
    if (!version) {
        if (QFileInfo::exists(path)) {
            throw FileSystemError("Not a regular file", path.toStdString());
        }
        return std::nullopt;
    }
    // A file of exactly the limit still passes. The size in the message is fixed text, so a change
    // of kMaxGpxFileBytes has to change it too.
    if (version->sizeBytes > ProjectState::kMaxGpxFileBytes) {
        throw FileSystemError("The GPX file is larger than 256 MiB", path.toStdString());
    }
    return version;
}

// The parsed track with its dataset document and dataset, all built on the worker so that the UI
// thread only stores them. No document below two points: such a track is not imported.
struct ParsedGpxFile {
    GpxParseResult track;
    std::shared_ptr<const Json> telemetry;
    // Set together with `telemetry`, from that same document; both stay null for a refused track.
    std::shared_ptr<const TelemetryDataset> dataset;
};

// Runs on a worker thread, so it takes nothing from the project but the constant limit. What it
// throws is caught in importGpsFile, around takeFutureValue.
ParsedGpxFile readGpxFile(const QString& path) {
    ParsedGpxFile parsed;
    // The limit is passed again because the file can change between the version check and this
    // read, which are two separate worker runs.
    parsed.track =
        GpxParser::parse(readRegularFileBytes(path, static_cast<std::size_t>(ProjectState::kMaxGpxFileBytes)));
    // A track whose points share one time (or have none) spans nothing and could never match a
    // clip: it is refused like a track of one point.
    const std::optional<int64_t> start = parsed.track.startTimeMs();
    const std::optional<int64_t> end = parsed.track.endTimeMs();
    if (parsed.track.points->size() >= 2 && start && end && *start < *end) {
        auto telemetry = std::make_shared<const Json>(parsed.track.toTelemetryJson());
        // The dataset has to be built before the next line, which moves the document away and
        // leaves the local pointer null.
        parsed.dataset = TelemetryDataset::fromJson(*telemetry);
        parsed.telemetry = std::move(telemetry);
    }
    return parsed;
}

// The video clips with the matches bound, and the track spans the new bindings consumed.
struct BoundMatches {
    VideoClipList videoClips;
    // One span per new binding, in the order of the matches. The callers cut these spans from the
    // GPS lane.
    std::vector<ConsumedGpsSpan> consumed;
    std::size_t added = 0;
};

// Each match sees its clip as the earlier matches left it. Clips are found through one index by
// id, and a clip's new binding list is built once however many matches it gets.
BoundMatches bindMatches(const VideoClipList& videoClips, const std::vector<GpsTelemetryMatch>& matches) {
    // The working state of one clip, copied from it when the first match for that clip turns up
    // and written back after the last match.
    struct Pending {
        std::vector<ExternalTelemetryBinding::Ptr> bindings;
        std::optional<std::string> preferredBindingId;
    };
    std::unordered_map<std::string, std::size_t> indexById;
    indexById.reserve(videoClips->size());
    for (std::size_t index = 0; index < videoClips->size(); ++index) {
        indexById.emplace((*videoClips)[index]->clipId, index);  // the first clip of an id
    }
    std::unordered_map<std::size_t, Pending> pendingByIndex;
    BoundMatches bound;
    for (const GpsTelemetryMatch& match : matches) {
        if (!match.videoClip || !match.gpsAsset) {
            continue;
        }
        // The clip is looked up by id and not by pointer, so a match that holds an earlier copy of
        // the clip still reaches the current one. A match whose clip has left the list is skipped.
        const auto found = indexById.find(match.videoClip->clipId);
        if (found == indexById.end()) {
            continue;
        }
        auto [entry, fresh] = pendingByIndex.try_emplace(found->second);
        Pending& pending = entry->second;
        // Only the first match of a clip loads its bindings. Loading them again for the second
        // match would throw away the binding that the first one added.
        if (fresh) {
            const VideoClip& clip = *(*videoClips)[found->second];
            pending.bindings = *clip.externalTelemetryBindings;
            pending.preferredBindingId = clip.preferredTelemetryBindingId;
        }
        // Compared with the pending list rather than the clip's own, so that a match given twice
        // is checked against the binding its first copy made.
        if (gpsMatchIsAttached(match, pending.bindings)) {
            continue;
        }
        auto binding = std::make_shared<ExternalTelemetryBinding>();
        binding->bindingId = newId();
        binding->gpsAssetId = match.gpsAsset->assetId;
        binding->videoSourceInMs = match.videoSourceInMs;
        binding->videoSourceOutMs = match.videoSourceOutMs;
        binding->gpsSourceInMs = match.gpsSourceInMs;
        binding->gpsSourceOutMs = match.gpsSourceOutMs;
        binding->attachMethod = ExternalTelemetryAttachMethod::timestamp;
        binding->confidence = ExternalTelemetryConfidence::high;
        binding->enabled = true;
        // A preference the clip already has is kept. A clip without one that gets two new bindings
        // prefers the first, because the id set here stops the second from replacing it.
        if (!pending.preferredBindingId) {
            pending.preferredBindingId = binding->bindingId;
        }
        pending.bindings.push_back(std::move(binding));
        // Filled from the match, since `binding` was moved into the list just above and may no
        // longer be read.
        bound.consumed.push_back({match.gpsAsset->assetId, match.gpsSourceInMs, match.gpsSourceOutMs});
        ++bound.added;
    }
    // With nothing added the caller's own list goes back uncopied. Both callers then return before
    // applyTimeline, so no edit takes place.
    if (bound.added == 0) {
        bound.videoClips = videoClips;
        return bound;
    }
    std::vector<VideoClip::Ptr> clips = *videoClips;
    for (auto& [index, pending] : pendingByIndex) {
        // Bindings are only ever appended here, so an unchanged size means that every match of the
        // clip was attached already. Such a clip keeps its object, and its preference has not
        // changed either. The map's order does not matter, since each entry writes its own index.
        if (pending.bindings.size() != clips[index]->externalTelemetryBindings->size()) {
            clips[index] =
                clips[index]->copyWith({.externalTelemetryBindings = makeSharedList(std::move(pending.bindings)),
                                        .preferredTelemetryBindingId = pending.preferredBindingId});
        }
    }
    bound.videoClips = makeSharedList(std::move(clips));
    return bound;
}

// Gives the position instead of the clip because the edits replace or erase that slot in a copy of
// the list. The index holds only as long as the timeline is not replaced, so each edit looks it up
// afresh.
std::optional<std::size_t> stagingClipIndex(const GpsStagingClipList& clips, const std::string& clipId) {
    for (std::size_t index = 0; index < clips->size(); ++index) {
        if ((*clips)[index]->clipId == clipId) {
            return index;
        }
    }
    return std::nullopt;
}

}  // namespace

// ---- GPX import

QFuture<GpsAsset::Ptr> ProjectState::importGpsFile(const std::string& path, GpsFileImport options) {
    // A wrong extension is no failure: the future is ready at once with a null asset, and no
    // worker is started.
    if (!hasGpxExtension(path)) {
        return QtFuture::makeReadyFuture(GpsAsset::Ptr());
    }
    // Shared by the callbacks of both worker steps. Each path through them finishes it exactly
    // once, and a new early return must do so too, or the caller's future never ends.
    auto promise = startedPromise<GpsAsset::Ptr>();
    const QString filePath = QString::fromStdString(path);
    // The file is read while the user may open another project; what comes back belongs to the
    // project that was open when the import began, or to none.
    const std::string projectAtStart = projectId_;
    // projectId_ is read anew at each call, while the id at the start is a copy. An empty
    // isCurrent counts as still wanted.
    const auto stillWanted = [this, projectAtStart, isCurrent = options.isCurrent] {
        return projectId_ == projectAtStart && (!isCurrent || isCurrent());
    };
    const auto fail = [promise](std::exception_ptr failure) { finishWithFailure(*promise, std::move(failure)); };

    // The import takes two worker steps, the file's version and then its content, so that a file
    // whose asset is already known is not parsed again. The callbacks between and after them read
    // and change the project's state.
    whenFutureEnds<std::optional<FileVersion>>(
        runCancellableWorker(gpxFileVersion, filePath, gpsImportWorkers_), this,
        [this, promise, path, filePath, options, stillWanted, fail](QFuture<std::optional<FileVersion>> facts) {
            std::optional<FileVersion> version;
            try {
                version = takeFutureValue(facts);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            // A file that is not there and an import nobody wants any more both end in a null
            // asset. The test also guards the use of *version below.
            if (!version || !stillWanted()) {
                finishWith(*promise, GpsAsset::Ptr());
                return;
            }
            // The same string is later stored as the asset's telemetrySidecarKey, which is what
            // gpsAssetBySidecarKey compares. When an asset is found it is returned as it stands:
            // the staging clip and start time in `options` are not applied.
            const std::string fingerprint = gpxFileFingerprint(filePath, *version).toStdString();
            if (GpsAsset::Ptr known = gpsAssetBySidecarKey(fingerprint)) {
                finishWith(*promise, std::move(known));
                return;
            }
            whenFutureEnds<ParsedGpxFile>(
                runCancellableWorker(readGpxFile, filePath, gpsImportWorkers_), this,
                [this, promise, path, options, stillWanted, fail, version, fingerprint](QFuture<ParsedGpxFile> read) {
                    ParsedGpxFile parsed;
                    try {
                        parsed = takeFutureValue(read);
                    } catch (...) {
                        fail(std::current_exception());
                        return;
                    }
                    // Asked a second time because the project may have changed during the read.
                    // Null telemetry marks a track that readGpxFile refused.
                    if (!stillWanted() || !parsed.telemetry) {
                        finishWith(*promise, GpsAsset::Ptr());
                        return;
                    }
                    // The same file dropped twice: the import that finished first made the asset.
                    if (GpsAsset::Ptr known = gpsAssetBySidecarKey(fingerprint)) {
                        finishWith(*promise, std::move(known));
                        return;
                    }
                    // A reference into `parsed`. The moves below take only the document and the
                    // dataset, so the track's fields stay readable.
                    const GpxParseResult& track = parsed.track;
                    // The file time and size stored are those of the version checked before the
                    // read, the same ones the fingerprint was made from.
                    finishWith(*promise, addGpsAsset({.createStagingClip = options.createStagingClip,
                                                      .creator = track.creator,
                                                      .displayName = fileStemFromPath(path),
                                                      .endEpochMs = track.endTimeMs(),
                                                      .filePath = path,
                                                      .durationMs = track.durationMs(),
                                                      .maxLat = track.maxLat,
                                                      .maxLon = track.maxLon,
                                                      .minLat = track.minLat,
                                                      .minLon = track.minLon,
                                                      .sampleCount = static_cast<int64_t>(track.points->size()),
                                                      .startEpochMs = track.startTimeMs(),
                                                      .telemetrySidecarKey = fingerprint,
                                                      .fileMtimeMs = version->modifiedEpochMs,
                                                      .fileSizeBytes = version->sizeBytes,
                                                      .timelineStartMs = options.timelineStartMs,
                                                      .telemetry = std::move(parsed.telemetry),
                                                      .dataset = std::move(parsed.dataset)}));
                });
        });
    return promise->future();
}

GpsAsset::Ptr ProjectState::gpsAssetBySidecarKey(const std::string& key) const {
    // Searched twice per import, before the file is read and again after it. The first asset with
    // the key wins.
    for (const auto& asset : *gpsAssets_) {
        if (asset->telemetrySidecarKey == key) {
            return asset;
        }
    }
    return nullptr;
}

// ---- Bindings

std::size_t ProjectState::attachGpsMatches(const std::vector<GpsTelemetryMatch>& matches) {
    if (matches.empty()) {
        return 0;
    }
    BoundMatches bound = bindMatches(timeline_->videoClips, matches);
    if (bound.added == 0) {
        return 0;
    }
    // The lane is cut from the timeline as it still is, and both lists are stored by one
    // applyTimeline call, so a single undo step covers them. Only the consumed spans are taken off
    // the lane here, unlike in attachGpsToVideoAsset.
    applyTimeline(timeline_->copyWith(
        {.videoClips = bound.videoClips, .gpsStagingClips = gpsStagingClipsWithout(bound.consumed)}));
    return bound.added;
}

GpsStagingClipList ProjectState::gpsStagingClipsWithout(const std::vector<ConsumedGpsSpan>& spans) const {
    // The namespace has to be written out: inside the class the plain name finds this member first
    // and hides the free function.
    return orvelle::gpsStagingClipsWithout(timeline_->gpsStagingClips, spans);
}

std::size_t ProjectState::attachGpsToVideoAsset(const std::string& videoAssetId,
                                                const std::vector<std::string>& gpsAssetIds) {
    // As a set, an id given twice counts once, and the matches can be filtered by lookup.
    const std::set<std::string> wanted(gpsAssetIds.begin(), gpsAssetIds.end());
    const MediaAsset::Ptr asset = assetById(videoAssetId);
    if (wanted.empty() || !asset) {
        return 0;
    }
    // A video with no recording start takes the earliest start among the wanted tracks: with
    // tracks starting at 5000 and 3000 it gets 3000. This comes before the match search, which
    // works from the stored asset. A start already known is left alone.
    if (!asset->recordingStartEpochMs) {
        std::optional<int64_t> earliest;
        for (const std::string& gpsAssetId : wanted) {
            const GpsAsset::Ptr gpsAsset = gpsAssetById(gpsAssetId);
            if (gpsAsset && gpsAsset->startEpochMs && (!earliest || *gpsAsset->startEpochMs < *earliest)) {
                earliest = gpsAsset->startEpochMs;
            }
        }
        if (earliest) {
            replaceMediaAsset(asset->copyWith({.recordingStartEpochMs = earliest}));
        }
    }

    std::vector<GpsTelemetryMatch> candidates;
    for (GpsTelemetryMatch& match : gpsMatchesForVideoAsset(videoAssetId)) {
        if (wanted.contains(match.gpsAsset->assetId)) {
            candidates.push_back(std::move(match));
        }
    }
    // Matches attached earlier are dropped first. If none remain, the call returns with the lane
    // untouched.
    const std::vector<GpsTelemetryMatch> matches = unattachedGpsMatches(candidates);
    if (matches.empty()) {
        return 0;
    }
    BoundMatches bound = bindMatches(timeline_->videoClips, matches);
    if (bound.added == 0) {
        return 0;
    }
    // A bound track leaves the GPS lane altogether, also where it lay outside the matched spans.
    // Binding and clearing the lane are one edit, so one undo brings both back.
    std::set<std::string> boundAssets;
    for (const GpsTelemetryMatch& match : matches) {
        boundAssets.insert(match.gpsAsset->assetId);
    }
    const GpsStagingClipList cut = gpsStagingClipsWithout(bound.consumed);
    std::vector<GpsStagingClip::Ptr> remaining;
    // If a track lies on the lane from 0 to 60000 and was bound only from 10000 to 20000, whatever
    // the cut left of it goes here. Clips of other tracks stay, in their order.
    for (const auto& clip : *cut) {
        if (!boundAssets.contains(clip->assetId)) {
            remaining.push_back(clip);
        }
    }
    applyTimeline(
        timeline_->copyWith({.videoClips = bound.videoClips, .gpsStagingClips = makeSharedList(std::move(remaining))}));
    return bound.added;
}

std::size_t ProjectState::detachGpsBindingsToStagingClips(const std::string& videoClipId) {
    const VideoClip::Ptr clip = videoClipById(videoClipId);
    if (!clip || clip->externalTelemetryBindings->empty()) {
        return 0;
    }
    std::vector<GpsStagingClip::Ptr> made;
    for (const auto& binding : *clip->externalTelemetryBindings) {
        // A binding whose GPS asset is gone makes no staging clip. If that holds for all of them,
        // nothing is made and the video clip keeps its bindings.
        if (!gpsAssetById(binding->gpsAssetId)) {
            continue;
        }
        // The search covers the lane as it was before this call, not the clips in `made`, and the
        // first clip of the track decides. Several bindings of one track are therefore all lined
        // up by the same rule.
        GpsStagingClip::Ptr sameTrack;
        for (const auto& staging : *timeline_->gpsStagingClips) {
            if (staging->assetId == binding->gpsAssetId) {
                sameTrack = staging;
                break;
            }
        }
        // With a lane clip at 8000 whose sourceInMs is 3000, track time 0 lies at 5000, so a
        // binding from track time 4000 starts at 9000. Without one, a video clip at 2000 with
        // sourceInMs 1000 and a binding from video time 1500 gives 2500.
        auto staging = std::make_shared<GpsStagingClip>();
        staging->clipId = newId();
        staging->assetId = binding->gpsAssetId;
        // Lined up by track time with the track's clip already on the lane, else where the bound
        // span of the video begins.
        staging->timelineStartMs = sameTrack
                                       ? sameTrack->timelineStartMs - sameTrack->sourceInMs + binding->gpsSourceInMs
                                       : clip->timelineStartMs + (binding->videoSourceInMs - clip->sourceInMs);
        staging->sourceInMs = binding->gpsSourceInMs;
        staging->sourceOutMs = binding->gpsSourceOutMs;
        made.push_back(std::move(staging));
    }
    if (made.empty()) {
        return 0;
    }
    const std::size_t count = made.size();
    std::vector<GpsStagingClip::Ptr> stagingClips = *timeline_->gpsStagingClips;
    stagingClips.insert(stagingClips.end(), made.begin(), made.end());
    std::vector<VideoClip::Ptr> videoClips = *timeline_->videoClips;
    for (auto& videoClip : videoClips) {
        // Compared by pointer, so exactly the clip whose bindings were read above is replaced.
        if (videoClip == clip) {
            // The preferred id must go with the bindings, or it would name one that the clip no
            // longer has. It needs its own flag because a field left out of copyWith keeps its
            // value.
            videoClip = clip->copyWith({.externalTelemetryBindings = emptySharedList<ExternalTelemetryBinding::Ptr>(),
                                        .clearPreferredTelemetryBindingId = true});
        }
    }
    // Both lists go into one edit, so undo takes the clips off the lane and restores the bindings
    // together.
    applyTimeline(timeline_->copyWith({.videoClips = makeSharedList(std::move(videoClips)),
                                       .gpsStagingClips = makeSharedList(std::move(stagingClips))}));
    return count;
}

// ---- Staging clip edits

void ProjectState::applyStagingClipAt(std::size_t index, const GpsStagingClip::Ptr& clip) {
    // The list is copied and never changed in place, because undo snapshots can hold the same
    // timeline. `index` is not checked: it must come from the current list.
    std::vector<GpsStagingClip::Ptr> clips = *timeline_->gpsStagingClips;
    clips[index] = clip;
    applyTimeline(timeline_->copyWith({.gpsStagingClips = makeSharedList(std::move(clips))}));
}

void ProjectState::deleteGpsStagingClip(const std::string& clipId) {
    const auto index = stagingClipIndex(timeline_->gpsStagingClips, clipId);
    if (!index) {
        return;
    }
    std::vector<GpsStagingClip::Ptr> clips = *timeline_->gpsStagingClips;
    clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*index));
    // Cleared before applyTimeline, so a snapshot taken there for undo already has no GPS clip
    // selected: undo brings the clip back unselected.
    if (selectedGpsClipId_ == clipId) {
        selectedGpsClipId_.reset();
    }
    applyTimeline(timeline_->copyWith({.gpsStagingClips = makeSharedList(std::move(clips))}));
}

void ProjectState::trimGpsStagingClipEnd(const std::string& clipId, double sourceOutMs) {
    const auto index = stagingClipIndex(timeline_->gpsStagingClips, clipId);
    // A NaN would pass through the max and min below unchanged and, as it compares false with the
    // tolerance, would be stored. Infinity is refused too, not clamped.
    if (!index || !std::isfinite(sourceOutMs)) {
        return;
    }
    const GpsStagingClip::Ptr clip = (*timeline_->gpsStagingClips)[*index];
    const double lower = clip->sourceInMs + kMinimumGpsStagingPieceMs;
    // Where the track ends before the minimum piece would, `upper` is raised to `lower`, so the
    // bounds never cross and the clip gets the minimum length. Otherwise, with a track of 60000, a
    // request for 70000 gives 60000.
    const double upper = std::max(lower, gpsSourceDurationMs(*clip));
    const double trimmed = std::min(std::max(sourceOutMs, lower), upper);
    // Measured after the clamp, so dragging further out at the track's end makes no edit.
    if (std::abs(trimmed - clip->sourceOutMs) < kChangeToleranceMs) {
        return;
    }
    applyStagingClipAt(*index, clip->copyWith({.sourceOutMs = trimmed}));
}

void ProjectState::trimGpsStagingClipStart(const std::string& clipId, double sourceInMs) {
    const auto index = stagingClipIndex(timeline_->gpsStagingClips, clipId);
    if (!index || !std::isfinite(sourceInMs)) {
        return;
    }
    const GpsStagingClip::Ptr clip = (*timeline_->gpsStagingClips)[*index];
    // The clip may not start before time 0, and keeps at least the minimum piece.
    const double lower = std::max(0.0, clip->sourceInMs - clip->timelineStartMs);
    // Raised to `lower` when the clip is too short for both limits; the time 0 limit then wins
    // over the minimum piece.
    const double upper = std::max(lower, clip->sourceOutMs - kMinimumGpsStagingPieceMs);
    // For a clip at 3000 with sourceInMs 5000 the lower bound is 2000. A request for 1000 becomes
    // 2000, and the start moves by -3000 to 0.
    const double trimmed = std::min(std::max(sourceInMs, lower), upper);
    // The track stays where it was on the timeline.
    const double startMs = std::max(0.0, clip->timelineStartMs + (trimmed - clip->sourceInMs));
    if (std::abs(trimmed - clip->sourceInMs) < kChangeToleranceMs &&
        std::abs(startMs - clip->timelineStartMs) < kChangeToleranceMs) {
        return;
    }
    // Both values change together. Trimming 5000 to 6000 moves a start of 3000 to 4000, so track
    // time 7000 stays at 5000 on the timeline; with sourceInMs alone it would slide to 4000.
    applyStagingClipAt(*index, clip->copyWith({.timelineStartMs = startMs, .sourceInMs = trimmed}));
}

void ProjectState::moveGpsStagingClip(const std::string& clipId, double timelineStartMs) {
    const auto index = stagingClipIndex(timeline_->gpsStagingClips, clipId);
    if (!index || !std::isfinite(timelineStartMs)) {
        return;
    }
    const GpsStagingClip::Ptr clip = (*timeline_->gpsStagingClips)[*index];
    // Negative times become 0. Without the check above, a NaN would come out of this max as 0 and
    // send the clip to the start.
    const double startMs = std::max(0.0, timelineStartMs);
    if (std::abs(startMs - clip->timelineStartMs) < kChangeToleranceMs) {
        return;
    }
    applyStagingClipAt(*index, clip->copyWith({.timelineStartMs = startMs}));
}

bool ProjectState::splitGpsStagingClip(const std::string& clipId, double timelineMs) {
    const auto index = stagingClipIndex(timeline_->gpsStagingClips, clipId);
    if (!index) {
        return false;
    }
    const GpsStagingClip::Ptr clip = (*timeline_->gpsStagingClips)[*index];
    if (!clip->containsTimelineMs(timelineMs)) {
        return false;  // also a time that is not finite
    }
    // Timeline time turned into track time: for a clip at 3000 with sourceInMs 5000, a split at
    // 4500 cuts at 6500.
    const double cutMs = clip->sourceInMs + (timelineMs - clip->timelineStartMs);
    // Both comparisons are strict, so each part must be longer than the minimum piece, whereas a
    // trim may leave exactly the minimum.
    if (!(clip->sourceInMs + kMinimumGpsStagingPieceMs < cutMs &&
          cutMs < clip->sourceOutMs - kMinimumGpsStagingPieceMs)) {
        return false;
    }
    // Copied from the uncut clip, so the right part keeps the old sourceOutMs. The left part keeps
    // the id and its slot, and with them a selection of the clip; the right part gets a new id and
    // is appended.
    auto right = std::make_shared<GpsStagingClip>(*clip);
    right->clipId = newId();
    right->timelineStartMs = timelineMs;
    right->sourceInMs = cutMs;
    std::vector<GpsStagingClip::Ptr> clips = *timeline_->gpsStagingClips;
    clips[*index] = clip->copyWith({.sourceOutMs = cutMs});
    clips.push_back(std::move(right));
    applyTimeline(timeline_->copyWith({.gpsStagingClips = makeSharedList(std::move(clips))}));
    return true;
}

double ProjectState::gpsSourceDurationMs(const GpsStagingClip& clip) {
    const GpsAsset::Ptr asset = gpsAssetById(clip.assetId);
    // Missing, equal or reversed times do not count as a length and lead on to the dataset. The
    // difference saturates because a plain subtraction of extreme times could overflow.
    if (asset && asset->startEpochMs && asset->endEpochMs && *asset->startEpochMs < *asset->endEpochMs) {
        return static_cast<double>(saturatingSubtract(*asset->endEpochMs, *asset->startEpochMs));
    }
    if (const auto dataset = telemetryDatasetFor(clip.assetId)) {
        const double durationMs = dataset->durationSeconds() * 1000.0;
        if (durationMs > 0.0) {
            return durationMs;
        }
    }
    // With no known length the clip's own end is the limit, so trimGpsStagingClipEnd can shorten
    // the clip but not extend it beyond the minimum piece.
    return clip.sourceOutMs;
}

}  // namespace orvelle
