#include "util/model/ffmpeg_search.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/path_join.h"

namespace orvelle {

QString defaultProgramFolder() { return QCoreApplication::applicationDirPath(); }

bool isExecutableFile(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> ffmpegPathFromEnvironment() {
    const QString value = qEnvironmentVariable("FFMPEG_BINARY_PATH");
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

QString runtimeProgram(const QString& programFolder, const QString& name) {
    return joinPath(programFolder, QStringLiteral("runtime"), name);
}

std::optional<QString> findWalkingUp(const QString& folder,
                                     const std::function<std::optional<QString>(const QString&)>& visit) {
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
    return findWalkingUp(programFolder, [](const QString& level) -> std::optional<QString> {
        const QDir installers(joinPath(level, QStringLiteral("node_modules"), QStringLiteral("@ffmpeg-installer")));
        if (!installers.exists()) {
            return std::nullopt;
        }
        const QStringList entries = installers.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& entry : entries) {
            const QString candidate = joinPath(installers.path(), entry, QStringLiteral("ffmpeg"));
            if (isExecutableFile(candidate)) {
                return candidate;
            }
        }
        return std::nullopt;
    });
}

std::optional<QString> findOnPath(const QString& name) {
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty() || !isExecutableFile(found)) {
        return std::nullopt;
    }
    return found;
}

}  // namespace orvelle
