#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

class QDialog;
class QFileDialog;

namespace orvelle {

// "Label (*.a *.b)": the name filter of a file dialog that offers one group of extensions.
QString fileDialogNameFilter(const QString& label, const QStringList& extensions);

// Opens `dialog` and answers with its first chosen path once it finishes; nothing when it was
// cancelled or nothing was chosen. The path is read before the dialog goes away. A dialog kept
// and opened again answers each opening once.
QFuture<std::optional<QString>> openForFirstChosenPath(QFileDialog* dialog);

// Opens `dialog` and settles once it finishes, however it was closed.
QFuture<void> openUntilFinished(QDialog* dialog);

}  // namespace orvelle
