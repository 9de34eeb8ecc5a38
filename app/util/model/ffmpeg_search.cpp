/*
 * Provides the single look-ups from which a search for ffmpeg is put together: environment,
 * runtime folder, npm packages and PATH. The npm look-up climbs from the program folder to the
 * root and accepts a binary only if the permissions along its path pass isTrustedTreeCandidate.
 * Nothing is remembered between calls.
 */
#include "util/model/ffmpeg_search.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include "core/path_join.h"

namespace orvelle {

QString defaultProgramFolder() {
    return QCoreApplication::applicationDirPath();
}

bool isExecutableFile(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    const QFileInfo info(path);
    // QFileInfo follows links, so a link to a program counts. isFile rules out folders, which can
    // carry execute bits.
    return info.isFile() && info.isExecutable();
}

std::optional<QString> ffmpegPathFromEnvironment() {
    const QString value = qEnvironmentVariable("FFMPEG_BINARY_PATH");
    // A variable set to nothing counts as unset.
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

QString runtimeProgram(const QString& programFolder, const QString& name) {
    return joinPath(programFolder, QStringLiteral("runtime"), name);
}

namespace {

// Owned by this user or root, and writable by nobody else (a sticky folder lets others only
// add their own entries, as /tmp does).
bool isWritableOnlyByUs(const QString& path) {
    struct stat status {};
    // A path whose status cannot be read is refused.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return false;
    }
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        return false;
    }
    // Mode 0775 is refused, and a folder with 1777 passes because of its sticky bit. That bit does
    // not help a regular file.
    const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !othersMayWrite || (S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0);
}

bool isAtOrBelow(const QString& path, const QString& folder) {
    // The added slash keeps "/opt/app2" from counting as below "/opt/app". The root already ends
    // in one and gets no second.
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

QString parentOf(const QString& path) {
    return QFileInfo(path).absolutePath();  // the root is its own parent
}

}  // namespace

bool isTrustedTreeCandidate(const QString& candidate, const QString& programFolder) {
    // Links are resolved first, so the folders checked are the ones that really hold the files. A
    // path that does not exist gives an empty string and is refused.
    const QString file = QFileInfo(candidate).canonicalFilePath();
    const QString program = QFileInfo(programFolder).canonicalFilePath();
    if (file.isEmpty() || program.isEmpty() || !isWritableOnlyByUs(file)) {
        return false;
    }
    // The folder where the program's path and the candidate's meet.
    QString meeting = program;
    // Ends at the root at the latest. For a program folder "/opt/app/bin" and the file
    // "/opt/app/node_modules/x/ffmpeg" the meeting point is "/opt/app".
    while (!isAtOrBelow(file, meeting)) {
        meeting = parentOf(meeting);
    }
    // Checks from the file's folder up to and including the meeting point: in that example "x",
    // "node_modules" and "/opt/app".
    for (QString folder = parentOf(file);; folder = parentOf(folder)) {
        if (!isWritableOnlyByUs(folder)) {
            return false;
        }
        if (folder == meeting || parentOf(folder) == folder) {
            break;
        }
    }
    // Covers the program's side, here "/opt/app/bin". The meeting point is left out because the
    // loop above has checked it.
    for (QString folder = program; folder != meeting; folder = parentOf(folder)) {
        if (!isWritableOnlyByUs(folder)) {
            return false;
        }
    }
    return true;
}

std::optional<QString> findWalkingUp(const QString& folder,
                                     const std::function<std::optional<QString>(const QString&)>& visit) {
    // The path is made absolute and cleaned so that each step up removes one real level. The
    // starting folder is visited too, and the nearest match wins.
    QString level = QDir::cleanPath(QDir(folder).absolutePath());
    while (true) {
        if (std::optional<QString> found = visit(level)) {
            return found;
        }
        const QString parent = QFileInfo(level).absolutePath();  // the root is its own parent
        if (parent == level) {
            return std::nullopt;
        }
        level = parent;
    }
}

std::optional<QString> installerPackageFfmpeg(const QString& programFolder) {
    return findWalkingUp(programFolder, [&programFolder](const QString& level) -> std::optional<QString> {
        const QDir installers(joinPath(level, QStringLiteral("node_modules"), QStringLiteral("@ffmpeg-installer")));
        if (!installers.exists()) {
            return std::nullopt;
        }
        // Sorting by name makes the choice the same on each run when several packages are present.
        const QStringList entries = installers.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& entry : entries) {
            const QString candidate = joinPath(installers.path(), entry, QStringLiteral("ffmpeg"));
            // A refused candidate does not end the search: the next entry is tried, then the next
            // level up.
            if (isExecutableFile(candidate) && isTrustedTreeCandidate(candidate, programFolder)) {
                return candidate;
            }
        }
        return std::nullopt;
    });
}

std::optional<QString> findOnPath(const QString& name) {
    // findExecutable answers an empty string when the PATH holds no such program.
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty() || !isExecutableFile(found)) {
        return std::nullopt;
    }
    return found;
}

}  // namespace orvelle
