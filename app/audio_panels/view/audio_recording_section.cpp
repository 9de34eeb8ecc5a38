/*
 * Turns RecordingController's state into a column of settings and passes the user's changes back
 * to it. A handler only calls the controller; the controller's changed signal then runs rebuild,
 * which compares each value with its widget and writes mostly just the differences, blocking
 * signals where a write could look like an edit. Separately, showing and hiding the section drive
 * the device listing and the idle monitor through open_, opening_ and monitoring_. The widgets
 * must all exist before the first rebuild, so the constructor calls it last.
 */
#include "audio_panels/view/audio_recording_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QHideEvent>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "audio/model/teleprompter_speed.h"
#include "audio/view/recording_input_level_meter.h"
#include "editors/view/editor_controls.h"
#include "editors/view/flow_layout.h"
#include "theme/view/elided_combo_box.h"
#include "theme/view/shown_in_parent.h"

namespace orvelle {

namespace {

constexpr int kWpmFieldWidth = 94;
// Used twice, as the gap to the right of the "WPM" label and as the extra space kept between the
// number and the label.
constexpr int kWpmLabelInset = 10;
constexpr int kScriptMinLines = 10;
constexpr int kScriptMaxLines = 20;

QLabel* greyNote(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 12px;"));
    return label;
}

}  // namespace

// Rows for all states are created once, and rebuild decides which are shown. The controller sits
// in a QPointer that turns null when it is destroyed, which is why each handler tests it before
// the call.
AudioRecordingSection::AudioRecordingSection(RecordingController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
    setObjectName(QStringLiteral("audio-recording-section"));
    // While a take runs every setting is disabled, and shows it: the panel's text colours would
    // otherwise draw the locked labels, chips and fields as if they still answered.
    setStyleSheet(QStringLiteral("QWidget:disabled { color: #64748B; }"
                                 " QPushButton[chip=\"true\"]:checked:disabled { background: #1E4A55;"
                                 " border-color: #1E4A55; color: #94A3B8; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    loading_ = greyNote(QStringLiteral("Loading input devices…"), this);
    loading_->setObjectName(QStringLiteral("input-devices-loading"));
    column->addWidget(loading_);

    // The note and its button share a wrapper, so hiding that one widget hides both and leaves no
    // gap from either.
    noDevicesRow_ = new QWidget(this);
    auto* noDevicesLayout = new QHBoxLayout(noDevicesRow_);
    noDevicesLayout->setContentsMargins(0, 0, 0, 0);
    noDevices_ = greyNote(QStringLiteral("No input devices found."), noDevicesRow_);
    noDevices_->setObjectName(QStringLiteral("no-input-devices"));
    retry_ = new QPushButton(QStringLiteral("Retry"), noDevicesRow_);
    retry_->setObjectName(QStringLiteral("retry-input-devices"));
    retry_->setCursor(Qt::PointingHandCursor);
    retry_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #22D3EE; border: none;"
                                         " padding: 4px 8px; } QPushButton:disabled { color: #64748B; }"));
    noDevicesLayout->addWidget(noDevices_, 1);
    noDevicesLayout->addWidget(retry_);
    column->addWidget(noDevicesRow_);

    // Wrapped for the same reason: the heading must not stay behind when the box is hidden.
    deviceColumn_ = new QWidget(this);
    auto* deviceLayout = new QVBoxLayout(deviceColumn_);
    deviceLayout->setContentsMargins(0, 0, 0, 0);
    deviceLayout->setSpacing(6);
    deviceLayout->addWidget(editorHeading(QStringLiteral("Input source"), deviceColumn_));
    devices_ = new ElidedComboBox(deviceColumn_);
    devices_->setObjectName(QStringLiteral("input-source"));
    devices_->setAccessibleName(QStringLiteral("Input source"));
    // The panel's width holds however long a device's name is: the box ends it with an ellipsis.
    devices_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    devices_->setMinimumContentsLength(8);
    deviceLayout->addWidget(devices_);
    column->addWidget(deviceColumn_);

    meter_ = new RecordingInputLevelMeter(this);
    column->addWidget(meter_);

    mute_ = new SwitchRow(QStringLiteral("Mute project audio while recording"), QStringLiteral("mute-project-audio"),
                          this);
    column->addWidget(mute_);
    auto* teleprompterColumn = new QWidget(this);
    auto* teleprompterLayout = new QVBoxLayout(teleprompterColumn);
    teleprompterLayout->setContentsMargins(0, 0, 0, 0);
    teleprompterLayout->setSpacing(2);
    teleprompter_ = new SwitchRow(QStringLiteral("Teleprompter"), QStringLiteral("teleprompter-switch"),
                                  teleprompterColumn);
    teleprompterLayout->addWidget(teleprompter_);
    teleprompterLayout->addWidget(greyNote(QStringLiteral("Show script beside the preview while recording"),
                                           teleprompterColumn));
    column->addWidget(teleprompterColumn);

    scriptBlock_ = new QWidget(this);
    scriptBlock_->setObjectName(QStringLiteral("teleprompter-script-block"));
    auto* scriptLayout = new QVBoxLayout(scriptBlock_);
    scriptLayout->setContentsMargins(0, 0, 0, 0);
    scriptLayout->setSpacing(8);
    scriptLayout->addWidget(editorHeading(QStringLiteral("Script"), scriptBlock_));
    script_ = new QPlainTextEdit(scriptBlock_);
    script_->setObjectName(QStringLiteral("teleprompter-script"));
    script_->setAccessibleName(QStringLiteral("Script"));
    script_->setPlaceholderText(QStringLiteral("Paste or type what you want to read…"));
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the field.
    script_->setTabChangesFocus(true);
    scriptLayout->addWidget(script_);
    scriptLayout->addWidget(greyNote(QStringLiteral("Reading speed"), scriptBlock_));
    auto* chipRow = new QWidget(scriptBlock_);
    auto* chips = new FlowLayout(chipRow, 6);
    // The order matters: rebuild compares chips_[i] with kTeleprompterSpeeds[i]. The speed is
    // captured by value because the loop variable is gone by the time a chip is clicked.
    for (TeleprompterSpeed speed : kTeleprompterSpeeds) {
        auto* chip = new ChoiceChip(teleprompterSpeedLabel(speed), chipRow);
        chip->setObjectName(QStringLiteral("speed-") + teleprompterSpeedLabel(speed).toLower());
        connect(chip, &QPushButton::clicked, this, [this, speed] {
            if (controller_) controller_->setTeleprompterSpeed(speed);
        });
        chips->addWidget(chip);
        chips_.push_back(chip);
    }
    // Has to be added after the presets, since rebuild takes the last entry of chips_ to be this
    // one.
    auto* custom = new ChoiceChip(QStringLiteral("Custom"), chipRow);
    custom->setObjectName(QStringLiteral("speed-custom"));
    connect(custom, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->selectCustomWpm();
    });
    chips->addWidget(custom);
    chips_.push_back(custom);
    wpm_ = new QLineEdit(chipRow);
    wpm_->setObjectName(QStringLiteral("custom-wpm"));
    wpm_->setAccessibleName(QStringLiteral("WPM"));
    wpm_->setFixedWidth(kWpmFieldWidth);
    // The field's label stays inside it after the number, so it says what it holds at its width.
    auto* wpmLabel = new QLabel(QStringLiteral("WPM"), wpm_);
    wpmLabel->setObjectName(QStringLiteral("custom-wpm-label"));
    // A click on the label lands in the field beneath it and puts the cursor there.
    wpmLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    wpmLabel->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 11px; background: transparent;"));
    // Applies the 11 px font now; the size hint read below would otherwise be measured with
    // another font and reserve the wrong width.
    wpmLabel->ensurePolished();
    auto* wpmInside = new QHBoxLayout(wpm_);
    wpmInside->setContentsMargins(0, 0, kWpmLabelInset, 0);
    wpmInside->addStretch(1);
    wpmInside->addWidget(wpmLabel);
    // Keeps typed digits from running under the label: a label 26 px wide would reserve 36 of the
    // field's 94 px.
    wpm_->setTextMargins(0, 0, wpmLabel->sizeHint().width() + kWpmLabelInset, 0);
    // ASCII digits only: "\d" would also let other scripts' digits through, which toInt refuses.
    wpm_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), wpm_));
    chips->addWidget(wpm_);
    scriptLayout->addWidget(chipRow);
    estimate_ = greyNote(QString(), scriptBlock_);
    estimate_->setObjectName(QStringLiteral("read-time-estimate"));
    scriptLayout->addWidget(estimate_);
    column->addWidget(scriptBlock_);
    column->addStretch(1);

    connect(retry_, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->refreshInputDevices();
    });
    // QComboBox emits activated for a choice by the user, not for setCurrentIndex, so rebuilding
    // does not select a device. The index is looked up in shownDevices_, the list the rows were
    // made from, because the controller's list may have moved on since.
    connect(devices_, &QComboBox::activated, this, [this](int index) {
        if (controller_ && index >= 0 && index < static_cast<int>(shownDevices_.size())) {
            controller_->selectInputDevice(shownDevices_[static_cast<std::size_t>(index)].id);
        }
    });
    connect(mute_->switchButton(), &SwitchButton::switchClicked, this, [this](bool on) {
        if (controller_) controller_->setMonitoringMute(on);
    });
    connect(teleprompter_->switchButton(), &SwitchButton::switchClicked, this, [this](bool on) {
        if (controller_) controller_->setTeleprompterEnabled(on);
    });
    // Runs for the user's edits only, since rebuild blocks the field's signals while it writes.
    // The height is fitted first and does not depend on the controller.
    connect(script_, &QPlainTextEdit::textChanged, this, [this] {
        fitScriptHeight();
        if (controller_) controller_->setTeleprompterScript(script_->toPlainText());
    });
    // textEdited leaves out changes made by setText, so writing the stored speed back is not taken
    // for typing.
    connect(wpm_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (controller_) controller_->setCustomWpmText(text);
    });
    // A cleared field changes nothing, so no notification brings the stored speed back; leaving
    // the field does.
    connect(wpm_, &QLineEdit::editingFinished, this, &AudioRecordingSection::syncWpmField);
    connect(&controller, &RecordingController::changed, this, &AudioRecordingSection::rebuild);
    // rebuild fits the height only when it replaces the script, so a script that already matches,
    // such as an empty one, needs this call to get its size.
    fitScriptHeight();
    rebuild();
}

// Marks the start of an opening and queues its work with a zero timer, so showing the panel does
// not wait for the device listing. A second show event while open_ is set queues nothing.
void AudioRecordingSection::showEvent(QShowEvent* event) {
    // A window restored is the same opening.
    if (!event->spontaneous() && !open_) {
        open_ = true;
        // After the first frame, if this opening still lasts: the devices, then the idle monitor.
        QPointer<AudioRecordingSection> self(this);
        // The new count is captured as this opening's ticket. Show, hide and show again before the
        // timer fires takes opening_ to 1, 2 and 3: the first callback holds 1 and returns,
        // although open_ is true again, and only the one holding 3 goes on.
        QTimer::singleShot(0, this, [self, opening = ++opening_] {
            if (!self || !self->controller_ || self->opening_ != opening || !self->open_) {
                return;
            }
            self->controller_->refreshInputDevices();
            // Everything is tested again because refreshInputDevices can notify listeners, and one
            // of them might close or delete the section before the call returns.
            if (self && self->controller_ && self->opening_ == opening && self->open_ && !self->monitoring_) {
                // Set before the call, so that if starting leads to the section being hidden,
                // stopMonitoring already knows there is a monitor to stop.
                self->monitoring_ = true;
                self->controller_->startInputMonitoring();
            }
        });
    }
    QWidget::showEvent(event);
}

// A spontaneous hide, such as minimising the window, is not a closing: the opening and its monitor
// carry on. For a real one, raising opening_ cancels a start still in the queue, and open_ is
// cleared before the stop so that code run by it sees the section as closed.
void AudioRecordingSection::hideEvent(QHideEvent* event) {
    if (!event->spontaneous() && open_) {
        open_ = false;
        ++opening_;
        stopMonitoring();
    }
    QWidget::hideEvent(event);
}

// The flag is cleared before the call, so a nested or repeated stop does nothing and each start is
// matched by at most one stop.
void AudioRecordingSection::stopMonitoring() {
    if (monitoring_ && controller_) {
        monitoring_ = false;
        controller_->stopInputMonitoring();
    }
}

// A section destroyed while open has to stop its monitor here: once this destructor has run, a
// hide from QWidget's own no longer reaches hideEvent above. With the controller already gone
// there is nothing to stop.
AudioRecordingSection::~AudioRecordingSection() {
    if (!controller_) {
        return;
    }
    // The monitor's stop notifies: this section no longer listens.
    disconnect(controller_, nullptr, this, nullptr);
    if (monitoring_) {
        controller_->stopInputMonitoring();
    }
}

// The time is taken as given and not worked out from the other two values. 150 words at 130 wpm
// take about 69231 ms, which reads as 1:09. Zero or negative word counts give the dash.
QString AudioRecordingSection::estimateText(int words, int64_t readTimeMs, int wordsPerMinute) {
    if (words <= 0) {
        return QStringLiteral("Estimated read time: —");
    }
    return QStringLiteral("Estimated read time: %1 (%2 words @ %3 wpm)")
        .arg(teleprompterReadTimeText(readTimeMs))
        .arg(words)
        .arg(wordsPerMinute);
}

// The layout behind QPlainTextEdit reports the document's height in lines, not pixels, so it can
// be clamped directly: 3 lines give 10, 14 stay 14, and 50 give 20 with the rest reached by
// scrolling. With 16 px lines, a document margin of 4, a frame of 1 and no contents margins, 14
// lines come to 224 + 8 + 2 = 234 px.
void AudioRecordingSection::fitScriptHeight() {
    const int lines = static_cast<int>(script_->document()->size().height());
    const int shown = std::min(std::max(lines, kScriptMinLines), kScriptMaxLines);
    const QMargins margins = script_->contentsMargins();
    const int height = shown * script_->fontMetrics().lineSpacing() + margins.top() + margins.bottom() +
                       2 * static_cast<int>(script_->document()->documentMargin()) + 2 * script_->frameWidth();
    // The current height alone could match by chance before it was ever fixed, so the minimum is
    // compared too. Skipping an equal height spares a new layout at each keystroke.
    if (script_->height() != height || script_->minimumHeight() != height) {
        script_->setFixedHeight(height);
    }
}

// Compares text, not numbers, so a typed "0130" becomes "130" once 130 is stored. Called from
// rebuild and when the field is left.
void AudioRecordingSection::syncWpmField() {
    if (!controller_) {
        return;
    }
    const QString stored = QString::number(controller_->customWpm());
    if (wpm_->text() != stored) {
        const QSignalBlocker quiet(wpm_);
        wpm_->setText(stored);
        wpm_->setCursorPosition(static_cast<int>(stored.size()));
    }
}

// Shows one of three things: the loading note until the list is loaded, the empty note with Retry,
// or the device box. The meter goes by the list alone, so it does not wait for the loaded flag.
// Needs a live controller, which rebuild has checked.
void AudioRecordingSection::rebuildDevices(bool busy) {
    const bool loaded = controller_->inputDevicesLoaded();
    const std::vector<AudioInputDevice>& devices = controller_->inputDevices();
    setShownInParent(loading_, !loaded);
    setShownInParent(noDevicesRow_, loaded && devices.empty());
    retry_->setEnabled(!busy);
    setShownInParent(deviceColumn_, loaded && !devices.empty());
    setShownInParent(meter_, !devices.empty());
    meter_->setLevels(controller_->inputLevel(), controller_->inputPeak());
    devices_->setEnabled(!busy);
    // The sizes are compared first because this form of std::equal reads as many entries from
    // shownDevices_ as devices has. Labels count too, so a renamed device refreshes the box.
    const bool sameList = devices.size() == shownDevices_.size() &&
                          std::equal(devices.begin(), devices.end(), shownDevices_.begin(),
                                     [](const AudioInputDevice& a, const AudioInputDevice& b) {
                                         return a.id == b.id && a.label == b.label;
                                     });
    // The list is replaced only when it changed, never under an open popup for the level's sake.
    if (!sameList) {
        const QSignalBlocker quiet(devices_);
        devices_->clear();
        for (const AudioInputDevice& device : devices) {
            // A device without a label is listed by its id, so no row is blank.
            devices_->addItem(device.label.isEmpty() ? device.id : device.label, device.id);
        }
        // Kept in step with the rows, because the activated handler turns a row number into an id
        // through this copy.
        shownDevices_ = devices;
    }
    // No devices means no current row; otherwise the first row stands in when nothing is selected
    // or the selected id is not listed. With devices a, b and c, a selected c gives 2 and an
    // absent d gives 0. The loop has no early exit, so the last of several equal ids would win.
    int chosen = devices.empty() ? -1 : 0;
    const std::optional<QString>& selected = controller_->selectedInputDeviceId();
    for (std::size_t index = 0; selected && index < devices.size(); ++index) {
        if (devices[index].id == *selected) {
            chosen = static_cast<int>(index);
        }
    }
    if (devices_->currentIndex() != chosen) {
        const QSignalBlocker quiet(devices_);
        devices_->setCurrentIndex(chosen);
    }
}

// Runs at each notification, including those that this section's own handlers cause and those that
// only bring new meter levels. That is why the steps below compare before they write: an
// unconditional write would disturb a field or popup in use.
void AudioRecordingSection::rebuild() {
    if (!controller_) {
        return;
    }
    RecordingController& controller = *controller_;
    const bool busy = controller.busy();
    rebuildDevices(busy);
    if (mute_->switchButton()->isChecked() != controller.monitoringMute()) {
        mute_->setOn(controller.monitoringMute());
    }
    mute_->setEnabled(!busy);
    if (teleprompter_->switchButton()->isChecked() != controller.teleprompterEnabled()) {
        teleprompter_->setOn(controller.teleprompterEnabled());
    }
    teleprompter_->setEnabled(!busy);
    // Only the visibility changes; the script stays in the field and in the controller while the
    // teleprompter is off.
    setShownInParent(scriptBlock_, controller.teleprompterEnabled());

    // After a keystroke the controller already has this text, so the field is left alone with its
    // cursor and undo history, both of which setPlainText would reset. Blocked signals keep a
    // replaced text from returning as an edit, but also skip the textChanged handler, so the
    // height is fitted here.
    if (script_->toPlainText() != controller.teleprompterScript()) {
        const QSignalBlocker quiet(script_);
        script_->setPlainText(controller.teleprompterScript());
        script_->moveCursor(QTextCursor::End);
        fitScriptHeight();
    }
    script_->setReadOnly(busy);
    script_->setEnabled(!busy);
    for (std::size_t index = 0; index < chips_.size(); ++index) {
        const bool custom = index + 1 == chips_.size();
        // The last chip is settled by the first branch, so kTeleprompterSpeeds is never indexed
        // with its position, which lies one past the presets. While custom speed is on, no preset
        // is selected, whatever teleprompterSpeed returns.
        const bool selected = custom ? controller.useCustomWpm()
                                     : !controller.useCustomWpm() &&
                                           controller.teleprompterSpeed() == kTeleprompterSpeeds[index];
        if (chips_[index]->isChecked() != selected) {
            chips_[index]->setChecked(selected);
        }
        chips_[index]->setEnabled(!busy);
    }
    setShownInParent(wpm_, controller.useCustomWpm());
    wpm_->setEnabled(!busy);
    // While the field is being typed in, only a stored value other than the typed number is
    // written back (a clamp), so an empty field under the cursor stays empty.
    if (!wpm_->hasFocus() || !wpm_->text().isEmpty()) {
        syncWpmField();
    }
    const QString estimate = estimateText(controller.teleprompterWordCount(), controller.teleprompterReadTimeMs(),
                                          controller.wordsPerMinute());
    // Notifications for the meter leave the estimate as it was, and skipping the equal text saves
    // laying out the wrapped label again.
    if (estimate_->text() != estimate) {
        estimate_->setText(estimate);
    }
}

}  // namespace orvelle
