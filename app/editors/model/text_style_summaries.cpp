/*
 * Condenses a text style into short section summaries and decides which rows and sections apply to
 * a text. Summaries read the style alone, while the visibility rules also look at the
 * animated-text definition and the content. The accent and highlight rules share two helpers that
 * search the definition by name, one through its property tracks and one through its behaviors.
 * Nothing is cached, so a result holds just for the data passed in.
 */
#include "editors/model/text_style_summaries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <QStringList>

#include "core/number_format.h"
#include "editors/model/text_style_palette.h"

namespace orvelle {
namespace {

const QString kStyleSummarySeparator = QStringLiteral(" \u00B7 ");

// Whether any property track of the definition's in, out or loop animates one of `props`.
bool emphasisTrackAnimates(const TextAiAnim& anim, std::initializer_list<std::string_view> props) {
    const auto animates = [&props](const std::vector<TextAiTrack>& tracks) {
        return std::any_of(tracks.begin(), tracks.end(), [&props](const TextAiTrack& track) {
            // The views compare by content, so a property matches by its exact, case-sensitive
            // name.
            return std::find(props.begin(), props.end(), std::string_view(track.prop())) != props.end();
        });
    };
    // The loop is optional and is tested before its tracks are read; in and out are read directly.
    return animates(anim.in().props()) || animates(anim.out().props()) ||
           (anim.loop() && animates(anim.loop()->props()));
}

// Whether the definition holds a behavior with one of `names`. The name alone decides; the
// behavior's other settings are not looked at.
bool emphasisBehaviorNamed(const TextAiAnim& anim, std::initializer_list<std::string_view> names) {
    return std::any_of(anim.behaviors().begin(), anim.behaviors().end(), [&names](const TextAiBehavior& behavior) {
        return std::find(names.begin(), names.end(), std::string_view(behavior.name())) != names.end();
    });
}

}  // namespace

QString fillSummary(const TextOverlayStyle& style) {
    return paletteColorName(style.fillColor()) + kStyleSummarySeparator +
           (style.fillGradientColor() ? QStringLiteral("Gradient") : QStringLiteral("Solid"));
}

QString backgroundSummary(const TextOverlayStyle& style) {
    if (!style.background()) {
        return QStringLiteral("Off");
    }
    const TextBackgroundStyle& background = *style.background();
    QString summary = backgroundShapeLabel(background.shape()) + kStyleSummarySeparator +
                      QString::number(opacityPercent(background.color())) + QLatin1Char('%');
    if (background.fillCanvas()) {
        summary += kStyleSummarySeparator + QStringLiteral("Banner");
    }
    return summary;
}

QString outlineSummary(const TextOverlayStyle& style) {
    // The negated comparison also sends a NaN width to "Off", together with zero and negative
    // widths.
    if (!(style.strokeWidthEm() > 0.0)) {
        return QStringLiteral("Off");
    }
    // The width is shown in hundredths of an em without decimals, so 0.04 reads as "4".
    return paletteColorName(style.strokeColor()) + kStyleSummarySeparator +
           QString::fromStdString(formatFixed(style.strokeWidthEm() * 100.0, 0));
}

QString depthSummary(const TextOverlayStyle& style) {
    QStringList parts;
    if (style.shadow()) {
        parts << QStringLiteral("Shadow on");
    }
    if (style.glow()) {
        parts << QStringLiteral("Glow on");
    }
    return parts.isEmpty() ? QStringLiteral("Off") : parts.join(kStyleSummarySeparator);
}

// Reports stored colours whether or not an animation draws with them; that question belongs to
// usesAccentColor and usesHighlightColor.
QString emphasisSummary(const TextOverlayStyle& style) {
    QStringList parts;
    if (style.accentColor()) {
        parts << QStringLiteral("Accent ") + paletteColorName(*style.accentColor());
    }
    if (style.highlightColor()) {
        parts << QStringLiteral("Highlight ") + paletteColorName(*style.highlightColor());
    }
    return parts.isEmpty() ? QStringLiteral("Off") : parts.join(kStyleSummarySeparator);
}

QString backgroundShapeLabel(const std::string& shape) {
    if (shape.empty() || shape == "rect") {
        return QStringLiteral("Rectangle");
    }
    QString label = QString::fromStdString(shape);
    // The empty shape has already returned above, so there is a first letter to change.
    label[0] = label[0].toUpper();
    return label;
}

bool shapeHasCornerRadius(const std::string& shape) {
    return shape.empty() || shape == "rect" || shape == "speech" || shape == "callout" || shape == "sticker";
}

bool shapeCanFillCanvas(const std::string& shape) {
    return shape.empty() || shape == "rect";
}

// Without an animated-text definition the answer is false even for a "lowerThird" background,
// because that shape is tested after the early return.
bool usesAccentColor(const TextOverlayData& data) {
    if (!data.aiAnim()) {
        return false;
    }
    const TextAiAnim& anim = *data.aiAnim();
    const auto& background = data.style()->background();
    return emphasisTrackAnimates(anim, {"accentMix", "backgroundAccentMix"}) ||
           emphasisBehaviorNamed(anim, {"caretBlink", "wordHighlightCycle", "karaokeSweep", "markerSweep",
                                   "underlineDraw", "wordPulse"}) ||
           (background && background->shape() == "lowerThird");
}

// "caretBlink", "karaokeSweep" and "underlineDraw" count for both colours, while
// "wordHighlightCycle" counts for the accent alone despite its name.
bool usesHighlightColor(const TextOverlayData& data) {
    if (!data.aiAnim()) {
        return false;
    }
    const TextAiAnim& anim = *data.aiAnim();
    return emphasisTrackAnimates(anim, {"highlightProgress"}) ||
           emphasisBehaviorNamed(anim, {"caretBlink", "karaokeSweep", "underlineDraw"});
}

bool hasTextPath(const TextOverlayData& data) {
    return data.aiAnim() && data.aiAnim()->layout().has_value();
}

bool showsTracking(const TextOverlayData& data) {
    int visible = 0;
    // Going through UCS-4 makes a surrogate pair one code point, so a single emoji stored as a
    // pair does not count as two. The scan stops at the second visible one: "A " gives false, "A
    // B" gives true.
    for (const uint codePoint : QString::fromStdString(data.content()).toUcs4()) {
        if (!QChar::isSpace(codePoint) && ++visible > 1) {
            return true;
        }
    }
    return false;
}

// A trailing break is enough, so "Hi\n" shows the row unless the text follows a path.
bool showsLineHeight(const TextOverlayData& data) {
    return !hasTextPath(data) && data.content().find('\n') != std::string::npos;
}

}  // namespace orvelle
