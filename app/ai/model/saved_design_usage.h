#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace orvelle {

// A project that uses a saved AI text design.
struct SavedDesignUser {
    std::string projectId;
    std::string name;
};

// The names of the projects that use a design, by project id: first the saved projects found,
// then the open project when it uses the design (its entry replaces a found one with its id,
// keeping that place).
std::vector<std::string> savedDesignUserNames(const std::vector<SavedDesignUser>& found,
                                              const std::optional<SavedDesignUser>& openProject);

// What the deletion dialog says about the projects using a design: empty for none, else one
// sentence followed by two line breaks.
QString savedDesignUsageText(const std::vector<std::string>& names);

// The deletion dialog's whole content for a design titled `title`.
QString deleteSavedDesignText(const QString& usage, const QString& title);

}  // namespace orvelle
