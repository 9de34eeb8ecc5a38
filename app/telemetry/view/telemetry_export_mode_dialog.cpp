#include "telemetry/view/telemetry_export_mode_dialog.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace orvelle {

QMessageBox* chooseTelemetryExportMode(QWidget* parent, bool hasRepairedData,
                                       std::function<void(std::optional<TelemetryExportMode>)> done) {
    if (!hasRepairedData) {
        done(TelemetryExportMode::originalRaw);
        return nullptr;
    }
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setWindowTitle(QString::fromLatin1(kTelemetryExportDialogTitle));
    box->setText(QString::fromLatin1(kTelemetryExportDialogText));
    QPushButton* original = box->addButton(QStringLiteral("Original"), QMessageBox::AcceptRole);
    QPushButton* repaired = box->addButton(QStringLiteral("Repaired"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(original);
    box->setEscapeButton(cancel);

    // finished() comes once however the box closes (a button, Escape, the window's close box).
    auto answer = std::make_shared<std::function<void(std::optional<TelemetryExportMode>)>>(std::move(done));
    QObject::connect(box, &QMessageBox::finished, box, [box, original, repaired, answer] {
        std::optional<TelemetryExportMode> choice;
        if (box->clickedButton() == original) {
            choice = TelemetryExportMode::originalRaw;
        } else if (box->clickedButton() == repaired) {
            choice = TelemetryExportMode::repairedJson;
        }
        if (*answer) {
            auto callback = std::move(*answer);
            *answer = nullptr;
            callback(choice);
        }
    });
    box->open();
    return box;
}

}  // namespace orvelle
