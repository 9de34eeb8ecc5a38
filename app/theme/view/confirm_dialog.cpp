/*
 * Builds a confirmation dialog from a description of its parts and returns it without showing it.
 * The heading, the body and one row of buttons go into a column, and each button is wired to end
 * the dialog with its own result, which the caller reads from the dialog's finished signal or its
 * return value. The width is fitted last, when all the contents are in place.
 */
#include "theme/view/confirm_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/paint/studio_theme.h"
#include "theme/view/dialog_title_width.h"

namespace orvelle {

namespace {

// Both actions are drawn from one box: the same padding, a 1 px border, the corner and the weight.
// Cancel once kept the platform's own button while the filled action took its box from its
// style sheet, and the two stood a few pixels apart in height side by side.
QString cssColour(const QColor& colour) {
    // Written out as rgba because the outlined buttons depend on their alpha, which a plain
    // #RRGGBB name would lose.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QString actionButtonStyle(const QColor& background, const QColor& ink, const QColor& border, const QColor& hover) {
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 16px;"
               " padding: 6px 18px; font-weight: 600; }"
               "QPushButton:hover { background: %4; }")
        .arg(cssColour(background), cssColour(ink), cssColour(border), cssColour(hover));
}

QString filledButtonStyle(QRgb fill, QRgb ink) {
    const QColor background = QColor::fromRgba(fill);
    // The border takes the fill's own colour: it is not seen, but it keeps this button the same
    // size as the outlined ones beside it.
    return actionButtonStyle(background, QColor::fromRgba(ink), background, background.lighter(112));
}

QString outlinedButtonStyle() {
    return actionButtonStyle(QColor(Qt::transparent), QColor::fromRgba(theme::kText), QColor(255, 255, 255, 56),
                             QColor(255, 255, 255, 20));
}

}  // namespace

QDialog* confirmDialog(QWidget* parent, const ConfirmDialogParts& parts) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(parts.name);
    // The dialog deletes itself once closed, so a caller must not keep using the returned pointer
    // after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(parts.title);
    dialog->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(parts.title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold;"));
    column->addWidget(heading);
    if (parts.body) {
        // From here the dialog owns the body and deletes it with itself, so one body cannot serve
        // two dialogs.
        parts.body->setParent(dialog);
        column->addWidget(parts.body);
    }
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    const auto outlined = [dialog](const QString& text, const QString& name) {
        auto* button = new QPushButton(text, dialog);
        button->setObjectName(name);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then
        // press one. With this off on every button made here, Enter alone does not choose any of
        // them.
        button->setAutoDefault(false);
        button->setStyleSheet(outlinedButtonStyle());
        return button;
    };
    // Cancel is made once and joins the row at one of two places, before the other buttons or
    // after them, as `cancelLast` says.
    QPushButton* cancel = outlined(QStringLiteral("Cancel"), parts.cancelName);
    if (!parts.cancelLast) {
        buttons->addWidget(cancel);
    }
    int result = kConfirmDialogFirstAction;
    for (const ConfirmDialogAction& action : parts.otherActions) {
        QPushButton* button = outlined(action.text, action.name);
        buttons->addWidget(button);
        // `result` is captured by value, so each button keeps the number it had when connected:
        // two further actions end the dialog with 2 and 3, clear of Rejected (0) and Accepted (1).
        // Reordering `otherActions` changes which number means what.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, result] { dialog->done(result); });
        ++result;
    }
    auto* accept = new QPushButton(parts.acceptText, dialog);
    accept->setObjectName(parts.acceptName);
    accept->setAutoDefault(false);
    accept->setStyleSheet(parts.destructive ? filledButtonStyle(theme::kError, 0xFFFFFFFF)
                                            : filledButtonStyle(theme::kSecondary, theme::kOnAccent));
    buttons->addWidget(accept);
    if (parts.cancelLast) {
        buttons->addWidget(cancel);
    }
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    // Must come after the title is set and the layout is filled, as both are measured for the
    // minimum width.
    fitDialogToTitle(dialog);
    return dialog;
}

}  // namespace orvelle
