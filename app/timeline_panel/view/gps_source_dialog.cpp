/*
 * Wraps the GPS details of one clip in a modal dialog and offers a call that opens it and returns
 * a future at once. A shared promise links the two: the dialog's finished signal completes it,
 * whether the user pressed Done or dismissed the dialog.
 */
#include "timeline_panel/view/gps_source_dialog.h"

#include <QHBoxLayout>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "gps/view/gps_source_details.h"

namespace orvelle {

GpsSourceDialog::GpsSourceDialog(ProjectState& project, const VideoClip& clip, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("gpsSourceDialog"));
    setWindowTitle(tr("GPS source"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new GpsSourceDetails(project, clip, this), 1);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* done = new QPushButton(tr("Done"), this);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(done);
    column->addLayout(actions);
}

QFuture<void> showGpsSourceDialog(ProjectState& project, const VideoClip& clip, QWidget* parent) {
    // Shared because QPromise cannot be copied, while the slot below needs a copyable capture. If
    // the dialog is destroyed without finishing, the last reference goes with it and the future is
    // cancelled.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> closed = promise->future();
    promise->start();
    auto* dialog = new GpsSourceDialog(project, clip, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [promise] { promise->finish(); });
    dialog->open();
    return closed;
}

}  // namespace orvelle
