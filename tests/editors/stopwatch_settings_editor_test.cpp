/*
 * Tests the stopwatch settings editor against a real ProjectState. load() puts a project with one
 * stopwatch clip into the state, the editor reads the clip and the playhead from there, and clicks
 * go back through the state, where the tests read the result with data() and count the changes by
 * the length of the undo stack. Marker times count from the clip's start at 1000 while the
 * playhead and seeks use timeline time, so most expected numbers differ by 1000. The last tests
 * compare a picture with a stored one and measure how readable the buttons are.
 */
#include "editors/view/stopwatch_settings_editor.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <map>
#include <tuple>

#include "editors/model/stopwatch_marker_at_playhead.h"
#include "editors/view/panel_layout.h"
#include "editors/view/stopwatch_accent_swatch.h"
#include "editors/view/stopwatch_design_tile.h"
#include "editors/view/stopwatch_playhead_section.h"
#include "state/model/project_state.h"
#include "support/golden_image.h"
#include "support/slider_handle.h"
#include "support/timeline_builders.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/panel_header.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

using enum StopwatchAction;

// A 5 s video with one stopwatch clip "sw" over [1000, 5000] of the timeline.
class StopwatchEditorTest : public ::testing::Test {
protected:
    // Replaces the whole project, so a test may call it once per case. With withData false the
    // clip has no stopwatch data at all, which differs from data with default values: data() is
    // then null until the first change writes some. Loading itself leaves no undo step, so
    // writes() starts at 0.
    void load(std::vector<StopwatchMarker> markers, double opacity = 1.0, bool withData = true) {
        auto clip = std::make_shared<OverlayClip>(*overlayClip("sw", 0, 1000, 5000, kStopwatchOverlayClipId));
        if (withData) {
            clip->stopwatch = StopwatchOverlayData().copyWith({.backgroundOpacity = opacity, .markers = markers});
        }
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        project.timeline = timelineOf({videoClip("v", 0, 5000)}, {clip});
        state.loadProject(project);
    }

    // Looks the clip up in the current timeline on every call, so it shows the state after the
    // latest change or undo. It needs a loaded project that holds "sw".
    StopwatchOverlayData::Ptr data() const { return overlayClipWithId(*state.timeline(), "sw")->stopwatch; }
    std::size_t writes() const { return state.undoStack().size(); }

    // The editor shown the way the right-hand panel shows it: in a scroll area, at its full height.
    StopwatchSettingsEditor& openEditor(const std::string& clipId = "sw") {
        // A second call destroys the previous scroll area and the editor in it, so a reference
        // from an earlier call is no longer valid.
        host = std::make_unique<QScrollArea>();
        host->setWidgetResizable(true);
        auto* editor = new StopwatchSettingsEditor(state, clipId);
        // The scroll area takes ownership of the editor, which is why a plain new is enough here.
        host->setWidget(editor);
        host->resize(360, 560);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        return *editor;
    }

    // Declared before host, so it is destroyed after it: the editor works on this state and must
    // go first.
    ProjectState state{nullptr};
    std::unique_ptr<QScrollArea> host;
};

}  // namespace

// The reading is the time that has run up to the playhead. With a start at 0 and a stop at 2000,
// playhead 2000 is 1000 into the clip and reads 1.0 s; playhead 4000 is 3000 in, but only 2000 of
// it ran, so it reads 2.0 s. The button says "Resume here" when stopped with time on the clock and
// "Start here" when the clock is at zero, as after a reset.
TEST_F(StopwatchEditorTest, PlayheadSectionAtInsideAndOutsideTheClipEnd) {
    struct Case {
        const char* name;
        std::vector<StopwatchMarker> markers;
        double playheadMs;
        QString reading, status, toggle;
        bool toggleEnabled, resetEnabled;
    };
    const std::vector<StopwatchMarker> startStop{{.timeMs = 0, .action = start}, {.timeMs = 2000, .action = stop}};
    const std::vector<StopwatchMarker> running{{.timeMs = 0, .action = start}};
    // Both ends of the clip count as inside: 1000 and 5000 can be edited, 999 and 5001 can't. At
    // 5000 a stop and a reset are still allowed, but a start is not. Past the end the reading
    // stays at the 4 s reached there.
    const Case cases[] = {
        {"stopped at the clip end", {}, 5000, "00:00.0", "Stopped at playhead", "Start here", false, true},
        {"running at the clip end", running, 5000, "00:04.0", "Running at playhead", "Stop here", true, true},
        {"between start and stop", startStop, 2000, "00:01.0", "Running at playhead", "Stop here", true, true},
        {"after the stop", startStop, 4000, "00:02.0", "Stopped at playhead", "Resume here", true, true},
        {"after a reset",
         {{.timeMs = 0, .action = start}, {.timeMs = 1000, .action = reset}},
         3000,
         "00:00.0",
         "Stopped at playhead",
         "Start here",
         true,
         true},
        {"at the clip start", {}, 1000, "00:00.0", "Stopped at playhead", "Start here", true, true},
        {"past the end", running, 5001, "00:04.0", "Move the playhead into this stopwatch clip.", "Stop here", false,
         false},
        {"before the start",
         {},
         999,
         "00:00.0",
         "Move the playhead into this stopwatch clip.",
         "Start here",
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.markers);
        // The editor is not shown here, so only texts and enabled states are checked; isVisible()
        // would be false for everything. It is destroyed before the next case loads its project.
        StopwatchSettingsEditor editor(state, "sw");
        // Set after the editor is built, so the section has to follow the playhead and not only
        // read it once.
        state.setPlayheadMs(c.playheadMs);
        const StopwatchPlayheadSection& section = *editor.playheadSection();
        EXPECT_EQ(section.reading()->text(), c.reading);
        EXPECT_EQ(section.status()->text(), c.status);
        EXPECT_EQ(section.toggleButton()->text(), c.toggle);
        EXPECT_EQ(section.toggleButton()->isEnabled(), c.toggleEnabled);
        EXPECT_EQ(section.resetButton()->isEnabled(), c.resetEnabled);
    }
}

TEST_F(StopwatchEditorTest, ButtonsAddMarkersAtThePlayhead) {
    load({{.timeMs = 500, .action = stop}});
    StopwatchSettingsEditor& editor = openEditor();
    QPushButton* toggle = editor.playheadSection()->toggleButton();

    // A start where a stop lies (within 0.01 ms) replaces it.
    state.setPlayheadMs(1500.005);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The new marker takes the playhead's time, not that of the stop it replaced. The expected
    // value is written as the same subtraction because the comparison is exact and the result may
    // differ from the literal 500.005 in its last bits.
    EXPECT_EQ(data()->markers(), (std::vector<StopwatchMarker>{{.timeMs = 1500.005 - 1000, .action = start}}));
    EXPECT_EQ(toggle->text(), "Stop here");
    EXPECT_EQ(writes(), 1u);

    state.setPlayheadMs(3000);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The toggle has just put a stop at 2000 and the playhead hasn't moved, so the reset replaces
    // that stop. Two clicks make two undo steps but only one marker more.
    QTest::mouseClick(editor.playheadSection()->resetButton(), Qt::LeftButton);
    EXPECT_EQ(data()->markers(), (std::vector<StopwatchMarker>{{.timeMs = 1500.005 - 1000, .action = start},
                                                               {.timeMs = 2000, .action = reset}}));
    EXPECT_EQ(editor.playheadSection()->reading()->text(), "00:00.0");
    EXPECT_EQ(writes(), 3u);

    // Outside the clip, and for a clip that is no stopwatch, nothing is written.
    state.setPlayheadMs(6000);
    // Called directly, because outside the clip the buttons are disabled and a click would not get
    // as far as this function.
    addStopwatchMarkerAtPlayhead(state, "sw", start);
    addStopwatchMarkerAtPlayhead(state, "v", start);
    addStopwatchMarkerAtPlayhead(state, "missing", start);
    EXPECT_EQ(writes(), 3u);
}

TEST_F(StopwatchEditorTest, MarkerRowsShowTimelinePositionsAndSeekWithinTheTimeline) {
    // Markers are clip-relative; the clip starts at 1000 and the timeline ends at 5000.
    load({{.timeMs = 0, .action = start},
          {.timeMs = 1250.5, .action = stop},
          {.timeMs = 3000, .action = restore, .elapsedMs = 800, .running = true},
          {.timeMs = 9000, .action = reset}});
    std::vector<double> seeks;
    // The hook stands in for the real seek and records where it was sent. It holds a reference to
    // the local seeks, so it may only run while this test body does.
    state.setWorkspaceHooks({.seekTimelineMs = [&](double ms) {
        seeks.push_back(ms);
        return QtFuture::makeReadyFuture();
    }});
    StopwatchSettingsEditor& editor = openEditor();
    std::vector<QString> texts;
    for (const auto& row : editor.markerRows()) {
        texts.push_back(row.seek->text());
        EXPECT_EQ(row.remove->toolTip(), "Remove marker");
    }
    // The clip's start is added to each marker: 1250.5 becomes 2250.5 and reads 00:02.25. The
    // marker at 9000 lies far past the clip's end, yet still gets a row with its full position,
    // 00:10.00.
    EXPECT_EQ(texts, (std::vector<QString>{"Start / resume \u00B7 00:01.00", "Stop \u00B7 00:02.25",
                                           "Timing after edit \u00B7 00:04.00", "Reset \u00B7 00:10.00"}));

    QTest::mouseClick(editor.markerRows()[1].seek, Qt::LeftButton);
    QTest::mouseClick(editor.markerRows()[3].seek, Qt::LeftButton);
    // The row for 00:10.00 seeks to 5000, the end of the timeline, although its label keeps the
    // unclamped time.
    EXPECT_EQ(seeks, (std::vector<double>{2250.5, 5000}));
    EXPECT_EQ(writes(), 0u) << "seeking writes nothing";

    // The rows follow the markers at once, so they are fetched anew for each click; a row kept
    // from before the removal may belong to a widget that is gone.
    QTest::mouseClick(editor.markerRows()[1].remove, Qt::LeftButton);
    ASSERT_EQ(editor.markerRows().size(), 3u);
    // The stop at index 1 is gone and the marker behind it has moved up.
    EXPECT_EQ(data()->markers()[1].action, restore);
    QTest::mouseClick(editor.clearTimingButton(), Qt::LeftButton);
    EXPECT_TRUE(data()->markers().empty());
    EXPECT_TRUE(editor.markerRows().empty());
    EXPECT_FALSE(editor.clearTimingButton()->isVisible());
    // One step for the removal and one for clearing, however many markers the clearing takes away.
    EXPECT_EQ(writes(), 2u);
}

TEST_F(StopwatchEditorTest, OpacitySliderWritesOncePerRelease) {
    load({}, 0.125);
    StopwatchSettingsEditor& editor = openEditor();
    // 0.125 is 12.5 %, which the label rounds up to 13.
    EXPECT_EQ(editor.opacityLabel()->text(), "Background opacity 13%");

    QSlider* slider = editor.opacitySlider();
    const QRect handle = sliderHandleRect(slider);
    // The drag has to begin on the handle, whose place depends on the current value and the style,
    // so it is asked for and not assumed.
    const QPoint from = handle.center();
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    QTest::mouseMove(slider, from + QPoint(40, 0));
    QTest::mouseMove(slider, from + QPoint(80, 0));
    // While the handle is held the value lives only in the editor. The label follows it, but the
    // clip keeps its old opacity, which spares the undo stack a step for each move.
    ASSERT_TRUE(editor.pendingOpacity().has_value());
    const double pending = *editor.pendingOpacity();
    EXPECT_GT(pending, 0.125);
    EXPECT_EQ(editor.opacityLabel()->text().toStdString(), stopwatchOpacityText(pending));
    EXPECT_EQ(writes(), 0u) << "nothing is written while dragging";
    EXPECT_EQ(data()->backgroundOpacity(), 0.125);

    QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(80, 0));
    EXPECT_FALSE(editor.pendingOpacity().has_value());
    EXPECT_EQ(writes(), 1u);
    // The clip gets exactly the value that was pending at the release, so the label doesn't jump
    // when the drag ends.
    EXPECT_EQ(data()->backgroundOpacity(), pending);
    EXPECT_EQ(editor.opacityLabel()->text().toStdString(), stopwatchOpacityText(pending));
}

TEST_F(StopwatchEditorTest, ChoicesWriteOnceAndRepeatedTapsWriteNothing) {
    // A clip without data shows the default look and writes it on the first change.
    load({}, 1.0, false);
    StopwatchSettingsEditor& editor = openEditor();
    const auto& tiles = editor.designTiles();
    EXPECT_TRUE(tiles[0]->isChecked());
    EXPECT_EQ(tiles[1]->text(), "Chronograph Strip");
    EXPECT_TRUE(editor.accentSwatches()[0]->isChecked());
    EXPECT_EQ(editor.accentSwatches()[4]->toolTip(), "Coral");
    EXPECT_EQ(editor.opacityLabel()->text(), "Background opacity 100%");

    // Choosing what is already shown must not create data either, even though the clip has none
    // and the look comes from the defaults.
    QTest::mouseClick(tiles[0], Qt::LeftButton);
    QTest::mouseClick(editor.accentSwatches()[0], Qt::LeftButton);
    EXPECT_EQ(writes(), 0u) << "the selected design and colour are written already";
    EXPECT_FALSE(overlayClipWithId(*state.timeline(), "sw")->stopwatch);

    QTest::mouseClick(tiles[2], Qt::LeftButton);
    EXPECT_EQ(data()->design(), StopwatchDesign::detailed);
    EXPECT_TRUE(tiles[2]->isChecked());
    EXPECT_FALSE(tiles[0]->isChecked());
    // The second click on the same tile adds no step, so the count stays at 1. The tiles are the
    // ones fetched at the beginning, so the editor has to update them in place.
    QTest::mouseClick(tiles[2], Qt::LeftButton);
    EXPECT_EQ(writes(), 1u);

    QTest::mouseClick(editor.accentSwatches()[1], Qt::LeftButton);
    EXPECT_EQ(data()->accentColor(), 0xFF7FE7EEu);
    EXPECT_TRUE(editor.accentSwatches()[1]->isChecked());
    EXPECT_FALSE(editor.accentSwatches()[0]->isChecked());
    EXPECT_EQ(writes(), 2u);

    QComboBox* precision = editor.precisionBox();
    EXPECT_EQ(precision->currentText(), "Tenths");
    // On a closed drop-down the Down key picks the next entry, so this one key press is a complete
    // choice.
    QTest::keyClick(precision, Qt::Key_Down);
    EXPECT_EQ(data()->precision(), StopwatchPrecision::hundredths);
    EXPECT_EQ(writes(), 3u);
    // A change from elsewhere (undo) shows in the drop-down.
    state.undo();
    EXPECT_EQ(precision->currentText(), "Tenths");
    // The undo takes back only the precision; the design from two steps earlier stays.
    EXPECT_EQ(data()->design(), StopwatchDesign::detailed);
}

// For an id that isn't in the timeline the editor still builds its section but keeps it hidden and
// asks for no room, so callers may still use playheadSection().
TEST_F(StopwatchEditorTest, UnknownClipShowsNothing) {
    load({});
    StopwatchSettingsEditor& editor = openEditor("other");
    EXPECT_EQ(editor.sizeHint(), QSize(0, 0));
    EXPECT_FALSE(editor.playheadSection()->isVisible());
}

TEST_F(StopwatchEditorTest, LooksLikeItsGolden) {
    load({{.timeMs = 0, .action = start}, {.timeMs = 1500, .action = stop}}, 0.65);
    // 1000 into the clip, between the start at 0 and the stop at 1500, so the picture shows a
    // running stopwatch.
    state.setPlayheadMs(2000);
    QWidget page;
    page.setPalette(theme::studioPalette());
    // Set before the editor is made and measured, because the style's fonts and paddings go into
    // the size hint used for the heights below.
    page.setStyleSheet(theme::studioStyleSheet());
    page.setAutoFillBackground(true);
    auto* editor = new StopwatchSettingsEditor(state, "sw", &page);
    // Leaves a 12 px margin on all sides: 316 + 24 = 340 wide, and the editor's height plus 24.
    page.resize(340, editor->sizeHint().height() + 24);
    editor->setGeometry(12, 12, 316, editor->sizeHint().height());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(matchesGolden(page.grab().toImage(), "stopwatch_settings_editor", 8, 0.02));
}

namespace {

// The contrast between a button's face (its commonest colour) and its ink (the colour furthest
// from it that a few dozen pixels share), as WCAG counts it.
double buttonInkContrast(QWidget& button) {
    const QImage shot = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y) {
        // The mask keeps the upper four bits of each channel and drops alpha, so close shades are
        // counted together: 0x7FE7EE goes under 0x70E0E0. This also darkens colours a little, and
        // pure white on black comes out near 18.4 instead of 21.
        for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y) & 0xF0F0F0];
    }
    QRgb face = 0;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) std::tie(face, most) = std::tie(colour, count);
    }
    const auto luminance = [](QRgb colour) {
        // Undoes the sRGB curve, which is a straight line near black and a power above it. The
        // weights below then add up linear light, with green counting most.
        const auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
    };
    double best = 1.0;
    for (const auto& [colour, count] : counts) {
        // Shades with fewer than 12 pixels are left out, so a few blended pixels at the edge of a
        // letter or the border can't pass for the ink.
        if (count < 12) continue;
        const double a = luminance(face);
        const double b = luminance(colour);
        // The lighter colour always goes on top, so the ratio is at least 1 for light text on dark
        // as well as dark on light.
        best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
    }
    return best;
}

}  // namespace

TEST_F(StopwatchEditorTest, InTheRightPanelTheReadingKeepsItsSizeAndTheButtonsTheirInk) {
    load({{.timeMs = 0, .action = start}});
    // Inside the clip with the stopwatch running, so both buttons are enabled; a disabled button
    // may be drawn in other colours and would measure something else.
    state.setPlayheadMs(2000);
    // Hosted as the right-hand panel hosts it: under a panel header with the editors' styles.
    QWidget panel;
    auto* editor = new StopwatchSettingsEditor(state, "sw");
    layOutPanel(&panel, new PanelHeader(QStringLiteral("Stopwatch"), [] {}), editor);
    panel.resize(360, 640);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    StopwatchPlayheadSection& section = *editor->playheadSection();
    // fontInfo() tells which font is really in use, so a style sheet of the panel that overrode
    // the size would show up here.
    EXPECT_EQ(section.reading()->fontInfo().pixelSize(), 28);
    for (QPushButton* button : {section.toggleButton(), section.resetButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        ASSERT_TRUE(button->isEnabled());
        // 4.5 is the contrast WCAG asks of normal-sized text at level AA.
        EXPECT_GE(buttonInkContrast(*button), 4.5) << "the button's text reads on its face";
    }
}
