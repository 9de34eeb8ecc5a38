/*
 * Turns timeline times and clips into real screen pixels by reading the offscreen twin's layout,
 * then uses those pixels to split the open clip. The scroll and viewport position are taken once,
 * at construction, while the zoom is read from the twin at each call, so make a new object after
 * the twin scrolls or moves. The cut reaches the real program by pointer and the twin through its
 * model.
 */
#include "desktop/timeline_on_screen.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QToolButton>

#include <cmath>

#include "desktop/colour_seconds.h"
#include "desktop/served_studio.h"
#include "desktop/studio_process.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle::testing {

TimelineOnScreen::TimelineOnScreen(ServedStudio& studio) : studio_(studio) {
    const TimelinePanelState& panel = studio.twin().timeline().state();
    const QRect viewport = studio.onScreen(studio.twin().timeline().trackView()->viewport());
    // With the viewport's left at 300 and a scroll of 120, the shift is 180, so content x 500
    // lands at 680.
    shift_ = QPointF(viewport.left() - panel.horizontalScroll().offset,
                     viewport.top() + kTimelineRulerHeightPx - panel.verticalScroll().offset);
}

int TimelineOnScreen::x(double ms) const {
    return int(std::lround(studio_.twin().timeline().trackView()->layout().xForMs(ms) + shift_.x()));
}

QRect TimelineOnScreen::clipBox(const std::string& clipId) const {
    TimelineTrackView* track = studio_.twin().timeline().trackView();
    // Only the viewport's corner is added, not shift_, which would count the scroll twice.
    return track->hitRegion(QStringLiteral("video-clip-%1").arg(QString::fromStdString(clipId)))
        .translated(studio_.onScreen(track->viewport()).topLeft());
}

void cutTheClipInTwo(ServedStudio& studio, double cutMs) {
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const TimelineOnScreen timeline(studio);
    const VideoClip::Ptr whole = twin.project().resolver().sortedVideoClips()->front();
    const QRect wholeBox = timeline.clipBox(whole->clipId);
    ASSERT_FALSE(wholeBox.isEmpty()) << "the twin shows no box for the clip";
    const int rowY = wholeBox.center().y();
    session.click(studio.onScreen(twin.timeline().toolbar()->button(QStringLiteral("Split tool"))).center());
    waitForStillScreen(session, studio.onScreen(&twin.timeline()));
    session.moveTo(QPoint(timeline.x(cutMs) - 20, rowY));
    session.moveTo(QPoint(timeline.x(cutMs), rowY));
    session.click(QPoint(timeline.x(cutMs), rowY));
    // A failed wait returns here, leaving the tool active and the twin uncut.
    ASSERT_TRUE(waitUntil(
        [&] { return savedTimeline(studio.projectsFolder()).value(QLatin1String("videoClips")).toArray().size() == 2; },
        30000))
        << "the split tool cut nothing";
    session.key("Escape");
    // The twin is still uncut, so `whole` remains valid to split. It cuts at exactly cutMs, the
    // pointer at a rounded pixel.
    ASSERT_TRUE(twin.project().splitVideoClip(*whole, cutMs));
    drainEvents();
}

void startWithColourSecondsCutInTwo(ServedStudio& studio, const TempFolder& media, double cutMs) {
    const QString clip = QString::fromStdString(makeColourSeconds(media));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(clip));
    // The cut reads the twin's geometry, so pending layout events must run first.
    drainEvents();
    // Cut in two with the split tool; the twin cuts at the same time.
    ASSERT_NO_FATAL_FAILURE(cutTheClipInTwo(studio, cutMs));
}

}  // namespace orvelle::testing
