#pragma once

#include <QString>

#include <map>
#include <memory>
#include <string>

class QLockFile;

namespace orvelle {

// The projects this running program holds for writing. A hold is a lock file beside the
// project's main file ("<main file>.lock"): while one program holds a project, a second one
// neither opens nor writes it, so two windows on one project never overwrite each other's edits.
// The lock of a program that has died is taken over; a live holder keeps its lock however long
// it stays open. Dropped holds, and every hold when the object goes, free their lock files.
class ProjectHolds {
public:
    ProjectHolds();
    ~ProjectHolds();
    ProjectHolds(const ProjectHolds&) = delete;
    ProjectHolds& operator=(const ProjectHolds&) = delete;

    // Holds the project whose main file is `mainPath`; false only when another running program
    // holds it. A lock that cannot be made at all (no folder, no permission) holds nothing and
    // answers true: whatever writes there then meets that failure itself.
    bool take(const std::string& projectId, const QString& mainPath);

    bool holds(const std::string& projectId) const { return locks_.contains(projectId); }

    void release(const std::string& projectId);

    // Lets go of every hold but `projectId`'s.
    void releaseAllBut(const std::string& projectId);

private:
    std::map<std::string, std::unique_ptr<QLockFile>> locks_;
};

// The lock file of a project's main file.
QString projectHoldPath(const QString& mainPath);

}  // namespace orvelle
