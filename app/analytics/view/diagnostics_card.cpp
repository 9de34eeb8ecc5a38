/*
 * Shows the analytics switch and the install id, and keeps both in step with the DesktopAnalytics
 * model. A click travels from the switch to setEnabled; the model's changed signal comes back to
 * rebuild, which copies the model's state into the widgets. The install line is also laid out
 * again on each resize, since its cut text depends on its width.
 */
#include "analytics/view/diagnostics_card.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "analytics/model/desktop_analytics.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {

DiagnosticsCard::DiagnosticsCard(DesktopAnalytics& analytics, QWidget* parent)
    : QFrame(parent), analytics_(analytics), switch_(new QCheckBox(this)), installLine_(new QLabel(this)) {
    setObjectName(QStringLiteral("diagnosticsCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The selector on the object name keeps the border to the card: QLabel is a QFrame too, and a
    // plain rule would frame the labels inside.
    setStyleSheet(QStringLiteral("#diagnosticsCard { border: 1px solid palette(mid); border-radius: 10px; }"));

    auto* title = new QLabel(QStringLiteral("Anonymous usage diagnostics"), this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    switch_->setAccessibleName(title->text());
    auto* header = new QHBoxLayout;
    header->addWidget(title, 1);
    header->addWidget(switch_);

    auto* description = new QLabel(
        QStringLiteral("Shares app usage, overlay choices, telemetry health, and export outcomes. Video names, file "
                       "paths, GPS coordinates, and raw telemetry stay on this device."),
        this);
    description->setWordWrap(true);

    QFont smallFont = installLine_->font();
    smallFont.setPointSizeF(smallFont.pointSizeF() * 0.85);
    installLine_->setFont(smallFont);
    installLine_->setForegroundRole(QPalette::PlaceholderText);
    installLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The line breaks itself to the width it is given; it never asks for more.
    installLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label's own resizes do not reach the card's handlers, so the card listens in on them.
    installLine_->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addWidget(description);
    layout->addWidget(installLine_);

    connect(switch_, &QCheckBox::toggled, this, [this](bool checked) { analytics_.setEnabled(checked); });
    connect(&analytics_, &DesktopAnalytics::changed, this, &DiagnosticsCard::rebuild);
    // Fills the card by hand, as a model that was ready before the card existed may not emit
    // changed again.
    rebuild();
}

void DiagnosticsCard::rebuild() {
    // setChecked emits toggled when the state changes. A new box is unchecked, so without the
    // blocker the first rebuild over an enabled model would call setEnabled(true).
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(analytics_.enabled());
    layOutInstallLine();
}

bool DiagnosticsCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == installLine_ && event->type() == QEvent::Resize) {
        layOutInstallLine();
    }
    return QFrame::eventFilter(watched, event);
}

void DiagnosticsCard::layOutInstallLine() {
    const QString text = QStringLiteral("Install ") + analytics_.installId();
    installLine_->setToolTip(text);
    installLine_->setText(elidedToLines(text, installLine_->font(), installLine_->contentsRect().width(), 2));
}

OptionalDiagnosticsCard::OptionalDiagnosticsCard(DesktopAnalytics* analytics, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (analytics) {
        card_ = new DiagnosticsCard(*analytics, this);
        layout->addWidget(card_);
    } else {
        // card_ stays null here, so users of card() must check it.
        setFixedSize(0, 0);
    }
}

}  // namespace orvelle
