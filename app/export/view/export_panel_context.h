#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "export/model/export_context.h"

namespace orvelle {

class SnackbarHost;

// The export panel as the export controller sees it: mounted while the panel exists, the snack
// bar of the shell, Qt's own folder dialog (confirm button labelled as asked) and the relink
// dialog, both over the panel's window.
class ExportPanelContext : public ExportContext {
public:
    ExportPanelContext(QWidget* panel, ExportModels models, std::function<SnackbarHost*()> snackbar);

    bool isMounted() const override { return !panel_.isNull(); }
    ExportModels models() const override { return models_; }
    void showSnackBar(const QString& message, std::optional<ExportSnackBarAction> action = std::nullopt) override;
    QFuture<std::optional<QString>> chooseFolder(const QString& confirmLabel) override;
    QFuture<Project::Ptr> showRelinkDialog(Project::Ptr project, std::set<std::string> unreadablePaths) override;

private:
    QPointer<QWidget> panel_;
    ExportModels models_;
    std::function<SnackbarHost*()> snackbar_;
};

}  // namespace orvelle
