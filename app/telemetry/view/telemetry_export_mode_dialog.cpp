#include "telemetry/view/telemetry_export_mode_dialog.h"

#include <QDialog>
#include <QLabel>

#include <memory>

#include "theme/view/confirm_dialog.h"

namespace orvelle {

QDialog* chooseTelemetryExportMode(QWidget* parent, bool hasRepairedData,
                                   std::function<void(std::optional<TelemetryExportMode>)> done) {
    if (!hasRepairedData) {
        done(TelemetryExportMode::originalRaw);
        return nullptr;
    }
    auto* text = new QLabel(QString::fromLatin1(kTelemetryExportDialogText));
    text->setWordWrap(true);
    // The platform's button layout would move Cancel, or the accepting action, elsewhere: the
    // order here is the one the choice is named in.
    QDialog* dialog =
        confirmDialog(parent, {.name = QStringLiteral("telemetryExportModeDialog"),
                               .title = QString::fromLatin1(kTelemetryExportDialogTitle),
                               .body = text,
                               .acceptText = QStringLiteral("Repaired"),
                               .otherActions = {{QStringLiteral("Original"), QStringLiteral("dialogOriginal")}},
                               .cancelLast = true});
    if (!parent) {
        dialog->setWindowModality(Qt::ApplicationModal);
    }

    // finished() comes once however the dialog closes (a button, Escape, the window's close box).
    auto answer = std::make_shared<std::function<void(std::optional<TelemetryExportMode>)>>(std::move(done));
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int result) {
        std::optional<TelemetryExportMode> choice;
        if (result == QDialog::Accepted) {
            choice = TelemetryExportMode::repairedJson;
        } else if (result == kConfirmDialogFirstAction) {
            choice = TelemetryExportMode::originalRaw;
        }
        if (*answer) {
            auto callback = std::move(*answer);
            *answer = nullptr;
            callback(choice);
        }
    });
    dialog->open();
    return dialog;
}

}  // namespace orvelle
