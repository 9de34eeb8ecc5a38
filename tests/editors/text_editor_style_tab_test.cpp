/*
 * Tests the Style tab from its plain functions up to its widgets. The first tests check the
 * summary texts, the rules for accent and highlight, and the section toggle without any window.
 * The rest go through StyleTab, which opens the tab in a harness and offers clicks, swatch picks
 * and slider drags by object name. After each action the stored style is read back from the
 * project, along with the logged events and the rows that show. Colours are written as alpha, red,
 * green, blue, so the first two digits tell whether transparency was kept.
 */
#include <QTest>

#include <gtest/gtest.h>

#include "editors/model/text_clip_editor_sections.h"
#include "editors/model/text_style_summaries.h"
#include "editors/view/commit_on_release_slider.h"
#include "editors/view/editor_controls.h"
#include "editors/view/text_editor_style_tab.h"
#include "editors/view/text_style_controls.h"
#include "text/model/text_style_presets.h"
#include "text_editor_harness.h"

namespace orvelle {
namespace {

using testing::TextEditorHarness;
using StyleChanges = TextOverlayStyle::Changes;

// Applies the changes to a fresh default style, so each case names just the fields it cares about.
TextOverlayData::Ptr styleTabText(const StyleChanges& changes) {
    return TextOverlayData::defaultOverlay()->copyWith({.style = TextOverlayStyle().copyWith(changes)});
}

TextBackgroundStyle backgroundShaped(const std::string& shape) {
    return TextBackgroundStyle().copyWith({.shape = shape});
}

// The harness with the Style tab shown.
struct StyleTab {
    // Segment 1 is the Style tab. The window has to be shown first so the click reaches a laid-out
    // control.
    explicit StyleTab(TextOverlayData::Ptr text = TextOverlayData::defaultOverlay()) : harness(std::move(text)) {
        harness.show();
        QTest::mouseClick(harness.find<SegmentedControl>(QStringLiteral("text-editor-tabs"))->segment(1),
                          Qt::LeftButton);
    }
    TextEditorStyleTab& tab() { return *harness.editor().styleTab(); }
    StyleSectionCard& card(StyleSection section) { return *tab().card(section); }
    // Measured against the card itself, so a card hidden inside the tab can still count as open.
    bool isOpen(StyleSection section) { return card(section).body()->isVisibleTo(&card(section)); }
    // False both for a widget that is hidden and for one that does not exist, so a misspelt name
    // would also satisfy an EXPECT_FALSE.
    bool shows(const QString& objectName) {
        auto* widget = harness.find<QWidget>(objectName);
        return widget && widget->isVisibleTo(&tab());
    }
    // A failed ASSERT leaves this helper but not the calling test, which carries on with the
    // failure recorded.
    void click(const QString& objectName) {
        auto* widget = harness.find<QWidget>(objectName);
        ASSERT_TRUE(widget) << objectName.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // The row is one widget that holds all its colours, so the click has to aim at the middle of
    // the swatch's own rectangle. Indexes count from 0.
    void pickSwatch(const QString& row, int index) {
        auto* swatches = harness.find<ColorSwatchRow>(row);
        ASSERT_TRUE(swatches) << row.toStdString();
        QTest::mouseClick(swatches, Qt::LeftButton, {}, swatches->swatchRect(index).center());
    }
    // Presses at one end of a slider's track, drags to the other and lets go.
    void drag(const QString& objectName, bool toMax) {
        QSlider* track = harness.find<CommitOnReleaseSlider>(objectName)->track();
        const int y = track->height() / 2;
        // The ends are pixel 0 and pixel width - 1, which reach the slider's exact minimum and
        // maximum. That lets tests expect exact values.
        const int from = toMax ? 0 : track->width() - 1;
        const int to = toMax ? track->width() - 1 : 0;
        QTest::mousePress(track, Qt::LeftButton, {}, QPoint(from, y));
        QTest::mouseMove(track, QPoint((from + to) / 2, y));
        QTest::mouseMove(track, QPoint(to, y));
        QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(to, y));
    }
    // The reference points into the text the project holds at this moment, so call this again
    // after every change and don't keep the result.
    const TextOverlayStyle& stored() { return *harness.storedText()->style(); }

    TextEditorHarness harness;
};

TEST(TextStyleSummaries, ReadAsTheCardsShowThem) {
    // An empty shape name has to read as "Rectangle", and the opaque colour as 100%.
    const auto bannerBox = TextBackgroundStyle().copyWith({.color = 0xFF3B82F6, .fillCanvas = true, .shape = ""});
    struct Case {
        StyleChanges style;
        const char* fill;
        const char* background;
        const char* outline;
        const char* depth;
        const char* emphasis;
    };
    // Alpha is left out of colour names: 0x80123456 reads "#123456" and a fully transparent
    // 0x00EF4444 still reads "Red". Outline width is shown in hundredths of an em, so 0.04 reads
    // "4" and 0.0 reads "Off". Colours without a palette name fall back to their hex digits.
    const Case cases[] = {
        {{}, "White \u00B7 Solid", "Off", "Off", "Off", "Off"},
        {{.fillColor = 0x80123456, .fillGradientColor = std::optional<int64_t>(0xFFA78BFA),
          .strokeWidthEm = 0.04, .strokeColor = 0x00EF4444, .background = TextBackgroundStyle(),
          .accentColor = std::optional<int64_t>(0xFF22D3EE)},
         "#123456 \u00B7 Gradient", "Rectangle \u00B7 55%", "Red \u00B7 4", "Off", "Accent #22D3EE"},
        {{.strokeWidthEm = 0.0, .shadow = TextShadowStyle(), .glow = TextGlowStyle(), .background = bannerBox,
          .highlightColor = std::optional<int64_t>(0xFFFACC15)},
         "White \u00B7 Solid", "Rectangle \u00B7 100% \u00B7 Banner", "Off", "Shadow on \u00B7 Glow on",
         "Highlight Yellow"},
        {{.background = backgroundShaped("circle")}, "White \u00B7 Solid", "Circle \u00B7 55%", "Off", "Off", "Off"},
    };
    for (const Case& c : cases) {
        const auto style = TextOverlayStyle().copyWith(c.style);
        EXPECT_EQ(fillSummary(*style), QString::fromUtf8(c.fill));
        EXPECT_EQ(backgroundSummary(*style), QString::fromUtf8(c.background));
        EXPECT_EQ(outlineSummary(*style), QString::fromUtf8(c.outline));
        EXPECT_EQ(depthSummary(*style), QString::fromUtf8(c.depth));
        EXPECT_EQ(emphasisSummary(*style), QString::fromUtf8(c.emphasis));
    }
}

TEST(TextStyleSummaries, EmphasisUseAndSectionToggles) {
    // Gives the overlay both a background shape and an animation definition, because whether the
    // accent is used can depend on the two together.
    const auto withAnim = [](const TextAiAnim::Changes& changes, const std::string& shape = "rect") {
        return TextOverlayData::defaultOverlay()->copyWith(
            {.style = TextOverlayStyle().copyWith({.background = backgroundShaped(shape)}),
             .aiAnim = TextAiAnim().copyWith(changes)});
    };
    const auto behavior = [](const char* name) { return TextAiBehavior().copyWith({.name = name}); };
    const auto track = [](const char* prop) { return TextAiTrack().copyWith({.prop = prop}); };
    struct Case {
        const char* name;
        TextOverlayData::Ptr data;
        bool accent;
        bool highlight;
    };
    // The lower third shape uses the accent just when a definition is present: the first row has
    // the shape alone and expects false, the fifth adds an empty definition and expects true. A
    // karaoke sweep uses both colours, while a single track uses its own, whether it sits on the
    // in phase or on the loop.
    const Case cases[] = {
        {"no definition", styleTabText({.background = backgroundShaped("lowerThird")}), false, false},
        {"karaoke sweep", withAnim({.behaviors = std::vector{behavior("karaokeSweep")}}), true, true},
        {"accent mix only", withAnim({.in = TextAiPhase().copyWith({.props = std::vector{track("accentMix")}})}),
         true, false},
        {"highlight progress on the loop",
         withAnim({.loop = TextAiLoop().copyWith({.props = std::vector{track("highlightProgress")}})}), false, true},
        {"lower third plate", withAnim({}, "lowerThird"), true, false},
        {"plain definition", withAnim({.behaviors = std::vector{behavior("float")}}), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usesAccentColor(*c.data), c.accent) << c.name;
        EXPECT_EQ(usesHighlightColor(*c.data), c.highlight) << c.name;
    }

    using S = StyleSection;
    struct Toggle {
        S tapped;
        std::optional<S> open;
        bool switchOn;
        SectionToggle expected;
    };
    // Tapping the open section closes it, and tapping another opens that one instead. The result's
    // switchOn asks the caller to turn the section on. The first row needs that, as the background
    // was off; the outline is already on, and depth opens without being switched.
    const Toggle toggles[] = {
        {S::background, S::fill, false, {true, S::background}},
        {S::background, S::background, true, {false, std::nullopt}},
        {S::outline, S::fill, true, {false, S::outline}},
        {S::fill, S::fill, false, {false, std::nullopt}},
        {S::depth, std::nullopt, false, {false, S::depth}},
    };
    for (const Toggle& t : toggles) {
        const SectionToggle result = toggleExpanded(t.tapped, t.open, t.switchOn);
        EXPECT_EQ(result.switchOn, t.expected.switchOn);
        EXPECT_EQ(result.expanded, t.expected.expanded);
    }
}

TEST(TextStyleTab, DefaultStyleCardsAndTheBackgroundHeader) {
    // One view is used throughout, so each step builds on the state the previous one left behind.
    StyleTab view;
    EXPECT_TRUE(view.isOpen(StyleSection::fill));
    EXPECT_EQ(view.card(StyleSection::fill).header()->summary(), QStringLiteral("White \u00B7 Solid"));
    EXPECT_EQ(view.card(StyleSection::fill).header()->accessibleName(),
              QStringLiteral("Fill style settings, White \u00B7 Solid"));
    EXPECT_EQ(view.card(StyleSection::background).header()->summary(), QStringLiteral("Off"));
    EXPECT_FALSE(view.card(StyleSection::emphasis).isVisibleTo(&view.tab()));
    // Looked up as a plain QWidget, so the checked state is read through the property system.
    EXPECT_TRUE(view.harness.find<QWidget>(QStringLiteral("text-style-preset-clean"))->property("checked").toBool());

    view.click(QStringLiteral("text-style-section-background-header"));
    ASSERT_TRUE(view.stored().background());
    // Opening the section while it was off also switched it on, with an untouched default
    // background.
    EXPECT_EQ(*view.stored().background(), TextBackgroundStyle());
    EXPECT_TRUE(view.isOpen(StyleSection::background));
    EXPECT_FALSE(view.isOpen(StyleSection::fill));
    EXPECT_EQ(view.card(StyleSection::background).header()->summary(), QStringLiteral("Rectangle \u00B7 55%"));
    EXPECT_TRUE(view.harness.find<QAbstractButton>(QStringLiteral("text-style-background-enabled"))->isChecked());

    // The lowest box opacity is 10 %: alpha 26.
    view.drag(QStringLiteral("text-style-background-opacity"), false);
    // 10% of 255 is 25.5, which rounds to 26 or 0x1A. The colour digits 0F172A stay as they were.
    EXPECT_EQ(view.stored().background()->color(), 0x1A0F172A);
    EXPECT_EQ(view.harness.find<CommitOnReleaseSlider>(QStringLiteral("text-style-background-opacity"))->labelText(),
              QStringLiteral("Box opacity: 10%"));
    // A palette colour keeps the box's transparency.
    view.pickSwatch(QStringLiteral("text-style-background-color"), 3);
    EXPECT_EQ(view.stored().background()->color(), 0x1AEF4444);
    // The opacity drag and the palette pick log no setting event; the one entry comes from
    // switching the background on.
    EXPECT_EQ(view.harness.settingEvents(), (std::vector<std::string>{"background=true"}));

    // Switching the background off closes whatever was open.
    view.click(QStringLiteral("text-style-section-fill-header"));
    EXPECT_TRUE(view.isOpen(StyleSection::fill));
    view.click(QStringLiteral("text-style-background-enabled"));
    EXPECT_FALSE(view.stored().background());
    // Fill was open before the switch was clicked, so the loop proves that it closed as well and
    // that no other section took its place.
    for (const StyleSection section : kStyleSections) {
        EXPECT_FALSE(view.isOpen(section)) << styleSectionName(section).toStdString();
    }
}

TEST(TextStyleTab, SwatchesKeepAlphaOnlyForBackgroundAndShadow) {
    struct Case {
        const char* row;
        StyleChanges start;
        std::function<int64_t(const TextOverlayStyle&)> stored;
        StyleSection open;
        int64_t expected;
    };
    const auto halfShadow = TextShadowStyle().copyWith({.color = 0x80000000});
    // Every start colour has an alpha below FF. Fill, outline and glow come back opaque, for
    // example 0x40000000 becomes 0xFFF97316, whereas the shadow keeps its 0x80.
    const Case cases[] = {
        {"text-style-fill-color", {.fillColor = 0x00FFFFFF}, [](const auto& s) { return s.fillColor(); },
         StyleSection::fill, 0xFFF97316},
        {"text-style-outline-color", {.strokeWidthEm = 0.04, .strokeColor = 0x40000000},
         [](const auto& s) { return s.strokeColor(); }, StyleSection::outline, 0xFFF97316},
        {"text-style-shadow-color", {.shadow = halfShadow}, [](const auto& s) { return s.shadow()->color(); },
         StyleSection::depth, 0x80F97316},
        {"text-style-glow-color", {.glow = TextGlowStyle().copyWith({.color = 0x206EE7FF})},
         [](const auto& s) { return s.glow()->color(); }, StyleSection::depth, 0xFFF97316},
    };
    for (const Case& c : cases) {
        StyleTab view(styleTabText(c.start));
        // The row's section is opened first, so that the swatches are laid out and the click can
        // hit one.
        view.harness.editor().setExpandedSection(c.open);
        view.pickSwatch(QString::fromLatin1(c.row), 4);
        EXPECT_EQ(c.stored(view.stored()), c.expected) << c.row;
        // Picking a fill colour may log an event; the other three rows must log none.
        EXPECT_TRUE(view.harness.settingEvents().empty() || std::string(c.row) == "text-style-fill-color") << c.row;
    }
}

TEST(TextStyleTab, PresetsAndTheirHighlight) {
    // The clip starts with a slide of its own, so the test can tell a preset that replaces
    // animations from one that leaves them alone.
    const auto slideIn = TextOverlayAnimations().copyWith(
        {.inAnim = TextAnimSpec().copyWith({.kind = TextAnimKind::slide, .durationMs = 900})});
    StyleTab view(TextOverlayData::defaultOverlay()->copyWith({.content = "Keep", .animations = slideIn}));
    const auto& presets = textStylePresets();
    // Asserted before presets[3] is read. The id check after it catches a change in the order of
    // the list.
    ASSERT_EQ(presets.size(), 10u);

    view.click(QStringLiteral("text-style-preset-banner"));
    const auto& banner = presets[3];
    ASSERT_EQ(banner.id, "banner");
    // Banner brings its own animations, which take the place of the slide, while the content
    // "Keep" is not touched by any preset.
    EXPECT_EQ(*view.harness.storedText()->animations(), *banner.animations);
    EXPECT_EQ(*view.harness.storedText()->style(), *banner.style);
    EXPECT_EQ(view.harness.storedText()->content(), "Keep");
    EXPECT_TRUE(view.harness.find<QAbstractButton>(QStringLiteral("text-style-preset-banner"))->isChecked());

    view.click(QStringLiteral("text-style-preset-clean"));
    EXPECT_EQ(*view.harness.storedText()->animations(), *banner.animations) << "Clean keeps the animations";
    EXPECT_EQ(view.harness.storedText()->presetId(), std::optional<std::string>("clean"));
    EXPECT_TRUE(view.harness.find<QAbstractButton>(QStringLiteral("text-style-preset-clean"))->isChecked());

    // A manual change keeps the preset id but drops the highlight.
    view.pickSwatch(QStringLiteral("text-style-fill-color"), 5);
    EXPECT_EQ(view.harness.storedText()->presetId(), std::optional<std::string>("clean"));
    // The stored id is still "clean" here, so the highlight can't rest on the id alone; it also
    // depends on the style still matching.
    EXPECT_FALSE(view.harness.find<QAbstractButton>(QStringLiteral("text-style-preset-clean"))->isChecked());
    EXPECT_EQ(view.harness.settingEvents(),
              (std::vector<std::string>{"preset=banner", "preset=clean", "fill_color=-"}));
}

TEST(TextStyleTab, BackgroundShapesDecideTheCornerAndBannerRows) {
    struct Case {
        const char* shape;
        bool corner;
        bool banner;
    };
    // The rectangle has both rows. Speech, callout and sticker keep the corner radius but not the
    // banner switch, and circle, ribbon and underline have neither.
    for (const Case& c : {Case{"rect", true, true}, Case{"circle", false, false}, Case{"ribbon", false, false},
                          Case{"underline", false, false}, Case{"speech", true, false}, Case{"callout", true, false},
                          Case{"sticker", true, false}}) {
        StyleTab view(styleTabText({.background = backgroundShaped(c.shape)}));
        view.harness.editor().setExpandedSection(StyleSection::background);
        EXPECT_EQ(view.shows(QStringLiteral("text-style-background-corner-radius")), c.corner) << c.shape;
        EXPECT_EQ(view.shows(QStringLiteral("text-style-background-fill-canvas")), c.banner) << c.shape;
    }
    StyleTab view(styleTabText({.background = backgroundShaped("rect")}));
    view.harness.editor().setExpandedSection(StyleSection::background);
    // A change of shape has to refresh the rows at once, without the section being opened again.
    view.click(QStringLiteral("text-style-background-shape-circle"));
    EXPECT_EQ(view.stored().background()->shape(), "circle");
    EXPECT_FALSE(view.shows(QStringLiteral("text-style-background-corner-radius")));
    EXPECT_EQ(view.harness.settingEvents(), std::vector<std::string>{"background_shape=circle"});
}

TEST(TextStyleTab, ASliderDragIsOneStoredChangeAndEmphasisFollowsTheDefinition) {
    StyleTab view(styleTabText({.shadow = TextShadowStyle()}));
    view.harness.editor().setExpandedSection(StyleSection::depth);
    // The harness may already hold undo steps, so the drag is measured against this count.
    const std::size_t steps = view.harness.undoSteps();
    view.drag(QStringLiteral("text-style-shadow-blur"), true);
    // The drag makes two moves between press and release, yet adds one undo step, so a single undo
    // takes the whole drag back.
    EXPECT_EQ(view.harness.undoSteps(), steps + 1);
    // The drag ends at the maximum, 0.5. The offset must still be 0.03, which shows that the rest
    // of the shadow is copied and not reset.
    EXPECT_DOUBLE_EQ(view.stored().shadow()->blurEm(), 0.5);
    EXPECT_DOUBLE_EQ(view.stored().shadow()->offsetXEm(), 0.03) << "only its own field";
    EXPECT_EQ(view.harness.settingEvents(), std::vector<std::string>{"shadow_blur=-"});

    // A karaoke sweep uses both the accent and the highlight, so the emphasis card, hidden for a
    // plain default text, appears with both rows.
    const auto karaoke = TextOverlayData::defaultOverlay()->copyWith(
        {.aiAnim = TextAiAnim().copyWith({.behaviors = std::vector{TextAiBehavior().copyWith({.name = "karaokeSweep"})}})});
    StyleTab emphasis(karaoke);
    EXPECT_TRUE(emphasis.card(StyleSection::emphasis).isVisibleTo(&emphasis.tab()));
    emphasis.click(QStringLiteral("text-style-section-emphasis-header"));
    EXPECT_TRUE(emphasis.shows(QStringLiteral("text-style-accent")));
    EXPECT_TRUE(emphasis.shows(QStringLiteral("text-style-highlight")));
    // One click on the accent row stores a starting colour, 0xFF22D3EE, and the card's summary
    // follows it from the stored style.
    emphasis.click(QStringLiteral("text-style-accent"));
    EXPECT_EQ(emphasis.stored().accentColor(), std::optional<int64_t>(0xFF22D3EE));
    EXPECT_EQ(emphasis.card(StyleSection::emphasis).header()->summary(), QStringLiteral("Accent #22D3EE"));
}

}  // namespace
}  // namespace orvelle
