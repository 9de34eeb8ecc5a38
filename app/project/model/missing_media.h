#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/file_version.h"
#include "project/model/audio_asset.h"
#include "project/model/media_asset.h"
#include "project/model/project.h"

namespace orvelle {

// Files are checked at each call. The media assets whose file is gone, in project order.
std::vector<MediaAsset::Ptr> missingVideoAssets(const Project& project);
// The audio assets whose file is gone, in project order, except those extracted from a video that
// is missing too (relinking the video relinks them).
std::vector<AudioAsset::Ptr> missingAudioAssets(const Project& project);
bool hasMissingMedia(const Project& project);

// A copy of `project` in which the media asset with the asset's id is `asset`; every audio asset
// extracted from that video follows it to its new file and file facts.
Project::Ptr replaceVideoAsset(const Project& project, const MediaAsset::Ptr& asset);
// A copy of `project` in which the audio asset with the asset's id is `asset`.
Project::Ptr replaceAudioAsset(const Project& project, const AudioAsset::Ptr& asset);

enum class MissingMediaKind { video, audio };

// One row of the relink list: a media asset or an audio asset.
struct MissingMediaItem {
    MissingMediaKind kind = MissingMediaKind::video;
    MediaAsset::Ptr video;
    AudioAsset::Ptr audio;

    // filePath of a video row, sourcePath of an audio row.
    const std::string& storedPath() const;
    double durationMs() const;
    // "Video", or "Recording", "Video audio" or "Audio" by the audio asset's kind.
    QString typeText() const;
    QString fileName() const;
};

// Minutes, a colon and two-digit seconds of the duration rounded to whole seconds (minutes are not
// padded and not wrapped into hours); "-" when the duration is not finite or not above 0.
QString missingMediaDurationText(double durationMs);

// The media files directly in one folder by lower-case file name. The folder is listed in name
// order, and a name written exactly as asked wins over one that differs only by case, so the same
// folder always gives the same links.
class MissingMediaFolderIndex {
public:
    // Lists `folder` (not its sub-folders); files without a dot or of another type are left out.
    // Throws FileSystemError when the folder cannot be listed.
    static MissingMediaFolderIndex ofFolder(const QString& folder);

    // The path of the file named like the last segment of `storedPath`, or none.
    std::optional<QString> find(const std::string& storedPath) const;
    bool isEmpty() const { return byLowerName_.empty(); }

private:
    // Every matching path under one lower-case name, in listing order.
    std::map<QString, std::vector<QString>> byLowerName_;
};

// The working state of the relink dialog: a copy of the project, relinked one asset at a time.
class MissingMediaDialogState {
public:
    // `unreadableSourcePaths` empty: the project is being opened. Otherwise the export could not
    // read these files, and the assets on them are listed although their files exist.
    static MissingMediaDialogState initialize(Project::Ptr project, const std::set<std::string>& unreadableSourcePaths);

    const Project::Ptr& project() const { return project_; }
    bool isExportMode() const { return exportMode_; }
    bool linkFromFolder() const { return linkFromFolder_; }
    void setLinkFromFolder(bool on) { linkFromFolder_ = on; }
    const std::set<std::string>& flaggedVideoAssetIds() const { return flaggedVideoAssetIds_; }
    const std::set<std::string>& flaggedAudioAssetIds() const { return flaggedAudioAssetIds_; }

    // Video rows, then audio rows, each in project order. Checks every stored file: build once
    // per change, not per paint.
    std::vector<MissingMediaItem> missingItems() const;
    int totalCount() const;
    // "3/5 media linked" for `rowCount` rows left.
    QString countsText(int rowCount) const;
    // "Link media" while rows remain; then "Retry export" in export mode, otherwise "Done".
    QString mainButtonText(int rowCount) const;

    void relinkVideoAsset(const MediaAsset::Ptr& asset);
    void relinkAudioAsset(const AudioAsset::Ptr& asset);
    // Points the row's asset at `path` with that file's facts.
    void relinkItem(const MissingMediaItem& item, const QString& path, const FileVersion& version);

    // Links each of `rows` whose file name is in `index`; rows without a match stay. Stops at a
    // file whose details cannot be read, keeping the links already made. Returns the links made.
    int linkFromIndex(const std::vector<MissingMediaItem>& rows, const MissingMediaFolderIndex& index);

private:
    Project::Ptr project_;
    bool exportMode_ = false;
    bool linkFromFolder_ = true;
    std::set<std::string> flaggedVideoAssetIds_;
    std::set<std::string> flaggedAudioAssetIds_;
};

}  // namespace orvelle
