/*
 * Finds the files that belong to an Insta360 recording by deriving their names from its own, and
 * traces a temporary preview file back to its source. The sibling lookups check the file system
 * directly on the calling thread, while the searches through folder trees run on the thread pool
 * and can be cancelled. Resolving a preview tries the path stored beside it first, then a search
 * by name and size, and falls back to the path it was given.
 */
#include "insta360/model/insta360_companion_files.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent>

#include <filesystem>
#include <system_error>

#include "core/file_bytes.h"

namespace orvelle {
namespace {

bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

// Accepts both separator styles. Without a separator it gives -1, and since callers add 1 they
// then start at index 0, so a bare file name works without a special case.
int lastSeparator(const QString& path) {
    return static_cast<int>(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))));
}

// A name a preview file carries counts only as one plain path part.
bool isPlainName(const QString& name) {
    // The name becomes one folder level in a path, so a separator or a dot name would lead to a
    // different folder than the one meant.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// The sidecar's path counts only when it names an existing regular file by an absolute path.
std::optional<QString> sidecarSource(const QString& previewPath) {
    // The sidecar's name is the whole preview name plus the suffix, as in "a.mp4.source-path". The
    // limit passed is 64 * 1024 = 65536 bytes.
    const std::optional<std::string> bytes = readSmallFileBytes(previewPath + QStringLiteral(".source-path"), 64 << 10);
    if (!bytes) {
        return std::nullopt;
    }
    // Trimming lets the stored path end with a line break.
    const QString source = QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size())).trimmed();
    if (source.isEmpty() || !QFileInfo(source).isAbsolute()) {
        return std::nullopt;
    }
    // With an error code the check does not throw; a path that cannot be examined counts as no
    // regular file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(source.toStdString()), error)) {
        return std::nullopt;
    }
    return source;
}

// Rebuilds the recording's name from the preview's: "VID-11112222-333444-00-5-insv-x.mp4" leads to
// "VID_11112222_333444_00_5.insv". Blocks while it walks the folders, so it is meant for a worker
// thread.
std::optional<QString> findOriginalNow(const QString& previewPath, const WorkCancellation& cancellation) {
    const QFileInfo preview(previewPath);
    if (!preview.exists()) {
        return std::nullopt;
    }
    static const QRegularExpression sourceName(QStringLiteral("(^|-)VID-(\\d{8})-(\\d{6})-(00|10)-(\\d+)-insv-"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QString name = baseNameOfPath(previewPath);
    const QRegularExpressionMatch match = sourceName.match(name);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // Group 1 is only the start or hyphen before "VID", so the parts of the name begin at group 2.
    const QString wanted = QStringLiteral("VID_%1_%2_%3_%4.insv")
                               .arg(match.captured(2), match.captured(3), match.captured(4), match.captured(5));
    // Folders are searched in their listed order and the first hit wins. The preview's size is
    // passed along, so a file of the right name but another length is not taken.
    for (const QString& folder : mediaSearchDirectories(name)) {
        if (auto found = findFileInTreeNow(folder, wanted, preview.size(), cancellation)) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace

QString Insta360CompanionFiles::fileNameOf(const QString& path) {
    return path.mid(lastSeparator(path) + 1);
}

// Cuts at the last dot only: "a.b.gpx" gives "a.b", and a name without a dot stays whole.
QString Insta360CompanionFiles::stemOf(const QString& name) {
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// The part kept includes the separator, so the result uses the path's own style; a bare file name
// gives just the new name.
QString Insta360CompanionFiles::siblingPath(const QString& path, const QString& name) {
    return path.left(lastSeparator(path) + 1) + name;
}

// Goes from the first lens to the second only: "VID_11112222_333444_00_5.insv" gives
// "VID_11112222_333444_10_5.insv" in the same folder. A path that is itself the "_10_" file gives
// none, and so does a missing file on either side.
std::optional<std::string> Insta360CompanionFiles::pairedLensPathFor(const QString& path) {
    static const QRegularExpression firstLens(QStringLiteral("^VID_(\\d{8}_\\d{6})_00_(\\d+)\\.insv$"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!exists(path)) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = firstLens.match(fileNameOf(path));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString second =
        siblingPath(path, QStringLiteral("VID_%1_10_%2.insv").arg(match.captured(1), match.captured(2)));
    return exists(second) ? std::optional(second.toStdString()) : std::nullopt;
}

std::optional<std::string> Insta360CompanionFiles::lrvProxyPathFor(const QString& path) {
    const QString name = fileNameOf(path);
    if (!exists(path) || !name.toLower().endsWith(QLatin1String(".insv"))) {
        return std::nullopt;
    }
    // The 5 characters are ".insv", whose presence was checked above in any letter case.
    const QString stem = name.left(name.size() - 5);
    QStringList candidates;
    // The order is the preference, as the first existing sibling is returned. For "VID_x.insv" the
    // candidates are "LRV_x.insv", "LRV_VID_x.insv", "LRV_VID_x.lrv" and "VID_x.lrv".
    if (name.startsWith(QLatin1String("VID_"))) {
        candidates << QStringLiteral("LRV_") + name.mid(4);
    }
    candidates << QStringLiteral("LRV_") + stem + QStringLiteral(".insv")
               << QStringLiteral("LRV_") + stem + QStringLiteral(".lrv") << stem + QStringLiteral(".lrv");
    for (const QString& candidate : candidates) {
        const QString sibling = siblingPath(path, candidate);
        if (exists(sibling)) {
            return sibling.toStdString();
        }
    }
    return std::nullopt;
}

// Returns every candidate that exists, the one with the video's exact stem first; a missing video
// gives an empty list.
std::vector<QString> Insta360CompanionFiles::findGpxCompanions(const QString& videoPath) {
    std::vector<QString> found;
    if (!exists(videoPath)) {
        return found;
    }
    const QString stem = stemOf(fileNameOf(videoPath));
    QStringList candidates{stem + QStringLiteral(".gpx")};
    // Drops the lens part and the trailing number: "VID_11112222_333444_00_5" first becomes
    // "VID_11112222_333444_5", then "VID_11112222_333444", to which ".gpx" is added.
    if (const auto marker = stem.indexOf(QLatin1String("_00_")); marker >= 0) {
        static const QRegularExpression trailingNumber(QStringLiteral("_\\d+$"));
        QString shorter = stem.left(marker) + QLatin1Char('_') + stem.mid(marker + 4);
        shorter.remove(trailingNumber);
        candidates << shorter + QStringLiteral(".gpx");
    }
    for (const QString& candidate : candidates) {
        const QString sibling = siblingPath(videoPath, candidate);
        if (exists(sibling)) {
            found.push_back(sibling);
        }
    }
    return found;
}

bool isGpxPath(const QString& path) {
    return path.toLower().endsWith(QLatin1String(".gpx"));
}

bool isNativeInsta360PreviewTempFile(const QString& path) {
    // Separators are unified first so that the folder name is recognised in either path style.
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return slashed.contains(QLatin1String("/orvelle-insta360-native-preview/")) &&
           path.toLower().endsWith(QLatin1String(".mp4"));
}

int64_t pathSegmentCount(const QString& path) {
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Empty parts do not count, so "/a//b/" has 2 segments.
    return slashed.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
}

QString baseNameOfPath(const QString& path) {
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return slashed.mid(slashed.lastIndexOf(QLatin1Char('/')) + 1);
}

// Collects the media folders under the home directory, then one that the file name itself may
// spell out: "-Users-u1-Movies-clip" adds "/home/u1/Movies". If HOME is unset, only the latter
// remains.
QStringList mediaSearchDirectories(const QString& fileName) {
    static const QStringList kMediaFolders{QStringLiteral("Desktop"), QStringLiteral("Downloads"),
                                           QStringLiteral("Movies"), QStringLiteral("Documents")};
    QStringList candidates;
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) {
        for (const QString& folder : kMediaFolders) {
            candidates << home + QLatin1Char('/') + folder;
        }
    }
    static const QRegularExpression mediaFolder(
        QStringLiteral("(?:^|-)Users-([^-]+)-(Desktop|Downloads|Movies|Documents)(?:-|$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = mediaFolder.match(fileName);
    if (match.hasMatch() && isPlainName(match.captured(1))) {
        candidates << QStringLiteral("/home/") + match.captured(1) + QLatin1Char('/') + match.captured(2);
    }
    QStringList folders;
    // Keeps the order but drops repeats, so no tree is walked twice, and drops folders that do not
    // exist.
    for (const QString& candidate : candidates) {
        if (!folders.contains(candidate) && QFileInfo(candidate).isDir()) {
            folders << candidate;
        }
    }
    return folders;
}

// Walks the tree on the calling thread and returns the first regular file whose name, including
// letter case, and size both match. None stands alike for no match, a folder that cannot be
// opened, a failed walk and a cancelled search.
std::optional<QString> findFileInTreeNow(const QString& folder, const QString& name, int64_t sizeBytes,
                                         const WorkCancellation& cancellation) {
    namespace fs = std::filesystem;
    constexpr int kMaxLevels = 5;
    std::error_code error;
    fs::recursive_directory_iterator entries(fs::path(folder.toStdString()),
                                             fs::directory_options::skip_permission_denied, error);
    if (error) {
        return std::nullopt;
    }
    const std::string wanted = name.toStdString();
    for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        // Tested for each entry, so a cancelled search stops at the next one. The error seen here
        // comes from opening or advancing the walk.
        if (error || cancellation.isCancelled()) {
            return std::nullopt;
        }
        const fs::directory_entry& entry = *entries;
        // A file's level is its folder's depth plus one; nothing deeper than five levels counts,
        // so folders at the fifth level are not entered.
        if (entry.is_directory(error) && !entry.is_symlink(error) && entries.depth() + 1 >= kMaxLevels) {
            // Entries directly in the folder have depth 0, so a folder at depth 4 gives 4 + 1 = 5
            // and is not entered, while files beside it are still compared.
            entries.disable_recursion_pending();
            continue;
        }
        // Symbolic links are passed over even when they point to a fitting file.
        if (entry.is_symlink(error) || !entry.is_regular_file(error) || entry.path().filename() != wanted) {
            continue;
        }
        const uintmax_t size = entry.file_size(error);
        // A file whose size cannot be read is skipped, and the error is cleared so that it does
        // not end the walk.
        if (error) {
            error.clear();
            continue;
        }
        if (static_cast<int64_t>(size) == sizeBytes) {
            return QString::fromStdString(entry.path().string());
        }
    }
    return std::nullopt;
}

QFuture<std::optional<QString>> findFileInTree(const QString& folder, const QString& name, int64_t sizeBytes,
                                               const WorkCancellation& cancellation) {
    // The job may outlive this call, so it holds its own copies of the arguments.
    return QtConcurrent::run(
        [folder, name, sizeBytes, cancellation] { return findFileInTreeNow(folder, name, sizeBytes, cancellation); });
}

QFuture<std::optional<QString>> findOriginalInsvByName(const QString& previewPath,
                                                       const WorkCancellation& cancellation) {
    return QtConcurrent::run([previewPath, cancellation] { return findOriginalNow(previewPath, cancellation); });
}

QFuture<QString> resolveOriginalSourcePath(const QString& path, const WorkCancellation& cancellation) {
    // Other paths are returned in a finished future, without starting a worker.
    if (!isNativeInsta360PreviewTempFile(path)) {
        return QtFuture::makeReadyFuture(path);
    }
    return QtConcurrent::run([path, cancellation] {
        // The stored path names the source directly and spares the walk through the media folders.
        if (auto source = sidecarSource(path)) {
            return *source;
        }
        return findOriginalNow(path, cancellation).value_or(path);
    });
}

}  // namespace orvelle
