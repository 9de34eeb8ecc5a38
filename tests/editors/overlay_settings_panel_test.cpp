/*
 * Checks the right-hand settings panel against a project with overlay clips of several kinds.
 * Selecting a clip in the project decides which card, frame and body the panel shows. Edits then
 * take one of two paths: a clip's data range goes into the project's timeline with an undo entry,
 * while map settings go into the studio state and log a setting event. The fixture loads the
 * project, and open() selects a clip and builds the panel, so it has to run before any card
 * helper. The number field is tested alone at the end, with a callback that plays the owner
 * storing the value.
 */
#include "editors/view/overlay_settings_right_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QCursor>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "editors/model/stopwatch_marker_at_playhead.h"
#include "editors/view/data_range_selector.h"
#include "editors/view/map_settings_card.h"
#include "editors/view/numeric_setting_field.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/selected_overlay_settings.h"
#include "editors/view/setting_slider.h"
#include "editors/view/speedometer_toggle_row.h"
#include "editors/view/stopwatch_settings_editor.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/studio_state_fixture.h"
#include "support/slider_handle.h"
#include "support/timeline_builders.h"
#include "theme/paint/studio_theme.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr int kSettingsPanelTolerance = 24;
constexpr double kSettingsPanelShare = 0.01;

// A project with one clip of several overlay kinds, and the right panel over it at its real width.
class OverlaySettingsPanelTest : public ::testing::Test {
protected:
    // The pointer the test moved stays where it was: parked off every window, it hovers over
    // nothing in the tests that follow.
    ~OverlaySettingsPanelTest() override { QCursor::setPos(-1000, -1000); }

    // Two clips are stopwatches so that a test can switch between clips of the same kind, where
    // the kind alone would give no reason to rebuild the body. The map and the track outline both
    // carry a data range, so one can change while the other is watched.
    OverlaySettingsPanelTest() {
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        project.timeline =
            timelineOf({videoClip("v", 0, 10000)},
                       {overlayClip("map-1", 0, 0, 5000, "map"), overlayClip("trk-1", 1, 0, 5000, "trackOutline"),
                        overlayClip("air-1", 2, 0, 5000, "airspeed"), overlayClip("car-1", 3, 0, 5000, "carSpeed"),
                        overlayClip("sw-1", 4, 0, 5000, "stopwatch"), overlayClip("sw-2", 5, 0, 5000, "stopwatch")});
        project_.loadProject(project);
    }

    // The clip is selected before the panel exists, so the first card has to come from the
    // selection the project already holds. Later selectOverlayClip calls in the tests cover the
    // other way, a change while the panel is showing.
    OverlaySettingsRightPanel& open(const std::string& clipId) {
        project_.selectOverlayClip(clipId);
        host_ = std::make_unique<QWidget>();
        host_->setPalette(theme::studioPalette());
        host_->setStyleSheet(theme::studioStyleSheet());
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        panel_ = new OverlaySettingsRightPanel({&studio(), nullptr, &project_}, host_.get());
        layout->addWidget(panel_);
        host_->resize(340, 900);
        host_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
        return *panel_;
    }

    StudioState& studio() { return fixture_.studio(); }
    // Dereferences panel_ unchecked, so it is valid only after open().
    SelectedOverlaySettings& card() { return *panel_->cardList()->card(); }
    // Gives null when the card has no body or one of another kind, so tests assert on it before
    // using the result.
    MapSettingsCard* mapCard() { return qobject_cast<MapSettingsCard*>(card().body()); }
    // Looks the clip up in the current timeline at every call, so an edit or a removal shows at
    // once. An id that is gone gives null, which is how the removal test reads it.
    OverlayClip::Ptr clip(const std::string& id) { return overlayClipWithId(*project_.timeline(), id); }
    // Counts from the last clearEvents(), or from the start of the fixture if there was none.
    // Events with other names are left out.
    int settingEvents() {
        int count = 0;
        for (const RecordedEvent& event : fixture_.events()) {
            count += event.name == "overlay_setting_changed" ? 1 : 0;
        }
        return count;
    }

    // The host and its panel are destroyed before the project and the studio they point to,
    // because members go in reverse order. Keep host_ below both.
    StudioFixture fixture_;
    ProjectState project_{nullptr};
    std::unique_ptr<QWidget> host_;
    OverlaySettingsRightPanel* panel_ = nullptr;
};

}  // namespace

TEST_F(OverlaySettingsPanelTest, FrameFollowsTheKindOfTheSelectedClip) {
    open("car-1");
    // carSpeed: the frame alone.
    EXPECT_TRUE(card().isVisible());
    EXPECT_EQ(card().titleLabel()->text(), "Speed Module");
    EXPECT_EQ(card().iconLabel()->text(), theme::iconText(overlayCardGlyph("auto_awesome_motion")));
    EXPECT_TRUE(card().removeButton()->isVisible());
    EXPECT_FALSE(card().dataRange()->isVisible());
    EXPECT_EQ(card().body(), nullptr);

    // From here on the same panel stays open and just the selection changes, so leftovers of the
    // previous card, such as its range selector or body, would show up in these checks.
    project_.selectOverlayClip("trk-1");
    EXPECT_TRUE(card().dataRange()->isVisible());
    EXPECT_EQ(card().body(), nullptr) << "the track outline has no settings";
    project_.selectOverlayClip("air-1");
    EXPECT_FALSE(card().dataRange()->isVisible());

    project_.selectOverlayClip("map-1");
    EXPECT_FALSE(card().dataRange()->isVisible()) << "the map card has its own route span";
    ASSERT_NE(mapCard(), nullptr);
    EXPECT_TRUE(mapCard()->routeSpan()->isVisible());

    // Each stopwatch clip gets a fresh editor.
    project_.selectOverlayClip("sw-1");
    EXPECT_EQ(card().bodyIdentity(), "stopwatch-sw-1");
    EXPECT_NE(qobject_cast<StopwatchSettingsEditor*>(card().body()), nullptr);
    // The clip id is part of the identity, so going from sw-1 to sw-2 changes it although the kind
    // stays the same.
    project_.selectOverlayClip("sw-2");
    EXPECT_EQ(card().bodyIdentity(), "stopwatch-sw-2");

    // The button acts on the selected clip, here sw-2. With that clip gone no card is left to
    // show, so the panel falls back to its hint.
    QTest::mouseClick(card().removeButton(), Qt::LeftButton);
    EXPECT_EQ(clip("sw-2"), nullptr);
    EXPECT_FALSE(card().isVisible());
    EXPECT_TRUE(panel_->cardList()->emptyHint()->isVisible());
}

TEST_F(OverlaySettingsPanelTest, DataRangeChangesOnlyThatClipWithOneUndoEntry) {
    open("trk-1");
    // The pointer is kept across the edits below, so the selector has to survive the card's update
    // after a change. A rebuilt one would leave this pointer dangling.
    SegmentedControl* segments = card().dataRange()->segments();
    EXPECT_EQ(segments->selectedIndex(), 0);
    const std::size_t undoBefore = project_.undoStack().size();

    QTest::mouseClick(segments->segment(0), Qt::LeftButton);
    EXPECT_EQ(project_.undoStack().size(), undoBefore) << "the range already chosen adds no undo entry";

    QTest::mouseClick(segments->segment(1), Qt::LeftButton);
    EXPECT_EQ(project_.undoStack().size(), undoBefore + 1);
    EXPECT_EQ(clip("trk-1")->dataRange, OverlayDataRange::fullRecording);
    // The map clip has the same kind of range and still holds the default, so the edit did not
    // spread to other clips.
    EXPECT_EQ(clip("map-1")->dataRange, OverlayDataRange::overlaySpan);
    EXPECT_EQ(segments->selectedIndex(), 1);
    EXPECT_EQ(settingEvents(), 0) << "a clip setting is an undoable edit, not a studio setting";
}

// A 20-division slider passes multiples of 0.05 and logs one event per step reached, also on the
// way back; the studio's notifications never take the slider away from the pointer.
TEST_F(OverlaySettingsPanelTest, OpacitySliderDraggedBackAndForthLogsEveryStepAndKeepsItsGrab) {
    open("map-1");
    ASSERT_NE(mapCard(), nullptr);
    QSlider* slider = mapCard()->opacitySlider()->track();
    EXPECT_EQ(mapCard()->opacitySlider()->caption()->text(), "Opacity: 100%");
    const QPoint start = sliderHandleRect(slider).center();
    // The handle's centre can travel the width less the handle, split into 20 divisions. With a
    // slider 214 wide and a handle of 14, that is 200 / 20 = 10 pixels a step. The lower bound of
    // 1 keeps the moves from collapsing to zero on a very narrow slider.
    const int stepWidth = std::max(1, (slider->width() - sliderHandleRect(slider).width()) / 20);
    // Drops what opening the panel may have logged, so the count at the end belongs to the drag
    // alone.
    fixture_.clearEvents();

    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    int stepsReached = 0;
    int lastStep = slider->value();
    // Offsets are in steps left of the starting handle. From value 20 they aim at 19, 18, 17, 15,
    // 17, 18, 16 and 20, which passes some steps twice, skips others and ends where it began.
    const int offsets[] = {-1, -2, -3, -5, -3, -2, -4, 0};
    for (int offset : offsets) {
        QTest::mouseMove(slider, start + QPoint(offset * stepWidth, 0));
        EXPECT_EQ(mapCard()->opacitySlider()->track(), slider) << "the slider under the pointer stays the same";
        EXPECT_TRUE(slider->isSliderDown()) << "the drag keeps its grab";
        // Counts the changes really seen instead of assuming eight, because the step width is cut
        // to whole pixels and a move can land on a neighbouring step.
        if (slider->value() != lastStep) {
            ++stepsReached;
            lastStep = slider->value();
        }
        const double stored = studio().aviationSettings()->mapSettings()->layerOpacity();
        // Slider value 17 is stored as 0.85, and 0.85 * 20 gives 17 again. The small tolerance
        // absorbs the fact that such fractions have no exact binary form.
        EXPECT_NEAR(stored * 20, std::round(stored * 20), 1e-9) << "a multiple of 0.05";
        EXPECT_NEAR(stored, slider->value() / 20.0, 1e-9);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, start);
    EXPECT_GE(stepsReached, 6);
    // One event per change: a move that stays on its step must not log, and a return to an earlier
    // step must.
    EXPECT_EQ(settingEvents(), stepsReached);
    // The last offset is 0, so the pointer is back at the start and the opacity at 100%.
    EXPECT_EQ(studio().aviationSettings()->mapSettings()->layerOpacity(), 1.0);
}

TEST_F(OverlaySettingsPanelTest, MapCardDefaultsChoicesAndFollowMode) {
    open("map-1");
    MapSettingsCard& map = *mapCard();
    // These are the settings of a fresh studio, so they have to be read before the clicks further
    // down change them. The golden picture is taken in this state as well.
    EXPECT_EQ(map.viewSegments()->selectedIndex(), 0);
    EXPECT_EQ(map.styleMenu()->currentText(), "Streets");
    EXPECT_TRUE(map.shapeChip(MapOverlayShape::rounded)->isChecked());
    EXPECT_TRUE(map.trailRow()->switchButton()->isChecked());
    EXPECT_TRUE(map.trailModeChip(MapTrailColorMode::speed)->isChecked());
    EXPECT_FALSE(map.swatchRow()->isVisible());
    EXPECT_FALSE(map.zoomSlider()->isVisible());
    EXPECT_TRUE(map.markerRow()->switchButton()->isChecked());
    EXPECT_FALSE(map.northArrowRow()->switchButton()->isChecked());
    drainEvents();
    EXPECT_TRUE(matchesGolden(panel_->grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied),
                              "overlay_settings_map_card", kSettingsPanelTolerance, kSettingsPanelShare));

    fixture_.clearEvents();
    // Re-tapping the chosen shape still stores a new record and logs.
    QTest::mouseClick(map.shapeChip(MapOverlayShape::rounded), Qt::LeftButton);
    EXPECT_EQ(settingEvents(), 1);

    // The second segment is follow mode, where the zoom slider takes the place of the route span.
    QTest::mouseClick(map.viewSegments()->segment(1), Qt::LeftButton);
    EXPECT_TRUE(map.zoomSlider()->isVisible());
    EXPECT_FALSE(map.routeSpan()->isVisible());
    EXPECT_EQ(map.zoomSlider()->caption()->text(), "Zoom: 15");
    // Sets the track straight to its end without a mouse, so the stored 18 shows the upper limit
    // of the zoom as well as the link from slider to studio.
    map.zoomSlider()->track()->setValue(map.zoomSlider()->track()->maximum());
    EXPECT_EQ(studio().aviationSettings()->mapSettings()->followZoom(), 18);

    // Reports the choice of index 2 directly, without opening the menu. Both the stored style and
    // the value in the last event are checked, since the two could disagree.
    map.styleMenu()->activated(2);
    EXPECT_EQ(studio().aviationSettings()->mapSettings()->style(), MapStyleId::hybrid);
    EXPECT_EQ(fixture_.events().back().properties.value("value", std::string()), "hybrid");

    // The swatches are hidden while the trail is coloured by speed, so solid has to be chosen
    // before one can be clicked.
    QTest::mouseClick(map.trailModeChip(MapTrailColorMode::solid), Qt::LeftButton);
    EXPECT_TRUE(map.swatchRow()->isVisible());
    QTest::mouseClick(map.swatch(5), Qt::LeftButton);
    EXPECT_EQ(studio().aviationSettings()->mapSettings()->trailColor(), 0xFFFFFFFFu);
}

// Typed numbers reach the owner only when the edit is finished and only as finite numbers, so a
// value whose first digits the owner would refuse (185 over a minimum of 60) can be typed.
TEST(NumericSettingField, CommitsFiniteNumbersOnEnterAndFocusLoss) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    std::vector<double> received;
    // Declared ahead of the construction because the callback captures the pointer by reference
    // and uses it. The callback therefore must not run until the constructor has returned and the
    // pointer is set.
    NumericSettingField* field = nullptr;
    field = new NumericSettingField(
        QStringLiteral("Scale Max"), 145.0,
        [&](double value) {
            received.push_back(value);
            // Writes back a value that can differ from the typed one: 47.6 becomes 60, while 185
            // and 300 stay as they are.
            field->setValue(std::clamp(value, 60.0, 400.0));  // the owner stores within its range
        },
        &host);
    auto* other = new QLineEdit(&host);
    layout->addWidget(field);
    layout->addWidget(other);
    host.show();
    // Keyboard focus moves between widgets only in an active window, and the last part of the test
    // depends on the box losing it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QLineEdit* input = field->input();
    EXPECT_EQ(input->text(), "145");
    EXPECT_EQ(field->identityKey(), "Scale Max-145");

    // The old text is deleted with a key of its own, because typing an empty string sends no keys.
    // Without the Backspace the empty case would submit the old number again.
    const auto typeAndEnter = [&](const QString& text) {
        input->setFocus();
        input->selectAll();
        QTest::keyClick(input, Qt::Key_Backspace);
        QTest::keyClicks(input, text);
        QTest::keyClick(input, Qt::Key_Return);
    };

    typeAndEnter(QStringLiteral("185"));
    // A single entry proves that neither 1 nor 18 was passed on the way. Either would have been
    // clamped to 60 and written back into the box in the middle of typing.
    EXPECT_EQ(received, std::vector<double>{185.0}) << "nothing is passed while typing";
    EXPECT_EQ(input->text(), "185");

    struct Case {
        QString text;
        std::optional<double> passed;
    };
    // The order matters: 47.6 comes first and leaves 60 stored, which is what the box must return
    // to after each refused text. It also shows that surrounding spaces are accepted. "nan" and
    // "inf" are refused as not finite, and "1e999" is too large for a double.
    const Case cases[] = {
        {QStringLiteral(" 47.6 "), 47.6},
        {QStringLiteral("12a"), std::nullopt},
        {QStringLiteral("nan"), std::nullopt},
        {QStringLiteral("inf"), std::nullopt},
        {QStringLiteral("1e999"), std::nullopt},
        {QString(), std::nullopt},
        // A grouping comma is no decimal point: "1,000" is not one.
        {QStringLiteral("1,000"), std::nullopt},
    };
    for (const Case& test : cases) {
        // Emptied for each case, so a refused text is recognised by nothing having arrived.
        received.clear();
        typeAndEnter(test.text);
        if (test.passed) {
            EXPECT_EQ(received, std::vector<double>{*test.passed}) << test.text.toStdString();
        } else {
            EXPECT_TRUE(received.empty()) << test.text.toStdString();
        }
        // A finished edit shows the stored value again.
        EXPECT_EQ(input->text(), "60") << test.text.toStdString();
    }

    received.clear();
    input->setFocus();
    input->selectAll();
    // No Return is sent here, so the number stays pending until the focus moves to the other box.
    QTest::keyClicks(input, QStringLiteral("300"));
    EXPECT_TRUE(received.empty());
    other->setFocus();
    EXPECT_EQ(received, std::vector<double>{300.0}) << "leaving the box finishes the edit";
    EXPECT_EQ(input->text(), "300");
    // This test has no fixture whose destructor parks the pointer, so it does so itself.
    QCursor::setPos(-1000, -1000);
}
