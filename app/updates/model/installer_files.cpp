/*
 * Keeps the folder of downloaded installers in order, from the name a download gets to the
 * deletion of old ones. A suggested name is either accepted as one plain path component or
 * replaced by a generated name. The folder is made private and confirmed to be a real folder, and
 * failures there throw. Pruning lists the folder once, then splits the result into installers,
 * ranked by age, and leftovers, judged by age alone; its failures stay silent.
 */
#include "updates/model/installer_files.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/atomic_file_write.h"
#include "core/file_descriptor.h"
#include "core/file_system_error.h"
#include "util/model/cache_scan.h"

namespace orvelle {

namespace {

// Compared with a count of UTF-16 units, which equals the byte count for any name that passes,
// since such a name is pure ASCII.
constexpr qsizetype kMaxInstallerNameBytes = 128;

bool isPlainNameCharacter(QChar character) {
    const char16_t code = character.unicode();
    return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') || (code >= u'0' && code <= u'9') ||
           code == u'.' || code == u'-' || code == u'_';
}

}  // namespace

QString installerFileName(const QString& suggested, int64_t nowMs) {
    const QString name = suggested.trimmed();
    // Only the ending is tested in lower case; the name keeps its own case, so " Setup-2.1.RUN "
    // is stored as "Setup-2.1.RUN".
    const QString lower = name.toLower();
    const bool plain = !name.isEmpty() && name.size() <= kMaxInstallerNameBytes && !name.startsWith(QLatin1Char('.')) &&
                       std::all_of(name.begin(), name.end(), isPlainNameCharacter) &&
                       (lower.endsWith(QStringLiteral(".run")) || lower.endsWith(QStringLiteral(".appimage")));
    return plain ? name : QStringLiteral("orvelle-update-%1.run").arg(nowMs);
}

bool isInstallerFileName(const QString& name) {
    // The last point decides, so "setup.run.tmp" counts as ".tmp" and is no installer.
    const qsizetype point = name.lastIndexOf(QLatin1Char('.'));
    if (point < 0) {
        return false;
    }
    static const QStringList extensions{QStringLiteral(".dmg"), QStringLiteral(".pkg"),      QStringLiteral(".exe"),
                                        QStringLiteral(".msi"), QStringLiteral(".zip"),      QStringLiteral(".appimage"),
                                        QStringLiteral(".deb"), QStringLiteral(".run")};
    return extensions.contains(name.mid(point).toLower());
}

void prepareUpdatesFolder(const QString& folder) {
    // "/data/updates" gives "/data". Without a slash lastIndexOf is -1, which max lifts to 0, so
    // the parent is empty and none is created.
    const QString parent = folder.left(std::max<qsizetype>(folder.lastIndexOf(QLatin1Char('/')), 0));
    if (!parent.isEmpty()) {
        createFolders(parent);
    }
    const QByteArray path = QFile::encodeName(folder);
    // An existing entry is no error yet; the checks below decide whether it can serve.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        throw FileSystemError::fromErrno("Could not create the updates folder", folder.toStdString(), errno);
    }
    struct stat status {};
    // lstat looks at the entry itself, so a link to a folder fails the S_ISDIR test instead of
    // passing as its target.
    if (::lstat(path.constData(), &status) != 0) {
        throw FileSystemError::fromErrno("Could not read the updates folder", folder.toStdString(), errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        throw FileSystemError("The updates folder is not a folder", folder.toStdString(), ENOTDIR);
    }
    // A folder an older version made with a wider mode is narrowed: installers are programs.
    if ((status.st_mode & 0777) != 0700) {
        ::chmod(path.constData(), 0700);
    }
}

void pruneInstallers(const QString& folder, const std::optional<QString>& keepFileName, int keepNewest,
                     bool removeLeftovers, int64_t nowUs) {
    CacheScanResult scan;
    try {
        scan = scanCache(folder, QStringLiteral(R"(^.*\.(?i:dmg|pkg|exe|msi|zip|appimage|deb|run)$)"), {},
                         removeLeftovers ? QStringLiteral(R"(^.*\.tmp$)") : QString());
    } catch (const std::exception&) {
        return;
    }
    if (!scan.folder) {
        return;
    }
    // Deletes relative to the handle of the listed folder, so a path that has since been replaced
    // cannot redirect it.
    const auto remove = [&scan](const CacheFileRecord& file) {
        ::unlinkat(scan.folder->handle(), QFile::encodeName(file.name).constData(), 0);
    };
    std::vector<CacheFileRecord> installers;
    for (const CacheFileRecord& file : scan.candidates) {
        // Whatever is not an installer here is a leftover, and a young one may belong to a
        // download that is still running.
        if (isInstallerFileName(file.name)) {
            installers.push_back(file);
        } else if (nowUs - file.modifiedUs >= kMinLeftoverFileAgeUs) {
            remove(file);
        }
    }
    std::stable_sort(installers.begin(), installers.end(),
                     [](const CacheFileRecord& a, const CacheFileRecord& b) { return a.modifiedUs > b.modifiedUs; });
    int kept = 0;
    for (const CacheFileRecord& file : installers) {
        // Skipped before counting: with keepNewest 1, newest first C, B, A and B named, C fills
        // the one place and A is deleted.
        if (keepFileName && file.name == *keepFileName) {
            continue;
        }
        if (kept < keepNewest) {
            ++kept;
            continue;
        }
        remove(file);
    }
}

}  // namespace orvelle
