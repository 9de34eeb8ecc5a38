/*
 * Drives the settings cards of the snow, four-by-four, aviation and dirt-bike gauges through their
 * real widgets and checks the stored settings, the logged events, the shown texts and reference
 * images. The fixture loads a project with one overlay clip, lets the right panel build that
 * clip's card, and hands the tests typed access to the controls in it. Settings live in the studio
 * state, which lasts for a whole test, so a value changed on one card is still there when another
 * is opened. Opening a card clears the recorded events, so event checks count from the last
 * opening or explicit clear. Controls that depend on a video or on telemetry are checked both
 * before and after these are supplied.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "editors/view/aviation_settings_card.h"
#include "editors/view/dirtbike_settings_card.h"
#include "editors/view/editor_controls.h"
#include "editors/view/map_settings_card.h"
#include "editors/view/numeric_setting_field.h"
#include "editors/view/four_by_four_settings_card.h"
#include "editors/view/identity_text_field.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_settings_bodies.h"
#include "editors/view/overlay_settings_right_panel.h"
#include "editors/view/selected_overlay_settings.h"
#include "editors/view/setting_slider.h"
#include "editors/view/snow_settings_card.h"
#include "editors/view/speedometer_toggle_row.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/held_telemetry.h"
#include "support/studio_state_fixture.h"
#include "support/timeline_builders.h"
#include "telemetry/model/telemetry_dataset.h"
#include "theme/paint/studio_theme.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr int kGaugeCardTolerance = 24;
constexpr double kGaugeCardShare = 0.01;

// The right panel at its real width over a project with the overlay clip whose card a test opens.
class GaugeSettingsCardsTest : public ::testing::Test {
protected:
    // The pointer is shared by the whole process, so it is parked far off the screen's origin;
    // left where it was, it could lie over a widget of the next test and have it painted as
    // hovered in a reference image.
    ~GaugeSettingsCardsTest() override { QCursor::setPos(-1000, -1000); }

    // A project holding one clip of the overlay, selected, with the panel showing its card.
    void open(const std::string& overlayId) {
        // The overlay id doubles as the clip id, so the same string selects the clip in the
        // project here and the overlay in the studio state further down.
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        project.timeline = timelineOf({videoClip("v", 0, 10000)}, {overlayClip(overlayId, 0, 0, 5000, overlayId)});
        project_.loadProject(project);
        project_.selectOverlayClip(overlayId);
        // The window is built on the first call only. Later calls replace the project and the
        // selection under the same panel, so a test can move from card to card, but widget
        // pointers taken from the previous card must be fetched again.
        if (!host_) {
            host_ = std::make_unique<QWidget>();
            host_->setPalette(theme::studioPalette());
            host_->setStyleSheet(theme::studioStyleSheet());
            auto* layout = new QVBoxLayout(host_.get());
            layout->setContentsMargins(0, 0, 0, 0);
            panel_ = new OverlaySettingsRightPanel({&studio(), &telemetry_.state(), &project_}, host_.get());
            layout->addWidget(panel_);
            host_->resize(340, 900);
            host_->show();
            // Visibility checks are part of many tests, and a child widget reports itself visible
            // only when its window is shown as well, so the window has to be up before a test goes
            // on.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
        }
        // The studio keeps an overlay selection separate from the project's clip selection, and
        // some controls log under it. The events are cleared last, so nothing recorded while
        // loading and selecting counts towards a test.
        studio().selectOverlay(overlayId);
        fixture_.clearEvents();
    }

    StudioState& studio() { return fixture_.studio(); }
    // Types `text` over what a box holds, then presses Enter.
    static void submitText(QLineEdit* input, const QString& text) {
        // The old text is selected and deleted by key rather than with setText, so the box sees
        // the same edits a user would make. Focus comes first because a test may later take it
        // away again to submit the text.
        input->setFocus();
        input->selectAll();
        QTest::keyClick(input, Qt::Key_Backspace);
        // Qt Test types ASCII only; other characters arrive as an input method would put them.
        bool ascii = true;
        for (QChar character : text) {
            ascii = ascii && character.unicode() < 0x80;
        }
        if (ascii) {
            QTest::keyClicks(input, text);
        } else {
            input->insert(text);
        }
        QTest::keyClick(input, Qt::Key_Return);
    }
    // Dereferenced without a check, so open() must have run first and the project must have a
    // selected clip with a card.
    SelectedOverlaySettings& card() { return *panel_->cardList()->card(); }
    // Null for an overlay that has a card but no settings of its own, such as "heading" or
    // "trackOutline"; the tests use this to tell a bare frame from a filled one.
    QWidget* body() { return card().body(); }
    template <typename Widget>
    Widget* control(const QString& name) {
        // The search goes by object name and widget type together, at any depth and whether or not
        // the widget is visible. A miss is recorded as a failure without ending the test and comes
        // back as null, which is why the table test checks the pointer before it uses it.
        Widget* found = body() ? body()->findChild<Widget*>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // The overlay_setting_changed events since the last clear, as (overlay id, key, value).
    std::vector<std::vector<std::string>> settingEvents() {
        // Events keep the order in which they were logged, and the whole list is compared, so an
        // extra event fails a test just as a missing one does. An absent property reads as an
        // empty string.
        std::vector<std::vector<std::string>> found;
        for (const RecordedEvent& event : fixture_.events()) {
            if (event.name == "overlay_setting_changed") {
                found.push_back({event.properties.value("overlay_id", std::string()),
                                 event.properties.value("setting", std::string()),
                                 event.properties.value("value", std::string())});
            }
        }
        return found;
    }
    bool goldenMatches(const QString& name) {
        // Pending layout and paint work is finished before the panel is grabbed; otherwise the
        // image could show the state before the last change. The conversion gives the comparison
        // one fixed pixel format whatever format the platform's pixmaps have.
        drainEvents();
        return matchesGolden(panel_->grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied), name,
                             kGaugeCardTolerance, kGaugeCardShare);
    }

    // The order of these members matters: they are destroyed in reverse, so the window and the
    // panel inside it go before the project, telemetry and studio states the panel holds pointers
    // to.
    StudioFixture fixture_;
    HeldTelemetry telemetry_;
    ProjectState project_{nullptr};
    std::unique_ptr<QWidget> host_;
    // Not owned here: the panel is a child of host_ and is deleted with it.
    OverlaySettingsRightPanel* panel_ = nullptr;
};

// How a row of the control table is driven: a chip or segment clicked, a switch clicked, a slider
// moved to a step.
enum class Gesture { chip, segment, toggle, sliderStep };

// One row of the table. overlayId is the card to open, which is not always the overlay in the
// expected event, since a four-by-four card also edits the other gauge. The argument is read for
// segments and sliders only. An empty event means that the gesture must log nothing at all.
struct ControlCase {
    const char* overlayId;
    Gesture gesture;
    const char* control;
    int argument;  // segment index or slider step
    std::optional<std::vector<std::string>> event;
    bool nothingSelected = false;  // the panels' overlay selection cleared before the gesture
};

}  // namespace

// Every control of the cards, driven through its widget: the event it logs, or none when the
// value is the one already stored. Rows run in order on one project, so a later row sees what an
// earlier one stored.
TEST_F(GaugeSettingsCardsTest, EachControlStoresAndLogsUnderItsOverlayAndKey) {
    using enum Gesture;
    using Event = std::vector<std::string>;
    // Chip names end in the index of the option. A toggle row expects the state after the flip, so
    // "false" means that the switch started on. Percentage sliders move in steps of 5 %, so step
    // 13 gives 0.65; dial ranges start at 10° and grow by 5° a step, so step 9 gives 10 + 45 =
    // 55°. Row order counts: the slope gauge's speed readout is switched on before its speed unit
    // is clicked, because the unit is hidden while the readout is off.
    const ControlCase cases[] = {
        {"snowDescentRail", chip, "speed_unit-0", 0, std::nullopt},
        {"snowDescentRail", chip, "speed_unit-1", 0, Event{"snowDescentRail", "speed_unit", "kph"}},
        {"snowDescentRail", chip, "altitude_unit-1", 0, Event{"snowDescentRail", "altitude_unit", "meters"}},
        {"snowDescentRail", segment, "readouts_side", 1, std::nullopt},
        {"snowDescentRail", segment, "readouts_side", 0, Event{"snowDescentRail", "readouts_side", "left"}},
        {"snowDescentRail", toggle, "show_speed_readout", 0, Event{"snowDescentRail", "show_speed_readout", "false"}},
        {"snowDescentRail", toggle, "show_altitude_readout", 0,
         Event{"snowDescentRail", "show_altitude_readout", "false"}},
        {"snowDescentRail", sliderStep, "visual_intensity", 13, Event{"snowDescentRail", "visual_intensity", "0.65"}},
        {"snowDescentRail", toggle, "show_top_speed_burst", 0,
         Event{"snowDescentRail", "show_top_speed_burst", "false"}},
        {"snowDescentRail", toggle, "show_vert_drop_counter", 0,
         Event{"snowDescentRail", "show_vert_drop_counter", "false"}},
        {"snowDescentRail", toggle, "show_snow_spray_tail", 0,
         Event{"snowDescentRail", "show_snow_spray_tail", "false"}},
        {"snowDescentRate", chip, "unit-1", 0, Event{"snowDescentRate", "unit", "metersPerSecond"}},
        {"snowDescentRate", segment, "readouts_side", 0, Event{"snowDescentRate", "readouts_side", "left"}},
        {"snowSlopeAngle", chip, "slope_line_sport-1", 0, Event{"snowSlopeAngle", "slope_line_sport", "ski"}},
        {"snowSlopeAngle", sliderStep, "spray_intensity", 14, std::nullopt},
        {"snowSlopeAngle", sliderStep, "spray_intensity", 15, Event{"snowSlopeAngle", "spray_intensity", "0.75"}},
        {"snowSlopeAngle", toggle, "show_speed_readout", 0, Event{"snowSlopeAngle", "show_speed_readout", "true"}},
        {"snowSlopeAngle", chip, "speed_unit-1", 0, Event{"snowSlopeAngle", "speed_unit", "kph"}},
        // Style, horizon and readout log the selected overlay; ranges and sides their own gauge.
        {"fourByFourRoll", chip, "style-2", 0, Event{"fourByFourRoll", "style", "neon"}},
        {"fourByFourRoll", chip, "style-2", 0, std::nullopt},
        {"fourByFourRoll", toggle, "show_horizon", 0, Event{"fourByFourRoll", "show_horizon", "false"}},
        // With no overlay selected the change is stored but not logged.
        {"fourByFourPitch", chip, "style-1", 0, std::nullopt, true},
        {"fourByFourPitch", toggle, "show_numeric_readout", 0,
         Event{"fourByFourPitch", "show_numeric_readout", "false"}},
        {"fourByFourRoll", sliderStep, "pitch_dial_range_deg", 9, Event{"fourByFourPitch", "dial_range_deg", "55.0"}},
        {"fourByFourPitch", sliderStep, "roll_dial_range_deg", 5, std::nullopt},
        {"fourByFourPitch", sliderStep, "roll_dial_range_deg", 16, Event{"fourByFourRoll", "dial_range_deg", "90.0"}},
        {"fourByFourRoll", segment, "pitch_markings_side", 1, Event{"fourByFourPitch", "markings_side", "right"}},
        {"fourByFourPitch", segment, "roll_markings_side", 1, std::nullopt},
        {"fourByFourPitch", segment, "roll_markings_side", 0, Event{"fourByFourRoll", "markings_side", "left"}},
        // The background opacity logs the selected gauge; the other aviation values their own.
        {"airspeed", sliderStep, "gauge_background_opacity", 20, std::nullopt},
        {"airspeed", sliderStep, "gauge_background_opacity", 10, Event{"airspeed", "gauge_background_opacity", "0.5"}},
        {"altitude", sliderStep, "gauge_background_opacity", 11, Event{"altitude", "gauge_background_opacity", "0.55"}},
        {"attitude", sliderStep, "gauge_background_opacity", 12, std::nullopt, true},
        {"airspeed", chip, "unit-0", 0, std::nullopt},
        {"airspeed", chip, "unit-2", 0, Event{"airspeed", "unit", "kph"}},
        {"airspeed", toggle, "digital_readout", 0, Event{"airspeed", "digital_readout", "false"}},
        {"fighterHud", toggle, "glow_enabled", 0, Event{"fighterHud", "glow_enabled", "false"}},
        {"fighterHud", sliderStep, "glow_strength", 9, std::nullopt},
        {"fighterHud", sliderStep, "glow_strength", 12, Event{"fighterHud", "glow_strength", "0.6"}},
        {"fighterHud", chip, "speed_unit-0", 0, std::nullopt},
        {"fighterHud", chip, "speed_unit-1", 0, Event{"fighterHud", "speed_unit", "mph"}},
        {"fighterHud", chip, "altitude_unit-1", 0, Event{"fighterHud", "altitude_unit", "meters"}},
        {"fighterHud", toggle, "show_cardinals", 0, Event{"fighterHud", "show_cardinals", "false"}},
        {"fighterHud", toggle, "show_digital_heading", 0, Event{"fighterHud", "show_digital_heading", "false"}},
        {"fighterHud", toggle, "show_trend_markers", 0, Event{"fighterHud", "show_trend_markers", "false"}},
        // The classic readout is offered only with the classic dial, so it goes first.
        {"dirtbikeSpeed", toggle, "show_classic_digital_readout", 0,
         Event{"dirtbikeSpeed", "show_classic_digital_readout", "false"}},
        {"dirtbikeSpeed", chip, "style-0", 0, std::nullopt},
        {"dirtbikeSpeed", chip, "style-1", 0, Event{"dirtbikeSpeed", "style", "digitalHud"}},
        {"dirtbikeSpeed", chip, "unit-0", 0, std::nullopt},
        {"dirtbikeSpeed", chip, "unit-1", 0, Event{"dirtbikeSpeed", "unit", "kph"}},
        {"dirtbikeSpeed", sliderStep, "opacity", 20, std::nullopt},
        {"dirtbikeSpeed", sliderStep, "opacity", 18, Event{"dirtbikeSpeed", "opacity", "0.9"}},
        {"dirtbikeEndurance", toggle, "show_avg", 0, Event{"dirtbikeEndurance", "show_avg", "false"}},
        {"dirtbikeEndurance", toggle, "show_max", 0, Event{"dirtbikeEndurance", "show_max", "false"}},
        {"dirtbikeEndurance", toggle, "show_rt", 0, Event{"dirtbikeEndurance", "show_rt", "false"}},
        {"dirtbikeEndurance", toggle, "show_clock", 0, Event{"dirtbikeEndurance", "show_clock", "false"}},
        {"dirtbikeEndurance", toggle, "show_outer_shell", 0, Event{"dirtbikeEndurance", "show_outer_shell", "false"}},
        {"dirtbikeEndurance", chip, "color_theme-0", 0, std::nullopt},
        {"dirtbikeEndurance", chip, "color_theme-3", 0, Event{"dirtbikeEndurance", "color_theme", "iceBlue"}},
        {"dirtbikeEndurance", sliderStep, "surface_opacity", 12, Event{"dirtbikeEndurance", "surface_opacity", "0.6"}},
        {"dirtbikeTrip", chip, "style-0", 0, std::nullopt},
        {"dirtbikeTrip", chip, "roller_style-2", 0, Event{"dirtbikeTrip", "roller_style", "modernMono"}},
        {"dirtbikeTrip", chip, "unit-1", 0, Event{"dirtbikeTrip", "unit", "kph"}},
        {"dirtbikeTrip", sliderStep, "opacity", 19, Event{"dirtbikeTrip", "opacity", "0.95"}},
        {"dirtbikeTrip", chip, "style-2", 0, Event{"dirtbikeTrip", "style", "rallyStrip"}},
        {"dirtbikeAltitudeGraph", chip, "fill_mode-1", 0, Event{"dirtbikeAltitudeGraph", "fill_mode", "solid"}},
        // The transparency slider at 30 % stores an opacity of 0.7.
        {"dirtbikeAltitudeGraph", sliderStep, "fill_opacity", 6, Event{"dirtbikeAltitudeGraph", "fill_opacity", "0.7"}},
        {"dirtbikeAltitudeGraph", chip, "altitude_unit-1", 0,
         Event{"dirtbikeAltitudeGraph", "altitude_unit", "meters"}},
        {"dirtbikeAltitudeGraph", chip, "speed_unit-1", 0, Event{"dirtbikeAltitudeGraph", "speed_unit", "kph"}},
        {"dirtbikeAltitudeGraph", toggle, "show_altitude_readout", 0,
         Event{"dirtbikeAltitudeGraph", "show_altitude_readout", "false"}},
        {"dirtbikeAltitudeGraph", toggle, "show_speed_readout", 0,
         Event{"dirtbikeAltitudeGraph", "show_speed_readout", "false"}},
        {"dirtbikeCompass", sliderStep, "background_opacity", 5, std::nullopt},
        {"dirtbikeCompass", sliderStep, "background_opacity", 8, Event{"dirtbikeCompass", "background_opacity", "0.4"}},
        {"dirtbikeCompass", toggle, "digital_readout", 0, Event{"dirtbikeCompass", "digital_readout", "false"}},
    };
    for (const ControlCase& test : cases) {
        SCOPED_TRACE(std::string(test.overlayId) + " " + test.control);
        // A fresh project is loaded for each row, yet the settings carry over. This is what the
        // repeated "style-2" row of fourByFourRoll relies on: the first click stores neon, the
        // second finds it stored and logs nothing.
        open(test.overlayId);
        if (test.nothingSelected) {
            // Closing the panel clears the studio's overlay selection while the project's clip
            // stays selected, so the card is still there to be clicked. The events are cleared
            // again so that the closing itself cannot count against the row.
            studio().closePanel();
            ASSERT_FALSE(studio().selectedOverlayId().has_value());
            fixture_.clearEvents();
        }
        const QString name = QString::fromUtf8(test.control);
        switch (test.gesture) {
            case chip:
                if (auto* target = control<ChoiceChip>(name)) {
                    QTest::mouseClick(target, Qt::LeftButton);
                }
                break;
            case segment:
                if (auto* target = control<SegmentedControl>(name)) {
                    // The segments have no names of their own in the table, so the control is
                    // found first and the row's argument picks the segment by index.
                    QTest::mouseClick(target->segment(test.argument), Qt::LeftButton);
                }
                break;
            case toggle:
                if (auto* target = control<SpeedometerToggleRow>(name)) {
                    QTest::mouseClick(target->switchButton(), Qt::LeftButton);
                }
                break;
            case sliderStep:
                if (auto* target = control<SettingSlider>(name)) {
                    // The value is set on the slider's track directly, with no dragging and so no
                    // dependence on pixel positions. A row that names the step already shown
                    // leaves the value as it is and expects no event.
                    target->track()->setValue(test.argument);
                }
                break;
        }
        const auto events = settingEvents();
        if (test.event) {
            // Compared with a list of exactly one event, so a control that logged twice, or also
            // logged a neighbouring setting, would fail here.
            EXPECT_EQ(events, std::vector<Event>{*test.event});
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
    // The controls show what was stored.
    EXPECT_EQ(studio().aviationSettings()->fourByFourTilt()->style(), FourByFourGaugeStyle::retro);
    // Set by the attitude row at step 12: 12 × 0.05 = 0.6. That row ran with no overlay selected,
    // as did the one that chose the retro style, so these two checks prove that the values were
    // stored although nothing was logged.
    EXPECT_EQ(studio().aviationSettings()->gaugeBackgroundOpacity(), 0.6);
    // Opening the card again makes it show the stored values: kph from chip 1, 65 % from slider
    // step 13, and the readout switched off.
    open("snowDescentRail");
    EXPECT_TRUE(control<ChoiceChip>("speed_unit-1")->isChecked());
    EXPECT_EQ(control<SettingSlider>("visual_intensity")->caption()->text(), "Visual intensity: 65%");
    EXPECT_FALSE(control<SpeedometerToggleRow>("show_speed_readout")->switchButton()->isChecked());
}

TEST_F(GaugeSettingsCardsTest, SnowCardsAtTheirDefaults) {
    open("snowDescentRail");
    EXPECT_EQ(card().bodyIdentity(), "snow-snowDescentRail");
    // The default of 78 % lies between the 5 % steps at 75 and 80, so the caption has to come from
    // the stored value and not from the slider's position.
    EXPECT_EQ(control<SettingSlider>("visual_intensity")->caption()->text(), "Visual intensity: 78%");
    EXPECT_TRUE(control<ChoiceChip>("speed_unit-0")->isChecked());
    EXPECT_TRUE(control<ChoiceChip>("altitude_unit-0")->isChecked());
    EXPECT_EQ(control<SegmentedControl>("readouts_side")->selectedIndex(), 1);
    EXPECT_TRUE(goldenMatches("gauge_settings_snow_rail"));

    open("snowDescentRate");
    EXPECT_TRUE(control<ChoiceChip>("unit-0")->isChecked());
    EXPECT_EQ(control<SegmentedControl>("readouts_side")->selectedIndex(), 1);
    EXPECT_TRUE(goldenMatches("gauge_settings_snow_rate"));

    open("snowSlopeAngle");
    EXPECT_EQ(control<SettingSlider>("spray_intensity")->caption()->text(), "Snow spray: 70%");
    EXPECT_TRUE(control<ChoiceChip>("slope_line_sport-0")->isChecked());
    // The speed unit is offered only while the readout is on, and the stored unit comes back.
    QWidget* units = control<ChoiceChip>("speed_unit-1")->parentWidget()->parentWidget();
    // units is the chip's second parent, the block that is hidden as a whole. The pointer is kept
    // across the changes below, so this also needs the card to update in place when the readout is
    // switched rather than being rebuilt.
    EXPECT_FALSE(units->isVisible());
    // The unit is changed while its chips are hidden; once the readout is on, the chip must
    // already show kph.
    studio().setSlopeLineSpeedUnit(SpeedometerUnit::kph);
    studio().setSlopeLineShowSpeedReadout(true);
    EXPECT_TRUE(units->isVisible());
    EXPECT_TRUE(control<ChoiceChip>("speed_unit-1")->isChecked());
    // Switching the readout off and on again must not put the unit back to its default.
    studio().setSlopeLineShowSpeedReadout(false);
    studio().setSlopeLineShowSpeedReadout(true);
    EXPECT_TRUE(control<ChoiceChip>("speed_unit-1")->isChecked());
    // Taken with the readout on and kph chosen, so this image shows the unit row and not the
    // card's untouched defaults.
    EXPECT_TRUE(goldenMatches("gauge_settings_snow_slope"));

    // Each category's body builder answers only for the overlays its card has controls for.
    const OverlayCardList& list = *panel_->cardList();
    // A copy of a real snow overlay with nothing but the id changed, so it is the id alone that
    // makes the builder turn it down.
    OverlayDefinition other = *overlayDefinitionById("snowSlopeAngle");
    other.id = "snowOther";
    EXPECT_FALSE(list.snowSettingsBody(other).has_value());
    EXPECT_EQ(list.snowSettingsBody(*overlayDefinitionById("snowDescentRate"))->identity, "snow-snowDescentRate");
    EXPECT_FALSE(list.snowSettingsBody(*overlayDefinitionById("fourByFourPitch")).has_value());
    // This identity carries no overlay id, unlike those of the other categories: one card has the
    // controls for both the pitch and the roll gauge.
    EXPECT_EQ(list.fourByFourSettingsBody(*overlayDefinitionById("fourByFourRoll"))->identity, "four-by-four");
    EXPECT_FALSE(list.fourByFourSettingsBody(*overlayDefinitionById("airspeed")).has_value());
    EXPECT_EQ(list.dirtbikeSettingsBody(*overlayDefinitionById("dirtbikeCompass"))->identity,
              "dirtbike-dirtbikeCompass");
    EXPECT_FALSE(list.dirtbikeSettingsBody(*overlayDefinitionById("trackOutline")).has_value());
    EXPECT_EQ(list.aviationSettingsBody(*overlayDefinitionById("fighterHud"))->identity, "aviation-fighterHud");
    EXPECT_FALSE(list.aviationSettingsBody(*overlayDefinitionById("heading")).has_value());
    // The selected clip's card goes through its category's builder.
    EXPECT_EQ(list.settingsBodyFor(*overlayDefinitionById("snowSlopeAngle"))->identity, "snow-snowSlopeAngle");
}

TEST_F(GaugeSettingsCardsTest, FourByFourCardAtItsDefaultsWithoutTelemetry) {
    open("fourByFourPitch");
    // The cast gives null if the panel built another kind of body, and the assertion then ends the
    // test before the pointer is used.
    auto* fourByFour = qobject_cast<FourByFourSettingsCard*>(body());
    ASSERT_NE(fourByFour, nullptr);
    EXPECT_TRUE(control<ChoiceChip>("style-0")->isChecked());
    EXPECT_EQ(fourByFour->facingMenu()->currentText(), "Forward");
    EXPECT_EQ(fourByFour->sourceLine()->text(), "Source: No accelerometer data");
    EXPECT_EQ(fourByFour->offsetsLine()->text(), QString::fromUtf8("Offsets: pitch 0.00°, roll 0.00°"));
    EXPECT_EQ(control<SettingSlider>("pitch_dial_range_deg")->caption()->text(), QString::fromUtf8("Pitch range: 45°"));
    EXPECT_EQ(control<SettingSlider>("roll_dial_range_deg")->caption()->text(), QString::fromUtf8("Roll range: 35°"));
    EXPECT_EQ(control<SegmentedControl>("pitch_markings_side")->selectedIndex(), 0);
    EXPECT_EQ(control<SegmentedControl>("roll_markings_side")->selectedIndex(), 1);
    EXPECT_FALSE(fourByFour->captureButton()->isEnabled()) << "no telemetry";
    EXPECT_TRUE(fourByFour->resetButton()->isEnabled());
    // The button stays enabled with both offsets at zero, but pressing it then must not log a
    // change that did not take place.
    QTest::mouseClick(fourByFour->resetButton(), Qt::LeftButton);
    EXPECT_TRUE(settingEvents().empty()) << "nothing to reset";
    EXPECT_TRUE(goldenMatches("gauge_settings_four_by_four"));

    // A stored range off the 5° steps is shown to the nearest whole degree.
    studio().setFourByFourPitchDialRange(47.6);
    EXPECT_EQ(control<SettingSlider>("pitch_dial_range_deg")->caption()->text(), QString::fromUtf8("Pitch range: 48°"));
}

// "Set Straight & Level" takes the raw tilt at the playhead through the mount; a mount change
// clears it again and logs both mount values under the selected gauge.
TEST_F(GaugeSettingsCardsTest, FourByFourCaptureFollowsTheMountAndTheTelemetry) {
    std::vector<TelemetryRawSample> gravity;
    // Samples every 100 ms over ten seconds, with time given in milliseconds. The first two
    // components drift steadily, so each moment has its own tilt and a capture taken at the wrong
    // time would give other offsets.
    for (int index = 0; index <= 100; ++index) {
        const double t = index / 10.0;
        gravity.push_back(TelemetryRawSample{t * 1000.0, {-0.2 + 0.03 * t, 0.1 - 0.02 * t, 0.97}, std::nullopt});
    }
    telemetry_.hold(
        {{"asset-1",
          TelemetryDataset::create(
              10.0, 30.0, TelemetryStreams{nullptr, nullptr, nullptr, makeSharedList(std::move(gravity)), nullptr})}});
    open("fourByFourRoll");
    auto* fourByFour = qobject_cast<FourByFourSettingsCard*>(body());
    ASSERT_NE(fourByFour, nullptr);
    // The dataset is held but not yet active and no video is loaded. The button needs both, and
    // the steps below supply them one at a time.
    EXPECT_FALSE(fourByFour->captureButton()->isEnabled());
    ASSERT_TRUE(telemetry_.state().activateCachedDataset(QStringLiteral("asset-1"), true));
    EXPECT_EQ(fourByFour->sourceLine()->text(), "Source: GRAV (best)");
    EXPECT_FALSE(fourByFour->captureButton()->isEnabled()) << "no video";
    // Loading a video notifies through its size and the rest of the load, not through the path.
    studio().setLoadedVideoPath(QStringLiteral("/videos/ride.mp4"));
    fourByFour->refresh();
    EXPECT_TRUE(fourByFour->captureButton()->isEnabled());

    // Emitting the menu's signal takes the place of a pick in the popup. It does not move the
    // menu's own selection, so the card has to act on the index passed along.
    fourByFour->facingMenu()->activated(1);  // Right
    EXPECT_EQ(settingEvents(),
              (std::vector<std::vector<std::string>>{{"fourByFourRoll", "mount_facing", "right"},
                                                     {"fourByFourRoll", "mount_upside_down", "false"}}));
    // The events were not cleared since the first pick, so the count staying at two shows that the
    // repeat added none.
    fourByFour->facingMenu()->activated(1);
    EXPECT_EQ(settingEvents().size(), 2u) << "the facing already stored sends nothing";

    // The fraction shows that the capture works on whole milliseconds: 4321.4 becomes 4321.
    // snapshotAt takes microseconds, hence the factor of 1000.
    studio().setSourcePositionMs(4321.4);
    const TelemetrySnapshot raw = telemetry_.state().snapshotAt(4321.0 * 1000.0);
    // With a raw pitch of zero, the roll offset check below would pass even if nothing had been
    // captured, since the default offset is zero too.
    ASSERT_NE(raw.fourByFourPitchDeg, 0.0);
    fixture_.clearEvents();
    QTest::mouseClick(fourByFour->captureButton(), Qt::LeftButton);
    const AttitudeCalibration& captured = studio().aviationSettings()->fourByFourTilt()->calibration();
    // With the camera facing right, the axes change places: the raw roll becomes the pitch offset,
    // and the raw pitch with its sign turned becomes the roll offset.
    EXPECT_DOUBLE_EQ(captured.pitchOffset(), raw.fourByFourRollDeg);
    EXPECT_DOUBLE_EQ(captured.rollOffset(), -raw.fourByFourPitchDeg);
    EXPECT_EQ(settingEvents(), (std::vector<std::vector<std::string>>{{"fourByFourRoll", "calibration", "snapshot"}}));
    EXPECT_EQ(fourByFour->offsetsLine()->text(), QStringLiteral("Offsets: pitch %1°, roll %2°")
                                                     .arg(captured.pitchOffset(), 0, 'f', 2)
                                                     .arg(captured.rollOffset(), 0, 'f', 2));
    // Applying the calibration to the very snapshot it was taken from must give level, which ties
    // the mount mapping and the offsets together. The small tolerance allows for floating-point
    // error.
    const TelemetrySnapshot shown = studio().applyAttitudeCalibration(raw);
    EXPECT_NEAR(shown.fourByFourPitchDeg, 0.0, 1e-9);
    EXPECT_NEAR(shown.fourByFourRollDeg, 0.0, 1e-9);

    // The captured offsets belong to the mount they were taken with, so turning the camera over
    // drops them and the card reads zero again.
    QTest::mouseClick(control<SpeedometerToggleRow>("mount_upside_down")->switchButton(), Qt::LeftButton);
    EXPECT_EQ(studio().aviationSettings()->fourByFourTilt()->calibration(), AttitudeCalibration());
    EXPECT_EQ(fourByFour->offsetsLine()->text(), QString::fromUtf8("Offsets: pitch 0.00°, roll 0.00°"));
}

// The nine band fields show the knots of the project in the chosen unit and take what is typed in
// that unit; the bands keep their order whatever is typed.
TEST_F(GaugeSettingsCardsTest, AirspeedBandsInTheChosenUnit) {
    open("airspeed");
    auto* airspeed = qobject_cast<AviationSettingsCard*>(body());
    ASSERT_NE(airspeed, nullptr);
    // Reads the texts from the fields themselves, in index order, so one string comparison covers
    // both the conversion and the rounding of all nine.
    const auto shownBands = [&] {
        QStringList texts;
        for (int index = 0; index < 9; ++index) {
            texts << airspeed->bandField(index)->input()->text();
        }
        return texts.join(QLatin1Char(' '));
    };
    EXPECT_EQ(shownBands(), "40 200 48 85 60 145 145 185 185");
    EXPECT_TRUE(goldenMatches("gauge_settings_airspeed"));
    QTest::mouseClick(control<ChoiceChip>("unit-2"), Qt::LeftButton);
    // Each number is the stored knots times 1.852, rounded to a whole: 40 gives 74.08, shown as
    // 74, and 145 gives 268.54, shown as 269.
    EXPECT_EQ(shownBands(), "74 370 89 157 111 269 269 343 343");
    QTest::mouseClick(control<ChoiceChip>("unit-1"), Qt::LeftButton);
    // Worked out again from the stored knots and not from the rounded km/h on the screen: 85 kn is
    // 97.8 mph and shows as 98.
    EXPECT_EQ(shownBands(), "46 230 55 98 69 167 167 213 213");
    QTest::mouseClick(control<ChoiceChip>("unit-2"), Qt::LeftButton);

    const auto submit = [&](int index, const QString& text) { submitText(airspeed->bandField(index)->input(), text); };
    fixture_.clearEvents();
    submit(0, QStringLiteral("100"));
    // 100 km/h is 100 / 1.852, about 54.0 kn. The project keeps knots unrounded, while the event
    // carries the number in the unit it was typed in, 100.0.
    EXPECT_NEAR(studio().aviationSettings()->airspeedBands().min(), 100 / 1.852, 1e-9);
    EXPECT_EQ(airspeed->bandField(0)->input()->text(), "100");
    EXPECT_EQ(settingEvents(), (std::vector<std::vector<std::string>>{{"airspeed", "band_min", "100.0"}}));

    submit(1, QStringLiteral("110"));  // below min + 10 kn
    // 110 km/h is about 59.4 kn, less than the minimum of 54.0 plus the 10 kn gap, so the maximum
    // is held at about 64.0 kn.
    EXPECT_NEAR(studio().aviationSettings()->airspeedBands().max(), 100 / 1.852 + 10, 1e-9);
    submit(4, QStringLiteral("5000"));  // green start above the scale
    // 5000 km/h is about 2700 kn, far beyond the scale. The green start stops at the maximum, so
    // the two are exactly equal.
    EXPECT_EQ(studio().aviationSettings()->airspeedBands().greenStart(),
              studio().aviationSettings()->airspeedBands().max());
    fixture_.clearEvents();
    submit(5, QStringLiteral("12a"));
    EXPECT_TRUE(settingEvents().empty()) << "text that is no number changes nothing";
}

TEST_F(GaugeSettingsCardsTest, AttitudeAndAltimeterCapturesFromTheTelemetry) {
    std::vector<TelemetryRawSample> gps;
    std::vector<TelemetryRawSample> gravity;
    for (int index = 0; index <= 100; ++index) {
        const double t = index / 10.0;
        // The position moves a little and the altitude rises by one metre a second from 500, so
        // the altitude captured tells which moment was read: at 5 s the sample holds 505 m.
        gps.push_back(TelemetryRawSample{t * 1000.0, {46.0 + t * 1e-5, 7.0, 500.0 + t, 10.0}, std::nullopt});
        gravity.push_back(TelemetryRawSample{t * 1000.0, {-0.2 + 0.03 * t, 0.1 - 0.02 * t, 0.97}, std::nullopt});
    }
    telemetry_.hold(
        {{"asset-1", TelemetryDataset::create(10.0, 30.0,
                                              TelemetryStreams{makeSharedList(std::move(gps)), nullptr, nullptr,
                                                               makeSharedList(std::move(gravity)), nullptr})}});
    open("altitude");
    auto* altimeter = qobject_cast<AviationSettingsCard*>(body());
    ASSERT_NE(altimeter, nullptr);
    EXPECT_FALSE(altimeter->elevationCaptureButton()->isEnabled());
    EXPECT_FALSE(altimeter->zeroReferenceLine()->isVisible());
    EXPECT_TRUE(goldenMatches("gauge_settings_altimeter"));
    // The video path is set before the telemetry is activated. The path alone does not make the
    // card update, but the activation does, so no explicit refresh is needed here.
    studio().setLoadedVideoPath(QStringLiteral("/videos/flight.mp4"));
    ASSERT_TRUE(telemetry_.state().activateCachedDataset(QStringLiteral("asset-1"), true));
    EXPECT_TRUE(altimeter->elevationCaptureButton()->isEnabled());
    studio().setSourcePositionMs(5000.4);
    const TelemetrySnapshot raw = telemetry_.state().snapshotAt(5000.0 * 1000.0);
    QTest::mouseClick(altimeter->elevationCaptureButton(), Qt::LeftButton);
    // The reference is stored exactly as measured; only the line on the card rounds it to whole
    // feet.
    EXPECT_EQ(studio().aviationSettings()->altimeterZeroReferenceFt(), raw.altitudeFt);
    EXPECT_TRUE(altimeter->zeroReferenceLine()->isVisible());
    EXPECT_EQ(altimeter->zeroReferenceLine()->text(),
              QStringLiteral("Zero reference: %1 ft").arg(std::lround(raw.altitudeFt)));
    // Going back to the measured elevation puts the reference at 0.0 and hides its line.
    QTest::mouseClick(altimeter->measuredElevationButton(), Qt::LeftButton);
    EXPECT_FALSE(altimeter->zeroReferenceLine()->isVisible());
    EXPECT_EQ(studio().aviationSettings()->altimeterZeroReferenceFt(), 0.0);

    // The HUD edits the attitude indicator's mount and calibration and logs them under "attitude".
    open("fighterHud");
    auto* hud = qobject_cast<AviationSettingsCard*>(body());
    ASSERT_NE(hud, nullptr);
    // The video, the telemetry and the playhead at 5000 ms carry over from the altimeter part, so
    // the capture works at once and can be compared with the same raw snapshot. The facing is set
    // first, because a later mount change would clear the calibration.
    hud->mountControls().facing->activated(1);  // Right
    QTest::mouseClick(hud->mountControls().capture, Qt::LeftButton);
    const AttitudeCalibration captured = studio().aviationSettings()->attitudeCalibration();
    EXPECT_DOUBLE_EQ(captured.pitchOffset(), raw.rollDeg);
    EXPECT_DOUBLE_EQ(captured.rollOffset(), -raw.pitchDeg);
    EXPECT_EQ(settingEvents(), (std::vector<std::vector<std::string>>{{"attitude", "mount_facing", "right"},
                                                                      {"attitude", "mount_upside_down", "false"},
                                                                      {"attitude", "calibration", "snapshot"}}));
    open("attitude");
    auto* attitude = qobject_cast<AviationSettingsCard*>(body());
    ASSERT_NE(attitude, nullptr);
    // The facing picked on the HUD's card shows up here because both cards edit one mount. In the
    // same way, the switch below clears the calibration that was captured through the HUD.
    EXPECT_EQ(attitude->mountControls().facing->currentText(), "Right");
    QTest::mouseClick(control<SpeedometerToggleRow>("mount_upside_down")->switchButton(), Qt::LeftButton);
    EXPECT_EQ(studio().aviationSettings()->attitudeCalibration(), AttitudeCalibration());
}

TEST_F(GaugeSettingsCardsTest, FighterHudAtItsDefaultsAndItsColours) {
    open("fighterHud");
    auto* hud = qobject_cast<AviationSettingsCard*>(body());
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(control<SettingSlider>("glow_strength")->caption()->text(), "Glow strength: 45%");
    EXPECT_FALSE(hud->mountControls().capture->isEnabled()) << "no telemetry";
    EXPECT_TRUE(goldenMatches("gauge_settings_fighter_hud"));
    EXPECT_TRUE(hud->hudSwatch(0)->chosen());
    // Clicking the colour in use must leave the setting alone and log nothing, as with chips and
    // segments.
    QTest::mouseClick(hud->hudSwatch(0), Qt::LeftButton);
    EXPECT_TRUE(settingEvents().empty()) << "the colour already chosen";
    QTest::mouseClick(hud->hudSwatch(1), Qt::LeftButton);
    // The event writes the colour as a decimal number with alpha in the top byte: 0xFF50F3FF is
    // 4283495423.
    EXPECT_EQ(studio().aviationSettings()->hudColor(), 0xFF50F3FFu);
    EXPECT_EQ(settingEvents(), (std::vector<std::vector<std::string>>{{"fighterHud", "color", "4283495423"}}));

    open("attitude");
    EXPECT_EQ(qobject_cast<AviationSettingsCard*>(body())->mountControls().facing->currentText(), "Forward");
    EXPECT_EQ(control<SettingSlider>("gauge_background_opacity")->caption()->text(), "Gauge background: 100%");
    EXPECT_TRUE(goldenMatches("gauge_settings_attitude"));

    // The other aviation gauges have the card's frame alone.
    for (const char* bare : {"heading", "turnCoordinator", "verticalSpeed"}) {
        // The card itself must still exist for these overlays, since body() asks it; only its body
        // is missing.
        open(bare);
        EXPECT_EQ(body(), nullptr) << bare;
    }
}

TEST_F(GaugeSettingsCardsTest, DirtbikeTripResetsAndElevationColours) {
    open("dirtbikeAltitudeGraph");
    auto* profile = qobject_cast<DirtbikeSettingsCard*>(body());
    ASSERT_NE(profile, nullptr);
    // The slider shows transparency, the reverse of what is stored: 58 % stands for a fill opacity
    // of 0.42.
    EXPECT_EQ(control<SettingSlider>("fill_opacity")->caption()->text(), "Fill transparency: 58%");
    EXPECT_FALSE(profile->fillSwatch(0)->isVisible()) << "the gradient fill has no colour";
    EXPECT_TRUE(goldenMatches("gauge_settings_elevation_profile"));
    // The mode is changed through the state and not through its chip, so the card has to follow a
    // change made elsewhere and bring out the swatches. The events are cleared so that only the
    // swatch clicks count.
    studio().setDirtbikeAltitudeFillMode(DirtbikeAltitudeFillMode::solid);
    fixture_.clearEvents();
    QTest::mouseClick(profile->fillSwatch(0), Qt::LeftButton);
    EXPECT_TRUE(settingEvents().empty()) << "the colour already stored";
    QTest::mouseClick(profile->fillSwatch(1), Qt::LeftButton);
    // 4281652121 is 0xFF34D399, again opaque with alpha in the top byte.
    EXPECT_EQ(settingEvents(),
              (std::vector<std::vector<std::string>>{{"dirtbikeAltitudeGraph", "fill_color", "4281652121"}}));
    EXPECT_TRUE(profile->fillSwatch(1)->chosen());
    EXPECT_TRUE(goldenMatches("gauge_settings_elevation_profile_solid"));

    open("dirtbikeCompass");
    EXPECT_EQ(control<SettingSlider>("background_opacity")->caption()->text(), "Background opacity: 25%");
    EXPECT_TRUE(control<SpeedometerToggleRow>("digital_readout")->switchButton()->isChecked());
    EXPECT_TRUE(goldenMatches("gauge_settings_compass"));

    std::vector<TelemetryRawSample> gps;
    for (int index = 0; index <= 100; ++index) {
        // 101 points, 100 ms apart, at a constant height and speed. The resets need a track to be
        // present, not any particular shape of it.
        gps.push_back(TelemetryRawSample{index * 100.0, {46.0 + index * 1e-5, 7.0, 500.0, 10.0}, std::nullopt});
    }
    telemetry_.hold(
        {{"asset-1", TelemetryDataset::create(10.0, 30.0, TelemetryStreams{makeSharedList(std::move(gps))})}});
    open("dirtbikeTrip");
    auto* trip = qobject_cast<DirtbikeSettingsCard*>(body());
    ASSERT_NE(trip, nullptr);
    EXPECT_EQ(trip->tripResetsLine()->text(), "Configured resets: 0");
    EXPECT_FALSE(trip->tripResetButton()->isEnabled());
    EXPECT_TRUE(goldenMatches("gauge_settings_trip_gauge"));
    studio().setLoadedVideoPath(QStringLiteral("/videos/enduro.mp4"));
    ASSERT_TRUE(telemetry_.state().activateCachedDataset(QStringLiteral("asset-1"), true));
    ASSERT_TRUE(trip->tripResetButton()->isEnabled());
    // The playhead stays at 2500 ms for both clicks below. The second finds a reset point already
    // at that place, so one event is logged and the count stays at 1.
    studio().setSourcePositionMs(2500);
    QTest::mouseClick(trip->tripResetButton(), Qt::LeftButton);
    QTest::mouseClick(trip->tripResetButton(), Qt::LeftButton);
    EXPECT_EQ(settingEvents(), (std::vector<std::vector<std::string>>{{"dirtbikeTrip", "reset_point_added", "true"}}));
    EXPECT_EQ(trip->tripResetsLine()->text(), "Configured resets: 1");

    open("trackOutline");
    EXPECT_EQ(body(), nullptr);
}

// The maximum speed is automatic until a number is submitted: the track's top speed with a floor,
// in the unit shown; a typed number is kept in 20..500 and converted with the unit.
TEST_F(GaugeSettingsCardsTest, SpeedometerMaximumTypedOrAutomatic) {
    using Events = std::vector<std::vector<std::string>>;
    open("dirtbikeSpeed");
    auto* speedometer = qobject_cast<DirtbikeSettingsCard*>(body());
    ASSERT_NE(speedometer, nullptr);
    IdentityTextField* field = speedometer->maxSpeedField();
    EXPECT_EQ(speedometer->maxSpeedLabel()->text(), "Max speed (MPH)");
    // The card shows a number even in automatic mode: without a track it is the base value for the
    // unit, 80 in mph and 130 in km/h.
    EXPECT_EQ(field->text(), "80");
    EXPECT_EQ(speedometer->maxSpeedAutoButton()->text(), "Auto");
    EXPECT_EQ(speedometer->maxSpeedHint()->text(), "Auto mode: base 80/130 with video-peak override.");
    EXPECT_TRUE(control<SpeedometerToggleRow>("show_classic_digital_readout")->isVisible());
    EXPECT_TRUE(goldenMatches("gauge_settings_speedometer"));

    // Passing through the box without typing submits nothing: the automatic maximum stays.
    field->setFocus();
    // Leaving a text box can count as the end of an edit. If the field submitted its text then
    // without checking that it had been touched, the shown 80 would be stored as a manual maximum
    // and the automatic mode would be lost.
    field->clearFocus();
    EXPECT_TRUE(studio().aviationSettings()->speedometer()->maxSpeedIsAuto());
    // The mode is automatic already, yet the press is logged. In this the button differs from the
    // chips and swatches, which stay silent when nothing changes.
    QTest::mouseClick(speedometer->maxSpeedAutoButton(), Qt::LeftButton);
    EXPECT_EQ(settingEvents(), (Events{{"dirtbikeSpeed", "max_speed_auto", "true"}})) << "logged on every press";
    QTest::mouseClick(control<ChoiceChip>("unit-1"), Qt::LeftButton);
    // Converting 80 mph would have given about 128.7; the automatic maximum takes the km/h base of
    // 130 instead.
    EXPECT_EQ(studio().aviationSettings()->speedometer()->maxSpeed(), 130.0) << "recomputed, not converted";
    EXPECT_EQ(speedometer->maxSpeedLabel()->text(), "Max speed (KMH)");
    EXPECT_EQ(field->text(), "130");

    fixture_.clearEvents();
    submitText(field, QStringLiteral("12"));
    // 12 is below the lower bound and is raised to 20. The event and the field both show the
    // number kept, not the one typed.
    EXPECT_EQ(studio().aviationSettings()->speedometer()->maxSpeed(), 20.0);
    EXPECT_FALSE(studio().aviationSettings()->speedometer()->maxSpeedIsAuto());
    EXPECT_EQ(settingEvents(), (Events{{"dirtbikeSpeed", "max_speed", "20.0"}}));
    EXPECT_EQ(field->text(), "20");
    EXPECT_EQ(speedometer->maxSpeedAutoButton()->text(), "Reset Auto");
    EXPECT_EQ(speedometer->maxSpeedHint()->text(), "Manual max speed set.");
    // "nan" and "inf" are the tricky ones, since common number parsers accept them, and "90 mph"
    // begins with a good number. None of the four may reach the stored maximum, which is still 20
    // after the loop.
    for (const char* rejected : {"abc", "nan", "inf", "90 mph"}) {
        fixture_.clearEvents();
        submitText(field, QString::fromLatin1(rejected));
        EXPECT_TRUE(settingEvents().empty()) << rejected;
        EXPECT_EQ(field->text(), QString::fromLatin1(rejected)) << "the typed text stays";
    }
    EXPECT_EQ(studio().aviationSettings()->speedometer()->maxSpeed(), 20.0);

    // What is being typed survives notifications that leave the maximum alone; leaving the box
    // submits it.
    QTest::mouseClick(control<ChoiceChip>("unit-0"), Qt::LeftButton);
    // Gives the maximum a known stored value, so that the 95 typed next is clearly an edit still
    // waiting to be submitted.
    submitText(field, QStringLiteral("100"));
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("95"));
    // Both calls send notifications that can make the card update. Had the field been refilled
    // from the stored 100, the half-finished 95 would be gone.
    studio().setSpeedometerOpacity(0.5);
    studio().setSourcePositionMs(1234);
    EXPECT_EQ(field->text(), "95");
    field->clearFocus();
    EXPECT_EQ(studio().aviationSettings()->speedometer()->maxSpeed(), 95.0);
    submitText(field, QStringLiteral("100"));
    QTest::mouseClick(control<ChoiceChip>("unit-1"), Qt::LeftButton);
    // A manual maximum is converted with the unit, unlike the automatic one: 100 × 1.609344 =
    // 160.9344. The full value is stored and only the field rounds it to 161.
    EXPECT_NEAR(studio().aviationSettings()->speedometer()->maxSpeed(), 160.9344, 1e-9);
    EXPECT_EQ(field->text(), "161");

    // The automatic maximum from tracks whose top speed is 31 and 40 m/s.
    const auto trackAt = [](double topSpeedMps) {
        std::vector<TelemetryRawSample> gps;
        // 21 samples over two seconds, all at 5 m/s but the middle one. The top speed stands in a
        // single sample, so an average or the last value would give a different maximum.
        for (int index = 0; index <= 20; ++index) {
            gps.push_back(TelemetryRawSample{
                index * 100.0, {46.0 + index * 1e-5, 7.0, 500.0, index == 10 ? topSpeedMps : 5.0}, std::nullopt});
        }
        return TelemetryDataset::create(2.0, 30.0, TelemetryStreams{makeSharedList(std::move(gps))});
    };
    telemetry_.hold({{"top-31", trackAt(31)}, {"top-40", trackAt(40)}});
    struct AutoCase {
        const char* assetId;
        int unitChip;
        double maxSpeed;
    };
    // Chip 0 is mph and chip 1 km/h. 31 m/s is about 69.3 mph, below the base, so 80 stays. 40 m/s
    // is about 89.5 mph and gives 90, and in the other unit 144 km/h, which gives 145.
    for (const AutoCase& test : {AutoCase{"top-31", 0, 80}, AutoCase{"top-40", 0, 90}, AutoCase{"top-40", 1, 145}}) {
        SCOPED_TRACE(std::string(test.assetId) + " unit " + std::to_string(test.unitChip));
        ASSERT_TRUE(telemetry_.state().activateCachedDataset(QString::fromLatin1(test.assetId), true));
        QTest::mouseClick(control<ChoiceChip>(QStringLiteral("unit-%1").arg(test.unitChip)), Qt::LeftButton);
        // Pressed last, when track and unit are both in place. On the first round it also replaces
        // the manual maximum left over from the typing above.
        QTest::mouseClick(speedometer->maxSpeedAutoButton(), Qt::LeftButton);
        EXPECT_EQ(studio().aviationSettings()->speedometer()->maxSpeed(), test.maxSpeed);
        EXPECT_EQ(field->text(), QString::number(test.maxSpeed));
    }
    // The classic readout is offered with the classic dial only.
    QTest::mouseClick(control<ChoiceChip>("style-2"), Qt::LeftButton);
    // Clicking another dial style hides the toggle but keeps the widget, which is why it can still
    // be found by name here.
    EXPECT_FALSE(control<SpeedometerToggleRow>("show_classic_digital_readout")->isVisible());
}

// The clock start: a typed 12-hour time overrides the GPS time of day until "Use GoPro"; the DST1
// and RT reset points are placed at the playhead of a video with its telemetry.
TEST_F(GaugeSettingsCardsTest, EnduranceClockStartAndResetPoints) {
    using Events = std::vector<std::vector<std::string>>;
    open("dirtbikeEndurance");
    auto* endurance = qobject_cast<DirtbikeSettingsCard*>(body());
    ASSERT_NE(endurance, nullptr);
    IdentityTextField* clock = endurance->clockStartField();
    // With neither an override nor a GPS time, the clock starts at midnight, which the 12-hour
    // format writes as 12:00:00 AM.
    EXPECT_EQ(clock->text(), "12:00:00 AM");
    EXPECT_EQ(clock->placeholderText(), "e.g. 4:35:00 PM");
    EXPECT_EQ(endurance->clockSourceButton()->text(), "GoPro");
    EXPECT_FALSE(endurance->clockSourceButton()->isEnabled()) << "no GPS time";
    EXPECT_EQ(endurance->clockHint()->text(), "No GoPro time found; defaulting to 12:00:00 AM until set.");
    EXPECT_EQ(endurance->odoResetsLine()->text(), "Configured DST1 resets: 0");
    EXPECT_EQ(endurance->rtResetsLine()->text(), "Configured RT resets: 0");
    EXPECT_FALSE(endurance->odoResetButton()->isEnabled());
    EXPECT_FALSE(endurance->rtResetButton()->isEnabled());
    EXPECT_TRUE(goldenMatches("gauge_settings_endurance"));

    submitText(clock, QStringLiteral("4:35 pm"));
    // Lower case and missing seconds are accepted: 4:35 pm is 16 × 3600 + 35 × 60 = 59700 seconds
    // after midnight. The field then rewrites the text in its full form, and the event says only
    // that an override is set, not which time.
    EXPECT_EQ(studio().aviationSettings()->endurance()->clockStartTimeOfDaySecondsOverride(), 16 * 3600 + 35 * 60);
    EXPECT_EQ(clock->text(), "4:35:00 PM");
    EXPECT_EQ(settingEvents(), (Events{{"dirtbikeEndurance", "clock_start_override", "true"}}));
    EXPECT_EQ(endurance->clockSourceButton()->text(), "Use GoPro");
    EXPECT_EQ(endurance->clockHint()->text(), "Manual start time override enabled.");
    // An hour above twelve, a minute of one digit, sixty seconds, and an Arabic-Indic four in
    // place of an ASCII digit. Each must leave the stored time alone.
    for (const char* rejected : {"13:00", "4:5", "4:35:60", "\u0664:35 PM"}) {
        fixture_.clearEvents();
        const QString text = QString::fromUtf8(rejected);
        submitText(clock, text);
        EXPECT_TRUE(settingEvents().empty()) << rejected;
        EXPECT_EQ(clock->text(), text) << "the typed text stays";
    }
    fixture_.clearEvents();
    // The field still holds the last rejected text, so this really is a new submission; it logs
    // nothing because the time it gives equals the stored one.
    submitText(clock, QStringLiteral("4:35:00 PM"));
    EXPECT_TRUE(settingEvents().empty()) << "the stored time again";

    // A recording whose GPS clock starts at 22:13:20.5.
    std::vector<TelemetryRawSample> gps;
    for (int index = 0; index <= 50; ++index) {
        // The last value is the wall clock in milliseconds. Subtracting the remainder of a day
        // goes back to midnight, and 80000500 ms on top is 22 h 13 min 20.5 s.
        gps.push_back(TelemetryRawSample{index * 100.0,
                                         {46.0 + index * 1e-5, 7.0, 500.0, 8.0},
                                         1.7e12 - std::fmod(1.7e12, 86400000.0) + 80000500.0 + index * 100.0});
    }
    telemetry_.hold(
        {{"asset-1", TelemetryDataset::create(5.0, 30.0, TelemetryStreams{makeSharedList(std::move(gps))})}});
    ASSERT_TRUE(telemetry_.state().activateCachedDataset(QStringLiteral("asset-1"), true));
    // Activating telemetry that has a GPS time must not overwrite a typed start; it only makes the
    // button available to go back to that time.
    EXPECT_EQ(clock->text(), "4:35:00 PM") << "the override still wins";
    ASSERT_TRUE(endurance->clockSourceButton()->isEnabled());
    fixture_.clearEvents();
    QTest::mouseClick(endurance->clockSourceButton(), Qt::LeftButton);
    EXPECT_EQ(studio().aviationSettings()->endurance()->clockStartTimeOfDaySecondsOverride(), std::nullopt);
    EXPECT_EQ(settingEvents(), (Events{{"dirtbikeEndurance", "clock_start_override", "false"}}));
    // With the override gone, the time comes from the first GPS sample. 22:13:20.5 is shown as
    // 10:13:20 PM, with the half second dropped.
    EXPECT_EQ(clock->text(), "10:13:20 PM");
    EXPECT_EQ(endurance->clockSourceButton()->text(), "GoPro");
    EXPECT_EQ(endurance->clockHint()->text(), "Clock follows GoPro telemetry time-of-day.");

    EXPECT_FALSE(endurance->odoResetButton()->isEnabled()) << "no video";
    studio().setLoadedVideoPath(QStringLiteral("/videos/enduro.mp4"));
    // Setting the path sends no notification by itself, so the card is told to look again before
    // its buttons are checked.
    endurance->refresh();
    ASSERT_TRUE(endurance->odoResetButton()->isEnabled());
    ASSERT_TRUE(endurance->rtResetButton()->isEnabled());
    studio().setSourcePositionMs(1500.2);
    fixture_.clearEvents();
    // Two DST1 presses at the same playhead make one reset point and one event. The RT press at
    // that same position still counts, because the two kinds are kept apart.
    QTest::mouseClick(endurance->odoResetButton(), Qt::LeftButton);
    QTest::mouseClick(endurance->odoResetButton(), Qt::LeftButton);
    QTest::mouseClick(endurance->rtResetButton(), Qt::LeftButton);
    EXPECT_EQ(settingEvents(), (Events{{"dirtbikeEndurance", "odo_reset_point_added", "true"},
                                       {"dirtbikeEndurance", "rt_reset_point_added", "true"}}));
    EXPECT_EQ(endurance->odoResetsLine()->text(), "Configured DST1 resets: 1");
    EXPECT_EQ(endurance->rtResetsLine()->text(), "Configured RT resets: 1");
}
