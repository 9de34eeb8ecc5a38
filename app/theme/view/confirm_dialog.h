#pragma once

#include <QString>

#include <vector>

class QDialog;
class QWidget;

namespace orvelle {

// What a confirmation asks: its title (the window's and the bold heading's), the body below the
// heading (given without a parent; the dialog takes it), the accepting action's text and whether
// that action destroys something. The object names let a caller's tests find the parts.
// A further action of a confirmation, drawn outlined left of the accepting one.
struct ConfirmDialogAction {
    QString text;
    QString name;
};

// The result a dialog ends with when its first further action is chosen; the next one's is one
// more, and so on (never Accepted or Rejected).
inline constexpr int kConfirmDialogFirstAction = 2;

struct ConfirmDialogParts {
    QString name;
    QString title;
    QWidget* body = nullptr;
    QString acceptText;
    bool destructive = false;
    QString cancelName = QStringLiteral("dialogCancel");
    QString acceptName = QStringLiteral("dialogAccept");
    std::vector<ConfirmDialogAction> otherActions;
    // Cancel after the accepting action rather than first, where a choice names the actions in
    // that order.
    bool cancelLast = false;
};

// The studio's confirmation dialog: window-modal, deleted when closed, the heading, the body, then
// "Cancel" on the left, the further actions, and the accepting action on their right as a filled
// button (red when it destroys something); with `cancelLast`, Cancel comes after it instead. The
// order is laid out here rather than left to the platform's button layout, which on some
// desktops puts the accepting action first. Only that action accepts; a further action ends the
// dialog with its own result; Cancel, Escape and the window's close button reject.
QDialog* confirmDialog(QWidget* parent, const ConfirmDialogParts& parts);

}  // namespace orvelle
