/*
 * Finds the project files that are gone from disk and points their assets at replacements. The
 * dialog state holds its own project pointer and the ids flagged by a failed export; missingItems
 * merges those ids with a fresh disk check into rows, and linkFromIndex looks each row up in a
 * folder index by file name. Relinks end in replaceVideoAsset or replaceAudioAsset, which build a
 * new project, so the one passed to initialize is not modified. Rows are snapshots and must be
 * built again after a relink.
 */
#include "project/model/missing_media.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "core/file_system_error.h"
#include "core/media_path_kinds.h"
#include "core/path_names.h"

namespace orvelle {

namespace {

// An empty path counts as missing, and so does a link whose target is gone, because
// QFileInfo::exists follows links.
bool missingMediaFileExists(const std::string& path) {
    return !path.empty() && QFileInfo::exists(QString::fromStdString(path));
}

bool isListedMediaName(const QString& name) {
    const std::string lower = name.toLower().toStdString();
    return isSupportedVideoPath(lower) || isSupportedAudioPath(lower);
}

}  // namespace

std::vector<MediaAsset::Ptr> missingVideoAssets(const Project& project) {
    std::vector<MediaAsset::Ptr> missing;
    for (const auto& asset : *project.assets) {
        if (!missingMediaFileExists(asset->filePath)) {
            missing.push_back(asset);
        }
    }
    return missing;
}

// Collects the missing video ids first, then skips audio taken from one of them. Audio whose own
// file is gone while its video is still there is listed.
std::vector<AudioAsset::Ptr> missingAudioAssets(const Project& project) {
    std::set<std::string> missingVideoIds;
    for (const auto& asset : missingVideoAssets(project)) {
        missingVideoIds.insert(asset->assetId);
    }
    std::vector<AudioAsset::Ptr> missing;
    for (const auto& audio : *project.audioAssets) {
        if (missingMediaFileExists(audio->sourcePath)) {
            continue;
        }
        if (audio->sourceVideoAssetId && missingVideoIds.contains(*audio->sourceVideoAssetId)) {
            continue;
        }
        missing.push_back(audio);
    }
    return missing;
}

bool hasMissingMedia(const Project& project) {
    return !missingVideoAssets(project).empty() || !missingAudioAssets(project).empty();
}

Project::Ptr replaceVideoAsset(const Project& project, const MediaAsset::Ptr& asset) {
    std::vector<MediaAsset::Ptr> assets = *project.assets;
    for (auto& entry : assets) {
        if (entry->assetId == asset->assetId) {
            entry = asset;
        }
    }
    std::vector<AudioAsset::Ptr> audioAssets = *project.audioAssets;
    bool audioMoved = false;
    for (auto& audio : audioAssets) {
        // An audio asset without a source video holds an empty optional, which never equals an id,
        // so it stays as it is.
        if (audio->sourceVideoAssetId == asset->assetId) {
            audio = audio->copyWith(asset->filePath, asset->fileSizeBytes, asset->fileMtimeMs);
            audioMoved = true;
        }
    }
    Project::Changes changes;
    changes.assets = makeSharedList(std::move(assets));
    // The audio list is handed over only when an entry changed; otherwise the changes leave it
    // unset.
    if (audioMoved) {
        changes.audioAssets = makeSharedList(std::move(audioAssets));
    }
    return project.copyWith(changes);
}

Project::Ptr replaceAudioAsset(const Project& project, const AudioAsset::Ptr& asset) {
    std::vector<AudioAsset::Ptr> audioAssets = *project.audioAssets;
    for (auto& entry : audioAssets) {
        if (entry->id == asset->id) {
            entry = asset;
        }
    }
    Project::Changes changes;
    changes.audioAssets = makeSharedList(std::move(audioAssets));
    return project.copyWith(changes);
}

// The reference points into the asset, so it lasts only as long as something holds that asset.
// kind decides which pointer is read, as missingItems leaves the other null.
const std::string& MissingMediaItem::storedPath() const {
    return kind == MissingMediaKind::video ? video->filePath : audio->sourcePath;
}

double MissingMediaItem::durationMs() const {
    return kind == MissingMediaKind::video ? video->durationMs : static_cast<double>(audio->durationMs);
}

QString MissingMediaItem::typeText() const {
    if (kind == MissingMediaKind::video) {
        return QStringLiteral("Video");
    }
    switch (audio->kind) {
        case AudioAssetKind::recording:
            return QStringLiteral("Recording");
        case AudioAssetKind::videoStream:
            return QStringLiteral("Video audio");
        default:
            return QStringLiteral("Audio");
    }
}

QString MissingMediaItem::fileName() const {
    return QString::fromStdString(fileNameFromPath(storedPath()));
}

QString missingMediaDurationText(double durationMs) {
    // NaN needs the isfinite test, because it would slip through the comparison with 0.
    if (!std::isfinite(durationMs) || durationMs <= 0.0) {
        return QStringLiteral("-");
    }
    // Past this the minutes no longer fit a whole number; no real media comes near it.
    const double seconds = std::min(std::round(durationMs / 1000.0), 9.0e15);
    const auto total = static_cast<int64_t>(seconds);
    // Rounding comes before the split, so 59600 ms becomes 60 s and reads 1:00, never 0:60. A
    // positive duration under half a second reads 0:00.
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

MissingMediaFolderIndex MissingMediaFolderIndex::ofFolder(const QString& folder) {
    const QFileInfo info(folder);
    // Checked up front because Qt returns an empty list for an unreadable folder, which would look
    // like a folder without media.
    if (!info.isDir() || !info.isReadable()) {
        throw FileSystemError("Could not list the folder", folder.toStdString());
    }
    QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // The listing arrives in no fixed order. Sorting by name fixes the order of the paths under
    // each lower-case key, which find relies on for its last resort.
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
    MissingMediaFolderIndex index;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!name.contains(QLatin1Char('.')) || !isListedMediaName(name)) {
            continue;
        }
        index.byLowerName_[name.toLower()].push_back(entry.absoluteFilePath());
    }
    return index;
}

std::optional<QString> MissingMediaFolderIndex::find(const std::string& storedPath) const {
    const QString name = QString::fromStdString(fileNameFromPath(storedPath));
    const auto found = byLowerName_.find(name.toLower());
    if (found == byLowerName_.end()) {
        return std::nullopt;
    }
    for (const QString& path : found->second) {
        if (QFileInfo(path).fileName() == name) {
            return path;
        }
    }
    // With no exact match the last path in name order wins: asked for clip.mp4 in a folder with
    // CLIP.mp4 and Clip.mp4, this gives Clip.mp4. The list is never empty, as ofFolder creates a
    // key only while adding a path.
    return found->second.back();
}

MissingMediaDialogState MissingMediaDialogState::initialize(Project::Ptr project,
                                                            const std::set<std::string>& unreadableSourcePaths) {
    MissingMediaDialogState state;
    state.exportMode_ = !unreadableSourcePaths.empty();
    state.linkFromFolder_ = !state.exportMode_;
    // Flagged videos must be complete before the audio loop below, which leaves out audio whose
    // video is already flagged: relinking the video moves it too.
    for (const auto& asset : *project->assets) {
        if (unreadableSourcePaths.contains(asset->filePath)) {
            state.flaggedVideoAssetIds_.insert(asset->assetId);
        }
    }
    for (const auto& audio : *project->audioAssets) {
        const bool fromFlaggedVideo =
            audio->sourceVideoAssetId && state.flaggedVideoAssetIds_.contains(*audio->sourceVideoAssetId);
        if (unreadableSourcePaths.contains(audio->sourcePath) && !fromFlaggedVideo) {
            state.flaggedAudioAssetIds_.insert(audio->id);
        }
    }
    // Moved last, since both loops above still read through the pointer.
    state.project_ = std::move(project);
    return state;
}

std::vector<MissingMediaItem> MissingMediaDialogState::missingItems() const {
    std::set<std::string> videoIds = flaggedVideoAssetIds_;
    for (const auto& asset : missingVideoAssets(*project_)) {
        videoIds.insert(asset->assetId);
    }
    std::set<std::string> audioIds = flaggedAudioAssetIds_;
    for (const auto& audio : missingAudioAssets(*project_)) {
        audioIds.insert(audio->id);
    }
    std::vector<MissingMediaItem> rows;
    // Walking the project lists, not the id sets, gives project order, and an asset both flagged
    // and missing yields one row.
    for (const auto& asset : *project_->assets) {
        if (videoIds.contains(asset->assetId)) {
            rows.push_back({MissingMediaKind::video, asset, nullptr});
        }
    }
    for (const auto& audio : *project_->audioAssets) {
        if (audioIds.contains(audio->id)) {
            rows.push_back({MissingMediaKind::audio, nullptr, audio});
        }
    }
    return rows;
}

int MissingMediaDialogState::totalCount() const {
    return static_cast<int>(project_->assets->size() + project_->audioAssets->size());
}

QString MissingMediaDialogState::countsText(int rowCount) const {
    const int total = totalCount();
    return QStringLiteral("%1/%2 media linked").arg(total - rowCount).arg(total);
}

QString MissingMediaDialogState::mainButtonText(int rowCount) const {
    if (rowCount > 0) {
        return QStringLiteral("Link media");
    }
    return exportMode_ ? QStringLiteral("Retry export") : QStringLiteral("Done");
}

void MissingMediaDialogState::relinkVideoAsset(const MediaAsset::Ptr& asset) {
    // A flagged id is listed even if its file exists, so without this the row would stay after a
    // successful relink.
    flaggedVideoAssetIds_.erase(asset->assetId);
    project_ = replaceVideoAsset(*project_, asset);
}

void MissingMediaDialogState::relinkAudioAsset(const AudioAsset::Ptr& asset) {
    flaggedAudioAssetIds_.erase(asset->id);
    project_ = replaceAudioAsset(*project_, asset);
}

void MissingMediaDialogState::relinkItem(const MissingMediaItem& item, const QString& path,
                                         const FileVersion& version) {
    if (item.kind == MissingMediaKind::video) {
        // copyWith keeps the assetId, which is how the replacement finds its place in the project.
        // Size and mtime change along with the path so the stored facts describe the new file.
        MediaAsset::Changes changes;
        changes.filePath = path.toStdString();
        changes.fileSizeBytes = version.sizeBytes;
        changes.fileMtimeMs = version.modifiedEpochMs;
        relinkVideoAsset(item.video->copyWith(changes));
    } else {
        relinkAudioAsset(item.audio->copyWith(path.toStdString(), version.sizeBytes, version.modifiedEpochMs));
    }
}

int MissingMediaDialogState::linkFromIndex(const std::vector<MissingMediaItem>& rows,
                                           const MissingMediaFolderIndex& index) {
    int linked = 0;
    for (const MissingMediaItem& row : rows) {
        const std::optional<QString> path = index.find(row.storedPath());
        if (!path) {
            continue;
        }
        // A match gone or unreadable since the listing stays missing; the other rows still link.
        const std::optional<FileVersion> version = regularFileVersion(*path);
        if (!version) {
            continue;
        }
        // Replaces project_ during the loop, which does not disturb rows: each holds its own asset
        // pointer. The result counts rows, so audio moved along with its video adds nothing.
        relinkItem(row, *path, *version);
        ++linked;
    }
    return linked;
}

}  // namespace orvelle
