/*
 * Brings media into the project from file dialogs, from files dragged onto the timeline and from
 * generated audio that is downloaded first. Dropped paths are sorted by kind, then GPX files are
 * imported before video and audio are passed on. Lists run one file at a time through chained
 * futures, where a failed or cancelled file counts as nothing and the next one still starts.
 * During a drag the panel remembers the previewed track and time, and the drop uses them for
 * placement. Callbacks hold the panel through a QPointer because an import can outlast it, but the
 * project by plain pointer, so the project must outlive them.
 */
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "ai/model/ai_audio_media.h"
#include "core/media_path_kinds.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline_panel/model/timeline_hit_rules.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {

namespace {
constexpr int kImportNoticeMs = 4000;
// A drop hands on this many paths at most.
constexpr std::size_t kMaxDroppedPaths = 500;
constexpr double kFileDropSameTimeMs = 0.5;

const QString& audioImportFailedText() {
    static const QString text = QStringLiteral(
        "Could not import audio. The file may have no decodable audio stream, or FFmpeg could not read its duration.");
    return text;
}
const QString& gpsImportFailedText() {
    static const QString text = QStringLiteral("Could not import GPS data from that GPX file.");
    return text;
}

// Only ASCII letters are folded, so the locale plays no part: "Ride.GPX" passes, and so does a
// name that is just ".gpx".
bool importEndsWithGpx(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ending = path.substr(path.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ending == ".gpx";
}

std::vector<std::string> withoutEmptyPaths(std::vector<std::string> paths) {
    std::erase_if(paths, [](const std::string& path) { return path.empty(); });
    return paths;
}

// Without clips the result is 0, so track 1 already counts as a new track for updateFileDrag.
int64_t highestVideoTrackInUse(const Timeline& timeline) {
    int64_t highest = 0;
    for (const auto& clip : *timeline.videoClips) highest = std::max(highest, clip->trackIndex);
    return highest;
}

// The video track under a stack y (0 before layout).
int64_t fileDropTrackAt(const TimelineLayout& layout, std::optional<double> stackY) {
    if (!stackY) return 0;
    return videoTrackIndexAtStackY(*layout.timeline(), layout.overlayRows().size(), layout.gpsRowShown(),
                                   layout.visibleVideoTracks(), *stackY);
}

// The text after "Exception: " when a failure's text starts with it.
QString failureTextOf(const std::exception& error) {
    QString text = QString::fromUtf8(error.what());
    // The prefix is 11 characters long, so "Exception: no network" becomes "no network". It is
    // removed once, and other texts stay as they are.
    if (text.startsWith(QLatin1String("Exception: "))) text = text.mid(11);
    return text;
}

// Imports paths[index...] one after another; the result says whether any gave a clip.
QFuture<bool> importAudioPathsFrom(ProjectState* project, std::shared_ptr<const std::vector<std::string>> paths,
                                   std::size_t index, AudioImportOptions options, bool anyImported) {
    // The end of the chain; an empty list ends here at once with the value passed in.
    if (index >= paths->size()) return QtFuture::makeReadyFuture(anyImported);
    // The same options go to every file, so all of them ask for the same start time and track. A
    // null clip, a cancelled import and a failed one are all turned into false before the last
    // step, which is why one bad file cannot stop the rest. That last step returns a future
    // itself, and unwrap flattens the nesting.
    return project->importAudioFile((*paths)[index], options)
        .then([](const AudioClip::Ptr& clip) { return clip != nullptr; })
        .onCanceled([] { return false; })
        .onFailed([] { return false; })
        .then([project, paths, index, options, anyImported](bool imported) {
            return importAudioPathsFrom(project, paths, index + 1, options, anyImported || imported);
        })
        .unwrap();
}
}  // namespace

// The file dialog's filter. It includes containers that can also carry video, such as mp4 and mov;
// whatever is picked there is treated as audio, since importAudioFromDialog does not sort the
// paths by kind.
const std::vector<std::string>& timelineAudioExtensions() {
    static const std::vector<std::string> extensions{"wav", "aiff", "aif", "flac", "mp3",  "aac", "m4a",
                                                     "mp4", "mov",  "ogg", "oga",  "opus", "webm"};
    return extensions;
}

// The first test that matches decides, so a path accepted as both video and audio is taken as
// video. Each path lands in exactly one list, and the order within a list is that of the input.
ImportPathClassification classifyImportPaths(const std::vector<std::string>& paths) {
    ImportPathClassification sorted;
    for (const auto& path : paths) {
        if (importEndsWithGpx(path)) {
            sorted.gpsPaths.push_back(path);
        } else if (isSupportedVideoPath(path)) {
            sorted.videoPaths.push_back(path);
        } else if (isSupportedAudioPath(path)) {
            sorted.audioPaths.push_back(path);
        } else {
            sorted.unsupportedPaths.push_back(path);
        }
    }
    return sorted;
}

void TimelinePanelState::showNotice(const QString& text) {
    emit noticeRequested(text, kImportNoticeMs);
}

// Does nothing without a file picker or when nothing was chosen. Passing the panel as context
// makes the continuation run in the panel's thread.
QFuture<void> TimelinePanelState::importAudioFromDialog() {
    if (!importServices_.pickFiles) return QtFuture::makeReadyFuture();
    QPointer<TimelinePanelState> self(this);
    ProjectState* project = &project_;
    return importServices_.pickFiles(QStringLiteral("audio"), timelineAudioExtensions())
        .then(this,
              [self, project](const std::vector<std::string>& chosen) -> QFuture<void> {
                  const std::vector<std::string> paths = withoutEmptyPaths(chosen);
                  if (paths.empty()) return QtFuture::makeReadyFuture();
                  // When the workspace supplies this hook, it takes over the whole list, and
                  // neither the audio panel nor the failure notice below comes from here.
                  if (const auto& addAudio = project->workspaceHooks().addAudioPaths) return addAudio(paths);
                  return importAudioPathsFrom(project, std::make_shared<const std::vector<std::string>>(paths), 0, {},
                                              false)
                      .then([self, project](bool) {
                          if (!self || !self->stillShown()) return;
                          if (!project->timeline()->audioClips->empty()) {
                              if (self->studio_) self->studio_->openAudioPanel();
                          } else {
                              self->showNotice(audioImportFailedText());
                          }
                      });
              })
        .unwrap();
}

namespace {
// Imports GPX paths[index...] one after another at `startMs`, offering each new asset's matches;
// the result counts the assets made.
QFuture<std::size_t> importGpsPathsFrom(QPointer<TimelinePanelState> panel, ProjectState* project,
                                        std::shared_ptr<const std::vector<std::string>> paths, std::size_t index,
                                        double startMs, std::size_t counted) {
    if (index >= paths->size()) return QtFuture::makeReadyFuture(counted);
    GpsFileImport options;
    options.timelineStartMs = startMs;
    // Cancelled and failed imports both become a null asset, so that the step after them runs in
    // every case.
    return project->importGpsFile((*paths)[index], options)
        .onCanceled([] { return GpsAsset::Ptr(); })
        .onFailed([] { return GpsAsset::Ptr(); })
        .then([panel, project, paths, index, startMs, counted](const GpsAsset::Ptr& asset) {
            if (!asset) return importGpsPathsFrom(panel, project, paths, index + 1, startMs, counted);
            // The next file waits until the question about this one is answered, so a list of
            // files never has two questions open at once. If the panel is gone the question is
            // skipped, yet the import goes on.
            QFuture<void> offered = panel ? panel->offerGpsMatches(asset) : QtFuture::makeReadyFuture();
            return offered
                .then([panel, project, paths, index, startMs, counted] {
                    // An asset counts as soon as it was imported, even if the user declined its
                    // matches.
                    return importGpsPathsFrom(panel, project, paths, index + 1, startMs, counted + 1);
                })
                .unwrap();
        })
        .unwrap();
}
}  // namespace

// All chosen files start at the playhead position read once the dialog has returned, not when it
// was opened. The failure notice appears only if no file gave an asset; one success among three
// files keeps it away.
QFuture<void> TimelinePanelState::importGpsFromDialog() {
    if (!importServices_.pickFiles) return QtFuture::makeReadyFuture();
    QPointer<TimelinePanelState> self(this);
    ProjectState* project = &project_;
    return importServices_.pickFiles(QStringLiteral("GPS"), {"gpx"})
        .then(this,
              [self, project](const std::vector<std::string>& chosen) -> QFuture<void> {
                  const std::vector<std::string> paths = withoutEmptyPaths(chosen);
                  if (paths.empty()) return QtFuture::makeReadyFuture();
                  return importGpsPathsFrom(self, project, std::make_shared<const std::vector<std::string>>(paths), 0,
                                            project->playheadMs(), 0)
                      .then([self](std::size_t counted) {
                          if (self && self->stillShown() && counted == 0) self->showNotice(gpsImportFailedText());
                      });
              })
        .unwrap();
}

// Asks whether a new GPS asset should be joined to the video clips it matches. The future is
// finished at once if there is nothing to ask: no asset, no match, no callback or a panel that is
// not mounted.
QFuture<void> TimelinePanelState::offerGpsMatches(const GpsAsset::Ptr& asset) {
    if (!asset || !mounted_ || !importServices_.askGpsMatch) return QtFuture::makeReadyFuture();
    const std::vector<GpsTelemetryMatch> matches = project_.gpsMatchesForGpsAsset(asset->assetId);
    if (matches.empty()) return QtFuture::makeReadyFuture();
    // Several matches can name the same clip, so the set counts clips rather than matches: three
    // matches on two clips are offered as "2 matching video clips".
    std::set<std::string> clips;
    for (const auto& match : matches) {
        if (match.videoClip) clips.insert(match.videoClip->clipId);
    }
    const std::size_t n = clips.size();
    const QString word = n == 1 ? QStringLiteral("clip") : QStringLiteral("clips");
    const QString question = QStringLiteral("Use this GPS file for %1 matching video %2?").arg(n).arg(word);
    QPointer<TimelinePanelState> self(this);
    ProjectState* project = &project_;
    return importServices_.askGpsMatch(matches, question).then([self, project, matches, n, word](bool combine) {
        // The answer may come much later, so the panel is checked again; if it is no longer shown,
        // even a yes attaches nothing.
        if (!combine || !self || !self->stillShown()) return;
        project->attachGpsMatches(matches);
        emit self->noticeRequested(QStringLiteral("GPS combined with %1 video %2.").arg(n).arg(word), kImportNoticeMs);
    });
}

// The zone reaches one row pitch below the existing audio rows, which leaves room to drop even
// when there are none: two rows give a zone three pitches high. The top edge belongs to it, the
// bottom edge does not.
bool TimelinePanelState::isInAudioDropZone(const TimelineLayout& layout, std::optional<double> stackY) {
    if (!stackY || std::isnan(*stackY)) return false;
    const double top = layout.audioTracksTopY();
    return *stackY >= top && *stackY < top + (static_cast<double>(layout.audioRows().size()) + 1.0) * kAudioRowPitchPx;
}

// Stores the drag preview and tells listeners, without checking for a change; the callers do that.
// With `keepLast` the previous track and time stay in the last* fields, where dropFiles can still
// find them.
void TimelinePanelState::setFileDropPreview(bool hover, std::optional<int64_t> create, std::optional<double> ms,
                                            bool keepLast) {
    fileDropHover_ = hover;
    fileDropCreateTrack_ = create;
    fileDropMs_ = ms;
    if (!keepLast) {
        lastFileDropCreateTrack_ = create;
        lastFileDropMs_ = ms;
    }
    emit fileDropChanged();
}

// Only a track above the highest one in use is previewed, together with its time. If track 1 is
// the highest in use, a pointer over track 2 previews a new track, while over track 1 both values
// stay empty.
void TimelinePanelState::updateFileDrag(const TimelineLayout& layout, std::optional<double> stackY,
                                        std::optional<double> contentX) {
    const int64_t track = fileDropTrackAt(layout, stackY);
    const std::optional<int64_t> create =
        track > highestVideoTrackInUse(*project_.timeline()) ? std::optional<int64_t>(track) : std::nullopt;
    std::optional<double> dropMs;
    if (create) dropMs = contentX ? layout.msForContentX(*contentX) : project_.playheadMs();
    // Times count as equal if both are missing or less than half a millisecond apart, so small
    // pointer moves do not emit fileDropChanged again.
    const bool sameTime =
        (!dropMs && !fileDropMs_) || (dropMs && fileDropMs_ && std::abs(*dropMs - *fileDropMs_) < kFileDropSameTimeMs);
    if (fileDropHover_ && fileDropCreateTrack_ == create && sameTime) return;
    setFileDropPreview(true, create, dropMs, false);
}

// Hides the preview but keeps the last values, because a leave can arrive just before the drop it
// belongs to. A second leave in a row finds nothing to hide and emits nothing.
void TimelinePanelState::leaveFileDrag() {
    if (!fileDropHover_ && !fileDropCreateTrack_ && !fileDropMs_) return;
    setFileDropPreview(false, std::nullopt, std::nullopt, true);
}

// Places the files where the preview last showed them: the current preview comes first, then the
// one kept by leaveFileDrag, and only then the position passed in. Track and time are looked up
// separately.
QFuture<void> TimelinePanelState::dropFiles(const TimelineLayout& layout, std::vector<std::string> paths,
                                            std::optional<double> stackY, std::optional<double> contentX) {
    double timeMs = contentX ? layout.msForContentX(*contentX) : project_.playheadMs();
    const int64_t track =
        fileDropCreateTrack_.value_or(lastFileDropCreateTrack_.value_or(fileDropTrackAt(layout, stackY)));
    if (const auto shown = fileDropMs_ ? fileDropMs_ : lastFileDropMs_) timeMs = *shown;
    // Read before the fields are reset, so that the signal goes out only if there was something to
    // clear. Track and time are already held in locals by then.
    const bool anySet =
        fileDropHover_ || fileDropCreateTrack_ || fileDropMs_ || lastFileDropCreateTrack_ || lastFileDropMs_;
    fileDropHover_ = false;
    fileDropCreateTrack_.reset();
    fileDropMs_.reset();
    lastFileDropCreateTrack_.reset();
    lastFileDropMs_.reset();
    if (anySet) emit fileDropChanged();
    return importDroppedFiles(layout, std::move(paths), stackY, track, timeMs);
}

QFuture<void> TimelinePanelState::importDroppedFiles(const TimelineLayout& layout, std::vector<std::string> paths,
                                                     std::optional<double> stackY, int64_t trackIndex, double timeMs) {
    paths = withoutEmptyPaths(std::move(paths));
    if (paths.size() > kMaxDroppedPaths) paths.resize(kMaxDroppedPaths);
    if (paths.empty()) return QtFuture::makeReadyFuture();
    // Everything that needs the layout is worked out here, before any waiting: the layout is only
    // a reference and may be gone when the callbacks run, so they capture plain values instead.
    const AudioTrackDropTarget audioTarget = audioTrackDropTargetAt(layout, stackY);
    const bool inAudioZone = isInAudioDropZone(layout, stackY);
    // Files are probed only when dropped on the audio zone and when a probe is available;
    // otherwise classifyImportPaths decides from the paths.
    QFuture<ImportPathClassification> sorting = inAudioZone && importServices_.classifyByProbe
                                                    ? importServices_.classifyByProbe(paths)
                                                    : QtFuture::makeReadyFuture(classifyImportPaths(paths));
    QPointer<TimelinePanelState> self(this);
    ProjectState* project = &project_;
    return sorting
        .then(this,
              [self, project, audioTarget, inAudioZone, trackIndex, timeMs](const ImportPathClassification& sorted) {
                  if (!self || !self->stillShown()) return QtFuture::makeReadyFuture();
                  // With no GPX files the count is set to 1, so that a count of 0 below can only
                  // mean that every GPX file failed.
                  QFuture<std::size_t> gps =
                      sorted.gpsPaths.empty()
                          ? QtFuture::makeReadyFuture(std::size_t{1})
                          : importGpsPathsFrom(self, project,
                                               std::make_shared<const std::vector<std::string>>(sorted.gpsPaths), 0,
                                               timeMs, 0);
                  return gps
                      .then([self, project, sorted, audioTarget, inAudioZone, trackIndex,
                             timeMs](std::size_t counted) -> QFuture<void> {
                          if (!self || !self->stillShown()) return QtFuture::makeReadyFuture();
                          if (counted == 0) self->showNotice(gpsImportFailedText());
                          const ProjectWorkspaceHooks& hooks = project->workspaceHooks();
                          if (!sorted.videoPaths.empty() && hooks.addVideoPaths) {
                              std::optional<VideoImportPlacement> placement;
                              // Track 0 is passed on without a placement, which drops the time as
                              // well; from track 1 upwards the hook gets both.
                              if (trackIndex >= 1) placement = VideoImportPlacement{trackIndex, timeMs};
                              hooks.addVideoPaths(sorted.videoPaths, placement);
                          }
                          // In the audio zone the files are imported directly at the drop time and
                          // on the row under the pointer. Returning here skips the checks below,
                          // so unsupported files dropped along with them raise no notice.
                          if (inAudioZone && !sorted.audioPaths.empty()) {
                              AudioImportOptions options;
                              options.timelineStartMs = timeMs;
                              options.trackId = audioTarget.trackId;
                              options.forceNewTrack = audioTarget.newTrack;
                              return importAudioPathsFrom(
                                         project, std::make_shared<const std::vector<std::string>>(sorted.audioPaths),
                                         0, options, false)
                                  .then([self](bool imported) {
                                      if (!self || !self->stillShown()) return;
                                      if (!imported) {
                                          self->showNotice(audioImportFailedText());
                                      } else if (self->studio_) {
                                          self->studio_->openAudioPanel();
                                      }
                                  });
                          }
                          // Outside the audio zone the hook receives bare paths, without the
                          // drop's time or track.
                          if (!sorted.audioPaths.empty()) {
                              if (hooks.addAudioPaths) hooks.addAudioPaths(sorted.audioPaths);
                          } else if (!sorted.unsupportedPaths.empty() && sorted.videoPaths.empty()) {
                              self->showNotice(QStringLiteral("Unsupported file type."));
                          }
                          return QtFuture::makeReadyFuture();
                      })
                      .unwrap();
              })
        .unwrap();
}

// Downloads a generated audio item and imports it with its media id, model and prompt attached.
// The item is copied into the callback, since the reference may not last until the download ends.
QFuture<void> TimelinePanelState::dropAiAudio(const AiAudioItem& item, double ms) {
    if (!aiAudioDownloader_) return QtFuture::makeReadyFuture();
    QPointer<TimelinePanelState> self(this);
    ProjectState* project = &project_;
    // Negative and non-finite times both become 0, the start of the timeline.
    const double startMs = std::isfinite(ms) ? std::max(0.0, ms) : 0.0;
    // Notices go to the panel that took the drop; a panel gone meanwhile shows nothing.
    const auto notice = [self](const QString& text) {
        if (self) emit self->noticeRequested(text, kImportNoticeMs);
    };
    // An exception from the download or the import skips the steps in between and reaches the
    // handler at the end, which shows its text. A null clip is no exception, so it passes without
    // a notice.
    return aiAudioDownloader_->downloadMedia(item)
        .then([project, item, startMs](const std::string& file) {
            AudioImportOptions options;
            options.kind = AudioAssetKind::generatedAi;
            options.aiMediaId = item.mediaId;
            options.aiModel = item.model;
            options.aiPrompt = item.prompt;
            options.timelineStartMs = startMs;
            return project->importAudioFile(file, options);
        })
        .unwrap()
        .then([notice, title = QString::fromStdString(item.title)](const AudioClip::Ptr& clip) {
            if (clip) notice(QStringLiteral("Added \"%1\" to the timeline.").arg(title));
        })
        .onFailed([notice](const std::exception& error) { notice(failureTextOf(error)); });
}

}  // namespace orvelle
