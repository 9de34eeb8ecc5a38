#include "export/view/export_folder_chooser.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QUrl>
#include <QWidget>

#include "util/view/dialog_answer.h"

namespace orvelle {

namespace {

QFileDialog* newFolderDialog(QWidget* over, const QString& confirmLabel) {
    auto* dialog = new QFileDialog(over, confirmLabel);
    dialog->setObjectName(QStringLiteral("export-folder-dialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, confirmLabel);
    return dialog;
}

// What the last choice left behind goes, so that the dialog opens as a new one would: no name
// typed and nothing selected (else confirming at once would choose the last folder again rather
// than the one shown).
void clearLastChoice(QFileDialog& dialog) {
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
        edit->clear();
    }
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
        view->clearSelection();
    }
}

// A kept dialog's name completions go with it: Qt leaves a shown completion list standing when its
// dialog is answered (Enter on a completed name), over the studio, taking the next click.
void hideCompletions(QFileDialog& dialog) {
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
        if (QCompleter* completer = edit->completer(); completer && completer->popup()) {
            completer->popup()->hide();
        }
    }
}

// Where Qt's file dialogs record, as each one goes, the folder the next new one starts in.
QString recordedLastFolder() {
    const QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    return settings.value(QStringLiteral("FileDialog/lastVisited")).toString();
}

}  // namespace

ExportFolderChooser::ExportFolderChooser(QWidget* panel) : QObject(panel), panel_(panel) {}

ExportFolderChooser::~ExportFolderChooser() {
    if (!dialog_) {
        return;
    }
    // An open dialog is the user's: it stays until it is answered, then goes.
    if (dialog_->isVisible()) {
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        delete dialog_.data();
    }
}

void ExportFolderChooser::prepare() {
    if (dialog_ || !panel_) {
        return;
    }
    recordedWhenSettled_ = recordedLastFolder();
    dialog_ = newFolderDialog(panel_->window(), QString());
    connect(dialog_, &QFileDialog::finished, this, [this] {
        hideCompletions(*dialog_);
        recordedWhenSettled_ = recordedLastFolder();
    });
    // Polished, laid out and drawn once off screen now (the style's icons and the folder icons
    // loaded into their caches), and its window made, so that its opening only maps and paints it.
    dialog_->ensurePolished();
    dialog_->adjustSize();
    (void)dialog_->grab();
    (void)dialog_->winId();
}

QFuture<std::optional<QString>> ExportFolderChooser::choose(const QString& confirmLabel) {
    prepare();
    if (!dialog_) {
        return chooseOnce(nullptr, confirmLabel);
    }
    if (dialog_->isVisible()) {
        // One choice at a time: a second request while the dialog is open is dismissed.
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    dialog_->setWindowTitle(confirmLabel);
    dialog_->setLabelText(QFileDialog::Accept, confirmLabel);
    clearLastChoice(*dialog_);
    // A file dialog closed since this one last was (the video chooser) moved the folder a new
    // dialog starts in.
    if (const QString recorded = recordedLastFolder(); recorded != recordedWhenSettled_) {
        recordedWhenSettled_ = recorded;
        const QString folder = QUrl(recorded).toLocalFile();
        if (!folder.isEmpty() && QDir(folder).exists()) {
            dialog_->setDirectory(folder);
        }
    }
    QFuture<std::optional<QString>> answer = openForFirstChosenPath(dialog_);
    // The next choice starts in the folder this one chose, also when its path was typed: the
    // dialog would otherwise stay in the folder it showed, and the next export would have to
    // be pointed at the same place again. Read after the answer, which this must not change.
    connect(
        dialog_, &QFileDialog::finished, this,
        [this](int result) {
            const QStringList chosen = dialog_->selectedFiles();
            if (result == QDialog::Accepted && !chosen.isEmpty() && QDir(chosen.front()).exists()) {
                dialog_->setDirectory(chosen.front());
            }
        },
        Qt::SingleShotConnection);
    return answer;
}

QFuture<std::optional<QString>> ExportFolderChooser::chooseOnce(QWidget* over, const QString& confirmLabel) {
    QFileDialog* dialog = newFolderDialog(over, confirmLabel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return openForFirstChosenPath(dialog);
}

}  // namespace orvelle
