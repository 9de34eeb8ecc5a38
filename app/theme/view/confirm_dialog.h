#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace orvelle {

// What a confirmation asks: its title (the window's and the bold heading's), the body below the
// heading (given without a parent; the dialog takes it), the accepting action's text and whether
// that action destroys something. The object names let a caller's tests find the parts.
struct ConfirmDialogParts {
    QString name;
    QString title;
    QWidget* body = nullptr;
    QString acceptText;
    bool destructive = false;
    QString cancelName = QStringLiteral("dialogCancel");
    QString acceptName = QStringLiteral("dialogAccept");
};

// The studio's confirmation dialog: window-modal, deleted when closed, the heading, the body, then
// "Cancel" on the left and the accepting action on its right as a filled button (red when it
// destroys something). The order is laid out here rather than left to the platform's button
// layout, which on some desktops puts the accepting action first. Only that action accepts;
// Cancel, Escape and the window's close button reject.
QDialog* confirmDialog(QWidget* parent, const ConfirmDialogParts& parts);

}  // namespace orvelle
