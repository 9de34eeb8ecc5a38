#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "export/model/export_context.h"

namespace orvelle {

class ExportFolderChooser;
class SnackbarHost;

// The export panel as the export controller sees it, for one opening of the panel: mounted while
// the panel exists and until that opening ends, the snack bar of the shell, the panel's folder
// chooser (confirm button labelled as asked; a one-off folder dialog once the panel is gone) and
// the relink dialog, both over the panel's window.
class ExportPanelContext : public ExportContext {
public:
    ExportPanelContext(QWidget* panel, ExportModels models, std::function<SnackbarHost*()> snackbar,
                       ExportFolderChooser* chooser = nullptr);

    bool isMounted() const override { return !panel_.isNull() && !unmounted_; }
    // The panel's opening ended (it closed, kept for its next opening): from now on this context
    // is no longer on screen, whatever the panel does later.
    void unmount() { unmounted_ = true; }
    ExportModels models() const override { return models_; }
    void showSnackBar(const QString& message, std::optional<ExportSnackBarAction> action = std::nullopt) override;
    QFuture<std::optional<QString>> chooseFolder(const QString& confirmLabel) override;
    QFuture<Project::Ptr> showRelinkDialog(Project::Ptr project, std::set<std::string> unreadablePaths) override;

private:
    QPointer<QWidget> panel_;
    QPointer<ExportFolderChooser> chooser_;
    bool unmounted_ = false;
    ExportModels models_;
    std::function<SnackbarHost*()> snackbar_;
};

}  // namespace orvelle
