/*
 * Builds the project list by walking one folder and reading the main file behind each listed name.
 * Names are first reduced to a main file path, so a project and its backup meet at one key and are
 * read once. Records that can be read, and that pass the optional design filter, become entries
 * sorted by update time. Cancellation and an unlistable folder end the scan with an exception,
 * while a bad project file costs just its own entry.
 */
#include "project/model/project_library_scan.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <set>

#include "diagnostics/model/failure_errors.h"
#include "project/model/project_file_layout.h"
#include "project/model/project_storage.h"
#include "timeline/model/text_design_usage.h"

namespace orvelle {

namespace {

// The main file a listed name stands for, or none when the name is not a project's.
std::optional<QString> mainFileOf(const QString& path) {
    QString candidate = path;
    // "a.json.bak" becomes "a.json", which lets a project with nothing but its backup left still
    // be found. A sidecar's backup is cut the same way and then refused by the suffix loop below.
    if (candidate.endsWith(kJsonSuffix + kBackupSuffix)) {
        candidate.chop(kBackupSuffix.size());
    }
    const QString lower = candidate.toLower();
    if (!lower.endsWith(kJsonSuffix)) {
        return std::nullopt;
    }
    for (const QLatin1String skipped : {kTelemetrySidecarSuffix, kGpsSidecarSuffix, kMapCacheSuffix}) {
        if (lower.endsWith(skipped)) {
            return std::nullopt;
        }
    }
    return candidate;
}

}  // namespace

std::vector<SavedProjectInfo> scanProjectLibrary(const ProjectScanRequest& request) {
    std::vector<SavedProjectInfo> projects;
    const QFileInfo rootInfo(request.root);
    if (!rootInfo.exists()) {
        return projects;
    }
    if (!rootInfo.isDir() || !rootInfo.isReadable()) {
        throw FileSystemError("Could not list the projects folder", request.root.toStdString());
    }
    const QFileInfoList entries =
        QDir(request.root).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    std::set<QString> seen;
    for (const QFileInfo& entry : entries) {
        // Stays outside the try block below, whose catch would otherwise swallow the cancellation
        // as one more unreadable file.
        request.cancellation.throwIfCancelled();
        const std::optional<QString> mainPath = mainFileOf(entry.filePath());
        // insert() reports false for a path already seen. The key is lower-cased, so names that
        // differ just in case count as one project and the first listed is read.
        if (!mainPath || !seen.insert(mainPath->toLower()).second) {
            continue;
        }
        try {
            const StoredProjectRecord record = readStoredProjectWithBackup(*mainPath);
            if (request.aiMediaId &&
                !timelineUsesTextDesign(*record.project->timeline, request.design, *request.aiMediaId)) {
                continue;
            }
            projects.push_back(infoFor(*record.project, *mainPath, record.modified));
        } catch (const std::exception&) {
            // An unreadable file is simply not a project of the library.
        }
    }
    // Projects with the same update time keep the name order of the folder listing.
    std::stable_sort(projects.begin(), projects.end(),
                     [](const SavedProjectInfo& a, const SavedProjectInfo& b) { return a.updatedAt > b.updatedAt; });
    return projects;
}

}  // namespace orvelle
