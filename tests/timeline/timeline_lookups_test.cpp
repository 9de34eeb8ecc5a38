/*
 * Checks the read-only questions asked of a timeline, namely where it ends and which transition
 * belongs to a cut or to a clip's edge, along with the catalog of transitions offered in the menu.
 * The timelines are put together by the shared builders and varied with copyWith, so no JSON is
 * involved.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/timeline_builders.h"
#include "timeline/model/transition_catalog.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

TEST(TimelineLookups, EndOverEveryClipKind) {
    EXPECT_DOUBLE_EQ(Timeline::empty()->endMs(), 0);
    const Timeline::Ptr video = timelineOf({videoClip("v", 0, 4000)}, {overlayClip("o", 0, 0, 3000)});
    EXPECT_DOUBLE_EQ(video->endMs(), 4000);
    EXPECT_DOUBLE_EQ(
        video->copyWith({.overlayClips = makeSharedList<OverlayClip::Ptr>({overlayClip("o", 0, 0, 6000)})})->endMs(),
        6000);
    // A staged clip lasts as long as its source range: it starts at 5000 and plays 1000 to 3000,
    // so it ends at 5000 + 2000 = 7000, past the video's 4000.
    EXPECT_DOUBLE_EQ(video
                         ->copyWith({.gpsStagingClips = makeSharedList<GpsStagingClip::Ptr>(
                                         {stagingClip("g", "gps", 5000, 1000, 3000)})})
                         ->endMs(),
                     7000);
    EXPECT_DOUBLE_EQ(
        video->copyWith({.audioClips = makeSharedList<AudioClip::Ptr>({audioClip("a", 7500, 500)})})->endMs(), 8000);
}

TEST(TimelineLookups, CutTransitionsAndFadesAreFoundApart) {
    const Timeline::Ptr timeline =
        timelineOf({videoClip("a", 0, 1000), videoClip("b", 1000, 1000)})
            ->copyWith({.transitions = makeSharedList<TimelineTransition::Ptr>({
                            transition("in", TimelineTransitionKind::fadeIn, std::nullopt, "b"),
                            transition("out", TimelineTransitionKind::fadeOut, "a", std::nullopt),
                            transition("cut", TimelineTransitionKind::wipe, "a", "b"),
                        })});
    // A lookup without a result returns null, which is shown as "none" so that it can be compared
    // as text.
    const auto idOf = [](const TimelineTransition::Ptr& t) { return t ? t->transitionId : std::string("none"); };
    // The incoming clip comes first in the call, although the builder takes the outgoing one
    // first.
    EXPECT_EQ(idOf(timeline->transitionBetween("b", "a")), "cut");
    EXPECT_EQ(idOf(timeline->transitionBetween("a", "b")), "none") << "the order of the clips counts";
    EXPECT_EQ(idOf(timeline->clipFade("b", ClipFadeEdge::start)), "in");
    EXPECT_EQ(idOf(timeline->clipFade("a", ClipFadeEdge::end)), "out");
    EXPECT_EQ(idOf(timeline->clipFade("a", ClipFadeEdge::start)), "none");
    EXPECT_EQ(idOf(timeline->clipFade("b", ClipFadeEdge::end)), "none") << "a cut transition is no fade";
}

TEST(TransitionCatalog, SixKindsInMenuOrder) {
    std::string labels;
    for (const auto& entry : transitionCatalog()) {
        labels += std::string(entry.label) + ";";
    }
    EXPECT_EQ(labels, "Cross dissolve;Dip to black;Dip to white;Additive dissolve;Wipe;Push;");
    EXPECT_EQ(transitionCatalogEntryFor(TimelineTransitionKind::push).iconName, "double_arrow");
    // A fade has no menu entry of its own, so the lookup falls back to the first one.
    EXPECT_EQ(transitionCatalogEntryFor(TimelineTransitionKind::fadeIn).label, "Cross dissolve");
}

}  // namespace
