/*
 * Builds the sensors dialog from the telemetry state: a fixed title, a scrolled body and a row of
 * buttons. The constructor makes the frame once; rebuild() then replaces the body and the buttons,
 * both at the start and on each changed() signal from the state. Button clicks go out through the
 * callbacks and the switch writes the data mode to the state, so what is shown follows from the
 * state and not from the click. Each rebuild ends in fitToContent(), which measures the new
 * widgets and so has to run after both are in place.
 */
#include "telemetry/view/telemetry_availability_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "telemetry/model/telemetry_health.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/view/switch_row.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {

namespace {

constexpr const char* kAmber = "#f2a93b";
constexpr const char* kGreen = "#3fb950";
constexpr const char* kLightRed = "#ff8a80";
constexpr const char* kGrey = "#6b7480";
// Material Icons glyphs.

QLabel* iconLabel(char16_t glyph, const char* colour, const QString& accessibleName, QWidget* parent) {
    // The glyph is a single character that reads as an icon only in the Material Icons font, so
    // the accessible name is what carries its meaning to a screen reader.
    auto* icon = new QLabel(QString(QChar(glyph)), parent);
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(20);
    icon->setFont(font);
    icon->setTextFormat(Qt::PlainText);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    icon->setAccessibleName(accessibleName);
    return icon;
}

// Without a colour no style sheet is set, and the label keeps the colour it inherits from its
// parent.
ElidedTextLabel* textLabel(const QString& text, QWidget* parent, const char* colour = nullptr) {
    auto* label = new ElidedTextLabel(text, 0, parent);
    if (colour) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    }
    return label;
}

QString summaryCounts(const TelemetryRepairSummary& summary) {
    // Each arg() fills the lowest numbered marker left, so the order of the calls has to match %1,
    // %2, %3. The inserted values are numbers and cannot bring in markers of their own.
    return QStringLiteral("Outliers removed: %1 • Interpolated: %2 • Held: %3")
        .arg(summary.hardOutlierSamplesRemoved)
        .arg(summary.interpolatedSamples)
        .arg(summary.heldSamples);
}

}  // namespace

// The state is held by reference and has to outlive the dialog. The button holder starts without a
// parent and is taken over by the dialog's layout in addLayout().
TelemetryAvailabilityDialog::TelemetryAvailabilityDialog(TelemetryDatasetPtr openedWith, TelemetryState& state,
                                                         TelemetryDialogCallbacks callbacks, QWidget* parent)
    : QDialog(parent),
      openedWith_(std::move(openedWith)),
      state_(state),
      callbacks_(std::move(callbacks)),
      scroll_(new QScrollArea(this)),
      actionsHolder_(new QHBoxLayout) {
    setObjectName(QStringLiteral("telemetrySensorsDialog"));
    setWindowTitle(QString::fromLatin1(kTelemetrySensorsTitle));
    setMinimumWidth(420);
    title_ = new QLabel(QString::fromLatin1(kTelemetrySensorsTitle), this);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling the content has to make do with the viewport's width, which is
    // why its height is worked out from a width in fitToContent().
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    actionsHolder_->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(title_);
    layout->addWidget(scroll_, 1);
    layout->addLayout(actionsHolder_);
    // Having the dialog as receiver ends the connection when the dialog is destroyed, so a later
    // change of the state cannot reach a dead object.
    connect(&state_, &TelemetryState::changed, this, &TelemetryAvailabilityDialog::rebuild);
    // Comes last because rebuild() needs the title, the scroll area and the layout to exist.
    rebuild();
}

void TelemetryAvailabilityDialog::rebuild() {
    // The local pointer keeps the dataset alive for the whole rebuild, while buildContent() gets
    // only a raw pointer to it.
    const TelemetryDatasetPtr dataset = state_.dataset() ? state_.dataset() : openedWith_;
    std::vector<TelemetrySensorAvailability> rows;
    if (dataset) {
        for (TelemetrySensorAvailability& row : sensorAvailabilities(*dataset)) {
            // Missing sensors are dropped here, so a dataset in which every sensor is missing ends
            // with empty rows, just as no dataset does, and both show the "no streams" box.
            if (row.status != TelemetrySensorHealthStatus::missing) {
                rows.push_back(std::move(row));
            }
        }
    }
    const bool anyWarning = std::any_of(rows.begin(), rows.end(), [](const TelemetrySensorAvailability& row) {
        return row.status == TelemetrySensorHealthStatus::warning;
    });

    // The notification may come from a button of the old content (repair, the switch): the old
    // widgets go once that button's signal has returned.
    if (QWidget* old = scroll_->takeWidget()) {
        // takeWidget() hands over ownership, so the old content has to be deleted here. Without
        // the take, setWidget() below would delete it at once, together with the button whose
        // signal may still be running.
        old->hide();
        old->deleteLater();
    }
    scroll_->setWidget(buildContent(dataset.get(), rows));
    if (actions_) {
        // Removing the row from the layout does not delete it. It stays a child of the dialog
        // until the event loop deletes it, and is hidden so that it does not show over its
        // successor.
        actionsHolder_->removeWidget(actions_);
        actions_->hide();
        actions_->deleteLater();
    }
    // The tips are offered when nothing was found, when something looks wrong or once a repair
    // exists. A dataset with only green rows and no repair gets just the export and Close.
    actions_ = buildActions(rows.empty() || anyWarning || state_.hasRepaired());
    actionsHolder_->addWidget(actions_);
    fitToContent();
}

// The dialog is as tall as its content (a repair adds the switch and its summary) as far as the
// screen has room; only beyond that does the content scroll.
void TelemetryAvailabilityDialog::fitToContent() {
    QWidget* content = scroll_->widget();
    if (!content || !layout()) return;
    // The 40 is the left and right layout margin, 20 each, so the width is at least 420 - 40 =
    // 380. That floor matters before the first layout pass, when the viewport may not have its
    // real width yet.
    const int contentWidth = std::max(scroll_->viewport()->width(), minimumWidth() - 40);
    const int contentHeight = content->hasHeightForWidth() ? content->heightForWidth(contentWidth)
                                                           : content->sizeHint().height();
    const QMargins margins = layout()->contentsMargins();
    // Title, scroll area and buttons are three items with two gaps between them, hence twice the
    // spacing.
    const int wanted = margins.top() + margins.bottom() + title_->sizeHint().height() + contentHeight +
                       actions_->sizeHint().height() + 2 * layout()->spacing();
    const QScreen* shownOn = screen();
    // At most nine tenths of the usable screen height: 1000 pixels give 900. Without a screen
    // there is no limit.
    const int room = shownOn ? shownOn->availableGeometry().height() * 9 / 10 : wanted;
    const int height = std::min(wanted, room);
    // The bracket is everything except the content. With content 600 and 150 around it, wanted is
    // 750; if room is 700, the scroll area gets 700 - 150 = 550 and the remaining 50 scroll.
    scroll_->setMinimumHeight(std::max(0, height - (wanted - contentHeight)));
    // Only grows a dialog already on screen. After a rebuild with less content it keeps its
    // height, and so does one the user has made taller.
    if (isVisible() && this->height() < height) resize(width(), height);
}

// The returned widget has no parent; setWidget() in rebuild() takes ownership. A null dataset
// comes with empty rows and yields the hint and the "no streams" box, but no repair panel.
QWidget* TelemetryAvailabilityDialog::buildContent(const TelemetryDataset* dataset,
                                                   const std::vector<TelemetrySensorAvailability>& rows) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(textLabel(QStringLiteral("Green check means usable data was found. Warning means data is present "
                                               "but appears corrupt or malformed. Missing sensors are hidden from "
                                               "this list."),
                                content, kGrey));
    for (const TelemetrySensorAvailability& row : rows) {
        auto* line = new QWidget(content);
        line->setObjectName(QStringLiteral("sensorRow"));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = textLabel(QString::fromStdString(row.label), line);
        QFont nameFont = name->font();
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        texts->addWidget(name);
        // Missing rows are already gone, and whatever is not a warning gets the green check.
        const bool warning = row.status == TelemetrySensorHealthStatus::warning;
        // The detail is optional. A warning without one shows no amber line, and its icon falls
        // back to a general accessible name.
        if (warning && row.detail) {
            texts->addWidget(textLabel(QString::fromStdString(*row.detail), line, kAmber));
        }
        QLabel* icon = warning
                           ? iconLabel(theme::glyph::warning, kAmber,
                                       row.detail ? QString::fromStdString(*row.detail)
                                                  : QStringLiteral("Warning: suspicious telemetry data"),
                                       line)
                           : iconLabel(theme::glyph::checkCircle, kGreen, QStringLiteral("Usable data found"), line);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->addLayout(texts, 1);
        // Aligned to the top, the icon stays beside the sensor's name when a detail adds lines
        // below it.
        lineLayout->addWidget(icon, 0, Qt::AlignTop);
        layout->addWidget(line);
    }
    if (rows.empty()) {
        auto* box = new QFrame(content);
        box->setObjectName(QStringLiteral("noStreamsBox"));
        // The selector by object name keeps background and border on the box itself, where a bare
        // style would pass on to the label inside. The colour is kAmber in decimal (f2, a9, 3b are
        // 242, 169, 59) with some transparency.
        box->setStyleSheet(
            QStringLiteral("#noStreamsBox { background: rgba(242, 169, 59, 40); border: 1px solid "
                           "rgba(242, 169, 59, 140); border-radius: 6px; }"));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(12, 10, 12, 10);
        boxLayout->addWidget(textLabel(QStringLiteral("No telemetry sensor streams were detected in this file."), box));
        layout->addWidget(box);
    }
    if (dataset) {
        layout->addWidget(buildRepairPanel());
    }
    // Takes up spare height, so the rows stay together at the top when the scroll area is taller
    // than they are.
    layout->addStretch(1);
    return content;
}

// Shows one of three stages: a button to start the repair, the same button disabled while it runs,
// or the switch and summary once repaired data exists. An error is added below whichever stage is
// shown. The panel has no parent until buildContent() adds it to its layout.
QWidget* TelemetryAvailabilityDialog::buildRepairPanel() {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("repairPanel"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    layout->addWidget(
        textLabel(QStringLiteral("Repair removes GPS outliers and stabilizes derived metrics for all gauges."), panel));
    const bool useRepaired = state_.dataMode() == TelemetryDataMode::repaired;
    if (!state_.hasRepaired()) {
        auto* repair = new QPushButton(
            state_.isRepairing() ? QStringLiteral("Repairing...") : QStringLiteral("Repair Telemetry"), panel);
        repair->setObjectName(QStringLiteral("repairButton"));
        // Disabled during a repair, so a second click cannot start another one.
        repair->setEnabled(!state_.isRepairing());
        connect(repair, &QPushButton::clicked, this, [this] {
            // The dialog follows the state's notifications while the repair runs.
            if ((state_.dataset() || openedWith_) && callbacks_.repair) {
                callbacks_.repair();
            }
        });
        layout->addWidget(repair, 0, Qt::AlignLeft);
    } else {
        auto* fixed = new QHBoxLayout;
        fixed->addWidget(iconLabel(theme::glyph::checkCircle, kGreen, QStringLiteral("Telemetry fixed"), panel));
        fixed->addWidget(textLabel(QStringLiteral("Telemetry fixed"), panel, kGreen), 1);
        layout->addLayout(fixed);
        auto* toggle = new SwitchRow(QStringLiteral("Use repaired telemetry"), QStringLiteral("useRepairedSwitch"), panel);
        // Set before the connection is made, so putting the switch in its initial position during
        // a rebuild cannot reach setDataMode().
        toggle->setOn(useRepaired);
        connect(toggle->switchButton(), &SwitchButton::switchClicked, this, [this](bool on) {
            state_.setDataMode(on ? TelemetryDataMode::repaired : TelemetryDataMode::original);
        });
        layout->addWidget(toggle);
        if (const auto& summary = state_.repairSummary()) {
            // The counts and the confidence are shown in both data modes; only the heading and its
            // colour tell which data is in use.
            auto* heading = textLabel(useRepaired ? QStringLiteral("Repaired telemetry active")
                                                  : QStringLiteral("Repaired telemetry available"),
                                      panel, useRepaired ? kGreen : kGrey);
            heading->setObjectName(QStringLiteral("summaryHeading"));
            layout->addWidget(heading);
            layout->addWidget(textLabel(summaryCounts(*summary), panel));
            // Halves away from zero, as std::round does.
            const long long confidence = std::llround(summary->confidenceScore * 100.0);
            // A score of 0.875 gives 87.5 and shows as "88%". The last percent sign has no digit
            // after it, so arg() leaves it as text.
            layout->addWidget(textLabel(QStringLiteral("Confidence: %1%").arg(confidence), panel));
        }
    }
    if (const auto& error = state_.repairError()) {
        layout->addWidget(textLabel(*error, panel, kLightRed));
    }
    return panel;
}

// Made anew on each rebuild because the export label and the tips button depend on the state. The
// parent is the dialog, which owns the row until rebuild() replaces it.
QWidget* TelemetryAvailabilityDialog::buildActions(bool showTips) {
    auto* actions = new QWidget(this);
    auto* layout = new QHBoxLayout(actions);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    if (showTips) {
        auto* tips = new QPushButton(QStringLiteral("Telemetry Tips"), actions);
        tips->setFlat(true);
        tips->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(kAmber)));
        connect(tips, &QPushButton::clicked, this, [this] { closeThen(callbacks_.openTips); });
        layout->addWidget(tips);
    }
    auto* exportButton = new QPushButton(
        state_.hasRepaired() ? QStringLiteral("Export Telemetry") : QStringLiteral("Export Raw Telemetry"), actions);
    exportButton->setFlat(true);
    connect(exportButton, &QPushButton::clicked, this, [this] { closeThen(callbacks_.exportTelemetry); });
    layout->addWidget(exportButton);
    auto* close = new QPushButton(QStringLiteral("Close"), actions);
    // Enter therefore closes the dialog, unless another button has the focus.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(close);
    return actions;
}

// `action` refers to a member of callbacks_ and would dangle if closing destroyed the dialog, so
// it is copied first and no member is touched after reject(). The returned future is dropped:
// nothing here waits for the export or the tips.
void TelemetryAvailabilityDialog::closeThen(const std::function<QFuture<void>()>& action) {
    const auto run = action;  // the dialog may be deleted once closed
    reject();
    if (run) {
        run();
    }
}

}  // namespace orvelle
