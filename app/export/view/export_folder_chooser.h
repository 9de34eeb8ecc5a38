#pragma once

#include <QFileDialog>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>


namespace orvelle {

// The export's folder chooser: Qt's own folder dialog over the studio's window, built once and
// opened again at each choice. Building it (its file model, views and the style's icons) took
// about half of the time from "Export Video" to the dialog on screen, so its owner builds it
// ahead, when the studio is idle; a choice that comes first builds it then.
class ExportFolderChooser : public QObject {
    Q_OBJECT

public:
    // The dialog goes over `panel`'s window (as that window is at the time it is built).
    explicit ExportFolderChooser(QWidget* panel);
    ~ExportFolderChooser() override;

    // Builds the dialog now, if it is not built yet.
    void prepare();
    // Opens the dialog with its confirm button labelled `confirmLabel`, as a new one would open:
    // nothing typed or selected, in the folder a new dialog would start in (where the last one
    // left off: this one, in the folder it chose, or another file dialog closed since). Answers
    // the chosen folder, or nothing when the dialog was dismissed.
    QFuture<std::optional<QString>> choose(const QString& confirmLabel);

    // The dialog, once built (none before).
    QFileDialog* dialog() const { return dialog_; }

    // A folder dialog used once and freed when it closes: for a choice with no chooser left.
    static QFuture<std::optional<QString>> chooseOnce(QWidget* over, const QString& confirmLabel);

private:
    QPointer<QWidget> panel_;
    QPointer<QFileDialog> dialog_;
    // The last folder Qt had recorded for its file dialogs when this dialog was built or last
    // closed: a different one later means another dialog was closed elsewhere since.
    QString recordedWhenSettled_;
};

}  // namespace orvelle
