#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "project/model/project.h"

namespace orvelle {

class ProjectState;
class StudioState;
class TelemetryState;
class UpdateFeatureGates;

// The models an export reads, as the screen that starts it holds them. All outlive the export.
struct ExportModels {
    StudioState& studio;
    ProjectState& project;
    TelemetryState* telemetry = nullptr;  // none: no telemetry dataset
    UpdateFeatureGates& updates;
};

// The button of a snackbar that stays until dismissed.
struct ExportSnackBarAction {
    QString label;
    std::function<void()> onAction;
};

// The screen an export was started from (the export panel). The controller holds it for the
// whole export, so the screen going away makes it answer "not mounted" rather than disappear.
// UI thread.
class ExportContext {
public:
    virtual ~ExportContext() = default;

    // Whether the screen is still shown; snackbars and dialogs are skipped once it is not.
    virtual bool isMounted() const = 0;
    virtual ExportModels models() const = 0;

    // Shows a transient message; with an action, the snackbar carries that button and stays until
    // dismissed. Does nothing where the screen has no place for snackbars.
    virtual void showSnackBar(const QString& message, std::optional<ExportSnackBarAction> action = std::nullopt) = 0;

    // The folder chooser with a confirm button labelled `confirmLabel`; none when dismissed.
    virtual QFuture<std::optional<QString>> chooseFolder(const QString& confirmLabel) = 0;

    // The relink dialog (MissingMediaDialog) for `project`, modal and not closed by a click outside;
    // answers the relinked project, or null when it was closed without one.
    virtual QFuture<Project::Ptr> showRelinkDialog(Project::Ptr project, std::set<std::string> unreadablePaths) = 0;
};

// showExportSnackBar: the context's snackbar, only while it is mounted.
void showExportSnackBar(ExportContext& context, const QString& message,
                        std::optional<ExportSnackBarAction> action = std::nullopt);

}  // namespace orvelle
