/*
 * Checks how preview text is broken and sized to fit a small tile, and how the animated previews
 * loop and repaint. Expected font sizes are written as the arithmetic behind them, so a changed
 * constant shows which rule moved. The animated preview is driven by a stepped clock, and each
 * tick is compared with a frame rendered from scratch, while an event filter records what was
 * painted. The hover tile gets its enter and leave events directly, without a real pointer.
 */
#include <QEnterEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "editors/model/text_creation_presets.h"
#include "editors/view/animated_ai_text_preview.h"
#include "editors/view/text_anim_preview_tile.h"
#include "text/model/line_break_candidates.h"
#include "support/painted_alone.h"
#include "support/paint_recorder.h"
#include "support/stepped_animation_clock.h"
#include "text/paint/text_preview_fit.h"

namespace orvelle {
namespace {

using StyleChanges = TextOverlayStyle::Changes;

// Starts from a fresh default style and applies only the given changes, so the cases below also
// rest on the defaults, among them a line height of 1.2 and a font size fraction of 0.07.
TextOverlayData::Ptr fitText(const std::string& content, const StyleChanges& style = {}) {
    return TextOverlayData::defaultOverlay()->copyWith({.content = content, .style = TextOverlayStyle().copyWith(style)});
}

TEST(LineBreakCandidates, SplitsAtSeparatorsAndCodePoints) {
    struct Case {
        QString text;
        QStringList expected;
    };
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // A break at a space drops the space, while one after a hyphen or dash keeps the mark. In "a -
    // b" the hyphen and the space after it give the same candidate, and both are kept in the list.
    // A leading space gives none, as its first line would be empty. Text without separators is cut
    // in the middle: twenty letters after ten, but nine letters not at all.
    const Case cases[] = {
        {QStringLiteral("Hello big world"), {QStringLiteral("Hello\nbig world"), QStringLiteral("Hello big\nworld")}},
        {QStringLiteral("well-known"), {QStringLiteral("well-\nknown")}},
        {QStringLiteral("wait\u2014what"), {QStringLiteral("wait\u2014\nwhat")}},
        {QStringLiteral(" lead"), {}},
        {QStringLiteral("a - b"), {QStringLiteral("a\n- b"), QStringLiteral("a -\nb"), QStringLiteral("a -\nb")}},
        {QStringLiteral("abcdefghijklmnopqrst"), {QStringLiteral("abcdefghij\nklmnopqrst")}},
        {QStringLiteral("abcdefghi"), {}},
        // Ten code points, twenty UTF-16 units: cut after five whole characters.
        {emoji.repeated(10), {emoji.repeated(5) + QLatin1Char('\n') + emoji.repeated(5)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lineBreakCandidates(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(PreviewFit, SizesTheTextToTheTile) {
    const auto glowAndPlate = StyleChanges{.glow = TextGlowStyle().copyWith({.radiusEm = 0.2}),
                                           .background = TextBackgroundStyle().copyWith({.paddingEm = 0.3})};
    struct Case {
        const char* name;
        TextOverlayData::Ptr data;
        QSizeF tile;
        double expected;
    };
    // The font size is capped at 0.36 of the tile height, and the text's height in ems divides
    // that same budget: 100 px gives 36, and four lines of 1.2 give 36 / 4.8 = 7.5. Padding and
    // glow count on both sides, so 2 * (0.3 + 0.2) + 1.2 = 2.2 ems. Across, 0.82 of the width is
    // available. The 4 px floor yields to the cap, so a 10 px tile gets 3.6.
    const Case cases[] = {
        {"the height cap on a tall tile", fitText("Hi", {.lineHeight = 0.5}), {400, 100}, 36.0},
        {"a 4 px floor", fitText("A sentence far too long for a stamp-sized tile"), {40, 40}, 4.0},
        {"plate padding and glow reserve one em", fitText("Hi", glowAndPlate), {1000, 100}, 36.0 / 2.2},
        {"four lines at 1.2", fitText("a\nb\nc\nd"), {1000, 100}, 36.0 / 4.8},
        {"empty text is half an em wide", fitText(""), {41, 1000}, 0.82 * 41 / 0.5},
        {"a tile under 11.1 px gets the cap", fitText("Hi"), {400, 10}, 3.6},
        {"a stored NaN line height measures as 1.2", fitText("a\nb", {.lineHeight = std::nan("")}), {1000, 100},
         36.0 / 2.4},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(previewFitFontSize(*c.data, c.tile), c.expected, 1e-9) << c.name;
    }
    // The scale is the fitted size divided by the style's font size fraction, 7.5 / 0.07, or about
    // 107. A NaN fraction falls back to the same 0.07.
    EXPECT_NEAR(previewFitScale(*fitText("a\nb\nc\nd"), {1000, 100}), 7.5 / 0.07, 1e-9);
    EXPECT_NEAR(previewFitScale(*fitText("a\nb\nc\nd", {.fontSizeFrac = std::nan("")}), {1000, 100}), 7.5 / 0.07,
                1e-9);
}

TEST(PreviewFit, BalancesOnlySingleLineTextsThatFitSmall) {
    const auto twoWords = fitText("Hello world");
    const QSizeF narrow(60, 100);
    // Confirms the precondition first: text is rebalanced only when it would fit below 13 px, so a
    // larger fit here would make the next check meaningless.
    ASSERT_LT(previewFitFontSize(*twoWords, narrow), 13.0);
    EXPECT_EQ(withBalancedPreviewLineBreaks(twoWords, narrow)->content(), "Hello\nworld");

    const auto roomy = fitText("Hi there");
    ASSERT_GE(previewFitFontSize(*roomy, {300, 100}), 13.0);
    // Compares the handles without dereferencing them: text that is left alone comes back as the
    // overlay passed in.
    EXPECT_EQ(withBalancedPreviewLineBreaks(roomy, {300, 100}), roomy);

    // A text that already has a line break keeps it, even in the narrow tile where a single line
    // would be split.
    const auto broken = fitText("Hello\nworld wide");
    EXPECT_EQ(withBalancedPreviewLineBreaks(broken, narrow), broken);
}

TEST(AnimatedAiTextPreview, LoopsEntranceHoldAndExit) {
    // A loop is the entrance, a hold of 2000 ms and the exit: 800 + 2000 + 600 = 3400. Without a
    // designed animation both ends take 500, which gives 3000.
    const auto anim = TextAiAnim().copyWith({.in = TextAiPhase().copyWith({.durationMs = 800}),
                                             .out = TextAiPhase().copyWith({.durationMs = 600})});
    const auto designed = TextOverlayData::defaultOverlay()->copyWith({.aiAnim = anim});
    EXPECT_EQ(AnimatedAiTextPreview::loopLengthMs(*designed), 3400);
    EXPECT_EQ(AnimatedAiTextPreview::loopLengthMs(*TextOverlayData::defaultOverlay()), 3000);
    // Lengths from elsewhere count within 0..300000 ms.
    const auto odd = TextOverlayData::defaultOverlay()->copyWith(
        {.aiAnim = TextAiAnim().copyWith({.in = TextAiPhase().copyWith({.durationMs = -50}),
                                          .out = TextAiPhase().copyWith({.durationMs = 900000})})});
    // The entrance of -50 counts as 0 and the exit of 900000 as 300000, so the loop is 0 + 2000 +
    // 300000.
    EXPECT_EQ(AnimatedAiTextPreview::loopLengthMs(*odd), 302000);

    AnimatedAiTextPreview preview(TextOverlayData::defaultOverlay()->copyWith({.content = "Summit push"}));
    preview.resize(160, 90);
    preview.show();
    EXPECT_EQ(preview.loopMs(), 3000);
    EXPECT_EQ(preview.loop().state(), QAbstractAnimation::Running);
    // Replacing the overlay during playback must take over the new loop length without stopping
    // the loop.
    preview.setData(designed);
    EXPECT_EQ(preview.loopMs(), 3400);
    EXPECT_EQ(preview.loop().state(), QAbstractAnimation::Running);
    EXPECT_GT(preview.fittedReferenceHeight(), 0.0);
}

// The bounding box of the pixels in which two pictures of one size differ; empty when alike.
QRect differingPixels(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Uniting with an empty box gives the single pixel, so no special first case is
            // needed. The box also takes in unchanged pixels between changed ones. Both pictures
            // must have the same size.
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Every preset tile, ticked at 60 Hz through two loops on a stepped clock: each tick's picture is
// the one drawn whole from scratch at that instant, each repaint covers every pixel that changed
// since the last tick, and where the whole picture stays the same through the hold, no tick of the
// second hold after its first paints anything.
TEST(AnimatedAiTextPreview, TicksShowTheWholeFramesRepaintWhatChangedAndAStillHoldPaintsNothing) {
    constexpr int kTickMs = 16;
    const QSize size(160, 90);
    int stillHolds = 0;
    int partialRepaints = 0;
    for (const TextCreationPreset& preset : textCreationPresets()) {
        SCOPED_TRACE(preset.id);
        // Declared before the preview, so it is destroyed after it and outlives the animation it
        // steps.
        SteppedAnimationClock clock;
        AnimatedAiTextPreview preview(preset.data);
        preview.resize(size);
        preview.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
        const int loopMs = preview.loopMs();
        const double inMs = preset.data->aiAnim() ? preset.data->aiAnim()->in().durationMs() : 500.0;
        // Ticks well inside the hold: the first one past its start shows the held picture.
        const auto holdTick = [&](double loopValue) {
            // Leaves out one tick at each end of the 2000 ms hold. With a 700 ms entrance, the
            // values from 716 to 2684 ms count.
            const double ms = loopValue * loopMs;
            return ms >= inMs + kTickMs && ms <= inMs + 2000 - kTickMs;
        };
        const auto whole = [&](double loopValue) {
            return preview.renderFrame(loopValue).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        // What the whole pictures do through the hold.
        bool holdStill = true;
        QImage held;
        // Compares each held frame with the first one and stops at the first difference, since one
        // is enough to show that the preset moves during its hold.
        for (int ms = 0; ms < loopMs && holdStill; ms += kTickMs) {
            if (!holdTick(static_cast<double>(ms) / loopMs)) continue;
            const QImage frame = whole(static_cast<double>(ms) / loopMs);
            if (held.isNull()) held = frame;
            holdStill = frame == held;
        }
        stillHolds += holdStill ? 1 : 0;

        QImage before = whole(preview.loop().currentValue().toDouble());
        ASSERT_EQ(orvelle::testing::paintedAlone(preview), before);
        bool firstHoldTickSeen = false;
        for (int elapsed = kTickMs; elapsed <= 2 * loopMs; elapsed += kTickMs) {
            orvelle::testing::PaintRecorder recorder;
            // The filter is in place only while the clock steps and the queued paints are
            // delivered. The extra painting by paintedAlone() further down is therefore not
            // recorded as a repaint.
            preview.installEventFilter(&recorder);
            clock.step(kTickMs);
            // Updates are queued by Qt, so they have to be delivered before the filter is removed,
            // or the tick would seem to have painted nothing.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            preview.removeEventFilter(&recorder);
            const double value = preview.loop().currentValue().toDouble();
            const QImage now = whole(value);
            const QRect changed = differingPixels(before, now);
            // Whatever is left of the changed box after taking away the painted region was missed.
            // As a box is used, the repaint must cover all of it.
            EXPECT_TRUE((QRegion(changed) - recorder.painted()).isEmpty())
                << "at " << elapsed << " ms a changed pixel was not repainted";
            if (!changed.isEmpty() && recorder.painted().boundingRect() != preview.rect()) ++partialRepaints;
            EXPECT_EQ(orvelle::testing::paintedAlone(preview), now) << "at " << elapsed << " ms";
            // Only the second loop is checked for quiet. Its first hold tick may still paint,
            // because it replaces the last frame of the entrance.
            if (elapsed > loopMs && holdStill && holdTick(value)) {
                if (firstHoldTickSeen) {
                    EXPECT_TRUE(recorder.rects.empty()) << "a tick in the hold at " << elapsed << " ms painted";
                }
                firstHoldTickSeen = true;
            }
            before = now;
        }
    }
    // These two totals keep the test from passing emptily, as it could if every preset moved in
    // its hold or every tick repainted the whole tile.
    EXPECT_GT(stillHolds, 0) << "no preset holds still: the quiet hold went untested";
    EXPECT_GT(partialRepaints, 0) << "every repaint covered the whole tile";
}

TEST(TextAnimPreviewTile, PlaysOnlyWhileHovered) {
    const auto sample = TextOverlayData::defaultOverlay()->copyWith({.content = "Text"});
    TextAnimPreviewTile tile(QStringLiteral("Fade"), sample, {1800, 1800, 0, 400});
    tile.show();
    EXPECT_DOUBLE_EQ(tile.shownClipMs(), 400);
    EXPECT_NE(tile.loop().state(), QAbstractAnimation::Running);
    // The second round shows that a new hover starts again from 0 and not where the last one
    // stopped. Each event is sent twice, since a repeated enter or leave must change nothing.
    for (int round = 0; round < 2; ++round) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&tile, &enter);
        QCoreApplication::sendEvent(&tile, &enter);
        EXPECT_TRUE(tile.isHovered());
        EXPECT_EQ(tile.loop().state(), QAbstractAnimation::Running);
        EXPECT_DOUBLE_EQ(tile.shownClipMs(), 0.0) << "rests at the start of the stretch first";
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&tile, &leave);
        QCoreApplication::sendEvent(&tile, &leave);
        EXPECT_FALSE(tile.isHovered());
        EXPECT_NE(tile.loop().state(), QAbstractAnimation::Running);
        EXPECT_DOUBLE_EQ(tile.shownClipMs(), 400);
    }
    // The sweep rests for the first 0.12, then runs linearly for 0.76 and ends at 0.88. The middle
    // gives 0.38 / 0.76 = 0.5, while 0.95 would give about 1.09 and is held at 1.
    EXPECT_DOUBLE_EQ(TextAnimPreviewTile::sweepEase(0.5), (0.5 - 0.12) / 0.76);
    EXPECT_DOUBLE_EQ(TextAnimPreviewTile::sweepEase(0.95), 1.0);
}

}  // namespace
}  // namespace orvelle
