// The Record panel, the countdown overlay and the teleprompter offscreen, over a real
// RecordingController on the null recorder with time moved by hand, driven with Qt Test's input.
#include <gtest/gtest.h>

#include <functional>

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

#include "audio/model/null_audio_recorder.h"
#include "audio/model/recording_controller.h"
#include "audio/paint/recording_input_level_meter_painter.h"
#include "audio_panels/view/audio_recording_section.h"
#include "audio_panels/view/record_right_panel.h"
#include "audio_panels/view/recording_action_bar.h"
#include "audio/view/recording_countdown_overlay.h"
#include "audio/view/recording_input_level_meter.h"
#include "audio/view/recording_teleprompter_panel.h"
#include "audio/view/teleprompter_display.h"
#include "editors/view/editor_controls.h"
#include "shell/view/snackbar_host.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/manual_recording_clock.h"
#include "support/process_support.h"
#include "support/studio_program.h"
#include "support/studio_state_fixture.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Builds the controller over the null recorder with two devices before each test; the panel itself
// waits for openPanel, so a test can swap the devices first. The order of the fields matters on
// teardown. They go in reverse, so the window takes the panel with it while the controller the
// panel refers to still exists, and the controller with its recorder goes before the clock they
// read.
class RecordPanel : public ::testing::Test {
protected:
    RecordPanel() { makeController({{QStringLiteral("Null/Microphone"), QStringLiteral("Microphone")},
                                    {QStringLiteral("Null/Headset"), QStringLiteral("Headset")}}); }

    // Replaces the controller with one over the given devices and points recorder at the new one's
    // recorder. The preference file stays the same within a test, so a device chosen under one
    // controller is known to the next. A panel holds a reference to its controller, so no panel
    // may be open over the old one here.
    void makeController(std::vector<AudioInputDevice> devices) {
        auto owned = std::make_unique<NullAudioRecorder>([this] { return clock.now(); });
        owned->devices = std::move(devices);
        // The raw pointer is kept because ownership moves into the controller two lines on; it is
        // valid only as long as that controller lives.
        recorder = owned.get();
        RecordingControllerServices services;
        services.recorder = std::move(owned);
        services.clock = clock.clock();
        services.preferenceFile = folders.roaming() + QStringLiteral("/audio_input.json");
        controller = std::make_unique<RecordingController>(&studio.analytics(), std::move(services));
    }

    // The panel in a window with the studio's snack bar, shown and past its first frame.
    void openPanel() {
        // A second call in the same test destroys the earlier window here, along with its snack
        // bar and any panel still in it. The QPointers then read null until they are set below.
        window = std::make_unique<QWidget>();
        window->resize(340, 900);
        snackbar = new SnackbarHost(window.get());
        // The snack bar is handed over as a function that reads the QPointer at the time of the
        // call, so it yields null once the window has taken the snack bar down.
        panel = new RecordRightPanel(studio.studio(), *controller, project, [this] { return snackbar.data(); },
                                     window.get());
        panel->setGeometry(0, 0, 340, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Devices arrive after the window is shown, so a test that looked at the device box sooner
        // might see the loading state. A failed ASSERT leaves only this helper, which is why the
        // tests wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil([&] { return controller->inputDevicesLoaded(); }));
    }

    AudioRecordingSection& section() { return *panel->section(); }
    RecordingActionBar& bar() { return *panel->actionBar(); }
    // Asks whether the widget would be visible if the panel were, so the answer comes from the
    // panel's own show and hide decisions and not from the state of the window. It needs a live
    // panel.
    bool shown(QWidget* widget) { return widget->isVisibleTo(panel); }
    // A disabled button swallows a click silently, so the state is checked first and the failure
    // is reported here and not at some later expectation.
    void click(QWidget* widget) {
        ASSERT_TRUE(shown(widget) && widget->isEnabled());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    void clickSwitch(SwitchRow* row) { click(row->switchButton()); }

    ScopedUserFolders folders;
    StudioFixture studio;
    ManualRecordingClock clock;
    ProjectState project{&studio.analytics()};
    NullAudioRecorder* recorder = nullptr;
    std::unique_ptr<RecordingController> controller;
    std::unique_ptr<QWidget> window;
    QPointer<SnackbarHost> snackbar;
    QPointer<RecordRightPanel> panel;
};

}  // namespace

// Walks one session from idle through countdown and recording to discard and back to idle. At each
// phase it checks the action bar, the lock on the settings and the overlay's text together, since
// all three follow the same controller.
TEST_F(RecordPanel, EachPhaseShowsItsButtonsDisablesTheSettingsAndDrivesTheOverlay) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    QWidget preview;
    preview.resize(640, 360);
    RecordingCountdownOverlay overlay(*controller, &preview);
    overlay.resize(preview.size());
    // The overlay covers the whole preview, so it has to let the mouse through to what lies
    // beneath.
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));

    // True only when the device box, the mute row and the teleprompter row are all enabled.
    const auto settingsEnabled = [&] {
        return section().deviceBox()->isEnabled() && section().muteRow()->isEnabled() &&
               section().teleprompterRow()->isEnabled();
    };
    EXPECT_TRUE(shown(bar().recordButton()) && bar().recordButton()->isEnabled());
    EXPECT_FALSE(shown(bar().stopButton()) || shown(bar().cancelButton()) || shown(bar().elapsedLabel()));
    EXPECT_TRUE(settingsEnabled());
    EXPECT_EQ(overlay.shownText(), QString());

    click(bar().recordButton());
    ASSERT_EQ(controller->phase(), RecordingPhase::countdown);
    EXPECT_FALSE(shown(bar().recordButton()));
    EXPECT_TRUE(shown(bar().startingLabel()) && shown(bar().cancelButton()));
    // Spelled out with OR, because each of the three has to be disabled: one that stayed enabled
    // would make the expression true.
    EXPECT_FALSE(section().deviceBox()->isEnabled() || section().muteRow()->isEnabled() ||
                 section().teleprompterRow()->isEnabled());
    // The first text is read before time moves. The three steps of 1000 ms then give "2", "1" and
    // "REC", so the countdown lasts 3000 ms and the recording phase begins with the last step.
    std::vector<QString> countdown{overlay.shownText()};
    for (int step = 0; step < 3; ++step) {
        clock.advance(1000);
        countdown.push_back(overlay.shownText());
    }
    EXPECT_EQ(countdown, (std::vector<QString>{"3", "2", "1", "REC"}));

    ASSERT_EQ(controller->phase(), RecordingPhase::recording);
    EXPECT_TRUE(shown(bar().stopButton()) && shown(bar().discardButton()) && shown(bar().elapsedLabel()));
    EXPECT_FALSE(shown(bar().recordButton()) || shown(bar().cancelButton()));
    // Two seconds of sound at 48 kHz are fed while the clock moves 65 s. The label must read
    // 01:05, so it follows the clock and not the number of samples.
    recorder->feed(std::vector<int16_t>(48000 * 2, 2000));
    clock.advance(65000);
    EXPECT_EQ(bar().elapsedLabel()->text(), QStringLiteral("01:05"));
    EXPECT_FALSE(settingsEnabled());

    click(bar().discardButton());
    // Discarding ends through the event loop, so the idle phase is waited for and not expected
    // right after the click.
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == RecordingPhase::idle; }));
    EXPECT_TRUE(shown(bar().recordButton()) && bar().recordButton()->isEnabled());
    EXPECT_TRUE(settingsEnabled());
    EXPECT_EQ(overlay.shownText(), QString());
    // 6,059,999 ms are 6059 whole seconds, that is 100 minutes and 59 seconds. The last 999 ms are
    // dropped, not rounded up, and the minutes run past 99 without turning into hours.
    EXPECT_EQ(RecordingActionBar::elapsedText(6000 * 1000 + 59999), QStringLiteral("100:59"));
}

// Compares pictures, not only the enabled flag: a setting can be disabled and still be drawn
// exactly as before, which would leave the user clicking on it in vain.
TEST_F(RecordPanel, TheSettingsLockedDuringATakeLookLocked) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    clickSwitch(section().teleprompterRow());
    section().scriptField()->setPlainText(QStringLiteral("one two three"));
    // Choosing chip 1 gives one checked and one unchecked chip to compare, as the two may be
    // styled differently when they are locked.
    click(section().speedChip(1));
    struct Shown {
        const char* name;
        QWidget* widget;
        QImage idle;
    };
    std::vector<Shown> shownSettings{{"mute switch", section().muteRow()->switchButton(), {}},
                                     {"mute label", section().muteRow()->label(), {}},
                                     {"chosen speed chip", section().speedChip(1), {}},
                                     {"other speed chip", section().speedChip(0), {}},
                                     {"script", section().scriptField(), {}}};
    // Layout and repaints left over from the clicks have to be done before the reference pictures
    // are taken, or the later comparison would see those changes too.
    drainEvents();
    for (Shown& each : shownSettings) each.idle = each.widget->grab().toImage();
    click(bar().recordButton());
    ASSERT_EQ(controller->phase(), RecordingPhase::countdown);
    drainEvents();
    for (const Shown& each : shownSettings) {
        EXPECT_FALSE(each.widget->isEnabled()) << each.name;
        EXPECT_FALSE(each.widget->grab().toImage() == each.idle) << each.name << " looks the same while it is locked";
    }
    controller->cancelSession();
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == RecordingPhase::idle; }));
    drainEvents();
    for (const Shown& each : shownSettings) {
        // The pictures must match the idle ones exactly, so a lock that left any trace in the
        // style after the session would show up here.
        EXPECT_TRUE(each.widget->grab().toImage() == each.idle) << each.name << " does not look as before the take";
    }
}

// Follows a take that is kept: Stop leads to the finishing phase, the clip lands on the timeline
// and the snack bar announces it.
TEST_F(RecordPanel, StopAnnouncesTheClipAndAFinishingTakeKeepsRecordDisabled) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    click(bar().recordButton());
    // Runs the whole three-second countdown in one step.
    clock.advance(3000);
    ASSERT_EQ(controller->phase(), RecordingPhase::recording);
    recorder->feed(std::vector<int16_t>(48000, 3000));
    click(bar().stopButton());
    // This holds straight after the click because no event loop has run in between; the wait below
    // is what lets the saving complete.
    EXPECT_EQ(controller->phase(), RecordingPhase::finishing);
    EXPECT_TRUE(shown(bar().recordButton()));
    EXPECT_FALSE(bar().recordButton()->isEnabled()) << "Record stays visible but disabled while saving";
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == RecordingPhase::idle; }, 60000));
    ASSERT_EQ(project.timeline()->audioClips->size(), 1u);
    // Waited for separately, so the test does not depend on the notice being shown by the moment
    // the phase turns idle.
    ASSERT_TRUE(waitUntil([&] { return snackbar->text() == QStringLiteral("Recording added to timeline."); }));
    EXPECT_EQ(snackbar->hidesAfterMs(), 4000);
}

// Saving belongs to the controller and the notice to the panel. Closing the panel in the finishing
// phase must therefore lose the notice but not the clip, whichever way the panel is closed.
TEST_F(RecordPanel, ThePanelClosedBeforeStopFinishesShowsNothingLater) {
    // Gone, or kept hidden by the shell for its next opening.
    const std::pair<const char*, std::function<void(RecordRightPanel&)>> closings[] = {
        {"deleted", [](RecordRightPanel& closed) { delete &closed; }},
        {"hidden", [](RecordRightPanel& closed) { closed.hide(); }},
    };
    for (const auto& [how, close] : closings) {
        SCOPED_TRACE(how);
        ASSERT_NO_FATAL_FAILURE(openPanel());
        // Both rounds share one project, so the second starts with the first round's clip already
        // there. Counting before the take lets each round expect exactly one more.
        const std::size_t clips = project.timeline()->audioClips->size();
        click(bar().recordButton());
        clock.advance(3000);
        recorder->feed(std::vector<int16_t>(48000, 3000));
        click(bar().stopButton());
        // In the deleted case the panel pointer is null from here on, so the rest of the round
        // uses only the controller, the project and the snack bar. The snack bar is a child of the
        // window and outlives the panel.
        close(*panel);
        ASSERT_TRUE(waitUntil([&] { return controller->phase() == RecordingPhase::idle; }, 60000));
        EXPECT_EQ(project.timeline()->audioClips->size(), clips + 1) << "the take is saved all the same";
        // Gives a late notice the chance to appear; without it the empty text could merely mean
        // that the notice was still queued.
        drainEvents();
        EXPECT_TRUE(snackbar->text().isEmpty()) << "no notice from a panel that is closed";
    }
}

// The shell keeps the panel between openings: the idle input monitor runs only while it shows.
TEST_F(RecordPanel, EachOpeningRunsTheIdleMonitorAndEachClosingStopsIt) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    // The second round starts from the show() at the end of the first, so it covers reopening a
    // kept panel as well as the first opening.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(waitUntil([&] { return recorder->activePath().has_value(); })) << "no idle monitor while it shows";
        // Noted before the panel is hidden, so that only a listing made after this point can
        // satisfy the wait after show().
        const int listings = recorder->listings;
        panel->hide();
        EXPECT_TRUE(waitUntil([&] { return !recorder->activePath(); })) << "the monitor ran on behind the closed panel";
        panel->show();
        ASSERT_TRUE(waitUntil([&] { return recorder->listings > listings; })) << "the opening listed no devices";
    }
}

// Covers a computer without inputs, then one where a device turns up. Record stays clickable with
// an empty list, because it looks for devices itself and can explain the failure in the bar.
TEST_F(RecordPanel, WithoutDevicesItOffersRetryHidesTheMeterAndRecordStillChecks) {
    // Replaces the two-device controller from the fixture's constructor, before any panel refers
    // to it.
    makeController({});
    ASSERT_NO_FATAL_FAILURE(openPanel());
    EXPECT_FALSE(shown(section().loadingLabel()));
    EXPECT_TRUE(shown(section().noDevicesLabel()));
    EXPECT_EQ(section().noDevicesLabel()->text(), QStringLiteral("No input devices found."));
    EXPECT_FALSE(shown(section().meter()));
    EXPECT_FALSE(shown(section().deviceBox()));
    int listings = recorder->listings;
    click(section().retryButton());
    EXPECT_GT(recorder->listings, listings);

    listings = recorder->listings;
    click(bar().recordButton());
    // Exactly one more listing: the click does not rely on the list that Retry has just fetched.
    // With nothing found, no countdown starts and the phase stays idle.
    EXPECT_EQ(recorder->listings, listings + 1) << "Record lists the devices once more";
    EXPECT_EQ(controller->phase(), RecordingPhase::idle);
    EXPECT_TRUE(shown(bar().errorLabel()));
    EXPECT_EQ(bar().errorLabel()->text(), QStringLiteral("No audio input devices were found on this computer."));

    // A device plugged in: Retry lists it.
    recorder->devices = {{QStringLiteral("Null/Mic"), QStringLiteral("Mic")}};
    // The same button now finds one device, and the device box and meter must replace the notice
    // without the panel being reopened.
    click(section().retryButton());
    EXPECT_TRUE(shown(section().deviceBox()) && shown(section().meter()));
    EXPECT_FALSE(shown(section().noDevicesLabel()));
}

// Covers the text shown for a device without a label, then a saved choice that no longer exists
// when the panel is next opened.
TEST_F(RecordPanel, DevicesShowTheirLabelOrIdAndAVanishedSavedDeviceShowsTheFirst) {
    makeController({{QStringLiteral("Null/Unnamed"), QString()}, {QStringLiteral("Null/Desk"), QStringLiteral("Desk")}});
    ASSERT_NO_FATAL_FAILURE(openPanel());
    QComboBox* box = section().deviceBox();
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("Null/Unnamed")) << "an empty label shows the id";
    EXPECT_EQ(box->itemText(1), QStringLiteral("Desk"));
    box->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user. The
    // signal is sent by hand so that the panel passes the choice to the controller, which saves
    // it.
    emit box->activated(1);
    EXPECT_EQ(controller->selectedInputDeviceId(), QStringLiteral("Null/Desk"));
    // The saved device unplugged: the next start of the panel shows the first device.
    window.reset();
    // The new controller reads the preference file that holds Null/Desk, which is not in this
    // list. The earlier first device now stands second, so the check below proves that the
    // fallback goes by position in the current list.
    makeController({{QStringLiteral("Null/Other"), QStringLiteral("Other")}, {QStringLiteral("Null/Unnamed"), QString()}});
    ASSERT_NO_FATAL_FAILURE(openPanel());
    EXPECT_EQ(section().deviceBox()->currentIndex(), 0);
    EXPECT_EQ(section().deviceBox()->currentText(), QStringLiteral("Other"));
}

// Checks the two fields by their pixels, because the text property of a combo box keeps the whole
// name however it is drawn.
TEST_F(RecordPanel, ALongDeviceNameIsCutWithAnEllipsisAndTheSpeedFieldShowsItsLabel) {
    const QString name = QStringLiteral("USB Audio Device: Blue Yeti Stereo Microphone, Analog Input (hw:2,0)");
    makeController({{QStringLiteral("Null/Yeti"), name}});
    ASSERT_NO_FATAL_FAILURE(openPanel());
    QComboBox* box = section().deviceBox();
    ASSERT_TRUE(shown(box));
    EXPECT_EQ(box->currentText(), name) << "the choice keeps the whole name";
    // Describes the box to its style as a plain, framed, non-editable one, to learn how wide the
    // area for the text is. That width decides where the name has to be cut.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    // If the name fitted, nothing would be cut and the comparison below would pass without testing
    // anything.
    ASSERT_GT(box->fontMetrics().horizontalAdvance(name), field.width()) << "the name must not fit for this case";
    // What the box must look like: the same box holding the name already cut to its room.
    QComboBox cut(box->parentWidget());
    // Sharing the parent, the object name and the geometry makes the same style sheet rules apply,
    // so the text is the only thing in which the two boxes can differ.
    cut.setObjectName(box->objectName());
    cut.addItem(box->fontMetrics().elidedText(name, Qt::ElideRight, field.width()));
    cut.setGeometry(box->geometry());
    // A child added to a window that is already shown stays hidden until it is shown itself.
    cut.show();
    drainEvents();
    const QImage shownBox = box->grab().toImage();
    const QImage expected = cut.grab().toImage();
    ASSERT_EQ(shownBox.size(), expected.size());
    EXPECT_TRUE(shownBox == expected) << "the box cuts the name off instead of ending it with an ellipsis";

    // The custom speed's field names what it holds beside the number.
    clickSwitch(section().teleprompterRow());
    // Chip 3 is the custom speed: it reveals the number field, which starts at 190.
    click(section().speedChip(3));
    QLineEdit* wpm = section().wpmField();
    ASSERT_TRUE(shown(wpm));
    ASSERT_EQ(wpm->text(), QStringLiteral("190"));
    drainEvents();
    const QImage wpmImage = wpm->grab().toImage();
    // Looks at the right half only, away from the number. The inset of 4 pixels above and below
    // and 6 at the right keeps the frame out of the measurement. In a picture 94 pixels wide it
    // covers columns 47 to 87.
    const QRect rightHalf(wpmImage.width() / 2, 4, wpmImage.width() / 2 - 6, wpmImage.height() - 8);
    EXPECT_GT(lightShare(wpmImage, rightHalf), 0.03) << "no \"WPM\" beside the number";
    EXPECT_EQ(wpm->width(), 94);
}

// Drives the teleprompter settings with real key presses and clicks and checks that each one
// reaches the controller. Switching the teleprompter off may only hide the block; the script and
// the speed must survive.
TEST_F(RecordPanel, TheTeleprompterSettingsTypedAndSwitchedOffKeepTheScriptAndSpeed) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    EXPECT_FALSE(shown(section().scriptBlock()));
    clickSwitch(section().teleprompterRow());
    ASSERT_TRUE(controller->teleprompterEnabled());
    ASSERT_TRUE(shown(section().scriptBlock()));
    EXPECT_EQ(section().estimateLabel()->text(), QStringLiteral("Estimated read time: —"));

    section().scriptField()->setFocus();
    QTest::keyClicks(section().scriptField(), QStringLiteral("one two three"));
    EXPECT_EQ(controller->teleprompterScript(), QStringLiteral("one two three"));
    // 3 words at 160 a minute take 1.125 s, shown as 0:01.
    EXPECT_EQ(section().estimateLabel()->text(), QStringLiteral("Estimated read time: 0:01 (3 words @ 160 wpm)"));
    click(section().speedChip(0));
    EXPECT_EQ(controller->wordsPerMinute(), 130);
    EXPECT_TRUE(section().speedChip(0)->isChecked());
    EXPECT_FALSE(section().speedChip(1)->isChecked());
    EXPECT_FALSE(shown(section().wpmField()));

    click(section().speedChip(3));
    ASSERT_TRUE(shown(section().wpmField()));
    EXPECT_EQ(section().wpmField()->text(), QStringLiteral("190"));
    QLineEdit* wpm = section().wpmField();
    wpm->setFocus();
    // With 190 selected, the first digit typed replaces it instead of adding to it. The x is
    // refused, so "2x5" leaves 25.
    wpm->selectAll();
    QTest::keyClicks(wpm, QStringLiteral("2x5"));
    // A digit of another script is refused like the letter.
    QString arabicThree(QChar(0x0663));
    int position = 0;
    // The validator is asked directly, because a refused key leaves no trace in the text. It takes
    // both arguments by reference, hence the named variables.
    EXPECT_EQ(wpm->validator()->validate(arabicThree, position), QValidator::Invalid);
    EXPECT_EQ(wpm->text(), QStringLiteral("25"));
    EXPECT_EQ(controller->wordsPerMinute(), 25);
    // Cleared: the speed stays, and the stored number comes back when the field is left.
    wpm->selectAll();
    QTest::keyClick(wpm, Qt::Key_Backspace);
    EXPECT_EQ(wpm->text(), QString());
    // An empty field holds no number, so the controller keeps the last one, and the custom choice
    // stays on as well.
    EXPECT_EQ(controller->wordsPerMinute(), 25);
    EXPECT_TRUE(controller->useCustomWpm());
    // Moving the focus to the script is what makes the number field give up its empty state and
    // show the stored 25 again.
    section().scriptField()->setFocus();
    EXPECT_EQ(wpm->text(), QStringLiteral("25"));

    clickSwitch(section().teleprompterRow());
    EXPECT_FALSE(shown(section().scriptBlock()));
    EXPECT_EQ(controller->teleprompterScript(), QStringLiteral("one two three"));
    EXPECT_EQ(controller->wordsPerMinute(), 25);
    clickSwitch(section().teleprompterRow());
    EXPECT_EQ(section().scriptField()->toPlainText(), QStringLiteral("one two three"));

    // The mute switch goes to the controller.
    clickSwitch(section().muteRow());
    // One click turns monitoring mute off, so it is on to begin with.
    EXPECT_FALSE(controller->monitoringMute());
}

// Guards against a panel that writes the script back into the field at every notification:
// setPlainText would send the cursor to the start in the middle of a word.
TEST_F(RecordPanel, ANotificationWhileTypingKeepsTheFieldAndItsCursor) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    clickSwitch(section().teleprompterRow());
    QPlainTextEdit* field = section().scriptField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Hello world"));
    QTextCursor cursor = field->textCursor();
    // Position 5 is just behind "Hello", neither the start nor the end, so a cursor moved to
    // either would be noticed.
    cursor.setPosition(5);
    field->setTextCursor(cursor);
    recorder->setAmplitudeDbfs(-12.0);
    clock.advance(500);  // level samples notify the controller's listeners
    EXPECT_EQ(field->textCursor().position(), 5);
    EXPECT_TRUE(field->hasFocus());
    // Typing once more proves that the position is really in use: the comma has to land between
    // the two words.
    QTest::keyClicks(field, QStringLiteral(","));
    EXPECT_EQ(controller->teleprompterScript(), QStringLiteral("Hello, world"));
}

TEST(RecordingInputLevelMeterPainter, LitSegmentsPeakAndBands) {
    // The level times 24 segments is rounded up: 0.5 gives 12, 0.99 gives 23.76 and so 24, and
    // 0.01 gives 0.24 and so 1. Values above 1 light all 24, while negative ones and NaN light
    // none.
    const struct {
        double level;
        int lit;
    } levels[] = {{0.0, 0}, {0.5, 12}, {0.99, 24}, {1.0, 24}, {7.0, 24}, {-1.0, 0}, {std::nan(""), 0}, {0.01, 1}};
    for (const auto& row : levels) {
        EXPECT_EQ(RecordingInputLevelMeterPainter::litCount(row.level), row.lit) << row.level;
    }
    // Each comparison adds 0 or 1. The expected 15, 5 and 4 add up to 24, so no segment is left
    // with a colour outside the three bands.
    int green = 0, amber = 0, red = 0;
    for (int index = 0; index < 24; ++index) {
        const QRgb band = RecordingInputLevelMeterPainter::bandColour(index);
        green += band == RecordingInputLevelMeterPainter::kGreen;
        amber += band == RecordingInputLevelMeterPainter::kAmber;
        red += band == RecordingInputLevelMeterPainter::kRed;
    }
    EXPECT_EQ(green, 15);
    EXPECT_EQ(amber, 5);
    EXPECT_EQ(red, 4);
}

// The meter as drawn: at 0.5 the first 12 segments lit, the rest dark; a peak of 0.99 outlines
// the last in white.
TEST(RecordingInputLevelMeter, DrawsTheLevelAndThePeak) {
    RecordingInputLevelMeter meter;
    meter.resize(310, 40);
    meter.setLevels(0.5, 0.99);
    meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
    const QImage shot = meter.segments()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // 24 segments have 23 gaps of 2 pixels between them, 46 in all. In a picture 310 pixels wide
    // each segment gets 264 / 24 = 11, and one starts every 13 pixels.
    const double width = (shot.width() - 46.0) / 24.0;
    // Samples the centre of a segment. With a width of 11, segment 12 is read at column 161, from
    // 12 * 13 + 5.5 cut to a whole number.
    const auto middleOf = [&](int index) {
        return shot.pixelColor(int(index * (width + 2.0) + width / 2.0), shot.height() / 2);
    };
    for (int index = 0; index < 24; ++index) {
        const QColor colour = middleOf(index);
        if (index < 12) {
            EXPECT_GT(colour.green(), 150) << "segment " << index << " is lit green";
        } else {
            // This includes segment 23, where the peak is: the peak may only draw an outline and
            // must not fill the segment.
            EXPECT_LT(colour.lightness(), 60) << "segment " << index << " is dark";
        }
    }
    // Row 0 above the middle of the last segment is where the top edge of the outline runs.
    const QColor border = shot.pixelColor(int(23 * (width + 2.0) + width / 2.0), 0);
    EXPECT_GT(border.lightness(), 150) << "the peak segment's white border";
    EXPECT_TRUE(matchesGolden(shot, QStringLiteral("audio/recording_input_level_meter"), 24, 0.05));
}

// The teleprompter beside the preview during a take: the script moving up past the focus band.
TEST(RecordingTeleprompterPanel, ShowsTheScriptMovingPastTheFocusBand) {
    ScopedUserFolders folders;
    ManualRecordingClock clock;
    auto recorder = std::make_unique<NullAudioRecorder>([&clock] { return clock.now(); });
    recorder->devices = {{QStringLiteral("Null/Mic"), QStringLiteral("Mic")}};
    RecordingControllerServices services;
    services.recorder = std::move(recorder);
    services.clock = clock.clock();
    RecordingController controller(nullptr, std::move(services));
    controller.setTeleprompterEnabled(true);
    controller.setTeleprompterScript(
        QStringLiteral("Morning light over the ridge. We dropped in at the north face and followed the old "
                       "logging road down to the river, where the trail opens up."));
    int64_t nowUs = 0;
    RecordingTeleprompterPanel panel(controller, [&nowUs] { return nowUs; });
    panel.resize(340, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    TeleprompterDisplay& display = *panel.display();
    EXPECT_TRUE(display.viewport()->isVisible());
    EXPECT_FALSE(display.hint()->isVisible());
    // The script has 27 words; at 160 a minute they take 10.125 s, shown as 0:10.
    EXPECT_EQ(display.readTimeLabel()->text(), QStringLiteral("0:10"));
    EXPECT_FALSE(display.state().ticking());

    ProjectState project{nullptr};
    controller.startRecording(project);
    // Ticking starts with the session, during the countdown, and not only once recording begins.
    EXPECT_TRUE(display.state().ticking());
    clock.advance(3000);
    ASSERT_EQ(controller.phase(), RecordingPhase::recording);
    // Advancing the recording clock does not touch nowUs, so it is moved by the same three seconds
    // to keep the two in step.
    nowUs += 3'000'000;
    display.state().tick();
    // The position is taken after a tick in the recording phase, so the difference measured below
    // comes from the next four seconds alone.
    const double start = display.state().textY();
    nowUs += 4'000'000;
    display.state().tick();
    // A smaller y is higher up; the text must rise by more than 50 pixels in those four seconds.
    EXPECT_LT(display.state().textY(), start - 50) << "the text moves up while recording";
    const QImage shot = panel.grab().toImage();
    EXPECT_TRUE(matchesGolden(shot, QStringLiteral("audio/teleprompter_panel_recording"), 24, 0.03));
    controller.cancelSession();
    ASSERT_TRUE(waitUntil([&] { return controller.phase() == RecordingPhase::idle; }));
    EXPECT_FALSE(display.state().ticking());

    // A script of blanks alone counts as empty, so the hint takes the place of the text.
    controller.setTeleprompterScript(QStringLiteral("   "));
    EXPECT_TRUE(display.hint()->isVisible());
    EXPECT_EQ(display.hint()->text(), QStringLiteral("Add your script in the Record panel."));
}
