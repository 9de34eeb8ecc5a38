#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/file_system_error.h"

namespace orvelle {

// The folder under the application data in which every export works.
inline constexpr const char* kExportRecoveryFolderName = "export_recovery";
// The staging folder an export publishes through sits beside the destination under this prefix.
inline constexpr const char* kExportStagingPrefix = ".orvelle-export-";

// A file opened for appending by the publication: it forces the copy to disk, then closes it.
class ExportAppendHandle {
public:
    virtual ~ExportAppendHandle() = default;
    virtual void flush() = 0;
    virtual void close() = 0;
};

// Nothing exists at `destination` (a file, folder or link, links not followed); otherwise throws
// ExportDestinationExists ("Export destination already exists", path = destination).
class ExportDestinationExists : public FileSystemError {
public:
    explicit ExportDestinationExists(const std::string& destination, std::optional<int64_t> osError = std::nullopt);
};
void requireUnusedDestination(const QString& destination);

// The work folder of one export, its publication into the chosen folder and its clean-up.
//
// The export writes only into the work folder (under "export_recovery" in the application
// data). Publication copies the finished video into a staging folder beside the destination,
// checks the copy's size, forces it to disk and renames it into place without replacing
// anything; a failed publication keeps the finished video in the work folder and says where.
//
// Thread use: create, publish and cleanup run their file work on a worker thread and answer
// through their futures (holding the object until then, so it must be owned by a shared
// pointer); the export awaits each before the next. The three file callbacks run on that worker.
class ExportOutput : public std::enable_shared_from_this<ExportOutput> {
public:
    using CopyFile = std::function<void(const QString& file, const QString& target)>;
    // Moves `file` to `target`; must never replace something that appeared at `target` (the
    // default answers ExportDestinationExists then).
    using RenameFile = std::function<void(const QString& file, const QString& target)>;
    using OpenForAppend = std::function<std::unique_ptr<ExportAppendHandle>(const QString& file)>;
    using CancelCheck = std::function<void()>;

    struct FileOperations {
        CopyFile copyFile;
        RenameFile renameFile;
        OpenForAppend openForAppend;
    };
    // The plain operations: copy_file_range (read/write where the kernel cannot), a rename with
    // RENAME_NOREPLACE (a plain rename where the file system refuses the flag) followed by a flush
    // of the folder, and an O_APPEND descriptor whose flush is fsync.
    static FileOperations plainFileOperations();

    // Creates "export_recovery" (with parents) under the application data and a new
    // "export_XXXXXX" work folder in it (mkdtemp, private to the user).
    static QFuture<std::shared_ptr<ExportOutput>> create();
    // The same in `recoveryFolder`, with `operations` (tests inject failing steps).
    static QFuture<std::shared_ptr<ExportOutput>> createIn(const QString& recoveryFolder,
                                                           FileOperations operations = plainFileOperations());

    const QString& workFolder() const { return workFolder_; }
    // `fileName` inside the work folder ("video.mp4", "completed.mp4").
    QString workFilePath(const QString& fileName) const;
    // The finished video a failed publication kept; none otherwise.
    const std::optional<QString>& preservedPath() const { return preservedPath_; }

    // Publishes `finished` at `destination`. Fails with the file error itself for an empty or
    // missing finished file, with ExportSaveException (the finished file preserved) for every other
    // file error, and passes ExportCanceled (from `throwIfCanceled`) and any other error on. The
    // staging folder is gone whenever the future ends.
    QFuture<void> publish(CancelCheck throwIfCanceled, const QString& finished, const QString& destination);
    // The same, on the calling thread.
    void publishNow(const CancelCheck& throwIfCanceled, const QString& finished, const QString& destination);

    // Checks, before anything is encoded, that the publication could take `destination`: nothing
    // is there yet and a staging folder can be made beside it (made and removed again). Fails with
    // ExportSaveException (no preserved video, step checkDestination or createStaging, the
    // taxonomy's reason for the OS error) so an unwritable folder is said at once, not after the
    // whole encode. The publication checks again at the end.
    static QFuture<void> checkDestination(const QString& destination);
    static void checkDestinationNow(const QString& destination);

    // Removes the work folder, or, when a publication preserved a video, everything in it but that
    // video. Never fails.
    QFuture<void> cleanup();
    void cleanupNow();

    ExportOutput(QString workFolder, FileOperations operations);

private:
    QString workFolder_;
    FileOperations operations_;
    std::optional<QString> preservedPath_;
};

// The file name of `path` (after the last slash or backslash) without its extension; a name whose
// only dot comes first is returned whole.
QString sourceBaseName(const QString& path);

// The first of name, name_2, name_3, ... (name = base + `suffix`) for which nothing exists at
// folder/<candidate>.mp4 (links not followed). Every candidate with its ".mp4" fits in a file
// name (fitFileName): `base` gives way, so the suffix and the counter stay whole. Separators in
// `base` become "_", so the name never leaves the folder. Answered without the extension.
QString uniqueOutputName(const QString& base, const QString& folder, const QString& suffix = QString());

// Where an export of the media at `sourcePath` goes in `folder`: its sourceBaseName and `suffix`
// ("_composite_720p"), made free there by uniqueOutputName, with ".mp4".
QString exportDestinationFor(const QString& sourcePath, const QString& suffix, const QString& folder);

// The prefixes of the export's files in the system temporary folder that a later export sweeps.
inline constexpr const char* kStaleExportTempPrefixes[] = {
    "orvelle_composite_",
    "orvelle_reframe_",
    "orvelle_insta360_native_",
    "orvelle_audio_mix_",
};
inline constexpr int64_t kStaleExportTempAgeMs = 300'000;

// `prefix` (one of the above) followed by the current time in microseconds: the stem of a file an
// export makes in the system temporary folder.
QString exportTempStem(const QString& prefix);

// A running export's claim on a file of its own in the system temporary folder that it writes
// early and reads again much later (the audio mix, muxed after a long render): while held, no
// sweep (of this program or another one) deletes the file, whatever its age. A shared lock on an
// open descriptor, released when the hold goes; a file that cannot be opened is simply not held.
class TempFileHold {
public:
    explicit TempFileHold(const QString& path);
    ~TempFileHold();
    TempFileHold(const TempFileHold&) = delete;
    TempFileHold& operator=(const TempFileHold&) = delete;

private:
    int descriptor_ = -1;
};

// Deletes the entries of the system temporary folder named with one of the prefixes above, owned
// by this user and untouched for 300 s: a folder counts as touched when anything inside it is
// (a running export's long segment keeps its folder young), and a held file (TempFileHold) is
// left alone. Links are removed, never followed. Never fails.
QFuture<void> cleanupStaleExportTemp();
// The sweep itself on the calling thread, over `folder` with `nowMs` as the start of the sweep
// (ms since the epoch). Answers the number of entries deleted.
int sweepStaleExportTemp(const QString& folder, int64_t nowMs);

// Deletes each file that exists, ignoring every error.
void deleteFilesQuietly(const QStringList& paths);

}  // namespace orvelle
