/*
 * Turns the recording controller's state into visible controls and the user's clicks into calls on
 * the controller. The constructor builds every control and connects both change signals to
 * rebuild, which reads phase, error and elapsed time again and adjusts visibility, so the click
 * handlers never touch the display themselves. Stopping is asynchronous: onStop starts the save
 * and shows a notice once the clip arrives. The controller is held through a QPointer and checked
 * before each use, while the project is a plain reference and must outlive the bar.
 */
#include "audio_panels/view/recording_action_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/view/snackbar_host.h"
#include "state/model/project_state.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/view/shown_in_parent.h"

namespace orvelle {

namespace {

// Opaque, and the same red as the error text and the dot beside the running time.
constexpr QRgb kRecordRed = 0xFFEF4444;

}  // namespace

RecordingActionBar::RecordingActionBar(RecordingController& controller, ProjectState& project,
                                       std::function<SnackbarHost*()> snackbar, QWidget* parent)
    : QWidget(parent), controller_(&controller), project_(project), snackbar_(std::move(snackbar)) {
    setObjectName(QStringLiteral("recording-action-bar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("recording-error"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #EF4444; font-size: 12px;"));
    column->addWidget(error_);

    // The dot and the time share one container, so rebuild shows or hides them with a single call.
    elapsedRow_ = new QWidget(this);
    auto* elapsedLayout = new QHBoxLayout(elapsedRow_);
    elapsedLayout->setContentsMargins(0, 0, 0, 0);
    elapsedLayout->setSpacing(8);
    auto* dot = new QLabel(elapsedRow_);
    dot->setFixedSize(8, 8);
    // A radius of half the 8 px side makes the square a circle.
    dot->setStyleSheet(QStringLiteral("background: #EF4444; border-radius: 4px;"));
    elapsed_ = new QLabel(elapsedRow_);
    elapsed_->setObjectName(QStringLiteral("recording-elapsed"));
    elapsed_->setStyleSheet(QStringLiteral("color: #FCA5A5; font-weight: bold; font-size: 14px;"));
    elapsedLayout->addWidget(dot);
    elapsedLayout->addWidget(elapsed_);
    elapsedLayout->addStretch(1);
    column->addWidget(elapsedRow_);

    buttonRow_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // Two looks: the filled one for Record and Stop, the flat text one for Discard and Cancel.
    const QString filled = QStringLiteral(
        "QPushButton { background: #1E293B; color: #F8FAFC; border: none; border-radius: 8px; padding: 8px 16px;"
        " font-weight: 600; }"
        "QPushButton:hover { background: #334155; }"
        "QPushButton:disabled { color: #64748B; }");
    const QString text = QStringLiteral(
        "QPushButton { background: transparent; color: #CBD5E1; border: none; padding: 8px 12px; }"
        "QPushButton:hover { color: #F8FAFC; }"
        "QPushButton:disabled { color: #64748B; }");
    record_ = new QPushButton(theme::glyphIcon(theme::glyph::fiberManualRecord, QColor::fromRgba(kRecordRed), 18),
                              QStringLiteral("Record"), buttonRow_);
    record_->setObjectName(QStringLiteral("record-button"));
    record_->setStyleSheet(filled);
    stop_ = new QPushButton(theme::glyphIcon(theme::glyph::stop, QColor(0xF8, 0xFA, 0xFC), 18), QStringLiteral("Stop"),
                            buttonRow_);
    stop_->setObjectName(QStringLiteral("stop-recording-button"));
    stop_->setStyleSheet(filled);
    discard_ = new QPushButton(QStringLiteral("Discard"), buttonRow_);
    discard_->setObjectName(QStringLiteral("discard-recording-button"));
    discard_->setStyleSheet(text);
    starting_ = new QLabel(QStringLiteral("Starting…"), buttonRow_);
    starting_->setObjectName(QStringLiteral("recording-starting"));
    starting_->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 13px;"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), buttonRow_);
    cancel_->setObjectName(QStringLiteral("cancel-recording-button"));
    cancel_->setStyleSheet(text);
    for (QPushButton* button : {record_, stop_, discard_, cancel_}) {
        button->setCursor(Qt::PointingHandCursor);
    }
    buttons->addWidget(record_);
    buttons->addWidget(stop_);
    buttons->addWidget(discard_);
    buttons->addWidget(starting_);
    // The stretch takes up the free width, which puts Cancel at the right edge while the other
    // controls stay on the left.
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    column->addWidget(buttonRow_);

    connect(record_, &QPushButton::clicked, this, [this] {
        if (controller_) {
            controller_->startRecording(project_);
        }
    });
    connect(stop_, &QPushButton::clicked, this, &RecordingActionBar::onStop);
    // Discard and Cancel both end in cancelSession; they differ only in the phase that shows them,
    // recording for this one and countdown for the other.
    connect(discard_, &QPushButton::clicked, this, [this] {
        if (controller_) {
            controller_->cancelSession();
        }
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (controller_) {
            controller_->cancelSession();
        }
    });
    connect(&controller, &RecordingController::changed, this, &RecordingActionBar::rebuild);
    connect(&project, &ProjectState::changed, this, &RecordingActionBar::rebuild);
    // Sets the first state, since the bar may be created while a session is already under way.
    rebuild();
}

QString RecordingActionBar::elapsedText(int64_t elapsedMs) {
    // Part seconds are dropped and a negative time counts as zero: 65999 ms gives 65 s and
    // "01:05", -5 ms gives "00:00". Minutes are not wrapped into hours, so 6000000 ms reads
    // "100:00".
    const int64_t seconds = std::max<int64_t>(elapsedMs, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Safe to repeat at any time, as it derives everything from the controller and keeps no state
// between calls. Once the controller is gone the controls stay as they were last shown.
void RecordingActionBar::rebuild() {
    if (!controller_) {
        return;
    }
    const RecordingPhase phase = controller_->phase();
    const std::optional<QString>& message = controller_->errorMessage();
    // A missing message counts as empty text here, so an old error is also wiped from the label
    // when it is hidden.
    if (error_->text() != message.value_or(QString())) {
        error_->setText(message.value_or(QString()));
    }
    setShownInParent(error_, message.has_value());
    const bool recording = phase == RecordingPhase::recording;
    const bool countingDown = phase == RecordingPhase::countdown;
    setShownInParent(elapsedRow_, recording);
    const QString elapsed = elapsedText(controller_->elapsedMs());
    if (elapsed_->text() != elapsed) {
        elapsed_->setText(elapsed);
    }
    // Record is shown in every phase other than recording and countdown, so it stays in place,
    // only disabled, while the controller is busy.
    setShownInParent(record_, !recording && !countingDown);
    record_->setEnabled(!controller_->busy());
    setShownInParent(stop_, recording);
    setShownInParent(discard_, recording);
    setShownInParent(starting_, countingDown);
    setShownInParent(cancel_, countingDown);
}

void RecordingActionBar::onStop() {
    if (!controller_) {
        return;
    }
    // The continuation below is tied to the controller, not to this bar, and so can run after the
    // bar is deleted. It therefore captures a QPointer, which turns null by then, instead of
    // `this`.
    QPointer<RecordingActionBar> bar(this);
    controller_->stopRecording(project_).then(controller_.data(), [bar](AudioClip::Ptr clip) {
        // The panel may have closed (gone, or kept hidden) while the take was being saved.
        if (!bar || !bar->isVisible() || !clip) {
            return;
        }
        // The host is asked for only now, after the save, so it is the one current at that moment.
        // Both an empty function and a null host simply skip the notice.
        if (SnackbarHost* host = bar->snackbar_ ? bar->snackbar_() : nullptr) {
            host->showSnackbar(QStringLiteral("Recording added to timeline."), std::nullopt, kAddedNoticeMs);
        }
    });
}

}  // namespace orvelle
