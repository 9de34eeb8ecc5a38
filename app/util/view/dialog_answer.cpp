/*
 * Turns a dialog's finished signal into a future: each opening makes its own promise, connects it
 * before the dialog opens, and returns without waiting for the user.
 */
#include "util/view/dialog_answer.h"

#include "util/model/started_promise.h"

#include <QFileDialog>

namespace orvelle {

QString fileDialogNameFilter(const QString& label, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns << QStringLiteral("*.") + extension;
    }
    // Both values go in with one arg() call, so a "%2" inside the label is not replaced.
    return QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' ')));
}

QFuture<std::optional<QString>> openForFirstChosenPath(QFileDialog* dialog) {
    auto promise = startedPromise<std::optional<QString>>();
    // The single-shot connection keeps an earlier opening's promise from being finished again when
    // the dialog is reopened.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [promise, dialog](int result) {
        const QStringList chosen = dialog->selectedFiles();
        finishWith(*promise, result == QDialog::Accepted && !chosen.isEmpty() ? std::optional<QString>(chosen.front())
                                                                              : std::nullopt);
    }, Qt::SingleShotConnection);
    dialog->open();
    return promise->future();
}

QFuture<void> openUntilFinished(QDialog* dialog) {
    auto promise = startedPromise<void>();
    QObject::connect(dialog, &QDialog::finished, dialog, [promise] { promise->finish(); }, Qt::SingleShotConnection);
    dialog->open();
    return promise->future();
}

}  // namespace orvelle
