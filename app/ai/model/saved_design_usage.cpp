/*
 * Builds the wording of the dialog that deletes a saved text design. Project entries are first
 * merged by id into a list of names, that list becomes a usage sentence, and the sentence is put
 * in front of the deletion warning. The functions keep no state, so each step depends on its
 * arguments alone.
 */
#include "ai/model/saved_design_usage.h"

#include <QStringList>
#include <algorithm>

namespace orvelle {

namespace {

QString quoted(const std::string& name) {
    return QStringLiteral("\u201C") + QString::fromStdString(name) + QStringLiteral("\u201D");
}

}  // namespace

std::vector<std::string> savedDesignUserNames(const std::vector<SavedDesignUser>& found,
                                              const std::optional<SavedDesignUser>& openProject) {
    std::vector<SavedDesignUser> users;
    // A repeated id overwrites the earlier entry in its place, so the last name found wins while
    // the order of first appearance stays. Two projects with the same name but different ids both
    // remain.
    for (const SavedDesignUser& user : found) {
        const auto same = std::find_if(users.begin(), users.end(),
                                       [&user](const SavedDesignUser& seen) { return seen.projectId == user.projectId; });
        if (same == users.end()) {
            users.push_back(user);
        } else {
            *same = user;
        }
    }
    // Merged last, so the open project's current name wins over the one found for the same id.
    if (openProject) {
        const auto same = std::find_if(users.begin(), users.end(), [&openProject](const SavedDesignUser& seen) {
            return seen.projectId == openProject->projectId;
        });
        if (same == users.end()) {
            users.push_back(*openProject);
        } else {
            *same = *openProject;
        }
    }
    std::vector<std::string> names;
    for (const SavedDesignUser& user : users) {
        names.push_back(user.name);
    }
    return names;
}

QString savedDesignUsageText(const std::vector<std::string>& names) {
    if (names.empty()) {
        return QString();
    }
    if (names.size() == 1) {
        return QStringLiteral("This saved text is used in the project ") + quoted(names[0]) + QStringLiteral(".\n\n");
    }
    QStringList shown;
    // At most three names are written out; the total before them still counts all.
    for (std::size_t index = 0; index < std::min<std::size_t>(names.size(), 3); ++index) {
        shown.append(quoted(names[index]));
    }
    QString text = QStringLiteral("This saved text is used in %1 projects: ").arg(names.size()) + shown.join(", ");
    // Five names give three quoted ones followed by ", and 2 more".
    if (names.size() >= 4) {
        text += QStringLiteral(", and %1 more").arg(names.size() - 3);
    }
    return text + QStringLiteral(".\n\n");
}

// The usage text is put in front unchanged. It brings its own blank line when there are users and
// is empty otherwise, so no separator is added here.
QString deleteSavedDesignText(const QString& usage, const QString& title) {
    return usage + QStringLiteral("Deleting \u201C") + title +
           QStringLiteral("\u201D from your library can\u2019t be undone. Copies already placed in projects will remain "
                          "unchanged, but this saved design will no longer be available to add again.");
}

}  // namespace orvelle
