/*
 * Serves the export controller's requests to the user (a message, a folder, a relink), checking
 * its pointers first so that a panel, chooser or snack bar host that is gone is replaced by a
 * fallback or skipped.
 */
#include "export/view/export_panel_context.h"

#include <QPromise>

#include "export/view/export_folder_chooser.h"
#include "project/view/missing_media_dialog.h"
#include "shell/view/snackbar_host.h"

namespace orvelle {

ExportPanelContext::ExportPanelContext(QWidget* panel, ExportModels models, std::function<SnackbarHost*()> snackbar,
                                       ExportFolderChooser* chooser)
    : panel_(panel), chooser_(chooser), models_(models), snackbar_(std::move(snackbar)) {}

void ExportPanelContext::showSnackBar(const QString& message, std::optional<ExportSnackBarAction> action) {
    // Asked for at each message rather than kept; with no host at that moment the message is
    // dropped.
    SnackbarHost* host = snackbar_ ? snackbar_() : nullptr;
    if (!host) {
        return;
    }
    if (action) {
        // A snack bar with an action stays until it is dismissed.
        host->showSnackbar(message, SnackbarAction{action->label, action->onAction}, std::nullopt);
    } else {
        host->showSnackbar(message);
    }
}

QFuture<std::optional<QString>> ExportPanelContext::chooseFolder(const QString& confirmLabel) {
    if (chooser_) {
        return chooser_->choose(confirmLabel);
    }
    return ExportFolderChooser::chooseOnce(panel_ ? panel_->window() : nullptr, confirmLabel);
}

QFuture<Project::Ptr> ExportPanelContext::showRelinkDialog(Project::Ptr project,
                                                           std::set<std::string> unreadablePaths) {
    // QPromise can be moved but not copied, so the slot's lambda holds it through a shared
    // pointer. If the dialog is deleted without having sent finishedWithProject, the last
    // reference goes with the connection and the future ends cancelled.
    auto promise = std::make_shared<QPromise<Project::Ptr>>();
    promise->start();
    auto* dialog =
        new MissingMediaDialog(std::move(project), std::move(unreadablePaths), panel_ ? panel_->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    QObject::connect(dialog, &MissingMediaDialog::finishedWithProject, dialog, [promise](Project::Ptr relinked) {
        promise->addResult(std::move(relinked));
        promise->finish();
    });
    dialog->open();
    return promise->future();
}

}  // namespace orvelle
