/*
 * Tests the keyframe rail through its layout, its pointer gestures and its painted pixels. The
 * fixture builds one clip with three keyframes, shows a real ReframeRail and logs the rail's
 * callbacks as short strings in events, so a gesture is judged by the exact sequence it leaves.
 * Mouse tests find a node's hit area by key, press its middle and move in rail coordinates,
 * because the area travels with the drag. The painter tests do without the widget: they draw spans
 * at 1 px per ms into a transparent image and probe its pixels. The last test compares a rendered
 * rail with a stored picture.
 */
#include "editors/view/reframe_rail.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "editors/paint/reframe_rail_painter.h"
#include "editors/view/reframe_rail_layers.h"
#include "support/golden_image.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Two calls with the same time give two different objects, so the tests find nodes by key and
// compare events by time, not by pointer.
ReframeKeyframe::Ptr railKeyframe(double timeMs, bool lockAfter = false) {
    return std::make_shared<const ReframeKeyframe>(ReframeKeyframe{timeMs, SphericalViewport{}, "smooth", lockAfter});
}

// The cast to a whole number keeps std::to_string from adding six decimals: 2000.0 gives "2000",
// not "2000.000000".
std::string keyframeText(const ReframeKeyframe::Ptr& keyframe) {
    return std::to_string(static_cast<long long>(keyframe->sourceTimeMs));
}

// Source 1000..5000 at 0.1 px/ms: a 400 px rail with keyframes at 2000, 3000 (holds the stretch
// after it) and 4000, at x = 100, 200 and 300.
class ReframeRailTest : public ::testing::Test {
protected:
    // Each call builds a complete set, so a test can change its copy and hand it to setFields
    // again. The width follows from the scale: 4000 ms of source at 0.1 px/ms is 400 px.
    ReframeRailFields fields(double pxPerMs = 0.1) {
        auto clip = std::make_shared<VideoClip>(*videoClip("c", 0, 4000, 0, 1000));
        ReframeRailFields f;
        f.clip = clip;
        // These are out of time order, so tests that index nodes or spans also rely on the layout
        // putting them in order of time.
        f.keyframes = {railKeyframe(4000), railKeyframe(2000), railKeyframe(3000, true)};
        f.label = "360 keyframe";
        f.pxPerMs = pxPerMs;
        // Worked out from the three keyframes above with nothing selected and the playhead at
        // 2500. It doesn't follow later changes to f, so a test that selects a keyframe has to
        // compute it again, as the golden test does.
        f.affordance = reframeAffordanceFor("c", f.keyframes, std::nullopt, 5000, 1000, 2500);
        f.playheadInClip = true;
        // The handlers only record. They don't move the keyframe in the fields, so after a drag
        // the test's own copy still holds the old times. They write into the fixture, which has to
        // outlive the rail because a rail can still call them while it is being destroyed.
        f.onNodeTap = [this](const ReframeKeyframe::Ptr& k) { events.push_back("tap " + keyframeText(k)); };
        f.onNodeDragStart = [this](const ReframeKeyframe::Ptr& k) { events.push_back("start " + keyframeText(k)); };
        f.onNodeDragEnd = [this](const ReframeKeyframe::Ptr& k, double target) {
            events.push_back("end " + keyframeText(k) + " at " + std::to_string(static_cast<long long>(target)));
        };
        f.onNodeDragCancel = [this](const ReframeKeyframe::Ptr& k) { events.push_back("cancel " + keyframeText(k)); };
        f.onNodeSecondaryTapDown = [this](const ReframeKeyframe::Ptr& k, const ReframeNodePressDetails& details) {
            events.push_back("menu " + keyframeText(k) + " at " + std::to_string(qRound(details.localPosition.x())));
        };
        return f;
    }

    // The width is the one the rail gave itself from the clip and scale; only the height is set,
    // and the 40 px reappear in the expected hit area rectangles. The wait is checked with EXPECT
    // because a GoogleTest ASSERT can't be used in a function that returns a value.
    std::unique_ptr<ReframeRail> showRail(ReframeRailFields f) {
        auto rail = std::make_unique<ReframeRail>(std::move(f));
        rail->resize(rail->width(), 40);
        rail->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(rail.get()));
        return rail;
    }

    // The key is made from the clip id and the keyframe's time, and gives nullptr when no area
    // carries it. During a drag the key stays that of the starting time, so look the area up by
    // the old time.
    static ReframeRailHitArea* area(ReframeRail& rail, double timeMs) {
        return rail.findChild<ReframeRailHitArea*>(QString::fromStdString(reframeNodeKey("c", timeMs)));
    }

    // Qt Test hands mouse events straight to the widget it is given, placed by that widget's
    // current position; a dragged area moves, so points are given in rail coordinates.
    static void moveTo(ReframeRailHitArea* hit, QPoint railPoint) {
        // The area's position is read at the moment of the call. With the area at x = 178, rail
        // point 250 is local 72; once the drag has moved the area to 228, the same rail point is
        // local 22.
        QTest::mouseMove(hit, railPoint - hit->pos());
    }
    static void releaseAt(ReframeRailHitArea* hit, QPoint railPoint) {
        QTest::mouseRelease(hit, Qt::LeftButton, {}, railPoint - hit->pos());
    }
    // Presses the middle of the area; gives the point in rail coordinates.
    static QPoint pressOn(ReframeRailHitArea* hit) {
        // An area is 44 px wide and 40 px high, so (22, 20) is its middle and lies on the node's
        // own x: 178 + 22 = 200 for the keyframe at 3000.
        QTest::mousePress(hit, Qt::LeftButton, {}, QPoint(22, 20));
        return hit->pos() + QPoint(22, 20);
    }

    std::vector<std::string> events;
};

TEST_F(ReframeRailTest, LaysOutNodesHitAreasAndGhost) {
    auto rail = showRail(fields());
    EXPECT_EQ(rail->width(), 400);
    ASSERT_EQ(rail->hitAreas().size(), 3u);
    ReframeRailHitArea* middle = area(*rail, 3000);
    ASSERT_NE(middle, nullptr);
    // The node is at (3000 - 1000) * 0.1 = 200 px and the area reaches 22 px to either side, so it
    // starts at 178 and fills the rail's height.
    EXPECT_EQ(middle->geometry(), QRect(178, 0, 44, 40));
    EXPECT_EQ(middle->toolTip(), "360 keyframe \u00B7 locked");
    EXPECT_EQ(area(*rail, 2000)->toolTip(), "360 keyframe");
    // The playhead at 2500 lies in a gliding gap: a ghost where an edit would add a keyframe.
    ASSERT_TRUE(rail->nodeLayer()->ghostX().has_value());
    EXPECT_DOUBLE_EQ(*rail->nodeLayer()->ghostX(), 150.0);

    // Bad input: a keyframe at NaN is left out; no usable scale gives an empty rail.
    auto f = fields();
    f.keyframes.push_back(railKeyframe(std::nan("")));
    rail->setFields(f);
    EXPECT_EQ(rail->hitAreas().size(), 3u);
    // Each scale gets a full set of keyframes, so the empty result comes from the scale alone. The
    // same rail is used throughout, which also checks that areas and nodes from the previous
    // fields are cleared.
    for (const double scale : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        rail->setFields(fields(scale));
        EXPECT_EQ(rail->width(), 0) << scale;
        EXPECT_TRUE(rail->hitAreas().empty()) << scale;
        EXPECT_TRUE(rail->nodeLayer()->nodes().empty()) << scale;
    }

    // A rail of 20 px has no hit areas, but its nodes are still drawn.
    rail->setFields(fields(0.005));
    // 4000 ms * 0.005 px/ms = 20 px, less than the width of a single 44 px area.
    EXPECT_EQ(rail->width(), 20);
    EXPECT_TRUE(rail->hitAreas().empty());
    EXPECT_EQ(rail->nodeLayer()->nodes().size(), 3u);
}

// A press becomes a tap or a drag depending on how far it moves: 1 px to either side is still a
// tap, 2 px is a drag. At 0.1 px/ms one pixel is 10 ms, so 2 px from 2000 ends at 2020. A drag
// brought back to its start still ends as a drag, not as a tap.
TEST_F(ReframeRailTest, PointerGestures) {
    struct Case {
        const char* name;
        double keyframeMs;
        std::vector<int> moves;  // px from the press, in order
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a 1 px move is a tap", 2000, {1, -1}, {"tap 2000"}},
        {"2 px start a drag", 2000, {2}, {"start 2000", "end 2000 at 2020"}},
        {"past the rail's end clamps to the clip's end", 4000, {50, 300}, {"start 4000", "end 4000 at 5000"}},
        {"past its start clamps to the clip's start", 2000, {-500}, {"start 2000", "end 2000 at 1000"}},
        {"back to where it began", 3000, {30, 0}, {"start 3000", "end 3000 at 3000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the log is emptied for each of them, while the rail is
        // built anew.
        events.clear();
        auto rail = showRail(fields());
        ReframeRailHitArea* hit = area(*rail, c.keyframeMs);
        ASSERT_NE(hit, nullptr);
        const QPoint press = pressOn(hit);
        for (const int dx : c.moves) {
            moveTo(hit, press + QPoint(dx, 0));
        }
        // The release comes at the last move's point, so the end time is that of the last move:
        // 4000 plus 300 px is 7000, which clamps to 5000.
        releaseAt(hit, press + QPoint(c.moves.back(), 0));
        EXPECT_EQ(events, c.expected);
        EXPECT_FALSE(rail->dragging());
    }
}

TEST_F(ReframeRailTest, DraggedNodeKeepsItsKeyAndTooltipWhileTheSpansFollow) {
    auto rail = showRail(fields());
    ReframeRailHitArea* hit = area(*rail, 3000);
    const QPoint press = pressOn(hit);
    moveTo(hit, press + QPoint(50, 0));
    EXPECT_TRUE(rail->dragging());
    EXPECT_EQ(area(*rail, 3000), hit) << "the area keeps the key of the time the drag began";
    EXPECT_EQ(area(*rail, 3500), nullptr);
    // The area started at 178 and follows the pointer by 50 px, which is 500 ms at this scale;
    // hence the target of 3500 below.
    EXPECT_EQ(hit->x(), 228);
    EXPECT_EQ(hit->toolTip(), "360 keyframe \u00B7 locked");
    // The spans are those of the keyframe at its target: it now holds 3500..4000.
    const auto& spans = *rail->layout().affordance.spans;
    // Three keyframes cut the clip into four spans: 1000..2000, 2000..3500, 3500..4000 and
    // 4000..5000. Index 1 therefore ends at the dragged keyframe and index 2 starts there.
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[1].start, 2000.0);
    EXPECT_EQ(spans[1].end, 3500.0);
    EXPECT_EQ(spans[1].kind, ReframeSpanKind::changing);
    EXPECT_TRUE(spans[2].locked);
    EXPECT_EQ(rail->layout().selectionMs, 3500.0);
    EXPECT_TRUE(rail->layout().nodes[1].selected);

    // A move of 0.01 ms or less lays nothing out again.
    const auto before = rail->layout().affordance.spans;
    // The area now sits under the pointer, so moveTo works out local x 22 again and the target
    // stays at 3500.
    moveTo(hit, press + QPoint(50, 0));
    EXPECT_EQ(rail->layout().affordance.spans, before);

    releaseAt(hit, press + QPoint(50, 0));
    EXPECT_EQ(events, (std::vector<std::string>{"start 3000", "end 3000 at 3500"}));
    // The selection shown during the drag belongs to the drag alone; the fields select nothing, so
    // it is gone after the release.
    EXPECT_EQ(rail->layout().selectionMs, std::nullopt);
}

// The menu opens on the press, and its position is measured inside the hit area: local 20, not
// rail x 98. The 40 px move that follows would be far enough for a drag with the left button, yet
// adds no event.
TEST_F(ReframeRailTest, SecondaryPressOpensTheMenuAndBothButtonsDoNothing) {
    auto rail = showRail(fields());
    ReframeRailHitArea* hit = area(*rail, 2000);
    QTest::mousePress(hit, Qt::RightButton, {}, QPoint(20, 20));
    QTest::mouseMove(hit, QPoint(60, 20));
    QTest::mouseRelease(hit, Qt::RightButton, {}, QPoint(60, 20));
    EXPECT_EQ(events, (std::vector<std::string>{"menu 2000 at 20"}));

    // A press that comes with two buttons down starts nothing and opens nothing.
    events.clear();
    // QTest::mousePress reports a single button as down, so the event is built by hand: the right
    // button is the one just pressed, with both in the set of buttons held. sendEvent delivers it
    // before it returns, so the log can be read straight after.
    QMouseEvent both(QEvent::MouseButtonPress, QPointF(20, 20), hit->mapToGlobal(QPointF(20, 20)), Qt::RightButton,
                     Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(hit, &both);
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 20), hit->mapToGlobal(QPointF(60, 20)), Qt::NoButton,
                     Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(hit, &move);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(rail->dragging());
}

TEST_F(ReframeRailTest, EscapeHidingAndDestructionCancelADragOnce) {
    // Moves 18 px, well past the 2 px at which a drag starts, so "start 2000" is logged before the
    // lambda returns.
    const auto startDrag = [&](ReframeRail& rail) {
        ReframeRailHitArea* hit = area(rail, 2000);
        const QPoint press = pressOn(hit);
        moveTo(hit, press + QPoint(18, 0));
        return hit;
    };
    {
        auto rail = showRail(fields());
        ReframeRailHitArea* hit = startDrag(*rail);
        QTest::keyClick(hit, Qt::Key_Escape);
        // The second Escape and the late release find no drag to end; either one adding an entry
        // would break the comparison below.
        QTest::keyClick(hit, Qt::Key_Escape);
        releaseAt(hit, QPoint(120, 20));
        EXPECT_EQ(events, (std::vector<std::string>{"start 2000", "cancel 2000"}));
        EXPECT_EQ(rail->layout().selectionMs, std::nullopt);
    }
    {
        events.clear();
        auto rail = showRail(fields());
        startDrag(*rail);
        // Hiding takes the rail away from the pointer, so the cancel has to come now. Showing it
        // again must neither resume the drag nor cancel it a second time.
        rail->hide();
        rail->show();
        EXPECT_EQ(events, (std::vector<std::string>{"start 2000", "cancel 2000"}));
    }
    {
        // Torn down mid-drag, the rail still ends the host's gesture.
        events.clear();
        auto rail = showRail(fields());
        startDrag(*rail);
        // The cancel is logged from inside the rail's destruction, which works because events
        // belongs to the fixture and not to the rail.
        rail.reset();
        EXPECT_EQ(events, (std::vector<std::string>{"start 2000", "cancel 2000"}));
    }
    {
        // Escape before a drag began ends the press without a tap or a cancel.
        events.clear();
        auto rail = showRail(fields());
        ReframeRailHitArea* hit = area(*rail, 2000);
        QTest::mousePress(hit, Qt::LeftButton, {}, QPoint(22, 20));
        QTest::keyClick(hit, Qt::Key_Escape);
        QTest::mouseRelease(hit, Qt::LeftButton, {}, QPoint(22, 20));
        EXPECT_TRUE(events.empty());
    }
}

TEST_F(ReframeRailTest, FlowRunsWhileAdjustingOrDraggingUnlessMotionIsReduced) {
    auto f = fields();
    auto rail = showRail(f);
    EXPECT_NE(rail->flow()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(rail->flow()->duration(), 1100);

    f.adjusting = true;
    rail->setFields(f);
    EXPECT_EQ(rail->flow()->state(), QAbstractAnimation::Running);
    // Only the span layer follows the ticks.
    rail->flow()->setCurrentTime(275);
    // 275 ms of the 1100 ms loop is a quarter, hence the flow of 0.25. The node layer's count is
    // taken after the tick, and repaint() paints at once instead of waiting for the event loop, so
    // the two counts can be compared.
    const int nodeRuns = rail->nodeLayer()->paintRuns();
    rail->spanLayer()->repaint();
    EXPECT_DOUBLE_EQ(rail->spanLayer()->painter()->inputs().flow, 0.25);
    EXPECT_EQ(rail->nodeLayer()->paintRuns(), nodeRuns);

    f.adjusting = false;
    rail->setFields(f);
    EXPECT_NE(rail->flow()->state(), QAbstractAnimation::Running);
    // Stopping also returns the flow to 0, so no highlight is left frozen halfway through its
    // pulse.
    EXPECT_EQ(rail->spanLayer()->painter()->inputs().flow, 0.0);

    ReframeRailHitArea* hit = area(*rail, 2000);
    QPoint press = pressOn(hit);
    moveTo(hit, press + QPoint(18, 0));
    EXPECT_EQ(rail->flow()->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(rail->spanLayer()->painter()->inputs().flowOn);
    // Adjusting that ends mid-drag leaves the drag's flow running.
    f.adjusting = true;
    rail->setFields(f);
    f.adjusting = false;
    // The drag goes on through both setFields calls, and hit is used again for the release, so its
    // area has to survive them.
    rail->setFields(f);
    EXPECT_EQ(rail->flow()->state(), QAbstractAnimation::Running);
    releaseAt(hit, press + QPoint(18, 0));
    EXPECT_NE(rail->flow()->state(), QAbstractAnimation::Running);

    // Reduced motion: neither adjusting nor a drag starts the flow; the pulse stays still.
    f.adjusting = true;
    f.reduceMotion = true;
    rail->setFields(f);
    EXPECT_NE(rail->flow()->state(), QAbstractAnimation::Running);
    hit = area(*rail, 2000);
    press = pressOn(hit);
    moveTo(hit, press + QPoint(18, 0));
    EXPECT_NE(rail->flow()->state(), QAbstractAnimation::Running);
    // flowOn and flow are separate here: the painter still learns that the flow is on and draws
    // the stronger highlight, but the phase stays at 0.
    EXPECT_TRUE(rail->spanLayer()->painter()->inputs().flowOn);
    EXPECT_EQ(rail->spanLayer()->painter()->inputs().flow, 0.0);
    releaseAt(hit, press + QPoint(18, 0));
}

// Painter probes on a transparent 60 px high picture: cy = 30.
QImage paintSpans(std::vector<ReframeSpanState> spans, double width, bool flowOn, double flow = 0.0,
                  bool playheadInClip = true) {
    // With the origin at 0 and 1 px per ms, a span's times are also its x positions. The extra 20
    // px leave room to the right of the rail's width.
    QImage image(static_cast<int>(width) + 20, 60, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ReframeRailPainter({.spans = makeSharedList(std::move(spans)),
                        .originMs = 0,
                        .pxPerMs = 1,
                        .width = width,
                        .playheadInClip = playheadInClip,
                        .flowOn = flowOn,
                        .flow = flow})
        .paint(painter, 60, QRectF(image.rect()));
    return image;
}

// Alpha is the same in premultiplied and plain colour, so it can be compared directly with an
// opacity times 255.
int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}

bool anyPainted(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (alphaAt(image, x, y) != 0) {
                return true;
            }
        }
    }
    return false;
}

TEST(ReframeRailPainter, HighlightOpacityFollowsTheFlow) {
    const ReframeSpanState head{0, 200, ReframeSpanKind::changing, false, true, false};
    struct Case {
        bool flowOn;
        double flow;
        double opacity;
    };
    // 0.13 is the still pulse that reduced motion keeps while flow is on.
    for (const Case c : {Case{false, 0.0, 0.1}, Case{true, 0.0, 0.13}, Case{true, 0.25, 0.16}}) {
        const QImage image = paintSpans({head}, 200, c.flowOn, c.flow);
        // The probe is halfway along the span and 10 px above the centre line. The expected alphas
        // are about 25.5, 33.2 and 40.8, so a tolerance of 1 still tells the three apart.
        EXPECT_NEAR(alphaAt(image, 100, 20), c.opacity * 255, 1.0) << c.opacity;
    }
    // A head stretch that is not hot draws nothing.
    EXPECT_FALSE(anyPainted(paintSpans({head}, 200, true, 0.0, false)));
}

TEST(ReframeRailPainter, SmallSpansChevronsAndTheLockBadgeNeedRoom) {
    // Spans of 0.5 px or less are skipped.
    EXPECT_FALSE(anyPainted(paintSpans({{10, 10.5, ReframeSpanKind::glide, false, false, false}}, 100, false)));
    EXPECT_TRUE(anyPainted(paintSpans({{10, 10.6, ReframeSpanKind::glide, false, false, false}}, 100, false)));

    // A chevron's upper arm crosses y = cy - 4 at x = d - 2.4, with d = x0 + 8.
    const auto chevronProbe = [](double spanPx) {
        // With x0 = 10, d is 18 and the arm crosses at 15.6, so the probe reads x = 16 at y = 30 -
        // 4 = 26. The glide paints nothing else at that pixel, so any alpha there is the
        // chevron's.
        return alphaAt(paintSpans({{10, 10 + spanPx, ReframeSpanKind::glide, false, false, false}}, 200, false), 16,
                       26);
    };
    EXPECT_EQ(chevronProbe(29), 0);
    EXPECT_GT(chevronProbe(30), 0);

    // The badge's amber hump sits 8 px above the badge's centre line (cy - 14).
    const auto badgeProbe = [](double spanPx) {
        // Both lengths probe the same pixel, x = 25 and y = 8, since 10 + 14.5 rounds up to 25.
        // The difference is therefore the badge and not the place.
        const QImage image = paintSpans({{10, 10 + spanPx, ReframeSpanKind::locked, true, false, false}}, 200, false);
        return image.pixelColor(qRound(10 + spanPx / 2), 30 - 14 - 8);
    };
    EXPECT_LT(badgeProbe(29).alpha(), 40) << "the band alone";
    const QColor badge = badgeProbe(30);
    EXPECT_EQ(badge.alpha(), 255);
    EXPECT_GT(badge.red(), 200);
}

TEST_F(ReframeRailTest, RailWithALockedBandLooksLikeItsGolden) {
    auto f = fields();
    f.selectedTimeMs = 4000;
    // Computed again, because the set from fields() has no selection and its playhead at 2500;
    // here both are at the keyframe at 4000.
    f.affordance = reframeAffordanceFor("c", f.keyframes, 4000.0, 5000, 1000, 4000);
    auto rail = showRail(f);
    // Sets the selection animation to a fixed moment, so the picture doesn't depend on how long
    // the window took to appear.
    rail->nodeLayer()->selectionAnimation()->setCurrentTime(140);
    QImage image(rail->size(), QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(0xFF0F1520));
    // DrawChildren without DrawWindowBackground leaves the fill above as the backdrop, so the
    // picture doesn't vary with the window colour of the system's palette.
    rail->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(matchesGolden(image, "reframe_rail_locked_band", 6, 0.01));
}

}  // namespace
