/*
 * Shows the state of one CrashReporting object and passes the user's clicks back to it. The
 * constructor builds the widgets, connects them and shows the first values. From then on control
 * runs in a loop: a click calls the object, its changed signal leads to a fresh snapshot, and
 * showValues applies that to the switch, the button and the status line.
 */
#include "diagnostics/view/crash_reporting_card.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "diagnostics/model/crash_reporting.h"
#include "editors/view/editor_controls.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

// The order must match the struct's fields, since this is aggregate initialisation: the first
// three are all bool, so a swap would still compile.
CrashReportingCardValues CrashReportingCardValues::of(const CrashReporting& reporting) {
    return {reporting.enabled(), reporting.busy(), reporting.started(), reporting.statusMessage()};
}

CrashReportingCard::CrashReportingCard(CrashReporting& reporting, QWidget* parent)
    : QWidget(parent), reporting_(reporting) {
    setObjectName(QStringLiteral("crashReportingCard"));
    // Transparent: the panel's surface shows through.
    setAutoFillBackground(false);

    switch_ = new SwitchRow(QStringLiteral("App error reports"), QStringLiteral("crashReportingSwitch"), this);
    explanation_ = new QLabel(QString::fromUtf8(explanationText), this);
    explanation_->setObjectName(QStringLiteral("crashReportingExplanation"));
    explanation_->setTextFormat(Qt::PlainText);
    explanation_->setWordWrap(true);
    // name() gives "#rrggbb" without the alpha channel, so the style sheet gets an opaque colour.
    explanation_->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; color: %1; }")
                                    .arg(QColor::fromRgba(theme::kSmallText).name()));

    testReport_ = new QPushButton(QStringLiteral("Send test report"), this);
    testReport_->setObjectName(QStringLiteral("crashReportingTest"));
    testReport_->setFlat(true);
    testReport_->setCursor(Qt::PointingHandCursor);
    testReport_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                              " padding: 2px 0; text-align: left; }"
                                              "QPushButton:disabled { color: %2; }")
                                   .arg(QColor::fromRgba(theme::kAccent).name(),
                                        QColor::fromRgba(theme::kSmallText).name()));

    // The outcome comes from the state's fixed texts or a report id: plain, and selectable.
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("crashReportingStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    status_->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; }"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    column->addWidget(switch_);
    column->addWidget(explanation_);
    // Left alignment keeps the button at its own width; otherwise the column could stretch it, and
    // its clickable area, across the card.
    column->addWidget(testReport_, 0, Qt::AlignLeft);
    column->addWidget(status_);

    // The click only asks for the change; the switch is set from the object's state at the next
    // changed signal.
    connect(switch_->switchButton(), &SwitchButton::switchClicked, this,
            [this](bool on) { reporting_.setEnabled(on); });
    connect(testReport_, &QPushButton::clicked, this, [this] { reporting_.sendTestReport(); });
    connect(&reporting_, &CrashReporting::changed, this,
            [this] { showValues(CrashReportingCardValues::of(reporting_)); });
    // A status that start-up left shows from the first build.
    showValues(CrashReportingCardValues::of(reporting_));
}

CrashReportingCard::~CrashReportingCard() {
    // Cut here, before the base classes are torn down, so that no changed signal can reach
    // showValues during that time.
    disconnect(&reporting_, nullptr, this, nullptr);
}

void CrashReportingCard::showValues(const CrashReportingCardValues& values) {
    switch_->setOn(values.enabled);
    switch_->switchButton()->setEnabled(!values.busy);
    testReport_->setVisible(values.started);
    testReport_->setEnabled(!values.busy);
    status_->setVisible(values.statusMessage.has_value());
    // An unchanged text is not set again, which leaves the user's selection alone when another
    // value changes. A missing message counts as empty text, and the line is hidden.
    if (status_->text() != values.statusMessage.value_or(QString())) {
        status_->setText(values.statusMessage.value_or(QString()));
    }
}

}  // namespace orvelle
