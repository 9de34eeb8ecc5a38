#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "project/model/project.h"

namespace orvelle {

// One entry of the project library.
struct SavedProjectInfo {
    std::string projectId;
    std::string name;
    // Last modification of the project file (local time).
    QDateTime updatedAt;
    // Media assets of the project.
    int64_t videoCount = 0;
    // Overlay clips on its timeline.
    int64_t overlayClipCount = 0;
    // Full path of the main file.
    QString path;
    // The project's thumbnail, else the first media asset thumbnail that is set and not empty.
    std::optional<std::string> thumbnailPath;

    bool operator==(const SavedProjectInfo&) const = default;
};

SavedProjectInfo infoFor(const Project& project, const QString& path, const QDateTime& modified);

}  // namespace orvelle
