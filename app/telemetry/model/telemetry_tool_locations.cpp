/*
 * Locates the Node runtime, the extraction script and ffmpeg by trying candidates in order: an
 * environment override, then a file beside the program, then a last resort that differs by tool.
 * Nothing is remembered between calls, so a changed variable or a newly added file counts from the
 * next call. An override that names no file ends the search with an error for Node and the script,
 * but is passed over for ffmpeg.
 */
#include "telemetry/model/telemetry_tool_locations.h"

#include <QFileInfo>

#include "core/path_join.h"
#include "util/model/ffmpeg_search.h"

namespace orvelle {

namespace {

bool isExistingFile(const QString& path) {
    // A folder of that name does not count; a symbolic link to a file does.
    return QFileInfo(path).isFile();
}

// An override variable: not blank after trimming; its untrimmed value made absolute.
std::optional<QString> overridePath(const char* name) {
    const QString value = qEnvironmentVariable(name);
    // Trimming only decides whether the variable counts as set: two spaces mean unset. A relative
    // value such as "tools/node" with /opt as the current folder becomes /opt/tools/node.
    if (value.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return QFileInfo(value).absoluteFilePath();
}

QString requiredOverride(const char* name, const QString& path) {
    if (!isExistingFile(path)) {
        throw TelemetryToolLocationError(
            QStringLiteral("%1 is set but file does not exist: %2").arg(QString::fromLatin1(name), path).toStdString());
    }
    return path;
}

}  // namespace

std::optional<QString> localRuntimeFile(const QString& programFolder, const QString& subfolder,
                                        const QString& fileName) {
    const QString path = joinPath(programFolder, subfolder, fileName);
    if (isExistingFile(path)) {
        return path;
    }
    return std::nullopt;
}

std::optional<QString> findScriptUpward(const QString& folder) {
    // The start is made absolute so that a relative folder also has parents to climb. From
    // /opt/app/bin the script is sought under /opt/app/bin/scripts, then /opt/app/scripts, and so
    // on.
    return findWalkingUp(
        QFileInfo(folder).absoluteFilePath(), [](const QString& candidateFolder) -> std::optional<QString> {
            const QString script = joinPath(candidateFolder, QStringLiteral("scripts"), QStringLiteral("telemetry"),
                                            QStringLiteral("extract_telemetry.cjs"));
            if (isExistingFile(script)) {
                return script;
            }
            return std::nullopt;
        });
}

QString resolveNodeBinary(const QString& programFolder) {
    if (const std::optional<QString> path = overridePath(kNodeBinaryVariable)) {
        return requiredOverride(kNodeBinaryVariable, *path);
    }
    if (const auto local = localRuntimeFile(programFolder, QStringLiteral("runtime"), QStringLiteral("node"))) {
        return *local;
    }
    // Returned unchecked, so a missing Node shows up only when the child is started.
    return QStringLiteral("node");
}

QString resolveCliScript(const QString& programFolder) {
    if (const std::optional<QString> path = overridePath(kTelemetryCliVariable)) {
        return requiredOverride(kTelemetryCliVariable, *path);
    }
    if (const auto local = localRuntimeFile(programFolder, QStringLiteral("telemetry_runtime"),
                                            QStringLiteral("extract_telemetry.cjs"))) {
        return *local;
    }
    if (const auto found = findScriptUpward(programFolder)) {
        return *found;
    }
    throw TelemetryToolLocationError(kTelemetryScriptNotFoundMessage);
}

std::optional<QString> resolveFfmpegPath(const QString& programFolder) {
    if (const std::optional<QString> path = overridePath("FFMPEG_BINARY_PATH"); path && isExistingFile(*path)) {
        return path;
    }
    return localRuntimeFile(programFolder, QStringLiteral("runtime"), QStringLiteral("ffmpeg"));
}

}  // namespace orvelle
