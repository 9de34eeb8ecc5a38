#include "theme/view/confirm_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

QString filledButtonStyle(QRgb fill, QRgb ink) {
    const QColor background = QColor::fromRgba(fill);
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                          " padding: 7px 18px; font-weight: 600; }"
                          "QPushButton:hover { background: %3; }")
        .arg(background.name(), QColor::fromRgba(ink).name(), background.lighter(112).name());
}

}  // namespace

QDialog* confirmDialog(QWidget* parent, const ConfirmDialogParts& parts) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(parts.name);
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
        parts.body->setParent(dialog);
        column->addWidget(parts.body);
    }
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(parts.cancelName);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    auto* accept = new QPushButton(parts.acceptText, dialog);
    accept->setObjectName(parts.acceptName);
    accept->setAutoDefault(false);
    accept->setStyleSheet(parts.destructive ? filledButtonStyle(theme::kError, 0xFFFFFFFF)
                                            : filledButtonStyle(theme::kSecondary, theme::kOnAccent));
    buttons->addWidget(accept);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

}  // namespace orvelle
