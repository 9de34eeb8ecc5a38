/*
 * Maps a project id to a file stem unit by unit in place, so the stem is as long as the id.
 */
#include "core/project_file_name.h"

namespace orvelle {

bool isProjectFileNameCharacter(char32_t unit) {
    return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9') ||
           unit == '_' || unit == '-';
}

QString sanitizeProjectFileName(const QString& projectId) {
    QString stem = projectId;
    // A character outside the basic plane is two surrogate units and so becomes two underscores.
    for (QChar& unit : stem) {
        if (!isProjectFileNameCharacter(unit.unicode())) {
            unit = QLatin1Char('_');
        }
    }
    return stem;
}

}  // namespace orvelle
